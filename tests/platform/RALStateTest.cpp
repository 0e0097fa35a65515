// The render-state cache watched through the recording GL table: which calls reach OpenGL and
// which are skipped.
#include "platform/RAL.h"
#include "tests/platform/GLRecorder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {
// Two distinct arrays, so a change of pointer alone can be told apart from a repeat of the same
// one.
const float kTriangle[6] = {0, 0, 1, 0, 0, 1};
const float kTriangle2[6] = {0, 0, 2, 0, 0, 2};
// Three RGBA colours, one per vertex of the triangle.
const unsigned char kColors[12] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255};

// Builds an expected string through GLCall::ToString, so it is formatted exactly as the recorded
// calls are.
std::string S(const char* name, std::vector<double> args) {
    GLCall c;
    c.name = name;
    c.args = std::move(args);
    return c.ToString();
}

std::string Draw() {
    return S("glDrawArrays", {GL_TRIANGLES, 0, 3});
}

void DoDraw() {
    RAL::DrawArrays(RAL::Prim_Triangles, 0, 3);
}

// A fresh layer with its initial state applied and one draw done, so that only what a
// scenario changes shows up afterwards.
class RALState : public ::testing::Test {
protected:
    // Constructed before SetUp runs, so the recording table is installed for the whole test.
    GLRecorder rec;

    // The first draw flushes what InitState and VertexPointer left pending, such as the model-view
    // identity and the vertex pointer. Clearing afterwards leaves a recording that starts empty.
    void SetUp() override {
        RAL::ResetModule();
        RAL::InitState();
        RAL::VertexPointer(2, RAL::Type_Float, 0, kTriangle);
        DoDraw();
        rec.Clear();
    }
};

struct Scenario {
    const char* what;
    std::function<void()> action;
    std::vector<std::string> expected;
};

// Column-major identity; the translated copy below sets indices 12 to 14, the translation column.
const GLfloat kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}  // namespace

