// The planar decoders against a slow, obvious reference: pictures of palette
// indices are packed into bitplanes here bit by bit, decoded, and compared.
#include "game/core/Decode.h"
#include "game/core/Palettes.h"
#include "tests/support/ExactBytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Deterministic pseudo-random indices (xorshift), so failures reproduce.
struct Indices {
    // Xorshift state. A zero seed would stay zero forever, so every test seeds it with a nonzero
    // value (7, 99, 5).
    uint32_t state;
    explicit Indices(uint32_t seed) : state(seed) {}
    // Applies the three shift-and-xor steps (13, 17, 5) to the shared state, then reduces the
    // state modulo limit. The limit must be nonzero, and each call advances the sequence, so the
    // order of calls fixes every picture.
    unsigned next(unsigned limit) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state % limit;
    }
};

// Sets the bit of pixel x in a plane row.
void setBit(std::vector<uint8_t>& bytes, size_t rowStart, int x) {
    // Pixels are stored most significant bit first, so pixel 0 is bit 7 of the row's first byte.
    // For example, x = 10 sets byte rowStart + 1 with mask 0x80 >> 2 = 0x20.
    bytes[rowStart + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
}

// Packs one image of palette indices (and an optional 0/1 mask as the last
// plane) in sheet layout, appended to `out`.
void packSheetImage(std::vector<uint8_t>& out, const std::vector<unsigned>& indices, const std::vector<uint8_t>* mask,
                    int width, int height, int planes) {
    // The byte count already in out, so several images can be appended one after another into one
    // sheet.
    const size_t base = out.size();
    // Width is taken in whole bytes, so it must be a multiple of 8. Otherwise pixels past rowBytes
    // * 8 would spill into the next row.
    const size_t rowBytes = width / 8;
    // The layout is plane-major: every row of plane 0, then every row of plane 1, and so on. A 16
    // x 16 x 5 image is 5 * 16 * 2 = 160 bytes, as the bounds test expects from sheetImageBytes.
    out.resize(base + planes * height * rowBytes, 0);
    for (int p = 0; p < planes; ++p)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // With a mask, the last plane carries the mask and planes below it carry index
                // bits 0 and up. A 6-plane image therefore has five colour bits, so indices stay
                // below 32.
                const bool maskPlane = mask && p == planes - 1;
                const bool set = maskPlane ? (*mask)[y * width + x] != 0 : ((indices[y * width + x] >> p) & 1) != 0;
                // A plane row starts (p * height + y) * rowBytes past the image base.
                if (set) setBit(out, base + (p * height + y) * rowBytes, x);
            }
}

// Packs one strip image of 2-bit indices: plane-0 word, plane-1 word per row.
void packStripImage(std::vector<uint8_t>& out, const std::vector<unsigned>& indices, int height) {
    // A strip image is always 16 pixels wide, taking 4 bytes per row.
    const size_t base = out.size();
    out.resize(base + 4 * height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < 16; ++x) {
            const unsigned index = indices[y * 16 + x];
            // Bit 0 of the index goes in the first word of the row and bit 1 in the second. For
            // example, index 3 at x = 9 sets 0x40 in bytes 4y + 1 and 4y + 3.
            if (index & 1) setBit(out, base + 4 * y, x);
            if (index & 2) setBit(out, base + 4 * y + 2, x);
        }
}

// Converts count colour words through convertPalette into a fresh vector of RGB565 entries that
// the decoders index by palette index.
std::vector<uint16_t> palette565(const uint16_t* words, int count) {
    std::vector<uint16_t> out(count);
    convertPalette(words, count, out.data());
    return out;
}

}  // namespace

