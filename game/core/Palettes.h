#pragma once
// The colour tables built into the program, as 12-bit colour words 0x0RGB.
// Convert them with convertPalette (Decode.h) before decoding pictures.

#include <cstdint>

// 32-entry palettes of the 5-plane sheets and tile sets.
extern const uint16_t mainPalette[32];
extern const uint16_t surfacePalette1[32];  // surface after one underworld
extern const uint16_t surfacePalette2[32];  // ... after two
extern const uint16_t surfacePalette3[32];  // ... after three
extern const uint16_t underworldPalette1[32];
extern const uint16_t underworldPalette2[32];
extern const uint16_t underworldPalette3[32];
extern const uint16_t alternatePalette[32];  // glowing parts of underworld 3
extern const uint16_t fontPalette[32];       // font glyphs: set pixels are entry 1

// 16-entry grey ramps of the 4-plane story and credits pictures.
extern const uint16_t greyRamp[16];
extern const uint16_t greyRampReversed[16];

// 4-colour palettes of the 2-plane strips, one row per variant.
extern const uint16_t shipPalettes1[5][4];           // player 1, invulnerability blink
extern const uint16_t shipPalettes2[5][4];           // player 2
extern const uint16_t shipExplosionPalettes[10][4];  // one per explosion frame
extern const uint16_t readyPalette[4];               // ready / game-over pictures
extern const uint16_t seekerPalettes[8][4];          // seeker missile flash
extern const uint16_t bulletPalettes[8][4];          // enemy bullet flash
extern const uint16_t shot2Palettes[8][4];           // second enemy shot kind
extern const uint16_t missilePalettesA[4][4];        // player missiles, images 0-1
extern const uint16_t missilePalettesB[4][4];        // images 2-7
extern const uint16_t missilePalettesC[4][4];        // images 8-12
extern const uint16_t missilePalettesD[4][4];        // images 13-16
extern const uint16_t flameColours[5];               // engine flame flicker
// The Nova blast and its missiles shimmer in ice blue and white: the one colour family no enemy
// shot and no world's ground uses, so a player always tells his own Nova from enemy fire.
extern const uint16_t novaPalettes[8][4];

// Which missile palette group an image of the MISSILE strip (0..16) uses.
const uint16_t (*missilePalettesFor(int image))[4];

// Byte offsets of the 17 images of the MISSILE strip, and its end.
extern const uint16_t missileOffsets[18];
