// DATA (the font), the random table, the Nova blast and boss path tables, and
// the stand-in attract-demo recording.
#include "game/core/Decode.h"
#include "game/core/Palettes.h"
#include "tools/forge/Font.h"
#include "tools/forge/Forge.h"

#include <algorithm>
#include <cmath>

namespace forge {

namespace {

const double pi = 3.14159265358979323846;

void putWord(std::vector<uint8_t>& out, int value) {
    const size_t at = out.size();
    out.resize(at + 2);
    writeBigEndian16(out.data() + at, uint16_t(int16_t(value)));
}

// The random table: a shuffled permutation of 0..255, so every byte value
// occurs exactly once and runs of draws look unrelated.
std::vector<uint8_t> randomTable() {
    std::vector<uint8_t> table(256);
    for (int i = 0; i < 256; ++i) table[i] = uint8_t(i);
    Dice dice(0x5EED);
    for (int i = 255; i > 0; --i) std::swap(table[i], table[dice.below(i + 1)]);
    return table;
}

// Radius of the circle table; the blast divides it by the OUTIN entries.
const double circleRadius = 4000.0;

// OUTIN: one divisor per blast step. The ring of particles flies out to about
// 100 pixels, holds there briefly, and falls back in; -1 ends the blast.
std::vector<uint8_t> outInTable() {
    std::vector<uint8_t> out;
    for (int i = 0; i < 100; ++i) {
        const double t = double(i) / 99.0;
        double radius = 100.0 * std::pow(std::sin(pi * t), 0.6);
        radius = std::max(radius, 10.0);
        putWord(out, int(std::lround(circleRadius / radius)));
    }
    putWord(out, -1);
    return out;
}

// CIRKEL: 64 points (x, y) on a circle, starting at the top, clockwise.
std::vector<uint8_t> circleTable() {
    std::vector<uint8_t> out;
    for (int k = 0; k < 64; ++k) {
        const double a = 2 * pi * k / 64;
        putWord(out, int(std::lround(circleRadius * std::sin(a))));
        putWord(out, int(std::lround(circleRadius * std::cos(a))));
    }
    return out;
}

// ELLIPSE: 400 steps (dx, dy) of the first underworld boss's figure-of-eight
// sweep, in units the game scales by 16 into 16.16 fixed point (1/4096 pixel).
// Steps are differences of rounded positions, so one lap returns exactly to
// its start and the boss never drifts.
std::vector<uint8_t> ellipseTable() {
    const double ax = 72.0, ay = 20.0;
    auto position = [&](int t, int axis) {
        const double a = 2 * pi * t / 400;
        const double v = axis == 0 ? ax * std::sin(a) : ay * std::sin(2 * a);
        return std::lround(v * 4096.0);
    };
    std::vector<uint8_t> out;
    for (int t = 0; t < 400; ++t)
        for (int axis = 0; axis < 2; ++axis) putWord(out, int(position((t + 1) % 400, axis) - position(t, axis)));
    return out;
}

// A stand-in attract-demo recording: both ships weave about the lower half of
// the screen, firing in bursts, each with one Nova. Each frame holds for one
// world half (two steps of 2 pixels).
std::vector<uint8_t> demoRecording() {
    std::vector<uint8_t> out(3000, 0);
    for (int player = 0; player < 2; ++player) {
        Dice dice(900 + player);
        int x = player == 0 ? 320 : 448, y = 512;
        int hold = 0, bits = 0;
        for (int frame = 0; frame < 1500; ++frame) {
            if (hold-- <= 0) {
                hold = dice.range(6, 24);
                bits = 0;
                const int targetX = 300 + dice.below(200), targetY = 340 + dice.below(120);
                if (targetX > x + 8)
                    bits |= 2;
                else if (targetX < x - 8)
                    bits |= 8;
                if (targetY > y + 8)
                    bits |= 4;
                else if (targetY < y - 8)
                    bits |= 1;
            }
            int input = bits;
            // Fire is pressed and released in turn so every press counts.
            if ((frame / 2) % 3 != 2) input |= 16;
            if (frame == 400 + 300 * player) input |= 32;
            out[size_t(frame) * 2 + player] = uint8_t(input);
            if (input & 1) y = std::max(258, y - 4);
            if (input & 4) y = std::min(480, y + 4);
            if (input & 2) x = std::min(512, x + 4);
            if (input & 8) x = std::max(256, x - 4);
        }
    }
    return out;
}

}  // namespace

void forgeData(Forged& f) {
    // DATA: only the font, at bytes 1,680..2,319, is used by the game.
    std::vector<uint8_t>& data = f.files["DATA"];
    data.assign(1680, 0);
    std::vector<Pic> glyphs;
    for (int c = 32; c < 96; ++c) glyphs.push_back(fontGlyph(c));
    addSheet(f, "DATA", "font", 1, fontPalette, glyphs);
    f.files["DATA"].resize(83696, 0);

    const std::vector<uint8_t> rnd = randomTable();
    f.files["RND"] = rnd;
    f.files["OUTIN"] = outInTable();
    f.files["CIRKEL"] = circleTable();
    f.files["ELLIPSE"] = ellipseTable();
    f.files["AUTO.PAL"] = demoRecording();
}

}  // namespace forge
