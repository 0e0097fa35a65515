// Gamepads through SDL's game-controller layer, driven with SDL's virtual controllers: menus from
// the face buttons, d-pad and stick; both players' default pad bindings, one pad each; hot-plug;
// the player's own mapping file; pad names for the controls pages; rumble on a ship's loss.
#include "tests/TempFolder.h"
#include "tests/support/VirtualPad.h"
#include "engine/core/Settings.h"
#include "engine/input/DevicePump.h"
#include "engine/input/DirectInput.h"
#include "engine/input/Input.h"
#include "engine/input/PadNames.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Pad button numbers of a virtual controller (SDL maps them one to one).
enum {
    A = 0,
    B = 1,
    X = 2,
    Y = 3,
    Back = 4,
    Start = 6,
    LB = 9,
    RB = 10,
    DUp = 11,
    DDown = 12,
    DLeft = 13,
    DRight = 14
};

struct RumbleLog {
    int calls = 0;
    Uint16 low = 0, high = 0;
};

int SDLCALL RecordRumble(void* user, Uint16 low, Uint16 high) {
    RumbleLog* log = static_cast<RumbleLog*>(user);
    log->calls++;
    log->low = low;
    log->high = high;
    return 0;
}

class GamePadTest : public ::testing::Test {
protected:
    GamePadTest() : input(&Settings::Instance()) { input.AddGameTriggers(); }
    void SetUp() override { ASSERT_TRUE(devices.Init(nullptr)); }
    void TearDown() override {
        for (SDL_Joystick* j : opened) SDL_JoystickClose(j);
        for (int i = SDL_NumJoysticks(); i-- > 0;)
            if (SDL_JoystickIsVirtual(i)) SDL_JoystickDetachVirtual(i);
        devices.Release();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    // A standard pad, opened by the test as well.
    SDL_Joystick* Plug(RumbleLog* rumble = nullptr, const char* name = "Test Pad") {
        const int index = testpad::AttachPad(name, rumble ? RecordRumble : nullptr, rumble);
        if (index < 0) return nullptr;
        SDL_Joystick* j = SDL_JoystickOpen(index);
        if (j) opened.push_back(j);
        return j;
    }
    int Pass() {
        devices.Poll();
        devices.UpdateNavigation();
        const int code = NavigationCodeFromDevices(devices, 0);
        input.Navigate(code);
        DeliverDeviceEvents(devices, input);
        input.Update();
        return code;
    }
    // The triggers pressed while a button is held (identifiers 0..15).
    std::vector<int> PressedWith(SDL_Joystick* j, int button) {
        SDL_JoystickSetVirtualButton(j, button, SDL_PRESSED);
        Pass();
        std::vector<int> pressed;
        for (int t = 0; t < 16; t++)
            if (input.IsPressed(t)) pressed.push_back(t);
        SDL_JoystickSetVirtualButton(j, button, SDL_RELEASED);
        Pass();
        return pressed;
    }
    DirectInput devices;
    Input input;
    std::vector<SDL_Joystick*> opened;
};

}  // namespace

TEST_F(GamePadTest, FaceButtonsDPadAndStickNavigateTheMenus) {
    SDL_Joystick* pad = Plug();
    ASSERT_NE(pad, nullptr) << SDL_GetError();
    Pass();
    ASSERT_NE(devices.GamePad(0), nullptr);
    EXPECT_TRUE(devices.GamePad(0)->IsGamePad());
    struct Case {
        int button;
        int code;  // 1 pause, 2 back, 3 confirm, 4 up, 5 down, 6 left, 7 right
    } const cases[] = {
        {A, 3},   {X, 3},     {B, 2},     {Y, 2},      {Back, 2}, {Start, 1},
        {DUp, 4}, {DDown, 5}, {DLeft, 6}, {DRight, 7}, {LB, 0},  // the shoulders do not steer the menus
    };
    for (const Case& c : cases) {
        SDL_JoystickSetVirtualButton(pad, c.button, SDL_PRESSED);
        EXPECT_EQ(Pass(), c.code) << "button " << c.button;
        SDL_JoystickSetVirtualButton(pad, c.button, SDL_RELEASED);
        EXPECT_EQ(Pass(), 0);
    }
    // The left stick, pushed past a quarter of its way from the rim.
    const struct {
        int axis, value, code;
    } sticks[] = {{1, -32768, 4}, {1, 32767, 5}, {0, -30000, 6}, {0, 30000, 7}, {0, -10000, 0}};
    for (const auto& s : sticks) {
        SDL_JoystickSetVirtualAxis(pad, s.axis, s.value);
        EXPECT_EQ(Pass(), s.code) << "axis " << s.axis << " at " << s.value;
        SDL_JoystickSetVirtualAxis(pad, s.axis, 0);
        Pass();
    }
}

