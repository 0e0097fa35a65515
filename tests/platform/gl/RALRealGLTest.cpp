// The render layer on a real OpenGL context (Mesa under Xvfb): the picture is read back and
// checked. The test program runs under a display (the test script starts Xvfb).
#include "platform/MessageBox.h"
#include "platform/RAL.h"
#include "tests/platform/GLRecorder.h"
#include "tests/support/GLWindow.h"

#include <GL/glew.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <stdlib.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
const int kW = 128, kH = 96;

struct Pixel {
    int r, g, b;
    bool operator==(const Pixel& o) const { return r == o.r && g == o.g && b == o.b; }
};
std::ostream& operator<<(std::ostream& s, const Pixel& p) {
    return s << "(" << p.r << ", " << p.g << ", " << p.b << ")";
}

testgl::GLWindow s_gl;

class RealGL : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(s_gl.Open(kW, kH, "ral"));
        EXPECT_EQ(testgl::GLWindow::Boxes(), 0) << "llvmpipe is usable: no message box";
    }

    static void TearDownTestSuite() { s_gl.Close(); }

    void SetUp() override {
        ASSERT_TRUE(RAL::HasContext());
        s_gl.PrepareFrame();
    }

    // Reads the back buffer at a top-left-origin pixel position.
    static Pixel At(int x, int y) {
        unsigned char p[4] = {0, 0, 0, 0};
        glReadPixels(x, kH - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return Pixel{p[0], p[1], p[2]};
    }

    static void Quad(float x0, float y0, float x1, float y1) {
        static float v[8];
        const float q[8] = {x0, y0, x1, y0, x0, y1, x1, y1};
        for (int i = 0; i < 8; i++) v[i] = q[i];
        RAL::VertexPointer(2, RAL::Type_Float, 0, v);
        RAL::DrawArrays(RAL::Prim_TriangleStrip, 0, 4);
    }
};

bool Near(const Pixel& a, const Pixel& b, int tolerance) {
    return abs(a.r - b.r) <= tolerance && abs(a.g - b.g) <= tolerance && abs(a.b - b.b) <= tolerance;
}
}  // namespace

TEST_F(RealGL, ContextIsMesaSoftwareOrBetterAndUsable) {
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    ASSERT_NE(renderer, nullptr);
    EXPECT_TRUE(RAL::IsRendererUsable(renderer)) << renderer;
    EXPECT_EQ(RAL::GetError(), unsigned(GL_NO_ERROR));
}

TEST_F(RealGL, ClearAndUntexturedQuadsReachThePicture) {
    RAL::ClearColor(0, 0, 1, 1);
    RAL::Clear(RAL::Clear_All);
    RAL::Disable(RAL::Cap_Texture2D);
    RAL::Color4f(1, 0, 0, 1);
    Quad(16, 16, 48, 48);
    RAL::Color4ub(0, 255, 0, 255);
    Quad(64, 16, 96, 48);
    EXPECT_EQ(At(2, 2), (Pixel{0, 0, 255}));
    EXPECT_EQ(At(32, 32), (Pixel{255, 0, 0}));
    EXPECT_EQ(At(80, 32), (Pixel{0, 255, 0}));
    EXPECT_EQ(At(32, 80), (Pixel{0, 0, 255}));
    EXPECT_EQ(RAL::GetError(), unsigned(GL_NO_ERROR));
}

