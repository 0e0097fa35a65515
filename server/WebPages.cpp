/*
 * Builds the public score web pages and their JSON twin from the score store. Render picks the
 * view by path and returns an HttpAnswer, falling back to a 404 page. Both table views get their
 * rows from Rows, which adds the player's own best when the query carries a valid mail. Every view
 * is wrapped by Page, which sets the cache, ETag and content-policy headers; MatchesETag lets a
 * caller compare a request's If-None-Match against that tag. Stored names pass through Utf8 and
 * then AppendHtml or AppendJson before they reach a body.
 */
#include "server/WebPages.h"

#include "engine/scores/ScoreCatalog.h"
#include "server/ScoreProtocol.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace WebPages {

namespace {

// Served at /style.css with a day-long public cache (see Render); on screens up to 520px wide the
// date column is hidden, which the table markup relies on through its th.date/td.date classes.
const char* const kStyle =
    ":root{--sky:#0b1026;--panel:#141d3f;--line:#26325f;--text:#e8ecff;--dim:#9aa6d6;--amber:#ffb000;"
    "--cyan:#39d0ff}\n"
    "*{box-sizing:border-box}\n"
    "body{margin:0;background:var(--sky);color:var(--text);font:16px/1.45 system-ui,sans-serif}\n"
    "header{display:flex;align-items:center;gap:.75rem;padding:.75rem 1rem;background:var(--panel);"
    "border-bottom:3px solid var(--amber)}\n"
    "header img{width:44px;height:44px}\n"
    "header a{color:var(--text);text-decoration:none;font-weight:800;letter-spacing:.18em;font-size:1.3rem}\n"
    "main{max-width:760px;margin:0 auto;padding:1rem}\n"
    "h1{font-size:1.25rem;color:var(--amber);letter-spacing:.08em;margin:.5rem 0 1rem}\n"
    "nav a,main a,footer a{color:var(--cyan)}\n"
    "ul.tables{list-style:none;padding:0;display:grid;grid-template-columns:repeat(auto-fill,minmax(220px,1fr));"
    "gap:.6rem}\n"
    "ul.tables a{display:block;padding:.8rem 1rem;background:var(--panel);border:1px solid var(--line);"
    "border-radius:6px;text-decoration:none;color:var(--text);font-weight:600}\n"
    "ul.tables a:hover,ul.tables a:focus{border-color:var(--amber)}\n"
    "ul.tables small{display:block;color:var(--dim);font-weight:400}\n"
    "table{width:100%;border-collapse:collapse;background:var(--panel);border-radius:6px;overflow:hidden}\n"
    "th,td{padding:.45rem .6rem;text-align:left;border-bottom:1px solid var(--line)}\n"
    "th{color:var(--dim);font-weight:600;font-size:.85rem;text-transform:uppercase;letter-spacing:.06em}\n"
    "td.rank,td.score,th.rank,th.score{font-variant-numeric:tabular-nums;text-align:right}\n"
    "td.score{color:var(--amber);font-family:ui-monospace,monospace}\n"
    "td.name{word-break:break-all}\n"
    "tr.own td{background:#3a2f00;color:#fff}\n"
    "tr.gap td{text-align:center;color:var(--dim)}\n"
    "p.note{color:var(--dim)}\n"
    "footer{max-width:760px;margin:1rem auto;padding:0 1rem 2rem;color:var(--dim);font-size:.85rem}\n"
    "@media (max-width:520px){body{font-size:15px}th.date,td.date{display:none}main{padding:.5rem}}\n";

// The game's emblem: a delta-winged fighter over the amber horizon line.
const char* const kLogo =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 64 64\">"
    "<rect width=\"64\" height=\"64\" rx=\"10\" fill=\"#0b1026\"/>"
    "<rect x=\"6\" y=\"50\" width=\"52\" height=\"4\" rx=\"2\" fill=\"#ffb000\"/>"
    "<path d=\"M32 6 L42 34 L56 42 L56 46 L38 42 L34 48 L30 48 L26 42 L8 46 L8 42 L22 34 Z\" fill=\"#39d0ff\"/>"
    "<path d=\"M32 14 L36 30 L28 30 Z\" fill=\"#0b1026\"/>"
    "<circle cx=\"32\" cy=\"24\" r=\"2.5\" fill=\"#ffb000\"/></svg>";

// Formats in UTC via gmtime_r as year-month-day; the 16-byte buffer holds the ten characters of a
// four-digit year plus the terminator.
std::string DateText(uint32_t seconds) {
    const time_t t = time_t(seconds);
    struct tm tmv;
    gmtime_r(&t, &tmv);
    char buf[16];
    strftime(buf, sizeof(buf), "%Y-%m-%d", &tmv);
    return buf;
}

// A separator goes before digit i whenever the digits left from i are a multiple of three: for
// 1234567 (seven digits) that is before i=1 and i=4, giving 1, 234, 567 joined by the separator.
std::string Number(uint64_t v) {
    // Thousands grouped with thin spaces, as the score board shows them.
    std::string digits = std::to_string(v), out;
    for (size_t i = 0; i < digits.size(); i++) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += "\xE2\x80\xAF";
        out += digits[i];
    }
    return out;
}

