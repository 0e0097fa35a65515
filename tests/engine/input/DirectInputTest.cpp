// The device layer on real SDL: key and mouse events pushed into SDL's queue, joysticks as SDL
// virtual joysticks.
#include "tests/SdlTestEvents.h"
#include "engine/input/DirectInput.h"
#include "engine/input/KeyNames.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>

namespace {

void PushKey(SDL_Scancode key, bool down) {
    ASSERT_TRUE(testsdl::PushKey(key, down));
}

class DirectInputTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(input.Init(nullptr)); }
    void TearDown() override {
        for (int i = SDL_NumJoysticks(); i-- > 0;)
            if (SDL_JoystickIsVirtual(i)) SDL_JoystickDetachVirtual(i);
        input.Release();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    // Presses the keys (scan codes via SDL scancodes), polls and returns the navigation.
    int NavigationWith(std::vector<SDL_Scancode> keys) {
        for (SDL_Scancode k : keys) PushKey(k, true);
        input.Poll();
        input.UpdateNavigation();
        const int d = input.GetNavigation();
        for (SDL_Scancode k : keys) PushKey(k, false);
        input.Poll();
        input.UpdateNavigation();
        return d;
    }
    // Attaches a virtual joystick of a type; returns its SDL handle (opened by the test too).
    SDL_Joystick* AttachJoystick(SDL_JoystickType type, int axes = 2, int buttons = 8, int hats = 1) {
        const int index = SDL_JoystickAttachVirtual(type, axes, buttons, hats);
        if (index < 0) return nullptr;
        return SDL_JoystickOpen(index);
    }
    DirectInput input;
};

TEST_F(DirectInputTest, OneKeyboardAndOneMouseExistAfterInit) {
    EXPECT_EQ(input.DeviceCount(DirectInputDevice::Keyboard), 1u);
    EXPECT_EQ(input.DeviceCount(DirectInputDevice::Mouse), 1u);
    EXPECT_EQ(input.Device(DirectInputDevice::Keyboard, 0)->Type(), DirectInputDevice::Keyboard);
    EXPECT_EQ(input.GetNavigation(), DirectInputDevice::None);
}

TEST_F(DirectInputTest, KeyboardNavigationTable) {
    EXPECT_EQ(NavigationWith({SDL_SCANCODE_UP}), 0);
    EXPECT_EQ(NavigationWith({SDL_SCANCODE_DOWN}), 1);
    EXPECT_EQ(NavigationWith({SDL_SCANCODE_LEFT}), 2);
    EXPECT_EQ(NavigationWith({SDL_SCANCODE_RIGHT}), 3);
    EXPECT_EQ(NavigationWith({SDL_SCANCODE_SPACE}), 4);
    EXPECT_EQ(NavigationWith({SDL_SCANCODE_RETURN}), 4);
    EXPECT_EQ(NavigationWith({SDL_SCANCODE_BACKSPACE}), 5);
    EXPECT_EQ(NavigationWith({SDL_SCANCODE_DELETE}), 5);
    EXPECT_EQ(NavigationWith({SDL_SCANCODE_ESCAPE}), 6);
    EXPECT_EQ(NavigationWith({SDL_SCANCODE_UP, SDL_SCANCODE_SPACE}), 0);  // the earlier entry wins
    EXPECT_EQ(NavigationWith({SDL_SCANCODE_ESCAPE, SDL_SCANCODE_DOWN}), 1);
    EXPECT_EQ(NavigationWith({SDL_SCANCODE_PAUSE}), 7);  // only seen through IsKeyDown
}

TEST_F(DirectInputTest, UpdateNavigationReportsOnlyChangesToADirection) {
    PushKey(SDL_SCANCODE_DOWN, true);
    input.Poll();
    EXPECT_TRUE(input.UpdateNavigation());
    input.Poll();
    EXPECT_FALSE(input.UpdateNavigation());  // still held: no change
    EXPECT_EQ(input.GetNavigation(), 1);
    PushKey(SDL_SCANCODE_DOWN, false);
    input.Poll();
    EXPECT_FALSE(input.UpdateNavigation());  // changed, but to none
    EXPECT_EQ(input.GetNavigation(), 7);
}

