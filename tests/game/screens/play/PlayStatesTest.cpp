// The play states in the real window under Xvfb: the tick rates, the attract demo's ways out, the
// play screen's settings, geometry, keys of both players, pause with the in-game pages, the name
// entry opened by a ranking score, and Escape swallowed while a name is typed.
#include "tests/SdlTestEvents.h"
#include "tests/host/WindowTestSupport.h"
#include "tests/TempFolder.h"
#include "engine/core/NameHash.h"
#include "engine/core/PathBuilder.h"
#include "engine/core/Settings.h"
#include "engine/input/Input.h"
#include "engine/layout/Layout.h"
#include "engine/manager/FrameClock.h"
#include "engine/manager/GameManager.h"
#include "engine/manager/SubState.h"
#include "engine/scores/Leaderboards.h"
#include "game/core/Core.h"
#include "game/runtime/Manager.h"
#include "game/screens/InGame.h"
#include "game/screens/InGameMenuPages.h"
#include "game/screens/MenuPages.h"
#include "game/screens/InGamePages.h"
#include "game/screens/MenuSettings.h"
#include "game/screens/IntroScreens.h"
#include "game/screens/PlayScreens.h"
#include "game/screens/ScoreBoard.h"
#include "game/screens/StateIds.h"
#include "host/MainWindow.h"

#include <GL/glew.h>
#include <SDL.h>
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using testsdl::PushKey;
using windowtest::ManualClock;
using windowtest::MenuStandIn;

// Stands in for the how-to screen where only its identifier matters.
class HowToStandIn : public GameState {
public:
    HowToStandIn() : GameState(StateId_HowTo) {}
};

// The menu's pages as the play screen sees them: plain pages with the identifiers of the in-game
// options and the name entry, and a record of what the play screen asked.
class RecordingPages : public InGamePages {
public:
    void RegisterPages(GameState* screen) override {
        screen->SubStates().Register(new SubState(Page_OptionsInGame, "layout_test_missing_page.xml"));
        screen->SubStates().Register(new SubState(Page_EnterName, "layout_test_missing_page.xml"));
    }
    int HandlePageResult(GameState*) override {
        const int r = nextResult;
        nextResult = 0;
        return r;
    }
    void BindSettingsWidgets(GameState* page) override { bound.push_back(page->Id()); }
    void SetRankedScore(Leaderboard_Table* t, unsigned rank, Leaderboard_Score s) override {
        ranked.push_back({t, rank, s.score});
    }
    struct Ranked {
        Leaderboard_Table* table;
        unsigned rank;
        uint32_t score;
    };
    int nextResult = 0;
    std::vector<int> bound;
    std::vector<Ranked> ranked;
};

// Until the first frame is drawn the manager reads settings.dat again on every update, so a test's
// setting goes through the file.
void SetSetting(const char* key, const char* value) {
    Settings::Instance().Set(key, value);
    Settings::Instance().Save();
}

// The window's picture as a PNG under build/bin/screenshots/ (for looking at the screens).
void Shot(const std::string& name) {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(SDL_GL_GetCurrentWindow(), &w, &h);
    std::vector<unsigned char> rgb(size_t(w) * h * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Mesa keeps the presented frame in the back buffer; the front one reads back black under Xvfb.
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    mkdir(KORVANE_BIN_DIR "/screenshots", 0755);
    const std::string path = std::string(KORVANE_BIN_DIR "/screenshots/") + name + ".png";
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = h - 1; y >= 0; y--) png_write_row(png, &rgb[size_t(y) * w * 3]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    fclose(f);
}

class PlayStates : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_NE(getenv("DISPLAY"), nullptr) << "needs a display: run under xvfb-run";
        folder = testtmp::MakeFolder("play");
        setenv("XDG_DATA_HOME", folder.c_str(), 1);
        PathBuilder::Instance().Rebuild();
    }
    static void TearDownTestSuite() { system(("rm -rf '" + folder + "'").c_str()); }

    void SetUp() override {
        GameManager::Destroy();
        unlink((folder + "/Drumlin/Korvane/dat/settings.dat").c_str());
        Settings& s = Settings::Instance();
        // The keys the title menu registers, with their defaults.
        const char* keys[][2] = {
            {"difficulty", "1"},     {"mode", "0"},      {"shadows", "1"}, {"scanline", "1"},
            {"highquality", "1"},    {"gfxfilter", "2"}, {"showfps", "0"}, {"hertz", "0"},
            {"skip", "0"},           {"zoom1", "0"},     {"auto1", "2"},   {"zoom2", "0"},
            {"auto2", "2"},          {"sticky1", "1"},   {"sticky2", "1"}, {"slival_factor1", "0"},
            {"slival_factor2", "0"}, {"xpause1", "-1"},  {"xfire1", "-1"}, {"yfire1", "-1"},
        };
        for (auto& k : keys) s.Register(k[0], k[1]);
        s.ResetToDefaults();
        window = new MainWindow;
        ASSERT_TRUE(window->IsValid()) << SDL_GetError();
        window->SetDeliverWithoutFocus(true);
        // Shown before a test sets anything: showing loads settings.dat (none here: defaults).
        window->Show();
        manager = GameManager::Instance();
        manager->SetTimeSource(&clock);
        manager->GetInput()->AddGameTriggers();
        board = new ScoreBoard(manager->GetLeaderboards());
        board->MakeTables();
        board->Install();
    }

    void TearDown() override {
        delete window;
        GameManager::Destroy();
        delete board;
    }

    void Pass() {
        window->PumpEvents();
        window->IdlePass();
    }
    template <class F>
    bool PassUntil(F done, int limit) {
        for (int i = 0; i < limit && !done(); i++) Pass();
        return done();
    }
    void Hold(SDL_Scancode key, int passes) {
        PushKey(key, true);
        for (int i = 0; i < passes; i++) Pass();
        PushKey(key, false);
        Pass();
    }

    // Registers the given screen first (it is shown first), with the stand-ins behind it.
    void Start(GameState* first) { StartScreens({first, new HowToStandIn()}); }
    // Registers the given screens in this order (the first is shown first), with the menu's stand-in.
    void StartScreens(std::initializer_list<GameState*> screens) {
        for (GameState* s : screens) manager->RegisterState(s);
        manager->RegisterState(new MenuStandIn());
    }
    void Click(int x, int y) {
        for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
            SDL_Event e{};
            e.type = type;
            e.button.button = SDL_BUTTON_LEFT;
            e.button.windowID = SDL_GetWindowID(SDL_GL_GetCurrentWindow());
            e.button.x = x;
            e.button.y = y;
            SDL_PushEvent(&e);
            Pass();
        }
    }
    // A game screen current and playing (its opening over).
    InGame* StartGame(InGamePages* pages) {
        InGame* game = new InGame(pages, board);
        Start(game);
        EXPECT_TRUE(PassUntil([&] { return manager->Current() == game && kv::world.gameMode == kv::modePlay; }, 300));
        return game;
    }
    Layout* Main(GameState* s) { return s->GetLayout(GameState::Slot_Main); }
    // Escape pauses the game; the pause page's result opens one of its sub-pages. True once it shows.
    bool OpenPauseSubPage(InGame* game, int result, int page) {
        Hold(SDL_SCANCODE_ESCAPE, 1);
        if (!PassUntil([&] { return game->SubStates().Current() != nullptr; }, 60)) return false;
        game->SubStates().Current()->GetLayout(GameState::Slot_Main)->SetVariableInt("pushed", result);
        return PassUntil([&] { return game->SubStates().Current() && game->SubStates().Current()->Id() == page; }, 60);
    }

    static std::string folder;
    ManualClock clock;
    MainWindow* window = nullptr;
    GameManager* manager = nullptr;
    ScoreBoard* board = nullptr;
};
std::string PlayStates::folder;

