// The title menu toured in the real program by tests/data/menu_tour.script: every title page is
// opened with the keyboard, a setting is changed on most of them, and the settings the player
// changed are in settings.dat when the program quits. The pictures of the pages are kept under
// the build folder (bin/screenshots/menu_tour/) for looking at.
#include "tests/TempFolder.h"
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(MenuTour, EveryTitlePageIsReachedByKeysAndItsChangesAreSaved) {
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "needs a display: run under xvfb-run";
    const std::string res = std::string(KORVANE_BIN_DIR) + "/res";
    if (access((res + "/STAGE0").c_str(), R_OK) != 0) GTEST_SKIP() << "no core data in " << res;
    const std::string home = testtmp::MakeFolder("tour");
    ASSERT_FALSE(home.empty());
    const std::string dat = home + "/Drumlin/Korvane/dat";
    ASSERT_EQ(system(("mkdir -p '" + dat + "'").c_str()), 0);
    // A 960 x 640 window, the size the pictures are looked at (a first start covers the display).
    // A score server set (nothing listens there) offers the online account page.
    std::ofstream(dat + "/settings.dat")
        << "<settings><fullscreen value=\"0\"/><online_score_url value=\"http://127.0.0.1:1/\"/></settings>";
    const std::string shots = std::string(KORVANE_BIN_DIR) + "/screenshots/menu_tour";
    ASSERT_EQ(system(("rm -rf '" + shots + "' && mkdir -p '" + shots + "'").c_str()), 0);

    const std::string command = "cd '" + shots + "' && XDG_DATA_HOME='" + home + "' ALSOFT_DRIVERS=null '" +
                                KORVANE_BIN_DIR + "/korvane' --script '" + KORVANE_TEST_DATA +
                                "/menu_tour.script' 2> '" + home + "/stderr'";
    const int status = system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << ReadFile(home + "/stderr");

    // One picture per page of the title.
    const char* pages[] = {"01_title",  "02_main",        "03_gameplay",     "04_options",     "05_graphics",
                           "06_audio",  "07_controls",    "08_capture",      "09_controls_p1", "10_controls_p2",
                           "11_scores", "12_leaderboard", "13_achievements", "14_login"};
    for (const char* page : pages) {
        struct stat st;
        EXPECT_EQ(stat((shots + "/" + page + ".png").c_str(), &st), 0) << page;
    }
    // What the tour changed: two players, the hq2x filter, the whole-pixel scaling, the music a
    // step down, player 1's Right on Space, auto fire "tap" and a faster mouse.
    const std::string settings = ReadFile(dat + "/settings.dat");
    const char* saved[] = {
        "<mode value=\"1\"/>",
        "<gfxfilter value=\"3\"/>",
        "<scaling value=\"integer\"/>",
        "<music value=\"0.900000\"/>",
        "<p1right value=\"57-0-0-0-Space\"/>",
        "<auto1 value=\"0\"/>",
        "<slival_factor1 value=\"0.300000\"/>",
        "<auto2 value=\"2\"/>",
        "<onlinescores value=\"0\"/>",
    };
    for (const char* s : saved) EXPECT_NE(settings.find(s), std::string::npos) << s << " in " << settings;
    system(("rm -rf '" + home + "'").c_str());
}

// A new player with a game pad alone (a virtual pad the script plugs in): the title, Options, a
// game, the pause page, the end of the game, the name entry and the table, and back to the title.
// The script checks each page and screen on the way; the entry is in the scores under the default
// name. The pictures are kept under bin/screenshots/pad_tour/.
TEST(MenuTour, ANewPlayerWithAPadAloneGoesFromTheTitleThroughAGameAndBack) {
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "needs a display: run under xvfb-run";
    const std::string res = std::string(KORVANE_BIN_DIR) + "/res";
    if (access((res + "/STAGE0").c_str(), R_OK) != 0) GTEST_SKIP() << "no core data in " << res;
    const std::string home = testtmp::MakeFolder("padtour");
    ASSERT_FALSE(home.empty());
    const std::string dat = home + "/Drumlin/Korvane/dat";
    ASSERT_EQ(system(("mkdir -p '" + dat + "'").c_str()), 0);
    std::ofstream(dat + "/settings.dat") << "<settings><fullscreen value=\"0\"/></settings>";
    const std::string shots = std::string(KORVANE_BIN_DIR) + "/screenshots/pad_tour";
    ASSERT_EQ(system(("rm -rf '" + shots + "' && mkdir -p '" + shots + "'").c_str()), 0);

    // Bounded: a run that hangs is stopped (exit 124) rather than holding the test run.
    const std::string command = "cd '" + shots + "' && XDG_DATA_HOME='" + home + "' ALSOFT_DRIVERS=null timeout 900 '" +
                                KORVANE_BIN_DIR + "/korvane' --script '" + KORVANE_TEST_DATA +
                                "/pad_tour.script' 2> '" + home + "/stderr'";
    const int status = system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << ReadFile(home + "/stderr");
    for (const char* page :
         {"p01_title", "p06_main_back", "p09_play", "p12_paused_back", "p14_name", "p16_table", "p17_title_again"}) {
        struct stat st;
        EXPECT_EQ(stat((shots + "/" + page + ".png").c_str(), &st), 0) << page;
    }
    EXPECT_NE(ReadFile(shots + "/p14_name.png"), ReadFile(shots + "/p16_table.png"));
    system(("rm -rf '" + home + "'").c_str());
}

}  // namespace
