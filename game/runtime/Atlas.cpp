/*
 * Packs one group's images onto shelves in an RGBA8888 store and records this step's quads for it.
 * The constructor sizes the store from the group and allocates the quad lists. Any failed
 * allocation, or an unknown group, leaves the atlas closed and full, so place refuses everything.
 * Callers place an image to get its corner, then copy its pixels there, which clears uploaded so
 * the store is sent again. Quads append until maxQuads; markBase and backToBase rewind the lists,
 * and clearQuads also restarts the shelves of groups 5 and 6.
 */
#include "game/runtime/Atlas.h"

#include <cstring>
#include <new>

namespace kv {

// Unknown groups get 0 x 0, which leaves the constructor without a pixel store.
void Atlas::sizeOf(int group, int& width, int& height) {
    switch (group) {
    case 0: width = 512, height = 256; break;
    case 1:
    case 2: width = 1024, height = 512; break;
    case 3: width = 512, height = 512; break;
    case 4: width = 512, height = 16; break;
    case 5:
    case 6: width = 512, height = 256; break;
    default: width = height = 0;
    }
}

float Atlas::insetOf(int) {
    // Texels are sampled nearest, as the software picture shows its pixels: a whole factor puts
    // every sample in the middle of its texel, and this small inset only keeps a fractional
    // scale from reaching the neighbour's edge.
    return 0.03125f;
}

Atlas::Atlas(int group)
    : m_group(group),
      m_width(0),
      m_height(0),
      m_pixels(nullptr),
      m_shelfX(0),
      m_shelfY(0),
      m_shelfHeight(0),
      m_full(false),
      m_closed(false),
      m_vertices(nullptr),
      m_shadowVertices(nullptr),
      m_colours(nullptr),
      m_quads(0),
      m_shadows(0),
      m_baseQuads(0),
      m_baseShadows(0),
      m_dropped(0) {
    sizeOf(group, m_width, m_height);
    // The trailing () zero-fills the store, so texels never written stay 0, the same value convert
    // gives the transparent key.
    if (m_width > 0) m_pixels = new (std::nothrow) uint32_t[(size_t)m_width * m_height]();
    m_vertices = new (std::nothrow) AtlasVertex[maxVertices];
    // Only groups 1 to 3 get a shadow list and only group 4 a colour list; elsewhere these stay
    // null, so addShadow drops and counts every shadow.
    const bool shadows = group >= 1 && group <= 3;
    if (shadows) m_shadowVertices = new (std::nothrow) AtlasVertex[maxVertices];
    if (group == 4) m_colours = new (std::nothrow) uint32_t[maxVertices];
    const bool ok = m_pixels && m_vertices && (!shadows || m_shadowVertices) && (group != 4 || m_colours);
    if (!ok) {
        delete[] m_pixels;
        m_pixels = nullptr;
        // Setting both flags makes place fail at once; the vertex lists stay allocated and the
        // destructor frees them.
        m_closed = m_full = true;
    }
}

Atlas::~Atlas() {
    delete[] m_pixels;
    delete[] m_vertices;
    delete[] m_shadowVertices;
    delete[] m_colours;
}

bool Atlas::place(int w, int h, int& x, int& y) {
    if (!m_pixels || m_closed || m_full || w <= 0 || h <= 0 || w > m_width || h > m_height) return false;
    // Example at width 512: after images 300 x 20 and 100 x 40, shelf x is 400 and shelf height
    // 40, so a 200-wide image opens a shelf at y 40 and is placed at (0, 40).
    if (m_shelfX + w > m_width) {
        m_shelfY += m_shelfHeight;
        m_shelfX = 0;
        m_shelfHeight = 0;
    }
    if (m_shelfY + h > m_height) {
        // Once full, every later place fails until clearQuads resets a per-step group; an image
        // too large for the store is refused without setting full.
        m_full = true;
        return false;
    }
    x = m_shelfX;
    y = m_shelfY;
    m_shelfX += w;
    if (h > m_shelfHeight) m_shelfHeight = h;
    return true;
}

uint32_t Atlas::convert(uint16_t p) {
    if (p == 0) return 0;
    // Bytes in memory order red, green, blue, alpha; each channel widened by repeating its top
    // bits below it, as the software picture's texels are, so both paths show the same colours.
    const uint32_t r = p >> 11, g = (p >> 5) & 63, b = p & 31;
    // Example: pure red 0xF800 gives r 31, widened to 255, so the texel is 0xFF0000FF.
    return (r << 3 | r >> 2) | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2) << 16 | 0xFF000000u;
}

void Atlas::copy(const void* pixels, int w, int h, int x, int y, int format, const uint16_t* mask) {
    // A rectangle not wholly inside the store is ignored, and uploaded keeps its value.
    if (!m_pixels || x < 0 || y < 0 || x + w > m_width || y + h > m_height) return;
    for (int r = 0; r < h; r++) {
        uint32_t* dst = m_pixels + (size_t)(y + r) * m_width + x;
        if (format == 1) {
            const uint8_t* src = static_cast<const uint8_t*>(pixels) + (size_t)r * w;
            // (208, 208, 208) at alpha 48, premultiplied: 208 * 48 / 255 = 39.
            for (int c = 0; c < w; c++) dst[c] = src[c] ? 0x30272727u : 0;
        } else {
            const uint16_t* src = static_cast<const uint16_t*>(pixels) + (size_t)r * w;
            const uint16_t* m = mask ? mask + (size_t)r * w : nullptr;
            for (int c = 0; c < w; c++) dst[c] = src[c] == 0 && m && m[c] ? 0xFF000000u : convert(src[c]);
        }
    }
    // Any copy marks the texture stale, so the store is uploaded again.
    uploaded = false;
}

void Atlas::backToBase() {
    // With an empty base, rewinding goes through clearQuads, which for groups 5 and 6 also
    // restarts the shelves.
    if (m_baseQuads == 0 && m_baseShadows == 0) {
        clearQuads();
        return;
    }
    m_quads = m_baseQuads;
    m_shadows = m_baseShadows;
}

bool Atlas::addQuad(const AtlasVertex corners[4], uint32_t colour) {
    // After maxQuads (1024) quads, each further quad only raises the dropped count.
    if (!m_vertices || m_quads >= maxQuads) {
        m_dropped++;
        return false;
    }
    memcpy(m_vertices + 4 * m_quads, corners, 4 * sizeof(AtlasVertex));
    // Only group 4 has colours; all four corners take the quad's colour.
    if (m_colours)
        for (int k = 0; k < 4; k++) m_colours[4 * m_quads + k] = colour;
    m_quads++;
    return true;
}

bool Atlas::addShadow(const AtlasVertex corners[4]) {
    if (!m_shadowVertices || m_shadows >= maxQuads) {
        m_dropped++;
        return false;
    }
    memcpy(m_shadowVertices + 4 * m_shadows, corners, 4 * sizeof(AtlasVertex));
    m_shadows++;
    return true;
}

void Atlas::clearQuads() {
    m_quads = m_shadows = m_baseQuads = m_baseShadows = 0;
    // The base marks are cleared for every group, but only groups 5 and 6 restart their shelves;
    // the others keep their packed images across steps.
    if (!madePerStep()) return;
    m_shelfX = m_shelfY = m_shelfHeight = 0;
    m_full = false;
}

}  // namespace kv
