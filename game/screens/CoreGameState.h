// CoreGameState: the base of the three screens that run the shooter core (the story, the attract
// demo and a game in play). While such a screen is current it owns the port runtime (kv::Manager),
// applies the player's drawing options to it, steps the core at a fixed tick rate (at most one tick
// per update, never catching up) and draws the core's picture under the screen's layouts.
//
// The runtime is process-wide (the core keeps its state in process-wide records): it is made when
// the screen is entered and deleted when it is left, so exactly one exists while a core screen is
// current.
#pragma once

#include <stdint.h>

#include "engine/manager/GameState.h"

namespace kv {
class Manager;
}

class CoreGameState : public GameState {
public:
    explicit CoreGameState(int id);
    ~CoreGameState() override;

    bool Enter() override;
    void Leave() override;
    void Update() override;
    bool Draw() override;
    // Besides the layouts: whether the core's picture or one of its effects changed since the
    // last draw (a step ran, the zoom, the opening fade, the red flash, the finale's white, new
    // options, a new place for the picture). The polygon path draws on every pass.
    bool NeedsDraw() override;

    // Called in an update in which the core's game mode changed from a non-zero value.
    virtual void OnModeChange() {}
    // Called in every update, before that update's core step (if it runs one).
    virtual void OnTick() {}
    // Called in every draw with the main layout's view (layout units), before the layouts are
    // drawn: a screen places what goes beside the picture.
    virtual void OnView(const float view[4]) { (void)view; }

    // The runtime while a core screen is current (null otherwise).
    static kv::Manager* Runtime();

    // ---- Inspection (tests) ----
    float TickRate() const { return m_tickRate; }
    bool TickMissed() const { return m_tickMissed; }
    bool ModeChanged() const { return m_modeChanged; }
    int LeaveTarget() const { return m_leaveTarget; }
    const float* PlayArea() const { return m_playArea; }
    // Core steps run since the screen was entered.
    long Ticks() const { return m_ticks; }

protected:
    // Runs one core step through the runtime (a screen that keeps or replays the game's input
    // wraps it).
    virtual void StepCore();
    // Sets or drops the core's leave request (a click or confirm asks the core to leave a page).
    virtual void SetLeaveRequest(bool on);

    // "scanline", "shadows", "gfxfilter", "showfps", "skip" to the runtime, and the tick rate
    // from "hertz" (1: 50, 2: 1000, else 60 ticks per second).
    void ApplyDrawingOptions();
    // The frame-width mode from "highquality" (see the .cpp for what may change after Enter).
    void ApplyFrameWidth(bool atEnter);
    // Confirm or back newly pressed in this frame.
    bool ConfirmOrBack() const;
    // Pointer slot 0 held.
    bool Pressed() const;

    uint8_t m_leaveUnlessMode;  // 0 = not used; else leave when the core's mode differs
    bool m_leaveOnInput;        // leave on a press, confirm or back
    float m_tickAccumulator;    // seconds until the next tick is due (≤ 0: due now)
    bool m_clickArmed;          // the pointer was released since the last skip
    bool m_tickMissed;          // the last update ran no core step
    int m_frameWidthApplied;    // the "highquality" value last applied (-1 none)
    int m_leaveTarget;          // where the screen goes when it leaves
    bool m_forceWide;           // always the wide picture
    bool m_modeChanged;         // the core's mode changed in this update
    uint8_t m_lastMode;         // the core's mode seen at the last update
    float m_playArea[4];        // where the picture goes (layout units x0, y0, x1, y1)
    float m_secondView[4];      // the second view's rectangle (unused: one view)
    float m_tickRate;           // core steps per second
    bool m_dualView;            // always false: the play area is one view
    long m_ticks;

private:
    // A digest of what the runtime's draw shows besides the layouts (see NeedsDraw).
    uint64_t PictureSignature();
    uint64_t m_pictures = 0;      // core steps that produced a picture
    uint64_t m_options = 0;       // drawing options applied
    uint64_t m_drawnPicture = 0;  // PictureSignature at the last draw
    bool m_pictureDrawn = false;  // drawn since the screen was entered
};
