/*
 * Turns indexed-colour pictures into the game's bitplane byte layouts, collects them as named
 * in-memory files, and writes those files to disk. Each painter that forgeAll calls appends to the
 * shared Forged object: bytes go into its files map and a matching Part goes into its parts list.
 * Offsets are taken from a file's current end, so the order of the painter calls decides where
 * every image sits. writeFiles only copies the finished map out to a folder.
 */
#include "tools/forge/Forge.h"

#include <cstdio>
#include <filesystem>

namespace forge {

int lineToMapRow(int scrollLine) {
    return 512 - scrollLine / 16;
}

// Each image is stored plane by plane, each plane row by row, and each row as w/8 bytes with the
// leftmost pixel in the high bit. A 16x16 image with 5 planes takes 5*16*2 = 160 bytes. Widths are
// expected to be multiples of 8.
void appendSheet(std::vector<uint8_t>& out, const std::vector<Pic>& images, int planes) {
    for (const Pic& pic : images) {
        const size_t rowBytes = size_t(pic.w / 8);
        const size_t base = out.size();
        out.resize(base + size_t(planes) * pic.h * rowBytes, 0);
        for (int p = 0; p < planes; ++p)
            for (int y = 0; y < pic.h; ++y)
                for (int x = 0; x < pic.w; ++x) {
                    const uint8_t v = pic.at(x, y);
                    // Planes 0 to 4 hold the bits of the colour index, and plane 5 is set for any
                    // non-zero index. Index 19 (10011 in binary) sets planes 0, 1 and 4, plus the
                    // mask.
                    const bool set = p == 5 ? v != 0 : ((v >> p) & 1) != 0;
                    if (set) out[base + (size_t(p) * pic.h + y) * rowBytes + x / 8] |= uint8_t(0x80 >> (x % 8));
                }
    }
}

// The first image's size is used for the whole mask, so all the images should share it.
void appendCommonMask(std::vector<uint8_t>& out, const std::vector<Pic>& images) {
    if (images.empty()) return;
    const int w = images[0].w, h = images[0].h;
    const size_t base = out.size();
    out.resize(base + size_t(h) * (w / 8), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            bool set = false;
            for (const Pic& pic : images) set = set || pic.at(x, y) != 0;
            if (set) out[base + size_t(y) * (w / 8) + x / 8] |= uint8_t(0x80 >> (x % 8));
        }
}

// Each row takes 4 bytes: bytes 0 and 1 hold bit 0 of the 16 pixels, and bytes 2 and 3 hold bit 1.
// Index 3 at x=9 sets 0x40 in both byte 1 and byte 3.
void appendStrip(std::vector<uint8_t>& out, const std::vector<Pic>& images) {
    for (const Pic& pic : images) {
        const size_t base = out.size();
        out.resize(base + 4 * size_t(pic.h), 0);
        for (int y = 0; y < pic.h; ++y)
            for (int x = 0; x < 16; ++x) {
                const uint8_t v = pic.at(x, y);
                if (v & 1) out[base + 4 * y + x / 8] |= uint8_t(0x80 >> (x % 8));
                if (v & 2) out[base + 4 * y + 2 + x / 8] |= uint8_t(0x80 >> (x % 8));
            }
    }
}

Part& addSheet(Forged& f, const std::string& file, const std::string& title, int planes, const uint16_t* palette,
               std::vector<Pic> images) {
    std::vector<uint8_t>& bytes = f.files[file];
    Part part;
    part.file = file;
    part.title = title;
    // The offset is taken before appending, so it points at the first image's bytes.
    part.offset = bytes.size();
    part.planes = planes;
    part.palette = palette;
    // With no images, the Part keeps its default 16x16 size.
    if (!images.empty()) {
        part.w = images[0].w;
        part.h = images[0].h;
    }
    appendSheet(bytes, images, planes);
    part.images = std::move(images);
    f.parts.push_back(std::move(part));
    // The returned reference lives inside f.parts, so a later push_back may invalidate it.
    return f.parts.back();
}

// The order matters: each painter appends to files the earlier ones may have started.
Forged forgeAll() {
    Forged f;
    forgeTiles(f);
    forgeSprites(f);
    forgeCreatures(f);
    forgeBosses(f);
    forgeStrips(f);
    forgeData(f);
    forgePictures(f);
    return f;
}

bool writeFiles(const Forged& f, const std::string& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    for (const auto& [name, bytes] : f.files) {
        // Write beside the target and rename, so a reader never sees half a file.
        const std::string path = folder + "/" + name;
        const std::string temp = path + ".part";
        FILE* out = std::fopen(temp.c_str(), "wb");
        if (!out) return false;
        const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
        // On any failure the function returns at once, so files written earlier stay written.
        if (std::fclose(out) != 0 || !ok) return false;
        std::filesystem::rename(temp, path, ec);
        if (ec) return false;
    }
    return true;
}

}  // namespace forge
