// Both stores behind the same interface: SQLite always, PostgreSQL when a private
// server can be started here.

#include "ServerTestSupport.h"

namespace {

void CheckStore(ScoreStore& s) {
    bool isNew = false, found = false;
    ASSERT_TRUE(s.RegisterPlayer("ann@x.org", "Ann", 100, &isNew));
    EXPECT_TRUE(isNew);
    ASSERT_TRUE(s.RegisterPlayer("ann@x.org", "Annie", 101, &isNew));
    EXPECT_FALSE(isNew);
    ASSERT_TRUE(s.RegisterPlayer("bob@x.org", "Bob'); DROP TABLE scores;--", 102, &isNew));
    std::string name;
    ASSERT_TRUE(s.FindPlayer("ann@x.org", &name, &found));
    EXPECT_TRUE(found);
    EXPECT_EQ(name, "Annie");
    ASSERT_TRUE(s.FindPlayer("nobody@x.org", &name, &found));
    EXPECT_FALSE(found);
    // The game's 8-bit text comes back byte for byte.
    ASSERT_TRUE(s.RegisterPlayer("cy@x.org", "C\xE9\xFF", 103, &isNew));
    ASSERT_TRUE(s.FindPlayer("cy@x.org", &name, &found));
    EXPECT_EQ(name, "C\xE9\xFF");

    // Ties: the older score first.
    ASSERT_TRUE(s.AddScore("korvane_cadet", "ann@x.org", 500, 2000));
    ASSERT_TRUE(s.AddScore("korvane_cadet", "bob@x.org", 500, 1000));
    ASSERT_TRUE(s.AddScore("korvane_cadet", "bob@x.org", 900, 3000));
    ASSERT_TRUE(s.AddScore("korvane_cadet", "ann@x.org", 100, 4000));
    ASSERT_TRUE(s.AddScore("korvane_lieutenant", "ann@x.org", 7, 4000));
    std::vector<ScoreProtocol::Row> rows;
    ASSERT_TRUE(s.TopRows("korvane_cadet", 1, 25, rows));
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].score, 900u);
    EXPECT_EQ(rows[1].date, 1000u);
    EXPECT_EQ(rows[2].name, "Annie");
    EXPECT_EQ(rows[3].rank, 4u);
    ASSERT_TRUE(s.TopRows("korvane_cadet", 2, 2, rows));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].rank, 2u);
    EXPECT_EQ(rows[0].score, 500u);
    ScoreProtocol::Row best;
    ASSERT_TRUE(s.PlayerBest("korvane_cadet", "ann@x.org", &best, &found));
    ASSERT_TRUE(found);
    EXPECT_EQ(best.rank, 3u);
    EXPECT_EQ(best.score, 500u);
    ASSERT_TRUE(s.PlayerBest("korvane_air_commodore", "ann@x.org", &best, &found));
    EXPECT_FALSE(found);
    uint64_t n = 0;
    ASSERT_TRUE(s.CountScores("korvane_cadet", &n));
    EXPECT_EQ(n, 4u);

    ASSERT_TRUE(s.Unlock("ann@x.org", "ach_b", 1));
    ASSERT_TRUE(s.Unlock("ann@x.org", "ach_a", 1));
    ASSERT_TRUE(s.Unlock("ann@x.org", "ach_a", 2));  // once only
    ASSERT_TRUE(s.Unlock("bob@x.org", "ach_a", 1));
    std::vector<std::string> mine;
    ASSERT_TRUE(s.PlayerAchievements("ann@x.org", mine));
    EXPECT_EQ(mine, (std::vector<std::string>{"ach_a", "ach_b"}));
    std::vector<std::pair<std::string, uint32_t>> counts;
    ASSERT_TRUE(s.AchievementCounts(counts));
    ASSERT_EQ(counts.size(), 2u);
    EXPECT_EQ(counts[0], (std::pair<std::string, uint32_t>{"ach_a", 2}));
    EXPECT_EQ(counts[1], (std::pair<std::string, uint32_t>{"ach_b", 1}));
}

}  // namespace

TEST(ScoreStore, Sqlite) {
    TempDir dir;
    auto s = MakeSqliteStore(dir.Path() + "/s.db");
    std::string error;
    ASSERT_TRUE(s->Open(error)) << error;
    CheckStore(*s);
    // The file is in WAL mode.
    struct stat st;
    EXPECT_EQ(stat((dir.Path() + "/s.db-wal").c_str(), &st), 0);
}

TEST(ScoreStore, SqliteUnwritableFolderFailsClearly) {
    auto s = MakeSqliteStore("/proc/korvane-no-such-folder/s.db");
    std::string error;
    EXPECT_FALSE(s->Open(error));
    EXPECT_FALSE(error.empty());
}

TEST(ScoreStore, Postgres) {
    PrivatePostgres pg;
    std::string why;
    if (!pg.Start(why)) GTEST_SKIP() << "PostgreSQL tests skipped: " << why;
    auto s = MakePostgresStore(pg.Conninfo());
    std::string error;
    ASSERT_TRUE(s->Open(error)) << error;
    CheckStore(*s);

    // The whole service on PostgreSQL, over HTTP.
    LocalServer server(0, MakePostgresStore(pg.Conninfo()));
    HttpResult r = server.Send("cmd=add&leaderboard=korvane_cadet&score=1234&mail=ann@x.org&salt=1");
    EXPECT_NE(r.body.find("<code value=\"3\"/>"), std::string::npos) << r.body;
    r = server.Send("cmd=xml&verified=0&leaderboard=korvane_cadet&start=1&count=25&mail=ann@x.org&salt=2");
    EXPECT_NE(r.body.find("<score value=\"1234\"/>"), std::string::npos) << r.body;
}
