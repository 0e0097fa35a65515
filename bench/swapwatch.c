/*
 * swapwatch: a preloaded library that watches a program's frames from outside, so the game and
 * its peers (floor.c, quadfloor.c) are measured by one and the same ruler without changing them.
 *
 * Every SDL_GL_SwapWindow is a frame. At each swap it notes the monotonic time and the process's
 * CPU time (user + system, all threads); at exit it writes one line per frame to the file named by
 * SWAPWATCH_OUT:
 *     frame  wall_seconds  cpu_seconds
 * preceded by a header line
 *     # launch_ns=<SWAPWATCH_T0> first_swap_ns=<...> maxrss_kb=<...>
 * SWAPWATCH_T0 is the launcher's wall-clock reading (nanoseconds since 1970, `date +%s%N`) just
 * before it started the program; first_swap_ns is the same clock at the end of the first swap, so
 * first_swap_ns - launch_ns is the time from launch to the first frame.
 *
 * Build: gcc -O2 -shared -fPIC -o swapwatch.so swapwatch.c -ldl
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>

enum { kMaxFrames = 1 << 17 };

static double g_wall[kMaxFrames];
static double g_cpu[kMaxFrames];
static long g_frames;
static long long g_firstNs = -1;

static long long ClockNs(clockid_t clock) {
    struct timespec ts;
    clock_gettime(clock, &ts);
    return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

static double CpuSeconds(void) {
    /* The whole process: the game's rasteriser and audio threads count. */
    struct timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

void SDL_GL_SwapWindow(void* window) {
    static void (*real)(void*) = 0;
    if (!real) real = (void (*)(void*))dlsym(RTLD_NEXT, "SDL_GL_SwapWindow");
    real(window);
    const long long now = ClockNs(CLOCK_MONOTONIC);
    if (g_firstNs < 0) g_firstNs = ClockNs(CLOCK_REALTIME);
    if (g_frames < kMaxFrames) {
        g_wall[g_frames] = (double)now * 1e-9;
        g_cpu[g_frames] = CpuSeconds();
        g_frames++;
    }
}

__attribute__((destructor)) static void WriteFrames(void) {
    const char* path = getenv("SWAPWATCH_OUT");
    if (!path) return;
    FILE* f = fopen(path, "w");
    if (!f) return;
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    const char* t0 = getenv("SWAPWATCH_T0");
    fprintf(f, "# launch_ns=%s first_swap_ns=%lld maxrss_kb=%ld\n", t0 ? t0 : "0", g_firstNs, ru.ru_maxrss);
    for (long i = 0; i < g_frames; i++) fprintf(f, "%ld %.6f %.6f\n", i, g_wall[i], g_cpu[i]);
    fclose(f);
}
