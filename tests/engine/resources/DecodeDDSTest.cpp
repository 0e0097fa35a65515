// The DDS decoder against a slow, obvious S3TC decoder written here, against files made by
// ImageMagick's encoder, and against every header check.

#include "engine/resources/ImageDecode.h"
#include "TestFiles.h"
#include "tests/support/ExactBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
// Builds a DDS file: signature, 124-byte header, 32-byte pixel format, then the data.
struct DdsSpec {
    // Defaults describe a valid 4 × 4 DXT1 file holding a single 8-byte block, so each test edits
    // only the fields it is about. Dropping 0x4 from 0x1007 (leaving 0x1003) is the case the
    // header checks reject as a missing width.
    unsigned int flags = 0x1007;
    unsigned int width = 4, height = 4;
    unsigned int pitchOrLinear = 0, depth = 0, mipCount = 0;
    // 0x4 marks a four-cc format. The uncompressed cases use 0x40 instead, or 0x41 when an alpha
    // mask also applies, and 0x5 is DXT1 with the alpha flag added.
    unsigned int pfFlags = 0x4;
    const char* fourCC = "DXT1";
    unsigned int bitCount = 0;
    unsigned int masks[4] = {0, 0, 0, 0};
    // Both sizes are written into the file so the header checks can give wrong ones; 124 and 32
    // are the values the decoder accepts.
    unsigned int headerSize = 124, pfSize = 32;
};

// Writes v little-endian at byte offset at. The vector must already reach at + 4.
void Put32(std::vector<unsigned char>& b, size_t at, unsigned int v) {
    for (int i = 0; i < 4; ++i) b[at + i] = (unsigned char)(v >> (8 * i));
}

