// Replays of real games: the play screen in the real window keeps every finished game, the kept
// file comes out the same under the headless runner (`runner --replay`), an abandoned game is not
// kept, and the same screen shows a kept game again (pause, fast-forward, the end checked).
#include "tests/SdlTestEvents.h"
#include "tests/host/WindowTestSupport.h"
#include "tests/TempFolder.h"
#include "engine/core/PathBuilder.h"
#include "engine/core/Settings.h"
#include "engine/input/Input.h"
#include "engine/manager/FrameClock.h"
#include "engine/manager/GameManager.h"
#include "engine/scores/Leaderboards.h"
#include "game/core/Core.h"
#include "game/core/Graphics.h"
#include "game/replay/Links.h"
#include "game/replay/Replay.h"
#include "game/screens/InGame.h"
#include "game/screens/ScoreBoard.h"
#include "game/screens/StateIds.h"
#include "host/MainWindow.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using testsdl::PushKey;
using windowtest::ManualClock;
using windowtest::MenuStandIn;

// What `runner --res RES --replay FILE` prints and returns.
int RunRunner(const std::string& file, std::string& output) {
    const std::string res = PathBuilder::Instance().Root(Root_Resources).CStr();
    const std::string command = std::string(KORVANE_BIN_DIR "/runner --res '") + res + "' --replay '" + file + "' 2>&1";
    FILE* p = popen(command.c_str(), "r");
    if (!p) return -1;
    char buffer[512];
    output.clear();
    while (fgets(buffer, sizeof(buffer), p)) output += buffer;
    const int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class PlayReplay : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_NE(getenv("DISPLAY"), nullptr) << "needs a display: run under xvfb-run";
        folder = testtmp::MakeFolder("playreplay");
        setenv("XDG_DATA_HOME", folder.c_str(), 1);
        PathBuilder::Instance().Rebuild();
    }
    static void TearDownTestSuite() { system(("rm -rf '" + folder + "'").c_str()); }

    void SetUp() override {
        GameManager::Destroy();
        unlink((folder + "/Drumlin/Korvane/dat/settings.dat").c_str());
        Settings& s = Settings::Instance();
        const char* keys[][2] = {
            {"difficulty", "1"},     {"mode", "0"},           {"shadows", "1"}, {"scanline", "0"}, {"highquality", "1"},
            {"gfxfilter", "0"},      {"showfps", "0"},        {"hertz", "2"},   {"skip", "0"},     {"zoom1", "0"},
            {"auto1", "2"},          {"zoom2", "0"},          {"auto2", "2"},   {"sticky1", "1"},  {"sticky2", "1"},
            {"slival_factor1", "0"}, {"slival_factor2", "0"},
        };
        for (auto& k : keys) s.Register(k[0], k[1]);
        s.ResetToDefaults();
        window = new MainWindow;
        ASSERT_TRUE(window->IsValid()) << SDL_GetError();
        window->SetDeliverWithoutFocus(true);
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

    void SetSetting(const char* key, const char* value) {
        Settings::Instance().Set(key, value);
        Settings::Instance().Save();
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
    InGame* StartGame() {
        InGame* game = new InGame(nullptr, board);
        manager->RegisterState(game);
        manager->RegisterState(new MenuStandIn());
        EXPECT_TRUE(PassUntil([&] { return manager->Current() == game && kv::world.gameMode == kv::modePlay; }, 300));
        return game;
    }
    // Plays until every ship is out: fire held all along, the first ship weaving; then leaves the
    // game-over page with a fresh press of fire.
    bool PlayToTheEnd(InGame* game, bool twoPlayers) {
        PushKey(SDL_SCANCODE_RCTRL, true);
        if (twoPlayers) PushKey(SDL_SCANCODE_LCTRL, true);
        auto out = [&] {
            for (int p = 0; p < (twoPlayers ? 2 : 1); p++)
                if (kv::players[p].state < kv::shipGameOver) return false;
            return true;
        };
        for (int n = 0; n < 60000 && !out(); n++) {
            if (n % 90 == 0) {
                const bool left = (n / 90) % 2 == 0;
                PushKey(SDL_SCANCODE_LEFT, left);
                PushKey(SDL_SCANCODE_RIGHT, !left);
            }
            Pass();
        }
        PushKey(SDL_SCANCODE_LEFT, false);
        PushKey(SDL_SCANCODE_RIGHT, false);
        PushKey(SDL_SCANCODE_RCTRL, false);
        PushKey(SDL_SCANCODE_LCTRL, false);
        Pass();
        if (!out()) return false;
        steps = game->RecordedSteps();
        if (!PassUntil([] { return kv::world.gameOverPage; }, 3000)) return false;
        PushKey(SDL_SCANCODE_RCTRL, true);
        Pass();
        PushKey(SDL_SCANCODE_RCTRL, false);
        return PassUntil([&] { return manager->CurrentId() == StateId_Menu; }, 300);
    }

    static std::string folder;
    ManualClock clock;
    MainWindow* window = nullptr;
    GameManager* manager = nullptr;
    ScoreBoard* board = nullptr;
    uint32_t steps = 0;
};
std::string PlayReplay::folder;

TEST_F(PlayReplay, AFinishedGameIsKeptAndComesOutTheSameHeadless) {
    struct Case {
        const char* mode;
        const char* difficulty;
        const char* hertz;
        const char* highquality;  // 2: drawn by the polygon path, checked by the software runner
    } cases[] = {{"0", "3", "2", "1"}, {"1", "2", "1", "1"}, {"0", "1", "1", "2"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("mode ") + c.mode + " difficulty " + c.difficulty + " hertz " + c.hertz +
                     " highquality " + c.highquality);
        TearDown();
        SetUp();
        SetSetting("mode", c.mode);
        SetSetting("difficulty", c.difficulty);
        SetSetting("hertz", c.hertz);
        SetSetting("highquality", c.highquality);
        const bool two = c.mode[0] == '1';
        InGame* game = StartGame();
        // The table holds one entry, a best score above the game's: the heads-up display shows it
        // through the score board's hook, which the headless runner does not have, so the replay
        // must carry it. The game's score then ranks second.
        Leaderboard_Table* table = board->SelectedTable();
        ASSERT_NE(table, nullptr);
        while (manager->GetLeaderboards()->EntryAt(table, 1, true)) manager->GetLeaderboards()->RemoveEntry(table, 1);
        Leaderboard_TableEntry ace;
        ace.score = 123456;
        ace.date = 1797000000;
        manager->GetLeaderboards()->InsertEntry(table, ace, "ACE", true);
        board->BuildPage();
        ASSERT_TRUE(PlayToTheEnd(game, two));
        const std::string kept = game->LastReplay();
        ASSERT_FALSE(kept.empty()) << game->LastDropReason();
        EXPECT_EQ(kept.find(std::string(PathBuilder::Instance().Root(Root_Data).CStr()) + "replays/korvane-"), 0u);

        replay::Replay r;
        std::string error;
        ASSERT_TRUE(replay::Load(kept, r, &error)) << error;
        EXPECT_EQ(r.players, two ? 2 : 1);
        EXPECT_EQ(r.difficulty, atoi(c.difficulty));
        EXPECT_EQ(r.tickRate, c.hertz[0] == '1' ? 50 : 1000);
        EXPECT_GT(r.steps, steps);  // the game-over page's steps too
        EXPECT_GT(atoi(r.score1), 0) << "fire was held all game";
        std::string output;
        EXPECT_EQ(RunRunner(kept, output), 0) << output;
        EXPECT_NE(output.find("replay OK"), std::string::npos) << output;

        // The game's entry (unnamed: no name page here) leads to its replay;
        // the older entry has none.
        const uint32_t total = uint32_t(atoi(r.score1) + (two ? atoi(r.score2) : 0));
        const std::string replays = PathBuilder::Instance().Root(Root_Data).CStr() + std::string("replays/");
        EXPECT_EQ(replay::LinkedReplay(replays, table->Index(), total, ""), kept);
        EXPECT_EQ(replay::LinkedReplay(replays, table->Index(), 123456, "ACE"), "");
        struct stat st {};
        stat(kept.c_str(), &st);
        printf("  kept %s: %u steps in %lld bytes, %s\n", kept.c_str(), r.steps, (long long)st.st_size, output.c_str());
        // Watching again is the software view's check (the polygon view paces its steps apart).
        if (two || c.highquality[0] == '2') continue;

        // The same screen shows the kept game again, Tab held, and goes back to the menu at its
        // end; watching keeps no replay and makes no score entry.
        const size_t keptBefore = replay::ListFolder(replays).size();
        const uint32_t entriesBefore = table->LocalCount();
        game->WatchNext(r, StateId_Menu);
        manager->RequestSwitch(StateId_InGame);
        ASSERT_TRUE(PassUntil([&] { return manager->Current() == game && game->IsWatching(); }, 120));
        PushKey(SDL_SCANCODE_TAB, true);
        EXPECT_TRUE(PassUntil([&] { return manager->CurrentId() == StateId_Menu; }, int(r.steps)));
        PushKey(SDL_SCANCODE_TAB, false);
        Pass();
        EXPECT_TRUE(game->WatchMatched());
        EXPECT_EQ(game->WatchedSteps(), r.steps);
        EXPECT_EQ(replay::ListFolder(replays).size(), keptBefore);
        EXPECT_EQ(table->LocalCount(), entriesBefore);
    }
}

// The replay view goes back and jumps: Page Up 10 seconds back, Left held backwards step by step,
// Page Down 10 seconds ahead. Where it lands it shows the picture the replay showed at that step,
// and it still ends as recorded.
unsigned s_heldWatchKeys = 0;
unsigned HeldWatchKeys(void*) {
    return s_heldWatchKeys;
}

uint64_t ShownPictureHash() {
    const uint16_t* shown = kv::world.lastFrame ? kv::gfx.frameB : kv::gfx.frameA;
    return replay::PictureHash(shown, size_t(kv::frameWidth) * kv::frameHeight);
}

TEST_F(PlayReplay, WatchingGoesBackAndJumpsAhead) {
    replay::Replay r;
    std::string error;
    ASSERT_TRUE(replay::Load(KORVANE_TEST_DATA "/replays/autopilot-1p-d1-3000.kvr", r, &error)) << error;
    InGame* game = StartGame();
    manager->RequestSwitch(StateId_Menu);
    ASSERT_TRUE(PassUntil([&] { return manager->CurrentId() == StateId_Menu; }, 300));
    s_heldWatchKeys = 0;
    InGame::SetWatchKeyReader(&HeldWatchKeys, nullptr);
    // Whatever this test leaves, the next one starts without the keys or a pending watch.
    struct Reset {
        ~Reset() {
            InGame::SetWatchKeyReader(nullptr, nullptr);
            InGame::CancelWatch();
        }
    } reset;
    // The stored replay was made by the runner: without shadows or the frame counter, under the
    // core's first best score. Its steps do not set them, and the view keeps what the core holds,
    // which an earlier game in this process may have changed.
    kv::setDrawOptions(false, false);
    memcpy(kv::bestScoreField(), "00100000", 8);
    game->WatchNext(r, StateId_Menu);
    manager->RequestSwitch(StateId_InGame);
    ASSERT_TRUE(PassUntil([&] { return manager->Current() == game && game->IsWatching(); }, 120));
    std::map<uint32_t, uint64_t> seen;  // the picture after each step the view showed
    ASSERT_TRUE(PassUntil(
        [&] {
            seen[game->WatchedSteps()] = ShownPictureHash();
            return game->WatchedSteps() >= 1500;
        },
        4000));
    // A key pressed for one pass, then passes until the view has taken it.
    auto press = [&](unsigned key) {
        s_heldWatchKeys = key;
        Pass();
        s_heldWatchKeys = 0;
        for (int i = 0; i < 4; i++) Pass();
    };
    auto showsWhatItShowed = [&](const char* where) {
        const auto it = seen.find(game->WatchedSteps());
        ASSERT_NE(it, seen.end()) << where << ": step " << game->WatchedSteps() << " was not shown before";
        EXPECT_EQ(ShownPictureHash(), it->second) << where << ": step " << game->WatchedSteps();
    };
    // Paused, the view moves only as the keys take it.
    press(InGame::WatchKey_Pause);
    ASSERT_TRUE(game->WatchPaused());
    const uint32_t before = game->WatchedSteps();
    press(InGame::WatchKey_JumpBack);
    EXPECT_EQ(game->WatchedSteps(), before - InGame::WatchJumpSteps);
    showsWhatItShowed("10 seconds back");
    s_heldWatchKeys = InGame::WatchKey_Back;
    const uint32_t backFrom = game->WatchedSteps();
    for (int i = 0; i < 30; i++) {
        const uint32_t at = game->WatchedSteps();
        Pass();
        EXPECT_LE(game->WatchedSteps(), at);
        EXPECT_EQ((at - game->WatchedSteps()) % InGame::WatchFastSteps, 0u);
        showsWhatItShowed("going back");
    }
    s_heldWatchKeys = 0;
    Pass();
    EXPECT_LT(game->WatchedSteps(), backFrom) << "held, the key goes back";
    const uint32_t back = game->WatchedSteps();
    press(InGame::WatchKey_JumpAhead);
    EXPECT_EQ(game->WatchedSteps(), back + InGame::WatchJumpSteps);
    showsWhatItShowed("10 seconds ahead");
    // Back to the start, then on to the end, as recorded.
    for (int i = 0; i < 5; i++) press(InGame::WatchKey_JumpBack);
    EXPECT_EQ(game->WatchedSteps(), 0u);
    press(InGame::WatchKey_Pause);
    ASSERT_FALSE(game->WatchPaused());
    s_heldWatchKeys = InGame::WatchKey_Fast;
    EXPECT_TRUE(PassUntil([&] { return game->WatchEnded(); }, int(r.steps)));
    s_heldWatchKeys = 0;
    Pass();
    EXPECT_TRUE(game->WatchMatched());
}

TEST_F(PlayReplay, AGameLeftFromThePauseIsNotKept) {
    InGame* game = StartGame();
    const size_t keptBefore = replay::ListFolder(game->ReplayFolder()).size();
    for (int i = 0; i < 200; i++) Pass();
    EXPECT_GT(game->RecordedSteps(), 150u);
    // What the pause page's "quit" does: the play screen is left while the game runs.
    manager->RequestSwitch(StateId_Menu);
    ASSERT_TRUE(PassUntil([&] { return manager->CurrentId() == StateId_Menu; }, 60));
    EXPECT_EQ(game->LastReplay(), "");
    EXPECT_EQ(game->LastDropReason(), "the game was abandoned");
    EXPECT_EQ(replay::ListFolder(game->ReplayFolder()).size(), keptBefore);
}

}  // namespace
