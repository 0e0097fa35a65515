// The PNG writer read back with the project's own decoder: every pixel layout the callers hand
// it, odd and one-pixel sizes, the 565 widening at each channel's ends, and the refusals.

#include "engine/resources/ImageDecode.h"
#include "engine/resources/PngWrite.h"
#include "tests/support/ExactBytes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace {
struct Decoded {
    int result = -1;
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

// The encoded bytes go to the decoder in a block of exactly their length.
Decoded Decode(const std::vector<uint8_t>& png) {
    Decoded d;
    const testbytes::ExactBytes file(png.data(), png.size());
    unsigned char* px = nullptr;
    d.result = DecodePNG(file.data(), (unsigned int)file.size(), px, d.width, d.height);
    if (px) d.rgba.assign(px, px + size_t(d.width) * d.height * 4);
    free(px);
    return d;
}

// A pattern of bytes that differs from pixel to pixel and from channel to channel.
std::vector<uint8_t> Bytes(size_t n, unsigned seed) {
    std::vector<uint8_t> out(n);
    for (auto& b : out) {
        seed = seed * 1103515245u + 12345u;
        b = uint8_t(seed >> 16);
    }
    return out;
}

std::string TempPath(const char* name) {
    return std::string(::testing::TempDir()) + "korvane_pngwrite_" + std::to_string(getpid()) + "_" + name;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
}  // namespace

// Each channel widened by repeating its top bits: both ends of every channel, one step above the
// bottom and below the top, and a middle value where plain scaling would round differently.
TEST(PngWrite, Rgb565WidensEachChannelAtItsEnds) {
    struct Case {
        uint16_t in;
        uint8_t r, g, b;
    } cases[] = {
        {0x0000, 0, 0, 0},   {0xFFFF, 255, 255, 255}, {0xF800, 255, 0, 0},     {0x07E0, 0, 255, 0},
        {0x001F, 0, 0, 255}, {0x0821, 8, 4, 8},       {0xF7DE, 247, 251, 247}, {0x8410, 132, 130, 132},
    };
    const int n = int(sizeof cases / sizeof cases[0]);
    std::vector<uint16_t> pixels;
    for (const Case& c : cases) pixels.push_back(c.in);
    std::vector<uint8_t> rgb(pixels.size() * 3 + 1, 0xEE);
    ExpandRGB565(pixels.data(), pixels.size(), rgb.data());
    EXPECT_EQ(rgb.back(), 0xEE) << "three bytes a pixel, no more";

    // The same pixels as a picture of one row, and as one column, through the file.
    for (auto wh : {std::make_pair(n, 1), std::make_pair(1, n)}) {
        std::vector<uint8_t> png;
        ASSERT_TRUE(EncodePNG(pixels.data(), wh.first, wh.second, PngPixels_RGB565, png));
        const Decoded d = Decode(png);
        ASSERT_EQ(d.result, ImageDecode_Ok);
        ASSERT_EQ(d.width, wh.first);
        ASSERT_EQ(d.height, wh.second);
        for (int i = 0; i < n; i++) {
            SCOPED_TRACE(::testing::Message() << std::hex << cases[i].in);
            EXPECT_EQ(rgb[i * 3 + 0], cases[i].r);
            EXPECT_EQ(rgb[i * 3 + 1], cases[i].g);
            EXPECT_EQ(rgb[i * 3 + 2], cases[i].b);
            EXPECT_EQ(d.rgba[i * 4 + 0], cases[i].r);
            EXPECT_EQ(d.rgba[i * 4 + 1], cases[i].g);
            EXPECT_EQ(d.rgba[i * 4 + 2], cases[i].b);
            EXPECT_EQ(d.rgba[i * 4 + 3], 255);
        }
    }
}

// Every layout at odd widths (rows whose bytes are no multiple of four) and at one pixel: the
// decoder gives back the colours, rows in their order, opaque whatever alpha went in.
TEST(PngWrite, EveryLayoutRoundTripsThroughTheDecoder) {
    const std::pair<int, int> sizes[] = {{1, 1}, {3, 2}, {5, 7}, {288, 1}, {1, 256}};
    for (PngPixels layout : {PngPixels_RGB565, PngPixels_RGB, PngPixels_RGBA}) {
        for (auto wh : sizes) {
            const int w = wh.first, h = wh.second;
            SCOPED_TRACE(::testing::Message() << "layout " << layout << ", " << w << " x " << h);
            const size_t count = size_t(w) * h;
            const size_t bytesPerPixel = layout == PngPixels_RGB565 ? 2 : layout == PngPixels_RGB ? 3 : 4;
            const std::vector<uint8_t> src = Bytes(count * bytesPerPixel, unsigned(w * 31 + h + layout));
            // What the file should hold, three bytes a pixel.
            std::vector<uint8_t> want(count * 3);
            std::vector<uint16_t> words(count);
            if (layout == PngPixels_RGB565) {
                for (size_t i = 0; i < count; i++) words[i] = uint16_t(src[i * 2] | src[i * 2 + 1] << 8);
                ExpandRGB565(words.data(), count, want.data());
            } else {
                for (size_t i = 0; i < count; i++)
                    for (int c = 0; c < 3; c++) want[i * 3 + c] = src[i * bytesPerPixel + c];
            }
            const void* pixels = layout == PngPixels_RGB565 ? static_cast<const void*>(words.data()) : src.data();
            // The source in a block of exactly its length, so a read past the last row shows.
            const testbytes::ExactBytes exact(pixels, count * bytesPerPixel);
            std::vector<uint8_t> png{1, 2, 3};
            ASSERT_TRUE(EncodePNG(exact.data(), w, h, layout, png));
            const Decoded d = Decode(png);
            ASSERT_EQ(d.result, ImageDecode_Ok);
            ASSERT_EQ(d.width, w);
            ASSERT_EQ(d.height, h);
            for (size_t i = 0; i < count; i++) {
                ASSERT_EQ(d.rgba[i * 4 + 0], want[i * 3 + 0]) << "pixel " << i;
                ASSERT_EQ(d.rgba[i * 4 + 1], want[i * 3 + 1]) << "pixel " << i;
                ASSERT_EQ(d.rgba[i * 4 + 2], want[i * 3 + 2]) << "pixel " << i;
                ASSERT_EQ(d.rgba[i * 4 + 3], 255) << "pixel " << i;
            }
        }
    }
}

// Refusals leave the output empty and touch no pixel: no pixels, sides below 1 (0 and -1 on
// each side, beside the 1 that works), a layout out of the table, and sides past the limit
// (refused before a row is read: the pixels here are a single one).
TEST(PngWrite, RefusesWhatItCannotWriteAndLeavesTheOutputEmpty) {
    const uint8_t one[4] = {1, 2, 3, 4};
    struct Case {
        const char* what;
        const void* pixels;
        int w, h;
        int layout;
    } cases[] = {
        {"no pixels", nullptr, 1, 1, PngPixels_RGB},
        {"width 0", one, 0, 1, PngPixels_RGB},
        {"width -1", one, -1, 1, PngPixels_RGB},
        {"height 0", one, 1, 0, PngPixels_RGB},
        {"height -1", one, 1, -1, PngPixels_RGB},
        {"layout -1", one, 1, 1, -1},
        {"layout past RGBA", one, 1, 1, PngPixels_RGBA + 1},
        {"width past the limit", one, PngWrite_MaxSide + 1, 1, PngPixels_RGB},
        {"height past the limit", one, 1, PngWrite_MaxSide + 1, PngPixels_RGB},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> png{9, 9, 9};
        EXPECT_FALSE(EncodePNG(c.pixels, c.w, c.h, PngPixels(c.layout), png)) << c.what;
        EXPECT_TRUE(png.empty()) << c.what;
    }
    std::vector<uint8_t> png;
    EXPECT_TRUE(EncodePNG(one, 1, 1, PngPixels_RGBA, png)) << "the smallest picture is written";
    EXPECT_FALSE(png.empty());
    // The limit itself on each side: written, with the size in the header (big-endian width and
    // height right after the signature and the chunk's length and type).
    const std::vector<uint8_t> line = Bytes(size_t(PngWrite_MaxSide) * 3, 3);
    for (auto wh : {std::make_pair(int(PngWrite_MaxSide), 1), std::make_pair(1, int(PngWrite_MaxSide))}) {
        const testbytes::ExactBytes exact(line.data(), line.size());
        ASSERT_TRUE(EncodePNG(exact.data(), wh.first, wh.second, PngPixels_RGB, png));
        ASSERT_GT(png.size(), 24u);
        auto be32 = [&](size_t at) {
            return uint32_t(png[at] << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3]);
        };
        EXPECT_EQ(be32(16), uint32_t(wh.first));
        EXPECT_EQ(be32(20), uint32_t(wh.second));
    }
}

