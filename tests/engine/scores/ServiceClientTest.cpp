// The score service client: request form, answers, and the faults of a real network,
// against an HTTP server on 127.0.0.1.

#include "LoopbackHttp.h"

#include "tests/TempFolder.h"
#include "engine/core/PackedText.h"
#include "engine/core/PathBuilder.h"
#include "engine/core/Settings.h"
#include "engine/scores/Leaderboards.h"
#include "engine/scores/ScoreCatalog.h"
#include "engine/scores/WebAccess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <string>

namespace {

// URL-safe Base64 back to bytes (test side only; '=' padding accepted).
std::string Base64UrlDecode(const std::string& s) {
    // Maps the URL-safe alphabet to 6-bit values. Any other character, including '=' padding, ends
    // the decoding.
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '-') return 62;
        if (c == '_') return 63;
        return -1;
    };
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    for (char c : s) {
        const int v = value(c);
        if (v < 0) break;
        // Six bits are added per character, and each time 8 or more are held the top byte is
        // emitted: "QQ" is 010000 010000, which gives 01000001 ("A"), and the 4 leftover bits are
        // dropped.
        acc = (acc << 6) | uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(char((acc >> bits) & 0xFF));
        }
    }
    return out;
}

// The request text inside a target "/tallyscores.php?package=...".
std::string RequestText(const std::string& target, const char* key = ScoreCatalog::kDefaultRequestKey) {
    // The marker is searched anywhere in the string, so both full URLs and bare request targets
    // work.
    const std::string marker = "tallyscores.php?package=";
    const size_t at = target.find(marker);
    if (at == std::string::npos) return "";
    const std::string packed = Base64UrlDecode(target.substr(at + marker.size()));
    StringDyn text;
    text.Set(packed.data(), uint32_t(packed.size()));
    // The pack key is global. The current key is copied before the request key is set, and it is
    // put back after unpacking.
    StringDyn previous(GetPackKey());
    SetPackKey(key);
    const bool ok = UnpackText(text);
    SetPackKey(previous.CStr());
    // A failed unpack yields "", so a comparison against the expected text fails without touching
    // an invalid string.
    return ok ? text.CStr() : "";
}

// Splits on '&' and then at the first '='. Pieces without '=' are dropped, a repeated key keeps
// its last value, and values are not percent-decoded. For example, "cmd=add&x" gives {cmd: add}.
std::map<std::string, std::string> Fields(const std::string& text) {
    std::map<std::string, std::string> out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('&', start);
        if (end == std::string::npos) end = text.size();
        const std::string pair = text.substr(start, end - start);
        const size_t eq = pair.find('=');
        if (eq != std::string::npos) out[pair.substr(0, eq)] = pair.substr(eq + 1);
        start = end + 1;
    }
    return out;
}

// Collects the callbacks: got holds each code and message pair, and ready holds the index of each
// table reported ready.
struct Answers {
    std::vector<std::pair<int, std::string>> got;
    std::vector<int> ready;
    void On(int code, const StringDyn& message) { got.push_back({code, message.CStr()}); }
    void Ready(Leaderboard_Table* t) { ready.push_back(t->Index()); }
};

// Leaderboards pointed at a loopback server.
struct Client {
    // settings is declared before boards, so boards receives a pointer to an object that is
    // already constructed.
    Settings settings;
    Leaderboards boards{&settings};
    Answers answers;
    explicit Client(const std::string& url) {
        settings.Set("online_score_url", url.c_str());
        boards.AddGameTables();
        boards.serviceAnswer = Closure_2<int, const StringDyn&>(&answers, &Answers::On);
        boards.tableReady = Closure_1<Leaderboard_Table*>(&answers, &Answers::Ready);
    }
    // The destructor waits up to 10 s for pending requests. A server declared before the Client is
    // destroyed after it, so it is still answering during this wait.
    ~Client() { boards.Flush(10000); }
};

// Registration answer with code 1 and message "Welcome".
const char kRegistered[] = "<answer><code value=\"1\"/><message value=\"Welcome\"/></answer>";

}  // namespace

