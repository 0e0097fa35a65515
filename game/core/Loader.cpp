// Loads the data files of the older game and decodes them once into the buffers
// the core draws from. Every file has a fixed size; a missing or short file leaves
// its unread bytes zero (pictures then stay transparent) and loading carries on.
#include "game/core/Builtins.h"
#include "game/core/CoreLocal.h"
#include "game/core/DataFiles.h"
#include "game/core/Decode.h"
#include "game/core/Palettes.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace kv {

// The single store of decoded graphics; freeGraphics resets it to this default state.
Graphics gfx;

namespace {

// Every data file is read whole into the first part of scratch; the 16384 bytes after it hold
// decoded masks, so a mask can be built while the file data it comes from stays in place.
constexpr size_t scratchFileBytes = 120000;
constexpr size_t scratchBytes = scratchFileBytes + 16384;  // file data + mask work area
static_assert(largestDataFile() <= scratchFileBytes, "every data file fits the scratch buffer whole");
std::string resourceFolder = "res/";
// True only while loadSurfaceSet re-decodes the surface set.
bool replaceInPlace = false;
// Distinct problem lines from readDataFile, in the order found; cleared on every full load.
std::vector<std::string> problems;
int surfacePalette = -1;  // underworlds completed for the surface set's colours; -1 not decoded

// got < 0 means the file could not be opened, e.g. "SHIP: missing"; otherwise the line gives the
// bytes read against the bytes expected.
std::string describeProblem(const char* name, long long got, uint32_t bytes) {
    if (got < 0) return std::string(name) + ": missing";
    return std::string(name) + ": " + std::to_string(got) + " of " + std::to_string(bytes) + " bytes";
}

// Reads the whole data file `name` (its size from the table) into `dest`.
size_t readWhole(const char* name, uint8_t* dest) {
    return readDataFile(name, dest, dataFileBytes(name));
}

template <class T>
T* allocZero(size_t n) {
    // nothrow new yields null on allocation failure, which every caller checks and turns into a
    // failed load.
    T* p = new (std::nothrow) T[n];
    if (p) memset(p, 0, n * sizeof(T));
    return p;
}

void pal565(const uint16_t* words, int n, uint16_t* out) {
    convertPalette(words, n, out);
}

// Hands each decoded image to the host's hook; group 5 is never registered, and the last argument
// is true for groups 2 and 3 only.
void registerImages(const uint16_t* pixels, int count, int w, int h, int group, const uint16_t* mask = nullptr) {
    if (!hooks.registerImage || group == 5) return;
    for (int i = 0; i < count; i++)
        hooks.registerImage(pixels + (size_t)i * w * h, w, h, group, 0, mask, group >= 2 && group <= 3);
}

// An existing pixel buffer is kept rather than reallocated, so a sheet must be requested again
// with the same count and size it was first allocated with.
bool allocSheet(int id, int count, int w, int h) {
    Sheet& s = gfx.sheets[id];
    if (!s.pixels) s.pixels = allocZero<uint16_t>((size_t)count * w * h);
    if (!s.pixels) return false;
    s.count = count;
    s.width = w;
    s.height = h;
    return true;
}

// Reads `name` into the scratch buffer and decodes it as a sheet into sheet `id`.
bool sheetFile(const char* name, int id, int count, int w, int h, int planes, const uint16_t* paletteWords, int group) {
    if (!allocSheet(id, count, w, h)) return false;
    const size_t bytes = dataFileBytes(name);
    size_t got = readDataFile(name, gfx.scratch, bytes);
    uint16_t pal[32];
    pal565(paletteWords, 32, pal);
    decodeSheet(gfx.scratch, got > bytes ? bytes : bytes, gfx.sheets[id].pixels, pal, count, w, h, planes);
    registerImages(gfx.sheets[id].pixels, count, w, h, group);
    return true;
}

// Decodes one bit plane of the file data still in scratch into the work area behind it and applies
// it to the sheet's images. With `shared` one mask serves every image; otherwise image i takes
// mask i. Example: the TWO body mask is 128 x 48 = 6144 bytes and the four BIGONE masks 4 x 96 x
// 32 = 12288, both within the 16384-byte area; a larger request returns without masking.
void applySheetMask(int id, size_t offset, size_t bytes, int maskW, int maskH, int planes, int plane, bool shared) {
    Sheet& s = gfx.sheets[id];
    uint8_t* mask = gfx.scratch + scratchFileBytes;
    int n = shared ? 1 : s.count;
    if ((size_t)n * maskW * maskH > scratchBytes - scratchFileBytes) return;
    decodeSheetPlane(gfx.scratch + offset, bytes, mask, n, maskW, maskH, planes, plane);
    for (int i = 0; i < s.count; i++)
        applyMask(s.pixels + (size_t)i * s.width * s.height, mask + (shared ? 0 : (size_t)i * maskW * maskH),
                  (size_t)s.width * s.height);
}

// Tile sets hold 512 tiles of 16 x 16: the first file fills tiles 0..255 and the second 256..511,
// each tile 160 bytes of five planes.
bool loadTileSet(uint16_t*& tiles, const char* first, const char* second, const uint16_t* paletteWords) {
    if (!tiles) tiles = allocZero<uint16_t>(512 * 256);
    if (!tiles) return false;
    uint16_t pal[32];
    pal565(paletteWords, 32, pal);
    if (hooks.startNewAtlasFor) hooks.startNewAtlasFor(0);
    decodeSheet(gfx.scratch, readWhole(first, gfx.scratch), tiles, pal, 256, 16, 16, 5);
    decodeSheet(gfx.scratch, readWhole(second, gfx.scratch), tiles + 256 * 256, pal, 256, 16, 16, 5);
    registerImages(tiles, 512, 16, 16, 0);
    return true;
}

bool loadStrips() {
    uint16_t pal[4];
    // Ships: 5 colour variants of 14 halves of 16 x 30, per player.
    readWhole("SHIP", gfx.scratch);
    for (int p = 0; p < 2; p++) {
        if (!gfx.shipImages[p]) gfx.shipImages[p] = allocZero<uint16_t>(5 * 14 * 16 * 30);
        if (!gfx.shipImages[p]) return false;
        for (int v = 0; v < 5; v++) {
            pal565(p == 0 ? shipPalettes1[v] : shipPalettes2[v], 4, pal);
            decodeStrip(gfx.scratch, dataFileBytes("SHIP"), gfx.shipImages[p] + v * 14 * 480, pal, 14, 30);
        }
        registerImages(gfx.shipImages[p], 70, 16, 30, 3);
    }
    readWhole("SHIPEXP", gfx.scratch);
    for (int p = 0; p < 2; p++) {
        if (!gfx.shipExplosion[p]) gfx.shipExplosion[p] = allocZero<uint16_t>(10 * 2 * 16 * 60);
        if (!gfx.shipExplosion[p]) return false;
        for (int f = 0; f < 10; f++) {
            pal565(shipExplosionPalettes[f], 4, pal);
            // Each explosion frame is 480 bytes of the file with its own palette, giving two 16 x
            // 60 halves (1920 pixels) per frame.
            decodeStrip(gfx.scratch + f * 480, 480, gfx.shipExplosion[p] + f * 1920, pal, 2, 60);
        }
        registerImages(gfx.shipExplosion[p], 20, 16, 60, 3);
    }
    // Ready and game-over pictures: the key colour becomes a warm vertical gradient.
    if (!gfx.readyPictures) gfx.readyPictures = allocZero<uint16_t>(10 * 16 * 48);
    if (!gfx.readyPictures) return false;
    readWhole("READY", gfx.scratch);
    pal565(readyPalette, 4, pal);
    decodeStrip(gfx.scratch, dataFileBytes("READY"), gfx.readyPictures, pal, 10, 48);
    static const uint16_t gradientWords[6] = {0xFF8, 0xFE6, 0xFC4, 0xFA2, 0xF81, 0xE60};
    // Gradient rows change at rows 8, 16, 24, 32 and 40, giving six bands over the 48 rows; 768
    // pixels are one 16 x 48 picture.
    static const uint8_t gradientBreaks[5] = {8, 16, 24, 32, 40};
    uint16_t gradient[6];
    pal565(gradientWords, 6, gradient);
    for (int i = 0; i < 10; i++) recolourKey(gfx.readyPictures + i * 768, 16, 48, gradient, 6, gradientBreaks, 5);
    // Seeker missile: 32 directions in 8 flash variants.
    if (!gfx.seeker) gfx.seeker = allocZero<uint16_t>(8 * 32 * 16 * 12);
    if (!gfx.seeker) return false;
    readWhole("SEAK", gfx.scratch);
    for (int v = 0; v < 8; v++) {
        pal565(seekerPalettes[v], 4, pal);
        decodeStrip(gfx.scratch, dataFileBytes("SEAK"), gfx.seeker + v * 32 * 192, pal, 32, 12);
    }
    registerImages(gfx.seeker, 256, 16, 12, 3);
    // Player missiles: 17 images of varying height, 4 colour variants each.
    if (!gfx.missile) gfx.missile = allocZero<uint16_t>(4 * dataFileBytes("MISSILE") / 4 * 16);
    if (!gfx.missile) return false;
    readWhole("MISSILE", gfx.scratch);
    for (int v = 0; v < 4; v++)
        for (int i = 0; i < 17; i++) {
            // missileOffsets are byte offsets into the file with 4 bytes per 16-pixel row, so an
            // image's height is its byte length / 4 and its pixels begin start / 4 rows into its
            // variant.
            int start = ::missileOffsets[i], h = (::missileOffsets[i + 1] - start) / 4;
            pal565(missilePalettesFor(i)[v], 4, pal);
            uint16_t* image = gfx.missile + (size_t)v * 415 * 16 + start / 4 * 16;
            decodeStrip(gfx.scratch + start, (size_t)h * 4, image, pal, 1, h);
            // Each image on its own: the images of the strip differ in height.
            registerImages(image, 1, 16, h, 3);
        }
    return true;
}

bool loadBuiltins() {
    uint8_t bytes[512];
    uint16_t pal[4];
    struct B {
        int which, id, variants, count, height;
        const uint16_t (*palettes)[4];
    };
    // Each built-in strip is decoded in eight colour variants stored one after another; the small
    // shot reuses the bullet palettes.
    const B list[] = {
        {builtinBullet, shBullet, 8, 4, 16, bulletPalettes},
        {builtinShot2, shShot2, 8, 4, 16, shot2Palettes},
        {builtinNova, shNovaParticle, 8, 4, 16, novaPalettes},
        {builtinSmallShot, shSmallShot, 8, 1, 7, bulletPalettes},
    };
    for (const B& b : list) {
        size_t n = builtinStrip(b.which, bytes);
        if (!allocSheet(b.id, b.variants * b.count, 16, b.height)) return false;
        for (int v = 0; v < b.variants; v++) {
            pal565(b.palettes[v], 4, pal);
            decodeStrip(bytes, n, gfx.sheets[b.id].pixels + (size_t)v * b.count * 16 * b.height, pal, b.count,
                        b.height);
        }
        registerImages(gfx.sheets[b.id].pixels, b.variants * b.count, 16, b.height, 3);
    }
    // Heads-up icons and the Nova icon: key colour recoloured into gradients.
    static const uint16_t hudWords[4] = {0x000, 0xFFD, 0x555, 0x333};
    pal565(hudWords, 4, pal);
    size_t n = builtinStrip(builtinHudIcons, bytes);
    if (!allocSheet(shHudIcons, 6, 16, 9)) return false;
    decodeStrip(bytes, n, gfx.sheets[shHudIcons].pixels, pal, 6, 9);
    static const uint16_t labelWords[3] = {0xFE4, 0xFB2, 0xF71};
    static const uint16_t life1Words[3] = {0xDDF, 0x9AF, 0x66D};
    static const uint16_t life2Words[3] = {0xFDA, 0xEA6, 0xC74};
    static const uint8_t breaks[2] = {4, 6};
    uint16_t g[3];
    pal565(labelWords, 3, g);
    // Icons 0..3 take the label gradient and 4 and 5 the player 1 and player 2 life gradients;
    // bands change at rows 4 and 6, and 144 pixels are one 16 x 9 icon.
    for (int i = 0; i < 4; i++) recolourKey(gfx.sheets[shHudIcons].pixels + i * 144, 16, 9, g, 3, breaks, 2);
    pal565(life1Words, 3, g);
    recolourKey(gfx.sheets[shHudIcons].pixels + 4 * 144, 16, 9, g, 3, breaks, 2);
    pal565(life2Words, 3, g);
    recolourKey(gfx.sheets[shHudIcons].pixels + 5 * 144, 16, 9, g, 3, breaks, 2);
    registerImages(gfx.sheets[shHudIcons].pixels, 6, 16, 9, 4);
    // The Nova icon takes a new palette on every row: the blast's ice blue, white at the tip and
    // deepening below, with an orange flame in its last two rows.
    n = builtinStrip(builtinNovaIcon, bytes);
    if (!allocSheet(shNovaIcon, 1, 16, 13)) return false;
    static const uint16_t iconOutline[13] = {0x9EF, 0x8DF, 0x8DF, 0x7CF, 0x7CF, 0x6BE, 0x6BE,
                                             0x5AE, 0x59D, 0x48C, 0x47B, 0x000, 0x000};
    static const uint16_t iconBody[13] = {0xFFF, 0xEFF, 0xDFF, 0xCFF, 0xBFF, 0xAEF, 0x9EF,
                                          0x8DF, 0x7CF, 0x6BF, 0x5AE, 0x000, 0x000};
    // Thirteen four-entry palettes, one per row: entry 0 stays 0 (transparent), entries 1 and 2
    // come from the tables, and entry 3 is white except in rows 11 and 12.
    uint16_t rowWords[13 * 4], rows565[13 * 4];
    for (int r = 0; r < 13; r++) {
        rowWords[r * 4] = 0;
        rowWords[r * 4 + 1] = iconOutline[r];
        rowWords[r * 4 + 2] = iconBody[r];
        rowWords[r * 4 + 3] = r == 11 ? 0xFB0 : r == 12 ? 0xF60 : 0xFFF;
    }
    pal565(rowWords, 13 * 4, rows565);
    decodeStripRowPalettes(bytes, n, gfx.sheets[shNovaIcon].pixels, rows565, 1, 13);
    registerImages(gfx.sheets[shNovaIcon].pixels, 1, 16, 13, 4);
    // The percent sign is decoded with white in all three visible entries and is not registered
    // with the host.
    n = builtinStrip(builtinPercent, bytes);
    if (!allocSheet(shPercent, 1, 16, 10)) return false;
    static const uint16_t percentWords[4] = {0x000, 0xFFD, 0xFFD, 0xFFD};
    pal565(percentWords, 4, pal);
    decodeStrip(bytes, n, gfx.sheets[shPercent].pixels, pal, 1, 10);
    return true;
}

bool loadPlaySheets() {
    struct S {
        const char* name;
        int id, count, w, h, planes;
        const uint16_t* pal;
        int group;
    };
    const S list[] = {
        {"GREEN", shGreen, 13, 48, 48, 5, underworldPalette1, 1},
        {"LIGHT", shLight, 26, 16, 16, 5, underworldPalette1, 1},
        {"SHADE", shShade, 26, 16, 16, 5, underworldPalette1, 1},
        {"BRAIN", shBrain, 18, 64, 48, 5, underworldPalette1, 1},
        {"SHELTER", shShelter, 10, 32, 48, 5, underworldPalette2, 1},
        {"BEAN", shBean, 21, 48, 64, 5, underworldPalette2, 1},
        {"SKY", shSky, 14, 48, 48, 5, underworldPalette2, 1},
        {"HEAD", shHead, 9, 32, 48, 5, underworldPalette3, 1},
        {"HIDE", shHide, 16, 64, 64, 5, underworldPalette3, 1},
        {"BLOOD", shBlood, 12, 64, 64, 5, alternatePalette, 1},
        {"MOUTH", shMouth, 12, 32, 32, 5, underworldPalette3, 1},
        {"SMALL", shSmall, 32, 32, 32, 6, mainPalette, 2},
        {"EXPLO", shExplo, 8, 32, 32, 6, mainPalette, 2},
        {"SWING", shSwing, 10, 32, 32, 6, mainPalette, 2},
        {"WEAPON", shWeapon, 11, 32, 44, 6, mainPalette, 2},
        {"BOX", shBox, 12, 16, 16, 6, mainPalette, 2},
        {"TRANS", shTrans, 16, 32, 32, 6, mainPalette, 2},
        {"SCARPIO", shScarpio, 6, 64, 50, 6, underworldPalette1, 2},
        {"BUG", shBug, 13, 16, 16, 6, underworldPalette2, 2},
    };
    for (const S& s : list) {
        if (!sheetFile(s.name, s.id, s.count, s.w, s.h, s.planes, s.pal, s.group)) return false;
        // sheetFile has just left TRANS in scratch, so its sixth plane (index 5) can be decoded
        // again as one byte per pixel without rereading the file.
        if (s.id == shTrans) {
            // The cloaked flyers are drawn through the sixth planes as byte masks.
            if (!gfx.transMasks) gfx.transMasks = allocZero<uint8_t>(16 * 32 * 32);
            if (!gfx.transMasks) return false;
            decodeSheetPlane(gfx.scratch, dataFileBytes("TRANS"), gfx.transMasks, 16, 32, 32, 6, 5);
        }
    }
    // TWO: the underworld-2 boss, body and turret, each with one shared mask.
    uint16_t pal[32];
    pal565(underworldPalette2, 32, pal);
    if (!allocSheet(shTwoBody, 8, 128, 48) || !allocSheet(shTwoTurret, 3, 64, 39)) return false;
    readWhole("TWO", gfx.scratch);
    // TWO layout, at 5 planes per pixel: body 8 x 128 x 48 x 5 / 8 = 30720 bytes, its one-plane
    // mask 128 x 48 / 8 = 768 bytes at 30720, turret 3 x 64 x 39 x 5 / 8 = 4680 bytes at 31488,
    // and its 312-byte mask at 36168.
    decodeSheet(gfx.scratch, 30720, gfx.sheets[shTwoBody].pixels, pal, 8, 128, 48, 5);
    applySheetMask(shTwoBody, 30720, 768, 128, 48, 1, 0, true);
    decodeSheet(gfx.scratch + 31488, 4680, gfx.sheets[shTwoTurret].pixels, pal, 3, 64, 39, 5);
    applySheetMask(shTwoTurret, 36168, 312, 64, 39, 1, 0, true);
    registerImages(gfx.sheets[shTwoBody].pixels, 8, 128, 48, 2);
    registerImages(gfx.sheets[shTwoTurret].pixels, 3, 64, 39, 2);
    // BIGONE: the underworld-1 boss; each image's sixth plane is its mask.
    pal565(underworldPalette1, 32, pal);
    if (!allocSheet(shBigOne, 4, 96, 32) || !allocSheet(shBigOneLow, 4, 96, 48)) return false;
    readWhole("BIGONE", gfx.scratch);
    // Six-plane images: 4 x 96 x 32 x 6 / 8 = 9216 bytes, then the lower part 4 x 96 x 48 x 6 / 8
    // = 13824 bytes at 9216; plane 5 of each image is applied as its mask.
    decodeSheet(gfx.scratch, 9216, gfx.sheets[shBigOne].pixels, pal, 4, 96, 32, 6);
    applySheetMask(shBigOne, 0, 9216, 96, 32, 6, 5, false);
    decodeSheet(gfx.scratch + 9216, 13824, gfx.sheets[shBigOneLow].pixels, pal, 4, 96, 48, 6);
    applySheetMask(shBigOneLow, 9216, 13824, 96, 48, 6, 5, false);
    registerImages(gfx.sheets[shBigOne].pixels, 4, 96, 32, 2);
    registerImages(gfx.sheets[shBigOneLow].pixels, 4, 96, 48, 2);
    return loadStrips() && loadBuiltins();
}

// Loaded once: a picture already present is kept, so a reload reads only the pictures freed before
// it. Decoded with four planes and a 16-entry ramp.
bool loadPicture(uint16_t*& dest, const char* name, int count, int w, int h, const uint16_t* ramp) {
    if (dest) return true;  // already loaded
    dest = allocZero<uint16_t>((size_t)count * w * h);
    if (!dest) return false;
    uint16_t pal[16];
    pal565(ramp, 16, pal);
    decodeSheet(gfx.scratch, readWhole(name, gfx.scratch), dest, pal, count, w, h, 4);
    return true;
}

// Reads `words` 16-bit entries and converts each with tableWord; a short file leaves zero bytes
// behind, which read as zero entries.
void readTable(const char* name, int16_t* out, int words) {
    readDataFile(name, gfx.scratch, (size_t)words * 2);
    for (int i = 0; i < words; i++) out[i] = tableWord(gfx.scratch, (size_t)words * 2, (size_t)i);
}

}  // namespace

