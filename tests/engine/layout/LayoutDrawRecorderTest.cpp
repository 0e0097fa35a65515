// What drawing sends to OpenGL, watched with the recording GL table: one draw call per item, no
// repeated state for items that share it, text and sweeps through the same single list.
#include "LayoutTestSupport.h"

#include "engine/resources/Resources.h"
#include "engine/resources/Texture.h"
#include "platform/RAL.h"
#include "tests/platform/GLRecorder.h"

#include <gtest/gtest.h>

#include <string>

using namespace layouttest;

namespace {
class LayoutDrawRecorder : public testing::Test {
protected:
    GLRecorder recorder;
    void SetUp() override {
        RAL::ResetModule();
        RAL::InitState();
        RAL::SetScreenMetrics(480, 320, 480, 320, 1.0f);
        RAL::FitViewport(-1, false);
        const std::string data = std::string(KORVANE_TEST_DATA) + "/layout/";
        Resources::Get().Add("quads", (data + "quads.png").c_str(), Resource_Texture2D);
        Resources::Get().Add("white", (data + "white.png").c_str(), Resource_Texture2D);
    }
    void TearDown() override { RAL::ResetModule(); }
};

std::string Page(int items, const char* extra = "") {
    std::string xml = "<layout>";
    for (int i = 0; i < items; ++i)
        xml += "<item id='i" + std::to_string(i) + "'><image value='" + (i % 5 == 4 ? "white" : "quads") +
               "'/><position value='" + std::to_string(10 * i) + ",10'/><alpha value='1'/>" + extra + "</item>";
    xml += "<animation>";
    for (int i = 0; i < items; ++i)
        xml += "<item value='i" + std::to_string(i) +
               "'><key value='0'><alpha value='0.5'/></key><key value='1'>"
               "<alpha value='1'/></key></item>";
    return xml + "</animation></layout>";
}
}  // namespace

TEST_F(LayoutDrawRecorder, OneDrawCallPerItemAndNoRepeatedState) {
    auto L = FromText(Page(20));
    L->GotoAnimation("main");
    L->Update(0.1f, nullptr);
    ASSERT_TRUE(L->Draw());  // first frame: everything is new
    recorder.Clear();
    L->Update(0.1f, nullptr);
    ASSERT_TRUE(L->Draw());
    EXPECT_EQ(recorder.Count("glDrawArrays"), 20u);
    // Items 0-3 share one image; item 4 (and 9, 14, 19) is solid white and drawn untextured, so
    // the other image stays bound through the frame: one bind, and texturing goes off for each
    // white item and on again for the next image.
    EXPECT_EQ(recorder.Count("glBindTexture"), 1u);
    EXPECT_EQ(recorder.Count("glBlendFunc"), 0u) << "the same blend as last frame costs nothing";
    EXPECT_EQ(recorder.Count("glDisable"), 4u);
    EXPECT_EQ(recorder.Count("glEnable"), 4u);
    for (size_t i = 0, draws = 0; i < recorder.calls.size(); ++i) {
        if (recorder.calls[i].name != "glDrawArrays") continue;
        // The state in force at this draw: the last switch of texturing before it.
        bool textured = true;
        for (size_t j = 0; j < i; ++j)
            if ((recorder.calls[j].name == "glEnable" || recorder.calls[j].name == "glDisable") &&
                recorder.calls[j].args[0] == GL_TEXTURE_2D)
                textured = recorder.calls[j].name == "glEnable";
        EXPECT_EQ(textured, draws % 5 != 4) << "draw " << draws;
        ++draws;
    }
    EXPECT_EQ(recorder.Count("glVertexPointer"), 0u) << "the one vertex list never moves";
    // Besides the draws, the bind and the switches: the projection and model-view uploads only.
    EXPECT_LE(recorder.calls.size(), 20u + 1u + 8u + 4u) << testing::PrintToString(recorder.Strings());
}

