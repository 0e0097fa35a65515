// Key names and the SDL scancode translation.
#include "engine/input/KeyNames.h"

#include <SDL2/SDL_scancode.h>
#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <string>

namespace {

// The pairs fix names for chosen codes, including codes that share a name: 0x33 and 0x92 are both
// "Comma", and 0x53, 0x7E and 0xB3 are all "Num ,", so a name alone does not pick out one code.
TEST(KeyNames, NamedCodesFromTheTable) {
    const struct {
        unsigned code;
        const char* name;
    } cases[] = {{0x01, "Esc"},   {0x0E, "Backspace"},  {0x1C, "Return"},       {0x1D, "Left Ctrl"},
                 {0x2B, "\\"},    {0x33, "Comma"},      {0x39, "Space"},        {0x91, "@"},
                 {0x92, "Comma"}, {0x9D, "Right Ctrl"}, {0xB8, "Right Alt"},    {0xC5, "Pause"},
                 {0xC8, "Up"},    {0xD3, "Delete"},     {0xED, "Media Select"}, {0x53, "Num ,"},
                 {0x7E, "Num ,"}, {0xB3, "Num ,"},      {0x36, "Right Shift"},  {0x2A, "Left Shift"}};
    // Streaming the code in hex puts a failing code into the message in the same base as the
    // table.
    for (const auto& c : cases) EXPECT_STREQ(KeyName(c.code), c.name) << std::hex << c.code;
}

TEST(KeyNames, UnnamedAndOutOfRangeCodesAreEmptyNotNull) {
    // The list mixes unnamed codes inside the 256-entry range with 0x100 and 0xFFFFFFFF past it;
    // each must give an empty string rather than null, so a caller can print any code without a
    // check.
    for (unsigned code : {0x00u, 0x54u, 0x55u, 0x59u, 0x98u, 0xFFu, 0x100u, 0xFFFFFFFFu}) {
        // ASSERT ends the test on a null result before the string comparison below reads it.
        ASSERT_NE(KeyName(code), nullptr);
        EXPECT_STREQ(KeyName(code), "") << std::hex << code;
    }
    int named = 0;
    // Reading the first character of every result relies on the loop above, which showed unnamed
    // codes give a non-null empty string; the count is of codes 0 to 255 whose name is not empty.
    for (unsigned code = 0; code < 256; ++code) named += KeyName(code)[0] != 0;
    EXPECT_EQ(named, 145);  // every entry of the table, each code once
}

TEST(KeyNames, SdlScancodesMapOntoTheScanCodeSet) {
    const struct {
        int sdl;
        unsigned code;
    } cases[] = {{SDL_SCANCODE_ESCAPE, 0x01}, {SDL_SCANCODE_A, 0x1E},     {SDL_SCANCODE_W, 0x11},
                 {SDL_SCANCODE_UP, 0xC8},     {SDL_SCANCODE_DOWN, 0xD0},  {SDL_SCANCODE_LEFT, 0xCB},
                 {SDL_SCANCODE_RIGHT, 0xCD},  {SDL_SCANCODE_RCTRL, 0x9D}, {SDL_SCANCODE_RALT, 0xB8},
                 {SDL_SCANCODE_LCTRL, 0x1D},  {SDL_SCANCODE_LALT, 0x38},  {SDL_SCANCODE_RSHIFT, 0x36},
                 {SDL_SCANCODE_RETURN, 0x1C}, {SDL_SCANCODE_SPACE, 0x39}, {SDL_SCANCODE_BACKSPACE, 0x0E},
                 {SDL_SCANCODE_DELETE, 0xD3}, {SDL_SCANCODE_PAUSE, 0xC5}, {SDL_SCANCODE_KP_ENTER, 0x9C},
                 {SDL_SCANCODE_F4, 0x3E},     {SDL_SCANCODE_TAB, 0x0F},   {SDL_SCANCODE_LGUI, 0xDB}};
    // Each SDL scancode must land on the listed code; keypad Enter gives 0x9C, apart from Return's
    // 0x1C, and Right Ctrl gives 0x9D, apart from Left Ctrl's 0x1D.
    for (const auto& c : cases) EXPECT_EQ(ScanCodeFromSdl(c.sdl), c.code) << c.sdl;
    // Zero is the result for SDL's unknown key, for a negative value and for the first value past
    // the last SDL scancode, so out-of-range input reads as unmapped.
    EXPECT_EQ(ScanCodeFromSdl(SDL_SCANCODE_UNKNOWN), 0u);
    EXPECT_EQ(ScanCodeFromSdl(-1), 0u);
    EXPECT_EQ(ScanCodeFromSdl(SDL_NUM_SCANCODES), 0u);
    // Every mapped key has a name, so a captured key can always be shown.
    for (int s = 0; s < SDL_NUM_SCANCODES; ++s) {
        const unsigned code = ScanCodeFromSdl(s);
        // A zero result marks an SDL key with no code, and only nonzero codes are required to have
        // a name.
        if (code != 0) {
            EXPECT_STRNE(KeyName(code), "") << "SDL scancode " << s;
        }
    }
}

}  // namespace

