#include "engine/audio/WaveFile.h"

#include <cstring>

namespace {

bool SameTag(const unsigned char* p, const char* tag) {
    return std::memcmp(p, tag, 4) == 0;
}

// Shared checks of the format chunk body (at least 16 bytes at `fmt`).
bool ReadFormat(const unsigned char* fmt, WaveInfo& info) {
    if (ReadLE16(fmt) != 1) return false;  // PCM only
    const int channels = ReadLE16(fmt + 2);
    if (channels != 1 && channels != 2) return false;
    const uint32_t rate = ReadLE32(fmt + 4);
    const int bits = ReadLE16(fmt + 14);
    // Only 8 and 16 bits have an OpenAL format; anything wider would be played as noise.
    if (bits != 8 && bits != 16) return false;
    if (rate == 0 || rate > 384000) return false;
    info.channels = channels;
    info.bitsPerSample = bits;
    info.sampleRate = rate;
    return true;
}

uint32_t WholeFrames(uint32_t length, const WaveInfo& info) {
    const uint32_t frame = uint32_t(info.channels * info.bitsPerSample / 8);
    return length - length % frame;
}

}  // namespace

bool ParseEffectWave(const unsigned char* data, size_t size, WaveInfo& out) {
    if (data == nullptr || size <= 44 || size > 0xFFFFFFFFu) return false;
    if (!SameTag(data, "RIFF") || size_t(ReadLE32(data + 4)) + 8 != size) return false;
    if (!SameTag(data + 8, "WAVE") || !SameTag(data + 12, "fmt ")) return false;
    const uint32_t fmtLength = ReadLE32(data + 16);
    if (fmtLength < 16) return false;
    // The data chunk header (tag and length) must lie inside the file.
    if (uint64_t(fmtLength) + 28 > size) return false;
    if (!SameTag(data + 20 + fmtLength, "data")) return false;
    WaveInfo info;
    if (!ReadFormat(data + 20, info)) return false;
    const uint32_t length = ReadLE32(data + 24 + fmtLength);
    const uint64_t start = uint64_t(fmtLength) + 28;
    // A data length that runs past the end of the file would make OpenAL read beyond the block.
    if (start + length > size) return false;
    info.dataOffset = uint32_t(start);
    info.dataLength = WholeFrames(length, info);
    if (info.dataLength == 0) return false;
    out = info;
    return true;
}

bool ParseStreamWave(const unsigned char* data, size_t size, uint64_t fileSize, WaveInfo& out) {
    if (data == nullptr || size < 12 || fileSize < size || fileSize > 0xFFFFFFFFu) return false;
    if (!SameTag(data, "RIFF") || !SameTag(data + 8, "WAVE")) return false;
    WaveInfo info;
    bool haveFormat = false;
    uint64_t pos = 12;
    while (pos + 8 <= size) {
        const unsigned char* chunk = data + pos;
        const uint32_t length = ReadLE32(chunk + 4);
        const uint64_t body = pos + 8;
        if (SameTag(chunk, "fmt ")) {
            if (length < 16 || body + 16 > size || !ReadFormat(chunk + 8, info)) return false;
            haveFormat = true;
        } else if (SameTag(chunk, "data")) {
            if (!haveFormat) return false;
            const uint64_t available = fileSize - body;
            info.dataOffset = uint32_t(body);
            info.dataLength = WholeFrames(uint32_t(length < available ? length : available), info);
            if (info.dataLength == 0) return false;
            out = info;
            return true;
        }
        pos = body + length + (length & 1);  // chunks are padded to even sizes
    }
    return false;
}
