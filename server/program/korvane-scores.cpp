// korvane-scores: the game's score server.
//
//   korvane-scores --listen ADDRESS:PORT --db FILE [--request-key WORD] [--lobby-port PORT]
//   korvane-scores --listen ADDRESS:PORT --postgres CONNINFO [--request-key WORD]
//   korvane-scores (--db FILE | --postgres CONNINFO) --export FILE | --import FILE
//   korvane-scores --tables
//   korvane-scores --verify-worker --data-dir DIR   (started by the server itself: plays the
//                                                   games sent with scores, one a time, on a pipe)
//
// Logs one line per request to standard error and stops cleanly on SIGTERM or SIGINT;
// SIGHUP reads the TLS certificate and key again.

#include "engine/scores/ScoreCatalog.h"
#include "server/Lobby.h"
#include "game/replay/Verify.h"
#include "server/ScoreServer.h"
#include "server/ScoreStore.h"
#include "server/StoreTransfer.h"
#include "server/Verifier.h"
#include "server/WebPages.h"

#include <unistd.h>

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Printed to standard output for --help and to standard error whenever the command line is
// refused, which then exits with status 2.
void Usage(FILE* out) {
    std::fprintf(out,
                 "usage: korvane-scores --listen ADDRESS:PORT (--db FILE | --postgres CONNINFO)\n"
                 "                      [--request-key WORD | --request-key-file FILE]\n"
                 "                      [--rate-limit PER_SECOND] [--tls-cert FILE --tls-key FILE]\n"
                 "                      [--trusted-proxy ADDRESS] [--log-format text|json] [--quiet]\n"
                 "                      [--lobby-port PORT]\n"
                 "                      [--data-dir DIR] [--verify-workers N] [--verify-queue N]\n"
                 "                      [--max-replay-bytes N] [--max-replay-steps N]\n"
                 "                      [--verify-cpu-seconds S] [--no-verify] [--config FILE]\n"
                 "       korvane-scores (--db FILE | --postgres CONNINFO) (--export FILE | --import FILE)\n"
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
                 "                          (SIGHUP reads both files again)\n"
                 "  --trusted-proxy ADDRESS the reverse proxy in front: for its requests, the\n"
                 "                          client is the last address of X-Forwarded-For\n"
                 "  --log-format FORMAT     text (the default) or json: one JSON object a line\n"
                 "  --quiet                 no request log\n"
                 "  --lobby-port PORT       also serve the online-play lobby and relay on this UDP\n"
                 "                          port of the --listen address (off when not given)\n"
                 "  --data-dir DIR          the game's data files, to play the games sent with scores\n"
                 "                          again (default " KORVANE_SCORES_DATA_DIR
                 ")\n"
                 "  --verify-workers N      games played at once, each in its own process (default:\n"
                 "                          the processors less one, at least 1)\n"
                 "  --verify-queue N        games that may wait to be played (default 256; more are\n"
                 "                          refused for now and sent again by the game)\n"
                 "  --max-replay-bytes N    the largest replay taken (default 262144)\n"
                 "  --max-replay-steps N    the longest game taken, in steps (default 1000000)\n"
                 "  --verify-cpu-seconds S  CPU time one game may take to play again (default 20)\n"
                 "  --no-verify             store scores sent with a game as unverified, unplayed\n"
                 "  --config FILE           options from FILE, one a line: NAME VALUE, without the\n"
                 "                          dashes (e.g. \"listen 0.0.0.0:8080\"); # starts a comment\n"
                 "  --export FILE           write every player, score and achievement to FILE\n"
                 "                          (JSON lines) and exit\n"
                 "  --import FILE           restore such a file into an empty store and exit; a\n"
                 "                          damaged file changes nothing\n"
                 "  --tables                print the store identifiers of the served tables\n");
}

// Set together with options.logJson by --log-format json, so the program's own messages from Say
// and the server's request log use the same format.
bool g_json = false;

// A message of the program itself, in the log's format.
void Say(const char* format, ...) {
    // vsnprintf cuts longer messages at 1023 characters and always ends the text, so a long store
    // error is shortened instead of overflowing.
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (!g_json) {
        std::fprintf(stderr, "korvane-scores: %s\n", text);
        return;
    }
    // JSON lines get a UTC time in ISO 8601 form with a Z suffix; the message goes through
    // AppendJson, so quotes and control bytes in an error text cannot break the line's JSON.
    char when[32];
    const time_t t = time(nullptr);
    struct tm tmv;
    gmtime_r(&t, &tmv);
    strftime(when, sizeof(when), "%Y-%m-%dT%H:%M:%SZ", &tmv);
    std::string line = "{\"time\":\"" + std::string(when) + "\",\"message\":";
    WebPages::AppendJson(line, text);
    line += "}\n";
    std::fputs(line.c_str(), stderr);
}

