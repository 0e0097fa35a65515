#pragma once
// The size the window system itself gives a window (on X11, the X window's own geometry), which
// is not always the size SDL reports: SDL takes a full-screen request as done whether or not
// anything carried it out.

struct SDL_Window;

// False when the window is not on an X11 display (nothing to compare with).
bool RealWindowSize(SDL_Window* window, int& width, int& height);
