/*
 * StreamDecoder::Open reads a file's first four bytes and chooses a decoder: "OggS" means Vorbis,
 * "RIFF" means WAV, and an ID3 tag or an MPEG frame sync means MPEG. TryOpen returns the decoder
 * only if its Open succeeds, so a caller gets either a ready decoder or null. Each Open sets
 * channels_ and rate_, and Read uses channels_ to turn bytes into frames, looping until it has the
 * frames asked for or the stream stops.
 */
#include "engine/audio/StreamDecoder.h"

#include "engine/audio/WaveFile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mpg123.h>
#include <sndfile.h>
#include <vorbis/vorbisfile.h>

namespace {

// ---- Ogg Vorbis ------------------------------------------------------------------------------

class VorbisDecoder : public StreamDecoder {
public:
    ~VorbisDecoder() override {
        // open_ records that ov_fopen succeeded, which is the only case where ov_clear is valid.
        if (open_) ov_clear(&file_);
    }
    bool Open(const char* path) {
        if (ov_fopen(path, &file_) != 0) return false;
        // open_ is set before the layout checks, so a file rejected below is still cleared by the
        // destructor.
        open_ = true;
        const vorbis_info* info = ov_info(&file_, -1);
        if (info == nullptr || info->channels < 1 || info->channels > 2 || info->rate <= 0) return false;
        channels_ = info->channels;
        rate_ = int(info->rate);
        return true;
    }
    int Read(short* out, int frames) override {
        char* dst = reinterpret_cast<char*>(out);
        // Each sample takes 2 bytes, so 512 stereo frames ask for 2048 bytes.
        int wanted = frames * channels_ * 2;
        int done = 0;
        int holes = 0;
        while (done < wanted) {
            int section = 0;
            // The arguments request little-endian, 2-byte, signed samples. ov_read may return
            // fewer bytes than asked, which is why this runs in a loop.
            const long n = ov_read(&file_, dst + done, wanted - done, 0, 2, 1, &section);
            if (n == 0) break;
            if (n < 0) {
                // A hole in the data is skipped; a stream that yields nothing but holes is broken.
                if (n == OV_HOLE && ++holes < 64) continue;
                // Frames that were already decoded are returned; only a call that decoded nothing
                // reports −1.
                return done > 0 ? done / (channels_ * 2) : -1;
            }
            // A chained stream may change its layout; we only play the layout we opened with.
            const vorbis_info* info = ov_info(&file_, section);
            if (info == nullptr || info->channels != channels_) return -1;
            done += int(n);
        }
        return done / (channels_ * 2);
    }
    // The PCM seek is tried first, and the raw seek is used only if that fails.
    bool Rewind() override { return ov_pcm_seek(&file_, 0) == 0 || ov_raw_seek(&file_, 0) == 0; }

private:
    OggVorbis_File file_{};
    bool open_ = false;
};

// ---- MPEG audio (MP3) ------------------------------------------------------------------------

class MpegDecoder : public StreamDecoder {
public:
    ~MpegDecoder() override {
        if (handle_ != nullptr) {
            mpg123_close(handle_);
            mpg123_delete(handle_);
        }
    }
    bool Open(const char* path) {
        // The static runs mpg123_init once, on the first Open; if it fails, every later Open fails
        // too.
        static const bool initialised = mpg123_init() == MPG123_OK;
        if (!initialised) return false;
        int err = 0;
        handle_ = mpg123_new(nullptr, &err);
        if (handle_ == nullptr) return false;
        mpg123_param(handle_, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
        // Ask for signed 16-bit output whatever the stream holds, so the player sees one layout.
        mpg123_format_none(handle_);
        const long* rates = nullptr;
        size_t count = 0;
        mpg123_rates(&rates, &count);
        for (size_t i = 0; i < count; ++i)
            mpg123_format(handle_, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
        if (mpg123_open(handle_, path) != MPG123_OK) return false;
        long rate = 0;
        int channels = 0, encoding = 0;
        if (mpg123_getformat(handle_, &rate, &channels, &encoding) != MPG123_OK) return false;
        // The format of the stream as opened must be one or two channels of signed 16-bit samples;
        // anything else is refused.
        if (channels < 1 || channels > 2 || rate <= 0 || encoding != MPG123_ENC_SIGNED_16) return false;
        mpg123_format_none(handle_);
        mpg123_format(handle_, rate, channels, MPG123_ENC_SIGNED_16);  // keep it fixed from now on
        channels_ = channels;
        rate_ = int(rate);
        return true;
    }
    int Read(short* out, int frames) override {
        unsigned char* dst = reinterpret_cast<unsigned char*>(out);
        const size_t wanted = size_t(frames) * size_t(channels_) * 2;
        size_t done = 0;
        int stalls = 0;
        while (done < wanted) {
            size_t got = 0;
            const int rc = mpg123_read(handle_, dst + done, wanted - done, &got);
            done += got;
            if (rc == MPG123_DONE) break;
            if (rc == MPG123_OK || rc == MPG123_NEW_FORMAT) {
                // A successful read that returns no bytes is tolerated 64 times before the loop
                // gives up with what it has.
                if (got == 0 && ++stalls > 64) break;
                continue;
            }
            // NEED_MORE ends the read the same way DONE does.
            if (rc == MPG123_NEED_MORE) break;
            // Any other code is an error: frames already decoded are returned, otherwise −1.
            return done > 0 ? int(done / (size_t(channels_) * 2)) : -1;
        }
        return int(done / (size_t(channels_) * 2));
    }
    bool Rewind() override { return mpg123_seek(handle_, 0, SEEK_SET) >= 0; }

private:
    mpg123_handle* handle_ = nullptr;
};

// ---- RIFF WAVE -------------------------------------------------------------------------------

// Every WAV layout through libsndfile (see WaveFile.h). A file cut inside its data plays the
// whole frames that are there. libsndfile sees the file only up to the end of its samples:
// nothing after them is of use to a song, and some tails there make libsndfile's chunk parser
// loop for ever.
class WaveDecoder : public StreamDecoder {
public:
    ~WaveDecoder() override {
        if (file_ != nullptr) sf_close(file_);
        if (source_.file != nullptr) std::fclose(source_.file);
    }
    bool Open(const char* path) {
        source_.file = std::fopen(path, "rb");
        if (source_.file == nullptr) return false;
        // source_.size bounds what WaveOpen lets libsndfile read, and an end of 0 rejects the
        // file.
        source_.size = WaveFileDataEnd(source_.file);
        if (source_.size == 0) return false;
        WaveFormat format;
        file_ = WaveOpen(source_, format);
        if (file_ == nullptr) return false;
        // Only the WAV and WAVEX containers pass, whatever else libsndfile accepted.
        const int container = format.format & SF_FORMAT_TYPEMASK;
        if (container != SF_FORMAT_WAV && container != SF_FORMAT_WAVEX) return false;
        // The file must be mono or stereo, between 1 and 384000 Hz, and hold at least one frame.
        if (format.channels < 1 || format.channels > 2 || format.sampleRate <= 0 || format.sampleRate > 384000 ||
            format.frames <= 0)
            return false;
        // read_ is chosen once from the file's sample format and passed to every Read.
        read_ = WaveReadFor(format.format);
        channels_ = format.channels;
        rate_ = format.sampleRate;
        return true;
    }
    int Read(short* out, int frames) override { return int(WaveReadFrames(file_, read_, channels_, out, frames)); }
    bool Rewind() override { return sf_seek(file_, 0, SEEK_SET) == 0; }

private:
    WaveSource source_{nullptr, nullptr, 0, 0};
    SNDFILE* file_ = nullptr;
    WaveRead read_ = WaveRead_Short;
};

template <class T>
StreamDecoder* TryOpen(const char* path) {
    T* decoder = new T;
    if (decoder->Open(path)) return decoder;
    delete decoder;
    return nullptr;
}

bool LooksLikeMpeg(const unsigned char* b, size_t n) {
    // An ID3v2 tag at the start marks MPEG audio.
    if (n >= 3 && std::memcmp(b, "ID3", 3) == 0) return true;
    // A frame header starts with 11 set sync bits and a valid layer field.
    return n >= 2 && b[0] == 0xFF && (b[1] & 0xE0) == 0xE0 && (b[1] & 0x06) != 0;
}

}  // namespace

StreamDecoder* StreamDecoder::Open(const char* path) {
    if (path == nullptr || path[0] == 0) return nullptr;
    unsigned char magic[4] = {0, 0, 0, 0};
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return nullptr;
    // n is the number of bytes actually read, so a file of two or three bytes can still be taken
    // for MPEG.
    const size_t n = std::fread(magic, 1, sizeof magic, f);
    std::fclose(f);
    if (n == 4 && std::memcmp(magic, "OggS", 4) == 0) return TryOpen<VorbisDecoder>(path);
    if (n == 4 && std::memcmp(magic, "RIFF", 4) == 0) return TryOpen<WaveDecoder>(path);
    if (LooksLikeMpeg(magic, n)) return TryOpen<MpegDecoder>(path);
    return nullptr;
}
