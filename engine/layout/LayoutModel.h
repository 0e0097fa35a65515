// The objects a layout is made of: items (what can be drawn), animations (scene states) with their
// animation items (an item's behaviour in one scene), conditional sections, key frames, variables
// and events. Only the loader makes them; the layout owns them until it is destroyed.
#pragma once

#include <stdint.h>

#include "engine/core/Array.h"
#include "engine/core/RefCounting.h"
#include "engine/core/StringDyn.h"
#include "engine/layout/LayoutValues.h"

class Layout;
class Texture2D;
class Font;
class Model;

// One variable of a layout (also a key's or an event's assignment: name hash and text).
struct Layout_Variable {
    uint32_t hash = 0;
    StringDyn value;
    StringDyn initial;
};

class Layout_Object {
public:
    Layout_Object(uint32_t name, Layout* owner) : m_name(name), m_layout(owner) {}
    virtual ~Layout_Object() {}
    uint32_t Name() const { return m_name; }
    Layout* Owner() const { return m_layout; }

protected:
    uint32_t m_name;
    Layout* m_layout;
};

// One vertex of an item's own triangle list.
struct Layout_Vertex {
    Layout_Value position[3];
    Layout_Value uv[2];
    Layout_Value colour[4];
};

class Layout_Item : public Layout_Object {
public:
    enum Flags { Opaque = 1, PivotCentre = 2, TextBox = 4, ClipPivot = 8, ClipPosition = 16 };

    Layout_Item(uint32_t name, Layout* owner);
    ~Layout_Item() override;

    SmartPointer<Texture2D> image;
    SmartPointer<Font> font;
    SmartPointer<Model> model;
    uint32_t imageName = 0, fontName = 0, modelName = 0;
    uint32_t blend;
    float charWidth = -1.0f;
    uint32_t flags = 0;
    StringDyn text;
    float textOffset[3] = {0, 0, 0};
    StringDyn open;
    Layout_Values current;
    Layout_Values base;
    float textWidth = 0.0f, textHeight = 0.0f;
    StringDyn callback;
    Array<Layout_Vertex, DeletePolicy_NoDelete, UniquePolicy_UniqueDontCare, AllocPolicy_Malloc<Layout_Vertex, 12>>
        vertices;
    uint32_t hAnchor = 0, vAnchor = 0, textAlign = 0, textVAlign = 0;
    // Items drawn in this item's place (a group); null for a plain item. The layout owns them.
    Array<Layout_Item*>* children = nullptr;
};

struct Layout_VariableEvent {
    enum Kind { Press = 0, Release, Click, Over, Out, Hold, Left, Right, Up, Down, KindCount };
    int kind = 0;
    Layout_Variable assign;
    uint32_t target = 0;
    class Layout_AnimationItem* resolved = nullptr;
    bool lookedUp = false;
};

// At most 16 events. The records are made on the first add, so the many containers that stay
// empty (most sections) cost one pointer.
class Layout_EventsContainer {
public:
    enum { MaxEvents = 16 };
    ~Layout_EventsContainer() { delete[] m_events; }
    // False when the container is full (the event is dropped).
    bool Add(int kind, uint32_t variable, const char* text, uint32_t target);
    void CopyFrom(const Layout_EventsContainer& o);
    int Count() const { return m_count; }
    Layout_VariableEvent& At(int i) { return m_events[i]; }
    bool HasKind(int kind) const;

private:
    Layout_VariableEvent* m_events = nullptr;
    int m_count = 0;
};

class Layout_Key {
public:
    float time = 0.0f, work = 0.0f;
    uint32_t ease;
    int easing = Ease_Linear;
    float loop = 0.0f;
    Layout_Values values;
    StringDyn gotoName;
    Array<Layout_Variable*, DeletePolicy_Delete> assignments;
    float blend = 0.0f;
    bool stopMusic = false;
    uint32_t sound = 0;
    StringDyn music;
    StringDyn callback;
};

class Layout_If;

class Layout_If_Sections {
public:
    Array<Layout_If*, DeletePolicy_Delete> list;
    Layout_If* active = nullptr;
    class Layout_AnimationItem* owner = nullptr;
};

class Layout_If {
public:
    enum Kind { Eq = 0, Ne, Lt, Gt, Never, Online, Offline, Registered, Unregistered };

    uint32_t variable = 0;
    StringDyn compare;
    int kind = Eq;
    float start = 0.0f;
    bool restart = false, keepRunning = false;
    float blendTime = 0.0f;
    Layout_EventsContainer events;
    uint32_t eventSounds[Layout_VariableEvent::KindCount] = {};
    class Layout_AnimationItem* owner = nullptr;
    Array<Layout_Key*, DeletePolicy_Delete> keys;
    Layout_Key* lastKey = nullptr;
    Layout_Values blendValues;  // the captured blend start
    float blendRemaining = 0.0f, blendTotal = 0.0f;
    Layout_If_Sections nested;
    Layout_If* parent = nullptr;
    int depth = 0;  // nesting level, 0 for a top section
};

class Layout_AnimationItem : public Layout_Object {
public:
    Layout_AnimationItem(uint32_t name, Layout* owner, Layout_Item* shown);

    Layout_Item* item;
    Layout_If_Sections sections;
    bool clickable, hitByArea = true, hittable = true, focusable = true;
    int maxLength = 0;
    uint32_t shortcut = 0, cursor = 0;
    Layout_Values current, base;
    float localTime = 0.0f;
    Layout_EventsContainer events;
    uint32_t eventSounds[Layout_VariableEvent::KindCount] = {};
    Layout_AnimationItem* follow = nullptr;
    uint32_t followName = 0;
    float lastPointer[2] = {0, 0}, grab[2] = {0, 0}, movement[2] = {0, 0};
    bool dragging = false;
    StringDyn callback;
};

struct Layout_PointerSlot {
    int pointer = 0;
    Layout_AnimationItem* item = nullptr;  // null: the slot is free
    float rect[4] = {0, 0, 0, 0};
};

class Layout_Animation : public Layout_Object {
public:
    enum { PointerSlots = 10 };
    Layout_Animation(uint32_t name, Layout* owner) : Layout_Object(name, owner) {}

    Array<Layout_AnimationItem*, DeletePolicy_Delete> items;
    Layout_AnimationItem* edit = nullptr;
    Layout_AnimationItem* focus = nullptr;
    float resume = 0.0f;
    float delay = 0.0f;
    float lastClock = 0.0f;
    Layout_PointerSlot slots[PointerSlots];
};
