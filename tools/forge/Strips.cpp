// The 2-plane, 16-pixel strips: the player ship, its explosion, the ready and
// game-over pictures, the seeker missile and the player missiles.
// Strip colours: 0 clear, 1 brightest (the key colour where the game recolours),
// 2 middle, 3 darkest.
#include "game/core/Palettes.h"
#include "tools/forge/Font.h"
#include "tools/forge/Forge.h"

#include <cmath>

namespace forge {

namespace {

const float pi = 3.14159265f;

// The player ship, left half; the right half mirrors it. Rows 27-29 are the
// engine flames in the key colour (1), which the game replaces by the flicker.
const std::vector<std::string> shipHalf = {
    "...............c", "...............c", "..............cb", "..............cb", "..............ba",
    ".............cba", ".............cba", ".............cba", "............cbaa", "............cbaa",
    "....c.......cbaa", "....c.......cbab", "....b......cbbab", "....b.....cbbbab", "...cb....cbbbbab",
    "...cb...cbbbbbab", "...cb..cbbbbbbab", "...cbbcbbbbbbcab", "..ccbbbbbbbbcbab", ".cbbbbbbbbbccbab",
    "cbbbbbbbbbccbcab", "cbbbbbbbbcc.bcab", "ccbbbbccc...bcab", ".ccccc.....cbccb", "...........cbbcb",
    "...........cccbc", "............cc.c", "...........aaa..", "............aa..", "............a...",
};
const char* const shipLegend = ".0 a1 b2 c3";

// Bank position 0..6 (3 level): the wing that dips is drawn narrower and
// darker, the rising one a little wider, as if the ship rolled.
Pic bankedShip(const Pic& level, int position) {
    const float roll = float(position - 3) / 3.0f;  // -1 left .. +1 right
    Pic out(32, 30);
    const float centre = 16.0f;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 32; ++x) {
            const float dx = float(x) + 0.5f - centre;
            const bool rightSide = dx > 0;
            const float dip = rightSide ? roll : -roll;  // > 0: this side dips
            const float k = dip > 0 ? 1.0f - 0.32f * dip : 1.0f + 0.06f * -dip;
            const float sx = centre + dx / k - 1.2f * roll;
            uint8_t v = level.at(int(std::floor(sx)), y);
            if (y < 27 && dip > 0.5f && v == 2 && std::fabs(dx) > 5) v = 3;
            if (y < 27 && dip < -0.5f && v == 3 && std::fabs(dx) > 7 && (x + y) % 2 == 0) v = 2;
            out.set(x, y, v);
        }
    return out;
}

void splitHalves(const Pic& whole, std::vector<Pic>& out) {
    out.push_back(crop(whole, 0, 0, 16, whole.h));
    out.push_back(crop(whole, 16, 0, 16, whole.h));
}

void addStrip(Forged& f, const std::string& file, const std::string& title, const uint16_t* palette,
              std::vector<Pic> images) {
    std::vector<uint8_t>& bytes = f.files[file];
    Part part;
    part.file = file;
    part.title = title;
    part.offset = bytes.size();
    part.layout = Layout::strip;
    part.w = 16;
    part.h = images.empty() ? 0 : images[0].h;
    part.planes = 2;
    part.palette = palette;
    appendStrip(bytes, images);
    part.images = std::move(images);
    f.parts.push_back(std::move(part));
}

// The ship explosion over its 10 frames (the per-frame palettes cool it from
// white-hot to embers): a fireball that flashes up and burns down, a ring of
// fire that rushes out and tears apart, shreds of the hull flying off with
// burning trails, and a last smoke of dark puffs. Everything stays inside a
// circle of 15 pixels about the ship's middle (16, 28), so no frame meets the
// edges of its 32 x 60 picture and none of it ever reads as a box.
Pic explosionFrame(int frame) {
    Pic out(32, 60);
    const float t = float(frame) / 9.0f;
    const float cx = 16.0f, cy = 28.0f;
    auto put = [&](int x, int y, uint8_t v) {
        const float dx = float(x) + 0.5f - cx, dy = float(y) + 0.5f - cy;
        if (dx * dx + dy * dy <= 15.5f * 15.5f) out.set(x, y, v);
    };
    // Smoke first, so the fire and the shreds lie over it: puffs where the ring
    // has passed, thinning out as they drift.
    if (frame >= 4) {
        const float reach = 7.0f + 1.2f * float(frame - 4);
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 32; ++x) {
                const float dx = float(x) + 0.5f - cx, dy = float(y) + 0.5f - cy;
                const float d = std::sqrt(dx * dx + dy * dy);
                const float n = fractal(float(x), float(y) - 2.0f * float(frame), 5.0f, 917);
                if (d < reach && n > 0.45f + 0.06f * float(frame - 4) && ((x + y) % 2 == 0 || n > 0.68f)) put(x, y, 3);
            }
    }
    // The fireball: swells over the first frames, then burns down from its rim.
    const float core = frame <= 3 ? 3.5f + 2.4f * float(frame) : std::max(0.0f, 10.7f - 2.7f * float(frame - 3));
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 32; ++x) {
            const float dx = float(x) + 0.5f - cx, dy = float(y) + 0.5f - cy;
            const float d = std::sqrt(dx * dx + dy * dy);
            const float n = fractal(float(x), float(y) + 7.0f * float(frame), 4.0f, 4242);
            const float edge = core * (0.8f + 0.4f * n);
            if (core <= 0.0f || d > edge) continue;
            const float r = d / edge;
            put(x, y, r < 0.5f - 0.04f * float(frame) ? 1 : (r < 0.8f ? 2 : 3));
        }
    // The ring of fire: from the third frame it rushes out to the edge, growing
    // thinner and breaking into tongues of flame.
    if (frame >= 2) {
        const float radius = 6.0f + 9.0f * std::sqrt(float(frame - 2) / 7.0f);
        const float width = 2.6f - 0.22f * float(frame - 2);
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 32; ++x) {
                const float dx = float(x) + 0.5f - cx, dy = float(y) + 0.5f - cy;
                const float off = std::sqrt(dx * dx + dy * dy) - radius;
                const float n = noise(std::atan2(dy, dx) * 4.0f, float(frame) * 0.6f, 1.0f, 5150);
                if (std::fabs(off) > width * (0.6f + 0.8f * n) || n < 0.12f + 0.07f * float(frame - 2)) continue;
                put(x, y, off < -width * 0.2f ? (frame < 6 ? 1 : 2) : (off < width * 0.5f ? 2 : 3));
            }
    }
    // Shreds of the hull: a hot head and a trail behind it, flying out along
    // their own lines at their own speeds; the fast ones leave the circle first.
    Dice dice(4711);
    for (int k = 0; k < 11; ++k) {
        const float a = float(k) * (2.0f * pi / 11.0f) + float(dice.below(60)) / 100.0f;
        const float speed = 0.55f + float(dice.below(45)) / 100.0f;
        const float dist = 2.0f + 17.0f * speed * std::sqrt(t);
        const float sx = cx + std::sin(a) * dist, sy = cy - std::cos(a) * dist;
        const int hx = int(std::floor(sx)), hy = int(std::floor(sy));
        const int tx = int(std::floor(sx - std::sin(a) * 1.6f)), ty = int(std::floor(sy + std::cos(a) * 1.6f));
        if (frame == 0) continue;
        put(tx, ty, 3);
        put(int(std::floor(sx - std::sin(a) * 2.8f)), int(std::floor(sy + std::cos(a) * 2.8f)), 3);
        put(hx, hy, frame < 7 ? 1 : 2);
        if (k % 3 == 0) {  // the bigger pieces
            put(hx + 1, hy, 2);
            put(hx, hy + 1, 2);
        }
    }
    return out;
}

