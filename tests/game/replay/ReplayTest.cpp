// Replays: a game recorded through the recorder plays back to the same scores and the same last
// picture; a changed input is caught; damaged files are refused whole; the folder keeps the
// newest 50.
#include "tests/TempFolder.h"
#include "game/core/Core.h"
#include "game/core/Graphics.h"
#include "game/replay/Recorder.h"
#include "game/replay/Replay.h"

#include "tests/support/ExactBytes.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace {

class ReplayCore : public ::testing::Test {
protected:
    void SetUp() override {
        kv::resetCore();
        kv::frameWidth = 288;
        kv::setResourceFolder(KORVANE_BIN_DIR "/res/");
        ASSERT_TRUE(kv::loadGraphics(false, 6));
        kv::loadSurfaceSet(nullptr);
    }
    void TearDown() override { kv::freeGraphics(); }

    // A game with every kind of input call: digital bits from a fixed pseudo-random walk, analogue
    // moves with fractional floats, held fire, Nova, pauses, draw options and a high-score page
    // written halfway, as the score board would.
    replay::Replay Record(int players, int difficulty, int steps) {
        replay::Recorder rec;
        rec.StartGame(players, difficulty, 60);
        rec.SetDrawOptions(true, false);
        uint32_t seed = 12345;
        auto next = [&]() { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
        for (int n = 0; n < steps; n++) {
            const uint32_t r = next();
            if (n % 97 < 50)
                rec.setInputBits(0, uint8_t((r & 15) | ((n % 7) ? kv::inFire : 0)));
            else
                rec.moveBy(0, (float(r % 200) - 100.0f) / 37.0f, (float((r >> 8) % 200) - 100.0f) / 41.0f, true);
            if (players == 2) rec.setInputBits(1, uint8_t((r >> 4) & 31));
            if (n % 400 == 399) rec.pressNova(0);
            if (n % 150 == 10) rec.setFireHeld(0, int(r % 30));
            if (n == 700) rec.SetPaused(true);
            if (n == 730) rec.SetPaused(false);
            if (n == steps / 2) memcpy(kv::highScorePageBuffer() + 4, "A TABLE LINE", 12);
            rec.Step();
        }
        EXPECT_EQ(rec.Steps(), uint32_t(steps));
        return rec.Finish(1797145200);
    }
};

std::vector<uint8_t> Bytes(const replay::Replay& r) {
    std::vector<uint8_t> b;
    replay::Encode(r, b);
    return b;
}

}  // namespace

TEST_F(ReplayCore, AGamePlaysBackToTheSameScoresAndLastPicture) {
    for (int players : {1, 2}) {
        const replay::Replay rec = Record(players, players == 2 ? 3 : 0, 2500);
        ASSERT_NE(rec.pictureHash, 0u);
        EXPECT_STRNE(rec.score1, "");
        // Through the file format and back.
        replay::Replay loaded;
        std::string error;
        const std::vector<uint8_t> bytes = Bytes(rec);
        ASSERT_TRUE(replay::Decode(bytes.data(), bytes.size(), loaded, &error)) << error;
        EXPECT_EQ(Bytes(loaded), bytes);
        EXPECT_EQ(loaded.players, players);
        EXPECT_EQ(loaded.tickRate, 60);
        EXPECT_EQ(loaded.date, 1797145200);

        // The core is left in another game first: playback must not depend on it.
        kv::resetCore();
        kv::startGame(true);
        for (int i = 0; i < 300; i++) kv::step();

        replay::Player player;
        ASSERT_TRUE(player.Start(loaded));
        while (!player.Done()) player.Step();
        std::string why;
        EXPECT_TRUE(player.Matches(&why)) << why;
    }
}