TEST_F(PlayStates, TickRatesFromTheHertzSetting) {
    struct Case {
        const char* hertz;
        float rate;
        int minTicks, maxTicks;  // ticks in 120 passes of a sixtieth of a second
    } cases[] = {{"0", 60.0f, 117, 120}, {"1", 50.0f, 97, 102}, {"2", 1000.0f, 117, 120}, {"junk", 60.0f, 117, 120}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hertz);
        TearDown();
        SetUp();
        SetSetting("hertz", c.hertz);
        InGame* game = StartGame(nullptr);
        EXPECT_EQ(game->TickRate(), c.rate);
        const long before = game->Ticks();
        int missed = 0;
        for (int i = 0; i < 120; i++) {
            Pass();
            if (game->TickMissed()) missed++;
        }
        const long ticks = game->Ticks() - before;
        EXPECT_GE(ticks, c.minTicks);
        EXPECT_LE(ticks, c.maxTicks);
        EXPECT_EQ(missed, 120 - ticks);
    }
}

TEST_F(PlayStates, MovementIsNotSentInAFrameWithoutATick) {
    SetSetting("hertz", "1");
    InGame* game = StartGame(nullptr);
    PushKey(SDL_SCANCODE_LEFT, true);
    int sawMissed = 0;
    for (int i = 0; i < 60; i++) {
        const int32_t xBefore = kv::players[0].x;
        Pass();
        if (game->TickMissed()) {
            sawMissed++;
            EXPECT_EQ(kv::players[0].x, xBefore) << "a frame without a core step moves nothing";
        }
    }
    PushKey(SDL_SCANCODE_LEFT, false);
    Pass();
    EXPECT_GE(sawMissed, 9);
    EXPECT_LE(sawMissed, 11);
}

TEST_F(PlayStates, EnteringPlayResetsThreeSettingsAndReadsMode) {
    Settings& s = Settings::Instance();
    SetSetting("showfps", "1");
    SetSetting("highquality", "2");
    SetSetting("skip", "1");
    SetSetting("mode", "1");
    InGame* game = StartGame(nullptr);
    EXPECT_STREQ(s.Get("showfps").CStr(), "0");
    EXPECT_STREQ(s.Get("highquality").CStr(), "1");
    EXPECT_STREQ(s.Get("skip").CStr(), "0");
    EXPECT_TRUE(game->TwoPlayers());
    EXPECT_TRUE(kv::world.twoPlayers);
    EXPECT_EQ(board->SelectedTable()->Index(), 1 + 4);
    EXPECT_NE(CoreGameState::Runtime(), nullptr);
    EXPECT_FALSE(GameManager::IsSleepAllowed());
}

TEST_F(PlayStates, ZoomPlacesThePicture) {
    // The 960 x 640 window shows the 16:9 play layout cut to 3:2: its view is x 100 ... 1180 (1080
    // wide) by 720. The picture is 720 * 1.125 = 810 wide at zoom 0, centred; zoom 2 fills the view.
    struct Case {
        const char* zoom;
        float left;
    } cases[] = {
        {"0", 100.0f + (1080.0f - 810.0f) / 2}, {"1", 100.0f + (1080.0f - 810.0f) / 4}, {"2", 100.0f}, {"x", 235.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zoom);
        TearDown();
        SetUp();
        SetSetting("zoom1", c.zoom);
        InGame* game = StartGame(nullptr);
        EXPECT_NEAR(game->PlayArea()[0], c.left, 0.01f);
        EXPECT_NEAR(game->PlayArea()[2], 1280.0f - c.left, 0.01f);
        EXPECT_NEAR(game->PlayArea()[1], 0.0f, 0.01f);
        EXPECT_NEAR(game->PlayArea()[3], 720.0f, 0.01f);
        EXPECT_NEAR(game->PointerScaleX(), 288.0f / (1080.0f - 2 * (c.left - 100.0f)), 1e-5f);
        EXPECT_NEAR(Main(game)->GetVariable("z1").ToFloat(), c.left, 0.01f);
        // The fire and Nova buttons sit in the band between the picture and the view's right edge,
        // made smaller to fit it; only a picture filling the view leaves them over its edge.
        const float x = Main(game)->GetVariable("xfire1").ToFloat();
        const float size = 120.0f * Main(game)->GetVariable("bscaler").ToFloat();
        EXPECT_EQ(Main(game)->GetVariable("xnova1").ToFloat(), x);
        EXPECT_GE(size, 48.0f);
        EXPECT_LE(x + size, 1180.0f);
        if (1180.0f - (1280.0f - c.left) >= 64.0f) {
            EXPECT_GE(x, 1280.0f - c.left);
        }
        EXPECT_LE(Main(game)->GetVariable("ynova1").ToFloat() + size, Main(game)->GetVariable("yfire1").ToFloat());
    }
    // A place the player chose on the placement page stays where it is.
    TearDown();
    SetUp();
    SetSetting("xfire1", "500");
    InGame* game = StartGame(nullptr);
    EXPECT_EQ(Main(game)->GetVariable("xfire1").ToFloat(), 500.0f);
    EXPECT_NE(Main(game)->GetVariable("xnova1").ToFloat(), 500.0f);
}


