// Score tables and the local score file.

#include "tests/TempFolder.h"
#include "tests/support/ExactBytes.h"
#include "engine/core/Files.h"
#include "engine/core/PackedText.h"
#include "engine/core/PathBuilder.h"
#include "engine/core/Settings.h"
#include "engine/scores/Leaderboards.h"
#include "engine/scores/ScoreCatalog.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A private data folder for the file tests.
class DataHome {
public:
    // setenv must come before Rebuild so that the rebuilt data root points at the fresh temporary
    // folder.
    DataHome() {
        path_ = testtmp::MakeFolder("scores");
        setenv("XDG_DATA_HOME", path_.c_str(), 1);
        PathBuilder::Instance().Rebuild();
    }
    // Removing the whole folder also removes any .bak file, so each test starts with no score
    // files.
    ~DataHome() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    std::string File(const char* name) const {
        StringDyn p;
        // Resolves a name under the same data root that Save and Load use, which lets the tests
        // read and overwrite the real files.
        PathBuilder::Instance().Compose(p, name, Root_Data);
        return p.CStr();
    }

private:
    std::string path_;
};

// Reads the whole file as raw bytes. A missing file gives an empty string.
std::string ReadBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// trunc replaces the old contents entirely, so writing an empty string leaves a zero-length file.
void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << bytes;
}

struct Row {
    std::string name;
    uint32_t score, date;
};

// Copies the local entries in rank order by value, so two tables can be compared after reloads.
std::vector<Row> Rows(const Leaderboard_Table* t) {
    std::vector<Row> out;
    for (uint32_t i = 0; i < t->LocalCount(); i++)
        out.push_back({t->LocalAt(i)->name.CStr(), t->LocalAt(i)->score, t->LocalAt(i)->date});
    return out;
}

// Inserts through InsertEntry with false as the last argument. The returned rank is 1-based, and 0
// means the entry was refused.
uint32_t Insert(Leaderboards& b, Leaderboard_Table* t, uint32_t score, uint32_t date, const char* name) {
    Leaderboard_TableEntry e;
    e.score = score;
    e.date = date;
    return b.InsertEntry(t, e, name, false);
}

// Reinterprets the float's bit pattern as a uint32_t, the form the float-kind tables in the
// ordering test store scores in.
uint32_t FloatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

}  // namespace

TEST(Leaderboards, GameTablesComeFromTheCatalogue) {
    Leaderboards b(nullptr);
    b.AddGameTables();
    // The catalogue supplies eight tables, and each is seeded with twelve entries using the scores
    // listed below.
    ASSERT_EQ(b.TableCount(), 8u);
    const char* titles[8] = {"CADET",        "LIEUTENANT",        "SQUADRON LEADER",        "AIR COMMODORE",
                             "DUAL - CADET", "DUAL - LIEUTENANT", "DUAL - SQUADRON LEADER", "DUAL - AIR COMMODORE"};
    const uint32_t scores[12] = {1000000, 800000, 600000, 400000, 200000, 80000,
                                 60000,   50000,  40000,  30000,  20000,  10000};
    for (int i = 0; i < 8; i++) {
        Leaderboard_Table* t = b.TableByIndex(i);
        ASSERT_NE(t, nullptr);
        EXPECT_STREQ(t->Title().CStr(), titles[i]);
        EXPECT_EQ(b.TableByServiceId(t->ServiceId().CStr()), t);
        EXPECT_EQ(t->MaxNameLength(), 11);
        ASSERT_EQ(t->LocalCount(), 12u);
        for (uint32_t r = 0; r < 12; r++) {
            EXPECT_EQ(t->LocalAt(r)->score, scores[r]);
            // Every seeded entry carries the default date and a three-character name.
            EXPECT_EQ(t->LocalAt(r)->date, uint32_t(Leaderboard_DefaultDate));
            EXPECT_EQ(t->LocalAt(r)->name.Length(), 3u);
        }
    }
    // An index past the last table, or an unknown service id, gives null rather than failing.
    EXPECT_EQ(b.TableByIndex(8), nullptr);
    EXPECT_EQ(b.TableByServiceId("nothing"), nullptr);
}

