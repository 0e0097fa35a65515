// Decoders against real files shipped by Debian packages, compared with ImageMagick's decode of
// the same files, and against hostile input.

#include "engine/resources/ImageDecode.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
typedef int (*Decoder)(const unsigned char*, unsigned int, unsigned char*&, int&, int&);

struct Decoded {
    int result = -1;
    int width = 0, height = 0;
    std::vector<unsigned char> rgba;
};

Decoded DecodeWith(Decoder decode, const std::vector<unsigned char>& bytes) {
    Decoded d;
    unsigned char* px = reinterpret_cast<unsigned char*>(1);  // must be overwritten
    d.result = decode(bytes.data(), (unsigned int)bytes.size(), px, d.width, d.height);
    if (d.result == 0 && px) d.rgba.assign(px, px + (size_t)d.width * d.height * 4);
    if (d.result != 0) {
        EXPECT_EQ(px, nullptr);
        EXPECT_EQ(d.width, 0);
        EXPECT_EQ(d.height, 0);
    } else
        std::free(px);
    return d;
}

struct RealImage {
    const char* path;
    const char* kind;  // what the file exercises
    int width, height;
    int tolerance;  // largest per-sample difference allowed against ImageMagick
};

const char* const kIM = "/usr/share/doc/imagemagick-6-common/html/";

// One file per PNG colour type and bit depth that Debian packages of the project ship.
const RealImage kPngs[] = {
    {"/usr/share/doc/imagemagick-6-common/html/images/patterns/vertical2.png", "grey 1-bit", 100, 26, 0},
    {"/usr/share/doc/imagemagick-6-common/html/images/objects.png", "grey 8-bit", 256, 171, 0},
    {"/usr/share/doc/libvorbis-dev/html/squarepolar.png", "RGB 8-bit", 250, 250, 0},
    {"/usr/share/icons/hicolor/8x8/apps/display-im6.q16.png", "RGB 16-bit", 8, 8, 1},
    {"/usr/share/doc/imagemagick-6-common/html/images/rose-over.png", "RGB 16-bit photo", 70, 46, 1},
    {"/usr/share/cmake-3.25/Templates/Windows/SplashScreen.png", "palette 2-bit with tRNS", 620, 300, 0},
    {"/usr/share/doc/imagemagick-6-common/html/www/Magick++/Image.png", "palette 4-bit", 910, 546, 0},
    {"/usr/share/doc/libogg-dev/html/vorbisword2.png", "palette 8-bit", 206, 77, 0},
    {"/usr/share/cmake-3.25/Templates/Windows/Logo.png", "palette 8-bit with tRNS", 150, 150, 0},
    {"/usr/share/cmake-3.25/Templates/Windows/SmallLogo.png", "grey+alpha 8-bit", 30, 30, 0},
    {"/usr/share/icons/Adwaita/48x48/legacy/preferences-system-privacy.png", "grey+alpha 8-bit icon", 48, 48, 0},
    {"/usr/share/doc/libpng-dev/examples/pngtest.png", "RGBA 8-bit interlaced", 91, 69, 0},
    {"/usr/share/icons/hicolor/16x16/apps/display-im6.q16.png", "RGBA 16-bit", 16, 16, 1},
    {"/usr/share/doc/imagemagick-6-common/html/images/arc.png", "RGBA 16-bit 100x60", 100, 60, 1},
    {"/usr/share/backgrounds/sway/Sway_Wallpaper_Blue_1366x768.png", "RGB 8-bit wallpaper", 1366, 768, 0},
};

const RealImage kJpegs[] = {
    {"images/bluebells_clipped.jpg", "baseline 4:2:0", 384, 288, 2},
    {"images/logo.jpg", "baseline 4:4:4", 123, 118, 2},
    {"images/frame.jpg", "baseline 4:2:0, odd size", 176, 108, 2},
    {"images/wizard.jpg", "progressive", 265, 352, 2},
    {"www/Magick++/montage-sample-framed.jpg", "progressive", 378, 238, 2},
    {"www/Magick++/thumbnail-sample-plain.jpg", "progressive, odd size", 210, 209, 2},
    {"images/background.jpg", "baseline 1 pixel wide", 1, 118, 2},
};

void CompareWithReference(const RealImage& img, const std::string& path, Decoder decode) {
    SCOPED_TRACE(path + " (" + img.kind + ")");
    std::vector<unsigned char> bytes = testfiles::Read(path);
    ASSERT_FALSE(bytes.empty()) << "missing test image; is its package installed?";
    Decoded d = DecodeWith(decode, bytes);
    ASSERT_EQ(d.result, 0);
    EXPECT_EQ(d.width, img.width);
    EXPECT_EQ(d.height, img.height);
    int rw = 0, rh = 0;
    std::vector<unsigned char> ref = testfiles::ReferenceRGBA(path, rw, rh);
    ASSERT_EQ(rw, d.width);
    ASSERT_EQ(rh, d.height);
    ASSERT_EQ(ref.size(), d.rgba.size());
    int worst = 0;
    size_t where = 0;
    for (size_t i = 0; i < ref.size(); ++i) {
        const int diff = std::abs((int)ref[i] - (int)d.rgba[i]);
        if (diff > worst) {
            worst = diff;
            where = i;
        }
    }
    EXPECT_LE(worst, img.tolerance) << "at pixel " << where / 4 << " channel " << where % 4;
}
}  // namespace

