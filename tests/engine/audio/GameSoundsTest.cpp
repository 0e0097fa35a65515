// The forge's effects and songs, read back the way the game reads them.
#include "tests/TempFolder.h"
#include "engine/audio/MusicManager.h"
#include "engine/audio/Song.h"
#include "engine/audio/SoundManager.h"
#include "engine/audio/StreamDecoder.h"
#include "engine/audio/WaveFile.h"
#include "engine/core/NameHash.h"
#include "engine/resources/Resources.h"
#include "game/core/Sounds.h"
#include "tests/engine/audio/AlTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

const std::string kRes = std::string(KORVANE_BIN_DIR) + "/res";

std::vector<unsigned char> ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The names the core's audio bridge loads, from the core's one table of them.
std::vector<std::string> EffectNames() {
    return std::vector<std::string>(std::begin(kv::soundNames), std::end(kv::soundNames));
}

TEST(ForgeAudio, EveryEffectIsAnAcceptedMonoWav) {
    const std::vector<std::string> names = EffectNames();
    ASSERT_EQ(names.size(), 31u);
    for (const std::string& name : names) {
        const std::vector<unsigned char> bytes = ReadAll(kRes + "/sfx/" + name + ".wav");
        WaveInfo info;
        int16_t* decoded = nullptr;
        ASSERT_TRUE(DecodeEffectWave(bytes.data(), bytes.size(), info, decoded)) << name;
        const std::vector<int16_t> s(decoded, decoded + info.frames);
        std::free(decoded);
        EXPECT_EQ(info.channels, 1) << name;  // mono, so the game can place it left or right
        ASSERT_GE(bytes.size(), 36u);
        EXPECT_EQ(bytes[34] | bytes[35] << 8, 16) << name;  // 16-bit PCM, the forge's canonical header
        EXPECT_EQ(info.sampleRate, 44100u) << name;
        const size_t frames = info.frames;
        const double seconds = double(frames) / 44100.0;
        EXPECT_GT(seconds, 0.02) << name;
        // Effects are short; a jingle may ring a little longer.
        EXPECT_LT(seconds, name.rfind("jingle", 0) == 0 ? 2.5 : 1.5) << name;
        int peak = 0;
        double sum = 0;
        for (size_t i = 0; i < frames; ++i) {
            peak = std::max(peak, std::abs(int(s[i])));
            sum += double(s[i]) * s[i];
        }
        // Effects are levelled by loudness, not by peak (the forge's own tests check the levels);
        // none of them may reach full scale.
        EXPECT_LT(peak / 32767.0, 0.9) << name;
        EXPECT_GT(std::sqrt(sum / frames) / 32767.0, 0.03) << name;  // and is clearly audible
        EXPECT_LT(std::abs(int(s[0])), 200) << name;                 // no click at either end
        EXPECT_LT(std::abs(int(s[frames - 1])), 200) << name;
    }
}

TEST(ForgeAudio, SongsAreLongStereoAndLoopWithoutASeam) {
    for (const char* name : {"music0", "music1", "music2", "music3"}) {
        std::unique_ptr<StreamDecoder> d(StreamDecoder::Open((kRes + "/music/" + name + ".ogg").c_str()));
        ASSERT_TRUE(d) << name;
        EXPECT_EQ(d->Channels(), 2) << name;
        EXPECT_EQ(d->SampleRate(), 44100) << name;
        std::vector<int16_t> all;
        std::vector<int16_t> block(8192 * 2);
        int n;
        while ((n = d->Read(block.data(), 8192)) > 0) all.insert(all.end(), block.begin(), block.begin() + n * 2);
        const double seconds = double(all.size() / 2) / 44100.0;
        EXPECT_GE(seconds, 60.0) << name;
        EXPECT_LE(seconds, 180.0) << name;
        // Across the loop point the signal moves no more than it usually does from one frame to the
        // next: compare the seam's step with the song's 99.9th-percentile step.
        std::vector<int> steps;
        for (size_t i = 2; i < all.size(); i += 2) steps.push_back(std::abs(all[i] - all[i - 2]));
        std::nth_element(steps.begin(), steps.begin() + long(steps.size() * 999 / 1000), steps.end());
        const int usual = steps[steps.size() * 999 / 1000];
        for (int ch = 0; ch < 2; ++ch) {
            const int seam = std::abs(all[size_t(ch)] - all[all.size() - 2 + size_t(ch)]);
            EXPECT_LE(seam, usual) << name << " channel " << ch;
        }
        // It is music, not silence, and it does not clip.
        double sum = 0;
        int peak = 0;
        for (int16_t v : all) {
            sum += double(v) * v;
            peak = std::max(peak, std::abs(int(v)));
        }
        EXPECT_GT(std::sqrt(sum / all.size()) / 32768.0, 0.08) << name;
        EXPECT_LT(peak, 32767) << name;
    }
}

