// The title menu with its real layouts from res/: what its construction registers, the title's
// opening and the first coin, the idle timer and the attract demo, the page that comes back
// after the demo, the title music, and the page results (screens, pages, key capture, settings).
#include "tests/TempFolder.h"
#include "tests/support/VirtualPad.h"
#include "tests/engine/audio/AlTestSupport.h"
#include "tests/engine/scores/LoopbackHttp.h"
#include "tests/server/ServerProcess.h"
#include "engine/audio/MusicManager.h"
#include "engine/core/NameHash.h"
#include "engine/core/PathBuilder.h"
#include "engine/core/Settings.h"
#include "engine/input/DirectInput.h"
#include "engine/input/Input.h"
#include "engine/layout/Layout.h"
#include "engine/manager/GameManager.h"
#include "engine/manager/SubState.h"
#include "engine/scores/Leaderboards.h"
#include "game/replay/Links.h"
#include "game/replay/Replay.h"
#include "game/runtime/Manager.h"
#include "game/screens/InGame.h"
#include "game/screens/Menu.h"
#include "game/screens/MenuActions.h"
#include "game/screens/InGameMenuPages.h"
#include "game/screens/LeaderboardAdapters.h"
#include "game/screens/MenuPages.h"
#include "game/screens/MenuSettings.h"
#include "game/screens/OnlinePlay.h"
#include "game/screens/PlayRecording.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <stdlib.h>
#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

// The whole program plays through OpenAL Soft's wave-file backend (chosen before any OpenAL call),
// so a test can measure what the menu made heard.
const bool kWaveOutput = (altest::UseWaveOutput(), true);

class ManualTime : public TimeSource {
public:
    double now = 0.0;
    double Seconds() override { return now; }
    void Sleep(int) override {}
};

// Stands in for the screens the menu leads to; it leaves back to the menu when told.
class OtherScreen : public GameState {
public:
    explicit OtherScreen(int id) : GameState(id) {}
    int enters = 0;
    bool Enter() override {
        ++enters;
        return true;
    }
};

class MenuTest : public ::testing::Test {
protected:
    ManualTime time;
    GameManager* manager = nullptr;
    Menu* menu = nullptr;
    std::vector<OtherScreen*> others;

    static std::string& Folder() {
        static std::string folder;
        return folder;
    }
    static void SetUpTestSuite() {
        if (Folder().empty()) Folder() = testtmp::MakeFolder("menu");
        setenv("XDG_DATA_HOME", Folder().c_str(), 1);
        PathBuilder::Instance().Rebuild();
    }
    static void TearDownTestSuite() {
        if (!Folder().empty()) system(("rm -rf '" + Folder() + "'").c_str());
        Folder().clear();
    }

    void SetUp() override {
        GameManager::Destroy();
        manager = GameManager::Instance();
        manager->SetTimeSource(&time);
        manager->GetSettings()->ResetToDefaults();
        MenuActions::SelectTable(0);
        menu = new Menu();
        manager->RegisterState(menu);
        for (int id : {3, 4, 5, 6, 7, 8}) {
            others.push_back(new OtherScreen(id));
            manager->RegisterState(others.back());
        }
        manager->SetViewport(1280, 720, 1.5f, 1.0f, 1.0f);
    }
    void TearDown() override {
        manager->SetTimeSource(nullptr);
        GameManager::Destroy();
    }

    // One pass of the game loop after `seconds`.
    void Step(double seconds) {
        time.now += seconds;
        manager->Update();
        // Transitions are seen finished when they are drawn. Only they are drawn here: without an
        // OpenGL context behind the render layer the pages' pictures would be decoded again on
        // every pass.
        for (GameState* st = manager->Current(); st; st = st->SubStates().Current()) st->DrawTransitions();
    }
    // Long waits take coarser passes (the menu allows steps up to a second).
    void Run(double seconds, double step = 0.0) {
        if (step <= 0.0) step = seconds >= 5.0 ? 0.1 : 1.0 / 30.0;
        for (double t = 0; t < seconds; t += step) Step(step);
    }
    // A key press in one pass and its release in the next.
    void Press(int code) {
        // Focus moves by where the items were last drawn.
        manager->Draw();
        manager->Navigate(code);
        Step(1.0 / 60.0);
        manager->Navigate(0);
        Step(1.0 / 60.0);
    }
    GameState* Page() { return menu->SubStates().Current(); }
    // The attract demo is requested or already running.
    bool DemoStarted() {
        return (manager->Requested() && manager->Requested()->Id() == 5) ||
               (manager->Current() && manager->Current()->Id() == 5);
    }
    Layout* PageLayout() { return Page() ? Page()->GetLayout(GameState::Slot_Main) : nullptr; }
    // The title runs its opening; a press and release opens the main page.
    void ToMainPage() {
        Run(3.2);
        Press(GameManager::Nav_Confirm);
        Run(0.5);
        ASSERT_NE(Page(), nullptr);
        ASSERT_EQ(Page()->Id(), Page_Main);
    }
    // A widget's result on the current page, acted on in the next pass.
    void Push(int result) {
        ASSERT_NE(PageLayout(), nullptr);
        PageLayout()->SetVariableInt("pushed", result);
        Step(1.0 / 60.0);
    }
    // The page's widgets read the settings again, as when the page opens.
    void BindSettings() { MenuActions::BindSettingsWidgets(Page()); }
    void OpenPage(int result, int page) {
        Push(result);
        Run(0.6);
        ASSERT_NE(Page(), nullptr) << "result " << result;
        ASSERT_EQ(Page()->Id(), page) << "result " << result;
    }
};

TEST_F(MenuTest, ConstructionRegistersKeysTriggersPagesAchievementsAndTables) {
    Settings* s = manager->GetSettings();
    for (int i = 0; i < MenuSettings::KeyCount; ++i) {
        const MenuSettings::Key* k = MenuSettings::At(i);
        EXPECT_STREQ(s->Get(k->name).CStr(), k->defaultValue) << k->name;
    }
    EXPECT_STREQ(s->Get("vsync").CStr(), "1");
    EXPECT_STREQ(s->Get("xfire3").CStr(), "-1");
    Input* input = manager->GetInput();
    ASSERT_EQ(input->TriggerCount(), 16u);
    EXPECT_STREQ(input->GetTrigger(4)->name.CStr(), "p1fire");
    EXPECT_STREQ(input->GetTrigger(12)->label.CStr(), "Fire");
    // The twelve pages in their order, the question asked before quitting, then the online pages.
    const int order[] = {8, 13, 9, 14, 15, 16, 17, 18, 10, 11, 12, 25, 26, 27, 28};
    ASSERT_EQ(menu->SubStates().Count(), 15u);
    for (unsigned i = 0; i < 15; ++i) EXPECT_EQ(menu->SubStates().At(i)->Id(), order[i]) << i;
    EXPECT_STREQ(s->Get(MenuSettings::kOnlineLobbyKey).CStr(), "") << "no lobby unless one is set";
    EXPECT_EQ(manager->GetLeaderboards()->AchievementCount(), 36u);
    EXPECT_EQ(manager->GetLeaderboards()->TableCount(), 8u);
    EXPECT_EQ(menu->Flags() & (GameState::Flag_FullWindow | GameState::Flag_InputUnderModal),
              uint32_t(GameState::Flag_FullWindow | GameState::Flag_InputUnderModal));
    EXPECT_EQ(menu->RestorePage(), -1);
    EXPECT_EQ(menu->Tune(), 0);
}

TEST_F(MenuTest, OpeningStartsTheMusicThenTheFirstCoinOpensTheMainPage) {
    Step(1.0 / 60.0);
    ASSERT_EQ(manager->Current(), menu);
    EXPECT_TRUE(menu->StartMusicPending()) << "first entry: music0 waits for the layout's startmusic";
    Run(0.7);
    EXPECT_FALSE(menu->StartMusicPending()) << "startmusic came at 0.5 s";
    Run(2.5);
    EXPECT_EQ(Page(), nullptr) << "no page before a coin";
    EXPECT_EQ(menu->GetLayout(GameState::Slot_Main)->GetVariable("showmenu").ToInt(), 1);
    Press(GameManager::Nav_Confirm);
    Run(0.3);
    ASSERT_NE(Page(), nullptr);
    EXPECT_EQ(Page()->Id(), Page_Main);
}

TEST_F(MenuTest, IdleTimerStartsTheDemoAfterTenSecondsOnTheMainPageAndThirtyElsewhere) {
    ToMainPage();  // the page opened 0.5 s ago, with the release of the coin press
    Run(9.0);
    EXPECT_FALSE(DemoStarted());
    Run(0.7);
    EXPECT_TRUE(DemoStarted());

    SetUp();
    ToMainPage();
    OpenPage(MenuActions::Result_Options, Page_Options);
    Run(25.0);
    EXPECT_FALSE(DemoStarted()) << "thirty seconds on a page other than the main page";
    Press(GameManager::Nav_Down);  // input resets the timer
    Run(25.0);
    EXPECT_FALSE(DemoStarted());
    Run(6.0);
    EXPECT_TRUE(DemoStarted());
}

