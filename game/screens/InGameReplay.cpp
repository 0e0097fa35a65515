// The play screen's replays: keeping every finished game, and showing a kept one through the
// same screen (the core fed by the replay instead of the players).
#include "engine/core/Settings.h"
#include "engine/input/Input.h"
#include "engine/layout/Layout.h"
#include "engine/manager/GameManager.h"
#include "engine/scores/Leaderboards.h"
#include "game/core/Core.h"
#include "game/replay/Links.h"
#include "game/runtime/Manager.h"
#include "game/session/CoreSession.h"
#include "game/screens/Achievements.h"
#include "game/screens/InGame.h"
#include "game/screens/ScoreBoard.h"
#include "game/screens/StateIds.h"

#include <cstdio>

namespace {
InGame::WatchKeyReader s_watchKeys = nullptr;
void* s_watchKeysContext = nullptr;
InGame::WatchEndHandler s_watchEnd = nullptr;
void* s_watchEndContext = nullptr;
}  // namespace

void InGame::SetWatchKeyReader(WatchKeyReader reader, void* context) {
    s_watchKeys = reader;
    s_watchKeysContext = context;
}

void InGame::SetWatchEndHandler(WatchEndHandler handler, void* context) {
    s_watchEnd = handler;
    s_watchEndContext = context;
}

namespace {
bool s_watchPending = false;
replay::Replay s_watchReplay;
int s_watchReturn = 0;
}  // namespace

void InGame::WatchNext(const replay::Replay& watched, int returnTo) {
    s_watchReplay = watched;
    s_watchReturn = returnTo;
    s_watchPending = true;
}

bool InGame::WatchRequested() {
    return s_watchPending;
}

void InGame::CancelWatch() {
    s_watchPending = false;
    s_watchReplay = replay::Replay();
}

bool InGame::TakeWatchRequest() {
    m_watched = s_watchReplay;
    m_watchReturn = s_watchReturn;
    m_watchPending = true;
    CancelWatch();
    return m_watched.players == 2;
}

void InGame::StepCore() {
    kv::Manager* rt = Runtime();
    if (!m_tape.Watching()) {
        m_tape.Step(rt);
        return;
    }
    // Going back or jumping works paused too; the replay stays where it lands.
    const unsigned pressed = m_watchPressed;
    m_watchPressed = 0;
    const uint32_t at = m_tape.WatchedSteps();
    if (m_watchKeys & WatchKey_Back) {
        m_tape.SeekWatch(at > uint32_t(WatchFastSteps) ? at - WatchFastSteps : 0, rt);
        return;
    }
    if (pressed & (WatchKey_JumpBack | WatchKey_JumpAhead)) {
        const uint32_t jump = WatchJumpSteps;
        m_tape.SeekWatch((pressed & WatchKey_JumpBack) ? (at > jump ? at - jump : 0) : at + jump, rt);
        CheckWatchEnd();
        return;
    }
    if (m_watchPaused) return;
    const int steps = (m_watchKeys & WatchKey_Fast) ? WatchFastSteps : 1;
    for (int i = 0; i < steps; i++)
        if (!m_tape.Step(rt)) break;
    CheckWatchEnd();
}

// Once, right after the replay's last step: whether it came out as recorded.
void InGame::CheckWatchEnd() {
    if (m_watchChecked || !m_tape.WatchEnded()) return;
    m_watchChecked = true;
    std::string why;
    m_watchMatched = m_tape.WatchMatched(&why);
    if (m_watchMatched)
        printf("Korvane: the replay has ended as it was recorded\n");
    else
        printf("Korvane: the replay has ended differently from its recording: %s\n", why.c_str());
    fflush(stdout);
}

void InGame::SetLeaveRequest(bool on) {
    m_tape.SetLeaveRequest(Runtime(), on);
}

