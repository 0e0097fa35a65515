// Key and event sounds reach the real sound manager (OpenAL Soft's wave-file backend), and the
// volume channel sets the manager's volume when the item is drawn.
#include "LayoutTestSupport.h"

#include "engine/audio/Sound.h"
#include "engine/audio/SoundManager.h"
#include "engine/input/Input.h"
#include "tests/engine/audio/AlTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {
// A short 16-bit mono PCM WAV file.
std::string Wav() {
    // At 22050 samples a second, 2205 samples last a tenth of a second; each 16-bit sample takes
    // two bytes, so the data chunk is 4410 bytes.
    const uint32_t samples = 2205, data = samples * 2;
    std::string w = "RIFF";
    auto U32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) w += char((v >> (8 * i)) & 0xFF);
    };
    auto U16 = [&](uint16_t v) {
        w += char(v & 0xFF);
        w += char(v >> 8);
    };
    // The RIFF size counts the bytes after this field: 4 for "WAVE", 24 for the fmt chunk with its
    // header and 8 for the data chunk header, then the samples.
    U32(36 + data);
    w += "WAVEfmt ";
    U32(16);
    // Format 1 is PCM, then one channel, 22050 samples a second, 44100 bytes a second (22050 × 2)
    // and 2 bytes per sample frame.
    U16(1);
    U16(1);
    U32(22050);
    U32(44100);
    U16(2);
    U16(16);
    w += "data";
    U32(data);
    for (uint32_t i = 0; i < samples; ++i) U16(uint16_t((i % 50) * 400));
    return w;
}

// True when any of the manager's lines is in use and holds the sound keyed by the given name hash;
// null lines are skipped.
bool Playing(const SoundManager& m, uint32_t key) {
    for (int i = 0; i < SoundManager::kLines; ++i)
        if (m.Line(i) && m.Line(i)->key == int(key)) return true;
    return false;
}
}  // namespace

TEST(LayoutAudio, KeySoundsClickSoundsAndTheVolumeChannel) {
    altest::UseWaveOutput();
    SoundManager sounds;
    ASSERT_TRUE(sounds.Init());
    const std::string wav = Wav();
    for (const char* name : {"ding", "tick"}) {
        Sound* s = new Sound(NameHash(name));
        ASSERT_TRUE(s->LoadFromBytes(reinterpret_cast<const unsigned char*>(wav.data()), wav.size()));
        sounds.AddSound(s);
        s->Release();
    }
    Layout L(&sounds, nullptr, nullptr);
    L.LoadFromText(R"(<layout><nowait/><item id="a"><alpha value="1"/><size value="10,10"/></item>
      <animation><item value="a"><clicksound value="tick"/><onclick id="c" value="1"/>
        <key value="0"><volume value="0.25"/></key><key value="1"><sound value="ding"/></key></item></animation></layout>)");
    L.GotoAnimation("main");
    // At 0.5 only key 0 has passed, so the volume is 0.25 and the ding at key 1 has not started;
    // Draw passes the volume to the manager.
    layouttest::At(L, 0.5f);
    L.Draw();
    EXPECT_FLOAT_EQ(sounds.Volume(), 0.25f);
    EXPECT_FALSE(Playing(sounds, NameHash("ding")));
    layouttest::At(L, 1.0f);
    EXPECT_TRUE(Playing(sounds, NameHash("ding")));
    EXPECT_FALSE(Playing(sounds, NameHash("tick")));
    // Raising Click on the item plays its click sound and runs its onclick assignment, which sets
    // c to 1.
    EXPECT_TRUE(L.Raise(L.FindAnimationItem(NameHash("a")), Layout_VariableEvent::Click));
    EXPECT_TRUE(Playing(sounds, NameHash("tick")));
    EXPECT_EQ(layouttest::Var(L, "c"), "1");
}

// A menu page's focus sound: heard on every move of the focus and on a value the arrows change,
// not when an arrow changes nothing.
TEST(LayoutAudio, FocusSoundOnMovesAndArrowChanges) {
    altest::UseWaveOutput();
    SoundManager sounds;
    ASSERT_TRUE(sounds.Init());
    const std::string wav = Wav();
    Sound* s = new Sound(NameHash("tick"));
    ASSERT_TRUE(s->LoadFromBytes(reinterpret_cast<const unsigned char*>(wav.data()), wav.size()));
    sounds.AddSound(s);
    s->Release();
    Layout L(&sounds, nullptr, nullptr);
    L.LoadFromText(R"(<layout><nowait/><menufocus/><focussound value="tick"/>
      <item id="f"><size value="10,10"/><alpha value="1"/></item>
      <item id="a"><position value="100,100"/><size value="100,40"/><alpha value="1"/></item>
      <item id="b"><position value="100,200"/><size value="100,40"/><alpha value="1"/></item>
      <animation><item value="f"><cursor value="f"/></item>
        <item value="a"><cursor value="f"/><clickable/><onright id="v" value="+1"/></item>
        <item value="b"><cursor value="f"/><clickable/></item></animation></layout>)");
    L.GotoAnimation("main");
    Input input(nullptr);
    // One frame: the navigation value is set, the input updated, then the layout steps a sixtieth
    // of a second with that input.
    auto Frame = [&](int nav) {
        input.Navigate(nav);
        input.Update();
        L.Update(1.0f / 60.0f, &input);
    };
    // Each play takes the next line of the pool: the lines holding the tick count the plays.
    auto Plays = [&]() {
        int n = 0;
        for (int i = 0; i < SoundManager::kLines; ++i)
            n += sounds.Line(i) && sounds.Line(i)->key == int(NameHash("tick"));
        return n;
    };
    Frame(0);
    EXPECT_EQ(Plays(), 0) << "the opening focus is silent";
    struct {
        int nav;
        bool heard;
    } steps[] = {{5, true}, {7, false}, {4, true}, {7, true}, {6, false}};
    for (auto& st : steps) {
        const int before = Plays();
        // A frame with no navigation comes before each move.
        Frame(0);
        Frame(st.nav);
        // Comparing with the count before the step counts only the plays this step added.
        EXPECT_EQ(Plays() - before, st.heard ? 1 : 0) << "navigation " << st.nav;
    }
    // v starts unset and onright adds 1, so a value of 1 means exactly one arrow press changed it.
    EXPECT_EQ(std::stof(layouttest::Var(L, "v")), 1.0f) << "the arrow changed the value once";
}
