// Bitmaps that live in the program rather than in the data files: enemy bullets,
// the second shot kind, small shots, the Nova particles, the heads-up icons, the
// Nova-missile icon and the percent sign. They are drawn here as 2-plane strips
// (palette indices 0..3) and go through the same strip decoder as the files.
#include "game/core/Builtins.h"

#include <cstring>

namespace kv {

namespace {

// Packs one 16-pixel row of palette indices into the 4 strip bytes.
void packRow(const uint8_t idx[16], uint8_t* out) {
    uint16_t p0 = 0, p1 = 0;
    for (int x = 0; x < 16; x++) {
        p0 = (uint16_t)(p0 | ((idx[x] & 1) << (15 - x)));
        p1 = (uint16_t)(p1 | (((idx[x] >> 1) & 1) << (15 - x)));
    }
    out[0] = (uint8_t)(p0 >> 8);
    out[1] = (uint8_t)p0;
    out[2] = (uint8_t)(p1 >> 8);
    out[3] = (uint8_t)p1;
}

void packText(const char* const* rows, int height, uint8_t* out) {
    for (int r = 0; r < height; r++) {
        uint8_t idx[16] = {};
        for (int x = 0; x < 16 && rows[r][x]; x++) idx[x] = rows[r][x] == '.' ? 0 : (uint8_t)(rows[r][x] - '0');
        packRow(idx, out + r * 4);
    }
}

// A round ball of radius r (in quarter pixels) around (cx, cy): 1 core, 2 body, 3 rim.
void packBall(int cx4, int cy4, int r4, int height, uint8_t* out, bool diamond) {
    for (int y = 0; y < height; y++) {
        uint8_t idx[16] = {};
        for (int x = 0; x < 16; x++) {
            int dx = x * 4 + 2 - cx4, dy = y * 4 + 2 - cy4;
            int d = diamond ? (dx < 0 ? -dx : dx) + (dy < 0 ? -dy : dy) : 0;
            int d2 = dx * dx + dy * dy;
            bool in = diamond ? d <= r4 : d2 <= r4 * r4;
            if (!in) continue;
            bool core = diamond ? d * 3 <= r4 : d2 * 9 <= r4 * r4 * 2;
            bool body = diamond ? d * 3 <= r4 * 2 : d2 * 9 <= r4 * r4 * 6;
            idx[x] = core ? 1 : body ? 2 : 3;
        }
        packRow(idx, out + y * 4);
    }
}

// The Nova particle: a white-hot orb in a blue halo with four spikes of light, so the player's own
// blast never reads as the plain balls and diamonds of enemy fire. Indices: 1 core, 2 glow, 3 rim.
// `frame` 0..3 turns the spikes between the axes and the diagonals and changes their length, so
// the particles twinkle as they turn.
void packSpark(int frame, uint8_t* out) {
    static const int spikeLength4[4] = {30, 28, 25, 27};  // quarter pixels from the centre
    const bool diagonal = frame & 1;
    const int length4 = spikeLength4[frame & 3];
    for (int y = 0; y < 16; y++) {
        uint8_t idx[16] = {};
        for (int x = 0; x < 16; x++) {
            int dx = x * 4 + 2 - 32, dy = y * 4 + 2 - 32;
            int d2 = dx * dx + dy * dy;
            // Distance across the nearest spike, in quarter pixels.
            int ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
            int across = diagonal ? (ax > ay ? ax - ay : ay - ax) * 7 / 10 : (ax < ay ? ax : ay);
            uint8_t v = d2 <= 8 * 8 ? 1 : d2 <= 14 * 14 ? 2 : d2 <= 19 * 19 ? 3 : 0;
            if ((v == 0 || v == 3) && across <= 2 && d2 <= length4 * length4) v = d2 <= 22 * 22 ? 2 : 3;
            idx[x] = v;
        }
        packRow(idx, out + y * 4);
    }
}

// 3 x 5 letters for the heads-up labels.
const char* letter(char c) {
    switch (c) {
    case '1': return ".1.11..1..1.111";
    case '2': return "111..11111..111";
    case 'U': return "1.11.11.11.1111";
    case 'P': return "1111.11111..1..";
    case 'H': return "1.11.11111.11.1";
    case 'I': return "111.1..1..1.111";
    case '-': return "......111......";
    case 'S': return "1111..111..1111";
    case 'C': return "1111..1..1..111";
    case 'O': return "1111.11.11.1111";
    case 'R': return "1111.111.1.11.1";
    case 'E': return "1111..11.1..111";
    default: return "...............";
    }
}

void packLabel(const char* text, uint8_t* out) {
    uint8_t rows[9][16] = {};
    for (int i = 0; text[i] && i < 4; i++) {
        const char* l = letter(text[i]);
        for (int y = 0; y < 5; y++)
            for (int x = 0; x < 3; x++)
                if (l[y * 3 + x] == '1') {
                    rows[2 + y][i * 4 + x] = 1;
                    if (rows[3 + y][i * 4 + x + 1] == 0) rows[3 + y][i * 4 + x + 1] = 3;  // shadow
                }
    }
    for (int r = 0; r < 9; r++) packRow(rows[r], out + r * 4);
}

const char* const lifeIcon[9] = {"...1............", "...1............", "..111...........",
                                 "..121...........", ".11211..........", "1112111.........",
                                 "1113111.........", ".3.3.3..........", "................"};
const char* const novaIcon[13] = {"......11........", ".....1221.......", ".....1221.......", "....122221......",
                                  "....122221......", "...12233221.....", "...12333321.....", "...12333321.....",
                                  "..1123333211....", ".11.122221.11...", ".1...1221...1...", "......33........",
                                  ".......3........"};
// Bold like the font's strokes, so it reads as well as the digits beside it in the darker
// colours of the page's colour cycle.
const char* const percentSign[10] = {".111.......111..", "11.11.....111...", "11.11....111....", ".111....111.....",
                                     ".......111......", "......111.......", ".....111...111..", "....111...11.11.",
                                     "...111....11.11.", "..111......111.."};
const char* const smallShot[7] = {".......3........", "......323.......", "......313.......", "......313.......",
                                  "......313.......", "......323.......", ".......3........"};

}  // namespace

size_t builtinStrip(int which, uint8_t* out) {
    switch (which) {
    case builtinBullet:  // 4 images of 16 x 16: a pulsing ball
        for (int i = 0; i < 4; i++) packBall(32, 32, 4 * (i == 3 ? 4 : 3 + i), 16, out + i * 64, false);
        return 4 * 64;
    case builtinShot2:  // 4 images: a diamond turning its glow
        for (int i = 0; i < 4; i++) packBall(32, 32, 4 * (4 + (i & 1) * 2), 16, out + i * 64, true);
        return 4 * 64;
    case builtinNova:  // 4 images of 16 x 16: a spiked orb
        for (int i = 0; i < 4; i++) packSpark(i, out + i * 64);
        return 4 * 64;
    case builtinSmallShot: packText(smallShot, 7, out); return 7 * 4;
    case builtinHudIcons: {  // 1UP, 2UP, HI-S, CORE, life icons of player 1 and 2
        static const char* labels[4] = {"1UP", "2UP", "HI-S", "CORE"};
        for (int i = 0; i < 4; i++) packLabel(labels[i], out + i * 36);
        packText(lifeIcon, 9, out + 4 * 36);
        packText(lifeIcon, 9, out + 5 * 36);
        return 6 * 36;
    }
    case builtinNovaIcon: packText(novaIcon, 13, out); return 13 * 4;
    case builtinPercent: packText(percentSign, 10, out); return 10 * 4;
    default: return 0;
    }
}

}  // namespace kv