TEST_F(RALState, SkipsUnchangedStateTableDriven) {
    std::vector<double> identity(kIdentity, kIdentity + 16);
    std::vector<double> translated = identity;
    translated[12] = 1;
    translated[13] = 2;
    translated[14] = 3;

    const std::vector<Scenario> scenarios = {
        {"a draw with nothing changed sends only the draw", [] { DoDraw(); }, {Draw()}},
        {"two enables of blending give one glEnable, and the waiting blend function follows",
         [] {
             // The second Enable adds nothing. The expected list shows the default blend function
             // (source alpha, one minus source alpha) going out only at the draw, after the
             // glEnable.
             RAL::Enable(RAL::Cap_Blend);
             RAL::Enable(RAL::Cap_Blend);
             DoDraw();
         },
         {S("glEnable", {GL_BLEND}), S("glBlendFunc", {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}), Draw()}},
        {"enable then disable before a draw gives no call",
         [] {
             // Nothing is sent until a draw, so an enable undone before it leaves no trace.
             RAL::Enable(RAL::Cap_DepthTest);
             RAL::Disable(RAL::Cap_DepthTest);
             DoDraw();
         },
         {Draw()}},
        {"disable then enable of an enabled capability gives no call",
         [] {
             // Texturing is on after InitState, so the wanted state at the draw equals what was
             // sent.
             RAL::Disable(RAL::Cap_Texture2D);
             RAL::Enable(RAL::Cap_Texture2D);
             DoDraw();
         },
         {Draw()}},
        {"a blend function set while blending is off waits for blending and a draw",
         [] {
             // The expected list shows the first draw sending nothing for blending. The function
             // goes out only with the glEnable, and the repeated Blend_DstColor,
             // Blend_ZeroMultiply pair is skipped. Blend_ZeroMultiply is sent as GL_ZERO.
             RAL::BlendFunc(RAL::Blend_SrcAlpha, RAL::Blend_One);
             DoDraw();
             RAL::Enable(RAL::Cap_Blend);
             DoDraw();
             RAL::BlendFunc(RAL::Blend_DstColor, RAL::Blend_ZeroMultiply);
             DoDraw();
             RAL::BlendFunc(RAL::Blend_DstColor, RAL::Blend_ZeroMultiply);
             DoDraw();
         },
         {Draw(), S("glEnable", {GL_BLEND}), S("glBlendFunc", {GL_SRC_ALPHA, GL_ONE}), Draw(),
          S("glBlendFunc", {GL_DST_COLOR, GL_ZERO}), Draw(), Draw()}},
        {"a colour is sent once and skipped when set again",
         [] {
             RAL::Color4f(1, 0, 0, 1);
             DoDraw();
             // 255 per channel equals 1.0, so this colour matches the one already sent and is
             // skipped.
             RAL::Color4ub(255, 0, 0, 255);
             DoDraw();
         },
         {S("glColor4f", {1, 0, 0, 1}), Draw(), Draw()}},
        {"after a draw with per-vertex colours the same colour is sent again",
         [] {
             RAL::Color4f(1, 0, 0, 1);
             DoDraw();
             // In the expected list, the colour after a draw with a colour array is sent again at
             // once. The glDisableClientState waits for the next draw.
             RAL::EnableClientState(RAL::Array_Color);
             RAL::ColorPointer(4, RAL::Type_UnsignedByte, 0, kColors);
             DoDraw();
             RAL::DisableClientState(RAL::Array_Color);
             RAL::Color4f(1, 0, 0, 1);
             DoDraw();
         },
         {S("glColor4f", {1, 0, 0, 1}), Draw(), S("glEnableClientState", {GL_COLOR_ARRAY}),
          S("glColorPointer", {4, GL_UNSIGNED_BYTE, 0}), Draw(), S("glColor4f", {1, 0, 0, 1}),
          S("glDisableClientState", {GL_COLOR_ARRAY}), Draw()}},
        {"client arrays switched on and off again give no call",
         [] {
             // SetClientState(…, false) counts as a disable, cancelling the enable before anything
             // is sent.
             RAL::EnableClientState(RAL::Array_TexCoord);
             RAL::SetClientState(RAL::Array_TexCoord, false);
             DoDraw();
         },
         {Draw()}},
        {"the same array pointer is not sent again; a new stride is",
         [] {
             // Same size, type, stride and pointer: skipped. A new stride is sent. A new pointer
             // with the same stride is sent too, though only the pointer differs.
             RAL::VertexPointer(2, RAL::Type_Float, 0, kTriangle);
             DoDraw();
             RAL::VertexPointer(2, RAL::Type_Float, 8, kTriangle);
             DoDraw();
             RAL::VertexPointer(2, RAL::Type_Float, 8, kTriangle2);
             DoDraw();
         },
         {Draw(), S("glVertexPointer", {2, GL_FLOAT, 8}), Draw(), S("glVertexPointer", {2, GL_FLOAT, 8}), Draw()}},
        {"depth writes and shade model are sent once per change",
         [] {
             RAL::DepthMask(true);
             RAL::SetShadeModel(RAL::Shade_Smooth);
             DoDraw();
             RAL::DepthMask(true);
             RAL::SetShadeModel(RAL::Shade_Smooth);
             DoDraw();
         },
         {S("glDepthMask", {1}), S("glShadeModel", {GL_SMOOTH}), Draw(), Draw()}},
        {"a clear of the depth buffer opens depth writes for it; the next draw closes them again",
         [] {
             // Clear_All includes depth. Depth writes are opened for the clear and closed again at
             // the next draw, because the wanted mask is still off from InitState. The
             // colour-and-stencil clear needs neither.
             RAL::Clear(RAL::Clear_All);
             DoDraw();
             RAL::Clear(RAL::Clear_Color | RAL::Clear_Stencil);
             DoDraw();
         },
         {S("glDepthMask", {1}), S("glClear", {GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT}),
          S("glDepthMask", {0}), Draw(), S("glClear", {GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT}), Draw()}},
        {"with depth writes wanted on, a clear needs no extra call",
         [] {
             RAL::DepthMask(true);
             DoDraw();
             RAL::Clear(RAL::Clear_All);
             DoDraw();
         },
         {S("glDepthMask", {1}), Draw(),
          S("glClear", {GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT}), Draw()}},
        {"LoadIdentity on an identity matrix uploads nothing",
         [] {
             // The model-view matrix is already the uploaded identity, so nothing is pending.
             RAL::LoadIdentity();
             DoDraw();
         },
         {Draw()}},
        {"Translate(0, 0, 0) on the identity uploads with glLoadMatrixf",
         [] {
             // Any Translate marks the matrix changed, even by zero. It goes out once as a full
             // glLoadMatrixf of the identity, and the second draw sends nothing.
             RAL::Translate(0, 0, 0);
             DoDraw();
             DoDraw();
         },
         {S("glLoadMatrixf", identity), Draw(), Draw()}},
        {"a changed matrix set back to the identity is sent with glLoadIdentity",
         [] {
             // A matrix marked changed but loaded back to the identity goes out as glLoadIdentity
             // rather than 16 floats.
             RAL::Translate(1, 2, 3);
             RAL::LoadIdentity();
             DoDraw();
         },
         {S("glLoadIdentity", {}), Draw()}},
        {"setting the current matrix mode again does nothing",
         [] {
             RAL::SetMatrixMode(RAL::Matrix_ModelView);
             DoDraw();
         },
         {Draw()}},
        {"a mode change uploads the old mode's pending matrix first; the new mode's waits for the draw",
         [] {
             // The model-view translation is uploaded before glMatrixMode switches away. The
             // projection, never sent since ResetModule, goes out as glLoadIdentity at the draw.
             // Going back to model-view needs only glMatrixMode.
             RAL::Translate(1, 2, 3);
             RAL::SetMatrixMode(RAL::Matrix_Projection);
             RAL::SetMatrixMode(RAL::Matrix_Projection);
             DoDraw();
             RAL::SetMatrixMode(RAL::Matrix_ModelView);
             DoDraw();
         },
         {S("glLoadMatrixf", translated), S("glMatrixMode", {GL_PROJECTION}), S("glLoadIdentity", {}), Draw(),
          S("glMatrixMode", {GL_MODELVIEW}), Draw()}},
        {"a pop on an empty stack changes nothing",
         [] {
             RAL::PopMatrix();
             DoDraw();
         },
         {Draw()}},
        {"a push and pop around a translation restore the matrix",
         [] {
             // After the pop, the identity is sent as a full glLoadMatrixf rather than
             // glLoadIdentity.
             RAL::PushMatrix();
             RAL::Translate(1, 2, 3);
             DoDraw();
             RAL::PopMatrix();
             DoDraw();
         },
         {S("glLoadMatrixf", translated), Draw(), S("glLoadMatrixf", identity), Draw()}},
    };

    // SetUp is run again for each scenario, giving each one the same freshly drawn starting state
    // and an empty recording.
    for (const Scenario& sc : scenarios) {
        SetUp();
        sc.action();
        EXPECT_EQ(rec.Strings(), sc.expected) << sc.what;
    }
}

