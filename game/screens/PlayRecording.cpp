#include "game/screens/PlayRecording.h"

#include "engine/core/PathBuilder.h"
#include "game/core/Core.h"
#include "game/runtime/Manager.h"

#include <string.h>
#include <time.h>

#include <vector>

void PlayRecording::StartRecording(bool twoPlayers, int difficulty, int tickRate) {
    StopWatching();
    // The recorder starts from an empty high-score page; the page the score board wrote for this
    // game goes back at once and so becomes part of the first step.
    const char* page = kv::highScorePageBuffer();
    const std::vector<char> kept(page, page + 15 * 30);
    m_recorder.StartGame(twoPlayers ? 2 : 1, difficulty, tickRate);
    memcpy(kv::highScorePageBuffer(), kept.data(), kept.size());
    m_difficulty = kv::world.difficulty;
    m_frameWidth = kv::frameWidth;
    m_fps = -1.0f;
    m_spoiled.clear();
    m_dropReason.clear();
}

bool PlayRecording::StartWatching(const replay::Replay& watched) {
    if (m_recorder.IsRecording()) m_recorder.Finish(0);
    m_player.KeepSnapshots(watchSnapshotSteps);
    m_watching = m_player.Start(watched);
    return m_watching;
}

void PlayRecording::StopWatching() {
    m_watching = false;
    m_player.KeepSnapshots(0);
}

bool PlayRecording::SeekWatch(uint32_t step, kv::Manager* rt) {
    if (!m_watching || kv::polygonMode) return false;
    const uint32_t last = m_player.GetReplay().steps;
    if (step > last) step = last;
    const uint32_t before = step > 0 ? step - 1 : 0;
    if (!m_player.RewindTo(before)) return false;
    if (rt) rt->session().setQuiet(true);
    while (m_player.StepsDone() < before && Step(nullptr)) {}
    if (rt) rt->session().setQuiet(false);
    if (step > 0) Step(rt);
    return true;
}

void PlayRecording::Spoil(const char* reason) {
    if (m_recorder.IsRecording() && m_spoiled.empty()) m_spoiled = reason;
}

kv::InputSink& PlayRecording::Input(kv::Manager* rt) {
    if (m_watching) return m_ignored;
    if (m_recorder.IsRecording()) return m_recorder;
    return rt ? rt->input() : m_ignored;
}

void PlayRecording::SetDifficulty(kv::Manager* rt, int level) {
    if (m_watching) return;
    if (rt) rt->setDifficulty(level);
    // The file holds the difficulty the game started with.
    if (m_recorder.IsRecording() && kv::world.difficulty != m_difficulty) Spoil("the difficulty changed during play");
}

void PlayRecording::SetPaused(kv::Manager* rt, bool paused) {
    // The screen asks in every update; only a change is a call worth keeping (a long pause would
    // otherwise pile up calls in front of one step). While watching, the screen's own pause holds
    // the replay's steps back, so the core's flag stays as the replay sets it.
    if (m_watching) return;
    if (m_recorder.IsRecording()) {
        if (kv::world.paused != paused) m_recorder.SetPaused(paused);
    } else if (rt) {
        rt->setPaused(paused);
    }
}

void PlayRecording::SetLeaveRequest(kv::Manager* rt, bool on) {
    if (m_watching) return;
    if (!m_recorder.IsRecording()) {
        if (rt && on) rt->session().requestLeave();
        if (rt && !on) rt->session().cancelLeave();
    } else if (on) {
        m_recorder.RequestLeave();
    } else {
        m_recorder.ClearLeave();
    }
}

void PlayRecording::NoteDrawOptions() {
    if (m_recorder.IsRecording()) m_recorder.SetDrawOptions(kv::shadowsDrawn(), kv::world.showFps);
}

bool PlayRecording::Step(kv::Manager* rt) {
    if (m_watching) {
        // The runtime runs no core step while the core is paused; a replay never is (its steps
        // were all run), so the flag is cleared for the step the replay makes.
        if (!m_player.BeginStep()) return false;
        kv::world.paused = false;
        const uint16_t* picture = nullptr;
        if (!rt)
            picture = kv::step();
        else if (rt->step())
            picture = rt->lastPicture();
        m_player.EndStep(picture);
        return true;
    }
    // The runtime runs no core step while the core is paused: nothing to note then.
    const bool runs = m_recorder.IsRecording() && !kv::world.paused;
    if (runs) {
        if (kv::frameWidth != m_frameWidth) Spoil("the frame width changed during play");
        // The frame rate is part of the picture only while the core shows it.
        if (kv::world.showFps && kv::world.fps != m_fps) {
            m_fps = kv::world.fps;
            m_recorder.SetFrameRate(m_fps);
        }
        m_recorder.BeginStep();
    }
    const bool produced = rt && rt->step();
    if (runs) m_recorder.EndStep(produced ? rt->lastPicture() : nullptr);
    return true;
}

std::string PlayRecording::Finish(bool finished, const std::string& folder, int keep) {
    if (!m_recorder.IsRecording()) return std::string();
    const replay::Replay game = m_recorder.Finish(static_cast<int64_t>(time(nullptr)));
    m_dropReason.clear();
    if (!finished)
        m_dropReason = "the game was abandoned";
    else if (!m_spoiled.empty())
        m_dropReason = m_spoiled;
    else if (game.steps == 0)
        m_dropReason = "the game made more input calls in one step than a replay holds";
    if (!m_dropReason.empty()) return std::string();
    const std::string path = replay::SaveToFolder(folder, game, keep);
    if (path.empty()) m_dropReason = "the replay could not be written";
    return path;
}

std::string PlayRecording::DefaultFolder() {
    return std::string(PathBuilder::Instance().Root(Root_Data).CStr()) + "replays/";
}
