// The bosses. Their dark insides (mouths, sockets, vents) are drawn in the
// opaque black that the mask plane keeps from turning transparent.
//
//   BIGONE  world 1 boss, a horned carapace (main part, 4 x 96 x 32: 0-1 breathing,
//           2 hit flash, 3 damaged) over its jaws (partner, 4 x 96 x 48, the same
//           order); each image's sixth plane is its mask.
//   TWO     world 2 boss, an armoured barge (8 x 128 x 48: 0-5 its vents opening,
//           6 hit blink, 7 damaged) with the turret hung below it (3 x 64 x 39:
//           0 normal, 1 blink, 2 damaged); each group has one common mask.
//   FINAL   the final boss, four parts: 3 x 96 x 28 its crown (0-1 lights, 2 damaged),
//           15 x 96 x 48 its core (0-11 pulsing loop, 12 resting, 13 hit flash,
//           14 damaged), 24 x 80 x 32 a gun pod of either side (a 24-frame loop of
//           its turning drum).
#include "game/core/Palettes.h"
#include "tools/forge/Art.h"
#include "tools/forge/Forge.h"

#include <cmath>

namespace forge {

namespace {

const float pi = 3.14159265f;
const Ramp flesh{{6, 15, 1, 20, 16, 28, 23}};
const Ramp bone{{9, 31, 30, 29, 27, 26, 25}};
const Ramp armour2{{6, 15, 5, 1, 20, 16, 28, 3}};
const Ramp steel{{12, 10, 9, 31, 30, 29, 27, 26}};
const Ramp bronze{{6, 15, 1, 20, 16, 28}};

// Mirrors the left half (x < w/2) onto the right.
Pic symmetric(Pic p) {
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w / 2; ++x) p.set(p.w - 1 - x, y, p.at(x, y));
    return p;
}

Pic carapace(int frame, bool damaged) {
    Pic p(96, 32);
    const float breathe = std::sin(float(frame) * 2 * pi / 3);
    // Horns sweeping out and up.
    for (int k = 0; k < 12; ++k) {
        const float t = float(k) / 11;
        fillEllipse(p, 30 - 26 * t, 20 - 16 * t * t, 5 - 3.5f * t, 4 - 2.5f * t, k < 6 ? 30 : 27);
    }
    shadedEllipse(p, 48, 20, 34, 14 + breathe * 0.5f, flesh);
    // Plates.
    for (int k = 0; k < 4; ++k) line(p, 20 + 8 * k, 8 + k, 24 + 6 * k, 30, 6);
    // Eye sockets with glowing pupils.
    fillEllipse(p, 36, 18, 6, 4, ink::black);
    fillEllipse(p, 36, 18, 2 + 0.6f * breathe, 2, damaged ? 7 : 21);
    p = symmetric(p);
    if (damaged) p = forge::damaged(p, 801);
    return p;
}

Pic jaws(int frame, bool damaged) {
    Pic p(96, 48);
    const float open = 0.5f + 0.5f * std::sin(float(frame) * 2 * pi / 3);
    // Claws on the sides.
    for (int k = 0; k < 10; ++k) {
        const float t = float(k) / 9;
        fillEllipse(p, 16 - 10 * t + 4 * open, 10 + 30 * t, 7 - 4 * t, 5 - 2 * t, 16);
        fillEllipse(p, 15 - 10 * t + 4 * open, 9 + 30 * t, 5 - 3 * t, 3 - t, 28);
    }
    shadedEllipse(p, 48, 14, 30, 14, flesh);
    // The mouth: a black maw with bone teeth.
    fillEllipse(p, 48, 18 + 2 * open, 18, 6 + 8 * open, ink::black);
    for (int t = 0; t < 6; ++t) {
        const float x = 32 + 3.2f * float(t);
        fillPolygon(p, {x, 12 + 2 * open, x + 2.8f, 12 + 2 * open, x + 1.4f, 17 + 2 * open}, 26);
        fillPolygon(p, {x, 26 + 6 * open, x + 2.8f, 26 + 6 * open, x + 1.4f, 21 + 6 * open}, 27);
    }
    // Mandibles hanging below.
    for (int k = 0; k < 8; ++k) {
        const float t = float(k) / 7;
        fillEllipse(p, 36 - 4 * t - 3 * open, 28 + 16 * t, 4 - 2 * t, 3, 1);
    }
    p = symmetric(p);
    if (damaged) p = forge::damaged(p, 802);
    return p;
}

Pic barge(int frame) {
    Pic p(128, 48);
    // Hull: a wide armoured hull, prow upwards.
    fillPolygon(p, {8, 40, 20, 10, 48, 2, 64, 1, 64, 47, 14, 47}, 1);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            if (p.at(x, y)) p.set(x, y, armour2.pick(0.8f - 0.012f * float(x) * 0.3f - 0.012f * float(y), x, y));
    for (int y = 8; y < 44; y += 6) line(p, 16, y, 63, y, 5);
    // Side guns at the lower corners (they fire from there).
    fillRect(p, 0, 32, 14, 14, ink::black);
    fillRect(p, 1, 33, 12, 12, 10);
    fillRect(p, 4, 36, 6, 10, 12);
    // Vent ports: lids open over frames 0..5 (inside stays black).
    const float open = frame <= 5 ? float(frame) / 5 : 0;
    fillRect(p, 38, 24, 14, 12, ink::black);
    fillRect(p, 38, 24, 14, int(12 * (1 - open)), 16);
    if (open > 0.6f) fillEllipse(p, 45, 30, 3, 3, 22);
    // The bridge.
    fillEllipse(p, 64, 12, 10, 7, 13);
    fillEllipse(p, 60, 11, 3, 2, 24);
    p = symmetric(p);
    return p;
}

Pic turretPod(int frame) {
    Pic p(64, 39);
    fillPolygon(p, {6, 0, 58, 0, 52, 26, 12, 26}, 1);
    for (int y = 0; y < 27; ++y)
        for (int x = 0; x < 64; ++x)
            if (p.at(x, y)) p.set(x, y, steel.pick(0.8f - 0.02f * float(y) - 0.004f * float(x), x, y));
    shadedEllipse(p, 32, 22, 14, 12, armour2);
    for (int k = -1; k <= 1; ++k) thickLine(p, 32 + 8 * float(k), 26, 32 + 12 * float(k), 37, 1.8f, 12);
    fillEllipse(p, 32, 22, 5, 4, ink::black);
    fillEllipse(p, 32, 22, 2, 2, frame == 2 ? 7 : 21);
    if (frame == 1) return flash(p);
    if (frame == 2) return damaged(p, 803);
    return p;
}

Pic crown(int frame) {
    Pic p(96, 28);
    fillPolygon(p, {10, 27, 26, 4, 48, 0, 48, 27}, 1);
    for (int y = 0; y < 28; ++y)
        for (int x = 0; x < 48; ++x)
            if (p.at(x, y)) p.set(x, y, steel.pick(0.85f - 0.015f * float(y) - 0.004f * float(48 - x), x, y));
    for (int k = 0; k < 5; ++k) p.set(28 + 4 * k, 14, (k + frame) % 2 == 0 ? 22 : 24);
    fillRect(p, 40, 18, 8, 6, ink::black);
    fillRect(p, 42, 20, 6, 2, frame % 2 ? 23 : 7);
    return symmetric(p);
}

Pic core(int frame) {
    // A bronze hull around a reactor eye whose glow pulses over 12 frames.
    Pic p(96, 48);
    fillPolygon(p, {4, 10, 20, 2, 48, 0, 48, 47, 22, 46, 8, 36}, 1);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x)
            if (p.at(x, y))
                p.set(
                    x, y,
                    bronze.pick(0.8f - 0.008f * float(48 - x) - 0.006f * float(y) + 0.08f * float((x / 8 + y / 12) % 2),
                                x, y));
    for (int y = 10; y < 46; y += 12) line(p, 10, y, 47, y, 6);
    for (int k = 0; k < 3; ++k) fillRect(p, 14 + 9 * k, 40, 4, 3, (k + frame) % 3 == 0 ? 22 : 12);
    p = symmetric(p);
    const float pulse = 0.5f + 0.5f * std::sin(float(frame) * 2 * pi / 12);
    fillEllipse(p, 48, 22, 15, 13, ink::black);
    ring(p, 48, 22, 13, 15, 9);
    shadedEllipse(p, 48, 22, 5 + 6 * pulse, 4 + 6 * pulse, Ramp{{7, 23, 22, 25, 2}});
    outline(p, ink::black);
    return p;
}

