// The game manager's frame cycle with a driven clock: time steps, pacing, switches and their
// transitions, navigation, screen classes.
#include "tests/TempFolder.h"
#include "tests/engine/manager/ManagerTestSupport.h"

#include "engine/audio/SoundManager.h"
#include "engine/core/DisplayMetrics.h"
#include "engine/core/Settings.h"
#include "engine/input/Input.h"
#include "platform/RAL.h"
#include "tests/platform/GLRecorder.h"

#include <AL/alc.h>
#include <sys/stat.h>

namespace {
// The step every update gets while the manager smooths after a clock reset, 1/120 s, whatever time
// the frame really took.
const float kSmooth = 1.0f / 120.0f;
// The default largest step, 1/60 s as a float; a 40 ms frame is cut to it while no other maximum
// is set.
const float kMaxStep = 0.016666668f;
}  // namespace

// Registration alone only makes the first state the requested one: Current stays null until an
// update enters it, while CurrentId already reports the requested identifier.
TEST_F(ManagerTest, FirstRegisteredStateBecomesCurrentOnTheFirstUpdate) {
    RecordingState* a = Add(10);
    a->withEnter = true;
    RecordingState* b = Add(20);
    EXPECT_EQ(manager->Current(), nullptr);
    EXPECT_EQ(manager->CurrentId(), 10) << "the requested state answers before the first update";
    // One update enters the state, starts its main layout and enter transition, and draws once, so
    // both the state's draw count and the frame counter reach 1.
    Frame(16);
    EXPECT_EQ(manager->Current(), a);
    EXPECT_EQ(manager->CurrentId(), 10);
    EXPECT_EQ(a->enters, 1);
    EXPECT_EQ(b->enters, 0);
    EXPECT_EQ(a->TransitionDone(GameState::Slot_Enter), 0) << "its enter transition is running";
    // A slot with no transition layout reports 1 (done), which is what lets a switch away from
    // this state complete without waiting.
    EXPECT_EQ(a->TransitionDone(GameState::Slot_Exit), 1) << "there is no exit transition";
    ASSERT_NE(a->GetLayout(GameState::Slot_Main), nullptr);
    EXPECT_TRUE(a->GetLayout(GameState::Slot_Main)->IsStarted());
    EXPECT_EQ(a->Owner(), nullptr);
    EXPECT_EQ(a->draws, 1);
    EXPECT_EQ(manager->GetFrameCount(), 1u);
}

// The recorded steps show three rules: resets give smoothed steps, the maximum step cuts long
// frames, and frames below the maximum pass through unchanged.
TEST_F(ManagerTest, TimeStepIsSmoothedAfterResetsAndBoundedByTheMaximum) {
    RecordingState* a = Add(1);
    // The switch resets the clocks: the update that completes it and the three after it run at
    // 1/120 s however long the frames take.
    Frame(40);
    Frame(40);
    Frame(40);
    Frame(40);
    Frame(40);  // 40 ms, but no more than the maximum step of 1/60 s
    Frame(10);
    // Raising the maximum to one second lets the 40 ms frame and the 0.999 s frame through whole,
    // while 2.5 s and 1.5 s are both cut to 1.0.
    manager->SetMaxStep(1.0f);
    Frame(40);
    Frame(2500);  // a long stall is cut to the maximum of one second
    Frame(1500);  // and so is one just a half over it
    Frame(999);
    const std::vector<float> expected = {kSmooth, kSmooth, kSmooth, kSmooth, kSmooth, kMaxStep,
                                         0.010f,  0.040f,  1.0f,    1.0f,    0.999f};
    ASSERT_EQ(a->steps.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++) EXPECT_NEAR(a->steps[i], expected[i], 1e-6) << "update " << i;
    // The manager's own time step is the last one it handed out.
    EXPECT_NEAR(manager->GetTimeStep(), 0.999f, 1e-6);
}

