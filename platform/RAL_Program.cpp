// The texel program: one shader program, made once per context, that draws a texture's texels as
// they are. Its program binding is immediate state, like a render target's.
#include "platform/RAL_local.h"

#include <cstdlib>

namespace RAL {
using namespace detail;

namespace {
// GLSL 1.10 with the compatibility built-ins, so the layer's matrices and client arrays feed it
// as they feed the fixed-function stages.
const char kVertexText[] =
    "void main() {\n"
    "    gl_Position = ftransform();\n"
    "    gl_TexCoord[0] = gl_TextureMatrix[0] * gl_MultiTexCoord0;\n"
    "}\n";
const char kFragmentText[] =
    "uniform sampler2D texels;\n"
    "void main() {\n"
    "    gl_FragColor = texture2D(texels, gl_TexCoord[0].xy);\n"
    "}\n";

GLuint Compile(GLenum type, const char* text) {
    const GLuint shader = g_gl->createShader(type);
    if (!shader) return 0;
    g_gl->shaderSource(shader, text);
    g_gl->compileShader(shader);
    if (g_gl->shaderStatus(shader)) return shader;
    g_gl->deleteShader(shader);
    return 0;
}

GLuint Make() {
    // Shaders are core from OpenGL 2.0 on; the version text starts with "major.minor".
    const GLubyte* v = g_gl->getString(GL_VERSION);
    if (!v || atoi(reinterpret_cast<const char*>(v)) < 2) return 0;
    const GLuint vertex = Compile(GL_VERTEX_SHADER, kVertexText);
    const GLuint fragment = vertex ? Compile(GL_FRAGMENT_SHADER, kFragmentText) : 0;
    GLuint program = fragment ? g_gl->createProgram() : 0;
    if (program) {
        g_gl->attachShader(program, vertex);
        g_gl->attachShader(program, fragment);
        g_gl->linkProgram(program);
        if (!g_gl->programStatus(program)) {
            g_gl->deleteProgram(program);
            program = 0;
        }
    }
    // Attached shaders live on with the program; deleting them now frees them with it.
    if (vertex) g_gl->deleteShader(vertex);
    if (fragment) g_gl->deleteShader(fragment);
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
    g_gl->useProgram(on ? g_context.texelProgram : 0);
}
}  // namespace RAL
