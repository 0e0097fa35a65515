// Screen metrics, the capability probes, the full-screen request and the message box, without a
// display (the probes and metrics are watched through the recording table).
#include "platform/MessageBox.h"
#include "platform/RAL.h"
#include "tests/platform/GLRecorder.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {
// One row of the fit table. The window size, design size and pixel scale go to SetScreenMetrics.
// The aspect and design-area flag go to FitViewport. The expected viewport is given as x, y, w, h
// in window pixels.
struct FitCase {
    const char* what;
    int windowW, windowH;
    float designW, designH, pixelScale;
    double aspect;
    bool designArea;
    int x, y, w, h;
};
}  // namespace

// The expected numbers work out as follows. In the wide window, height 500 × 1.5 gives width 750
// and x = (1000 − 750) / 2 = 125. In the narrow one, 800 / 1.5 gives 533 and y = (800 − 533) / 2 =
// 133. With aspect −1, width 888 gives x = (1000 − 888) / 2 = 56. With the design-area flag, (1000
// − 888.9) / 2 = 55.55 truncates to 55.
TEST(RALMetrics, FitViewportTableDriven) {
    const std::vector<FitCase> cases = {
        {"3:2 window, design aspect", 960, 640, 960, 640, 1, 1.5, false, 0, 0, 960, 640},
        {"wide window: pillarboxed", 1000, 500, 888.9f, 500, 1, 1.5, false, 125, 0, 750, 500},
        {"narrow window: width is the design width, height = width / aspect, centred vertically", 800, 800, 800, 600, 1,
         1.5, false, 0, 133, 800, 533},
        {"aspect below 0 takes the whole design size", 1000, 500, 888.9f, 500, 1, -1, false, 56, 0, 888, 500},
        {"design-area flag, centred with a truncated half", 1000, 500, 888.9f, 500, 1, 1.5, true, 55, 0, 888, 500},
        {"pixel scale 2 widens the fitted width", 1000, 500, 444.45f, 500, 2, -1, false, 56, 0, 888, 500},
        {"a degenerate design size still gives one pixel", 10, 10, 0.5f, 0.5f, 1, 1.5, false, 4, 4, 1, 1},
    };
    // One recorder for the whole table. The module is reset for each case, so no case inherits the
    // previous viewport.
    GLRecorder rec;
    for (const FitCase& c : cases) {
        RAL::ResetModule();
        RAL::SetScreenMetrics(c.windowW, c.windowH, c.designW, c.designH, c.pixelScale);
        // Cleared after SetScreenMetrics, so the count below sees only what FitViewport sends.
        rec.Clear();
        RAL::FitViewport(c.aspect, c.designArea);
        int x, y, w, h;
        RAL::GetViewport(x, y, w, h);
        EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{c.x, c.y, c.w, c.h})) << c.what;
        ASSERT_EQ(rec.Count("glViewport"), 1u) << c.what;
        EXPECT_EQ(rec.Last("glViewport")->args,
                  (std::vector<double>{double(c.x), double(c.y), double(c.w), double(c.h)}))
            << c.what;
        int dw, dh;
        // The design size comes back truncated and without the pixel scale: 888.9 gives 888, and
        // 444.45 with scale 2 gives 444.
        RAL::GetDesignSize(dw, dh);
        EXPECT_EQ(dw, int(c.designW)) << c.what;
        EXPECT_EQ(dh, int(c.designH)) << c.what;
    }
}

