// The headless runner: input scripts, traces, the attract recording, and the
// autopilot playing a whole loop of the game.
#include "tools/runner/Session.h"

#include "game/core/Core.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <unistd.h>

using namespace runner;

namespace {

std::string resFolder() {
    return std::string(KORVANE_BIN_DIR) + "/res/";
}
std::string temp(const std::string& name) {
    return std::string(::testing::TempDir()) + "korvane_runner_" + std::to_string(getpid()) + "_" + name;
}

TEST(RunnerScript, ReadsStepsAndRejectsBadLines) {
    std::string path = temp("script.txt");
    {
        std::ofstream out(path);
        out << "# comment\n0 0 0\n10 18 2\n50 32\n";
    }
    std::vector<long> steps;
    std::vector<uint8_t> a, b;
    ASSERT_TRUE(readInputScript(path, steps, a, b));
    EXPECT_EQ(steps, (std::vector<long>{0, 10, 50}));
    EXPECT_EQ(a, (std::vector<uint8_t>{0, 18, 32}));
    EXPECT_EQ(b, (std::vector<uint8_t>{0, 2, 0}));
    // Six input bits for each player: 63 is the most, 64 is no input; steps start at 0.
    const struct {
        const char* line;
        bool ok;
    } lines[] = {{"5 63 63\n", true}, {"5 64 0\n", false}, {"5 0 64\n", false},
                 {"5 99 0\n", false}, {"0 1\n", true},     {"-1 1\n", false}};
    for (const auto& l : lines) {
        {
            std::ofstream out(path);
            out << l.line;
        }
        steps.clear();
        EXPECT_EQ(readInputScript(path, steps, a, b), l.ok) << l.line;
    }
    EXPECT_FALSE(readInputScript(temp("none.txt"), steps, a, b));
}

TEST(RunnerScript, ScriptedInputMovesTheShipAndWritesFrames) {
    std::string path = temp("move.txt");
    {
        std::ofstream out(path);
        out << "0 0\n300 2\n";  // right from step 300 (the ship is playing by then)
    }
    RunConfig c;
    c.resFolder = resFolder();
    c.inputScript = path;
    c.steps = 400;
    c.frameSteps = {399};
    c.frameDir = ::testing::TempDir();
    c.framePrefix = "korvane_runner_" + std::to_string(getpid());
    std::vector<TraceRow> rows;
    std::string error;
    ASSERT_TRUE(runSession(c, &rows, &error)) << error;
    ASSERT_EQ(rows.size(), 400u);
    char name[128];
    snprintf(name, sizeof name, "%s/%s_%06d.png", c.frameDir.c_str(), c.framePrefix.c_str(), 399);
    FILE* f = fopen(name, "rb");
    ASSERT_NE(f, nullptr) << name;
    unsigned char sig[8] = {};
    EXPECT_EQ(fread(sig, 1, 8, f), 8u);
    fclose(f);
    EXPECT_EQ(sig[1], 'P');
    // The records keep the last state: 100 steps to the right from x 320 stop at 512.
    EXPECT_EQ(kv::players[0].x, 512);
    EXPECT_EQ(kv::players[0].state, kv::shipPlaying);
}

TEST(RunnerTrace, SameRunGivesTheSameTrace) {
    RunConfig c;
    c.resFolder = resFolder();
    c.start = Start::twoPlayers;
    c.autopilot = true;
    c.steps = 2000;
    std::vector<TraceRow> a, b;
    ASSERT_TRUE(runSession(c, &a));
    ASSERT_TRUE(runSession(c, &b));
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); i++) ASSERT_EQ(a[i].hash, b[i].hash) << "step " << i;
    std::set<uint64_t> distinct;
    for (auto& r : a) distinct.insert(r.hash);
    EXPECT_GT(distinct.size(), 1500u);
}

// Lives lost between the ship's first entry and the end of a run (the core counts a life when a
// ship enters).
int livesLost(const std::vector<TraceRow>& rows) {
    return rows.size() > 300 ? rows[300].lives1 - rows.back().lives1 : 0;
}

// The clumsy pilot flies the same for a seed and differently for another, and two minutes of
// play cost it ships that the sharp autopilot keeps.
TEST(RunnerClumsy, ASeedFliesTheSameAndClumsyHandsLoseShips) {
    RunConfig c;
    c.resFolder = resFolder();
    c.start = Start::onePlayer;
    c.difficulty = 1;
    c.autopilot = true;
    c.steps = 6000;
    std::vector<TraceRow> sharp;
    ASSERT_TRUE(runSession(c, &sharp));
    EXPECT_EQ(livesLost(sharp), 0) << "the sharp autopilot keeps its first ship";
    int lost = 0;
    std::vector<TraceRow> first;
    for (long seed : {1, 2, 3}) {
        c.clumsySeed = seed;
        std::vector<TraceRow> a, b;
        ASSERT_TRUE(runSession(c, &a));
        if (seed == 1) {
            ASSERT_TRUE(runSession(c, &b));
            ASSERT_EQ(a.size(), b.size());
            for (size_t i = 0; i < a.size(); i++) ASSERT_EQ(a[i].hash, b[i].hash) << "step " << i;
            first = a;
        } else {
            size_t same = 0;
            while (same < a.size() && same < first.size() && a[same].hash == first[same].hash) same++;
            EXPECT_LT(same, size_t(1000)) << "seed " << seed << " flies as seed 1 does";
        }
        lost += livesLost(a);
    }
    EXPECT_GE(lost, 4) << "three clumsy games of two minutes";
}

