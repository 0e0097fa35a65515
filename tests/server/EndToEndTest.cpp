// The game's client against the korvane-scores program over 127.0.0.1: every request
// of the service, several players, achievements, log-out, and a server killed and
// started again on the same file without losing a score.

#include "ServerTestSupport.h"
#include "tests/server/ServerProcess.h"

#include "engine/core/Settings.h"
#include "engine/scores/WebAccess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

struct Replies {
    std::vector<std::pair<int, std::string>> got;
    void On(int code, const StringDyn& m) { got.push_back({code, m.CStr()}); }
};

// One game installation.
struct Game {
    Settings settings;
    Leaderboards boards{&settings};
    Replies replies;
    explicit Game(const std::string& url) {
        settings.Set("online_score_url", url.c_str());
        boards.AddGameTables();
        for (int i = 0; i < 4; i++) boards.AddAchievement(i, "", "t", ("ach_" + std::to_string(i)).c_str());
        boards.serviceAnswer = Closure_2<int, const StringDyn&>(&replies, &Replies::On);
        // These games send their scores without replays: unverified, so read with all scores.
        boards.SetOnlineVerifiedOnly(false);
    }
    void Submit(int table, uint32_t score) {
        Leaderboard_TableEntry e;
        e.score = score;
        e.date = Leaderboard_FinishedGame;
        boards.SubmitScore(boards.TableByIndex(table), e);
    }
    std::vector<std::pair<std::string, uint32_t>> Online(int table) {
        Leaderboard_Table* t = boards.TableByIndex(table);
        boards.SetOnlineMode(0);
        boards.SetOnlineMode(1);
        boards.EntryAt(t, 1, false);
        EXPECT_TRUE(boards.Flush(10000));
        std::vector<std::pair<std::string, uint32_t>> rows;
        for (uint32_t r = 1;; r++) {
            Leaderboard_TableEntry* e = boards.EntryAt(t, r, false);
            if (!e) break;
            rows.push_back({e->name.CStr(), e->score});
        }
        return rows;
    }
};

}  // namespace

