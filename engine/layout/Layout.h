// Layout: one screen described in an XML file, shown by a game state in one of its five slots.
//
// This is the part of the layout that the game manager and the game states drive: making and
// loading, starting, the per-frame update and draw, the current animation, the clock, the
// variable store (the manager reads the variable "finished" of transition layouts), the global
// alpha that fades a screen with its transitions, the fit flag, and giving resources back while
// hidden. The scene itself (items, animations, keys, events, drawing and hit testing) is built on
// top of this class by the layout system; until it is, a layout holds no animations, so it never
// draws and its clock stands still.
#pragma once

#include <stdint.h>

#include "engine/core/StringDyn.h"

class SoundManager;
class MusicManager;
class Leaderboards;
class Input;

// One variable of a layout: its name hash, current and initial texts.
struct Layout_Variable {
    uint32_t hash;
    StringDyn value;
    StringDyn initial;
};

class Layout {
public:
    enum { MaxVariables = 256 };

    Layout(SoundManager* sound, MusicManager* music, Leaderboards* leaderboards);
    virtual ~Layout();

    // Reads the layout from a file of the data folder; false leaves the layout empty. The name
    // is kept for Reload either way.
    bool Load(const char* fileName);
    // A fresh copy of this layout read again from its file, with this layout's variables, global
    // alpha and current animation carried over; this layout is destroyed then. Returns this
    // layout unchanged when it has no file or the file cannot be read.
    Layout* Reload();
    const StringDyn& FileName() const { return m_fileName; }

    // Once per layout, on first activation: marks it started and holding its resources.
    void Start();
    bool IsStarted() const { return m_started; }
    void ReleaseResources();
    void AcquireResources();
    bool HoldsResources() const { return m_holdsResources; }

    // Selects the animation shown from the next update on ("main" is shown first). Returns
    // whether an animation of that name exists.
    bool GotoAnimation(const char* name);
    bool GotoAnimation(uint32_t nameHash);
    bool HasAnimation() const { return m_currentAnimation != 0 || m_pendingAnimation != 0; }
    void ResetClock() { m_clock = 0.0f; }
    float Clock() const { return m_clock; }

    // Advances the layout by a time step in seconds; input may be null (no input this frame).
    void Update(float step, Input* input);
    // Draws the current animation; true when there was one to draw.
    bool Draw();

    void SetGlobalAlpha(float alpha) { m_globalAlpha = alpha; }
    float GetGlobalAlpha() const { return m_globalAlpha; }
    void SetFit(bool fit) { m_fit = fit; }
    bool IsFit() const { return m_fit; }
    float LastStep() const { return m_lastStep; }

    // The variable store: at most 256 variables kept sorted by name hash. Reading or writing a
    // missing variable creates it (empty); when the store is full a shared empty value is
    // returned and nothing is stored.
    StringDyn& GetVariable(const char* name);
    void SetVariableInt(const char* name, int value);
    void SetVariableFloat(const char* name, float value);
    bool HasVariable(const char* name) const;
    void ClearVariables();
    void CopyVariablesFrom(const Layout& other);
    uint32_t VariableCount() const { return m_variableCount; }

    SoundManager* GetSoundManager() const { return m_sound; }
    MusicManager* GetMusicManager() const { return m_music; }
    Leaderboards* GetLeaderboards() const { return m_leaderboards; }

private:
    Layout(const Layout&) = delete;
    Layout& operator=(const Layout&) = delete;

    Layout_Variable* FindVariable(uint32_t hash, bool create);

    SoundManager* m_sound;
    MusicManager* m_music;
    Leaderboards* m_leaderboards;
    StringDyn m_fileName;

    float m_clock = 0.0f;
    float m_globalAlpha = 1.0f;
    float m_timeScale = 1.0f;
    float m_lastStep = 0.0f;
    bool m_fit = false;
    bool m_started = false;
    bool m_holdsResources = false;
    // Name hashes of the current and pending animation (0: none).
    uint32_t m_currentAnimation = 0;
    uint32_t m_pendingAnimation = 0;

    Layout_Variable* m_variables;
    uint32_t m_variableCount = 0;
    uint32_t m_lastFound = 0;
};
