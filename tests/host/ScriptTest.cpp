// `korvane --script`: the script's commands, and the real program driven by scripts under Xvfb
// (the attract demo, a game steered with the keys and the mouse, screenshots, failed checks).
#include "engine/core/PathBuilder.h"
#include "engine/core/Settings.h"
#include "engine/scores/Leaderboards.h"
#include "engine/scores/ScoreCatalog.h"
#include "engine/input/Input.h"
#include "engine/manager/GameManager.h"
#include "engine/manager/GameState.h"
#include "host/MainWindow.h"
#include "host/Script.h"
#include "platform/RAL.h"

#include <SDL.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

TEST(ScriptParse, CommandsAndTheirArguments) {
    Script s;
    std::string error;
    ASSERT_TRUE(
        s.Parse("# a tour\n"
                "wait 10\n"
                "wait-state 2\n"
                "wait-state 6 90  # with a deadline\n"
                "key Left Ctrl\n"
                "keydown Return\n"
                "keyup Z\n"
                "click 10 20\n"
                "press 1 2\nmove 3 4\nrelease 5 6\n"
                "text Ace # of spades\n"
                "nav 7\n"
                "shot out/a b.png\n"
                "expect-state 9001\n"
                "\n"
                "   quit\n"
                "autopilot 4000\n"
                "autopilot 30 2\n"
                "wait-page 21 90\n",
                error))
        << error;
    const auto& c = s.Commands();
    ASSERT_EQ(c.size(), 18u);
    EXPECT_EQ(c[0].op, Script::Wait);
    EXPECT_EQ(c[0].a, 10);
    EXPECT_EQ(c[0].line, 2);
    EXPECT_EQ(c[1].op, Script::WaitState);
    EXPECT_EQ(c[1].b, 600) << "default deadline";
    EXPECT_EQ(c[2].a, 6);
    EXPECT_EQ(c[2].b, 90);
    EXPECT_EQ(c[3].op, Script::Key);
    EXPECT_EQ(c[3].text, "Left Ctrl");
    EXPECT_NE(c[3].a, 0);
    EXPECT_EQ(c[6].op, Script::Click);
    EXPECT_EQ(c[6].a, 10);
    EXPECT_EQ(c[6].b, 20);
    EXPECT_EQ(c[10].text, "Ace # of spades") << "typed text is taken whole";
    EXPECT_EQ(c[11].a, 7);
    EXPECT_EQ(c[12].text, "out/a b.png");
    EXPECT_EQ(c[13].op, Script::ExpectState);
    EXPECT_EQ(c[14].op, Script::Quit);
    EXPECT_EQ(c[14].line, 17);
    EXPECT_EQ(c[15].op, Script::Pilot);
    EXPECT_EQ(c[15].a, 4000);
    EXPECT_EQ(c[15].b, 0) << "every player of the game";
    EXPECT_EQ(c[16].b, 2);
    EXPECT_EQ(c[17].op, Script::WaitPage);
    EXPECT_EQ(c[17].a, 21);
    EXPECT_EQ(c[17].b, 90);
}

// A virtual pad's buttons by name, pressed for one frame unless a number of frames is given.
TEST(ScriptParse, PadButtons) {
    Script s;
    std::string error;
    ASSERT_TRUE(s.Parse("pad a\npad start 30\npad down 1\npad back\n", error)) << error;
    const auto& c = s.Commands();
    ASSERT_EQ(c.size(), 4u);
    EXPECT_EQ(c[0].op, Script::Pad);
    EXPECT_EQ(c[0].a, SDL_CONTROLLER_BUTTON_A);
    EXPECT_EQ(c[0].b, 1);
    EXPECT_EQ(c[1].a, SDL_CONTROLLER_BUTTON_START);
    EXPECT_EQ(c[1].b, 30);
    EXPECT_EQ(c[2].a, SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    EXPECT_EQ(c[2].b, 1);
    EXPECT_EQ(c[3].a, SDL_CONTROLLER_BUTTON_BACK);
}

TEST(ScriptParse, FrameCountsAndMarks) {
    Script s;
    std::string error;
    ASSERT_TRUE(s.Parse("count-frames\nexpect-frames 0 12\nmark play0\n", error)) << error;
    const auto& c = s.Commands();
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0].op, Script::CountFrames);
    EXPECT_EQ(c[1].op, Script::ExpectFrames);
    EXPECT_EQ(c[1].a, 0);
    EXPECT_EQ(c[1].b, 12);
    EXPECT_EQ(c[2].op, Script::Mark);
    EXPECT_EQ(c[2].text, "play0");
}

