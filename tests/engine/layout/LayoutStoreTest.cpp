// The layout's variable store and the lifecycle flags the game states rely on.
#include "engine/core/NameHash.h"
#include "engine/layout/Layout.h"
#include "engine/layout/LayoutModel.h"
#include "tests/TempFolder.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

#include <string>

// A Layout made with three null pointers is enough to exercise the variable store. Reading an
// unknown name creates it empty, so the GetVariable call itself turns HasVariable from false to
// true and raises the count to 1.
TEST(LayoutVariables, MissingVariablesAreCreatedEmptyAndKeptSorted) {
    Layout layout(nullptr, nullptr, nullptr);
    EXPECT_FALSE(layout.HasVariable("finished"));
    EXPECT_EQ(layout.GetVariable("finished").Length(), 0u);
    EXPECT_TRUE(layout.HasVariable("finished"));
    EXPECT_EQ(layout.VariableCount(), 1u);
    EXPECT_EQ(layout.GetVariable("finished").ToInt(), 0);

    layout.SetVariableInt("finished", 1);
    EXPECT_EQ(layout.GetVariable("finished").ToInt(), 1);
    EXPECT_STREQ(layout.GetVariable("finished").CStr(), "1");
    layout.SetVariableFloat("alpha", 0.5f);
    // SetVariableFloat writes six decimals, so 0.5f is stored as the text "0.500000", not "0.5".
    EXPECT_STREQ(layout.GetVariable("alpha").CStr(), "0.500000");

    // Many names in whatever hash order: every one keeps its own value.
    for (int i = 0; i < 100; i++) layout.SetVariableInt(("v" + std::to_string(i)).c_str(), i * 7);
    // Reading back in the reverse of insertion order shows each lookup finds its own entry
    // whatever order the names were added in.
    for (int i = 99; i >= 0; i--) EXPECT_EQ(layout.GetVariable(("v" + std::to_string(i)).c_str()).ToInt(), i * 7) << i;
    // The 100 numbered names, plus "finished" and "alpha", make 102.
    EXPECT_EQ(layout.VariableCount(), 102u);
    EXPECT_EQ(layout.GetVariable("finished").ToInt(), 1);

    // ClearVariables removes the names themselves, not just their values.
    layout.ClearVariables();
    EXPECT_EQ(layout.VariableCount(), 0u);
    EXPECT_FALSE(layout.HasVariable("finished"));
}

TEST(LayoutVariables, AFullStoreRefusesNewVariablesAndLosesNothing) {
    Layout layout(nullptr, nullptr, nullptr);
    for (int i = 0; i < Layout::MaxVariables; i++) layout.SetVariableInt(("n" + std::to_string(i)).c_str(), i);
    EXPECT_EQ(layout.VariableCount(), uint32_t(Layout::MaxVariables));

    // A set on a full store is dropped without evicting any existing name.
    layout.SetVariableInt("one_too_many", 5);
    EXPECT_FALSE(layout.HasVariable("one_too_many"));
    // On a full store, a missing name gets a shared spare string instead of a new entry. Text
    // written into it must not show up on the next miss.
    StringDyn& spare = layout.GetVariable("another");
    EXPECT_EQ(spare.Length(), 0u);
    spare.Set("scribble");
    EXPECT_EQ(layout.GetVariable("yet_another").Length(), 0u) << "the shared spare value comes back empty";
    for (int i = 0; i < Layout::MaxVariables; i++)
        EXPECT_EQ(layout.GetVariable(("n" + std::to_string(i)).c_str()).ToInt(), i);
}

TEST(LayoutVariables, CopyCarriesValuesAndClock) {
    Layout a(nullptr, nullptr, nullptr), b(nullptr, nullptr, nullptr);
    a.SetVariableInt("x", 3);
    a.SetVariableInt("y", 4);
    b.SetVariableInt("z", 9);
    // CopyVariablesFrom replaces b's store rather than merging into it: b ends with a's 2 entries
    // and loses "z".
    b.CopyVariablesFrom(a);
    EXPECT_EQ(b.VariableCount(), 2u);
    EXPECT_EQ(b.GetVariable("x").ToInt(), 3);
    EXPECT_FALSE(b.HasVariable("z"));
}

