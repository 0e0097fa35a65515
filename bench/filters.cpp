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

// The wide picture's texels as the play screen makes them: hq2x with scanlines writing 32-bit
// texels directly, against hq2x writing RGB565 and a second pass widening it; and the same
// filter in its portable form (the eight-pixel blocks are taken where the processor has AVX2).
void BM_Hq2xTexels(benchmark::State& state) {
    auto& pictures = Pictures();
    std::vector<uint32_t> out(576 * 512);
    size_t i = 0;
    for (auto _ : state) {
        kv::hq2x(pictures[i++ % pictures.size()].data(), 288, 256, 288, out.data(), 576, true);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_Hq2xTexels)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_Hq2xThenWiden(benchmark::State& state) {
    auto& pictures = Pictures();
    std::vector<uint16_t> magnified(576 * 512);
    std::vector<uint32_t> out(576 * 512);
    size_t i = 0;
    for (auto _ : state) {
        kv::hq2x(pictures[i++ % pictures.size()].data(), 288, 256, 288, magnified.data(), 576, true);
        kv::rgb565ToBGRA(magnified.data(), out.data(), 576 * 512);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_Hq2xThenWiden)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_Hq2xTexelsPortable(benchmark::State& state) {
    auto& pictures = Pictures();
    std::vector<uint32_t> out(576 * 512);
    size_t i = 0;
    kv::usePortableFilters(true);
    for (auto _ : state) {
        kv::hq2x(pictures[i++ % pictures.size()].data(), 288, 256, 288, out.data(), 576, true);
        benchmark::DoNotOptimize(out.data());
    }
    kv::usePortableFilters(false);
}
BENCHMARK(BM_Hq2xTexelsPortable)->Unit(benchmark::kMillisecond)->MinTime(2.0);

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
    const double texels = reporter.Time("BM_Hq2xTexels/min_time:2.000"),
                 widened = reporter.Time("BM_Hq2xThenWiden/min_time:2.000"),
                 portable = reporter.Time("BM_Hq2xTexelsPortable/min_time:2.000");
    if (texels > 0 && widened > 0 && portable > 0)
        std::printf(
            "filters: hq2x with scanlines into 32-bit texels %.3f ms, through RGB565 and a widening pass "
            "%.3f ms (direct/through = %.2f); the portable form %.3f ms (blocks/portable = %.2f)\n",
            texels, widened, texels / widened, portable, texels / portable);
    return 0;
}
