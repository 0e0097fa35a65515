// What an operator relies on: the metrics, the JSON log, backups (export and import,
// SQLite and PostgreSQL), and several servers on one PostgreSQL.

#include "ServerTestSupport.h"

#include "server/StoreTransfer.h"

#include <sqlite3.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

bool HasCode(const HttpResult& r, int code) {
    return r.body.find("<code value=\"" + std::to_string(code) + "\"/>") != std::string::npos;
}

std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}

// A store with a bit of everything: a Latin-1 name, a tie broken by arrival, scores in
// two tables, achievements.
void Fill(ScoreStore& s) {
    bool isNew = false;
    ASSERT_TRUE(s.RegisterPlayer("ann@example.org", "Ann\xE9", 1000, &isNew));
    ASSERT_TRUE(s.RegisterPlayer("bob@example.org", "Bo'b\\", 1001, &isNew));
    ASSERT_TRUE(s.AddScore("korvane_cadet", "bob@example.org", 500, 2000));
    ASSERT_TRUE(s.AddScore("korvane_cadet", "ann@example.org", 500, 2000));  // same score and time: Bob first
    ASSERT_TRUE(s.AddScore("korvane_cadet", "ann@example.org", 199999998, 2001));
    ASSERT_TRUE(s.AddScore("korvane_dual_cadet", "bob@example.org", 1, 2002));
    ASSERT_TRUE(s.Unlock("ann@example.org", "ach_first_blood", 3000));
    ASSERT_TRUE(s.Unlock("bob@example.org", "ach_first_blood", 3001));
}

std::unique_ptr<ScoreStore> OpenSqlite(const std::string& path) {
    auto s = MakeSqliteStore(path);
    std::string error;
    EXPECT_TRUE(s->Open(error)) << error;
    return s;
}

}  // namespace

TEST(Metrics, HistogramCacheAndRateLimits) {
    LocalServer s(3.0);  // three at once, then three per second
    ASSERT_EQ(HttpGet(s.Base()).status, 200);
    ASSERT_EQ(HttpGet(s.Base()).status, 200);  // from the page cache
    int limited = 0;
    for (int i = 0; i < 4; i++) limited += HttpGet(s.Base() + "achievements").status == 429;
    ASSERT_GE(limited, 1);
    const std::string m = HttpGet(s.Base() + "metrics").body;
    EXPECT_EQ(Metric(m, "korvane_scores_cached_pages_served_total"), 1) << m;
    EXPECT_EQ(Metric(m, "korvane_scores_rate_limited_requests_total"), limited) << m;
    EXPECT_EQ(Metric(m, "korvane_scores_requests_total{command=\"limited\",code=\"-8\",status=\"429\"}"), limited);
    EXPECT_EQ(Metric(m, "korvane_scores_requests_total{command=\"page\",code=\"\",status=\"200\"}"), 6 - limited);
    // The histogram: cumulative buckets ending in every request counted before this one.
    EXPECT_EQ(Metric(m, "korvane_scores_request_duration_seconds_count"), 6);
    EXPECT_EQ(Metric(m, "korvane_scores_request_duration_seconds_bucket{le=\"+Inf\"}"), 6);
    double previous = 0;
    for (double le : ServerMetrics::kBuckets) {
        char sample[96];
        std::snprintf(sample, sizeof(sample), "korvane_scores_request_duration_seconds_bucket{le=\"%g\"}", le);
        const double v = Metric(m, sample);
        EXPECT_GE(v, previous) << sample;
        EXPECT_LE(v, 6) << sample;
        previous = v;
    }
    EXPECT_GT(Metric(m, "korvane_scores_request_duration_seconds_sum"), 0);
    EXPECT_GE(Metric(m, "korvane_scores_connections_open"), 1);  // this request's own at least
    // Every sample belongs to a family announced with its type.
    std::istringstream lines(m);
    std::string line, family;
    while (std::getline(lines, line)) {
        if (line.compare(0, 7, "# TYPE ") == 0) {
            family = line.substr(7, line.find(' ', 7) - 7);
        } else if (line[0] != '#') {
            EXPECT_EQ(line.compare(0, family.size(), family), 0) << line;
        }
    }

    // Limited clients are counted at a given time: empty buckets until they refill.
    LocalServer quiet(3.0);
    for (int i = 0; i < 3; i++) EXPECT_EQ(quiet.server->Handle("GET", "/", {}, "", "10.0.0.1", 100.0).status, 200);
    EXPECT_EQ(quiet.server->Handle("GET", "/", {}, "", "10.0.0.1", 100.0).status, 429);
    const HttpAnswer at = quiet.server->Handle("GET", "/metrics", {}, "", "10.0.0.1", 100.0);
    EXPECT_EQ(at.status, 200);  // never limited itself
    EXPECT_EQ(Metric(at.body, "korvane_scores_rate_limited_clients"), 1) << at.body;
    const HttpAnswer later = quiet.server->Handle("GET", "/metrics", {}, "", "10.0.0.1", 100.34);
    EXPECT_EQ(Metric(later.body, "korvane_scores_rate_limited_clients"), 0) << later.body;  // a token back
}

