#include "game/screens/InGame.h"

#include "engine/core/Settings.h"
#include "engine/input/Input.h"
#include "engine/layout/Layout.h"
#include "engine/manager/GameManager.h"
#include "game/core/Core.h"
#include "game/runtime/Manager.h"
#include "game/screens/Achievements.h"
#include "game/screens/InGamePages.h"
#include "game/screens/ScoreBoard.h"
#include "game/screens/ScreenLayouts.h"
#include "game/screens/StateIds.h"
#include "platform/RAL.h"

#include <cmath>
#include <cstdio>

namespace {

// The play layout's copies of the on-screen control positions (and the sticky choices); a value
// below 0 means "not placed" and leaves the layout's own position.
const char* const kControlKeys[] = {"sticky1", "sticky2", "xpause1", "ypause1", "xpause3", "ypause3",
                                    "xnova1",  "ynova1",  "xfire1",  "yfire1",  "xnova2",  "ynova2",
                                    "xfire2",  "yfire2",  "xnova3",  "ynova3",  "xfire3",  "yfire3"};

// Offsets of one player's eight triggers within their set.
enum { Trig_Up = 0, Trig_Down, Trig_Left, Trig_Right, Trig_Fire, Trig_Nova, Trig_Slow, Trig_Fast };

constexpr float kDesignWidth = 1280.0f;
constexpr float kDesignHeight = 720.0f;

int SettingInt(Settings* s, const char* key) {
    return s ? s->Get(key).ToInt() : 0;
}

}  // namespace

InGame::InGame(InGamePages* pages, ScoreBoard* board)
    : CoreGameState(StateId_InGame),
      m_pages(pages),
      m_board(board),
      m_twoPlayers(false),
      m_hudFade(1.0f),
      m_geometryDirty(true),
      m_rightArmed(false),
      m_replayFolder(PlayRecording::DefaultFolder()) {
    AddFlags(Flag_FullWindowIfFit | Flag_FullWindow);
    m_pointerScale[0] = m_pointerScale[1] = 0.0f;
    m_fireHold[0] = m_fireHold[1] = 0;
    m_mouse[0] = m_mouse[1] = 0.0f;
    m_shipState[0] = m_shipState[1] = kv::shipGone;
    for (int i = 0; i < 4; i++) m_view[i] = 0.0f;
    if (m_pages) m_pages->RegisterPages(this);
}

InGame::~InGame() {
    if (m_leaderboards) m_leaderboards->newScore = Closure_3<Leaderboard_Table*, unsigned int, Leaderboard_Score>();
}

bool InGame::Paused() const {
    Layout* main = GetLayout(Slot_Main);
    return main && main->GetVariable("clickpause3").ToInt() != 0;
}

void InGame::ApplyPlayerOptions() {
    kv::Manager* rt = Runtime();
    if (!rt) return;
    m_tape.SetDifficulty(rt, SettingInt(m_settings, "difficulty"));
    m_tape.Input(rt).setAutoFire(0, SettingInt(m_settings, "auto1"));
    m_tape.Input(rt).setAutoFire(1, SettingInt(m_settings, "auto2"));
    rt->setZoom(0, SettingInt(m_settings, "zoom1"));
    rt->setZoom(1, SettingInt(m_settings, "zoom2"));
    // The sticky choices are read for the layout, but the ships always start without them.
    m_tape.Input(rt).clearSticky(0);
    m_tape.Input(rt).clearSticky(1);
    m_tape.Input(rt).setSlideFactor(0, m_settings ? (float)m_settings->Get("slival_factor1").ToFloat() : 0.0f);
    m_tape.Input(rt).setSlideFactor(1, m_settings ? (float)m_settings->Get("slival_factor2").ToFloat() : 0.0f);
    // A watched replay draws with the shadows it was recorded with.
    const bool shadows = kv::shadowsDrawn(), fps = kv::world.showFps;
    ApplyDrawingOptions();
    if (m_tape.Watching()) kv::setDrawOptions(shadows, fps);
    m_tape.NoteDrawOptions();
}

