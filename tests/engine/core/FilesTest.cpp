/*
 * Tests the engine's file layer on Linux: root folders resolved from XDG_DATA_HOME or HOME, path
 * composition, file type by extension, whole-file reads and writes that replace a file through a
 * temporary, folder creation and listing, readability, the user name query and Base64. A global
 * object points XDG_DATA_HOME at a private folder before main runs, so every composed root lands
 * under it. Tests that change the environment restore it and call Rebuild, so later tests see the
 * private folder again. The stdio helpers check results without going through the code under test.
 */
#include "engine/core/FileData.h"
#include "engine/core/Files.h"
#include "engine/core/PathBuilder.h"
#include "platform/XdgFolders.h"
#include "tests/engine/core/TestFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every test in this program sees a private data folder, never the real home.
struct PrivateDataHome {
    // Members are initialised before the constructor body, so folder already exists and Path() is
    // valid here.
    PrivateDataHome() { setenv("XDG_DATA_HOME", folder.Path().c_str(), 1); }
    TestFolder folder;
} g_dataHome;

// Uses stat, which follows symbolic links, and is false for a missing path.
bool IsDir(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ReadAllText(const std::string& p) {
    std::string out;
    FILE* f = std::fopen(p.c_str(), "rb");
    // A marker instead of an empty string, so a missing file never compares equal to expected
    // empty contents.
    if (!f) return "<missing>";
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) out.append(buf, n);
    std::fclose(f);
    return out;
}

