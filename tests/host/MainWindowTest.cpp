// The main window under Xvfb: its size at start, the picture it shows, resizing, full screen, and
// the window rectangle that closing writes into settings.dat.
#include "tests/TempFolder.h"
#include "engine/core/PathBuilder.h"
#include "engine/core/Settings.h"
#include "engine/core/StringDyn.h"
#include "engine/manager/GameManager.h"
#include "engine/manager/GameState.h"
#include "host/MainWindow.h"
#include "platform/MessageBox.h"
#include "platform/RAL.h"
#include "tests/host/RealWindowSize.h"

#include <GL/glew.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
class SplitState;
// The state whose pictures the checks read.
SplitState* s_shown = nullptr;

// Left half red, right half green, over the whole fitted viewport.
class SplitState : public GameState {
public:
    int updates = 0;
    int stopAfter = -1;  // calls Shutdown after this many updates

    SplitState() : GameState(42) { s_shown = this; }

    void Update() override {
        GameState::Update();
        if (++updates == stopAfter) m_manager->Shutdown();
    }

    // The finished picture as it goes to the screen: read back after the state has drawn
    // everything, just before the manager presents it.
    bool Draw() override {
        bool result = GameState::Draw();
        int w = 0, h = 0;
        RAL::GetWindowSize(w, h);
        picture.assign(size_t(w) * h * 4, 0);
        pictureWidth = w;
        pictureHeight = h;
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, picture.data());
        return result;
    }

    std::vector<unsigned char> picture;
    int pictureWidth = 0, pictureHeight = 0;

    void DrawUnderMain() override {
        RAL::SetMatrixMode(RAL::Matrix_Projection);
        RAL::LoadIdentity();
        RAL::Ortho(0, 2, 1, 0, -1, 1);
        RAL::SetMatrixMode(RAL::Matrix_ModelView);
        RAL::LoadIdentity();
        RAL::Disable(RAL::Cap_Texture2D);
        static const float left[8] = {0, 0, 1, 0, 0, 1, 1, 1};
        static const float right[8] = {1, 0, 2, 0, 1, 1, 2, 1};
        RAL::Color4f(1, 0, 0, 1);
        RAL::VertexPointer(2, RAL::Type_Float, 0, left);
        RAL::DrawArrays(RAL::Prim_TriangleStrip, 0, 4);
        RAL::Color4f(0, 1, 0, 1);
        RAL::VertexPointer(2, RAL::Type_Float, 0, right);
        RAL::DrawArrays(RAL::Prim_TriangleStrip, 0, 4);
    }
};

std::string s_dataFolder;

std::string SettingsPath() {
    return s_dataFolder + "/Drumlin/Korvane/dat/settings.dat";
}

// Reads one key of settings.dat as the file holds it ("" when absent).
std::string SavedValue(const char* key) {
    StringDyn text;
    if (!text.LoadFile(SettingsPath().c_str())) return "";
    std::string s = text.CStr();
    std::string tag = std::string("<") + key + " value=\"";
    size_t p = s.find(tag);
    if (p == std::string::npos) return "";
    p += tag.size();
    return s.substr(p, s.find('"', p) - p);
}

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};
std::ostream& operator<<(std::ostream& s, const Rgb& c) {
    return s << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// The last picture drawn, at a top-left-origin position.
Rgb Pixel(int x, int y) {
    SplitState* s = s_shown;
    if (!s || x < 0 || y < 0 || x >= s->pictureWidth || y >= s->pictureHeight) return Rgb{-1, -1, -1};
    const unsigned char* p = &s->picture[(size_t(s->pictureHeight - 1 - y) * s->pictureWidth + x) * 4];
    return Rgb{p[0], p[1], p[2]};
}

class Window : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_NE(getenv("DISPLAY"), nullptr) << "needs a display: run under xvfb-run";
        if (s_dataFolder.empty()) {
            s_dataFolder = testtmp::MakeFolder("host");
        }
        // Other suites of this program may have pointed the data folder elsewhere.
        setenv("XDG_DATA_HOME", s_dataFolder.c_str(), 1);
        PathBuilder::Instance().Rebuild();
    }

    void SetUp() override {
        unlink(SettingsPath().c_str());
        GameManager::Destroy();
        RAL::ResetModule();
        Settings::Instance().ResetToDefaults();
    }

    void TearDown() override { GameManager::Destroy(); }

    // Runs passes (with their events) until the condition holds or two seconds pass.
    template <class F>
    static bool RunUntil(MainWindow& w, F done) {
        for (int i = 0; i < 120 && !w.IsClosed(); i++) {
            w.PumpEvents();
            if (done()) return true;
            w.IdlePass();
        }
        return done();
    }
};
}  // namespace

