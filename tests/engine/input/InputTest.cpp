// Triggers, capture and binding, navigation and pointer slots of the input hub.
#include "engine/core/Settings.h"
#include "engine/input/Input.h"
#include "engine/input/KeyNames.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

// Builds a keyboard event: a cleared event with only the code and name set. The kind and device
// are left as Clear leaves them, and the tests show that a key binding then matches on its code,
// whatever the name.
DeviceEvent Key(unsigned code, const char* name = "") {
    DeviceEvent e;
    e.Clear();
    e.code = code;
    e.SetName(name);
    return e;
}

// Builds a device event with an explicit kind. The kinds used here are 1, a stick direction (code
// 8 is stored as "Joy 1 Right"), and 2, a button whose code is a bit mask such as 1u << 3.
DeviceEvent Joy(uint32_t kind, uint32_t code, uint32_t device, const char* name = "") {
    DeviceEvent e;
    e.Clear();
    e.kind = kind;
    e.code = code;
    e.device = device;
    e.SetName(name);
    return e;
}

// Trigger identifiers: player 1 holds 0..7 and player 2 holds 8..15, so P2Fire is P1Fire plus 8.
enum { P1Up = 0, P1Fire = 4, P1Slow = 6, P2Fire = 12 };

// Each test gets a fresh Input with all sixteen game triggers, but it sits on the process-wide
// Settings instance. Tests that write bindings must clear those keys again, as the round-trip test
// does at its end.
class InputTest : public ::testing::Test {
protected:
    InputTest() : input(&Settings::Instance()) { input.AddGameTriggers(); }
    // One idle pass: the host's events, then the manager's update.
    void Pass(std::initializer_list<DeviceEvent> events = {}, int navigation = 0) {
        // Device events are handed over before Navigate and Update, the order a host follows
        // within one pass.
        for (const DeviceEvent& e : events) input.HandleDeviceEvent(e);
        input.Navigate(navigation);
        // Update closes the pass. A trigger hit by an event stays pressed after it, and only the
        // next Update without such an event releases it.
        input.Update();
    }
    Input input;
};

TEST_F(InputTest, SixteenTriggersWithTheirDefaults) {
    ASSERT_EQ(input.TriggerCount(), 16u);
    const struct {
        int id;
        const char* name;
        const char* label;
        unsigned code;
    } rows[] = {{0, "p1up", "Up", 0xC8},       {1, "p1down", "Down", 0xD0},  {2, "p1left", "Left", 0xCB},
                {3, "p1right", "Right", 0xCD}, {4, "p1fire", "Fire", 0x9D},  {5, "p1nova", "Nova", 0xB8},
                {6, "p1slow", "Slow", 0},      {7, "p1fast", "Fast", 0x36},  {8, "p2up", "Up", 0x11},
                {9, "p2down", "Down", 0x1F},   {10, "p2left", "Left", 0x1E}, {11, "p2right", "Right", 0x20},
                {12, "p2fire", "Fire", 0x1D},  {13, "p2nova", "Nova", 0x38}, {14, "p2slow", "Slow", 0},
                {15, "p2fast", "Fast", 0x2A}};
    // Keeps the table and the TriggerCount check in step: the build fails if a row is missing.
    static_assert(sizeof rows / sizeof rows[0] == 16, "every trigger of both players");
    for (const auto& r : rows) {
        InputTrigger* t = input.GetTrigger(r.id);
        ASSERT_NE(t, nullptr);
        EXPECT_STREQ(t->name.CStr(), r.name);
        EXPECT_STREQ(t->label.CStr(), r.label);
        EXPECT_EQ(t->binding.code, r.code);
        EXPECT_EQ(t->binding.kind, 0u);
        EXPECT_STREQ(t->binding.name, KeyName(r.code));
        // Both slow triggers default to code 0, so they start unbound and IsEmpty reports true for
        // them.
        EXPECT_EQ(t->binding.IsEmpty(), r.code == 0);
    }
    EXPECT_EQ(input.GetTrigger(16), nullptr);
    EXPECT_FALSE(input.IsPressed(99));
    StringDyn text;
    // A binding is written as decimal fields, code-kind-device-0-name. So 0xC8 becomes
    // "200-0-0-0-Up".
    Input::FormatBinding(input.GetTrigger(P1Up)->binding, text);
    EXPECT_STREQ(text.CStr(), "200-0-0-0-Up");
}

