// Sprites drawn with the main palette: the air enemies every world shares,
// explosions, bonus boxes, and the surface's ground objects.
//
// Image order of each sheet (what the game's code picks by index):
//   SMALL  32  small fighter: 0-2 diving (nose down) banked left, level, right;
//              3-5 the same climbing (nose up); 6-11 those six flashed;
//              12-31 twenty directions (0 nose up, clockwise, 18 degrees apart)
//   TRANS  16  formation / cloaked flyer, image k = direction 2k (22.5 degrees);
//              its sixth plane is the shape mask of the cloak
//   SWING  10  swinging flyer: 0-4 banking hard left .. hard right, 5-9 the same flashed
//   EXPLO   8  explosion, growing then breaking up
//   WEAPON 11  weapon pod: 0-2 lights, 3-10 its shells parting (10 fully open, empty)
//   BOX    12  bonus boxes: weapon type t (0-3) at 2t, 2t+1 (blink); Nova 8, 9; star 10, 11
//   TANK    3  tank facing up, track phases
//   TRAIN   5  engine turned to heading k x 13 of 64 (k x 73 degrees clockwise from up)
//   AIM    20  turret: 0-7 facing up, clockwise by 45 degrees; 8-15 flashed; 16 wreck; 17-19 star
//   HOUSE, BOTTOM, TOP, LEFT, RIGHT  9: 0-3 animation, 4-7 flashed, 8 wreck
//              (BOTTOM/TOP/LEFT/RIGHT are guns whose barrels point that way)
//   CROSS  13  blinking beacon: 0 lit, 1 dark (the blink), 2-11 a slow pulse, 12 wreck
//   HANGAR 10  hangar, door closed (0) to fully open (9)
//   ENTER   2  the swirl over an underworld entrance shaft
#include "game/core/Palettes.h"
#include "tools/forge/Art.h"
#include "tools/forge/Forge.h"

#include <cmath>
#include <functional>