TEST_F(Window, StartsAt960x640BlackThenShowsTheStatesPicture) {
    MainWindow w;
    ASSERT_TRUE(w.IsValid()) << SDL_GetError();
    SplitState* state = new SplitState();
    GameManager* manager = GameManager::Instance();
    manager->RegisterState(state);
    w.Show();
    ASSERT_TRUE(RAL::HasContext());
    // Showing presents a black frame at once, before the first screen is entered (it loads
    // in the first pass): read back from the front buffer.
    EXPECT_EQ(manager->PresentCount(), 1u);
    EXPECT_EQ(manager->Current(), nullptr);
    {
        std::vector<uint8_t> pixels(size_t(960) * 640 * 4, 0x55);
        glReadBuffer(GL_FRONT);
        glReadPixels(0, 0, 960, 640, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glReadBuffer(GL_BACK);
        size_t lit = 0;
        for (size_t i = 0; i < pixels.size(); i += 4) lit += pixels[i] | pixels[i + 1] | pixels[i + 2] ? 1 : 0;
        EXPECT_EQ(lit, 0u);
    }

    int dw, dh;
    w.GetDrawableSize(dw, dh);
    EXPECT_EQ(dw, 960);
    EXPECT_EQ(dh, 640);
    EXPECT_STREQ(w.ResolutionText().CStr(), "960 x 640");
    EXPECT_EQ(manager->GetWindowWidth(), 960);
    EXPECT_EQ(manager->GetWindowHeight(), 640);

    for (int i = 0; i < 10; i++) {
        w.PumpEvents();
        w.IdlePass();
    }
    EXPECT_EQ(manager->Current(), state);
    // The state's picture never changes: it is drawn on the first pass only.
    EXPECT_EQ(manager->GetFrameCount(), 1u);
    EXPECT_EQ(state->updates, 11) << "the first pass also updates once more after entering";
    EXPECT_EQ(Pixel(240, 320), (Rgb{255, 0, 0}));
    EXPECT_EQ(Pixel(720, 320), (Rgb{0, 255, 0}));
    EXPECT_EQ(Pixel(2, 2), (Rgb{255, 0, 0})) << "3:2 fills the whole 960 x 640 area";
    EXPECT_EQ(Pixel(957, 637), (Rgb{0, 255, 0}));

    int l, t, r, b;
    w.GetWindowRect(l, t, r, b);
    w.Close();
    EXPECT_TRUE(w.IsClosed());
    EXPECT_FALSE(RAL::HasContext());
    EXPECT_FALSE(manager->IsRunning());
    EXPECT_EQ(SavedValue("window_left"), std::to_string(l));
    EXPECT_EQ(SavedValue("window_top"), std::to_string(t));
    EXPECT_EQ(SavedValue("window_right"), std::to_string(l + 960));
    EXPECT_EQ(SavedValue("window_bottom"), std::to_string(t + 640));
    EXPECT_EQ(r - l, 960);
    EXPECT_EQ(b - t, 640);
}

TEST_F(Window, ASavedRectangleIsRestoredAtTheNextStart) {
    {
        MainWindow w;
        GameManager::Instance()->RegisterState(new SplitState());
        w.Show();
        w.SelectResolution("800 x 600");
        ASSERT_TRUE(RunUntil(w, [&] { return GameManager::Instance()->GetWindowWidth() == 800; }));
        SDL_SetWindowPosition(w.Window(), 33, 44);
        RunUntil(w, [&] {
            int x, y;
            SDL_GetWindowPosition(w.Window(), &x, &y);
            return x == 33 && y == 44;
        });
        w.Close();
    }
    EXPECT_EQ(SavedValue("window_right"), "833");
    EXPECT_EQ(SavedValue("window_bottom"), "644");

    GameManager::Destroy();
    Settings::Instance().ResetToDefaults();
    MainWindow w;
    GameManager::Instance()->RegisterState(new SplitState());
    w.Show();
    int dw, dh;
    w.GetDrawableSize(dw, dh);
    EXPECT_EQ(dw, 800);
    EXPECT_EQ(dh, 600);
    EXPECT_EQ(GameManager::Instance()->GetWindowWidth(), 800);
    int l, t, r, b;
    w.GetWindowRect(l, t, r, b);
    EXPECT_EQ((std::vector<int>{l, t, r, b}), (std::vector<int>{33, 44, 833, 644}));

    // 800 x 600 is 4:3: the 3:2 picture is letterboxed, black above and below.
    for (int i = 0; i < 3; i++) {
        w.PumpEvents();
        w.IdlePass();
    }
    EXPECT_EQ(Pixel(200, 300), (Rgb{255, 0, 0}));
    EXPECT_EQ(Pixel(200, 10), (Rgb{0, 0, 0}));
    EXPECT_EQ(Pixel(600, 590), (Rgb{0, 0, 0}));
}

TEST_F(Window, DeveloperTextsResizeOnlyWhenTheyParse) {
    MainWindow w;
    w.Show();
    w.SelectResolution("0 x 600");
    w.SelectResolution("wide");
    w.SelectResolution("640 x");
    int dw, dh;
    w.GetDrawableSize(dw, dh);
    EXPECT_EQ(dw, 960);
    EXPECT_EQ(dh, 640);

    w.SelectResolution("720 x 480");
    ASSERT_TRUE(RunUntil(w, [&] { return GameManager::Instance()->GetWindowWidth() == 720; }));
    EXPECT_EQ(GameManager::Instance()->GetWindowHeight(), 480);
    EXPECT_STREQ(w.ResolutionText().CStr(), "720 x 480");

    EXPECT_FLOAT_EQ(w.Aspect(), 1.5f);
    w.SelectAspect("16 : 9");
    EXPECT_FLOAT_EQ(w.Aspect(), 16.0f / 9.0f);
    w.SelectAspect("0 : 9");
    EXPECT_FLOAT_EQ(w.Aspect(), 16.0f / 9.0f);
    w.SelectAspect("4 x 3");  // the other text's separator
    EXPECT_FLOAT_EQ(w.Aspect(), 16.0f / 9.0f);
    w.SelectAspect("4:3");
    EXPECT_FLOAT_EQ(w.Aspect(), 4.0f / 3.0f);
    EXPECT_FLOAT_EQ(GameManager::Instance()->GetDesignAspect(), 1.5f) << "the manager keeps its design aspect";
}

TEST_F(Window, ResizingTheWindowRefitsTheViewport) {
    MainWindow w;
    GameManager::Instance()->RegisterState(new SplitState());
    w.Show();
    SDL_SetWindowSize(w.Window(), 1000, 500);
    ASSERT_TRUE(RunUntil(w, [&] { return GameManager::Instance()->GetWindowWidth() == 1000; }));
    EXPECT_EQ(GameManager::Instance()->GetAspectClass(), 4);
    int x, y, vw, vh;
    RAL::GetViewport(x, y, vw, vh);
    EXPECT_EQ((std::vector<int>{x, y, vw, vh}), (std::vector<int>{125, 0, 750, 500}));
    w.IdlePass();
    EXPECT_EQ(Pixel(60, 250), (Rgb{0, 0, 0})) << "pillarbox";
    EXPECT_EQ(Pixel(300, 250), (Rgb{255, 0, 0}));
    EXPECT_EQ(Pixel(700, 250), (Rgb{0, 255, 0}));
}

TEST_F(Window, TheManagerStoppingClosesTheWindow) {
    MainWindow w;
    SplitState* state = new SplitState();
    state->stopAfter = 5;
    GameManager::Instance()->RegisterState(state);
    w.Show();
    EXPECT_EQ(w.Run(), 0);
    EXPECT_TRUE(w.IsClosed());
    EXPECT_EQ(state->updates, 5);
    EXPECT_NE(SavedValue("window_right"), "") << "closing saved the rectangle";
}

TEST_F(Window, FullScreenComesFromTheRenderLayersRequestAndKeepsTheWindowedRectangle) {
    MainWindow w;
    GameManager::Instance()->RegisterState(new SplitState());
    w.Show();
    RunUntil(w, [] { return false; });
    int l, t, r, b;
    w.GetWindowRect(l, t, r, b);

    // Full screen covers the display the window is on, whatever its size.
    SDL_Rect display;
    ASSERT_EQ(SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(w.Window()), &display), 0);
    RAL::SetFullscreen(true);
    ASSERT_TRUE(
        RunUntil(w, [&] { return w.IsFullscreenFlag() && GameManager::Instance()->GetWindowWidth() == display.w; }));
    EXPECT_EQ(GameManager::Instance()->GetWindowHeight(), display.h);
    EXPECT_EQ(SavedValue("window_right"), "") << "not written to the file yet";

    RAL::SetFullscreen(false);
    ASSERT_TRUE(RunUntil(w, [&] { return !w.IsFullscreenFlag() && GameManager::Instance()->GetWindowWidth() == 960; }));
    EXPECT_EQ(GameManager::Instance()->GetWindowHeight(), 640);

    // Closing in full screen leaves the windowed rectangle as it was saved.
    RAL::SetFullscreen(true);
    ASSERT_TRUE(
        RunUntil(w, [&] { return w.IsFullscreenFlag() && GameManager::Instance()->GetWindowWidth() == display.w; }));
    w.Close();
    EXPECT_EQ(SavedValue("window_left"), std::to_string(l));
    EXPECT_EQ(SavedValue("window_right"), std::to_string(r));
    EXPECT_EQ(SavedValue("window_bottom"), std::to_string(b));
}