// Ordering and ties, for each kind: where does a new entry go among existing ones?
TEST(Leaderboards, OrderingAndTies) {
    struct Case {
        int kind;
        uint32_t existingScore, existingDate, newScore, newDate;
        uint32_t expectedRank;  // 1 = above the existing entry, 2 = below it
        const char* what;
    };
    // Kind 0 compares scores as unsigned integers, highest first. Kind 1 compares floats, highest
    // first, and kind 2 compares floats, lowest first. Kind 7 behaves as kind 0. On equal scores,
    // a real date ranks above the default date, which ranks above a finished game. An older real
    // date ranks first, and a full tie goes after the existing entry. 0xFFFFFFF0 stays above 7
    // only because the comparison is unsigned.
    const Case cases[] = {
        {0, 500, Leaderboard_DefaultDate, 500, Leaderboard_FinishedGame, 2,
         "finished game below default of same score"},
        {0, 500, Leaderboard_DefaultDate, 500, 1000, 1, "real date above default of same score"},
        {0, 500, Leaderboard_FinishedGame, 500, Leaderboard_DefaultDate, 1, "default above finished game"},
        {0, 500, 2000, 500, 1000, 1, "older real date first"},
        {0, 500, 1000, 500, 1000, 2, "equal score and date: after the existing one"},
        {0, 500, Leaderboard_DefaultDate, 501, Leaderboard_FinishedGame, 1, "higher score first"},
        {0, 0xFFFFFFF0u, Leaderboard_DefaultDate, 7, Leaderboard_DefaultDate, 2, "unsigned, not signed"},
        {1, FloatBits(2.5f), Leaderboard_DefaultDate, FloatBits(3.0f), Leaderboard_DefaultDate, 1, "float higher"},
        {1, FloatBits(-1.0f), Leaderboard_DefaultDate, FloatBits(0.5f), Leaderboard_DefaultDate, 1, "float sign"},
        {2, FloatBits(2.5f), Leaderboard_DefaultDate, FloatBits(3.0f), Leaderboard_DefaultDate, 2, "float lower"},
        {2, FloatBits(2.5f), Leaderboard_DefaultDate, FloatBits(1.0f), Leaderboard_DefaultDate, 1, "float lower 2"},
        {7, 500, Leaderboard_DefaultDate, 600, Leaderboard_DefaultDate, 1, "unknown kind acts as kind 0"},
    };
    for (const Case& c : cases) {
        Leaderboards b(nullptr);
        // The fourth argument is the kind and the fifth is the name-length limit.
        Leaderboard_Table* t = b.AddTable(0, "T", "t", c.kind, 11);
        // Stored insertion keeps real dates as given (InsertEntry would stamp them now).
        Leaderboard_TableEntry old;
        old.score = c.existingScore;
        old.date = c.existingDate;
        // Into an empty table every accepted entry ranks 1.
        ASSERT_EQ(b.InsertStoredEntry(t, old, "OLD"), 1u) << c.what;
        Leaderboard_TableEntry e;
        e.score = c.newScore;
        e.date = c.newDate;
        // RankOf must agree with where InsertStoredEntry actually places the entry.
        EXPECT_EQ(b.RankOf(t, e), c.expectedRank) << c.what;
        const uint32_t rank = b.InsertStoredEntry(t, e, "NEW");
        EXPECT_EQ(rank, c.expectedRank) << c.what;
        // Insertion zeroes the caller's date, and a date of 0 is refused later, so an entry cannot
        // be inserted twice.
        EXPECT_EQ(e.date, 0u) << c.what;  // used
        // Ranks are 1-based while LocalAt is 0-based.
        EXPECT_STREQ(t->LocalAt(rank - 1)->name.CStr(), "NEW") << c.what;
    }
}

