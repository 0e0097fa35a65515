/*
 * Makes frame effects for the sprite sheets. Each takes a picture or a size and returns a new Pic,
 * so a caller can derive several frames from one base: flash(base), wreck(base, seed) and so on.
 * Noise, hash and Dice are all driven by the given seed, so the same seed always paints the same
 * marks.
 */
#include "tools/forge/Art.h"

#include <algorithm>
#include <cmath>

namespace forge {

// Example: ramp {12, 10, 9} with steps 1 maps 12 to 10 and 10 to 9, and 9 stays 9 because the
// index is clamped at the end.
Pic shiftRamp(const Pic& src, const std::vector<uint8_t>& ramp, int steps) {
    Pic out = src;
    const int n = int(ramp.size());
    for (uint8_t& v : out.px) {
        const auto it = std::find(ramp.begin(), ramp.end(), v);
        // Index 0 is the transparent background, so it is skipped even when the ramp lists it.
        if (it == ramp.end() || v == 0) continue;
        const int i = std::clamp(int(it - ramp.begin()) + steps, 0, n - 1);
        v = ramp[size_t(i)];
    }
    return out;
}

Pic flash(const Pic& src) {
    // Dark tones keep some depth as light grey; everything else turns white.
    static const uint8_t darkTones[] = {6, 12, 15, 13, 17, 1, 5, 0};
    Pic out = src;
    for (uint8_t& v : out.px) {
        if (!v) continue;
        // Each pixel found in darkTones becomes 27 and each other shape pixel becomes 2.
        v = std::find(std::begin(darkTones), std::end(darkTones), v) != std::end(darkTones) ? 27 : 2;
    }
    return out;
}

// Every opaque pixel is recoloured by noise. Above 0.72 it turns black, above 0.6 it takes 6, and
// low noise gives an ember on about one pixel in eight. The rest form a 12/15 pattern, so none of
// the original colours survive.
Pic wreck(const Pic& src, uint32_t seed) {
    Pic out = src;
    for (int y = 0; y < src.h; ++y)
        for (int x = 0; x < src.w; ++x) {
            if (!src.at(x, y)) continue;
            const float n = noise(float(x), float(y), 5, seed);
            uint8_t v;
            if (n > 0.72f)
                v = ink::black;
            else if (n > 0.6f)
                v = 6;
            else if (n < 0.12f && (hash3(x, y, seed) & 7) == 0)
                v = 23;  // embers
            else
                v = (x + y) % 3 ? 12 : 15;
            out.set(x, y, v);
        }
    return out;
}

// Unlike wreck, pixels whose noise stays at or below 0.62 keep their original colour.
Pic damaged(const Pic& src, uint32_t seed) {
    Pic out = src;
    for (int y = 0; y < src.h; ++y)
        for (int x = 0; x < src.w; ++x) {
            if (!src.at(x, y)) continue;
            const float n = noise(float(x), float(y), 6, seed);
            if (n > 0.78f)
                out.set(x, y, ink::black);  // holes
            else if (n > 0.68f)
                out.set(x, y, (hash3(x, y, seed) & 3) == 0 ? 23 : 6);  // scorched rims, embers
            else if (n > 0.62f && (x + y) % 2 == 0)
                out.set(x, y, 12);
        }
    // A few cracks.
    Dice d(seed);
    for (int k = 0; k < 3; ++k) {
        // Each crack starts in the middle half of the shape and walks w/6 steps. Odd cracks run
        // downward and even cracks run upward, and only pixels that were opaque in src are
        // blackened.
        int x = d.range(src.w / 4, 3 * src.w / 4), y = d.range(src.h / 4, 3 * src.h / 4);
        for (int s = 0; s < src.w / 6; ++s) {
            if (src.at(x, y)) out.set(x, y, ink::black);
            x += d.range(-1, 1);
            y += d.range(0, 1) * (k % 2 ? 1 : -1);
        }
    }
    return out;
}

Pic bonusStar(int size, int phase) {
    Pic p(size, size);
    const float c = float(size) / 2, r = c - 1;
    std::vector<float> pts;
    for (int k = 0; k < 10; ++k) {
        // The ten points step by about 2π/10 from the top (-π/2). Points alternate between full
        // radius and 0.45 of it, and each phase turns the star by 0.1 rad.
        const float a = float(k) * 0.6283f - 1.5708f + float(phase) * 0.1f;
        const float rr = (k % 2 ? 0.45f : 1.0f) * r;
        pts.push_back(c + rr * std::cos(a));
        pts.push_back(c + rr * std::sin(a));
    }
    fillPolygon(p, pts, 22);
    Pic inner(size, size);
    for (size_t i = 0; i < pts.size(); i += 2) {
        pts[i] = c + (pts[i] - c) * 0.6f;
        pts[i + 1] = c + (pts[i + 1] - c) * 0.6f;
    }
    // The same points pulled to 0.6 of their distance from the centre fill a lighter inner star.
    fillPolygon(p, pts, 25);
    p.set(int(c) - 1, int(c) - 1, 2);
    outline(p, 7);
    // Sparkle.
    const int sx = phase % 2 ? 2 : size - 3, sy = phase / 2 ? 2 : size - 3;
    p.set(sx, sy, 2);
    (void)inner;
    return p;
}

Pic fireball(int size, int frame, int count, uint32_t seed) {
    static const Ramp fire{{12, 7, 23, 22, 25, 2}};
    Pic p(size, size);
    // t runs from 0 to 1 over the frames; max(1, …) keeps a single-frame count from dividing by
    // zero.
    const float t = float(frame) / float(std::max(1, count - 1));
    const float c = float(size) / 2;
    // Example: at size 32 and frame 0 the radius is 16 × 0.35 = 5.6, and it grows to 16 by the
    // last frame.
    const float radius = c * (0.35f + 0.65f * std::sqrt(t));
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const float dx = float(x) + 0.5f - c, dy = float(y) + 0.5f - c;
            const float d = std::sqrt(dx * dx + dy * dy);
            const float n = fractal(float(x), float(y), float(size) / 4.0f, seed + frame * 13);
            const float edge = radius * (0.7f + 0.5f * n);
            if (d > edge) continue;
            // Hot in the middle early on, smoke and embers late.
            float heat = (1.0f - d / edge) * (1.2f - t) + 0.25f * (n - 0.5f);
            if (t > 0.6f && d < radius * (t - 0.5f) * 1.6f * n) continue;  // the cloud breaks up
            heat = std::clamp(heat, 0.0f, 1.0f);
            p.set(x, y, fire.pick(heat, x, y));
        }
    return p;
}

Pic bank(const Pic& level, int position, int positions) {
    const float mid = float(positions - 1) / 2;
    // Example: with 5 positions, mid is 2, so position 0 gives roll -1, position 2 gives roll 0 (a
    // plain copy) and position 4 gives roll 1.
    const float roll = (float(position) - mid) / mid;
    Pic out(level.w, level.h);
    const float centre = float(level.w) / 2;
    for (int y = 0; y < level.h; ++y)
        for (int x = 0; x < level.w; ++x) {
            const float dx = float(x) + 0.5f - centre;
            const float dip = dx > 0 ? roll : -roll;
            // The dipping side samples further out (k below 1) and so narrows. The raised side
            // widens slightly.
            const float k = dip > 0 ? 1.0f - 0.3f * dip : 1.0f + 0.05f * -dip;
            const float sx = centre + dx / k - roll;
            uint8_t v = level.at(int(std::floor(sx)), y);
            out.set(x, y, v);
        }
    return out;
}

Pic centred(const Pic& src, int w, int h, int dx, int dy) {
    Pic out(w, h);
    // Integer halving puts an odd size difference one pixel toward the top-left.
    blit(out, src, (w - src.w) / 2 + dx, (h - src.h) / 2 + dy);
    return out;
}

}  // namespace forge
