// The core preview screen in the real window under Xvfb: the picture on screen is the core's
// picture, letterboxed with black bars; the core runs at 50 steps a second whatever the frame
// rate; the keyboard starts a game and returns to the demo; without data the start screen shows.
#include "tests/TempFolder.h"
#include "engine/core/PathBuilder.h"
#include "engine/core/Settings.h"
#include "engine/manager/FrameClock.h"
#include "engine/manager/GameManager.h"
#include "game/core/Core.h"
#include "game/replay/Recorder.h"
#include "game/replay/Replay.h"
#include "host/CorePreviewState.h"
#include "game/runtime/Manager.h"
#include "host/MainWindow.h"
#include "host/StartState.h"
#include "platform/RAL.h"

#include <GL/glew.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <stdlib.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
// Time that moves only when the manager sleeps or the test says so: passes are a sixtieth of a
// second apart unless the test makes a pass slower.
class ManualClock : public TimeSource {
public:
    double now = 100.0;
    double Seconds() override { return now; }
    void Sleep(int milliseconds) override { now += milliseconds / 1000.0; }
    void SleepSeconds(double seconds) override { now += seconds; }
};

// The preview, keeping what the last draw put on screen and the core picture it showed.
class CapturingPreview : public CorePreviewState {
public:
    using CorePreviewState::CorePreviewState;

    bool Draw() override {
        bool result = CorePreviewState::Draw();
        RAL::GetWindowSize(screenWidth, screenHeight);
        screen.assign(size_t(screenWidth) * screenHeight * 4, 0);
        glReadPixels(0, 0, screenWidth, screenHeight, GL_RGBA, GL_UNSIGNED_BYTE, screen.data());
        shownWidth = Picture() ? PictureWidth() : 0;
        if (Picture()) shown.assign(Picture(), Picture() + size_t(shownWidth) * kv::frameHeight);
        if (Picture() && RecordedSteps() > 0)
            shownAtStep[RecordedSteps()] = PictureHash(Picture(), size_t(shownWidth) * kv::frameHeight);
        filtered.clear();
        if (Runtime() && Runtime()->uploadedPicture(filteredWidth, filteredHeight))
            filtered.assign(
                Runtime()->uploadedPicture(filteredWidth, filteredHeight),
                Runtime()->uploadedPicture(filteredWidth, filteredHeight) + size_t(filteredWidth) * filteredHeight);
        return result;
    }

    // A screen pixel, top-left origin, as r, g, b.
    void ScreenPixel(int x, int y, int rgb[3]) const {
        const unsigned char* p = &screen[(size_t(screenHeight - 1 - y) * screenWidth + x) * 4];
        rgb[0] = p[0];
        rgb[1] = p[1];
        rgb[2] = p[2];
    }

    // FNV-1a over a picture's pixels.
    static uint64_t PictureHash(const uint16_t* pixels, size_t count) {
        uint64_t h = 1469598103934665603ull;
        for (size_t i = 0; i < count; i++) {
            h = (h ^ (pixels[i] & 0xFF)) * 1099511628211ull;
            h = (h ^ (pixels[i] >> 8)) * 1099511628211ull;
        }
        return h;
    }

    std::vector<unsigned char> screen;
    int screenWidth = 0, screenHeight = 0;
    // While a game is recorded: the hash of the picture each draw showed, by the number of the
    // game's steps run by then.
    std::map<uint32_t, uint64_t> shownAtStep;
    std::vector<uint16_t> shown;
    int shownWidth = 0;
    // The picture after the runtime's filter, as uploaded.
    std::vector<uint16_t> filtered;
    int filteredWidth = 0, filteredHeight = 0;
};

void PushKey(SDL_Scancode key, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.scancode = key;
    SDL_PushEvent(&e);
}

// 5 or 6 bits widened to 8 by repeating the top bits.
int Widen(int value, int bits) {
    return bits == 5 ? (value << 3) | (value >> 2) : (value << 2) | (value >> 4);
}

