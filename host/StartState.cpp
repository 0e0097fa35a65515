/*
 * Draws the start screen each frame through RAL without textures: a two-colour sky, stars in three
 * scrolling layers, the name in block letters and a bobbing ship. Update accumulates m_time, and
 * every moving part is computed from it. Quad gathers rectangles into m_vertices and Flush draws
 * them in one colour and empties the buffer, so each colour is one draw call. Back on this screen
 * shuts the program down.
 */
#include "host/StartState.h"

#include "engine/manager/GameManager.h"
#include "platform/RAL.h"

#include <math.h>

namespace {
// The letters of the name, 5 x 7 cells each, one row per string.
const char* const kGlyphs[7][7] = {
    {"X...X", "X..X.", "X.X..", "XX...", "X.X..", "X..X.", "X...X"},  // K
    {".XXX.", "X...X", "X...X", "X...X", "X...X", "X...X", ".XXX."},  // O
    {"XXXX.", "X...X", "X...X", "XXXX.", "X.X..", "X..X.", "X...X"},  // R
    {"X...X", "X...X", "X...X", "X...X", "X...X", ".X.X.", "..X.."},  // V
    {".XXX.", "X...X", "X...X", "XXXXX", "X...X", "X...X", "X...X"},  // A
    {"X...X", "XX..X", "X.X.X", "X..XX", "X...X", "X...X", "X...X"},  // N
    {"XXXXX", "X....", "X....", "XXXX.", "X....", "X....", "XXXXX"},  // E
};

// Layer L takes every third index from L, so each of the three layers has 30 stars.
const int kStars = 90;

// A small fixed sequence, so the star field looks the same on every start.
float StarValue(int i, int salt) {
    // Integer hash of index and salt: the same i gives the same star every frame, and salts 1 and
    // 2 give its x and y from different values; the result is the low 16 bits scaled to 0..1.
    unsigned int x = static_cast<unsigned int>(i * 2654435761u) ^ static_cast<unsigned int>(salt * 40503u);
    x ^= x >> 13;
    x *= 0x5bd1e995u;
    x ^= x >> 15;
    return static_cast<float>(x & 0xFFFF) / 65535.0f;
}
}  // namespace

// Time and vertex count start at zero: an empty batch and every animation at its starting phase.
StartState::StartState() : GameState(Id), m_time(0.0f), m_count(0) {}

void StartState::Update() {
    GameState::Update();
    m_time += m_dt;
}

bool StartState::HandleNavigation(int* code) {
    // Back from the start screen ends the program.
    if (*code == GameManager::Nav_Back) {
        m_manager->Shutdown();
        return true;
    }
    return false;
}

void StartState::Quad(float x0, float y0, float x1, float y1) {
    // A full buffer drops the rectangle rather than overflowing; at most 512 rectangles fit
    // between flushes.
    if (m_count + 6 > MaxVertices) return;
    // Two triangles, (x0,y0)(x1,y0)(x0,y1) and (x1,y0)(x1,y1)(x0,y1), stored two floats per
    // vertex.
    const float q[12] = {x0, y0, x1, y0, x0, y1, x1, y0, x1, y1, x0, y1};
    for (int i = 0; i < 12; i++) m_vertices[m_count * 2 + i] = q[i];
    m_count += 6;
}

void StartState::Flush(float r, float g, float b, float a) {
    // An empty batch draws nothing and leaves the colour unchanged.
    if (m_count == 0) return;
    RAL::Color4f(r, g, b, a);
    RAL::VertexPointer(2, RAL::Type_Float, 0, m_vertices);
    RAL::DrawArrays(RAL::Prim_Triangles, 0, m_count);
    m_count = 0;
}

