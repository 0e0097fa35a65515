/*
 * Runs two-player rollback over a CoreSession. advance() first reconciles, then runs the next
 * frame on the local input and on the peer's real or predicted input, saving the state before each
 * frame in a ring. When real input arrives that differs from what a frame used, reconcile()
 * restores the oldest wrong frame and runs forward again. Core events are captured per frame so
 * that reruns replay only what is new, and game-overs wait until their frame is verified. Hashes
 * of check-frame states are exchanged; on a mismatch the host sends its kept state, which the
 * guest restores before running forward.
 */
#include "game/net/Rollback.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace kv::net {

namespace {

// How far past our own frame the peer's input may reach: its frame runs at most maxRollback
// past the input it holds of ours, and both sides' input delays come on top.
constexpr uint32_t windowSlack = 16;
// Agreement checks kept while waiting for the other side's.
constexpr size_t checksKept = 16;
// The host keeps the full states of this many latest check frames to send as repairs; takeRepair's
// age bound uses the same count.
constexpr size_t statesKept = 8;

// Map keys are frames, so this drops the oldest entries until at most `keep` remain.
template <class T>
void trim(std::map<uint32_t, T>& m, size_t keep) {
    while (m.size() > keep) m.erase(m.begin());
}

}  // namespace

int chooseInputDelay(double roundTripMs, int tickRate) {
    // A round trip that is not positive, including NaN (which fails the > test), or a tick rate of
    // zero or less gives no delay.
    if (tickRate <= 0 || !(roundTripMs > 0)) return 0;
    const double frameMs = 1000.0 / tickRate;
    // Rollback hides up to 60 ms each way; each frame of trip beyond that waits a frame.
    const double beyond = roundTripMs / 2 - 60.0;
    if (beyond <= 0) return 0;
    // At 50 ticks a frame is 20 ms. A 200 ms trip gives 100 - 60 = 40 ms beyond the hidden part,
    // which is 2 frames; 100 ms gives no delay.
    return std::min(3, int(std::ceil(beyond / frameMs)));
}

Rollback::Rollback(CoreSession& session, const RollbackConfig& config) : m_session(session), m_config(config) {
    m_config.localPlayer = config.localPlayer == 1 ? 1 : 0;
    m_config.inputDelay = std::clamp(config.inputDelay, 0, 3);
    m_config.maxRollback = std::clamp(config.maxRollback, 1, 64);
    m_config.checkInterval = std::max(1, config.checkInterval);
    // inputDelay zero inputs fill the frames before the first local input, so with a delay of 2,
    // the first pushed input runs at frame 2.
    m_local.assign(size_t(m_config.inputDelay), 0);
    // Slot f % size holds the state before frame f; slot.frame shows which frame is currently
    // stored there.
    m_ring.resize(size_t(m_config.maxRollback) + 2);
    m_heard.resize(m_ring.size());
    m_nextCheck = uint32_t(m_config.checkInterval);
}

Rollback::~Rollback() = default;

