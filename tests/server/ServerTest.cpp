// The server over HTTP on 127.0.0.1: routes, limits, hostile requests.

#include "ServerTestSupport.h"

#include <thread>

TEST(ScoreServer, AnswersTheServiceAndRefusesEverythingElse) {
    LocalServer s;
    HttpResult r = s.Send("cmd=register&mail=ann@example.org&name=Ann&salt=1");
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("<code value=\"1\"/>"), std::string::npos) << r.body;
    EXPECT_NE(r.headers.find("Cache-Control: no-store"), std::string::npos);
    r = s.Send("cmd=register&mail=ann@example.org&name=Annie&salt=2");
    EXPECT_NE(r.body.find("<code value=\"2\"/>"), std::string::npos) << r.body;
    EXPECT_NE(r.body.find("<player value=\"Annie\"/>"), std::string::npos) << r.body;

    // A score from an unregistered address is refused; a registered one is stored.
    r = s.Send("cmd=add&leaderboard=korvane_cadet&score=500&mail=bob@example.org&salt=3");
    EXPECT_NE(r.body.find("<code value=\"-7\"/>"), std::string::npos) << r.body;
    r = s.Send("cmd=add&leaderboard=korvane_cadet&score=500&mail=ann@example.org&salt=4");
    EXPECT_NE(r.body.find("<code value=\"3\"/>"), std::string::npos) << r.body;
    uint64_t n = 0;
    ASSERT_TRUE(s.store->CountScores("korvane_cadet", &n));
    EXPECT_EQ(n, 1u);

    // Behind a path prefix (a proxy) the service answers as well.
    EXPECT_EQ(HttpGet(s.Base() + "games/korvane/tallyscores.php?package=" +
                      Package("cmd=xml&leaderboard=korvane_cadet&mail=ann@example.org"))
                  .status,
              200);
    EXPECT_EQ(HttpGet(s.Base() + "tallyscores.php").status, 200);  // no package: an error answer
    EXPECT_NE(HttpGet(s.Base() + "tallyscores.php").body.find("<code value=\"-1\"/>"), std::string::npos);
    EXPECT_EQ(HttpGet(s.Base() + "nothing-here").status, 404);
    EXPECT_EQ(HttpGet(s.Base() + "tallyscores.php?package=" + std::string(40000, 'A')).status / 100, 4);
}

TEST(ScoreServer, OnlyGetIsServed) {
    LocalServer s;
    CURL* c = curl_easy_init();
    std::string body;
    curl_easy_setopt(c, CURLOPT_URL, (s.Base() + "tallyscores.php").c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, "package=x");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &CollectInto);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    ASSERT_EQ(curl_easy_perform(c), CURLE_OK);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(c);
    EXPECT_EQ(status, 405);
}

TEST(RateLimiter, BucketsRefillAndStayBounded) {
    RateLimiter limiter(10.0, 5.0);
    for (int i = 0; i < 5; i++) EXPECT_TRUE(limiter.Allow("1.2.3.4", 100.0)) << i;
    EXPECT_FALSE(limiter.Allow("1.2.3.4", 100.0));
    EXPECT_TRUE(limiter.Allow("5.6.7.8", 100.0));  // another address has its own bucket
    EXPECT_FALSE(limiter.Allow("1.2.3.4", 100.05));
    EXPECT_TRUE(limiter.Allow("1.2.3.4", 100.2));  // refilled at 10 per second
    // Many addresses: the table never grows past its bound.
    for (int i = 0; i < 20000; i++)
        limiter.Allow("10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256), 200.0);
    EXPECT_LE(limiter.Tracked(), RateLimiter::kMaxTracked);
    RateLimiter off(0, 0);
    for (int i = 0; i < 1000; i++) EXPECT_TRUE(off.Allow("x", 0));
}

TEST(ScoreServer, RateLimitAnswersTooManyRequests) {
    LocalServer s(3.0);  // three at once, then three per second
    int limited = 0, served = 0;
    for (int i = 0; i < 8; i++) {
        HttpResult r = s.Send("cmd=xml&leaderboard=korvane_cadet&mail=a@b.cd&salt=" + std::to_string(i));
        if (r.status == 429) {
            limited++;
            EXPECT_NE(r.body.find("<code value=\"-8\"/>"), std::string::npos);
            EXPECT_NE(r.headers.find("Retry-After"), std::string::npos);
        } else if (r.status == 200) {
            served++;
        }
    }
    EXPECT_GE(served, 3);
    EXPECT_GE(limited, 1);
}

// Concurrent clients: every accepted score is stored.
TEST(ScoreServer, ConcurrentSubmissionsAreAllStored) {
    LocalServer s;
    for (int p = 0; p < 4; p++)
        ASSERT_EQ(s.Send("cmd=register&mail=p" + std::to_string(p) + "@example.org&name=P" + std::to_string(p)).status,
                  200);
    std::vector<std::thread> threads;
    std::atomic<int> accepted{0};
    for (int p = 0; p < 4; p++)
        threads.emplace_back([&, p] {
            for (int i = 0; i < 50; i++) {
                HttpResult r =
                    s.Send("cmd=add&leaderboard=korvane_lieutenant&score=" + std::to_string(1000 + p * 100 + i) +
                           "&mail=p" + std::to_string(p) + "@example.org&salt=" + std::to_string(i));
                if (r.body.find("<code value=\"3\"/>") != std::string::npos)
                    accepted++;
                else
                    ADD_FAILURE() << "status " << r.status << " body " << r.body;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(accepted.load(), 200);
    uint64_t n = 0;
    ASSERT_TRUE(s.store->CountScores("korvane_lieutenant", &n));
    EXPECT_EQ(n, 200u);
}

// Behind a reverse proxy the rate limit counts the client the proxy names, and only a
// trusted proxy may name one.
TEST(ScoreServer, ForwardedAddressCountsOnlyFromTheTrustedProxy) {
    const std::string request = "tallyscores.php?package=" + Package("cmd=xml&leaderboard=korvane_cadet&mail=a@b.cd");
    auto statuses = [&](LocalServer& s, const std::vector<std::string>& forwarded) {
        std::vector<long> got;
        for (const std::string& f : forwarded)
            got.push_back(HttpGet(s.Base() + request, "X-Forwarded-For: " + f).status);
        return got;
    };
    {
        LocalServer s(2.0, nullptr, [](ScoreServerOptions& o) { o.trustedProxy = "127.0.0.1"; });
        // Two for 1.1.1.1; the third is refused. The last address counts, not a client's own claim before it.
        EXPECT_EQ(statuses(s, {"1.1.1.1", "1.1.1.1", "9.9.9.9, 1.1.1.1", "1.1.1.1, 2.2.2.2", "::ffff:0:0:3"}),
                  (std::vector<long>{200, 200, 429, 200, 200}));
        // Not an address: the proxy itself is the client.
        EXPECT_EQ(statuses(s, {"nonsense", " ", "nonsense"}), (std::vector<long>{200, 200, 429}));
    }
    {
        LocalServer s(2.0);  // no proxy trusted: the header changes nothing
        EXPECT_EQ(statuses(s, {"1.1.1.1", "2.2.2.2", "3.3.3.3"}), (std::vector<long>{200, 200, 429}));
    }
    ScoreServerOptions o;
    o.trustedProxy = "10.0.0.1, 10.0.0.2";
    std::unique_ptr<ScoreStore> none;
    ScoreServer bad(none.get(), o);
    std::string error;
    EXPECT_FALSE(bad.Start(error));
    EXPECT_NE(error.find("not an IP address"), std::string::npos);
}
