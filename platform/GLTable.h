// The OpenGL entry points the render layer uses, reached through one table of function pointers.
//
// Only RAL calls through this table. Three tables exist:
//   - the null table, active while no context exists: every OpenGL entry does nothing and queries
//     return zero, so engine code that draws before the window exists (or in tests without a
//     display) is harmless; the pointer entry still reaches SDL, since the cursor needs no context;
//   - the real table, filled by GLTable_UseReal() once a context is current;
//   - any table a test installs with GLTable_Install() (a recorder that logs the calls).
// Besides the GL 1.x functions (and the framebuffer-object and fragment-program entries at the end) the table carries the three window-system calls the layer makes
// (buffer swap, swap interval, cursor visibility), so that a recorder sees them as well.
#pragma once

#include <GL/glew.h>

struct GLTable {
    // Capabilities, client arrays and the current colour.
    void (*enable)(GLenum cap);
    void (*disable)(GLenum cap);
    void (*enableClientState)(GLenum array);
    void (*disableClientState)(GLenum array);
    void (*color4f)(GLfloat r, GLfloat g, GLfloat b, GLfloat a);
    void (*blendFunc)(GLenum src, GLenum dst);
    void (*depthMask)(GLboolean flag);
    void (*shadeModel)(GLenum mode);

    // Array pointers.
    void (*vertexPointer)(GLint size, GLenum type, GLsizei stride, const void* ptr);
    void (*texCoordPointer)(GLint size, GLenum type, GLsizei stride, const void* ptr);
    void (*colorPointer)(GLint size, GLenum type, GLsizei stride, const void* ptr);
    void (*normalPointer)(GLenum type, GLsizei stride, const void* ptr);

    // Matrices.
    void (*matrixMode)(GLenum mode);
    void (*loadIdentity)();
    void (*loadMatrixf)(const GLfloat* m);

    // Drawing.
    void (*drawArrays)(GLenum mode, GLint first, GLsizei count);
    void (*drawElements)(GLenum mode, GLsizei count, GLenum type, const void* indices);

    // Immediate state.
    void (*viewport)(GLint x, GLint y, GLsizei w, GLsizei h);
    void (*clearColor)(GLfloat r, GLfloat g, GLfloat b, GLfloat a);
    void (*clear)(GLbitfield mask);
    void (*scissor)(GLint x, GLint y, GLsizei w, GLsizei h);
    void (*hint)(GLenum target, GLenum mode);
    void (*texEnvi)(GLenum target, GLenum pname, GLint param);
    void (*pixelStorei)(GLenum pname, GLint param);

    // Textures.
    void (*genTextures)(GLsizei n, GLuint* ids);
    void (*deleteTextures)(GLsizei n, const GLuint* ids);
    void (*bindTexture)(GLenum target, GLuint id);
    void (*texImage2D)(GLenum target, GLint level, GLint internalFormat, GLsizei w, GLsizei h, GLint border,
                       GLenum format, GLenum type, const void* data);
    void (*texSubImage2D)(GLenum target, GLint level, GLint x, GLint y, GLsizei w, GLsizei h, GLenum format,
                          GLenum type, const void* data);
    void (*texParameteri)(GLenum target, GLenum pname, GLint param);

    // Queries (only strings and errors are ever read back).
    const GLubyte* (*getString)(GLenum name);
    GLenum (*getError)();

    // Window system: present the back buffer of the window the context lives on, set the swap
    // interval (returns 0 on success), show or hide the pointer (1 shown, 0 hidden).
    void (*swapWindow)(void* window);
    int (*swapInterval)(int interval);
    int (*showCursor)(int toggle);

    // Framebuffer objects (OpenGL 3.0, or the ARB or EXT extension before it): drawing into a
    // texture. The real entries reach whichever of the three the driver has; the render layer
    // asks IsRenderTargetSupported() before using them.
    void (*genFramebuffers)(GLsizei n, GLuint* ids);
    void (*deleteFramebuffers)(GLsizei n, const GLuint* ids);
    void (*bindFramebuffer)(GLenum target, GLuint id);
    void (*framebufferTexture2D)(GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level);
    GLenum (*checkFramebufferStatus)(GLenum target);

    // Fragment programs (the ARB_fragment_program extension), for the one program the render
    // layer makes. The real entries are GLEW's; on a driver without them they make nothing.
    void (*genPrograms)(GLsizei n, GLuint* ids);
    void (*deletePrograms)(GLsizei n, const GLuint* ids);
    void (*bindProgram)(GLenum target, GLuint id);
    void (*programString)(GLenum target, const char* text);
    // GL_PROGRAM_ERROR_POSITION_ARB: -1 when the last program text was accepted.
    GLint (*programErrorPosition)();

    // Read-back of the drawing destination (the render layer asks for RGBA bytes only; the null
    // entry answers with transparent black).
    void (*readPixels)(GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type, void* data);
};

// The table in use. Never null.
extern const GLTable* g_gl;

// Installs a table and returns the one it replaces. Passing null installs the null table.
const GLTable* GLTable_Install(const GLTable* table);

// Installs the table of the real OpenGL library and SDL window system (call with a current context).
void GLTable_UseReal();

// The table whose entries do nothing; useful as a base for partial recorders.
const GLTable& GLTable_Null();

// Whether the real table is the one in use.
bool GLTable_IsReal();
