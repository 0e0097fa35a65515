// What the tests that run screens in the real window share: a clock that only the test moves, and
// a stand-in for the title menu, where a screen goes when it leaves.
#pragma once

#include "engine/manager/FrameClock.h"
#include "engine/manager/GameState.h"
#include "game/screens/StateIds.h"

namespace windowtest {

// Time as the game manager reads it: it stands still until a pause (the manager's pacing) or the
// test moves it, so every pass is exactly as long as the test says.
class ManualClock : public TimeSource {
public:
    double now = 100.0;
    double Seconds() override { return now; }
    void Sleep(int milliseconds) override { now += milliseconds / 1000.0; }
    void SleepSeconds(double seconds) override { now += seconds; }
};

// A state with the title menu's identifier: where the play screens go when they leave.
class MenuStandIn : public GameState {
public:
    MenuStandIn() : GameState(StateId_Menu) {}
};

}  // namespace windowtest