void InGame::StartPlay() {
    kv::Manager* rt = Runtime();
    m_gameFinished = false;
    m_rankedTable = -1;
    m_watchPaused = m_watchMatched = m_watchChecked = false;
    m_watchKeys = m_watchPressed = 0;
    if (m_watchPending) {
        m_watchPending = false;
        if (!m_tape.StartWatching(m_watched)) {
            fprintf(stderr, "Korvane: the replay was recorded in another picture width and cannot be shown\n");
            EndWatching();
            if (s_watchEnd)
                s_watchEnd(s_watchEndContext);
            else
                m_manager->RequestSwitch(m_watchReturn);
            return;
        }
        if (rt) rt->gameStarted();
        // Watching scores nothing: the score board hears no game over and its best-score hook
        // rests until the screen is left; the best score shown is the one the replay carries.
        m_savedBestHook = kv::hooks.writeBestScore;
        kv::hooks.writeBestScore = nullptr;
        if (rt && ScoreBoard::Current()) rt->session().removeListener(ScoreBoard::Current());
        m_tickRate = float(m_watched.tickRate > 0 ? m_watched.tickRate : 60);
        if (rt) rt->setLogicRate(m_tickRate);
        return;
    }
    if (m_replayFolder.empty()) {
        if (rt) rt->startGame(m_twoPlayers);
        return;
    }
    m_tape.StartRecording(m_twoPlayers, m_settings ? m_settings->Get("difficulty").ToInt() : 0, int(TickRate()));
    // The online score goes with the game's replay, once the replay is written.
    if (m_leaderboards) m_leaderboards->HoldGameScore();
    if (rt) rt->gameStarted();
}

void InGame::FinishRecording() {
    if (!m_tape.Recording()) return;
    if (m_gameFinished && !m_twoPlayers && AchievementHandler::Get().PopupShowing())
        m_tape.Spoil("an achievement popup was on the last picture");
    m_lastReplay = m_tape.Finish(m_gameFinished, m_replayFolder);
    if (m_leaderboards) m_leaderboards->ReleaseGameScore(m_lastReplay.c_str());
    if (m_lastReplay.empty()) {
        if (m_gameFinished)
            fprintf(stderr, "Korvane: this game is not kept as a replay: %s\n", LastDropReason().c_str());
        return;
    }
    // The entry the game made (if its score ranked): the first row of the table with the game's
    // score, under the name typed for it.
    Leaderboard_Table* table =
        m_leaderboards && m_rankedTable >= 0 ? m_leaderboards->TableByIndex(m_rankedTable) : nullptr;
    for (uint32_t rank = 1; table && rank <= 12; rank++) {
        const Leaderboard_TableEntry* e = m_leaderboards->EntryAt(table, rank, true);
        if (!e) break;
        if (e->score != m_rankedScore) continue;
        if (!replay::LinkEntry(m_replayFolder, m_rankedTable, e->score, e->name.CStr(), m_lastReplay))
            fprintf(stderr, "Korvane: the replay could not be linked to its score entry\n");
        break;
    }
}

void InGame::EndWatching() {
    if (!m_tape.Watching() && !m_savedBestHook) return;
    m_tape.StopWatching();
    if (m_savedBestHook) kv::hooks.writeBestScore = m_savedBestHook;
    m_savedBestHook = nullptr;
    kv::Manager* rt = Runtime();
    if (rt && ScoreBoard::Current()) rt->session().addListener(ScoreBoard::Current());
}

// The play layout's key hint says what Escape does while a replay is shown (the column has
// room for one key; Tab and P are in the manual).
void InGame::ShowWatchKeys() {
    Layout* main = GetLayout(Slot_Main);
    if (main && m_tape.Watching()) main->SetVariable("hinttext", "Esc  leave");
}

// A tick of the replay view: the keys and the end. The steps themselves run in StepCore.
void InGame::WatchTick() {
    if (m_manager->Requested()) return;
    if (!m_tape.Watching()) return;
    const unsigned keys = s_watchKeys ? s_watchKeys(s_watchKeysContext) : 0;
    const int nav = m_input ? m_input->NavigationPressed() : 0;
    if (((keys & WatchKey_Pause) && !(m_watchKeys & WatchKey_Pause)) || nav == GameManager::Nav_Pause) {
        m_watchPaused = !m_watchPaused;
        if (m_input) m_input->ConsumeNavigation();
    }
    m_watchPressed |= keys & ~m_watchKeys;
    m_watchKeys = keys;
    CheckWatchEnd();
    // The recorded game ends by leaving play; the view goes back with it, or on Escape. A viewer
    // with an end handler (the command line's) keeps the last picture until Escape.
    const uint8_t mode = kv::world.gameMode;
    const bool left = mode != kv::modePlay && mode != kv::modePage && mode != kv::modeStory;
    if (nav == GameManager::Nav_Back || (left && !s_watchEnd)) {
        if (m_input) m_input->ConsumeNavigation();
        if (s_watchEnd)
            s_watchEnd(s_watchEndContext);
        else
            m_manager->RequestSwitch(m_watchReturn);
    }
}
