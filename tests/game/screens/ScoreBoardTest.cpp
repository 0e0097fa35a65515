// The score board: table selection, the high-score page byte for byte, the best-score field and a
// finished game's score reaching the tables as the session's game-over event.
#include "game/screens/ScoreBoard.h"

#include "engine/core/Settings.h"
#include "engine/scores/Leaderboards.h"
#include "game/core/Core.h"
#include "game/session/CoreSession.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct Line {
    int x, y;
    std::string text;
    std::string tail;  // the two bytes after the 24 characters
};

Line PageLine(const char* page, int i) {
    const char* l = page + i * 30;
    int16_t x, y;
    memcpy(&x, l, 2);
    memcpy(&y, l + 2, 2);
    return {x, y, std::string(l + 4, 24), std::string(l + 28, 2)};
}

// Receives what the leaderboards hand to the play screen when a game's score arrives.
struct NewScores {
    struct Call {
        Leaderboard_Table* table;
        unsigned rank;
        uint32_t score, date;
    };
    std::vector<Call> calls;
    void OnScore(Leaderboard_Table* t, unsigned rank, Leaderboard_Score s) {
        calls.push_back({t, rank, s.score, s.date});
    }
};

void SetScore(int player, const char* digits) {
    memcpy(kv::players[player].score, digits, 8);
}

// A finished game as the session tells it.
kv::GameOverEvent GameOver(const char* score1, const char* score2 = nullptr) {
    kv::GameOverEvent e = {};
    memcpy(e.scores[0], score1, 8);
    if (score2) memcpy(e.scores[1], score2, 8);
    e.players = score2 ? 2 : 1;
    return e;
}

class ScoreBoardTest : public ::testing::Test {
protected:
    void SetUp() override {
        kv::resetCore();
        board.MakeTables();
        board.Install();
        session.addListener(&board);
        settings.Register("difficulty", "0");
        settings.Register("mode", "0");
        lb.newScore = Closure_3<Leaderboard_Table*, unsigned int, Leaderboard_Score>(&scores, &NewScores::OnScore);
    }
    Leaderboards lb{nullptr};
    ScoreBoard board{&lb};
    kv::CoreSession session;
    Settings settings;
    NewScores scores;
};

TEST_F(ScoreBoardTest, MakesEightSeededTablesAndSelectsNone) {
    ASSERT_EQ(lb.TableCount(), 8u);
    const char* titles[8] = {"CADET",        "LIEUTENANT",        "SQUADRON LEADER",        "AIR COMMODORE",
                             "DUAL - CADET", "DUAL - LIEUTENANT", "DUAL - SQUADRON LEADER", "DUAL - AIR COMMODORE"};
    for (int i = 0; i < 8; i++) {
        Leaderboard_Table* t = lb.TableByIndex(i);
        ASSERT_NE(t, nullptr);
        EXPECT_STREQ(t->Title().CStr(), titles[i]);
        EXPECT_EQ(t->Kind(), 0);
        EXPECT_EQ(t->MaxNameLength(), 11);
        EXPECT_EQ(t->LocalCount(), 12u);
    }
    EXPECT_EQ(board.SelectedTable(), nullptr);
    EXPECT_EQ(ScoreBoard::Current(), &board);
    EXPECT_NE(kv::hooks.writeBestScore, nullptr);
}

TEST_F(ScoreBoardTest, SelectsTableByDifficultyAndMode) {
    struct Case {
        const char* difficulty;
        const char* mode;
        int table;
    } cases[] = {
        {"0", "0", 0}, {"1", "0", 1},  {"3", "0", 3},    {"0", "1", 4},
        {"2", "1", 6}, {"3", "2", 7},  {"4", "0", 4},  // 4 is a table too: the index is only bounded by the tables that exist
        {"9", "0", 0}, {"-1", "0", 0}, {"junk", "0", 0}, {"junk", "1", 4},
    };
    for (const Case& c : cases) {
        settings.Set("difficulty", c.difficulty);
        settings.Set("mode", c.mode);
        board.SelectTable(settings);
        ASSERT_NE(board.SelectedTable(), nullptr);
        EXPECT_EQ(board.SelectedTable()->Index(), c.table) << c.difficulty << " " << c.mode;
    }
}

