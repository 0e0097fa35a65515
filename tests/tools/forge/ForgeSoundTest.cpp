// The forged effects and songs as a player hears them: effects levelled by loudness (blasts on
// top, the sounds that repeat all the time below), no clipping, no clicks at either end, and
// songs whose loop point joins without a jump in level.
#include "game/core/Sounds.h"

#include <gtest/gtest.h>

#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

const std::string res = std::string(KORVANE_BIN_DIR) + "/res/";

// Reads the mono 16-bit PCM WAV the forge writes ("fmt " then "data"); empty when it is not one.
std::vector<float> readWav(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto le = [&](size_t at, int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) v |= uint32_t(b[at + i]) << (8 * i);
        return v;
    };
    if (b.size() < 44 || std::string(b.begin(), b.begin() + 4) != "RIFF" || le(22, 2) != 1 || le(34, 2) != 16 ||
        std::string(b.begin() + 36, b.begin() + 40) != "data")
        return {};
    const size_t n = std::min<size_t>(le(40, 4), b.size() - 44) / 2;
    std::vector<float> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = float(int16_t(le(44 + 2 * i, 2))) / 32768.0f;
    return out;
}

double db(double power) {
    return 10 * std::log10(std::fmax(power, 1e-12));
}

// Loudness of an effect: the mean power of its loudest 50 ms, in dB of full scale.
double loudness(const std::vector<float>& x) {
    const size_t window = 44100 / 20;
    double sum = 0, best = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        sum += double(x[i]) * x[i];
        if (i >= window) sum -= double(x[i - window]) * x[i - window];
        best = std::fmax(best, sum / double(window));
    }
    return db(best);
}

double peak(const std::vector<float>& x) {
    double p = 0;
    for (float v : x) p = std::fmax(p, std::fabs(v));
    return p;
}

std::map<std::string, std::vector<float>> loadEffects() {
    std::map<std::string, std::vector<float>> m;
    for (const char* name : kv::soundNames) m[name] = readWav(res + "sfx/" + name + ".wav");
    return m;
}

}  // namespace

TEST(ForgeSound, EffectsSitInTheirLoudnessRangeWithoutClipping) {
    for (const auto& [name, x] : loadEffects()) {
        ASSERT_GT(x.size(), 1000u) << name;
        const double l = loudness(x);
        EXPECT_GE(l, -26.0) << name;
        EXPECT_LE(l, -7.0) << name;
        EXPECT_LT(peak(x), 0.9) << name << " comes too close to full scale";
    }
}

TEST(ForgeSound, BlastsAndTheNovaAreLouderThanTheSoundsThatRepeat) {
    auto m = loadEffects();
    // Ship destroyed, air and ground objects destroyed, the big blast, the Nova missile.
    const kv::SoundId big[] = {kv::sndAirDestroyed, kv::sndGroundDestroyed, kv::sndBlast, kv::sndShipDestroyed,
                               kv::sndNovaMissile};
    // Weapon volleys, the enemy shot, hit ticks, the typed character and the counting tick.
    const kv::SoundId repeating[] = {kv::sndVolley0, kv::sndVolley2,   kv::sndVolley1,
                                     kv::sndVolley3, kv::sndEnemyShot, kv::sndHitTick,
                                     kv::sndHitPing, kv::sndTypedChar, kv::sndCountTick};
    for (kv::SoundId b : big)
        for (kv::SoundId r : repeating) {
            const char *bn = kv::soundNames[b], *rn = kv::soundNames[r];
            EXPECT_GE(loudness(m[bn]) - loudness(m[rn]), 6.0) << bn << " against " << rn;
        }
}

// An offset is inaudible but costs headroom and thumps where a sound starts or stops.
TEST(ForgeSound, EveryEffectIsCentredOnZero) {
    for (const auto& [name, x] : loadEffects()) {
        ASSERT_FALSE(x.empty()) << name;
        double sum = 0;
        for (float v : x) sum += v;
        EXPECT_LT(std::fabs(sum / double(x.size())), 0.005) << name;
    }
}