TEST(ServiceClient, RequestUrlIsPackedWithTheRequestKeyInUrlSafeBase64) {
    const StringDyn text("cmd=add&leaderboard=T&score=5&mail=m");
    // A known file key is set so the test can check that BuildRequestUrl restores it.
    SetPackKey("FILE KEY FILE KE");
    StringDyn url;
    Leaderboards::BuildRequestUrl("http://scores.example/k/", "ABCDEFGHIJK", text, url);
    EXPECT_STREQ(GetPackKey(), "FILE KEY FILE KE");  // the file key is back
    const std::string u = url.CStr();
    const std::string prefix = "http://scores.example/k/tallyscores.php?package=";
    ASSERT_EQ(u.rfind(prefix, 0), 0u);
    const std::string encoded = u.substr(prefix.size());
    EXPECT_EQ(encoded.find_first_of("+/"), std::string::npos);
    EXPECT_EQ(RequestText(u, "ABCDEFGHIJK"), text.CStr());
    EXPECT_NE(RequestText(u, "ABCDEFGHIJX"), text.CStr());  // another key does not read it
    // The packed form is the plain variant: trailer "VQTXT1++".
    const std::string packed = Base64UrlDecode(encoded);
    EXPECT_EQ(packed.substr(packed.size() - 8), "VQTXT1++");
    // A text whose packed bytes hold '+' and '/' in standard Base64 has '-' and '_'.
    bool sawBoth = false;
    // Tries up to 200 scores until one encoding holds both '-' and '_'. Every encoding tried must
    // be free of '+' and '/'.
    for (int i = 0; i < 200 && !sawBoth; i++) {
        StringDyn t;
        t.Format("cmd=add&leaderboard=T&score=%d&mail=m", i);
        Leaderboards::BuildRequestUrl("", "ABCDEFGHIJK", t, url);
        const std::string e = url.CStr();
        sawBoth = e.find('-') != std::string::npos && e.find('_') != std::string::npos;
        EXPECT_EQ(e.find_first_of("+/"), std::string::npos);
    }
    EXPECT_TRUE(sawBoth);
    // Leaves the global pack key at this value when the test ends.
    SetPackKey("DRUMLIN  KORVANE");
}