class CorePreview : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_NE(getenv("DISPLAY"), nullptr) << "needs a display: run under xvfb-run";
        folder = testtmp::MakeFolder("preview");
        setenv("XDG_DATA_HOME", folder.c_str(), 1);
        PathBuilder::Instance().Rebuild();
    }
    static void TearDownTestSuite() { system(("rm -rf '" + folder + "'").c_str()); }

    void SetUp() override {
        unlink((folder + "/Drumlin/Korvane/dat/settings.dat").c_str());
        GameManager::Destroy();
        RAL::ResetModule();
        Settings::Instance().ResetToDefaults();
        ASSERT_TRUE(CorePreviewState::DataAvailable(PathBuilder::Instance().Root(Root_Resources).CStr()))
            << "the core's data files are missing from " << PathBuilder::Instance().Root(Root_Resources).CStr()
            << " (build forge_resources)";
        window = new MainWindow;
        ASSERT_TRUE(window->IsValid()) << SDL_GetError();
        manager = GameManager::Instance();
        manager->SetTimeSource(&clock);
    }

    void TearDown() override {
        delete window;
        GameManager::Destroy();
    }

    // Registers the preview (reading the resource root unless told otherwise) with the start
    // screen behind it, and shows the window.
    CapturingPreview* Start(const char* resourceFolder = nullptr) {
        auto* preview = new CapturingPreview(window->Devices(), StartState::Id, resourceFolder);
        manager->RegisterState(preview);
        manager->RegisterState(new StartState());
        window->Show();
        return preview;
    }

    void Pass() {
        window->PumpEvents();
        window->IdlePass();
    }

    // Passes until the condition holds, at most `limit` of them.
    template <class F>
    bool PassUntil(F done, int limit) {
        for (int i = 0; i < limit && !done(); i++) Pass();
        return done();
    }

    // One pass with a key pressed, then one with it released.
    void Tap(SDL_Scancode key) {
        PushKey(key, true);
        Pass();
        PushKey(key, false);
        Pass();
    }

    static std::string folder;
    ManualClock clock;
    MainWindow* window = nullptr;
    GameManager* manager = nullptr;
};
std::string CorePreview::folder;
}  // namespace

TEST_F(CorePreview, TheWindowShowsTheCorePictureLetterboxedWithBlackBars) {
    CapturingPreview* preview = Start();
    preview->SetOptions(1, false, false);  // the picture as the core painted it
    ASSERT_TRUE(PassUntil([&] { return preview->Steps() >= 150; }, 400));
    ASSERT_EQ(manager->Current(), preview);
    ASSERT_TRUE(preview->IsLoaded());
    ASSERT_EQ(preview->GetPhase(), CorePreviewState::Phase_Demo);
    ASSERT_EQ(preview->screenWidth, 960);
    ASSERT_EQ(preview->screenHeight, 640);
    ASSERT_EQ(preview->shownWidth, 288);
    ASSERT_EQ(preview->shown.size(), size_t(288 * 256));

    // 288 x 256 in 960 x 640 keeps its shape at 2.5 screen pixels per picture pixel: 720 x 640,
    // from x = 120 to 840.
    const double scale = 2.5, left = 120.0;
    int compared = 0, mismatched = 0;
    std::set<uint16_t> colours;
    for (int py = 1; py < 256; py += 6)
        for (int px = 1; px < 288; px += 7) {
            int x = int(left + (px + 0.5) * scale), y = int((py + 0.5) * scale);
            int rgb[3];
            preview->ScreenPixel(x, y, rgb);
            uint16_t c = preview->shown[size_t(py) * 288 + px];
            const int want[3] = {Widen(c >> 11, 5), Widen((c >> 5) & 63, 6), Widen(c & 31, 5)};
            compared++;
            colours.insert(c);
            bool same = true;
            for (int k = 0; k < 3; k++) same = same && abs(rgb[k] - want[k]) <= 8;
            if (!same && ++mismatched <= 5)
                ADD_FAILURE() << "picture pixel (" << px << ", " << py << ") = " << want[0] << "," << want[1] << ","
                              << want[2] << " but the screen at (" << x << ", " << y << ") shows " << rgb[0] << ","
                              << rgb[1] << "," << rgb[2];
        }
    EXPECT_EQ(mismatched, 0) << "of " << compared << " samples";
    EXPECT_GE(colours.size(), 12u) << "the demo's picture has landscape, ships and score digits";

    // The bars on both sides are black, up to the picture's edge and from just after it.
    for (int y = 0; y < 640; y += 37)
        for (int x : {0, 50, 119, 840, 900, 959}) {
            int rgb[3];
            preview->ScreenPixel(x, y, rgb);
            EXPECT_EQ(rgb[0] + rgb[1] + rgb[2], 0) << "bar pixel (" << x << ", " << y << ")";
        }
}

