// Screenshots in the real window under Xvfb: F12 writes the frame the screens drew (equal, pixel
// for pixel, to a read-back of that frame), Shift+F12 the core's own picture at its native size;
// files are never overwritten; a folder that cannot be written gives a note, not a crash.
#include "tests/SdlTestEvents.h"
#include "tests/host/WindowTestSupport.h"
#include "tests/TempFolder.h"
#include "engine/core/PathBuilder.h"
#include "engine/core/Settings.h"
#include "engine/manager/FrameClock.h"
#include "engine/manager/GameManager.h"
#include "game/core/Core.h"
#include "engine/input/Input.h"
#include "game/runtime/Manager.h"
#include "game/screens/InGame.h"
#include "game/screens/MenuSettings.h"
#include "game/screens/StateIds.h"
#include "host/MainWindow.h"
#include "host/Screenshot.h"
#include "platform/RAL.h"

#include <GL/glew.h>
#include <SDL.h>
#include <gtest/gtest.h>
#include <png.h>

#include <dirent.h>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using testsdl::PushKey;
using windowtest::ManualClock;
using windowtest::MenuStandIn;

// The play screen, keeping a read-back of what its own draw put on screen (top row first, RGB)
// and the core picture it showed.
class CapturingGame : public InGame {
public:
    CapturingGame() : InGame(nullptr, nullptr) {}
    bool Draw() override {
        bool result = InGame::Draw();
        Screenshots::ReadWindowPicture(screen, width, height);
        const kv::Manager* runtime = Runtime();
        if (runtime && runtime->lastPicture())
            shown.assign(runtime->lastPicture(), runtime->lastPicture() + size_t(kv::frameWidth) * kv::frameHeight);
        return result;
    }
    std::vector<uint8_t> screen;
    int width = 0, height = 0;
    std::vector<uint16_t> shown;
};

struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

bool ReadPng(const std::string& path, Image& out) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    out.width = image.width;
    out.height = image.height;
    out.rgb.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr) != 0;
}

std::vector<std::string> Files(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.push_back(folder + e->d_name);
        closedir(d);
    }
    return names;
}

class ScreenshotWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(getenv("DISPLAY"), nullptr) << "needs a display: run under xvfb-run";
        folder = testtmp::MakeFolder("shots");
        setenv("XDG_DATA_HOME", folder.c_str(), 1);
        PathBuilder::Instance().Rebuild();
        GameManager::Destroy();
        RAL::ResetModule();
        Settings::Instance().ResetToDefaults();
        window = new MainWindow;
        ASSERT_TRUE(window->IsValid()) << SDL_GetError();
        manager = GameManager::Instance();
        manager->SetTimeSource(&clock);
        MenuSettings::RegisterAll(*manager->GetSettings());
        manager->GetInput()->AddGameTriggers();
        preview = new CapturingGame();
        preview->SetReplayFolder("");
        manager->RegisterState(preview);
        manager->RegisterState(new MenuStandIn());
        shots = folder + "/Pictures/Korvane/";
        window->GetScreenshots().SetFolder(shots);
        // As the program does: the runtime's last picture while a core screen is shown.
        window->GetScreenshots().SetCorePictureSource([](int& w, int& h) {
            const kv::Manager* runtime = CoreGameState::Runtime();
            if (!runtime || !runtime->lastPicture()) return (const uint16_t*)nullptr;
            w = kv::frameWidth;
            h = kv::frameHeight;
            return runtime->lastPicture();
        });
        window->Show();
        // Let the game run a while so the picture is not empty.
        for (int i = 0; i < 120; i++) Pass();
    }
    void TearDown() override {
        delete window;
        GameManager::Destroy();
        system(("rm -rf '" + folder + "'").c_str());
    }
    void Pass() {
        window->PumpEvents();
        window->IdlePass();
    }

    std::string folder, shots;
    ManualClock clock;
    MainWindow* window = nullptr;
    GameManager* manager = nullptr;
    CapturingGame* preview = nullptr;
};
}  // namespace

