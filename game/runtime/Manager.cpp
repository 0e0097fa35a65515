#include "game/runtime/Manager.h"

#include "engine/core/PathBuilder.h"
#include "engine/core/Settings.h"
#include "engine/core/StringDyn.h"
#include "engine/manager/GameManager.h"
#include "game/core/Core.h"
#include "game/core/Graphics.h"
#include "game/runtime/AudioBridge.h"
#include "game/runtime/Filters.h"
#include "game/runtime/PolygonRenderer.h"
#include "game/session/CoreSession.h"
#include "platform/RAL.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace kv {

namespace {

int g_frameMode = frameWide;
Manager* g_current = nullptr;  // the one Manager the core's hooks reach

// The largest filtered picture: hq2x of a wide picture.
const int kFilterWidth = 2 * frameMaxWidth;
const int kFilterHeight = 2 * frameHeight;

// A w x h picture into the corner of a texture `textureWidth` wide. In the corner of a larger
// texture the picture has no edge to clamp to: linear sampling of its last column would take in
// whatever lies beside it. The column (copied into `edge`, h texels) is repeated there, which is
// what clamping gives a picture the exact size of its texture.
template <typename Texel>
void sendToTexture(unsigned texture, RAL::PixelFormat format, RAL::PixelType type, const Texel* picture, int w, int h,
                   int textureWidth, Texel* edge) {
    RAL::BindTexture(texture);
    RAL::TexSubImage2D(format, 0, 0, w, h, type, picture);
    if (textureWidth <= w) return;
    for (int y = 0; y < h; y++) edge[y] = picture[(size_t)y * w + w - 1];
    RAL::TexSubImage2D(format, w, 0, 1, h, type, edge);
}

// The session's sound and music requests, to the current Manager's audio bridge.
class RuntimeAudio final : public CoreListener {
public:
    void onSound(const SoundEvent& e) override {
        if (!g_current || !g_current->sound()) return;
        if (e.positioned)
            g_current->sound()->playAt(e.number, e.screenX);
        else
            g_current->sound()->play(e.number);
    }
    void onMusic(const MusicEvent& e) override {
        if (g_current && g_current->music()) g_current->music()->playMusic(e.number);
    }
};
RuntimeAudio g_audio;

PolygonRenderer* polygon() {
    return g_current ? g_current->polygonRenderer() : nullptr;
}
bool registerHook(const uint16_t* pixels, int w, int h, int group, int format, const uint16_t* mask, bool shadow) {
    return polygon() && polygon()->registerImage(pixels, w, h, group, format, mask, shadow);
}
void resetAtlasesHook() {
    if (polygon()) polygon()->resetAtlases();
}
void replaceHook(bool on) {
    if (polygon()) polygon()->setReplaceInPlace(on);
}
void newAtlasHook(int group) {
    if (polygon()) polygon()->startNewAtlasFor(group);
}
bool spriteHook(const uint16_t* pixels, int x, int y, int clipLeft, int clipRight, int rows) {
    return !polygon() || polygon()->drawSprite(pixels, x, y, clipLeft, clipRight, rows);
}
void pixelsHook(const uint16_t* pixels, int w, int h, int x, int y, int clipRight, int layer) {
    if (polygon()) polygon()->drawPixels(pixels, w, h, x, y, clipRight, layer);
}
void shadowHook(const uint16_t* pixels, int x, int y, int rows) {
    if (polygon()) polygon()->drawShadow(pixels, x, y, rows);
}
void glyphHook(const uint16_t* glyph, int x, int y, uint16_t colour, uint16_t shadow) {
    if (polygon()) polygon()->drawGlyph(glyph, x, y, colour, shadow);
}
void objectsHook() {
    if (polygon()) polygon()->objectsDrawn();
}
void tileRowHook(int column, int line, const uint16_t* tile) {
    if (polygon()) polygon()->drawTileRow(column, line, tile);
}

bool isPowerOfTwo(int v) {
    return v > 0 && (v & (v - 1)) == 0;
}

int nextPowerOfTwo(int v) {
    int p = 1;
    while (p < v) p <<= 1;
    return p;
}

// The picture's width for the current mode (the polygon mode keeps a wide picture for the story
// pages, which it shows through the software path).
int widthForMode(bool npot) {
    return g_frameMode == frameNarrow || !npot ? 256 : frameMaxWidth;
}

// A solid 16 x 16 RGBA texture (0 when the driver gives none).
unsigned solidTexture(unsigned char r, unsigned char g, unsigned char b, unsigned char a) {
    unsigned id = 0;
    RAL::GenTextures(1, &id);
    if (!id) return 0;
    unsigned char texels[16 * 16 * 4];
    for (int i = 0; i < 16 * 16; i++) {
        texels[4 * i] = r;
        texels[4 * i + 1] = g;
        texels[4 * i + 2] = b;
        texels[4 * i + 3] = a;
    }
    RAL::BindTexture(id);
    RAL::SetTextureFilter(RAL::Filter_Nearest);
    RAL::SetTextureWrap(RAL::Wrap_ClampToEdge, RAL::Wrap_ClampToEdge);
    RAL::TexImage2D(RAL::Format_RGBA, 16, 16, RAL::PixelType_UnsignedByte, texels);
    return id;
}

}  // namespace

const char* const scalingNames[scalingCount] = {"sharp", "integer", "smooth", "nearest"};

int scalingFromName(const char* name) {
    for (int i = 0; i < scalingCount; i++)
        if (name && strcmp(name, scalingNames[i]) == 0) return i;
    return scalingSharp;
}

const char* scalingName(int scaling) {
    return scalingNames[scaling < 0 || scaling >= scalingCount ? scalingSharp : scaling];
}

int readScalingSetting() {
    Settings& settings = Settings::Instance();
    settings.Register("scaling", scalingNames[scalingSharp]);
    return scalingFromName(settings.Get("scaling").CStr());
}

void writeScalingSetting(int scaling) {
    if (scaling < 0 || scaling >= scalingCount) return;
    Settings::Instance().Register("scaling", scalingNames[scalingSharp]);
    Settings::Instance().Set("scaling", scalingNames[scaling]);
}

void setFrameMode(int highquality) {
    g_frameMode = highquality < frameNarrow ? frameNarrow : highquality > framePolygon ? framePolygon : highquality;
}

int frameMode() {
    return g_frameMode;
}

