// GameStates: one level of the state tree (the manager's top level, or the sub-states of one
// state). The level owns its registered states; exactly one of them is current at a time, and a
// switch to another is requested by identifier and completes when the current state's exit
// transition has finished.
#pragma once

#include "engine/core/Array.h"

class GameState;
class Resources;
class SoundManager;
class MusicManager;

class GameStates {
public:
    // Process exit code for two states with one identifier at one level.
    enum { ExitCode_DuplicateState = -1111 };

    explicit GameStates(GameState* owner);
    virtual ~GameStates();

    // Takes ownership. A second state with an identifier already registered here is deleted and
    // the process ends with exit code -1111.
    void Register(GameState* state);
    // Linear search in registration order; null when absent.
    GameState* Find(int id) const;

    // Starts a switch to the state with this identifier (its exit transition begins); -1 closes
    // the current state at once. Ignored while another switch is requested or pending, for the
    // current state's own identifier, and when the current state refuses to leave. Returns the
    // requested state (null for -1 or an unknown identifier).
    GameState* RequestSwitch(int id);
    // Leaves the current state at once, without its exit transition.
    void CloseCurrent();

    GameState* Current() const { return m_current; }
    GameState* Previous() const { return m_previous; }
    GameState* Requested() const { return m_requested; }
    bool IsSwitchPending() const { return m_pending; }
    GameState* Owner() const { return m_owner; }
    // The registry that gives back unused resources around this level's switches.
    void SetResources(Resources* resources) { m_resources = resources; }
    unsigned int Count() const { return m_states.Count(); }
    GameState* At(unsigned int index) const { return m_states.GetChecked(index); }

    // Completes a pending switch when the current state's exit transition has been seen finished:
    // the current state is left, the requested one entered and its transitions started, and the
    // level updated once with the time step dt. The sound and music managers are given at the
    // top level only (a page switch never unloads sounds or music). False when nothing switched
    // to a state.
    bool CompleteSwitch(Resources* resources, SoundManager* sound, MusicManager* music, float dt);

    // Updates the current state, then its own sub-state level (completing a pending switch there
    // if it can).
    void UpdateLevel(float dt);

    // Forgets current, requested and previous states and deletes every registered state, last
    // registered first.
    void ClearStates();

protected:
    GameState* m_current;
    GameState* m_requested;
    GameState* m_previous;
    Array<GameState*, DeletePolicy_Delete> m_states;
    bool m_pending;
    Resources* m_resources;
    GameState* m_owner;

    // Gives back resources nobody holds any more (around a switch).
    void ReleaseUnused(Resources* resources);
};
