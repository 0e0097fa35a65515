// The window's idle pass reads the keyboard, mouse wheel and joysticks and hands navigation
// codes to the current screen: real SDL events pushed into SDL's queue under Xvfb.
#include "tests/SdlTestEvents.h"
#include "tests/TempFolder.h"
#include "engine/core/Settings.h"
#include "engine/input/DirectInput.h"
#include "engine/input/Input.h"
#include "engine/layout/Layout.h"
#include "engine/manager/GameManager.h"
#include "engine/manager/GameState.h"
#include "host/MainWindow.h"
#include "platform/RAL.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <stdlib.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using testsdl::PushKey;
// Records every navigation code that reaches it.
class NavigationLog : public GameState {
public:
    NavigationLog() : GameState(77) {}
    bool HandleNavigation(int* code) override {
        codes.push_back(*code);
        return true;
    }
    std::vector<int> codes;
};

class DeviceWiring : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_NE(getenv("DISPLAY"), nullptr) << "needs a display: run under xvfb-run";
        folder = testtmp::MakeFolder("wiring");
        setenv("XDG_DATA_HOME", folder.c_str(), 1);
    }
    static void TearDownTestSuite() { system(("rm -rf '" + folder + "'").c_str()); }
    void SetUp() override {
        GameManager::Destroy();
        RAL::ResetModule();
        Settings::Instance().ResetToDefaults();
        window = new MainWindow;
        ASSERT_TRUE(window->IsValid()) << SDL_GetError();
        log = new NavigationLog;
        GameManager::Instance()->RegisterState(log);
        window->Show();
        ASSERT_TRUE(TakeFocus());
        Pass();
        log->codes.clear();
    }
    bool Focused() const { return SDL_GetWindowFlags(window->Window()) & SDL_WINDOW_INPUT_FOCUS; }
    // Keyboard focus, as a player's click on the window would give it. Without a window manager
    // X grants it only once the window is mapped, which happens asynchronously, so the request
    // is repeated until the focus arrives or a deadline passes. No other test uses the display
    // meanwhile (these tests hold ctest's shared-devices lock), so once taken it stays.
    bool TakeFocus() {
        // A generous deadline: on a machine loaded by parallel builds the map can take seconds.
        const Uint32 deadline = SDL_GetTicks() + 20000;
        for (int i = 0; !Focused() && !SDL_TICKS_PASSED(SDL_GetTicks(), deadline); i++) {
            if (i % 100 == 99) {
                // A request made before the map completed is lost: map the window again.
                SDL_HideWindow(window->Window());
                SDL_ShowWindow(window->Window());
            }
            if (i % 20 == 0) {
                SDL_RaiseWindow(window->Window());
                SDL_SetWindowInputFocus(window->Window());
            }
            window->PumpEvents();
            SDL_Delay(5);
        }
        return Focused();
    }
    void TearDown() override {
        delete window;
        GameManager::Destroy();
    }
    void Pass() {
        window->PumpEvents();
        window->IdlePass();
    }
    // The codes delivered in one pass while the keys are held.
    std::vector<int> Holding(std::vector<SDL_Scancode> keys) {
        for (SDL_Scancode k : keys) PushKey(k, true);
        log->codes.clear();
        Pass();
        std::vector<int> codes = log->codes;
        EXPECT_TRUE(Focused()) << "the window lost the keyboard focus during the pass";
        for (SDL_Scancode k : keys) PushKey(k, false);
        Pass();
        log->codes.clear();
        return codes;
    }
    static std::string folder;
    MainWindow* window = nullptr;
    NavigationLog* log = nullptr;
};
std::string DeviceWiring::folder;
}  // namespace

TEST_F(DeviceWiring, KeysBecomeNavigationCodes) {
    ASSERT_NE(window->Devices(), nullptr);
    EXPECT_TRUE(window->Devices()->IsInitialised());
    EXPECT_EQ(Holding({SDL_SCANCODE_UP}), std::vector<int>{4});
    EXPECT_EQ(Holding({SDL_SCANCODE_RETURN}), std::vector<int>{3});
    EXPECT_EQ(Holding({SDL_SCANCODE_ESCAPE}), std::vector<int>{2});
    EXPECT_EQ(Holding({SDL_SCANCODE_ESCAPE, SDL_SCANCODE_LEFT}), std::vector<int>{6});
    EXPECT_EQ(Holding({SDL_SCANCODE_PAUSE}), std::vector<int>{1});
    EXPECT_TRUE(Holding({SDL_SCANCODE_A}).empty());
}

