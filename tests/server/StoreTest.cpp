// Both stores behind the same interface: SQLite always, PostgreSQL when a private
// server can be started here.

#include "ServerTestSupport.h"
#include "game/replay/Replay.h"
#include "server/StoreTransfer.h"

#include <fstream>
#include <iterator>

namespace {

void CheckStore(ScoreStore& s) {
    bool isNew = false, found = false;
    ASSERT_TRUE(s.RegisterPlayer("ann@x.org", "Ann", 100, &isNew));
    EXPECT_TRUE(isNew);
    // A second registration of the same mail is not new and replaces the name, as the lookup below
    // shows with "Annie".
    ASSERT_TRUE(s.RegisterPlayer("ann@x.org", "Annie", 101, &isNew));
    EXPECT_FALSE(isNew);
    // The name holds quote and SQL characters; registration must succeed and keep it as plain
    // text.
    ASSERT_TRUE(s.RegisterPlayer("bob@x.org", "Bob'); DROP TABLE scores;--", 102, &isNew));
    std::string name;
    ASSERT_TRUE(s.FindPlayer("ann@x.org", &name, &found));
    EXPECT_TRUE(found);
    EXPECT_EQ(name, "Annie");
    // An unknown mail is still a successful call and only reports found as false.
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
    // Every AddScore is its own row, not one best per player, so the cadet table holds four rows:
    // 900 (bob, 3000), 500 (bob, 1000), 500 (ann, 2000), 100 (ann, 4000). The tie at 500 puts date
    // 1000 first, and row 2 shows ann's current name.
    ASSERT_TRUE(s.TopRows("korvane_cadet", 1, 25, rows));
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].score, 900u);
    EXPECT_EQ(rows[1].date, 1000u);
    EXPECT_EQ(rows[2].name, "Annie");
    EXPECT_EQ(rows[3].rank, 4u);
    // Start is a 1-based rank: start 2 with count 2 yields ranks 2 and 3, and the first of these
    // is bob's 500.
    ASSERT_TRUE(s.TopRows("korvane_cadet", 2, 2, rows));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].rank, 2u);
    EXPECT_EQ(rows[0].score, 500u);
    ScoreProtocol::Row best;
    // Ann's best is her 500, third behind bob's 900 and his older 500.
    ASSERT_TRUE(s.PlayerBest("korvane_cadet", "ann@x.org", &best, &found));
    ASSERT_TRUE(found);
    EXPECT_EQ(best.rank, 3u);
    EXPECT_EQ(best.score, 500u);
    // A table with no rows for her returns success with found false.
    ASSERT_TRUE(s.PlayerBest("korvane_air_commodore", "ann@x.org", &best, &found));
    EXPECT_FALSE(found);
    uint64_t n = 0;
    // The lieutenant score lives in its own table, so cadet still counts four.
    ASSERT_TRUE(s.CountScores("korvane_cadet", &n));
    EXPECT_EQ(n, 4u);

    ASSERT_TRUE(s.Unlock("ann@x.org", "ach_b", 1));
    ASSERT_TRUE(s.Unlock("ann@x.org", "ach_a", 1));
    // A repeated unlock of ach_a succeeds but adds nothing, so ach_a ends with two holders, ann
    // and bob.
    ASSERT_TRUE(s.Unlock("ann@x.org", "ach_a", 2));  // once only
    ASSERT_TRUE(s.Unlock("bob@x.org", "ach_a", 1));
    std::vector<std::string> mine;
    ASSERT_TRUE(s.PlayerAchievements("ann@x.org", mine));
    // The list reads ach_a, ach_b even though ach_b was unlocked first.
    EXPECT_EQ(mine, (std::vector<std::string>{"ach_a", "ach_b"}));
    std::vector<std::pair<std::string, uint32_t>> counts;
    ASSERT_TRUE(s.AchievementCounts(counts));
    ASSERT_EQ(counts.size(), 2u);
    EXPECT_EQ(counts[0], (std::pair<std::string, uint32_t>{"ach_a", 2}));
    EXPECT_EQ(counts[1], (std::pair<std::string, uint32_t>{"ach_b", 1}));
}