TEST_F(PlayStates, OnePlayerGameIsSteeredByBothKeySets) {
    StartGame(nullptr);
    ASSERT_TRUE(PassUntil([] { return kv::players[0].state == kv::shipPlaying; }, 600));
    struct Case {
        SDL_Scancode key;
        int direction;  // -1 left, +1 right
    } cases[] = {{SDL_SCANCODE_LEFT, -1}, {SDL_SCANCODE_RIGHT, 1}, {SDL_SCANCODE_A, -1}, {SDL_SCANCODE_D, 1}};
    for (const Case& c : cases) {
        const int32_t before = kv::players[0].x;
        Hold(c.key, 20);
        const int32_t after = kv::players[0].x;
        EXPECT_EQ((after - before) * c.direction > 0, true)
            << SDL_GetScancodeName(c.key) << " " << before << " " << after;
    }
}

TEST_F(PlayStates, TwoPlayerGameGivesEachSetItsOwnShip) {
    SetSetting("mode", "1");
    StartGame(nullptr);
    ASSERT_TRUE(PassUntil(
        [] { return kv::players[0].state == kv::shipPlaying && kv::players[1].state == kv::shipPlaying; }, 600));
    int32_t p0 = kv::players[0].x, p1 = kv::players[1].x;
    Hold(SDL_SCANCODE_A, 20);  // the second player's left
    EXPECT_EQ(kv::players[0].x, p0);
    EXPECT_LT(kv::players[1].x, p1);
    p0 = kv::players[0].x;
    p1 = kv::players[1].x;
    Hold(SDL_SCANCODE_RIGHT, 20);  // the first player's right
    EXPECT_GT(kv::players[0].x, p0);
    EXPECT_EQ(kv::players[1].x, p1);
}

TEST_F(PlayStates, ALostShipIsReportedOnceForItsPlayer) {
    static int lost[2];
    lost[0] = lost[1] = 0;
    InGame::SetShipLostHandler([](int player, void*) { lost[player & 1]++; }, nullptr);
    SetSetting("mode", "1");
    StartGame(nullptr);
    ASSERT_TRUE(PassUntil(
        [] { return kv::players[0].state == kv::shipPlaying && kv::players[1].state == kv::shipPlaying; }, 600));
    EXPECT_EQ(lost[0] + lost[1], 0);
    kv::players[1].state = kv::shipExploding;  // as a hit does
    ASSERT_TRUE(PassUntil([] { return lost[1] > 0; }, 10));
    for (int i = 0; i < 30; i++) Pass();  // the explosion goes on: no second report
    EXPECT_EQ(lost[1], 1);
    EXPECT_EQ(lost[0], 0);
    InGame::SetShipLostHandler(nullptr, nullptr);
}

TEST_F(PlayStates, EscapePausesWithTheOptionsPageAndResumes) {
    RecordingPages pages;
    InGame* game = StartGame(&pages);
    Hold(SDL_SCANCODE_ESCAPE, 1);
    ASSERT_TRUE(PassUntil([&] { return game->SubStates().Current() != nullptr; }, 60));
    EXPECT_EQ(game->SubStates().Current()->Id(), InGamePages::Page_OptionsInGame);
    EXPECT_TRUE(game->Paused());
    EXPECT_TRUE(kv::world.paused);
    EXPECT_EQ(pages.bound, std::vector<int>{InGamePages::Page_OptionsInGame});
    EXPECT_TRUE(GameManager::IsSleepAllowed());
    const int32_t tick = kv::world.tick;
    for (int i = 0; i < 30; i++) Pass();
    EXPECT_EQ(kv::world.tick, tick) << "the core does not step while paused";

    // Escape again resumes (back is pause in play), and the page closes. The ships wait half a
    // second first, with READY on the heads-up display, and then play goes on.
    Hold(SDL_SCANCODE_ESCAPE, 1);
    ASSERT_TRUE(PassUntil([&] { return !game->Paused() && game->SubStates().Current() == nullptr; }, 60));
    EXPECT_GT(game->ResumeBeat(), 0.0f);
    EXPECT_EQ(Main(game)->GetVariable("resuming").ToInt(), 1);
    const double resumed = clock.now;
    while (game->ResumeBeat() > 0.0f && clock.now - resumed < 2.0) {
        EXPECT_EQ(kv::world.tick, tick) << "the core waits out the beat";
        EXPECT_TRUE(kv::world.paused);
        Pass();
    }
    EXPECT_NEAR(clock.now - resumed, InGame::kResumeBeat, 0.05) << "about half a second";
    EXPECT_EQ(Main(game)->GetVariable("resuming").ToInt(), 0);
    for (int i = 0; i < 10; i++) Pass();
    EXPECT_GT(kv::world.tick, tick);
    EXPECT_FALSE(GameManager::IsSleepAllowed());

    // The page's own resume button (result 57) works the same way.
    Hold(SDL_SCANCODE_ESCAPE, 1);
    ASSERT_TRUE(PassUntil([&] { return game->SubStates().Current() != nullptr; }, 60));
    pages.nextResult = InGamePages::Result_Resume;
    ASSERT_TRUE(PassUntil([&] { return !game->Paused() && game->SubStates().Current() == nullptr; }, 60));
    EXPECT_EQ(manager->Current(), game);
}

