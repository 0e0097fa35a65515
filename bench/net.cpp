// Online play: the worst frame's CPU (the peer's input for the last 8 frames arrives and differs:
// restore, 8 frames again with their saves, then the frame's own step), the bytes a second each
// way of a real game over ENet on 127.0.0.1 at the game's 50 frames a second, and the input
// delay chosen for round trips of 20, 60 and 120 ms. The goals: the worst frame under 2 ms (so
// 60 Hz holds beside a software renderer), under 4 KB/s each way, no delay up to 120 ms.
#include "bench/BusyGame.h"
#include "game/net/NetSession.h"
#include "game/net/Rollback.h"
#include "game/session/CoreSession.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using bench::resFolder;
using bench::weave;
using namespace kv::net;

kv::CoreSession& session() {
    static kv::CoreSession s;
    return s;
}

// This thread's CPU time: on a shared machine the wall clock also counts other programs' turns.
double threadCpuMs() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void startBusyGame() {
    kv::CoreSession& s = session();
    s.load(resFolder(), 6, 288);
    s.setDifficulty(3);
    s.startGame(true);
    s.setInvulnerable(true);
}

// The host's engine 3,000 frames into a busy game. Each iteration: 8 frames on the predicted
// input (not timed), then the peer's real input for them, all different, and the next frame:
// that frame rolls 8 back.
void BM_WorstFrameEightRolledBack(benchmark::State& state) {
    startBusyGame();
    RollbackConfig c;
    Rollback engine(session(), c);
    uint32_t peerFrames = 0;
    uint8_t lastSent = 0;
    auto peerSends = [&](uint32_t first, const std::vector<uint8_t>& bits) {
        InputPacket p;
        p.player = 1;
        p.ack = engine.frame();
        p.frame = first + uint32_t(bits.size());
        p.first = first;
        p.inputs = bits;
        std::vector<uint8_t> b;
        encodeInput(p, b);
        engine.receive(b.data(), b.size());
        peerFrames = first + uint32_t(bits.size());
        lastSent = bits.back();
    };
    for (uint32_t f = 0; f < 3000; f++) {
        peerSends(f, {weave(f, 1)});
        engine.advance(weave(f, 0));
    }
    double worst = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < 8; i++) engine.advance(weave(engine.frame(), 0));
        // The first of the 8 differs from the repeated last input, so all 8 run again.
        const uint8_t predicted = engine.remoteKnown() ? lastSent : 0;
        std::vector<uint8_t> real(8, uint8_t(predicted ^ 0x10));
        peerSends(peerFrames, real);
        const uint32_t before = engine.stats().rollbacks;
        state.ResumeTiming();
        const double t0 = threadCpuMs();
        engine.advance(weave(engine.frame(), 0));
        const double ms = threadCpuMs() - t0;
        state.PauseTiming();
        if (engine.stats().rollbacks != before + 1 || engine.stats().lastDepth != 8)
            state.SkipWithError("the frame did not roll 8 back");
        // The frame just run is predicted too: the peer's input for it, the same as predicted.
        peerSends(peerFrames, {real.back()});
        if (ms > worst) worst = ms;
        state.ResumeTiming();
    }
    state.counters["worst_cpu_ms"] = worst;
    state.counters["goal_ms"] = 2.0;
}
BENCHMARK(BM_WorstFrameEightRolledBack)->Unit(benchmark::kMillisecond)->Iterations(200);

// Two sides in this process (one core, each side's state put in before its turn), over real
// ENet sockets on 127.0.0.1, each running 50 frames a second for 6 seconds.
void BM_BytesPerSecondLoopbackGame(benchmark::State& state) {
    for (auto _ : state) {
        startBusyGame();
        std::vector<uint8_t> cores[2];
        Transport transports[2];
        std::string why;
        if (!transports[0].host(0, "127.0.0.1", &why) ||
            !transports[1].join("127.0.0.1:" + std::to_string(transports[0].port()), &why)) {
            state.SkipWithError(why.c_str());
            return;
        }
        std::unique_ptr<NetSession> sides[2];
        for (int p = 0; p < 2; p++) {
            NetOptions o;
            o.player = p;
            o.difficulty = 3;
            o.inputDelay = 0;
            sides[p] = std::make_unique<NetSession>(session(), transports[p], o);
            sides[p]->log = [](const std::string&) {};
            session().save(cores[p]);
        }
        using Clock = std::chrono::steady_clock;
        auto deadline = Clock::now() + std::chrono::seconds(10);
        while ((sides[0]->state() == NetSession::State::connecting ||
                sides[1]->state() == NetSession::State::connecting) &&
               Clock::now() < deadline)
            for (int p = 0; p < 2; p++) {
                session().restore(cores[p]);
                sides[p]->poll(2);
                session().save(cores[p]);
            }
        if (sides[0]->state() != NetSession::State::playing || sides[1]->state() != NetSession::State::playing) {
            state.SkipWithError("no handshake");
            return;
        }
        const uint64_t sent0 = sides[0]->bytesSent(), received0 = sides[0]->bytesReceived();
        const auto start = Clock::now();
        const auto period = std::chrono::milliseconds(20);
        auto next = start;
        while (Clock::now() - start < std::chrono::seconds(6)) {
            for (int p = 0; p < 2; p++) {
                session().restore(cores[p]);
                const uint32_t f = sides[p]->engine()->frame();
                sides[p]->frame(weave(f, p));
                session().save(cores[p]);
            }
            next += period;
            while (Clock::now() < next)
                for (int p = 0; p < 2; p++) {
                    session().restore(cores[p]);
                    sides[p]->poll(0);
                    session().save(cores[p]);
                }
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.counters["host_sent_Bps"] = double(sides[0]->bytesSent() - sent0) / seconds;
        state.counters["host_received_Bps"] = double(sides[0]->bytesReceived() - received0) / seconds;
        state.counters["frames"] = double(sides[0]->engine()->verified());
        state.counters["goal_Bps"] = 4096;
        for (int p = 0; p < 2; p++) {
            session().restore(cores[p]);
            sides[p]->leave(100);
        }
    }
}
BENCHMARK(BM_BytesPerSecondLoopbackGame)->Unit(benchmark::kSecond)->Iterations(1);

// The input delay the session chooses for a measured round trip at 50 frames a second.
void BM_InputDelayForRoundTrip(benchmark::State& state) {
    const double rtt = double(state.range(0));
    int delay = 0;
    for (auto _ : state) benchmark::DoNotOptimize(delay = chooseInputDelay(rtt, 50));
    state.counters["round_trip_ms"] = rtt;
    state.counters["input_delay_frames"] = delay;
}
BENCHMARK(BM_InputDelayForRoundTrip)->Arg(20)->Arg(60)->Arg(120)->Arg(200);

}  // namespace

BENCHMARK_MAIN();
