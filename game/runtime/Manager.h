#pragma once
// The runtime of the shooter core: the one object through which a play screen runs the core. It
// owns the core's lifetime (data loaded at construction, freed at destruction), applies the
// player's options, steps the core, filters and uploads each finished picture into the frame
// texture and draws it with the effects the core asks for (opening fade, red flash, scanlines,
// the finale's white fade, the credits picture). It owns the core's session, whose sound and
// music requests it passes to its audio bridge.
//
// The core keeps its state in process-wide records, so only one Manager may exist at a time.
// All calls come from the user-interface thread; GL calls are made in step(), draw() and the
// texture operations, through the render layer.

#include <cstdint>

class GameManager;

namespace kv {

class HandleOpenAL;
class HandleMusic;
class InputSink;
class CoreSession;
class PolygonRenderer;

enum ScreenKind { screenStory = 4, screenDemo = 5, screenGame = 6 };

// The frame-width mode, process-wide, set from the "highquality" setting before a Manager is made
// and after a change: 0 narrow software (256 wide), 1 wide software (288; 256 without
// non-power-of-two textures), 2 polygon.
enum FrameMode { frameNarrow = 0, frameWide = 1, framePolygon = 2 };
void setFrameMode(int highquality);
int frameMode();

// How the picture fills the screen's destination rectangle (the "scaling" setting):
//  - sharp: magnified by the largest whole factor with nearest sampling into an intermediate
//    texture, then by the remaining fraction with linear filtering: even, crisp pixels that do not
//    shimmer when the picture scrolls, filling the whole rectangle;
//  - integer: the largest whole factor that fits, centred, black around;
//  - smooth, nearest: straight to the rectangle with linear or nearest sampling.
// The factor counts pixels of the uploaded picture, so a magnifying filter's output is scaled the
// same way. Without render targets sharp draws as smooth.
enum Scaling { scalingSharp = 0, scalingInteger, scalingSmooth, scalingNearest, scalingCount };
// The setting's texts, by Scaling number: the one table between the stored text and the choice
// number that the runtime and the graphics page use.
extern const char* const scalingNames[scalingCount];
// The choice a setting text names; a text that names none (a hand-edited file, an older
// version's word) is sharp.
int scalingFromName(const char* name);
// The setting text of a choice number; a number out of range names sharp.
const char* scalingName(int scaling);
// Registers "scaling" with its default ("sharp") and returns its value; a text that names no
// choice reads as the default.
int readScalingSetting();
// Stores a choice in the setting (written to disk with the other settings).
void writeScalingSetting(int scaling);

class Manager {
public:
    // `gameManager` gives the sound and music managers (null: silent). `resourceFolder` is where
    // the core's data files are read (null: the resource root).
    Manager(GameManager* gameManager, int screenKind, const char* resourceFolder = nullptr);
    ~Manager();
    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;

    // Whether the core's buffers could be allocated (the constructor's load).
    bool isLoaded() const { return m_loaded; }

    void applyOptions(bool scanline, bool shadows, int gfxfilter, bool showfps, bool skip);
    void setDifficulty(int level);
    // 0 and 1 zoom in (from 0 or 20), 2 zooms back out (from 0 or 10).
    void setZoom(int player, int zoom);
    void setPaused(bool paused);
    void setLogicRate(float ticksPerSecond) { m_logicRate = ticksPerSecond; }
    // One of Scaling; the constructor takes the "scaling" setting.
    void setScaling(int scaling);
    int scaling() const { return m_scaling; }

    void startGame(bool twoPlayers);
    void startDemo();
    // For a caller that started the core's game itself (the replay recorder): the opening
    // curtain counts its steps from here, as after startGame.
    void gameStarted() { m_stepsSinceStart = 0; }
    void startEnding();

    // One core step; uploads the picture. False when paused or no picture was produced.
    bool step();

    void prepareDraw();
    // Advances the zoom animations, then draws the picture and its effects into the screen's
    // destination rectangle (in the units of the current projection).
    void draw();

    void releaseTextures();
    void restoreTextures();
    // After a frame-width mode change: re-reads the mode and rebuilds what depends on it.
    void rebuildGraphics();

