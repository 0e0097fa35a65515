// The polygon path's atlases and sprite registry: conversion rules, shelf packing and insets,
// lookups by any pixel of an image, and the limits (images, quads) that drop instead of overflow.
#include "game/core/Core.h"
#include "game/core/Graphics.h"
#include "game/runtime/Atlas.h"
#include "game/runtime/Manager.h"
#include "game/runtime/PolygonRenderer.h"
#include "tests/platform/GLRecorder.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

TEST(Atlas, ConvertsPixelsByTheRules) {
    // Bytes red, green, blue, alpha in memory: red = high byte, green = pixel << 5, blue = << 19.
    EXPECT_EQ(kv::Atlas::convert(0), 0u);                // the key colour is transparent
    EXPECT_EQ(kv::Atlas::convert(0xF800), 0xFF0000FFu);  // pure red, widened to 255
    EXPECT_EQ(kv::Atlas::convert(0x07E0), 0xFF00FF00u);  // pure green: no bits leak into red
    EXPECT_EQ(kv::Atlas::convert(0x001F), 0xFFFF0000u);  // pure blue
    EXPECT_EQ(kv::Atlas::convert(0xFFFF), 0xFFFFFFFFu);  // white
    EXPECT_EQ(kv::Atlas::convert(0x0001), 0xFF080000u);  // the loader's opaque "black" (1)
    EXPECT_EQ(kv::Atlas::convert(0x8410), 0xFF848284u);  // each channel's top bit: 16 -> 132, 32 -> 130
    kv::Atlas a(2);
    ASSERT_TRUE(a.isValid());
    const uint16_t image[4] = {0, 0xF800, 0, 0x001F};
    const uint16_t mask[4] = {1, 1, 0, 0};
    a.copy(image, 2, 2, 0, 0, 0, mask);
    EXPECT_EQ(a.pixels()[0], 0xFF000000u);  // masked colour 0: opaque black
    EXPECT_EQ(a.pixels()[1], 0xFF0000FFu);
    EXPECT_EQ(a.pixels()[a.width()], 0u);  // unmasked colour 0: transparent
    const uint8_t bytes[4] = {1, 0, 0, 1};
    a.copy(bytes, 2, 2, 4, 0, 1, nullptr);
    EXPECT_EQ(a.pixels()[4], 0x30272727u);  // (208, 208, 208) at alpha 48, premultiplied
    EXPECT_EQ(a.pixels()[5], 0u);
}

TEST(Atlas, PacksOnShelvesAndReportsFull) {
    int w, h;
    struct Size {
        int group, w, h;
    } sizes[] = {{0, 512, 256}, {1, 1024, 512}, {2, 1024, 512}, {3, 512, 512}, {4, 512, 16}};
    for (const Size& s : sizes) {
        kv::Atlas::sizeOf(s.group, w, h);
        EXPECT_EQ(w, s.w);
        EXPECT_EQ(h, s.h);
    }
    kv::Atlas a(3);  // 512 x 512
    int x, y;
    ASSERT_TRUE(a.place(300, 40, x, y));
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    ASSERT_TRUE(a.place(200, 10, x, y));  // same shelf
    EXPECT_EQ(x, 300);
    EXPECT_EQ(y, 0);
    ASSERT_TRUE(a.place(20, 30, x, y));  // does not fit beside: next shelf below the tallest (40)
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 40);
    EXPECT_FALSE(a.place(100, 480, x, y));  // 40 + 30 + 480 > 512
    EXPECT_TRUE(a.full());
    EXPECT_FALSE(a.place(1, 1, x, y));
}

