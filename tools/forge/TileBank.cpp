#include "tools/forge/TileBank.h"

#include "game/core/Decode.h"
#include "tools/forge/Worlds.h"

#include <algorithm>
#include <cmath>

namespace forge {

TileBank::TileBank(int world) : world_(world), tiles_(512, Pic(16, 16)), taken_(512, false), reserved_(512, false) {
    // words() encodes a slot as slot * 80, so a marker word w names slot w / 80 (word 240 is slot
    // 3). Such slots are kept out of add().
    for (uint16_t w : allMarkerWords()) reserved_[w / 80] = true;
    if (world == 3)
        for (int t : alternateTiles()) reserved_[256 + t] = true;
    // Slot 0 is the first tile added (the plain ground), so a zero word is ground.
    next_ = 0;
}

int TileBank::add(const Pic& tile) {
    // A linear search reuses an identical stored tile. Reserved slots are skipped even when put()
    // filled them, so an ordinary tile never lands on a marker number.
    for (int s = 0; s < 512; ++s)
        if (taken_[s] && !reserved_[s] && tiles_[s].px == tile.px) return s;
    while (next_ < 512 && (taken_[next_] || reserved_[next_])) ++next_;
    if (next_ >= 512) return 0;  // full: fall back to plain ground rather than overwrite
    tiles_[next_] = tile;
    taken_[next_] = true;
    return next_;
}

void TileBank::put(int slot, const Pic& tile) {
    tiles_[size_t(slot)] = tile;
    taken_[size_t(slot)] = true;
}

// Each 16-pixel tile is cut in row-major order. For a 32x48 picture, cw=2 and ch=3, so the
// bottom-left tile (r=2, c=0) is slots[4] and the one beside it is slots[5]. Both fixed slots skip
// add() and its de-duplication.
std::vector<int> TileBank::addBlock(const Pic& pic, int bottomLeftSlot, int nextSlot) {
    const int cw = pic.w / 16, ch = pic.h / 16;
    std::vector<int> slots;
    for (int r = 0; r < ch; ++r)
        for (int c = 0; c < cw; ++c) {
            const Pic tile = crop(pic, c * 16, r * 16, 16, 16);
            if (r == ch - 1 && c == 0 && bottomLeftSlot >= 0) {
                put(bottomLeftSlot, tile);
                slots.push_back(bottomLeftSlot);
            } else if (r == ch - 1 && c == 1 && nextSlot >= 0) {
                put(nextSlot, tile);
                slots.push_back(nextSlot);
            } else {
                slots.push_back(add(tile));
            }
        }
    return slots;
}

std::vector<int> TileBank::addBlockAt(const Pic& pic, const std::vector<int>& slots) {
    const int cw = pic.w / 16;
    // Entry i maps to column i % cw and row i / cw, so slots must list the cells row by row at the
    // picture's width.
    for (size_t i = 0; i < slots.size(); ++i) put(slots[i], crop(pic, int(i % cw) * 16, int(i / cw) * 16, 16, 16));
    return slots;
}

int TileBank::used() const {
    // Counts slots filled by both add() and put(), including reserved ones written with put().
    return int(std::count(taken_.begin(), taken_.end(), true));
}

void TileBank::write(Forged& f, const std::string& first, const std::string& second) const {
    const uint16_t* palette = worldPalette(world_);
    // Slots 0..255 go to the first sheet and 256..511 to the second, matching the reserved_[256 +
    // t] indexing in the constructor.
    std::vector<Pic> a(tiles_.begin(), tiles_.begin() + 256), b(tiles_.begin() + 256, tiles_.end());
    addSheet(f, first, first + " tiles", 5, palette, a);
    addSheet(f, second, second + " tiles", 5, palette, b);
}

float tileNoise(int x, int y, int cellsPerTile, uint32_t seed) {
    const int n = std::max(1, cellsPerTile);
    const float size = 16.0f / float(n);
    // Samples at the pixel centre in lattice units; size is pixels per cell. With cellsPerTile 4,
    // size is 4 and x=5 gives fx=1.375, ix=1, tx=0.375.
    const float fx = (float(x) + 0.5f) / size, fy = (float(y) + 0.5f) / size;
    const int ix = int(std::floor(fx)), iy = int(std::floor(fy));
    float tx = fx - float(ix), ty = fy - float(iy);
    // Smoothstep easing: tx=0.375 becomes 0.140625 * 2.25 = 0.316.
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    auto lat = [&](int i, int j) {
        // Lattice indices wrap modulo n, also for the negative x that the rims pass, so lattice
        // point n equals point 0 and the noise repeats every 16 pixels.
        return float(hash3(((i % n) + n) % n, ((j % n) + n) % n, seed) & 0xFFFF) / 65535.0f;
    };
    const float a = lat(ix, iy), b = lat(ix + 1, iy), c = lat(ix, iy + 1), d = lat(ix + 1, iy + 1);
    const float top = a + (b - a) * tx, bottom = c + (d - c) * tx;
    return top + (bottom - top) * ty;
}

Transition makeTransition(TileBank& bank, const Texture& a, const std::vector<Texture>& aVariants, const Texture& b,
                          const std::vector<Texture>& bVariants, uint8_t rimB, uint8_t rimA, uint32_t seed,
                          float roughness, uint8_t innerRimB) {
    Transition t;
    for (const Texture& v : aVariants) {
        Pic tile(16, 16);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) tile.set(x, y, v(x, y));
        t.plainA.push_back(bank.add(tile));
    }
    for (int bits = 0; bits < 16; ++bits) {
        const float tl = bits & 1, tr = (bits >> 1) & 1, bl = (bits >> 2) & 1, br = (bits >> 3) & 1;
        // Kind at a pixel (also just outside the tile, for the rims).
        auto isB = [&](int x, int y) {
            // Clamping holds corner values constant outside 0..15, so samples just past the border
            // match what the neighbouring tile computes there.
            const float u = std::clamp((float(x) + 0.5f) / 16.0f, 0.0f, 1.0f);
            const float v = std::clamp((float(y) + 0.5f) / 16.0f, 0.0f, 1.0f);
            const float top = tl + (tr - tl) * u, bottom = bl + (br - bl) * u;
            const float value = top + (bottom - top) * v;
            // The bilinear corner value plus noise centred on zero decides the kind at threshold
            // 0.5. Because tileNoise wraps, a pixel outside the tile gets the same noise as the
            // adjacent tile's own pixel.
            return value + roughness * (tileNoise(x, y, 4, seed) - 0.5f) > 0.5f;
        };
        Pic tile(16, 16);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const bool here = isB(x, y);
                const bool edge =
                    isB(x - 1, y) != here || isB(x + 1, y) != here || isB(x, y - 1) != here || isB(x, y + 1) != here;
                // The second ring checks distance 2 along the axes and only two diagonals.
                const bool nearEdge = isB(x - 2, y) != here || isB(x + 2, y) != here || isB(x, y - 2) != here ||
                                      isB(x, y + 2) != here || isB(x - 1, y - 1) != here || isB(x + 1, y + 1) != here;
                uint8_t v = here ? b(x, y) : a(x, y);
                // Later assignments win: the border rims replace innerRimB, and a zero colour
                // leaves the texture in place.
                if (!edge && nearEdge && here && innerRimB) v = innerRimB;
                if (edge && here && rimB) v = rimB;
                if (edge && !here && rimA) v = rimA;
                tile.set(x, y, v);
            }
        t.slots[bits] = bank.add(tile);
    }
    // The all-B transition tile is always the first plainB choice. plainA instead falls back to
    // slots[0] only when no A variants are given.
    t.plainB.push_back(t.slots[15]);
    for (const Texture& v : bVariants) {
        Pic tile(16, 16);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) tile.set(x, y, v(x, y));
        t.plainB.push_back(bank.add(tile));
    }
    if (t.plainA.empty()) t.plainA.push_back(t.slots[0]);
    return t;
}