TEST_F(Window, FullScreenReallyCoversTheDisplayWithOrWithoutAWindowManager) {
    // Under a bare X server nothing answers SDL's full-screen request: the window kept its size
    // while SDL reported the display's, and the game drew a picture the window cut off.
    MainWindow w;
    GameManager::Instance()->RegisterState(new SplitState());
    w.Show();
    RunUntil(w, [] { return false; });
    int rw = 0, rh = 0;
    if (!RealWindowSize(w.Window(), rw, rh)) GTEST_SKIP() << "not an X11 window";
    EXPECT_EQ(rw, 960);
    EXPECT_EQ(rh, 640);
    SDL_Rect display;
    ASSERT_EQ(SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(w.Window()), &display), 0);
    RAL::SetFullscreen(true);
    EXPECT_TRUE(RunUntil(w, [&] { return RealWindowSize(w.Window(), rw, rh) && rw == display.w && rh == display.h; }))
        << "the window is " << rw << " x " << rh << ", the display " << display.w << " x " << display.h;
    EXPECT_EQ(GameManager::Instance()->GetWindowWidth(), display.w);
    EXPECT_EQ(GameManager::Instance()->GetWindowHeight(), display.h);
    RAL::SetFullscreen(false);
    EXPECT_TRUE(RunUntil(w, [&] { return RealWindowSize(w.Window(), rw, rh) && rw == 960 && rh == 640; }))
        << "the window is " << rw << " x " << rh;
    EXPECT_EQ(GameManager::Instance()->GetWindowWidth(), 960);
}

