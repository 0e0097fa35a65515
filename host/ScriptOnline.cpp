// The script's commands for online play (see Script.h).
#include <SDL.h>
#include <stdio.h>
#include <stdlib.h>

#include "engine/manager/GameManager.h"
#include "game/screens/OnlinePlay.h"
#include "game/screens/StateIds.h"
#include "host/Script.h"

namespace {

// Seconds a waiting command allows when the script gives none; online-result gets the longer
// default on the next line.
const int kDefaultWaitSeconds = 30;
const int kDefaultResultSeconds = 60;

// Accepts only plain decimal digits, at most nine of them so atoi stays within an int, and fails
// when the value exceeds `most`; "070" gives 70, while "", "-1" or "1e3" fail. `value` is written
// even when only the limit check fails.
bool ReadCount(const std::string& word, int& value, int most) {
    if (word.empty() || word.size() > 9) return false;
    for (char c : word)
        if (c < '0' || c > '9') return false;
    value = atoi(word.c_str());
    return value <= most;
}

// Only the four listed phases count, so a misspelt wait-online phase is refused while parsing
// instead of waiting out its deadline.
bool KnownPhase(const std::string& name) {
    using P = OnlinePlay::Phase;
    for (P p : {P::lobby, P::connecting, P::playing, P::failed})
        if (name == OnlinePlay::PhaseName(p)) return true;
    return false;
}

// The online screen when it is the one shown (not only requested).
OnlinePlay* ShownOnline() {
    GameManager* manager = GameManager::Instance();
    // While a switch is pending, Current() may still be the screen being left, so nothing counts
    // as the online screen yet.
    if (manager->IsSwitchPending()) return nullptr;
    GameState* s = manager->Current();
    return s && s->Id() == StateId_Online ? OnlinePlay::Current() : nullptr;
}

// The line goes to `path.part` first and is renamed to `path` only after a successful write and
// close, so `path` never holds a partial line; any failure removes the `.part` file and returns
// false.
bool WriteLine(const std::string& path, const std::string& line) {
    const std::string part = path + ".part";
    FILE* f = fopen(part.c_str(), "w");
    if (!f) return false;
    const bool written = fprintf(f, "%s\n", line.c_str()) > 0;
    if (fclose(f) != 0 || !written || rename(part.c_str(), path.c_str()) != 0) {
        remove(part.c_str());
        return false;
    }
    return true;
}

}  // namespace

// Checks the words after an online command and stores them in c.text, c.a and c.b; on a wrong
// count or value it sets `why` and returns false. Defaults go into c.a or c.b before reading, so
// an absent optional word leaves them in place.
bool Script::ParseOnline(Command& c, const std::vector<std::string>& w, std::string& why) {
    switch (c.op) {
    case OnlineLobby:
    case OnlineJoin:
    case OnlineKeep:
        if (w.size() != 1) {
            why = c.op == OnlineLobby  ? "online-lobby needs HOST:PORT"
                  : c.op == OnlineJoin ? "online-join needs HOST[:PORT] or a room code"
                                       : "online-keep needs a file";
            return false;
        }
        c.text = w[0];
        return true;
    case OnlineStop:
        // The stop step goes to c.a, at most 100000000; 0 means no stop step.
        if (w.size() != 1 || !ReadCount(w[0], c.a, 100000000)) {
            why = "online-stop needs a step (0: none)";
            return false;
        }
        return true;
    case OnlineHost:
        // Preset so a bare online-host uses the default port; a given port may be anything from 0
        // to 65535.
        c.a = OnlinePlay::kDefaultPort;
        if (w.size() > 1 || (w.size() == 1 && !ReadCount(w[0], c.a, 65535))) {
            why = "online-host takes an optional port 0-65535";
            return false;
        }
        return true;
    case WaitPaused:
        c.b = kDefaultWaitSeconds;
        // c.a is the wanted pause state, 0 or 1, and c.b the seconds, 1 to 3600; `wait-paused
        // there 1 5` waits up to 5 s for the other side's pause to come on.
        if (w.size() < 2 || w.size() > 3 || (w[0] != "here" && w[0] != "there") || !ReadCount(w[1], c.a, 1) ||
            (w.size() == 3 && (!ReadCount(w[2], c.b, 3600) || c.b == 0))) {
            why = "wait-paused needs here or there, 0 or 1, and optional seconds";
            return false;
        }
        c.text = w[0];
        return true;
    case ExpectShips:
        // c.b of 0 means one check with no waiting; a positive c.b lets ExecuteOnline wait that
        // long for the count.
        c.b = 0;
        if (w.empty() || w.size() > 2 || !ReadCount(w[0], c.a, 2) || (w.size() == 2 && !ReadCount(w[1], c.b, 3600))) {
            why = "expect-ships needs 0, 1 or 2 and optional seconds";
            return false;
        }
        return true;
    case WaitOnline:
    case RoomCode:
    case OnlineResult:
        // online-result defaults to 60 s, wait-online and room-code to 30; an explicit 0 is
        // refused.
        c.b = c.op == OnlineResult ? kDefaultResultSeconds : kDefaultWaitSeconds;
        if (w.empty() || w.size() > 2 || (w.size() == 2 && (!ReadCount(w[1], c.b, 3600) || c.b == 0)) ||
            (c.op == WaitOnline && !KnownPhase(w[0]))) {
            why = c.op == WaitOnline ? "wait-online needs lobby, connecting, playing or failed and optional seconds"
                                     : "needs a file and optional seconds";
            return false;
        }
        c.text = w[0];
        return true;
    default: why = "not an online command"; return false;
    }
}