// The 128-byte prefix is the 4-byte signature plus the 124-byte header, with the pixel format at
// offset 76. The payload therefore always starts at byte 128, which the encoder-file tests rely
// on. Header fields the spec does not cover stay zero.
std::vector<unsigned char> MakeDds(const DdsSpec& s, const std::vector<unsigned char>& payload) {
    std::vector<unsigned char> b(128, 0);
    std::memcpy(b.data(), "DDS ", 4);
    Put32(b, 4, s.headerSize);
    Put32(b, 8, s.flags);
    Put32(b, 12, s.height);
    Put32(b, 16, s.width);
    Put32(b, 20, s.pitchOrLinear);
    Put32(b, 24, s.depth);
    Put32(b, 28, s.mipCount);
    Put32(b, 76, s.pfSize);
    Put32(b, 80, s.pfFlags);
    // A null fourCC leaves these four bytes zero, as the uncompressed cases need.
    if (s.fourCC) std::memcpy(&b[84], s.fourCC, 4);
    Put32(b, 88, s.bitCount);
    for (int i = 0; i < 4; ++i) Put32(b, 92 + 4 * i, s.masks[i]);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

struct Result {
    int code = -1, w = 0, h = 0;
    std::vector<unsigned char> rgba;
};

// Decodes the bytes held by ExactBytes. On success it copies exactly w × h × 4 RGBA bytes. On
// failure it checks that the output pointer was not set. It frees in both cases, and free on a
// null pointer does nothing.
Result Decode(const std::vector<unsigned char>& file) {
    Result r;
    const testbytes::ExactBytes exact(file.data(), file.size());  // nothing readable past the end
    // Starts null so the failure check can tell whether the decoder set it.
    unsigned char* px = 0;
    r.code = DecodeDDS(exact.data(), (unsigned int)exact.size(), px, r.w, r.h);
    if (r.code == 0)
        r.rgba.assign(px, px + (size_t)r.w * r.h * 4);
    else
        EXPECT_EQ(px, nullptr);
    std::free(px);
    return r;
}

// The reference: decodes pixel (x, y) on its own, straight from the published block layout.
// kind: 1 DXT1, 7 DXT1 with the alpha flag, 3 DXT3, 5 DXT5.
void RefPixel(const unsigned char* data, int width, int kind, int x, int y, unsigned char out[4]) {
    // DXT1 blocks are the 8-byte colour part alone. DXT3 and DXT5 put 8 alpha bytes before the
    // same colour part, which is why c points at block + 8 for them.
    const int blockBytes = (kind == 1 || kind == 7) ? 8 : 16;
    const int blocksPerRow = (width + 3) / 4;
    // Blocks are stored row by row, with the count per row rounded up. Pixel (5, 6) of a 13-wide
    // image has blocksPerRow 4, so it lies in block 1*4 + 1 = 5 at index i = 2*4 + 1 = 9.
    const unsigned char* block = data + ((y / 4) * blocksPerRow + x / 4) * blockBytes;
    const int i = (y % 4) * 4 + x % 4;
    const unsigned char* c = blockBytes == 8 ? block : block + 8;
    // The endpoints are little-endian 5-6-5 values.
    int e0 = c[0] + 256 * c[1], e1 = c[2] + 256 * c[3];
    // widen copies the top bits into the low ones, so 5-bit 31 becomes 31*8 + 7 = 255, 6-bit 63
    // becomes 252 + 3 = 255, and 0 stays 0; k picks red, green or blue.
    auto widen = [](int e, int k) {
        int r5 = (e >> 11) & 31, g6 = (e >> 5) & 63, b5 = e & 31;
        if (k == 0) return r5 * 8 + r5 / 4;
        if (k == 1) return g6 * 4 + g6 / 16;
        return b5 * 8 + b5 / 4;
    };
    // Each of the four bytes after the endpoints is one row of the block, two bits a pixel, with
    // the leftmost pixel in the low bits. 0xE4 gives indices 0, 1, 2, 3.
    int index = (c[4 + i / 4] >> (2 * (i % 4))) & 3;
    // Only an 8-byte DXT1 block with e0 <= e1 uses three colours plus transparent black. The
    // colour part of DXT3 and DXT5 is always four-colour, whatever the endpoint order.
    bool three = blockBytes == 8 && e0 <= e1;
    out[3] = 255;
    for (int k = 0; k < 3; ++k) {
        int a = widen(e0, k), b = widen(e1, k);
        int v;
        // Four-colour mode rounds the thirds: with a = 255 and b = 0, index 3 gives (255 + 0 +
        // 1)/3 = 85. Three-colour mode takes the floor average at index 2.
        if (index == 0)
            v = a;
        else if (index == 1)
            v = b;
        else if (!three)
            v = index == 2 ? (2 * a + b + 1) / 3 : (a + 2 * b + 1) / 3;
        else
            v = index == 2 ? (a + b) / 2 : 0;
        out[k] = (unsigned char)v;
    }
    if (three && index == 3) out[3] = 0;  // DXT1's 1-bit alpha, with or without the header flag
    if (kind == 3) {
        // DXT3 stores 4 bits of alpha a pixel, two pixels a byte, with the even pixel in the low
        // nibble. Multiplying by 17 spreads 15 to 255.
        int nibble = (block[i / 2] >> (4 * (i % 2))) & 15;
        out[3] = (unsigned char)(nibble * 17);
    }
    if (kind == 5) {
        // DXT5 holds two alpha endpoints, then 48 bits of 3-bit indices starting at block[2].
        int a0 = block[0], a1 = block[1];
        int bit = 3 * i;
        int idx = 0;
        // Reads the index one bit at a time so that it may straddle two bytes. Pixel 2 takes bits
        // 6, 7 and 8: the top two of block[2] and the lowest of block[3].
        for (int k = 0; k < 3; ++k, ++bit) idx |= ((block[2 + bit / 8] >> (bit % 8)) & 1) << k;
        int v;
        // With a0 > a1 the six in-between values are sevenths rounded with +3, so idx 2 of 200 and
        // 60 gives (6*200 + 60 + 3)/7 = 180. Otherwise there are four fifths rounded with +2, then
        // 0 and 255.
        if (idx == 0)
            v = a0;
        else if (idx == 1)
            v = a1;
        else if (a0 > a1)
            v = ((8 - idx) * a0 + (idx - 1) * a1 + 3) / 7;
        else if (idx == 6)
            v = 0;
        else if (idx == 7)
            v = 255;
        else
            v = ((6 - idx) * a0 + (idx - 1) * a1 + 2) / 5;
        out[3] = (unsigned char)v;
    }
}

// Compares every decoded pixel with RefPixel, using the decoded width to locate blocks. The first
// mismatch stops the helper and prints all eight channel values.
void ExpectMatchesReference(const Result& r, const unsigned char* blocks, int kind) {
    ASSERT_EQ(r.code, 0);
    for (int y = 0; y < r.h; ++y)
        for (int x = 0; x < r.w; ++x) {
            unsigned char want[4];
            RefPixel(blocks, r.w, kind, x, y, want);
            const unsigned char* got = &r.rgba[(y * r.w + x) * 4];
            ASSERT_EQ(0, std::memcmp(got, want, 4))
                << "pixel " << x << "," << y << " got " << (int)got[0] << " " << (int)got[1] << " " << (int)got[2]
                << " " << (int)got[3] << " want " << (int)want[0] << " " << (int)want[1] << " " << (int)want[2] << " "
                << (int)want[3];
        }
}

// A linear congruential generator that keeps the top byte of each state, so every test's data is
// repeatable from its seed. The top bits are used because the low bits of such a generator repeat
// quickly.
std::vector<unsigned char> RandomBytes(size_t n, unsigned int seed) {
    std::vector<unsigned char> v(n);
    for (auto& b : v) {
        seed = seed * 1664525u + 1013904223u;
        b = (unsigned char)(seed >> 24);
    }
    return v;
}
}  // namespace