// The ready / game-over pictures: big lettering in the key colour, outlined
// in the dark colour, in the upper 36 rows of a 32 x 48 picture.
Pic readyPicture(const std::string& big, const std::string& small1, const std::string& small2) {
    Pic out(32, 48);
    if (!big.empty()) drawText(out, big, 16 - int(big.size()) * 7 + 1, 0, 1, 2);
    if (!small1.empty()) drawText(out, small1, 16 - int(small1.size()) * 7 / 2, big.empty() ? 3 : 21, 1, 1);
    if (!small2.empty()) drawText(out, small2, 16 - int(small2.size()) * 7 / 2, 14, 1, 1);
    outline(out, 2);
    // Keep the picture inside the rows the game shows.
    for (int y = 36; y < 48; ++y)
        for (int x = 0; x < 32; ++x) out.set(x, y, 0);
    return out;
}

// The seeker missile pointing up: bright warhead, orange body, red fins.
const std::vector<std::string> seeker = {
    "......11......", ".....1221.....", ".....2222.....", ".....2332.....", ".....2222.....",
    "....322223....", "...33.22.33...", "..3...11...3..", ".......1......",
};

// Player missiles, one painter per weapon family.
Pic pellet(int height, bool big) {
    Pic out(16, height);
    const float cy = float(height) / 2;
    fillEllipse(out, 8, cy, big ? 4.5f : 3.5f, cy, 3);
    fillEllipse(out, 8, cy - 0.5f, big ? 3.0f : 2.2f, cy - 1.5f, 2);
    fillEllipse(out, 8, cy - 1.0f, big ? 1.6f : 1.0f, cy - 2.5f, 1);
    return out;
}

