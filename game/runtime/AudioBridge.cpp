/*
 * Maps the core's sound and music numbers onto the engine managers' keys. HandleOpenAL loads its
 * handles once, in the constructor, according to the screen kind. Every play goes through silent,
 * which refuses a missing manager, the demo, the game-over page and unloaded numbers. Positioned
 * plays reduce an object's or ship's place to a screen column, then to a stereo direction.
 * HandleMusic holds at most one song key and stops the old song before it loads the next.
 */
#include "game/runtime/AudioBridge.h"

#include "engine/audio/MusicManager.h"
#include "engine/audio/SoundManager.h"
#include "game/core/Core.h"
#include "game/core/Sounds.h"

#include <cmath>
#include <initializer_list>

namespace kv {

HandleOpenAL::HandleOpenAL(SoundManager* sounds, int screenKind) : m_sounds(sounds), m_steps(0) {
    // Every handle starts at 0, the value silent treats as not loaded.
    for (int& h : m_handles) h = 0;
    if (!m_sounds) return;
    if (screenKind == 6) {
        for (int n = 0; n < soundCount; n++) m_handles[n] = m_sounds->LoadSound(soundNames[n]);
    } else if (screenKind == 4) {
        for (int n : {sndCountTick, sndTypedChar, sndPageSkip}) m_handles[n] = m_sounds->LoadSound(soundNames[n]);
    }
    // The attract demo (5) is silent: it loads nothing.
}

int HandleOpenAL::handle(int number) const {
    return number >= 0 && number < soundCount ? m_handles[number] : 0;
}

bool HandleOpenAL::silent(int number) const {
    // The world flags are read on each call, so the checks follow the core's state as it changes.
    return !m_sounds || world.demoPlaying || world.gameOverPage || handle(number) == 0;
}

float HandleOpenAL::pan(int screenX) {
    // Column 0 gives -1, column 129 gives 0, and column 258 or beyond clamps to 1.
    float p = 2.0f * screenX / 258.0f - 1.0f;
    return p < -1.0f ? -1.0f : p > 1.0f ? 1.0f : p;
}

void HandleOpenAL::play(int number) {
    if (silent(number)) return;
    m_sounds->PlaySound(m_handles[number]);
}

void HandleOpenAL::playAt(int number, int screenX) {
    if (silent(number)) return;
    const float p = pan(screenX);
    // At p = 1 the length is about 1.044, giving roughly (0.958, 0.287, 0).
    const float length = std::sqrt(p * p + 0.3f * 0.3f);
    m_sounds->PlaySound(m_handles[number], p / length, 0.3f / length, 0.0f);
}

void HandleOpenAL::playAtAir(int number, const AirObject& object) {
    // The air object's x is shifted down 16 bits to whole pixels before the camera is subtracted.
    playAt(number, (object.x >> 16) - world.cameraX);
}

void HandleOpenAL::playAtGround(int number, const GroundObject& object) {
    playAt(number, object.x - world.cameraX);
}

void HandleOpenAL::playAtShip(int number, int player) {
    // Only players 0 and 1 play; a ship's column is its x less 256, not less the camera.
    if (player < 0 || player > 1) return;
    playAt(number, players[player].x - 256);
}

void HandleOpenAL::stopAll() {
    if (m_sounds) m_sounds->StopAll();
}

HandleMusic::HandleMusic(MusicManager* music) : m_music(music), m_song(0), m_number(0), m_paused(false) {}

void HandleMusic::playMusic(int number) {
    if (!m_music) return;
    // The current song is stopped and forgotten before the number is checked, so an out-of-range
    // number leaves silence.
    if (m_song) m_music->StopSong(m_song, true);
    m_song = 0;
    m_number = 0;
    m_paused = false;
    if (number < 1 || number > musicCount) return;
    // Music numbers start at 1 and musicNames at 0.
    m_song = m_music->LoadSong(musicNames[number - 1]);
    m_number = number;
    m_music->PlaySong(m_song);
}

void HandleMusic::pause() {
    if (!m_music || !m_song || m_paused) return;
    // The flag keeps a repeated pause or resume from acting twice.
    m_music->StopSong(m_song, false);
    m_paused = true;
}

void HandleMusic::resume() {
    if (!m_music || !m_song || !m_paused) return;
    m_paused = false;
    m_music->PlaySong(m_song);
}

}  // namespace kv
