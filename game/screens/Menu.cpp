/*
 * Runs the title menu. The constructor registers the settings, the game triggers, the menu's
 * pages, the achievement forwarder and the score tables, the last three only while none are
 * present. Enter loads the layouts, copies every menu setting into the main layout and decides
 * whether the title music restarts. Update starts the music when the layout asks, opens the main
 * page or the page kept by Leave, counts an idle timer down to the demo and lets the current
 * page's buttons act through MenuActions.
 */
#include "game/screens/Menu.h"

#include "engine/audio/MusicManager.h"
#include "engine/core/Settings.h"
#include "engine/input/Input.h"
#include "engine/layout/Layout.h"
#include "engine/manager/GameManager.h"
#include "engine/scores/Leaderboards.h"
#include "game/screens/AchievementKeeper.h"
#include "game/screens/Achievements.h"
#include "game/screens/InGame.h"
#include "game/screens/MenuActions.h"
#include "game/screens/MenuPages.h"
#include "game/screens/MenuSettings.h"
#include "game/screens/StateIds.h"
#include "platform/RAL.h"

namespace {

// Keeps the achievements and hands them to the achievement handler. The leaderboards are the
// keeper; this adapter only forwards.
class BoardKeeper : public AchievementKeeper {
public:
    explicit BoardKeeper(Leaderboards* boards) : m_boards(boards) {}
    void AddAchievement(int index, const char* firstId, const char* title, const char* storeId) override {
        m_boards->AddAchievement(index, firstId, title, storeId);
    }
    void SetAchievementHandler(AchievementHandler* handler) override;

private:
    // With no handler or no achievement, Test answers false while Announce answers true, so
    // announcements pass through unless a handler refuses them.
    bool Test(Leaderboard_Achievement* a) { return m_handler && a && m_handler->IsReached(a->Index()); }
    bool Announce(Leaderboard_Achievement* a) { return !m_handler || !a || m_handler->Announce(a->Index()); }

    Leaderboards* m_boards;
    AchievementHandler* m_handler = nullptr;
};
}  // namespace

Menu::Menu()
    : GameState(Id), m_idle(kIdleMain), m_tune(0), m_startMusicPending(false), m_restorePage(-1), m_active(false) {
    GameManager* manager = GameManager::Instance();
    if (Settings* settings = manager->GetSettings()) MenuSettings::RegisterAll(*settings);
    // Triggers are added only when the input has none, so a second menu built later adds no
    // duplicates.
    if (Input* input = manager->GetInput())
        if (input->TriggerCount() == 0) input->AddGameTriggers();

    // Pages in the order their identifiers are looked up most.
    m_subStates.Register(new SubState_Menu_Main());
    m_subStates.Register(new SubState_Menu_Options());
    m_subStates.Register(new SubState_Menu_Gameplay());
    m_subStates.Register(new SubState_Menu_Graphics());
    m_subStates.Register(new SubState_Menu_Audio());
    m_subStates.Register(new SubState_Menu_Controls());
    m_subStates.Register(new SubState_Menu_Controls_P1());
    m_subStates.Register(new SubState_Menu_Controls_P2());
    m_subStates.Register(new SubState_Menu_Scores());
    m_subStates.Register(new SubState_Menu_Achievements());
    m_subStates.Register(new SubState_Menu_Leaderboard());
    m_subStates.Register(new SubState_Login());
    m_subStates.Register(new SubState_Menu_Quit());
    m_subStates.Register(new SubState_Menu_Online());
    m_subStates.Register(new SubState_Menu_OnlineJoin());

    if (Leaderboards* boards = manager->GetLeaderboards()) {
        if (boards->AchievementCount() == 0) {
            // The keeper lives in a function-level static: each menu built while the leaderboards
            // hold no achievements replaces the previous keeper and attaches the new one to the
            // handler.
            static BoardKeeper* keeper = nullptr;
            delete keeper;
            keeper = new BoardKeeper(boards);
            AchievementHandler::Get().Attach(keeper);
        }
        // Game tables are added only to leaderboards with no tables.
        if (boards->TableCount() == 0) boards->AddGameTables();
    }

    AddFlags(Flag_FullWindow | Flag_InputUnderModal);
}