Pic overGround(const Pic& block, const Texture& ground) {
    Pic out(block.w, block.h);
    for (int y = 0; y < block.h; ++y)
        for (int x = 0; x < block.w; ++x) {
            const uint8_t v = block.at(x, y);
            // Zero pixels let the ground texture through, tiled every 16 pixels by x & 15. Pixels
            // of ink::black become colour 0, so a block can show explicit colour 0 over the
            // ground.
            out.set(x, y, v ? (v == ink::black ? 0 : v) : ground(x & 15, y & 15));
        }
    return out;
}

MapBuilder::MapBuilder() : corner_(25 * 513, 0), cell_(24 * 512, -1) {}

void MapBuilder::terrain(const std::function<bool(int, int)>& isB) {
    for (int y = 0; y <= 512; ++y)
        for (int x = 0; x <= 24; ++x) corner_[size_t(y) * 25 + x] = isB(x, y) ? 1 : 0;
}

void MapBuilder::clearGround(int c, int r, int w, int h) {
    // Bounds are inclusive because cells r..r+h-1 touch corner rows r..r+h. Results are clamped to
    // the 25 x 513 corner grid.
    for (int y = std::max(0, r); y <= std::min(512, r + h); ++y)
        for (int x = std::max(0, c); x <= std::min(24, c + w); ++x) corner_[size_t(y) * 25 + x] = 0;
}