TEST_F(MenuTest, TextEditingKeepsTheIdleTimerFromRunningOut) {
    ToMainPage();
    OpenPage(MenuActions::Result_Scores, Page_Scores);
    OpenPage(MenuActions::Result_LoginOrLogout, Page_Login);
    // Click into the name field: the field is edited until Return.
    Layout* layout = PageLayout();
    ASSERT_TRUE(layout->HasVariable("edittxtusername"));
    Press(GameManager::Nav_Down);
    Press(GameManager::Nav_Confirm);
    ASSERT_NE(layout->EditedItem(), nullptr) << "the focused name field is being edited";
    Run(40.0);
    EXPECT_FALSE(DemoStarted()) << "editing resets the timer every pass";
}

TEST_F(MenuTest, AfterTheDemoThePageThatWasOpenComesBackWithTheOpeningSkipped) {
    ToMainPage();
    OpenPage(MenuActions::Result_Options, Page_Options);
    Run(31.0);
    Run(1.0);
    ASSERT_EQ(manager->Current()->Id(), 5) << "the attract demo runs";
    EXPECT_EQ(menu->RestorePage(), Page_Options);
    manager->RequestSwitch(Menu::Id);
    Run(0.2);
    ASSERT_EQ(manager->Current(), menu);
    ASSERT_NE(Page(), nullptr);
    EXPECT_EQ(Page()->Id(), Page_Options) << "reopened at once, before any coin";
    Layout* main = menu->GetLayout(GameState::Slot_Main);
    EXPECT_EQ(main->GetVariable("skipretro").ToInt(), 1);
    EXPECT_EQ(main->GetVariable("coin").ToInt(), 1);
    EXPECT_FALSE(menu->StartMusicPending()) << "back from the demo the tune keeps playing";
}

TEST_F(MenuTest, MusicRestartsWhenComingFromPlayButNotFromHowTo) {
    struct Case {
        int from;
        bool pending;
    } cases[] = {{6, true}, {3, false}, {4, false}, {5, false}};
    for (const Case& c : cases) {
        SetUp();
        Step(1.0 / 60.0);
        manager->RequestSwitch(c.from);
        Run(0.6);
        ASSERT_EQ(manager->Current()->Id(), c.from);
        manager->RequestSwitch(Menu::Id);
        Run(0.05);
        ASSERT_EQ(manager->Current(), menu);
        EXPECT_EQ(menu->StartMusicPending(), c.pending) << "from state " << c.from;
        EXPECT_EQ(menu->Tune(), 0);
    }
}

TEST_F(MenuTest, ResultsLeadToScreensAndPages) {
    struct Case {
        int result;
        int screen;  // top-level request, -1 none
        int page;    // page current afterwards, -1 none expected
        int vol;     // "vol" on the exit layout, -1 not checked
    } cases[] = {
        {1, 7, -1, 0},      {3, 4, -1, 1},       {4, 3, -1, 1},     {5, -1, 13, -1},   {505, -1, 13, -1},
        {7, -1, 10, -1},    {10103, -1, 10, -1}, {50, -1, 14, -1},  {51, -1, 15, -1},  {52, -1, 16, -1},
        {5201, -1, 16, -1}, {55, -1, 9, -1},     {520, -1, 17, -1}, {521, -1, 18, -1}, {1008, -1, 11, -1},
        {1003, -1, 12, -1}, {9876, -1, 25, -1},  {511, -1, 13, -1}, {522, -1, 13, -1}, {59, -1, 27, -1},
        {61, -1, 28, -1},   {60, 8, -1, 0},
    };
    for (const Case& c : cases) {
        SetUp();
        ToMainPage();
        Push(c.result);
        if (c.screen >= 0) {
            ASSERT_NE(manager->Requested(), nullptr) << c.result;
            EXPECT_EQ(manager->Requested()->Id(), c.screen) << c.result;
            EXPECT_EQ(menu->GetLayout(GameState::Slot_Exit)->GetVariable("vol").ToInt(), c.vol) << c.result;
        } else {
            Run(0.6);
            ASSERT_NE(Page(), nullptr) << c.result;
            EXPECT_EQ(Page()->Id(), c.page) << c.result;
        }
    }
    // 57 closes the page with its exit transition; the main page comes back (the coin is in).
    SetUp();
    ToMainPage();
    OpenPage(MenuActions::Result_Options, Page_Options);
    Push(MenuActions::Result_ClosePage);
    Run(0.1);
    Run(0.6);
    ASSERT_NE(Page(), nullptr);
    EXPECT_EQ(Page()->Id(), Page_Main);
    // Starting a game lets the title music go with the menu.
    Push(MenuActions::Result_StartGame);
    EXPECT_EQ(menu->Flags() & GameState::Flag_KeepMusicAndResources, 0u);
}

TEST_F(MenuTest, ChoiceLabelFollowsTheSetting) {
    manager->GetSettings()->Set("difficulty", "1");
    ToMainPage();
    OpenPage(MenuActions::Result_Gameplay, Page_Gameplay);
    Layout* l = PageLayout();
    EXPECT_STREQ(l->GetVariable("difficulty").CStr(), "1");
    EXPECT_STREQ(l->GetVariable("cb_text_difficulty").CStr(), l->GetVariable("cb_t_difficulty_1").CStr());
    EXPECT_STREQ(l->GetVariable("cb_text_difficulty").CStr(), "Lieutenant");
    // The page opens on Start; the row above it is the difficulty. Right there: stored at once,
    // and the label follows.
    Press(GameManager::Nav_Up);
    Press(GameManager::Nav_Right);
    Step(1.0 / 60.0);
    EXPECT_STREQ(manager->GetSettings()->Get("difficulty").CStr(), "2");
    EXPECT_STREQ(l->GetVariable("cb_text_difficulty").CStr(), "Squadron Leader");
}

TEST_F(MenuTest, OutOfRangeWidgetValuesFallBackToTheDefault) {
    ToMainPage();
    OpenPage(MenuActions::Result_Gameplay, Page_Gameplay);
    Settings* s = manager->GetSettings();
    struct Case {
        const char* key;
        const char* typed;
        const char* stored;
    } cases[] = {{"difficulty", "3", "3"}, {"difficulty", "7", "1"}, {"difficulty", "=-1", "1"},
                 {"mode", "1", "1"},       {"mode", "x", "0"},       {"difficulty", "2.5", "1"}};
    for (const Case& c : cases) {
        PageLayout()->SetVariable(c.key, c.typed, false);
        Push(MenuActions::Result_StoreAndApply);
        EXPECT_STREQ(s->Get(c.key).CStr(), c.stored) << c.key << " = " << c.typed;
        EXPECT_STREQ(PageLayout()->GetVariable(c.key).CStr(), c.stored) << "the page shows what was kept";
    }
}

// The graphics page counts the scaling choices 0..3; settings.dat keeps the runtime's word.
TEST_F(MenuTest, ScalingChoiceIsStoredAsTheRuntimesWord) {
    Settings* s = manager->GetSettings();
    ToMainPage();
    s->Register("scaling", "sharp");
    s->Set("scaling", "integer");
    OpenPage(MenuActions::Result_Options, Page_Options);
    OpenPage(MenuActions::Result_Graphics, Page_Graphics);
    Layout* l = PageLayout();
    ASSERT_TRUE(l->HasVariable("scaling"));
    EXPECT_EQ(l->GetVariable("scaling").ToInt(), 1) << "word to choice";
    EXPECT_STREQ(l->GetVariable("cb_text_scaling").CStr(), "Whole pixels");

    // Choice to word, as the page's widgets write them, and what the page shows afterwards.
    struct Case {
        const char* typed;
        const char* stored;
        int shown;
    } cases[] = {{"0", "sharp", 0},          {"1", "integer", 1}, {"2", "smooth", 2},
                 {"3.000000", "nearest", 3}, {"4", "sharp", 0},   {"-1", "sharp", 0},
                 {"1.5", "sharp", 0},        {"x", "sharp", 0},   {"", "sharp", 0}};
    for (const Case& c : cases) {
        s->Set("scaling", "smooth");
        l->SetVariable("scaling", c.typed, false);
        Push(MenuActions::Result_StoreAndApply);
        EXPECT_STREQ(s->Get("scaling").CStr(), c.stored) << "typed '" << c.typed << "'";
        EXPECT_EQ(l->GetVariable("scaling").ToInt(), c.shown) << "typed '" << c.typed << "'";
    }
    // Right on the focused scaling row (the third; the page opens on the first) moves to the next
    // choice and stores its word.
    s->Set("scaling", "smooth");
    BindSettings();
    for (int i = 0; i < 2; ++i) Press(GameManager::Nav_Down);
    Press(GameManager::Nav_Right);
    Step(1.0 / 60.0);
    EXPECT_STREQ(s->Get("scaling").CStr(), "nearest");
    EXPECT_STREQ(l->GetVariable("cb_text_scaling").CStr(), "Nearest");

    // A word the program does not know (a hand-edited file) opens as the default choice.
    s->Set("scaling", "bilinear-ish");
    BindSettings();
    EXPECT_EQ(l->GetVariable("scaling").ToInt(), 0);
    EXPECT_STREQ(l->GetVariable("cb_text_scaling").CStr(), "Sharp fill");
    // Both directions of the runtime's table agree.
    for (int i = 0; i < kv::scalingCount; ++i) EXPECT_EQ(kv::scalingFromName(kv::scalingName(i)), i);
    EXPECT_STREQ(kv::scalingName(9), "sharp");
    EXPECT_EQ(kv::scalingFromName(nullptr), kv::scalingSharp);
}

