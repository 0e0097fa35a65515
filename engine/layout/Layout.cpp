/*
 * Holds one layout: its items, animations and a sorted table of named text variables, read from an
 * XML file or text. Load reads and unpacks a file; LoadFromText drops old content, resets
 * layout-wide settings and parses. Start or AcquireResources then fetch each item's texture, font
 * or model, and ReleaseResources lets them go while the structure stays. Reload builds a fresh
 * layout from the same file, carries variables, callback and the current scene over, and deletes
 * the old one, so callers must switch to the returned pointer. Variables stay sorted by name hash,
 * with the last hit cached.
 */
#include "engine/layout/Layout.h"

#include <stdio.h>
#include <string.h>

#include "engine/audio/MusicManager.h"
#include "engine/audio/SoundManager.h"
#include "engine/core/NameHash.h"
#include "engine/core/PackedText.h"
#include "engine/core/PathBuilder.h"
#include "engine/core/SimpleXML.h"
#include "engine/layout/LayoutFromXML.h"
#include "engine/resources/Font.h"
#include "engine/resources/Model.h"
#include "engine/resources/Resources.h"
#include "engine/resources/Texture.h"

namespace {
// Handed out when the variable store is full; emptied before every use so that a caller that
// wrote into it leaves nothing behind for the next.
StringDyn& OverflowValue() {
    static StringDyn value;
    value.Clear();
    return value;
}

// Reported when no online status is set; setting null falls back to it.
Layout_OfflineStatus g_offline;
Layout_OnlineStatus* g_online = nullptr;
}  // namespace

void Layout_SetOnlineStatus(Layout_OnlineStatus* status) {
    g_online = status;
}

Layout_OnlineStatus* Layout_GetOnlineStatus() {
    return g_online ? g_online : &g_offline;
}

// ---- Model objects --------------------------------------------------------------------------

Layout_Item::Layout_Item(uint32_t name, Layout* owner) : Layout_Object(name, owner), blend(NameHash("normal")) {}

Layout_Item::~Layout_Item() {}

Layout_AnimationItem::Layout_AnimationItem(uint32_t name, Layout* owner, Layout_Item* shown)
    : Layout_Object(name, owner), item(shown), clickable(shown && !shown->open.IsEmpty()) {
    sections.owner = this;
    if (shown) {
        current.CopyFrom(shown->current);
        base.CopyFrom(shown->current);
    }
}

bool Layout_EventsContainer::Add(int kind, uint32_t variable, const char* text, uint32_t target) {
    // Fails once MaxEvents are stored; storage is allocated at the first Add for the full maximum,
    // so later Adds never reallocate, and each new event starts unresolved.
    if (m_count >= MaxEvents) return false;
    if (!m_events) m_events = new Layout_VariableEvent[MaxEvents];
    Layout_VariableEvent& e = m_events[m_count++];
    e.kind = kind;
    e.assign.hash = variable;
    e.assign.value.Set(text);
    e.target = target;
    e.resolved = nullptr;
    e.lookedUp = false;
    return true;
}

void Layout_EventsContainer::CopyFrom(const Layout_EventsContainer& o) {
    // Replaces rather than appends; every copied event is unresolved again.
    m_count = 0;
    for (int i = 0; i < o.m_count; ++i) {
        const Layout_VariableEvent& e = o.m_events[i];
        Add(e.kind, e.assign.hash, e.assign.value.CStr(), e.target);
    }
}

bool Layout_EventsContainer::HasKind(int kind) const {
    for (int i = 0; i < m_count; ++i)
        if (m_events[i].kind == kind) return true;
    return false;
}

// ---- Layout ---------------------------------------------------------------------------------

Layout::Layout(SoundManager* sound, MusicManager* music, Leaderboards* leaderboards)
    : m_sound(sound), m_music(music), m_leaderboards(leaderboards), m_variables(new Layout_Variable[MaxVariables]) {}

Layout::~Layout() {
    StopEditing(m_current);
    m_animations.Clear();
    m_items.Clear();
    m_childLists.Clear();
    delete[] m_variables;
}

void Layout::Empty() {
    // Resets running state (clock, current and pending animations, variables) while items and
    // animations stay loaded.
    StopEditing(m_current);
    m_clock = 0.0f;
    m_current = m_pending = nullptr;
    m_waitForRelease = true;
    m_releaseSeen = false;
    ClearVariables();
}

bool Layout::Load(const char* fileName) {
    StringDyn text;
    // The name is kept even when the file cannot be read, so a later Reload can still find it.
    if (fileName && fileName != m_fileName.CStr()) m_fileName.Set(fileName);
    // Names starting with '/' are used as given; others are resolved under the resources root. A
    // null or empty name or an unreadable file empties the running state and returns false.
    const char* path = fileName && fileName[0] == '/' ? fileName : GetPath(fileName ? fileName : "", Root_Resources);
    if (!fileName || !fileName[0] || !text.LoadFile(path)) {
        Empty();
        return false;
    }
    // Unpacking comes before preprocessing, which comes before parsing.
    UnpackText(text);
    SimpleXML::Preprocess(text);
    return LoadFromText(text.CStr());
}