// The expected list shows two settings going out twice: glTexEnvi, and glDepthMask, which is
// opened to 1 around the first clear and closed to 0 near the end.
TEST_F(RALState, InitStateSendsTheWholeStartingState) {
    RAL::ResetModule();
    rec.Clear();
    RAL::InitState();
    const std::vector<std::string> expected = {
        S("glHint", {GL_GENERATE_MIPMAP_HINT, GL_NICEST}),
        S("glHint", {GL_POLYGON_SMOOTH_HINT, GL_FASTEST}),
        S("glHint", {GL_LINE_SMOOTH_HINT, GL_FASTEST}),
        S("glHint", {GL_PERSPECTIVE_CORRECTION_HINT, GL_FASTEST}),
        S("glHint", {GL_POINT_SMOOTH_HINT, GL_NICEST}),
        S("glPixelStorei", {GL_UNPACK_ALIGNMENT, 1}),
        S("glTexEnvi", {GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE}),
        S("glClearColor", {0, 0, 0, 0}),
        S("glDepthMask", {1}),
        S("glClear", {GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT}),
        S("glTexEnvi", {GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE}),
        S("glColor4f", {1, 1, 1, 1}),
        S("glDisable", {GL_BLEND}),
        S("glEnable", {GL_TEXTURE_2D}),
        S("glDisable", {GL_CULL_FACE}),
        S("glDisable", {GL_LIGHTING}),
        S("glDisable", {GL_SCISSOR_TEST}),
        S("glDisable", {GL_DEPTH_TEST}),
        S("glDisable", {GL_MULTISAMPLE}),
        S("glDisable", {GL_NORMALIZE}),
        S("glDisable", {GL_DITHER}),
        S("glDisable", {GL_COLOR_MATERIAL}),
        S("glDisable", {GL_COLOR_LOGIC_OP}),
        S("glDisable", {GL_LIGHT0}),
        S("glEnableClientState", {GL_VERTEX_ARRAY}),
        S("glDisableClientState", {GL_TEXTURE_COORD_ARRAY}),
        S("glDisableClientState", {GL_COLOR_ARRAY}),
        S("glDisableClientState", {GL_NORMAL_ARRAY}),
        S("glDepthMask", {0}),
        S("glShadeModel", {GL_FLAT}),
    };
    EXPECT_EQ(rec.Strings(), expected);

    // The first draw uploads the model-view identity and changes nothing else.
    rec.Clear();
    // The first draw after InitState sends the model-view identity and the vertex pointer. Every
    // other state is already as sent.
    RAL::VertexPointer(2, RAL::Type_Float, 0, kTriangle);
    DoDraw();
    EXPECT_EQ(rec.Strings(),
              (std::vector<std::string>{S("glLoadIdentity", {}), S("glVertexPointer", {2, GL_FLOAT, 0}), Draw()}));
}

