#pragma once
// One hidden SDL window with a real OpenGL context made through the render layer (Mesa under
// Xvfb), for the test programs that draw and read the picture back. A fixture opens it in
// SetUpTestSuite and closes it in TearDownTestSuite:
//
//   static void SetUpTestSuite() { ASSERT_TRUE(s_gl.Open(640, 480, "name")); }
//   static void TearDownTestSuite() { s_gl.Close(); }
//
// Opening starts SDL's video, brings the render layer back to its state before any context,
// makes the window and the context (a "go on anyway?" box is answered yes and counted), and
// prepares the first drawing (PrepareFrame). Closing destroys both, quits SDL and resets the
// layer again, so the next suite starts clean.
//
// Mesa's drivers are loaded with dlopen and leave allocations LeakSanitizer cannot attribute:
// the leak checker pauses while a window is open (the GL test programs also run without it).
#include "platform/MessageBox.h"
#include "platform/RAL.h"

#include <GL/glew.h>
#include <SDL.h>
#include <cstdlib>
#include <gtest/gtest.h>
#include <vector>

extern "C" {
void __lsan_disable() __attribute__((weak));
void __lsan_enable() __attribute__((weak));
}

namespace testgl {

class GLWindow {
public:
    // False, with the reason recorded as a test failure, when there is no display or no context.
    bool Open(int width, int height, const char* title) {
        Close();
        if (!std::getenv("DISPLAY")) {
            ADD_FAILURE() << "needs a display: run under xvfb-run";
            return false;
        }
        // SDL keeps its D-Bus connection past SDL_Quit unless asked.
        SDL_SetHint("SDL_SHUTDOWN_DBUS_ON_QUIT", "1");
        if (__lsan_disable) __lsan_disable();
        m_lsanPaused = true;
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            ADD_FAILURE() << SDL_GetError();
            return false;
        }
        m_sdl = true;
        RAL::ResetModule();
        RAL::SetWindowAttributes();
        m_window = SDL_CreateWindow(title, 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!m_window) {
            ADD_FAILURE() << SDL_GetError();
            return false;
        }
        m_width = width;
        m_height = height;
        s_boxes = 0;
        MessageBox_SetHandler(CountBox);
        const char* version = RAL::CreateContext(m_window);
        MessageBox_SetHandler(nullptr);
        if (!version || !RAL::HasContext()) {
            ADD_FAILURE() << "no OpenGL context";
            return false;
        }
        PrepareFrame();
        return true;
    }

    void Close() {
        if (RAL::HasContext()) RAL::DestroyContext();
        if (m_window) SDL_DestroyWindow(m_window);
        m_window = nullptr;
        if (m_sdl) SDL_Quit();
        m_sdl = false;
        RAL::ResetModule();
        if (m_lsanPaused && __lsan_enable) __lsan_enable();
        m_lsanPaused = false;
    }

    // The layer's starting state over the whole window: metrics, viewport, a black clear of
    // every buffer, and a projection with one unit per pixel from the top-left corner.
    void PrepareFrame() const {
        RAL::InitState();
        RAL::SetScreenMetrics(m_width, m_height, (float)m_width, (float)m_height, 1);
        RAL::FitViewport(-1, false);
        RAL::ClearColor(0, 0, 0, 1);
        RAL::Clear(RAL::Clear_All);
        RAL::SetMatrixMode(RAL::Matrix_Projection);
        RAL::LoadIdentity();
        RAL::Ortho(0, (float)m_width, (float)m_height, 0, -1, 1);
        RAL::SetMatrixMode(RAL::Matrix_ModelView);
        RAL::LoadIdentity();
    }

    // The back buffer as OpenGL gives it: RGBA, bottom row first.
    std::vector<unsigned char> ReadBack() const {
        std::vector<unsigned char> pixels((size_t)m_width * m_height * 4);
        glReadPixels(0, 0, m_width, m_height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }
    // The RGBA pixel at a top-left-origin position of a ReadBack picture.
    const unsigned char* At(const std::vector<unsigned char>& pixels, int x, int y) const {
        return &pixels[((size_t)(m_height - 1 - y) * m_width + x) * 4];
    }

    SDL_Window* Window() const { return m_window; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    // How many message boxes the context's creation asked (llvmpipe counts as usable: none).
    static int Boxes() { return s_boxes; }

private:
    static MessageBox_Answer CountBox(const char*, const char*, MessageBox_Buttons) {
        s_boxes++;
        return MessageBox_AnswerYes;
    }

    SDL_Window* m_window = nullptr;
    int m_width = 0, m_height = 0;
    bool m_sdl = false;
    bool m_lsanPaused = false;
    static inline int s_boxes = 0;
};

}  // namespace testgl