TEST(DecodeColour, ChannelTablesAndRgb565) {
    // n * max / 15 rounded half up, checked against the arithmetic itself.
    for (int n = 0; n < 16; ++n) {
        // The formula is n * 31 / 15 rounded half up, written in integers as (2 * n * 31 + 15) /
        // 30. For example, n = 1 gives 77 / 30 = 2, and n = 15 gives 945 / 30 = 31.
        EXPECT_EQ(channel5[n], (n * 31 * 2 + 15) / 30) << n;
        EXPECT_EQ(channel6[n], (n * 63 * 2 + 15) / 30) << n;
    }
    EXPECT_EQ(colourWordToRgb565(0x000), 0x0000);
    EXPECT_EQ(colourWordToRgb565(0xFFF), 0xFFFF);
    EXPECT_EQ(colourWordToRgb565(keyColourWord), keyColour565);
    // Traced through the tables: E = 14 gives red 883 / 30 = 29, F gives green 63, and D = 13
    // gives blue 821 / 30 = 27. Then 29 << 11 | 63 << 5 | 27 = 0xEFFB.
    EXPECT_EQ(colourWordToRgb565(0xEFD), 0xEFFB);
    // Road colour 425: red 4 -> 0x08, green 2 -> 0x08, blue 5 -> 0x0A.
    EXPECT_EQ(colourWordToRgb565(0x425), (0x08 << 11) | (0x08 << 5) | 0x0A);
}

// Each nibble scales by 17 into 24-bit colour, as 0xFFD gives blue 13 * 17 = 221. The pure-blue
// word 0x00F still gets red 1 rather than 0, while 0x000 alone stays all zero.
TEST(DecodeColour, Rgb24KeepsBlackUnique) {
    uint8_t rgb[3];
    colourWordToRgb24(0x00F, rgb);
    EXPECT_EQ(rgb[0], 1);
    EXPECT_EQ(rgb[1], 0);
    EXPECT_EQ(rgb[2], 255);
    colourWordToRgb24(0x000, rgb);
    EXPECT_EQ(rgb[0] | rgb[1] | rgb[2], 0);
    colourWordToRgb24(0xFFD, rgb);
    EXPECT_EQ(rgb[0], 255);
    EXPECT_EQ(rgb[2], 221);
    // Every colour word survives 24-bit and back unchanged in RGB565.
    for (uint16_t w = 0; w < 0x1000; ++w) {
        colourWordToRgb24(w, rgb);
        ASSERT_EQ(rgb24ToRgb565(rgb[0], rgb[1], rgb[2]), colourWordToRgb565(w)) << std::hex << w;
    }
}

TEST(DecodeWords, BigEndianAndSwap) {
    // 0x9FB0 is 40880, and 40880 / 80 = 511. 0x0050 / 80 = 1. These are the same tile * 80 words
    // the pattern folder writes into its stage maps.
    uint8_t bytes[6] = {0x9F, 0xB0, 0xFF, 0xFE, 0x00, 0x50};
    EXPECT_EQ(readBigEndian16(bytes), 0x9FB0);
    EXPECT_EQ(readBigEndian16(bytes) / 80, 511);
    EXPECT_EQ(readBigEndian16(bytes + 4) / 80, 1);
    EXPECT_EQ(readBigEndianSigned16(bytes + 2), -2);
    // Word i is the signed big-endian pair at bytes 2i and 2i + 1. Word 1 is 0xFFFE, which reads
    // as -2, and word 3 would start at byte 6, past the six-byte table.
    EXPECT_EQ(tableWord(bytes, sizeof bytes, 1), -2);
    EXPECT_EQ(tableWord(bytes, sizeof bytes, 3), 0) << "outside the table";
    EXPECT_EQ(tableWord(bytes, 5, 2), 0) << "a half word at the end is not a word";
    uint8_t out[2];
    writeBigEndian16(out, 0x1234);
    EXPECT_EQ(out[0], 0x12);
    EXPECT_EQ(out[1], 0x34);
    uint8_t odd[5] = {1, 2, 3, 4, 5};
    // Pairs are swapped in place and an odd trailing byte is left alone, so {1,2,3,4,5} becomes
    // {2,1,4,3,5}.
    swapBytePairs(odd, sizeof odd);
    EXPECT_EQ(odd[0], 2);
    EXPECT_EQ(odd[1], 1);
    EXPECT_EQ(odd[3], 3);
    EXPECT_EQ(odd[4], 5);
}

