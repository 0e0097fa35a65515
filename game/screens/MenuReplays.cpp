// The score table page's replays: which entries have a kept game behind them, and watching one.
#include "engine/layout/Layout.h"
#include "engine/manager/GameManager.h"
#include "engine/scores/Leaderboards.h"
#include "game/replay/Links.h"
#include "game/replay/Replay.h"
#include "game/screens/InGame.h"
#include "game/screens/MenuActions.h"
#include "game/screens/MenuPages.h"
#include "game/screens/PlayRecording.h"
#include "game/screens/StateIds.h"

const char* const SubState_Menu_Leaderboard::ReplayMark = "  replay";

namespace {
// The rows the page shows (as the layout's desc1 ... desc12).
const unsigned kRows = 12;
}  // namespace

std::string SubState_Menu_Leaderboard::ReplayFor(unsigned rank) {
    if (!m_leaderboards) return std::string();
    Leaderboard_Table* table = m_leaderboards->TableByIndex(MenuActions::SelectedTable());
    if (!table) table = m_leaderboards->TableByIndex(0);
    const Leaderboard_TableEntry* e = table ? m_leaderboards->EntryAt(table, rank, false) : nullptr;
    if (!e || e->score == 0) return std::string();
    return replay::LinkedReplay(PlayRecording::DefaultFolder(), table->Index(), e->score, e->name.CStr());
}

void SubState_Menu_Leaderboard::MarkReplays() {
    Layout* layout = GetLayout(Slot_Main);
    if (!layout) return;
    layout->SetVariable("replaynote", "", true);
    StringDyn name, row;
    for (unsigned rank = 1; rank <= kRows; rank++) {
        // The column layout marks the row in a column of its own; the single-text row gets the
        // mark appended.
        name.Format("mark%u", rank);
        const bool kept = !ReplayFor(rank).empty();
        layout->SetVariable(name.CStr(), kept ? "replay" : "", true);
        if (!kept) continue;
        name.Format("desc%u", rank);
        row.Set(layout->GetVariable(name.CStr()));
        row.Append(ReplayMark);
        MenuActions::SetPlainText(layout, name.CStr(), row.CStr());
    }
}

// A chosen row: its replay on the play screen, or a note that there is none.
void SubState_Menu_Leaderboard::WatchRow(unsigned rank) {
    Layout* layout = GetLayout(Slot_Main);
    if (!layout || rank < 1 || rank > kRows) return;
    const std::string path = ReplayFor(rank);
    replay::Replay watched;
    std::string error;
    // The note takes the online note's line until the table is shown again.
    layout->SetVariable("onlinenote", "", true);
    if (path.empty()) {
        layout->SetVariable("replaynote", "No replay for this entry", true);
    } else if (!replay::Load(path, watched, &error)) {
        StringDyn note;
        note.Format("The replay cannot be shown: %s", error.c_str());
        MenuActions::SetPlainText(layout, "replaynote", note.CStr());
    } else {
        layout->SetVariable("replaynote", "", true);
        InGame::WatchNext(watched, StateId_Menu);
        m_manager->RequestSwitch(StateId_InGame);
    }
}
