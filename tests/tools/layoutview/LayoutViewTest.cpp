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

// A layout file that is not there stops the viewer at once, saying which file it was.
TEST(LayoutView, AMissingLayoutFileIsNamed) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs a display: run under xvfb-run";
    if (__lsan_disable) __lsan_disable();
    LayoutViewOptions o = Options(OutFolder());
    o.layoutFile = "no_such_layout.xml";
    LayoutView view;
    EXPECT_FALSE(view.Open(o));
    EXPECT_EQ(view.Error(), "cannot read the layout no_such_layout.xml");
}