Manager::Manager(GameManager* gameManager, int screenKind, const char* resourceFolder)
    : m_gameManager(gameManager),
      m_sound(nullptr),
      m_music(nullptr),
      m_polygon(nullptr),
      m_loaded(false),
      m_screenKind(screenKind),
      m_frameTexture(0),
      m_scanlineTexture(0),
      m_redTexture(0),
      m_creditsTexture(0),
      m_whiteTexture(0),
      m_textureWidth(0),
      m_textureHeight(0),
      m_lastFilter(-1),
      m_textureFresh(false),
      m_frameBGRA(false),
      m_bgraBuffer(nullptr),
      m_uploads(0),
      m_frameProduced(false),
      m_lastPicture(nullptr),
      m_filterBuffer(nullptr),
      m_filterBufferFailed(false),
      m_uploaded(nullptr),
      m_uploadedWidth(0),
      m_uploadedHeight(0),
      m_zoom{0, 0},
      m_stepsSinceStart(0),
      m_npot(true),
      m_scanline(false),
      m_shadows(false),
      m_showfps(false),
      m_skip(false),
      m_scanlinesBaked(false),
      m_gfxfilter(1),
      m_logicRate(50.0f),
      m_musicPausedByFocus(false),
      m_dest{0, 0, 1, 1},
      m_texRect{0, 0, 1, 1},
      m_scaling(readScalingSetting()),
      m_frameTextureFilter(-1),
      m_sharpTexture(0),
      m_sharpTarget(0),
      m_sharpWidth(0),
      m_sharpHeight(0),
      m_sharpTexWidth(0),
      m_sharpTexHeight(0),
      m_sharpStale(true),
      m_sharpSource{0, 0, 0, 0},
      m_sharpPasses(0),
      m_savedViewport{0, 0, 0, 0},
      m_savedMatrixMode(0),
      m_source(nullptr),
      m_sourceWidth(0),
      m_sharpCoreFactor(0) {
    g_current = this;
    m_session = new CoreSession();
    m_session->addListener(&g_audio);
    resetCore();
    m_sound = new HandleOpenAL(gameManager ? gameManager->GetSoundManager() : nullptr, screenKind);
    m_music = new HandleMusic(gameManager ? gameManager->GetMusicManager() : nullptr);
    // The atlases (about 15 MB of pixels) are made only for a screen that starts in the polygon
    // mode: the play screens never switch into or out of it in play, they wait for the next screen.
    m_polygon = g_frameMode == framePolygon ? new (std::nothrow) PolygonRenderer() : nullptr;
    hooks.registerImage = registerHook;
    hooks.resetAtlases = resetAtlasesHook;
    hooks.setReplaceInPlace = replaceHook;
    hooks.startNewAtlasFor = newAtlasHook;
    hooks.drawSprite = spriteHook;
    hooks.drawPixels = pixelsHook;
    hooks.drawShadow = shadowHook;
    hooks.drawGlyph = glyphHook;
    hooks.objectsDrawn = objectsHook;
    hooks.drawTileRow = tileRowHook;

    // Without a context there is nothing to ask; the picture then follows the mode alone.
    m_npot = RAL::HasContext() ? RAL::IsNPOTSupported() : true;
    frameWidth = widthForMode(m_npot);
    polygonMode = false;

    StringDyn folder;
    if (resourceFolder)
        folder = resourceFolder;
    else
        folder = PathBuilder::Instance().Root(Root_Resources);
    folder.AppendUnlessLast('/');
    setResourceFolder(folder.CStr());
    m_loaded = loadGraphics(false, screenKind);
    if (m_loaded) loadSurfaceSet(nullptr);
    world.demoPlaying = false;
    world.page = 0;
    createState();
}

Manager::~Manager() {
    if (hooks.registerImage == registerHook) {
        hooks.registerImage = nullptr;
        hooks.resetAtlases = nullptr;
        hooks.setReplaceInPlace = nullptr;
        hooks.startNewAtlasFor = nullptr;
        hooks.drawSprite = nullptr;
        hooks.drawPixels = nullptr;
        hooks.drawShadow = nullptr;
        hooks.drawGlyph = nullptr;
        hooks.objectsDrawn = nullptr;
        hooks.drawTileRow = nullptr;
    }
    polygonMode = false;
    delete m_sound;
    delete m_music;
    deleteTextures();
    freeGraphics();
    delete m_polygon;
    if (g_current == this) g_current = nullptr;
    delete[] m_filterBuffer;
    delete[] m_source;
    delete[] m_bgraBuffer;
    delete m_session;
}

void Manager::setSessionAudio(bool on) {
    if (on)
        m_session->addListener(&g_audio);
    else
        m_session->removeListener(&g_audio);
}

void Manager::createState() {
    createSolidTextures();
    makeWideBuffer();
}

void Manager::makeWideBuffer() {
    // The wide picture: 32-bit texels, drawn by replacing rather than modulating (see
    // drawPictureQuad). Without room for the widened picture it keeps its RGB565 texture.
    if (!m_bgraBuffer && m_widePicture)
        m_bgraBuffer = new (std::nothrow) uint32_t[(size_t)kFilterWidth * kFilterHeight];
}

void Manager::setWidePicture(bool on) {
    m_widePicture = on;
    if (!on) {
        delete[] m_bgraBuffer;
        m_bgraBuffer = nullptr;
    }
    makeWideBuffer();
    m_lastFilter = -1;  // the next picture goes up into a texture of the new kind
}

void Manager::createSolidTextures() {
    if (!m_redTexture) m_redTexture = solidTexture(255, 0, 0, 128);
    if (!m_whiteTexture) m_whiteTexture = solidTexture(255, 255, 255, 255);
    if (!m_scanlineTexture) {
        // Each picture line covers four rows: the last row of a line is lightly darkened, the first
        // row of the next one more, so lines read as separated without losing their colour.
        std::vector<unsigned char> texels(16 * 1024 * 4, 0);
        for (int row = 0; row < 1024; row++) {
            unsigned char alpha = row % 4 == 3 ? 47 : row >= 4 && row % 4 == 0 ? 79 : 0;
            for (int x = 0; x < 16; x++) texels[(row * 16 + x) * 4 + 3] = alpha;
        }
        RAL::GenTextures(1, &m_scanlineTexture);
        if (m_scanlineTexture) {
            RAL::BindTexture(m_scanlineTexture);
            RAL::SetTextureFilter(RAL::Filter_Linear);
            RAL::SetTextureWrap(RAL::Wrap_ClampToEdge, RAL::Wrap_ClampToEdge);
            RAL::TexImage2D(RAL::Format_RGBA, 16, 1024, RAL::PixelType_UnsignedByte, texels.data());
        }
    }
}