bool MapBuilder::free(int c, int r, int w, int h) const {
    if (c < 0 || r < 0 || c + w > 24 || r + h > 512) return false;
    for (int y = r; y < r + h; ++y)
        for (int x = c; x < c + w; ++x)
            if (cell_[size_t(y) * 24 + x] >= 0) return false;
    return true;
}

void MapBuilder::stamp(const std::vector<int>& slots, int c, int r, int w, int h) {
    // Clearing first makes the terrain tiles bordering the block resolve toward kind A.
    clearGround(c, r, w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) set(c + x, r + y, slots[size_t(y) * w + x]);
}

void MapBuilder::set(int c, int r, int slot) {
    // Out-of-range positions are ignored without error, so stamps may hang off the map.
    if (c >= 0 && r >= 0 && c < 24 && r < 512) cell_[size_t(r) * 24 + c] = slot;
}

void MapBuilder::resolve(const Transition& t) {
    for (int r = 0; r < 512; ++r)
        for (int c = 0; c < 24; ++c) {
            int& cell = cell_[size_t(r) * 24 + c];
            if (cell >= 0) continue;
            // The bit order matches makeTransition. For example, top-left and bottom-right B give
            // 1 | 8 = 9.
            const int bits = corner_[size_t(r) * 25 + c] | corner_[size_t(r) * 25 + c + 1] << 1 |
                             corner_[size_t(r + 1) * 25 + c] << 2 | corner_[size_t(r + 1) * 25 + c + 1] << 3;
            // The variant depends only on the cell position, so the same map resolves the same way
            // every run.
            const uint32_t h = hash3(c, r, 991);
            if (bits == 0)
                cell = t.plainA[(h >> 8) % t.plainA.size()];
            else if (bits == 15)
                cell = t.plainB[(h >> 8) % t.plainB.size()];
            else
                cell = t.slots[bits];
        }
}

std::vector<uint8_t> MapBuilder::words() const {
    std::vector<uint8_t> out(24 * 512 * 2);
    // Each cell becomes a big-endian 16-bit word of slot * 80; slot 3 writes 0x00 0xF0. Unresolved
    // cells (-1) encode as slot 0.
    for (size_t i = 0; i < cell_.size(); ++i) writeBigEndian16(&out[2 * i], uint16_t(std::max(0, cell_[i]) * 80));
    return out;
}

}  // namespace forge
