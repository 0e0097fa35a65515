// Decoders against small real files of every kind (tests/data/resources/images), compared with
// ImageMagick's decode of the same files, and against hostile input.

#include "engine/resources/ImageDecode.h"
#include "TestFiles.h"
#include "tests/support/ExactBytes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <stdio.h>

#include <jpeglib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
typedef int (*Decoder)(const unsigned char*, unsigned int, unsigned char*&, int&, int&);

struct Decoded {
    int result = -1;
    int width = 0, height = 0;
    std::vector<unsigned char> rgba;
};

// The file's bytes go to the decoder in a block of exactly their length.
Decoded DecodeWith(Decoder decode, const std::vector<unsigned char>& bytes) {
    Decoded d;
    const testbytes::ExactBytes file(bytes.data(), bytes.size());
    unsigned char* px = reinterpret_cast<unsigned char*>(1);  // must be overwritten
    d.result = decode(file.size() ? file.data() : nullptr, (unsigned int)file.size(), px, d.width, d.height);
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

// One small file per PNG colour type and bit depth, made by tests/data/resources/images/make.sh.
const RealImage kPngs[] = {
    {"grey1.png", "grey 1-bit", 50, 13, 0},
    {"grey8.png", "grey 8-bit", 61, 45, 0},
    {"rgb8.png", "RGB 8-bit", 61, 45, 0},
    {"rgb16.png", "RGB 16-bit", 61, 45, 1},
    {"pal2.png", "palette 2-bit", 61, 45, 0},
    {"pal4.png", "palette 4-bit", 61, 45, 0},
    {"pal8.png", "palette 8-bit", 61, 45, 0},
    {"pal8_trns.png", "palette 8-bit with tRNS", 61, 45, 0},
    {"greyalpha8.png", "grey+alpha 8-bit", 61, 45, 0},
    {"rgba8_interlaced.png", "RGBA 8-bit interlaced", 61, 45, 0},
    {"rgba16.png", "RGBA 16-bit", 61, 45, 1},
    {"rgba16_100x60.png", "RGBA 16-bit 100x60", 100, 60, 1},
};

const RealImage kJpegs[] = {
    {"baseline420.jpg", "baseline 4:2:0, odd size", 61, 45, 2},
    {"baseline444.jpg", "baseline 4:4:4", 61, 45, 2},
    {"progressive.jpg", "progressive", 61, 45, 2},
    {"onewide.jpg", "baseline 1 pixel wide", 1, 45, 2},
    {"grey.jpg", "greyscale", 61, 45, 2},
};

std::string Image(const char* name) {
    return testfiles::Data(std::string("images/") + name);
}

void CompareWithReference(const RealImage& img, const std::string& path, Decoder decode) {
    SCOPED_TRACE(path + " (" + img.kind + ")");
    std::vector<unsigned char> bytes = testfiles::Read(path);
    ASSERT_FALSE(bytes.empty()) << "missing test image";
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
    for (const RealImage& img : kPngs) CompareWithReference(img, Image(img.path), DecodePNG);
}

TEST(DecodePNG, TransparencyAndGreyExpansionHaveTheRightValues) {
    // Palette with tRNS: the fixture's alpha ramp was cut at half, so it holds alpha 0 and 255 only,
    // both in the same file.
    Decoded d = DecodeWith(DecodePNG, testfiles::Read(Image("pal8_trns.png")));
    ASSERT_EQ(d.result, 0);
    int transparent = 0, opaque = 0;
    for (size_t i = 3; i < d.rgba.size(); i += 4) {
        transparent += d.rgba[i] == 0;
        opaque += d.rgba[i] == 255;
    }
    EXPECT_GT(transparent, 0);
    EXPECT_GT(opaque, 0);
    EXPECT_EQ(transparent + opaque, 61 * 45);

    // A 1-bit grey image widens to 0 and 255 only, with R = G = B and alpha 255.
    d = DecodeWith(DecodePNG, testfiles::Read(Image(kPngs[0].path)));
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

TEST(DecodeJPEG, BaselineProgressiveAndGreyImagesMatchAnIndependentDecoder) {
    for (const RealImage& img : kJpegs) {
        CompareWithReference(img, Image(img.path), DecodeJPEG);
        Decoded d = DecodeWith(DecodeJPEG, testfiles::Read(Image(img.path)));
        bool opaque = true;
        for (size_t i = 3; i < d.rgba.size(); i += 4) opaque &= d.rgba[i] == 255;
        EXPECT_TRUE(opaque) << img.path;
    }
    // Grey widens to R = G = B.
    Decoded d = DecodeWith(DecodeJPEG, testfiles::Read(Image("grey.jpg")));
    ASSERT_EQ(d.result, 0);
    bool grey = true;
    for (size_t i = 0; i < d.rgba.size(); i += 4) grey &= d.rgba[i] == d.rgba[i + 1] && d.rgba[i] == d.rgba[i + 2];
    EXPECT_TRUE(grey);
}

namespace {
// The colour at the middle of each quadrant of a decoded quadrants picture, in the order
// top-left, top-right, bottom-left, bottom-right, each as one letter: r(ed), g(reen), b(lue),
// w(hite), or ? when no colour is within 40 of a pure one.
std::string Quadrants(const Decoded& d) {
    std::string out;
    const int xs[] = {d.width / 4, d.width * 3 / 4};
    const int ys[] = {d.height / 4, d.height * 3 / 4};
    for (int y : ys)
        for (int x : xs) {
            const unsigned char* p = &d.rgba[((size_t)y * d.width + x) * 4];
            auto near = [&](int r, int g, int b) {
                return std::abs(p[0] - r) < 40 && std::abs(p[1] - g) < 40 && std::abs(p[2] - b) < 40;
            };
            out += near(255, 0, 0)       ? 'r'
                   : near(0, 255, 0)     ? 'g'
                   : near(0, 0, 255)     ? 'b'
                   : near(255, 255, 255) ? 'w'
                                         : '?';
        }
    return out;
}

// `bytes` bytes of v in the given byte order.
void PutInt(std::vector<unsigned char>& out, uint32_t v, int bytes, bool bigEndian) {
    for (int i = 0; i < bytes; ++i) out.push_back((unsigned char)(v >> 8 * (bigEndian ? bytes - 1 - i : i)));
}

// The file with an APP1 Exif segment put right after SOI, holding a TIFF directory of one
// orientation entry: its type, count and 4-byte value field as given, then `after` (what a field
// that does not fit in 4 bytes points at: offset 26 is its first byte).
std::vector<unsigned char> WithExifEntry(const std::vector<unsigned char>& jpg, bool bigEndian, int type,
                                         uint32_t count, const std::vector<unsigned char>& field,
                                         const std::vector<unsigned char>& after = {}) {
    std::vector<unsigned char> tiff = {bigEndian ? (unsigned char)'M' : (unsigned char)'I',
                                       bigEndian ? (unsigned char)'M' : (unsigned char)'I'};
    PutInt(tiff, 42, 2, bigEndian);
    PutInt(tiff, 8, 4, bigEndian);       // the first directory
    PutInt(tiff, 1, 2, bigEndian);       // one entry
    PutInt(tiff, 0x0112, 2, bigEndian);  // orientation
    PutInt(tiff, (uint32_t)type, 2, bigEndian);
    PutInt(tiff, count, 4, bigEndian);
    tiff.insert(tiff.end(), field.begin(), field.end());
    PutInt(tiff, 0, 4, bigEndian);  // no next directory
    tiff.insert(tiff.end(), after.begin(), after.end());
    std::vector<unsigned char> seg = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
    seg.insert(seg.end(), tiff.begin(), tiff.end());
    seg[2] = (unsigned char)((seg.size() - 2) >> 8);
    seg[3] = (unsigned char)(seg.size() - 2);
    std::vector<unsigned char> out(jpg.begin(), jpg.begin() + 2);
    out.insert(out.end(), seg.begin(), seg.end());
    out.insert(out.end(), jpg.begin() + 2, jpg.end());
    return out;
}

// A value field holding v as an integer of `bytes` bytes, left-justified as TIFF stores it.
std::vector<unsigned char> Field(uint32_t v, int bytes, bool bigEndian) {
    std::vector<unsigned char> f;
    PutInt(f, v, bytes, bigEndian);
    f.resize(4, 0);
    return f;
}

// The orientation stored the usual way, as one 16-bit value.
std::vector<unsigned char> WithOrientation(const std::vector<unsigned char>& jpg, int orientation, bool bigEndian) {
    return WithExifEntry(jpg, bigEndian, 3, 1, Field((uint32_t)orientation, 2, bigEndian));
}
}  // namespace

TEST(DecodeJPEG, ExifOrientationTurnsThePictureUpright) {
    // quadrants.jpg is 32 × 16: red top-left, green top-right, blue bottom-left, white bottom-right.
    // Where each stored corner ends up, worked out from the EXIF definition of each value.
    struct Case {
        int orientation;
        int width, height;
        const char* corners;
    };
    const Case cases[] = {
        {1, 32, 16, "rgbw"}, {2, 32, 16, "grwb"}, {3, 32, 16, "wbgr"}, {4, 32, 16, "bwrg"},
        {5, 16, 32, "rbgw"}, {6, 16, 32, "brwg"}, {7, 16, 32, "wgbr"}, {8, 16, 32, "gwrb"},
        {0, 32, 16, "rgbw"}, {9, 32, 16, "rgbw"},  // values outside 1..8 are ignored
    };
    const std::vector<unsigned char> jpg = testfiles::Read(Image("quadrants.jpg"));
    ASSERT_FALSE(jpg.empty());
    for (const Case& c : cases)
        for (bool big : {false, true}) {
            SCOPED_TRACE("orientation " + std::to_string(c.orientation) + (big ? " MM" : " II"));
            Decoded d = DecodeWith(DecodeJPEG, WithOrientation(jpg, c.orientation, big));
            ASSERT_EQ(d.result, 0);
            EXPECT_EQ(d.width, c.width);
            EXPECT_EQ(d.height, c.height);
            EXPECT_EQ(Quadrants(d), c.corners);
        }
    // A damaged Exif directory (offset past the segment, entry count running off its end) is ignored.
    std::vector<unsigned char> bad = WithOrientation(jpg, 6, false);
    bad[2 + 4 + 6 + 4] = 0xF0;  // first directory offset
    Decoded d = DecodeWith(DecodeJPEG, bad);
    ASSERT_EQ(d.result, 0);
    EXPECT_EQ(Quadrants(d), "rgbw");
    bad = WithOrientation(jpg, 6, false);
    bad[2 + 4 + 6 + 8] = 0xFF;  // entry count
    bad[2 + 4 + 6 + 10] = 0;    // so the only entry's tag no longer matches
    d = DecodeWith(DecodeJPEG, bad);
    ASSERT_EQ(d.result, 0);
    EXPECT_EQ(Quadrants(d), "rgbw");
}

TEST(DecodeJPEG, ExifOrientationIsReadFromEveryIntegerType) {
    const std::vector<unsigned char> jpg = testfiles::Read(Image("quadrants.jpg"));
    ASSERT_FALSE(jpg.empty());
    // 6 (turn back clockwise) stored as BYTE, SHORT, LONG, SBYTE, SSHORT and SLONG.
    const struct { int type, bytes; } types[] = {{1, 1}, {3, 2}, {4, 4}, {6, 1}, {8, 2}, {9, 4}};
    for (bool big : {false, true})
        for (const auto& t : types) {
            SCOPED_TRACE("type " + std::to_string(t.type) + (big ? " MM" : " II"));
            const Decoded d = DecodeWith(DecodeJPEG, WithExifEntry(jpg, big, t.type, 1, Field(6, t.bytes, big)));
            ASSERT_EQ(d.result, 0);
            EXPECT_EQ(d.width, 16);
            EXPECT_EQ(Quadrants(d), "brwg");
        }
    // Values that are not an orientation leave the picture as stored.
    struct Ignored {
        const char* what;
        int type;
        uint32_t count;
        std::vector<unsigned char> field, after;
    };
    const std::vector<unsigned char> six = {'6', 0, 0, 0};
    const Ignored ignored[] = {
        {"negative SBYTE", 6, 1, Field(0xFA, 1, false), {}},
        {"negative SSHORT", 8, 1, Field(0xFFFA, 2, false), {}},
        {"negative SLONG", 9, 1, Field(0xFFFFFFFA, 4, false), {}},
        {"LONG with high bits", 4, 1, Field(0x10006, 4, false), {}},
        {"ASCII", 2, 2, six, {}},
        {"RATIONAL", 5, 1, Field(26, 4, false), {6, 0, 0, 0, 1, 0, 0, 0}},
        {"no value", 3, 0, Field(6, 2, false), {}},
        {"pointing past the segment", 3, 3, Field(28, 4, false), {0, 6, 0}},
    };
    for (const Ignored& c : ignored) {
        SCOPED_TRACE(c.what);
        const Decoded d = DecodeWith(DecodeJPEG, WithExifEntry(jpg, false, c.type, c.count, c.field, c.after));
        ASSERT_EQ(d.result, 0);
        EXPECT_EQ(Quadrants(d), "rgbw");
    }
    // Several values: the first counts, in the entry when they fit in 4 bytes, else where it points.
    Decoded d = DecodeWith(DecodeJPEG, WithExifEntry(jpg, true, 3, 2, {0, 8, 0, 6}));
    EXPECT_EQ(Quadrants(d), "gwrb");
    d = DecodeWith(DecodeJPEG, WithExifEntry(jpg, true, 3, 3, Field(26, 4, true), {0, 6, 0, 8, 0, 1}));
    EXPECT_EQ(Quadrants(d), "brwg");
    d = DecodeWith(DecodeJPEG, WithExifEntry(jpg, false, 4, 2, Field(26, 4, false), {3, 0, 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(Quadrants(d), "wbgr");
    d = DecodeWith(DecodeJPEG, WithExifEntry(jpg, false, 3, 3, Field(27, 4, false), {0, 6, 0}));  // its last 2 bytes
    EXPECT_EQ(Quadrants(d), "brwg");
}

TEST(DecodeJPEG, AdobeCmykIsConvertedToRgb) {
    // ImageMagick writes CMYK the way Adobe's applications do: inverted samples, APP14 marker,
    // YCCK transform.
    Decoded d = DecodeWith(DecodeJPEG, testfiles::Read(Image("quadrants_cmyk.jpg")));
    ASSERT_EQ(d.result, 0);
    EXPECT_EQ(d.width, 32);
    EXPECT_EQ(d.height, 16);
    EXPECT_EQ(Quadrants(d), "rgbw");
    bool opaque = true;
    for (size_t i = 3; i < d.rgba.size(); i += 4) opaque &= d.rgba[i] == 255;
    EXPECT_TRUE(opaque);
}

namespace {
// A 32 × 8 CMYK JPEG of four solid 8 × 8 blocks, written with libjpeg: samples stored as given,
// with or without Adobe's APP14 marker.
std::vector<unsigned char> CmykJpeg(const unsigned char blocks[4][4], bool adobeMarker) {
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = 32;
    info.image_height = 8;
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&info);
    jpeg_set_colorspace(&info, JCS_CMYK);
    jpeg_set_quality(&info, 100, TRUE);
    info.write_Adobe_marker = adobeMarker ? TRUE : FALSE;
    jpeg_start_compress(&info, TRUE);
    unsigned char row[32 * 4];
    for (int x = 0; x < 32; ++x) std::memcpy(row + x * 4, blocks[x / 8], 4);
    while (info.next_scanline < 8) {
        JSAMPROW r = row;
        jpeg_write_scanlines(&info, &r, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<unsigned char> bytes(out, out + size);
    std::free(out);
    return bytes;
}
}  // namespace

TEST(DecodeJPEG, CmykWithAndWithoutTheAdobeMarkerGivesTheRightColours) {
    // Ink amounts: none (white), magenta + yellow (red), cyan (cyan), black.
    const unsigned char ink[4][4] = {{0, 0, 0, 0}, {0, 255, 255, 0}, {255, 0, 0, 0}, {0, 0, 0, 255}};
    const int rgb[4][3] = {{255, 255, 255}, {255, 0, 0}, {0, 255, 255}, {0, 0, 0}};
    unsigned char inverted[4][4];
    for (int b = 0; b < 4; ++b)
        for (int k = 0; k < 4; ++k) inverted[b][k] = (unsigned char)(255 - ink[b][k]);
    // Adobe's form stores inverted samples and says so in APP14; files without the marker hold
    // the same inverted samples and must not come out as their negative (nearly black).
    for (bool adobe : {false, true}) {
        SCOPED_TRACE(adobe ? "Adobe" : "no marker");
        Decoded d = DecodeWith(DecodeJPEG, CmykJpeg(inverted, adobe));
        ASSERT_EQ(d.result, 0);
        ASSERT_EQ(d.width, 32);
        ASSERT_EQ(d.height, 8);
        for (int b = 0; b < 4; ++b) {
            const unsigned char* p = &d.rgba[((size_t)4 * 32 + b * 8 + 4) * 4];
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], rgb[b][k], 6) << "block " << b << " channel " << k;
            EXPECT_EQ(p[3], 255);
        }
    }
}

TEST(DecodeJPEG, WrongFormatsAreRejected) {
    EXPECT_NE(DecodeWith(DecodeJPEG, testfiles::Read(Image(kPngs[2].path))).result, 0);
    EXPECT_NE(DecodeWith(DecodePNG, testfiles::Read(Image(kJpegs[0].path))).result, 0);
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
    Mangle(DecodePNG, testfiles::Read(Image("rgba8_interlaced.png")), true);
    Mangle(DecodePNG, testfiles::Read(Image("pal8_trns.png")), true);
}

TEST(DecodeJPEG, TruncatedAndCorruptFilesFailCleanly) {
    // libjpeg pads a cut-off scan with grey and carries on, so a prefix with a complete header
    // may decode; one without the frame header must not.
    std::vector<unsigned char> baseline = testfiles::Read(Image(kJpegs[0].path));
    Mangle(DecodeJPEG, baseline, false);
    Mangle(DecodeJPEG, testfiles::Read(Image("progressive.jpg")), false);
    Mangle(DecodeJPEG, testfiles::Read(Image("quadrants_cmyk.jpg")), false);
    Mangle(DecodeJPEG, WithOrientation(testfiles::Read(Image("quadrants.jpg")), 6, true), false);
    std::vector<unsigned char> cut(baseline.begin(), baseline.begin() + 20);
    EXPECT_NE(DecodeWith(DecodeJPEG, cut).result, 0);
}

TEST(DecodePNG, AClaimedHugeSizeIsRejectedWithoutAllocating) {
    // The IHDR of a valid file rewritten to 100000 × 100000 (CRC fixed so only the size fails).
    std::vector<unsigned char> png = testfiles::Read(Image(kPngs[2].path));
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

TEST(DecodePNG, AHugeTextOrPaletteChunkIsRefusedWithoutAllocatingIt) {
    // 57-byte files whose first chunk after the header claims 1 GiB. The decode runs in a child
    // process so its peak memory can be read on its own.
    for (const char* name : {"huge_iTXt.png", "huge_zTXt.png", "huge_sPLT.png"}) {
        SCOPED_TRACE(name);
        const std::vector<unsigned char> png = testfiles::Read(Image(name));
        ASSERT_EQ(png.size(), 57u);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            rusage before{}, after{};
            getrusage(RUSAGE_SELF, &before);
            unsigned char* px = 0;
            int w = 0, h = 0;
            const long result = DecodePNG(png.data(), (unsigned int)png.size(), px, w, h);
            getrusage(RUSAGE_SELF, &after);
            const long report[2] = {result, after.ru_maxrss - before.ru_maxrss};
            if (write(fds[1], report, sizeof report) != (ssize_t)sizeof report) _exit(2);
            _exit(0);
        }
        close(fds[1]);
        long report[2] = {-1, -1};
        const ssize_t got = read(fds[0], report, sizeof report);
        close(fds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_EQ(got, (ssize_t)sizeof report);
        EXPECT_NE(report[0], 0);
        EXPECT_LT(report[1], 32 * 1024) << "peak memory grew by " << report[1] << " KiB";
    }
}

TEST(DecodeJPEG, AClaimedHugeSizeIsRejected) {
    std::vector<unsigned char> jpg = testfiles::Read(Image(kJpegs[1].path));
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
