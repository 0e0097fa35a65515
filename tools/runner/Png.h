#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace runner {
// Encodes an RGB565 picture as an 8-bit RGB PNG into `out`. Returns false on any failure.
bool encodePng565(const uint16_t* pixels, int width, int height, std::vector<uint8_t>& out);
// Writes it to `path` as a whole: a reader (or the next run after a killed one) finds the old
// file or the complete new one, never a part. Returns false on any failure.
bool writePng565(const std::string& path, const uint16_t* pixels, int width, int height);
}  // namespace runner
