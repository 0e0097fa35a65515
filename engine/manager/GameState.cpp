/*
 * Implements the base screen: a state holds a layout per slot (enter and exit transitions, main,
 * background and foreground) and its own sub-states, whose current page it draws over its layouts.
 * Update clears m_finishedMask, feeds input to the layouts still running, and gives the main,
 * background and foreground layouts the alpha of whichever transition runs. Draw records the
 * layouts and page it drew, and NeedsDraw compares against that record to skip unchanged frames.
 * Resize, Suspend, Resume and ReloadLayouts pass on to the current page.
 */
#include "engine/manager/GameState.h"

#include "engine/layout/Layout.h"
#include "engine/manager/GameManager.h"

GameState::GameState(int id)
    : m_dt(0.0f),
      m_flags(Flag_FullWindowIfFit),
      m_leaveMode(Leave_ReleaseUnlessKept),
      m_finishedMask(0),
      m_owner(nullptr),
      m_subStates(this),
      m_id(id),
      m_drawnPage(nullptr) {
    for (int i = 0; i < Slot_Count; i++) {
        m_drawnLayouts[i] = nullptr;
        m_layouts[i] = nullptr;
        // A done flag of 1 means "no transition running", so a slot that was never started counts
        // as finished.
        m_transitionDone[i] = 1;
    }
    // The services are copied from the manager here, so the manager must have made them before any
    // state is constructed.
    m_manager = GameManager::Instance();
    m_input = m_manager->GetInput();
    m_sound = m_manager->GetSoundManager();
    m_music = m_manager->GetMusicManager();
    m_resources = m_manager->GetResources();
    m_leaderboards = m_manager->GetLeaderboards();
    m_settings = m_manager->GetSettings();
    m_subStates.SetResources(m_resources);
}

GameState::~GameState() {
    DeleteLayouts();
    m_subStates.ClearStates();
}

void GameState::DeleteLayouts() {
    for (int i = 0; i < Slot_Count; i++) {
        delete m_layouts[i];
        m_layouts[i] = nullptr;
        m_transitionDone[i] = 1;
    }
}

void GameState::SetLayout(int slot, Layout* layout) {
    if (slot < 0 || slot >= Slot_Count) return;
    // Storing the same pointer again does not free it; a different layout frees the old one.
    if (m_layouts[slot] != layout) delete m_layouts[slot];
    m_layouts[slot] = layout;
    m_transitionDone[slot] = 1;
}

Layout* GameState::LoadLayout(int slot, const char* fileName) {
    Layout* layout = new Layout(m_sound, m_music, m_leaderboards);
    layout->Load(fileName);
    // With an out-of-range slot the layout is not stored and the caller owns it.
    if (slot >= 0 && slot < Slot_Count) SetLayout(slot, layout);
    return layout;
}

bool GameState::LoadLayouts(const char* enter, const char* main, const char* exit, const char* background,
                            const char* foreground) {
    struct Entry {
        int slot;
        const char* name;
    };
    const Entry order[] = {
        {Slot_Enter, enter},           {Slot_Main, main}, {Slot_Exit, exit}, {Slot_Background, background},
        {Slot_Foreground, foreground},
    };
    bool all = true;
    for (const Entry& e : order)
        if (e.name && !LoadLayout(e.slot, e.name)) all = false;
    return all;
}

void GameState::StartLayout(int slot) {
    Layout* layout = GetLayout(slot);
    if (!layout) return;
    // A first start, or a restart after the layout gave up its resources, resets the manager's
    // clocks, so the load time does not become one long step; the next three updates advance 1/120
    // s each.
    if (!layout->IsStarted()) {
        layout->Start();
        m_manager->ResetClocks();
    } else if (!layout->HoldsResources()) {
        layout->AcquireResources();
        m_manager->ResetClocks();
    }
    // A layout shown again (a transition played once more) starts over and is not finished yet.
    layout->Restart("main");
    layout->ResetClock();
    // Marks the slot as running, so Update feeds it and DrawTransitions draws it until it reports
    // "finished".
    m_transitionDone[slot] = 0;
}

bool GameState::TransitionFinished(int slot) {
    Layout* layout = GetLayout(slot);
    if (!layout) return true;
    return layout->GetVariable("finished").ToInt() != 0;
}

bool GameState::Enter() {
    return true;
}

void GameState::Leave() {
    DeleteLayouts();
}

