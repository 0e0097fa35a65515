#include "tools/runner/RewindCheck.h"

#include "game/replay/Replay.h"
#include "game/session/CoreSession.h"

namespace runner {

namespace {

constexpr int bossHolds = 255, gameOver = 200;  // the boss's hold of the scroll; a ship's game over

uint64_t shownHash(const kv::CoreView& v) {
    return replay::PictureHash(v.shown, (size_t)v.frameWidth * 256);
}

}  // namespace

const char* RewindCheck::pointReached(const TraceRow& row) {
    const kv::CoreView& v = m_session.view();
    const bool pageStarts = row.mode == kv::CoreView::modePage && m_lastMode != kv::CoreView::modePage;
    const bool left = row.mode == kv::CoreView::modeLeft && m_lastMode != kv::CoreView::modeLeft;
    m_lastMode = row.mode;
    m_bossHeld = row.bossHold == bossHolds ? m_bossHeld + 1 : 0;
    m_storySteps = row.mode == kv::CoreView::modeStory ? m_storySteps + 1 : 0;
    const bool over = v.players[0].state == gameOver && (!v.twoPlayers || v.players[1].state == gameOver);
    if (row.step == 40) return "the opening";
    if (row.step % 5000 == 2501) return "mid-scroll";
    if (pageStarts) return "a page";
    if (m_bossHeld == 150) return "a boss holding the scroll";
    if (m_storySteps == 100 || m_storySteps == 1500) return "a story page";
    if (over && !m_gameOverSeen) {
        m_gameOverSeen = true;
        return "game over";
    }
    if (left) return "the game left";
    return nullptr;
}

bool RewindCheck::afterStep(const TraceRow& row, uint8_t input1, uint8_t input2, std::string* error) {
    if (m_point) {
        m_inputs.push_back({input1, input2});
        m_hashes.push_back(row.hash);
        if ((int)m_hashes.size() >= m_span && !playAgain(error)) return false;
        pointReached(row);  // keeps what the points look back on
        return true;
    }
    const char* point = pointReached(row);
    if (!point) return true;
    m_point = point;
    m_savedAt = row.step;
    m_session.save(m_saved);
    return true;
}

bool RewindCheck::finish(std::string* error) {
    return !m_point || playAgain(error);
}

bool RewindCheck::playAgain(std::string* error) {
    const char* point = m_point;
    m_point = nullptr;
    m_checked++;
    const kv::RestoreResult restored = m_session.restore(m_saved);
    bool same = restored == kv::RestoreResult::restored;
    if (!same && error)
        *error =
            std::string("rewind at ") + point + " (step " + std::to_string(m_savedAt) + "): " + kv::describe(restored);
    for (size_t i = 0; same && i < m_hashes.size(); i++) {
        m_session.input().setInputBits(0, m_inputs[i][0]);
        m_session.input().setInputBits(1, m_inputs[i][1]);
        if (shownHash(m_session.step()) != m_hashes[i]) {
            same = false;
            if (error)
                *error = std::string("rewind at ") + point + " (step " + std::to_string(m_savedAt) + "): step " +
                         std::to_string(m_savedAt + 1 + (long)i) + " differs after the restore";
        }
    }
    m_inputs.clear();
    m_hashes.clear();
    return same;
}

}  // namespace runner