bool InGame::Enter() {
    m_shipState[0] = m_shipState[1] = kv::shipGone;
    if (m_settings) {
        // Play always starts in the wide software picture, without the frame counter or skipping.
        m_settings->SetInt("showfps", 0);
        m_settings->SetInt("highquality", 1);
        m_settings->SetInt("skip", 0);
    }
    m_twoPlayers = SettingInt(m_settings, "mode") != 0;
    if (WatchRequested()) m_twoPlayers = TakeWatchRequest();
    CoreGameState::Enter();
    ApplyPlayerOptions();
    StartPlay();
    ApplyPlayerOptions();
    m_fireHold[0] = m_fireHold[1] = 0;
    LoadScreenLayouts(this, "layout_ingame_1p.xml");
    CopyControlPositions();
    if (Layout* main = GetLayout(Slot_Main)) main->SetVariableInt("twoplayers", m_twoPlayers ? 1 : 0);
    ShowWatchKeys();
    SetZoomVariables();
    // The transitions of the play screen are silent: the game's own sounds take over at once.
    for (int slot : {(int)Slot_Enter, (int)Slot_Exit})
        if (Layout* l = GetLayout(slot)) l->SetVariableInt("vol", 0);
    AchievementHandler::Get().Init();
    if (m_board && m_settings) m_board->SelectTable(*m_settings);
    if (m_leaderboards)
        m_leaderboards->newScore =
            Closure_3<Leaderboard_Table*, unsigned int, Leaderboard_Score>(this, &InGame::OnScoreRanked);
    m_hudFade = 1.0f;
    m_geometryDirty = true;
    m_mouse[0] = m_mouse[1] = 0.0f;
    m_rightArmed = false;
    m_ownRank = 0;
    m_resumeBeat = 0.0f;
    ComputeGeometry();
    m_touchShown = -1;
    ShowTouchButtons();
    GameManager::SetSleepAllowed(false);
    return true;
}

void InGame::Leave() {
    FinishRecording();
    EndWatching();
    if (m_leaderboards) m_leaderboards->newScore = Closure_3<Leaderboard_Table*, unsigned int, Leaderboard_Score>();
    SubStates().CloseCurrent();
    CoreGameState::Leave();
    GameManager::SetSleepAllowed(true);
}

void InGame::ReloadLayouts() {
    CoreGameState::ReloadLayouts();
    m_geometryDirty = true;
    ComputeGeometry();
}

// The picture keeps the core's 288:256 shape at the play area's height (zoom 0), fills the area's
// width (zoom 2) or sits half way between (zoom 1), centred on the 1280-unit-wide layout.
float InGame::PictureLeft(int zoom) const {
    const float x0 = m_view[0], y0 = m_view[1], x1 = m_view[2], y1 = m_view[3];
    const float q = (y1 - y0) * 1.125f;
    const float factor = zoom == 1 ? 0.5f : zoom == 2 ? 0.0f : 1.0f;
    return x0 + ((x1 - x0) - q) * factor * 0.5f;
}

void InGame::ComputeGeometry() {
    float view[4] = {0.0f, 0.0f, kDesignWidth, kDesignHeight};
    if (Layout* main = GetLayout(Slot_Main)) {
        main->ComputeView();
        const float* v = main->View();
        if (v[2] > v[0] && v[3] > v[1])
            for (int i = 0; i < 4; i++) view[i] = v[i];
    }
    for (int i = 0; i < 4; i++) m_view[i] = view[i];
    const float x = PictureLeft(SettingInt(m_settings, "zoom1"));
    m_playArea[0] = x;
    m_playArea[1] = view[1];
    m_playArea[2] = kDesignWidth - x;
    m_playArea[3] = view[3];
    for (int i = 0; i < 4; i++) m_secondView[i] = m_playArea[i];
    const float width = view[2] - view[0] - 2.0f * (x - view[0]);
    m_pointerScale[0] = width > 0.0f ? 288.0f / width : 0.0f;
    m_pointerScale[1] = 256.0f / kDesignHeight;
    SetZoomVariables();
    PlaceButtons();
    m_geometryDirty = false;
}