void Manager::deleteTextures() {
    unsigned* all[] = {&m_frameTexture,   &m_scanlineTexture, &m_redTexture,
                       &m_creditsTexture, &m_whiteTexture,    &m_scanlineRowsTexture};
    for (unsigned* t : all)
        if (*t) RAL::DeleteTextures(1, t);
    if (m_polygon) m_polygon->deleteTextures();
    deleteSharp();
    RAL::DeleteRenderTarget(m_planeTarget);
    if (m_planeTexture) RAL::DeleteTextures(1, &m_planeTexture);
    m_lastFilter = -1;
    m_textureWidth = m_textureHeight = 0;
    m_sourceWidth = 0;
}

void Manager::deleteSharp() {
    RAL::DeleteRenderTarget(m_sharpTarget);
    if (m_sharpTexture) RAL::DeleteTextures(1, &m_sharpTexture);
    m_sharpWidth = m_sharpHeight = m_sharpTexWidth = m_sharpTexHeight = 0;
    m_sharpStale = true;
}

void Manager::setScaling(int scaling) {
    m_scaling = scaling < 0 || scaling >= scalingCount ? scalingSharp : scaling;
    m_sharpCoreFactor = 0;
    if (m_scaling != scalingSharp) deleteSharp();
}

int Manager::uploadFilter() const {
    // Doubling on the CPU makes the same magnified picture as the render-target pass (every
    // pixel a 2 x 2 block) for next to nothing, and lets the scanlines go in with it, where the
    // pass would rasterise the picture once more per step and the scanlines need a blended quad.
    if (m_gfxfilter <= 1 && m_scaling == scalingSharp && m_sharpCoreFactor == 2 && !m_filterBufferFailed) return 2;
    return m_gfxfilter;
}

void Manager::showPicture(const uint16_t* picture) {
    if (!picture) return;
    m_lastPicture = picture;
    m_frameProduced = true;
    upload(picture);
}

void Manager::applyOptions(bool scanline, bool shadows, int gfxfilter, bool showfps, bool skip) {
    if (scanline != m_scanline) m_lastFilter = -1;  // the picture goes up again with or without them
    m_scanline = scanline;
    m_shadows = shadows;
    m_showfps = showfps;
    m_skip = skip;
    m_gfxfilter = gfxfilter < 0 ? 0 : gfxfilter > 3 ? 3 : gfxfilter;
    setDrawOptions(shadows, showfps);
}

void Manager::setDifficulty(int level) {
    kv::setDifficulty(level);
}
void Manager::setPaused(bool paused) {
    kv::setPaused(paused);
}

void Manager::setZoom(int player, int zoom) {
    if (player < 0 || player > 1) return;
    int& s = m_zoom[player];
    if (zoom == 2) {
        if (s == 0 || s == 10) s = 11;
    } else if (s == 0 || s == 20) {
        s = 1;
    }
}

void Manager::startGame(bool twoPlayers) {
    m_stepsSinceStart = 0;
    enterPolygonMode();
    kv::startGame(twoPlayers);  // the core asks for music 2 itself, from its start
}

void Manager::startDemo() {
    m_stepsSinceStart = 0;
    enterPolygonMode();
    kv::startDemo();
}

void Manager::enterPolygonMode() {
    // The core's start draws the first screen's background before any step: in the polygon mode
    // its tile rows must reach the grid then, or the view's lower part stays black until the
    // scroll has brought new rows that far.
    polygonMode = g_frameMode == framePolygon && m_polygon;
}

void Manager::startEnding() {
    kv::startEnding();
}

bool Manager::step() {
    if (world.paused) return false;
    // The polygon mode draws play and pages as quads; the story pages stay software pictures.
    polygonMode = g_frameMode == framePolygon && m_polygon && world.gameMode != modeStory;
    if (polygonMode) m_polygon->beginStep(world.gameMode == modePage, world.gameMode == modePlay && world.halfStep);
    m_sound->stepPassed();
    if (m_stepsSinceStart < 1200) m_stepsSinceStart++;
    const uint16_t* picture = m_session->step().picture;
    if (!picture) return false;
    m_lastPicture = picture;
    m_frameProduced = true;
    upload(picture);
    return true;
}

void Manager::makeFrameTexture(int width, int filter) {
    if (m_frameTexture) RAL::DeleteTextures(1, &m_frameTexture);
    m_lastFilter = -1;
    const int scale = filter >= 2 ? 2 : 1;
    int w = width * scale, h = frameHeight * scale;
    // Without non-power-of-two textures the picture goes into the left part of a wider one.
    if (!m_npot) w = nextPowerOfTwo(w);
    RAL::GenTextures(1, &m_frameTexture);
    if (!m_frameTexture) return;
    RAL::BindTexture(m_frameTexture);
    RAL::SetTextureFilter(RAL::Filter_Nearest);
    RAL::SetTextureWrap(RAL::Wrap_ClampToEdge, RAL::Wrap_ClampToEdge);
    RAL::GetError();
    m_frameBGRA = m_bgraBuffer != nullptr;
    if (m_frameBGRA)
        RAL::TexImage2D(RAL::Format_BGRA, w, h, RAL::PixelType_Pack8888Rev, nullptr);
    else
        RAL::TexImage2D(RAL::Format_RGB, w, h, RAL::PixelType_565, nullptr);
    if (RAL::GetError() != 0) {
        // No texture this time: the picture stays undrawn and the next upload tries again.
        RAL::DeleteTextures(1, &m_frameTexture);
        return;
    }
    m_textureWidth = w;
    m_textureHeight = h;
    m_lastFilter = filter;
    m_textureFresh = true;
    m_frameTextureFilter = RAL::Filter_Nearest;
}

