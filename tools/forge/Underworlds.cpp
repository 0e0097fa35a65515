// The three underworlds inside the planet:
//   1 organic - living flesh with veins, dark pits, bone ribs and eyes;
//   2 cave    - mossy rock around black-blue water, crystals and stalagmites;
//   3 fortress - riveted deck plates, trenches, machinery and glowing reactor
//                pits (drawn for the alternate palette the game uses there).
// Each map carries its creatures' marker tiles, denser further in, and keeps
// the stretches where a boss holds the scroll free for the fight.
#include "tools/forge/TileBank.h"
#include "tools/forge/Worlds.h"

#include <algorithm>
#include <cmath>

namespace forge {

namespace {

// A stamp of several tiles: slots holds the bank slot of each tile, and w and h are its size in
// tiles, which makeBlock takes from the picture's pixel size divided by 16.
struct Block {
    std::vector<int> slots;
    int w, h;
};

Block makeBlock(TileBank& bank, const Pic& pic, const Texture& ground, int bl = -1, int next = -1)
{
    // A 64 x 32 picture becomes a 4 x 2 block. bl goes on to the bank. The callers pass a marker
    // word divided by 80, e.g. 23680 / 80 = 296, and that word is in the world's worldMarkers
    // list.
    return Block{bank.addBlock(overGround(pic, ground), bl, next), pic.w / 16, pic.h / 16};
}

void put(MapBuilder& map, const Block& b, int c, int r)
{
    // c and r are the block's top-left tile. The builder gets the slots together with the block's
    // size.
    map.stamp(b.slots, c, r, b.w, b.h);
}

// Places blocks from `kinds` along the map, bottom to top, more often the
// further in; rows inside `keepOut` ranges stay empty. `allowed` filters
// positions per kind (a marker that only works in part of the map).
struct Scatter {
    std::vector<std::pair<int, int>> keepOut; // row ranges [first, last]
    // An inclusive overlap test. Rows top..bottom are kept when bottom is not above first and top
    // is not below last, e.g. rows 95..98 against [98, 124] count as kept.
    bool kept(int top, int bottom) const
    {
        for (const auto& k : keepOut)
            if (bottom >= k.first && top <= k.second)
                return true;
        return false;
    }
    void run(MapBuilder& map, Dice& dice, const std::vector<const Block*>& kinds, int perMilleStart,
             int perMilleEnd, int firstRow, int lastRow,
             const std::function<bool(const Block*, int c, int r)>& allowed = nullptr) const
    {
        // r is the bottom row of the candidate block. The walk goes from firstRow down to lastRow
        // + 1, so lastRow itself is never tried.
        for (int r = firstRow; r > lastRow; --r) {
            // progress is about 0 at the bottom row 511 and 1 at row 0, and the per-mille chance
            // is interpolated along it. With 45 and 150 at row 500, progress is 11 / 511 ≈ 0.02
            // and the threshold is int(47.26) = 47, so 4.7 % of rows try a block; near row 5 the
            // threshold is about 149.
            const float progress = float(511 - r) / 511.0f;
            // Dice are drawn before any rejection, and each call shares one Dice. Changing a kind
            // list, the order of the runs or a filter therefore moves every later placement.
            if (dice.below(1000) >= int(float(perMilleStart) + float(perMilleEnd - perMilleStart) * progress))
                continue;
            // Listing a pointer twice weights that kind: two entries out of six give it one pick
            // in three.
            const Block* b = kinds[size_t(dice.below(int(kinds.size())))];
            // 24 - w is the highest start column that keeps the block inside the 24 columns.
            const int c = dice.range(0, 24 - b->w);
            // The block hangs upward from r: a block 3 tiles tall at r = 200 covers rows 198 to
            // 200.
            const int top = r - b->h + 1;
            // A block that would cross the top of the map, touch a keep-out range or overlap
            // anything already stamped is dropped with no retry.
            if (top < 0 || kept(top, r) || !map.free(c, top, b->w, b->h))
                continue;
            // The filter receives the bottom row r, not the top row.
            if (allowed && !allowed(b, c, r))
                continue;
            put(map, *b, c, top);
        }
    }
};

// Arenas for the bosses: the rows on screen while the scroll is held at a
// boss line, with some margin.
std::vector<std::pair<int, int>> arenas(int world)
{
    std::vector<std::pair<int, int>> out;
    // Each scroll-holding line of the world gives one range. A world with no such lines gets no
    // keep-out at all.
    for (const FixedLine& l : fixedLines(world)) {
        const int row = lineToMapRow(l.scrollLine);
        // The range runs from 6 rows above the line's map row to 20 rows below it, clamped to
        // 0..511. Row 100 gives [94, 120], 27 rows.
        out.push_back({std::max(0, row - 6), std::min(511, row + 20)});
    }
    return out;
}

// ---------------------------------------------------------------- world 1

const Ramp flesh{{15, 1, 20, 16, 28}};
const Ramp pit{{0, 0, 12, 6}};
const Ramp bone{{9, 31, 30, 29, 27, 26, 25}};
const Ramp bile{{13, 5, 4, 3}};

uint8_t fleshFloor(int x, int y)
{
    // Two octaves of tile noise are mixed 60/40 into n. A second field draws thin veins of color
    // 15 where it lies within 0.025 of its midpoint, and out to 0.045 it adds an edge of 28 where
    // n is above 0.5.
    const float n = 0.6f * tileNoise(x, y, 4, 101) + 0.4f * tileNoise(x, y, 8, 103);
    const float vein = std::fabs(tileNoise(x, y, 4, 102) - 0.5f);
    if (vein < 0.025f)
        return 15;
    if (vein < 0.045f && n > 0.5f)
        return 28;
    return flesh.pick(0.25f + 0.5f * n, x, y);
}

Texture fleshVariant(uint32_t seed)
{
    // The variant is the plain floor with rare speckles of color 23. They appear only inside
    // pixels 3..12 and only where the low 7 hash bits are 0 or 1, about 2 pixels in 128.
    return [seed](int x, int y) -> uint8_t {
        const uint32_t h = hash3(x, y, seed);
        if (x > 2 && x < 13 && y > 2 && y < 13 && (h & 127) < 2)
            return 23;
        return fleshFloor(x, y);
    };
}

uint8_t fleshPit(int x, int y)
{
    // Deep folds: mostly black, with faint glistening strands.
    const float strand = std::fabs(tileNoise(x, y, 4, 112) - 0.5f);
    // Strands appear where the noise lies within 0.03 of its midpoint. Every other pixel picks the
    // pit ramp at 0.3 times the noise, near its start.
    if (strand < 0.03f)
        return 12;
    return pit.pick(0.3f * tileNoise(x, y, 4, 111), x, y);
}

Pic ribs()
{
    Pic p(64, 32);
    // Four ribs stand 16 pixels apart at x = 8, 24, 40 and 56. A half sine over y bows each one
    // sideways by up to 5 pixels at mid-height.
    for (int k = 0; k < 4; ++k) {
        const float x = 8.0f + 16.0f * float(k);
        for (int y = 2; y < 30; ++y) {
            const float bend = 5.0f * std::sin(float(y) / 30.0f * 3.14159f);
            const float cx = x + bend;
            for (int i = -3; i <= 3; ++i) {
                const float e = float(i) / 3.0f;
                // The shadow pixel of color 6 goes one down and one right before the bone pixel.
                // Later bone pixels cover most of the shadow, so only its lower-right edge stays.
                p.set(int(cx) + i + 1, y + 1, 6);
                // The ramp position falls from 1.1 at the left of the 7-pixel width (e = -1) to
                // 0.4 at the right (e = 1), and drops 0.01 more per row.
                p.set(int(cx) + i, y, bone.pick(0.75f - 0.35f * e - 0.01f * float(y), int(cx) + i, y));
            }
        }
    }
    return p;
}

Pic eye(int size)
{
    Pic p(size, size);
    // c is the centre, 16 for eye(32). The layers are a shadow, a shaded ball from the bone ramp,
    // an iris of color 4 shifted one pixel right, a pupil of 0, and one pixel of 25.
    const float c = float(size) / 2;
    fillEllipse(p, c, c, c - 1, c - 2, 6);
    shadedEllipse(p, c, c - 1, c - 3, c - 4, bone);
    fillEllipse(p, c + 1, c, c * 0.38f, c * 0.38f, 4);
    fillEllipse(p, c + 1, c, c * 0.2f, c * 0.24f, 0);
    p.set(int(c) - 1, int(c) - 2, 25);
    // Lids.
    for (int x = 1; x < size - 1; ++x) {
        // t runs from -1 to 1 across the width. The lid row is c minus (c - 3) times the
        // half-circle height: for size 32 that is row 3 at the centre and row 16 at the ends. The
        // max with 0 keeps the sqrt argument from going negative.
        const float t = (float(x) - c) / (c - 1);
        const int lid = int(c - (c - 3) * std::sqrt(std::max(0.0f, 1 - t * t)));
        p.set(x, lid, 16);
        p.set(x, lid - 1, 20);
    }
    return p;
}

Pic acidPool()
{
    Pic p(48, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 48; ++x) {
            // dx and dy scale to an ellipse with radii of 21 and 13 pixels, and the noise term
            // roughens its outline.
            const float dx = (float(x) + 0.5f - 24) / 21, dy = (float(y) + 0.5f - 16) / 13;
            const float d = dx * dx + dy * dy + 0.3f * (noise(float(x), float(y), 5, 7) - 0.5f);
            // d below 0.75 is liquid, placed higher on the ramp toward the middle and banded by a
            // diagonal sine. From 0.75 to 0.87 is a rim of 28, from 0.87 to 1 an edge of 6, and
            // beyond that pixels stay unset.
            if (d < 0.75f)
                p.set(x, y, bile.pick(0.3f + 0.6f * (0.75f - d) + 0.15f * std::sin(float(x + y) * 0.7f), x, y));
            else if (d < 1.0f)
                p.set(x, y, d < 0.87f ? 28 : 6);
        }
    // Five dots of color 21 sit at x = 12, 18, 24, 30 and 36, with y cycling through 12, 15, 18.
    for (int k = 0; k < 5; ++k)
        fillEllipse(p, 12 + 6 * k, 12 + 3 * (k % 3), 1.2f, 1.2f, 21);
    return p;
}

Pic polyps()
{
    Pic p(32, 32);
    // Each row holds x, y and radius. Each polyp gets a shadow 1.5 pixels down-right, a shaded
    // body and a centre of 12 at 0.3 of its radius.
    const float spots[5][3] = {{9, 10, 6}, {22, 8, 5}, {16, 20, 7}, {7, 24, 4}, {25, 23, 4}};
    for (const auto& s : spots) {
        fillEllipse(p, s[0] + 1.5f, s[1] + 1.5f, s[2], s[2], 6);
        shadedEllipse(p, s[0], s[1], s[2], s[2], Ramp{{20, 16, 28, 23, 22}});
        fillEllipse(p, s[0], s[1], s[2] * 0.3f, s[2] * 0.3f, 12);
    }
    return p;
}

// Pads: a sphincter-like ring of tissue the creature grows out of.
Pic fleshPad(int w, int h)
{
    Pic p(w, h);
    const float cx = float(w) / 2, cy = float(h) / 2;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Dividing by cx - 1 and cy - 1 leaves a one-pixel margin, and d is 1 at the rim.
            const float dx = (float(x) + 0.5f - cx) / (cx - 1), dy = (float(y) + 0.5f - cy) / (cy - 1);
            const float d = std::sqrt(dx * dx + dy * dy);
            if (d > 1)
                continue;
            // The angle term gives nine folds around the ring, which fade toward the rim. Inside d
            // = 0.55 the pit ramp is picked from 0 at the centre up to 0.33.
            const float fold = std::sin(std::atan2(dy, dx) * 9) * 0.5f + 0.5f;
            p.set(x, y, d > 0.55f ? flesh.pick(0.35f + 0.5f * fold * (1 - d), x, y) : pit.pick(0.6f * d, x, y));
        }
    return p;
}

void underworld1(Forged& f)
{
    TileBank bank(1);
    const Transition t = makeTransition(bank, fleshFloor, {fleshFloor, fleshVariant(1), fleshVariant(2)},
                                        fleshPit, {}, 28, 6, 131, 0.45f, 15);
    const Block rib = makeBlock(bank, ribs(), fleshFloor), eyeBig = makeBlock(bank, eye(32), fleshFloor);
    const Block eyeSmall = makeBlock(bank, eye(16), fleshFloor), acid = makeBlock(bank, acidPool(), fleshFloor);
    const Block polyp = makeBlock(bank, polyps(), fleshFloor);
    // The 48 x 48 pad is a 3 x 3 block. Its bl is 23680 / 80 = 296, and the other creature blocks
    // follow the same rule with their own words.
    const Block pod = makeBlock(bank, fleshPad(48, 48), fleshFloor, 23680 / 80);
    const Block launcher = makeBlock(bank, fleshPad(16, 16), fleshFloor, 37600 / 80);
    Pic cannonBase(16, 16);
    ring(cannonBase, 8, 8, 4, 7, 9);
    fillEllipse(cannonBase, 8, 8, 4, 4, 0);
    const Block cannonA = makeBlock(bank, cannonBase, fleshFloor, 160 / 80);
    // cannonB starts from a copy of cannonA's picture and adds a ring of 28, so the two get
    // different art.
    Pic cannonBase2 = cannonBase;
    ring(cannonBase2, 8, 8, 6, 7, 28);
    const Block cannonB = makeBlock(bank, cannonBase2, fleshFloor, 560 / 80);
    const Block brain = makeBlock(bank, fleshPad(64, 48), fleshFloor, 3440 / 80);

    MapBuilder map;
    map.terrain([](int cx, int cy) {
        // progress is near 0 at the bottom row and 1 at row 0. The threshold therefore drops from
        // 0.62 to 0.56, and the predicate holds for more cells further in.
        const float progress = float(512 - cy) / 512.0f;
        return fractal(float(cx) * 16, float(cy) * 16, 70, 4141) > 0.62f - 0.06f * progress;
    });
    Scatter s;
    s.keepOut = arenas(1);
    // The clear starts two rows inside each range and is span minus 4 rows tall: [94, 120] clears
    // rows 96 to 117.
    for (const auto& a : s.keepOut)
        map.clearGround(0, a.first + 2, 24, a.second - a.first - 4);
    // Bone walls flank the arenas.
    for (const auto& a : s.keepOut)
        for (int r = a.first; r + 2 <= a.second; r += 2) {
            put(map, rib, 0, r);
            put(map, rib, 20, r);
        }
    Dice dice(111);
    // Creatures are placed first, from row 500 down to row 5, at 4.5 % to 15 % of rows. The
    // scenery run after them only takes space that is still free.
    s.run(map, dice, {&pod, &launcher, &cannonA, &cannonB, &brain}, 45, 150, 500, 4,
          [&launcher](const Block* b, int, int r) { return b != &launcher || r > 100; }); // launchers: lines < 6,600
    // Scenery uses a flat 12 % from row 505 to row 3. Polyp is listed twice, so it has double
    // weight.
    s.run(map, dice, {&rib, &eyeBig, &eyeSmall, &acid, &polyp, &polyp}, 120, 120, 505, 2);
    map.resolve(t);
    bank.write(f, "BACK1F.B", "BACK1S.B");
    f.files["STAGE1"] = map.words();
}

// ---------------------------------------------------------------- world 2

const Ramp rock{{6, 15, 1, 20, 16}};
const Ramp water{{13, 13, 13, 24}};
const Ramp crystal{{12, 10, 9, 8, 25}};
const Ramp moss{{5, 4, 28, 3, 21}};

uint8_t caveFloor(int x, int y)
{
    // The floor uses the same 60/40 mix as the flesh floor. Cracks of color 6 come from a scale-2
    // field where it lies within 0.03 of its midpoint.
    const float n = 0.6f * tileNoise(x, y, 4, 201) + 0.4f * tileNoise(x, y, 8, 202);
    const float crack = std::fabs(tileNoise(x, y, 2, 203) - 0.5f);
    if (crack < 0.03f)
        return 6;
    return rock.pick(0.15f + 0.7f * n, x, y);
}

Texture caveVariant(uint32_t seed)
{
    // A speckle needs the low 6 hash bits to be zero, one pixel in 64 inside pixels 2..13. Hash
    // bit 8 then chooses 21 or 28.
    return [seed](int x, int y) -> uint8_t {
        const uint32_t h = hash3(x, y, seed);
        if (x > 1 && x < 14 && y > 1 && y < 14 && (h & 63) == 0)
            return (h >> 8) & 1 ? 21 : 28;
        return caveFloor(x, y);
    };
}

uint8_t caveWater(int x, int y)
{
    // sin(y × 0.785) repeats about every 8 pixels (2π / 0.785), and the noise added to y bends the
    // ripples.
    const float ripple = std::sin((float(y) + 3 * tileNoise(x, y, 2, 211)) * 0.785f);
    return water.pick(0.2f + 0.2f * ripple + 0.2f * tileNoise(x, y, 4, 212), x, y);
}

Pic crystals()
{
    Pic p(32, 32);
    // Each spike holds base x, base y, half-length and lean. The tip sits lean × length to the
    // side, so {17, 29, 12, 0.05} runs from (17, 29) to (18.2, 5).
    const float spikes[4][4] = {{10, 28, 8, -0.3f}, {17, 29, 12, 0.05f}, {23, 28, 9, 0.35f}, {14, 30, 6, -0.6f}};
    for (const auto& s : spikes) {
        const float bx = s[0], by = s[1], len = s[2] * 2, lean = s[3];
        const float tx = bx + lean * len, ty = by - len;
        // Thirteen strokes, from w = -3 to 3, meet at the tip. The ramp value falls as w grows, so
        // the left strokes sit higher on the ramp.
        for (float w = -3; w <= 3; w += 0.5f)
            thickLine(p, bx + w, by, tx, ty, 0.5f, crystal.pick(0.5f - w * 0.12f, int(bx + w), int(by)));
        p.set(int(tx), int(ty), 25);
    }
    return p;
}

Pic stalagmite()
{
    Pic p(32, 32);
    // The shadow goes down first, so the cone covers all of it but its foot.
    fillEllipse(p, 18, 26, 12, 5, 6);
    for (int y = 4; y < 28; ++y) {
        // The half-width grows 0.45 pixel per row, from 1 at row 4 to about 11.4 at row 27. e runs
        // across the cone from -1 to 1, and every fifth row is lifted by 0.1.
        const float w = float(y - 4) * 0.45f + 1;
        for (int x = int(16 - w); x <= int(16 + w); ++x) {
            const float e = (float(x) + 0.5f - 16) / w;
            p.set(x, y, rock.pick(0.85f - 0.5f * (e + 1) * 0.6f + 0.1f * float(y % 5 == 0), x, y));
        }
    }
    return p;
}

Pic mossPatch()
{
    Pic p(32, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            // A disc of radius 14 has its edge roughened by noise, and the same noise value picks
            // the moss shade.
            const float dx = (float(x) + 0.5f - 16) / 14, dy = (float(y) + 0.5f - 16) / 14;
            const float n = noise(float(x), float(y), 4, 221);
            if (dx * dx + dy * dy + 0.5f * (n - 0.5f) < 0.8f)
                p.set(x, y, moss.pick(0.2f + 0.7f * n, x, y));
        }
    // Three stalked shapes stand at x = 8, 16 and 24: a 2 x 5 stem of 27 under a cap of 21,
    // alternating between y = 10 and 15.
    for (int k = 0; k < 3; ++k) {
        const int mx = 8 + 8 * k, my = 10 + 5 * (k % 2);
        fillRect(p, mx, my, 2, 5, 27);
        fillEllipse(p, float(mx) + 1, float(my), 3.5f, 2, 21);
    }
    return p;
}

Pic boulder()
{
    Pic p(32, 32);
    // The shadow is centred at (18, 19). The shaded ball then sits up-left of it at (16, 16).
    fillEllipse(p, 18, 19, 12, 10, 6);
    shadedEllipse(p, 16, 16, 12, 10, rock);
    return p;
}

Pic cavePad(int w, int h)
{
    Pic p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float dx = (float(x) + 0.5f - float(w) / 2) / (float(w) / 2 - 1);
            const float dy = (float(y) + 0.5f - float(h) / 2) / (float(h) / 2 - 1);
            // d is the squared distance. Below 0.5 a three-colour dark ramp is used; from 0.5 to 1
            // the moss ramp is picked at 1.1 - d, higher toward the inside.
            const float d = dx * dx + dy * dy;
            if (d < 1)
                p.set(x, y, d < 0.5f ? Ramp{{0, 6, 15}}.pick(d, x, y) : moss.pick(1.1f - d, x, y));
        }
    return p;
}

