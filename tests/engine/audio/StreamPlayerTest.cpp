// The song player and its decoders, heard through OpenAL Soft's wave-file backend.
#include "engine/audio/StreamDecoder.h"
#include "engine/audio/StreamPlayer.h"
#include "tests/engine/audio/AlTestSupport.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <gtest/gtest.h>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace altest;


// One output device with a current context, as the effects' manager would leave it.
class Device {
public:
    Device() {
        UseWaveOutput();
        device_ = alcOpenDevice(nullptr);
        if (device_ != nullptr) context_ = alcCreateContext(device_, nullptr);
        if (context_ != nullptr) alcMakeContextCurrent(context_);
    }
    ~Device() { Close(); }
    bool Ok() const { return context_ != nullptr; }
    // Closing the device finishes the capture file.
    void Close() {
        if (context_ != nullptr) {
            alcMakeContextCurrent(nullptr);
            alcDestroyContext(context_);
            context_ = nullptr;
        }
        if (device_ != nullptr) alcCloseDevice(device_);
        device_ = nullptr;
    }

private:
    ALCdevice* device_ = nullptr;
    ALCcontext* context_ = nullptr;
};

std::vector<int16_t> DecodeAll(StreamDecoder& d) {
    std::vector<int16_t> all;
    std::vector<int16_t> block(4096 * 2);
    for (;;) {
        int n = d.Read(block.data(), 4096);
        if (n <= 0) break;
        all.insert(all.end(), block.begin(), block.begin() + n * d.Channels());
    }
    return all;
}

TEST(StreamPlayer, LevelFormulaGain) {
    EXPECT_FLOAT_EQ(StreamPlayer::GainOf(0), 1.0f);
    EXPECT_FLOAT_EQ(StreamPlayer::GainOf(-10000), 0.0f);
    EXPECT_NEAR(StreamPlayer::GainOf(-2000), 0.1f, 1e-6);
    EXPECT_NEAR(StreamPlayer::GainOf(-602), 0.5f, 0.001);
}

TEST(StreamDecoder, WavOfBothWidthsDecodesToSixteenBits) {
    const std::string p16 = TempDir() + "/d16.wav", p8 = TempDir() + "/d8.wav";
    std::vector<int16_t> s = Sine(1000, 441, 0.5);
    WriteWav(p16, 1, kRate, s);
    WriteWav(p8, 1, kRate, s, 8);
    std::unique_ptr<StreamDecoder> a(StreamDecoder::Open(p16.c_str()));
    std::unique_ptr<StreamDecoder> b(StreamDecoder::Open(p8.c_str()));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->Channels(), 1);
    EXPECT_EQ(a->SampleRate(), kRate);
    std::vector<int16_t> da = DecodeAll(*a), db = DecodeAll(*b);
    ASSERT_EQ(da, s);
    ASSERT_EQ(db.size(), s.size());
    for (size_t i = 0; i < s.size(); ++i) ASSERT_NEAR(db[i], s[i], 256) << i;
    ASSERT_TRUE(a->Rewind());
    EXPECT_EQ(DecodeAll(*a), s);
}

TEST(StreamDecoder, DamagedFilesFailCleanly) {
    const std::string dir = TempDir();
    std::vector<int16_t> s = Sine(2000, 441, 0.5);
    WriteWav(dir + "/ok.wav", 2, kRate, s);
    auto write = [](const std::string& path, const std::string& bytes) {
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    };
    write(dir + "/empty.ogg", "");
    write(dir + "/junk.ogg", std::string("OggS") + std::string(3000, '\x55'));
    write(dir + "/junk.mp3", std::string("ID3") + std::string(3000, '\0'));
    write(dir + "/text.wav", "RIFF....WAVEhello");
    for (const char* name : {"empty.ogg", "junk.ogg", "junk.mp3", "text.wav", "missing.ogg"})
        EXPECT_EQ(StreamDecoder::Open((dir + "/" + name).c_str()), nullptr) << name;
    // A WAV cut in the middle of its data plays what is there.
    FILE* f = std::fopen((dir + "/ok.wav").c_str(), "rb");
    std::string bytes(44 + 1000, '\0');
    ASSERT_EQ(std::fread(&bytes[0], 1, bytes.size(), f), bytes.size());
    std::fclose(f);
    write(dir + "/cut.wav", bytes);
    std::unique_ptr<StreamDecoder> d(StreamDecoder::Open((dir + "/cut.wav").c_str()));
    ASSERT_TRUE(d);
    EXPECT_EQ(DecodeAll(*d).size(), 500u);  // 1000 bytes of 16-bit samples
}

