#pragma once
// Test support for audio: every audio test program plays through OpenAL Soft's wave-file backend,
// so what the mixer produced can be read back from disk once the device is closed. The
// configuration is chosen before the first OpenAL call of the process (OpenAL Soft reads it once).
#include "tests/TempFolder.h"
#include <AL/alc.h>
#include <AL/alext.h>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace altest {

const int kRate = 44100;

// A private folder for this test process, removed when the process ends.
inline std::string TempDir() {
    struct Folder {
        std::string path;
        Folder() { path = testtmp::MakeFolder("audio"); }
        ~Folder() {
            if (!path.empty() && getpid() == owner) std::system(("rm -rf '" + path + "'").c_str());
        }
        pid_t owner = getpid();
    };
    static Folder folder;
    return folder.path;
}

inline std::string CapturePath() {
    return TempDir() + "/capture.wav";
}

// Writes the OpenAL Soft configuration and points the library at it. Idempotent.
inline void UseWaveOutput() {
    static bool done = [] {
        const std::string conf = TempDir() + "/alsoft.conf";
        FILE* f = std::fopen(conf.c_str(), "w");
        if (f == nullptr) return false;
        std::fprintf(f,
                     "[general]\ndrivers=wave\nchannels=stereo\nsample-type=int16\nfrequency=%d\n"
                     "stereo-mode=speakers\nhrtf=false\n[wave]\nfile=%s\n",
                     kRate, CapturePath().c_str());
        std::fclose(f);
        setenv("ALSOFT_CONF", conf.c_str(), 1);
        setenv("ALSOFT_LOGLEVEL", "0", 1);
        return true;
    }();
    (void)done;
}

// The interleaved stereo samples of the last capture (after its device was closed).
inline std::vector<int16_t> ReadCapture() {
    std::vector<int16_t> out;
    FILE* f = std::fopen(CapturePath().c_str(), "rb");
    if (f == nullptr) return out;
    std::vector<unsigned char> bytes;
    unsigned char block[65536];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0) bytes.insert(bytes.end(), block, block + n);
    std::fclose(f);
    size_t pos = 12;
    while (pos + 8 <= bytes.size()) {
        uint32_t len = bytes[pos + 4] | bytes[pos + 5] << 8 | bytes[pos + 6] << 16 | uint32_t(bytes[pos + 7]) << 24;
        if (std::memcmp(&bytes[pos], "data", 4) == 0) {
            size_t avail = bytes.size() - pos - 8;
            if (len > avail) len = uint32_t(avail);
            out.resize(len / 2);
            if (!out.empty()) std::memcpy(out.data(), &bytes[pos + 8], out.size() * 2);
            break;
        }
        pos += 8 + len + (len & 1);
    }
    return out;
}

// Root-mean-square level of one channel (0 left, 1 right) over frames [from, to).
inline double Rms(const std::vector<int16_t>& s, int channel, size_t from, size_t to) {
    if (to * 2 > s.size()) to = s.size() / 2;
    if (from >= to) return 0.0;
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += double(s[i * 2 + channel]) * s[i * 2 + channel];
    return std::sqrt(sum / double(to - from)) / 32768.0;
}

// Writes a PCM WAV file (16-bit unless bits == 8) with the given interleaved samples.
inline void WriteWav(const std::string& path, int channels, int rate, const std::vector<int16_t>& samples,
                     int bits = 16) {
    FILE* f = std::fopen(path.c_str(), "wb");
    const uint32_t dataLen = uint32_t(samples.size() * (bits / 8));
    auto le32 = [&](uint32_t v) {
        unsigned char b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        std::fwrite(b, 1, 4, f);
    };
    auto le16 = [&](uint16_t v) {
        unsigned char b[2] = {uint8_t(v), uint8_t(v >> 8)};
        std::fwrite(b, 1, 2, f);
    };
    std::fwrite("RIFF", 1, 4, f);
    le32(36 + dataLen);
    std::fwrite("WAVEfmt ", 1, 8, f);
    le32(16);
    le16(1);
    le16(uint16_t(channels));
    le32(uint32_t(rate));
    le32(uint32_t(rate * channels * bits / 8));
    le16(uint16_t(channels * bits / 8));
    le16(uint16_t(bits));
    std::fwrite("data", 1, 4, f);
    le32(dataLen);
    for (int16_t s : samples) {
        if (bits == 8) {
            unsigned char b = uint8_t((s >> 8) + 128);
            std::fwrite(&b, 1, 1, f);
        } else
            le16(uint16_t(s));
    }
    std::fclose(f);
}

// Polls `done` every 2 ms until it holds or `seconds` have passed; true when it held. Tests wait
// for the state they need (a source stopped, frames played) rather than for a fixed time, so a
// slow or busy machine only makes them slower.
template <class Condition>
bool WaitFor(Condition done, double seconds = 20) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Waits until the current context's device has mixed `ms` more milliseconds of output (OpenAL
// Soft's device clock), so a stretch of silence of that length is in the capture.
inline bool WaitRendered(int ms, double seconds = 20) {
    ALCcontext* context = alcGetCurrentContext();
    ALCdevice* device = context != nullptr ? alcGetContextsDevice(context) : nullptr;
    if (device == nullptr || !alcIsExtensionPresent(device, "ALC_SOFT_device_clock")) return false;
    auto clockOf = reinterpret_cast<LPALCGETINTEGER64VSOFT>(alcGetProcAddress(device, "alcGetInteger64vSOFT"));
    if (clockOf == nullptr) return false;
    ALCint64SOFT start = 0;
    clockOf(device, ALC_DEVICE_CLOCK_SOFT, 1, &start);
    return WaitFor(
        [&] {
            ALCint64SOFT now = 0;
            clockOf(device, ALC_DEVICE_CLOCK_SOFT, 1, &now);
            return now - start >= ALCint64SOFT(ms) * 1000000;
        },
        seconds);
}

// A sine of `frames` frames at `hz`, amplitude `amp` (0..1), one channel.
inline std::vector<int16_t> Sine(int frames, double hz, double amp, int rate = kRate) {
    std::vector<int16_t> s(frames);
    for (int i = 0; i < frames; ++i) s[i] = int16_t(std::lround(amp * 32767.0 * std::sin(2 * M_PI * hz * i / rate)));
    return s;
}

// Strength of frequency `hz` in a channel over frames [from, to) (a single-bin DFT, 0..1).
inline double Tone(const std::vector<int16_t>& s, int channel, size_t from, size_t to, double hz) {
    if (to * 2 > s.size()) to = s.size() / 2;
    if (from >= to) return 0.0;
    double re = 0, im = 0;
    for (size_t i = from; i < to; ++i) {
        double v = s[i * 2 + channel] / 32768.0;
        re += v * std::cos(2 * M_PI * hz * double(i) / kRate);
        im += v * std::sin(2 * M_PI * hz * double(i) / kRate);
    }
    return 2 * std::sqrt(re * re + im * im) / double(to - from);
}

// First frame from `from` on where the channel's level over a 10 ms window exceeds `level`.
inline size_t Onset(const std::vector<int16_t>& s, int channel, size_t from, double level) {
    const size_t frames = s.size() / 2;
    for (size_t i = from; i + 441 <= frames; i += 64)
        if (Rms(s, channel, i, i + 441) > level) return i;
    return frames;
}

}  // namespace altest
