/*
 * Runs the screens before play that do not run the shooter core. Each screen's Enter hides the
 * cursor, and each Update runs the base update and then asks the manager to switch on once the
 * screen is done. The intro goes to PolyDetector, which goes straight to the menu; the how-to
 * pages end at the menu; the short scene goes to play. ApplyAudioAndDisplaySettings is shared with
 * the title menu.
 */
#include "game/screens/IntroScreens.h"

#include "engine/audio/MusicManager.h"
#include "engine/audio/SoundManager.h"
#include "engine/core/Settings.h"
#include "engine/input/Input.h"
#include "engine/layout/Layout.h"
#include "engine/manager/GameManager.h"
#include "game/screens/ScreenLayouts.h"
#include "game/screens/StateIds.h"
#include "platform/RAL.h"

#include <initializer_list>

namespace {
// Writes 0 to "vol" in the enter and exit layouts; a slot with no layout is skipped, and the main
// layout is not touched.
void SilenceTransitions(GameState* screen) {
    for (int slot : {(int)GameState::Slot_Enter, (int)GameState::Slot_Exit})
        if (Layout* l = screen->GetLayout(slot)) l->SetVariableInt("vol", 0);
}
}  // namespace

void ApplyAudioAndDisplaySettings(GameState* screen) {
    (void)screen;
    // The screen argument is unused; the music, sound and settings all come from the manager's
    // instance.
    GameManager* manager = GameManager::Instance();
    if (manager->GetMusicManager()) manager->GetMusicManager()->ApplyVolume();
    if (manager->GetSoundManager()) manager->GetSoundManager()->ApplyVolume();
    Settings* settings = manager->GetSettings();
    // Without settings only the two volumes are applied.
    if (!settings) return;
    RAL::SetFullscreen(settings->Get("fullscreen").ToBool());
    RAL::SetVSync(settings->Get("vsync").ToBool());
    // Fullscreen is first requested, then the setting is overwritten with what the platform
    // reports, so a request the window could not honour does not stay stored.
    settings->SetInt("fullscreen", RAL::IsFullscreen() ? 1 : 0);
}

// ---- Intro ----

Intro::Intro() : GameState(StateId_Intro) {
    AddFlags(Flag_FullWindowIfFit | Flag_FullWindow);
}

bool Intro::Enter() {
    RAL::SetCursorVisible(false);
    m_manager->SetMaxStep(1.0f);
    ApplyAudioAndDisplaySettings(this);
    LoadScreenLayouts(this, "layout_intro.xml");
    // This must come after LoadScreenLayouts, since the layouts it edits exist only once they are
    // loaded.
    SilenceTransitions(this);
    return true;
}

void Intro::Update() {
    GameState::Update();
    Layout* main = GetLayout(Slot_Main);
    // The layout signals its end by setting "finished" non-zero; with no main layout it never
    // finishes, and only skip input leaves.
    const bool finished = main && main->GetVariable("finished").ToInt() != 0;
    if (finished || ScreenSkipInput(m_input)) m_manager->RequestSwitch(StateId_PolyDetector);
}

// ---- PolyDetector ----

PolyDetector::PolyDetector() : GameState(StateId_PolyDetector) {
    AddFlags(Flag_FullWindowIfFit | Flag_FullWindow);
}

bool PolyDetector::Enter() {
    RAL::SetCursorVisible(false);
    return true;
}

void PolyDetector::Leave() {
    RAL::SetCursorVisible(true);
    GameState::Leave();
}

void PolyDetector::Update() {
    GameState::Update();
    // Every update asks for the menu, the first one included, so this screen passes on after a
    // single update.
    m_manager->RequestSwitch(StateId_Menu);
}

// ---- HowTo ----

// The pages take no input of their own: a click anywhere reaches the how-to screen's main layout
// beneath them, which turns it into the next page.
SubState_HowTo_Page0::SubState_HowTo_Page0() : SubState(HowTo::Page0, "layout_howto_page0.xml") {
    RemoveFlags(Flag_Modal);
}
SubState_HowTo_Page1::SubState_HowTo_Page1() : SubState(HowTo::Page1, "layout_howto_page1.xml") {
    RemoveFlags(Flag_Modal);
}
SubState_HowTo_Page2::SubState_HowTo_Page2() : SubState(HowTo::Page2, "layout_howto_page2.xml") {
    RemoveFlags(Flag_Modal);
}

