// Input for tests as SDL delivers it: events pushed onto SDL's queue, read by the code under test
// through its usual pump.
#pragma once

#include <SDL.h>

namespace testsdl {

// A key going down or up, with the key code SDL gives that key on a US layout and any modifiers.
inline bool PushKey(SDL_Scancode key, bool down, Uint16 mod = 0) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = key;
    e.key.keysym.sym = SDL_GetKeyFromScancode(key);
    e.key.keysym.mod = mod;
    return SDL_PushEvent(&e) == 1;
}

}  // namespace testsdl
