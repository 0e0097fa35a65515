#include "game/screens/CoreGameState.h"

#include <string.h>

#include "engine/core/Settings.h"
#include "engine/input/Input.h"
#include "engine/layout/Layout.h"
#include "engine/manager/GameManager.h"
#include "game/core/Core.h"
#include "game/runtime/Manager.h"
#include "game/session/CoreSession.h"
#include "game/screens/ScoreBoard.h"
#include "game/screens/StateIds.h"
#include "platform/RAL.h"

namespace {
kv::Manager* g_runtime = nullptr;
const CoreGameState* g_runtimeOwner = nullptr;  // the screen that made the runtime

int SettingInt(Settings* s, const char* key) {
    return s ? s->Get(key).ToInt() : 0;
}
bool SettingBool(Settings* s, const char* key) {
    return SettingInt(s, key) != 0;
}
}  // namespace

CoreGameState::CoreGameState(int id)
    : GameState(id),
      m_leaveUnlessMode(0),
      m_leaveOnInput(false),
      m_tickAccumulator(0.0f),
      m_clickArmed(false),
      m_tickMissed(false),
      m_frameWidthApplied(-1),
      m_leaveTarget(StateId_Menu),
      m_forceWide(false),
      m_modeChanged(false),
      m_lastMode(0),
      m_tickRate(60.0f),
      m_dualView(false),
      m_ticks(0) {
    AddFlags(Flag_FullWindow);
    for (int i = 0; i < 4; i++) m_playArea[i] = m_secondView[i] = 0.0f;
}

CoreGameState::~CoreGameState() {
    // A screen destroyed while it runs the core (the program closing, whether or not the manager
    // still calls it current) still frees the core's data and lets go of the core's hooks.
    if (g_runtimeOwner == this) {
        delete g_runtime;
        g_runtime = nullptr;
        g_runtimeOwner = nullptr;
    }
}

kv::Manager* CoreGameState::Runtime() {
    return g_runtime;
}

bool CoreGameState::ConfirmOrBack() const {
    if (!m_input) return false;
    const int code = m_input->NavigationPressed();
    return code == GameManager::Nav_Confirm || code == GameManager::Nav_Back;
}

bool CoreGameState::Pressed() const {
    return m_input && m_input->IsPointerHeld(m_input->Slot(0));
}

// At Enter the mode is always applied (the wide picture when the screen forces it). Later, after an
// options page, an unchanged value does nothing, a change into or out of the polygon path waits for
// the next screen (the runtime's atlases are made with the core's data), and a change between the
// narrow and the wide picture rebuilds the runtime's graphics.
void CoreGameState::ApplyFrameWidth(bool atEnter) {
    int mode = SettingInt(m_settings, "highquality");
    if (mode < 0 || mode > 2) mode = 0;
    if (atEnter) {
        if (m_forceWide && mode == kv::frameNarrow) mode = kv::frameWide;
        kv::setFrameMode(mode);
        m_frameWidthApplied = mode;
        return;
    }
    if (mode == m_frameWidthApplied) return;
    if (mode == kv::framePolygon || m_frameWidthApplied == kv::framePolygon) return;
    if (m_forceWide) return;
    kv::setFrameMode(mode);
    m_frameWidthApplied = mode;
    if (g_runtime) g_runtime->rebuildGraphics();
}

void CoreGameState::ApplyDrawingOptions() {
    if (g_runtime)
        g_runtime->applyOptions(SettingBool(m_settings, "scanline"), SettingBool(m_settings, "shadows"),
                                SettingInt(m_settings, "gfxfilter"), SettingBool(m_settings, "showfps"),
                                SettingBool(m_settings, "skip"));
    // A new scaling choice from the graphics page shows from the next picture on; the same choice
    // again keeps the sharp pass's texture.
    const int scaling = kv::readScalingSetting();
    if (g_runtime && g_runtime->scaling() != scaling) g_runtime->setScaling(scaling);
    const int hertz = SettingInt(m_settings, "hertz");
    m_tickRate = hertz == 1 ? 50.0f : hertz == 2 ? 1000.0f : 60.0f;
    if (g_runtime) g_runtime->setLogicRate(m_tickRate);
    m_options++;
}

bool CoreGameState::Enter() {
    RAL::SetCursorVisible(false);
    ApplyFrameWidth(true);
    delete g_runtime;  // never two: a screen left without Leave would otherwise keep its runtime
    int kind = kv::screenGame;
    if (Id() == StateId_Story) kind = kv::screenStory;
    if (Id() == StateId_Demo) kind = kv::screenDemo;
    g_runtime = new kv::Manager(m_manager, kind);
    g_runtimeOwner = this;
    // A finished game's score goes to the score board (a replay being watched takes it away).
    if (ScoreBoard::Current()) g_runtime->session().addListener(ScoreBoard::Current());
    ApplyDrawingOptions();
    m_tickAccumulator = 0.0f;
    m_clickArmed = false;
    m_manager->SetMaxStep(1.0f);
    const float area[4] = {244.0f, 0.0f, 1036.0f, 720.0f};
    for (int i = 0; i < 4; i++) m_playArea[i] = m_secondView[i] = area[i];
    m_leaveTarget = StateId_Menu;
    m_tickMissed = false;
    m_modeChanged = false;
    m_lastMode = 0;
    m_ticks = 0;
    m_pictureDrawn = false;
    return true;
}

void CoreGameState::Leave() {
    RAL::SetCursorVisible(true);
    delete g_runtime;
    g_runtime = nullptr;
    g_runtimeOwner = nullptr;
    GameState::Leave();
}