TEST_F(Window, LeavingFullScreenWithoutASavedRectangleGives1024x768AtTheDisplaysCorner) {
    MainWindow w;
    GameManager::Instance()->RegisterState(new SplitState());
    w.Show();
    SDL_Rect display;
    ASSERT_EQ(SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(w.Window()), &display), 0);
    w.SetFullscreenMode(true);
    ASSERT_TRUE(RunUntil(w, [&] { return GameManager::Instance()->GetWindowWidth() == display.w; }));
    for (const char* key : {"window_left", "window_top", "window_right", "window_bottom"})
        Settings::Instance().Set(key, "");
    w.SetFullscreenMode(false);
    ASSERT_TRUE(RunUntil(w, [&] { return GameManager::Instance()->GetWindowWidth() == 1024; }));
    EXPECT_EQ(GameManager::Instance()->GetWindowHeight(), 768);
    int l, t, r, b;
    w.GetWindowRect(l, t, r, b);
    EXPECT_EQ((std::vector<int>{l, t, r, b}),
              (std::vector<int>{display.x, display.y, display.x + 1024, display.y + 768}));
}

TEST_F(Window, AWindowedStartKeepsTheFirstSizeWhenTheSettingsAskForAWindow) {
    // No rectangle was ever saved and the settings turn full screen off: the window was never in
    // full screen, so it keeps its first 960 x 640 instead of taking the 1024 x 768 of leaving it.
    MainWindow w;
    GameManager::Instance()->RegisterState(new SplitState());
    w.Show();
    int l0, t0, r0, b0;
    w.GetWindowRect(l0, t0, r0, b0);
    RAL::SetFullscreen(false);
    RunUntil(w, [] { return false; });
    EXPECT_FALSE(w.IsFullscreenFlag());
    EXPECT_EQ(GameManager::Instance()->GetWindowWidth(), 960);
    EXPECT_EQ(GameManager::Instance()->GetWindowHeight(), 640);
    int l, t, r, b;
    w.GetWindowRect(l, t, r, b);
    EXPECT_EQ((std::vector<int>{l, t, r, b}), (std::vector<int>{l0, t0, r0, b0}));
}

