// Loading the data files: missing and short files, the credits picture in the
// narrow mode, and determinism with golden picture hashes over synthetic data.
#include "CoreTestSupport.h"
#include "game/core/Palettes.h"

#include <cstring>
#include <set>
#include <vector>

using namespace kv;
using coretest::CoreFixture;

namespace {

uint64_t hashOf(const uint16_t* p) {
    uint64_t h = 1469598103934665603ull;
    for (int i = 0; i < frameWidth * frameHeight; i++) {
        h ^= p[i];
        h *= 1099511628211ull;
    }
    return h;
}

class Data : public CoreFixture {};

TEST_F(Data, MissingFolderLoadsZeroesAndPlays) {
    load(std::string(::testing::TempDir()) + "korvane_missing_res/");
    for (int i = 0; i < 256; i++) EXPECT_EQ(gfx.rndTable[i], 0);
    EXPECT_EQ(gfx.glyphs[0], 0);
    startGame(true);
    for (int i = 0; i < 3000; i++) ASSERT_NE(step(), nullptr) << "step " << i;
    EXPECT_EQ(world.gameMode, modePlay);
    EXPECT_GT(world.scrollLine, 1000);
}

TEST_F(Data, ShortFilesAreZeroFilledBeyondTheirEnd) {
    std::string dir = coretest::makePatternFolder("short");
    // Cut a stage map and the random table short.
    FILE* f = fopen((dir + "STAGE0").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    for (int i = 0; i < 10; i++) fputc(0x9F, f);
    fclose(f);
    f = fopen((dir + "RND").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputc(7, f);
    fputc(9, f);
    fclose(f);
    load(dir);
    EXPECT_EQ(gfx.maps[0][9], 0x9F);
    EXPECT_EQ(gfx.maps[0][10], 0);
    EXPECT_EQ(gfx.maps[0][24575], 0);
    EXPECT_EQ(gfx.rndTable[1], 9);
    EXPECT_EQ(gfx.rndTable[2], 0);
    startGame(false);
    for (int i = 0; i < 2000; i++) ASSERT_NE(step(), nullptr);
}

TEST_F(Data, TablesAreReadBigEndian) {
    std::string dir = coretest::makePatternFolder("tables");
    FILE* f = fopen((dir + "OUTIN").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const uint8_t words[] = {0x00, 0x05, 0xFF, 0xFE, 0x12, 0x34};
    fwrite(words, 1, sizeof words, f);
    for (int i = 6; i < 202; i++) fputc(0, f);
    fclose(f);
    load(dir);
    EXPECT_EQ(gfx.outin[0], 5);
    EXPECT_EQ(gfx.outin[1], -2);
    EXPECT_EQ(gfx.outin[2], 0x1234);
}

TEST_F(Data, CreditsPictureNarrowedInThe256PixelMode) {
    std::string dir = coretest::makePatternFolder("team");
    kv::resetCore();
    frameWidth = 256;
    setResourceFolder(dir.c_str());
    ASSERT_TRUE(loadGraphics(false, 4));
    EXPECT_EQ(gfx.teamWidth, 512);
    EXPECT_EQ(gfx.teamHeight, 256);
    for (int y : {0, 27, 228, 255})
        for (int x = 0; x < 512; x++) ASSERT_EQ(gfx.team[y * 512 + x], 0) << x << "," << y;
    freeGraphics();
    frameWidth = 288;
    ASSERT_TRUE(loadGraphics(false, 4));
    EXPECT_EQ(gfx.teamWidth, 640);
    EXPECT_EQ(gfx.teamHeight, 200);
}

TEST_F(Data, NarrowModeDropsOneColumnInNine) {
    load(std::string(::testing::TempDir()) + "korvane_missing_res/");
    frameWidth = 256;
    world.cameraX = 256;
    std::vector<int> dropped;
    for (int s = 0; s < 288; s++)
        if (destColumn(s) < 0) dropped.push_back(s);
    ASSERT_EQ(dropped.size(), 32u);
    EXPECT_EQ(dropped[0], 8);
    EXPECT_EQ(dropped[1], 17);
    world.cameraX = 257;
    EXPECT_LT(destColumn(7), 0);
    EXPECT_LT(destColumn(16), 0);
    EXPECT_GE(destColumn(8), 0);
    frameWidth = 288;
}

// Runs a one-player game on the pattern data with fixed input and returns the hashes.
std::vector<uint64_t> playHashes(int steps) {
    std::vector<uint64_t> out;
    startGame(false);
    for (int i = 0; i < steps; i++) {
        setInputBits(0, (uint8_t)((i / 40) % 2 ? inLeft | inFire : inRight | inUp | inFire));
        const uint16_t* p = step();
        out.push_back(p ? hashOf(p) : 0);
    }
    return out;
}

TEST_F(Data, SameInputGivesIdenticalPictures) {
    load(coretest::makePatternFolder("determinism"));
    auto a = playHashes(1500);
    auto b = playHashes(1500);
    EXPECT_EQ(a, b);
    std::set<uint64_t> distinct(a.begin(), a.end());
    EXPECT_GT(distinct.size(), 1000u) << "the pictures change from step to step";
}

// Golden hashes over the synthetic pattern data: the opening curtain, a play frame
// with the heads-up display, and a transition page. A change here means the pictures
// the core paints have changed.
TEST_F(Data, GoldenPictureHashes) {
    load(coretest::makePatternFolder("golden"));
    auto h = playHashes(400);
    EXPECT_EQ(h[60], 0x69c4c5eb7ceda8c6ull) << std::hex << h[60];
    EXPECT_EQ(h[399], 0x5c2317adf5db39a3ull) << std::hex << h[399];
    world.nextWorld = 1;
    world.worldChange = true;
    startWorldChange();
    const uint16_t* p = nullptr;
    for (int i = 0; i < 120; i++) p = step();
    ASSERT_EQ(world.gameMode, modePage);
    EXPECT_EQ(hashOf(p), 0x1c0b79a39d66b8c8ull) << std::hex << hashOf(p);
}

}  // namespace

namespace {

// The Nova's particles and missiles must never be mistaken for enemy fire: not one of their
// colours appears in any enemy shot (bullets, the second kind, small shots, seekers), and their
// shape differs from the bullets' in every image and variant.
TEST_F(Data, NovaParticlesShareNoColourOrShapeWithEnemyShots) {
    load(coretest::makePatternFolder("nova"));
    auto colours = [](const uint16_t* p, size_t n, std::set<uint16_t>& into) {
        for (size_t i = 0; i < n; i++)
            if (p[i]) into.insert(p[i]);
    };
    const Sheet& nova = gfx.sheets[shNovaParticle];
    ASSERT_EQ(nova.count, 32);
    std::set<uint16_t> novaColours, enemyColours;
    colours(nova.pixels, (size_t)nova.count * nova.width * nova.height, novaColours);
    for (int id : {shBullet, shShot2, shSmallShot}) {
        const Sheet& sh = gfx.sheets[id];
        ASSERT_GT(sh.count, 0);
        colours(sh.pixels, (size_t)sh.count * sh.width * sh.height, enemyColours);
    }
    colours(gfx.seeker, 8 * 32 * 16 * 12, enemyColours);
    EXPECT_GE(novaColours.size(), 4u);
    for (uint16_t c : novaColours) EXPECT_EQ(enemyColours.count(c), 0u) << std::hex << c;
    const Sheet& bullet = gfx.sheets[shBullet];
    for (int i = 0; i < nova.count; i++)
        for (int b = 0; b < bullet.count; b++) {
            int differ = 0;
            for (int k = 0; k < 256; k++) differ += (nova.image(i)[k] != 0) != (bullet.image(b)[k] != 0);
            EXPECT_GE(differ, 12) << "nova image " << i << " against bullet " << b;
        }
}

TEST_F(Data, SecondLoadKeepsWhatIsThereAndReloadOnlyRebuildsTheCredits) {
    std::string dir = coretest::makePatternFolder("reload");
    load(dir);
    const uint16_t* tiles = gfx.underTiles[0];
    uint16_t marked = gfx.underTiles[0][1000] ^ 0x5555;
    gfx.underTiles[0][1000] = marked;
    ASSERT_TRUE(loadGraphics(false, 6));
    EXPECT_EQ(gfx.underTiles[0], tiles) << "buffers are made only when missing";
    EXPECT_EQ(gfx.underTiles[0][1000], marked) << "and what is loaded is not decoded again";
    // A change to the 256-pixel mode: the credits picture is rebuilt in its narrow form.
    freeCreditsPicture();
    frameWidth = 256;
    ASSERT_TRUE(loadGraphics(true, 6));
    EXPECT_EQ(gfx.teamWidth, 512);
    EXPECT_EQ(gfx.underTiles[0][1000], marked);
    frameWidth = 288;
}

}  // namespace

#include <random>

namespace {

// Every data file filled with random bytes: random map words (marker words among
// them), random tables and pictures. The core must play on without reading out of
// bounds (the sanitizer build checks that) in every mode.
TEST_F(Data, RandomDataFilesPlayInEveryMode) {
    for (unsigned seed : {1u, 2u, 3u}) {
        std::string dir = coretest::makePatternFolder("random" + std::to_string(seed));
        std::mt19937 gen(seed);
        std::vector<std::pair<std::string, size_t>> all;
        for (const kv::DataFile& file : kv::dataFiles) all.emplace_back(file.name, file.bytes);
        for (auto& [name, bytes] : all) {
            FILE* f = fopen((dir + name).c_str(), "wb");
            ASSERT_NE(f, nullptr);
            for (size_t i = 0; i < bytes; i++) fputc((int)(gen() & 255), f);
            fclose(f);
        }
        for (int mode = 0; mode < 3; mode++) {
            load(dir, 6);
            setDifficulty((int)seed % 4);
            if (mode == 0)
                startGame(true);
            else if (mode == 1)
                startDemo();
            else
                startEnding();
            world.invulnerableCheat = mode == 0;
            int pictures = 0;
            for (int i = 0; i < 4000 && world.gameMode != modeLeave; i++) {
                setInputBits(0, (uint8_t)(gen() & 63));
                setInputBits(1, (uint8_t)(gen() & 63));
                pictures += step() != nullptr;
            }
            EXPECT_EQ(pictures, 4000) << "seed " << seed << " mode " << mode << ": every step paints a picture";
            freeGraphics();
        }
    }
}

}  // namespace

namespace {
std::string freshFolder(const std::string& tag) {
    std::string dir = std::string(::testing::TempDir()) + "korvane_files_" + tag + "_" + std::to_string(getpid()) + "/";
    mkdir(dir.c_str(), 0700);
    return dir;
}
void writeZeros(const std::string& path, size_t bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::vector<char> zeros(bytes, 0);
    if (bytes) {
        EXPECT_EQ(fwrite(zeros.data(), 1, bytes, f), bytes);
    }
    fclose(f);
}
}  // namespace

// The list of data files matches what the loader reads: the forged files have exactly the
// listed sizes, every file a load reads is listed, and a load from the forged folder finds
// nothing missing.
TEST_F(Data, TheDataFileListIsWhatTheLoaderReads) {
    const std::string res = std::string(KORVANE_BIN_DIR) + "/res/";
    for (int i = 0; i < dataFileCount; i++) {
        struct stat st;
        ASSERT_EQ(stat((res + dataFiles[i].name).c_str(), &st), 0) << dataFiles[i].name;
        EXPECT_EQ((uint32_t)st.st_size, dataFiles[i].bytes) << dataFiles[i].name;
    }
    EXPECT_TRUE(findDataFileProblems(res.c_str()).empty());

    // From an empty folder every file the loader reads is reported missing: all are listed.
    load(freshFolder("empty"));
    for (int s = 1; s <= 3; s++) loadSurfaceSet(s == 1 ? surfacePalette1 : s == 2 ? surfacePalette2 : surfacePalette3);
    std::set<std::string> listed;
    for (int i = 0; i < dataFileCount; i++) listed.insert(std::string(dataFiles[i].name) + ": missing");
    ASSERT_GT(loadProblems().size(), 40u);
    for (const std::string& p : loadProblems()) EXPECT_TRUE(listed.count(p)) << p;
    freeGraphics();

    load(res);
    EXPECT_TRUE(loadProblems().empty()) << loadProblems()[0];
}

// A missing, cut or replaced file is named with what is wrong with it, both by the check a
// front end makes before loading and by the loader, which reads on with zeros.
TEST_F(Data, MissingAndShortFilesAreNamed) {
    const std::string dir = freshFolder("damaged");
    for (int i = 0; i < dataFileCount; i++) writeZeros(dir + dataFiles[i].name, dataFiles[i].bytes);
    unlink((dir + "SHIP").c_str());
    writeZeros(dir + "DATA", 1000);
    unlink((dir + "RND").c_str());
    mkdir((dir + "RND").c_str(), 0700);  // a folder where a file should be
    writeZeros(dir + "STAGE2", 0);
    const std::vector<std::string> expected = {"DATA: 1000 of 83696 bytes", "RND: missing", "SHIP: missing",
                                               "STAGE2: 0 of 24576 bytes"};
    EXPECT_EQ(findDataFileProblems(dir.c_str()), expected);
    load(dir);
    std::set<std::string> seen(loadProblems().begin(), loadProblems().end());
    EXPECT_TRUE(seen.count("DATA: 1000 of 83696 bytes"));
    EXPECT_TRUE(seen.count("SHIP: missing"));
    EXPECT_TRUE(seen.count("STAGE2: 0 of 24576 bytes"));
    EXPECT_EQ(findDataFileProblems((dir + "nowhere/").c_str()).size(), (size_t)dataFileCount);
}
