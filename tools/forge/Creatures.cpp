// The underworld creatures, each drawn for its world's palette.
//
// Image order of each sheet:
//   GREEN   13  pulsing pod (world 1): 0-5 swelling to the shot, 6-9 easing off,
//               10 flashed, 11 wreck, 12 bonus star
//   LIGHT   26  launcher iris: 0-3 a resting twitch, 4-25 opening wide and shutting
//   SHADE   26  pulsing cannon: 0-7 idle glow, 8 calm, 9 glowing, 10 charged, 11-25 cooling
//   BRAIN   18  brain block: 0-15 throbbing, 16 flashed, 17 wreck
//   SCARPIO  6  mega insect: 0-3 walking, 4 flashed, 5 dead body
//   SHELTER 10  shell nest (world 2): 0 shut, 1-3 open releasing, 4-7 opening slowly,
//               8 flashed, 9 wreck
//   BEAN    21  bean stalk: 0 bud, 1-4 growing (4 grown), 5-8 mouth attack, 9-20 wilting
//   SKY     14  bug hive: 0 and 1 its blink (1 glowing), 2-11 breathing, 12 wreck, 13 star
//   BUG     13  bug: 0-1 crawling, 2-3 jumping with wings out, 4-7 crawling sideways,
//               8-11 flying, 12 flashed
//   HEAD     9  stone head (world 3): 0-6 eyes glowing, 7 wreck, 8 bonus star
//   HIDE    16  armoured hatch: 0 shut, 1-5 opening, 6-13 gun out and turning,
//               14 flashed, 15 wreck
//   BLOOD   12  lava beast (alternate palette): 0-7 heaving (a loop), 8-9 rising out
//               of its pit, 10 flashed, 11 wreck
//   MOUTH   12  attack worm: 0 hidden, 1-3 rising, 4-7 biting, 8-11 dead remains
#include "game/core/Palettes.h"
#include "tools/forge/Art.h"
#include "tools/forge/Forge.h"

#include <cmath>
#include <functional>

