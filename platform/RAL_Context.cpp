// The OpenGL context on the SDL window, the usability check with its message box, presentation,
// vertical sync, the full-screen request, the pointer and the capability probes.
#include "platform/RAL_local.h"
#include "platform/MessageBox.h"

#include <SDL.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace RAL {
namespace detail {
Context g_context;

namespace {
struct ModuleInit {
    ModuleInit() { ResetModule(); }
} s_moduleInit;
}  // namespace
}  // namespace detail

using namespace detail;

namespace {
const char kFatalCaption[] = "Sorry, fatal error";
const char kFatalText[] =
    "Your graphic-card's driver (or the hardware itself)\n"
    "is not properly installed or too old.\n"
    "OpenGL hardware acceleration is not available.\n"
    "Minimum game requirements not met.\n"
    "Please (re)install the coresponding drivers, then try again.";
const char kTryAnyway[] =
    "\n\nTry running the game anyway although it will most likely run very slowly and probably "
    "also with corrupt graphics output?\n(Hint: use Alt+F4 at any time to exit)";

// The version text handed back to the caller lives as long as the context.
char s_versionText[256];

// Creates a context with the given version request; 0 for either number leaves SDL's default.
SDL_GLContext TryCreate(SDL_Window* window, int major, int minor) {
    if (major > 0) {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, major);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, minor);
    }
    return SDL_GL_CreateContext(window);
}

const char* KeepVersion() {
    const GLubyte* v = g_gl->getString(GL_VERSION);
    snprintf(s_versionText, sizeof(s_versionText), "%s", v ? reinterpret_cast<const char*>(v) : "");
    return s_versionText;
}

// GLEW is initialised for the code that needs extension entry points. A GLEW built for GLX
// reports "no GLX display" on a non-GLX (EGL) context although every core entry point this
// layer uses is there, so that answer is not taken as a failure.
bool InitGlew() {
    GLenum r = glewInit();
    return r == GLEW_OK || r == GLEW_ERROR_NO_GLX_DISPLAY;
}

// Pending errors are drained before a probe; the bound keeps a lost context (which reports
// its error on every call) from holding the loop.
void DrainErrors() {
    for (int i = 0; i < 32 && g_gl->getError() != GL_NO_ERROR; i++) {}
}

// What is known of a context's driver, and the objects made in it: asked again in the next one.
void ForgetContextProbes() {
    g_context.npot = -1;
    g_context.targets = 0;
    g_context.texelProgramState = 0;
    g_context.texelProgram = 0;
    g_context.texelProgramInUse = false;
}
}  // namespace

void ResetModule() {
    ForgetContextProbes();
    g_context.npotForced = -1;
    g_context.autoMipmap = -1;
    g_context.vsync = -1;
    g_context.fullscreen = -1;
    g_context.cursorShown = true;
    ResetRenderState();
    ResetMetrics();
}

void SetWindowAttributes() {
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    // Nothing is drawn with a depth or stencil test (every screen is layered back to front), so
    // the window has neither buffer: on a software renderer an unused depth-stencil buffer still
    // costs a clear and slower rasterising in every frame.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
}

bool IsRendererUsable(const char* renderer) {
    if (!renderer) return false;
    // Rasterisers far too slow to play on; Mesa's llvmpipe is fast enough and counts as usable.
    return !strstr(renderer, "GDI Generic") && !strstr(renderer, "softpipe") &&
           !strstr(renderer, "Software Rasterizer");
}

const char* CreateContext(SDL_Window* window) {
    // (x87 exception masks have no counterpart on x86-64: SSE arithmetic does not trap.)
    if (g_context.glContext) DestroyContext();
    g_context.window = window;
    SetWindowAttributes();

    // A window made without OpenGL support has no usable framebuffer format.
    bool haveFormat = window && (SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL);

    SDL_GLContext ctx = nullptr;
    if (haveFormat) {
        ctx = TryCreate(window, 2, 2);
        if (!ctx) ctx = TryCreate(window, 2, 0);
        if (!ctx) {
            SDL_GL_ResetAttributes();
            SetWindowAttributes();
            ctx = TryCreate(window, 0, 0);
        }
    }
    g_context.glContext = ctx;

    char info[1024] = "";
    bool usable = false;
    if (ctx) {
        SDL_GL_MakeCurrent(window, ctx);
        GLTable_UseReal();
        const char* renderer = reinterpret_cast<const char*>(g_gl->getString(GL_RENDERER));
        const char* vendor = reinterpret_cast<const char*>(g_gl->getString(GL_VENDOR));
        const char* version = reinterpret_cast<const char*>(g_gl->getString(GL_VERSION));
        bool strings = renderer && vendor && version;
        if (strings)
            snprintf(info, sizeof(info), "\n\nOpenGL Info:\nRenderer: %s\nVendor: %s\nVersion: %s", renderer, vendor,
                     version);
        usable = strings && InitGlew() && IsRendererUsable(renderer);
    }
    if (usable) {
        InitState();
        return KeepVersion();
    }

    // Unusable: explain, and where a context exists let the player decide to go on anyway.
    static char text[2048];
    snprintf(text, sizeof(text), "%s%s%s", kFatalText, info, ctx ? kTryAnyway : "");
    MessageBox_Answer answer = MessageBox_Show(kFatalCaption, text, ctx ? MessageBox_YesNo : MessageBox_Ok);
    if (ctx && answer == MessageBox_AnswerYes) {
        InitGlew();
        InitState();
        return KeepVersion();
    }
    DestroyContext();
    exit(-1);
}

