// The draw signature: a layout that would draw the same pixels says so (a still page is not drawn
// again), and every kind of change that Draw would show makes it ask to be drawn.
#include "LayoutTestSupport.h"

#include "engine/input/Input.h"
#include "platform/RAL.h"

#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <string>

using namespace layouttest;

namespace {
class LayoutSignature : public testing::Test {
protected:
    Input input{nullptr};
    void SetUp() override {
        RAL::SetScreenMetrics(480, 320, 480, 320, 1.0f);
        RAL::FitViewport(-1, false);
    }
    void TearDown() override {
        RAL::SetScreenMetrics(480, 320, 480, 320, 1.0f);
        RAL::FitViewport(-1, false);
    }
    void Frame(Layout& L, int navigation = 0, float step = 1.0f / 60.0f) {
        input.Navigate(navigation);
        input.Update();
        L.Update(step, &input);
    }
};

// One file with something of every kind Draw reads. The mover holds still until 0.5 s, then
// moves until 1 s and stays.
const char* kPage = R"(<layout><nowait/>
  <item id="label"><font value="font_text"/><text value="$msg"/><position value="10,10"/><size value="200,20"/><alpha value="1"/></item>
  <item id="picture"><image value="$pic"/><position value="10,40"/><size value="32,32"/><alpha value="1"/></item>
  <item id="mover"><position value="0,100"/><size value="10,10"/><alpha value="1"/></item>
  <item id="b1"><position value="100,200"/><size value="40,40"/><alpha value="1"/></item>
  <item id="b2"><position value="200,200"/><size value="40,40"/><alpha value="1"/></item>
  <item id="field"><font value="font_text"/><text value="$typed"/><position value="10,280"/><size value="200,20"/><alpha value="1"/></item>
  <animation id="main">
    <item value="label"/><item value="picture"/>
    <item value="mover"><key value="0"><position value="0,100"/></key><key value="0.5"><position value="0,100"/></key>
      <key value="1"><position value="100,100"/></key></item>
    <item value="b1"><clickable/></item><item value="b2"><clickable/></item>
    <item value="field"><clickable/><maxlength value="8"/></item>
  </animation>
  <animation id="other"><item value="label"/></animation>
</layout>)";
}  // namespace

TEST_F(LayoutSignature, AStillPageIsDrawnOnceAndEachKindOfChangeDrawsAgain) {
    struct Case {
        const char* what;
        std::function<void(Layout&)> change;
    };
    Case cases[] = {
        {"a variable shown as text", [](Layout& L) { L.GetVariable("msg").Set("Game over"); }},
        {"an image chosen by name", [](Layout& L) { L.GetVariable("pic").Set("logo"); }},
        {"an animation key moving an item", [](Layout& L) { At(L, 0.75f); }},
        {"the focus moving", [this](Layout& L) { Frame(L, 7); }},
        {"the global alpha of a transition", [](Layout& L) { L.SetGlobalAlpha(0.5f); }},
        {"a resized window moving the view",
         [](Layout& L) {
             L.SetFit(true);
             RAL::SetScreenMetrics(1024, 768, 1024, 768, 1.0f);
             RAL::FitViewport(-1, false);
         }},
        {"another animation", [](Layout& L) { L.GotoAnimation("other"), L.Update(0.0f, nullptr); }},
    };
    for (Case& c : cases) {
        SetUp();
        auto L = FromText(kPage);
        L->GetVariable("msg").Set("Ready");
        L->GetVariable("pic").Set("ship");
        L->GotoAnimation("main");
        Frame(*L);
        EXPECT_TRUE(L->NeedsDraw()) << "never drawn";
        L->Draw();
        EXPECT_FALSE(L->NeedsDraw()) << c.what << ": just drawn";
        for (int i = 0; i < 10; i++) Frame(*L);  // 0.2 s of a still page
        EXPECT_FALSE(L->NeedsDraw()) << c.what << ": nothing moved";
        const uint64_t still = L->DrawSignature();
        c.change(*L);
        EXPECT_NE(L->DrawSignature(), still) << c.what;
        EXPECT_TRUE(L->NeedsDraw()) << c.what;
        L->Draw();
        EXPECT_FALSE(L->NeedsDraw()) << c.what << ": drawn again";
    }
}

