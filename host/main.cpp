// The program's entry: the main window, the screens it shows, and the frame loop.
#include "engine/core/PathBuilder.h"
#include "engine/manager/GameManager.h"
#include "engine/resources/ImagePrefetch.h"
#include "engine/layout/LayoutOnline.h"
#include "game/screens/InGame.h"
#include "game/screens/InGameMenuPages.h"
#include "game/screens/IntroScreens.h"
#include "game/screens/LeaderboardAdapters.h"
#include "game/screens/Menu.h"
#include "game/screens/MenuActions.h"
#include "game/screens/OnlinePlay.h"
#include "game/screens/PlayScreens.h"
#include "game/screens/ScoreBoard.h"
#include "game/core/Core.h"
#include "game/replay/Replay.h"
#include "game/runtime/Manager.h"
#include "engine/input/DirectInput.h"
#include "engine/input/Input.h"
#include "host/DisplayLoss.h"
#include "host/MainWindow.h"
#include "host/ReplayViewer.h"
#include "host/Script.h"

#include <SDL.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "platform/MessageBox.h"
#include "platform/ProcessMemory.h"

namespace {

MessageBox_Answer AnswerOnStderr(const char* caption, const char* text, MessageBox_Buttons buttons) {
    fprintf(stderr, "%s: %s\n", caption, text);
    return MessageBox_DefaultAnswer(buttons);
}

}  // namespace

