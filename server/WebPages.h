#pragma once
// The score server's read-only web pages, on the same port as the service:
//   /                  the eight tables
//   /table/ID          the top 100 of one table (ID: store identifier); with ?mail=
//                      of a registered player, that player's rows are highlighted
//   /achievements      how many players unlocked each achievement
//   /api/table/ID      the same rows as JSON
//   /style.css, /logo.svg
// Names are the players' own text: every byte is escaped for its context. The game's
// text is 8-bit; bytes from 128 up are read as Latin-1 and written as UTF-8.
// Mail addresses never appear in a page.

#include "server/ScoreServer.h"
#include "server/ScoreStore.h"

#include <map>
#include <string>

namespace WebPages {

constexpr uint32_t kTableRows = 100;

// Escaping for HTML text and attribute values (& < > " ' as entities).
void AppendHtml(std::string& out, const std::string& text);
// A JSON string with its quotes.
void AppendJson(std::string& out, const std::string& text);
// Latin-1 bytes as UTF-8.
std::string Utf8(const std::string& latin1);
// A strong entity tag of a body: "k" and 16 hexadecimal digits, in quotes.
std::string ETagOf(const std::string& body);
// Whether an If-None-Match header names this tag (a list, or "*").
bool MatchesETag(const std::string& ifNoneMatch, const std::string& etag);

// Whether the path is one of the pages (as opposed to the service or nothing).
bool IsPage(const std::string& path);
// The page's answer (status 200 or 404, or 503 when the store fails), with its
// content type, caching headers and tag.
HttpAnswer Render(ScoreStore& store, const std::string& path, const std::map<std::string, std::string>& query);

}  // namespace WebPages
