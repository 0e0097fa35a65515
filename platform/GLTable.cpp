#include "platform/GLTable.h"

#include <SDL.h>

#include <cstring>

namespace {
// Null entries: accept anything, change nothing, report nothing.
void NullEnum(GLenum) {}
void NullColor(GLfloat, GLfloat, GLfloat, GLfloat) {}
void NullEnum2(GLenum, GLenum) {}
void NullBool(GLboolean) {}
void NullPointer(GLint, GLenum, GLsizei, const void*) {}
void NullNormalPointer(GLenum, GLsizei, const void*) {}
void NullVoid() {}
void NullMatrix(const GLfloat*) {}
void NullDrawArrays(GLenum, GLint, GLsizei) {}
void NullDrawElements(GLenum, GLsizei, GLenum, const void*) {}
void NullRect(GLint, GLint, GLsizei, GLsizei) {}
void NullBits(GLbitfield) {}
void NullEnumEnumInt(GLenum, GLenum, GLint) {}
void NullEnumInt(GLenum, GLint) {}
void NullGen(GLsizei n, GLuint* ids) {
    for (GLsizei i = 0; i < n; i++) ids[i] = 0;
}
void NullDelete(GLsizei, const GLuint*) {}
void NullBind(GLenum, GLuint) {}
void NullTexImage(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*) {}
void NullTexSubImage(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*) {}
void NullAttach(GLenum, GLenum, GLenum, GLuint, GLint) {}
GLenum NullStatus(GLenum) {
    return 0;
}
const GLubyte* NullString(GLenum) {
    return nullptr;
}
GLenum NullError() {
    return GL_NO_ERROR;
}
void NullProgramText(GLenum, const char*) {}
GLint NullErrorPosition() {
    return 0;
}
void NullReadPixels(GLint, GLint, GLsizei w, GLsizei h, GLenum, GLenum, void* data) {
    if (data && w > 0 && h > 0) memset(data, 0, size_t(w) * size_t(h) * 4);
}
void NullSwap(void*) {}
int NullInterval(int) {
    return -1;
}
// The pointer belongs to the window system, not to the context: it can be shown or hidden
// with or without a context (SDL ignores the call when its video part is not running).
int SdlCursor(int toggle) {
    return SDL_ShowCursor(toggle ? SDL_ENABLE : SDL_DISABLE);
}

const GLTable s_null = {
    NullEnum,        NullEnum,        NullEnum,          NullEnum,       NullColor,         NullEnum2,    NullBool,
    NullEnum,        NullPointer,     NullPointer,       NullPointer,    NullNormalPointer, NullEnum,     NullVoid,
    NullMatrix,      NullDrawArrays,  NullDrawElements,  NullRect,       NullColor,         NullBits,     NullRect,
    NullEnum2,       NullEnumEnumInt, NullEnumInt,       NullGen,        NullDelete,        NullBind,     NullTexImage,
    NullTexSubImage, NullEnumEnumInt, NullString,        NullError,      NullSwap,          NullInterval, SdlCursor,
    NullGen,         NullDelete,      NullBind,          NullAttach,     NullStatus,        NullGen,      NullDelete,
    NullBind,        NullProgramText, NullErrorPosition, NullReadPixels,
};

// The framebuffer entries are GLEW's pointers, known only once GLEW ran on a context: each call
// takes the core entry, or the extension's when the driver only has that.
void RealGenFramebuffers(GLsizei n, GLuint* ids) {
    if (glGenFramebuffers)
        glGenFramebuffers(n, ids);
    else if (glGenFramebuffersEXT)
        glGenFramebuffersEXT(n, ids);
    else
        for (GLsizei i = 0; i < n; i++) ids[i] = 0;
}
void RealDeleteFramebuffers(GLsizei n, const GLuint* ids) {
    if (glDeleteFramebuffers)
        glDeleteFramebuffers(n, ids);
    else if (glDeleteFramebuffersEXT)
        glDeleteFramebuffersEXT(n, ids);
}
void RealBindFramebuffer(GLenum target, GLuint id) {
    if (glBindFramebuffer)
        glBindFramebuffer(target, id);
    else if (glBindFramebufferEXT)
        glBindFramebufferEXT(target, id);
}
void RealFramebufferTexture2D(GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level) {
    if (glFramebufferTexture2D)
        glFramebufferTexture2D(target, attachment, textarget, texture, level);
    else if (glFramebufferTexture2DEXT)
        glFramebufferTexture2DEXT(target, attachment, textarget, texture, level);
}
GLenum RealCheckFramebufferStatus(GLenum target) {
    if (glCheckFramebufferStatus) return glCheckFramebufferStatus(target);
    if (glCheckFramebufferStatusEXT) return glCheckFramebufferStatusEXT(target);
    return 0;
}

// The fragment-program entries are GLEW's pointers too, null on a driver without the extension.
void RealGenPrograms(GLsizei n, GLuint* ids) {
    if (glGenProgramsARB)
        glGenProgramsARB(n, ids);
    else
        for (GLsizei i = 0; i < n; i++) ids[i] = 0;
}
void RealDeletePrograms(GLsizei n, const GLuint* ids) {
    if (glDeleteProgramsARB) glDeleteProgramsARB(n, ids);
}
void RealBindProgram(GLenum target, GLuint id) {
    if (glBindProgramARB) glBindProgramARB(target, id);
}
void RealProgramString(GLenum target, const char* text) {
    if (glProgramStringARB) glProgramStringARB(target, GL_PROGRAM_FORMAT_ASCII_ARB, (GLsizei)strlen(text), text);
}
GLint RealProgramErrorPosition() {
    GLint position = 0;
    glGetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &position);
    return position;
}

