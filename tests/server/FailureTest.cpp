// A store that fails must never be answered as stored: each write of the service made
// to fail once, through a wrapper and through real SQLite and PostgreSQL errors; and
// the bounds of names, scores and table windows from both sides.

#include "ServerTestSupport.h"

#include "server/StoreTransfer.h"

#include <sqlite3.h>

#include <mutex>
#include <set>

namespace {

// Forwards to a real store, except the operations named in `failing`.
class FailingStore : public ScoreStore {
public:
    // Takes ownership of the real store; every call below reaches it only when its operation name
    // is not in the failing set.
    explicit FailingStore(std::unique_ptr<ScoreStore> inner) : m_inner(std::move(inner)) {}
    // Replaces the whole failing set, so Fail({}) makes every operation work again. The same mutex
    // guards Ok, so the set can change while the server is calling the store.
    void Fail(const std::set<std::string>& ops) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_failing = ops;
    }
    // Reaches the wrapped store directly, past the failing set, so a test can count what was
    // really written after a failed request.
    ScoreStore& Inner() { return *m_inner; }

    // Open is never failed, so the server can always start on the wrapped store.
    bool Open(std::string& error) override { return m_inner->Open(error); }
    bool RegisterPlayer(const std::string& mail, const std::string& name, uint32_t now, bool* isNew) override {
        // Ok is checked first, and && stops there, so a failed operation never reaches the inner
        // store and nothing of it is written. The names passed to Ok ("register", "find", "add"
        // and so on) are the ones the tests put in the failing set.
        return Ok("register") && m_inner->RegisterPlayer(mail, name, now, isNew);
    }
    bool FindPlayer(const std::string& mail, std::string* name, bool* found) override {
        return Ok("find") && m_inner->FindPlayer(mail, name, found);
    }
    bool AddScore(const std::string& table, const std::string& mail, uint32_t score, uint32_t date) override {
        return Ok("add") && m_inner->AddScore(table, mail, score, date);
    }
    bool AddVerifiedScore(const std::string& table, const std::string& mail, uint32_t score, uint32_t date,
                          const std::string& replay, uint64_t* id) override {
        return Ok("add_verified") && m_inner->AddVerifiedScore(table, mail, score, date, replay, id);
    }
    bool ReplayOf(uint64_t id, std::string* bytes, bool* found) override {
        return Ok("replay") && m_inner->ReplayOf(id, bytes, found);
    }
    bool TopRows(const std::string& table, uint32_t start, uint32_t count, std::vector<ScoreProtocol::Row>& rows,
                 const std::string& mark, bool verifiedOnly) override {
        return Ok("top") && m_inner->TopRows(table, start, count, rows, mark, verifiedOnly);
    }
    bool PlayerBest(const std::string& table, const std::string& mail, ScoreProtocol::Row* row, bool* found,
                    bool verifiedOnly) override {
        return Ok("best") && m_inner->PlayerBest(table, mail, row, found, verifiedOnly);
    }
    bool Unlock(const std::string& mail, const std::string& achievement, uint32_t now) override {
        return Ok("unlock") && m_inner->Unlock(mail, achievement, now);
    }
    bool PlayerAchievements(const std::string& mail, std::vector<std::string>& out) override {
        return Ok("achievements") && m_inner->PlayerAchievements(mail, out);
    }
    bool AchievementCounts(std::vector<std::pair<std::string, uint32_t>>& out) override {
        return Ok("counts") && m_inner->AchievementCounts(out);
    }
    bool CountPlayers(uint64_t* count) override { return Ok("players") && m_inner->CountPlayers(count); }
    bool CountScores(const std::string& table, uint64_t* count) override {
        return Ok("count") && m_inner->CountScores(table, count);
    }
    bool Ping() override { return Ok("ping") && m_inner->Ping(); }
    // Not guarded by Ok: no operation name can make this call fail.
    bool ChangedElsewhere() override { return m_inner->ChangedElsewhere(); }
    bool ExportRecords(const std::function<bool(const StoreRecord&)>& each) override {
        return Ok("export") && m_inner->ExportRecords(each);
    }
    bool ImportRecords(const std::vector<StoreRecord>& records, std::string& error) override {
        // Unlike the other operations, a refused import also fills `error`, as the import
        // interface expects a reason with a false result.
        if (!Ok("import")) {
            error = "refused by the test";
            return false;
        }
        return m_inner->ImportRecords(records, error);
    }

private:
    // True unless `op` is in the failing set; the const char* becomes a std::string for the
    // lookup.
    bool Ok(const char* op) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_failing.count(op) == 0;
    }
    std::unique_ptr<ScoreStore> m_inner;
    std::mutex m_mutex;
    std::set<std::string> m_failing;
};