TEST(Leaderboards, NamesAreCutAndQuotesBecomeApostrophes) {
    Leaderboards b(nullptr);
    Leaderboard_Table* t = b.AddTable(0, "T", "t", 0, 11);
    // A limit of 0 means names are never cut.
    Leaderboard_Table* unlimited = b.AddTable(1, "U", "u", 0, 0);
    Insert(b, t, 100, Leaderboard_FinishedGame, "ABCDEFGHIJKLMNOP");
    Insert(b, t, 90, Leaderboard_FinishedGame, "Say \"hi\"");
    Insert(b, unlimited, 100, Leaderboard_FinishedGame, "ABCDEFGHIJKLMNOP");
    // Sixteen characters cut to the first eleven.
    EXPECT_STREQ(t->LocalAt(0)->name.CStr(), "ABCDEFGHIJK");
    EXPECT_STREQ(t->LocalAt(1)->name.CStr(), "Say 'hi'");
    EXPECT_STREQ(unlimited->LocalAt(0)->name.CStr(), "ABCDEFGHIJKLMNOP");
    // At the limit and one past it.
    Insert(b, t, 80, Leaderboard_FinishedGame, "ELEVENCHARS");
    // Eleven characters are kept whole, and twelve lose only the last one.
    Insert(b, t, 70, Leaderboard_FinishedGame, "TWELVECHARSX");
    EXPECT_STREQ(t->LocalAt(2)->name.CStr(), "ELEVENCHARS");
    EXPECT_STREQ(t->LocalAt(3)->name.CStr(), "TWELVECHARS");
}

TEST(Leaderboards, DuplicatesAndUnusableEntries) {
    Leaderboards b(nullptr);
    Leaderboard_Table* t = b.AddTable(0, "T", "t", 0, 11);
    EXPECT_EQ(Insert(b, t, 100, Leaderboard_FinishedGame, "ANN"), 1u);
    // The same name and score is refused with rank 0 whatever the date.
    EXPECT_EQ(Insert(b, t, 100, Leaderboard_FinishedGame, "ANN"), 0u);  // same name and score
    EXPECT_EQ(Insert(b, t, 100, Leaderboard_DefaultDate, "ANN"), 0u);   // date does not matter
    EXPECT_EQ(Insert(b, t, 100, 0, "BOB"), 0u);                         // date 0: already used
    // BOB ties ANN on score and date, so it goes after the existing entry, at rank 2.
    EXPECT_EQ(Insert(b, t, 100, Leaderboard_FinishedGame, "BOB"), 2u);
    // A different score is no duplicate, so 101 goes to the top and the table holds 101, 100, 100.
    EXPECT_EQ(Insert(b, t, 101, Leaderboard_FinishedGame, "ANN"), 1u);
    EXPECT_EQ(t->LocalCount(), 3u);
    // A real time given to InsertEntry becomes the time of insertion.
    const uint32_t now = uint32_t(time(nullptr));
    Insert(b, t, 50, 12345, "NOW");
    // 50 is the lowest score, so it lands at rank 4, index 3.
    EXPECT_GE(t->LocalAt(3)->date, now);
    // RemoveEntry takes a 1-based rank. Removing the 101 entry moves ANN's 100 back to the top.
    b.RemoveEntry(t, 1);
    EXPECT_STREQ(t->LocalAt(0)->name.CStr(), "ANN");
    EXPECT_EQ(t->LocalAt(0)->score, 100u);
    b.RemoveEntry(t, 99);  // no such rank: nothing happens
    EXPECT_EQ(t->LocalCount(), 3u);
}

struct Ranked {
    Leaderboard_Table* table = nullptr;
    unsigned rank = 0;
    Leaderboard_Score score;
    int calls = 0;
    // Keeps the last arguments and counts the calls, so the test can tell whether newScore fired
    // and with what.
    void On(Leaderboard_Table* t, unsigned r, Leaderboard_Score s) {
        table = t;
        rank = r;
        score = s;
        calls++;
    }
};