namespace forge {

namespace {

const float pi = 3.14159265f;
const Ramp flesh{{6, 15, 1, 20, 16, 28, 23}};
const Ramp bone{{9, 31, 30, 29, 27, 26, 25}};
const Ramp slime{{13, 5, 4, 3, 21}};
const Ramp caveGreen{{6, 15, 5, 1, 20, 16, 28}};
const Ramp stone{{6, 15, 1, 20, 16, 28}};
const Ramp steel{{12, 10, 9, 31, 30, 29, 27}};
const Ramp hot{{6, 15, 1, 20, 16, 28, 22, 2}};
const Ramp glow{{7, 23, 22, 25, 2}};

std::vector<Pic> frames(int n, const std::function<Pic(int)>& paint) {
    std::vector<Pic> out;
    for (int k = 0; k < n; ++k) out.push_back(paint(k));
    return out;
}

// Organic outline: a dark rim makes creatures stand out from their ground.
Pic rimmed(Pic p, uint8_t rim = ink::black) {
    outline(p, rim);
    return p;
}

// Mirrors the left half onto the right (faces and masks).
Pic symmetricFace(Pic p) {
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w / 2; ++x) p.set(p.w - 1 - x, y, p.at(x, y));
    return p;
}

Pic pod(int frame) {
    // Swells over frames 0..5 (the shot), eases off over 6..9.
    const float s = frame <= 5 ? -1.0f + 2.0f * float(frame) / 5.0f : 1.0f - 2.0f * float(frame - 5) / 5.0f;
    Pic p(48, 48);
    const float r = 17 + 2 * s;
    for (int k = 0; k < 6; ++k) {  // tendrils
        const float a = float(k) * pi / 3 + 0.3f + 0.1f * s;
        thickLine(p, 24, 24, 24 + 22 * std::cos(a), 24 + 22 * std::sin(a), 1.6f, 15);
    }
    shadedEllipse(p, 24, 24, r, r - 1, flesh);
    fillEllipse(p, 24, 24, 8 + 2 * s, 8 + 2 * s, 13);
    shadedEllipse(p, 24, 24, 6 + 2 * s, 6 + 2 * s, slime);
    fillEllipse(p, 24, 24, 2, 2, s > 0.5f ? 2 : 21);
    return rimmed(p);
}

Pic cannonOrb(int frame) {
    float s = 0.5f + 0.5f * std::sin(float(frame) * 2 * pi / 8);
    if (frame >= 8 && frame <= 10) s = float(frame - 8) / 2.0f;
    if (frame > 10) s = 1.0f - float(frame - 10) / 15.0f;
    Pic p(16, 16);
    fillEllipse(p, 8, 8, 6.5f, 6.5f, 12);
    Ramp r{{15, 1, 20, 16, 28, 22, 25}};
    shadedEllipse(p, 8, 8, 5.5f, 5.5f, r);
    const bool charged = frame == 10;
    fillEllipse(p, 8, 8, 1.5f + 2.5f * s + (charged ? 1.5f : 0), 1.5f + 2.5f * s + (charged ? 1.5f : 0),
                charged ? 2 : 22);
    return p;
}

Pic iris(int frame) {
    float open = frame < 4 ? 0.1f + 0.08f * float(frame % 2 + (frame == 2)) : 0.0f;
    if (frame >= 4) open = frame <= 14 ? float(frame - 4) / 10 : float(25 - frame) / 11;
    Pic p(16, 16);
    shadedEllipse(p, 8, 8, 7.5f, 7.5f, bone);
    fillEllipse(p, 8, 8, 0.5f + 5 * open, 0.5f + 5 * open, ink::black);
    for (int k = 0; k < 6; ++k) {
        const float a = float(k) * pi / 3 + open;
        line(p, int(8 + 2 * std::cos(a)), int(8 + 2 * std::sin(a)), int(8 + 7 * std::cos(a + 0.6f)),
             int(8 + 7 * std::sin(a + 0.6f)), 9);
    }
    if (open > 0.3f) fillEllipse(p, 8, 8, 1.5f, 1.5f, 23);
    return p;
}

Pic brain(int frame) {
    // A brain kept alive in a machine cradle. Over the 16-frame loop its lobes
    // swell and settle, its folds writhe, a pulse of light runs along its veins,
    // a spark jumps from the cradle's electrodes and the cradle's eye opens.
    const float t = float(frame) * 2 * pi / 16;
    const float s = std::sin(t);
    Pic p(64, 48);
    // The cradle.
    fillPolygon(p, {4, 34, 60, 34, 56, 47, 8, 47}, 10);
    for (int y = 34; y < 48; ++y)
        for (int x = 4; x < 60; ++x)
            if (p.at(x, y)) p.set(x, y, Ramp{{12, 11, 10, 9, 31}}.pick(0.75f - 0.04f * float(y - 34), x, y));
    line(p, 6, 34, 57, 34, 30);
    for (int k = 0; k < 6; ++k) p.set(10 + 9 * k, 44, (k + frame / 2) % 6 == 0 ? 23 : 7);
    // The cradle's eye: a slit that opens and shuts once per loop.
    const float open = 0.5f + 0.5f * std::sin(t - pi / 2);
    fillEllipse(p, 32, 40, 7, 0.8f + 2.6f * open, ink::black);
    if (open > 0.2f) fillEllipse(p, 32, 40, 2, 0.5f + 2 * open, 23);
    if (open > 0.6f) p.set(32, 40, 25);
    // Electrode horns.
    thickLine(p, 8, 36, 3, 18, 1.5f, 9);
    thickLine(p, 56, 36, 61, 18, 1.5f, 9);
    // The brain: two lobes, folds drifting with the frame.
    const float rx = 25 + 1.8f * s, ry = 16 + 1.2f * s;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 64; ++x) {
            const float dx = (float(x) + 0.5f - 32) / rx, dy = (float(y) + 0.5f - 19) / ry;
            const float d = dx * dx + dy * dy;
            if (d > 1 || y > 35) continue;
            const float n = noise(float(x) + 2 * s, float(y) + float(frame) * 0.7f, 5, 411);
            const float fold = std::fabs(n - 0.5f);
            const float lit = 0.8f - 0.45f * dy - 0.2f * dx - 0.35f * d;
            uint8_t v = Ramp{{12, 11, 10, 9, 8, 26}}.pick(lit, x, y);
            if (fold < 0.045f) v = lit > 0.6f ? 10 : 12;
            if (std::fabs(float(x) + 0.5f - 32) < 1.0f) v = 12;  // the cleft between the lobes
            p.set(x, y, v);
        }
    // Veins with a travelling pulse of light.
    for (int k = 0; k < 6; ++k) {
        const float x0 = 11.0f + float(k) * 8.5f;
        for (int i = 0; i < 12; ++i) {
            const float u = float(i) / 11;
            const int x = int(x0 + 3 * std::sin(u * 4 + float(k))), y = int(33 - 22 * u);
            if (!p.at(x, y)) continue;
            const float phase = std::fmod(u * 2 + float(frame) / 8 + float(k) * 0.3f, 2.0f);
            p.set(x, y, phase < 0.25f ? 25 : phase < 0.6f ? 23 : 7);
        }
    }
    // The spark from an electrode to a point that wanders over the brain.
    {
        const int side = frame % 2 ? 1 : -1;
        float x = 32 + 29.0f * float(side), y = 18;
        const float tx = 32 + 12 * std::sin(t * 2), ty = 10 + 4 * std::cos(t);
        uint32_t h = hash3(frame, 7, 412);
        for (int i = 0; i < 10; ++i) {
            x += (tx - x) / float(10 - i);
            y += (ty - y) / float(10 - i) + float(int(h >> (i * 3) & 3) - 1.5f) * 1.2f;
            p.set(int(x), int(y), i % 3 ? 25 : 2);
        }
    }
    return rimmed(p);
}

