/*
 * Holds the drawing toolkit the painters use on indexed-colour pictures. It provides seeded value
 * noise and a 4x4 ordered dither that Ramp::pick combines to shade with a few palette indices. It
 * also has shape fillers that test pixel centres, transforms such as rotate, scale and mirror, and
 * a parser for text grids with a legend. Index 0 is treated as clear by blit, outline, rotate and
 * highlighted.
 */
#include "tools/forge/Pic.h"

#include <algorithm>
#include <cmath>

namespace forge {

// Mixes the seed and both coordinates, then scrambles them with xor-shift and multiply rounds. The
// same (x, y, seed) always gives the same value.
uint32_t hash3(int32_t x, int32_t y, uint32_t seed) {
    uint32_t h = seed * 0x9E3779B9u ^ uint32_t(x) * 0x85EBCA6Bu ^ uint32_t(y) * 0xC2B2AE35u;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
}

static float lattice(int x, int y, uint32_t seed) {
    // Keeps the low 16 bits and scales them into 0..1.
    return float(hash3(x, y, seed) & 0xFFFF) / 65535.0f;
}

float noise(float x, float y, float scale, uint32_t seed) {
    const float fx = x / scale, fy = y / scale;
    // Far-off or undefined coordinates (a zero scale, an infinite projection)
    // give the middle value rather than an out-of-range lattice index.
    if (!std::isfinite(fx) || !std::isfinite(fy) || std::fabs(fx) > 1e6f || std::fabs(fy) > 1e6f) return 0.5f;
    const int ix = int(std::floor(fx)), iy = int(std::floor(fy));
    float tx = fx - float(ix), ty = fy - float(iy);
    // This smoothstep curve (3t² − 2t³) flattens the blend at lattice points, so cells join
    // without creases. For fx = 2.5, ix is 2 and tx stays 0.5.
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    const float a = lattice(ix, iy, seed), b = lattice(ix + 1, iy, seed);
    const float c = lattice(ix, iy + 1, seed), d = lattice(ix + 1, iy + 1, seed);
    // Blends along x on the top and bottom lattice edges, then blends those two results by ty.
    return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
}

float fractal(float x, float y, float scale, uint32_t seed) {
    // Two octaves, the second finer and with a different seed. The weights sum to 1, so the result
    // stays in 0..1.
    return noise(x, y, scale, seed) * 0.65f + noise(x, y, scale / 2.5f, seed + 77) * 0.35f;
}

float bayer(int x, int y) {
    static const int m[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    // The thresholds run from 1/32 to 31/32, one per cell of each 4x4 tile.
    return (float(m[y & 3][x & 3]) + 0.5f) / 16.0f;
}

uint8_t Ramp::pick(float v, int x, int y) const {
    if (steps.empty()) return 0;
    // Clamping just below 1 keeps scaled under steps.size()−1. With a single step, the fraction is
    // 0 and steps[0] is always returned.
    const float scaled = std::clamp(v, 0.0f, 0.9999f) * float(steps.size() - 1);
    int i = int(scaled);
    // The fractional part decides how often to round up. With 3 steps and v = 0.6, scaled is 1.2,
    // so only the 3 tile cells whose thresholds are below 0.2 get steps[2]; the other 13 get
    // steps[1].
    if (scaled - float(i) > bayer(x, y)) ++i;
    return steps[size_t(std::min<int>(i, int(steps.size()) - 1))];
}

void fillRect(Pic& p, int x, int y, int w, int h, uint8_t v) {
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i) p.set(i, j, v);
}

// Draws a one-pixel border; a non-positive size draws nothing.
void frameRect(Pic& p, int x, int y, int w, int h, uint8_t v) {
    for (int i = x; i < x + w; ++i) {
        p.set(i, y, v);
        p.set(i, y + h - 1, v);
    }
    for (int j = y; j < y + h; ++j) {
        p.set(x, j, v);
        p.set(x + w - 1, j, v);
    }
}

// Bresenham's integer error walk, which draws both endpoints.
void line(Pic& p, int x0, int y0, int x1, int y1, uint8_t v) {
    const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    for (;;) {
        p.set(x0, y0, v);
        if (x0 == x1 && y0 == y1) break;
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

void thickLine(Pic& p, float x0, float y0, float x1, float y1, float r, uint8_t v) {
    const int minX = int(std::floor(std::min(x0, x1) - r)), maxX = int(std::ceil(std::max(x0, x1) + r));
    const int minY = int(std::floor(std::min(y0, y1) - r)), maxY = int(std::ceil(std::max(y0, y1) + r));
    const float dx = x1 - x0, dy = y1 - y0, len2 = dx * dx + dy * dy;
    for (int y = minY; y <= maxY; ++y)
        for (int x = minX; x <= maxX; ++x) {
            const float px = float(x) + 0.5f, py = float(y) + 0.5f;
            // Projects the pixel centre onto the segment, and the clamp gives round caps. A
            // zero-length segment becomes a disc of radius r.
            float t = len2 > 0 ? ((px - x0) * dx + (py - y0) * dy) / len2 : 0;
            t = std::clamp(t, 0.0f, 1.0f);
            const float ex = x0 + t * dx - px, ey = y0 + t * dy - py;
            if (ex * ex + ey * ey <= r * r) p.set(x, y, v);
        }
}

void fillEllipse(Pic& p, float cx, float cy, float rx, float ry, uint8_t v) {
    if (rx <= 0 || ry <= 0) return;
    // The loop bounds reach one pixel past the radius, so truncation of negative coordinates
    // cannot cut off an edge.
    for (int y = int(cy - ry) - 1; y <= int(cy + ry) + 1; ++y)
        for (int x = int(cx - rx) - 1; x <= int(cx + rx) + 1; ++x) {
            const float ex = (float(x) + 0.5f - cx) / rx, ey = (float(y) + 0.5f - cy) / ry;
            if (ex * ex + ey * ey <= 1.0f) p.set(x, y, v);
        }
}

void shadedEllipse(Pic& p, float cx, float cy, float rx, float ry, const Ramp& ramp) {
    if (rx <= 0 || ry <= 0) return;
    for (int y = int(cy - ry) - 1; y <= int(cy + ry) + 1; ++y)
        for (int x = int(cx - rx) - 1; x <= int(cx + rx) + 1; ++x) {
            const float ex = (float(x) + 0.5f - cx) / rx, ey = (float(y) + 0.5f - cy) / ry;
            const float d2 = ex * ex + ey * ey;
            if (d2 > 1.0f) continue;
            // ez is the height on a unit hemisphere, so the centre faces the viewer: there light
            // is 0.62, which maps to 0.677.
            const float ez = std::sqrt(1.0f - d2);
            // Light from the upper left and a little in front.
            float light = (-0.5f * ex - 0.6f * ey + 0.62f * ez);
            light = std::clamp(0.15f + 0.85f * light, 0.0f, 1.0f);
            p.set(x, y, ramp.pick(light, x, y));
        }
}

void ring(Pic& p, float cx, float cy, float r0, float r1, uint8_t v) {
    for (int y = int(cy - r1) - 1; y <= int(cy + r1) + 1; ++y)
        for (int x = int(cx - r1) - 1; x <= int(cx + r1) + 1; ++x) {
            const float dx = float(x) + 0.5f - cx, dy = float(y) + 0.5f - cy;
            const float d = std::sqrt(dx * dx + dy * dy);
            // Draws an annulus; both radii are inclusive.
            if (d >= r0 && d <= r1) p.set(x, y, v);
        }
}

void fillPolygon(Pic& p, const std::vector<float>& xy, uint8_t v) {
    const size_t n = xy.size() / 2;
    // Fewer than three points draw nothing.
    if (n < 3) return;
    for (int y = 0; y < p.h; ++y) {
        const float sy = float(y) + 0.5f;
        std::vector<float> xs;
        for (size_t i = 0; i < n; ++i) {
            const float ax = xy[2 * i], ay = xy[2 * i + 1];
            const float bx = xy[2 * ((i + 1) % n)], by = xy[2 * ((i + 1) % n) + 1];
            // The half-open test counts a vertex shared by two edges once, and skips horizontal
            // edges. This keeps crossings paired for the even-odd fill.
            if ((ay <= sy && by > sy) || (by <= sy && ay > sy)) xs.push_back(ax + (sy - ay) / (by - ay) * (bx - ax));
        }
        std::sort(xs.begin(), xs.end());
        for (size_t i = 0; i + 1 < xs.size(); i += 2)
            for (int x = int(std::ceil(xs[i] - 0.5f)); x <= int(std::floor(xs[i + 1] - 0.5f)); ++x) p.set(x, y, v);
    }
}

void outline(Pic& p, uint8_t v) {
    // Reads from p and writes to a copy, so new outline pixels do not grow further in the same
    // pass.
    Pic out = p;
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            if (p.at(x, y) != 0) continue;
            if (p.at(x - 1, y) || p.at(x + 1, y) || p.at(x, y - 1) || p.at(x, y + 1)) out.set(x, y, v);
        }
    p = out;
}

void blit(Pic& dst, const Pic& src, int x, int y) {
    for (int j = 0; j < src.h; ++j)
        for (int i = 0; i < src.w; ++i)
            if (uint8_t v = src.at(i, j)) dst.set(x + i, y + j, v);
}

Pic crop(const Pic& src, int x, int y, int w, int h) {
    Pic out(w, h);
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) out.set(i, j, src.at(x + i, y + j));
    return out;
}

Pic mirror(const Pic& src) {
    Pic out(src.w, src.h);
    for (int j = 0; j < src.h; ++j)
        for (int i = 0; i < src.w; ++i) out.set(src.w - 1 - i, j, src.at(i, j));
    return out;
}

static uint8_t legendIndex(const std::string& legend, char c) {
    // Legend entries are "<char><number>" separated by spaces.
    for (size_t i = 0; i < legend.size();) {
        while (i < legend.size() && legend[i] == ' ') ++i;
        if (i >= legend.size()) break;
        const char key = legend[i++];
        int value = 0;
        while (i < legend.size() && legend[i] >= '0' && legend[i] <= '9') value = value * 10 + (legend[i++] - '0');
        if (key == c) return uint8_t(value);
    }
    return 0;
}

Pic grid(const std::vector<std::string>& rows, const std::string& legend) {
    int w = 0;
    for (const std::string& r : rows) w = std::max(w, int(r.size()));
    Pic out(w, int(rows.size()));
    for (size_t y = 0; y < rows.size(); ++y)
        for (size_t x = 0; x < rows[y].size(); ++x) out.set(int(x), int(y), legendIndex(legend, rows[y][x]));
    return out;
}

Pic gridSymmetric(const std::vector<std::string>& halfRows, const std::string& legend) {
    std::vector<std::string> rows;
    // Appends each half row mirrored, so the centre column is doubled: "ab" becomes "abba".
    for (const std::string& r : halfRows) rows.push_back(r + std::string(r.rbegin(), r.rend()));
    return grid(rows, legend);
}

Pic rotate(const Pic& src, float angle, int w, int h) {
    Pic out(w, h);
    const float c = std::cos(angle), s = std::sin(angle);
    const float scx = float(src.w) / 2, scy = float(src.h) / 2;
    const float dcx = float(w) / 2, dcy = float(h) / 2;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Four samples per pixel; the most frequent non-clear index wins
            // when at least one sample hits the shape.
            uint8_t votes[4];
            int n = 0;
            for (int k = 0; k < 4; ++k) {
                const float px = float(x) + 0.25f + 0.5f * float(k & 1) - dcx;
                const float py = float(y) + 0.25f + 0.5f * float(k >> 1) - dcy;
                // Inverse rotation into the source.
                const float sx = c * px + s * py + scx, sy = -s * px + c * py + scy;
                const uint8_t v = src.at(int(std::floor(sx)), int(std::floor(sy)));
                votes[k] = v;
                if (v) ++n;
            }
            // At least two of the four samples must hit the shape, which trims single-sample
            // fringes. Ties go to the earliest sample.
            if (n < 2) continue;
            uint8_t best = 0;
            int bestCount = 0;
            for (int a = 0; a < 4; ++a) {
                if (!votes[a]) continue;
                int count = 0;
                for (int b = 0; b < 4; ++b) count += votes[b] == votes[a];
                if (count > bestCount) {
                    best = votes[a];
                    bestCount = count;
                }
            }
            out.set(x, y, best);
        }
    return out;
}

Pic scale(const Pic& src, int factor) {
    Pic out(src.w * factor, src.h * factor);
    for (int y = 0; y < out.h; ++y)
        for (int x = 0; x < out.w; ++x) out.set(x, y, src.at(x / factor, y / factor));
    return out;
}

void recolour(Pic& p, uint8_t from, uint8_t to) {
    for (uint8_t& v : p.px)
        if (v == from) v = to;
}

Pic highlighted(const Pic& src, const std::vector<uint8_t>& lighter) {
    Pic out = src;
    for (uint8_t& v : out.px)
        if (v && v < lighter.size()) v = lighter[v];
    return out;
}

}  // namespace forge