void Layout::DropContent() {
    Empty();
    m_animations.Clear();
    m_items.Clear();
    m_childLists.Clear();
    m_preloaded.Clear();
    // m_objects starts again at zero for the next parse.
    m_objects = 0;
}

bool Layout::LoadFromText(const char* text) {
    DropContent();
    m_started = m_holdsResources = false;
    // Layout-wide settings start from their defaults for every file read into this layout.
    const float area[4] = {0, 0, 480, 320};
    memcpy(m_area, area, sizeof m_area);
    memcpy(m_view, area, sizeof m_view);
    m_fit = false;
    m_fitWidth = 0.0f;
    m_spinCentre[0] = m_spinCentre[1] = 0.0f;
    m_angle = 0.0f;
    m_background[0] = m_background[1] = m_background[2] = 0.0f;
    m_background[3] = 1.0f;
    m_passKeys = false;
    m_timeScale = 1.0f;
    LayoutFromXML reader(this);
    reader.Parse(text ? text : "");
    if (reader.OverLimit()) {
        // Part of a page would show wrong and silently: a file past the bound is refused whole,
        // and said so.
        fprintf(stderr,
                "Korvane: the layout %s is not shown: it makes more than %d objects (items, animations, their "
                "items, sections and keys)\n",
                m_fileName.IsEmpty() ? "given as text" : m_fileName.CStr(), int(MaxObjects));
        DropContent();
        return false;
    }
    // Finish runs only once the limit check passed; the file itself may ask to be started at once.
    reader.Finish();
    if (reader.StartAfterLoad()) Start();
    return true;
}

Layout* Layout::Reload() {
    // An unnamed layout, or a file that now fails to load, returns this unchanged; on success this
    // object is deleted, so no pointer to it may be used afterwards.
    if (m_fileName.Length() == 0) return this;
    Layout* fresh = new Layout(m_sound, m_music, m_leaderboards);
    fresh->m_online = m_online;
    if (!fresh->Load(m_fileName.CStr())) {
        delete fresh;
        return this;
    }
    // Variables are copied after the load, so the running values and clock replace what the file
    // set.
    fresh->CopyVariablesFrom(*this);
    fresh->m_globalAlpha = m_globalAlpha;
    fresh->m_angle = m_angle;
    fresh->m_callback = m_callback;
    fresh->m_contentQuery = m_contentQuery;
    fresh->m_callbackText.Set(m_callbackText);
    // The fit flag is the file's; the manager copies the main layout's flag to the others.
    fresh->m_fit = fresh->m_fit || m_fit;
    if (m_current) {
        fresh->GotoAnimation(m_current->Name());
        // The scene goes on where it was (a window taking another shape reloads its layouts): the
        // clock, copied with the variables, is not sent back to the scene's start as it is when
        // a scene is entered.
        if (fresh->m_pending && fresh->m_pending->Name() == m_current->Name()) {
            fresh->m_current = fresh->m_pending;
            fresh->m_pending = nullptr;
        }
    }
    delete this;
    return fresh;
}

void Layout::LookUpResources(Layout_Item* item) {
    // One resource per item, by priority: image, then font, then model. A texture fills in size,
    // and a centred pivot, only when the file gave no size; base then copies current so animations
    // start from the final values.
    Resources& r = Resources::Get();
    if (item->imageName) {
        Texture2D* t = r.GetTexture(item->imageName);
        item->image.Set(t);
        if (t) {
            if (!item->current.Has(Ch_Size)) {
                item->current.SetF(Ch_Size, 0, float(t->Width()));
                item->current.SetF(Ch_Size, 1, float(t->Height()));
                item->current.Mark(Ch_Size);
                if (item->flags & Layout_Item::PivotCentre) {
                    item->current.SetF(Ch_Pivot, 0, t->Width() * 0.5f);
                    item->current.SetF(Ch_Pivot, 1, t->Height() * 0.5f);
                    item->current.Mark(Ch_Pivot);
                }
            }
            item->base.CopyFrom(item->current);
        }
    } else if (item->fontName) {
        Font* f = r.GetFont(item->fontName);
        item->font.Set(f);
        if (f) {
            // The scale is reset on the font object that Resources returns.
            f->textScale = 1.0f;
            item->base.CopyFrom(item->current);
        }
    } else if (item->modelName) {
        item->model.Set(r.GetModel(item->modelName));
        if (item->model) item->base.CopyFrom(item->current);
    }
}

void Layout::Start() {
    m_started = true;
    m_holdsResources = true;
    ComputeView();  // fonts made now are made for this layout's scale
    for (uint32_t i = 0; i < m_items.Count(); ++i) LookUpResources(static_cast<Layout_Item*>(m_items[i]));
    // Animations are reset only after every item has its resources and base values.
    for (uint32_t i = 0; i < m_animations.Count(); ++i) ResetAnimation(static_cast<Layout_Animation*>(m_animations[i]));
}