TEST(EndToEnd, GameClientAgainstTheServerProgram) {
    TempDir dir;
    const std::string db = dir.Path() + "/scores.db";
    auto server = std::make_unique<ServerProcess>(db);
    ASSERT_GT(server->Port(), 0) << server->Log();

    Game ann(server->Url()), bob(server->Url()), cy(server->Url());
    ann.boards.SetPlayer("Ann", "ann@example.org");
    bob.boards.SetPlayer("Bob <b>", "bob@example.org");
    cy.boards.SetPlayer("Cy", "cy@example.org");
    for (Game* g : {&ann, &bob, &cy}) {
        ASSERT_TRUE(g->boards.Flush(10000));
        ASSERT_EQ(g->replies.got.size(), 1u);
        EXPECT_EQ(g->replies.got[0].first, 1);  // registered
        EXPECT_TRUE(g->boards.IsRegistered());
    }
    EXPECT_EQ(bob.replies.got[0].second, "Registered. Welcome, Bob <b>.");

    // One after the other: Bob's 6000 arrives before Cy's and ranks above it.
    ann.Submit(0, 5000);
    ann.Submit(0, 7000);
    ASSERT_TRUE(ann.boards.Flush(10000));
    bob.Submit(0, 6000);
    ASSERT_TRUE(bob.boards.Flush(10000));
    cy.Submit(0, 6000);
    cy.Submit(4, 123456);
    ASSERT_TRUE(cy.boards.Flush(10000));

    const auto rows = ann.Online(0);
    const std::vector<std::pair<std::string, uint32_t>> expected = {
        {"Ann", 7000}, {"Bob <b>", 6000}, {"Cy", 6000}, {"Ann", 5000}};
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(cy.Online(4), (std::vector<std::pair<std::string, uint32_t>>{{"Cy", 123456}}));
    // The verified view (the game's default) holds none of them.
    ann.boards.SetOnlineVerifiedOnly(true);
    EXPECT_TRUE(ann.Online(0).empty());
    ann.boards.SetOnlineVerifiedOnly(false);
    EXPECT_TRUE(ann.Online(7).empty());

    // Achievements: one earned in play goes up; another machine of the same player
    // gets it with its registration.
    ann.boards.Unlock(ann.boards.AchievementByIndex(2), true);
    ASSERT_TRUE(ann.boards.Flush(10000));
    EXPECT_TRUE(ann.boards.AchievementByIndex(2)->IsSynchronised());
    Game annLaptop(server->Url());
    annLaptop.boards.Unlock(annLaptop.boards.AchievementByIndex(3), false);  // earned offline before
    annLaptop.boards.SetPlayer("Ann", "ann@example.org");
    ASSERT_TRUE(annLaptop.boards.Flush(10000));
    EXPECT_EQ(annLaptop.replies.got[0].first, 2);  // a known player
    EXPECT_TRUE(annLaptop.boards.AchievementByIndex(2)->IsUnlocked());
    EXPECT_FALSE(annLaptop.boards.AchievementByIndex(1)->IsUnlocked());
    // ... and its own offline achievement was sent up after the registration.
    Game annThird(server->Url());
    annThird.boards.SetPlayer("Ann", "ann@example.org");
    ASSERT_TRUE(annThird.boards.Flush(10000));
    EXPECT_TRUE(annThird.boards.AchievementByIndex(3)->IsUnlocked());

    // Log out: the mail is forgotten and nothing more is sent.
    cy.boards.SetPlayer("Cy", "");
    EXPECT_FALSE(cy.boards.IsRegistered());
    cy.Submit(0, 99999);
    ASSERT_TRUE(cy.boards.Flush(10000));

    // Killed without warning, started again on the same file: nothing lost.
    EXPECT_TRUE(WIFSIGNALED(server->Stop(SIGKILL)));
    server = std::make_unique<ServerProcess>(db);
    ASSERT_GT(server->Port(), 0) << server->Log();
    Game check(server->Url());
    check.boards.SetPlayer("Bob <b>", "bob@example.org");
    ASSERT_TRUE(check.boards.Flush(10000));
    EXPECT_EQ(check.Online(0), expected);

    // The log has one line per request and no mail address; SIGTERM stops cleanly.
    const int status = server->Stop(SIGTERM);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(server->Log().find("GET /tallyscores.php 200 register 2"), std::string::npos) << server->Log();
    EXPECT_NE(server->Log().find("stopped (SIGTERM)"), std::string::npos);
    EXPECT_EQ(server->Log().find("@example.org"), std::string::npos);
}

TEST(EndToEnd, TablesOptionListsTheGameTables) {
    FILE* p = popen(KORVANE_BIN_DIR "/korvane-scores --tables", "r");
    ASSERT_NE(p, nullptr);
    char line[256];
    std::vector<std::string> ids;
    while (fgets(line, sizeof(line), p)) {
        std::string s = line;
        if (!s.empty() && s.back() == '\n') s.pop_back();
        ids.push_back(s);
    }
    EXPECT_EQ(pclose(p), 0);
    Leaderboards b(nullptr);
    b.AddGameTables();
    ASSERT_EQ(ids.size(), b.TableCount());
    for (uint32_t i = 0; i < b.TableCount(); i++) EXPECT_EQ(ids[i], b.TableByIndex(int(i))->ServiceId().CStr());
}

