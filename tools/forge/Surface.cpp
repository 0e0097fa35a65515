// The planet surface: dusty olive ground with patches of scrub, a road net in
// the road colour (entry 11) that the tanks drive on, domes, factories,
// craters, the concrete pads of the ground objects and the three entrance
// shafts into the planet.
#include "tools/forge/TileBank.h"
#include "tools/forge/Worlds.h"

#include <algorithm>
#include <cmath>

namespace forge {

namespace {

// mainPalette entries by role.
const uint8_t road = 11, roadDark = 12, kerb = 9, kerbLight = 8;
const Ramp dust{{15, 1, 20, 16, 28}};
const Ramp scrub{{5, 5, 4, 4, 3}};
const Ramp leaves{{5, 4, 3, 21}};
const Ramp concrete{{31, 30, 29, 27, 26}};
const Ramp metal{{12, 10, 9, 8, 31, 29, 27, 26, 25}};
const Ramp dark{{0, 6, 15, 1}};

uint8_t groundA(int x, int y) {
    const float n = 0.55f * tileNoise(x, y, 4, 11) + 0.45f * tileNoise(x, y, 8, 12);
    // Kept in the darker half of the ramp: in the later visits this ground turns grey and blue,
    // and the blue laser shots must still stand out on it.
    return dust.pick(0.06f + 0.5f * n, x, y);
}

Texture pebbled(uint32_t seed) {
    return [seed](int x, int y) -> uint8_t {
        const uint32_t h = hash3(x, y, seed);
        if (x > 1 && x < 14 && y > 1 && y < 14 && (h & 63) == 0) return (h >> 8) & 1 ? 28 : 6;
        return groundA(x, y);
    };
}

// Plain ground with a small feature inside the tile (its border stays the plain texture, so it
// joins any neighbour): a crack, a tuft of scrub, a scatter of stones or a dry rut. Many such
// variants keep the open ground from repeating visibly.
Texture marked(uint32_t seed) {
    return [seed](int x, int y) -> uint8_t {
        if (x < 2 || x > 13 || y < 2 || y > 13) return groundA(x, y);
        const int kind = int(seed % 4);
        const uint32_t h = hash3(x, y, seed);
        switch (kind) {
        case 0: {  // a crack wandering across
            const int cx = 4 + int(seed / 4 % 8) + int(std::lround(2.0 * std::sin(float(y) * 0.7f + float(seed))));
            if (x == cx && y > 3 && y < 12) return 6;
            if (x == cx + 1 && y > 4 && y < 11) return 28;
            break;
        }
        case 1:  // a tuft of scrub
            if (std::hypot(float(x) - 7.5f, float(y) - 8.0f) < 2.5f + float(h & 1)) return (h >> 3) & 1 ? 5 : 4;
            break;
        case 2:  // stones
            if ((h & 31) == 0) return 28;
            if ((h & 31) == 1) return 6;
            break;
        default:  // a dry rut
            if (std::abs(x - y) <= 0 && x > 3 && x < 12) return 15;
            if (std::abs(x - y) == 1 && x > 3 && x < 12) return 16;
            break;
        }
        return groundA(x, y);
    };
}

uint8_t groundB(int x, int y) {
    // Clumps of scrub: dark undergrowth with lighter tops.
    const float n = 0.7f * tileNoise(x, y, 4, 21) + 0.3f * tileNoise(x, y, 8, 22);
    return scrub.pick(0.05f + 0.8f * n, x, y);
}

Texture bushy(uint32_t seed) {
    return [seed](int x, int y) -> uint8_t {
        const uint32_t h = hash3(x, y, seed);
        if (x > 2 && x < 13 && y > 2 && y < 13 && (h & 127) == 0) return 21;  // flowers
        return groundB(x, y);
    };
}

// A concrete slab with a darker border and bolts.
void slab(Pic& p, int x, int y, int w, int h) {
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            const float n = noise(float(i), float(j), 6, 5);
            p.set(x + i, y + j, concrete.pick(0.2f + 0.5f * n, x + i, y + j));
        }
    frameRect(p, x, y, w, h, 10);
    frameRect(p, x + 1, y + 1, w - 2, h - 2, 27);
    for (int k = 0; k < 4; ++k) p.set(x + 3 + (k & 1) * (w - 7), y + 3 + (k >> 1) * (h - 7), 9);
}


Pic dome(int size) {
    Pic p(size, size);
    const float c = float(size) / 2, r = c - 3;
    fillEllipse(p, c + 1, c + 1, r + 2, r + 2, 6);
    ring(p, c, c, r - 1, r + 1.5f, 10);
    shadedEllipse(p, c, c, r - 1, r - 1, metal);
    // Window band and a beacon.
    for (int i = -int(r) + 3; i < int(r) - 2; i += 3) p.set(int(c) + i, int(c + r * 0.35f), (i / 3) % 2 ? 24 : 22);
    fillEllipse(p, c - r * 0.3f, c - r * 0.35f, 1.5f, 1.5f, 2);
    return p;
}

Pic factory() {
    Pic p(64, 48);
    fillRect(p, 4, 6, 56, 38, 6);
    for (int j = 0; j < 36; ++j)
        for (int i = 0; i < 54; ++i)
            p.set(3 + i, 4 + j, metal.pick(0.45f + 0.15f * float((i / 9) % 2) - 0.012f * float(j), i, j));
    // Roof ridges.
    for (int i = 3; i < 57; i += 9) {
        line(p, i, 4, i, 39, 10);
        line(p, i + 1, 4, i + 1, 39, 27);
    }
    frameRect(p, 3, 4, 54, 36, 12);
    // Chimneys with glowing tops.
    for (int k = 0; k < 2; ++k) {
        const int cx = 14 + 30 * k;
        fillEllipse(p, float(cx) + 2, 13, 5, 5, 6);
        shadedEllipse(p, float(cx), 11, 5, 5, metal);
        fillEllipse(p, float(cx), 11, 2.5f, 2.5f, 23);
        p.set(cx, 11, 22);
    }
    // Loading door.
    fillRect(p, 24, 34, 16, 6, 12);
    for (int i = 25; i < 39; i += 2) line(p, i, 35, i, 39, 10);
    return p;
}

Pic silos() {
    Pic p(32, 32);
    for (int k = 0; k < 2; ++k) {
        const float cx = 9 + 14 * k, cy = 10 + 12 * k;
        fillEllipse(p, cx + 2, cy + 2, 7, 7, 6);
        shadedEllipse(p, cx, cy, 7, 7, Ramp{{10, 9, 8, 29, 26, 25}});
        ring(p, cx, cy, 3, 4, 10);
    }
    return p;
}

Pic tower() {
    Pic p(32, 32);
    fillRect(p, 9, 9, 18, 18, 6);
    for (int j = 0; j < 18; ++j)
        for (int i = 0; i < 18; ++i) p.set(7 + i, 7 + j, metal.pick(0.7f - 0.02f * float(i + j), i, j));
    frameRect(p, 7, 7, 18, 18, 12);
    fillRect(p, 11, 11, 10, 10, 10);
    fillRect(p, 12, 12, 8, 8, 24);
    p.set(13, 13, 2);
    line(p, 16, 2, 16, 7, 27);
    p.set(16, 1, 23);
    return p;
}

Pic radar() {
    Pic p(32, 32);
    fillRect(p, 12, 18, 8, 10, 10);
    fillEllipse(p, 17, 15, 12, 8, 6);
    fillEllipse(p, 15, 13, 12, 8, 27);
    fillEllipse(p, 15, 14, 9, 5.5f, 29);
    fillEllipse(p, 16, 15, 5, 3, 31);
    line(p, 15, 13, 22, 5, 10);
    p.set(22, 4, 22);
    return p;
}

Pic crater(int size, uint32_t seed) {
    Pic p(size, size);
    const float c = float(size) / 2, r = c - 2.5f;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const float dx = float(x) + 0.5f - c, dy = float(y) + 0.5f - c;
            const float d = std::sqrt(dx * dx + dy * dy) / r;
            const float n = 0.15f * (noise(float(x), float(y), 4, seed) - 0.5f);
            if (d + n > 1.15f) continue;
            const float lit = (-dx - dy) / (r * 1.414f);  // -1..1, light from upper left
            if (d + n > 0.8f)
                p.set(x, y, dust.pick(0.55f + 0.45f * lit, x, y));  // raised rim
            else
                p.set(x, y, dark.pick(0.55f - 0.45f * lit + 0.2f * d, x, y));  // bowl
        }
    return p;
}

