// The runtime object on the GL recorder: texture sizes per filter and frame-width mode, the order
// of uploads and draws, the filter switch during play, and the small rules around the picture.
#include "engine/core/Settings.h"
#include "game/core/Core.h"
#include "game/core/Draw.h"
#include "game/runtime/Filters.h"
#include "game/runtime/Manager.h"
#include "platform/RAL.h"
#include "tests/platform/GLRecorder.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

const std::string kRes = std::string(KORVANE_BIN_DIR) + "/res/";

struct Size {
    int w, h;
};
// The frame texture's size: the picture texture created last (32-bit texels for the wide picture,
// else RGB565; the solid and scanline textures are RGBA bytes).
Size lastFrameTexture(const GLRecorder& gl) {
    for (size_t i = gl.calls.size(); i-- > 0;) {
        const GLCall& c = gl.calls[i];
        if (c.name == "glTexImage2D" && c.args.size() > 7 &&
            (c.args[7] == GL_UNSIGNED_SHORT_5_6_5 || c.args[7] == GL_UNSIGNED_INT_8_8_8_8_REV))
            return {(int)c.args[3], (int)c.args[4]};
    }
    return {0, 0};
}

// A one-player game started and stepped past its opening curtain.
void playPastCurtain(kv::Manager& m) {
    m.startGame(false);
    for (int i = 0; i < 300; i++) m.step();
}

// How many times the texture environment was set to `mode`.
size_t texEnvSwitches(const GLRecorder& gl, GLenum mode) {
    size_t n = 0;
    for (const GLCall& c : gl.calls)
        if (c.name == "glTexEnvi" && c.args.size() > 2 && c.args[2] == mode) n++;
    return n;
}

// How many times drawing went over to the texel program (on) or back to the fixed-function
// stages (off).
size_t programSwitches(const GLRecorder& gl, bool on) {
    return gl.Count(on ? "glEnable" : "glDisable", GL_FRAGMENT_PROGRAM_ARB);
}

TEST(Manager, FrameTextureSizeFollowsFilterAndMode) {
    struct Case {
        int mode, filter, w, h;
    } cases[] = {{kv::frameNarrow, 0, 256, 256}, {kv::frameNarrow, 1, 256, 256}, {kv::frameNarrow, 2, 512, 512},
                 {kv::frameNarrow, 3, 512, 512}, {kv::frameWide, 0, 288, 256},   {kv::frameWide, 1, 288, 256},
                 {kv::frameWide, 2, 576, 512},   {kv::frameWide, 3, 576, 512}};
    for (const Case& c : cases) {
        GLRecorder gl;
        kv::setFrameMode(c.mode);
        kv::Manager m(nullptr, kv::screenGame, kRes.c_str());
        ASSERT_TRUE(m.isLoaded());
        m.applyOptions(false, false, c.filter, false, false);
        m.startGame(false);
        ASSERT_TRUE(m.step());
        Size s = lastFrameTexture(gl);
        EXPECT_EQ(s.w, c.w) << "mode " << c.mode << " filter " << c.filter;
        EXPECT_EQ(s.h, c.h) << "mode " << c.mode << " filter " << c.filter;
        int w, h;
        ASSERT_NE(m.uploadedTexels(w, h), nullptr);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        const GLCall* sub = gl.Last("glTexSubImage2D");
        ASSERT_NE(sub, nullptr);
        EXPECT_EQ(sub->args[4], c.w);
        EXPECT_EQ(sub->args[5], c.h);
    }
    kv::setFrameMode(kv::frameWide);
}

TEST(Manager, SwitchingFilterDuringPlayMakesTheTextureAgain) {
    GLRecorder gl;
    kv::Manager m(nullptr, kv::screenGame, kRes.c_str());
    m.applyOptions(false, false, 2, false, false);
    m.startGame(false);
    m.step();
    EXPECT_EQ(lastFrameTexture(gl).w, 576);
    const unsigned before = m.frameTexture();
    gl.Clear();
    m.applyOptions(false, false, 1, false, false);
    m.step();
    EXPECT_EQ(gl.Count("glDeleteTextures"), 1u);
    EXPECT_EQ(lastFrameTexture(gl).w, 288);
    EXPECT_NE(m.frameTexture(), before);
    // Without a step, the draw itself shows the picture through the new filter.
    gl.Clear();
    m.applyOptions(false, false, 3, false, false);
    m.draw();
    EXPECT_EQ(lastFrameTexture(gl).w, 576);
    EXPECT_EQ(gl.Count("glTexSubImage2D"), 1u);
}

