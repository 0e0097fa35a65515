#include "host/CorePreviewState.h"

#include "engine/core/Files.h"
#include "engine/core/PathBuilder.h"
#include "engine/input/DirectInput.h"
#include "engine/input/KeyNames.h"
#include "engine/manager/GameManager.h"
#include "engine/resources/Resources.h"
#include "game/core/Core.h"
#include "game/core/Sounds.h"
#include "game/runtime/Manager.h"
#include "platform/RAL.h"

#include <SDL2/SDL.h>
#include <stdio.h>
#include <time.h>

namespace {
// The files without which the core has nothing to show: the random table, the demo's
// recorded input, the data block with the glyphs, the stage maps, the first tile set and
// the ships. The loader zero-fills whatever else is missing.
const char* const kRequiredFiles[] = {
    "RND", "AUTO.PAL", "DATA", "STAGE0", "STAGE1", "STAGE2", "STAGE3", "BACK0F.B", "BACK0S.B", "SHIP",
};


// The core's high-score page is left empty: there are no score tables behind this screen.
void ClearHighScorePage() {
    char* page = kv::highScorePageBuffer();
    for (int i = 0; i < 15 * 30; i++) page[i] = 0;
}
}  // namespace

CorePreviewState::CorePreviewState(DirectInput* devices, int fallbackId, const char* resourceFolder)
    : GameState(Id),
      m_devices(devices),
      m_fallbackId(fallbackId),
      m_loaded(false),
      m_fallbackRequested(false),
      m_phase(Phase_Demo),
      m_lag(0.0f),
      m_steps(0),
      m_keysBefore(0),
      m_novaPending(false),
      m_picture(nullptr),
      m_runtime(nullptr),
      m_filter(3),
      m_scanlines(false),
      m_shadows(true),
      m_frameMode(1),
      m_focused(true),
      m_changed(true),
      m_quietPasses(0) {
    m_replayFolder = PathBuilder::Instance().Root(Root_Data).CStr();
    m_replayFolder += "replays/";
    if (resourceFolder)
        m_folder = resourceFolder;
    else
        m_folder = PathBuilder::Instance().Root(Root_Resources);
    m_folder.AppendUnlessLast('/');
}

CorePreviewState::~CorePreviewState() {
    delete m_runtime;
}

bool CorePreviewState::DataAvailable(const char* folder) {
    StringDyn path;
    for (const char* name : kRequiredFiles) {
        path = folder ? folder : "";
        path.AppendUnlessLast('/');
        path.Append(name);
        if (!IsReadable(path.CStr())) return false;
    }
    return true;
}

int CorePreviewState::PictureWidth() const {
    return kv::frameWidth;
}

void CorePreviewState::SetOptions(int filter, bool scanlines, bool shadows) {
    m_filter = filter < 0 ? 0 : filter > 3 ? 3 : filter;
    m_scanlines = scanlines;
    m_shadows = shadows;
    ApplyOptions();
}

void CorePreviewState::SetFrameMode(int highquality) {
    m_changed = true;
    m_frameMode = highquality == 2 ? 2 : 1;
    kv::setFrameMode(m_frameMode);
    if (m_runtime) m_runtime->rebuildGraphics();
}

void CorePreviewState::ApplyOptions() {
    m_changed = true;
    // A replay being watched keeps the shadows its recording set.
    const bool shadows = m_phase == Phase_Replay ? kv::shadowsDrawn() : m_shadows;
    if (m_runtime) m_runtime->applyOptions(m_scanlines, shadows, m_filter, false, false);
}

// Until the game's resource list names them, the forge's effects and songs are registered here
// under the names the audio bridge asks for (a name already registered is left as it is).
void CorePreviewState::RegisterAudio() {
    StringDyn path;
    for (const char* name : kv::soundNames) {
        path = m_folder;
        path.Append("sfx/");
        path.Append(name);
        path.Append(".wav");
        Resources::Get().Add(name, path.CStr(), Resource_Sound);
    }
    for (const char* name : kv::musicNames) {
        path = m_folder;
        path.Append("music/");
        path.Append(name);
        path.Append(".ogg");
        Resources::Get().Add(name, path.CStr(), Resource_Song);
    }
}