Pic gunPod(int frame) {
    // A drum of four barrels turning through a quarter turn every 24 frames.
    Pic p(80, 32);
    shadedEllipse(p, 40, 14, 36, 12, bronze);
    fillRect(p, 10, 22, 60, 6, 12);
    const float turn = float(frame) / 24.0f * (pi / 2);
    for (int k = 0; k < 4; ++k) {
        const float a = turn + float(k) * pi / 2;
        const float depth = std::cos(a);
        if (depth < -0.2f) continue;
        const float x = 40 + 22 * std::sin(a);
        fillRect(p, int(x) - 2, 22, 5, 9, ink::black);
        fillRect(p, int(x) - 1, 23, 3, 8, depth > 0.7f ? 29 : 9);
    }
    fillEllipse(p, 40, 12, 7, 4, ink::black);
    fillEllipse(p, 40, 12, 3, 2, frame % 6 < 3 ? 24 : 21);
    outline(p, ink::black);
    return p;
}

}  // namespace

void forgeBosses(Forged& f) {
    std::vector<Pic> main = {carapace(0, false), carapace(1, false), flash(carapace(0, false)), carapace(0, true)};
    std::vector<Pic> partner = {jaws(0, false), jaws(1, false), flash(jaws(0, false)), jaws(0, true)};
    addSheet(f, "BIGONE", "boss 1: carapace", 6, underworldPalette1, main).maskApplied = true;
    addSheet(f, "BIGONE", "boss 1: jaws", 6, underworldPalette1, partner).maskApplied = true;

    std::vector<Pic> body;
    for (int k = 0; k < 6; ++k) body.push_back(barge(k));
    body.push_back(flash(barge(0)));
    body.push_back(damaged(barge(0), 804));
    Part& bodyPart = addSheet(f, "TWO", "boss 2: barge", 5, underworldPalette2, body);
    bodyPart.sharedMaskOffset = long(f.files["TWO"].size());
    appendCommonMask(f.files["TWO"], bodyPart.images);
    std::vector<Pic> pod = {turretPod(0), turretPod(1), turretPod(2)};
    Part& podPart = addSheet(f, "TWO", "boss 2: turret", 5, underworldPalette2, pod);
    podPart.sharedMaskOffset = long(f.files["TWO"].size());
    appendCommonMask(f.files["TWO"], podPart.images);

    std::vector<Pic> crowns = {crown(0), crown(1), damaged(crown(0), 810)};
    addSheet(f, "FINAL", "final boss: crown", 5, underworldPalette3, crowns);
    f.files["FINAL"].resize(6048, 0);  // bytes 5,040..6,047 are not used
    std::vector<Pic> cores;
    for (int k = 0; k < 12; ++k) cores.push_back(core(k));
    cores.push_back(core(3));
    cores.push_back(flash(core(0)));
    cores.push_back(damaged(core(0), 811));
    addSheet(f, "FINAL", "final boss: core", 5, underworldPalette3, cores);
    f.files["FINAL"].resize(52128, 0);  // bytes 49,248..52,127 are not used
    std::vector<Pic> pods;
    for (int k = 0; k < 24; ++k) pods.push_back(gunPod(k));
    addSheet(f, "FINAL", "final boss: gun pod", 6, underworldPalette3, pods);
}

}  // namespace forge