    // The players' controls, straight to the core (the play screen's recorder wraps them).
    InputSink& input();
    // The session that owns the running core: its view and its events (game over, pages...).
    CoreSession& session() const { return *m_session; }
    // Whether the session's sounds and music reach the game's audio (an online game plays them
    // through its rollback engine instead, once per agreed step).
    void setSessionAudio(bool on);
    // The ship's place as fractions of the picture; y = 10,000 when the ship is out of play.
    void getShipPosition(int player, float& x, float& y) const;

    // Set by the screen: where the picture goes and which part of the frame texture it shows.
    void setDestination(float x0, float y0, float x1, float y1);
    void setTextureRect(float u0, float v0, float u1, float v1);
    // The texture rectangle that shows exactly the uploaded picture.
    void pictureTextureRect(float& u0, float& v0, float& u1, float& v1) const;

    // Focus of the play screen: loss pauses the music and stops every sound; return resumes.
    void focusLost();
    void focusGained();

    // Inspection (tests, the runner).
    int zoomState(int player) const { return player == 0 ? m_zoom[0] : m_zoom[1]; }
    int filter() const { return m_gfxfilter; }
    unsigned frameTexture() const { return m_frameTexture; }
    int textureWidth() const { return m_textureWidth; }
    int textureHeight() const { return m_textureHeight; }
    // Whether the frame texture holds 32-bit texels rather than RGB565.
    bool frameTextureIsBGRA() const { return m_frameBGRA; }
    // The wide picture (32-bit texels drawn by replacing; on unless there is no room for it) or
    // the RGB565 one modulated by white, as for the opening fade: tests compare the two.
    void setWidePicture(bool on);
    // The picture as last uploaded, after the filter, `width` x `height`: its RGB565 pixels when
    // the frame texture holds RGB565 (else null), its 32-bit texels when it holds those.
    const uint16_t* uploadedPicture(int& width, int& height) const;
    const uint32_t* uploadedTexels(int& width, int& height) const;
    const uint16_t* lastPicture() const { return m_lastPicture; }
    bool frameProduced() const { return m_frameProduced; }
    int stepsSinceStart() const { return m_stepsSinceStart; }
    HandleOpenAL* sound() const { return m_sound; }
    HandleMusic* music() const { return m_music; }
    PolygonRenderer* polygonRenderer() const { return m_polygon; }
    // Shows a picture of the current frame width as if the core had just produced it (filtered and
    // uploaded like one): for tests and tools that show their own pictures.
    void showPicture(const uint16_t* picture);
    // The sharp scaling's intermediate texture and its size (0 when not in use), and how many
    // times the picture was drawn into it.
    unsigned sharpTexture() const { return m_sharpTexture; }
    int sharpWidth() const { return m_sharpWidth; }
    int sharpHeight() const { return m_sharpHeight; }
    long sharpPasses() const { return m_sharpPasses; }

private:
    void createState();
    void createSolidTextures();
    void deleteTextures();
    void upload(const uint16_t* picture);
    void makeFrameTexture(int width, int filter);
    void drawQuad(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1);
    // The picture's quad: an opaque wide picture replaces, anything else is modulated by the
    // current colour.
    void drawPictureQuad(bool opaque, float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1);
    // The buffer of the widened picture, when the wide picture is on and there is room for it.
    void makeWideBuffer();
    void drawCredits();
    // Draws the frame texture into the destination as the scaling asks; `rect` receives where the
    // picture went (the overlays follow it). False when nothing was drawn.
    bool drawPicture(float alpha, float rect[4]);
    void setFrameFilter(int filter);
    // The filter the picture goes up with: the option's, or pixel doubling for sharp scaling at
    // exactly twice the picture's size.
    int uploadFilter() const;
    // Draws the frame texture, magnified `factor` times, into the intermediate texture.
    bool renderSharp(int width, int height, int factor);
    // Makes (or keeps) the intermediate texture for a w x h picture and sends the drawing into it,
    // with a viewport and projection of one unit per texel; false (drawing still to the window)
    // when render targets or the texture cannot be had. leaveSharpTarget restores what it replaced.
    // With `texels32` the texture holds 32-bit texels in the order Mesa's software renderer keeps
    // them, which it draws into on its fast path (the polygon path's passes).
    bool bindSharpTarget(int w, int h, bool texels32 = false);
    void leaveSharpTarget();
    // Sends the drawing into `target`, a tw x th texture, with one unit per texel; leaveSharpTarget
    // restores the window's viewport and matrices.
    void enterTarget(unsigned target, int tw, int th);
    // The polygon path's picture at one texel per plane pixel (made on first use); false when it
    // cannot be had.
    bool bindPlaneTarget();
    // Repeats the intermediate's last column and row beside it when it lies in a larger texture
    // (the shown part of the frame texture is texelsWide x texelsHigh texels).
    void repeatSharpEdges(int texelsWide, int texelsHigh);
    // The polygon path's quads into the destination as the scaling asks; `rect` as drawPicture.
    bool drawPolygons(float alpha, float rect[4]);
    // Darkens the rows of the polygon path's intermediate (h rows, two per picture line) as a
    // magnified software picture's scanlines are; false when the texture cannot be had.
    bool darkenPolygonRows(int w, int h);
    // Integer scaling: the centred rectangle of `factor` window pixels per texel of a sw x sh
    // picture inside the destination, into `rect`, with black drawn around it; true when there
    // was room around it for black.
    bool placeInteger(double sw, double sh, int factor, float rect[4]);
    // Sets the core's polygon mode for the start of a game or the demo.
    void enterPolygonMode();
    // A black rectangle, opaque, through the fixed-function stage.
    void drawBlack(float x0, float y0, float x1, float y1);
    void deleteSharp();