// Each case starts a fresh pass at time 0 and lets it take passMs. The pacing then sleeps what is
// left of 1/60 s, truncated to whole milliseconds: 16.67 - 0 gives 16, while 16.0 and 16.6 leave
// under a millisecond and give a sleep of 0. Passes of 16.7 ms or longer ask for no sleep at all.
TEST_F(ManagerTest, PacingSleepsTheRestOfASixtiethOfASecond) {
    struct Case {
        double passMs;
        std::vector<int> sleeps;  // in whole milliseconds: this clock has no finer sleep
    };
    const std::vector<Case> cases = {
        {5.0, {11}},                            // 16.67 - 5 = 11.67, truncated by this clock
        {0.0, {16}}, {16.0, {0}}, {16.6, {0}},  // less than a millisecond left
        {16.7, {}},  {20.0, {}},
    };
    for (const Case& c : cases) {
        // Resetting the clock to 0 before handing it over again gives each case the same starting
        // point, so the pass length is exactly now.
        time.now = 0.0;
        manager->SetTimeSource(&time);
        time.sleeps.clear();
        time.now = c.passMs / 1000.0;
        manager->Update();
        manager->Draw();
        EXPECT_EQ(time.sleeps, c.sleeps) << "a pass of " << c.passMs << " ms";
    }
}

namespace {
// A clock whose sleeps take the time they ask for (plus a little oversleep), for watching the
// frame rate the pacing holds.
class SleepingTime : public FakeTime {
public:
    // FakeTime::Sleep records the request; the clock then moves on by the milliseconds asked for
    // plus a 0.1 ms oversleep.
    void Sleep(int ms) override {
        FakeTime::Sleep(ms);
        now += (ms + 0.1) / 1000.0;
    }
};
}  // namespace

// Each pass is 1.5 ms of work, then a sleep of about 15 ms, then 0.1 ms of oversleep, which comes
// to roughly 16.6 ms a pass. Over 600 passes that stays between 58 and 65 frames per second.
TEST_F(ManagerTest, PacingAloneHoldsAboutSixtyFramesPerSecond) {
    SleepingTime clock;
    manager->SetTimeSource(&clock);
    Add(1);
    const int frames = 600;
    for (int i = 0; i < frames; i++) {
        clock.AdvanceMs(1.5);  // a light frame: 1.5 ms of work
        manager->Update();
        manager->Draw();
    }
    double fps = frames / clock.now;
    EXPECT_GT(fps, 58.0);
    EXPECT_LT(fps, 65.0);
    size_t idle = 0;
    // About 15 ms each (this clock sleeps whole milliseconds; the pacing evens out its rounding).
    for (int s : clock.sleeps) idle += s >= 14 && s <= 16;
    EXPECT_EQ(idle, size_t(frames)) << "every light frame pauses, not every other one";
    // The manager keeps a pointer to the clock, so it is detached before the local clock goes out
    // of scope.
    manager->SetTimeSource(nullptr);
}

namespace {
// A clock that sleeps to the microsecond and wakes 0.08 ms late, as a loaded system does.
class FineSleepingTime : public FakeTime {
public:
    // Each sleep lasts exactly what was asked for, plus 0.08 ms of waking late.
    void SleepSeconds(double seconds) override { now += seconds + 0.00008; }
};
}  // namespace

// If each late wake-up were added on top of the next pause, 600 passes would drift beyond 10 s.
// The pacing must instead take it out of the following pause, keeping the rate within 0.05 of 60.
TEST_F(ManagerTest, PacingHoldsSixtyPassesASecondDespiteLateWakeUps) {
    FineSleepingTime clock;
    manager->SetTimeSource(&clock);
    Add(1);
    const int frames = 600;
    const double start = clock.now;
    for (int i = 0; i < frames; i++) {
        // Every third pass (i % 3 == 0, starting with the first) takes 6 ms; the others take 1.5
        // ms.
        clock.AdvanceMs(i % 3 ? 1.5 : 6.0);  // light and heavier passes
        manager->Update();
        manager->Draw();
    }
    // Late wake-ups are taken from the next pause instead of adding up.
    EXPECT_NEAR(frames / (clock.now - start), 60.0, 0.05);
    manager->SetTimeSource(nullptr);
}

