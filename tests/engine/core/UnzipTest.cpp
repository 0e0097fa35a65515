#include "engine/core/Files.h"
#include "tests/engine/core/TestFolder.h"

#include "tests/support/ExactBytes.h"

#include <gtest/gtest.h>
#include <minizip/zip.h>

#include <cstdio>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct ZipEntry {
    std::string name;
    std::string data;
    int method;              // 0 stored, Z_DEFLATED
    unsigned long external;  // Unix mode in the high 16 bits
};

// Builds a real zip archive with minizip's writer and returns its bytes.
std::string MakeZip(const std::vector<ZipEntry>& entries, const char* comment = nullptr) {
    TestFolder tmp;
    const std::string path = tmp / "archive.zip";
    zipFile zf = zipOpen64(path.c_str(), 0);
    EXPECT_NE(nullptr, zf);
    for (const ZipEntry& e : entries) {
        zip_fileinfo info = {};
        info.external_fa = e.external;
        EXPECT_EQ(ZIP_OK, zipOpenNewFileInZip(zf, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, e.method,
                                              e.method ? Z_DEFAULT_COMPRESSION : 0));
        if (!e.data.empty()) {
            EXPECT_EQ(ZIP_OK, zipWriteInFileInZip(zf, e.data.data(), unsigned(e.data.size())));
        }
        EXPECT_EQ(ZIP_OK, zipCloseFileInZip(zf));
    }
    EXPECT_EQ(ZIP_OK, zipClose(zf, comment));
    std::string bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) bytes.append(buf, n);
    std::fclose(f);
    return bytes;
}

// Every file and folder below root, as relative paths (links are listed, not followed).
void Walk(const std::string& root, const std::string& rel, std::set<std::string>& out) {
    StringList names;
    ListFolder((root + (rel.empty() ? "" : "/" + rel)).c_str(), false, names);
    for (uint32_t i = 0; i < names.Count(); ++i) {
        const std::string r = rel.empty() ? names[i]->CStr() : rel + "/" + names[i]->CStr();
        out.insert(r);
        struct stat st;
        if (lstat((root + "/" + r).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) Walk(root, r, out);
    }
}

std::string ReadText(const std::string& p) {
    std::string out;
    FILE* f = std::fopen(p.c_str(), "rb");
    if (!f) return "<missing>";
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) out.append(buf, n);
    std::fclose(f);
    return out;
}

TEST(SanitizeZipEntryName, HostileNames) {
    struct Case {
        const char* name;
        const char* result;
    };
    const Case cases[] = {
        {"plain.txt", "plain.txt"},
        {"dir/sub/file.txt", "dir/sub/file.txt"},
        {"../../evil.txt", "evil.txt"},
        {"../evil.txt", "evil.txt"},
        {"..\\..\\evil.txt", "evil.txt"},
        {"C:\\evil.txt", "evil.txt"},
        {"C:/Windows/evil.txt", "Windows/evil.txt"},
        {"C:../evil.txt", "evil.txt"},
        {"/etc/passwd", "etc/passwd"},
        {"//server/share/x", "server/share/x"},
        {"\\\\server\\share\\x", "server/share/x"},
        {"a/../../b/evil.txt", "b/evil.txt"},
        {"a/b/../../../c.txt", "c.txt"},
        {"a\\..\\b", "b"},
        {"a/../b", "b"},
        {"./x.txt", "x.txt"},
        {".\\.\\x.txt", "x.txt"},
        {"sub\\file.txt", "sub/file.txt"},
        {"a/..", ""},
        {"..", ""},
        {"a/../..", ""},
        {"folder/", ""},
        {"...", "..."},
        {"..foo/bar", "..foo/bar"},
        {"D:", ""},
    };
    for (const Case& c : cases) {
        StringDyn out("junk");
        SanitizeZipEntryName(c.name, out);
        EXPECT_STREQ(c.result, out.CStr()) << c.name;
    }
}