Pic scorpion(int frame) {
    Pic p(64, 50);
    const float step = std::sin(float(frame) * pi / 2);
    // Legs, three a side, alternating.
    for (int k = 0; k < 3; ++k)
        for (int side = -1; side <= 1; side += 2) {
            const float phase = (k % 2 ? step : -step) * float(side);
            const float y0 = 20 + 7 * float(k);
            const float kx = 32 + float(side) * 20, ky = y0 - 4 + 3 * phase;
            thickLine(p, 32 + float(side) * 8, y0, kx, ky, 1.3f, 1);
            thickLine(p, kx, ky, kx + float(side) * 6, ky + 8, 1.0f, 15);
        }
    // Claws.
    for (int side = -1; side <= 1; side += 2) {
        thickLine(p, 32 + float(side) * 6, 14, 32 + float(side) * 16, 6 + step, 2.0f, 20);
        fillEllipse(p, 32 + float(side) * 18, 5 + step, 5, 3.5f, 16);
        fillEllipse(p, 32 + float(side) * 17, 2 + step, 2, 2.5f, 0);
    }
    // Body segments and the tail curling over the back.
    shadedEllipse(p, 32, 14, 8, 6, flesh);
    for (int k = 0; k < 4; ++k) shadedEllipse(p, 32, 22 + 6 * float(k), 10 - float(k), 4.5f, flesh);
    for (int k = 0; k < 5; ++k)
        shadedEllipse(p, 32 + 2 * std::sin(float(k) + step), 44 - 2 * float(k), 3.5f, 3, Ramp{{15, 1, 20, 16}});
    fillEllipse(p, 29, 12, 1.5f, 1.5f, 21);
    fillEllipse(p, 35, 12, 1.5f, 1.5f, 21);
    return rimmed(p);
}