namespace forge {

namespace {

const float pi = 3.14159265f;
const char* const legend = ".0 k17 w2 y25 l27 g30 s31 m9 p10 d12 r7 R23 o22 b24 B14 t13 h28 f16 n4 G3 e21 u11 c26";
const Ramp metal{{12, 10, 9, 31, 30, 29, 27, 26, 25}};

// Small fighter, nose up; left half, mirrored.
const std::vector<std::string> fighterHalf = {
    "..........k", ".........kw", ".........kl", ".........kl", "........klg", "........kgb", "........kgw",
    "........kgb", "........kgb", "........klg", ".......krlg", "......krRlg", ".....krRRlm", "....krRRrlm",
    "...krRRrrlm", "..krRRrrrlm", ".krRrrrrklm", "krrrrkkk.km", "kkkkk..kRko", "......krRko", "......kkkk.",
};

// Formation flyer: a blue manta with a glowing eye, nose up.
const std::vector<std::string> mantaHalf = {
    "..........kk", ".........kbb", "........kbwb", "........kbbb", ".......kbbBB",
    "...k..kbbByy", "..kbkkbbBywo", ".kbbbbbBByoo", "kbbbbbBBBByy", "kbBBBBBBBBBB",
    "kBBkkBBBBBBB", "kBk..kBBBBBB", "kk....kBBBkk", "k......kBk..", ".......kk...",
};

// Swinging flyer, falling (nose down): a green pod with two fins.
const std::vector<std::string> swingHalf = {
    ".........kkk", ".......kkGGG", "......kGGeGG", ".....kGGGGGn", "kk..kGGGGnnn", "kGk.kGGnnnkk", "kGGkknnnnkwy",
    "kGnnnnnnnkyo", "knnnnnnnnkoR", "knnkknnnnkRr", "kk..kknnnnkk", "......kknnnn", "........kknn", "..........kk",
};

// Train engine, top view, nose up; left half.
const std::vector<std::string> engineHalf = {
    "..........kkk", ".........kyyy", "........kylll", "........klggg", "........klgdd",
    "........klgdb", "........klgdd", "........krrrr", "........krRRR", "........krRrr",
    "........krRrr", "........krRrr", "........klggg", "........klgmm", "........klgmm",
    "........klggg", "........krRRR", "........krRrr", "........krRrr", "........klggg",
    "........klgmm", "........klgmm", "........klggg", "........kkkkk", ".........kd.k",
};

Pic fromHalf(const std::vector<std::string>& half) {
    return gridSymmetric(half, legend);
}

std::vector<Pic> withFlashed(const std::vector<Pic>& frames) {
    std::vector<Pic> out = frames;
    for (const Pic& p : frames) out.push_back(flash(p));
    return out;
}

// Tank, top view, gun forward (up): tracks whose treads move with the phase,
// a khaki hull, a round turret.
Pic tank(int phase) {
    Pic p(32, 32);
    const Ramp hull{{15, 1, 20, 16}};
    for (int side = 0; side < 2; ++side) {
        const int x0 = side ? 23 : 3;
        fillRect(p, x0, 4, 6, 25, 6);
        for (int y = 4 + (phase % 3); y < 29; y += 3) line(p, x0, y, x0 + 5, y, 31);
        line(p, x0 + (side ? 5 : 0), 4, x0 + (side ? 5 : 0), 28, 15);
    }
    for (int y = 6; y < 28; ++y)
        for (int x = 9; x < 23; ++x) {
            const bool bevel = y < 9 && (x < 9 + (9 - y) || x > 22 - (9 - y));
            if (!bevel) p.set(x, y, hull.pick(0.85f - 0.02f * float(y) - 0.015f * float(x - 9), x, y));
        }
    fillRect(p, 11, 24, 10, 2, 1);  // engine deck
    fillEllipse(p, 17, 18, 6.5f, 6.5f, 6);
    shadedEllipse(p, 16, 17, 6, 6, Ramp{{20, 16, 28, 13, 29, 26}});
    fillEllipse(p, 18, 19, 1.5f, 1.5f, 15);  // hatch
    fillRect(p, 15, 1, 3, 12, ink::black);
    fillRect(p, 16, 1, 1, 11, 27);
    outline(p, ink::black);
    return p;
}

Pic boxPic(int type, bool lit) {
    static const uint8_t dark[5] = {7, 14, 4, 23, 10};
    static const uint8_t mid[5] = {23, 24, 3, 22, 9};
    Pic p(16, 16);
    fillRect(p, 1, 2, 14, 13, ink::black);
    fillRect(p, 2, 1, 12, 15, ink::black);
    fillRect(p, 2, 2, 12, 12, dark[type]);
    fillRect(p, 3, 3, 10, 10, mid[type]);
    line(p, 3, 3, 12, 3, lit ? 2 : 25);
    line(p, 3, 3, 3, 12, lit ? 2 : 25);
    // A symbol per weapon family: pellets, beam, bolts, flame; Nova is an N.
    const uint8_t ink = lit ? 2 : 25;
    switch (type) {
    case 0:
        fillEllipse(p, 6, 8, 1.6f, 1.6f, ink);
        fillEllipse(p, 10, 8, 1.6f, 1.6f, ink);
        break;
    case 1: fillRect(p, 7, 4, 2, 9, ink); break;
    case 2:
        line(p, 5, 11, 7, 5, ink);
        line(p, 8, 11, 10, 5, ink);
        break;
    case 3:
        fillEllipse(p, 8, 7, 2.5f, 2.5f, ink);
        line(p, 8, 9, 8, 12, ink);
        break;
    default:
        line(p, 5, 11, 5, 5, ink);
        line(p, 5, 5, 10, 11, ink);
        line(p, 10, 11, 10, 5, ink);
        break;
    }
    return p;
}

Pic weaponPod(int frame) {
    Pic p(32, 44);
    const float open = frame >= 3 ? float(frame - 3) / 7.0f : 0.0f;
    // Core capsule.
    fillEllipse(p, 16, 22, 8, 17, ink::black);
    shadedEllipse(p, 16, 22, 7, 16, metal);
    fillRect(p, 14, 10, 4, 24, 12);
    const uint8_t light = frame < 3 ? uint8_t(frame == 0 ? 7 : frame == 1 ? 23 : 22) : 22;
    fillEllipse(p, 16, 14 + float(frame % 3) * 8, 2, 2, light);
    // Side shells slide apart while opening.
    for (int side = -1; side <= 1; side += 2) {
        const float cx = 16 + float(side) * (8 + 3.5f * open);
        fillEllipse(p, cx, 22, 5, 15 - 3 * open, ink::black);
        shadedEllipse(p, cx, 22, 4, 14 - 3 * open, Ramp{{12, 7, 23, 22, 25}});
    }
    if (frame >= 8)  // the core has left: an empty cradle
        fillRect(p, 13, 12, 6, 20, ink::black);
    return p;
}

Pic turretTop() {
    Pic p(48, 48);
    fillEllipse(p, 24, 24, 13, 13, ink::black);
    shadedEllipse(p, 24, 24, 12, 12, metal);
    ring(p, 24, 24, 7, 8, 12);
    fillEllipse(p, 24, 24, 4, 4, 7);
    fillEllipse(p, 23, 23, 1.5f, 1.5f, 22);
    // Twin barrels up.
    for (int k = -1; k <= 1; k += 2) {
        fillRect(p, 24 + 3 * k - 1 - (k < 0 ? 1 : 0), 3, 3, 12, ink::black);
        fillRect(p, 24 + 3 * k - (k < 0 ? 1 : 0), 4, 1, 11, 27);
    }
    return p;
}

Pic bunker(int frame) {
    Pic p(32, 32);
    fillRect(p, 3, 3, 26, 26, ink::black);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x) p.set(4 + x, 4 + y, metal.pick(0.75f - 0.02f * float(x + y), x, y));
    frameRect(p, 4, 4, 24, 24, 12);
    fillRect(p, 9, 9, 14, 14, 10);
    // A radar bar that turns with the frame.
    const float a = float(frame) * pi / 4;
    thickLine(p, 16 - 6 * std::cos(a), 16 - 6 * std::sin(a), 16 + 6 * std::cos(a), 16 + 6 * std::sin(a), 1.0f, 27);
    fillEllipse(p, 16, 16, 2, 2, frame % 2 ? 23 : 7);
    return p;
}

Pic gun(int frame) {
    // Pointing up; the other directions are rotations of it.
    Pic p(32, 32);
    fillEllipse(p, 16, 18, 11, 11, ink::black);
    shadedEllipse(p, 16, 18, 10, 10, Ramp{{1, 20, 16, 28, 13}});
    fillEllipse(p, 16, 18, 5, 5, 12);
    const int recoil = frame == 1 ? 2 : frame == 2 ? 1 : 0;
    fillRect(p, 14, 2 + recoil, 5, 14, ink::black);
    fillRect(p, 15, 3 + recoil, 3, 13, 30);
    if (frame == 1) {
        fillEllipse(p, 16, 2, 2.5f, 2.5f, 22);
        p.set(16, 2, 2);
    }
    fillEllipse(p, 16, 18, 2, 2, frame == 3 ? 22 : 7);
    return p;
}

Pic beacon(int frame) {
    Pic p(32, 32);
    fillRect(p, 6, 6, 20, 20, ink::black);
    fillRect(p, 7, 7, 18, 18, 10);
    // Frames 0 and 1 are the blink (lit, dark); 2-11 a slow pulse.
    const float glow = frame < 2 ? (frame == 0 ? 1.0f : 0.0f) : 0.5f + 0.5f * std::cos(float(frame - 2) * 2 * pi / 10);
    const uint8_t c = glow > 0.8f ? 2 : glow > 0.5f ? 22 : glow > 0.2f ? 23 : 7;
    fillRect(p, 14, 8, 4, 16, c);
    fillRect(p, 8, 14, 16, 4, c);
    if (glow > 0.8f) {
        ring(p, 16, 16, 12, 13, 22);
    }
    return p;
}

Pic hangar(int frame) {
    Pic p(64, 32);
    fillRect(p, 1, 1, 62, 31, ink::black);
    for (int y = 0; y < 29; ++y)
        for (int x = 0; x < 60; ++x) {
            const float arch = std::fabs(float(x) - 30) / 30.0f;
            p.set(2 + x, 2 + y, metal.pick(0.85f - 0.6f * arch * arch - 0.004f * float(y), x, y));
        }
    for (int x = 6; x < 60; x += 6) line(p, x, 2, x, 30, 10);
    // The door at the top edge slides open sideways over frames 0..9; the
    // dark bay behind it is where the tank comes out.
    const int half = frame * 16 / 9;
    fillRect(p, 16, 1, 32, 10, 12);
    fillRect(p, 17, 2, 30, 8, 10);
    fillRect(p, 32 - half, 1, 2 * half, 10, ink::black);
    for (int i = 0; i < 32; i += 4)
        if (i < 16 - half || i >= 16 + half) p.set(16 + i + 1, 5, 22);
    return p;
}

Pic swirl(int frame) {
    Pic p(32, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const float dx = float(x) + 0.5f - 16, dy = float(y) + 0.5f - 16;
            const float d = std::sqrt(dx * dx + dy * dy);
            if (d > 14) continue;
            const float a = std::atan2(dy, dx) + d * 0.35f - float(frame) * pi / 2;
            const float arm = 0.5f + 0.5f * std::sin(3 * a);
            if (arm < 0.35f && d > 3) continue;
            p.set(x, y, Ramp{{14, 24, 26, 2}}.pick(arm * (1 - d / 16) + 0.2f, x, y));
        }
    return p;
}

}  // namespace

