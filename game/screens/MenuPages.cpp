/*
 * Behaviour of the menu's pages, each a SubState whose Enter, Update and Leave read and write
 * variables of its main layout. The online pages explain the lobby setting, and the join page
 * keeps what was typed between visits. The leaderboard and login pages hook closures into the
 * leaderboards object on Enter and reset them on Leave, so answers from the score service only
 * reach the page that is open. The button page edits the play screen's own layout, and the
 * name-entry page holds a ranked score until it leaves, then inserts it with the cleaned name.
 */
#include "game/screens/MenuPages.h"

#include "engine/core/NameHash.h"
#include "engine/core/Settings.h"
#include "engine/input/Input.h"
#include "engine/layout/Layout.h"
#include "engine/manager/GameManager.h"
#include "engine/scores/Leaderboards.h"
#include "game/screens/MenuActions.h"
#include "game/screens/MenuSettings.h"
#include "game/screens/OnlinePlay.h"

#include <string.h>

namespace {
// Rows shown on the leaderboard page.
enum { kLeaderboardRows = 12 };
// The login page stays until the player leaves it, unless the service accepts.
const float kStayOpen = 1000000.0f;
}  // namespace

// ---- online play ----

bool SubState_Menu_Online::Enter() {
    SubState::Enter();
    Layout* layout = GetLayout(Slot_Main);
    if (!layout) return true;
    // The note follows the lobby setting as it is when the page opens; a later change shows at the
    // next entry.
    const std::string lobby = MenuActions::OnlineLobby();
    StringDyn note;
    if (lobby.empty())
        note.Format("No lobby is set (online_lobby): Host waits on port %u and shows this computer's address.",
                    unsigned(OnlinePlay::kDefaultPort));
    else
        note.Format("Host asks the lobby at %s for a room code to give your partner.", lobby.c_str());
    MenuActions::SetPlainText(layout, "onlinenote", note.CStr());
    return true;
}

bool SubState_Menu_OnlineJoin::Enter() {
    SubState::Enter();
    Layout* layout = GetLayout(Slot_Main);
    if (!layout) return true;
    // The text typed at the last visit, which Leave saved into m_typed, comes back, and an earlier
    // refusal is cleared.
    MenuActions::SetPlainText(layout, "edittxttarget", m_typed.CStr());
    MenuActions::SetPlainText(layout, "joinmsg", "");
    StringDyn note;
    const std::string lobby = MenuActions::OnlineLobby();
    if (lobby.empty())
        note.Format("The host's address as its screen shows it: HOST or HOST:PORT (port %u unless told).",
                    unsigned(OnlinePlay::kDefaultPort));
    else
        note.Format("The room code the host's screen shows (lobby %s), or the host's address.", lobby.c_str());
    MenuActions::SetPlainText(layout, "joinnote", note.CStr());
    return true;
}

void SubState_Menu_OnlineJoin::Leave() {
    // Read before the base Leave, while the field still holds what the player typed.
    if (Layout* layout = GetLayout(Slot_Main)) m_typed.Set(layout->GetVariable("edittxttarget"));
    SubState::Leave();
}

// ---- key bindings ----

void SubState_Menu_Controls_P1::ShowBindingNames() {
    // Player 1's rows are triggers 0 to 7, so player 2's page starts at 8, and each page shows
    // eight names.
    MenuActions::ShowTriggerNames(GetLayout(Slot_Main), 0);
}

void SubState_Menu_Controls_P2::ShowBindingNames() {
    MenuActions::ShowTriggerNames(GetLayout(Slot_Main), 8);
}

// ---- graphics ----

void SubState_Menu_Graphics::Update() {
    SubState::Update();
    Layout* layout = GetLayout(Slot_Main);
    if (!layout) return;
    // The page's rows, by the key each one changes (not all of them are the menu's keys).
    static const char* const kRows[] = {"highquality", "gfxfilter", "scaling", "scanline", "shadows", "fullscreen",
                                        "vsync",       "hertz",     "showfps", "skip",     "zoom1"};
    const Layout_AnimationItem* focused = layout->FocusedItem();
    // Each row's item is named "r_" plus its key, and its help text "help_" plus that key: with
    // the focus on r_vsync, help becomes "=" followed by help_vsync. With no row focused, help
    // stays "=" and the help text becomes empty. The later comparison skips the marker, so
    // "helptext" is only written when its text changes.
    StringDyn name, help("=");
    for (const char* row : kRows) {
        if (!focused) break;
        name.Format("r_%s", row);
        if (focused->Name() != NameHash(name.CStr())) continue;
        name.Format("help_%s", row);
        if (layout->HasVariable(name.CStr())) help.Append(layout->GetVariable(name.CStr()));
        break;
    }
    // "=" keeps the text as it is (a help text is never read as an assignment).
    if (strcmp(layout->GetVariable("helptext").CStr(), help.CStr() + 1) != 0)
        layout->SetVariable("helptext", help.CStr(), false);
}