// With the state reporting no change, passes call neither its Draw nor advance the frame counter.
// A redraw flag set from outside, or the state changing again, each cost exactly one draw.
TEST_F(ManagerTest, APassWithNothingChangedNeitherDrawsNorPresents) {
    RecordingState* a = Add(1);
    manager->Update();
    manager->Draw();
    const int drawn = a->draws;
    const uint32_t frames = manager->GetFrameCount();
    EXPECT_GT(drawn, 0);
    a->changed = false;
    for (int i = 0; i < 5; i++) {
        manager->Update();
        manager->Draw();
    }
    EXPECT_EQ(a->draws, drawn);
    EXPECT_EQ(manager->GetFrameCount(), frames);
    manager->AddRedrawFlags(1);  // a redraw asked for from outside (a resize) draws anyway
    manager->Update();
    manager->Draw();
    EXPECT_EQ(a->draws, drawn + 1);
    a->changed = true;
    manager->Update();
    manager->Draw();
    EXPECT_EQ(a->draws, drawn + 2);
}

TEST_F(ManagerTest, SwitchCompletesOnTheUpdateAfterTheExitTransitionWasDrawnFinished) {
    RecordingState* a = Add(1);
    a->withExit = true;
    RecordingState* b = Add(2);
    manager->SetMaxStep(1.0f);
    // A maximum of one second lets 100 ms frames through whole; five of them settle state 1 as
    // current before the switch.
    for (int i = 0; i < 5; i++) Frame(100);
    ASSERT_EQ(manager->Current(), a);
    EventLog().clear();

    // RequestSwitch returns the state it will switch to and starts the current state's exit layout
    // at once.
    EXPECT_EQ(manager->RequestSwitch(2), b);
    EXPECT_TRUE(manager->IsSwitchPending());
    EXPECT_EQ(a->TransitionDone(GameState::Slot_Exit), 0) << "the exit transition starts at the request";

    // Requests made while a switch is pending are ignored.
    Add(3);
    // While a switch is pending, a new request returns the state already requested and does not
    // replace it.
    EXPECT_EQ(manager->RequestSwitch(3), b);
    EXPECT_EQ(manager->Requested(), b);

    int frames = 0;
    // The cap of 50 frames keeps a transition that never finishes from hanging the test.
    while (a->TransitionDone(GameState::Slot_Exit) == 0 && frames < 50) {
        time.AdvanceMs(100);
        manager->Update();
        EXPECT_EQ(manager->Current(), a) << "still on the old state during the transition";
        manager->Draw();
        frames++;
    }
    // Starting the exit layout reset the clocks: three steps of 1/120 s, then 0.1 s steps until
    // 0.5 s have played (0.025 + 5 x 0.1).
    EXPECT_EQ(frames, 8);
    EXPECT_GE(a->exitTime, 0.5f);
    EXPECT_NE(a->FinishedTransitions() & (1u << GameState::Slot_Exit), 0u) << "seen finished in that frame";
    EXPECT_EQ(manager->Current(), a);

    // Only the update after that draw swaps the states. It runs Leave, then Enter, records the
    // previous state, restarts smoothing at 3 and sets redraw flag bit 1.
    time.AdvanceMs(100);
    manager->Update();
    EXPECT_EQ(manager->Current(), b);
    EXPECT_EQ(manager->Previous(), a);
    EXPECT_FALSE(manager->IsSwitchPending());
    EXPECT_EQ(EventLog(), (std::vector<std::string>{"1:leave", "2:enter"}));
    EXPECT_EQ(a->GetLayout(GameState::Slot_Main), nullptr) << "the default Leave deletes the layouts";
    EXPECT_EQ(manager->GetSmoothingCount(), 3) << "the switch reset the clocks";
    EXPECT_EQ(manager->GetRedrawFlags() & 1, 1);
}