void forgeSprites(Forged& f) {
    // SMALL: 32 directions of one fighter design.
    const Pic fighter = centred(fromHalf(fighterHalf), 32, 32);
    const Pic diving = rotate(fighter, pi, 32, 32);
    std::vector<Pic> small;
    for (const Pic* base : {&diving, &fighter})
        for (int b = 0; b < 3; ++b) small.push_back(bank(*base, base == &diving ? 2 - b : b, 3));
    for (int k = 0; k < 6; ++k) small.push_back(flash(small[size_t(k)]));
    for (int d = 0; d < 20; ++d) small.push_back(rotate(fighter, 2 * pi * float(d) / 20, 32, 32));
    addSheet(f, "SMALL", "small fighter: diving, climbing, flashed, 20 directions", 6, mainPalette, small);

    const Pic manta = centred(fromHalf(mantaHalf), 32, 32);
    std::vector<Pic> trans;
    for (int k = 0; k < 16; ++k) trans.push_back(rotate(manta, 2 * pi * float(k) / 16, 32, 32));
    addSheet(f, "TRANS", "formation flyer, 16 directions (mask = cloak shape)", 6, mainPalette, trans);

    const Pic swing = centred(fromHalf(swingHalf), 32, 32, 0, 2);
    std::vector<Pic> swings;
    for (int b = 0; b < 5; ++b) swings.push_back(bank(swing, b, 5));
    addSheet(f, "SWING", "swinging flyer, banking and flashed", 6, mainPalette, withFlashed(swings));

    std::vector<Pic> explo;
    for (int k = 0; k < 8; ++k) explo.push_back(fireball(32, k, 8, 500));
    addSheet(f, "EXPLO", "explosion", 6, mainPalette, explo);

    std::vector<Pic> pods;
    for (int k = 0; k < 11; ++k) pods.push_back(weaponPod(k));
    addSheet(f, "WEAPON", "weapon pod", 6, mainPalette, pods);

    std::vector<Pic> boxes;
    for (int t = 0; t < 5; ++t) {
        boxes.push_back(boxPic(t, false));
        boxes.push_back(boxPic(t, true));
    }
    boxes.push_back(bonusStar(16, 0));
    boxes.push_back(bonusStar(16, 1));
    addSheet(f, "BOX", "bonus boxes", 6, mainPalette, boxes);

    std::vector<Pic> tanks = {tank(0), tank(1), tank(2)};
    addSheet(f, "TANK", "tank, track phases", 6, mainPalette, tanks);

    const Pic engine = centred(fromHalf(engineHalf), 32, 32, 0, 3);
    std::vector<Pic> train;
    for (int k = 0; k < 5; ++k) train.push_back(rotate(engine, 2 * pi * float(13 * k) / 64, 32, 32));
    addSheet(f, "TRAIN", "train engine, 5 headings", 6, mainPalette, train);

    // Surface objects (5 planes, re-decoded with the surface palettes).
    const Pic turret = turretTop();
    std::vector<Pic> aim;
    for (int d = 0; d < 8; ++d) aim.push_back(rotate(turret, 2 * pi * float(d) / 8, 48, 48));
    for (int d = 0; d < 8; ++d) aim.push_back(flash(aim[size_t(d)]));
    aim.push_back(wreck(turret, 61));
    for (int k = 0; k < 3; ++k) aim.push_back(centred(bonusStar(24, k), 48, 48));
    addSheet(f, "AIM", "turret, 8 directions, flashed, wreck, star", 5, mainPalette, aim);

    auto nine = [](const std::function<Pic(int)>& paint) {
        std::vector<Pic> frames;
        for (int k = 0; k < 4; ++k) frames.push_back(paint(k));
        for (int k = 0; k < 4; ++k) frames.push_back(flash(frames[size_t(k)]));
        frames.push_back(wreck(frames[0], 71));
        return frames;
    };
    addSheet(f, "HOUSE", "bunker", 5, mainPalette, nine(bunker));
    const char* gunFiles[4] = {"TOP", "RIGHT", "BOTTOM", "LEFT"};
    for (int dir = 0; dir < 4; ++dir)
        addSheet(f, gunFiles[dir], std::string("gun pointing ") + gunFiles[dir], 5, mainPalette,
                 nine([dir](int k) { return rotate(gun(k), pi / 2 * float(dir), 32, 32); }));

    std::vector<Pic> cross;
    for (int k = 0; k < 12; ++k) cross.push_back(beacon(k));
    cross.push_back(wreck(beacon(0), 81));
    addSheet(f, "CROSS", "blinking beacon", 5, mainPalette, cross);

    std::vector<Pic> hangars;
    for (int k = 0; k < 10; ++k) hangars.push_back(hangar(k));
    addSheet(f, "HANGAR", "hangar, door opening", 5, mainPalette, hangars);

    addSheet(f, "ENTER", "entrance swirl", 5, mainPalette, {swirl(0), swirl(1)});
}

}  // namespace forge