TEST(ServiceClient, EveryRequestOfTheServiceAndTheSalt) {
    // Every request is answered with the registration answer.
    LoopbackHttp server([](const std::string&) { return LoopbackHttp::Answer{200, kRegistered}; });
    Client c(server.Base());
    ASSERT_TRUE(c.boards.IsOnline());
    c.boards.SetPlayer("  Ace \"One\" ", " ace@example.org ");
    // The expected name shows each quote mark replaced by a space and the outer spaces trimmed.
    EXPECT_STREQ(c.boards.PlayerName().CStr(), "Ace  One");
    EXPECT_STREQ(c.boards.PlayerMail().CStr(), "ace@example.org");
    EXPECT_STREQ(c.settings.Get("online_score_mail").CStr(), "ace@example.org");
    // Flushing sends the registration, and its answer reaches the callback exactly once.
    ASSERT_TRUE(c.boards.Flush(10000));
    ASSERT_EQ(c.answers.got.size(), 1u);
    EXPECT_EQ(c.answers.got[0], (std::pair<int, std::string>{1, "Welcome"}));
    EXPECT_TRUE(c.boards.IsRegistered());

    // The same name and mail again: nothing is sent.
    c.boards.SetPlayer("Ace  One", "ace@example.org");
    Leaderboard_TableEntry e;
    e.score = 4242;
    e.date = Leaderboard_FinishedGame;
    // Two identical submissions are both sent, the zero score is not, and the repeated SetPlayer
    // sends nothing. Together with the fetch, that makes the four requests checked below.
    c.boards.SubmitScore(c.boards.TableByIndex(5), e);
    c.boards.SubmitScore(c.boards.TableByIndex(5), e);
    Leaderboard_TableEntry zero;
    c.boards.SubmitScore(c.boards.TableByIndex(5), zero);  // score 0: not sent
    c.boards.FetchTable(c.boards.TableByIndex(2));
    ASSERT_TRUE(c.boards.Flush(10000));

    const auto targets = server.Targets();
    // Four requests: register, add, add, xml.
    ASSERT_EQ(targets.size(), 4u);
    for (const auto& t : targets) EXPECT_EQ(t.rfind("/tallyscores.php?package=", 0), 0u) << t;
    auto reg = Fields(RequestText(targets[0]));
    EXPECT_EQ(reg["cmd"], "register");
    EXPECT_EQ(reg["mail"], "ace@example.org");
    EXPECT_EQ(reg["name"], "Ace  One");
    EXPECT_FALSE(reg["salt"].empty());
    const std::string add1 = RequestText(targets[1]), add2 = RequestText(targets[2]);
    // Only the text before the salt is compared, because the salt differs from request to request.
    EXPECT_EQ(add1.substr(0, add1.find("&salt=")),
              "cmd=add&leaderboard=korvane_dual_lieutenant&score=4242&mail=ace@example.org");
    EXPECT_EQ(add1.substr(0, add1.find("&salt=")), add2.substr(0, add2.find("&salt=")));
    EXPECT_NE(targets[1], targets[2]);  // the salt makes two identical requests differ
    const std::string xml = RequestText(targets[3]);
    // By default a fetch asks for ranks from 1, 25 rows, and verified scores only.
    EXPECT_EQ(xml.substr(0, xml.find("&salt=")),
              "cmd=xml&leaderboard=korvane_squadron_leader&start=1&count=25&mail=ace@example.org&verified=1");
    // Every score, when asked for.
    c.boards.SetOnlineVerifiedOnly(false);
    c.boards.FetchTable(c.boards.TableByIndex(2));
    ASSERT_TRUE(c.boards.Flush(10000));
    ASSERT_EQ(server.Targets().size(), 5u);
    EXPECT_EQ(Fields(RequestText(server.Targets()[4]))["verified"], "0");
}

TEST(ServiceClient, ValuesThatWouldBreakTheQueryAreEscaped) {
    LoopbackHttp server([](const std::string&) { return LoopbackHttp::Answer{200, kRegistered}; });
    Client c(server.Base());
    // Each reserved character must be percent-encoded: '&' as %26, '=' as %3D, '%' as %25, '+' as
    // %2B. Fields does not decode, so the encoded form is what shows up, and no stray key "C%D+E"
    // appears.
    c.boards.SetPlayer("A&B=C%D+E", "x@y.z");
    ASSERT_TRUE(c.boards.Flush(10000));
    ASSERT_EQ(server.Count(), 1u);
    auto f = Fields(RequestText(server.Targets()[0]));
    EXPECT_EQ(f["name"], "A%26B%3DC%25D%2BE");
    EXPECT_EQ(f.count("C%D+E"), 0u);
}