TEST_F(ReplayCore, AChangedInputIsCaught) {
    replay::Replay rec = Record(1, 1, 2000);
    // Let go of the stick and the trigger from step 300 on (a few steps alone may pass unnoticed:
    // the core reads input on whole steps only, and a ship that is exploding takes none): the
    // score or the picture must come out different.
    bool changed = false;
    int steps = 0;
    for (replay::Run& run : rec.runs) {
        steps += int(run.count);
        if (steps < 300) continue;
        for (size_t i = 0; i + 2 < run.calls.size(); i++)
            if (run.calls[i] == replay::Op_InputBits && run.calls[i + 1] == 0) {
                run.calls[i + 2] = 0;
                changed = true;
            }
    }
    ASSERT_TRUE(changed);
    replay::Player player;
    ASSERT_TRUE(player.Start(rec));
    while (!player.Done()) player.Step();
    std::string why;
    EXPECT_FALSE(player.Matches(&why));
    EXPECT_FALSE(why.empty());
    // A replay of another frame width is not started.
    rec.frameWidth = 256;
    EXPECT_FALSE(player.Start(rec));
}

// Rewind and seek while watching: back and forth through a game with pauses, analogue moves and a
// high-score page written halfway, every step after a seek gives the picture the first pass gave,
// and the game still ends as recorded.
TEST_F(ReplayCore, SeekingBackAndForthGivesTheSameSteps) {
    const replay::Replay rec = Record(2, 2, 2500);
    replay::Player player;
    player.KeepSnapshots(180);
    ASSERT_TRUE(player.Start(rec));
    std::vector<uint64_t> hashes = {0};
    while (!player.Done()) {
        const uint16_t* picture = player.Step();
        const uint16_t* shown = picture ? picture : kv::world.lastFrame ? kv::gfx.frameB : kv::gfx.frameA;
        hashes.push_back(replay::PictureHash(shown, size_t(kv::frameWidth) * kv::frameHeight));
    }
    EXPECT_GT(player.SnapshotBytes(), 0u);
    // Targets on a snapshot, just before and after one, in the pause, at the start, forward past
    // where the player stands, and past the end (which stops at the end).
    for (uint32_t target : {1800u, 180u, 179u, 181u, 715u, 0u, 1u, 2000u, 2100u, 2499u, 9999u}) {
        SCOPED_TRACE(target);
        ASSERT_TRUE(player.SeekTo(target));
        EXPECT_EQ(player.StepsDone(), std::min(target, 2500u));
        for (int i = 0; i < 40 && !player.Done(); i++) {
            const uint16_t* picture = player.Step();
            const uint16_t* shown = picture ? picture : kv::world.lastFrame ? kv::gfx.frameB : kv::gfx.frameA;
            ASSERT_EQ(replay::PictureHash(shown, size_t(kv::frameWidth) * kv::frameHeight), hashes[player.StepsDone()])
                << "step " << player.StepsDone();
        }
    }
    ASSERT_TRUE(player.SeekTo(2500));
    std::string why;
    EXPECT_TRUE(player.Matches(&why)) << why;
    // Without snapshots there is nothing to go back to.
    player.KeepSnapshots(0);
    EXPECT_FALSE(player.SeekTo(10));
}

// The recorder wraps any input sink: each control is passed on as it was given and noted, and a
// control for a player other than 0 or 1 is neither passed on nor noted.
struct CallLog final : kv::InputSink {
    std::vector<std::string> calls;
    void note(const char* verb, int player, double a = 0, double b = 0, int c = 0) {
        char line[96];
        snprintf(line, sizeof line, "%s %d %g %g %d", verb, player, a, b, c);
        calls.push_back(line);
    }
    void pressNova(int p) override { note("nova", p); }
    void setFireHeld(int p, int t) override { note("fire", p, t); }
    void moveBy(int p, float dx, float dy, bool on) override { note("move", p, dx, dy, on); }
    void setAutoFire(int p, int m) override { note("auto", p, m); }
    void setSlideFactor(int p, float f) override { note("slide", p, f); }
    void clearSticky(int p) override { note("sticky", p); }
    void setInputBits(int p, uint8_t bits) override { note("bits", p, bits); }
};