// Looks for the exact element, e.g. code 3 gives `<code value="3"/>`. The quote before the number
// keeps code -9 from matching a search for 9.
bool HasCode(const HttpResult& r, int code) {
    return r.body.find("<code value=\"" + std::to_string(code) + "\"/>") != std::string::npos;
}

// The three figures a failed write could change, compared before and after each failed request.
struct Counts {
    uint64_t players = 0, scores = 0;
    size_t unlocked = 0;
    bool operator==(const Counts& o) const {
        return players == o.players && scores == o.scores && unlocked == o.unlocked;
    }
};

// Counts players, korvane_cadet scores and Ann's achievements. It uses EXPECT, so a count that
// fails is reported and the value stays zero.
Counts CountAll(ScoreStore& store) {
    Counts c;
    std::vector<std::string> mine;
    EXPECT_TRUE(store.CountPlayers(&c.players));
    EXPECT_TRUE(store.CountScores("korvane_cadet", &c.scores));
    EXPECT_TRUE(store.PlayerAchievements("ann@example.org", mine));
    c.unlocked = mine.size();
    return c;
}

// The three writes of the service, each failing once (`fail(table, on)` makes every
// write into that table of the store fail): the answer is 503 with code -9, nothing
// changed, and the same request succeeds once the store works again.
void CheckWritesFailingOnce(LocalServer& s, ScoreStore& check, const std::function<void(const char*, bool)>& fail) {
    // Ann is registered first, so the second register case has an existing player to rename. The
    // failed try and the retry carry different salts (2 and 3), so their request texts differ.
    ASSERT_TRUE(HasCode(s.Send("cmd=register&mail=ann@example.org&name=Ann&salt=1"), 1));
    struct Case {
        const char* table;
        std::string request;
        int code;
    };
    // `table` is the store table the callback breaks; `code` is the answer the retry must get.
    // Registering a known mail under a new name answers 2, not 1.
    const Case cases[] = {
        {"players", "cmd=register&mail=bob@example.org&name=Bob", 1},    // a new player
        {"players", "cmd=register&mail=ann@example.org&name=Annie", 2},  // a new name
        {"scores", "cmd=add&leaderboard=korvane_cadet&score=500&mail=ann@example.org", 3},
        {"unlocked", "cmd=unlock&achievement=ach_first_blood&mail=ann@example.org", 3},
    };
    // For each case: snapshot the counts, break the table, send, and repair it at once, before any
    // check, so the retry runs against a working store.
    for (const Case& c : cases) {
        const Counts before = CountAll(check);
        fail(c.table, true);
        const HttpResult failed = s.Send(c.request + "&salt=2");
        fail(c.table, false);
        EXPECT_EQ(failed.status, 503) << c.request;
        EXPECT_TRUE(HasCode(failed, ScoreProtocol::Code_StoreFailed)) << c.request << ": " << failed.body;
        EXPECT_EQ(failed.body.find("stored"), std::string::npos) << failed.body;
        // Unchanged counts show the refused write left no partial row behind.
        EXPECT_TRUE(CountAll(check) == before) << c.request;
        const HttpResult again = s.Send(c.request + "&salt=3");
        EXPECT_EQ(again.status, 200) << c.request;
        EXPECT_TRUE(HasCode(again, c.code)) << c.request << ": " << again.body;
    }
    // Each retry took effect exactly once: Ann is now "Annie", and there are two players (Ann,
    // Bob), one score and one achievement.
    std::string name;
    bool found = false;
    ASSERT_TRUE(check.FindPlayer("ann@example.org", &name, &found));
    EXPECT_EQ(name, "Annie");
    const Counts after = CountAll(check);
    EXPECT_EQ(after.players, 2u);
    EXPECT_EQ(after.scores, 1u);
    EXPECT_EQ(after.unlocked, 1u);
}

}  // namespace