// The scaling chosen on the paused game's graphics page shows when the page stores it, not only in
// the next game.
TEST_F(PlayStates, AScalingChosenWhilePausedTakesEffectInPlay) {
    RecordingPages pages;
    Settings::Instance().Register("scaling", "sharp");
    SetSetting("scaling", "smooth");
    InGame* game = StartGame(&pages);
    ASSERT_NE(CoreGameState::Runtime(), nullptr);
    EXPECT_EQ(CoreGameState::Runtime()->scaling(), kv::scalingSmooth);
    Hold(SDL_SCANCODE_ESCAPE, 1);
    ASSERT_TRUE(PassUntil([&] { return game->SubStates().Current() != nullptr; }, 60));
    Settings::Instance().Set("scaling", "integer");  // what the page stores for its second choice
    pages.nextResult = InGamePages::Result_StoreAndApply;
    Pass();
    EXPECT_EQ(CoreGameState::Runtime()->scaling(), kv::scalingInteger) << "applied while still paused";
    pages.nextResult = InGamePages::Result_ResumeReread;
    ASSERT_TRUE(PassUntil([&] { return !game->Paused(); }, 60));
    EXPECT_EQ(CoreGameState::Runtime()->scaling(), kv::scalingInteger);
    Settings::Instance().Set("scaling", "sharp");
}

TEST_F(PlayStates, RankingScoreOpensNameEntryWhereEscapeIsSwallowed) {
    RecordingPages pages;
    InGame* game = StartGame(&pages);
    Leaderboard_Table* table = board->SelectedTable();
    ASSERT_NE(table, nullptr);

    // Rank 13 is not on the page: play goes on.
    game->OnScoreRanked(table, 13, Leaderboard_Score{50, 0xFFFFFFFFu});
    Pass();
    EXPECT_FALSE(game->Paused());
    EXPECT_EQ(game->SubStates().Current(), nullptr);

    // A finished game's score through the core's hook: 700,000 is rank 3 of the default table.
    memcpy(kv::players[0].score, "00700000", 8);
    kv::hooks.submitGameScore();
    ASSERT_EQ(pages.ranked.size(), 2u);
    EXPECT_EQ(pages.ranked[1].rank, 3u);
    EXPECT_EQ(pages.ranked[1].score, 700000u);
    ASSERT_TRUE(PassUntil([&] { return game->SubStates().Current() != nullptr; }, 60));
    EXPECT_EQ(game->SubStates().Current()->Id(), InGamePages::Page_EnterName);
    EXPECT_TRUE(game->Paused());

    Hold(SDL_SCANCODE_ESCAPE, 1);
    Hold(SDL_SCANCODE_PAUSE, 1);
    for (int i = 0; i < 10; i++) Pass();
    ASSERT_NE(game->SubStates().Current(), nullptr);
    EXPECT_EQ(game->SubStates().Current()->Id(), InGamePages::Page_EnterName) << "Escape does nothing here";
    EXPECT_TRUE(game->Paused());
}

// Rank 12 is the last row of the page: it still gets the name entry, where rank 13 plays on.
TEST_F(PlayStates, RankTwelveIsTheLastThatEntersAName) {
    RecordingPages pages;
    InGame* game = StartGame(&pages);
    Leaderboard_Table* table = board->SelectedTable();
    ASSERT_NE(table, nullptr);
    game->OnScoreRanked(table, 12, Leaderboard_Score{10001, 0xFFFFFFFFu});
    ASSERT_TRUE(PassUntil([&] { return game->SubStates().Current() != nullptr; }, 60));
    EXPECT_EQ(game->SubStates().Current()->Id(), InGamePages::Page_EnterName);
    EXPECT_TRUE(game->Paused());
}

// The real name-entry page: the field is being typed into as soon as the page is up, a name typed
// in one burst arrives whole, and the Return that ends the typing enters the name and resumes play.
TEST_F(PlayStates, NameEntryTakesTheTypedNameAndReturn) {
    InGameMenuPages pages(board);
    InGame* game = StartGame(&pages);
    Leaderboard_Table* table = board->SelectedTable();
    ASSERT_NE(table, nullptr);
    memcpy(kv::players[0].score, "00700000", 8);
    kv::hooks.submitGameScore();
    ASSERT_TRUE(PassUntil([&] { return game->SubStates().Current() != nullptr; }, 60));
    ASSERT_EQ(game->SubStates().Current()->Id(), InGamePages::Page_EnterName);
    for (int i = 0; i < 30; i++) Pass();
    ASSERT_TRUE(Layout_TextInputWanted()) << "the name field takes characters at once";
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    snprintf(text.text.text, sizeof text.text.text, "%s", "Ace Pilot");
    SDL_PushEvent(&text);
    Hold(SDL_SCANCODE_RETURN, 1);
    ASSERT_TRUE(PassUntil([&] { return !game->Paused() && game->SubStates().Current() == nullptr; }, 120))
        << Main(game)->GetVariable("clickpause3").CStr();
    ASSERT_GE(table->LocalCount(), 3u);
    EXPECT_STREQ(table->LocalAt(2)->name.CStr(), "Ace Pilot");
    EXPECT_EQ(table->LocalAt(2)->score, 700000u);
}