// Random bytes produce blocks with both endpoint orders, so both DXT1 colour modes and both DXT5
// alpha modes get exercised.
TEST(DecodeDDS, RandomBlocksOfEveryFormatMatchTheReference) {
    struct Case {
        const char* fourCC;
        unsigned int pfFlags;
        int kind;
        int blockBytes;
    };
    const Case cases[] = {
        {"DXT1", 0x4, 1, 8},
        {"DXT1", 0x5, 7, 8},
        {"DXT3", 0x4, 3, 16},
        {"DXT5", 0x4, 5, 16},
    };
    // Sizes that are not multiples of 4 check that edge blocks are cropped. 13 × 7 needs 4 × 2 = 8
    // blocks, and 1 × 1 still needs one whole block.
    const int sizes[][2] = {{4, 4}, {16, 8}, {13, 7}, {1, 1}, {2, 9}};
    for (const Case& c : cases)
        for (auto& sz : sizes) {
            SCOPED_TRACE(std::string(c.fourCC) + " kind " + std::to_string(c.kind) + " " + std::to_string(sz[0]) + "x" +
                         std::to_string(sz[1]));
            DdsSpec s;
            s.fourCC = c.fourCC;
            s.pfFlags = c.pfFlags;
            s.width = sz[0];
            s.height = sz[1];
            const size_t blocks = ((sz[0] + 3) / 4) * ((sz[1] + 3) / 4);
            // The seed mixes the width and the format so that the cases get different data.
            std::vector<unsigned char> payload = RandomBytes(blocks * c.blockBytes, sz[0] * 31 + c.kind);
            Result r = Decode(MakeDds(s, payload));
            EXPECT_EQ(r.w, sz[0]);
            EXPECT_EQ(r.h, sz[1]);
            ExpectMatchesReference(r, payload.data(), c.kind);
        }
}