TEST_F(DeviceWiring, HeldDownArrowNavigatesOnEveryPass) {
    log->codes.clear();
    PushKey(SDL_SCANCODE_DOWN, true);
    for (int i = 0; i < 5; i++) Pass();
    EXPECT_EQ(log->codes, std::vector<int>(5, 5));
    PushKey(SDL_SCANCODE_DOWN, false);
    log->codes.clear();
    Pass();
    EXPECT_TRUE(log->codes.empty());
    EXPECT_TRUE(Focused());
}

// Alt+Enter turns full screen on and off, writes the setting, and its Return selects nothing;
// Return alone still selects. Alt is seen from the event's modifiers and, for events that carry
// none (as a script's), from the Alt key held.
TEST_F(DeviceWiring, AltEnterTogglesFullScreenAndItsReturnSelectsNothing) {
    struct Case {
        SDL_Scancode alt, enter;
        Uint16 mod;
    } cases[] = {{SDL_SCANCODE_LALT, SDL_SCANCODE_RETURN, KMOD_LALT},
                 {SDL_SCANCODE_RALT, SDL_SCANCODE_KP_ENTER, KMOD_RALT},
                 {SDL_SCANCODE_LALT, SDL_SCANCODE_RETURN, 0}};
    bool on = RAL::IsFullscreen();
    for (const Case& c : cases) {
        SCOPED_TRACE(SDL_GetScancodeName(c.enter) + std::string(c.mod ? " with modifiers" : " without"));
        PushKey(c.alt, true, c.mod);
        PushKey(c.enter, true, c.mod);
        log->codes.clear();
        Pass();
        EXPECT_TRUE(log->codes.empty());
        on = !on;
        EXPECT_EQ(RAL::IsFullscreen(), on);
        EXPECT_EQ(Settings::Instance().Get("fullscreen").ToBool(), on);
        PushKey(c.enter, false, c.mod);
        PushKey(c.alt, false);
        Pass();
        log->codes.clear();
    }
    EXPECT_EQ(Holding({SDL_SCANCODE_RETURN}), std::vector<int>{3});
    EXPECT_EQ(RAL::IsFullscreen(), on);
}

TEST_F(DeviceWiring, WheelTurnsNavigateOnceAndTheLastTurnCounts) {
    SDL_Event w{};
    w.type = SDL_MOUSEWHEEL;
    w.wheel.windowID = SDL_GetWindowID(window->Window());
    log->codes.clear();
    w.wheel.y = 1;
    SDL_PushEvent(&w);
    Pass();
    Pass();
    EXPECT_EQ(log->codes, std::vector<int>{4});
    log->codes.clear();
    SDL_PushEvent(&w);
    w.wheel.y = -2;
    SDL_PushEvent(&w);
    Pass();
    EXPECT_EQ(log->codes, std::vector<int>{5});
    EXPECT_TRUE(Focused());
}

TEST_F(DeviceWiring, JoystickNavigates) {
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 4, 1);
    ASSERT_GE(index, 0) << SDL_GetError();
    SDL_Joystick* j = SDL_JoystickOpen(index);
    ASSERT_NE(j, nullptr);
    Pass();
    EXPECT_EQ(window->Devices()->DeviceCount(DirectInputDevice::Joystick), 1u);
    // The codes of one pass with the stick held so.
    auto passWith = [&]() {
        log->codes.clear();
        Pass();
        return log->codes;
    };
    SDL_JoystickSetVirtualHat(j, 0, SDL_HAT_RIGHT);
    EXPECT_EQ(passWith(), std::vector<int>{7});
    SDL_JoystickSetVirtualHat(j, 0, SDL_HAT_CENTERED);
    SDL_JoystickSetVirtualButton(j, 1, SDL_PRESSED);
    EXPECT_EQ(passWith(), std::vector<int>{2});  // an odd button goes back
    SDL_JoystickSetVirtualButton(j, 1, SDL_RELEASED);
    EXPECT_TRUE(passWith().empty());
    SDL_JoystickClose(j);
    SDL_JoystickDetachVirtual(index);
}