TEST(Leaderboards, AddScoreWithAndWithoutName) {
    Leaderboards b(nullptr);
    b.AddGameTables();
    Leaderboard_Table* t = b.TableByIndex(2);
    Leaderboard_TableEntry e;
    e.score = 700000;
    e.date = Leaderboard_FinishedGame;
    b.AddScore(2, e, "x");  // a name given: stored under the fixed name
    // 700000 falls between 800000 and 600000, so it takes rank 3, index 2.
    EXPECT_STREQ(t->LocalAt(2)->name.CStr(), "Mr. Return");

    Ranked ranked;
    // With newScore bound, a nameless score is only reported through the callback; the count check
    // below shows it is not stored.
    b.newScore = Closure_3<Leaderboard_Table*, unsigned int, Leaderboard_Score>(&ranked, &Ranked::On);
    Leaderboard_TableEntry f;
    f.score = 450000;
    f.date = Leaderboard_FinishedGame;
    b.AddScore(2, f, nullptr);
    EXPECT_EQ(ranked.calls, 1);
    EXPECT_EQ(ranked.table, t);
    EXPECT_EQ(ranked.rank, 5u);  // 1000000 800000 700000 600000 | 450000
    EXPECT_EQ(ranked.score.score, 450000u);
    EXPECT_EQ(ranked.score.date, uint32_t(Leaderboard_FinishedGame));
    EXPECT_EQ(t->LocalCount(), 13u);  // the game inserts after asking the name

    // With the callback cleared, a nameless score is stored directly with an empty name. 5 is
    // below every seeded score, so it lands last at index 13.
    b.newScore.Reset();
    Leaderboard_TableEntry g;
    g.score = 5;
    g.date = Leaderboard_FinishedGame;
    b.AddScore(2, g, nullptr);
    EXPECT_EQ(t->LocalCount(), 14u);
    EXPECT_STREQ(t->LocalAt(13)->name.CStr(), "");
    b.AddScore(9, g, nullptr);  // no such table
}

// Test answers true for the indices listed in reached. Announce refuses while busy and otherwise
// records the index, so the test controls when the popup accepts.
struct AchievementHost {
    std::vector<int> reached;
    bool busy = false;
    std::vector<int> shown;
    bool Test(Leaderboard_Achievement* a) {
        for (int r : reached)
            if (r == a->Index()) return true;
        return false;
    }
    bool Announce(Leaderboard_Achievement* a) {
        if (busy) return false;
        shown.push_back(a->Index());
        return true;
    }
};

TEST(Leaderboards, AchievementsUnlockOnceAndAnnounceInOrder) {
    Leaderboards b(nullptr);
    for (int i = 0; i < 4; i++) {
        std::string id = "ach" + std::to_string(i);
        b.AddAchievement(i, "", ("Title " + std::to_string(i)).c_str(), id.c_str());
    }
    EXPECT_EQ(b.AchievementById("ach2"), b.AchievementByIndex(2));
    AchievementHost host;
    b.achievementTest = Closure_1R<Leaderboard_Achievement*, bool>(&host, &AchievementHost::Test);
    b.announcement = Closure_1R<Leaderboard_Achievement*, bool>(&host, &AchievementHost::Announce);
    host.reached = {1, 3};
    // -1 checks every achievement. Those the test closure confirms are unlocked and queued for
    // announcement in index order.
    b.CheckAchievements(-1);
    EXPECT_TRUE(b.AchievementByIndex(1)->IsUnlocked());
    EXPECT_TRUE(b.AchievementByIndex(3)->IsUnlocked());
    EXPECT_FALSE(b.AchievementByIndex(0)->IsUnlocked());
    EXPECT_EQ(b.PendingAnnouncements(), 2u);
    b.CheckAchievements(-1);  // already unlocked: nothing new
    // Unlocking an already unlocked achievement queues no second announcement.
    b.Unlock(b.AchievementByIndex(1), true);
    EXPECT_EQ(b.PendingAnnouncements(), 2u);
    host.busy = true;
    b.ShowNextAnnouncement();  // popup busy: stays pending
    EXPECT_EQ(b.PendingAnnouncements(), 2u);
    host.busy = false;
    b.ShowNextAnnouncement();
    b.ShowNextAnnouncement();
    // The third call finds an empty queue and shows nothing. The order shown matches the order
    // queued.
    b.ShowNextAnnouncement();
    EXPECT_EQ(host.shown, (std::vector<int>{1, 3}));
    host.reached = {0, 2};
    b.CheckAchievements(2);  // only the one asked for
    // Passing an index checks only that achievement, so 0 stays locked even though the host
    // reports it reached.
    EXPECT_TRUE(b.AchievementByIndex(2)->IsUnlocked());
    EXPECT_FALSE(b.AchievementByIndex(0)->IsUnlocked());
}

