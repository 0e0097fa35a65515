// The adapter that lets the game's leaderboards answer the layouts' online status (the ifonline /
// ifregistered sections of the menu pages). The achievements reach the leaderboards through the
// menu's own keeper (Menu.cpp).
#pragma once

#include "engine/layout/LayoutOnline.h"

class Leaderboards;

class LeaderboardOnlineStatus : public Layout_OnlineStatus {
public:
    explicit LeaderboardOnlineStatus(Leaderboards* leaderboards) : m_leaderboards(leaderboards) {}
    bool IsOnline() override;
    bool IsRegistered() override;

private:
    Leaderboards* m_leaderboards;
};