TEST(ScriptParse, OnlineCommandsAndTheirDefaults) {
    Script s;
    std::string error;
    ASSERT_TRUE(
        s.Parse("online-lobby 127.0.0.1:9000\nonline-stop 1500\nonline-host\nonline-host 0\n"
                "online-host 65535\nonline-join ABC-DEF-GHJ\nwait-online playing\nwait-online failed 3600\n"
                "room-code code.txt\nonline-result end.txt 5\nexpect-ships 0\nexpect-ships 2\n"
                "wait-paused there 1 9\n",
                error))
        << error;
    const auto& c = s.Commands();
    ASSERT_EQ(c.size(), 13u);
    EXPECT_EQ(c[0].op, Script::OnlineLobby);
    EXPECT_EQ(c[0].text, "127.0.0.1:9000");
    EXPECT_EQ(c[1].a, 1500);
    EXPECT_EQ(c[2].op, Script::OnlineHost);
    EXPECT_EQ(c[2].a, 24650);  // the default port
    EXPECT_EQ(c[3].a, 0);
    EXPECT_EQ(c[4].a, 65535);
    EXPECT_EQ(c[5].op, Script::OnlineJoin);
    EXPECT_EQ(c[5].text, "ABC-DEF-GHJ");
    EXPECT_EQ(c[6].text, "playing");
    EXPECT_EQ(c[6].b, 30);
    EXPECT_EQ(c[7].b, 3600);
    EXPECT_EQ(c[8].op, Script::RoomCode);
    EXPECT_EQ(c[8].b, 30);
    EXPECT_EQ(c[9].op, Script::OnlineResult);
    EXPECT_EQ(c[9].b, 5);
    EXPECT_EQ(c[10].a, 0);
    EXPECT_EQ(c[11].a, 2);
    EXPECT_EQ(c[12].op, Script::WaitPaused);
    EXPECT_EQ(c[12].text, "there");
    EXPECT_EQ(c[12].a, 1);
    EXPECT_EQ(c[12].b, 9);
}

TEST(ScriptParse, BadLinesNameTheirLine) {
    struct Row {
        const char* text;
        const char* line;
    };
    const Row rows[] = {
        {"wait 1\njump 3\n", "line 2:"},
        {"wait\n", "line 1:"},
        {"wait -4\n", "line 1:"},
        {"wait 3x\n", "line 1:"},
        {"key Nosuchkey\n", "line 1:"},
        {"key\n", "line 1:"},
        {"click 10\n", "line 1:"},
        {"move 1 2 3\n", "line 1:"},
        {"nav 8\n", "line 1:"},
        {"nav 0\n", "line 1:"},
        {"\n\nshot\n", "line 3:"},
        {"quit now\n", "line 1:"},
        {"wait-state\n", "line 1:"},
        {"expect-state two\n", "line 1:"},
        {"text\n", "line 1:"},
        {"wait 99999999999\n", "line 1:"},
        {"autopilot\n", "line 1:"},
        {"autopilot 10 3\n", "line 1:"},
        {"autopilot 10 0\n", "line 1:"},
        {"autopilot 10 1 2\n", "line 1:"},
        {"wait-page\n", "line 1:"},
        {"wait-page x 10\n", "line 1:"},
        {"count-frames 3\n", "line 1:"},
        {"expect-frames 5\n", "line 1:"},
        {"expect-frames 9 2\n", "line 1:"},
        {"mark\n", "line 1:"},
        {"pad\n", "line 1:"},
        {"pad z\n", "line 1:"},
        {"pad A\n", "line 1:"},
        {"pad a 0\n", "line 1:"},
        {"pad a x\n", "line 1:"},
        {"pad a 2 3\n", "line 1:"},
        {"mark a b\n", "line 1:"},
        {"online-lobby\n", "line 1:"},
        {"online-lobby a:1 b:2\n", "line 1:"},
        {"online-stop -1\n", "line 1:"},
        {"online-stop\n", "line 1:"},
        {"online-host 65536\n", "line 1:"},
        {"online-host 1 2\n", "line 1:"},
        {"online-join\n", "line 1:"},
        {"wait-online\n", "line 1:"},
        {"wait-online waiting\n", "line 1:"},
        {"wait-online playing 0\n", "line 1:"},
        {"wait-online playing 3601\n", "line 1:"},
        {"room-code\n", "line 1:"},
        {"online-result out.txt x\n", "line 1:"},
        {"expect-ships 3\n", "line 1:"},
        {"expect-ships\n", "line 1:"},
        {"expect-ships 1 2 3\n", "line 1:"},
        {"wait-paused here\n", "line 1:"},
        {"wait-paused everyone 1\n", "line 1:"},
        {"wait-paused there 2\n", "line 1:"},
        {"wait-paused there 1 0\n", "line 1:"},
    };
    for (const Row& r : rows) {
        Script s;
        std::string error;
        EXPECT_FALSE(s.Parse(r.text, error)) << r.text;
        EXPECT_EQ(error.rfind(r.line, 0), 0u) << r.text << " -> " << error;
    }
    Script s;
    std::string error;
    EXPECT_FALSE(s.Load("/nonexistent/script.txt", error));
    EXPECT_NE(error.find("cannot read"), std::string::npos);
}