TEST(UnzipToFolder, ExtractsStoredAndDeflatedEntries) {
    TestFolder dir;
    const std::string big(100000, 'k');
    const std::string zip = MakeZip({
        {"a.txt", "alpha", Z_DEFLATED, 0},
        {"sub/dir/b.txt", "bravo bravo bravo", 0, 0},
        {"folder/", "", 0, 0},
        {"empty.txt", "", Z_DEFLATED, 0},
        {"big.bin", big, Z_DEFLATED, 0},
        {"sub\\win.txt", "backslashes", Z_DEFLATED, 0},
    });
    const std::string dest = dir / "out";
    ASSERT_TRUE(UnzipToFolder(zip.data(), zip.size(), dest.c_str()));
    EXPECT_EQ("alpha", ReadText(dest + "/a.txt"));
    EXPECT_EQ("bravo bravo bravo", ReadText(dest + "/sub/dir/b.txt"));
    EXPECT_EQ(big, ReadText(dest + "/big.bin"));
    EXPECT_EQ("backslashes", ReadText(dest + "/sub/win.txt"));
    std::set<std::string> all;
    Walk(dir.Path(), "", all);
    const std::set<std::string> expect = {
        "out", "out/a.txt", "out/sub", "out/sub/dir", "out/sub/dir/b.txt", "out/big.bin", "out/sub/win.txt"};
    EXPECT_EQ(expect, all);  // no file for the empty entries, no temporaries
    // Extracting again replaces the files.
    ASSERT_TRUE(UnzipToFolder(zip.data(), zip.size(), dest.c_str()));
    EXPECT_EQ("alpha", ReadText(dest + "/a.txt"));
}

// ZIP64 archives (sizes and offsets in ZIP64 fields and end records), one written field by field
// and one by Info-ZIP's zip -fz: see tests/data/core/make_zip64.py.
TEST(UnzipToFolder, Zip64ArchivesAreRead) {
    std::string lines;
    for (int i = 0; i < 300; ++i) lines += "line of text\n";
    for (const char* name : {"zip64.zip", "zip64_infozip.zip"}) {
        SCOPED_TRACE(name);
        const std::string zip = ReadText(std::string(KORVANE_TEST_DATA) + "/core/" + name);
        ASSERT_GT(zip.size(), 300u);
        TestFolder dir;
        const std::string dest = dir / "out";
        ASSERT_TRUE(UnzipToFolder(zip.data(), zip.size(), dest.c_str()));
        EXPECT_EQ("alpha\n", ReadText(dest + "/a.txt"));
        EXPECT_EQ(lines, ReadText(dest + "/sub/b.txt"));
        // Damage in the ZIP64 end records or extra fields is refused, never half-read.
        TestFolder damaged;
        for (size_t at = 0; at < zip.size(); ++at) {
            std::string bad = zip;
            bad[at] = char(bad[at] ^ 0x5A);
            const std::string each = damaged / std::to_string(at);
            if (UnzipToFolder(bad.data(), bad.size(), each.c_str())) {
                // Only bytes no reader depends on (times, attributes, version fields) may change.
                EXPECT_EQ(lines, ReadText(each + "/sub/b.txt")) << "byte " << at;
            }
        }
    }
}

