#pragma once
// What the desktop does for a window beyond what SDL says: whether anything answers a request
// for full screen. On X11 only a window manager does; without one (a bare X session, a kiosk or
// cabinet started with xinit) SDL reports the display's size for a full-screen window while the
// window keeps its own, and the game would draw for a size it does not have.

struct SDL_Window;

namespace platform {

// True unless the window is on an X11 display without a window manager that follows the EWMH
// conventions (a root window naming the manager's own window, which names itself). Wayland and
// other video drivers always answer true: their compositor handles full screen.
bool DesktopHandlesFullscreen(SDL_Window* window);

// The X11 part of the answer: whether `root` (a root window, or any window standing in for one)
// names a live manager window that names itself. `display` is an Xlib Display*.
bool NamesLiveWindowManager(void* display, unsigned long root);

}  // namespace platform
