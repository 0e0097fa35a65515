// Turning a layout's animation items into pixels: the view rectangle, the projection, and one
// vertex list and one draw call per item (quad, rotated quad, own triangles, radial sweep, text).
// Render state goes through RAL only, so unchanged blend and texture state costs nothing.
#include <math.h>
#include <string.h>

#include "engine/audio/MusicManager.h"
#include "engine/audio/SoundManager.h"
#include "engine/core/NameHash.h"
#include "engine/layout/Layout.h"
#include "engine/resources/Font.h"
#include "engine/resources/Model.h"
#include "engine/resources/Resources.h"
#include "engine/resources/Texture.h"
#include "engine/resources/VertexList.h"
#include "platform/RAL.h"

namespace {
const float kDegrees = 3.1415927f / 180.0f;

// The vertices of the item being drawn. One list serves every layout (one drawing thread); it
// grows to the largest item seen and is then reused, so drawing allocates nothing per frame.
VertexList_2D_TexColor& Vertices(int needed) {
    static VertexList_2D_TexColor list;
    if (list.Capacity() < needed) list.Reserve(needed < 64 ? 64 : needed);
    list.Clear();
    return list;
}

void Flush(VertexList_2D_TexColor& list) {
    if (list.Count() == 0) return;
    list.SetPrimitive(RAL::Prim_Triangles);
    RAL::EnableClientState(RAL::Array_Vertex);
    list.SetPointers();
    list.Draw();
}

// The effective numbers of one item for this draw (alpha and scale after the parent's).
struct DrawState {
    float alpha, scale, x, y;
};
DrawState g_state;

// The texture this layout drawing bound last (0: not known). Items that share an image bind it
// once; anything else that may bind (text, game callbacks) makes it unknown again.
unsigned int g_bound = 0;

// An alpha below half a step of an 8-bit framebuffer converts to 0 for blending: whatever the
// item's colour, blended by that alpha it changes no pixel, so it is not drawn at all (the first
// frame of a fade-in, the end of a fade-out). A multiplying blend ignores alpha and always draws.
constexpr float kInvisibleAlpha = 0.5f / 255.0f;
bool Invisible(float alpha, uint32_t blend) {
    return !(alpha > 0.0f) || (alpha < kInvisibleAlpha && blend != NameHash("multiply"));
}
}  // namespace

void Layout::FitView() {
    memcpy(m_view, m_area, sizeof m_view);
    if (!m_fit) return;
    int W = 0, H = 0;
    RAL::GetViewportSize(W, H);
    const float w = m_area[2] - m_area[0], h = m_area[3] - m_area[1];
    if (W <= 0 || H <= 0 || w <= 0.0f || h <= 0.0f) return;
    if (float(W) / w > float(H) / h) {
        const float nh = float(H) * w / float(W);
        const float cut = (h - nh) * 0.5f;
        m_view[1] = m_area[1] + cut;
        m_view[3] = m_area[3] - cut;
    } else {
        const float nw = float(W) * h / float(H);
        const float keep = m_fitWidth < w ? m_fitWidth : w;
        if (nw >= keep) {
            const float cut = (w - nw) * 0.5f;
            m_view[0] = m_area[0] + cut;
            m_view[2] = m_area[2] - cut;
        } else {
            // Narrower than the width to keep: that width, and more than the area's height.
            const float cut = (w - keep) * 0.5f, nh = keep * float(H) / float(W), grow = (nh - h) * 0.5f;
            m_view[0] = m_area[0] + cut;
            m_view[2] = m_area[2] - cut;
            m_view[1] = m_area[1] - grow;
            m_view[3] = m_area[3] + grow;
        }
    }
}

void Layout::ComputeView() {
    FitView();
    // The projection maps the view onto the viewport; where that stretches one way more than the
    // other, text is made for the finer of the two.
    int W = 0, H = 0;
    RAL::GetViewportSize(W, H);
    const float w = m_view[2] - m_view[0], h = m_view[3] - m_view[1];
    m_viewport[0] = W;
    m_viewport[1] = H;
    m_pixelsPerUnit = 0.0f;
    if (W > 0 && H > 0 && w > 0.0f && h > 0.0f) {
        m_pixelsPerUnit = fmaxf(float(W) / w, float(H) / h);
        Font::SetRasterHint(m_pixelsPerUnit, W, H);
    }
}

