// Verification speed: how many five-minute games one core plays again a second, and what the
// score server does with verification on (127.0.0.1 only, bounded).
//
// 1. A five-minute game (15,000 steps at 50 a second) is recorded by the autopilot, then
//    played again in this process until 10 s have passed: verifications per second per core
//    (target: at least 4).
// 2. The server with its verifier pool (korvane-scores --verify-worker beside this program):
//    plain adds (no replay) alone, then the same while games sent with their replays keep
//    the pool busy. Prints both rates, their ratio, and the games verified a second.
//
//   bench_verify [seconds]

#include "bench/ServiceRequests.h"
#include "engine/core/StringDyn.h"
#include "engine/scores/Leaderboards.h"
#include "engine/scores/ScoreCatalog.h"
#include "game/replay/Replay.h"
#include "game/replay/Verify.h"
#include "server/ScoreServer.h"
#include "server/ScoreStore.h"
#include "tools/runner/Session.h"

#include <curl/curl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string kBin = KORVANE_BIN_DIR;

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double CpuNow() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}


// One request; the answer's body ("" when it failed).
std::string Call(CURL* c, const std::string& url, const std::string* post) {
    std::string body;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 10000L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    struct curl_slist* h = nullptr;
    if (post) {
        h = curl_slist_append(h, "Content-Type: application/octet-stream");
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, post->data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, long(post->size()));
    } else {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, h);
    const bool ok = curl_easy_perform(c) == CURLE_OK;
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(h);
    return ok ? body : std::string();
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 10.0;
    char tmpl[] = "/tmp/korvane-verify-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    const std::string res = kBin + "/res/";

    // ---- 1. one core ----
    runner::RunConfig game;
    game.resFolder = res;
    game.start = runner::Start::onePlayer;
    game.difficulty = 1;
    game.autopilot = true;
    game.steps = 15000;
    game.recordReplay = dir + "/five-minutes.kvr";
    std::string error;
    if (!runner::runSession(game, runner::RowSink(), &error)) {
        std::fprintf(stderr, "recording: %s\n", error.c_str());
        return 1;
    }
    std::ifstream in(game.recordReplay, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    replay::Replay kept;
    if (!replay::Decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), kept, &error)) {
        std::fprintf(stderr, "replay: %s\n", error.c_str());
        return 1;
    }
    int played = 0;
    const double cpu0 = CpuNow(), wall0 = Now();
    while (Now() - wall0 < seconds) {
        const replay::VerifyResult v = replay::Verify(kept, res, replay::VerifyLimits());
        if (v.verdict != replay::Verdict::matches) {
            std::fprintf(stderr, "verification: %s\n", v.reason.c_str());
            return 1;
        }
        played++;
    }
    const double cpu = CpuNow() - cpu0;
    std::printf(
        "one core: a game of %u steps (%.1f minutes at 50 a second, %zu bytes) verified %d times in %.2f s "
        "of CPU time: %.2f verifications a second per core (target 4)\n",
        kept.steps, kept.steps / 50.0 / 60.0, bytes.size(), played, cpu, played / cpu);

    // ---- 2. the server ----
    curl_global_init(CURL_GLOBAL_DEFAULT);
    auto store = MakeSqliteStore(dir + "/scores.db");
    if (!store->Open(error)) {
        std::fprintf(stderr, "store: %s\n", error.c_str());
        return 1;
    }
    ScoreServerOptions o;
    o.requestKey = ScoreCatalog::kDefaultRequestKey;
    o.ratePerSecond = 0;
    o.log = nullptr;
    o.verify.command = {kBin + "/korvane-scores", "--verify-worker", "--data-dir", res};
    o.verify.workers = VerifierPool::DefaultWorkers();
    o.verify.maxQueue = 100000;
    ScoreServer server(store.get(), o);
    if (!server.Start(error)) {
        std::fprintf(stderr, "server: %s\n", error.c_str());
        return 1;
    }
    const std::string base = "http://127.0.0.1:" + std::to_string(server.Port()) + "/tallyscores.php?package=";
    CURL* c = curl_easy_init();
    Call(c, base + Package("cmd=register&mail=bench@example.org&name=Bench"), nullptr);
    const std::string plainAdd = base + Package("cmd=add&leaderboard=korvane_cadet&score=1234&mail=bench@example.org");
    const std::string gameAdd =
        base + Package("cmd=add&leaderboard=korvane_lieutenant&score=" + std::to_string(std::atoi(kept.score1)) +
                       "&mail=bench@example.org");
    // Plain adds for a while, one client; the rate a second.
    auto plainRate = [&](double span) {
        int n = 0;
        const double t0 = Now();
        while (Now() - t0 < span) {
            if (Call(c, plainAdd, nullptr).find("<code value=\"3\"/>") == std::string::npos) return -1.0;
            n++;
        }
        return n / (Now() - t0);
    };
    const double alone = plainRate(seconds / 2);
    // Games from a second client, as fast as the server takes them, while plain adds go on.
    std::atomic<bool> stop{false};
    std::atomic<int> queued{0};
    std::thread games([&] {
        CURL* g = curl_easy_init();
        while (!stop) {
            if (Call(g, gameAdd, &bytes).find("<code value=\"4\"/>") != std::string::npos) queued++;
            while (!stop && server.VerificationsBusy() > size_t(o.verify.workers) * 4)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        curl_easy_cleanup(g);
    });
    const double busyFrom = Now();
    const double busy = plainRate(seconds);
    const double busySpan = Now() - busyFrom;
    stop = true;
    games.join();
    const std::string metrics = Call(c, "http://127.0.0.1:" + std::to_string(server.Port()) + "/metrics", nullptr);
    const std::string sample = "korvane_scores_verifications_total{verdict=\"verified\"} ";
    const size_t at = metrics.find(sample);
    const long verified = at == std::string::npos ? -1 : std::atol(metrics.c_str() + at + sample.size());
    std::printf(
        "server (%d verifier processes): plain adds %.0f/s alone, %.0f/s while games are verified "
        "(ratio %.2f); %d games queued, %ld verified in %.1f s: %.2f verified a second\n",
        o.verify.workers, alone, busy, alone > 0 ? busy / alone : 0.0, queued.load(), verified, busySpan,
        verified / busySpan);
    curl_easy_cleanup(c);
    server.Stop();
    std::system(("rm -rf '" + dir + "'").c_str());
    return alone > 0 && busy > 0 && verified > 0 ? 0 : 1;
}
