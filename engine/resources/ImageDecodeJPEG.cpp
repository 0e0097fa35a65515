// JPEG decoding through libjpeg(-turbo): baseline and progressive colour images.

#include "engine/resources/ImageDecode.h"

#include <stdio.h>
#include <jpeglib.h>
#include <setjmp.h>
#include <stdlib.h>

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

struct JpegWork {
    jpeg_decompress_struct info;
    JpegError error;
    JpegProgress progress;
    unsigned char* pixels;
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
        const int result = w->result;
        free(w);
        return result;
    }
    jpeg_create_decompress(&w->info);
    w->info.mem->max_memory_to_use = 256L * 1024 * 1024;
    w->progress.base.progress_monitor = OnProgress;
    w->info.progress = &w->progress.base;
    jpeg_mem_src(&w->info, data, size);
    jpeg_read_header(&w->info, TRUE);

    w->result = ImageDecode_Unsupported;
    if (w->info.num_components != 3) longjmp(w->error.jump, 1);
    w->result = ImageDecode_TooLarge;
    if (w->info.image_width == 0 || w->info.image_height == 0 || w->info.image_width > ImageDecode_MaxSide ||
        w->info.image_height > ImageDecode_MaxSide)
        longjmp(w->error.jump, 1);
    w->result = ImageDecode_Corrupt;

    // libjpeg-turbo writes the fourth byte as 255 itself.
    w->info.out_color_space = JCS_EXT_RGBA;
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
    jpeg_abort_decompress(&w->info);
    jpeg_destroy_decompress(&w->info);

    pixels = w->pixels;
    width = (int)ow;
    height = (int)oh;
    free(w);
    return ImageDecode_Ok;
}
