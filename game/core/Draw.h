#pragma once
// The core's software blitters. Every blit clips against the visible window
// (plane x 256..543, y 256..511), treats colour 0 as transparent and writes into
// the draw targets of the current half step. In the 256-pixel frame-width mode one
// background column in nine is dropped by a column map that is fixed in background
// space, so dropped columns do not shimmer while the camera moves.

#include "game/core/Core.h"

namespace kv {

// 12-bit colour word 0x0RGB to RGB565 (5/6-bit tables, rounded halves up).
uint16_t wordTo565(uint16_t word);

// One or two buffers receive every blit until the next call.
void setDrawTargets(uint16_t* a, uint16_t* b);
// Recomputes the narrow-mode column map for the current camera.
void updateColumnMap();
// Destination column of picture column s (0..287), or -1 when dropped.
int destColumn(int s);

// Sprite of w x h pixels at plane (x, y); `rows` limits the rows drawn from the top
// (-1 all); clipRight lowers the right bound of the window.
void blit(const uint16_t* img, int w, int h, int x, int y, int rows = -1, int clipRight = 544);
// As blit, with every pixel equal to `key` replaced by `colour`.
void blitKeyed(const uint16_t* img, int w, int h, int x, int y, uint16_t key, uint16_t colour);
// The sprite brightened (the high bit of every channel set): the hit-blink frame.
void blitFlash(const uint16_t* img, int w, int h, int x, int y);
// Darkens the picture under a sprite's shape (every channel halved).
void blitShadow(const uint16_t* img, int w, int h, int x, int y);
// Draws a shimmering copy of the picture inside a byte mask (cloaked flyers).
void blitShimmer(const uint8_t* mask, int w, int h, int x, int y, int shift);
void fillFrame(uint16_t* frame, uint16_t colour);

// One 8 x 9 character with a one-pixel drop shadow; colours per row pairs.
void drawCharacter(int ch, int x, int y, uint16_t shadow, const uint16_t colours[4]);
// Text in one colour with a shadow; returns the x after the last character.
int drawText(const char* text, int x, int y, uint16_t colour, uint16_t shadow, int n = -1);
// How far a character moves the pen in proportional text (the story pages, the achievement popup):
// narrow letters and punctuation take less room than the 8-pixel cell.
int characterAdvance(char c);

// Copies the 256 visible ring rows into a frame (background column = s + cameraX - 256).
// Rows i < blackTop and i > blackBottom are black.
void copyRing(uint16_t* frame, int blackTop = 0, int blackBottom = 255);

}  // namespace kv