TEST(UnzipToFolder, HostileNamesStayInside) {
    TestFolder dir;
    const std::string dest = dir / "one/two/dest";
    const std::string zip = MakeZip({
        {"../../evil1.txt", "1", Z_DEFLATED, 0},
        {"C:\\evil2.txt", "2", Z_DEFLATED, 0},
        {"x/../../y/evil3.txt", "3", 0, 0},
        {"/evil4.txt", "4", Z_DEFLATED, 0},
        {"..\\..\\..\\evil5.txt", "5", Z_DEFLATED, 0},
        {"../evil6.txt", "6", Z_DEFLATED, 0},
        {"C:../evil7.txt", "7", Z_DEFLATED, 0},
    });
    ASSERT_TRUE(UnzipToFolder(zip.data(), zip.size(), dest.c_str()));
    std::set<std::string> all;
    Walk(dir.Path(), "", all);
    const std::set<std::string> expect = {"one",
                                          "one/two",
                                          "one/two/dest",
                                          "one/two/dest/evil1.txt",
                                          "one/two/dest/evil2.txt",
                                          "one/two/dest/y",
                                          "one/two/dest/y/evil3.txt",
                                          "one/two/dest/evil4.txt",
                                          "one/two/dest/evil5.txt",
                                          "one/two/dest/evil6.txt",
                                          "one/two/dest/evil7.txt"};
    EXPECT_EQ(expect, all);
    EXPECT_EQ("3", ReadText(dest + "/y/evil3.txt"));
}

TEST(UnzipToFolder, RefusedNameFailsButOthersAreWritten) {
    TestFolder dir;
    const std::string dest = dir / "dest";
    const std::string zip = MakeZip({{"a/..", "climb", Z_DEFLATED, 0}, {"ok.txt", "fine", Z_DEFLATED, 0}});
    EXPECT_FALSE(UnzipToFolder(zip.data(), zip.size(), dest.c_str()));
    EXPECT_EQ("fine", ReadText(dest + "/ok.txt"));
    std::set<std::string> all;
    Walk(dir.Path(), "", all);
    EXPECT_EQ((std::set<std::string>{"dest", "dest/ok.txt"}), all);
}