TEST(RALMetrics, WindowToViewportAndClipRects) {
    GLRecorder rec;
    RAL::ResetModule();
    RAL::SetScreenMetrics(1000, 500, 888.9f, 500, 1);
    // The fitted viewport is x 125, y 0, w 750, h 500, so window point (500, 250) gives ((500 −
    // 125) / 750, 250 / 500) = (0.5, 0.5).
    RAL::FitViewport(1.5, false);  // 125, 0, 750, 500

    float x = 500, y = 250;
    RAL::WindowToViewport(x, y, false);
    EXPECT_FLOAT_EQ(x, 0.5f);
    EXPECT_FLOAT_EQ(y, 0.5f);
    x = 75;
    y = 50;
    // With the flag set, the offset is not subtracted: 75 / 750 = 0.1 and 50 / 500 = 0.1.
    RAL::WindowToViewport(x, y, true);
    EXPECT_FLOAT_EQ(x, 0.1f);
    EXPECT_FLOAT_EQ(y, 0.1f);
    x = 125;
    y = 0;
    RAL::WindowToViewport(x, y, false);
    EXPECT_FLOAT_EQ(x, 0.0f);
    EXPECT_FLOAT_EQ(y, 0.0f);

    // Fractions measured from the top-left of the fitted viewport become a bottom-left box.
    rec.Clear();
    // x = 125 + 0.1 × 750 = 200, w = 0.5 × 750 = 375 and h = 0.25 × 500 = 125. The bottom edge is
    // 500 − (0.2 × 500 + 125) = 275.
    RAL::SetClipRect(0.1f, 0.2f, 0.5f, 0.25f);
    ASSERT_EQ(rec.Count("glScissor"), 1u);
    EXPECT_EQ(rec.Last("glScissor")->args, (std::vector<double>{200, 275, 375, 125}));

    // ScissorRect works from the last Viewport call and rounds.
    RAL::Viewport(10, 20, 101, 51);
    // From viewport 10, 20, 101, 51: x = 10 + 50.5 rounds to 61 and w = 50.5 rounds to 51. h =
    // 25.5 rounds to 26, and y = 20 + 51 − 25.5 = 45.5 rounds to 46.
    RAL::ScissorRect(0.5f, 0, 0.5f, 0.5f);
    EXPECT_EQ(rec.Last("glScissor")->args, (std::vector<double>{61, 46, 51, 26}));
    // SetClipRect still uses the fitted viewport, not the last Viewport call.
    RAL::SetClipRect(0, 0, 1, 1);
    EXPECT_EQ(rec.Last("glScissor")->args, (std::vector<double>{125, 0, 750, 500}));
}

// Each case gets a fresh recorder and module. The listed cases must answer true without the
// 258-wide probe upload ever happening.
TEST(RALProbes, ExtensionTextDecidesNpotWithoutProbing) {
    struct Case {
        const char* extensions;
        bool listed;
    };
    const std::vector<Case> cases = {
        {"GL_ARB_texture_non_power_of_two GL_EXT_other", true},
        {"GL_EXT_other GL_ARB_texture_non_power_of_two", true},  // last, no blank after it
        {"GL_EXT_a GL_APPLE_texture_2D_limited_npot GL_EXT_b", true},
        {"GL_EXT_a GL_EXT_b", false},
    };
    for (const Case& c : cases) {
        GLRecorder rec;
        rec.extensions = c.extensions;
        RAL::ResetModule();
        // Without the extension the 258 x 258 upload decides; make it fail.
        rec.hook = [&rec](const GLCall& call) {
            // args[3] is the width in a recorded glTexImage2D. Only the NPOT probe's upload is
            // made to fail, so the mipmap probe still succeeds.
            if (call.name == "glTexImage2D" && call.args[3] == 258) rec.errors.push_back(GL_INVALID_VALUE);
        };
        EXPECT_EQ(RAL::IsNPOTSupported(), c.listed) << c.extensions;
        size_t npotUploads = 0;
        for (const GLCall& call : rec.calls) npotUploads += call.name == "glTexImage2D" && call.args[3] == 258;
        EXPECT_EQ(npotUploads, c.listed ? 0u : 1u) << c.extensions;
        // The mipmap probe (it makes the driver generate levels) waits until it is asked.
        for (const GLCall& call : rec.calls)
            EXPECT_FALSE(call.name == "glTexParameteri" && call.args[1] == GL_GENERATE_MIPMAP && call.args[2] == 1);
        // Then it runs in every case, once.
        EXPECT_TRUE(RAL::IsAutoMipmapSupported()) << c.extensions;
        // The mipmap probe deletes one texture. The NPOT probe adds a second deletion only when it
        // actually uploaded.
        EXPECT_EQ(rec.Count("glDeleteTextures"), c.listed ? 1u : 2u) << c.extensions;
        // Asking again must send nothing: both answers are kept once found.
        const size_t probed = rec.calls.size();
        EXPECT_TRUE(RAL::IsAutoMipmapSupported());
        EXPECT_EQ(rec.calls.size(), probed) << "the mipmap probe runs once";
        size_t before = rec.calls.size();
        RAL::IsNPOTSupported();
        EXPECT_EQ(rec.calls.size(), before) << "probes run once";
    }
}

