// The core session's snapshots: save, restore and both together in a busy two-player game, with
// the snapshot's size as a counter, beside one step of the core measured in the same run. A
// rollback of 8 steps every 60 Hz frame needs save + restore well under a step's share of the
// frame (the goal: save + restore under 50 us, a snapshot under 64 KB before compression).
#include "bench/BusyGame.h"
#include "game/session/CoreSession.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using bench::resFolder;
using bench::weave;

// The session, 3,001 steps into a busy game: between the two halves of a picture pair, where a
// snapshot also carries the half-painted picture.
kv::CoreSession& busySession() {
    static kv::CoreSession session;
    static bool started = false;
    if (!started) {
        started = true;
        session.load(resFolder(), 6, 288);
        session.setDifficulty(3);
        session.startGame(true);
        session.setInvulnerable(true);
        for (long s = 0; s < 3001; s++) {
            session.input().setInputBits(0, weave(s, 0));
            session.input().setInputBits(1, weave(s, 1));
            session.step();
        }
    }
    return session;
}

void BM_SessionSave(benchmark::State& state) {
    kv::CoreSession& session = busySession();
    std::vector<uint8_t> bytes;
    for (auto _ : state) {
        session.save(bytes);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.counters["snapshot_bytes"] = (double)bytes.size();
}
BENCHMARK(BM_SessionSave)->Unit(benchmark::kMicrosecond);

void BM_SessionRestore(benchmark::State& state) {
    kv::CoreSession& session = busySession();
    const std::vector<uint8_t> bytes = session.save();
    for (auto _ : state) {
        if (session.restore(bytes) != kv::RestoreResult::restored) state.SkipWithError("restore refused");
    }
}
BENCHMARK(BM_SessionRestore)->Unit(benchmark::kMicrosecond);

void BM_SessionSaveAndRestore(benchmark::State& state) {
    kv::CoreSession& session = busySession();
    std::vector<uint8_t> bytes;
    for (auto _ : state) {
        session.save(bytes);
        if (session.restore(bytes) != kv::RestoreResult::restored) state.SkipWithError("restore refused");
    }
    state.counters["snapshot_bytes"] = (double)bytes.size();
}
BENCHMARK(BM_SessionSaveAndRestore)->Unit(benchmark::kMicrosecond);

// The peer: one step of the same game, restored to the same point each time.
void BM_SessionStepPeer(benchmark::State& state) {
    kv::CoreSession& session = busySession();
    const std::vector<uint8_t> bytes = session.save();
    long s = 3001;
    for (auto _ : state) {
        session.input().setInputBits(0, weave(s, 0));
        session.input().setInputBits(1, weave(s, 1));
        benchmark::DoNotOptimize(session.step().picture);
        state.PauseTiming();
        session.restore(bytes);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SessionStepPeer)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