TEST(PolygonRenderer, FindsImagesByAnyOfTheirPixels) {
    kv::PolygonRenderer r;
    std::vector<uint16_t> memory(10000, 7);
    // Registered out of address order; lookups work on the sorted registry.
    ASSERT_TRUE(r.registerImage(memory.data() + 5000, 16, 16, 2, 0, nullptr, true));
    ASSERT_TRUE(r.registerImage(memory.data() + 100, 32, 8, 1, 0, nullptr, false));
    ASSERT_TRUE(r.registerImage(memory.data() + 2000, 8, 10, 4, 0, nullptr, false));
    EXPECT_FALSE(r.registerImage(memory.data() + 2000, 8, 10, 4, 0, nullptr, false));  // already known
    EXPECT_FALSE(r.registerImage(memory.data() + 3000, 8, 8, 5, 0, nullptr, false));   // group 5: never
    EXPECT_EQ(r.imageCount(), 3);
    struct Case {
        int offset;
        int first;  // -1: no image
    } cases[] = {{0, -1},      {99, -1},   {100, 100},        {100 + 255, 100}, {100 + 256, -1}, {2000, 2000},
                 {2079, 2000}, {2080, -1}, {5000 + 17, 5000}, {5255, 5000},     {5256, -1},      {9999, -1}};
    for (const Case& c : cases) {
        const kv::PolygonRenderer::Record* rec = r.find(memory.data() + c.offset);
        if (c.first < 0)
            EXPECT_EQ(rec, nullptr) << c.offset;
        else {
            ASSERT_NE(rec, nullptr) << c.offset;
            EXPECT_EQ(rec->first, memory.data() + c.first) << c.offset;
        }
    }
    // Texture rectangles are inset by 1/32 texel on every side, in their own atlas's size.
    float t[4];
    const kv::PolygonRenderer::Record* sprite = r.find(memory.data() + 5000);
    r.textureRect(*sprite, t);
    EXPECT_FLOAT_EQ(t[0], (sprite->x + 0.03125f) / 1024);
    EXPECT_FLOAT_EQ(t[3], (sprite->y + 16 - 0.03125f) / 512);
    const kv::PolygonRenderer::Record* glyph = r.find(memory.data() + 2000);
    r.textureRect(*glyph, t);
    EXPECT_FLOAT_EQ(t[2], (glyph->x + 8 - 0.03125f) / 512);
}

TEST(PolygonRenderer, SpritesAreClippedAndDrawnFromAnInnerRow) {
    kv::PolygonRenderer r;
    std::vector<uint16_t> image(32 * 20, 0x1234);
    ASSERT_TRUE(r.registerImage(image.data(), 32, 20, 2, 0, nullptr, true));
    // From row 5 on, 10 rows, at plane (250, 300): 6 columns are left of the window.
    r.beginStep(false, false);
    EXPECT_TRUE(r.drawSprite(image.data() + 5 * 32 + 3, 250, 300, 256, 544, 10));
    const kv::Atlas* a = r.atlas(0);
    ASSERT_EQ(a->quadCount(), 1);
    EXPECT_EQ(a->shadowCount(), 0);  // shadows come only when the core casts them
    const uint16_t unknown[4] = {1, 1, 1, 1};
    EXPECT_FALSE(r.drawSprite(unknown, 300, 300, 256, 544, -1));
    const kv::AtlasVertex* v = a->vertices();
    EXPECT_EQ(v[0].x, 256);
    EXPECT_EQ(v[0].y, 300);
    EXPECT_EQ(v[2].x, 282);
    EXPECT_EQ(v[2].y, 310);
    float t[4];
    r.textureRect(*r.find(image.data()), t);
    EXPECT_FLOAT_EQ(v[0].v, t[1] + (t[3] - t[1]) * 5 / 20);
    EXPECT_FLOAT_EQ(v[0].u, t[0] + (t[2] - t[0]) * 6 / 32);
    // A step starts its lists empty; a player half step starts from the objects drawn before it.
    r.beginStep(false, false);
    EXPECT_EQ(a->quadCount(), 0);
    r.drawSprite(image.data(), 300, 300, 256, 544, -1);  // an object
    r.objectsDrawn();
    r.drawSprite(image.data(), 320, 300, 256, 544, -1);  // a ship of the object step
    EXPECT_EQ(a->quadCount(), 2);
    r.beginStep(false, true);
    ASSERT_EQ(a->quadCount(), 1);
    EXPECT_EQ(a->vertices()[0].x, 300);
    r.beginStep(true, false);  // paused or a page: all kept
    EXPECT_EQ(a->quadCount(), 1);
    r.beginStep(false, false);
    EXPECT_EQ(a->quadCount(), 0);
    r.objectsDrawn();
    r.drawSprite(image.data(), 320, 300, 256, 544, -1);
    r.beginStep(false, true);  // no objects this time: the player half starts empty
    EXPECT_EQ(a->quadCount(), 0);
    // Wholly outside the window: nothing.
    r.drawSprite(image.data(), 100, 300, 256, 544, -1);
    r.drawSprite(image.data(), 300, 520, 256, 544, -1);
    EXPECT_EQ(a->quadCount(), 0);
}