bool Menu::Enter() {
    RAL::SetCursorVisible(true);
    m_manager->SetMaxStep(1.0f);
    LoadLayouts("layout_enter.xml", "layout_menu.xml", "layout_exit.xml", nullptr, nullptr);

    if (Layout* main = m_layouts[Slot_Main]) {
        StringDyn name, text;
        // For each menu setting, the variable of the same name gets the stored value, and "pic"
        // plus the name gets its current text with that value appended; a value of "2" adds "2" to
        // the end.
        for (int i = 0; i < MenuSettings::KeyCount; ++i) {
            const MenuSettings::Key* k = MenuSettings::At(i);
            const StringDyn& value = m_settings->Get(k->name);
            main->SetVariable(k->name, value.CStr(), false);
            name.Format("pic%s", k->name);
            text.Set(main->GetVariable(name.CStr()));
            text.Append(value);
            main->SetVariable(name.CStr(), text.CStr(), false);
        }
    }
    MenuActions::ApplyAudioAndDisplay();

    const GameState* previous = m_manager->Previous();
    const int from = previous ? previous->Id() : -1;
    // The title music restarts from tune 0 when there is no previous screen, or when coming from
    // the menu itself, play, online, the intro or PolyDetector; coming from any other screen, such
    // as the how-to pages, it is left as it is.
    if (from < 0 || from == Id || from == StateId_InGame || from == StateId_Online || from == StateId_Intro ||
        from == StateId_PolyDetector) {
        // The title music starts again from the first tune (the audio page shows which one plays).
        m_tune = 0;
        if (m_music) m_music->LoadSong("music0");
        // Here the song is only loaded; Update plays it once the main layout sets "startmusic".
        m_startMusicPending = true;
    } else {
        m_startMusicPending = false;
    }
    ResetIdleTimer();
    // Set again on each Enter, because Update removes it when a game starts.
    AddFlags(Flag_KeepMusicAndResources);
    m_active = false;
    return true;
}

void Menu::ResetIdleTimer() {
    // A pending page counts before the current one, so a press that switches page already gets the
    // new page's timeout: kIdleMain for the main page or no page, kIdlePage otherwise.
    const GameState* page = m_subStates.Requested() ? m_subStates.Requested() : m_subStates.Current();
    m_idle = page && page->Id() != Page_Main ? kIdlePage : kIdleMain;
}

void Menu::PlayTune() {
    if (!m_music) return;
    StringDyn name;
    name.Format("music%u", unsigned(m_tune));
    // While the first start after Enter is pending, the music0 that Enter loaded is kept; any
    // other change unloads all music first.
    if (!m_startMusicPending) m_music->UnloadAll();
    m_music->PlaySong(m_music->LoadSong(name.CStr()));
}

// Follows the chain of current pages: true if any layout of this state or of a page below it has
// an item being edited, false once a level has no current page.
bool Menu::AnyTextEditing(GameState* state) const {
    if (!state) return false;
    for (int slot = 0; slot < Slot_Count; ++slot) {
        Layout* layout = state->GetLayout(slot);
        if (layout && layout->EditedItem()) return true;
    }
    return AnyTextEditing(state->SubStates().Current());
}

