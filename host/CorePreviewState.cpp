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
    if (m_runtime) m_runtime->applyOptions(m_scanlines, m_shadows, m_filter, false, false);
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
    kv::resetCore();
    m_runtime->setDifficulty(1);
    m_runtime->startGame(false);
    m_phase = Phase_Play;
    m_novaPending = false;
    GameManager::SetSleepAllowed(false);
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
    if (pressed & (Key_Filter | Key_Scanlines | Key_Shadows)) {
        if (pressed & Key_Filter) m_filter = (m_filter + 1) % 4;
        if (pressed & Key_Scanlines) m_scanlines = !m_scanlines;
        if (pressed & Key_Shadows) m_shadows = !m_shadows;
        ApplyOptions();
    }
    if (pressed & Key_Polygon) SetFrameMode(m_frameMode == 2 ? 1 : 2);
    if (pressed & Key_Scaling) {
        // The next choice of the "scaling" setting, kept for the next start.
        const int next = (m_runtime->scaling() + 1) % kv::scalingCount;
        m_runtime->setScaling(next);
        kv::writeScalingSetting(next);
        m_changed = true;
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
        kv::setInputBits(0, bits);
        // Fire on the game-over page skips the rest of it.
        if ((pressed & Key_Fire) && kv::world.gameOverPage) kv::requestLeave();
    }

    if (m_runtime->step()) {
        m_picture = m_runtime->lastPicture();
        m_changed = true;
    }
    m_steps++;
    // The core leaves at the end of the demo and after a game's last page: the demo (re)starts.
    if (kv::world.gameMode == kv::modeLeave) StartDemo();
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