TEST(DecodeSheet, RoundTripsEveryPlaneCount) {
    const std::vector<uint16_t> palette = palette565(mainPalette, 32);
    struct Case {
        int width, height, planes, count;
    };
    // The shapes cover one, four, five and six planes, an 8-pixel-wide sheet of 64 images, and a
    // 240-pixel-wide single image.
    const Case cases[] = {{16, 16, 5, 3}, {48, 48, 5, 2},  {32, 44, 6, 2},
                          {8, 10, 1, 64}, {240, 16, 4, 1}, {96, 28, 5, 1}};
    Indices rnd(7);
    for (const Case& c : cases) {
        // A sixth plane holds the mask, not colour, so random indices use at most five bits,
        // matching the 32-entry palette.
        const int colourPlanes = c.planes < 5 ? c.planes : 5;
        std::vector<uint8_t> bytes;
        std::vector<std::vector<unsigned>> images;
        for (int i = 0; i < c.count; ++i) {
            std::vector<unsigned> indices(c.width * c.height);
            for (unsigned& v : indices) v = rnd.next(1u << colourPlanes);
            std::vector<uint8_t> mask(c.width * c.height);
            for (uint8_t& m : mask) m = static_cast<uint8_t>(rnd.next(2));
            // A mask is drawn for every image, keeping the random sequence the same across cases,
            // but it is packed only when there are six planes.
            packSheetImage(bytes, indices, c.planes == 6 ? &mask : nullptr, c.width, c.height, c.planes);
            images.push_back(indices);
        }
        // The packed size must equal count times sheetImageBytes, which is planes * height * width
        // / 8 per image.
        ASSERT_EQ(bytes.size(), c.count * sheetImageBytes(c.width, c.height, c.planes));
        // The 0xDEAD fill exposes any pixel the decoder leaves unwritten.
        std::vector<uint16_t> out(c.count * c.width * c.height, 0xDEAD);
        // decodeSheet returns how many images it decoded; here every requested image fits.
        ASSERT_EQ(
            decodeSheet(bytes.data(), bytes.size(), out.data(), palette.data(), c.count, c.width, c.height, c.planes),
            c.count);
        for (int i = 0; i < c.count; ++i)
            for (int p = 0; p < c.width * c.height; ++p)
                ASSERT_EQ(out[i * c.width * c.height + p], palette[images[i][p]])
                    << c.width << "x" << c.height << "x" << c.planes << " image " << i << " pixel " << p;
    }
}

TEST(DecodeSheet, SixthPlaneIsMaskNotColour) {
    // A 6-plane image whose colour planes are all clear and whose mask is full:
    // the colour stays index 0, and the next image starts six planes further on.
    const int w = 16, h = 16;
    const std::vector<uint16_t> palette = palette565(mainPalette, 32);
    std::vector<uint8_t> bytes;
    std::vector<unsigned> blank(w * h, 0), seven(w * h, 7);
    std::vector<uint8_t> fullMask(w * h, 1), emptyMask(w * h, 0);
    packSheetImage(bytes, blank, &fullMask, w, h, 6);
    packSheetImage(bytes, seven, &emptyMask, w, h, 6);
    std::vector<uint16_t> out(2 * w * h);
    ASSERT_EQ(decodeSheet(bytes.data(), bytes.size(), out.data(), palette.data(), 2, w, h, 6), 2);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[w * h - 1], 0);
    // The second image starts sheetImageBytes(16, 16, 6) = 192 bytes in. Decoding index 7 there
    // shows the full mask plane of the first image was skipped, not read as colour.
    EXPECT_EQ(out[w * h], palette[7]);
    EXPECT_EQ(out[2 * w * h - 1], palette[7]);

    std::vector<uint8_t> masks(2 * w * h, 9);
    // The last argument picks a zero-based plane, so 5 is the mask plane. Each pixel becomes 0 or
    // 1, overwriting the 9 fill.
    ASSERT_EQ(decodeSheetPlane(bytes.data(), bytes.size(), masks.data(), 2, w, h, 6, 5), 2);
    EXPECT_EQ(masks[0], 1);
    EXPECT_EQ(masks[w * h], 0);
    // Asking for plane 6 of a 6-plane sheet decodes no images.
    EXPECT_EQ(decodeSheetPlane(bytes.data(), bytes.size(), masks.data(), 2, w, h, 6, 6), 0)
        << "there is no seventh plane";
}