// With hq2x the window shows the filtered picture: 576 x 512 drawn into 720 x 640.
TEST_F(CorePreview, TheWindowShowsTheHq2xPicture) {
    CapturingPreview* preview = Start();
    // Nearest scaling: every screen pixel is one filtered pixel (the sharp default blends the
    // last 1.25x step).
    ASSERT_TRUE(PassUntil([&] { return preview->Runtime() != nullptr; }, 60));
    preview->Runtime()->setScaling(kv::scalingNearest);
    preview->SetOptions(3, false, true);
    ASSERT_TRUE(PassUntil([&] { return preview->Steps() >= 150; }, 400));
    ASSERT_EQ(preview->filteredWidth, 576);
    ASSERT_EQ(preview->filteredHeight, 512);
    ASSERT_EQ(preview->filtered.size(), size_t(576 * 512));
    const double scale = 1.25, left = 120.0;
    int compared = 0, mismatched = 0, blended = 0;
    for (int py = 1; py < 512; py += 9)
        for (int px = 1; px < 576; px += 11) {
            int x = int(left + (px + 0.5) * scale), y = int((py + 0.5) * scale);
            int rgb[3];
            preview->ScreenPixel(x, y, rgb);
            uint16_t c = preview->filtered[size_t(py) * 576 + px];
            const int want[3] = {Widen(c >> 11, 5), Widen((c >> 5) & 63, 6), Widen(c & 31, 5)};
            compared++;
            bool same = true;
            for (int k = 0; k < 3; k++) same = same && abs(rgb[k] - want[k]) <= 8;
            if (!same && ++mismatched <= 5)
                ADD_FAILURE() << "filtered pixel (" << px << ", " << py << ") but the screen at (" << x << ", " << y
                              << ") shows " << rgb[0] << "," << rgb[1] << "," << rgb[2];
            // A blend that is in neither neighbouring source pixel shows the filter at work.
            const uint16_t a = preview->shown[size_t(py / 2) * 288 + px / 2];
            blended += c != a;
        }
    EXPECT_EQ(mismatched, 0) << "of " << compared << " samples";
    EXPECT_GT(blended, 0) << "hq2x changed no sampled pixel";
}

TEST_F(CorePreview, TheCoreRunsFiftyStepsASecondWhateverTheFrameRate) {
    CapturingPreview* preview = Start();
    ASSERT_TRUE(PassUntil([&] { return preview->Steps() >= 10; }, 100));

    // About 60 passes a second (16 ms each): 4 seconds give 200 steps.
    long steps0 = preview->Steps();
    double t0 = clock.now;
    for (int i = 0; i < 250; i++) Pass();
    double seconds = clock.now - t0;
    EXPECT_NEAR(double(preview->Steps() - steps0), seconds * 50.0, 2.0) << "over " << seconds << " s at 60 passes";

    // 25 passes a second, with the manager allowing such long steps: the same rate.
    manager->SetMaxStep(0.1f);
    steps0 = preview->Steps();
    t0 = clock.now;
    for (int i = 0; i < 100; i++) {
        clock.now += 0.040;
        Pass();
    }
    seconds = clock.now - t0;
    EXPECT_NEAR(double(preview->Steps() - steps0), seconds * 50.0, 2.0) << "over " << seconds << " s at 25 passes";

    // A stall of a whole second is not caught up in a burst.
    manager->SetMaxStep(2.0f);
    steps0 = preview->Steps();
    clock.now += 1.0;
    Pass();
    EXPECT_EQ(preview->Steps() - steps0, long(CorePreviewState::MaxStepsPerFrame));
    steps0 = preview->Steps();
    Pass();
    EXPECT_LE(preview->Steps() - steps0, 1) << "the lag beyond the cap is dropped";
}

