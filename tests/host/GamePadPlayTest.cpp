// A gamepad in the window, through SDL's virtual controller: Start begins a game, the d-pad
// steers the ship and A fires, Back returns to the demo; a lost ship shakes the pad.
#include "engine/core/PathBuilder.h"
#include "engine/core/Settings.h"
#include "engine/input/DirectInput.h"
#include "engine/manager/FrameClock.h"
#include "engine/manager/GameManager.h"
#include "game/core/Core.h"
#include "host/CorePreviewState.h"
#include "host/MainWindow.h"
#include "host/StartState.h"
#include "platform/RAL.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <string>

namespace {
class ManualClock : public TimeSource {
public:
    double now = 100.0;
    double Seconds() override { return now; }
    void Sleep(int milliseconds) override { now += milliseconds / 1000.0; }
};

int g_rumbles = 0;
int SDLCALL CountRumble(void*, Uint16 low, Uint16) {
    if (low > 0) g_rumbles++;
    return 0;
}
}  // namespace

TEST(GamePadPlay, StartSteerFireBackAndRumble) {
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "needs a display: run under xvfb-run";
    char tmpl[] = "/tmp/korvane-padplay-XXXXXX";
    const std::string folder = mkdtemp(tmpl);
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
    PathBuilder::Instance().Rebuild();
    GameManager::Destroy();
    RAL::ResetModule();
    Settings::Instance().ResetToDefaults();
    ASSERT_TRUE(CorePreviewState::DataAvailable(PathBuilder::Instance().Root(Root_Resources).CStr()));

    MainWindow* window = new MainWindow;
    ASSERT_TRUE(window->IsValid()) << SDL_GetError();
    window->SetDeliverWithoutFocus(true);
    ManualClock clock;
    GameManager* manager = GameManager::Instance();
    manager->SetTimeSource(&clock);
    auto* preview = new CorePreviewState(window->Devices(), StartState::Id);
    manager->RegisterState(preview);
    manager->RegisterState(new StartState());
    window->Show();
    auto pass = [&]() {
        window->PumpEvents();
        window->IdlePass();
    };

    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = 6;
    desc.nbuttons = 15;
    desc.name = "Test Pad";
    desc.Rumble = CountRumble;
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(index, 0) << SDL_GetError();
    SDL_Joystick* pad = SDL_JoystickOpen(index);
    ASSERT_NE(pad, nullptr);
    for (int i = 0; i < 10; i++) pass();
    ASSERT_NE(window->Devices()->GamePad(0), nullptr);
    ASSERT_EQ(preview->GetPhase(), CorePreviewState::Phase_Demo);

    auto tap = [&](int button) {
        SDL_JoystickSetVirtualButton(pad, button, SDL_PRESSED);
        pass();
        SDL_JoystickSetVirtualButton(pad, button, SDL_RELEASED);
        pass();
    };
    tap(6);  // Start
    ASSERT_EQ(preview->GetPhase(), CorePreviewState::Phase_Play);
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
    EXPECT_EQ(g_rumbles, 1);
    SDL_JoystickSetVirtualButton(pad, 0, SDL_RELEASED);
    pass();

    tap(4);  // Back
    EXPECT_EQ(preview->GetPhase(), CorePreviewState::Phase_Demo);
    SDL_JoystickClose(pad);
    SDL_JoystickDetachVirtual(index);
    delete window;
    GameManager::Destroy();
    system(("rm -rf '" + folder + "'").c_str());
}
