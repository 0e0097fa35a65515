#pragma once
// The score service's protocol, server side: decoding a request package and writing
// the XML answers the game reads.
//
// A request is GET tallyscores.php?package=P where P is the request text packed
// (plain variant) with the request key and written in URL-safe Base64. The text is
// key=value pairs joined by '&'; values may carry %XX escapes. Commands:
//   cmd=register&mail=M&name=N          answer: code, message, player, online_id and
//                                       the player's known achievements
//   cmd=add&leaderboard=T&score=S&mail=M  (the game does not read the answer)
//   cmd=xml&leaderboard=T&start=1&count=25&mail=M   answer: rows and the player's row
//   cmd=unlock&achievement=A&mail=M     answer: the player's achievements
// Every request also carries salt=R, a random number that is ignored.
//
// Everything that reaches the store is checked here first: lengths, characters,
// table identifiers, score range.

#include <cstdint>
#include <string>
#include <vector>

namespace ScoreProtocol {

// Answer codes: positive means done, negative names what was wrong.
enum Code {
    Code_Registered = 1,   // a new player
    Code_Welcome = 2,      // a known player (name updated)
    Code_Accepted = 3,     // score or achievement stored
    Code_Table = 0,        // a table answer
    Code_BadPackage = -1,  // not decodable with the request key
    Code_UnknownCommand = -2,
    Code_BadMail = -3,
    Code_BadName = -4,
    Code_UnknownTable = -5,
    Code_BadScore = -6,
    Code_NotRegistered = -7,
    Code_TooManyRequests = -8,
    Code_StoreFailed = -9,
    Code_BadAchievement = -10,
};

enum Command { Cmd_None, Cmd_Register, Cmd_Add, Cmd_Table, Cmd_Unlock };

struct Request {
    Command command = Cmd_None;
    std::string mail, name, table, achievement;
    uint32_t score = 0;
    uint32_t start = 1, count = 25;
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
};

// Answer documents. The root element is <answer>; the game ignores it.
std::string AnswerMessage(int code, const std::string& message);
std::string AnswerPlayer(int code, const std::string& message, const std::string& name, const std::string& mail,
                         const std::vector<std::string>& achievements);
std::string AnswerTable(const std::string& table, const std::vector<Row>& rows);

}  // namespace ScoreProtocol