// Null gives an empty folder, so file names are used relative to the working directory; otherwise
// a trailing slash is added when missing.
void setResourceFolder(const char* folder) {
    resourceFolder = folder ? folder : "";
    if (!resourceFolder.empty() && resourceFolder.back() != '/') resourceFolder += '/';
}

std::vector<std::string> findDataFileProblems(const char* folder) {
    std::string base = folder ? folder : "";
    if (!base.empty() && base.back() != '/') base += '/';
    std::vector<std::string> found;
    for (const DataFile& f : dataFiles) {
        // Only whole regular files count; a folder or a device in a file's place is missing.
        struct stat st;
        std::string path = base + f.name;
        long long got = -1;
        if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), R_OK) == 0)
            got = (long long)st.st_size;
        // A file counts as a problem when it is missing or smaller than its table size; larger
        // files are accepted.
        if (got < (long long)f.bytes) found.push_back(describeProblem(f.name, got, f.bytes));
    }
    // Alphabetical, so the player reads a list in the order a folder listing shows the files.
    std::sort(found.begin(), found.end());
    return found;
}

const std::vector<std::string>& loadProblems() {
    return problems;
}

size_t readDataFile(const char* name, uint8_t* dest, size_t bytes) {
    // Zeroing first makes the unread part of a short or missing file read as zero.
    memset(dest, 0, bytes);
    std::string path = resourceFolder + name;
    FILE* f = fopen(path.c_str(), "rb");
    size_t got = 0;
    if (f) {
        got = fread(dest, 1, bytes, f);
        fclose(f);
    }
    if (got < bytes) {
        std::string line = describeProblem(name, f ? (long long)got : -1, (uint32_t)bytes);
        bool known = false;
        // The same problem line is kept only once, however often the file is read.
        for (const std::string& p : problems) known = known || p == line;
        if (!known) problems.push_back(line);
    }
    return got;
}

