// Underworld 3, fortress: riveted deck plates, trenches, machinery and the
// glowing pits drawn for the alternate palette the game uses there.
#include "tools/forge/UnderworldKit.h"

namespace forge {

namespace {

using namespace kit;

const Ramp steel{{10, 9, 31, 30, 29, 27}};
const Ramp trench{{0, 0, 12, 13}};
const Ramp sand{{6, 15, 1, 20, 16, 28}};
const Ramp lava{{6, 15, 1, 20, 16, 28, 22, 2}};

uint8_t deckPlate(int x, int y) {
    // One riveted plate per tile; light top-left edge, dark bottom-right. The plates keep to the
    // darker steel so the heads-up digits, the ships and the shots stand out over the deck.
    if (x == 0 || y == 0) return 31;
    if (x == 15 || y == 15) return 12;
    if ((x == 2 || x == 13) && (y == 2 || y == 13)) return 30;
    const float n = tileNoise(x, y, 4, 301);
    return steel.pick(0.04f + 0.2f * n, x, y);
}

Texture deckVariant(int kind) {
    return [kind](int x, int y) -> uint8_t {
        if (kind == 1 && y >= 5 && y <= 10 && x >= 3 && x <= 12)  // vent grille
            return (y % 2) ? 0 : 10;
        if (kind == 2 && ((x + y) % 6 == 0) && x > 1 && y > 1 && x < 14 && y < 14)  // tread plate
            return 31;
        if (kind == 3 && y >= 6 && y <= 9 && x > 0 && x < 15)  // hazard stripe
            return ((x + y) / 2) % 2 ? 22 : 0;
        return deckPlate(x, y);
    };
}

// More deck plates: a hatch, a warning lamp, a cable run and a drain grate.
Texture deckMore(int kind) {
    return [kind](int x, int y) -> uint8_t {
        if (kind == 4 && x >= 4 && x <= 11 && y >= 4 && y <= 11)  // a hatch with its handle
            return (x == 4 || y == 4) ? 12 : (x == 11 || y == 11) ? 30 : (y == 7 && x > 5 && x < 10) ? 29 : 9;
        if (kind == 5 && std::hypot(float(x) - 8, float(y) - 8) < 2.2f)  // a warning lamp
            return std::hypot(float(x) - 7.5f, float(y) - 7.5f) < 1.0f ? 22 : 23;
        if (kind == 6 && std::abs(y - 8 - int(std::lround(2 * std::sin(float(x) * 0.4f)))) <= 1 && x > 0 && x < 15)
            return y % 2 ? 12 : 10;                                                             // a cable run
        if (kind == 7 && x >= 3 && x <= 12 && y >= 3 && y <= 12 && (x % 3 == 0 || y % 3 == 0))  // a drain grate
            return 0;
        return deckPlate(x, y);
    };
}

uint8_t trenchFloor(int x, int y) {
    if ((y % 8) == 3 && (x % 4) != 0) return 24;  // guide lights in the channel
    return trench.pick(0.3f * tileNoise(x, y, 4, 311), x, y);
}

Pic pipes() {
    Pic p(64, 32);
    for (int k = 0; k < 2; ++k) {
        const int y0 = 6 + 14 * k;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 64; ++x) p.set(x, y0 + y, steel.pick(1.0f - float(std::abs(y - 2)) / 6.0f, x, y0 + y));
        for (int x = 6; x < 64; x += 16) fillRect(p, x, y0 - 1, 3, 10, 9);
    }
    return p;
}

Pic machine() {
    Pic p(48, 48);
    fillRect(p, 3, 3, 44, 44, 0);
    for (int y = 0; y < 42; ++y)
        for (int x = 0; x < 42; ++x) p.set(2 + x, 2 + y, sand.pick(0.8f - 0.012f * float(x + y), x, y));
    frameRect(p, 2, 2, 42, 42, 6);
    fillRect(p, 8, 8, 30, 12, 12);
    for (int k = 0; k < 6; ++k) fillRect(p, 10 + 5 * k, 10, 3, 8, k % 2 ? 24 : 22);
    fillEllipse(p, 23, 32, 8, 8, 6);
    fillEllipse(p, 23, 32, 6, 6, 14);
    fillEllipse(p, 22, 31, 2, 2, 24);
    return p;
}

Pic wallSegment() {
    Pic p(32, 32);
    fillRect(p, 2, 2, 30, 30, 0);
    for (int y = 0; y < 28; ++y)
        for (int x = 0; x < 28; ++x) {
            const bool mortar = (y % 7 == 6) || ((x + (y / 7) * 7) % 14 == 13);
            p.set(1 + x, 1 + y, mortar ? 6 : sand.pick(0.75f - 0.015f * float(y), x, y));
        }
    return p;
}

// The glowing pit (4 x 4 tiles) and vent strip (4 x 2) drawn for the
// alternate palette: its ramp entries there are hot reds and oranges.
Pic reactorPit(int w, int h) {
    Pic p(w, h);
    const float cx = float(w) / 2, cy = float(h) / 2;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float dx = (float(x) + 0.5f - cx) / (cx - 2), dy = (float(y) + 0.5f - cy) / (cy - 2);
            const float d = std::sqrt(dx * dx + dy * dy);
            const float n = noise(float(x), float(y), 5, 321);
            if (d > 1.0f) {
                p.set(x, y, deckPlate(x & 15, y & 15));
            } else if (d > 0.85f) {
                p.set(x, y, steel.pick(0.7f - dy * 0.4f, x, y));
            } else {
                p.set(x, y, lava.pick(1.0f - d * 0.8f + 0.3f * (n - 0.5f), x, y));
            }
        }
    return p;
}

