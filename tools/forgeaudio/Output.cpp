// File writers: 16-bit PCM WAV for effects, Ogg Vorbis (libvorbisenc) for songs. Each file is
// made in memory and written whole (WriteFileAtomic), so a build killed half-way leaves the old
// file or none, never a truncated one that the next build would take as done.
#include "Forge.h"

#include "engine/core/Files.h"

#include <cstdio>
#include <vorbis/vorbisenc.h>

namespace synth {
namespace {

void Le(std::vector<uint8_t>& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(uint8_t((v >> (8 * i)) & 0xFF));
}

void Append(std::vector<uint8_t>& out, const void* bytes, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    out.insert(out.end(), p, p + n);
}

int16_t ToPcm(float v) {
    const double x = std::fmax(-1.0, std::fmin(1.0, double(v)));
    return int16_t(std::lround(x * 32767.0));
}

}  // namespace

bool WriteWav(const std::string& path, const std::vector<float>& mono) {
    std::vector<uint8_t> f;
    const uint32_t dataLength = uint32_t(mono.size() * 2);
    f.reserve(44 + dataLength);
    Append(f, "RIFF", 4);
    Le(f, 36 + dataLength, 4);
    Append(f, "WAVEfmt ", 8);
    Le(f, 16, 4);
    Le(f, 1, 2);  // PCM
    Le(f, 1, 2);  // mono, so OpenAL can place the effect in space
    Le(f, kRate, 4);
    Le(f, kRate * 2, 4);
    Le(f, 2, 2);
    Le(f, 16, 2);
    Append(f, "data", 4);  // directly after "fmt ", as the effect loader requires
    Le(f, dataLength, 4);
    for (float v : mono) Le(f, uint16_t(ToPcm(v)), 2);
    return WriteFileAtomic(path.c_str(), f.data(), f.size());
}

bool WriteOgg(const std::string& path, const Mix& mix, const std::string& title) {
    std::vector<uint8_t> f;
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, 2, kRate, 0.4f) != 0) {
        vorbis_info_clear(&vi);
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
        Append(f, og.header, size_t(og.header_len));
        Append(f, og.body, size_t(og.body_len));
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
                    Append(f, og.header, size_t(og.header_len));
                    Append(f, og.body, size_t(og.body_len));
                    if (ogg_page_eos(&og)) eos = true;
                }
            }
        }
        if (n == 0) {
            // Flush what is left once the end of stream has been marked.
            while (ogg_stream_flush(&os, &og) != 0) {
                Append(f, og.header, size_t(og.header_len));
                Append(f, og.body, size_t(og.body_len));
            }
            eos = true;
        }
    }
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return WriteFileAtomic(path.c_str(), f.data(), f.size());
}

}  // namespace synth
