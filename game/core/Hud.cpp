// The heads-up display drawn into every play picture.
#include "game/core/CoreLocal.h"

#include <cstdio>
#include <cstring>

namespace kv {

// Eight digit characters plus the terminator; the value shown until the best score is written by
// the hook.
char bestScore[9] = "00100000";

char* bestScoreField() {
    return bestScore;
}

// Glyph index is the character code minus 32, 80 pixels (8 x 10) per glyph; codes up to 32 and
// above 95 are skipped but still advance the pen 8 pixels, so spaces leave a gap. Nothing is drawn
// before the glyphs are loaded.
static void drawDigits(const char* text, int n, int x, int y) {
    if (!gfx.glyphs) return;
    for (int i = 0; i < n; i++, x += 8) {
        int c = (unsigned char)text[i];
        if (c <= 32 || c > 95) continue;
        blit(gfx.glyphs + (c - 32) * 80, 8, 10, x, y);
    }
}

// Reads exactly eight characters as a decimal number, treating each non-digit as 0, so " 1234567"
// reads as 1234567.
static unsigned scoreValue(const char* s) {
    unsigned v = 0;
    for (int i = 0; i < 8; i++) v = v * 10 + (unsigned)(s[i] >= '0' && s[i] <= '9' ? s[i] - '0' : 0);
    return v;
}

void drawHud() {
    const Sheet& icons = gfx.sheets[shHudIcons];
    const Sheet& nova = gfx.sheets[shNovaIcon];
    blit(icons.image(0), 16, 9, 279, 258);
    if (players[1].present) blit(icons.image(1), 16, 9, 469, 258);
    blit(icons.image(2), 16, 9, 385, 258);
    blit(icons.image(3), 16, 9, 401, 258);
    for (int p = 0; p < 2; p++) {
        const PlayerState& s = players[p];
        if (!s.present) continue;
        // At most eight life and Nova icons are drawn per player.
        int lives = s.lives > 8 ? 8 : s.lives;
        for (int i = 0; i < lives; i++) blit(icons.image(4 + p), 16, 9, (p == 0 ? 299 : 487) + 8 * i, 258);
        drawDigits(s.score, 8, p == 0 ? 273 : 461, 269);
        if (s.state < shipGameOver) {
            int novas = s.novas > 8 ? 8 : s.novas;
            // Player 1's Novas run rightward from plane x 257; player 2's run leftward from 527,
            // mirroring them on the other side.
            for (int i = 0; i < novas; i++) blit(nova.image(0), 16, 13, p == 0 ? 257 + 16 * i : 527 - 16 * i, 497);
        }
    }
    char high[9];
    if (world.demoPlaying) {
        int c = world.demoCounter;
        // The demo's label follows demoCounter: DEMO, then SCORES, POINTS and CREDITS as the demo
        // moves through those pages.
        const char* t = c < 2000 ? "  DEMO  " : c < 2600 ? " SCORES " : c < 3650 ? " POINTS " : " CREDITS";
        memcpy(high, t, 8);
        // Blanks the label during 8 of every 32 ticks, making it blink.
        if ((world.tick & 31) >= 24) memset(high, ' ', 8);
    } else {
        // The hook may rewrite bestScore before it is copied.
        if (hooks.writeBestScore) hooks.writeBestScore(bestScore);
        memcpy(high, bestScore, 8);
        unsigned sum = 0;
        for (int p = 0; p < 2; p++)
            if (players[p].present) sum += scoreValue(players[p].score);
        // The high field shows the sum of the present players' scores once it exceeds the stored
        // best; the modulo keeps the printed value within eight digits.
        if (sum > scoreValue(high)) snprintf(high, sizeof high, "%08u", sum % 100000000u);
    }
    drawDigits(high, 8, 369, 269);
    if (world.showFps) {
        char fps[16];
        snprintf(fps, sizeof fps, "%.1f", (double)world.fps);
        // At most eight characters of the rate are shown.
        drawDigits(fps, (int)strnlen(fps, 8), 349, 258);
    }
}

}  // namespace kv
