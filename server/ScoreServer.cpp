/*
 * Serves the score service over HTTP with libmicrohttpd: OnRequest gathers a request's body, its
 * query arguments and the client's address, then passes them to Handle. Handle refuses other
 * methods, takes m_storeMutex, answers health and metrics, applies the per-address rate limit, and
 * then sends the request to the service, a verdict, a kept replay or a web page. A POSTed replay
 * goes through QueueVerification to the VerifierPool, whose results come back on Judged; the
 * tickets and verdicts live in m_verdicts under m_verdictMutex. Every write to the store bumps
 * m_revision, which makes cached pages stale. Start builds the guard, the daemon, the pool and the
 * sweeper thread; Stop tears them down in an order that leaves no callback without its object.
 */
#include "server/ScoreServer.h"

#include "server/Lobby.h"
#include "server/ScoreProtocol.h"
#include "server/TlsCredentials.h"
#include "server/WebPages.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>

using namespace ScoreProtocol;

namespace {

// Monotonic seconds, unaffected by changes to the wall clock; used for timing, the rate limiter,
// the page cache and the connection guard. Stored dates come from std::time instead.
double NowSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// An empty tail always matches; "/x/tallyscores.php" matches "/tallyscores.php", so the service is
// found under any prefix.
bool EndsWith(const std::string& s, const char* tail) {
    const size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// A service answer; the log's note is the command and the code unless given.
HttpAnswer Xml(int status, const std::string& body, const std::string& command, int code,
               const std::string& note = std::string()) {
    // The code is kept as decimal text for the log and metrics. With no note given, command "add"
    // and code 5 produce the note "add 5".
    HttpAnswer a;
    a.status = status;
    a.body = body;
    a.command = command;
    a.code = std::to_string(code);
    a.note = note.empty() ? command + " " + a.code : note;
    a.headers.push_back({"Cache-Control", "no-store"});
    return a;
}

// The code stays empty, so the JSON log line leaves out its "code" field for these answers.
HttpAnswer Text(int status, const std::string& body, const std::string& command) {
    HttpAnswer a;
    a.status = status;
    a.contentType = "text/plain; charset=utf-8";
    a.body = body;
    a.command = command;
    a.note = command;
    a.headers.push_back({"Cache-Control", "no-store"});
    return a;
}

// Cmd_Table is named "xml" after the protocol's cmd=xml. Any other value, Cmd_None included, gives
// "-".
const char* CommandName(Command c) {
    switch (c) {
    case Cmd_Register: return "register";
    case Cmd_Add: return "add";
    case Cmd_Table: return "xml";
    case Cmd_Unlock: return "unlock";
    default: return "-";
    }
}

// The last address of an X-Forwarded-For list, in its canonical form; empty when it is
// not an IP address.
std::string ClientFromForwarded(const std::string& list) {
    const size_t comma = list.rfind(',');
    std::string last = comma == std::string::npos ? list : list.substr(comma + 1);
    const size_t from = last.find_first_not_of(" \t"), to = last.find_last_not_of(" \t");
    if (from == std::string::npos) return std::string();
    last = last.substr(from, to + 1 - from);
    // Sized for an IPv6 address, which also holds the four bytes of IPv4.
    unsigned char raw[sizeof(in6_addr)];
    char text[INET6_ADDRSTRLEN];
    // The parsed address is written back out with inet_ntop, so "2001:DB8::1" becomes
    // "2001:db8::1". One client then has one text form, both as a bucket key and when compared
    // with the trusted proxy.
    for (int family : {AF_INET, AF_INET6})
        if (inet_pton(family, last.c_str(), raw) == 1 && inet_ntop(family, raw, text, sizeof(text))) return text;
    return std::string();
}

}  // namespace

// ---- RateLimiter ----

bool RateLimiter::Allow(const std::string& address, double now) {
    // A token bucket per address: each request spends one token, and tokens refill at m_rate per
    // second up to m_burst. A rate of zero or less turns limiting off.
    if (m_rate <= 0) return true;
    auto it = m_buckets.find(address);
    if (it == m_buckets.end()) {
        if (m_buckets.size() >= kMaxTracked) {
            // Forget addresses whose bucket has filled up again (they lose nothing).
            // If that frees less than a quarter of the table, the least recently
            // seen quarter goes too, so that the cost of a new address stays small.
            for (auto i = m_buckets.begin(); i != m_buckets.end();)
                i = (now - i->second.last) * m_rate + i->second.tokens >= m_burst ? m_buckets.erase(i) : std::next(i);
            // Runs only when the sweep above left more than three quarters of kMaxTracked. For
            // example, with a limit of 1000 and 900 left, the 150 least recently seen are dropped.
            if (m_buckets.size() > kMaxTracked * 3 / 4) {
                std::vector<std::pair<double, std::string>> seen;
                seen.reserve(m_buckets.size());
                for (const auto& b : m_buckets) seen.push_back({b.second.last, b.first});
                const size_t drop = m_buckets.size() - kMaxTracked * 3 / 4;
                // This partitions the vector so that the drop entries with the smallest last-seen
                // times come first; a full sort is not needed.
                std::nth_element(seen.begin(), seen.begin() + long(drop), seen.end());
                for (size_t i = 0; i < drop; i++) m_buckets.erase(seen[i].second);
            }
        }
        // A new address starts with a full bucket, so its first m_burst requests pass at once.
        it = m_buckets.emplace(address, Bucket{m_burst, now}).first;
    }
    Bucket& b = it->second;
    // Refill for the time since the last call: at 2 tokens per second, 0.5 s adds one token. The
    // result is capped at m_burst.
    b.tokens += (now - b.last) * m_rate;
    if (b.tokens > m_burst) b.tokens = m_burst;
    b.last = now;
    // A refused request spends nothing, but last has already moved to now, so its refill is still
    // counted on the next call.
    if (b.tokens < 1.0) return false;
    b.tokens -= 1.0;
    return true;
}

// Counts the addresses that would be refused at this moment. Their refill is computed without
// changing any bucket, and max(0, …) keeps a now earlier than last from removing tokens.
size_t RateLimiter::Limited(double now) const {
    size_t n = 0;
    for (const auto& b : m_buckets)
        if (std::min(m_burst, b.second.tokens + std::max(0.0, now - b.second.last) * m_rate) < 1.0) n++;
    return n;
}

// ---- ScoreServer ----

ScoreServer::ScoreServer(ScoreStore* store, const ScoreServerOptions& options)
    : m_store(store), m_options(options), m_limiter(options.ratePerSecond, options.rateBurst) {}

// Stop checks each part's own state first, so destroying a server that never started, or one
// already stopped, is harmless.
ScoreServer::~ScoreServer() {
    Stop();
}

// Decodes the package, then runs one command against the store. now is wall-clock seconds and
// becomes the stored date. body is non-empty only for a POSTed replay.
HttpAnswer ScoreServer::HandleService(const std::map<std::string, std::string>& query, uint32_t now,
                                      const std::string& body) {
    Request r;
    std::string message;
    auto it = query.find("package");
    const int code = Decode(it == query.end() ? std::string() : it->second, m_options.requestKey, r, message);
    const std::string cmd = CommandName(r.command);
    // Protocol errors still get HTTP 200: the game reads the code inside the XML.
    if (code != Code_Table) return Xml(200, AnswerMessage(code, message), cmd, code);

    // A store failure answers 503 with Code_StoreFailed, counts a store error, and is logged with
    // the note "<command> store".
    auto storeFailed = [&] {
        m_metrics.StoreError();
        return Xml(503, AnswerMessage(Code_StoreFailed, "The score store failed."), cmd, Code_StoreFailed,
                   cmd + " store");
    };
    std::string name;
    bool found = false;
    switch (r.command) {
    case Cmd_Register: {
        bool isNew = false;
        std::vector<std::string> achievements;
        if (!m_store->RegisterPlayer(r.mail, r.name, now, &isNew) || !m_store->PlayerAchievements(r.mail, achievements))
            return storeFailed();
        // Any change to the store bumps the revision, and HandlePage then stops reusing pages made
        // before it.
        m_revision++;
        const int c = isNew ? Code_Registered : Code_Welcome;
        const std::string text = (isNew ? "Registered. Welcome, " : "Welcome back, ") + r.name + ".";
        return Xml(200, AnswerPlayer(c, text, r.name, r.mail, achievements), cmd, c);
    }
    case Cmd_Add:
        // FindPlayer must succeed and find the mail; otherwise no score is taken.
        if (!m_store->FindPlayer(r.mail, &name, &found)) return storeFailed();
        if (!found) return Xml(200, AnswerMessage(Code_NotRegistered, "Register first."), cmd, Code_NotRegistered);
        // With a replay and a verifier pool, the score is not stored here: it waits for the
        // verdict that Judged records.
        if (!body.empty() && m_pool) return QueueVerification(r, body, now);
        // Without a replay, or without a pool to play it, the score is stored unverified.
        if (!m_store->AddScore(r.table, r.mail, r.score, now)) return storeFailed();
        // A game sent to a server that cannot play it counts, as any score without one.
        if (!body.empty()) m_metrics.Verification("unverified");
        m_revision++;
        return Xml(200, AnswerMessage(Code_Accepted, "Score stored."), cmd, Code_Accepted);
    case Cmd_Table: {
        std::vector<Row> rows;
        Row own;
        if (!m_store->TopRows(r.table, r.start, r.count, rows, std::string(), r.verifiedOnly) ||
            !m_store->PlayerBest(r.table, r.mail, &own, &found, r.verifiedOnly))
            return storeFailed();
        // The player's own best row follows when it is not among the rows shown.
        if (found && (own.rank < r.start || own.rank >= r.start + rows.size())) rows.push_back(own);
        return Xml(200, AnswerTable(r.table, rows), cmd, Code_Table);
    }
    case Cmd_Unlock: {
        std::vector<std::string> achievements;
        if (!m_store->FindPlayer(r.mail, &name, &found)) return storeFailed();
        if (!found) return Xml(200, AnswerMessage(Code_NotRegistered, "Register first."), cmd, Code_NotRegistered);
        // The unlock is written first and the list read afterwards, so the answer includes the new
        // achievement.
        if (!m_store->Unlock(r.mail, r.achievement, now) || !m_store->PlayerAchievements(r.mail, achievements))
            return storeFailed();
        m_revision++;
        // The name comes from the store, not from the request, since unlock carries no name.
        return Xml(200, AnswerPlayer(Code_Accepted, "", name, r.mail, achievements), cmd, Code_Accepted);
    }
    default: break;
    }
    // Reached by any command the switch does not handle.
    return Xml(200, AnswerMessage(Code_UnknownCommand, "Unknown command."), "-", Code_UnknownCommand);
}

// The order matters: method check, lock, monitoring, rate limit, then routing by path. Only
// monitoring is served before the limiter.
HttpAnswer ScoreServer::Handle(const std::string& method, const std::string& path,
                               const std::map<std::string, std::string>& query, const std::string& ifNoneMatch,
                               const std::string& address, double now, const std::string& body) {
    const bool service = EndsWith(path, "/tallyscores.php");
    // A POST carries a game to the service (the HTTP layer hands over only a replay's body);
    // everything else is read with GET.
    if (method != "GET" && method != "HEAD" && !(method == "POST" && service && !body.empty())) {
        HttpAnswer a =
            Xml(405, AnswerMessage(Code_UnknownCommand, "Only GET is served."), "other", Code_UnknownCommand, "method");
        // The code is cleared so that metrics and the log record no service code for a 405.
        a.code.clear();
        a.headers.push_back({"Allow", service ? "GET, HEAD, POST" : "GET, HEAD"});
        return a;
    }
    // Held for the rest of the request, page rendering included. Judged takes the same mutex
    // before writing a verified score, so store access is serialized across the request and pool
    // threads.
    std::lock_guard<std::mutex> lock(m_storeMutex);
    // Monitoring is never refused for its rate: a busy checker must not see 429.
    if (path == "/healthz") return HandleHealth();
    if (path == "/metrics") return HandleMetrics(now);
    // The address may be the one taken from X-Forwarded-For when the request came through the
    // trusted proxy.
    if (!m_limiter.Allow(address, now)) {
        m_metrics.RateLimited();
        HttpAnswer a = Xml(429, AnswerMessage(Code_TooManyRequests, "Too many requests: try again in a moment."),
                           "limited", Code_TooManyRequests, "limited");
        a.headers.push_back({"Retry-After", "1"});
        return a;
    }
    // GET and HEAD pass an empty body, so their add commands store unverified scores.
    if (service) return HandleService(query, uint32_t(std::time(nullptr)), method == "POST" ? body : std::string());
    // The lengths 9 and 8 are those of "/verdict/" and "/replay/"; PathNumber reads from the same
    // offsets.
    if (path.compare(0, 9, "/verdict/") == 0) return HandleVerdict(path);
    if (path.compare(0, 8, "/replay/") == 0) return HandleReplay(path);
    if (WebPages::IsPage(path)) return HandlePage(path, query, ifNoneMatch, now);
    // The note is set to "404" in place of the command name.
    HttpAnswer a = Text(404, "Not found.\n", "other");
    a.note = "404";
    return a;
}

namespace {

// The number after a path's prefix ("/verdict/12"): digits only, at most 19 of them.
bool PathNumber(const std::string& path, size_t prefix, uint64_t& n) {
    // Nineteen digits always fit in uint64_t, since 10^19 − 1 is below 2^64, so strtoull cannot
    // overflow. "/verdict/" alone and "/verdict/12a" are both refused.
    const std::string digits = path.substr(prefix);
    if (digits.empty() || digits.size() > 19 || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    n = std::strtoull(digits.c_str(), nullptr, 10);
    return true;
}

// Labels for metrics and the log. Code_StoreFailed, Code_VerifyFailed and any other code fall to
// "failed".
const char* VerdictName(int code) {
    switch (code) {
    case Code_Verified: return "verified";
    case Code_ReplayDamaged: return "refused_damaged";
    case Code_ReplayMismatch: return "refused_mismatch";
    case Code_ReplayTooLong: return "refused_too_long";
    case Code_VerifyBusy: return "refused_busy";
    default: return "failed";
    }
}

}  // namespace

// Checks the replay against the claim at once, then queues it. A claim refused here gets its code
// immediately and takes no ticket.
HttpAnswer ScoreServer::QueueVerification(const Request& r, const std::string& bytes, uint32_t now) {
    auto refuse = [&](int code, const std::string& text) {
        m_metrics.Verification(VerdictName(code));
        HttpAnswer a = Xml(200, AnswerMessage(code, text), "add", code);
        if (code == Code_VerifyBusy) a.headers.push_back({"Retry-After", "30"});
        return a;
    };
    std::string message;
    const int verdict = JudgeClaim(bytes, r.table, r.score, m_pool->Options(), message);
    if (verdict != Code_Table) return refuse(verdict, message);
    VerifierJob job;
    job.replay = bytes;
    job.table = r.table;
    job.mail = r.mail;
    job.score = r.score;
    job.date = now;
    {
        std::lock_guard<std::mutex> lock(m_verdictMutex);
        // Tickets come from a counter shared with the pool threads, hence the lock.
        job.ticket = ++m_nextTicket;
    }
    // A full queue refuses with Code_VerifyBusy and Retry-After 30. The ticket number taken above
    // is then left unused.
    if (!m_pool->Submit(job)) return refuse(Code_VerifyBusy, "Too many games wait to be checked: try again later.");
    {
        std::lock_guard<std::mutex> lock(m_verdictMutex);
        // The new ticket starts as Code_Pending. Because the map is ordered by ticket, erasing
        // from the front drops the oldest verdicts once more than kKeptVerdicts are kept.
        m_verdicts[job.ticket] = Code_Pending;
        while (m_verdicts.size() > kKeptVerdicts) m_verdicts.erase(m_verdicts.begin());
    }
    return Xml(200, AnswerPending(job.ticket), "add", Code_Pending);
}

// Called by the pool, through the callback set in Start, when a queued game has been played again.
// It turns the outcome into a code, stores a verified score and records the verdict for its
// ticket.
void ScoreServer::Judged(const VerifierJob& job, const VerifierOutcome& outcome) {
    int code = Code_VerifyFailed;
    switch (outcome.kind) {
    case VerifierOutcome::matches: code = Code_Verified; break;
    case VerifierOutcome::differs: code = Code_ReplayMismatch; break;
    case VerifierOutcome::damaged: code = Code_ReplayDamaged; break;
    case VerifierOutcome::tooLong: code = Code_ReplayTooLong; break;
    case VerifierOutcome::failed: code = Code_VerifyFailed; break;
    }
    // Only a matching game reaches the store, together with its replay. The store mutex is taken
    // here because this runs outside Handle.
    if (code == Code_Verified) {
        std::lock_guard<std::mutex> lock(m_storeMutex);
        uint64_t id = 0;
        if (m_store->AddVerifiedScore(job.table, job.mail, job.score, job.date, job.replay, &id)) {
            m_revision++;
        } else {
            m_metrics.StoreError();
            // If the store write fails, the verdict becomes Code_StoreFailed rather than
            // Code_Verified, so the game does not treat an unstored score as kept.
            code = Code_StoreFailed;
        }
    }
    m_metrics.Verification(VerdictName(code));
    {
        std::lock_guard<std::mutex> lock(m_verdictMutex);
        auto it = m_verdicts.find(job.ticket);
        // A ticket that has already been dropped from the kept verdicts gets no record; GET
        // /verdict then answers 404.
        if (it != m_verdicts.end()) it->second = code;
    }
    if (m_options.log) {
        // The table and the verdict, never the mail address.
        std::fprintf(m_options.log, "verdict %llu %s %u: %d %s%s%s\n", (unsigned long long)job.ticket,
                     job.table.c_str(), (unsigned)job.score, code, VerdictName(code),
                     outcome.reason.empty() ? "" : ", ", outcome.reason.c_str());
    }
}

// code may be null when only the ticket's existence is wanted.
bool ScoreServer::Verdict(uint64_t ticket, int* code) const {
    std::lock_guard<std::mutex> lock(m_verdictMutex);
    auto it = m_verdicts.find(ticket);
    if (it == m_verdicts.end()) return false;
    if (code) *code = it->second;
    return true;
}

// Games waiting plus games being played; zero when no pool runs.
size_t ScoreServer::VerificationsBusy() const {
    return m_pool ? m_pool->Waiting() + m_pool->Running() : 0;
}

size_t ScoreServer::VerificationsRunning() const {
    return m_pool ? m_pool->Running() : 0;
}

// A malformed number and an unknown or forgotten ticket both get the same 404 text.
HttpAnswer ScoreServer::HandleVerdict(const std::string& path) {
    uint64_t ticket = 0;
    int code = 0;
    if (!PathNumber(path, 9, ticket) || !Verdict(ticket, &code)) {
        HttpAnswer a = Text(404, "No such ticket.\n", "verdict");
        return a;
    }
    // Codes missing from this map are answered with an empty message.
    static const std::map<int, const char*> kTexts = {
        {Code_Pending, "The game is being played again."},
        {Code_Verified, "Verified: the score is stored."},
        {Code_ReplayDamaged, "The replay cannot be read."},
        {Code_ReplayMismatch, "The game played again did not make this score."},
        {Code_ReplayTooLong, "The game took too long to play again."},
        {Code_StoreFailed, "The score store failed."},
        {Code_VerifyFailed, "The game could not be played again."},
    };
    auto text = kTexts.find(code);
    return Xml(200, AnswerMessage(code, text == kTexts.end() ? "" : text->second), "verdict", code);
}

// Serves the replay stored with a verified score, by its numeric id.
HttpAnswer ScoreServer::HandleReplay(const std::string& path) {
    uint64_t id = 0;
    std::string bytes;
    bool found = false;
    if (!PathNumber(path, 8, id)) return Text(404, "Not found.\n", "replay");
    if (!m_store->ReplayOf(id, &bytes, &found)) {
        m_metrics.StoreError();
        return Text(503, "the score store does not answer\n", "replay");
    }
    // A score can have no replay kept, and then the answer is 404 rather than 503.
    if (!found) return Text(404, "No replay is kept for this score.\n", "replay");
    HttpAnswer a;
    a.contentType = ScoreCatalog::kReplayContentType;
    a.body = std::move(bytes);
    a.command = "replay";
    a.note = "replay";
    a.headers.push_back({"Content-Disposition", "attachment; filename=\"korvane-" + std::to_string(id) + ".kvr\""});
    // A kept replay never changes; it may only go.
    a.headers.push_back({"Cache-Control", "public, max-age=3600"});
    return a;
}

// Bypasses the rate limiter in Handle; a failed ping is counted as a store error and answers 503.
HttpAnswer ScoreServer::HandleHealth() {
    if (m_store->Ping()) return Text(200, "ok\n", "healthz");
    m_metrics.StoreError();
    return Text(503, "the score store does not answer\n", "healthz");
}

// The guard and the pool may be absent before Start or when no verify command is set, and their
// gauges then stay at their defaults.
HttpAnswer ScoreServer::HandleMetrics(double now) {
    ServerMetrics::Gauges g;
    g.cachedPages = m_cacheHits;
    g.limitedClients = m_limiter.Limited(now);
    if (m_guard) {
        g.connectionsOpen = m_guard->Open();
        g.droppedLate = m_guard->DroppedLate();
        g.droppedForRoom = m_guard->DroppedForRoom();
    }
    if (m_pool) {
        g.verifyWaiting = m_pool->Waiting();
        g.verifyRunning = m_pool->Running();
        g.verifierKills = m_pool->Killed();
    }
    std::string text = m_metrics.Text(g);
    if (m_options.lobby) text += m_options.lobby->MetricsText();
    HttpAnswer a = Text(200, text, "metrics");
    // The content type of the text metrics exposition format.
    a.contentType = "text/plain; version=0.0.4; charset=utf-8";
    return a;
}

// Only pages without a mail argument are cached; a personal page is rendered for every request.
HttpAnswer ScoreServer::HandlePage(const std::string& path, const std::map<std::string, std::string>& query,
                                   const std::string& ifNoneMatch, double now) {
    const bool personal = query.count("mail") != 0;
    // Another server (or program) on the same database wrote to it: pages made before are stale.
    if (m_store->ChangedElsewhere()) m_revision++;
    HttpAnswer a;
    // A table's two views (verified scores, all scores) are two pages.
    auto all = query.find("verified");
    // Only verified=0 gets its own cache entry; any other value, or none, shares the path's key.
    const std::string key = all != query.end() && all->second == "0" ? path + "?verified=0" : path;
    auto it = personal ? m_pages.end() : m_pages.find(key);
    // A page is reused while the revision is unchanged and it is younger than pageLife. A made
    // time later than now does not count as fresh.
    if (it != m_pages.end() && it->second.revision == m_revision && now - it->second.made < m_options.pageLife &&
        now >= it->second.made) {
        a = it->second.answer;
        m_cacheHits++;
    } else {
        a = WebPages::Render(*m_store, path, query);
        if (a.status == 503) m_metrics.StoreError();
        if (!personal && a.status == 200) {
            // When the cache is full it is emptied entirely, not trimmed.
            if (m_pages.size() >= kMaxCachedPages) m_pages.clear();
            m_pages[key] = CachedPage{m_revision, now, a};
        }
    }
    // The browser already has this page: say so without sending it again.
    for (const auto& h : a.headers)
        if (h.first == "ETag" && WebPages::MatchesETag(ifNoneMatch, h.second)) {
            a.status = 304;
            a.body.clear();
            a.note = "page 304";
            break;
        }
    a.command = "page";
    return a;
}

// ---- libmicrohttpd glue ----

struct ScoreServerAccess {
    // Collects query arguments into a map. The first value of a key wins, so
    // "?package=a&package=b" keeps "a", and a key given without a value is stored as empty.
    static MHD_Result OnArgument(void* cls, enum MHD_ValueKind, const char* key, const char* value) {
        auto* q = static_cast<std::map<std::string, std::string>*>(cls);
        // The first value of a key counts; the number of keys is bounded by MHD's
        // per-connection memory.
        if (key && q->find(key) == q->end()) q->emplace(key, value ? value : "");
        return MHD_YES;
    }