// What a screen sees of the script's input, frame by frame.
class InputLog : public GameState {
public:
    InputLog() : GameState(55) {}
    bool HandleNavigation(int* code) override {
        if (*code) navigation.push_back({frame, *code});
        return false;
    }
    void Update() override {
        GameState::Update();
        Input* input = m_manager->GetInput();
        PointerSlot* slot = input->Slot(0);
        held.push_back(slot && input->IsPointerHeld(slot));
        steps.push_back(m_manager->GetTimeStep());
        frame++;
    }
    int frame = 0;
    std::vector<std::pair<int, int>> navigation;
    std::vector<bool> held;
    std::vector<float> steps;
};

// The script inside the process, on a screen that logs what arrives: navigation codes on the
// frame they were given, the left button held from press to release, and a time step of
// exactly 1/60 s.
TEST(ScriptInProcess, InputArrivesOnItsFrameAndTheClockIsTheScripts) {
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "needs a display: run under xvfb-run";
    char tmpl[] = "/tmp/korvane-scriptin-XXXXXX";
    const std::string folder = mkdtemp(tmpl);
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
    GameManager::Destroy();
    RAL::ResetModule();
    Settings::Instance().ResetToDefaults();
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS), 0);
    {
        MainWindow window;
        ASSERT_TRUE(window.IsValid()) << SDL_GetError();
        InputLog* log = new InputLog;
        GameManager::Instance()->RegisterState(log);
        window.Show();
        Script script;
        std::string error;
        ASSERT_TRUE(
            script.Parse("wait 10\n"
                         "nav 3\n"
                         "wait 5\n"
                         "click 100 100\n"
                         "wait 5\n"
                         "press 50 60\nmove 70 80\n"
                         "wait 3\n"
                         "release 70 80\n"
                         "wait 5\n"
                         "expect-state 55\n"
                         "quit\n",
                         error))
            << error;
        EXPECT_EQ(script.Run(window), 0);
        EXPECT_TRUE(window.IsClosed());
        // The navigation code reaches the screen once.
        ASSERT_EQ(log->navigation.size(), 1u);
        EXPECT_EQ(log->navigation[0].second, 3);
        // The click holds the button for one frame; press..release for the frames between.
        std::vector<int> heldFrames;
        for (size_t i = 0; i < log->held.size(); i++)
            if (log->held[i]) heldFrames.push_back(int(i));
        ASSERT_FALSE(heldFrames.empty());
        int runs = 0;
        for (size_t i = 0; i < heldFrames.size(); i++)
            if (i == 0 || heldFrames[i] != heldFrames[i - 1] + 1) runs++;
        EXPECT_EQ(runs, 2) << "one click, one press-and-release";
        EXPECT_EQ(heldFrames.size(), 1u + 3u) << "click: 1 frame; press, move and a wait of 3 frames: 3";
        // After the first updates (which a clock reset makes half steps) every step is 1/60 s.
        ASSERT_GT(log->steps.size(), 20u);
        for (size_t i = 5; i < log->steps.size(); i++) EXPECT_NEAR(log->steps[i], 1.0f / 60.0f, 1e-6) << i;
        EXPECT_EQ(script.Frames(), long(log->frame));
    }
    GameManager::Destroy();
    system(("rm -rf '" + folder + "'").c_str());
}