// Save and load: every entry keeps score, name, rank and date; achievements and
// player come back; hostile names survive as text.
TEST(LeaderboardsFile, SaveLoadRoundTripKeepsDates) {
    DataHome home;
    Leaderboards a(nullptr);
    a.AddGameTables();
    for (int i = 0; i < 5; i++) a.AddAchievement(i, "", "t", ("a" + std::to_string(i)).c_str());
    Leaderboard_Table* t = a.TableByIndex(1);
    // The static entry lets the lambda return a pointer that outlives the call, so the dereference
    // is valid when InsertStoredEntry reads it.
    a.InsertStoredEntry(
        t,
        *[] {
            static Leaderboard_TableEntry e;
            e.score = 650000;
            e.date = 1700000000u;
            return &e;
        }(),
        "REAL");
    // Markup characters test escaping in the file. The double quote becomes an apostrophe on
    // insert, so the apostrophe form is what comes back.
    Insert(a, t, 650000, Leaderboard_FinishedGame, "<b>&amp;\"x'");
    // A tab, a control byte and bytes outside ASCII must survive the save and load unchanged.
    Insert(a, t, 5, Leaderboard_FinishedGame, "tab\there\x01\xe9t\xc3\xa9");
    Insert(a, a.TableByIndex(7), 1000000, Leaderboard_FinishedGame, "TOP");
    a.Unlock(a.AchievementByIndex(3), false);
    a.SetPlayerFields("Pilot One", "pilot@example.org");
    ASSERT_TRUE(a.Save());

    // b gets the same tables and achievements as a, so every loaded entry and unlock has a place
    // to go.
    Leaderboards b(nullptr);
    b.AddGameTables();
    for (int i = 0; i < 5; i++) b.AddAchievement(i, "", "t", ("a" + std::to_string(i)).c_str());
    ASSERT_TRUE(b.Load());
    for (int i = 0; i < 8; i++) {
        const auto ra = Rows(a.TableByIndex(i)), rb = Rows(b.TableByIndex(i));
        ASSERT_EQ(ra.size(), rb.size()) << i;
        for (size_t r = 0; r < ra.size(); r++) {
            EXPECT_EQ(ra[r].name, rb[r].name) << i << " " << r;
            EXPECT_EQ(ra[r].score, rb[r].score) << i << " " << r;
            EXPECT_EQ(ra[r].date, rb[r].date) << i << " " << r;
        }
    }
    // REAL ties the quoted entry at 650000 but has a real date, which outranks a finished game. So
    // it sits third, behind 1000000 and 800000, with its date kept.
    EXPECT_EQ(b.TableByIndex(1)->LocalAt(2)->date, 1700000000u);
    EXPECT_STREQ(b.TableByIndex(1)->LocalAt(3)->name.CStr(), "<b>&amp;'x'");
    EXPECT_TRUE(b.AchievementByIndex(3)->IsUnlocked());
    EXPECT_FALSE(b.AchievementByIndex(2)->IsUnlocked());
    EXPECT_STREQ(b.PlayerName().CStr(), "Pilot One");
    EXPECT_STREQ(b.PlayerMail().CStr(), "pilot@example.org");

    // Loading again adds nothing (the manager reads the file until the first frame).
    ASSERT_TRUE(b.Load());
    // Twelve seeded entries plus three inserted gives 15; a second load must not duplicate them.
    EXPECT_EQ(b.TableByIndex(1)->LocalCount(), 15u);

    // Two saves never give the same bytes (the salt), and the file is packed.
    const std::string first = ReadBytes(home.File("leaderboards.dat"));
    ASSERT_TRUE(a.Save());
    const std::string second = ReadBytes(home.File("leaderboards.dat"));
    EXPECT_NE(first, second);
    // The saved file ends with the fixed eight-byte trailer the test expects.
    EXPECT_EQ(second.substr(second.size() - 8), "VQTXT1+-");
    StringDyn text;
    text.Set(second.c_str(), uint32_t(second.size()));
    ASSERT_TRUE(UnpackText(text));
    // The unpacked text is a single line.
    EXPECT_EQ(std::string(text.CStr()).find('\n'), std::string::npos);
    // The salt element is not at the start of the text, but directly after the last closing
    // leaderboard tag.
    EXPECT_EQ(std::string(text.CStr()).rfind("<salt value=\"", 0), std::string::npos);
    EXPECT_NE(std::string(text.CStr()).find("</leaderboard><salt value=\""), std::string::npos);
}