TEST(StreamDecoder, BytesAfterTheSamplesAreNotParsed) {
    // A fuzzer-found WAV whose bytes after the data chunk (past the RIFF size: a second, broken
    // LIST chunk) make libsndfile's chunk parser loop for ever, opened as a song and read to its
    // end, then again after a rewind. It runs in a child with a deadline, so a loop fails the test
    // instead of stalling it.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(20);
        std::unique_ptr<StreamDecoder> d(StreamDecoder::Open(KORVANE_TEST_DATA "/audio/tail_after_data.wav"));
        if (!d || d->Channels() != 1) _exit(1);
        const size_t first = DecodeAll(*d).size();
        if (!d->Rewind()) _exit(2);
        _exit(first == 50 && DecodeAll(*d).size() == 50 ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the song did not open or decode to its end (signal " << WTERMSIG(status) << ")";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not opened as mono, 2: no rewind, 3: not 50 frames each time";
}

// A three-second stereo song made by sox: a sweep on the left, pink noise on the right (noise
// keeps the compressed files large enough to cut in interesting places). Returns the WAV's path;
// the same song is written as Ogg Vorbis (by sox) and MP3 (by LAME) beside it.
std::string MakeSong() {
    static const std::string wav = [] {
        const std::string path = TempDir() + "/song.wav";
        const std::string base = TempDir() + "/song";
        const bool ok =
            std::system(("sox -n -r 44100 -c 2 -b 16 " + path + " synth 3 sine 220-880 pinknoise vol 0.5").c_str()) ==
                0 &&
            std::system(("sox " + path + " " + base + ".ogg").c_str()) == 0 &&
            std::system(("lame --silent -b 128 " + path + " " + base + ".mp3").c_str()) == 0;
        return ok ? path : std::string();
    }();
    return wav;
}

// An Ogg Vorbis file from an independent encoder (sox): the decoder must agree with sox's reading.
TEST(StreamDecoder, OggMatchesSox) {
    ASSERT_FALSE(MakeSong().empty());
    const std::string src = TempDir() + "/song.ogg";
    std::unique_ptr<StreamDecoder> d(StreamDecoder::Open(src.c_str()));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->Channels(), 2);
    EXPECT_EQ(d->SampleRate(), 44100);
    std::vector<int16_t> ours = DecodeAll(*d);
    EXPECT_EQ(ours.size(), 3u * 44100 * 2);
    const std::string raw = TempDir() + "/song.raw";
    ASSERT_EQ(std::system(("sox " + src + " -t raw -e signed -b 16 -L " + raw).c_str()), 0);
    FILE* f = std::fopen(raw.c_str(), "rb");
    std::vector<int16_t> theirs(ours.size() + 16);
    theirs.resize(std::fread(theirs.data(), 2, theirs.size(), f));
    std::fclose(f);
    ASSERT_EQ(ours.size(), theirs.size());
    size_t off = 0;
    for (size_t i = 0; i < ours.size(); ++i) off += std::abs(ours[i] - theirs[i]) > 1;
    EXPECT_EQ(off, 0u);
}

// An MP3 made by LAME (an independent encoder) decodes to the same sound as its source.
TEST(StreamDecoder, LameMp3DecodesToItsSource) {
    const std::string wav = MakeSong(), mp3 = TempDir() + "/song.mp3";
    ASSERT_FALSE(wav.empty());
    std::unique_ptr<StreamDecoder> w(StreamDecoder::Open(wav.c_str()));
    std::unique_ptr<StreamDecoder> m(StreamDecoder::Open(mp3.c_str()));
    ASSERT_TRUE(w && m);
    EXPECT_EQ(m->Channels(), 2);
    EXPECT_EQ(m->SampleRate(), w->SampleRate());
    std::vector<int16_t> a = DecodeAll(*w), b = DecodeAll(*m);
    // LAME's gapless tag lets the decoder drop the encoder's padding: the lengths agree closely.
    ASSERT_NEAR(double(b.size()), double(a.size()), 2 * 1152.0);
    double dot = 0, na = 0, nb = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        dot += double(a[i]) * b[i];
        na += double(a[i]) * a[i];
        nb += double(b[i]) * b[i];
    }
    EXPECT_GT(dot / std::sqrt(na * nb), 0.95);
    ASSERT_TRUE(m->Rewind());
    std::vector<int16_t> again = DecodeAll(*m);
    EXPECT_EQ(again.size(), b.size());
}

