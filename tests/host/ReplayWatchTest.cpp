// Watching a replay in the window (korvane --replay): the play screen plays the kept game at its
// tick rate, P pauses, Tab runs it four times as fast, the end is checked against the recording
// and the last picture stays, Escape closes the window.
#include "tests/SdlTestEvents.h"
#include "tests/host/WindowTestSupport.h"
#include "tests/TempFolder.h"
#include "engine/core/PathBuilder.h"
#include "engine/core/Settings.h"
#include "engine/manager/FrameClock.h"
#include "engine/manager/GameManager.h"
#include "game/core/Core.h"
#include "game/core/Graphics.h"
#include "game/replay/Recorder.h"
#include "game/screens/InGame.h"
#include "host/MainWindow.h"
#include "host/ReplayViewer.h"
#include "platform/RAL.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string>

namespace {

using testsdl::PushKey;
using windowtest::ManualClock;
// A short two-player game recorded headless, at 60 steps a second.
replay::Replay RecordGame(int steps) {
    kv::resetCore();
    kv::frameWidth = 288;
    kv::setResourceFolder(PathBuilder::Instance().Root(Root_Resources).CStr());
    replay::Replay kept;
    if (!kv::loadGraphics(false, 6)) return kept;
    kv::loadSurfaceSet(nullptr);
    replay::Recorder rec;
    rec.StartGame(2, 2, 60);
    for (int n = 0; n < steps; n++) {
        rec.setInputBits(0, uint8_t(kv::inFire | ((n / 40) % 2 ? kv::inLeft : kv::inRight)));
        rec.setInputBits(1, uint8_t(kv::inFire | kv::inUp));
        rec.Step();
    }
    kept = rec.Finish(1797145200);
    kv::freeGraphics();
    return kept;
}
}  // namespace

TEST(ReplayWatch, PlaysPausesFastForwardsAndChecksTheEnd) {
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "needs a display: run under xvfb-run";
    const std::string folder = testtmp::MakeFolder("watch");
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
    PathBuilder::Instance().Rebuild();
    GameManager::Destroy();
    RAL::ResetModule();
    Settings::Instance().ResetToDefaults();
    const replay::Replay game = RecordGame(600);
    ASSERT_EQ(game.steps, 600u);

    MainWindow* window = new MainWindow;
    ASSERT_TRUE(window->IsValid()) << SDL_GetError();
    ManualClock clock;
    GameManager* manager = GameManager::Instance();
    manager->SetTimeSource(&clock);
    InGame* preview = RegisterReplayViewer(*window, game);
    window->Show();
    auto pass = [&]() {
        window->PumpEvents();
        window->IdlePass();
    };
    for (int i = 0; i < 5; i++) pass();
    ASSERT_EQ(manager->Current(), preview);
    ASSERT_TRUE(preview->IsWatching());

    // One second of frames: the replay's own 60 steps.
    long before = long(preview->WatchedSteps());
    double start = clock.now;
    while (clock.now - start < 1.0) pass();
    EXPECT_NEAR(long(preview->WatchedSteps()) - before, 60, 3);

    // Paused: no step, however long.
    PushKey(SDL_SCANCODE_P, true);
    pass();
    PushKey(SDL_SCANCODE_P, false);
    pass();
    ASSERT_TRUE(preview->WatchPaused());
    before = long(preview->WatchedSteps());
    for (int i = 0; i < 60; i++) pass();
    EXPECT_EQ(long(preview->WatchedSteps()), before);
    PushKey(SDL_SCANCODE_P, true);
    pass();
    PushKey(SDL_SCANCODE_P, false);
    pass();
    EXPECT_FALSE(preview->WatchPaused());

    // Tab held: four times as fast.
    PushKey(SDL_SCANCODE_TAB, true);
    pass();
    before = long(preview->WatchedSteps());
    start = clock.now;
    while (clock.now - start < 1.0) pass();
    EXPECT_NEAR(long(preview->WatchedSteps()) - before, 240, 8);
    // To the end; the last picture and the scores are those recorded.
    for (int i = 0; i < 600 && !preview->WatchEnded(); i++) pass();
    PushKey(SDL_SCANCODE_TAB, false);
    ASSERT_TRUE(preview->WatchEnded());
    EXPECT_TRUE(preview->WatchMatched());
    // The last picture stays until Escape.
    for (int i = 0; i < 30; i++) pass();
    EXPECT_FALSE(window->IsClosed());
    EXPECT_EQ(manager->Current(), preview);

    // Escape ends the watching and the program.
    PushKey(SDL_SCANCODE_ESCAPE, true);
    for (int i = 0; i < 120 && !window->IsClosed(); i++) pass();
    EXPECT_TRUE(window->IsClosed());
    delete window;
    GameManager::Destroy();
    UnregisterReplayViewer();
    system(("rm -rf '" + folder + "'").c_str());
}