TEST(ForgeSound, EveryEffectFadesInAndOut) {
    for (const auto& [name, x] : loadEffects()) {
        ASSERT_GT(x.size(), 441u) << name;
        const double body = loudness(x);
        double first = 0, last = 0, tail = 0;
        for (size_t i = 0; i < 22; ++i) first = std::fmax(first, std::fabs(x[i]));
        EXPECT_LT(std::fabs(x[0]), 0.001) << name;
        for (size_t i = x.size() - 44; i < x.size(); ++i) last = std::fmax(last, std::fabs(x[i]));
        // The last 5 ms lie far below the body: the sound has died away, not been cut.
        for (size_t i = x.size() - 220; i < x.size(); ++i) tail += double(x[i]) * x[i];
        EXPECT_LT(first, 0.1) << name;
        EXPECT_LT(last, 0.002) << name;
        EXPECT_LT(db(tail / 220), body - 30) << name;
    }
}

namespace {

// Decodes a whole song to interleaved stereo.
std::vector<float> readOgg(const std::string& path, int& channels) {
    OggVorbis_File vf;
    std::vector<float> out;
    channels = 0;
    if (ov_fopen(path.c_str(), &vf) != 0) return out;
    channels = ov_info(&vf, -1)->channels;
    int section = 0;
    for (;;) {
        float** pcm = nullptr;
        const long n = ov_read_float(&vf, &pcm, 4096, &section);
        if (n <= 0) break;
        for (long i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c) out.push_back(pcm[c][i]);
    }
    ov_clear(&vf);
    return out;
}

double power(const std::vector<float>& x, size_t from, size_t to) {
    double s = 0;
    for (size_t i = from; i < to; ++i) s += double(x[i]) * x[i];
    return s / double(to - from);
}

}  // namespace

TEST(ForgeSound, SongLoopsJoinWithoutAJumpInLevel) {
    for (const char* song : {"music0", "music1", "music2", "music3"}) {
        int ch = 0;
        const std::vector<float> x = readOgg(res + "music/" + song + ".ogg", ch);
        ASSERT_EQ(ch, 2) << song;
        ASSERT_GT(x.size(), size_t(44100 * 2 * 4)) << song;
        // A tenth of a second either side of the loop point: the last beat's tail against the downbeat
        // the song restarts on.
        const size_t half = 44100 / 10 * 2;
        const double end = db(power(x, x.size() - half, x.size())), start = db(power(x, 0, half));
        EXPECT_LT(std::fabs(end - start), 6.0) << song << ": ends at " << end << " dB, restarts at " << start;
        EXPECT_GT(start, -40.0) << song << " starts silent";
    }
}

// Every song is centred on zero, and starts and ends at silence: the first and the last 2 ms of
// each channel stay near zero, so a song starting or stopped at its end makes no thump.
TEST(ForgeSound, SongsAreCentredAndStartAndEndAtSilence) {
    for (const char* song : {"music0", "music1", "music2", "music3"}) {
        int ch = 0;
        const std::vector<float> x = readOgg(res + "music/" + song + ".ogg", ch);
        ASSERT_EQ(ch, 2) << song;
        ASSERT_GT(x.size(), size_t(44100 * 2)) << song;
        for (int c = 0; c < 2; ++c) {
            double sum = 0;
            for (size_t i = size_t(c); i < x.size(); i += 2) sum += x[i];
            EXPECT_LT(std::fabs(sum / double(x.size() / 2)), 0.005) << song << " channel " << c;
            double first = 0, last = 0;
            for (size_t i = 0; i < 88; ++i) {
                first = std::fmax(first, std::fabs(x[2 * i + size_t(c)]));
                last = std::fmax(last, std::fabs(x[x.size() - 2 - 2 * i + size_t(c)]));
            }
            EXPECT_LT(first, 0.02) << song << " channel " << c << " starts on a step";
            EXPECT_LT(last, 0.02) << song << " channel " << c << " ends on a step";
        }
    }
}