TEST_F(MenuTest, CaptureBindsP1FireAndAnAbandonedCaptureKeepsTheOldBinding) {
    ToMainPage();
    OpenPage(MenuActions::Result_Controls, Page_Controls);
    OpenPage(MenuActions::Result_ControlsP1, Page_ControlsP1);
    Input* input = manager->GetInput();
    EXPECT_STREQ(PageLayout()->GetVariable("edittxtFire").CStr(), "Right Ctrl");
    Push(6104);
    ASSERT_TRUE(input->IsCapturing());
    EXPECT_STREQ(PageLayout()->GetVariable("edittxtFire").CStr(), "") << "the emptied binding shows while capturing";
    EXPECT_STREQ(PageLayout()->GetVariable("capture").CStr(), "Fire") << "the row that asks for the new input";
    Step(1.0 / 60.0);  // a pass without device events: the capture is ready
    DeviceEvent space = {};
    space.code = 0x39;
    space.kind = DeviceEvent::Key;
    space.SetName("Space");
    input->HandleDeviceEvent(space);
    Step(1.0 / 60.0);
    EXPECT_FALSE(input->IsCapturing());
    EXPECT_EQ(input->GetTrigger(4)->binding.code, 0x39u);
    EXPECT_STREQ(PageLayout()->GetVariable("edittxtFire").CStr(), "Space");
    EXPECT_STREQ(PageLayout()->GetVariable("capture").CStr(), "");

    // Armed again, then the page is left before any key: the binding made before stays.
    Push(6104);
    ASSERT_TRUE(input->IsCapturing());
    Push(MenuActions::Result_Controls);
    EXPECT_FALSE(input->IsCapturing());
    EXPECT_EQ(input->GetTrigger(4)->binding.code, 0x39u);
    EXPECT_STREQ(input->GetTrigger(4)->binding.name, "Space");
    // Picking another trigger while one is armed gives the first back as well.
    Run(0.6);
    OpenPage(MenuActions::Result_ControlsP2, Page_ControlsP2);
    Push(6200);  // p2up
    Push(6204);  // p2fire instead
    EXPECT_STREQ(input->GetTrigger(8)->binding.name, "W");
    EXPECT_STREQ(PageLayout()->GetVariable("edittxtUp").CStr(), "W");
    EXPECT_STREQ(PageLayout()->GetVariable("edittxtFire").CStr(), "");
}

// A trigger bound to a button of a plugged-in pad shows the pad's name for it, not the joystick
// numbers it was stored with.
TEST_F(MenuTest, ControlsPageNamesPadBindingsByThePad) {
    DirectInput devices;
    ASSERT_TRUE(devices.Init(nullptr));
    const int index = testpad::AttachPad("Menu Test Pad");
    ASSERT_GE(index, 0) << SDL_GetError();
    devices.Poll();
    ASSERT_NE(devices.GamePad(0), nullptr);
    MenuActions::SetPadDevices(&devices);

    Input* input = manager->GetInput();
    DeviceEvent& fire = input->GetTrigger(4)->binding;
    fire.Clear();
    fire.code = 1u << 0;  // the pad's A
    fire.kind = DeviceEvent::JoystickButton;
    fire.device = devices.GamePad(0)->DeviceValue();
    fire.SetName("Joy 1 Btn. 1");
    DeviceEvent& nova = input->GetTrigger(5)->binding;
    nova.Clear();
    nova.code = 1u << 9;  // a button of a pad that is not plugged in, stored without a name
    nova.kind = DeviceEvent::JoystickButton;
    nova.device = devices.GamePad(0)->DeviceValue() + 1;
    DeviceEvent& slow = input->GetTrigger(6)->binding;  // a key whose name reads like an assignment
    slow.Clear();
    slow.code = 0x0C;
    slow.SetName("-");
    ToMainPage();
    OpenPage(MenuActions::Result_Controls, Page_Controls);
    OpenPage(MenuActions::Result_ControlsP1, Page_ControlsP1);
    EXPECT_STREQ(PageLayout()->GetVariable("edittxtFire").CStr(), "Pad 1 A");
    EXPECT_STREQ(PageLayout()->GetVariable("edittxtNova").CStr(), "Joy Btn. 10");
    EXPECT_STREQ(PageLayout()->GetVariable("edittxtUp").CStr(), "Up");
    EXPECT_STREQ(PageLayout()->GetVariable("edittxtSlow").CStr(), "-");

    MenuActions::SetPadDevices(nullptr);
    for (int i = SDL_NumJoysticks(); i-- > 0;)
        if (SDL_JoystickIsVirtual(i)) SDL_JoystickDetachVirtual(i);
    devices.Release();
}

// Each player's controls page also holds that player's auto fire and mouse speed: changed on the
// page, checked against their ranges, and written to settings.dat.
TEST_F(MenuTest, PlayerOptionsOnTheControlsPagesLandInSettingsDat) {
    Settings* s = manager->GetSettings();
    ToMainPage();
    OpenPage(MenuActions::Result_Controls, Page_Controls);
    OpenPage(MenuActions::Result_ControlsP2, Page_ControlsP2);
    Layout* l = PageLayout();
    EXPECT_STREQ(l->GetVariable("auto2").CStr(), "2");
    EXPECT_STREQ(l->GetVariable("cb_text_auto2").CStr(), "Hold to fire");
    EXPECT_FALSE(l->HasVariable("auto1")) << "player 2's page holds only player 2's options";
    // Keys: eight actions, then auto fire (the ninth row) and mouse speed (the tenth); the page
    // opens on the first.
    for (int i = 0; i < 8; ++i) Press(GameManager::Nav_Down);
    Press(GameManager::Nav_Right);
    Step(1.0 / 60.0);
    EXPECT_STREQ(s->Get("auto2").CStr(), "0") << "hold to fire wraps round to tap to fire";
    EXPECT_STREQ(l->GetVariable("cb_text_auto2").CStr(), "Tap to fire");
    Press(GameManager::Nav_Down);
    Press(GameManager::Nav_Right);
    Press(GameManager::Nav_Right);
    Step(1.0 / 60.0);
    EXPECT_NEAR(s->Get("slival_factor2").ToFloat(), 0.2, 1e-5);
    EXPECT_STREQ(s->Get("auto1").CStr(), "2") << "player 1's options stay";

    // What the widgets may write, and what is kept.
    struct Case {
        const char* key;
        const char* typed;
        const char* stored;
    } cases[] = {{"auto2", "1", "1"},
                 {"auto2", "3", "2"},
                 {"auto2", "0.5", "2"},
                 {"slival_factor2", "1", "1"},
                 {"slival_factor2", "0.75", "0.75"},
                 {"slival_factor2", "1.5", "0"},
                 {"slival_factor2", "-0.1", "0"},
                 {"slival_factor2", "nan", "0"}};
    for (const Case& c : cases) {
        l->SetVariable(c.key, c.typed, false);
        Push(MenuActions::Result_StoreAndApply);
        EXPECT_STREQ(s->Get(c.key).CStr(), c.stored) << c.key << " = " << c.typed;
    }
    l->SetVariable("auto2", "1", false);
    l->SetVariable("slival_factor2", "0.6", false);
    Push(MenuActions::Result_ApplyAudio);  // the slider's result stores without the audio
    s->Save();
    FILE* f = fopen(PathBuilder::Instance().GetPath("settings.dat", Root_Data), "rb");
    ASSERT_NE(f, nullptr);
    char text[8192] = {};
    const size_t n = fread(text, 1, sizeof text - 1, f);
    fclose(f);
    const std::string file(text, n);
    EXPECT_NE(file.find("<auto2 value=\"1\"/>"), std::string::npos) << file;
    EXPECT_NE(file.find("<slival_factor2 value=\"0.6\"/>"), std::string::npos) << file;
    EXPECT_NE(file.find("<auto1 value=\"2\"/>"), std::string::npos) << file;
}

TEST_F(MenuTest, LeaderboardPageShowsTheChosenTableAndFallsBackToTableZero) {
    Leaderboards* boards = manager->GetLeaderboards();
    ToMainPage();
    OpenPage(MenuActions::Result_Scores, Page_Scores);
    OpenPage(1005, Page_Leaderboard);
    EXPECT_STREQ(PageLayout()->GetVariable("headertext").CStr(), "DUAL - LIEUTENANT");
    const Leaderboard_TableEntry* first = boards->EntryAt(boards->TableByIndex(5), 1, true);
    ASSERT_NE(first, nullptr);
    StringDyn row;
    SubState_Menu_Leaderboard::FormatRow(row, 1, first->name.CStr(), first->score);
    EXPECT_STREQ(PageLayout()->GetVariable("desc1").CStr(), row.CStr());

    MenuActions::SelectTable(42);
    static_cast<SubState_Menu_Leaderboard*>(Page())->Refresh(nullptr);
    EXPECT_STREQ(PageLayout()->GetVariable("headertext").CStr(), "CADET");
}