Pic landingPad() {
    Pic p(48, 48);
    slab(p, 2, 2, 44, 44);
    ring(p, 24, 24, 14, 16, 22);
    fillRect(p, 17, 15, 3, 18, 2);
    fillRect(p, 28, 15, 3, 18, 2);
    fillRect(p, 20, 23, 8, 3, 2);
    for (int k = 0; k < 4; ++k) p.set(4 + (k & 1) * 39, 4 + (k >> 1) * 39, 22);
    return p;
}

Pic trees(uint32_t seed) {
    Pic p(32, 32);
    Dice d(seed);
    for (int k = 0; k < 5; ++k) {
        const float x = float(d.range(7, 25)), y = float(d.range(7, 25)), r = float(d.range(4, 7));
        fillEllipse(p, x + 2, y + 2, r, r, 6);
        shadedEllipse(p, x, y, r, r, leaves);
    }
    return p;
}

Pic huts() {
    Pic p(64, 32);
    for (int k = 0; k < 3; ++k) {
        const int x = 4 + 20 * k, y = 6 + 6 * (k % 2);
        fillRect(p, x + 2, y + 2, 16, 14, 6);
        fillRect(p, x, y, 16, 14, 28);
        fillRect(p, x, y, 16, 7, 13);
        line(p, x, y + 7, x + 15, y + 7, 1);
        fillRect(p, x + 6, y + 10, 4, 4, 12);
        p.set(x + 12, y + 3, 22);
    }
    return p;
}

