#pragma once
// The forge: paints every original-format data file of the game from code.
//
// forgeAll() builds the whole set in memory, deterministically. Besides the
// file bytes it keeps every picture it drew (`Part`), so the previews and the
// tests can decode the files with the game's own decoders and compare.

#include "game/core/DataFiles.h"
#include "tools/forge/Pic.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace forge {

enum class Layout { sheet, strip };

// A run of images inside one file.
struct Part {
    std::string file;
    std::string title;  // for the contact sheets
    size_t offset = 0;  // first byte in the file
    Layout layout = Layout::sheet;
    int w = 16, h = 16, planes = 5;
    const uint16_t* palette = nullptr;  // colour words (32, or 4 for strips)
    std::vector<Pic> images;
    // Sprites whose black parts must stay opaque: their own sixth plane is
    // applied as the mask (BIGONE), or a common 1-plane mask stored at
    // `sharedMaskOffset` applies to all of them (TWO).
    bool maskApplied = false;
    long sharedMaskOffset = -1;
};

struct Forged {
    std::map<std::string, std::vector<uint8_t>> files;
    std::vector<Part> parts;
};

// Appends images in sheet layout: colour from min(planes, 5) planes; a sixth
// plane is the shape mask (every non-clear pixel).
void appendSheet(std::vector<uint8_t>& out, const std::vector<Pic>& images, int planes);
// Appends a 1-plane picture of the pixels set in any of the images.
void appendCommonMask(std::vector<uint8_t>& out, const std::vector<Pic>& images);
// Appends 16-pixel, 2-plane strip images (indices 0..3).
void appendStrip(std::vector<uint8_t>& out, const std::vector<Pic>& images);

// Adds a sheet part to the file named `file` (appending at its current end).
Part& addSheet(Forged& f, const std::string& file, const std::string& title, int planes, const uint16_t* palette,
               std::vector<Pic> images);

// The painters, one per family of files.
void forgeTiles(Forged& f);      // BACK*.B and STAGE0..3
void forgeSprites(Forged& f);    // surface objects and common sprites
void forgeCreatures(Forged& f);  // underworld creatures
void forgeBosses(Forged& f);     // BIGONE, TWO, SCARPIO, FINAL
void forgeStrips(Forged& f);     // SHIP, SHIPEXP, READY, SEAK, MISSILE
void forgeData(Forged& f);       // DATA (font), RND, OUTIN, CIRKEL, ELLIPSE, AUTO.PAL
void forgePictures(Forged& f);   // STORY, END, TEAM

Forged forgeAll();

// Every file name with its exact size: the game's own table (game/core/DataFiles.h).

// Map facts the game depends on.
const int mapRows = 512, mapColumns = 24;
int lineToMapRow(int scrollLine);  // the map row at the top of the picture at a scroll line

bool writeFiles(const Forged& f, const std::string& folder);
bool writePreviews(const Forged& f, const std::string& folder);

}  // namespace forge
