// Shared pieces of the score server tests: request packages made by the game's own
// client code, a server on 127.0.0.1 with a private SQLite file, a private
// PostgreSQL, and plain HTTP GETs.
#pragma once

#include "tests/TempFolder.h"
#include "engine/core/StringDyn.h"
#include "engine/scores/Leaderboards.h"
#include "engine/scores/ScoreCatalog.h"
#include "server/ScoreServer.h"
#include "server/ScoreStore.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

// The package value of a request text, exactly as the game sends it.
inline std::string Package(const std::string& text, const char* key = ScoreCatalog::kDefaultRequestKey) {
    StringDyn url;
    Leaderboards::BuildRequestUrl("", key, StringDyn(text.c_str()), url);
    const std::string u = url.CStr();
    return u.substr(u.find('=') + 1);
}

class TempDir {
public:
    TempDir() { path_ = testtmp::MakeFolder("server"); }
    ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

struct HttpResult {
    long status = 0;
    std::string body;
    std::string headers;
};

inline size_t CollectInto(char* data, size_t size, size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

inline HttpResult HttpGet(const std::string& url, const std::string& extraHeader = "", long timeoutMs = 10000) {
    HttpResult r;
    CURL* c = curl_easy_init();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &CollectInto);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &r.body);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &CollectInto);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &r.headers);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeoutMs);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    struct curl_slist* h = nullptr;
    if (!extraHeader.empty()) h = curl_slist_append(h, extraHeader.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, h);
    if (curl_easy_perform(c) == CURLE_OK) curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
    curl_slist_free_all(h);
    curl_easy_cleanup(c);
    return r;
}

// The value of one sample ("name" or "name{labels}") in a Prometheus text; -1 when absent.
inline double Metric(const std::string& text, const std::string& sample) {
    const std::string at = "\n" + sample + " ";
    const size_t i = ("\n" + text).find(at);
    return i == std::string::npos ? -1 : std::atof(text.c_str() + i + at.size() - 1);
}

// An in-process server on 127.0.0.1 with its own SQLite file.
struct LocalServer {
    TempDir dir;
    std::unique_ptr<ScoreStore> store;
    std::unique_ptr<ScoreServer> server;

    explicit LocalServer(double rate = 0, std::unique_ptr<ScoreStore> given = nullptr,
                         const std::function<void(ScoreServerOptions&)>& tweak = {}) {
        store = given ? std::move(given) : MakeSqliteStore(dir.Path() + "/scores.db");
        std::string error;
        EXPECT_TRUE(store->Open(error)) << error;
        ScoreServerOptions o;
        o.requestKey = ScoreCatalog::kDefaultRequestKey;
        o.ratePerSecond = rate;
        o.rateBurst = rate;
        o.log = nullptr;
        if (tweak) tweak(o);
        server.reset(new ScoreServer(store.get(), o));
        EXPECT_TRUE(server->Start(error)) << error;
    }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(server->Port()) + "/"; }
    HttpResult Send(const std::string& text) { return HttpGet(Base() + "tallyscores.php?package=" + Package(text)); }
};

// A private PostgreSQL: initdb into a temporary folder, a Unix socket there, no TCP.
// Start() says why when it cannot run here; tests then skip.
class PrivatePostgres {
public:
    bool Start(std::string& why) {
        glob_t g;
        if (glob("/usr/lib/postgresql/*/bin/initdb", 0, nullptr, &g) != 0 || g.gl_pathc == 0) {
            why = "PostgreSQL's initdb is not installed (Debian package postgresql)";
            return false;
        }
        bin_ = g.gl_pathv[g.gl_pathc - 1];
        globfree(&g);
        bin_.resize(bin_.size() - std::string("initdb").size());
        // initdb refuses to run as root: run the server as the postgres user then.
        if (geteuid() == 0) {
            if (std::system("id postgres >/dev/null 2>&1") != 0) {
                why = "running as root and there is no postgres user to run the server as";
                return false;
            }
            as_ = "runuser -u postgres -- ";
            chown(dir_.Path().c_str(), 0, 0);
            std::system(("chown postgres '" + dir_.Path() + "'").c_str());
        }
        const std::string data = dir_.Path() + "/data";
        const std::string init = as_ + bin_ + "initdb -D '" + data + "' -A trust -U korvane --no-sync >'" +
                                 dir_.Path() + "/initdb.log' 2>&1";
        if (std::system(init.c_str()) != 0) {
            why = "initdb failed (see " + dir_.Path() + "/initdb.log)";
            return false;
        }
        const std::string start = as_ + bin_ + "pg_ctl -D '" + data + "' -w -t 60 -l '" + dir_.Path() +
                                  "/server.log' -o \"-k '" + dir_.Path() +
                                  "' -c listen_addresses='' -F\" start >/dev/null 2>&1";
        if (std::system(start.c_str()) != 0) {
            why = "the private PostgreSQL server did not start";
            return false;
        }
        running_ = true;
        return true;
    }
    ~PrivatePostgres() {
        if (running_)
            std::system((as_ + bin_ + "pg_ctl -D '" + dir_.Path() + "/data' -m fast -w stop >/dev/null 2>&1").c_str());
    }
    std::string Conninfo() const { return "host=" + dir_.Path() + " dbname=postgres user=korvane"; }
    // Runs SQL text with psql as the database's owner; true when it succeeded.
    bool Sql(const std::string& sql) const {
        const std::string file = dir_.Path() + "/query.sql";
        FILE* f = std::fopen(file.c_str(), "w");
        if (!f) return false;
        std::fputs(sql.c_str(), f);
        std::fclose(f);
        return std::system((bin_ + "psql -X -q -v ON_ERROR_STOP=1 -h '" + dir_.Path() +
                            "' -U korvane -d postgres -f '" + file + "' >/dev/null 2>&1")
                               .c_str()) == 0;
    }

private:
    TempDir dir_;
    std::string bin_, as_;
    bool running_ = false;
};
