/*
 * Wraps the core's process-wide state for a single owner: the constructor claims the one session
 * slot and points the core's sound, music and game-score hooks at static functions that turn each
 * call into a typed event for the registered listeners. Each call that changes the game's course
 * goes to the core and then copies the core's records into the cached view, so view() matches the
 * last step, start or restore. Snapshots are a twenty-byte head followed by whatever saveState
 * writes, and the head is checked before restoreState sees the bytes.
 */
#include "game/session/CoreSession.h"

#include "game/core/Core.h"
#include "game/core/Graphics.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kv {

namespace {

// The constructor sets this and the destructor clears it; while it is non-null, a second
// constructor aborts.
CoreSession* current = nullptr;
// Sessions only: the listeners of the session that owns the hooks.
std::vector<CoreListener*>* listenersOf = nullptr;

constexpr char snapshotMagic[4] = {'K', 'V', 'S', 'N'};

template <class Event, class Handler>
void tell(const Event& e, Handler handler) {
    if (!listenersOf) return;
    // A copy: a listener may remove itself while it is told.
    const std::vector<CoreListener*> listeners = *listenersOf;
    // A listener that another handler removes during this event is still told, because the loop
    // runs over the copy.
    for (CoreListener* l : listeners) (l->*handler)(e);
}

uint64_t mixWord(uint64_t h, uint64_t w) {
    h ^= w;
    h *= 0xff51afd7ed558ccdull;
    return h ^ (h >> 32);
}

}  // namespace

const char* describe(RestoreResult r) {
    switch (r) {
    case RestoreResult::restored: return "restored";
    case RestoreResult::tooShort: return "too short for a snapshot";
    case RestoreResult::notSnapshot: return "not a snapshot";
    case RestoreResult::otherVersion: return "a snapshot of another version";
    case RestoreResult::damaged: return "a damaged snapshot (its hash does not match)";
    case RestoreResult::refused: return "a snapshot the running core does not take";
    }
    return "?";
}

CoreSession::CoreSession() {
    if (current) {
        // Two owners of one process-wide core would step each other's game.
        std::fputs("korvane: a second core session was opened while one runs\n", stderr);
        // Aborting here keeps the hooks and the listener pointer with the first session instead of
        // silently rebinding them.
        std::abort();
    }
    current = this;
    listenersOf = &m_listeners;
    hooks.playSound = soundHook;
    hooks.playMusic = musicHook;
    hooks.submitGameScore = gameScoreHook;
}

CoreSession::~CoreSession() {
    if (m_loaded) freeGraphics();
    hooks.playSound = nullptr;
    hooks.playMusic = nullptr;
    hooks.submitGameScore = nullptr;
    listenersOf = nullptr;
    current = nullptr;
}

bool CoreSession::load(const std::string& folder, int screenKind, int width) {
    if (m_loaded) freeGraphics();
    resetCore();
    // Any width other than 256 becomes the full width: 256 stays narrow, and 288 or any other
    // value gives frameMaxWidth.
    frameWidth = width == 256 ? 256 : frameMaxWidth;
    setResourceFolder(folder.c_str());
    m_loaded = loadGraphics(false, screenKind);
    if (m_loaded) loadSurfaceSet(nullptr);
    refreshView(nullptr);
    return m_loaded;
}

const std::vector<std::string>& CoreSession::loadProblems() const {
    return kv::loadProblems();
}