// Each loop round sends the key again, so it stays pressed and holdCount counts the Updates: 1, 2,
// then 3. The final Update arrives with no event, which releases the trigger and resets holdCount
// to 0.
TEST_F(InputTest, HeldKeyPressesEveryPassAndReleasesAtTheNextUpdate) {
    for (int i = 0; i < 3; ++i) {
        input.HandleDeviceEvent(Key(0xC8));
        EXPECT_TRUE(input.IsPressed(P1Up));
        input.Update();
        EXPECT_TRUE(input.IsPressed(P1Up));
        EXPECT_EQ(input.GetTrigger(P1Up)->holdCount, i + 1);
    }
    input.Update();
    EXPECT_FALSE(input.IsPressed(P1Up));
    EXPECT_EQ(input.GetTrigger(P1Up)->holdCount, 0);
}

// Only p1down is checked after the odd events. Neither the event from device 7 nor the empty event
// may press it.
TEST_F(InputTest, EventsMatchOnNumbersNotNames) {
    input.HandleDeviceEvent(Key(0xC8, "Whatever"));
    EXPECT_TRUE(input.IsPressed(P1Up));
    input.HandleDeviceEvent(Joy(0, 0xC8, 7));               // same code, another device
    input.HandleDeviceEvent(DeviceEvent{0, 0, 0, 0, {0}});  // empty: ignored
    EXPECT_FALSE(input.IsPressed(1));
}

// One key bound to two triggers presses both. Two button bits on one device also work as two
// separate bindings.
TEST_F(InputTest, TwoTriggersOnOneKeyAndTwoJoystickButtons) {
    input.GetTrigger(P2Fire)->binding = Key(0x9D);
    input.HandleDeviceEvent(Key(0x9D));
    EXPECT_TRUE(input.IsPressed(P1Fire));
    EXPECT_TRUE(input.IsPressed(P2Fire));
    // The first Update keeps the key presses and the second drops them. The joystick half
    // therefore starts with nothing pressed.
    input.Update();
    input.Update();
    input.GetTrigger(P1Fire)->binding = Joy(2, 1u << 0, 1234);
    input.GetTrigger(P2Fire)->binding = Joy(2, 1u << 3, 1234);
    Pass({Joy(2, 1u << 0, 1234), Joy(2, 1u << 3, 1234)});
    EXPECT_TRUE(input.IsPressed(P1Fire));
    EXPECT_TRUE(input.IsPressed(P2Fire));
}

// StartCapture empties the trigger's binding at once. Events in passes that still carry device
// events are ignored, and only the first event after a quiet pass becomes the binding.
TEST_F(InputTest, CaptureWaitsForAQuietPassThenBinds) {
    input.StartCapture(P1Fire);
    EXPECT_TRUE(input.IsCapturing());
    EXPECT_TRUE(input.GetTrigger(P1Fire)->binding.IsEmpty());
    // Return is still held from choosing the entry: nothing is captured.
    Pass({Key(0x1C, "Return")}, 3);
    Pass({Key(0x1C, "Return")}, 3);
    EXPECT_TRUE(input.IsCapturing());
    EXPECT_FALSE(input.IsPressed(P1Fire));
    Pass();  // released: one pass without device events
    EXPECT_TRUE(input.IsCapturing());
    input.HandleDeviceEvent(Key(0x39, "Space"));
    EXPECT_FALSE(input.IsCapturing());
    EXPECT_EQ(input.BoundThisPass(), input.GetTrigger(P1Fire));
    EXPECT_FALSE(input.IsPressed(P1Fire));  // the binding event does not press
    input.Navigate(3);
    EXPECT_EQ(input.NavigationPressed(), 0);  // nor navigate
    input.Update();
    // The notice is consumed when read, so a second call returns false.
    EXPECT_TRUE(input.TakeBindingNotice());
    EXPECT_FALSE(input.TakeBindingNotice());
    EXPECT_EQ(input.GetTrigger(P1Fire)->binding.code, 0x39u);
    EXPECT_STREQ(input.GetTrigger(P1Fire)->binding.name, "Space");
    Pass({Key(0x39)});
    EXPECT_TRUE(input.IsPressed(P1Fire));
}

// The Escape event itself is not bound. The "back" navigation in the same pass ends the capture
// and leaves the trigger empty, and SaveBindings stores an empty binding as "".
TEST_F(InputTest, CapturingEscapeLeavesTheTriggerUnbound) {
    input.StartCapture(P1Fire);
    Pass();
    input.HandleDeviceEvent(Key(0x01, "Esc"));
    input.Navigate(2);  // the host turns Escape into "back"
    input.Update();
    EXPECT_TRUE(input.GetTrigger(P1Fire)->binding.IsEmpty());
    input.SaveBindings();
    EXPECT_STREQ(Settings::Instance().Get("p1fire").CStr(), "");
}