TEST(LeaderboardsFile, ForgedScoreIsDroppedOnLoad) {
    DataHome home;
    Leaderboards a(nullptr);
    Leaderboard_Table* t = a.AddTable(0, "T", "t", 0, 11);
    Insert(a, t, 12345, Leaderboard_FinishedGame, "CHEAT");
    Insert(a, t, 999, Leaderboard_FinishedGame, "FAIR");
    StringDyn text;
    // BuildFileText gives the unpacked text that LoadText accepts, so the test can edit a score
    // without packing.
    a.BuildFileText(text);
    std::string s = text.CStr();
    const size_t at = s.find("value=\"12345\"");
    ASSERT_NE(at, std::string::npos);
    // 13 is the length of value="12345", so the same-length replacement leaves the rest intact.
    // Only that entry's check stops matching, so only CHEAT is dropped.
    s.replace(at, 13, "value=\"99345\"");  // score changed, hash left alone

    Leaderboards b(nullptr);
    Leaderboard_Table* u = b.AddTable(0, "T", "t", 0, 11);
    ASSERT_TRUE(b.LoadText(s.c_str()));
    ASSERT_EQ(u->LocalCount(), 1u);
    EXPECT_STREQ(u->LocalAt(0)->name.CStr(), "FAIR");
}

// A damaged main file falls back to the previous good file; nothing is lost and the
// tables are never half-filled from a broken file.
TEST(LeaderboardsFile, DamagedFileFallsBackToBackup) {
    DataHome home;
    // Both boards need an identical table for loaded entries to land in.
    auto make = [](Leaderboards& b) { b.AddTable(0, "T", "t", 0, 11); };
    Leaderboards a(nullptr);
    make(a);
    Insert(a, a.TableByIndex(0), 111, Leaderboard_FinishedGame, "FIRST");
    ASSERT_TRUE(a.Save());
    Insert(a, a.TableByIndex(0), 222, Leaderboard_FinishedGame, "SECOND");
    ASSERT_TRUE(a.Save());  // the first file becomes the backup
    const std::string good = ReadBytes(home.File("leaderboards.dat"));

    struct Damage {
        const char* what;
        std::string bytes;
        size_t expected;  // entries after loading: 1 from the backup
    };
    std::string flipped = good;
    // XOR with 0x20 flips one bit of the middle byte.
    flipped[flipped.size() / 2] ^= 0x20;
    // Well-formed but unpacked text is refused as a main file, just like damaged bytes.
    std::string plain = "<leaderboard><entry value=\"0\"><score value=\"5\"/><date value=\"1\"/></entry></leaderboard>";
    const Damage cases[] = {
        {"truncated", good.substr(0, good.size() / 2), 1},
        {"one byte changed", flipped, 1},
        {"empty", "", 1},
        {"not packed", plain, 1},
        {"only the trailer", "00000000VQTXT1+-", 1},
        {"intact", good, 2},
    };
    for (const Damage& d : cases) {
        WriteBytes(home.File("leaderboards.dat"), d.bytes);
        Leaderboards b(nullptr);
        make(b);
        // Load still reports success because it falls back to the backup, which holds only FIRST.
        EXPECT_TRUE(b.Load()) << d.what;
        ASSERT_EQ(b.TableByIndex(0)->LocalCount(), d.expected) << d.what;
        EXPECT_STREQ(b.TableByIndex(0)->LocalAt(0)->name.CStr(), d.expected == 2 ? "SECOND" : "FIRST") << d.what;
    }
    // A damaged file with a good backup: saving keeps the good backup, not the damage.
    const std::string backup = ReadBytes(home.File("leaderboards.dat.bak"));
    WriteBytes(home.File("leaderboards.dat"), "junk");
    {
        Leaderboards d(nullptr);
        make(d);
        ASSERT_TRUE(d.Load());
        ASSERT_TRUE(d.Save());
    }
    // Saving after a fallback load keeps the good backup rather than rotating the damaged main
    // file into it.
    EXPECT_EQ(ReadBytes(home.File("leaderboards.dat.bak")), backup);
    EXPECT_NE(ReadBytes(home.File("leaderboards.dat")), "junk");
    // Both damaged: the tables stay as they were.
    WriteBytes(home.File("leaderboards.dat"), "junk");
    WriteBytes(home.File("leaderboards.dat.bak"), "junk");
    Leaderboards c(nullptr);
    make(c);
    Insert(c, c.TableByIndex(0), 7, Leaderboard_DefaultDate, "DEF");
    // With both files unusable, Load returns false and leaves the table as it was, DEF included.
    EXPECT_FALSE(c.Load());
    ASSERT_EQ(c.TableByIndex(0)->LocalCount(), 1u);
    // Saving over a damaged file does not copy the damage into the backup.
    ASSERT_TRUE(c.Save());
    // The backup keeps its old bytes, so the unusable main file is not copied into it.
    EXPECT_EQ(ReadBytes(home.File("leaderboards.dat.bak")), "junk");
}