TEST(DecodeSheet, MaskMakesTransparentBlackOpaque) {
    // Index 0 inside the mask becomes 1, outside stays 0; coloured pixels keep
    // their colour whatever the mask says.
    const int w = 8, h = 2;
    const std::vector<uint16_t> palette = palette565(underworldPalette1, 32);
    std::vector<unsigned> indices = {0, 0, 3, 3, 0, 0, 17, 0, 0, 0, 0, 0, 2, 2, 2, 2};
    std::vector<uint8_t> mask = {1, 0, 1, 0, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1};
    std::vector<uint8_t> bytes;
    packSheetImage(bytes, indices, &mask, w, h, 6);
    std::vector<uint16_t> image(w * h);
    ASSERT_EQ(decodeSheet(bytes.data(), bytes.size(), image.data(), palette.data(), 1, w, h, 6), 1);
    std::vector<uint8_t> decodedMask(w * h);
    ASSERT_EQ(decodeSheetPlane(bytes.data(), bytes.size(), decodedMask.data(), 1, w, h, 6, 5), 1);
    // applyMask walks image.size() pixels and changes only those whose colour is 0 and whose mask
    // is set.
    applyMask(image.data(), decodedMask.data(), image.size());
    for (int p = 0; p < w * h; ++p) {
        // Entry 17 of the palette is black too: inside the mask it becomes 1.
        const uint16_t colour = palette[indices[p]];
        // Only pixels that decode to RGB565 value 0 depend on the mask. For example, pixel 6
        // (index 17, mask 1) expects 1, and pixel 7 (index 0, mask 1) also expects 1.
        const uint16_t expected = colour != 0 ? colour : (mask[p] ? 1 : 0);
        EXPECT_EQ(image[p], expected) << p;
    }
}

TEST(DecodeSheet, ShortSourceAndBadShapesAreBounded) {
    const std::vector<uint16_t> palette = palette565(mainPalette, 32);
    const size_t imageBytes = sheetImageBytes(16, 16, 5);
    ASSERT_EQ(imageBytes, 160u);
    // Exactly sized heap buffers, so AddressSanitizer sees any over-read.
    std::vector<uint8_t> bytes(2 * imageBytes + imageBytes / 2, 0xFF);
    std::vector<uint16_t> out(3 * 256, 0);
    // Three images are requested, but only two whole ones fit in 400 bytes. The half image is left
    // alone rather than partly drawn.
    EXPECT_EQ(decodeSheet(bytes.data(), bytes.size(), out.data(), palette.data(), 3, 16, 16, 5), 2);
    EXPECT_EQ(out[2 * 256 - 1], palette[31]);
    EXPECT_EQ(out[2 * 256], 0) << "the partial third image is not decoded";
    // Each of these shapes yields zero images: width 12 (not a multiple of 8), height 0, nine
    // planes, and a negative count.
    EXPECT_EQ(decodeSheet(bytes.data(), bytes.size(), out.data(), palette.data(), 1, 12, 16, 5), 0);
    EXPECT_EQ(decodeSheet(bytes.data(), bytes.size(), out.data(), palette.data(), 1, 16, 0, 5), 0);
    EXPECT_EQ(decodeSheet(bytes.data(), bytes.size(), out.data(), palette.data(), 1, 16, 16, 9), 0);
    EXPECT_EQ(decodeSheet(bytes.data(), bytes.size(), out.data(), palette.data(), -1, 16, 16, 5), 0);
    // 640 * 200 / 8 * 4 planes = 64000 bytes.
    EXPECT_EQ(sheetImageBytes(640, 200, 4), 64000u);
}