// Two kinds of request return null and leave nothing pending: one for the state already current,
// and one that the current state refuses because canLeave is false.
TEST_F(ManagerTest, RequestsForTheCurrentStateOrRefusedByItAreIgnored) {
    RecordingState* a = Add(1);
    Add(2);
    Frame(16);
    ASSERT_EQ(manager->Current(), a);
    EXPECT_EQ(manager->RequestSwitch(1), nullptr);
    EXPECT_FALSE(manager->IsSwitchPending());

    a->canLeave = false;
    EXPECT_EQ(manager->RequestSwitch(2), nullptr);
    EXPECT_FALSE(manager->IsSwitchPending());

    // Without an exit layout the switch happens at the next update.
    a->canLeave = true;
    ASSERT_NE(manager->RequestSwitch(2), nullptr);
    Frame(16);
    EXPECT_EQ(manager->CurrentId(), 2);
}

// An identifier nobody registered still counts as a pending switch. The next update leaves the old
// state and enters nothing, so the current state is null and the identifier is -1. Until a new
// request arrives, passes draw nothing.
TEST_F(ManagerTest, UnknownIdentifierLeavesTheLevelEmptyUntilTheNextRequest) {
    RecordingState* a = Add(1);
    Frame(16);
    uint32_t frames = manager->GetFrameCount();
    EXPECT_EQ(manager->RequestSwitch(77), nullptr);
    EXPECT_TRUE(manager->IsSwitchPending());
    Frame(16);
    EXPECT_EQ(manager->Current(), nullptr);
    EXPECT_EQ(manager->CurrentId(), -1);
    EXPECT_EQ(a->leaves, 1);
    Frame(16);
    EXPECT_EQ(manager->GetFrameCount(), frames) << "nothing is drawn without a current state";
    manager->RequestSwitch(1);
    Frame(16);
    EXPECT_EQ(manager->Current(), a);
    // Requesting the same state again enters it a second time, so Enter has run twice.
    EXPECT_EQ(a->enters, 2);
}

// Pages registered with a state's sub-level get that state as their owner, and registration marks
// them modal and never released.
TEST_F(ManagerTest, PagesSwitchAndCloseInTheirOwnersLevel) {
    RecordingState* top = Add(1);
    Frame(16);
    RecordingPage* page = new RecordingPage(100);
    RecordingPage* other = new RecordingPage(101);
    top->SubStates().Register(page);
    top->SubStates().Register(other);
    EXPECT_EQ(page->Owner(), top);
    EXPECT_NE(page->Flags() & GameState::Flag_Modal, 0u);
    EXPECT_EQ(page->GetLeaveMode(), GameState::Leave_NeverRelease);

    top->SubStates().RequestSwitch(100);
    Frame(16);
    EXPECT_EQ(top->SubStates().Current(), page);
    EXPECT_EQ(page->firstUpdates, 1);
    ASSERT_NE(page->GetLayout(GameState::Slot_Main), nullptr);
    // The page asks for its own main layout by name; its enter and exit slots hold the shared page
    // transition layouts.
    EXPECT_STREQ(page->GetLayout(GameState::Slot_Main)->FileName().CStr(), "layout_page_test.xml");
    EXPECT_STREQ(page->GetLayout(GameState::Slot_Enter)->FileName().CStr(), "layout_substate_enter.xml");
    EXPECT_STREQ(page->GetLayout(GameState::Slot_Exit)->FileName().CStr(), "layout_substate_exit.xml");
    // Entering a page, like a switch at the top level, restarts time-step smoothing at three.
    EXPECT_EQ(manager->GetSmoothingCount(), 3) << "entering a page resets the clocks";
    Frame(16);
    EXPECT_EQ(page->firstUpdates, 1) << "OnFirstUpdate runs once per entry";
    EXPECT_EQ(page->UpdateCount(), 2u);

    // The page's exit layout never reports finished, so a switch to the other page waits.
    top->SubStates().RequestSwitch(101);
    // Ten frames pass, yet the first page stays current, because its exit layout never reports
    // done.
    for (int i = 0; i < 10; i++) Frame(16);
    EXPECT_EQ(top->SubStates().Current(), page);

    // Closing removes it at once, without its transition, and keeps its layouts.
    top->SubStates().CloseCurrent();
    // CloseCurrent clears the level's current and requested states at once, drops the pending
    // switch, and keeps the layout objects, though without their resources.
    EXPECT_EQ(top->SubStates().Current(), nullptr);
    EXPECT_EQ(top->SubStates().Requested(), nullptr);
    EXPECT_FALSE(top->SubStates().IsSwitchPending());
    ASSERT_NE(page->GetLayout(GameState::Slot_Main), nullptr);
    EXPECT_FALSE(page->GetLayout(GameState::Slot_Main)->HoldsResources());
    EXPECT_EQ(manager->Current(), top) << "the owner stays";

    top->SubStates().RequestSwitch(101);
    Frame(16);
    EXPECT_EQ(top->SubStates().Current(), other);
}