TEST(Manager, SkipUploadsEverySecondPicture) {
    GLRecorder gl;
    kv::Manager m(nullptr, kv::screenGame, kRes.c_str());
    m.applyOptions(false, false, 1, false, true);
    // Past the opening, where every step's picture differs from the one before (the pictures of
    // the first steps are all alike, and an unchanged picture does not go up at all).
    playPastCurtain(m);
    m.applyOptions(false, false, 0, false, true);  // a new texture
    gl.Clear();
    for (int i = 0; i < 10; i++) m.step();
    // The first picture goes up with the new texture, then every second one.
    EXPECT_EQ(gl.Count("glTexSubImage2D"), 5u);
}

TEST(Manager, DrawsThePictureThenTheOverlaysInOrder) {
    GLRecorder gl;
    kv::Manager m(nullptr, kv::screenGame, kRes.c_str());
    m.applyOptions(true, false, 1, false, false);
    playPastCurtain(m);
    kv::world.flash = 1;
    m.setDestination(10, 20, 730, 660);
    m.setTextureRect(0, 0, 1, 1);
    gl.Clear();
    m.draw();
    // Picture, red flash, scanlines: three quads, each after binding its own texture.
    std::vector<double> bound;
    int draws = 0;
    for (const GLCall& c : gl.calls) {
        if (c.name == "glBindTexture") bound.push_back(c.args[1]);
        if (c.name == "glDrawArrays") {
            draws++;
            ASSERT_FALSE(bound.empty());
        }
    }
    EXPECT_EQ(draws, 3);
    ASSERT_GE(bound.size(), 3u);
    EXPECT_EQ(bound[bound.size() - 3], m.frameTexture());
    // No upload in the draw: the step did it.
    EXPECT_EQ(gl.Count("glTexSubImage2D"), 0u);
    // During the opening curtain (countdown 109 and above) the picture is not drawn at all.
    kv::world.flash = 0;
    kv::world.openingCountdown = 120;
    gl.Clear();
    m.draw();
    // Black where the picture will be (the screen behind it may have any colour), then the
    // scanlines.
    EXPECT_EQ(gl.Count("glDrawArrays"), 2u);
    const std::vector<std::vector<double>> colours = gl.ArgsAt("glColor4f", "glDrawArrays");
    ASSERT_EQ(colours.size(), 2u);
    EXPECT_EQ(colours[0], (std::vector<double>{0, 0, 0, 1}));
    kv::world.openingCountdown = 0;
}

TEST(Manager, MagnifiedPicturesCarryTheirScanlines) {
    GLRecorder gl;
    kv::Manager m(nullptr, kv::screenGame, kRes.c_str());
    m.applyOptions(false, false, 3, false, false);
    playPastCurtain(m);
    int w, h;
    const std::vector<uint32_t> plain(m.uploadedTexels(w, h), m.uploadedTexels(w, h) + (size_t)w * h);
    m.applyOptions(true, false, 3, false, false);
    gl.Clear();
    m.draw();  // the option shows at once: the same picture goes up again, with scanlines
    EXPECT_EQ(gl.Count("glTexSubImage2D"), 1u);
    EXPECT_EQ(gl.Count("glDrawArrays"), 1u);  // the picture only: no overlay quad
    const uint32_t* lined = m.uploadedTexels(w, h);
    size_t darker = 0, changed = 0;
    for (size_t i = 0; i < plain.size(); i++) {
        changed += lined[i] != plain[i];
        bool noBrighter = true;
        for (int shift : {0, 8, 16}) noBrighter = noBrighter && (lined[i] >> shift & 255) <= (plain[i] >> shift & 255);
        darker += noBrighter;
    }
    EXPECT_EQ(darker, plain.size());
    EXPECT_GT(changed, plain.size() / 2);
}

