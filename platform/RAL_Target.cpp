// Render targets: framebuffer objects that draw into a texture. Their binding is immediate state
// (like the viewport): drawing code binds a target, draws, and binds the window again. Read-back
// takes pixels from whichever destination is bound.
#include "platform/RAL_local.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace RAL {
using namespace detail;

namespace detail {
bool ExtensionListed(const char* list, const char* name) {
    const size_t n = strlen(name);
    for (const char* p = strstr(list, name); p; p = strstr(p + 1, name))
        if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
    return false;
}
}  // namespace detail

bool IsRenderTargetSupported() {
    if (g_context.targets == 0) {
        const GLubyte* v = g_gl->getString(GL_VERSION);
        const GLubyte* e = g_gl->getString(GL_EXTENSIONS);
        // The version text starts with "major.minor"; a compatibility context of 3.0 or later
        // has framebuffer objects in its core.
        const bool core = v && atoi(reinterpret_cast<const char*>(v)) >= 3;
        const char* list = e ? reinterpret_cast<const char*>(e) : "";
        const bool listed =
            ExtensionListed(list, "GL_ARB_framebuffer_object") || ExtensionListed(list, "GL_EXT_framebuffer_object");
        g_context.targets = core || listed ? 2 : 1;
    }
    return g_context.targets == 2;
}

unsigned int CreateRenderTarget(unsigned int texture) {
    if (!texture || !IsRenderTargetSupported()) return 0;
    GLuint id = 0;
    g_gl->genFramebuffers(1, &id);
    if (!id) return 0;
    g_gl->bindFramebuffer(GL_FRAMEBUFFER, id);
    g_gl->framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    const GLenum status = g_gl->checkFramebufferStatus(GL_FRAMEBUFFER);
    g_gl->bindFramebuffer(GL_FRAMEBUFFER, 0);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        g_gl->deleteFramebuffers(1, &id);
        return 0;
    }
    return id;
}

void DeleteRenderTarget(unsigned int& target) {
    if (!target) return;
    GLuint id = target;
    g_gl->deleteFramebuffers(1, &id);
    target = 0;
}

void BindRenderTarget(unsigned int target) {
    g_gl->bindFramebuffer(GL_FRAMEBUFFER, target);
}

void GetCurrentViewport(int& x, int& y, int& width, int& height) {
    x = g_state.viewport[0];
    y = g_state.viewport[1];
    width = g_state.viewport[2];
    height = g_state.viewport[3];
}

bool ReadPixels(int x, int y, int w, int h, unsigned char* rgba) {
    if (w <= 0 || h <= 0 || !rgba) return false;
    // Rows of four bytes a pixel are whole words, so OpenGL's default pack alignment leaves no gaps.
    g_gl->readPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    // OpenGL's rows run bottom to top.
    const size_t row = size_t(w) * 4;
    std::vector<unsigned char> swap(row);
    for (int top = 0, bottom = h - 1; top < bottom; top++, bottom--) {
        unsigned char* a = rgba + size_t(top) * row;
        unsigned char* b = rgba + size_t(bottom) * row;
        memcpy(swap.data(), a, row);
        memcpy(a, b, row);
        memcpy(b, swap.data(), row);
    }
    return true;
}
}  // namespace RAL