TEST(PolygonRenderer, LimitsDropAndCountInsteadOfOverflowing) {
    kv::PolygonRenderer r;
    // 4,100 tiny images: the registry takes 4,096.
    std::vector<uint16_t> memory(4100 * 4, 1);
    int taken = 0;
    for (int i = 0; i < 4100; i++) taken += r.registerImage(memory.data() + 4 * i, 2, 2, 3, 0, nullptr, false);
    EXPECT_EQ(taken, 4096);
    EXPECT_EQ(r.droppedImages(), 4);
    // 1,100 quads in one step: the atlas keeps 1,024.
    r.beginStep(false, false);
    for (int i = 0; i < 1100; i++) r.drawSprite(memory.data(), 300, 300, 256, 544, -1);
    const kv::Atlas* a = r.atlas(0);
    EXPECT_EQ(a->quadCount(), kv::Atlas::maxQuads);
    EXPECT_GE(a->droppedQuads(), 76);
    // Images too big for any atlas of their group are dropped, not written past the store.
    std::vector<uint16_t> huge(600 * 600, 1);
    EXPECT_FALSE(r.registerImage(huge.data(), 600, 600, 3, 0, nullptr, false));
}

TEST(PolygonRenderer, TheGamesImagesAllFitAndTheBackgroundFollowsTheScroll) {
    kv::setFrameMode(kv::framePolygon);
    {
        GLRecorder gl;
        kv::Manager m(nullptr, kv::screenGame, (std::string(KORVANE_BIN_DIR) + "/res/").c_str());
        ASSERT_TRUE(m.isLoaded());
        kv::PolygonRenderer* r = m.polygonRenderer();
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->droppedImages(), 0);
        EXPECT_GT(r->imageCount(), 1000);
        EXPECT_LE(r->atlasCount(), kv::PolygonRenderer::maxAtlases);
        // The players' missiles lie in one strip of images of different heights: each image of
        // each colour variant has its own record, or the path would not draw the players' shots.
        for (int v = 0; v < 4; v++)
            for (int i = 0; i < 17; i++) {
                int h = 0;
                const uint16_t* image = kv::missileImage(i, v, &h);
                const auto* record = r->find(image);
                ASSERT_NE(record, nullptr) << "missile image " << i << ", variant " << v;
                EXPECT_EQ(record->first, image);
                EXPECT_EQ(record->width, 16);
                EXPECT_EQ(record->height, h);
            }
        m.startGame(false);
        for (int i = 0; i < 400; i++) m.step();
        EXPECT_TRUE(kv::polygonMode);
        // In play nothing is uploaded per step; the quads are recorded instead.
        gl.Clear();
        for (int i = 0; i < 10; i++) m.step();
        EXPECT_EQ(gl.Count("glTexSubImage2D"), 0u);
        EXPECT_EQ(gl.Count("glTexImage2D"), 0u);
        m.setDestination(0, 0, 720, 640);
        m.draw();
        // The background grid holds the tiles the picture shows: the tile under a plane position
        // has the colour the software ring has there.
        for (int y : {260, 300, 400, 505})
            for (int x : {258, 300, 400, 540}) {
                const uint16_t* tile = r->backgroundTileAt(x, y);
                ASSERT_NE(tile, nullptr) << x << "," << y;
                const int bx = x - 256 + kv::world.cameraX - 256;  // background column
                const int line = ((y - 256) + kv::world.tileLine) % 16;
                const uint16_t ring = kv::gfx.ring[(size_t)((kv::world.ringRow + y - 256) & 255) * kv::ringWidth + bx];
                EXPECT_EQ(tile[line * 16 + bx % 16], ring) << x << "," << y;
            }
        EXPECT_GT(gl.Count("glDrawElements"), 2u);
        EXPECT_GT(gl.Count("glTexImage2D"), 3u);  // the atlases went up once, on the first draw
        // Back to the software path: the next step uploads a picture again.
        kv::setFrameMode(kv::frameWide);
        m.rebuildGraphics();
        gl.Clear();
        m.step();
        EXPECT_FALSE(kv::polygonMode);
        EXPECT_EQ(gl.Count("glTexSubImage2D"), 1u);
    }
    kv::setFrameMode(kv::frameWide);
}

