// The data model and the loader: channels, their defaults and inheritance, value texts, and what
// each element of the file vocabulary does to the layout it is read into.
#include "LayoutTestSupport.h"

#include "engine/layout/LayoutValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace layouttest;

// A fresh Layout_Values starts with no channel marked (flags 0) and with the listed non-zero
// defaults; InheritFrom then copies only channels that are marked in the source and not already
// marked in the target.
TEST(LayoutValues, DefaultsAndInheritanceGoChannelByChannel) {
    Layout_Values v;
    EXPECT_EQ(v.flags, 0u);
    struct {
        int channel, component;
        float value;
    } defaults[] = {{Ch_Scale, 0, 1},       {Ch_UV, 2, 1},          {Ch_UV, 3, 1},      {Ch_Colour, 3, 1},
                    {Ch_Alpha, 0, 0},       {Ch_Crop, 0, -1},       {Ch_Sweep, 0, 360}, {Ch_Volume, 0, 1},
                    {Ch_MusicVolume, 0, 1}, {Ch_LayoutAlpha, 0, 1}, {Ch_Spin, 0, 0},    {Ch_Clip, 2, 0}};
    // Each default is checked with exact equality, and the channel number is streamed so that a
    // failure names which channel broke.
    for (auto& d : defaults) EXPECT_EQ(v.F(d.channel, d.component), d.value) << d.channel;

    Layout_Values source;
    source.SetF(Ch_Position, 0, 7);
    source.Mark(Ch_Position);
    source.SetF(Ch_Alpha, 0, 0.5f);
    source.Mark(Ch_Alpha);
    source.SetF(Ch_Scale, 0, 3);  // not marked: never inherited
    // The image is not a channel and has no mark, yet the target, which set none, still ends up
    // with "logo".
    source.image.Set("logo");

    Layout_Values target;
    target.SetF(Ch_Alpha, 0, 0.25f);
    target.Mark(Ch_Alpha);
    // Position is marked in the source only, so its value and its mark both come across; alpha is
    // marked in both, so the target keeps 0.25; scale is unmarked in the source, so the target
    // stays at its default of 1.
    target.InheritFrom(source);
    EXPECT_EQ(target.F(Ch_Position, 0), 7.0f);
    EXPECT_TRUE(target.Has(Ch_Position));
    EXPECT_EQ(target.F(Ch_Alpha), 0.25f) << "a set channel keeps its own numbers";
    EXPECT_EQ(target.F(Ch_Scale), 1.0f);
    EXPECT_FALSE(target.Has(Ch_Scale));
    EXPECT_STREQ(target.image.CStr(), "logo");
}

TEST(LayoutValues, ValueTextsNumbersReferencesAndColours) {
    // Every slot is filled with 9 beforehand, so a slot the parser leaves alone can be told apart
    // from one it wrote.
    Layout_Value v[4] = {{9, 0}, {9, 0}, {9, 0}, {9, 0}};
    // Spaces, semicolons and commas all separate values; "$speed" becomes a reference (ref is the
    // name hash) instead of a number. The return value is the count of values read, 3 here, out of
    // the 4 slots offered.
    EXPECT_EQ(Layout_ParseValues(" 1.5; $speed ,-2", v, 4), 3);
    EXPECT_EQ(v[0].v, 1.5f);
    EXPECT_EQ(v[0].ref, 0u);
    EXPECT_EQ(v[1].ref, NameHash("speed"));
    EXPECT_EQ(v[2].v, -2.0f);
    EXPECT_EQ(v[3].v, 9.0f) << "a missing trailing value keeps its contents";

    struct {
        const char* text;
        float r, g, b, a;
    } colours[] = {
        {"#ff0000", 1, 0, 0, 1}, {"#00ff0080", 0, 1, 0, 128 / 255.0f}, {"0.1,0.2,0.3,0.4", 0.1f, 0.2f, 0.3f, 0.4f}};
    // "#rrggbb" digits map to 0..1 per component; the eight-digit form also sets alpha, so 0x80
    // gives 128/255, about 0.502; a comma list is taken as plain floats. The six-digit case
    // expects alpha 1, which is also the prefilled value.
    for (auto& c : colours) {
        Layout_Value out[4] = {{1, 0}, {1, 0}, {1, 0}, {1, 0}};
        Layout_ParseColour(c.text, out);
        EXPECT_NEAR(out[0].v, c.r, 1e-6) << c.text;
        EXPECT_NEAR(out[1].v, c.g, 1e-6) << c.text;
        EXPECT_NEAR(out[2].v, c.b, 1e-6) << c.text;
        // Alpha gets the looser 1e-5 tolerance because 128/255 is not exact in a float.
        EXPECT_NEAR(out[3].v, c.a, 1e-5) << c.text;
    }
}

