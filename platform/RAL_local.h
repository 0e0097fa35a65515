// The render layer's module state, shared by its implementation files and nobody else.
#pragma once

#include "platform/GLTable.h"
#include "platform/RAL.h"

namespace RAL {
namespace detail {
// One array-pointer record; `applied` is what OpenGL last received, and `appliedValid`
// is false when that is unknown (so the next flush sends the record).
struct ArrayRecord {
    const void* pointer;
    int count;
    int type;
    int stride;
    const void* applied;
    bool appliedValid;
};

struct MatrixState {
    float current[16];
    bool identity;
    bool upload;
    int depth;
    float stack[MatrixStackDepth][16];
};

struct Context {
    SDL_Window* window;
    void* glContext;
    int npot;                   // -1 unknown, 0 no, 1 yes
    int npotForced;             // -1 the probe decides, 0 or 1 the answer whatever the driver can
    int autoMipmap;             // -1 unknown, 0 no, 1 yes
    int vsync;                  // -1 unknown, 0 off, 1 on
    int fullscreen;             // -1 unknown, 0 windowed, 1 full screen
    int targets;                // framebuffer objects: 0 unknown (also before any reset), 1 no, 2 yes
    int texelProgramState;      // 0 not asked yet, 1 not available, 2 made
    unsigned int texelProgram;  // its name while made
    bool texelProgramInUse;
    bool cursorShown;
};

struct RenderState {
    unsigned int capsWanted, capsApplied;
    bool capsDirty;
    unsigned int arraysWanted, arraysApplied;
    bool arraysDirty;
    ArrayRecord records[Array_Count];
    bool pointersDirty;
    float colorWanted[4], colorApplied[4];
    bool colorDirty;
    int blendWanted, blendApplied;
    bool depthWanted;
    int depthApplied;
    int shadeWanted, shadeApplied;

    int matrixMode;
    MatrixState matrices[Matrix_Count];

    int viewport[4];       // last Viewport call, bottom-left origin
    float clearColour[4];  // last ClearColor call (OpenGL starts at transparent black)
};

struct Metrics {
    int windowWidth, windowHeight;
    float designWidth, designHeight;
    float pixelScale;
    int designWidthInt, designHeightInt;
    int fitted[4];  // x, y, width, height
};

extern Context g_context;
extern RenderState g_state;
extern Metrics g_metrics;

// Whether a blank-separated extension list names `name` (a whole word of it).
bool ExtensionListed(const char* list, const char* name);

// Initial values of the render state and matrices (as before any context).
void ResetRenderState();
void ResetMatrices();
void ResetMetrics();
}  // namespace detail
}  // namespace RAL
