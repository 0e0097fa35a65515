// The packed-text LZ codec against zlib on the same layout-like text:
// LzDecompress against inflate, LzCompress against deflate at level 1.
// Prints the speed ratios (ours / zlib, above 1 means ours is faster) and the
// compression ratios of both.

#include "bench/BenchRatios.h"
#include "engine/core/PackedText.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// About 1 MB of text shaped like the game's layout files: repeated element and
// attribute names with varying numbers and names.
const std::string& Text() {
    // Built once on first use and shared by every benchmark and by main, so all four measure the
    // same bytes.
    static const std::string text = [] {
        std::string t = "<?xml version=\"1.0\"?>\n<layout name=\"menu_options\">\n";
        // A fixed-seed generator, so the text comes out the same on each run without any outside
        // data; each call yields a value from 0 to 32767.
        uint32_t x = 12345;
        auto next = [&x] {
            x = x * 1103515245u + 12345u;
            return (x >> 16) & 0x7FFF;
        };
        const char* kinds[] = {"image", "text", "button", "slider", "group", "anim"};
        const char* names[] = {"title",    "back",     "volume_music", "volume_sound", "fullscreen", "filter",
                               "language", "controls", "highscores",   "credits",      "logo",       "cursor"};
        // Lines are added until the text reaches at least 1 MiB (1048576 bytes); the last line may
        // carry it a little past that before the closing tag is added.
        while (t.size() < (1u << 20)) {
            const char* kind = kinds[next() % 6];
            char line[512];
            // Every field draws fresh numbers, so lines share their element and attribute names
            // but differ in values, which gives the compressors both repeats and noise.
            std::snprintf(line, sizeof(line),
                          "  <%s id=\"%s_%u\" pos=\"%u,%u\" size=\"%u,%u\" color=\"#%02X%02X%02XFF\" "
                          "value=\"$%s\" align=\"%s\"/>\n",
                          kind, names[next() % 12], next() % 40, next() % 1280, next() % 720, 16 + next() % 400,
                          16 + next() % 200, next() & 255, next() & 255, next() & 255, names[next() % 12],
                          (next() & 1) ? "center" : "left");
            t += line;
        }
        t += "</layout>\n";
        return t;
    }();
    return text;
}

const uint8_t* TextBytes() {
    return reinterpret_cast<const uint8_t*>(Text().data());
}
// The codec calls take 32-bit sizes, so the length is narrowed once here.
uint32_t TextSize() {
    return uint32_t(Text().size());
}

// The buffer starts at the input's length and is cut to the count LzCompress returns.
std::vector<uint8_t> OurCompressed() {
    std::vector<uint8_t> out(TextSize());
    out.resize(LzCompress(TextBytes(), TextSize(), out.data()));
    return out;
}

std::vector<uint8_t> ZlibCompressed() {
    z_stream z = {};
    // Level 1 with negative window bits asks zlib for raw deflate with no header or checksum, and
    // the inflate side opens with the same -15.
    deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives room for the worst case, so one Z_FINISH call can finish the stream.
    std::vector<uint8_t> out(deflateBound(&z, TextSize()));
    z.next_in = const_cast<Bytef*>(TextBytes());
    z.avail_in = TextSize();
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

void BM_LzCompress(benchmark::State& state) {
    // The output buffer is made once outside the loop, so only compression is timed.
    std::vector<uint8_t> out(TextSize());
    for (auto _ : state) {
        benchmark::DoNotOptimize(LzCompress(TextBytes(), TextSize(), out.data()));
        benchmark::ClobberMemory();
    }
    // Throughput counts the uncompressed size here and in all four benchmarks, so their MB/s
    // figures compare directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * TextSize());
}

void BM_ZlibDeflate1(benchmark::State& state) {
    z_stream z = {};
    deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::vector<uint8_t> out(deflateBound(&z, TextSize()));
    for (auto _ : state) {
        // Reset keeps the allocated stream state, so each pass times compression and not setup.
        deflateReset(&z);
        z.next_in = const_cast<Bytef*>(TextBytes());
        z.avail_in = TextSize();
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        if (deflate(&z, Z_FINISH) != Z_STREAM_END) state.SkipWithError("deflate failed");
        benchmark::ClobberMemory();
    }
    deflateEnd(&z);
    state.SetBytesProcessed(int64_t(state.iterations()) * TextSize());
}

void BM_LzDecompress(benchmark::State& state) {
    // The packed input is made once, before timing starts.
    const std::vector<uint8_t> packed = OurCompressed();
    std::vector<uint8_t> out(TextSize());
    for (auto _ : state) {
        const uint32_t n = LzDecompress(packed.data(), uint32_t(packed.size()), out.data(), TextSize());
        if (n != TextSize()) state.SkipWithError("short output");
        benchmark::ClobberMemory();
    }
    // Only the output of the last pass is compared with the original text.
    if (std::memcmp(out.data(), TextBytes(), TextSize()) != 0) state.SkipWithError("wrong output");
    state.SetBytesProcessed(int64_t(state.iterations()) * TextSize());
}

void BM_ZlibInflate(benchmark::State& state) {
    const std::vector<uint8_t> packed = ZlibCompressed();
    std::vector<uint8_t> out(TextSize());
    z_stream z = {};
    inflateInit2(&z, -15);
    for (auto _ : state) {
        inflateReset(&z);
        z.next_in = const_cast<Bytef*>(packed.data());
        z.avail_in = uInt(packed.size());
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        if (inflate(&z, Z_FINISH) != Z_STREAM_END) state.SkipWithError("inflate failed");
        benchmark::ClobberMemory();
    }
    inflateEnd(&z);
    if (std::memcmp(out.data(), TextBytes(), TextSize()) != 0) state.SkipWithError("wrong output");
    state.SetBytesProcessed(int64_t(state.iterations()) * TextSize());
}

BENCHMARK(BM_LzCompress);
BENCHMARK(BM_ZlibDeflate1);
BENCHMARK(BM_LzDecompress);
BENCHMARK(BM_ZlibInflate);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Both compressed sizes are worked out again here, after the timed runs.
    const double text = double(TextSize());
    std::printf("\ntext: %.0f bytes\n", text);
    std::printf("compression ratio (compressed/original): ours %.3f, zlib level 1 %.3f\n",
                double(OurCompressed().size()) / text, double(ZlibCompressed().size()) / text);
    const double c = reporter.Time("BM_LzCompress"), d = reporter.Time("BM_ZlibDeflate1");
    const double u = reporter.Time("BM_LzDecompress"), i = reporter.Time("BM_ZlibInflate");
    // Times are per pass, so the ratio is zlib's time over ours: deflate at 8 ms against ours at 4
    // ms prints 2.00, and above 1 means ours is faster.
    if (c > 0 && d > 0) std::printf("LzCompress vs deflate level 1: speed ratio %.2f (goal >= 1.0)\n", d / c);
    if (u > 0 && i > 0) std::printf("LzDecompress vs inflate:       speed ratio %.2f (goal >= 1.0)\n", i / u);
    return 0;
}