TEST_F(DirectInputTest, KeysAreSeenOnlyAfterPoll) {
    PushKey(SDL_SCANCODE_PAUSE, true);
    EXPECT_FALSE(input.IsKeyDown(0xC5));
    input.Poll();
    EXPECT_TRUE(input.IsKeyDown(0xC5));
    PushKey(SDL_SCANCODE_PAUSE, false);
    input.Poll();
    EXPECT_FALSE(input.IsKeyDown(0xC5));
}

TEST_F(DirectInputTest, SystemCombinations) {
    const struct {
        std::vector<SDL_Scancode> keys;
        int code;
    } cases[] = {{{SDL_SCANCODE_LALT, SDL_SCANCODE_F4}, 1},
                 {{SDL_SCANCODE_LCTRL, SDL_SCANCODE_LALT, SDL_SCANCODE_DELETE}, 3},
                 {{SDL_SCANCODE_LALT, SDL_SCANCODE_LCTRL, SDL_SCANCODE_TAB}, 8},
                 {{SDL_SCANCODE_RALT, SDL_SCANCODE_TAB}, 0},
                 {{SDL_SCANCODE_RCTRL, SDL_SCANCODE_F4}, 2},   // index 12: either Ctrl with F4
                 {{SDL_SCANCODE_RCTRL, SDL_SCANCODE_TAB}, 8},  // index 10 has no code of its own
                 {{SDL_SCANCODE_LGUI, SDL_SCANCODE_A}, 4},
                 {{SDL_SCANCODE_A}, 8}};
    for (const auto& c : cases) {
        for (SDL_Scancode k : c.keys) PushKey(k, true);
        input.Poll();
        auto* kb = static_cast<DirectInputDevice_Keyboard*>(input.Device(DirectInputDevice::Keyboard, 0));
        EXPECT_EQ(kb->SystemCombination(), c.code);
        EXPECT_EQ(input.SystemCombinations(), 1u << c.code);
        for (SDL_Scancode k : c.keys) PushKey(k, false);
        input.Poll();
    }
}

TEST_F(DirectInputTest, NextEventWalksHeldKeysInCodeOrder) {
    PushKey(SDL_SCANCODE_SPACE, true);
    PushKey(SDL_SCANCODE_A, true);
    input.Poll();
    DirectInputItem item{};
    DirectInputDevice* d = input.NextEvent(DirectInputDevice::Keyboard, item, true);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(item.code, 0x1E);
    d = input.NextEvent(DirectInputDevice::Keyboard, item, false);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(item.code, 0x39);
    EXPECT_EQ(input.NextEvent(DirectInputDevice::Keyboard, item, false), nullptr);
    // A restart walks again from the first key.
    ASSERT_NE(input.NextEvent(DirectInputDevice::Keyboard, item, true), nullptr);
    EXPECT_EQ(item.code, 0x1E);
}

TEST_F(DirectInputTest, MouseMovementAndWheelNavigateOnlyWhenAskedDirectly) {
    auto* mouse = static_cast<DirectInputDevice_Mouse*>(input.Device(DirectInputDevice::Mouse, 0));
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.xrel = 30;
    SDL_PushEvent(&e);
    input.Poll();
    EXPECT_EQ(mouse->Direction(), 7);
    SDL_PushEvent(&e);
    input.Poll();
    EXPECT_EQ(mouse->Direction(), 3);
    EXPECT_EQ(mouse->AccumulatedX(), 0);
    // The mouse is not part of menu navigation.
    SDL_PushEvent(&e);
    SDL_PushEvent(&e);
    input.Poll();
    EXPECT_FALSE(input.UpdateNavigation());
    EXPECT_EQ(input.GetNavigation(), 7);
    // The wheel gives left/right and moves one count toward zero per answer.
    SDL_Event w{};
    w.type = SDL_MOUSEWHEEL;
    w.wheel.y = 2;
    mouse->ClearState();
    SDL_PushEvent(&w);
    input.Poll();
    EXPECT_EQ(mouse->Direction(), 3);
    EXPECT_EQ(mouse->AccumulatedWheel(), 1);
    EXPECT_EQ(mouse->Direction(), 3);
    EXPECT_EQ(mouse->Direction(), 7);
    SDL_Event b{};
    b.type = SDL_MOUSEBUTTONDOWN;
    b.button.button = SDL_BUTTON_RIGHT;
    SDL_PushEvent(&b);
    input.Poll();
    EXPECT_EQ(mouse->Direction(), 5);  // the second button is "back"
}