// The on-screen buttons' own places: in the band between the picture and the window's edge on
// their side (the view's edges move with the window's shape: 1280 units wide at 16:9, 960 at
// 4:3), made smaller where the band is narrow, so they never cover the picture while it leaves
// room for them; only when it fills the window do they lie over its edge. A place the player set
// on the button placement page (its setting >= 0) is left alone.
void InGame::PlaceButtons() {
    Layout* main = GetLayout(Slot_Main);
    if (!main) return;
    const float kFull = 120.0f, kSmallest = 48.0f, kPause = 64.0f, kMargin = 8.0f;
    m_placedZoom = SettingInt(m_settings, "zoom1");
    const float left = PictureLeft(m_placedZoom);
    const float right = kDesignWidth - left;
    // The left band's width and middle, for the game's name and the pause hint drawn there.
    main->SetVariableFloat("bandl", left - m_view[0]);
    main->SetVariableFloat("bandmid", (left + m_view[0]) * 0.5f);
    struct Column {
        float size, x;
    };
    auto Place = [&](float edge, float outer, bool rightSide) {
        const float band = rightSide ? outer - edge : edge - outer;
        Column c;
        c.size = band - 2.0f * kMargin;
        c.size = c.size > kFull ? kFull : c.size < kSmallest ? kSmallest : c.size;
        // Centred in the band when it fits, else against the window's edge.
        const float inset = band >= c.size + 2.0f * kMargin ? (band - c.size) * 0.5f : kMargin;
        c.x = rightSide ? (band >= c.size + 2.0f * kMargin ? edge + inset : outer - kMargin - c.size) : outer + inset;
        return c;
    };
    const Column r = Place(right, m_view[2], true);
    const Column l = Place(left, m_view[0], false);
    auto Set = [&](const char* key, float value) {
        if (m_settings) {
            const StringDyn& own = m_settings->Get(key);
            if (!own.IsEmpty() && own.ToFloat() >= 0.0) return;
        }
        main->SetVariableFloat(key, value);
    };
    main->SetVariableFloat("bscaler", r.size / kFull);
    main->SetVariableFloat("bscalel", l.size / kFull);
    // Fire low, Nova above it, as a thumb finds them; the pause button in the top corner.
    for (const char* key : {"xfire1", "xnova1", "xfire2", "xnova2"}) Set(key, r.x);
    for (const char* key : {"xfire3", "xnova3"}) Set(key, l.x);
    for (const char* key : {"yfire1", "yfire2"}) Set(key, 700.0f - r.size);
    for (const char* key : {"ynova1", "ynova2"}) Set(key, 700.0f - 2.0f * r.size - 20.0f);
    Set("yfire3", 700.0f - l.size);
    Set("ynova3", 700.0f - 2.0f * l.size - 20.0f);
    const float pauseX = right + (m_view[2] - right - kPause) * 0.5f;
    const float pauseAt = m_view[2] - right >= kPause + 2.0f * kMargin ? pauseX : m_view[2] - kMargin - kPause;
    for (const char* key : {"xpause1", "xpause3"}) Set(key, pauseAt);
}

void InGame::SetZoomVariables() {
    Layout* main = GetLayout(Slot_Main);
    if (!main) return;
    main->SetVariableFloat("z1", PictureLeft(SettingInt(m_settings, "zoom1")));
    main->SetVariableFloat("z2", PictureLeft(SettingInt(m_settings, "zoom2")));
    // A new zoom (from the graphics page) moves the picture's edges: the buttons follow.
    if (SettingInt(m_settings, "zoom1") != m_placedZoom) PlaceButtons();
}

void InGame::CopyControlPositions() {
    Layout* main = GetLayout(Slot_Main);
    if (!main || !m_settings) return;
    for (const char* key : kControlKeys) {
        const StringDyn& value = m_settings->Get(key);
        if (!value.IsEmpty() && value.ToFloat() >= 0.0) main->SetVariable(key, value.CStr());
    }
}

bool InGame::PageOpen() const {
    return SubStates().Current() || SubStates().Requested();
}

void InGame::OpenPage(int id) {
    SubStates().RequestSwitch(id);
}

void InGame::Unpause(bool reread) {
    // The ships stay still a moment after the page closes ("resuming" shows it on the heads-up
    // display), so the player's hands are back on the controls before play goes on.
    m_resumeBeat = kResumeBeat;
    if (Layout* main = GetLayout(Slot_Main)) {
        main->SetVariableInt("clickpause3", 0);
        main->SetVariableInt("resuming", 1);
    }
    if (m_input) m_input->ConsumeNavigation();
    if (reread) {
        ApplyFrameWidth(false);
        ApplyPlayerOptions();
        m_geometryDirty = true;
    }
    GameManager::SetSleepAllowed(false);
    RAL::SetCursorVisible(false);
}

