/*
 * Encodes RGB565, RGB or RGBA pixels as 8-bit RGB non-interlaced PNG in memory with libpng, then
 * writes the bytes to a file in one step. EncodePNG checks arguments and creates the libpng
 * structures. Encode makes the libpng calls under setjmp and pulls each row through RgbRow, which
 * either converts into a shared row buffer or points straight into RGB input. AppendBytes collects
 * the encoded bytes in a vector.
 */
#include "engine/resources/PngWrite.h"

#include "engine/core/Files.h"

#include <png.h>

namespace {
void AppendBytes(png_structp png, png_bytep data, png_size_t length) {
    // The io pointer is the output vector that Encode passed to png_set_write_fn.
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void FlushNothing(png_structp) {}

// One row of the picture as three bytes a pixel, in `row` unless the pixels already are.
const uint8_t* RgbRow(const void* pixels, int width, int y, PngPixels layout, std::vector<uint8_t>& row) {
    const size_t w = size_t(width);
    switch (layout) {
    case PngPixels_RGB565: ExpandRGB565(static_cast<const uint16_t*>(pixels) + w * y, w, row.data()); break;
    // RGB rows are already in the file's layout, so the source row is returned and the row buffer
    // is left untouched.
    case PngPixels_RGB: return static_cast<const uint8_t*>(pixels) + w * 3 * y;
    case PngPixels_RGBA: {
        const uint8_t* src = static_cast<const uint8_t*>(pixels) + w * 4 * y;
        for (size_t x = 0; x < w; x++) {
            row[x * 3 + 0] = src[x * 4 + 0];
            row[x * 3 + 1] = src[x * 4 + 1];
            row[x * 3 + 2] = src[x * 4 + 2];
        }
        break;
    }
    }
    return row.data();
}

// libpng leaves through longjmp on an error, so nothing with a destructor lives in this frame
// between setjmp and the end of the encoding.
bool Encode(png_structp png, png_infop info, const void* pixels, int width, int height, PngPixels layout,
            std::vector<uint8_t>& out, std::vector<uint8_t>& row) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, &out, AppendBytes, FlushNothing);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; y++) png_write_row(png, const_cast<uint8_t*>(RgbRow(pixels, width, y, layout, row)));
    png_write_end(png, nullptr);
    return true;
}
}  // namespace

void ExpandRGB565(const uint16_t* pixels, size_t count, uint8_t* rgb) {
    for (size_t i = 0; i < count; i++) {
        const unsigned p = pixels[i];
        // Worked value: 0xFFFF gives r=31, g=63, b=31, and 31<<3|31>>2 = 248|7 = 255, 63<<2|63>>4
        // = 252|3 = 255.
        const unsigned r = p >> 11, g = (p >> 5) & 63, b = p & 31;
        rgb[i * 3 + 0] = uint8_t(r << 3 | r >> 2);
        rgb[i * 3 + 1] = uint8_t(g << 2 | g >> 4);
        rgb[i * 3 + 2] = uint8_t(b << 3 | b >> 2);
    }
}

bool EncodePNG(const void* pixels, int width, int height, PngPixels layout, std::vector<uint8_t>& out) {
    out.clear();
    if (!pixels || width < 1 || height < 1 || width > PngWrite_MaxSide || height > PngWrite_MaxSide) return false;
    // The range check relies on the enum's order, with RGB565 first and RGBA last.
    if (layout < PngPixels_RGB565 || layout > PngPixels_RGBA) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = false;
    if (png && info) {
        // The row buffer is made here, out of reach of libpng's longjmp.
        std::vector<uint8_t> row(size_t(width) * 3);
        ok = Encode(png, info, pixels, width, height, layout, out, row);
    }
    // Reached even when creation failed; a null is passed for each structure that was not made.
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    // Drops any partial output left behind when libpng jumped out of Encode.
    if (!ok) out.clear();
    return ok;
}

bool WritePNG(const char* path, const void* pixels, int width, int height, PngPixels layout) {
    std::vector<uint8_t> bytes;
    return path && EncodePNG(pixels, width, height, layout, bytes) && WriteFileAtomic(path, bytes.data(), bytes.size());
}
