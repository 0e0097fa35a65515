// Load test of the score server, on 127.0.0.1 only and bounded: 8 clients send 500
// score submissions each (a new connection per request, as the game does), then every
// accepted score must be in the store. Prints requests per second and the p50/p99
// latency; exits 1 when a score was lost or a request failed.
//
// With --slow N the same load runs three times: alone, then while N slow clients from
// 127.0.0.2 to 127.0.0.9 trickle a header line every half second (coming back when the
// server drops them), and alone once more; it prints the requests per second during the
// flood as a ratio of the mean of the two runs alone.
//
//   bench_score_server_load [clients] [requests-per-client] [--keep-alive] [--postgres CONNINFO] [--slow N]

#include "bench/ServiceRequests.h"
#include "engine/core/StringDyn.h"
#include "engine/scores/Leaderboards.h"
#include "engine/scores/ScoreCatalog.h"
#include "server/ScoreServer.h"
#include "server/ScoreStore.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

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


// Slow clients holding connections until `stop`: each sends a request line, then one
// header line every half second, and connects again when the server drops it.
void Trickle(int port, int count, const std::atomic<bool>& stop, std::atomic<int>& open, std::atomic<int>& dropped) {
    std::vector<int> fds(size_t(count), -1);
    auto connectFrom = [&](size_t i) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in from{}, to{};
        from.sin_family = to.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(0x7F000002u + uint32_t(i % 8));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(uint16_t(port));
        const char line[] = "GET /tallyscores.php HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof(from)) != 0 ||
            connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0 ||
            send(fd, line, sizeof(line) - 1, MSG_NOSIGNAL) < 0) {
            close(fd);
            return;
        }
        fds[i] = fd;
    };
    auto next = std::chrono::steady_clock::now();
    while (!stop) {
        if (std::chrono::steady_clock::now() >= next) {
            int n = 0;
            for (size_t i = 0; i < fds.size(); i++) {
                if (fds[i] < 0) connectFrom(i);
                if (fds[i] >= 0 && send(fds[i], "X-Slow: 1\r\n", 11, MSG_NOSIGNAL) < 0) {
                    close(fds[i]);
                    fds[i] = -1;
                }
                n += fds[i] >= 0;
            }
            open = n;
            next += std::chrono::milliseconds(500);
        }
        std::vector<pollfd> polls;
        for (int fd : fds)
            if (fd >= 0) polls.push_back(pollfd{fd, POLLIN, 0});
        if (poll(polls.data(), polls.size(), 50) > 0)
            for (const pollfd& p : polls)
                if (p.revents != 0)
                    for (int& fd : fds)
                        if (fd == p.fd) {
                            close(fd);
                            fd = -1;
                            dropped++;
                        }
    }
    for (int fd : fds)
        if (fd >= 0) close(fd);
}

}  // namespace

