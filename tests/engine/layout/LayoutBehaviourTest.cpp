// Behaviour from frame to frame: keys, easing, loops, section choice, blends, key actions, events
// and the assignment language.
#include "LayoutTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace layouttest;

namespace {
// Wraps a body in a layout with one item 'a' and a 'main' animation whose only entry drives 'a';
// the item defaults to alpha 1 so it is shown.
std::string OneItem(const std::string& animationItemBody, const std::string& itemBody = "<alpha value='1'/>") {
    return "<layout><item id='a'>" + itemBody + "</item><animation id='main'><item value='a'>" + animationItemBody +
           "</item></animation></layout>";
}

struct Recorder {
    std::vector<std::string> calls;
    // The text is copied into a std::string so the record outlives the StringDyn passed in.
    void Call(Layout_Object*, const StringDyn& text) { calls.push_back(text.CStr()); }
};
}  // namespace

TEST(LayoutKeys, LinearKeysInterpolateAndHoldTheLastValue) {
    auto L = FromText(OneItem("<key value='0'><alpha value='0'/></key><key value='1'><alpha value='1'/></key>"));
    L->GotoAnimation("main");
    // Halfway between keys at 0 and 1 with alpha 0 and 1 gives 0.5; at 1, and at 3 past the last
    // key, the last value is held.
    At(*L, 0.5f);
    EXPECT_NEAR(Channel(*L, "a", Ch_Alpha), 0.5f, 1e-5);
    At(*L, 1.0f);
    EXPECT_FLOAT_EQ(Channel(*L, "a", Ch_Alpha), 1.0f);
    At(*L, 3.0f);
    EXPECT_FLOAT_EQ(Channel(*L, "a", Ch_Alpha), 1.0f);
}

TEST(LayoutKeys, StepEasingJumpsOnlyAtTheEndOfTheSpan) {
    auto L = FromText(
        OneItem("<ease value='step'/><key value='0'><alpha value='0'/></key><key value='1'><alpha value='1'/></key>"));
    L->GotoAnimation("main");
    // With step easing the first key's value holds through 0.99 of the span and changes only at 1.
    At(*L, 0.99f);
    EXPECT_EQ(Channel(*L, "a", Ch_Alpha), 0.0f);
    At(*L, 1.0f);
    EXPECT_EQ(Channel(*L, "a", Ch_Alpha), 1.0f);
}

TEST(LayoutKeys, SplineRunsFromTheNextKeyToTheOneAfter) {
    // Keys at 0, 1, 2, 3 with x = 0, 10, 20, 30: over the first span the channel goes from the
    // second key's value to the third's.
    auto L =
        FromText(OneItem("<ease value='spline'/><key value='0'><position value='0'/></key><key value='1'>"
                         "<position value='10'/></key><key value='2'><position value='20'/></key>"
                         "<key value='3'><position value='30'/></key>"));
    L->GotoAnimation("main");
    // At time 0 the channel already shows the second key's 10, and halfway through the first span
    // it is 15.
    At(*L, 0.0f);
    EXPECT_NEAR(Channel(*L, "a", Ch_Position), 10.0f, 1e-4);
    At(*L, 0.5f);
    EXPECT_NEAR(Channel(*L, "a", Ch_Position), 15.0f, 1e-4) << "evenly spaced points give a straight line";
}

TEST(LayoutKeys, LoopsJumpForwardRepeatAndRestart) {
    struct Case {
        const char* keys;
        float at;
        float expectedX;
    } cases[] = {
        // loop back -2 at key 2: the span 0..2 repeats; at 2.5 the keys are evaluated at 0.5.
        {"<key value='0'><position value='0'/></key><key value='2'><position value='20'/><loop value='-2'/></key>",
         2.5f, 5},
        {"<key value='0'><position value='0'/></key><key value='2'><position value='20'/><loop value='-2'/></key>",
         5.0f, 10},
        // loop forward: reaching key 1 jumps 2 s ahead (to 3, between keys 2 and 4).
        {"<key value='0'><position value='0'/></key><key value='1'><position value='10'/><loop value='2'/></key>"
         "<key value='2'><position value='20'/></key><key value='4'><position value='40'/></key>",
         1.0f, 30},
    };
    // Each case builds a fresh layout so no loop state carries over.
    for (const Case& c : cases) {
        auto L = FromText(OneItem(c.keys));
        L->GotoAnimation("main");
        At(*L, c.at);
        EXPECT_NEAR(Channel(*L, "a", Ch_Position), c.expectedX, 1e-3) << c.keys << " at " << c.at;
    }
    // A key at 1 with loop -3 restarts the section when reached: the clock keeps going, the keys
    // start over.
    auto R =
        FromText(OneItem("<key value='0'><position value='0'/><set id='starts' value='+1'/></key>"
                         "<key value='1'><position value='10'/><loop value='-3'/></key>"
                         "<key value='2'><position value='99'/></key>"));
    R->GotoAnimation("main");
    // The clock at 1.5 is 0.5 past the restart at 1, so the first span from 0 to 10 gives 5.
    At(*R, 1.5f);
    EXPECT_NEAR(Channel(*R, "a", Ch_Position), 5.0f, 1e-3) << "restarted at 1, so 0.5 into the first span";
}