// The expected values trace each curve at one point: quad at 0.5 gives 0.5 squared, 0.25; easein2
// and easeout2 match easein and easeout taken at t squared; an unknown name gives the linear 0.3.
// Step is 0 at 0.99998 and 1 at 0.99999, so it jumps only between those two samples.
TEST(LayoutValues, EasingsAtSamplePoints) {
    const double pi = 3.14159265358979;
    struct {
        const char* name;
        float t;
        double expected;
    } cases[] = {
        {"linear", 0.3f, 0.3},
        {"nonsense", 0.3f, 0.3},
        {"step", 0.99998f, 0.0},
        {"step", 0.99999f, 1.0},
        {"quad", 0.5f, 0.25},
        {"easein", 0.5f, 1 - std::cos(0.5 * pi / 2)},
        {"easeout", 0.5f, std::sin(0.5 * pi / 2)},
        {"easein2", 0.5f, 1 - std::cos(0.25 * pi / 2)},
        {"easeout2", 0.5f, std::sin(0.25 * pi / 2)},
        {"easeinout", 0.25f, (1 - std::cos(0.25 * pi)) * 0.5},
        {"easeinout", 0.75f, std::sin(pi * 0.25) * 0.5 + 0.5},
        {"outin", 0.25f, std::sin(0.25 * pi) * 0.5},
        {"outin", 0.75f, 1 - std::sin(0.25 * pi) * 0.5},
        {"outin", 0.45f, std::sin(0.45 * pi) * 0.5},  // still the first half
        {"outin", 0.55f, 1 - std::sin(0.45 * pi) * 0.5},
    };
    // Layout_EasingOf turns the name's hash into an easing, and Layout_Ease evaluates it at t;
    // doubles computed here are compared within 1e-6.
    for (auto& c : cases)
        EXPECT_NEAR(Layout_Ease(Layout_EasingOf(NameHash(c.name)), c.t), c.expected, 1e-6) << c.name << " " << c.t;
}

