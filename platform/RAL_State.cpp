// The deferred render-state cache: wanted values recorded by drawing code, sent by FlushState in a
// fixed order just before each draw call, and only where they differ from what OpenGL holds.
#include "platform/RAL_local.h"

#include <string.h>

namespace RAL {
namespace detail {
// Holds each wanted value, what was last sent to OpenGL, and dirty flags that let FlushState skip
// untouched groups.
RenderState g_state;

// Applied values are set outside anything a caller can ask for: colour -1, blend -1, depth -1,
// shade 2. The first flush therefore sends them. Caps and arrays start equal at 0, so nothing is
// sent for them until one is wanted.
void ResetRenderState() {
    RenderState& s = g_state;
    s.capsWanted = s.capsApplied = 0;
    s.capsDirty = true;
    s.arraysWanted = s.arraysApplied = 0;
    s.arraysDirty = true;
    for (int i = 0; i < Array_Count; i++)
        s.records[i] = ArrayRecord{nullptr, i == Array_Normal ? 3 : 4, Type_Float, 0, nullptr, false};
    s.pointersDirty = true;
    for (int i = 0; i < 4; i++) {
        s.colorWanted[i] = 1.0f;
        s.colorApplied[i] = -1.0f;
    }
    s.colorDirty = true;
    s.blendWanted = 0;
    s.blendApplied = -1;
    s.depthWanted = true;
    s.depthApplied = -1;
    s.shadeWanted = Shade_Smooth;
    // Shade values run 0 to 1, so 2 never matches a wanted model.
    s.shadeApplied = 2;
    memset(s.viewport, 0, sizeof(s.viewport));
    memset(s.clearColour, 0, sizeof(s.clearColour));
    ResetMatrices();
}
}  // namespace detail

using namespace detail;

namespace {
// Each table is indexed by the layer's own enum, so its order must follow that enum's order.
const unsigned int kCapability[Cap_Count] = {
    GL_BLEND,       GL_TEXTURE_2D, GL_CULL_FACE, GL_LIGHTING,       GL_SCISSOR_TEST,   GL_DEPTH_TEST,
    GL_MULTISAMPLE, GL_NORMALIZE,  GL_DITHER,    GL_COLOR_MATERIAL, GL_COLOR_LOGIC_OP, GL_LIGHT0,
};
const unsigned int kClientArray[Array_Count] = {
    GL_VERTEX_ARRAY,
    GL_TEXTURE_COORD_ARRAY,
    GL_COLOR_ARRAY,
    GL_NORMAL_ARRAY,
};
const unsigned int kDataType[Type_Count] = {
    GL_FLOAT, GL_UNSIGNED_BYTE, GL_SHORT, GL_BYTE, GL_UNSIGNED_SHORT,
};
const unsigned int kPrimitive[Prim_Count] = {GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_LINES, GL_TRIANGLE_FAN};
const unsigned int kPixelFormat[Format_Count] = {GL_RGB, GL_RGBA, GL_ALPHA, GL_BGRA};
// The texture's own format: the data's, except that BGRA data lives in an RGBA texture.
const unsigned int kInternalFormat[Format_Count] = {GL_RGB, GL_RGBA, GL_ALPHA, GL_RGBA};
const unsigned int kPixelType[PixelType_Count] = {GL_UNSIGNED_SHORT_5_6_5, GL_UNSIGNED_BYTE,
                                                  GL_UNSIGNED_INT_8_8_8_8_REV};
const unsigned int kMinFilter[Filter_Count] = {
    GL_NEAREST,
    GL_LINEAR,
    GL_LINEAR_MIPMAP_NEAREST,
    GL_LINEAR_MIPMAP_LINEAR,
};
const unsigned int kMagFilter[Filter_Count] = {GL_NEAREST, GL_LINEAR, GL_LINEAR, GL_LINEAR};
const unsigned int kTextureWrap[Wrap_Count] = {GL_CLAMP_TO_EDGE, GL_REPEAT};
const unsigned int kBlendFactor[Blend_Count] = {
    GL_ZERO, GL_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_DST_COLOR, GL_ZERO,
};
const unsigned int kShadeModel[Shade_Count] = {GL_FLAT, GL_SMOOTH};
const unsigned int kMatrixMode[Matrix_Count] = {GL_MODELVIEW, GL_PROJECTION, GL_TEXTURE};
const unsigned int kHintTarget[Hint_Count] = {
    GL_GENERATE_MIPMAP_HINT,        GL_POLYGON_SMOOTH_HINT, GL_LINE_SMOOTH_HINT,
    GL_PERSPECTIVE_CORRECTION_HINT, GL_POINT_SMOOTH_HINT,
};
const unsigned int kHintMode[HintMode_Count] = {GL_FASTEST, GL_NICEST};
const unsigned int kTexEnvMode[TexEnv_Count] = {
    GL_MODULATE, GL_DECAL, GL_BLEND, GL_REPLACE, GL_ADD, GL_COMBINE,
};

// An index outside the table gives 0 rather than reading past the array.
template <int N>
unsigned int Lookup(const unsigned int (&table)[N], int index) {
    return index >= 0 && index < N ? table[index] : 0;
}

// Masks of all bits in use, which needs fewer than 32 capabilities and arrays.
const unsigned int kAllCaps = (1u << Cap_Count) - 1;
const unsigned int kAllArrays = (1u << Array_Count) - 1;

// Returns whether the capability was wanted before the call. The bit is flipped, and the group
// marked dirty, only when the request changes it.
bool SetCap(int cap, bool on) {
    unsigned int bit = 1u << cap;
    bool was = (g_state.capsWanted & bit) != 0;
    if (was != on) {
        g_state.capsWanted ^= bit;
        g_state.capsDirty = true;
    }
    return was;
}

bool SetArray(int array, bool on) {
    unsigned int bit = 1u << array;
    bool was = (g_state.arraysWanted & bit) != 0;
    if (was != on) {
        g_state.arraysWanted ^= bit;
        g_state.arraysDirty = true;
    }
    return was;
}

// Any change to pointer, count, type or stride clears appliedValid, so FlushState resends the
// record even when only the format changed.
void SetRecord(int index, int count, int type, int stride, const void* pointer) {
    ArrayRecord& r = g_state.records[index];
    if (r.pointer == pointer && r.count == count && r.type == type && r.stride == stride) return;
    r.pointer = pointer;
    r.count = count;
    r.type = type;
    r.stride = stride;
    r.appliedValid = false;
    g_state.pointersDirty = true;
}

// Normals have no component count in OpenGL, so the default branch passes only type, stride and
// pointer.
void SendRecord(int index) {
    ArrayRecord& r = g_state.records[index];
    GLenum type = Lookup(kDataType, r.type);
    switch (index) {
    case Array_Vertex: g_gl->vertexPointer(r.count, type, r.stride, r.pointer); break;
    case Array_TexCoord: g_gl->texCoordPointer(r.count, type, r.stride, r.pointer); break;
    case Array_Color: g_gl->colorPointer(r.count, type, r.stride, r.pointer); break;
    default: g_gl->normalPointer(type, r.stride, r.pointer); break;
    }
}
}  // namespace

unsigned int GLCapability(int i) {
    return Lookup(kCapability, i);
}
unsigned int GLClientArray(int i) {
    return Lookup(kClientArray, i);
}
unsigned int GLDataType(int i) {
    return Lookup(kDataType, i);
}
unsigned int GLPrimitive(int i) {
    return Lookup(kPrimitive, i);
}
unsigned int GLPixelFormat(int i) {
    return Lookup(kPixelFormat, i);
}
unsigned int GLPixelType(int i) {
    return Lookup(kPixelType, i);
}
unsigned int GLMinFilter(int i) {
    return Lookup(kMinFilter, i);
}
unsigned int GLMagFilter(int i) {
    return Lookup(kMagFilter, i);
}
unsigned int GLTextureWrap(int i) {
    return Lookup(kTextureWrap, i);
}
unsigned int GLBlendFactor(int i) {
    return Lookup(kBlendFactor, i);
}
unsigned int GLShadeModel(int i) {
    return Lookup(kShadeModel, i);
}
unsigned int GLMatrixMode(int i) {
    return Lookup(kMatrixMode, i);
}
unsigned int GLHintTarget(int i) {
    return Lookup(kHintTarget, i);
}
unsigned int GLHintMode(int i) {
    return Lookup(kHintMode, i);
}
unsigned int GLTexEnvMode(int i) {
    return Lookup(kTexEnvMode, i);
}

// Returns the previous wanted state, so a caller can restore it afterwards.
bool Enable(Capability cap) {
    return SetCap(cap, true);
}
bool Disable(Capability cap) {
    return SetCap(cap, false);
}
bool EnableClientState(ClientArray array) {
    return SetArray(array, true);
}
bool DisableClientState(ClientArray array) {
    return SetArray(array, false);
}
bool SetClientState(ClientArray array, bool on) {
    return SetArray(array, on);
}

void VertexPointer(int count, DataType type, int stride, const void* pointer) {
    SetRecord(Array_Vertex, count, type, stride, pointer);
}

void TexCoordPointer(int count, DataType type, int stride, const void* pointer) {
    SetRecord(Array_TexCoord, count, type, stride, pointer);
}

void ColorPointer(int count, DataType type, int stride, const void* pointer) {
    SetRecord(Array_Color, count, type, stride, pointer);
}

void NormalPointer(DataType type, int stride, const void* pointer) {
    SetRecord(Array_Normal, 3, type, stride, pointer);
}

// An identical colour leaves the dirty flag alone, so repeated calls cost nothing at flush time.
void Color4f(float r, float g, float b, float a) {
    float* w = g_state.colorWanted;
    if (w[0] == r && w[1] == g && w[2] == b && w[3] == a) return;
    w[0] = r;
    w[1] = g;
    w[2] = b;
    w[3] = a;
    g_state.colorDirty = true;
}

// Maps 0..255 to 0..1, with 255 giving exactly 1.0.
void Color4ub(unsigned char r, unsigned char g, unsigned char b, unsigned char a) {
    const float k = 1.0f / 255.0f;
    Color4f(r * k, g * k, b * k, a * k);
}

void Color4fv(const float* rgba) {
    Color4f(rgba[0], rgba[1], rgba[2], rgba[3]);
}

// Source goes in the high 16 bits and destination in the low. Source 1 and destination 3 give
// 65539; FlushState gets 1 back with >>16 and 3 with & 0xFFFF.
void BlendFunc(BlendFactor source, BlendFactor destination) {
    g_state.blendWanted = static_cast<int>(source) * 65536 + static_cast<int>(destination);
}

void DepthMask(bool write) {
    g_state.depthWanted = write;
}

void SetShadeModel(ShadeModel model) {
    g_state.shadeWanted = model;
}

// Sends every group whose wanted value differs from the applied one. DrawArrays and DrawElements
// call it after FlushMatrix, just before the draw.
void FlushState() {
    RenderState& s = g_state;

    // 1. Colour. A draw with per-vertex colours leaves OpenGL's current colour undefined, so it
    //    is marked unknown and resent at the next draw without the colour array.
    if (s.arraysWanted & (1u << Array_Color)) {
        s.colorDirty = true;
        // An alpha of -1000 is never a wanted colour, so the memcmp below always fails and the
        // colour is sent again.
        s.colorApplied[3] = -1000.0f;
    } else if (s.colorDirty && memcmp(s.colorApplied, s.colorWanted, sizeof(s.colorWanted)) != 0) {
        memcpy(s.colorApplied, s.colorWanted, sizeof(s.colorWanted));
        g_gl->color4f(s.colorWanted[0], s.colorWanted[1], s.colorWanted[2], s.colorWanted[3]);
    }

    // 2. Capabilities, in index order.
    if (s.capsDirty) {
        s.capsDirty = false;
        // Only bits that differ are touched. When nothing differs the loop below does not run.
        unsigned int diff = (s.capsWanted ^ s.capsApplied) & kAllCaps;
        for (int i = 0; diff && i < Cap_Count; i++) {
            unsigned int bit = 1u << i;
            if (!(diff & bit)) continue;
            if (s.capsWanted & bit)
                g_gl->enable(kCapability[i]);
            else
                g_gl->disable(kCapability[i]);
        }
        s.capsApplied = s.capsWanted;
    }

    // 3. Blend function; a change made while blending is off waits until it is on.
    if (s.blendWanted != s.blendApplied && (s.capsWanted & (1u << Cap_Blend))) {
        g_gl->blendFunc(Lookup(kBlendFactor, s.blendWanted >> 16), Lookup(kBlendFactor, s.blendWanted & 0xFFFF));
        s.blendApplied = s.blendWanted;
    }

    // 4. Client arrays.
    if (s.arraysDirty) {
        s.arraysDirty = false;
        unsigned int diff = (s.arraysWanted ^ s.arraysApplied) & kAllArrays;
        for (int i = 0; diff && i < Array_Count; i++) {
            unsigned int bit = 1u << i;
            if (!(diff & bit)) continue;
            if (s.arraysWanted & bit)
                g_gl->enableClientState(kClientArray[i]);
            else
                g_gl->disableClientState(kClientArray[i]);
        }
        s.arraysApplied = s.arraysWanted;
    }

    // 5. Array pointers. A record that was never given a pointer has nothing to send.
    if (s.pointersDirty) {
        s.pointersDirty = false;
        for (int i = 0; i < Array_Count; i++) {
            ArrayRecord& r = s.records[i];
            // Only the pointer is compared here. A count, type or stride change has already
            // cleared appliedValid in SetRecord.
            if (r.appliedValid && r.applied == r.pointer) continue;
            // A null pointer is never sent, and the record stays unapplied, so it is sent once a
            // pointer is set.
            if (!r.pointer) continue;
            r.applied = r.pointer;
            r.appliedValid = true;
            SendRecord(i);
        }
    }

    // 6. Depth writes.
    int depth = s.depthWanted ? 1 : 0;
    if (depth != s.depthApplied) {
        g_gl->depthMask(depth ? GL_TRUE : GL_FALSE);
        s.depthApplied = depth;
    }

    // 7. Shade model.
    if (s.shadeWanted != s.shadeApplied) {
        g_gl->shadeModel(Lookup(kShadeModel, s.shadeWanted));
        s.shadeApplied = s.shadeWanted;
    }
}

// Makes every cached value differ from the wanted one, so the next FlushState resends all of it.
// Array pointers are left alone; ResetState covers them.
void Invalidate() {
    RenderState& s = g_state;
    memcpy(s.colorApplied, s.colorWanted, sizeof(s.colorWanted));
    s.colorApplied[3] = -1000.0f;
    s.colorDirty = true;
    // The complement of wanted makes every capability bit differ, so each one gets an explicit
    // enable or disable.
    s.capsApplied = ~s.capsWanted & kAllCaps;
    s.capsDirty = true;
    s.arraysApplied = ~s.arraysWanted & kAllArrays;
    s.arraysDirty = true;
    s.blendApplied = -1;
    s.depthApplied = -1;
    s.shadeApplied = 2;
}

// Resends everything, pointers included, at once rather than at the next draw.
void ResetState() {
    for (int i = 0; i < Array_Count; i++) g_state.records[i].appliedValid = false;
    g_state.pointersDirty = true;
    Invalidate();
    FlushState();
}

// Sets up the layer's wanted state for a fresh context and pushes all of it to OpenGL. The hints,
// unpack alignment, texture environment and clear are sent directly and never cached.
void InitState() {
    RenderState& s = g_state;

    // 1. Start from the layer's own initial values.
    ResetMatrices();
    for (int i = 0; i < 4; i++) s.colorWanted[i] = 1.0f;
    s.blendWanted = 0;
    s.depthWanted = true;
    s.shadeWanted = Shade_Smooth;
    s.capsWanted = 0;
    s.arraysWanted = 0;

    // 2. The fixed-function setup the drawing code assumes: textured, nothing else.
    Enable(Cap_Texture2D);
    Disable(Cap_Blend);
    Disable(Cap_ScissorTest);
    Disable(Cap_Lighting);
    Disable(Cap_Light0);
    Disable(Cap_CullFace);
    Disable(Cap_Multisample);
    Disable(Cap_Normalize);
    Disable(Cap_Dither);
    Disable(Cap_DepthTest);
    Disable(Cap_ColorMaterial);
    Disable(Cap_ColorLogicOp);

    // 3. Only the vertex array is on.
    for (int i = 0; i < Array_Count; i++) {
        s.records[i].appliedValid = false;
        // Every array is first marked unwanted and its pointer unapplied, so only the vertex array
        // is left on.
        DisableClientState(static_cast<ClientArray>(i));
    }
    EnableClientState(Array_Vertex);

    // 4.
    BlendFunc(Blend_SrcAlpha, Blend_OneMinusSrcAlpha);
    SetShadeModel(Shade_Flat);
    // Depth writes start off; only Clear opens them, for itself.
    DepthMask(false);

    // 5. Settings that are never cached.
    Hint(Hint_GenerateMipmap, HintMode_Nicest);
    Hint(Hint_PolygonSmooth, HintMode_Fastest);
    Hint(Hint_LineSmooth, HintMode_Fastest);
    Hint(Hint_PerspectiveCorrection, HintMode_Fastest);
    Hint(Hint_PointSmooth, HintMode_Nicest);
    // Alignment 1 lets pixel rows of any byte length be uploaded without padding.
    g_gl->pixelStorei(GL_UNPACK_ALIGNMENT, 1);
    SetTexEnvMode(TexEnv_Modulate);

    // 6. Make every capability and array differ so that the next flush sends all of them.
    s.capsApplied = ~s.capsWanted & kAllCaps;
    s.arraysApplied = ~s.arraysWanted & kAllArrays;
    s.capsDirty = true;
    s.arraysDirty = true;
    // Blend is sent again anyway, because ResetState below calls Invalidate, which sets
    // blendApplied to -1.
    s.blendApplied = 0;

    // 7.
    ClearColor(0, 0, 0, 0);
    // Clearing depth opens the depth mask. ResetState then marks depth unknown, so the next draw
    // closes it again.
    Clear(Clear_All);
    SetTexEnvMode(TexEnv_Modulate);
    ResetState();
}

// The matrix goes first, then the state, so the draw sees both.
void DrawArrays(Primitive primitive, int first, int count) {
    FlushMatrix();
    FlushState();
    g_gl->drawArrays(Lookup(kPrimitive, primitive), first, count);
}

void DrawElements(Primitive primitive, int count, DataType indexType, const void* indices) {
    FlushMatrix();
    FlushState();
    g_gl->drawElements(Lookup(kPrimitive, primitive), count, Lookup(kDataType, indexType), indices);
}

// Records the rectangle for ScissorRect, then passes it on at once.
void Viewport(int x, int y, int w, int h) {
    g_state.viewport[0] = x;
    g_state.viewport[1] = y;
    g_state.viewport[2] = w;
    g_state.viewport[3] = h;
    g_gl->viewport(x, y, w, h);
}

void ClearColor(float r, float g, float b, float a) {
    const float c[4] = {r, g, b, a};
    memcpy(g_state.clearColour, c, sizeof(c));
    g_gl->clearColor(r, g, b, a);
}

// Clears colour with a passing colour and then restores the one ClearColor recorded. When the two
// match, both clearColor calls are skipped.
void ClearWith(float r, float g, float b, float a) {
    const float* was = g_state.clearColour;
    const bool same = was[0] == r && was[1] == g && was[2] == b && was[3] == a;
    if (!same) g_gl->clearColor(r, g, b, a);
    Clear(Clear_Color);
    if (!same) g_gl->clearColor(was[0], was[1], was[2], was[3]);
}

void Clear(unsigned int mask) {
    GLbitfield bits = 0;
    if (mask & Clear_Color) bits |= GL_COLOR_BUFFER_BIT;
    if (mask & Clear_Depth) bits |= GL_DEPTH_BUFFER_BIT;
    if (mask & Clear_Stencil) bits |= GL_STENCIL_BUFFER_BIT;
    // OpenGL clears depth only where depth writes are on, and a packed depth-stencil buffer
    // cleared with depth writes off becomes a slow read-modify-write of every pixel. The depth
    // mask is opened for the clear; the next draw closes it again if it is wanted closed.
    if ((bits & GL_DEPTH_BUFFER_BIT) && g_state.depthApplied != 1) {
        g_gl->depthMask(GL_TRUE);
        // Recorded as open, so the next flush sees the mismatch and closes the mask when depth
        // writes are not wanted.
        g_state.depthApplied = 1;
    }
    g_gl->clear(bits);
}

void Scissor(int x, int y, int w, int h) {
    g_gl->scissor(x, y, w, h);
}

void Hint(HintTarget target, HintMode mode) {
    g_gl->hint(Lookup(kHintTarget, target), Lookup(kHintMode, mode));
}

void SetTexEnvMode(TexEnvMode mode) {
    g_gl->texEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, static_cast<GLint>(Lookup(kTexEnvMode, mode)));
}