    GameManager* m_gameManager;
    CoreSession* m_session;
    HandleOpenAL* m_sound;
    HandleMusic* m_music;
    PolygonRenderer* m_polygon;  // in the polygon mode: atlases of every decoded image (else null)
    bool m_loaded;
    int m_screenKind;

    unsigned m_frameTexture;
    unsigned m_scanlineTexture;
    unsigned m_redTexture;
    unsigned m_creditsTexture;
    unsigned m_whiteTexture;
    int m_textureWidth, m_textureHeight;
    int m_lastFilter;  // the filter the frame texture was made for (-1 none)
    bool m_textureFresh;
    bool m_frameBGRA;        // the frame texture holds 32-bit texels
    uint32_t* m_bgraBuffer;  // the filtered picture's texels for a 32-bit frame texture (576 x 512)
    bool m_widePicture = true;
    long m_uploads;

    bool m_frameProduced;
    const uint16_t* m_lastPicture;
    uint16_t* m_filterBuffer;  // 576 x 512, made on first use of filters 2 and 3 with an RGB565 texture
    bool m_filterBufferFailed;
    const uint16_t* m_uploaded;
    uint16_t m_edgeColumn[2 * 256];  // the picture's last column, repeated beside it in a larger texture
    uint32_t m_edgeTexels[2 * 256];  // the same for a 32-bit texture
    int m_uploadedWidth, m_uploadedHeight;

    int m_zoom[2];
    int m_stepsSinceStart;
    bool m_npot;

    bool m_scanline, m_shadows, m_showfps, m_skip;
    bool m_scanlinesBaked;  // the uploaded picture carries the scanlines already
    // The polygon path's scanlines, drawn into its twice-size intermediate: one texture row per
    // intermediate row (made on first use); m_polygonScanlines is true when the last drawing took them.
    unsigned m_scanlineRowsTexture = 0;
    unsigned m_planeTexture = 0, m_planeTarget = 0;
    bool m_sharpTexels32 = false;  // the intermediate was made with 32-bit texels
    bool m_polygonScanlines = false;
    int m_gfxfilter;
    float m_logicRate;
    bool m_musicPausedByFocus;

    float m_dest[4];
    float m_texRect[4];

    int m_scaling;
    int m_frameTextureFilter;  // the sampling set on the frame texture (-1 unknown)
    unsigned m_sharpTexture;
    unsigned m_sharpTarget;
    int m_sharpWidth, m_sharpHeight;        // the magnified picture inside the texture
    int m_sharpTexWidth, m_sharpTexHeight;  // the texture
    bool m_sharpStale;                      // a new picture went up since the last pass
    float m_sharpSource[4];                 // the texture rectangle of the last pass
    long m_sharpPasses;
    int m_savedViewport[4];  // the drawing's viewport and matrix mode while the intermediate is drawn
    int m_savedMatrixMode;
    uint16_t* m_source;  // the core picture now in the frame texture (its width: 0 none), to skip a repeat
    int m_sourceWidth;
    int m_sharpCoreFactor;  // sharp scaling's whole factor over core pixels at the last draw (0 none)
};

}  // namespace kv
