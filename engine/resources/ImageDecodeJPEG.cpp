// JPEG decoding through libjpeg(-turbo): baseline and progressive images in colour, greyscale or
// CMYK, turned upright as their EXIF orientation says.

#include "engine/resources/ImageDecode.h"

#include <stdio.h>
#include <jpeglib.h>
#include <setjmp.h>
#include <stdlib.h>
#include <string.h>

namespace {
// A progressive file may repeat scans without end; real encoders write a few dozen at most.
const int kMaxScans = 1000;

struct JpegError {
    jpeg_error_mgr base;
    jmp_buf jump;
};

struct JpegProgress {
    jpeg_progress_mgr base;
    j_decompress_ptr info;
};

void OnError(j_common_ptr info) {
    longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

void OnMessage(j_common_ptr, int) {
    // Corrupt-data warnings are not fatal to libjpeg and need not reach anyone here.
}

void OnProgress(j_common_ptr info) {
    j_decompress_ptr d = reinterpret_cast<j_decompress_ptr>(info);
    if (d->input_scan_number > kMaxScans) OnError(info);
}

// The EXIF orientation (1 to 8) stored in an APP1 segment, or 1 when there is none or it cannot
// be read. The segment is a TIFF file: byte order, offset of the first directory, then 12-byte
// entries of tag, type, count and value. Tag 0x0112 should hold a 16-bit value, but writers also
// store it as a byte or a 32-bit integer, signed or not; the first value counts, read from the
// entry itself when it fits in 4 bytes, else from where the entry points. Every offset is bounded.
int ExifOrientation(const jpeg_saved_marker_ptr markers) {
    for (jpeg_saved_marker_ptr m = markers; m; m = m->next) {
        if (m->marker != JPEG_APP0 + 1 || m->data_length < 14 || memcmp(m->data, "Exif\0\0", 6) != 0) continue;
        const unsigned char* t = m->data + 6;
        const unsigned int size = m->data_length - 6;
        bool little;
        if (t[0] == 'I' && t[1] == 'I')
            little = true;
        else if (t[0] == 'M' && t[1] == 'M')
            little = false;
        else
            continue;
        auto u16 = [&](unsigned int at) {
            return little ? (unsigned int)(t[at] | t[at + 1] << 8) : (unsigned int)(t[at] << 8 | t[at + 1]);
        };
        auto u32 = [&](unsigned int at) {
            return little ? (u16(at) | u16(at + 2) << 16) : (u16(at) << 16 | u16(at + 2));
        };
        const unsigned int ifd = u32(4);
        if (ifd > size - 2 || ifd < 8) continue;
        const unsigned int count = u16(ifd);
        for (unsigned int i = 0; i < count; ++i) {
            const unsigned int e = ifd + 2 + i * 12;
            if (e > size - 12) break;
            if (u16(e) != 0x0112) continue;
            // TIFF types: 1 BYTE, 3 SHORT, 4 LONG, 6 SBYTE, 8 SSHORT, 9 SLONG.
            const unsigned int type = u16(e + 2), values = u32(e + 4);
            const unsigned int bytes = type == 1 || type == 6   ? 1
                                       : type == 3 || type == 8 ? 2
                                       : type == 4 || type == 9 ? 4
                                                                : 0;
            if (bytes == 0 || values == 0) return 1;
            unsigned int at = e + 8;
            if (values > 4 / bytes) {
                at = u32(e + 8);
                if (at > size - bytes) return 1;
            }
            const unsigned int v = bytes == 1 ? t[at] : bytes == 2 ? u16(at) : u32(at);
            // Negative values of the signed types read as large unsigned ones: ignored as any
            // value outside 1..8 is.
            return v >= 1 && v <= 8 ? (int)v : 1;
        }
    }
    return 1;
}

// Writes the w × h image src into dst as orientation o asks. For the transposing orientations
// (5 to 8) dst is h × w. Each case names where a picture's top-left corner was stored.
void Orient(const unsigned char* src, unsigned int w, unsigned int h, int o, unsigned char* dst) {
    const bool swap = o >= 5;
    const unsigned int dw = swap ? h : w, dh = swap ? w : h;
    for (unsigned int y = 0; y < dh; ++y)
        for (unsigned int x = 0; x < dw; ++x) {
            unsigned int sx, sy;
            switch (o) {
            case 2: sx = w - 1 - x, sy = y; break;          // mirrored left to right
            case 3: sx = w - 1 - x, sy = h - 1 - y; break;  // upside down
            case 4: sx = x, sy = h - 1 - y; break;          // mirrored top to bottom
            case 5: sx = y, sy = x; break;                  // stored rows are the picture's columns
            case 6: sx = y, sy = h - 1 - x; break;          // camera turned right: turn back clockwise
            case 7: sx = w - 1 - y, sy = h - 1 - x; break;
            case 8: sx = w - 1 - y, sy = x; break;  // camera turned left
            default: sx = x, sy = y; break;
            }
            memcpy(dst + ((size_t)y * dw + x) * 4, src + ((size_t)sy * w + sx) * 4, 4);
        }
}

// CMYK samples to RGBA. Adobe's applications write every sample inverted (255 = no ink) and mark
// the file with an APP14 segment; files without the mark hold the same inverted samples in
// practice (other decoders read them so too), so every CMYK file is read that way.
void CmykToRgba(unsigned char* p, size_t count) {
    for (size_t i = 0; i < count; ++i, p += 4) {
        const unsigned int c = p[0], m = p[1], y = p[2], k = p[3];
        p[0] = (unsigned char)((c * k + 127) / 255);
        p[1] = (unsigned char)((m * k + 127) / 255);
        p[2] = (unsigned char)((y * k + 127) / 255);
        p[3] = 255;
    }
}

struct JpegWork {
    jpeg_decompress_struct info;
    JpegError error;
    JpegProgress progress;
    unsigned char* pixels;
    unsigned char* oriented;
    int result;  // the error code a longjmp reports; kept here, not in a local
};
}  // namespace

int DecodeJPEG(const unsigned char* data, unsigned int size, unsigned char*& pixels, int& width, int& height) {
    pixels = 0;
    width = height = 0;
    if (!data || size < 4) return ImageDecode_BadArguments;
    if (data[0] != 0xFF || data[1] != 0xD8) return ImageDecode_BadHeader;

    JpegWork* w = static_cast<JpegWork*>(calloc(1, sizeof(JpegWork)));
    if (!w) return ImageDecode_NoMemory;
    w->info.err = jpeg_std_error(&w->error.base);
    w->error.base.error_exit = OnError;
    w->error.base.emit_message = OnMessage;
    w->result = ImageDecode_Corrupt;
    if (setjmp(w->error.jump)) {
        jpeg_destroy_decompress(&w->info);
        free(w->pixels);
        free(w->oriented);
        const int result = w->result;
        free(w);
        return result;
    }
    jpeg_create_decompress(&w->info);
    w->info.mem->max_memory_to_use = 256L * 1024 * 1024;
    w->progress.base.progress_monitor = OnProgress;
    w->info.progress = &w->progress.base;
    jpeg_mem_src(&w->info, data, size);
    jpeg_save_markers(&w->info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&w->info, TRUE);

    w->result = ImageDecode_Unsupported;
    const J_COLOR_SPACE space = w->info.jpeg_color_space;
    const bool cmyk = space == JCS_CMYK || space == JCS_YCCK;
    if (!(space == JCS_GRAYSCALE || space == JCS_YCbCr || space == JCS_RGB || cmyk)) longjmp(w->error.jump, 1);
    w->result = ImageDecode_TooLarge;
    if (w->info.image_width == 0 || w->info.image_height == 0 || w->info.image_width > ImageDecode_MaxSide ||
        w->info.image_height > ImageDecode_MaxSide)
        longjmp(w->error.jump, 1);
    w->result = ImageDecode_Corrupt;

    // libjpeg-turbo widens grey to RGB and writes the fourth byte as 255 itself; CMYK (and YCCK,
    // which libjpeg turns into CMYK) is converted below.
    w->info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(&w->info);
    if (w->info.output_components != 4) longjmp(w->error.jump, 1);
    const unsigned int ow = w->info.output_width, oh = w->info.output_height;
    w->pixels = static_cast<unsigned char*>(malloc((size_t)ow * oh * 4));
    w->result = ImageDecode_NoMemory;
    if (!w->pixels) longjmp(w->error.jump, 1);
    w->result = ImageDecode_Corrupt;
    while (w->info.output_scanline < oh) {
        JSAMPROW row = w->pixels + (size_t)w->info.output_scanline * ow * 4;
        if (jpeg_read_scanlines(&w->info, &row, 1) != 1) longjmp(w->error.jump, 1);
    }
    // A file cut short is padded by libjpeg with grey and a warning; what was decoded is kept.
    if (cmyk) CmykToRgba(w->pixels, (size_t)ow * oh);
    const int orientation = ExifOrientation(w->info.marker_list);
    if (orientation != 1) {
        w->oriented = static_cast<unsigned char*>(malloc((size_t)ow * oh * 4));
        w->result = ImageDecode_NoMemory;
        if (!w->oriented) longjmp(w->error.jump, 1);
        Orient(w->pixels, ow, oh, orientation, w->oriented);
        free(w->pixels);
        w->pixels = w->oriented;
        w->oriented = 0;
    }
    jpeg_abort_decompress(&w->info);
    jpeg_destroy_decompress(&w->info);

    pixels = w->pixels;
    width = (int)(orientation >= 5 ? oh : ow);
    height = (int)(orientation >= 5 ? ow : oh);
    free(w);
    return ImageDecode_Ok;
}