void GenTextures(int n, unsigned int* ids) {
    g_gl->genTextures(n, ids);
}

// Zeroes the caller's ids after deleting, so a stale name is not used again.
void DeleteTextures(int n, unsigned int* ids) {
    g_gl->deleteTextures(n, ids);
    for (int i = 0; i < n; i++) ids[i] = 0;
}

void BindTexture(unsigned int id) {
    g_gl->bindTexture(GL_TEXTURE_2D, id);
}

void TexImage2D(PixelFormat format, int w, int h, PixelType type, const void* data) {
    TexImage2DLevel(0, format, w, h, type, data);
}

// The texture takes the internal format from its own table, so BGRA data becomes an RGBA texture.
// The data is read with the matching pixel format and type.
void TexImage2DLevel(int level, PixelFormat format, int w, int h, PixelType type, const void* data) {
    g_gl->texImage2D(GL_TEXTURE_2D, level, static_cast<GLint>(Lookup(kInternalFormat, format)), w, h, 0,
                     Lookup(kPixelFormat, format), Lookup(kPixelType, type), data);
}

// Writes only into level 0 of the bound texture.
void TexSubImage2D(PixelFormat format, int x, int y, int w, int h, PixelType type, const void* data) {
    g_gl->texSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, Lookup(kPixelFormat, format), Lookup(kPixelType, type), data);
}

// Magnification never uses mipmaps, so both mipmap filters magnify with GL_LINEAR.
void SetTextureFilter(TextureFilter filter) {
    g_gl->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(Lookup(kMinFilter, filter)));
    g_gl->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(Lookup(kMagFilter, filter)));
}

void SetTextureWrap(TextureWrap s, TextureWrap t) {
    g_gl->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLint>(Lookup(kTextureWrap, s)));
    g_gl->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLint>(Lookup(kTextureWrap, t)));
}

void SetGenerateMipmap(bool on) {
    // Sets the bound texture's automatic mipmap generation flag.
    g_gl->texParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, on ? 1 : 0);
}

unsigned int GetError() {
    return g_gl->getError();
}
}  // namespace RAL