TEST(JsonLog, OneObjectALineWithoutMailAddresses) {
    TempDir logDir;
    const std::string path = logDir.Path() + "/log.jsonl";
    FILE* log = std::fopen(path.c_str(), "w");
    ASSERT_NE(log, nullptr);
    {
        LocalServer s(0, nullptr, [&](ScoreServerOptions& o) {
            o.log = log;
            o.logJson = true;
        });
        EXPECT_TRUE(HasCode(s.Send("cmd=register&mail=ann@example.org&name=Ann&salt=1"), 1));
        HttpGet(s.Base() + "nothing%7F%22here");
        HttpGet(s.Base() + "healthz");
    }
    std::fclose(log);
    std::istringstream lines(ReadAll(path));
    std::vector<std::string> got;
    for (std::string line; std::getline(lines, line);) got.push_back(line);
    ASSERT_EQ(got.size(), 3u);
    for (const std::string& line : got) {
        EXPECT_EQ(line.front(), '{') << line;
        EXPECT_EQ(line.back(), '}') << line;
        EXPECT_EQ(line.find("@example.org"), std::string::npos) << line;
        EXPECT_NE(line.find("\"address\":\"127.0.0.1\",\"method\":\"GET\""), std::string::npos) << line;
        EXPECT_NE(line.find(",\"ms\":"), std::string::npos) << line;
    }
    EXPECT_NE(got[0].find("\"path\":\"/tallyscores.php\",\"status\":200,\"command\":\"register\",\"code\":1,"),
              std::string::npos)
        << got[0];
    // A path's quote is escaped, its control byte replaced: the line stays one object.
    EXPECT_NE(got[1].find("\"path\":\"/nothing?\\\"here\",\"status\":404,\"command\":\"other\",\"ms\""),
              std::string::npos)
        << got[1];
    EXPECT_NE(got[2].find("\"status\":200,\"command\":\"healthz\""), std::string::npos) << got[2];
}

TEST(Backup, ExportAndImportGiveTheSameStore) {
    TempDir dir;
    auto from = OpenSqlite(dir.Path() + "/from.db");
    Fill(*from);
    std::string error;
    ASSERT_TRUE(StoreTransfer::ExportFile(*from, dir.Path() + "/backup.jsonl", error)) << error;
    const std::string backup = ReadAll(dir.Path() + "/backup.jsonl");
    EXPECT_EQ(backup.compare(0, 28, "{\"korvane_scores_backup\":1}\n"), 0) << backup;
    EXPECT_NE(backup.find("\"name\":\"Ann\xC3\xA9\""), std::string::npos) << backup;
    EXPECT_NE(backup.find("\"name\":\"Bo'b\\\\\""), std::string::npos) << backup;
    EXPECT_NE(backup.find("{\"korvane_scores_backup_end\":8}\n"), std::string::npos) << backup;

    auto to = OpenSqlite(dir.Path() + "/to.db");
    ASSERT_TRUE(StoreTransfer::ImportFile(*to, dir.Path() + "/backup.jsonl", error)) << error;
    ASSERT_TRUE(StoreTransfer::ExportFile(*to, dir.Path() + "/again.jsonl", error)) << error;
    EXPECT_EQ(ReadAll(dir.Path() + "/again.jsonl"), backup);
    std::vector<ScoreProtocol::Row> rows;
    ASSERT_TRUE(to->TopRows("korvane_cadet", 1, 10, rows));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].name, "Bo'b\\");  // the tie keeps its order
    EXPECT_EQ(rows[2].name, "Ann\xE9");

    // A second import would double every score: a store that holds data is refused.
    EXPECT_FALSE(StoreTransfer::ImportFile(*to, dir.Path() + "/backup.jsonl", error));
    EXPECT_NE(error.find("not empty"), std::string::npos) << error;
    EXPECT_FALSE(StoreTransfer::ImportFile(*to, dir.Path() + "/no-such-file", error));
}