// The image index is clamped to 0..16 and the variant taken modulo 4; the height is returned even
// before the strips are loaded, when the pointer is null.
const uint16_t* missileImage(int image, int variant, int* height) {
    if (image < 0) image = 0;
    if (image > 16) image = 16;
    int start = ::missileOffsets[image];
    if (height) *height = (::missileOffsets[image + 1] - start) / 4;
    if (!gfx.missile) return nullptr;
    return gfx.missile + (size_t)(variant & 3) * 415 * 16 + start / 4 * 16;
}

void freeCreditsPicture() {
    delete[] gfx.team;
    gfx.team = nullptr;
    gfx.teamWidth = gfx.teamHeight = 0;
}

// Turns the 640 x 200 credits picture into 512 x 256: each five source columns become four,
// keeping the outer two and averaging the inner pairs, and the 200 rows are centred with 28 black
// rows above and below. A picture of any other width is left as it is.
void narrowCreditsPicture() {
    if (!gfx.team || gfx.teamWidth != 640) return;
    uint16_t* out = allocZero<uint16_t>(512 * 256);
    if (!out) return;
    // Halves each channel before adding; the 0x7BEF mask clears the bit shifted in from the next
    // channel, so no channel overflows into another.
    auto half = [](uint16_t a, uint16_t b) { return (uint16_t)(((a >> 1) & 0x7BEF) + ((b >> 1) & 0x7BEF)); };
    for (int y = 0; y < 200; y++) {
        const uint16_t* s = gfx.team + y * 640;
        uint16_t* d = out + (y + 28) * 512;
        for (int i = 0; i < 128; i++) {
            const uint16_t* p = s + i * 5;
            d[i * 4] = p[0];
            d[i * 4 + 1] = half(p[1], p[2]);
            d[i * 4 + 2] = half(p[2], p[3]);
            d[i * 4 + 3] = p[4];
        }
    }
    delete[] gfx.team;
    gfx.team = out;
    gfx.teamWidth = 512;
    gfx.teamHeight = 256;
}