// Every upload is made to fail, so both probes answer false, and both probe textures are still
// deleted.
TEST(RALProbes, FailingUploadsReportNoSupportAndUnreadableExtensionsLeaveItUnknown) {
    GLRecorder rec;
    rec.extensions = "GL_EXT_none";
    rec.hook = [&rec](const GLCall& call) {
        if (call.name == "glTexImage2D") rec.errors.push_back(GL_INVALID_OPERATION);
    };
    RAL::ResetModule();
    EXPECT_FALSE(RAL::IsNPOTSupported());
    EXPECT_FALSE(RAL::IsAutoMipmapSupported());
    EXPECT_EQ(rec.Count("glDeleteTextures"), 2u);

    // Pending errors are drained before each probe upload.
    GLRecorder rec2;
    // With no extension string the NPOT answer is false without an upload, and it is not kept.
    // Once extensions are set, the next ask probes again and succeeds, despite the two errors
    // queued beforehand.
    rec2.extensions = "";
    RAL::ResetModule();
    EXPECT_FALSE(RAL::IsNPOTSupported());
    EXPECT_EQ(rec2.Count("glTexImage2D"), 0u);
    rec2.extensions = "GL_EXT_none";
    rec2.errors = {GL_INVALID_ENUM, GL_INVALID_ENUM};
    EXPECT_TRUE(RAL::IsNPOTSupported());
    EXPECT_TRUE(RAL::IsAutoMipmapSupported());
}

TEST(RALMatrices, ProductsFollowTheOpenGLDefinitions) {
    RAL::ResetModule();
    RAL::SetMatrixMode(RAL::Matrix_Projection);
    RAL::Ortho(0, 480, 320, 0, -1, 1);
    const float* m = RAL::GetMatrix(RAL::Matrix_Projection);
    // Column-major expected values. The comparison adds 1 to both sides because EXPECT_FLOAT_EQ
    // counts units in the last place, and a tiny nonzero value would never match an exact 0.
    const float ortho[16] = {2.0f / 480, 0, 0, 0, 0, -2.0f / 320, 0, 0, 0, 0, -1, 0, -1, 1, 0, 1};
    for (int i = 0; i < 16; i++) EXPECT_FLOAT_EQ(m[i] + 1.0f, ortho[i] + 1.0f) << i;

    // A point through translate, rotate 90 degrees about z, scale: (1, 0) -> scale (2, 0)
    // -> rotate (0, 2) -> translate (10, 22).
    RAL::SetMatrixMode(RAL::Matrix_ModelView);
    RAL::Translate(10, 20, 0);
    // The axis has length 2, yet the expected point is that of a plain 90-degree turn about z.
    RAL::Rotate(90, 0, 0, 2, true);
    RAL::Scale(2, 3, 1);
    m = RAL::GetMatrix(RAL::Matrix_ModelView);
    // Applies columns 0, 1 and 3 of the column-major matrix to the point (1, 0, 0, 1).
    float px = m[0] * 1 + m[4] * 0 + m[12];
    float py = m[1] * 1 + m[5] * 0 + m[13];
    EXPECT_NEAR(px, 10.0f, 1e-5f);
    EXPECT_NEAR(py, 22.0f, 1e-5f);
    EXPECT_FALSE(RAL::IsIdentity(RAL::Matrix_ModelView));
    RAL::LoadIdentity();
    EXPECT_TRUE(RAL::IsIdentity(RAL::Matrix_ModelView));

    // The stack holds 16 matrices; pushes beyond that are ignored and pops stop at the bottom.
    for (int i = 0; i < 20; i++) {
        RAL::PushMatrix();
        RAL::Translate(1, 0, 0);
    }
    for (int i = 0; i < 25; i++) RAL::PopMatrix();
    EXPECT_FLOAT_EQ(RAL::GetMatrix(RAL::Matrix_ModelView)[12], 0.0f);
}

