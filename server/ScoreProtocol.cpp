/*
 * Reads the game's score requests and writes the XML-like answers it gets back. Decode takes a
 * base64 package, unpacks it with the request key through UnpackTextWithKey, and splits the text
 * into key=value pairs with %XX escapes. It then checks each field that the chosen command needs,
 * filling a Request, a code and a message for the player. Each answer builder emits one <answer>
 * element of self-closing children, whose value attributes pass through AppendEscaped.
 */
#include "server/ScoreProtocol.h"

#include "engine/core/PackedText.h"
#include "engine/scores/ScoreCatalog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ScoreProtocol {

namespace {

// Accepts both the URL-safe and the standard alphabet, where '-' and '+' both mean 62 and '_' and
// '/' both mean 63.
int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-' || c == '+') return 62;
    if (c == '_' || c == '/') return 63;
    return -1;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A decimal number without sign, at most 32 bits.
bool ParseUnsigned(const std::string& s, uint32_t& value) {
    // Ten digits cover 4294967295, and a 64-bit sum of at most ten digits cannot overflow. So the
    // check after the loop catches values from 4294967296 to 9999999999.
    if (s.empty() || s.size() > 10) return false;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + uint64_t(c - '0');
    }
    if (v > 0xFFFFFFFFull) return false;
    value = uint32_t(v);
    return true;
}

}  // namespace

bool DecodeBase64(const std::string& in, std::string& out) {
    out.clear();
    size_t n = in.size();
    while (n > 0 && in[n - 1] == '=') n--;
    // Up to two '=' are dropped, but none are required. A length of 4k+1 characters cannot encode
    // whole bytes, so it is refused.
    if (in.size() - n > 2 || n % 4 == 1) return false;
    out.reserve(n * 3 / 4);
    uint32_t acc = 0;
    int bits = 0;
    // A byte comes out each time 8 bits have gathered. For example, "TWE" holds 18 bits, so it
    // gives two bytes, "Ma", and drops the 2 bits left over.
    for (size_t i = 0; i < n; i++) {
        const int v = Base64Value(in[i]);
        if (v < 0) return false;
        acc = (acc << 6) | uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(char((acc >> bits) & 0xFF));
        }
    }
    return true;
}

// Only %XX is an escape, and '+' stays a plus, so "a%2Bb" gives "a+b". A '%' without two hex
// digits after it fails the whole value.
bool DecodeValue(const std::string& in, std::string& out) {
    out.clear();
    for (size_t i = 0; i < in.size(); i++) {
        if (in[i] != '%') {
            out.push_back(in[i]);
            continue;
        }
        if (i + 2 >= in.size()) return false;
        const int a = HexDigit(in[i + 1]), b = HexDigit(in[i + 2]);
        if (a < 0 || b < 0) return false;
        out.push_back(char(a * 16 + b));
        i += 2;
    }
    return true;
}

// Accepts letters, digits and ._%+- around exactly one '@'.
bool IsValidMail(const std::string& mail) {
    if (mail.empty() || mail.size() > size_t(ScoreCatalog::kMaxMailLength)) return false;
    size_t at = std::string::npos;
    for (size_t i = 0; i < mail.size(); i++) {
        const unsigned char c = (unsigned char)mail[i];
        if (c == '@') {
            if (at != std::string::npos) return false;
            at = i;
            continue;
        }
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        std::strchr("._%+-", c) != nullptr;
        if (!ok) return false;
    }
    // Something before the '@', and a domain with a dot that neither starts nor ends it.
    if (at == std::string::npos || at == 0 || at + 1 >= mail.size()) return false;
    const std::string domain = mail.substr(at + 1);
    return domain.find('.') != std::string::npos && domain.front() != '.' && domain.back() != '.';
}

// Bytes 0x80 and above are accepted. A name made only of spaces fails, because nothing visible was
// seen.
bool IsValidName(const std::string& name) {
    if (name.empty() || name.size() > size_t(ScoreCatalog::kMaxNameLength)) return false;
    bool visible = false;
    for (unsigned char c : name) {
        // The game's text is 8-bit; control bytes and quotes (which the game never
        // sends in a name) are refused.
        if (c < 0x20 || c == 0x7F || c == '"') return false;
        if (c != ' ') visible = true;
    }
    return visible;
}

