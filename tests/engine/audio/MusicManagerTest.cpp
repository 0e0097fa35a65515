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
