// Properties of the art the game's code depends on: which way rotated
// sprites point, that the tile banks never hand out marker slots, and that
// every sheet image has something in it.
#include "tools/forge/Forge.h"
#include "tools/forge/TileBank.h"
#include "tools/forge/Worlds.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace forge;

namespace {

const Forged& forged() {
    static const Forged f = forgeAll();
    return f;
}

const Part& part(const std::string& file, size_t index = 0) {
    size_t seen = 0;
    for (const Part& p : forged().parts)
        if (p.file == file && seen++ == index) return p;
    static const Part none;
    ADD_FAILURE() << "no part " << index << " in " << file;
    return none;
}

struct Point {
    double x = 0, y = 0;
    int n = 0;
};

Point centroid(const Pic& p, uint8_t index) {
    Point c;
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x)
            if (p.at(x, y) == index) {
                c.x += x;
                c.y += y;
                ++c.n;
            }
    if (c.n) {
        c.x /= c.n;
        c.y /= c.n;
    }
    return c;
}

// The angle (clockwise from up, degrees) of the vector from `from` to `to`.
double heading(const Point& from, const Point& to) {
    const double a = std::atan2(to.x - from.x, -(to.y - from.y)) * 180.0 / 3.14159265358979;
    return a < 0 ? a + 360 : a;
}

double angleError(double a, double b) {
    const double d = std::fmod(std::fabs(a - b), 360.0);
    return d > 180 ? 360 - d : d;
}

}  // namespace

TEST(ForgeArt, SeekerDirectionsTurnClockwiseFromUp) {
    // Direction d of 32 points d x 11.25 degrees clockwise from straight up
    // (8 right, 16 down, 24 left): from the red fins (3) to the orange body (2).
    const Part& seak = part("SEAK");
    ASSERT_EQ(seak.images.size(), 32u);
    for (int d = 0; d < 32; ++d) {
        const Pic& img = seak.images[size_t(d)];
        const Point body = centroid(img, 2), fins = centroid(img, 3);
        ASSERT_GT(body.n, 4);
        ASSERT_GT(fins.n, 2);
        EXPECT_LT(angleError(heading(fins, body), d * 11.25), 30.0) << "direction " << d;
    }
}

TEST(ForgeArt, FighterDivesClimbsAndTurns) {
    // SMALL: 0-2 nose down, 3-5 nose up, 12 + k points k x 18 degrees
    // clockwise from up; the heading runs from the exhaust (22) to the nose (2).
    const Part& small = part("SMALL");
    ASSERT_EQ(small.images.size(), 32u);
    for (int k = 0; k < 6; ++k) {
        const Pic& img = small.images[size_t(k)];
        const Point nose = centroid(img, 2), tail = centroid(img, 22);
        ASSERT_GT(nose.n, 0);
        ASSERT_GT(tail.n, 0);
        EXPECT_LT(angleError(heading(tail, nose), k < 3 ? 180 : 0), 25.0) << "image " << k;
    }
    for (int k = 0; k < 20; ++k) {
        const Pic& img = small.images[size_t(12 + k)];
        const Point nose = centroid(img, 2), tail = centroid(img, 22);
        ASSERT_GT(nose.n, 0);
        ASSERT_GT(tail.n, 0);
        EXPECT_LT(angleError(heading(tail, nose), k * 18.0), 25.0) << "direction " << k;
    }
}

TEST(ForgeArt, TurretBarrelsFollowTheGameDirections) {
    // AIM 0-7 point up, up-right, right, ... like the game's muzzle table
    // (x 19, 26, 30, 27, 20, 13, 9, 14; y 6, 10, 15, 23, 28, 23, 15, 10).
    static const int muzzleX[8] = {19, 26, 30, 27, 20, 13, 9, 14};
    static const int muzzleY[8] = {6, 10, 15, 23, 28, 23, 15, 10};
    const Part& aim = part("AIM");
    ASSERT_EQ(aim.images.size(), 20u);
    for (int d = 0; d < 8; ++d) {
        const Point barrel = centroid(aim.images[size_t(d)], 27);
        ASSERT_GT(barrel.n, 4);
        const Point centre{24, 24, 1};
        const Point muzzle{double(muzzleX[d]), double(muzzleY[d]), 1};
        EXPECT_LT(angleError(heading(centre, barrel), heading(Point{20, 18, 1}, muzzle)), 30.0) << "direction " << d;
    }
}

TEST(ForgeArt, EverySpriteImageHasAShape) {
    // Blank frames would make objects vanish; the tile sets and the unused
    // file stretches are exempt.
    for (const Part& p : forged().parts) {
        if (p.file.rfind("BACK", 0) == 0 || p.file == "DATA") continue;
        for (size_t i = 0; i < p.images.size(); ++i) {
            int shape = 0;
            for (uint8_t v : p.images[i].px) shape += v != 0;
            EXPECT_GT(shape, 8) << p.file << " (" << p.title << ") image " << i;
        }
    }
}

TEST(ForgeArt, BlinkFramesDiffer) {
    // Objects that blink between frames 0 and 1 must look different.
    for (const char* file : {"CROSS", "SKY", "ENTER"}) {
        const Part& p = part(file);
        ASSERT_GE(p.images.size(), 2u);
        EXPECT_NE(p.images[0].px, p.images[1].px) << file;
    }
}

TEST(ForgeArt, TileBankKeepsMarkerSlotsForMarkers) {
    TileBank bank(1);
    const std::vector<uint16_t> markers = allMarkerWords();
    // Fill the bank with distinct tiles: none may land on any marker slot.
    std::vector<int> slots;
    for (int k = 0; k < 600; ++k) {
        Pic tile(16, 16);
        tile.set(k % 16, (k / 16) % 16, uint8_t(1 + k / 256));
        slots.push_back(bank.add(tile));
    }
    for (int s : slots)
        for (uint16_t w : markers) ASSERT_NE(s, w / 80) << "a free tile took marker slot " << s;
    // Once full, further tiles fall back to slot 0 instead of overwriting.
    EXPECT_EQ(slots.back(), 0);
    EXPECT_LE(bank.used(), 512);
    // An identical tile is stored once.
    TileBank fresh(0);
    Pic same(16, 16, 5);
    EXPECT_EQ(fresh.add(same), fresh.add(same));
    EXPECT_EQ(fresh.used(), 1);
}
