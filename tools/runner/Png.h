#pragma once
#include <cstdint>
#include <string>

namespace runner {
// Writes an RGB565 picture as an 8-bit RGB PNG. Returns false on any failure.
bool writePng565(const std::string& path, const uint16_t* pixels, int width, int height);
}  // namespace runner