namespace {
// Writes a settings.dat holding only a window rectangle.
void WriteSavedRect(const std::string& l, const std::string& t, const std::string& r, const std::string& b) {
    StringDyn text;
    text.Format(
        "<settings><window_left value=\"%s\"/><window_top value=\"%s\"/><window_right value=\"%s\"/>"
        "<window_bottom value=\"%s\"/></settings>",
        l.c_str(), t.c_str(), r.c_str(), b.c_str());
    std::string folder = s_dataFolder + "/Drumlin/Korvane/dat/";
    ASSERT_EQ(system(("mkdir -p '" + folder + "'").c_str()), 0);
    ASSERT_TRUE(text.SaveFile(SettingsPath().c_str()));
}

std::vector<std::string> s_messages;
MessageBox_Answer RecordMessage(const char*, const char* text, MessageBox_Buttons buttons) {
    s_messages.push_back(text ? text : "");
    return MessageBox_DefaultAnswer(buttons);
}
}  // namespace

// A saved rectangle is used only when it is sane and lies mostly on a connected display; a size
// larger than the display is cut to it; numbers at the ends of the int range do not overflow.
TEST_F(Window, SavedRectanglesAreCheckedAgainstTheDisplays) {
    MainWindow probe;  // SDL's video is up while the window exists
    SDL_Rect d;
    ASSERT_EQ(SDL_GetDisplayBounds(0, &d), 0);
    const int64_t big = 2147483647, small = -2147483647 - 1;
    struct Case {
        int64_t l, t, r, b;
        bool usable;
        int64_t r2, b2;  // right and bottom after fitting
    } cases[] = {
        {33, 44, 833, 644, true, 833, 644},
        {0, 0, 100000, 100000, true, d.w, d.h},
        {d.x + 10, d.y + 10, d.x + 10 + 2 * d.w, d.y + 10 + 2 * d.h, true, d.x + 10 + d.w, d.y + 10 + d.h},
        {small, small, big, big, false, 0, 0},
        {big - 100, big - 100, big, big, false, 0, 0},
        {d.x + d.w + 500, 0, d.x + d.w + 1300, 600, false, 0, 0},  // a monitor that is gone
        {d.x + d.w - 200, 0, d.x + d.w + 600, 600, false, 0, 0},   // mostly off the display
        {d.x - 300, d.y, d.x + 500, d.y + 600, true, d.x + 500, d.y + 600},
        {100, 100, 200, 150, false, 0, 0},                             // below the minimum size
        {d.x, d.y, d.x + 160, d.y + 120, true, d.x + 160, d.y + 120},  // exactly the minimum size
        {d.x, d.y, d.x + 159, d.y + 120, false, 0, 0},
        {d.x, d.y, d.x + 160, d.y + 119, false, 0, 0},
        // Exactly half on the display counts; one column less does not.
        {d.x + d.w - 400, d.y, d.x + d.w + 400, d.y + 600, true, d.x + d.w + 400, d.y + 600},
        {d.x + d.w - 399, d.y, d.x + d.w + 401, d.y + 600, false, 0, 0},
        {500, 500, 100, 100, false, 0, 0},  // inside out
    };
    for (const Case& c : cases) {
        int64_t l = c.l, t = c.t, r = c.r, b = c.b;
        const bool usable = MainWindow::FitRectToDisplays(l, t, r, b);
        EXPECT_EQ(usable, c.usable) << c.l << "," << c.t << "," << c.r << "," << c.b;
        if (usable && c.usable) {
            EXPECT_EQ((std::vector<int64_t>{l, t, r, b}), (std::vector<int64_t>{c.l, c.t, c.r2, c.b2}));
        }
    }
}

// Hostile rectangles in settings.dat: the window still opens on the display (a huge size once
// made every start end with an X error) and closing writes back the window's real rectangle.
TEST_F(Window, HostileSavedRectanglesStillOpenAVisibleWindow) {
    const std::vector<std::vector<std::string>> files = {
        {"0", "0", "100000", "100000"},
        {"-2147483648", "-2147483648", "2147483647", "2147483647"},
        {"9000", "0", "9800", "600"},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f[2]);
        WriteSavedRect(f[0], f[1], f[2], f[3]);
        GameManager::Destroy();
        Settings::Instance().ResetToDefaults();
        {
            MainWindow w;
            GameManager::Instance()->RegisterState(new SplitState());
            w.Show();
            RunUntil(w, [] { return false; });
            SDL_Rect d;
            ASSERT_EQ(SDL_GetDisplayBounds(0, &d), 0);
            int l, t, r, b;
            w.GetWindowRect(l, t, r, b);
            EXPECT_LE(r - l, d.w);
            EXPECT_LE(b - t, d.h);
            EXPECT_LT(l, d.x + d.w);
            EXPECT_LT(t, d.y + d.h);
            w.Close();
        }
        const long right = atol(SavedValue("window_right").c_str());
        const long left = atol(SavedValue("window_left").c_str());
        EXPECT_GT(right - left, 0);
        EXPECT_LE(right, 4096) << "the window's own rectangle was saved";
    }
}

