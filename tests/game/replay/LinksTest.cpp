// Links from score entries to kept replays: found by table, score and name, the newest first;
// gone files, hostile names and a hand-edited link file never lead anywhere else.
#include "tests/TempFolder.h"
#include "game/replay/Links.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

namespace {

class ReplayLinks : public ::testing::Test {
protected:
    void SetUp() override { folder = testtmp::MakeFolder("links") + "/"; }
    void TearDown() override { system(("rm -rf '" + folder + "'").c_str()); }
    // A replay file of the folder (the contents do not matter to the links).
    std::string File(const std::string& name) {
        std::ofstream(folder + name) << "x";
        return folder + name;
    }
    std::string LinkText() {
        std::ifstream in(folder + "links.txt");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string folder;
};

TEST_F(ReplayLinks, EntriesFindTheirReplaysByTableScoreAndName) {
    const std::string a = File("korvane-20261213-100000-01.kvr");
    const std::string b = File("korvane-20261213-100500-01.kvr");
    const std::string c = File("korvane-20261213-101000-01.kvr");
    ASSERT_TRUE(replay::LinkEntry(folder, 0, 7500, "ACE", a));
    ASSERT_TRUE(replay::LinkEntry(folder, 4, 7500, "ACE", b));
    ASSERT_TRUE(replay::LinkEntry(folder, 0, 7500, "ACE", c));
    struct Case {
        int table;
        uint32_t score;
        const char* name;
        std::string expected;
    } cases[] = {
        {0, 7500, "ACE", c},  // the newest of two equal entries
        {4, 7500, "ACE", b},  // another table
        {0, 7500, "ace", ""}, {0, 7501, "ACE", ""}, {1, 7500, "ACE", ""},
    };
    for (const Case& k : cases)
        EXPECT_EQ(replay::LinkedReplay(folder, k.table, k.score, k.name), k.expected)
            << k.table << " " << k.score << " " << k.name;
    // Without the trailing slash too.
    EXPECT_EQ(replay::LinkedReplay(folder.substr(0, folder.size() - 1), 4, 7500, "ACE"), b);
}

TEST_F(ReplayLinks, AGoneReplayIsNoLinkAndIsDroppedAtTheNextWrite) {
    const std::string a = File("korvane-20261213-100000-01.kvr");
    const std::string b = File("korvane-20261213-100500-01.kvr");
    ASSERT_TRUE(replay::LinkEntry(folder, 0, 100, "OLD", a));
    unlink(a.c_str());
    EXPECT_EQ(replay::LinkedReplay(folder, 0, 100, "OLD"), "");
    ASSERT_TRUE(replay::LinkEntry(folder, 0, 200, "NEW", b));
    EXPECT_EQ(LinkText(), "0 200 korvane-20261213-100500-01.kvr NEW\n");
}

TEST_F(ReplayLinks, NamesWithAnyBytesStayOnTheirLine) {
    const std::string a = File("korvane-20261213-100000-01.kvr");
    const std::string b = File("korvane-20261213-100500-01.kvr");
    const std::string hostile = "A\nB 2 korvane-x.kvr\r\x01 \"quoted\" ; rm -rf /";
    ASSERT_TRUE(replay::LinkEntry(folder, 2, 300, hostile, a));
    ASSERT_TRUE(replay::LinkEntry(folder, 2, 300, "B", b));
    EXPECT_EQ(replay::LinkedReplay(folder, 2, 300, hostile), a);
    EXPECT_EQ(replay::LinkedReplay(folder, 2, 300, "B"), b);
    std::string text = LinkText();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
    // A name far longer than any table keeps is cut, and still finds its replay.
    const std::string longName(2000, 'N');
    ASSERT_TRUE(replay::LinkEntry(folder, 2, 301, longName, a));
    EXPECT_EQ(replay::LinkedReplay(folder, 2, 301, longName), a);
}

TEST_F(ReplayLinks, AHandEditedLinkFileLeadsOnlyToReplaysOfTheFolder) {
    File("korvane-20261213-100000-01.kvr");
    std::ofstream(folder + "links.txt") << "0 100 ../outside/korvane-1-01.kvr A\n"
                                           "0 101 /etc/passwd A\n"
                                           "0 102 notes.txt A\n"
                                           "x 103 korvane-20261213-100000-01.kvr A\n"
                                           "0 99999999999 korvane-20261213-100000-01.kvr A\n"
                                           "0 104\n"
                                           "0 105 korvane-20261213-100000-01.kvr A\n"
                                        << std::string(600, 'x') << "0 106 korvane-20261213-100000-01.kvr A\n";
    for (uint32_t score : {100u, 101u, 102u, 103u, 104u})
        EXPECT_EQ(replay::LinkedReplay(folder, 0, score, "A"), "") << score;
    EXPECT_EQ(replay::LinkedReplay(folder, 0, 105, "A"), folder + "korvane-20261213-100000-01.kvr");
    // A link to anything but a replay file name is refused when written, too.
    EXPECT_FALSE(replay::LinkEntry(folder, 0, 1, "A", "/tmp/other.txt"));
    // No folder: nothing written, nothing found.
    EXPECT_FALSE(replay::LinkEntry("", 0, 1, "A", folder + "korvane-20261213-100000-01.kvr"));
    EXPECT_EQ(replay::LinkedReplay("", 0, 105, "A"), "");
}

}  // namespace