void InGame::Update() {
    if (kv::world.gameMode == kv::modeStory) {
        m_hudFade -= m_dt;
        if (m_hudFade < 0.0f) m_hudFade = 0.0f;
        m_manager->AddRedrawFlags(1);
    } else {
        m_hudFade += m_dt;
        if (m_hudFade > 1.0f) m_hudFade = 1.0f;
    }
    CoreGameState::Update();
}

bool InGame::NeedsDraw() {
    // The heads-up layout is judged with the alpha its draw gives it; the geometry is computed
    // after a draw.
    if (Layout* main = GetLayout(Slot_Main)) main->SetGlobalAlpha(m_hudFade);
    return m_geometryDirty || CoreGameState::NeedsDraw();
}

bool InGame::Draw() {
    if (Layout* main = GetLayout(Slot_Main)) main->SetGlobalAlpha(m_hudFade);
    const bool drew = CoreGameState::Draw();
    if (m_geometryDirty) ComputeGeometry();
    return drew;
}

namespace {
InGame::ShipLostHandler s_shipLost = nullptr;
void* s_shipLostContext = nullptr;
}  // namespace

void InGame::SetShipLostHandler(ShipLostHandler handler, void* context) {
    s_shipLost = handler;
    s_shipLostContext = context;
}

void InGame::OnTick() {
    if (m_tape.Watching()) {
        WatchTick();
        return;
    }
    kv::Manager* rt = Runtime();
    // A ship that starts to explode is felt on its player's gamepad.
    for (int p = 0; p < 2; p++) {
        const uint8_t state = uint8_t(kv::players[p].state);
        if (state == kv::shipExploding && m_shipState[p] != kv::shipExploding && s_shipLost)
            s_shipLost(p, s_shipLostContext);
        m_shipState[p] = state;
    }
    Layout* main = GetLayout(Slot_Main);
    const int quality = SettingInt(m_settings, "highquality");

    // Story pages between worlds are drawn wide; a player who chose the narrow picture gets it back
    // when play resumes.
    if (ModeChanged() && rt && quality != 1) {
        if (kv::world.gameMode == kv::modeStory && kv::frameMode() == kv::frameNarrow) {
            kv::setFrameMode(kv::frameWide);
            rt->rebuildGraphics();
        } else if (kv::world.gameMode != kv::modeStory && kv::frameMode() == kv::frameWide) {
            kv::setFrameMode(kv::frameNarrow);
            rt->rebuildGraphics();
        }
    }

    // Achievements are earned in one-player games only, judged every second core step.
    if (!m_twoPlayers && !TickMissed() && (kv::world.tick & 1) == 0) {
        AchievementHandler::Get().Evaluate();
        if (m_leaderboards) {
            m_leaderboards->CheckAchievements(-1);
            m_leaderboards->ShowNextAnnouncement();
        }
    }

    if (kv::world.openingCountdown > 45) m_manager->AddRedrawFlags(1);
    if (kv::world.openingCountdown == 126) AchievementHandler::Get().ResetGame();

    if (m_manager->Requested()) return;
    const uint8_t mode = kv::world.gameMode;
    if (mode != kv::modePlay && mode != kv::modePage && mode != kv::modeStory) {
        m_gameFinished = true;
        m_manager->RequestSwitch(StateId_Menu);
        return;
    }

    // Pause: the play layout's pause button writes "clickpause3"; the pause key (Escape, Pause or a
    // joystick's back button, turned into the pause code) does the same here.
    const int nav = m_input ? m_input->NavigationPressed() : 0;
    bool paused = main && main->GetVariable("clickpause3").ToInt() != 0;
    bool justPaused = false;
    if (!paused && nav == GameManager::Nav_Pause && main) {
        main->SetVariableInt("clickpause3", 1);
        if (m_input) m_input->ConsumeNavigation();
        paused = justPaused = true;
    }
    m_tape.SetPaused(rt, paused || m_resumeBeat > 0.0f);
    ShowTouchButtons();
    ShowScoreTable(paused ? 0 : nav);

    if (paused) {
        if (PageOpen()) {
            const int result = m_pages ? m_pages->HandlePageResult(this) : 0;
            if (result == InGamePages::Result_StoreAndApply) ApplyPlayerOptions();
            if ((!justPaused && nav == GameManager::Nav_Pause) || result == InGamePages::Result_ResumeReread ||
                result == InGamePages::Result_Resume)
                Unpause(result != InGamePages::Result_Resume);
        } else if (m_pages) {
            OpenPage(InGamePages::Page_OptionsInGame);
            GameManager::SetSleepAllowed(true);
            RAL::SetCursorVisible(true);
        } else if (!justPaused && nav == GameManager::Nav_Pause) {
            Unpause(false);
        }
        SetZoomVariables();
        // The paused heads-up display still answers its buttons, with its clock held. Under an
        // open page it gets no input, as every owner's layouts under a modal page: it is updated
        // before the page and its own buttons would take the page's navigation codes.
        // The button placement page is the exception: it is there to drag the buttons of this
        // layout (which take no keyboard focus, so the page keeps its keys).
        const GameState* page = SubStates().Current();
        const bool placing =
            page && (page->Id() == InGamePages::Page_ButtonConfig || page->Id() == InGamePages::Page_ButtonConfig2);
        if (main) main->Update(0.0f, PageOpen() && !placing ? nullptr : m_input);
        if (main && main->GetVariable("clickpause3").ToInt() != 0) return;
        m_tape.SetPaused(rt, m_resumeBeat > 0.0f);
    } else if (PageOpen()) {
        GameManager::SetSleepAllowed(false);
        RAL::SetCursorVisible(false);
        ApplyFrameWidth(false);
        ApplyPlayerOptions();
        SubStates().CloseCurrent();
    }
    if (main && main->GetVariable("clickpause3").ToInt() != 0) return;
    if (m_resumeBeat > 0.0f) {
        m_resumeBeat -= m_dt;
        if (m_resumeBeat > 0.0f) return;
        m_resumeBeat = 0.0f;
        if (main) main->SetVariableInt("resuming", 0);
        m_tape.SetPaused(rt, false);
    }

    ReadPlayer(0);
    if (m_twoPlayers) ReadPlayer(1);
}