// 0x001F widens to blue 255 and 0xF800 to red 255. Index 2 is their floor average, (0 + 255)/2 =
// 127 in red and blue, and index 3 is transparent black.
TEST(DecodeDDS, ThreeColourBlockBlackIsTransparentWithOrWithoutTheAlphaFlag) {
    // c0 = 0x001F (blue) <= c1 = 0xF800 (red): a three-colour block. Indices: 0,1,2,3 repeated.
    const std::vector<unsigned char> block = {0x1F, 0x00, 0x00, 0xF8, 0xE4, 0xE4, 0xE4, 0xE4};
    DdsSpec s;
    Result opaque = Decode(MakeDds(s, block));
    // 0x5 adds the alpha flag to the four-cc flag, and the decoded pixels must not change.
    s.pfFlags = 0x5;
    Result alpha = Decode(MakeDds(s, block));
    ASSERT_EQ(opaque.code, 0);
    ASSERT_EQ(alpha.code, 0);
    const unsigned char blue[4] = {0, 0, 255, 255}, red[4] = {255, 0, 0, 255};
    const unsigned char half[4] = {127, 0, 127, 255};
    const unsigned char clear[4] = {0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(&opaque.rgba[0], blue, 4));
    EXPECT_EQ(0, std::memcmp(&opaque.rgba[4], red, 4));
    EXPECT_EQ(0, std::memcmp(&opaque.rgba[8], half, 4));
    EXPECT_EQ(0, std::memcmp(&opaque.rgba[12], clear, 4));
    EXPECT_EQ(0, std::memcmp(&alpha.rgba[12], clear, 4));
    EXPECT_EQ(0, std::memcmp(&alpha.rgba[8], half, 4));
    // The same endpoints in a DXT3 block are always four-colour: index 3 is (c0 + 2·c1 + 1)/3.
    std::vector<unsigned char> dxt3(8, 0xFF);
    // The alpha bytes are all 0xFF, giving alpha nibbles of 15, so only the colour mode differs
    // from the DXT1 case.
    dxt3.insert(dxt3.end(), block.begin(), block.end());
    s.fourCC = "DXT3";
    s.pfFlags = 0x4;
    Result four = Decode(MakeDds(s, dxt3));
    ASSERT_EQ(four.code, 0);
    // Index 3 is (c0 + 2·c1 + 1)/3 per channel: red (0 + 510 + 1)/3 = 170, blue (255 + 0 + 1)/3 =
    // 85.
    const unsigned char third[4] = {170, 0, 85, 255};
    EXPECT_EQ(0, std::memcmp(&four.rgba[12], third, 4));
}

TEST(DecodeDDS, Dxt5AlphaInBothModes) {
    // a0 = 200 > a1 = 60: eight-value mode; a0 = 60 <= a1 = 200: six values plus 0 and 255.
    for (int mode = 0; mode < 2; ++mode) {
        // Mode 0 puts 200 first for the eight-value mode; mode 1 swaps the endpoints.
        std::vector<unsigned char> b = {(unsigned char)(mode ? 60 : 200), (unsigned char)(mode ? 200 : 60)};
        // indices 0..7 for pixels 0..7, then 7..0: 3 bits each, little-endian
        unsigned long long bits = 0;
        // Pixel i gets index i for the first eight pixels and 15 - i after that, so each index
        // appears twice and some cross byte boundaries. The 48 bits fill six bytes.
        for (int i = 0; i < 16; ++i) bits |= (unsigned long long)(i < 8 ? i : 15 - i) << (3 * i);
        for (int k = 0; k < 6; ++k) b.push_back((unsigned char)(bits >> (8 * k)));
        // The colour endpoints are 0xFFFF and 0 with all indices 0, so every pixel takes white.
        const unsigned char colour[8] = {0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
        b.insert(b.end(), colour, colour + 8);
        DdsSpec s;
        s.fourCC = "DXT5";
        Result r = Decode(MakeDds(s, b));
        ASSERT_EQ(r.code, 0);
        const int want8[8] = {200,
                              60,
                              (6 * 200 + 60 + 3) / 7,
                              (5 * 200 + 2 * 60 + 3) / 7,
                              (4 * 200 + 3 * 60 + 3) / 7,
                              (3 * 200 + 4 * 60 + 3) / 7,
                              (2 * 200 + 5 * 60 + 3) / 7,
                              (200 + 6 * 60 + 3) / 7};
        const int want6[8] = {60,
                              200,
                              (4 * 60 + 200 + 2) / 5,
                              (3 * 60 + 2 * 200 + 2) / 5,
                              (2 * 60 + 3 * 200 + 2) / 5,
                              (60 + 4 * 200 + 2) / 5,
                              0,
                              255};
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(r.rgba[i * 4 + 3], (mode ? want6 : want8)[i < 8 ? i : 15 - i])
                << "mode " << mode << " pixel " << i;
        EXPECT_EQ(r.rgba[0], 255);  // colour 0xFFFF is white
    }
}

// Masks 0xFF, 0xFF00, 0xFF0000 and 0xFF000000 put R, G, B and A in file byte order, so the output
// must equal the input bytes.
TEST(DecodeDDS, UncompressedRgbaAndRgbKeepTheirBytes) {
    DdsSpec s;
    s.pfFlags = 0x41;
    s.fourCC = nullptr;
    s.bitCount = 32;
    s.width = 3;
    s.height = 2;
    s.masks[0] = 0xFF;
    s.masks[1] = 0xFF00;
    s.masks[2] = 0xFF0000;
    s.masks[3] = 0xFF000000u;
    std::vector<unsigned char> px = RandomBytes(3 * 2 * 4, 7);
    Result r = Decode(MakeDds(s, px));
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.rgba, px);

    // With a pitch: rows padded to a multiple of 4 bytes (24-bit rows of 3 pixels = 9 → 12).
    s.pfFlags = 0x40;
    // The earlier masks stay, so R is stored byte 0 and B is byte 2. With neither an alpha mask
    // nor the alpha flag, every alpha must be 255. The pitch flag 0x8 with 12 means each row ends
    // in 3 padding bytes to skip.
    s.bitCount = 24;
    s.masks[3] = 0;
    s.flags |= 0x8;
    s.pitchOrLinear = 12;
    std::vector<unsigned char> rgb = RandomBytes(12 * 2, 9);
    r = Decode(MakeDds(s, rgb));
    ASSERT_EQ(r.code, 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(r.rgba[(y * 3 + x) * 4 + 0], rgb[y * 12 + x * 3 + 0]);
            EXPECT_EQ(r.rgba[(y * 3 + x) * 4 + 2], rgb[y * 12 + x * 3 + 2]);
            EXPECT_EQ(r.rgba[(y * 3 + x) * 4 + 3], 255);
        }
}

