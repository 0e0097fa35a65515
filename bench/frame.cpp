// Whole-process CPU cost of one frame of the game window with an empty state tree, against a bare
// SDL2 + OpenGL loop that clears and swaps a window of the same size, in the same run. Both loops
// pace themselves by the same rule (sleep for what is left of 16.6 ms after the frame's work), so
// the frame rate comes from the pacing alone. The goal is a ratio of at most 1.10.
//
// Run under a display: xvfb-run -a -s "-screen 0 1280x1024x24" build/bin/bench_frame
//
// Both windows live for the whole run and take turns in short alternating rounds; only the
// window whose turn it is stays mapped, so that neither is ever drawn while covered by the other.
// The comparison uses the median round of each, which keeps the figures steady on a machine that
// is busy with other work.
#include "engine/manager/GameManager.h"
#include "host/MainWindow.h"
#include "platform/GLTable.h"
#include "platform/RAL.h"

#include <GL/glew.h>
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {
const int kWidth = 960, kHeight = 640;
const int kRounds = 21;
const int kFramesPerRound = 120;
const int kWarmUp = 15;

double Now(clockid_t clock) {
    timespec ts;
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

struct Round {
    double cpuPerFrame;  // seconds of process CPU (every thread, the rasteriser's too)
    double fps;
};

struct Windows {
    MainWindow* game = nullptr;
    SDL_GLContext gameContext = nullptr;
    SDL_Window* bare = nullptr;
    SDL_GLContext bareContext = nullptr;
    double bareLast = 0.0;
    std::vector<Round> bareRounds, gameRounds;
    bool ok = false;
};

Windows& Shared() {
    static Windows w;
    static bool made = false;
    if (!made) {
        made = true;
        w.game = new MainWindow();
        if (!w.game->IsValid()) return w;
        w.game->Show();
        w.gameContext = SDL_GL_GetCurrentContext();
        RAL::SetWindowAttributes();
        w.bare = SDL_CreateWindow("bare", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWidth, kHeight,
                                  SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        w.bareContext = w.bare ? SDL_GL_CreateContext(w.bare) : nullptr;
        w.ok = w.gameContext && w.bareContext;
    }
    return w;
}

void BareFrame(Windows& w) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {}
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    SDL_GL_SwapWindow(w.bare);
    // The manager's rule: sleep what is left of 16.6 ms after this frame's work.
    double ms = (Now(CLOCK_MONOTONIC) - w.bareLast) * 1000.0;
    if (ms < 16.6) usleep(useconds_t(int(16.6 - ms)) * 1000);
    w.bareLast = Now(CLOCK_MONOTONIC);
}

void GameFrame(Windows& w) {
    w.game->PumpEvents();
    w.game->IdlePass();
}

void Record(benchmark::State& state, std::vector<Round>& rounds, double cpu, double wall, int frames) {
    Round r{cpu / frames, frames / wall};
    rounds.push_back(r);
    state.counters["cpu_us_per_frame"] = r.cpuPerFrame * 1e6;
    state.counters["fps"] = r.fps;
    state.counters["cpu_percent"] = 100.0 * cpu / wall;
}

// One round of the bare loop: events, clear, swap, pacing.
void BM_BareSdlGlLoop(benchmark::State& state) {
    Windows& w = Shared();
    if (!w.ok) {
        state.SkipWithError("no OpenGL window");
        return;
    }
    SDL_HideWindow(w.game->Window());
    SDL_ShowWindow(w.bare);
    SDL_GL_MakeCurrent(w.bare, w.bareContext);
    w.bareLast = Now(CLOCK_MONOTONIC);
    for (int i = 0; i < kWarmUp; i++) BareFrame(w);
    int frames = 0;
    double cpu0 = Now(CLOCK_PROCESS_CPUTIME_ID), wall0 = Now(CLOCK_MONOTONIC);
    for (auto _ : state) {
        BareFrame(w);
        frames++;
    }
    Record(state, w.bareRounds, Now(CLOCK_PROCESS_CPUTIME_ID) - cpu0, Now(CLOCK_MONOTONIC) - wall0, frames);
}

// One round of the game window with no states: navigate, update, clear, present, pace.
void BM_GameWindowEmptyTree(benchmark::State& state) {
    Windows& w = Shared();
    if (!w.ok) {
        state.SkipWithError("no OpenGL window");
        return;
    }
    SDL_HideWindow(w.bare);
    SDL_ShowWindow(w.game->Window());
    SDL_GL_MakeCurrent(w.game->Window(), w.gameContext);
    for (int i = 0; i < kWarmUp; i++) GameFrame(w);
    int frames = 0;
    double cpu0 = Now(CLOCK_PROCESS_CPUTIME_ID), wall0 = Now(CLOCK_MONOTONIC);
    for (auto _ : state) {
        GameFrame(w);
        frames++;
    }
    Record(state, w.gameRounds, Now(CLOCK_PROCESS_CPUTIME_ID) - cpu0, Now(CLOCK_MONOTONIC) - wall0, frames);
}

// The engine's own share of a frame: the same pass with OpenGL calls going nowhere and no
// pause, so only the manager's and the window's code is left to measure.
class NoPause : public TimeSource {
public:
    double Seconds() override { return Now(CLOCK_MONOTONIC); }
    void Sleep(int) override {}
};

double s_engineOnly = 0.0;

void BM_EngineShareOfAFrame(benchmark::State& state) {
    Windows& w = Shared();
    if (!w.ok) {
        state.SkipWithError("no OpenGL window");
        return;
    }
    NoPause noPause;
    GameManager* manager = GameManager::Instance();
    manager->SetTimeSource(&noPause);
    const GLTable* real = GLTable_Install(nullptr);
    double cpu0 = Now(CLOCK_PROCESS_CPUTIME_ID);
    int frames = 0;
    for (auto _ : state) {
        GameFrame(w);
        frames++;
    }
    s_engineOnly = (Now(CLOCK_PROCESS_CPUTIME_ID) - cpu0) / frames;
    GLTable_Install(real);
    manager->SetTimeSource(nullptr);
    state.counters["cpu_us_per_frame"] = s_engineOnly * 1e6;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
}  // namespace

int main(int argc, char** argv) {
    if (!getenv("DISPLAY")) {
        fprintf(stderr, "bench_frame needs a display: xvfb-run -a -s \"-screen 0 1280x1024x24\" %s\n", argv[0]);
        return 1;
    }
    // The game window writes its settings on closing; keep them out of the real home.
    char folder[] = "/tmp/korvane-bench-XXXXXX";
    if (mkdtemp(folder)) setenv("XDG_DATA_HOME", folder, 1);
    SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS);

    for (int i = 0; i < kRounds; i++) {
        // Alternate which goes first, so neither always follows the other's window switch.
        const bool bareFirst = (i % 2) == 0;
        for (int k = 0; k < 2; k++) {
            if ((k == 0) == bareFirst)
                benchmark::RegisterBenchmark("BareSdlGlLoop", BM_BareSdlGlLoop)
                    ->Iterations(kFramesPerRound)
                    ->UseRealTime()
                    ->MeasureProcessCPUTime()
                    ->Unit(benchmark::kMillisecond);
            else
                benchmark::RegisterBenchmark("GameWindowEmptyTree", BM_GameWindowEmptyTree)
                    ->Iterations(kFramesPerRound)
                    ->UseRealTime()
                    ->MeasureProcessCPUTime()
                    ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::RegisterBenchmark("EngineShareOfAFrame", BM_EngineShareOfAFrame)
        ->Iterations(20000)
        ->MeasureProcessCPUTime()
        ->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    Windows& w = Shared();
    std::vector<double> bareCpu, gameCpu, bareFps, gameFps;
    for (const Round& r : w.bareRounds) {
        bareCpu.push_back(r.cpuPerFrame);
        bareFps.push_back(r.fps);
    }
    for (const Round& r : w.gameRounds) {
        gameCpu.push_back(r.cpuPerFrame);
        gameFps.push_back(r.fps);
    }
    double b = Median(bareCpu), g = Median(gameCpu);
    printf("\nframe cost, whole-process CPU per frame (median of %zu rounds of %d frames each):\n", w.gameRounds.size(),
           kFramesPerRound);
    printf("  bare SDL2 + OpenGL loop : %8.1f us/frame at %5.1f frames/s (%.1f%% CPU)\n", b * 1e6, Median(bareFps),
           100.0 * b * Median(bareFps));
    printf("  game window, no states  : %8.1f us/frame at %5.1f frames/s (%.1f%% CPU)\n", g * 1e6, Median(gameFps),
           100.0 * g * Median(gameFps));
    if (b > 0) printf("  ratio game / bare       : %8.3f (goal <= 1.10)\n", g / b);
    if (b > 0)
        printf("  engine's own share      : %8.1f us/frame, ratio (bare + share) / bare = %.3f\n", s_engineOnly * 1e6,
               (b + s_engineOnly) / b);
    // Rounds of the two loops run back to back, so the ratio within each pair of neighbouring
    // rounds is less exposed to slow changes of the machine's load.
    std::vector<double> paired;
    for (size_t i = 0; i < w.bareRounds.size() && i < w.gameRounds.size(); i++)
        if (w.bareRounds[i].cpuPerFrame > 0)
            paired.push_back(w.gameRounds[i].cpuPerFrame / w.bareRounds[i].cpuPerFrame);
    if (!paired.empty()) {
        std::vector<double> sorted = paired;
        std::sort(sorted.begin(), sorted.end());
        printf("  paired rounds ratio     : %8.3f median, %.3f to %.3f (quartiles)\n", Median(paired),
               sorted[sorted.size() / 4], sorted[(sorted.size() * 3) / 4]);
    }

    if (w.ok) {
        SDL_GL_MakeCurrent(w.game->Window(), w.gameContext);
        w.game->Close();
    }
    if (w.bareContext) SDL_GL_DeleteContext(w.bareContext);
    if (w.bare) SDL_DestroyWindow(w.bare);
    delete w.game;
    GameManager::Destroy();
    SDL_Quit();
    return 0;
}
