// Underworld 1, organic: living flesh with veins, dark pits, bone ribs, eyes
// and tendrils. Its map keeps the two boss stretches clear.
#include "tools/forge/UnderworldKit.h"

namespace forge {

namespace {

using namespace kit;

// Dark maroon rock: the orange enemy shots and the gold ship must stand out on it.
const Ramp flesh{{12, 6, 15, 1, 20}};
const Ramp pit{{0, 0, 12, 6}};
const Ramp bone{{9, 31, 30, 29, 27, 26, 25}};
const Ramp bile{{13, 5, 4, 3}};

// Blends two tileNoise layers 60/40 into n, and takes a third layer's distance from 0.5 as a vein
// measure. The thinnest band, under 0.025, gives vein colour 15. A wider band, under 0.045, gives
// 28 only where n is above 0.5. Every other pixel picks from flesh at 0.25 + 0.5n, which stays
// between 0.25 and 0.75 for n in 0..1.
uint8_t fleshFloor(int x, int y) {
    const float n = 0.6f * tileNoise(x, y, 4, 101) + 0.4f * tileNoise(x, y, 8, 103);
    const float vein = std::fabs(tileNoise(x, y, 4, 102) - 0.5f);
    if (vein < 0.025f) return 15;
    if (vein < 0.045f && n > 0.5f) return 28;
    return flesh.pick(0.25f + 0.5f * n, x, y);
}

Texture fleshVariant(uint32_t seed) {
    return [seed](int x, int y) -> uint8_t {
        const uint32_t h = hash3(x, y, seed);
        // The low 7 hash bits below 2 give about 2 specks in 128 pixels. The 3..12 window keeps
        // them off the tile's edge, so a variant meets plain floor without a seam.
        if (x > 2 && x < 13 && y > 2 && y < 13 && (h & 127) < 2) return 23;
        return fleshFloor(x, y);
    };
}

// Flesh with a feature inside the tile, clear of its border so it joins any neighbour: a pore,
// a blister, a knot of veins or a scar. More ground tiles keep the floor from repeating.
Texture fleshMarked(uint32_t seed) {
    return [seed](int x, int y) -> uint8_t {
        // The two-pixel border always falls back to plain floor, so any marked tile joins any
        // neighbour.
        if (x < 2 || x > 13 || y < 2 || y > 13) return fleshFloor(x, y);
        // Seed 21 gives cx = 6 + 1 = 7 and cy = 6 + (21 / 4) % 4 = 7. Because the feature kind is
        // also seed % 4, each kind always sits at the same column: a pore at 6, a blister at 7,
        // and so on.
        const float cx = 6.0f + float(seed % 4), cy = 6.0f + float(seed / 4 % 4);
        const float d = std::hypot(float(x) - cx, float(y) - cy);
        // The seeds passed in, 20, 21, 22, 23, 25, 30, 36 and 39, give two tiles of each of the
        // four kinds.
        switch (seed % 4) {
        case 0:  // a pore
            if (d < 1.6f) return 12;
            if (d < 2.6f) return 20;
            break;
        case 1:  // a blister
            if (d < 2.8f) return d < 1.2f ? 28 : 1;
            break;
        case 2:  // a knot of veins
            // A ring of radius 2 to 3 around the centre, plus a vertical stroke down column cx
            // that ends 4.5 pixels from the centre.
            if (std::fabs(d - 2.5f) < 0.5f || (std::abs(x - int(cx)) == 0 && d < 4.5f)) return 15;
            break;
        default:  // a scar
            // Integer division of (y - 2) / 2 slants the stroke one column per two rows. The seed
            // % 3 shifts it sideways by 0 to 2 columns, and rows 4..11 bound its length.
            if (std::abs((x - 2) - (y - 2) / 2) == int(seed % 3) && y > 3 && y < 12) return 6;
            break;
        }
        return fleshFloor(x, y);
    };
}

// Pit pixels pick from only the bottom 0.3 of the pit ramp. The only exception is a thin strand
// band near noise 0.5.
uint8_t fleshPit(int x, int y) {
    // Deep folds: mostly black, with faint glistening strands.
    const float strand = std::fabs(tileNoise(x, y, 4, 112) - 0.5f);
    if (strand < 0.03f) return 12;
    return pit.pick(0.3f * tileNoise(x, y, 4, 111), x, y);
}

// Four bones 16 pixels apart, at x = 8, 24, 40 and 56, each bowed right by up to 5 pixels at
// mid-height. Each pixel writes its shadow one pixel down-right before the bone pixel. Later bone
// pixels overwrite most of that shadow, so it is left only along the right and lower edges.
Pic ribs() {
    Pic p(64, 32);
    for (int k = 0; k < 4; ++k) {
        const float x = 8.0f + 16.0f * float(k);
        for (int y = 2; y < 30; ++y) {
            const float bend = 5.0f * std::sin(float(y) / 30.0f * 3.14159f);
            const float cx = x + bend;
            for (int i = -3; i <= 3; ++i) {
                const float e = float(i) / 3.0f;
                p.set(int(cx) + i + 1, y + 1, 6);
                // Across the seven-pixel width, e runs from -1 to 1, so the shade falls from 1.1
                // on the left to 0.4 on the right. It also loses 0.01 per row going down.
                p.set(int(cx) + i, y, bone.pick(0.75f - 0.35f * e - 0.01f * float(y), int(cx) + i, y));
            }
        }
    }
    return p;
}

// Layers are painted in order: shadow, white, iris 4, pupil 0, then a highlight pixel. For size
// 32, c = 16.
Pic eye(int size) {
    Pic p(size, size);
    const float c = float(size) / 2;
    fillEllipse(p, c, c, c - 1, c - 2, 6);
    shadedEllipse(p, c, c - 1, c - 3, c - 4, bone);
    fillEllipse(p, c + 1, c, c * 0.38f, c * 0.38f, 4);
    fillEllipse(p, c + 1, c, c * 0.2f, c * 0.24f, 0);
    p.set(int(c) - 1, int(c) - 2, 25);
    // Lids.
    for (int x = 1; x < size - 1; ++x) {
        // t runs from -1 at x = 1 to about 0.93 at the right edge. At the centre, with size 32,
        // the lid row is int(16 - 13) = 3. At the ends it is row c, so the lid curves down to the
        // eye's middle.
        const float t = (float(x) - c) / (c - 1);
        // The max with 0 keeps a rounding error just past t = ±1 from taking the root of a
        // negative number.
        const int lid = int(c - (c - 3) * std::sqrt(std::max(0.0f, 1 - t * t)));
        p.set(x, lid, 16);
        p.set(x, lid - 1, 20);
    }
    return p;
}

Pic acidPool() {
    Pic p(48, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 48; ++x) {
            // Elliptical distance with radii 21 and 13 about the picture's centre. Noise perturbs
            // d by up to ±0.15, so the pool's rim is ragged.
            const float dx = (float(x) + 0.5f - 24) / 21, dy = (float(y) + 0.5f - 16) / 13;
            const float d = dx * dx + dy * dy + 0.3f * (noise(float(x), float(y), 5, 7) - 0.5f);
            // Under 0.75 is bile, brighter toward the middle and rippled along diagonals. From
            // 0.75 to 0.87 is a rim of 28. From 0.87 to 1 is a dark edge of 6.
            if (d < 0.75f)
                p.set(x, y, bile.pick(0.3f + 0.6f * (0.75f - d) + 0.15f * std::sin(float(x + y) * 0.7f), x, y));
            else if (d < 1.0f)
                p.set(x, y, d < 0.87f ? 28 : 6);
        }
    // Bubbles at (12,12), (18,15), (24,18), (30,12) and (36,15).
    for (int k = 0; k < 5; ++k) fillEllipse(p, 12 + 6 * k, 12 + 3 * (k % 3), 1.2f, 1.2f, 21);
    return p;
}

Pic polyps() {
    Pic p(32, 32);
    const float spots[5][3] = {{9, 10, 6}, {22, 8, 5}, {16, 20, 7}, {7, 24, 4}, {25, 23, 4}};
    for (const auto& s : spots) {
        fillEllipse(p, s[0] + 1.5f, s[1] + 1.5f, s[2], s[2], 6);
        shadedEllipse(p, s[0], s[1], s[2], s[2], Ramp{{20, 16, 28, 23, 22}});
        fillEllipse(p, s[0], s[1], s[2] * 0.3f, s[2] * 0.3f, 12);
    }
    return p;
}

Pic tendrils(uint32_t seed) {
    Pic p(48, 48);
    Dice d(seed);
    for (int k = 0; k < 5; ++k) {
        // k × 1.26 spreads the five arms about a fifth of a turn apart. Dice adds 0 to 0.99
        // radians to each.
        float x = 24, y = 24, a = float(k) * 1.26f + float(d.below(100)) / 100.0f;
        for (int s = 0; s < 22; ++s) {
            // The radius tapers from 3.2 to 0.47 over the 22 steps of 1.1 pixels. Odd arms curl
            // one way and even arms the other, turning 0.12 rad per step.
            const float r = 3.2f - float(s) * 0.13f;
            fillEllipse(p, x + 1, y + 1, r, r, 6);
            fillEllipse(p, x, y, r, r, s % 4 == 0 ? 28 : 16);
            x += std::cos(a) * 1.1f;
            y += std::sin(a) * 1.1f;
            a += 0.12f * (k % 2 ? 1 : -1);
        }
    }
    // The hub is drawn after the arms so it covers their roots.
    shadedEllipse(p, 24, 24, 6, 6, flesh);
    fillEllipse(p, 24, 24, 2.5f, 2.5f, 0);
    return p;
}

Pic spine() {
    Pic p(32, 64);
    // Eight vertebrae 8 pixels apart, each 7 pixels tall, so neighbours nearly touch down the
    // 64-pixel column.
    for (int k = 0; k < 8; ++k) {
        const float y = 4 + 8 * float(k);
        fillEllipse(p, 17, y + 1, 9, 3.5f, 6);
        shadedEllipse(p, 16, y, 9, 3.5f, bone);
        fillEllipse(p, 16, y, 2, 1.5f, 9);
    }
    return p;
}

Pic eggs() {
    Pic p(32, 32);
    const float spots[6][2] = {{9, 9}, {20, 8}, {14, 18}, {25, 19}, {8, 24}, {20, 27}};
    for (const auto& e : spots) {
        fillEllipse(p, e[0] + 1, e[1] + 1, 5, 4, 6);
        shadedEllipse(p, e[0], e[1], 5, 4, Ramp{{5, 4, 3, 21, 25}});
        fillEllipse(p, e[0] + 1, e[1] + 1, 1.5f, 1.2f, 13);
    }
    return p;
}

Pic vesselKnot() {
    Pic p(48, 32);
    for (int k = 0; k < 4; ++k) {
        const float a = float(k) * 1.57f + 0.4f;
        // The angles are about a quarter turn apart, offset by 0.4 rad. Each vessel is drawn wide
        // in 15, then narrow in 23 on top, giving a lighter core.
        thickLine(p, 24, 16, 24 + 26 * std::cos(a), 16 + 18 * std::sin(a), 2.5f, 15);
        thickLine(p, 24, 16, 24 + 26 * std::cos(a), 16 + 18 * std::sin(a), 1.2f, 23);
    }
    shadedEllipse(p, 24, 16, 9, 7, Ramp{{15, 20, 16, 28, 23, 22}});
    return p;
}

Pic teethRing() {
    Pic p(32, 32);
    fillEllipse(p, 16, 16, 13, 13, 15);
    fillEllipse(p, 16, 16, 9, 9, 0);
    for (int k = 0; k < 10; ++k) {
        // 0.628 rad is about a tenth of a turn, so the ten teeth ring the mouth. Each runs from
        // radius 10 in to a point at radius 6.
        const float a = float(k) * 0.628f;
        const float x = 16 + 10 * std::cos(a), y = 16 + 10 * std::sin(a);
        fillPolygon(p, {x - 1.5f, y - 1.5f, x + 1.5f, y + 1.5f, 16 + 6 * std::cos(a), 16 + 6 * std::sin(a)}, 26);
    }
    return p;
}

// Pads: a sphincter-like ring of tissue the creature grows out of.
Pic fleshPad(int w, int h) {
    Pic p(w, h);
    const float cx = float(w) / 2, cy = float(h) / 2;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Distances are normalised to radii of cx - 1 and cy - 1, so pads of any size leave a
            // one-pixel margin.
            const float dx = (float(x) + 0.5f - cx) / (cx - 1), dy = (float(y) + 0.5f - cy) / (cy - 1);
            const float d = std::sqrt(dx * dx + dy * dy);
            if (d > 1) continue;
            // sin of nine times the angle gives nine folds around the ring. Inside d = 0.55 is the
            // pit, darkest at the centre.
            const float fold = std::sin(std::atan2(dy, dx) * 9) * 0.5f + 0.5f;
            p.set(x, y, d > 0.55f ? flesh.pick(0.35f + 0.5f * fold * (1 - d), x, y) : pit.pick(0.6f * d, x, y));
        }
    return p;
}

// A landmark across the whole map: a chasm in the flesh bridged by a giant spine, its vertebrae
// repeating every 32 pixels (so the tiles repeat too) with a glowing cord running through them.
Pic spineBridge() {
    // At 384 by 64, the picture spans 24 tiles across and 4 down.
    Pic p(384, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 384; ++x) {
            // Example x = 8: sin(8 × 0.19635) = 1, so lip = 10. Rows 7..9 are flesh, 10..53 pit,
            // 54..56 flesh, and the rest stay unset.
            const int lip = 7 + int(3 * std::sin(float(x) * 0.19635f));  // period 32
            if (y < lip - 3 || y >= 64 - lip + 3) continue;
            p.set(x, y,
                  y < lip || y >= 64 - lip ? flesh.pick(0.8f, x, y)
                                           : pit.pick(0.15f + 0.5f * float(std::abs(y - 32)) / 32, x, y));
        }
    for (int k = 0; k < 12; ++k) {
        // Vertebra centres at 16 + 32k match the lip's 32-pixel period, so every 32-pixel column
        // repeats exactly.
        const float cx = 16 + 32 * float(k);
        thickLine(p, cx - 14, 32, cx + 14, 32, 2.2f, 12);
        fillPolygon(p, {cx - 4, 22, cx + 4, 22, cx + 2, 12, cx - 2, 12}, 27);  // spinous process
        shadedEllipse(p, cx, 32, 11, 9, bone);
        fillPolygon(p, {cx - 4, 42, cx + 4, 42, cx + 2, 52, cx - 2, 52}, 30);
        fillEllipse(p, cx, 32, 3, 2, 12);
    }
    // The cord is drawn last, over the vertebrae: 4 pixels of 23, then 4 of 7, along row 32.
    for (int x = 0; x < 384; ++x) p.set(x, 32, x % 8 < 4 ? 23 : 7);  // the cord
    return p;
}

// The way in: a maw across the whole map just after the descent, rows of teeth in swollen gums
// closing over a dark gullet (teeth every 32 pixels, so the tiles repeat).
Pic maw() {
    Pic p(384, 96);
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 384; ++x) {
            // Rows with gum above 0.95, within 2 rows of either edge, stay unset. gum below 0.22
            // makes rows 38..58 the gullet.
            const float gum = std::fabs(float(y) - 48) / 48;  // 0 at the gullet, 1 at the edges
            if (gum > 0.95f) continue;
            if (gum < 0.22f)
                p.set(x, y, pit.pick(0.1f + gum, x, y));
            else
                p.set(x, y,
                      Ramp{{6, 15, 1, 20, 16, 28}}.pick(0.9f - 0.7f * gum + 0.1f * tileNoise(x, y, 4, 121), x, y));
        }
    for (int k = 0; k < 12; ++k) {
        const float cx = 16 + 32 * float(k);
        // Upper teeth hang from row 30 to row 47. The lower teeth rise from row 66 to row 50, 16
        // pixels to the right, so the two rows interlock.
        fillPolygon(p, {cx - 7, 30, cx + 7, 30, cx + 1, 47}, 27);  // upper teeth
        fillPolygon(p, {cx - 5, 30, cx - 1, 30, cx + 0.5f, 42}, 25);
        fillPolygon(p, {cx + 9, 66, cx + 23, 66, cx + 17, 50}, 29);  // lower teeth, staggered
        fillPolygon(p, {cx + 11, 66, cx + 15, 66, cx + 16.5f, 55}, 26);
    }
    return p;
}