TEST(DecodePNG, EveryColourTypeAndDepthMatchesAnIndependentDecoder) {
    for (const RealImage& img : kPngs) CompareWithReference(img, img.path, DecodePNG);
}

TEST(DecodePNG, TransparencyAndGreyExpansionHaveTheRightValues) {
    // Palette with tRNS: the cmake logo has fully transparent pixels and pixels of alpha 191.
    Decoded d = DecodeWith(DecodePNG, testfiles::Read("/usr/share/cmake-3.25/Templates/Windows/Logo.png"));
    ASSERT_EQ(d.result, 0);
    int transparent = 0, opaque = 0;
    for (size_t i = 3; i < d.rgba.size(); i += 4) {
        transparent += d.rgba[i] == 0;
        opaque += d.rgba[i] == 191;
    }
    EXPECT_GT(transparent, 0);
    EXPECT_GT(opaque, 0);

    // A 1-bit grey image widens to 0 and 255 only, with R = G = B and alpha 255.
    d = DecodeWith(DecodePNG, testfiles::Read(kPngs[0].path));
    ASSERT_EQ(d.result, 0);
    bool onlyBlackWhite = true, bothSeen[2] = {false, false};
    for (size_t i = 0; i < d.rgba.size(); i += 4) {
        const unsigned char* p = &d.rgba[i];
        onlyBlackWhite &= (p[0] == 0 || p[0] == 255) && p[1] == p[0] && p[2] == p[0] && p[3] == 255;
        bothSeen[p[0] == 255] = true;
    }
    EXPECT_TRUE(onlyBlackWhite);
    EXPECT_TRUE(bothSeen[0] && bothSeen[1]);
}

TEST(DecodeJPEG, BaselineAndProgressiveColourImagesMatchAnIndependentDecoder) {
    for (const RealImage& img : kJpegs) {
        CompareWithReference(img, std::string(kIM) + img.path, DecodeJPEG);
        Decoded d = DecodeWith(DecodeJPEG, testfiles::Read(std::string(kIM) + img.path));
        bool opaque = true;
        for (size_t i = 3; i < d.rgba.size(); i += 4) opaque &= d.rgba[i] == 255;
        EXPECT_TRUE(opaque) << img.path;
    }
}

TEST(DecodeJPEG, GreyscaleIsRejected) {
    Decoded d = DecodeWith(DecodeJPEG, testfiles::Read(std::string(kIM) + "images/objects.jpg"));
    EXPECT_EQ(d.result, ImageDecode_Unsupported);
}

TEST(DecodeJPEG, WrongFormatsAreRejected) {
    EXPECT_NE(DecodeWith(DecodeJPEG, testfiles::Read(kPngs[2].path)).result, 0);
    EXPECT_NE(DecodeWith(DecodePNG, testfiles::Read(std::string(kIM) + kJpegs[0].path)).result, 0);
    EXPECT_EQ(DecodeWith(DecodePNG, {}).result, ImageDecode_BadArguments);
    EXPECT_EQ(DecodeWith(DecodeJPEG, {}).result, ImageDecode_BadArguments);
    EXPECT_EQ(DecodeWith(DecodeDDS, {}).result, ImageDecode_BadArguments);
}

namespace {
// Every prefix of a valid file, and the file with bytes flipped across its whole length,
// must decode or fail cleanly (the sanitizer build watches for any stray access).
void Mangle(Decoder decode, const std::vector<unsigned char>& good, bool prefixMustFail) {
    const size_t step = good.size() > 4000 ? good.size() / 400 : 1;
    for (size_t n = 0; n < good.size(); n += step) {
        std::vector<unsigned char> cut(good.begin(), good.begin() + n);
        Decoded d = DecodeWith(decode, cut);
        if (prefixMustFail && n < good.size() / 2) {
            EXPECT_NE(d.result, 0) << "prefix of " << n << " bytes";
        }
        if (d.result == 0) {
            EXPECT_EQ(d.rgba.size(), (size_t)d.width * d.height * 4);
        }
    }
    unsigned int seed = 12345;
    for (int round = 0; round < 300; ++round) {
        std::vector<unsigned char> bad = good;
        for (int k = 0; k < 4; ++k) {
            seed = seed * 1103515245u + 12345u;
            bad[(seed >> 8) % bad.size()] ^= (unsigned char)(seed >> 24 | 1);
        }
        Decoded d = DecodeWith(decode, bad);
        if (d.result == 0) {
            EXPECT_GT(d.width, 0);
            EXPECT_LE(d.width, (int)ImageDecode_MaxSide);
            EXPECT_LE(d.height, (int)ImageDecode_MaxSide);
        }
    }
}

void PutBE32(std::vector<unsigned char>& b, size_t at, unsigned int v) {
    b[at] = (unsigned char)(v >> 24);
    b[at + 1] = (unsigned char)(v >> 16);
    b[at + 2] = (unsigned char)(v >> 8);
    b[at + 3] = (unsigned char)v;
}
}  // namespace