// The leaderboard rows also come in three columns, from the local list and from the online one,
// and a name is shown as it was entered even when it starts like an assignment.
TEST_F(MenuTest, LeaderboardRowsComeInColumnsForTheLocalAndTheOnlineList) {
    Leaderboards* boards = manager->GetLeaderboards();
    ToMainPage();
    OpenPage(MenuActions::Result_Scores, Page_Scores);
    OpenPage(1002, Page_Leaderboard);
    Layout* l = PageLayout();
    Leaderboard_Table* table = boards->TableByIndex(2);
    const Leaderboard_TableEntry* local = boards->EntryAt(table, 3, true);
    ASSERT_NE(local, nullptr);
    EXPECT_STREQ(l->GetVariable("rank3").CStr(), "3.");
    EXPECT_STREQ(l->GetVariable("name3").CStr(), local->name.CStr());
    StringDyn digits;
    digits.Format("%08u", unsigned(local->score));
    EXPECT_STREQ(l->GetVariable("score3").CStr(), digits.CStr());

    // Online scores on, with a service that takes the request and does not answer yet, and a
    // registered player: the page turns to the online list, which arrives later.
    LoopbackHttp service([](const std::string&) {
        LoopbackHttp::Answer a;
        a.silent = true;
        return a;
    });
    manager->GetSettings()->Set("online_score_url", service.Base().c_str());
    boards->SetPlayerFields("KORVANE", "pilot@example.org");
    manager->GetSettings()->Set("onlinescores", "1");
    Step(1.0 / 60.0);
    EXPECT_STREQ(l->GetVariable("name1").CStr(), "") << "nothing online yet";
    EXPECT_STREQ(l->GetVariable("rank1").CStr(), "");
    EXPECT_STREQ(l->GetVariable("onlinenote").CStr(), "Fetching the online table...");
    const struct {
        const char* name;
        uint32_t score;
    } online[] = {{"-X-", 4200000}, {"$ACE", 3100000}, {"Zed the Magnificent", 2000000}, {"=7", 10}};
    for (unsigned i = 0; i < 4; ++i) {
        Leaderboard_TableEntry e;
        e.name.Set(online[i].name);
        e.score = online[i].score;
        e.date = 1700000000u + i;
        boards->AddOnlineEntry(table, e, i + 1);
    }
    boards->tableReady(table);
    const char* shown[][3] = {{"1.", "-X-", "04200000"},
                              {"2.", "$ACE", "03100000"},
                              {"3.", "Zed the Mag", "02000000"},
                              {"4.", "=7", "00000010"},
                              {"", "", ""}};
    StringDyn name;
    for (unsigned i = 0; i < 5; ++i) {
        const char* columns[] = {"rank%u", "name%u", "score%u"};
        for (unsigned c = 0; c < 3; ++c) {
            name.Format(columns[c], i + 1);
            EXPECT_STREQ(l->GetVariable(name.CStr()).CStr(), shown[i][c]) << name.CStr();
        }
    }
    EXPECT_STREQ(l->GetVariable("desc1").CStr(), "  1. -X-         04200000") << "the single-text row stays";
    manager->GetSettings()->Set("onlinescores", "0");
}

// A row with a kept game behind it is marked and shows that game on the play screen; the page
// comes back afterwards. A row without one, or with a damaged file, says so and goes nowhere.
TEST_F(MenuTest, LeaderboardRowsLeadToTheReplaysBehindThem) {
    Leaderboards* boards = manager->GetLeaderboards();
    Leaderboard_Table* table = boards->TableByIndex(5);
    ASSERT_NE(table, nullptr);
    const std::string folder = PlayRecording::DefaultFolder();
    replay::Replay game;
    game.players = 2;
    game.difficulty = 1;
    game.date = 1797145200;
    const std::string kept = replay::SaveToFolder(folder, game);
    const std::string damaged = replay::SaveToFolder(folder, game);
    ASSERT_FALSE(kept.empty());
    ASSERT_FALSE(damaged.empty());
    const Leaderboard_TableEntry* first = boards->EntryAt(table, 1, true);
    const Leaderboard_TableEntry* third = boards->EntryAt(table, 3, true);
    ASSERT_TRUE(first && third);
    ASSERT_TRUE(replay::LinkEntry(folder, 5, first->score, first->name.CStr(), kept));
    ASSERT_TRUE(replay::LinkEntry(folder, 5, third->score, third->name.CStr(), damaged));
    FILE* f = fopen(damaged.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    fputs("XX", f);
    fclose(f);

    ToMainPage();
    OpenPage(MenuActions::Result_Scores, Page_Scores);
    OpenPage(1005, Page_Leaderboard);
    StringDyn row;
    SubState_Menu_Leaderboard::FormatRow(row, 1, first->name.CStr(), first->score);
    EXPECT_EQ(std::string(PageLayout()->GetVariable("desc1").CStr()),
              std::string(row.CStr()) + SubState_Menu_Leaderboard::ReplayMark);
    EXPECT_STREQ(PageLayout()->GetVariable("mark1").CStr(), "replay") << "the column layout's mark";
    const Leaderboard_TableEntry* second = boards->EntryAt(table, 2, true);
    SubState_Menu_Leaderboard::FormatRow(row, 2, second->name.CStr(), second->score);
    EXPECT_STREQ(PageLayout()->GetVariable("desc2").CStr(), row.CStr());
    EXPECT_STREQ(PageLayout()->GetVariable("mark2").CStr(), "");

    Push(SubState_Menu_Leaderboard::WatchRow0 + 2);
    EXPECT_EQ(manager->Requested(), nullptr);
    EXPECT_STREQ(PageLayout()->GetVariable("replaynote").CStr(), "No replay for this entry");
    Push(SubState_Menu_Leaderboard::WatchRow0 + 3);
    EXPECT_EQ(manager->Requested(), nullptr);
    EXPECT_EQ(std::string(PageLayout()->GetVariable("replaynote").CStr()).find("The replay cannot be shown: "), 0u);
    EXPECT_FALSE(InGame::WatchRequested());

    Push(SubState_Menu_Leaderboard::WatchRow0 + 1);
    ASSERT_NE(manager->Requested(), nullptr);
    EXPECT_EQ(manager->Requested()->Id(), 6);
    EXPECT_TRUE(InGame::WatchRequested());
    Run(0.6);
    ASSERT_EQ(manager->CurrentId(), 6);
    // The play screen's stand-in does not take the request; the real one does at its start.
    InGame::CancelWatch();
    manager->RequestSwitch(2);
    Run(1.5);
    ASSERT_EQ(manager->CurrentId(), 2);
    ASSERT_NE(Page(), nullptr);
    EXPECT_EQ(Page()->Id(), Page_Leaderboard);
}

// The pages over the play screen, with a stand-in play screen whose main layout holds the
// on-screen button positions.
TEST_F(MenuTest, PlayScreenPagesPlaceButtonsAndEnterTheRankedName) {
    GameState* play = others[3];
    ASSERT_EQ(play->Id(), 6);
    InGameMenuPages pages(nullptr);
    pages.RegisterPages(play);
    const int order[] = {13, 14, 15, 16, 17, 18, 19, 20, 21};
    ASSERT_EQ(play->SubStates().Count(), 9u);
    for (unsigned i = 0; i < 9; ++i) EXPECT_EQ(play->SubStates().At(i)->Id(), order[i]) << i;

    Step(1.0 / 60.0);
    manager->RequestSwitch(6);
    Run(0.6);
    ASSERT_EQ(manager->Current(), play);
    Layout* screen = new Layout(nullptr, nullptr, nullptr);
    play->SetLayout(GameState::Slot_Main, screen);
    screen->SetVariable("xfire1", "=312.400000", true);
    screen->SetVariable("yfire1", "=600", true);
    screen->SetVariable("xnova1", "=99999", true);  // dragged off any screen: not kept
    screen->SetVariableInt("config", 0);

    play->SubStates().RequestSwitch(Page_ButtonConfig);
    Run(0.3);
    ASSERT_NE(play->SubStates().Current(), nullptr);
    EXPECT_EQ(screen->GetVariable("config").ToInt(), 1) << "the play layout shows its buttons for dragging";
    play->SubStates().RequestSwitch(-1);
    Settings* s = manager->GetSettings();
    EXPECT_STREQ(s->Get("xfire1").CStr(), "312");
    EXPECT_STREQ(s->Get("yfire1").CStr(), "600");
    EXPECT_STREQ(s->Get("xnova1").CStr(), "-1");
    EXPECT_EQ(screen->GetVariable("config").ToInt(), 0);

    // A ranked score: the page opens, a name is typed, the page closes and the entry is in.
    Leaderboards* boards = manager->GetLeaderboards();
    Leaderboard_Table* table = boards->TableByIndex(2);
    Leaderboard_Score score;
    score.score = 123457;
    score.date = 1700000000u;
    pages.SetRankedScore(table, 6, score);
    play->SubStates().RequestSwitch(Page_EnterName);
    Run(0.3);
    GameState* page = play->SubStates().Current();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->Id(), Page_EnterName);
    page->GetLayout(GameState::Slot_Main)->SetVariable("edittxtname", "=  Zed the Magnificent", false);
    play->SubStates().RequestSwitch(-1);
    const Leaderboard_TableEntry* e = boards->EntryAt(table, 6, true);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->score, 123457u);
    EXPECT_STREQ(e->name.CStr(), "Zed the Mag");
    // Closing the page again enters nothing twice.
    play->SubStates().RequestSwitch(Page_EnterName);
    Run(0.3);
    play->SubStates().RequestSwitch(-1);
    EXPECT_EQ(boards->EntryAt(table, 7, true)->score, 80000u);

    // A score below the shown ranks is not handed to the page: closing the page after it enters
    // nothing.
    Leaderboard_Score low;
    low.score = 5;
    low.date = 1700000001u;
    pages.SetRankedScore(table, 13, low);
    play->SubStates().RequestSwitch(Page_EnterName);
    Run(0.3);
    ASSERT_NE(play->SubStates().Current(), nullptr);
    play->SubStates().Current()->GetLayout(GameState::Slot_Main)->SetVariable("edittxtname", "=Low", false);
    play->SubStates().RequestSwitch(-1);
    for (unsigned rank = 1; rank <= 1000; ++rank) {
        const Leaderboard_TableEntry* entry = boards->EntryAt(table, rank, true);
        if (!entry) break;
        EXPECT_STRNE(entry->name.CStr(), "Low") << rank;
    }
}