// ---- achievements ----

bool SubState_Menu_Achievements::Enter() {
    SubState::Enter();
    Layout* layout = GetLayout(Slot_Main);
    if (!layout || !m_leaderboards) return true;
    unsigned unlocked = 0, total = 0;
    StringDyn name;
    // Achievements are read by index until one is missing, so desc0, fade0, desc1 and so on follow
    // their order. A locked one is drawn at 0.35 opacity, and the header counts them, for example
    // 3 of 10.
    for (int n = 0;; ++n) {
        const Leaderboard_Achievement* a = m_leaderboards->AchievementByIndex(n);
        if (!a) break;
        name.Format("desc%u", unsigned(n));
        layout->SetVariable(name.CStr(), a->Title().CStr(), true);
        name.Format("fade%u", unsigned(n));
        layout->SetVariableFloat(name.CStr(), a->IsUnlocked() ? 1.0f : 0.35f);
        if (a->IsUnlocked()) ++unlocked;
        ++total;
    }
    name.Format("Achievements unlocked: %u of %u", unlocked, total);
    layout->SetVariable("headertext", name.CStr(), true);
    return true;
}

void SubState_Menu_Achievements::Update() {
    const int nav = m_input ? m_input->NavigationPressed() : 0;
    // Back and Confirm both return to the scores page; the request is made before the base Update
    // runs.
    if (nav == GameManager::Nav_Back || nav == GameManager::Nav_Confirm)
        m_owner->SubStates().RequestSwitch(Page_Scores);
    SubState::Update();
}

// ---- leaderboard ----

void SubState_Menu_Leaderboard::FormatRow(StringDyn& out, unsigned rank, const char* name, uint32_t score) {
    // Rank right-aligned in three places, name padded or cut to 11, score in eight digits: rank 7,
    // "ACE" and 1234 give "  7. ACE         00001234".
    out.Format("%3u. %-11.11s %08u", rank, name ? name : "", unsigned(score));
}

void SubState_Menu_Leaderboard::FormatColumns(unsigned rank, const char* name, uint32_t score, StringDyn& rankText,
                                              StringDyn& nameText, StringDyn& scoreText) {
    rankText.Format("%u.", rank);
    nameText.Format("%.11s", name ? name : "");
    scoreText.Format("%08u", unsigned(score));
}

bool SubState_Menu_Leaderboard::Enter() {
    SubState::Enter();
    // A refusal from an earlier visit would otherwise keep the list local and keep replacing the
    // note.
    m_refusal.Clear();
    if (m_leaderboards) {
        // Both closures point at this page and are reset in Leave. The login page sets
        // serviceAnswer as well, so the page entered last receives the answers.
        m_leaderboards->tableReady = Closure_1<Leaderboard_Table*>(this, &SubState_Menu_Leaderboard::Refresh);
        m_leaderboards->serviceAnswer = Closure_2<int, const StringDyn&>(this, &SubState_Menu_Leaderboard::OnAnswer);
        m_leaderboards->SetOnlineMode(OnlineWanted() ? 1 : 0);
    }
    // The argument is not used: every refresh reads the selected table again.
    Refresh(nullptr);
    return true;
}

bool SubState_Menu_Leaderboard::OnlineWanted() const {
    // Online tables are only asked for when they can come: a service is set and the player is
    // registered with it. Otherwise the page shows this computer's scores and says why.
    return m_settings && m_leaderboards && m_settings->Get("onlinescores").ToInt() != 0 && m_leaderboards->IsOnline() &&
           m_leaderboards->IsRegistered();
}

