// Recorder and Player: the doors through which a game's input reaches the shooter core when it
// is to be kept or watched again. The recorder is an input sink wrapped around the core's: each
// control is passed on at once and noted for the step that follows.
//
// Calls made before StartGame are not part of the replay; calls after the last Step are dropped.
#pragma once

#include "game/replay/Replay.h"
#include "game/session/CoreSession.h"

namespace replay {

class Recorder final : public kv::InputSink {
public:
    // Passes the controls on to `inner` (by default straight to the core).
    Recorder() : m_inner(&kv::coreInput()) {}
    explicit Recorder(kv::InputSink& inner) : m_inner(&inner) {}

    // Resets the core and starts a game, as the core's resetCore / setDifficulty / startGame.
    // The core's data must be loaded; its frame width is taken as it is now.
    void StartGame(int players, int difficulty, int tickRate);

    // The controls (a call for a player other than 0 or 1 is dropped).
    void setInputBits(int player, uint8_t bits) override;
    void pressNova(int player) override;
    void setFireHeld(int player, int ticksHeld) override;
    void moveBy(int player, float dx, float dy, bool active) override;
    void setAutoFire(int player, int mode) override;
    void setSlideFactor(int player, float factor) override;
    void clearSticky(int player) override;

    void SetPaused(bool paused);
    void RequestLeave();
    void SetDrawOptions(bool shadows, bool showFps);
    void SetFrameRate(float fps);
    // Drops a leave request the core has not taken (noted only when one is pending).
    void ClearLeave();

    // One core step with the calls made since the last one (and the high-score page when it
    // changed); returns the core's picture (null while paused).
    const uint16_t* Step();
    // Step in two halves, for a caller that runs the core's step itself (the window's runtime,
    // which also uploads the picture and plays the sounds): BeginStep notes the step's calls,
    // then the caller runs exactly one core step and hands its picture to EndStep.
    // BeginStep also notes the high-score page and the best score (after hooks.writeBestScore)
    // when they changed: both are drawn into the picture from outside the core.
    void BeginStep();
    void EndStep(const uint16_t* picture);

    bool IsRecording() const { return m_recording; }
    uint32_t Steps() const { return m_replay.steps; }
    // Ends the recording: the date, the scores and the last picture's hash go into the header.
    // A recording that could not be kept (a step with more calls than a file may hold) comes
    // back with no steps.
    Replay Finish(int64_t date);

private:
    void Put(uint8_t op, int player);
    void PutBytes(const void* data, size_t size);

    kv::InputSink* m_inner;
    Replay m_replay;
    std::vector<uint8_t> m_pending;
    std::vector<char> m_page;  // the high-score page as last recorded
    char m_best[8] = {};       // the best score as last recorded
    bool m_bestNoted = false;
    bool m_recording = false;
    bool m_broken = false;
};

class Player {
public:
    // Resets the core and starts the replay's game (data loaded, frame width as recorded).
    // False when the core's frame width differs from the replay's.
    bool Start(const Replay& replay);
    // Makes the next step's calls and runs it. Returns the core's picture (null while paused or
    // after the last step).
    const uint16_t* Step();
    // The same in two halves: BeginStep makes the next step's calls (false after the last step);
    // the caller then runs exactly one core step and hands its picture to EndStep.
    bool BeginStep();
    void EndStep(const uint16_t* picture);
    bool Done() const { return m_step >= m_replay.steps; }
    uint32_t StepsDone() const { return m_step; }
    // Rewind and seek: with an interval, the player keeps a snapshot of the core every `interval`
    // steps as they run (the first at the step it stands on). RewindTo goes back to the last
    // snapshot at or before `step` when the player stands past it (the caller steps on from
    // there); SeekTo brings the core to just after step `step` (0: the start; past the end: the
    // end), running the steps between without sound. Both are false when no snapshot reaches
    // back that far or the core refuses one.
    void KeepSnapshots(uint32_t interval);
    bool RewindTo(uint32_t step);
    bool SeekTo(uint32_t step);
    size_t SnapshotBytes() const;
    const Replay& GetReplay() const { return m_replay; }
    // After the last step: whether the scores and the last picture match the recording; the
    // reason names the first difference.
    bool Matches(std::string* reason) const;

private:
    // Where the player stands in the replay, and the core's state there.
    struct Mark {
        size_t run;
        uint32_t inRun, step;
        uint64_t lastHash;
        std::vector<uint8_t> core;
    };
    void KeepMark();

    Replay m_replay;
    size_t m_run = 0;
    uint32_t m_inRun = 0;
    uint32_t m_step = 0;
    uint64_t m_lastHash = 0;
    uint32_t m_markInterval = 0;
    std::vector<Mark> m_marks;  // by step
};

// Makes the input calls of one step on the core, its controls through `input`; false when the
// bytes are not a valid call list.
bool ApplyCalls(const std::vector<uint8_t>& calls, kv::InputSink& input = kv::coreInput());
// Whether a step's call list is well formed (every operation known, every argument present,
// players 0 or 1).
bool ValidCalls(const uint8_t* calls, size_t size);

}  // namespace replay