// An out-of-range trigger id arms nothing, and a second StartCapture leaves the first one armed.
// EndCapture stops without binding, yet it still raises the binding notice.
TEST_F(InputTest, CaptureEdgeCases) {
    input.StartCapture(77);  // unknown: nothing armed
    EXPECT_FALSE(input.IsCapturing());
    input.StartCapture(P1Fire);
    input.StartCapture(P1Up);  // a capture is armed already: ignored
    EXPECT_FALSE(input.GetTrigger(P1Up)->binding.IsEmpty());
    input.EndCapture();
    EXPECT_FALSE(input.IsCapturing());
    EXPECT_TRUE(input.TakeBindingNotice());
    EXPECT_TRUE(input.GetTrigger(P1Fire)->binding.IsEmpty());
}

// NavigationPressed reports a code only when it differs from the previous one. Navigate(0)
// followed by Navigate(4) makes 4 pressed again, even with no Update between them.
TEST_F(InputTest, NavigationPressedOnlyOnTheFirstPass) {
    input.Navigate(4);
    EXPECT_EQ(input.NavigationPressed(), 4);
    EXPECT_EQ(input.NavigationHeld(), 4);
    input.Update();
    input.Navigate(4);
    EXPECT_EQ(input.NavigationPressed(), 0);
    EXPECT_EQ(input.NavigationHeld(), 4);
    input.Navigate(0);
    input.Navigate(4);
    EXPECT_EQ(input.NavigationPressed(), 4);
}

// Every number must be a plain decimal that fits in 32 bits. A sign, a leading space, an empty
// field, fewer than four fields or 4294967296 all fail. The name is everything after the fourth
// dash, truncated: the 40-digit name keeps its first 31 characters.
TEST(InputBindings, ParsingTable) {
    const struct {
        const char* text;
        bool ok;
        uint32_t code, kind, device;
        const char* name;
    } cases[] = {
        {"29-0-0-0-Left Ctrl", true, 29, 0, 0, "Left Ctrl"},
        {"200-0-0-0-Up", true, 200, 0, 0, "Up"},
        {"8-1-4000000000-0-Joy 1 Right", true, 8, 1, 4000000000u, "Joy 1 Right"},
        {"2-2-17-0-Joy 2 Btn. 2", true, 2, 2, 17, "Joy 2 Btn. 2"},
        {"57-0-0-0-Num -", true, 57, 0, 0, "Num -"},  // names may hold '-'
        {"57-0-0-0", true, 57, 0, 0, ""},
        {"57-0-0-0-0123456789012345678901234567890123456789", true, 57, 0, 0, "0123456789012345678901234567890"},
        {"abc", false, 0, 0, 0, ""},
        {"", false, 0, 0, 0, ""},
        {"1-2-3", false, 0, 0, 0, ""},
        {"-1-0-0-0-x", false, 0, 0, 0, ""},
        {" 1-0-0-0-x", false, 0, 0, 0, ""},
        {"4294967296-0-0-0-x", false, 0, 0, 0, ""},
        {"1--0-0-x", false, 0, 0, 0, ""},
        {"1-0-0-0x", true, 1, 0, 0, ""},
    };
    for (const auto& c : cases) {
        DeviceEvent e;
        // Presets a stale code, so each failing case also proves that ParseBinding empties the
        // event rather than leaving old fields behind.
        e.code = 99;
        EXPECT_EQ(Input::ParseBinding(c.text, e), c.ok) << c.text;
        EXPECT_EQ(e.code, c.code) << c.text;
        EXPECT_EQ(e.kind, c.kind) << c.text;
        EXPECT_EQ(e.device, c.device) << c.text;
        EXPECT_STREQ(e.name, c.name) << c.text;
        if (!c.ok) {
            EXPECT_TRUE(e.IsEmpty()) << c.text;
        }
    }
}