TEST_F(ScoreBoardTest, PageHoldsTheTableInTheCoresLayout) {
    Leaderboard_Table* t = lb.TableByIndex(6);
    Leaderboard_TableEntry e;
    e.score = 900000;
    e.date = 1000;
    ASSERT_EQ(lb.InsertEntry(t, e, "ada lovelace", false), 2u);  // cut to 11 characters by the table
    board.SelectTableIndex(6);
    const char* page = kv::highScorePageBuffer();

    Line l = PageLine(page, 0);
    EXPECT_EQ(l.x, 91);
    EXPECT_EQ(l.y, 66);
    EXPECT_EQ(l.text, " ** BRAVEST AVIATORS ** ");
    l = PageLine(page, 1);
    EXPECT_EQ(l.x, 95);
    EXPECT_EQ(l.y, 82);
    EXPECT_EQ(l.text, "(DUAL - SQUADRON LEADER)");  // 24 characters exactly
    const char* ranks[12] = {" 1. KRV         01000000", " 2. ADA LOVELAC 00900000", " 3. DRM         00800000",
                             " 4. ACE         00600000", " 5. SKY         00400000", " 6. NOV         00200000",
                             " 7. JET         00080000", " 8. FOX         00060000", " 9. ORB         00050000",
                             "10. RAY         00040000", "11. VEX         00030000", "12. ZAP         00020000"};
    for (int r = 1; r <= 12; r++) {
        l = PageLine(page, 1 + r);
        EXPECT_EQ(l.x, 91) << r;
        EXPECT_EQ(l.y, 98 + 11 * (r - 1)) << r;
        EXPECT_EQ(l.text, ranks[r - 1]) << r;
        EXPECT_EQ(l.tail, std::string(2, '\0')) << r;
    }
    l = PageLine(page, 14);
    EXPECT_EQ(l.x, 0);
    EXPECT_EQ(l.y, 0);
    EXPECT_EQ(l.text, std::string(24, ' '));
    EXPECT_EQ(board.BestScore(), 1000000u);

    // A short title is centred: 24 - 7 = 17 blanks, 8 before and 9 after.
    board.SelectTableIndex(0);
    EXPECT_EQ(PageLine(page, 1).text, "        (CADET)         ");
}

TEST_F(ScoreBoardTest, EmptyRanksAreBlankAndNoTableIsAnEmptyPage) {
    Leaderboard_Table* t = lb.TableByIndex(1);
    for (int i = 0; i < 10; i++) lb.RemoveEntry(t, 1);
    ASSERT_EQ(t->LocalCount(), 2u);
    board.SelectTableIndex(1);
    char* page = kv::highScorePageBuffer();
    EXPECT_EQ(PageLine(page, 2).text, " 1. ZAP         00020000");
    EXPECT_EQ(PageLine(page, 3).text, " 2. MAX         00010000");
    for (int r = 3; r <= 12; r++) {
        EXPECT_EQ(PageLine(page, 1 + r).text, std::string(24, ' ')) << r;
        EXPECT_EQ(PageLine(page, 1 + r).x, 91) << r;
    }
    EXPECT_EQ(board.BestScore(), 20000u);

    Leaderboards none(nullptr);
    ScoreBoard empty(&none);
    memset(page, 'x', 450);
    empty.SelectTableIndex(0);  // no tables at all: nothing selected
    EXPECT_EQ(empty.SelectedTable(), nullptr);
    for (int i = 0; i < 450; i++) ASSERT_EQ(page[i], 0) << i;
    EXPECT_EQ(empty.BestScore(), 0u);
}