void CoreSession::addListener(CoreListener* listener) {
    // Null listeners and ones already registered are ignored, so each listener is told an event
    // once.
    if (listener && std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

void CoreSession::removeListener(CoreListener* listener) {
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
}

void CoreSession::setDifficulty(int level) {
    kv::setDifficulty(level);
    // The current picture is passed back so the view keeps the last step's picture; the start
    // calls below pass null because the new course has painted nothing.
    refreshView(m_view.picture);
}
void CoreSession::setPaused(bool paused) {
    kv::setPaused(paused);
    refreshView(m_view.picture);
}
void CoreSession::requestLeave() {
    kv::requestLeave();
}
void CoreSession::startGame(bool twoPlayers) {
    kv::startGame(twoPlayers);
    refreshView(nullptr);
}
void CoreSession::startDemo() {
    kv::startDemo();
    refreshView(nullptr);
}
void CoreSession::startEnding() {
    kv::startEnding();
    refreshView(nullptr);
}
void CoreSession::startBriefing() {
    kv::startBriefing();
    refreshView(nullptr);
}
void CoreSession::setInvulnerable(bool on) {
    world.invulnerableCheat = on;
}
void CoreSession::retirePlayer(int player) {
    if (player < 0 || player > 1) return;
    PlayerState& s = players[player];
    // A player who is not present, or whose state is at or above game over (game over or gone), is
    // left alone.
    if (!s.present || s.state >= shipGameOver) return;
    s.lives = 0;
    // The explosion's last step sends a ship without lives to game over.
    if (s.state != shipExploding) {
        s.state = shipExploding;
        s.explosion = 1;
    }
    refreshView(m_view.picture);
}
void CoreSession::setHighScorePage(const char* page450) {
    if (page450) std::memcpy(highScorePageBuffer(), page450, 15 * 30);
}
void CoreSession::setBestScore(const char* digits8) {
    if (digits8) std::memcpy(bestScoreField(), digits8, 8);
}

const CoreView& CoreSession::step() {
    return noteStep(kv::step());
}

const CoreView& CoreSession::noteStep(const uint16_t* picture) {
    const CoreView before = m_view;
    refreshView(picture);
    const CoreView& v = m_view;
    // A text page is told only when it is non-zero and differs from the page before the step: page
    // 0 to 5 tells 5, and 5 to 5 tells nothing.
    if (v.page != 0 && v.page != before.page) tell(PageEvent{false, v.page}, &CoreListener::onPage);
    const bool storyPage = v.mode == CoreView::modeStory && v.storyPage >= 0;
    // A story page is told on entering story mode or on a new page number, with story set so
    // listeners can tell it apart from a text page.
    if (storyPage && (before.mode != CoreView::modeStory || v.storyPage != before.storyPage))
        tell(PageEvent{true, v.storyPage}, &CoreListener::onPage);
    return m_view;
}

bool CoreSession::demoWantsInput() const {
    // demoInput must leave room for two bytes: with a 100-byte recording, index 98 writes bytes 98
    // and 99, while 99 is refused.
    return world.demoPlaying && world.gameMode == modePlay && !world.halfStep && world.openingCountdown == 0 &&
           world.demoInput >= 0 && world.demoInput < (int)sizeof gfx.autoPal - 1;
}

void CoreSession::recordDemoInput(uint8_t player1, uint8_t player2) {
    if (!demoWantsInput()) return;
    gfx.autoPal[world.demoInput] = player1;
    gfx.autoPal[world.demoInput + 1] = player2;
}

void CoreSession::clearDemoRecording() {
    std::memset(gfx.autoPal, 0, sizeof gfx.autoPal);
}

const uint8_t* CoreSession::demoRecording(size_t* bytes) const {
    if (bytes) *bytes = sizeof gfx.autoPal;
    return gfx.autoPal;
}

namespace {

// The controls as the core takes them.
class CoreInput final : public InputSink {
public:
    void pressNova(int player) override { kv::pressNova(player); }
    void setFireHeld(int player, int ticksHeld) override { kv::setFireHeld(player, ticksHeld); }
    void moveBy(int player, float dx, float dy, bool active) override { kv::moveBy(player, dx, dy, active); }
    void setAutoFire(int player, int mode) override { kv::setAutoFire(player, mode); }
    void setSlideFactor(int player, float factor) override { kv::setSlideFactor(player, factor); }
    void clearSticky(int player) override { kv::clearSticky(player); }
    void setInputBits(int player, uint8_t bits) override { kv::setInputBits(player, bits); }
};

}  // namespace

// One function-local input object serves every session; it holds no state and forwards each call
// to the core.
InputSink& CoreSession::input() {
    static CoreInput core;
    return core;
}

void CoreSession::refreshView(const uint16_t* picture) {
    CoreView& v = m_view;
    v.picture = picture;
    // Without a new picture, the view keeps showing whichever of the two frame buffers
    // world.lastFrame selects.
    v.shown = picture ? picture : world.lastFrame ? gfx.frameB : gfx.frameA;
    v.frameWidth = frameWidth;
    v.mode = world.gameMode;
    v.tick = world.tick;
    v.halfStep = world.halfStep;
    v.paused = world.paused;
    v.demo = world.demoPlaying;
    v.twoPlayers = world.twoPlayers;
    v.difficulty = world.difficulty;
    v.scrollLine = world.scrollLine;
    v.world = world.world;
    v.worldsDone = world.worldsDone;
    v.laps = world.laps;
    v.page = world.page;
    v.bossHold = world.bossHold;
    v.finale = world.finale;
    v.aggression = world.aggression;
    v.storyList = kv::storyList();
    v.storyPage = kv::storyPage();
    v.storyLinesTyped = storyLinesTyped();
    v.storyPageIsLast = world.gameMode == modeStory && storyPageIsLast();
    for (int p = 0; p < 2; p++) {
        const PlayerState& s = players[p];
        PlayerView& o = v.players[p];
        o.present = s.present != 0;
        o.state = s.state;
        o.lives = s.lives;
        o.novas = s.novas;
        std::memcpy(o.score, s.score, 8);
        o.score[8] = 0;
    }
}

void CoreSession::soundHook(int number, int screenX, bool positioned) {
    tell(SoundEvent{number, screenX, positioned}, &CoreListener::onSound);
}

void CoreSession::musicHook(int number) {
    tell(MusicEvent{number}, &CoreListener::onMusic);
}

void CoreSession::gameScoreHook() {
    // The event is zeroed first so both score strings end at byte 8; both players' scores are
    // copied even in a one-player game.
    GameOverEvent e = {};
    for (int p = 0; p < 2; p++) std::memcpy(e.scores[p], players[p].score, 8);
    e.players = world.twoPlayers ? 2 : 1;
    tell(e, &CoreListener::onGameOver);
}

// ---- snapshots ----------------------------------------------------------------------------

uint64_t CoreSession::hash(const void* data, size_t size) {
    // Four lanes side by side keep the multiplies from waiting on each other.
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // The first lane is seeded with the size, and the size is mixed in again at the end, so inputs
    // that differ only by trailing zero bytes hash differently.
    uint64_t lane[4] = {0x9E3779B97F4A7C15ull ^ size, 0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull,
                        0x27D4EB2F165667C5ull};
    size_t i = 0;
    for (; i + 32 <= size; i += 32)
        for (int k = 0; k < 4; k++) {
            uint64_t w;
            std::memcpy(&w, p + i + 8 * k, 8);
            lane[k] = mixWord(lane[k], w);
        }
    uint64_t h = lane[0];
    for (int k = 1; k < 4; k++) h = mixWord(h, lane[k]);
    // After the 32-byte blocks, the folded lanes take 8-byte words and then a zero-padded tail of
    // 0 to 7 bytes; a 45-byte input gives one block, one word (bytes 32-39) and a 5-byte tail.
    for (; i + 8 <= size; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        h = mixWord(h, w);
    }
    uint64_t tail = 0;
    std::memcpy(&tail, p + i, size - i);
    return mixWord(mixWord(h, tail), size);
}

void saveSnapshot(std::vector<uint8_t>& out) {
    // The head is reserved first and written last, because the payload length and hash are known
    // only after saveState has filled the bytes behind it.
    out.resize(CoreSession::headBytes);
    saveState(out);
    const uint32_t version = CoreSession::snapshotVersion;
    const uint32_t payload = (uint32_t)(out.size() - CoreSession::headBytes);
    const uint64_t h = CoreSession::hash(out.data() + CoreSession::headBytes, payload);
    // The head is laid out in native byte order: magic at byte 0, version at 4, payload length at
    // 8 and hash at 12.
    std::memcpy(out.data(), snapshotMagic, 4);
    std::memcpy(out.data() + 4, &version, 4);
    std::memcpy(out.data() + 8, &payload, 4);
    std::memcpy(out.data() + 12, &h, 8);
}

RestoreResult restoreSnapshot(const uint8_t* data, size_t size) {
    const size_t head = CoreSession::headBytes;
    if (!data || size < head) return RestoreResult::tooShort;
    if (std::memcmp(data, snapshotMagic, 4) != 0) return RestoreResult::notSnapshot;
    uint32_t version = 0, payload = 0;
    uint64_t h = 0;
    std::memcpy(&version, data + 4, 4);
    std::memcpy(&payload, data + 8, 4);
    std::memcpy(&h, data + 12, 8);
    if (version != CoreSession::snapshotVersion) return RestoreResult::otherVersion;
    // The length must match exactly: with a 20-byte head and 120 bytes in all, a stated payload of
    // 110 is too short and one of 90 counts as damaged.
    if (payload > size - head) return RestoreResult::tooShort;
    if (payload < size - head) return RestoreResult::damaged;
    if (CoreSession::hash(data + head, payload) != h) return RestoreResult::damaged;
    if (!restoreState(data + head, payload)) return RestoreResult::refused;
    return RestoreResult::restored;
}

void CoreSession::save(std::vector<uint8_t>& out) const {
    saveSnapshot(out);
}

std::vector<uint8_t> CoreSession::save() const {
    std::vector<uint8_t> out;
    saveSnapshot(out);
    return out;
}

RestoreResult CoreSession::restore(const uint8_t* data, size_t size) {
    const RestoreResult r = restoreSnapshot(data, size);
    // The view is refreshed only when the restore succeeds; on any other result it stays as it
    // was.
    if (r == RestoreResult::restored) refreshView(nullptr);
    return r;
}

}  // namespace kv
