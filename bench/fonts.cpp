// Font speed with the font the game ships: building the glyph atlas at three sizes, and laying
// out text (measuring with wrapping, and building the quads to draw) in characters per second.
// No display is needed: without a context the render layer's calls go to its null table, so
// the figures are the CPU side of loading and drawing.

#include "engine/core/NameHash.h"
#include "engine/resources/Font.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {
const std::vector<unsigned char>& PlayBytes() {
    static std::vector<unsigned char> bytes;
    if (bytes.empty())
        if (FILE* f = std::fopen("/usr/share/fonts/truetype/play/Play-Regular.ttf", "rb")) {
            unsigned char buf[65536];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
            std::fclose(f);
        }
    return bytes;
}

Font* MakeFont(int size) {
    Font* font = new Font(NameHash("bench"));
    ResourceParameter p;
    char text[16];
    std::snprintf(text, sizeof text, "%d", size);
    p.Set(NameHash("size"), text);
    font->SetParameters(&p, 1);
    const std::vector<unsigned char>& b = PlayBytes();
    if (!font->LoadFromMemory(b.data(), (unsigned)b.size())) {
        font->Release();
        return nullptr;
    }
    return font;
}

void BM_FontLoad(benchmark::State& state) {
    for (auto _ : state) {
        Font* f = MakeFont((int)state.range(0));
        if (!f) {
            state.SkipWithError("font did not load");
            break;
        }
        f->Release();
    }
}

const std::string& Paragraph() {
    static std::string text;
    if (text.empty())
        for (int i = 0; i < 20; ++i)
            text +=
                "The squadron climbs over the river delta, where ground batteries wait "
                "under the trees; keep moving, keep firing, and watch the radar. ";
    return text;
}

void BM_TextMeasureWrapped(benchmark::State& state) {
    Font* f = MakeFont(18);
    if (!f) {
        state.SkipWithError("font did not load");
        return;
    }
    const std::string& text = Paragraph();
    for (auto _ : state) {
        float widest = 0;
        benchmark::DoNotOptimize(f->DrawText(text.c_str(), 400.0f, true, &widest, 0));
    }
    state.counters["chars/s"] =
        benchmark::Counter((double)text.size() * state.iterations(), benchmark::Counter::kIsRate);
    f->Release();
}

void BM_TextDrawQuads(benchmark::State& state) {
    Font* f = MakeFont(18);
    if (!f) {
        state.SkipWithError("font did not load");
        return;
    }
    const std::string& text = Paragraph();
    for (auto _ : state) benchmark::DoNotOptimize(f->DrawText(text.c_str(), 400.0f, false, nullptr, 0));
    state.counters["chars/s"] =
        benchmark::Counter((double)text.size() * state.iterations(), benchmark::Counter::kIsRate);
    f->Release();
}
}  // namespace

BENCHMARK(BM_FontLoad)->Arg(18)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextMeasureWrapped)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TextDrawQuads)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