void Manager::upload(const uint16_t* picture) {
    // From the finale's step 150 the white fade covers everything: the picture goes black.
    if (world.finale && world.finaleCounter >= 150) {
        memset(const_cast<uint16_t*>(picture), 0, (size_t)frameWidth * frameHeight * 2);
    }
    if (polygonMode) {
        // Nothing to upload: the quads are the picture.
        if (m_frameTexture) RAL::DeleteTextures(1, &m_frameTexture);
        m_lastFilter = -1;
        return;
    }
    const int width = frameWidth;
    int filter = uploadFilter();
    // The wide picture's filters write its 32-bit texels directly; the RGB565 texture's need the
    // 16-bit buffer, and without it the picture goes up as it is.
    const bool texels32 = m_bgraBuffer != nullptr;
    if (!texels32 && filter >= 2 && !m_filterBuffer && !m_filterBufferFailed) {
        m_filterBuffer = new (std::nothrow) uint16_t[(size_t)kFilterWidth * kFilterHeight];
        m_filterBufferFailed = m_filterBuffer == nullptr;
    }
    if (!texels32 && filter >= 2 && !m_filterBuffer) filter = m_gfxfilter = 1;  // no room to magnify: as is

    const int scale = filter >= 2 ? 2 : 1;
    if (!m_frameTexture || filter != m_lastFilter || m_textureHeight != frameHeight * scale ||
        m_textureWidth < width * scale || (m_npot && m_textureWidth != width * scale) || m_frameBGRA != texels32)
        makeFrameTexture(width, filter);
    const bool fresh = m_textureFresh;
    m_textureFresh = false;
    m_frameProduced = false;
    // A picture equal to the one already in the texture (a page standing still, the game-over
    // page) is neither filtered nor sent again, and the sharp intermediate is kept; a new texture
    // always takes it.
    const size_t pixels = (size_t)width * frameHeight;
    if (!m_source) m_source = new (std::nothrow) uint16_t[(size_t)frameMaxWidth * frameHeight];
    if (!fresh && m_sourceWidth == width && m_source && memcmp(picture, m_source, pixels * 2) == 0) {
        if (filter <= 1 && !texels32) m_uploaded = picture;
        return;
    }
    // With the skip option only every second picture goes up, unless the texture is new.
    if (fresh) m_uploads = 0;
    if (m_skip && (m_uploads++ & 1)) return;

    // A magnified picture takes its scanlines in place, written by the filter itself: far cheaper
    // than blending an overlay over the whole picture on every frame, and the same darkening per
    // line.
    m_scanlinesBaked = m_scanline && filter >= 2;
    const int outWidth = width * scale;
    m_uploadedWidth = outWidth;
    m_uploadedHeight = frameHeight * scale;
    if (texels32) {
        uint32_t* texels = m_bgraBuffer;
        if (filter == 2)
            doublePixels(picture, width, frameHeight, width, texels, outWidth, m_scanlinesBaked);
        else if (filter == 3)
            hq2x(picture, width, frameHeight, width, texels, outWidth, m_scanlinesBaked);
        else
            rgb565ToBGRA(picture, texels, (int)pixels);
        m_uploaded = nullptr;
        if (m_frameTexture)
            sendToTexture(m_frameTexture, RAL::Format_BGRA, RAL::PixelType_Pack8888Rev, texels, outWidth,
                          m_uploadedHeight, m_textureWidth, m_edgeTexels);
    } else {
        const uint16_t* data = picture;
        if (filter == 2) {
            doublePixels(picture, width, frameHeight, width, m_filterBuffer, outWidth, m_scanlinesBaked);
            data = m_filterBuffer;
        } else if (filter == 3) {
            hq2x(picture, width, frameHeight, width, m_filterBuffer, outWidth, m_scanlinesBaked);
            data = m_filterBuffer;
        }
        m_uploaded = data;
        if (m_frameTexture)
            sendToTexture(m_frameTexture, RAL::Format_RGB, RAL::PixelType_565, data, outWidth, m_uploadedHeight,
                          m_textureWidth, m_edgeColumn);
    }
    if (!m_frameTexture) return;
    m_sharpStale = true;
    if (m_source) {
        memcpy(m_source, picture, pixels * 2);
        m_sourceWidth = width;
    }
}

const uint16_t* Manager::uploadedPicture(int& width, int& height) const {
    width = m_uploadedWidth;
    height = m_uploadedHeight;
    return m_uploaded;
}

const uint32_t* Manager::uploadedTexels(int& width, int& height) const {
    width = m_uploadedWidth;
    height = m_uploadedHeight;
    // A picture that went up as RGB565 left its pixels in m_uploaded; one that went up as 32-bit
    // texels left them in the wide buffer and m_uploaded empty.
    return m_bgraBuffer && !m_uploaded && m_uploadedWidth > 0 ? m_bgraBuffer : nullptr;
}

void Manager::setDestination(float x0, float y0, float x1, float y1) {
    m_dest[0] = x0;
    m_dest[1] = y0;
    m_dest[2] = x1;
    m_dest[3] = y1;
}

void Manager::setTextureRect(float u0, float v0, float u1, float v1) {
    m_texRect[0] = u0;
    m_texRect[1] = v0;
    m_texRect[2] = u1;
    m_texRect[3] = v1;
}

void Manager::pictureTextureRect(float& u0, float& v0, float& u1, float& v1) const {
    u0 = v0 = 0;
    u1 = m_textureWidth ? (float)m_uploadedWidth / m_textureWidth : 1.0f;
    v1 = m_textureHeight ? (float)m_uploadedHeight / m_textureHeight : 1.0f;
    if (!m_uploadedWidth) u1 = v1 = 1.0f;
}

void Manager::prepareDraw() {
    RAL::EnableClientState(RAL::Array_Vertex);
    RAL::EnableClientState(RAL::Array_TexCoord);
    RAL::DisableClientState(RAL::Array_Color);
    RAL::Color4f(1, 1, 1, 1);
    RAL::Disable(RAL::Cap_Blend);
}

void Manager::drawQuad(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1) {
    // A fan of the four corners: Mesa's software renderer recognises it as a rectangle (see
    // drawPictureQuad).
    const float vertices[8] = {x0, y0, x1, y0, x1, y1, x0, y1};
    const float coords[8] = {u0, v0, u1, v0, u1, v1, u0, v1};
    RAL::VertexPointer(2, RAL::Type_Float, 0, vertices);
    RAL::TexCoordPointer(2, RAL::Type_Float, 0, coords);
    RAL::DrawArrays(RAL::Prim_TriangleFan, 0, 4);
}

void Manager::drawPictureQuad(bool opaque, float x0, float y0, float x1, float y1, float u0, float v0, float u1,
                              float v1) {
    // An opaque picture takes the texels as they are instead of multiplying them by the colour
    // (white, so the pixels are the same). While the opening fade makes the picture translucent
    // the colour's alpha is needed.
    const bool replace = opaque && m_bgraBuffer;
    if (replace && RAL::IsTexelProgramSupported()) {
        // Through the texel program: Mesa's software renderer then draws the picture on its fast
        // path for plain texture rectangles, and a whole frame in play costs about a third less
        // than with the fixed-function stage.
        RAL::UseTexelProgram(true);
        drawQuad(x0, y0, x1, y1, u0, v0, u1, v1);
        RAL::UseTexelProgram(false);
        return;
    }
    // Without the program the texture environment replaces: with 32-bit texels rather than RGB565
    // ones a software renderer shades that quad for about a third less.
    if (replace) RAL::SetTexEnvMode(RAL::TexEnv_Replace);
    drawQuad(x0, y0, x1, y1, u0, v0, u1, v1);
    if (replace) RAL::SetTexEnvMode(RAL::TexEnv_Modulate);
}

