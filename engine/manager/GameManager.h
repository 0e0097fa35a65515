// GameManager: the engine's top-level object and the top level of the state tree. One instance
// for the whole run, made on first use and destroyed at process exit. It owns the services every
// screen uses, keeps the screen metrics up to date when the window changes size, and runs the
// screens: the host calls Navigate, Update and Draw once per idle pass.
#pragma once

#include <stdint.h>

#include "engine/manager/FrameClock.h"
#include "engine/manager/GameStates.h"

class Input;
class Leaderboards;
class MusicManager;
class Resources;
class Settings;
class SoundManager;

class GameManager : public GameStates {
public:
    // Navigation codes delivered by Navigate.
    enum Navigation {
        Nav_None = 0,
        Nav_Pause = 1,
        Nav_Back = 2,
        Nav_Confirm = 3,
        Nav_Up = 4,
        Nav_Down = 5,
        Nav_Left = 6,
        Nav_Right = 7
    };

    // Size classes of the larger window dimension.
    enum SizeClass { Size_Small = 0, Size_Medium = 1, Size_Large = 2, Size_Huge = 3 };

    // The manager, made on first call.
    static GameManager* Instance();
    // Whether the manager exists (without making it).
    static bool Exists();
    // Destroys the manager now (it is otherwise destroyed at process exit); the next Instance
    // makes a fresh one. For tests and for an orderly exit.
    static void Destroy();

    // Where time comes from; null restores the system clock. Takes effect at once (the clocks
    // are reset against the new source and the current pass starts now).
    void SetTimeSource(TimeSource* source);
    TimeSource& Time() { return *m_time; }

    // Registers a top-level state; the first one registered is the first one shown.
    void RegisterState(GameState* state);

    // Timing, input bookkeeping, state updates and switches.
    void Update();
    // Clears, draws the current state tree, presents and paces the frame to about 60 per second.
    void Draw();
    // Presents the cleared screen at once, without pacing: the window is black from its first
    // moment instead of showing what the window system left in it while the first screen loads.
    void PresentCleared();
    // Called by Draw after the current state tree and before the frame is presented: the host's
    // own drawing over every screen (screenshots and their note). Null: none.
    void SetOverlay(void (*draw)(void* context), void* context) {
        m_overlay = draw;
        m_overlayContext = context;
    }
    // Delivers a navigation code to the deepest current state and its owners, stopping at the
    // first that handles it.
    void Navigate(int code);
    // Keeps the screen metrics and screen classes for a window of this size (pixels). The aspect
    // argument is not used: the design aspect is fixed at 3:2.
    void SetViewport(int width, int height, float aspect, float layoutScale, float pixelScale);
    // Resets both frame clocks; the next three updates advance 1/120 s each.
    void ResetClocks();
    // Writes the input bindings, the settings and the leaderboards, stops
    // running and allows the screen to sleep again.
    void Shutdown();
    // Writes the settings (with the input bindings) and the score file when they changed. Update
    // calls it at the end of every pass, so a score, a setting or a binding is on disk within the
    // pass it was made in; writes follow each other at least kSaveInterval apart (a slider dragged
    // over many passes is written a few times a second, not sixty), and after a failed write
    // (a full disk) kSaveRetry apart. A failure is told to the player once, until a write
    // succeeds again. Returns false when a write failed.
    bool SaveChanges();
    static constexpr double kSaveInterval = 0.25;
    static constexpr double kSaveRetry = 5.0;
    bool IsRunning() const { return m_running; }
    // Identifier of the current top-level state, else of the requested one, else -1.
    int CurrentId() const;

    // The window rectangle kept in the settings (screen pixels). Loading fails when any of the
    // four values is empty.
    void SaveWindowRect(int left, int top, int right, int bottom);
    bool LoadWindowRect(int& left, int& top, int& right, int& bottom);

    // Fits the viewport for a state (full design area or letterboxed) and calls its Resize.
    void ResizeState(GameState* state);

    // Whether the display may sleep (true at start and when play ends; the host's keep-awake
    // timer reads it).
    static bool IsSleepAllowed();
    static void SetSleepAllowed(bool allowed);

    // ---- Services ----
    Settings* GetSettings() const { return m_settings; }
    Resources* GetResources() const { return m_resources; }
    Leaderboards* GetLeaderboards() const { return m_leaderboards; }
    SoundManager* GetSoundManager() const { return m_sound; }
    MusicManager* GetMusicManager() const { return m_music; }
    Input* GetInput() const { return m_input; }

    // ---- Metrics and timing ----
    float GetMaxStep() const { return m_maxStep; }
    void SetMaxStep(float seconds) { m_maxStep = seconds; }
    float GetTimeStep() const { return m_dt; }
    float GetLayoutScale() const { return m_layoutScale; }
    float GetDesignAspect() const { return m_designAspect; }
    int GetWindowWidth() const { return m_width; }
    int GetWindowHeight() const { return m_height; }
    float GetDesignWidth() const { return m_designWidth; }
    float GetDesignHeight() const { return m_designHeight; }
    // One of DisplayMetrics' aspect classes (0 4:3, 2 3:2, 4 16:9, 6 16:10); -1 before SetViewport.
    int GetAspectClass() const { return m_aspectClass; }
    int GetSizeClass() const { return m_sizeClass; }
    int GetLargerDimension() const { return m_largerDimension; }
    uint32_t GetFrameCount() const { return m_frames; }
    int GetRedrawFlags() const { return m_redraw; }
    // Frames presented since the manager was made (a pass that changed nothing presents none).
    uint64_t PresentCount() const { return m_presents; }
    void AddRedrawFlags(int flags) { m_redraw |= flags; }
    int GetSmoothingCount() const { return m_smoothing; }
    const FrameClock& UpdateClock() const { return m_clocks[0]; }
    const FrameClock& DrawClock() const { return m_clocks[1]; }

    // Size class of the larger window dimension: up to 480, 800, 1024, above.
    static int ClassifySize(int largerDimension);

private:
    GameManager();
    ~GameManager() override;
    GameManager(const GameManager&) = delete;
    GameManager& operator=(const GameManager&) = delete;

    FrameClock m_clocks[2];
    Resources* m_resources;
    Settings* m_settings;
    Leaderboards* m_leaderboards;
    SoundManager* m_sound;
    void (*m_overlay)(void*) = nullptr;
    void* m_overlayContext = nullptr;
    MusicManager* m_music;
    bool m_running;
    Input* m_input;
    float m_maxStep;
    float m_layoutScale;
    float m_designAspect;
    int m_width;
    int m_height;
    int m_smoothing;
    uint32_t m_frames;
    int m_redraw;
    uint64_t m_presents = 0;

    float m_dt;
    float m_designWidth;
    float m_designHeight;
    float m_pixelScale;
    int m_aspectClass;
    int m_sizeClass;
    int m_largerDimension;
    double m_passStart;  // end of the last frame's pause, seconds
    TimeSource* m_time;
    bool m_audioStarted = false;  // the sound manager opened its device (first update)
    bool m_wasCapturing = false;  // a binding capture ran in the previous pass
    double m_nextSave = 0.0;      // SaveChanges writes no sooner (time source seconds)
    bool m_saveFailed = false;    // the last write failed and the player was told
    // The colour the screen is cleared to, as last given to the render layer.
    float m_clearColour[3] = {0, 0, 0};

    // Clears to the current screen's background colour (its main layout's; black without one).
    void ApplyClearColour();

    static GameManager* s_instance;
    static bool s_sleepAllowed;
};