// Each capability and each client array is sent exactly once, one way or the other. The blend
// function follows because blending is on, and the colour is the last one set. The following draw
// then sends only itself.
TEST_F(RALState, ResetStateResendsEverythingOnce) {
    RAL::Enable(RAL::Cap_Blend);
    RAL::Color4f(0.5f, 0.5f, 0.5f, 1);
    DoDraw();
    rec.Clear();
    RAL::ResetState();
    EXPECT_EQ(rec.Count("glEnable") + rec.Count("glDisable"), size_t(RAL::Cap_Count));
    EXPECT_EQ(rec.Count("glEnable", GL_BLEND), 1u);
    EXPECT_EQ(rec.Count("glBlendFunc"), 1u);
    EXPECT_EQ(rec.Count("glEnableClientState") + rec.Count("glDisableClientState"), size_t(RAL::Array_Count));
    EXPECT_EQ(rec.Count("glVertexPointer"), 1u);
    EXPECT_EQ(rec.Count("glColor4f"), 1u);
    EXPECT_EQ(rec.Count("glDepthMask"), 1u);
    EXPECT_EQ(rec.Count("glShadeModel"), 1u);
    ASSERT_NE(rec.Last("glColor4f"), nullptr);
    EXPECT_EQ(rec.Last("glColor4f")->args, (std::vector<double>{0.5, 0.5, 0.5, 1}));
    rec.Clear();
    DoDraw();
    EXPECT_EQ(rec.Strings(), std::vector<std::string>{Draw()});
}