TEST_F(DirectInputTest, JoystickAxesButtonsAndHats) {
    SDL_Joystick* j = AttachJoystick(SDL_JOYSTICK_TYPE_GAMECONTROLLER);
    ASSERT_NE(j, nullptr) << SDL_GetError();
    input.Poll();
    ASSERT_EQ(input.DeviceCount(DirectInputDevice::Joystick), 1u);  // hot-plugged, picked up
    auto* pad = static_cast<DirectInputDevice_Joystick*>(input.Device(DirectInputDevice::Joystick, 0));
    // The device value is the sum of the GUID's four words.
    const SDL_JoystickGUID guid = SDL_JoystickGetGUID(j);
    uint32_t sum = 0;
    for (int i = 0; i < 16; i += 4)
        sum +=
            uint32_t(guid.data[i] | guid.data[i + 1] << 8 | guid.data[i + 2] << 16 | uint32_t(guid.data[i + 3]) << 24);
    EXPECT_EQ(pad->DeviceValue(), sum);

    // SDL axis value v reads as v + 32768: y = 12768 is not up (strict), 12767 is.
    SDL_JoystickSetVirtualAxis(j, 1, 12768 - 32768);
    input.Poll();
    EXPECT_EQ(pad->DirectionBits(), 0);
    SDL_JoystickSetVirtualAxis(j, 1, 12767 - 32768);
    input.Poll();
    EXPECT_EQ(pad->DirectionBits(), 1);
    EXPECT_EQ(pad->Direction(), 0);
    SDL_JoystickSetVirtualAxis(j, 1, 0);
    SDL_JoystickSetVirtualAxis(j, 0, 32767);
    input.Poll();
    EXPECT_EQ(pad->DirectionBits(), 8);
    EXPECT_EQ(pad->Direction(), 3);
    SDL_JoystickSetVirtualAxis(j, 0, 0);

    // A diagonal hat gives two direction bits but no navigation.
    SDL_JoystickSetVirtualHat(j, 0, SDL_HAT_RIGHTUP);
    input.Poll();
    EXPECT_EQ(pad->Hat(), 4500u);
    EXPECT_EQ(pad->DirectionBits(), 1 | 8);
    EXPECT_EQ(pad->Direction(), 7);
    SDL_JoystickSetVirtualHat(j, 0, SDL_HAT_LEFT);
    input.Poll();
    EXPECT_EQ(pad->Direction(), 2);
    SDL_JoystickSetVirtualHat(j, 0, SDL_HAT_CENTERED);

    // Even buttons confirm, odd buttons go back.
    SDL_JoystickSetVirtualButton(j, 1, SDL_PRESSED);
    input.Poll();
    EXPECT_EQ(pad->Direction(), 5);
    EXPECT_TRUE(input.UpdateNavigation());
    EXPECT_EQ(input.GetNavigation(), 5);
    SDL_JoystickSetVirtualButton(j, 1, SDL_RELEASED);
    SDL_JoystickSetVirtualButton(j, 2, SDL_PRESSED);
    input.Poll();
    EXPECT_EQ(pad->Direction(), 4);
    SDL_JoystickSetVirtualButton(j, 0, SDL_PRESSED);
    SDL_JoystickSetVirtualButton(j, 3, SDL_PRESSED);
    SDL_JoystickSetVirtualButton(j, 2, SDL_RELEASED);
    input.Poll();
    EXPECT_EQ(pad->HeldButtons(), (1u << 0) | (1u << 3));
    DirectInputItem item{};
    ASSERT_EQ(input.NextEvent(DirectInputDevice::Joystick, item, true), pad);
    EXPECT_EQ(item.buttons, (1u << 0) | (1u << 3));
    EXPECT_EQ(input.NextEvent(DirectInputDevice::Joystick, item, false), nullptr);
    SDL_JoystickClose(j);
}

TEST_F(DirectInputTest, JoysticksComeAndGoAndOddTypesAreIgnored) {
    SDL_Joystick* flight = AttachJoystick(SDL_JOYSTICK_TYPE_FLIGHT_STICK);
    ASSERT_NE(flight, nullptr);
    input.Poll();
    EXPECT_EQ(input.DeviceCount(DirectInputDevice::Joystick), 0u);
    SDL_Joystick* pad = AttachJoystick(SDL_JOYSTICK_TYPE_GAMECONTROLLER);
    ASSERT_NE(pad, nullptr);
    input.Poll();
    EXPECT_EQ(input.DeviceCount(DirectInputDevice::Joystick), 1u);
    const SDL_JoystickID id = SDL_JoystickInstanceID(pad);
    SDL_JoystickClose(pad);
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
        if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
    input.Poll();
    EXPECT_EQ(input.DeviceCount(DirectInputDevice::Joystick), 0u);
    SDL_JoystickClose(flight);
}

