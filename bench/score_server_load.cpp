// Load test of the score server, on 127.0.0.1 only and bounded: 8 clients send 500
// score submissions each (a new connection per request, as the game does), then every
// accepted score must be in the store. Prints requests per second and the p50/p99
// latency; exits 1 when a score was lost or a request failed.
//
//   bench_score_server_load [clients] [requests-per-client] [--keep-alive] [--postgres CONNINFO]

#include "engine/core/StringDyn.h"
#include "engine/scores/Leaderboards.h"
#include "engine/scores/ScoreCatalog.h"
#include "server/ScoreServer.h"
#include "server/ScoreStore.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::string Package(const std::string& text) {
    StringDyn url;
    Leaderboards::BuildRequestUrl("", ScoreCatalog::kDefaultRequestKey, StringDyn(text.c_str()), url);
    const std::string u = url.CStr();
    return u.substr(u.find('=') + 1);
}

size_t Collect(char* d, size_t s, size_t n, void* out) {
    static_cast<std::string*>(out)->append(d, s * n);
    return s * n;
}

}  // namespace

int main(int argc, char** argv) {
    int clients = 8, perClient = 500;
    bool keepAlive = false;
    std::string postgres;
    int positional = 0;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--keep-alive") == 0)
            keepAlive = true;
        else if (std::strcmp(argv[i], "--postgres") == 0 && i + 1 < argc)
            postgres = argv[++i];
        else if (positional++ == 0)
            clients = std::max(1, std::min(64, std::atoi(argv[i])));
        else
            perClient = std::max(1, std::min(100000, std::atoi(argv[i])));
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);
    char tmpl[] = "/tmp/korvane-load-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    // A PostgreSQL database is used as it is: give it an empty one.
    auto store = postgres.empty() ? MakeSqliteStore(dir + "/scores.db") : MakePostgresStore(postgres);
    std::string error;
    if (!store->Open(error)) {
        std::fprintf(stderr, "store: %s\n", error.c_str());
        return 1;
    }
    ScoreServerOptions o;
    o.requestKey = ScoreCatalog::kDefaultRequestKey;
    o.ratePerSecond = 0;  // one address sends everything here
    o.log = nullptr;
    ScoreServer server(store.get(), o);
    if (!server.Start(error)) {
        std::fprintf(stderr, "server: %s\n", error.c_str());
        return 1;
    }
    const std::string base = "http://127.0.0.1:" + std::to_string(server.Port()) + "/tallyscores.php?package=";

    // Requests are packed before the clock starts: the load is the server's.
    std::vector<std::vector<std::string>> urls(static_cast<size_t>(clients));
    for (int c = 0; c < clients; c++) {
        const std::string mail = "pilot" + std::to_string(c) + "@load.test";
        urls[size_t(c)].push_back(base + Package("cmd=register&mail=" + mail + "&name=P" + std::to_string(c)));
        for (int i = 0; i < perClient; i++)
            urls[size_t(c)].push_back(
                base + Package("cmd=add&leaderboard=" + std::string(ScoreCatalog::kTables[c % 8].storeId) + "&score=" +
                               std::to_string(1 + c * 100000 + i) + "&mail=" + mail + "&salt=" + std::to_string(i)));
    }

    std::vector<std::vector<double>> latencies(static_cast<size_t>(clients));
    std::atomic<int> accepted{0}, failed{0};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; c++)
        threads.emplace_back([&, c] {
            CURL* h = curl_easy_init();
            curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 10000L);
            curl_easy_setopt(h, CURLOPT_FORBID_REUSE, keepAlive ? 0L : 1L);
            std::string body;
            curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Collect);
            curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
            for (size_t i = 0; i < urls[size_t(c)].size(); i++) {
                body.clear();
                curl_easy_setopt(h, CURLOPT_URL, urls[size_t(c)][i].c_str());
                const auto t0 = std::chrono::steady_clock::now();
                const CURLcode rc = curl_easy_perform(h);
                const auto t1 = std::chrono::steady_clock::now();
                if (i > 0) latencies[size_t(c)].push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
                const bool ok = rc == CURLE_OK &&
                                body.find(i == 0 ? "<code value=\"1\"/>" : "<code value=\"3\"/>") != std::string::npos;
                if (!ok)
                    failed++;
                else if (i > 0)
                    accepted++;
            }
            curl_easy_cleanup(h);
        });
    for (auto& t : threads) t.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::vector<double> all;
    for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
    std::sort(all.begin(), all.end());
    auto pct = [&](double p) {
        return all.empty() ? 0.0 : all[std::min(all.size() - 1, size_t(p * double(all.size())))];
    };

    uint64_t stored = 0;
    for (const auto& t : ScoreCatalog::kTables) {
        uint64_t n = 0;
        if (store->CountScores(t.storeId, &n)) stored += n;
    }
    server.Stop();
    std::system(("rm -rf '" + dir + "'").c_str());

    const int total = clients * (perClient + 1);
    std::printf("%s store, clients %d x %d submissions (+1 registration each), %s connections\n",
                postgres.empty() ? "SQLite" : "PostgreSQL", clients, perClient, keepAlive ? "kept-alive" : "new");
    std::printf("requests %d in %.3f s: %.0f requests/s\n", total, seconds, double(total) / seconds);
    std::printf("submission latency: p50 %.3f ms, p99 %.3f ms, max %.3f ms\n", pct(0.50), pct(0.99),
                all.empty() ? 0.0 : all.back());
    std::printf("accepted %d, failed %d, stored %llu\n", accepted.load(), failed.load(), (unsigned long long)stored);
    const bool ok = failed == 0 && stored == uint64_t(accepted.load()) && accepted == clients * perClient;
    std::printf("%s\n", ok ? "OK: every accepted score is stored" : "FAIL");
    return ok ? 0 : 1;
}
