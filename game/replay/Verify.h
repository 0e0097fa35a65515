// Verifying a kept game: its replay is played headless on a fresh core, within limits, and the
// outcome (final scores, last picture, steps) is compared with what the file claims. The runner
// checks stored replays with it; the score server checks every game sent with a score.
//
// One core per process: a caller that must survive a hostile replay (the score server) runs
// this in a child process it can kill.
#pragma once

#include "game/replay/Replay.h"

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace replay {

struct VerifyLimits {
    size_t maxBytes = size_t(1) << 20;  // encoded replay size
    uint32_t maxSteps = 1000000;        // steps played at most (over five hours at 50 a second)
};

enum class Verdict {
    matches,  // played to its end with the claimed scores and last picture
    differs,  // played to its end, but the outcome is not what the file claims
    damaged,  // not a readable replay of a known version
    tooLong,  // more bytes or steps than the limits allow
    noData,   // the core's data files could not be loaded
};
const char* Describe(Verdict verdict);

struct VerifyResult {
    Verdict verdict = Verdict::damaged;
    int players = 0;
    int difficulty = 0;
    int frameWidth = 0;
    char score1[9] = {0};  // as the replay played them ("" for a player who never played)
    char score2[9] = {0};
    uint64_t pictureHash = 0;  // of the last picture painted
    uint32_t steps = 0;        // steps played
    std::string reason;        // what went wrong, for a log; empty when it matches
};

// Whether the core's data files of `dataFolder` load: "" when they do, else the first problem.
std::string CheckData(const std::string& dataFolder);

// Plays `replay` on the core with the data files of `dataFolder`.
VerifyResult Verify(const Replay& replay, const std::string& dataFolder, const VerifyLimits& limits);
// The same from encoded bytes; the bytes are checked against the limits before they are read.
VerifyResult VerifyBytes(const uint8_t* data, size_t size, const std::string& dataFolder, const VerifyLimits& limits);

}  // namespace replay
