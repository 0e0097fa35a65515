// File writers: 16-bit PCM WAV for effects, Ogg Vorbis (libvorbisenc) for songs.
#include "Forge.h"

#include <cstdio>
#include <vorbis/vorbisenc.h>

namespace synth {
namespace {

void Le(std::FILE* f, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) std::fputc(int((v >> (8 * i)) & 0xFF), f);
}

int16_t ToPcm(float v) {
    const double x = std::fmax(-1.0, std::fmin(1.0, double(v)));
    return int16_t(std::lround(x * 32767.0));
}

}  // namespace

bool WriteWav(const std::string& path, const std::vector<float>& mono) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const uint32_t dataLength = uint32_t(mono.size() * 2);
    std::fwrite("RIFF", 1, 4, f);
    Le(f, 36 + dataLength, 4);
    std::fwrite("WAVEfmt ", 1, 8, f);
    Le(f, 16, 4);
    Le(f, 1, 2);  // PCM
    Le(f, 1, 2);  // mono, so OpenAL can place the effect in space
    Le(f, kRate, 4);
    Le(f, kRate * 2, 4);
    Le(f, 2, 2);
    Le(f, 16, 2);
    std::fwrite("data", 1, 4, f);  // directly after "fmt ", as the effect loader requires
    Le(f, dataLength, 4);
    for (float v : mono) Le(f, uint16_t(ToPcm(v)), 2);
    const bool ok = std::ferror(f) == 0;
    return std::fclose(f) == 0 && ok;
}

bool WriteOgg(const std::string& path, const Mix& mix, const std::string& title) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, 2, kRate, 0.4f) != 0) {
        vorbis_info_clear(&vi);
        std::fclose(f);
        return false;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_comment_add_tag(&vc, "TITLE", title.c_str());
    vorbis_comment_add_tag(&vc, "ARTIST", "Korvane forge");
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 0x4B6F7276);  // fixed serial number: identical bytes on every build
    ogg_packet header, comments, codebooks;
    vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comments);
    ogg_stream_packetin(&os, &codebooks);
    ogg_page og;
    while (ogg_stream_flush(&os, &og) != 0) {
        std::fwrite(og.header, 1, size_t(og.header_len), f);
        std::fwrite(og.body, 1, size_t(og.body_len), f);
    }
    const size_t block = 1024;
    size_t pos = 0;
    bool eos = false;
    while (!eos) {
        const size_t n = std::min(block, mix.Frames() - pos);
        if (n == 0) {
            vorbis_analysis_wrote(&vd, 0);
        } else {
            float** buffer = vorbis_analysis_buffer(&vd, int(n));
            for (size_t i = 0; i < n; ++i) {
                buffer[0][i] = mix.l[pos + i];
                buffer[1][i] = mix.r[pos + i];
            }
            vorbis_analysis_wrote(&vd, int(n));
            pos += n;
        }
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet op;
            while (vorbis_bitrate_flushpacket(&vd, &op) != 0) {
                ogg_stream_packetin(&os, &op);
                while (!eos && ogg_stream_pageout(&os, &og) != 0) {
                    std::fwrite(og.header, 1, size_t(og.header_len), f);
                    std::fwrite(og.body, 1, size_t(og.body_len), f);
                    if (ogg_page_eos(&og)) eos = true;
                }
            }
        }
        if (n == 0) {
            // Flush what is left once the end of stream has been marked.
            while (ogg_stream_flush(&os, &og) != 0) {
                std::fwrite(og.header, 1, size_t(og.header_len), f);
                std::fwrite(og.body, 1, size_t(og.body_len), f);
            }
            eos = true;
        }
    }
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    const bool ok = std::ferror(f) == 0;
    return std::fclose(f) == 0 && ok;
}

}  // namespace synth