void Manager::draw() {
    if (world.gameMode == modePlay || world.gameMode == modePage)
        for (int& z : m_zoom)
            if (z != 0 && z != 10 && z != 20) z++;

    // The filter changed since the last upload: show the current picture through the new one now.
    if (m_lastPicture && uploadFilter() != m_lastFilter && !polygonMode) upload(m_lastPicture);

    prepareDraw();
    RAL::Enable(RAL::Cap_Texture2D);
    RAL::BlendFunc(RAL::Blend_SrcAlpha, RAL::Blend_OneMinusSrcAlpha);
    const float x0 = m_dest[0], y0 = m_dest[1], x1 = m_dest[2], y1 = m_dest[3];

    // The opening fade: invisible while the countdown is at 109 or above, then fading in.
    const int c = world.openingCountdown;
    float alpha = 1.0f;
    if (c >= 109)
        alpha = 0.0f;
    else if (c >= 46)
        alpha = (109 - c) / 63.0f;
    // The screen behind the destination may have any colour (the play screen clears to its side
    // bands' colour): until the picture covers it opaque, what shows there is black. The polygon
    // path sees to its own black (see drawPolygons).
    const bool polygons = polygonMode && m_polygon;
    const bool covered = alpha >= 1.0f && !polygons && m_frameTexture && m_lastPicture;
    if (!covered && !polygons) drawBlack(x0, y0, x1, y1);
    // The overlays cover the picture where it went (smaller than the destination in integer scaling).
    float r[4] = {x0, y0, x1, y1};
    bool drawn = false;
    if (polygons) {
        // While the opening runs, its curtain bands close the view.
        drawn = drawPolygons(alpha, r);
        RAL::EnableClientState(RAL::Array_Vertex);
        RAL::EnableClientState(RAL::Array_TexCoord);
        if (!drawn) r[0] = x0, r[1] = y0, r[2] = x1, r[3] = y1;
    }
    if (!drawn && m_frameTexture && m_lastPicture) drawPicture(alpha, r);
    RAL::Enable(RAL::Cap_Blend);
    RAL::Color4f(1, 1, 1, 1);
    if ((world.flash & 1) && m_redTexture) {
        RAL::BindTexture(m_redTexture);
        drawQuad(r[0], r[1], r[2], r[3], 0, 0, 1, 1);
    }
    const bool scanlinesShown = polygons ? m_polygonScanlines : m_scanlinesBaked;
    if (m_scanline && m_scanlineTexture && !scanlinesShown) {
        RAL::BindTexture(m_scanlineTexture);
        drawQuad(r[0], r[1], r[2], r[3], 0, 0, 1, 1);
    }
    if (world.finale && world.finaleCounter >= 104 && m_whiteTexture) {
        const int s = world.finaleCounter;
        const float white = s <= 149 ? (s - 100) * 0.02f : s <= 219 ? (220 - s) * 0.02f : 0.0f;
        if (white > 0.0f) {
            RAL::Color4f(1, 1, 1, white > 1.0f ? 1.0f : white);
            RAL::BindTexture(m_whiteTexture);
            drawQuad(r[0], r[1], r[2], r[3], 0, 0, 1, 1);
            RAL::Color4f(1, 1, 1, 1);
        }
    }
    drawCredits();
    RAL::Disable(RAL::Cap_Blend);
    RAL::DisableClientState(RAL::Array_TexCoord);
}

namespace {
// The window-pixel position of a point of the current projection (x to the right, y as the
// viewport counts, from the bottom).
void toWindow(float x, float y, double& px, double& py) {
    const float* mv = RAL::GetMatrix(RAL::Matrix_ModelView);
    const float* p = RAL::GetMatrix(RAL::Matrix_Projection);
    double v[4], c[4];
    for (int i = 0; i < 4; i++) v[i] = (double)mv[i] * x + (double)mv[4 + i] * y + mv[12 + i];
    for (int i = 0; i < 4; i++) c[i] = p[i] * v[0] + p[4 + i] * v[1] + p[8 + i] * v[2] + p[12 + i] * v[3];
    const double w = c[3] != 0.0 ? c[3] : 1.0;
    int vx, vy, vw, vh;
    RAL::GetCurrentViewport(vx, vy, vw, vh);
    px = vx + (c[0] / w + 1.0) * 0.5 * vw;
    py = vy + (c[1] / w + 1.0) * 0.5 * vh;
}
}  // namespace

void Manager::setFrameFilter(int filter) {
    if (m_frameTextureFilter == filter) return;
    RAL::SetTextureFilter(static_cast<RAL::TextureFilter>(filter));
    m_frameTextureFilter = filter;
}

bool Manager::placeInteger(double sw, double sh, int factor, float rect[4]) {
    const float x0 = m_dest[0], y0 = m_dest[1], x1 = m_dest[2], y1 = m_dest[3];
    double px0, py0, px1, py1;
    toWindow(x0, y0, px0, py0);
    toWindow(x1, y1, px1, py1);
    const double dw = std::fabs(px1 - px0), dh = std::fabs(py1 - py0);
    // The picture's corner goes on a whole window pixel, so that every texel covers the same
    // number of pixels; units per pixel come from the destination's two corners.
    const double ux = (x1 - x0) / (px1 - px0), uy = (y1 - y0) / (py1 - py0);
    const double left = std::floor(std::min(px0, px1) + (dw - factor * sw) * 0.5 + 0.5);
    const double bottom = std::floor(std::min(py0, py1) + (dh - factor * sh) * 0.5 + 0.5);
    const double right = left + factor * sw, top = bottom + factor * sh;
    // Black around the picture: the destination may lie over anything.
    const bool black = dw - factor * sw >= 1 || dh - factor * sh >= 1;
    if (black) drawBlack(x0, y0, x1, y1);
    rect[0] = (float)(x0 + ((ux > 0 ? left : right) - px0) * ux);
    rect[2] = (float)(x0 + ((ux > 0 ? right : left) - px0) * ux);
    rect[1] = (float)(y0 + ((uy > 0 ? bottom : top) - py0) * uy);
    rect[3] = (float)(y0 + ((uy > 0 ? top : bottom) - py0) * uy);
    return black;
}