// Verified scores and their replays (after CheckStore, which registers ann@x.org): kept for the
// best 100 verified rows of a table, shown alone or among all, and carried by a backup into
// `copy` (an empty store).
void CheckVerified(ScoreStore& s, ScoreStore& copy, const std::string& backup) {
    // Kept games: a stored one, told apart by its date (a backup holds readable replays only).
    std::ifstream in(KORVANE_TEST_DATA "/replays/autopilot-1p-d1-3000.kvr", std::ios::binary);
    const std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    replay::Replay kept;
    ASSERT_TRUE(replay::Decode(reinterpret_cast<const uint8_t*>(stored.data()), stored.size(), kept, nullptr));
    // game(i) changes only the date of the decoded replay and encodes it again, so each verified
    // row gets distinct bytes and a fetched replay can be matched to its row.
    auto game = [&](int i) {
        kept.date = i;
        std::vector<uint8_t> bytes;
        replay::Encode(kept, bytes);
        return std::string(bytes.begin(), bytes.end());
    };
    uint64_t best = 0, worst = 0;
    // 101 verified scores from 1000 to 1100, all dated 500: i = 100 gives the best (1100), and i =
    // 0 gives the 101st, below the kept 100.
    for (int i = 0; i <= 100; i++) {
        uint64_t id = 0;
        ASSERT_TRUE(s.AddVerifiedScore("korvane_lieutenant", "ann@x.org", uint32_t(1000 + i), 500, game(i), &id));
        if (i == 0) worst = id;
        best = id;
    }
    // An unverified 5000 tops the all-scores view but must stay out of the verified one.
    ASSERT_TRUE(s.AddScore("korvane_lieutenant", "ann@x.org", 5000, 600));
    std::string bytes;
    bool found = false;
    ASSERT_TRUE(s.ReplayOf(best, &bytes, &found));
    EXPECT_TRUE(found);
    EXPECT_EQ(bytes, game(100));
    ASSERT_TRUE(s.ReplayOf(worst, &bytes, &found));
    EXPECT_FALSE(found);  // the 101st verified row lost its replay
    std::vector<ScoreProtocol::Row> rows;
    // The last argument selects the verified-only view; its rank 1 is 1100 with the replay id of i
    // = 100.
    ASSERT_TRUE(s.TopRows("korvane_lieutenant", 1, 1, rows, std::string(), true));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].score, 1100u);
    EXPECT_TRUE(rows[0].verified);
    EXPECT_EQ(rows[0].replay, best);
    // Ranks 100 and 101: the first still has a replay, the second reports id 0.
    ASSERT_TRUE(s.TopRows("korvane_lieutenant", 100, 2, rows, std::string(), true));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_NE(rows[0].replay, 0u);
    EXPECT_EQ(rows[1].replay, 0u);
    ASSERT_TRUE(s.TopRows("korvane_lieutenant", 1, 1, rows));
    EXPECT_EQ(rows[0].score, 5000u);
    EXPECT_FALSE(rows[0].verified);
    ScoreProtocol::Row own;
    ASSERT_TRUE(s.PlayerBest("korvane_lieutenant", "ann@x.org", &own, &found, true));
    EXPECT_EQ(own.score, 1100u);
    EXPECT_EQ(own.rank, 1u);
    ASSERT_TRUE(s.PlayerBest("korvane_lieutenant", "ann@x.org", &own, &found));
    EXPECT_EQ(own.score, 5000u);

    // A backup holds names the game can send (CheckStore's long hostile one is not).
    bool isNew = false;
    ASSERT_TRUE(s.RegisterPlayer("bob@x.org", "Bob", 102, &isNew));
    std::string error;
    ASSERT_TRUE(StoreTransfer::ExportFile(s, backup, error)) << error;
    ASSERT_TRUE(StoreTransfer::ImportFile(copy, backup, error)) << error;
    // The copy holds all 101 verified rows, and the 101st still has no replay. Rank 1's replay id
    // is looked up in the copy and must fetch the same bytes as game(100).
    ASSERT_TRUE(copy.TopRows("korvane_lieutenant", 1, 101, rows, std::string(), true));
    ASSERT_EQ(rows.size(), 101u);
    EXPECT_EQ(rows[100].replay, 0u);
    ASSERT_TRUE(copy.ReplayOf(rows[0].replay, &bytes, &found));
    EXPECT_TRUE(found);
    EXPECT_EQ(bytes, game(100));
    ASSERT_TRUE(copy.TopRows("korvane_lieutenant", 1, 1, rows));
    EXPECT_EQ(rows[0].score, 5000u);
    EXPECT_FALSE(rows[0].verified);
}

}  // namespace

TEST(ScoreStore, Sqlite) {
    TempDir dir;
    auto s = MakeSqliteStore(dir.Path() + "/s.db");
    std::string error;
    ASSERT_TRUE(s->Open(error)) << error;
    CheckStore(*s);
    auto copy = MakeSqliteStore(dir.Path() + "/copy.db");
    ASSERT_TRUE(copy->Open(error)) << error;
    CheckVerified(*s, *copy, dir.Path() + "/backup.jsonl");
    // The file is in WAL mode.
    struct stat st;
    EXPECT_EQ(stat((dir.Path() + "/s.db-wal").c_str(), &st), 0);
}

TEST(ScoreStore, SqliteUnwritableFolderFailsClearly) {
    // A path under /proc cannot be created, so Open must fail and fill error.
    auto s = MakeSqliteStore("/proc/korvane-no-such-folder/s.db");
    std::string error;
    EXPECT_FALSE(s->Open(error));
    EXPECT_FALSE(error.empty());
}

TEST(ScoreStore, Postgres) {
    PrivatePostgres pg;
    std::string why;
    // When no server can be started, the test is skipped with the reason instead of failing.
    if (!pg.Start(why)) GTEST_SKIP() << "PostgreSQL tests skipped: " << why;
    auto s = MakePostgresStore(pg.Conninfo());
    std::string error;
    ASSERT_TRUE(s->Open(error)) << error;
    CheckStore(*s);
    // Moved to SQLite with its replays.
    TempDir dir;
    auto copy = MakeSqliteStore(dir.Path() + "/copy.db");
    ASSERT_TRUE(copy->Open(error)) << error;
    CheckVerified(*s, *copy, dir.Path() + "/backup.jsonl");

    // The whole service on PostgreSQL, over HTTP.
    LocalServer server(0, MakePostgresStore(pg.Conninfo()));
    HttpResult r = server.Send("cmd=add&leaderboard=korvane_cadet&score=1234&mail=ann@x.org&salt=1");
    EXPECT_NE(r.body.find("<code value=\"3\"/>"), std::string::npos) << r.body;
    // verified=0 asks for all scores, which is where an add without a replay appears.
    r = server.Send("cmd=xml&verified=0&leaderboard=korvane_cadet&start=1&count=25&mail=ann@x.org&salt=2");
    EXPECT_NE(r.body.find("<score value=\"1234\"/>"), std::string::npos) << r.body;
}