TEST_F(LayoutDrawRecorder, SweepsClipsAndBlendModesGoThroughTheRenderLayer) {
    auto L = FromText(R"(<layout>
      <item id="s"><image value="white"/><alpha value="1"/><sweep value="90"/><blend value="add"/></item>
      <item id="c"><image value="white"/><alpha value="1"/><clip value="0,0,10,10"/><blend value="multiply"/></item>
      <item id="o"><image value="white"/><alpha value="1"/><opaque/></item>
      <animation><item value="s"/><item value="c"/><item value="o"/></animation></layout>)");
    L->GotoAnimation("main");
    L->Update(0.0f, nullptr);
    recorder.Clear();
    ASSERT_TRUE(L->Draw());
    ASSERT_EQ(recorder.Count("glDrawArrays"), 3u);
    // The 90 degree sweep from the top is two triangles of the fan (centre, top, corner, right).
    size_t i = 0;
    for (; i < recorder.calls.size() && recorder.calls[i].name != "glDrawArrays"; ++i) {}
    EXPECT_EQ(recorder.calls[i].args[2], 6.0);
    EXPECT_EQ(recorder.Count("glScissor"), 1u);
    EXPECT_GE(recorder.Count("glBlendFunc"), 2u);
}

TEST_F(LayoutDrawRecorder, ImagesResolveSizesAndCanBeSwitchedByAVariable) {
    auto L = FromText(R"(<layout>
      <item id="p"><image value="quads"/><center/><alpha value="1"/><position value="50,50"/></item>
      <animation><item value="p"><key value="0"><image value="$pic"/></key></item></animation></layout>)");
    Layout_Item* p = L->FindItem(NameHash("p"));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->base.F(Ch_Size, 0), 32.0f) << "the size comes from the image";
    EXPECT_EQ(p->base.F(Ch_Pivot, 0), 16.0f) << "and the centre flag puts the pivot in its middle";
    L->SetVariable("pic", "white");
    L->GotoAnimation("main");
    L->Update(0.0f, nullptr);
    L->Draw();
    EXPECT_EQ(p->imageName, NameHash("white"));
    ASSERT_TRUE(p->image);
    L->ReleaseResources();
    EXPECT_FALSE(p->image);
    L->AcquireResources();
    EXPECT_TRUE(p->image);
}

TEST_F(LayoutDrawRecorder, PreloadKeepsATextureUntilTheLayoutGoes) {
    Texture2D* t = Resources::Get().GetTexture(NameHash("white"));
    ASSERT_NE(t, nullptr);
    const int before = t->RefCount();
    {
        auto L = FromText("<layout><preload value='white'/><preload value='nothing'/></layout>");
        EXPECT_EQ(t->RefCount(), before + 1);
    }
    EXPECT_EQ(t->RefCount(), before);
}

TEST_F(LayoutDrawRecorder, AnItemTooFaintToChangeAPixelIsNotDrawn) {
    // Below half a step of an 8-bit channel the blend's alpha is 0: nothing would change. A
    // multiplying blend does not scale by alpha and still draws.
    struct Case {
        const char* alpha;
        const char* blend;
        bool drawn;
    };
    const Case cases[] = {
        {"0.0015", "normal", false},  {"0.0015", "add", false},   {"0.0015", "premultiplied", false},
        {"0.0015", "multiply", true}, {"0.0025", "normal", true}, {"0.0025", "add", true},
        {"0", "multiply", false},
    };
    for (const Case& c : cases) {
        auto L =
            FromText(std::string("<layout><item id='a'><image value='quads'/><blend value='") + c.blend +
                     "'/><alpha value='" + c.alpha + "'/></item><animation><item value='a'/></animation></layout>");
        L->GotoAnimation("main");
        L->Update(0.0f, nullptr);
        recorder.Clear();
        L->Draw();
        EXPECT_EQ(recorder.Count("glDrawArrays"), c.drawn ? 1u : 0u) << c.alpha << " " << c.blend;
    }
}