TEST(ServiceClient, AnswersFillTheOnlineListOnceSortedAndCallBack) {
    // Five rows: a duplicate of BOB, a row for an unknown table, and a name longer than the list
    // keeps.
    const std::string rows =
        "<answer><code value=\"0\"/>"
        "<row value=\"korvane_cadet\"><rank value=\"2\"/><score value=\"500\"/><date value=\"1700000100\"/>"
        "<name value=\"BOB\"/></row>"
        "<row value=\"korvane_cadet\"><rank value=\"1\"/><score value=\"900\"/><date value=\"1700000000\"/>"
        "<name value=\"ANN &amp; &lt;CO&gt;\"/></row>"
        "<row value=\"korvane_cadet\"><rank value=\"2\"/><score value=\"500\"/><date value=\"1700000100\"/>"
        "<name value=\"BOB\"/></row>"
        "<row value=\"no_such_table\"><rank value=\"1\"/><score value=\"1\"/><name value=\"X\"/></row>"
        "<row value=\"korvane_cadet\"><rank value=\"3\"/><score value=\"400\"/>"
        "<name value=\"A NAME FAR TOO LONG\"/></row>"
        "</answer>";
    // Registration gets its own answer, and every other request gets the rows.
    LoopbackHttp server([&](const std::string& t) {
        const std::string text = RequestText(t);
        if (text.rfind("cmd=register", 0) == 0) return LoopbackHttp::Answer{200, kRegistered};
        return LoopbackHttp::Answer{200, rows};
    });
    Client c(server.Base());
    Leaderboard_Table* t = c.boards.TableByIndex(0);
    // Offline mode: the local list.
    EXPECT_EQ(c.boards.EntryAt(t, 1, false), t->LocalAt(0));
    c.boards.SetPlayer("Ann", "ann@example.org");
    ASSERT_TRUE(c.boards.Flush(10000));
    // SetOnlineMode returns true only when the mode actually changes.
    EXPECT_TRUE(c.boards.SetOnlineMode(1));
    EXPECT_FALSE(c.boards.SetOnlineMode(1));
    // The first look at the empty online list fetches it; a second look while it runs does not.
    EXPECT_EQ(c.boards.EntryAt(t, 1, false), nullptr);
    EXPECT_EQ(c.boards.EntryAt(t, 1, false), nullptr);
    c.boards.FetchTable(t);
    ASSERT_TRUE(c.boards.Flush(10000));
    // Two requests, registration and one fetch: the explicit FetchTable added no request after the
    // lookup had already started one.
    EXPECT_EQ(server.Count(), 2u);
    ASSERT_EQ(t->OnlineCount(), 3u);  // the duplicate row and the unknown table are left out
    // During this fetch, the ready callback reports table 0 four times.
    EXPECT_EQ(c.answers.ready, (std::vector<int>{0, 0, 0, 0}));
    // XML entities in names are decoded.
    EXPECT_STREQ(c.boards.EntryAt(t, 1, false)->name.CStr(), "ANN & <CO>");
    EXPECT_STREQ(c.boards.EntryAt(t, 2, false)->name.CStr(), "BOB");
    // Names are cut to 11 characters: "A NAME FAR " is 11 long.
    EXPECT_STREQ(c.boards.EntryAt(t, 3, false)->name.CStr(), "A NAME FAR ");
    EXPECT_EQ(c.boards.EntryAt(t, 4, false), nullptr);
    // With true as the last argument, EntryAt reads the local list even in online mode.
    EXPECT_EQ(c.boards.EntryAt(t, 1, true), t->LocalAt(0));  // local only
    EXPECT_EQ(t->LocalCount(), 12u);                         // the local table is untouched
    // Once filled, the list is not fetched again; a mode change empties it.
    c.boards.EntryAt(t, 1, false);
    ASSERT_TRUE(c.boards.Flush(10000));
    EXPECT_EQ(server.Count(), 2u);
    EXPECT_TRUE(c.boards.SetOnlineMode(0));
    EXPECT_EQ(t->OnlineCount(), 0u);
    EXPECT_FALSE(t->OnlineRequested());
}

TEST(ServiceClient, RankZeroRowOnlyFillsAnEmptyList) {
    // A null Settings pointer is enough for applying answers directly. A rank 0 row is added only
    // while the online list is empty, so a second identical answer leaves the count at 1.
    Leaderboards b(nullptr);
    b.AddGameTables();
    Leaderboard_Table* t = b.TableByIndex(1);
    const char* only =
        "<a><row value=\"korvane_lieutenant\"><rank value=\"0\"/><score value=\"77\"/>"
        "<name value=\"ME\"/></row></a>";
    ASSERT_TRUE(b.ApplyAnswer(only));
    ASSERT_EQ(t->OnlineCount(), 1u);
    ASSERT_TRUE(b.ApplyAnswer(only));
    EXPECT_EQ(t->OnlineCount(), 1u);
}

