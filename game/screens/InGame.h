// InGame: a game in play. It starts the core's game for one or two players, turns the players'
// keys, joystick, mouse and on-screen buttons into the core's input, pauses with the in-game
// option pages, fits the picture into the play layout (the zoom settings), fades the heads-up
// layout out during story pages, earns achievements in one-player games and opens the name entry
// when a finished game's score ranks in the first twelve.
#pragma once

#include <stdint.h>

#include <string>

#include "engine/scores/Leaderboards.h"
#include "game/screens/CoreGameState.h"
#include "game/screens/PlayRecording.h"

class InGamePages;
class ScoreBoard;

class InGame : public CoreGameState {
public:
    // `pages` (may be null: no pages, pausing only stops the game) gives the menu's pages;
    // `board` (may be null) selects and fills the score table of the game.
    InGame(InGamePages* pages, ScoreBoard* board);
    ~InGame() override;

    bool Enter() override;
    void Leave() override;
    void Update() override;
    bool Draw() override;
    bool NeedsDraw() override;
    void OnTick() override;
    bool HandleNavigation(int* code) override;
    void OnSubStateEntered(GameState* page) override;
    void ReloadLayouts() override;

    // The leaderboards' new-score callback: a game's score with its rank in the selected table.
    void OnScoreRanked(Leaderboard_Table* table, unsigned int rank, Leaderboard_Score score);

    // Called with the player's number (0 or 1) when that player's ship starts to explode; the host
    // points it at the gamepads' rumble. Null (the default) calls nothing.
    typedef void (*ShipLostHandler)(int player, void* context);
    static void SetShipLostHandler(ShipLostHandler handler, void* context);

    // The on-screen pause, fire and Nova buttons show in play only on a touch screen (the input's
    // TouchScreen), or when the player asked for them (the setting
    // MenuSettings::kTouchButtonsKey), and always while they are being placed.

    // ---- Replays ----
    // Every finished game (the core left play by itself: game over and its page, or the ending)
    // is kept as a replay in the replay folder (default: the data folder's replays/; empty: not
    // kept), the newest 50. A game abandoned from the pause pages is not kept: it has no final
    // score and makes no table entry. A ranked entry is linked to its replay (replay/Links.h).
    void SetReplayFolder(const std::string& folder) { m_replayFolder = folder; }
    const std::string& ReplayFolder() const { return m_replayFolder; }
    // The replay kept by the last finished game ("" when none was), and why a game was not kept.
    const std::string& LastReplay() const { return m_lastReplay; }
    const std::string& LastDropReason() const { return m_tape.DropReason(); }
    // The next time the screen is entered it shows this replay instead of a game: no input of
    // the players, no scores or achievements; P (or the pause key) pauses, Tab held runs four
    // steps per tick, Escape or the replay's end go to `returnTo` (a top-level screen).
    // (One request for the process: the title menu's score page makes it before it switches to
    // the play screen.)
    static void WatchNext(const replay::Replay& watched, int returnTo);
    static bool WatchRequested();
    static void CancelWatch();
    bool IsWatching() const { return m_tape.Watching(); }
    bool WatchPaused() const { return m_watchPaused; }
    bool WatchEnded() const { return m_tape.WatchEnded(); }
    // After the end: whether the replay came out as recorded.
    bool WatchMatched() const { return m_watchMatched; }
    uint32_t WatchedSteps() const { return m_tape.WatchedSteps(); }
    uint32_t RecordedSteps() const { return m_tape.RecordedSteps(); }
    // Back held runs the replay backwards (WatchFastSteps steps a tick); JumpBack and JumpAhead
    // move it by WatchJumpSteps (10 s) at a press.
    enum {
        WatchKey_Fast = 1,
        WatchKey_Pause = 2,
        WatchKey_Back = 4,
        WatchKey_JumpBack = 8,
        WatchKey_JumpAhead = 16,
        WatchFastSteps = 4,
        WatchJumpSteps = 600
    };
    // The keys the replay view reads (held, as WatchKey bits); the host points it at the keyboard.
    typedef unsigned (*WatchKeyReader)(void* context);
    static void SetWatchKeyReader(WatchKeyReader reader, void* context);
    // With a handler, a watched replay stays on its last picture and Escape calls the handler
    // instead of switching screens (the command-line viewer ends the program).
    typedef void (*WatchEndHandler)(void* context);
    static void SetWatchEndHandler(WatchEndHandler handler, void* context);

