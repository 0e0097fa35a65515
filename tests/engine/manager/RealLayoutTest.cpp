// The manager running real layout files: transitions that fade the screen through their layout
// alpha and finish by writing "finished", and layouts reloaded with their variables.
#include "ManagerTestSupport.h"

#include <gtest/gtest.h>

#include <string>

TEST_F(ManagerTest, RealTransitionLayoutsFadeAndFinishTheSwitch) {
    FileState* a = new FileState(1);
    manager->RegisterState(a);
    RecordingState* b = new RecordingState(2);
    manager->RegisterState(b);
    manager->SetMaxStep(1.0f);

    Frame(50);
    ASSERT_EQ(manager->Current(), a);
    Layout* main = a->GetLayout(GameState::Slot_Main);
    ASSERT_NE(main, nullptr);
    EXPECT_LT(main->GetGlobalAlpha(), 0.2f) << "the enter layout starts the fade at 0";
    int frames = 0;
    while (a->TransitionDone(GameState::Slot_Enter) == 0 && frames++ < 40) Frame(50);
    EXPECT_LT(frames, 10) << "the enter transition reports finished after 0.25 s";
    Frame(50);
    EXPECT_FLOAT_EQ(main->GetGlobalAlpha(), 1.0f);

    manager->RequestSwitch(2);
    Frame(50);
    Frame(50);
    EXPECT_EQ(manager->Current(), a);
    EXPECT_LT(main->GetGlobalAlpha(), 1.0f) << "the exit layout fades the screen out";
    frames = 0;
    while (manager->Current() == a && frames++ < 60) Frame(50);
    EXPECT_EQ(manager->Current(), b);
    // 0.5 s of exit transition: three smoothed steps of 1/120 s after the clock reset, then
    // 50 ms steps, and one more update to complete the switch after the finished frame.
    EXPECT_GE(frames, 9);
    EXPECT_LE(frames, 13);
}

TEST_F(ManagerTest, ReloadedLayoutsKeepTheirVariablesAndAnimation) {
    FileState* a = new FileState(1);
    manager->RegisterState(a);
    Frame(50);
    Layout* main = a->GetLayout(GameState::Slot_Main);
    ASSERT_NE(main, nullptr);
    main->SetVariable("kept", "7");
    a->ReloadLayouts();
    Layout* fresh = a->GetLayout(GameState::Slot_Main);
    ASSERT_NE(fresh, nullptr);
    EXPECT_STREQ(fresh->GetVariable("kept").CStr(), "7");
    EXPECT_TRUE(fresh->HasAnimation());
    Frame(50);
    ASSERT_NE(fresh->CurrentAnimation(), nullptr);
    EXPECT_TRUE(fresh->Draw());
}
