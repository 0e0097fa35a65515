// The server's web pages: escaping of everything a player typed, tags and caching,
// the highlighted own rows, the JSON form, and the pages in a real browser.

#include "ServerTestSupport.h"

#include "server/WebPages.h"

#include <sys/wait.h>

#include <fstream>
#include <sstream>

namespace {

// Players with hostile names (at most 11 bytes and no double quote, as the service allows).

void Fill(LocalServer& s) {
    // Checks the server's web output. The escaping helpers and entity tags of WebPages are tested
    // directly. The pages come from a LocalServer filled by Fill with five players whose names
    // hold markup and Latin-1 bytes, scores from 5000 down to 4600 and three achievement unlocks.
    // Header reads one response header from the raw header block. The tests check that names
    // arrive as text in HTML, JSON and a browser's DOM, that only the asking player's row is
    // marked, and that ETags and the page cache answer repeat requests.
    const char* names[] = {"Ann", "<script>x", "A&B'C>", "\xE9t\xE9 \xFC", "</td><b>"};
    for (int i = 0; i < 5; i++) {
        std::string name;
        for (unsigned char c : std::string(names[i])) {
            char buf[4];
            // Every byte is percent-encoded, so '<' becomes %3C and 0xE9 becomes %E9. buf holds
            // three characters plus the terminator, and the unsigned char keeps high bytes from
            // printing as negative values.
            std::snprintf(buf, sizeof(buf), "%%%02X", c);
            name += buf;
        }
        ASSERT_EQ(s.Send("cmd=register&mail=p" + std::to_string(i) + "@example.org&name=" + name).status, 200);
        // Player i scores 5000 - 100*i, so the table lists p0 first and p4 last, in the order of
        // names.
        ASSERT_NE(s.Send("cmd=add&leaderboard=korvane_cadet&score=" + std::to_string(5000 - i * 100) + "&mail=p" +
                         std::to_string(i) + "@example.org")
                      .body.find("<code value=\"3\"/>"),
                  std::string::npos);
    }
    // ach_first_blood goes to two of the five players and ach_nova_master to one, which the
    // achievements page shows as 40% and 20%.
    s.Send("cmd=unlock&achievement=ach_first_blood&mail=p0@example.org");
    s.Send("cmd=unlock&achievement=ach_first_blood&mail=p1@example.org");
    s.Send("cmd=unlock&achievement=ach_nova_master&mail=p1@example.org");
}

std::string Header(const HttpResult& r, const std::string& name) {
    std::istringstream in(r.headers);
    std::string line;
    while (std::getline(in, line)) {
        // The name is matched without regard to case and must be followed directly by a colon; a
        // line with nothing after the colon is skipped.
        if (line.size() > name.size() + 1 && strncasecmp(line.c_str(), name.c_str(), name.size()) == 0 &&
            line[name.size()] == ':') {
            std::string v = line.substr(name.size() + 1);
            while (!v.empty() && (v.front() == ' ')) v.erase(0, 1);
            while (!v.empty() && (v.back() == '\r' || v.back() == ' ')) v.pop_back();
            return v;
        }
    }
    // An absent header reads as empty, so a missing ETag fails the emptiness check.
    return "";
}

}  // namespace

TEST(WebPages, EscapingOfUntrustedText) {
    struct Case {
        std::string in, html, json;
    };
    const Case cases[] = {
        {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;",
         "\"\\u003cscript\\u003ealert(1)\\u003c/script\\u003e\""},
        {"a\"b'c&d", "a&quot;b&#39;c&amp;d", "\"a\\\"b'c\\u0026d\""},
        {"back\\slash\x01\x7F", "back\\slash\x01\x7F", "\"back\\\\slash\\u0001\\u007f\""},
        {"\xE9t\xE9", "\xE9t\xE9", "\"\xC3\xA9t\xC3\xA9\""},  // JSON in UTF-8; HTML escaping keeps bytes
        {"", "", "\"\""},
    };
    for (const Case& c : cases) {
        std::string html, json;
        WebPages::AppendHtml(html, c.in);
        WebPages::AppendJson(json, c.in);
        EXPECT_EQ(html, c.html) << c.in;
        EXPECT_EQ(json, c.json) << c.in;
    }
    // Utf8 maps each byte to its Latin-1 character in UTF-8, and ASCII passes through unchanged.
    EXPECT_EQ(WebPages::Utf8("\xE9\xFF"
                             "a"),
              "\xC3\xA9\xC3\xBF"
              "a");
}