    // ---- Inspection (tests) ----
    bool TwoPlayers() const { return m_twoPlayers; }
    float HudFade() const { return m_hudFade; }
    int FireHold(int player) const { return m_fireHold[player & 1]; }
    float PointerScaleX() const { return m_pointerScale[0]; }
    bool Paused() const;
    // The rank (1..12) of this game's entry in the table shown after it; 0 when it made none.
    int OwnRank() const { return m_ownRank; }
    // Seconds the ships still wait after the pause page closed (0: play runs).
    float ResumeBeat() const { return m_resumeBeat; }
    static constexpr float kResumeBeat = 0.5f;

private:
    void ApplyPlayerOptions();
    void ReadPlayer(int player);
    void ComputeGeometry();
    float PictureLeft(int zoom) const;
    void SetZoomVariables();
    void PlaceButtons();
    int m_placedZoom = -1;  // the zoom the buttons were last placed for
    void CopyControlPositions();
    bool PageOpen() const;
    void OpenPage(int id);
    void Unpause(bool reread);
    // The layout's part of the table of best pilots after the game (InGameScoreTable.cpp).
    void ShowScoreTable(int nav);
    // Which on-screen buttons the play layout shows, and whether they can be dragged. The
    // player's setting is read again only when the settings changed, and the layout's variables
    // are set only when what they show changes (m_touchShown: -1 not yet set).
    void ShowTouchButtons();
    uint32_t m_touchChanges = 0;
    bool m_touchAsked = false;
    int m_touchShown = -1;
    // Replays (InGameReplay.cpp).
    void StepCore() override;
    void SetLeaveRequest(bool on) override;
    void StartPlay();
    // Takes the pending watch request into this screen; returns whether it is a two-player game.
    bool TakeWatchRequest();
    void FinishRecording();
    void WatchTick();
    void ShowWatchKeys();
    void CheckWatchEnd();
    void EndWatching();

    InGamePages* m_pages;
    ScoreBoard* m_board;
    bool m_twoPlayers;
    float m_hudFade;
    bool m_geometryDirty;
    float m_pointerScale[2];  // layout units of pointer movement to core pixels, x and y
    int m_fireHold[2];
    float m_mouse[2];  // relative mouse movement not yet sent to the core
    bool m_rightArmed;
    float m_resumeBeat = 0.0f;  // see ResumeBeat
    uint8_t m_shipState[2];     // each player's ship state at the last tick, to see a loss begin
    float m_view[4];            // the main layout's view rectangle at the last geometry
    PlayRecording m_tape;
    std::string m_replayFolder;
    std::string m_lastReplay;
    bool m_gameFinished = false;  // the core left play by itself
    int m_rankedTable = -1;       // the table and score of this game's ranked entry (-1: none)
    uint32_t m_rankedScore = 0;
    int m_ownRank = 0;            // this game's row in the table of best pilots (0: none)
    bool m_watchPending = false;  // the request was taken: this Enter watches
    replay::Replay m_watched;
    int m_watchReturn = 0;
    bool m_watchPaused = false;
    bool m_watchMatched = false;
    bool m_watchChecked = false;               // the end was compared with the recording
    unsigned m_watchKeys = 0;                  // watch keys held at the last tick
    unsigned m_watchPressed = 0;               // watch keys pressed since the last core step
    void (*m_savedBestHook)(char*) = nullptr;  // the score board's hook, put back after watching
};