TEST(RunnerDemo, RecordedAutopilotReplaysIdentically) {
    std::string pal = temp("AUTO.PAL");
    RunConfig rec;
    rec.resFolder = resFolder();
    rec.start = Start::demo;
    rec.steps = 3100;
    rec.recordAutoPal = pal;
    std::vector<TraceRow> recorded;
    ASSERT_TRUE(runSession(rec, &recorded));
    std::ifstream in(pal, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 3000u);
    int moving = 0;
    for (char b : bytes) moving += (b & 15) != 0;
    EXPECT_GT(moving, 300) << "the autopilot steers";
    // Replay: a resource folder whose AUTO.PAL is the recording.
    std::string dir = temp("res/");
    ASSERT_EQ(system(("mkdir -p '" + dir + "' && (cp -r '" + resFolder() + ".' '" + dir +
                      "' 2>/dev/null; true) && cp '" + pal + "' '" + dir + "AUTO.PAL'")
                         .c_str()),
              0);
    RunConfig play;
    play.resFolder = dir;
    play.start = Start::demo;
    play.steps = 3100;
    std::vector<TraceRow> replayed;
    ASSERT_TRUE(runSession(play, &replayed));
    ASSERT_EQ(replayed.size(), recorded.size());
    for (size_t i = 0; i < recorded.size(); i++) ASSERT_EQ(replayed[i].hash, recorded[i].hash) << "step " << i;
}

// The autopilot (ships made invulnerable so the run is about progression, not skill)
// plays a whole loop: surface, the three underworlds with their bosses, back to the
// surface, the final boss, the finale, the ending pages and into the harder loop.
TEST(RunnerProgression, AutopilotPlaysAWholeLoop) {
    RunConfig c;
    c.resFolder = resFolder();
    c.start = Start::onePlayer;
    c.difficulty = 1;
    c.autopilot = true;
    c.invulnerable = true;
    c.steps = 110000;
    std::vector<TraceRow> rows;
    std::vector<TraceRow> kept;
    ASSERT_TRUE(runSession(c, &rows));
    long entered[4] = {-1, -1, -1, -1};
    long bossBeaten[4] = {-1, -1, -1, -1};
    long allDone = -1, finale = -1, ending = -1, harder = -1;
    int startAggression = rows.empty() ? 0 : rows[0].aggression;
    for (const auto& r : rows) {
        if (r.mode == 1 && entered[r.world] < 0) entered[r.world] = r.step;
        if (r.bossHold == 100 && bossBeaten[r.world] < 0) bossBeaten[r.world] = r.step;
        if (r.worldsDone == 14 && r.world == 0 && r.mode == 1 && allDone < 0) allDone = r.step;
        if (r.finale && finale < 0) finale = r.step;
        if (r.mode == 3 && ending < 0 && finale >= 0) ending = r.step;
        if (ending >= 0 && r.mode == 1 && r.aggression > startAggression && harder < 0) harder = r.step;
    }
    EXPECT_GE(entered[1], 0) << "underworld 1";
    EXPECT_GT(bossBeaten[1], entered[1]) << "underworld 1 boss";
    EXPECT_GT(entered[2], entered[1]) << "underworld 2";
    EXPECT_GT(bossBeaten[2], entered[2]) << "underworld 2 boss";
    EXPECT_GT(entered[3], entered[2]) << "underworld 3";
    EXPECT_GT(allDone, entered[3]) << "back on the surface with all three done";
    EXPECT_GT(finale, allDone) << "final boss destroyed";
    EXPECT_GT(ending, finale) << "ending pages";
    EXPECT_GT(harder, ending) << "the harder loop";
}

}  // namespace

// --filter: the frames written are the pictures after the software path's filter.
TEST(RunnerFrames, FilterSetsTheFrameSize) {
    struct Case {
        bool narrow;
        int filter, w, h;
    } cases[] = {
        {false, 1, 288, 256}, {false, 2, 576, 512}, {false, 3, 576, 512}, {true, 0, 256, 256}, {true, 3, 512, 512}};
    for (const Case& k : cases) {
        RunConfig c;
        c.resFolder = resFolder();
        c.steps = 60;
        c.narrow = k.narrow;
        c.filter = k.filter;
        c.frameSteps = {59};
        c.frameDir = ::testing::TempDir();
        c.framePrefix = "korvane_filter_" + std::to_string(getpid());
        std::string error;
        ASSERT_TRUE(runSession(c, nullptr, &error)) << error;
        char name[160];
        snprintf(name, sizeof name, "%s/%s_%06d.png", c.frameDir.c_str(), c.framePrefix.c_str(), 59);
        FILE* f = fopen(name, "rb");
        ASSERT_NE(f, nullptr) << name;
        unsigned char head[24] = {};
        EXPECT_EQ(fread(head, 1, 24, f), 24u);
        fclose(f);
        unlink(name);
        // The IHDR chunk's width and height, big-endian, right after the signature and chunk head.
        const int w = head[16] << 24 | head[17] << 16 | head[18] << 8 | head[19];
        const int h = head[20] << 24 | head[21] << 16 | head[22] << 8 | head[23];
        EXPECT_EQ(w, k.w) << "filter " << k.filter << (k.narrow ? " narrow" : " wide");
        EXPECT_EQ(h, k.h) << "filter " << k.filter << (k.narrow ? " narrow" : " wide");
    }
}