TEST(DecodeDDS, Direct3DByteOrdersAndUnpaddedRows) {
    // A8R8G8B8 is stored B,G,R,A; X8R8G8B8 B,G,R,unused; R8G8B8 B,G,R. A 3 × 2 image whose pixel
    // i has bytes 10i+1, 10i+2, 10i+3 (, 10i+4) in file order.
    struct Case {
        const char* what;
        unsigned int pfFlags, bits;
        unsigned int masks[4];
        unsigned int pitch;  // 0: no pitch flag
        int r, g, b, a;      // which stored byte lands in each channel; a = -1: opaque
    };
    // The r, g, b and a columns follow from the masks read as little-endian words. Mask 0xFF0000
    // selects stored byte 2, so A8R8G8B8 pixel 1 gets red 10*1 + 2 + 1 = 13.
    const Case cases[] = {
        {"A8R8G8B8", 0x41, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000u}, 0, 2, 1, 0, 3},
        {"X8R8G8B8", 0x40, 32, {0xFF0000, 0xFF00, 0xFF, 0}, 0, 2, 1, 0, -1},
        {"R8G8B8", 0x40, 24, {0xFF0000, 0xFF00, 0xFF, 0}, 0, 2, 1, 0, -1},
        {"R8G8B8 rows padded to 12", 0x40, 24, {0xFF0000, 0xFF00, 0xFF, 0}, 12, 2, 1, 0, -1},
        {"R8G8B8 unpadded rows of 9", 0x40, 24, {0xFF0000, 0xFF00, 0xFF, 0}, 9, 2, 1, 0, -1},
        {"A8B8G8R8", 0x41, 32, {0xFF, 0xFF00, 0xFF0000, 0xFF000000u}, 0, 0, 1, 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DdsSpec s;
        s.fourCC = nullptr;
        s.pfFlags = c.pfFlags;
        s.bitCount = c.bits;
        s.width = 3;
        s.height = 2;
        for (int k = 0; k < 4; ++k) s.masks[k] = c.masks[k];
        // Without a pitch the rows are packed: three 3-byte pixels make a 9-byte row.
        const unsigned int bytes = c.bits / 8, stride = c.pitch ? c.pitch : 3 * bytes;
        if (c.pitch) {
            s.flags |= 0x8;
            s.pitchOrLinear = c.pitch;
        }
        // Padding bytes are 0xEE, which no pixel byte equals (those run 1 to 54), so reading
        // padding as a pixel shows up as a mismatch.
        std::vector<unsigned char> data(stride * 2, 0xEE);
        for (unsigned int i = 0; i < 6; ++i)
            for (unsigned int k = 0; k < bytes; ++k)
                data[(i / 3) * stride + (i % 3) * bytes + k] = (unsigned char)(10 * i + k + 1);
        Result r = Decode(MakeDds(s, data));
        ASSERT_EQ(r.code, 0);
        for (int i = 0; i < 6; ++i) {
            const unsigned char* p = &r.rgba[i * 4];
            EXPECT_EQ(p[0], 10 * i + c.r + 1) << "pixel " << i;
            EXPECT_EQ(p[1], 10 * i + c.g + 1) << "pixel " << i;
            EXPECT_EQ(p[2], 10 * i + c.b + 1) << "pixel " << i;
            EXPECT_EQ(p[3], c.a < 0 ? 255 : 10 * i + c.a + 1) << "pixel " << i;
        }
    }
}