void SubState_Menu_Leaderboard::OnAnswer(int code, const StringDyn& message) {
    // Only a negative code is taken as a refusal; once one is kept, Refresh shows this computer's
    // scores for the rest of the visit.
    if (code >= 0) return;
    m_refusal.Set("The score server refused: ");
    m_refusal.Append(message);
    Refresh(nullptr);
}

int SubState_Menu_Leaderboard::OnlineState(Leaderboard_Table* table) const {
    // The checks run in order and the first that applies is the state, so a player who is not
    // registered never reaches the per-table fetch states.
    if (!m_settings || !m_leaderboards || m_settings->Get("onlinescores").ToInt() == 0) return Online_Off;
    if (!m_leaderboards->IsOnline()) return Online_NoServer;
    if (!m_leaderboards->IsRegistered()) return Online_NotRegistered;
    if (!table) return Online_Shown;
    if (table->FetchRunning()) return Online_Fetching;
    if (table->FetchFailed()) return Online_NoConnection;
    if (table->OnlineRequested() && table->OnlineCount() == 0) return Online_Empty;
    return Online_Shown;
}

void SubState_Menu_Leaderboard::Refresh(Leaderboard_Table*) {
    Layout* layout = GetLayout(Slot_Main);
    if (!layout || !m_leaderboards) return;
    Leaderboard_Table* table = m_leaderboards->TableByIndex(MenuActions::SelectedTable());
    // An index with no table, for example a result past the last table, falls back to the first
    // table.
    if (!table) table = m_leaderboards->TableByIndex(0);
    // Asked first: showing the online list starts its fetch, which the note then reports.
    const bool localOnly = !OnlineWanted() || (table && table->FetchFailed()) || !m_refusal.IsEmpty();
    StringDyn name, row, rank, player, score;
    for (unsigned i = 1; i <= kLeaderboardRows; ++i) {
        const Leaderboard_TableEntry* e = table ? m_leaderboards->EntryAt(table, i, localOnly) : nullptr;
        row.Clear();
        rank.Clear();
        player.Clear();
        score.Clear();
        // A missing entry or one scoring 0 leaves all four texts of its row empty, so shorter
        // tables show blank rows.
        if (e && e->score != 0) {
            FormatRow(row, i, e->name.CStr(), e->score);
            FormatColumns(i, e->name.CStr(), e->score, rank, player, score);
        }
        name.Format("desc%u", i);
        layout->SetVariable(name.CStr(), row.CStr(), true);
        // The same row in three columns: the page's font is proportional, so blanks cannot line
        // the names and scores up; the layout places each column on its own edge.
        name.Format("rank%u", i);
        layout->SetVariable(name.CStr(), rank.CStr(), true);
        name.Format("name%u", i);
        // Only the name goes through SetPlainText: a player may be called "-X-", which as an
        // assignment would act on the variable.
        MenuActions::SetPlainText(layout, name.CStr(), player.CStr());
        name.Format("score%u", i);
        layout->SetVariable(name.CStr(), score.CStr(), true);
    }
    layout->SetVariable("headertext", table ? table->Title().CStr() : "", true);
    // Kept, so that Update can refresh the page when the state shown no longer matches.
    m_shownState = OnlineState(table);
    static const char* const kNotes[Online_Count] = {
        "",
        "No score server is set: these are this computer's scores.",
        "To see the online table, register under Scores, Online account. These are this computer's scores.",
        "Fetching the online table...",
        "No connection to the score server: these are this computer's scores.",
        "The online table has no scores yet.",
        "Online table",
    };
    // The service's refusal replaces the note only for states from Online_Fetching on; a missing
    // server or registration still shows its own reason.
    const bool refused = m_shownState >= Online_Fetching && !m_refusal.IsEmpty();
    MenuActions::SetPlainText(layout, "onlinenote", refused ? m_refusal.CStr() : kNotes[m_shownState]);
    MarkReplays();
}

void SubState_Menu_Leaderboard::Update() {
    if (m_leaderboards) {
        Leaderboard_Table* table = m_leaderboards->TableByIndex(MenuActions::SelectedTable());
        if (!table) table = m_leaderboards->TableByIndex(0);
        // A fetch that ends without rows (empty, or no answer) calls nobody: the note follows it.
        if (m_leaderboards->SetOnlineMode(OnlineWanted() ? 1 : 0) || OnlineState(table) != m_shownState)
            Refresh(nullptr);
    }
    if (m_input && m_input->NavigationPressed() == GameManager::Nav_Back)
        m_owner->SubStates().RequestSwitch(Page_Scores);
    SubState::Update();
}

