#include "engine/core/DisplayMetrics.h"
#include "engine/core/SimpleXML.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Restores the start-up metrics after each test so that tests do not leak displays.
class XmlConditions : public ::testing::Test {
protected:
    void TearDown() override { DisplayMetrics::Reset(); }
};

TEST_F(XmlConditions, StartUpMetrics) {
    DisplayMetrics::Reset();
    EXPECT_EQ(1024, DisplayMetrics::LargerDimension());
    EXPECT_EQ(240, DisplayMetrics::Density());
    EXPECT_EQ(0, DisplayMetrics::AspectClass());
}

TEST_F(XmlConditions, AspectClassOfCommonDisplays) {
    struct Case {
        int w, h;
        float scale;
        int aspect;
    } cases[] = {
        {1024, 768, 1.0f, DisplayMetrics::Aspect_4x3},
        {960, 640, 1.0f, DisplayMetrics::Aspect_3x2},
        {1920, 1080, 1.0f, DisplayMetrics::Aspect_16x9},
        {1280, 720, 1.0f, DisplayMetrics::Aspect_16x9},
        {1280, 800, 1.0f, DisplayMetrics::Aspect_16x10},
        {1920, 1080, 2.0f, DisplayMetrics::Aspect_4x3},   // 0.89 is nearest to 4:3
        {2560, 1080, 1.0f, DisplayMetrics::Aspect_16x9},  // wider than every class
        {640, 480, 1.0f, DisplayMetrics::Aspect_4x3},
        {480, 640, 1.0f, DisplayMetrics::Aspect_4x3},  // portrait: landscape classes only
        {100, 0, 1.0f, DisplayMetrics::Aspect_4x3},    // no height
        {100, -5, 1.0f, DisplayMetrics::Aspect_4x3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.aspect, DisplayMetrics::ClassifyAspect(c.w, c.h, c.scale)) << c.w << "x" << c.h;
}

TEST_F(XmlConditions, PublishKeepsTheLargerSide) {
    DisplayMetrics::Publish(600, 900, 1.0f);
    EXPECT_EQ(900, DisplayMetrics::LargerDimension());
    DisplayMetrics::Publish(1920, 1080, 1.0f);
    EXPECT_EQ(1920, DisplayMetrics::LargerDimension());
    EXPECT_EQ(DisplayMetrics::Aspect_16x9, DisplayMetrics::AspectClass());
    EXPECT_EQ(240, DisplayMetrics::Density());
}

struct ConditionCase {
    int width, height;
    const char* value;
    bool expected;
};

TEST_F(XmlConditions, EvaluatesTokensLeftToRight) {
    const ConditionCase cases[] = {
        // Aspect tokens follow the classification: 1024x768 is the 4:3 class.
        {1920, 1080, "r4x3|r16x9", true},
        {1024, 768, "r4x3|r16x9", true},
        {960, 640, "r4x3|r16x9", false},
        {960, 640, "r3x2", true},
        {1280, 800, "r16x10&wide", true},
        {1024, 768, "wide", false},
        {1920, 1080, "!small", true},
        {1024, 768, "!small", true},
        {400, 300, "!small", false},
        // No precedence: ((true AND small) AND large) OR wide.
        {1920, 1080, "small&large|wide", true},
        {1024, 768, "small&large|wide", false},
        {1024, 768, "wide|small&large", false},
        {1024, 768, "large,small", true},
        // Size classes at their borders.
        {480, 320, "small", true},
        {481, 320, "normal", true},
        {800, 600, "normal", true},
        {801, 600, "large", true},
        {1024, 768, "large", true},
        {1025, 768, "xlarge", true},
        {1025, 768, "large", false},
        // ... and one past each border, from the other side.
        {481, 320, "small", false},
        {480, 320, "normal", false},
        {801, 600, "normal", false},
        {800, 600, "large", false},
        {1024, 768, "xlarge", false},
        // Density 240.
        {1024, 768, "hdpi", true},
        {1024, 768, "mdpi|ldpi|xhdpi", false},
        // Platform tokens of this platform.
        {1024, 768, "win&pc&desktop", true},
        // A number is a minimum larger side, read from the start of the whole value.
        {800, 600, "800", true},
        {1920, 1080, "800", true},
        {799, 600, "800", false},
        {1920, 1080, "0", false},
        {1920, 1080, "800|mac", true},
        {1920, 1080, "mac|800", false},
        {1920, 1080, "mac", false},
        {1920, 1080, "!mac", true},
        // Blanks belong to tokens.
        {1920, 1080, "wide | small", false},
        {1920, 1080, "small |wide", true},
        {1920, 1080, "wide& small", false},
        {1920, 1080, " wide", false},
    };
    for (const ConditionCase& c : cases) {
        DisplayMetrics::Publish(c.width, c.height, 1.0f);
        EXPECT_EQ(c.expected, SimpleXML::EvaluateCondition(c.value)) << c.value << " on " << c.width << "x" << c.height;
    }
}

TEST_F(XmlConditions, DensityTokensFollowTheDensity) {
    const struct {
        int density;
        const char* token;
        bool expected;
    } cases[] = {{130, "ldpi", true}, {131, "ldpi", false}, {131, "mdpi", true},  {130, "mdpi", false},
                 {200, "mdpi", true}, {201, "mdpi", false}, {201, "hdpi", true},  {200, "hdpi", false},
                 {260, "hdpi", true}, {261, "hdpi", false}, {261, "xhdpi", true}, {260, "xhdpi", false}};
    for (const auto& c : cases) {
        DisplayMetrics::Set(1024, c.density, 0);
        EXPECT_EQ(c.expected, SimpleXML::EvaluateCondition(c.token)) << c.token << " at " << c.density;
    }
}

TEST_F(XmlConditions, WideMeansTheSixteenByNineAndSixteenByTenClasses) {
    // Classes 0-3 are 4:3, 3:4, 3:2 and 2:3; from 4 on they are the wide ones and their portraits.
    for (int aspect = 0; aspect < DisplayMetrics::AspectClassCount; ++aspect) {
        DisplayMetrics::Set(1024, 240, aspect);
        EXPECT_EQ(aspect >= DisplayMetrics::Aspect_16x9, SimpleXML::EvaluateCondition("wide")) << aspect;
    }
}

// A reader following the conditional-section protocol: it records the names of
// the elements that reach its own handling.
class ConditionalReader : public SimpleXML {
public:
    std::string seen;
    bool OnElementStart(const StringDyn& name, StringPairs& attributes) override {
        EnterCondition(name, attributes.Find("value"));
        if (!IsActive()) return true;
        seen += std::string("+") + name.CStr();
        return true;
    }
    bool OnElementEnd(const StringDyn& name) override {
        LeaveCondition(name);
        if (!IsActive()) return true;
        seen += std::string("-") + name.CStr();
        return true;
    }
};

TEST_F(XmlConditions, SectionsNestAndHideTheirContent) {
    DisplayMetrics::Publish(1920, 1080, 1.0f);
    const struct {
        const char* text;
        const char* seen;
    } cases[] = {
        {"<r><os value='wide'><a/></os><os value='small'><b/></os></r>", "+r+os+a-a-os-os-r"},
        // The end of a section is judged by the enclosing section, so it is seen.
        {"<r><notos value='wide'><a/></notos><notos value='small'><b/></notos></r>", "+r-notos+notos+b-b-notos-r"},
        // An os inside an inactive section stays inactive whatever its value.
        {"<r><os value='small'><os value='wide'><a/></os></os><c/></r>", "+r-os+c-c-r"},
        // notos without a value is active exactly when its parent is.
        {"<r><notos><a/></notos><os value='small'><notos><b/></notos></os></r>", "+r+notos+a-a-notos-os-r"},
        // An os without a value inherits too.
        {"<r><os><a/></os></r>", "+r+os+a-a-os-r"},
        // A stray section end never takes the index below zero.
        {"<r><x></os><a/></x></r>", "+r+x-os+a-a-x"},
    };
    for (const auto& c : cases) {
        ConditionalReader reader;
        reader.Parse(c.text);
        EXPECT_EQ(c.seen, reader.seen) << c.text;
    }
}

TEST_F(XmlConditions, SectionsDeeperThanTheStackAreInactive) {
    std::string text = "<r>";
    for (int i = 0; i < 12; ++i) text += "<os value='wide'><e" + std::to_string(i + 1) + "/>";
    for (int i = 0; i < 12; ++i) text += "</os>";
    text += "<z/></r>";
    DisplayMetrics::Publish(1920, 1080, 1.0f);
    ConditionalReader reader;
    reader.Parse(text.c_str());
    // Nine sections fit above the root entry; the tenth and deeper are inactive,
    // and the reader is back at the top level for <z/>.
    EXPECT_NE(std::string::npos, reader.seen.find("+e9-e9"));
    EXPECT_EQ(std::string::npos, reader.seen.find("+e10"));
    EXPECT_NE(std::string::npos, reader.seen.find("+z-z-r"));
}

TEST_F(XmlConditions, OnlyOsAndNotosOpenSections) {
    struct Probe : SimpleXML {
        using SimpleXML::EnterCondition;
    } p;
    StringDyn os("os"), notos("notos"), other("OS"), value("small");
    EXPECT_FALSE(p.EnterCondition(other, value));
    EXPECT_TRUE(p.IsActive());
    DisplayMetrics::Publish(1920, 1080, 1.0f);
    EXPECT_TRUE(p.EnterCondition(os, value));
    EXPECT_FALSE(p.IsActive());
    EXPECT_FALSE(p.LeaveCondition(other));
    EXPECT_FALSE(p.IsActive());
    EXPECT_TRUE(p.LeaveCondition(os));
    EXPECT_TRUE(p.IsActive());
    EXPECT_TRUE(p.LeaveCondition(notos));  // at the top: stays there
    EXPECT_TRUE(p.IsActive());
    // A new parse closes sections left open.
    EXPECT_TRUE(p.EnterCondition(notos, StringDyn("wide")));
    EXPECT_FALSE(p.IsActive());
    p.Parse("<x/>");
    EXPECT_TRUE(p.IsActive());
}

}  // namespace