bool CorePreviewState::Enter() {
    m_steps = 0;
    m_lag = 0.0f;
    m_picture = nullptr;
    m_fallbackRequested = false;
    // Keys already held when the screen appears do not count as presses.
    m_keysBefore = ReadKeys();
    m_novaPending = false;
    m_loaded = false;
    m_focused = true;
    if (!DataAvailable(m_folder.CStr())) return false;
    RegisterAudio();
    kv::setFrameMode(m_frameMode);
    // One runtime serves the demo and the game: the game's screen kind, so its sounds are loaded
    // (the bridge keeps the demo silent).
    m_runtime = new kv::Manager(m_manager, kv::screenGame, m_folder.CStr());
    if (!m_runtime->isLoaded()) {
        delete m_runtime;
        m_runtime = nullptr;
        return false;
    }
    m_loaded = true;
    ApplyOptions();
    ClearHighScorePage();
    if (m_watching)
        StartReplay();
    else
        StartDemo();
    return true;
}

void CorePreviewState::Leave() {
    delete m_runtime;
    m_runtime = nullptr;
    m_loaded = false;
    m_picture = nullptr;
    GameState::Leave();
}

unsigned CorePreviewState::ReadKeys() const {
    if (!m_devices) return 0;
    const DirectInput& d = *m_devices;
    unsigned keys = 0;
    if (d.IsKeyDown(Scan_Up)) keys |= Key_Up;
    if (d.IsKeyDown(Scan_Down)) keys |= Key_Down;
    if (d.IsKeyDown(Scan_Left)) keys |= Key_Left;
    if (d.IsKeyDown(Scan_Right)) keys |= Key_Right;
    if (d.IsKeyDown(Scan_LeftCtrl) || d.IsKeyDown(Scan_RightCtrl) || d.IsKeyDown(Scan_Z)) keys |= Key_Fire | Key_Start;
    if (d.IsKeyDown(Scan_Space) || d.IsKeyDown(Scan_X)) keys |= Key_Nova;
    if (d.IsKeyDown(Scan_Space) || d.IsKeyDown(Scan_Return) || d.IsKeyDown(Scan_PadEnter)) keys |= Key_Start;
    if (d.IsKeyDown(Scan_Escape)) keys |= Key_Back;
    if (d.IsKeyDown(Scan_F2)) keys |= Key_Filter;
    if (d.IsKeyDown(Scan_F3)) keys |= Key_Scanlines;
    if (d.IsKeyDown(Scan_F4)) keys |= Key_Shadows;
    if (d.IsKeyDown(Scan_F5)) keys |= Key_Polygon;
    if (d.IsKeyDown(Scan_Tab)) keys |= Key_Fast;
    if (d.IsKeyDown(Scan_P)) keys |= Key_Pause;
    // Player 1's gamepad: stick or d-pad, A fires (and starts), B fires the Nova, Start starts
    // or pauses a replay, Back leaves.
    if (const DirectInputDevice_Joystick* pad = d.GamePad(0)) {
        typedef DirectInputDevice_Joystick Pad;
        const unsigned dir = pad->DirectionBits(), held = pad->HeldButtons();
        if (dir & 1) keys |= Key_Up;
        if (dir & 2) keys |= Key_Down;
        if (dir & 4) keys |= Key_Left;
        if (dir & 8) keys |= Key_Right;
        if (held & (1u << Pad::Pad_A)) keys |= Key_Fire | Key_Start;
        if (held & (1u << Pad::Pad_B)) keys |= Key_Nova;
        if (held & (1u << Pad::Pad_Start)) keys |= m_phase == Phase_Replay ? Key_Pause : Key_Start;
        if (held & (1u << Pad::Pad_Back)) keys |= Key_Back;
        if (held & (1u << Pad::Pad_RightShoulder)) keys |= Key_Fast;
    }
    if (d.IsKeyDown(Scan_F6)) keys |= Key_Scaling;
    return keys;
}

void CorePreviewState::StartDemo() {
    kv::resetCore();
    m_runtime->startDemo();
    m_phase = Phase_Demo;
    m_novaPending = false;
    GameManager::SetSleepAllowed(true);
}

void CorePreviewState::StartPlay() {
    // The game is played through the recorder, which starts the core's game itself (reset, no
    // shadows, difficulty 1, one player); the window's shadow choice is then one of its calls.
    m_recorder.StartGame(1, 1, StepsPerSecond);
    m_recorder.SetDrawOptions(m_shadows, false);
    m_runtime->gameStarted();
    m_polygonUsed = false;
    m_phase = Phase_Play;
    m_novaPending = false;
    GameManager::SetSleepAllowed(false);
}

void CorePreviewState::WatchReplay(const replay::Replay& replay) {
    m_watched = replay;
    m_watching = true;
}