TEST(Manager, ShipPositionAndAbsentPlayer) {
    kv::Manager m(nullptr, kv::screenGame, kRes.c_str());
    m.startGame(false);
    float x, y;
    m.getShipPosition(1, x, y);
    EXPECT_EQ(y, 10000.0f);
    kv::players[0].state = kv::shipPlaying;
    kv::players[0].x = 240 + 144;
    kv::players[0].y = 241 + 64;
    m.getShipPosition(0, x, y);
    EXPECT_FLOAT_EQ(x, 0.5f);
    EXPECT_FLOAT_EQ(y, 0.25f);
    kv::players[0].state = kv::shipGameOver;
    m.getShipPosition(0, x, y);
    EXPECT_EQ(y, 10000.0f);
}

TEST(Manager, NarrowModeDropsColumnsFixedInBackgroundSpace) {
    kv::setFrameMode(kv::frameNarrow);
    kv::Manager m(nullptr, kv::screenGame, kRes.c_str());
    EXPECT_EQ(kv::frameWidth, 256);
    for (int camera : {256, 257}) {
        kv::world.cameraX = camera;
        int kept = 0;
        for (int s = 0; s < 288; s++) {
            const bool dropped = kv::destColumn(s) < 0;
            EXPECT_EQ(dropped, s % 9 == (camera == 256 ? 8 : 7)) << "camera " << camera << " column " << s;
            kept += !dropped;
        }
        EXPECT_EQ(kept, 256);
    }
    kv::setFrameMode(kv::frameWide);
}

TEST(Manager, ZoomStatesRunInAndOut) {
    kv::Manager m(nullptr, kv::screenGame, kRes.c_str());
    m.startGame(false);
    m.setZoom(0, 1);
    for (int i = 0; i < 20; i++) m.draw();
    EXPECT_EQ(m.zoomState(0), 10);  // zoomed in, holding
    m.setZoom(0, 2);
    for (int i = 0; i < 20; i++) m.draw();
    EXPECT_EQ(m.zoomState(0), 20);  // back out, holding
    m.setZoom(0, 2);                // already out: nothing starts
    EXPECT_EQ(m.zoomState(0), 20);
    m.setZoom(0, 0);
    EXPECT_EQ(m.zoomState(0), 1);
    EXPECT_EQ(m.zoomState(1), 0);
}

// The calls of a draw that matter for the scaling: render-target binds, viewports, texture binds
// and quads, named with their first arguments.
std::vector<std::string> scalingCalls(const GLRecorder& gl) {
    std::vector<std::string> out;
    for (const GLCall& c : gl.calls) {
        if (c.name == "glBindFramebuffer")
            out.push_back("target " + std::to_string((int)c.args[1]));
        else if (c.name == "glViewport")
            out.push_back("viewport " + std::to_string((int)c.args[2]) + "x" + std::to_string((int)c.args[3]));
        else if (c.name == "glBindTexture")
            out.push_back("texture " + std::to_string((int)c.args[1]));
        else if (c.name == "glDrawArrays")
            out.push_back("quad");
    }
    return out;
}

// A 960 x 840 window showing the picture `w` x `h` from its top-left corner.
void drawAt(kv::Manager& m, int w, int h) {
    RAL::Viewport(0, 0, 960, 840);
    RAL::SetMatrixMode(RAL::Matrix_Projection);
    RAL::LoadIdentity();
    RAL::Ortho(0, 960, 840, 0, -1, 1);
    RAL::SetMatrixMode(RAL::Matrix_ModelView);
    RAL::LoadIdentity();
    float u0, v0, u1, v1;
    m.pictureTextureRect(u0, v0, u1, v1);
    m.setTextureRect(u0, v0, u1, v1);
    m.setDestination(0, 0, (float)w, (float)h);
    m.draw();
}

