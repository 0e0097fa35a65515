#pragma once
// Backups of a score store as JSON lines, one record a line, so that a database can be
// saved, restored, or moved between SQLite and PostgreSQL:
//
//   {"korvane_scores_backup":1}
//   {"type":"player","mail":"ann@example.org","name":"Ann","created":1765600000}
//   {"type":"score","table":"korvane_cadet","mail":"ann@example.org","score":5000,"date":1765600100}
//   {"type":"achievement","mail":"ann@example.org","id":"ach_first_blood","date":1765600200}
//
// Players come first, scores in the order they arrived (ties rank the older first),
// then achievements. The file is UTF-8; the game's 8-bit text is Latin-1, so a text with
// a character beyond U+00FF is refused on reading.

#include "server/ScoreStore.h"

#include <string>
#include <vector>

namespace StoreTransfer {

// One record as its line (without the line break).
std::string Line(const StoreRecord& record);

// Every record of the store into the file at `path` (written beside it, then renamed
// over it: a failed export leaves no half file). False with a reason.
bool ExportFile(ScoreStore& store, const std::string& path, std::string& error);

// Reads and checks a whole backup: every field, every value's bounds, players before
// their scores and achievements, nothing twice. False with "line N: reason".
bool Parse(const std::string& text, std::vector<StoreRecord>& records, std::string& error);

// Restores a backup into an empty store, in one transaction: a damaged file, a store
// that already holds data or a store error change nothing. False with a reason.
bool ImportFile(ScoreStore& store, const std::string& path, std::string& error);

}  // namespace StoreTransfer
