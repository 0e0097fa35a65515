// Passes in which nothing on the screen changed neither clear nor present: the manager asks the
// current state, whose default answer comes from its layouts (real files here), its page and its
// transitions. Counted through the recording GL and the manager's frame counter.
#include "ManagerTestSupport.h"

#include "platform/RAL.h"
#include "tests/platform/GLRecorder.h"

#include <gtest/gtest.h>

#include <string>

namespace {
class DrawSkip : public ManagerTest {
protected:
    GLRecorder rec;
    // Passes of 50 ms; how many of them cleared the screen and drew a frame.
    int DrawnIn(int passes) {
        rec.Clear();
        const uint32_t before = manager->GetFrameCount();
        for (int i = 0; i < passes; i++) Frame(50);
        EXPECT_EQ(rec.Count("glClear"), size_t(manager->GetFrameCount() - before)) << "one clear per frame";
        return int(manager->GetFrameCount() - before);
    }
};
}  // namespace

TEST_F(DrawSkip, AStillScreenIsDrawnOnlyWhenSomethingChanges) {
    FileState* a = new FileState(1);
    manager->RegisterState(a);
    RecordingState* b = Add(2);
    manager->SetMaxStep(1.0f);

    // The enter transition (0.25 s) draws on every pass; then the screen settles.
    int passes = 0;
    while (passes < 20 && (manager->Current() != a || a->TransitionDone(GameState::Slot_Enter) == 0)) {
        EXPECT_EQ(DrawnIn(1), 1) << "pass " << passes;
        passes++;
    }
    ASSERT_NE(a->TransitionDone(GameState::Slot_Enter), 0);
    DrawnIn(3);
    EXPECT_EQ(DrawnIn(20), 0) << "a still screen";

    // A resize redraws once.
    manager->SetViewport(800, 600, 1.5f, 1.0f, 1.0f);
    EXPECT_EQ(DrawnIn(5), 1);

    // A layout put into a slot, and taken out again.
    Layout* extra = new Layout(nullptr, nullptr, nullptr);
    extra->Load(LayoutData("layout_one.xml").c_str());
    a->SetLayout(GameState::Slot_Foreground, extra);
    a->StartLayout(GameState::Slot_Foreground);
    EXPECT_GE(DrawnIn(5), 1);
    EXPECT_EQ(DrawnIn(5), 0);
    a->SetLayout(GameState::Slot_Foreground, nullptr);
    EXPECT_EQ(DrawnIn(5), 1);

    // A page opened and closed. Its own layout file is missing here (an empty layout); the pages'
    // shared enter and exit transitions come from the resource folder when the game's files are
    // built, and draw on every pass while they play.
    RecordingPage* page = new RecordingPage(100);
    a->SubStates().Register(page);
    a->SubStates().RequestSwitch(100);
    EXPECT_GE(DrawnIn(1), 1);
    ASSERT_EQ(a->SubStates().Current(), page);
    for (passes = 0; passes < 40 && page->TransitionDone(GameState::Slot_Enter) == 0; passes++) DrawnIn(1);
    DrawnIn(3);
    EXPECT_EQ(DrawnIn(5), 0) << "a still page";
    a->SubStates().CloseCurrent();
    EXPECT_GE(DrawnIn(20), 1);
    EXPECT_EQ(DrawnIn(5), 0) << "the screen still again after the page";

    // A switch draws on every pass until it completes (the exit transition plays 0.5 s).
    manager->RequestSwitch(2);
    passes = 0;
    rec.Clear();
    const uint32_t before = manager->GetFrameCount();
    while (manager->Current() == a && passes++ < 40) Frame(50);
    EXPECT_EQ(manager->Current(), b);
    EXPECT_EQ(manager->GetFrameCount() - before, uint32_t(passes));
}

namespace {
// A state whose main layout declares the colour behind it (#102030).
class BackdropState : public GameState {
public:
    explicit BackdropState(int id) : GameState(id) {}
    bool Enter() override {
        return LoadLayouts(nullptr, LayoutData("layout_backdrop.xml").c_str(), nullptr, nullptr, nullptr);
    }
};
}  // namespace

TEST_F(DrawSkip, TheScreenIsClearedToTheColourItsMainLayoutDeclaresAndBlackWithoutOne) {
    BackdropState* a = new BackdropState(1);
    manager->RegisterState(a);
    RecordingState* b = Add(2);
    manager->SetMaxStep(1.0f);
    rec.Clear();
    for (int i = 0; i < 3; i++) Frame(50);
    ASSERT_EQ(manager->Current(), a);
    const std::vector<double> backdrop = {0x10 / 255.0, 0x20 / 255.0, 0x30 / 255.0, 0.0};
    std::vector<std::vector<double>> seen = rec.ArgsAt("glClearColor", "glClear");
    ASSERT_FALSE(seen.empty());
    for (const std::vector<double>& c : seen) {
        ASSERT_EQ(c.size(), 4u);
        for (int i = 0; i < 4; i++) EXPECT_NEAR(c[i], backdrop[i], 1e-6) << "component " << i;
    }
    EXPECT_EQ(rec.Count("glClearColor"), 1u) << "given once, not on every frame";

    // A state without a layout colour is cleared to black (with the alpha 0 the window always had).
    rec.Clear();
    manager->RequestSwitch(2);
    for (int i = 0; i < 5 && manager->Current() != b; i++) Frame(50);
    ASSERT_EQ(manager->Current(), b);
    b->changed = true;
    Frame(50);
    seen = rec.ArgsAt("glClearColor", "glClear");
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), (std::vector<double>{0, 0, 0, 0}));

    // A new viewport sets black again; the colour comes back with the state that declares it.
    manager->RequestSwitch(1);
    for (int i = 0; i < 5 && manager->Current() != a; i++) Frame(50);
    ASSERT_EQ(manager->Current(), a);
    manager->SetViewport(800, 600, 1.5f, 1.0f, 1.0f);
    rec.Clear();
    Frame(50);
    seen = rec.ArgsAt("glClearColor", "glClear");
    ASSERT_FALSE(seen.empty());
    for (int i = 0; i < 4; i++) EXPECT_NEAR(seen.back()[i], backdrop[i], 1e-6) << "component " << i;
}
