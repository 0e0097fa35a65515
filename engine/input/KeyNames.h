#pragma once
// Keyboard keys are numbered by the classic PC scan-code set that the controls pages, the stored
// bindings and the navigation tables use (Up 0xC8, Right Ctrl 0x9D, ...). This file holds the
// names of those codes and the one translation from SDL's scancodes into them.

// Scan codes that code refers to by name (the name table below covers every key).
enum ScanCode : unsigned {
    Scan_Escape = 0x01,
    Scan_Backspace = 0x0E,
    Scan_Tab = 0x0F,
    Scan_W = 0x11,
    Scan_P = 0x19,
    Scan_Return = 0x1C,
    Scan_LeftCtrl = 0x1D,
    Scan_A = 0x1E,
    Scan_S = 0x1F,
    Scan_D = 0x20,
    Scan_LeftShift = 0x2A,
    Scan_Z = 0x2C,
    Scan_X = 0x2D,
    Scan_RightShift = 0x36,
    Scan_LeftAlt = 0x38,
    Scan_Space = 0x39,
    Scan_F2 = 0x3C,
    Scan_F3 = 0x3D,
    Scan_F4 = 0x3E,
    Scan_F5 = 0x3F,
    Scan_F6 = 0x40,
    Scan_PadEnter = 0x9C,
    Scan_RightCtrl = 0x9D,
    Scan_RightAlt = 0xB8,
    Scan_Pause = 0xC5,
    Scan_Up = 0xC8,
    Scan_PageUp = 0xC9,
    Scan_Left = 0xCB,
    Scan_Right = 0xCD,
    Scan_Down = 0xD0,
    Scan_PageDown = 0xD1,
    Scan_Delete = 0xD3,
    Scan_LeftWin = 0xDB,
    Scan_RightWin = 0xDC,
};

// The display name of a scan code; an empty text (never null) for codes without a name.
const char* KeyName(unsigned scanCode);

// The scan code of an SDL scancode (an SDL_Scancode value); 0 for keys that have none.
unsigned ScanCodeFromSdl(int sdlScancode);