void Menu::Update() {
    GameState::Update();
    if (m_manager->Requested()) return;
    Layout* main = m_layouts[Slot_Main];

    if (m_startMusicPending && main && main->GetVariable("startmusic").ToBool()) {
        PlayTune();
        m_startMusicPending = false;
    }

    if (!m_subStates.Current() && !m_subStates.Requested()) {
        // A page kept by Leave is reopened with "skipretro" and "coin" set; otherwise the main
        // page opens only once the layout has set both "showmenu" and "coin".
        if (m_restorePage >= 0) {
            m_subStates.RequestSwitch(m_restorePage);
            if (main) {
                main->SetVariableInt("skipretro", 1);
                main->SetVariableInt("coin", 1);
            }
        } else if (main && main->GetVariable("showmenu").ToBool() && main->GetVariable("coin").ToBool()) {
            m_subStates.RequestSwitch(Page_Main);
        }
    }

    // Typing restarts the idle timer even when no button or pointer is pressed.
    if (AnyTextEditing(this)) ResetIdleTimer();

    const bool pressed = m_input && (m_input->IsPointerHeld(m_input->Slot(0)) || m_input->NavigationPressed() != 0);
    // A held pointer or any navigation press marks the player active; on the first update without
    // a press after that, "coin" is set. While idle, m_dt is taken off the timer each update, and
    // at zero or below the demo is requested.
    if (pressed) {
        m_active = true;
        ResetIdleTimer();
    } else {
        if (m_active) {
            m_active = false;
            if (main) main->SetVariableInt("coin", 1);
        }
        m_idle -= m_dt;
        if (m_idle <= 0.0f) m_manager->RequestSwitch(StateId_Demo);
    }

    if (GameState* page = m_subStates.Current()) {
        const int r = MenuActions::HandlePageResult(this);
        // A widget that acted is the player's doing: the timer restarts with the length of the
        // page now requested (the press itself was seen while the previous page was current).
        if (r != 0) ResetIdleTimer();
        // A game, here or online, takes the title music with the menu.
        const GameState* next = m_manager->Requested();
        if (r == MenuActions::Result_StartGame || (next && next->Id() == StateId_Online)) {
            RemoveFlags(Flag_KeepMusicAndResources);
        } else if (r == MenuActions::Result_StoreAndApply) {
            Layout* layout = page->GetLayout(Slot_Main);
            if (layout && layout->HasVariable("tune")) {
                const int tune = layout->GetVariable("tune").ToInt();
                if (tune != m_tune && tune >= 0 && tune < MenuSettings::TitleTunes) {
                    m_tune = tune;
                    PlayTune();
                }
                ShowTune(page);
            }
        }
    }
}

void Menu::Leave() {
    // Cleared first, so leaving for any screen not listed below forgets the page, and the next
    // visit waits for the layout to open the main page.
    m_restorePage = -1;
    const GameState* next = m_manager->Requested();
    const int to = next ? next->Id() : -1;
    // A replay watched from the scores comes back to the page it was chosen on.
    const bool watching = to == StateId_InGame && InGame::WatchRequested();
    if ((to == StateId_HowTo || to == StateId_Story || to == StateId_Demo || watching) && m_subStates.Current())
        m_restorePage = m_subStates.Current()->Id();
    m_subStates.CloseCurrent();
    GameState::Leave();
}

void Menu::OnSubStateEntered(GameState* page) {
    MenuActions::PageEntered(this, page);
    // Each page entered gets its settings bound by MenuActions and, if it has a tune control, its
    // tune caption.
    ShowTune(page);
}

void Menu::ShowTune(GameState* page) {
    Layout* layout = page ? page->GetLayout(Slot_Main) : nullptr;
    // Pages with no "tune" variable are left alone. Otherwise "tune" is set to the playing tune
    // and the caption copied from "cb_t_tune_<n>"; tune 2 shows the text of cb_t_tune_2.
    if (!layout || !layout->HasVariable("tune")) return;
    StringDyn name;
    layout->SetVariableInt("tune", m_tune);
    name.Format("cb_t_tune_%u", unsigned(m_tune));
    StringDyn text(layout->GetVariable(name.CStr()));
    layout->SetVariable("cb_text_tune", text.CStr(), false);
}

void BoardKeeper::SetAchievementHandler(AchievementHandler* handler) {
    m_handler = handler;
    // A null handler resets both closures, so the leaderboards no longer call back into this
    // keeper; any other handler points them at Test and Announce.
    if (!handler) {
        m_boards->achievementTest.Reset();
        m_boards->announcement.Reset();
        return;
    }
    m_boards->achievementTest = Closure_1R<Leaderboard_Achievement*, bool>(this, &BoardKeeper::Test);
    m_boards->announcement = Closure_1R<Leaderboard_Achievement*, bool>(this, &BoardKeeper::Announce);
}
