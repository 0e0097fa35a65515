// The WAV reader: every sample layout a player's or modder's tools write, the acceptance rules,
// and damaged files, for effects (from memory) and songs (streamed from a file).
#include "engine/audio/StreamDecoder.h"
#include "engine/audio/WaveFile.h"
#include "tests/engine/audio/AlTestSupport.h"
#include "tests/support/ExactBytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace altest;

std::string Le(uint64_t v, int bytes) {
    std::string s;
    for (int i = 0; i < bytes; ++i) s += char(v >> (8 * i));
    return s;
}

// A WAV file: format tag, channels, rate, bits, the sample bytes, optional chunks between
// "fmt " and "data", and for WAVE_FORMAT_EXTENSIBLE (tag 0xFFFE) the sub-format's tag.
std::string MakeWav(int tag, int channels, uint32_t rate, int bits, const std::string& samples,
                    const std::string& between = "", int subTag = 0) {
    const int block = channels * bits / 8;
    std::string fmt = Le(uint32_t(tag), 2) + Le(uint32_t(channels), 2) + Le(rate, 4) + Le(rate * uint32_t(block), 4) +
                      Le(uint32_t(block), 2) + Le(uint32_t(bits), 2);
    if (tag == 0xFFFE) {
        // cbSize 22: valid bits, speaker mask, then the sub-format GUID whose first two bytes are
        // the old-style tag (…-0000-0010-8000-00AA00389B71).
        fmt += Le(22, 2) + Le(uint32_t(bits), 2) + Le(channels == 2 ? 3 : 4, 4) + Le(uint32_t(subTag), 2) +
               std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    }
    std::string body = "WAVEfmt " + Le(fmt.size(), 4) + fmt + between + "data" + Le(samples.size(), 4) + samples;
    if (samples.size() & 1) body += '\0';
    return "RIFF" + Le(body.size(), 4) + body;
}

// The same 16-bit signal written in another sample layout.
std::string Encode(const std::vector<int16_t>& s, const std::string& layout) {
    std::string out;
    for (int16_t v : s) {
        if (layout == "u8")
            out += char((v >> 8) + 128);
        else if (layout == "s16")
            out += Le(uint16_t(v), 2);
        else if (layout == "s24")
            out += Le(uint32_t(int32_t(v) * 256 + 0x5A), 3);  // low byte below 16-bit precision
        else if (layout == "s32")
            out += Le(uint32_t(int32_t(v) * 65536 + 0x1234), 4);
        else if (layout == "f32") {
            const float f = float(v) / 32768.0f;
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            out += Le(bits, 4);
        } else if (layout == "f64") {
            const double d = double(v) / 32768.0;
            uint64_t bits;
            std::memcpy(&bits, &d, 8);
            out += Le(bits, 8);
        }
    }
    return out;
}

bool DecodeEffect(const std::string& file, WaveInfo& info, std::vector<int16_t>& out) {
    int16_t* samples = nullptr;
    const testbytes::ExactBytes bytes(file);  // nothing readable after the file's last byte
    const bool ok = DecodeEffectWave(bytes.data(), bytes.size(), info, samples);
    if (!ok) {
        EXPECT_EQ(samples, nullptr);
        return false;
    }
    out.assign(samples, samples + size_t(info.frames) * info.channels);
    std::free(samples);
    return true;
}

bool Accepts(const std::string& file) {
    WaveInfo info{};
    std::vector<int16_t> s;
    return DecodeEffect(file, info, s);
}

std::vector<int16_t> DecodeAll(StreamDecoder& d) {
    std::vector<int16_t> all;
    std::vector<int16_t> block(1000 * 2);
    for (int n; (n = d.Read(block.data(), 1000)) > 0;)
        all.insert(all.end(), block.begin(), block.begin() + n * d.Channels());
    return all;
}

std::string WriteTemp(const std::string& name, const std::string& bytes) {
    const std::string path = TempDir() + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

}  // namespace

