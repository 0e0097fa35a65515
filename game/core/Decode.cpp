/*
 * Turns the data files' bitplane pictures and 12-bit colour words into RGB565 or 24-bit pixels,
 * all in buffers the caller owns. Each decoder first sizes one image, through sheetImageBytes or
 * four bytes per strip row, and lets wholeImages cap the count to what the source holds, so a
 * short file yields fewer images instead of a read past its end. Colour words go through the
 * channel tables for RGB565, or each nibble times 17 for 24-bit. The 24-bit strips come back to
 * RGB565 through recolourKeyRgb, which paints the key colour with a row gradient, as recolourKey
 * does for pictures already in RGB565.
 */
#include "game/core/Decode.h"

const uint8_t channel5[16] = {0x00, 0x02, 0x04, 0x06, 0x08, 0x0A, 0x0C, 0x0E,
                              0x11, 0x13, 0x15, 0x17, 0x19, 0x1B, 0x1D, 0x1F};
const uint8_t channel6[16] = {0x00, 0x04, 0x08, 0x0D, 0x11, 0x15, 0x19, 0x1D,
                              0x22, 0x26, 0x2A, 0x2E, 0x32, 0x37, 0x3B, 0x3F};

uint16_t colourWordToRgb565(uint16_t word) {
    // The nibbles index the tables: 0x0F80 takes channel5[15] for red, channel6[8] for green and
    // channel5[0] for blue.
    const unsigned r = (word >> 8) & 15, g = (word >> 4) & 15, b = word & 15;
    return static_cast<uint16_t>((channel5[r] << 11) | (channel6[g] << 5) | channel5[b]);
}

void colourWordToRgb24(uint16_t word, uint8_t rgb[3]) {
    // Each nibble times 17 spans 0..255: word 0x0053 gives (0, 85, 51), which the red bump below
    // turns into (1, 85, 51).
    rgb[0] = static_cast<uint8_t>(((word >> 8) & 15) * 17);
    rgb[1] = static_cast<uint8_t>(((word >> 4) & 15) * 17);
    rgb[2] = static_cast<uint8_t>((word & 15) * 17);
    // Only palette black may come out as (0, 0, 0): the 24-bit paths use that
    // triple as "nothing here".
    if (rgb[0] == 0 && (rgb[1] | rgb[2]) != 0) rgb[0] = 1;
}

uint16_t rgb24ToRgb565(uint8_t r, uint8_t g, uint8_t b) {
    // Dividing by 17 undoes the nibble * 17 scaling and maps any byte to 0..15, so the table index
    // stays in range. A red of 1 set by colourWordToRgb24 divides back to 0, so that marker leaves
    // no trace in RGB565.
    return static_cast<uint16_t>((channel5[r / 17] << 11) | (channel6[g / 17] << 5) | channel5[b / 17]);
}

void convertPalette(const uint16_t* words, int count, uint16_t* out565) {
    for (int i = 0; i < count; ++i) out565[i] = colourWordToRgb565(words[i]);
}

void swapBytePairs(uint8_t* bytes, size_t byteCount) {
    for (size_t i = 0; i + 1 < byteCount; i += 2) {
        const uint8_t t = bytes[i];
        bytes[i] = bytes[i + 1];
        bytes[i + 1] = t;
    }
}

int16_t tableWord(const uint8_t* bytes, size_t byteCount, size_t index) {
    // Only whole words count: with byteCount 5, words 0 and 1 are read and index 2 gives 0 even
    // though byte 4 exists.
    if (index >= byteCount / 2) return 0;
    return readBigEndianSigned16(bytes + 2 * index);
}

size_t sheetImageBytes(int width, int height, int planes) {
    // Example: 32 x 16 with 5 planes takes 5 * 16 * 4 = 320 bytes, while a width of 12 gives 0,
    // which makes every decoder produce no images.
    if (width <= 0 || width > 1024 || (width & 7) != 0) return 0;
    if (height <= 0 || height > 1024 || planes <= 0 || planes > 8) return 0;
    return static_cast<size_t>(planes) * height * (width / 8);
}

// Images of `imageBytes` that fit both the requested count and the source.
static int wholeImages(size_t sourceSize, size_t imageBytes, int count) {
    if (imageBytes == 0 || count <= 0) return 0;
    // With a 1000-byte source, 320-byte images and count 4, fit is 3 and three images are decoded.
    const size_t fit = sourceSize / imageBytes;
    return fit < static_cast<size_t>(count) ? static_cast<int>(fit) : count;
}