TEST(DecodePNG, TruncatedAndCorruptFilesFailCleanly) {
    Mangle(DecodePNG, testfiles::Read("/usr/share/doc/libpng-dev/examples/pngtest.png"), true);
    Mangle(DecodePNG, testfiles::Read(kPngs[5].path), true);
}

TEST(DecodeJPEG, TruncatedAndCorruptFilesFailCleanly) {
    // libjpeg pads a cut-off scan with grey and carries on, so a prefix with a complete header
    // may decode; one without the frame header must not.
    std::vector<unsigned char> baseline = testfiles::Read(std::string(kIM) + kJpegs[0].path);
    Mangle(DecodeJPEG, baseline, false);
    Mangle(DecodeJPEG, testfiles::Read(std::string(kIM) + kJpegs[3].path), false);
    std::vector<unsigned char> cut(baseline.begin(), baseline.begin() + 20);
    EXPECT_NE(DecodeWith(DecodeJPEG, cut).result, 0);
}

TEST(DecodePNG, AClaimedHugeSizeIsRejectedWithoutAllocating) {
    // The IHDR of a valid file rewritten to 100000 × 100000 (CRC fixed so only the size fails).
    std::vector<unsigned char> png = testfiles::Read(kPngs[2].path);
    ASSERT_GT(png.size(), 33u);
    PutBE32(png, 16, 100000);
    PutBE32(png, 20, 100000);
    // CRC-32 over "IHDR" and its 13 data bytes.
    unsigned int crc = 0xFFFFFFFFu;
    for (size_t i = 12; i < 29; ++i) {
        crc ^= png[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    PutBE32(png, 29, crc ^ 0xFFFFFFFFu);
    EXPECT_NE(DecodeWith(DecodePNG, png).result, 0);
}

TEST(DecodeJPEG, AClaimedHugeSizeIsRejected) {
    std::vector<unsigned char> jpg = testfiles::Read(std::string(kIM) + kJpegs[1].path);
    // Find the SOF marker and rewrite height and width to 60000.
    bool found = false;
    for (size_t i = 2; i + 9 < jpg.size(); ++i)
        if (jpg[i] == 0xFF && (jpg[i + 1] == 0xC0 || jpg[i + 1] == 0xC2)) {
            jpg[i + 5] = jpg[i + 7] = 0xEA;
            jpg[i + 6] = jpg[i + 8] = 0x60;
            found = true;
            break;
        }
    ASSERT_TRUE(found);
    EXPECT_EQ(DecodeWith(DecodeJPEG, jpg).result, ImageDecode_TooLarge);
}

TEST(PremultiplyAlpha, FollowsTheRoundingRule) {
    unsigned char px[] = {
        255, 200, 100, 128,  // alpha 128: c × 129 >> 8
        10,  20,  30,  0,    // fully transparent: all zero
        1,   2,   3,   255,  // opaque: unchanged
        255, 255, 255, 1,    // alpha 1: 255 × 2 >> 8 = 1
        255, 0,   77,  254,
    };
    PremultiplyAlpha(px, 5);
    const unsigned char want[] = {
        128, 100, 50, 128, 0, 0, 0, 0, 1, 2, 3, 255, 1, 1, 1, 1, 254, 0, 76, 254,
    };
    for (int i = 0; i < 20; ++i) EXPECT_EQ(px[i], want[i]) << "byte " << i;
    // Every alpha and colour value against the formula written out.
    std::vector<unsigned char> all(256 * 256 * 4);
    for (int a = 0; a < 256; ++a)
        for (int c = 0; c < 256; ++c) {
            unsigned char* p = &all[(a * 256 + c) * 4];
            p[0] = p[1] = p[2] = (unsigned char)c;
            p[3] = (unsigned char)a;
        }
    PremultiplyAlpha(all.data(), 256 * 256);
    for (int a = 0; a < 256; ++a)
        for (int c = 0; c < 256; ++c) {
            const unsigned char* p = &all[(a * 256 + c) * 4];
            const int expect = a == 255 ? c : a == 0 ? 0 : (c * (a + 1)) >> 8;
            ASSERT_EQ(p[0], expect) << "a=" << a << " c=" << c;
            ASSERT_EQ(p[3], a);
        }
}