// Allows 1 to 64 characters from letters, digits, '_', '-' and '.'.
bool IsValidAchievement(const std::string& id) {
    if (id.empty() || id.size() > 64) return false;
    for (unsigned char c : id)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
              c == '.'))
            return false;
    return true;
}

// r is reset first, so every return leaves it either empty or filled from this package. Success
// returns Code_Table with an empty message, and every failure sets a message for the player.
int Decode(const std::string& package, const std::string& requestKey, Request& r, std::string& message) {
    r = Request();
    std::string packed;
    if (package.empty() || package.size() > kMaxPackage || !DecodeBase64(package, packed)) {
        message = "The request could not be read.";
        return Code_BadPackage;
    }
    StringDyn text;
    text.Set(packed.data(), uint32_t(packed.size()));
    if (text.Length() != packed.size()) {
        message = "The request could not be read.";  // a zero byte inside: never packed by us
        return Code_BadPackage;
    }
    const bool unpacked = UnpackTextWithKey(text, requestKey.c_str());
    if (!unpacked) {
        message = "The request could not be read.";
        return Code_BadPackage;
    }

    // key=value pairs; a key given twice is a malformed request.
    std::string cmd, leaderboard, score, start, count, verified;
    // Unknown keys are ignored, and pairs without '=' are skipped. The loop runs while pos <=
    // size, so a trailing empty pair is visited once. For example, "cmd=x&" visits "cmd=x" and
    // then "", after which pos is past the end.
    bool seen[9] = {};
    const std::string body(text.CStr(), text.Length());
    size_t pos = 0;
    while (pos <= body.size()) {
        size_t end = body.find('&', pos);
        if (end == std::string::npos) end = body.size();
        const std::string pair = body.substr(pos, end - pos);
        pos = end + 1;
        const size_t eq = pair.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = pair.substr(0, eq);
        std::string value;
        if (!DecodeValue(pair.substr(eq + 1), value)) {
            message = "The request could not be read.";
            return Code_BadPackage;
        }
        static const char* const kKeys[9] = {"cmd",   "mail",  "name",        "leaderboard", "score",
                                             "start", "count", "achievement", "verified"};
        std::string* targets[9] = {&cmd,   &r.mail, &r.name,        &leaderboard, &score,
                                   &start, &count,  &r.achievement, &verified};
        for (int k = 0; k < 9; k++) {
            if (key != kKeys[k]) continue;
            // A repeated key is refused even when both values are equal.
            if (seen[k]) {
                message = "The request could not be read.";
                return Code_BadPackage;
            }
            seen[k] = true;
            *targets[k] = value;
        }
    }

    // The command is chosen only after every pair is read, so the order of the keys does not
    // matter.
    if (cmd == ScoreCatalog::kCommandRegister)
        r.command = Cmd_Register;
    else if (cmd == ScoreCatalog::kCommandAdd)
        r.command = Cmd_Add;
    else if (cmd == ScoreCatalog::kCommandTable)
        r.command = Cmd_Table;
    else if (cmd == ScoreCatalog::kCommandUnlock)
        r.command = Cmd_Unlock;
    else {
        message = "Unknown command.";
        return Code_UnknownCommand;
    }
    // The mail is checked for every command.
    if (!IsValidMail(r.mail)) {
        message = "The mail address is not valid.";
        return Code_BadMail;
    }
    if (r.command == Cmd_Register && !IsValidName(r.name)) {
        message = "The name is not valid (1 to 11 characters).";
        return Code_BadName;
    }
    if (r.command == Cmd_Add || r.command == Cmd_Table) {
        // r.table takes the catalog's own id, not the client's text.
        const ScoreCatalog::Table* t = ScoreCatalog::TableByStoreId(leaderboard.c_str());
        if (!t) {
            message = "Unknown score table.";
            return Code_UnknownTable;
        }
        r.table = t->storeId;
    }
    if (r.command == Cmd_Add) {
        // A missing score, a zero score and a score above the catalog's maximum are all refused.
        if (!ParseUnsigned(score, r.score) || r.score == 0 || r.score > ScoreCatalog::kMaxScore) {
            message = "The score is not valid.";
            return Code_BadScore;
        }
    }
    if (r.command == Cmd_Table) {
        // The defaults are start 1 and count kAnswerRows. An unparsable value becomes 0 and is
        // then clamped to 1. For example, start "abc" gives 1, count "500" gives 100, and start
        // "2000000" gives 1000000.
        uint32_t s = 1, c = uint32_t(ScoreCatalog::kAnswerRows);
        if (!start.empty() && !ParseUnsigned(start, s)) s = 0;
        if (!count.empty() && !ParseUnsigned(count, c)) c = 0;
        // The game asks for the top 25; keep any other window small and inside the table.
        r.start = s == 0 ? 1 : (s > 1000000 ? 1000000 : s);
        r.count = c == 0 ? 1 : (c > 100 ? 100 : c);
        // Verified scores only, unless all are asked for.
        r.verifiedOnly = verified != "0";
    }
    if (r.command == Cmd_Unlock && !IsValidAchievement(r.achievement)) {
        message = "Unknown achievement.";
        return Code_BadAchievement;
    }
    message.clear();
    return Code_Table;
}