// A screen that starts with software pictures makes no atlases (their pixels are the largest
// allocation of a runtime) and plays as before.
TEST(PolygonRenderer, ASoftwareScreenMakesNoAtlases) {
    kv::setFrameMode(kv::frameWide);
    GLRecorder gl;
    kv::Manager m(nullptr, kv::screenGame, (std::string(KORVANE_BIN_DIR) + "/res/").c_str());
    ASSERT_TRUE(m.isLoaded());
    EXPECT_EQ(m.polygonRenderer(), nullptr);
    m.startGame(false);
    for (int i = 0; i < 50; i++) m.step();
    EXPECT_FALSE(kv::polygonMode);
    gl.Clear();
    m.step();
    EXPECT_EQ(gl.Count("glTexSubImage2D"), 1u);
}

}  // namespace

// Everything the core draws through its sprite and glyph blitters in the polygon mode has a record
// in the atlases: over the attract demo (both ships, their shots and Novas, the enemies of the
// first world, the heads-up display and the pages between) no sprite goes undrawn. The one
// exception is by design: the ready and game-over pictures dissolve in a buffer of each player's
// own, made anew every step, and like the other pictures of atlas group 5 they are software only.
namespace {
const kv::PolygonRenderer* s_watched = nullptr;
bool (*s_sprite)(const uint16_t*, int, int, int, int, int) = nullptr;
void (*s_glyph)(const uint16_t*, int, int, uint16_t, uint16_t) = nullptr;
int s_unknown = 0, s_asked = 0;

bool Dissolving(const uint16_t* p) {
    for (const kv::PlayerState& s : kv::players)
        if (p >= s.dissolveBuf && p < s.dissolveBuf + sizeof s.dissolveBuf / sizeof s.dissolveBuf[0]) return true;
    return false;
}

bool WatchSprite(const uint16_t* pixels, int x, int y, int clipLeft, int clipRight, int rows) {
    s_asked++;
    if (!s_watched->find(pixels) && !Dissolving(pixels)) s_unknown++;
    return s_sprite(pixels, x, y, clipLeft, clipRight, rows);
}

void WatchGlyph(const uint16_t* glyph, int x, int y, uint16_t colour, uint16_t shadow) {
    s_asked++;
    if (!s_watched->find(glyph)) s_unknown++;
    s_glyph(glyph, x, y, colour, shadow);
}
}  // namespace

TEST(PolygonRenderer, EverySpriteTheDemoDrawsIsInTheAtlases) {
    kv::setFrameMode(kv::framePolygon);
    {
        GLRecorder gl;
        kv::Manager m(nullptr, kv::screenDemo, (std::string(KORVANE_BIN_DIR) + "/res/").c_str());
        ASSERT_TRUE(m.isLoaded());
        s_watched = m.polygonRenderer();
        ASSERT_NE(s_watched, nullptr);
        s_sprite = kv::hooks.drawSprite;
        s_glyph = kv::hooks.drawGlyph;
        ASSERT_NE(s_sprite, nullptr);
        ASSERT_NE(s_glyph, nullptr);
        kv::hooks.drawSprite = WatchSprite;
        kv::hooks.drawGlyph = WatchGlyph;
        s_unknown = s_asked = 0;
        m.startDemo();
        int steps = 0;
        for (; steps < 6000 && kv::world.demoPlaying; steps++) {
            m.step();
            if (steps % 4 == 0) {
                m.setDestination(0, 0, 576, 512);
                m.draw();
            }
        }
        kv::hooks.drawSprite = s_sprite;
        kv::hooks.drawGlyph = s_glyph;
        EXPECT_GT(steps, 1000);
        EXPECT_GT(s_asked, 10000);
        EXPECT_EQ(s_unknown, 0) << "of " << s_asked << " sprites and glyphs";
    }
    kv::setFrameMode(kv::frameWide);
}
