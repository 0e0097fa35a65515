// Songs and the music manager on the wave-file device.
#include "engine/audio/MusicManager.h"
#include "engine/audio/Song.h"
#include "engine/audio/SoundManager.h"
#include "engine/core/NameHash.h"
#include "engine/core/Settings.h"
#include "engine/resources/Resources.h"
#include "tests/engine/audio/AlTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace altest;


TEST(MusicLevel, HundredthsOfADecibel) {
    const struct {
        float v;
        long mB;
    } cases[] = {{0.5f, -1505},   {1.0f, 0},     {1.5f, 0},      {0.0f, -10000}, {-0.2f, -10000},
                 {0.01f, -10000}, {0.1f, -5000}, {0.25f, -3010}, {0.9f, -228}};
    for (const auto& c : cases) EXPECT_EQ(Song::LevelToMillibels(c.v), c.mB) << c.v;
}

class MusicTest : public ::testing::Test {
protected:
    MusicTest() {
        UseWaveOutput();
        Settings::Instance().Set("music", "1");
        sounds = new SoundManager;
        EXPECT_TRUE(sounds->Init());
        music = new MusicManager;
    }
    ~MusicTest() override { Finish(); }
    std::vector<int16_t> Finish() {
        delete music;  // the songs go first: they play on the effects' device
        delete sounds;
        music = nullptr;
        sounds = nullptr;
        return ReadCapture();
    }
    Song* Make(int key, const std::vector<int16_t>& samples, bool loop) {
        const std::string path = TempDir() + "/song" + std::to_string(key) + ".wav";
        WriteWav(path, 1, kRate, samples);
        Song* song = new Song(key);
        ResourceParameter p;
        p.Set(NameHash("loop"), loop ? "true" : "false");
        song->SetParameters(&p, 1);
        EXPECT_TRUE(song->OpenPath(path.c_str()));
        music->AddSong(song);
        song->Release();
        return song;
    }
    SoundManager* sounds;
    MusicManager* music;
};

TEST_F(MusicTest, LevelFollowsSongManagerAndSetting) {
    Song* song = Make(1, Sine(kRate, 441, 0.3), true);
    EXPECT_EQ(song->Millibels(), -10000);  // opened silent
    song->SetVolume(0.5f);
    music->PlaySong(1);
    EXPECT_EQ(song->Millibels(), -1505);
    Settings::Instance().Set("music", "0.5");
    song->SetVolume(1.0f);
    music->ApplyVolume();
    EXPECT_EQ(song->Millibels(), -1505);
    music->SetVolume(0.0f);
    EXPECT_EQ(song->Millibels(), -10000);
    Settings::Instance().Set("music", "1");
}

TEST_F(MusicTest, LoopingSongGoesOnAndOneShotStopsWithoutRewinding) {
    Song* loop = Make(1, Sine(11000, 441, 0.3), true);
    Song* once = Make(2, Sine(11025, 882, 0.3), false);
    EXPECT_TRUE(loop->IsLooping());
    EXPECT_FALSE(once->IsLooping());
    music->PlaySong(1);
    music->PlaySong(2);
    // The frame loop's updates until the one-shot song has ended and the loop has gone round.
    ASSERT_TRUE(WaitFor([&] {
        music->Update();
        return !once->IsRunning() && loop->Player().PlayedFrames() > uint64_t(kRate * 3 / 4);
    }));
    EXPECT_TRUE(loop->IsRunning());
    EXPECT_GT(loop->Player().PlayedFrames(), uint64_t(kRate * 3 / 4));
    EXPECT_FALSE(once->IsRunning());
    const uint64_t end = once->Player().PlayedFrames();
    EXPECT_EQ(end, 11025u);
    music->PlaySong(2);  // continues from where it stopped: the end, so nothing more is heard
    ASSERT_TRUE(WaitRendered(100));
    music->Update();
    EXPECT_FALSE(once->IsRunning());
    EXPECT_EQ(once->Player().PlayedFrames(), end);
    music->StopSong(2, true);  // a rewind starts it over
    music->PlaySong(2);
    EXPECT_TRUE(WaitFor([&] { return once->Player().PlayedFrames() > 0; }));
    EXPECT_TRUE(once->IsRunning());
    music->StopSong(0, false);
    EXPECT_FALSE(loop->IsRunning());
    EXPECT_FALSE(once->IsRunning());
}

TEST_F(MusicTest, SongsThroughTheRegistryAndBrokenFiles) {
    Resources& r = Resources::Get();
    const std::string dir = TempDir();
    WriteWav(dir + "/theme.wav", 1, kRate, Sine(kRate, 441, 0.3));
    FILE* f = std::fopen((dir + "/junk.ogg").c_str(), "wb");
    std::fputs("OggS but nothing after it that a decoder could use", f);
    std::fclose(f);
    r.Add("theme", (dir + "/theme.wav").c_str(), Resource_Song);
    r.Add("junk", (dir + "/junk.ogg").c_str(), Resource_Song);
    r.Find(NameHash("theme"))->SetParameter(NameHash("loop"), "false");
    EXPECT_EQ(music->LoadSong("theme"), int(NameHash("theme")));
    EXPECT_EQ(music->LoadSong("junk"), int(NameHash("junk")));  // kept, silent
    EXPECT_EQ(music->LoadSong("nothing"), int(NameHash("nothing")));
    EXPECT_EQ(music->LoadedCount(), 3u);
    EXPECT_TRUE(music->Find(int(NameHash("theme")))->IsOpen());
    EXPECT_FALSE(music->Find(int(NameHash("theme")))->IsLooping());
    EXPECT_FALSE(music->Find(int(NameHash("junk")))->IsOpen());
    music->PlaySong(int(NameHash("junk")));  // does nothing, and does not fail
    music->PlaySong(int(NameHash("theme")));
    EXPECT_TRUE(WaitFor([&] { return music->Find(int(NameHash("theme")))->Player().PlayedFrames() > 0; }));
    music->Update();
    EXPECT_TRUE(music->Find(int(NameHash("theme")))->IsRunning());
    EXPECT_FALSE(music->Find(int(NameHash("junk")))->IsRunning());
    music->UnloadAll();
    EXPECT_EQ(music->LoadedCount(), 0u);
}

