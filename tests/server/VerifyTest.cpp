// Scores sent with their game: the real server on 127.0.0.1 plays each game again in its verifier
// processes (korvane-scores --verify-worker) and stores only what the game made, in the table
// whose settings it was played with.

#include "ServerTestSupport.h"
#include "engine/core/Settings.h"
#include "game/replay/Replay.h"

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

std::string ReadStored(const char* name) {
    std::ifstream f(std::string(KORVANE_TEST_DATA "/replays/") + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// A stored game with its header changed (the check value made again).
std::string Edited(const char* name, const std::function<void(replay::Replay&)>& edit) {
    const std::string bytes = ReadStored(name);
    replay::Replay r;
    std::string why;
    EXPECT_TRUE(replay::Decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), r, &why)) << why;
    // The edited bytes form a well-formed replay whose header no longer matches the game inside, a
    // case the server can only catch by playing it.
    edit(r);
    std::vector<uint8_t> out;
    replay::Encode(r, out);
    return std::string(out.begin(), out.end());
}

HttpResult HttpPost(const std::string& url, const std::string& body) {
    HttpResult r;
    CURL* c = curl_easy_init();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    // The replay goes as the raw POST body with an explicit size, since it is binary and may
    // contain zero bytes.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, long(body.size()));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &CollectInto);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &r.body);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 10000L);
    // CURLOPT_NOSIGNAL keeps libcurl from using signals to enforce the 10-second timeout.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    struct curl_slist* h = curl_slist_append(nullptr, "Content-Type: application/octet-stream");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, h);
    // The status is read from curl only when the transfer completed; after a failed connection
    // r.status keeps its initial value, so the tests' status checks fail.
    if (curl_easy_perform(c) == CURLE_OK) curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
    curl_slist_free_all(h);
    curl_easy_cleanup(c);
    return r;
}

// The number in <NAME value="N"/>, or -1000 when absent.
long Field(const std::string& body, const std::string& name) {
    const std::string at = "<" + name + " value=\"";
    const size_t i = body.find(at);
    // atol parses from just after the opening quote and stops at the closing one: for <code
    // value="3"/> and name "code" this gives 3. A missing field gives -1000, which the forged
    // cases use to confirm that no ticket was issued.
    return i == std::string::npos ? -1000 : std::atol(body.c_str() + i + at.size());
}