void Rollback::addListener(CoreListener* listener) {
    // Null pointers and duplicate listeners are ignored.
    if (listener && std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

void Rollback::removeListener(CoreListener* listener) {
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
}

void Rollback::say(const std::string& line) {
    if (log)
        log(line);
    else
        std::fprintf(stderr, "%s\n", line.c_str());
}

uint8_t Rollback::inputOf(int player, uint32_t frame) const {
    // Only verified frames answer; any later frame reads as 0.
    if (frame >= m_verified) return 0;
    return player == m_config.localPlayer ? m_local[frame] : remoteFor(frame);
}

uint8_t Rollback::remoteFor(uint32_t f) const {
    if (f < m_remote.size()) return m_remote[f];
    // The prediction repeats the last known remote input. Once the peer is gone, or nothing is
    // known yet, it is 0.
    if (m_gone || m_remote.empty()) return 0;
    return m_remote.back();
}

bool Rollback::canAdvance() const {
    // The run stops maxRollback frames past the remote inputs known: with 10 known and maxRollback
    // 8, frames up to 17 run and frame 18 waits.
    return m_gone || m_frame < m_remote.size() + uint32_t(m_config.maxRollback);
}

bool Rollback::shouldStretch(double oneWayFrames) {
    m_sinceStretch++;
    if (m_gone || m_sinceStretch < 8) return false;
    // Our frame minus where the peer should be now. Ours 30, peer reported 26, one-way 2 frames:
    // 30 - 28 = 2, so stretch.
    const double advantage = double(m_frame) - (double(m_peerFrame) + oneWayFrames);
    return advantage >= 2.0;
}

// ---- running frames ------------------------------------------------------------------------

void Rollback::onSound(const SoundEvent& e) {
    // Events are kept only while simulate runs this side's frame, as kind 0 sound, 1 music or 2
    // page plus three values.
    if (m_capturing) m_caught.push_back({0, e.number, e.screenX, e.positioned ? 1 : 0});
}
void Rollback::onMusic(const MusicEvent& e) {
    if (m_capturing) m_caught.push_back({1, e.number, 0, 0});
}
void Rollback::onPage(const PageEvent& e) {
    if (m_capturing) m_caught.push_back({2, e.story ? 1 : 0, e.page, 0});
}
void Rollback::onGameOver(const GameOverEvent& e) {
    if (m_capturing) m_caughtOvers.push_back(e);
}

void Rollback::deliver(const Event& e) {
    // The listener list is iterated over a copy, so a listener may add or remove listeners from
    // its callback.
    for (CoreListener* l : std::vector<CoreListener*>(m_listeners)) {
        switch (e.kind) {
        case 0: l->onSound(SoundEvent{e.a, e.b, e.c != 0}); break;
        case 1: l->onMusic(MusicEvent{e.a}); break;
        default: l->onPage(PageEvent{e.a != 0, e.b}); break;
        }
    }
}

void Rollback::simulate(uint32_t f, Run run) {
    Slot& slot = m_ring[f % m_ring.size()];
    slot.frame = f;
    m_running = f;
    m_session.save(slot.state);
    const int local = m_config.localPlayer, remote = 1 - local;
    // Retirement happens at m_goneAt on every run of that frame, including reruns after a restore.
    if (m_gone && f == m_goneAt) m_session.retirePlayer(remote);
    if (f == m_corruptAt) corrupt();
    const uint8_t theirs = remoteFor(f);
    // m_used records the remote input each frame ran with, which reconcile compares against the
    // real input.
    if (m_used.size() <= f) m_used.resize(size_t(f) + 1, 0);
    m_used[f] = theirs;
    m_session.input().setInputBits(local, m_local[f]);
    m_session.input().setInputBits(remote, theirs);

    m_caught.clear();
    m_caughtOvers.clear();
    m_capturing = true;
    // Only while our own frames run: a test may keep two sides on one session.
    m_session.addListener(this);
    const CoreView& view = m_session.step();
    m_session.removeListener(this);
    m_capturing = false;

    Heard& heard = m_heard[f % m_heard.size()];
    // A first run plays every event. A rerun plays only what the earlier play lacks, matching
    // events one for one: heard [A, A] and rerun [A, A, B] plays B alone. Events that disappear
    // are not taken back. Frames whose heard slot now holds another frame stay silent.
    if (run == Run::fresh && heard.frame != f) {
        heard.frame = f;
        heard.played = m_caught;
        for (const Event& e : m_caught) deliver(e);
    } else if (heard.frame == f) {
        // Played already, as often as it came then, is not played again; what is new is.
        std::vector<Event> before = heard.played;
        for (const Event& e : m_caught) {
            auto it = std::find(before.begin(), before.end(), e);
            if (it != before.end()) {
                before.erase(it);
                continue;
            }
            heard.played.push_back(e);
            deliver(e);
        }
    }
    // A repair that runs frames older than the list of what was heard plays them silently.
    if (heard.frame == f && f >= m_told) heard.gameOvers = m_caughtOvers;
    if (onStep) onStep(f, view);
    m_running = f + 1;
}

void Rollback::reconcile() {
    // These are frames that ran and whose real remote input is known. Once the peer is gone, every
    // run frame counts.
    const uint32_t known = m_gone ? m_frame : std::min<uint32_t>(uint32_t(m_remote.size()), m_frame);
    uint32_t from = UINT32_MAX;
    for (uint32_t f = m_verified; f < known; f++)
        if (m_used[f] != remoteFor(f)) {
            from = f;
            break;
        }
    // peerGone forces a rerun from its frame, so frames that were predicted with the last input
    // run again with 0 and the retirement.
    if (m_forceFrom < m_frame) from = std::min(from, m_forceFrom);
    m_forceFrom = UINT32_MAX;
    if (from < m_frame) {
        const Slot& slot = m_ring[from % m_ring.size()];
        // If the slot holds another frame, it was overwritten by a newer one.
        if (slot.frame != from || m_session.restore(slot.state) != RestoreResult::restored) {
            // Cannot happen while the window holds; said loudly rather than played on wrongly.
            say("netplay: cannot go back to step " + std::to_string(from));
        } else {
            const uint32_t depth = m_frame - from;
            m_stats.rollbacks++;
            m_stats.framesResimulated += depth;
            m_stats.lastDepth = depth;
            m_stats.deepest = std::max(m_stats.deepest, depth);
            for (uint32_t f = from; f < m_frame; f++) simulate(f, Run::again);
        }
    }
    // Every frame below this ran on real input from both sides.
    m_verified = m_gone ? m_frame : std::min<uint32_t>(uint32_t(m_remote.size()), m_frame);
    afterVerified();
}

bool Rollback::advance(uint8_t localBits) {
    reconcile();
    if (!canAdvance()) return false;
    // Only the low six bits are kept. The input lands at index m_frame + inputDelay, since m_local
    // already holds that many frames ahead.
    m_local.push_back(localBits & 63);
    simulate(m_frame, Run::fresh);
    m_frame++;
    m_verified = m_gone ? m_frame : std::min<uint32_t>(uint32_t(m_remote.size()), m_frame);
    afterVerified();
    return true;
}

void Rollback::afterVerified() {
    // Game over, once its frame ran on real input.
    for (; m_told < m_verified; m_told++) {
        Heard& heard = m_heard[m_told % m_heard.size()];
        if (heard.frame != m_told) continue;
        for (const GameOverEvent& e : heard.gameOvers)
            for (CoreListener* l : std::vector<CoreListener*>(m_listeners)) l->onGameOver(e);
        heard.gameOvers.clear();
    }
    // The state before a check frame, once it rests on real input and is still kept.
    while (m_nextCheck <= m_verified && m_nextCheck < m_frame) {
        const uint32_t k = m_nextCheck;
        m_nextCheck += uint32_t(m_config.checkInterval);
        const Slot& slot = m_ring[k % m_ring.size()];
        if (slot.frame == k) sendCheck(k, slot);
    }
}

// ---- agreement -----------------------------------------------------------------------------

void Rollback::sendCheck(uint32_t k, const Slot& slot) {
    const uint64_t h = CoreSession::hash(slot.state.data(), slot.state.size());
    m_control.emplace_back();
    encodeCheck(k, h, m_control.back());
    m_stats.checksSent++;
    m_myChecks[k] = h;
    trim(m_myChecks, checksKept);
    // Only the host keeps the states, since only it sends repairs.
    if (m_config.localPlayer == 0) {
        m_checkStates[k] = slot.state;
        trim(m_checkStates, statesKept);
    }
    compareChecks();
}

void Rollback::compareChecks() {
    // Checks are paired by frame and both entries are erased. Unmatched ones wait, bounded by
    // checksKept.
    for (auto mine = m_myChecks.begin(); mine != m_myChecks.end();) {
        auto theirs = m_peerChecks.find(mine->first);
        if (theirs == m_peerChecks.end()) {
            ++mine;
            continue;
        }
        const uint32_t k = mine->first;
        const bool same = theirs->second == mine->second;
        m_peerChecks.erase(theirs);
        mine = m_myChecks.erase(mine);
        if (same) {
            m_stats.checksAgreed++;
            continue;
        }
        // One repair at a time. Checks from before the last repair are expected to differ and are
        // skipped.
        if (m_awaitingRepaired || k < m_ignoreChecksBefore) continue;
        m_awaitingRepaired = true;
        if (m_config.localPlayer == 0) {
            auto state = m_checkStates.find(k);
            if (state == m_checkStates.end()) {
                say("netplay: the states differ at step " + std::to_string(k) + " and ours there is gone");
                // With no state to send, the flag clears so that a later check can try again.
                m_awaitingRepaired = false;
                continue;
            }
            say("netplay: the states differ at step " + std::to_string(k) + "; sending ours to the guest");
            m_control.emplace_back();
            encodeRepair(k, state->second, m_control.back());
            m_stats.repairs++;
        } else {
            say("netplay: the states differ at step " + std::to_string(k) + "; waiting for the host's");
        }
    }
}

void Rollback::takeRepair(const Repair& r) {
    std::string why;
    std::vector<uint8_t> state;
    if (m_config.localPlayer == 0) {
        m_stats.refusedPackets++;
        return;
    }
    // Only the answer to a difference we found too, for a state the host still keeps: nothing
    // else makes us run frames again.
    const uint32_t oldest = uint32_t(statesKept * m_config.checkInterval + m_ring.size());
    if (!m_awaitingRepaired || r.frame >= m_frame || m_frame - r.frame > oldest) {
        say("netplay: a repair for step " + std::to_string(r.frame) + " we did not ask for; ignored");
        m_stats.refusedPackets++;
        return;
    }
    if (!unpackRepair(r, state, &why)) {
        say("netplay: " + why + "; ignored");
        m_stats.refusedPackets++;
        return;
    }
    const RestoreResult restored = m_session.restore(state);
    if (restored != RestoreResult::restored) {
        say(std::string("netplay: the host's state is ") + describe(restored) + "; ignored");
        m_stats.refusedPackets++;
        // The running frame's state is still the one the restore left alone.
        return;
    }
    // Run::repair plays new events only for frames whose heard slot still matches.
    for (uint32_t f = r.frame; f < m_frame; f++) simulate(f, Run::repair);
    m_stats.repairs++;
    m_awaitingRepaired = false;
    // Checks we sent before the repair may differ; the host skips them as we do.
    m_ignoreChecksBefore = m_nextCheck;
    m_myChecks.clear();
    for (auto it = m_peerChecks.begin(); it != m_peerChecks.end();)
        it = it->first < m_ignoreChecksBefore ? m_peerChecks.erase(it) : std::next(it);
    say("netplay: restored the host's state of step " + std::to_string(r.frame) + " and played on to step " +
        std::to_string(m_frame));
    m_control.emplace_back();
    encodeRepaired(r.frame, m_nextCheck, m_control.back());
}

// ---- packets -------------------------------------------------------------------------------

void Rollback::takeInputs(const InputPacket& p) {
    // ours includes the delay frames. With 40 of them and maxRollback 8, a packet's end and frame
    // may reach at most 64.
    const uint32_t ours = uint32_t(m_local.size());
    const uint64_t end = uint64_t(p.first) + p.inputs.size();
    if (p.player != remotePlayer() || p.ack > ours || end > uint64_t(ours) + m_config.maxRollback + windowSlack ||
        p.frame > uint64_t(ours) + m_config.maxRollback + windowSlack) {
        m_stats.refusedPackets++;
        return;
    }
    // Both only grow, so a late, reordered packet cannot lower them.
    m_peerAck = std::max(m_peerAck, p.ack);
    m_peerFrame = std::max(m_peerFrame, p.frame);
    // Once the peer is gone, its inputs no longer change frames already agreed to run with 0.
    if (m_gone) return;
    // Only the frames that follow on from those we hold; earlier ones we have, later ones wait
    // for a packet that reaches back to them.
    for (size_t i = 0; i < p.inputs.size(); i++) {
        const uint64_t f = uint64_t(p.first) + i;
        // Only the next missing frame is appended, so duplicates are skipped and gaps wait.
        if (f == m_remote.size()) m_remote.push_back(p.inputs[i]);
    }
}

bool Rollback::receive(const uint8_t* data, size_t size) {
    Message m;
    if (!decode(data, size, m)) {
        m_stats.refusedPackets++;
        return false;
    }
    return receive(m);
}

bool Rollback::receive(const Message& m) {
    // The result is true only when this message added no refused packet.
    const uint32_t before = m_stats.refusedPackets;
    switch (m.kind) {
    case Kind::input: takeInputs(m.input); break;
    case Kind::leave:
        // A leave's ack is taken only if it does not exceed the inputs we have.
        if (m.frame <= m_local.size()) m_peerAck = std::max(m_peerAck, m.frame);
        peerGone();
        break;
    case Kind::check:
        // Checks off the interval, or before the repair mark, are dropped.
        if (m.frame % uint32_t(m_config.checkInterval) != 0 || m.frame < m_ignoreChecksBefore) break;
        m_peerChecks[m.frame] = m.hash;
        trim(m_peerChecks, checksKept);
        compareChecks();
        break;
    case Kind::repair: takeRepair(m.repair); break;
    case Kind::repaired:
        // Only the host, while waiting on a repair it sent, accepts this.
        if (m_config.localPlayer != 0 || !m_awaitingRepaired) {
            m_stats.refusedPackets++;
            break;
        }
        m_awaitingRepaired = false;
        m_ignoreChecksBefore = std::max(m_ignoreChecksBefore, m.nextCheck);
        for (auto it = m_peerChecks.begin(); it != m_peerChecks.end();)
            it = it->first < m_ignoreChecksBefore ? m_peerChecks.erase(it) : std::next(it);
        for (auto it = m_myChecks.begin(); it != m_myChecks.end();)
            it = it->first < m_ignoreChecksBefore ? m_myChecks.erase(it) : std::next(it);
        say("netplay: the guest took our state of step " + std::to_string(m.frame));
        break;
    default: m_stats.refusedPackets++; break;
    }
    return m_stats.refusedPackets == before;
}

bool Rollback::inputPacket(std::vector<uint8_t>& out) const {
    out.clear();
    const uint32_t have = uint32_t(m_local.size());
    if (have == 0) return false;
    InputPacket p;
    p.player = uint8_t(m_config.localPlayer);
    p.ack = uint32_t(m_remote.size());
    p.frame = m_frame;
    // What the peer has not acknowledged, oldest first; when it holds everything, the last input
    // again, so the packet still carries our ack and frame.
    p.first = std::min(m_peerAck, have - 1);
    const uint32_t n = std::min<uint32_t>(have - p.first, uint32_t(kMaxInputsPerPacket));
    p.inputs.assign(m_local.begin() + p.first, m_local.begin() + p.first + n);
    encodeInput(p, out);
    return true;
}

std::vector<std::vector<uint8_t>> Rollback::takeControl() {
    std::vector<std::vector<uint8_t>> out;
    // The swap empties the queue, so each packet is handed out once.
    out.swap(m_control);
    return out;
}

void Rollback::peerGone() {
    if (m_gone) return;
    m_gone = true;
    // The peer leaves the game after the last frame whose real input arrived.
    m_goneAt = uint32_t(m_remote.size());
    m_forceFrom = m_goneAt;
    say("netplay: the other player is gone; from step " + std::to_string(m_goneAt) + " player " +
        std::to_string(remotePlayer() + 1) + " is out of the game");
    reconcile();
}

void Rollback::corruptAt(uint32_t frame, size_t offset) {
    // Whenever frame `frame` runs (reruns included), simulate changes the live state first.
    m_corruptAt = frame;
    m_corruptOffset = offset;
}

void Rollback::corrupt() {
    std::vector<uint8_t> state = m_session.save();
    const size_t head = CoreSession::headBytes;
    // A state no longer than the head has no payload to change.
    if (state.size() <= head) return;
    const size_t payload = state.size() - head;
    // The first changed state the core takes (some bytes hold values it checks).
    for (size_t tries = 0; tries < 64; tries++) {
        std::vector<uint8_t> changed = state;
        // Flips one bit, stepping 97 bytes per try, and writes the payload hash into the head's
        // last 8 bytes so the restore's hash test passes.
        changed[head + (m_corruptOffset + tries * 97) % payload] ^= 0x01;
        const uint64_t h = CoreSession::hash(changed.data() + head, payload);
        std::memcpy(changed.data() + head - 8, &h, 8);
        if (m_session.restore(changed) == RestoreResult::restored) return;
    }
    say("netplay: the core took none of the changed states");
}

}  // namespace kv::net