// Opens the document up to the main element; every page built with Begin must be closed with End
// so the footer and closing tags follow. The title is escaped because table titles are inserted
// here too.
void Begin(std::string& out, const std::string& title) {
    out +=
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">"
        "<link rel=\"stylesheet\" href=\"/style.css\"><link rel=\"icon\" href=\"/logo.svg\"><title>";
    AppendHtml(out, title);
    out +=
        " \xE2\x80\x94 Korvane scores</title></head><body>"
        "<header><img src=\"/logo.svg\" alt=\"\"><a href=\"/\">KORVANE</a></header><main>";
}

void End(std::string& out) {
    out +=
        "</main><footer>Korvane online scores \xC2\xB7 <a href=\"/achievements\">achievements</a> \xC2\xB7 "
        "the same rows as JSON: <code>/api/table/ID</code></footer></body></html>\n";
}

// Cache-Control is always pushed first, so headers[0] is that header; Render overrides it by index
// for the stylesheet and logo, and moving it would break that.
HttpAnswer Page(const std::string& body, const char* type, bool personal, int status = 200) {
    HttpAnswer a;
    a.status = status;
    a.contentType = type;
    a.body = body;
    a.note = "page";
    // Pages change with every score: a short public life, revalidated by tag. A page
    // made for one player stays in that player's browser only.
    a.headers.push_back({"Cache-Control", personal ? "private, max-age=0, must-revalidate" : "public, max-age=10"});
    // The tag is derived from the body alone, so two requests that render the same bytes get the
    // same tag and a revalidation can be answered without resending the page.
    a.headers.push_back({"ETag", ETagOf(body)});
    // Nothing in a page may run, whatever a name holds.
    a.headers.push_back({"Content-Security-Policy",
                         "default-src 'none'; style-src 'self'; img-src 'self'; base-uri 'none'; form-action 'none'; "
                         "frame-ancestors 'none'"});
    a.headers.push_back({"Referrer-Policy", "no-referrer"});
    return a;
}

HttpAnswer NotFound() {
    std::string out;
    Begin(out, "Not found");
    out += "<h1>Not found</h1><p class=\"note\">There is no such page. <a href=\"/\">All tables</a></p>";
    End(out);
    return Page(out, "text/html; charset=utf-8", false, 404);
}

// Plain text without the page headers, and no-store so a proxy or browser does not keep the
// failure once the store recovers.
HttpAnswer StoreFailed() {
    HttpAnswer a;
    a.status = 503;
    a.contentType = "text/plain; charset=utf-8";
    a.body = "The score store is not available.\n";
    a.note = "page store";
    a.headers.push_back({"Cache-Control", "no-store"});
    return a;
}

// An absent or invalid mail yields an empty string, which both table views treat as no player: no
// own row and a public cache.
std::string MailOf(const std::map<std::string, std::string>& query) {
    auto it = query.find("mail");
    if (it == query.end() || !ScoreProtocol::IsValidMail(it->second)) return std::string();
    return it->second;
}

