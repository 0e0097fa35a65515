#include "game/runtime/PolygonRenderer.h"

#include "platform/RAL.h"

#include <cstring>
#include <new>

namespace kv {

namespace {

// Two triangles per quad over its corners (0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left).
struct QuadIndices {
    uint16_t list[6 * Atlas::maxQuads];
    QuadIndices() {
        for (int k = 0; k < Atlas::maxQuads; k++) {
            const uint16_t v = (uint16_t)(4 * k);
            const uint16_t q[6] = {(uint16_t)(v + 1), (uint16_t)(v + 2), v, v, (uint16_t)(v + 2), (uint16_t)(v + 3)};
            memcpy(list + 6 * k, q, sizeof q);
        }
    }
};

// An opaque vertex colour of an RGB565 pixel, each channel widened as a texel's is.
uint32_t opaque(uint16_t c) {
    return Atlas::convert(c) | 0xFF000000u;
}

// The order the groups are drawn in: background, ground, flying objects and what the core made
// beside them, ships and strips and what it made beside those, glyphs.
const int kDrawOrder[] = {1, 2, 5, 3, 6, 4};

// The visible window of the plane.
const int kLeft = 256, kRight = 544, kTop = 256, kBottom = 512;

}  // namespace

const uint16_t* PolygonRenderer::quadIndices() {
    static const QuadIndices indices;
    return indices.list;
}

PolygonRenderer::PolygonRenderer()
    : m_records(new (std::nothrow) Record[maxImages]),
      m_count(0),
      m_droppedImages(0),
      m_atlases(),
      m_atlasCount(0),
      m_newAtlas(),
      m_replaceInPlace(false),
      m_grid(),
      m_gridTop(0),
      m_cameraX(304),
      m_tileLine(0),
      m_background(new (std::nothrow) AtlasVertex[4 * gridRows * gridColumns]) {}

PolygonRenderer::~PolygonRenderer() {
    resetAtlases();
    delete[] m_records;
    delete[] m_background;
}

void PolygonRenderer::resetAtlases() {
    deleteTextures();
    for (int i = 0; i < m_atlasCount; i++) delete m_atlases[i];
    m_atlasCount = 0;
    m_count = 0;
    memset(m_grid, 0, sizeof m_grid);
    for (bool& n : m_newAtlas) n = false;
}

void PolygonRenderer::startNewAtlasFor(int group) {
    if (group >= 0 && group < 5) m_newAtlas[group] = true;
}

Atlas* PolygonRenderer::openAtlas(int group) {
    if (m_newAtlas[group]) {
        m_newAtlas[group] = false;
        for (int i = 0; i < m_atlasCount; i++)
            if (m_atlases[i]->group() == group) m_atlases[i]->close();
    }
    for (int i = m_atlasCount; i-- > 0;)
        if (m_atlases[i]->group() == group && !m_atlases[i]->closed() && !m_atlases[i]->full()) return m_atlases[i];
    if (m_atlasCount == maxAtlases) return nullptr;
    Atlas* a = new (std::nothrow) Atlas(group);
    if (!a || !a->isValid()) {
        delete a;
        return nullptr;
    }
    m_atlases[m_atlasCount++] = a;
    return a;
}

const PolygonRenderer::Record* PolygonRenderer::find(const uint16_t* pixel) const {
    // The last record whose first pixel is at or before the pointer; it holds the pointer when the
    // pointer is before its end.
    int lo = 0, hi = m_count;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (m_records[mid].first <= pixel)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == 0) return nullptr;
    const Record& r = m_records[lo - 1];
    return pixel < r.end ? &r : nullptr;
}