TEST_F(CorePreview, KeysStartAGameMoveAndFireAndEscapeReturnsToTheDemo) {
    CapturingPreview* preview = Start();
    ASSERT_TRUE(PassUntil([&] { return preview->Steps() >= 20; }, 100));
    ASSERT_EQ(preview->GetPhase(), CorePreviewState::Phase_Demo);
    EXPECT_TRUE(kv::world.demoPlaying);

    Tap(SDL_SCANCODE_RETURN);
    ASSERT_EQ(preview->GetPhase(), CorePreviewState::Phase_Play);
    EXPECT_FALSE(kv::world.demoPlaying);
    EXPECT_FALSE(kv::world.twoPlayers);
    EXPECT_TRUE(kv::players[0].present);
    EXPECT_FALSE(kv::players[1].present);

    // After the opening the ship flies in; then it is steered.
    ASSERT_TRUE(PassUntil([&] { return kv::players[0].state == kv::shipPlaying; }, 1000));
    const int x0 = kv::players[0].x;
    PushKey(SDL_SCANCODE_RIGHT, true);
    for (int i = 0; i < 30; i++) Pass();
    PushKey(SDL_SCANCODE_RIGHT, false);
    Pass();
    const int x1 = kv::players[0].x;
    EXPECT_GT(x1, x0) << "right arrow";
    PushKey(SDL_SCANCODE_LEFT, true);
    for (int i = 0; i < 30; i++) Pass();
    PushKey(SDL_SCANCODE_LEFT, false);
    Pass();
    EXPECT_LT(kv::players[0].x, x1) << "left arrow";

    // Holding fire puts missiles in the air.
    int liveMost = 0;
    PushKey(SDL_SCANCODE_LCTRL, true);
    for (int i = 0; i < 30; i++) {
        Pass();
        int live = 0;
        for (const kv::Missile& m : kv::players[0].missiles) live += m.live ? 1 : 0;
        liveMost = live > liveMost ? live : liveMost;
    }
    PushKey(SDL_SCANCODE_LCTRL, false);
    Pass();
    EXPECT_GT(liveMost, 0) << "left Ctrl fires";

    Tap(SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(preview->GetPhase(), CorePreviewState::Phase_Demo);
    EXPECT_TRUE(kv::world.demoPlaying);
    EXPECT_TRUE(manager->IsRunning()) << "Escape in a game only leaves the game";

    // Escape in the demo ends the program.
    Tap(SDL_SCANCODE_ESCAPE);
    EXPECT_TRUE(window->IsClosed());
}

TEST_F(CorePreview, WhenTheGameLeavesTheDemoStartsAgain) {
    CapturingPreview* preview = Start();
    ASSERT_TRUE(PassUntil([&] { return preview->Steps() >= 5; }, 100));
    Tap(SDL_SCANCODE_SPACE);
    ASSERT_EQ(preview->GetPhase(), CorePreviewState::Phase_Play);
    ASSERT_TRUE(PassUntil([&] { return preview->Steps() >= 40; }, 200));

    // The core leaves its game after the last page of a game over; the preview picks that up on
    // its next step.
    kv::world.gameMode = kv::modeLeave;
    const long steps = preview->Steps();
    ASSERT_TRUE(PassUntil([&] { return preview->Steps() > steps; }, 20));
    EXPECT_EQ(preview->GetPhase(), CorePreviewState::Phase_Demo);
    EXPECT_TRUE(kv::world.demoPlaying);
    EXPECT_EQ(kv::world.gameMode, kv::modePlay);

    // The finished game was kept as a replay in the data folder, with every step it ran.
    const std::string kept = preview->LastReplayPath().CStr();
    EXPECT_EQ(kept.find(std::string(PathBuilder::Instance().Root(Root_Data).CStr()) + "replays/korvane-"), 0u) << kept;
    replay::Replay game;
    std::string error;
    ASSERT_TRUE(replay::Load(kept, game, &error)) << error;
    EXPECT_EQ(game.players, 1);
    EXPECT_EQ(game.tickRate, 50);
    EXPECT_GE(long(game.steps), steps - 5);
    EXPECT_LE(long(game.steps), steps);
}

TEST_F(CorePreview, WithoutTheDataTheStartScreenShows) {
    std::string empty = testtmp::MakeFolder("nodata");
    EXPECT_FALSE(CorePreviewState::DataAvailable(empty.c_str()));

    CapturingPreview* preview = Start(empty.c_str());
    ASSERT_TRUE(PassUntil([&] { return manager->CurrentId() == StartState::Id; }, 60));
    EXPECT_FALSE(preview->IsLoaded());
    EXPECT_EQ(preview->Picture(), nullptr);
    EXPECT_TRUE(manager->IsRunning());
    rmdir(empty.c_str());
}

TEST_F(CorePreview, AKeptGamePlaysBackAsItWasShownWithTheShadowsChanged) {
    CapturingPreview* preview = Start();
    ASSERT_TRUE(PassUntil([&] { return preview->Steps() >= 5; }, 100));
    Tap(SDL_SCANCODE_SPACE);
    ASSERT_EQ(preview->GetPhase(), CorePreviewState::Phase_Play);
    // Shadows on (the window's default) for a while, off, then on again, flying right and firing.
    PushKey(SDL_SCANCODE_RIGHT, true);
    PushKey(SDL_SCANCODE_LCTRL, true);
    ASSERT_TRUE(PassUntil([&] { return preview->RecordedSteps() >= 150; }, 400));
    Tap(SDL_SCANCODE_F4);
    ASSERT_TRUE(PassUntil([&] { return preview->RecordedSteps() >= 300; }, 400));
    Tap(SDL_SCANCODE_F4);
    ASSERT_TRUE(PassUntil([&] { return preview->RecordedSteps() >= 450; }, 400));
    PushKey(SDL_SCANCODE_RIGHT, false);
    PushKey(SDL_SCANCODE_LCTRL, false);
    Pass();
    const std::map<uint32_t, uint64_t> shown = preview->shownAtStep;
    ASSERT_GE(shown.size(), 100u);

    kv::world.gameMode = kv::modeLeave;
    ASSERT_TRUE(PassUntil([&] { return preview->GetPhase() == CorePreviewState::Phase_Demo; }, 20));
    const std::string kept = preview->LastReplayPath().CStr();
    ASSERT_FALSE(kept.empty());
    replay::Replay game;
    std::string error;
    ASSERT_TRUE(replay::Load(kept, game, &error)) << error;

    // Played back on the core alone, every step shows the picture the window showed then.
    replay::Player player;
    ASSERT_TRUE(player.Start(game));
    const size_t width = size_t(kv::frameWidth), height = size_t(kv::frameHeight);
    const uint16_t* last = nullptr;
    int compared = 0, differing = 0;
    while (!player.Done()) {
        if (const uint16_t* p = player.Step()) last = p;
        auto it = shown.find(player.StepsDone());
        if (it == shown.end() || !last) continue;
        compared++;
        if (CapturingPreview::PictureHash(last, width * height) != it->second) differing++;
    }
    EXPECT_GE(compared, 100);
    EXPECT_EQ(differing, 0) << "of " << compared << " pictures compared";
}

TEST_F(CorePreview, AGameDrawnWithThePolygonPathIsNotKept) {
    CapturingPreview* preview = Start();
    ASSERT_TRUE(PassUntil([&] { return preview->Steps() >= 5; }, 100));
    Tap(SDL_SCANCODE_SPACE);
    ASSERT_EQ(preview->GetPhase(), CorePreviewState::Phase_Play);
    Tap(SDL_SCANCODE_F5);
    ASSERT_EQ(kv::frameMode(), kv::framePolygon);
    ASSERT_TRUE(PassUntil([&] { return preview->RecordedSteps() >= 60; }, 200));
    kv::world.gameMode = kv::modeLeave;
    ASSERT_TRUE(PassUntil([&] { return preview->GetPhase() == CorePreviewState::Phase_Demo; }, 20));
    EXPECT_TRUE(preview->LastReplayPath().IsEmpty()) << preview->LastReplayPath().CStr();

    // Back in the software picture, the next game is kept again.
    Tap(SDL_SCANCODE_F5);
    ASSERT_EQ(kv::frameMode(), kv::frameWide);
    Tap(SDL_SCANCODE_SPACE);
    ASSERT_EQ(preview->GetPhase(), CorePreviewState::Phase_Play);
    ASSERT_TRUE(PassUntil([&] { return preview->RecordedSteps() >= 60; }, 200));
    kv::world.gameMode = kv::modeLeave;
    ASSERT_TRUE(PassUntil([&] { return preview->GetPhase() == CorePreviewState::Phase_Demo; }, 20));
    EXPECT_FALSE(preview->LastReplayPath().IsEmpty());
}
