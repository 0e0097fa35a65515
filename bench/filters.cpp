// The software path's pixel filters on the game's own pictures: hq2x against plain pixel doubling
// of the same picture (the memory-bound floor of any 2x filter), both on one core, in one run.
#include "bench/BenchRatios.h"
#include "game/core/Core.h"
#include "game/runtime/Filters.h"
#include "game/runtime/Manager.h"

#include <cstdio>
#include <vector>

namespace {

// Eight pictures of the attract demo (landscape, ships, shots, score digits), taken once.
std::vector<std::vector<uint16_t>>& Pictures() {
    static std::vector<std::vector<uint16_t>> pictures;
    if (pictures.empty()) {
        kv::Manager m(nullptr, kv::screenDemo);  // the resource folder beside the program
        m.startDemo();
        for (int s = 1; s <= 1600; s++) {
            m.step();
            if (s % 200 == 0 && m.lastPicture())
                pictures.emplace_back(m.lastPicture(), m.lastPicture() + kv::frameMaxWidth * kv::frameHeight);
        }
    }
    return pictures;
}

void BM_Hq2x(benchmark::State& state) {
    auto& pictures = Pictures();
    std::vector<uint16_t> out(576 * 512);
    size_t i = 0;
    for (auto _ : state) {
        kv::hq2x(pictures[i++ % pictures.size()].data(), 288, 256, 288, out.data(), 576);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_Hq2x)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_PixelDoubling(benchmark::State& state) {
    auto& pictures = Pictures();
    std::vector<uint16_t> out(576 * 512);
    size_t i = 0;
    for (auto _ : state) {
        kv::doublePixels(pictures[i++ % pictures.size()].data(), 288, 256, 288, out.data(), 576);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_PixelDoubling)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Scanlines with hq2x, as the play screen uploads them: written by the filter's own pass, against
// the filter followed by a second pass that darkens the magnified picture.
void BM_Hq2xScanlines(benchmark::State& state) {
    auto& pictures = Pictures();
    std::vector<uint16_t> out(576 * 512);
    size_t i = 0;
    for (auto _ : state) {
        kv::hq2x(pictures[i++ % pictures.size()].data(), 288, 256, 288, out.data(), 576, true);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_Hq2xScanlines)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_Hq2xThenDarken(benchmark::State& state) {
    auto& pictures = Pictures();
    std::vector<uint16_t> out(576 * 512);
    size_t i = 0;
    for (auto _ : state) {
        kv::hq2x(pictures[i++ % pictures.size()].data(), 288, 256, 288, out.data(), 576);
        kv::darkenScanlines(out.data(), 576, 512, 576);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_Hq2xThenDarken)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The widening of hq2x's output into 32-bit texels for the blit program's texture, against hq2x
// itself (the step before it on every picture).
void BM_WidenToBGRA(benchmark::State& state) {
    auto& pictures = Pictures();
    std::vector<std::vector<uint16_t>> magnified;
    for (const auto& p : pictures) {
        magnified.emplace_back(576 * 512);
        kv::hq2x(p.data(), 288, 256, 288, magnified.back().data(), 576, true);
    }
    std::vector<uint32_t> out(576 * 512);
    size_t i = 0;
    for (auto _ : state) {
        kv::rgb565ToBGRA(magnified[i++ % magnified.size()].data(), out.data(), 576 * 512);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_WidenToBGRA)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (Pictures().empty()) {
        std::fprintf(stderr, "filters: no pictures (build forge_resources first)\n");
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double hq = reporter.Time("BM_Hq2x/min_time:2.000"), twice = reporter.Time("BM_PixelDoubling/min_time:2.000");
    if (hq > 0 && twice > 0)
        std::printf(
            "filters: hq2x %.3f ms per 288x256 picture (goal <= 1.0), pixel doubling %.3f ms, hq2x/doubling = %.1f\n",
            hq, twice, hq / twice);
    const double fused = reporter.Time("BM_Hq2xScanlines/min_time:2.000"),
                 apart = reporter.Time("BM_Hq2xThenDarken/min_time:2.000");
    if (fused > 0 && apart > 0)
        std::printf("filters: hq2x with scanlines %.3f ms in one pass, %.3f ms with a second pass, one/two = %.2f\n",
                    fused, apart, fused / apart);
    const double widen = reporter.Time("BM_WidenToBGRA/min_time:2.000");
    if (widen > 0 && fused > 0)
        std::printf("filters: widening 576x512 to 32-bit texels %.3f ms, widening/hq2x with scanlines = %.2f\n", widen,
                    widen / fused);
    return 0;
}