// The answer is the wanted state before the call. Blending is off, texturing and the vertex array
// are on, and the normal array is off after InitState.
TEST_F(RALState, DeferredOperationsReturnThePreviousWantedState) {
    EXPECT_FALSE(RAL::Enable(RAL::Cap_Blend));
    EXPECT_TRUE(RAL::Enable(RAL::Cap_Blend));
    EXPECT_TRUE(RAL::Disable(RAL::Cap_Blend));
    EXPECT_FALSE(RAL::Disable(RAL::Cap_Blend));
    EXPECT_TRUE(RAL::Disable(RAL::Cap_Texture2D));
    EXPECT_TRUE(RAL::EnableClientState(RAL::Array_Vertex));
    EXPECT_FALSE(RAL::SetClientState(RAL::Array_Normal, true));
    EXPECT_TRUE(RAL::DisableClientState(RAL::Array_Normal));
}

// The pending glEnable goes out before glDrawElements, and the index pointer is passed through by
// address.
TEST_F(RALState, DrawElementsFlushesLikeDrawArrays) {
    static const unsigned short indices[3] = {0, 1, 2};
    RAL::Enable(RAL::Cap_CullFace);
    RAL::DrawElements(RAL::Prim_TriangleStrip, 3, RAL::Type_UnsignedShort, indices);
    EXPECT_EQ(rec.Strings(),
              (std::vector<std::string>{S("glEnable", {GL_CULL_FACE}),
                                        S("glDrawElements", {GL_TRIANGLE_STRIP, 3, GL_UNSIGNED_SHORT})}));
    EXPECT_EQ(rec.calls.back().pointer, indices);
}

// The cursor starts visible, so asking for visible sends nothing. Two hides give one call, and
// showing again gives one more.
TEST_F(RALState, CursorIsShownOrHiddenOncePerChange) {
    EXPECT_TRUE(RAL::IsCursorVisible());
    RAL::SetCursorVisible(true);
    EXPECT_EQ(rec.Count("ShowCursor"), 0u);
    RAL::SetCursorVisible(false);
    RAL::SetCursorVisible(false);
    EXPECT_FALSE(RAL::IsCursorVisible());
    RAL::SetCursorVisible(true);
    EXPECT_EQ(rec.Strings(), (std::vector<std::string>{S("ShowCursor", {0}), S("ShowCursor", {1})}));
}

// Neither the swap interval nor the buffer swap reaches the table here.
TEST_F(RALState, VSyncBeforeAContextIsStoredButNotSent) {
    RAL::SetVSync(true);
    RAL::SetVSync(true);
    RAL::SetVSync(false);
    EXPECT_EQ(rec.Count("SwapInterval"), 0u);
    RAL::Present();
    EXPECT_EQ(rec.Count("SwapWindow"), 0u);
}