Pic shell(int frame) {
    const float open = float(std::min(frame, 7)) / 7;
    Pic p(32, 48);
    // The soft body inside shows as the halves part.
    shadedEllipse(p, 16, 24, 3 + 5 * open, 17, Ramp{{12, 10, 9, 8, 26}});
    fillEllipse(p, 16, 20, 2.5f * open, 2.5f * open, 22);
    fillEllipse(p, 16, 30, 2 * open, 2 * open, 23);
    for (int side = -1; side <= 1; side += 2) {
        const float cx = 16 + float(side) * (4 + 5 * open);
        Pic half(32, 48);
        shadedEllipse(half, cx, 24, 6.5f, 22, caveGreen);
        for (int y = 6; y < 44; y += 5) line(half, int(cx) - 6, y, int(cx) + 6, y + 1, 5);
        blit(p, half, 0, 0);
    }
    return rimmed(p);
}

Pic beanStalk(int frame) {
    // 0 bud, 1-4 growing, 5-8 the mouth snapping, 9-20 wilting.
    Pic p(48, 64);
    const int grown = frame < 4 ? 12 + frame * 14 : 60;
    float sway = 0, wilt = 0, mouth = 0;
    if (frame >= 5 && frame <= 8) mouth = std::sin(float(frame - 4) / 4 * pi);
    if (frame >= 5 && frame <= 8) sway = 1.5f * std::sin(float(frame - 5) / 4 * 2 * pi);
    if (frame >= 9) wilt = float(frame - 8) / 12;
    const float topX = 24 + sway + 14 * wilt, topY = 64 - float(grown) + 20 * wilt;
    // Stalk from the ground up.
    for (int k = 0; k <= 20; ++k) {
        const float t = float(k) / 20;
        const float x = 24 + (topX - 24) * t * t, y = 62 - (62 - topY) * t;
        fillEllipse(p, x, y, 3.5f - t, 3.5f - t, wilt > 0.5f ? 1 : 4);
        if (k % 5 == 2 && k < 18)  // leaves
            fillEllipse(p, x + (k % 10 ? 5 : -5), y, 4, 2, wilt > 0.5f ? 15 : 3);
    }
    if (grown >= 60) {
        // The pod head with its mouth.
        shadedEllipse(p, topX, topY + 8, 11, 9, Ramp{{5, 4, 3, 21}});
        const float m = 1 + 5 * mouth;
        fillEllipse(p, topX, topY + 10, 7, m, ink::black);
        for (int t = -5; t <= 5; t += 2) p.set(int(topX) + t, int(topY + 10 - m + 1), 25);
        if (wilt == 0) fillEllipse(p, topX, topY + 3, 2, 2, 22);
    }
    return rimmed(p);
}

Pic nest(int frame) {
    const float s = frame < 2 ? 0.0f : std::sin(float(frame - 2) * 2 * pi / 10);
    Pic p(48, 48);
    shadedEllipse(p, 24, 26, 21 + s, 18 + s, Ramp{{12, 10, 9, 1, 20, 16}});
    const float holes[4][2] = {{15, 20}, {30, 16}, {24, 30}, {35, 31}};
    for (int k = 0; k < 4; ++k) {
        fillEllipse(p, holes[k][0], holes[k][1], 4, 3, 15);
        fillEllipse(p, holes[k][0], holes[k][1] + 0.5f, 3, 2, ink::black);
        if (frame == 1)  // the blink: every hole glows
            fillEllipse(p, holes[k][0], holes[k][1], 2.5f, 1.5f, 22);
        else if (frame > 1 && (frame + k * 3) % 12 < 3)  // a bug peeks out
            fillEllipse(p, holes[k][0], holes[k][1], 1.5f, 1.5f, 22);
    }
    return rimmed(p);
}

// Bug, nose up: amber shell, dark legs.
const std::vector<std::string> bugHalf = {
    "......kk", "...k.kow", "....kooo", "..kkoooo", ".k.kroop", "...krrop",
    "..kkrroo", ".k.krrro", "...krrrr", "..kkrrrr", ".k..krrr", ".....kkk",
};

