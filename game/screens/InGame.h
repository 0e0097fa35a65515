// InGame: a game in play. It starts the core's game for one or two players, turns the players'
// keys, joystick, mouse and on-screen buttons into the core's input, pauses with the in-game
// option pages, fits the picture into the play layout (the zoom settings), fades the heads-up
// layout out during story pages, earns achievements in one-player games and opens the name entry
// when a finished game's score ranks in the first twelve.
#pragma once

#include "engine/scores/Leaderboards.h"
#include "game/screens/CoreGameState.h"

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

    // ---- Inspection (tests) ----
    bool TwoPlayers() const { return m_twoPlayers; }
    float HudFade() const { return m_hudFade; }
    int FireHold(int player) const { return m_fireHold[player & 1]; }
    float PointerScaleX() const { return m_pointerScale[0]; }
    bool Paused() const;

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

    InGamePages* m_pages;
    ScoreBoard* m_board;
    bool m_twoPlayers;
    float m_hudFade;
    bool m_geometryDirty;
    float m_pointerScale[2];  // layout units of pointer movement to core pixels, x and y
    int m_fireHold[2];
    float m_mouse[2];  // relative mouse movement not yet sent to the core
    bool m_rightArmed;
    uint8_t m_shipState[2];  // each player's ship state at the last tick, to see a loss begin
    float m_view[4];         // the main layout's view rectangle at the last geometry
};