TEST(EndToEnd, BadCommandLinesAreRefused) {
    for (const char* args : {"", "--listen 127.0.0.1:0", "--listen nowhere --db /tmp/x.db", "--db /tmp/x.db",
                             "--listen 127.0.0.1:0 --db /tmp/x.db --postgres x", "--frobnicate"}) {
        const std::string cmd = std::string(KORVANE_BIN_DIR "/korvane-scores ") + args + " 2>/dev/null";
        const int status = std::system(cmd.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << args;
    }
}

// HTTPS: the game's client against the server speaking TLS with a certificate made for
// 127.0.0.1. Verification stays on: without trusting that certificate the request fails.
TEST(EndToEnd, Https) {
    TempDir dir;
    const std::string cert = dir.Path() + "/cert.pem", key = dir.Path() + "/key.pem";
    const std::string make =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
        "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
        key + "' -out '" + cert + "' >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) GTEST_SKIP() << "HTTPS test skipped: openssl cannot make a certificate here";
    ServerProcess server(dir.Path() + "/scores.db", {"--tls-cert", cert, "--tls-key", key});
    ASSERT_GT(server.Port(), 0) << server.Log();
    const std::string url = "https://127.0.0.1:" + std::to_string(server.Port()) + "/";

    {
        Game untrusted(url);
        untrusted.boards.SetPlayer("Ann", "ann@example.org");
        ASSERT_TRUE(untrusted.boards.Flush(15000));
        EXPECT_FALSE(untrusted.boards.IsRegistered());  // an unknown certificate is refused
    }
    WebAccess::SetTrustedCertificates(cert.c_str());
    Game ann(url);
    ann.boards.SetPlayer("Ann", "ann@example.org");
    ASSERT_TRUE(ann.boards.Flush(15000));
    EXPECT_TRUE(ann.boards.IsRegistered());
    ann.Submit(3, 4321);
    ASSERT_TRUE(ann.boards.Flush(15000));
    EXPECT_EQ(ann.Online(3), (std::vector<std::pair<std::string, uint32_t>>{{"Ann", 4321}}));
    WebAccess::SetTrustedCertificates(nullptr);
}

namespace {

// A self-signed certificate for 127.0.0.1 and its key; false when openssl cannot run.
bool MakeCertificate(const std::string& cert, const std::string& key) {
    const std::string make =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
        "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
        key + "' -out '" + cert + "' >/dev/null 2>&1";
    return std::system(make.c_str()) == 0;
}

std::string FileText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void Copy(const std::string& from, const std::string& to) {
    // Written beside and renamed over, as a certificate renewal does.
    std::ofstream(to + ".new", std::ios::binary) << FileText(from);
    std::rename((to + ".new").c_str(), to.c_str());
}

// A GET over HTTPS trusting the certificates in `ca`; the status, 0 on failure.
long TlsGet(CURL* c, const std::string& url, const std::string& ca) {
    std::string body;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &CollectInto);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 10000L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    long status = 0;
    if (curl_easy_perform(c) == CURLE_OK) curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

}  // namespace

// SIGHUP: a renewed certificate is served to new connections while an open one goes on;
// a broken renewal keeps the previous pair.
TEST(EndToEnd, SighupRenewsTheCertificateWithoutDroppingConnections) {
    TempDir dir;
    const std::string d = dir.Path() + "/";
    if (!MakeCertificate(d + "a.pem", d + "a.key") || !MakeCertificate(d + "b.pem", d + "b.key"))
        GTEST_SKIP() << "openssl cannot make a certificate here";
    std::ofstream(d + "both.pem") << FileText(d + "a.pem") << FileText(d + "b.pem");
    Copy(d + "a.pem", d + "cert.pem");
    Copy(d + "a.key", d + "key.pem");
    ServerProcess server(d + "scores.db", {"--tls-cert", d + "cert.pem", "--tls-key", d + "key.pem"});
    ASSERT_GT(server.Port(), 0) << server.Log();
    const std::string url = "https://127.0.0.1:" + std::to_string(server.Port()) + "/healthz";

    CURL* open = curl_easy_init();  // kept alive across the renewal
    ASSERT_EQ(TlsGet(open, url, d + "both.pem"), 200);
    auto fresh = [&](const std::string& ca) {
        CURL* c = curl_easy_init();
        const long status = TlsGet(c, url, ca);
        curl_easy_cleanup(c);
        return status;
    };
    EXPECT_EQ(fresh(d + "a.pem"), 200);
    EXPECT_EQ(fresh(d + "b.pem"), 0);

    Copy(d + "b.pem", d + "cert.pem");
    Copy(d + "b.key", d + "key.pem");
    size_t mark = server.Log().size();
    server.Signal(SIGHUP);
    ASSERT_TRUE(server.WaitForLog("reloaded the TLS certificate", mark)) << server.Log();
    EXPECT_EQ(fresh(d + "b.pem"), 200);
    EXPECT_EQ(fresh(d + "a.pem"), 0);
    EXPECT_EQ(TlsGet(open, url, d + "both.pem"), 200);
    long connects = -1;
    curl_easy_getinfo(open, CURLINFO_NUM_CONNECTS, &connects);
    EXPECT_EQ(connects, 0) << "the open connection was dropped";
    curl_easy_cleanup(open);

    // A key that is not the certificate's: refused, B stays.
    Copy(d + "a.key", d + "key.pem");
    mark = server.Log().size();
    server.Signal(SIGHUP);
    ASSERT_TRUE(server.WaitForLog("the previous certificate stays", mark)) << server.Log();
    EXPECT_NE(server.Log().find("not the certificate's", mark), std::string::npos) << server.Log();
    EXPECT_EQ(fresh(d + "b.pem"), 200);
    const int status = server.Stop(SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A configuration file, the JSON log, and backups made and restored by the program.
TEST(EndToEnd, ConfigJsonLogAndBackupsFromTheProgram) {
    TempDir dir;
    const std::string d = dir.Path() + "/";
    std::ofstream(d + "korvane-scores.conf") << "# the service\n"
                                             << "listen 127.0.0.1:0\n"
                                             << "  db   " << d << "scores.db  \n"
                                             << "log-format json\n\n";
    {
        ServerProcess server("", {"--config", d + "korvane-scores.conf"});
        ASSERT_GT(server.Port(), 0) << server.Log();
        Game ann(server.Url());
        ann.boards.SetPlayer("Ann", "ann@example.org");
        ASSERT_TRUE(ann.boards.Flush(10000));
        ann.Submit(0, 4321);
        ASSERT_TRUE(ann.boards.Flush(10000));
        EXPECT_EQ(HttpGet(server.Url() + "healthz").status, 200);
        ASSERT_EQ(WEXITSTATUS(server.Stop(SIGTERM)), 0);
        std::istringstream lines(server.Log());
        int n = 0;
        for (std::string line; std::getline(lines, line); n++) {
            EXPECT_EQ(line.compare(0, 9, "{\"time\":\""), 0) << line;
            EXPECT_EQ(line.back(), '}') << line;
        }
        EXPECT_GE(n, 5);  // serving, register, add, healthz, stopped
        EXPECT_NE(server.Log().find("\"command\":\"add\",\"code\":3"), std::string::npos) << server.Log();
        EXPECT_NE(server.Log().find("\"message\":\"stopped (SIGTERM)\"}"), std::string::npos) << server.Log();
    }
    auto run = [](const std::string& args) {
        const int status = std::system((KORVANE_BIN_DIR "/korvane-scores " + args + " 2>/dev/null").c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    ASSERT_EQ(run("--db " + d + "scores.db --export " + d + "backup.jsonl"), 0);
    EXPECT_NE(FileText(d + "backup.jsonl").find("\"score\":4321"), std::string::npos);
    ASSERT_EQ(run("--db " + d + "copy.db --import " + d + "backup.jsonl"), 0);
    ASSERT_EQ(run("--db " + d + "copy.db --export " + d + "again.jsonl"), 0);
    EXPECT_EQ(FileText(d + "again.jsonl"), FileText(d + "backup.jsonl"));
    // Into a store that holds data, or a damaged file: exit 1, with the line named.
    EXPECT_EQ(run("--db " + d + "copy.db --import " + d + "backup.jsonl"), 1);
    std::ofstream(d + "bad.jsonl") << "{\"korvane_scores_backup\":1}\n{\"type\":\"player\"\n";
    const std::string out = d + "import.log";
    const int status = std::system(
        (KORVANE_BIN_DIR "/korvane-scores --db " + d + "new.db --import " + d + "bad.jsonl 2>'" + out + "'").c_str());
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(FileText(out).find("bad.jsonl line 2: "), std::string::npos) << FileText(out);
    EXPECT_EQ(run("--db " + d + "x.db --export " + d + "a --import " + d + "b"), 2);
    EXPECT_EQ(run("--config " + d + "no-such.conf"), 2);
}
