// Fuzzes the score server's request decoder and handler: the input is either the raw
// package value (first byte even) or a request text that is packed with the request
// key first (first byte odd), so the query parser and the checks behind the
// decoding are reached. With bit 1 of the first byte set, the rest is instead a page
// path and a mail query for the web pages. The store is an in-memory SQLite database.
// Checks: no memory errors (sanitizers); every answer is a complete document with
// a code; a refused request changes nothing in the store.

#include "engine/scores/Leaderboards.h"
#include "engine/scores/ScoreCatalog.h"
#include "server/ScoreServer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>

extern "C" const char* __ubsan_default_options() {
    return "halt_on_error=1:print_stacktrace=1";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 8192) return 0;
    static std::unique_ptr<ScoreStore> store;
    static ScoreServer* server = nullptr;
    if (!server) {
        store = MakeSqliteStore(":memory:");
        std::string error;
        if (!store->Open(error)) std::abort();
        bool isNew;
        store->RegisterPlayer("a@b.cd", "Ann", 1, &isNew);
        ScoreServerOptions o;
        o.requestKey = ScoreCatalog::kDefaultRequestKey;
        o.ratePerSecond = 0;
        o.log = nullptr;
        server = new ScoreServer(store.get(), o);  // never started: Handle is called directly
    }
    std::string package;
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] & 2) {
        // "path\nmail": any path, any mail text.
        const size_t nl = rest.find('\n');
        const std::string path = "/" + rest.substr(0, nl);
        std::map<std::string, std::string> query;
        if (nl != std::string::npos) query["mail"] = rest.substr(nl + 1);
        const HttpAnswer a = server->Handle("GET", path, query, "", "127.0.0.1", 0.0);
        if (a.status != 200 && a.status != 404) std::abort();
        // Registered names (fuzzed too) are text: no markup can come from them.
        if (a.body.find("<script") != std::string::npos) std::abort();
        return 0;
    }
    if (data[0] & 1) {
        StringDyn url;
        StringDyn text;
        text.Set(rest.data(), uint32_t(rest.size()));
        Leaderboards::BuildRequestUrl("", ScoreCatalog::kDefaultRequestKey, text, url);
        package = url.CStr();
        package = package.substr(package.find('=') + 1);
    } else {
        package = rest;
    }
    uint64_t before = 0, after = 0;
    store->CountScores("korvane_cadet", &before);
    const HttpAnswer a = server->Handle("GET", "/tallyscores.php", {{"package", package}}, "", "127.0.0.1", 0.0);
    store->CountScores("korvane_cadet", &after);
    if (a.body.compare(0, 8, "<answer>") != 0 || a.body.find("<code value=\"") == std::string::npos) std::abort();
    if (a.body.size() < 9 || a.body.compare(a.body.size() - 9, 9, "</answer>") != 0) std::abort();
    const bool accepted = a.body.find("<code value=\"3\"/>") != std::string::npos;
    if (after != before && !(accepted && after == before + 1)) std::abort();
    return 0;
}
