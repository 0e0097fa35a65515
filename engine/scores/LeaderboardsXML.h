#pragma once
// Reader of the score file's text and of the score service's answers: both are small
// XML documents whose elements carry their value in a "value" attribute. Unknown
// elements (the root among them) are ignored, so a damaged or hostile document can at
// worst add entries that pass the same checks as any other.

#include "engine/core/SimpleXML.h"
#include "engine/scores/Leaderboards.h"

class LeaderboardsXML : public SimpleXML {
public:
    explicit LeaderboardsXML(Leaderboards* boards);

    bool OnElementStart(const StringDyn& name, StringPairs& attributes) override;
    bool OnElementEnd(const StringDyn& name) override;

    // What the document held.
    int code = 0;
    StringDyn message;
    bool hasCode = false;
    bool synchronisation = false;  // an onlinesync or synced element was read
    uint32_t entriesRead = 0;      // local entries accepted
    uint32_t rowsRead = 0;         // online rows handed to their tables
    bool sawRoot = false;          // a <leaderboard> element was read
    // Reading the score file rather than an answer: only the file may fill the outbox.
    bool fileText = false;

private:
    Leaderboards* m_boards;
    Leaderboard_Table* m_table = nullptr;  // table of the entry or row being read
    bool m_inRow = false;
    bool m_inSync = false;
    uint32_t m_score = 0, m_date = 0, m_hash = 0, m_rank = 0;
    bool m_verified = false;
    uint64_t m_replay = 0;
    StringDyn m_name;
};
