#pragma once
// korvane-scores: the score service on libmicrohttpd. One event thread answers every
// connection (requests are short; the store answers in microseconds). Games sent with
// scores are played again by the verifier pool: its threads store a verified score
// themselves, so every use of the store holds the store's lock.

#include "server/ConnectionGuard.h"
#include "server/ScoreStore.h"
#include "server/ServerMetrics.h"
#include "server/Verifier.h"

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class LobbyServer;

struct ScoreServerOptions {
    std::string address = "127.0.0.1";   // IPv4 address to listen on
    int port = 0;                        // 0: any free port (see ScoreServer::Port)
    std::string requestKey;              // the game's online_request_key
    double ratePerSecond = 20.0;         // requests per client address; 0: no limit
    double rateBurst = 40.0;             // requests a quiet client may send at once
    FILE* log = stderr;                  // one line per request; null: silent
    bool logJson = false;                // the log's lines as JSON objects
    std::string tlsCertificate;          // PEM text; with the key, the server speaks HTTPS
    std::string tlsKey;                  // PEM text of the certificate's private key
    double requestSeconds = 10.0;        // time a whole request may take to arrive
    double pageLife = 5.0;               // seconds a public page is kept at most
    std::string trustedProxy;            // a reverse proxy's address: its X-Forwarded-For counts
    const LobbyServer* lobby = nullptr;  // the lobby beside this server: its counters join /metrics
    // Playing again the games sent with scores; without a worker command, such scores are
    // stored unverified.
    VerifierOptions verify;
};

struct HttpAnswer {
    int status = 200;
    std::string contentType = "text/xml; charset=ISO-8859-1";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string note;               // for the log line (command and code; never a mail address)
    std::string command = "other";  // for the metrics: register, add, xml, unlock, page, ...
    std::string code;               // the service's answer code; empty for other requests
};

// Per-address token buckets, bounded in size.
class RateLimiter {
public:
    RateLimiter(double perSecond, double burst) : m_rate(perSecond), m_burst(burst) {}
    // Takes one request's token for `address` at time `now` (seconds); false when
    // the address has none left.
    bool Allow(const std::string& address, double now);
    size_t Tracked() const { return m_buckets.size(); }
    // Addresses that have no request left at time `now`.
    size_t Limited(double now) const;
    static constexpr size_t kMaxTracked = 4096;

private:
    struct Bucket {
        double tokens, last;
    };
    double m_rate, m_burst;
    std::map<std::string, Bucket> m_buckets;
};

class ScoreServer {
public:
    ScoreServer(ScoreStore* store, const ScoreServerOptions& options);
    ~ScoreServer();
    ScoreServer(const ScoreServer&) = delete;
    ScoreServer& operator=(const ScoreServer&) = delete;

    bool Start(std::string& error);
    void Stop();
    int Port() const { return m_port; }
    // Connections open now and those ended for being slow (null before Start).
    const ConnectionGuard* Guard() const { return m_guard.get(); }

    // What the HTTP layer accepts in all, per client address, and keeps free for new
    // clients (see ConnectionGuard).
    static constexpr size_t kConnectionLimit = 512;
    static constexpr size_t kConnectionsPerAddress = 64;
    static constexpr size_t kConnectionReserve = 32;

    // One request without the HTTP layer (the event thread calls this; tests and the
    // fuzz target call it directly). `query` holds the decoded query arguments,
    // `headers` the request headers that matter (If-None-Match).
    // `body` is a POST's body (a finished game's replay).
    HttpAnswer Handle(const std::string& method, const std::string& path,
                      const std::map<std::string, std::string>& query, const std::string& ifNoneMatch,
                      const std::string& address, double now, const std::string& body = std::string());

    // The verdict on a queued game (Code_Pending while it waits or plays); false for a
    // ticket not known (never given, or long forgotten).
    bool Verdict(uint64_t ticket, int* code) const;
    // Games queued or being played now, and those being played now.
    size_t VerificationsBusy() const;
    size_t VerificationsRunning() const;
    // The largest POST body taken (a replay).
    size_t MaxBody() const { return m_options.verify.maxBytes; }

    // Times the store was changed through this server (pages made before are stale).
    uint64_t Revision() const { return m_revision; }
    // Pages answered from the page cache (without asking the store).
    uint64_t CachedPages() const { return m_cacheHits; }

    // A new certificate and key (PEM text) for the connections made from now on; those
    // open keep theirs. False with a reason (the previous pair stays) when the text is
    // not a usable pair or the server does not speak TLS.
    bool ReloadTls(const std::string& certificate, const std::string& key, std::string& error);

private:
    HttpAnswer HandleService(const std::map<std::string, std::string>& query, uint32_t now, const std::string& body);
    HttpAnswer QueueVerification(const ScoreProtocol::Request& request, const std::string& replay, uint32_t now);
    HttpAnswer HandleVerdict(const std::string& path);
    HttpAnswer HandleReplay(const std::string& path);
    // A verifier's outcome (on a pool thread).
    void Judged(const VerifierJob& job, const VerifierOutcome& outcome);
    HttpAnswer HandlePage(const std::string& path, const std::map<std::string, std::string>& query,
                          const std::string& ifNoneMatch, double now);
    HttpAnswer HandleHealth();
    HttpAnswer HandleMetrics(double now);

    struct CachedPage {
        uint64_t revision;
        double made;
        HttpAnswer answer;
    };
    // Pages for everyone, by path; a page for one player is never kept.
    std::map<std::string, CachedPage> m_pages;
    uint64_t m_revision = 0;
    uint64_t m_cacheHits = 0;
    static constexpr size_t kMaxCachedPages = 64;
    ServerMetrics m_metrics;

    ScoreStore* m_store;
    std::mutex m_storeMutex;  // the store, the page cache and the revision
    std::unique_ptr<VerifierPool> m_pool;
    mutable std::mutex m_verdictMutex;
    std::map<uint64_t, int> m_verdicts;  // by ticket, the newest kKeptVerdicts
    uint64_t m_nextTicket = 0;
    static constexpr size_t kKeptVerdicts = 4096;
    ScoreServerOptions m_options;
    RateLimiter m_limiter;
    void* m_daemon = nullptr;  // MHD_Daemon*
    int m_port = 0;

    // Slow clients: the guard's sweeper ends connections whose request is late.
    std::unique_ptr<ConnectionGuard> m_guard;
    std::thread m_sweeper;
    std::mutex m_sweepMutex;
    std::condition_variable m_sweepWake;
    bool m_stopping = false;
    bool m_tls = false;  // the certificate in use is TlsCredentials' current pair
    friend struct ScoreServerAccess;
};
