// Links from score-table entries to the replays of the games that made them. The score file
// keeps its own format; the links live beside the replays in a small text file of their own
// ("links.txt" in the replay folder), one line per entry:
//   <table number> <score> <replay file name> <name as typed>
// The name runs to the end of the line. A link whose replay is gone (the folder keeps only the
// newest games) counts as no link, and is dropped the next time a link is written.
#pragma once

#include <stdint.h>

#include <string>

namespace replay {

// Notes that the entry (table, score, name) was made by the game kept in `replayPath` (a file in
// `folder`). Returns false when the link file could not be written.
bool LinkEntry(const std::string& folder, int table, uint32_t score, const std::string& name,
               const std::string& replayPath);

// The replay behind an entry: the full path of its file, or "" when there is none (never linked,
// or its file has gone). With several games of the same score and name, the newest.
std::string LinkedReplay(const std::string& folder, int table, uint32_t score, const std::string& name);

}  // namespace replay