int main(int argc, char** argv) {
    int clients = 8, perClient = 500, slow = 0;
    bool keepAlive = false;
    std::string postgres;
    int positional = 0;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--keep-alive") == 0)
            keepAlive = true;
        else if (std::strcmp(argv[i], "--postgres") == 0 && i + 1 < argc)
            postgres = argv[++i];
        else if (std::strcmp(argv[i], "--slow") == 0 && i + 1 < argc)
            slow = std::max(0, std::min(512, std::atoi(argv[++i])));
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

    struct Run {
        double seconds = 0;
        int accepted = 0, failed = 0;
        std::vector<double> latencies;  // ms, sorted
        double Percentile(double p) const {
            return latencies.empty() ? 0.0
                                     : latencies[std::min(latencies.size() - 1, size_t(p * double(latencies.size())))];
        }
    };
    // One load run; `tag` keeps the players of each run apart.
    auto load = [&](const std::string& tag) {
        // Requests are packed before the clock starts: the load is the server's.
        std::vector<std::vector<std::string>> urls(static_cast<size_t>(clients));
        for (int c = 0; c < clients; c++) {
            const std::string mail = "pilot" + std::to_string(c) + tag + "@load.test";
            urls[size_t(c)].push_back(base + Package("cmd=register&mail=" + mail + "&name=P" + std::to_string(c)));
            for (int i = 0; i < perClient; i++)
                urls[size_t(c)].push_back(
                    base + Package("cmd=add&leaderboard=" + std::string(ScoreCatalog::kTables[c % 8].storeId) +
                                   "&score=" + std::to_string(1 + c * 100000 + i) + "&mail=" + mail +
                                   "&salt=" + std::to_string(i)));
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
                    if (i > 0)
                        latencies[size_t(c)].push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
                    const bool ok = rc == CURLE_OK && body.find(i == 0 ? "<code value=\"1\"/>"
                                                                       : "<code value=\"3\"/>") != std::string::npos;
                    if (!ok)
                        failed++;
                    else if (i > 0)
                        accepted++;
                }
                curl_easy_cleanup(h);
            });
        for (auto& t : threads) t.join();
        Run r;
        r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        r.accepted = accepted;
        r.failed = failed;
        for (auto& l : latencies) r.latencies.insert(r.latencies.end(), l.begin(), l.end());
        std::sort(r.latencies.begin(), r.latencies.end());
        return r;
    };
    const int total = clients * (perClient + 1);
    auto report = [&](const char* what, const Run& r) {
        std::printf("%s: requests %d in %.3f s: %.0f requests/s\n", what, total, r.seconds, double(total) / r.seconds);
        std::printf("%s: submission latency: p50 %.3f ms, p99 %.3f ms, max %.3f ms\n", what, r.Percentile(0.50),
                    r.Percentile(0.99), r.latencies.empty() ? 0.0 : r.latencies.back());
    };

    std::printf("%s store, clients %d x %d submissions (+1 registration each), %s connections\n",
                postgres.empty() ? "SQLite" : "PostgreSQL", clients, perClient, keepAlive ? "kept-alive" : "new");
    std::vector<Run> runs = {load("")};
    report(slow > 0 ? "alone" : "all", runs[0]);
    if (slow > 0) {
        std::atomic<bool> stop{false};
        std::atomic<int> open{0}, dropped{0};
        std::thread flood(Trickle, server.Port(), slow, std::cref(stop), std::ref(open), std::ref(dropped));
        // The flood is in place before the clock starts (at most 10 s).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (open < std::min(slow, 8 * 64) * 9 / 10 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const int openAtStart = open;
        runs.push_back(load("-flood"));
        stop = true;
        flood.join();
        char what[64];
        std::snprintf(what, sizeof(what), "with %d slow clients", slow);
        report(what, runs[1]);
        std::printf("slow connections open at the start %d, dropped by the server %d\n", openAtStart, dropped.load());
        // Alone once more: the first run also warms the store and the caches.
        runs.push_back(load("-after"));
        report("alone again", runs[2]);
        std::printf("ratio requests/s with the slow clients / alone (mean of both): %.2f\n",
                    (runs[0].seconds + runs[2].seconds) / 2 / runs[1].seconds);
    }

    uint64_t stored = 0;
    for (const auto& t : ScoreCatalog::kTables) {
        uint64_t n = 0;
        if (store->CountScores(t.storeId, &n)) stored += n;
    }
    server.Stop();
    std::system(("rm -rf '" + dir + "'").c_str());

    int accepted = 0, failed = 0;
    for (const Run& r : runs) {
        accepted += r.accepted;
        failed += r.failed;
    }
    std::printf("accepted %d, failed %d, stored %llu\n", accepted, failed, (unsigned long long)stored);
    const bool ok = failed == 0 && stored == uint64_t(accepted) && accepted == int(runs.size()) * clients * perClient;
    std::printf("%s\n", ok ? "OK: every accepted score is stored" : "FAIL");
    return ok ? 0 : 1;
}
