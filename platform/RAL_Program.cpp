// The blit program: the one shading program of the game, drawing a textured quad with nothing but
// its texels. It reads the fixed-function inputs (vertex and texture-coordinate arrays, the
// matrices the layer uploads), so drawing code sets up a quad exactly as for the fixed-function
// pipeline and only switches the program on around the draw.
#include "platform/RAL_local.h"

#include <stdlib.h>

namespace RAL {
using namespace detail;

namespace {
// GLSL 1.10, which every OpenGL 2.0 driver compiles. ftransform() places the vertices exactly as
// the fixed-function pipeline does, so the program covers the same pixels as the quad it replaces.
const char kVertexText[] =
    "#version 110\n"
    "varying vec2 uv;\n"
    "void main() {\n"
    "    uv = gl_MultiTexCoord0.xy;\n"
    "    gl_Position = ftransform();\n"
    "}\n";
// The sampler is left at its linked value 0: texture unit 0, where the layer binds every texture.
const char kFragmentText[] =
    "#version 110\n"
    "uniform sampler2D picture;\n"
    "varying vec2 uv;\n"
    "void main() {\n"
    "    gl_FragColor = texture2D(picture, uv);\n"
    "}\n";

// A compiled shader, or 0 (nothing left behind) when the driver refuses the text.
GLuint Compile(GLenum type, const char* text) {
    GLuint shader = g_gl->createShader(type);
    if (!shader) return 0;
    g_gl->shaderSource(shader, 1, &text, nullptr);
    g_gl->compileShader(shader);
    GLint ok = 0;
    g_gl->getShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        g_gl->deleteShader(shader);
        return 0;
    }
    return shader;
}
}  // namespace

bool IsProgramSupported() {
    // Asked rarely (when a screen makes its picture's state), so the answer is not kept: a test
    // that installs another table gets that table's answer.
    const GLubyte* v = g_gl->getString(GL_VERSION);
    return v && atoi(reinterpret_cast<const char*>(v)) >= 2;
}

unsigned int CreateBlitProgram() {
    if (!IsProgramSupported()) return 0;
    GLuint vertex = Compile(GL_VERTEX_SHADER, kVertexText);
    GLuint fragment = vertex ? Compile(GL_FRAGMENT_SHADER, kFragmentText) : 0;
    GLuint program = fragment ? g_gl->createProgram() : 0;
    if (program) {
        g_gl->attachShader(program, vertex);
        g_gl->attachShader(program, fragment);
        g_gl->linkProgram(program);
        GLint ok = 0;
        g_gl->getProgramiv(program, GL_LINK_STATUS, &ok);
        if (!ok) {
            g_gl->deleteProgram(program);
            program = 0;
        }
    }
    // The shaders stay alive while attached to the program; deleting them here lets them go
    // with it.
    if (vertex) g_gl->deleteShader(vertex);
    if (fragment) g_gl->deleteShader(fragment);
    return program;
}

void DeleteProgram(unsigned int& program) {
    if (!program) return;
    g_gl->deleteProgram(program);
    program = 0;
}

void UseProgram(unsigned int program) {
    g_gl->useProgram(program);
}
}  // namespace RAL
