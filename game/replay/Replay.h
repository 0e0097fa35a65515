// Replays: the shooter core is deterministic, so a game is kept as its start (players,
// difficulty) and every input call of every step. Playing those calls back into a fresh core
// gives the same game, step for step, down to the last picture.
//
// File layout (all numbers little-endian):
//   "KVREPLAY"            8 bytes
//   version               u16 (2; version 1 files, which lack the calls 13 and 14, are read too)
//   date                  i64, seconds since 1970 (UTC) when the game ended
//   players               u8, 1 or 2
//   difficulty            u8
//   tick rate             u16, core steps a second while it was played (50, 60 or 1000)
//   frame width           u16, 288 or 256 (the narrow mode)
//   scores                2 x 8 bytes, the players' score digits at the end
//   picture hash          u64, FNV-1a of the last picture
//   steps                 u32
//   runs                  u32, the number of runs
//   run bytes             u32, their size unpacked
//   packed size           u32, then the runs deflated (zlib): each run is u32 count, u16 length
//                         and length bytes of input calls that every one of count steps made
//                         (consecutive equal steps share a run)
//   check                 u64, FNV-1a of every byte before it
// An input call is an operation byte and its arguments (see Op); floats are kept as their exact
// 32-bit patterns so playback is bit-identical.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace replay {

constexpr uint16_t kVersion = 2;
constexpr uint16_t kOldestVersion = 1;
// Bounds for what a file may claim: more than a day of play at 1000 steps a second is damage.
constexpr uint32_t kMaxSteps = 100000000;
constexpr uint32_t kMaxRunBytes = 4096;
constexpr uint32_t kMaxUnpacked = 64u << 20;

enum Op : uint8_t {
    Op_InputBits = 1,     // player, bits
    Op_PressNova = 2,     // player
    Op_FireHeld = 3,      // player, ticks (i32)
    Op_MoveBy = 4,        // player, dx, dy (f32), active (u8)
    Op_AutoFire = 5,      // player, mode (i32)
    Op_SlideFactor = 6,   // player, factor (f32)
    Op_ClearSticky = 7,   // player
    Op_Paused = 8,        // on (u8)
    Op_Leave = 9,         // -
    Op_DrawOptions = 10,  // shadows, fps shown (u8, u8)
    Op_FrameRate = 11,    // fps (f32)
    // 12 is the high-score page (the recorder's own call).
    Op_ClearLeave = 13,  // - (the play screen drops a leave request the core did not take)
    Op_BestScore = 14,   // 8 characters: the best score the heads-up display shows
};

struct Run {
    uint32_t count = 0;
    std::vector<uint8_t> calls;
};

struct Replay {
    int64_t date = 0;
    int players = 1;
    int difficulty = 1;
    int tickRate = 50;
    int frameWidth = 288;
    char score1[9] = {0};  // digits as the core keeps them, "" when the player never played
    char score2[9] = {0};
    uint64_t pictureHash = 0;
    uint32_t steps = 0;
    std::vector<Run> runs;
};

// FNV-1a over the picture's pixels (the same value the headless runner's trace prints).
uint64_t PictureHash(const uint16_t* pixels, size_t count);

void Encode(const Replay& replay, std::vector<uint8_t>& bytes);
// False, with a reason, for anything that is not a whole, undamaged replay of this version.
bool Decode(const uint8_t* data, size_t size, Replay& out, std::string* error);
// Only the header (players, difficulty, scores, steps...; no runs), after the same checks of the
// whole file's check value: cheap enough to judge a claim before the game is played.
bool DecodeHead(const uint8_t* data, size_t size, Replay& out, std::string* error);

// Whole-file helpers. Save writes a temporary file and renames it, so a failed write leaves no
// half file.
bool Save(const std::string& path, const Replay& replay);
bool Load(const std::string& path, Replay& out, std::string* error);

// Saves into a folder (made when missing) as korvane-YYYYMMDD-HHMMSS-01.kvr (UTC, from the
// replay's date; -02, -03... for more games ending within one second) and then deletes the oldest replays
// there beyond `keep`. Returns the new file's path, or "" when it could not be written.
std::string SaveToFolder(const std::string& folder, const Replay& replay, int keep = 50);
// The replay files of a folder, oldest first.
std::vector<std::string> ListFolder(const std::string& folder);

}  // namespace replay
