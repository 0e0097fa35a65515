// Pointers, navigation, focus and text editing, driven through the engine's real Input with
// pointer events in window pixels (the viewport is the 480 x 320 layout area, one pixel a unit).
#include "LayoutTestSupport.h"

#include "engine/input/Input.h"
#include "platform/RAL.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace layouttest;

namespace {
class LayoutInput : public testing::Test {
protected:
    Input input{nullptr};
    void SetUp() override {
        RAL::SetScreenMetrics(480, 320, 480, 320, 1.0f);
        RAL::FitViewport(-1, false);
    }
    void Pointer(int kind, float x, float y, int pointer = 1) {
        PointerEvent e{x, y, kind, 0.0, pointer};
        input.HandlePointer(e);
    }
    // One pass: settle the input, update the layout (which may consume the navigation code).
    void Frame(Layout& L, int navigation = 0) {
        input.Navigate(navigation);
        input.Update();
        L.Update(1.0f / 60.0f, &input);
    }
};

// Buttons a (100,100 32x32 pivot 16,16 scale 2: covers 68..132) and b (unclickable, on top of c).
const char* kButtons = R"(<layout><nowait/>
  <item id="a"><position value="100,100"/><pivot value="16,16"/><size value="32,32"/><scale value="2"/><alpha value="1"/></item>
  <item id="c"><position value="300,100"/><size value="40,40"/><alpha value="1"/></item>
  <item id="b"><position value="300,100"/><size value="40,40"/><alpha value="1"/></item>
  <item id="d"><position value="300,250"/><size value="40,40"/><alpha value="1"/></item>
  <animation id="main">
    <item value="a"><onpress id="log" value=".P"/><onrelease id="log" value=".R"/><onclick id="log" value=".C"/>
      <onhold id="held" value="1"/><onup id="log" value=".U"/></item>
    <item value="c"><onclick id="clickc" value="1"/><shortcut value="ok"/></item>
    <item value="b"/>
    <item value="d"><onclick id="clickd" value="1"/><shortcut value="back"/></item>
  </animation></layout>)";
}  // namespace

TEST_F(LayoutInput, HitTestsWithPivotScaleAndCrop) {
    auto L = FromText(kButtons);
    L->GotoAnimation("main");
    Frame(*L);
    Layout_AnimationItem* a = Shown(*L, "a");
    struct {
        float x, y;
        int hit;
    } cases[] = {{131, 131, 1}, {68, 68, 1}, {132, 132, 1}, {133, 100, 0}, {67.9f, 100, 0}, {100, 100, 1}};
    for (auto& c : cases) EXPECT_EQ(L->HitTest(a, c.x, c.y), c.hit) << c.x << "," << c.y;
    EXPECT_EQ(L->HitTest(Shown(*L, "b"), 310, 110), -1) << "not clickable";
    a->current.SetF(Ch_Crop, 0, 8);
    a->current.SetF(Ch_Crop, 1, 8);
    a->current.SetF(Ch_Crop, 2, 16);
    a->current.SetF(Ch_Crop, 3, 16);
    // Cropped to 8..16 at scale 2: covers 68 + 16 .. 68 + 32, where the drawing puts it.
    EXPECT_EQ(L->HitTest(a, 90, 90), 1);
    EXPECT_EQ(L->HitTest(a, 80, 90), 0);
    EXPECT_EQ(L->HitTest(a, 101, 90), 0);
    a->hittable = false;
    EXPECT_EQ(L->HitTest(a, 100, 100), 0);
}

TEST_F(LayoutInput, PressReleaseClickInOrderAndDraggingOutOnlyReleases) {
    auto L = FromText(kButtons);
    L->GotoAnimation("main");
    Frame(*L);
    Pointer(PointerEvent::Down, 100, 100);
    Frame(*L);
    EXPECT_EQ(Var(*L, "log"), "P");
    Frame(*L);
    EXPECT_EQ(Var(*L, "held"), "1");
    Pointer(PointerEvent::Up, 100, 100);
    Frame(*L);
    EXPECT_EQ(Var(*L, "log"), "PRC");

    L->SetVariable("log", "");
    Pointer(PointerEvent::Down, 100, 100);
    Frame(*L);
    Pointer(PointerEvent::Drag, 200, 200);
    Frame(*L);
    Pointer(PointerEvent::Up, 200, 200);
    Frame(*L);
    EXPECT_EQ(Var(*L, "log"), "PR");
}