Pic laser(int height, float halfWidth, bool twin) {
    Pic out(16, height);
    auto beam = [&](float cx) {
        // A one-pixel rim in the darkest tone and a core of the brightest over all the rest: on
        // the grey and blue grounds of the later surface visits a wide dark band would sink in.
        fillRect(out, int(cx - halfWidth), 1, int(2 * halfWidth), height - 2, 3);
        fillRect(out, int(cx - halfWidth) + 1, 0, int(2 * halfWidth) - 2, height, 2);
        fillRect(out, int(cx - halfWidth) + 1, 1, int(2 * halfWidth) - 2, height - 2, 1);
    };
    if (twin) {
        beam(4.5f);
        beam(11.5f);
    } else {
        beam(8.0f);
    }
    return out;
}

Pic plasma(int height, int lean, bool twin) {
    Pic out(16, height);
    auto bolt = [&](float cx) {
        for (int y = 0; y < height; ++y) {
            const float t = float(y) / float(height);
            const float x = cx + float(lean) * (t - 0.5f) * 4.0f;
            const float w = 1.0f + 2.6f * std::sin(pi * std::min(1.0f, t * 1.3f));
            for (int i = int(x - w); i <= int(x + w); ++i) {
                const float e = std::fabs(float(i) + 0.5f - x) / w;
                out.set(i, y, e < 0.35f ? 1 : (e < 0.75f ? 2 : 3));
            }
        }
    };
    if (twin) {
        bolt(4.5f);
        bolt(11.5f);
    } else {
        bolt(8.0f);
    }
    return out;
}

Pic flame(int height, float halfWidth) {
    Pic out(16, height);
    for (int y = 0; y < height; ++y) {
        const float t = float(y) / float(height - 1);
        // A fireball head at the top, a flickering tail below.
        const float w =
            t < 0.3f ? halfWidth * std::sqrt(std::max(0.0f, t / 0.3f)) : halfWidth * (1.0f - 0.7f * (t - 0.3f) / 0.7f);
        for (int x = 0; x < 16; ++x) {
            const float e = std::fabs(float(x) + 0.5f - 8.0f) / std::max(w, 0.6f);
            if (e > 1.0f) continue;
            const float n = noise(float(x), float(y), 3.0f, 31 + height);
            out.set(x, y, e + 0.3f * n < 0.5f && t < 0.7f ? 1 : (e + 0.3f * n < 0.9f ? 2 : 3));
        }
    }
    return out;
}

}  // namespace