TEST(UnzipToFolder, SymbolicLinksAreNeverFollowed) {
    TestFolder dir;
    const std::string dest = dir / "dest";
    const std::string outside = dir / "outside";
    mkdir(dest.c_str(), 0777);
    mkdir(outside.c_str(), 0777);
    ASSERT_EQ(0, symlink(outside.c_str(), (dest + "/dirlink").c_str()));
    std::FILE* f = std::fopen((outside + "/target.txt").c_str(), "wb");
    std::fputs("untouched", f);
    std::fclose(f);
    ASSERT_EQ(0, symlink((outside + "/target.txt").c_str(), (dest + "/filelink").c_str()));

    const unsigned long symlinkMode = (0120777ul << 16);
    const std::string zip = MakeZip({
        {"dirlink/evil.txt", "through a folder link", Z_DEFLATED, 0},
        {"filelink", "through a file link", Z_DEFLATED, 0},
        // An entry stored as a link is written as a plain file holding the link text,
        // so a later entry cannot travel through it.
        {"madelink", outside, 0, symlinkMode},
        {"madelink/evil2.txt", "through an archived link", Z_DEFLATED, 0},
    });
    EXPECT_FALSE(UnzipToFolder(zip.data(), zip.size(), dest.c_str()));
    std::set<std::string> inOutside;
    Walk(outside, "", inOutside);
    EXPECT_EQ((std::set<std::string>{"target.txt"}), inOutside);
    EXPECT_EQ("untouched", ReadText(outside + "/target.txt"));
    // The file link itself was replaced by a regular file.
    struct stat st;
    ASSERT_EQ(0, lstat((dest + "/filelink").c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ("through a file link", ReadText(dest + "/filelink"));
    ASSERT_EQ(0, lstat((dest + "/madelink").c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST(UnzipToFolder, BytesAfterTheEndRecordAreIgnoredButADamagedDirectoryIsNot) {
    const std::vector<ZipEntry> entries = {{"one.txt", "first file", Z_DEFLATED, 0},
                                           {"two/two.txt", "second file", 0, 0}};
    // Stray bytes after the comment, or after an end record without one, as unzip reads them.
    for (const char* comment : {"written by the advertiser's tool", static_cast<const char*>(nullptr)})
        for (const std::string& stray : {std::string(1, '\0'), std::string("\r\n"), std::string(300, 'x')}) {
            SCOPED_TRACE(std::string(comment ? "comment" : "no comment") + ", " + std::to_string(stray.size()));
            const std::string zip = MakeZip(entries, comment) + stray;
            TestFolder dir;
            ASSERT_TRUE(UnzipToFolder(zip.data(), zip.size(), (dir / "d").c_str()));
            EXPECT_EQ("first file", ReadText(dir / "d/one.txt"));
            EXPECT_EQ("second file", ReadText(dir / "d/two/two.txt"));
        }
    // A stray byte does not let a central directory that disagrees with the local headers
    // through: the same name changed in the directory only.
    std::string bad = MakeZip(entries, "comment") + '\0';
    const size_t directory = bad.find("PK\x01\x02");
    ASSERT_NE(std::string::npos, directory);
    ASSERT_EQ("one.txt", bad.substr(directory + 46, 7));
    bad[directory + 46] = 'x';
    TestFolder dir;
    EXPECT_FALSE(UnzipToFolder(bad.data(), bad.size(), (dir / "d").c_str()));
    EXPECT_EQ("<missing>", ReadText(dir / "d/one.txt"));
    EXPECT_EQ("<missing>", ReadText(dir / "d/xne.txt"));
    // Names are made safe as ever.
    const std::string hostile = MakeZip({{"../../escape.txt", "kept inside", Z_DEFLATED, 0}}, "c") + "\n";
    ASSERT_TRUE(UnzipToFolder(hostile.data(), hostile.size(), (dir / "f").c_str()));
    EXPECT_EQ("kept inside", ReadText(dir / "f/escape.txt"));
    EXPECT_EQ("<missing>", ReadText(dir / "escape.txt"));
}

TEST(UnzipToFolder, DamagedArchivesFailCleanly) {
    TestFolder dir;
    std::string text;
    for (int i = 0; i < 400; ++i) text += "line " + std::to_string(i) + " of some repeated text\n";
    const std::string zip = MakeZip({{"one.txt", text, Z_DEFLATED, 0}, {"two.txt", text, Z_DEFLATED, 0}});
    const std::string dest = dir / "dest";
    EXPECT_FALSE(UnzipToFolder(nullptr, 10, dest.c_str()));
    EXPECT_FALSE(UnzipToFolder(zip.data(), 0, dest.c_str()));
    EXPECT_FALSE(UnzipToFolder("not a zip at all, just text", 27, dest.c_str()));
    // Truncations fail, except a cut in the last bytes of the end record (whose high
    // bytes are zero for a small archive), which loses nothing: then every file must
    // still come out exact, checked against its CRC. Each cut is a block of its own length.
    int succeeded = 0;
    TestFolder cuts;
    for (size_t cut = 1; cut < zip.size(); ++cut) {
        const std::string each = cuts / std::to_string(cut);
        const testbytes::ExactBytes part(zip.data(), cut);
        const bool ok = UnzipToFolder(part.data(), part.size(), each.c_str());
        if (ok) {
            ++succeeded;
            EXPECT_GE(cut, zip.size() - 8) << "cut at " << cut << " of " << zip.size();
            EXPECT_EQ(text, ReadText(each + "/one.txt"));
            EXPECT_EQ(text, ReadText(each + "/two.txt"));
        }
    }
    EXPECT_LE(succeeded, 8);
    // A flipped byte inside the compressed data is caught (inflate error or CRC).
    std::string bad = zip;
    bad[30 + 7 + 40] = char(bad[30 + 7 + 40] ^ 0x55);  // inside the first entry's data
    TestFolder dir2;
    EXPECT_FALSE(UnzipToFolder(bad.data(), bad.size(), (dir2 / "dest").c_str()));
    EXPECT_EQ("<missing>", ReadText(dir2 / "dest/one.txt"));
    // No temporaries are left by failures.
    std::set<std::string> all;
    Walk(dir2.Path(), "", all);
    for (const std::string& s : all) EXPECT_EQ(std::string::npos, s.find(".tmp")) << s;
}

}  // namespace