TEST_F(LayoutInput, AnUnclickableItemCoversWhatLiesBehindIt) {
    auto L = FromText(kButtons);
    L->GotoAnimation("main");
    Frame(*L);
    Pointer(PointerEvent::Down, 310, 110);
    Frame(*L);
    Pointer(PointerEvent::Up, 310, 110);
    Frame(*L);
    EXPECT_EQ(Var(*L, "clickc"), "");
}

TEST_F(LayoutInput, ShortcutsFocusEventsAndConsumedCommands) {
    auto L = FromText(kButtons);
    L->GotoAnimation("main");
    Frame(*L);
    Frame(*L, 3);  // activate with nothing focused: the ok shortcut
    EXPECT_EQ(Var(*L, "clickc"), "1");
    EXPECT_EQ(input.NavigationPressed(), 0) << "a used command is consumed";
    Frame(*L, 0);
    Frame(*L, 2);
    EXPECT_EQ(Var(*L, "clickd"), "1");

    // Focus a by pressing it; up then gives it its own event instead of moving the focus.
    Pointer(PointerEvent::Down, 100, 100);
    Frame(*L, 0);
    Pointer(PointerEvent::Up, 100, 100);
    Frame(*L, 0);
    L->SetVariable("log", "");
    Frame(*L, 4);
    EXPECT_EQ(Var(*L, "log"), "U");
    EXPECT_EQ(L->CurrentAnimation()->focus, Shown(*L, "a"));
}

TEST_F(LayoutInput, FocusMovesByAngleAndCycles) {
    // A 3 x 2 grid of focusable buttons.
    std::string xml = "<layout><nowait/>";
    const char* names[6] = {"g0", "g1", "g2", "g3", "g4", "g5"};
    for (int i = 0; i < 6; ++i)
        xml += std::string("<item id='") + names[i] + "'><position value='" + std::to_string(100 + 100 * (i % 3)) +
               "," + std::to_string(100 + 100 * (i / 3)) + "'/><size value='40,40'/><alpha value='1'/></item>";
    xml += "<animation>";
    for (int i = 0; i < 6; ++i) xml += std::string("<item value='") + names[i] + "'><clickable/></item>";
    xml += "</animation></layout>";
    auto L = FromText(xml);
    L->GotoAnimation("main");
    Frame(*L);
    auto Focus = [&]() -> std::string {
        Layout_AnimationItem* f = L->CurrentAnimation()->focus;
        for (int i = 0; i < 6; ++i)
            if (f && f->Name() == NameHash(names[i])) return names[i];
        return "none";
    };
    struct {
        int command;
        const char* expected;
    } steps[] = {
        {7, "g0"},                                   // nothing focused: cycle from the start
        {7, "g1"}, {5, "g4"}, {7, "g5"}, {7, "g0"},  // right of the last: cycles forward and wraps
        {6, "g5"},                                   // left of the first: cycles backwards and wraps
        {4, "g2"}, {6, "g1"}, {4, "g0"},             // up of the top row: cycles backwards
    };
    for (auto& s : steps) {
        Frame(*L, 0);
        Frame(*L, s.command);
        EXPECT_EQ(Focus(), s.expected) << "command " << s.command;
    }
}