Pic fortPad(int w, int h) {
    Pic p(w, h);
    fillRect(p, 1, 1, w - 2, h - 2, 12);
    frameRect(p, 1, 1, w - 2, h - 2, 22);
    frameRect(p, 2, 2, w - 4, h - 4, 0);
    for (int i = 4; i < w - 4; i += 6) p.set(i, h - 3, 23);
    return p;
}

// A landmark across the whole deck: a blast door in a steel frame, hazard stripes along both
// edges, its two leaves meeting in a glowing seam in the middle.
Pic blastDoor() {
    Pic p(384, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 384; ++x) {
            uint8_t v = steel.pick(0.55f - 0.004f * float(std::abs(y - 32)), x, y);
            if (y < 8 || y >= 56) v = ((x + y) / 8) % 2 ? 22 : 12;  // hazard stripes
            if (y == 8 || y == 55) v = 27;
            if (y > 8 && y < 55 && x % 32 == 0) v = 10;                  // ribs of the leaves
            if (y > 8 && y < 55 && x % 32 == 16 && y % 12 == 4) v = 29;  // bolts
            p.set(x, y, v);
        }
    fillRect(p, 188, 8, 8, 48, 12);
    fillRect(p, 190, 8, 4, 48, 23);
    fillRect(p, 191, 8, 2, 48, 2);
    for (int k = 0; k < 6; ++k) fillRect(p, 176 + (k % 2) * 26, 14 + 7 * k, 6, 3, 22);  // locking bars
    return p;
}

// The way in: the fortress's outer gate, two bastions with gun ports and beacons either side of
// a gateway whose floor carries a row of guide lights (columns 8-15).
Pic outerGate() {
    Pic p(384, 96);
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 384; ++x) {
            const bool bastion = x < 128 || x >= 256;
            if (bastion) {
                uint8_t v = steel.pick(0.6f - 0.004f * float(y), x, y);
                if (x % 32 == 0 || y % 24 == 0) v = 10;
                if (y < 6 || y >= 90) v = ((x + y) / 8) % 2 ? 22 : 12;  // hazard edges
                p.set(x, y, v);
            } else {
                p.set(x, y, trench.pick(0.5f, x, y));
                if (x % 32 == 16 && y % 12 == 6) p.set(x, y, 24);  // guide lights
            }
        }
    for (int cx : {40, 88, 296, 344}) {  // gun ports
        fillEllipse(p, float(cx), 48, 10, 10, 12);
        shadedEllipse(p, float(cx), 47, 8, 8, steel);
        fillEllipse(p, float(cx), 48, 3, 3, 0);
    }
    for (int cx : {124, 259}) {  // beacons on the gate's edges
        fillRect(p, cx - 2, 20, 5, 56, 12);
        for (int y = 24; y < 74; y += 10) p.set(cx, y, 23);
    }
    return p;
}

// The fortress's heart, the last screen of the map where the final attack worm is fought and the
// page announcing the three levels' fall is shown: a dark, quiet hall floor between two lit
// bulkheads, so the coloured page text stands out over it, closed below by a hazard threshold.
Pic heartHall() {
    Pic p(384, 208);
    for (int y = 0; y < 208; ++y)
        for (int x = 0; x < 384; ++x) {
            uint8_t v;
            if (x < 48 || x >= 336) {  // the bulkheads
                const int ix = x < 48 ? x : 383 - x;
                v = steel.pick(0.5f - 0.006f * float(std::abs(ix - 20)), x, y);
                if (ix % 16 == 0) v = 10;
                if (ix == 20 && y % 32 == 16) v = 23;  // lamps
                if (ix == 20 && (y % 32 == 15 || y % 32 == 17)) v = 22;
                if (ix >= 42) v = ((ix + y) / 4) % 2 ? 22 : 12;  // hazard edge toward the floor
                if (ix == 47) v = ink::black;
            } else {  // dark floor plates with rivets, a darker aisle in the middle
                const int lx = (x - 48) % 32, ly = y % 32;
                v = (lx == 0 || ly == 0) ? ink::black : 12;
                if ((lx == 3 || lx == 28) && (ly == 3 || ly == 28)) v = 11;
                if (x >= 176 && x < 208) v = (x == 176 || x == 207) ? 11 : ink::black;
                if ((x == 191 || x == 192) && y % 16 == 8) v = 14;  // guide lights of the aisle
            }
            if (y < 2) v = y == 0 ? ink::black : 10;
            if (y >= 200) v = y == 200 ? ink::black : ((x + y) / 8) % 2 ? 22 : 12;  // the threshold
            p.set(x, y, v);
        }
    // The fortress's seal inlaid in the floor, dim enough to leave the page text alone.
    ring(p, 192, 100, 60, 63, 11);
    ring(p, 192, 100, 40, 42, 11);
    for (int k = 0; k < 8; ++k) {
        const float a = float(k) * 0.785398f;
        fillEllipse(p, 192 + 51 * std::cos(a), 100 + 51 * std::sin(a), 3, 3, 14);
    }
    return p;
}

