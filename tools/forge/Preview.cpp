// Contact sheets: every file decoded back with the game's own decoders and
// written as PNG, so a person can review the art (and any decoding slip shows).
#include "engine/resources/PngWrite.h"
#include "game/core/Decode.h"
#include "game/core/Palettes.h"
#include "tools/forge/Forge.h"
#include "tools/forge/Worlds.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace forge {

namespace {

// An RGB canvas for the contact sheets.
struct Canvas {
    int w, h;
    std::vector<uint8_t> rgb;
    Canvas(int width, int height) : w(width), h(height), rgb(size_t(width) * height * 3, 0) {}
    void put(int x, int y, uint8_t r, uint8_t g, uint8_t b) {
        if (x < 0 || y < 0 || x >= w || y >= h) return;
        uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
        p[0] = r;
        p[1] = g;
        p[2] = b;
    }
    // Draws an RGB565 pixel; 0 (transparent) shows the checker background.
    void put565(int x, int y, uint16_t c) {
        if (c == 0) {
            const uint8_t v = ((x / 4 + y / 4) & 1) ? 40 : 56;
            put(x, y, v, 0, v);
            return;
        }
        put(x, y, uint8_t((c >> 11) * 255 / 31), uint8_t(((c >> 5) & 63) * 255 / 63), uint8_t((c & 31) * 255 / 31));
    }
    void frame(int x, int y, int fw, int fh, uint8_t r, uint8_t g, uint8_t b) {
        for (int i = 0; i < fw; ++i) {
            put(x + i, y, r, g, b);
            put(x + i, y + fh - 1, r, g, b);
        }
        for (int j = 0; j < fh; ++j) {
            put(x, y + j, r, g, b);
            put(x + fw - 1, y + j, r, g, b);
        }
    }
};

// Writes the canvas whole, so an interrupted run never leaves a half contact sheet behind.
bool writePng(const std::string& path, const Canvas& c) {
    return WritePNG(path.c_str(), c.rgb.data(), c.w, c.h, PngPixels_RGB);
}

int paletteSize(const Part& part) {
    if (part.layout == Layout::strip) return 4;
    return part.planes >= 5 ? 32 : 1 << part.planes;
}

// Decodes one part from the file bytes the way the game's loader does.
std::vector<uint16_t> decodePart(const Forged& f, const Part& part) {
    const std::vector<uint8_t>& bytes = f.files.at(part.file);
    const int count = int(part.images.size());
    std::vector<uint16_t> palette(size_t(paletteSize(part)));
    convertPalette(part.palette, int(palette.size()), palette.data());
    std::vector<uint16_t> pixels(size_t(count) * part.w * part.h, 0);
    const uint8_t* src = bytes.data() + part.offset;
    const size_t size = bytes.size() - part.offset;
    if (part.layout == Layout::strip) {
        decodeStrip(src, size, pixels.data(), palette.data(), count, part.h);
        return pixels;
    }
    decodeSheet(src, size, pixels.data(), palette.data(), count, part.w, part.h, part.planes);
    const size_t n = size_t(part.w) * part.h;
    std::vector<uint8_t> mask(n * count);
    if (part.maskApplied) {
        decodeSheetPlane(src, size, mask.data(), count, part.w, part.h, part.planes, 5);
        applyMask(pixels.data(), mask.data(), pixels.size());
    } else if (part.sharedMaskOffset >= 0) {
        decodeSheetPlane(bytes.data() + part.sharedMaskOffset, bytes.size() - part.sharedMaskOffset, mask.data(), 1,
                         part.w, part.h, 1, 0);
        for (int i = 0; i < count; ++i) applyMask(pixels.data() + n * i, mask.data(), n);
    }
    return pixels;
}

// Lays out the parts of one file in rows, each image scaled and separated.
bool fileSheet(const Forged& f, const std::string& file, const std::string& folder) {
    std::vector<const Part*> parts;
    for (const Part& p : f.parts)
        if (p.file == file) parts.push_back(&p);
    if (parts.empty()) return true;
    const int zoom = parts[0]->w >= 200 ? 1 : 2, gap = 4, maxWidth = 1100;
    // First pass: the size.
    int width = 0, height = gap, x = gap, rowHeight = 0;
    for (const Part* p : parts) {
        for (size_t i = 0; i < p->images.size(); ++i) {
            const int iw = p->w * zoom + gap, ih = p->h * zoom + gap;
            if (x + iw > maxWidth && x > gap) {
                height += rowHeight;
                x = gap;
                rowHeight = 0;
            }
            x += iw;
            width = std::max(width, x);
            rowHeight = std::max(rowHeight, ih);
        }
        height += rowHeight + gap;
        x = gap;
        rowHeight = 0;
    }
    Canvas canvas(width, height);
    int y = gap;
    x = gap;
    rowHeight = 0;
    for (const Part* p : parts) {
        const std::vector<uint16_t> pixels = decodePart(f, *p);
        for (size_t i = 0; i < p->images.size(); ++i) {
            const int iw = p->w * zoom + gap, ih = p->h * zoom + gap;
            if (x + iw > maxWidth && x > gap) {
                y += rowHeight;
                x = gap;
                rowHeight = 0;
            }
            const uint16_t* img = pixels.data() + i * size_t(p->w) * p->h;
            for (int py = 0; py < p->h * zoom; ++py)
                for (int px = 0; px < p->w * zoom; ++px)
                    canvas.put565(x + px, y + py, img[(py / zoom) * p->w + px / zoom]);
            x += iw;
            rowHeight = std::max(rowHeight, ih);
        }
        y += rowHeight + gap;
        x = gap;
        rowHeight = 0;
    }
    return writePng(folder + "/" + file + ".png", canvas);
}

// The 512 decoded tiles of a world, as the game's loader builds them.
std::vector<uint16_t> worldTiles(const Forged& f, int world) {
    std::vector<uint16_t> tiles(512 * 256, 0);
    const uint16_t* words = worldPalette(world);
    std::vector<uint16_t> palette(32), alternate(32);
    convertPalette(words, 32, palette.data());
    convertPalette(alternatePalette, 32, alternate.data());
    const std::string n = std::to_string(world);
    const std::vector<uint8_t>& fast = f.files.at("BACK" + n + "F.B");
    const std::vector<uint8_t>& slow = f.files.at("BACK" + n + "S.B");
    const std::vector<uint8_t>& first = world == 3 ? slow : fast;
    const std::vector<uint8_t>& second = world == 3 ? fast : slow;
    decodeSheet(first.data(), first.size(), tiles.data(), palette.data(), 256, 16, 16, 5);
    decodeSheet(second.data(), second.size(), tiles.data() + 256 * 256, palette.data(), 256, 16, 16, 5);
    if (world == 3)
        for (int t : alternateTiles())
            decodeSheet(fast.data() + size_t(t) * 160, 160, tiles.data() + size_t(256 + t) * 256, alternate.data(), 1,
                        16, 16, 5);
    return tiles;
}

bool tileSheet(const Forged& f, int world, const std::string& folder) {
    const std::vector<uint16_t> tiles = worldTiles(f, world);
    // 20 tiles to a row, the arrangement the tile numbers were laid out in.
    const int zoom = 2, cell = 16 * zoom + 2;
    Canvas canvas(20 * cell * 2 + 8, 13 * cell);
    for (int half = 0; half < 2; ++half)
        for (int t = 0; t < 256; ++t) {
            const int ox = half * (20 * cell + 8) + (t % 20) * cell, oy = (t / 20) * cell;
            const uint16_t* tile = tiles.data() + size_t(half * 256 + t) * 256;
            for (int y = 0; y < 16 * zoom; ++y)
                for (int x = 0; x < 16 * zoom; ++x) canvas.put565(ox + x, oy + y, tile[(y / zoom) * 16 + x / zoom]);
        }
    return writePng(folder + "/tiles" + std::to_string(world) + ".png", canvas);
}

// A stage map drawn from its tiles, bottom (the start) at the bottom, with the
// ground-object markers framed and the fixed lines marked at the side.
bool mapSheet(const Forged& f, int world, const std::string& folder) {
    const std::vector<uint16_t> tiles = worldTiles(f, world);
    const std::vector<uint8_t>& map = f.files.at("STAGE" + std::to_string(world));
    const int margin = 12;
    Canvas tall(384 + margin, 512 * 16);
    for (int row = 0; row < 512; ++row)
        for (int col = 0; col < 24; ++col) {
            const int tile = std::min(511, readBigEndian16(&map[(size_t(row) * 24 + col) * 2]) / 80);
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x) {
                    const uint16_t c = tiles[size_t(tile) * 256 + y * 16 + x];
                    tall.put(margin + col * 16 + x, row * 16 + y, uint8_t((c >> 11) * 255 / 31),
                             uint8_t(((c >> 5) & 63) * 255 / 63), uint8_t((c & 31) * 255 / 31));
                }
        }
    for (const MarkerHit& m : findMarkers(map, world))
        tall.frame(margin + m.column * 16, m.row * 16, 16 * m.span, 16, 255, 255, 0);
    for (const FixedLine& line : fixedLines(world)) {
        const int y = lineToMapRow(line.scrollLine) * 16;
        for (int x = 0; x < margin; ++x)
            for (int k = 0; k < 3; ++k) tall.put(x, y + k, line.entrance ? 0 : 255, line.entrance ? 255 : 64, 255);
        // The entrance object covers the two rows above the row at the top
        // of the picture when the game spawns it.
        if (line.entrance) tall.frame(margin + line.column * 16, y - 32, 32, 32, 0, 255, 255);
    }
    const std::string name = folder + "/map" + std::to_string(world);
    if (!writePng(name + ".png", tall)) return false;
    // An overview: the map cut into four columns of 128 rows, start at the
    // bottom left, read upwards then to the right.
    const int colWidth = 384 + margin + 8;
    Canvas overview(4 * colWidth, 128 * 16);
    for (int c = 0; c < 4; ++c) {
        const int firstRow = 512 - 128 * (c + 1);
        for (int y = 0; y < 128 * 16; ++y)
            for (int x = 0; x < 384 + margin; ++x) {
                const uint8_t* p = &tall.rgb[(size_t(firstRow * 16 + y) * tall.w + x) * 3];
                overview.put(c * colWidth + x, y, p[0], p[1], p[2]);
            }
    }
    return writePng(name + "_overview.png", overview);
}

}  // namespace

bool writePreviews(const Forged& f, const std::string& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    bool ok = true;
    for (const auto& entry : f.files)
        if (entry.first.rfind("BACK", 0) != 0) ok = fileSheet(f, entry.first, folder) && ok;
    for (int world = 0; world < 4; ++world) {
        if (!f.files.count("STAGE" + std::to_string(world))) continue;
        ok = tileSheet(f, world, folder) && ok;
        ok = mapSheet(f, world, folder) && ok;
    }
    return ok;
}

}  // namespace forge
