// A full menu page of 300 animated items (easings, conditional sections, variable references,
// texts) updated and drawn every frame, with OpenGL replaced by the null table so the figures
// are the layout system's own CPU cost outside GL, and again through the recording table. The peer
// in the same run is the floor of any such drawing: 300 coloured quads written into a vertex
// list and drawn, one call each. Also the time to read a typical page file.
//
// Goal: a full page costs under 0.3 ms of CPU per frame outside GL.

#include <benchmark/benchmark.h>

#include "BenchRatios.h"
#include "engine/core/NameHash.h"
#include "engine/layout/Layout.h"
#include "engine/resources/Resources.h"
#include "engine/resources/VertexList.h"
#include "platform/GLTable.h"
#include "platform/RAL.h"
#include "tests/platform/GLRecorder.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {
const int kItems = 300;
const char* const kEasings[] = {"linear", "easeinout", "quad", "spline", "outin", "easeout"};

std::string Page() {
    std::string x = "<layout><fit/><var id='sel' value='0'/><var id='score' value='1200'/>";
    for (int i = 0; i < kItems; ++i) {
        const std::string id = "i" + std::to_string(i);
        if (i % 10 == 9)
            x += "<item id='" + id + "'><font value='play'/><text value='$score'/><alpha value='1'/></item>";
        else
            x += "<item id='" + id + "'><image value='img'/><size value='24,24'/><center/><alpha value='1'/></item>";
    }
    x += "<animation id='main'>";
    for (int i = 0; i < kItems; ++i) {
        const std::string px = std::to_string(10 + (i % 20) * 22), py = std::to_string(10 + (i / 20) * 20);
        x += "<item value='i" + std::to_string(i) + "'><onclick id='sel' value='" + std::to_string(i % 7) + "'/>";
        x += std::string("<ease value='") + kEasings[i % 6] + "'/>";
        x += "<key value='0'><position value='" + px + "," + py + "'/><alpha value='0'/><scale value='0.5'/></key>";
        x += "<key value='0.5'><alpha value='1'/><scale value='1'/><rotation value='$spin'/></key>";
        x += "<key value='1.5'><scale value='1.1'/><set id='spin' value='?t'/></key>";
        x += "<key value='2'><scale value='1'/><loop value='-1.5'/></key>";
        x += "<ifeq id='sel' value='" + std::to_string(i % 7) +
             "'><restart/><fadein value='0.2'/>"
             "<key value='0'><color value='#ffd070ff'/><position value='" +
             px + "," + py + "'/></key></ifeq>";
        x += "</item>";
    }
    return x + "</animation></layout>";
}

void Setup() {
    static bool done = false;
    if (done) return;
    done = true;
    RAL::SetScreenMetrics(960, 640, 960, 640, 1.0f);
    RAL::FitViewport(-1, false);
    char folder[] = "/tmp/korvane-bench-layout-XXXXXX";
    if (mkdtemp(folder)) {
        unsigned char px[16 * 16 * 4];
        std::memset(px, 200, sizeof px);
        png_image img;
        std::memset(&img, 0, sizeof img);
        img.version = PNG_IMAGE_VERSION;
        img.width = img.height = 16;
        img.format = PNG_FORMAT_RGBA;
        const std::string path = std::string(folder) + "/img.png";
        if (png_image_write_to_file(&img, path.c_str(), 0, px, 0, nullptr))
            Resources::Get().Add("img", path.c_str(), Resource_Texture2D);
    }
    const char* play = "/usr/share/fonts/truetype/play/Play-Regular.ttf";
    if (access(play, R_OK) == 0) Resources::Get().Add("play", play, Resource_Font);
    // Load both while a table hands out texture names (the null table makes none, and an image
    // that failed to load is looked up again on every draw); the registry keeps them loaded.
    GLRecorder loading;
    Resources::Get().GetTexture(NameHash("img"));
    Resources::Get().GetFont(NameHash("play"));
}

