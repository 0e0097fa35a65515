#pragma once
// A standard game pad made of SDL's virtual joystick, as SDL's game-controller layer sees a
// plugged-in controller: two sticks, two triggers and 15 buttons, the d-pad among them (the
// buttons are numbered as SDL's controller buttons).
#include <SDL.h>

namespace testpad {

// Attaches one named `name`; returns its joystick device index, or -1 (SDL_GetError says why).
// With `rumble`, each rumble the game asks of the pad is handed to it with `user`.
inline int AttachPad(const char* name, int(SDLCALL* rumble)(void*, Uint16, Uint16) = nullptr, void* user = nullptr) {
    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = 6;
    desc.nbuttons = 15;
    desc.name = name;
    desc.userdata = user;
    desc.Rumble = rumble;
    return SDL_JoystickAttachVirtualEx(&desc);
}

}  // namespace testpad
