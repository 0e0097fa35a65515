// What a layout asks the score service for its ifonline / ifoffline / ifregistered /
// ifunregistered sections. The leaderboards answer through an adapter; without one, the null
// answer holds: offline and unregistered.
#pragma once

class Layout_OnlineStatus {
public:
    virtual ~Layout_OnlineStatus() {}
    virtual bool IsOnline() = 0;
    // The player is registered with the online score service.
    virtual bool IsRegistered() = 0;
};

class Layout_OfflineStatus : public Layout_OnlineStatus {
public:
    bool IsOnline() override { return false; }
    bool IsRegistered() override { return false; }
};

// The answer layouts use when none was given to them (not owned; null restores the null answer).
void Layout_SetOnlineStatus(Layout_OnlineStatus* status);
Layout_OnlineStatus* Layout_GetOnlineStatus();
