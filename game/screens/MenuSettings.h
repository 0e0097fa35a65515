// The title menu's settings keys: the options the pages show and change, the per-player options
// the play screen reads, and the positions of the on-screen buttons. One table, registered in its
// order (the order is kept in settings.dat), each key with the values it may take.
#pragma once

#include <stdint.h>

class Settings;

namespace MenuSettings {

enum { KeyCount = 36 };

enum Kind { Kind_Bool = 0, Kind_Int = 1, Kind_Float = 2 };

struct Key {
    const char* name;
    const char* defaultValue;
    int kind;
    double min, max;  // inclusive bounds of the value
};

// Row i of the table (0..35), or null.
const Key* At(int index);
// The row of a key name, or null when the menu does not own it.
const Key* Find(const char* name);

// Keys of our own beside the table, registered after it so the table keeps its order:
// whether the play screen shows its on-screen buttons ("0" only where a touch screen is
// present, "1" always), and the title tune the player chose on the audio page (0..3).
constexpr const char* kTouchButtonsKey = "touch_buttons";
// The lobby that online games find their partner through, "HOST:PORT" (the score server's host
// and its lobby port); empty: no lobby, direct play by address only.
constexpr const char* kOnlineLobbyKey = "online_lobby";
enum { TitleTunes = 4 };

// Registers the 36 keys with their defaults, in table order, then the keys above.
void RegisterAll(Settings& settings);

// Whether a text is a value the key may take: a number of the key's kind inside its bounds.
// Widgets and hand-edited files can carry anything; a text that fails this is never stored.
bool IsValid(const Key& key, const char* text);

// Stores a text into a key when it is valid for it; an invalid text sets the key's default.
// Returns whether the stored value changed.
bool StoreChecked(Settings& settings, const Key& key, const char* text);

}  // namespace MenuSettings