TEST(ScoreServerFailures, EveryStoreCallFailingGivesStoreFailed) {
    TempDir dir;
    // The raw pointer is kept before ownership moves into the server, so the test can keep
    // changing the failing set.
    auto wrapped = std::make_unique<FailingStore>(MakeSqliteStore(dir.Path() + "/f.db"));
    FailingStore* store = wrapped.get();
    LocalServer s(0, std::move(wrapped));
    // This registration runs with nothing failing; it is the only successful register request in
    // the test, which the metric below checks.
    ASSERT_TRUE(HasCode(s.Send("cmd=register&mail=ann@example.org&name=Ann"), 1));
    struct Case {
        const char* op;
        std::string request;
    };
    // The same request appears with several operations. The expected 503s say that register also
    // reads achievements, add first looks up the player, unlock calls find, unlock and
    // achievements, and xml calls both top and best.
    const Case cases[] = {
        {"register", "cmd=register&mail=ann@example.org&name=Ann"},
        {"achievements", "cmd=register&mail=ann@example.org&name=Ann"},
        {"find", "cmd=add&leaderboard=korvane_cadet&score=5&mail=ann@example.org"},
        {"add", "cmd=add&leaderboard=korvane_cadet&score=5&mail=ann@example.org"},
        {"top", "cmd=xml&leaderboard=korvane_cadet&mail=ann@example.org"},
        {"best", "cmd=xml&leaderboard=korvane_cadet&mail=ann@example.org"},
        {"find", "cmd=unlock&achievement=ach_a&mail=ann@example.org"},
        {"unlock", "cmd=unlock&achievement=ach_a&mail=ann@example.org"},
        {"achievements", "cmd=unlock&achievement=ach_a&mail=ann@example.org"},
    };
    for (const Case& c : cases) {
        store->Fail({c.op});
        const HttpResult r = s.Send(c.request);
        store->Fail({});
        EXPECT_EQ(r.status, 503) << c.op << " " << c.request;
        EXPECT_TRUE(HasCode(r, ScoreProtocol::Code_StoreFailed)) << c.op << " " << c.request << ": " << r.body;
    }
    // Starts at 1, so a count that never writes `n` cannot pass as zero. Neither the failed "find"
    // nor the failed "add" case left a score.
    uint64_t n = 1;
    ASSERT_TRUE(store->Inner().CountScores("korvane_cadet", &n));
    EXPECT_EQ(n, 0u);
    // The operator sees each of them.
    std::string metrics = HttpGet(s.Base() + "metrics").body;
    // 9 errors, one per case. The add request failed twice (the find and add cases), and only the
    // first registration got code 1 with status 200.
    EXPECT_EQ(Metric(metrics, "korvane_scores_store_errors_total"), 9) << metrics;
    EXPECT_EQ(Metric(metrics, "korvane_scores_requests_total{command=\"add\",code=\"-9\",status=\"503\"}"), 2)
        << metrics;
    EXPECT_EQ(Metric(metrics, "korvane_scores_requests_total{command=\"register\",code=\"1\",status=\"200\"}"), 1)
        << metrics;
    // Pages say so too, and a failed page is not kept for the next visitor.
    for (const char* path : {"", "table/korvane_cadet", "achievements", "api/table/korvane_cadet"}) {
        // Breaks every read a page might use. The 200 right after shows that a failed page is not
        // kept and served again.
        store->Fail({"top", "count", "counts"});
        EXPECT_EQ(HttpGet(s.Base() + path).status, 503) << path;
        store->Fail({});
        EXPECT_EQ(HttpGet(s.Base() + path).status, 200) << path;
    }
    metrics = HttpGet(s.Base() + "metrics").body;
    // 13 = 9 + 4: one error per failed page, even though three operations were set to fail.
    EXPECT_EQ(Metric(metrics, "korvane_scores_store_errors_total"), 13) << metrics;
    EXPECT_EQ(Metric(metrics, "korvane_scores_requests_total{command=\"page\",code=\"\",status=\"503\"}"), 4);
    // Health follows the store.
    EXPECT_EQ(HttpGet(s.Base() + "healthz").status, 200);
    // A failing ping alone turns healthz to 503; it counts as the fourteenth store error.
    store->Fail({"ping"});
    const HttpResult sick = HttpGet(s.Base() + "healthz");
    store->Fail({});
    EXPECT_EQ(sick.status, 503);
    EXPECT_EQ(HttpGet(s.Base() + "healthz").status, 200);
    EXPECT_EQ(Metric(HttpGet(s.Base() + "metrics").body, "korvane_scores_store_errors_total"), 14);
}