// The polygon path at a whole factor of two or more: the quads go into the intermediate, which
// starts black from a clear (not a black quad, and the window's clear colour is left as it was),
// and the intermediate covers the destination opaque, so nothing is drawn under it; the background
// tiles and the intermediate go through the texel program.
TEST(Manager, ThePolygonPathFillsTheIntermediateByAClearAndDrawsNothingUnderIt) {
    RAL::ResetModule();  // the render-target and program probes are asked of this recorder
    {
        GLRecorder gl;
        gl.version = "3.0 Recorder";
        gl.extensions = "GL_ARB_fragment_program";
        kv::setFrameMode(kv::framePolygon);
        kv::Manager m(nullptr, kv::screenDemo, kRes.c_str());
        ASSERT_TRUE(m.isLoaded());
        m.applyOptions(false, false, 1, false, false);
        m.setScaling(kv::scalingSharp);
        m.startDemo();
        for (int i = 0; i < 300; i++) m.step();
        RAL::ClearColor(0.25f, 0.5f, 0.75f, 0);  // the window's own clear colour
        gl.Clear();
        drawAt(m, 576, 512);  // twice the view
        // Draws are "quads" or "fan", marked "+" when drawn through the texel program and "c" when
        // they take their colours from a colour array.
        std::vector<std::string> got;
        bool program = false, colours = false;
        for (const GLCall& c : gl.calls)
            if (c.name == "glBindFramebuffer")
                got.push_back("target " + std::to_string((int)c.args[1]));
            else if (c.name == "glClear")
                got.push_back("clear");
            else if (c.name == "glClearColor")
                got.push_back("colour " + std::to_string(c.args[0]) + " " + std::to_string(c.args[3]));
            else if ((c.name == "glEnable" || c.name == "glDisable") && c.args[0] == GL_FRAGMENT_PROGRAM_ARB)
                program = c.name == "glEnable";
            else if ((c.name == "glEnableClientState" || c.name == "glDisableClientState") &&
                     c.args[0] == GL_COLOR_ARRAY)
                colours = c.name == "glEnableClientState";
            else if (c.name == "glDrawArrays" || c.name == "glDrawElements")
                got.push_back(std::string(c.args[0] == GL_TRIANGLE_FAN ? "fan" : "quads") + (program ? "+" : "") +
                              (colours ? "c" : ""));
        // The quads go into the picture at one texel per plane pixel (target 1, made first), which
        // is magnified into the intermediate (target 2) and that drawn to the window. The targets
        // are made on first use (bound and let go) before the passes.
        const auto pass = std::find(got.rbegin(), got.rend(), "target 1").base() - 1;
        ASSERT_NE(pass + 1, got.begin());
        EXPECT_EQ(std::count_if(got.begin(), pass, [](const std::string& g) { return g[0] == 'q' || g[0] == 'f'; }), 0)
            << "nothing is drawn under the picture";
        // The clear in black and the window's colour back, then the tiles through the program.
        const std::vector<std::string> start = {"target 1", "colour 0.000000 1.000000", "clear",
                                                "colour 0.250000 0.000000", "quads+"};
        ASSERT_GE(got.end() - pass, 9);
        EXPECT_EQ(std::vector<std::string>(pass, pass + 5), start);
        // The objects: every list through the program but the glyphs, which take their colours.
        const auto planeEnd = std::find(pass, got.end(), "target 0");
        ASSERT_NE(planeEnd, got.end());
        int lists = 0;
        for (auto g = pass + 5; g != planeEnd; ++g, lists++) EXPECT_TRUE(*g == "quads+" || *g == "quadsc") << *g;
        EXPECT_GT(lists, 1);
        // The picture magnified into the intermediate, with nothing under it, and the intermediate
        // to the window, both as single fans through the program.
        const std::vector<std::string> end = {"target 2", "fan+", "target 0", "fan+"};
        ASSERT_GE(got.end() - planeEnd, 5);
        EXPECT_EQ(std::vector<std::string>(got.end() - 4, got.end()), end);
        EXPECT_EQ(programSwitches(gl, true), programSwitches(gl, false));
        RAL::ClearColor(0, 0, 0, 0);
    }
    kv::setFrameMode(kv::frameWide);
    RAL::ResetModule();
}