// A regular file where the data folder should be: the game runs, and says once where settings
// and scores cannot be saved.
TEST_F(Window, AnUnusableDataFolderIsReportedOnce) {
    const std::string home = s_dataFolder + "/blocked";
    ASSERT_EQ(system(("rm -rf '" + home + "' && mkdir -p '" + home + "' && touch '" + home + "/Drumlin'").c_str()), 0);
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    PathBuilder::Instance().Rebuild();
    s_messages.clear();
    MessageBox_Handler old = MessageBox_SetHandler(RecordMessage);
    testing::internal::CaptureStderr();
    {
        MainWindow w;
        GameManager::Instance()->RegisterState(new SplitState());
        w.Show();
        RunUntil(w, [] { return false; });
        w.Close();
    }
    const std::string err = testing::internal::GetCapturedStderr();
    MessageBox_SetHandler(old);
    setenv("XDG_DATA_HOME", s_dataFolder.c_str(), 1);
    PathBuilder::Instance().Rebuild();
    ASSERT_EQ(s_messages.size(), 1u);
    EXPECT_NE(s_messages[0].find(home + "/Drumlin/Korvane/dat/"), std::string::npos) << s_messages[0];
    EXPECT_NE(s_messages[0].find("cannot be saved"), std::string::npos) << s_messages[0];
    EXPECT_NE(err.find(home + "/Drumlin/Korvane/dat/"), std::string::npos) << err;
}

// Started without any display, the game says so and stops with its own exit code instead of
// running unseen in SDL's offscreen driver, and writes no settings.
TEST(WindowStart, WithoutADisplayTheGameSaysSoAndStops) {
    const std::string home = testtmp::MakeFolder("nodisplay");
    const std::string err = home + "/stderr.txt";
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER XDG_DATA_HOME='" + home +
                                "' timeout 60 '" + std::string(KORVANE_BIN_DIR) + "/korvane' 2>'" + err + "'";
    const int status = system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    StringDyn text;
    ASSERT_TRUE(text.LoadFile(err.c_str()));
    EXPECT_NE(std::string(text.CStr()).find("no display"), std::string::npos) << text.CStr();
    EXPECT_NE(access((home + "/Drumlin/Korvane/dat/settings.dat").c_str(), F_OK), 0) << "nothing was saved";
    system(("rm -rf '" + home + "'").c_str());
}

// Missing or cut data files are named once, with the command that makes them; whole data
// gives no message.
TEST(WindowStart, MissingGameDataIsNamedOnce) {
    s_messages.clear();
    MessageBox_Handler old = MessageBox_SetHandler(RecordMessage);
    EXPECT_TRUE(MainWindow::CheckGameData((std::string(KORVANE_BIN_DIR) + "/res/").c_str()));
    EXPECT_TRUE(s_messages.empty());

    const std::string dir = testtmp::MakeFolder("nodata") + "/";
    ASSERT_EQ(system(("cp -r '" + std::string(KORVANE_BIN_DIR) + "/res/.' '" + dir + "'").c_str()), 0);
    unlink((dir + "SHIP").c_str());
    ASSERT_EQ(truncate((dir + "DATA").c_str(), 1000), 0);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(MainWindow::CheckGameData(dir.c_str()));
    const std::string err = testing::internal::GetCapturedStderr();
    MessageBox_SetHandler(old);
    ASSERT_EQ(s_messages.size(), 1u);
    for (const std::string& part : {std::string("SHIP: missing"), std::string("DATA: 1000 of 83696 bytes"), dir,
                                    std::string("--target forge_resources")}) {
        EXPECT_NE(s_messages[0].find(part), std::string::npos) << part << " in " << s_messages[0];
        EXPECT_NE(err.find(part), std::string::npos) << part << " in " << err;
    }
    system(("rm -rf '" + dir + "'").c_str());
}
