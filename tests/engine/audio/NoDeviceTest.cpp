// Without any audio device the game runs silently: the effects' pool is not made, songs stay
// closed, and every call is harmless. OpenAL reads its driver list once per process, so the test
// runs itself again in a child process whose OpenAL has no usable driver.
#include "engine/audio/MusicManager.h"
#include "engine/audio/Song.h"
#include "engine/audio/SoundManager.h"
#include "tests/engine/audio/AlTestSupport.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(NoAudioDevice, EverythingIsSilentAndHarmless) {
    if (std::getenv("KORVANE_NO_AUDIO_CHILD") == nullptr) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            setenv("KORVANE_NO_AUDIO_CHILD", "1", 1);
            setenv("ALSOFT_DRIVERS", "no-such-driver", 1);
            unsetenv("ALSOFT_CONF");
            char self[4096] = {0};
            const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
            if (n <= 0) _exit(3);
            execl(self, self, "--gtest_filter=NoAudioDevice.*", static_cast<char*>(nullptr));
            _exit(4);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's checks failed";
        return;
    }
    // In the child: no driver, no device.
    const std::string path = altest::TempDir() + "/silent.wav";
    altest::WriteWav(path, 1, altest::kRate, altest::Sine(4410, 441, 0.5));
    SoundManager sounds;
    EXPECT_FALSE(sounds.Init());
    EXPECT_FALSE(sounds.HasPool());
    sounds.PlaySound(1);
    sounds.PlaySound(1, 1, 0, 0);
    sounds.SetVolume(0.5f);
    sounds.StopAll();
    sounds.Resume();
    MusicManager music;
    Song* song = new Song(7);
    EXPECT_FALSE(song->OpenPath(path.c_str()));
    music.AddSong(song);
    song->Release();
    music.PlaySong(7);
    music.Update();
    EXPECT_FALSE(music.Find(7)->IsRunning());
    music.StopSong(0, true);
    music.ResumeAll();
    music.UnloadAll();
}

}  // namespace
