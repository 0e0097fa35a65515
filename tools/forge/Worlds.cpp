/*
 * Per-world tables: the palette of each world, the tile numbers the game decodes with the
 * alternate palette, each world's marker words and the lines where the scroll is held. Worlds
 * other than 1, 2 and 3 get the main palette and the surface markers. allMarkerWords merges the
 * markers of worlds 0 to 3 into one sorted list with no repeats, and findMarkers scans a 512 x 24
 * map of big-endian words for one world's markers.
 */
#include "tools/forge/Worlds.h"

#include "game/core/Decode.h"
#include "game/core/Palettes.h"

#include <algorithm>

namespace forge {

const uint16_t* worldPalette(int world) {
    switch (world) {
    case 1: return underworldPalette1;
    case 2: return underworldPalette2;
    case 3: return underworldPalette3;
    default: return mainPalette;
    }
}

const std::vector<int>& alternateTiles() {
    // Six rows of four, 20 tiles apart: 154, 174, 194 and 214 form a 4 x 4 square, and 228 and 248
    // a 4 x 2 strip. The list is built once, on the first call.
    static const std::vector<int> tiles = {154, 155, 156, 157, 174, 175, 176, 177, 194, 195, 196, 197,
                                           214, 215, 216, 217, 228, 229, 230, 231, 248, 249, 250, 251};
    return tiles;
}

const std::vector<Marker>& worldMarkers(int world) {
    // A non-zero second value makes a pair that must fill two adjacent columns; 22080 followed by
    // 23760 is the only one.
    static const std::vector<Marker> surface = {{640, 0},   {24960, 0}, {22080, 23760}, {23840, 0},
                                                {23920, 0}, {32800, 0}, {22800, 0},     {22960, 0}};
    static const std::vector<Marker> under1 = {{23680, 0}, {37600, 0}, {160, 0}, {560, 0}, {3440, 0}};
    static const std::vector<Marker> under2 = {{37920, 0}, {29280, 0}, {3280, 0}};
    static const std::vector<Marker> under3 = {{37920, 0}, {35840, 0}, {37600, 0}, {14960, 0}, {13120, 0},
                                               {13600, 0}, {16080, 0}, {17040, 0}, {19440, 0}, {20080, 0}};
    switch (world) {
    case 1: return under1;
    case 2: return under2;
    case 3: return under3;
    default: return surface;
    }
}

std::vector<uint16_t> allMarkerWords() {
    std::vector<uint16_t> words;
    for (int w = 0; w < 4; ++w)
        for (const Marker& m : worldMarkers(w)) {
            words.push_back(m.word);
            // Zero second values are skipped. Words shared by several worlds, such as 37600 and
            // 37920, appear once after the sort and unique.
            if (m.followedBy) words.push_back(m.followedBy);
        }
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());
    return words;
}

std::vector<MarkerHit> findMarkers(const std::vector<uint8_t>& map, int world) {
    std::vector<MarkerHit> hits;
    // 512 rows of 24 two-byte words need 24,576 bytes, and a shorter buffer returns no hits.
    if (map.size() < 512 * 24 * 2) return hits;
    auto word = [&](int row, int col) { return readBigEndian16(&map[(size_t(row) * 24 + col) * 2]); };
    for (int row = 0; row < 512; ++row)
        for (int col = 0; col < 24; ++col)
            for (const Marker& m : worldMarkers(world)) {
                if (word(row, col) != m.word) continue;
                // A pair cannot start in column 23, because its second word would lie past the
                // row.
                if (m.followedBy && (col == 23 || word(row, col + 1) != m.followedBy)) continue;
                // The third value is 2 for a pair and 1 otherwise.
                hits.push_back({row, col, m.followedBy ? 2 : 1, m.word});
            }
    return hits;
}

std::vector<FixedLine> fixedLines(int world) {
    switch (world) {
    case 0: return {{3856, 11, true}, {5264, 9, true}, {7632, 12, true}};
    case 1: return {{3100, 0, false}, {8150, 0, false}};
    case 2: return {{8150, 0, false}};
    default: return {};
    }
}

}  // namespace forge
