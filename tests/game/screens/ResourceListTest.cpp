// The game's resource list as the build writes it: res.xml reads, every picture, font, sound and
// song the screens ask for by name is registered, and each picture is the size it was drawn at,
// with see-through edges where it is laid over other things.
#include "engine/audio/AudioResources.h"
#include "engine/core/FileData.h"
#include "engine/core/NameHash.h"
#include "engine/core/PathBuilder.h"
#include "engine/resources/ImageDecode.h"
#include "engine/resources/Resources.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Picture {
    const char* name;
    int width, height;
    bool seeThroughCorner;  // laid over other pictures: the top-left pixel is transparent
};

const Picture kPictures[] = {
    {"logo", 1024, 320, true},
    {"title_background", 1280, 720, false},
    {"ui_button", 512, 96, true},
    {"ui_button_focus", 512, 96, true},
    {"ui_button_pressed", 512, 96, true},
    {"ui_checkbox_off", 64, 64, true},
    {"ui_checkbox_on", 64, 64, true},
    {"ui_slider_track", 512, 32, true},
    {"ui_slider_fill", 512, 32, true},
    {"ui_slider_knob", 48, 48, true},
    {"ui_arrow_left", 64, 64, true},
    {"ui_arrow_right", 64, 64, true},
    {"ui_textfield", 512, 72, true},
    {"ui_focus_frame", 544, 128, true},
    {"ui_panel", 1024, 640, true},
    {"onscreen_fire", 192, 192, true},
    {"onscreen_nova", 192, 192, true},
    {"onscreen_pause", 128, 128, true},
    {"howto_controls", 960, 540, true},
    {"howto_pickups", 960, 540, true},
    {"howto_enemies", 960, 540, true},
    {"ui_white", 16, 16, false},
    {"ui_row", 880, 64, true},
    {"ui_row_focus", 904, 84, true},
    {"ui_keycap", 320, 56, true},
    {"white", 8, 8, false},
    {"movie_ship", 128, 160, true},
    {"movie_star", 16, 16, true},
};

std::string ResFolder() {
    return std::string(KORVANE_BIN_DIR) + "/res/";
}

TEST(ResourceList, EveryNamedResourceIsRegistered) {
    RegisterAudioResources();
    Resources& r = Resources::Get();
    ASSERT_TRUE(r.LoadList()) << "res.xml in " << ResFolder();
    std::vector<std::string> names;
    for (const Picture& p : kPictures) names.push_back(p.name);
    for (const char* f : {"font_title", "font_heading", "font_button", "font_text", "font_small"}) names.push_back(f);
    for (const char* s : {"sound0014", "sound0038", "sound003b", "jingle1", "jinglea", "jinglec"}) names.push_back(s);
    for (int i = 0; i < 4; i++) names.push_back("music" + std::to_string(i));
    for (const std::string& n : names) EXPECT_NE(r.Find(NameHash(n.c_str())), nullptr) << n;
    EXPECT_EQ(r.Find(NameHash("no_such_picture")), nullptr);
    // 25 pictures of the menu kit and pages, 3 of the play screens, 5 fonts, 31 effects and jingles,
    // 4 songs: nothing else, nothing twice.
    EXPECT_EQ(r.Count(), 25u + 3u + 5u + 31u + 4u);
    EXPECT_EQ(r.Find(NameHash("font_text"))->TypeCode(), Resource_Font);
    EXPECT_EQ(r.Find(NameHash("logo"))->TypeCode(), Resource_Texture2D);
    EXPECT_EQ(r.Find(NameHash("jinglea"))->TypeCode(), Resource_Sound);
    EXPECT_EQ(r.Find(NameHash("music0"))->TypeCode(), Resource_Song);
}

TEST(ResourceList, PicturesHaveTheirDrawnSizeAndEdges) {
    for (const Picture& p : kPictures) {
        const std::string path = ResFolder() + "gfx/" + p.name + ".png";
        std::ifstream in(path, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        const std::string data = bytes.str();
        ASSERT_FALSE(data.empty()) << path;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        ASSERT_EQ(DecodePNG(reinterpret_cast<const unsigned char*>(data.data()), unsigned(data.size()), pixels, w, h),
                  ImageDecode_Ok)
            << path;
        EXPECT_EQ(w, p.width) << p.name;
        EXPECT_EQ(h, p.height) << p.name;
        // RGBA rows: the corner's alpha, and enough drawn to be a picture.
        const unsigned cornerAlpha = pixels[3];
        if (p.seeThroughCorner)
            EXPECT_EQ(cornerAlpha, 0u) << p.name;
        else
            EXPECT_EQ(cornerAlpha, 255u) << p.name;
        unsigned long drawn = 0;
        for (size_t i = 3; i < size_t(w) * h * 4; i += 4) drawn += pixels[i] > 0;
        EXPECT_GT(drawn, size_t(w) * h / 50) << p.name << " is nearly empty";
        free(pixels);
    }
}

}  // namespace