TEST(LayoutSections, FirstTrueConditionWinsElseTheLastUnconditional) {
    // The unconditional keys come first, then sections tried in order; the closing ifne has no id
    // and an empty value.
    const std::string body =
        "<key value='0'><position value='1'/></key>"
        "<ifeq id='sel' value='2'><restart/><key value='0'><position value='2'/></key></ifeq>"
        "<ifgt id='n' value='5'><key value='0'><position value='4'/></key></ifgt>"
        "<iflt id='n' value='-5'><key value='0'><position value='5'/></key></iflt>"
        "<ifne id='n' value=''><key value='0'><position value='6'/></key></ifne>"
        "<ifne value=''><key value='0'><position value='7'/></key></ifne>";
    struct Case {
        const char* sel;
        const char* n;
        float x;
    } cases[] = {{"", "", 7},
                 {"2", "", 2},
                 {"2", "9", 2},
                 {"1", "9", 4},
                 {"1", "-9", 5},
                 {"1", "0", 6},
                 // At the compared value neither ifgt nor iflt holds; just past it, each does.
                 {"1", "5", 6},
                 {"1", "5.5", 4},
                 {"1", "-5", 6},
                 {"1", "-5.5", 5}};
    // Example: sel 1 and n 9 fail the ifeq and pass ifgt, giving 4; with both empty, only the last
    // section holds, giving 7; sel 2 gives 2 whatever n is, since the first true section wins.
    for (const Case& c : cases) {
        auto L = FromText(OneItem(body));
        L->GotoAnimation("main");
        L->SetVariable("sel", c.sel);
        L->SetVariable("n", c.n);
        // Variables are set after GotoAnimation and read when the frame at 0.25 is evaluated.
        At(*L, 0.25f);
        EXPECT_NEAR(Channel(*L, "a", Ch_Position), c.x, 0.01f) << "sel=" << c.sel << " n=" << c.n;
    }
}

TEST(LayoutSections, ARestartSectionPlaysFromItsStartOnTheFrameAfterTheGameSetsTheVariable) {
    auto L =
        FromText(OneItem("<key value='0'><position value='1'/></key>"
                         "<ifeq id='sel' value='2'><restart/><key value='0'><position value='0'/></key>"
                         "<key value='1'><position value='10'/></key></ifeq>"));
    L->GotoAnimation("main");
    // Before sel is set, the top-level key gives 1 however long the clock has run.
    At(*L, 3.0f);
    EXPECT_EQ(Channel(*L, "a", Ch_Position), 1.0f);
    L->SetVariable("sel", "2");
    L->Update(0.25f, nullptr);  // evaluated at 3.0: the section starts there
    EXPECT_NEAR(Channel(*L, "a", Ch_Position), 0.0f, 1e-4);
    L->Update(0.0f, nullptr);  // evaluated at 3.25
    EXPECT_NEAR(Channel(*L, "a", Ch_Position), 2.5f, 1e-4);
}

// The local Status answers both questions from its two flags, which are changed between frames
// below.
TEST(LayoutSections, OnlineAndRegistrationAskTheStatusInterface) {
    struct Status : Layout_OnlineStatus {
        bool online = false, registered = false;
        bool IsOnline() override { return online; }
        bool IsRegistered() override { return registered; }
    } status;
    const std::string body =
        "<ifonline><key value='0'><position value='1'/></key></ifonline>"
        "<ifregistered><key value='0'><position value='2'/></key></ifregistered>"
        "<ifunregistered><key value='0'><position value='3'/></key></ifunregistered>";
    auto L = FromText(OneItem(body));
    L->GotoAnimation("main");
    At(*L, 0.1f);
    EXPECT_EQ(Channel(*L, "a", Ch_Position), 3.0f) << "the null answer: offline, unregistered";
    // Once the status is attached, registration alone picks the second section; going online then
    // lets the first section win because it comes first.
    L->SetOnlineStatus(&status);
    status.registered = true;
    At(*L, 0.2f);
    EXPECT_EQ(Channel(*L, "a", Ch_Position), 2.0f);
    status.online = true;
    At(*L, 0.3f);
    EXPECT_EQ(Channel(*L, "a", Ch_Position), 1.0f);
}