void CoreGameState::Update() {
    // The core's leave request lives for one tick.
    if (!m_tickMissed) SetLeaveRequest(false);
    kv::setFrameRate((float)m_manager->UpdateClock().FramesPerSecond());

    const uint8_t mode = kv::world.gameMode;
    if (mode == m_lastMode) {
        m_modeChanged = false;
    } else {
        if (m_lastMode != 0) {
            m_modeChanged = true;
            OnModeChange();
        }
        m_lastMode = mode;
    }

    if (!m_manager->Requested()) {
        // A new press skips a page: the pointer must have been released since the last skip.
        if (!Pressed()) {
            m_clickArmed = true;
        } else if (m_clickArmed) {
            m_clickArmed = false;
            SetLeaveRequest(true);
        }
        if (m_leaveUnlessMode != 0 && ConfirmOrBack()) SetLeaveRequest(true);
        const bool modeGone = m_leaveUnlessMode != 0 && m_leaveUnlessMode != kv::world.gameMode;
        const bool input = m_leaveOnInput && (Pressed() || ConfirmOrBack());
        if (modeGone || input) m_manager->RequestSwitch(m_leaveTarget);
    }

    GameState::Update();

    m_tickAccumulator -= m_dt;
    const auto tickBefore = kv::world.tick;
    if (kv::frameMode() != kv::framePolygon && m_tickAccumulator <= 0.0f) {
        m_tickAccumulator += 1.0f / m_tickRate;
        // One tick per update at most, so a debt never turns into a burst; it is kept (up to a
        // second) so that a rate above the frame rate simply steps in every frame.
        if (m_tickAccumulator < -1.0f) m_tickAccumulator = -1.0f;
        m_tickMissed = false;
        OnTick();
        StepCore();
        m_ticks++;
    } else {
        m_tickMissed = true;
        OnTick();
        // The polygon path steps once per pass, after this update's input. It steps here and not
        // in Draw, so that a pass that draws nothing never holds the game back.
        if (kv::frameMode() == kv::framePolygon && g_runtime) {
            StepCore();
            m_ticks++;
        }
    }
    // The core counts the steps that produced a picture. A page that starts resets the count to 0
    // within its step, which then counts 1: a count that stays at 1 may be such a step (or a pass
    // without a step at that count, drawn once more for nothing).
    if (kv::world.tick != tickBefore || kv::world.tick == 1) m_pictures++;
}

uint64_t CoreGameState::PictureSignature() {
    uint64_t h = 14695981039346656037ull;
    auto add = [&h](uint64_t v) {
        for (int i = 0; i < 8; i++, v >>= 8) {
            h ^= v & 0xFF;
            h *= 1099511628211ull;
        }
    };
    auto addFloat = [&add](float f) {
        uint32_t bits;
        memcpy(&bits, &f, sizeof bits);
        add(bits);
    };
    add(reinterpret_cast<uintptr_t>(g_runtime));
    add(m_pictures);
    add(m_options);
    for (float f : m_playArea) addFloat(f);
    if (Layout* main = GetLayout(Slot_Main)) {
        main->ComputeView();
        for (int i = 0; i < 4; i++) addFloat(main->View()[i]);
    }
    add(uint64_t(kv::frameMode()));
    add(uint64_t(kv::world.gameMode));
    add(uint64_t(uint32_t(kv::world.openingCountdown)));
    add(uint64_t(kv::world.flash & 1));
    add(uint64_t(kv::world.finale));
    add(uint64_t(uint32_t(kv::world.finaleCounter)));
    if (g_runtime) {
        add(reinterpret_cast<uintptr_t>(g_runtime->lastPicture()));
        add(g_runtime->frameTexture());
        add(uint64_t(g_runtime->filter()));
        add(uint64_t(g_runtime->scaling()));
        add(uint64_t(g_runtime->zoomState(0)));
        add(uint64_t(g_runtime->zoomState(1)));
    }
    return h;
}

bool CoreGameState::NeedsDraw() {
    if (!m_pictureDrawn || kv::frameMode() == kv::framePolygon) return true;
    // The zoom moves one notch per draw: while it moves, every pass draws.
    if (g_runtime)
        for (int p = 0; p < 2; p++) {
            const int z = g_runtime->zoomState(p);
            if (z != 0 && z != 10 && z != 20) return true;
        }
    if (PictureSignature() != m_drawnPicture) return true;
    return GameState::NeedsDraw();
}

void CoreGameState::StepCore() {
    if (g_runtime) g_runtime->step();
}

void CoreGameState::SetLeaveRequest(bool on) {
    if (!g_runtime) return;
    if (on)
        g_runtime->session().requestLeave();
    else
        g_runtime->session().cancelLeave();
}

bool CoreGameState::Draw() {
    m_drawnPicture = PictureSignature();
    m_pictureDrawn = true;
    // The picture is placed in layout units: the main layout's view (the design area of 1280 x 720
    // when the screen has no layout to take it from).
    float view[4] = {0.0f, 0.0f, 1280.0f, 720.0f};
    if (Layout* main = GetLayout(Slot_Main)) {
        main->ComputeView();
        const float* v = main->View();
        if (v[2] > v[0] && v[3] > v[1])
            for (int i = 0; i < 4; i++) view[i] = v[i];
    }
    if (g_runtime) {
        RAL::SetMatrixMode(RAL::Matrix_Projection);
        RAL::LoadIdentity();
        RAL::Ortho(view[0], view[2], view[3], view[1], -256.0f, 256.0f);
        RAL::SetMatrixMode(RAL::Matrix_ModelView);
        RAL::LoadIdentity();
        g_runtime->setDestination(m_playArea[0], m_playArea[1], m_playArea[2], m_playArea[3]);
        g_runtime->prepareDraw();
        g_runtime->draw();
    }
    OnView(view);
    return GameState::Draw();
}