// Real SQLite errors: a trigger in the database refuses writes into one table.
TEST(ScoreServerFailures, SqliteWritesFailingOnce) {
    // A second SQLite connection to the server's own file. The 5000 ms busy timeout makes the
    // trigger statements wait for the server's locks instead of failing at once with SQLITE_BUSY.
    LocalServer s;
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((s.dir.Path() + "/scores.db").c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    // The server's own store serves as the check store, so the counts read the same file.
    CheckWritesFailingOnce(s, *s.store, [&](const char* table, bool on) {
        const std::string t = table;
        // On: two triggers abort every insert and update into the table. Off: both are dropped.
        // Their names are fixed, so calls must alternate on, off.
        const std::string sql =
            on ? "CREATE TRIGGER fail_i BEFORE INSERT ON " + t + " BEGIN SELECT RAISE(ABORT, 'disk on fire'); END;" +
                     "CREATE TRIGGER fail_u BEFORE UPDATE ON " + t + " BEGIN SELECT RAISE(ABORT, 'disk on fire'); END;"
               : "DROP TRIGGER fail_i; DROP TRIGGER fail_u;";
        char* msg = nullptr;
        // On failure, sqlite3_exec's message is printed beside the assertion.
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg), SQLITE_OK) << (msg ? msg : "");
    });
    sqlite3_close(db);
}