struct VerifyingServer : LocalServer {
    explicit VerifyingServer(const std::function<void(VerifierOptions&)>& tweak = {})
        : LocalServer(0, nullptr, [&](ScoreServerOptions& o) {
              o.verify.command = {KORVANE_BIN_DIR "/korvane-scores", "--verify-worker", "--data-dir",
                                  KORVANE_BIN_DIR "/res/"};
              o.verify.workers = 1;
              // The tweak runs after the defaults, so a test can replace any of them, including
              // the command.
              if (tweak) tweak(o.verify);
          }) {
        EXPECT_EQ(Field(Send("cmd=register&mail=ann@example.org&name=Ann&salt=1").body, "code"), 1);
    }
    HttpResult Add(const char* table, uint32_t score, const std::string& replay) {
        // The claim travels in the URL through Package, while the POST body is the replay itself.
        return HttpPost(Base() + "tallyscores.php?package=" +
                            Package(std::string("cmd=add&leaderboard=") + table + "&score=" + std::to_string(score) +
                                    "&mail=ann@example.org&salt=2"),
                        replay);
    }
    // The verdict on a ticket once the game has played (a deadline, not a fixed wait).
    int Verdict(long ticket) {
        // Verdicts come from worker processes, so this polls every 20 ms for up to 120 seconds. On
        // time-out it returns Code_Pending, which fails the caller's expected verdict.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        int code = ScoreCatalog::Code_Pending;
        while (std::chrono::steady_clock::now() < deadline) {
            const HttpResult r = HttpGet(Base() + "verdict/" + std::to_string(ticket));
            EXPECT_EQ(r.status, 200) << r.body;
            code = int(Field(r.body, "code"));
            if (code != ScoreCatalog::Code_Pending) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return code;
    }
    double Counter(const char* verdict) {
        // Reads korvane_scores_verifications_total for one verdict label; tests compare it before
        // and after their own requests.
        return Metric(HttpGet(Base() + "metrics").body,
                      std::string("korvane_scores_verifications_total{verdict=\"") + verdict + "\"}");
    }
    std::string Table(const char* table, const char* verified) {
        // Pass "" for the server's default view, which shows verified rows only, or "&verified=0"
        // for every score.
        return Send(std::string("cmd=xml&leaderboard=") + table + "&mail=ann@example.org" + verified + "&salt=3").body;
    }
};

TEST(ScoreVerification, TheStoredGamesAreVerifiedKeptAndServed) {
    VerifyingServer s;
    const std::string one = ReadStored("autopilot-1p-d1-3000.kvr");
    const std::string two = ReadStored("autopilot-2p-d3-3000.kvr");
    // One player at difficulty 1 made 4950; two at difficulty 3 made 2125 + 4275.
    HttpResult r = s.Add("korvane_lieutenant", 4950, one);
    // Each claim first answers Pending with a ticket, and the stored games then play to exactly
    // the claimed totals.
    ASSERT_EQ(Field(r.body, "code"), ScoreCatalog::Code_Pending) << r.body;
    EXPECT_EQ(s.Verdict(Field(r.body, "ticket")), ScoreCatalog::Code_Verified);
    r = s.Add("korvane_dual_air_commodore", 6400, two);
    ASSERT_EQ(Field(r.body, "code"), ScoreCatalog::Code_Pending) << r.body;
    EXPECT_EQ(s.Verdict(Field(r.body, "ticket")), ScoreCatalog::Code_Verified);
    EXPECT_EQ(s.Counter("verified"), 2);

    // A score sent without its game is stored unverified and shown only when all are asked for.
    EXPECT_EQ(
        Field(s.Send("cmd=add&leaderboard=korvane_lieutenant&score=99999&mail=ann@example.org&salt=4").body, "code"),
        ScoreCatalog::Code_Accepted);
    // Without a verified parameter only verified rows are listed, so 4950 leads and 99999 is
    // absent.
    const std::string verifiedOnly = s.Table("korvane_lieutenant", "");
    EXPECT_EQ(verifiedOnly.find("99999"), std::string::npos) << verifiedOnly;
    EXPECT_EQ(Field(verifiedOnly, "score"), 4950) << verifiedOnly;
    EXPECT_EQ(Field(verifiedOnly, "verified"), 1) << verifiedOnly;
    const std::string all = s.Table("korvane_lieutenant", "&verified=0");
    EXPECT_EQ(Field(all, "score"), 99999) << all;
    EXPECT_EQ(Field(all, "verified"), 0) << all;

    // The verified row's replay downloads as it was sent.
    const long id = Field(verifiedOnly, "replay");
    // The id must be positive; Field gives -1000 when the row carries no replay attribute.
    ASSERT_GT(id, 0) << verifiedOnly;
    HttpResult got = HttpGet(s.Base() + "replay/" + std::to_string(id));
    EXPECT_EQ(got.status, 200);
    // The download must equal the posted bytes.
    EXPECT_TRUE(got.body == one);
    EXPECT_NE(got.headers.find("application/octet-stream"), std::string::npos) << got.headers;
    // An unused id, a non-numeric id and an unknown ticket all answer 404.
    EXPECT_EQ(HttpGet(s.Base() + "replay/" + std::to_string(id + 1000)).status, 404);
    EXPECT_EQ(HttpGet(s.Base() + "replay/x1").status, 404);
    EXPECT_EQ(HttpGet(s.Base() + "verdict/999999").status, 404);

    // The web page: verified scores with their download links by default, every score on asking.
    const std::string page = HttpGet(s.Base() + "table/korvane_lieutenant").body;
    EXPECT_NE(page.find("<a href=\"/replay/" + std::to_string(id) + "\" download>"), std::string::npos) << page;
    // The page renders 4950 with a multibyte separator after the first digit; the unverified 99999
    // appears only with ?verified=0.
    EXPECT_NE(page.find("4\xE2\x80\xAF"
                        "950"),
              std::string::npos)
        << page;
    EXPECT_EQ(page.find("99\xE2\x80\xAF"
                        "999"),
              std::string::npos)
        << page;
    const std::string whole = HttpGet(s.Base() + "table/korvane_lieutenant?verified=0").body;
    EXPECT_NE(whole.find("99\xE2\x80\xAF"
                         "999"),
              std::string::npos)
        << whole;
    const std::string json = HttpGet(s.Base() + "api/table/korvane_lieutenant").body;
    // The JSON form marks the row as verified and carries the same replay id as the XML.
    EXPECT_NE(json.find("\"verified\":true,\"replay\":" + std::to_string(id)), std::string::npos) << json;
}

TEST(ScoreVerification, ForgedClaimsAreRefusedWithTheirCodes) {
    VerifyingServer s;
    const std::string one = ReadStored("autopilot-1p-d1-3000.kvr");
    struct Case {
        const char* what;
        const char* table;
        uint32_t score;
        std::string replay;
        bool played;  // refused after the game was played again (else at once)
        int code;
        const char* counter;
    };
    // The first four are refused before any play: 4951 disagrees with the header's 4950, the
    // lieutenant game does not fit the cadet table, and the cut and 40-byte replays do not decode.
    // The last two agree with their claim and table, so they get a ticket. One header claims 9999
    // but plays to 4950. The other has its difficulty edited to 2 to fit
    // korvane_dual_squadron_leader, while the game inside was played at 3.
    const Case cases[] = {
        {"a higher score with the same game", "korvane_lieutenant", 4951, one, false, ScoreCatalog::Code_ReplayMismatch,
         "refused_mismatch"},
        {"the game of another table", "korvane_cadet", 4950, one, false, ScoreCatalog::Code_ReplayMismatch,
         "refused_mismatch"},
        {"a cut replay", "korvane_lieutenant", 4950, one.substr(0, one.size() - 1), false,
         ScoreCatalog::Code_ReplayDamaged, "refused_damaged"},
        {"an empty claim of a header", "korvane_lieutenant", 4950, one.substr(0, 40), false,
         ScoreCatalog::Code_ReplayDamaged, "refused_damaged"},
        {"a header that claims more than the game made", "korvane_lieutenant", 9999,
         Edited("autopilot-1p-d1-3000.kvr", [](replay::Replay& r) { std::memcpy(r.score1, "00009999", 8); }), true,
         ScoreCatalog::Code_ReplayMismatch, "refused_mismatch"},
        {"one table's settings, another's game", "korvane_dual_squadron_leader", 6400,
         Edited("autopilot-2p-d3-3000.kvr", [](replay::Replay& r) { r.difficulty = 2; }), true,
         ScoreCatalog::Code_ReplayMismatch, "refused_mismatch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each refusal must raise its own verdict counter by exactly one.
        const double before = s.Counter(c.counter);
        const HttpResult r = s.Add(c.table, c.score, c.replay);
        EXPECT_EQ(r.status, 200);
        const long code = Field(r.body, "code");
        if (c.played) {
            ASSERT_EQ(code, ScoreCatalog::Code_Pending) << r.body;
            EXPECT_EQ(s.Verdict(Field(r.body, "ticket")), c.code);
        } else {
            EXPECT_EQ(code, c.code) << r.body;
            // A refusal before play carries no ticket field, which Field reports as -1000.
            EXPECT_EQ(Field(r.body, "ticket"), -1000) << r.body;
        }
        EXPECT_EQ(s.Counter(c.counter), before + 1);
    }
    // Nothing of it was stored, verified or not.
    for (const char* table : {"korvane_lieutenant", "korvane_cadet", "korvane_dual_squadron_leader"}) {
        // n starts at 1, so the check fails unless CountScores writes 0.
        uint64_t n = 1;
        ASSERT_TRUE(s.store->CountScores(table, &n));
        EXPECT_EQ(n, 0u) << table;
    }
    EXPECT_EQ(s.Counter("verified"), 0);
}

TEST(ScoreVerification, LimitsAndTheWatchdogCutLongGames) {
    // The idle game plays 24,327 steps (about two seconds of CPU time here); the autopilot's
    // 3,000 a tenth of that.
    const std::string idle = ReadStored("idle-2p-d2-game-over.kvr");
    const std::string one = ReadStored("autopilot-1p-d1-3000.kvr");
    {
        VerifyingServer s([&](VerifierOptions& v) {
            // maxSteps equals the autopilot game's 3,000 steps and maxBytes its size. The idle
            // game exceeds the limits and is refused without a ticket, while the autopilot game,
            // at exactly both, is accepted.
            v.maxSteps = 3000;
            v.maxBytes = one.size();
        });
        EXPECT_EQ(Field(s.Add("korvane_dual_squadron_leader", 1125, idle).body, "code"),
                  ScoreCatalog::Code_ReplayTooLong);
        EXPECT_EQ(s.Counter("refused_too_long"), 1);
        // At the limits exactly, the game is taken.
        const HttpResult r = s.Add("korvane_lieutenant", 4950, one);
        ASSERT_EQ(Field(r.body, "code"), ScoreCatalog::Code_Pending) << r.body;
        EXPECT_EQ(s.Verdict(Field(r.body, "ticket")), ScoreCatalog::Code_Verified);
    }
    {
        // Only the CPU limit is set here. The idle game gets a ticket, needs about two seconds of
        // CPU and has its worker killed at one second, giving ReplayTooLong and one kill in the
        // metrics.
        VerifyingServer s([](VerifierOptions& v) { v.cpuSeconds = 1.0; });
        HttpResult r = s.Add("korvane_dual_squadron_leader", 1125, idle);
        ASSERT_EQ(Field(r.body, "code"), ScoreCatalog::Code_Pending) << r.body;
        EXPECT_EQ(s.Verdict(Field(r.body, "ticket")), ScoreCatalog::Code_ReplayTooLong);
        EXPECT_EQ(Metric(HttpGet(s.Base() + "metrics").body, "korvane_scores_verifiers_killed_total"), 1);
        // The next game gets a fresh verifier.
        r = s.Add("korvane_lieutenant", 4950, one);
        ASSERT_EQ(Field(r.body, "code"), ScoreCatalog::Code_Pending) << r.body;
        EXPECT_EQ(s.Verdict(Field(r.body, "ticket")), ScoreCatalog::Code_Verified);
    }
}

TEST(ScoreVerification, AVerifierThatCannotJudgeFailsOnTheServersSide) {
    const std::string one = ReadStored("autopilot-1p-d1-3000.kvr");
    // A worker that ends at once, and one without the game's data.
    const std::vector<std::vector<std::string>> commands = {
        {"/bin/false"},
        {KORVANE_BIN_DIR "/korvane-scores", "--verify-worker", "--data-dir", "/nonexistent-korvane-data/"},
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(command[0]);
        // Each command gets its own server, so the failed counter starts at zero and must reach
        // one.
        VerifyingServer s([&](VerifierOptions& v) { v.command = command; });
        const HttpResult r = s.Add("korvane_lieutenant", 4950, one);
        ASSERT_EQ(Field(r.body, "code"), ScoreCatalog::Code_Pending) << r.body;
        EXPECT_EQ(s.Verdict(Field(r.body, "ticket")), ScoreCatalog::Code_VerifyFailed);
        EXPECT_EQ(s.Counter("failed"), 1);
        // Unlike Pending, VerifyFailed is not a settled add for the sender.
        EXPECT_FALSE(ScoreCatalog::AddSettled(ScoreCatalog::Code_VerifyFailed));
        uint64_t n = 1;
        ASSERT_TRUE(s.store->CountScores("korvane_lieutenant", &n));
        EXPECT_EQ(n, 0u);
    }
}

TEST(ScoreVerification, OtherRequestsAnswerWhileGamesWait) {
    // One worker and maxQueue 1 let one game run and one more wait. The idle game's roughly two
    // seconds of CPU keep the worker busy while the rest of the test runs.
    VerifyingServer s([](VerifierOptions& v) { v.maxQueue = 1; });
    const std::string idle = ReadStored("idle-2p-d2-game-over.kvr");
    // One game plays, one waits: a third finds the queue full and is to be sent again.
    HttpResult first = s.Add("korvane_dual_squadron_leader", 1125, idle);
    ASSERT_EQ(Field(first.body, "code"), ScoreCatalog::Code_Pending) << first.body;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Waits until the first game has moved from the queue to the worker, so the second fills the
    // queue instead of starting at once.
    while (s.server->VerificationsRunning() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(s.server->VerificationsRunning(), 1u);
    HttpResult second = s.Add("korvane_dual_squadron_leader", 1125, idle);
    ASSERT_EQ(Field(second.body, "code"), ScoreCatalog::Code_Pending) << second.body;
    HttpResult third = s.Add("korvane_dual_squadron_leader", 1125, idle);
    EXPECT_EQ(Field(third.body, "code"), ScoreCatalog::Code_VerifyBusy) << third.body;
    EXPECT_EQ(s.Counter("refused_busy"), 1);
    // Pending is settled for the sender, but VerifyBusy is not.
    EXPECT_TRUE(ScoreCatalog::AddSettled(ScoreCatalog::Code_Pending));
    EXPECT_FALSE(ScoreCatalog::AddSettled(ScoreCatalog::Code_VerifyBusy));

    // Requests without a game are answered while both games are still queued or playing.
    for (int i = 0; i < 20; i++) {
        // Scores 100 to 119 go to cadet, and the table's top must be 119, so each one was stored
        // during the wait.
        const HttpResult r = s.Send("cmd=add&leaderboard=korvane_cadet&score=" + std::to_string(100 + i) +
                                    "&mail=ann@example.org&salt=9");
        EXPECT_EQ(Field(r.body, "code"), ScoreCatalog::Code_Accepted) << r.body;
    }
    EXPECT_EQ(Field(s.Table("korvane_cadet", "&verified=0"), "score"), 119);
    EXPECT_EQ(HttpGet(s.Base() + "healthz").status, 200);
    // VerificationsBusy is still above zero, which shows the plain requests were answered while
    // games were in flight.
    EXPECT_GT(s.server->VerificationsBusy(), 0u);
    EXPECT_EQ(s.Verdict(Field(first.body, "ticket")), ScoreCatalog::Code_Verified);
    EXPECT_EQ(s.Verdict(Field(second.body, "ticket")), ScoreCatalog::Code_Verified);
}

TEST(ScoreVerification, TheGameSendsItsScoreWithItsReplay) {
    VerifyingServer s;
    const std::string one = ReadStored("autopilot-1p-d1-3000.kvr");
    // The replay file is placed in the server's folder so ReleaseGameScore can read it by path.
    const std::string path = s.dir.Path() + "/game.kvr";
    std::ofstream(path, std::ios::binary) << one;
    Settings settings;
    Leaderboards boards(&settings);
    settings.Set("online_score_url", s.Base().c_str());
    boards.AddGameTables();
    boards.SetPlayer("Ann", "ann@example.org");
    ASSERT_TRUE(boards.Flush(10000));
    // Registration goes out on this flush; IsRegistered is checked only after the flush returned
    // true.
    ASSERT_TRUE(boards.IsRegistered());

    // The game over comes before the replay is written: the score waits for it.
    boards.HoldGameScore();
    Leaderboard_TableEntry e;
    e.score = 4950;
    e.date = Leaderboard_FinishedGame;
    // TableByIndex(1) is korvane_lieutenant, the table the checks below read.
    boards.SubmitScore(boards.TableByIndex(1), e);
    ASSERT_TRUE(boards.Flush(10000));
    // While the score is held, the flush sends nothing: no verification ran, and the all-scores
    // view has no score field.
    EXPECT_EQ(s.Counter("verified"), 0);
    EXPECT_EQ(Field(s.Table("korvane_lieutenant", "&verified=0"), "score"), -1000);
    // Releasing with the replay path sends the held score together with that file.
    boards.ReleaseGameScore(path.c_str());
    ASSERT_TRUE(boards.Flush(10000));
    EXPECT_EQ(boards.OutboxCount(), 0u);  // taken: pending is settled
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (s.Counter("verified") < 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(s.Counter("verified"), 1);

    // The game's online table (verified only, its default) shows the row with its replay.
    Leaderboard_Table* table = boards.TableByIndex(1);
    // EntryAt is called once before the flush and again after it, when row 1 must be present with
    // its verified flag and replay id.
    boards.SetOnlineMode(1);
    boards.EntryAt(table, 1, false);
    ASSERT_TRUE(boards.Flush(10000));
    const Leaderboard_TableEntry* row = boards.EntryAt(table, 1, false);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->score, 4950u);
    EXPECT_TRUE(row->verified);
    EXPECT_GT(row->replay, 0u);
    EXPECT_TRUE(HttpGet(s.Base() + "replay/" + std::to_string(row->replay)).body == one);

    // A game that was not kept goes as before: stored, unverified, not in the verified view.
    boards.HoldGameScore();
    e.score = 777;
    boards.SubmitScore(boards.TableByIndex(1), e);
    // An empty path releases the score without a replay, so it is stored as a plain unverified
    // add.
    boards.ReleaseGameScore("");
    ASSERT_TRUE(boards.Flush(10000));
    // The all view still leads with 4950 and also lists 777; the default view leaves 777 out.
    EXPECT_EQ(Field(s.Table("korvane_lieutenant", "&verified=0"), "score"), 4950);
    EXPECT_NE(s.Table("korvane_lieutenant", "&verified=0").find("<score value=\"777\"/>"), std::string::npos);
    EXPECT_EQ(s.Table("korvane_lieutenant", "").find("<score value=\"777\"/>"), std::string::npos);
    EXPECT_EQ(s.Counter("verified"), 1);
}

TEST(ScoreVerification, AGameTheServiceHasNoRoomForStaysInTheOutbox) {
    // No verifier may take a game: every game is refused for now.
    VerifyingServer s([](VerifierOptions& v) { v.maxQueue = 0; });
    const std::string path = s.dir.Path() + "/game.kvr";
    std::ofstream(path, std::ios::binary) << ReadStored("autopilot-1p-d1-3000.kvr");
    Settings settings;
    Leaderboards boards(&settings);
    settings.Set("online_score_url", s.Base().c_str());
    boards.AddGameTables();
    boards.SetPlayer("Ann", "ann@example.org");
    ASSERT_TRUE(boards.Flush(10000));
    boards.HoldGameScore();
    Leaderboard_TableEntry e;
    e.score = 4950;
    e.date = Leaderboard_FinishedGame;
    boards.SubmitScore(boards.TableByIndex(1), e);
    boards.ReleaseGameScore(path.c_str());
    ASSERT_TRUE(boards.Flush(10000));
    EXPECT_EQ(s.Counter("refused_busy"), 1);
    // The busy refusal is not settled, so the client keeps the score and one entry remains in the
    // outbox.
    EXPECT_EQ(boards.OutboxCount(), 1u);
}

}  // namespace