TEST(DecodeDDS, UncompressedFilesFromAnIndependentEncoderMatchTheirSource) {
    // ImageMagick's A8R8G8B8 (with and without mipmaps) and R8G8B8 with unpadded 39-byte rows.
    struct Case {
        const char* dds;
        const char* png;
        bool alpha;
    };
    const Case cases[] = {
        {"im_argb_20x12.dds", "src_alpha.png", true},
        {"im_argb_16_mips.dds", "src16.png", true},
        {"im_rgb_13x7.dds", "src_13x7.png", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dds);
        Result r = Decode(testfiles::Read(testfiles::Data(c.dds)));
        ASSERT_EQ(r.code, 0);
        unsigned char* src = 0;
        int sw = 0, sh = 0;
        std::vector<unsigned char> png = testfiles::Read(testfiles::Data(c.png));
        ASSERT_EQ(DecodePNG(png.data(), (unsigned int)png.size(), src, sw, sh), 0);
        ASSERT_EQ(sw, r.w);
        ASSERT_EQ(sh, r.h);
        int worst = 0;
        for (int i = 0; i < sw * sh; ++i) {
            // Without alpha only colour is compared; with it, colour only where it is visible.
            for (int k = 0; k < 3; ++k)
                if (!c.alpha || src[i * 4 + 3] > 0)
                    worst = std::max(worst, std::abs((int)src[i * 4 + k] - (int)r.rgba[i * 4 + k]));
            // Alpha is compared on every pixel, and a source without alpha must decode as opaque
            // 255. The tolerance of 1 allows for rounding.
            worst = std::max(worst, std::abs((c.alpha ? src[i * 4 + 3] : 255) - (int)r.rgba[i * 4 + 3]));
        }
        std::free(src);
        EXPECT_LE(worst, 1);
    }
}