TEST(ServiceClient, AnswerCodeAndMessageReachTheCallback) {
    struct Case {
        const char* body;
        bool called;
        int code;
        const char* message;
    };
    // The callback runs when the answer is complete and holds a nonzero code or a non-empty
    // message. Code 0 with an empty message, a cut-off tag, and text that is not XML give no call.
    const Case cases[] = {
        {"<a><code value=\"3\"/><message value=\"Mail address not valid\"/></a>", true, 3, "Mail address not valid"},
        {"<a><code value=\"0\"/><message value=\"\"/></a>", false, 0, ""},
        {"<a><code value=\"-7\"/></a>", true, -7, ""},
        {"<a><message value=\"note\"/></a>", true, 0, "note"},
        {"<a><code value=\"3\"", false, 0, ""},  // cut off inside the tag
        {"not xml at all", false, 0, ""},
    };
    for (const Case& k : cases) {
        // A fresh Leaderboards per case keeps the callbacks of one case out of the next.
        Leaderboards b(nullptr);
        Answers a;
        b.serviceAnswer = Closure_2<int, const StringDyn&>(&a, &Answers::On);
        b.ApplyAnswer(k.body);
        ASSERT_EQ(a.got.size(), k.called ? 1u : 0u) << k.body;
        if (k.called) {
            EXPECT_EQ(a.got[0], (std::pair<int, std::string>{k.code, k.message})) << k.body;
        }
    }
}

TEST(ServiceClient, SynchronisationMarksUnlockedAchievements) {
    Leaderboards b(nullptr);
    for (int i = 0; i < 3; i++) b.AddAchievement(i, "", "t", ("ach" + std::to_string(i)).c_str());
    // Achievement 0 is unlocked locally before the synchronisation answer arrives.
    b.Unlock(b.AchievementByIndex(0), false);
    ASSERT_TRUE(
        b.ApplyAnswer("<a><onlinesync><achievement value=\"ach2\"/><achievement value=\"bogus\"/></onlinesync></a>"));
    EXPECT_TRUE(b.AchievementByIndex(2)->IsUnlocked());
    EXPECT_TRUE(b.AchievementByIndex(2)->IsSynchronised());
    EXPECT_TRUE(b.AchievementByIndex(0)->IsSynchronised());  // every unlocked one
    EXPECT_FALSE(b.AchievementByIndex(1)->IsUnlocked());
    EXPECT_FALSE(b.AchievementByIndex(1)->IsSynchronised());
    // Outside a synchronisation an achievement is named by index.
    ASSERT_TRUE(b.ApplyAnswer("<a><achievement value=\"1\"/></a>"));
    EXPECT_TRUE(b.AchievementByIndex(1)->IsUnlocked());
    EXPECT_FALSE(b.AchievementByIndex(1)->IsSynchronised());
}

// No service configured: offline, and nothing is ever sent.
TEST(ServiceClient, WithoutAnAddressNothingIsSent) {
    // These Settings have no online_score_url.
    Settings s;
    Leaderboards b(&s);
    b.AddGameTables();
    EXPECT_FALSE(b.IsOnline());
    b.SetPlayer("Pilot", "p@example.org");
    EXPECT_FALSE(b.IsRegistered());  // registration cannot succeed
    // With nothing pending, Flush returns true.
    EXPECT_TRUE(b.Flush(1000));
}

