#include "engine/manager/GameManager.h"

#include "engine/core/DisplayMetrics.h"
#include "engine/core/Random.h"
#include "engine/core/Settings.h"
#include "engine/audio/MusicManager.h"
#include "engine/audio/SoundManager.h"
#include "engine/input/Input.h"
#include "engine/scores/Leaderboards.h"
#include "engine/resources/Resources.h"
#include "engine/layout/Layout.h"
#include "engine/manager/GameState.h"
#include "platform/MessageBox.h"
#include "platform/RAL.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

GameManager* GameManager::s_instance = nullptr;
bool GameManager::s_sleepAllowed = true;

namespace {
const char* const kWindowKeys[4] = {"window_left", "window_top", "window_right", "window_bottom"};

// The step used for the updates right after a clock reset, so that a loading pause does not
// become a jump.
const float kSmoothStep = 1.0f / 120.0f;
// The frame time the pacing aims at, in milliseconds.
const double kFrameSeconds = 1.0 / 60.0;

void DestroyAtExit() {
    GameManager::Destroy();
}
}  // namespace

GameManager* GameManager::Instance() {
    if (!s_instance) {
        static bool registered = false;
        if (!registered) {
            registered = true;
            atexit(DestroyAtExit);
        }
        s_instance = new GameManager();
    }
    return s_instance;
}

bool GameManager::Exists() {
    return s_instance != nullptr;
}

void GameManager::Destroy() {
    GameManager* m = s_instance;
    if (!m) return;
    delete m;
    s_instance = nullptr;
}

GameManager::GameManager()
    : GameStates(nullptr),
      m_resources(nullptr),
      m_settings(nullptr),
      m_leaderboards(nullptr),
      m_sound(nullptr),
      m_music(nullptr),
      m_running(false),
      m_input(nullptr),
      m_maxStep(0.016666668f),
      m_layoutScale(7.0f),
      m_designAspect(-1.0f),
      m_width(0),
      m_height(0),
      m_smoothing(0),
      m_frames(0),
      m_redraw(-1),
      m_dt(0.0f),
      m_designWidth(0.0f),
      m_designHeight(0.0f),
      m_pixelScale(1.0f),
      m_aspectClass(-1),
      m_sizeClass(-1),
      m_largerDimension(0),
      m_passStart(0.0),
      m_time(&SystemTimeSource()) {
    // The manager is reachable while it is being made: the states' constructors ask for it.
    s_instance = this;

    double now = m_time->Seconds();
    m_clocks[0].Reset(now);
    m_clocks[1].Reset(now);
    m_resources = &Resources::Get();
    SetResources(m_resources);
    m_settings = &Settings::Instance();
    m_leaderboards = new Leaderboards(m_settings);
    m_running = true;
    m_input = new Input(m_settings);
    Random::Global().SeedFromClock();
    // The audio device is opened by the first update, after the window's first frame is up: a
    // launch does not wait for it, and nothing sounds before a screen is entered.
    m_sound = new SoundManager();
    m_music = new MusicManager();
    m_sound->SetVolume(1.0f);
    m_music->SetVolume(1.0f);
    ResetClocks();
    for (const char* key : kWindowKeys) m_settings->Register(key, nullptr);
}

GameManager::~GameManager() {
    s_sleepAllowed = true;
    ClearStates();
    delete m_music;
    m_music = nullptr;
    delete m_sound;
    m_sound = nullptr;
    delete m_input;
    m_input = nullptr;
    delete m_leaderboards;
    m_leaderboards = nullptr;
    if (s_instance == this) s_instance = nullptr;
}

void GameManager::SetTimeSource(TimeSource* source) {
    m_time = source ? source : &SystemTimeSource();
    double now = m_time->Seconds();
    m_clocks[0].Reset(now);
    m_clocks[1].Reset(now);
    m_passStart = now;
}

void GameManager::RegisterState(GameState* state) {
    Register(state);
    if (!m_current && !m_requested && state) {
        m_requested = state;
        m_pending = true;
    }
}

void GameManager::ResetClocks() {
    double now = m_time->Seconds();
    m_clocks[0].Reset(now);
    m_clocks[1].Reset(now);
    m_clocks[1].Tick(now);
    m_smoothing = 3;
}