TEST(LayoutSections, SectionBlendFadesFromTheOldValues) {
    auto L = FromText(
        OneItem("<key value='0'><position value='0'/></key>"
                "<ifeq id='s' value='1'><fadein value='1'/><key value='0'><position value='100'/></key></ifeq>"));
    L->GotoAnimation("main");
    // The first section has held 0 up to 0.5 when s switches to the fadein section.
    At(*L, 0.5f);
    L->SetVariable("s", "1");
    L->Update(0.5f, nullptr);  // the blend starts and runs half its time
    // Half of the one-second fade from 0 to 100 gives 50.
    EXPECT_NEAR(Channel(*L, "a", Ch_Position), 50.0f, 1e-3);
    // The second half ends the blend, and the zero step reads the section's own value of 100.
    L->Update(0.5f, nullptr);
    L->Update(0.0f, nullptr);
    EXPECT_NEAR(Channel(*L, "a", Ch_Position), 100.0f, 1e-3);
}

TEST(LayoutKeys, KeyActionsRunOnceWhenEnteredInTheirOrder) {
    Recorder rec;
    auto L = FromText(
        "<layout><item id='a'><alpha value='1'/></item><animation id='main'><item value='a'>"
        "<key value='0'><call value='first'/><set id='n' value='+1'/></key>"
        "<key value='1'><call value='$which'/><goto value='$next'/></key></item></animation>"
        "<animation id='second'><item value='a'><key value='0'><call "
        "value='second'/></key></item></animation></layout>");
    // Call actions reach rec through the callback; $which and $next are set after the layout is
    // loaded, so they are looked up when key 1 runs.
    L->SetCallback(Layout_Callback(&rec, &Recorder::Call));
    L->SetVariable("which", "resolved");
    L->SetVariable("next", "second");
    L->GotoAnimation("main");
    At(*L, 0.5f);
    // Key 0's call runs once although n shows that at least two frames passed through that key.
    EXPECT_EQ(rec.calls, std::vector<std::string>({"first"}));
    EXPECT_GE(std::stof(Var(*L, "n")), 2.0f) << "a key's assignments run every frame it is current";
    At(*L, 1.0f);
    L->Update(0.1f, nullptr);
    // Key 1 calls 'resolved', then its goto switches to 'second', whose key 0 adds 'second' in
    // that order.
    EXPECT_EQ(rec.calls, std::vector<std::string>({"first", "resolved", "second"}));
    EXPECT_EQ(L->CurrentAnimation()->Name(), NameHash("second"));
}

// A result that changes a number is written with six decimals (2 then +5 gives 7.000000), while a
// limit that leaves a value alone keeps its text (3 then <5 stays 3); ':' gives a truncated
// quotient and leaves the value as it was on 0, and '%' keeps the dividend's sign (-7 then %3
// gives -1).
TEST(LayoutVariables, TheAssignmentLanguage) {
    struct Case {
        const char* before;
        const char* text;
        const char* after;
    } cases[] = {
        {"2", "+5", "7.000000"},    {"7", ":2", "3"},
        {"x", ".abc", "xabc"},      {"5", "!0", "1"},
        {"5", "!3", "0"},           {"hello", "?l2", "he"},
        {"hello", "?l-1", ""},      {"hello", "?l9", "hello"},
        {"7", "%3", "1"},           {"-7", "%3", "-1"},
        {"7", "%0", "7"},           {"3", "*2", "6.000000"},
        {"3", "-4", "-1.000000"},   {"3", "/2", "1.500000"},
        {"1", "/0", "inf"},         {"9", "<5", "5.000000"},
        {"3", "<5", "3"},           {"3", ">5", "5.000000"},
        {"9", ">5", "9"},           {"q", "=abc", "abc"},
        {"q", "~0.25", "0.750000"}, {"-2", "?c", "0.000000"},
        {"0.5", "?c", "0.5"},       {"4", "?c", "1.000000"},
        {"3.9", "?i", "3"},         {"q", "plain", "plain"},
        {"q", "$other", "copied"},  {"1", "+$num", "5.000000"},
        {"q", "?=other", "copied"}, {"q", "?=$pointer", "copied"},
        {"5", ":0", "5"},           {"9", "?r0", "9"},
        {"q", "?sx", "0.000000"},   {"900", "?sy", "320.000000"},
    };
    // Each case sets v to its starting text, then passes the assignment text to SetVariable, which
    // applies it to that old value.
    for (const Case& c : cases) {
        Layout L(nullptr, nullptr, nullptr);
        L.SetVariable("other", "copied");
        L.SetVariable("num", "4");
        L.SetVariable("pointer", "other");
        L.SetVariable("v", c.before);
        L.SetVariable("v", c.text);
        // '?l' keeps that many leading characters: none for a negative count and the whole text
        // for a count past its end; '?c' clamps to 0..1 and keeps 0.5 as written.
        EXPECT_EQ(Var(L, "v"), c.after) << c.before << " then " << c.text;
    }
    Layout L(nullptr, nullptr, nullptr);
    for (int i = 0; i < 200; ++i) {
        // Each '?r6' must give an integer from 0 to 5; the 200 draws check only the range.
        L.SetVariable("r", "?r6");
        const int r = L.GetVariable("r").ToInt();
        ASSERT_TRUE(r >= 0 && r < 6) << r;
    }
    // A true third argument sets the initial value as well; the false one below changes only the
    // current value, so initial stays 5 while value becomes 6.000000.
    L.SetVariable("d", "5", true);
    L.SetVariable("d", "+1", false);
    for (uint32_t i = 0; i < L.VariableCount(); ++i)
        if (L.VariableAt(i).hash == NameHash("d")) {
            EXPECT_STREQ(L.VariableAt(i).initial.CStr(), "5");
            EXPECT_STREQ(L.VariableAt(i).value.CStr(), "6.000000");
        }
}