// Allocates missing buffers and decodes what is not yet decoded, so repeated calls only fill gaps.
// reloadOnly keeps the problem list and the host's atlases and stops after the shared pictures,
// skipping the play sheets, the final boss and the surface buffers. Screen kinds 5 and 6 also need
// the underworld tiles, stage maps and play sheets.
bool loadGraphics(bool reloadOnly, int screenKind) {
    if (!reloadOnly) problems.clear();
    if (!reloadOnly && hooks.resetAtlases) hooks.resetAtlases();
    if (!gfx.scratch) gfx.scratch = allocZero<uint8_t>(scratchBytes);
    if (!gfx.scratch) return false;
    bool play = screenKind == 5 || screenKind == 6;
    // underTiles[2] is allocated last of the three, so its presence means all three sets were
    // decoded.
    if (play && !gfx.underTiles[2]) {
        if (!loadTileSet(gfx.underTiles[0], "BACK1F.B", "BACK1S.B", underworldPalette1)) return false;
        if (!loadTileSet(gfx.underTiles[1], "BACK2F.B", "BACK2S.B", underworldPalette2)) return false;
        // This set reads BACK3F.B second, so it lands in tiles 256..511 and is the file left in
        // scratch for the pass below.
        if (!loadTileSet(gfx.underTiles[2], "BACK3S.B", "BACK3F.B", underworldPalette3)) return false;
        // Glowing parts of the third set: tiles of BACK3F.B (still in the scratch
        // buffer) decoded again with the alternate palette.
        uint16_t alt[32];
        pal565(alternatePalette, 32, alt);
        static const int firsts[6] = {154, 174, 194, 214, 228, 248};
        // Six groups of four tiles; tile t of the file is 160 bytes at t * 160 and goes to tile
        // 256 + t of the set.
        for (int f : firsts)
            for (int t = f; t < f + 4; t++)
                decodeSheet(gfx.scratch + (size_t)t * 160, 160, gfx.underTiles[2] + (size_t)(256 + t) * 256, alt, 1, 16,
                            16, 5);
    }
    if (play) {
        static const char* stages[4] = {"STAGE0", "STAGE1", "STAGE2", "STAGE3"};
        for (int i = 0; i < 4; i++) {
            if (gfx.maps[i]) continue;
            gfx.maps[i] = allocZero<uint8_t>(dataFileBytes(stages[i]));
            if (!gfx.maps[i]) return false;
            readWhole(stages[i], gfx.maps[i]);
        }
    }
    if (!gfx.ring) gfx.ring = allocZero<uint16_t>(197120 / 2);
    if (!gfx.frameA) gfx.frameA = allocZero<uint16_t>(frameMaxWidth * frameHeight);
    if (!gfx.frameB) gfx.frameB = allocZero<uint16_t>(frameMaxWidth * frameHeight);
    if (!gfx.ring || !gfx.frameA || !gfx.frameB) return false;
    setDrawTargets(gfx.frameA, nullptr);
    readDataFile("RND", gfx.rndTable, sizeof gfx.rndTable);
    readDataFile("AUTO.PAL", gfx.autoPal, sizeof gfx.autoPal);
    if (!gfx.glyphs) {
        gfx.glyphs = allocZero<uint16_t>(64 * 80);
        if (!gfx.glyphs) return false;
        readWhole("DATA", gfx.scratch);
        uint16_t fontPal[32];
        pal565(fontPalette, 32, fontPal);
        // The 64 font glyphs are one-plane 8 x 10 images, 640 bytes starting 1680 bytes into DATA.
        decodeSheet(gfx.scratch + 1680, 640, gfx.glyphs, fontPal, 64, 8, 10, 1);
        registerImages(gfx.glyphs, 64, 8, 10, 4);
    }
    readTable("OUTIN", gfx.outin, 101);
    readTable("CIRKEL", gfx.cirkel, 128);
    readTable("ELLIPSE", gfx.ellipse, 800);
    if (!loadPicture(gfx.story, "STORY", 6, 240, 160, greyRamp)) return false;
    if (!loadPicture(gfx.ending, "END", 4, 240, 160, greyRamp)) return false;
    if (!gfx.team) {
        // Width and height are set before loading because loadPicture does not record them and
        // narrowCreditsPicture checks the width.
        gfx.teamWidth = 640;
        gfx.teamHeight = 200;
        if (!loadPicture(gfx.team, "TEAM", 1, 640, 200, greyRampReversed)) return false;
        if (frameWidth == 256) narrowCreditsPicture();
    }
    if (reloadOnly) return true;
    if (play && !gfx.playSet) {
        if (!loadPlaySheets()) return false;
        gfx.playSet = true;
    }
    if (!gfx.sheets[shFinalC].pixels) {
        uint16_t pal[32];
        pal565(underworldPalette3, 32, pal);
        if (!allocSheet(shFinalA, 3, 96, 28) || !allocSheet(shFinalB, 15, 96, 48) || !allocSheet(shFinalC, 24, 80, 32))
            return false;
        readWhole("FINAL", gfx.scratch);
        // FINAL layout: 3 x 96 x 28 x 5 / 8 = 5040 bytes at 0, 15 x 96 x 48 x 5 / 8 = 43200 at
        // 6048, and 24 x 80 x 32 x 6 / 8 = 46080 at 52128.
        decodeSheet(gfx.scratch, 5040, gfx.sheets[shFinalA].pixels, pal, 3, 96, 28, 5);
        decodeSheet(gfx.scratch + 6048, 43200, gfx.sheets[shFinalB].pixels, pal, 15, 96, 48, 5);
        decodeSheet(gfx.scratch + 52128, 46080, gfx.sheets[shFinalC].pixels, pal, 24, 80, 32, 6);
        registerImages(gfx.sheets[shFinalA].pixels, 3, 96, 28, 2);
        registerImages(gfx.sheets[shFinalB].pixels, 15, 96, 48, 2);
        registerImages(gfx.sheets[shFinalC].pixels, 24, 80, 32, 2);
    }
    if (!gfx.surfaceTiles) gfx.surfaceTiles = allocZero<uint16_t>(512 * 256);
    if (!gfx.surfaceTiles) return false;
    struct S {
        int id, count, w, h;
    };
    const S surface[] = {{shAim, 20, 48, 48},  {shHouse, 9, 32, 32}, {shBottom, 9, 32, 32}, {shTop, 9, 32, 32},
                         {shLeft, 9, 32, 32},  {shRight, 9, 32, 32}, {shCross, 13, 32, 32}, {shHangar, 10, 64, 32},
                         {shEnter, 2, 32, 32}, {shTank, 3, 32, 32},  {shTrain, 5, 32, 32}};
    // Only allocated here; the pixels are decoded by loadSurfaceSet with the palette of the
    // current progress.
    for (const S& s : surface)
        if (!allocSheet(s.id, s.count, s.w, s.h)) return false;
    players[0].startX = 320;
    players[1].startX = 448;
    gfx.loaded = true;
    return true;
}