void GameManager::Update() {
    if (!m_audioStarted) {
        m_audioStarted = true;
        m_sound->Init();
    }
    // Until the first frame is drawn the stored data is read again on every update: the
    // window shows itself and may be resized before the first picture.
    if (m_frames == 0) {
        m_settings->Load();
        m_input->LoadBindings();
        m_leaderboards->Load();
    }
    // Answers of the score service that arrived since the last pass.
    m_leaderboards->Update();

    m_input->Update();
    m_clocks[0].Tick(m_time->Seconds());
    m_music->Update();

    float dt = static_cast<float>(m_clocks[0].LastSeconds());
    if (m_smoothing > 0) {
        m_smoothing--;
        dt = kSmoothStep;
    }
    if (dt > m_maxStep) dt = m_maxStep;
    m_dt = dt;

    UpdateLevel(dt);

    if (m_pending && CompleteSwitch(m_resources, m_sound, m_music, dt)) {
        ResetClocks();
        UpdateLevel(dt);
    }
    // Before the first frame the files are read again on every pass (above): what they hold wins.
    if (m_frames > 0 && m_running) SaveChanges();
}

bool GameManager::SaveChanges() {
    // A binding lives in the input until it is written into the settings: in the pass a capture
    // ended in (a page may have put the old binding back when it was given up). Not while it
    // runs: the trigger is unbound then, and a game stopped there must not keep it so.
    const bool capturing = m_input->IsCapturing();
    if (!capturing && m_wasCapturing) m_input->SaveBindings();
    m_wasCapturing = capturing;
    const bool settings = m_settings->HasUnsavedChanges();
    const bool scores = m_leaderboards->HasUnsavedChanges();
    if (!settings && !scores) return true;
    const double now = m_time->Seconds();
    if (now < m_nextSave) return !m_saveFailed;
    bool ok = true;
    int reason = 0;
    if (settings && !m_settings->Save()) {
        ok = false;
        reason = errno;
    }
    if (scores && !m_leaderboards->Save()) {
        ok = false;
        reason = reason ? reason : errno;
    }
    m_nextSave = now + (ok ? kSaveInterval : kSaveRetry);
    if (!ok && !m_saveFailed) {
        char text[320];
        snprintf(text, sizeof text,
                 "Your scores and settings could not be saved (%s). The files from before are kept; the game "
                 "tries again while it runs and when it closes.",
                 reason ? strerror(reason) : "the data folder cannot be written");
        fprintf(stderr, "Korvane: %s\n", text);
        MessageBox_Show("Korvane", text, MessageBox_Ok);
    }
    m_saveFailed = !ok;
    return ok;
}

void GameManager::ApplyClearColour() {
    // A screen whose layout declares the colour behind its items (its side bands, say) gets it from
    // the clear, which costs a software renderer far less than quads of that colour. Only the
    // colour is taken: the window's alpha stays 0 as it always was.
    const Layout* main = m_current ? m_current->GetLayout(GameState::Slot_Main) : nullptr;
    const float* c = main ? main->BackgroundColour() : nullptr;
    float want[3] = {0, 0, 0};
    for (int i = 0; i < 3 && c; i++) want[i] = c[i] >= 0.0f && c[i] <= 1.0f ? c[i] : c[i] > 1.0f ? 1.0f : 0.0f;
    if (memcmp(want, m_clearColour, sizeof want) == 0) return;
    memcpy(m_clearColour, want, sizeof want);
    RAL::ClearColor(want[0], want[1], want[2], 0);
}

void GameManager::PresentCleared() {
    ApplyClearColour();
    RAL::Clear(RAL::Clear_Color);
    RAL::Present();
    m_presents++;
}

void GameManager::Draw() {
    if (m_redraw != 0 || m_pending || !m_current || m_current->NeedsDraw()) {
        // The window has a colour buffer only (see RAL::SetWindowAttributes).
        ApplyClearColour();
        RAL::Clear(RAL::Clear_Color);
        m_redraw = 0;
        if (m_current) {
            m_current->Draw();
            m_frames++;
        }
        // The overlay sees the finished picture before it is presented (a screenshot reads it).
        if (m_overlay) m_overlay(m_overlayContext);
        m_clocks[1].Tick(m_time->Seconds());
        RAL::Present();
        m_presents++;
    }

    // Pace to 60 passes a second: sleep to the end of this pass's sixtieth of a second, measured
    // from the end of the previous pause (not between updates: an interval between updates
    // includes that pause, and pacing on it lets a fast machine run every other frame without any
    // pause). The next pass is measured from the deadline itself, so a pause that ends a little
    // late does not slow the rate; a pass that overran starts the count afresh.
    double now = m_time->Seconds();
    const double deadline = m_passStart + kFrameSeconds;
    if (now < deadline) {
        const double left = deadline - now;
        m_time->SleepSeconds(left < 0.021 ? left : 0.0);
        m_passStart = deadline;
    } else {
        m_passStart = now;
    }
}