TEST(DecodeStrip, RoundTripWithPalettesPerImageAndPerRow) {
    const int height = 30, count = 3;
    Indices rnd(99);
    std::vector<uint8_t> bytes;
    std::vector<unsigned> all;
    for (int i = 0; i < count; ++i) {
        std::vector<unsigned> indices(16 * height);
        for (unsigned& v : indices) v = rnd.next(4);
        packStripImage(bytes, indices, height);
        all.insert(all.end(), indices.begin(), indices.end());
    }
    // Only the first four entries of shipPalettes2[3] are used, one for each 2-bit index.
    const std::vector<uint16_t> palette = palette565(shipPalettes2[3], 4);
    std::vector<uint16_t> out(all.size());
    ASSERT_EQ(decodeStrip(bytes.data(), bytes.size(), out.data(), palette.data(), count, height), count);
    for (size_t p = 0; p < all.size(); ++p) ASSERT_EQ(out[p], palette[all[p]]) << p;

    // Each row gets its own four-entry palette valued 1000 * row + index, so a wrong row or index
    // shows in the failing value.
    std::vector<uint16_t> rowPalettes(4 * height);
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < 4; ++c) rowPalettes[4 * r + c] = static_cast<uint16_t>(1000 * r + c);
    ASSERT_EQ(decodeStripRowPalettes(bytes.data(), bytes.size(), out.data(), rowPalettes.data(), count, height), count);
    for (size_t p = 0; p < all.size(); ++p) {
        // Every image is 16 pixels wide and height rows tall, so p / 16 counts rows across all
        // images, and taking it modulo height gives the row within the current image.
        const int row = static_cast<int>(p / 16) % height;
        ASSERT_EQ(out[p], rowPalettes[4 * row + all[p]]) << p;
    }
    // One byte short of the whole strip loses the last image entirely.
    EXPECT_EQ(decodeStrip(bytes.data(), bytes.size() - 1, out.data(), palette.data(), count, height), count - 1);
}