// Three or more completed underworlds all give the last surface palette; zero or fewer give
// mainPalette.
const uint16_t* surfacePaletteFor(int completed) {
    return completed >= 3   ? surfacePalette3
           : completed == 2 ? surfacePalette2
           : completed == 1 ? surfacePalette1
                            : mainPalette;
}

// Re-decodes the surface tiles and sheets into their existing buffers with the given palette, so
// it needs loadGraphics to have run first. The palette is matched by pointer against
// surfacePaletteFor: any other pointer, mainPalette included, records 0. The host is told to
// replace registered images in place for the duration.
void loadSurfaceSet(const uint16_t* palette) {
    if (!gfx.scratch || !gfx.surfaceTiles) return;
    if (!palette) palette = mainPalette;
    surfacePalette = 0;
    for (int completed = 1; completed <= 3; completed++)
        if (palette == surfacePaletteFor(completed)) surfacePalette = completed;
    replaceInPlace = true;
    if (hooks.setReplaceInPlace) hooks.setReplaceInPlace(true);
    loadTileSet(gfx.surfaceTiles, "BACK0F.B", "BACK0S.B", palette);
    struct S {
        const char* name;
        int id, count, w, h, planes, group;
    };
    const S list[] = {{"AIM", shAim, 20, 48, 48, 5, 1},      {"HOUSE", shHouse, 9, 32, 32, 5, 1},
                      {"BOTTOM", shBottom, 9, 32, 32, 5, 1}, {"TOP", shTop, 9, 32, 32, 5, 1},
                      {"LEFT", shLeft, 9, 32, 32, 5, 1},     {"RIGHT", shRight, 9, 32, 32, 5, 1},
                      {"CROSS", shCross, 13, 32, 32, 5, 1},  {"HANGAR", shHangar, 10, 64, 32, 5, 1},
                      {"ENTER", shEnter, 2, 32, 32, 5, 1},   {"TANK", shTank, 3, 32, 32, 6, 2},
                      {"TRAIN", shTrain, 5, 32, 32, 6, 2}};
    // Failures are ignored here; a missing file only leaves its images transparent.
    for (const S& s : list) sheetFile(s.name, s.id, s.count, s.w, s.h, s.planes, palette, s.group);
    if (hooks.setReplaceInPlace) hooks.setReplaceInPlace(false);
    replaceInPlace = false;
}