TEST_F(MenuTest, AudioPageAppliesSlidersWith9998AndStoresAndPlaysTheTuneWith9999) {
    ToMainPage();
    OpenPage(MenuActions::Result_Options, Page_Options);
    OpenPage(MenuActions::Result_Audio, Page_Audio);
    Settings* s = manager->GetSettings();
    Layout* l = PageLayout();
    EXPECT_STREQ(l->GetVariable("cb_text_tune").CStr(), l->GetVariable("cb_t_tune_0").CStr());
    l->SetVariable("slival_music", "=0.25", false);
    l->SetVariableInt("tune", 2);
    Push(MenuActions::Result_ApplyAudio);
    EXPECT_FLOAT_EQ(s->MusicVolume(), 0.25f);
    EXPECT_EQ(menu->Tune(), 0) << "9998 applies the sliders only";
    l->SetVariable("slival_sound", "=0.5", false);
    l->SetVariable("slival_music", "=7", false);  // not a volume: the stored one stays
    Push(MenuActions::Result_StoreAndApply);
    EXPECT_FLOAT_EQ(s->SoundVolume(), 0.5f);
    EXPECT_FLOAT_EQ(s->MusicVolume(), 0.25f);
    EXPECT_EQ(menu->Tune(), 2) << "9999 plays the chosen tune";
    EXPECT_STREQ(l->GetVariable("cb_text_tune").CStr(), l->GetVariable("cb_t_tune_2").CStr());
    EXPECT_FLOAT_EQ(float(l->GetVariable("slival_music").ToFloat()), 0.25f) << "the slider shows what was kept";
}

// A tune chosen on the audio page plays at once; back from a game the title music starts again
// from the first tune, as it does after the intro.
TEST_F(MenuTest, BackFromPlayTheTitleMusicStartsFromTheFirstTuneAgain) {
    ToMainPage();
    OpenPage(MenuActions::Result_Options, Page_Options);
    OpenPage(MenuActions::Result_Audio, Page_Audio);
    PageLayout()->SetVariableInt("tune", 3);
    Push(MenuActions::Result_StoreAndApply);
    ASSERT_EQ(menu->Tune(), 3);
    // Only the four tunes there are: a larger number is not taken.
    PageLayout()->SetVariableInt("tune", MenuSettings::TitleTunes);
    Push(MenuActions::Result_StoreAndApply);
    EXPECT_EQ(menu->Tune(), 3);

    manager->RequestSwitch(6);
    Run(0.6);
    ASSERT_EQ(manager->Current()->Id(), 6);
    manager->RequestSwitch(Menu::Id);
    Run(0.05);
    ASSERT_EQ(manager->Current(), menu);
    EXPECT_TRUE(menu->StartMusicPending());
    EXPECT_EQ(menu->Tune(), 0);
}

// Each row of the graphics page explains itself while it has the focus; a row without a help
// text, or no focus, shows none.
TEST_F(MenuTest, GraphicsRowsShowTheirHelpWhileFocused) {
    ToMainPage();
    OpenPage(MenuActions::Result_Options, Page_Options);
    OpenPage(MenuActions::Result_Graphics, Page_Graphics);
    Layout* l = PageLayout();
    Step(1.0 / 60.0);
    std::set<std::string> seen;
    for (int i = 0; i < 13; ++i) {
        Press(GameManager::Nav_Down);
        const Layout_AnimationItem* focused = l->FocusedItem();
        ASSERT_NE(focused, nullptr);
        const std::string help = l->GetVariable("helptext").CStr();
        for (const char* key : {"highquality", "gfxfilter", "scaling", "zoom1", "hertz"}) {
            if (focused->Name() != NameHash((std::string("r_") + key).c_str())) continue;
            EXPECT_EQ(help, l->GetVariable((std::string("help_") + key).c_str()).CStr()) << key;
            EXPECT_GT(help.size(), 20u) << key;
            seen.insert(key);
        }
        if (focused->Name() == NameHash("b_back")) {
            EXPECT_EQ(help, "") << "the Back button has no help";
        }
    }
    EXPECT_EQ(seen.size(), 5u) << "the walk reached every row with jargon";
}

// Sliders say their value: the volumes in per cent, the mouse speed in per cent of the normal
// speed (the stored 0 is the normal speed, not "off").
TEST_F(MenuTest, SlidersShowTheirValue) {
    ToMainPage();
    OpenPage(MenuActions::Result_Options, Page_Options);
    OpenPage(MenuActions::Result_Audio, Page_Audio);
    Layout* l = PageLayout();
    struct Case {
        const char* value;
        const char* shown;
    } volumes[] = {{"=0", "0 %"}, {"=0.8", "80 %"}, {"=0.999", "100 %"}, {"=1", "100 %"}};
    for (const Case& c : volumes) {
        l->SetVariable("slival_music", c.value, false);
        Step(1.0 / 60.0);
        EXPECT_STREQ(l->GetVariable("txt_music").CStr(), c.shown) << c.value;
    }
    OpenPage(MenuActions::Result_Options, Page_Options);
    OpenPage(MenuActions::Result_Controls, Page_Controls);
    OpenPage(MenuActions::Result_ControlsP1, Page_ControlsP1);
    l = PageLayout();
    Step(1.0 / 60.0);
    EXPECT_STREQ(l->GetVariable("txt_speed").CStr(), "100 %") << "the default is the normal speed";
    l->SetVariable("slival_factor1", "=1", false);
    Step(1.0 / 60.0);
    EXPECT_STREQ(l->GetVariable("txt_speed").CStr(), "300 %");
}

TEST_F(MenuTest, AchievementsHeadingAndLoginAnswers) {
    Leaderboards* boards = manager->GetLeaderboards();
    boards->Unlock(boards->AchievementByIndex(3), false);
    ToMainPage();
    OpenPage(MenuActions::Result_Scores, Page_Scores);
    OpenPage(MenuActions::Result_Achievements, Page_Achievements);
    EXPECT_STREQ(PageLayout()->GetVariable("headertext").CStr(), "Achievements unlocked: 1 of 36");
    EXPECT_FLOAT_EQ(float(PageLayout()->GetVariable("fade3").ToFloat()), 1.0f);
    EXPECT_FLOAT_EQ(float(PageLayout()->GetVariable("fade4").ToFloat()), 0.35f);
    EXPECT_STREQ(PageLayout()->GetVariable("desc0").CStr(), boards->AchievementByIndex(0)->Title().CStr());
    Press(GameManager::Nav_Back);
    Run(0.6);
    ASSERT_EQ(Page()->Id(), Page_Scores);

    OpenPage(MenuActions::Result_LoginOrLogout, Page_Login);
    ASSERT_TRUE(boards->serviceAnswer.IsSet());
    boards->serviceAnswer(0, StringDyn("That address is not valid"));
    Run(3.0);
    ASSERT_NE(Page(), nullptr);
    EXPECT_EQ(Page()->Id(), Page_Login) << "a refusal leaves the page open";
    EXPECT_STREQ(PageLayout()->GetVariable("servermsg").CStr(), "Refused: That address is not valid")
        << "a refusal says so before the service's reason";
    boards->serviceAnswer(1, StringDyn("Welcome"));
    Run(1.5);
    EXPECT_EQ(Page()->Id(), Page_Login);
    Run(1.2);
    ASSERT_NE(Page(), nullptr);
    EXPECT_EQ(Page()->Id(), Page_Scores) << "accepted: the page closes two seconds later";
    EXPECT_FALSE(boards->serviceAnswer.IsSet());
}

// Every page's controls, in reading order, and the one it opens on. Down from the opening focus
// visits each control once and comes back to it; Up does the same the other way.
struct PageFocus {
    int result;  // what opens the page from the title menu (0: a play screen page, opened alone)
    const char* layout;
    const char* opensOn;
    std::vector<const char*> controls;
};