namespace {
// For each byte, its eight bits one to a byte lane, the leftmost pixel's (bit 7) in the lowest
// lane: lane k holds bit 7 - k as 0 or 1.
struct SpreadBits {
    uint64_t lanes[256];
    // Built at compile time; byte 0x81 gives lanes 0 and 7 set to 1 and the other six lanes 0.
    constexpr SpreadBits() : lanes() {
        for (int b = 0; b < 256; ++b)
            for (int k = 0; k < 8; ++k) lanes[b] |= uint64_t((b >> (7 - k)) & 1) << (8 * k);
    }
};
constexpr SpreadBits kSpreadBits;
}  // namespace

int decodeSheet(const uint8_t* source, size_t sourceSize, uint16_t* destination, const uint16_t* palette565, int count,
                int width, int height, int planes) {
    const size_t imageBytes = sheetImageBytes(width, height, planes);
    const int images = wholeImages(sourceSize, imageBytes, count);
    // Planes past the fifth are never read for colour, so an index is at most 31 and its bits,
    // shifted into place below, never carry into the next lane.
    const int colourPlanes = planes < 5 ? planes : 5;
    const size_t rowBytes = static_cast<size_t>(width / 8);
    const size_t planeBytes = rowBytes * height;
    for (int i = 0; i < images; ++i) {
        // Images step by the whole declared plane count, so a mask plane is passed over.
        const uint8_t* image = source + i * imageBytes;
        uint16_t* out = destination + static_cast<size_t>(i) * width * height;
        for (int y = 0; y < height; ++y) {
            const uint8_t* row = image + y * rowBytes;
            uint16_t* pixel = out + static_cast<size_t>(y) * width;
            // Eight pixels per byte column (widths are whole bytes): each plane's byte is read once
            // and spread over the eight pixels' index bytes at once.
            for (size_t column = 0; column < rowBytes; ++column) {
                uint64_t indices = 0;
                // Plane p's byte for this row lies p * planeBytes further on; shifting its spread
                // bits left by p makes it bit p of each pixel's index, with plane 0 lowest.
                for (int p = 0; p < colourPlanes; ++p) indices |= kSpreadBits.lanes[row[p * planeBytes + column]] << p;
                // Lane k is pixel 8 * column + k, so pixels come out left to right.
                for (int k = 0; k < 8; ++k) *pixel++ = palette565[(indices >> (8 * k)) & 0xFF];
            }
        }
    }
    return images;
}

int decodeSheetPlane(const uint8_t* source, size_t sourceSize, uint8_t* destination, int count, int width, int height,
                     int planes, int plane) {
    // A plane outside the sheet yields nothing, before any size is worked out.
    if (plane < 0 || plane >= planes) return 0;
    const size_t imageBytes = sheetImageBytes(width, height, planes);
    const int images = wholeImages(sourceSize, imageBytes, count);
    const size_t rowBytes = static_cast<size_t>(width / 8);
    for (int i = 0; i < images; ++i) {
        // Skips the planes before `plane` in this image; each output byte is 0 or 1.
        const uint8_t* bits = source + i * imageBytes + plane * rowBytes * height;
        uint8_t* out = destination + static_cast<size_t>(i) * width * height;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) out[y * width + x] = (bits[y * rowBytes + (x >> 3)] >> (7 - (x & 7))) & 1;
    }
    return images;
}

void applyMask(uint16_t* image, const uint8_t* mask, size_t pixelCount) {
    for (size_t i = 0; i < pixelCount; ++i)
        if (image[i] == 0 && mask[i] != 0) image[i] = 1;
}

// Palette index of pixel x (0..15) of a strip row.
static inline unsigned stripIndex(const uint8_t* row, int x) {
    // Plane 0's word is bytes 0..1 of the row and plane 1's is bytes 2..3: pixel 9 reads bit 6 of
    // bytes 1 and 3.
    const int byte = x >> 3, bit = 7 - (x & 7);
    return ((row[byte] >> bit) & 1u) | (((row[2 + byte] >> bit) & 1u) << 1);
}

int decodeStrip(const uint8_t* source, size_t sourceSize, uint16_t* destination, const uint16_t* palette565, int count,
                int height) {
    if (height <= 0 || height > 1024) return 0;
    const size_t imageBytes = stripRowBytes * height;
    const int images = wholeImages(sourceSize, imageBytes, count);
    for (int i = 0; i < images; ++i)
        for (int y = 0; y < height; ++y) {
            const uint8_t* row = source + i * imageBytes + y * stripRowBytes;
            uint16_t* out = destination + (static_cast<size_t>(i) * height + y) * stripWidth;
            for (int x = 0; x < stripWidth; ++x) out[x] = palette565[stripIndex(row, x)];
        }
    return images;
}