bool PolygonRenderer::registerImage(const void* pixels, int width, int height, int group, int format,
                                    const uint16_t* mask, bool shadow) {
    if (!pixels || !m_records || group < 0 || group > 4 || width <= 0 || height <= 0) return false;
    const uint16_t* first = static_cast<const uint16_t*>(pixels);
    // Byte masks take half the room of a 16-bit image; the record covers the bytes they span.
    const size_t units = format == 1 ? ((size_t)width * height + 1) / 2 : (size_t)width * height;
    int lo = 0, hi = m_count;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (m_records[mid].first < first)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < m_count && m_records[lo].first == first) {
        // Known already: the surface's re-decode copies its new colours into the same place.
        const Record& r = m_records[lo];
        if (m_replaceInPlace && r.width == width && r.height == height)
            m_atlases[r.atlas]->copy(pixels, width, height, r.x, r.y, format, mask);
        return false;
    }
    if (m_count == maxImages) {
        m_droppedImages++;  // more images than the registry holds: this one is not drawn
        return false;
    }
    int x = 0, y = 0;
    Atlas* a = openAtlas(group);
    if (a && !a->place(width, height, x, y)) {
        a = openAtlas(group);  // that one was full: one more try in a fresh atlas
        if (a && !a->place(width, height, x, y)) a = nullptr;
    }
    if (!a) {
        m_droppedImages++;
        return false;
    }
    a->copy(pixels, width, height, x, y, format, mask);
    int index = 0;
    while (m_atlases[index] != a) index++;
    memmove(m_records + lo + 1, m_records + lo, (size_t)(m_count - lo) * sizeof(Record));
    m_records[lo] = {first,           first + units, (int16_t)width, (int16_t)height, (uint8_t)index,
                     (uint8_t)format, (int16_t)x,    (int16_t)y,     shadow};
    m_count++;
    return true;
}

void PolygonRenderer::textureRect(const Record& r, float out[4]) const {
    const Atlas* a = m_atlases[r.atlas];
    const float inset = Atlas::insetOf(a->group());
    out[0] = (r.x + inset) / a->width();
    out[1] = (r.y + inset) / a->height();
    out[2] = (r.x + r.width - inset) / a->width();
    out[3] = (r.y + r.height - inset) / a->height();
}

void PolygonRenderer::addQuad(const Record& r, int x, int y, int col0, int row0, int col1, int row1, uint32_t colour,
                              bool shadow) {
    Atlas* a = m_atlases[r.atlas];
    float t[4];
    textureRect(r, t);
    // Texture coordinates of a cut edge follow the same mapping as the whole image's.
    auto u = [&](int col) { return t[0] + (t[2] - t[0]) * col / r.width; };
    auto v = [&](int row) { return t[1] + (t[3] - t[1]) * row / r.height; };
    const int16_t x0 = (int16_t)(x + col0), x1 = (int16_t)(x + col1);
    const int16_t y0 = (int16_t)y, y1 = (int16_t)(y + row1 - row0);
    const AtlasVertex q[4] = {
        {x0, y0, u(col0), v(row0)}, {x1, y0, u(col1), v(row0)}, {x1, y1, u(col1), v(row1)}, {x0, y1, u(col0), v(row1)}};
    if (shadow)
        a->addShadow(q);
    else
        a->addQuad(q, colour);
}

bool PolygonRenderer::clipAndAdd(const Record& r, int x, int y, int row0, int row1, int col1, int clipLeft,
                                 int clipRight, uint32_t colour, bool shadow) {
    if (clipLeft < kLeft) clipLeft = kLeft;
    if (clipRight > kRight) clipRight = kRight;
    const int col0 = x < clipLeft ? clipLeft - x : 0;
    if (x + col1 > clipRight) col1 = clipRight - x;
    if (y < kTop) {
        row0 += kTop - y;
        y = kTop;
    }
    if (y + row1 - row0 > kBottom) row1 = row0 + kBottom - y;
    if (col0 >= col1 || row0 >= row1) return false;
    addQuad(r, x, y, col0, row0, col1, row1, colour, shadow);
    return true;
}

bool PolygonRenderer::drawSprite(const uint16_t* pixel, int x, int y, int clipLeft, int clipRight, int rows) {
    const Record* r = find(pixel);
    if (!r || r->format != 0) return false;
    // A pointer inside the image draws it from that row on.
    const int row0 = (int)((pixel - r->first) / r->width);
    int row1 = r->height;
    if (rows >= 0 && row0 + rows < row1) row1 = row0 + rows;
    clipAndAdd(*r, x, y, row0, row1, r->width, clipLeft, clipRight, 0xFFFFFFFFu, false);
    return true;
}