TEST(ForgeAudio, OutputIsTheSameOnEveryRun) {
    const std::string out = testtmp::MakeFolder("forge-audio");
    ASSERT_FALSE(out.empty());
    const std::string cmd = std::string(KORVANE_BIN_DIR) + "/forge_audio " + out + " --only ";
    for (const char* name : {"jingle7", "sound001f", "music2"}) {
        ASSERT_EQ(std::system((cmd + name).c_str()), 0) << name;
        const std::string sub = std::string(name).rfind("music", 0) == 0 ? "/music/" : "/sfx/";
        const std::string ext = sub == "/music/" ? ".ogg" : ".wav";
        const std::vector<unsigned char> again = ReadAll(out + sub + name + ext);
        const std::vector<unsigned char> built = ReadAll(kRes + sub + name + ext);
        ASSERT_FALSE(again.empty()) << name;
        EXPECT_TRUE(again == built) << name;
    }
    std::system(("rm -rf " + out).c_str());
}

// The forge's groups, read as res.xml is read, let the managers find every effect and song by
// the names the game uses, in the resource folder beside the program.
TEST(ForgeAudio, TheManagersFindEverySoundByName) {
    altest::UseWaveOutput();
    SoundManager sounds;  // also joins the audio types to the registry
    ASSERT_TRUE(sounds.Init());
    MusicManager music;
    const std::vector<unsigned char> groups = ReadAll(kRes + "/audio-groups.xml");
    ASSERT_FALSE(groups.empty());
    const std::string text = "<res>" + std::string(groups.begin(), groups.end()) + "</res>";
    ASSERT_TRUE(Resources::Get().LoadListFromText(text.c_str()));
    for (const std::string& name : EffectNames())
        EXPECT_EQ(sounds.LoadSound(name.c_str()), int(NameHash(name.c_str()))) << name;
    EXPECT_EQ(sounds.LoadedCount(), 31u);
    for (const char* name : {"music0", "music1", "music2", "music3"}) {
        ASSERT_EQ(music.LoadSong(name), int(NameHash(name)));
        Song* song = music.Find(int(NameHash(name)));
        ASSERT_NE(song, nullptr);
        EXPECT_TRUE(song->IsOpen()) << name;
        EXPECT_TRUE(song->IsLooping()) << name;
    }
    music.UnloadAll();
    sounds.UnloadAll();
    Resources::Get().Clear();
}

// Frames the current context's device has mixed since it was opened (its place in the capture).
size_t MixedFrames() {
    ALCdevice* device = alcGetContextsDevice(alcGetCurrentContext());
    auto clockOf = reinterpret_cast<LPALCGETINTEGER64VSOFT>(alcGetProcAddress(device, "alcGetInteger64vSOFT"));
    ALCint64SOFT ns = 0;
    if (clockOf != nullptr) clockOf(device, ALC_DEVICE_CLOCK_SOFT, 1, &ns);
    return size_t(ns / 1000 * 441 / 10000);
}

// Levels of 50 ms windows from frame `from` to `to` of interleaved stereo, the louder channel.
std::vector<double> WindowLevels(const std::vector<int16_t>& s, size_t from, size_t to) {
    std::vector<double> out;
    for (size_t i = from; i + 2205 <= to && (i + 2205) * 2 <= s.size(); i += 2205)
        out.push_back(std::max(altest::Rms(s, 0, i, i + 2205), altest::Rms(s, 1, i, i + 2205)));
    return out;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
    return v[v.size() / 2];
}

double Db(double level) {
    return 20 * std::log10(std::max(level, 1e-9));
}

std::vector<int16_t> DecodeSong(const char* name) {
    std::vector<int16_t> all;
    std::unique_ptr<StreamDecoder> d(StreamDecoder::Open((kRes + "/music/" + name + ".ogg").c_str()));
    if (!d) return all;
    std::vector<int16_t> block(8192 * 2);
    int n;
    while ((n = d->Read(block.data(), 8192)) > 0) all.insert(all.end(), block.begin(), block.begin() + n * 2);
    return all;
}