// One player's input for this update. In a two-player game each player has his own trigger set and
// on-screen buttons (digit 3 for the first player, 2 for the second); in a one-player game the
// first player is steered by both sets and both button pairs.
void InGame::ReadPlayer(int p) {
    kv::Manager* rt = Runtime();
    Layout* main = GetLayout(Slot_Main);
    char digits[2];
    int digitCount, firstSet, setCount;
    if (m_twoPlayers) {
        digits[0] = p == 0 ? '3' : '2';
        digitCount = 1;
        firstSet = p;
        setCount = 1;
    } else {
        digits[0] = '2';
        digits[1] = '1';
        digitCount = 2;
        firstSet = 0;
        setCount = 2;
    }

    bool held[8] = {};
    for (int s = firstSet; s < firstSet + setCount; s++)
        for (int t = 0; t < 8; t++)
            if (m_input && m_input->IsPressed(8 * s + t)) held[t] = true;

    bool fire = held[Trig_Fire], nova = held[Trig_Nova];
    char name[16];
    for (int i = 0; i < digitCount && main; i++) {
        snprintf(name, sizeof name, "pushfire%c", digits[i]);
        if (main->GetVariable(name).ToInt() != 0) fire = true;
        snprintf(name, sizeof name, "pushnova%c", digits[i]);
        if (main->GetVariable(name).ToInt() != 0) nova = true;
    }
    if (nova) {
        m_tape.Input(rt).pressNova(p);
        for (int i = 0; i < digitCount && main; i++) {
            snprintf(name, sizeof name, "pushnova%c", digits[i]);
            main->SetVariableInt(name, 0);
        }
    }

    float x = 0.0f, y = 0.0f;
    int directions = 0;
    if (held[Trig_Up]) y -= 1.0f, directions++;
    if (held[Trig_Down]) y += 1.0f, directions++;
    if (held[Trig_Left]) x -= 1.0f, directions++;
    if (held[Trig_Right]) x += 1.0f, directions++;
    if (directions > 0) {
        // Diagonals are as fast as straight moves; opposite keys cancel.
        const float length = std::sqrt(x * x + y * y);
        if (directions >= 2 && length > 0.0f) x /= length, y /= length;
        float speed = 2.5f;
        if (held[Trig_Slow] && !held[Trig_Fast]) speed *= 0.5f;
        if (held[Trig_Fast] && !held[Trig_Slow]) speed *= 1.3f;
        if (!TickMissed()) m_tape.Input(rt).moveBy(p, x * speed, y * speed, true);
    } else if (p == 0 && m_input) {
        // The mouse steers the first ship while the cursor is hidden (relative movement).
        if (PointerSlot* slot = m_input->FindPointer(-1)) {
            PointerEvent& move = slot->latest[PointerEvent::RelativeMove];
            m_mouse[0] += move.x;
            m_mouse[1] += move.y;
            move.x = move.y = 0.0f;
        }
        if (!TickMissed()) {
            const bool moved = m_mouse[0] != 0.0f || m_mouse[1] != 0.0f;
            m_tape.Input(rt).moveBy(0, m_mouse[0] * 200.0f, m_mouse[1] * 200.0f, moved);
            m_mouse[0] = m_mouse[1] = 0.0f;
        }
    } else if (!TickMissed()) {
        m_tape.Input(rt).moveBy(p, 0.0f, 0.0f, false);
    }

    if (p == 0 && m_input) {
        if (m_input->IsPointerHeld(m_input->FindPointer(1))) fire = true;
        const bool right = m_input->IsPointerHeld(m_input->FindPointer(2));
        if (right && m_rightArmed) m_tape.Input(rt).pressNova(0);
        m_rightArmed = !right;
    }

    m_fireHold[p] = fire ? m_fireHold[p] + 1 : 0;
    m_tape.Input(rt).setFireHeld(p, m_fireHold[p]);
}