// One element (or a few) and what it does, read back through the model.
TEST(LayoutLoader, VocabularyElementsAndTheirEffects) {
    auto L = FromText(R"(<layout>
      <area value="10,20,490,340"/><origin value="10,20"/><zoom value="0.5"/>
      <spincentre value="5,6"/><spin value="12"/><timescale value="2"/><passkeys/>
      <item id="pic"><image value="photo"/><blend value="add"/><position value="1,2,3"/><size value="32,16"/>
        <center/><opaque/><clippivot/><clipposition/><textbox/><alpha value="0.5"/><color value="#ff000080"/>
        <uv value="0,0,0.5,0.5"/><clip value="1,2,3,4"/><crop value="1,1,8,8"/><sweepstart value="10"/>
        <sweep value="90"/><rotation value="45"/><offset value="4,5"/><scale value="2"/><volume value="0.3"/>
        <musicvolume value="0.4"/><layoutalpha value="0.6"/><spin value="$turn"/><grow value="2,2,0"/>
        <halign value="right"/><valign value="bottom"/><call value="pic_drawn"/><open value="https://example.org"/></item>
      <item id="label"><font value="play"/><text value="Hello"/><textoffset value="1,2,3"/><charwidth value="9"/>
        <textalign value="center"/><textvalign value="bottom"/><pivot value="2,3"/><corner value="10,10"/></item>
      <item id="tri"><vertexcolor value="#0000ffff"/><vertexuv value="0.5,0.25"/><vertexoffset value="100,0,0"/>
        <vertex value="0,0"/><vertex value="10,0"/><vertex value="0,10"/></item>
    </layout>)");
    // Worked per axis: x runs 0..480, a quarter of 480 is 120, giving -120..600; y runs 0..320, a
    // quarter of 320 is 80, giving -80..400.
    const float* area = L->DeclaredArea();
    // area 10,20..490,340 moved by -10,-20 = 0,0..480,320, then zoom 0.5 grows each side by a quarter.
    EXPECT_FLOAT_EQ(area[0], -120);
    EXPECT_FLOAT_EQ(area[1], -80);
    EXPECT_FLOAT_EQ(area[2], 600);
    EXPECT_FLOAT_EQ(area[3], 400);
    // GetAngle reads the layout-level spin of 12, not the item's $turn spin.
    EXPECT_FLOAT_EQ(L->GetAngle(), 12);

    Layout_Item* pic = L->FindItem(NameHash("pic"));
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(pic->imageName, NameHash("photo"));
    EXPECT_EQ(pic->blend, NameHash("add"));
    // Exactly the five lowest flag bits are expected and no others, from the item's flag elements.
    EXPECT_EQ(pic->flags, uint32_t(1 | 2 | 4 | 8 | 16));
    const Layout_Values& v = pic->base;
    EXPECT_EQ(v.F(Ch_Pivot, 0), 16.0f) << "center: half the size given before it";
    EXPECT_EQ(v.F(Ch_Pivot, 1), 8.0f);
    // Worked: size 32 plus grow's first component 2 gives 34.
    EXPECT_EQ(v.F(Ch_Size, 0), 34.0f) << "grow adds to the size";
    // The eight-digit colour sets alpha to 128/255 on top of the separate alpha element.
    EXPECT_NEAR(v.F(Ch_Colour, 3), 128 / 255.0f, 1e-6);
    EXPECT_EQ(v.F(Ch_Position, 2), 3.0f);
    EXPECT_EQ(v.F(Ch_Crop, 2), 8.0f);
    EXPECT_EQ(v.F(Ch_Clip, 3), 4.0f);
    // "$turn" is kept as a reference to the variable, resolved later, not as a number.
    EXPECT_EQ(v.Ch(Ch_Spin)->ref, NameHash("turn"));
    // The mask has one bit for each channel below Ch_Count, so the check only holds while Ch_Count
    // stays under 32 for a uint32_t.
    const uint32_t every = (1u << Ch_Count) - 1;
    EXPECT_EQ(v.flags & every, every) << "every channel element marks its channel";
    EXPECT_EQ(pic->hAnchor, NameHash("right"));
    EXPECT_EQ(pic->vAnchor, NameHash("bottom"));
    EXPECT_STREQ(pic->callback.CStr(), "pic_drawn");
    EXPECT_STREQ(pic->open.CStr(), "https://example.org");

    Layout_Item* label = L->FindItem(NameHash("label"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->fontName, NameHash("play"));
    EXPECT_STREQ(label->text.CStr(), "Hello");
    EXPECT_EQ(label->textOffset[2], 3.0f);
    EXPECT_EQ(label->charWidth, 9.0f);
    EXPECT_EQ(label->textAlign, NameHash("center"));
    EXPECT_EQ(label->textVAlign, NameHash("bottom"));
    // Worked: corner 10,10 plus pivot 2,3 gives position 12,13.
    EXPECT_EQ(label->base.F(Ch_Position, 0), 12.0f) << "corner adds the pivot";
    EXPECT_EQ(label->base.F(Ch_Position, 1), 13.0f);

    Layout_Item* tri = L->FindItem(NameHash("tri"));
    ASSERT_NE(tri, nullptr);
    ASSERT_EQ(tri->vertices.Count(), 3u);
    // Vertex colour, uv and offset given before the vertices apply to each one that follows: the
    // second vertex's 10,0 plus the 100,0,0 offset gives x 110, and the blue colour gives red 0
    // and blue 1.
    EXPECT_EQ(tri->vertices[1].position[0].v, 110.0f) << "vertex offset added";
    EXPECT_EQ(tri->vertices[2].uv[1].v, 0.25f);
    EXPECT_EQ(tri->vertices[0].colour[2].v, 1.0f);
    EXPECT_EQ(tri->vertices[0].colour[0].v, 0.0f);
}

TEST(LayoutLoader, VariablesLoopsSectionsAndKeys) {
    auto L = FromText(R"(<layout>
      <var id="score" value="10"/><var id="twice" value="+5"/>
      <item id="a"><alpha value="1"/></item>
      <animation id="main"><delay value="0.5"/><resume value="2"/>
        <item value="a"><clickable/><nohit/><anywhere/><focusable value="0"/><maxlength value="8"/>
          <shortcut value="ok"/><cursor value="arrow"/><presssound value="beep"/>
          <onclick id="pushed" value="3"/>
          <key value="0"><var id="x" value="-5"/><set id="y" value="+1"/><loop value="1"/><loop value="-3"/>
            <keyblend value="0.25"/><goto value="other"/><sound value="ding"/><music value="song"/><stopmusic/><call value="cb"/></key>
          <ifeq id="sel" value="2"><restart/><fadein value="0.5"/><key value="0"/></ifeq>
          <ifne value="1"><continue/></ifne>
          <ifonline/><ifoffline/><ifregistered/><ifunregistered/>
        </item>
      </animation>
      <animation id="other"/>
    </layout>)");
    // Var returns the variable's text, "10" as written, with no number formatting.
    EXPECT_EQ(Var(*L, "score"), "10");
    // The variable table is searched by hash to check that the initial text is kept alongside the
    // value.
    for (uint32_t i = 0; i < L->VariableCount(); ++i)
        if (L->VariableAt(i).hash == NameHash("score")) {
            EXPECT_STREQ(L->VariableAt(i).initial.CStr(), "10");
        }
    // The result shows a computed value is written back with six decimals.
    EXPECT_EQ(Var(*L, "twice"), "5.000000") << "var outside keys applies operators to the empty value";

    Layout_Animation* main = L->FindAnimation(NameHash("main"));
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->delay, 0.5f);
    EXPECT_EQ(main->resume, 2.0f);
    ASSERT_EQ(main->items.Count(), 1u);
    Layout_AnimationItem* ai = main->items[0];
    EXPECT_TRUE(ai->clickable);
    // nohit clears hittable, anywhere clears hitByArea, and focusable 0 clears focusable.
    EXPECT_FALSE(ai->hittable);
    EXPECT_FALSE(ai->hitByArea);
    EXPECT_FALSE(ai->focusable);
    EXPECT_EQ(ai->maxLength, 8);
    EXPECT_EQ(ai->shortcut, NameHash("ok"));
    EXPECT_EQ(ai->cursor, NameHash("arrow"));
    // presssound fills the first event-sound slot.
    EXPECT_EQ(ai->eventSounds[0], NameHash("beep"));
    EXPECT_EQ(ai->events.Count(), 1);

    // The key landed in an implicit unconditional section; ifeq closed it and opened its own.
    ASSERT_EQ(ai->sections.list.Count(), 7u);
    Layout_If* implicit = ai->sections.list[0];
    EXPECT_EQ(implicit->kind, Layout_If::Eq);
    EXPECT_EQ(implicit->variable, 0u);
    EXPECT_EQ(implicit->events.Count(), 1) << "a section copies the item's events when it is made";
    ASSERT_EQ(implicit->keys.Count(), 1u);
    Layout_Key* k = implicit->keys[0];
    // Worked: 1 plus -3 gives -2.
    EXPECT_EQ(k->loop, -2.0f) << "loop values add up";
    EXPECT_EQ(k->blend, 0.25f);
    EXPECT_STREQ(k->gotoName.CStr(), "other");
    EXPECT_EQ(k->sound, NameHash("ding"));
    EXPECT_STREQ(k->music.CStr(), "song");
    EXPECT_TRUE(k->stopMusic);
    EXPECT_STREQ(k->callback.CStr(), "cb");
    ASSERT_EQ(k->assignments.Count(), 2u);
    EXPECT_STREQ(k->assignments[0]->value.CStr(), "=-5") << "var inside a key is a plain assignment";
    EXPECT_STREQ(k->assignments[1]->value.CStr(), "+1");

    Layout_If* eq = ai->sections.list[1];
    EXPECT_EQ(eq->variable, NameHash("sel"));
    EXPECT_STREQ(eq->compare.CStr(), "2");
    EXPECT_TRUE(eq->restart);
    // fadein inside a section sets that section's blend time.
    EXPECT_EQ(eq->blendTime, 0.5f);
    EXPECT_EQ(eq->keys.Count(), 1u);
    Layout_If* ne = ai->sections.list[2];
    EXPECT_EQ(ne->kind, Layout_If::Ne);
    EXPECT_EQ(ne->variable, 0u) << "an empty id makes an unconditional section";
    EXPECT_TRUE(ne->keepRunning);
    // The four condition elements make sections 3 to 6 in the order written.
    const int kinds[] = {Layout_If::Online, Layout_If::Offline, Layout_If::Registered, Layout_If::Unregistered};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(ai->sections.list[3 + i]->kind, kinds[i]);
}

