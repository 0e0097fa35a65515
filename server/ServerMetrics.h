#pragma once
// What the score server counts for its operators, written in the Prometheus text
// format at /metrics. Thread-safe: the event thread counts, anyone may read.

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

class ServerMetrics {
public:
    // Upper bounds of the latency histogram's buckets, in seconds.
    static constexpr std::array<double, 11> kBuckets = {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025,
                                                        0.05,   0.1,   0.25,   0.5,   1.0};

    // One answered request: its command ("add", "page", ...), its service answer code
    // (empty for other requests), its HTTP status and the time it took.
    void Request(const std::string& command, const std::string& code, int status, double seconds);
    void StoreError();
    void RateLimited();
    // A game sent with a score was judged (or refused before it was played): one of
    // kVerdicts.
    void Verification(const char* verdict);
    static constexpr std::array<const char*, 7> kVerdicts = {
        "verified", "refused_damaged", "refused_mismatch", "refused_too_long", "refused_busy", "failed", "unverified"};
    uint64_t Verifications(const char* verdict) const;

    // Figures the server holds elsewhere, read when the text is made.
    struct Gauges {
        uint64_t cachedPages = 0;     // pages answered from the page cache
        uint64_t limitedClients = 0;  // addresses without a request left right now
        uint64_t connectionsOpen = 0;
        uint64_t droppedLate = 0;     // connections ended: request too slow
        uint64_t droppedForRoom = 0;  // connections ended: room for new clients
        uint64_t verifyWaiting = 0;   // games queued to be played again
        uint64_t verifyRunning = 0;   // games on a verifier now
        uint64_t verifierKills = 0;   // verifiers killed by the watchdog
    };
    std::string Text(const Gauges& gauges) const;

    uint64_t StoreErrors() const;

private:
    mutable std::mutex m_mutex;
    std::map<std::tuple<std::string, std::string, int>, uint64_t> m_requests;
    std::array<uint64_t, kBuckets.size()> m_bucketCounts{};  // not cumulative
    uint64_t m_count = 0;
    double m_sum = 0;
    uint64_t m_storeErrors = 0, m_rateLimited = 0;
    std::array<uint64_t, kVerdicts.size()> m_verdicts{};
};
