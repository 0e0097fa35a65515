#include "host/DisplayLoss.h"

#include "engine/manager/GameManager.h"

#include <SDL.h>
#include <X11/Xlib.h>
#include <string.h>
#include <unistd.h>

namespace {

// Called by Xlib on the thread whose call found the connection broken; Xlib ends the process as
// soon as this returns, so it does not. The files are written by the manager alone, which touches
// neither the display nor OpenGL.
int OnDisplayLost(Display*) {
    static const char kText[] = "Korvane: the connection to the display was lost; the game was saved and closed.\n";
    if (GameManager::Exists()) GameManager::Instance()->Shutdown();
    (void)!write(STDERR_FILENO, kText, sizeof kText - 1);
    _exit(DisplayLoss_ExitCode);
}

}  // namespace

bool DisplayLoss_Watch() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || strcmp(driver, "x11") != 0) return false;
    XSetIOErrorHandler(&OnDisplayLost);
    return true;
}