TEST(Manager, SharpScalingDrawsTheIntermediateOncePerPicture) {
    RAL::ResetModule();  // the render-target and program probes are asked of this recorder
    {
        GLRecorder gl;
        gl.version = "3.0 Recorder";
        gl.extensions = "GL_ARB_fragment_program";
        kv::Manager m(nullptr, kv::screenGame, kRes.c_str());
        m.applyOptions(true, false, 1, false, false);
        m.setScaling(kv::scalingSharp);
        playPastCurtain(m);
        gl.Clear();
        drawAt(m, 900, 800);  // 3.125 times
        // The picture three times as large into the intermediate, nearest sampled; then the
        // intermediate into the destination, linear; then the scanlines over it.
        const unsigned frame = m.frameTexture(), sharp = m.sharpTexture();
        ASSERT_NE(sharp, 0u);
        EXPECT_EQ(m.sharpWidth(), 864);
        EXPECT_EQ(m.sharpHeight(), 768);
        const std::vector<std::string> want = {
            "target 1", "viewport 864x768", "texture " + std::to_string(frame), "quad",
            "target 0", "viewport 960x840", "texture " + std::to_string(sharp), "quad",
        };
        std::vector<std::string> got = scalingCalls(gl);
        // The intermediate is made on first use (its texture bound for creation) before the pass;
        // the scanlines' texture and quad come last.
        ASSERT_GE(got.size(), want.size() + 2);
        EXPECT_EQ(std::vector<std::string>(got.end() - want.size() - 2, got.end() - 2), want);
        EXPECT_EQ(got.back(), "quad");
        EXPECT_EQ(gl.Count("glGenFramebuffers"), 1u);
        EXPECT_EQ(m.sharpPasses(), 1);
        // Both large quads (the pass and the intermediate to the screen) are drawn through the
        // texel program; the scanlines after them go through the fixed-function stages again.
        EXPECT_EQ(programSwitches(gl, true), 2u);
        EXPECT_EQ(programSwitches(gl, false), 2u);
        EXPECT_EQ(texEnvSwitches(gl, GL_REPLACE), 0u);

        // A display frame without a new picture reuses the intermediate: two quads, no pass.
        gl.Clear();
        drawAt(m, 900, 800);
        EXPECT_EQ(gl.Count("glBindFramebuffer"), 0u);
        EXPECT_EQ(gl.Count("glDrawArrays"), 2u);
        EXPECT_EQ(m.sharpPasses(), 1);
        // A new picture draws it again.
        m.step();
        drawAt(m, 900, 800);
        EXPECT_EQ(m.sharpPasses(), 2);

        // At exactly twice the size the pictures go up doubled by the CPU with their scanlines,
        // and that texture is drawn linearly: no pass, no overlay.
        drawAt(m, 720, 640);
        m.step();
        gl.Clear();
        drawAt(m, 720, 640);
        const long passes = m.sharpPasses();
        EXPECT_EQ(m.textureWidth(), 576);
        EXPECT_EQ(m.textureHeight(), 512);
        EXPECT_EQ(gl.Count("glBindFramebuffer"), 0u);
        EXPECT_EQ(gl.Count("glDrawArrays"), 1u);
        ASSERT_NE(gl.Last("glBindTexture"), nullptr);
        EXPECT_EQ(gl.Last("glBindTexture")->args[1], m.frameTexture());
        m.step();
        drawAt(m, 720, 640);
        EXPECT_EQ(m.sharpPasses(), passes);

        // Other scalings draw the frame texture straight into the destination and let the
        // intermediate go; the picture goes up as the filter option says.
        for (int s : {kv::scalingInteger, kv::scalingSmooth, kv::scalingNearest}) {
            m.setScaling(s);
            EXPECT_EQ(m.sharpTexture(), 0u);
            m.step();
            gl.Clear();
            drawAt(m, 720, 640);
            EXPECT_EQ(m.textureWidth(), 288) << kv::scalingNames[s];
            EXPECT_EQ(gl.Count("glBindFramebuffer"), 0u) << kv::scalingNames[s];
            // Integer scaling draws the black around the picture first.
            EXPECT_EQ(gl.Count("glDrawArrays"), s == kv::scalingInteger ? 3u : 2u) << kv::scalingNames[s];
        }
    }
    {
        // A driver that refuses the target: sharp falls back to the smooth drawing, no intermediate.
        GLRecorder gl;
        gl.version = "3.0 Recorder";
        gl.framebufferStatus = 0;
        kv::Manager m(nullptr, kv::screenGame, kRes.c_str());
        m.applyOptions(false, false, 1, false, false);
        m.setScaling(kv::scalingSharp);
        playPastCurtain(m);
        gl.Clear();
        drawAt(m, 900, 800);
        EXPECT_EQ(m.sharpTexture(), 0u);
        EXPECT_EQ(gl.Count("glDeleteFramebuffers"), 1u);
        EXPECT_EQ(gl.Count("glDrawArrays"), 1u);
        const GLCall* last = gl.Last("glBindTexture");
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(last->args[1], m.frameTexture());
    }
    RAL::ResetModule();
}

