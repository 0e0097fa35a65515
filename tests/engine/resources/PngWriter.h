#pragma once
// Encodes RGBA pixels as a PNG in memory (libpng's simplified writer), for texture tests that
// need an image of an exact size and content.

#include <png.h>

#include <cstring>
#include <vector>

namespace testfiles {
inline std::vector<unsigned char> EncodePNG(const std::vector<unsigned char>& rgba, int w, int h) {
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = (png_uint_32)w;
    img.height = (png_uint_32)h;
    img.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    std::vector<unsigned char> out;
    if (!png_image_write_to_memory(&img, nullptr, &size, 0, rgba.data(), 0, nullptr)) return out;
    out.resize(size);
    if (!png_image_write_to_memory(&img, out.data(), &size, 0, rgba.data(), 0, nullptr)) out.clear();
    out.resize(size);
    return out;
}

inline std::vector<unsigned char> Pattern(int w, int h, unsigned int seed) {
    std::vector<unsigned char> px((size_t)w * h * 4);
    for (auto& b : px) {
        seed = seed * 1664525u + 1013904223u;
        b = (unsigned char)(seed >> 24);
    }
    return px;
}
}  // namespace testfiles
