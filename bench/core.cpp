// Steps per second of the shooter core alone (no drawing to a screen) in a busy
// two-player game, against the physical floor: a plain memcpy of the bytes one
// step writes (one 288 x 256 RGB565 picture).
#include "game/core/Core.h"
#include "game/core/Graphics.h"
#include "bench/BusyGame.h"

#include <benchmark/benchmark.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using bench::resFolder;
using bench::weave;

// Builds the busy game the step benchmark measures: core reset, a 288-pixel-wide frame, graphics
// and surfaces from the resource folder, difficulty 3, invulnerable ships, then 3000 weaving
// steps, so timing starts with the screen already full of enemies and shots.
void startBusyGame() {
    kv::resetCore();
    kv::frameWidth = 288;
    kv::setResourceFolder(resFolder().c_str());
    kv::loadGraphics(false, 6);
    kv::loadSurfaceSet(nullptr);
    kv::setDifficulty(3);
    kv::startGame(true);
    kv::world.invulnerableCheat = true;
    for (long s = 0; s < 3000; s++) {
        kv::setInputBits(0, weave(s, 0));
        kv::setInputBits(1, weave(s, 1));
        kv::step();
    }
}

void BM_CorePlayStep(benchmark::State& state) {
    startBusyGame();
    // Continues the step count from the warm-up, so weave's phase carries on where startBusyGame
    // stopped.
    long s = 3000;
    long live = 0, shots = 0, samples = 0, ground = 0;
    for (auto _ : state) {
        kv::setInputBits(0, weave(s, 0));
        kv::setInputBits(1, weave(s, 1));
        benchmark::DoNotOptimize(kv::step());
        s++;
        // Samples every 64th step, counting objects whose x is not 0; the first sample comes at
        // step 3008, which is 47 × 64.
        if ((s & 63) == 0) {
            samples++;
            for (auto& o : kv::airObjects) live += o.x != 0;
            for (auto& o : kv::groundObjects) ground += o.x != 0;
            for (auto& o : kv::enemyShots) shots += o.x != 0;
        }
    }
    // One item per step, so items_per_second is the steps per second that main reads back.
    state.SetItemsProcessed(state.iterations());
    // Avoids a division by zero when the loop ran fewer steps than it takes to reach a sample.
    double n = samples ? (double)samples : 1.0;
    state.counters["air"] = benchmark::Counter((double)live / n);
    state.counters["ground"] = benchmark::Counter((double)ground / n);
    state.counters["shots"] = benchmark::Counter((double)shots / n);
    state.counters["world"] = benchmark::Counter(kv::world.world);
    kv::freeGraphics();
}
BENCHMARK(BM_CorePlayStep)->MinTime(2.0);

void BM_MemcpyPicture(benchmark::State& state) {
    std::vector<uint16_t> a(288 * 256, 1), b(288 * 256);
    for (auto _ : state) {
        memcpy(b.data(), a.data(), a.size() * 2);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MemcpyPicture)->MinTime(1.0);

// Prints the usual table, then the steps per second and the ratio to the floor.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Keyed by the full benchmark name, which carries the min_time suffix.
    std::map<std::string, double> rate;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            auto it = r.counters.find("items_per_second");
            if (it != r.counters.end()) rate[r.benchmark_name()] = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double core = 0, floor = 0;
    for (auto& [name, v] : reporter.rate) {
        // rfind from position 0 is a prefix test, so it matches the names with their min_time
        // suffix.
        if (name.rfind("BM_CorePlayStep", 0) == 0) core = v;
        if (name.rfind("BM_MemcpyPicture", 0) == 0) floor = v;
    }
    // Prints only when both benchmarks ran; one left out by a filter keeps its rate at 0.
    if (core > 0 && floor > 0)
        printf("core: %.0f play steps per second (goal 20,000); memcpy floor %.0f per second; core/floor = %.4f\n",
               core, floor, core / floor);
    return 0;
}