TEST(LayoutLoader, GroupsHoldTheirChildrenAndLendThemAlpha) {
    auto L = FromText(R"(<layout><group id="g"><position value="100,0"/><item id="c1"><size value="4,4"/></item>
      <item id="c2"/></group><item id="loose"/></layout>)");
    Layout_Item* g = L->FindItem(NameHash("g"));
    ASSERT_NE(g, nullptr);
    // Only a group gets a child list; a loose item keeps a null one.
    ASSERT_NE(g->children, nullptr);
    ASSERT_EQ(g->children->Count(), 2u);
    EXPECT_EQ(g->children->Get(0)->Name(), NameHash("c1"));
    // The group carries a marked alpha of 1 that it did not declare.
    EXPECT_EQ(g->base.F(Ch_Alpha), 1.0f);
    EXPECT_TRUE(g->base.Has(Ch_Alpha));
    EXPECT_EQ(L->FindItem(NameHash("loose"))->children, nullptr);
    // c2 declares nothing at all, yet its alpha is 1 through the group.
    EXPECT_EQ(g->children->Get(1)->base.F(Ch_Alpha), 1.0f) << "a child gets its alpha from the group";
    EXPECT_EQ(L->FindItem(NameHash("loose"))->base.F(Ch_Alpha), 0.0f) << "an item outside gives none: not drawn";
}

