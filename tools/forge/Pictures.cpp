// The grey pictures of the story pages (STORY: the briefing, END: the
// ending) and the credits picture (TEAM). Scenes are painted in a float
// brightness canvas and dithered down to the 16 greys of the 4-plane files.
#include "game/core/Palettes.h"
#include "tools/forge/Font.h"
#include "tools/forge/Forge.h"

#include <algorithm>
#include <cmath>

namespace forge {

namespace {

const float pi = 3.14159265f;

struct Grey {
    int w, h;
    std::vector<float> v;
    Grey(int width, int height) : w(width), h(height), v(size_t(width) * height, 0.0f) {}
    float& at(int x, int y) { return v[size_t(y) * w + x]; }
    void put(int x, int y, float value) {
        if (x >= 0 && y >= 0 && x < w && y < h) at(x, y) = value;
    }
    void add(int x, int y, float value) {
        if (x >= 0 && y >= 0 && x < w && y < h) at(x, y) = std::min(1.0f, at(x, y) + value);
    }
};

void stars(Grey& g, uint32_t seed, int count) {
    for (int k = 0; k < count; ++k) {
        const uint32_t h = hash3(k, 0, seed);
        const int x = int(h % uint32_t(g.w)), y = int((h >> 12) % uint32_t(g.h));
        const float b = 0.3f + float((h >> 24) & 0xFF) / 400.0f;
        g.add(x, y, b);
        if (((h >> 20) & 15) == 0) {  // a few bright ones with a glint
            g.add(x - 1, y, b * 0.5f);
            g.add(x + 1, y, b * 0.5f);
            g.add(x, y - 1, b * 0.5f);
            g.add(x, y + 1, b * 0.5f);
        }
    }
}

// A lit sphere with noise continents; light from the upper left.
void planet(Grey& g, float cx, float cy, float r, uint32_t seed, float brightness = 1.0f) {
    for (int y = int(cy - r) - 2; y <= int(cy + r) + 2; ++y)
        for (int x = int(cx - r) - 2; x <= int(cx + r) + 2; ++x) {
            const float dx = (float(x) - cx) / r, dy = (float(y) - cy) / r;
            const float d2 = dx * dx + dy * dy;
            if (d2 > 1.0f) {
                if (d2 < 1.08f)  // thin atmosphere glow
                    g.add(x, y, 0.25f * brightness * (1.08f - d2) / 0.08f);
                continue;
            }
            const float dz = std::max(0.05f, std::sqrt(1 - d2));
            const float light = std::clamp(-0.55f * dx - 0.45f * dy + 0.7f * dz, 0.0f, 1.0f);
            const float land = fractal(dx * 60 / dz, dy * 60, 18, seed) > 0.5f ? 0.75f : 0.45f;
            g.put(x, y, brightness * (0.05f + 0.85f * light * land));
        }
}

void polygon(Grey& g, const std::vector<float>& xy, float value) {
    Pic mask(g.w, g.h);
    fillPolygon(mask, xy, 1);
    for (int y = 0; y < g.h; ++y)
        for (int x = 0; x < g.w; ++x)
            if (mask.at(x, y)) g.put(x, y, value);
}

void glow(Grey& g, float cx, float cy, float r, float strength) {
    for (int y = int(cy - r); y <= int(cy + r); ++y)
        for (int x = int(cx - r); x <= int(cx + r); ++x) {
            const float d = std::hypot(float(x) - cx, float(y) - cy) / r;
            if (d < 1) g.add(x, y, strength * (1 - d) * (1 - d));
        }
}

void beam(Grey& g, float x0, float y0, float x1, float y1, float width, float value) {
    Pic mask(g.w, g.h);
    thickLine(mask, x0, y0, x1, y1, width, 1);
    for (int y = 0; y < g.h; ++y)
        for (int x = 0; x < g.w; ++x)
            if (mask.at(x, y)) g.add(x, y, value);
}

// A small fighter in side-on silhouette, pointing right.
void fighter(Grey& g, float x, float y, float s, float value) {
    polygon(g, {x, y, x + 14 * s, y + 3 * s, x + 4 * s, y + 5 * s, x - 2 * s, y + 8 * s, x - 1 * s, y + 3 * s}, value);
}

// A sleek cruiser pointing right.
void cruiser(Grey& g, float x, float y, float s, float value) {
    polygon(g,
            {x, y + 6 * s, x + 40 * s, y + 3 * s, x + 60 * s, y + 6 * s, x + 40 * s, y + 10 * s, x + 6 * s, y + 12 * s},
            value);
    polygon(g, {x + 10 * s, y + 6 * s, x + 20 * s, y - 2 * s, x + 28 * s, y + 4 * s}, value * 0.8f);
    for (int k = 0; k < 6; ++k) g.put(int(x + (14 + 6 * k) * s), int(y + 7 * s), 1.0f);
    glow(g, x - 2, y + 8 * s, 6 * s, 0.7f);
}

// Stars only inside a rectangle (a window), so walls and figures stay clean.
void starsIn(Grey& g, uint32_t seed, int count, int x0, int y0, int x1, int y1) {
    Grey sky(g.w, g.h);
    stars(sky, seed, count);
    for (int y = std::max(0, y0); y < std::min(g.h, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(g.w, x1); ++x) g.add(x, y, sky.at(x, y));
}

// A pilot in flight suit seen from behind, head to waist: helmet-cropped head, neck, rounded
// shoulders, arms at the sides and a tapering back. `rim` lights the edge turned to the light
// (on the right when rimSide is 1, on the left when -1).
void person(Grey& g, float x, float y, float s, float value, float rim = 0.0f, int rimSide = 1) {
    Pic mask(g.w, g.h);
    fillEllipse(mask, x, y, 3.6f * s, 4.2f * s, 1);                                       // head
    fillRect(mask, int(x - 1.6f * s), int(y + 3 * s), int(3.4f * s) + 1, int(3 * s), 1);  // neck
    fillEllipse(mask, x - 6 * s, y + 9.5f * s, 3.4f * s, 3 * s, 1);                       // shoulders
    fillEllipse(mask, x + 6 * s, y + 9.5f * s, 3.4f * s, 3 * s, 1);
    fillPolygon(mask, {x - 8.5f * s, y + 9 * s, x + 8.5f * s, y + 9 * s, x + 6 * s, y + 26 * s, x - 6 * s, y + 26 * s},
                1);  // back
    fillPolygon(mask,
                {x - 9.4f * s, y + 10 * s, x - 7 * s, y + 10 * s, x - 7.4f * s, y + 24 * s, x - 9.6f * s, y + 24 * s},
                1);  // arms
    fillPolygon(
        mask, {x + 9.4f * s, y + 10 * s, x + 7 * s, y + 10 * s, x + 7.4f * s, y + 24 * s, x + 9.6f * s, y + 24 * s}, 1);
    for (int j = 0; j < g.h; ++j)
        for (int i = 0; i < g.w; ++i) {
            if (!mask.at(i, j)) continue;
            const bool edge = rim > 0 && !mask.at(i + rimSide, j);
            g.put(i, j, edge ? rim : value);
        }
    // A seam down the back of the suit and a collar ring.
    for (int j = int(y + 10 * s); j < int(y + 25 * s); ++j) g.put(int(x), j, value + 0.06f);
    for (int i = int(x - 2 * s); i <= int(x + 2 * s); ++i) g.put(i, int(y + 5.5f * s), value + 0.1f);
}

void text(Grey& g, const std::string& s, int x, int y, int factor, float value) {
    Pic p(g.w, g.h);
    drawText(p, s, x, y, 1, factor);
    for (int j = 0; j < g.h; ++j)
        for (int i = 0; i < g.w; ++i)
            if (p.at(i, j)) g.put(i, j, value);
}

// Grey levels 0..15 with ordered dithering.
Pic quantise(const Grey& g, bool reversedRamp) {
    Pic out(g.w, g.h);
    for (int y = 0; y < g.h; ++y)
        for (int x = 0; x < g.w; ++x) {
            const float v = std::clamp(g.v[size_t(y) * g.w + x], 0.0f, 1.0f) * 15.0f;
            int level = int(v);
            if (v - float(level) > bayer(x, y)) ++level;
            level = std::min(level, 15);
            if (reversedRamp)  // the reversed ramp lists the greys in bit-reversed order
                level = ((level & 1) << 3) | ((level & 2) << 1) | ((level & 4) >> 1) | ((level & 8) >> 3);
            out.set(x, y, uint8_t(level));
        }
    return out;
}

Pic briefing(int page) {
    Grey g(240, 160);
    stars(g, 100 + page, 140);
    switch (page) {
    case 0:  // the empire's world and its fleets
        planet(g, 170, 95, 60, 11, 0.9f);
        for (int k = 0; k < 9; ++k)
            fighter(g, 20 + 14 * float(k % 3) + 6 * float(k / 3), 30 + 22 * float(k / 3) + 3 * float(k % 3), 0.9f,
                    0.8f);
        break;
    case 1:  // two commanders flying home
        planet(g, 40, 130, 28, 12, 0.8f);
        cruiser(g, 90, 50, 1.8f, 0.75f);
        break;
    case 2: {  // the Nova cruiser strikes
        // A vast wedge seen from below and ahead, filling the upper left.
        polygon(g, {-10, 10, 200, 62, 190, 78, -10, 118}, 0.32f);
        polygon(g, {-10, 10, 200, 62, 120, 52, -10, 30}, 0.5f);    // lit upper face
        polygon(g, {-10, 96, 190, 78, 150, 92, -10, 118}, 0.18f);  // shadowed keel
        for (int k = 0; k < 12; ++k) {                             // hull plating seams and windows
            const float x = 10 + 15 * float(k), t = x / 200;
            beam(g, x, 10 + 52 * t + 8, x, 118 - 40 * t - 8, 0.4f, -0.12f);
            for (int w = 0; w < 3; ++w) g.put(int(x) + 4, int(40 + 30 * t + 6 * float(w)), 0.9f);
        }
        for (int k = 0; k < 3; ++k)  // engines
            glow(g, 2, 40 + 22 * float(k), 12, 0.9f);
        glow(g, 188, 70, 10, 0.9f);  // the gun at the prow
        beam(g, 188, 70, 206, 132, 2.0f, 0.95f);
        glow(g, 206, 132, 24, 1.0f);
        cruiser(g, 196, 126, 0.5f, 0.55f);
        break;
    }
    case 3:  // the garbled transmission
        for (int y = 0; y < 160; ++y)
            for (int x = 0; x < 240; ++x) {
                const float n = float(hash3(x, y, 303) & 255) / 255.0f;
                const float scan = (y % 3 == 0) ? 0.6f : 1.0f;
                g.put(x, y, (0.15f + 0.45f * n) * scan);
            }
        person(g, 120, 45, 2.6f, 0.05f);
        for (int y = 60; y < 160; y += 23)
            for (int x = 0; x < 240; ++x) g.add(x + int(6 * std::sin(float(y))), y, 0.5f);
        break;
    case 4: {  // hostages behind bars, lit from a lamp above
        polygon(g, {40, 20, 200, 20, 200, 150, 40, 150}, 0.3f);
        for (int y = 20; y < 150; y += 14)  // the cell's stone courses
            for (int x = 40; x < 200; ++x) g.put(x, y, 0.2f);
        glow(g, 120, 30, 90, 0.45f);
        polygon(g, {40, 130, 200, 130, 200, 150, 40, 150}, 0.14f);  // the floor
        person(g, 95, 78, 2.1f, 0.06f, 0.45f, -1);
        person(g, 147, 82, 1.95f, 0.06f, 0.45f, 1);
        for (int x = 48; x < 200; x += 18)
            polygon(g, {float(x), 20, float(x + 4), 20, float(x + 4), 150, float(x), 150}, 0.02f);
        break;
    }
    default:  // the mission: our fighter heads for the planet
        planet(g, 120, 180, 95, 16, 0.8f);
        for (int k = 0; k < 3; ++k) {
            const float cx = 120, cy = 60 - 4 * float(k);
            polygon(g, {cx, cy - 26 + float(k), cx + 18, cy + 12, cx, cy + 4, cx - 18, cy + 12},
                    0.85f - 0.2f * float(k));
        }
        glow(g, 120, 76, 14, 0.9f);
        break;
    }
    return quantise(g, false);
}

Pic ending(int page) {
    Grey g(240, 160);
    stars(g, 200 + page, 140);
    switch (page) {
    case 0:  // the empire's world bursts
        planet(g, 120, 80, 50, 11, 0.7f);
        glow(g, 120, 80, 90, 0.9f);
        for (int k = 0; k < 24; ++k) {
            const float a = float(k) * 2 * pi / 24;
            beam(g, 120, 80, 120 + 110 * std::cos(a), 80 + 80 * std::sin(a), 0.8f, 0.5f);
        }
        break;
    case 1: {  // safe on board: two figures at the observation window, the home world ahead
        // The cabin wall: panels with seams and a dim gradient towards the floor.
        for (int y = 0; y < 160; ++y)
            for (int x = 0; x < 240; ++x) g.put(x, y, 0.2f - 0.06f * float(y) / 160 + ((x % 40) == 0 ? 0.06f : 0.0f));
        polygon(g, {30, 18, 210, 18, 210, 104, 30, 104}, 0.0f);
        starsIn(g, 777, 90, 30, 18, 210, 104);
        planet(g, 168, 64, 26, 13, 0.95f);
        // The window frame and its struts.
        for (int k = 0; k < 3; ++k) {
            polygon(g, {29.0f - k, 17.0f - k, 211.0f + k, 17.0f - k, 211.0f + k, 18.0f - k, 29.0f - k, 18.0f - k},
                    0.5f - 0.1f * k);
            polygon(g, {29.0f - k, 104.0f + k, 211.0f + k, 104.0f + k, 211.0f + k, 105.0f + k, 29.0f - k, 105.0f + k},
                    0.4f - 0.1f * k);
        }
        polygon(g, {118, 18, 122, 18, 122, 104, 118, 104}, 0.32f);
        // A console along the floor with a row of lights.
        polygon(g, {0, 124, 240, 124, 240, 160, 0, 160}, 0.28f);
        polygon(g, {0, 124, 240, 124, 240, 127, 0, 127}, 0.45f);
        for (int k = 0; k < 12; ++k) g.put(12 + 20 * k, 134, (k % 3) ? 0.7f : 1.0f);
        // The two commanders, their edges lit by the planet.
        person(g, 88, 84, 2.3f, 0.05f, 0.4f, 1);
        person(g, 142, 88, 2.1f, 0.05f, 0.5f, 1);
        break;
    }
    case 2:  // the crushed empire below as we climb away
        planet(g, 120, 230, 150, 14, 0.6f);
        for (int k = 0; k < 7; ++k) glow(g, 40 + 27 * float(k), 110 + 8 * std::sin(float(k)), 10, 0.8f);
        cruiser(g, 100, 40, 1.0f, 0.8f);
        break;
    default: {  // something huge, straight ahead: a dark world-ship blotting out the stars
        const float cx = 120, cy = 72, r = 58;
        // Spines radiating from its hull, then the hull itself, lit faintly from the upper left.
        for (int k = 0; k < 16; ++k) {
            const float a = float(k) * 2 * pi / 16 + 0.1f;
            const float len = r + 14 + 10 * float(k % 3);
            Pic mask(g.w, g.h);
            fillPolygon(
                mask,
                {cx + (r - 4) * std::cos(a - 0.12f), cy + (r - 4) * std::sin(a - 0.12f), cx + len * std::cos(a),
                 cy + len * std::sin(a), cx + (r - 4) * std::cos(a + 0.12f), cy + (r - 4) * std::sin(a + 0.12f)},
                1);
            for (int y = 0; y < g.h; ++y)
                for (int x = 0; x < g.w; ++x)
                    if (mask.at(x, y)) g.put(x, y, 0.1f + 0.1f * std::max(0.0f, -std::cos(a + 0.8f)));
        }
        for (int y = int(cy - r); y <= int(cy + r); ++y)
            for (int x = int(cx - r); x <= int(cx + r); ++x) {
                const float dx = (float(x) - cx) / r, dy = (float(y) - cy) / r, d2 = dx * dx + dy * dy;
                if (d2 > 1) continue;
                const float dz = std::sqrt(1 - d2);
                const float light = std::clamp(-0.5f * dx - 0.5f * dy + 0.4f * dz, 0.0f, 1.0f);
                const float plates = fractal(float(x), float(y), 9, 4711) > 0.55f ? 0.05f : 0.0f;
                g.put(x, y, 0.04f + 0.22f * light + plates);
            }
        // Trenches of lights around its equator and a glowing maw at its centre.
        for (int k = 0; k < 19; ++k) {
            const float a = -1.3f + float(k) * 0.145f;
            g.put(int(cx + r * 0.92f * std::sin(a)), int(cy + 10 + 6 * std::cos(a)), 0.9f);
        }
        glow(g, cx, cy - 6, 26, 0.5f);
        polygon(g, {cx - 16, cy - 6, cx, cy - 13, cx + 16, cy - 6, cx, cy + 1}, 0.0f);
        glow(g, cx, cy - 6, 9, 1.0f);
        text(g, "ALERT", 85, 140, 2, 0.95f);
        break;
    }
    }
    return quantise(g, false);
}

Pic credits() {
    Grey g(640, 200);
    stars(g, 909, 400);
    planet(g, 560, 250, 130, 15, 0.7f);
    text(g, "KORVANE", 320 - 7 * 7 * 6 / 2, 20, 6, 1.0f);
    text(g, "A DRUMLIN GAME", 320 - 14 * 7, 92, 2, 0.8f);
    text(g, "PROGRAMMING  GRAPHICS  MUSIC  SOUND", 320 - 35 * 7 / 2, 130, 1, 0.65f);
    text(g, "THE KORVANE TEAM", 320 - 16 * 7 / 2, 146, 1, 0.9f);
    text(g, "THANKS FOR PLAYING", 320 - 18 * 7 / 2, 176, 1, 0.5f);
    return quantise(g, true);
}

}  // namespace

void forgePictures(Forged& f) {
    std::vector<Pic> story, end;
    for (int k = 0; k < 6; ++k) story.push_back(briefing(k));
    for (int k = 0; k < 4; ++k) end.push_back(ending(k));
    addSheet(f, "STORY", "briefing pictures", 4, greyRamp, story);
    addSheet(f, "END", "ending pictures", 4, greyRamp, end);
    addSheet(f, "TEAM", "credits picture", 4, greyRampReversed, {credits()});
}

}  // namespace forge
