// The audio bridge on OpenAL Soft's wave-file backend with the forged effects: what each screen
// kind loads, the pan of a sound's source, and silence in the attract demo and on the game-over
// page, checked in what the mixer actually wrote.
#include "engine/audio/AudioResources.h"
#include "engine/audio/MusicManager.h"
#include "engine/audio/Song.h"
#include "engine/audio/SoundManager.h"
#include "engine/core/NameHash.h"
#include "engine/resources/Resources.h"
#include "game/core/Core.h"
#include "game/core/Sounds.h"
#include "game/runtime/AudioBridge.h"
#include "game/runtime/Manager.h"
#include "tests/engine/audio/AlTestSupport.h"

#include <AL/al.h>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <thread>

namespace {

bool LoadAudioGroups() {
    // The registry reads the sounds and music groups only once their types are known; a sound
    // manager registers them when it is made, but this may run before the first one.
    RegisterAudioResources();
    std::ifstream f(std::string(KORVANE_BIN_DIR) + "/res/audio-groups.xml");
    const std::string groups((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (groups.empty()) return false;
    return Resources::Get().LoadListFromText(("<res>" + groups + "</res>").c_str());
}

bool AnyPlaying(const SoundManager& m) {
    for (int i = 0; i < SoundManager::kLines; i++) {
        ALint state = 0;
        alGetSourcei(m.Line(i)->source, AL_SOURCE_STATE, &state);
        if (state == AL_PLAYING) return true;
    }
    return false;
}

// Waits until every line has finished (the wave backend mixes in real time), at most 5 seconds.
void WaitQuiet(const SoundManager& m) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (AnyPlaying(m) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

TEST(AudioBridge, PanFollowsTheScreenColumn) {
    struct Case {
        int x;
        float pan;
    } cases[] = {{-20, -1.0f}, {0, -1.0f}, {129, 0.0f}, {43, -2.0f / 3.0f}, {258, 1.0f}, {287, 1.0f}, {900, 1.0f}};
    for (const Case& c : cases) EXPECT_NEAR(kv::HandleOpenAL::pan(c.x), c.pan, 1e-6) << c.x;
}

TEST(AudioBridge, EachScreenKindLoadsItsSet) {
    altest::UseWaveOutput();
    SoundManager sounds;
    ASSERT_TRUE(sounds.Init());
    ASSERT_TRUE(LoadAudioGroups());
    {
        kv::HandleOpenAL demo(&sounds, kv::screenDemo);
        for (int n = 0; n < kv::soundCount; n++) EXPECT_EQ(demo.handle(n), 0) << n;
        EXPECT_EQ(sounds.LoadedCount(), 0u);
    }
    {
        kv::HandleOpenAL story(&sounds, kv::screenStory);
        for (int n = 0; n < kv::soundCount; n++) {
            const bool wanted = n == kv::sndCountTick || n == kv::sndTypedChar || n == kv::sndPageSkip;
            EXPECT_EQ(story.handle(n) != 0, wanted) << n;
        }
        EXPECT_EQ(sounds.LoadedCount(), 3u);
    }
    kv::HandleOpenAL game(&sounds, kv::screenGame);
    for (int n = 0; n < kv::soundCount; n++) EXPECT_NE(game.handle(n), 0) << kv::soundNames[n];
    EXPECT_EQ(sounds.LoadedCount(), 31u);
    EXPECT_EQ(game.handle(-1), 0);
    EXPECT_EQ(game.handle(31), 0);
}

TEST(AudioBridge, HeardFromItsSideAndNeverInTheDemo) {
    altest::UseWaveOutput();
    ASSERT_TRUE(LoadAudioGroups());
    kv::resetCore();
    {
        SoundManager sounds;
        ASSERT_TRUE(sounds.Init());
        kv::HandleOpenAL bridge(&sounds, kv::screenGame);
        bridge.playAt(kv::sndVolley0, 0);  // the left edge
        WaitQuiet(sounds);
        bridge.playAt(kv::sndVolley0, 270);  // beyond 258: fully right
        WaitQuiet(sounds);
        // The attract demo and the game-over page are silent, whatever the core asks for.
        const int cursor = sounds.Cursor();
        kv::world.demoPlaying = true;
        bridge.play(kv::sndTypedChar);
        bridge.playAt(kv::sndBlast, 100);
        kv::world.demoPlaying = false;
        kv::world.gameOverPage = true;
        bridge.play(kv::sndPageSkip);
        kv::world.gameOverPage = false;
        bridge.play(99);  // no such sound
        EXPECT_EQ(sounds.Cursor(), cursor);
        EXPECT_FALSE(AnyPlaying(sounds));
        // Let the mixer write a stretch of the silence before the device closes.
        EXPECT_TRUE(altest::WaitRendered(300));
    }
    const std::vector<int16_t> heard = altest::ReadCapture();
    ASSERT_FALSE(heard.empty());
    size_t at = std::min(altest::Onset(heard, 0, 0, 0.01), altest::Onset(heard, 1, 0, 0.01));
    ASSERT_LT(at, heard.size() / 2);
    const double left1 = altest::Rms(heard, 0, at, at + 4000), right1 = altest::Rms(heard, 1, at, at + 4000);
    EXPECT_GT(left1, 10 * right1);
    // The second sound starts after the first has ended.
    size_t second = altest::Onset(heard, 1, at + 4000, 0.01);
    ASSERT_LT(second, heard.size() / 2);
    const double left2 = altest::Rms(heard, 0, second, second + 4000),
                 right2 = altest::Rms(heard, 1, second, second + 4000);
    EXPECT_GT(right2, 10 * left2);
    EXPECT_NEAR(left1, right2, left1 * 0.05);  // the two sides mirror each other
    // After it nothing more is heard.
    size_t third = std::min(altest::Onset(heard, 0, second + 9000, 0.01), altest::Onset(heard, 1, second + 9000, 0.01));
    EXPECT_EQ(third, heard.size() / 2);
}

TEST(AudioBridge, MusicPiecesPlayPauseAndResume) {
    altest::UseWaveOutput();
    SoundManager sounds;  // the music shares the effects' device
    ASSERT_TRUE(sounds.Init());
    ASSERT_TRUE(LoadAudioGroups());
    MusicManager music;
    kv::HandleMusic bridge(&music);
    auto song = [&](const char* name) { return music.Find(int(NameHash(name))); };
    bridge.playMusic(kv::musGame);
    ASSERT_NE(song("music1"), nullptr);
    EXPECT_TRUE(song("music1")->IsRunning());
    EXPECT_EQ(bridge.current(), kv::musGame);
    // Focus lost and back: the song holds, then runs on.
    bridge.pause();
    EXPECT_FALSE(song("music1")->IsRunning());
    EXPECT_TRUE(bridge.isPaused());
    bridge.resume();
    EXPECT_TRUE(song("music1")->IsRunning());
    // Another piece stops the first.
    bridge.playMusic(kv::musGameOver);
    EXPECT_FALSE(song("music1")->IsRunning());
    ASSERT_NE(song("music2"), nullptr);
    EXPECT_TRUE(song("music2")->IsRunning());
    // A number outside 1..4 only stops.
    bridge.playMusic(7);
    EXPECT_FALSE(song("music2")->IsRunning());
    EXPECT_EQ(bridge.current(), 0);
    bridge.resume();  // nothing paused: nothing starts
    EXPECT_FALSE(song("music2")->IsRunning());
}

}  // namespace