// Real PostgreSQL errors: the same triggers, and the server's connection killed.
TEST(ScoreServerFailures, PostgresWritesFailingOnce) {
    PrivatePostgres pg;
    std::string why;
    // Without a private PostgreSQL instance the test is skipped, not failed.
    if (!pg.Start(why)) GTEST_SKIP() << "PostgreSQL tests skipped: " << why;
    LocalServer s(0, MakePostgresStore(pg.Conninfo()));
    // One refusing function, created once; each trigger below calls it.
    ASSERT_TRUE(
        pg.Sql("CREATE FUNCTION refuse() RETURNS trigger AS $$BEGIN RAISE EXCEPTION 'disk on fire'; END$$"
               " LANGUAGE plpgsql;"));
    // A separate connection counts rows independently of the server's own connection.
    auto check = MakePostgresStore(pg.Conninfo());
    std::string error;
    ASSERT_TRUE(check->Open(error)) << error;
    CheckWritesFailingOnce(s, *check, [&](const char* table, bool on) {
        const std::string t = table;
        // One trigger named `fail` per table covers both inserts and updates; dropping it by name
        // restores the table.
        ASSERT_TRUE(pg.Sql(on ? "CREATE TRIGGER fail BEFORE INSERT OR UPDATE ON " + t +
                                    " FOR EACH ROW EXECUTE FUNCTION refuse();"
                              : "DROP TRIGGER fail ON " + t + ";"));
    });

    // The connection is cut under the server: that request fails, the next one is served
    // on a new connection.
    ASSERT_TRUE(
        pg.Sql("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE pid <> pg_backend_pid()"
               " AND backend_type = 'client backend';"));
    // The terminate statement killed every client backend except pg.Sql's own, the server's and
    // `check`'s too. That is why a new store, `after`, is opened below for the count.
    const HttpResult cut = s.Send("cmd=add&leaderboard=korvane_cadet&score=700&mail=ann@example.org&salt=8");
    EXPECT_EQ(cut.status, 503);
    EXPECT_TRUE(HasCode(cut, ScoreProtocol::Code_StoreFailed)) << cut.body;
    // The server reconnects by itself: the very next request is stored and answers 3.
    EXPECT_TRUE(HasCode(s.Send("cmd=add&leaderboard=korvane_cadet&score=700&mail=ann@example.org&salt=9"), 3));
    auto after = MakePostgresStore(pg.Conninfo());
    ASSERT_TRUE(after->Open(error)) << error;
    uint64_t n = 0;
    ASSERT_TRUE(after->CountScores("korvane_cadet", &n));
    // Two scores: the 500 from the retried add in CheckWritesFailingOnce and the 700 sent after
    // the cut. The request cut mid-way stored nothing.
    EXPECT_EQ(n, 2u);
}

// Names, scores and table windows at their limits, over HTTP, from both sides.
TEST(ScoreServerBounds, NamesScoresAndRanksAtTheEdge) {
    LocalServer s;
    struct Case {
        std::string request;
        int code;
    };
    // Each limit is tried on both sides: names of 11 (accepted) and 12 (-4), scores 199999998
    // (accepted) and 199999999 (-6), and 1 (accepted) and 0 (-6).
    const Case cases[] = {
        {"cmd=register&mail=ann@example.org&name=" + std::string(11, 'A'), 1},   // the longest name
        {"cmd=register&mail=bob@example.org&name=" + std::string(12, 'B'), -4},  // one longer
        {"cmd=register&mail=bob@example.org&name=B", 1},
        {"cmd=add&leaderboard=korvane_cadet&score=199999998&mail=ann@example.org", 3},   // the highest score
        {"cmd=add&leaderboard=korvane_cadet&score=199999999&mail=ann@example.org", -6},  // one higher
        {"cmd=add&leaderboard=korvane_cadet&score=1&mail=bob@example.org", 3},
        {"cmd=add&leaderboard=korvane_cadet&score=0&mail=bob@example.org", -6},
    };
    for (const Case& c : cases) EXPECT_TRUE(HasCode(s.Send(c.request), c.code)) << c.request;
    // Only the accepted requests left rows: two players and two scores.
    uint64_t players = 0, scores = 0;
    ASSERT_TRUE(s.store->CountPlayers(&players));
    ASSERT_TRUE(s.store->CountScores("korvane_cadet", &scores));
    EXPECT_EQ(players, 2u);
    EXPECT_EQ(scores, 2u);
    // verified=0 reads unverified scores too; the longest name and the highest score come back
    // unchanged.
    const std::string table = s.Send("cmd=xml&verified=0&leaderboard=korvane_cadet&mail=ann@example.org").body;
    EXPECT_NE(table.find("<name value=\"AAAAAAAAAAA\"/>"), std::string::npos) << table;
    EXPECT_NE(table.find("<score value=\"199999998\"/>"), std::string::npos) << table;
}

