/*
 * Keeps the display metrics in static fields. It classifies a resized display by comparing its
 * scale-corrected width-to-height ratio with the landscape entries of a table indexed by aspect
 * class. Publish leaves the density unchanged.
 */
#include "engine/core/DisplayMetrics.h"

namespace {

// Indexed by the Aspect values, so even indices are landscape ratios and odd indices portrait.
const float kAspectRatios[DisplayMetrics::AspectClassCount] = {
    4.0f / 3.0f, 3.0f / 4.0f, 3.0f / 2.0f, 2.0f / 3.0f, 16.0f / 9.0f, 9.0f / 16.0f, 16.0f / 10.0f, 10.0f / 16.0f,
};

const int kStartLargerDimension = 1024;
const int kStartDensity = 240;

}  // namespace

int DisplayMetrics::s_largerDimension = kStartLargerDimension;
int DisplayMetrics::s_density = kStartDensity;
int DisplayMetrics::s_aspectClass = Aspect_4x3;

float DisplayMetrics::AspectRatio(int aspectClass) {
    // An out-of-range class falls back to the 4:3 ratio.
    if (aspectClass < 0 || aspectClass >= AspectClassCount) return kAspectRatios[0];
    return kAspectRatios[aspectClass];
}

int DisplayMetrics::ClassifyAspect(int width, int height, float pixelScale) {
    if (height <= 0) return Aspect_4x3;
    // For 1920 by 1080 at scale 1 the ratio is 1.778. The distances to 4:3, 3:2, 16:9 and 16:10
    // are 0.444, 0.278, 0 and 0.178, so class 4 wins.
    const float ratio = (float(width) / pixelScale) / float(height);
    int best = Aspect_4x3;
    float bestDistance = 100000.0f;
    // The display is always landscape here, so only the even classes compete.
    for (int c = 0; c < AspectClassCount; c += 2) {
        float d = ratio - kAspectRatios[c];
        if (d < 0) d = -d;
        if (d < bestDistance) {
            bestDistance = d;
            best = c;
        }
    }
    return best;
}

void DisplayMetrics::Publish(int width, int height, float pixelScale) {
    s_largerDimension = width > height ? width : height;
    s_aspectClass = ClassifyAspect(width, height, pixelScale);
}

void DisplayMetrics::Set(int largerDimension, int density, int aspectClass) {
    s_largerDimension = largerDimension;
    s_density = density;
    s_aspectClass = aspectClass;
}

void DisplayMetrics::Reset() {
    Set(kStartLargerDimension, kStartDensity, Aspect_4x3);
}