namespace {

// The named constants that code uses are the same keys as SDL's and carry the table's names.
TEST(KeyNames, NamedConstantsAgreeWithSdlAndTheNameTable) {
    const struct {
        ScanCode code;
        int sdl;
        const char* name;
    } cases[] = {{Scan_Escape, SDL_SCANCODE_ESCAPE, "Esc"},
                 {Scan_Return, SDL_SCANCODE_RETURN, "Return"},
                 {Scan_LeftCtrl, SDL_SCANCODE_LCTRL, "Left Ctrl"},
                 {Scan_Z, SDL_SCANCODE_Z, "Z"},
                 {Scan_X, SDL_SCANCODE_X, "X"},
                 {Scan_Space, SDL_SCANCODE_SPACE, "Space"},
                 {Scan_PadEnter, SDL_SCANCODE_KP_ENTER, "Num Enter"},
                 {Scan_RightCtrl, SDL_SCANCODE_RCTRL, "Right Ctrl"},
                 {Scan_Up, SDL_SCANCODE_UP, "Up"},
                 {Scan_Left, SDL_SCANCODE_LEFT, "Left"},
                 {Scan_Right, SDL_SCANCODE_RIGHT, "Right"},
                 {Scan_Down, SDL_SCANCODE_DOWN, "Down"},
                 {Scan_Backspace, SDL_SCANCODE_BACKSPACE, "Backspace"},
                 {Scan_Tab, SDL_SCANCODE_TAB, "Tab"},
                 {Scan_W, SDL_SCANCODE_W, "W"},
                 {Scan_A, SDL_SCANCODE_A, "A"},
                 {Scan_S, SDL_SCANCODE_S, "S"},
                 {Scan_D, SDL_SCANCODE_D, "D"},
                 {Scan_P, SDL_SCANCODE_P, "P"},
                 {Scan_LeftShift, SDL_SCANCODE_LSHIFT, "Left Shift"},
                 {Scan_RightShift, SDL_SCANCODE_RSHIFT, "Right Shift"},
                 {Scan_LeftAlt, SDL_SCANCODE_LALT, "Left Alt"},
                 {Scan_RightAlt, SDL_SCANCODE_RALT, "Right Alt"},
                 {Scan_F2, SDL_SCANCODE_F2, "F2"},
                 {Scan_F3, SDL_SCANCODE_F3, "F3"},
                 {Scan_F4, SDL_SCANCODE_F4, "F4"},
                 {Scan_F5, SDL_SCANCODE_F5, "F5"},
                 {Scan_F6, SDL_SCANCODE_F6, "F6"},
                 {Scan_Pause, SDL_SCANCODE_PAUSE, "Pause"},
                 {Scan_PageUp, SDL_SCANCODE_PAGEUP, "Page Up"},
                 {Scan_PageDown, SDL_SCANCODE_PAGEDOWN, "Page Down"},
                 {Scan_Delete, SDL_SCANCODE_DELETE, "Delete"},
                 {Scan_LeftWin, SDL_SCANCODE_LGUI, "Left WinKey"},
                 {Scan_RightWin, SDL_SCANCODE_RGUI, "Right WinKey"}};
    // Each named constant must equal what ScanCodeFromSdl gives for the matching SDL key and must
    // have the listed name, which ties the constants, the SDL mapping and the name table together.
    for (const auto& c : cases) {
        // The constant is turned to unsigned so it compares with ScanCodeFromSdl's unsigned
        // result; the name labels any failure.
        EXPECT_EQ(ScanCodeFromSdl(c.sdl), unsigned(c.code)) << c.name;
        EXPECT_STREQ(KeyName(c.code), c.name);
    }
}

}  // namespace
