// The texel program: one fragment program, made once per context, that takes a texture's texels as
// they are. Vertices still go through the fixed-function stage (matrices, texture coordinates).
//
// It is an ARB fragment program rather than a GLSL one: Mesa handles both alike once made, but
// compiling GLSL brings in its compiler and built-in function library, several megabytes that
// stay for the life of the process.
#include "platform/RAL_local.h"

#include <cstring>

namespace RAL {
using namespace detail;

namespace {
const char kProgramText[] =
    "!!ARBfp1.0\n"
    "TEX result.color, fragment.texcoord[0], texture[0], 2D;\n"
    "END\n";

GLuint Make() {
    const GLubyte* e = g_gl->getString(GL_EXTENSIONS);
    if (!e || !ExtensionListed(reinterpret_cast<const char*>(e), "GL_ARB_fragment_program")) return 0;
    GLuint program = 0;
    g_gl->genPrograms(1, &program);
    if (!program) return 0;
    g_gl->bindProgram(GL_FRAGMENT_PROGRAM_ARB, program);
    g_gl->programString(GL_FRAGMENT_PROGRAM_ARB, kProgramText);
    // The driver names the position of the first error in the text, or -1 when it took it.
    if (g_gl->programErrorPosition() != -1) {
        g_gl->deletePrograms(1, &program);
        return 0;
    }
    return program;
}
}  // namespace

bool IsTexelProgramSupported() {
    if (g_context.texelProgramState == 0) {
        g_context.texelProgram = Make();
        g_context.texelProgramState = g_context.texelProgram ? 2 : 1;
    }
    return g_context.texelProgramState == 2;
}

void UseTexelProgram(bool on) {
    if (on == g_context.texelProgramInUse) return;
    if (on && !IsTexelProgramSupported()) return;
    g_context.texelProgramInUse = on;
    // The program stays bound; enabling fragment programs puts it in the fixed-function
    // fragment stage's place.
    if (on)
        g_gl->enable(GL_FRAGMENT_PROGRAM_ARB);
    else
        g_gl->disable(GL_FRAGMENT_PROGRAM_ARB);
}
}  // namespace RAL