// A looping song is heard as one unbroken tone across several loop points; a non-looping one
// ends, reports its end once, and a pause keeps its place.
TEST(StreamPlayer, LoopsWithoutGapAndPausesInPlace) {
    Device device;
    ASSERT_TRUE(device.Ok());
    // 11000 frames of 441 Hz: exactly 110 periods, so the loop point is continuous.
    const std::string path = TempDir() + "/loop.wav";
    WriteWav(path, 1, kRate, Sine(11000, 441, 0.5));
    StreamPlayer player;
    ASSERT_TRUE(player.Open(path.c_str()));
    player.SetLooping(true);
    player.SetVolume(0);
    player.Run();
    ASSERT_TRUE(WaitFor([&] { return player.PlayedFrames() > 50000; }));  // more than four loops
    EXPECT_FALSE(player.TakeCompletion());
    EXPECT_TRUE(player.IsRunning());
    EXPECT_GT(player.PlayedFrames(), uint64_t(kRate));
    player.Close();
    device.Close();
    std::vector<int16_t> heard = ReadCapture();
    const size_t start = Onset(heard, 0, 0, 0.05);
    ASSERT_LT(start, heard.size() / 2);
    // Every 10 ms window of the next second holds the tone at full strength: no gap, no click.
    const double reference = Rms(heard, 0, start + 441, start + 4410);
    ASSERT_GT(reference, 0.1);
    for (size_t i = start + 441; i < start + kRate; i += 441)
        ASSERT_NEAR(Rms(heard, 0, i, i + 441), reference, reference * 0.1) << "window at " << i;
    // A click would show as a jump far beyond the steepest slope of the sine.
    const double maxStep = 0.5 * 0.75 * 32767 * 2 * M_PI * 441 / kRate * 1.3;
    for (size_t i = start + 441; i < start + kRate; ++i)
        ASSERT_LT(std::abs(heard[i * 2] - heard[(i - 1) * 2]), maxStep) << "frame " << i;
}

TEST(StreamPlayer, EndsOnceAndResumesWhereItPaused) {
    Device device;
    ASSERT_TRUE(device.Ok());
    // First half 441 Hz, second half 882 Hz, so what is heard tells where the song was.
    std::vector<int16_t> a = Sine(kRate / 2, 441, 0.5), b = Sine(kRate / 2, 882, 0.5);
    a.insert(a.end(), b.begin(), b.end());
    const std::string path = TempDir() + "/two.wav";
    WriteWav(path, 1, kRate, a);
    StreamPlayer player;
    ASSERT_TRUE(player.Open(path.c_str()));
    player.SetVolume(0);
    player.Run();
    ASSERT_TRUE(WaitFor([&] { return player.PlayedFrames() > kRate / 2 + 4410; }));  // into the second half
    player.Pause();
    const uint64_t at = player.PlayedFrames();
    EXPECT_GT(at, uint64_t(kRate / 2));
    EXPECT_LT(at, uint64_t(kRate));
    ASSERT_TRUE(WaitRendered(300));  // silence while paused
    EXPECT_EQ(player.PlayedFrames(), at);
    player.Run();
    ASSERT_TRUE(WaitFor([&] { return !player.IsRunning(); }));  // the rest plays out
    EXPECT_TRUE(player.TakeCompletion());
    EXPECT_FALSE(player.TakeCompletion());
    EXPECT_FALSE(player.IsRunning());
    // Running again at the end plays nothing and reports the end again; a rewind starts over.
    player.Run();
    EXPECT_TRUE(WaitFor([&] { return player.TakeCompletion(); }));
    player.Rewind();
    EXPECT_EQ(player.PlayedFrames(), 0u);
    player.Close();
    device.Close();
    std::vector<int16_t> heard = ReadCapture();
    const size_t start = Onset(heard, 0, 0, 0.05);
    ASSERT_LT(start, heard.size() / 2);
    // Shortly after the start: the first half's tone.
    EXPECT_GT(Tone(heard, 0, start + 441, start + 4410, 441), 0.2);
    // The pause: a silent stretch after the start...
    const size_t pause = start + size_t(at) + 2205;
    EXPECT_LT(Rms(heard, 0, pause, pause + 2205), 0.01);
    // ...after which the second half's tone comes back, not the first half's.
    const size_t resumed = Onset(heard, 0, pause, 0.05);
    ASSERT_LT(resumed, heard.size() / 2);
    EXPECT_GT(Tone(heard, 0, resumed + 441, resumed + 2205, 882), 0.2);
    EXPECT_LT(Tone(heard, 0, resumed + 441, resumed + 2205, 441), 0.05);
}

