// layoutview drives the sample page by its script under a real window (Xvfb): the script's
// expectations hold, the screenshots and the variable table are written, and a failing
// expectation or an unknown command stops the run with the line number.
#include "engine/layout/Layout.h"
#include "tools/layoutview/LayoutView.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

namespace {
extern "C" void __lsan_disable() __attribute__((weak));

std::string Data(const char* name) {
    return std::string(KORVANE_TEST_DATA) + "/layout/" + name;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

LayoutViewOptions Options(const std::string& out) {
    LayoutViewOptions o;
    o.resFolder = Data("");
    o.layoutFile = "layout_sample.xml";
    o.extraResources.push_back("play=/usr/share/fonts/truetype/play/Play-Regular.ttf,size=18");
    o.outFolder = out;
    o.width = 480;
    o.height = 320;
    return o;
}

std::string OutFolder() {
    const std::string out = std::string(KORVANE_BIN_DIR) + "/screenshots";
    mkdir(out.c_str(), 0755);
    return out;
}
}  // namespace

TEST(LayoutView, TheSampleScriptRunsAndWritesPicturesAndVariables) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs a display: run under xvfb-run";
    if (__lsan_disable) __lsan_disable();  // Mesa's drivers, as in the other GL programs
    const std::string out = OutFolder();
    std::remove((out + "/sample_after.png").c_str());
    LayoutView view;
    ASSERT_TRUE(view.Open(Options(out))) << view.Error();
    ASSERT_TRUE(view.RunScript(ReadAll(Data("layout_sample.script")))) << view.Error();
    struct stat st;
    ASSERT_EQ(stat((out + "/sample_after.png").c_str(), &st), 0);
    EXPECT_GT(st.st_size, 1000);
    const std::string vars = ReadAll(out + "/sample_variables.txt");
    EXPECT_NE(vars.find("player = AJo\n"), std::string::npos) << vars;
    EXPECT_NE(vars.find("choice = 1\n"), std::string::npos) << vars;

    EXPECT_FALSE(view.RunScript("wait 0.1\nexpect choice 2\n"));
    EXPECT_EQ(view.Error(), "line 2: expected choice = '2', found '1'");
    EXPECT_FALSE(view.RunScript("dance 1 2\n"));
    EXPECT_EQ(view.Error(), "line 1: unknown command: dance 1 2");
}

// Names are learned from the layout text by a plain scan: an id of 40,000 characters (which took
// a recursive pattern matcher through the whole stack) is named like any other, and ids that are
// not names are left to their hashes.
TEST(LayoutView, NamesOfAnyLengthAreLearnedFromTheText) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs a display: run under xvfb-run";
    if (__lsan_disable) __lsan_disable();
    const std::string out = OutFolder();
    const std::string longName(40000, 'n');
    const std::string path = out + "/long_id_layout.xml";
    std::ofstream(path) << "<layout><area value=\"0,0,480,320\"/>\n"
                           "<var id=\"plain\" value=\"1\"/>\n"
                           "<var id = 'spaced' value=\"2\"/>\n"
                           "<var id=\""
                        << longName
                        << "\" value=\"3\"/>\n"
                           "<var id=\"not-a-name\" value=\"4\"/>\n"
                           "<var id=\"open value=\"5\"/>\n"
                           "</layout>\n";
    LayoutViewOptions o = Options(out);
    o.layoutFile = path;
    LayoutView view;
    ASSERT_TRUE(view.Open(o)) << view.Error();
    const std::string vars = view.VariableTable();
    EXPECT_NE(vars.find("plain = 1\n"), std::string::npos) << vars.substr(0, 200);
    EXPECT_NE(vars.find("spaced = 2\n"), std::string::npos) << vars.substr(0, 200);
    EXPECT_NE(vars.find("\n" + longName + " = 3\n"), std::string::npos);
    EXPECT_EQ(vars.find("not-a-name"), std::string::npos);
    EXPECT_EQ(vars.find("\nnot = "), std::string::npos) << "a part of an id is not a name";
    EXPECT_EQ(vars.find("open"), std::string::npos);
    std::remove(path.c_str());
}

// A layout file that is not there stops the viewer at once, saying which file it was.
TEST(LayoutView, AMissingLayoutFileIsNamed) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs a display: run under xvfb-run";
    if (__lsan_disable) __lsan_disable();
    LayoutViewOptions o = Options(OutFolder());
    o.layoutFile = "no_such_layout.xml";
    LayoutView view;
    EXPECT_FALSE(view.Open(o));
    EXPECT_EQ(view.Error(), "the layout no_such_layout.xml cannot be read or is refused (see above)");
}