TEST_F(ScoreBoardTest, BestScoreField) {
    char field[9] = "abcdefgh";
    board.WriteBestScore(field);  // no table selected
    EXPECT_STREQ(field, "        ");

    board.SelectTableIndex(2);
    board.WriteBestScore(field);
    EXPECT_STREQ(field, "01000000");

    Leaderboard_Table* t = lb.TableByIndex(2);
    while (t->LocalCount() > 0) lb.RemoveEntry(t, 1);
    memcpy(field, "00004711", 8);
    board.WriteBestScore(field);  // selected but empty: left as it is
    EXPECT_STREQ(field, "00004711");
}

TEST_F(ScoreBoardTest, FinishedGameScoreReachesTheCallback) {
    board.SelectTableIndex(0);
    kv::world.twoPlayers = false;
    SetScore(0, "00700000");
    kv::players[0].state = kv::shipGameOver;
    kv::hooks.submitGameScore();  // as the core calls it: the session tells the board
    ASSERT_EQ(scores.calls.size(), 1u);
    EXPECT_EQ(scores.calls[0].table, lb.TableByIndex(0));
    EXPECT_EQ(scores.calls[0].rank, 3u);
    EXPECT_EQ(scores.calls[0].score, 700000u);
    EXPECT_EQ(scores.calls[0].date, 0xFFFFFFFFu);

    // A board without a table scores nothing.
    ScoreBoard unselected(&lb);
    unselected.onGameOver(GameOver("00700000"));
    EXPECT_EQ(scores.calls.size(), 1u);
}

TEST_F(ScoreBoardTest, TwoPlayerGameWaitsForBothAndAddsTheirScores) {
    board.SelectTableIndex(5);
    kv::world.twoPlayers = true;
    SetScore(0, "00300000");
    SetScore(1, "00250001");
    kv::players[0].state = kv::shipGameOver;
    kv::players[1].state = kv::shipEntering;
    kv::hooks.submitGameScore();  // the first ship is out: the game goes on
    EXPECT_TRUE(scores.calls.empty());
    kv::players[1].state = kv::shipGameOver;
    kv::hooks.submitGameScore();
    ASSERT_EQ(scores.calls.size(), 1u);
    EXPECT_EQ(scores.calls[0].table, lb.TableByIndex(5));
    EXPECT_EQ(scores.calls[0].score, 550001u);
    EXPECT_EQ(scores.calls[0].rank, 4u);  // below 1,000,000 / 800,000 / 600,000
}

TEST_F(ScoreBoardTest, LowScoreStillReportedWithItsRank) {
    // The callback decides what a rank means (name entry only up to 12); the board reports all.
    board.SelectTableIndex(0);
    kv::world.twoPlayers = false;
    board.onGameOver(GameOver("00000050"));
    ASSERT_EQ(scores.calls.size(), 1u);
    EXPECT_EQ(scores.calls[0].rank, 13u);
}

// The last default entry scores 10,000: one point more is rank 12, the last shown; the same score
// goes below it (a finished game ranks after an entry of equal score).
TEST_F(ScoreBoardTest, RankTwelveIsTheLastRowOfTheDefaultTable) {
    const struct {
        const char* digits;
        uint32_t rank;
    } cases[] = {{"00010001", 12}, {"00010000", 13}, {"00009999", 13},
                 {"00019999", 12}, {"00020000", 12}, {"00020001", 11}};
    for (const auto& c : cases) {
        scores.calls.clear();
        board.SelectTableIndex(0);
        board.onGameOver(GameOver(c.digits));
        ASSERT_EQ(scores.calls.size(), 1u) << c.digits;
        EXPECT_EQ(scores.calls[0].rank, c.rank) << c.digits;
    }
}

TEST(ScoreBoardHooks, DestroyingTheCurrentBoardUnhooksTheCore) {
    Leaderboards lb(nullptr);
    {
        ScoreBoard b(&lb);
        b.Install();
        EXPECT_EQ(ScoreBoard::Current(), &b);
    }
    EXPECT_EQ(ScoreBoard::Current(), nullptr);
    EXPECT_EQ(kv::hooks.writeBestScore, nullptr);
}

}  // namespace