void WalkFocus(const PageFocus& p, const std::function<Layout*()>& page, const std::function<void(int)>& press) {
    const std::vector<const char*>& c = p.controls;
    auto Focused = [&]() -> std::string {
        Layout* l = page();
        Layout_AnimationItem* f = l ? l->FocusedItem() : nullptr;
        for (const char* name : c)
            if (f && f->Name() == NameHash(name)) return name;
        return f ? "(another item)" : "(none)";
    };
    ASSERT_EQ(Focused(), p.opensOn) << p.layout << ": the focus shows from the page's first frame";
    size_t at = 0;
    while (at < c.size() && std::string(c[at]) != p.opensOn) ++at;
    for (int dir : {+1, -1}) {
        std::vector<std::string> seen;
        for (size_t i = 0; i < c.size(); ++i) {
            press(dir > 0 ? GameManager::Nav_Down : GameManager::Nav_Up);
            at = (at + c.size() + size_t(dir)) % c.size();
            seen.push_back(Focused());
            EXPECT_EQ(seen.back(), c[at]) << p.layout << (dir > 0 ? ": down " : ": up ") << i + 1;
        }
        std::vector<std::string> sorted(seen);
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end()) << p.layout << ": a control seen twice";
    }
}

const std::vector<const char*> kKeyRows = {"r_up",   "r_down", "r_left", "r_right", "r_fire", "r_nova",
                                           "r_slow", "r_fast", "r_auto", "r_speed", "b_back"};

TEST_F(MenuTest, EveryPagesFocusWalksEachControlOnceInReadingOrderBothWays) {
    // Without a score server (as here) the online controls are not offered.
    const PageFocus pages[] = {
        {MenuActions::Result_MainPage,
         "layout_menu_main.xml",
         "b_play",
         {"b_play", "b_howto", "b_scores", "b_options", "b_quit"}},
        {MenuActions::Result_AskQuit, "layout_menu_quit.xml", "b_no", {"b_no", "b_yes"}},
        {MenuActions::Result_Gameplay,
         "layout_menu_gameplay.xml",
         "b_start",
         {"r_mode", "r_difficulty", "b_start", "b_online", "b_back"}},
        {MenuActions::Result_Online, "layout_menu_online.xml", "b_host", {"b_host", "b_join", "b_back"}},
        {MenuActions::Result_OnlineJoinPage,
         "layout_menu_online_join.xml",
         "e_target",
         {"e_target", "b_join", "b_back"}},
        {MenuActions::Result_Options,
         "layout_menu_options.xml",
         "b_graphics",
         {"b_graphics", "b_audio", "b_controls", "b_back"}},
        {MenuActions::Result_Graphics,
         "layout_menu_graphics.xml",
         "r_highquality",
         {"r_highquality", "r_gfxfilter", "r_scaling", "r_scanline", "r_shadows", "r_fullscreen", "r_vsync", "r_hertz",
          "r_showfps", "r_skip", "r_zoom1", "b_back"}},
        {MenuActions::Result_Audio, "layout_menu_audio.xml", "r_music", {"r_music", "r_sound", "r_tune", "b_back"}},
        {MenuActions::Result_Controls, "layout_menu_controls.xml", "b_p1", {"b_p1", "b_p2", "b_back"}},
        {MenuActions::Result_ControlsP1, "layout_menu_controls_p1.xml", "r_up", kKeyRows},
        {MenuActions::Result_ControlsP2, "layout_menu_controls_p2.xml", "r_up", kKeyRows},
        {MenuActions::Result_Scores,
         "layout_menu_scores.xml",
         "b_one0",
         {"b_one0", "b_two0", "b_one1", "b_two1", "b_one2", "b_two2", "b_one3", "b_two3", "b_ach", "b_back"}},
        {MenuActions::Result_Achievements, "layout_achievements.xml", "b_back", {"b_back"}},
        {MenuActions::Result_Leaderboard0,
         "layout_leaderboard.xml",
         "b_back",
         {"pick1", "pick2", "pick3", "pick4", "pick5", "pick6", "pick7", "pick8", "pick9", "pick10", "pick11", "pick12",
          "b_back"}},
        {MenuActions::Result_LoginOrLogout, "layout_login.xml", "e_user", {"e_user", "e_mail", "b_register", "b_back"}},
        // The pause page and its own pages over the play screen.
        {0,
         "layout_menu_options_ingame.xml",
         "b_resume",
         {"b_resume", "b_graphics", "b_audio", "b_controls", "b_place", "b_leave"}},
        {0, "layout_menu_audio_ingame.xml", "r_music", {"r_music", "r_sound", "b_back"}},
        {0, "layout_menu_buttonconfig.xml", "b_done", {"b_done", "r_touch"}},
        {0, "layout_menu_buttonconfig2.xml", "b_done", {"b_done", "r_touch"}},
    };
    ToMainPage();
    for (const PageFocus& p : pages) {
        SCOPED_TRACE(p.layout);
        if (p.result == 0) {
            // Alone, driven by the manager's input as its owner would.
            Layout alone(nullptr, nullptr, nullptr);
            ASSERT_TRUE(alone.Load(p.layout));
            alone.Start();
            alone.GotoAnimation("main");
            auto Pass = [&](int nav) {
                manager->Navigate(nav);
                manager->GetInput()->Update();
                alone.Update(1.0f / 60.0f, manager->GetInput());
            };
            Pass(0);
            WalkFocus(
                p, [&]() { return &alone; },
                [&](int nav) {
                    Pass(nav);
                    Pass(0);
                });
            continue;
        }
        Push(p.result);
        Run(0.6);
        ASSERT_NE(Page(), nullptr);
        ASSERT_STREQ(PageLayout()->FileName().CStr(), p.layout);
        WalkFocus(
            p, [&]() { return PageLayout(); }, [&](int nav) { Press(nav); });
    }
}

// Back from a page (its Escape) puts the focus on the control that opened it, on each page of
// the way back, however deep the way went; the main page's rows are reached by keys alone.
TEST_F(MenuTest, BackFromAPageFocusesTheControlThatOpenedIt) {
    const std::vector<std::vector<const char*>> ways = {
        {"b_options", "b_controls", "b_p2"},
        {"b_options", "b_audio"},
        {"b_scores", "b_ach"},
        {"b_scores", "b_two1"},
        {"b_play", "b_online", "b_join"},
        {"b_howto"},  // a screen of its own: the main page comes back with its opening focus
    };
    ToMainPage();
    auto Focused = [&]() -> uint32_t {
        const Layout_AnimationItem* f = PageLayout() ? PageLayout()->FocusedItem() : nullptr;
        return f ? f->Name() : 0u;
    };
    for (const std::vector<const char*>& way : ways) {
        SCOPED_TRACE(way.back());
        std::vector<int> pages;
        for (const char* control : way) {
            pages.push_back(Page()->Id());
            for (int i = 0; i < 20 && Focused() != NameHash(control); ++i) Press(GameManager::Nav_Down);
            ASSERT_EQ(Focused(), NameHash(control)) << control << " is reached by Down";
            Press(GameManager::Nav_Confirm);
            Run(0.6);
            if (std::string(control) == "b_howto") break;
            ASSERT_NE(Page(), nullptr);
            ASSERT_NE(Page()->Id(), pages.back()) << control << " opened another page";
        }
        if (std::string(way.back()) == "b_howto") {
            ASSERT_EQ(manager->Current()->Id(), 3) << "how to play";
            manager->RequestSwitch(Menu::Id);
            Run(1.0);
            ASSERT_NE(Page(), nullptr);
            ASSERT_EQ(Page()->Id(), Page_Main);
            EXPECT_EQ(Focused(), NameHash("b_play")) << "back from another screen the page opens as usual";
            continue;
        }
        for (size_t i = way.size(); i-- > 0;) {
            Press(GameManager::Nav_Back);
            Run(0.6);
            ASSERT_NE(Page(), nullptr);
            ASSERT_EQ(Page()->Id(), pages[i]);
            EXPECT_EQ(Focused(), NameHash(way[i])) << "back on page " << pages[i];
        }
        // Opened afresh from the main page, a page starts on its first control again.
        if (way.size() > 1) {
            Press(GameManager::Nav_Confirm);
            Run(0.6);
            ASSERT_EQ(Page()->Id(), pages[1]);
            EXPECT_NE(Focused(), NameHash(way[1])) << "a page opened going on starts where it always starts";
            Press(GameManager::Nav_Back);
            Run(0.6);
            ASSERT_EQ(Page()->Id(), Page_Main);
        }
    }
}

