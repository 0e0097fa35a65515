#pragma once
// The one owner of a running shooter core. The core keeps its state in process-wide records;
// a CoreSession is the door to them: it alone sets the core's hooks and steps it, hands out a
// read-only view of what the step left, takes the players' controls through one input sink,
// tells its listeners what happened as typed events, and saves and restores the core's whole
// state as bytes. It links nothing with a window, GL or sound, so the headless runner and the
// score server can use it as well as the game.
//
// There is one core per process, so at most one session exists at a time.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kv {

// The players' controls, as the play screen, a recording or a remote peer gives them. A recorder
// or a network layer decorates a sink: it does its own work and passes each call on.
class InputSink {
public:
    virtual ~InputSink() = default;
    virtual void pressNova(int player) = 0;
    virtual void setFireHeld(int player, int ticksHeld) = 0;
    virtual void moveBy(int player, float dx, float dy, bool active) = 0;
    virtual void setAutoFire(int player, int mode) = 0;
    virtual void setSlideFactor(int player, float factor) = 0;
    virtual void clearSticky(int player) = 0;
    // Digital input bits for the next step (up 1, right 2, down 4, left 8, fire 16, Nova 32).
    virtual void setInputBits(int player, uint8_t bits) = 0;
};

// What a player's ship shows after a step.
struct PlayerView {
    bool present = false;
    uint8_t state = 0;  // 0 playing, 100 exploding, 150 entering, 200 game over, 255 gone
    int lives = 0;
    int novas = 0;
    char score[9] = {};  // eight digits, empty before the first game
};

// What a step left, as screens, the heads-up display, the autopilot and the tools read it.
struct CoreView {
    enum Mode { modeNone = 0, modePlay = 1, modePage = 2, modeStory = 3, modeLeft = 102 };
    const uint16_t* picture = nullptr;  // the step's RGB565 picture, null when nothing was painted
    const uint16_t* shown = nullptr;    // what stays on screen: the picture, or the last one painted
    int frameWidth = 288;               // picture width; the height is 256
    int mode = 0;                       // 1 play, 2 page, 3 story, 102 left
    int32_t tick = 0;
    bool halfStep = false;
    bool paused = false;
    bool demo = false;
    bool twoPlayers = false;
    int difficulty = 0;
    int scrollLine = 0;
    int world = 0;  // 0 surface, 1..3 underworlds
    int worldsDone = 0;
    int laps = 0;
    int page = 0;
    int bossHold = 0;
    bool finale = false;
    int aggression = 0;
    int storyList = 0;
    int storyPage = 0;
    int storyLinesTyped = 0;
    bool storyPageIsLast = false;
    PlayerView players[2];
};

// ---- events --------------------------------------------------------------------------------
struct SoundEvent {
    int number;
    int screenX;  // picture column the sound comes from, when positioned
    bool positioned;
};
struct MusicEvent {
    int number;
};
// A ship went to game over: both scores as they stand and how many played.
struct GameOverEvent {
    char scores[2][9];
    int players;
};

// A text page came up (page: 1 bonus, 2 entering, 3 one level, 4 three levels, 5 game over,
// 6-11 the demo's score and credit pages), or a story page began (story: 0 the briefing, 1 the
// ending; page is then the story's page number).
struct PageEvent {
    bool story;
    int page;
};

// Receives a session's events as the step that causes them runs. Every handler defaults to
// doing nothing.
class CoreListener {
public:
    virtual ~CoreListener() = default;
    virtual void onSound(const SoundEvent&) {}
    virtual void onMusic(const MusicEvent&) {}
    virtual void onGameOver(const GameOverEvent&) {}
    virtual void onPage(const PageEvent&) {}
};

enum class RestoreResult {
    restored,
    tooShort,      // fewer bytes than a snapshot's head
    notSnapshot,   // the bytes do not start as a snapshot does
    otherVersion,  // written by a build whose snapshots differ
    damaged,       // the hash does not match the bytes
    refused,       // well formed, but the core does not take it (another picture width or
                   // renderer, or a value out of range)
};
const char* describe(RestoreResult r);

// The core's whole state as a snapshot (a head naming it, a hash, the core's bytes) and back,
// for a front end that still steps the core itself; a session's save and restore are these.
void saveSnapshot(std::vector<uint8_t>& out);
RestoreResult restoreSnapshot(const uint8_t* data, size_t size);

class CoreSession {
public:
    // Snapshot head: "KVSN", version, payload length, hash of the payload.
    static constexpr uint32_t snapshotVersion = 1;
    static constexpr size_t headBytes = 4 + 4 + 4 + 8;

    CoreSession();
    ~CoreSession();
    CoreSession(const CoreSession&) = delete;
    CoreSession& operator=(const CoreSession&) = delete;

    // Clears every record and loads the data files of `folder` for the given screen kind (5 the
    // attract demo, 6 play) at the given picture width (288, or 256 narrow). False when the
    // buffers cannot be allocated; missing files read as zero (see loadProblems).
    bool load(const std::string& folder, int screenKind, int frameWidth);
    const std::vector<std::string>& loadProblems() const;

    void addListener(CoreListener* listener);
    void removeListener(CoreListener* listener);

    // ---- the game's course ----
    void setDifficulty(int level);
    void setPaused(bool paused);
    void requestLeave();
    void startGame(bool twoPlayers);
    void startDemo();
    void startEnding();
    void startBriefing();
    // Ships cannot be destroyed (an aid for the autopilot and tests).
    void setInvulnerable(bool on);
    // A player's ship leaves the game as when it loses its last life (an online peer that went
    // away); nothing when the player is not in the game or already over.
    void retirePlayer(int player);
    // The high-score page (15 lines of 30 bytes) and the heads-up display's best score.
    void setHighScorePage(const char* page450);
    void setBestScore(const char* digits8);

    // One step; returns its view (the picture is null when paused or the game has left).
    const CoreView& step();
    // The view after a step something else ran on the core (a replay recorder that still steps
    // it itself), given the picture that step returned.
    const CoreView& noteStep(const uint16_t* picture);
    // The view as the last step, start or restore left it.
    const CoreView& view() const { return m_view; }

    // ---- recording the attract demo ----
    // Whether the next step reads the demo's input (the demo plays, at the first half of a
    // picture pair, after the opening, with room left in the recording); the inputs that step
    // will read, written into the recording; the recording cleared; the recording whole.
    bool demoWantsInput() const;
    void recordDemoInput(uint8_t player1, uint8_t player2);
    void clearDemoRecording();
    const uint8_t* demoRecording(size_t* bytes) const;

    // ---- controls ----
    // The players' controls, straight to the core; a recorder or a network layer wraps it.
    InputSink& input();

    // ---- snapshots ----
    // The core's whole state, with a head that names it and a hash of the rest. The vector is
    // filled anew (its capacity is kept, so a caller that saves often allocates once).
    void save(std::vector<uint8_t>& out) const;
    std::vector<uint8_t> save() const;
    // Puts a saved state back; anything but `restored` leaves the running state as it was.
    RestoreResult restore(const uint8_t* data, size_t size);
    RestoreResult restore(const std::vector<uint8_t>& bytes) { return restore(bytes.data(), bytes.size()); }

    // A 64-bit hash of bytes (the snapshots' check; also usable for pictures).
    static uint64_t hash(const void* data, size_t size);

private:
    void refreshView(const uint16_t* picture);
    static void soundHook(int number, int screenX, bool positioned);
    static void musicHook(int number);
    static void gameScoreHook();

    std::vector<CoreListener*> m_listeners;
    CoreView m_view;
    bool m_loaded = false;
};

}  // namespace kv