TEST(LayoutVariables, SmoothApproachAndStepReadTheLastFrame) {
    auto L = FromText("<layout><timescale value='2'/></layout>");
    // Time scale 2 doubles the 0.05 step, so '?a' reads 0.1.
    L->Update(0.05f, nullptr);
    L->SetVariable("s", "?a");
    EXPECT_EQ(Var(*L, "s"), "0.100000") << "the step after the time scale";
    L->SetVariable("v", "0");
    L->SetVariable("v", "?_1");
    EXPECT_EQ(Var(*L, "v"), "0.700000");
}

// Names go in reverse order, so each insert must find its place; the 120 entries must rise
// strictly by hash, which also shows that no two names share a hash.
TEST(LayoutVariables, TheStoreStaysSortedByUnsignedHash) {
    Layout L(nullptr, nullptr, nullptr);
    std::vector<std::string> names;
    for (int i = 0; i < 120; ++i) names.push_back("name" + std::to_string(i * 37));
    for (auto it = names.rbegin(); it != names.rend(); ++it) L.SetVariable(it->c_str(), "1");
    ASSERT_EQ(L.VariableCount(), 120u);
    bool topBit = false;
    for (uint32_t i = 1; i < L.VariableCount(); ++i) {
        EXPECT_LT(L.VariableAt(i - 1).hash, L.VariableAt(i).hash);
        // A hash with the top bit set would be negative as a signed number, so its place in the
        // rising order shows the comparison is unsigned.
        topBit = topBit || (L.VariableAt(i).hash & 0x80000000u);
    }
    EXPECT_TRUE(topBit) << "the names should include hashes with the top bit set";
}

TEST(LayoutSections, NestedSectionsChooseInsideTheirParentAndResetWithTheAnimation) {
    auto L =
        FromText(OneItem("<ifeq id='outer' value='1'><ifeq id='inner' value='1'><key value='0'><position value='11'/>"
                         "</key></ifeq><ifne value=''><key value='0'><position value='10'/></key>"
                         "<key value='1'><position value='20'/></key></ifne></ifeq>"
                         "<ifne value=''><key value='0'><position value='1'/></key></ifne>"));
    // outer is set before the animation starts while inner stays unset, so inside outer the nested
    // unconditional keys 10 and 20 apply, giving 15 at 0.5.
    L->SetVariable("outer", "1");
    L->GotoAnimation("main");
    At(*L, 0.5f);
    EXPECT_NEAR(Channel(*L, "a", Ch_Position), 15.0f, 1e-3) << "the nested unconditional section";
    L->SetVariable("inner", "1");
    // Setting inner lets the first nested section win inside its parent.
    At(*L, 0.75f);
    EXPECT_EQ(Channel(*L, "a", Ch_Position), 11.0f);
    L->SetVariable("outer", "0");
    // With outer no longer 1, the top-level last section gives 1.
    At(*L, 1.0f);
    EXPECT_EQ(Channel(*L, "a", Ch_Position), 1.0f);
    Layout_AnimationItem* ai = Shown(*L, "a");
    // sections.list[0] is the outer ifeq; Restart must clear both its chosen nested section and
    // the last key of its second nested section.
    Layout_If* outer = ai->sections.list[0];
    EXPECT_NE(outer->nested.active, nullptr);
    L->Restart("main");
    EXPECT_EQ(outer->nested.active, nullptr) << "a restart clears nested choices too";
    EXPECT_EQ(outer->nested.list[1]->lastKey, nullptr);
}