Pic fuelTanks() {
    Pic p(48, 32);
    for (int k = 0; k < 2; ++k) {
        const float y = 9 + 13 * float(k);
        fillRect(p, 6, int(y) - 3, 38, 10, 6);
        for (int x = 4; x < 42; ++x)
            for (int j = -5; j <= 5; ++j) p.set(x, int(y) + j, metal.pick(0.8f - 0.07f * float(j + 5), x, int(y) + j));
        fillEllipse(p, 4, y, 3, 5, 27);
        fillEllipse(p, 42, y, 3, 5, 9);
        line(p, 14, int(y) - 5, 14, int(y) + 5, 10);
        line(p, 30, int(y) - 5, 30, int(y) + 5, 10);
    }
    return p;
}

Pic rocks(uint32_t seed) {
    Pic p(32, 32);
    Dice d(seed);
    for (int k = 0; k < 4; ++k) {
        const float x = float(d.range(7, 24)), y = float(d.range(8, 24));
        const float rx = float(d.range(3, 7)), ry = float(d.range(3, 5));
        fillEllipse(p, x + 2, y + 2, rx, ry, 6);
        shadedEllipse(p, x, y, rx, ry, dust);
    }
    return p;
}

Pic mast() {
    Pic p(32, 32);
    fillEllipse(p, 18, 27, 7, 3, 6);
    for (int y = 2; y < 27; ++y) {
        p.set(15, y, 9);
        p.set(16, y, 27);
        if (y % 4 == 0) line(p, 13, y, 18, y, 10);
    }
    p.set(16, 1, 23);
    p.set(15, 1, 22);
    return p;
}

// Pads under the ground objects: the object is drawn on top by the game;
// what shows here is what stays after it is destroyed.
Pic hangarPad() {
    Pic p(64, 32);
    slab(p, 0, 0, 64, 32);
    fillRect(p, 8, 0, 48, 6, road);
    for (int i = 4; i < 60; i += 8) fillRect(p, i, 27, 4, 2, 22);
    return p;
}

Pic turretPad() {
    Pic p(48, 48);
    fillEllipse(p, 25, 25, 21, 21, 6);
    fillEllipse(p, 24, 24, 21, 21, 10);
    ring(p, 24, 24, 17, 20, 9);
    fillEllipse(p, 24, 24, 16, 16, 31);
    ring(p, 24, 24, 11, 12, 30);
    for (int k = 0; k < 8; ++k) {
        const float a = float(k) * 0.785f;
        p.set(int(24 + 18.5f * std::cos(a)), int(24 + 18.5f * std::sin(a)), 27);
    }
    return p;
}

