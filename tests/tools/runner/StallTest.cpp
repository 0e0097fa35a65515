// Long autopilot games must keep moving: a game whose mode, scroll line, world and
// scores all stay the same for 12,000 steps is stuck (a boss that cannot be beaten,
// a scroll held for good), whichever the player count and difficulty.
#include "tools/runner/Session.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace runner;

namespace {

// Whole loops played per game (each ends with the ending pages). The sanitizer build
// steps several times slower, so it plays fewer.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kLoops = 2;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int kLoops = 2;
#else
constexpr int kLoops = 3;
#endif
#else
constexpr int kLoops = 3;
#endif
constexpr long kStallSteps = 12000;

struct Watch {
    TraceRow last = {};
    long unchangedSince = 0;
    long longestStill = 0;
    long stuckAt = -1;
    std::string stuckRow;
    int endings = 0;
    bool inEnding = false;

    static bool same(const TraceRow& a, const TraceRow& b) {
        return a.mode == b.mode && a.scrollLine == b.scrollLine && a.world == b.world &&
               !memcmp(a.score1, b.score1, sizeof a.score1) && !memcmp(a.score2, b.score2, sizeof a.score2);
    }
    // Whether the run should go on.
    bool see(const TraceRow& r) {
        if (r.step == 0 || !same(r, last)) unchangedSince = r.step;
        long still = r.step - unchangedSince;
        if (still > longestStill) longestStill = still;
        if (still >= kStallSteps && stuckAt < 0) {
            stuckAt = unchangedSince;
            stuckRow = formatRow(r);
        }
        // A loop ends with the ending pages (mode 3 after the finale).
        if (r.finale) inEnding = true;
        if (inEnding && r.mode == 3) {
            endings++;
            inEnding = false;
        }
        last = r;
        return stuckAt < 0 && endings < kLoops;
    }
};

struct Game {
    Start start;
    int difficulty;
};

class RunnerStall : public ::testing::TestWithParam<Game> {};

TEST_P(RunnerStall, AutopilotGameNeverStandsStill) {
    RunConfig c;
    c.resFolder = std::string(KORVANE_BIN_DIR) + "/res/";
    c.start = GetParam().start;
    c.difficulty = GetParam().difficulty;
    c.autopilot = true;
    c.invulnerable = true;       // about progression: the ships cannot run out of lives
    c.steps = 100000L * kLoops;  // a loop takes 65,000 to 85,000 steps
    Watch w;
    std::string error;
    ASSERT_TRUE(runSession(
        c, [&](const TraceRow& r) { return w.see(r); }, &error))
        << error;
    EXPECT_LT(w.stuckAt, 0) << "unchanged for " << kStallSteps << " steps from step " << w.stuckAt << ": "
                            << w.stuckRow;
    EXPECT_EQ(w.endings, kLoops) << "whole loops played";
    RecordProperty("longest_still", (int)w.longestStill);
}

INSTANTIATE_TEST_SUITE_P(EveryStart, RunnerStall,
                         ::testing::Values(Game{Start::onePlayer, 0}, Game{Start::onePlayer, 1},
                                           Game{Start::onePlayer, 2}, Game{Start::onePlayer, 3},
                                           Game{Start::twoPlayers, 0}, Game{Start::twoPlayers, 1},
                                           Game{Start::twoPlayers, 2}, Game{Start::twoPlayers, 3}),
                         [](const ::testing::TestParamInfo<Game>& i) {
                             return std::string(i.param.start == Start::onePlayer ? "OnePlayer" : "TwoPlayers") +
                                    "Difficulty" + std::to_string(i.param.difficulty);
                         });

}  // namespace
