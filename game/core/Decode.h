#pragma once
// Planar graphics decoders for the original data files.
//
// The data files hold bitplane pictures: a pixel's palette index is built from
// one bit per plane, plane 0 giving the least significant bit. Within a plane
// row pixel x is bit (7 - x % 8) of byte x / 8. Two arrangements occur:
//
//   sheet layout  one image is plane 0 (all rows), then plane 1 (all rows), ...;
//                 it takes planes * height * width / 8 bytes and images follow
//                 one another. A sixth plane is a mask and never adds colour.
//   strip layout  16 pixels wide, 2 planes, row-interleaved: each row is the
//                 plane-0 word then the plane-1 word (4 bytes per row).
//
// Every function here is a pure function over caller-owned memory. Sizes that
// come from data (source byte counts, image counts) are checked against the
// buffers they are given: a decoder never reads past `sourceSize` and reports
// how many whole images it produced.
//
// Decoded pixels are RGB565; the value 0 means transparent to every blitter,
// 1 is the "opaque black" a mask turns a transparent pixel into.

#include <cstddef>
#include <cstdint>

// --- colour words --------------------------------------------------------

// 4-bit channel -> 5-bit and 6-bit channel, n * max / 15 rounded half up.
extern const uint8_t channel5[16];
extern const uint8_t channel6[16];

// 12-bit colour word 0x0RGB -> RGB565.
uint16_t colourWordToRgb565(uint16_t word);

// 12-bit colour word -> 24-bit RGB, each nibble * 17. A colour that is not
// black but has no red gets red 1, so only palette black is (0, 0, 0).
void colourWordToRgb24(uint16_t word, uint8_t rgb[3]);

// 24-bit RGB made of nibble * 17 channels back to RGB565 (channel / 17
// through the 5/6-bit tables).
uint16_t rgb24ToRgb565(uint8_t r, uint8_t g, uint8_t b);

// Converts `count` colour words into RGB565 entries.
void convertPalette(const uint16_t* words, int count, uint16_t* out565);

// Key colour of strips that are recoloured after decoding: colour word FFD.
const uint16_t keyColour565 = 0xFFFB;
const uint16_t keyColourWord = 0x0FFD;

// --- big-endian words ----------------------------------------------------

inline uint16_t readBigEndian16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

inline int16_t readBigEndianSigned16(const uint8_t* p) {
    return static_cast<int16_t>(readBigEndian16(p));
}

inline void writeBigEndian16(uint8_t* p, uint16_t value) {
    p[0] = static_cast<uint8_t>(value >> 8);
    p[1] = static_cast<uint8_t>(value & 0xFF);
}

// Swaps every byte pair of `byteCount` bytes in place (an odd last byte stays),
// turning big-endian word tables into host order on a little-endian machine.
void swapBytePairs(uint8_t* bytes, size_t byteCount);

// Reads the big-endian word `index` of a table, or 0 when it lies outside
// `byteCount` bytes.
int16_t tableWord(const uint8_t* bytes, size_t byteCount, size_t index);

// --- sheet layout ----------------------------------------------------------

// Bytes one image takes in sheet layout; 0 for an impossible shape (width not
// a multiple of 8, or a dimension or plane count outside 1..1024 / 1..8).
size_t sheetImageBytes(int width, int height, int planes);

// Decodes `count` images of width x height from a sheet. Colour comes from
// the first min(planes, 5) planes through `palette565` (32 entries, or 2^planes
// when fewer planes are used); the source advances by the full declared plane
// count per image, so a mask plane is stepped over. Writes width * height
// pixels per image to `destination`. Returns the number of whole images decoded
// (fewer than `count` when the source is short, 0 for an impossible shape).
int decodeSheet(const uint8_t* source, size_t sourceSize, uint16_t* destination, const uint16_t* palette565, int count,
                int width, int height, int planes);

// Decodes one plane of each of `count` sheet images into one byte per pixel
// (1 where the bit is set, else 0). `plane` is 0-based; a 6-plane sheet's mask
// is plane 5. A 1-plane picture (such as TWO's shared mask) is plane 0 of a
// 1-plane sheet. Returns the number of whole images decoded.
int decodeSheetPlane(const uint8_t* source, size_t sourceSize, uint8_t* destination, int count, int width, int height,
                     int planes, int plane);

// Mask application: a pixel that is 0 (transparent) while its mask byte is
// set becomes 1 (opaque black).
void applyMask(uint16_t* image, const uint8_t* mask, size_t pixelCount);

// --- strip layout ------------------------------------------------------------

const int stripWidth = 16;
const size_t stripRowBytes = 4;

// Decodes `count` strip images of 16 x height with one 4-entry RGB565
// palette. Returns the number of whole images decoded.
int decodeStrip(const uint8_t* source, size_t sourceSize, uint16_t* destination, const uint16_t* palette565, int count,
                int height);

// As decodeStrip, with a new 4-entry palette for every row: row r of every
// image uses rowPalettes565[4 * r .. 4 * r + 3] (height palettes in all).
int decodeStripRowPalettes(const uint8_t* source, size_t sourceSize, uint16_t* destination,
                           const uint16_t* rowPalettes565, int count, int height);

// As decodeStrip with 24-bit RGB output (3 bytes per pixel) from 4 colour words.
int decodeStripRgb(const uint8_t* source, size_t sourceSize, uint8_t* destinationRgb, const uint16_t* paletteWords,
                   int count, int height);

// --- key recolouring -----------------------------------------------------------

// Replaces every pixel equal to keyColour565 in an image of width x rows by a
// palette colour chosen by row: the palette index starts at 0 and advances by
// one at each row listed in `rowBreaks` (ascending), giving a vertical
// gradient. The index never passes paletteCount - 1.
void recolourKey(uint16_t* image, int width, int rows, const uint16_t* palette565, int paletteCount,
                 const uint8_t* rowBreaks, int breakCount);

// The 24-bit variant: pixels equal to (255, 255, 221) take the gradient colour,
// every other pixel is converted from 24-bit to RGB565; writes width * rows
// RGB565 pixels to `destination`.
void recolourKeyRgb(const uint8_t* imageRgb, uint16_t* destination, int width, int rows, const uint16_t* paletteWords,
                    int paletteCount, const uint8_t* rowBreaks, int breakCount);