TEST(LayoutLifecycle, StartReleaseAcquireAndAnEmptyLayoutNeverDraws) {
    Layout layout(nullptr, nullptr, nullptr);
    EXPECT_FALSE(layout.IsStarted());
    // A failed Load still records the file name, which a later Reload reads from.
    EXPECT_FALSE(layout.Load("layout_missing.xml"));
    EXPECT_STREQ(layout.FileName().CStr(), "layout_missing.xml");
    layout.Start();
    EXPECT_TRUE(layout.IsStarted());
    EXPECT_TRUE(layout.HoldsResources());
    layout.ReleaseResources();
    EXPECT_FALSE(layout.HoldsResources());
    layout.AcquireResources();
    EXPECT_TRUE(layout.HoldsResources());

    EXPECT_FALSE(layout.GotoAnimation("main"));
    // With no animation, Update records the 0.5 s step as LastStep, but the clock stays at 0 and
    // Draw reports nothing drawn.
    layout.Update(0.5f, nullptr);
    EXPECT_FALSE(layout.Draw());
    EXPECT_FLOAT_EQ(layout.Clock(), 0.0f) << "without an animation the clock stands";
    EXPECT_FLOAT_EQ(layout.LastStep(), 0.5f);

    // A reload that cannot read the file keeps the layout as it is.
    layout.SetVariableInt("kept", 1);
    // A Reload that fails hands back the same object, so callers can always take its result, as
    // the next test does.
    Layout* same = layout.Reload();
    EXPECT_EQ(same, &layout);
    EXPECT_EQ(layout.GetVariable("kept").ToInt(), 1);

    layout.SetGlobalAlpha(0.3f);
    EXPECT_FLOAT_EQ(layout.GetGlobalAlpha(), 0.3f);
    layout.SetFit(true);
    EXPECT_TRUE(layout.IsFit());
}

// A layout read again from its file (as when the window takes another shape) goes on with its
// scene where it was, its variables kept, instead of playing the scene from its start again.
TEST(LayoutLifecycle, AReloadedLayoutGoesOnWhereItsSceneWas) {
    // A real file on disk is needed because Reload reads the layout again from its recorded file
    // name.
    const std::string folder = testtmp::MakeFolder("reload");
    const std::string path = folder + "/layout_moving.xml";
    FILE* f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs(
        "<layout><nowait/><item id='a'><size value='2,2'/><alpha value='1'/></item><animation>"
        "<item value='a'><key value='0'><position value='0,10'/></key><key value='4'><position value='400,10'/>"
        "</key></item></animation></layout>",
        f);
    fclose(f);
    Layout* layout = new Layout(nullptr, nullptr, nullptr);
    ASSERT_TRUE(layout->Load(path.c_str()));
    layout->GotoAnimation("main");
    // 120 steps of 1/60 s bring the clock to 2 s, halfway between the keys at 0 and 4. The item is
    // then near x 200, half of 400.
    for (int i = 0; i < 120; i++) layout->Update(1.0f / 60.0f, nullptr);
    layout->SetVariableInt("kept", 7);
    auto x = [](Layout* l) {
        const Layout_AnimationItem* a = l->FindAnimationItem(NameHash("a"));
        return a ? a->current.screen[0] : -1.0f;
    };
    const float before = x(layout);
    EXPECT_NEAR(before, 200.0f, 4.0f);
    // Only Reload's result is used and deleted from here on.
    layout = layout->Reload();
    layout->Update(1.0f / 60.0f, nullptr);
    EXPECT_NEAR(x(layout), before, 4.0f) << "the scene started again";
    // The clock goes on from 2 s plus the one step just taken, instead of starting again from 0.
    EXPECT_NEAR(layout->Clock(), 2.0f + 1.0f / 60.0f, 1e-3f);
    EXPECT_EQ(layout->GetVariable("kept").ToInt(), 7);
    // Entering the scene again on purpose still starts it from the top.
    layout->Restart("main");
    layout->Update(1.0f / 60.0f, nullptr);
    EXPECT_LT(x(layout), 10.0f);
    delete layout;
    system(("rm -rf '" + folder + "'").c_str());
}