// Level of the left channel in 10 ms windows from frame `from` on.
std::vector<double> Envelope(const std::vector<int16_t>& heard, size_t from) {
    std::vector<double> out;
    for (size_t i = from; (i + 441) * 2 <= heard.size(); i += 441) out.push_back(Rms(heard, 0, i, i + 441));
    return out;
}

// The level a song settled at: 0.1 s to 0.3 s after it began to sound.
double Steady(const std::vector<int16_t>& heard) {
    const size_t start = Onset(heard, 0, 0, 0.02);
    return Rms(heard, 0, start + 4410, start + 13230);
}

// How a song left the capture: the time it took from below 90 % of its steady level to below
// 5 %, in seconds (0.01 for a cut).
double FallTime(const std::vector<int16_t>& heard) {
    const double steady = Steady(heard);
    const std::vector<double> env = Envelope(heard, Onset(heard, 0, 0, 0.02));
    size_t last = 0;
    for (size_t i = 0; i < env.size(); ++i)
        if (env[i] > steady * 0.05) last = i;
    size_t first = last;
    while (first > 0 && env[first - 1] < steady * 0.9) --first;
    return double(last + 1 - first) * 0.01;
}

// Stopping a song, or unloading it with its screen, lowers it to silence over a good part of a
// second; it counts as stopped at once, and pauses by itself at the end of the fade.
TEST_F(MusicTest, StopAndUnloadFadeOutInsteadOfCutting) {
    for (bool unload : {false, true}) {
        Song* song = Make(1, Sine(kRate, 441, 0.5), true);
        song->AddRef();
        music->PlaySong(1);
        ASSERT_TRUE(WaitFor([&] { return song->Player().PlayedFrames() > uint64_t(kRate / 2); }));
        if (unload) {
            music->UnloadAll();
        } else {
            music->StopSong(1, true);
        }
        EXPECT_FALSE(song->IsRunning());
        EXPECT_TRUE(song->IsFading());
        EXPECT_EQ(music->LoadedCount(), unload ? 0u : 1u);
        ASSERT_TRUE(WaitFor([&] {
            music->Update();
            return !song->IsFading();
        }));
        // The unloaded song is closed once its fade is over; the stopped one waits at its start.
        EXPECT_EQ(song->IsOpen(), !unload);
        if (!unload) {
            EXPECT_EQ(song->Player().PlayedFrames(), 0u);
        }
        ASSERT_TRUE(WaitRendered(200));
        song->Release();
        const std::vector<int16_t> heard = Finish();
        const double fall = FallTime(heard);
        EXPECT_GT(fall, 0.25) << (unload ? "unload" : "stop");
        EXPECT_LT(fall, 0.6) << (unload ? "unload" : "stop");
        sounds = new SoundManager;
        ASSERT_TRUE(sounds->Init());
        music = new MusicManager;
    }
}

// A song unloaded with one screen and loaded and played by the next one goes on where it was:
// no fade-out, no gap, no restart.
TEST_F(MusicTest, ASongTheNextScreenPlaysAgainGoesOn) {
    Song* song = Make(1, Sine(kRate, 441, 0.5), true);
    music->PlaySong(1);
    ASSERT_TRUE(WaitFor([&] { return song->Player().PlayedFrames() > uint64_t(kRate / 2); }));
    const uint64_t before = song->Player().PlayedFrames();
    music->UnloadAll();
    EXPECT_EQ(music->LoadSong(1), 1);
    EXPECT_EQ(music->Find(1), song);
    music->PlaySong(1);
    EXPECT_TRUE(song->IsRunning());
    EXPECT_FALSE(song->IsFading());
    EXPECT_GE(song->Player().PlayedFrames(), before);
    ASSERT_TRUE(WaitFor([&] { return song->Player().PlayedFrames() > before + kRate; }));
    music->StopSong(0, false);
    ASSERT_TRUE(WaitFor([&] { return !song->IsFading(); }));
    const std::vector<int16_t> heard = Finish();
    const double steady = Steady(heard);
    ASSERT_GT(steady, 0.1);
    const std::vector<double> env = Envelope(heard, Onset(heard, 0, 0, 0.02) + 441);
    // From the onset to the final fade the level never dips.
    size_t i = 0;
    while (i < env.size() && env[i] > steady * 0.9) ++i;
    EXPECT_GT(double(i) * 0.01, 1.4) << "the song dipped after " << double(i) * 0.01 << " s";
}

// The effects' listener gain (the "sound" setting) must not change the music's level.
TEST_F(MusicTest, EffectsVolumeLeavesMusicAlone) {
    Settings::Instance().Set("sound", "0");
    sounds->ApplyVolume();
    Make(1, Sine(kRate, 441, 0.5), true);
    music->PlaySong(1);
    ASSERT_TRUE(WaitFor([&] { return music->Find(1)->Player().PlayedFrames() > uint64_t(kRate / 2); }));
    std::vector<int16_t> heard = Finish();
    Settings::Instance().Set("sound", "1");
    const size_t start = Onset(heard, 0, 0, 0.02);
    ASSERT_LT(start, heard.size() / 2);
    EXPECT_GT(Rms(heard, 0, start + 441, start + 8820), 0.1);
}

}  // namespace
