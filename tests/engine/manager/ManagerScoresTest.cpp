// The manager owns the leaderboards: the score file is read before the first frame and
// written by Shutdown with the settings.

#include "ManagerTestSupport.h"

#include "engine/scores/Leaderboards.h"

#include <unistd.h>

TEST_F(ManagerTest, LeaderboardsAreReadBeforeTheFirstFrameAndWrittenAtShutdown) {
    Leaderboards* boards = manager->GetLeaderboards();
    ASSERT_NE(boards, nullptr);
    boards->AddGameTables();
    Leaderboard_TableEntry e;
    e.score = 654321;
    e.date = Leaderboard_FinishedGame;
    ASSERT_EQ(boards->InsertEntry(boards->TableByIndex(3), e, "ACE PILOT", false), 3u);
    manager->Shutdown();

    const std::string path = std::string(getenv("XDG_DATA_HOME")) + "/Drumlin/Korvane/dat/leaderboards.dat";
    ASSERT_EQ(access(path.c_str(), R_OK), 0) << path;

    // A fresh manager: the menu makes the tables when the states are made, the first
    // update reads the file.
    GameManager::Destroy();
    manager = GameManager::Instance();
    manager->SetTimeSource(&time);
    boards = manager->GetLeaderboards();
    boards->AddGameTables();
    Leaderboard_Table* t = boards->TableByIndex(3);
    EXPECT_EQ(t->LocalCount(), 12u);
    manager->RegisterState(new RecordingState(0));
    Frame(16.6);
    ASSERT_EQ(t->LocalCount(), 13u);
    EXPECT_STREQ(t->LocalAt(2)->name.CStr(), "ACE PILOT");
    EXPECT_EQ(t->LocalAt(2)->date, uint32_t(Leaderboard_FinishedGame));
    Frame(16.6);
    EXPECT_EQ(t->LocalCount(), 13u);
    unlink(path.c_str());
}