// After a game the core's table of best pilots stays up (its own rule: fire, a click or the end of
// its long showing leave it). Return and Space (the confirm code, which the pad's A gives too) and
// a click leave it too; the Return that entered the name does not. While it is up the layout says
// how to go on, whose table it is and which row is this game's.
TEST_F(PlayStates, TheTableAfterAGameWaitsThenLeavesOnReturnSpaceOrAClick) {
    enum Way { ByReturn, BySpace, ByClick };
    for (Way way : {ByReturn, BySpace, ByClick}) {
        if (way != ByReturn) {
            TearDown();
            SetUp();
        }
        InGameMenuPages pages(board);
        InGame* game = StartGame(&pages);
        // 700,000 goes below the entries of that score already kept (by earlier games).
        unsigned rank = 1;
        for (unsigned i = 0; i < board->SelectedTable()->LocalCount(); i++)
            if (board->SelectedTable()->LocalAt(i)->score >= 700000u) rank++;
        ASSERT_LE(rank, 12u);
        memcpy(kv::players[0].score, "00700000", 8);
        kv::players[0].lives = 0;
        kv::players[0].state = kv::shipGameOver;
        kv::hooks.submitGameScore();
        ASSERT_TRUE(PassUntil([&] { return game->SubStates().Current() != nullptr; }, 60));
        for (int i = 0; i < 5; i++) Pass();
        Hold(SDL_SCANCODE_RETURN, 1);
        ASSERT_TRUE(PassUntil([&] { return !game->Paused(); }, 120)) << way;
        Layout* main = Main(game);
        EXPECT_EQ(main->GetVariable("scoretable").ToInt(), 0) << "no table before the core shows it";
        ASSERT_TRUE(PassUntil([&] { return kv::world.gameOverPage; }, 3000)) << way;
        for (int i = 0; i < 240; i++) Pass();
        EXPECT_EQ(kv::world.gameMode, kv::modePlay) << "the table waits for the player";
        EXPECT_EQ(manager->Current(), game);
        EXPECT_EQ(main->GetVariable("scoretable").ToInt(), 1);
        EXPECT_EQ(main->GetVariable("tableplayers").ToInt(), 1);
        EXPECT_EQ(main->GetVariable("ownrank").ToInt(), int(rank));
        EXPECT_EQ(game->OwnRank(), int(rank));
        // The marker sits beside that row: the picture's row 82 + 11 (rank - 1), 4.5 down, of 256.
        const float* area = game->PlayArea();
        const float row = 82.0f + 11.0f * float(rank - 1) + 4.5f;
        EXPECT_NEAR(main->GetVariable("ownrowy").ToFloat(), area[1] + row / 256.0f * (area[3] - area[1]), 0.5);
        if (way == ByReturn) Shot("score_table_after_a_game");
        if (way == ByReturn) Hold(SDL_SCANCODE_RETURN, 1);
        if (way == BySpace) Hold(SDL_SCANCODE_SPACE, 1);
        if (way == ByClick) {
            int w = 0, h = 0;
            SDL_GetWindowSize(SDL_GL_GetCurrentWindow(), &w, &h);
            Click(w / 2, h / 2);
        }
        EXPECT_TRUE(PassUntil([&] { return manager->Current() != game; }, 120)) << "way " << way;
    }
}

// On a desktop without a touch screen the on-screen buttons stay hidden, in play as in a watched
// game; the player's setting or a touch screen shows them.
TEST_F(PlayStates, OnScreenButtonsShowOnlyWithATouchScreenOrWhenAskedFor) {
    RecordingPages pages;
    struct Case {
        bool touch;
        const char* asked;
        int shown;
    } cases[] = {{false, "0", 0}, {false, "1", 1}, {true, "0", 1}, {true, "1", 1}};
    for (const Case& c : cases) {
        if (&c != cases) {
            TearDown();
            SetUp();
        }
        Settings::Instance().Register(MenuSettings::kTouchButtonsKey, "0");
        SetSetting(MenuSettings::kTouchButtonsKey, c.asked);
        manager->GetInput()->SetTouchScreen(c.touch);
        InGame* game = StartGame(&pages);
        for (int i = 0; i < 3; i++) Pass();
        Layout* main = Main(game);
        EXPECT_EQ(main->GetVariable("btnsolo").ToInt(), c.shown) << c.touch << c.asked;
        EXPECT_EQ(main->GetVariable("btnpause").ToInt(), c.shown) << c.touch << c.asked;
        EXPECT_EQ(main->GetVariable("btnteam").ToInt(), 0) << "one player: the team pairs stay hidden";
        const Layout_AnimationItem* fire = main->FindAnimationItem(NameHash("fire1"));
        ASSERT_NE(fire, nullptr);
        const bool onScreen = fire->current.screen[0] >= 0.0f;  // hidden buttons wait off the left edge
        EXPECT_EQ(onScreen, c.shown == 1) << c.touch << c.asked;
    }
    manager->GetInput()->SetTouchScreen(false);
}

// The play screen reads the player's choice again when a setting changes, and sets the layout's
// variables only when what they show changes (not on every tick).
TEST_F(PlayStates, OnScreenButtonsFollowTheSettingWhenItChanges) {
    RecordingPages pages;
    Settings::Instance().Register(MenuSettings::kTouchButtonsKey, "0");
    SetSetting(MenuSettings::kTouchButtonsKey, "0");
    InGame* game = StartGame(&pages);
    for (int i = 0; i < 3; i++) Pass();
    Layout* main = Main(game);
    ASSERT_EQ(main->GetVariable("btnsolo").ToInt(), 0);
    // Written over by someone else, the variable stays while nothing the buttons follow changes.
    main->SetVariableInt("btnpause", 7);
    for (int i = 0; i < 3; i++) Pass();
    EXPECT_EQ(main->GetVariable("btnpause").ToInt(), 7) << "not set again on every tick";
    // Another setting changes: the choice is read again, and it is still "off".
    SetSetting("showfps", "1");
    for (int i = 0; i < 3; i++) Pass();
    EXPECT_EQ(main->GetVariable("btnpause").ToInt(), 7);
    SetSetting(MenuSettings::kTouchButtonsKey, "1");
    Pass();
    EXPECT_EQ(main->GetVariable("btnsolo").ToInt(), 1) << "asked for during play: shown at the next tick";
    EXPECT_EQ(main->GetVariable("btnpause").ToInt(), 1);
    SetSetting(MenuSettings::kTouchButtonsKey, "0");
    Pass();
    EXPECT_EQ(main->GetVariable("btnsolo").ToInt(), 0);
    manager->GetInput()->SetTouchScreen(true);
    Pass();
    EXPECT_EQ(main->GetVariable("btnsolo").ToInt(), 1) << "a touch screen found shows them";
    manager->GetInput()->SetTouchScreen(false);
}

