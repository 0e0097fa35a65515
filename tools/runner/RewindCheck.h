#pragma once
// The runner's rewind check: at points of a run (the opening, mid-scroll, every page, a boss
// holding the scroll, the story pages, game over, the game left) the core is saved; the run goes
// on for a span of steps while their inputs and picture hashes are kept; then the saved state is
// restored and the same inputs played again, and every step must give the same picture.
#include "tools/runner/Session.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kv {
class CoreSession;
}

namespace runner {

class RewindCheck {
public:
    RewindCheck(kv::CoreSession& session, int span) : m_session(session), m_span(span) {}
    // After each step of the run, with the inputs it had and its trace row. False, with the
    // reason, when the steps played again after a restore came out differently.
    bool afterStep(const TraceRow& row, uint8_t input1, uint8_t input2, std::string* error);
    // At the end of the run: checks the steps kept since the last point, however few.
    bool finish(std::string* error);
    int pointsChecked() const { return m_checked; }

private:
    const char* pointReached(const TraceRow& row);
    bool playAgain(std::string* error);

    kv::CoreSession& m_session;
    const int m_span;
    const char* m_point = nullptr;  // the point being checked, null between checks
    long m_savedAt = 0;
    std::vector<uint8_t> m_saved;
    std::vector<std::array<uint8_t, 2>> m_inputs;
    std::vector<uint64_t> m_hashes;
    int m_checked = 0;
    // What the points look back on.
    int m_lastMode = -1;
    long m_bossHeld = 0;
    long m_storySteps = 0;
    bool m_gameOverSeen = false;
};

}  // namespace runner