// Every cut of a sheet and of a strip, each in a block of exactly its length: a decoder makes the
// whole images the cut holds, the same as from the whole file, and never reads past the cut.
TEST(DecodeCuts, EveryCutDecodesTheWholeImagesItHolds) {
    const std::vector<uint16_t> palette = palette565(mainPalette, 32);
    const int w = 16, h = 4, planes = 6, count = 3;
    Indices rnd(5);
    std::vector<uint8_t> sheet, strip;
    for (int i = 0; i < count; ++i) {
        std::vector<unsigned> indices(w * h), stripIndices(16 * h);
        std::vector<uint8_t> mask(w * h);
        for (unsigned& v : indices) v = rnd.next(32);
        for (uint8_t& m : mask) m = static_cast<uint8_t>(rnd.next(2));
        for (unsigned& v : stripIndices) v = rnd.next(4);
        packSheetImage(sheet, indices, &mask, w, h, planes);
        packStripImage(strip, stripIndices, h);
    }
    // With these shapes, a sheet image is 6 * 4 * 2 = 48 bytes, a strip image is 4 * 4 = 16 bytes,
    // and each image has 64 pixels.
    const size_t sheetBytes = sheetImageBytes(w, h, planes), stripBytes = 4 * h, pixels = w * h;
    std::vector<uint16_t> whole(count * pixels), wholeStrip(count * pixels);
    std::vector<uint8_t> wholeMask(count * pixels), wholeRgb(3 * count * pixels);
    ASSERT_EQ(decodeSheet(sheet.data(), sheet.size(), whole.data(), palette.data(), count, w, h, planes), count);
    ASSERT_EQ(decodeSheetPlane(sheet.data(), sheet.size(), wholeMask.data(), count, w, h, planes, 5), count);
    ASSERT_EQ(decodeStrip(strip.data(), strip.size(), wholeStrip.data(), palette.data(), count, h), count);
    // decodeStripRgb takes the raw colour words of readyPalette, not a converted palette, and
    // writes three bytes per pixel.
    ASSERT_EQ(decodeStripRgb(strip.data(), strip.size(), wholeRgb.data(), readyPalette, count, h), count);
    // Every length from 0 to the full size is tried, including the empty cut and the exact whole.
    for (size_t n = 0; n <= sheet.size(); ++n) {
        const testbytes::ExactBytes cut(sheet.data(), n);
        // Only whole images count. For example, n = 100 holds 100 / 48 = 2 sheet images, and n =
        // 47 holds none.
        const int fit = int(n / sheetBytes);
        std::vector<uint16_t> out(count * pixels, 0xDEAD);
        std::vector<uint8_t> mask(count * pixels, 0xEE);
        ASSERT_EQ(decodeSheet(cut.data(), n, out.data(), palette.data(), count, w, h, planes), fit) << n;
        ASSERT_EQ(decodeSheetPlane(cut.data(), n, mask.data(), count, w, h, planes, 5), fit) << n;
        for (size_t p = 0; p < count * pixels; ++p) {
            // Pixels of decoded images must match the whole-file decode. Those past them must keep
            // the sentinel, showing that nothing partial was written.
            ASSERT_EQ(out[p], p < fit * pixels ? whole[p] : 0xDEAD) << n << " " << p;
            ASSERT_EQ(mask[p], p < fit * pixels ? wholeMask[p] : 0xEE) << n << " " << p;
        }
    }
    for (size_t n = 0; n <= strip.size(); ++n) {
        const testbytes::ExactBytes cut(strip.data(), n);
        const int fit = int(n / stripBytes);
        std::vector<uint16_t> out(count * pixels, 0xDEAD);
        std::vector<uint8_t> rgb(3 * count * pixels, 0xEE);
        ASSERT_EQ(decodeStrip(cut.data(), n, out.data(), palette.data(), count, h), fit) << n;
        ASSERT_EQ(decodeStripRgb(cut.data(), n, rgb.data(), readyPalette, count, h), fit) << n;
        for (size_t p = 0; p < count * pixels; ++p) ASSERT_EQ(out[p], p < fit * pixels ? wholeStrip[p] : 0xDEAD) << n;
        for (size_t b = 0; b < 3 * count * pixels; ++b)
            ASSERT_EQ(rgb[b], b < 3 * fit * pixels ? wholeRgb[b] : 0xEE) << n;
    }
    // A table word needs both its bytes inside the table.
    const uint8_t words[4] = {0x12, 0x34, 0xFF, 0xFE};
    // Cuts of 0 to 4 bytes. Word 0 appears once two bytes are present, and word 1 once all four
    // are.
    for (size_t n = 0; n <= 4; ++n) {
        const testbytes::ExactBytes cut(words, n);
        EXPECT_EQ(tableWord(cut.data(), n, 0), n >= 2 ? 0x1234 : 0) << n;
        EXPECT_EQ(tableWord(cut.data(), n, 1), n >= 4 ? -2 : 0) << n;
    }
}

TEST(DecodeStrip, MissileOffsetsCoverTheStrip) {
    int rows = 0;
    for (int i = 0; i < 17; ++i) {
        // The offsets bound 17 consecutive images in one strip, so the table has 18 entries. Each
        // image must be a positive whole number of 4-byte rows.
        const int bytes = missileOffsets[i + 1] - missileOffsets[i];
        EXPECT_GT(bytes, 0);
        EXPECT_EQ(bytes % 4, 0) << i;
        rows += bytes / 4;
    }
    // The rows of all 17 images add up to 1660 bytes, which is 415 rows.
    EXPECT_EQ(rows * 4, 1660);
    // missilePalettesFor chooses among four palette tables by its argument; these four arguments
    // each give a different table.
    EXPECT_EQ(missilePalettesFor(1), missilePalettesA);
    EXPECT_EQ(missilePalettesFor(2), missilePalettesB);
    EXPECT_EQ(missilePalettesFor(12), missilePalettesC);
    EXPECT_EQ(missilePalettesFor(13), missilePalettesD);
}

