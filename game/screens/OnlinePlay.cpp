#include "game/screens/OnlinePlay.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <vector>

#include "engine/core/PathBuilder.h"
#include "engine/core/Settings.h"
#include "engine/input/Input.h"
#include "engine/layout/Layout.h"
#include "engine/manager/GameManager.h"
#include "engine/scores/Leaderboards.h"
#include "game/core/Core.h"
#include "game/lobby/LobbyClient.h"
#include "game/lobby/LobbyWire.h"
#include "game/net/NetSession.h"
#include "game/net/Transport.h"
#include "game/replay/Recorder.h"
#include "game/replay/Replay.h"
#include "game/runtime/AudioBridge.h"
#include "game/runtime/Manager.h"
#include "game/screens/PlayRecording.h"
#include "game/screens/ScoreBoard.h"
#include "game/screens/ScreenLayouts.h"
#include "game/screens/StateIds.h"
#include "game/session/CoreSession.h"

namespace {

OnlinePlay::Request g_request;
OnlinePlay* g_current = nullptr;

// The triggers of a set of eight, as the play screen numbers them.
enum { Trig_Up = 0, Trig_Down, Trig_Left, Trig_Right, Trig_Fire, Trig_Nova };

// Online games run at 50 steps a second on both machines, whatever the local "hertz" setting.
constexpr int kTickRate = 50;

// A guest, or a host whose partner the lobby found, has this long to meet the other side; a host
// on its own port waits until the player cancels (ten minutes at most).
constexpr uint32_t kHandshakeMs = 20000;
constexpr uint32_t kHostWaitMs = 600000;

std::string ResourceFolder() {
    std::string folder = PathBuilder::Instance().Root(Root_Resources).CStr();
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

// The game-over page of an online game: the two machines keep different tables, and the page is
// part of the state both must agree on, so it names the game instead of listing a table.
void FillOnlinePage(kv::CoreSession& core) {
    char page[15 * 30] = {};
    const int16_t x = 91, y = 66;
    memcpy(page, &x, 2);
    memcpy(page + 2, &y, 2);
    memcpy(page + 4, "  ** ONLINE TEAM GAME ** ", 24);
    core.setHighScorePage(page);
    core.setBestScore("00000000");
}

// This machine's first IPv4 address that is not the loopback one ("" when there is none): what
// the other player types to join a host that waits on its own port.
std::string AddressHint() {
    std::string found;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return found;
    for (ifaddrs* a = list; a && found.empty(); a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
        const in_addr ip = reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr;
        if ((ntohl(ip.s_addr) >> 24) == 127) continue;
        char text[INET_ADDRSTRLEN];
        if (inet_ntop(AF_INET, &ip, text, sizeof text)) found = text;
    }
    freeifaddrs(list);
    return found;
}

uint32_t Digits(const char* s) {
    uint32_t v = 0;
    for (int i = 0; i < 8 && s[i]; i++)
        if (s[i] >= '0' && s[i] <= '9') v = v * 10 + uint32_t(s[i] - '0');
    return v;
}

}  // namespace

// The rollback engine's sound, music and game-over events to the runtime's audio and the tables.
class OnlinePlay::Audio : public kv::CoreListener {
public:
    explicit Audio(OnlinePlay& owner) : m_owner(owner) {}
    void onSound(const kv::SoundEvent& e) override {
        kv::Manager* rt = CoreGameState::Runtime();
        if (!rt || !rt->sound()) return;
        if (e.positioned)
            rt->sound()->playAt(e.number, e.screenX);
        else
            rt->sound()->play(e.number);
    }
    void onMusic(const kv::MusicEvent& e) override {
        kv::Manager* rt = CoreGameState::Runtime();
        if (rt && rt->music()) rt->music()->playMusic(e.number);
    }
    void onGameOver(const kv::GameOverEvent& e) override { m_owner.TakeGameOver(e.scores); }

private:
    OnlinePlay& m_owner;
};

void OnlinePlay::SetRequest(const Request& request) {
    g_request = request;
}

const OnlinePlay::Request& OnlinePlay::PendingRequest() {
    return g_request;
}

bool OnlinePlay::LooksLikeRoomCode(const std::string& text) {
    uint64_t code = 0;
    return LobbyWire::ParseCode(text, code);
}

OnlinePlay* OnlinePlay::Current() {
    return g_current;
}

const char* OnlinePlay::PhaseName(Phase phase) {
    switch (phase) {
    case Phase::lobby: return "lobby";
    case Phase::connecting: return "connecting";
    case Phase::playing: return "playing";
    case Phase::failed: return "failed";
    }
    return "?";
}

OnlinePlay::OnlinePlay() : CoreGameState(StateId_Online) {}

OnlinePlay::~OnlinePlay() {
    if (g_current == this) g_current = nullptr;
}

bool OnlinePlay::Enter() {
    m_request = g_request;
    m_message.clear();
    m_final.clear();
    m_wasGone = m_scored = m_gameLeft = m_pausedHere = false;
    m_gameOvers = 0;
    m_messageLeft = 0.0f;
    m_forceWide = true;
    CoreGameState::Enter();
    // The session steps the core itself, so the picture is the software one in either width.
    if (kv::frameMode() == kv::framePolygon) {
        kv::setFrameMode(kv::frameWide);
        if (Runtime()) Runtime()->rebuildGraphics();
    }
    m_tickRate = float(kTickRate);
    if (Runtime()) Runtime()->setLogicRate(m_tickRate);
    LoadScreenLayouts(this, "layout_online.xml");
    for (int slot : {(int)Slot_Enter, (int)Slot_Exit})
        if (Layout* l = GetLayout(slot)) l->SetVariableInt("vol", 0);
    g_current = this;
    // The score board's best score would differ between the machines; the page says so instead.
    m_savedBestHook = kv::hooks.writeBestScore;
    kv::hooks.writeBestScore = nullptr;

    m_addressHint = AddressHint();
    if (m_addressHint.empty()) m_addressHint = "this machine";
    m_transport.reset(new kv::net::Transport());
    // The runtime owns the one core session and has loaded the game's data into it. The online
    // game's sounds come from the rollback engine, which plays each step's sounds once, and its
    // score goes to the two-player table from here: the runtime's own listeners step aside.
    if (!Runtime() || !Runtime()->isLoaded()) {
        Fail("the game's data could not be loaded");
        return true;
    }
    m_core = &Runtime()->session();
    Runtime()->setSessionAudio(false);
    if (ScoreBoard::Current()) m_core->removeListener(ScoreBoard::Current());
    FillOnlinePage(*m_core);
    std::string why;
    // With a lobby, a guest given an address rather than a code still connects directly.
    if (!m_request.host && !LooksLikeRoomCode(m_request.target)) m_request.lobby.clear();
    if (!m_request.lobby.empty()) {
        StartLobby();
    } else if (m_request.host) {
        if (!m_transport->host(m_request.port, std::string(), &why))
            Fail(why);
        else
            StartSession();
    } else {
        std::string target = m_request.target;
        if (target.find(':') == std::string::npos) target += ":" + std::to_string(kDefaultPort);
        if (!m_transport->join(target, &why))
            Fail(why);
        else
            StartSession();
    }
    GameManager::SetSleepAllowed(false);
    ShowText();
    return true;
}

void OnlinePlay::StartLobby() {
    ENetAddress server;
    std::string why;
    if (!kv::net::Transport::parseAddress(m_request.lobby, server, &why)) return Fail("the lobby's address: " + why);
    if (!m_transport->host(0, std::string(), &why)) return Fail(why);
    m_lobby.reset(new LobbyClient(m_transport->enetHost(), server));
    const bool asked = m_request.host ? m_lobby->hostRoom() : m_lobby->join(m_request.target);
    if (!asked) return Fail(m_lobby->message().empty() ? "the lobby could not be asked" : m_lobby->message());
    m_phase = Phase::lobby;
}

void OnlinePlay::StartSession() {
    kv::net::NetOptions options;
    options.player = m_request.host ? 0 : 1;
    m_difficulty = m_settings ? m_settings->Get("difficulty").ToInt() : 1;
    if (m_difficulty < 0 || m_difficulty > 3) m_difficulty = 1;
    options.difficulty = m_difficulty;
    options.frameWidth = kv::frameWidth;
    options.tickRate = kTickRate;
    options.dataHash = kv::net::hashDataFolder(ResourceFolder());
    options.handshakeMs = m_request.host && !m_lobby ? kHostWaitMs : kHandshakeMs;
    // The game's start (its music) happens inside the session's handshake, before the rollback
    // engine exists: until then the core's own events go to the audio.
    m_audio.reset(new Audio(*this));
    m_core->addListener(m_audio.get());
    m_net.reset(new kv::net::NetSession(*m_core, *m_transport, options));
    m_net->log = [](const std::string& line) { fprintf(stderr, "Korvane: %s\n", line.c_str()); };
    m_phase = Phase::connecting;
}

void OnlinePlay::Fail(const std::string& why) {
    m_phase = Phase::failed;
    m_message = why;
    fprintf(stderr, "Korvane: online game: %s\n", why.c_str());
}

void OnlinePlay::Leave() {
    Finish();
    g_current = nullptr;
    m_net.reset();
    m_lobby.reset();
    m_audio.reset();
    m_core = nullptr;
    m_transport.reset();
    kv::hooks.writeBestScore = m_savedBestHook;
    m_savedBestHook = nullptr;
    CoreGameState::Leave();
    GameManager::SetSleepAllowed(true);
}

// Says goodbye to the partner (once) so that its side goes on alone at once rather than after
// the silence.
void OnlinePlay::Finish() {
    if (m_net && m_phase == Phase::playing) m_net->leave(200);
    if (m_lobby) m_lobby->cancel();
}

uint8_t OnlinePlay::LocalBits() const {
    // Both trigger sets steer the one local ship, as in a one-player game.
    bool held[8] = {};
    for (int s = 0; s < 2; s++)
        for (int t = 0; t < 8; t++)
            if (m_input && m_input->IsPressed(8 * s + t)) held[t] = true;
    uint8_t bits = 0;
    if (held[Trig_Up]) bits |= 1;
    if (held[Trig_Right]) bits |= 2;
    if (held[Trig_Down]) bits |= 4;
    if (held[Trig_Left]) bits |= 8;
    if (held[Trig_Fire]) bits |= 16;
    if (held[Trig_Nova]) bits |= 32;
    return bits;
}

void OnlinePlay::Update() {
    const int nav = m_input ? m_input->NavigationPressed() : 0;
    if (!m_manager->Requested()) {
        const bool playing = m_phase == Phase::playing && m_net;
        if (playing && (nav == GameManager::Nav_Pause || (nav == GameManager::Nav_Back && !m_pausedHere))) {
            m_pausedHere = !m_pausedHere;
            m_net->setPaused(m_pausedHere);
        } else if (nav == GameManager::Nav_Back || m_gameLeft) {
            Finish();
            m_manager->RequestSwitch(StateId_Menu);
        }
    }
    CoreGameState::Update();
    if (m_messageLeft > 0.0f) m_messageLeft -= m_dt;
    ShowText();
}

void OnlinePlay::StepCore() {
    if (m_lobby) m_lobby->poll();
    if (m_phase == Phase::lobby) {
        if (!m_net) {
            // Services the host so the lobby's answers arrive (it reads them from the socket).
            std::vector<uint8_t> ignored;
            while (m_transport->service(0, ignored) != kv::net::Transport::Happened::nothing) {}
        }
        const LobbyClient::State s = m_lobby->state();
        if (s == LobbyClient::State::Failed) return Fail(m_lobby->message());
        // From the moment the partner is known it may connect: the session must be listening.
        if (s >= LobbyClient::State::PeerKnown && !m_net) StartSession();
        if (m_net) m_phase = Phase::connecting;
    }
    if (!m_net) return;
    if (m_lobby && !m_request.host && !m_transport->peer()) {
        const LobbyClient::State s = m_lobby->state();
        if (s == LobbyClient::State::Direct || s == LobbyClient::State::Relayed) {
            std::string why;
            if (!m_transport->connect(m_lobby->connectAddress(), &why)) return Fail(why);
        }
    }
    if (m_phase == Phase::connecting) {
        m_net->poll(0);
        if (m_net->state() == kv::net::NetSession::State::playing) {
            m_phase = Phase::playing;
            FillOnlinePage(*m_core);
            m_core->removeListener(m_audio.get());
            m_net->engine()->addListener(m_audio.get());
            if (Runtime()) Runtime()->gameStarted();
        } else if (m_net->state() != kv::net::NetSession::State::connecting) {
            return Fail(m_net->message());
        }
        return;
    }
    if (m_phase != Phase::playing) return;
    kv::net::Rollback& engine = *m_net->engine();
    const bool run = m_request.stopAt == 0 || engine.frame() < m_request.stopAt;
    const bool ran = m_net->frame(run ? LocalBits() : 0, run);
    if (ran && Runtime()) Runtime()->showPicture(m_net->view().shown);
    if (m_net->peerGone() && !m_wasGone) {
        m_wasGone = true;
        m_message = "The other player has left - you play on alone";
        m_messageLeft = 5.0f;
        fprintf(stderr, "Korvane: online game: the other player left or the connection was lost\n");
    }
    if (!run && m_final.empty() && engine.verified() >= m_request.stopAt) {
        const kv::CoreView& v = m_net->view();
        std::vector<uint8_t> state;
        m_core->save(state);
        char line[160];
        snprintf(line, sizeof line, "step %u scores %.8s %.8s lives %d %d state %016llx", engine.verified(),
                 v.players[0].score, v.players[1].score, v.players[0].lives, v.players[1].lives,
                 (unsigned long long)kv::CoreSession::hash(state.data(), state.size()));
        m_final = line;
    }
    // The game left its last page on agreed input: it is kept, and the screen goes back to the
    // title.
    if (m_net->view().mode == kv::CoreView::modeLeft && engine.verified() == engine.frame()) {
        std::string why;
        if (!KeepReplay(std::string(), why))
            fprintf(stderr, "Korvane: this game is not kept as a replay: %s\n", why.c_str());
        m_gameLeft = true;
    }
}

bool OnlinePlay::KeepReplay(const std::string& path, std::string& why) {
    kv::net::Rollback* engine = m_net ? m_net->engine() : nullptr;
    if (!engine || m_phase != Phase::playing) {
        why = "no online game is in play";
        return false;
    }
    if (m_net->peerGone()) {
        why = "the other player left before the end";
        return false;
    }
    const uint32_t steps = engine->verified();
    if (steps == 0 || steps != engine->frame()) {
        why = "the game has steps that were not agreed yet";
        return false;
    }
    std::vector<uint8_t> inputs[2];
    for (int p = 0; p < 2; p++)
        for (uint32_t n = 0; n < steps; n++) inputs[p].push_back(engine->inputOf(p, n));
    const kv::PlayerView ended[2] = {m_net->view().players[0], m_net->view().players[1]};
    // The connection ends here: the core is about to play the game again from its start.
    Finish();
    engine->removeListener(m_audio.get());
    m_net.reset();
    m_lobby.reset();
    m_phase = Phase::failed;
    m_message = "the game is over";
    m_gameLeft = true;

    replay::Recorder recorder;
    recorder.StartGame(2, m_difficulty, kTickRate);
    FillOnlinePage(*m_core);
    for (uint32_t n = 0; n < steps; n++) {
        for (int p = 0; p < 2; p++) recorder.setInputBits(p, inputs[p][n]);
        m_core->noteStep(recorder.Step());
    }
    const kv::CoreView& again = m_core->view();
    for (int p = 0; p < 2; p++)
        if (memcmp(again.players[p].score, ended[p].score, 8) != 0 || again.players[p].lives != ended[p].lives) {
            why = "the agreed inputs played alone end otherwise";
            return false;
        }
    const replay::Replay kept = recorder.Finish(int64_t(time(nullptr)));
    if (kept.steps == 0) {
        why = "the game made more input calls in one step than a replay holds";
        return false;
    }
    const bool saved = path.empty() ? !replay::SaveToFolder(PlayRecording::DefaultFolder(), kept, 50).empty()
                                    : replay::Save(path, kept);
    if (!saved) why = "the replay could not be written";
    return saved;
}

// A ship went to game over on agreed input. The second one ends the team's game: its score goes
// into the two-player table of the difficulty played, once.
void OnlinePlay::TakeGameOver(const char scores[2][9]) {
    if (++m_gameOvers < 2 || m_scored) return;
    m_scored = true;
    ScoreBoard* board = ScoreBoard::Current();
    Leaderboards* boards = board ? board->GetLeaderboards() : nullptr;
    if (!boards) return;
    Leaderboard_TableEntry entry;
    entry.score = Digits(scores[0]) + Digits(scores[1]);
    entry.date = Leaderboard_FinishedGame;
    boards->AddScore(m_difficulty + 4, entry, nullptr);
}

bool OnlinePlay::Paused() const {
    return m_net && m_net->paused();
}

bool OnlinePlay::PausedThere() const {
    return m_net && m_net->pausedThere();
}

std::string OnlinePlay::RoomCode() const {
    return m_lobby ? m_lobby->code() : std::string();
}

int OnlinePlay::ShipsPresent() const {
    if (!m_net || m_phase != Phase::playing) return 0;
    const kv::CoreView& v = m_net->view();
    int ships = 0;
    for (const kv::PlayerView& p : v.players)
        if (p.present && p.state < 200) ships++;
    return ships;
}

uint32_t OnlinePlay::AgreedSteps() const {
    return m_net && m_net->engine() ? m_net->engine()->verified() : 0;
}

std::string OnlinePlay::FinalLine() const {
    return m_final;
}

// The heads-up lines: the connection mark, the state of the search, the pause and the message.
void OnlinePlay::ShowText() {
    Layout* main = GetLayout(Slot_Main);
    if (!main) return;
    char mark[96] = "";
    std::string status;
    switch (m_phase) {
    case Phase::lobby:
        if (!RoomCode().empty())
            status = "Room code  " + RoomCode();
        else
            status = m_request.host ? "Asking the lobby for a room..." : "Looking for the room...";
        break;
    case Phase::connecting:
        status = m_request.host && m_lobby ? "Room code  " + RoomCode()
                 : m_request.host
                     ? "Waiting for the other player: join " + m_addressHint + ":" + std::to_string(m_transport->port())
                     : "Connecting...";
        break;
    case Phase::playing:
        snprintf(mark, sizeof mark, "%s  %.0f ms  rollback %u", m_request.host ? "P1" : "P2", m_net->roundTripMs(),
                 m_net->rollbackDepth());
        break;
    case Phase::failed: status = "No online game: " + m_message; break;
    }
    if (m_phase == Phase::playing) status = m_messageLeft > 0.0f ? m_message : std::string();
    main->SetVariable("netmark", mark);
    main->SetVariable("netstatus", status.c_str());
    main->SetVariableInt("netshow", status.empty() ? 0 : 1);
    main->SetVariableInt("netpaused", Paused() ? 1 : 0);
    main->SetVariable("hinttext",
                      m_phase == Phase::playing ? (m_pausedHere ? "Esc  leave" : "Esc  pause") : "Esc  back");
}

// The texts of the left band follow the window's shape: centred between the window's left edge
// and the picture's; the connection mark at the foot of the picture, between the ships in
// reserve, where it is seen at any shape of window.
void OnlinePlay::OnView(const float view[4]) {
    Layout* main = GetLayout(Slot_Main);
    if (!main) return;
    main->SetVariableFloat("bandmid", (view[0] + m_playArea[0]) * 0.5f);
    main->SetVariableFloat("bandl", m_playArea[0] - view[0]);
    main->SetVariableFloat("bandbottom", m_playArea[3] - 22.0f);
    main->SetVariableFloat("edgel", m_playArea[0] - 12.0f);
    main->SetVariableFloat("edger", m_playArea[2] + 9.0f);
}
