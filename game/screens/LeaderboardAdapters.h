// Adapters that let the game's leaderboards answer two narrower interfaces: the achievement
// handler's keeper (the list of achievements and who judges them) and the layouts' online status
// (the ifonline / ifregistered sections of the menu pages).
#pragma once

#include "engine/layout/LayoutOnline.h"
#include "game/screens/AchievementKeeper.h"

class Leaderboards;
class Leaderboard_Achievement;

class LeaderboardAchievementKeeper : public AchievementKeeper {
public:
    // `leaderboards` must outlive the adapter; the adapter unbinds itself when destroyed.
    explicit LeaderboardAchievementKeeper(Leaderboards* leaderboards);
    ~LeaderboardAchievementKeeper() override;
    void AddAchievement(int index, const char* firstId, const char* title, const char* storeId) override;
    void SetAchievementHandler(AchievementHandler* handler) override;

private:
    bool IsReached(Leaderboard_Achievement* achievement);
    bool Announce(Leaderboard_Achievement* achievement);

    Leaderboards* m_leaderboards;
    AchievementHandler* m_handler;
};

class LeaderboardOnlineStatus : public Layout_OnlineStatus {
public:
    explicit LeaderboardOnlineStatus(Leaderboards* leaderboards) : m_leaderboards(leaderboards) {}
    bool IsOnline() override;
    bool IsRegistered() override;

private:
    Leaderboards* m_leaderboards;
};
