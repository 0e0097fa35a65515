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

// A bevelled armour plate: the polygon is filled with tones of `ramp` around
// `level`, lighter along its upper-left edges and darker along its lower-right
// ones, so adjoining plates read as separate pieces of metal.
void plate(Pic& p, const std::vector<float>& xy, const Ramp& ramp, float level, uint32_t seed) {
    Pic m(p.w, p.h);
    fillPolygon(m, xy, 1);
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            if (!m.at(x, y)) continue;
            float v = level + 0.08f * (noise(float(x), float(y), 4, seed) - 0.5f);
            if (!m.at(x - 1, y) || !m.at(x, y - 1))
                v += 0.3f;
            else if (!m.at(x + 1, y) || !m.at(x, y + 1))
                v -= 0.3f;
            else if (!m.at(x + 2, y + 2))
                v -= 0.12f;
            p.set(x, y, ramp.pick(v, x, y));
        }
}

// A rivet: a light dot with a dark underside.
void rivet(Pic& p, int x, int y) {
    p.set(x, y, 26);
    p.set(x + 1, y + 1, 12);
}

Pic crown(int frame) {
    // The crest over the core: a fan of armoured blades around a sensor mast.
    Pic p(96, 28);
    for (int k = 0; k < 4; ++k) {
        const float bx = 46 - 10.0f * float(k), tip = 2 + 5.0f * float(k);
        plate(p, {bx - 8, 27, bx - 2 - 3.0f * float(k), tip, bx + 2, 27}, steel, 0.34f - 0.06f * float(k), 820 + k);
    }
    plate(p, {30, 27, 36, 18, 48, 14, 48, 27}, steel, 0.25f, 825);
    for (int k = 0; k < 3; ++k) rivet(p, 36 + 4 * k, 23);
    // Warning lights along the blades, chasing outwards.
    for (int k = 0; k < 4; ++k) {
        const bool lit = (k + frame) % 2 == 0;
        p.set(44 - 10 * k, 16 + 3 * k, lit ? 25 : 7);
        p.set(45 - 10 * k, 16 + 3 * k, lit ? 22 : 6);
    }
    // The mast's eye slit.
    fillRect(p, 44, 19, 4, 4, ink::black);
    fillRect(p, 45, 20, 3, 2, frame % 2 ? 23 : 22);
    p = symmetric(p);
    outline(p, ink::black);
    return p;
}

