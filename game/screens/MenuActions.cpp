#include "game/screens/MenuActions.h"

#include <math.h>
#include <stdlib.h>

#include <vector>

#include "engine/audio/MusicManager.h"
#include "engine/audio/SoundManager.h"
#include "engine/core/Settings.h"
#include "engine/input/Input.h"
#include "engine/input/PadNames.h"
#include "engine/layout/Layout.h"
#include "engine/manager/GameManager.h"
#include "engine/manager/GameState.h"
#include "engine/manager/SubState.h"
#include "engine/scores/Leaderboards.h"
#include "game/core/Sounds.h"
#include "game/runtime/Manager.h"
#include "game/screens/MenuPages.h"
#include "game/screens/MenuSettings.h"
#include "game/screens/OnlinePlay.h"
#include "game/screens/StateIds.h"
#include "platform/RAL.h"

namespace MenuActions {
namespace {

// A page identifier no owner has: requesting it closes the page with its exit transition.
enum { kNoPage = 99999 };

int g_selectedTable = 0;
const DirectInput* g_padDevices = nullptr;

// The way through the pages of one owner: each page gone on from, with its focused control.
struct PageStep {
    int page;
    uint32_t control;
};
const GameState* g_wayOwner = nullptr;
std::vector<PageStep> g_way;

// The trigger whose capture is armed and the binding it had: a capture that is given up (the
// player leaves the page or picks another trigger before pressing anything) puts it back, so a
// player is never left without a control by an abandoned re-binding.
int g_captureTrigger = -1;
DeviceEvent g_previousBinding;

void StartCapture(Input* input, int trigger) {
    if (!input) return;
    InputTrigger* t = input->GetTrigger(trigger);
    if (!t) return;
    if (input->IsCapturing()) {
        if (g_captureTrigger == trigger) return;
        input->EndCapture();
        InputTrigger* old = input->GetTrigger(g_captureTrigger);
        if (old) old->binding = g_previousBinding;
    }
    g_previousBinding = t->binding;
    g_captureTrigger = trigger;
    input->StartCapture(trigger);
}

void EndCapture(Input* input) {
    if (!input) return;
    if (input->IsCapturing()) {
        input->EndCapture();
        InputTrigger* t = input->GetTrigger(g_captureTrigger);
        if (t) t->binding = g_previousBinding;
    }
    g_captureTrigger = -1;
}

void RefreshNames(GameState* page) {
    if (SubState* s = dynamic_cast<SubState*>(page)) s->ShowBindingNames();
}

// Registers the player (the name is kept even when nothing can be sent) and says what happens:
// the service's own answer replaces the text later (the login page shows it), or the page hears
// that the service could not be reached.
const char* Register(Leaderboards* boards, const StringDyn& name, const StringDyn& mail) {
    const StringDyn oldName(boards->PlayerName()), oldMail(boards->PlayerMail());
    boards->SetPlayer(name.CStr(), mail.CStr());
    if (!boards->IsOnline()) return "No score server is set: the scores stay on this computer.";
    if (mail.IsEmpty()) return "Enter your mail address to register.";
    if (!boards->IsRegistered()) return "The request could not be sent.";
    // The same name and address again send nothing.
    if (boards->PlayerName().Equals(oldName) && boards->PlayerMail().Equals(oldMail))
        return "You are registered under this name.";
    return "Working... asking the score server.";
}

void SetExitVolume(GameState* owner, int vol) {
    if (Layout* exit = owner->GetLayout(GameState::Slot_Exit)) exit->SetVariableInt("vol", vol);
}

// Sound volume factors from a slider: a number in 0..1, anything else is not stored.
void StoreVolume(Settings* settings, const char* key, const StringDyn& text) {
    char* end = nullptr;
    const double v = strtod(text.CStr(), &end);
    if (text.IsEmpty() || !isfinite(v) || v < 0.0 || v > 1.0) return;
    settings->SetFloat(key, float(v));
}

// Blanks and control characters at either end of a typed or stored text are dropped.
std::string Trimmed(const char* text) {
    std::string s(text ? text : "");
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (!s.empty() && blank(s.back())) s.pop_back();
    size_t first = 0;
    while (first < s.size() && blank(s[first])) ++first;
    return s.substr(first);
}

// The online screen takes over from the menu: as player 1 (hosting) or as player 2 joining
// `target`, through the lobby when one is set.
void StartOnline(GameState* owner, bool host, const std::string& target) {
    OnlinePlay::Request request;
    request.host = host;
    request.target = target;
    request.lobby = OnlineLobby();
    OnlinePlay::SetRequest(request);
    SetExitVolume(owner, 0);
    GameManager::Instance()->RequestSwitch(StateId_Online);
}

}  // namespace

std::string OnlineLobby() {
    const Settings* settings = GameManager::Instance()->GetSettings();
    return settings ? Trimmed(settings->Get(MenuSettings::kOnlineLobbyKey).CStr()) : std::string();
}

std::string JoinRefusal(const std::string& target, const std::string& lobby) {
    if (target.empty()) return "Enter a room code or the host's address.";
    if (OnlinePlay::LooksLikeRoomCode(target) && lobby.empty())
        return "A room code needs a lobby (the setting online_lobby): enter the host's address instead.";
    return std::string();
}

int SelectedTable() {
    return g_selectedTable;
}

void SelectTable(int index) {
    g_selectedTable = index;
}

void SetPlainText(Layout* layout, const char* name, const char* text) {
    layout->SetVariable(name, "", true);
    // A full variable store gives back a shared empty text, which must not be written.
    if (layout->HasVariable(name)) layout->GetVariable(name).Set(text);
}

void SetPadDevices(const DirectInput* devices) {
    g_padDevices = devices;
}

void ShowTriggerNames(Layout* layout, int first) {
    Input* input = GameManager::Instance()->GetInput();
    if (!layout || !input) return;
    StringDyn name;
    char shown[32];
    for (int i = first; i < first + 8; ++i) {
        const InputTrigger* t = input->GetTrigger(i);
        if (!t) continue;
        name.Format("edittxt%s", t->label.CStr());
        BindingDisplayName(g_padDevices, t->binding, shown);
        SetPlainText(layout, name.CStr(), shown);
    }
    // The label of the action waiting for its new input, so the page can ask for it in that row
    // (the binding itself reads empty meanwhile, as an unbound one does).
    if (layout->HasVariable("capture")) {
        const InputTrigger* t = input->IsCapturing() ? input->GetTrigger(g_captureTrigger) : nullptr;
        const bool here = t && g_captureTrigger >= first && g_captureTrigger < first + 8;
        SetPlainText(layout, "capture", here ? t->label.CStr() : "");
    }
}

namespace {

// Full screen is shown by a choice like the menu's own keys.
void ShowFullscreenChoice(Layout* layout, const Settings& settings) {
    const int on = settings.Get("fullscreen").ToInt();
    layout->SetVariableInt("fullscreen", on);
    StringDyn label;
    label.Format("cb_t_fullscreen_%d", on);
    StringDyn text(layout->GetVariable(label.CStr()));
    layout->SetVariable("cb_text_fullscreen", text.CStr(), false);
}

}  // namespace

void BindSettingsWidgets(GameState* page) {
    Layout* layout = page ? page->GetLayout(GameState::Slot_Main) : nullptr;
    Settings* settings = GameManager::Instance()->GetSettings();
    if (!layout || !settings) return;
    StringDyn name, label;
    for (int i = 0; i < MenuSettings::KeyCount; ++i) {
        const MenuSettings::Key* k = MenuSettings::At(i);
        if (!layout->HasVariable(k->name)) continue;
        const StringDyn& value = settings->Get(k->name);
        layout->SetVariable(k->name, value.CStr(), false);
        label.Format("cb_t_%s_%s", k->name, value.CStr());
        name.Format("cb_text_%s", k->name);
        // Copied before setting: the label variable may be created by the lookup.
        StringDyn text(layout->GetVariable(label.CStr()));
        layout->SetVariable(name.CStr(), text.CStr(), false);
    }
    if (layout->HasVariable("slival_music")) layout->SetVariableFloat("slival_music", settings->MusicVolume());
    if (layout->HasVariable("slival_sound")) layout->SetVariableFloat("slival_sound", settings->SoundVolume());
    if (layout->HasVariable("fullscreen")) ShowFullscreenChoice(layout, *settings);
    if (layout->HasVariable("scaling")) {
        // The setting holds a word; the page's choice counts 0, 1, 2, ... in the runtime's order.
        const int choice = kv::readScalingSetting();
        layout->SetVariableInt("scaling", choice);
        label.Format("cb_t_scaling_%d", choice);
        StringDyn text(layout->GetVariable(label.CStr()));
        layout->SetVariable("cb_text_scaling", text.CStr(), false);
    }
}

void PageEntered(GameState* owner, GameState* page) {
    BindSettingsWidgets(page);
    if (!owner || !page) return;
    if (owner != g_wayOwner) {
        g_way.clear();
        g_wayOwner = owner;
    }
    // A level that had no page open names the entered page as the previous one.
    const GameState* from = owner->SubStates().Previous();
    if (!from || from == page) {
        g_way.clear();
        return;
    }
    for (size_t i = 0; i < g_way.size(); ++i) {
        if (g_way[i].page != page->Id()) continue;
        if (Layout* layout = page->GetLayout(GameState::Slot_Main)) layout->SetOpeningFocus(g_way[i].control);
        g_way.resize(i);
        return;
    }
    const Layout* left = from->GetLayout(GameState::Slot_Main);
    const Layout_AnimationItem* focus = left ? left->FocusedItem() : nullptr;
    g_way.push_back(PageStep{from->Id(), focus ? focus->Name() : 0u});
}

void StoreScalingChoice(const char* text) {
    // Only a whole choice number is taken (the layout's arithmetic may write "2.000000");
    // anything else stores the default word.
    char* end = nullptr;
    const double v = text ? strtod(text, &end) : -1.0;
    const bool number = text && end != text && *end == 0 && isfinite(v) && v == floor(v);
    kv::writeScalingSetting(number && v >= 0.0 && v < kv::scalingCount ? int(v) : kv::scalingSharp);
}

void StoreSettingsWidgets(GameState* owner) {
    GameState* page = owner ? owner->SubStates().Current() : nullptr;
    Layout* layout = page ? page->GetLayout(GameState::Slot_Main) : nullptr;
    Settings* settings = GameManager::Instance()->GetSettings();
    if (!layout || !settings) return;
    for (int i = 0; i < MenuSettings::KeyCount; ++i) {
        const MenuSettings::Key* k = MenuSettings::At(i);
        if (!layout->HasVariable(k->name)) continue;
        MenuSettings::StoreChecked(*settings, *k, layout->GetVariable(k->name).CStr());
    }
    // The volume sliders are stored with the rest, so a page's store result keeps them too.
    if (layout->HasVariable("slival_music")) {
        StoreVolume(settings, "music", layout->GetVariable("slival_music"));
        StoreVolume(settings, "sound", layout->GetVariable("slival_sound"));
    }
    if (layout->HasVariable("fullscreen")) {
        static const MenuSettings::Key kFullscreen = {"fullscreen", "1", MenuSettings::Kind_Bool, 0, 1};
        MenuSettings::StoreChecked(*settings, kFullscreen, layout->GetVariable("fullscreen").CStr());
    }
    if (layout->HasVariable("scaling")) StoreScalingChoice(layout->GetVariable("scaling").CStr());
}

void ApplyAudioAndDisplay() {
    GameManager* manager = GameManager::Instance();
    if (MusicManager* music = manager->GetMusicManager()) music->ApplyVolume();
    if (SoundManager* sound = manager->GetSoundManager()) sound->ApplyVolume();
    Settings* settings = manager->GetSettings();
    if (!settings) return;
    RAL::SetFullscreen(settings->Get("fullscreen").ToBool());
    RAL::SetVSync(settings->Get("vsync").ToBool());
    settings->SetBool("fullscreen", RAL::IsFullscreen());
}

void ToggleFullscreen() {
    GameManager* manager = GameManager::Instance();
    RAL::SetFullscreen(!RAL::IsFullscreen());
    Settings* settings = manager->GetSettings();
    if (!settings) return;
    settings->SetBool("fullscreen", RAL::IsFullscreen());
    // A page that shows the choice (the graphics page, from the title or from play) shows the new
    // one, and stores that one when it is left.
    for (GameState* state = manager->Current(); state; state = state->SubStates().Current()) {
        Layout* layout = state->GetLayout(GameState::Slot_Main);
        if (layout && layout->HasVariable("fullscreen")) ShowFullscreenChoice(layout, *settings);
    }
}

int HandlePageResult(GameState* owner) {
    GameState* page = owner ? owner->SubStates().Current() : nullptr;
    if (!page) return 0;
    GameManager* manager = GameManager::Instance();
    Input* input = manager->GetInput();
    if (input && input->TakeBindingNotice()) {
        // The capture is over: what it bound stays.
        if (!input->IsCapturing()) g_captureTrigger = -1;
        if (SoundManager* sound = manager->GetSoundManager())
            sound->PlaySound(sound->LoadSound(kv::soundNames[kv::sndHeavyGuns]));
        RefreshNames(page);
    }
    Layout* layout = page->GetLayout(GameState::Slot_Main);
    if (!layout) return 0;
    const int r = layout->GetVariable("pushed").ToInt();
    if (r == 0) return 0;
    layout->SetVariableInt("pushed", 0);

    if (r >= Result_CaptureP1 && r <= Result_CaptureP1 + 7) {
        StartCapture(input, r - Result_CaptureP1);
        RefreshNames(page);
        return r;
    }
    if (r >= Result_CaptureP2 && r <= Result_CaptureP2 + 7) {
        StartCapture(input, r - Result_CaptureP2 + 8);
        RefreshNames(page);
        return r;
    }

    GameStates& pages = owner->SubStates();
    Leaderboards* boards = manager->GetLeaderboards();
    Settings* settings = manager->GetSettings();
    switch (r) {
    case Result_StartGame:
        SetExitVolume(owner, 0);
        manager->RequestSwitch(StateId_PseudoMovie);
        break;
    case Result_Story:
        SetExitVolume(owner, 1);
        manager->RequestSwitch(StateId_Story);
        break;
    case Result_HowTo:
        SetExitVolume(owner, 1);
        manager->RequestSwitch(StateId_HowTo);
        break;
    case Result_LeavePlay:
        SetExitVolume(owner, 0);
        manager->RequestSwitch(StateId_Menu);
        break;
    case Result_Quit: manager->Shutdown(); break;
    case Result_AskQuit: pages.RequestSwitch(Page_Quit); break;
    case Result_Online: pages.RequestSwitch(Page_Online); break;
    case Result_OnlineJoinPage: pages.RequestSwitch(Page_OnlineJoin); break;
    case Result_OnlineHost: StartOnline(owner, true, std::string()); break;
    case Result_OnlineJoin: {
        const std::string target = Trimmed(layout->GetVariable("edittxttarget").CStr());
        const std::string refusal = JoinRefusal(target, OnlineLobby());
        SetPlainText(layout, "joinmsg", refusal.c_str());
        if (refusal.empty()) StartOnline(owner, false, target);
        break;
    }
    case Result_Options:
    case Result_GraphicsBack:
    case Result_AudioBack:
    case Result_ControlsBack: pages.RequestSwitch(Page_Options); break;
    case Result_Scores:
    case Result_LoginBack: pages.RequestSwitch(Page_Scores); break;
    case Result_Graphics: pages.RequestSwitch(Page_Graphics); break;
    case Result_Audio: pages.RequestSwitch(Page_Audio); break;
    case Result_Controls:
    case Result_ControlsP1Back: pages.RequestSwitch(Page_Controls); break;
    case Result_MainPage: pages.RequestSwitch(Page_Main); break;
    case Result_Gameplay: pages.RequestSwitch(Page_Gameplay); break;
    case Result_ButtonConfig: pages.RequestSwitch(Page_ButtonConfig); break;
    case Result_ClosePage: pages.RequestSwitch(kNoPage); break;
    case Result_ControlsP1: pages.RequestSwitch(Page_ControlsP1); break;
    case Result_ControlsP2: pages.RequestSwitch(Page_ControlsP2); break;
    case Result_Achievements: pages.RequestSwitch(Page_Achievements); break;
    case Result_LoginOrLogout:
        if (boards && boards->IsRegistered())
            boards->SetPlayer(boards->PlayerName().CStr(), "");
        else
            pages.RequestSwitch(Page_Login);
        break;
    case Result_ApplyAudio:
        if (layout->HasVariable("slival_music") && settings) {
            StoreVolume(settings, "music", layout->GetVariable("slival_music"));
            StoreVolume(settings, "sound", layout->GetVariable("slival_sound"));
            ApplyAudioAndDisplay();
        } else {
            StoreSettingsWidgets(owner);
        }
        // The page shows what was kept: a value refused by its key's range reads back as the
        // default, and each choice's label follows its new value.
        BindSettingsWidgets(page);
        break;
    case Result_StoreAndApply:
        StoreSettingsWidgets(owner);
        ApplyAudioAndDisplay();
        BindSettingsWidgets(page);
        break;
    case Result_Register:
        if (boards) {
            StringDyn name(layout->GetVariable("edittxtusername"));
            StringDyn mail(layout->GetVariable("edittxtpassword"));
            SetPlainText(layout, "servermsg", Register(boards, name, mail));
        }
        break;
    default:
        if (r >= Result_Leaderboard0 && r <= Result_Leaderboard0 + 7) {
            g_selectedTable = r - Result_Leaderboard0;
            pages.RequestSwitch(Page_Leaderboard);
        }
        if (r > SubState_Menu_Leaderboard::WatchRow0 && page->Id() == Page_Leaderboard)
            static_cast<SubState_Menu_Leaderboard*>(page)->WatchRow(unsigned(r - SubState_Menu_Leaderboard::WatchRow0));
        break;
    }
    // Any other result gives up an armed capture (the trigger keeps its previous binding); the
    // names are refreshed at the next call.
    if (input && input->IsCapturing()) {
        EndCapture(input);
        input->TakeBindingNotice();
        RefreshNames(page);
    }
    return r;
}

}  // namespace MenuActions
