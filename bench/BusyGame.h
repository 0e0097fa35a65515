#pragma once
// What the core's benchmarks share: the resources beside the benchmark program, and the input of
// a busy two-player game.
#include <climits>
#include <cstdint>
#include <string>
#include <unistd.h>

namespace bench {

inline std::string resFolder() {
    char path[PATH_MAX] = {};
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string dir = n > 0 ? std::string(path, (size_t)n) : std::string("./x");
    return dir.substr(0, dir.rfind('/') + 1) + "res/";
}

// Both ships weave across the screen and fire all the time (up 1, right 2, down 4, left 8,
// fire 16); made invulnerable, they keep the game busy with enemies, shots and missiles.
inline uint8_t weave(long step, int p) {
    long phase = (step / 90 + p) % 4;
    static const uint8_t dirs[4] = {8 | 1, 2, 8 | 4, 2 | 1};
    return (uint8_t)(dirs[phase] | ((step + p) & 1 && phase < 2 ? 16 : 0));
}

}  // namespace bench