Pic core(int frame) {
    // The dreadnought's armoured face around a reactor eye. Over the 12-frame
    // loop the iris blades open and close, the eye's glow swells and the vent
    // lights run down the sides; below hang the tusks that fire the shots.
    Pic p(96, 48);
    const float pulse = 0.5f + 0.5f * std::sin(float(frame) * 2 * pi / 12);
    // Tusks first, so the armour covers their roots.
    thickLine(p, 30, 30, 24, 46, 2.2f, 1);
    thickLine(p, 30, 30, 24, 46, 1.0f, 28);
    plate(p, {40, 34, 46, 34, 44, 47}, steel, 0.43f, 830);
    // Cheek armour, brow and jaw plates.
    plate(p, {2, 14, 14, 4, 30, 2, 34, 16, 26, 36, 10, 34}, steel, 0.31f, 831);
    plate(p, {16, 0, 48, 0, 48, 10, 34, 14, 28, 2}, steel, 0.38f, 832);
    plate(p, {26, 36, 34, 18, 48, 36, 48, 42, 36, 44}, steel, 0.26f, 833);
    plate(p, {0, 20, 8, 34, 4, 42, 0, 36}, steel, 0.22f, 834);
    // Horns sweeping down and out from the cheeks.
    for (int k = 0; k < 10; ++k) {
        const float t = float(k) / 9;
        fillEllipse(p, 6 - 5 * t, 30 + 16 * t, 3.2f - 2.4f * t, 2.6f - 1.6f * t, t < 0.5f ? 27 : 28);
    }
    // Glowing seams between the plates.
    line(p, 30, 3, 34, 15, 7);
    line(p, 34, 17, 27, 35, 6);
    for (int k = 0; k < 4; ++k) rivet(p, 8 + 5 * k, 10 + (k % 2) * 2);
    rivet(p, 40, 4);
    rivet(p, 30, 40);
    // Vent grille on each cheek with a light running down it.
    for (int k = 0; k < 5; ++k) {
        const int y = 16 + 3 * k;
        line(p, 8, y, 20, y + 2, ink::black);
        if ((frame / 2) % 6 == k) line(p, 9, y, 19, y + 2, 23);
    }
    p = symmetric(p);
    // The eye: armoured socket, glowing reactor, iris blades.
    fillEllipse(p, 48, 22, 15, 13, ink::black);
    ring(p, 48, 22, 12.5f, 15, 10);
    shadedEllipse(p, 48, 22, 11, 10, Ramp{{6, 7, 23, 22, 28, 25, 2}});
    const float openness = 0.35f + 0.65f * pulse;
    for (int k = 0; k < 6; ++k) {
        const float a = float(k) * pi / 3 + float(frame) * pi / 36;
        const float ca = std::cos(a), sa = std::sin(a);
        // A blade from the socket rim towards the centre; it covers less as the iris opens.
        const float inner = 3 + 7 * openness;
        fillPolygon(p,
                    {48 + 12 * ca, 22 + 11 * sa, 48 + 12 * std::cos(a + 1.05f), 22 + 11 * std::sin(a + 1.05f),
                     48 + inner * std::cos(a + 0.5f), 22 + inner * std::sin(a + 0.5f)},
                    k % 2 ? 12 : 10);
        line(p, int(48 + 12 * ca), int(22 + 11 * sa), int(48 + inner * std::cos(a + 0.5f)),
             int(22 + inner * std::sin(a + 0.5f)), 9);
    }
    // The pupil: a slit of white heat.
    fillRect(p, 47, 22 - int(2 + 4 * pulse), 2, int(4 + 8 * pulse), 2);
    // Muzzles under the jaw, glowing while the eye is bright.
    for (int side = -1; side <= 1; side += 2) {
        fillEllipse(p, 48 + 6.0f * float(side), 44, 2.5f, 2, ink::black);
        p.set(48 + 6 * side, 44, pulse > 0.6f ? 22 : 7);
    }
    outline(p, ink::black);
    return p;
}

Pic gunPod(int frame) {
    // A side battery: an armoured housing whose four-barrel drum turns a
    // quarter turn over the 24-frame loop, with a claw of plates below.
    Pic p(80, 32);
    plate(p, {6, 10, 16, 2, 64, 2, 74, 10, 70, 22, 10, 22}, steel, 0.32f, 840);
    plate(p, {16, 2, 64, 2, 58, 8, 22, 8}, steel, 0.43f, 841);
    plate(p, {2, 14, 10, 10, 14, 26, 6, 31}, steel, 0.24f, 842);
    plate(p, {78, 14, 70, 10, 66, 26, 74, 31}, steel, 0.24f, 843);
    for (int k = 0; k < 6; ++k) rivet(p, 18 + 9 * k, 12);
    // Spikes on the outer corners and a red seam along the housing.
    fillPolygon(p, {2, 12, 0, 2, 8, 8}, 28);
    fillPolygon(p, {78, 12, 80, 2, 72, 8}, 28);
    line(p, 12, 18, 68, 18, (frame / 3) % 2 ? 7 : 6);
    const float turn = float(frame) / 24.0f * (pi / 2);
    for (int k = 0; k < 4; ++k) {
        const float a = turn + float(k) * pi / 2;
        const float depth = std::cos(a);
        if (depth < -0.2f) continue;
        const float x = 40 + 20 * std::sin(a);
        fillRect(p, int(x) - 3, 20, 7, 11, ink::black);
        fillRect(p, int(x) - 2, 21, 5, 9, depth > 0.7f ? 29 : depth > 0.2f ? 31 : 9);
        fillRect(p, int(x) - 1, 29, 3, 2, depth > 0.7f ? 22 : 6);
    }
    // The targeting eye blinks through the loop.
    fillEllipse(p, 40, 12, 6, 3.5f, ink::black);
    fillEllipse(p, 40, 12, 3, 1.6f, frame % 8 < 4 ? 23 : 7);
    p.set(39, 11, frame % 8 < 4 ? 25 : 22);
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