// Runs one online command per call: Continue moves on, Blocked means call again next frame, and
// Failed has already been reported through Fail. The waiting commands share m_onlineDeadline,
// reset to 0 whenever a wait ends so the next wait starts its own clock.
Script::Status Script::ExecuteOnline(const Command& c) {
    GameManager* manager = GameManager::Instance();
    // The waiting commands: a deadline in real time, started at their first frame.
    auto waitFor = [&](bool done, const std::string& what) {
        if (done) {
            m_onlineDeadline = 0;
            return Continue;
        }
        const uint32_t now = SDL_GetTicks();
        // Set on the first blocked frame: 30 s gives now + 30000 ms; 0 marks no deadline.
        if (m_onlineDeadline == 0) m_onlineDeadline = now + uint32_t(c.b) * 1000u;
        // The signed difference keeps the comparison right when SDL_GetTicks wraps around.
        if (int32_t(now - m_onlineDeadline) >= 0) {
            m_onlineDeadline = 0;
            Fail(c, what + " not within " + std::to_string(c.b) + " s");
            return Failed;
        }
        // The other program needs the processor too: no busy wait.
        SDL_Delay(1);
        return Blocked;
    };
    // Waits until `value` is known, then writes it into the command's file.
    auto waitAndWrite = [&](const std::string& value, const std::string& what) {
        // An empty value means not known yet; the file is written only on the frame the wait
        // succeeds.
        const Status s = waitFor(!value.empty(), what);
        if (s == Continue && !WriteLine(c.text, value)) {
            Fail(c, "cannot write " + c.text);
            return Failed;
        }
        return s;
    };
    // Looked up on every call, so commands see the online screen only once a requested switch has
    // finished.
    OnlinePlay* online = ShownOnline();
    switch (c.op) {
    // Only remembered; it goes into the request of a later online-host or online-join.
    case OnlineLobby: m_onlineLobby = c.text; return Continue;
    case OnlineStop:
        m_onlineStop = uint32_t(c.a);
        // Applied to a game already shown; later requests carry it through m_onlineStop.
        if (online) online->SetStopAt(m_onlineStop);
        return Continue;
    case OnlineHost:
    case OnlineJoin: {
        OnlinePlay::Request r;
        r.host = c.op == OnlineHost;
        if (r.host) r.port = uint16_t(c.a);
        if (!r.host) r.target = c.text;
        r.lobby = m_onlineLobby;
        r.stopAt = m_onlineStop;
        OnlinePlay::SetRequest(r);
        manager->RequestSwitch(StateId_Online);
        return Continue;
    }
    case WaitOnline: {
        // A failed game ends any wait-online except one waiting for failed, instead of letting it
        // run to its deadline.
        if (online && online->GetPhase() == OnlinePlay::Phase::failed && c.text != "failed") {
            Fail(c, "the online game failed: " + online->Message());
            return Failed;
        }
        return waitFor(online && c.text == OnlinePlay::PhaseName(online->GetPhase()), "online phase " + c.text);
    }
    case RoomCode:
        if (online && online->GetPhase() == OnlinePlay::Phase::failed) {
            Fail(c, "the online game failed: " + online->Message());
            return Failed;
        }
        return waitAndWrite(online ? online->RoomCode() : std::string(), "a room code");
    case WaitPaused: {
        // With no online screen `paused` is false, but the wait below also requires `online`, so
        // even waiting for off blocks until the screen is shown.
        const bool paused = online && (c.text == "here" ? online->PausedHere() : online->PausedThere());
        return waitFor(online && paused == (c.a == 1), "the pause " + c.text + (c.a ? " on" : " off"));
    }
    case ExpectShips: {
        const int ships = online ? online->ShipsPresent() : 0;
        // With seconds given a mismatch blocks until the deadline; without them the count is
        // checked once.
        if (ships != c.a && c.b > 0) return waitFor(false, std::to_string(c.a) + " ships in the online game");
        // Reached on a match or with c.b of 0; clears any deadline an earlier frame set.
        m_onlineDeadline = 0;
        if (ships != c.a) {
            Fail(c, "expected " + std::to_string(c.a) + " ships in the online game, saw " + std::to_string(ships));
            return Failed;
        }
        return Continue;
    }
    case OnlineResult:
        // Without a stop step no final line will come, so this fails at once rather than timing
        // out.
        if (online && online->StopAt() == 0) {
            Fail(c, "the online game has no stop step (online-stop)");
            return Failed;
        }
        return waitAndWrite(online ? online->FinalLine() : std::string(), "the stop step on agreed input");
    case OnlineKeep: {
        std::string why;
        // Keeping needs the game at its stop step, shown by a non-empty final line.
        if (!online || online->FinalLine().empty()) {
            Fail(c, "the online game is not at its stop step");
            return Failed;
        }
        if (!online->KeepReplay(c.text, why)) {
            Fail(c, "the online game was not kept: " + why);
            return Failed;
        }
        return Continue;
    }
    default: return Continue;
    }
}