// autostart 0 leaves the layout unstarted; an os section whose value matches nothing drops its
// items, while items outside sections are always read. The notos item is not checked.
TEST(LayoutLoader, ConditionalSectionsOfTheDisplayAndAutostart) {
    auto L = FromText(R"(<layout><autostart value="0"/><notos value="r4x3"><item id="wide"/></notos>
      <os value="nonsense-never"><item id="never"/></os><item id="always"/></layout>)");
    EXPECT_FALSE(L->IsStarted());
    EXPECT_NE(L->FindItem(NameHash("always")), nullptr);
    EXPECT_EQ(L->FindItem(NameHash("never")), nullptr);
}

// A failed Load also empties what the layout held before: the variable set just above is gone and
// no animation is left.
TEST(LayoutLoader, FilesReadPackedOrPlainAndMissingFilesLeaveAnEmptyLayout) {
    Layout L(nullptr, nullptr, nullptr);
    L.SetVariableInt("old", 1);
    EXPECT_FALSE(L.Load("/nonexistent/layout_none.xml"));
    EXPECT_EQ(L.VariableCount(), 0u);
    EXPECT_FALSE(L.HasAnimation());

    const std::string path = std::string(KORVANE_TEST_DATA) + "/layout/layout_one.xml";
    // The same Layout object is reused, so this load starts from the emptied state; FileName keeps
    // the exact path given.
    ASSERT_TRUE(L.Load(path.c_str()));
    EXPECT_TRUE(L.IsStarted());
    EXPECT_STREQ(L.FileName().CStr(), path.c_str());
    L.GotoAnimation("main");
    L.Update(0.0f, nullptr);
    Layout_AnimationItem* box = L.FindAnimationItem(NameHash("box"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->current.screen[0], 100.0f);
    EXPECT_EQ(box->current.F(Ch_Alpha), 1.0f);
}

// Hostile files: every case loads, runs and ends without a crash, a hang or a write out of bounds.
TEST(LayoutLoader, HostileFilesLoadAndRun) {
    // Two hundred nested ifeq sections, each closed in turn, with a key at the innermost level and
    // another after them.
    std::string deep = "<layout><item id='a'><alpha value='1'/></item><animation><item value='a'>";
    for (int i = 0; i < 200; ++i) deep += "<ifeq id='v' value=''>";
    deep += "<key value='0'><alpha value='0.5'/></key>";
    for (int i = 0; i < 200; ++i) deep += "</ifeq>";
    deep += "<key value='1'/></item></animation></layout>";

    std::string events = "<layout><item id='a'/><animation><item value='a'>";
    // Forty onclick events on one item; only 16 are kept, as checked at the end.
    for (int i = 0; i < 40; ++i) events += "<onclick id='n' value='+1'/>";
    events += "</item></animation></layout>";

    std::string many = "<layout>";
    // Thirty thousand items, more than the loader's object bound, so this case alone fails to
    // load.
    for (int i = 0; i < 30000; ++i) many += "<item id='i" + std::to_string(i) + "'/>";
    many += "</layout>";

    // The other cases are loops with near-zero or cancelling values, NaN and infinite numbers, a
    // 100,000-character text, a fragment that opens with stray closing tags and has no layout
    // root, and an item naming an empty id.
    const std::string cases[] = {
        deep,
        events,
        many,
        "<layout><item id='a'><alpha value='1'/></item><animation><item value='a'>"
        "<key value='0'><loop value='1'/></key><key value='1'><loop value='-1'/></key>"
        "<key value='0.5'><loop value='0.000001'/></key></item></animation></layout>",
        "<layout><item id='a'><position value='nan,inf'/><alpha value='1e39'/><size value='-inf,1e38'/>"
        "<sweep value='nan'/></item><area value='0,0,0,0'/><fit/><animation><item value='a'>"
        "<key value='inf'><rotation value='nan'/></key><key value='-1'/><key value='nan'/></item></animation></layout>",
        "<layout><item id='t'><text value='" + std::string(100000, 'x') + "'/></item></layout>",
        "<key value='1'/><loop value='1'/><set id='x' value='1'/><item value='x'/></animation></item>",
        "<layout><animation><item value=''><key value='0'/></item></animation></layout>",
    };
    // Each case gets a fresh Layout and 30 updates of 0.05 s (1.5 s of play); the variable table
    // must stay at 256 entries or fewer.
    for (const std::string& text : cases) {
        Layout L(nullptr, nullptr, nullptr);
        // A file past the object bound is refused whole; everything else loads.
        EXPECT_EQ(L.LoadFromText(text.c_str()), text != many);
        L.GotoAnimation("main");
        for (int i = 0; i < 30; ++i) L.Update(0.05f, nullptr);
        EXPECT_LE(L.VariableCount(), 256u);
    }

    auto E = FromText(events);
    Layout_Animation* a = E->FindAnimation(NameHash("main"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->items[0]->events.Count(), 16) << "the seventeenth event is dropped";
    auto M = FromText(many);
    EXPECT_EQ(M->ItemCount(), 0u) << "a file past the bound is refused, not cut";
}

// The layout-level defoffset is remembered and an empty defoffset inside an item applies it;
// keepspaces comes after item a, so only b keeps its tab, which shows order matters.
TEST(LayoutLoader, RememberedOffsetsAndKeptSpaces) {
    auto L = FromText(
        "<layout><defoffset value='3,4,5'/><item id='a'><defoffset/><text value='a\tb'/></item>"
        "<keepspaces value='1'/><item id='b'><text value='a\tb'/></item></layout>");
    Layout_Item* a = L->FindItem(NameHash("a"));
    Layout_Item* b = L->FindItem(NameHash("b"));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->base.F(Ch_Offset, 1), 4.0f);
    EXPECT_TRUE(a->base.Has(Ch_Offset));
    EXPECT_STREQ(a->text.CStr(), "a b") << "tabs in values become spaces by default";
    EXPECT_STREQ(b->text.CStr(), "a\tb");
}

// Layout_TextForFont rewrites the text in place. Bytes that already form UTF-8 pairs stay as they
// are, and other high bytes are encoded as two-byte code points: 0xE9 becomes C3 A9, 0xFF becomes
// C3 BF, 0x80 becomes C2 80, and 0xC0 becomes C3 80, since C0 80 is not accepted as a pair.
TEST(LayoutText, EightBitTextsReachTheFontAsUTF8) {
    struct {
        const char* in;
        const char* out;
    } cases[] = {{"plain", "plain"},
                 {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
                 {"Ab\xE9", "Ab\xC3\xA9"},
                 {"\xFF\x80", "\xC3\xBF\xC2\x80"},
                 {"\xC0\x80", "\xC3\x80\xC2\x80"}};
    for (auto& c : cases) {
        StringDyn t(c.in);
        Layout_TextForFont(t);
        EXPECT_STREQ(t.CStr(), c.out) << c.in;
    }
}
