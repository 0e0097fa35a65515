#include "platform/DesktopWindow.h"

#include <SDL.h>
#include <SDL_syswm.h>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

namespace platform {

#if defined(SDL_VIDEO_DRIVER_X11)
namespace {
// X errors while the properties are read (a manager's window may be gone by the time it is
// asked): counted instead of reaching Xlib's default handler, which ends the process.
int g_errors = 0;
int CountError(Display*, XErrorEvent*) {
    g_errors++;
    return 0;
}

// The window a window's _NET_SUPPORTING_WM_CHECK property names, or None.
Window SupportingWindow(Display* display, Window window, Atom check) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Window named = None;
    if (XGetWindowProperty(display, window, check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
            Success &&
        type == XA_WINDOW && format == 32 && count == 1 && data)
        named = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    return named;
}
}  // namespace
#endif

bool DesktopHandlesFullscreen(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return true;
    Display* display = info.info.x11.display;
    XWindowAttributes attributes;
    if (!display || !XGetWindowAttributes(display, info.info.x11.window, &attributes)) return true;
    return NamesLiveWindowManager(display, attributes.root);
#else
    (void)window;
    return true;
#endif
}

bool NamesLiveWindowManager(void* xDisplay, unsigned long root) {
#if defined(SDL_VIDEO_DRIVER_X11)
    Display* display = static_cast<Display*>(xDisplay);
    if (!display) return false;
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return false;  // no client ever named the atom: no manager
    XSync(display, False);
    g_errors = 0;
    int (*previous)(Display*, XErrorEvent*) = XSetErrorHandler(CountError);
    const Window manager = SupportingWindow(display, static_cast<Window>(root), check);
    // A manager that went away leaves a stale property on the root only.
    const bool alive = manager != None && SupportingWindow(display, manager, check) == manager;
    XSync(display, False);
    XSetErrorHandler(previous);
    return alive && g_errors == 0;
#else
    (void)xDisplay;
    (void)root;
    return false;
#endif
}

}  // namespace platform