TEST(DirectInputDevices, JoystickClearStateRestsInTheCentre) {
    uint8_t guid[16] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0};
    DirectInputDevice_Joystick pad(nullptr, guid, "test");
    EXPECT_EQ(pad.DeviceValue(), 10u);
    pad.ClearState();
    EXPECT_EQ(pad.Direction(), 7);
    EXPECT_FALSE(pad.Read());  // no SDL device behind it: the read fails, the state stays
    EXPECT_EQ(pad.Direction(), 7);
}

TEST(DirectInputDevices, CaptureNeedsAReleaseFirst) {
    uint8_t guid[16] = {};
    DirectInputDevice_Keyboard kb(guid);
    InputMappingItem record;
    kb.SetLiveKey(0x1C, true);  // Return still held from choosing the entry
    kb.Read();
    EXPECT_FALSE(kb.Capture(record));
    EXPECT_FALSE(kb.Capture(record));
    kb.SetLiveKey(0x1C, false);
    kb.Read();
    EXPECT_FALSE(kb.Capture(record));  // seen with nothing held
    kb.SetLiveKey(0x39, true);
    kb.Read();
    ASSERT_TRUE(kb.Capture(record));
    EXPECT_TRUE(record.valid);
    EXPECT_EQ(record.code, 0x39);
    EXPECT_TRUE(kb.IsHeld(record));
}

}  // namespace

namespace {

void PushRepeat(SDL_Scancode key) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.repeat = 1;
    e.key.keysym.scancode = key;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
}

void PushButton(Uint8 button, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = button;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
}

// What Return (scan code 0x1C) reads as at each of `polls` polls, after the events.
std::string ReturnOverPolls(DirectInput& input, int polls) {
    std::string seen;
    for (int i = 0; i < polls; ++i) {
        input.Poll();
        seen += input.IsKeyDown(0x1C) ? 'H' : '.';
    }
    return seen;
}

}  // namespace

