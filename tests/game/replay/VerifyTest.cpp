// Verifying replays: the stored games come out with their recorded scores; a changed claim, a cut
// file, a wrong data folder and the limits each give their own verdict.
#include "game/replay/Replay.h"
#include "game/replay/Verify.h"

#include <gtest/gtest.h>

#include <string.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const std::string kData = KORVANE_BIN_DIR "/res/";

// Reads a stored replay whole; a missing file gives an empty vector, which the callers catch by
// checking for empty bytes or a failed decode.
std::vector<uint8_t> ReadStored(const char* name) {
    std::ifstream f(std::string(KORVANE_TEST_DATA "/replays/") + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// A failed decode is reported without stopping the test, which then goes on with a default-made
// Replay.
replay::Replay DecodeStored(const char* name) {
    const std::vector<uint8_t> bytes = ReadStored(name);
    replay::Replay r;
    std::string why;
    EXPECT_TRUE(replay::Decode(bytes.data(), bytes.size(), r, &why)) << name << ": " << why;
    return r;
}

TEST(Verify, TheStoredGamesGiveTheirRecordedScores) {
    struct Case {
        const char* file;
        int players, difficulty;
        const char *score1, *score2;
        uint32_t steps;
    };
    // The one-player game has an empty second score; both games run 3000 steps.
    const Case cases[] = {
        {"autopilot-1p-d1-3000.kvr", 1, 1, "00004950", "", 3000},
        {"autopilot-2p-d3-3000.kvr", 2, 3, "00002125", "00004275", 3000},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes = ReadStored(c.file);
        ASSERT_FALSE(bytes.empty()) << c.file;
        // Default limits: the stored games must fit inside them to be played at all.
        const replay::VerifyResult v = replay::VerifyBytes(bytes.data(), bytes.size(), kData, replay::VerifyLimits());
        EXPECT_EQ(v.verdict, replay::Verdict::matches) << c.file << ": " << v.reason;
        EXPECT_EQ(v.players, c.players);
        EXPECT_EQ(v.difficulty, c.difficulty);
        EXPECT_STREQ(v.score1, c.score1);
        EXPECT_STREQ(v.score2, c.score2);
        EXPECT_EQ(v.steps, c.steps);
        EXPECT_TRUE(v.reason.empty());
        // The verdict's picture hash must equal the one sealed in the file, so the last picture
        // played is the recorded one.
        EXPECT_EQ(v.pictureHash, DecodeStored(c.file).pictureHash);
    }
}

TEST(Verify, AClaimTheGameDidNotMakeDiffers) {
    replay::Replay r = DecodeStored("autopilot-1p-d1-3000.kvr");
    // One point more than the game made: the scores played are still the true ones.
    memcpy(r.score1, "00004951", 8);
    // Verify plays the input itself: the result carries the score actually made, 00004950, while
    // the reason names the claimed 00004951.
    replay::VerifyResult v = replay::Verify(r, kData, replay::VerifyLimits());
    EXPECT_EQ(v.verdict, replay::Verdict::differs);
    EXPECT_STREQ(v.score1, "00004950");
    EXPECT_NE(v.reason.find("00004951"), std::string::npos) << v.reason;
    // The same input at another difficulty plays another game.
    r = DecodeStored("autopilot-1p-d1-3000.kvr");
    r.difficulty = 3;
    v = replay::Verify(r, kData, replay::VerifyLimits());
    EXPECT_EQ(v.verdict, replay::Verdict::differs);
    // A last picture that was never shown.
    r = DecodeStored("autopilot-1p-d1-3000.kvr");
    // Flipping the lowest bit is enough for the last-picture check to fail.
    r.pictureHash ^= 1;
    EXPECT_EQ(replay::Verify(r, kData, replay::VerifyLimits()).verdict, replay::Verdict::differs);
}

TEST(Verify, CutAndDamagedFilesAreNotPlayed) {
    const std::vector<uint8_t> bytes = ReadStored("autopilot-2p-d3-3000.kvr");
    ASSERT_GT(bytes.size(), 100u);
    // Cuts at 0, 8, half and one short of the end are each refused before any play, so no steps
    // are reported.
    for (size_t cut : {size_t(0), size_t(8), bytes.size() / 2, bytes.size() - 1}) {
        const replay::VerifyResult v = replay::VerifyBytes(bytes.data(), cut, kData, replay::VerifyLimits());
        EXPECT_EQ(v.verdict, replay::Verdict::damaged) << cut;
        EXPECT_FALSE(v.reason.empty());
        EXPECT_EQ(v.steps, 0u);
    }
}

TEST(Verify, TheLimitsHoldAtTheirEdges) {
    const std::vector<uint8_t> bytes = ReadStored("autopilot-1p-d1-3000.kvr");
    replay::VerifyLimits limits;
    // One byte under the file size is refused by size alone. The next limits let the size pass
    // (the limit equals the size), so the step limit decides: 2999 against 3000 steps is too long,
    // and 3000 matches, so both limits are inclusive.
    limits.maxBytes = bytes.size() - 1;
    EXPECT_EQ(replay::VerifyBytes(bytes.data(), bytes.size(), kData, limits).verdict, replay::Verdict::tooLong);
    limits.maxBytes = bytes.size();
    limits.maxSteps = 2999;
    const replay::VerifyResult over = replay::VerifyBytes(bytes.data(), bytes.size(), kData, limits);
    EXPECT_EQ(over.verdict, replay::Verdict::tooLong);
    EXPECT_EQ(over.steps, 0u);
    limits.maxSteps = 3000;
    EXPECT_EQ(replay::VerifyBytes(bytes.data(), bytes.size(), kData, limits).verdict, replay::Verdict::matches);
}

TEST(Verify, WithoutTheDataFilesNothingIsJudged) {
    const replay::Replay r = DecodeStored("autopilot-1p-d1-3000.kvr");
    // A data folder that does not exist gives noData, and the reason names that folder.
    const replay::VerifyResult v = replay::Verify(r, "/nonexistent-korvane-data/", replay::VerifyLimits());
    EXPECT_EQ(v.verdict, replay::Verdict::noData);
    EXPECT_NE(v.reason.find("/nonexistent-korvane-data/"), std::string::npos);
}

}  // namespace
