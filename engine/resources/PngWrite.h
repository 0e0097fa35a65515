#pragma once
// PNG files of pictures the program makes itself: screenshots, the runner's frames, the forge's
// contact sheets, the layout viewer's pictures. The writer is a library of its own beside the
// image decoders, so that tools without a window (the forge, the runner) can use it without the
// texture pipeline and its OpenGL.
//
// Every picture is written as 8-bit RGB without interlacing: what a screenshot needs, and what the
// decoders read back exactly.

#include <stddef.h>
#include <stdint.h>

#include <vector>

enum {
    PngWrite_MaxSide = 65535,  // far above any window or contact sheet; libpng's own limit is higher
};

// The pixels handed to the writer: rows top first and tightly packed.
enum PngPixels {
    PngPixels_RGB565 = 0,  // one 16-bit word a pixel in the machine's order: red in the top 5 bits
    PngPixels_RGB,         // three bytes a pixel
    PngPixels_RGBA,        // four bytes a pixel; the alpha byte is left out of the file
};

// Encodes width x height pixels into `out` (replacing what it held). False, with `out` empty, for
// null pixels, a side below 1 or above PngWrite_MaxSide, or a picture libpng refuses.
bool EncodePNG(const void* pixels, int width, int height, PngPixels layout, std::vector<uint8_t>& out);

// Encodes and writes the file whole: a reader finds the old file or the complete new one, never a
// part. False on any failure.
bool WritePNG(const char* path, const void* pixels, int width, int height, PngPixels layout);

// Widens `count` RGB565 pixels to three bytes each, repeating each channel's high bits in its low
// ones (so 0 stays 0 and full stays 255).
void ExpandRGB565(const uint16_t* pixels, size_t count, uint8_t* rgb);