void GameState::Update() {
    m_finishedMask = 0;

    // Under a modal page the owner's layouts get no input, unless this state asks for it.
    Input* input = m_input;
    // A requested page counts too: the owner loses input as soon as a modal page is asked for,
    // before the switch completes.
    GameState* page = m_subStates.Current() ? m_subStates.Current() : m_subStates.Requested();
    if (page && (page->Flags() & Flag_Modal) && !(m_flags & Flag_InputUnderModal)) input = nullptr;

    for (int slot = 0; slot < Slot_Count; slot++) {
        // A page gives input to its main layout and its enter transition only.
        if (m_owner && slot > Slot_Enter) input = nullptr;
        Layout* layout = m_layouts[slot];
        if (layout && !TransitionFinished(slot)) layout->Update(m_dt, input);
    }

    Layout* main = m_layouts[Slot_Main];
    if (!main) return;
    float alpha;
    // The done flag of the enter slot is 0 only after StartLayout found a layout, and SetLayout
    // and DeleteLayouts set it back to 1, so the enter layout exists here.
    if (m_transitionDone[Slot_Enter]) {
        Layout* exit = m_layouts[Slot_Exit];
        alpha = (exit && !m_transitionDone[Slot_Exit]) ? exit->GetGlobalAlpha() : 1.0f;
    } else
        alpha = m_layouts[Slot_Enter]->GetGlobalAlpha();
    main->SetGlobalAlpha(alpha);
    if (m_layouts[Slot_Background]) m_layouts[Slot_Background]->SetGlobalAlpha(alpha);
    if (m_layouts[Slot_Foreground]) m_layouts[Slot_Foreground]->SetGlobalAlpha(alpha);
}

bool GameState::DrawTransitions() {
    bool drew = false;
    for (int slot = Slot_Enter; slot <= Slot_Exit; slot++) {
        Layout* layout = m_layouts[slot];
        if (!layout || m_transitionDone[slot]) continue;
        if (layout->Draw()) drew = true;
        int finished = layout->GetVariable("finished").ToInt();
        if (finished) {
            // The mask bit says that this transition ended during the Draw since the last Update;
            // Update clears the mask.
            m_transitionDone[slot] = finished;
            m_finishedMask |= 1u << slot;
        }
    }
    return drew;
}

bool GameState::NeedsDraw() {
    for (int slot = 0; slot < Slot_Count; slot++) {
        Layout* layout = m_layouts[slot];
        // A layout that was set or removed since the last Draw.
        if (layout != m_drawnLayouts[slot]) return true;
        if (!layout) continue;
        if (slot == Slot_Enter || slot == Slot_Exit) {
            // A transition that runs is drawn on every pass: its end is seen while it is drawn.
            // One that has nothing to show (its file could not be read) never ends and draws
            // nothing, so it asks for nothing.
            if (!m_transitionDone[slot] && layout->HasAnimation()) return true;
            continue;
        }
        if (layout->NeedsDraw()) return true;
    }
    GameState* page = m_subStates.Current();
    if (page != m_drawnPage) return true;
    return page && page->NeedsDraw();
}

bool GameState::Draw() {
    for (int slot = 0; slot < Slot_Count; slot++) m_drawnLayouts[slot] = m_layouts[slot];
    m_drawnPage = m_subStates.Current();
    Layout* background = m_layouts[Slot_Background];
    // The background gets DrawUnderMain when the background layout drew, or when there is none.
    if (!background || background->Draw()) DrawUnderMain();

    Layout* main = m_layouts[Slot_Main];
    bool mainDrew = !main || main->Draw();
    if (mainDrew) DrawOverMain();

    Layout* foreground = m_layouts[Slot_Foreground];
    bool foregroundDrew = foreground && foreground->Draw();

    // The page is drawn above the foreground, and only when the main or the foreground layout
    // drew.
    if (mainDrew || foregroundDrew)
        if (GameState* page = m_subStates.Current()) page->Draw();

    // The transitions are drawn last, on top of everything; the result says whether one of them
    // drew.
    return DrawTransitions();
}

void GameState::Resize(int width, int height, float designAspect, float layoutScale) {
    if (GameState* page = m_subStates.Current()) page->Resize(width, height, designAspect, layoutScale);
}

void GameState::Suspend() {
    if (GameState* page = m_subStates.Current()) page->Suspend();
}

void GameState::Resume() {
    if (GameState* page = m_subStates.Current()) page->Resume();
}

void GameState::ReloadLayouts() {
    for (int i = 0; i < Slot_Count; i++)
        if (m_layouts[i]) m_layouts[i] = m_layouts[i]->Reload();
    if (GameState* page = m_subStates.Current()) page->ReloadLayouts();
}
