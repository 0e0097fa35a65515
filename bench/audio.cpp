// Audio costs, each against a peer measured in the same run:
//  - decoding and queueing one 60 Hz frame of a song (what the decoding thread does per frame),
//    as a share of a 16.6 ms frame, next to decoding alone;
//  - the frame thread's own cost of music (MusicManager::Update with a song playing);
//  - the whole process's CPU while a song plays in real time (decoding thread + OpenAL mixer);
//  - one PlaySound, next to a bare alSourcePlay on one source.
// OpenAL Soft runs on its null backend so the figures do not depend on a sound card.
#include "engine/audio/MusicManager.h"
#include "engine/audio/Song.h"
#include "engine/audio/Sound.h"
#include "engine/audio/SoundManager.h"
#include "engine/audio/StreamDecoder.h"

#include <AL/al.h>
#include <benchmark/benchmark.h>
#include <chrono>
#include <climits>
#include <cstring>
#include <cmath>
#include <ctime>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const double kFrameSeconds = 1.0 / 60.0;

struct NullBackend {
    NullBackend() { setenv("ALSOFT_DRIVERS", "null", 1); }
} nullBackend;

// The in-play song written by the forge beside the benchmark (bin/res/music/music1.ogg).
std::string SongPath() {
    char exe[PATH_MAX] = {0};
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string dir = n > 0 ? std::string(exe, size_t(n)) : std::string("./x");
    dir = dir.substr(0, dir.rfind('/'));
    return dir + "/res/music/music1.ogg";
}

double CpuSeconds(clockid_t clock = CLOCK_PROCESS_CPUTIME_ID) {
    timespec t;
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Measures this thread's CPU time over the benchmark loop and reports it per iteration as a
// percentage of one 60 Hz frame.
class FrameShare {
public:
    explicit FrameShare(benchmark::State& state) : state_(state), start_(CpuSeconds(CLOCK_THREAD_CPUTIME_ID)) {}
    ~FrameShare() {
        const double cpu = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - start_;
        if (state_.iterations() > 0)
            state_.counters["frame_share_pct"] = 100.0 * cpu / double(state_.iterations()) / kFrameSeconds;
    }

private:
    benchmark::State& state_;
    double start_;
};

void DecodePerFrame(benchmark::State& state, bool queue) {
    SoundManager device;  // a current context for the buffer uploads
    if (!device.Init()) {
        state.SkipWithError("no OpenAL device");
        return;
    }
    StreamDecoder* decoder = StreamDecoder::Open(SongPath().c_str());
    if (decoder == nullptr) {
        state.SkipWithError("build forge_audio_resources first");
        return;
    }
    const int frames = decoder->SampleRate() / 60;
    std::vector<short> pcm(size_t(frames) * 2);
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    FrameShare share(state);
    for (auto _ : state) {
        int n = decoder->Read(pcm.data(), frames);
        if (n <= 0) {
            decoder->Rewind();
            n = decoder->Read(pcm.data(), frames);
        }
        if (queue) alBufferData(buffer, AL_FORMAT_STEREO16, pcm.data(), n * 4, decoder->SampleRate());
        benchmark::DoNotOptimize(pcm.data());
    }
    alDeleteBuffers(1, &buffer);
    delete decoder;
}

void BM_SongDecodeOnly(benchmark::State& state) {
    DecodePerFrame(state, false);
}
void BM_SongDecodeAndQueue(benchmark::State& state) {
    DecodePerFrame(state, true);
}
BENCHMARK(BM_SongDecodeOnly);
BENCHMARK(BM_SongDecodeAndQueue);

// The frame thread's share: the manager's per-frame update while the song streams.
void BM_MusicUpdatePerFrame(benchmark::State& state) {
    SoundManager device;
    if (!device.Init()) {
        state.SkipWithError("no OpenAL device");
        return;
    }
    MusicManager music;
    Song* song = new Song(1);
    if (!song->OpenPath(SongPath().c_str())) {
        song->Release();
        state.SkipWithError("build forge_audio_resources first");
        return;
    }
    music.AddSong(song);
    song->Release();
    music.PlaySong(1);
    FrameShare share(state);
    for (auto _ : state) music.Update();
}
BENCHMARK(BM_MusicUpdatePerFrame);

// Everything together in real time: CPU seconds used by the process per second of music.
void BM_SongPlaybackCpuShare(benchmark::State& state) {
    SoundManager device;
    if (!device.Init()) {
        state.SkipWithError("no OpenAL device");
        return;
    }
    MusicManager music;
    Song* song = new Song(1);
    if (!song->OpenPath(SongPath().c_str())) {
        song->Release();
        state.SkipWithError("build forge_audio_resources first");
        return;
    }
    music.AddSong(song);
    song->Release();
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        music.PlaySong(1);
        const double c0 = CpuSeconds();
        const auto w0 = std::chrono::steady_clock::now();
        for (int frame = 0; frame < 120; ++frame) {  // two seconds of 60 Hz frames
            music.Update();
            std::this_thread::sleep_for(std::chrono::microseconds(16667));
        }
        cpu += CpuSeconds() - c0;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
        music.StopSong(1, false);
    }
    state.counters["process_cpu_pct"] = 100.0 * cpu / wall;
}
BENCHMARK(BM_SongPlaybackCpuShare)->Iterations(2)->Unit(benchmark::kMillisecond);

std::vector<char> ToneWav() {
    const int frames = 11025;
    std::vector<char> f(44 + frames * 2);
    auto le = [&](size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) f[at + size_t(i)] = char(v >> (8 * i));
    };
    std::memcpy(&f[0], "RIFF", 4);
    le(4, uint32_t(f.size() - 8), 4);
    std::memcpy(&f[8], "WAVEfmt ", 8);
    le(16, 16, 4);
    le(20, 1, 2);
    le(22, 1, 2);
    le(24, 44100, 4);
    le(28, 88200, 4);
    le(32, 2, 2);
    le(34, 16, 2);
    std::memcpy(&f[36], "data", 4);
    le(40, frames * 2, 4);
    for (int i = 0; i < frames; ++i) le(44 + size_t(i) * 2, uint16_t(int16_t(8000 * std::sin(i * 0.0628))), 2);
    return f;
}

void BM_PlaySound(benchmark::State& state) {
    SoundManager manager;
    if (!manager.Init()) {
        state.SkipWithError("no OpenAL device");
        return;
    }
    const std::vector<char> wav = ToneWav();
    Sound* sound = new Sound(5);
    sound->LoadFromBytes(reinterpret_cast<const unsigned char*>(wav.data()), wav.size());
    manager.AddSound(sound);
    sound->Release();
    for (auto _ : state) manager.PlaySound(5, 0.5f, 0.3f, 0.0f);
}
BENCHMARK(BM_PlaySound);

// The peer: the least OpenAL work one effect needs (one source, restart it).
void BM_BareSourcePlay(benchmark::State& state) {
    SoundManager manager;
    if (!manager.Init()) {
        state.SkipWithError("no OpenAL device");
        return;
    }
    const std::vector<char> wav = ToneWav();
    Sound sound(5);
    sound.LoadFromBytes(reinterpret_cast<const unsigned char*>(wav.data()), wav.size());
    ALuint source = 0;
    alGenSources(1, &source);
    alSourcei(source, AL_BUFFER, ALint(sound.Buffer()));
    for (auto _ : state) alSourcePlay(source);
    alSourceStop(source);
    alSourcei(source, AL_BUFFER, 0);
    alDeleteSources(1, &source);
}
BENCHMARK(BM_BareSourcePlay);

}  // namespace

BENCHMARK_MAIN();
