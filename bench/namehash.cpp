// NameHash throughput in MB/s on typical engine names and on one long text, with
// FNV-1a on the same bytes as a familiar point of comparison.

#include "bench/BenchRatios.h"
#include "engine/core/NameHash.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const std::vector<std::string>& Names() {
    // 4096 names: the stems cycle by i % 12 and the suffix is i * 7919 % 1000, so i = 1 gives
    // "item_919" and i = 2 gives "button_play_838".
    static const std::vector<std::string> names = [] {
        std::vector<std::string> v;
        const char* stems[] = {"layout", "item",         "button_play", "volume_music", "anim_fade_in",
                               "var",    "res_logo_big", "key_fire",    "leaderboard",  "achievement_no_hit",
                               "x",      "sfx"};
        for (int i = 0; i < 4096; ++i) v.push_back(std::string(stems[i % 12]) + "_" + std::to_string(i * 7919 % 1000));
        return v;
    }();
    return names;
}

// Counts only the characters of each name and not the terminators the hashes stop at.
size_t NamesBytes() {
    size_t n = 0;
    for (const std::string& s : Names()) n += s.size();
    return n;
}

const std::string& LongText() {
    // The 63-character pattern repeats until the text reaches 1 MiB: 16644 copies give 1048572
    // bytes, just short, so 16645 copies make 1048635.
    static const std::string t = [] {
        std::string s;
        while (s.size() < (1u << 20)) s += "abcdefghijklmnopqrstuvwxyz_0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
        return s;
    }();
    return t;
}

uint32_t Fnv1a(const char* s) {
    uint32_t h = 2166136261u;
    // The cast to uint8_t keeps chars above 127 from being sign-extended before the XOR.
    for (; *s; ++s) h = (h ^ uint8_t(*s)) * 16777619u;
    return h;
}

void BM_NameHash_Names(benchmark::State& state) {
    for (auto _ : state) {
        // Summing every hash into one value that goes to DoNotOptimize keeps each call from being
        // dropped.
        uint32_t acc = 0;
        for (const std::string& s : Names()) acc += NameHash(s.c_str());
        benchmark::DoNotOptimize(acc);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(NamesBytes()));
}

void BM_Fnv1a_Names(benchmark::State& state) {
    for (auto _ : state) {
        uint32_t acc = 0;
        for (const std::string& s : Names()) acc += Fnv1a(s.c_str());
        benchmark::DoNotOptimize(acc);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(NamesBytes()));
}

void BM_NameHash_LongText(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(NameHash(LongText().c_str()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(LongText().size()));
}

void BM_NameHashNoCase_LongText(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(NameHashNoCase(LongText().c_str()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(LongText().size()));
}

BENCHMARK(BM_NameHash_Names);
BENCHMARK(BM_Fnv1a_Names);
BENCHMARK(BM_NameHash_LongText);
BENCHMARK(BM_NameHashNoCase_LongText);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Times are in nanoseconds, so bytes / ns * 1e3 is MB/s: 50000 bytes in 25000 ns is 2
    // bytes/ns, printed as 2000 MB/s.
    const double names = double(NamesBytes()), text = double(LongText().size());
    const double a = reporter.Time("BM_NameHash_Names"), b = reporter.Time("BM_Fnv1a_Names");
    const double l = reporter.Time("BM_NameHash_LongText"), m = reporter.Time("BM_NameHashNoCase_LongText");
    // Times are in nanoseconds per iteration.
    if (a > 0) std::printf("\nNameHash on %zu names: %.0f MB/s", Names().size(), names / a * 1e3);
    // The ratio is FNV-1a's time over NameHash's, so above 1 means NameHash is faster.
    if (a > 0 && b > 0) std::printf(" (FNV-1a %.0f MB/s, ratio %.2f)", names / b * 1e3, b / a);
    if (l > 0) std::printf("\nNameHash on 1 MB text: %.0f MB/s", text / l * 1e3);
    if (m > 0) std::printf("\nNameHashNoCase on 1 MB text: %.0f MB/s", text / m * 1e3);
    // The earlier lines each begin with a newline, so this one ends the last line.
    std::printf("\n");
    return 0;
}