bool Layout::Draw() {
    // What this draw shows, for NeedsDraw: taken before the items' channels move the global alpha
    // or the spin, so a change they make is drawn once more.
    m_drawnSignature = DrawSignature();
    m_drawnOnce = true;
    if (!m_current) return false;
    ComputeView();
    RAL::SetMatrixMode(RAL::Matrix_Projection);
    RAL::LoadIdentity();
    RAL::Ortho(m_view[0], m_view[2], m_view[3], m_view[1], -256.0f, 256.0f);
    RAL::SetMatrixMode(RAL::Matrix_ModelView);
    RAL::LoadIdentity();
    if (m_angle != 0.0f) {
        RAL::Translate(m_spinCentre[0], m_spinCentre[1], 0.0f);
        RAL::Rotate(m_angle, 0.0f, 0.0f, 1.0f, false);
        RAL::Translate(-m_spinCentre[0], -m_spinCentre[1], 0.0f);
    }
    RAL::Enable(RAL::Cap_Texture2D);
    RAL::Disable(RAL::Cap_CullFace);
    RAL::Disable(RAL::Cap_DepthTest);
    RAL::Disable(RAL::Cap_Lighting);

    g_bound = 0;
    Layout_Animation* a = m_current;
    if (a->lastClock < a->delay) return true;
    for (uint32_t i = 0; i < a->items.Count(); ++i) {
        Layout_AnimationItem* ai = a->items[i];
        if (ai->Name() != ai->cursor) DrawAnimationItem(ai);
    }
    if (a->focus && a->focus->cursor) {
        for (uint32_t i = 0; i < a->items.Count(); ++i) {
            Layout_AnimationItem* c = a->items[i];
            if (c->Name() != a->focus->cursor) continue;
            memcpy(c->current.screen, a->focus->current.screen, sizeof c->current.screen);
            DrawAnimationItem(c);
            break;
        }
    }
    EditStep(a);
    return true;
}

void Layout::DrawAnimationItem(Layout_AnimationItem* ai) {
    if (!ai->callback.IsEmpty()) {
        CallGame(ai, ai->callback);
        g_bound = 0;
    }
    Layout_Item* item = ai->item;
    if (!item) return;
    item->current.CopyFrom(ai->current);
    DrawItem(item, nullptr);
}

void Layout::SetBlend(uint32_t mode, bool premultiplied) {
    switch (mode) {
    case NameHash("add"): RAL::BlendFunc(RAL::Blend_SrcAlpha, RAL::Blend_One); break;
    case NameHash("premultiplied"): RAL::BlendFunc(RAL::Blend_One, RAL::Blend_OneMinusSrcAlpha); break;
    case NameHash("multiply"): RAL::BlendFunc(RAL::Blend_DstColor, RAL::Blend_ZeroMultiply); break;
    case 0:
    case NameHash("normal"):
        if (premultiplied) {
            RAL::BlendFunc(RAL::Blend_One, RAL::Blend_OneMinusSrcAlpha);
            break;
        }
        // fall through
    default: RAL::BlendFunc(RAL::Blend_SrcAlpha, RAL::Blend_OneMinusSrcAlpha); break;
    }
}