// Typed text reaches a layout's edit field: SDL text input (UTF-8) becomes 8-bit characters,
// Backspace and Enter are the field's editing keys.
TEST_F(DeviceWiring, TypedTextReachesTheEditedLayoutField) {
    Layout layout(nullptr, nullptr, nullptr);
    layout.LoadFromText(
        R"(<layout><nowait/><item id="f"><text value="$name"/><size value="100,20"/><alpha value="1"/></item>
      <animation><item value="f"><maxlength value="8"/><clickable/></item></animation></layout>)");
    layout.GotoAnimation("main");
    Input input(nullptr);
    RAL::SetScreenMetrics(480, 320, 480, 320, 1.0f);
    RAL::FitViewport(-1, false);
    auto Step = [&](int kind) {
        if (kind >= 0) {
            PointerEvent e{10.0f, 10.0f, kind, 0.0, 1};
            input.HandlePointer(e);
        }
        input.Update();
        layout.Update(1.0f / 60.0f, &input);
        layout.Draw();
    };
    Step(-1);
    Step(PointerEvent::Down);
    Step(PointerEvent::Up);
    ASSERT_TRUE(Layout_TextInputWanted());
    auto Type = [&](const char* text) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        std::snprintf(e.text.text, sizeof e.text.text, "%s", text);
        SDL_PushEvent(&e);
        window->PumpEvents();
        window->HandTypedCharacter();
        Step(-1);
    };
    auto Key = [&](SDL_Keycode sym) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = sym;
        SDL_PushEvent(&e);
        window->PumpEvents();
        window->HandTypedCharacter();
        Step(-1);
    };
    Type("K");
    Type("\xC3\xA9");  // é
    Type("x");
    Key(SDLK_BACKSPACE);
    Step(-1);
    EXPECT_STREQ(layout.GetVariable("name").CStr(), "K\xE9");

    // A burst in one event (an input method's word, a script's text) and the keys typed after it
    // arrive one a frame, in order: none is lost and Return waits its turn.
    Type("AB\xC3\xA9Z");
    Key(SDLK_BACKSPACE);
    Key(SDLK_RETURN);
    for (int i = 0; i < 4 && Layout_TextInputWanted(); i++) {
        window->HandTypedCharacter();
        Step(-1);
    }
    EXPECT_FALSE(Layout_TextInputWanted());
    EXPECT_STREQ(layout.GetVariable("name").CStr(),
                 "K\xE9"
                 "AB\xE9");
}

// While the cursor is hidden (play), SDL's relative mouse mode is on and a movement reaches the
// input as one relative move (identifier -1) of exactly that movement, without the cursor being
// put back (which would make a second event); with the cursor shown again the mode is off and
// moves without a button send nothing.
TEST_F(DeviceWiring, HiddenCursorMovesAreRelative) {
    Input* input = GameManager::Instance()->GetInput();
    ASSERT_NE(input, nullptr);
    auto Motion = [&](int x, int y, int dx, int dy) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = SDL_GetWindowID(window->Window());
        e.motion.x = x;
        e.motion.y = y;
        e.motion.xrel = dx;
        e.motion.yrel = dy;
        SDL_PushEvent(&e);
        window->PumpEvents();
    };
    RAL::SetCursorVisible(false);
    Pass();
    ASSERT_TRUE(SDL_GetRelativeMouseMode()) << SDL_GetError();
    PointerSlot* slot = input->FindPointer(-1);
    Motion(100, 100, 3, -2);
    slot = input->FindPointer(-1);
    ASSERT_NE(slot, nullptr);
    const PointerEvent first = slot->latest[PointerEvent::RelativeMove];
    EXPECT_EQ(first.pointer, -1);
    EXPECT_GT(first.x, 0.0f);
    EXPECT_LT(first.y, 0.0f);
    EXPECT_FLOAT_EQ(first.x / first.y, -1.5f) << "the movement's own proportions";
    // The same movement again, at a far position: only the movement counts.
    slot->latest[PointerEvent::RelativeMove].x = slot->latest[PointerEvent::RelativeMove].y = 0.0f;
    Motion(900, 10, 3, -2);
    EXPECT_FLOAT_EQ(slot->latest[PointerEvent::RelativeMove].x, first.x);
    EXPECT_FLOAT_EQ(slot->latest[PointerEvent::RelativeMove].y, first.y);
    // No movement, no event.
    slot->latest[PointerEvent::RelativeMove].x = 0.0f;
    Motion(400, 300, 0, 0);
    EXPECT_EQ(slot->latest[PointerEvent::RelativeMove].x, 0.0f);

    RAL::SetCursorVisible(true);
    Pass();
    EXPECT_FALSE(SDL_GetRelativeMouseMode());
    Motion(420, 300, 20, 0);
    EXPECT_EQ(slot->latest[PointerEvent::RelativeMove].x, 0.0f) << "a plain move in the menus is no pointer event";
}