void WriteText(const std::string& p, const std::string& text) {
    FILE* f = std::fopen(p.c_str(), "wb");
    // ASSERT in a void helper returns only from this helper; the calling test goes on.
    ASSERT_NE(nullptr, f) << p;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

TEST(PathBuilder, RootsFollowXdgDataHome) {
    TestFolder home;
    // The trailing slash checks that the builder does not double the separator; Rebuild is needed
    // because the singleton keeps the roots it computed earlier.
    setenv("XDG_DATA_HOME", (home.Path() + "/").c_str(), 1);
    PathBuilder& pb = PathBuilder::Instance();
    pb.Rebuild();
    const std::string user = home.Path() + "/Drumlin/Korvane/";
    EXPECT_EQ(user, pb.UserFolder().CStr());
    EXPECT_EQ(user + "docs/", pb.Root(Root_Documents).CStr());
    EXPECT_EQ(user + "tmp/", pb.Root(Root_Temp).CStr());
    EXPECT_EQ(user + "tmp/", pb.Root(Root_Temp2).CStr());
    EXPECT_EQ(user + "tmp/", pb.Root(Root_Temp3).CStr());
    EXPECT_EQ(user + "dat/", pb.Root(Root_Data).CStr());
    // An empty root means composition returns the name unchanged.
    EXPECT_STREQ("", pb.Root(Root_AsGiven).CStr());
    // Rebuild also creates these folders on disk.
    EXPECT_TRUE(IsDir(user + "docs"));
    EXPECT_TRUE(IsDir(user + "tmp"));
    EXPECT_TRUE(IsDir(user + "dat"));

    // Resources: res/ beside the executable when it exists, else ./res/.
    char exe[4096];
    ASSERT_TRUE(ExecutableFolder(exe, sizeof(exe)));
    const std::string besideExe = std::string(exe) + "res/";
    // Mirrors the builder's rule, so the test holds whether or not a res folder sits beside the
    // test binary.
    EXPECT_EQ(IsDir(besideExe) ? besideExe : std::string("./res/"), pb.Root(Root_Resources).CStr());
    EXPECT_STREQ(pb.Root(Root_Resources).CStr(), pb.Root(Root_Resources2).CStr());
    EXPECT_STREQ(exe, pb.Root(Root_Program).CStr());

    // Composition converts backslashes; root 8 and unknown roots take the name as given.
    EXPECT_EQ(user + "dat/settings.dat", GetPath("settings.dat", Root_Data));
    EXPECT_EQ(user + "docs/manual/page.pdf", GetPath("manual\\page.pdf", Root_Documents));
    EXPECT_STREQ("/abs/name.txt", GetPath("/abs/name.txt", Root_AsGiven));
    // 42 is no known root, so it falls back to the as-given behaviour.
    EXPECT_STREQ("plain", GetPath("plain", 42));
    EXPECT_EQ(user + "tmp/ads/config.xml", GetPathIn(Root_Temp, "ads", "config.xml"));
    // A folder with or without its own trailing slash gives one separator; a null folder is
    // skipped.
    EXPECT_EQ(user + "tmp/ads/config.xml", GetPathIn(Root_Temp, "ads/", "config.xml"));
    EXPECT_EQ(user + "tmp/x.bin", GetPathIn(Root_Temp, nullptr, "x.bin"));

    // A relative XDG_DATA_HOME is ignored in favour of HOME.
    TestFolder other;
    const char* oldHome = getenv("HOME");
    // Copied, because a later setenv may overwrite the storage getenv's pointer refers to.
    const std::string savedHome = oldHome ? oldHome : "";
    setenv("XDG_DATA_HOME", "relative/path", 1);
    setenv("HOME", other.Path().c_str(), 1);
    pb.Rebuild();
    // With XDG_DATA_HOME ignored, the root falls back to HOME/.local/share.
    EXPECT_EQ(other.Path() + "/.local/share/Drumlin/Korvane/dat/", pb.Root(Root_Data).CStr());
    EXPECT_TRUE(IsDir(other.Path() + "/.local/share/Drumlin/Korvane/dat"));
    if (oldHome) setenv("HOME", savedHome.c_str(), 1);
    // Puts back the private folder and rebuilds, so later tests compose paths under g_dataHome.
    setenv("XDG_DATA_HOME", g_dataHome.folder.Path().c_str(), 1);
    pb.Rebuild();
}

TEST(FileTypeFromName, Extensions) {
    struct Case {
        const char* name;
        FileType type;
    };
    // Matching ignores case and looks only after the last slash or backslash, so dir.png/file is
    // unknown while dir\x.ogg is Ogg; a.pngx still maps to PNG.
    const Case cases[] = {
        {"a.png", FileType_PNG},      {"A.PNG", FileType_PNG},        {"a.pngx", FileType_PNG},
        {"a.dds", FileType_DDS},      {"a.jpg", FileType_JPEG},       {"a.JPEG", FileType_JPEG},
        {"a.jpe", FileType_JPEG},     {"a.pdf", FileType_PDF},        {"a.mp3", FileType_MP3},
        {"a.ogg", FileType_Ogg},      {"a.wav", FileType_WAV},        {"a.mp4", FileType_MP4},
        {"a.M4V", FileType_MP4},      {"a.tar.gz", FileType_Unknown}, {"png", FileType_Unknown},
        {"a.pn", FileType_Unknown},   {"a.", FileType_Unknown},       {"dir.png/file", FileType_Unknown},
        {"dir\\x.ogg", FileType_Ogg}, {"", FileType_Unknown},         {nullptr, FileType_Unknown},
        {"a.mp5", FileType_Unknown},
    };
    // A null char* must not be streamed, hence the substitute label.
    for (const Case& c : cases) EXPECT_EQ(c.type, FileTypeFromName(c.name)) << (c.name ? c.name : "null");
}

TEST(WholeFiles, ReadAndWriteWithRoots) {
    TestFolder dir;
    const std::string p = dir / "blob.bin";
    // The explicit length keeps the leading NUL byte, which a C-string constructor would stop at.
    const std::string bytes("\0\x01\x02zzz", 6);
    ASSERT_TRUE(WriteWholeFile(p.c_str(), bytes.data(), bytes.size(), Root_AsGiven));
    // Each buffer is freed with the kind it was allocated with.
    for (AllocKind kind : {Alloc_Array, Alloc_Block}) {
        void* buf = nullptr;
        uint32_t size = 0;
        ASSERT_TRUE(ReadWholeFile(p.c_str(), Root_AsGiven, kind, &buf, &size));
        ASSERT_EQ(6u, size);
        EXPECT_EQ(bytes, std::string(static_cast<char*>(buf), size));
        FreeWholeFile(buf, kind);
    }
    // Empty and missing files fail with a null buffer.
    WriteText(dir / "empty", "");
    // An empty file, a missing file and a folder; buf and size start non-zero to prove a failed
    // read clears both.
    for (const std::string& bad : {dir / "empty", dir / "missing", dir.Path()}) {
        void* buf = reinterpret_cast<void*>(1);
        uint32_t size = 7;
        EXPECT_FALSE(ReadWholeFile(bad.c_str(), Root_AsGiven, Alloc_Block, &buf, &size)) << bad;
        EXPECT_EQ(nullptr, buf);
        EXPECT_EQ(0u, size);
    }
    // A composed root.
    ASSERT_TRUE(WriteWholeFile("roundtrip.txt", "hello", 5, Root_Data));
    EXPECT_EQ("hello", ReadAllText(GetPath("roundtrip.txt", Root_Data)));
    // FileData loads at construction and is released through Release, not delete.
    FileData* fd = new FileData("roundtrip.txt", Root_Data);
    EXPECT_EQ(5u, fd->Size());
    EXPECT_EQ(0, std::memcmp(fd->Data(), "hello", 5));
    EXPECT_STREQ("roundtrip.txt", fd->Name().CStr());
    EXPECT_STREQ(GetPath("roundtrip.txt", Root_Data), fd->FullPath().CStr());
    EXPECT_EQ(FileType_Unknown, fd->Type());
    fd->Release();
    // The type comes from the name alone, so a file that failed to load still reports PNG.
    FileData* missing = new FileData("nothing-here.png", Root_Data);
    EXPECT_TRUE(missing->IsEmpty());
    EXPECT_EQ(nullptr, missing->Data());
    EXPECT_EQ(FileType_PNG, missing->Type());
    missing->Release();
}

TEST(WholeFiles, FailedWriteKeepsOldFileAndLeavesNoTemporary) {
    TestFolder dir;
    const std::string p = dir / "settings.dat";
    WriteText(p, "old contents");
    ASSERT_TRUE(WriteWholeFile(p.c_str(), "new", 3, Root_AsGiven));
    EXPECT_EQ("new", ReadAllText(p));
    // A folder in the way, a missing folder: false, nothing else touched.
    mkdir((dir / "folder").c_str(), 0777);
    EXPECT_FALSE(WriteWholeFile((dir / "folder").c_str(), "x", 1, Root_AsGiven));
    EXPECT_FALSE(WriteWholeFile((dir / "no/such/file").c_str(), "x", 1, Root_AsGiven));
    // A regular file where a folder must be: no write, and the file in the way is untouched.
    EXPECT_FALSE(WriteWholeFile((dir / "settings.dat/inner").c_str(), "x", 1, Root_AsGiven));
    EXPECT_EQ("new", ReadAllText(p));
    // Root ignores permission bits, so the read-only folder case only means something for other
    // users.
    if (geteuid() != 0) {
        // A folder we may not write to: the old file stays as it was.
        chmod(dir.Path().c_str(), 0555);
        EXPECT_FALSE(WriteWholeFile(p.c_str(), "newer", 5, Root_AsGiven));
        chmod(dir.Path().c_str(), 0755);
        EXPECT_EQ("new", ReadAllText(p));
    }
    StringList names;
    ASSERT_TRUE(ListFolder(dir.Path().c_str(), false, names));
    // Exactly the two entries made here, listed in sorted order; any leftover temporary would
    // raise the count.
    ASSERT_EQ(2u, names.Count());  // no temporary file left behind
    EXPECT_STREQ("folder", names[0]->CStr());
    EXPECT_STREQ("settings.dat", names[1]->CStr());
}

// The last step of a write, putting the new file in the old one's place, can fail too: an
// immutable file cannot be replaced even by root. The write says so, the old file stays, and the
// temporary goes.
TEST(WholeFiles, AReplacementThatCannotHappenKeepsTheOldFile) {
    TestFolder dir;
    const std::string p = dir / "settings.dat";
    WriteText(p, "old contents");
    const int fd = open(p.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    int flags = 0;
    // The comma expression adds the immutable flag and applies it; if either ioctl fails the test
    // is skipped, since setting the flag usually needs privilege.
    if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0 ||
        (flags |= FS_IMMUTABLE_FL, ioctl(fd, FS_IOC_SETFLAGS, &flags)) != 0) {
        close(fd);
        GTEST_SKIP() << "this file system or user cannot make a file immutable";
    }
    // Results are gathered before any assertion, because the immutable flag must be cleared first
    // or the test folder could not be removed.
    const bool written = WriteWholeFile(p.c_str(), "new", 3, Root_AsGiven);
    StringList names;
    const bool listed = ListFolder(dir.Path().c_str(), false, names);
    flags &= ~FS_IMMUTABLE_FL;
    ioctl(fd, FS_IOC_SETFLAGS, &flags);
    close(fd);
    EXPECT_FALSE(written);
    EXPECT_EQ("old contents", ReadAllText(p));
    ASSERT_TRUE(listed);
    ASSERT_EQ(1u, names.Count()) << "no temporary left behind";
    EXPECT_STREQ("settings.dat", names[0]->CStr());
}

TEST(WholeFiles, WriteThroughSymbolicLinkKeepsLinkAndMode) {
    TestFolder dir;
    WriteText(dir / "real.dat", "v1");
    chmod((dir / "real.dat").c_str(), 0640);
    ASSERT_EQ(0, symlink((dir / "real.dat").c_str(), (dir / "link.dat").c_str()));
    ASSERT_TRUE(WriteWholeFile((dir / "link.dat").c_str(), "v2", 2, Root_AsGiven));
    struct stat st;
    // lstat examines the link itself: the write must go through the link to its target, not
    // replace the link with a regular file.
    ASSERT_EQ(0, lstat((dir / "link.dat").c_str(), &st));
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ("v2", ReadAllText(dir / "real.dat"));
    ASSERT_EQ(0, stat((dir / "real.dat").c_str(), &st));
    // The target keeps its 0640 mode after being rewritten.
    EXPECT_EQ(0640u, st.st_mode & 0777);
}

TEST(Paths, CreateFolders) {
    TestFolder dir;
    // The last component is a file name and is not created as a folder.
    EXPECT_TRUE(CreateFolders((dir / "a/b/c/file.txt").c_str()));
    EXPECT_TRUE(IsDir(dir / "a/b/c"));
    EXPECT_FALSE(IsDir(dir / "a/b/c/file.txt"));
    // Backslashes count as separators, and a trailing separator means every component is a folder.
    EXPECT_TRUE(CreateFolders((dir / "a\\x\\y\\").c_str()));
    EXPECT_TRUE(IsDir(dir / "a/x/y"));
    EXPECT_TRUE(CreateFolders((dir / "a/b/c/again").c_str()));  // existing is fine
    WriteText(dir / "plainfile", "x");
    // A regular file in the middle of the path makes creation fail.
    EXPECT_FALSE(CreateFolders((dir / "plainfile/sub/name").c_str()));
}

TEST(Paths, StripFileNameAndFileNamePart) {
    struct Case {
        const char* path;
        const char* stripped;
        const char* part;
    };
    // The stripped form keeps everything up to and including the last slash or backslash; the part
    // is what follows, empty when the path ends in a separator.
    const Case cases[] = {
        {"file.txt", "", "file.txt"},
        {"dir/file.txt", "dir/", "file.txt"},
        {"a\\b\\c.png", "a\\b\\", "c.png"},
        {"a/b\\c", "a/b\\", "c"},
        {"dir/", "dir/", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        StringDyn s(c.path);
        StripFileName(s);
        EXPECT_STREQ(c.stripped, s.CStr()) << c.path;
        EXPECT_STREQ(c.part, FileNamePart(c.path)) << c.path;
    }
}

TEST(Paths, ListFolderAndIsReadable) {
    TestFolder dir;
    WriteText(dir / "b.txt", "b");
    WriteText(dir / "a.txt", "a");
    mkdir((dir / "sub").c_str(), 0777);
    StringList plain, prefixed, slashed;
    ASSERT_TRUE(ListFolder(dir.Path().c_str(), false, plain));
    ASSERT_TRUE(ListFolder(dir.Path().c_str(), true, prefixed));
    // A trailing slash on the folder must not double the separator in prefixed entries.
    ASSERT_TRUE(ListFolder((dir.Path() + "/").c_str(), true, slashed));
    // Entries come sorted, folders included, and without . or ..
    ASSERT_EQ(3u, plain.Count());
    EXPECT_STREQ("a.txt", plain[0]->CStr());
    EXPECT_STREQ("b.txt", plain[1]->CStr());
    EXPECT_STREQ("sub", plain[2]->CStr());
    EXPECT_EQ(dir / "a.txt", prefixed[0]->CStr());
    EXPECT_EQ(dir / "sub", slashed[2]->CStr());
    StringList none;
    // A failed listing leaves the list empty.
    EXPECT_FALSE(ListFolder((dir / "missing").c_str(), false, none));
    EXPECT_EQ(0u, none.Count());

    EXPECT_TRUE(IsReadable((dir / "a.txt").c_str()));
    EXPECT_FALSE(IsReadable((dir / "missing").c_str()));
    // A folder does not count as a readable file.
    EXPECT_FALSE(IsReadable((dir / "sub").c_str()));
    EXPECT_FALSE(IsReadable(nullptr));
    if (geteuid() != 0) {
        chmod((dir / "a.txt").c_str(), 0);
        EXPECT_FALSE(IsReadable((dir / "a.txt").c_str()));
    }
}

TEST(Misc, QueryUserName) {
    StringDyn name("old");
    // The query replaces the old contents; the name stays between 1 and 127 characters and never
    // contains a slash.
    ASSERT_TRUE(QueryUserName(name));
    EXPECT_GT(name.Length(), 0u);
    EXPECT_LE(name.Length(), 127u);
    EXPECT_FALSE(name.Contains('/'));
}

TEST(Base64, Rfc4648VectorsAndUrlSafe) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Standard RFC 4648 vectors; each result is appended after the existing "x:" prefix rather
    // than replacing it.
    const Case cases[] = {{"", ""},
                          {"f", "Zg=="},
                          {"fo", "Zm8="},
                          {"foo", "Zm9v"},
                          {"foob", "Zm9vYg=="},
                          {"fooba", "Zm9vYmE="},
                          {"foobar", "Zm9vYmFy"}};
    for (const Case& c : cases) {
        StringDyn s("x:");
        Base64Append(s, c.in, std::strlen(c.in));
        EXPECT_EQ(std::string("x:") + c.out, s.CStr()) << c.in;
    }
    // These bytes split into 6-bit groups of 62 and 63 only, giving the two non-alphanumeric
    // characters.
    const unsigned char bytes[] = {0xFB, 0xFF, 0xBF};
    StringDyn s;
    Base64Append(s, bytes, 3);
    EXPECT_STREQ("+/+/", s.CStr());
    // The URL-safe form maps + to - and / to _ in place.
    Base64UrlSafe(s);
    EXPECT_STREQ("-_-_", s.CStr());
    // Long input across the string's growth steps.
    std::string big(1000, '\xAA');
    StringDyn b;
    Base64Append(b, big.data(), big.size());
    // 1000 bytes are 333 full groups of 3 bytes, giving 1332 characters, plus one leftover byte
    // padded to 4, so 1336; 0xAA splits into groups of 42, which is 'q', and the last byte gives
    // "qg==".
    EXPECT_EQ(1336u, b.Length());
    std::string expect;
    for (int i = 0; i < 333; ++i) expect += "qqqq";
    EXPECT_EQ(expect + "qg==", b.CStr());
}

}  // namespace
