#include "tools/runner/Session.h"

#include "engine/core/Files.h"
#include "game/replay/Recorder.h"
#include "game/replay/Replay.h"
#include "game/runtime/Filters.h"
#include "game/autopilot/Autopilot.h"
#include "game/session/CoreSession.h"
#include "tools/runner/Png.h"
#include "tools/runner/RewindCheck.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

namespace runner {

bool readInputScript(const std::string& path, std::vector<long>& steps, std::vector<uint8_t>& bits1,
                     std::vector<uint8_t>& bits2) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream ls(line);
        long step;
        unsigned a = 0, b = 0;
        if (!(ls >> step >> a)) return false;
        ls >> b;
        if (step < 0 || a > 63 || b > 63) return false;
        steps.push_back(step);
        bits1.push_back((uint8_t)a);
        bits2.push_back((uint8_t)b);
    }
    return true;
}

std::string formatRow(const TraceRow& r) {
    char buf[200];
    snprintf(
        buf, sizeof buf,
        "%ld mode=%d line=%d world=%d done=%d p1=%s p2=%s lives=%d,%d page=%d boss=%d finale=%d aggr=%d hash=%016llx",
        r.step, r.mode, r.scrollLine, r.world, r.worldsDone, r.score1, r.score2, r.lives1, r.lives2, r.page, r.bossHold,
        r.finale ? 1 : 0, r.aggression, (unsigned long long)r.hash);
    return buf;
}

TraceRow makeRow(long step, const kv::CoreView& v) {
    TraceRow r = {};
    r.step = step;
    r.mode = v.mode;
    r.scrollLine = v.scrollLine;
    r.world = v.world;
    r.worldsDone = v.worldsDone;
    memcpy(r.score1, v.players[0].score, 9);
    memcpy(r.score2, v.players[1].score, 9);
    if (!r.score1[0]) strcpy(r.score1, "--------");
    if (!r.score2[0]) strcpy(r.score2, "--------");
    r.lives1 = v.players[0].lives;
    r.lives2 = v.players[1].lives;
    // A step that paints nothing leaves the last picture on screen.
    r.hash = replay::PictureHash(v.shown, (size_t)v.frameWidth * 256);
    r.page = v.page;
    r.bossHold = v.bossHold;
    r.finale = v.finale;
    r.aggression = v.aggression;
    return r;
}

void fillHighScorePage(kv::CoreSession& session) {
    char page[15 * 30] = {};
    auto line = [&](int i, int16_t x, int16_t y, const char* text) {
        memcpy(page + i * 30, &x, 2);
        memcpy(page + i * 30 + 2, &y, 2);
        memcpy(page + i * 30 + 4, text, strnlen(text, 24));
    };
    static const char* names[12] = {"ACE",    "VIPER",  "NOVA",   "COMET",  "ORBIT", "PULSAR",
                                    "QUASAR", "METEOR", "ZENITH", "NEBULA", "FLARE", "DRIFT"};
    line(0, 91, 66, " ** BRAVEST AVIATORS ** ");
    line(1, 95, 82, "        (RUNNER)        ");
    for (int r = 1; r <= 12; r++) {
        char text[32];
        snprintf(text, sizeof text, "%2u. %-11.11s %08u", (unsigned)r, names[r - 1], (unsigned)(130000 - r * 10000));
        line(1 + r, 91, (int16_t)(98 + 11 * (r - 1)), text);
    }
    session.setHighScorePage(page);
}