void Layout::ReleaseResources() {
    // Only the item handles are dropped; structure and variables stay, and AcquireResources looks
    // the resources up again.
    if (!m_holdsResources) return;
    for (uint32_t i = 0; i < m_items.Count(); ++i) {
        Layout_Item* item = static_cast<Layout_Item*>(m_items[i]);
        item->image.Reset();
        item->font.Reset();
        item->model.Reset();
    }
    m_holdsResources = false;
}

void Layout::AcquireResources() {
    if (m_holdsResources) return;
    ComputeView();  // fonts made now are made for this layout's scale
    for (uint32_t i = 0; i < m_items.Count(); ++i) LookUpResources(static_cast<Layout_Item*>(m_items[i]));
    m_holdsResources = true;
}

Layout_Item* Layout::FindItem(uint32_t name) const {
    for (uint32_t i = 0; i < m_items.Count(); ++i)
        if (m_items[i]->Name() == name) return static_cast<Layout_Item*>(m_items[i]);
    return nullptr;
}

Layout_Animation* Layout::FindAnimation(uint32_t name) const {
    for (uint32_t i = 0; i < m_animations.Count(); ++i)
        if (m_animations[i]->Name() == name) return static_cast<Layout_Animation*>(m_animations[i]);
    return nullptr;
}

Layout_AnimationItem* Layout::FindAnimationItem(uint32_t name) const {
    // A pending animation is searched in place of the current one.
    Layout_Animation* a = m_pending ? m_pending : m_current;
    if (!a) return nullptr;
    for (uint32_t i = 0; i < a->items.Count(); ++i)
        if (a->items[i]->Name() == name) return a->items[i];
    return nullptr;
}

// ---- Variables ------------------------------------------------------------------------------

Layout_Variable* Layout::FindVariable(uint32_t hash, bool create) {
    // The last hit is checked first, so repeated lookups of one name skip the search.
    if (m_variableCount > 0 && m_lastFound < m_variableCount && m_variables[m_lastFound].hash == hash)
        return &m_variables[m_lastFound];

    // Binary search over hashes sorted ascending; lo ends at the insertion place, so hashes 10,
    // 20, 30 and a search for 25 give lo = 2.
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
    // With the store full nothing is created and the caller gets null.
    if (!create || m_variableCount >= MaxVariables) return nullptr;

    // Insert at `lo`, moving later records up by one place (their texts swap storage, so the move
    // allocates nothing).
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
    return VariableByHash(NameHash(name));
}

StringDyn& Layout::VariableByHash(uint32_t hash) {
    Layout_Variable* v = FindVariable(hash, true);
    // Always gives a usable string; with the store full, writes land in the shared overflow value
    // and are wiped at its next use.
    return v ? v->value : OverflowValue();
}

void Layout::SetVariableInt(const char* name, int value) {
    // Nothing is stored when the store is full.
    if (Layout_Variable* v = FindVariable(NameHash(name), true)) v->value.Format("%d", value);
}

void Layout::SetVariableFloat(const char* name, float value) {
    if (Layout_Variable* v = FindVariable(NameHash(name), true)) v->value.Format("%f", value);
}

bool Layout::HasVariable(const char* name) const {
    // The same search as FindVariable, without the cache or creation, so it can stay const.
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
    // Clears all MaxVariables records, not only the used ones.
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
    // Records are copied in place and any left past other's count are cleared, so this ends with
    // other's variables, cache index and clock.
    for (uint32_t i = 0; i < other.m_variableCount; i++) {
        m_variables[i].hash = other.m_variables[i].hash;
        m_variables[i].value.Set(other.m_variables[i].value);
        m_variables[i].initial.Set(other.m_variables[i].initial);
    }
    for (uint32_t i = other.m_variableCount; i < m_variableCount; i++) {
        m_variables[i].hash = 0;
        m_variables[i].value.Clear();
        m_variables[i].initial.Clear();
    }
    m_variableCount = other.m_variableCount;
    m_lastFound = other.m_lastFound;
    m_clock = other.m_clock;
}

void Layout::ResolveText(const StringDyn& text, StringDyn& out) {
    // Text of more than one character starting with '$' names a variable, whose value is used and
    // which is created empty if missing; a lone "$" is used literally.
    if (text.Length() > 1 && text[0] == '$')
        out.Set(VariableByHash(NameHash(text.CStr() + 1)));
    else
        out.Set(text);
}

void Layout::CallGame(Layout_Object* object, const StringDyn& text) {
    // Nothing happens without a callback or with empty text; the resolved text stays in
    // m_callbackText, which Reload carries over.
    if (!m_callback.IsSet() || text.IsEmpty()) return;
    ResolveText(text, m_callbackText);
    m_callback(object, m_callbackText);
}

void Layout::PlaySound(uint32_t sound) {
    // Sound 0 plays nothing, and neither does a zero key from LoadSound.
    if (!m_sound || !sound) return;
    if (int key = m_sound->LoadSound(int(sound))) m_sound->PlaySound(key);
}

bool Layout::IsOnline() {
    // A layout's own status wins over the global one, which itself falls back to the offline
    // status.
    return (m_online ? m_online : Layout_GetOnlineStatus())->IsOnline();
}