Pic targetPad(int style) {
    Pic p(32, 32);
    slab(p, 1, 1, 30, 30);
    switch (style) {
    case 0:  // hazard stripes
        for (int i = 0; i < 30; ++i)
            if (((i / 3) & 1) == 0) {
                p.set(1 + i, 3, 22);
                p.set(1 + i, 28, 22);
            }
        break;
    case 1: ring(p, 16, 16, 9, 11, 7); break;
    case 2:
        fillRect(p, 6, 6, 20, 20, 10);
        fillRect(p, 8, 8, 16, 16, 9);
        break;
    case 3:
        line(p, 5, 5, 26, 26, 24);
        line(p, 26, 5, 5, 26, 24);
        break;
    default:  // gun emplacement: sandbag ring
        for (int k = 0; k < 12; ++k) {
            const float a = float(k) * 0.5236f;
            fillEllipse(p, 16 + 11 * std::cos(a), 16 + 11 * std::sin(a), 3, 2.5f, k % 2 ? 28 : 13);
        }
        fillEllipse(p, 16, 16, 7, 7, 1);
        break;
    }
    return p;
}

Pic entrancePad() {
    Pic p(64, 64);
    fillEllipse(p, 33, 33, 30, 30, 6);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const float dx = float(x) + 0.5f - 32, dy = float(y) + 0.5f - 32;
            const float d = std::sqrt(dx * dx + dy * dy);
            if (d > 29) continue;
            if (d > 22) {
                const float a = std::atan2(dy, dx);
                p.set(x, y, (int(std::floor(a * 4.0f)) & 1) ? 22 : 12);  // warning ring
            } else if (d > 19) {
                p.set(x, y, metal.pick(0.6f - dy / 40.0f, x, y));
            } else {
                p.set(x, y, Ramp{{0, 0, 12, 6, 10}}.pick(0.1f + 0.6f * (1 - d / 19) * (0.5f - dy / 40), x, y));
            }
        }
    for (int k = 0; k < 8; ++k) {
        const float a = float(k) * 0.785f + 0.39f;
        fillEllipse(p, 32 + 25.5f * std::cos(a), 32 + 25.5f * std::sin(a), 1.5f, 1.5f, 2);
    }
    return p;
}

// Roads: 4 tiles wide running up, 2 tiles tall running across. Kerbs are
// outside the road colour so the tank's colour test sees only asphalt.
Pic roadTile(int kind) {
    Pic p(16, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            uint8_t v = road;
            if (kind == 1 && x < 3) v = x == 2 ? kerbLight : kerb;
            if (kind == 2 && x > 12) v = x == 13 ? kerbLight : kerb;
            if (kind == 3 && y < 3) v = y == 2 ? kerbLight : kerb;
            if (kind == 4 && y > 12) v = y == 13 ? kerbLight : kerb;
            p.set(x, y, v);
        }
    // Worn edges beside the kerbs, outside the lane the tanks drive in.
    if (kind == 1)
        for (int y = 0; y < 16; y += 3) p.set(3, y, roadDark);
    if (kind == 2)
        for (int y = 1; y < 16; y += 3) p.set(12, y, roadDark);
    return p;
}

// --- Set pieces: the landmarks the surface is built around. Their repeating parts are drawn
// with a period of 16 or 32 pixels so identical tiles are stored once.

