#pragma once
// Reading of RIFF/WAVE headers. Two readers live here:
//  - ParseEffectWave: the strict acceptance rules of sound effects (the "data" chunk must follow
//    the "fmt " chunk directly), used by Sound::LoadFromData;
//  - ParseStreamWave: a chunk walker for songs that skips unknown chunks (LIST, fact, ...).
// Both are pure functions over a byte block: no allocation, no OpenAL, every offset bounded by
// the block's size before it is read.
#include <cstddef>
#include <cstdint>

struct WaveInfo {
    int channels;         // 1 or 2
    int bitsPerSample;    // 8 or 16
    uint32_t sampleRate;  // frames per second, never 0 on success
    uint32_t dataOffset;  // first sample byte, from the start of the block
    uint32_t dataLength;  // whole frames only (a trailing partial frame is dropped)
};

// Little-endian field readers; the caller guarantees that the bytes exist.
inline uint32_t ReadLE32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint16_t ReadLE16(const unsigned char* p) {
    return uint16_t(p[0] | p[1] << 8);
}

// Effects: PCM, 1 or 2 channels, 8 or 16 bits, "data" directly after "fmt ", RIFF size matching
// the block. False (and `out` untouched) for anything else.
bool ParseEffectWave(const unsigned char* data, size_t size, WaveInfo& out);

// Songs: PCM, 1 or 2 channels, 8 or 16 bits; chunks between "fmt " and "data" are skipped and a
// RIFF size that disagrees with the file (common after truncated downloads) is tolerated as long
// as the data chunk is clipped to what exists. `head` holds the first `headSize` bytes of a file of
// `fileSize` bytes: every chunk header up to "data" must lie inside the head.
bool ParseStreamWave(const unsigned char* head, size_t headSize, uint64_t fileSize, WaveInfo& out);
