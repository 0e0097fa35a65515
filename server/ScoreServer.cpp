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

double NowSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool EndsWith(const std::string& s, const char* tail) {
    const size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// A service answer; the log's note is the command and the code unless given.
HttpAnswer Xml(int status, const std::string& body, const std::string& command, int code,
               const std::string& note = std::string()) {
    HttpAnswer a;
    a.status = status;
    a.body = body;
    a.command = command;
    a.code = std::to_string(code);
    a.note = note.empty() ? command + " " + a.code : note;
    a.headers.push_back({"Cache-Control", "no-store"});
    return a;
}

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
    unsigned char raw[sizeof(in6_addr)];
    char text[INET6_ADDRSTRLEN];
    for (int family : {AF_INET, AF_INET6})
        if (inet_pton(family, last.c_str(), raw) == 1 && inet_ntop(family, raw, text, sizeof(text))) return text;
    return std::string();
}

}  // namespace

// ---- RateLimiter ----

bool RateLimiter::Allow(const std::string& address, double now) {
    if (m_rate <= 0) return true;
    auto it = m_buckets.find(address);
    if (it == m_buckets.end()) {
        if (m_buckets.size() >= kMaxTracked) {
            // Forget addresses whose bucket has filled up again (they lose nothing).
            // If that frees less than a quarter of the table, the least recently
            // seen quarter goes too, so that the cost of a new address stays small.
            for (auto i = m_buckets.begin(); i != m_buckets.end();)
                i = (now - i->second.last) * m_rate + i->second.tokens >= m_burst ? m_buckets.erase(i) : std::next(i);
            if (m_buckets.size() > kMaxTracked * 3 / 4) {
                std::vector<std::pair<double, std::string>> seen;
                seen.reserve(m_buckets.size());
                for (const auto& b : m_buckets) seen.push_back({b.second.last, b.first});
                const size_t drop = m_buckets.size() - kMaxTracked * 3 / 4;
                std::nth_element(seen.begin(), seen.begin() + long(drop), seen.end());
                for (size_t i = 0; i < drop; i++) m_buckets.erase(seen[i].second);
            }
        }
        it = m_buckets.emplace(address, Bucket{m_burst, now}).first;
    }
    Bucket& b = it->second;
    b.tokens += (now - b.last) * m_rate;
    if (b.tokens > m_burst) b.tokens = m_burst;
    b.last = now;
    if (b.tokens < 1.0) return false;
    b.tokens -= 1.0;
    return true;
}

size_t RateLimiter::Limited(double now) const {
    size_t n = 0;
    for (const auto& b : m_buckets)
        if (std::min(m_burst, b.second.tokens + std::max(0.0, now - b.second.last) * m_rate) < 1.0) n++;
    return n;
}

// ---- ScoreServer ----

ScoreServer::ScoreServer(ScoreStore* store, const ScoreServerOptions& options)
    : m_store(store), m_options(options), m_limiter(options.ratePerSecond, options.rateBurst) {}

ScoreServer::~ScoreServer() {
    Stop();
}

HttpAnswer ScoreServer::HandleService(const std::map<std::string, std::string>& query, uint32_t now) {
    Request r;
    std::string message;
    auto it = query.find("package");
    const int code = Decode(it == query.end() ? std::string() : it->second, m_options.requestKey, r, message);
    const std::string cmd = CommandName(r.command);
    if (code != Code_Table) return Xml(200, AnswerMessage(code, message), cmd, code);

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
        m_revision++;
        const int c = isNew ? Code_Registered : Code_Welcome;
        const std::string text = (isNew ? "Registered. Welcome, " : "Welcome back, ") + r.name + ".";
        return Xml(200, AnswerPlayer(c, text, r.name, r.mail, achievements), cmd, c);
    }
    case Cmd_Add:
        if (!m_store->FindPlayer(r.mail, &name, &found)) return storeFailed();
        if (!found) return Xml(200, AnswerMessage(Code_NotRegistered, "Register first."), cmd, Code_NotRegistered);
        if (!m_store->AddScore(r.table, r.mail, r.score, now)) return storeFailed();
        m_revision++;
        return Xml(200, AnswerMessage(Code_Accepted, "Score stored."), cmd, Code_Accepted);
    case Cmd_Table: {
        std::vector<Row> rows;
        Row own;
        if (!m_store->TopRows(r.table, r.start, r.count, rows) || !m_store->PlayerBest(r.table, r.mail, &own, &found))
            return storeFailed();
        // The player's own best row follows when it is not among the rows shown.
        if (found && (own.rank < r.start || own.rank >= r.start + rows.size())) rows.push_back(own);
        return Xml(200, AnswerTable(r.table, rows), cmd, Code_Table);
    }
    case Cmd_Unlock: {
        std::vector<std::string> achievements;
        if (!m_store->FindPlayer(r.mail, &name, &found)) return storeFailed();
        if (!found) return Xml(200, AnswerMessage(Code_NotRegistered, "Register first."), cmd, Code_NotRegistered);
        if (!m_store->Unlock(r.mail, r.achievement, now) || !m_store->PlayerAchievements(r.mail, achievements))
            return storeFailed();
        m_revision++;
        return Xml(200, AnswerPlayer(Code_Accepted, "", name, r.mail, achievements), cmd, Code_Accepted);
    }
    default: break;
    }
    return Xml(200, AnswerMessage(Code_UnknownCommand, "Unknown command."), "-", Code_UnknownCommand);
}