// Each damage is refused with its line, and the store stays empty.
TEST(Backup, DamagedFilesChangeNothing) {
    TempDir dir;
    const std::string head = "{\"korvane_scores_backup\":1}\n";
    const std::string ann = "{\"type\":\"player\",\"mail\":\"ann@example.org\",\"name\":\"Ann\",\"created\":5}\n";
    auto score = [](const std::string& value) {
        return "{\"type\":\"score\",\"table\":\"korvane_cadet\",\"mail\":\"ann@example.org\",\"score\":" + value +
               ",\"date\":7}\n";
    };
    const std::string end2 = "{\"korvane_scores_backup_end\":2}\n";
    struct Case {
        std::string text;
        int line;
    };
    const Case cases[] = {
        {"{\"korvane_scores_backup\":2}\n" + ann + score("5") + end2, 1},
        {head + ann + score("5"), 4},                                          // cut after a whole line
        {head + ann + score("5").substr(0, 40), 3},                            // cut inside a line
        {head + ann + score("5") + "{\"korvane_scores_backup_end\":3}\n", 4},  // a line lost
        {head + ann + score("5") + end2 + ann, 5},                             // more after the end
        {head + ann + score("199999999") + end2, 3},                           // one above the highest score
        {head + ann + score("0") + end2, 3},
        {head + ann + score("4294967296") + end2, 3},
        {head + ann + score("05") + end2, 3},
        {head + ann + score("\"5\"") + end2, 3},
        {head + score("5") + ann + end2, 2},  // score before its player
        {head + ann + ann + end2, 3},         // a player twice
        {head + "{\"type\":\"player\",\"mail\":\"bob@example.org\",\"name\":\"BBBBBBBBBBBB\",\"created\":5}\n" + end2,
         2},  // one longer than the longest name
        {head + "{\"type\":\"player\",\"mail\":\"bob@example.org\",\"name\":\"B\\u0100\",\"created\":5}\n" + end2, 2},
        {head + "{\"type\":\"player\",\"mail\":\"bob@example.org\",\"name\":\"B\",\"created\":5,\"x\":1}\n" + end2, 2},
        {head + "{\"type\":\"player\",\"mail\":\"bob@example.org\",\"created\":5}\n" + end2, 2},
        {head + "{\"type\":\"player\",\"mail\":\"bob@example.org\",\"name\":\"B\",\"created\":5}x\n" + end2, 2},
        {head + ann + "{\"type\":\"achievement\",\"mail\":\"ann@example.org\",\"id\":\"a b\",\"date\":1}\n" + end2, 3},
        {head + ann + "{\"type\":\"trophy\"}\n" + end2, 3},
        {head + ann + "\n" + end2, 3},
    };
    auto store = OpenSqlite(dir.Path() + "/s.db");
    for (const Case& c : cases) {
        WriteAll(dir.Path() + "/bad.jsonl", c.text);
        std::string error;
        EXPECT_FALSE(StoreTransfer::ImportFile(*store, dir.Path() + "/bad.jsonl", error)) << c.text;
        EXPECT_NE(error.find("line " + std::to_string(c.line) + ":"), std::string::npos) << error << "\n" << c.text;
        uint64_t n = 1;
        ASSERT_TRUE(store->CountPlayers(&n));
        EXPECT_EQ(n, 0u) << c.text;
    }
    // The good file beside them, also in UTF-8 and with CR LF line ends, goes in.
    WriteAll(dir.Path() + "/good.jsonl",
             head + "{\"type\":\"player\",\"mail\":\"ann@example.org\",\"name\":\"Ann\xC3\xA9\",\"created\":5}\r\n" +
                 score("5") + end2);
    std::string error;
    ASSERT_TRUE(StoreTransfer::ImportFile(*store, dir.Path() + "/good.jsonl", error)) << error;
    std::string name;
    bool found = false;
    ASSERT_TRUE(store->FindPlayer("ann@example.org", &name, &found));
    EXPECT_EQ(name, "Ann\xE9");
}

// A store failing in the middle of an import takes back what it had added.
TEST(Backup, AStoreFailingHalfwayKeepsNothing) {
    TempDir dir;
    auto from = OpenSqlite(dir.Path() + "/from.db");
    Fill(*from);
    std::string error;
    ASSERT_TRUE(StoreTransfer::ExportFile(*from, dir.Path() + "/backup.jsonl", error)) << error;
    auto to = OpenSqlite(dir.Path() + "/to.db");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir.Path() + "/to.db").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TRIGGER no BEFORE INSERT ON unlocked BEGIN SELECT RAISE(ABORT, 'full'); END;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    EXPECT_FALSE(StoreTransfer::ImportFile(*to, dir.Path() + "/backup.jsonl", error));
    EXPECT_NE(error.find("nothing was added"), std::string::npos) << error;
    uint64_t players = 1, scores = 1;
    ASSERT_TRUE(to->CountPlayers(&players));
    ASSERT_TRUE(to->CountScores("korvane_cadet", &scores));
    EXPECT_EQ(players, 0u);
    EXPECT_EQ(scores, 0u);
    sqlite3_close(db);
}

