// The stage maps read the way the game reads them: tile = big-endian word / 80,
// ground objects where a world's marker words stand, the entrances and the
// boss stretches where the game stops or spawns them, roads under the tanks.
#include "game/core/Decode.h"
#include "game/core/Palettes.h"
#include "tools/forge/Forge.h"
#include "tools/forge/Worlds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace forge;

namespace {

const Forged& forged() {
    static const Forged f = forgeAll();
    return f;
}

const std::vector<uint8_t>& stage(int world) {
    return forged().files.at("STAGE" + std::to_string(world));
}

uint16_t word(int world, int row, int column) {
    return readBigEndian16(&stage(world)[(size_t(row) * 24 + column) * 2]);
}

bool isOwnMarker(int world, uint16_t w) {
    for (const Marker& m : worldMarkers(world))
        if (m.word == w || m.followedBy == w) return true;
    return false;
}

// The surface tile set decoded as the game does (tiles 0-255 BACK0F.B, 256-511 BACK0S.B).
std::vector<uint16_t> surfaceTiles(const uint16_t* paletteWords) {
    std::vector<uint16_t> palette(32), tiles(512 * 256);
    convertPalette(paletteWords, 32, palette.data());
    const std::vector<uint8_t>& f = forged().files.at("BACK0F.B");
    const std::vector<uint8_t>& s = forged().files.at("BACK0S.B");
    decodeSheet(f.data(), f.size(), tiles.data(), palette.data(), 256, 16, 16, 5);
    decodeSheet(s.data(), s.size(), tiles.data() + 256 * 256, palette.data(), 256, 16, 16, 5);
    return tiles;
}

}  // namespace

TEST(ForgeMaps, WordsSelectExistingTiles) {
    for (int world = 0; world < 4; ++world) {
        ASSERT_EQ(stage(world).size(), 24576u);
        std::set<int> used;
        for (int r = 0; r < 512; ++r)
            for (int c = 0; c < 24; ++c) {
                const uint16_t w = word(world, r, c);
                ASSERT_EQ(w % 80, 0) << "world " << world << " row " << r;
                ASSERT_LT(w / 80, 512);
                used.insert(w / 80);
            }
        EXPECT_GT(used.size(), 40u) << "world " << world << " uses a varied tile set";
    }
}

TEST(ForgeMaps, EveryMarkerWordBelongsToItsWorld) {
    const std::vector<uint16_t> all = allMarkerWords();
    for (int world = 0; world < 4; ++world) {
        int own = 0;
        for (int r = 0; r < 512; ++r)
            for (int c = 0; c < 24; ++c) {
                const uint16_t w = word(world, r, c);
                if (!std::binary_search(all.begin(), all.end(), w)) continue;
                EXPECT_TRUE(isOwnMarker(world, w))
                    << "world " << world << " carries marker " << w << " of another world at row " << r;
                own += isOwnMarker(world, w);
            }
        EXPECT_GT(own, 40) << "world " << world << " has ground objects";
        // The surface's two-word marker never stands without its partner.
        if (world == 0)
            for (int r = 0; r < 512; ++r)
                for (int c = 0; c < 24; ++c)
                    if (word(0, r, c) == 23760) {
                        EXPECT_TRUE(c > 0 && word(0, r, c - 1) == 22080) << r << "," << c;
                    }
    }
}

TEST(ForgeMaps, EveryWorldsMarkersAllAppear) {
    for (int world = 0; world < 4; ++world) {
        std::set<uint16_t> seen;
        for (const MarkerHit& h : findMarkers(stage(world), world)) seen.insert(h.word);
        for (const Marker& m : worldMarkers(world))
            EXPECT_TRUE(seen.count(m.word)) << "world " << world << " never uses marker " << m.word;
    }
}

TEST(ForgeMaps, DifficultyRisesAlongEachMap) {
    for (int world = 0; world < 4; ++world) {
        int early = 0, late = 0;
        for (const MarkerHit& h : findMarkers(stage(world), world)) (h.row >= 256 ? early : late)++;
        EXPECT_GT(late, early + early / 5) << "world " << world;
    }
}