// The menu heard, measured on the mixed output: each focus move makes a tick, and the
// confirmation its click, that stands out of the title music within a tenth of a second of the
// key. The menu's sounds are bright and the song's energy lies low, so the measure is taken above
// 2 kHz: there the sound must rise at least 6 dB over the song's mean level and above the song's
// own loudest moments of the half second before the key.
TEST_F(MenuTest, FocusMovesTickAndConfirmClicksOverTheMusic) {
    ASSERT_TRUE(kWaveOutput);
    ToMainPage();
    // Full volumes, whatever an earlier test stored.
    manager->GetSettings()->SetFloat("music", 1.0f);
    manager->GetSettings()->SetFloat("sound", 1.0f);
    MenuActions::ApplyAudioAndDisplay();
    ALCcontext* context = alcGetCurrentContext();
    ALCdevice* device = context ? alcGetContextsDevice(context) : nullptr;
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(alcIsExtensionPresent(device, "ALC_SOFT_device_clock"));
    auto clockOf = reinterpret_cast<LPALCGETINTEGER64VSOFT>(alcGetProcAddress(device, "alcGetInteger64vSOFT"));
    // The output frame the device has mixed up to now.
    auto Frame = [&]() -> size_t {
        ALCint64SOFT ns = 0;
        clockOf(device, ALC_DEVICE_CLOCK_SOFT, 1, &ns);
        return size_t(double(ns) / 1e9 * altest::kRate);
    };
    // The game runs at the device's pace, so the music streams as it would in play.
    auto Play = [&](double seconds) {
        const size_t until = Frame() + size_t(seconds * altest::kRate);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (Frame() < until && std::chrono::steady_clock::now() < deadline) {
            Step(1.0 / 60.0);
            std::this_thread::sleep_for(std::chrono::milliseconds(8));
        }
    };
    // A key in one pass and its release in the next; the frame mixed when the pass began.
    auto Key = [&](int code) {
        manager->Navigate(code);
        const size_t at = Frame();
        Step(1.0 / 60.0);
        manager->Navigate(0);
        Step(1.0 / 60.0);
        return at;
    };
    Play(2.0);
    std::vector<size_t> keys;
    for (int i = 0; i < 3; ++i) {
        keys.push_back(Key(GameManager::Nav_Down));
        Play(0.7);
    }
    keys.push_back(Key(GameManager::Nav_Confirm));  // Options, three rows below Play
    Play(0.7);
    ASSERT_EQ(Page()->Id(), Page_Options);
    GameManager::Destroy();  // the capture is complete once its device is closed
    manager = GameManager::Instance();
    manager->SetTimeSource(&time);
    const std::vector<int16_t> pcm = altest::ReadCapture();
    ASSERT_GT(pcm.size() / 2, keys.back() + altest::kRate / 2) << "the capture holds the whole tour";

    // Both channels summed, through a second-order high-pass at 2 kHz.
    const size_t frames = pcm.size() / 2;
    std::vector<double> high(frames);
    {
        const double w = 2.0 * M_PI * 2000.0 / altest::kRate, alpha = std::sin(w) / (2.0 * std::sqrt(0.5));
        const double a0 = 1.0 + alpha, b0 = (1.0 + std::cos(w)) / 2.0 / a0, b1 = -(1.0 + std::cos(w)) / a0,
                     a1 = -2.0 * std::cos(w) / a0, a2 = (1.0 - alpha) / a0;
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (size_t i = 0; i < frames; ++i) {
            const double x = (pcm[2 * i] + pcm[2 * i + 1]) / 65536.0;
            const double y = b0 * x + b1 * x1 + b0 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            high[i] = y;
        }
    }
    auto Energy = [&](size_t from, size_t to) {
        double e = 0.0;
        for (size_t i = from; i < to; ++i) e += high[i] * high[i];
        return e / double(to - from);
    };
    const size_t ms = altest::kRate / 1000, window = 20 * ms;
    // The loudest 20 ms starting in [from, to).
    auto Loudest = [&](size_t from, size_t to) {
        double best = 0.0;
        for (size_t t = from; t < to; t += 5 * ms) best = std::max(best, Energy(t, t + window));
        return best;
    };
    const double full = altest::Rms(pcm, 0, keys[0] - altest::kRate, keys[0]);
    ASSERT_GT(20.0 * std::log10(full), -40.0) << "the title music plays under the menu";
    for (size_t i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE(i < 3 ? "move " + std::to_string(i + 1) : std::string("confirm"));
        const size_t k = keys[i];
        const double song = Energy(k - 500 * ms, k);
        const double songPeak = Loudest(k - 500 * ms, k - window);
        const double sound = Loudest(k, k + 100 * ms);
        EXPECT_GT(10.0 * std::log10(sound / song), 6.0) << "dB over the song's mean above 2 kHz";
        EXPECT_GT(sound, songPeak) << "louder than the song's loudest moment before the key";
    }
}

// ---- Online pages: no server set, a real server on 127.0.0.1, and an address nobody answers ----

class MenuOnline : public MenuTest {
protected:
    void SetUp() override {
        MenuTest::SetUp();
        status.reset(new LeaderboardOnlineStatus(manager->GetLeaderboards()));
        Layout_SetOnlineStatus(status.get());
    }
    void TearDown() override {
        Layout_SetOnlineStatus(nullptr);
        MenuTest::TearDown();
    }
    // Set once the first frame is drawn (until then every pass reads settings.dat again), and
    // before anything asks whether the game is online (asked once per run).
    void UseServer(const std::string& url) { manager->GetSettings()->Set("online_score_url", url.c_str()); }
    float Alpha(const char* item) {
        Layout_AnimationItem* ai = PageLayout() ? PageLayout()->FindAnimationItem(NameHash(item)) : nullptr;
        return ai ? ai->current.F(Ch_Alpha) : -1.0f;
    }
    // No page open reads as "(no page)", which no check expects: a failure, not a crash.
    std::string Var(const char* name) { return PageLayout() ? PageLayout()->GetVariable(name).CStr() : "(no page)"; }
    // Passes of the game loop until `done`, while the score requests run on their own thread.
    bool StepUntil(const std::function<bool()>& done, int seconds = 15) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            Step(1.0 / 60.0);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    }
    // The online account page, its fields filled, Register pressed.
    void Register(const char* name, const char* mail) {
        PageLayout()->SetVariable("edittxtusername", name, false);
        PageLayout()->SetVariable("edittxtpassword", mail, false);
        Push(MenuActions::Result_Register);
    }
    std::unique_ptr<LeaderboardOnlineStatus> status;
};

TEST_F(MenuOnline, WithoutAServerTheOnlinePagesSayWhyAndShowThisComputersScores) {
    ToMainPage();
    OpenPage(MenuActions::Result_Options, Page_Options);
    EXPECT_EQ(Alpha("r_onlinescores"), 0.0f) << "the online row is no control";
    EXPECT_GT(Alpha("w_onlinescores"), 0.0f) << "the one-line reason shows";
    OpenPage(MenuActions::Result_Scores, Page_Scores);
    EXPECT_EQ(Alpha("b_account"), 0.0f);
    EXPECT_GT(Alpha("w_account"), 0.0f);

    // Online tables chosen earlier (the setting is kept): this computer's table, and why.
    manager->GetSettings()->Set("onlinescores", "1");
    OpenPage(1002, Page_Leaderboard);
    const Leaderboard_TableEntry* local =
        manager->GetLeaderboards()->EntryAt(manager->GetLeaderboards()->TableByIndex(2), 1, true);
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(Var("name1"), local->name.CStr());
    EXPECT_EQ(Var("onlinenote"), "No score server is set: these are this computer's scores.");

    // The account page, reached all the same (a result pushed), answers Register at once.
    OpenPage(MenuActions::Result_LoginOrLogout, Page_Login);
    EXPECT_EQ(Var("servermsg"), "No score server is set: the scores stay on this computer.");
    Register("Ace", "ace@example.org");
    EXPECT_EQ(Var("servermsg"), "No score server is set: the scores stay on this computer.");
    EXPECT_FALSE(manager->GetLeaderboards()->IsRegistered());
    EXPECT_STREQ(manager->GetLeaderboards()->PlayerName().CStr(), "Ace") << "the name is kept";
}

TEST_F(MenuOnline, ARealServerRefusesWithItsReasonThenRegistersAndItsEmptyTableSaysSo) {
    const std::string folder = testtmp::MakeFolder("menu-online");
    ServerProcess server(folder + "/scores.db");
    ASSERT_NE(server.Port(), 0) << server.Log();
    ToMainPage();
    UseServer(server.Url());
    OpenPage(MenuActions::Result_Options, Page_Options);
    EXPECT_GT(Alpha("r_onlinescores"), 0.0f) << "with a server the online row is offered";
    EXPECT_EQ(Alpha("w_onlinescores"), 0.0f);
    OpenPage(MenuActions::Result_Scores, Page_Scores);
    EXPECT_GT(Alpha("b_account"), 0.0f);

    OpenPage(MenuActions::Result_LoginOrLogout, Page_Login);
    EXPECT_EQ(Var("servermsg"), "");
    Register("Ace", "not-a-mail");
    EXPECT_EQ(Var("servermsg"), "Working... asking the score server.") << "answered before the service does";
    ASSERT_TRUE(StepUntil([&] { return Var("servermsg") != "Working... asking the score server."; }));
    EXPECT_EQ(Var("servermsg"), "Refused: The mail address is not valid.") << server.Log();
    Run(2.5);
    ASSERT_NE(Page(), nullptr);
    EXPECT_EQ(Page()->Id(), Page_Login) << "a refusal keeps the page";
    EXPECT_FALSE(manager->GetLeaderboards()->IsRegistered());
    Register("", "ace@example.org");
    ASSERT_TRUE(StepUntil([&] { return Var("servermsg").rfind("Refused", 0) == 0; }));
    EXPECT_EQ(Var("servermsg"), "Refused: The name is not valid (1 to 11 characters).");

    Register("Ace", "ace@example.org");
    ASSERT_TRUE(StepUntil([&] { return Var("servermsg").rfind("Registered", 0) == 0; })) << Var("servermsg");
    EXPECT_EQ(Var("servermsg"), "Registered. Welcome, Ace.");
    EXPECT_TRUE(manager->GetLeaderboards()->IsRegistered());
    Run(2.5);
    ASSERT_NE(Page(), nullptr);
    EXPECT_EQ(Page()->Id(), Page_Scores) << "accepted: the page closes";

    // The online table of a new server: fetched, and empty.
    manager->GetSettings()->Set("onlinescores", "1");
    OpenPage(1001, Page_Leaderboard);
    ASSERT_TRUE(StepUntil([&] { return Var("onlinenote") == "The online table has no scores yet."; }))
        << Var("onlinenote");
    EXPECT_EQ(Var("name1"), "");
    server.Stop(SIGTERM);
    system(("rm -rf '" + folder + "'").c_str());
}