void PolygonRenderer::drawPixels(const uint16_t* pixels, int w, int h, int x, int y, int clipRight, int layer) {
    if (!pixels || w <= 0 || h <= 0 || x >= kRight || y >= kBottom || x + w <= kLeft || y + h <= kTop) return;
    const int group = layer == 0 ? 5 : 6;
    Atlas* a = openAtlas(group);
    if (!a) return;
    int ax = 0, ay = 0;
    if (!a->place(w, h, ax, ay)) {
        a = openAtlas(group);
        if (!a) return;
        if (!a->place(w, h, ax, ay)) return;
    }
    a->copy(pixels, w, h, ax, ay, 0, nullptr);
    int index = 0;
    while (m_atlases[index] != a) index++;
    const Record r = {
        pixels, pixels + (size_t)w * h, (int16_t)w, (int16_t)h, (uint8_t)index, 0, (int16_t)ax, (int16_t)ay, false};
    clipAndAdd(r, x, y, 0, h, w, kLeft, clipRight, 0xFFFFFFFFu, false);
}

void PolygonRenderer::drawShadow(const uint16_t* pixel, int x, int y, int rows) {
    const Record* r = find(pixel);
    if (!r || r->format != 0) return;
    const int row0 = (int)((pixel - r->first) / r->width);
    int row1 = r->height;
    if (rows >= 0 && row0 + rows < row1) row1 = row0 + rows;
    clipAndAdd(*r, x, y, row0, row1, r->width, kLeft, kRight, 0, true);
}

void PolygonRenderer::drawGlyph(const uint16_t* glyph, int x, int y, uint16_t colour, uint16_t shadow) {
    const Record* r = find(glyph);
    if (!r) return;
    // The character cell is 8 x 10 and the glyph's own rows end at 9: the shadow, one pixel down
    // and right, is cut by the cell's right edge, as the software cell cuts it.
    const int rows = r->height < 9 ? r->height : 9;
    clipAndAdd(*r, x + 1, y + 1, 0, rows, r->width - 1, kLeft, kRight, opaque(shadow), false);
    clipAndAdd(*r, x, y, 0, rows, r->width, kLeft, kRight, opaque(colour), false);
}

void PolygonRenderer::drawTileRow(int column, int line, const uint16_t* tile) {
    if (column < 0 || column >= gridColumns) return;
    // The scroll draws a tile row's lines from 15 up to 0: line 15 of column 0 starts a new row at
    // the top of the grid, and the oldest row drops off the bottom.
    if (line == 15 && column == 0) {
        m_gridTop = (m_gridTop + gridRows - 1) % gridRows;
        memset(m_grid[m_gridTop], 0, sizeof m_grid[m_gridTop]);
    }
    m_grid[m_gridTop][column] = tile;
}

const uint16_t* PolygonRenderer::backgroundTileAt(int x, int y) const {
    // The grid as last drawn: its newest row's top at plane line 256 - tileLine, its column c at
    // plane x 16c + 512 - cameraX.
    const int bx = x - 512 + m_cameraX, by = y - (kTop - m_tileLine);
    if (bx < 0 || by < 0) return nullptr;
    const int column = bx / 16, row = by / 16;
    if (column >= gridColumns || row >= gridRows) return nullptr;
    return m_grid[(m_gridTop + row) % gridRows][column];
}

void PolygonRenderer::clearDrawLists() {
    for (int i = 0; i < m_atlasCount; i++) m_atlases[i]->clearQuads();
}

void PolygonRenderer::deleteTextures() {
    for (int i = 0; i < m_atlasCount; i++)
        if (m_atlases[i]->texture) {
            RAL::DeleteTextures(1, &m_atlases[i]->texture);
            m_atlases[i]->uploaded = false;
        }
}