TEST(StreamPlayer, VolumeInMillibelsScalesWhatIsHeard) {
    Device device;
    ASSERT_TRUE(device.Ok());
    const std::string path = TempDir() + "/tone.wav";
    WriteWav(path, 1, kRate, Sine(kRate, 441, 0.5));
    StreamPlayer loud, quiet;
    ASSERT_TRUE(loud.Open(path.c_str()));
    loud.SetVolume(0);
    loud.Run();
    ASSERT_TRUE(WaitFor([&] { return loud.PlayedFrames() > uint64_t(kRate) * 4 / 10; }));
    loud.Close();
    ASSERT_TRUE(WaitRendered(200));
    ASSERT_TRUE(quiet.Open(path.c_str()));
    quiet.SetVolume(-1505);  // level 0.5 on the music scale
    quiet.Run();
    ASSERT_TRUE(WaitFor([&] { return quiet.PlayedFrames() > uint64_t(kRate) * 4 / 10; }));
    quiet.Close();
    device.Close();
    std::vector<int16_t> heard = ReadCapture();
    const size_t first = Onset(heard, 0, 0, 0.02);
    const double l = Rms(heard, 0, first + 441, first + 8820);
    size_t second = first + 8820;
    while (second < heard.size() / 2 && Rms(heard, 0, second, second + 441) > 0.005) second += 441;
    second = Onset(heard, 0, second, 0.005);
    const double q = Rms(heard, 0, second + 441, second + 8820);
    ASSERT_GT(l, 0.05);
    EXPECT_NEAR(q / l, StreamPlayer::GainOf(-1505), 0.02);
}

}  // namespace

namespace {

std::string ReadBytes(const std::string& path) {
    std::string bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return bytes;
    char block[65536];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0) bytes.append(block, n);
    std::fclose(f);
    return bytes;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Cut short or scribbled over in the middle, a real song still opens, plays what can be read
// and ends; nothing hangs or crashes.
TEST(StreamDecoder, TruncatedAndScribbledSongsPlayWhatIsLeft) {
    const std::string dir = TempDir();
    ASSERT_FALSE(MakeSong().empty());
    for (const std::string& src : {dir + "/song.ogg", dir + "/song.mp3"}) {
        const std::string bytes = ReadBytes(src);
        ASSERT_GT(bytes.size(), 20000u) << src;
        std::unique_ptr<StreamDecoder> whole(StreamDecoder::Open(src.c_str()));
        ASSERT_TRUE(whole) << src;
        const size_t full = DecodeAll(*whole).size();

        WriteBytes(dir + "/cut", bytes.substr(0, bytes.size() * 6 / 10));
        std::unique_ptr<StreamDecoder> cut(StreamDecoder::Open((dir + "/cut").c_str()));
        ASSERT_TRUE(cut) << src;
        const size_t part = DecodeAll(*cut).size();
        EXPECT_GT(part, full / 3) << src;
        EXPECT_LT(part, full) << src;

        std::string scribbled = bytes;
        for (size_t i = bytes.size() / 3; i < bytes.size() / 3 + 2000; ++i) scribbled[i] = char(i * 131);
        WriteBytes(dir + "/scribbled", scribbled);
        std::unique_ptr<StreamDecoder> bad(StreamDecoder::Open((dir + "/scribbled").c_str()));
        ASSERT_TRUE(bad) << src;
        EXPECT_GT(DecodeAll(*bad).size(), full / 4) << src;
        EXPECT_TRUE(bad->Rewind()) << src;
    }
}

}  // namespace
