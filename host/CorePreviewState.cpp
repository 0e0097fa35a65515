#include "host/CorePreviewState.h"

#include "engine/core/Files.h"
#include "engine/core/PathBuilder.h"
#include "engine/input/DirectInput.h"
#include "engine/manager/GameManager.h"
#include "game/core/Core.h"
#include "game/core/Graphics.h"
#include "platform/RAL.h"

#include <stdio.h>
#include <time.h>

namespace {
// The files without which the core has nothing to show: the random table, the demo's
// recorded input, the data block with the glyphs, the stage maps, the first tile set and
// the ships. The loader zero-fills whatever else is missing.
const char* const kRequiredFiles[] = {
    "RND", "AUTO.PAL", "DATA", "STAGE0", "STAGE1", "STAGE2", "STAGE3", "BACK0F.B", "BACK0S.B", "SHIP",
};

// Keyboard scan codes (the classic PC numbering the device layer keeps).
enum {
    Scan_Escape = 0x01,
    Scan_Tab = 0x0F,
    Scan_P = 0x19,
    Scan_Return = 0x1C,
    Scan_LeftCtrl = 0x1D,
    Scan_Z = 0x2C,
    Scan_X = 0x2D,
    Scan_Space = 0x39,
    Scan_PadEnter = 0x9C,
    Scan_RightCtrl = 0x9D,
    Scan_Up = 0xC8,
    Scan_Left = 0xCB,
    Scan_Right = 0xCD,
    Scan_Down = 0xD0
};

// The texture is a power of two wide and high, so it works on every OpenGL 1.x driver; the
// picture fills its left part.
const int kTextureWidth = 512;
const int kTextureHeight = 256;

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
      m_pictureChanged(false),
      m_texture(0) {
    m_replayFolder = PathBuilder::Instance().Root(Root_Data).CStr();
    m_replayFolder += "replays/";
    if (resourceFolder)
        m_folder = resourceFolder;
    else
        m_folder = PathBuilder::Instance().Root(Root_Resources);
    m_folder.AppendUnlessLast('/');
}

CorePreviewState::~CorePreviewState() {
    FreeTexture();
    if (m_loaded) kv::freeGraphics();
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

bool CorePreviewState::Enter() {
    m_steps = 0;
    m_lag = 0.0f;
    m_picture = nullptr;
    m_pictureChanged = false;
    m_fallbackRequested = false;
    // Keys already held when the screen appears do not count as presses.
    m_keysBefore = ReadKeys();
    m_novaPending = false;
    m_loaded = false;
    if (!DataAvailable(m_folder.CStr())) return false;
    kv::resetCore();
    kv::frameWidth = kv::frameMaxWidth;
    kv::setResourceFolder(m_folder.CStr());
    if (!kv::loadGraphics(false, 5)) {
        kv::freeGraphics();
        return false;
    }
    m_loaded = true;
    kv::loadSurfaceSet(nullptr);
    ClearHighScorePage();
    if (m_watching)
        StartReplay();
    else
        StartDemo();
    return true;
}

void CorePreviewState::Leave() {
    FreeTexture();
    if (m_loaded) kv::freeGraphics();
    m_loaded = false;
    m_picture = nullptr;
    GameState::Leave();
}

void CorePreviewState::FreeTexture() {
    // Without a context the texture went with it.
    if (m_texture && RAL::HasContext()) RAL::DeleteTextures(1, &m_texture);
    m_texture = 0;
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
    return keys;
}

void CorePreviewState::StartDemo() {
    kv::resetCore();
    kv::startDemo();
    m_phase = Phase_Demo;
    m_novaPending = false;
    GameManager::SetSleepAllowed(true);
}

void CorePreviewState::StartPlay() {
    m_recorder.StartGame(1, 1, StepsPerSecond);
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
    if (!m_player.Start(m_watched)) {
        // Made in the other frame-width mode: load the core's pictures for it and try again.
        kv::freeGraphics();
        kv::frameWidth = m_watched.frameWidth;
        if (!kv::loadGraphics(false, 5)) {
            m_loaded = false;
            return;
        }
        kv::loadSurfaceSet(nullptr);
        ClearHighScorePage();
        m_player.Start(m_watched);
    }
    GameManager::SetSleepAllowed(false);
}

void CorePreviewState::KeepFinishedGame() {
    if (!m_recorder.IsRecording()) return;
    const replay::Replay game = m_recorder.Finish(static_cast<int64_t>(time(nullptr)));
    if (m_replayFolder.empty() || game.steps == 0) return;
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

    const unsigned keys = ReadKeys();
    const unsigned pressed = keys & ~m_keysBefore;
    m_keysBefore = keys;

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
    const uint16_t* picture = m_phase == Phase_Play ? m_recorder.Step() : kv::step();
    // A ship that starts to explode shakes its player's gamepad.
    if (m_phase == Phase_Play && m_devices && stateBefore != kv::shipExploding &&
        kv::players[0].state == kv::shipExploding)
        m_devices->RumbleShipLost(0);
    m_steps++;
    if (picture) {
        m_picture = picture;
        m_pictureChanged = true;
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
        if (const uint16_t* picture = m_player.Step()) {
            m_picture = picture;
            m_pictureChanged = true;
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

void CorePreviewState::DrawUnderMain() {
    if (!m_picture || !RAL::HasContext()) return;
    const int pictureWidth = PictureWidth();
    const int pictureHeight = kv::frameHeight;

    if (!m_texture) {
        RAL::GenTextures(1, &m_texture);
        if (!m_texture) return;
        RAL::BindTexture(m_texture);
        RAL::TexImage2D(RAL::Format_RGB, kTextureWidth, kTextureHeight, RAL::PixelType_565, nullptr);
        RAL::SetTextureFilter(RAL::Filter_Nearest);
        RAL::SetTextureWrap(RAL::Wrap_ClampToEdge, RAL::Wrap_ClampToEdge);
        m_pictureChanged = true;
    }
    RAL::BindTexture(m_texture);
    if (m_pictureChanged) {
        RAL::TexSubImage2D(RAL::Format_RGB, 0, 0, pictureWidth, pictureHeight, RAL::PixelType_565, m_picture);
        m_pictureChanged = false;
    }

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
    const float x1 = x0 + w, y1 = y0 + h;
    const float u1 = static_cast<float>(pictureWidth) / kTextureWidth;
    const float v1 = static_cast<float>(pictureHeight) / kTextureHeight;
    const float vertices[8] = {x0, y0, x1, y0, x0, y1, x1, y1};
    const float coords[8] = {0, 0, u1, 0, 0, v1, u1, v1};

    RAL::SetMatrixMode(RAL::Matrix_Projection);
    RAL::LoadIdentity();
    RAL::Ortho(0, static_cast<float>(vw), static_cast<float>(vh), 0, -1, 1);
    RAL::SetMatrixMode(RAL::Matrix_ModelView);
    RAL::LoadIdentity();
    RAL::Disable(RAL::Cap_Blend);
    RAL::Enable(RAL::Cap_Texture2D);
    RAL::Color4f(1, 1, 1, 1);
    RAL::EnableClientState(RAL::Array_TexCoord);
    RAL::VertexPointer(2, RAL::Type_Float, 0, vertices);
    RAL::TexCoordPointer(2, RAL::Type_Float, 0, coords);
    RAL::DrawArrays(RAL::Prim_TriangleStrip, 0, 4);
    RAL::DisableClientState(RAL::Array_TexCoord);
    RAL::Disable(RAL::Cap_Texture2D);
}
