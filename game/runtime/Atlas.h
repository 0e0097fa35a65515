#pragma once
// One texture atlas of the polygon path: the decoded images of one group packed on shelves into an
// RGBA8888 store, the quads recorded for it this step, and its GL texture.
//
// Groups and sizes: 0 background tiles 512 x 256; 1 ground and large objects and 2 flying objects
// 1,024 x 512; 3 ships and small strips 512 x 512; 4 glyphs 512 x 16. Groups 5 and 6 (512 x 256)
// hold the pictures the core makes per step (brightened, keyed and shimmering sprites, the ready
// and game-over dissolve, glyphs with coloured rows): 5 beside the flying objects, 6 beside the
// ships. Their shelves start again whenever their quad list does, and only the rows in use go up.

#include <cstdint>

namespace kv {

// One corner of a textured quad: plane position and texture coordinates.
struct AtlasVertex {
    int16_t x, y;
    float u, v;
};

class Atlas {
public:
    enum { maxQuads = 1024, maxVertices = 4 * maxQuads };

    explicit Atlas(int group);
    ~Atlas();
    Atlas(const Atlas&) = delete;
    Atlas& operator=(const Atlas&) = delete;

    // False when the pixel store could not be had (the atlas is then closed).
    bool isValid() const { return m_pixels != nullptr; }
    int group() const { return m_group; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    static void sizeOf(int group, int& width, int& height);
    // Inset of the texture rectangle on every side, in texels (keeps linear filtering inside).
    static float insetOf(int group);
    // Groups 5 and 6: packed again on every step that draws into them.
    bool madePerStep() const { return m_group >= 5; }
    // Rows from the top that hold packed images.
    int usedHeight() const { return m_shelfY + m_shelfHeight; }

    // Finds a place for an image on the shelves: left to right, a new shelf below when the row is
    // full; false (and the atlas is full) when it does not fit any more.
    bool place(int w, int h, int& x, int& y);
    // Copies an image into the store at (x, y), converting it (see Atlas.cpp). format 0: RGB565
    // with colour 0 transparent (and, with a mask, masked colour-0 pixels opaque black); format 1:
    // a byte mask, (208, 208, 208) at alpha 48 where set. Texels are premultiplied by their alpha.
    void copy(const void* pixels, int w, int h, int x, int y, int format, const uint16_t* mask);
    // RGBA8888 texel value of one RGB565 pixel (0 is the transparent key).
    static uint32_t convert(uint16_t pixel);

    bool full() const { return m_full; }
    bool closed() const { return m_closed; }
    void close() { m_closed = true; }
    const uint32_t* pixels() const { return m_pixels; }

    // Quads of this step. A quad beyond the list's room is dropped and counted.
    bool addQuad(const AtlasVertex corners[4], uint32_t colour = 0xFFFFFFFFu);
    bool addShadow(const AtlasVertex corners[4]);
    void clearQuads();
    int quadCount() const { return m_quads; }
    int shadowCount() const { return m_shadows; }
    const AtlasVertex* vertices() const { return m_vertices; }
    const AtlasVertex* shadowVertices() const { return m_shadowVertices; }
    const uint32_t* colours() const { return m_colours; }
    long droppedQuads() const { return m_dropped; }

    // The lists as they stand when a step's objects are drawn; a player half step goes back to
    // them (and empties them when they were empty, shelves and all).
    void markBase() { m_baseQuads = m_quads, m_baseShadows = m_shadows; }
    void backToBase();

    unsigned texture = 0;
    bool uploaded = false;

private:
    int m_group;
    int m_width, m_height;
    uint32_t* m_pixels;
    int m_shelfX, m_shelfY, m_shelfHeight;
    bool m_full, m_closed;
    AtlasVertex* m_vertices;
    AtlasVertex* m_shadowVertices;  // groups 1 to 3
    uint32_t* m_colours;            // group 4
    int m_quads, m_shadows;
    int m_baseQuads, m_baseShadows;
    long m_dropped;
};

}  // namespace kv