// The fortress wall across the whole map before the end of a lap: crenellated stone courses, two
// round towers with beacons and a gate over the road at columns 10-13.
Pic fortressWall() {
    Pic p(384, 64);
    for (int y = 6; y < 52; ++y)
        for (int x = 0; x < 384; ++x) {
            const int course = (y - 6) / 8, bx = (x + (course % 2) * 8) % 16;
            uint8_t v = metal.pick(0.62f - 0.008f * float(y), x, y);
            if ((y - 6) % 8 == 7 || bx == 15) v = 12;  // mortar
            if ((y - 6) % 8 == 0 && bx != 15) v = 29;  // lit upper edge of each stone
            p.set(x, y, v);
        }
    for (int x = 0; x < 384; ++x) {
        // Merlons along the top, a walkway line and the shadow the wall throws.
        if (x % 16 < 10) fillRect(p, x, 0, 1, 6, x % 16 == 0 ? 27 : 31);
        p.set(x, 6, 26);
        for (int y = 52; y < 58; ++y) p.set(x, y, (x + y) % 2 ? 6 : 12);
    }
    // Towers.
    for (int cx : {48, 336}) {
        fillEllipse(p, float(cx), 34, 19, 22, 12);
        shadedEllipse(p, float(cx), 32, 17, 20, metal);
        for (int k = -2; k <= 2; ++k) fillRect(p, cx + 6 * k - 2, 14, 4, 6, 12);  // arrow slits
        fillEllipse(p, float(cx), 28, 7, 7, 12);
        shadedEllipse(p, float(cx), 27, 6, 6, Ramp{{6, 7, 23, 22}});  // the beacon
    }
    // The gate: a dark arch with a glowing portcullis, between two buttresses.
    fillRect(p, 156, 0, 72, 58, 12);
    for (int y = 0; y < 56; ++y)
        for (int x = 158; x < 226; ++x) p.set(x, y, metal.pick(0.75f - 0.01f * float(y), x, y));
    fillRect(p, 168, 18, 48, 40, ink::black);
    fillEllipse(p, 192, 18, 24, 10, ink::black);
    for (int x = 172; x < 214; x += 6) line(p, x, 14, x, 57, 7);
    for (int y = 22; y < 56; y += 8) line(p, 170, y, 214, y, 7);
    for (int k = 0; k < 4; ++k) p.set(164 + k * 18, 6, k % 2 ? 22 : 23);
    return p;
}

// A river across the map with rocky banks and a road bridge at columns 10-13.
Pic riverCrossing() {
    Pic p(384, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 384; ++x) {
            const int edge = 6 + (((x / 8) * 5) % 3);  // a ragged bank, repeating every 24 tiles' worth
            const bool bank = y < edge || y >= 64 - edge;
            if (bank) {
                if (y < 3 || y >= 61) continue;  // the ground shows at the very edges
                p.set(x, y, dark.pick(0.5f + 0.3f * tileNoise(x, y, 4, 41), x, y));
                continue;
            }
            uint8_t v = 14;
            if (y == edge || y == 63 - edge) v = 12;               // wet rim
            if ((x + 3 * (y / 6)) % 32 < 5 && y % 6 == 2) v = 24;  // ripples drifting across
            p.set(x, y, v);
        }
    // The bridge: piers in the water, a deck with railings, the road running over it.
    fillRect(p, 158, 0, 68, 64, 12);
    for (int y = 0; y < 64; ++y)
        for (int x = 160; x < 224; ++x) {
            uint8_t v = road;
            if (x < 164 || x >= 220) v = y % 8 < 2 ? 12 : 29;  // railings with posts
            p.set(x, y, v);
        }
    for (int x : {162, 221}) fillRect(p, x - 2, 20, 4, 24, 6);  // pier shadows on the deck edge
    return p;
}

// The landing field where a lap begins and the final battle is fought: a concrete apron of
// 32-pixel slabs with a painted landing ring, edge lights and beacon masts. It fills the last 16
// rows of the map exactly: at the opening the picture shows those rows rolled round (the rows
// below the map's end repeat its last 16), so its top edge must meet its bottom edge cleanly.
Pic landingField() {
    // Mid-grey tarmac (tinted with the surface palette of the lap): the heads-up display's white
    // digits and the pages shown over the field (the game-over page, the final battle) stand out
    // on it, where they were lost on light concrete.
    static const Ramp tarmac{{20, 20, 16, 16, 28}};
    Pic p(256, 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            uint8_t v = tarmac.pick(0.35f + 0.3f * tileNoise(x, y, 2, 51), x, y);
            if (x % 32 == 0 || y % 32 == 0) v = 12;  // slab joints
            p.set(x, y, v);
        }
    for (int y = 0; y < 256; ++y) {
        p.set(0, y, 12);
        p.set(1, y, 27);
        p.set(254, y, 27);
        p.set(255, y, 12);
    }
    for (int k = 0; k < 8; ++k) {  // edge lights down both sides
        p.set(5, 16 + 32 * k, 24);
        p.set(250, 16 + 32 * k, 24);
    }
    // The landing ring with its cross.
    ring(p, 128, 128, 56, 62, 26);
    ring(p, 128, 128, 62, 64, 7);
    ring(p, 128, 128, 24, 28, 26);
    fillRect(p, 124, 70, 8, 116, 26);
    fillRect(p, 70, 124, 116, 8, 26);
    fillEllipse(p, 128, 128, 10, 10, 7);
    fillEllipse(p, 128, 128, 5, 5, 23);
    // Beacon masts at the four corners.
    for (int cx : {28, 228})
        for (int cy : {40, 216}) {
            fillEllipse(p, float(cx) + 2, float(cy) + 2, 9, 9, 6);
            shadedEllipse(p, float(cx), float(cy), 8, 8, metal);
            fillEllipse(p, float(cx), float(cy), 3, 3, 23);
        }
    return p;
}

}  // namespace