void GameManager::Navigate(int code) {
    if (code != Nav_None && m_current) {
        GameState* deepest = m_current;
        while (GameState* page = deepest->SubStates().Current()) deepest = page;
        for (GameState* s = deepest; s; s = s->Owner())
            if (s->HandleNavigation(&code)) break;
    }
    m_input->Navigate(code);
}

int GameManager::ClassifySize(int largerDimension) {
    if (largerDimension <= 480) return Size_Small;
    if (largerDimension <= 800) return Size_Medium;
    if (largerDimension <= 1024) return Size_Large;
    return Size_Huge;
}

void GameManager::SetViewport(int width, int height, float aspect, float layoutScale, float pixelScale) {
    (void)aspect;  // the design aspect is fixed
    if (width <= 0) width = 1;
    if (height <= 0) height = 1;
    if (!(pixelScale > 0.0f)) pixelScale = 1.0f;
    const int oldAspect = m_aspectClass;
    const int oldSize = m_sizeClass;
    const float designAspect = 1.5f;

    m_width = width;
    m_height = height;
    m_pixelScale = pixelScale;
    float designW = static_cast<float>(width);
    float designH = static_cast<float>(height);

    // The screen classes are those the conditional sections of the data files test.
    m_aspectClass = DisplayMetrics::ClassifyAspect(width, height, pixelScale);
    float r = DisplayMetrics::AspectRatio(m_aspectClass);
    if (static_cast<float>(width) > static_cast<float>(height) * r)
        designW = static_cast<float>(height) * r;
    else
        designH = static_cast<float>(width) / r;
    m_designWidth = designW / pixelScale;
    m_designHeight = designH / pixelScale;

    m_largerDimension = width > height ? width : height;
    m_sizeClass = ClassifySize(m_largerDimension);
    DisplayMetrics::Publish(width, height, pixelScale);

    m_layoutScale = layoutScale;
    m_designAspect = designAspect;

    if ((m_aspectClass != oldAspect || m_sizeClass != oldSize) && m_current) m_current->ReloadLayouts();
    // A new window size shows everything anew, changed or not.
    m_redraw |= 1;

    RAL::SetScreenMetrics(width, height, m_designWidth, m_designHeight, pixelScale);
    RAL::ClearColor(0, 0, 0, 0);
    m_clearColour[0] = m_clearColour[1] = m_clearColour[2] = 0.0f;
    RAL::FitViewport(m_designAspect, false);
    m_resources->LoadList();  // reads res.xml on the first call only

    if (m_current) ResizeState(m_current);
}

void GameManager::ResizeState(GameState* state) {
    if (!state) return;
    Layout* main = state->GetLayout(GameState::Slot_Main);
    bool fullWindow = (state->Flags() & GameState::Flag_FullWindow) ||
                      ((state->Flags() & GameState::Flag_FullWindowIfFit) && main && main->IsFit());
    RAL::FitViewport(m_designAspect, fullWindow);
    state->Resize(m_width, m_height, m_designAspect, m_layoutScale);
}

void GameManager::Shutdown() {
    if (!m_running) return;
    m_running = false;
    m_input->SaveBindings();
    m_settings->Save();
    m_leaderboards->Save();
    s_sleepAllowed = true;
}

int GameManager::CurrentId() const {
    if (m_current) return m_current->Id();
    if (m_requested) return m_requested->Id();
    return -1;
}

void GameManager::SaveWindowRect(int left, int top, int right, int bottom) {
    const int values[4] = {left, top, right, bottom};
    for (int i = 0; i < 4; i++) m_settings->SetInt(kWindowKeys[i], values[i]);
}

bool GameManager::LoadWindowRect(int& left, int& top, int& right, int& bottom) {
    int* out[4] = {&left, &top, &right, &bottom};
    for (const char* key : kWindowKeys)
        if (m_settings->Get(key).Length() == 0) return false;
    for (int i = 0; i < 4; i++) *out[i] = m_settings->Get(kWindowKeys[i]).ToInt();
    return true;
}

bool GameManager::IsSleepAllowed() {
    return s_sleepAllowed;
}

void GameManager::SetSleepAllowed(bool allowed) {
    s_sleepAllowed = allowed;
}
