/*
 * Reads a window's geometry straight from the X server through SDL's window-manager info. Builds
 * or windows not on X11 return false with both sizes left at zero.
 */
#include "tests/host/RealWindowSize.h"

#include <SDL.h>
#include <SDL_syswm.h>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>
#endif

bool RealWindowSize(SDL_Window* window, int& width, int& height) {
    width = height = 0;
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    XWindowAttributes attributes;
    // Waits until the server has handled all requests already sent, so any pending resize shows in
    // the attributes read next.
    XSync(info.info.x11.display, False);
    if (!XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attributes)) return false;
    width = attributes.width;
    height = attributes.height;
    return true;
#else
    (void)window;
    return false;
#endif
}