Pic bug(int frame) {
    Pic base = centred(gridSymmetric(bugHalf, ".0 k17 o22 w2 r23 p10"), 16, 16, 0, 1);
    if ((frame >= 2 && frame < 4) || (frame >= 8 && frame < 12)) {  // wings out while jumping
        const int span = 2 + (frame % 2) * 2;
        fillEllipse(base, 8 - float(span) - 2, 8, float(span), 3, 26);
        fillEllipse(base, 8 + float(span) + 2, 8, float(span), 3, 26);
    }
    if ((frame < 2 || (frame >= 4 && frame < 8)) && frame % 2)  // legs stepping
        base = mirror(base);
    if (frame >= 4 && frame < 8) base = rotate(base, pi / 2, 16, 16);
    return frame == 12 ? flash(base) : base;
}

Pic stoneHead(int frame) {
    // A horned idol of black stone: a skull-like mask with deep sockets, a
    // fanged jaw and eyes that kindle and fade (frames 0-6).
    Pic p(32, 48);
    const uint8_t eye = frame < 7 ? glow.steps[size_t(std::min(4, frame < 4 ? frame : 6 - frame))] : 6;
    // Horns curving up and out.
    for (int k = 0; k < 9; ++k) {
        const float u = float(k) / 8;
        fillEllipse(p, 10 - 7 * u, 12 - 11 * u * u + 2 * u, 3.2f - 2.2f * u, 2.6f - 1.6f * u, u < 0.6f ? 16 : 28);
    }
    // The mask: a tapering, angular face.
    Pic face(32, 48);
    fillPolygon(face, {16, 4, 16, 46, 11, 44, 6, 34, 4, 20, 8, 8}, 1);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 16; ++x)
            if (face.at(x, y)) {
                const float n = noise(float(x), float(y), 4, 613);
                p.set(x, y, stone.pick(0.55f - 0.012f * float(y) + 0.025f * float(x - 8) + 0.25f * (n - 0.5f), x, y));
            }
    // Brow ridge, sockets with glowing eyes, cheek cuts, the jaw with fangs.
    thickLine(p, 5, 17, 15, 20, 1.2f, 20);
    fillPolygon(p, {6, 20, 14, 22, 12, 27, 7, 25}, ink::black);
    fillPolygon(p, {8, 22, 13, 23, 11, 25}, eye);
    if (frame >= 2 && frame <= 4) p.set(10, 23, 2);
    line(p, 6, 30, 11, 34, 6);
    line(p, 15, 25, 15, 32, 6);  // the nose ridge
    fillRect(p, 8, 36, 8, 6, ink::black);
    for (int k = 0; k < 3; ++k) fillPolygon(p, {8.0f + 3 * k, 36, 10.5f + 3 * k, 36, 9.2f + 3 * k, 40}, 27);
    for (int k = 0; k < 2; ++k) fillPolygon(p, {10.0f + 3 * k, 42, 12.5f + 3 * k, 42, 11.2f + 3 * k, 39}, 26);
    p = symmetricFace(p);
    return rimmed(p);
}

Pic hatch(int frame) {
    Pic p(64, 64);
    fillRect(p, 2, 2, 60, 60, ink::black);
    for (int y = 0; y < 58; ++y)
        for (int x = 0; x < 58; ++x) p.set(3 + x, 3 + y, steel.pick(0.7f - 0.01f * float(x + y), x, y));
    const float open = float(std::min(frame, 5)) / 5;
    // Shutters slide apart to the sides.
    const int gap = int(22 * open);
    fillRect(p, 32 - gap, 10, 2 * gap, 44, ink::black);
    for (int y = 10; y < 54; y += 4) {
        line(p, 8, y, 31 - gap, y, 10);
        line(p, 32 + gap, y, 55, y, 10);
    }
    if (frame >= 6 && frame <= 13) {  // the gun is out and turns
        const float a = float(frame - 9) * 0.3f;
        shadedEllipse(p, 32, 32, 13, 13, Ramp{{15, 1, 20, 16, 28}});
        thickLine(p, 32, 32, 32 + 20 * std::sin(a), 32 + 20 * std::cos(a), 2.5f, 12);
        fillEllipse(p, 32, 32, 4, 4, 23);
    }
    return p;
}