// Navigation codes go first to the deepest current page, then to each owner above it. A state that
// handles a code stops it from going further up, and Nav_None goes to no state at all.
TEST_F(ManagerTest, NavigationGoesToTheDeepestStateFirstThenItsOwners) {
    RecordingState* top = Add(1);
    Frame(16);
    RecordingPage* page = new RecordingPage(100);
    top->SubStates().Register(page);
    top->SubStates().RequestSwitch(100);
    Frame(16);
    ASSERT_EQ(top->SubStates().Current(), page);

    EventLog().clear();
    manager->Navigate(GameManager::Nav_Back);
    EXPECT_EQ(EventLog(), (std::vector<std::string>{"100:nav2", "1:nav2"}));

    EventLog().clear();
    page->handlesNavigation = true;
    manager->Navigate(GameManager::Nav_Down);
    EXPECT_EQ(EventLog(), (std::vector<std::string>{"100:nav5"})) << "a page that handles the code stops it";

    EventLog().clear();
    manager->Navigate(GameManager::Nav_None);
    EXPECT_TRUE(EventLog().empty()) << "code 0 reaches no state";
}

TEST_F(ManagerTest, FadeFollowsTheTransitions) {
    RecordingState* a = Add(1);
    a->withEnter = true;
    a->withExit = true;
    Frame(16);
    Layout* enter = a->GetLayout(GameState::Slot_Enter);
    Layout* main = a->GetLayout(GameState::Slot_Main);
    ASSERT_TRUE(enter && main);
    // A layout set into the background slot after entry still takes the transition's alpha on the
    // next frame.
    a->SetLayout(GameState::Slot_Background, new Layout(nullptr, nullptr, nullptr));
    Layout* background = a->GetLayout(GameState::Slot_Background);

    enter->SetGlobalAlpha(0.25f);
    Frame(16);
    EXPECT_FLOAT_EQ(main->GetGlobalAlpha(), 0.25f) << "the enter transition fades the screen in";
    EXPECT_FLOAT_EQ(background->GetGlobalAlpha(), 0.25f);

    // The transition counts as done only after a frame has drawn it with this variable set. The
    // alpha goes back to 1 one frame after that.
    enter->SetVariableInt("finished", 1);
    Frame(16);  // drawn finished
    EXPECT_EQ(a->TransitionDone(GameState::Slot_Enter), 1);
    Frame(16);
    EXPECT_FLOAT_EQ(main->GetGlobalAlpha(), 1.0f);

    Add(2);
    manager->RequestSwitch(2);
    a->GetLayout(GameState::Slot_Exit)->SetGlobalAlpha(0.6f);
    // A large exitAfter keeps the exit transition running, so the frame below shows its alpha on
    // the main layout.
    a->exitAfter = 100.0f;
    Frame(16);
    EXPECT_FLOAT_EQ(main->GetGlobalAlpha(), 0.6f) << "the exit transition fades it out";
}

