// Fuzzes the WAV reader of effects (in memory) and the song decoders (from a file): no input may
// crash, read outside its block, or produce a result that points outside the block.
#include "engine/audio/StreamDecoder.h"
#include "engine/audio/WaveFile.h"

#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WaveInfo info{};
    int16_t* samples = nullptr;
    if (DecodeEffectWave(data, size, info, samples)) {
        if (samples == nullptr || info.frames == 0 || (info.channels != 1 && info.channels != 2)) std::abort();
        // Touch every sample, so the sanitizer sees a buffer shorter than claimed.
        int sum = 0;
        for (size_t i = 0; i < size_t(info.frames) * info.channels; ++i) sum += samples[i];
        if (sum == 0x7FFFFFFF) std::abort();
        std::free(samples);
    } else if (samples != nullptr)
        std::abort();
    // The song decoders read files; give them the bytes as an in-memory file.
    static int fd = memfd_create("fuzz-song", 0);
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size)) return 0;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    StreamDecoder* decoder = StreamDecoder::Open(path);
    if (decoder != nullptr) {
        short block[1024 * 2];
        for (int i = 0; i < 64 && decoder->Read(block, 1024) > 0; ++i) {}
        decoder->Rewind();
        decoder->Read(block, 1024);
        delete decoder;
    }
    return 0;
}