// SQLite to PostgreSQL and back, and two servers on one PostgreSQL: a score added
// through one is on the other's pages at once, not when its cached page expires.
TEST(Postgres, MoveFromSqliteAndTwoServersShareTheTables) {
    PrivatePostgres pg;
    std::string why;
    if (!pg.Start(why)) GTEST_SKIP() << "PostgreSQL tests skipped: " << why;
    TempDir dir;
    auto lite = OpenSqlite(dir.Path() + "/lite.db");
    Fill(*lite);
    std::string error;
    ASSERT_TRUE(StoreTransfer::ExportFile(*lite, dir.Path() + "/backup.jsonl", error)) << error;
    auto pgStore = MakePostgresStore(pg.Conninfo());
    ASSERT_TRUE(pgStore->Open(error)) << error;
    ASSERT_TRUE(StoreTransfer::ImportFile(*pgStore, dir.Path() + "/backup.jsonl", error)) << error;
    ASSERT_TRUE(StoreTransfer::ExportFile(*pgStore, dir.Path() + "/from-pg.jsonl", error)) << error;
    EXPECT_EQ(ReadAll(dir.Path() + "/from-pg.jsonl"), ReadAll(dir.Path() + "/backup.jsonl"));
    // A damaged file changes nothing there either (the store is not empty now: the
    // file is refused first for its damage).
    WriteAll(dir.Path() + "/bad.jsonl", "{\"korvane_scores_backup\":1}\n{\"type\":\n");
    EXPECT_FALSE(StoreTransfer::ImportFile(*pgStore, dir.Path() + "/bad.jsonl", error));
    EXPECT_NE(error.find("line 2:"), std::string::npos) << error;

    auto longPages = [](ScoreServerOptions& o) { o.pageLife = 3600; };
    LocalServer a(0, MakePostgresStore(pg.Conninfo()), longPages);
    LocalServer b(0, MakePostgresStore(pg.Conninfo()), longPages);
    for (LocalServer* s : {&a, &b}) {
        ASSERT_EQ(HttpGet(s->Base() + "api/table/korvane_cadet?verified=0").status, 200);
        ASSERT_EQ(HttpGet(s->Base() + "api/table/korvane_cadet?verified=0").status, 200);
        EXPECT_EQ(s->server->CachedPages(), 1u);  // the page is kept
    }
    // The notice travels between two connections: wait for it, with a deadline far
    // below the pages' life.
    auto seenOn = [](LocalServer& s, const char* score) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline)
            if (HttpGet(s.Base() + "api/table/korvane_cadet?verified=0").body.find(score) != std::string::npos)
                return true;
        return false;
    };
    ASSERT_TRUE(HasCode(a.Send("cmd=add&leaderboard=korvane_cadet&score=7777&mail=bob@example.org&salt=1"), 3));
    EXPECT_TRUE(seenOn(b, "\"score\":7777"));
    ASSERT_TRUE(HasCode(b.Send("cmd=add&leaderboard=korvane_cadet&score=8888&mail=bob@example.org&salt=2"), 3));
    EXPECT_TRUE(seenOn(a, "\"score\":8888"));
    // Without writes the pages stay cached.
    const uint64_t cached = b.server->CachedPages();
    ASSERT_EQ(HttpGet(b.Base() + "api/table/korvane_cadet?verified=0").status, 200);
    ASSERT_EQ(HttpGet(b.Base() + "api/table/korvane_cadet?verified=0").status, 200);
    EXPECT_GE(b.server->CachedPages(), cached + 1);
}

// Two servers on one SQLite file (a second process on the same machine): the other's
// writes move the file's data version, and the pages made before are dropped.
TEST(Sqlite, TwoServersOnOneFileSeeEachOthersScores) {
    TempDir dir;
    const std::string file = dir.Path() + "/shared.db";
    auto longPages = [](ScoreServerOptions& o) { o.pageLife = 3600; };
    LocalServer a(0, MakeSqliteStore(file), longPages);
    LocalServer b(0, MakeSqliteStore(file), longPages);
    ASSERT_TRUE(HasCode(a.Send("cmd=register&mail=ann@example.org&name=Ann"), 1));
    const std::string page = b.Base() + "api/table/korvane_cadet?verified=0";
    ASSERT_EQ(HttpGet(page).status, 200);
    ASSERT_EQ(HttpGet(page).status, 200);
    EXPECT_EQ(b.server->CachedPages(), 1u);
    ASSERT_TRUE(HasCode(a.Send("cmd=add&leaderboard=korvane_cadet&score=4242&mail=ann@example.org"), 3));
    EXPECT_NE(HttpGet(page).body.find("\"score\":4242"), std::string::npos);  // at once: a commit is on disk
    EXPECT_EQ(b.server->CachedPages(), 1u);
}
