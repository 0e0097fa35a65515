#pragma once
// One headless run of the shooter core: start, input, steps, frames and trace.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kv {
class CoreSession;
struct CoreView;
}  // namespace kv

namespace runner {

enum class Start { onePlayer, twoPlayers, demo, ending, briefing };

struct RunConfig {
    std::string resFolder = "res/";
    Start start = Start::onePlayer;
    int difficulty = 1;
    long steps = 1000;
    std::string inputScript;  // lines "STEP P1BITS P2BITS", each holding until the next
    bool autopilot = false;
    long clumsySeed = -1;          // 0 or more: the autopilot flies as a clumsy new player, this seed
    bool invulnerable = false;     // ships cannot be destroyed (autopilot aid)
    bool narrow = false;           // the 256-pixel frame-width mode
    int filter = 1;                // pixel filter of the frames written: 0/1 as is, 2 doubled, 3 hq2x
    std::vector<long> frameSteps;  // steps whose picture is written as PNG
    std::string frameDir = ".";
    std::string framePrefix = "frame";
    std::string tracePath;      // per-step trace file (empty: none)
    std::string recordAutoPal;  // demo start: record the autopilot's input as AUTO.PAL here
    bool stopAtLeave = true;    // end the run when the game leaves (mode 102)
    std::string recordReplay;   // 1p/2p start: keep the run as a replay file here
    // Saves the core at points of the run and plays spans of it again from there (RewindCheck.h);
    // the run fails when a step comes out differently.
    bool rewindCheck = false;
    int rewindSpan = 300;
    // Online: host on this UDP port (player 1), or join HOST:PORT (player 2); a two-player game.
    int netHostPort = -1;
    std::string netJoin;
    std::string netBind;     // the host's address to listen on (empty: all)
    int netRate = 50;        // frames a second (0: as fast as the peer's input allows)
    int netDelay = -1;       // input delay 0-3 (-1: chosen from the round trip)
    long netCorruptAt = -1;  // flip a byte of the state before this step (tests the repair)
    bool online() const { return netHostPort >= 0 || !netJoin.empty(); }
};

struct TraceRow {
    long step;
    int mode;
    int scrollLine;
    int world;
    int worldsDone;
    char score1[9];
    char score2[9];
    int lives1, lives2;
    uint64_t hash;
    int page;
    int bossHold;
    bool finale;
    int aggression;
};

// The trace row of a step's view.
TraceRow makeRow(long step, const kv::CoreView& view);
// The runner has no score tables: it shows a fixed table on the high-score page, laid out as
// the score board writes it.
void fillHighScorePage(kv::CoreSession& session);

// FNV-1a hash of a picture's bytes.
uint64_t pictureHash(const uint16_t* pixels, size_t count);
// Reads an input script; returns false when the file cannot be read or a line is malformed.
bool readInputScript(const std::string& path, std::vector<long>& steps, std::vector<uint8_t>& bits1,
                     std::vector<uint8_t>& bits2);
// Called with each step's trace row as soon as the step has run; a long run keeps
// no rows of its own, so memory stays flat however many steps it takes. Returning
// false ends the run after this step.
using RowSink = std::function<bool(const TraceRow&)>;

// Runs the whole session, handing every row to the sink (may be empty). Returns false
// when the data could not be loaded or an output file could not be written.
bool runSession(const RunConfig& config, const RowSink& sink, std::string* error = nullptr);
// The same, collecting every row (may be null): for short runs that look back over them.
bool runSession(const RunConfig& config, std::vector<TraceRow>* rows, std::string* error = nullptr);
std::string formatRow(const TraceRow& r);
// Plays a replay file headless and checks its final scores and last picture. Returns false, with
// the reason, when the data or the file cannot be read or the game does not come out the same.
bool playReplay(const std::string& resFolder, const std::string& path, std::string* report, std::string* error);

}  // namespace runner