// The window-system entries wrap SDL so that the table keeps plain C signatures.
void RealSwap(void* window) {
    if (window) SDL_GL_SwapWindow(static_cast<SDL_Window*>(window));
}
int RealInterval(int interval) {
    return SDL_GL_SetSwapInterval(interval);
}

// glLoadIdentity and friends are plain exports of libGL for every function used here
// (all are OpenGL 1.1), so their addresses are valid whatever context is current.
const GLTable s_real = {
    glEnable,
    glDisable,
    glEnableClientState,
    glDisableClientState,
    glColor4f,
    glBlendFunc,
    glDepthMask,
    glShadeModel,
    glVertexPointer,
    glTexCoordPointer,
    glColorPointer,
    glNormalPointer,
    glMatrixMode,
    glLoadIdentity,
    glLoadMatrixf,
    glDrawArrays,
    glDrawElements,
    glViewport,
    glClearColor,
    glClear,
    glScissor,
    glHint,
    glTexEnvi,
    glPixelStorei,
    glGenTextures,
    glDeleteTextures,
    glBindTexture,
    glTexImage2D,
    glTexSubImage2D,
    glTexParameteri,
    glGetString,
    glGetError,
    RealSwap,
    RealInterval,
    SdlCursor,
    RealGenFramebuffers,
    RealDeleteFramebuffers,
    RealBindFramebuffer,
    RealFramebufferTexture2D,
    RealCheckFramebufferStatus,
    RealGenPrograms,
    RealDeletePrograms,
    RealBindProgram,
    RealProgramString,
    RealProgramErrorPosition,
    glReadPixels,
};
}  // namespace

const GLTable* g_gl = &s_null;

const GLTable* GLTable_Install(const GLTable* table) {
    const GLTable* old = g_gl;
    g_gl = table ? table : &s_null;
    return old;
}

void GLTable_UseReal() {
    g_gl = &s_real;
}

const GLTable& GLTable_Null() {
    return s_null;
}

bool GLTable_IsReal() {
    return g_gl == &s_real;
}