void CorePreviewState::StartReplay() {
    m_phase = Phase_Replay;
    m_replayPaused = false;
    m_replayMatched = false;
    // The core's own picture is what the recording's hash was taken from: never the polygon path.
    if (m_frameMode == kv::framePolygon) SetFrameMode(kv::frameWide);
    if (!m_player.Start(m_watched)) {
        // Made in the other frame-width mode: rebuild the core's pictures for it and try again.
        m_frameMode = m_watched.frameWidth == 256 ? kv::frameNarrow : kv::frameWide;
        kv::setFrameMode(m_frameMode);
        m_runtime->rebuildGraphics();
        m_changed = true;
        ClearHighScorePage();
        if (!m_player.Start(m_watched)) {
            m_loaded = false;
            return;
        }
    }
    GameManager::SetSleepAllowed(false);
}

void CorePreviewState::KeepFinishedGame() {
    if (!m_recorder.IsRecording()) return;
    const replay::Replay game = m_recorder.Finish(static_cast<int64_t>(time(nullptr)));
    if (m_replayFolder.empty() || game.steps == 0 || m_polygonUsed) return;
    const std::string path = replay::SaveToFolder(m_replayFolder, game, 50);
    m_lastReplay = path.c_str();
}

void CorePreviewState::Update() {
    GameState::Update();
    if (!m_loaded) {
        // Nothing to show: hand over to the fallback screen once.
        if (!m_fallbackRequested) {
            m_fallbackRequested = true;
            m_manager->RequestSwitch(m_fallbackId);
        }
        return;
    }

    // Losing the focus pauses the music and stops the sounds; the game itself keeps running.
    const bool focused = SDL_GetKeyboardFocus() != nullptr;
    if (focused != m_focused) {
        m_focused = focused;
        if (focused)
            m_runtime->focusGained();
        else
            m_runtime->focusLost();
    }

    const unsigned keys = ReadKeys();
    const unsigned pressed = keys & ~m_keysBefore;
    m_keysBefore = keys;
    // Shadows and the polygon path change the core's own picture: a replay is shown as it was
    // recorded, so while one is watched only the filter and the scanlines change.
    const bool watching = m_phase == Phase_Replay;
    if (pressed & (Key_Filter | Key_Scanlines | Key_Shadows)) {
        if (pressed & Key_Filter) m_filter = (m_filter + 1) % 4;
        if (pressed & Key_Scanlines) m_scanlines = !m_scanlines;
        if ((pressed & Key_Shadows) && !watching) m_shadows = !m_shadows;
        ApplyOptions();
        // A game keeps the change among its recorded calls.
        if ((pressed & Key_Shadows) && m_phase == Phase_Play) m_recorder.SetDrawOptions(m_shadows, false);
    }
    if ((pressed & Key_Polygon) && !watching) SetFrameMode(m_frameMode == 2 ? 1 : 2);
    if (pressed & Key_Scaling) {
        // The next choice of the "scaling" setting, kept for the next start.
        const int next = (m_runtime->scaling() + 1) % kv::scalingCount;
        m_runtime->setScaling(next);
        kv::writeScalingSetting(next);
        m_changed = true;
    }

    if (m_phase == Phase_Replay) {
        UpdateReplay(keys, pressed);
        return;
    }
    if (pressed & Key_Back) {
        // Back from the demo ends the program; from a game it returns to the demo.
        if (m_phase == Phase_Demo) {
            m_manager->Shutdown();
            return;
        }
        StartDemo();
    } else if (m_phase == Phase_Demo && (pressed & Key_Start))
        StartPlay();
    else if (m_phase == Phase_Play && (pressed & Key_Nova))
        m_novaPending = true;

    m_lag += m_dt;
    const float stepSeconds = 1.0f / StepsPerSecond;
    int ran = 0;
    while (m_lag >= stepSeconds && ran < MaxStepsPerFrame) {
        m_lag -= stepSeconds;
        RunStep(keys, pressed);
        ran++;
    }
    if (ran == MaxStepsPerFrame && m_lag > stepSeconds) m_lag = 0.0f;
}

