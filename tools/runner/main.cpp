// runner: steps the shooter core without a window.
//   runner --res DIR [--start 1p|2p|demo|ending|briefing] [--difficulty N] [--steps N]
//          [--script FILE] [--autopilot] [--autopilot-clumsy SEED] [--invulnerable] [--narrow]
//          [--frames S1,S2,...] [--frame-dir DIR] [--prefix NAME] [--trace FILE]
//          [--record-autopal FILE] [--record-replay FILE] [--filter 0-3] [--rewind-check]
//          [--net-host PORT [--net-bind ADDR] | --net-join HOST:PORT] [--net-rate HZ] [--net-delay 0-3]
//          [--net-corrupt-at STEP]
//   runner --res DIR --replay FILE     plays a replay; exit 1 when it does not come out the same
#include "tools/runner/NetGame.h"
#include "tools/runner/Session.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

// Reads the command line into a RunConfig, then takes one of three paths: playing back a replay
// file, an online two-player game through runNetGame, or a local headless session through
// runSession. The replay path and the online path each end the program on their own, so only a
// plain session reaches the call at the bottom. Bad arguments exit with 2, a failed run exits with
// 1 after printing its error, and a successful run exits with 0 after printing the formatted last
// trace row.
int main(int argc, char** argv) {
    runner::RunConfig c;
    std::string replayPath;
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        // An option that takes a value only matches when another argument follows it; otherwise it
        // falls through to the usage text, so a trailing "--res" exits with 2.
        bool v = i + 1 < argc;
        if (!strcmp(a, "--res") && v)
            c.resFolder = argv[++i];
        else if (!strcmp(a, "--start") && v) {
            std::string s = argv[++i];
            if (s == "1p")
                c.start = runner::Start::onePlayer;
            else if (s == "2p")
                c.start = runner::Start::twoPlayers;
            else if (s == "demo")
                c.start = runner::Start::demo;
            else if (s == "ending")
                c.start = runner::Start::ending;
            else if (s == "briefing")
                c.start = runner::Start::briefing;
            else {
                // An unknown start name ends the program before anything runs, so no default start
                // is picked in its place.
                fprintf(stderr, "runner: unknown start %s\n", s.c_str());
                return 2;
            }
        } else if (!strcmp(a, "--difficulty") && v)
            c.difficulty = atoi(argv[++i]);
        else if (!strcmp(a, "--steps") && v)
            c.steps = atol(argv[++i]);
        else if (!strcmp(a, "--script") && v)
            c.inputScript = argv[++i];
        else if (!strcmp(a, "--autopilot"))
            c.autopilot = true;
        else if (!strcmp(a, "--autopilot-clumsy") && v) {
            char* end = nullptr;
            c.clumsySeed = strtol(argv[++i], &end, 10);
            // The seed must be all digits after strtol, so "12x" leaves end on 'x' and is refused;
            // a negative seed is refused because -1 is the value that means no clumsy flying.
            if (!end || *end || c.clumsySeed < 0) {
                fprintf(stderr, "runner: --autopilot-clumsy takes a seed, 0 or more\n");
                return 2;
            }
            // A clumsy seed only shapes how the autopilot flies, so giving one also switches the
            // autopilot on.
            c.autopilot = true;
        } else if (!strcmp(a, "--invulnerable"))
            c.invulnerable = true;
        else if (!strcmp(a, "--narrow"))
            c.narrow = true;
        else if (!strcmp(a, "--frames") && v) {
            // "--frames 100,250,1000" yields frameSteps {100, 250, 1000}; an item that is not a
            // number becomes step 0 through atol.
            std::stringstream ss(argv[++i]);
            std::string item;
            while (std::getline(ss, item, ',')) c.frameSteps.push_back(atol(item.c_str()));
        } else if (!strcmp(a, "--frame-dir") && v)
            c.frameDir = argv[++i];
        else if (!strcmp(a, "--prefix") && v)
            c.framePrefix = argv[++i];
        else if (!strcmp(a, "--trace") && v)
            c.tracePath = argv[++i];
        else if (!strcmp(a, "--record-autopal") && v)
            c.recordAutoPal = argv[++i];
        else if (!strcmp(a, "--record-replay") && v)
            c.recordReplay = argv[++i];
        else if (!strcmp(a, "--rewind-check"))
            c.rewindCheck = true;
        else if (!strcmp(a, "--net-host") && v) {
            char* end = nullptr;
            // The port is checked against 0 to 65535; the default of -1 is what online() reads as
            // "not hosting".
            c.netHostPort = int(strtol(argv[++i], &end, 10));
            if (!end || *end || c.netHostPort < 0 || c.netHostPort > 65535) {
                fprintf(stderr, "runner: --net-host takes a port, 0 to 65535\n");
                return 2;
            }
        } else if (!strcmp(a, "--net-join") && v)
            c.netJoin = argv[++i];
        else if (!strcmp(a, "--net-bind") && v)
            c.netBind = argv[++i];
        else if (!strcmp(a, "--net-rate") && v)
            c.netRate = atoi(argv[++i]);
        else if (!strcmp(a, "--net-delay") && v) {
            // atoi turns text that is not a number into 0, which passes the check as delay 0.
            c.netDelay = atoi(argv[++i]);
            if (c.netDelay < 0 || c.netDelay > 3) {
                fprintf(stderr, "runner: --net-delay takes 0 to 3\n");
                return 2;
            }
        } else if (!strcmp(a, "--net-corrupt-at") && v)
            c.netCorruptAt = atol(argv[++i]);
        else if (!strcmp(a, "--replay") && v)
            replayPath = argv[++i];
        else if (!strcmp(a, "--filter") && v) {
            c.filter = atoi(argv[++i]);
            if (c.filter < 0 || c.filter > 3) {
                fprintf(stderr, "runner: --filter takes 0 to 3\n");
                return 2;
            }
        } else {
            // Reached by any unknown option and by any value option given as the last argument.
            fprintf(
                stderr,
                "usage: runner --res DIR [--start 1p|2p|demo|ending|briefing] [--difficulty N] [--steps N]\n"
                "  [--script FILE] [--autopilot] [--autopilot-clumsy SEED] [--invulnerable] [--narrow]\n"
                "  [--frames S1,S2,...]\n"
                "  [--frame-dir DIR] [--prefix NAME] [--trace FILE] [--record-autopal FILE] [--record-replay FILE]\n"
                "  [--filter 0-3] [--rewind-check]\n"
                "  [--net-host PORT [--net-bind ADDR] | --net-join HOST:PORT] [--net-rate HZ] [--net-delay 0-3]\n"
                "  [--net-corrupt-at STEP]\n"
                "       runner --res DIR --replay FILE\n");
            return 2;
        }
    }
    // A replay uses only --res and --replay; every other option parsed above is ignored here.
    if (!replayPath.empty()) {
        std::string report, error;
        if (!runner::playReplay(c.resFolder, replayPath, &report, &error)) {
            fprintf(stderr, "runner: %s\n", error.c_str());
            return 1;
        }
        printf("replay OK: %s\n", report.c_str());
        return 0;
    }
    // Only the last row is printed, so only the last row is kept: the trace file, when
    // asked for, is written step by step.
    runner::TraceRow last = {};
    // Stays false when the sink is never handed a row, so nothing is printed for such a run.
    bool any = false;
    std::string error;
    if (c.online()) {
        // The host and the joiner are the two ends of one game, so one process cannot be both.
        if (c.netHostPort >= 0 && !c.netJoin.empty()) {
            fprintf(stderr, "runner: --net-host and --net-join are two ends of one game; give one\n");
            return 2;
        }
        // Frames, rewind checks and AUTO.PAL recording belong to the local session and are refused
        // here rather than silently dropped.
        if (c.rewindCheck || !c.frameSteps.empty() || !c.recordAutoPal.empty()) {
            fprintf(stderr, "runner: an online game takes no --rewind-check, --frames or --record-autopal\n");
            return 2;
        }
        // runNetGame fills last itself, so the online path prints its row without the any flag.
        if (!runner::runNetGame(c, &last, &error)) {
            fprintf(stderr, "runner: %s\n", error.c_str());
            return 1;
        }
        printf("%s\n", runner::formatRow(last).c_str());
        return 0;
    }
    if (!runner::runSession(
            c,
            [&](const runner::TraceRow& r) {
                // Copying each row over the previous one keeps memory flat on long runs; returning
                // true means the sink never ends the run early.
                last = r;
                any = true;
                return true;
            },
            &error)) {
        fprintf(stderr, "runner: %s\n", error.c_str());
        return 1;
    }
    if (any) printf("%s\n", runner::formatRow(last).c_str());
    return 0;
}
