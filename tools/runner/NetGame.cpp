// One online two-player game headless: the host plays player 1, the guest player 2, each with
// the autopilot or a script for its own ship. The rows of the trace and the final line are those
// of steps that ran on both players' real input, so two sides that agree write the same.
#include "tools/runner/NetGame.h"

#include "game/autopilot/Autopilot.h"
#include "game/net/NetSession.h"
#include "game/replay/Recorder.h"
#include "game/replay/Replay.h"
#include "game/session/CoreSession.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>

namespace runner {

namespace {

// The input a script gives a player at a step.
class ScriptInput {
public:
    bool load(const std::string& path) { return path.empty() || readInputScript(path, m_steps, m_bits[0], m_bits[1]); }
    uint8_t at(long step, int player) {
        for (; m_cursor < m_steps.size() && m_steps[m_cursor] <= step; m_cursor++)
            for (int p = 0; p < 2; p++) m_now[p] = m_bits[p][m_cursor];
        return m_now[player];
    }

private:
    std::vector<long> m_steps;
    std::vector<uint8_t> m_bits[2];
    size_t m_cursor = 0;
    uint8_t m_now[2] = {};
};

// Plays the agreed inputs again into a fresh game through the replay recorder, and keeps the
// replay when it ends on the online game's last row.
bool keepReplay(kv::CoreSession& session, const RunConfig& config, const kv::net::Rollback& engine, long steps,
                const TraceRow& last, std::string* error) {
    replay::Recorder recorder;
    recorder.StartGame(2, config.difficulty, 50);
    fillHighScorePage(session);
    TraceRow again = {};
    for (long n = 0; n < steps; n++) {
        for (int p = 0; p < 2; p++) recorder.SetInputBits(p, engine.inputOf(p, uint32_t(n)));
        again = makeRow(n, session.noteStep(recorder.Step()));
    }
    if (formatRow(again) != formatRow(last)) {
        if (error)
            *error =
                "the agreed inputs played alone end otherwise: " + formatRow(again) + " against " + formatRow(last);
        return false;
    }
    const replay::Replay kept = recorder.Finish(int64_t(std::time(nullptr)));
    if (kept.steps == 0 || !replay::Save(config.recordReplay, kept)) {
        if (error) *error = "cannot write " + config.recordReplay;
        return false;
    }
    return true;
}

}  // namespace

bool runNetGame(const RunConfig& config, TraceRow* last, std::string* error) {
    auto fail = [&](const std::string& e) {
        if (error) *error = e;
        return false;
    };
    const bool host = config.netHostPort >= 0;
    const int me = host ? 0 : 1;
    if (!config.recordReplay.empty() && config.invulnerable)
        return fail("only one- and two-player games without cheats are kept as replays");
    ScriptInput script;
    if (!script.load(config.inputScript)) return fail("cannot read the input script " + config.inputScript);

    kv::CoreSession session;
    const int width = config.narrow ? 256 : 288;
    if (!session.load(config.resFolder, 6, width)) return fail("cannot allocate the core's buffers");
    fillHighScorePage(session);
    session.setInvulnerable(config.invulnerable);

    kv::net::Transport transport;
    std::string why;
    if (host ? !transport.host(uint16_t(config.netHostPort), config.netBind, &why)
             : !transport.join(config.netJoin, &why))
        return fail(why);
    if (host) std::fprintf(stderr, "runner: hosting on port %u\n", unsigned(transport.port()));
    kv::net::NetOptions options;
    options.player = me;
    options.difficulty = config.difficulty;
    options.frameWidth = width;
    options.tickRate = 50;
    options.dataHash = kv::net::hashDataFolder(config.resFolder);
    options.inputDelay = config.netDelay;
    kv::net::NetSession net(session, transport, options);
    net.log = [](const std::string& line) { std::fprintf(stderr, "runner: %s\n", line.c_str()); };
    while (net.state() == kv::net::NetSession::State::connecting) net.poll(20);
    if (net.state() != kv::net::NetSession::State::playing) return fail(net.message());
    fillHighScorePage(session);

    kv::net::Rollback& engine = *net.engine();
    if (config.netCorruptAt >= 0) engine.corruptAt(uint32_t(config.netCorruptAt), 4099);
    // The rows of the frames not yet agreed, as their last run left them.
    std::vector<TraceRow> rows(64);
    engine.onStep = [&rows](uint32_t f, const kv::CoreView& v) { rows[f % rows.size()] = makeRow(long(f), v); };

    const std::string tracePart = config.tracePath + ".part";
    std::FILE* trace = nullptr;
    if (!config.tracePath.empty() && !(trace = std::fopen(tracePart.c_str(), "w")))
        return fail("cannot write the trace " + config.tracePath);

    Autopilot pilot;
    if (config.clumsySeed >= 0) pilot.makeClumsy(uint32_t(config.clumsySeed));
    using Clock = std::chrono::steady_clock;
    const auto period =
        config.netRate > 0 ? std::chrono::microseconds(1000000 / config.netRate) : std::chrono::microseconds(0);
    auto next = Clock::now();
    long end = config.steps, written = 0;
    bool any = false;
    while (written < end || !(engine.remoteGone() || engine.peerAck() >= uint32_t(end))) {
        const long f = long(engine.frame());
        const bool run = f < end;
        const uint8_t bits = config.autopilot ? pilot.decide(me) : script.at(f, me);
        if (net.frame(run ? bits : 0, run) && run) pilot.observe();
        for (; written < long(engine.verified()) && written < end; written++) {
            const TraceRow& r = rows[size_t(written) % rows.size()];
            if (r.step != written) {
                if (trace) std::fclose(trace);
                return fail("lost the row of step " + std::to_string(written));
            }
            if (trace) std::fprintf(trace, "%s\n", formatRow(r).c_str());
            *last = r;
            any = true;
            // The game left: both sides end on this agreed step.
            if (config.stopAtLeave && r.mode == kv::CoreView::modeLeft) end = written + 1;
        }
        if (period.count() > 0) {
            next += period;
            const auto t = Clock::now();
            if (next < t - 4 * period) next = t;  // behind: no burst to catch up
            while (Clock::now() < next) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
                net.poll(uint32_t(left > 1 ? left - 1 : 0));
                if (left <= 1) usleep(200);
            }
        } else if (!engine.canAdvance() || !run) {
            net.poll(1);
        }
    }
    // A leave after the last agreed step (the other side finished first) changes nothing.
    const bool gone = engine.remoteGone() && engine.goneAt() < uint32_t(end);
    net.leave(500);
    std::fprintf(stderr,
                 "runner: online game over: %ld steps, %u rollbacks (deepest %u), %u checks agreed, %u repairs, "
                 "%u stretches, round trip %.0f ms, input delay %d, %llu bytes sent, %llu received\n",
                 end, engine.stats().rollbacks, engine.stats().deepest, engine.stats().checksAgreed,
                 engine.stats().repairs, net.stretches(), net.roundTripMs(), net.inputDelay(),
                 (unsigned long long)net.bytesSent(), (unsigned long long)net.bytesReceived());
    if (trace) {
        const bool flushed = std::fflush(trace) == 0 && fsync(fileno(trace)) == 0;
        if (std::fclose(trace) != 0 || !flushed || std::rename(tracePart.c_str(), config.tracePath.c_str()) != 0) {
            std::remove(tracePart.c_str());
            return fail("cannot write the trace " + config.tracePath);
        }
    }
    if (!any) return fail("no step was agreed");
    if (!config.recordReplay.empty()) {
        if (gone)
            std::fprintf(stderr, "runner: the other player left, so the game is not kept as a replay\n");
        else if (!keepReplay(session, config, engine, end, *last, error))
            return false;
    }
    return true;
}

}  // namespace runner