void Layout::DrawItem(Layout_Item* item, Layout_Item* parent) {
    Layout_Values& v = item->current;
    if (v.Has(Ch_Volume)) {
        if (m_sound) m_sound->SetVolume(v.F(Ch_Volume));
        if (m_music) m_music->SetVolume(v.F(Ch_Volume));
    }
    if (v.Has(Ch_MusicVolume) && m_music) m_music->SetVolume(v.F(Ch_MusicVolume));
    if (v.Has(Ch_LayoutAlpha)) m_globalAlpha = v.F(Ch_LayoutAlpha);
    if (v.Has(Ch_Spin)) m_angle = v.F(Ch_Spin);

    if (!(v.F(Ch_Alpha) > 0.0f)) return;
    if (item->children && !parent) {
        // Children are placed in the group's frame: rotated, scaled and moved with it.
        for (uint32_t i = 0; i < item->children->Count(); ++i) {
            Layout_Item* child = item->children->Get(i);
            if (child == item || child->children) continue;
            Layout_Values& cv = child->current;
            const float k = v.F(Ch_Scale), angle = v.F(Ch_Rotation) * kDegrees;
            const float c = cosf(angle), s = sinf(angle);
            const float x = cv.F(Ch_Position, 0) + cv.F(Ch_Offset, 0), y = cv.F(Ch_Position, 1) + cv.F(Ch_Offset, 1);
            cv.screen[0] = (x * c - y * s) * k + v.screen[0] - v.F(Ch_Pivot, 0) * k;
            cv.screen[1] = (x * s + y * c) * k + v.screen[1] - v.F(Ch_Pivot, 1) * k;
            DrawItem(child, item);
        }
        return;
    }

    g_state.alpha = v.F(Ch_Alpha) * m_globalAlpha;
    g_state.scale = v.F(Ch_Scale);
    if (parent) {
        g_state.alpha *= parent->current.F(Ch_Alpha);
        g_state.scale *= parent->current.F(Ch_Scale);
    }
    g_state.x = v.screen[0];
    g_state.y = v.screen[1];
    if ((item->flags & Layout_Item::Opaque) && g_state.alpha >= 1.0f)
        RAL::Disable(RAL::Cap_Blend);
    else
        RAL::Enable(RAL::Cap_Blend);

    if (item->imageName || !v.image.IsEmpty()) {
        if (!v.image.IsEmpty()) {
            ResolveText(v.image, m_scratch2);
            const uint32_t h = NameHash(m_scratch2.CStr());
            if (h != item->imageName) {
                item->imageName = h;
                item->image.Reset();
                LookUpResources(item);
            }
        }
        if (!item->image) LookUpResources(item);
        if (Texture2D* t = item->image.Get()) {
            // A solid white image gives exactly the item's colour: drawn untextured, the same
            // pixels cost a software renderer far less (the play screen's panels, the menus' bars).
            // Texturing goes back on at once; the render layer only sends the change to OpenGL
            // when the next draw needs it, so a run of such items switches it once.
            const bool plain = t->IsSolidWhite();
            if (plain) {
                RAL::Disable(RAL::Cap_Texture2D);
            } else if (t->GLName() != g_bound || g_bound == 0) {
                t->Bind();
                g_bound = t->GLName();
            }
            SetBlend(item->blend, t->premultiplied);
            DrawGeometry(item, t->premultiplied, true);
            if (plain) RAL::Enable(RAL::Cap_Texture2D);
        }
    } else if (item->font) {
        SetBlend(0, item->font->Style().premultiply);
        DrawText(item, m_current && m_current->edit && m_current->edit->item == item);
        g_bound = 0;
    } else if (item->model) {
        SetBlend(item->blend, false);
        const float e = v.F(Ch_Sweep);
        if (e > -360.0f && e < 360.0f) DrawGeometry(item, false, false);
    } else if (item->fontName || item->modelName) {
        LookUpResources(item);
    } else if (item->vertices.Count() > 0) {
        // Own triangles without any image: drawn untextured in their vertex colours.
        SetBlend(item->blend, false);
        RAL::Disable(RAL::Cap_Texture2D);
        DrawGeometry(item, false, false);
        RAL::Enable(RAL::Cap_Texture2D);
    }
    if (!item->callback.IsEmpty()) {
        CallGame(item, item->callback);
        g_bound = 0;
    }
}

