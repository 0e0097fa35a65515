#include "engine/core/PathBuilder.h"
#include "engine/core/Settings.h"
#include "tests/engine/core/TestFolder.h"
#include "tests/support/ExactBytes.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The menu's keys with their defaults, in registration order.
const char* const kMenuKeys[][2] = {
    {"mode", "0"},  {"difficulty", "1"},  {"audio", "3"},     {"shadows", "1"}, {"scanline", "1"},
    {"vsync", "1"}, {"highquality", "1"}, {"gfxfilter", "2"}, {"showfps", "0"}, {"hertz", "0"},
};

std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void WriteAll(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
}

std::vector<std::string> ListNames(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        closedir(d);
    }
    return names;
}

// A private folder for the files of one test, removed afterwards.
class SettingsFiles : public ::testing::Test {
protected:
    TestFolder temp;
    std::string folder = temp.Path();
    std::string File(const char* name = "settings.dat") const { return folder + "/" + name; }
};

TEST(Settings, OwnKeysAndDefaults) {
    Settings s;
    EXPECT_STREQ("1", s.Get("sound").CStr());
    EXPECT_STREQ("1", s.Get("music").CStr());
    EXPECT_STREQ("1", s.Get("fullscreen").CStr());
    EXPECT_FLOAT_EQ(1.0f, s.SoundVolume());
    EXPECT_FLOAT_EQ(1.0f, s.MusicVolume());
    for (auto& k : kMenuKeys) s.Register(k[0], k[1]);
    EXPECT_STREQ("1", s.Get("vsync").CStr());
    EXPECT_STREQ("2", s.Get("gfxfilter").CStr());
    // Unregistered names read as one shared empty string.
    const StringDyn& a = s.Get("nothing");
    const StringDyn& b = s.Get("other");
    EXPECT_EQ(0u, a.Length());
    EXPECT_EQ(&a, &b);
}

TEST(Settings, OneInstanceForTheProgram) {
    Settings& a = Settings::Instance();
    Settings& b = Settings::Instance();
    EXPECT_EQ(&a, &b);
    EXPECT_EQ("sound", std::string(a.At(0)->name.CStr()));
    EXPECT_EQ("music", std::string(a.At(1)->name.CStr()));
    EXPECT_EQ("fullscreen", std::string(a.At(2)->name.CStr()));
}

TEST(Settings, SetAndTypedSetters) {
    Settings s;
    s.Register("window_left", nullptr);
    EXPECT_STREQ("", s.Get("window_left").CStr());

    EXPECT_TRUE(s.SetFloat("sound", 0.5f));
    EXPECT_STREQ("0.500000", s.Get("sound").CStr());
    EXPECT_FLOAT_EQ(0.5f, s.SoundVolume());
    EXPECT_FALSE(s.SetFloat("sound", 0.5f));  // unchanged value

    EXPECT_TRUE(s.Set("music", "0.25"));
    EXPECT_FLOAT_EQ(0.25f, s.MusicVolume());

    EXPECT_TRUE(s.SetBool("fullscreen", false));
    EXPECT_STREQ("0", s.Get("fullscreen").CStr());
    EXPECT_TRUE(s.SetBool("fullscreen", true));
    EXPECT_STREQ("1", s.Get("fullscreen").CStr());
    EXPECT_TRUE(s.SetInt("window_left", -120));
    EXPECT_STREQ("-120", s.Get("window_left").CStr());
    EXPECT_TRUE(s.SetText("window_left", StringDyn("yes")));
    EXPECT_TRUE(s.Get("window_left").ToBool());
    EXPECT_FALSE(s.Set("window_left", "yes"));
    EXPECT_TRUE(s.Set("window_left", "Yes"));  // case matters

    EXPECT_FALSE(s.Set("unregistered", "1"));
    EXPECT_EQ(0u, s.Get("unregistered").Length());
}

TEST(Settings, RegisterKeepsAnExistingKey) {
    Settings s;
    s.Register("mode", "0");
    s.Set("mode", "2");
    s.Register("mode", "5");
    EXPECT_STREQ("2", s.Get("mode").CStr());
    s.ResetToDefaults();
    EXPECT_STREQ("0", s.Get("mode").CStr());
}