TEST(ForgeMaps, EntranceShaftsStandWhereTheGameSpawnsThem) {
    // At line L the game spawns the entrance 32 pixels above the picture, at
    // its column: it covers map rows R-2 and R-1 (R = the row at the top of
    // the picture), columns c and c+1. The same shaft tiles must be there for
    // all three, with no ground object in the way.
    std::vector<uint16_t> first;
    for (const FixedLine& e : fixedLines(0)) {
        ASSERT_TRUE(e.entrance);
        const int row = lineToMapRow(e.scrollLine);
        std::vector<uint16_t> shaft;
        for (int r = row - 2; r < row; ++r)
            for (int c = e.column; c < e.column + 2; ++c) shaft.push_back(word(0, r, c));
        if (first.empty()) first = shaft;
        EXPECT_EQ(shaft, first) << "line " << e.scrollLine;
        for (const MarkerHit& h : findMarkers(stage(0), 0))
            EXPECT_FALSE(h.row >= row - 6 && h.row <= row + 2 && h.column >= e.column - 3 && h.column <= e.column + 4)
                << "a ground object at row " << h.row << " blocks the entrance of line " << e.scrollLine;
    }
    EXPECT_EQ(lineToMapRow(3744), 278);
    EXPECT_EQ(lineToMapRow(5152), 190);
    EXPECT_EQ(lineToMapRow(7536), 41);
}

TEST(ForgeMaps, BossStretchesAreClearArenas) {
    for (int world = 1; world <= 2; ++world) {
        const std::vector<FixedLine> lines = fixedLines(world);
        ASSERT_FALSE(lines.empty());
        for (const FixedLine& l : lines) {
            const int top = lineToMapRow(l.scrollLine);
            for (const MarkerHit& h : findMarkers(stage(world), world)) {
                EXPECT_FALSE(h.row >= top - 2 && h.row <= top + 17)
                    << "world " << world << ": ground object at row " << h.row << " in the boss arena of line "
                    << l.scrollLine;
                // The stretch flown just before the arena is a breathing space.
                EXPECT_FALSE(h.row >= top + 21 && h.row <= top + 34)
                    << "world " << world << ": ground object at row " << h.row << " just before the boss of line "
                    << l.scrollLine;
            }
        }
    }
    EXPECT_EQ(fixedLines(1).size(), 2u);
    EXPECT_EQ(fixedLines(2).size(), 1u);
}

TEST(ForgeMaps, MarkersKeepToWhereTheyWork) {
    // Hangars release tanks only between lines 1,000 and 7,999.
    for (const MarkerHit& h : findMarkers(stage(0), 0))
        if (h.word == 640) {
            EXPECT_GE((512 - h.row) * 16, 1000) << h.row;
            EXPECT_LT((512 - h.row) * 16, 7999) << h.row;
        }
    // Launchers of world 1 act only before line 6,600; bean stalks stay out of
    // the last two columns.
    for (const MarkerHit& h : findMarkers(stage(1), 1))
        if (h.word == 37600) {
            EXPECT_LT((512 - h.row) * 16, 6600) << h.row;
        }
    for (const MarkerHit& h : findMarkers(stage(2), 2))
        if (h.word == 29280) {
            EXPECT_LT(h.column, 22);
        }
    // The fortress ends with an attack worm high on screen at its last line:
    // when the scroll stops (map row 0 at the top) a worm whose marker stands
    // on row m covers rows m-1 and m, plane y = 256 + 16 (m - 1), which must be
    // above plane row 306 for its death to open the way out.
    bool wormAtTop = false;
    for (const MarkerHit& h : findMarkers(stage(3), 3))
        if (h.row >= 1 && 256 + 16 * (h.row - 1) < 306 &&
            (h.word == 14960 || h.word == 13120 || h.word == 13600 || h.word == 16080 || h.word == 17040 ||
             h.word == 19440 || h.word == 20080))
            wormAtTop = true;
    EXPECT_TRUE(wormAtTop);
}