void Layout::DrawGeometry(Layout_Item* item, bool premultiplied, bool textured) {
    const Layout_Values& v = item->current;
    float colour[4] = {v.F(Ch_Colour, 0), v.F(Ch_Colour, 1), v.F(Ch_Colour, 2), v.F(Ch_Colour, 3) * g_state.alpha};
    if (Invisible(colour[3], item->blend)) return;
    if (premultiplied)
        for (int i = 0; i < 3; ++i) colour[i] *= colour[3];
    const float k = g_state.scale, px = g_state.x, py = g_state.y;
    float pivot[2] = {v.F(Ch_Pivot, 0), v.F(Ch_Pivot, 1)};
    float size[2] = {v.F(Ch_Size, 0), v.F(Ch_Size, 1)};
    float uv[4] = {v.F(Ch_UV, 0), v.F(Ch_UV, 1), v.F(Ch_UV, 2), v.F(Ch_UV, 3)};

    const bool clip = v.F(Ch_Clip, 2) > 0.0f || v.F(Ch_Clip, 3) > 0.0f;
    if (clip) {
        float cx = v.F(Ch_Clip, 0), cy = v.F(Ch_Clip, 1);
        if (item->flags & Layout_Item::ClipPivot) {
            cx -= pivot[0];
            cy -= pivot[1];
        }
        if (item->flags & Layout_Item::ClipPosition) {
            cx += px;
            cy += py;
        }
        const float vw = m_view[2] - m_view[0], vh = m_view[3] - m_view[1];
        if (vw > 0.0f && vh > 0.0f) {
            float cw = v.F(Ch_Clip, 2), ch = v.F(Ch_Clip, 3);
            if (cw < 0.0f) cw = 0.0f;
            if (ch < 0.0f) ch = 0.0f;
            RAL::ScissorRect((cx - m_view[0]) / vw, (cy - m_view[1]) / vh, cw / vw, ch / vh);
            RAL::Enable(RAL::Cap_ScissorTest);
        }
    }

    const float l = v.F(Ch_Crop, 0);
    if (l >= 0.0f) {
        const float t = v.F(Ch_Crop, 1), r = v.F(Ch_Crop, 2), b = v.F(Ch_Crop, 3);
        if (size[0] != 0.0f && size[1] != 0.0f) {
            uv[0] = l / size[0];
            uv[1] = t / size[1];
            uv[2] = r / size[0];
            uv[3] = b / size[1];
        }
        pivot[0] -= l;
        pivot[1] -= t;
        size[0] = r - l;
        size[1] = b - t;
    }

    const float angle = v.F(Ch_Rotation) * kDegrees;
    const float cs = cosf(angle), sn = sinf(angle);
    const uint32_t nv = item->vertices.Count();
    const float e = v.F(Ch_Sweep);
    if (nv) {
        RAL::SetShadeModel(RAL::Shade_Smooth);
        // Only whole triangles are drawn.
        const uint32_t whole = nv - nv % 3;
        VertexList_2D_TexColor& list = Vertices(int(whole));
        for (uint32_t i = 0; i < whole; ++i) {
            const Layout_Vertex& vx = item->vertices[i];
            const float x = k * (vx.position[0].v - pivot[0]), y = k * (vx.position[1].v - pivot[1]);
            list.AddVertex2DColor(px + x * cs - y * sn, py + x * sn + y * cs, vx.uv[0].v, vx.uv[1].v,
                                  vx.colour[0].v * colour[0], vx.colour[1].v * colour[1], vx.colour[2].v * colour[2],
                                  vx.colour[3].v * colour[3]);
        }
        Flush(list);
    } else if (e > -360.0f && e < 360.0f) {
        RAL::SetShadeModel(RAL::Shade_Flat);
        DrawSweep(item, colour, px - k * pivot[0] + k * size[0] * 0.5f, py - k * pivot[1] + k * size[1] * 0.5f, k,
                  size[0], size[1], uv, textured);
    } else if (textured) {
        RAL::SetShadeModel(RAL::Shade_Flat);
        float cx[4], cy[4];
        const float x0 = -k * pivot[0], y0 = -k * pivot[1], x1 = x0 + k * size[0], y1 = y0 + k * size[1];
        const float lx[4] = {x0, x1, x1, x0}, ly[4] = {y0, y0, y1, y1};
        for (int i = 0; i < 4; ++i) {
            if (angle == 0.0f) {
                cx[i] = px + lx[i];
                cy[i] = py + ly[i];
            } else {
                cx[i] = px + lx[i] * cs - ly[i] * sn;
                cy[i] = py + lx[i] * sn + ly[i] * cs;
            }
        }
        const float u[4] = {uv[0], uv[2], uv[2], uv[0]}, w[4] = {uv[1], uv[1], uv[3], uv[3]};
        static const int order[6] = {0, 1, 2, 0, 2, 3};
        VertexList_2D_TexColor& list = Vertices(6);
        for (int i = 0; i < 6; ++i) {
            const int c = order[i];
            list.AddVertex2DColor(cx[c], cy[c], u[c], w[c], colour[0], colour[1], colour[2], colour[3]);
        }
        Flush(list);
    }
    if (clip) RAL::Disable(RAL::Cap_ScissorTest);
}

