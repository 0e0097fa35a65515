#pragma once
// Shared by the three underworld painters: multi-tile blocks, scattering
// them along a map, and the boss arenas kept clear.

#include "tools/forge/TileBank.h"
#include "tools/forge/Worlds.h"

#include <algorithm>
#include <cmath>

namespace forge {
namespace kit {

struct Block {
    std::vector<int> slots;
    int w, h;
};

inline Block makeBlock(TileBank& bank, const Pic& pic, const Texture& ground, int bl = -1, int next = -1) {
    return Block{bank.addBlock(overGround(pic, ground), bl, next), pic.w / 16, pic.h / 16};
}

inline void put(MapBuilder& map, const Block& b, int c, int r) {
    map.stamp(b.slots, c, r, b.w, b.h);
}

// Places blocks from `kinds` along the map, bottom to top, more often the
// further in; rows inside `keepOut` ranges stay empty. `allowed` filters
// positions per kind (a marker that only works in part of the map).
struct Scatter {
    std::vector<std::pair<int, int>> keepOut;  // row ranges [first, last]
    bool kept(int top, int bottom) const {
        for (const auto& k : keepOut)
            if (bottom >= k.first && top <= k.second) return true;
        return false;
    }
    void run(MapBuilder& map, Dice& dice, const std::vector<const Block*>& kinds, int perMilleStart, int perMilleEnd,
             int firstRow, int lastRow,
             const std::function<bool(const Block*, int c, int r)>& allowed = nullptr) const {
        for (int r = firstRow; r > lastRow; --r) {
            const float progress = float(511 - r) / 511.0f;
            if (dice.below(1000) >= int(float(perMilleStart) + float(perMilleEnd - perMilleStart) * progress)) continue;
            const Block* b = kinds[size_t(dice.below(int(kinds.size())))];
            const int c = dice.range(0, 24 - b->w);
            const int top = r - b->h + 1;
            if (top < 0 || kept(top, r) || !map.free(c, top, b->w, b->h)) continue;
            if (allowed && !allowed(b, c, r)) continue;
            put(map, *b, c, top);
        }
    }
};

// Arenas for the bosses: the rows on screen while the scroll is held at a
// boss line, with some margin.
inline std::vector<std::pair<int, int>> arenas(int world) {
    std::vector<std::pair<int, int>> out;
    for (const FixedLine& l : fixedLines(world)) {
        const int row = lineToMapRow(l.scrollLine);
        out.push_back({std::max(0, row - 6), std::min(511, row + 20)});
    }
    return out;
}

// The entrance and the two landmarks every underworld shows: the mouth across the bottom of the
// map (row 476) and a landmark across it at each of `rows`, each on ground cleared for it.
inline void placeGates(MapBuilder& map, const Block& mouth, const Block& landmark, std::initializer_list<int> rows) {
    map.clearGround(0, 475, 24, 8);
    put(map, mouth, 0, 476);
    for (int r : rows) {
        map.clearGround(0, r - 1, 24, 6);
        put(map, landmark, 0, r);
    }
}

// The ground of the scatter's boss arenas cleared, all but two rows at either end.
inline void clearArenas(MapBuilder& map, const Scatter& s) {
    for (const auto& a : s.keepOut) map.clearGround(0, a.first + 2, 24, a.second - a.first - 4);
}

// The scatter for ground objects: a breathing space before each boss, the 14 rows flown just
// before its arena, carries none, only scenery.
inline Scatter withBreathingSpace(const Scatter& s) {
    Scatter calm = s;
    for (const auto& a : s.keepOut) calm.keepOut.push_back({a.second + 1, a.second + 14});
    return calm;
}

// The underworld done: the map's tiles resolved along the transition, the tile bank written as its
// two files and the map as the stage file.
inline void writeUnderworld(Forged& f, TileBank& bank, MapBuilder& map, const Transition& t, const char* first,
                            const char* second, const char* stage) {
    map.resolve(t);
    bank.write(f, first, second);
    f.files[stage] = map.words();
}

}  // namespace kit
}  // namespace forge
