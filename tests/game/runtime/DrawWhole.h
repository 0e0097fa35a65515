#pragma once
// The read-back tests' frame: the window prepared (tests/support/GLWindow.h), then the runtime's
// whole uploaded picture drawn into a destination given in window pixels from the top left.
#include "game/runtime/Manager.h"
#include "tests/support/GLWindow.h"

inline void DrawWhole(kv::Manager& m, const testgl::GLWindow& gl, int x0, int y0, int w, int h) {
    gl.PrepareFrame();
    float u0, v0, u1, v1;
    m.pictureTextureRect(u0, v0, u1, v1);
    m.setTextureRect(u0, v0, u1, v1);
    m.setDestination((float)x0, (float)y0, (float)(x0 + w), (float)(y0 + h));
    m.draw();
}