namespace {
// A point of the sweep's rectangle in the unit square (-1..1 on both axes) on the ray at a
// direction in degrees (0 up, growing clockwise; y grows downwards).
void RayPoint(float degrees, float& ux, float& uy) {
    const float dx = sinf(degrees * kDegrees), dy = -cosf(degrees * kDegrees);
    const float m = fabsf(dx) > fabsf(dy) ? fabsf(dx) : fabsf(dy);
    ux = m > 0.0f ? dx / m : 0.0f;
    uy = m > 0.0f ? dy / m : -1.0f;
}

float Wrap360(float a) {
    a = fmodf(a, 360.0f);
    if (a < 0.0f) a += 360.0f;
    return a;
}
}  // namespace

void Layout::DrawSweep(Layout_Item* item, const float colour[4], float cx, float cy, float k, float sx, float sy,
                       const float uv[4], bool textured) {
    const Layout_Values& v = item->current;
    float from = v.F(Ch_SweepStart), extent = v.F(Ch_Sweep);
    if (!isfinite(from) || !isfinite(extent)) return;
    // The sector always runs clockwise from `from` over `length` degrees.
    if (extent < 0.0f) {
        from += extent;
        extent = -extent;
    }
    from = Wrap360(from);
    const float length = extent;
    const float hx = k * sx * 0.5f, hy = k * sy * 0.5f;
    float ux[7], uy[7];
    int n = 0;
    RayPoint(from, ux[n], uy[n]);
    ++n;
    // Corners at 45, 135, 225 and 315 degrees that lie inside the sector, in sweep order.
    const float firstCorner = Wrap360(45.0f - from);
    for (int c = 0; c < 4; ++c) {
        const float offset = fmodf(firstCorner + 90.0f * float(c), 360.0f);
        if (offset <= 0.0f || offset >= length) continue;
        RayPoint(from + offset, ux[n], uy[n]);
        ++n;
    }
    RayPoint(from + length, ux[n], uy[n]);
    ++n;
    VertexList_2D_TexColor& list = Vertices(3 * (n - 1));
    // A model's sweep has no image of its own: plain colour, not whatever texture is bound.
    if (!textured) RAL::Disable(RAL::Cap_Texture2D);
    const float cu = uv[0] + (uv[2] - uv[0]) * 0.5f, cv = uv[1] + (uv[3] - uv[1]) * 0.5f;
    for (int i = 0; i + 1 < n; ++i) {
        list.AddVertex2DColor(cx, cy, cu, cv, colour[0], colour[1], colour[2], colour[3]);
        for (int j = i; j <= i + 1; ++j)
            list.AddVertex2DColor(cx + ux[j] * hx, cy + uy[j] * hy, uv[0] + (uv[2] - uv[0]) * (ux[j] + 1.0f) * 0.5f,
                                  uv[1] + (uv[3] - uv[1]) * (uy[j] + 1.0f) * 0.5f, colour[0], colour[1], colour[2],
                                  colour[3]);
    }
    Flush(list);
    if (!textured) RAL::Enable(RAL::Cap_Texture2D);
}

namespace {
// Whether a text is well-formed UTF-8 (plain ASCII is).
bool IsUTF8(const char* text) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        int extra = *p < 0x80 ? 0 : (*p & 0xE0) == 0xC0 ? 1 : (*p & 0xF0) == 0xE0 ? 2 : (*p & 0xF8) == 0xF0 ? 3 : -1;
        if (extra < 0 || (extra == 1 && *p < 0xC2)) return false;
        ++p;
        for (int i = 0; i < extra; ++i, ++p)
            if ((*p & 0xC0) != 0x80) return false;
    }
    return true;
}
}  // namespace

void Layout_TextForFont(StringDyn& text) {
    // Layout texts are 8-bit: what was typed into a field holds one byte per character (Latin-1),
    // while layout files written in UTF-8 hold their own sequences. The font reads UTF-8, so a text
    // that is not well-formed UTF-8 is taken as Latin-1 and converted.
    if (IsUTF8(text.CStr())) return;
    static StringDyn converted;
    converted.Clear();
    for (uint32_t i = 0; i < text.Length(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            converted.Append(char(c));
        } else {
            converted.Append(char(0xC0 | (c >> 6)));
            converted.Append(char(0x80 | (c & 0x3F)));
        }
    }
    text.Set(converted);
}