void forgeStrips(Forged& f) {
    const Pic level = gridSymmetric(shipHalf, shipLegend);
    std::vector<Pic> ship;
    for (int position = 0; position < 7; ++position) splitHalves(bankedShip(level, position), ship);
    addStrip(f, "SHIP", "ship, 7 bank positions (left, right halves)", shipPalettes1[0], ship);

    // One part per frame, in the palette the game gives that frame, so the contact sheet shows
    // the explosion as it is seen; the file is the same 20 halves one after another.
    for (int frame = 0; frame < 10; ++frame) {
        std::vector<Pic> halves;
        splitHalves(explosionFrame(frame), halves);
        addStrip(f, "SHIPEXP", "ship explosion, frame " + std::to_string(frame), shipExplosionPalettes[frame], halves);
    }

    std::vector<Pic> ready;
    splitHalves(readyPicture("P1", "GO!", ""), ready);
    splitHalves(readyPicture("P2", "GO!", ""), ready);
    splitHalves(readyPicture("P1", "BACK", ""), ready);
    splitHalves(readyPicture("P2", "BACK", ""), ready);
    splitHalves(readyPicture("", "GAME", "OVER"), ready);
    addStrip(f, "READY", "ready and game-over pictures", readyPalette, ready);

    const Pic seekerUp = grid(seeker, ".0 11 22 33");
    Pic seekerSource(16, 16);
    blit(seekerSource, seekerUp, 1, 3);
    std::vector<Pic> seekers;
    for (int d = 0; d < 32; ++d) {
        const Pic turned = rotate(seekerSource, 2 * pi * float(d) / 32, 16, 16);
        seekers.push_back(crop(turned, 0, 2, 16, 12));
    }
    addStrip(f, "SEAK", "seeker missile, 32 directions", seekerPalettes[0], seekers);

    // MISSILE: 17 images stacked; heights come from the fixed byte offsets.
    std::vector<Pic> missiles;
    auto height = [](int i) { return (missileOffsets[i + 1] - missileOffsets[i]) / 4; };
    missiles.push_back(pellet(height(0), false));
    missiles.push_back(pellet(height(1), true));
    missiles.push_back(laser(height(2), 1.5f, false));
    missiles.push_back(laser(height(3), 2.5f, false));
    missiles.push_back(laser(height(4), 3.5f, false));
    missiles.push_back(laser(height(5), 4.5f, false));
    missiles.push_back(laser(height(6), 2.5f, true));
    missiles.push_back(laser(height(7), 3.0f, true));
    missiles.push_back(plasma(height(8), -1, false));
    missiles.push_back(plasma(height(9), 1, false));
    missiles.push_back(plasma(height(10), 0, false));
    missiles.push_back(plasma(height(11), 0, true));
    missiles.push_back(plasma(height(12), 0, true));
    missiles.push_back(flame(height(13), 2.5f));
    missiles.push_back(flame(height(14), 3.5f));
    missiles.push_back(flame(height(15), 5.0f));
    missiles.push_back(flame(height(16), 6.5f));
    std::vector<uint8_t>& bytes = f.files["MISSILE"];
    for (int i = 0; i < 17; ++i) {
        Part part;
        part.file = "MISSILE";
        part.title = "missile " + std::to_string(i);
        part.offset = bytes.size();
        part.layout = Layout::strip;
        part.w = 16;
        part.h = missiles[i].h;
        part.planes = 2;
        part.palette = missilePalettesFor(i)[0];
        appendStrip(bytes, {missiles[i]});
        part.images = {missiles[i]};
        f.parts.push_back(std::move(part));
    }
}

}  // namespace forge
