// The manager owns the leaderboards and the settings: the files are read before the first frame,
// written at the end of the pass that changed them, and once more by Shutdown.

#include "ManagerTestSupport.h"

#include "engine/core/Files.h"
#include "engine/core/Settings.h"
#include "engine/input/Input.h"
#include "engine/scores/Leaderboards.h"
#include "platform/MessageBox.h"

#include <signal.h>
#include <string.h>
#include <sys/resource.h>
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

namespace {

std::string DataFile(const char* name) {
    return std::string(getenv("XDG_DATA_HOME")) + "/Drumlin/Korvane/dat/" + name;
}

std::string FileBytes(const std::string& path) {
    StringDyn text;
    return text.LoadFile(path.c_str()) ? std::string(text.CStr(), text.Length()) : std::string();
}

// What a fresh start would read from the data folder.
std::string SettingOnDisk(const char* key) {
    Settings s;
    s.LoadFrom(DataFile("settings.dat").c_str());
    return s.Get(key).CStr();
}
uint32_t EntriesOnDisk(int table) {
    Leaderboards b(nullptr);
    b.AddGameTables();
    b.Load();
    return b.TableByIndex(table)->LocalCount();
}

int g_boxes = 0;
MessageBox_Answer CountBox(const char*, const char* text, MessageBox_Buttons buttons) {
    g_boxes++;
    EXPECT_NE(strstr(text, "could not be saved"), nullptr) << text;
    return MessageBox_DefaultAnswer(buttons);
}

}  // namespace

// A setting, a score and a binding are on disk at the end of the pass they were made in (nothing
// waits for a clean exit); writes that follow one another keep a quarter second apart.
TEST_F(ManagerTest, ChangesAreWrittenAtTheEndOfTheirPass) {
    unlink(DataFile("settings.dat").c_str());
    unlink(DataFile("leaderboards.dat").c_str());
    Leaderboards* boards = manager->GetLeaderboards();
    boards->AddGameTables();
    Input* input = manager->GetInput();
    input->AddGameTriggers();
    manager->RegisterState(new RecordingState(0));
    Frame(16.6);
    Frame(16.6);
    EXPECT_EQ(access(DataFile("settings.dat").c_str(), F_OK), -1) << "nothing changed, nothing written";

    ASSERT_TRUE(manager->GetSettings()->SetFloat("music", 0.5f));
    Frame(16.6);
    EXPECT_EQ(SettingOnDisk("music"), "0.500000");

    // A score entered within the interval waits for its end, and not a pass longer.
    Leaderboard_TableEntry e;
    e.score = 777777;
    e.date = Leaderboard_FinishedGame;
    ASSERT_NE(boards->InsertEntry(boards->TableByIndex(2), e, "KEPT", false), 0u);
    const double written = time.now;
    while (time.now + 0.0166 < written + GameManager::kSaveInterval) {
        Frame(16.6);
        ASSERT_EQ(EntriesOnDisk(2), 12u) << "written " << time.now - written << " s after the last write";
    }
    Frame(16.6);
    Frame(16.6);
    EXPECT_EQ(EntriesOnDisk(2), 13u);

    // A capture: the unbound trigger is not written while it runs, the new key when it ends.
    for (int i = 0; i < 20; i++) Frame(16.6);
    const std::string before = SettingOnDisk("p1fire");
    input->StartCapture(4);
    for (int i = 0; i < 20; i++) Frame(16.6);
    EXPECT_EQ(SettingOnDisk("p1fire"), before);
    DeviceEvent key = {};
    key.kind = DeviceEvent::Key;
    key.code = 0x1E;
    key.SetName("A");
    input->HandleDeviceEvent(key);
    Frame(16.6);
    EXPECT_EQ(SettingOnDisk("p1fire"), "30-0-0-0-A");
    unlink(DataFile("settings.dat").c_str());
    unlink(DataFile("leaderboards.dat").c_str());
    unlink(DataFile("leaderboards.dat.bak").c_str());
}

// A disk that takes no more (here a file-size limit, which fails the write as a full disk does):
// the files from before stay whole, the player is told once, and the write is tried again later
// and succeeds once there is room.
TEST_F(ManagerTest, AFailedWriteKeepsTheOldFilesAndIsToldOnce) {
    Leaderboards* boards = manager->GetLeaderboards();
    boards->AddGameTables();
    manager->RegisterState(new RecordingState(0));
    MessageBox_Handler previous = MessageBox_SetHandler(&CountBox);
    g_boxes = 0;
    Frame(16.6);
    Frame(16.6);
    manager->GetSettings()->Set("music", "0.25");
    Frame(16.6);
    ASSERT_EQ(SettingOnDisk("music"), "0.25");
    const std::string settingsBefore = FileBytes(DataFile("settings.dat"));

    struct rlimit keep;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &keep), 0);
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit tiny = keep;
    tiny.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    manager->GetSettings()->Set("music", "0.75");
    Leaderboard_TableEntry e;
    e.score = 888888;
    e.date = Leaderboard_FinishedGame;
    boards->InsertEntry(boards->TableByIndex(1), e, "FULL", false);
    for (int i = 0; i < 30; i++) Frame(16.6);
    EXPECT_EQ(g_boxes, 1);
    EXPECT_FALSE(manager->SaveChanges());
    for (int i = 0; i < 400; i++) Frame(16.6);  // past the retry interval: tried again, not told again
    EXPECT_EQ(g_boxes, 1);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &keep), 0);
    EXPECT_EQ(FileBytes(DataFile("settings.dat")), settingsBefore) << "the old file is whole";
    StringList files;
    ASSERT_TRUE(ListFolder(DataFile("").c_str(), false, files));
    for (uint32_t i = 0; i < files.Count(); i++)
        EXPECT_EQ(strstr(files[i]->CStr(), ".tmp-"), nullptr) << files[i]->CStr() << ": no half-written file left";

    // Room again: the next try writes both.
    for (int i = 0; i < 320 && SettingOnDisk("music") != "0.75"; i++) Frame(16.6);
    EXPECT_EQ(SettingOnDisk("music"), "0.75");
    EXPECT_EQ(EntriesOnDisk(1), 13u);
    EXPECT_EQ(g_boxes, 1);
    MessageBox_SetHandler(previous);
    signal(SIGXFSZ, SIG_DFL);
    unlink(DataFile("settings.dat").c_str());
    unlink(DataFile("leaderboards.dat").c_str());
    unlink(DataFile("leaderboards.dat.bak").c_str());
}
