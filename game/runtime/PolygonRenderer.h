#pragma once
// The polygon path: the core's blitters hand every sprite, glyph and background tile row to this
// renderer, which records textured quads into atlases of the decoded images (and of the pictures
// the core makes per step) and draws them with the render layer. The core steps, and paints its own
// picture, exactly as in the software path; only what is shown differs.
//
// Images are registered once, when the loader decodes them; the registry is kept sorted by the
// address of each image's first pixel, so any pixel pointer the core draws from (also one inside
// an image, meaning "from this row on") finds its image by binary search.

#include "game/runtime/Atlas.h"

#include <cstdint>

namespace kv {

class PolygonRenderer {
public:
    enum { maxImages = 4096, maxAtlases = 32, gridColumns = 24, gridRows = 18 };

    struct Record {
        const uint16_t* first;  // first pixel of the image
        const uint16_t* end;    // one past its last pixel
        int16_t width, height;
        uint8_t atlas;  // index into the atlas table
        uint8_t format;
        int16_t x, y;  // place in the atlas
        bool shadow;
    };

    PolygonRenderer();
    ~PolygonRenderer();
    PolygonRenderer(const PolygonRenderer&) = delete;
    PolygonRenderer& operator=(const PolygonRenderer&) = delete;

    // Registration (the loader, through the core's hooks). False when the image is not taken: group
    // 5, an image already registered (then re-copied while replace-in-place is on), no room.
    bool registerImage(const void* pixels, int width, int height, int group, int format, const uint16_t* mask,
                       bool shadow);
    void setReplaceInPlace(bool on) { m_replaceInPlace = on; }
    // The next image of the group opens a new atlas (each background tile set gets its own).
    void startNewAtlasFor(int group);
    // Drops every atlas, texture and record.
    void resetAtlases();

    // Drawing calls of one step, in plane coordinates (the visible window is x 256..543,
    // y 256..511).
    // False when the pointer lies in no registered image.
    bool drawSprite(const uint16_t* pixel, int x, int y, int clipLeft, int clipRight, int rows);
    // A picture made this step (w x h RGB565, colour 0 transparent), packed into the made-per-step
    // atlas of its layer: 0 with the flying objects, 1 with the ships (see Atlas.h).
    void drawPixels(const uint16_t* pixels, int w, int h, int x, int y, int clipRight, int layer);
    // The shadow of a registered image at (x, y), its first `rows` rows: black at half alpha, which
    // halves the picture under it as the software shadow does.
    void drawShadow(const uint16_t* pixel, int x, int y, int rows);
    // The glyph in `colour` over its one-pixel shadow in `shadow`, both opaque.
    void drawGlyph(const uint16_t* glyph, int x, int y, uint16_t colour, uint16_t shadow);
    void drawTileRow(int column, int line, const uint16_t* tile);
    // First pixel of the background tile at a plane position, as the grid was last drawn (null
    // when none is there). The core's tanks read the ring instead, which the scroll keeps filling
    // in the polygon mode too.
    const uint16_t* backgroundTileAt(int x, int y) const;

    // Before each core step the lists start empty, or, on a player half step (the core draws only
    // ships, shots and the heads-up display then, over the objects of the step before), as they
    // stood at objectsDrawn; `keepLists` (paused, a page shown) keeps them whole.
    void beginStep(bool keepLists, bool playerHalf);
    void objectsDrawn();
    void clearDrawLists();
    void uploadAtlases();
    void deleteTextures();

    // Draws everything recorded into the destination rectangle (x0, y0, x1, y1 in the units of the
    // current projection). `fade` is the opening fade's grey level for the background;
    // `curtain` the rows the opening still closes at the top of the view (one fewer at the
    // bottom; 0 none).
    bool drawAll(const float dest[4], int cameraX, int tileLine, bool shadows, float fade, int curtain);

    // Inspection.
    int imageCount() const { return m_count; }
    long droppedImages() const { return m_droppedImages; }
    int atlasCount() const { return m_atlasCount; }
    const Atlas* atlas(int i) const { return i >= 0 && i < m_atlasCount ? m_atlases[i] : nullptr; }
    const Record* find(const uint16_t* pixel) const;
    // Texture rectangle of a record (inset by its group's amount), u0, v0, u1, v1.
    void textureRect(const Record& r, float out[4]) const;
    static const uint16_t* quadIndices();

private:
    Atlas* openAtlas(int group);
    // Into the atlas's quad list, or its shadow list with `shadow`.
    void addQuad(const Record& r, int x, int y, int col0, int row0, int col1, int row1, uint32_t colour, bool shadow);
    // Cuts columns 0..col1 and rows row0..row1 of an image drawn with its row row0 at y to the
    // window (narrowed by clipLeft and clipRight) and records the quad, into the atlas's shadow
    // list with `shadow`; false when nothing is left.
    bool clipAndAdd(const Record& r, int x, int y, int row0, int row1, int col1, int clipLeft, int clipRight,
                    uint32_t colour, bool shadow);
    void drawList(const AtlasVertex* vertices, const uint32_t* colours, int quads);

    Record* m_records;
    int m_count;
    long m_droppedImages;
    Atlas* m_atlases[maxAtlases];
    int m_atlasCount;
    bool m_newAtlas[7];
    bool m_replaceInPlace;
    const uint16_t* m_grid[gridRows][gridColumns];
    int m_gridTop;
    int m_cameraX, m_tileLine;  // as last drawn
    AtlasVertex* m_background;  // built per draw from the grid
};

}  // namespace kv