// Faults of the network: the request fails, the state stays as it was, nothing waits.
TEST(ServiceClient, FaultsLeaveTheTablesAsTheyWere) {
    // 1,100,000 spaces push the body past 1 MiB (1,048,576 bytes), even though it ends in a valid
    // code.
    std::string big = "<a>" + std::string(1100000, ' ') + "<code value=\"5\"/></a>";
    struct Case {
        const char* what;
        LoopbackHttp::Answer answer;
    };
    const std::string rows =
        "<a><row value=\"korvane_cadet\"><rank value=\"1\"/><score value=\"5\"/>"
        "<name value=\"X\"/></row><code value=\"9\"/><message value=\"m\"/></a>";
    std::vector<Case> cases = {
        {"error status", {500, rows}},
        {"the lowest error status", {400, rows}},
        {"not an answer", {200, "<html><body>Service moved</body></html>"}},
        {"an answer cut inside a row", {200, rows.substr(0, rows.find("<score"))}},
        {"cut off mid-answer", {200, rows, true}},
        {"larger than 1 MiB", {200, big}},
    };
    for (const Case& k : cases) {
        // The handler captures k by reference. That is valid because the server is destroyed at
        // the end of each iteration.
        LoopbackHttp server([&](const std::string& t) {
            if (RequestText(t).rfind("cmd=register", 0) == 0) return LoopbackHttp::Answer{200, kRegistered};
            return k.answer;
        });
        Client c(server.Base());
        c.boards.SetPlayer("Ann", "ann@example.org");
        ASSERT_TRUE(c.boards.Flush(10000)) << k.what;
        // Cleared so that only callbacks caused by the fetch are counted.
        c.answers.got.clear();
        c.boards.SetOnlineMode(1);
        Leaderboard_Table* t = c.boards.TableByIndex(0);
        c.boards.FetchTable(t);
        // Flush must return true, meaning the failed fetch ended within the wait.
        ASSERT_TRUE(c.boards.Flush(20000)) << k.what;
        EXPECT_EQ(t->OnlineCount(), 0u) << k.what;
        EXPECT_TRUE(c.answers.got.empty()) << k.what;
        EXPECT_EQ(t->LocalCount(), 12u) << k.what;
        EXPECT_TRUE(c.boards.IsRegistered()) << k.what;
        // The table can be fetched again once a mode change reset it.
        EXPECT_TRUE(t->OnlineRequested());
    }
}

TEST(ServiceClient, FailedRegistrationClearsTheMail) {
    {
        // Registration is answered with status 503.
        LoopbackHttp server([](const std::string&) { return LoopbackHttp::Answer{503, "busy"}; });
        Client c(server.Base());
        c.boards.SetPlayer("Ann", "ann@example.org");
        // The player counts as registered until the answer arrives.
        EXPECT_TRUE(c.boards.IsRegistered());  // until the answer is in
        ASSERT_TRUE(c.boards.Flush(10000));
        EXPECT_FALSE(c.boards.IsRegistered());
        EXPECT_STREQ(c.boards.PlayerName().CStr(), "Ann");
        // A failed registration keeps the name but empties the stored mail.
        EXPECT_STREQ(c.settings.Get("online_score_mail").CStr(), "");
    }
    // A server that is not there (its port is closed again).
    int port;
    {
        // The server is destroyed right away, so nothing listens on its port afterwards unless
        // another program takes it.
        LoopbackHttp gone([](const std::string&) { return LoopbackHttp::Answer{}; });
        port = gone.Port();
    }
    Client c("http://127.0.0.1:" + std::to_string(port) + "/");
    c.boards.SetPlayer("Ann", "ann@example.org");
    ASSERT_TRUE(c.boards.Flush(10000));
    EXPECT_FALSE(c.boards.IsRegistered());
}

TEST(ServiceClient, RefusedRegistrationClearsTheMailAndSaysWhy) {
    LoopbackHttp server([](const std::string&) {
        // A refusal with a negative code.
        return LoopbackHttp::Answer{200, "<answer><code value=\"-3\"/><message value=\"Bad mail\"/></answer>"};
    });
    Client c(server.Base());
    c.boards.SetPlayer("Ann", "not-a-mail");
    ASSERT_TRUE(c.boards.Flush(10000));
    EXPECT_FALSE(c.boards.IsRegistered());
    ASSERT_EQ(c.answers.got.size(), 1u);
    EXPECT_EQ(c.answers.got[0], (std::pair<int, std::string>{-3, "Bad mail"}));
}