TEST(DecodeDDS, HeaderChecks) {
    struct Case {
        const char* what;
        void (*edit)(DdsSpec&);
        int expect;
    };
    const Case cases[] = {
        {"valid", [](DdsSpec&) {}, 0},
        {"header size 123", [](DdsSpec& s) { s.headerSize = 123; }, ImageDecode_BadHeader},
        {"pixel format size 24", [](DdsSpec& s) { s.pfSize = 24; }, ImageDecode_BadHeader},
        {"width flag missing", [](DdsSpec& s) { s.flags = 0x1003; }, ImageDecode_BadHeader},
        {"depth 1 with the depth flag",
         [](DdsSpec& s) {
             // With the depth flag, depth 1 is refused as unsupported. Depth 0 with the flag, or
             // any depth without it, decodes as a flat image.
             s.flags |= 0x800000;
             s.depth = 1;
         },
         ImageDecode_Unsupported},
        {"depth 0 with the depth flag",
         [](DdsSpec& s) {
             s.flags |= 0x800000;
             s.depth = 0;
         },
         0},
        {"depth 1 without the flag", [](DdsSpec& s) { s.depth = 1; }, 0},
        {"unknown four-cc", [](DdsSpec& s) { s.fourCC = "DXT2"; }, ImageDecode_Unsupported},
        {"no format flags", [](DdsSpec& s) { s.pfFlags = 0; }, ImageDecode_Unsupported},
        {"two channels in one byte",
         [](DdsSpec& s) {
             s.pfFlags = 0x41;
             s.bitCount = 32;
             s.masks[0] = 0xFF0000;
             s.masks[1] = 0xFF0000;
             s.masks[2] = 0xFF;
             s.masks[3] = 0xFF000000u;
         },
         ImageDecode_Unsupported},
        {"5-6-5 masks",
         [](DdsSpec& s) {
             s.pfFlags = 0x40;
             s.bitCount = 16;
             s.masks[0] = 0xF800;
             s.masks[1] = 0x7E0;
             s.masks[2] = 0x1F;
         },
         ImageDecode_Unsupported},
        {"alpha in the fourth byte of 24-bit pixels",
         [](DdsSpec& s) {
             s.pfFlags = 0x41;
             s.bitCount = 24;
             s.masks[0] = 0xFF0000;
             s.masks[1] = 0xFF00;
             s.masks[2] = 0xFF;
             s.masks[3] = 0xFF000000u;
         },
         ImageDecode_Unsupported},
        {"pitch right (2 bytes a row, padded to 4)",
         [](DdsSpec& s) {
             // With the pitch flag 0x8 the field must equal the row size the decoder computes: 4
             // passes here and 8 does not.
             s.flags |= 0x8;
             s.pitchOrLinear = 4;
         },
         0},
        {"pitch wrong",
         [](DdsSpec& s) {
             s.flags |= 0x8;
             s.pitchOrLinear = 8;
         },
         ImageDecode_BadHeader},
        {"linear size of level 0",
         [](DdsSpec& s) {
             // 0x80000 marks the field as a linear size. Here 8 is exactly the single 4 × 4 DXT1
             // block.
             s.flags |= 0x80000;
             s.pitchOrLinear = 8;
         },
         0},
        {"linear size of a chain within 64",
         [](DdsSpec& s) {
             s.flags |= 0x80000;
             s.pitchOrLinear = 10 + 64;
         },
         0},
        {"linear size off by more than 64",
         [](DdsSpec& s) {
             // Together with the case before it, this places the accepted limit at 74 and rejects
             // 75.
             s.flags |= 0x80000;
             s.pitchOrLinear = 10 + 65;
         },
         ImageDecode_BadHeader},
        {"width 0", [](DdsSpec& s) { s.width = 0; }, ImageDecode_BadHeader},
        {"width above the cap", [](DdsSpec& s) { s.width = ImageDecode_MaxSide + 4; }, ImageDecode_TooLarge},
        // One past the cap on either side is too large; the cap itself passes the size check and
        // then finds the data too short.
        {"width one above the cap", [](DdsSpec& s) { s.width = ImageDecode_MaxSide + 1; }, ImageDecode_TooLarge},
        {"height one above the cap", [](DdsSpec& s) { s.height = ImageDecode_MaxSide + 1; }, ImageDecode_TooLarge},
        {"width at the cap", [](DdsSpec& s) { s.width = ImageDecode_MaxSide; }, ImageDecode_Truncated},
        {"height at the cap", [](DdsSpec& s) { s.height = ImageDecode_MaxSide; }, ImageDecode_Truncated},
        {"huge claimed size", [](DdsSpec& s) { s.width = s.height = 0x40000000; }, ImageDecode_TooLarge},
        {"data shorter than claimed", [](DdsSpec& s) { s.width = 8; }, ImageDecode_Truncated},
    };
    // One 8-byte block is just enough for the default 4 × 4 DXT1. Any case that grows the image
    // without hitting a size error therefore ends as Truncated.
    const std::vector<unsigned char> oneBlock = RandomBytes(8, 3);
    for (const Case& c : cases) {
        DdsSpec s;
        c.edit(s);
        EXPECT_EQ(Decode(MakeDds(s, oneBlock)).code, c.expect) << c.what;
    }
}