// The real program, run as a player would start it, under the display the tests run on.
class ScriptRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(getenv("DISPLAY"), nullptr) << "needs a display: run under xvfb-run";
        char tmpl[] = "/tmp/korvane-script-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        folder = tmpl;
        const std::string res = std::string(KORVANE_BIN_DIR) + "/res";
        if (access((res + "/STAGE0").c_str(), R_OK) != 0) GTEST_SKIP() << "no core data in " << res;
    }
    void TearDown() override {
        if (!folder.empty()) system(("rm -rf '" + folder + "'").c_str());
    }
    // Runs the program with the script; returns its exit code and keeps its standard error.
    int Run(const std::string& script, const std::string& data = "", const std::string& program = "") {
        const std::string path = folder + "/tour.ks";
        std::ofstream(path) << script;
        const std::string dataHome = folder + "/data" + data;
        mkdir(dataHome.c_str(), 0700);
        const std::string binary = program.empty() ? std::string(KORVANE_BIN_DIR) + "/korvane" : program;
        const std::string command = "cd '" + folder + "' && XDG_DATA_HOME='" + dataHome + "' ALSOFT_DRIVERS=null '" +
                                    binary + "' --script '" + path + "' 2> '" + folder + "/stderr'";
        int status = system(command.c_str());
        std::ifstream err(folder + "/stderr");
        std::stringstream text;
        text << err.rdbuf();
        stderrText = text.str();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Starts the program with the script (standard output into a pipe, a display of its own when
    // given), waits until it writes "mark MARK", does `then` and returns the program's wait status
    // (-1 when the mark or the end did not come in time).
    int RunUntilMark(const std::string& script, const std::string& mark, const std::function<void(pid_t)>& then,
                     const std::string& display = "") {
        const std::string path = folder + "/tour.ks";
        std::ofstream(path) << script;
        const std::string dataHome = folder + "/data";
        mkdir(dataHome.c_str(), 0700);
        const std::string binary = std::string(KORVANE_BIN_DIR) + "/korvane";
        int out[2];
        if (pipe(out) != 0) return -1;
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(out[1], 1);
            close(out[0]);
            const int err = open((folder + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(err, 2);
            setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
            setenv("ALSOFT_DRIVERS", "null", 1);
            if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
            if (chdir(folder.c_str()) == 0) execl(binary.c_str(), binary.c_str(), "--script", path.c_str(), nullptr);
            _exit(127);
        }
        close(out[1]);
        std::string seen;
        bool marked = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(15);
        while (!marked && std::chrono::steady_clock::now() < deadline) {
            pollfd p = {out[0], POLLIN, 0};
            if (poll(&p, 1, 1000) <= 0) continue;
            char buf[512];
            const ssize_t n = read(out[0], buf, sizeof buf);
            if (n <= 0) break;
            seen.append(buf, size_t(n));
            marked = seen.find("mark " + mark + " ") != std::string::npos;
        }
        if (marked) then(pid);
        int status = -1;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(marked ? 60 : 1);
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > end) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                status = -1;
                break;
            }
            // Keep the pipe drained while waiting for the end.
            pollfd p = {out[0], POLLIN, 0};
            char buf[512];
            if (poll(&p, 1, 20) > 0 && read(out[0], buf, sizeof buf) <= 0) poll(nullptr, 0, 20);
        }
        close(out[0]);
        stderrText = Read("stderr");
        return marked ? status : -1;
    }
    std::string Read(const std::string& name) {
        std::ifstream in(folder + "/" + name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    bool Exists(const std::string& name) {
        struct stat st;
        return stat((folder + "/" + name).c_str(), &st) == 0;
    }
    std::string folder;
    std::string stderrText;
};

// Settings for a run in a 960 x 640 window, whose pixels the scripts click at (the game's first
// start is in full screen, which covers the whole test display).
// `extra` is more of the file's settings.
void WriteWindowedSettings(const std::string& dataHome, const std::string& extra = "") {
    const std::string dat = dataHome + "/Drumlin/Korvane/dat";
    ASSERT_EQ(system(("mkdir -p '" + dat + "'").c_str()), 0);
    std::ofstream(dat + "/settings.dat") << "<settings><fullscreen value=\"0\"/>" + extra + "</settings>";
}

// The real flow as a new player meets it: the intro (skipped with Return), the menu (Return is the
// first coin, then Play), the game settings page (Start), the scene before the game and a one-player game steered and fired with the keys,
// paused with Escape and resumed. The same script gives the same pictures on a second run: the
// frame clock belongs to the script.
TEST_F(ScriptRun, TourFromTheIntroIntoAGame) {
    const std::string tour =
        "wait-state 0 120\n"
        "wait 100\n"
        "shot intro.png\n"
        "key Return\n"
        "wait-state 2 300\n"
        "wait 30\n"
        "key Return\n"
        "wait 150\n"
        "shot menu.png\n"
        "key Return\n"
        "wait 60\n"
        "key Return\n"
        "wait-state 7 300\n"
        "wait 80\n"
        "shot movie.png\n"
        "wait-state 6 600\n"
        "wait 300\n"
        "keydown Left\n"
        "keydown Right Ctrl\n"
        "wait 45\n"
        "keyup Left\n"
        "keyup Right Ctrl\n"
        "shot play.png\n"
        "key Escape\n"
        "wait 40\n"
        "shot paused.png\n"
        "expect-state 6\n"
        "key Escape\n"
        "wait 40\n"
        "expect-state 6\n"
        "quit\n";
    WriteWindowedSettings(folder + "/data");
    ASSERT_EQ(Run(tour), 0) << stderrText;
    for (const char* name : {"intro.png", "menu.png", "movie.png", "play.png", "paused.png"}) {
        const std::string png = Read(name);
        ASSERT_GT(png.size(), 8000u) << name << ": a picture, not an empty screen";
        EXPECT_EQ(png.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0) << name;
    }
    EXPECT_TRUE(Read("play.png") != Read("paused.png"));
    EXPECT_TRUE(Exists("data/Drumlin/Korvane/dat/settings.dat")) << "closing writes the settings";

    ASSERT_EQ(system(("mkdir -p '" + folder + "/first' && mv '" + folder + "'/*.png '" + folder + "/first/'").c_str()),
              0);
    WriteWindowedSettings(folder + "/data2");
    ASSERT_EQ(Run(tour, "2"), 0) << stderrText;
    EXPECT_TRUE(Read("play.png") == Read("first/play.png")) << "the game replays frame for frame";

    // Without steering the ship ends elsewhere: the keys reached the game.
    std::string still = tour;
    still.replace(still.find("keydown Left\n"), 13, "");
    still.replace(still.find("keyup Left\n"), 11, "");
    WriteWindowedSettings(folder + "/data3");
    ASSERT_EQ(Run(still, "3"), 0) << stderrText;
    EXPECT_TRUE(Read("play.png") != Read("first/play.png"));
}

// A copy of the program with no resource folder: the intro has no layout and waits for the
// player; confirm goes on through the pass-through to the menu.
TEST_F(ScriptRun, WithoutResourcesTheIntroWaitsForThePlayer) {
    const std::string bare = folder + "/bare";
    ASSERT_EQ(system(("mkdir -p '" + bare + "' && cp '" KORVANE_BIN_DIR "/korvane' '" + bare + "/'").c_str()), 0);
    WriteWindowedSettings(folder + "/data");
    ASSERT_EQ(Run("wait-state 0 60\nwait 120\nexpect-state 0\nnav 3\nwait-state 2 120\nquit\n", "", bare + "/korvane"),
              0)
        << stderrText;
}

// What a run left in its data folder, read with the game's own libraries.
struct SavedState {
    Settings settings;
    std::vector<std::pair<std::string, uint32_t>> rows[8];  // each table's local entries, best first
    std::string player;
    bool scoresRead = false;
};
void ReadSavedState(const std::string& dataHome, SavedState& out) {
    ASSERT_TRUE(out.settings.LoadFrom((dataHome + "/Drumlin/Korvane/dat/settings.dat").c_str()));
    const char* previous = getenv("XDG_DATA_HOME");
    const std::string keep = previous ? previous : "";
    setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    PathBuilder::Instance().Rebuild();
    Leaderboards boards(nullptr);
    boards.AddGameTables();
    out.scoresRead = boards.Load();
    for (int t = 0; t < 8; t++)
        if (Leaderboard_Table* table = boards.TableByIndex(t))
            for (uint32_t i = 0; i < table->LocalCount(); i++)
                out.rows[t].push_back({table->LocalAt(i)->name.CStr(), table->LocalAt(i)->score});
    out.player = boards.PlayerName().CStr();
    if (previous)
        setenv("XDG_DATA_HOME", keep.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
    PathBuilder::Instance().Rebuild();
}

// From the intro to the title menu's main page (Return is the first coin, the next one opens the
// page), and `rest` frames more.
std::string ToTheMainPage(int rest) {
    return "wait-state 0 120\nwait 60\nkey Return\nwait-state 2 300\nwait 30\nkey Return\nwait " +
           std::to_string(rest) + "\n";
}

// The title menu's pages up to the start of a game: Play, then Start (where the game settings
// page opens); for two players its first row, two up, goes one step right first.
std::string ToTheGame(int players) {
    std::string s = ToTheMainPage(150) +
                    "key Return\n"
                    "wait 60\n";
    if (players == 2) s += "key Up\nwait 3\nkey Up\nwait 3\nkey Right\nwait 10\nkey Down\nwait 3\nkey Down\nwait 3\n";
    s += "key Return\n"
         "wait-state 7 300\n"
         "wait-state 6 600\n"
         "wait 120\n";
    return s;
}

// Pause with Escape (the options page opens on Resume), the audio page (third row, opening on the
// music), the music two steps quieter, then Escape back to the options page and Escape again,
// which resumes the game.
const char* const kPauseOptionsResume =
    "key Escape\n"
    "wait 40\n"
    "shot paused.png\n"
    "key Down\nwait 3\nkey Down\nwait 3\n"
    "key Return\n"
    "wait 40\n"
    "key Left\nwait 3\nkey Left\nwait 3\n"
    "shot audio.png\n"
    "key Escape\n"
    "wait-page 13 120\n"
    "wait 40\n"
    "key Escape\n"
    "wait 40\n"
    "expect-state 6\n";

// The autopilot flies the game (through the keys bound to the players' triggers) well past the
// twelfth default score; then the ships are left where they are until the game is over and the
// name entry opens. The name is typed and Return enters it; the score page shows the table (after
// the game-over scroll), and
// the options page's last row (up from Resume, where it opens), "Quit to title", leaves for the
// title menu. The script's clock
// makes the run the same on any machine, so the score reached is the same every time.
const char* const kToTheEnd =
    "autopilot 5000\n"
    "shot flown.png\n"
    "wait-page 21 6000\n"
    "expect-state 6\n"
    "wait 30\n"
    "text Ace Pilot\n"
    "wait 20\n"
    "shot name.png\n"
    "key Return\n"
    "wait 1000\n"
    "shot table.png\n"
    "key Escape\n"
    "wait 40\n"
    "key Up\nwait 3\n"
    "key Return\n"
    "wait-state 2 600\n"
    "quit\n";

// The settings the run changed, and the table of the game: the typed name with the game's score
// (above the twelfth default entry, 10,000) among the first twelve, the default entries around it
// in their order.
void ExpectEnteredScoreAndPlayedSettings(const SavedState& saved, int table) {
    EXPECT_TRUE(saved.scoresRead) << "leaderboards.dat written and readable";
    // The music went two steps down on the audio page over the game.
    EXPECT_NEAR(atof(saved.settings.Get("music").CStr()), 0.8, 1e-4) << saved.settings.Get("music").CStr();
    EXPECT_STREQ(saved.settings.Get("mode").CStr(), table >= 4 ? "1" : "0");
    const auto& rows = saved.rows[table];
    ASSERT_GE(rows.size(), 13u);
    size_t entered = rows.size();
    for (size_t r = 0; r < rows.size(); r++)
        if (rows[r].first == "Ace Pilot") {
            EXPECT_EQ(entered, rows.size()) << "entered once";
            entered = r;
        }
    ASSERT_LT(entered, 12u) << "the entry ranks in the first twelve";
    EXPECT_GT(rows[entered].second, 10000u);
    for (size_t r = 0; r < 13; r++) {
        if (r == entered) continue;
        const size_t d = r < entered ? r : r - 1;
        EXPECT_EQ(rows[r].first, ScoreCatalog::kDefaultEntries[d].name) << r;
        EXPECT_EQ(rows[r].second, ScoreCatalog::kDefaultEntries[d].score) << r;
        if (r > 0) {
            EXPECT_GE(rows[r - 1].second, rows[r].second) << "best first";
        }
    }
}

// A whole one-player game as a new player plays it: intro, menu, the scene, play with the keys
// (move and fire) and the mouse (relative moves while the cursor is hidden, the left button fires),
// pause, the options' audio page, resume, the autopilot, the ship lost three times, the name
// entry, the score table, the menu.
TEST_F(ScriptRun, OnePlayerGameFromTheIntroToTheEnd) {
    std::string script = ToTheGame(1);
    script +=
        "keydown Right Ctrl\nkeydown Left\nwait 30\nkeyup Left\nkeyup Right Ctrl\n"
        "press 480 320\nmove 500 320\nwait 2\nmove 530 325\nwait 20\nrelease 530 325\n"
        "shot play.png\n";
    script += kPauseOptionsResume;
    script += kToTheEnd;
    WriteWindowedSettings(folder + "/data");
    ASSERT_EQ(Run(script), 0) << stderrText;
    EXPECT_TRUE(Read("play.png") != Read("paused.png"));
    EXPECT_TRUE(Read("name.png") != Read("table.png"));
    SavedState saved;
    ReadSavedState(folder + "/data", saved);
    ExpectEnteredScoreAndPlayedSettings(saved, 1);
}

// The same for two players: the game settings page switched to two players, each player's keys
// (arrows and Right Ctrl, WASD and Left Ctrl), the autopilot flying both, and the game's end once
// both are out; the two players' sum goes into the two-player table.
TEST_F(ScriptRun, TwoPlayerGameFromTheIntroToTheEnd) {
    std::string script = ToTheGame(2);
    script +=
        "keydown Right Ctrl\nkeydown Left Ctrl\nkeydown Left\nkeydown D\nwait 30\n"
        "keyup Left\nkeyup D\nkeyup Right Ctrl\nkeyup Left Ctrl\n"
        "shot play.png\n";
    script += kPauseOptionsResume;
    script += kToTheEnd;
    WriteWindowedSettings(folder + "/data");
    ASSERT_EQ(Run(script), 0) << stderrText;
    SavedState saved;
    ReadSavedState(folder + "/data", saved);
    ExpectEnteredScoreAndPlayedSettings(saved, 5);
}

// Nothing waits for a clean exit: a game killed (kill -9) right after the name entry has the
// entered score, and the music setting changed during play, on disk at the next start.
TEST_F(ScriptRun, AGameKilledAfterTheNameEntryKeepsTheScoreAndTheSettings) {
    std::string script = ToTheGame(1);
    script += kPauseOptionsResume;
    script +=
        "autopilot 5000\n"
        "wait-page 21 6000\n"
        "wait 30\n"
        "text Ace Pilot\n"
        "wait 20\n"
        "key Return\n"
        "wait 30\n"
        "mark entered\n"
        "wait 999999999\n";
    WriteWindowedSettings(folder + "/data");
    const int status = RunUntilMark(script, "entered", [](pid_t game) { kill(game, SIGKILL); });
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status << "\n" << stderrText;
    SavedState saved;
    ReadSavedState(folder + "/data", saved);
    ExpectEnteredScoreAndPlayedSettings(saved, 1);
}

// The X server goes away under a running game (a desktop session ends): the game closes as its
// close button would, with the settings written and a message, and not as a crash.
TEST_F(ScriptRun, ALostDisplayClosesTheGameWithItsSettingsWritten) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t server = fork();
    if (server == 0) {
        close(ready[0]);
        const std::string fd = std::to_string(ready[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp", nullptr);
        _exit(127);
    }
    close(ready[1]);
    std::string number;
    char c;
    while (read(ready[0], &c, 1) == 1 && c != '\n') number += c;
    close(ready[0]);
    ASSERT_FALSE(number.empty()) << "a private X server";
    WriteWindowedSettings(folder + "/data");
    const int status = RunUntilMark(
        "wait-state 2 600\nwait 30\nmark menu\nwait 999999999\n", "menu", [server](pid_t) { kill(server, SIGTERM); },
        ":" + number);
    kill(server, SIGKILL);
    waitpid(server, nullptr, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : -1) << "\n"
                                   << stderrText;
    EXPECT_EQ(WEXITSTATUS(status), 4) << stderrText;
    EXPECT_NE(stderrText.find("connection to the display was lost"), std::string::npos) << stderrText;
    EXPECT_EQ(stderrText.find("terminate"), std::string::npos) << stderrText;
    // The bindings go into the settings file only when the game closes.
    Settings written;
    ASSERT_TRUE(written.LoadFrom((folder + "/data/Drumlin/Korvane/dat/settings.dat").c_str()));
    EXPECT_STREQ(written.Get("fullscreen").CStr(), "0");
    EXPECT_FALSE(written.Get("p1fire").IsEmpty()) << "written by the close";
}

// Typed text reaches a layout field in the real program: the menu tour types a name into the
// online account page and registers it; the name is kept in the score file.
TEST_F(ScriptRun, TypedTextReachesTheLoginPage) {
    std::ifstream in(std::string(KORVANE_SOURCE_DIR) + "/tests/data/menu_tour.script");
    std::stringstream text;
    text << in.rdbuf();
    std::string tour = text.str();
    const size_t at = tour.find("text Ace\n");
    ASSERT_NE(at, std::string::npos);
    // The name typed in one burst, Return ends typing, then Register (below the fields, left of Back).
    tour.replace(at, 9, "text Ace Pilot\n");
    const size_t end = tour.find("shot 14_login.png\n");
    ASSERT_NE(end, std::string::npos);
    tour.insert(end, "key Down\nwait 3\nkey Down\nwait 3\nkey Left\nwait 3\nkey Return\nwait 10\n");
    // The account page is offered with a score server set; nothing listens at this address.
    WriteWindowedSettings(folder + "/data", "<online_score_url value=\"http://127.0.0.1:1/\"/>");
    ASSERT_EQ(Run(tour), 0) << stderrText;
    SavedState saved;
    ReadSavedState(folder + "/data", saved);
    EXPECT_EQ(saved.player, "Ace Pilot");
}

// Frames are drawn and presented only when the screen changed: the title menu and the pause page at
// rest present (almost) nothing, while a game at 50 steps a second presents one frame per core
// step, not one per pass of the 60-a-second loop. Counted by the manager at each present, not by
// timing.
TEST_F(ScriptRun, AStillMenuPresentsFewFramesAndPlayOnePerCoreStep) {
    const std::string dat = folder + "/data/Drumlin/Korvane/dat";
    ASSERT_EQ(system(("mkdir -p '" + dat + "'").c_str()), 0);
    std::ofstream(dat + "/settings.dat") << "<settings><fullscreen value=\"0\"/><gfxfilter value=\"3\"/>"
                                            "<scanline value=\"1\"/><hertz value=\"1\"/></settings>";
    // After 180 frames the main page is open and the logo has come to rest.
    const std::string script = ToTheMainPage(180) +
                               "count-frames\n"
                               "wait 300\n"
                               "expect-frames 0 3\n"
                               "mark menu\n"
                               "key Return\n"
                               "wait 60\n"
                               "key Return\n"
                               "wait-state 7 300\n"
                               "wait-state 6 600\n"
                               "wait 120\n"
                               "keydown Right Ctrl\n"
                               "count-frames\n"
                               "wait 300\n"  // five seconds of play: 250 core steps
                               "expect-frames 249 251\n"
                               // Paused: the page at rest presents nothing; moving its focus presents again (fire is
                               // let go first: a page takes no input while a key is still held from before).
                               "keyup Right Ctrl\n"
                               "key Escape\n"
                               "wait 60\n"
                               "count-frames\n"
                               "wait 120\n"
                               "expect-frames 0 2\n"
                               "key Down\n"
                               "wait 30\n"
                               "expect-frames 1 40\n"
                               // Resumed: one frame per step again.
                               "key Escape\n"
                               "wait 30\n"
                               "count-frames\n"
                               "wait 60\n"
                               "expect-frames 49 51\n"
                               "expect-state 6\n"
                               "quit\n";
    EXPECT_EQ(Run(script), 0) << stderrText;
}

// The pages opened from the pause page go back to it on Escape (or the back code a pad's B
// button gives) and never into play; only the pause page resumes, and READY shows for the beat
// before the ships move. A page that resumed play instead would never let page 13 open again, and
// its wait would fail.
TEST_F(ScriptRun, EscapeOnAPageOfThePausePageGoesBackToIt) {
    const std::string script = ToTheGame(1) +
                               "key Escape\n"
                               "wait-page 13 120\nwait 40\n"
                               // Graphics (the second button), then Escape
                               "key Down\nwait 3\nkey Return\n"
                               "wait-page 14 120\nwait 30\nshot graphics.png\n"
                               "key Escape\n"
                               "wait-page 13 120\nexpect-state 6\n"
                               // Audio (the focus came back to Graphics), left with the back code
                               "wait 30\nkey Down\nwait 3\nkey Return\n"
                               "wait-page 15 120\nwait 30\n"
                               "nav 2\n"
                               "wait-page 13 120\n"
                               // Controls, below Audio
                               "wait 30\nkey Down\nwait 3\nkey Return\n"
                               "wait-page 16 120\nwait 30\n"
                               "key Escape\n"
                               "wait-page 13 120\n"
                               // Place buttons, below Controls
                               "wait 30\nkey Down\nwait 3\n"
                               "key Return\n"
                               "wait-page 19 120\nwait 30\n"
                               "key Escape\n"
                               "wait-page 13 120\nwait 30\n"
                               "shot paused.png\n"
                               // The pause page itself resumes, after the beat
                               "key Escape\n"
                               "wait 12\n"
                               "shot ready.png\n"
                               "wait 60\n"
                               "shot playing.png\n"
                               "expect-state 6\n"
                               "quit\n";
    WriteWindowedSettings(folder + "/data");
    ASSERT_EQ(Run(script), 0) << stderrText;
    for (const char* name : {"graphics.png", "paused.png", "ready.png", "playing.png"})
        EXPECT_GT(Read(name).size(), 8000u) << name;
    EXPECT_TRUE(Read("ready.png") != Read("playing.png"));
}

TEST_F(ScriptRun, AFailedCheckEndsWithCodeThreeAndTheLine) {
    EXPECT_EQ(Run("wait 5\n# comment\nexpect-state 42\nquit\n"), Script::ExitFailed);
    EXPECT_NE(stderrText.find("script line 3"), std::string::npos) << stderrText;
    EXPECT_NE(stderrText.find("expected state 42"), std::string::npos) << stderrText;

    EXPECT_EQ(Run("wait-state 77 30\nquit\n"), Script::ExitFailed);
    EXPECT_NE(stderrText.find("script line 1"), std::string::npos) << stderrText;
    EXPECT_NE(stderrText.find("after 30 frames"), std::string::npos) << stderrText;

    EXPECT_EQ(Run("wait 2\nshot /nonexistent/folder/x.png\nquit\n"), Script::ExitFailed);
    EXPECT_NE(stderrText.find("script line 2"), std::string::npos) << stderrText;

    // The intro is current, not the game.
    EXPECT_EQ(Run("wait-state 0 60\nexpect-state 6\nquit\n"), Script::ExitFailed);
    EXPECT_NE(stderrText.find("script line 2"), std::string::npos) << stderrText;

    // The intro's logo moves: ten frames cannot present a hundred.
    EXPECT_EQ(Run("wait 5\ncount-frames\nwait 10\nexpect-frames 100 200\nquit\n"), Script::ExitFailed);
    EXPECT_NE(stderrText.find("script line 4"), std::string::npos) << stderrText;
    EXPECT_NE(stderrText.find("frames presented, expected 100 to 200"), std::string::npos) << stderrText;

    EXPECT_EQ(Run("wait 2\nfly 3\n"), Script::ExitUnreadable);
    EXPECT_NE(stderrText.find("line 2"), std::string::npos) << stderrText;
}

}  // namespace