    // libmicrohttpd calls this several times per request: first with headers only, while *state is
    // null, then once per chunk of body, and finally with *uploadSize at zero. Only the last call
    // answers. The body string in *state is freed in OnCompleted.
    static MHD_Result OnRequest(void* cls, struct MHD_Connection* connection, const char* url, const char* method,
                                const char*, const char* uploadData, size_t* uploadSize, void** state) {
        ScoreServer* server = static_cast<ScoreServer*>(cls);
        if (!*state) {  // headers only: wait for the whole request
            *state = new std::string;
            server->m_guard->RequestArrived(connection);
            return MHD_YES;
        }
        std::string& body = *static_cast<std::string*>(*state);
        if (*uploadSize != 0) {
            // A replay: kept up to one byte past the largest taken, so that the service
            // refuses it as too large; the rest is dropped as it arrives.
            const size_t room = server->MaxBody() + 1 - std::min(body.size(), server->MaxBody() + 1);
            body.append(uploadData, std::min(room, *uploadSize));
            *uploadSize = 0;
            return MHD_YES;
        }
        // The same moment serves as Handle's now and as the start of the duration logged below.
        const double started = NowSeconds();
        std::map<std::string, std::string> query;
        MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, &ScoreServerAccess::OnArgument, &query);
        const char* inm = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_IF_NONE_MATCH);
        // Stays "?" when the peer address is unknown or of another family.
        char address[INET6_ADDRSTRLEN] = "?";
        const union MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
        if (info && info->client_addr) {
            const sockaddr* sa = info->client_addr;
            if (sa->sa_family == AF_INET)
                inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, address, sizeof(address));
            else if (sa->sa_family == AF_INET6)
                inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, address, sizeof(address));
        }
        // Behind the operator's reverse proxy, the client is the address the proxy
        // added last to X-Forwarded-For (earlier ones are the client's own word).
        if (!server->m_options.trustedProxy.empty() && server->m_options.trustedProxy == address) {
            const char* xff = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "X-Forwarded-For");
            const std::string forwarded = ClientFromForwarded(xff ? xff : "");
            // The forwarded address came from inet_ntop and therefore fits the buffer.
            if (!forwarded.empty()) std::snprintf(address, sizeof(address), "%s", forwarded.c_str());
        }
        const std::string m = method ? method : "";
        // Only a replay is taken as a body; a form or anything else is not served.
        const char* type = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_TYPE);
        const size_t typeLength = std::strlen(ScoreCatalog::kReplayContentType);
        // The type must match exactly or be followed by parameters after ';'. A longer type that
        // merely starts the same way is refused.
        const bool replay = type && std::strncmp(type, ScoreCatalog::kReplayContentType, typeLength) == 0 &&
                            (type[typeLength] == 0 || type[typeLength] == ';');
        HttpAnswer a =
            server->Handle(m, url ? url : "", query, inm ? inm : "", address, started, replay ? body : std::string());
        struct MHD_Response* response =
            MHD_create_response_from_buffer(a.body.size(), const_cast<char*>(a.body.data()), MHD_RESPMEM_MUST_COPY);
        if (!response) return MHD_NO;
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, a.contentType.c_str());
        MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
        for (const auto& h : a.headers) MHD_add_response_header(response, h.first.c_str(), h.second.c_str());
        const MHD_Result result = MHD_queue_response(connection, unsigned(a.status), response);
        // The queued response holds its own reference, so this releases only ours.
        MHD_destroy_response(response);
        const double seconds = NowSeconds() - started;
        server->m_metrics.Request(a.command, a.code, a.status, seconds);
        if (server->m_options.log) {
            char when[32];
            const time_t t = time(nullptr);
            struct tm tmv;
            gmtime_r(&t, &tmv);
            // UTC in ISO 8601 form.
            strftime(when, sizeof(when), "%Y-%m-%dT%H:%M:%SZ", &tmv);
            // The path only up to 100 bytes and never the query: it holds the player's mail.
            std::string p = url ? url : "";
            if (p.size() > 100) p.resize(100);
            // Control bytes become '?', so that one request always makes exactly one log line.
            for (char& c : p)
                if ((unsigned char)c < 0x20 || (unsigned char)c == 0x7F) c = '?';
            if (server->m_options.logJson) {
                std::string line = "{\"time\":\"" + std::string(when) + "\",\"address\":";
                WebPages::AppendJson(line, address);
                line += ",\"method\":";
                WebPages::AppendJson(line, m);
                line += ",\"path\":";
                WebPages::AppendJson(line, p);
                line += ",\"status\":" + std::to_string(a.status) + ",\"command\":";
                WebPages::AppendJson(line, a.command);
                // The code is left out when empty, as it is for Text answers and 405s.
                if (!a.code.empty()) line += ",\"code\":" + a.code;
                char ms[32];
                std::snprintf(ms, sizeof(ms), "%.3f", seconds * 1000.0);
                line += ",\"ms\":" + std::string(ms) + "}\n";
                fputs(line.c_str(), server->m_options.log);
            } else {
                fprintf(server->m_options.log, "%s %s %s %s %d %s %.2fms\n", when, address, m.c_str(), p.c_str(),
                        a.status, a.note.c_str(), seconds * 1000.0);
            }
        }
        return result;
    }

    static void OnConnection(void* cls, struct MHD_Connection* connection, void**,
                             enum MHD_ConnectionNotificationCode code) {
        // Open connections are registered with their socket and opening time, and closed ones are
        // removed, so the guard can count connections and end slow requests.
        ConnectionGuard& guard = *static_cast<ScoreServer*>(cls)->m_guard;
        if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
            guard.Closed(connection);
            return;
        }
        const union MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        if (info) guard.Opened(connection, info->connect_fd, NowSeconds());
    }

    static void OnCompleted(void* cls, struct MHD_Connection* connection, void** state,
                            enum MHD_RequestTerminationCode) {
        // Frees the body string made on the request's first call; deleting a null pointer does
        // nothing.
        delete static_cast<std::string*>(*state);
        *state = nullptr;
        static_cast<ScoreServer*>(cls)->m_guard->Answered(connection, NowSeconds());
    }
};