// The game's sounds through the real managers, as a player hears them. The song of play is the
// yardstick: its loudness is the median level of its 50 ms windows over the whole song (the
// level heard is found by comparing its first seconds in the capture with the same seconds of
// the file); an effect's loudness is its loudest 50 ms. The menu's click and the volleys sit at
// the song's loudness, blasts a few dB above it; the two biggest blasts at once on the song do
// not come near full scale, and a pile of ten is held under it by the output limiter.
TEST(ForgeAudio, EffectsSitAgainstTheMusicAndBlastsDoNotClip) {
    altest::UseWaveOutput();
    std::vector<std::pair<std::string, size_t>> starts;
    size_t songFrom = 0, songTo = 0;
    size_t pile[2][2] = {};  // two blasts; ten blasts: first and last frame
    {
        SoundManager sounds;
        ASSERT_TRUE(sounds.Init());
        MusicManager music;
        const std::vector<unsigned char> groups = ReadAll(kRes + "/audio-groups.xml");
        const std::string text = "<res>" + std::string(groups.begin(), groups.end()) + "</res>";
        ASSERT_TRUE(Resources::Get().LoadListFromText(text.c_str()));
        music.PlaySong(music.LoadSong("music1"));
        songFrom = MixedFrames();
        ASSERT_TRUE(altest::WaitRendered(3000));
        songTo = MixedFrames();
        const char* const blasts[] = {"sound001c", "sound001d", "sound001f", "jingle4", "sound0039"};
        for (int heap = 0; heap < 2; ++heap) {
            pile[heap][0] = MixedFrames();
            for (int round = 0; round <= heap; ++round) {
                for (int k = heap ? 0 : 2; k < (heap ? 5 : 4); ++k)
                    sounds.PlaySound(sounds.LoadSound(blasts[k]), 0.0f, 1.0f, 0.0f);
                ASSERT_TRUE(altest::WaitRendered(100));
            }
            ASSERT_TRUE(altest::WaitRendered(1300));
            pile[heap][1] = MixedFrames();
        }
        music.StopSong(0, true);
        ASSERT_TRUE(altest::WaitRendered(700));
        // Each effect alone, from the middle as a menu's click is played.
        for (const char* name : {"sound0034", "sound0030", "sound0036", "sound001c", "sound001d", "jingle4"}) {
            starts.push_back({name, MixedFrames()});
            sounds.PlaySound(sounds.LoadSound(name));
            ASSERT_TRUE(altest::WaitRendered(1300));
        }
        music.UnloadAll();
        sounds.UnloadAll();
        Resources::Get().Clear();
    }
    const std::vector<int16_t> heard = altest::ReadCapture();
    ASSERT_GT(heard.size() / 2, starts.back().second + 44100);
    int peak[2] = {0, 0}, fullScale = 0;
    for (int heap = 0; heap < 2; ++heap)
        for (size_t i = pile[heap][0] * 2; i < pile[heap][1] * 2 && i < heard.size(); ++i) {
            peak[heap] = std::max(peak[heap], std::abs(int(heard[i])));
            fullScale += std::abs(int(heard[i])) >= 32767;
        }
    std::printf("peaks: two blasts on the song %d, ten blasts %d (of 32767)\n", peak[0], peak[1]);
    EXPECT_LT(peak[0], 32767 * 9 / 10) << "the big blast and a ship's on the song";
    EXPECT_GT(peak[1], 32767 / 2) << "the pile is loud";
    // The limiter holds the pile a hair under full scale; the output's dither may still round a
    // lone crest up to it, but a clipped mix sits there for thousands of samples.
    EXPECT_LT(fullScale, 5) << "samples at full scale under ten blasts on the song";

    const std::vector<int16_t> file = DecodeSong("music1");
    ASSERT_GT(file.size(), size_t(44100 * 2 * 30));
    // Skip the first half second in both: the capture's start lags the device clock by a block.
    const double heardGain = Median(WindowLevels(heard, songFrom + 22050, songTo)) /
                             Median(WindowLevels(file, 22050, 22050 + (songTo - songFrom - 22050)));
    ASSERT_GT(heardGain, 0.1);
    const double songDb = Db(Median(WindowLevels(file, 0, file.size() / 2)) * heardGain);
    const struct {
        const char* name;
        double low, high;  // loudness against the song's, dB
    } expected[] = {{"sound0034", -3, 3}, {"sound0030", -5, 2}, {"sound0036", -5, 2},
                    {"sound001c", 1, 8},  {"sound001d", 1, 8},  {"jingle4", 1, 8}};
    for (const auto& e : expected) {
        size_t at = 0;
        for (const auto& s : starts)
            if (s.first == e.name) at = s.second;
        std::vector<double> windows;
        for (size_t i = at; i < at + 44100; i += 441) windows.push_back(WindowLevels(heard, i, i + 2205).front());
        const double db = Db(*std::max_element(windows.begin(), windows.end())) - songDb;
        std::printf("%s %.1f dB against the song (%.1f dB)\n", e.name, db, songDb);
        EXPECT_GE(db, e.low) << e.name;
        EXPECT_LE(db, e.high) << e.name;
    }
}

}  // namespace