// The asking player's best row follows the window only when it is outside it.
TEST(ScoreServerBounds, OwnRowFollowsOnlyOutsideTheWindow) {
    LocalServer s;
    // Player pN scores 700 - N*100 (p1 600, ..., p6 100), so its rank is N.
    for (int p = 1; p <= 6; p++) {
        const std::string mail = "p" + std::to_string(p) + "@example.org";
        ASSERT_TRUE(HasCode(s.Send("cmd=register&mail=" + mail + "&name=P" + std::to_string(p)), 1));
        ASSERT_TRUE(HasCode(
            s.Send("cmd=add&leaderboard=korvane_cadet&score=" + std::to_string(700 - p * 100) + "&mail=" + mail), 3));
    }
    struct Case {
        int player;  // also its rank
        size_t rows;
    };
    // The window is ranks 2 to 4.
    const Case cases[] = {{1, 4}, {2, 3}, {4, 3}, {5, 4}};
    // start=2 and count=3 ask for ranks 2 to 4. Players 1 and 5 are outside that window and get a
    // fourth row; players 2 and 4 are inside and do not.
    for (const Case& c : cases) {
        const std::string body = s.Send("cmd=xml&verified=0&leaderboard=korvane_cadet&start=2&count=3&mail=p" +
                                        std::to_string(c.player) + "@example.org")
                                     .body;
        size_t rows = 0;
        // Counts the `<row ` openings by moving past each match in turn.
        for (size_t at = body.find("<row "); at != std::string::npos; at = body.find("<row ", at + 1)) rows++;
        EXPECT_EQ(rows, c.rows) << "player of rank " << c.player << ": " << body;
        EXPECT_NE(body.find("<rank value=\"2\"/>"), std::string::npos);
        EXPECT_NE(body.find("<rank value=\"4\"/>"), std::string::npos);
        // The last rank in the body must be the asker's own when an extra row came, else 4. E.g.
        // player 5 gets ranks 2, 3, 4, 5, and player 1 gets 2, 3, 4, 1, with its row after the
        // window.
        const std::string last = "<rank value=\"" + std::to_string(c.rows == 4 ? c.player : 4) + "\"/>";
        EXPECT_EQ(body.rfind("<rank value="), body.rfind(last)) << body;
    }
}

// A backup the store fails halfway leaves no file (not even a half one) and says so.
TEST(ScoreServerFailures, ExportFailingLeavesNoFile) {
    TempDir dir;
    // Used directly, not through a server, so the test opens it itself.
    FailingStore store(MakeSqliteStore(dir.Path() + "/s.db"));
    std::string error;
    ASSERT_TRUE(store.Open(error)) << error;
    bool isNew = false;
    // One player, so an export would have a record to write.
    ASSERT_TRUE(store.RegisterPlayer("ann@example.org", "Ann", 1, &isNew));
    const std::string path = dir.Path() + "/backup.jsonl";
    store.Fail({"export"});
    // The wrapper refuses the export; the error names it.
    EXPECT_FALSE(StoreTransfer::ExportFile(store, path, error));
    EXPECT_NE(error.find("export failed"), std::string::npos) << error;
    // A folder that cannot be made under /proc gives the "cannot write" error instead.
    EXPECT_FALSE(StoreTransfer::ExportFile(store, "/proc/korvane-no-such-folder/backup.jsonl", error));
    EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
    store.Fail({});
    glob_t g;
    // Neither failed export left anything starting with "backup" in the folder, not even a file
    // written beside it.
    EXPECT_EQ(glob((dir.Path() + "/backup*").c_str(), 0, nullptr, &g), GLOB_NOMATCH);
    globfree(&g);
    // With nothing failing, the same export succeeds and the file exists.
    ASSERT_TRUE(StoreTransfer::ExportFile(store, path, error)) << error;
    struct stat st;
    EXPECT_EQ(stat(path.c_str(), &st), 0);
}
