#include "engine/layout/Layout.h"

#include "engine/core/NameHash.h"

namespace {
// Handed out when the variable store is full; emptied before every use so that a caller
// that wrote into it leaves nothing behind for the next.
StringDyn& OverflowValue() {
    static StringDyn value;
    value.Clear();
    return value;
}
}  // namespace

Layout::Layout(SoundManager* sound, MusicManager* music, Leaderboards* leaderboards)
    : m_sound(sound), m_music(music), m_leaderboards(leaderboards), m_variables(new Layout_Variable[MaxVariables]) {
    for (uint32_t i = 0; i < MaxVariables; i++) m_variables[i].hash = 0;
}

Layout::~Layout() {
    delete[] m_variables;
}

bool Layout::Load(const char* fileName) {
    m_fileName.Set(fileName);
    // The XML scene reader belongs to the layout system; a layout read before it exists stays
    // empty, which every caller already handles (an empty layout never draws).
    return false;
}

Layout* Layout::Reload() {
    if (m_fileName.Length() == 0) return this;
    Layout* fresh = new Layout(m_sound, m_music, m_leaderboards);
    if (!fresh->Load(m_fileName.CStr())) {
        delete fresh;
        return this;
    }
    fresh->CopyVariablesFrom(*this);
    fresh->m_globalAlpha = m_globalAlpha;
    fresh->m_fit = m_fit;
    if (m_currentAnimation) fresh->GotoAnimation(m_currentAnimation);
    delete this;
    return fresh;
}

void Layout::Start() {
    m_started = true;
    m_holdsResources = true;
}

void Layout::ReleaseResources() {
    m_holdsResources = false;
}

void Layout::AcquireResources() {
    m_holdsResources = true;
}

bool Layout::GotoAnimation(const char* name) {
    return GotoAnimation(NameHash(name));
}

bool Layout::GotoAnimation(uint32_t) {
    // Without animations there is nothing to select.
    m_pendingAnimation = 0;
    return false;
}

void Layout::Update(float step, Input*) {
    step *= m_timeScale;
    m_lastStep = step;
    if (m_pendingAnimation) {
        m_currentAnimation = m_pendingAnimation;
        m_pendingAnimation = 0;
    }
    if (!m_currentAnimation) return;
    m_clock += step;
}

bool Layout::Draw() {
    return m_currentAnimation != 0;
}

Layout_Variable* Layout::FindVariable(uint32_t hash, bool create) {
    if (m_variableCount > 0 && m_lastFound < m_variableCount && m_variables[m_lastFound].hash == hash)
        return &m_variables[m_lastFound];

    uint32_t lo = 0, hi = m_variableCount;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        uint32_t h = m_variables[mid].hash;
        if (h == hash) {
            m_lastFound = mid;
            return &m_variables[mid];
        }
        if (h < hash)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (!create || m_variableCount >= MaxVariables) return nullptr;

    // Insert at `lo`, moving later records up by one place.
    for (uint32_t i = m_variableCount; i > lo; i--) {
        m_variables[i].hash = m_variables[i - 1].hash;
        m_variables[i].value.Set(m_variables[i - 1].value);
        m_variables[i].initial.Set(m_variables[i - 1].initial);
    }
    Layout_Variable& v = m_variables[lo];
    v.hash = hash;
    v.value.Clear();
    v.initial.Clear();
    m_variableCount++;
    m_lastFound = lo;
    return &v;
}

StringDyn& Layout::GetVariable(const char* name) {
    Layout_Variable* v = FindVariable(NameHash(name), true);
    return v ? v->value : OverflowValue();
}

void Layout::SetVariableInt(const char* name, int value) {
    if (Layout_Variable* v = FindVariable(NameHash(name), true)) v->value.Format("%d", value);
}

void Layout::SetVariableFloat(const char* name, float value) {
    if (Layout_Variable* v = FindVariable(NameHash(name), true)) v->value.Format("%f", value);
}

bool Layout::HasVariable(const char* name) const {
    uint32_t hash = NameHash(name);
    uint32_t lo = 0, hi = m_variableCount;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        uint32_t h = m_variables[mid].hash;
        if (h == hash) return true;
        if (h < hash)
            lo = mid + 1;
        else
            hi = mid;
    }
    return false;
}

void Layout::ClearVariables() {
    for (uint32_t i = 0; i < MaxVariables; i++) {
        m_variables[i].hash = 0;
        m_variables[i].value.Clear();
        m_variables[i].initial.Clear();
    }
    m_variableCount = 0;
    m_lastFound = 0;
}

void Layout::CopyVariablesFrom(const Layout& other) {
    if (&other == this) return;
    for (uint32_t i = 0; i < other.m_variableCount; i++) {
        m_variables[i].hash = other.m_variables[i].hash;
        m_variables[i].value.Set(other.m_variables[i].value);
        m_variables[i].initial.Set(other.m_variables[i].initial);
    }
    m_variableCount = other.m_variableCount;
    m_lastFound = other.m_lastFound;
    m_clock = other.m_clock;
}
