#pragma once
// WAV reading through libsndfile, which knows every layout of the format: 8-bit unsigned, 16-,
// 24- and 32-bit integer, 32- and 64-bit float, WAVE_FORMAT_EXTENSIBLE, and the compressed codecs
// it carries. Whatever the file holds comes out as interleaved signed 16-bit samples (floats are
// clipped to full scale), which is what the game plays.
//
// Accepted: a RIFF WAVE file with one or two channels, a rate of 1 to 384000 frames per second
// and at least one whole frame. Effects are read from memory and must hold their whole data
// chunk; songs are streamed from disk (see StreamDecoder) and play what a cut file still has.
#include <cstddef>
#include <cstdint>
#include <cstdio>

struct WaveInfo {
    int channels;         // 1 or 2
    uint32_t sampleRate;  // frames per second, never 0 on success
    uint32_t frames;      // whole frames decoded
};

enum {
    // An effect is held in memory whole: at most this many samples (64 MiB of 16-bit data,
    // over six minutes of stereo at 44.1 kHz).
    WaveEffectMaxSamples = 32 * 1024 * 1024,
};

struct sf_private_tag;  // libsndfile's SNDFILE

// What libsndfile reads a WAV through: the bytes [0, size) of a block in memory (`data`) or of an
// open file (`file`; used when `data` is null). Nothing past `size` is seen, so a caller can end
// the file at its samples.
struct WaveSource {
    const unsigned char* data;
    std::FILE* file;
    long long size;
    long long pos;
};
// libsndfile's description of an opened file (its SF_INFO).
struct WaveFormat {
    int format, channels, sampleRate;
    long long frames;
};
// Opens a source for reading from its start; null when libsndfile refuses it. The source must
// outlive the handle (sf_close).
sf_private_tag* WaveOpen(WaveSource& source, WaveFormat& format);

// How a file's samples become 16-bit ones. libsndfile's own 16-bit read keeps the top 16 bits of
// wider integers (truncating them) and passes floats through unscaled, so those two are read
// wider and converted here.
enum WaveRead {
    WaveRead_Short,  // 8- and 16-bit integers and the compressed codecs: libsndfile's 16-bit read
    WaveRead_Wide,   // 24- and 32-bit integers: read as 32 bits, rounded to the nearest 16-bit value
    WaveRead_Float,  // 32- and 64-bit floats: scaled by 32768 and rounded
};
WaveRead WaveReadFor(int sndfileFormat);

// Reads up to `frames` frames of an open file as 16-bit samples, as `read` says; results beyond
// full scale are clipped to it (a half step rounds up, so the largest 24- or 32-bit value would
// round to 32768). Returns the frames read, 0 at the end, −1 on an error.
long WaveReadFrames(sf_private_tag* file, WaveRead read, int channels, int16_t* out, long frames);

// Effects: decodes the whole block. On success `samples` holds frames × channels samples in a
// buffer from malloc that the caller frees with free(); on failure it is null and `info` is
// untouched.
bool DecodeEffectWave(const unsigned char* data, size_t size, WaveInfo& info, int16_t*& samples);

// The data chunk of a RIFF WAVE block: true when there is one and its whole length lies inside
// the block. Every chunk header up to it must lie inside the block too.
bool WaveDataIsComplete(const unsigned char* data, size_t size);
// Songs: the offset just past the data chunk's samples in an open file, cut to the file's size (a
// file cut inside its data plays what it has); 0 when the file is no RIFF WAVE or has no data
// chunk header. Reads chunk headers only; the file position is left anywhere.
long long WaveFileDataEnd(std::FILE* file);
// The offset just past the data chunk's samples; 0 when the data chunk is missing or runs past
// the end (as WaveDataIsComplete).
size_t WaveDataEnd(const unsigned char* data, size_t size);