// Escapes the five XML special characters and writes control bytes as numeric references, so a tab
// becomes "&#9;". Bytes 0x7F and above pass through as they are.
void AppendEscaped(std::string& out, const std::string& value) {
    for (unsigned char c : value) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof(buf), "&#%u;", c);
                out += buf;
            } else {
                out.push_back(char(c));
            }
        }
    }
}

namespace {
// Writes, for example, <code value="0"/>.
void Element(std::string& out, const char* name, const std::string& value) {
    out += '<';
    out += name;
    out += " value=\"";
    AppendEscaped(out, value);
    out += "\"/>";
}
}  // namespace

std::string AnswerMessage(int code, const std::string& message) {
    std::string out = "<answer>";
    Element(out, "code", std::to_string(code));
    Element(out, "message", message);
    out += "</answer>";
    return out;
}

// The player's achievements go inside <onlinesync>, followed by an empty <synced/>.
std::string AnswerPlayer(int code, const std::string& message, const std::string& name, const std::string& mail,
                         const std::vector<std::string>& achievements) {
    std::string out = "<answer>";
    Element(out, "code", std::to_string(code));
    Element(out, "message", message);
    Element(out, "player", name);
    Element(out, "online_id", mail);
    out += "<onlinesync>";
    for (const std::string& a : achievements) Element(out, "achievement", a);
    out += "</onlinesync><synced/></answer>";
    return out;
}

// The code is always 0, and each row repeats the table id in its value attribute. The replay
// element appears only for a nonzero id.
std::string AnswerTable(const std::string& table, const std::vector<Row>& rows) {
    std::string out = "<answer>";
    Element(out, "code", "0");
    for (const Row& r : rows) {
        out += "<row value=\"";
        AppendEscaped(out, table);
        out += "\">";
        Element(out, "rank", std::to_string(r.rank));
        Element(out, "score", std::to_string(r.score));
        Element(out, "date", std::to_string(r.date));
        Element(out, "name", r.name);
        Element(out, "verified", r.verified ? "1" : "0");
        if (r.replay) Element(out, "replay", std::to_string(r.replay));
        out += "</row>";
    }
    out += "</answer>";
    return out;
}

// The ticket number is the only element that varies between pending answers apart from nothing
// else; the code and message are fixed.
std::string AnswerPending(uint64_t ticket) {
    std::string out = "<answer>";
    Element(out, "code", std::to_string(Code_Pending));
    Element(out, "message", "Score received: the game is being played again.");
    Element(out, "ticket", std::to_string(ticket));
    out += "</answer>";
    return out;
}

}  // namespace ScoreProtocol