// The rest of the path after the prefix is taken whole as the store id, so "/table/X" looks up
// "X"; an unknown id gives nullptr and Render answers 404.
const ScoreCatalog::Table* TableOfPath(const std::string& path, const char* prefix) {
    const size_t n = std::strlen(prefix);
    if (path.compare(0, n, prefix) != 0) return nullptr;
    return ScoreCatalog::TableByStoreId(path.c_str() + n);
}

// Whether a table is asked for with every score (verified=0) rather than the verified ones.
bool AllScores(const std::map<std::string, std::string>& query) {
    auto it = query.find("verified");
    return it != query.end() && it->second == "0";
}

// Fetches the top kTableRows from rank 1, verified-only unless all is set, then the player's best
// under the same filter. ownBelow is set only when the player has a score ranked past the rows
// shown, for example rank 73 with 50 rows, so the caller appends it after a gap.
bool Rows(ScoreStore& store, const ScoreCatalog::Table& t, const std::string& mail, bool all,
          std::vector<ScoreProtocol::Row>& rows, ScoreProtocol::Row& own, bool& ownBelow) {
    ownBelow = false;
    if (!store.TopRows(t.storeId, 1, kTableRows, rows, mail, !all)) return false;
    if (mail.empty()) return true;
    bool found = false;
    if (!store.PlayerBest(t.storeId, mail, &own, &found, !all)) return false;
    own.own = true;
    ownBelow = found && own.rank > rows.size();
    return true;
}

HttpAnswer TablePage(ScoreStore& store, const ScoreCatalog::Table& t, const std::string& mail, bool all) {
    std::vector<ScoreProtocol::Row> rows;
    ScoreProtocol::Row own;
    bool ownBelow;
    if (!Rows(store, t, mail, all, rows, own, ownBelow)) return StoreFailed();
    std::string out;
    Begin(out, t.title);
    out += "<nav><a href=\"/\">\xE2\x86\x90 All tables</a></nav><h1>";
    AppendHtml(out, t.title);
    out += "</h1>";
    // The switch between the two views; the page never shows a mail address, so the player's
    // mark is not carried over.
    const std::string self = "/table/" + std::string(t.storeId) + "?";
    // The link keeps only the verified switch; the mail query is dropped, so the other view is the
    // public one.
    out += all ? "<p class=\"note\">All scores \xC2\xB7 <a href=\"" + self + "verified=1\">verified only</a></p>"
               : "<p class=\"note\">Verified scores: each game was played again by the server \xC2\xB7 <a href=\"" +
                     self + "verified=0\">show all</a></p>";
    if (rows.empty()) {
        out += "<p class=\"note\">No scores yet.</p>";
    } else {
        out +=
            "<table><thead><tr><th class=\"rank\">Rank</th><th class=\"name\">Name</th>"
            "<th class=\"score\">Score</th><th class=\"date\">Date</th><th class=\"replay\">Game</th></tr></thead>"
            "<tbody>";
        // Builds one row, used both for the list and for the player's own row below the gap; names
        // are stored as single bytes and are converted to UTF-8 before escaping.
        auto row = [&](const ScoreProtocol::Row& r) {
            out += r.own ? "<tr class=\"own\">" : "<tr>";
            out += "<td class=\"rank\">" + std::to_string(r.rank) + "</td><td class=\"name\">";
            AppendHtml(out, Utf8(r.name));
            out += "</td><td class=\"score\">" + Number(r.score) + "</td><td class=\"date\"><time datetime=\"" +
                   DateText(r.date) + "\">" + DateText(r.date) + "</time></td><td class=\"replay\">";
            if (r.verified) out += "<span title=\"verified\">\xE2\x9C\x93</span>";
            // Zero means the score has no stored replay, so no download link is written.
            if (r.replay) out += " <a href=\"/replay/" + std::to_string(r.replay) + "\" download>replay</a>";
            out += "</td></tr>";
        };
        for (const auto& r : rows) row(r);
        if (ownBelow) {
            // The colspan of 5 matches the five header columns above; changing the columns means
            // changing it too.
            out += "<tr class=\"gap\"><td colspan=\"5\">\xE2\x80\xA6</td></tr>";
            row(own);
        }
        out += "</tbody></table>";
    }
    End(out);
    // A page asked for with a mail may show that player's own row, so it is marked private.
    return Page(out, "text/html; charset=utf-8", !mail.empty());
}

