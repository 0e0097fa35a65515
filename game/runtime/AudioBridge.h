#pragma once
// The core's sounds and music, played through the engine's sound and music managers. The core
// names its effects by number (game/core/Sounds.def) and its music by 1..4; these two objects,
// owned by the runtime's Manager, turn the numbers into the managers' keys. Both work without a
// manager (null): every request is then ignored.

class SoundManager;
class MusicManager;

namespace kv {

struct AirObject;
struct GroundObject;

class HandleOpenAL {
public:
    // Loads the effects the screen kind can play: none for the attract demo (5), the counting
    // tick and the story page sounds for the story screen (4), all 31 in the game (6). A name the
    // resource registry does not know keeps handle 0 and stays silent.
    HandleOpenAL(SoundManager* sounds, int screenKind);

    // Plays without a position. Ignored in the attract demo, on the game-over page, for numbers
    // outside 0..30 and for effects not loaded.
    void play(int number);
    // Plays from the direction of a screen column (0..287): pan p = 2x / 258 - 1, clamped to
    // -1..1, direction (p, 0.3, 0) normalised.
    void playAt(int number, int screenX);
    void playAtAir(int number, const AirObject& object);
    void playAtGround(int number, const GroundObject& object);
    void playAtShip(int number, int player);
    void stopAll();

    // Counted by the Manager on every core step.
    void stepPassed() { m_steps++; }
    long steps() const { return m_steps; }

    int handle(int number) const;
    static float pan(int screenX);

private:
    bool silent(int number) const;

    SoundManager* m_sounds;
    int m_handles[31];
    long m_steps;
};

class HandleMusic {
public:
    explicit HandleMusic(MusicManager* music);

    // Music 1..4 plays "music0".."music3" from its start; any other number only stops the song.
    void playMusic(int number);
    // Focus loss and return: the song holds its place.
    void pause();
    void resume();

    int current() const { return m_number; }
    bool isPaused() const { return m_paused; }

private:
    MusicManager* m_music;
    int m_song;    // key of the current song, 0 none
    int m_number;  // its music number, 0 none
    bool m_paused;
};

}  // namespace kv