TEST(RALFullscreen, RequestsArePostedAsSdlEventsOncePerChange) {
    // Only the event subsystem is started; no window is needed to post events.
    ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
    RAL::ResetModule();
    // Drops events left over from earlier tests, so only this test's requests are counted.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    const Uint32 type = RAL::FullscreenEventType();
    // SDL_RegisterEvents answers (Uint32)-1 when it cannot register a type.
    ASSERT_NE(type, static_cast<Uint32>(-1));

    // The state starts unknown, so even a first "windowed" request is posted.
    RAL::SetFullscreen(false);
    RAL::SetFullscreen(false);
    RAL::SetFullscreen(true);
    RAL::SetFullscreen(true);
    EXPECT_TRUE(RAL::IsFullscreen());

    SDL_PumpEvents();
    SDL_Event events[8];
    // Four requests give two events: windowed (code 0), then full screen (code 1).
    int n = SDL_PeepEvents(events, 8, SDL_GETEVENT, type, type);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(events[0].user.code, 0);
    EXPECT_EQ(events[1].user.code, 1);
    SDL_Quit();
}

namespace {
// The handler keeps the pointers it is given. They are string literals here, so they stay valid
// for the checks.
const char* s_caption;
const char* s_text;
MessageBox_Buttons s_buttons;
MessageBox_Answer Answer(const char* caption, const char* text, MessageBox_Buttons buttons) {
    s_caption = caption;
    s_text = text;
    s_buttons = buttons;
    return MessageBox_AnswerYes;
}
}  // namespace

TEST(MessageBox, HandlerReplacesTheBoxAndNoDisplayTakesTheDefault) {
    MessageBox_SetHandler(Answer);
    EXPECT_EQ(MessageBox_Show("cap", "text", MessageBox_YesNo), MessageBox_AnswerYes);
    EXPECT_STREQ(s_caption, "cap");
    EXPECT_STREQ(s_text, "text");
    EXPECT_EQ(s_buttons, MessageBox_YesNo);
    // SetHandler answers the handler it replaces. Passing null leaves no handler installed.
    EXPECT_EQ(MessageBox_SetHandler(nullptr), &Answer);

    EXPECT_EQ(MessageBox_DefaultAnswer(MessageBox_YesNo), MessageBox_AnswerNo);
    EXPECT_EQ(MessageBox_DefaultAnswer(MessageBox_Ok), MessageBox_AnswerOk);

    // Without a display the text goes to standard error and the default answer is returned.
    std::string display = getenv("DISPLAY") ? getenv("DISPLAY") : "";
    std::string wayland = getenv("WAYLAND_DISPLAY") ? getenv("WAYLAND_DISPLAY") : "";
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    testing::internal::CaptureStderr();
    MessageBox_Answer a = MessageBox_Show("Sorry, fatal error", "the text", MessageBox_YesNo);
    std::string err = testing::internal::GetCapturedStderr();
    if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
    if (!wayland.empty()) setenv("WAYLAND_DISPLAY", wayland.c_str(), 1);
    EXPECT_EQ(a, MessageBox_AnswerNo);
    EXPECT_NE(err.find("Sorry, fatal error"), std::string::npos);
    EXPECT_NE(err.find("the text"), std::string::npos);
}

// Software rasterisers named in the refused cases and a null name are rejected. llvmpipe and
// hardware renderer names are accepted.
TEST(RALContext, RendererCheckAcceptsLlvmpipeAndRefusesSlowRasterisers) {
    struct Case {
        const char* renderer;
        bool usable;
    };
    const std::vector<Case> cases = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", true},
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0)", true},
        {"softpipe", false},
        {"Software Rasterizer", false},
        {"GDI Generic", false},
        {nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RAL::IsRendererUsable(c.renderer), c.usable) << (c.renderer ? c.renderer : "(null)");
}

TEST(RALContext, NoWindowMeansNoContextAndAnOkBoxThenExitMinusOne) {
    // The threadsafe style runs the child in a fresh process of the test binary, so the handler
    // and exit happen outside this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            MessageBox_SetHandler([](const char* caption, const char* text, MessageBox_Buttons buttons) {
                // Only the plain box, without the question, may appear here.
                bool right = std::string(caption) == "Sorry, fatal error" && buttons == MessageBox_Ok &&
                             std::string(text).find("Please (re)install the coresponding drivers, then try again.") !=
                                 std::string::npos &&
                             std::string(text).find("Try running") == std::string::npos;
                // Exit code 3 marks the wrong box. Exit code 4 below marks that CreateContext
                // returned. Only 255, the low byte of an exit with −1, passes.
                if (!right) _exit(3);
                return MessageBox_AnswerOk;
            });
            RAL::CreateContext(nullptr);
            _exit(4);
        },
        ::testing::ExitedWithCode(255), "");
}
