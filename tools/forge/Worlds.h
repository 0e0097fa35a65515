#pragma once
// Facts about the four worlds that the tile sets and stage maps are built
// around: palettes, the ground-object marker words the game looks for in the
// maps, and the scroll lines where entrances and bosses stand.

#include <cstdint>
#include <vector>

namespace forge {

// 0 surface, 1..3 underworlds.
const uint16_t* worldPalette(int world);

// Tiles of BACK3F.B that the game decodes a second time with the alternate palette.
const std::vector<int>& alternateTiles();

struct Marker {
    uint16_t word;
    uint16_t followedBy;  // 0, or the word that must stand in the next column
};
// The marker words of a world's ground-object templates.
const std::vector<Marker>& worldMarkers(int world);
// Every marker word of every world (a word a map of another world must avoid).
std::vector<uint16_t> allMarkerWords();

struct MarkerHit {
    int row, column, span;
    uint16_t word;
};
// Markers of `world` found in a 512 x 24 big-endian map.
std::vector<MarkerHit> findMarkers(const std::vector<uint8_t>& map, int world);

struct FixedLine {
    int scrollLine;
    int column;     // entrances only
    bool entrance;  // an entrance (surface) or a boss's hold line (underworlds)
};
// Entrance lines of the surface, boss lines of the underworlds.
std::vector<FixedLine> fixedLines(int world);

}  // namespace forge
