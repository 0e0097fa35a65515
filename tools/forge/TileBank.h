#pragma once
// Building blocks of the tile sets and stage maps.
//
// A world has 512 tile slots (two BACK files of 256). Some slots are fixed:
// the ground-object markers the game looks for must have exactly their tile
// numbers. TileBank hands out the other slots, never one that some world uses
// as a marker, so a map can never trigger another world's object by accident.
//
// MapBuilder composes a 24 x 512 map: a terrain of two ground kinds (A and B)
// laid with marching-squares transition tiles, and blocks (buildings, pads,
// roads) stamped on top of kind A.

#include "tools/forge/Forge.h"

#include <functional>

namespace forge {

class TileBank {
public:
    explicit TileBank(int world);

    // Stores a tile in the next free slot (an identical tile already stored
    // is reused); returns the slot.
    int add(const Pic& tile);
    // Stores a tile in a fixed slot (a marker, or an alternate-palette tile).
    void put(int slot, const Pic& tile);
    // Cuts a picture (a multiple of 16 in both directions) into tiles; the
    // bottom-left tile goes into `bottomLeftSlot` when that is >= 0 and the
    // one right of it into `nextSlot` when that is >= 0. Row-major slots.
    std::vector<int> addBlock(const Pic& pic, int bottomLeftSlot = -1, int nextSlot = -1);

    // As addBlock with every slot given (row-major).
    std::vector<int> addBlockAt(const Pic& pic, const std::vector<int>& slots);

    const Pic& tile(int slot) const { return tiles_[size_t(slot)]; }
    int used() const;
    // Writes both BACK files (the first 256 slots to `first`).
    void write(Forged& f, const std::string& first, const std::string& second) const;

private:
    int world_;
    std::vector<Pic> tiles_;
    std::vector<bool> taken_, reserved_;
    int next_ = 1;
};

// Seamless per-tile noise: the lattice repeats every 16 pixels, so textures
// made from it join across tile edges whatever tiles stand side by side.
float tileNoise(int x, int y, int cellsPerTile, uint32_t seed);

// A function that paints the pixel (x, y) of a tile (0..15) for a ground kind.
using Texture = std::function<uint8_t(int x, int y)>;

// 16 marching-squares tiles between kinds A (bit clear) and B (bit set);
// corner bits: 1 top-left, 2 top-right, 4 bottom-left, 8 bottom-right.
// `rimB` colours B pixels at the border, `innerRimB` the ring inside it, `rimA`
// the A pixels at the border (0 keeps the texture).
struct Transition {
    int slots[16];
    std::vector<int> plainA, plainB;  // variants of the all-A and all-B tiles
};
Transition makeTransition(TileBank& bank, const Texture& a, const std::vector<Texture>& aVariants, const Texture& b,
                          const std::vector<Texture>& bVariants, uint8_t rimB, uint8_t rimA, uint32_t seed,
                          float roughness = 0.45f, uint8_t innerRimB = 0);

// Paints a block picture over the A texture.
Pic overGround(const Pic& block, const Texture& ground);

class MapBuilder {
public:
    MapBuilder();

    // Terrain kind B wherever `isB(column corner, row corner)` says so.
    void terrain(const std::function<bool(int cx, int cy)>& isB);
    // Forces ground kind A on the corners of the cells c..c+w-1, r..r+h-1.
    void clearGround(int c, int r, int w, int h);
    bool free(int c, int r, int w, int h) const;
    // Puts tile slots (row-major, w x h) at column c, row r.
    void stamp(const std::vector<int>& slots, int c, int r, int w, int h);
    void set(int c, int r, int slot);
    int at(int c, int r) const { return cell_[size_t(r) * 24 + c]; }
    // Fills every cell left with the transition tiles of the terrain.
    void resolve(const Transition& t);
    std::vector<uint8_t> words() const;

private:
    std::vector<uint8_t> corner_;  // 25 x 513, 1 = kind B
    std::vector<int> cell_;        // 24 x 512, -1 = terrain
};

}  // namespace forge