TEST_F(ScreenshotWindow, F12WritesTheDrawnFrameAndShiftF12TheCorePicture) {
    PushKey(SDL_SCANCODE_F12, true);
    Pass();
    PushKey(SDL_SCANCODE_F12, false);
    std::vector<std::string> files = Files(shots);
    ASSERT_EQ(files.size(), 1u) << window->GetScreenshots().LastError();
    EXPECT_EQ(files[0], window->GetScreenshots().LastPath());
    Image saved;
    ASSERT_TRUE(ReadPng(files[0], saved));
    ASSERT_EQ(saved.width, preview->width);
    ASSERT_EQ(saved.height, preview->height);
    EXPECT_EQ(saved.width, 960);
    EXPECT_TRUE(saved.rgb == preview->screen) << "the file differs from the frame read back";
    EXPECT_NE(window->GetScreenshots().NoteText().find("Screenshot saved: Korvane_"), std::string::npos);
    EXPECT_GT(window->GetScreenshots().NoteFramesLeft(), 0);

    // The note is drawn over the next frames (bottom left), after the picture was taken: the
    // window now differs from what the screen itself drew there.
    Pass();
    std::vector<uint8_t> withNote;
    int w = 0, h = 0;
    ASSERT_TRUE(Screenshots::ReadWindowPicture(withNote, w, h));
    int changed = 0;
    for (int y = h - 40; y < h - 14; y++)
        for (int x = 14; x < 200; x++)
            changed += withNote[(size_t(y) * w + x) * 3] != preview->screen[(size_t(y) * w + x) * 3];
    EXPECT_GT(changed, 500);

    // Shift+F12, with the modifier held as a key: the core's picture, widened from RGB565.
    PushKey(SDL_SCANCODE_LSHIFT, true);
    Pass();
    PushKey(SDL_SCANCODE_F12, true, KMOD_LSHIFT);
    Pass();
    PushKey(SDL_SCANCODE_F12, false, KMOD_LSHIFT);
    PushKey(SDL_SCANCODE_LSHIFT, false);
    files = Files(shots);
    ASSERT_EQ(files.size(), 2u);
    Image core;
    ASSERT_TRUE(ReadPng(window->GetScreenshots().LastPath(), core));
    EXPECT_EQ(core.width, 288);
    EXPECT_EQ(core.height, 256);
    ASSERT_EQ(preview->shown.size(), size_t(288 * 256));
    int mismatches = 0;
    for (size_t i = 0; i < preview->shown.size(); i++) {
        const unsigned p = preview->shown[i];
        const int r = (p >> 11) & 31, g = (p >> 5) & 63, b = p & 31;
        mismatches += core.rgb[i * 3] != ((r << 3) | (r >> 2)) || core.rgb[i * 3 + 1] != ((g << 2) | (g >> 4)) ||
                      core.rgb[i * 3 + 2] != ((b << 3) | (b >> 2));
    }
    EXPECT_EQ(mismatches, 0);
}

TEST_F(ScreenshotWindow, AFolderThatCannotBeWrittenGivesANote) {
    // A plain file where the folder should be.
    const std::string blocked = folder + "/blocked";
    fclose(fopen(blocked.c_str(), "w"));
    window->GetScreenshots().SetFolder(blocked + "/Korvane/");
    PushKey(SDL_SCANCODE_F12, true);
    Pass();
    PushKey(SDL_SCANCODE_F12, false);
    EXPECT_TRUE(window->GetScreenshots().LastPath().empty());
    EXPECT_NE(window->GetScreenshots().NoteText().find("Screenshot failed: cannot write into"), std::string::npos)
        << window->GetScreenshots().NoteText();
    Pass();
    EXPECT_FALSE(window->IsClosed());
}

TEST(Screenshots, NamesFollowTheClockAndNeverOverwrite) {
    const std::string folder = testtmp::MakeFolder("names") + "/";
    setenv("TZ", "UTC", 1);
    tzset();
    const time_t when = 1797145200;  // 2026-12-13 07:00:00 UTC
    std::vector<std::string> paths;
    for (int i = 0; i < 3; i++) {
        std::string path;
        FILE* f = Screenshots::CreateFile(folder, when, path);
        ASSERT_NE(f, nullptr);
        const uint8_t rgb[3] = {uint8_t(i), 2, 3};
        ASSERT_TRUE(Screenshots::WritePng(f, 1, 1, rgb));
        paths.push_back(path);
    }
    EXPECT_EQ(paths[0], folder + "Korvane_2026-12-13_07-00-00.png");
    EXPECT_EQ(paths[1], folder + "Korvane_2026-12-13_07-00-00_2.png");
    EXPECT_EQ(paths[2], folder + "Korvane_2026-12-13_07-00-00_3.png");
    // The first file still holds its own picture.
    Image first;
    ASSERT_TRUE(ReadPng(paths[0], first));
    EXPECT_EQ(first.rgb, (std::vector<uint8_t>{0, 2, 3}));
    std::string path;
    EXPECT_EQ(Screenshots::CreateFile("", when, path), nullptr);
    system(("rm -rf '" + folder + "'").c_str());
}