void PolygonRenderer::uploadAtlases() {
    for (int i = 0; i < m_atlasCount; i++) {
        Atlas* a = m_atlases[i];
        if (a->uploaded) continue;
        const bool fresh = !a->texture;
        if (fresh) RAL::GenTextures(1, &a->texture);
        if (!a->texture) continue;  // no texture this time: the atlas's quads stay undrawn
        RAL::BindTexture(a->texture);
        a->uploaded = true;
        if (!fresh && a->madePerStep()) {
            // Only the shelves packed this step go up.
            if (a->usedHeight() > 0)
                RAL::TexSubImage2D(RAL::Format_RGBA, 0, 0, a->width(), a->usedHeight(), RAL::PixelType_UnsignedByte,
                                   a->pixels());
            continue;
        }
        RAL::SetTextureFilter(RAL::Filter_Nearest);
        RAL::SetTextureWrap(RAL::Wrap_ClampToEdge, RAL::Wrap_ClampToEdge);
        RAL::TexImage2D(RAL::Format_RGBA, a->width(), a->height(), RAL::PixelType_UnsignedByte, a->pixels());
    }
}

void PolygonRenderer::drawList(const AtlasVertex* vertices, const uint32_t* colours, int quads) {
    if (quads <= 0) return;
    RAL::VertexPointer(2, RAL::Type_Short, sizeof(AtlasVertex), &vertices[0].x);
    RAL::TexCoordPointer(2, RAL::Type_Float, sizeof(AtlasVertex), &vertices[0].u);
    if (colours) {
        RAL::EnableClientState(RAL::Array_Color);
        RAL::ColorPointer(4, RAL::Type_UnsignedByte, 0, colours);
    }
    RAL::DrawElements(RAL::Prim_Triangles, 6 * quads, RAL::Type_UnsignedShort, quadIndices());
    if (colours) RAL::DisableClientState(RAL::Array_Color);
}

void PolygonRenderer::beginStep(bool keepLists, bool playerHalf) {
    if (keepLists) return;
    for (int i = 0; i < m_atlasCount; i++) {
        Atlas* a = m_atlases[i];
        if (a->group() == 0) continue;
        if (playerHalf)
            a->backToBase();
        else
            a->clearQuads();
    }
}

void PolygonRenderer::objectsDrawn() {
    for (int i = 0; i < m_atlasCount; i++) m_atlases[i]->markBase();
}

