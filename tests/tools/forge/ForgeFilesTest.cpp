// The forged data files: names, exact sizes, decoding back to the drawn
// pictures with the game's decoders, and the same bytes on every run.
#include "game/core/Decode.h"
#include "game/core/Palettes.h"
#include "tools/forge/Forge.h"
#include "tools/forge/Worlds.h"
#include "tests/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include <unistd.h>

using namespace forge;

namespace {

// Forging runs once per test process; every test here shares this one result, and the determinism
// test compares a second in-process run against it.
const Forged& forged() {
    static const Forged f = forgeAll();
    return f;
}

// A missing or unreadable file gives an empty vector rather than an exception, so callers see it
// as a size or content mismatch.
std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A slow, obvious reading of one pixel's palette index from sheet bytes.
unsigned sheetIndex(const uint8_t* image, int w, int h, int planes, int x, int y) {
    // Planes are stored one after another, each h rows of w / 8 bytes, with bit 7 as the leftmost
    // pixel and plane p giving bit p of the index. For example, w = 16, h = 16, plane 1, x = 9, y
    // = 2 reads byte (1 * 16 + 2) * 2 + 1 = 37, bit 6. Only the first five planes count, so a
    // sixth mask plane never enters the index.
    unsigned index = 0;
    for (int p = 0; p < std::min(planes, 5); ++p) {
        const uint8_t byte = image[(size_t(p) * h + y) * (w / 8) + x / 8];
        index |= ((byte >> (7 - x % 8)) & 1u) << p;
    }
    return index;
}

// Converts count palette words into a new vector of the decoders' 16-bit colours.
std::vector<uint16_t> palette565(const uint16_t* words, int count) {
    std::vector<uint16_t> out(static_cast<size_t>(count));
    convertPalette(words, count, out.data());
    return out;
}

}  // namespace

// Checks both directions: every listed file is forged with its listed size, and no forged file is
// missing from the list. The count is pinned at 59, so adding an entry also means changing that
// number.
TEST(ForgeFiles, EveryFileHasItsExactSize) {
    const Forged& f = forged();
    std::set<std::string> expected;
    for (int i = 0; i < kv::dataFileCount; ++i) {
        expected.insert(kv::dataFiles[i].name);
        const auto it = f.files.find(kv::dataFiles[i].name);
        ASSERT_NE(it, f.files.end()) << kv::dataFiles[i].name;
        EXPECT_EQ(it->second.size(), kv::dataFiles[i].bytes) << kv::dataFiles[i].name;
    }
    EXPECT_EQ(kv::dataFileCount, 59);
    for (const auto& entry : f.files) EXPECT_TRUE(expected.count(entry.first)) << "unexpected file " << entry.first;
}

// KORVANE_BIN_DIR comes from the build. A file missing from res reads as empty and fails the size
// check.
TEST(ForgeFiles, TheBuildPutTheSameSetIntoRes) {
    // The build runs the forge into bin/res before this test is built.
    const std::string res = std::string(KORVANE_BIN_DIR) + "/res/";
    for (int i = 0; i < kv::dataFileCount; ++i) {
        const std::vector<uint8_t> bytes = readFile(res + kv::dataFiles[i].name);
        EXPECT_EQ(bytes.size(), kv::dataFiles[i].bytes) << kv::dataFiles[i].name;
    }
    // Content as well as size: the demo recording may later be a recorded
    // one, every other file is what this forge makes.
    for (const auto& entry : forged().files)
        if (entry.first != "AUTO.PAL") {
            EXPECT_TRUE(readFile(res + entry.first) == entry.second) << entry.first;
        }
}

