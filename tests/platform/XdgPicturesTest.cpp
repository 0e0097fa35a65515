// The pictures folder: the environment variable, the xdg-user-dirs file (with $HOME expanded,
// other forms ignored) and the ~/Pictures fallback.
#include "tests/TempFolder.h"
#include "platform/XdgFolders.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {
class Env {
public:
    explicit Env(const char* name) : m_name(name) {
        const char* v = getenv(name);
        // m_had tells unset apart from set-to-empty, so the destructor unsets a variable that was
        // absent instead of setting it to an empty string.
        m_had = v != nullptr;
        if (v) m_value = v;
    }
    ~Env() {
        if (m_had)
            setenv(m_name, m_value.c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_had;
    std::string m_value;
};
}  // namespace

TEST(XdgFolders, PicturesFolderRules) {
    // These are declared before any setenv, so they capture the original values; their destructors
    // restore all three when the test ends.
    Env pictures("XDG_PICTURES_DIR"), config("XDG_CONFIG_HOME"), home("HOME");
    const std::string dir = testtmp::MakeFolder("xdgpic");
    // HOME is fixed so that the expected $HOME expansions and the ~/Pictures fallback are known
    // strings, and XDG_CONFIG_HOME points at the temporary folder where each case writes its file.
    setenv("HOME", "/home/u", 1);
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    struct Case {
        const char* env;    // XDG_PICTURES_DIR, null: unset
        const char* lines;  // user-dirs.dirs, null: no file
        const char* expect;
    };
    // A trailing slash is expected to be dropped ("/shots/" gives "/shots"), and a relative
    // environment value is passed over in favour of the file.
    const Case cases[] = {
        {"/shots/", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", "/shots"},
        {"relative", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", "/home/u/Bilder"},
        {nullptr,
         "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n  XDG_PICTURES_DIR=\"$HOME/Bilder/\"\n",
         "/home/u/Bilder"},
        {nullptr, "XDG_PICTURES_DIR=\"/srv/pictures\"\n", "/srv/pictures"},
        {nullptr, "XDG_PICTURES_DIR=\"Pictures\"\n", "/home/u/Pictures"},          // neither absolute nor $HOME
        {nullptr, "XDG_PICTURES_DIR=\"$HOMEWORK/x\"\n", "/home/u/Pictures"},       // not $HOME itself
        {nullptr, "XDG_PICTURES_DIR=\"$HOME/unterminated\n", "/home/u/Pictures"},  // no closing quote
        {nullptr, nullptr, "/home/u/Pictures"},
    };
    for (const Case& c : cases) {
        if (c.env)
            setenv("XDG_PICTURES_DIR", c.env, 1);
        else
            unsetenv("XDG_PICTURES_DIR");
        const std::string file = dir + "/user-dirs.dirs";
        // The previous case's file is removed, so a case with null lines really has no file.
        unlink(file.c_str());
        // The temporary stream is closed at the end of this statement, which flushes the text
        // before XdgPicturesDir reads it.
        if (c.lines) std::ofstream(file) << c.lines;
        char buf[512];
        ASSERT_TRUE(XdgPicturesDir(buf, sizeof(buf))) << (c.lines ? c.lines : "no file");
        EXPECT_STREQ(c.expect, buf) << (c.lines ? c.lines : "no file");
    }
    // Without XDG_CONFIG_HOME the file is read from ~/.config.
    unsetenv("XDG_PICTURES_DIR");
    unsetenv("XDG_CONFIG_HOME");
    // HOME is now the temporary folder, so ~/.config resolves inside it and $HOME/Fotos becomes
    // dir + "/Fotos".
    setenv("HOME", dir.c_str(), 1);
    mkdir((dir + "/.config").c_str(), 0755);
    std::ofstream(dir + "/.config/user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/Fotos\"\n";
    char buf[512];
    ASSERT_TRUE(XdgPicturesDir(buf, sizeof(buf)));
    EXPECT_EQ(dir + "/Fotos", buf);
    // Eight bytes cannot hold that path, so the call must fail and leave an empty string.
    char tiny[8];
    EXPECT_FALSE(XdgPicturesDir(tiny, sizeof(tiny)));
    EXPECT_STREQ("", tiny);
    system(("rm -rf '" + dir + "'").c_str());
}