void underworld2(Forged& f)
{
    TileBank bank(2);
    const Transition t = makeTransition(bank, caveFloor, {caveFloor, caveVariant(1), caveVariant(2)},
                                        caveWater, {}, 24, 6, 231, 0.45f, 28);
    const Block crys = makeBlock(bank, crystals(), caveFloor), stal = makeBlock(bank, stalagmite(), caveFloor);
    const Block mossy = makeBlock(bank, mossPatch(), caveFloor), rockBlock = makeBlock(bank, boulder(), caveFloor);
    // The creature pads are 2 x 3, 3 x 4 and 3 x 3 tiles. Their bl values are 37920, 29280 and
    // 3280 divided by 80.
    const Block shelter = makeBlock(bank, cavePad(32, 48), caveFloor, 37920 / 80);
    const Block bean = makeBlock(bank, cavePad(48, 64), caveFloor, 29280 / 80);
    const Block nest = makeBlock(bank, cavePad(48, 48), caveFloor, 3280 / 80);

    MapBuilder map;
    map.terrain([](int cx, int cy) {
        // river is the column distance from a line that swings 7 columns either side of column 12,
        // divided by 24. Where the line is at 12, column 0 scores 0.5 and loses 0.35, so the
        // predicate mostly holds along the line.
        const float river = std::fabs(float(cx) - 12 - 7 * std::sin(float(cy) * 0.045f)) / 24.0f;
        return fractal(float(cx) * 16, float(cy) * 16, 60, 5151) - river * 0.7f > 0.42f;
    });
    Scatter s;
    s.keepOut = arenas(2);
    for (const auto& a : s.keepOut)
        map.clearGround(0, a.first + 2, 24, a.second - a.first - 4);
    for (const auto& a : s.keepOut)
        for (int r = a.first; r + 2 <= a.second; r += 2) {
            // Crystal and stalagmite blocks are 2 x 2. They swap every two rows and are mirrored
            // between columns 0 and 22.
            put(map, (r / 2) % 2 ? stal : crys, 0, r);
            put(map, (r / 2) % 2 ? crys : stal, 22, r);
        }
    Dice dice(222);
    // shelter is listed twice, so it is picked half the time. Only bean is 4 tiles tall, and c + w
    // <= 22 keeps it out of columns 22 and 23.
    s.run(map, dice, {&shelter, &bean, &nest, &shelter}, 40, 130, 500, 4,
          [](const Block* b, int c, int) { return b->h != 4 || c + b->w <= 22; });
    s.run(map, dice, {&crys, &stal, &mossy, &rockBlock}, 110, 110, 505, 2);
    map.resolve(t);
    bank.write(f, "BACK2F.B", "BACK2S.B");
    f.files["STAGE2"] = map.words();
}

