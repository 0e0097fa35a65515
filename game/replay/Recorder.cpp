/*
 * Records a game as a replay and plays one back. Recorder stands in front of an input sink: it
 * passes each input call on and appends it to m_pending as an operation byte, a player byte for
 * per-player calls, then little-endian arguments. BeginStep adds the high-score page and
 * best-score field when they changed, then closes the step's calls into a run, merging consecutive
 * identical steps by count. Player walks those runs through ApplyCalls, one step per call, and
 * checks the end against the recorded scores and last picture hash. It can also keep core
 * snapshots every few steps, so SeekTo can rewind to the nearest one and step forward without
 * sound.
 */
#include "game/replay/Recorder.h"

#include "game/core/Core.h"
#include "game/session/CoreSession.h"

#include <stdio.h>
#include <string.h>

namespace replay {
namespace {

// The high-score page is input too: the score board writes it during a game and the game-over
// page shows it. It travels as one call holding the whole page.
const uint8_t Op_ScorePage = 12;
// Used for memcpy, memcmp and memset on the core's page buffer, so it must match that buffer's
// size.
const size_t kPageBytes = 15 * 30;

// Bytes of arguments after each operation byte (-1: unknown operation).
int ArgumentBytes(uint8_t op) {
    // Counts include the player byte where there is one. For example, Op_MoveBy's 10 is player +
    // two 4-byte floats + the active byte, exactly what Recorder::moveBy writes, so a writer and
    // its entry here must change together.
    switch (op) {
    case Op_InputBits: return 2;
    case Op_PressNova: return 1;
    case Op_FireHeld: return 5;
    case Op_MoveBy: return 10;
    case Op_AutoFire: return 5;
    case Op_SlideFactor: return 5;
    case Op_ClearSticky: return 1;
    case Op_Paused: return 1;
    case Op_Leave: return 0;
    case Op_DrawOptions: return 2;
    case Op_FrameRate: return 4;
    case Op_ClearLeave: return 0;
    case Op_BestScore: return 8;
    case Op_ScorePage: return int(kPageBytes);
    default: return -1;
    }
}

bool TakesPlayer(uint8_t op) {
    // Every operation whose value lies from Op_InputBits to Op_ClearSticky is taken to start with
    // a player byte, so only per-player operations may be numbered in that range.
    return op >= Op_InputBits && op <= Op_ClearSticky;
}

int32_t I32(const uint8_t* p) {
    // The value is assembled little-endian whatever the host's byte order, and memcpy turns it
    // into a signed value without overflow: bytes FE FF FF FF give -2.
    uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    int32_t i;
    memcpy(&i, &v, 4);
    return i;
}

float F32(const uint8_t* p) {
    const int32_t i = I32(p);
    float f;
    memcpy(&f, &i, 4);
    return f;
}

uint64_t CurrentPictureHash(const uint16_t* picture) {
    // 0 stands for no picture, so a step that draws nothing leaves the hash as 0.
    return picture ? PictureHash(picture, size_t(kv::frameWidth) * kv::frameHeight) : 0;
}

}  // namespace

bool ValidCalls(const uint8_t* calls, size_t size) {
    size_t at = 0;
    while (at < size) {
        const uint8_t op = calls[at++];
        const int args = ArgumentBytes(op);
        // size - at is compared rather than at + args, which cannot overflow; a list that ends
        // inside an operation's arguments is refused.
        if (args < 0 || size - at < size_t(args)) return false;
        // Per-player operations all have at least one argument byte, so calls[at] is in range
        // here; a player byte of 2 or more refuses the whole list.
        if (TakesPlayer(op) && calls[at] > 1) return false;
        at += size_t(args);
    }
    return true;
}

bool ApplyCalls(const std::vector<uint8_t>& calls, kv::InputSink& input) {
    // The whole list is checked before anything is applied, so a bad run changes nothing rather
    // than being half applied.
    if (!ValidCalls(calls.data(), calls.size())) return false;
    const uint8_t* p = calls.data();
    const uint8_t* end = p + calls.size();
    while (p < end) {
        const uint8_t op = *p++;
        const uint8_t* a = p;
        p += ArgumentBytes(op);
        switch (op) {
        case Op_InputBits: input.setInputBits(a[0], a[1]); break;
        case Op_PressNova: input.pressNova(a[0]); break;
        case Op_FireHeld: input.setFireHeld(a[0], I32(a + 1)); break;
        case Op_MoveBy: input.moveBy(a[0], F32(a + 1), F32(a + 5), a[9] != 0); break;
        case Op_AutoFire: input.setAutoFire(a[0], I32(a + 1)); break;
        case Op_SlideFactor: input.setSlideFactor(a[0], F32(a + 1)); break;
        case Op_ClearSticky: input.clearSticky(a[0]); break;
        case Op_Paused: kv::setPaused(a[0] != 0); break;
        case Op_Leave: kv::requestLeave(); break;
        case Op_DrawOptions: kv::setDrawOptions(a[0] != 0, a[1] != 0); break;
        case Op_FrameRate: kv::setFrameRate(F32(a)); break;
        case Op_ClearLeave: kv::world.leaveRequest = false; break;
        case Op_BestScore: memcpy(kv::bestScoreField(), a, 8); break;
        case Op_ScorePage: memcpy(kv::highScorePageBuffer(), a, kPageBytes); break;
        }
    }
    return true;
}

// Both sides start from the same core: every record reset, no shadows, no rate shown, an empty
// high-score page (the recording carries the page the game had).
static void StartCore(int players, int difficulty) {
    kv::resetCore();
    kv::setDrawOptions(false, false);
    memset(kv::highScorePageBuffer(), 0, kPageBytes);
    kv::setDifficulty(difficulty);
    kv::startGame(players == 2);
}

void Recorder::StartGame(int players, int difficulty, int tickRate) {
    m_replay = Replay();
    m_replay.players = players == 2 ? 2 : 1;
    // Any player count other than 2 becomes 1; the difficulty is clamped to 0..3, so -1 gives 0
    // and 5 gives 3.
    m_replay.difficulty = difficulty < 0 ? 0 : difficulty > 3 ? 3 : difficulty;
    m_replay.tickRate = tickRate;
    m_replay.frameWidth = kv::frameWidth;
    m_pending.clear();
    // Starts zeroed like StartCore's page, so Op_ScorePage is recorded only once the page differs
    // from zero.
    m_page.assign(kPageBytes, 0);
    m_broken = false;
    m_bestNoted = false;
    StartCore(m_replay.players, m_replay.difficulty);
    m_recording = true;
}

void Recorder::Put(uint8_t op, int player) {
    m_pending.push_back(op);
    // A player of -1 means the operation carries no player byte.
    if (player >= 0) m_pending.push_back(uint8_t(player));
}

void Recorder::PutBytes(const void* data, size_t size) {
    const uint8_t* b = static_cast<const uint8_t*>(data);
    m_pending.insert(m_pending.end(), b, b + size);
}

// Integers and floats go in little-endian byte order, floats as their bit pattern.
static void PutI32(std::vector<uint8_t>& out, int32_t v) {
    uint32_t u;
    memcpy(&u, &v, 4);
    for (int i = 0; i < 4; i++) out.push_back(uint8_t(u >> (8 * i)));
}
static void PutF32(std::vector<uint8_t>& out, float f) {
    int32_t i;
    memcpy(&i, &f, 4);
    PutI32(out, i);
}

void Recorder::setInputBits(int player, uint8_t bits) {
    // An out-of-range player is dropped: neither passed on nor recorded, as in each per-player
    // call below.
    if (player < 0 || player > 1) return;
    m_inner->setInputBits(player, bits);
    Put(Op_InputBits, player);
    m_pending.push_back(bits);
}

void Recorder::pressNova(int player) {
    if (player < 0 || player > 1) return;
    m_inner->pressNova(player);
    Put(Op_PressNova, player);
}

void Recorder::setFireHeld(int player, int ticksHeld) {
    if (player < 0 || player > 1) return;
    m_inner->setFireHeld(player, ticksHeld);
    Put(Op_FireHeld, player);
    PutI32(m_pending, ticksHeld);
}

void Recorder::moveBy(int player, float dx, float dy, bool active) {
    if (player < 0 || player > 1) return;
    m_inner->moveBy(player, dx, dy, active);
    Put(Op_MoveBy, player);
    PutF32(m_pending, dx);
    PutF32(m_pending, dy);
    m_pending.push_back(active ? 1 : 0);
}

void Recorder::setAutoFire(int player, int mode) {
    if (player < 0 || player > 1) return;
    m_inner->setAutoFire(player, mode);
    Put(Op_AutoFire, player);
    PutI32(m_pending, mode);
}

void Recorder::setSlideFactor(int player, float factor) {
    if (player < 0 || player > 1) return;
    m_inner->setSlideFactor(player, factor);
    Put(Op_SlideFactor, player);
    PutF32(m_pending, factor);
}

void Recorder::clearSticky(int player) {
    if (player < 0 || player > 1) return;
    m_inner->clearSticky(player);
    Put(Op_ClearSticky, player);
}

void Recorder::SetPaused(bool paused) {
    // Calls the core directly rather than the inner sink; recorded without a player byte.
    kv::setPaused(paused);
    Put(Op_Paused, -1);
    m_pending.push_back(paused ? 1 : 0);
}

void Recorder::RequestLeave() {
    kv::requestLeave();
    Put(Op_Leave, -1);
}

void Recorder::SetDrawOptions(bool shadows, bool showFps) {
    kv::setDrawOptions(shadows, showFps);
    Put(Op_DrawOptions, -1);
    m_pending.push_back(shadows ? 1 : 0);
    m_pending.push_back(showFps ? 1 : 0);
}

void Recorder::SetFrameRate(float fps) {
    kv::setFrameRate(fps);
    Put(Op_FrameRate, -1);
    PutF32(m_pending, fps);
}

void Recorder::ClearLeave() {
    // Recorded only when a leave request was pending, so repeated calls add nothing.
    if (!kv::world.leaveRequest) return;
    kv::world.leaveRequest = false;
    Put(Op_ClearLeave, -1);
}

const uint16_t* Recorder::Step() {
    BeginStep();
    const uint16_t* picture = kv::step();
    EndStep(picture);
    return picture;
}

void Recorder::BeginStep() {
    if (m_recording) {
        // A page written since the last step (by the score board) is part of this step's input.
        const char* page = kv::highScorePageBuffer();
        // The page is compared with the last one recorded, not with the last one seen, so any
        // change since the last step is caught once.
        if (memcmp(page, m_page.data(), kPageBytes) != 0) {
            m_page.assign(page, page + kPageBytes);
            Put(Op_ScorePage, -1);
            PutBytes(page, kPageBytes);
        }
        // The best score as this step will draw it: the core's field after the game's hook.
        char best[8];
        memcpy(best, kv::bestScoreField(), 8);
        if (kv::hooks.writeBestScore) {
            // The hook gets a NUL-terminated 9-byte copy; only its first 8 bytes are kept.
            char field[9];
            memcpy(field, best, 8);
            field[8] = 0;
            kv::hooks.writeBestScore(field);
            memcpy(best, field, 8);
        }
        // The first step of a game always records the best score, so playback starts with the
        // field set.
        if (!m_bestNoted || memcmp(best, m_best, 8) != 0) {
            memcpy(m_best, best, 8);
            m_bestNoted = true;
            Put(Op_BestScore, -1);
            PutBytes(best, 8);
        }
        if (m_pending.size() > kMaxRunBytes) {
            // No screen makes this many calls in one step; such a game is not kept.
            m_recording = false;
            m_broken = true;
        }
    }
    if (m_recording) {
        // Run-length merge: 300 steps in a row with identical calls become one run of count 300. A
        // run that reaches the 32-bit limit starts a new one.
        if (!m_replay.runs.empty() && m_replay.runs.back().calls == m_pending &&
            m_replay.runs.back().count < 0xFFFFFFFFu)
            m_replay.runs.back().count++;
        else {
            Run run;
            run.count = 1;
            run.calls = m_pending;
            m_replay.runs.push_back(std::move(run));
        }
        m_replay.steps++;
        m_pending.clear();
    }
}

void Recorder::EndStep(const uint16_t* picture) {
    // Only the last picture's hash is kept; each step overwrites it.
    if (m_recording && picture) m_replay.pictureHash = CurrentPictureHash(picture);
}

Replay Recorder::Finish(int64_t date) {
    // A broken recording keeps no steps, but its date and scores are still filled in.
    if (m_broken) m_replay.steps = 0, m_replay.runs.clear();
    m_recording = false;
    m_pending.clear();
    m_replay.date = date;
    memcpy(m_replay.score1, kv::players[0].score, 8);
    memcpy(m_replay.score2, kv::players[1].score, 8);
    // Scores are 8 bytes in the core; the ninth byte terminates them for strcmp in Matches.
    m_replay.score1[8] = m_replay.score2[8] = 0;
    return m_replay;
}

bool Player::Start(const Replay& replay) {
    // A replay recorded at another frame width is refused before any state changes.
    if (kv::frameWidth != replay.frameWidth) return false;
    m_replay = replay;
    m_run = 0;
    m_inRun = 0;
    m_step = 0;
    m_lastHash = 0;
    m_marks.clear();
    StartCore(m_replay.players, m_replay.difficulty);
    // With snapshots on, a mark at step 0 makes any later step reachable by rewinding.
    if (m_markInterval) KeepMark();
    return true;
}

void Player::KeepSnapshots(uint32_t interval) {
    m_markInterval = interval;
    if (!interval) {
        m_marks.clear();
        return;
    }
    // A mark is taken at the current step unless the last mark is already there, so marks stay in
    // rising step order.
    if (m_marks.empty() || m_marks.back().step < m_step) KeepMark();
}

void Player::KeepMark() {
    Mark m{m_run, m_inRun, m_step, m_lastHash, {}};
    kv::saveSnapshot(m.core);
    // Releases spare capacity so SnapshotBytes reflects what the marks hold.
    m.core.shrink_to_fit();
    m_marks.push_back(std::move(m));
}

size_t Player::SnapshotBytes() const {
    size_t bytes = 0;
    for (const Mark& m : m_marks) bytes += m.core.size();
    return bytes;
}

bool Player::RewindTo(uint32_t step) {
    // Seeking forward needs no rewind and always succeeds.
    if (step >= m_step) return true;
    const Mark* from = nullptr;
    // Marks are in rising order, so this ends at the latest one not after the target. With
    // interval 100 and a target of 150, mark 100 is restored and SeekTo runs the other 50 steps.
    for (const Mark& m : m_marks)
        if (m.step <= step) from = &m;
    // Fails when no mark is early enough (snapshots off, or dropped by KeepSnapshots(0)) or the
    // core refuses the snapshot.
    if (!from || kv::restoreSnapshot(from->core.data(), from->core.size()) != kv::RestoreResult::restored) return false;
    m_run = from->run;
    m_inRun = from->inRun;
    m_step = from->step;
    m_lastHash = from->lastHash;
    return true;
}

bool Player::SeekTo(uint32_t step) {
    if (step > m_replay.steps) step = m_replay.steps;
    if (!RewindTo(step)) return false;
    // The steps between are heard as little as they are seen.
    const kv::CoreHooks heard = kv::hooks;
    kv::hooks.playSound = nullptr;
    kv::hooks.playMusic = nullptr;
    while (m_step < step && BeginStep()) EndStep(kv::step());
    kv::hooks.playSound = heard.playSound;
    kv::hooks.playMusic = heard.playMusic;
    return true;
}

const uint16_t* Player::Step() {
    if (!BeginStep()) return nullptr;
    const uint16_t* picture = kv::step();
    EndStep(picture);
    return picture;
}

bool Player::BeginStep() {
    if (Done() || m_run >= m_replay.runs.size()) return false;
    ApplyCalls(m_replay.runs[m_run].calls);
    // Advances within the run: with count 3, m_inRun goes 1, 2, then reaches 3 and moves to the
    // next run at 0.
    if (++m_inRun >= m_replay.runs[m_run].count) {
        m_run++;
        m_inRun = 0;
    }
    m_step++;
    return true;
}

void Player::EndStep(const uint16_t* picture) {
    if (picture) m_lastHash = CurrentPictureHash(picture);
    // Marks are taken after steps that are multiples of the interval, holding the state after
    // those steps.
    if (m_markInterval && m_step % m_markInterval == 0 && (m_marks.empty() || m_marks.back().step < m_step)) KeepMark();
}

bool Player::Matches(std::string* reason) const {
    char s1[9] = {0}, s2[9] = {0};
    memcpy(s1, kv::players[0].score, 8);
    memcpy(s2, kv::players[1].score, 8);
    auto why = [&](const std::string& text) {
        if (reason) *reason = text;
        return false;
    };
    // Checked in order: played to the end, player 1's score, player 2's score, then the last
    // picture's hash; the first difference is the reason given.
    if (!Done()) return why("the replay has not been played to its end");
    if (strcmp(s1, m_replay.score1) != 0)
        return why(std::string("player 1 scored ") + s1 + ", the recording " + m_replay.score1);
    if (strcmp(s2, m_replay.score2) != 0)
        return why(std::string("player 2 scored ") + s2 + ", the recording " + m_replay.score2);
    if (m_lastHash != m_replay.pictureHash) {
        char text[96];
        snprintf(text, sizeof(text), "the last picture's hash is %016llx, the recording's %016llx",
                 (unsigned long long)m_lastHash, (unsigned long long)m_replay.pictureHash);
        return why(text);
    }
    return true;
}

}  // namespace replay
