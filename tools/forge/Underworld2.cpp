// Underworld 2, cave: mossy rock around black-blue water, crystals,
// stalagmites, mushrooms and old bones. Its map keeps the boss stretch clear.
#include "tools/forge/UnderworldKit.h"

namespace forge {

namespace {

using namespace kit;

const Ramp rock{{6, 15, 1, 20, 16}};
const Ramp water{{13, 13, 13, 24}};
const Ramp crystal{{12, 10, 9, 8, 25}};
const Ramp moss{{5, 4, 28, 3, 21}};

// A crack band, within 0.03 of noise 0.5, gives 6. Otherwise rock is picked at 0.15 + 0.7n,
// between 0.15 and 0.85 for n in 0..1.
uint8_t caveFloor(int x, int y) {
    const float n = 0.6f * tileNoise(x, y, 4, 201) + 0.4f * tileNoise(x, y, 8, 202);
    const float crack = std::fabs(tileNoise(x, y, 2, 203) - 0.5f);
    if (crack < 0.03f) return 6;
    return rock.pick(0.15f + 0.7f * n, x, y);
}

Texture caveVariant(uint32_t seed) {
    return [seed](int x, int y) -> uint8_t {
        const uint32_t h = hash3(x, y, seed);
        // (h & 63) == 0 gives about 1 speck in 64 inside the border. Hash bit 8 chooses 21 or 28.
        if (x > 1 && x < 14 && y > 1 && y < 14 && (h & 63) == 0) return (h >> 8) & 1 ? 21 : 28;
        return caveFloor(x, y);
    };
}

// Cave floor with a feature inside the tile, clear of its border: a puddle, a crystal shard, a
// scatter of pebbles or a tuft of moss. More ground tiles keep the floor from repeating.
Texture caveMarked(uint32_t seed) {
    return [seed](int x, int y) -> uint8_t {
        if (x < 2 || x > 13 || y < 2 || y > 13) return caveFloor(x, y);
        // The seeds passed in, 20, 21, 22, 23, 25, 30, 38 and 43, give one puddle, two shards,
        // three pebble tiles and two moss tufts. Seed 43 gives moss centred at cx = 9, cy = 6 + 10
        // % 4 = 8.
        const float cx = 6.0f + float(seed % 4), cy = 6.0f + float(seed / 4 % 4);
        const float dx = float(x) - cx, dy = float(y) - cy;
        switch (seed % 4) {
        case 0:  // a puddle
            // An ellipse with half-axes 3 and 2. Its upper rows, above dy = -0.5, take 24 and the
            // rest 13.
            if (dx * dx / 9 + dy * dy / 4 < 1) return dy < -0.5f ? 24 : 13;
            break;
        case 1:  // a crystal shard
            // The half-width is 1.5 - 0.3dy: about 2.4 at the top row and 0.9 at the bottom. The
            // left half takes 25 and the right half 9.
            if (std::fabs(dx) < 1.5f - 0.3f * dy && dy > -3 && dy < 2) return dx < 0 ? 25 : 9;
            break;
        case 2:  // pebbles
            // About 1 pixel in 16 becomes a pebble. Hash bit 5 chooses 16 or 6.
            if ((hash3(x, y, seed) & 15) == 0) return (hash3(x, y, seed) >> 5) & 1 ? 16 : 6;
            break;
        default:  // moss
            // The squared radius limit varies from 5 to 8 per pixel, so the tuft's edge is ragged.
            if (dx * dx + dy * dy < 5 + float(hash3(x, y, seed) & 3)) return moss.pick(0.5f, x, y);
            break;
        }
        return caveFloor(x, y);
    };
}

uint8_t caveWater(int x, int y) {
    // 0.785 rad per row gives ripples repeating every 8 rows, bent sideways by noise. The pick
    // value then stays within about 0 to 0.6.
    const float ripple = std::sin((float(y) + 3 * tileNoise(x, y, 2, 211)) * 0.785f);
    return water.pick(0.2f + 0.2f * ripple + 0.2f * tileNoise(x, y, 4, 212), x, y);
}

Pic crystals() {
    Pic p(32, 32);
    const float spikes[4][4] = {{10, 28, 8, -0.3f}, {17, 29, 12, 0.05f}, {23, 28, 9, 0.35f}, {14, 30, 6, -0.6f}};
    for (const auto& s : spikes) {
        // Spike 1: base (10,28) and len 16, so the tip is at (10 - 0.3 × 16, 12) = (5.2, 12). The
        // 13 lines from w = -3 to 3 all meet at that tip, filling a triangle shaded lighter on its
        // left.
        const float bx = s[0], by = s[1], len = s[2] * 2, lean = s[3];
        const float tx = bx + lean * len, ty = by - len;
        for (float w = -3; w <= 3; w += 0.5f)
            thickLine(p, bx + w, by, tx, ty, 0.5f, crystal.pick(0.5f - w * 0.12f, int(bx + w), int(by)));
        p.set(int(tx), int(ty), 25);
    }
    return p;
}

Pic stalagmite() {
    Pic p(32, 32);
    fillEllipse(p, 18, 26, 12, 5, 6);
    for (int y = 4; y < 28; ++y) {
        // The width grows 0.45 per row, from 1 at row 4 to about 11.4 at row 27. The shade falls
        // from 0.85 on the left to 0.25 on the right, and every fifth row is 0.1 lighter.
        const float w = float(y - 4) * 0.45f + 1;
        for (int x = int(16 - w); x <= int(16 + w); ++x) {
            const float e = (float(x) + 0.5f - 16) / w;
            p.set(x, y, rock.pick(0.85f - 0.5f * (e + 1) * 0.6f + 0.1f * float(y % 5 == 0), x, y));
        }
    }
    return p;
}

Pic mossPatch() {
    Pic p(32, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const float dx = (float(x) + 0.5f - 16) / 14, dy = (float(y) + 0.5f - 16) / 14;
            const float n = noise(float(x), float(y), 4, 221);
            // Noise both roughens the disc's edge and shades the moss inside it.
            if (dx * dx + dy * dy + 0.5f * (n - 0.5f) < 0.8f) p.set(x, y, moss.pick(0.2f + 0.7f * n, x, y));
        }
    for (int k = 0; k < 3; ++k) {
        // Three stalked caps, at x = 8, 16 and 24. Their rows alternate between 10 and 15.
        const int mx = 8 + 8 * k, my = 10 + 5 * (k % 2);
        fillRect(p, mx, my, 2, 5, 27);
        fillEllipse(p, float(mx) + 1, float(my), 3.5f, 2, 21);
    }
    return p;
}

Pic boulder() {
    Pic p(32, 32);
    fillEllipse(p, 18, 19, 12, 10, 6);
    shadedEllipse(p, 16, 16, 12, 10, rock);
    return p;
}

Pic mushrooms(uint32_t seed) {
    Pic p(32, 32);
    Dice d(seed);
    for (int k = 0; k < 4; ++k) {
        // Dice fixes the cap centre and radius, so seeds 1 and 2 give two different clumps. Each
        // stem drops r + 3 rows below the cap's centre.
        const float x = float(d.range(7, 25)), y = float(d.range(10, 26)), r = float(d.range(3, 6));
        fillRect(p, int(x) - 1, int(y), 3, int(r) + 3, 27);
        fillEllipse(p, x + 1, y + 1, r, r * 0.7f, 6);
        shadedEllipse(p, x, y, r, r * 0.7f, Ramp{{12, 10, 9, 8, 25}});
        p.set(int(x) - 1, int(y) - 1, 21);
    }
    return p;
}

Pic bigCrystals() {
    Pic p(48, 48);
    const float spikes[6][4] = {{16, 44, 14, -0.35f}, {24, 46, 19, 0.0f}, {31, 44, 15, 0.3f},
                                {20, 46, 9, -0.7f},   {36, 45, 8, 0.65f}, {27, 46, 11, 0.15f}};
    fillEllipse(p, 26, 44, 16, 4, 6);
    for (const auto& s : spikes) {
        const float bx = s[0], by = s[1], len = s[2] * 2, lean = s[3];
        const float tx = bx + lean * len, ty = by - len;
        // Like crystals, but with 17 lines per spike for wider shafts, over a shared shadow at the
        // base.
        for (float w = -4; w <= 4; w += 0.5f)
            thickLine(p, bx + w, by, tx, ty, 0.5f, crystal.pick(0.55f - w * 0.1f, int(bx + w), int(by)));
        p.set(int(tx), int(ty), 25);
    }
    return p;
}

Pic ledge() {
    Pic p(64, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) {
            // If noise lies in 0..1, the top edge wanders between rows 8 and 13 and the bottom
            // between 22 and 26. The first fifth of the thickness is the lit rim.
            const float top = 8 + 5 * noise(float(x), 0, 12, 241);
            const float bottom = 26 - 4 * noise(float(x), 5, 10, 242);
            if (float(y) < top || float(y) > bottom) continue;
            const float t = (float(y) - top) / (bottom - top);
            p.set(x, y, t < 0.2f ? rock.pick(0.95f, x, y) : rock.pick(0.75f - 0.7f * t, x, y));
        }
    outline(p, 6);
    return p;
}

Pic skeleton() {
    Pic p(48, 32);
    line(p, 6, 16, 42, 15, 27);
    line(p, 6, 17, 42, 16, 29);
    // Six rib pairs at x = 12..37, slanting 3 pixels back toward the tail, 10 rows above and below
    // the spine.
    for (int k = 0; k < 6; ++k) {
        const int x = 12 + 5 * k;
        thickLine(p, float(x), 16, float(x - 3), 6, 0.8f, 27);
        thickLine(p, float(x), 16, float(x - 3), 26, 0.8f, 29);
    }
    shadedEllipse(p, 42, 15, 5, 4, Ramp{{9, 31, 29, 27, 25}});
    p.set(43, 14, 0);
    return p;
}

Pic roots() {
    Pic p(48, 32);
    for (int k = 0; k < 6; ++k) {
        // Six roots from the top row, 8 pixels apart, starting at 1.4 to 1.8 rad, nearly straight
        // down. Each takes 30 unit steps and curls 0.05 rad per step, alternating direction.
        float x = 4 + 8 * float(k), y = 2, a = 1.4f + 0.2f * float(k % 3);
        for (int s = 0; s < 30; ++s) {
            p.set(int(x), int(y), s % 3 ? 15 : 1);
            p.set(int(x) + 1, int(y), 6);
            x += std::cos(a);
            y += std::sin(a);
            a += (k % 2 ? 0.05f : -0.05f);
        }
    }
    return p;
}

Pic cavePad(int w, int h) {
    Pic p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float dx = (float(x) + 0.5f - float(w) / 2) / (float(w) / 2 - 1);
            const float dy = (float(y) + 0.5f - float(h) / 2) / (float(h) / 2 - 1);
            // d is the squared normalised distance. Below 0.5, about 0.71 of the radius, is the
            // dark centre; outside it, the moss darkens from pick 0.6 toward 0.1 at the rim.
            const float d = dx * dx + dy * dy;
            if (d < 1) p.set(x, y, d < 0.5f ? Ramp{{0, 6, 15}}.pick(d, x, y) : moss.pick(1.1f - d, x, y));
        }
    return p;
}

// A landmark across the whole map: an old stone causeway over the cave's water, slabs in
// 32-pixel courses on pillars every 64 pixels, moss along its edges.
Pic causeway() {
    Pic p(384, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 384; ++x) {
            // Rows 0-3 and 60-63 stay unset.
            if (y < 4 || y >= 60) continue;
            uint8_t v = water.pick(0.2f + 0.6f * tileNoise(x, y, 4, 71), x, y);
            if (y >= 18 && y < 46) {
                v = rock.pick(0.75f - 0.012f * float(y - 18), x, y);
                // Slabs break every 32 pixels and along row 31. Row 18 is a lit edge and row 45 a
                // dark one.
                if (x % 32 == 0 || y == 31) v = 6;  // joints
                if (y == 18) v = 16;
                if (y == 45) v = 6;
            } else if ((x % 64) >= 24 && (x % 64) < 40 && y >= 46 && y < 58) {
                v = rock.pick(0.5f - 0.02f * float(y - 46), x, y);  // pillars standing in the water
            } else if ((y == 16 || y == 17 || y == 46 || y == 47) && (x * 7 + y) % 5 < 3) {
                v = moss.pick(0.6f, x, y);
            }
            p.set(x, y, v);
        }
    return p;
}

// The way in: the cave narrows between two rock promontories hung with crystals, the water
// running through the gap in the middle (columns 9-14).
Pic caveMouth() {
    Pic p(384, 96);
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 384; ++x) {
            // At row 48 the reach is about 134 pixels. At row 0 the squared term removes 46,
            // leaving about 90, so each promontory juts farthest at mid-height.
            const float reach = 136 + 12 * std::sin(float(y) * 0.2f) - 0.02f * float((y - 48) * (y - 48));
            const bool left = float(x) < reach, right = float(383 - x) < reach;
            if (left || right) {
                const float edge = left ? reach - float(x) : reach - float(383 - x);
                // The rock brightens with depth, up to +0.6 at 60 pixels in. The two pixels
                // nearest the edge are overwritten with outline 6.
                p.set(x, y, rock.pick(0.25f + std::min(0.6f, edge / 60) + 0.15f * tileNoise(x, y, 4, 231), x, y));
                if (edge < 2) p.set(x, y, 6);
            } else {
                p.set(x, y, water.pick(0.3f + 0.3f * tileNoise(x, y, 4, 232), x, y));
            }
        }
    for (int k = 0; k < 10; ++k) {  // crystal clusters along both rims
        // Clusters run down rows 8 to 89, near x = 110 ± 12. They are mirrored at 383 - x on the
        // other rim.
        const float y = 8 + 9 * float(k), x = 110 + 12 * std::sin(float(k) * 1.7f);
        for (float side : {0.0f, 1.0f}) {
            const float cx = side > 0 ? 383 - x : x;
            fillPolygon(p, {cx - 4, y + 4, cx + 4, y + 4, cx, y - 8}, 25);
            // The right half of each crystal is redrawn in 9, shading it against 25 on the left.
            fillPolygon(p, {cx, y + 4, cx + 4, y + 4, cx, y - 8}, 9);
        }
    }
    return p;
}