TEST_F(RealGL, BlendingAndTheColourAfterAColourArrayDraw) {
    RAL::ClearColor(0, 0, 1, 1);
    RAL::Clear(RAL::Clear_Color);
    RAL::Disable(RAL::Cap_Texture2D);
    RAL::Enable(RAL::Cap_Blend);
    RAL::BlendFunc(RAL::Blend_SrcAlpha, RAL::Blend_OneMinusSrcAlpha);
    RAL::Color4f(1, 0, 0, 0.5f);
    Quad(0, 0, 32, 32);
    EXPECT_TRUE(Near(At(16, 16), Pixel{128, 0, 127}, 2)) << At(16, 16);

    // Additive: red added onto blue.
    RAL::BlendFunc(RAL::Blend_One, RAL::Blend_One);
    RAL::Color4f(1, 0, 0, 1);
    Quad(40, 0, 72, 32);
    EXPECT_EQ(At(56, 16), (Pixel{255, 0, 255}));
    RAL::Disable(RAL::Cap_Blend);

    // Per-vertex colours (all green), then the same current colour as before the array draw:
    // the layer must send it again, or the quad would come out green.
    static const unsigned char green[16] = {0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255};
    RAL::EnableClientState(RAL::Array_Color);
    RAL::ColorPointer(4, RAL::Type_UnsignedByte, 0, green);
    Quad(0, 40, 32, 72);
    RAL::DisableClientState(RAL::Array_Color);
    RAL::Color4f(1, 0, 0, 1);
    Quad(40, 40, 72, 72);
    EXPECT_EQ(At(16, 56), (Pixel{0, 255, 0}));
    EXPECT_EQ(At(56, 56), (Pixel{255, 0, 0}));
}

