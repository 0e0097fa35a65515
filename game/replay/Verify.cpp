/*
 * Plays a replay on a freshly loaded core and compares the outcome with what the file claims.
 * VerifyBytes bounds the byte size, then decodes. Verify bounds the steps, loads the core's data
 * at the replay's frame width, starts a Player and steps it to the end, hashing each painted
 * picture and passing it to the session. It then copies the final scores and asks the player
 * whether everything matches. Each way out returns a VerifyResult with a Verdict and a reason.
 */
#include "game/replay/Verify.h"

#include "game/replay/Recorder.h"
#include "game/session/CoreSession.h"

#include <string.h>

namespace replay {

const char* Describe(Verdict verdict) {
    switch (verdict) {
    case Verdict::matches: return "matches";
    case Verdict::differs: return "differs";
    case Verdict::damaged: return "damaged";
    case Verdict::tooLong: return "too long";
    case Verdict::noData: return "no data";
    }
    // Reached only for a value outside the listed enumerators.
    return "?";
}

std::string CheckData(const std::string& dataFolder) {
    kv::CoreSession session;
    // Loads at width 288; a failed load gets a message of its own, otherwise the first listed
    // problem is returned, or "" when there is none.
    if (!session.load(dataFolder, 6, 288)) return "cannot allocate the core's buffers";
    return session.loadProblems().empty() ? std::string() : session.loadProblems().front();
}

VerifyResult Verify(const Replay& replay, const std::string& dataFolder, const VerifyLimits& limits) {
    VerifyResult result;
    result.players = replay.players;
    result.difficulty = replay.difficulty;
    result.frameWidth = replay.frameWidth;
    // Checked before any core is made, so an over-long claim is refused without loading data.
    if (replay.steps > limits.maxSteps) {
        result.verdict = Verdict::tooLong;
        result.reason = "the replay claims " + std::to_string(replay.steps) + " steps, more than " +
                        std::to_string(limits.maxSteps);
        return result;
    }
    kv::CoreSession session;
    // Missing files would read as zeros and every game would come out different: that is the
    // server's fault, not the player's.
    if (!session.load(dataFolder, 6, replay.frameWidth) || !session.loadProblems().empty()) {
        result.verdict = Verdict::noData;
        result.reason = "cannot load the core's data from " + dataFolder;
        if (!session.loadProblems().empty()) result.reason += ": " + session.loadProblems().front();
        return result;
    }
    Player player;
    if (!player.Start(replay)) {
        result.verdict = Verdict::damaged;
        result.reason = "the core does not take the replay's picture width";
        return result;
    }
    // frameWidth × 256 pixels: 73728 for a width of 288, 65536 for 256.
    const size_t pixels = size_t(replay.frameWidth) * 256;
    // Done() is bounded by the replay's declared steps, which the limits have already bounded.
    while (!player.Done()) {
        const uint16_t* picture = player.Step();
        // A null picture (paused) keeps the previous hash, so the result holds the hash of the
        // last picture painted.
        if (picture) result.pictureHash = PictureHash(picture, pixels);
        session.noteStep(picture);
    }
    result.steps = player.StepsDone();
    const kv::CoreView& view = session.view();
    memcpy(result.score1, view.players[0].score, 8);
    memcpy(result.score2, view.players[1].score, 8);
    std::string why;
    // The reason is cleared on a match, so an empty reason goes only with Verdict::matches.
    result.verdict = player.Matches(&why) ? Verdict::matches : Verdict::differs;
    result.reason = why;
    if (result.verdict == Verdict::matches) result.reason.clear();
    return result;
}

VerifyResult VerifyBytes(const uint8_t* data, size_t size, const std::string& dataFolder, const VerifyLimits& limits) {
    VerifyResult result;
    if (size > limits.maxBytes) {
        result.verdict = Verdict::tooLong;
        result.reason =
            "the replay has " + std::to_string(size) + " bytes, more than " + std::to_string(limits.maxBytes);
        return result;
    }
    Replay replay;
    // Decode writes its reason straight into the result.
    if (!Decode(data, size, replay, &result.reason)) {
        result.verdict = Verdict::damaged;
        return result;
    }
    return Verify(replay, dataFolder, limits);
}

}  // namespace replay
