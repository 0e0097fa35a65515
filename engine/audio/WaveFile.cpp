#include "engine/audio/WaveFile.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sndfile.h>

namespace {

uint32_t ReadLE32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// libsndfile's virtual file over a WaveSource.
sf_count_t Length(void* user) {
    return static_cast<WaveSource*>(user)->size;
}

sf_count_t Seek(sf_count_t offset, int whence, void* user) {
    WaveSource* f = static_cast<WaveSource*>(user);
    sf_count_t base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? f->size : 0;
    if (offset < -base || offset > f->size - base) return -1;
    f->pos = base + offset;
    return f->pos;
}

sf_count_t Read(void* out, sf_count_t count, void* user) {
    WaveSource* f = static_cast<WaveSource*>(user);
    if (count <= 0 || f->pos >= f->size) return 0;
    const sf_count_t n = count < f->size - f->pos ? count : f->size - f->pos;
    if (f->data != nullptr) {
        std::memcpy(out, f->data + f->pos, size_t(n));
        f->pos += n;
        return n;
    }
    if (f->file == nullptr || std::fseek(f->file, long(f->pos), SEEK_SET) != 0) return 0;
    const sf_count_t got = sf_count_t(std::fread(out, 1, size_t(n), f->file));
    f->pos += got;
    return got;
}

sf_count_t Write(const void*, sf_count_t, void*) {
    return 0;
}

sf_count_t Tell(void* user) {
    return static_cast<WaveSource*>(user)->pos;
}

}  // namespace

sf_private_tag* WaveOpen(WaveSource& source, WaveFormat& format) {
    SF_VIRTUAL_IO io{Length, Seek, Read, Write, Tell};
    SF_INFO info;
    std::memset(&info, 0, sizeof info);
    source.pos = 0;
    SNDFILE* sound = sf_open_virtual(&io, SFM_READ, &info, &source);
    format.format = info.format;
    format.channels = info.channels;
    format.sampleRate = info.samplerate;
    format.frames = info.frames;
    return sound;
}

WaveRead WaveReadFor(int sndfileFormat) {
    switch (sndfileFormat & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE: return WaveRead_Float;
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32: return WaveRead_Wide;
    default: return WaveRead_Short;
    }
}

long WaveReadFrames(SNDFILE* file, WaveRead read, int channels, int16_t* out, long frames) {
    if (frames <= 0) return 0;
    if (read == WaveRead_Short) {
        const sf_count_t got = sf_readf_short(file, out, frames);
        return got > 0 ? long(got) : sf_error(file) != SF_ERR_NO_ERROR ? -1 : 0;
    }
    // Both wider forms go through one block on the stack, 4 KiB either way.
    union {
        float f[1024];
        int i[1024];
    } block;
    const long perBlock = 1024 / channels;
    long done = 0;
    while (done < frames) {
        const long want = frames - done < perBlock ? frames - done : perBlock;
        const sf_count_t got =
            read == WaveRead_Float ? sf_readf_float(file, block.f, want) : sf_readf_int(file, block.i, want);
        if (got <= 0) break;
        int16_t* o = out + done * channels;
        if (read == WaveRead_Float) {
            for (long i = 0; i < long(got) * channels; ++i) {
                const float v = block.f[i] * 32768.0f;
                // NaN compares false both ways and becomes silence.
                o[i] = v >= 32767.0f    ? int16_t(32767)
                       : v <= -32768.0f ? int16_t(-32768)
                       : v == v         ? int16_t(lrintf(v))
                                        : int16_t(0);
            }
        } else {
            // libsndfile gives wide integers at full 32-bit scale; adding half a 16-bit step and
            // dropping the low 16 bits rounds to the nearest value.
            for (long i = 0; i < long(got) * channels; ++i) {
                const int64_t v = (int64_t(block.i[i]) + 0x8000) >> 16;
                o[i] = v > 32767 ? int16_t(32767) : int16_t(v);
            }
        }
        done += long(got);
        if (got < want) break;
    }
    return done > 0 ? done : sf_error(file) != SF_ERR_NO_ERROR ? -1 : 0;
}