// Escape on a page opened from the pause page comes back to the pause page with the focus on the
// button that opened it; the pause page opened afresh starts on Resume.
TEST_F(PlayStates, BackToThePausePageFocusesTheButtonThatOpenedThePage) {
    for (const char* key : {"ypause1", "xnova1", "ynova1"}) Settings::Instance().Register(key, "-1");
    InGameMenuPages pages(board);
    InGame* game = StartGame(&pages);
    auto PageId = [&] { return game->SubStates().Current() ? game->SubStates().Current()->Id() : -1; };
    auto Focused = [&]() -> uint32_t {
        GameState* page = game->SubStates().Current();
        const Layout_AnimationItem* f = page ? Main(page)->FocusedItem() : nullptr;
        return f ? f->Name() : 0u;
    };
    Hold(SDL_SCANCODE_ESCAPE, 1);
    ASSERT_TRUE(PassUntil([&] { return PageId() == InGamePages::Page_OptionsInGame && Focused() != 0; }, 60));
    EXPECT_EQ(Focused(), NameHash("b_resume"));
    const struct {
        const char* button;
        int page;
    } cases[] = {{"b_audio", 15}, {"b_controls", 16}, {"b_place", InGamePages::Page_ButtonConfig}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        for (int i = 0; i < 8 && Focused() != NameHash(c.button); i++) Hold(SDL_SCANCODE_DOWN, 1);
        ASSERT_EQ(Focused(), NameHash(c.button));
        Hold(SDL_SCANCODE_RETURN, 1);
        ASSERT_TRUE(PassUntil([&] { return PageId() == c.page; }, 60));
        for (int i = 0; i < 5; i++) Pass();
        Hold(SDL_SCANCODE_ESCAPE, 1);
        ASSERT_TRUE(PassUntil([&] { return PageId() == InGamePages::Page_OptionsInGame && Focused() != 0; }, 60));
        EXPECT_EQ(Focused(), NameHash(c.button)) << "back on the pause page";
        EXPECT_TRUE(game->Paused());
    }
    // Resumed, then paused again: the pause page starts on Resume.
    Hold(SDL_SCANCODE_ESCAPE, 1);
    ASSERT_TRUE(PassUntil([&] { return PageId() == -1 && !game->SubStates().Requested(); }, 60));
    for (int i = 0; i < 30; i++) Pass();
    Hold(SDL_SCANCODE_ESCAPE, 1);
    ASSERT_TRUE(PassUntil([&] { return PageId() == InGamePages::Page_OptionsInGame && Focused() != 0; }, 60));
    EXPECT_EQ(Focused(), NameHash("b_resume"));
}

// The graphics page explains the row under the mouse: moving the mouse (no button held) over a
// row gives it the focus, and its help shows; keys then move on from there.
TEST_F(PlayStates, TheMouseOverAGraphicsRowFocusesItAndShowsItsHelp) {
    InGameMenuPages pages(board);
    InGame* game = StartGame(&pages);
    ASSERT_TRUE(OpenPauseSubPage(game, MenuActions::Result_Graphics, Page_Graphics));
    for (int i = 0; i < 5; i++) Pass();
    Layout* page = Main(game->SubStates().Current());
    int w = 0, h = 0;
    SDL_GetWindowSize(SDL_GL_GetCurrentWindow(), &w, &h);
    const float* view = page->View();
    auto Hover = [&](const char* row) {
        const Layout_AnimationItem* r = page->FindAnimationItem(NameHash(row));
        ASSERT_NE(r, nullptr) << row;
        // The row's middle, a little left of its centre (its value and arrows are drawn there).
        const float ux = r->current.screen[0] - 200.0f, uy = r->current.screen[1];
        // A mouse moving there: a few events on the way, as a real one sends.
        for (int step = 3; step >= 0; --step) {
            SDL_Event e{};
            e.type = SDL_MOUSEMOTION;
            e.motion.windowID = SDL_GetWindowID(SDL_GL_GetCurrentWindow());
            e.motion.state = 0;
            e.motion.x = int((ux - view[0]) / (view[2] - view[0]) * w) - 2 * step;
            e.motion.y = int((uy - view[1]) / (view[3] - view[1]) * h);
            SDL_PushEvent(&e);
        }
        Pass();
        Pass();
    };
    for (const char* key : {"scaling", "zoom1", "highquality"}) {
        Hover((std::string("r_") + key).c_str());
        const Layout_AnimationItem* f = page->FocusedItem();
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->Name(), NameHash((std::string("r_") + key).c_str())) << key;
        EXPECT_STREQ(page->GetVariable("helptext").CStr(),
                     page->GetVariable((std::string("help_") + key).c_str()).CStr())
            << key;
    }
    Hold(SDL_SCANCODE_DOWN, 1);
    EXPECT_EQ(page->FocusedItem()->Name(), NameHash("r_gfxfilter")) << "Down goes on from the row the mouse chose";
    EXPECT_STREQ(page->GetVariable("helptext").CStr(), page->GetVariable("help_gfxfilter").CStr());
}