// A save that fails half-way (a file-size limit stands in for a full disk) reports it and leaves
// the score file whole; the backup holds the last good file; the next load finds every entry.
TEST(LeaderboardsFile, FailedSaveKeepsTheOldFilesWhole) {
    DataHome home;
    Leaderboards a(nullptr);
    Leaderboard_Table* t = a.AddTable(0, "T", "t", 0, 11);
    Insert(a, t, 111, Leaderboard_FinishedGame, "FIRST");
    ASSERT_TRUE(a.Save());
    Insert(a, t, 222, Leaderboard_FinishedGame, "SECOND");
    ASSERT_TRUE(a.Save());
    const std::string main = ReadBytes(home.File("leaderboards.dat"));
    // Two hundred padding entries make the new file far larger than the old one plus 16 bytes, so
    // the limit stops the write part-way.
    for (int i = 0; i < 200; i++) Insert(a, t, 1000 + i, Leaderboard_FinishedGame, "PADDING PADDING");
    // The size limit and the ignored signal apply only in the child, which inherits a's in-memory
    // tables.
    const pid_t child = fork();
    ASSERT_NE(-1, child);
    if (child == 0) {
        // With SIGXFSZ ignored, an over-limit write fails with an error instead of killing the
        // process, so Save gets to report the failure.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit = {rlim_t(main.size() + 16), rlim_t(main.size() + 16)};
        setrlimit(RLIMIT_FSIZE, &limit);
        // Exit status 0 means Save reported failure, which is what the parent expects.
        _exit(a.Save() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status)) << "the failed save reported success";
    // After the failed save, both the score file and the backup hold the bytes of the last good
    // save.
    EXPECT_EQ(main, ReadBytes(home.File("leaderboards.dat")));
    EXPECT_EQ(main, ReadBytes(home.File("leaderboards.dat.bak")));
    Leaderboards b(nullptr);
    Leaderboard_Table* u = b.AddTable(0, "T", "t", 0, 11);
    ASSERT_TRUE(b.Load());
    ASSERT_EQ(u->LocalCount(), 2u);
    EXPECT_STREQ(u->LocalAt(0)->name.CStr(), "SECOND");
}