TEST(DecodeRecolour, KeyGradientByRowBreaks) {
    // A 16 x 6 strip: column 0 holds the key colour (index 1 of the ready
    // palette), column 1 index 2. Breaks at rows 2 and 4 give three bands.
    const int height = 6;
    std::vector<unsigned> indices(16 * height, 0);
    for (int y = 0; y < height; ++y) {
        indices[y * 16] = 1;
        indices[y * 16 + 1] = 2;
    }
    std::vector<uint8_t> bytes;
    packStripImage(bytes, indices, height);
    const std::vector<uint16_t> ready = palette565(readyPalette, 4);
    std::vector<uint16_t> image(16 * height);
    ASSERT_EQ(decodeStrip(bytes.data(), bytes.size(), image.data(), ready.data(), 1, height), 1);
    // Index 1 of the ready palette decodes to the key colour that recolourKey looks for.
    EXPECT_EQ(image[0], keyColour565);
    const uint16_t gradientWords[3] = {0xF00, 0x0F0, 0x00F};
    const std::vector<uint16_t> gradient = palette565(gradientWords, 3);
    // The breaks split the six rows into bands 0 to 1, 2 to 3 and 4 to 5, so row y takes
    // gradient[y / 2].
    const uint8_t breaks[2] = {2, 4};
    std::vector<uint16_t> viaRgb(16 * height);
    std::vector<uint8_t> rgb(3 * 16 * height);
    ASSERT_EQ(decodeStripRgb(bytes.data(), bytes.size(), rgb.data(), readyPalette, 1, height), 1);
    // The RGB route takes 24-bit pixels and colour words and writes RGB565. It must match the
    // RGB565 route for both the key column and the non-key column.
    recolourKeyRgb(rgb.data(), viaRgb.data(), 16, height, gradientWords, 3, breaks, 2);
    recolourKey(image.data(), 16, height, gradient.data(), 3, breaks, 2);
    for (int y = 0; y < height; ++y) {
        EXPECT_EQ(image[y * 16], gradient[y / 2]) << y;
        // Index 2 of the ready palette is 0x111, which is not the key colour, so recolouring
        // leaves it alone.
        EXPECT_EQ(image[y * 16 + 1], colourWordToRgb565(0x111)) << y;
        EXPECT_EQ(image[y * 16 + 2], 0) << y;
        EXPECT_EQ(viaRgb[y * 16], image[y * 16]) << y;
        EXPECT_EQ(viaRgb[y * 16 + 1], image[y * 16 + 1]) << y;
    }
    // More breaks than colours: the gradient stops at the last colour.
    const uint8_t manyBreaks[4] = {1, 2, 3, 4};
    // The whole image is set to the key colour, so every row is recoloured by its band.
    std::vector<uint16_t> again(16 * height, keyColour565);
    recolourKey(again.data(), 16, height, gradient.data(), 3, manyBreaks, 4);
    // Row 5 lies past all four breaks, which would be band 4. With only three colours, it takes
    // gradient[2].
    EXPECT_EQ(again[5 * 16], gradient[2]);
}

TEST(Palettes, TablesHoldTheirFixedEntries) {
    // Spot checks of entries other code depends on: the road colour, the
    // key colours, the greys, and the entries the variants change.
    EXPECT_EQ(mainPalette[11], 0x425);
    for (const uint16_t* p : {surfacePalette1, surfacePalette2, surfacePalette3}) EXPECT_EQ(p[11], 0x425);
    EXPECT_EQ(fontPalette[1], 0xEEE);
    EXPECT_EQ(underworldPalette3[23], 0xF51);
    EXPECT_EQ(alternatePalette[28], 0xE40);
    // The greys step by 0x111 per entry, so entry 5 is 0x555 and entry 15 is 0xFFF.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(greyRamp[i], i * 0x111);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(shipPalettes1[i][1], keyColourWord);
        // The word itself is not checked, only that entry 1 of each of the five palettes converts
        // to 0xEFFB.
        EXPECT_EQ(colourWordToRgb565(shipPalettes2[i][1]), 0xEFFB);
    }
    EXPECT_EQ(readyPalette[1], keyColourWord);
}
