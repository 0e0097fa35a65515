// GameState: the base of every screen. A state draws up to five layouts in fixed roles, may hold
// its own sub-states (pages and overlays drawn over it), and is made current, left and updated by
// the level that owns it (GameStates).
#pragma once

#include <stdint.h>

#include "engine/core/StringDyn.h"
#include "engine/manager/GameStates.h"

class GameManager;
class Input;
class Layout;
class Leaderboards;
class MusicManager;
class Resources;
class Settings;
class SoundManager;

class GameState {
    friend class GameStates;
    friend class GameManager;

public:
    // Layout slots.
    enum Slot {
        Slot_Main = 0,
        Slot_Enter = 1,  // enter transition
        Slot_Exit = 2,   // exit transition
        Slot_Background = 3,
        Slot_Foreground = 4,
        Slot_Count = 5
    };

    // State flags (bit masks).
    enum Flag {
        Flag_KeepMusicAndResources = 1,  // nothing is unloaded or released when this state is left
        Flag_Modal = 2,                  // while current as a sub-state, its owner's layouts get no input
        Flag_InputUnderModal = 4,        // receives input even under a modal sub-state
        Flag_FullWindow = 8,             // draws in the full design area
        Flag_FullWindowIfFit = 16        // the same when the main layout has its fit flag
    };

    // What leaving the state does to resources nobody holds any more.
    enum LeaveMode {
        Leave_ReleaseUnlessKept = 0,  // release unless Flag_KeepMusicAndResources is set
        Leave_NeverRelease = 1,
        Leave_AlwaysRelease = 2
    };

    explicit GameState(int id);
    virtual ~GameState();

    // ---- Overridable behaviour (the defaults are described at each) ----
    // Draws the enter and exit transitions until each is seen finished; true when one drew.
    virtual bool DrawTransitions();
    // Called when the state becomes current; loads its layouts. Default: nothing, true.
    virtual bool Enter();
    // Called when the state stops being current. Default: deletes all five layouts.
    virtual void Leave();
    // Per-frame logic. Default: updates the layouts and fades them with the transitions.
    virtual void Update();
    // Default: background layout, DrawUnderMain, main layout, DrawOverMain, foreground layout,
    // the current sub-state, the transitions. Returns DrawTransitions' result.
    virtual bool Draw();
    // Whether anything the state shows changed since it was last drawn. A pass in which the
    // current state answers no (and nothing else asks for a redraw) neither draws nor presents:
    // the window keeps showing the last frame. Default: a running transition (its end is seen
    // while it is drawn), a layout of another slot that would draw something else
    // (Layout::NeedsDraw), a layout put into or taken out of a slot, another page than the one
    // drawn last, or the current page's own answer. A state that draws content of its own
    // (DrawUnderMain, DrawOverMain, its own Draw) adds whether that changed.
    virtual bool NeedsDraw();
    virtual void DrawUnderMain() {}
    virtual void DrawOverMain() {}
    // Default: forwards to the current sub-state.
    virtual void Resize(int width, int height, float designAspect, float layoutScale);
    virtual void OnSubStateEntered(GameState* subState) { (void)subState; }
    // Default: forward to the current sub-state.
    virtual void Suspend();
    virtual void Resume();
    // True when the navigation code was handled. Default: false.
    virtual bool HandleNavigation(int* code) {
        (void)code;
        return false;
    }
    // Replaces every layout by a fresh reading of its file and forwards to the current sub-state.
    virtual void ReloadLayouts();
    // Whether a switch away to the requested identifier is allowed now. Default: true.
    virtual bool CanLeave(int requestedId) {
        (void)requestedId;
        return true;
    }

    // ---- Layouts ----
    // Makes a layout from a file of the data folder into a slot (0-4; other slots only make and
    // return it). The layout is returned even when its file could not be read.
    Layout* LoadLayout(int slot, const char* fileName);
    // Loads slots 1, 0, 2, 3, 4 in this order, skipping null names; true when every named
    // layout was made.
    bool LoadLayouts(const char* enter, const char* main, const char* exit, const char* background,
                     const char* foreground);
    // Shows a slot's layout from its "main" animation (starting it, or taking its resources
    // back, first) and marks its transition as running.
    void StartLayout(int slot);
    // True when the slot is empty or its layout's variable "finished" holds a non-zero number.
    bool TransitionFinished(int slot);
    Layout* GetLayout(int slot) const { return slot >= 0 && slot < Slot_Count ? m_layouts[slot] : nullptr; }
    // Puts a layout into a slot, deleting the one it replaces; the slot's transition counts as done.
    void SetLayout(int slot, Layout* layout);
    void DeleteLayouts();

    // ---- Identity and tree ----
    int Id() const { return m_id; }
    GameState* Owner() const { return m_owner; }
    GameStates& SubStates() { return m_subStates; }
    const GameStates& SubStates() const { return m_subStates; }

    uint32_t Flags() const { return m_flags; }
    void SetFlags(uint32_t flags) { m_flags = flags; }
    void AddFlags(uint32_t flags) { m_flags |= flags; }
    void RemoveFlags(uint32_t flags) { m_flags &= ~flags; }
    int GetLeaveMode() const { return m_leaveMode; }
    void SetLeaveMode(int mode) { m_leaveMode = mode; }
    float TimeStep() const { return m_dt; }
    int TransitionDone(int slot) const { return slot >= 0 && slot < Slot_Count ? m_transitionDone[slot] : 1; }
    uint32_t FinishedTransitions() const { return m_finishedMask; }

protected:
    float m_dt;
    Layout* m_layouts[Slot_Count];
    GameManager* m_manager;
    Input* m_input;
    SoundManager* m_sound;
    MusicManager* m_music;
    Resources* m_resources;
    Leaderboards* m_leaderboards;
    Settings* m_settings;
    uint32_t m_flags;
    StringDyn m_scratch;
    int m_transitionDone[Slot_Count];
    int m_leaveMode;
    uint32_t m_finishedMask;
    GameState* m_owner;
    GameStates m_subStates;
    int m_id;

private:
    // What the last Draw showed: each slot's layout and the page (NeedsDraw compares).
    Layout* m_drawnLayouts[Slot_Count];
    GameState* m_drawnPage;

    GameState(const GameState&) = delete;
    GameState& operator=(const GameState&) = delete;
};