bool PolygonRenderer::drawAll(const float dest[4], int cameraX, int tileLine, bool shadows, float fade, int curtain) {
    if (m_atlasCount == 0) return false;
    m_cameraX = cameraX;
    m_tileLine = tileLine;
    uploadAtlases();
    RAL::SetMatrixMode(RAL::Matrix_ModelView);
    RAL::PushMatrix();
    RAL::Translate(dest[0], dest[1], 0);
    RAL::Scale((dest[2] - dest[0]) / (kRight - kLeft), (dest[3] - dest[1]) / (kBottom - kTop), 1);
    RAL::Translate(-kLeft, -kTop, 0);
    RAL::EnableClientState(RAL::Array_Vertex);
    RAL::EnableClientState(RAL::Array_TexCoord);
    RAL::Enable(RAL::Cap_Texture2D);
    RAL::Enable(RAL::Cap_Blend);
    // The atlases' texels are premultiplied (a transparent texel is black), so each list blends by
    // adding its colour over what its alpha leaves of the picture. Mesa's software renderer draws
    // rectangles of a program that only samples, blended so, on its fast path.
    RAL::BlendFunc(RAL::Blend_One, RAL::Blend_OneMinusSrcAlpha);
    const bool texelProgram = RAL::IsTexelProgramSupported();

    // Background: the grid's tiles, newest row at the top, moved by the camera and by the line
    // within the tile row; tiles are cut at the window's edges.
    if (m_background && fade > 0.0f) {
        const Record* firstTile = nullptr;
        int quads = 0;
        for (int row = 0; row < gridRows; row++)
            for (int c = 0; c < gridColumns; c++) {
                const uint16_t* tile = m_grid[(m_gridTop + row) % gridRows][c];
                const Record* r = tile ? find(tile) : nullptr;
                if (!r) continue;
                if (!firstTile) firstTile = r;
                if (r->atlas != firstTile->atlas) continue;  // one tile set (one atlas) at a time
                int x0 = 16 * c + 512 - cameraX, y0 = kTop - tileLine + 16 * row;
                int c0 = x0 < kLeft ? kLeft - x0 : 0, c1 = x0 + 16 > kRight ? kRight - x0 : 16;
                int r0 = y0 < kTop ? kTop - y0 : 0, r1 = y0 + 16 > kBottom ? kBottom - y0 : 16;
                if (c0 >= c1 || r0 >= r1) continue;
                float t[4];
                textureRect(*r, t);
                auto u = [&](int col) { return t[0] + (t[2] - t[0]) * col / 16; };
                auto v = [&](int line) { return t[1] + (t[3] - t[1]) * line / 16; };
                AtlasVertex* q = m_background + 4 * quads++;
                q[0] = {(int16_t)(x0 + c0), (int16_t)(y0 + r0), u(c0), v(r0)};
                q[1] = {(int16_t)(x0 + c1), (int16_t)(y0 + r0), u(c1), v(r0)};
                q[2] = {(int16_t)(x0 + c1), (int16_t)(y0 + r1), u(c1), v(r1)};
                q[3] = {(int16_t)(x0 + c0), (int16_t)(y0 + r1), u(c0), v(r1)};
            }
        if (firstTile && m_atlases[firstTile->atlas]->texture) {
            RAL::Color4f(fade, fade, fade, 1);
            RAL::BindTexture(m_atlases[firstTile->atlas]->texture);
            // The tiles are the first thing drawn, over black, and their texels are opaque or
            // transparent black: unblended they give the same pixels. Unless the opening fade
            // darkens them, they go through the texel program, which a software renderer draws
            // for less.
            const bool plain = fade >= 1.0f && texelProgram;
            if (plain) {
                RAL::Disable(RAL::Cap_Blend);
                RAL::UseTexelProgram(true);
            }
            drawList(m_background, nullptr, quads);
            if (plain) {
                RAL::UseTexelProgram(false);
                RAL::Enable(RAL::Cap_Blend);
            }
        }
    }
    // Objects by group, each atlas's shadows under its sprites (kDrawOrder).
    for (const int group : kDrawOrder)
        for (int i = 0; i < m_atlasCount; i++) {
            Atlas* a = m_atlases[i];
            if (a->group() != group || !a->texture) continue;
            RAL::BindTexture(a->texture);
            if (shadows && a->shadowCount() > 0) {
                RAL::Color4f(0, 0, 0, 0.5f);
                drawList(a->shadowVertices(), nullptr, a->shadowCount());
            }
            RAL::Color4f(1, 1, 1, 1);
            // Glyphs take their colours from their vertices; every other list shows its texels as
            // they are.
            const bool plain = group != 4 && texelProgram;
            if (plain) RAL::UseTexelProgram(true);
            drawList(a->vertices(), group == 4 ? a->colours() : nullptr, a->quadCount());
            if (plain) RAL::UseTexelProgram(false);
        }
    // The opening curtain: black bands closing the view, `curtain` rows at the top and one fewer at
    // the bottom, as the software picture blacks them.
    if (curtain > 0) {
        const float h = (float)(curtain < 128 ? curtain : 128);
        RAL::Disable(RAL::Cap_Texture2D);
        RAL::DisableClientState(RAL::Array_TexCoord);
        RAL::Color4f(0, 0, 0, 1);
        const float top = kTop, bottom = kBottom - h + 1;
        const float bands[16] = {kLeft, top,    kRight, top,    kLeft, top + h, kRight, top + h,
                                 kLeft, bottom, kRight, bottom, kLeft, kBottom, kRight, kBottom};
        RAL::VertexPointer(2, RAL::Type_Float, 0, bands);
        RAL::DrawArrays(RAL::Prim_TriangleStrip, 0, 4);
        RAL::VertexPointer(2, RAL::Type_Float, 0, bands + 8);
        RAL::DrawArrays(RAL::Prim_TriangleStrip, 0, 4);
        RAL::EnableClientState(RAL::Array_TexCoord);
        RAL::Enable(RAL::Cap_Texture2D);
    }
    RAL::Color4f(1, 1, 1, 1);
    RAL::BlendFunc(RAL::Blend_SrcAlpha, RAL::Blend_OneMinusSrcAlpha);
    RAL::PopMatrix();
    return true;
}

}  // namespace kv