TEST(Settings, ResetToDefaultsRefreshesVolumes) {
    Settings s;
    s.Set("sound", "0.1");
    s.Set("music", "0.2");
    s.ResetToDefaults();
    EXPECT_FLOAT_EQ(1.0f, s.SoundVolume());
    EXPECT_FLOAT_EQ(1.0f, s.MusicVolume());
}

TEST(Settings, LoadKeepsUnknownKeysAndFileOrder) {
    Settings s;
    s.Register("mode", "0");
    s.LoadText(
        "<settings><music value=\"0.25\"/><foo value=\"bar\"/><zed value=\"9\"/>"
        "<mode value=\"\"/></settings>");
    EXPECT_FLOAT_EQ(0.25f, s.MusicVolume());
    EXPECT_STREQ("bar", s.Get("foo").CStr());
    EXPECT_STREQ("0", s.Get("mode").CStr());  // an empty value restores the default
    StringDyn text;
    s.BuildText(text);
    EXPECT_STREQ(
        "<settings><sound value=\"1\"/><music value=\"0.25\"/><fullscreen value=\"1\"/>"
        "<mode value=\"0\"/><foo value=\"bar\"/><zed value=\"9\"/></settings>",
        text.CStr());
    // A key registered after the file was read keeps the file's value and default.
    s.Register("foo", "other");
    EXPECT_STREQ("bar", s.Get("foo").CStr());
    s.ResetToDefaults();
    EXPECT_STREQ("bar", s.Get("foo").CStr());
}

TEST(Settings, EachLoadStartsFromDefaults) {
    Settings s;
    s.LoadText("<settings><sound value='0.3'/></settings>");
    EXPECT_FLOAT_EQ(0.3f, s.SoundVolume());
    s.LoadText("<settings></settings>");
    EXPECT_FLOAT_EQ(1.0f, s.SoundVolume());
    EXPECT_STREQ("1", s.Get("sound").CStr());
}

TEST(Settings, DamagedTextsLeaveDefaultsAndNeverCrash) {
    const char* const texts[] = {
        "",
        "garbage",
        "<settings",
        "<settings><sound value='0.5",
        "<settings><sound value=0.5/>",
        "</settings><sound value='0.5'/>",
        "<sound value='&#;&#x;&#99999999999999;'/>",
        "\xFF\xFE<\0s",
        "<settings><!-- <sound value='0.5'/> --></settings>",
    };
    for (const char* t : texts) {
        Settings s;
        s.Register("mode", "0");
        s.LoadText(t);
        EXPECT_STREQ("0", s.Get("mode").CStr()) << t;
        EXPECT_STREQ("1", s.Get("fullscreen").CStr()) << t;
    }
    // A truncated value does not set the key.
    Settings s;
    s.LoadText("<settings><sound value='0.5");
    EXPECT_FLOAT_EQ(1.0f, s.SoundVolume());
}

// Every cut of a settings text, each in a block of its own length: a key is either read whole or
// left at its default, never half.
TEST(Settings, EveryCutOfATextReadsWholeValuesOrNone) {
    const std::string text = "<settings><sound value='0.3'/><mode value=\"Key 57\"/></settings>";
    for (size_t n = 0; n <= text.size(); n++) {
        const testbytes::ExactBytes cut = testbytes::ExactText(text, n);
        Settings s;
        s.Register("mode", "0");
        s.LoadText(reinterpret_cast<const char*>(cut.data()));
        const std::string mode = s.Get("mode").CStr();
        EXPECT_TRUE(mode == "0" || mode == "Key 57") << n << ": " << mode;
        EXPECT_TRUE(s.SoundVolume() == 1.0f || s.SoundVolume() == 0.3f) << n;
        if (n == text.size()) {
            EXPECT_EQ("Key 57", mode);
        }
    }
}

TEST_F(SettingsFiles, SaveWritesOneLineInRegistrationOrder) {
    Settings s;
    for (auto& k : kMenuKeys) s.Register(k[0], k[1]);
    s.Set("hertz", "1");
    ASSERT_TRUE(s.SaveTo(File().c_str()));
    const std::string text = ReadAll(File());
    EXPECT_EQ(0u, text.find("<settings><sound value=\"1\"/><music value=\"1\"/><fullscreen value=\"1\"/>"
                            "<mode value=\"0\"/><difficulty value=\"1\"/>"));
    EXPECT_NE(std::string::npos, text.find("<hertz value=\"1\"/></settings>"));
    EXPECT_EQ(text.size() - 11, text.rfind("</settings>"));
    EXPECT_EQ(std::string::npos, text.find('\n'));
    EXPECT_EQ(std::string::npos, text.find('\r'));
}