TEST_F(ReplayCore, TheRecorderPassesEachControlOnAndNotesIt) {
    CallLog inner;
    replay::Recorder rec(inner);
    rec.StartGame(2, 1, 60);
    const auto controls = [](kv::InputSink& in) {
        in.setInputBits(1, 21);
        in.pressNova(0);
        in.setFireHeld(1, 17);
        in.moveBy(0, 1.25f, -0.5f, true);
        in.setAutoFire(1, 2);
        in.setSlideFactor(0, 0.75f);
        in.clearSticky(1);
        in.pressNova(2);
        in.setInputBits(-1, 1);
    };
    controls(rec);
    rec.Step();
    const replay::Replay game = rec.Finish(0);
    ASSERT_EQ(game.steps, 1u);
    const std::vector<std::string> expected = {"bits 1 21 0 0",      "nova 0 0 0 0", "fire 1 17 0 0",
                                               "move 0 1.25 -0.5 1", "auto 1 2 0 0", "slide 0 0.75 0 0",
                                               "sticky 1 0 0 0"};
    EXPECT_EQ(inner.calls, expected);
    // The noted calls, made again on another sink, are the same calls.
    ASSERT_FALSE(game.runs.empty());
    CallLog again;
    ASSERT_TRUE(replay::ApplyCalls(game.runs[0].calls, again));
    EXPECT_EQ(again.calls, expected);
}

TEST(ReplayFile, DamageIsRefusedWhole) {
    replay::Replay r;
    r.players = 2;
    r.difficulty = 2;
    r.steps = 5;
    strcpy(r.score1, "00001200");
    strcpy(r.score2, "00000000");
    r.pictureHash = 0x0123456789abcdefull;
    replay::Run a, b;
    a.count = 3;
    a.calls = {replay::Op_InputBits, 0, 17, replay::Op_InputBits, 1, 4};
    b.count = 2;
    b.calls = {replay::Op_MoveBy, 1, 0, 0, 128, 63, 0, 0, 0, 191, 1, replay::Op_Leave};
    r.runs = {a, b};
    const std::vector<uint8_t> good = Bytes(r);
    replay::Replay out;
    std::string error;
    ASSERT_TRUE(replay::Decode(good.data(), good.size(), out, &error)) << error;

    // Every cut (in a block of its own length) and every flipped byte is refused, with a reason.
    for (size_t n = 0; n < good.size(); n++) {
        const testbytes::ExactBytes cut(good.data(), n);
        EXPECT_FALSE(replay::Decode(cut.data(), n, out, &error)) << "cut at " << n;
        std::vector<uint8_t> bad = good;
        bad[n] ^= 0x20;
        error.clear();
        EXPECT_FALSE(replay::Decode(bad.data(), bad.size(), out, &error)) << "byte " << n;
        EXPECT_FALSE(error.empty());
    }

    // Well-sealed files whose content is wrong (the check value recomputed by Encode).
    struct Case {
        const char* what;
        void (*spoil)(replay::Replay&);
    };
    const Case cases[] = {
        {"three players", [](replay::Replay& x) { x.players = 3; }},
        {"difficulty 4", [](replay::Replay& x) { x.difficulty = 4; }},
        {"frame width 300", [](replay::Replay& x) { x.frameWidth = 300; }},
        {"tick rate 0", [](replay::Replay& x) { x.tickRate = 0; }},
        {"letters in a score", [](replay::Replay& x) { memcpy(x.score1, "0000X200", 8); }},
        {"a colon (after 9) in a score", [](replay::Replay& x) { memcpy(x.score2, "0000:200", 8); }},
        {"a slash (before 0) in a score", [](replay::Replay& x) { memcpy(x.score2, "/0000200", 8); }},
        {"tick rate 1001", [](replay::Replay& x) { x.tickRate = 1001; }},
        {"more steps than runs cover", [](replay::Replay& x) { x.steps = 6; }},
        {"runs past the steps", [](replay::Replay& x) { x.steps = 4; }},
        {"a run of no steps", [](replay::Replay& x) { x.runs[0].count = 0, x.steps = 2; }},
        {"an unknown operation", [](replay::Replay& x) { x.runs[0].calls[3] = 200; }},
        {"player 2 of 0..1", [](replay::Replay& x) { x.runs[0].calls[1] = 2; }},
        {"a call cut short", [](replay::Replay& x) { x.runs[1].calls.resize(5); }},
    };
    for (const Case& c : cases) {
        replay::Replay spoilt = r;
        c.spoil(spoilt);
        const std::vector<uint8_t> bytes = Bytes(spoilt);
        EXPECT_FALSE(replay::Decode(bytes.data(), bytes.size(), out, &error)) << c.what;
    }
    // A byte after the input, sealed with a check value that covers it, is still refused.
    std::vector<uint8_t> longer(good.begin(), good.end() - 8);
    longer.push_back(0);
    uint64_t check = 1469598103934665603ull;  // 64-bit FNV-1a, the file's check value
    for (uint8_t byte : longer) check = (check ^ byte) * 1099511628211ull;
    for (int i = 0; i < 8; i++) longer.push_back(uint8_t(check >> (8 * i)));
    error.clear();
    EXPECT_FALSE(replay::Decode(longer.data(), longer.size(), out, &error));
    EXPECT_EQ(error, "the replay has bytes after its input");
    // Nothing of a refused file reaches the caller's replay.
    EXPECT_EQ(Bytes(out), good);

    // The edges that are still valid.
    const Case valid[] = {
        {"difficulty 3", [](replay::Replay& x) { x.difficulty = 3; }},
        {"frame width 256", [](replay::Replay& x) { x.frameWidth = 256; }},
        {"tick rate 1000", [](replay::Replay& x) { x.tickRate = 1000; }},
        {"tick rate 1", [](replay::Replay& x) { x.tickRate = 1; }},
        {"every digit", [](replay::Replay& x) { memcpy(x.score1, "01234567", 8), memcpy(x.score2, "89999999", 8); }},
    };
    for (const Case& c : valid) {
        replay::Replay edge = r;
        c.spoil(edge);
        const std::vector<uint8_t> bytes = Bytes(edge);
        EXPECT_TRUE(replay::Decode(bytes.data(), bytes.size(), out, &error)) << c.what << ": " << error;
    }
}