TEST(WebPages, EntityTags) {
    const std::string a = WebPages::ETagOf("page one"), b = WebPages::ETagOf("page two");
    EXPECT_NE(a, b);
    EXPECT_EQ(a, WebPages::ETagOf("page one"));
    EXPECT_EQ(a.front(), '"');
    EXPECT_EQ(a.back(), '"');
    EXPECT_TRUE(WebPages::MatchesETag(a, a));
    // MatchesETag accepts the tag inside a comma list, with the weak W/ prefix, or as the wildcard
    // *. It rejects another tag and an empty header.
    EXPECT_TRUE(WebPages::MatchesETag(b + ", " + a, a));
    EXPECT_TRUE(WebPages::MatchesETag("W/" + a, a));
    EXPECT_TRUE(WebPages::MatchesETag("*", a));
    EXPECT_FALSE(WebPages::MatchesETag(b, a));
    EXPECT_FALSE(WebPages::MatchesETag("", a));
}

TEST(WebPages, TablePageEscapesNamesAndHighlightsOnlyTheAskingPlayer) {
    LocalServer s;
    Fill(s);
    // Asking with a registered mail makes the page specific to that player, hence private,
    // must-revalidate caching.
    HttpResult r = HttpGet(s.Base() + "table/korvane_cadet?verified=0&mail=p1@example.org");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(Header(r, "Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(Header(r, "Content-Security-Policy").find("default-src 'none'"), std::string::npos);
    EXPECT_EQ(Header(r, "Cache-Control"), "private, max-age=0, must-revalidate");
    // Every hostile name is text, never markup.
    EXPECT_EQ(r.body.find("<script"), std::string::npos);
    EXPECT_EQ(r.body.find("<b>"), std::string::npos);
    EXPECT_NE(r.body.find("&lt;script&gt;x"), std::string::npos);
    EXPECT_NE(r.body.find("A&amp;B&#39;C&gt;"), std::string::npos);
    EXPECT_NE(r.body.find("&lt;/td&gt;&lt;b&gt;"), std::string::npos);
    EXPECT_NE(r.body.find("\xC3\xA9t\xC3\xA9 \xC3\xBC"), std::string::npos);  // Latin-1 name in UTF-8
    // One highlighted row: the asking player's; no mail address anywhere.
    size_t own = r.body.find("<tr class=\"own\">");
    ASSERT_NE(own, std::string::npos);
    EXPECT_EQ(r.body.find("<tr class=\"own\">", own + 1), std::string::npos);
    // The own row belongs to p1, named <script>x, so its escaped name must follow the marker.
    EXPECT_NE(r.body.find("&lt;script&gt;x", own), std::string::npos);
    EXPECT_EQ(r.body.find("@example.org"), std::string::npos);
    // Without a mail, or with one nobody registered: nothing highlighted, public caching.
    for (const char* q : {"", "?mail=nobody@example.org", "?mail=%3Cbad%3E"}) {
        HttpResult p = HttpGet(s.Base() + "table/korvane_cadet" + q);
        EXPECT_EQ(p.status, 200) << q;
        EXPECT_EQ(p.body.find("class=\"own\""), std::string::npos) << q;
    }
    EXPECT_EQ(Header(HttpGet(s.Base() + "table/korvane_cadet"), "Cache-Control"), "public, max-age=10");
    // An unknown table and an empty table name both answer 404.
    EXPECT_EQ(HttpGet(s.Base() + "table/korvane_major").status, 404);
    EXPECT_EQ(HttpGet(s.Base() + "table/").status, 404);
}

TEST(WebPages, OwnRowBelowTheTopHundredFollowsTheTable) {
    LocalServer s;
    ASSERT_EQ(s.Send("cmd=register&mail=top@example.org&name=Top").status, 200);
    ASSERT_EQ(s.Send("cmd=register&mail=low@example.org&name=Low").status, 200);
    // 101 scores for top fill ranks 1 to 101, so low's 5 ranks 102 and falls outside the top 100.
    for (int i = 0; i < 101; i++) s.store->AddScore("korvane_lieutenant", "top@example.org", 10000 + i, 1700000000);
    s.store->AddScore("korvane_lieutenant", "low@example.org", 5, 1700000000);
    HttpResult r = HttpGet(s.Base() + "table/korvane_lieutenant?verified=0&mail=low@example.org");
    ASSERT_EQ(r.status, 200);
    const size_t own = r.body.find("<tr class=\"own\"><td class=\"rank\">102</td>");
    ASSERT_NE(own, std::string::npos) << r.body.substr(0, 300);
    // A gap row must come before the own row, which then follows the table.
    EXPECT_NE(r.body.rfind("<tr class=\"gap\">", own), std::string::npos);
    // The table itself shows exactly the top 100.
    size_t rows = 0;
    for (size_t at = r.body.find("<td class=\"rank\">"); at != std::string::npos;
         at = r.body.find("<td class=\"rank\">", at + 1))
        rows++;
    // The 100 table rows plus the own row give 101 rank cells.
    EXPECT_EQ(rows, 101u);
}

TEST(WebPages, JsonFormOfATable) {
    LocalServer s;
    Fill(s);
    HttpResult r = HttpGet(s.Base() + "api/table/korvane_cadet?verified=0&mail=p0@example.org");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(Header(r, "Content-Type"), "application/json; charset=utf-8");
    // rfind at position 0 can only match at the start, so this checks that the JSON opens with the
    // table id, its title and Ann's first row.
    EXPECT_EQ(
        r.body.rfind(
            "{\"table\":\"korvane_cadet\",\"title\":\"CADET\",\"rows\":[{\"rank\":1,\"name\":\"Ann\",\"score\":5000,",
            0),
        0u)
        << r.body;
    EXPECT_NE(r.body.find("\"own\":true"), std::string::npos);
    EXPECT_NE(r.body.find("\"name\":\"\\u003cscript\\u003ex\""), std::string::npos);
    EXPECT_NE(r.body.find("\"name\":\"A\\u0026B'C\\u003e\""), std::string::npos);
    EXPECT_EQ(r.body.find("example.org"), std::string::npos);
    EXPECT_EQ(HttpGet(s.Base() + "api/table/nothing").status, 404);
}

TEST(WebPages, TagsAndTheCacheSpareTheStore) {
    LocalServer s;
    Fill(s);
    HttpResult first = HttpGet(s.Base() + "table/korvane_cadet?verified=0");
    const std::string tag = Header(first, "ETag");
    ASSERT_FALSE(tag.empty());
    // CachedPages counts answers given without the store, and the 304 for the matching tag must
    // add exactly one.
    const uint64_t hits = s.server->CachedPages();
    HttpResult again = HttpGet(s.Base() + "table/korvane_cadet?verified=0", "If-None-Match: " + tag);
    EXPECT_EQ(again.status, 304);
    EXPECT_TRUE(again.body.empty());
    EXPECT_EQ(Header(again, "ETag"), tag);
    EXPECT_EQ(s.server->CachedPages(), hits + 1);  // answered without the store
    // A new score changes the page and its tag.
    s.Send("cmd=add&leaderboard=korvane_cadet&score=9999&mail=p2@example.org");
    HttpResult after = HttpGet(s.Base() + "table/korvane_cadet?verified=0", "If-None-Match: " + tag);
    EXPECT_EQ(after.status, 200);
    EXPECT_NE(Header(after, "ETag"), tag);
    EXPECT_NE(after.body.find("9\xE2\x80\xAF"
                              "999"),
              std::string::npos);
}

TEST(WebPages, IndexAndAchievements) {
    LocalServer s;
    Fill(s);
    HttpResult r = HttpGet(s.Base());
    ASSERT_EQ(r.status, 200);
    // A Leaderboards client without settings supplies the eight game tables' ids and titles that
    // the index must link.
    Leaderboards b(nullptr);
    b.AddGameTables();
    for (int i = 0; i < 8; i++) {
        const std::string link = std::string("<a href=\"/table/") + b.TableByIndex(i)->ServiceId().CStr() + "\">" +
                                 b.TableByIndex(i)->Title().CStr();
        EXPECT_NE(r.body.find(link), std::string::npos) << link;
    }
    // Fill stored five scores in total.
    EXPECT_NE(r.body.find("5 scores"), std::string::npos);
    HttpResult a = HttpGet(s.Base() + "achievements");
    ASSERT_EQ(a.status, 200);
    // ach_first_blood (2 players, 40% of 5) must come before ach_nova_master (1 player, 20%).
    const size_t first = a.body.find("ach_first_blood</td><td class=\"score\">2</td><td class=\"date\">40%");
    const size_t second = a.body.find("ach_nova_master</td><td class=\"score\">1</td><td class=\"date\">20%");
    EXPECT_NE(first, std::string::npos) << a.body;
    EXPECT_NE(second, std::string::npos);
    EXPECT_LT(first, second);
    EXPECT_EQ(HttpGet(s.Base() + "style.css").status, 200);
    EXPECT_EQ(Header(HttpGet(s.Base() + "logo.svg"), "Content-Type"), "image/svg+xml");
}

// The pages in headless Chromium: the rows are in the DOM as text, no script runs,
// and a screenshot of each page is saved in the build folder.
TEST(WebPages, InARealBrowser) {
    const char* chromium = "/usr/bin/chromium";
    if (access(chromium, X_OK) != 0) GTEST_SKIP() << "browser test skipped: /usr/bin/chromium is not installed";
    LocalServer s;
    Fill(s);
    // Three more scores for p0, from 100 to 102, rank below all five named rows.
    for (int i = 0; i < 3; i++)
        s.Send("cmd=add&leaderboard=korvane_cadet&score=" + std::to_string(100 + i) + "&mail=p0@example.org");
    TempDir profile;
    const std::string shots = std::string(KORVANE_BIN_DIR) + "/screenshots";
    mkdir(shots.c_str(), 0755);
    auto run = [&](const std::string& args, std::string* out) {
        // timeout bounds each browser run at 90 seconds, the profile is a fresh TempDir, and
        // stderr is discarded.
        const std::string cmd = std::string("timeout 90 ") + chromium +
                                " --headless --no-sandbox --disable-gpu --disable-quic --no-first-run"
                                " --disable-background-networking --disable-component-update --disable-sync"
                                " --hide-scrollbars --user-data-dir='" +
                                profile.Path() + "' " + args + " 2>/dev/null";
        FILE* p = popen(cmd.c_str(), "r");
        if (!p) return -1;
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
            if (out) out->append(buf, n);
        // pclose returns the wait status, which is 0 only when chromium exits with code 0 inside
        // the timeout.
        return pclose(p);
    };
    std::string dom;
    ASSERT_EQ(run("--dump-dom '" + s.Base() + "table/korvane_cadet?verified=0&mail=p1@example.org'", &dom), 0);
    ASSERT_FALSE(dom.empty());
    // The rows, in order, as the browser parsed them.
    std::vector<size_t> at;
    // The browser writes the DOM back out, so the names appear re-escaped its own way: ' stays
    // bare while <, > and & become entities. Their positions must rise in score order.
    for (const char* name :
         {">Ann<", ">&lt;script&gt;x<", ">A&amp;B'C&gt;<", ">\xC3\xA9t\xC3\xA9 \xC3\xBC<", ">&lt;/td&gt;&lt;b&gt;<"})
        at.push_back(dom.find(name));
    for (size_t i = 0; i < at.size(); i++) {
        EXPECT_NE(at[i], std::string::npos) << i << "\n" << dom.substr(0, 2000);
        if (i > 0) {
            EXPECT_LT(at[i - 1], at[i]) << i;
        }
    }
    EXPECT_EQ(dom.find("<script"), std::string::npos);  // no element came from a name
    EXPECT_EQ(dom.find("<b>"), std::string::npos);
    // p1 holds rank 2 with 4900, and the own row is marked there.
    EXPECT_NE(dom.find("<tr class=\"own\"><td class=\"rank\">2</td>"), std::string::npos);

    struct Shot {
        const char* file;
        std::string path;
        const char* size;
    };
    const Shot list[] = {
        {"scores_web_index.png", "", "1280,800"},
        {"scores_web_table.png", "table/korvane_cadet?verified=0&mail=p1@example.org", "1280,800"},
        {"scores_web_table_phone.png", "table/korvane_cadet?verified=0&mail=p1@example.org", "390,844"},
        {"scores_web_achievements.png", "achievements", "1280,800"},
    };
    for (const Shot& sh : list) {
        const std::string file = shots + "/" + sh.file;
        // The old screenshot is removed first so that the PNG check cannot pass on a stale file.
        unlink(file.c_str());
        EXPECT_EQ(
            run(std::string("--window-size=") + sh.size + " --screenshot='" + file + "' '" + s.Base() + sh.path + "'",
                nullptr),
            0)
            << sh.file;
        std::ifstream png(file, std::ios::binary);
        char magic[8] = {};
        png.read(magic, 8);
        // A PNG file reads PNG at bytes 1 to 3, after its first signature byte.
        EXPECT_EQ(std::string(magic + 1, 3), "PNG") << file;
    }
}