// Same rows as TablePage, but the player's own row is appended last without a gap marker; scores
// are plain numbers and dates stay as seconds.
HttpAnswer TableJson(ScoreStore& store, const ScoreCatalog::Table& t, const std::string& mail, bool all) {
    std::vector<ScoreProtocol::Row> rows;
    ScoreProtocol::Row own;
    bool ownBelow;
    if (!Rows(store, t, mail, all, rows, own, ownBelow)) return StoreFailed();
    if (ownBelow) rows.push_back(own);
    std::string out = "{\"table\":";
    AppendJson(out, t.storeId);
    out += ",\"title\":";
    AppendJson(out, t.title);
    out += ",\"rows\":[";
    for (size_t i = 0; i < rows.size(); i++) {
        const auto& r = rows[i];
        if (i) out += ',';
        out += "{\"rank\":" + std::to_string(r.rank) + ",\"name\":";
        AppendJson(out, r.name);
        out += ",\"score\":" + std::to_string(r.score) + ",\"date\":" + std::to_string(r.date);
        if (r.own) out += ",\"own\":true";
        out += r.verified ? ",\"verified\":true" : ",\"verified\":false";
        if (r.replay) out += ",\"replay\":" + std::to_string(r.replay);
        out += '}';
    }
    out += "]}\n";
    HttpAnswer a = Page(out, "application/json; charset=utf-8", !mail.empty());
    // Any site may read this JSON from a browser script.
    a.headers.push_back({"Access-Control-Allow-Origin", "*"});
    return a;
}

// One count per catalog table; a single failed count turns the whole page into the 503 answer
// rather than a partial list.
HttpAnswer IndexPage(ScoreStore& store) {
    std::string out;
    Begin(out, "Online tables");
    out += "<h1>Online tables</h1><ul class=\"tables\">";
    for (const ScoreCatalog::Table& t : ScoreCatalog::kTables) {
        uint64_t n = 0;
        if (!store.CountScores(t.storeId, &n)) return StoreFailed();
        out += "<li><a href=\"/table/";
        AppendHtml(out, t.storeId);
        out += "\">";
        AppendHtml(out, t.title);
        out += "<small>" + Number(n) + (n == 1 ? " score" : " scores") + "</small></a></li>";
    }
    out += "</ul>";
    End(out);
    return Page(out, "text/html; charset=utf-8", false);
}

HttpAnswer AchievementsPage(ScoreStore& store) {
    std::vector<std::pair<std::string, uint32_t>> counts;
    uint64_t players = 0;
    if (!store.AchievementCounts(counts) || !store.CountPlayers(&players)) return StoreFailed();
    std::string out;
    Begin(out, "Achievements");
    out += "<nav><a href=\"/\">\xE2\x86\x90 All tables</a></nav><h1>Achievements</h1><p class=\"note\">" +
           Number(players) + (players == 1 ? " registered player" : " registered players") + "</p>";
    if (counts.empty()) {
        out += "<p class=\"note\">No achievement unlocked yet.</p>";
    } else {
        out +=
            "<table><thead><tr><th class=\"name\">Achievement</th><th class=\"score\">Players</th>"
            "<th class=\"date\">Share</th></tr></thead><tbody>";
        for (const auto& c : counts) {
            out += "<tr><td class=\"name\">";
            AppendHtml(out, Utf8(c.first));
            char share[16];
            // Rounded to whole percent, for example 1 of 3 players gives "33%"; with zero players
            // the share is 0 so no division by zero occurs.
            std::snprintf(share, sizeof(share), "%.0f%%", players ? 100.0 * c.second / double(players) : 0.0);
            out += "</td><td class=\"score\">" + Number(c.second) + "</td><td class=\"date\">" + share + "</td></tr>";
        }
        out += "</tbody></table>";
    }
    End(out);
    return Page(out, "text/html; charset=utf-8", false);
}

}  // namespace