void DestroyContext() {
    if (g_context.window || g_context.glContext) {
        if (g_context.window) SDL_GL_MakeCurrent(g_context.window, nullptr);
        if (g_context.glContext) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(g_context.glContext));
    }
    g_context.glContext = nullptr;
    g_context.window = nullptr;
    ForgetContextProbes();
    if (GLTable_IsReal()) GLTable_Install(nullptr);
}

bool HasContext() {
    return g_context.glContext != nullptr;
}

void Present() {
    if (g_context.glContext) g_gl->swapWindow(g_context.window);
}

void SetVSync(bool on) {
    int state = on ? 1 : 0;
    if (g_context.vsync == state) return;
    g_context.vsync = state;
    if (g_context.glContext) g_gl->swapInterval(state);
}

unsigned int FullscreenEventType() {
    static Uint32 type = SDL_RegisterEvents(1);
    return type;
}

void SetFullscreen(bool on) {
    int state = on ? 1 : 0;
    if (g_context.fullscreen == state) return;
    g_context.fullscreen = state;
    Uint32 type = FullscreenEventType();
    if (type == static_cast<Uint32>(-1)) return;
    SDL_Event e;
    SDL_zero(e);
    e.type = type;
    e.user.code = state;
    SDL_PushEvent(&e);
}

bool IsFullscreen() {
    return g_context.fullscreen == 1;
}

void SetCursorVisible(bool visible) {
    if (g_context.cursorShown == visible) return;
    g_context.cursorShown = visible;
    g_gl->showCursor(visible ? 1 : 0);
}

bool IsCursorVisible() {
    return g_context.cursorShown;
}

void ForceNPOTSupport(int answer) {
    g_context.npotForced = answer < 0 ? -1 : answer > 0 ? 1 : 0;
}

namespace {
// Whether the driver takes an upload of an empty w x h RGBA texture filtered by `filter` (both
// ways), with mipmap generation on or off: a probe texture made, tried and deleted.
bool UploadAccepted(GLint filter, GLint generateMipmap, GLsizei w, GLsizei h) {
    GLuint id = 0;
    g_gl->genTextures(1, &id);
    g_gl->bindTexture(GL_TEXTURE_2D, id);
    g_gl->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    g_gl->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    g_gl->texParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, generateMipmap);
    g_gl->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    g_gl->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    DrainErrors();
    g_gl->texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    const bool accepted = g_gl->getError() == GL_NO_ERROR;
    g_gl->deleteTextures(1, &id);
    return accepted;
}
}  // namespace

bool IsNPOTSupported() {
    if (g_context.npot < 0) {
        const GLubyte* ext = g_gl->getString(GL_EXTENSIONS);
        if (ext) {
            const char* e = reinterpret_cast<const char*>(ext);
            bool listed = ExtensionListed(e, "GL_APPLE_texture_2D_limited_npot") ||
                          ExtensionListed(e, "GL_ARB_texture_non_power_of_two");
            // Not listed: a texture of a size that is no power of two must accept an upload.
            g_context.npot = listed || UploadAccepted(GL_LINEAR, 0, 258, 258) ? 1 : 0;
        }
    }
    // The probe above still runs once, so the answer without the override stays the driver's.
    if (g_context.npotForced >= 0) return g_context.npotForced > 0;
    return g_context.npot > 0;
}

bool IsAutoMipmapSupported() {
    // Asked only by textures that want the driver's mipmaps: the probe makes the driver
    // generate levels, which on a software renderer first compiles a shader (tens of
    // milliseconds), so it must not run for a program that never needs them.
    if (g_context.autoMipmap < 0 && g_gl->getString(GL_EXTENSIONS)) {
        // Automatic mipmaps: a mipmapping filter with generation on must accept an upload.
        g_context.autoMipmap = UploadAccepted(GL_LINEAR_MIPMAP_NEAREST, 1, 256, 128) ? 1 : 0;
    }
    return g_context.autoMipmap > 0;
}
}  // namespace RAL