// Every cut of a score file's text, in a block of its own length, and every cut of the packed file:
// an entry comes in whole and checked or not at all, and a cut packed file is refused.
TEST(LeaderboardsFile, EveryCutOfTheFileLoadsWholeEntriesOrNone) {
    DataHome home;
    Leaderboards a(nullptr);
    Leaderboard_Table* t = a.AddTable(0, "T", "t", 0, 11);
    Insert(a, t, 4321, Leaderboard_FinishedGame, "ONE");
    Insert(a, t, 1234, Leaderboard_FinishedGame, "TWO");
    StringDyn text;
    a.BuildFileText(text);
    const std::string whole(text.CStr(), text.Length());
    // n runs up to the full size, so the whole text is tried too.
    for (size_t n = 0; n <= whole.size(); n++) {
        const testbytes::ExactBytes cut = testbytes::ExactText(whole, n);
        Leaderboards b(nullptr);
        Leaderboard_Table* u = b.AddTable(0, "T", "t", 0, 11);
        b.LoadText(reinterpret_cast<const char*>(cut.data()));
        // A cut may yield fewer entries but never more than two, and never an entry that mixes one
        // name with the other's score.
        ASSERT_LE(u->LocalCount(), 2u) << n;
        for (const Row& r : Rows(u))
            EXPECT_TRUE((r.name == "ONE" && r.score == 4321) || (r.name == "TWO" && r.score == 1234)) << n;
        if (n == whole.size()) {
            EXPECT_EQ(u->LocalCount(), 2u);
        }
    }
    ASSERT_TRUE(a.Save());
    const std::string packed = ReadBytes(home.File("leaderboards.dat"));
    // Every strict prefix of the packed file is tried, down to the empty file.
    for (size_t n = 0; n < packed.size(); n++) {
        WriteBytes(home.File("leaderboards.dat"), packed.substr(0, n));
        Leaderboards b(nullptr);
        Leaderboard_Table* u = b.AddTable(0, "T", "t", 0, 11);
        EXPECT_FALSE(b.Load()) << n;  // no backup yet: nothing to fall back to
        EXPECT_EQ(u->LocalCount(), 0u) << n;
    }
}

TEST(LeaderboardsFile, MissingFileLeavesDefaults) {
    DataHome home;
    Leaderboards b(nullptr);
    b.AddGameTables();
    EXPECT_FALSE(b.Load());
    // With no file, Load returns false and the twelve seeded entries stay.
    EXPECT_EQ(b.TableByIndex(0)->LocalCount(), 12u);
}

TEST(Leaderboards, SettingsKeysAreRegistered) {
    Settings s;
    // Passing a Settings to the constructor registers the score keys with their defaults.
    Leaderboards b(&s);
    EXPECT_STREQ(s.Get("online_score_mail").CStr(), "");
    EXPECT_STREQ(s.Get("online_score_url").CStr(), "");
    EXPECT_STREQ(s.Get("online_request_key").CStr(), ScoreCatalog::kDefaultRequestKey);
    EXPECT_EQ(std::strlen(ScoreCatalog::kDefaultRequestKey), 11u);
    EXPECT_FALSE(b.IsOnline());  // no service configured
}