bool InGame::HandleNavigation(int* code) {
    // A watched replay keeps Escape for leaving and the pause key for pausing (WatchTick).
    if (m_tape.Watching()) return true;
    GameState* page = SubStates().Current() ? SubStates().Current() : SubStates().Requested();
    if (page && page->Id() == InGamePages::Page_EnterName) {
        // Typing a name: Escape and Pause must not pause or leave the page.
        if (*code == GameManager::Nav_Pause || *code == GameManager::Nav_Back) *code = GameManager::Nav_None;
    } else if (page && page->Id() != InGamePages::Page_OptionsInGame) {
        // A page opened from the pause page: Escape and Pause go back one page, as its Back
        // button does; only the pause page itself resumes play.
        if (*code == GameManager::Nav_Pause || *code == GameManager::Nav_Back) {
            *code = GameManager::Nav_Back;
            // The placement pages' Done resumes play (a player placing buttons wants to try
            // them); leaving them by Escape returns to the pause page they came from.
            if (page->Id() == InGamePages::Page_ButtonConfig || page->Id() == InGamePages::Page_ButtonConfig2) {
                SubStates().RequestSwitch(InGamePages::Page_OptionsInGame);
                *code = GameManager::Nav_None;
            }
        }
    } else if (*code == GameManager::Nav_Back) {
        *code = GameManager::Nav_Pause;
    }
    return true;
}

void InGame::OnSubStateEntered(GameState* page) {
    if (m_pages) m_pages->BindSettingsWidgets(page);
    CopyControlPositions();
    // A two-player game's entry is the team's: the name-entry page says so.
    Layout* layout = page ? page->GetLayout(Slot_Main) : nullptr;
    if (layout && page->Id() == InGamePages::Page_EnterName) layout->SetVariableInt("twoplayers", m_twoPlayers ? 1 : 0);
}

void InGame::OnScoreRanked(Leaderboard_Table* table, unsigned int rank, Leaderboard_Score score) {
    // The entry this game makes is linked to its replay when the game is kept.
    m_rankedTable = rank <= 12 && table ? table->Index() : -1;
    m_rankedScore = score.score;
    m_ownRank = rank <= 12 && table ? int(rank) : 0;
    if (m_pages) m_pages->SetRankedScore(table, rank, score);
    if (rank > 12) return;
    if (!m_pages) {
        // Nobody to ask for a name: the entry goes in unnamed, as the tables do without a screen.
        if (m_leaderboards && table) {
            Leaderboard_TableEntry entry;
            entry.score = score.score;
            entry.date = score.date;
            m_leaderboards->InsertEntry(table, entry, "", true);
        }
        if (m_board) m_board->BuildPage();
        return;
    }
    OpenPage(InGamePages::Page_EnterName);
    if (Layout* main = GetLayout(Slot_Main)) main->SetVariableInt("clickpause3", 1);
    GameManager::SetSleepAllowed(true);
    RAL::SetCursorVisible(true);
}
