// From SDL events to navigation codes and pressed triggers, as the host's idle pass does it.
#include "tests/SdlTestEvents.h"
#include "engine/core/Settings.h"
#include "engine/input/DevicePump.h"
#include "engine/input/DirectInput.h"
#include "engine/input/Input.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <vector>

namespace {

using testsdl::PushKey;

class DevicePumpTest : public ::testing::Test {
protected:
    DevicePumpTest() : input(&Settings::Instance()) { input.AddGameTriggers(); }
    void SetUp() override { ASSERT_TRUE(devices.Init(nullptr)); }
    void TearDown() override {
        for (int i = SDL_NumJoysticks(); i-- > 0;)
            if (SDL_JoystickIsVirtual(i)) SDL_JoystickDetachVirtual(i);
        devices.Release();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    // One idle pass: read the devices, navigate, deliver the events, update the hub.
    int Pass(int wheel = 0) {
        devices.Poll();
        devices.UpdateNavigation();
        const int code = NavigationCodeFromDevices(devices, wheel);
        input.Navigate(code);
        DeliverDeviceEvents(devices, input);
        input.Update();
        return code;
    }
    int CodeWhileHolding(std::vector<SDL_Scancode> keys) {
        for (SDL_Scancode k : keys) PushKey(k, true);
        const int code = Pass();
        for (SDL_Scancode k : keys) PushKey(k, false);
        Pass();
        return code;
    }
    DirectInput devices;
    Input input;
};

TEST_F(DevicePumpTest, NavigationCodes) {
    EXPECT_EQ(CodeWhileHolding({SDL_SCANCODE_UP}), 4);
    EXPECT_EQ(CodeWhileHolding({SDL_SCANCODE_DOWN}), 5);
    EXPECT_EQ(CodeWhileHolding({SDL_SCANCODE_LEFT}), 6);
    EXPECT_EQ(CodeWhileHolding({SDL_SCANCODE_RIGHT}), 7);
    EXPECT_EQ(CodeWhileHolding({SDL_SCANCODE_RETURN}), 3);
    EXPECT_EQ(CodeWhileHolding({SDL_SCANCODE_BACKSPACE}), 2);
    EXPECT_EQ(CodeWhileHolding({SDL_SCANCODE_ESCAPE}), 2);                     // Escape alone: back
    EXPECT_EQ(CodeWhileHolding({SDL_SCANCODE_ESCAPE, SDL_SCANCODE_LEFT}), 6);  // with an arrow: the arrow
    EXPECT_EQ(CodeWhileHolding({SDL_SCANCODE_PAUSE}), 1);
    EXPECT_EQ(CodeWhileHolding({SDL_SCANCODE_A}), 0);
    EXPECT_EQ(Pass(4), 4);  // the wheel's code when nothing else is held
    EXPECT_EQ(Pass(0), 0);
}

TEST_F(DevicePumpTest, HoldingDownDeliversDownEveryPass) {
    PushKey(SDL_SCANCODE_DOWN, true);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Pass(), 5);
        EXPECT_TRUE(input.IsPressed(1));  // p1down
        EXPECT_EQ(input.NavigationHeld(), 5);
        EXPECT_EQ(input.NavigationPressed(), i == 0 ? 5 : 0);
    }
    PushKey(SDL_SCANCODE_DOWN, false);
    Pass();
    EXPECT_FALSE(input.IsPressed(1));
}

TEST_F(DevicePumpTest, KeysPressTriggersAndCaptureTakesTheKeyName) {
    PushKey(SDL_SCANCODE_W, true);
    PushKey(SDL_SCANCODE_RCTRL, true);
    Pass();
    EXPECT_TRUE(input.IsPressed(8));  // p2up on W
    EXPECT_TRUE(input.IsPressed(4));  // p1fire on Right Ctrl
    EXPECT_FALSE(input.IsPressed(0));
    PushKey(SDL_SCANCODE_W, false);
    PushKey(SDL_SCANCODE_RCTRL, false);
    Pass();
    input.StartCapture(6);               // p1slow, unbound by default
    PushKey(SDL_SCANCODE_RETURN, true);  // still held from the menu
    Pass();
    Pass();
    EXPECT_TRUE(input.IsCapturing());
    PushKey(SDL_SCANCODE_RETURN, false);
    Pass();
    PushKey(SDL_SCANCODE_SPACE, true);
    Pass();
    EXPECT_FALSE(input.IsCapturing());
    EXPECT_EQ(input.GetTrigger(6)->binding.code, 0x39u);
    EXPECT_STREQ(input.GetTrigger(6)->binding.name, "Space");
    Pass();
    EXPECT_TRUE(input.IsPressed(6));
}

TEST_F(DevicePumpTest, JoystickBindingRoundTrip) {
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 8, 1);
    ASSERT_GE(index, 0) << SDL_GetError();
    SDL_Joystick* j = SDL_JoystickOpen(index);
    ASSERT_NE(j, nullptr);
    Pass();
    ASSERT_EQ(devices.DeviceCount(DirectInputDevice::Joystick), 1u);
    const uint32_t value = devices.Device(DirectInputDevice::Joystick, 0)->DeviceValue();

    // An odd-numbered button is the joystick's "back": binding it leaves the trigger unbound.
    input.StartCapture(4);  // p1fire
    Pass();
    SDL_JoystickSetVirtualButton(j, 3, SDL_PRESSED);
    Pass();
    EXPECT_FALSE(input.IsCapturing());
    EXPECT_TRUE(input.GetTrigger(4)->binding.IsEmpty());
    SDL_JoystickSetVirtualButton(j, 3, SDL_RELEASED);
    Pass();

    input.StartCapture(4);
    Pass();
    SDL_JoystickSetVirtualButton(j, 2, SDL_PRESSED);
    Pass();
    EXPECT_FALSE(input.IsCapturing());
    const DeviceEvent& fire = input.GetTrigger(4)->binding;
    EXPECT_EQ(fire.kind, 2u);
    EXPECT_EQ(fire.code, 1u << 2);
    EXPECT_EQ(fire.device, value);
    // The virtual device is a gamepad to SDL's controller layer: its buttons carry pad names.
    EXPECT_STREQ(fire.name, "Pad 1 X");
    SDL_JoystickSetVirtualButton(j, 2, SDL_RELEASED);
    Pass();

    input.StartCapture(0);  // p1up on the stick
    Pass();
    SDL_JoystickSetVirtualAxis(j, 1, -32768);
    Pass();
    EXPECT_STREQ(input.GetTrigger(0)->binding.name, "Pad 1 Up");
    SDL_JoystickSetVirtualAxis(j, 1, 0);
    Pass();

    // Stored and read back by a fresh hub, the bindings still answer to the same joystick.
    input.SaveBindings();
    Input other(&Settings::Instance());
    other.AddGameTriggers();
    other.LoadBindings();
    SDL_JoystickSetVirtualButton(j, 2, SDL_PRESSED);
    SDL_JoystickSetVirtualAxis(j, 1, -32768);
    devices.Poll();
    DeliverDeviceEvents(devices, other);
    EXPECT_TRUE(other.IsPressed(4));
    EXPECT_TRUE(other.IsPressed(0));
    EXPECT_STREQ(other.GetTrigger(4)->binding.name, "Pad 1 X");
    for (const char* key : {"p1fire", "p1up"}) Settings::Instance().Set(key, "");
    SDL_JoystickClose(j);
}

}  // namespace