// A server that takes the request and never answers: the receive time-out ends it.
// The user-interface thread never waits: Update returns at once while it runs.
TEST(ServiceClient, SilentServerTimesOutWithoutBlocking) {
    LoopbackHttp server([](const std::string&) {
        LoopbackHttp::Answer a;
        a.silent = true;
        return a;
    });
    Client c(server.Base());
    const auto start = std::chrono::steady_clock::now();
    c.boards.SetPlayer("Ann", "ann@example.org");
    // Update must return within 1 s even though the request is still pending.
    c.boards.Update();
    const auto afterUpdate = std::chrono::steady_clock::now();
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(afterUpdate - start).count(), 1000);
    EXPECT_TRUE(c.boards.IsRegistered());
    ASSERT_TRUE(c.boards.Flush(20000));
    EXPECT_FALSE(c.boards.IsRegistered());
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // The lower bound shows that the registration ended by the receive time-out and not earlier.
    EXPECT_GE(ms.count(), 3500);  // the 4 s receive time-out, not earlier
}

TEST(WebAccess, RefusesWhatIsNotHttp) {
    WebAccess w;
    // Open refuses empty, null and non-HTTP addresses, and ReadAll fails without a successful
    // Open.
    EXPECT_FALSE(w.Open(""));
    EXPECT_FALSE(w.Open(nullptr));
    EXPECT_FALSE(w.Open("file:///etc/passwd"));
    EXPECT_FALSE(w.Open("ftp://127.0.0.1/"));
    EXPECT_FALSE(w.ReadAll());
}

TEST(WebAccess, ReadsAnAnswerUpToTheCap) {
    // A body of exactly kMaxAnswer bytes is read; one byte more makes ReadAll fail.
    const std::string exact(WebAccess::kMaxAnswer, 'x');
    LoopbackHttp server([&](const std::string& t) {
        if (t == "/exact") return LoopbackHttp::Answer{200, exact};
        return LoopbackHttp::Answer{200, exact + "y"};
    });
    WebAccess a;
    ASSERT_TRUE(a.Open((server.Base() + "exact").c_str()));
    EXPECT_TRUE(a.ReadAll());
    EXPECT_EQ(a.Body().Length(), WebAccess::kMaxAnswer);
    WebAccess b;
    ASSERT_TRUE(b.Open((server.Base() + "over").c_str()));
    EXPECT_FALSE(b.ReadAll());
}

// Without libcurl the service is unavailable: the game counts as offline, a request fails at
// once (no thread waits on a time-out) and nothing of the local state changes. With the
// library back, the same client reaches the server.
TEST(WebAccess, AMissingHttpLibraryMakesTheServiceUnavailable) {
    // Atomic because the handler increments it on the server thread and the test reads it here.
    std::atomic<int> hits{0};  // counted on the server's thread
    LoopbackHttp server([&](const std::string&) {
        hits++;
        return LoopbackHttp::Answer{200, kRegistered};
    });
    // Points WebAccess at a library name that does not exist.
    WebAccess::UseLibrary("libkorvane-no-such-curl.so.4");
    EXPECT_FALSE(WebAccess::Available());
    {
        WebAccess w;
        EXPECT_FALSE(w.Open((server.Base() + "x").c_str()));
        EXPECT_FALSE(w.ReadAll());
        EXPECT_EQ(w.Status(), 0);
    }
    {
        Client c(server.Base());
        EXPECT_FALSE(c.boards.IsOnline());
        c.boards.SetPlayer("Pilot", "p@example.org");
        EXPECT_TRUE(c.boards.Flush(1000));
        EXPECT_FALSE(c.boards.IsRegistered());
        EXPECT_TRUE(c.answers.got.empty());
    }
    // Zero means no request ever reached the server.
    EXPECT_EQ(hits, 0);

    // nullptr makes WebAccess load the system's libcurl again.
    WebAccess::UseLibrary(nullptr);  // the system's libcurl again
    ASSERT_TRUE(WebAccess::Available());
    WebAccess w;
    ASSERT_TRUE(w.Open((server.Base() + "x").c_str()));
    EXPECT_TRUE(w.ReadAll());
    EXPECT_EQ(hits, 1);
}