// -1 until the surface set has been decoded, and again after freeGraphics.
int loadedSurfacePalette() {
    return surfacePalette;
}

void loadSurfacePalette(int completed) {
    loadSurfaceSet(surfacePaletteFor(completed));
}

void freeGraphics() {
    // Clears the draw targets before the frames are deleted, so no blit writes into freed memory.
    setDrawTargets(nullptr, nullptr);  // nothing may draw into freed frames
    surfacePalette = -1;
    delete[] gfx.scratch;
    delete[] gfx.surfaceTiles;
    for (auto& t : gfx.underTiles) delete[] t;
    for (auto& m : gfx.maps) delete[] m;
    delete[] gfx.ring;
    delete[] gfx.frameA;
    delete[] gfx.frameB;
    delete[] gfx.glyphs;
    delete[] gfx.story;
    delete[] gfx.ending;
    delete[] gfx.team;
    for (auto& s : gfx.shipImages) delete[] s;
    for (auto& s : gfx.shipExplosion) delete[] s;
    delete[] gfx.readyPictures;
    delete[] gfx.seeker;
    delete[] gfx.missile;
    delete[] gfx.transMasks;
    for (auto& s : gfx.sheets) delete[] s.pixels;
    // Resets every pointer and flag to its default, so a later loadGraphics allocates and decodes
    // everything anew.
    gfx = Graphics();
}

}  // namespace kv