TEST_F(RealGL, TexturesUploadAndDrawWithNearestFiltering) {
    // A 2 x 2 RGB565 texture: red, green / blue, white.
    static const unsigned short pixels[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    unsigned int id = 0;
    RAL::GenTextures(1, &id);
    ASSERT_NE(id, 0u);
    RAL::BindTexture(id);
    RAL::SetTextureFilter(RAL::Filter_Nearest);
    RAL::SetTextureWrap(RAL::Wrap_ClampToEdge, RAL::Wrap_ClampToEdge);
    RAL::TexImage2D(RAL::Format_RGB, 2, 2, RAL::PixelType_565, pixels);
    ASSERT_EQ(RAL::GetError(), unsigned(GL_NO_ERROR));

    static const float uv[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    RAL::ClearColor(0, 0, 0, 1);
    RAL::Clear(RAL::Clear_Color);
    RAL::Enable(RAL::Cap_Texture2D);
    RAL::Color4f(1, 1, 1, 1);
    RAL::EnableClientState(RAL::Array_TexCoord);
    RAL::TexCoordPointer(2, RAL::Type_Float, 0, uv);
    Quad(0, 0, 64, 64);
    EXPECT_EQ(At(16, 16), (Pixel{255, 0, 0}));
    EXPECT_EQ(At(48, 16), (Pixel{0, 255, 0}));
    EXPECT_EQ(At(16, 48), (Pixel{0, 0, 255}));
    EXPECT_EQ(At(48, 48), (Pixel{255, 255, 255}));

    // A sub-image replaces one texel.
    static const unsigned short yellow = 0xFFE0;
    RAL::TexSubImage2D(RAL::Format_RGB, 1, 1, 1, 1, RAL::PixelType_565, &yellow);
    Quad(0, 0, 64, 64);
    EXPECT_EQ(At(48, 48), (Pixel{255, 255, 0}));

    RAL::DisableClientState(RAL::Array_TexCoord);
    RAL::DeleteTextures(1, &id);
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(RAL::GetError(), unsigned(GL_NO_ERROR));
}

TEST_F(RealGL, ClipRectLimitsDrawing) {
    RAL::ClearColor(0, 0, 0, 1);
    RAL::Clear(RAL::Clear_Color);
    RAL::Disable(RAL::Cap_Texture2D);
    RAL::Enable(RAL::Cap_ScissorTest);
    RAL::SetClipRect(0.5f, 0.5f, 0.5f, 0.5f);  // the bottom-right quarter
    RAL::Color4f(1, 1, 1, 1);
    Quad(0, 0, kW, kH);
    RAL::Disable(RAL::Cap_ScissorTest);
    Quad(0, 0, 1, 1);  // flush the disable
    EXPECT_EQ(At(kW / 4, kH / 4), (Pixel{0, 0, 0}));
    EXPECT_EQ(At(kW / 4, kH * 3 / 4), (Pixel{0, 0, 0}));
    EXPECT_EQ(At(kW * 3 / 4, kH / 4), (Pixel{0, 0, 0}));
    EXPECT_EQ(At(kW * 3 / 4, kH * 3 / 4), (Pixel{255, 255, 255}));
}

TEST_F(RealGL, ClearResetsDepthEvenWhileDepthWritesAreOff) {
    static const float nearQuad[12] = {0, 0, 0.5f, 64, 0, 0.5f, 0, 64, 0.5f, 64, 64, 0.5f};
    static const float farQuad[12] = {0, 0, 0, 64, 0, 0, 0, 64, 0, 64, 64, 0};
    RAL::Disable(RAL::Cap_Texture2D);
    RAL::Enable(RAL::Cap_DepthTest);
    RAL::DepthMask(true);
    RAL::ClearColor(0, 0, 0, 1);
    RAL::Clear(RAL::Clear_All);
    RAL::Color4f(1, 0, 0, 1);
    RAL::VertexPointer(3, RAL::Type_Float, 0, nearQuad);
    RAL::DrawArrays(RAL::Prim_TriangleStrip, 0, 4);
    EXPECT_EQ(At(32, 32), (Pixel{255, 0, 0}));

    // The depth buffer now holds the near quad. With depth writes off, a full clear must still
    // reset it, or the farther quad below would be hidden.
    RAL::DepthMask(false);
    RAL::Color4f(0, 0, 1, 1);
    RAL::VertexPointer(3, RAL::Type_Float, 0, farQuad);
    RAL::DrawArrays(RAL::Prim_TriangleStrip, 0, 0);  // sends the closed depth mask
    RAL::Clear(RAL::Clear_All);
    RAL::DrawArrays(RAL::Prim_TriangleStrip, 0, 4);
    EXPECT_EQ(At(32, 32), (Pixel{0, 0, 255}));
    RAL::Disable(RAL::Cap_DepthTest);
}

TEST_F(RealGL, SoftwareMatricesMatchOpenGLsOwn) {
    RAL::SetMatrixMode(RAL::Matrix_ModelView);
    RAL::LoadIdentity();
    RAL::Ortho(-3, 5, -2, 7, -1, 10);
    RAL::Translate(1.5f, -2, 0.25f);
    RAL::Rotate(33, 1, 2, 3, true);
    RAL::Scale(2, 0.5f, 3);
    RAL::PushMatrix();
    RAL::Rotate(-71, 0, 0, 1, false);
    const float* ours = RAL::GetMatrix(RAL::Matrix_ModelView);

    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(-3, 5, -2, 7, -1, 10);
    glTranslatef(1.5f, -2, 0.25f);
    glRotatef(33, 1, 2, 3);
    glScalef(2, 0.5f, 3);
    glRotatef(-71, 0, 0, 1);
    float theirs[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, theirs);
    glPopMatrix();
    for (int i = 0; i < 16; i++) EXPECT_NEAR(ours[i], theirs[i], 1e-5f) << "element " << i;
    RAL::PopMatrix();
    RAL::ResetState();
}

TEST_F(RealGL, ProbesFindNpotAndAutomaticMipmapsOnMesa) {
    EXPECT_TRUE(RAL::IsNPOTSupported());
    EXPECT_TRUE(RAL::IsAutoMipmapSupported());
    EXPECT_EQ(RAL::GetError(), unsigned(GL_NO_ERROR));
}

TEST_F(RealGL, VSyncIsSentOncePerChangeWithAContext) {
    GLRecorder rec;
    RAL::SetVSync(true);
    RAL::SetVSync(true);
    RAL::SetVSync(false);
    RAL::SetVSync(false);
    RAL::SetVSync(true);
    EXPECT_EQ(rec.Strings(), (std::vector<std::string>{"SwapInterval(1)", "SwapInterval(0)", "SwapInterval(1)"}));
    RAL::Present();
    EXPECT_EQ(rec.Count("SwapWindow"), 1u);
}

// A renderer too slow to play on gets the box with the question. Declining ends the process
// with exit code -1; accepting goes on with a working context.
TEST(RealGLSlowRenderer, SoftpipeAsksAndHonoursTheAnswer) {
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "needs a display: run under xvfb-run";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto run = [](MessageBox_Handler answer) {
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("GALLIUM_DRIVER", "softpipe", 1);
        if (SDL_Init(SDL_INIT_VIDEO) != 0) _exit(10);
        RAL::SetWindowAttributes();
        SDL_Window* w = SDL_CreateWindow("slow", 0, 0, 64, 64, SDL_WINDOW_OPENGL);
        if (!w) _exit(11);
        MessageBox_SetHandler(answer);
        const char* v = RAL::CreateContext(w);
        _exit(v && RAL::HasContext() && RAL::GetError() == GL_NO_ERROR ? 20 : 21);
    };
    auto check = [](const char* caption, const char* text, MessageBox_Buttons buttons) {
        std::string t(text);
        return std::string(caption) == "Sorry, fatal error" && buttons == MessageBox_YesNo &&
               t.find("OpenGL hardware acceleration is not available.") != std::string::npos &&
               t.find("\n\nOpenGL Info:\nRenderer: softpipe") != std::string::npos &&
               t.find("Try running the game anyway") != std::string::npos;
    };
    static bool (*s_check)(const char*, const char*, MessageBox_Buttons) = check;
    EXPECT_EXIT(run([](const char* c, const char* t, MessageBox_Buttons b) {
                    if (!s_check(c, t, b)) _exit(12);
                    return MessageBox_AnswerNo;
                }),
                ::testing::ExitedWithCode(255), "");
    EXPECT_EXIT(run([](const char* c, const char* t, MessageBox_Buttons b) {
                    if (!s_check(c, t, b)) _exit(12);
                    return MessageBox_AnswerYes;
                }),
                ::testing::ExitedWithCode(20), "");
}

// An opaque picture drawn through the texel program (a fan of four corners) gives the pixels the
// fixed-function stage gives with the texture environment replacing, scaled with linear filtering
// as the game's picture is. Mesa's fast path for such rectangles filters with weights of fewer
// bits than its general code, so the two may differ by a few levels; nothing else may differ.
TEST_F(RealGL, TheTexelProgramDrawsWhatTheReplacingStageDraws) {
    ASSERT_TRUE(RAL::IsTexelProgramSupported()) << "Mesa has OpenGL 2.0 shaders";
    const int tw = 64, th = 32;
    std::vector<unsigned int> texels(tw * th);
    for (int y = 0; y < th; y++)
        for (int x = 0; x < tw; x++)
            texels[y * tw + x] = 0xFF000000u | unsigned((x * 37 + y * 11) & 255) << 16 |
                                 unsigned((x * 5 ^ y * 23) & 255) << 8 | unsigned(((x / 4 + y / 4) & 1) * 255);
    unsigned int id = 0;
    RAL::GenTextures(1, &id);
    RAL::BindTexture(id);
    RAL::SetTextureFilter(RAL::Filter_Linear);
    RAL::SetTextureWrap(RAL::Wrap_ClampToEdge, RAL::Wrap_ClampToEdge);
    RAL::TexImage2D(RAL::Format_BGRA, tw, th, RAL::PixelType_Pack8888Rev, texels.data());
    ASSERT_EQ(RAL::GetError(), unsigned(GL_NO_ERROR));

    // 1.25 times the texture, as the 576 x 512 picture fills 720 x 640.
    const float x0 = 8, y0 = 4, x1 = 88, y1 = 44;
    static const float fanVertices[8] = {x0, y0, x1, y0, x1, y1, x0, y1};
    static const float fanCoords[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    static const float stripCoords[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    RAL::Enable(RAL::Cap_Texture2D);
    RAL::Disable(RAL::Cap_Blend);
    RAL::Color4f(1, 1, 1, 1);
    RAL::EnableClientState(RAL::Array_TexCoord);

    auto grab = [&]() {
        std::vector<Pixel> out;
        for (int y = int(y0) - 1; y <= int(y1); y++)
            for (int x = int(x0) - 1; x <= int(x1); x++) out.push_back(At(x, y));
        return out;
    };
    RAL::ClearColor(0, 0, 0, 1);
    RAL::Clear(RAL::Clear_Color);
    RAL::SetTexEnvMode(RAL::TexEnv_Replace);
    RAL::TexCoordPointer(2, RAL::Type_Float, 0, stripCoords);
    Quad(x0, y0, x1, y1);
    RAL::SetTexEnvMode(RAL::TexEnv_Modulate);
    const std::vector<Pixel> fixedStage = grab();

    RAL::Clear(RAL::Clear_Color);
    RAL::Color4f(0.5f, 0.25f, 1, 1);  // the program takes no colour
    RAL::UseTexelProgram(true);
    RAL::VertexPointer(2, RAL::Type_Float, 0, fanVertices);
    RAL::TexCoordPointer(2, RAL::Type_Float, 0, fanCoords);
    RAL::DrawArrays(RAL::Prim_TriangleFan, 0, 4);
    RAL::UseTexelProgram(false);
    const std::vector<Pixel> program = grab();
    RAL::Color4f(1, 1, 1, 1);

    ASSERT_EQ(program.size(), fixedStage.size());
    int worst = 0, differing = 0;
    for (size_t i = 0; i < program.size(); i++) {
        const int d = std::max({abs(program[i].r - fixedStage[i].r), abs(program[i].g - fixedStage[i].g),
                                abs(program[i].b - fixedStage[i].b)});
        worst = std::max(worst, d);
        differing += d != 0;
    }
    EXPECT_LE(worst, 3) << differing << " of " << program.size() << " pixels differ";
    // The frame around the picture stays as cleared, the picture itself is not.
    EXPECT_EQ(program.front(), (Pixel{0, 0, 0}));
    EXPECT_EQ(program.back(), (Pixel{0, 0, 0}));
    EXPECT_FALSE(At(40, 20) == (Pixel{0, 0, 0}));

    // Back on the fixed-function stages, the colour counts again.
    RAL::BindTexture(0);
    RAL::Disable(RAL::Cap_Texture2D);
    RAL::DisableClientState(RAL::Array_TexCoord);
    RAL::Color4f(0, 1, 0, 1);
    Quad(100, 60, 120, 80);
    EXPECT_EQ(At(110, 70), (Pixel{0, 255, 0}));
    RAL::Color4f(1, 1, 1, 1);
    RAL::Enable(RAL::Cap_Texture2D);
    RAL::DeleteTextures(1, &id);
    EXPECT_EQ(RAL::GetError(), unsigned(GL_NO_ERROR));
}

// The layer's read-back gives the picture as drawn, top row first: the whole window, and a
// rectangle that straddles a quad's lower edge (the rectangle is placed from the bottom left).
TEST_F(RealGL, ReadPixelsGivesThePictureTopRowFirst) {
    RAL::ClearColor(0, 0, 1, 1);
    RAL::Clear(RAL::Clear_All);
    RAL::Disable(RAL::Cap_Texture2D);
    RAL::Color4f(1, 0, 0, 1);
    Quad(0, 0, kW, 10);  // the top ten rows red
    std::vector<unsigned char> whole(size_t(kW) * kH * 4 + 4, 0x77);
    ASSERT_TRUE(RAL::ReadPixels(0, 0, kW, kH, whole.data()));
    auto px = [&](const std::vector<unsigned char>& v, int w, int x, int y) {
        const unsigned char* p = &v[(size_t(y) * w + x) * 4];
        return Pixel{p[0], p[1], p[2]};
    };
    EXPECT_EQ(px(whole, kW, 0, 0), (Pixel{255, 0, 0}));
    EXPECT_EQ(px(whole, kW, kW - 1, 9), (Pixel{255, 0, 0}));
    EXPECT_EQ(px(whole, kW, kW - 1, 10), (Pixel{0, 0, 255}));
    EXPECT_EQ(px(whole, kW, 0, kH - 1), (Pixel{0, 0, 255}));
    EXPECT_EQ(whole[size_t(kW) * kH * 4], 0x77) << "nothing past the picture";
    // Rows 8..11 from the top are rows kH-12..kH-9 from the bottom: two red above two blue.
    std::vector<unsigned char> part(size_t(5) * 4 * 4);
    ASSERT_TRUE(RAL::ReadPixels(3, kH - 12, 5, 4, part.data()));
    EXPECT_EQ(px(part, 5, 0, 0), (Pixel{255, 0, 0}));
    EXPECT_EQ(px(part, 5, 4, 1), (Pixel{255, 0, 0}));
    EXPECT_EQ(px(part, 5, 0, 2), (Pixel{0, 0, 255}));
    EXPECT_EQ(px(part, 5, 4, 3), (Pixel{0, 0, 255}));
    EXPECT_EQ(RAL::GetError(), unsigned(GL_NO_ERROR));
}