TEST_F(MenuOnline, AnAddressWhereNothingListensSaysNoConnection) {
    // A port that was free a moment ago: nothing listens there.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    ToMainPage();
    UseServer("http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/");
    OpenPage(MenuActions::Result_Scores, Page_Scores);
    OpenPage(MenuActions::Result_LoginOrLogout, Page_Login);
    Register("Ace", "ace@example.org");
    EXPECT_EQ(Var("servermsg"), "Working... asking the score server.");
    ASSERT_TRUE(StepUntil([&] { return Var("servermsg") != "Working... asking the score server."; }));
    EXPECT_EQ(Var("servermsg"), "No connection to the score server. Try again later.");
    EXPECT_FALSE(manager->GetLeaderboards()->IsRegistered());

    // Unregistered, online tables chosen: this computer's table and how to get the online one.
    manager->GetSettings()->Set("onlinescores", "1");
    OpenPage(MenuActions::Result_Scores, Page_Scores);
    OpenPage(1003, Page_Leaderboard);
    EXPECT_EQ(Var("onlinenote"),
              "To see the online table, register under Scores, Online account. These are this computer's scores.");
    // Registered before (the address kept from an earlier run): the fetch gets no answer.
    manager->GetLeaderboards()->SetPlayerFields("Ace", "ace@example.org");
    ASSERT_TRUE(StepUntil([&] {
        return Var("onlinenote") == "No connection to the score server: these are this computer's scores.";
    })) << Var("onlinenote");
    const Leaderboard_TableEntry* local =
        manager->GetLeaderboards()->EntryAt(manager->GetLeaderboards()->TableByIndex(3), 1, true);
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(Var("name1"), local->name.CStr()) << "the rows are this computer's";
}

TEST(MenuRows, LeaderboardRowIsTwentyFiveColumns) {
    struct Case {
        unsigned rank;
        const char* name;
        uint32_t score;
        const char* row;
    } cases[] = {
        {1, "KRV", 1000000, "  1. KRV         01000000"},
        {12, "ABCDEFGHIJKLMN", 5, " 12. ABCDEFGHIJK 00000005"},
        {100, "", 99999999, "100.             99999999"},
    };
    for (const Case& c : cases) {
        StringDyn row;
        SubState_Menu_Leaderboard::FormatRow(row, c.rank, c.name, c.score);
        EXPECT_STREQ(row.CStr(), c.row);
        EXPECT_EQ(row.Length(), 25u);
    }
}

TEST(MenuRows, TypedNamesAreCutCleanedAndNeverEmpty) {
    struct Case {
        const char* typed;
        const char* kept;
    } cases[] = {
        {"ACE", "ACE"}, {"  Jo  ", "Jo"},      {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJK"},
        {"", "PILOT"},  {"   ", "PILOT"},      {"\xe9t\xe9", "t"},
        {"a\tb", "ab"}, {"\x01\x02", "PILOT"},
    };
    for (const Case& c : cases) {
        StringDyn out;
        SubState_EnterName::CleanName(StringDyn(c.typed), out);
        EXPECT_STREQ(out.CStr(), c.kept) << "typed \"" << c.typed << "\"";
    }
}

}  // namespace

// Host and Join start the online screen with the lobby of the setting online_lobby (blanks
// around it dropped; blank is none), and Join with the field's text; a field that can be no game
// keeps the page open and says why.
TEST_F(MenuTest, OnlinePagesStartTheOnlineScreenThroughTheLobbySetOrDirectly) {
    const struct {
        const char* lobby;  // the setting
        int result;
        const char* typed;      // the join page's field (join only)
        bool starts;            // the online screen is requested
        const char* target;     // the request's target, or a piece of the page's refusal
        const char* usedLobby;  // the request's lobby
    } cases[] = {
        {"", MenuActions::Result_OnlineHost, "", true, "", ""},
        {" 127.0.0.1:5000 ", MenuActions::Result_OnlineHost, "", true, "", "127.0.0.1:5000"},
        {"", MenuActions::Result_OnlineJoin, "", false, "Enter a room code", ""},
        {"", MenuActions::Result_OnlineJoin, " \t ", false, "Enter a room code", ""},
        {"", MenuActions::Result_OnlineJoin, "abc-def-ghj", false, "needs a lobby", ""},
        {"  ", MenuActions::Result_OnlineJoin, "ABCDEFGHJ", false, "needs a lobby", ""},
        // Eight letters are no code: an address, tried directly.
        {"", MenuActions::Result_OnlineJoin, "ABCDEFGH", true, "ABCDEFGH", ""},
        {"", MenuActions::Result_OnlineJoin, " 127.0.0.1:7000 ", true, "127.0.0.1:7000", ""},
        {"127.0.0.1:5000", MenuActions::Result_OnlineJoin, "abc-def-ghj", true, "abc-def-ghj", "127.0.0.1:5000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.lobby) + " | " + c.typed);
        SetUp();
        OnlinePlay::SetRequest(OnlinePlay::Request());
        ToMainPage();
        // After the start, which reads settings.dat again until the first frame.
        manager->GetSettings()->Set(MenuSettings::kOnlineLobbyKey, c.lobby);
        OpenPage(MenuActions::Result_Gameplay, Page_Gameplay);
        OpenPage(MenuActions::Result_Online, Page_Online);
        const std::string note = PageLayout()->GetVariable("onlinenote").CStr();
        if (*c.usedLobby)
            EXPECT_NE(note.find(c.usedLobby), std::string::npos) << note;
        else
            EXPECT_NE(note.find("No lobby is set"), std::string::npos) << note;
        if (c.result == MenuActions::Result_OnlineJoin) {
            OpenPage(MenuActions::Result_OnlineJoinPage, Page_OnlineJoin);
            MenuActions::SetPlainText(PageLayout(), "edittxttarget", c.typed);
        }
        Push(c.result);
        const GameState* next = manager->Requested();
        if (!c.starts) {
            EXPECT_EQ(next, nullptr);
            Run(0.6);
            ASSERT_NE(Page(), nullptr);
            EXPECT_EQ(Page()->Id(), Page_OnlineJoin);
            const std::string said = PageLayout()->GetVariable("joinmsg").CStr();
            EXPECT_NE(said.find(c.target), std::string::npos) << said;
            continue;
        }
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(next->Id(), 8);
        const OnlinePlay::Request& r = OnlinePlay::PendingRequest();
        EXPECT_EQ(r.host, c.result == MenuActions::Result_OnlineHost);
        EXPECT_EQ(r.port, OnlinePlay::kDefaultPort);
        EXPECT_EQ(r.target, c.target);
        EXPECT_EQ(r.lobby, c.usedLobby);
        EXPECT_EQ(menu->Flags() & GameState::Flag_KeepMusicAndResources, 0u) << "the title music goes";
    }
    // The tests after this one start without a lobby.
    manager->GetSettings()->Set(MenuSettings::kOnlineLobbyKey, "");
    manager->GetSettings()->Save();
}

// The join page keeps what was typed when the player goes back and comes again.
TEST_F(MenuTest, JoinPageKeepsTheTypedTargetBetweenVisits) {
    ToMainPage();
    OpenPage(MenuActions::Result_Online, Page_Online);
    OpenPage(MenuActions::Result_OnlineJoinPage, Page_OnlineJoin);
    EXPECT_STREQ(PageLayout()->GetVariable("edittxttarget").CStr(), "");
    MenuActions::SetPlainText(PageLayout(), "edittxttarget", "192.168.1.20:24651");
    OpenPage(MenuActions::Result_Online, Page_Online);
    OpenPage(MenuActions::Result_OnlineJoinPage, Page_OnlineJoin);
    EXPECT_STREQ(PageLayout()->GetVariable("edittxttarget").CStr(), "192.168.1.20:24651");
    EXPECT_NE(std::string(PageLayout()->GetVariable("joinnote").CStr()).find("HOST:PORT"), std::string::npos);
}