void underworld2(Forged& f) {
    // Every texture, block and map tile below goes into this one bank, which writeUnderworld then
    // saves.
    TileBank bank(2);
    const Transition t =
        makeTransition(bank, caveFloor,
                       {caveFloor, caveVariant(1), caveVariant(2), caveMarked(20), caveMarked(21), caveMarked(22),
                        caveMarked(23), caveMarked(25), caveMarked(30), caveMarked(38), caveMarked(43)},
                       caveWater, {}, 24, 6, 231, 0.45f, 28);
    const Block crys = makeBlock(bank, crystals(), caveFloor), stal = makeBlock(bank, stalagmite(), caveFloor);
    const Block mossy = makeBlock(bank, mossPatch(), caveFloor), rockBlock = makeBlock(bank, boulder(), caveFloor);
    const Block shrooms1 = makeBlock(bank, mushrooms(1), caveFloor),
                shrooms2 = makeBlock(bank, mushrooms(2), caveFloor);
    const Block crystalBig = makeBlock(bank, bigCrystals(), caveFloor), ridge = makeBlock(bank, ledge(), caveFloor);
    const Block bones = makeBlock(bank, skeleton(), caveFloor), rootBlock = makeBlock(bank, roots(), caveFloor);
    // These divide exactly to 474, 366 and 41.
    const Block shelter = makeBlock(bank, cavePad(32, 48), caveFloor, 37920 / 80);
    const Block bean = makeBlock(bank, cavePad(48, 64), caveFloor, 29280 / 80);
    const Block nest = makeBlock(bank, cavePad(48, 48), caveFloor, 3280 / 80);

    MapBuilder map;
    map.terrain([](int cx, int cy) {
        // The river's centre column wanders 12 ± 7. Example cx = 0, cy = 0: river = 0.5, so the
        // fractal must exceed 0.42 + 0.35 = 0.77. At cx = 12 it need only exceed 0.42.
        const float river = std::fabs(float(cx) - 12 - 7 * std::sin(float(cy) * 0.045f)) / 24.0f;
        return fractal(float(cx) * 16, float(cy) * 16, 60, 5151) - river * 0.7f > 0.42f;
    });
    Scatter s;
    s.keepOut = arenas(2);
    // The causeways: landmarks at a third and two thirds of the way (rows 340 and 170).
    const Block bridge = makeBlock(bank, causeway(), caveFloor);
    const Block mouth = makeBlock(bank, caveMouth(), caveFloor);
    placeGates(map, mouth, bridge, {340, 170});
    clearArenas(map, s);
    // Both blocks are 2 tiles wide, so the walls take columns 0-1 and 22-23. They swap every two
    // rows and are opposite on the two sides.
    for (const auto& a : s.keepOut)
        for (int r = a.first; r + 2 <= a.second; r += 2) {
            put(map, (r / 2) % 2 ? stal : crys, 0, r);
            put(map, (r / 2) % 2 ? crys : stal, 22, r);
        }
    Dice dice(222);
    Scatter calm = withBreathingSpace(s);
    // shelter is listed twice. The predicate keeps any block 4 tiles tall, which here is only
    // bean, to spots ending by column 22.
    calm.run(map, dice, {&shelter, &bean, &nest, &shelter}, 40, 130, 500, 4,
             [](const Block* b, int c, int) { return b->h != 4 || c + b->w <= 22; });
    s.run(map, dice, {&crys, &stal, &mossy, &rockBlock, &shrooms1, &shrooms2, &crystalBig, &ridge, &bones, &rootBlock},
          140, 140, 505, 2);
    writeUnderworld(f, bank, map, t, "BACK2F.B", "BACK2S.B", "STAGE2");
}

}  // namespace

void forgeUnderworld2(Forged& f) {
    // The only entry point from outside; the work stays in the anonymous namespace.
    underworld2(f);
}

}  // namespace forge
