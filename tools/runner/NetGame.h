#pragma once
// The runner's online game (--net-host PORT, --net-join HOST:PORT).
#include "tools/runner/Session.h"

#include <string>

namespace runner {

// Plays one online two-player game to config.steps agreed steps (or until the game leaves);
// `last` is the last agreed step's row. False, with the reason, when the handshake is refused,
// no peer comes, or an output cannot be written.
bool runNetGame(const RunConfig& config, TraceRow* last, std::string* error);

}  // namespace runner