// Values that an unescaped file could not hold; every one must read back exactly.
const char* const kHostileValues[] = {
    "say \"hi\"",
    "it's",
    "<tag attr='x'>",
    "a & b &amp; &lt; &#65; &",
    "line one\nline two",
    "cr\rlf\r\ncrcr\r\r",
    "\ttabbed\t",
    "  spaced  ",
    "caf\xC3\xA9 \xE2\x82\xAC \xFF\x80\x01\x1F",
    "\"/><evil value=\"1\"/>",
    "]]> --> <!-- <?pi?>",
    ";;;&",
};

TEST_F(SettingsFiles, HostileValuesSurviveSaveAndLoad) {
    Settings out;
    std::vector<std::string> keys;
    for (size_t i = 0; i < sizeof(kHostileValues) / sizeof(kHostileValues[0]); ++i) {
        keys.push_back("key" + std::to_string(i));
        out.Register(keys.back().c_str(), "default");
        ASSERT_TRUE(out.Set(keys.back().c_str(), kHostileValues[i]));
    }
    std::string big;
    for (int i = 0; i < 5000; ++i) big += char(1 + (i * 37) % 255);
    out.Register("big", nullptr);
    out.Set("big", big.c_str());
    ASSERT_TRUE(out.SaveTo(File().c_str()));

    Settings in;
    ASSERT_TRUE(in.LoadFrom(File().c_str()));
    for (size_t i = 0; i < keys.size(); ++i)
        EXPECT_EQ(std::string(kHostileValues[i]), in.Get(keys[i].c_str()).CStr()) << i;
    EXPECT_EQ(big, in.Get("big").CStr());
    // No extra keys were smuggled in by a value.
    EXPECT_EQ(out.Count(), in.Count());
    EXPECT_EQ(0u, in.Get("evil").Length());

    // Saving what was read gives the same file.
    ASSERT_TRUE(in.SaveTo(File("again.dat").c_str()));
    EXPECT_EQ(ReadAll(File()), ReadAll(File("again.dat")));
}

TEST_F(SettingsFiles, FilesWithoutEscapingStillRead) {
    WriteAll(File(), "<settings><sound value=\"0.75\"/><p1fire value=\"Key 29\"/></settings>");
    Settings s;
    ASSERT_TRUE(s.LoadFrom(File().c_str()));
    EXPECT_FLOAT_EQ(0.75f, s.SoundVolume());
    EXPECT_STREQ("Key 29", s.Get("p1fire").CStr());
}

TEST_F(SettingsFiles, Utf16FileIsNarrowed) {
    const std::string text = "<settings><music value=\"0.5\"/></settings>";
    std::string utf16 = "\xFF\xFE";
    for (char c : text) {
        utf16 += c;
        utf16 += '\0';
    }
    WriteAll(File(), utf16);
    Settings s;
    ASSERT_TRUE(s.LoadFrom(File().c_str()));
    EXPECT_FLOAT_EQ(0.5f, s.MusicVolume());
}

TEST_F(SettingsFiles, MissingFileLeavesDefaults) {
    Settings s;
    s.Set("sound", "0.2");
    EXPECT_FALSE(s.LoadFrom(File("absent.dat").c_str()));
    EXPECT_FLOAT_EQ(1.0f, s.SoundVolume());
    EXPECT_STREQ("1", s.Get("sound").CStr());
}

TEST_F(SettingsFiles, FailedSaveKeepsTheOldFile) {
    Settings old;
    old.Set("sound", "0.3");
    ASSERT_TRUE(old.SaveTo(File().c_str()));
    const std::string before = ReadAll(File());

    // Writing into a folder that does not exist fails cleanly.
    Settings s;
    EXPECT_FALSE(s.SaveTo((folder + "/missing/settings.dat").c_str()));

    // A write that runs out of room half-way (a file-size limit stands in for a
    // full disk) must leave the previous file complete and no stray files behind.
    s.Register("long", nullptr);
    s.Set("long", std::string(64 * 1024, 'x').c_str());
    const pid_t child = fork();
    ASSERT_NE(-1, child);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit = {1024, 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        _exit(s.SaveTo(File().c_str()) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status)) << "the save reported success";
    EXPECT_EQ(before, ReadAll(File()));
    EXPECT_EQ(std::vector<std::string>{"settings.dat"}, ListNames(folder));

    Settings back;
    back.LoadFrom(File().c_str());
    EXPECT_FLOAT_EQ(0.3f, back.SoundVolume());
}