TEST(ForgeMaps, TanksFindRoadAboveEveryHangar) {
    // The tank drives while the pixel under it has colour word 425 (entry 11
    // of the main palette, the same in the surface variants).
    for (const uint16_t* palette : {mainPalette, surfacePalette1, surfacePalette2, surfacePalette3}) {
        const std::vector<uint16_t> tiles = surfaceTiles(palette);
        const uint16_t road = colourWordToRgb565(0x425);
        int hangars = 0;
        for (const MarkerHit& h : findMarkers(stage(0), 0)) {
            if (h.word != 640) continue;
            ++hangars;
            // Eight map rows above the hangar (rows h.row-2 up), the middle
            // 48 pixels of the four columns.
            for (int r = h.row - 9; r <= h.row - 2; ++r)
                for (int x = 8; x < 56; ++x) {
                    const int c = h.column + x / 16;
                    const int tile = word(0, r, c) / 80;
                    for (int y = 0; y < 16; ++y)
                        ASSERT_EQ(tiles[size_t(tile) * 256 + y * 16 + x % 16], road)
                            << "hangar at row " << h.row << " column " << h.column << ": map row " << r;
                }
        }
        EXPECT_GE(hangars, 8);
    }
}

TEST(ForgeMaps, SurfaceLoopsSeamlessly) {
    // The last row (the start) follows the first when a lap begins: both ends
    // are plain ground of the same kind, and the game's opening (rows 501-511)
    // carries no ground objects.
    for (int c = 0; c < 24; ++c) {
        const std::vector<uint16_t> all = allMarkerWords();
        for (int r : {0, 1, 510, 511}) EXPECT_FALSE(std::binary_search(all.begin(), all.end(), word(0, r, c)));
    }
    for (const MarkerHit& h : findMarkers(stage(0), 0)) EXPECT_LT(h.row, 501);
}

namespace {

// The share of a map cell's pixels (surface, main palette) whose colour is one of `words`.
double share(const std::vector<uint16_t>& tiles, int row, int column, std::initializer_list<uint16_t> words) {
    const int tile = word(0, row, column) / 80;
    int hits = 0;
    for (int i = 0; i < 256; ++i)
        for (uint16_t w : words)
            if (tiles[size_t(tile) * 256 + size_t(i)] == colourWordToRgb565(w)) {
                ++hits;
                break;
            }
    return hits / 256.0;
}

}  // namespace

TEST(ForgeMaps, SurfaceLandmarksStandWhereALapEndsAndBegins) {
    const std::vector<uint16_t> tiles = surfaceTiles(mainPalette);
    // The final boss is fought while the scroll holds at line 240: the picture shows rows 497-511
    // (and the opening shows the last 16 rows rolled round). There lies the landing field, paved
    // in tarmac, with no ground object under the boss.
    EXPECT_EQ(lineToMapRow(240), 497);
    const std::initializer_list<uint16_t> tarmac = {0x552, 0x662, 0x883, 0x213};
    for (int r = 496; r < 512; ++r)
        for (int c = 6; c < 18; ++c)
            if (!(r >= 498 && r <= 509 && c >= 8 && c <= 15)) {  // the ring and the masts are painted over it
                EXPECT_GT(share(tiles, r, c, tarmac), 0.7) << "row " << r << " column " << c;
            }
    // The heads-up display's white digits stand over rows 497-498 during the final battle (the
    // surface palette after three underworlds): the tarmac there is mid-grey, not light concrete.
    {
        const std::vector<uint16_t> last = surfaceTiles(surfacePalette3);
        double sum = 0;
        int pixels = 0;
        for (int r = 497; r <= 498; ++r)
            for (int c = 4; c < 20; ++c)
                for (int i = 0; i < 256; ++i) {
                    const uint16_t p = last[size_t(word(0, r, c) / 80) * 256 + size_t(i)];
                    sum += 0.30 * ((p >> 11) & 31) / 31.0 + 0.59 * ((p >> 5) & 63) / 63.0 + 0.11 * (p & 31) / 31.0;
                    ++pixels;
                }
        EXPECT_LT(sum / pixels, 0.45) << "the field under the heads-up display";
        EXPECT_GT(sum / pixels, 0.2) << "the field under the heads-up display";
    }
    for (const MarkerHit& h : findMarkers(stage(0), 0)) EXPECT_LT(h.row + h.span, 496) << "column " << h.column;

    // Before a lap ends: the fortress wall across the whole width (rows 6-9), the river across it
    // (rows 20-23) and the road from the bridge up to the gate in columns 10-13.
    const std::initializer_list<uint16_t> stone = {0x213, 0x647, 0x869, 0xA9C, 0x998, 0xBBA, 0xCCB, 0xDDC, 0xEED};
    for (int c = 0; c < 24; ++c) {
        if (c < 10 || c > 13) {
            EXPECT_GT(share(tiles, 7, c, stone), 0.6) << "wall, column " << c;
            EXPECT_GT(share(tiles, 21, c, {0x03A, 0x67F, 0x213}), 0.9) << "river, column " << c;
        }
    }
    for (int c = 11; c <= 12; ++c)  // the gate: a dark arch behind a glowing portcullis
        EXPECT_GT(share(tiles, 8, c, {0x000, 0xB10}), 0.9) << "gate, column " << c;
    for (int r = 10; r <= 23; ++r)
        for (int c = 11; c <= 12; ++c) EXPECT_EQ(share(tiles, r, c, {0x425}), 1.0) << "road, row " << r;
}