HowTo::HowTo() : GameState(StateId_HowTo), m_page(0), m_automatic(false), m_timer(0.0f) {
    AddFlags(Flag_FullWindowIfFit | Flag_KeepMusicAndResources);
    SubStates().Register(new SubState_HowTo_Page0());
    SubStates().Register(new SubState_HowTo_Page1());
    SubStates().Register(new SubState_HowTo_Page2());
}

bool HowTo::Enter() {
    RAL::SetCursorVisible(false);
    m_manager->SetMaxStep(1.0f);
    LoadScreenLayouts(this, "layout_howto.xml");
    m_page = 0;
    GameState* previous = m_manager->Previous();
    // Entered from the demo, the screen runs by itself: it starts on Page1, and only then does
    // m_timer count down from 7.3 s; otherwise it starts on Page0, the timer never moves, and only
    // a click or confirm/back goes on.
    m_automatic = previous && previous->Id() == StateId_Demo;
    m_timer = 7.3f;
    SubStates().RequestSwitch(m_automatic ? Page1 : Page0);
    return true;
}

void HowTo::Update() {
    GameState::Update();
    if (m_automatic) m_timer -= m_dt;
    Layout* main = GetLayout(Slot_Main);
    const bool clicked = main && main->GetVariable("clicked").ToInt() != 0;
    const int code = m_input ? m_input->NavigationPressed() : 0;
    const bool confirmOrBack = code == GameManager::Nav_Confirm || code == GameManager::Nav_Back;
    // The timer counts as run out only once it is below zero; at exactly 0 it still waits.
    if (!(m_timer < 0.0f) && !clicked && !confirmOrBack) return;
    // The click flag is cleared so that one click moves on one page only.
    if (main) main->SetVariableInt("clicked", 0);
    // By hand, m_page 0 requests Page1 (23), m_page 1 requests Page2 (24), and the next advance
    // from m_page 2 goes to the menu. In automatic mode any input, or the timer running out, goes
    // straight to the menu.
    if (!m_automatic && m_page <= 1) {
        SubStates().RequestSwitch(m_page + Page1);
        m_page++;
    } else {
        m_manager->RequestSwitch(StateId_Menu);
    }
}

// The open page is closed and the layouts deleted here, without calling GameState::Leave as the
// other screens in this file do.
void HowTo::Leave() {
    SubStates().CloseCurrent();
    RAL::SetCursorVisible(true);
    DeleteLayouts();
}

// ---- PseudoMovie ----

PseudoMovie::PseudoMovie() : GameState(StateId_PseudoMovie) {
    AddFlags(Flag_FullWindowIfFit | Flag_FullWindow);
}

bool PseudoMovie::Enter() {
    RAL::SetCursorVisible(false);
    m_manager->SetMaxStep(1.0f);
    // A non-zero "mode" setting picks the two-player scene.
    const bool two = m_settings && m_settings->Get("mode").ToInt() != 0;
    LoadScreenLayouts(this, two ? "layout_movie_2p.xml" : "layout_movie_1p.xml");
    return true;
}

void PseudoMovie::Leave() {
    RAL::SetCursorVisible(true);
    GameState::Leave();
}

void PseudoMovie::Update() {
    GameState::Update();
    // Once a switch is pending, nothing below runs again, so the exit layout is edited and the
    // switch asked for only once.
    if (m_manager->Requested()) return;
    // An empty main layout (its file missing) waits for the player rather than ending at once.
    Layout* main = GetLayout(Slot_Main);
    const bool finished = main && main->HasAnimation() && TransitionFinished(Slot_Main);
    if (finished || ScreenSkipInput(m_input)) {
        // The exit layout's "vol" is set to 0 before play is requested.
        if (Layout* exit = GetLayout(Slot_Exit)) exit->SetVariableInt("vol", 0);
        m_manager->RequestSwitch(StateId_InGame);
    }
}
