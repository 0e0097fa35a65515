// Screen metrics: where the picture goes inside the window (letterboxing), pointer positions as
// fractions of the viewport, and scissor boxes from fractional rectangles.
#include "platform/RAL_local.h"

namespace RAL {
namespace detail {
Metrics g_metrics;

// Zeroes the window, design and fitted sizes and sets the pixel scale to 1. Until FitViewport
// runs, WindowToViewport leaves positions in pixels and the clip functions give empty boxes.
void ResetMetrics() {
    g_metrics = Metrics{0, 0, 0.0f, 0.0f, 1.0f, 0, 0, {0, 0, 0, 0}};
}
}  // namespace detail

using namespace detail;

void SetScreenMetrics(int windowWidth, int windowHeight, float designWidth, float designHeight, float pixelScale) {
    g_metrics.windowWidth = windowWidth;
    g_metrics.windowHeight = windowHeight;
    g_metrics.designWidth = designWidth;
    g_metrics.designHeight = designHeight;
    g_metrics.pixelScale = pixelScale;
}

// Centres a viewport in the window, stores it in fitted and applies it. With designArea the box is
// the design size, with the width times the pixel scale. Otherwise a negative aspect takes the
// design size as it is. Any other aspect takes the design height and the width it implies, or the
// design width if that is narrower: design 800x600 at aspect 2.0 gives a width of 1200, over 800,
// so 800x400.
void FitViewport(double aspect, bool designArea) {
    Metrics& m = g_metrics;
    m.designWidthInt = static_cast<int>(m.designWidth);
    m.designHeightInt = static_cast<int>(m.designHeight);
    int x, y, w, h;
    if (designArea) {
        float wf = m.pixelScale * m.designWidth;
        float hf = m.designHeight;
        w = static_cast<int>(wf);
        h = static_cast<int>(hf);
        x = static_cast<int>((m.windowWidth - wf) * 0.5f);
        y = static_cast<int>((m.windowHeight - hf) * 0.5f);
    } else {
        if (aspect < 0) {
            w = static_cast<int>(m.designWidth);
            h = static_cast<int>(m.designHeight);
        } else {
            w = static_cast<int>(m.designHeight * aspect);
            h = static_cast<int>(m.designHeight);
            if (m.designWidth < w) {
                w = static_cast<int>(m.designWidth);
                h = static_cast<int>(m.designWidth / aspect);
            }
        }
        // Clamped before the pixel scale, so an extreme aspect still leaves at least one pixel
        // each way at scale 1.
        if (w == 0) w = 1;
        if (h == 0) h = 1;
        // Only the width takes the pixel scale; the height and the centring offsets stay in window
        // pixels.
        w = static_cast<int>(w * m.pixelScale);
        x = (m.windowWidth - w) / 2;
        y = (m.windowHeight - h) / 2;
    }
    m.fitted[0] = x;
    m.fitted[1] = y;
    m.fitted[2] = w;
    m.fitted[3] = h;
    ApplyViewport();
}

void ApplyViewport() {
    Viewport(g_metrics.fitted[0], g_metrics.fitted[1], g_metrics.fitted[2], g_metrics.fitted[3]);
}

// Turns a window position into a fraction of the fitted viewport. With relative the values are a
// movement, so the origin is not subtracted.
void WindowToViewport(float& x, float& y, bool relative) {
    const int* v = g_metrics.fitted;
    if (!relative) {
        x -= v[0];
        y -= v[1];
    }
    // A viewport is never empty once fitted; before that the position is left in pixels.
    if (v[2] > 0) x /= v[2];
    if (v[3] > 0) y /= v[3];
}

void GetDesignSize(int& width, int& height) {
    width = g_metrics.designWidthInt;
    height = g_metrics.designHeightInt;
}

void GetViewportSize(int& width, int& height) {
    width = g_metrics.fitted[2];
    height = g_metrics.fitted[3];
}

void GetViewport(int& x, int& y, int& width, int& height) {
    x = g_metrics.fitted[0];
    y = g_metrics.fitted[1];
    width = g_metrics.fitted[2];
    height = g_metrics.fitted[3];
}

void GetWindowSize(int& width, int& height) {
    width = g_metrics.windowWidth;
    height = g_metrics.windowHeight;
}

float GetPixelScale() {
    return g_metrics.pixelScale;
}

namespace {
// A clip rectangle comes from layout files: a wild size or a NaN must give a wild but valid
// scissor box, not an out-of-range float-to-int conversion.
int ToPixel(float v) {
    // The limit, 2 to the 24th, is far inside int range, so the casts below cannot overflow.
    const float limit = 16777216.0f;
    // Only NaN compares unequal to itself.
    if (!(v == v)) return 0;
    if (v > limit) return static_cast<int>(limit);
    if (v < -limit) return static_cast<int>(-limit);
    return static_cast<int>(v);
}
}  // namespace

// Fractions of the fitted viewport, with top measured downward, become OpenGL's bottom-up scissor.
// Viewport 0,0,800,600 with top 0.25 and height 0.5 gives y = 600 - (150 + 300) = 150 and a height
// of 300.
void SetClipRect(float left, float top, float width, float height) {
    const float vx = static_cast<float>(g_metrics.fitted[0]);
    const float vy = static_cast<float>(g_metrics.fitted[1]);
    const float vw = static_cast<float>(g_metrics.fitted[2]);
    const float vh = static_cast<float>(g_metrics.fitted[3]);
    Scissor(ToPixel(vx + vw * left), ToPixel(vy + vh - (vh * top + vh * height)), ToPixel(vw * width),
            ToPixel(vh * height));
}

// Same mapping as SetClipRect, but over the viewport last passed to Viewport. Adding 0.5 before
// truncation rounds positive coordinates to the nearest pixel.
void ScissorRect(float left, float top, float width, float height) {
    const float vx = static_cast<float>(g_state.viewport[0]);
    const float vy = static_cast<float>(g_state.viewport[1]);
    const float vw = static_cast<float>(g_state.viewport[2]);
    const float vh = static_cast<float>(g_state.viewport[3]);
    Scissor(ToPixel(vx + vw * left + 0.5f), ToPixel(vy + vh - (vh * top + vh * height) + 0.5f),
            ToPixel(vw * width + 0.5f), ToPixel(vh * height + 0.5f));
}
}  // namespace RAL
