#include "game/screens/LeaderboardAdapters.h"

#include "engine/scores/Leaderboards.h"
#include "game/screens/Achievements.h"

LeaderboardAchievementKeeper::LeaderboardAchievementKeeper(Leaderboards* leaderboards)
    : m_leaderboards(leaderboards), m_handler(nullptr) {}

LeaderboardAchievementKeeper::~LeaderboardAchievementKeeper() {
    SetAchievementHandler(nullptr);
}

void LeaderboardAchievementKeeper::AddAchievement(int index, const char* firstId, const char* title,
                                                  const char* storeId) {
    if (m_leaderboards) m_leaderboards->AddAchievement(index, firstId, title, storeId);
}

void LeaderboardAchievementKeeper::SetAchievementHandler(AchievementHandler* handler) {
    m_handler = handler;
    if (!m_leaderboards) return;
    typedef Closure_1R<Leaderboard_Achievement*, bool> Test;
    m_leaderboards->achievementTest = handler ? Test(this, &LeaderboardAchievementKeeper::IsReached) : Test();
    m_leaderboards->announcement = handler ? Test(this, &LeaderboardAchievementKeeper::Announce) : Test();
}

bool LeaderboardAchievementKeeper::IsReached(Leaderboard_Achievement* achievement) {
    return m_handler && achievement && m_handler->IsReached(achievement->Index());
}

bool LeaderboardAchievementKeeper::Announce(Leaderboard_Achievement* achievement) {
    return m_handler && achievement && m_handler->Announce(achievement->Index());
}

bool LeaderboardOnlineStatus::IsOnline() {
    return m_leaderboards && m_leaderboards->IsOnline();
}

bool LeaderboardOnlineStatus::IsRegistered() {
    return m_leaderboards && m_leaderboards->IsRegistered();
}