// Escapes the five characters that matter in element text and in quoted attributes, which is why
// it also wraps the store id inside href values.
void AppendHtml(std::string& out, const std::string& text) {
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
}

// Treats each byte as a single code point below 256: bytes under 0x80 pass unchanged, others
// become two bytes, for example 0xE9 becomes 0xC3 (0xC0 | 3) and 0xA9 (0x80 | 0x29).
std::string Utf8(const std::string& latin1) {
    std::string out;
    for (unsigned char c : latin1) {
        if (c < 0x80) {
            out += char(c);
        } else {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

void AppendJson(std::string& out, const std::string& text) {
    out += '"';
    for (unsigned char c : Utf8(text)) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '<': out += "\\u003c"; break;  // safe even inside a page's script element
        case '>': out += "\\u003e"; break;
        case '&': out += "\\u0026"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char buf[8];
                std::snprintf(buf, sizeof(buf), "\\u%04x", c);
                out += buf;
            } else {
                out += char(c);
            }
        }
    }
    out += '"';
}

// The result is quoted as an entity tag requires: a 'k' and 16 hex digits, 20 characters with the
// quotes, which the 24-byte buffer holds.
std::string ETagOf(const std::string& body) {
    // FNV-1a, 64 bits: a tag only has to change when the body does.
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : body) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    char buf[24];
    std::snprintf(buf, sizeof(buf), "\"k%016llx\"", (unsigned long long)h);
    return buf;
}

// Splits the header on commas, trims spaces and drops a weak prefix before comparing, so W/"k…"
// matches the strong tag; "*" matches any tag and an empty header matches none.
bool MatchesETag(const std::string& ifNoneMatch, const std::string& etag) {
    if (ifNoneMatch.empty()) return false;
    size_t pos = 0;
    while (pos < ifNoneMatch.size()) {
        size_t end = ifNoneMatch.find(',', pos);
        if (end == std::string::npos) end = ifNoneMatch.size();
        std::string item = ifNoneMatch.substr(pos, end - pos);
        while (!item.empty() && item.front() == ' ') item.erase(0, 1);
        while (!item.empty() && item.back() == ' ') item.pop_back();
        if (item.compare(0, 2, "W/") == 0) item.erase(0, 2);
        if (item == "*" || item == etag) return true;
        pos = end + 1;
    }
    return false;
}

// Table paths match by prefix only, so an unknown table id still counts as a page and reaches
// Render, which answers it with the 404 page.
bool IsPage(const std::string& path) {
    return path == "/" || path == "/achievements" || path == "/style.css" || path == "/logo.svg" ||
           path.compare(0, 7, "/table/") == 0 || path.compare(0, 11, "/api/table/") == 0;
}

// Fixed paths are tested before the table prefixes; the stylesheet and logo change only with the
// program, so they get a day-long public cache in place of the ten-second one.
HttpAnswer Render(ScoreStore& store, const std::string& path, const std::map<std::string, std::string>& query) {
    if (path == "/") return IndexPage(store);
    if (path == "/achievements") return AchievementsPage(store);
    if (path == "/style.css") {
        HttpAnswer a = Page(kStyle, "text/css; charset=utf-8", false);
        a.headers[0].second = "public, max-age=86400";
        return a;
    }
    if (path == "/logo.svg") {
        HttpAnswer a = Page(kLogo, "image/svg+xml", false);
        a.headers[0].second = "public, max-age=86400";
        return a;
    }
    if (const ScoreCatalog::Table* t = TableOfPath(path, "/table/"))
        return TablePage(store, *t, MailOf(query), AllScores(query));
    if (const ScoreCatalog::Table* t = TableOfPath(path, "/api/table/"))
        return TableJson(store, *t, MailOf(query), AllScores(query));
    return NotFound();
}

}  // namespace WebPages
