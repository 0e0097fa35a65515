#pragma once
// Process-wide display metrics tested by the conditional sections of XML files
// (<os value="..."> / <notos value="...">).
//
// The game manager publishes them on every resize; the main window fixes the
// density once at start-up. Until the first publication the larger dimension is
// 1024 and the aspect class is 0 (4:3). Single-threaded, like the whole engine.

class DisplayMetrics {
public:
    // Aspect classes; only the even (landscape) ones are chosen on this platform.
    enum Aspect {
        Aspect_4x3 = 0,
        Aspect_3x4 = 1,
        Aspect_3x2 = 2,
        Aspect_2x3 = 3,
        Aspect_16x9 = 4,
        Aspect_9x16 = 5,
        Aspect_16x10 = 6,
        Aspect_10x16 = 7,
        AspectClassCount = 8
    };

    // Larger of the display's width and height in pixels.
    static int LargerDimension() { return s_largerDimension; }
    // Dots per inch (240 on this platform).
    static int Density() { return s_density; }
    // One of Aspect.
    static int AspectClass() { return s_aspectClass; }

    // Records a display-size change: the larger dimension and the aspect class of
    // (width / pixelScale) / height.
    static void Publish(int width, int height, float pixelScale);
    static void SetDensity(int dotsPerInch) { s_density = dotsPerInch; }
    // Sets every value directly (tests and tools that fake a display).
    static void Set(int largerDimension, int density, int aspectClass);
    // Back to the start-up values (1024, 240, class 0).
    static void Reset();

    // The landscape class whose ratio is nearest to (width / pixelScale) / height;
    // ties go to the lower class, a height that is not positive gives class 0.
    static int ClassifyAspect(int width, int height, float pixelScale);
    // Width-to-height ratio of a class, as the 32-bit float the classification uses.
    static float AspectRatio(int aspectClass);

private:
    static int s_largerDimension;
    static int s_density;
    static int s_aspectClass;
};