TEST_F(SettingsFiles, NamesThatCannotBeWrittenAreLeftOut) {
    Settings s;
    s.Register("bad name", "1");
    s.Register("a/b", "1");
    s.Register("?pi", "1");
    s.Register("", "1");
    s.Register("good", "1");
    ASSERT_TRUE(s.SaveTo(File().c_str()));
    Settings in;
    in.LoadFrom(File().c_str());
    EXPECT_STREQ("1", in.Get("good").CStr());
    EXPECT_EQ(4u, in.Count());  // sound, music, fullscreen, good
}

// Load and Save use settings.dat in the persistent-data folder under XDG_DATA_HOME.
TEST_F(SettingsFiles, LoadAndSaveUseThePersistentDataFolder) {
    const char* previous = getenv("XDG_DATA_HOME");
    const std::string restore = previous ? previous : "";
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
    PathBuilder::Instance().Rebuild();
    const std::string path = folder + "/Drumlin/Korvane/dat/settings.dat";

    Settings s;
    s.Register("p1fire", nullptr);
    s.Set("p1fire", "Key 57");
    s.SetFloat("music", 0.125f);
    ASSERT_TRUE(s.Save());
    EXPECT_EQ(0u, ReadAll(path).find("<settings><sound value=\"1\"/>"));

    Settings t;
    t.Load();
    EXPECT_STREQ("Key 57", t.Get("p1fire").CStr());
    EXPECT_FLOAT_EQ(0.125f, t.MusicVolume());

    // The folder is made again when it has gone.
    unlink(path.c_str());
    rmdir((folder + "/Drumlin/Korvane/dat").c_str());
    EXPECT_TRUE(s.Save());
    EXPECT_NE(std::string::npos, ReadAll(path).find("Key 57"));

    // A data folder that cannot be made (a regular file stands where a folder must go; being
    // root does not help there): the save says so and the loaded settings stay as they were.
    const std::string blocked = folder + "/blocked";
    {
        std::ofstream f(blocked);
        f << "a file";
    }
    setenv("XDG_DATA_HOME", blocked.c_str(), 1);
    PathBuilder::Instance().Rebuild();
    EXPECT_FALSE(s.Save());
    EXPECT_STREQ("Key 57", s.Get("p1fire").CStr());
    EXPECT_EQ("a file", ReadAll(blocked));

    if (previous)
        setenv("XDG_DATA_HOME", restore.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
    PathBuilder::Instance().Rebuild();
}

}  // namespace

// A file full of keys nobody registers: what is kept is capped, keys the game knows
// are still read wherever they stand, and loading stays quick (every element is
// looked up among the keys already held).
TEST(Settings, UnknownKeysAreCappedAndKnownKeysStillRead) {
    std::string text = "<settings><sound value='0.5'/>";
    for (int i = 0; i < 100000; ++i) text += "<k" + std::to_string(i) + " value='" + std::to_string(i) + "'/>";
    text += "<music value='0.25'/></settings>";
    Settings s;
    s.LoadText(text.c_str());
    EXPECT_EQ(3u + Settings::kMaxUnknownKeys, s.Count());
    EXPECT_STREQ("0", s.Get("k0").CStr());
    EXPECT_STREQ("4095", s.Get("k4095").CStr());
    EXPECT_STREQ("", s.Get("k4096").CStr()) << "past the cap";
    EXPECT_FLOAT_EQ(0.5f, s.SoundVolume());
    EXPECT_FLOAT_EQ(0.25f, s.MusicVolume()) << "a registered key after the cap";
    // Registering a key that was dropped still works.
    s.Register("k50000", "d");
    EXPECT_STREQ("d", s.Get("k50000").CStr());
}