// The design area is fitted to the window at an aspect of 1.5 and centred. Worked through for 1000
// x 500: 500 x 1.5 gives a viewport width of 750 at x = (1000 - 750) / 2 = 125, and the 16:9
// design width is 500 x 16 / 9 = 888.889. For 800 x 600: 800 / 1.5 gives a height of 533, at y =
// 33. A window of 0 x -5 is clamped to 1 x 1.
TEST_F(ManagerTest, ScreenClassesAndDesignSizesTableDriven) {
    struct Case {
        int w, h;
        int aspectClass, sizeClass;
        float designW, designH;
        int vx, vy, vw, vh;
    };
    const std::vector<Case> cases = {
        {960, 640, DisplayMetrics::Aspect_3x2, 2, 960, 640, 0, 0, 960, 640},
        {1000, 500, DisplayMetrics::Aspect_16x9, 2, 888.889f, 500, 125, 0, 750, 500},
        {1280, 720, DisplayMetrics::Aspect_16x9, 3, 1280, 720, 100, 0, 1080, 720},
        {900, 600, DisplayMetrics::Aspect_3x2, 2, 900, 600, 0, 0, 900, 600},
        {800, 600, DisplayMetrics::Aspect_4x3, 1, 800, 600, 0, 33, 800, 533},
        {1280, 800, DisplayMetrics::Aspect_16x10, 3, 1280, 800, 40, 0, 1200, 800},
        {480, 320, DisplayMetrics::Aspect_3x2, 0, 480, 320, 0, 0, 480, 320},
        {0, -5, DisplayMetrics::Aspect_4x3, 0, 1, 0.75f, 0, 0, 1, 1},
    };
    GLRecorder rec;
    for (const Case& c : cases) {
        manager->SetViewport(c.w, c.h, 1.333f, 1.0f, 1.0f);
        EXPECT_EQ(manager->GetAspectClass(), c.aspectClass) << c.w << " x " << c.h;
        EXPECT_EQ(manager->GetSizeClass(), c.sizeClass) << c.w << " x " << c.h;
        EXPECT_NEAR(manager->GetDesignWidth(), c.designW, 0.01) << c.w << " x " << c.h;
        EXPECT_NEAR(manager->GetDesignHeight(), c.designH, 0.01) << c.w << " x " << c.h;
        EXPECT_FLOAT_EQ(manager->GetDesignAspect(), 1.5f);
        EXPECT_FLOAT_EQ(manager->GetLayoutScale(), 1.0f);
        int x, y, w, h;
        RAL::GetViewport(x, y, w, h);
        EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{c.vx, c.vy, c.vw, c.vh})) << c.w << " x " << c.h;
        // Published for the conditional sections of data files.
        EXPECT_EQ(DisplayMetrics::AspectClass(), c.aspectClass);
        // The larger dimension published for data files is never below 1, even for the zero-size
        // case.
        EXPECT_EQ(DisplayMetrics::LargerDimension(), std::max(std::max(c.w, c.h), 1));
    }
}

// The size class at each border of the larger side, from both sides, in either orientation.
TEST_F(ManagerTest, SizeClassBordersFromBothSides) {
    // The size class depends only on the larger side, with class borders after 480, 800 and 1024
    // pixels, whichever side is the larger.
    const struct { int larger, sizeClass; } cases[] = {{480, 0}, {481, 1}, {800, 1}, {801, 2}, {1024, 2}, {1025, 3}};
    for (const auto& c : cases) {
        manager->SetViewport(c.larger, 300, 1.5f, 1.0f, 1.0f);
        EXPECT_EQ(manager->GetSizeClass(), c.sizeClass) << c.larger;
        manager->SetViewport(300, c.larger, 1.5f, 1.0f, 1.0f);
        EXPECT_EQ(manager->GetSizeClass(), c.sizeClass) << "portrait " << c.larger;
    }
}