int main(int argc, char** argv) {
    // Loading screens free their large buffers again; their pages should leave with them.
    ProcessMemory_ReturnLargeBlocks();
    // `--script FILE` runs the game under a script of input and checks (host/Script.h).
    Script script;
    bool scripted = false;
    // `--replay FILE` watches a kept game instead of playing.
    replay::Replay watched;
    bool watching = false;
    // `--host [PORT]` and `--join HOST[:PORT]` (or a room code with `--lobby HOST:PORT`) start an
    // online two-player game at once.
    OnlinePlay::Request onlineGame;
    bool playOnline = false;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--script") == 0 && i + 1 < argc) {
            std::string error;
            if (!script.Load(argv[++i], error)) {
                fprintf(stderr, "Korvane: %s\n", error.c_str());
                return Script::ExitUnreadable;
            }
            scripted = true;
        } else if (strcmp(argv[i], "--replay") == 0 && i + 1 < argc) {
            std::string error;
            if (!replay::Load(argv[++i], watched, &error)) {
                fprintf(stderr, "Korvane: %s: %s\n", argv[i], error.c_str());
                return Script::ExitUnreadable;
            }
            watching = true;
        } else if (strcmp(argv[i], "--host") == 0) {
            onlineGame.host = true;
            playOnline = true;
            if (i + 1 < argc && argv[i + 1][0] != '-') {
                char* end = nullptr;
                const long port = strtol(argv[++i], &end, 10);
                if (!end || *end || port < 1 || port > 65535) {
                    fprintf(stderr, "Korvane: --host takes a port from 1 to 65535, not %s\n", argv[i]);
                    return Script::ExitUnreadable;
                }
                onlineGame.port = uint16_t(port);
            }
        } else if (strcmp(argv[i], "--join") == 0 && i + 1 < argc) {
            onlineGame.host = false;
            onlineGame.target = argv[++i];
            playOnline = true;
        } else if (strcmp(argv[i], "--lobby") == 0 && i + 1 < argc) {
            onlineGame.lobby = argv[++i];
        } else {
            fprintf(stderr,
                    "usage: %s [--script FILE] [--replay FILE] [--host [PORT] | --join HOST[:PORT]|CODE] "
                    "[--lobby HOST:PORT]\n",
                    argv[0]);
            return Script::ExitUnreadable;
        }
    }
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0) {
        fprintf(stderr, "Korvane: SDL could not start: %s\n", SDL_GetError());
        ImagePrefetch::Stop();
        return 1;
    }
    // Without a display SDL falls back to a driver that draws into memory: the game would run
    // unseen, unable to be closed, and save a window position that never was.
    const char* driver = nullptr;
    if (!MainWindow::HasRealDisplay(&driver)) {
        fprintf(stderr,
                "Korvane: no display to show the game on (SDL video driver \"%s\"). Start it from a desktop "
                "session, or set DISPLAY or WAYLAND_DISPLAY.\n",
                driver);
        SDL_Quit();
        ImagePrefetch::Stop();
        return 3;
    }
    int code = 1;
    // Made with the screens and deleted after them (the screens point at them).
    ScoreBoard* board = nullptr;
    InGameMenuPages* pages = nullptr;
    LeaderboardOnlineStatus* online = nullptr;
    {
        MainWindow window;
        if (window.IsValid()) {
            // A lost display closes the game as its window's close button would, saving first.
            DisplayLoss_Watch();
            // The score board and the leaderboards' answers for the layouts live as long as the
            // screens; the screens are registered in the game's order, the intro first.
            GameManager* manager = GameManager::Instance();
            // The on-screen buttons are for touch screens; elsewhere a player turns them on.
            if (Input* input = manager->GetInput()) input->SetTouchScreen(SDL_GetNumTouchDevices() > 0);
            if (watching) {
                // A kept game is watched on the play screen itself, fed by the replay.
                RegisterReplayViewer(window, watched);
            } else {
                board = new ScoreBoard(manager->GetLeaderboards());
                board->Install();
                online = new LeaderboardOnlineStatus(manager->GetLeaderboards());
                Layout_SetOnlineStatus(online);
                pages = new InGameMenuPages(board);
                // An online game asked for on the command line comes first, instead of the intro.
                if (playOnline) {
                    OnlinePlay::SetRequest(onlineGame);
                    manager->RegisterState(new OnlinePlay());
                }
                manager->RegisterState(new Intro());
                manager->RegisterState(new PolyDetector());
                manager->RegisterState(new Menu());
                manager->RegisterState(new Demo(board));
                manager->RegisterState(new PseudoMovie());
                manager->RegisterState(new InGame(pages, board));
                manager->RegisterState(new Story());
                manager->RegisterState(new HowTo());
                if (!playOnline) manager->RegisterState(new OnlinePlay());
                // A lost ship shakes its player's gamepad.
                InGame::SetShipLostHandler(
                    [](int player, void* devices) { static_cast<DirectInput*>(devices)->RumbleShipLost(player); },
                    window.Devices());
                // The controls pages name pad bindings by the pads that are plugged in.
                MenuActions::SetPadDevices(window.Devices());
            }
            // Shift+F12 saves the core's own picture while a screen that runs the core is shown.
            window.GetScreenshots().SetCorePictureSource([](int& width, int& height) {
                const kv::Manager* runtime = CoreGameState::Runtime();
                if (!runtime || !runtime->lastPicture()) return (const uint16_t*)nullptr;
                width = kv::frameWidth;
                height = kv::frameHeight;
                return runtime->lastPicture();
            });
            window.Show();
            // The intro's pictures are decoded on another core while this thread loads the
            // intro's other resources; they start after the window's first (black) frame, which
            // they would otherwise slow by taking the core the window system needs. A name that
            // no longer matches a picture the intro loads only loses the head start (see
            // ImagePrefetch.h).
            if (!watching) {
                const std::string res = PathBuilder::Instance().Root(Root_Resources).CStr();
                ImagePrefetch::Start({res + "gfx/title_background.png", res + "gfx/logo.png"});
            }
            // The core reads on over missing files (with zeros), so the player is told here. A
            // scripted run has nobody to click a box away: its messages go to standard error only.
            if (scripted) MessageBox_SetHandler(&AnswerOnStderr);
            MainWindow::CheckGameData(PathBuilder::Instance().Root(Root_Resources).CStr());
            code = scripted ? script.Run(window) : window.Run();
        } else
            fprintf(stderr, "Korvane: the window could not be made: %s\n", SDL_GetError());
    }
    GameManager::Destroy();
    ImagePrefetch::Stop();
    InGame::SetShipLostHandler(nullptr, nullptr);
    MenuActions::SetPadDevices(nullptr);
    UnregisterReplayViewer();
    Layout_SetOnlineStatus(nullptr);
    delete online;
    delete pages;
    delete board;
    SDL_Quit();
    return code;
}