// True only when the file opened and no read failed; an existing empty file also returns true with
// empty text, which is why the TLS options also check for an empty result.
bool ReadFile(const std::string& path, std::string& text) {
    std::ifstream f(path, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return f.is_open() && !f.bad();
}

// A configuration file as command-line arguments: "name value" a line, '#' comments.
bool ConfigArguments(const std::string& path, std::vector<std::string>& args) {
    std::ifstream f(path);
    if (!f) return false;
    std::string line;
    while (std::getline(f, line)) {
        // A '#' anywhere ends the line, so no value read from a configuration can contain '#'.
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        const size_t from = line.find_first_not_of(" \t\r");
        if (from == std::string::npos) continue;
        const size_t last = line.find_last_not_of(" \t\r");
        // Trimming the end first means that when a gap exists, a non-blank always follows it, so
        // the find at the push below never returns npos.
        line = line.substr(from, last + 1 - from);
        const size_t gap = line.find_first_of(" \t");
        const std::string name = line.substr(0, gap);
        // A name already written with its dashes is kept as it is, so "--db x" and "db x" give the
        // same arguments.
        args.push_back(name.compare(0, 2, "--") == 0 ? name : "--" + name);
        // Everything after the first run of blanks is one value, inner spaces kept: "postgres
        // host=a dbname=b" yields the single value "host=a dbname=b".
        if (gap != std::string::npos) args.push_back(line.substr(line.find_first_not_of(" \t", gap)));
    }
    return true;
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

// A positive whole number option; exits with a message otherwise.
uint64_t Count(const char* option, const std::string& text, uint64_t most) {
    // Every failure exits with status 2 instead of returning, so callers use the result directly;
    // the upper bound is inclusive, so "256" passes for --verify-workers and "257" does not.
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    // strtoull accepts a leading minus and wraps the value round, so a minus is refused before the
    // range is checked; an empty text is refused because strtoull would read it as 0.
    if (text.empty() || *end != 0 || text[0] == '-' || v < 1 || v > most) {
        std::fprintf(stderr, "korvane-scores: %s wants a number from 1 to %llu\n", option, (unsigned long long)most);
        std::exit(2);
    }
    return v;
}

}  // namespace

// Parses the options and then takes one of three paths: a verification worker, a one-time export
// or import, or the long-running server that waits for signals until SIGTERM or SIGINT.
int main(int argc, char** argv) {
    std::string listen, db, postgres, key = ScoreCatalog::kDefaultRequestKey, exportTo, importFrom;
    std::string certFile, keyFile, dataDir = KORVANE_SCORES_DATA_DIR;
    bool verify = true, worker = false, dataGiven = false;
    ScoreServerOptions options;
    int lobbyPort = 0;
    // Set before parsing, so a later --verify-workers replaces this default.
    options.verify.workers = VerifierPool::DefaultWorkers();
    // The arguments are copied into a vector so that --config can insert a file's options into the
    // list while the loop is still reading it.
    std::vector<std::string> args(argv + 1, argv + argc);
    int configs = 0;
    for (size_t i = 0; i < args.size(); i++) {
        const std::string a = args[i];
        // Moves i past the value it returns, so the loop resumes at the next option; an option
        // given last, without its value, exits with status 2.
        auto value = [&](const char* what) -> std::string {
            if (i + 1 >= args.size()) {
                std::fprintf(stderr, "korvane-scores: %s needs a value\n", what);
                std::exit(2);
            }
            return args[++i];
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
            // atof reads text that is not a number as 0; the burst allowed is twice the rate, so
            // 20 a second allows bursts of 40.
            options.ratePerSecond = std::atof(value("--rate-limit").c_str());
            options.rateBurst = options.ratePerSecond * 2;
        } else if (a == "--tls-cert" || a == "--tls-key") {
            const std::string file = value(a.c_str());
            std::string& pem = a == "--tls-cert" ? options.tlsCertificate : options.tlsKey;
            // The PEM text is read at once, so an unreadable file stops startup; the path is kept
            // below so SIGHUP can read the same files again.
            if (!ReadFile(file, pem) || pem.empty()) {
                std::fprintf(stderr, "korvane-scores: cannot read %s\n", a.c_str());
                return 2;
            }
            (a == "--tls-cert" ? certFile : keyFile) = file;
        } else if (a == "--quiet") {
            options.log = nullptr;
        } else if (a == "--log-format") {
            const std::string format = value("--log-format");
            if (format != "text" && format != "json") {
                std::fprintf(stderr, "korvane-scores: --log-format is text or json\n");
                return 2;
            }
            options.logJson = g_json = format == "json";
        } else if (a == "--trusted-proxy") {
            options.trustedProxy = value("--trusted-proxy");
        } else if (a == "--lobby-port") {
            const std::string text = value("--lobby-port");
            char* end = nullptr;
            const long p = std::strtol(text.c_str(), &end, 10);
            if (text.empty() || *end != 0 || p < 1 || p > 65535) {
                std::fprintf(stderr, "korvane-scores: --lobby-port wants a port from 1 to 65535, got %s\n",
                             text.c_str());
                return 2;
            }
            lobbyPort = int(p);
        } else if (a == "--data-dir") {
            dataDir = value("--data-dir");
            dataGiven = true;
            // A trailing '/' is added so the folder always ends with one; an empty value stays
            // empty.
            if (!dataDir.empty() && dataDir.back() != '/') dataDir += '/';
        } else if (a == "--verify-workers") {
            options.verify.workers = int(Count("--verify-workers", value("--verify-workers"), 256));
        } else if (a == "--verify-queue") {
            options.verify.maxQueue = size_t(Count("--verify-queue", value("--verify-queue"), 1000000));
        } else if (a == "--max-replay-bytes") {
            // The limit is 64 << 20, which is 67108864 bytes.
            options.verify.maxBytes = size_t(Count("--max-replay-bytes", value("--max-replay-bytes"), 64u << 20));
        } else if (a == "--max-replay-steps") {
            options.verify.maxSteps = uint32_t(Count("--max-replay-steps", value("--max-replay-steps"), 100000000));
        } else if (a == "--verify-cpu-seconds") {
            options.verify.cpuSeconds = double(Count("--verify-cpu-seconds", value("--verify-cpu-seconds"), 3600));
        } else if (a == "--no-verify") {
            verify = false;
        } else if (a == "--verify-worker") {
            // Checked before any store or listen rule below, so a worker needs only --data-dir.
            worker = true;
        } else if (a == "--export") {
            exportTo = value("--export");
        } else if (a == "--import") {
            importFrom = value("--import");
        } else if (a == "--config") {
            // Its options go in its place; the command line's later ones win.
            std::vector<std::string> more;
            const std::string file = value("--config");
            // Limiting the count to 8 per run stops a configuration that names itself, directly or
            // through another file, from expanding forever.
            if (++configs > 8 || !ConfigArguments(file, more)) {
                std::fprintf(stderr, "korvane-scores: cannot read the configuration %s\n", file.c_str());
                return 2;
            }
            // The inserted options are read next, so options before this --config are overridden
            // by the file's, and a --config inside the file is expanded in the same way.
            args.insert(args.begin() + long(i) + 1, more.begin(), more.end());
        } else {
            std::fprintf(stderr, "korvane-scores: unknown option %s\n", a.c_str());
            Usage(stderr);
            return 2;
        }
    }
    if (worker) return RunVerifyWorker(0, 1, dataDir);
    // Exactly one of --db and --postgres is required (equal emptiness means both or neither), and
    // --export and --import exclude each other.
    if (db.empty() == postgres.empty() || (!exportTo.empty() && !importFrom.empty())) {
        Usage(stderr);
        return 2;
    }
    // Export and import need neither --listen nor a request key; an empty exportTo means the run
    // is an import.
    if (!exportTo.empty() || !importFrom.empty()) {
        std::unique_ptr<ScoreStore> store = db.empty() ? MakePostgresStore(postgres) : MakeSqliteStore(db);
        std::string error;
        if (!store->Open(error)) {
            Say("cannot open the store: %s", error.c_str());
            return 1;
        }
        const bool ok = exportTo.empty() ? StoreTransfer::ImportFile(*store, importFrom, error)
                                         : StoreTransfer::ExportFile(*store, exportTo, error);
        if (!ok) {
            Say("%s", error.c_str());
            return 1;
        }
        Say("%s %s", exportTo.empty() ? "restored" : "exported to", (exportTo.empty() ? importFrom : exportTo).c_str());
        return 0;
    }
    // The key can be empty here when --request-key "" is given or the key file's first line is
    // empty.
    if (listen.empty() || key.empty()) {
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
    // An empty result from CheckData means the data loaded. If it fails and the folder was named
    // with --data-dir, startup stops; if it was the default folder, the server runs and stores
    // scores as unverified.
    const std::string problem = verify ? replay::CheckData(dataDir) : std::string();
    if (verify && !problem.empty()) {
        // Data named on purpose must be there; without the game installed beside the server,
        // scores are kept as they come, marked unverified.
        Say("the game's data in %s does not load (%s)%s", dataDir.c_str(), problem.c_str(),
            dataGiven ? "" : ": scores sent with a game are stored unverified");
        if (dataGiven) return 1;
        verify = false;
    }
    if (verify) {
        // The workers are this program again.
        char self[4096];
        // readlink does not end the text with a zero, so one byte is kept free and the end is
        // written after a successful read; /proc/self/exe is specific to Linux.
        const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
        if (n <= 0) {
            Say("cannot find this program to start its verifiers");
            return 1;
        }
        self[n] = 0;
        // Each worker is started with the same data folder that was just checked, so the server
        // and its workers load the same game data.
        options.verify.command = {self, "--verify-worker", "--data-dir", dataDir};
    }

    // SIGTERM and SIGINT are taken by sigwait below, in this thread only: block them
    // before the server's thread starts so that it inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    // SIGHUP is in the same set, so a certificate reload reaches the sigwait loop instead of
    // ending the process, which is the default action for that signal.
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // With SIGPIPE ignored, writing to a peer or worker pipe that has closed fails with EPIPE
    // instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    std::unique_ptr<ScoreStore> store = db.empty() ? MakePostgresStore(postgres) : MakeSqliteStore(db);
    std::string error;
    if (!store->Open(error)) {
        Say("cannot open the store: %s", error.c_str());
        return 1;
    }
    std::unique_ptr<LobbyServer> lobby;
    // The lobby is started before the server, so options.lobby is set when ScoreServer is built;
    // the lobby object must live until the server has stopped, which the shutdown order below
    // keeps.
    if (lobbyPort != 0) {
        LobbyOptions lobbyOptions;
        lobbyOptions.address = options.address;
        lobbyOptions.port = lobbyPort;
        lobby.reset(new LobbyServer(lobbyOptions));
        if (!lobby->Start(error)) {
            Say("%s", error.c_str());
            return 1;
        }
        options.lobby = lobby.get();
        Say("lobby on UDP %s:%d", options.address.c_str(), lobby->Port());
    }
    ScoreServer server(store.get(), options);
    if (!server.Start(error)) {
        Say("%s", error.c_str());
        return 1;
    }
    Say("serving %s:%d (%s)", options.address.c_str(), server.Port(), db.empty() ? "PostgreSQL" : db.c_str());
    // Makes sure the startup line is written out before the thread blocks in sigwait.
    std::fflush(stderr);
    int signal = 0;
    for (;;) {
        // Only the three blocked signals can return here; every signal other than SIGHUP leaves
        // the loop and shuts down.
        sigwait(&stopSignals, &signal);
        if (signal != SIGHUP) break;
        // A renewed certificate: new connections get it, open ones keep theirs.
        std::string cert, pem;
        // Both files are read again by their paths; if either read or ReloadTls fails, the server
        // keeps its current certificate and the loop waits for the next signal.
        if (certFile.empty()) {
            Say("SIGHUP: not serving HTTPS, nothing to reload");
        } else if (!ReadFile(certFile, cert) || !ReadFile(keyFile, pem)) {
            Say("SIGHUP: cannot read %s or %s; the previous certificate stays", certFile.c_str(), keyFile.c_str());
        } else if (!server.ReloadTls(cert, pem, error)) {
            Say("SIGHUP: %s; the previous certificate stays", error.c_str());
        } else {
            Say("SIGHUP: reloaded the TLS certificate and key");
        }
    }
    server.Stop();             // finishes the answers being sent, then closes the store below
    if (lobby) lobby->Stop();  // its rooms are in memory only and simply end
    // The store is destroyed only after the server has stopped, so no answer that is still being
    // sent can use a closed store.
    store.reset();
    // Only SIGTERM or SIGINT can end the loop, so any signal that is not SIGTERM is reported as
    // SIGINT.
    Say("stopped (%s)", signal == SIGTERM ? "SIGTERM" : "SIGINT");
    return 0;
}