TEST_F(LayoutInput, EditingAFieldFromTypedCharacters) {
    auto L = FromText(R"(<layout><nowait/><item id="name"><text value="$player"/><position value="10,10"/>
      <size value="200,20"/><alpha value="1"/></item>
      <item id="close"><size value="5,5"/><alpha value="1"/></item>
      <animation><item value="name"><maxlength value="3"/><clickable/></item>
        <item value="close"><shortcut value="back"/><onclick id="backed" value="1"/></item></animation></layout>)");
    L->SetVariable("player", "");
    L->GotoAnimation("main");
    Frame(*L);
    Pointer(PointerEvent::Down, 20, 20);
    Frame(*L);
    Pointer(PointerEvent::Up, 20, 20);
    Frame(*L);
    ASSERT_EQ(L->EditedItem(), Shown(*L, "name"));
    EXPECT_TRUE(Layout_TextInputWanted());
    for (const char* t : {"A", "b", "\xC3\xA9", "D", "\xE2\x82\xAC"}) {  // é becomes 0xE9; the euro sign is ignored
        Layout_TypeUTF8(t);
        L->Draw();
        L->Draw();
    }
    EXPECT_EQ(Var(*L, "player"), "Ab\xE9");
    Layout_TypeCharacter(8);
    L->Draw();
    L->Draw();
    EXPECT_EQ(Var(*L, "player"), "Ab");
    // Backspace and Space also raise back and confirm codes: while editing they are only text.
    Frame(*L, 2);
    Frame(*L, 3);
    EXPECT_EQ(Var(*L, "backed"), "");
    EXPECT_EQ(L->EditedItem(), Shown(*L, "name"));
    Layout_TypeCharacter(13);
    L->Draw();
    EXPECT_EQ(L->EditedItem(), nullptr);
    EXPECT_FALSE(Layout_TextInputWanted());
    Layout_TypeCharacter('z');
    L->Draw();
    EXPECT_EQ(Var(*L, "player"), "Ab");
    Frame(*L, 0);
    Frame(*L, 2);
    EXPECT_EQ(Var(*L, "backed"), "1") << "after editing, back works again";
}

// A fitted layout's view: the display's shape cut out of the declared area (its sides for a
// narrower display, its top and bottom for a wider one); with a width to keep, a display narrower
// than that keeps it and shows more above and below instead.
TEST_F(LayoutInput, TheViewFitsTheDisplayInsideTheDeclaredArea) {
    struct Case {
        int w, h;
        const char* fitWidth;
        float view[4];
    } cases[] = {
        {1024, 768, "", {26.6667f, 0, 453.3333f, 320}},
        {1024, 768, "<fitwidth value='400'/>", {26.6667f, 0, 453.3333f, 320}},  // 426.7 wide: kept as it is
        {1024, 768, "<fitwidth value='450'/>", {15, -8.75f, 465, 328.75f}},
        {1024, 768, "<fitwidth value='900'/>", {0, -20, 480, 340}},  // at most the whole area
        {1024, 768, "<fitwidth value='-5'/>", {26.6667f, 0, 453.3333f, 320}},
        {960, 400, "<fitwidth value='450'/>", {0, 60, 480, 260}},  // wider than the area: no change
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + " " + c.fitWidth);
        RAL::SetScreenMetrics(c.w, c.h, c.w, c.h, 1.0f);
        RAL::FitViewport(-1, false);
        auto L = FromText(std::string("<layout><fit/><area value='0,0,480,320'/>") + c.fitWidth +
                          "<item id='a'/><animation><item value='a'/></animation></layout>");
        L->GotoAnimation("main");
        L->Update(0.0f, nullptr);
        for (int i = 0; i < 4; i++) EXPECT_NEAR(L->View()[i], c.view[i], 1e-3) << i;
    }
}

TEST_F(LayoutInput, OverEventsFireByTheTargetsRectangleEvenWhenItIsNotClickable) {
    auto L = FromText(R"(<layout><nowait/>
      <item id="zone"><position value="100,100"/><size value="50,50"/><alpha value="1"/></item>
      <item id="mover"><alpha value="1"/><size value="2,2"/></item>
      <animation><item value="zone"/><item value="mover"><onover id="over" value="+1" name="zone"/>
        <onout id="out" value="+1" name="zone"/><key value="0"><position value="0,125"/></key>
        <key value="4"><position value="400,125"/></key></item></animation></layout>)");
    L->GotoAnimation("main");
    // x runs 0..400 over 4 s: inside 100..150 for 0.5 s of the 4.
    for (int i = 0; i < 240; ++i) L->Update(1.0f / 60.0f, nullptr);
    const float over = std::stof(Var(*L, "over")), out = std::stof(Var(*L, "out"));
    EXPECT_NEAR(over, 30, 2);
    EXPECT_NEAR(out, 210, 2);
}