bool runSession(const RunConfig& config, const RowSink& sink, std::string* error) {
    // The session frees the core's data when it goes.
    kv::CoreSession session;
    auto fail = [&](const std::string& e) {
        if (error) *error = e;
        return false;
    };
    std::vector<long> scriptSteps;
    std::vector<uint8_t> script1, script2;
    if (!config.inputScript.empty() && !readInputScript(config.inputScript, scriptSteps, script1, script2))
        return fail("cannot read the input script " + config.inputScript);
    bool demo = config.start == Start::demo;
    if (!session.load(config.resFolder, demo ? 5 : 6, config.narrow ? 256 : 288))
        return fail("cannot allocate the core's buffers");
    fillHighScorePage(session);
    session.setDifficulty(config.difficulty);
    session.setInvulnerable(config.invulnerable);
    const bool keep = !config.recordReplay.empty();
    if (keep && (config.invulnerable || (config.start != Start::onePlayer && config.start != Start::twoPlayers)))
        return fail("only one- and two-player games without cheats are kept as replays");
    // A rewind plays steps twice: a replay or a demo recording would keep them twice.
    if (config.rewindCheck && (keep || !config.recordAutoPal.empty())) return fail("a rewind check records nothing");
    RewindCheck rewind(session, config.rewindSpan < 1 ? 1 : config.rewindSpan);
    replay::Recorder recorder;
    switch (config.start) {
    case Start::onePlayer:
    case Start::twoPlayers:
        if (keep)
            recorder.StartGame(config.start == Start::twoPlayers ? 2 : 1, config.difficulty, 50);
        else
            session.startGame(config.start == Start::twoPlayers);
        // The fixed table stands on the high-score page (the recorder started from an empty one).
        fillHighScorePage(session);
        break;
    case Start::demo: session.startDemo(); break;
    case Start::ending: session.startEnding(); break;
    case Start::briefing: session.startBriefing(); break;
    }
    // The trace streams into a side file that takes the trace's name only when the run ends, so
    // memory stays flat however long the run, and a run that is killed leaves no half trace under
    // the trace's name.
    const std::string tracePart = config.tracePath + ".part";
    std::FILE* trace = nullptr;
    if (!config.tracePath.empty()) {
        trace = std::fopen(tracePart.c_str(), "w");
        if (!trace) return fail("cannot write the trace " + config.tracePath);
    }
    Autopilot pilot;
    if (config.clumsySeed >= 0) pilot.makeClumsy(uint32_t(config.clumsySeed));
    bool recording = demo && !config.recordAutoPal.empty();
    if (recording) session.clearDemoRecording();
    size_t cursor = 0;
    uint8_t in1 = 0, in2 = 0;
    bool ok = true;
    for (long n = 0; n < config.steps; n++) {
        while (cursor < scriptSteps.size() && scriptSteps[cursor] <= n) {
            in1 = script1[cursor];
            in2 = script2[cursor];
            cursor++;
        }
        if (recording) {
            if (session.demoWantsInput()) session.recordDemoInput(pilot.decide(0), pilot.decide(1));
        } else if (!demo) {
            if (config.autopilot) {
                in1 = pilot.decide(0);
                in2 = pilot.decide(1);
            }
            if (keep) {
                recorder.SetInputBits(0, in1);
                recorder.SetInputBits(1, in2);
            } else {
                session.input().setInputBits(0, in1);
                session.input().setInputBits(1, in2);
            }
        }
        const kv::CoreView& v = keep ? session.noteStep(recorder.Step()) : session.step();
        pilot.observe();
        // A step that paints nothing leaves the last picture on screen.
        const uint16_t* picture = v.shown;
        const int frameWidth = v.frameWidth, frameHeight = 256;
        const TraceRow r = makeRow(n, v);
        if (config.rewindCheck && !rewind.afterStep(r, in1, in2, error)) {
            ok = false;
            break;
        }
        bool more = !sink || sink(r);
        if (trace) std::fprintf(trace, "%s\n", formatRow(r).c_str());
        if (std::find(config.frameSteps.begin(), config.frameSteps.end(), n) != config.frameSteps.end()) {
            char name[64];
            snprintf(name, sizeof name, "%s_%06ld.png", config.framePrefix.c_str(), n);
            // The frame as the window's software path uploads it: after the filter, twice the size
            // for filters 2 and 3.
            const uint16_t* frame = picture;
            int fw = frameWidth, fh = frameHeight;
            std::vector<uint16_t> filtered;
            if (config.filter >= 2) {
                fw *= 2;
                fh *= 2;
                filtered.resize((size_t)fw * fh);
                if (config.filter == 2)
                    kv::doublePixels(picture, frameWidth, frameHeight, frameWidth, filtered.data(), fw);
                else
                    kv::hq2x(picture, frameWidth, frameHeight, frameWidth, filtered.data(), fw);
                frame = filtered.data();
            }
            if (!writePng565(config.frameDir + "/" + name, frame, fw, fh)) {
                ok = false;
                if (error) *error = std::string("cannot write ") + name;
                break;
            }
        }
        if (!more || (config.stopAtLeave && v.mode == kv::CoreView::modeLeft)) break;
    }
    if (ok && config.rewindCheck) {
        ok = rewind.finish(error);
        if (ok) std::fprintf(stderr, "runner: rewound at %d points, every step the same\n", rewind.pointsChecked());
    }
    if (trace) {
        const bool written = std::fflush(trace) == 0 && fsync(fileno(trace)) == 0;
        if (std::fclose(trace) != 0 || !written || std::rename(tracePart.c_str(), config.tracePath.c_str()) != 0) {
            std::remove(tracePart.c_str());
            if (ok && error) *error = "cannot write the trace " + config.tracePath;
            ok = false;
        }
    }
    size_t demoBytes = 0;
    const uint8_t* demoInput = session.demoRecording(&demoBytes);
    if (ok && recording && !WriteFileAtomic(config.recordAutoPal.c_str(), demoInput, demoBytes)) {
        ok = false;
        if (error) *error = "cannot write " + config.recordAutoPal;
    }
    if (ok && keep) {
        const replay::Replay kept = recorder.Finish(int64_t(std::time(nullptr)));
        if (kept.steps == 0 || !replay::Save(config.recordReplay, kept)) {
            ok = false;
            if (error) *error = "cannot write " + config.recordReplay;
        }
    }
    return ok;
}

bool runSession(const RunConfig& config, std::vector<TraceRow>* rows, std::string* error) {
    RowSink sink;
    if (rows)
        sink = [rows](const TraceRow& r) {
            rows->push_back(r);
            return true;
        };
    return runSession(config, sink, error);
}

bool playReplay(const std::string& resFolder, const std::string& path, std::string* report, std::string* error) {
    replay::Replay r;
    std::string why;
    if (!replay::Load(path, r, &why)) {
        if (error) *error = path + ": " + why;
        return false;
    }
    kv::CoreSession session;
    if (!session.load(resFolder, 6, r.frameWidth)) {
        if (error) *error = "cannot load the core's data from " + resFolder;
        return false;
    }
    replay::Player player;
    player.Start(r);
    while (!player.Done()) player.Step();
    const bool same = player.Matches(&why);
    if (report) {
        char text[200];
        snprintf(text, sizeof text, "%u steps, %d player(s), difficulty %d, scores %s %s, last picture %016llx",
                 (unsigned)r.steps, r.players, r.difficulty, r.score1[0] ? r.score1 : "-", r.score2[0] ? r.score2 : "-",
                 (unsigned long long)r.pictureHash);
        *report = text;
    }
    if (!same && error) *error = path + ": " + why;
    return same;
}

}  // namespace runner