// The placement page works with a mouse: dragging the fire button moves it, the place is stored,
// and Done goes back to the pause page it came from (play stays paused).
TEST_F(PlayStates, PlaceButtonsDragsWithTheMouseAndReturnsToThePausePage) {
    Settings::Instance().Register(MenuSettings::kTouchButtonsKey, "0");
    for (const char* key : {"ypause1", "xnova1", "ynova1"}) Settings::Instance().Register(key, "-1");
    InGameMenuPages pages(board);
    InGame* game = StartGame(&pages);
    ASSERT_TRUE(OpenPauseSubPage(game, MenuActions::Result_ButtonConfig, InGamePages::Page_ButtonConfig));
    for (int i = 0; i < 5; i++) Pass();
    Layout* main = Main(game);
    EXPECT_EQ(main->GetVariable("btnsolo").ToInt(), 2) << "shown for dragging on a desktop too";
    const Layout_AnimationItem* fire = main->FindAnimationItem(NameHash("fire1"));
    ASSERT_NE(fire, nullptr);
    const float startX = main->GetVariable("xfire1").ToFloat(), startY = main->GetVariable("yfire1").ToFloat();

    // Layout units to window pixels.
    int w = 0, h = 0;
    SDL_GetWindowSize(SDL_GL_GetCurrentWindow(), &w, &h);
    const float* view = main->View();
    auto PixelX = [&](float u) { return int((u - view[0]) / (view[2] - view[0]) * w); };
    auto PixelY = [&](float u) { return int((u - view[1]) / (view[3] - view[1]) * h); };
    const Uint32 id = SDL_GetWindowID(SDL_GL_GetCurrentWindow());
    auto Mouse = [&](Uint32 type, float ux, float uy) {
        SDL_Event e{};
        e.type = type;
        if (type == SDL_MOUSEMOTION) {
            e.motion.windowID = id;
            e.motion.state = SDL_BUTTON_LMASK;
            e.motion.x = PixelX(ux);
            e.motion.y = PixelY(uy);
        } else {
            e.button.windowID = id;
            e.button.button = SDL_BUTTON_LEFT;
            e.button.x = PixelX(ux);
            e.button.y = PixelY(uy);
        }
        SDL_PushEvent(&e);
        Pass();
    };
    // Grab the button in its middle and pull it 200 units left and 100 up, in steps.
    const float gx = fire->current.screen[0] + 30.0f, gy = fire->current.screen[1] + 30.0f;
    Mouse(SDL_MOUSEBUTTONDOWN, gx, gy);
    for (int i = 1; i <= 10; i++) Mouse(SDL_MOUSEMOTION, gx - 20.0f * i, gy - 10.0f * i);
    Mouse(SDL_MOUSEBUTTONUP, gx - 200.0f, gy - 100.0f);
    EXPECT_NEAR(main->GetVariable("xfire1").ToFloat(), startX - 200.0f, 4.0);
    EXPECT_NEAR(main->GetVariable("yfire1").ToFloat(), startY - 100.0f, 4.0);

    // Done: back to the pause page, still paused; the new place is kept and nothing was fired.
    game->SubStates().Current()->GetLayout(GameState::Slot_Main)->SetVariableInt("pushed", MenuActions::Result_Options);
    ASSERT_TRUE(PassUntil(
        [&] {
            return game->SubStates().Current() && game->SubStates().Current()->Id() == InGamePages::Page_OptionsInGame;
        },
        60));
    EXPECT_TRUE(game->Paused());
    Pass();
    EXPECT_NEAR(Settings::Instance().Get("xfire1").ToFloat(), startX - 200.0f, 4.0);
    EXPECT_NEAR(Settings::Instance().Get("yfire1").ToFloat(), startY - 100.0f, 4.0);
    EXPECT_EQ(main->GetVariable("pushnova1").ToInt(), 0);
    EXPECT_EQ(main->GetVariable("btnsolo").ToInt(), 0) << "hidden again for play on a desktop";
}

TEST_F(PlayStates, DemoLeavesToTheMenuOnAClick) {
    Demo* demo = new Demo(board);
    Start(demo);
    ASSERT_TRUE(PassUntil([&] { return manager->Current() == demo; }, 60));
    for (int i = 0; i < 30; i++) Pass();
    EXPECT_TRUE(kv::world.demoPlaying);
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.windowID = SDL_GetWindowID(SDL_GL_GetCurrentWindow());
    e.button.x = 400;
    e.button.y = 300;
    SDL_PushEvent(&e);
    ASSERT_TRUE(PassUntil([&] { return manager->CurrentId() == StateId_Menu; }, 120))
        << manager->CurrentId() << " mode " << int(kv::world.gameMode) << " held "
        << manager->GetInput()->IsPointerHeld(manager->GetInput()->Slot(0));
    EXPECT_EQ(CoreGameState::Runtime(), nullptr) << "the runtime goes with the screen";
}

// The demo's name and "DEMO" go in the middle of the band left of the picture, which a 3:2 window
// narrows (its view of the 1280-unit design area is 1080 wide) and a 16:9 one leaves whole.
TEST_F(PlayStates, TheDemosNameFollowsTheBandBesideThePicture) {
    Demo* demo = new Demo(board);
    Start(demo);
    ASSERT_TRUE(PassUntil([&] { return manager->Current() == demo; }, 60));
    struct Case {
        int w, h;
        float band, mid;
    } cases[] = {{960, 640, 144.0f, 172.0f}, {1280, 720, 244.0f, 122.0f}, {960, 640, 144.0f, 172.0f}};
    for (const Case& c : cases) {
        SDL_SetWindowSize(window->Window(), c.w, c.h);
        ASSERT_TRUE(
            PassUntil([&] { return manager->GetWindowWidth() == c.w && manager->GetWindowHeight() == c.h; }, 600))
            << c.w << " x " << c.h;
        for (int i = 0; i < 3; i++) Pass();
        EXPECT_FLOAT_EQ(Main(demo)->GetVariable("bandl").ToFloat(), c.band) << c.w << " x " << c.h;
        EXPECT_FLOAT_EQ(Main(demo)->GetVariable("bandmid").ToFloat(), c.mid) << c.w << " x " << c.h;
    }
    // The demo's second run in a window of the same shape: its new layout gets the band too (it
    // kept the file's band, and the name stood cut at the window's left edge).
    manager->RequestSwitch(StateId_HowTo);
    ASSERT_TRUE(PassUntil([&] { return manager->Current() != demo; }, 120));
    manager->RequestSwitch(StateId_Demo);
    ASSERT_TRUE(PassUntil([&] { return manager->Current() == demo; }, 120));
    for (int i = 0; i < 3; i++) Pass();
    EXPECT_FLOAT_EQ(Main(demo)->GetVariable("bandl").ToFloat(), 144.0f);
    EXPECT_FLOAT_EQ(Main(demo)->GetVariable("bandmid").ToFloat(), 172.0f);
}

TEST_F(PlayStates, DemoEndGoesToTheHowToScreen) {
    Demo* demo = new Demo(board);
    Start(demo);
    ASSERT_TRUE(PassUntil([&] { return manager->Current() == demo; }, 60));
    // The recorded game runs until the core leaves play mode (its score and credit pages included).
    ASSERT_TRUE(PassUntil([&] { return manager->CurrentId() != StateId_Demo; }, 20000));
    EXPECT_EQ(manager->CurrentId(), StateId_HowTo);
}