// Every viewport change resizes the current state. Only a change of aspect class or size class
// also reloads its layouts.
TEST_F(ManagerTest, ChangingAScreenClassReloadsTheCurrentStatesLayouts) {
    RecordingState* a = Add(1);
    manager->SetViewport(960, 640, 1.5f, 1.0f, 1.0f);
    Frame(16);
    ASSERT_EQ(manager->Current(), a);
    int resizes = a->resizes;

    manager->SetViewport(900, 600, 1.5f, 1.0f, 1.0f);
    EXPECT_EQ(a->reloads, 0) << "900 x 600 keeps both classes";
    EXPECT_EQ(a->resizes, resizes + 1);

    manager->SetViewport(1280, 720, 1.5f, 1.0f, 1.0f);
    EXPECT_EQ(a->reloads, 1) << "3:2 to 16:9 and a larger size class";
    EXPECT_EQ(a->resizes, resizes + 2);
    EXPECT_EQ(manager->GetWindowWidth(), 1280);
    EXPECT_EQ(manager->GetWindowHeight(), 720);
}

TEST_F(ManagerTest, FullWindowFlagsChooseTheDesignArea) {
    RecordingState* a = Add(1);
    Frame(16);
    manager->SetViewport(1000, 500, 1.5f, 1.0f, 1.0f);
    int x, y, w, h;
    RAL::GetViewport(x, y, w, h);
    EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{125, 0, 750, 500})) << "letterboxed 3:2";

    // Once the main layout fits, or the state has the full-window flag, the state gets the full
    // 16:9 design width at this height in place of the 3:2 letterbox.
    a->GetLayout(GameState::Slot_Main)->SetFit(true);
    manager->ResizeState(a);
    RAL::GetViewport(x, y, w, h);
    EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{55, 0, 888, 500})) << "flag 16 with a fit layout";

    a->GetLayout(GameState::Slot_Main)->SetFit(false);
    a->SetFlags(GameState::Flag_FullWindow);
    manager->ResizeState(a);
    RAL::GetViewport(x, y, w, h);
    EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{55, 0, 888, 500})) << "flag 8";
}

TEST_F(ManagerTest, DrawClearsTheColourBufferAndPresents) {
    GLRecorder rec;
    Add(1);
    Frame(16);
    // The window has no depth or stencil buffer: clearing them would be work for nothing.
    EXPECT_EQ(rec.Count("glClear", GL_COLOR_BUFFER_BIT), 1u);
    EXPECT_EQ(rec.Count("glClear"), 1u);
    // Every draw clears the redraw flags, so a flag set before a frame causes exactly one redraw.
    EXPECT_EQ(manager->GetRedrawFlags(), 0) << "cleared at the start of every draw";
}

// Shutdown writes the settings file, which holds the saved window rectangle, and allows sleep
// again.
TEST_F(ManagerTest, ShutdownWritesTheSettingsWithTheWindowRectangle) {
    int l, t, r, b;
    EXPECT_FALSE(manager->LoadWindowRect(l, t, r, b)) << "no rectangle saved yet";
    manager->SaveWindowRect(10, 20, 970, 660);
    ASSERT_TRUE(manager->LoadWindowRect(l, t, r, b));
    EXPECT_EQ((std::vector<int>{l, t, r, b}), (std::vector<int>{10, 20, 970, 660}));

    GameManager::SetSleepAllowed(false);
    manager->Shutdown();
    EXPECT_FALSE(manager->IsRunning());
    EXPECT_TRUE(GameManager::IsSleepAllowed());

    std::string path = std::string(getenv("XDG_DATA_HOME")) + "/Drumlin/Korvane/dat/settings.dat";
    StringDyn text;
    ASSERT_TRUE(text.LoadFile(path.c_str())) << path;
    EXPECT_NE(strstr(text.CStr(), "window_left"), nullptr);
    EXPECT_NE(strstr(text.CStr(), "\"970\""), nullptr);

    // A fresh manager reads the rectangle back before its first frame.
    GameManager::Destroy();
    manager = GameManager::Instance();
    manager->SetTimeSource(&time);
    // Resetting the settings in memory means the rectangle found after the first Update can only
    // have come from the file on disk.
    Settings::Instance().ResetToDefaults();
    EXPECT_FALSE(manager->LoadWindowRect(l, t, r, b));
    manager->Update();
    ASSERT_TRUE(manager->LoadWindowRect(l, t, r, b));
    EXPECT_EQ((std::vector<int>{l, t, r, b}), (std::vector<int>{10, 20, 970, 660}));
    unlink(path.c_str());
    Settings::Instance().ResetToDefaults();
}

