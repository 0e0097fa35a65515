// RAL, the render layer: every piece of drawing code changes OpenGL state only through it.
//
// There is one OpenGL context and one drawing thread, so the layer is a set of free functions over
// module-level state. Drawing code states what it wants (capabilities, client arrays, array
// pointers, colour, blend factors, depth writes, shade model, matrices); the layer sends a change
// to OpenGL only when a draw call is about to be issued and the wanted value differs from what
// OpenGL last received. OpenGL state is never read back: the layer's copy is the truth.
//
// Every enumeration below is an index into a fixed table of OpenGL constants; the indices are
// part of the interface and are stored in data (layouts, vertex lists), so they never change.
#pragma once

#include <stddef.h>

struct SDL_Window;

namespace RAL {
enum Capability {
    Cap_Blend = 0,
    Cap_Texture2D,
    Cap_CullFace,
    Cap_Lighting,
    Cap_ScissorTest,
    Cap_DepthTest,
    Cap_Multisample,
    Cap_Normalize,
    Cap_Dither,
    Cap_ColorMaterial,
    Cap_ColorLogicOp,
    Cap_Light0,
    Cap_Count
};

enum ClientArray { Array_Vertex = 0, Array_TexCoord, Array_Color, Array_Normal, Array_Count };

enum DataType { Type_Float = 0, Type_UnsignedByte, Type_Short, Type_Byte, Type_UnsignedShort, Type_Count };

enum Primitive { Prim_Triangles = 0, Prim_TriangleStrip, Prim_Lines, Prim_TriangleFan, Prim_Count };

// Used both as the internal format and as the format of the data. BGRA is the data's order in a
// texture of the unsized RGBA format, which leaves the driver free to keep the texels in that order:
// Mesa's software renderer then takes an upload as a copy (a sized RGBA8 texture made it swizzle
// every texel, four times the cost of a 576 x 512 picture's upload).
enum PixelFormat { Format_RGB = 0, Format_RGBA, Format_Alpha, Format_BGRA, Format_Count };

// Pack8888Rev: one 32-bit word a texel, the first component of the format in its lowest byte (with
// Format_BGRA: 0xAARRGGBB in the word, whatever the machine's byte order).
enum PixelType { PixelType_565 = 0, PixelType_UnsignedByte, PixelType_Pack8888Rev, PixelType_Count };

// Sets minification and magnification together; magnification is linear for all but Nearest.
enum TextureFilter {
    Filter_Nearest = 0,
    Filter_Linear,
    Filter_LinearMipmapNearest,
    Filter_LinearMipmapLinear,
    Filter_Count
};

enum TextureWrap { Wrap_ClampToEdge = 0, Wrap_Repeat, Wrap_Count };

// Index 5 is a second "zero": the destination factor of the multiply mode (4, 5).
// Pairs in use: (1, 3) alpha blending, (1, 2) additive, (2, 3) premultiplied, (4, 5) multiply.
enum BlendFactor {
    Blend_Zero = 0,
    Blend_SrcAlpha,
    Blend_One,
    Blend_OneMinusSrcAlpha,
    Blend_DstColor,
    Blend_ZeroMultiply,
    Blend_Count
};

enum ShadeModel { Shade_Flat = 0, Shade_Smooth, Shade_Count };

enum MatrixMode { Matrix_ModelView = 0, Matrix_Projection, Matrix_Texture, Matrix_Count };

enum HintTarget {
    Hint_GenerateMipmap = 0,
    Hint_PolygonSmooth,
    Hint_LineSmooth,
    Hint_PerspectiveCorrection,
    Hint_PointSmooth,
    Hint_Count
};

enum HintMode { HintMode_Fastest = 0, HintMode_Nicest, HintMode_Count };

enum TexEnvMode {
    TexEnv_Modulate = 0,
    TexEnv_Decal,
    TexEnv_Blend,
    TexEnv_Replace,
    TexEnv_Add,
    TexEnv_Combine,
    TexEnv_Count
};

// Bits of the Clear mask.
enum ClearBits { Clear_Color = 1, Clear_Depth = 2, Clear_Stencil = 4, Clear_All = 7 };

// The OpenGL constant behind an index (0 for an index out of range). Minification and
// magnification have their own tables.
unsigned int GLCapability(int index);
unsigned int GLClientArray(int index);
unsigned int GLDataType(int index);
unsigned int GLPrimitive(int index);
unsigned int GLPixelFormat(int index);
unsigned int GLPixelType(int index);
unsigned int GLMinFilter(int index);
unsigned int GLMagFilter(int index);
unsigned int GLTextureWrap(int index);
unsigned int GLBlendFactor(int index);
unsigned int GLShadeModel(int index);
unsigned int GLMatrixMode(int index);
unsigned int GLHintTarget(int index);
unsigned int GLHintMode(int index);
unsigned int GLTexEnvMode(int index);

// ---- Context and window -------------------------------------------------------------------

// Sets the framebuffer attributes (RGBA8, no depth or stencil buffer, double buffer). Call before the
// window is made so that its visual matches; CreateContext sets them again.
void SetWindowAttributes();

// Makes the OpenGL context on the window and decides whether it is usable; returns the version
// text, or null when there is no context. When OpenGL is unusable the player is asked whether
// to go on; declining ends the process with exit code -1.
const char* CreateContext(SDL_Window* window);

// Deletes the context; NPOT support becomes unknown again. Installs the null GL table.
void DestroyContext();

// Whether a context exists.
bool HasContext();

// The text of the fatal box (renderer information appended when known) and whether a
// renderer counts as usable; exposed for tests of the creation path.
bool IsRendererUsable(const char* renderer);

void Present();
void SetVSync(bool on);
// Posts the full-screen request as an SDL user event (type FullscreenEventType(), code 1 on,
// 0 off); the host performs the switch between passes.
void SetFullscreen(bool on);
bool IsFullscreen();
unsigned int FullscreenEventType();
void SetCursorVisible(bool visible);
bool IsCursorVisible();
unsigned int GetError();
bool IsNPOTSupported();
// Makes IsNPOTSupported answer `answer` (0 no, 1 yes) whatever the driver can; -1 goes back to the
// probe. For tests of the power-of-two fallbacks on a driver that has no need of them; kept until
// ResetModule.
void ForceNPOTSupport(int answer);
bool IsAutoMipmapSupported();

// Brings OpenGL and the cache to the layer's starting state; run after context creation.
void InitState();
// Forgets what OpenGL received, then sends the whole wanted state (after foreign GL use).
void ResetState();
// Makes the next flush send every tracked item.
void Invalidate();
// Sends the changed wanted state; run by the draw calls.
void FlushState();

// Forgets every context-independent cache (vsync, full screen, cursor, probes) and resets the
// render state to its values before any context. For tests that start from a clean layer.
void ResetModule();

// ---- Deferred state -----------------------------------------------------------------------
// Each returns the previous wanted state.
bool Enable(Capability cap);
bool Disable(Capability cap);
bool EnableClientState(ClientArray array);
bool DisableClientState(ClientArray array);
bool SetClientState(ClientArray array, bool on);

void VertexPointer(int count, DataType type, int stride, const void* pointer);
void TexCoordPointer(int count, DataType type, int stride, const void* pointer);
void ColorPointer(int count, DataType type, int stride, const void* pointer);
void NormalPointer(DataType type, int stride, const void* pointer);

void Color4ub(unsigned char r, unsigned char g, unsigned char b, unsigned char a);
void Color4f(float r, float g, float b, float a);
void Color4fv(const float* rgba);
void BlendFunc(BlendFactor source, BlendFactor destination);
void DepthMask(bool write);
void SetShadeModel(ShadeModel model);

// ---- Matrices (kept in software, uploaded on the next draw or mode change) -----------------
enum { MatrixStackDepth = 16 };
void SetMatrixMode(MatrixMode mode);
void LoadIdentity();
// A push on a full stack (16 matrices) is ignored; a pop on an empty stack does nothing.
void PushMatrix();
void PopMatrix();
void Ortho(float left, float right, float bottom, float top, float nearZ, float farZ);
void Translate(float x, float y, float z);
void Scale(float x, float y, float z);
void Rotate(float degrees, float x, float y, float z, bool normalizeAxis);
void FlushMatrix();
// The current matrix of a mode (column-major) and whether it is known to be the identity.
const float* GetMatrix(MatrixMode mode);
bool IsIdentity(MatrixMode mode);
MatrixMode GetMatrixMode();

// ---- Drawing ------------------------------------------------------------------------------
void DrawArrays(Primitive primitive, int first, int count);
void DrawElements(Primitive primitive, int count, DataType indexType, const void* indices);

// ---- Immediate ----------------------------------------------------------------------------
void Viewport(int x, int y, int w, int h);
void ClearColor(float r, float g, float b, float a);
void Clear(unsigned int mask);
// Clears the colour buffer to a colour of its own, leaving the colour Clear uses as it was (for a
// render target filled with another colour than the window's).
void ClearWith(float r, float g, float b, float a);
void Scissor(int x, int y, int w, int h);
// Scissor from fractions of the last Viewport (top-left origin), rounded to pixels.
void ScissorRect(float left, float top, float width, float height);
void Hint(HintTarget target, HintMode mode);
void SetTexEnvMode(TexEnvMode mode);

// ---- Textures (target GL_TEXTURE_2D, immediate) ---------------------------------------------
void GenTextures(int n, unsigned int* ids);
void DeleteTextures(int n, unsigned int* ids);
void BindTexture(unsigned int id);
void TexImage2D(PixelFormat format, int w, int h, PixelType type, const void* data);
// One mipmap level (0 is the full image), for levels made by the caller.
void TexImage2DLevel(int level, PixelFormat format, int w, int h, PixelType type, const void* data);
void TexSubImage2D(PixelFormat format, int x, int y, int w, int h, PixelType type, const void* data);
void SetTextureFilter(TextureFilter filter);
void SetTextureWrap(TextureWrap s, TextureWrap t);
void SetGenerateMipmap(bool on);

// ---- Render targets (drawing into a texture) ------------------------------------------------
// Whether textures can be drawn into: OpenGL 3.0 or later, or the ARB or EXT framebuffer-object
// extension. Asked once per context.
bool IsRenderTargetSupported();
// A target drawing into level 0 of `texture` (made and sized beforehand); 0 when unsupported or
// when the driver refuses that texture. Leaves the window as the drawing destination.
unsigned int CreateRenderTarget(unsigned int texture);
// Deletes a target (its texture stays) and sets the id to 0; drawing goes to the window again.
void DeleteRenderTarget(unsigned int& target);
// Sends the following drawing into a target, or into the window with 0. The caller sets the
// viewport and matrices for the target and restores them after.
void BindRenderTarget(unsigned int target);
// The rectangle of the last Viewport call, in window pixels from the bottom left.
void GetCurrentViewport(int& x, int& y, int& width, int& height);

// ---- Read-back ------------------------------------------------------------------------------
// Copies the w x h rectangle at (x, y) (pixels from the bottom left) of the drawing destination,
// the window's back buffer or the bound render target, into `rgba`: 4 bytes a pixel (R, G, B, A),
// rows tightly packed and top row first, 4 * w * h bytes in all. Without a context the pixels are
// transparent black. False, with nothing written, for an empty rectangle or a null buffer.
bool ReadPixels(int x, int y, int w, int h, unsigned char* rgba);

// ---- The texel program ----------------------------------------------------------------------
// A fragment program whose fragments are the bound texture's texels as they are: what the fixed-
// function stage gives with TexEnv_Replace, for opaque textured rectangles. Mesa's software
// renderer takes a rectangle drawn through a program that only samples a texture (no blending, a
// fan of four corners, a window without depth buffer) on its fast path for rectangles, far cheaper
// than its code for the fixed-function stage; other drivers simply run the program.
// Whether the program is there: made on the first ask after a context is made; false without the
// ARB_fragment_program extension or when the driver refuses the program.
bool IsTexelProgramSupported();
// Draws through the program (true) or the fixed-function fragment stage (false) from the next draw
// call on; immediate. Asking for the program where it is not supported changes nothing.
void UseTexelProgram(bool on);

// ---- Screen metrics -------------------------------------------------------------------------
// Written by the game manager when the window changes size: the window in pixels, the design
// size (the largest area of the design aspect inside the window, divided by the pixel scale)
// and the pixel scale.
void SetScreenMetrics(int windowWidth, int windowHeight, float designWidth, float designHeight, float pixelScale);
// Fits the viewport: with designArea the whole design size is used; otherwise the largest
// rectangle of the given aspect inside the design size (aspect < 0: the design size itself),
// centred in the window. Then applies it.
void FitViewport(double aspect, bool designArea);
void ApplyViewport();
// Converts a window position (pixels) into fractions of the fitted viewport; a relative
// movement is only divided.
void WindowToViewport(float& x, float& y, bool relative);
void GetDesignSize(int& width, int& height);
void GetViewportSize(int& width, int& height);
void GetViewport(int& x, int& y, int& width, int& height);
void GetWindowSize(int& width, int& height);
float GetPixelScale();
// Scissor box from fractions of the fitted viewport (top-left origin), truncated to pixels.
void SetClipRect(float left, float top, float width, float height);
}  // namespace RAL
