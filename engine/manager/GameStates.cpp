/*
 * Keeps one level of the state tree. States are registered once each. A switch is requested by
 * identifier and is finished later by CompleteSwitch, once the current state's exit transition is
 * done. UpdateLevel updates the current state and then its own sub-state level. The current,
 * requested and previous pointers and the pending flag persist across these calls.
 */
#include "engine/manager/GameStates.h"

#include "engine/audio/MusicManager.h"
#include "engine/audio/SoundManager.h"
#include "engine/layout/Layout.h"
#include "engine/manager/GameManager.h"
#include "engine/manager/GameState.h"
#include "engine/resources/Resources.h"

#include <stdlib.h>

GameStates::GameStates(GameState* owner)
    : m_current(nullptr),
      m_requested(nullptr),
      m_previous(nullptr),
      m_pending(false),
      m_resources(nullptr),
      m_owner(owner) {}

GameStates::~GameStates() {
    ClearStates();
}

void GameStates::ClearStates() {
    m_current = nullptr;
    m_requested = nullptr;
    m_previous = nullptr;
    m_pending = false;
    // Clear deletes the last element first: states go in reverse order of registration.
    m_states.Clear();
}

void GameStates::Register(GameState* state) {
    if (!state) return;
    // A duplicate identifier ends the process rather than being shadowed, since Find returns the
    // first match.
    if (Find(state->Id())) {
        delete state;
        exit(ExitCode_DuplicateState);
    }
    state->m_owner = m_owner;
    m_states.Add(state);
}

GameState* GameStates::Find(int id) const {
    for (unsigned int i = 0; i < m_states.Count(); i++)
        if (m_states.Get(i)->Id() == id) return m_states.Get(i);
    return nullptr;
}

GameState* GameStates::RequestSwitch(int id) {
    if (id == -1) {
        CloseCurrent();
        return nullptr;
    }
    // Only one switch runs at a time: a second request returns the state already requested.
    if (m_requested || m_pending || (m_current && m_current->Id() == id)) return m_requested;
    if (!m_current || m_current->CanLeave(id)) {
        // An unknown identifier still sets the switch pending with a null target, so
        // CompleteSwitch leaves the current state and enters none.
        m_requested = Find(id);
        m_pending = true;
        if (m_current) m_current->StartLayout(GameState::Slot_Exit);
    }
    return m_requested;
}

void GameStates::CloseCurrent() {
    if (m_current) m_current->Leave();
    m_current = nullptr;
    m_requested = nullptr;
    m_previous = nullptr;
    m_pending = false;
}

void GameStates::ReleaseUnused(Resources* resources) {
    if (resources) resources->ReleaseUnused();
}

bool GameStates::CompleteSwitch(Resources* resources, SoundManager* sound, MusicManager* music, float dt) {
    if (!m_pending) return false;
    // A state without an exit layout switches on the first call.
    if (m_current && m_current->GetLayout(GameState::Slot_Exit) && m_current->TransitionDone(GameState::Slot_Exit) == 0)
        return false;

    bool released = false;
    if (m_current) {
        GameState* leaving = m_current;
        leaving->Leave();
        bool keep = (leaving->Flags() & GameState::Flag_KeepMusicAndResources) != 0;
        if (sound) sound->UnloadAll();
        if (music && !keep) music->UnloadAll();
        int mode = leaving->GetLeaveMode();
        // When the mode keeps resources here, released stays false and the release happens after
        // the new state's Enter, so whatever its layouts take hold of survives.
        if (mode == GameState::Leave_AlwaysRelease || (mode == GameState::Leave_ReleaseUnlessKept && !keep)) {
            ReleaseUnused(resources);
            released = true;
        }
        m_previous = leaving;
    } else {
        m_previous = m_requested;
        // A first entry, with nothing to leave, releases nothing.
        released = true;
    }

    m_current = m_requested;
    m_requested = nullptr;
    m_pending = false;

    if (!m_current) {
        if (!released) ReleaseUnused(resources);
        return false;
    }

    GameManager* manager = GameManager::Instance();
    manager->AddRedrawFlags(1);
    m_current->Enter();
    manager->ResizeState(m_current);
    // This runs after ResizeState, and the other slots take the main layout's fit flag.
    if (Layout* main = m_current->GetLayout(GameState::Slot_Main)) {
        for (int slot = GameState::Slot_Enter; slot < GameState::Slot_Count; slot++)
            if (Layout* l = m_current->GetLayout(slot)) l->SetFit(main->IsFit());
    }
    if (!released) ReleaseUnused(resources);

    m_current->StartLayout(GameState::Slot_Enter);
    m_current->StartLayout(GameState::Slot_Main);
    m_current->StartLayout(GameState::Slot_Background);
    m_current->StartLayout(GameState::Slot_Foreground);

    if (m_owner) m_owner->OnSubStateEntered(m_current);

    // Updates the new state once before its first frame is drawn.
    UpdateLevel(dt);
    return true;
}

void GameStates::UpdateLevel(float dt) {
    GameState* state = m_current;
    if (!state) return;
    state->m_dt = dt;
    state->Update();
    GameStates& sub = state->SubStates();
    // A completed sub-level switch has already updated that level, so it is not updated twice
    // here. The sub-level gets this level's registry and no sound or music managers.
    if (sub.IsSwitchPending() && sub.CompleteSwitch(m_resources, nullptr, nullptr, dt)) return;
    sub.UpdateLevel(dt);
}
