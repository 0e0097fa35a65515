// The server's request decoder and answer documents.

#include "ServerTestSupport.h"

#include "server/ScoreProtocol.h"

using namespace ScoreProtocol;

TEST(ScoreProtocol, DecodesEveryCommandTheGameSends) {
    const std::string key = ScoreCatalog::kDefaultRequestKey;
    Request r;
    std::string msg;
    // Percent escapes in the name are decoded, so %20 becomes a space and %26 an ampersand, while
    // the extra salt field is ignored. Decode returns 0 on success and leaves its reason in msg
    // otherwise.
    ASSERT_EQ(Decode(Package("cmd=register&mail=ann@example.org&name=Ann%20%26%20Co&salt=99"), key, r, msg), 0) << msg;
    EXPECT_EQ(r.command, Cmd_Register);
    EXPECT_EQ(r.mail, "ann@example.org");
    EXPECT_EQ(r.name, "Ann & Co");
    // 199999998 is the largest score accepted, since the refusal cases below reject 199999999.
    ASSERT_EQ(Decode(Package("cmd=add&leaderboard=korvane_dual_cadet&score=199999998&mail=a@b.cd&salt=1"), key, r, msg),
              0);
    EXPECT_EQ(r.command, Cmd_Add);
    EXPECT_EQ(r.table, "korvane_dual_cadet");
    EXPECT_EQ(r.score, 199999998u);
    // The game's cmd=xml request decodes to Cmd_Table.
    ASSERT_EQ(Decode(Package("cmd=xml&leaderboard=korvane_cadet&start=1&count=25&mail=a@b.cd&salt=1"), key, r, msg), 0);
    EXPECT_EQ(r.command, Cmd_Table);
    EXPECT_EQ(r.start, 1u);
    EXPECT_EQ(r.count, 25u);
    // The window is clamped rather than refused: start 0 is raised to the first rank and a count
    // of 99999 falls to 100.
    ASSERT_EQ(Decode(Package("cmd=xml&leaderboard=korvane_cadet&start=0&count=99999&mail=a@b.cd"), key, r, msg), 0);
    EXPECT_EQ(r.start, 1u);
    EXPECT_EQ(r.count, 100u);  // windows stay small
    ASSERT_EQ(Decode(Package("cmd=unlock&achievement=ach_first_blood&mail=a@b.cd"), key, r, msg), 0);
    EXPECT_EQ(r.command, Cmd_Unlock);
    EXPECT_EQ(r.achievement, "ach_first_blood");
}

// Each case pairs a package with the exact code Decode must return, and every refusal must also
// explain itself in msg.
TEST(ScoreProtocol, RefusesBadRequestsWithAClearCode) {
    const std::string key = ScoreCatalog::kDefaultRequestKey;
    struct Case {
        std::string package;
        int code;
    };
    // Twelve letters, which the case below expects to be refused as too long a name.
    const std::string longName = "cmd=register&mail=a@b.cd&name=ABCDEFGHIJKL";
    // The cases cover, in order: malformed or oversized packages, a package made with another key,
    // duplicate or broken fields, unknown commands, bad mail, bad names, unknown tables, bad
    // scores and bad achievements.
    const Case cases[] = {
        {"", Code_BadPackage},
        {"!!!!", Code_BadPackage},
        {"QUJD", Code_BadPackage},  // Base64 of "ABC": not packed
        {Package("cmd=add&leaderboard=korvane_cadet&score=5&mail=a@b.cd", "ANOTHERWORD"), 1},  // any error
        {std::string(kMaxPackage + 4, 'A'), Code_BadPackage},
        {Package("cmd=add&cmd=add&leaderboard=korvane_cadet&score=5&mail=a@b.cd"), Code_BadPackage},
        {Package("cmd=register&mail=a@b.cd&name=%G1"), Code_BadPackage},
        {Package("cmd=register&mail=a@b.cd&name=%4"), Code_BadPackage},
        {Package("cmd=drop&mail=a@b.cd"), Code_UnknownCommand},
        {Package("mail=a@b.cd"), Code_UnknownCommand},
        {Package("cmd=register&mail=&name=Ann"), Code_BadMail},
        {Package("cmd=register&mail=no-at-sign&name=Ann"), Code_BadMail},
        {Package("cmd=register&mail=a@@b.cd&name=Ann"), Code_BadMail},
        {Package("cmd=register&mail=a@localhost&name=Ann"), Code_BadMail},
        {Package("cmd=register&mail=a'--@b.cd&name=Ann"), Code_BadMail},
        {Package("cmd=register&mail=a%0A@b.cd&name=Ann"), Code_BadMail},
        {Package("cmd=register&mail=" + std::string(250, 'a') + "@b.cd&name=Ann"), Code_BadMail},
        {Package(longName), Code_BadName},
        {Package("cmd=register&mail=a@b.cd&name="), Code_BadName},
        {Package("cmd=register&mail=a@b.cd&name=%20%20"), Code_BadName},
        {Package("cmd=register&mail=a@b.cd&name=A%01B"), Code_BadName},
        {Package("cmd=register&mail=a@b.cd&name=A%22B"), Code_BadName},
        {Package("cmd=add&leaderboard=korvane_major&score=5&mail=a@b.cd"), Code_UnknownTable},
        {Package("cmd=add&leaderboard=korvane_cadet'%20OR%201=1&score=5&mail=a@b.cd"), Code_UnknownTable},
        {Package("cmd=xml&leaderboard=&mail=a@b.cd"), Code_UnknownTable},
        {Package("cmd=add&leaderboard=korvane_cadet&score=0&mail=a@b.cd"), Code_BadScore},
        {Package("cmd=add&leaderboard=korvane_cadet&score=-5&mail=a@b.cd"), Code_BadScore},
        {Package("cmd=add&leaderboard=korvane_cadet&score=199999999&mail=a@b.cd"), Code_BadScore},
        {Package("cmd=add&leaderboard=korvane_cadet&score=4294967296&mail=a@b.cd"), Code_BadScore},
        {Package("cmd=add&leaderboard=korvane_cadet&score=12x&mail=a@b.cd"), Code_BadScore},
        {Package("cmd=add&leaderboard=korvane_cadet&mail=a@b.cd"), Code_BadScore},
        {Package("cmd=unlock&achievement=<x>&mail=a@b.cd"), Code_BadAchievement},
        {Package("cmd=unlock&achievement=&mail=a@b.cd"), Code_BadAchievement},
    };
    // A fresh Request and msg for each case, so nothing left from an earlier decode can hide a
    // missing field or message.
    for (const Case& c : cases) {
        Request r;
        std::string msg;
        const int code = Decode(c.package, key, r, msg);
        // The marker 1 means any negative code passes, which is used for the package made with
        // another key.
        if (c.code == 1)
            EXPECT_LT(code, 0) << c.package.substr(0, 80);
        else
            EXPECT_EQ(code, c.code) << c.package.substr(0, 80);
        EXPECT_FALSE(msg.empty()) << c.package.substr(0, 80);
    }
}