TEST(Manager, ScalingSettingDefaultsToSharp) {
    EXPECT_EQ(kv::readScalingSetting(), kv::scalingSharp);
    kv::writeScalingSetting(kv::scalingNearest);
    EXPECT_EQ(kv::readScalingSetting(), kv::scalingNearest);
    EXPECT_EQ(kv::Manager(nullptr, kv::screenGame, kRes.c_str()).scaling(), kv::scalingNearest);
    kv::writeScalingSetting(kv::scalingCount);  // past the table, and before it: not written
    kv::writeScalingSetting(-1);
    EXPECT_EQ(kv::readScalingSetting(), kv::scalingNearest);
    Settings::Instance().Set("scaling", "blurry");  // a damaged file: the default
    EXPECT_EQ(kv::readScalingSetting(), kv::scalingSharp);
    kv::writeScalingSetting(kv::scalingSharp);
}

}  // namespace

namespace {

// A picture that did not change (a page standing still) is not filtered or sent again; any change,
// however small, and a new texture (another filter) send it.
TEST(Manager, AnUnchangedPictureIsNotUploadedAgain) {
    GLRecorder gl;
    kv::Manager m(nullptr, kv::screenGame, kRes.c_str());
    std::vector<uint16_t> picture((size_t)kv::frameWidth * kv::frameHeight, 0x1234);
    for (int filter : {1, 3}) {
        m.applyOptions(true, false, filter, false, false);
        gl.Clear();
        m.showPicture(picture.data());
        m.showPicture(picture.data());
        EXPECT_EQ(gl.Count("glTexImage2D"), 1u) << "filter " << filter << ": a new texture";
        EXPECT_EQ(gl.Count("glTexSubImage2D"), 1u) << "filter " << filter;
        picture[(size_t)kv::frameWidth * 200 + 17] ^= 1;
        m.showPicture(picture.data());
        EXPECT_EQ(gl.Count("glTexSubImage2D"), 2u) << "filter " << filter;
        int w, h;
        ASSERT_NE(m.uploadedTexels(w, h), nullptr);
        EXPECT_EQ(w, kv::frameWidth * (filter == 3 ? 2 : 1));
    }
}

}  // namespace