// The listening address must be IPv4; anything else fails before any resource is made.
bool ScoreServer::Start(std::string& error) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(m_options.port));
    if (inet_pton(AF_INET, m_options.address.c_str(), &sa.sin_addr) != 1) {
        error = "not an IPv4 address: " + m_options.address;
        return false;
    }
    if (!m_options.trustedProxy.empty()) {
        const std::string proxy = ClientFromForwarded(m_options.trustedProxy);
        // A comma would let ClientFromForwarded silently pick the last entry, so a list is refused
        // outright. The accepted value is kept in canonical form.
        if (proxy.empty() || m_options.trustedProxy.find(',') != std::string::npos) {
            error = "not an IP address: " + m_options.trustedProxy;
            return false;
        }
        m_options.trustedProxy = proxy;
    }
    // TLS is used only when both a certificate and a key are given.
    const bool tls = !m_options.tlsCertificate.empty() && !m_options.tlsKey.empty();
    ConnectionGuard::Limits limits;
    limits.capacity = kConnectionLimit;
    limits.reserve = kConnectionReserve;
    limits.requestSeconds = m_options.requestSeconds;
    // The guard must exist before the daemon starts, because the connection callbacks use it
    // straight away.
    m_guard.reset(new ConnectionGuard(limits));
    // MHD's own time-out restarts with every byte a client sends: it only ends
    // connections that stall while their answer is sent. The guard bounds requests.
    std::vector<MHD_OptionItem> items = {
        {MHD_OPTION_SOCK_ADDR, 0, &sa},
        {MHD_OPTION_CONNECTION_LIMIT, intptr_t(kConnectionLimit), nullptr},
        // Behind a proxy every connection comes from the proxy.
        {MHD_OPTION_PER_IP_CONNECTION_LIMIT,
         intptr_t(m_options.trustedProxy.empty() ? kConnectionsPerAddress : kConnectionLimit), nullptr},
        {MHD_OPTION_CONNECTION_TIMEOUT, 15, nullptr},
        {MHD_OPTION_CONNECTION_MEMORY_LIMIT, 32 * 1024, nullptr},
        {MHD_OPTION_NOTIFY_CONNECTION, intptr_t(&ScoreServerAccess::OnConnection), this},
        {MHD_OPTION_NOTIFY_COMPLETED, intptr_t(&ScoreServerAccess::OnCompleted), this},
    };
    // The pair is loaded before the daemon starts; a file that fails to load stops Start with
    // error set.
    if (tls) {
        // Handshakes ask for the pair in use each time, so SIGHUP can renew it.
        std::shared_ptr<TlsCredentials> pair = TlsCredentials::Load(m_options.tlsCertificate, m_options.tlsKey, error);
        if (!pair) return false;
        TlsCredentials::MakeCurrent(pair);
        m_tls = true;
        items.push_back({MHD_OPTION_HTTPS_CERT_CALLBACK, 0, TlsCredentials::HandshakeCallback()});
    }
    items.push_back({MHD_OPTION_END, 0, nullptr});
    MHD_Daemon* d =
        MHD_start_daemon(MHD_USE_AUTO_INTERNAL_THREAD | (tls ? MHD_USE_TLS : 0), 0, nullptr, nullptr,
                         &ScoreServerAccess::OnRequest, this, MHD_OPTION_ARRAY, items.data(), MHD_OPTION_END);
    // Stop releases the TLS credentials already made current, as m_tls is set.
    if (!d) {
        Stop();
        error = "cannot listen on " + m_options.address + ":" + std::to_string(m_options.port);
        return false;
    }
    m_daemon = d;
    // The pool runs only when a verify command is configured. Without it, replays are stored
    // unverified in HandleService.
    if (!m_options.verify.command.empty() && !m_pool) {
        m_pool.reset(new VerifierPool(m_options.verify,
                                      [this](const VerifierJob& job, const VerifierOutcome& o) { Judged(job, o); }));
        m_pool->Start();
    }
    const union MHD_DaemonInfo* info = MHD_get_daemon_info(d, MHD_DAEMON_INFO_BIND_PORT);
    // The port actually bound, which differs from the option when that asked for port 0.
    m_port = info ? info->port : m_options.port;
    m_stopping = false;
    // Calls the guard's Sweep every quarter of requestSeconds, at most once a second: 2 s gives
    // 0.5 s and 10 s gives 1 s. The wait returns true as soon as m_stopping is set.
    m_sweeper = std::thread([this] {
        const auto period = std::chrono::duration<double>(std::min(1.0, m_options.requestSeconds / 4));
        std::unique_lock<std::mutex> lock(m_sweepMutex);
        while (!m_sweepWake.wait_for(lock, period, [this] { return m_stopping; })) m_guard->Sweep(NowSeconds());
    });
    return true;
}

// The order matters: the sweeper stops first, then the daemon, so no more requests or callbacks
// arrive; then the pool, whose results would reach Judged; and finally the TLS credentials.
void ScoreServer::Stop() {
    if (m_sweeper.joinable()) {
        {
            std::lock_guard<std::mutex> lock(m_sweepMutex);
            m_stopping = true;
        }
        m_sweepWake.notify_all();
        m_sweeper.join();
    }
    if (m_daemon) MHD_stop_daemon(static_cast<MHD_Daemon*>(m_daemon));
    m_daemon = nullptr;
    // With no request left to queue a game: games still waiting or playing are dropped.
    if (m_pool) m_pool->Stop();
    m_pool.reset();
    if (m_tls) TlsCredentials::Release();
    m_tls = false;
}

// Works only on a server started with TLS. A pair that fails to load leaves the current one in
// use, and new handshakes pick up a new one.
bool ScoreServer::ReloadTls(const std::string& certificate, const std::string& key, std::string& error) {
    if (!m_tls) {
        error = "the server does not speak TLS";
        return false;
    }
    std::shared_ptr<TlsCredentials> pair = TlsCredentials::Load(certificate, key, error);
    if (!pair) return false;
    TlsCredentials::MakeCurrent(pair);
    return true;
}
