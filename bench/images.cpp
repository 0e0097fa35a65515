// Image pipeline speed: the two resamplers against plain nested-loop versions written here, and
// PNG decoding against libpng driven directly.

#include "engine/resources/ImageDecode.h"
#include "engine/resources/ImageScaler.h"
#include "engine/resources/Texture.h"
#include "platform/RAL.h"

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
// The source picture is kSide × kSide RGBA, four bytes per pixel.
const int kSide = 1024;

const std::vector<unsigned char>& Source() {
    static std::vector<unsigned char> px;
    if (px.empty()) {
        px.resize((size_t)kSide * kSide * 4);
        unsigned int s = 1;
        for (auto& b : px) {
            // A fixed-seed linear congruential generator gives the same bytes on every run; the
            // top byte is taken because this generator's low bits repeat with short periods.
            s = s * 1664525u + 1013904223u;
            b = (unsigned char)(s >> 24);
        }
    }
    return px;
}

// The plain versions: one loop per pixel, per box row, per box column, per channel.
void PlainNearest(const unsigned char* src, int sw, int sh, unsigned char* dst, int dw, int dh) {
    const float fx = (float)sw / dw, fy = (float)sh / dh;
    for (int y = 0; y < dh; ++y)
        for (int x = 0; x < dw; ++x) {
            // Adding 0.5 rounds to the nearest source pixel. For 768: fx = 1.333, so x = 767 gives
            // 1023. For 2048: fx = 0.5, so x = 2047 gives 1024, which the next line clamps to
            // 1023.
            int sx = (int)(x * fx + 0.5f), sy = (int)(y * fy + 0.5f);
            if (sx >= sw) sx = sw - 1;
            if (sy >= sh) sy = sh - 1;
            for (int k = 0; k < 4; ++k) dst[((size_t)y * dw + x) * 4 + k] = src[((size_t)sy * sw + sx) * 4 + k];
        }
}

void PlainBox(const unsigned char* src, int sw, int sh, unsigned char* dst, int dw, int dh) {
    const float fx = (float)sw / dw, fy = (float)sh / dh;
    // Box size is the rounded ratio, at least 2: 512 gives 2 × 2, and 768 (ratio 1.33 rounds to 1)
    // and 2048 (0.5 rounds to 1) are both raised to 2.
    int bw = (int)(fx + 0.5f), bh = (int)(fy + 0.5f);
    if (bw < 2) bw = 2;
    if (bh < 2) bh = 2;
    for (int y = 0; y < dh; ++y)
        for (int x = 0; x < dw; ++x) {
            int x0 = (int)(x * fx + 0.5f), y0 = (int)(y * fy + 0.5f);
            if (x0 >= sw) x0 = sw - 1;
            if (y0 >= sh) y0 = sh - 1;
            for (int k = 0; k < 4; ++k) {
                unsigned int sum = src[((size_t)y0 * sw + x0) * 4 + k], n = 1;
                for (int yy = y0; yy < y0 + bh; ++yy)
                    for (int xx = x0; xx < x0 + bw; ++xx)
                        if (xx < sw && yy < sh) {
                            sum += src[((size_t)yy * sw + xx) * 4 + k];
                            ++n;
                        }
                dst[((size_t)y * dw + x) * 4 + k] = (unsigned char)(sum / n);
            }
        }
}