HttpAnswer ScoreServer::Handle(const std::string& method, const std::string& path,
                               const std::map<std::string, std::string>& query, const std::string& ifNoneMatch,
                               const std::string& address, double now) {
    if (method != "GET" && method != "HEAD") {
        HttpAnswer a =
            Xml(405, AnswerMessage(Code_UnknownCommand, "Only GET is served."), "other", Code_UnknownCommand, "method");
        a.code.clear();
        a.headers.push_back({"Allow", "GET, HEAD"});
        return a;
    }
    // Monitoring is never refused for its rate: a busy checker must not see 429.
    if (path == "/healthz") return HandleHealth();
    if (path == "/metrics") return HandleMetrics(now);
    if (!m_limiter.Allow(address, now)) {
        m_metrics.RateLimited();
        HttpAnswer a = Xml(429, AnswerMessage(Code_TooManyRequests, "Too many requests: try again in a moment."),
                           "limited", Code_TooManyRequests, "limited");
        a.headers.push_back({"Retry-After", "1"});
        return a;
    }
    if (EndsWith(path, "/tallyscores.php")) return HandleService(query, uint32_t(std::time(nullptr)));
    if (WebPages::IsPage(path)) return HandlePage(path, query, ifNoneMatch, now);
    HttpAnswer a = Text(404, "Not found.\n", "other");
    a.note = "404";
    return a;
}

HttpAnswer ScoreServer::HandleHealth() {
    if (m_store->Ping()) return Text(200, "ok\n", "healthz");
    m_metrics.StoreError();
    return Text(503, "the score store does not answer\n", "healthz");
}

HttpAnswer ScoreServer::HandleMetrics(double now) {
    ServerMetrics::Gauges g;
    g.cachedPages = m_cacheHits;
    g.limitedClients = m_limiter.Limited(now);
    if (m_guard) {
        g.connectionsOpen = m_guard->Open();
        g.droppedLate = m_guard->DroppedLate();
        g.droppedForRoom = m_guard->DroppedForRoom();
    }
    std::string text = m_metrics.Text(g);
    if (m_options.lobby) text += m_options.lobby->MetricsText();
    HttpAnswer a = Text(200, text, "metrics");
    a.contentType = "text/plain; version=0.0.4; charset=utf-8";
    return a;
}

