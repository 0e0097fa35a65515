#pragma once
// Indexed pictures the forge paints on, and the drawing helpers every painter
// shares. A pixel holds a palette index (0..31); index 0 is transparent in
// sprites. Index `ink::black` (17) decodes to black as well, but it is set in
// the mask plane of 6-plane sheets, so masked sprites keep it as opaque black.

#include <cstdint>
#include <string>
#include <vector>

namespace forge {

namespace ink {
const uint8_t clear = 0;
const uint8_t black = 17;  // a palette black that still counts as "shape"
}  // namespace ink

struct Pic {
    int w = 0, h = 0;
    std::vector<uint8_t> px;

    Pic() = default;
    Pic(int width, int height, uint8_t fill = 0) : w(width), h(height), px(size_t(width) * height, fill) {}

    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h; }
    uint8_t at(int x, int y) const { return inside(x, y) ? px[size_t(y) * w + x] : 0; }
    void set(int x, int y, uint8_t v) {
        if (inside(x, y)) px[size_t(y) * w + x] = v;
    }
};

// Deterministic hashing: the same arguments give the same bits on every run.
uint32_t hash3(int32_t x, int32_t y, uint32_t seed);
// Smooth value noise in 0..1 with features about `scale` pixels apart.
float noise(float x, float y, float scale, uint32_t seed);
// Two octaves of noise, 0..1.
float fractal(float x, float y, float scale, uint32_t seed);
// 4 x 4 ordered dither threshold in 0..1 (exclusive) for a pixel.
float bayer(int x, int y);

// A ramp of palette indices from dark to light; `pick` dithers a value 0..1.
struct Ramp {
    std::vector<uint8_t> steps;
    uint8_t pick(float v, int x, int y) const;
};

// Small deterministic generator for choices made while composing.
struct Dice {
    uint32_t s;
    explicit Dice(uint32_t seed) : s(seed * 2654435761u + 12345u) {}
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
    int below(int n) { return n <= 0 ? 0 : int(next() % uint32_t(n)); }
    int range(int lo, int hi) { return lo + below(hi - lo + 1); }
    bool chance(int percent) { return below(100) < percent; }
};

// --- drawing ---
void fillRect(Pic& p, int x, int y, int w, int h, uint8_t v);
void frameRect(Pic& p, int x, int y, int w, int h, uint8_t v);
void line(Pic& p, int x0, int y0, int x1, int y1, uint8_t v);
void thickLine(Pic& p, float x0, float y0, float x1, float y1, float r, uint8_t v);
void fillEllipse(Pic& p, float cx, float cy, float rx, float ry, uint8_t v);
// Fills an ellipse shaded like a lit ball: light from the upper left.
void shadedEllipse(Pic& p, float cx, float cy, float rx, float ry, const Ramp& ramp);
void ring(Pic& p, float cx, float cy, float r0, float r1, uint8_t v);
void fillPolygon(Pic& p, const std::vector<float>& xy, uint8_t v);
// Draws an outline in `v` around every shape pixel (non-zero) that touches clear.
void outline(Pic& p, uint8_t v);
// Copies `src` onto `dst` at (x, y); clear pixels of src are skipped.
void blit(Pic& dst, const Pic& src, int x, int y);
Pic crop(const Pic& src, int x, int y, int w, int h);
// Mirrors left-right.
Pic mirror(const Pic& src);

// A hand-drawn grid: one string per row, one character per pixel, mapped
// through `legend` ("c=index" pairs in a string such as ".0 #17 a25").
Pic grid(const std::vector<std::string>& rows, const std::string& legend);
// The grid mirrored onto its right side: each row is the left half, the
// right half repeats it reversed (symmetric ships and creatures).
Pic gridSymmetric(const std::vector<std::string>& halfRows, const std::string& legend);

// Renders `src` rotated by `angle` radians (clockwise on screen) about its
// centre into a w x h picture, nearest-neighbour with a 2 x 2 supersample
// vote so thin parts survive.
Pic rotate(const Pic& src, float angle, int w, int h);
// Scales by an integer factor.
Pic scale(const Pic& src, int factor);

// Replaces every pixel of index `from` with `to`.
void recolour(Pic& p, uint8_t from, uint8_t to);
// Brightens every shape pixel along `ramp`-order (a hit flash).
Pic highlighted(const Pic& src, const std::vector<uint8_t>& lighter);

}  // namespace forge