int decodeStripRowPalettes(const uint8_t* source, size_t sourceSize, uint16_t* destination,
                           const uint16_t* rowPalettes565, int count, int height) {
    if (height <= 0 || height > 1024) return 0;
    const size_t imageBytes = stripRowBytes * height;
    const int images = wholeImages(sourceSize, imageBytes, count);
    for (int i = 0; i < images; ++i)
        for (int y = 0; y < height; ++y) {
            const uint8_t* row = source + i * imageBytes + y * stripRowBytes;
            // Row y uses the same palette in every image, so rowPalettes565 must hold 4 * height
            // entries.
            const uint16_t* palette = rowPalettes565 + 4 * y;
            uint16_t* out = destination + (static_cast<size_t>(i) * height + y) * stripWidth;
            for (int x = 0; x < stripWidth; ++x) out[x] = palette[stripIndex(row, x)];
        }
    return images;
}

int decodeStripRgb(const uint8_t* source, size_t sourceSize, uint8_t* destinationRgb, const uint16_t* paletteWords,
                   int count, int height) {
    if (height <= 0 || height > 1024) return 0;
    uint8_t palette[4][3];
    // Converted once per call; through colourWordToRgb24 only palette black comes out as (0, 0,
    // 0).
    for (int c = 0; c < 4; ++c) colourWordToRgb24(paletteWords[c], palette[c]);
    const size_t imageBytes = stripRowBytes * height;
    const int images = wholeImages(sourceSize, imageBytes, count);
    for (int i = 0; i < images; ++i)
        for (int y = 0; y < height; ++y) {
            const uint8_t* row = source + i * imageBytes + y * stripRowBytes;
            uint8_t* out = destinationRgb + (static_cast<size_t>(i) * height + y) * stripWidth * 3;
            for (int x = 0; x < stripWidth; ++x) {
                const uint8_t* c = palette[stripIndex(row, x)];
                out[3 * x] = c[0];
                out[3 * x + 1] = c[1];
                out[3 * x + 2] = c[2];
            }
        }
    return images;
}

// Gradient index of every row: starts at 0, +1 at each listed row break.
static int gradientIndex(int row, int paletteCount, const uint8_t* rowBreaks, int breakCount) {
    int index = 0;
    // Counts every break at or before the row: with breaks {4, 9}, rows 0..3 take index 0, rows
    // 4..8 take 1 and rows from 9 on take 2.
    for (int b = 0; b < breakCount; ++b)
        if (rowBreaks[b] <= row) ++index;
    // Clamped: with paletteCount 2, row 9 of that example uses entry 1.
    return index < paletteCount ? index : paletteCount - 1;
}

void recolourKey(uint16_t* image, int width, int rows, const uint16_t* palette565, int paletteCount,
                 const uint8_t* rowBreaks, int breakCount) {
    // Without a palette the image is left as decoded, key pixels included.
    if (paletteCount <= 0) return;
    for (int y = 0; y < rows; ++y) {
        const uint16_t colour = palette565[gradientIndex(y, paletteCount, rowBreaks, breakCount)];
        uint16_t* row = image + static_cast<size_t>(y) * width;
        for (int x = 0; x < width; ++x)
            if (row[x] == keyColour565) row[x] = colour;
    }
}

void recolourKeyRgb(const uint8_t* imageRgb, uint16_t* destination, int width, int rows, const uint16_t* paletteWords,
                    int paletteCount, const uint8_t* rowBreaks, int breakCount) {
    // Without a palette nothing is written to destination.
    if (paletteCount <= 0) return;
    for (int y = 0; y < rows; ++y) {
        uint8_t key[3];
        colourWordToRgb24(paletteWords[gradientIndex(y, paletteCount, rowBreaks, breakCount)], key);
        for (int x = 0; x < width; ++x) {
            const size_t i = static_cast<size_t>(y) * width + x;
            const uint8_t* p = imageRgb + 3 * i;
            // (255, 255, 221) is keyColourWord 0x0FFD with each nibble times 17. The gradient
            // colour goes through 24-bit as well, so it converts the same way as every other
            // pixel.
            if (p[0] == 255 && p[1] == 255 && p[2] == 221)
                destination[i] = rgb24ToRgb565(key[0], key[1], key[2]);
            else
                destination[i] = rgb24ToRgb565(p[0], p[1], p[2]);
        }
    }
}