TEST(DecodeDDS, MipmappedFilesKeepOnlyTheTopLevel) {
    // 8 × 8 DXT1 with mipmaps 8, 4, 2, 1: four blocks, then one block per lower level.
    DdsSpec s;
    // The top level is 2 × 2 blocks = 32 bytes. Levels 4, 2 and 1 each still take one whole block,
    // 24 bytes in all.
    s.width = s.height = 8;
    // 0x20000 marks the mip count as present.
    s.flags |= 0x20000;
    s.mipCount = 4;
    std::vector<unsigned char> top = RandomBytes(4 * 8, 21);
    std::vector<unsigned char> payload = top;
    std::vector<unsigned char> lower = RandomBytes(3 * 8, 22);
    payload.insert(payload.end(), lower.begin(), lower.end());
    Result r = Decode(MakeDds(s, payload));
    EXPECT_EQ(r.w, 8);
    EXPECT_EQ(r.h, 8);
    // Only the first 32 bytes feed the reference, so any data from the lower levels mixed into the
    // output would fail the match.
    ExpectMatchesReference(r, top.data(), 1);
}

TEST(DecodeDDS, FilesFromAnIndependentEncoderDecodeCloseToTheirSource) {
    // Made by ImageMagick from the PNG next to them (see tests/data/resources/README).
    struct Case {
        const char* dds;
        const char* png;
        int kind;
    };
    const Case cases[] = {
        {"im_dxt1_20x12.dds", "src_alpha.png", 1},
        {"im_dxt5_20x12.dds", "src_alpha.png", 5},
        {"im_dxt1_16_mips.dds", "src16.png", 1},
        {"im_dxt5_16_mips.dds", "src16.png", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dds);
        std::vector<unsigned char> file = testfiles::Read(testfiles::Data(c.dds));
        ASSERT_GT(file.size(), 128u);
        Result r = Decode(file);
        // The blocks start right after the 128-byte prefix and the top level comes first, so the
        // reference reads the same bytes the decoder uses.
        ExpectMatchesReference(r, file.data() + 128, c.kind);
        unsigned char* src = 0;
        int sw = 0, sh = 0;
        std::vector<unsigned char> png = testfiles::Read(testfiles::Data(c.png));
        ASSERT_EQ(DecodePNG(png.data(), (unsigned int)png.size(), src, sw, sh), 0);
        ASSERT_EQ(sw, r.w);
        ASSERT_EQ(sh, r.h);
        // Compare colour where the source is opaque enough to matter (DXT1 drops alpha here).
        long total = 0, count = 0;
        for (int i = 0; i < sw * sh; ++i)
            if (src[i * 4 + 3] > 128)
                for (int k = 0; k < 3; ++k, ++count) total += std::abs((int)src[i * 4 + k] - (int)r.rgba[i * 4 + k]);
        std::free(src);
        ASSERT_GT(count, 0);
        // The mean absolute colour error must stay under 12 per channel over pixels with alpha
        // above 128, since block coding loses detail and exact equality cannot hold.
        EXPECT_LT((double)total / count, 12.0);
    }
}

TEST(DecodeDDS, EveryTruncationAndRandomDamageFailsCleanly) {
    std::vector<unsigned char> good = testfiles::Read(testfiles::Data("im_dxt5_16_mips.dds"));
    ASSERT_GT(good.size(), 128u);
    // Every prefix shorter than the header plus level 0 must fail, and every longer one must
    // succeed, so missing lower mip levels are not an error.
    for (size_t n = 0; n < good.size(); ++n) {
        std::vector<unsigned char> cut(good.begin(), good.begin() + n);
        Result r = Decode(cut);
        // Level 0 of 16 × 16 DXT5 is 256 bytes after the 128-byte header.
        if (n < 128 + 256) {
            EXPECT_NE(r.code, 0) << n;
        } else {
            EXPECT_EQ(r.code, 0) << n;
        }
    }
    unsigned int seed = 99;
    for (int round = 0; round < 2000; ++round) {
        std::vector<unsigned char> bad = good;
        for (int k = 0; k < 3; ++k) {
            seed = seed * 1103515245u + 12345u;
            // Each round overwrites three random header bytes after the signature, at offsets 4 to
            // 127. A reported success only has to carry exactly w × h × 4 bytes; Decode already
            // checks that failures leave the pointer null.
            bad[4 + (seed >> 8) % 124] = (unsigned char)(seed >> 20);
        }
        Result r = Decode(bad);
        if (r.code == 0) {
            EXPECT_EQ(r.rgba.size(), (size_t)r.w * r.h * 4);
        }
    }
}