// Keys are read once a frame, but every press the event queue saw is shown: taps shorter than
// a frame, and a release and press again within one frame.
TEST_F(DirectInputTest, ShortTapsBetweenPollsAreNotLost) {
    struct Case {
        const char* what;
        const char* events;  // d down, u up, r the keyboard's repeat; '|' a poll in between
        const char* seen;    // Return at every poll, H held: the polls between events first
    };
    const Case cases[] = {
        {"tap within one frame", "du", "H.."},
        {"two taps within one frame", "dudu", "H.H.."},
        {"held, then released and pressed again within a frame", "d|ud", "H.HH"},
        {"repeats are not presses", "drrru", "H.."},
        {"a plain hold", "d", "HHH"},
        {"a flood of taps is bounded", "dudududududududu", "H.H.H.H...."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string seen;
        int between = 0;
        for (const char* e = c.events; *e; ++e) {
            if (*e == 'd') PushKey(SDL_SCANCODE_RETURN, true);
            if (*e == 'u') PushKey(SDL_SCANCODE_RETURN, false);
            if (*e == 'r') PushRepeat(SDL_SCANCODE_RETURN);
            if (*e == '|') {
                seen += ReturnOverPolls(input, 1);
                ++between;
            }
        }
        seen += ReturnOverPolls(input, int(strlen(c.seen)) - between);
        EXPECT_EQ(std::string(c.seen), seen);
        PushKey(SDL_SCANCODE_RETURN, false);
        ReturnOverPolls(input, 6);
    }
}

TEST_F(DirectInputTest, ShortMouseClicksBetweenPollsAreNotLost) {
    PushButton(SDL_BUTTON_LEFT, true);
    PushButton(SDL_BUTTON_LEFT, false);
    input.Poll();
    EXPECT_TRUE(input.Device(DirectInputDevice::Mouse, 0)->AnyHeld());
    input.Poll();
    EXPECT_FALSE(input.Device(DirectInputDevice::Mouse, 0)->AnyHeld());
}

// A joystick button pressed and let go between two polls: SDL reports both in its queue, the
// button state at the poll says released; the press still shows for one poll. On a gamepad the
// device button is the one its mapping binds (the virtual pad's button 5 is its Guide button).
TEST_F(DirectInputTest, ShortJoystickButtonPressesAreNotLost) {
    SDL_Joystick* j = AttachJoystick(SDL_JOYSTICK_TYPE_GAMECONTROLLER);
    ASSERT_NE(j, nullptr) << SDL_GetError();
    input.Poll();
    ASSERT_EQ(input.DeviceCount(DirectInputDevice::Joystick), 1u);
    auto* pad = static_cast<DirectInputDevice_Joystick*>(input.Device(DirectInputDevice::Joystick, 0));
    ASSERT_TRUE(pad->IsGamePad());
    for (bool down : {true, false}) {
        SDL_Event e{};
        e.type = down ? SDL_JOYBUTTONDOWN : SDL_JOYBUTTONUP;
        e.jbutton.which = SDL_JoystickInstanceID(j);
        e.jbutton.button = 5;
        e.jbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    input.Poll();
    EXPECT_EQ(pad->HeldButtons(), 1u << 5);
    input.Poll();
    EXPECT_EQ(pad->HeldButtons(), 0u);
}

// The same on a joystick without a game-controller mapping: the device's own button numbers.
TEST_F(DirectInputTest, ShortPlainJoystickButtonPressesAreNotLost) {
    SDL_Joystick* j = AttachJoystick(SDL_JOYSTICK_TYPE_ARCADE_STICK);
    ASSERT_NE(j, nullptr) << SDL_GetError();
    input.Poll();
    ASSERT_EQ(input.DeviceCount(DirectInputDevice::Joystick), 1u);
    auto* stick = static_cast<DirectInputDevice_Joystick*>(input.Device(DirectInputDevice::Joystick, 0));
    ASSERT_FALSE(stick->IsGamePad());
    for (bool down : {true, false}) {
        SDL_Event e{};
        e.type = down ? SDL_JOYBUTTONDOWN : SDL_JOYBUTTONUP;
        e.jbutton.which = SDL_JoystickInstanceID(j);
        e.jbutton.button = 6;
        e.jbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    input.Poll();
    EXPECT_EQ(stick->HeldButtons(), 1u << 6);
    input.Poll();
    EXPECT_EQ(stick->HeldButtons(), 0u);
}

namespace {
// Mouse movement turns into a direction only past 50 counts on an axis, in either sense.
TEST_F(DirectInputTest, MouseMovementNeedsMoreThanFiftyCounts) {
    auto* mouse = static_cast<DirectInputDevice_Mouse*>(input.Device(DirectInputDevice::Mouse, 0));
    const struct {
        int x, y, direction;
    } cases[] = {{0, 50, DirectInputDevice::None},  {0, 51, DirectInputDevice::Down}, {0, -50, DirectInputDevice::None},
                 {0, -51, DirectInputDevice::Up},   {50, 0, DirectInputDevice::None}, {51, 0, DirectInputDevice::Right},
                 {-50, 0, DirectInputDevice::None}, {-51, 0, DirectInputDevice::Left}};
    for (const auto& c : cases) {
        mouse->ClearState();
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.xrel = c.x;
        e.motion.yrel = c.y;
        SDL_PushEvent(&e);
        input.Poll();
        EXPECT_EQ(mouse->Direction(), c.direction) << c.x << "," << c.y;
    }
}

// The keyboard keeps every scan code from 1 to 255; 0 and codes past the table are no keys.
TEST_F(DirectInputTest, EveryScanCodeOfTheTableIsKept) {
    auto* keyboard = static_cast<DirectInputDevice_Keyboard*>(input.Device(DirectInputDevice::Keyboard, 0));
    for (unsigned code : {1u, 0xEDu, 0xFFu}) {
        keyboard->SetLiveKey(code, true);
        EXPECT_TRUE(keyboard->IsLiveDown(code)) << code;
        keyboard->SetLiveKey(code, false);
        EXPECT_FALSE(keyboard->IsLiveDown(code)) << code;
    }
    keyboard->SetLiveKey(0, true);
    keyboard->SetLiveKey(256, true);
    EXPECT_FALSE(keyboard->IsLiveDown(0));
    EXPECT_FALSE(keyboard->IsLiveDown(256));
}
}  // namespace