// Table answers must escape every character that would break the markup, and the game's own reader
// must still get the names back.
TEST(ScoreProtocol, AnswersEscapeEveryValue) {
    // The first name holds each of the five markup characters, and the second holds a control
    // character.
    std::vector<Row> rows = {{1, "<b>\"x'&", 100, 5}, {2, "tab\there", 50, 6}};
    const std::string doc = AnswerTable("korvane_cadet", rows);
    // A raw "<b>" anywhere would mean the first name was copied unescaped.
    EXPECT_EQ(doc.find("<b>"), std::string::npos);
    EXPECT_NE(doc.find("&lt;b&gt;&quot;x&apos;&amp;"), std::string::npos);
    // The tab is written as a numeric character reference.
    EXPECT_NE(doc.find("tab&#9;here"), std::string::npos);

    // The game's own reader gets exactly the names back.
    Leaderboards b(nullptr);
    // ApplyAnswer fills tables that already exist, so the game's tables are added first. Index 0
    // is then read as the table this answer filled.
    b.AddGameTables();
    ASSERT_TRUE(b.ApplyAnswer(doc.c_str()));
    Leaderboard_Table* t = b.TableByIndex(0);
    ASSERT_EQ(t->OnlineCount(), 2u);
    EXPECT_STREQ(t->OnlineAt(0)->name.CStr(), "<b>'x'&");  // the game turns " into '
    EXPECT_STREQ(t->OnlineAt(1)->name.CStr(), "tab\there");
}

// Numbers and mail addresses at their limits, from both sides: ten digits and 2^32 - 1 still
// parse (the table window then clamps them), one more digit or one more unit does not; a mail
// address of exactly the longest length is taken, one character more is not.
TEST(ScoreProtocol, NumbersAndMailAtTheirLimits) {
    const std::string key = ScoreCatalog::kDefaultRequestKey;
    struct Case {
        const char* start;
        uint32_t expected;  // the window's first rank after clamping; 1 when the number is refused
    } cases[] = {
        {"0000000050", 50},       // ten digits
        {"00000000050", 1},       // eleven
        {"4294967295", 1000000},  // the largest 32-bit number, clamped to the window's bound
        {"4294967296", 1},        // one more
        {"1000000", 1000000},    {"1000001", 1000000},
    };
    // Each start value travels inside a full cmd=xml request, so it passes through the same
    // clamping as a real one.
    for (const Case& c : cases) {
        Request r;
        std::string msg;
        // Refused numbers do not fail the decode; they leave start at 1, as the expected values
        // show.
        ASSERT_EQ(Decode(Package(std::string("cmd=xml&leaderboard=korvane_cadet&start=") + c.start + "&mail=a@b.cd"),
                         key, r, msg),
                  0)
            << c.start << ": " << msg;
        EXPECT_EQ(r.start, c.expected) << c.start;
    }
    const std::string domain = "@b.cd";
    // The address is padded with 'a' before the domain so that its length is exactly
    // kMaxMailLength.
    const std::string longest = std::string(size_t(ScoreCatalog::kMaxMailLength) - domain.size(), 'a') + domain;
    ASSERT_EQ(longest.size(), size_t(ScoreCatalog::kMaxMailLength));
    EXPECT_TRUE(IsValidMail(longest));
    // One character more than the limit must be refused.
    EXPECT_FALSE(IsValidMail("a" + longest));
}
