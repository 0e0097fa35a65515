// PNG decoding through libpng's classic interface, so that no gamma or colour-space conversion
// happens behind our back: the simplified interface would turn 16-bit samples into sRGB values.

#include "engine/resources/ImageDecode.h"

#include <png.h>
#include <setjmp.h>
#include <stdlib.h>
#include <string.h>

namespace {
// Everything the error path must free lives here, outside the setjmp frame, so a longjmp out
// of libpng cannot leave a local in an indeterminate state.
struct PngRead {
    const unsigned char* data;
    unsigned int size;
    unsigned int pos;
    unsigned char* pixels;
    png_bytep* rows;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t count) {
    PngRead* r = static_cast<PngRead*>(png_get_io_ptr(png));
    if (count > r->size - r->pos) png_error(png, "truncated");
    memcpy(out, r->data + r->pos, count);
    r->pos += (unsigned int)count;
}

void OnError(png_structp png, png_const_charp) {
    longjmp(png_jmpbuf(png), 1);
}

void OnWarning(png_structp, png_const_charp) {
    // Warnings (bad CRCs of ancillary chunks, unknown chunks) do not stop decoding.
}

unsigned int ReadBE32(const unsigned char* p) {
    return (unsigned int)p[0] << 24 | (unsigned int)p[1] << 16 | (unsigned int)p[2] << 8 | p[3];
}

// libpng sizes the buffer of a text or palette-suggestion chunk from the length in its header
// and zeroes it before it reads a byte; when that fails it only issues a benign error, which
// it then ignores. A 57-byte file claiming a 1 GiB iTXt chunk so costs 1 GiB. Every chunk libpng
// reads before the image data must therefore lie wholly inside the file. Chunks after the first
// IDAT are not read by this decoder, and a file cut inside its image data fails in libpng.
bool ChunksBeforeImageDataFit(const unsigned char* data, unsigned int size) {
    unsigned int pos = 8;
    while (size - pos >= 8) {
        const unsigned int length = ReadBE32(data + pos);
        if (memcmp(data + pos + 4, "IDAT", 4) == 0) return true;
        if (length > 0x7FFFFFFFu || length > size - pos - 8 || size - pos - 8 - length < 4) return false;
        pos += 12 + length;
    }
    return false;  // no image data at all
}
}  // namespace

int DecodePNG(const unsigned char* data, unsigned int size, unsigned char*& pixels, int& width, int& height) {
    pixels = 0;
    width = height = 0;
    if (!data || size < 8) return ImageDecode_BadArguments;
    if (png_sig_cmp(data, 0, 8) != 0) return ImageDecode_BadHeader;
    if (!ChunksBeforeImageDataFit(data, size)) return ImageDecode_Truncated;

    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, 0, OnError, OnWarning);
    if (!png) return ImageDecode_NoMemory;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, 0, 0);
        return ImageDecode_NoMemory;
    }

    PngRead* r = static_cast<PngRead*>(calloc(1, sizeof(PngRead)));
    if (!r) {
        png_destroy_read_struct(&png, &info, 0);
        return ImageDecode_NoMemory;
    }
    r->data = data;
    r->size = size;

    if (setjmp(png_jmpbuf(png))) {
        free(r->rows);
        free(r->pixels);
        free(r);
        png_destroy_read_struct(&png, &info, 0);
        return ImageDecode_Corrupt;
    }

    png_set_read_fn(png, r, ReadFromMemory);
    // Bound what a hostile file can make libpng allocate: the image size and any one chunk.
    png_set_user_limits(png, ImageDecode_MaxSide, ImageDecode_MaxSide);
    png_set_chunk_malloc_max(png, 8u * 1024u * 1024u);
    png_read_info(png, info);

    png_uint_32 w = 0, h = 0;
    int depth = 0, colour = 0, interlace = 0;
    png_get_IHDR(png, info, &w, &h, &depth, &colour, &interlace, 0, 0);
    if (w == 0 || h == 0 || w > ImageDecode_MaxSide || h > ImageDecode_MaxSide) png_error(png, "size");

    // Expand everything to 8-bit RGBA: palettes and low-depth greys widen, tRNS becomes alpha,
    // 16-bit samples keep their high byte, images without alpha get 255.
    png_set_expand(png);
    png_set_strip_16(png);
    if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != (png_size_t)w * 4) png_error(png, "layout");

    r->pixels = static_cast<unsigned char*>(malloc((size_t)w * h * 4));
    r->rows = static_cast<png_bytep*>(malloc(sizeof(png_bytep) * h));
    if (!r->pixels || !r->rows) png_error(png, "memory");
    for (png_uint_32 y = 0; y < h; ++y) r->rows[y] = r->pixels + (size_t)y * w * 4;
    // The chunks after the image data are not read: a file cut after its last IDAT still shows.
    png_read_image(png, r->rows);

    pixels = r->pixels;
    width = (int)w;
    height = (int)h;
    free(r->rows);
    free(r);
    png_destroy_read_struct(&png, &info, 0);
    return ImageDecode_Ok;
}

void PremultiplyAlpha(unsigned char* pixels, unsigned int count) {
    if (!pixels) return;
    for (unsigned int i = 0; i < count; ++i, pixels += 4) {
        const unsigned int a = pixels[3];
        if (a == 255) continue;
        if (a == 0) {
            pixels[0] = pixels[1] = pixels[2] = 0;
            continue;
        }
        pixels[0] = (unsigned char)((pixels[0] * (a + 1)) >> 8);
        pixels[1] = (unsigned char)((pixels[1] * (a + 1)) >> 8);
        pixels[2] = (unsigned char)((pixels[2] * (a + 1)) >> 8);
    }
}