// The value 0xDEADBEEF goes out as decimal 3735928559 and comes back unchanged.
TEST_F(InputTest, BindingsRoundTripThroughTheSettings) {
    Settings& s = Settings::Instance();
    // A joystick direction on p1up, a stored keyboard value on p1fire, garbage on p1down,
    // nothing on p1left.
    input.GetTrigger(P1Up)->binding = Joy(1, 8, 0xDEADBEEF, "Joy 1 Right");
    input.SaveBindings();
    EXPECT_STREQ(s.Get("p1up").CStr(), "8-1-3735928559-0-Joy 1 Right");
    // Passes either when Set reports success or when the key already holds exactly this text.
    ASSERT_TRUE(s.Set("p1fire", "29-0-0-0-Left Ctrl") || s.Get("p1fire").Compare("29-0-0-0-Left Ctrl") == 0);
    s.Set("p1down", "abc");
    s.Set("p1left", "");
    Input other(&s);
    other.AddGameTriggers();
    other.LoadBindings();
    const DeviceEvent& up = other.GetTrigger(P1Up)->binding;
    EXPECT_EQ(up.kind, 1u);
    EXPECT_EQ(up.code, 8u);
    EXPECT_EQ(up.device, 0xDEADBEEFu);
    EXPECT_STREQ(up.name, "Joy 1 Right");
    EXPECT_EQ(other.GetTrigger(P1Fire)->binding.code, 29u);
    EXPECT_STREQ(other.GetTrigger(P1Fire)->binding.name, "Left Ctrl");
    // A value that does not parse leaves the trigger unbound. An empty value keeps the default
    // instead, as p1left's 0xCB shows.
    EXPECT_TRUE(other.GetTrigger(1)->binding.IsEmpty());  // "abc"
    EXPECT_EQ(other.GetTrigger(2)->binding.code, 0xCBu);  // empty value keeps the default
    // The joystick binding works: its event presses p1up.
    other.HandleDeviceEvent(Joy(1, 8, 0xDEADBEEF));
    EXPECT_TRUE(other.IsPressed(P1Up));
    // Clears every key this test wrote, so later tests load the defaults from the shared Settings.
    for (const char* key : {"p1up", "p1down", "p1left", "p1fire"}) s.Set(key, "");
}

// A relative move with pointer -1 is stored in thousandths: 120 becomes 0.12 and -40 becomes
// -0.04. The slot stays inactive, and the event's zero time is replaced by the current wall-clock
// time in seconds.
TEST_F(InputTest, RelativeMoveGoesToAnInactiveSlot) {
    PointerEvent e{120.0f, -40.0f, PointerEvent::RelativeMove, 0.0, -1};
    input.HandlePointer(e);
    PointerSlot* slot = input.FindPointer(-1);
    ASSERT_NE(slot, nullptr);
    EXPECT_FLOAT_EQ(slot->x, 0.12f);
    EXPECT_FLOAT_EQ(slot->y, -0.04f);
    EXPECT_FALSE(slot->active);
    EXPECT_GT(slot->latest[PointerEvent::RelativeMove].time, 1.6e9);  // "now", in seconds since 1970
    EXPECT_FALSE(input.IsIdle());
}

// Down claims an active slot, and later drags with the same pointer id reuse it. Each event kind
// keeps its last two times in previous and latest.
TEST_F(InputTest, ButtonDownDragUp) {
    input.HandlePointer(PointerEvent{10, 20, PointerEvent::Down, 5.0, 1});
    PointerSlot* slot = input.FindPointer(1);
    ASSERT_NE(slot, nullptr);
    EXPECT_TRUE(slot->active);
    input.HandlePointer(PointerEvent{11, 21, PointerEvent::Drag, 5.1, 1});
    input.HandlePointer(PointerEvent{12, 22, PointerEvent::Drag, 5.2, 1});
    EXPECT_EQ(input.FindPointer(1), slot);
    EXPECT_TRUE(input.IsPointerHeld(slot));
    EXPECT_DOUBLE_EQ(slot->previous[PointerEvent::Drag].time, 5.1);
    EXPECT_DOUBLE_EQ(slot->latest[PointerEvent::Drag].time, 5.2);
    input.Update();
    EXPECT_EQ(input.ActivePointers(), 1);
    // Up frees the slot at once, but ActivePointers drops to 0 only at the next Update. The test
    // checks IsIdle only after one more Update.
    input.HandlePointer(PointerEvent{12, 22, PointerEvent::Up, 5.3, 1});
    EXPECT_FALSE(slot->active);
    EXPECT_FALSE(input.IsPointerHeld(slot));
    input.Update();
    EXPECT_EQ(input.ActivePointers(), 0);
    input.Update();
    EXPECT_TRUE(input.IsIdle());
}

// With all ten slots active, an eleventh Down clears every slot and takes slot 0.
TEST_F(InputTest, TheEleventhPointerClearsAllSlots) {
    for (int id = 1; id <= 10; ++id) input.HandlePointer(PointerEvent{float(id), 0, PointerEvent::Down, 1.0, id});
    for (int id = 1; id <= 10; ++id) ASSERT_TRUE(input.Slot(id - 1)->active);
    input.HandlePointer(PointerEvent{0, 0, PointerEvent::Down, 1.0, 11});
    EXPECT_EQ(input.Slot(0)->pointer, 11);
    EXPECT_TRUE(input.Slot(0)->active);
    for (int i = 1; i < 10; ++i) EXPECT_FALSE(input.Slot(i)->active);
    // After the slot count is set to 4, pointer 11 is no longer found.
    input.SetPointerSlots(4);
    EXPECT_EQ(input.PointerSlotCount(), 4);
    EXPECT_EQ(input.FindPointer(11), nullptr);
}

}  // namespace