void underworld1(Forged& f) {
    // Every texture, block and map tile below goes into this one bank, which writeUnderworld then
    // saves.
    TileBank bank(1);
    const Transition t =
        makeTransition(bank, fleshFloor,
                       {fleshFloor, fleshVariant(1), fleshVariant(2), fleshMarked(20), fleshMarked(21), fleshMarked(22),
                        fleshMarked(23), fleshMarked(25), fleshMarked(30), fleshMarked(36), fleshMarked(39)},
                       fleshPit, {}, 28, 6, 131, 0.45f, 15);
    const Block rib = makeBlock(bank, ribs(), fleshFloor), eyeBig = makeBlock(bank, eye(32), fleshFloor);
    const Block eyeSmall = makeBlock(bank, eye(16), fleshFloor), acid = makeBlock(bank, acidPool(), fleshFloor);
    const Block polyp = makeBlock(bank, polyps(), fleshFloor);
    const Block tendril1 = makeBlock(bank, tendrils(1), fleshFloor),
                tendril2 = makeBlock(bank, tendrils(2), fleshFloor);
    const Block spineBlock = makeBlock(bank, spine(), fleshFloor), eggBlock = makeBlock(bank, eggs(), fleshFloor);
    const Block knot = makeBlock(bank, vesselKnot(), fleshFloor), teeth = makeBlock(bank, teethRing(), fleshFloor);
    // Each of these divisions is exact: 296, 470, 2, 7 and 43. Each result is makeBlock's fourth
    // argument.
    const Block pod = makeBlock(bank, fleshPad(48, 48), fleshFloor, 23680 / 80);
    const Block launcher = makeBlock(bank, fleshPad(16, 16), fleshFloor, 37600 / 80);
    Pic cannonBase(16, 16);
    ring(cannonBase, 8, 8, 4, 7, 9);
    fillEllipse(cannonBase, 8, 8, 4, 4, 0);
    const Block cannonA = makeBlock(bank, cannonBase, fleshFloor, 160 / 80);
    // The copy keeps the first cannon's ring. Adding an outer ring of 28 makes the second cannon's
    // tiles differ from the first.
    Pic cannonBase2 = cannonBase;
    ring(cannonBase2, 8, 8, 6, 7, 28);
    const Block cannonB = makeBlock(bank, cannonBase2, fleshFloor, 560 / 80);
    const Block brain = makeBlock(bank, fleshPad(64, 48), fleshFloor, 3440 / 80);

    MapBuilder map;
    map.terrain([](int cx, int cy) {
        // progress is 0 at row 512 and 1 at row 0, so the threshold eases from 0.62 to 0.56. At
        // row 256 it is 0.59, and the lambda returns true for more cells as cy falls.
        const float progress = float(512 - cy) / 512.0f;
        return fractal(float(cx) * 16, float(cy) * 16, 70, 4141) > 0.62f - 0.06f * progress;
    });
    Scatter s;
    s.keepOut = arenas(1);
    // The spine bridges: landmarks at a third and two thirds of the way (rows 340 and 180).
    const Block spine = makeBlock(bank, spineBridge(), fleshFloor);
    const Block mouth = makeBlock(bank, maw(), fleshFloor);
    // Gates go in before clearArenas and the scatters, so the landmarks take their rows first.
    placeGates(map, mouth, spine, {340, 180});
    clearArenas(map, s);
    // Bone walls flank the arenas.
    for (const auto& a : s.keepOut)
        for (int r = a.first; r + 2 <= a.second; r += 2) {
            put(map, rib, 0, r);
            put(map, rib, 20, r);
        }
    Dice dice(113);
    // The creature pads scatter first, through the calmer copy of s; the decorations follow in s
    // itself.
    Scatter calm = withBreathingSpace(s);
    calm.run(
        map, dice, {&pod, &launcher, &cannonA, &cannonB, &brain}, 58, 180, 500, 4,
        [&launcher](const Block* b, int, int r) { return b != &launcher || r > 100; });  // launchers: lines < 6,600
    s.run(map, dice,
          {&rib, &eyeBig, &eyeSmall, &acid, &polyp, &tendril1, &tendril2, &spineBlock, &eggBlock, &knot, &teeth}, 150,
          150, 505, 2);
    writeUnderworld(f, bank, map, t, "BACK1F.B", "BACK1S.B", "STAGE1");
}

}  // namespace

void forgeUnderworld1(Forged& f) {
    // The only entry point from outside; the work stays in the anonymous namespace.
    underworld1(f);
}

}  // namespace forge
