/*
 * Counts answered requests, store errors, rate refusals and verification verdicts under one mutex,
 * and writes them in the Prometheus text format together with the gauges the caller passes in.
 * Request files each request under its (command, code, status) triple and in a single latency
 * bucket; Text then turns those per-bucket counts into running totals. Text holds the lock while
 * it builds the whole string, so every counter in one scrape comes from the same moment. A verdict
 * is matched by its text against kVerdicts, and a string not in that list is counted nowhere.
 */
#include "server/ServerMetrics.h"

#include <cstdio>
#include <cstring>

// Storage for the static constexpr arrays, which the loops below use through references (size()
// and operator[]); from C++17 on these definitions are redundant but still allowed.
constexpr std::array<double, 11> ServerMetrics::kBuckets;
constexpr std::array<const char*, 7> ServerMetrics::kVerdicts;

// A time counts only in the first bucket whose bound is at least that time: 0.003 s passes 0.0005,
// 0.001 and 0.0025 and counts under 0.005. A time above 1.0 s counts in no bucket but still adds
// to m_count and m_sum, so it shows only under +Inf.
void ServerMetrics::Request(const std::string& command, const std::string& code, int status, double seconds) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // operator[] creates a missing triple at zero, so a new combination starts its own series at
    // 1.
    m_requests[std::make_tuple(command, code, status)]++;
    for (size_t i = 0; i < kBuckets.size(); i++)
        if (seconds <= kBuckets[i]) {
            m_bucketCounts[i]++;
            break;
        }
    m_count++;
    m_sum += seconds;
}

void ServerMetrics::StoreError() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_storeErrors++;
}

void ServerMetrics::RateLimited() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rateLimited++;
}

void ServerMetrics::Verification(const char* verdict) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The names in kVerdicts are distinct, so at most one counter moves; an unknown verdict
    // changes nothing.
    for (size_t i = 0; i < kVerdicts.size(); i++)
        if (std::strcmp(kVerdicts[i], verdict) == 0) m_verdicts[i]++;
}

uint64_t ServerMetrics::Verifications(const char* verdict) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (size_t i = 0; i < kVerdicts.size(); i++)
        if (std::strcmp(kVerdicts[i], verdict) == 0) return m_verdicts[i];
    // An unknown verdict reads as 0, the same as one never counted.
    return 0;
}

uint64_t ServerMetrics::StoreErrors() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_storeErrors;
}

namespace {

// The HELP and TYPE lines that must come before a family's samples.
void Family(std::string& out, const char* name, const char* type, const char* help) {
    out += "# HELP ";
    out += name;
    out += ' ';
    out += help;
    out += "\n# TYPE ";
    out += name;
    out += ' ';
    out += type;
    out += '\n';
}

// One sample line without labels.
void Value(std::string& out, const char* name, uint64_t value) {
    out += name;
    out += ' ' + std::to_string(value) + '\n';
}

}  // namespace

std::string ServerMetrics::Text(const Gauges& g) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string out;
    // Label values are the server's own words and numbers: nothing to escape.
    Family(out, "korvane_scores_requests_total", "counter",
           "Requests answered, by command, service answer code and HTTP status.");
    // The map is ordered by command, then code, then status, so series keep the same order from
    // one scrape to the next.
    for (const auto& kv : m_requests)
        out += "korvane_scores_requests_total{command=\"" + std::get<0>(kv.first) + "\",code=\"" +
               std::get<1>(kv.first) + "\",status=\"" + std::to_string(std::get<2>(kv.first)) + "\"} " +
               std::to_string(kv.second) + '\n';

    Family(out, "korvane_scores_request_duration_seconds", "histogram", "Time from a whole request to its answer.");
    uint64_t cumulative = 0;
    char bound[32];
    for (size_t i = 0; i < kBuckets.size(); i++) {
        // Histogram buckets are cumulative: per-bucket counts 2, 0, 3 are written as le values 2,
        // 2, 5.
        cumulative += m_bucketCounts[i];
        std::snprintf(bound, sizeof(bound), "%g", kBuckets[i]);
        out += "korvane_scores_request_duration_seconds_bucket{le=\"" + std::string(bound) + "\"} " +
               std::to_string(cumulative) + '\n';
    }
    // +Inf is the total request count and so includes requests slower than the last bound of 1.0
    // s.
    out += "korvane_scores_request_duration_seconds_bucket{le=\"+Inf\"} " + std::to_string(m_count) + '\n';
    // Nine significant digits, so a large sum of small times does not collapse to the default six.
    std::snprintf(bound, sizeof(bound), "%.9g", m_sum);
    out += "korvane_scores_request_duration_seconds_sum " + std::string(bound) + '\n';
    Value(out, "korvane_scores_request_duration_seconds_count", m_count);

    Family(out, "korvane_scores_store_errors_total", "counter", "Requests the database failed to serve.");
    Value(out, "korvane_scores_store_errors_total", m_storeErrors);
    Family(out, "korvane_scores_rate_limited_requests_total", "counter", "Requests refused for their client's rate.");
    Value(out, "korvane_scores_rate_limited_requests_total", m_rateLimited);
    Family(out, "korvane_scores_rate_limited_clients", "gauge", "Client addresses with no request left right now.");
    Value(out, "korvane_scores_rate_limited_clients", g.limitedClients);
    Family(out, "korvane_scores_cached_pages_served_total", "counter", "Web pages answered from the page cache.");
    Value(out, "korvane_scores_cached_pages_served_total", g.cachedPages);
    Family(out, "korvane_scores_connections_open", "gauge", "Client connections open.");
    Value(out, "korvane_scores_connections_open", g.connectionsOpen);
    Family(out, "korvane_scores_connections_dropped_total", "counter",
           "Connections ended by the server: a request too slow, or room made for new clients.");
    // These two counters come from the caller's gauges; this class does not count them.
    out += "korvane_scores_connections_dropped_total{reason=\"slow_request\"} " + std::to_string(g.droppedLate) + '\n';
    out += "korvane_scores_connections_dropped_total{reason=\"pool_full\"} " + std::to_string(g.droppedForRoom) + '\n';
    Family(out, "korvane_scores_verifications_total", "counter",
           "Scores sent with their game: verified, refused before or after the game was played again, failed on "
           "the server's side, or stored unverified (no verifier).");
    for (size_t i = 0; i < kVerdicts.size(); i++)
        out += "korvane_scores_verifications_total{verdict=\"" + std::string(kVerdicts[i]) + "\"} " +
               std::to_string(m_verdicts[i]) + '\n';
    Family(out, "korvane_scores_verifications_waiting", "gauge", "Games queued to be played again.");
    Value(out, "korvane_scores_verifications_waiting", g.verifyWaiting);
    Family(out, "korvane_scores_verifications_running", "gauge", "Games being played again now.");
    Value(out, "korvane_scores_verifications_running", g.verifyRunning);
    Family(out, "korvane_scores_verifiers_killed_total", "counter", "Verifiers ended by the watchdog.");
    Value(out, "korvane_scores_verifiers_killed_total", g.verifierKills);
    return out;
}
