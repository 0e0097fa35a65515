// OnlinePlay: a two-player game with the other player on another machine. Player 1 plays on the
// machine that hosts, player 2 on the one that joins. The screen finds the partner (directly by
// address, or through the score server's lobby by a room code), then runs the rollback session
// (game/net) once a tick with the local player's controls and shows its latest predicted picture
// through the same runtime as the local play screen (filters, scaling, heads-up display). The
// core's sounds and music come from the rollback engine, so a step run again is not heard twice.
//
// Either player's pause holds both games; Escape while paused leaves. When the other player
// leaves or falls silent for 5 s, a line says so and the game goes on with the remaining ship,
// as when the other ship ran out of lives. The team's score goes into the two-player table once
// both ships are out.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>

#include "game/screens/CoreGameState.h"

namespace kv {
class CoreSession;
namespace net {
class NetSession;
class Transport;
}  // namespace net
}  // namespace kv
class LobbyClient;

class OnlinePlay : public CoreGameState {
public:
    // The port a host listens on unless told otherwise.
    static constexpr uint16_t kDefaultPort = 24650;

    // How the next online game finds its partner. `lobby` is the lobby's "HOST:PORT" (empty: no
    // server, direct play only). Hosting with a lobby asks it for a room; without one the host
    // listens on `port`. Joining takes "HOST[:PORT]" or, with a lobby, a room code.
    struct Request {
        bool host = true;
        uint16_t port = kDefaultPort;
        std::string target;
        std::string lobby;
        // The game stops running steps at this agreed step (0: it plays until it ends); the
        // end-to-end tours compare both sides there.
        uint32_t stopAt = 0;
    };
    static void SetRequest(const Request& request);
    static const Request& PendingRequest();
    // Whether `text` is a room code (as the lobby shows it, with or without dashes, any case)
    // rather than an address.
    static bool LooksLikeRoomCode(const std::string& text);

    OnlinePlay();
    ~OnlinePlay() override;

    bool Enter() override;
    void Leave() override;
    void Update() override;
    void OnView(const float view[4]) override;

    enum class Phase {
        lobby,       // asking the lobby for a room or for the partner's address
        connecting,  // waiting for the partner and the handshake
        playing,     // the game runs (perhaps alone, once the partner left)
        failed,      // see Message()
    };
    // The current screen of this kind (null when none is current): for the script commands.
    static OnlinePlay* Current();
    Phase GetPhase() const { return m_phase; }
    static const char* PhaseName(Phase phase);
    // The latest line for the player (the lobby's or the connection's failure, the partner gone).
    const std::string& Message() const { return m_message; }
    // The room code while hosting through the lobby (empty until the lobby gave one).
    std::string RoomCode() const;
    // The ships in play (flying, exploding or entering) in the latest predicted step.
    int ShipsPresent() const;
    // Steps that ran on both players' real input; the stop step when one is set.
    uint32_t AgreedSteps() const;
    uint32_t StopAt() const { return m_request.stopAt; }
    // A new stop step for the game in play (0: play on to the end).
    void SetStopAt(uint32_t step) { m_request.stopAt = step; }
    // At the stop step: "step N scores A B lives C D state H" from the agreed state, the same on
    // both machines when they agree; empty before.
    std::string FinalLine() const;
    bool Paused() const;
    // The pause this player holds, and the one the other player holds.
    bool PausedHere() const { return m_pausedHere; }
    bool PausedThere() const;
    // Keeps the game played so far on agreed input as a replay (both players' input), at `path`
    // (empty: among the kept games in the replay folder). The inputs are played again into a
    // fresh game, which must end as this one did; the connection closes and the screen goes back
    // to the title afterwards. Only once everything that ran was agreed (at the stop step or
    // after the game left its last page), and not when the other player left (its ship was
    // retired by the connection, not by input). False with the reason.
    bool KeepReplay(const std::string& path, std::string& why);

private:
    class Audio;
    void StepCore() override;
    void StartLobby();
    void StartSession();
    void Fail(const std::string& why);
    uint8_t LocalBits() const;
    void TakeGameOver(const char scores[2][9]);
    void ShowText();
    void Finish();

    Request m_request;
    Phase m_phase = Phase::failed;
    std::string m_message;
    std::string m_addressHint;  // this machine's address, for the host's waiting line
    // Declared in the order they are made; Leave destroys them in reverse.
    std::unique_ptr<kv::net::Transport> m_transport;
    kv::CoreSession* m_core = nullptr;  // the play screen's runtime's session
    std::unique_ptr<LobbyClient> m_lobby;
    std::unique_ptr<kv::net::NetSession> m_net;
    std::unique_ptr<Audio> m_audio;
    bool m_pausedHere = false;
    void (*m_savedBestHook)(char*) = nullptr;
    float m_messageLeft = 0.0f;  // seconds the line over the picture stays in play
    bool m_wasGone = false;
    int m_gameOvers = 0;
    int m_difficulty = 1;
    bool m_scored = false;
    bool m_gameLeft = false;
    std::string m_final;
};