// The process id keeps parallel test runs out of each other's folders, and the first remove_all
// clears anything left by an earlier crash. A nonzero status from system fails the run before any
// comparison.
TEST(ForgeFiles, TwoRunsOfTheProgramWriteIdenticalBytes) {
    namespace fs = std::filesystem;
    const fs::path base = fs::temp_directory_path() / ("forge-determinism-" + std::to_string(::getpid()));
    fs::remove_all(base);
    const std::string forge = std::string(KORVANE_BIN_DIR) + "/forge";
    for (const char* run : {"a", "b"}) {
        const std::string command = "\"" + forge + "\" --out \"" + (base / run).string() + "\"";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    for (int i = 0; i < kv::dataFileCount; ++i) {
        const std::vector<uint8_t> a = readFile((base / "a" / kv::dataFiles[i].name).string());
        const std::vector<uint8_t> b = readFile((base / "b" / kv::dataFiles[i].name).string());
        // Only run a is size-checked; if b has another size, a == b fails.
        EXPECT_EQ(a.size(), kv::dataFiles[i].bytes) << kv::dataFiles[i].name;
        EXPECT_TRUE(a == b) << kv::dataFiles[i].name << " differs between two runs";
    }
    // In-process runs agree as well (no state carried between runs).
    const Forged again = forgeAll();
    // Forging again in the same process must match the cached result exactly, so forgeAll may
    // carry no state from one call to the next.
    EXPECT_TRUE(again.files == forged().files);
    fs::remove_all(base);
}

TEST(ForgeFiles, PreviewWritesContactSheets) {
    namespace fs = std::filesystem;
    const fs::path base = fs::temp_directory_path() / ("forge-preview-" + std::to_string(::getpid()));
    fs::remove_all(base);
    const std::string forge = std::string(KORVANE_BIN_DIR) + "/forge";
    const std::string command =
        "\"" + forge + "\" --out \"" + (base / "res").string() + "\" --preview \"" + (base / "sheets").string() + "\"";
    // A single call writes both the data files and the preview sheets.
    ASSERT_EQ(std::system(command.c_str()), 0);
    // PNG width and height sit big-endian at bytes 16..23 of the file.
    auto size = [&](const char* name) {
        const std::vector<uint8_t> png = readFile((base / "sheets" / name).string());
        EXPECT_GT(png.size(), 24u) << name;
        if (png.size() < 24) return std::pair<uint32_t, uint32_t>(0, 0);
        EXPECT_EQ(png[1], 'P');
        auto word = [&](int at) {
            return uint32_t(png[size_t(at)]) << 24 | uint32_t(png[size_t(at) + 1]) << 16 |
                   uint32_t(png[size_t(at) + 2]) << 8 | png[size_t(at) + 3];
        };
        return std::pair<uint32_t, uint32_t>(word(16), word(20));
    };
    for (int world = 0; world < 4; ++world) {
        const std::string map = "map" + std::to_string(world) + ".png";
        // One tall picture of the whole map: 512 rows of 16 pixels.
        EXPECT_EQ(size(map.c_str()).second, 8192u) << map;
        EXPECT_GT(size(("tiles" + std::to_string(world) + ".png").c_str()).first, 0u);
    }
    for (const char* sheet : {"STORY.png", "END.png", "TEAM.png", "SHIP.png", "MISSILE.png", "TWO.png", "BIGONE.png",
                              "FINAL.png", "DATA.png", "SMALL.png"})
        EXPECT_GT(size(sheet).first, 0u) << sheet;
    fs::remove_all(base);
}

TEST(ForgeFiles, ForgeRejectsBadArguments) {
    const std::string forge = std::string(KORVANE_BIN_DIR) + "/forge";
    // With no arguments the forge must exit with failure.
    EXPECT_NE(std::system(("\"" + forge + "\" 2>/dev/null").c_str()), 0);
    const std::string out = testtmp::MakeFolder("forge-args");
    ASSERT_FALSE(out.empty());
    // A demo path that does not exist must fail the run and leave the output folder without DATA.
    EXPECT_NE(std::system(("\"" + forge + "\" --out \"" + out + "\" --demo /nonexistent 2>/dev/null").c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(out + "/DATA"));  // nothing written on a bad demo recording
    std::filesystem::remove_all(out);
}

TEST(ForgeRoundTrip, EveryPartDecodesToWhatWasDrawn) {
    const Forged& f = forged();
    int parts = 0;
    for (const Part& part : f.parts) {
        ++parts;
        const std::vector<uint8_t>& bytes = f.files.at(part.file);
        const int count = int(part.images.size());
        const size_t pixels = size_t(part.w) * part.h;
        // Strips use 4 colours. Sheets use 1 << planes colours, capped at 32 from 5 planes up,
        // because a sixth plane is the mask. For example, 3 planes give 8 and 6 planes give 32.
        const int paletteCount = part.layout == Layout::strip ? 4 : (part.planes >= 5 ? 32 : 1 << part.planes);
        const std::vector<uint16_t> palette = palette565(part.palette, paletteCount);
        std::vector<uint16_t> out(pixels * count);
        // A part may start partway into its file; the decoder gets only the bytes from that offset
        // on.
        const uint8_t* src = bytes.data() + part.offset;
        const size_t size = bytes.size() - part.offset;
        const int decoded =
            part.layout == Layout::strip
                ? decodeStrip(src, size, out.data(), palette.data(), count, part.h)
                : decodeSheet(src, size, out.data(), palette.data(), count, part.w, part.h, part.planes);
        ASSERT_EQ(decoded, count) << part.title;
        for (int i = 0; i < count; ++i) {
            const Pic& drawn = part.images[size_t(i)];
            ASSERT_EQ(drawn.w, part.w) << part.title;
            ASSERT_EQ(drawn.h, part.h) << part.title;
            for (int y = 0; y < part.h; ++y)
                for (int x = 0; x < part.w; ++x) {
                    const uint8_t index = drawn.at(x, y);
                    // Checking the index first keeps palette[index] in range and catches art drawn
                    // with colours the part's palette lacks.
                    ASSERT_LT(index, paletteCount) << part.title << " image " << i;
                    ASSERT_EQ(out[i * pixels + size_t(y) * part.w + x], palette[index])
                        << part.title << " image " << i << " at " << x << "," << y;
                }
        }
        // Sheets: the reference reader agrees on one pixel per image too.
        if (part.layout == Layout::sheet && count > 0) {
            // Image i starts at i * imageBytes. Only the centre pixel is compared, which checks
            // the decoder's plane and bit order against an independent reading.
            const size_t imageBytes = sheetImageBytes(part.w, part.h, part.planes);
            const int x = part.w / 2, y = part.h / 2;
            for (int i = 0; i < count; ++i)
                EXPECT_EQ(sheetIndex(src + i * imageBytes, part.w, part.h, part.planes, x, y),
                          part.images[size_t(i)].at(x, y))
                    << part.title;
        }
    }
    // A floor on the number of parts, so an empty or truncated part list cannot pass the loop
    // trivially.
    EXPECT_GT(parts, 60);
}

TEST(ForgeRoundTrip, PartsFillTheirFiles) {
    // Every byte of every picture file belongs to a part, apart from the
    // documented unused stretches (DATA outside the font, FINAL's two gaps)
    // and TWO's two common masks.
    const Forged& f = forged();
    std::map<std::string, size_t> covered;
    for (const Part& part : f.parts) {
        // A strip image takes 4 bytes per row; a sheet image takes whatever sheetImageBytes gives
        // for its size and plane count.
        const size_t each =
            part.layout == Layout::strip ? 4 * size_t(part.h) : sheetImageBytes(part.w, part.h, part.planes);
        covered[part.file] += each * part.images.size();
    }
    for (const auto& [name, bytes] : covered) {
        size_t expected = f.files.at(name).size();
        // DATA holds only the font, 64 glyphs of 8 x 10 in one plane, which is 64 * 10 = 640
        // bytes.
        if (name == "DATA") expected = 640;
        if (name == "FINAL") expected -= 1008 + 2880;
        // TWO's masks are one plane each: 128 / 8 * 48 = 768 and 64 / 8 * 39 = 312 bytes.
        if (name == "TWO") expected -= 768 + 312;
        EXPECT_EQ(bytes, expected) << name;
    }
    // 59 - 9 = 50 picture files, each of which must have at least one part.
    EXPECT_EQ(covered.size(), size_t(kv::dataFileCount - 9));  // all but the 4 maps, 4 tables and AUTO.PAL
}

TEST(ForgeRoundTrip, SixPlaneSheetsCarryTheShapeAsMask) {
    // The sixth plane of SMALL, TRANS and the other 6-plane sprites is set
    // exactly where the sprite has a shape; opaque black inside a shape
    // (palette index 17) decodes to 0 without the mask and to 1 with it.
    const Forged& f = forged();
    int blackInside = 0;
    for (const Part& part : f.parts) {
        if (part.layout != Layout::sheet || part.planes != 6) continue;
        const std::vector<uint8_t>& bytes = f.files.at(part.file);
        const int count = int(part.images.size());
        const size_t pixels = size_t(part.w) * part.h;
        std::vector<uint8_t> mask(pixels * count);
        // Plane 5 of 6 is the mask. The decoder must report every image it read.
        ASSERT_EQ(decodeSheetPlane(bytes.data() + part.offset, bytes.size() - part.offset, mask.data(), count, part.w,
                                   part.h, 6, 5),
                  count);
        const std::vector<uint16_t> palette = palette565(part.palette, 32);
        std::vector<uint16_t> image(pixels * count);
        decodeSheet(bytes.data() + part.offset, bytes.size() - part.offset, image.data(), palette.data(), count, part.w,
                    part.h, 6);
        std::vector<uint16_t> masked = image;
        applyMask(masked.data(), mask.data(), masked.size());
        for (int i = 0; i < count; ++i)
            for (size_t p = 0; p < pixels; ++p) {
                const uint8_t index = part.images[size_t(i)].px[p];
                // The mask must be set exactly where the drawn index is not 0, no more and no
                // less.
                ASSERT_EQ(mask[i * pixels + p], index != 0 ? 1 : 0) << part.title;
                // The opaque black index decodes to colour 0, the same as transparency, so only
                // the mask tells the two apart. After applyMask it must become 1, while
                // transparent pixels stay 0.
                if (index == ink::black) {
                    ++blackInside;
                    ASSERT_EQ(image[i * pixels + p], 0);
                    ASSERT_EQ(masked[i * pixels + p], 1);
                }
                if (index == 0) {
                    ASSERT_EQ(masked[i * pixels + p], 0);
                }
            }
    }
    // Makes sure the black-inside case above was exercised at all.
    EXPECT_GT(blackInside, 100) << "the bosses and sprites use opaque black";
}

TEST(ForgeRoundTrip, TransYieldsSixteenShapeMasks) {
    const std::vector<uint8_t>& trans = forged().files.at("TRANS");
    std::vector<uint8_t> masks(16 * 32 * 32);
    ASSERT_EQ(decodeSheetPlane(trans.data(), trans.size(), masks.data(), 16, 32, 32, 6, 5), 16);
    for (int i = 0; i < 16; ++i) {
        int set = 0;
        // Each mask is 32 * 32 = 1024 pixels. The bounds reject both an empty mask and one that is
        // nearly the full square.
        for (int p = 0; p < 32 * 32; ++p) set += masks[size_t(i) * 1024 + p];
        EXPECT_GT(set, 150) << "mask " << i << " is a real shape";
        EXPECT_LT(set, 700) << "mask " << i << " is not a filled square";
    }
}

TEST(ForgeRoundTrip, TwoAndBigOneMasksMakeBlackOpaque) {
    const Forged& f = forged();
    const std::vector<uint16_t> pal1 = palette565(underworldPalette1, 32);
    const std::vector<uint16_t> pal2 = palette565(underworldPalette2, 32);

    // TWO: 8 images of 128 x 48 with their common mask at 30,720; three of
    // 64 x 39 with theirs at 36,168.
    const std::vector<uint8_t>& two = f.files.at("TWO");
    struct Group {
        size_t offset, maskOffset;
        int count, w, h;
    };
    // Offsets follow from the sizes. The 8 images take 8 * 16 * 48 * 5 = 30720 bytes, and their
    // 768-byte mask ends at 31488. The 3 images then take 3 * 8 * 39 * 5 = 4680 bytes, ending at
    // 36168.
    for (const Group& g : {Group{0, 30720, 8, 128, 48}, Group{31488, 36168, 3, 64, 39}}) {
        const size_t n = size_t(g.w) * g.h;
        std::vector<uint16_t> images(n * g.count);
        ASSERT_EQ(
            decodeSheet(two.data() + g.offset, two.size() - g.offset, images.data(), pal2.data(), g.count, g.w, g.h, 5),
            g.count);
        std::vector<uint8_t> mask(n);
        ASSERT_EQ(
            decodeSheetPlane(two.data() + g.maskOffset, two.size() - g.maskOffset, mask.data(), 1, g.w, g.h, 1, 0), 1);
        int inside = 0, outside = 0;
        for (int i = 0; i < g.count; ++i) {
            std::vector<uint16_t> before(images.begin() + i * n, images.begin() + (i + 1) * n);
            applyMask(images.data() + i * n, mask.data(), n);
            for (size_t p = 0; p < n; ++p) {
                // Only pixels that decoded to 0 matter: inside the mask they must turn into 1
                // (opaque black), outside they must stay 0.
                if (before[p] != 0) {
                    continue;
                }
                if (mask[p]) {
                    ++inside;
                    ASSERT_EQ(images[i * n + p], 1);
                } else {
                    ++outside;
                    ASSERT_EQ(images[i * n + p], 0);
                }
            }
        }
        EXPECT_GT(inside, 50) << "black inside the boss shape at offset " << g.offset;
        EXPECT_GT(outside, 50);
    }

    // BIGONE: 4 images of 96 x 32 then 4 of 96 x 48, 6 planes, own masks.
    const std::vector<uint8_t>& big = f.files.at("BIGONE");
    ASSERT_EQ(big.size(), 4 * sheetImageBytes(96, 32, 6) + 4 * sheetImageBytes(96, 48, 6));
    int inside = 0;
    // Each 96 x 32 image is 12 * 32 * 6 = 2304 bytes, so the second group starts at 4 * 2304 =
    // 9216. The mask is each image's own plane 5, so maskOffset is unused here.
    for (const Group& g : {Group{0, 0, 4, 96, 32}, Group{9216, 0, 4, 96, 48}}) {
        const size_t n = size_t(g.w) * g.h;
        std::vector<uint16_t> images(n * g.count);
        std::vector<uint8_t> masks(n * g.count);
        ASSERT_EQ(
            decodeSheet(big.data() + g.offset, big.size() - g.offset, images.data(), pal1.data(), g.count, g.w, g.h, 6),
            g.count);
        ASSERT_EQ(decodeSheetPlane(big.data() + g.offset, big.size() - g.offset, masks.data(), g.count, g.w, g.h, 6, 5),
                  g.count);
        const std::vector<uint16_t> before = images;
        applyMask(images.data(), masks.data(), images.size());
        for (size_t p = 0; p < images.size(); ++p) {
            if (before[p] != 0) continue;
            ASSERT_EQ(images[p], masks[p] ? 1 : 0);
            inside += masks[p];
        }
    }
    EXPECT_GT(inside, 100);
}

TEST(ForgeRoundTrip, AlternatePaletteTilesOfTheFortress) {
    // Tile-set 3 slot 256 + 154 is BACK3F.B tile 154 in the alternate
    // palette; slot 256 + 153 the same file's tile 153 in the world's own.
    const Forged& f = forged();
    const std::vector<uint8_t>& fast = f.files.at("BACK3F.B");
    const std::vector<uint16_t> own = palette565(underworldPalette3, 32);
    const std::vector<uint16_t> alt = palette565(alternatePalette, 32);
    uint16_t tile154[256], tile153[256];
    // A 16 x 16 tile in 5 planes is 2 * 16 * 5 = 160 bytes, so tile 154 starts at 154 * 160. Only
    // one tile's bytes are passed to the decoder.
    ASSERT_EQ(decodeSheet(fast.data() + 154 * 160, 160, tile154, alt.data(), 1, 16, 16, 5), 1);
    ASSERT_EQ(decodeSheet(fast.data() + 153 * 160, 160, tile153, own.data(), 1, 16, 16, 5), 1);
    const Part* back3f = nullptr;
    for (const Part& p : f.parts)
        if (p.file == "BACK3F.B") back3f = &p;
    ASSERT_NE(back3f, nullptr);
    for (int p = 0; p < 256; ++p) {
        EXPECT_EQ(tile154[p], alt[back3f->images[154].px[size_t(p)]]);
        EXPECT_EQ(tile153[p], own[back3f->images[153].px[size_t(p)]]);
    }
    // The glowing pit is drawn in the entries the alternate palette makes red.
    int hot = 0;
    // Counts pixels of the alternate-palette tiles drawn in entries 16, 20, 28 or 1; more than 500
    // means the pit is really drawn in those entries.
    for (int t : alternateTiles())
        for (uint8_t index : back3f->images[size_t(t)].px)
            hot += index == 16 || index == 20 || index == 28 || index == 1;
    EXPECT_GT(hot, 500);
}