void Manager::drawBlack(float x0, float y0, float x1, float y1) {
    if (!m_whiteTexture) return;
    RAL::Disable(RAL::Cap_Blend);
    RAL::Color4f(0, 0, 0, 1);
    RAL::BindTexture(m_whiteTexture);
    drawQuad(x0, y0, x1, y1, 0, 0, 1, 1);
    RAL::Color4f(1, 1, 1, 1);
}

bool Manager::drawPolygons(float alpha, float rect[4]) {
    // The view is the core's visible window, one plane pixel per picture pixel: the scaling
    // counts those pixels, as it counts a software picture's.
    const double sw = frameMaxWidth, sh = frameHeight;
    double px0, py0, px1, py1;
    toWindow(m_dest[0], m_dest[1], px0, py0);
    toWindow(m_dest[2], m_dest[3], px1, py1);
    const double dw = std::fabs(px1 - px0), dh = std::fabs(py1 - py0);
    const int factor = (int)std::min(std::floor(dw / sw + 1e-4), std::floor(dh / sh + 1e-4));
    const int curtain = world.gameMode == modePlay ? world.openingCountdown : 0;
    m_polygonScanlines = false;
    // The view is black where no quad lies (and all of it while the picture is faded out): drawn
    // straight to the screen, the quads go over black.
    const float* d = m_dest;
    if (m_scaling == scalingInteger && factor >= 1) {
        if (!placeInteger(sw, sh, factor, rect)) drawBlack(d[0], d[1], d[2], d[3]);
        return m_polygon->drawAll(rect, world.cameraX, world.tileLine, m_shadows, alpha, curtain);
    }
    // Without non-power-of-two textures the intermediate would lie in a larger texture whose
    // edge the quads cannot repeat: the quads then go straight to the destination.
    const bool exactTarget = m_npot || (isPowerOfTwo(frameMaxWidth * factor) && isPowerOfTwo(frameHeight * factor));
    const bool sharp =
        m_scaling == scalingSharp && factor >= 2 && m_whiteTexture && exactTarget && RAL::IsRenderTargetSupported();
    // The quads at one texel per plane pixel first, a fraction of the fragments, then that picture
    // magnified into the intermediate: the same pixels, as every quad lies on whole plane pixels.
    bool drawn = false, onPlane = false;
    if (sharp && m_npot && bindPlaneTarget()) {
        const float plane[4] = {0, 0, (float)frameMaxWidth, (float)frameHeight};
        RAL::ClearWith(0, 0, 0, 1);
        drawn = onPlane = m_polygon->drawAll(plane, world.cameraX, world.tileLine, m_shadows, alpha, curtain);
        leaveSharpTarget();
    }
    if (!sharp || !bindSharpTarget(frameMaxWidth * factor, frameHeight * factor, true)) {
        drawBlack(d[0], d[1], d[2], d[3]);
        return m_polygon->drawAll(m_dest, world.cameraX, world.tileLine, m_shadows, alpha, curtain);
    }

    // Sharp: the quads go into the intermediate at the whole factor (its first row the view's
    // top, as the software picture's), and the intermediate to the destination linearly. The
    // intermediate starts black (a clear, far cheaper than a black quad on a software renderer)
    // and covers the destination opaque, so nothing needs to lie under it.
    const int w = m_sharpWidth, h = m_sharpHeight;
    if (onPlane) {
        RAL::EnableClientState(RAL::Array_Vertex);
        RAL::EnableClientState(RAL::Array_TexCoord);
        RAL::Enable(RAL::Cap_Texture2D);
        RAL::Disable(RAL::Cap_Blend);
        RAL::Color4f(1, 1, 1, 1);
        RAL::BindTexture(m_planeTexture);
        drawPictureQuad(true, 0, 0, (float)w, (float)h, 0, 0, 1, 1);
    } else {
        RAL::ClearWith(0, 0, 0, 1);
        const float inside[4] = {0, 0, (float)w, (float)h};
        drawn = m_polygon->drawAll(inside, world.cameraX, world.tileLine, m_shadows, alpha, curtain);
    }
    // At twice the picture's size the scanlines go into the intermediate, as the software picture
    // takes them from its magnifying filter, rather than in a blended quad over the destination.
    if (drawn && m_scanline && factor == 2) m_polygonScanlines = darkenPolygonRows(w, h);
    leaveSharpTarget();
    // The intermediate no longer holds the software picture: it is drawn again when one is shown.
    m_sharpStale = true;
    if (!drawn) {
        drawBlack(d[0], d[1], d[2], d[3]);
        return false;
    }
    RAL::EnableClientState(RAL::Array_Vertex);
    RAL::EnableClientState(RAL::Array_TexCoord);
    RAL::Enable(RAL::Cap_Texture2D);
    RAL::Disable(RAL::Cap_Blend);
    RAL::Color4f(1, 1, 1, 1);
    RAL::BindTexture(m_sharpTexture);
    drawPictureQuad(true, m_dest[0], m_dest[1], m_dest[2], m_dest[3], 0, 0, (float)w / m_sharpTexWidth,
                    (float)h / m_sharpTexHeight);
    return true;
}

bool Manager::darkenPolygonRows(int w, int h) {
    if (!m_scanlineRowsTexture) {
        // Black at the alpha that leaves 27/32 of a line's first row and 29/32 of its second,
        // premultiplied.
        std::vector<unsigned char> texels((size_t)h * 4, 0);
        for (int row = 0; row < h; row++) texels[(size_t)row * 4 + 3] = row % 2 == 0 ? 40 : 24;
        RAL::GenTextures(1, &m_scanlineRowsTexture);
        if (!m_scanlineRowsTexture) return false;
        RAL::BindTexture(m_scanlineRowsTexture);
        RAL::SetTextureFilter(RAL::Filter_Nearest);
        RAL::SetTextureWrap(RAL::Wrap_ClampToEdge, RAL::Wrap_ClampToEdge);
        RAL::TexImage2D(RAL::Format_RGBA, 1, h, RAL::PixelType_UnsignedByte, texels.data());
    }
    RAL::EnableClientState(RAL::Array_Vertex);
    RAL::EnableClientState(RAL::Array_TexCoord);
    RAL::Enable(RAL::Cap_Texture2D);
    RAL::Enable(RAL::Cap_Blend);
    RAL::BlendFunc(RAL::Blend_One, RAL::Blend_OneMinusSrcAlpha);
    RAL::Color4f(1, 1, 1, 1);
    RAL::BindTexture(m_scanlineRowsTexture);
    // A plain sampled rectangle, blended premultiplied: Mesa's software renderer's fast path.
    RAL::UseTexelProgram(true);
    drawQuad(0, 0, (float)w, (float)h, 0, 0, 1, 1);
    RAL::UseTexelProgram(false);
    RAL::BlendFunc(RAL::Blend_SrcAlpha, RAL::Blend_OneMinusSrcAlpha);
    return true;
}