TEST(ReplayFile, TheFolderKeepsTheNewestFifty) {
    const std::string folder = testtmp::MakeFolder("replays") + "/dat/replays/";
    replay::Replay r;
    r.steps = 1;
    replay::Run run;
    run.count = 1;
    r.runs = {run};
    std::vector<std::string> paths;
    for (int i = 0; i < 53; i++) {
        // Two games end within each second: the second gets the next count.
        r.date = 1797145200 + i / 2;
        paths.push_back(replay::SaveToFolder(folder, r, 50));
        ASSERT_FALSE(paths.back().empty());
    }
    EXPECT_EQ(paths[0], folder + "korvane-20261213-070000-01.kvr");
    EXPECT_EQ(paths[1], folder + "korvane-20261213-070000-02.kvr");
    const std::vector<std::string> kept = replay::ListFolder(folder);
    ASSERT_EQ(kept.size(), 50u);
    EXPECT_EQ(kept.front(), paths[3]);
    EXPECT_EQ(kept.back(), paths[52]);
    replay::Replay back;
    std::string error;
    EXPECT_TRUE(replay::Load(kept.back(), back, &error)) << error;
    EXPECT_EQ(back.date, r.date);
    // Another file in the folder is never touched.
    std::ofstream(folder + "notes.txt") << "mine";
    replay::SaveToFolder(folder, r, 50);
    EXPECT_EQ(access((folder + "notes.txt").c_str(), F_OK), 0);
    EXPECT_EQ(replay::ListFolder(folder).size(), 50u);
    EXPECT_TRUE(replay::SaveToFolder("", r, 50).empty());
    system(("rm -rf '" + folder.substr(0, folder.size() - strlen("dat/replays/")) + "'").c_str());
}
