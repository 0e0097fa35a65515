// AchievementKeeper: what the achievement handler needs of whoever keeps, unlocks and stores the
// achievements (the game's leaderboards). The handler only makes the list and answers two
// questions about it; unlocking, the pending announcements and the score file are the keeper's.
#pragma once

class AchievementHandler;

class AchievementKeeper {
public:
    virtual ~AchievementKeeper() {}
    // Appends one achievement: its index, a first identifier (empty for this game), the text
    // shown to the player and the identifier the online score service knows it by.
    virtual void AddAchievement(int index, const char* firstId, const char* title, const char* storeId) = 0;
    // From now on the keeper asks handler->IsReached(index) whether a locked achievement has been
    // reached, and offers each newly unlocked one to handler->Announce(index), which answers
    // false while it cannot show it yet (the keeper offers it again later). Null unbinds.
    virtual void SetAchievementHandler(AchievementHandler* handler) = 0;
};