void SubState_Menu_Leaderboard::Leave() {
    if (m_leaderboards) {
        // Without these resets the leaderboards object would keep calling into a page that is no
        // longer open.
        m_leaderboards->tableReady.Reset();
        m_leaderboards->serviceAnswer.Reset();
    }
    SubState::Leave();
}

// ---- login ----

bool SubState_Login::Enter() {
    // A timer this large keeps the page open until an accepting answer shortens it.
    m_closeTimer = kStayOpen;
    SubState::Enter();
    Layout* layout = GetLayout(Slot_Main);
    if (m_leaderboards) {
        m_leaderboards->serviceAnswer = Closure_2<int, const StringDyn&>(this, &SubState_Login::OnAnswer);
        m_leaderboards->requestFailed = Closure_1<int>(this, &SubState_Login::OnNoAnswer);
        // The name field starts with the player name already kept by the leaderboards.
        if (layout) layout->SetVariable("edittxtusername", m_leaderboards->PlayerName().CStr(), true);
        if (layout && !m_leaderboards->IsOnline())
            MenuActions::SetPlainText(layout, "servermsg", "No score server is set: the scores stay on this computer.");
    }
    return true;
}

void SubState_Login::OnAnswer(int code, const StringDyn& message) {
    // A refusal says so before the service's reason; an acceptance is the service's greeting.
    StringDyn shown;
    // A code of 0 or below is a refusal: code 0 with no message shows "Refused: the score server
    // gave no reason.", while code 1 with a greeting shows just the greeting.
    if (code <= 0) shown.Set("Refused: ");
    shown.Append(message.IsEmpty() ? StringDyn("the score server gave no reason.") : message);
    if (Layout* layout = GetLayout(Slot_Main)) MenuActions::SetPlainText(layout, "servermsg", shown.CStr());
    // An acceptance closes the page after two seconds; anything else keeps it open.
    m_closeTimer = code > 0 ? 2.0f : kStayOpen;
}

void SubState_Login::OnNoAnswer(int) {
    if (Layout* layout = GetLayout(Slot_Main))
        MenuActions::SetPlainText(layout, "servermsg", "No connection to the score server. Try again later.");
    m_closeTimer = kStayOpen;
}

void SubState_Login::Update() {
    SubState::Update();
    // The timer counts down by the frame time and is reset as soon as it runs out, so the scores
    // page is asked for only once.
    m_closeTimer -= m_dt;
    if (m_closeTimer < 0.0f) {
        m_closeTimer = kStayOpen;
        m_owner->SubStates().RequestSwitch(Page_Scores);
    }
}

void SubState_Login::Leave() {
    if (m_leaderboards) {
        m_leaderboards->serviceAnswer.Reset();
        m_leaderboards->requestFailed.Reset();
    }
    SubState::Leave();
}

// ---- button placement ----

bool SubState_Menu_ButtonConfig::Enter() {
    SubState::Enter();
    // The play screen's layout is told that buttons are being placed; Leave sets "config" back to
    // 0.
    if (Layout* play = m_owner ? m_owner->GetLayout(Slot_Main) : nullptr) play->SetVariableInt("config", 1);
    if (Layout* layout = GetLayout(Slot_Main))
        layout->SetVariableInt(MenuSettings::kTouchButtonsKey,
                               m_settings && m_settings->Get(MenuSettings::kTouchButtonsKey).ToInt() == 1 ? 1 : 0);
    ShowTouchChoice();
    return true;
}

void SubState_Menu_ButtonConfig::Update() {
    SubState::Update();
    Layout* layout = GetLayout(Slot_Main);
    if (!layout || !m_settings) return;
    const int chosen = layout->GetVariable(MenuSettings::kTouchButtonsKey).ToInt() == 1 ? 1 : 0;
    // A change is written to the settings at once, and the label is updated to match.
    if (chosen != m_settings->Get(MenuSettings::kTouchButtonsKey).ToInt()) {
        m_settings->SetInt(MenuSettings::kTouchButtonsKey, chosen);
        ShowTouchChoice();
    }
}

