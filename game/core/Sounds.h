#pragma once
// Names of the core's sounds and music pieces. The numbers are what the core hands to its audio
// hooks; the table of effect names lives in Sounds.def, one line per effect.

namespace kv {

enum SoundId : int {
#define KV_SOUND(number, name, id) id = number,
#include "game/core/Sounds.def"
#undef KV_SOUND
};

constexpr int soundCount = 31;

// Resource names by sound number.
constexpr const char* soundNames[soundCount] = {
#define KV_SOUND(number, name, id) name,
#include "game/core/Sounds.def"
#undef KV_SOUND
};

// Music pieces 1..4; piece n plays the song "music<n-1>".
enum MusicId : int {
    musTitle = 1,     // the game-over page ended, the play screen closes
    musGame = 2,      // a game starts, and again after the ending
    musGameOver = 3,  // the game-over page
    musEnding = 4     // the ending pages
};
constexpr int musicCount = 4;
constexpr const char* musicNames[musicCount] = {"music0", "music1", "music2", "music3"};

}  // namespace kv