TEST_F(GamePadTest, TwoPadsAreTwoPlayersWithTheDefaultBindings) {
    SDL_Joystick* one = Plug();
    SDL_Joystick* two = Plug();
    ASSERT_TRUE(one && two) << SDL_GetError();
    Pass();
    // Triggers: 0 up, 1 down, 2 left, 3 right, 4 fire, 5 Nova, 6 slow, 7 fast; player 2 is +8.
    const struct {
        int button;
        int trigger;
    } cases[] = {{A, 4}, {B, 5}, {LB, 6}, {RB, 7}, {DUp, 0}, {DDown, 1}, {DLeft, 2}, {DRight, 3}};
    for (const auto& c : cases) {
        EXPECT_EQ(PressedWith(one, c.button), std::vector<int>{c.trigger}) << "pad 1 button " << c.button;
        EXPECT_EQ(PressedWith(two, c.button), std::vector<int>{c.trigger + 8}) << "pad 2 button " << c.button;
    }
    // The stick moves too, diagonals included.
    SDL_JoystickSetVirtualAxis(two, 0, -32768);
    SDL_JoystickSetVirtualAxis(two, 1, -32768);
    Pass();
    EXPECT_TRUE(input.IsPressed(8 + 0));
    EXPECT_TRUE(input.IsPressed(8 + 2));
    EXPECT_FALSE(input.IsPressed(0));
    SDL_JoystickSetVirtualAxis(two, 0, 0);
    SDL_JoystickSetVirtualAxis(two, 1, 0);
    Pass();

    // The keyboard's bindings still hold beside the pads; with the pad layer off only they do.
    input.SetPadDefaults(false);
    EXPECT_TRUE(PressedWith(one, A).empty());
}

TEST_F(GamePadTest, PadsComeAndGoWhileTheGameRuns) {
    Pass();
    EXPECT_EQ(devices.GamePad(0), nullptr);
    SDL_Joystick* one = Plug();
    SDL_Joystick* two = Plug();
    ASSERT_TRUE(one && two);
    Pass();
    ASSERT_NE(devices.GamePad(1), nullptr);
    const uint32_t second = devices.GamePad(1)->SdlInstance();
    // The first pad is pulled out: the other one becomes player 1's.
    const int index = [&] {
        for (int i = 0; i < SDL_NumJoysticks(); i++)
            if (SDL_JoystickGetDeviceInstanceID(i) == SDL_JoystickInstanceID(one)) return i;
        return -1;
    }();
    ASSERT_GE(index, 0);
    SDL_JoystickClose(one);
    opened.erase(opened.begin());
    ASSERT_EQ(SDL_JoystickDetachVirtual(index), 0);
    SDL_PumpEvents();
    Pass();
    Pass();
    ASSERT_NE(devices.GamePad(0), nullptr);
    EXPECT_EQ(uint32_t(devices.GamePad(0)->SdlInstance()), second);
    EXPECT_EQ(devices.GamePad(1), nullptr);
    EXPECT_EQ(PressedWith(two, A), std::vector<int>{4});
}