void StartState::DrawUnderMain() {
    RAL::SetMatrixMode(RAL::Matrix_Projection);
    RAL::LoadIdentity();
    // Top-left origin with y growing downward, matching the star and letter coordinates.
    RAL::Ortho(0, DesignWidth, DesignHeight, 0, -1, 1);
    RAL::SetMatrixMode(RAL::Matrix_ModelView);
    RAL::LoadIdentity();
    RAL::Disable(RAL::Cap_Texture2D);
    RAL::Disable(RAL::Cap_Blend);

    // Night-sky gradient, deep blue at the top to violet at the bottom.
    static const float sky[8] = {0, 0, DesignWidth, 0, 0, DesignHeight, DesignWidth, DesignHeight};
    // RGBA per corner in strip order: both top corners share one colour and both bottom corners
    // the other, and smooth shading blends between them.
    static const unsigned char skyColors[16] = {8, 10, 40, 255, 8, 10, 40, 255, 60, 20, 80, 255, 60, 20, 80, 255};
    RAL::SetShadeModel(RAL::Shade_Smooth);
    RAL::EnableClientState(RAL::Array_Color);
    RAL::ColorPointer(4, RAL::Type_UnsignedByte, 0, skyColors);
    RAL::VertexPointer(2, RAL::Type_Float, 0, sky);
    RAL::DrawArrays(RAL::Prim_TriangleStrip, 0, 4);
    // The colour array goes off again so the later batches take the single colour set by Color4f.
    RAL::DisableClientState(RAL::Array_Color);
    RAL::SetShadeModel(RAL::Shade_Flat);

    // Three layers of stars scrolling down at different speeds.
    for (int layer = 0; layer < 3; layer++) {
        // Deeper layers are slower, smaller and dimmer: layer 0 moves 20 per time unit with 1-unit
        // stars at shade 0.45; layer 2 moves 90 with 3-unit stars at 0.95.
        float speed = 20.0f + 35.0f * layer;
        float size = 1.0f + layer;
        for (int i = layer; i < kStars; i += 3) {
            float x = StarValue(i, 1) * DesignWidth;
            // fmodf wraps a star past the bottom back to the top: a start of 300 plus 1 time unit
            // at speed 35 gives 335, which becomes 15.
            float y = fmodf(StarValue(i, 2) * DesignHeight + m_time * speed, static_cast<float>(DesignHeight));
            Quad(x, y, x + size, y + size);
        }
        float shade = 0.45f + 0.25f * layer;
        Flush(shade, shade, shade + 0.1f, 1.0f);
    }

    // The name, in blocky letters that pulse between gold and orange.
    const float cell = 9.0f;
    const float letterW = 5 * cell, gap = 2 * cell;
    // Seven letters and six gaps: 7 × 45 + 6 × 18 = 423, so left = (480 − 423) / 2 = 28.5.
    const float totalW = 7 * letterW + 6 * gap;
    const float left = (DesignWidth - totalW) * 0.5f;
    const float top = 70.0f;
    for (int l = 0; l < 7; l++)
        for (int row = 0; row < 7; row++)
            for (int col = 0; col < 5; col++)
                if (kGlyphs[l][row][col] == 'X') {
                    float x = left + l * (letterW + gap) + col * cell;
                    float y = top + row * cell;
                    // Blocks one unit smaller than the cell leave a thin dark line between them.
                    Quad(x, y, x + cell - 1, y + cell - 1);
                }
    // pulse runs from 0 to 1, so green runs from 0.55 to 0.85, shifting the letters between orange
    // and gold.
    float pulse = 0.5f + 0.5f * sinf(m_time * 2.5f);
    Flush(1.0f, 0.55f + 0.3f * pulse, 0.1f, 1.0f);

    // A small ship bobbing under the name.
    float shipY = 215.0f + 6.0f * sinf(m_time * 1.7f);
    float cx = DesignWidth * 0.5f;
    // Two triangles share the centre line from the nose, 22 above shipY, to a notch at shipY + 4,
    // with wings reaching 16 to each side at shipY + 12.
    const float ship[12] = {cx, shipY - 22, cx + 16, shipY + 12, cx,      shipY + 4,
                            cx, shipY - 22, cx,      shipY + 4,  cx - 16, shipY + 12};
    RAL::Color4f(0.3f, 0.85f, 1.0f, 1.0f);
    RAL::VertexPointer(2, RAL::Type_Float, 0, ship);
    RAL::DrawArrays(RAL::Prim_Triangles, 0, 6);
    // Engine flame.
    float flame = 6.0f + 4.0f * pulse;
    // The flame starts at shipY + 6 and its length follows the letters' pulse, from 6 to 10.
    const float fire[6] = {cx - 5, shipY + 6, cx + 5, shipY + 6, cx, shipY + 6 + flame};
    RAL::Color4f(1.0f, 0.4f, 0.1f, 1.0f);
    RAL::VertexPointer(2, RAL::Type_Float, 0, fire);
    RAL::DrawArrays(RAL::Prim_Triangles, 0, 3);
}