void SubState_Menu_ButtonConfig::ShowTouchChoice() {
    Layout* layout = GetLayout(Slot_Main);
    if (!layout) return;
    StringDyn name;
    // The label "cb_t_" + key + "_0" or "_1" is copied into "cb_text_" + key, the same way
    // BindSettingsWidgets shows the other choices.
    name.Format("cb_t_%s_%d", MenuSettings::kTouchButtonsKey,
                layout->GetVariable(MenuSettings::kTouchButtonsKey).ToInt() == 1 ? 1 : 0);
    StringDyn text(layout->GetVariable(name.CStr()));
    name.Format("cb_text_%s", MenuSettings::kTouchButtonsKey);
    layout->SetVariable(name.CStr(), text.CStr(), false);
}

void SubState_Menu_ButtonConfig::Leave() {
    Layout* play = m_owner ? m_owner->GetLayout(Slot_Main) : nullptr;
    if (play && m_settings) {
        for (int i = 0; i < MenuSettings::KeyCount; ++i) {
            const MenuSettings::Key* k = MenuSettings::At(i);
            // The button positions are menu keys kept in the play screen's layout; each one it
            // holds is stored, checked against its key's range.
            if (play->HasVariable(k->name))
                MenuSettings::StoreChecked(*m_settings, *k, play->GetVariable(k->name).CStr());
        }
        play->SetVariableInt("config", 0);
        // Dragging a button is no press of it: nothing fires when play resumes.
        for (const char* pushed : {"pushfire1", "pushfire2", "pushfire3", "pushnova1", "pushnova2", "pushnova3"})
            play->SetVariableInt(pushed, 0);
    }
    SubState::Leave();
}

// ---- name entry ----

void SubState_EnterName::Remember(Leaderboard_Table* table, uint32_t score, uint32_t date) {
    // Held until Leave: the page inserts this score only once a name is typed.
    m_table = table;
    m_score = score;
    m_date = date;
}

bool SubState_EnterName::Enter() {
    // Reset on each entry, so a field edited at an earlier visit does not count as a Return now.
    m_edited = nullptr;
    m_started = false;
    return SubState::Enter();
}

void SubState_EnterName::Update() {
    SubState::Update();
    Layout* layout = GetLayout(Slot_Main);
    if (!layout) return;
    // The page is there to type a name: the field takes the keys at once, without a first press
    // (which would otherwise be Return on OK and enter the default name).
    if (!m_started) m_started = layout->EditFirstField() || layout->FocusedItem();
    const Layout_AnimationItem* edited = layout->EditedItem();
    // Typing stopped while the field kept the focus: Return ended it (moving the focus or
    // clicking OK takes the focus away). That Return is the player's "done"; without this the
    // next Return only started editing the field again and the keyboard never reached OK.
    if (m_edited && !edited && layout->FocusedItem() == m_edited)
        layout->SetVariableInt("pushed", MenuActions::Result_ClosePage);
    m_edited = edited;
}

// Only printable ASCII (32 to 126) is kept, leading blanks are dropped, the result is cut to 11
// characters and trailing blanks are removed: "  Ann\tLee   " becomes "AnnLee". An empty result
// takes the default name.
void SubState_EnterName::CleanName(const StringDyn& typed, StringDyn& out) {
    out.Clear();
    for (uint32_t i = 0; i < typed.Length(); ++i) {
        const unsigned char c = static_cast<unsigned char>(typed.At(i));
        if (c < 32 || c > 126) continue;
        if (c == ' ' && out.IsEmpty()) continue;
        out.Append(char(c));
    }
    if (out.Length() > 11) out.SetLength(11);
    while (!out.IsEmpty() && out.At(out.Length() - 1) == ' ') out.DropLast(1);
    if (out.IsEmpty()) out.Set(DefaultName());
}

void SubState_EnterName::Leave() {
    Layout* layout = GetLayout(Slot_Main);
    // Nothing is inserted without a remembered table. Clearing m_table afterwards means that
    // leaving again without a new score inserts nothing, and onInserted runs only after an insert.
    if (m_table && m_leaderboards && layout) {
        StringDyn name;
        CleanName(layout->GetVariable("edittxtname"), name);
        Leaderboard_TableEntry entry;
        entry.score = m_score;
        entry.date = m_date;
        m_leaderboards->InsertEntry(m_table, entry, name.CStr(), true);
        m_table = nullptr;
        if (onInserted) onInserted(onInsertedContext);
    }
    SubState::Leave();
}