bool Manager::drawPicture(float alpha, float rect[4]) {
    const float x0 = m_dest[0], y0 = m_dest[1], x1 = m_dest[2], y1 = m_dest[3];
    const float* t = m_texRect;
    // The destination's size in window pixels and the shown part of the texture's in texels:
    // the whole factor that fits both ways is what sharp and integer scaling magnify by.
    double px0, py0, px1, py1;
    toWindow(x0, y0, px0, py0);
    toWindow(x1, y1, px1, py1);
    const double dw = std::fabs(px1 - px0), dh = std::fabs(py1 - py0);
    const double sw = std::fabs(t[2] - t[0]) * m_textureWidth, sh = std::fabs(t[3] - t[1]) * m_textureHeight;
    int factor = 0;
    if (sw >= 1 && sh >= 1) {
        const double fx = std::floor(dw / sw + 1e-4), fy = std::floor(dh / sh + 1e-4);
        factor = (int)(fx < fy ? fx : fy);
    }
    const int width = (int)std::lround(sw), height = (int)std::lround(sh);
    // The same factor over core pixels (the uploaded picture may be magnified already).
    const int perCore = frameWidth > 0 && m_uploadedWidth >= 2 * frameWidth ? 2 : 1;
    m_sharpCoreFactor = 0;
    if (m_scaling == scalingSharp && sw >= 1 && sh >= 1)
        m_sharpCoreFactor = (int)std::min(std::floor(dw * perCore / sw + 1e-4), std::floor(dh * perCore / sh + 1e-4));

    int mode = m_scaling;
    if (mode == scalingInteger && factor < 1) mode = scalingSmooth;  // too small for whole pixels
    if (mode == scalingSharp && factor >= 2 && alpha > 0.0f && !renderSharp(width, height, factor))
        mode = scalingSmooth;

    if (mode == scalingInteger) placeInteger(sw, sh, factor, rect);
    if (alpha <= 0.0f) return false;
    RAL::Color4f(1, 1, 1, alpha);
    if (alpha < 1.0f)
        RAL::Enable(RAL::Cap_Blend);
    else
        RAL::Disable(RAL::Cap_Blend);
    const bool opaque = alpha >= 1.0f;
    if (mode == scalingSharp && factor >= 2) {
        RAL::BindTexture(m_sharpTexture);
        drawPictureQuad(opaque, x0, y0, x1, y1, 0, 0, (float)m_sharpWidth / m_sharpTexWidth,
                        (float)m_sharpHeight / m_sharpTexHeight);
        return true;
    }
    RAL::BindTexture(m_frameTexture);
    setFrameFilter(mode == scalingSmooth || mode == scalingSharp ? RAL::Filter_Linear : RAL::Filter_Nearest);
    drawPictureQuad(opaque, rect[0], rect[1], rect[2], rect[3], t[0], t[1], t[2], t[3]);
    return true;
}

namespace {
// A w x h texture made to be drawn into and its render target; 0 (and no texture) when either
// cannot be had.
unsigned makeTarget(unsigned& texture, int w, int h, RAL::TextureFilter filter, RAL::PixelFormat format,
                    RAL::PixelType type) {
    RAL::GenTextures(1, &texture);
    if (!texture) return 0;
    RAL::BindTexture(texture);
    RAL::SetTextureFilter(filter);
    RAL::SetTextureWrap(RAL::Wrap_ClampToEdge, RAL::Wrap_ClampToEdge);
    RAL::GetError();
    RAL::TexImage2D(format, w, h, type, nullptr);
    const unsigned target = RAL::GetError() == 0 ? RAL::CreateRenderTarget(texture) : 0;
    if (!target) RAL::DeleteTextures(1, &texture);
    return target;
}
}  // namespace

bool Manager::bindSharpTarget(int w, int h, bool texels32) {
    if (!RAL::IsRenderTargetSupported()) return false;
    if (!m_sharpTarget || w > m_sharpTexWidth || h > m_sharpTexHeight ||
        (m_npot && (w != m_sharpTexWidth || h != m_sharpTexHeight)) || texels32 != m_sharpTexels32) {
        deleteSharp();
        // Without non-power-of-two textures the magnified picture takes the corner of a larger one.
        const int tw = m_npot ? w : nextPowerOfTwo(w), th = m_npot ? h : nextPowerOfTwo(h);
        m_sharpTarget =
            texels32
                ? makeTarget(m_sharpTexture, tw, th, RAL::Filter_Linear, RAL::Format_BGRA, RAL::PixelType_Pack8888Rev)
                : makeTarget(m_sharpTexture, tw, th, RAL::Filter_Linear, RAL::Format_RGB, RAL::PixelType_UnsignedByte);
        m_sharpTexels32 = texels32;
        if (!m_sharpTarget) {
            deleteSharp();
            return false;
        }
        m_sharpTexWidth = tw;
        m_sharpTexHeight = th;
    }
    m_sharpWidth = w;
    m_sharpHeight = h;
    m_sharpPasses++;
    enterTarget(m_sharpTarget, m_sharpTexWidth, m_sharpTexHeight);
    return true;
}

bool Manager::bindPlaneTarget() {
    const int w = frameMaxWidth, h = frameHeight;
    if (!m_planeTarget) {
        // 32-bit texels in the order Mesa's software renderer keeps them, sampled nearest.
        m_planeTarget =
            makeTarget(m_planeTexture, w, h, RAL::Filter_Nearest, RAL::Format_BGRA, RAL::PixelType_Pack8888Rev);
        if (!m_planeTarget) return false;
    }
    enterTarget(m_planeTarget, w, h);
    return true;
}

void Manager::enterTarget(unsigned target, int tw, int th) {
    // One unit per pixel over the whole texture, the first row at the bottom (read back with the
    // frame texture's orientation); edges repeated beside a picture in a larger texture lie
    // outside the picture.
    RAL::GetCurrentViewport(m_savedViewport[0], m_savedViewport[1], m_savedViewport[2], m_savedViewport[3]);
    m_savedMatrixMode = RAL::GetMatrixMode();
    RAL::BindRenderTarget(target);
    RAL::Viewport(0, 0, tw, th);
    RAL::SetMatrixMode(RAL::Matrix_Projection);
    RAL::PushMatrix();
    RAL::LoadIdentity();
    RAL::Ortho(0, (float)tw, 0, (float)th, -1, 1);
    RAL::SetMatrixMode(RAL::Matrix_ModelView);
    RAL::PushMatrix();
    RAL::LoadIdentity();
}