// The expected list shows each filter call sending both min and mag. The mag filter of a mipmapped
// min filter is GL_LINEAR. The bit 8 passed to Clear is dropped, leaving only the colour bit.
// DeleteTextures zeroes the caller's ids after recording them.
TEST_F(RALState, ImmediateOperationsMapTheirIndices) {
    unsigned int ids[2] = {0, 0};
    RAL::GenTextures(2, ids);
    EXPECT_EQ(ids[0], 1u);
    EXPECT_EQ(ids[1], 2u);
    RAL::BindTexture(ids[1]);
    RAL::BindTexture(ids[1]);  // never cached
    RAL::SetTextureFilter(RAL::Filter_LinearMipmapNearest);
    RAL::SetTextureFilter(RAL::Filter_Nearest);
    RAL::SetTextureWrap(RAL::Wrap_Repeat, RAL::Wrap_ClampToEdge);
    RAL::SetGenerateMipmap(true);
    static const unsigned short pixels[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    RAL::TexImage2D(RAL::Format_RGB, 2, 2, RAL::PixelType_565, pixels);
    RAL::TexImage2D(RAL::Format_BGRA, 2, 1, RAL::PixelType_Pack8888Rev, pixels);
    RAL::TexSubImage2D(RAL::Format_Alpha, 1, 0, 1, 1, RAL::PixelType_UnsignedByte, pixels);
    RAL::SetTexEnvMode(RAL::TexEnv_Combine);
    RAL::Hint(RAL::Hint_LineSmooth, RAL::HintMode_Nicest);
    RAL::Clear(RAL::Clear_Color | 8);
    RAL::DeleteTextures(2, ids);
    EXPECT_EQ(ids[0], 0u);
    EXPECT_EQ(ids[1], 0u);

    const std::vector<std::string> expected = {
        S("glGenTextures", {2}),
        S("glBindTexture", {GL_TEXTURE_2D, 2}),
        S("glBindTexture", {GL_TEXTURE_2D, 2}),
        S("glTexParameteri", {GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST}),
        S("glTexParameteri", {GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR}),
        S("glTexParameteri", {GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST}),
        S("glTexParameteri", {GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST}),
        S("glTexParameteri", {GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT}),
        S("glTexParameteri", {GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE}),
        S("glTexParameteri", {GL_TEXTURE_2D, GL_GENERATE_MIPMAP, 1}),
        S("glTexImage2D", {GL_TEXTURE_2D, 0, GL_RGB, 2, 2, 0, GL_RGB, GL_UNSIGNED_SHORT_5_6_5}),
        // 32-bit texels in blue-green-red-alpha order live in an RGBA8 texture.
        S("glTexImage2D", {GL_TEXTURE_2D, 0, GL_RGBA, 2, 1, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV}),
        S("glTexSubImage2D", {GL_TEXTURE_2D, 0, 1, 0, 1, 1, GL_ALPHA, GL_UNSIGNED_BYTE}),
        S("glTexEnvi", {GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE}),
        S("glHint", {GL_LINE_SMOOTH_HINT, GL_NICEST}),
        S("glClear", {GL_COLOR_BUFFER_BIT}),
        S("glDeleteTextures", {2, 1, 2}),
    };
    EXPECT_EQ(rec.Strings(), expected);
}

// For each table, every index must give its constant, and both one past the end and −1 must give
// 0. The mag filter row shows every mipmap kind magnifying linearly. The last blend factor shows
// Blend_ZeroMultiply as GL_ZERO.
TEST(RALTables, EveryIndexMapsToItsConstant) {
    struct Row {
        const char* table;
        unsigned int (*map)(int);
        std::vector<unsigned int> constants;
    };
    const std::vector<Row> rows = {
        {"Capability",
         RAL::GLCapability,
         {GL_BLEND, GL_TEXTURE_2D, GL_CULL_FACE, GL_LIGHTING, GL_SCISSOR_TEST, GL_DEPTH_TEST, GL_MULTISAMPLE,
          GL_NORMALIZE, GL_DITHER, GL_COLOR_MATERIAL, GL_COLOR_LOGIC_OP, GL_LIGHT0}},
        {"ClientArray", RAL::GLClientArray, {GL_VERTEX_ARRAY, GL_TEXTURE_COORD_ARRAY, GL_COLOR_ARRAY, GL_NORMAL_ARRAY}},
        {"DataType", RAL::GLDataType, {GL_FLOAT, GL_UNSIGNED_BYTE, GL_SHORT, GL_BYTE, GL_UNSIGNED_SHORT}},
        {"Primitive", RAL::GLPrimitive, {GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_LINES, GL_TRIANGLE_FAN}},
        {"PixelFormat", RAL::GLPixelFormat, {GL_RGB, GL_RGBA, GL_ALPHA, GL_BGRA}},
        {"PixelType", RAL::GLPixelType, {GL_UNSIGNED_SHORT_5_6_5, GL_UNSIGNED_BYTE, GL_UNSIGNED_INT_8_8_8_8_REV}},
        {"min filter", RAL::GLMinFilter, {GL_NEAREST, GL_LINEAR, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_LINEAR}},
        {"mag filter", RAL::GLMagFilter, {GL_NEAREST, GL_LINEAR, GL_LINEAR, GL_LINEAR}},
        {"TextureWrap", RAL::GLTextureWrap, {GL_CLAMP_TO_EDGE, GL_REPEAT}},
        {"BlendFactor",
         RAL::GLBlendFactor,
         {GL_ZERO, GL_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_DST_COLOR, GL_ZERO}},
        {"ShadeModel", RAL::GLShadeModel, {GL_FLAT, GL_SMOOTH}},
        {"MatrixMode", RAL::GLMatrixMode, {GL_MODELVIEW, GL_PROJECTION, GL_TEXTURE}},
        {"HintTarget",
         RAL::GLHintTarget,
         {GL_GENERATE_MIPMAP_HINT, GL_POLYGON_SMOOTH_HINT, GL_LINE_SMOOTH_HINT, GL_PERSPECTIVE_CORRECTION_HINT,
          GL_POINT_SMOOTH_HINT}},
        {"HintMode", RAL::GLHintMode, {GL_FASTEST, GL_NICEST}},
        {"TexEnvMode", RAL::GLTexEnvMode, {GL_MODULATE, GL_DECAL, GL_BLEND, GL_REPLACE, GL_ADD, GL_COMBINE}},
    };
    for (const Row& r : rows) {
        for (size_t i = 0; i < r.constants.size(); i++)
            EXPECT_EQ(r.map(int(i)), r.constants[i]) << r.table << " index " << i;
        EXPECT_EQ(r.map(int(r.constants.size())), 0u) << r.table << " one past the end";
        EXPECT_EQ(r.map(-1), 0u) << r.table;
    }
}

// The texel program: made once per context from the first ask, refused without the extension or
// when the driver refuses its text (nothing is left behind), and switched on and off once per change.
TEST_F(RALState, TheTexelProgramIsMadeOnceAndOnlyWhereTheDriverCan) {
    struct Case {
        const char* what;
        std::string extensions;
        GLint errorPosition;
        bool made;
    };
    // An error position of −1 means the text was accepted. Any other position, 0 included, counts
    // as refused. The longer-name case checks that only the whole extension name counts.
    const Case cases[] = {
        {"listed alone", "GL_ARB_fragment_program", -1, true},
        {"listed among others", "GL_EXT_recorded GL_ARB_fragment_program GL_ARB_vertex_program", -1, true},
        {"not listed", "GL_EXT_recorded GL_ARB_vertex_program", -1, false},
        {"only a longer name listed", "GL_ARB_fragment_program_shadow", -1, false},
        {"no extension list", "", -1, false},
        {"the text refused at its start", "GL_ARB_fragment_program", 0, false},
        {"the text refused further on", "GL_ARB_fragment_program", 12, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RAL::ResetModule();
        rec.Clear();
        rec.extensions = c.extensions;
        rec.programErrorPosition = c.errorPosition;
        EXPECT_EQ(RAL::IsTexelProgramSupported(), c.made);
        EXPECT_EQ(RAL::IsTexelProgramSupported(), c.made);
        // Two asks, at most one generated program.
        EXPECT_LE(rec.Count("glGenProgramsARB"), 1u) << "asked once per context";
        // A refused program is deleted.
        EXPECT_EQ(rec.Count("glDeleteProgramsARB"), c.made ? 0u : rec.Count("glGenProgramsARB"));
        std::vector<std::string> seen;
        rec.Clear();
        // Each request is made twice, yet the filtered list shows a single enable before the draw
        // and a single disable after it.
        RAL::UseTexelProgram(true);
        RAL::UseTexelProgram(true);
        DoDraw();
        RAL::UseTexelProgram(false);
        RAL::UseTexelProgram(false);
        for (const GLCall& call : rec.calls)
            if (call.name == "glDrawArrays" ||
                ((call.name == "glEnable" || call.name == "glDisable") && call.args[0] == GL_FRAGMENT_PROGRAM_ARB))
                seen.push_back(call.ToString());
        if (c.made)
            EXPECT_EQ(seen, (std::vector<std::string>{S("glEnable", {GL_FRAGMENT_PROGRAM_ARB}), Draw(),
                                                      S("glDisable", {GL_FRAGMENT_PROGRAM_ARB})}));
        else
            EXPECT_EQ(seen, (std::vector<std::string>{Draw()})) << "the fixed-function stage stays";
    }
    // Puts the fixture recorder's extension string and error position back to their defaults.
    rec.extensions = "GL_EXT_recorded";
    rec.programErrorPosition = -1;
}

// A clear with a colour of its own sends that colour, clears and gives back the colour the next
// Clear uses; with that same colour it is a plain clear.
TEST_F(RALState, ClearWithLeavesTheClearColourAsItWas) {
    RAL::ClearColor(0.25f, 0.5f, 0.75f, 0);
    rec.Clear();
    // The clear colour set before is sent again after the clear, so the next Clear uses it.
    RAL::ClearWith(0, 0, 0, 1);
    EXPECT_EQ(rec.Strings(),
              (std::vector<std::string>{S("glClearColor", {0, 0, 0, 1}), S("glClear", {GL_COLOR_BUFFER_BIT}),
                                        S("glClearColor", {0.25, 0.5, 0.75, 0})}));
    rec.Clear();
    RAL::ClearWith(0.25f, 0.5f, 0.75f, 0);
    EXPECT_EQ(rec.Strings(), (std::vector<std::string>{S("glClear", {GL_COLOR_BUFFER_BIT})}));
    // Leaves the wanted clear colour as InitState set it.
    RAL::ClearColor(0, 0, 0, 0);
}

// Read-back is one call through the table, asking for RGBA bytes; the rows come back top first
// whatever their number (odd heights keep their middle row in place).
TEST_F(RALState, ReadPixelsAsksOnceAndTurnsTheRowsTopFirst) {
    // The recorder fills bottom row r with readBase + r. Read back top first, row 0 holds readBase
    // + h − 1: for h = 3 the rows hold 3, 2, 1. One extra byte at the end guards against writes
    // past the image.
    for (int h : {1, 2, 3, 4}) {
        SCOPED_TRACE(h);
        const int w = 3;
        std::vector<unsigned char> rgba(size_t(w) * h * 4 + 1, 0xEE);
        rec.Clear();
        ASSERT_TRUE(RAL::ReadPixels(5, 7, w, h, rgba.data()));
        EXPECT_EQ(rec.Strings(),
                  (std::vector<std::string>{S("glReadPixels", {5, 7, 3, double(h), GL_RGBA, GL_UNSIGNED_BYTE})}));
        for (int row = 0; row < h; row++)
            for (int i = 0; i < w * 4; i++)
                ASSERT_EQ(rgba[size_t(row) * w * 4 + i], rec.readBase + h - 1 - row) << "row " << row;
        EXPECT_EQ(rgba.back(), 0xEE) << "nothing written past 4 * w * h bytes";
    }
}

// An empty rectangle or no buffer reads nothing and writes nothing; without a context (the null
// table) the pixels are transparent black.
TEST_F(RALState, ReadPixelsRefusesEmptyRequestsAndReadsBlackWithoutAContext) {
    unsigned char px[16];
    memset(px, 0xEE, sizeof px);
    // Zero or negative widths or heights all answer false.
    for (auto wh : std::vector<std::pair<int, int>>{{0, 1}, {1, 0}, {-1, 2}, {2, -1}}) {
        EXPECT_FALSE(RAL::ReadPixels(0, 0, wh.first, wh.second, px)) << wh.first << " x " << wh.second;
    }
    EXPECT_FALSE(RAL::ReadPixels(0, 0, 1, 1, nullptr));
    EXPECT_EQ(rec.Count("glReadPixels"), 0u);
    for (unsigned char b : px) ASSERT_EQ(b, 0xEE);

    // Installing null hands back the recorder's table. ReadPixels without it must answer true with
    // zeroed pixels. The recorder's table is then put back.
    const GLTable* recorder = GLTable_Install(nullptr);
    EXPECT_TRUE(RAL::ReadPixels(0, 0, 2, 2, px));
    GLTable_Install(recorder);
    for (unsigned char b : px) ASSERT_EQ(b, 0);
}
