#pragma once
// The score service's protocol, server side: decoding a request package and writing
// the XML answers the game reads.
//
// A request is GET tallyscores.php?package=P where P is the request text packed
// (plain variant) with the request key and written in URL-safe Base64. The text is
// key=value pairs joined by '&'; values may carry %XX escapes. Commands:
//   cmd=register&mail=M&name=N          answer: code, message, player, online_id and
//                                       the player's known achievements
//   cmd=add&leaderboard=T&score=S&mail=M  answer: code and message
//       As a GET, the score is stored unverified (Code_Accepted). As a POST whose body is the
//       finished game's replay (ScoreCatalog::kReplayContentType), the replay's header is
//       checked against the claim at once (the players and difficulty of the table, the score:
//       one player's score, or both players' added) and the game is queued to be played again:
//       Code_Pending with <ticket value="N"/>, or Code_VerifyBusy while the queue is full (the
//       game keeps the score and sends it again). The verdict is then at GET /verdict/N:
//       Code_Verified (stored as verified, with its replay) or the refusal's code; a refused
//       game stores nothing.
//   cmd=xml&leaderboard=T&start=1&count=25&mail=M[&verified=0|1]
//       answer: rows and the player's row; verified scores only (1, the default) or all. A row
//       carries <verified value="0|1"/> and, while its replay is kept, <replay value="ID"/>
//       (GET /replay/ID serves it).
//   cmd=unlock&achievement=A&mail=M     answer: the player's achievements
// Every request also carries salt=R, a random number that is ignored.
//
// Everything that reaches the store is checked here first: lengths, characters,
// table identifiers, score range.

#include "engine/scores/ScoreCatalog.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ScoreProtocol {

// Answer codes: one list for the game and the service (ScoreCatalog.h).
using Code = ScoreCatalog::Code;
using ScoreCatalog::Code_Accepted;
using ScoreCatalog::Code_BadAchievement;
using ScoreCatalog::Code_BadMail;
using ScoreCatalog::Code_BadName;
using ScoreCatalog::Code_BadPackage;
using ScoreCatalog::Code_BadScore;
using ScoreCatalog::Code_NotRegistered;
using ScoreCatalog::Code_Pending;
using ScoreCatalog::Code_Registered;
using ScoreCatalog::Code_ReplayDamaged;
using ScoreCatalog::Code_ReplayMismatch;
using ScoreCatalog::Code_ReplayTooLong;
using ScoreCatalog::Code_StoreFailed;
using ScoreCatalog::Code_Table;
using ScoreCatalog::Code_TooManyRequests;
using ScoreCatalog::Code_UnknownCommand;
using ScoreCatalog::Code_UnknownTable;
using ScoreCatalog::Code_Verified;
using ScoreCatalog::Code_VerifyBusy;
using ScoreCatalog::Code_VerifyFailed;
using ScoreCatalog::Code_Welcome;

enum Command { Cmd_None, Cmd_Register, Cmd_Add, Cmd_Table, Cmd_Unlock };

struct Request {
    Command command = Cmd_None;
    std::string mail, name, table, achievement;
    uint32_t score = 0;
    uint32_t start = 1, count = 25;
    bool verifiedOnly = true;  // table answers: verified scores only
};

// Longest package accepted (the game's requests are a few hundred bytes).
constexpr size_t kMaxPackage = 4096;

// URL-safe Base64 (also the standard alphabet; '=' padding optional) to bytes. False
// on any other character or an impossible length.
bool DecodeBase64(const std::string& in, std::string& out);
// Percent-decoding of one value; false on a malformed escape.
bool DecodeValue(const std::string& in, std::string& out);

// Package text -> checked request. Returns Code_Table (0) when the request is valid,
// otherwise the error code and a message for the player.
int Decode(const std::string& package, const std::string& requestKey, Request& request, std::string& message);

// Checks of single values (used by Decode and the web pages).
bool IsValidMail(const std::string& mail);
bool IsValidName(const std::string& name);
bool IsValidAchievement(const std::string& id);

// XML text of an attribute value: & < > " ' and control bytes as references.
void AppendEscaped(std::string& out, const std::string& value);

struct Row {
    uint32_t rank = 0;
    std::string name;
    uint32_t score = 0;
    uint32_t date = 0;
    bool own = false;  // the row belongs to the player a page was asked for
    bool verified = false;
    uint64_t replay = 0;  // the kept replay's id (0: none)
};

// Answer documents. The root element is <answer>; the game ignores it.
std::string AnswerMessage(int code, const std::string& message);
std::string AnswerPlayer(int code, const std::string& message, const std::string& name, const std::string& mail,
                         const std::vector<std::string>& achievements);
std::string AnswerTable(const std::string& table, const std::vector<Row>& rows);
// The answer to a queued add: Code_Pending and the ticket its verdict is asked by.
std::string AnswerPending(uint64_t ticket);

}  // namespace ScoreProtocol