void Manager::leaveSharpTarget() {
    RAL::SetMatrixMode(RAL::Matrix_ModelView);
    RAL::PopMatrix();
    RAL::SetMatrixMode(RAL::Matrix_Projection);
    RAL::PopMatrix();
    RAL::SetMatrixMode((RAL::MatrixMode)m_savedMatrixMode);
    RAL::BindRenderTarget(0);
    RAL::Viewport(m_savedViewport[0], m_savedViewport[1], m_savedViewport[2], m_savedViewport[3]);
}

void Manager::repeatSharpEdges(int texelsWide, int texelsHigh) {
    // Inside a larger texture (no non-power-of-two textures) the intermediate's last column and
    // row are repeated beside it, so the linear pass to the screen finds the same edge as a
    // texture of the exact size clamps to: the frame texture's last column and row (bound, and
    // sampled nearest) drawn once more there.
    const int w = m_sharpWidth, h = m_sharpHeight;
    if (w >= m_sharpTexWidth && h >= m_sharpTexHeight) return;
    const float* t = m_texRect;
    const float lastU = t[2] - 0.5f * (t[2] - t[0]) / texelsWide;
    const float lastV = t[3] - 0.5f * (t[3] - t[1]) / texelsHigh;
    if (w < m_sharpTexWidth) drawQuad((float)w, 0, (float)w + 1, (float)h, lastU, t[1], lastU, t[3]);
    if (h < m_sharpTexHeight) drawQuad(0, (float)h, (float)w, (float)h + 1, t[0], lastV, t[2], lastV);
    if (w < m_sharpTexWidth && h < m_sharpTexHeight)
        drawQuad((float)w, (float)h, (float)w + 1, (float)h + 1, lastU, lastV, lastU, lastV);
}

bool Manager::renderSharp(int width, int height, int factor) {
    const int w = width * factor, h = height * factor;
    const bool sameSource = m_sharpSource[0] == m_texRect[0] && m_sharpSource[1] == m_texRect[1] &&
                            m_sharpSource[2] == m_texRect[2] && m_sharpSource[3] == m_texRect[3];
    // The intermediate is drawn only when a new picture went up or the size changed: between
    // pictures the display frames reuse it.
    if (m_sharpTarget && w == m_sharpWidth && h == m_sharpHeight && sameSource && !m_sharpStale) return true;
    // The picture's first texture row goes to the intermediate's first row, so the intermediate
    // is read with the same orientation as the frame texture.
    if (!bindSharpTarget(w, h)) return false;
    for (int i = 0; i < 4; i++) m_sharpSource[i] = m_texRect[i];
    m_sharpStale = false;
    RAL::Disable(RAL::Cap_Blend);
    RAL::Color4f(1, 1, 1, 1);
    RAL::BindTexture(m_frameTexture);
    setFrameFilter(RAL::Filter_Nearest);
    // The whole magnified picture is a large opaque quad too (the few edge texels repeated beside
    // it are drawn as usual).
    drawPictureQuad(true, 0, 0, (float)w, (float)h, m_texRect[0], m_texRect[1], m_texRect[2], m_texRect[3]);
    repeatSharpEdges(width, height);
    leaveSharpTarget();
    return true;
}

void Manager::drawCredits() {
    if (world.gameMode != modeStory || storyList() != 1 || !storyPageIsLast() || world.tick <= 5 ||
        storyLinesTyped() >= 5 || !gfx.team)
        return;
    const bool narrow = gfx.teamWidth == 512;
    if (!m_creditsTexture) {
        RAL::GenTextures(1, &m_creditsTexture);
        if (!m_creditsTexture) return;
        RAL::BindTexture(m_creditsTexture);
        RAL::SetTextureFilter(RAL::Filter_Linear);
        RAL::SetTextureWrap(RAL::Wrap_ClampToEdge, RAL::Wrap_ClampToEdge);
        RAL::TexImage2D(RAL::Format_RGB, narrow ? 512 : 1024, 256, RAL::PixelType_565, nullptr);
        RAL::TexSubImage2D(RAL::Format_RGB, 0, 0, gfx.teamWidth, gfx.teamHeight, RAL::PixelType_565, gfx.team);
    }
    // Centred and as wide as the picture.
    const float x0 = m_dest[0], y0 = m_dest[1], x1 = m_dest[2], y1 = m_dest[3];
    const float linesHigh = (float)gfx.teamHeight * frameWidth / gfx.teamWidth;  // in picture lines
    const float h = (y1 - y0) * linesHigh / frameHeight;
    const float top = (y0 + y1 - h) * 0.5f;
    RAL::BindTexture(m_creditsTexture);
    drawQuad(x0, top, x1, top + h, 0, 0, narrow ? 1.0f : 640.0f / 1024.0f, narrow ? 1.0f : 200.0f / 256.0f);
}

void Manager::releaseTextures() {
    deleteTextures();
    focusLost();
}

void Manager::restoreTextures() {
    focusGained();
    createState();
    // The picture goes up again with the next step (or the next draw).
}

void Manager::rebuildGraphics() {
    deleteTextures();
    if (g_frameMode != framePolygon) polygonMode = false;
    freeCreditsPicture();
    m_npot = RAL::HasContext() ? RAL::IsNPOTSupported() : true;
    frameWidth = widthForMode(m_npot);
    loadGraphics(true, m_screenKind);
    createState();
}

InputSink& Manager::input() {
    return coreInput();
}

void Manager::getShipPosition(int player, float& x, float& y) const {
    x = 0;
    y = 10000.0f;
    if (player < 0 || player > 1) return;
    const PlayerState& s = players[player];
    if (!s.present || s.state > shipEntering) return;
    x = (s.x - 240) / 288.0f;
    y = (s.y - 241) / 256.0f;
}

void Manager::focusLost() {
    if (m_music && m_music->current() && !m_music->isPaused()) {
        m_music->pause();
        m_musicPausedByFocus = true;
    }
    if (m_sound) m_sound->stopAll();
}

void Manager::focusGained() {
    if (m_musicPausedByFocus && m_music) m_music->resume();
    m_musicPausedByFocus = false;
}

}  // namespace kv