// ---------------------------------------------------------------- world 3

const Ramp steel{{10, 9, 31, 30, 29, 27}};
const Ramp trench{{0, 0, 12, 13}};
const Ramp sand{{6, 15, 1, 20, 16, 28}};
const Ramp lava{{6, 15, 1, 20, 16, 28, 22, 2}};

uint8_t deckPlate(int x, int y)
{
    // One riveted plate per tile; light top-left edge, dark bottom-right.
    if (x == 0 || y == 0)
        return 31;
    if (x == 15 || y == 15)
        return 12;
    if ((x == 2 || x == 13) && (y == 2 || y == 13))
        return 30;
    const float n = tileNoise(x, y, 4, 301);
    return steel.pick(0.12f + 0.25f * n, x, y);
}

Texture deckVariant(int kind)
{
    return [kind](int x, int y) -> uint8_t {
        // Each kind paints one feature over the plain plate and keeps the frame. Kind 1 is a
        // grille in rows 5 to 10, kind 2 a dot on every sixth diagonal, and kind 3 diagonal
        // two-pixel stripes of 22 and 0 in rows 6 to 9. Any other kind gives the plain plate.
        if (kind == 1 && y >= 5 && y <= 10 && x >= 3 && x <= 12) // vent grille
            return (y % 2) ? 0 : 10;
        if (kind == 2 && ((x + y) % 6 == 0) && x > 1 && y > 1 && x < 14 && y < 14) // tread plate
            return 31;
        if (kind == 3 && y >= 6 && y <= 9 && x > 0 && x < 15) // hazard stripe
            return ((x + y) / 2) % 2 ? 22 : 0;
        return deckPlate(x, y);
    };
}