// Names the reader gives to elements beginning with '!' read back as themselves, so
// such keys are written back like any other; names the reader would take for a
// comment, CDATA or a document type cannot come back and are left out.
TEST(Settings, KeysWhoseNameStartsWithBangAreKept) {
    Settings s;
    s.LoadText("<settings><!x value='1'/><!y-z value='two'/></settings>");
    EXPECT_STREQ("1", s.Get("!x").CStr());
    StringDyn text;
    s.BuildText(text);
    EXPECT_NE(nullptr, std::strstr(text.CStr(), "<!x value=\"1\"/><!y-z value=\"two\"/>")) << text.CStr();
    Settings back;
    back.LoadText(text.CStr());
    EXPECT_STREQ("1", back.Get("!x").CStr());
    EXPECT_STREQ("two", back.Get("!y-z").CStr());
    for (const char* name : {"!--c", "![CDATA[d", "!DOCTYPEe"}) {
        Settings t;
        t.Register(name, "1");
        t.Register("after", "2");
        StringDyn out;
        t.BuildText(out);
        Settings u;
        u.LoadText(out.CStr());
        EXPECT_STREQ("2", u.Get("after").CStr()) << name << ": " << out.CStr();
        EXPECT_EQ(4u, u.Count()) << name << ": " << out.CStr();
    }
}

// Only a regular file is read: a FIFO (which would block the start until someone
// writes to it), a folder or a device where settings.dat should be leaves the
// defaults at once. Each case runs in a child with an alarm, so a regression fails
// instead of hanging.
TEST_F(SettingsFiles, OnlyRegularFilesAreRead) {
    ASSERT_EQ(0, mkfifo(File("fifo.dat").c_str(), 0600));
    ASSERT_EQ(0, mkdir(File("folder.dat").c_str(), 0700));
    ASSERT_EQ(0, symlink(File("fifo.dat").c_str(), File("linked-fifo.dat").c_str()));
    ASSERT_EQ(0, symlink("/dev/zero", File("zero.dat").c_str()));
    for (const char* name : {"fifo.dat", "folder.dat", "linked-fifo.dat", "zero.dat"}) {
        const pid_t child = fork();
        ASSERT_NE(-1, child);
        if (child == 0) {
            alarm(20);
            Settings s;
            const bool read = s.LoadFrom(File(name).c_str());
            _exit(!read && std::strcmp(s.Get("sound").CStr(), "1") == 0 ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(child, waitpid(child, &status, 0));
        EXPECT_TRUE(WIFEXITED(status)) << name << " blocked or crashed the load";
        if (WIFEXITED(status)) {
            EXPECT_EQ(0, WEXITSTATUS(status)) << name;
        }
    }
}

// Only the first megabyte of a huge file is read: the keys at its start count.
TEST_F(SettingsFiles, HugeFileIsReadOnlyUpToItsCap) {
    std::string text = "<settings><sound value='0.5'/><pad value='" + std::string(Settings::kMaxFileBytes, 'x') +
                       "'/><music value='0.25'/></settings>";
    WriteAll(File(), text);
    Settings s;
    EXPECT_TRUE(s.LoadFrom(File().c_str()));
    EXPECT_FLOAT_EQ(0.5f, s.SoundVolume());
    EXPECT_FLOAT_EQ(1.0f, s.MusicVolume()) << "beyond the first megabyte";
}

// A save killed half-way leaves its temporary file behind; the next save removes the
// ones whose writer has gone, and leaves a live writer's file alone.
TEST_F(SettingsFiles, SaveRemovesTemporaryFilesOfDeadWriters) {
    const pid_t gone = fork();
    ASSERT_NE(-1, gone);
    if (gone == 0) _exit(0);
    ASSERT_EQ(gone, waitpid(gone, nullptr, 0));
    const std::string dead = "settings.dat.tmp-" + std::to_string(gone) + "-3";
    const std::string live = "settings.dat.tmp-" + std::to_string(getppid()) + "-0";
    const std::string other = "scores.dat.tmp-" + std::to_string(gone) + "-0";
    for (const std::string& n : {dead, live, other}) WriteAll(File(n.c_str()), "<settings>");
    Settings s;
    ASSERT_TRUE(s.SaveTo(File().c_str()));
    std::vector<std::string> names = ListNames(folder);
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = {other, "settings.dat", live};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, names);
}
