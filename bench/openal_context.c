/*
 * openal_context: a preloaded library that gives a program an OpenAL Soft context and nothing
 * more: the device and context open at load, as a game with sound has them, no source plays.
 * Preloaded into quadfloor beside swapwatch it shows how much resident memory the least picture
 * loop needs once it has sound (bench/play_speed.sh, "quadal").
 *
 * Build: gcc -O2 -shared -fPIC -o openal_context.so openal_context.c -lopenal
 */
#include <AL/al.h>
#include <AL/alc.h>
#include <stdio.h>

static ALCdevice* g_device;
static ALCcontext* g_context;

__attribute__((constructor)) static void OpenContext(void) {
    g_device = alcOpenDevice(NULL);
    g_context = g_device ? alcCreateContext(g_device, NULL) : NULL;
    if (!g_context || !alcMakeContextCurrent(g_context)) fprintf(stderr, "openal_context: no OpenAL context\n");
}

__attribute__((destructor)) static void CloseContext(void) {
    alcMakeContextCurrent(NULL);
    if (g_context) alcDestroyContext(g_context);
    if (g_device) alcCloseDevice(g_device);
}