// The file holds exactly what the encoder makes; a failed write loses nothing: an earlier file at
// the path stays as it was, and a folder that does not exist gets no file.
TEST(PngWrite, WritesTheFileWholeAndKeepsTheOldOneOnFailure) {
    const std::vector<uint8_t> rgb = Bytes(3 * 3 * 3, 7);
    const std::string path = TempPath("three.png");
    ASSERT_TRUE(WritePNG(path.c_str(), rgb.data(), 3, 3, PngPixels_RGB));
    std::vector<uint8_t> encoded;
    ASSERT_TRUE(EncodePNG(rgb.data(), 3, 3, PngPixels_RGB, encoded));
    const std::vector<uint8_t> written = ReadFile(path);
    EXPECT_EQ(written, encoded);

    EXPECT_FALSE(WritePNG(path.c_str(), rgb.data(), 0, 3, PngPixels_RGB));
    EXPECT_EQ(ReadFile(path), written) << "the old picture is still there";
    EXPECT_FALSE(WritePNG(nullptr, rgb.data(), 3, 3, PngPixels_RGB));

    const std::string missing = TempPath("no_such_folder") + "/three.png";
    EXPECT_FALSE(WritePNG(missing.c_str(), rgb.data(), 3, 3, PngPixels_RGB));
    EXPECT_NE(access(missing.c_str(), F_OK), 0);
    remove(path.c_str());
}