bool WaveDataIsComplete(const unsigned char* data, size_t size) {
    return WaveDataEnd(data, size) != 0;
}

size_t WaveDataEnd(const unsigned char* data, size_t size) {
    if (data == nullptr || size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0)
        return 0;
    uint64_t pos = 12;
    while (pos + 8 <= size) {
        const uint32_t length = ReadLE32(data + pos + 4);
        const uint64_t body = pos + 8;
        // A data length that runs past the end is a file cut short: an effect would play its
        // missing end as silence (or as whatever follows in memory, were it read directly).
        if (std::memcmp(data + pos, "data", 4) == 0) return body + length <= size ? size_t(body + length) : 0;
        pos = body + length + (length & 1);  // chunks are padded to even sizes
    }
    return 0;
}

long long WaveFileDataEnd(std::FILE* file) {
    if (file == nullptr || std::fseek(file, 0, SEEK_END) != 0) return 0;
    const long long size = std::ftell(file);
    unsigned char head[12];
    if (size < 12 || std::fseek(file, 0, SEEK_SET) != 0 || std::fread(head, 1, 12, file) != 12 ||
        std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
        return 0;
    // Every chunk moves the position on by at least its 8-byte header, so the walk ends.
    long long pos = 12;
    while (pos + 8 <= size) {
        unsigned char chunk[8];
        if (std::fseek(file, long(pos), SEEK_SET) != 0 || std::fread(chunk, 1, 8, file) != 8) return 0;
        const long long length = ReadLE32(chunk + 4), body = pos + 8;
        if (std::memcmp(chunk, "data", 4) == 0) return body + length < size ? body + length : size;
        pos = body + length + (length & 1);  // chunks are padded to even sizes
    }
    return 0;
}

bool DecodeEffectWave(const unsigned char* data, size_t size, WaveInfo& info, int16_t*& samples) {
    samples = nullptr;
    // libsndfile sees the file only up to the end of its samples: whatever follows (tags, or
    // bytes past the container's end) is of no use to an effect, and some such tails make
    // libsndfile's chunk parser loop for ever.
    const size_t end = WaveDataEnd(data, size);
    if (end == 0) return false;
    WaveSource file{data, nullptr, (long long)end, 0};
    WaveFormat format;
    SNDFILE* sound = WaveOpen(file, format);
    if (sound == nullptr) return false;
    const int container = format.format & SF_FORMAT_TYPEMASK;
    bool ok = (container == SF_FORMAT_WAV || container == SF_FORMAT_WAVEX) &&
              (format.channels == 1 || format.channels == 2) && format.sampleRate > 0 && format.sampleRate <= 384000 &&
              format.frames > 0 && format.frames <= WaveEffectMaxSamples / format.channels;
    int16_t* out = nullptr;
    long got = 0;
    if (ok) {
        // The buffer grows with what is actually decoded, so a small file that claims many
        // frames (a compressed codec's header can) costs only what it holds.
        const WaveRead read = WaveReadFor(format.format);
        const long total = long(format.frames);
        long capacity = 0;
        while (got < total) {
            if (got == capacity) {
                capacity = capacity == 0 ? (total < 65536 ? total : 65536)
                                         : (total - capacity < capacity ? total : 2 * capacity);
                int16_t* more = static_cast<int16_t*>(
                    std::realloc(out, size_t(capacity) * size_t(format.channels) * sizeof(int16_t)));
                if (more == nullptr) break;
                out = more;
            }
            const long n =
                WaveReadFrames(sound, read, format.channels, out + size_t(got) * format.channels, capacity - got);
            if (n <= 0) break;
            got += n;
        }
        ok = got > 0;
    }
    sf_close(sound);
    if (!ok) {
        std::free(out);
        return false;
    }
    info.channels = format.channels;
    info.sampleRate = uint32_t(format.sampleRate);
    info.frames = uint32_t(got);
    samples = out;
    return true;
}