TEST_F(ManagerTest, ClocksMeasureFramesAndEstimateTheRate) {
    Add(1);
    for (int i = 0; i < 70; i++) Frame(20);
    EXPECT_NEAR(manager->UpdateClock().LastMilliseconds(), 20.0, 1e-6);
    EXPECT_NEAR(manager->UpdateClock().FramesPerSecond(), 50.05, 1e-6);
    EXPECT_NEAR(manager->DrawClock().LastMilliseconds(), 20.0, 1e-6);
}

// The threadsafe style runs the death statement in a fresh process. The expected code is masked to
// its low byte because a process exit status keeps only 8 bits. The _exit(0) is reached only if
// the second registration returns.
TEST(ManagerDeathTest, DuplicateIdentifierEndsTheProcessWithMinus1111) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("XDG_DATA_HOME", testtmp::MakeFolder("dup").c_str(), 1);
            GameManager* m = GameManager::Instance();
            m->RegisterState(new RecordingState(5));
            m->RegisterState(new RecordingState(5));
            _exit(0);
        },
        ::testing::ExitedWithCode(-1111 & 0xFF), "");
}

// OpenAL Soft's silent output for these tests unless the machine's set-up names one: read at the
// library's first use, so it is set before any test makes a manager.
const int kSilentAudio = setenv("ALSOFT_DRIVERS", "null", 0);

// Until the first update, the sound manager has no pool, so no audio device is open while the
// window first shows.
TEST_F(ManagerTest, OpensTheAudioDeviceAtTheFirstUpdateNotBeforeTheWindowsFirstFrame) {
    (void)kSilentAudio;
    ASSERT_NE(manager->GetSoundManager(), nullptr);
    EXPECT_FALSE(manager->GetSoundManager()->HasPool()) << "no device while the window shows itself";
    Add(1);
    Frame(16);
    // Whether this machine has an output at all (a machine without one stays silent).
    ALCdevice* probe = alcOpenDevice(nullptr);
    if (!probe) GTEST_SKIP() << "no audio device here";
    alcCloseDevice(probe);
    EXPECT_TRUE(manager->GetSoundManager()->HasPool());
}

// Each engine service is owned by the manager, and the settings are the process-wide instance.
TEST_F(ManagerTest, OwnsTheEngineServicesAndTellsTheTriggerSetEveryNavigationCode) {
    ASSERT_NE(manager->GetInput(), nullptr);
    ASSERT_NE(manager->GetSoundManager(), nullptr);
    ASSERT_NE(manager->GetMusicManager(), nullptr);
    ASSERT_NE(manager->GetResources(), nullptr);
    EXPECT_EQ(manager->GetSettings(), &Settings::Instance());

    // States take their shortcuts from the manager.
    RecordingState* a = Add(1);
    Frame(16);
    EXPECT_EQ(manager->Current(), a);

    // A navigation code is first passed to the input's trigger set, so it reads as pressed there,
    // and then goes to the current state.
    manager->Navigate(GameManager::Nav_Down);
    EXPECT_EQ(manager->GetInput()->NavigationPressed(), GameManager::Nav_Down);
    EXPECT_EQ(a->navigation, (std::vector<int>{GameManager::Nav_Down}));
    manager->Navigate(GameManager::Nav_None);
    // Nav_None also reaches the trigger set, leaving nothing held, while the state's navigation
    // list stays at one entry.
    EXPECT_EQ(manager->GetInput()->NavigationHeld(), 0) << "code 0 reaches the trigger set, though no state";
    EXPECT_EQ(a->navigation.size(), 1u);
}
