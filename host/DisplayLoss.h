// What the game does when the connection to its X display breaks (the desktop session ends, the X
// server restarts): Xlib reports it once and then ends the process. The game treats it as a close
// of the window that cannot draw any more: it writes the settings, the bindings and the scores,
// says so on standard error and exits with DisplayLoss_ExitCode, without the process's exit-time
// clean-up (which would talk to the display and the GL driver that lost it).
#pragma once

enum { DisplayLoss_ExitCode = 4 };

// Takes over Xlib's report when SDL drives an X11 display (call after the window is made);
// anything else is left as it is. Returns whether the watch is in place.
bool DisplayLoss_Watch();