TEST_F(LayoutInput, InputWaitsForAReleaseBeforeItCounts) {
    auto L = FromText(R"(<layout><item id="a"><position value="0,0"/><size value="100,100"/><alpha value="1"/></item>
      <animation><item value="a"><onpress id="pressed" value="+1"/></item></animation></layout>)");
    L->GotoAnimation("main");
    Pointer(PointerEvent::Down, 50, 50);  // held from the screen before
    for (int i = 0; i < 3; ++i) Frame(*L);
    EXPECT_EQ(Var(*L, "pressed"), "") << "a press held over from before the layout is not taken";
    Pointer(PointerEvent::Up, 50, 50);
    for (int i = 0; i < 3; ++i) Frame(*L);  // a quiet pass: the release is seen
    Pointer(PointerEvent::Down, 50, 50);
    Frame(*L);
    EXPECT_EQ(Var(*L, "pressed"), "1.000000");
}

TEST_F(LayoutInput, FollowersAndDraggedItemsMoveInTheirLeadersFrame) {
    auto L = FromText(R"(<layout><nowait/>
      <item id="leader"><position value="100,100"/><scale value="2"/><size value="50,50"/><alpha value="1"/></item>
      <item id="follower"><position value="10,5"/><size value="4,4"/><alpha value="1"/></item>
      <item id="knob"><size value="20,20"/><alpha value="1"/></item>
      <animation><item value="follower"><attach value="leader"/></item><item value="leader"/>
        <item value="knob"><anywhere/><onhold id="kx" value="?xr"/><onhold id="dx" value="?xd"/>
          <key value="0"><position value="$kx,200"/></key></item></animation></layout>)");
    L->SetVariable("kx", "300");
    L->GotoAnimation("main");
    Frame(*L);
    Layout_AnimationItem* f = Shown(*L, "follower");
    EXPECT_FLOAT_EQ(f->current.screen[0], 120.0f) << "attached even though the leader comes later in the file";
    EXPECT_FLOAT_EQ(f->current.screen[1], 110.0f);

    // Dragging the knob: ?xr is where the item goes (pointer plus grab offset), ?xd the movement.
    Pointer(PointerEvent::Down, 305, 205);
    Frame(*L);
    Pointer(PointerEvent::Drag, 325, 205);
    Frame(*L);
    EXPECT_EQ(Var(*L, "kx"), "320.000000");
    EXPECT_EQ(Var(*L, "dx"), "20.000000");
}

TEST_F(LayoutInput, PasskeysLeavesAUsedCommandForOthers) {
    auto L = FromText(R"(<layout><nowait/><passkeys/><item id="a"><size value="10,10"/><alpha value="1"/></item>
      <animation><item value="a"><shortcut value="ok"/><onclick id="c" value="1"/></item></animation></layout>)");
    L->GotoAnimation("main");
    Frame(*L);
    Frame(*L, 3);
    EXPECT_EQ(Var(*L, "c"), "1");
    EXPECT_EQ(input.NavigationPressed(), 3);
}

