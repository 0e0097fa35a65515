// PlayRecording: the play screen's door to the core's input when a game is kept as a replay or a
// kept game is watched again.
//
// Recording: every input call the play screen makes (the same calls the runtime passes to the
// core) goes through a replay::Recorder, and each core step is noted around the runtime's step.
// What a replay cannot carry spoils the recording, and such a game is not kept: a change of
// difficulty or frame width during play (the file holds one of each), the polygon path (it draws
// a different picture), or an achievement popup on the last picture (the popup is drawn into the
// picture by the play screen, not by the core, so a replay played without the screen ends on
// another picture).
//
// Watching: a replay::Player makes the recorded calls before each step instead; the play screen
// then sends no input of its own.
#pragma once

#include <stdint.h>

#include <string>

#include "game/replay/Recorder.h"
#include "game/replay/Replay.h"
#include "game/session/CoreSession.h"

namespace kv {
class Manager;
}

class PlayRecording {
public:
    PlayRecording() = default;
    PlayRecording(const PlayRecording&) = delete;
    PlayRecording& operator=(const PlayRecording&) = delete;

    // Starts the core's game for one or two players through the recorder (the core is reset;
    // the high-score page the score board wrote is kept).
    void StartRecording(bool twoPlayers, int difficulty, int tickRate);
    // Starts watching (the core is reset and the replay's game begins). False when the replay
    // cannot be shown in the current frame width.
    bool StartWatching(const replay::Replay& watched);
    bool Recording() const { return m_recorder.IsRecording(); }
    bool Watching() const { return m_watching; }

    // Where the play screen's controls go: the recorder while recording, nowhere while watching
    // (the replay makes its own), else straight to the runtime `rt` (nowhere when it is null).
    kv::InputSink& Input(kv::Manager* rt);
    void SetDifficulty(kv::Manager* rt, int level);
    void SetPaused(kv::Manager* rt, bool paused);
    void SetLeaveRequest(kv::Manager* rt, bool on);
    // After the runtime's drawing options were applied: the core's shadow and frame-rate choice
    // go into the recording.
    void NoteDrawOptions();

    // One core step through the runtime, noted or replayed. While watching, false after the
    // replay's last step (no step is run then).
    bool Step(kv::Manager* rt);

    // Marks the recording as not keepable (the first reason is kept).
    void Spoil(const char* reason);
    // Ends a recording. A finished game that could be kept is saved into `folder` (the newest
    // `keep` stay) and its path returned; an abandoned or spoiled game is dropped ("").
    std::string Finish(bool finished, const std::string& folder, int keep = 50);
    // Why the last recording was not kept (empty when it was, or nothing was recorded).
    const std::string& DropReason() const { return m_dropReason; }
    // Ends watching.
    void StopWatching();
    // Watching: brings the replay to just after step `step` (0: its start), back through the
    // snapshots kept every few seconds or on from where it stands; the steps between run
    // unheard and the last through the runtime `rt` (may be null), so its picture is shown.
    // False when the replay cannot go there (the polygon path keeps no snapshots).
    bool SeekWatch(uint32_t step, kv::Manager* rt);
    static constexpr uint32_t watchSnapshotSteps = 180;

    // Watching: the replay has run its last step, and whether it ended as recorded.
    bool WatchEnded() const { return m_watching && m_player.Done(); }
    bool WatchMatched(std::string* reason) const { return m_player.Matches(reason); }
    uint32_t WatchedSteps() const { return m_player.StepsDone(); }
    // Recording: steps noted so far.
    uint32_t RecordedSteps() const { return m_recorder.Steps(); }

    // The data folder's replay folder ("<data>/replays/").
    static std::string DefaultFolder();

private:
    replay::Recorder m_recorder;
    replay::Player m_player;
    kv::IgnoredInput m_ignored;
    bool m_watching = false;
    int m_difficulty = 0;
    int m_frameWidth = 0;
    float m_fps = -1.0f;  // the frame rate last noted (only while the core shows it)
    std::string m_spoiled;
    std::string m_dropReason;
};