Pic lavaBeast(int frame) {
    // A magma fiend: a crust of cooled rock split by glowing cracks, a horned
    // head with slanted eyes and a fanged maw, claws raised over its pit.
    // 0-7 heave in a loop, fully risen; 8 and 9 show it rising out of the pit.
    Pic p(64, 64);
    const float rise = frame == 8 ? 0.3f : frame == 9 ? 0.65f : 1.0f;
    const float heave = frame < 8 ? std::sin(float(frame) * 2 * pi / 8) : 0.0f;
    const float cy = 58 - 26 * rise;
    // Claws reaching up on either side.
    if (rise > 0.5f)
        for (int side = -1; side <= 1; side += 2) {
            const float sx = 32 + float(side) * 20, reach = 6 + 3 * heave;
            thickLine(p, sx, cy + 10, sx + float(side) * 6, cy - reach, 2.6f, 15);
            for (int c = -1; c <= 1; ++c)
                thickLine(p, sx + float(side) * 6, cy - reach, sx + float(side) * (6 + 2 * float(c)) + float(c) * 2,
                          cy - reach - 6, 0.9f, 28);
        }
    // Body: crust with cracks of heat that shift as it heaves.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const float dx = (float(x) + 0.5f - 32) / (15 + 6 * rise + heave);
            const float dy = (float(y) + 0.5f - cy - 6) / (10 + 16 * rise);
            const float n = noise(float(x), float(y) + float(frame) * 2, 7, 611);
            const float d = dx * dx + dy * dy + 0.3f * (n - 0.5f);
            if (d > 1 || y > 61) continue;
            const float crack = std::fabs(noise(float(x) * 1.3f, float(y) - float(frame), 6, 612) - 0.5f);
            uint8_t v = Ramp{{6, 15, 12, 1}}.pick(0.7f - 0.4f * dy - 0.2f * d, x, y);
            if (crack < 0.06f) v = crack < 0.025f ? 22 : (heave > 0 ? 23 : 16);
            p.set(x, y, v);
        }
    if (rise > 0.5f) {
        const float hy = cy - 4;
        // Horns.
        for (int side = -1; side <= 1; side += 2)
            for (int k = 0; k < 8; ++k) {
                const float u = float(k) / 7;
                fillEllipse(p, 32 + float(side) * (8 + 8 * u), hy - 4 - 9 * u + 4 * u * u, 2.6f - 1.8f * u,
                            2.2f - 1.2f * u, u < 0.5f ? 12 : 27);
            }
        // Slanted, burning eyes.
        for (int side = -1; side <= 1; side += 2) {
            const float ex = 32 + float(side) * 7;
            fillPolygon(p, {ex - 4 * float(side), hy - 3, ex + 4 * float(side), hy + 1, ex - 3 * float(side), hy + 1},
                        ink::black);
            fillPolygon(
                p, {ex - 3 * float(side), hy - 1.5f, ex + 3 * float(side), hy + 0.8f, ex - 2 * float(side), hy + 0.8f},
                heave > 0.5f ? 2 : 25);
        }
        // The maw and its fangs, wider as it heaves.
        const float gape = 2 + 2.5f * std::fabs(heave);
        fillEllipse(p, 32, hy + 9, 8, gape, ink::black);
        fillEllipse(p, 32, hy + 9 + gape * 0.3f, 5, gape * 0.5f, 22);
        for (int k = 0; k < 4; ++k) {
            const float fx = 26.5f + 3.5f * float(k);
            fillPolygon(p, {fx, hy + 9 - gape, fx + 2.4f, hy + 9 - gape, fx + 1.2f, hy + 12 - gape}, 27);
        }
    }
    return rimmed(p);
}

