// CorePreviewState: the shooter core shown on its own, before the game's real screens exist. It
// runs the core through the port runtime (kv::Manager): the attract demo at the core's fixed rate,
// a one-player game started from the keyboard, each picture through the chosen pixel filter,
// letterboxed in the viewport, with the game's sounds and music. F2 cycles the filter (0-3), F3
// switches scanlines, F4 shadows, F5 between the software picture and the polygon path.
//
// The core keeps its state in process-wide records, so only one of these states may run the core
// at a time; the data is loaded when the state is entered and freed when it is left.
#pragma once

#include <stdint.h>

#include <string>

#include "engine/core/StringDyn.h"
#include "engine/manager/GameState.h"
#include "game/replay/Recorder.h"

class DirectInput;
namespace kv {
class Manager;
}

class CorePreviewState : public GameState {
public:
    enum { Id = 9001 };
    // The core's own rate, whatever the frame rate.
    enum { StepsPerSecond = 50 };
    // After a long frame, at most this many steps are run; the rest of the lag is dropped so a
    // stall never turns into a burst of fast motion.
    enum { MaxStepsPerFrame = 5 };

    enum Phase { Phase_Demo = 0, Phase_Play = 1, Phase_Replay = 2 };
    // While a replay is watched, Tab held runs it this many times as fast.
    enum { FastForward = 4 };

    // `devices` gives the keyboard (may be null: no keys). When the data cannot be loaded the
    // state switches to `fallbackId`. `resourceFolder` is where the core's data files are read
    // (null: the resource root).
    CorePreviewState(DirectInput* devices, int fallbackId, const char* resourceFolder = nullptr);
    ~CorePreviewState() override;

    // Whether the folder holds the data files the core cannot run without.
    static bool DataAvailable(const char* folder);

    bool Enter() override;
    void Leave() override;
    void Update() override;
    void DrawUnderMain() override;
    // A new picture, changed options or a resize since the last draw (and at least two draws a
    // second, so a window that was covered is painted again).
    bool NeedsDraw() override;
    void Resize(int width, int height, float designAspect, float layoutScale) override;

    // Shows this replay instead of the demo when the state is entered; Escape then closes the
    // window, P pauses and Tab fast-forwards. The replay's own tick rate sets the speed.
    void WatchReplay(const replay::Replay& replay);
    // Where finished games are kept (the newest 50); empty: not kept. Default: the data
    // folder's replays/.
    void SetReplayFolder(const char* folder) { m_replayFolder = folder ? folder : ""; }
    // The last replay kept (empty before the first finished game).
    const StringDyn& LastReplayPath() const { return m_lastReplay; }
    // Watching: whether the replay has reached its end, and whether it came out as recorded.
    bool ReplayEnded() const { return m_phase == Phase_Replay && m_player.Done(); }
    bool ReplayMatched() const { return m_replayMatched; }
    bool ReplayPaused() const { return m_replayPaused; }
    // Steps of the game being recorded so far (0 outside a game).
    uint32_t RecordedSteps() const { return m_recorder.IsRecording() ? m_recorder.Steps() : 0; }

    bool IsLoaded() const { return m_loaded; }
    // The runtime's drawing options (the window starts with hq2x, shadows on, no scanlines).
    void SetOptions(int filter, bool scanlines, bool shadows);
    int Filter() const { return m_filter; }
    // The frame-width mode ("highquality": 1 wide software picture, 2 polygon path).
    void SetFrameMode(int highquality);
    // The runtime while the state runs the core (null otherwise).
    kv::Manager* Runtime() const { return m_runtime; }
    Phase GetPhase() const { return m_phase; }
    // Core steps run since the state was entered.
    long Steps() const { return m_steps; }
    // The last finished picture (null before the first step) and its width (288 or 256; the
    // height is always 256). It is the picture the next draw shows.
    const uint16_t* Picture() const { return m_picture; }
    int PictureWidth() const;

private:
    // Keys the preview reacts to, as bits.
    enum Key {
        Key_Up = 1,
        Key_Down = 2,
        Key_Left = 4,
        Key_Right = 8,
        Key_Fire = 16,
        Key_Nova = 32,
        Key_Start = 64,
        Key_Back = 128,
        Key_Filter = 256,
        Key_Scanlines = 512,
        Key_Shadows = 1024,
        Key_Polygon = 2048,
        Key_Fast = 4096,
        Key_Pause = 8192,
        Key_Scaling = 16384
    };

    unsigned ReadKeys() const;
    void StartDemo();
    void StartPlay();
    void StartReplay();
    void UpdateReplay(unsigned keys, unsigned pressed);
    void KeepFinishedGame();
    void RunStep(unsigned keys, unsigned pressed);
    void ApplyOptions();
    void RegisterAudio();

    DirectInput* m_devices;
    int m_fallbackId;
    StringDyn m_folder;
    bool m_loaded;
    bool m_fallbackRequested;
    Phase m_phase;
    float m_lag;  // seconds not yet turned into steps
    long m_steps;
    unsigned m_keysBefore;  // keys held at the previous update, for presses
    bool m_novaPending;     // a Nova press waiting for the next step
    const uint16_t* m_picture;
    kv::Manager* m_runtime;
    int m_filter;
    bool m_scanlines;
    bool m_shadows;
    int m_frameMode;
    bool m_focused;
    bool m_changed;     // something to show that the last draw did not
    int m_quietPasses;  // passes since the last draw
    // Games are played through the recorder and kept when they finish; replays through the player.
    replay::Recorder m_recorder;
    replay::Player m_player;
    replay::Replay m_watched;
    bool m_watching = false;
    bool m_replayPaused = false;
    bool m_replayMatched = false;
    std::string m_replayFolder;
    StringDyn m_lastReplay;
    bool m_polygonUsed = false;  // the game being recorded was drawn by the polygon path
};