uint8_t trenchFloor(int x, int y)
{
    // Row 3 of every 8 has lights of 24 in three columns out of four.
    if ((y % 8) == 3 && (x % 4) != 0)
        return 24; // guide lights in the channel
    return trench.pick(0.3f * tileNoise(x, y, 4, 311), x, y);
}

Pic pipes()
{
    Pic p(64, 32);
    for (int k = 0; k < 2; ++k) {
        // Two pipes 8 pixels thick start at y = 6 and y = 20, with the ramp peaking at pipe row 2.
        // Brackets of 9 every 16 pixels from x = 6 reach one pixel past each pipe, above and
        // below.
        const int y0 = 6 + 14 * k;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 64; ++x)
                p.set(x, y0 + y, steel.pick(1.0f - float(std::abs(y - 2)) / 6.0f, x, y0 + y));
        for (int x = 6; x < 64; x += 16)
            fillRect(p, x, y0 - 1, 3, 10, 9);
    }
    return p;
}

Pic machine()
{
    Pic p(48, 48);
    // A black shadow sits at (3, 3) under a 42 x 42 panel at (2, 2) shaded diagonally. The panel
    // is framed and carries a window of six bars of 24/22 and a round port.
    fillRect(p, 3, 3, 44, 44, 0);
    for (int y = 0; y < 42; ++y)
        for (int x = 0; x < 42; ++x)
            p.set(2 + x, 2 + y, sand.pick(0.8f - 0.012f * float(x + y), x, y));
    frameRect(p, 2, 2, 42, 42, 6);
    fillRect(p, 8, 8, 30, 12, 12);
    for (int k = 0; k < 6; ++k)
        fillRect(p, 10 + 5 * k, 10, 3, 8, k % 2 ? 24 : 22);
    fillEllipse(p, 23, 32, 8, 8, 6);
    fillEllipse(p, 23, 32, 6, 6, 14);
    fillEllipse(p, 22, 31, 2, 2, 24);
    return p;
}