TEST(ForgeMaps, UnderworldLandmarksSpanTheMapWithNothingSpawningInside) {
    // Each underworld has one landmark across the whole width (a spine bridge, a causeway, a blast
    // door), standing twice: at a third and at two thirds of the way. Both copies are the same
    // tiles, no ground object starts inside one, and none of the landmark's tiles is a world marker.
    const struct { int world, first, second; } landmarks[] = {{1, 340, 180}, {2, 340, 170}, {3, 340, 170}};
    for (const auto& l : landmarks) {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 24; ++c) {
                EXPECT_EQ(word(l.world, l.first + r, c), word(l.world, l.second + r, c))
                    << "world " << l.world << " row " << r << " column " << c;
                EXPECT_FALSE(isOwnMarker(l.world, word(l.world, l.first + r, c))) << "world " << l.world;
            }
        for (const MarkerHit& h : findMarkers(stage(l.world), l.world))
            for (int top : {l.first, l.second})
                EXPECT_FALSE(h.row >= top && h.row < top + 4) << "world " << l.world << " row " << h.row;
        // The landmark's rows differ from the ground around them.
        int differ = 0;
        for (int c = 0; c < 24; ++c) differ += word(l.world, l.first + 1, c) != word(l.world, l.first - 3, c);
        EXPECT_GE(differ, 20) << "world " << l.world;
    }
}

namespace {

// The fortress's last screen, where the scroll stops for the final worm and the page on the
// three levels' fall is shown over the darkened picture: the middle of it (map rows 3-15, the
// columns the page text crosses) is a dark hall with nothing spawning in it, so the text's
// colours, dark blues included, stand out.
TEST(ForgeMaps, FortressEndsInADarkQuietHallUnderThePageText) {
    std::vector<uint16_t> palette(32), tiles(512 * 256);
    convertPalette(underworldPalette3, 32, palette.data());
    const std::vector<uint8_t>& s = forged().files.at("BACK3S.B");
    const std::vector<uint8_t>& f = forged().files.at("BACK3F.B");
    decodeSheet(s.data(), s.size(), tiles.data(), palette.data(), 256, 16, 16, 5);
    decodeSheet(f.data(), f.size(), tiles.data() + 256 * 256, palette.data(), 256, 16, 16, 5);
    double sum = 0;
    int bright = 0, pixels = 0;
    for (int r = 3; r <= 15; ++r)
        for (int c = 5; c <= 18; ++c) {
            const uint16_t* tile = &tiles[size_t(word(3, r, c) / 80) * 256];
            for (int i = 0; i < 256; ++i) {
                const uint16_t p = tile[i];
                const double luma =
                    0.30 * ((p >> 11) & 31) / 31.0 + 0.59 * ((p >> 5) & 63) / 63.0 + 0.11 * (p & 31) / 31.0;
                sum += luma;
                bright += luma > 0.5;
                ++pixels;
            }
        }
    EXPECT_LT(sum / pixels, 0.15) << "mean brightness of the hall";
    EXPECT_LT(bright, pixels / 50) << "bright pixels in the hall";
    for (const MarkerHit& h : findMarkers(stage(3), 3))
        EXPECT_FALSE(h.row >= 3 && h.row <= 15) << "a ground object at row " << h.row << " column " << h.column;
}

}  // namespace
