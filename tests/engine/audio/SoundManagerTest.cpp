// Effects: loading into OpenAL buffers, the pool of 32 lines, and what is heard through OpenAL
// Soft's wave-file backend.
#include "engine/audio/Sound.h"
#include "engine/audio/SoundManager.h"
#include "engine/audio/WaveFile.h"
#include "engine/core/NameHash.h"
#include "engine/core/Settings.h"
#include "engine/resources/Resources.h"
#include "tests/engine/audio/AlTestSupport.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/efx.h>
#include <gtest/gtest.h>
#include <string>

namespace {

using namespace altest;

// Builds a WAV file in memory: `between` is inserted between the "fmt " and "data" chunks.
std::string MakeWav(int channels, int bits, uint32_t rate, const std::string& samples, int tag = 1,
                    const std::string& between = "", uint32_t fmtLength = 16) {
    // Writes a 32-bit value as four bytes, least significant first, as RIFF headers need; char(v)
    // keeps the low 8 bits, so 22050 (0x5622) becomes 0x22, 0x56, 0x00, 0x00.
    auto le32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    auto le16 = [](uint32_t v) { return std::string{char(v), char(v >> 8)}; };
    // The six "fmt " fields in order: format tag, channels, sample rate, byte rate, block align
    // and bits per sample; block align is channels × bits / 8, so stereo 16-bit at 22050 gives 4
    // and a byte rate of 88200, and stereo 24-bit gives 6.
    std::string fmt = le16(uint32_t(tag)) + le16(uint32_t(channels)) + le32(rate) +
                      le32(rate * uint32_t(channels * bits / 8)) + le16(uint32_t(channels * bits / 8)) +
                      le16(uint32_t(bits));
    // The six fields take exactly 16 bytes, so the default length leaves them as built; a larger
    // fmtLength pads with zero bytes and a smaller one cuts fields off, and the chunk header
    // declares whatever length was asked for.
    fmt.resize(fmtLength, '\0');
    // The RIFF size counts everything after its own field ("WAVE" and all chunks), and the data
    // chunk's size is the byte count of the samples.
    std::string body = "WAVEfmt " + le32(fmtLength) + fmt + between + "data" + le32(uint32_t(samples.size())) + samples;
    return "RIFF" + le32(uint32_t(body.size())) + body;
}

// Copies two bytes per sample in the host's byte order.
std::string Pcm16(const std::vector<int16_t>& s) {
    return std::string(reinterpret_cast<const char*>(s.data()), s.size() * 2);
}

// The manager on the wave-file device; closing the manager writes the capture.
class SoundManagerTest : public ::testing::Test {
protected:
    // Init is left to each test, so WithoutInitNothingPlays can see the manager before it has a
    // pool; "sound" is set to 1 because a test changes it and the setting outlives the fixture.
    SoundManagerTest() {
        UseWaveOutput();
        Settings::Instance().Set("sound", "1");
        manager = new SoundManager;
    }
    // After Finish the pointer is null and this delete does nothing.
    ~SoundManagerTest() override { delete manager; }
    // An effect made from WAV bytes and listed in the manager (which then holds it).
    int Add(int key, const std::string& file, bool loop = false, bool noOverlap = false) {
        // The effect is made per call with its loop and no_overlap parameters, so tests get either
        // flag just by passing it.
        Sound* s = new Sound(key);
        ResourceParameter p[3];
        p[0].Set(NameHash("loop"), loop ? "true" : "false");
        p[1].Set(NameHash("no_overlap"), noOverlap ? "true" : "false");
        s->SetParameters(p, 3);
        const bool loaded = s->LoadFromBytes(reinterpret_cast<const unsigned char*>(file.data()), file.size());
        // A load failure yields 0 without calling AddSound, so callers compare the result with the
        // key they passed to tell success.
        const int k = loaded ? manager->AddSound(s) : 0;
        // The test's own reference is dropped here; from now on only the manager keeps the effect
        // alive.
        s->Release();
        return k;
    }
    // True while a line that last started this effect is playing.
    bool Playing(int key) const {
        // Both the key and the source state are checked because a line's key alone does not show
        // whether it is still sounding.
        for (int i = 0; i < 32; ++i) {
            ALint state = 0;
            alGetSourcei(manager->Line(i)->source, AL_SOURCE_STATE, &state);
            if (manager->Line(i)->key == key && state == AL_PLAYING) return true;
        }
        return false;
    }
    std::vector<int16_t> Finish() {
        // The manager must be deleted before ReadCapture, since the capture is written on close;
        // nulling the pointer keeps the destructor from deleting it a second time.
        delete manager;
        manager = nullptr;
        return ReadCapture();
    }
    SoundManager* manager;
};

TEST_F(SoundManagerTest, FormatsFollowChannels) {
    // Every sample width reaches OpenAL as 16-bit samples (the WAV reader widens 8-bit ones).
    ASSERT_TRUE(manager->Init());
    const struct {
        int channels, bits;
        int format;
    } cases[] = {{1, 8, AL_FORMAT_MONO16},
                 {1, 16, AL_FORMAT_MONO16},
                 {2, 8, AL_FORMAT_STEREO16},
                 {2, 16, AL_FORMAT_STEREO16},
                 {2, 24, AL_FORMAT_STEREO16}};
    for (const auto& c : cases) {
        Sound s(1);
        // 800 bytes of one repeated value serve every width; only the format chosen from the
        // header is checked.
        const std::string file = MakeWav(c.channels, c.bits, 22050, std::string(800, '\x10'));
        ASSERT_TRUE(s.LoadFromBytes(reinterpret_cast<const unsigned char*>(file.data()), file.size()));
        EXPECT_EQ(s.Format(), c.format);
        EXPECT_TRUE(s.IsValid());
        // Validity follows the buffer: once it is deleted the effect no longer counts as valid.
        s.DeleteBuffer();
        EXPECT_FALSE(s.IsValid());
    }
    Sound bad(2);
    // Three channels match none of the cases above; 798 bytes are 133 whole frames of 3 × 2 bytes,
    // so only the channel count can make the load fail.
    const std::string three = MakeWav(3, 16, 22050, std::string(798, '\0'));
    EXPECT_FALSE(bad.LoadFromBytes(reinterpret_cast<const unsigned char*>(three.data()), three.size()));
    // AddSound gives 0 for an effect whose load failed, the same signal the fixture's Add uses.
    EXPECT_EQ(manager->AddSound(&bad), 0);  // an effect without a buffer is not listed
}

TEST_F(SoundManagerTest, ParametersOfAnEffect) {
    Sound s(5);
    ResourceParameter p[8];
    p[0].Set(NameHash("volume"), "0.25");
    p[1].Set(NameHash("loop"), "true");
    p[2].Set(NameHash("no_overlap"), "true");
    // The count 8 includes five default entries, which must leave the three values set above as
    // they are.
    s.SetParameters(p, 8);
    EXPECT_FLOAT_EQ(s.Volume(), 0.25f);
    EXPECT_TRUE(s.Looping());
    EXPECT_TRUE(s.NoOverlap());
}

TEST_F(SoundManagerTest, WithoutInitNothingPlays) {
    EXPECT_FALSE(manager->HasPool());
    manager->PlaySound(1234);  // no pool, nothing loaded: ignored
    // Lines exist only after Init; before it Line gives null.
    EXPECT_EQ(manager->Line(0), nullptr);
}

TEST_F(SoundManagerTest, TheThirtyThirdEffectCutsTheOldest) {
    ASSERT_TRUE(manager->Init());
    // Two seconds of tone, so none of the 32 plays has ended when the lines are checked.
    const std::string longTone = MakeWav(1, 16, kRate, Pcm16(Sine(kRate * 2, 441, 0.05)));
    ASSERT_EQ(Add(11, longTone), 11);
    ASSERT_EQ(Add(22, longTone), 22);
    for (int i = 0; i < 32; ++i) manager->PlaySound(11);
    for (int i = 0; i < 32; ++i) {
        ALint state = 0;
        alGetSourcei(manager->Line(i)->source, AL_SOURCE_STATE, &state);
        ASSERT_EQ(state, AL_PLAYING) << i;
        ASSERT_EQ(manager->Line(i)->key, 11);
    }
    // Thirty-two plays move the cursor round all 32 lines and back to 0, the line started first.
    EXPECT_EQ(manager->Cursor(), 0);
    manager->PlaySound(22);
    // The 33rd request takes the line under the cursor, the oldest, and the cursor moves on to 1,
    // leaving the other 31 lines on effect 11.
    EXPECT_EQ(manager->Line(0)->key, 22);
    EXPECT_EQ(manager->Line(1)->key, 11);
    EXPECT_EQ(manager->Line(31)->key, 11);
    EXPECT_EQ(manager->Cursor(), 1);
    ALint buffer = 0;
    alGetSourcei(manager->Line(0)->source, AL_BUFFER, &buffer);
    // The source's buffer must be the one the effect loaded into.
    EXPECT_EQ(ALuint(buffer), manager->Line(0)->sound->Buffer());
    manager->StopAll();
    for (int i = 0; i < 32; ++i) {
        ALint state = 0;
        alGetSourcei(manager->Line(i)->source, AL_SOURCE_STATE, &state);
        EXPECT_NE(state, AL_PLAYING);
        // StopAll halts every source and also clears each line's effect pointer.
        EXPECT_EQ(manager->Line(i)->sound, nullptr);
    }
}

TEST_F(SoundManagerTest, NoOverlapPlaysOnceWhileTheFirstIsHeard) {
    ASSERT_TRUE(manager->Init());
    // Half a second of tone, so the second request of each pair arrives while the first is still
    // playing.
    const std::string tone = MakeWav(1, 16, kRate, Pcm16(Sine(kRate / 2, 441, 0.4)));
    ASSERT_EQ(Add(7, tone, false, true), 7);
    ASSERT_EQ(Add(8, tone), 8);
    manager->PlaySound(7);
    manager->PlaySound(7);
    manager->PlaySound(8);
    manager->PlaySound(8);
    int lines7 = 0, lines8 = 0;
    for (int i = 0; i < 32; ++i) {
        lines7 += manager->Line(i)->key == 7;
        lines8 += manager->Line(i)->key == 8;
    }
    // The no-overlap effect ignores its second request; the plain one takes a second line.
    EXPECT_EQ(lines7, 1);
    EXPECT_EQ(lines8, 2);
    // Once the first one has ended, a new request plays again.
    ASSERT_TRUE(WaitFor([&] { return !Playing(7); }));
    manager->PlaySound(7);
    int playing7 = 0;
    for (int i = 0; i < 32; ++i) {
        ALint state = 0;
        alGetSourcei(manager->Line(i)->source, AL_SOURCE_STATE, &state);
        // Only lines still playing are counted, since the finished first play keeps its line's
        // key.
        playing7 += manager->Line(i)->key == 7 && state == AL_PLAYING;
    }
    EXPECT_EQ(playing7, 1);
}

TEST_F(SoundManagerTest, HeardLevelAndPan) {
    ASSERT_TRUE(manager->Init());
    // Each play lasts a quarter of a second, kRate / 4 frames.
    const std::string tone = MakeWav(1, 16, kRate, Pcm16(Sine(kRate / 4, 441, 0.5)));
    ASSERT_EQ(Add(3, tone), 3);
    // Each sound ends, then some silence passes, before the next one starts.
    auto endAndPause = [&] {
        ASSERT_TRUE(WaitFor([&] { return !Playing(3); }));
        ASSERT_TRUE(WaitRendered(120));
    };
    manager->PlaySound(3);  // centre
    endAndPause();
    manager->PlaySound(3, -1.0f, 0.3f, 0.0f);  // fully left, as the game places a sound at x 0
    endAndPause();
    manager->PlaySound(3, 1.0f, 0.3f, 0.0f);  // fully right
    endAndPause();
    manager->SetVolume(0.5f);
    manager->PlaySound(3);  // centre at half volume
    endAndPause();
    std::vector<int16_t> heard = Finish();
    size_t at = 0;
    double level[4][2];
    for (int k = 0; k < 4; ++k) {
        // The earlier onset of the two channels is taken so a sound panned fully to one side is
        // still found.
        at = std::min(Onset(heard, 0, at, 0.005), Onset(heard, 1, at, 0.005));
        ASSERT_LT(at, heard.size() / 2) << "sound " << k;
        // The window starts 1000 frames after the onset to skip the attack.
        for (int ch = 0; ch < 2; ++ch) level[k][ch] = Rms(heard, ch, at + 1000, at + 9000);
        // The next search starts past the end of this sound, its kRate / 4 frames plus 2000 more.
        at += kRate / 4 + 2000;
    }
    EXPECT_NEAR(level[0][0], level[0][1], level[0][0] * 0.05);  // centred
    EXPECT_GT(level[0][0], 0.1);
    // A factor of ten between the channels counts as fully panned.
    EXPECT_GT(level[1][0], 10 * level[1][1]);                   // fully left
    EXPECT_GT(level[2][1], 10 * level[2][0]);                   // fully right
    EXPECT_NEAR(level[1][0], level[2][1], level[1][0] * 0.02);  // the two sides mirror each other
    // Halving the manager's volume halves the RMS, so the volume scales the amplitude linearly.
    EXPECT_NEAR(level[3][0] / level[0][0], 0.5, 0.03);          // the manager's volume
}

// The effects' volume rides on the effects' own sources: the listener is shared with the songs
// and carries only the mix's fixed headroom.
TEST_F(SoundManagerTest, SoundSettingScalesTheEffectsSources) {
    ASSERT_TRUE(manager->Init());
    Settings::Instance().Set("sound", "0.25");
    // With the volume clamped to 1 and the setting at 0.25, every source is expected to carry a
    // gain of 0.25.
    manager->SetVolume(2.0f);  // clamped to 1
    EXPECT_FLOAT_EQ(manager->Volume(), 1.0f);
    ALfloat gain = 0;
    alGetListenerf(AL_GAIN, &gain);
    // The listener's gain stays at the fixed headroom whatever the setting, so songs on the same
    // listener keep their level.
    EXPECT_FLOAT_EQ(gain, SoundManager::kMixHeadroom);
    for (int i = 0; i < SoundManager::kLines; ++i) {
        ALfloat max = -1;
        alGetSourcef(manager->Line(i)->source, AL_GAIN, &gain);
        alGetSourcef(manager->Line(i)->source, AL_MAX_GAIN, &max);
        EXPECT_FLOAT_EQ(gain, 0.25f) << i;
        // The maximum gain is lowered along with the gain on each line.
        EXPECT_FLOAT_EQ(max, 0.25f) << i;
    }
    manager->SetVolume(-1.0f);
    alGetSourcef(manager->Line(0)->source, AL_GAIN, &gain);
    // A negative volume is clamped to 0.
    EXPECT_FLOAT_EQ(gain, 0.0f);
    // None of the calls above may leave an OpenAL error behind.
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    Settings::Instance().Set("sound", "1");
}

TEST_F(SoundManagerTest, EffectsThroughTheRegistry) {
    ASSERT_TRUE(manager->Init());
    const std::string dir = TempDir();
    WriteWav(dir + "/blip.wav", 1, kRate, Sine(2000, 441, 0.5));
    FILE* f = std::fopen((dir + "/broken.wav").c_str(), "wb");
    std::fputs("RIFF-not-really-a-wave-file-at-all-but-long-enough-to-look-at", f);
    std::fclose(f);
    Resources& r = Resources::Get();
    r.Add("blip", (dir + "/blip.wav").c_str(), Resource_Sound);
    r.Add("broken", (dir + "/broken.wav").c_str(), Resource_Sound);
    r.Add("missing", (dir + "/missing.wav").c_str(), Resource_Sound);
    ASSERT_NE(r.Find(NameHash("blip")), nullptr);
    // no_overlap is set on the registry entry, so LoadSound must carry registry parameters into
    // the effect.
    r.Find(NameHash("blip"))->SetParameter(NameHash("no_overlap"), "true");
    EXPECT_EQ(manager->LoadSound("blip"), int(NameHash("blip")));
    EXPECT_EQ(manager->LoadSound("blip"), int(NameHash("blip")));  // listed once
    EXPECT_EQ(manager->LoadedCount(), 1u);
    // A file that cannot be read, a path with no file and an unregistered name all give 0 and add
    // nothing to the list.
    EXPECT_EQ(manager->LoadSound("broken"), 0);
    EXPECT_EQ(manager->LoadSound("missing"), 0);
    EXPECT_EQ(manager->LoadSound("never-registered"), 0);
    manager->PlaySound(int(NameHash("blip")));
    manager->PlaySound(int(NameHash("blip")));  // no overlap, from the registry's parameter
    int lines = 0;
    for (int i = 0; i < 32; ++i) lines += manager->Line(i)->key == int(NameHash("blip"));
    EXPECT_EQ(lines, 1);
    manager->UnloadAll();
    EXPECT_EQ(manager->LoadedCount(), 0u);
    // After UnloadAll the key no longer names a listed effect and the request is ignored.
    manager->PlaySound(int(NameHash("blip")));  // unloaded: nothing happens
    r.ReleaseUnused();
}

}  // namespace

TEST_F(SoundManagerTest, ItsContextAsksForNoAuxiliarySends) {
    // Nothing uses effect slots; without sends OpenAL Soft's voices take less memory.
    ASSERT_TRUE(manager->Init());
    // The current context is the one Init made, so its device reports the sends that context was
    // given.
    ALCdevice* device = alcGetContextsDevice(alcGetCurrentContext());
    ASSERT_NE(device, nullptr);
    // Starting at -1 tells an unanswered query apart from the expected 0.
    ALCint sends = -1;
    alcGetIntegerv(device, ALC_MAX_AUXILIARY_SENDS, 1, &sends);
    EXPECT_EQ(sends, 0);
}