Pic worm(int frame) {
    // 0 hidden in its burrow, 1-3 rising, 4-7 biting, 8-11 slumping dead.
    Pic p(32, 32);
    float rise = frame == 0 ? 0.0f : frame < 4 ? float(frame) / 3 : 1.0f;
    float jaw = frame >= 4 && frame < 8 ? std::fabs(std::sin(float(frame - 3) * pi / 4)) : 0;
    if (frame >= 8) rise = 1.0f - float(frame - 7) / 5.0f;
    // Burrow rim.
    fillEllipse(p, 16, 27, 13, 4, 6);
    fillEllipse(p, 16, 27, 10, 2.5f, ink::black);
    // Segmented body rising out of it.
    const float top = 27 - 22 * rise;
    for (float y = 27; y >= top; y -= 3)
        shadedEllipse(p, 16 + std::sin(y * 0.3f) * 1.5f, y, 6.5f, 3, Ramp{{15, 1, 20, 16, 28}});
    if (rise > 0.1f) {
        shadedEllipse(p, 16, top, 8, 6, Ramp{{15, 1, 20, 16, 28}});
        fillEllipse(p, 16, top + 1, 5, 1 + 4 * jaw, ink::black);
        for (int t = -4; t <= 4; t += 2) {
            p.set(16 + t, int(top + 1 - 4 * jaw), 25);
            p.set(16 + t, int(top + 1 + 4 * jaw), 25);
        }
        p.set(12, int(top) - 3, 22);
        p.set(20, int(top) - 3, 22);
    }
    return rimmed(p);
}

}  // namespace

void forgeCreatures(Forged& f) {
    std::vector<Pic> green = frames(10, pod);
    green.push_back(flash(green[0]));
    green.push_back(wreck(green[0], 701));
    green.push_back(centred(bonusStar(24, 0), 48, 48));
    addSheet(f, "GREEN", "pulsing pod", 5, underworldPalette1, green);
    addSheet(f, "LIGHT", "pulsing cannon", 5, underworldPalette1, frames(26, cannonOrb));
    addSheet(f, "SHADE", "launcher iris", 5, underworldPalette1, frames(26, iris));
    std::vector<Pic> brains = frames(16, brain);
    brains.push_back(flash(brains[0]));
    brains.push_back(wreck(brains[0], 702));
    addSheet(f, "BRAIN", "brain block", 5, underworldPalette1, brains);
    std::vector<Pic> scarpio = frames(4, scorpion);
    scarpio.push_back(flash(scarpio[0]));
    scarpio.push_back(wreck(scarpio[0], 703));
    addSheet(f, "SCARPIO", "mega insect", 6, underworldPalette1, scarpio);

    std::vector<Pic> shelter = {shell(0), shell(5), shell(7), shell(5)};
    for (int k = 1; k <= 4; ++k) shelter.push_back(shell(k));
    shelter.push_back(flash(shell(0)));
    shelter.push_back(wreck(shell(0), 704));
    addSheet(f, "SHELTER", "shell creature", 5, underworldPalette2, shelter);
    addSheet(f, "BEAN", "bean stalk", 5, underworldPalette2, frames(21, beanStalk));
    std::vector<Pic> sky = frames(12, nest);
    sky.push_back(wreck(sky[0], 705));
    sky.push_back(centred(bonusStar(24, 1), 48, 48));
    addSheet(f, "SKY", "bug nest", 5, underworldPalette2, sky);
    addSheet(f, "BUG", "bug", 6, underworldPalette2, frames(13, bug));

    std::vector<Pic> head = frames(7, stoneHead);
    head.push_back(wreck(head[0], 706));
    head.push_back(centred(bonusStar(24, 2), 32, 48));
    addSheet(f, "HEAD", "stone head", 5, underworldPalette3, head);
    std::vector<Pic> hide = frames(14, hatch);
    hide.push_back(flash(hide[8]));
    hide.push_back(wreck(hide[0], 707));
    addSheet(f, "HIDE", "armoured hatch", 5, underworldPalette3, hide);
    std::vector<Pic> blood = frames(10, lavaBeast);
    blood.push_back(flash(blood[0]));
    blood.push_back(wreck(blood[0], 708));
    addSheet(f, "BLOOD", "lava beast", 5, alternatePalette, blood);
    std::vector<Pic> mouth = frames(8, worm);
    for (int k = 8; k < 12; ++k) mouth.push_back(wreck(worm(k), 709 + uint32_t(k)));
    addSheet(f, "MOUTH", "attack worm", 5, underworldPalette3, mouth);
}

}  // namespace forge
