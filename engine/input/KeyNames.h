#pragma once
// Keyboard keys are numbered by the classic PC scan-code set that the controls pages, the stored
// bindings and the navigation tables use (Up 0xC8, Right Ctrl 0x9D, ...). This file holds the
// names of those codes and the one translation from SDL's scancodes into them.

// The display name of a scan code; an empty text (never null) for codes without a name.
const char* KeyName(unsigned scanCode);

// The scan code of an SDL scancode (an SDL_Scancode value); 0 for keys that have none.
unsigned ScanCodeFromSdl(int sdlScancode);