void Layout::DrawText(Layout_Item* item, bool edited) {
    Font* font = item->font.Get();
    const Layout_Values& v = item->current;
    ResolveText(item->text, m_scratch2);
    Layout_TextForFont(m_scratch2);
    const float sx = v.F(Ch_Size, 0), sy = v.F(Ch_Size, 1);
    const float available = edited ? sx - 4.0f : sx;
    const bool keepEnd = item->textAlign == NameHash("keepend");
    const float wrap = (sx == 0.0f || keepEnd) ? 0.0f : sx;
    font->MatchScale(m_pixelsPerUnit, m_viewport[0], m_viewport[1]);
    // The projection puts the view's top-left corner on the viewport's; a spun layout has no grid.
    const float vw = m_view[2] - m_view[0], vh = m_view[3] - m_view[1];
    const bool grid = m_angle == 0.0f && m_viewport[0] > 0 && m_viewport[1] > 0 && vw > 0.0f && vh > 0.0f;
    font->pixelGrid[0] = m_view[0];
    font->pixelGrid[1] = m_view[1];
    font->pixelGrid[2] = grid ? float(m_viewport[0]) / vw : 0.0f;
    font->pixelGrid[3] = grid ? float(m_viewport[1]) / vh : 0.0f;
    font->textScale = g_state.scale;
    font->charWidth = item->charWidth;
    float width = 0.0f, height = 0.0f;
    if (item->flags & Layout_Item::TextBox) {
        width = sx;
        height = sy;
    } else if (!m_scratch2.IsEmpty()) {
        height = font->DrawText(m_scratch2.CStr(), wrap, true, &width, 0.0f);
    }
    float x = g_state.x - v.F(Ch_Pivot, 0) + item->textOffset[0];
    float y = g_state.y - v.F(Ch_Pivot, 1) + item->textOffset[1];
    switch (item->textAlign) {
    case NameHash("keepend"):
        if (width - available > 0.0f) x -= width - available;
        break;
    case NameHash("right"): x -= width; break;
    case NameHash("center"): x -= width * 0.5f; break;
    default: break;
    }
    switch (item->textVAlign) {
    case NameHash("bottom"): y -= height; break;
    case NameHash("center"): y -= height * 0.5f; break;
    default: break;
    }
    const float a = v.F(Ch_Colour, 3) * g_state.alpha;
    if (Invisible(a, 0)) return;
    // A premultiplied atlas wants the tint premultiplied as well.
    const float k = font->Style().premultiply ? a : 1.0f;
    font->colour[0] = v.F(Ch_Colour, 0) * k;
    font->colour[1] = v.F(Ch_Colour, 1) * k;
    font->colour[2] = v.F(Ch_Colour, 2) * k;
    font->colour[3] = a;
    if (!m_scratch2.IsEmpty()) {
        font->origin[0] = x;
        font->origin[1] = y;
        font->origin[2] = 0.0f;
        font->DrawText(m_scratch2.CStr(), wrap, false, nullptr, 0.0f);
    }
    item->textWidth = width;
    item->textHeight = height;
    if (edited && (int(m_clock * 3.0f) & 1)) {
        RAL::Disable(RAL::Cap_Texture2D);
        const float bx = x + width + 2.0f;
        VertexList_2D_TexColor& list = Vertices(6);
        const float c[4] = {v.F(Ch_Colour, 0), v.F(Ch_Colour, 1), v.F(Ch_Colour, 2), a};
        const float xs[6] = {bx, bx + 4.0f, bx + 4.0f, bx, bx + 4.0f, bx};
        const float ys[6] = {y, y, y + sy, y, y + sy, y + sy};
        for (int i = 0; i < 6; ++i) list.AddVertex2DColor(xs[i], ys[i], 0.0f, 0.0f, c[0], c[1], c[2], c[3]);
        Flush(list);
        RAL::Enable(RAL::Cap_Texture2D);
    }
}