void forgeSurface(Forged& f) {
    TileBank bank(0);
    const Texture a = groundA;
    const Transition t = makeTransition(bank, a,
                                        {a, pebbled(1), pebbled(2), pebbled(3), marked(10), marked(11), marked(12),
                                         marked(13), marked(18), marked(21), marked(22), marked(31)},
                                        groundB, {bushy(4), bushy(5), bushy(6)}, 5, 1, 31);
    const int roadMid = bank.add(roadTile(0)), roadLeft = bank.add(roadTile(1));
    const int roadRight = bank.add(roadTile(2)), crossTop = bank.add(roadTile(3));
    const int crossBottom = bank.add(roadTile(4));

    struct Block {
        std::vector<int> slots;
        int w, h;
    };
    auto block = [&](const Pic& pic, int bl = -1, int next = -1) {
        return Block{bank.addBlock(overGround(pic, a), bl, next), pic.w / 16, pic.h / 16};
    };
    const Block domeBig = block(dome(48)), domeSmall = block(dome(32)), fact = block(factory());
    const Block silo = block(silos()), tow = block(tower()), dish = block(radar());
    const Block craterBig = block(crater(48, 3)), craterSmall = block(crater(32, 4)),
                craterSmall2 = block(crater(32, 9));
    const Block pad = block(landingPad());
    const Block grove1 = block(trees(1)), grove2 = block(trees(2)), grove3 = block(trees(3));
    const Block village = block(huts()), fuel = block(fuelTanks());
    const Block rocks1 = block(rocks(5)), rocks2 = block(rocks(6)), antenna = block(mast());
    const Block hangar = block(hangarPad(), 640 / 80);
    const Block turret = block(turretPad(), 24960 / 80);
    const Block targetPair = block(targetPad(0), 22080 / 80, 23760 / 80);
    const Block target200 = block(targetPad(1), 23840 / 80);
    const Block target400 = block(targetPad(2), 23920 / 80);
    const Block blinker = block(targetPad(3), 32800 / 80);
    const Block gunA = block(targetPad(4), 22800 / 80);
    const Block gunB = block(targetPad(4), 22960 / 80);
    const Block shaft = block(entrancePad());

    MapBuilder map;
    map.terrain([](int cx, int cy) {
        if (cy < 4 || cy > 496)  // plain ground where the map loops and the game opens
            return false;
        return fractal(float(cx) * 16, float(cy) * 16, 90, 777) > 0.56f;
    });
    auto put = [&](const Block& b, int c, int r) { map.stamp(b.slots, c, r, b.w, b.h); };

    // The three entrance shafts: the game places the entrance object over
    // the two rows above the row at the top of the picture, at its column.
    for (const FixedLine& e : fixedLines(0)) {
        const int row = lineToMapRow(e.scrollLine);
        put(shaft, e.column - 1, row - 3);
    }

    // Set pieces. The landing field (rows 496-511) is where a lap opens and where the final boss
    // is fought while the scroll holds at line 240 (rows 497-511 on screen). Before the end of a
    // lap the way leads over a river bridge (rows 20-23) and up a road (rows 10-19) to the gate
    // of the fortress wall (rows 6-9); rows 0-3 stay plain for the seam where a lap begins again.
    put(block(landingField()), 4, 496);
    put(block(riverCrossing()), 0, 20);
    put(block(fortressWall()), 0, 6);
    for (int r = 10; r < 20; ++r) {
        map.set(10, r, roadLeft);
        map.set(11, r, roadMid);
        map.set(12, r, roadMid);
        map.set(13, r, roadRight);
    }
    map.clearGround(0, 4, 24, 22);
    map.clearGround(4, 496, 16, 16);

    // Cross roads every 40-odd rows, with the hangar roads joining them.
    Dice dice(2024);
    std::vector<int> crossRows;
    for (int r = 470; r > 20; r -= dice.range(36, 52)) {
        if (!map.free(0, r, 24, 2)) continue;
        crossRows.push_back(r);
        for (int c = 0; c < 24; ++c) {
            map.set(c, r, crossTop);
            map.set(c, r + 1, crossBottom);
        }
        map.clearGround(0, r, 24, 2);
    }

    // Hangars (lines 1,000..7,999 only) with a road running up from the
    // door to the next cross road. More of them further in.
    for (int r = 440; r > 24;) {
        const float progress = float(511 - r) / 511.0f;
        const int c = dice.range(1, 19);
        const int top = [&] {
            for (int cr : crossRows)
                if (cr < r - 12) return cr + 2;
            return r - 12;
        }();
        bool clear = map.free(c, r - 1, 4, 2);
        for (int y = top; y < r - 1 && clear; ++y)
            clear = map.free(c, y, 4, 1) || map.at(c, y) == crossTop || map.at(c, y) == crossBottom;
        if (clear && r - top < 40) {
            put(hangar, c, r - 1);
            for (int y = top; y < r - 1; ++y) {
                map.set(c, y, roadLeft);
                map.set(c + 1, y, roadMid);
                map.set(c + 2, y, roadMid);
                map.set(c + 3, y, roadRight);
            }
            map.clearGround(c, top, 4, r - 1 - top);
            // Where the road meets the cross road, the kerbs give way.
            if (map.at(c, top - 1) == crossBottom)
                for (int x = c; x < c + 4; ++x) {
                    map.set(x, top - 1, roadMid);
                    map.set(x, top - 2, roadMid);
                }
            r -= dice.range(14, int(34 - 16 * progress));
        } else {
            r -= 3;
        }
    }

    // Ground targets: density rises along the map.
    struct Kind {
        const Block* b;
        int weight;
    };
    const Kind targets[] = {{&turret, 4},  {&targetPair, 2}, {&target200, 3}, {&target400, 2},
                            {&blinker, 2}, {&gunA, 3},       {&gunB, 3}};
    for (int r = 490; r > 8; --r) {
        const float progress = float(511 - r) / 511.0f;
        if (dice.below(1000) >= int(40 + 110 * progress)) continue;
        int pick = dice.below(19);
        const Kind* k = &targets[0];
        for (const Kind& kind : targets) {
            if (pick < kind.weight) {
                k = &kind;
                break;
            }
            pick -= kind.weight;
        }
        const int c = dice.range(0, 24 - k->b->w);
        if (map.free(c, r - k->b->h + 1, k->b->w, k->b->h)) put(*k->b, c, r - k->b->h + 1);
    }

    // Buildings and craters fill the rest.
    const Block* scenery[] = {&domeBig,   &domeSmall,   &fact,         &silo,   &tow,    &dish,
                              &craterBig, &craterSmall, &craterSmall2, &pad,    &grove1, &grove2,
                              &grove3,    &village,     &fuel,         &rocks1, &rocks2, &antenna};
    const int sceneryCount = int(sizeof scenery / sizeof scenery[0]);
    for (int r = 494; r > 6; --r)
        for (int tries = 0; tries < 2; ++tries) {
            if (!dice.chance(22)) continue;
            const Block* b = scenery[dice.below(sceneryCount)];
            const int c = dice.range(0, 24 - b->w);
            if (map.free(c, r - b->h + 1, b->w, b->h) && r - b->h + 1 > 5) put(*b, c, r - b->h + 1);
        }

    map.resolve(t);
    bank.write(f, "BACK0F.B", "BACK0S.B");
    f.files["STAGE0"] = map.words();
}

}  // namespace forge