TEST(WaveFile, EveryLayoutDecodesToTheSameSixteenBitSignal) {
    // A stereo signal with both extremes, so clipping and sign handling show.
    std::vector<int16_t> stereo = Sine(300, 441, 0.7);
    std::vector<int16_t> twin;
    for (size_t i = 0; i < stereo.size(); ++i) {
        twin.push_back(stereo[i]);
        twin.push_back(int16_t(-stereo[i] / 2));
    }
    twin[0] = 32767;
    twin[1] = -32768;
    struct Case {
        const char* what;
        int tag, bits, subTag;
        const char* layout;
        int tolerance;  // 8-bit keeps the high byte only
    };
    const Case cases[] = {
        {"8-bit unsigned", 1, 8, 0, "u8", 255},
        {"16-bit", 1, 16, 0, "s16", 0},
        {"24-bit", 1, 24, 0, "s24", 0},
        {"32-bit integer", 1, 32, 0, "s32", 0},
        {"32-bit float", 3, 32, 0, "f32", 1},
        {"64-bit float", 3, 64, 0, "f64", 1},
        {"extensible 16-bit", 0xFFFE, 16, 1, "s16", 0},
        {"extensible 24-bit", 0xFFFE, 24, 1, "s24", 0},
        {"extensible 32-bit float", 0xFFFE, 32, 3, "f32", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = MakeWav(c.tag, 2, 22050, c.bits, Encode(twin, c.layout), "", c.subTag);
        WaveInfo info{};
        std::vector<int16_t> effect;
        ASSERT_TRUE(DecodeEffect(file, info, effect));
        EXPECT_EQ(info.channels, 2);
        EXPECT_EQ(info.sampleRate, 22050u);
        EXPECT_EQ(info.frames, 300u);
        ASSERT_EQ(effect.size(), twin.size());
        int worst = 0;
        for (size_t i = 0; i < twin.size(); ++i) worst = std::max(worst, std::abs(int(effect[i]) - int(twin[i])));
        EXPECT_LE(worst, c.tolerance);

        // The song decoder reads the same file from disk, and again after a rewind.
        std::unique_ptr<StreamDecoder> song(StreamDecoder::Open(WriteTemp("layout.wav", file).c_str()));
        ASSERT_TRUE(song);
        EXPECT_EQ(song->Channels(), 2);
        EXPECT_EQ(song->SampleRate(), 22050);
        EXPECT_EQ(DecodeAll(*song), effect);
        ASSERT_TRUE(song->Rewind());
        EXPECT_EQ(DecodeAll(*song), effect);
    }
}

TEST(WaveFile, FloatsBeyondFullScaleAreClipped) {
    const float values[4] = {1.5f, -3.0f, 0.5f, -0.5f};
    std::string bytes(reinterpret_cast<const char*>(values), sizeof values);
    WaveInfo info{};
    std::vector<int16_t> s;
    ASSERT_TRUE(DecodeEffect(MakeWav(3, 1, 8000, 32, bytes), info, s));
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(s[0], 32767);
    EXPECT_LE(s[1], -32767);
    EXPECT_NEAR(s[2], 16384, 1);
    EXPECT_NEAR(s[3], -16384, 1);
}

TEST(WaveFile, WideIntegersAreRoundedToTheNearestSixteenBitValue) {
    // Raw samples either side of each half step, the full-scale ends, and what they must become:
    // a half step rounds up, and the top clips at 32767 instead of wrapping.
    struct Case {
        int64_t raw24, raw32;
        int16_t expect;
    };
    const Case cases[] = {
        {0x000000, 0x00000000, 0},
        {0x00007F, 0x00007FFF, 0},  // just under half a step
        {0x000080, 0x00008000, 1},  // half a step
        {0x00017F, 0x00017FFF, 1},
        {0x000180, 0x00018000, 2},
        {-0x81, -0x8001, -1},  // just past half a step below zero
        {-0x80, -0x8000, 0},   // half a step below zero rounds up
        {-0x100, -0x10000, -1},
        {0x7FFF7F, 0x7FFF7FFF, 32767},
        {0x7FFF80, 0x7FFF8000, 32767},  // would round to 32768
        {0x7FFFFF, 0x7FFFFFFF, 32767},
        {-0x800000, -0x80000000LL, -32768},
        {-0x7FFF81, -0x7FFF8001, -32768},
        {-0x7FFF80, -0x7FFF8000, -32767},
    };
    for (int bits : {24, 32}) {
        SCOPED_TRACE(std::to_string(bits) + "-bit");
        std::string bytes;
        for (const Case& c : cases) bytes += Le(uint64_t(bits == 24 ? c.raw24 : c.raw32), bits / 8);
        const std::string file = MakeWav(1, 1, 8000, bits, bytes);
        WaveInfo info{};
        std::vector<int16_t> effect;
        ASSERT_TRUE(DecodeEffect(file, info, effect));
        std::unique_ptr<StreamDecoder> song(StreamDecoder::Open(WriteTemp("wide.wav", file).c_str()));
        ASSERT_TRUE(song);
        const std::vector<int16_t> streamed = DecodeAll(*song);
        ASSERT_EQ(effect.size(), std::size(cases));
        ASSERT_EQ(streamed.size(), std::size(cases));
        for (size_t i = 0; i < std::size(cases); ++i) {
            EXPECT_EQ(effect[i], cases[i].expect) << "sample " << i;
            EXPECT_EQ(streamed[i], cases[i].expect) << "sample " << i;
        }
    }
}

TEST(WaveFile, AcceptanceTable) {
    const std::string tone = Encode(Sine(400, 441, 0.5), "s16");
    const std::string list = "LIST" + Le(4, 4) + "INFO";
    const std::string fact = "fact" + Le(4, 4) + Le(400, 4);
    const struct {
        const char* what;
        std::string file;
        bool ok;
    } cases[] = {
        {"16-bit mono", MakeWav(1, 1, 22050, 16, tone), true},
        {"LIST chunk before data", MakeWav(1, 1, 22050, 16, tone, list), true},
        {"fact and LIST chunks", MakeWav(1, 1, 22050, 16, tone, fact + list), true},
        {"three channels", MakeWav(1, 3, 22050, 16, tone.substr(0, 798)), false},
        {"rate 0", MakeWav(1, 1, 0, 16, tone), false},
        {"rate 1000000", MakeWav(1, 1, 1000000, 16, tone), false},
        {"rate 384000, the highest", MakeWav(1, 1, 384000, 16, tone), true},
        {"rate 384001", MakeWav(1, 1, 384001, 16, tone), false},
        {"rate 1", MakeWav(1, 1, 1, 16, tone), true},
        {"no samples", MakeWav(1, 1, 22050, 16, ""), false},
        {"half a frame only", MakeWav(1, 2, 22050, 16, "ab"), false},
        {"unknown format tag", MakeWav(0x1234, 1, 22050, 16, tone), false},
        {"not RIFF", "RIFX" + MakeWav(1, 1, 22050, 16, tone).substr(4), false},
        {"AIFF",
         std::string("FORM\0\0\0\x20"
                     "AIFFCOMM",
                     16) +
             std::string(24, '\0'),
         false},
    };
    for (const auto& c : cases) EXPECT_EQ(Accepts(c.file), c.ok) << c.what;

    // A data length with half a frame at its end: the partial frame is dropped.
    WaveInfo info{};
    std::vector<int16_t> s;
    ASSERT_TRUE(DecodeEffect(MakeWav(1, 2, 22050, 16, std::string(402, '\0')), info, s));
    EXPECT_EQ(info.frames, 100u);
}

TEST(WaveFile, CutOrOverrunningDataIsRefusedAsAnEffectAndPlayedAsASong) {
    const std::vector<int16_t> tone = Sine(1000, 441, 0.5);
    const std::string good = MakeWav(1, 1, 22050, 16, Encode(tone, "s16"));
    ASSERT_TRUE(Accepts(good));
    // Cut anywhere (header or samples): an effect must be whole.
    for (size_t cut = 0; cut < good.size(); cut++) {
        EXPECT_FALSE(Accepts(good.substr(0, cut))) << "cut at " << cut;
        const testbytes::ExactBytes part(good.data(), cut);
        EXPECT_EQ(WaveDataEnd(part.data(), part.size()), 0u) << "cut at " << cut;
    }
    const testbytes::ExactBytes whole(good);
    EXPECT_EQ(WaveDataEnd(whole.data(), whole.size()), good.size());
    // A data length that runs past the end of the file, with a RIFF size that agrees with the file.
    std::string overrun = good;
    overrun[40] = '\xFF';
    overrun[41] = '\xFF';
    EXPECT_FALSE(Accepts(overrun));

    // A song cut in the middle of its data plays the whole frames that are there.
    std::unique_ptr<StreamDecoder> song(StreamDecoder::Open(WriteTemp("cut.wav", good.substr(0, 44 + 1001)).c_str()));
    ASSERT_TRUE(song);
    const std::vector<int16_t> heard = DecodeAll(*song);
    ASSERT_EQ(heard.size(), 500u);
    EXPECT_TRUE(std::equal(heard.begin(), heard.end(), tone.begin()));
    for (const char* bad : {"", "RIFF....WAVEhello", "RIFF"}) {
        EXPECT_EQ(StreamDecoder::Open(WriteTemp("bad.wav", bad).c_str()), nullptr) << bad;
    }
}

TEST(WaveFile, RandomDamageFailsCleanly) {
    // Bytes flipped across a valid file of each kind: decode or fail, never read astray (the
    // sanitizer build watches); a decoded effect has samples for every frame it claims.
    const std::string files[] = {
        MakeWav(1, 2, 22050, 16, Encode(Sine(200, 441, 0.5), "s16")),
        MakeWav(3, 1, 22050, 64, Encode(Sine(200, 441, 0.5), "f64")),
        MakeWav(0xFFFE, 1, 22050, 24, Encode(Sine(200, 441, 0.5), "s24"), "", 1),
    };
    unsigned int seed = 99;
    for (const std::string& good : files)
        for (int round = 0; round < 150; ++round) {
            std::string bad = good;
            for (int k = 0; k < 3; ++k) {
                seed = seed * 1103515245u + 12345u;
                bad[(seed >> 8) % 80] ^= char(seed >> 24 | 1);
            }
            WaveInfo info{};
            std::vector<int16_t> s;
            if (DecodeEffect(bad, info, s)) {
                EXPECT_GE(info.channels, 1);
                EXPECT_LE(info.channels, 2);
                EXPECT_EQ(s.size(), size_t(info.frames) * info.channels);
            }
            std::unique_ptr<StreamDecoder> song(StreamDecoder::Open(WriteTemp("damaged.wav", bad).c_str()));
            if (song) DecodeAll(*song);
        }
}

TEST(WaveFile, BytesAfterTheSamplesAreNotParsed) {
    // A fuzzer-found effect whose bytes after the data chunk (past the RIFF size: a second, broken
    // LIST chunk) make libsndfile's chunk parser loop for ever. The decode runs in a child with a
    // deadline, so a loop fails the test instead of stalling it.
    FILE* f = fopen(KORVANE_TEST_DATA "/audio/tail_after_data.wav", "rb");
    ASSERT_NE(f, nullptr);
    std::string bytes(4096, '\0');
    bytes.resize(fread(&bytes[0], 1, bytes.size(), f));
    fclose(f);
    ASSERT_EQ(bytes.size(), 252u);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(20);
        WaveInfo info{};
        std::vector<int16_t> s;
        _exit(DecodeEffect(bytes, info, s) && info.frames == 50 && info.channels == 1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the decode did not end (signal " << WTERMSIG(status) << ")";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "50 mono frames expected";
}