Pic wallSegment()
{
    Pic p(32, 32);
    fillRect(p, 2, 2, 30, 30, 0);
    for (int y = 0; y < 28; ++y)
        for (int x = 0; x < 28; ++x) {
            // Mortar falls on every seventh row. Vertical joints fall every 14 columns and shift
            // by 7 on each course: course 0 at x = 13 and 27, course 1 at x = 6 and 20.
            const bool mortar = (y % 7 == 6) || ((x + (y / 7) * 7) % 14 == 13);
            p.set(1 + x, 1 + y, mortar ? 6 : sand.pick(0.75f - 0.015f * float(y), x, y));
        }
    return p;
}

// The glowing pit (4 x 4 tiles) and vent strip (4 x 2) drawn for the
// alternate palette: its ramp entries there are hot reds and oranges.
Pic reactorPit(int w, int h)
{
    Pic p(w, h);
    const float cx = float(w) / 2, cy = float(h) / 2;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The radii shrink by 2 pixels. Outside d = 1 the deck plate is drawn with x & 15 and
            // y & 15, so the corners match the floor tiles. From 0.85 to 1 is a steel rim, and
            // inside it the lava ramp rises toward the centre.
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

Pic fortPad(int w, int h)
{
    Pic p(w, h);
    // The pad is a field of 12 inside a frame of 22 and a black inner frame, with dots of 23 every
    // 6 pixels along its lower edge.
    fillRect(p, 1, 1, w - 2, h - 2, 12);
    frameRect(p, 1, 1, w - 2, h - 2, 22);
    frameRect(p, 2, 2, w - 4, h - 4, 0);
    for (int i = 4; i < w - 4; i += 6)
        p.set(i, h - 3, 23);
    return p;
}

void underworld3(Forged& f)
{
    TileBank bank(3);
    const Transition t = makeTransition(bank, deckPlate,
                                        {deckPlate, deckPlate, deckPlate, deckPlate, deckPlate, deckVariant(1),
                                         deckVariant(2), deckPlate, deckPlate, deckVariant(3)},
                                        trenchFloor, {}, 30, 6, 331, 0.0f, 12);
    const Block pipe = makeBlock(bank, pipes(), deckPlate), mach = makeBlock(bank, machine(), deckPlate);
    const Block wall = makeBlock(bank, wallSegment(), deckPlate);
    // Slot numbers of the reactor pit and the vent strip are fixed: the game
    // decodes those tiles of BACK3F.B (slots 256 + n) with the alternate palette.
    std::vector<int> pitSlots, ventSlots;
    // The pit keeps off the top row of that block (tiles 154-157): tile 154
    // is numbered like a surface marker, and a fortress map never carries one.
    for (int r = 1; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            pitSlots.push_back(256 + 154 + 20 * r + c);
    // Slots are 256 + tile, with 20 tiles to a row. The pit takes tiles 174-177, 194-197 and
    // 214-217, and the vent takes 228-231 and 248-251. Together with 154-157 these are the tiles
    // alternateTiles lists.
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 4; ++c)
            ventSlots.push_back(256 + 228 + 20 * r + c);
    // The pit is 4 x 3 tiles. Its bottom-left slot is 256 + 214 = 470 = 37600 / 80, so the marker
    // comes out with no bl argument.
    const Block reactor{bank.addBlockAt(reactorPit(64, 48), pitSlots), 4, 3}; // marker 37600 bottom-left
    // Tiles 154-157 still get art (a hot grating), though no map uses them.
    const Pic grating = reactorPit(64, 16);
    // The grating is cut into four 16-pixel tiles placed directly at slots 410 to 413.
    for (int c = 0; c < 4; ++c)
        bank.put(256 + 154 + c, crop(grating, 16 * c, 0, 16, 16));
    const Block vent{bank.addBlockAt(reactorPit(64, 32), ventSlots), 4, 2};
    // As in the other worlds, bl is the marker word divided by 80, e.g. 37920 / 80 = 474.
    const Block head = makeBlock(bank, fortPad(32, 48), deckPlate, 37920 / 80);
    const Block hide = makeBlock(bank, fortPad(64, 64), deckPlate, 35840 / 80);
    const Block wormBig = makeBlock(bank, fortPad(32, 32), deckPlate, 14960 / 80);
    std::vector<Block> worms;
    // Each pad gets a disc of radius 4 + slot % 5, e.g. 13120 / 80 = 164 gives 8 and 13600 / 80 =
    // 170 gives 4.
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
    // The last attack worm waits at the very top, where the map ends.
    put(map, wormBig, 11, 6);
    // s is given no keep-out ranges, so every row is open to the scatters below.
    Scatter s;
    // A flat 1.2 % from row 500 to 293. This run comes before the creatures, so the pits take
    // their places first.
    s.run(map, dice, {&reactor}, 12, 12, 500, 292); // glowing pits only early (line < 3,550)
    std::vector<const Block*> creatures = {&head, &hide, &wormBig};
    for (const Block& w : worms)
        creatures.push_back(&w);
    // Creature chance climbs from 3 % to 20 % and stops at row 13.
    s.run(map, dice, creatures, 30, 200, 500, 12);
    // wall is listed twice. vent is stamped from its fixed alternate-palette slots.
    s.run(map, dice, {&pipe, &mach, &wall, &wall, &vent}, 100, 100, 505, 2);
    map.resolve(t);
    bank.write(f, "BACK3S.B", "BACK3F.B");
    f.files["STAGE3"] = map.words();
}

} // namespace

void forgeUnderworld1(Forged& f)
{
    underworld1(f);
}

void forgeUnderworld2(Forged& f)
{
    underworld2(f);
}

void forgeUnderworld3(Forged& f)
{
    underworld3(f);
}

} // namespace forge