void CorePreviewState::RunStep(unsigned keys, unsigned pressed) {
    if (m_phase == Phase_Play) {
        uint8_t bits = 0;
        if (keys & Key_Up) bits |= kv::inUp;
        if (keys & Key_Down) bits |= kv::inDown;
        if (keys & Key_Left) bits |= kv::inLeft;
        if (keys & Key_Right) bits |= kv::inRight;
        if (keys & Key_Fire) bits |= kv::inFire;
        if (m_novaPending) bits |= kv::inNova;
        m_novaPending = false;
        m_recorder.SetInputBits(0, bits);
        // Fire on the game-over page skips the rest of it.
        if ((pressed & Key_Fire) && kv::world.gameOverPage) m_recorder.RequestLeave();
    }

    const uint8_t stateBefore = kv::players[0].state;
    // The runtime runs the step (sounds, the polygon path, the upload); a game's step goes
    // through the recorder around it.
    const bool playing = m_phase == Phase_Play;
    if (playing) {
        m_recorder.BeginStep();
        // The polygon path draws sprites as quads, not into the core's picture, so a game that
        // used it would not play back to the same last picture.
        if (kv::frameMode() == kv::framePolygon) m_polygonUsed = true;
    }
    const uint16_t* picture = m_runtime->step() ? m_runtime->lastPicture() : nullptr;
    if (playing) m_recorder.EndStep(picture);
    // A ship that starts to explode shakes its player's gamepad.
    if (m_phase == Phase_Play && m_devices && stateBefore != kv::shipExploding &&
        kv::players[0].state == kv::shipExploding)
        m_devices->RumbleShipLost(0);
    m_steps++;
    if (picture) {
        m_picture = picture;
        m_changed = true;
    }
    // The core leaves at the end of the demo and after a game's last page: a finished game is
    // kept as a replay, and the demo (re)starts.
    if (kv::world.gameMode == kv::modeLeave) {
        if (m_phase == Phase_Play) KeepFinishedGame();
        StartDemo();
    }
}

void CorePreviewState::UpdateReplay(unsigned keys, unsigned pressed) {
    if (pressed & Key_Back) {
        m_manager->Shutdown();
        return;
    }
    if (pressed & Key_Pause) m_replayPaused = !m_replayPaused;
    if (m_replayPaused || m_player.Done()) {
        m_lag = 0.0f;
        return;
    }
    m_lag += m_dt * ((keys & Key_Fast) ? FastForward : 1);
    const int rate = m_watched.tickRate > 0 ? m_watched.tickRate : StepsPerSecond;
    const float stepSeconds = 1.0f / rate;
    // A thousand steps a second, four times over, is still a few dozen steps a frame.
    const int most = MaxStepsPerFrame * (rate / StepsPerSecond + 1) * FastForward;
    int ran = 0;
    while (m_lag >= stepSeconds && ran < most && !m_player.Done()) {
        m_lag -= stepSeconds;
        m_player.BeginStep();
        const uint16_t* picture = m_runtime->step() ? m_runtime->lastPicture() : nullptr;
        m_player.EndStep(picture);
        if (picture) {
            m_picture = picture;
            m_changed = true;
        }
        m_steps++;
        ran++;
    }
    if (ran == most && m_lag > stepSeconds) m_lag = 0.0f;
    if (m_player.Done()) {
        std::string why;
        m_replayMatched = m_player.Matches(&why);
        if (m_replayMatched)
            printf("Korvane: the replay has ended as it was recorded\n");
        else
            printf("Korvane: the replay has ended differently from its recording: %s\n", why.c_str());
        fflush(stdout);
        GameManager::SetSleepAllowed(true);
    }
}

bool CorePreviewState::NeedsDraw() {
    if (m_changed || !m_loaded || ++m_quietPasses >= 30) return true;
    return false;
}

void CorePreviewState::Resize(int width, int height, float designAspect, float layoutScale) {
    m_changed = true;
    GameState::Resize(width, height, designAspect, layoutScale);
}

void CorePreviewState::DrawUnderMain() {
    m_changed = false;
    m_quietPasses = 0;
    if (!m_picture || !m_runtime || !RAL::HasContext()) return;
    const int pictureWidth = PictureWidth();
    const int pictureHeight = kv::frameHeight;

    // The largest rectangle of the picture's shape inside the viewport, centred, in whole pixels;
    // the rest of the viewport stays as cleared (black).
    int vx, vy, vw, vh;
    RAL::GetViewport(vx, vy, vw, vh);
    if (vw <= 0 || vh <= 0) return;
    int w = vw, h = vh;
    if (static_cast<long>(vw) * pictureHeight > static_cast<long>(vh) * pictureWidth)
        w = static_cast<int>(static_cast<long>(vh) * pictureWidth / pictureHeight);
    else
        h = static_cast<int>(static_cast<long>(vw) * pictureHeight / pictureWidth);
    const float x0 = static_cast<float>((vw - w) / 2);
    const float y0 = static_cast<float>((vh - h) / 2);

    RAL::SetMatrixMode(RAL::Matrix_Projection);
    RAL::LoadIdentity();
    RAL::Ortho(0, static_cast<float>(vw), static_cast<float>(vh), 0, -1, 1);
    RAL::SetMatrixMode(RAL::Matrix_ModelView);
    RAL::LoadIdentity();
    float u0, v0, u1, v1;
    m_runtime->pictureTextureRect(u0, v0, u1, v1);
    m_runtime->setTextureRect(u0, v0, u1, v1);
    m_runtime->setDestination(x0, y0, x0 + w, y0 + h);
    m_runtime->draw();
    RAL::Disable(RAL::Cap_Texture2D);
}