TEST_F(PlayStates, IntroPlaysThenPassesThroughToTheMenu) {
    SetSetting("fullscreen", "0");  // the intro applies it; a test keeps its window
    Intro* intro = new Intro();
    StartScreens({intro, new PolyDetector()});
    ASSERT_TRUE(PassUntil([&] { return manager->Current() == intro; }, 30));
    for (int i = 0; i < 60; i++) Pass();
    EXPECT_EQ(manager->Current(), intro) << "one second in, the intro still plays";
    for (int i = 0; i < 120; i++) Pass();
    ASSERT_EQ(manager->Current(), intro) << "three seconds in, it still plays";
    Shot("intro");
    // It finishes after a little over four seconds and the pass-through leads to the menu.
    ASSERT_TRUE(PassUntil([&] { return manager->CurrentId() == StateId_Menu; }, 400));
    EXPECT_EQ(manager->Previous()->Id(), StateId_PolyDetector);
}

TEST_F(PlayStates, IntroIsSkippedByConfirm) {
    Intro* intro = new Intro();
    StartScreens({intro, new PolyDetector()});
    ASSERT_TRUE(PassUntil([&] { return manager->Current() == intro; }, 30));
    Pass();
    Hold(SDL_SCANCODE_RETURN, 1);
    ASSERT_TRUE(PassUntil([&] { return manager->CurrentId() == StateId_Menu; }, 60));
}

TEST_F(PlayStates, HowToRunsItsThreePagesOnClicks) {
    HowTo* howTo = new HowTo();
    StartScreens({howTo});
    ASSERT_TRUE(PassUntil([&] { return howTo->SubStates().Current() != nullptr; }, 60));
    EXPECT_FALSE(howTo->Automatic());
    const char* shots[3] = {"howto_page0", "howto_page1", "howto_page2"};
    for (int page = 0; page < 3; page++) {
        ASSERT_TRUE(PassUntil(
            [&] { return howTo->SubStates().Current() && howTo->SubStates().Current()->Id() == HowTo::Page0 + page; },
            60))
            << page;
        for (int i = 0; i < 30; i++) Pass();
        Shot(shots[page]);
        Click(480, 320);
    }
    ASSERT_TRUE(PassUntil([&] { return manager->CurrentId() == StateId_Menu; }, 60));
    EXPECT_EQ(howTo->SubStates().Current(), nullptr);
}

TEST_F(PlayStates, FromTheDemoTheHowToShowsOnePageFor7Point3Seconds) {
    Demo* demo = new Demo(board);
    HowTo* howTo = new HowTo();
    StartScreens({demo, howTo});
    ASSERT_TRUE(PassUntil([&] { return manager->Current() == demo; }, 60));
    ASSERT_TRUE(PassUntil([&] { return manager->Current() == howTo; }, 20000));
    EXPECT_TRUE(howTo->Automatic());
    ASSERT_TRUE(PassUntil([&] { return howTo->SubStates().Current() != nullptr; }, 60));
    EXPECT_EQ(howTo->SubStates().Current()->Id(), HowTo::Page1);
    int passes = 0;
    while (manager->Current() == howTo && passes < 1000) {
        Pass();
        passes++;
        if (manager->Current() == howTo && howTo->SubStates().Current()) {
            EXPECT_EQ(howTo->SubStates().Current()->Id(), HowTo::Page1);
        }
    }
    EXPECT_EQ(manager->CurrentId(), StateId_Menu);
    // 7.3 s at 60 passes a second, then the exit fade.
    EXPECT_GE(passes, 430);
    EXPECT_LE(passes, 480);
}

TEST_F(PlayStates, TheSceneBeforeAGameLeadsIntoPlay) {
    struct Case {
        const char* mode;
        const char* layout;
        const char* shot;
    } cases[] = {{"0", "layout_movie_1p.xml", "movie_1p"}, {"1", "layout_movie_2p.xml", "movie_2p"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        TearDown();
        SetUp();
        SetSetting("mode", c.mode);
        PseudoMovie* movie = new PseudoMovie();
        InGame* game = new InGame(nullptr, board);
        StartScreens({movie, game});
        ASSERT_TRUE(PassUntil([&] { return manager->Current() == movie; }, 60));
        EXPECT_STREQ(movie->GetLayout(GameState::Slot_Main)->FileName().CStr(), c.layout);
        for (int i = 0; i < 90; i++) Pass();
        ASSERT_EQ(manager->Current(), movie) << "the scene plays for more than a second and a half";
        Shot(c.shot);
        ASSERT_TRUE(PassUntil([&] { return manager->Current() == game; }, 240));
    }
}

// The empire's share (an achievement counter) grows as the scroll passes its lines in a one-player
// game, where the achievements are judged every second step; a two-player game earns none.
TEST_F(PlayStates, OnlyOnePlayerGamesEarnAchievements) {
    struct Case {
        const char* mode;
        bool earns;
    } cases[] = {{"0", true}, {"1", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        TearDown();
        SetUp();
        SetSetting("mode", c.mode);
        StartGame(nullptr);
        kv::world.invulnerableCheat = true;
        ASSERT_TRUE(PassUntil([] { return kv::world.scrollLine > 2200; }, 20000)) << kv::world.scrollLine;
        if (c.earns)
            EXPECT_EQ(kv::achievements.empirePercent, 2 + 3) << "lines 1100 and 2100 of the surface";
        else
            EXPECT_EQ(kv::achievements.empirePercent, 0);
    }
}

TEST_F(PlayStates, ScreensAsThePlayerSeesThem) {
    // Not a check of pixels: the pictures are written for a person to look at. What is checked is
    // that each screen is current when its picture is taken.
    RecordingPages pages;
    InGame* game = StartGame(&pages);
    for (int i = 0; i < 400; i++) Pass();
    ASSERT_EQ(manager->Current(), game);
    Shot("ingame_1p");
    Hold(SDL_SCANCODE_ESCAPE, 1);
    for (int i = 0; i < 20; i++) Pass();
    ASSERT_TRUE(game->Paused());
    Shot("ingame_1p_paused");
    TearDown();
    SetUp();
    SetSetting("mode", "1");
    SetSetting("zoom1", "2");
    game = StartGame(nullptr);
    for (int i = 0; i < 400; i++) Pass();
    ASSERT_EQ(manager->Current(), game);
    Shot("ingame_2p_zoom2");
    TearDown();
    SetUp();
    Demo* demo = new Demo(board);
    Start(demo);
    for (int i = 0; i < 300; i++) Pass();
    ASSERT_EQ(manager->Current(), demo);
    Shot("demo");
}

}  // namespace