// What the player did reaches the service even when the game stops before it got through: the
// score submission waits in the score file's outbox and goes out at the next start, once. A
// table fetch is not kept, and an answer of the service cannot fill the outbox.
TEST(ServiceClient, UnsentSubmissionsSurviveARestartAndAreSentOnce) {
    // A fresh folder becomes XDG_DATA_HOME, and Rebuild makes PathBuilder use it for the score
    // file.
    const std::string home = testtmp::MakeFolder("outbox");
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    PathBuilder::Instance().Rebuild();
    // A player record with an online id, so the boards count as registered without any request.
    const char kPlayer[] = "<leaderboard><online_id value=\"ann@example.org\"/><player value=\"Ann\"/></leaderboard>";
    int port;
    {
        LoopbackHttp gone([](const std::string&) { return LoopbackHttp::Answer{}; });
        port = gone.Port();
    }
    {
        // The service cannot be reached: the score stays in the outbox, and the file keeps it.
        Client c("http://127.0.0.1:" + std::to_string(port) + "/");
        ASSERT_TRUE(c.boards.LoadText(kPlayer));
        ASSERT_TRUE(c.boards.IsRegistered());
        Leaderboard_TableEntry e;
        e.score = 31337;
        e.date = Leaderboard_FinishedGame;
        // The submission goes to the outbox. The fetch fails too, but it is not kept there.
        c.boards.AddScore(2, e, "Ann");
        c.boards.SetOnlineMode(1);
        c.boards.FetchTable(c.boards.TableByIndex(0));
        ASSERT_TRUE(c.boards.Flush(10000));
        EXPECT_EQ(c.boards.OutboxCount(), 1u) << "the fetch is not kept";
        EXPECT_TRUE(c.boards.HasUnsavedChanges());
        // An answer naming an outbox request is not the file: it adds nothing.
        EXPECT_TRUE(c.boards.ApplyAnswer(
            "<answer><outbox value=\"1\" table=\"0\" answer=\"0\" text=\"cmd=add&amp;score=9\"/></answer>"));
        EXPECT_EQ(c.boards.OutboxCount(), 1u);
        ASSERT_TRUE(c.boards.Save());
        EXPECT_FALSE(c.boards.HasUnsavedChanges());
    }
    LoopbackHttp server([](const std::string&) { return LoopbackHttp::Answer{200, "<answer/>"}; });
    // Two starts against the same server: the first sends the saved submission, the second finds
    // nothing. The server count therefore stays at 1 in both.
    for (int start = 0; start < 2; start++) {
        // The next start sends it; the one after finds the outbox empty.
        Client c(server.Base());
        ASSERT_TRUE(c.boards.Load());
        EXPECT_EQ(c.boards.OutboxCount(), start == 0 ? 1u : 0u);
        EXPECT_FALSE(c.boards.HasUnsavedChanges());
        // Loading a second time before any flush must not queue the submission twice.
        ASSERT_TRUE(c.boards.Load()) << "read again before the first frame: not sent twice";
        ASSERT_TRUE(c.boards.Flush(10000));
        EXPECT_EQ(c.boards.OutboxCount(), 0u);
        // Only the first start empties the outbox, so only it leaves changes to save.
        EXPECT_EQ(c.boards.HasUnsavedChanges(), start == 0);
        ASSERT_TRUE(c.boards.Save());
        ASSERT_EQ(server.Count(), 1u);
        const auto fields = Fields(RequestText(server.Targets()[0]));
        EXPECT_EQ(fields.at("cmd"), "add");
        EXPECT_EQ(fields.at("score"), "31337");
        EXPECT_EQ(fields.at("leaderboard"), ScoreCatalog::kTables[2].storeId);
        EXPECT_EQ(fields.at("mail"), "ann@example.org");
        EXPECT_EQ(fields.count("salt"), 1u);
    }
    // Removes the temporary folder; XDG_DATA_HOME stays set to it.
    std::system(("rm -rf '" + home + "'").c_str());
}