TEST_F(GamePadTest, MappingsComeFromThePlayersFileAndTheEnvironment) {
    // Two pads SDL's own database does not know (made-up USB identifiers). SDL takes virtual
    // devices' mappings from their driver, so the mappings are checked in SDL's database itself.
    const char* fileGuid = "03000000aabb0000ccdd000000000000";
    const char* envGuid = "03000000aabb0000ccee000000000000";
    SDL_JoystickGUID a = SDL_JoystickGetGUIDFromString(fileGuid), b = SDL_JoystickGetGUIDFromString(envGuid);
    ASSERT_EQ(SDL_GameControllerMappingForGUID(a), nullptr);
    const std::string folder = testtmp::MakeFolder("pads");
    const std::string file = folder + "/gamecontrollerdb.txt";
    FILE* f = fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fprintf(f, "# the player's own pads\n%s,Odd Pad,a:b3,b:b2,start:b5,leftx:a0,lefty:a1,platform:Linux,\n", fileGuid);
    fprintf(f, "this line is not a mapping\n");
    fclose(f);

    devices.Release();
    setenv("SDL_GAMECONTROLLERCONFIG", (std::string(envGuid) + ",Env Pad,a:b0,b:b1,platform:Linux,").c_str(), 1);
    devices.SetMappingFile(file.c_str());
    ASSERT_TRUE(devices.Init(nullptr));
    unsetenv("SDL_GAMECONTROLLERCONFIG");
    EXPECT_EQ(devices.UserMappings(), 1);
    char* mapping = SDL_GameControllerMappingForGUID(a);
    ASSERT_NE(mapping, nullptr);
    EXPECT_NE(std::string(mapping).find("Odd Pad,a:b3,b:b2"), std::string::npos) << mapping;
    SDL_free(mapping);
    mapping = SDL_GameControllerMappingForGUID(b);
    ASSERT_NE(mapping, nullptr);
    EXPECT_NE(std::string(mapping).find("Env Pad"), std::string::npos) << mapping;
    SDL_free(mapping);
    unlink(file.c_str());
    rmdir(folder.c_str());

    // A file that is not there is no reason to stop.
    devices.Release();
    devices.SetMappingFile("/nonexistent/gamecontrollerdb.txt");
    ASSERT_TRUE(devices.Init(nullptr));
    EXPECT_EQ(devices.UserMappings(), 0);
}

TEST_F(GamePadTest, BindingsShowPadNames) {
    // Two makes of pad: a binding names its device by the pad's identifier, which two pads of
    // one make share.
    SDL_Joystick* one = Plug();
    SDL_Joystick* two = Plug(nullptr, "Other Pad");
    ASSERT_TRUE(one && two);
    Pass();
    input.StartCapture(13);  // p2nova
    Pass();
    SDL_JoystickSetVirtualButton(two, LB, SDL_PRESSED);
    Pass();
    SDL_JoystickSetVirtualButton(two, LB, SDL_RELEASED);
    Pass();
    const DeviceEvent& bound = input.GetTrigger(13)->binding;
    EXPECT_STREQ(bound.name, "Pad 2 LB");
    char name[32] = "unchanged";
    ASSERT_TRUE(PadBindingName(devices, bound, name));
    EXPECT_STREQ(name, "Pad 2 LB");
    // A key binding is shown by its own name.
    EXPECT_FALSE(PadBindingName(devices, input.GetTrigger(4)->binding, name));
    EXPECT_STREQ(name, "Pad 2 LB");
    const struct {
        unsigned button;
        const char* name;
    } names[] = {{0, "A"}, {1, "B"}, {4, "Back"}, {6, "Start"}, {9, "LB"}, {10, "RB"}, {21, "LT"}, {22, "RT"}};
    for (const auto& n : names) EXPECT_STREQ(PadButtonName(n.button), n.name);
    EXPECT_EQ(PadButtonName(23), nullptr);
    Settings::Instance().Set("p2nova", "");
}

