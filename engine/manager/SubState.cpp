/*
 * Runs a page: it enters with the shared transitions and calls OnFirstUpdate once per visit. On
 * leaving it keeps its layouts and gives back only their resources.
 */
#include "engine/manager/SubState.h"

#include "engine/layout/Layout.h"
#include "engine/manager/GameManager.h"
#include "engine/resources/Resources.h"

SubState::SubState(int id, const char* mainLayoutFile) : GameState(id), m_mainLayoutFile(mainLayoutFile), m_updates(0) {
    m_leaveMode = Leave_NeverRelease;
    m_flags |= Flag_Modal;
}

bool SubState::Enter() {
    m_manager->ResetClocks();
    m_updates = 0;
    LoadLayout(Slot_Enter, "layout_substate_enter.xml");
    LoadLayout(Slot_Main, m_mainLayoutFile);
    LoadLayout(Slot_Exit, "layout_substate_exit.xml");
    ShowBindingNames();
    return true;
}

// Skips the default Leave, which would delete the layouts.
void SubState::Leave() {
    if (Layout* main = m_layouts[Slot_Main]) main->ReleaseResources();
    if (m_resources) m_resources->ReleaseUnused();
}

void SubState::Update() {
    if (m_updates == 0) OnFirstUpdate();
    m_updates++;
    GameState::Update();
}