void RunFrames(benchmark::State& state) {
    Setup();
    const std::string text = Page();
    Layout layout(nullptr, nullptr, nullptr);
    layout.LoadFromText(text.c_str());
    layout.GotoAnimation("main");
    for (int i = 0; i < 30; ++i) {
        layout.Update(1.0f / 60.0f, nullptr);
        layout.Draw();
    }
    int frame = 0;
    for (auto _ : state) {
        if (++frame % 60 == 0) layout.SetVariableInt("sel", frame / 60 % 7);
        layout.Update(1.0f / 60.0f, nullptr);
        benchmark::DoNotOptimize(layout.Draw());
    }
    state.counters["items"] = kItems;
}

void BM_Page300_NullGL(benchmark::State& state) {
    RunFrames(state);
}

void BM_Page300_Recorder(benchmark::State& state) {
    GLRecorder recorder;
    Setup();
    const std::string text = Page();
    Layout layout(nullptr, nullptr, nullptr);
    layout.LoadFromText(text.c_str());
    layout.GotoAnimation("main");
    for (int i = 0; i < 30; ++i) {
        layout.Update(1.0f / 60.0f, nullptr);
        layout.Draw();
        recorder.Clear();
    }
    size_t draws = 0, calls = 0, frames = 0;
    for (auto _ : state) {
        layout.Update(1.0f / 60.0f, nullptr);
        layout.Draw();
        draws += recorder.Count("glDrawArrays");
        calls += recorder.calls.size();
        ++frames;
        recorder.Clear();
    }
    state.counters["draws/frame"] = double(draws) / double(frames ? frames : 1);
    state.counters["GL calls/frame"] = double(calls) / double(frames ? frames : 1);
}

// The floor: 300 coloured quads into one vertex list and one draw call each.
void BM_Quads300_Floor(benchmark::State& state) {
    Setup();
    VertexList_2D_TexColor list;
    list.Reserve(6);
    float t = 0.0f;
    for (auto _ : state) {
        t += 0.01f;
        for (int i = 0; i < kItems; ++i) {
            list.Clear();
            const float x = float(i % 20) * 22.0f + t, y = float(i / 20) * 20.0f;
            const float xs[6] = {x, x + 24, x + 24, x, x + 24, x}, ys[6] = {y, y, y + 24, y, y + 24, y + 24};
            for (int v = 0; v < 6; ++v) list.AddVertex2DColor(xs[v], ys[v], 0, 0, 1, 1, 1, 0.5f);
            RAL::EnableClientState(RAL::Array_Vertex);
            list.SetPointers();
            list.Draw();
        }
        benchmark::ClobberMemory();
    }
}

void BM_LoadPage(benchmark::State& state) {
    Setup();
    const std::string text = Page();
    for (auto _ : state) {
        Layout layout(nullptr, nullptr, nullptr);
        layout.LoadFromText(text.c_str());
        benchmark::DoNotOptimize(layout.ItemCount());
    }
    state.counters["KB"] = double(text.size()) / 1024.0;
}

BENCHMARK(BM_Page300_NullGL)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Page300_Recorder)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Quads300_Floor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadPage)->Unit(benchmark::kMillisecond);
}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double page = reporter.Time("BM_Page300_NullGL"), floor = reporter.Time("BM_Quads300_Floor");
    const double load = reporter.Time("BM_LoadPage");
    if (page > 0) {
        std::printf(
            "\nlayout page of %d items, update + draw outside GL: %.1f us per frame, %.3f us per item "
            "(goal: under 300 us per frame)\n",
            kItems, page, page / kItems);
        if (floor > 0) std::printf("ratio to the bare quad floor (300 quads, one draw each): %.2f\n", page / floor);
    }
    if (load > 0) std::printf("reading the page text (%d items, keys and sections): %.2f ms\n", kItems, load);
    return 0;
}