TEST_F(GamePadTest, ALostShipShakesItsPlayersPad) {
    RumbleLog first, second;
    ASSERT_NE(Plug(&first), nullptr);
    Pass();
    EXPECT_TRUE(devices.RumbleEnabled());
    EXPECT_TRUE(devices.RumbleShipLost(0));
    EXPECT_EQ(first.calls, 1);
    EXPECT_GT(first.low, 40000);
    EXPECT_EQ(first.low, first.high);
    // Player 2 has no pad yet.
    EXPECT_FALSE(devices.RumbleShipLost(1));
    ASSERT_NE(Plug(&second), nullptr);
    Pass();
    EXPECT_TRUE(devices.RumbleShipLost(1));
    EXPECT_EQ(second.calls, 1);
    EXPECT_EQ(first.calls, 1);
    // Turned off in the settings: nothing shakes.
    devices.SetRumbleEnabled(false);
    EXPECT_FALSE(devices.RumbleShipLost(0));
    EXPECT_EQ(first.calls, 1);
}

TEST_F(GamePadTest, ControlsPagesShowEachBindingByItsPadName) {
    SDL_Joystick* one = Plug();
    SDL_Joystick* two = Plug(nullptr, "Other Pad");
    ASSERT_TRUE(one && two);
    Pass();
    ASSERT_NE(devices.GamePad(1), nullptr);
    const uint32_t pad1 = devices.GamePad(0)->DeviceValue(), pad2 = devices.GamePad(1)->DeviceValue();
    ASSERT_NE(pad1, pad2);
    const uint32_t gone = pad1 ^ pad2 ^ 0x5a5a5a5au;  // a pad that is not plugged in
    const struct Case {
        uint32_t code, kind, device;
        const char* stored;
        const char* shown;
    } cases[] = {
        // Plugged pads: their own names, whatever the binding was stored with.
        {1u << A, DeviceEvent::JoystickButton, pad1, "Joy 1 Btn. 1", "Pad 1 A"},
        {1u << LB, DeviceEvent::JoystickButton, pad2, "", "Pad 2 LB"},
        {1u << Start, DeviceEvent::JoystickButton, pad1, "Pad 2 Start", "Pad 1 Start"},
        {1u << 21, DeviceEvent::JoystickButton, pad2, "Joy 2 Btn. 22", "Pad 2 LT"},
        {4, DeviceEvent::JoystickDirection, pad1, "Joy 1 Left", "Pad 1 Left"},
        // Not plugged in: the stored name, or one made from the numbers.
        {1u << B, DeviceEvent::JoystickButton, gone, "Pad 2 B", "Pad 2 B"},
        {1u << 3, DeviceEvent::JoystickButton, gone, "", "Joy Btn. 4"},
        {8, DeviceEvent::JoystickDirection, gone, "", "Joy Right"},
        // Keys keep their names; a key stored without one gets it from the key table.
        {0x9D, DeviceEvent::Key, 0, "Right Ctrl", "Right Ctrl"},
        {0x39, DeviceEvent::Key, 0, "", "Space"},
        {0, DeviceEvent::Key, 0, "", ""},
    };
    for (const Case& c : cases) {
        DeviceEvent b;
        b.Clear();
        b.code = c.code;
        b.kind = c.kind;
        b.device = c.device;
        b.SetName(c.stored);
        char shown[32] = "junk";
        BindingDisplayName(&devices, b, shown);
        EXPECT_STREQ(shown, c.shown) << "stored as '" << c.stored << "'";
    }
    // Without devices the stored names stand.
    DeviceEvent b;
    b.Clear();
    b.code = 1u << A;
    b.kind = DeviceEvent::JoystickButton;
    b.device = pad1;
    b.SetName("Joy 1 Btn. 1");
    char shown[32];
    BindingDisplayName(nullptr, b, shown);
    EXPECT_STREQ(shown, "Joy 1 Btn. 1");
}