// Arguments: destination side. 512 halves, 2048 doubles, 768 is a non-integer ratio.
template <class Scaler>
void BM_Engine(benchmark::State& state) {
    const int d = (int)state.range(0);
    std::vector<unsigned char> out((size_t)d * d * 4);
    const std::vector<unsigned char>& src = Source();
    for (auto _ : state) {
        unsigned char* p = out.data();
        // The scaler is made inside the loop, so its construction is timed along with the scaling.
        Scaler s;
        s.Scale(p, d, d, src.data(), kSide, kSide);
        benchmark::DoNotOptimize(p);
        benchmark::ClobberMemory();
    }
    // kIsRate divides by the elapsed time; counting source pixels keeps the rate comparable across
    // the three destination sizes.
    state.counters["src_MPix/s"] =
        benchmark::Counter((double)kSide * kSide * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

// The function is a template argument, so each instantiation calls its plain version directly.
template <void (*Plain)(const unsigned char*, int, int, unsigned char*, int, int)>
void BM_Plain(benchmark::State& state) {
    const int d = (int)state.range(0);
    std::vector<unsigned char> out((size_t)d * d * 4);
    const std::vector<unsigned char>& src = Source();
    for (auto _ : state) {
        Plain(src.data(), kSide, kSide, out.data(), d, d);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["src_MPix/s"] =
        benchmark::Counter((double)kSide * kSide * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

void BM_BoxAvg(benchmark::State& s) {
    BM_Engine<ImageScaler_BoxAvg>(s);
}
void BM_BoxAvg_PlainLoops(benchmark::State& s) {
    BM_Plain<PlainBox>(s);
}
void BM_Simple(benchmark::State& s) {
    BM_Engine<ImageScaler_Simple>(s);
}
void BM_Simple_PlainLoops(benchmark::State& s) {
    BM_Plain<PlainNearest>(s);
}

// A 1024 × 512 PNG, encoded once in memory: smooth gradients with a little noise, which
// compresses about as well as a painted background does.
const std::vector<unsigned char>& Png1024x512() {
    static std::vector<unsigned char> png;
    if (!png.empty()) return png;
    std::vector<unsigned char> crop((size_t)1024 * 512 * 4);
    unsigned int seed = 1;
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 1024; ++x) {
            seed = seed * 1664525u + 1013904223u;
            unsigned char* p = &crop[((size_t)y * 1024 + x) * 4];
            // x / 4 and (x * y) >> 11 both reach at most 255 (1023 × 511 >> 11 = 255); the added
            // noise, 0..15 or 0..7, can wrap the byte.
            p[0] = (unsigned char)(x / 4 + (seed >> 28));
            p[1] = (unsigned char)(y / 2 + (seed >> 29));
            p[2] = (unsigned char)(((x * y) >> 11) + (seed >> 28));
            p[3] = 255;
        }
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = 1024;
    img.height = 512;
    img.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // The first call, with no buffer, asks libpng for the encoded size; the second writes into the
    // buffer, and the resize trims it to the size written.
    png_image_write_to_memory(&img, 0, &size, 0, crop.data(), 0, 0);
    png.resize(size);
    png_image_write_to_memory(&img, png.data(), &size, 0, crop.data(), 0, 0);
    png.resize(size);
    return png;
}

void BM_DecodePNG_1024x512(benchmark::State& state) {
    const std::vector<unsigned char>& png = Png1024x512();
    for (auto _ : state) {
        unsigned char* px = 0;
        int w, h;
        // The decoder allocates the pixels on each call, so that allocation and the free are part
        // of the timed cost.
        if (DecodePNG(png.data(), (unsigned int)png.size(), px, w, h) != 0) state.SkipWithError("decode failed");
        std::free(px);
    }
}

// libpng's own simplified reader, straight to RGBA: the floor for any PNG texture load.
void BM_LibpngAlone_1024x512(benchmark::State& state) {
    const std::vector<unsigned char>& png = Png1024x512();
    std::vector<unsigned char> out((size_t)1024 * 512 * 4);
    for (auto _ : state) {
        png_image img;
        std::memset(&img, 0, sizeof img);
        img.version = PNG_IMAGE_VERSION;
        // The format is set after the header is read, so finish_read converts to RGBA into the
        // reused buffer, with no allocation in the loop.
        if (!png_image_begin_read_from_memory(&img, png.data(), png.size())) state.SkipWithError("libpng failed");
        img.format = PNG_FORMAT_RGBA;
        png_image_finish_read(&img, 0, out.data(), 0, 0);
        benchmark::DoNotOptimize(out.data());
    }
}
}  // namespace

namespace {
// A real OpenGL context (Mesa; run under xvfb-run), made once for the upload benchmark.
bool HaveContext() {
    // -1 means not tried, 0 means failed, 1 means a context exists; the window and context are
    // made at most once per run.
    static int state = -1;
    if (state < 0) {
        state = 0;
        if (std::getenv("DISPLAY") && SDL_Init(SDL_INIT_VIDEO) == 0) {
            RAL::SetWindowAttributes();
            SDL_Window* w = SDL_CreateWindow("bench", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
            if (w && RAL::CreateContext(w)) state = 1;
        }
    }
    return state == 1;
}

// The texture pipeline on the same file: decode, then upload through the render layer.
void BM_TextureLoad_1024x512(benchmark::State& state) {
    if (!HaveContext()) {
        state.SkipWithError("no display: run under xvfb-run");
        return;
    }
    const std::vector<unsigned char>& png = Png1024x512();
    for (auto _ : state) {
        // A fresh texture each pass, so the cost covers decoding, creating the texture and
        // uploading it.
        Texture2D* t = new Texture2D(1);
        if (!t->LoadFromMemory(png.data(), (unsigned)png.size(), 1)) state.SkipWithError("texture load failed");
        t->Release();
    }
}
}  // namespace

// Destination sides of 512, 768 and 2048 from a 1024 source give a halving, a non-integer ratio
// and a doubling.
BENCHMARK(BM_BoxAvg)->Arg(512)->Arg(768)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoxAvg_PlainLoops)->Arg(512)->Arg(768)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Simple)->Arg(512)->Arg(768)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Simple_PlainLoops)->Arg(512)->Arg(768)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePNG_1024x512)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibpngAlone_1024x512)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextureLoad_1024x512)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
