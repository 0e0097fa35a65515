// The achievement popup's lines: split, measured with the core font's own advances, centred on
// one plane column and drawn into the core's picture in the popup's golden colours.
#include "game/core/Core.h"
#include "game/core/Draw.h"
#include "game/screens/Achievements.h"

namespace {
// Walks a line from x, calling draw (when given) for each character at its place; returns
// where x ends. A 'U' sits one pixel further right than the advance before it would put it.
template <class Draw>
int WalkLine(const char* text, int x, Draw draw) {
    for (const char* p = text; *p; p++) {
        if (*p == 'U') x++;
        draw(*p, x);
        x += kv::characterAdvance(*p);
    }
    return x;
}
}  // namespace

int AchievementHandler::MeasureLine(const char* text) {
    return WalkLine(text ? text : "", 0, [](char, int) {});
}

void AchievementHandler::SetPopupText(int index) {
    const char* text = index > Count - 1 ? HeadingText() : Info(index) ? Info(index)->text : "";
    for (int i = 0; i < 3; i++) {
        m_lines[i].Clear();
        m_x[i] = 0;
    }
    // At most three lines; a longer text shows its first three.
    int line = 0;
    const char* start = text;
    for (const char* p = text;; p++) {
        if (*p == '\n' || *p == '\0') {
            m_lines[line].Set(start, static_cast<uint32_t>(p - start));
            line++;
            if (*p == '\0' || line == 3) break;
            start = p + 1;
        }
    }
    for (int i = 0; i < 3; i++) m_x[i] = CentreX - MeasureLine(m_lines[i].CStr()) / 2;
}

void AchievementHandler::DrawPopup() const {
    const uint16_t shadow = kv::wordTo565(0x222);
    const uint16_t colours[4] = {kv::wordTo565(0xFF2), kv::wordTo565(0xEE2), kv::wordTo565(0xDD2),
                                 kv::wordTo565(0xCC2)};
    for (int i = 0; i < 3; i++) {
        const int y = m_y + 11 * i;
        WalkLine(m_lines[i].CStr(), m_x[i],
                 [&](char c, int x) { kv::drawCharacter(static_cast<unsigned char>(c), x, y, shadow, colours); });
    }
}