HttpAnswer ScoreServer::HandlePage(const std::string& path, const std::map<std::string, std::string>& query,
                                   const std::string& ifNoneMatch, double now) {
    const bool personal = query.count("mail") != 0;
    // Another server (or program) on the same database wrote to it: pages made before are stale.
    if (m_store->ChangedElsewhere()) m_revision++;
    HttpAnswer a;
    auto it = personal ? m_pages.end() : m_pages.find(path);
    if (it != m_pages.end() && it->second.revision == m_revision && now - it->second.made < m_options.pageLife &&
        now >= it->second.made) {
        a = it->second.answer;
        m_cacheHits++;
    } else {
        a = WebPages::Render(*m_store, path, query);
        if (a.status == 503) m_metrics.StoreError();
        if (!personal && a.status == 200) {
            if (m_pages.size() >= kMaxCachedPages) m_pages.clear();
            m_pages[path] = CachedPage{m_revision, now, a};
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
    static MHD_Result OnArgument(void* cls, enum MHD_ValueKind, const char* key, const char* value) {
        auto* q = static_cast<std::map<std::string, std::string>*>(cls);
        // The first value of a key counts; the number of keys is bounded by MHD's
        // per-connection memory.
        if (key && q->find(key) == q->end()) q->emplace(key, value ? value : "");
        return MHD_YES;
    }

    static MHD_Result OnRequest(void* cls, struct MHD_Connection* connection, const char* url, const char* method,
                                const char*, const char*, size_t* uploadSize, void** state) {
        ScoreServer* server = static_cast<ScoreServer*>(cls);
        static int marker;
        if (*state != &marker) {  // headers only: wait for the whole request
            *state = &marker;
            server->m_guard->RequestArrived(connection);
            return MHD_YES;
        }
        if (*uploadSize != 0) {  // a body is never wanted: drop it
            *uploadSize = 0;
            return MHD_YES;
        }
        const double started = NowSeconds();
        std::map<std::string, std::string> query;
        MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, &ScoreServerAccess::OnArgument, &query);
        const char* inm = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_IF_NONE_MATCH);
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
            if (!forwarded.empty()) std::snprintf(address, sizeof(address), "%s", forwarded.c_str());
        }
        const std::string m = method ? method : "";
        HttpAnswer a = server->Handle(m, url ? url : "", query, inm ? inm : "", address, started);
        const std::string& body = a.body;
        struct MHD_Response* response =
            MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
        if (!response) return MHD_NO;
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, a.contentType.c_str());
        MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
        for (const auto& h : a.headers) MHD_add_response_header(response, h.first.c_str(), h.second.c_str());
        const MHD_Result result = MHD_queue_response(connection, unsigned(a.status), response);
        MHD_destroy_response(response);
        const double seconds = NowSeconds() - started;
        server->m_metrics.Request(a.command, a.code, a.status, seconds);
        if (server->m_options.log) {
            char when[32];
            const time_t t = time(nullptr);
            struct tm tmv;
            gmtime_r(&t, &tmv);
            strftime(when, sizeof(when), "%Y-%m-%dT%H:%M:%SZ", &tmv);
            // The path only up to 100 bytes and never the query: it holds the player's mail.
            std::string p = url ? url : "";
            if (p.size() > 100) p.resize(100);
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
        ConnectionGuard& guard = *static_cast<ScoreServer*>(cls)->m_guard;
        if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
            guard.Closed(connection);
            return;
        }
        const union MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        if (info) guard.Opened(connection, info->connect_fd, NowSeconds());
    }

    static void OnCompleted(void* cls, struct MHD_Connection* connection, void**, enum MHD_RequestTerminationCode) {
        static_cast<ScoreServer*>(cls)->m_guard->Answered(connection, NowSeconds());
    }
};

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
        if (proxy.empty() || m_options.trustedProxy.find(',') != std::string::npos) {
            error = "not an IP address: " + m_options.trustedProxy;
            return false;
        }
        m_options.trustedProxy = proxy;
    }
    const bool tls = !m_options.tlsCertificate.empty() && !m_options.tlsKey.empty();
    ConnectionGuard::Limits limits;
    limits.capacity = kConnectionLimit;
    limits.reserve = kConnectionReserve;
    limits.requestSeconds = m_options.requestSeconds;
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
    if (!d) {
        Stop();
        error = "cannot listen on " + m_options.address + ":" + std::to_string(m_options.port);
        return false;
    }
    m_daemon = d;
    const union MHD_DaemonInfo* info = MHD_get_daemon_info(d, MHD_DAEMON_INFO_BIND_PORT);
    m_port = info ? info->port : m_options.port;
    m_stopping = false;
    m_sweeper = std::thread([this] {
        const auto period = std::chrono::duration<double>(std::min(1.0, m_options.requestSeconds / 4));
        std::unique_lock<std::mutex> lock(m_sweepMutex);
        while (!m_sweepWake.wait_for(lock, period, [this] { return m_stopping; })) m_guard->Sweep(NowSeconds());
    });
    return true;
}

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
    if (m_tls) TlsCredentials::Release();
    m_tls = false;
}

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