// A menu page (<menufocus/>): the focus is on its first control from the first update, up and
// down walk the controls in reading order (not file order) and wrap, left and right move within
// a row only. Frames, hidden items, parts that are not focusable and clickable items that name no
// frame are no stops.
TEST_F(LayoutInput, MenuFocusStartsOnTheFirstControlAndWalksInReadingOrder) {
    const std::string items = R"(
      <item id="frame"><size value="10,10"/><alpha value="1"/></item>
      <item id="r1"><position value="200,100"/><size value="300,40"/><alpha value="1"/></item>
      <item id="R"><position value="300,182"/><size value="100,40"/><alpha value="1"/></item>
      <item id="L"><position value="120,180"/><size value="100,40"/><alpha value="1"/></item>
      <item id="hidden"><position value="200,220"/><size value="100,40"/><alpha value="0"/></item>
      <item id="part"><position value="380,100"/><size value="30,30"/><alpha value="1"/></item>
      <item id="last"><position value="200,260"/><size value="100,40"/><alpha value="1"/></item>
      <item id="plain"><position value="200,300"/><size value="100,10"/><alpha value="1"/></item>
      <animation>
        <item value="frame"><cursor value="frame"/></item>
        <item value="r1"><cursor value="frame"/><clickable/></item>
        <item value="R"><cursor value="frame"/><clickable/></item>
        <item value="L"><cursor value="frame"/><clickable/></item>
        <item value="hidden"><cursor value="frame"/><clickable/></item>
        <item value="part"><cursor value="frame"/><clickable/><focusable value="0"/></item>
        <item value="last"><cursor value="frame"/><clickable/>%OK%</item>
        <item value="plain"><clickable/></item>
      </animation></layout>)";
    auto Make = [&](const char* ok) {
        std::string xml = "<layout><nowait/><menufocus/>" + items;
        xml.replace(xml.find("%OK%"), 4, ok);
        return FromText(xml);
    };
    auto L = Make("");
    L->GotoAnimation("main");
    auto Focus = [&]() -> std::string {
        Layout_AnimationItem* f = L->FocusedItem();
        for (const char* n : {"r1", "R", "L", "hidden", "part", "last", "plain", "frame"})
            if (f && f->Name() == NameHash(n)) return n;
        return "none";
    };
    Frame(*L);
    EXPECT_EQ(Focus(), "r1") << "focused from the first update, without a press";
    struct {
        int command;
        const char* expected;
    } steps[] = {
        {5, "L"},    {5, "R"}, {5, "last"}, {5, "r1"},  // down through all, wrapping to the first
        {4, "last"}, {4, "R"}, {4, "L"},    {4, "r1"},  // up through all, wrapping to the last
        {4, "last"}, {4, "R"},                          //
        {7, "R"},    {6, "L"}, {6, "L"},    {7, "R"},   // left and right stay in the row
    };
    for (auto& s : steps) {
        Frame(*L, 0);
        Frame(*L, s.command);
        EXPECT_EQ(Focus(), s.expected) << "command " << s.command;
    }

    // A page's default action (its ok shortcut) is where the focus starts.
    L = Make("<shortcut value=\"ok\"/>");
    L->GotoAnimation("main");
    Frame(*L);
    EXPECT_EQ(Focus(), "last");

    // Without <menufocus/> nothing is focused until a press.
    std::string xml = "<layout><nowait/>" + items;
    xml.replace(xml.find("%OK%"), 4, "");
    L = FromText(xml);
    L->GotoAnimation("main");
    Frame(*L);
    EXPECT_EQ(Focus(), "none");
    // ... and the mouse moving over a control does not focus it there either.
    input.HandleHover(250, 280);
    Frame(*L);
    EXPECT_EQ(Focus(), "none");

    // The focus asked for at the opening: taken when the control is there and shown, else the
    // usual first control; asked for again later, it moves there at the next update.
    L = Make("");
    L->GotoAnimation("main");
    struct {
        const char* asked;
        const char* expected;
    } openings[] = {{"R", "R"}, {"hidden", "r1"}, {"part", "r1"}, {"nothing", "r1"}, {"last", "last"}};
    for (auto& o : openings) {
        L->SetOpeningFocus(NameHash(o.asked));
        Frame(*L);
        EXPECT_EQ(Focus(), o.expected) << o.asked;
        Frame(*L);
        EXPECT_EQ(Focus(), o.expected) << o.asked << ": asked once";
    }

    // The focus follows the mouse over the controls (window pixels are layout units here): at a
    // control's edge from both sides, through a part drawn over a row, and not onto what is no
    // stop. A move before the opening focus does not undo it.
    struct {
        float x, y;
        const char* expected;
    } hovers[] = {
        {250, 280, "last"}, {199, 120, "last"}, {201, 120, "r1"}, {250, 281, "last"},
        {250, 139, "r1"},   {250, 141, "r1"},   {390, 110, "r1"}, {250, 240, "r1"},
        {250, 305, "r1"},   {130, 181, "L"},    {305, 200, "R"},  {460, 20, "R"},
    };
    for (auto& h : hovers) {
        input.HandleHover(h.x, h.y);
        Frame(*L);
        EXPECT_EQ(Focus(), h.expected) << h.x << "," << h.y;
    }
    Frame(*L, 5);
    EXPECT_EQ(Focus(), "last") << "the keys move on from where the mouse left the focus";
    Frame(*L);
    EXPECT_EQ(Focus(), "last") << "a mouse that does not move does not take the focus back";
    input.HandleHover(250, 120);
    L->SetOpeningFocus(NameHash("L"));
    Frame(*L);
    EXPECT_EQ(Focus(), "L") << "the opening focus stands against a move made before it";
}