TEST_F(LayoutSignature, AnEditedFieldDrawsForItsCaretAndEveryTypedCharacter) {
    auto L = FromText(kPage);
    L->GotoAnimation("main");
    Frame(*L);
    ASSERT_TRUE(L->EditFirstField());
    ASSERT_EQ(L->EditedItem(), Shown(*L, "field"));
    L->ResetClock();
    Frame(*L);
    L->Draw();
    // Within one blink phase (a third of a second) nothing changes.
    for (int i = 0; i < 8; i++) Frame(*L);
    EXPECT_FALSE(L->NeedsDraw());
    // The caret turns on.
    At(*L, 0.4f);
    EXPECT_TRUE(L->NeedsDraw());
    L->Draw();
    EXPECT_FALSE(L->NeedsDraw());
    // Typed characters are taken in by Draw, so each one asks for a draw, the same letter twice
    // included.
    std::string typed;
    for (unsigned c : {unsigned('a'), unsigned('a'), 8u, unsigned('b')}) {
        Layout_TypeCharacter(c);
        EXPECT_TRUE(L->NeedsDraw()) << "character " << c;
        L->Draw();
        typed = Var(*L, "typed");
    }
    EXPECT_EQ(typed, "ab");
    Layout_TypeCharacter(13);
    L->Draw();
    EXPECT_EQ(L->EditedItem(), nullptr);
}

namespace {
// The owner of a layout whose item draws game content through a callback.
struct GameOwner {
    uint64_t version = 1;
    int calls = 0;
    void Draw(Layout_Object*, const StringDyn&) { calls++; }
    uint64_t Version(const StringDyn& text) { return strcmp(text.CStr(), "radar") == 0 ? version : 0; }
};
const char* kWithCallback = R"(<layout><nowait/>
  <item id="radar"><position value="10,10"/><size value="50,50"/><alpha value="1"/><call value="radar"/></item>
  <animation><item value="radar"/></animation></layout>)";
}  // namespace

TEST_F(LayoutSignature, GameContentBehindACallbackIsAskedOfItsOwner) {
    GameOwner owner;
    auto L = FromText(kWithCallback);
    L->GotoAnimation("main");
    Frame(*L);
    L->Draw();
    EXPECT_FALSE(L->NeedsDraw()) << "no callback bound: nothing of the game is drawn";

    L->SetCallback(Layout_Callback(&owner, &GameOwner::Draw));
    for (int i = 0; i < 3; i++) {
        EXPECT_TRUE(L->NeedsDraw()) << "game content nobody can ask about is always drawn";
        L->Draw();
    }
    EXPECT_EQ(owner.calls, 3);

    L->SetContentQuery(Layout_ContentQuery(&owner, &GameOwner::Version));
    EXPECT_TRUE(L->NeedsDraw());
    L->Draw();
    Frame(*L);
    EXPECT_FALSE(L->NeedsDraw()) << "the owner's content is unchanged";
    owner.version++;
    EXPECT_TRUE(L->NeedsDraw());
    L->Draw();
    EXPECT_FALSE(L->NeedsDraw());
    EXPECT_EQ(owner.calls, 5);
}

TEST_F(LayoutSignature, ALayoutAlphaChannelSettlesAfterItsDraw) {
    // Draw applies the layout alpha channel; whatever it moved is seen by the next signature, so
    // the page draws at most once more and is then still.
    auto L = FromText(R"(<layout><nowait/><item id="f"><alpha value="1"/><size value="5,5"/></item>
      <animation><item value="f"><key value="0"><layoutalpha value="0.25"/></key></item></animation></layout>)");
    L->GotoAnimation("main");
    Frame(*L);
    int draws = 0;
    while (L->NeedsDraw() && draws < 5) {
        L->Draw();
        draws++;
    }
    EXPECT_LE(draws, 2);
    EXPECT_FLOAT_EQ(L->GetGlobalAlpha(), 0.25f);
    for (int i = 0; i < 5; i++) Frame(*L);
    EXPECT_FALSE(L->NeedsDraw());
}