namespace {

// The wide picture goes up as 32-bit texels (the filter's picture widened) and its opaque quad
// takes the texels as they are: through the texel program, or where there are no programs with the
// texture environment replacing. The narrow one (no room for the widened copy) goes up as RGB565
// and is modulated by white, as the opening fade's translucent picture always is.
TEST(Manager, TheWidePictureGoesUpAs32BitTexelsAndReplaces) {
    for (const bool programs : {true, false})
        for (const bool wide : {true, false}) {
            SCOPED_TRACE(std::string(wide ? "wide" : "narrow") + (programs ? ", programs" : ", no programs"));
            RAL::ResetModule();  // the program is asked of this recorder
            GLRecorder gl;
            if (programs) gl.extensions = "GL_ARB_fragment_program";
            kv::Manager m(nullptr, kv::screenGame, kRes.c_str());
            ASSERT_TRUE(m.isLoaded());
            m.setWidePicture(wide);
            m.applyOptions(false, false, 3, false, false);
            playPastCurtain(m);
            EXPECT_EQ(m.frameTextureIsBGRA(), wide);
            const GLCall* made = nullptr;
            for (const GLCall& call : gl.calls)
                if (call.name == "glTexImage2D" && call.args[3] == 576) made = &call;
            ASSERT_NE(made, nullptr);
            EXPECT_EQ(made->args[2], wide ? GL_RGBA : GL_RGB);
            EXPECT_EQ(made->args[6], wide ? GL_BGRA : GL_RGB);
            EXPECT_EQ(made->args[7], wide ? GL_UNSIGNED_INT_8_8_8_8_REV : GL_UNSIGNED_SHORT_5_6_5);
            // The texels that went up are the filter's picture, widened (or as it is).
            int w, h;
            const GLCall* sub = gl.Last("glTexSubImage2D");
            ASSERT_NE(sub, nullptr);
            ASSERT_NE(sub->pointer, nullptr);
            EXPECT_EQ(sub->args[6], made->args[6]);
            EXPECT_EQ(sub->args[7], made->args[7]);
            std::vector<uint16_t> filtered((size_t)4 * kv::frameWidth * kv::frameHeight);
            kv::hq2x(m.lastPicture(), kv::frameWidth, kv::frameHeight, kv::frameWidth, filtered.data(),
                     2 * kv::frameWidth);
            if (wide) {
                EXPECT_EQ(m.uploadedPicture(w, h), nullptr);
                ASSERT_EQ(sub->pointer, m.uploadedTexels(w, h));
                ASSERT_EQ((size_t)w * h, filtered.size());
                std::vector<uint32_t> widened(filtered.size());
                kv::rgb565ToBGRA(filtered.data(), widened.data(), w * h);
                EXPECT_EQ(memcmp(sub->pointer, widened.data(), widened.size() * 4), 0);
            } else {
                EXPECT_EQ(m.uploadedTexels(w, h), nullptr);
                ASSERT_EQ(sub->pointer, m.uploadedPicture(w, h));
                EXPECT_EQ(memcmp(sub->pointer, filtered.data(), filtered.size() * 2), 0);
            }

            m.setDestination(0, 0, 720, 640);
            m.setTextureRect(0, 0, 1, 1);
            kv::world.flash = 1;
            gl.Clear();
            m.draw();
            // The picture's quad alone takes its texels as they are (through the program): the red
            // flash after it is modulated by its colour.
            std::vector<std::string> order;
            for (const GLCall& call : gl.calls)
                if (call.name == "glTexEnvi")
                    order.push_back(call.args[2] == GL_REPLACE ? "replace" : "modulate");
                else if ((call.name == "glEnable" || call.name == "glDisable") &&
                         call.args[0] == GL_FRAGMENT_PROGRAM_ARB)
                    order.push_back(call.name == "glEnable" ? "program" : "fixed");
                else if (call.name == "glDrawArrays")
                    order.push_back(call.args[0] == GL_TRIANGLE_FAN ? "fan" : "quad");
            // Every quad is a fan of its four corners, the shape Mesa takes as a rectangle.
            const std::vector<std::string> want = !wide ? std::vector<std::string>{"fan", "fan"}
                                                  : programs
                                                      ? std::vector<std::string>{"program", "fan", "fixed", "fan"}
                                                      : std::vector<std::string>{"replace", "fan", "modulate", "fan"};
            EXPECT_EQ(order, want);

            // The opening fade: the picture's alpha needs the colour.
            kv::world.flash = 0;
            kv::world.openingCountdown = 80;
            gl.Clear();
            m.draw();
            EXPECT_EQ(gl.Count("glTexEnvi"), 0u);
            EXPECT_EQ(programSwitches(gl, true), 0u);
            // Black under the translucent picture, then the picture.
            const std::vector<std::vector<double>> colours = gl.ArgsAt("glColor4f", "glDrawArrays");
            ASSERT_EQ(colours.size(), 2u);
            EXPECT_EQ(colours[0], (std::vector<double>{0, 0, 0, 1}));
            ASSERT_EQ(colours[1].size(), 4u);
            EXPECT_LT(colours[1][3], 1.0);
            kv::world.openingCountdown = 0;
        }
}

// A lost context takes the frame texture; after the restore the next picture goes up into a new
// 32-bit texture.
TEST(Manager, TheWidePictureComesBackAfterALostContext) {
    GLRecorder gl;
    kv::Manager m(nullptr, kv::screenGame, kRes.c_str());
    m.applyOptions(false, false, 3, false, false);
    playPastCurtain(m);
    ASSERT_TRUE(m.frameTextureIsBGRA());
    m.releaseTextures();
    gl.Clear();
    m.restoreTextures();
    m.step();
    EXPECT_TRUE(m.frameTextureIsBGRA());
    EXPECT_EQ(lastFrameTexture(gl).w, 576);
    ASSERT_NE(gl.Last("glTexSubImage2D"), nullptr);
    EXPECT_EQ(gl.Last("glTexSubImage2D")->args[6], GL_BGRA);
}

}  // namespace
