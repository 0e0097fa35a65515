// korvane-scores: the game's score server.
//
//   korvane-scores --listen ADDRESS:PORT --db FILE [--request-key WORD]
//   korvane-scores --listen ADDRESS:PORT --postgres CONNINFO [--request-key WORD]
//   korvane-scores --tables
//
// Logs one line per request to standard error and stops cleanly on SIGTERM or SIGINT.

#include "engine/scores/ScoreCatalog.h"
#include "server/ScoreServer.h"
#include "server/ScoreStore.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

void Usage(FILE* out) {
    std::fprintf(out,
                 "usage: korvane-scores --listen ADDRESS:PORT (--db FILE | --postgres CONNINFO)\n"
                 "                      [--request-key WORD | --request-key-file FILE]\n"
                 "                      [--rate-limit PER_SECOND] [--tls-cert FILE --tls-key FILE] [--quiet]\n"
                 "       korvane-scores --tables\n"
                 "\n"
                 "  --listen ADDRESS:PORT   IPv4 address and port to serve (e.g. 0.0.0.0:8080)\n"
                 "  --db FILE               SQLite database file (made when missing; WAL mode)\n"
                 "  --postgres CONNINFO     a PostgreSQL connection string instead of --db\n"
                 "  --request-key WORD      the game's online_request_key (default: the built-in word)\n"
                 "  --request-key-file FILE read the key from the first line of FILE\n"
                 "  --rate-limit N          requests per second per client address (default 20; 0: off)\n"
                 "  --tls-cert FILE         PEM certificate (chain): serve HTTPS instead of HTTP\n"
                 "  --tls-key FILE          PEM private key of that certificate\n"
                 "  --quiet                 no request log\n"
                 "  --tables                print the store identifiers of the served tables\n");
}

bool SplitListen(const std::string& listen, std::string& address, int& port) {
    const size_t colon = listen.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    address = listen.substr(0, colon);
    char* end = nullptr;
    const long p = std::strtol(listen.c_str() + colon + 1, &end, 10);
    if (*end != 0 || p < 0 || p > 65535 || end == listen.c_str() + colon + 1) return false;
    port = int(p);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string listen, db, postgres, key = ScoreCatalog::kDefaultRequestKey;
    ScoreServerOptions options;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        auto value = [&](const char* what) -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "korvane-scores: %s needs a value\n", what);
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--tables") {
            for (const ScoreCatalog::Table& t : ScoreCatalog::kTables) std::printf("%s\n", t.storeId);
            return 0;
        } else if (a == "--help" || a == "-h") {
            Usage(stdout);
            return 0;
        } else if (a == "--listen") {
            listen = value("--listen");
        } else if (a == "--db") {
            db = value("--db");
        } else if (a == "--postgres") {
            postgres = value("--postgres");
        } else if (a == "--request-key") {
            key = value("--request-key");
        } else if (a == "--request-key-file") {
            std::ifstream f(value("--request-key-file"));
            if (!f || !std::getline(f, key)) {
                std::fprintf(stderr, "korvane-scores: cannot read the request key file\n");
                return 2;
            }
        } else if (a == "--rate-limit") {
            options.ratePerSecond = std::atof(value("--rate-limit").c_str());
            options.rateBurst = options.ratePerSecond * 2;
        } else if (a == "--tls-cert" || a == "--tls-key") {
            std::ifstream f(value(a.c_str()), std::ios::binary);
            std::string pem((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
            if (!f || pem.empty()) {
                std::fprintf(stderr, "korvane-scores: cannot read %s\n", a.c_str());
                return 2;
            }
            (a == "--tls-cert" ? options.tlsCertificate : options.tlsKey) = pem;
        } else if (a == "--quiet") {
            options.log = nullptr;
        } else {
            std::fprintf(stderr, "korvane-scores: unknown option %s\n", a.c_str());
            Usage(stderr);
            return 2;
        }
    }
    if (listen.empty() || db.empty() == postgres.empty() || key.empty()) {
        Usage(stderr);
        return 2;
    }
    if (options.tlsCertificate.empty() != options.tlsKey.empty()) {
        std::fprintf(stderr, "korvane-scores: --tls-cert and --tls-key go together\n");
        return 2;
    }
    if (!SplitListen(listen, options.address, options.port)) {
        std::fprintf(stderr, "korvane-scores: --listen wants ADDRESS:PORT, got %s\n", listen.c_str());
        return 2;
    }
    options.requestKey = key;

    // SIGTERM and SIGINT are taken by sigwait below, in this thread only: block them
    // before the server's thread starts so that it inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    std::unique_ptr<ScoreStore> store = db.empty() ? MakePostgresStore(postgres) : MakeSqliteStore(db);
    std::string error;
    if (!store->Open(error)) {
        std::fprintf(stderr, "korvane-scores: cannot open the store: %s\n", error.c_str());
        return 1;
    }
    ScoreServer server(store.get(), options);
    if (!server.Start(error)) {
        std::fprintf(stderr, "korvane-scores: %s\n", error.c_str());
        return 1;
    }
    std::fprintf(stderr, "korvane-scores: serving %s:%d (%s)\n", options.address.c_str(), server.Port(),
                 db.empty() ? "PostgreSQL" : db.c_str());
    std::fflush(stderr);
    int signal = 0;
    sigwait(&stopSignals, &signal);
    server.Stop();  // finishes the answers being sent, then closes the store below
    store.reset();
    std::fprintf(stderr, "korvane-scores: stopped (%s)\n", signal == SIGTERM ? "SIGTERM" : "SIGINT");
    return 0;
}
