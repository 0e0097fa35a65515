#pragma once
// The rasterising half of a font: FreeType glyphs into the ASCII atlas and into single-glyph
// bitmaps, with no OpenGL involved. Font (Font.h) uploads what this builds and draws with it.

struct FT_FaceRec_;
typedef struct FT_FaceRec_* FT_Face;

// One glyph as drawing needs it. Sizes and offsets are in text units (the nominal size's pixels,
// whatever scale the glyph was rasterised at); texture coordinates address the glyph's cell in
// its texture.
struct Glyph_TextGL {
    unsigned int texture = 0;  // the atlas for ASCII, a texture of its own otherwise
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
    float width = 0, height = 0;  // quad size
    float left = 0, top = 0;      // offsets from the pen position to the quad's top-left corner
    float advance = 0;
    int code = 0;   // character code
    int index = 0;  // FreeType glyph index; 0 for a character without a glyph
};

// What a font's parameters decide about rasterisation.
struct FontStyle {
    int size = 18;  // nominal size in pixels
    bool bold = false;
    unsigned char color[4] = {0, 0, 0, 0};     // R, G, B, A; alpha 0 = not set
    unsigned char endColor[4] = {0, 0, 0, 0};  // colour at the bottom of each glyph
    unsigned char shadow[4] = {0, 0, 0, 0};    // alpha 0 = no shadow
    bool premultiply = false;
    // The shadow's offset right and down in atlas texels; set by FontAtlas_Build for its scale.
    int shadowOffset = 0;

    bool HasShadow() const { return shadow[3] != 0; }
    // Bytes a texel of the ASCII atlas takes, by what it must hold:
    //  4  colours baked into RGBA: a gradient (end colour unlike the colour), a shadow, or
    //     premultiplication;
    //  1  coverage alone (ALPHA): no colour, or one colour and no shadow. The colour is then
    //     not in the texels: drawing multiplies it in (Tinted).
    int TexelBytes() const;
    bool Baked() const { return TexelBytes() == 4; }
    bool Tinted() const { return color[3] != 0 && !Baked(); }
};

// Reads the colour text form "#rrggbbaa"; fields missing from the text stay 255.
void ParseFontColor(const char* text, unsigned char rgba[4]);

// A rendered glyph: an 8-bit coverage bitmap owned by the FreeType glyph object it came from.
struct FontGlyphBitmap {
    void* glyph = 0;  // FT_Glyph, released by FontGlyphBitmap_Release
    const unsigned char* coverage = 0;
    int width = 0, rows = 0, pitch = 0;
    int left = 0, top = 0;
    long advance26_6 = 0;  // horizontal advance in 1/64 pixels
    unsigned int index = 0;
};

enum {
    FontAtlas_Glyphs = 96,  // characters 32..127
    FontAtlas_MaxWidth = 2048,
    FontAtlas_MaxHeight = 8192,  // the height doubles while glyphs do not fit; this bounds it
};

// Glyphs are rasterised at the nominal size times a raster scale, ideally the screen pixels a
// text unit covers, so that text is drawn texel for pixel. Until that is known: 1.5.
constexpr float FontAtlas_DefaultRaster = 1.5f;
constexpr float FontAtlas_MinRaster = 0.5f, FontAtlas_MaxRaster = 4.0f;

// The raster scale for text drawn at `pixelsPerUnit`: that, within the bounds above; the default
// for a value that is no positive number.
float FontAtlas_RasterFor(float pixelsPerUnit);

// Sets the face to the style's size at a raster scale (nominal × scale pixels, to 1/64 pixel).
// False when the size is under a pixel or FreeType refuses it.
bool FontAtlas_SizeFace(FT_Face face, const FontStyle& style, float rasterScale);

// Renders one character (FT_LOAD_RENDER, then a normal-mode bitmap). False when the face has
// no glyph for it or FreeType fails; out is then empty and needs no release.
bool FontGlyph_Load(FT_Face face, unsigned int code, FontGlyphBitmap& out);
void FontGlyph_Release(FontGlyphBitmap& bitmap);

// Fills a glyph record's metrics (not its texture or texture coordinates) from a bitmap made at
// `rasterScale`; `margin` texels are added right and below (the shadow's offset in the atlas,
// 0 for a glyph drawn from a texture of its own). The baseline lies two thirds of (size − 1)
// below the pen's line, rounded to a whole pixel of the raster so that glyphs drawn texel for
// pixel stay on the pixel grid.
void FontGlyph_SetMetrics(Glyph_TextGL& glyph, const FontGlyphBitmap& bitmap, const FontStyle& style, float rasterScale,
                          int margin);

// The ASCII atlas: width × height texels of FontStyle::TexelBytes() bytes.
struct FontAtlasImage {
    unsigned char* pixels = 0;  // malloc'd; the caller frees it
    int width = 0, height = 0;
    int bytesPerTexel = 0;
};

// Sets the face's pixel size (nominal × rasterScale) and renders the 96 ASCII glyphs into one
// atlas of the smallest power-of-two height that holds them. In baked mode without a colour the
// colour and end colour become opaque white in style; style's shadow offset is set for the scale
// (two texels at 1.5). Glyph records get everything but their texture name. False when the size
// is refused, the atlas would be too large or memory runs out.
bool FontAtlas_Build(FT_Face face, FontStyle& style, Glyph_TextGL glyphs[FontAtlas_Glyphs], FontAtlasImage& out,
                     float rasterScale = FontAtlas_DefaultRaster);
// The rows the printable glyphs take in an atlas `width` texels wide (the lowest glyph's bottom
// edge, exclusive), with the face already at its pixel size and the style's shadow offset set
// for it; −1 when a glyph is wider than the atlas. The atlas must be taller than this.
int FontAtlas_RowsUsed(FT_Face face, const FontStyle& style, int width);

// The smallest power of two not below n (n itself when it is one).
int FontAtlas_NextPowerOfTwo(int n);