void underworld3(Forged& f) {
    TileBank bank(3);
    const Transition t =
        makeTransition(bank, deckPlate,
                       {deckPlate, deckPlate, deckPlate, deckPlate, deckPlate, deckVariant(1), deckVariant(2),
                        deckPlate, deckPlate, deckVariant(3), deckMore(4), deckMore(5), deckMore(6), deckMore(7)},
                       trenchFloor, {}, 30, 6, 331, 0.0f, 12);
    const Block pipe = makeBlock(bank, pipes(), deckPlate), mach = makeBlock(bank, machine(), deckPlate);
    const Block wall = makeBlock(bank, wallSegment(), deckPlate);
    // Slot numbers of the reactor pit and the vent strip are fixed: the game
    // decodes those tiles of BACK3F.B (slots 256 + n) with the alternate palette.
    std::vector<int> pitSlots, ventSlots;
    // The pit keeps off the top row of that block (tiles 154-157): tile 154
    // is numbered like a surface marker, and a fortress map never carries one.
    for (int r = 1; r < 4; ++r)
        for (int c = 0; c < 4; ++c) pitSlots.push_back(256 + 154 + 20 * r + c);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 4; ++c) ventSlots.push_back(256 + 228 + 20 * r + c);
    const Block reactor{bank.addBlockAt(reactorPit(64, 48), pitSlots), 4, 3};  // marker 37600 bottom-left
    // Tiles 154-157 still get art (a hot grating), though no map uses them.
    const Pic grating = reactorPit(64, 16);
    for (int c = 0; c < 4; ++c) bank.put(256 + 154 + c, crop(grating, 16 * c, 0, 16, 16));
    const Block vent{bank.addBlockAt(reactorPit(64, 32), ventSlots), 4, 2};
    const Block head = makeBlock(bank, fortPad(32, 48), deckPlate, 37920 / 80);
    const Block hide = makeBlock(bank, fortPad(64, 64), deckPlate, 35840 / 80);
    const Block wormBig = makeBlock(bank, fortPad(32, 32), deckPlate, 14960 / 80);
    std::vector<Block> worms;
    for (int slot : {13120 / 80, 13600 / 80, 16080 / 80, 17040 / 80, 19440 / 80, 20080 / 80}) {
        Pic pad = fortPad(32, 32);
        fillEllipse(pad, 16, 16, 4 + float(slot % 5), 4 + float(slot % 5), 6);
        worms.push_back(makeBlock(bank, pad, deckPlate, slot));
    }

    MapBuilder map;
    map.terrain([](int cx, int cy) {
        // Straight channels crossing the deck, and trench bands.
        const bool channel = (cx == 5 || cx == 18) && (cy / 24) % 3 != 0;
        const bool band = (cy % 40) < 3 && (cx + cy / 40) % 7 < 4;
        return channel || band;
    });
    Dice dice(333);
    // The last attack worm waits at the very top, where the map ends: its
    // marker (the block's bottom-left) on row 2, so the worm covers rows 1-2 and
    // stands in the upper 50 pixels of the picture when the scroll stops.
    put(map, wormBig, 11, 1);
    // The blast doors: landmarks at a third and two thirds of the way (rows 340 and 170).
    const Block door = makeBlock(bank, blastDoor(), deckPlate);
    const Block gate = makeBlock(bank, outerGate(), deckPlate);
    placeGates(map, gate, door, {340, 170});
    // The heart hall under the worm's row: nothing is scattered into it.
    const Block hall = makeBlock(bank, heartHall(), deckPlate);
    map.clearGround(0, 3, 24, 13);
    put(map, hall, 0, 3);
    Scatter s;
    s.keepOut = {{3, 15}};
    s.run(map, dice, {&reactor}, 12, 12, 500, 292);  // glowing pits only early (line < 3,550)
    std::vector<const Block*> creatures = {&head, &hide, &wormBig};
    for (const Block& w : worms) creatures.push_back(&w);
    s.run(map, dice, creatures, 30, 200, 500, 12);
    s.run(map, dice, {&pipe, &mach, &wall, &wall, &vent}, 100, 100, 505, 2);
    writeUnderworld(f, bank, map, t, "BACK3S.B", "BACK3F.B", "STAGE3");
}

}  // namespace

void forgeUnderworld3(Forged& f) {
    underworld3(f);
}

}  // namespace forge
