/*
 * A software blitter for the game picture: it writes sprites, text and the scrolling background
 * ring into one or two frame buffers and, in the polygon mode, also hands each blit to the
 * renderer hooks. Sprite coordinates carry an offset of 256, so the window is x 256..543 and y
 * 256..511, and a pixel lands at its coordinate minus 256 on screen. Columns go through colMap,
 * which updateColumnMap rebuilds whenever the camera or the frame width changes; in the narrow
 * mode it drops one world column in nine. Each blit function does nothing until setDrawTargets has
 * given a first buffer.
 */
#include "game/core/Draw.h"
#include "game/core/Graphics.h"

#include <cstring>

namespace kv {

namespace {
// Each pixel that put writes goes to targets[0] and, when it is set, to targets[1] at the same
// offset.
uint16_t* targets[2] = {nullptr, nullptr};
// Maps screen column s (0..frameMaxWidth-1) to a frame column, or -1 for a column not shown. It is
// valid only for the cameraX and frameWidth stored below, and -1 in those forces a rebuild.
int16_t colMap[frameMaxWidth];
int colMapCamera = -1;
int colMapWidth = -1;

// These hold the same entries as Decode.cpp's channel5 and channel6, so wordTo565 matches
// colourWordToRgb565 only while both pairs are changed together.
const uint8_t five[16] = {0x00, 0x02, 0x04, 0x06, 0x08, 0x0A, 0x0C, 0x0E,
                          0x11, 0x13, 0x15, 0x17, 0x19, 0x1B, 0x1D, 0x1F};
const uint8_t six[16] = {0x00, 0x04, 0x08, 0x0D, 0x11, 0x15, 0x19, 0x1D,
                         0x22, 0x26, 0x2A, 0x2E, 0x32, 0x37, 0x3B, 0x3F};

// In the polygon mode every blit also goes to the polygon renderer; the picture is painted all the
// same, so that the core's picture (a replay's last-picture check, a screenshot) is one in every
// mode. A keyed, brightened or shimmering sprite is made here, pixel by pixel as it is painted,
// and handed over as a picture of its own (colour 0 stays transparent). The largest is a flying
// object's sheet image.
uint16_t made[128 * 64];

bool polygonDraws() {
    // Both hooks are required; with either one missing, only the software picture is made.
    return polygonMode && hooks.drawSprite && hooks.drawPixels;
}

inline void put(int s, int row, uint16_t px) {
    int d = colMap[s];
    if (d < 0) return;
    size_t o = (size_t)row * frameWidth + d;
    targets[0][o] = px;
    if (targets[1]) targets[1][o] = px;
}

// The software blit: the first h rows, clipped to the window and clipRight.
void paint(const uint16_t* img, int w, int h, int x, int y, int clipRight) {
    updateColumnMap();
    if (clipRight > 544) clipRight = 544;
    // Clipping in sprite coordinates: y = 250 with h = 10 gives image rows 6..9 on screen rows
    // 0..3. x is cut the same way at 256 and at clipRight, which is capped at 544.
    int y0 = y < 256 ? 256 - y : 0;
    int y1 = y + h > 512 ? 512 - y : h;
    int x0 = x < 256 ? 256 - x : 0;
    int x1 = x + w > clipRight ? clipRight - x : w;
    for (int r = y0; r < y1; r++) {
        const uint16_t* src = img + (size_t)r * w;
        int row = y + r - 256;
        for (int c = x0; c < x1; c++) {
            uint16_t px = src[c];
            // Colour 0 is transparent and skipped; 1 is painted as black.
            if (px) put(x + c - 256, row, px);
        }
    }
}
}  // namespace

uint16_t wordTo565(uint16_t word) {
    return (uint16_t)(five[(word >> 8) & 15] << 11 | six[(word >> 4) & 15] << 5 | five[word & 15]);
}

void setDrawTargets(uint16_t* a, uint16_t* b) {
    targets[0] = a;
    targets[1] = b;
}

uint16_t* drawTarget(int i) {
    return i == 0 || i == 1 ? targets[i] : nullptr;
}

void forgetColumnMap() {
    // Setting both to -1 makes the next updateColumnMap rebuild even when the camera and the width
    // are unchanged.
    colMapCamera = colMapWidth = -1;
}

void updateColumnMap() {
    if (colMapCamera == world.cameraX && colMapWidth == frameWidth) return;
    colMapCamera = world.cameraX;
    colMapWidth = frameWidth;
    int d = 0;
    for (int s = 0; s < frameMaxWidth; s++) {
        // The double modulo keeps the remainder in 0..8 when s + cameraX - 256 is negative. Keying
        // on the world column keeps the dropped columns fixed to the scenery: at cameraX 256,
        // columns 8, 17 and 26 are dropped. Columns past frameWidth also map to -1.
        bool dropped = frameWidth < frameMaxWidth && ((s + world.cameraX - 256) % 9 + 9) % 9 == 8;
        colMap[s] = dropped || d >= frameWidth ? -1 : (int16_t)d++;
    }
}

int destColumn(int s) {
    updateColumnMap();
    return s >= 0 && s < frameMaxWidth ? colMap[s] : -1;
}

void blit(const uint16_t* img, int w, int h, int x, int y, int rows, int clipRight) {
    if (!img || !targets[0]) return;
    // A negative rows, or one not below h, draws the whole image.
    if (rows >= 0 && rows < h) h = rows;
    // drawSprite is tried first, and when it returns false the pixels are handed over as a picture
    // instead. The software paint follows in either case.
    if (polygonDraws() && !hooks.drawSprite(img, x, y, 256, clipRight, h))
        hooks.drawPixels(img, w, h, x, y, clipRight, 1);
    paint(img, w, h, x, y, clipRight);
}


void blitKeyed(const uint16_t* img, int w, int h, int x, int y, uint16_t key, uint16_t colour) {
    if (!img || !targets[0]) return;
    // A sprite larger than made still gets the software paint, but nothing goes to the polygon
    // renderer.
    if (polygonDraws() && w * h <= (int)(sizeof made / sizeof made[0])) {
        for (int i = 0; i < w * h; i++) made[i] = img[i] == key ? colour : img[i];
        hooks.drawPixels(made, w, h, x, y, 544, 1);
    }
    updateColumnMap();
    for (int r = 0; r < h; r++) {
        int py = y + r;
        if (py < 256 || py >= 512) continue;
        for (int c = 0; c < w; c++) {
            int px = x + c;
            if (px < 256 || px >= 544) continue;
            uint16_t v = img[(size_t)r * w + c];
            if (!v) continue;
            put(px - 256, py - 256, v == key ? colour : v);
        }
    }
}

void blitFlash(const uint16_t* img, int w, int h, int x, int y) {
    if (!img || !targets[0]) return;
    if (polygonDraws() && w * h <= (int)(sizeof made / sizeof made[0])) {
        // Or-ing 0x8410 sets the top bit of each of the red, green and blue fields, which
        // brightens every opaque pixel.
        for (int i = 0; i < w * h; i++) made[i] = img[i] ? (uint16_t)(img[i] | 0x8410) : 0;
        hooks.drawPixels(made, w, h, x, y, 544, 0);
    }
    updateColumnMap();
    for (int r = 0; r < h; r++) {
        int py = y + r;
        if (py < 256 || py >= 512) continue;
        for (int c = 0; c < w; c++) {
            int px = x + c;
            uint16_t v = img[(size_t)r * w + c];
            if (px < 256 || px >= 544 || !v) continue;
            put(px - 256, py - 256, (uint16_t)(v | 0x8410));
        }
    }
}

void blitShadow(const uint16_t* img, int w, int h, int x, int y) {
    if (!img || !targets[0]) return;
    if (polygonDraws() && hooks.drawShadow) hooks.drawShadow(img, x, y, h);
    updateColumnMap();
    for (int r = 0; r < h; r++) {
        int py = y + r;
        if (py < 256 || py >= 512) continue;
        for (int c = 0; c < w; c++) {
            int px = x + c;
            if (px < 256 || px >= 544 || !img[(size_t)r * w + c]) continue;
            int d = colMap[px - 256];
            if (d < 0) continue;
            for (int t = 0; t < 2 && targets[t]; t++) {
                uint16_t& p = targets[t][(size_t)(py - 256) * frameWidth + d];
                // Halves each channel in place; the mask clears the bits that the shift moves from
                // red into green's top bit and from green into blue's top bit. It runs once per
                // target because each buffer is darkened from its own value, and it stops at the
                // first null target.
                p = (uint16_t)((p >> 1) & 0x7BEF);
            }
        }
    }
}

void blitShimmer(const uint8_t* mask, int w, int h, int x, int y, int shift) {
    if (!mask || !targets[0] || !gfx.ring) return;
    // The polygon mode takes the same pixels as one made picture.
    const bool polygons = polygonDraws() && w * h <= (int)(sizeof made / sizeof made[0]);
    // Cleared so that pixels outside the mask stay transparent in the picture handed over.
    if (polygons) memset(made, 0, (size_t)w * h * sizeof made[0]);
    for (int r = 0; r < h; r++) {
        int py = y + r;
        if (py < 256 || py >= 512) continue;
        // The ring holds 256 rows, and ringRow is the ring row shown on screen row 0, so the row
        // index wraps with & 255.
        const uint16_t* ringRowPx = gfx.ring + (size_t)((world.ringRow + py - 256) & 255) * ringWidth;
        for (int c = 0; c < w; c++) {
            int px = x + c;
            if (px < 256 || px >= 544 || !mask[r * w + c]) continue;
            // The ring column is the world column under the pixel plus shift, clamped to the ring,
            // so a shift past either edge repeats the first or last column.
            int bx = px - 256 + world.cameraX - 256 + shift;
            if (bx < 0) bx = 0;
            if (bx >= ringWidth) bx = ringWidth - 1;
            uint16_t v = ringRowPx[bx];
            // A black ring pixel becomes 1 so that it stays opaque.
            if (polygons) made[r * w + c] = v ? v : 1;
            put(px - 256, py - 256, v ? v : 1);
        }
    }
    if (polygons) hooks.drawPixels(made, w, h, x, y, 544, 0);
}

void fillFrame(uint16_t* frame, uint16_t colour) {
    if (!frame) return;
    // Fills the whole buffer at the widest frame size, whatever frameWidth is.
    for (int i = 0; i < frameMaxWidth * frameHeight; i++) frame[i] = colour;
}

void drawCharacter(int ch, int x, int y, uint16_t shadow, const uint16_t colours[4]) {
    // Only codes 33..95 have glyphs, and space or anything below draws nothing. Glyph ch is 80
    // pixels (8 x 10) at index ch - 32.
    if (ch <= 32 || ch > 95 || !gfx.glyphs) return;
    const uint16_t* g = gfx.glyphs + (ch - 32) * 80;
    uint16_t* work = gfx.glyphWork;
    // Build the coloured glyph with its shadow in the work area (8 x 10: one spare row
    // and column for the shadow are clipped by the 8-pixel width).
    static const int rowColour[10] = {0, 0, 1, 1, 2, 2, 3, 3, 3, 3};
    for (int r = 0; r < 10; r++)
        for (int c = 0; c < 8; c++) {
            // Glyph rows 0..8 are drawn, with rows 0-1 in colours[0], 2-3 in colours[1], 4-5 in
            // colours[2] and the rest in colours[3]. An empty pixel becomes shadow when the glyph
            // pixel up and to the left is set, so the shadow falls one down and one right, and row
            // 9 holds the last row's shadow.
            bool set = r < 9 && g[r * 8 + c] != 0;
            bool up = r > 0 && c > 0 && r - 1 < 9 && g[(r - 1) * 8 + c - 1] != 0;
            work[r * 8 + c] = set ? colours[rowColour[r]] : up ? shadow : 0;
        }
    if (polygonDraws() && hooks.drawGlyph) {
        // One colour goes through the glyph atlas, tinted; a glyph with coloured rows is made.
        if (colours[1] == colours[0] && colours[2] == colours[0] && colours[3] == colours[0])
            hooks.drawGlyph(g, x, y, colours[0], shadow);
        else
            hooks.drawPixels(work, 8, 10, x, y, 544, 1);
    }
    if (targets[0]) paint(work, 8, 10, x, y, 544);
}

int drawText(const char* text, int x, int y, uint16_t colour, uint16_t shadow, int n) {
    uint16_t cols[4] = {colour, colour, colour, colour};
    // Each character advances 8 pixels, and n < 0 means the whole string: "AB" at x 100 returns
    // 116, the x after the last character.
    for (int i = 0; text[i] && (n < 0 || i < n); i++, x += 8) drawCharacter((unsigned char)text[i], x, y, shadow, cols);
    return x;
}

// Narrower widths for some characters than the fixed 8 that drawText steps by.
int characterAdvance(char c) {
    switch (c) {
    case ' ':
    case 'I': return 6;
    case '!':
    case 'A':
    case 'L':
    case 'O':
    case 'S':
    case 'T': return 7;
    case ',': return 2;
    case '.': return 5;
    default: return 8;
    }
}

void copyRing(uint16_t* frame, int blackTop, int blackBottom) {
    if (!frame || !gfx.ring) return;
    updateColumnMap();
    // The ring is read from world column cameraX - 256, clamped so that a whole frameMaxWidth row
    // fits inside the ring.
    int start = world.cameraX - 256;
    if (start < 0) start = 0;
    if (start > ringWidth - frameMaxWidth) start = ringWidth - frameMaxWidth;
    for (int i = 0; i < frameHeight; i++) {
        uint16_t* dst = frame + (size_t)i * frameWidth;
        // Rows above blackTop or below blackBottom are cleared to 0; both bound rows themselves
        // are copied.
        if (i < blackTop || i > blackBottom) {
            memset(dst, 0, (size_t)frameWidth * 2);
            continue;
        }
        const uint16_t* src = gfx.ring + (size_t)((world.ringRow + i) & 255) * ringWidth + start;
        // At full width the row is copied straight; when narrower, colMap leaves out the dropped
        // columns.
        if (frameWidth == frameMaxWidth) {
            memcpy(dst, src, frameMaxWidth * 2);
        } else {
            for (int s = 0; s < frameMaxWidth; s++)
                if (colMap[s] >= 0) dst[colMap[s]] = src[s];
        }
    }
}

}  // namespace kv
