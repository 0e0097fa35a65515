/*
 * Answers the online and registered status from the leaderboards; with no leaderboards, both are
 * false.
 */
#include "game/screens/LeaderboardAdapters.h"

#include "engine/scores/Leaderboards.h"

bool LeaderboardOnlineStatus::IsOnline() {
    return m_leaderboards && m_leaderboards->IsOnline();
}

bool LeaderboardOnlineStatus::IsRegistered() {
    return m_leaderboards && m_leaderboards->IsRegistered();
}
