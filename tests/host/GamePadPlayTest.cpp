// A gamepad in the window, through SDL's virtual controller, on the play screen: the d-pad
// steers the ship and A fires, Back pauses; a lost ship shakes the pad.
#include "tests/host/WindowTestSupport.h"
#include "tests/TempFolder.h"
#include "tests/support/VirtualPad.h"
#include "engine/core/PathBuilder.h"
#include "engine/core/Settings.h"
#include "engine/input/DirectInput.h"
#include "engine/manager/FrameClock.h"
#include "engine/manager/GameManager.h"
#include "game/core/Core.h"
#include "engine/input/Input.h"
#include "game/screens/InGame.h"
#include "game/screens/MenuSettings.h"
#include "game/screens/StateIds.h"
#include "host/MainWindow.h"
#include "platform/RAL.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <string>

namespace {

using windowtest::ManualClock;
using windowtest::MenuStandIn;
int g_rumbles = 0;
int SDLCALL CountRumble(void*, Uint16 low, Uint16) {
    if (low > 0) g_rumbles++;
    return 0;
}
}  // namespace

TEST(GamePadPlay, SteerFirePauseAndRumble) {
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "needs a display: run under xvfb-run";
    const std::string folder = testtmp::MakeFolder("padplay");
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
    PathBuilder::Instance().Rebuild();
    GameManager::Destroy();
    RAL::ResetModule();
    Settings::Instance().ResetToDefaults();

    MainWindow* window = new MainWindow;
    ASSERT_TRUE(window->IsValid()) << SDL_GetError();
    window->SetDeliverWithoutFocus(true);
    ManualClock clock;
    GameManager* manager = GameManager::Instance();
    manager->SetTimeSource(&clock);
    // The screens as the program makes them: the menu's settings and triggers, the play screen with
    // the pad's rumble on a lost ship.
    MenuSettings::RegisterAll(*manager->GetSettings());
    manager->GetInput()->AddGameTriggers();
    InGame* game = new InGame(nullptr, nullptr);
    game->SetReplayFolder("");
    manager->RegisterState(game);
    manager->RegisterState(new MenuStandIn());
    InGame::SetShipLostHandler(
        [](int player, void* devices) { static_cast<DirectInput*>(devices)->RumbleShipLost(player); },
        window->Devices());
    window->Show();
    auto pass = [&]() {
        window->PumpEvents();
        window->IdlePass();
    };

    const int index = testpad::AttachPad("Test Pad", CountRumble);
    ASSERT_GE(index, 0) << SDL_GetError();
    SDL_Joystick* pad = SDL_JoystickOpen(index);
    ASSERT_NE(pad, nullptr);
    for (int i = 0; i < 10; i++) pass();
    ASSERT_NE(window->Devices()->GamePad(0), nullptr);
    ASSERT_EQ(manager->Current(), game);

    auto tap = [&](int button) {
        SDL_JoystickSetVirtualButton(pad, button, SDL_PRESSED);
        pass();
        SDL_JoystickSetVirtualButton(pad, button, SDL_RELEASED);
        pass();
    };
    // Past the opening curtain, then left on the d-pad with A held.
    for (int i = 0; i < 400; i++) pass();
    const int x = kv::players[0].x;
    SDL_JoystickSetVirtualButton(pad, 13, SDL_PRESSED);
    SDL_JoystickSetVirtualButton(pad, 0, SDL_PRESSED);
    int cooldown = 0;
    for (int i = 0; i < 60; i++) {
        pass();
        cooldown = std::max(cooldown, int(kv::players[0].cooldown));
    }
    EXPECT_LT(kv::players[0].x, x);
    EXPECT_GT(cooldown, 0) << "A did not fire";
    SDL_JoystickSetVirtualButton(pad, 13, SDL_RELEASED);

    // Sitting still with fire held, the ship is hit sooner or later: the pad shakes as it
    // starts to explode, once.
    EXPECT_EQ(g_rumbles, 0);
    bool exploded = false;
    for (int i = 0; i < 6000 && !exploded; i++) {
        pass();
        exploded = kv::players[0].state == kv::shipExploding;
    }
    ASSERT_TRUE(exploded);
    // The play screen sees the new state at its next tick.
    for (int i = 0; i < 5; i++) pass();
    EXPECT_EQ(g_rumbles, 1);
    SDL_JoystickSetVirtualButton(pad, 0, SDL_RELEASED);
    pass();

    tap(4);  // Back
    EXPECT_TRUE(game->Paused());
    SDL_JoystickClose(pad);
    SDL_JoystickDetachVirtual(index);
    delete window;
    GameManager::Destroy();
    InGame::SetShipLostHandler(nullptr, nullptr);
    system(("rm -rf '" + folder + "'").c_str());
}
