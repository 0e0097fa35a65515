/*
 * Builds a Layout from a stream of XML elements: OnElementStart and OnElementEnd are called once
 * per element, and Finish once at the end. A start element is matched first against the condition,
 * event and channel lookups, then against a table of handlers keyed by the element name's hash.
 * Each handler reads the element's value (and sometimes its id) and writes into whatever the
 * reader currently points at. That state (the current animation, animation item, item, group,
 * section, key and m_target, the values that channels write) is opened by item, group, animation,
 * key and condition elements and cleared again by their end elements. Some state deliberately
 * carries over between elements: the ease for later keys, the vertex uv, colour and offset for
 * later vertices, and the remembered offset. Items, groups, animations, animation items, keys,
 * sections and key assignments are all counted by CanMake against the layout's cap.
 */
#include "engine/layout/LayoutFromXML.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "engine/core/NameHash.h"
#include "engine/layout/Layout.h"
#include "engine/resources/Resources.h"
#include "engine/resources/Texture.h"

namespace {
// Maps condition elements to their section kinds; any other element gets -1, which sends
// OnElementStart on to the next lookup.
int ConditionKind(uint32_t element) {
    switch (element) {
    case NameHash("ifeq"): return Layout_If::Eq;
    case NameHash("ifne"): return Layout_If::Ne;
    case NameHash("iflt"): return Layout_If::Lt;
    case NameHash("ifgt"): return Layout_If::Gt;
    case NameHash("ifonline"): return Layout_If::Online;
    case NameHash("ifoffline"): return Layout_If::Offline;
    case NameHash("ifregistered"): return Layout_If::Registered;
    case NameHash("ifunregistered"): return Layout_If::Unregistered;
    default: return -1;
    }
}

// Event elements that assign a variable: their kinds.
int EventKind(uint32_t element) {
    switch (element) {
    case NameHash("onpress"): return Layout_VariableEvent::Press;
    case NameHash("onrelease"): return Layout_VariableEvent::Release;
    case NameHash("onclick"): return Layout_VariableEvent::Click;
    case NameHash("onhold"): return Layout_VariableEvent::Hold;
    case NameHash("onleft"): return Layout_VariableEvent::Left;
    case NameHash("onright"): return Layout_VariableEvent::Right;
    case NameHash("onup"): return Layout_VariableEvent::Up;
    case NameHash("ondown"): return Layout_VariableEvent::Down;
    default: return -1;
    }
}

// Channel elements that read a list of values into one channel.
int ValuesChannel(uint32_t element) {
    switch (element) {
    case NameHash("pivot"): return Ch_Pivot;
    case NameHash("position"): return Ch_Position;
    case NameHash("offset"): return Ch_Offset;
    case NameHash("scale"): return Ch_Scale;
    case NameHash("size"): return Ch_Size;
    case NameHash("uv"): return Ch_UV;
    case NameHash("alpha"): return Ch_Alpha;
    case NameHash("rotation"): return Ch_Rotation;
    case NameHash("clip"): return Ch_Clip;
    case NameHash("crop"): return Ch_Crop;
    case NameHash("sweepstart"): return Ch_SweepStart;
    case NameHash("sweep"): return Ch_Sweep;
    case NameHash("volume"): return Ch_Volume;
    case NameHash("musicvolume"): return Ch_MusicVolume;
    case NameHash("layoutalpha"): return Ch_LayoutAlpha;
    default: return -1;
    }
}

// Non-finite numbers (NaN, infinities) from the file become 0, so the layout's area, keys and
// channels never inherit them.
float Finite(float v) {
    return isfinite(v) ? v : 0.0f;
}
}  // namespace

// Until vertexuv or color elements say otherwise, vertices get uv 0,0 and opaque white, and keys
// ease linearly.
LayoutFromXML::LayoutFromXML(Layout* layout) : m_layout(layout), m_ease(NameHash("linear")) {
    m_vertexUV[0] = m_vertexUV[1] = Layout_Value{0.0f, 0};
    for (int i = 0; i < 4; ++i) m_vertexColour[i] = Layout_Value{1.0f, 0};
}

// Once Layout::MaxObjects is reached this refuses and flags m_overLimit, and the caller then drops
// the element. The count grows here, before the caller allocates or adds the object.
bool LayoutFromXML::CanMake() {
    if (m_layout->m_objects >= Layout::MaxObjects) {
        m_overLimit = true;
        return false;
    }
    ++m_layout->m_objects;
    return true;
}

// Returns the section that a key or section setting belongs to: the open one, or else a new
// implicit section appended to the current list when the animation item's keys are not inside any
// condition. The new section starts with copies of the item's events and event sounds, so those
// hold within it too. m_implicit marks it so that it is closed when a real condition begins or
// ends.
Layout_If* LayoutFromXML::Section() {
    if (m_section) return m_section;
    if (!m_animItem || !m_sectionList || !CanMake()) return nullptr;
    Layout_If* s = new Layout_If;
    s->owner = m_animItem;
    s->nested.owner = m_animItem;
    s->events.CopyFrom(m_animItem->events);
    memcpy(s->eventSounds, m_animItem->eventSounds, sizeof s->eventSounds);
    if (!m_sectionList->list.Add(s)) {
        delete s;
        return nullptr;
    }
    m_section = s;
    m_implicit = true;
    return s;
}

// Steps back out to the enclosing section. With none left, later sections go into the animation
// item's own list again, or nowhere when no item is open.
void LayoutFromXML::CloseSection() {
    if (!m_section) return;
    m_section = m_section->parent;
    m_sectionList = m_section ? &m_section->nested : (m_animItem ? &m_animItem->sections : nullptr);
    m_implicit = false;
}

void LayoutFromXML::AddSection(int kind, const StringDyn& id, const StringDyn& value) {
    // An implicit section is closed first, so the condition becomes its sibling and not its child.
    if (m_implicit) CloseSection();
    // Top-level conditions have depth 0 and each level of nesting adds one, up to MaxSectionDepth.
    const int depth = m_section ? m_section->depth + 1 : 0;
    if (!m_animItem || !m_sectionList || depth >= MaxSectionDepth || !CanMake()) {
        // Refused conditions are counted so that their end elements pop this count in OnElementEnd
        // and close no real section.
        ++m_skippedSections;
        return;
    }
    Layout_If* s = new Layout_If;
    s->kind = kind;
    // For the comparison kinds (up to Gt in the enum) an empty id stores 0 rather than a hash; the
    // other kinds hash the id as it is.
    s->variable = kind <= Layout_If::Gt ? (id.IsEmpty() ? 0 : NameHash(id.CStr())) : NameHash(id.CStr());
    s->compare.Set(value);
    s->owner = m_animItem;
    s->nested.owner = m_animItem;
    s->parent = m_section;
    s->depth = depth;
    // Events and sounds declared on the item so far are copied in, so they still hold inside the
    // condition; events added inside go to the section only.
    s->events.CopyFrom(m_animItem->events);
    memcpy(s->eventSounds, m_animItem->eventSounds, sizeof s->eventSounds);
    if (!m_sectionList->list.Add(s)) {
        delete s;
        ++m_skippedSections;
        return;
    }
    m_section = s;
    // Later conditions nest inside this one until its end element.
    m_sectionList = &s->nested;
    m_implicit = false;
}

void LayoutFromXML::AddEvent(int kind, const StringDyn& id, const StringDyn& value, uint32_t target) {
    if (!m_animItem) return;
    // Inside a section, the event goes to that section only.
    Layout_EventsContainer& events = m_section ? m_section->events : m_animItem->events;
    // A seventeenth event is dropped; the layout still loads.
    events.Add(kind, NameHash(id.CStr()), value.CStr(), target);
    // Any assigning event makes the item respond to the pointer.
    m_animItem->clickable = true;
}

void LayoutFromXML::SetEventSound(int kind, const StringDyn& value) {
    if (!m_animItem || value.IsEmpty()) return;
    uint32_t* sounds = m_section ? m_section->eventSounds : m_animItem->eventSounds;
    // kind indexes the per-kind sound table, and the sound is stored as a name hash.
    sounds[kind] = NameHash(value.CStr());
    m_animItem->clickable = true;
}

// What an element handler reads: the element's id and value, and all its attributes for the few
// that read more.
struct LayoutFromXML::Element {
    const StringDyn& id;
    const StringDyn& value;
    StringPairs& attributes;

    // Non-finite numbers come back as 0.
    float Float() const { return Finite(float(value.ToFloat())); }
    uint32_t ValueHash() const { return NameHash(value.CStr()); }
};

// The element handlers, one a kind of element, and the table from element name to handler. The
// handlers are members of the reader's class so that they reach the reader and the layout alike.
struct LayoutFromXML::Handlers {
    typedef LayoutFromXML R;
    typedef const LayoutFromXML::Element& E;

    // ---- Structure ----
    static void Item(R& r, E e) {
        // Inside an animation, the value names an item to animate, looked up by hash at the moment
        // the element is read. Outside an animation, the id names a new item.
        Layout* L = r.m_layout;
        if (r.m_animation) {
            if (e.value.IsEmpty() || !r.CanMake()) return;
            const uint32_t h = e.ValueHash();
            Layout_AnimationItem* ai = new Layout_AnimationItem(h, L, L->FindItem(h));
            if (!r.m_animation->items.Add(ai)) {
                delete ai;
                return;
            }
            r.m_animItem = ai;
            // A new animation item starts with no open section, so its keys and conditions go into
            // its own list.
            r.m_sectionList = &ai->sections;
            r.m_section = nullptr;
            r.m_implicit = false;
            return;
        }
        if (e.id.IsEmpty() || !r.CanMake()) return;
        Layout_Item* item = new Layout_Item(NameHash(e.id.CStr()), L);
        if (!L->m_items.Add(item)) {
            delete item;
            return;
        }
        // Inside a group, the item also becomes one of the group's children, which DrawItem places
        // in the group's frame.
        if (r.m_group && r.m_group->children) r.m_group->children->Add(item);
        r.m_item = item;
        // Channel elements that follow write the item's current values until the item ends.
        r.m_target = &item->current;
    }
    static void Group(R& r, E e) {
        Layout* L = r.m_layout;
        if (r.m_animation || !r.CanMake()) return;
        Layout_Item* group = new Layout_Item(NameHash(e.id.CStr()), L);
        if (!L->m_items.Add(group)) {
            delete group;
            return;
        }
        // Only groups have a children list, and DrawItem draws that list instead of the group
        // itself.
        group->children = new Array<Layout_Item*>;
        L->m_childLists.Add(group->children);
        // A group starts fully opaque, because children without an alpha take the group's at their
        // end element, and DrawItem skips anything whose alpha is not above 0.
        group->current.SetF(Ch_Alpha, 0, 1.0f);
        group->current.Mark(Ch_Alpha);
        r.m_item = r.m_group = group;
        r.m_target = &group->current;
    }
    static void Animation(R& r, E e) {
        Layout* L = r.m_layout;
        if (!r.CanMake()) return;
        // An animation without an id is named main.
        Layout_Animation* a = new Layout_Animation(NameHash(e.id.IsEmpty() ? "main" : e.id.CStr()), L);
        if (!L->m_animations.Add(a)) {
            delete a;
            return;
        }
        r.m_animation = a;
        // Items and groups end where an animation begins; from here on, elements address animation
        // items.
        r.m_item = r.m_group = nullptr;
        r.m_target = nullptr;
    }
    static void Key(R& r, E e) {
        if (!r.m_animItem) return;
        Layout_If* s = r.Section();
        if (!s || !r.CanMake()) return;
        Layout_Key* k = new Layout_Key;
        // Both the key's time and its work value start from the element's value.
        k->time = k->work = e.Float();
        // The ease set by the last ease element (linear by default) applies to this key and to
        // every later key until another ease element appears.
        k->ease = r.m_ease;
        k->easing = Layout_EasingOf(r.m_ease);
        if (!s->keys.Add(k)) {
            delete k;
            return;
        }
        r.m_key = k;
        // Channel elements now write this key's values until the key ends.
        r.m_target = &k->values;
    }

    // ---- Layout-wide settings ----
    static void Area(R& r, E e) {
        float* area = r.m_layout->m_area;
        // Starts from the current area, so entries the parser leaves untouched keep their old
        // values; non-finite results become 0.
        float a[4] = {area[0], area[1], area[2], area[3]};
        Layout_ParseFloats(e.value.CStr(), a, 4);
        for (int i = 0; i < 4; ++i) area[i] = Finite(a[i]);
    }
    static void Origin(R& r, E e) {
        float* area = r.m_layout->m_area;
        float o[2] = {0, 0};
        Layout_ParseFloats(e.value.CStr(), o, 2);
        // Shifts the whole area by minus the origin: area 0,0,800,600 with origin 400,300 becomes
        // -400,-300,400,300, which puts the given point at 0,0.
        area[0] -= Finite(o[0]);
        area[2] -= Finite(o[0]);
        area[1] -= Finite(o[1]);
        area[3] -= Finite(o[1]);
    }
    static void Zoom(R& r, E e) {
        float* area = r.m_layout->m_area;
        const float v = e.Float();
        const float w = area[2] - area[0], h = area[3] - area[1];
        // Each side moves outward by (1 - v) / 2 of the size. Area 0..800 with zoom 0.5 becomes
        // -200..1000; zoom 1 leaves it unchanged, and a zoom above 1 shrinks it.
        const float k = (1.0f - v) * 0.5f;
        area[0] -= k * w;
        area[1] -= k * h;
        area[2] += k * w;
        area[3] += k * h;
    }
    static void Fit(R& r, E) { r.m_layout->m_fit = true; }
    static void FitWidth(R& r, E e) {
        const float v = e.Float();
        // Negative widths are stored as 0.
        r.m_layout->m_fitWidth = v > 0.0f ? v : 0.0f;
    }
    static void SpinCentre(R& r, E e) { Layout_ParseFloats(e.value.CStr(), r.m_layout->m_spinCentre, 2); }
    static void Spin(R& r, E e) {
        // Inside an item or key, spin is an animated channel; elsewhere it sets the layout's fixed
        // angle.
        if (r.m_target) {
            Layout_ParseValues(e.value.CStr(), r.m_target->Ch(Ch_Spin), 1);
            r.m_target->Mark(Ch_Spin);
        } else {
            r.m_layout->m_angle = e.Float();
        }
    }
    static void Color(R& r, E e) {
        if (r.m_target) {
            Layout_ParseColour(e.value.CStr(), r.m_target->Ch(Ch_Colour));
            r.m_target->Mark(Ch_Colour);
            // Vertex elements read after this one take this colour too.
            memcpy(r.m_vertexColour, r.m_target->Ch(Ch_Colour), sizeof r.m_vertexColour);
        } else {
            float* background = r.m_layout->m_background;
            Layout_Value c[4];
            // Starts from the current background, so components the parser leaves untouched keep
            // theirs.
            for (int i = 0; i < 4; ++i) c[i] = Layout_Value{background[i], 0};
            Layout_ParseColour(e.value.CStr(), c);
            for (int i = 0; i < 4; ++i) background[i] = c[i].v;
            memcpy(r.m_vertexColour, c, sizeof r.m_vertexColour);
        }
    }
    static void TimeScale(R& r, E e) { r.m_layout->m_timeScale = e.Float(); }
    static void NoWait(R& r, E) { r.m_layout->m_waitForRelease = false; }
    static void PassKeys(R& r, E) { r.m_layout->m_passKeys = true; }
    static void MenuFocus(R& r, E) { r.m_layout->m_menuFocus = true; }
    static void FocusSound(R& r, E e) { r.m_layout->m_focusSound = e.value.IsEmpty() ? 0 : e.ValueHash(); }
    static void KeepSpaces(R& r, E e) { r.SetKeepWhitespace(e.value.ToBool()); }
    static void AutoStart(R& r, E e) { r.m_startAfterLoad = e.value.ToBool(); }
    static void Preload(R& r, E e) {
        Layout* L = r.m_layout;
        // Empty names are ignored, and at most 256 textures are held.
        if (e.value.IsEmpty() || L->m_preloaded.Count() >= 256) return;
        if (Texture2D* t = Resources::Get().GetTexture(e.ValueHash())) {
            // The reference taken here keeps the texture loaded; it is given back if the list will
            // not take the texture.
            t->AddRef();
            if (!L->m_preloaded.Add(t)) t->Release();
        }
    }
    static void Ease(R& r, E e) {
        // An empty ease element keeps the current ease.
        if (!e.value.IsEmpty()) r.m_ease = e.ValueHash();
    }
    static void Var(R& r, E e) {
        if (e.id.IsEmpty()) return;
        // Outside a key, the variable is set while loading, and define also stores the result as
        // its initial value. The text goes through the assignment language, so a leading operation
        // character acts on the variable's current value.
        if (!r.m_key) {
            r.m_layout->SetVariable(NameHash(e.id.CStr()), e.value.CStr(), true);
            return;
        }
        if (!r.CanMake()) return;
        Layout_Variable* v = new Layout_Variable;
        v->hash = NameHash(e.id.CStr());
        // Inside a key, the assignment is stored with a leading '=', so the value is copied as it
        // stands when the key runs, and "$name" still reads another variable. The set element, by
        // contrast, stores the value as an operation.
        v->value.Set("=");
        v->value.Append(e.value);
        if (!r.m_key->assignments.Add(v)) delete v;
    }

    // ---- Item properties ----
    static void Image(R& r, E e) {
        const StringDyn& value = e.value;
        // In a key, or with a leading '$' or '*', the image is kept as text on the values being
        // written and resolved when drawn. A leading '*' is dropped, while '$' is left for text
        // resolution. Otherwise the item gets a fixed image name.
        if (r.m_key || value[0] == '$' || value[0] == '*') {
            if (r.m_target) r.m_target->image.Set(value[0] == '*' ? value.CStr() + 1 : value.CStr());
        } else if (r.m_item && !value.IsEmpty()) {
            r.m_item->imageName = e.ValueHash();
        }
    }
    // The item's properties that name something (a font, a blend mode, an anchor...): the value's
    // hash, unless the value is empty.
    template <uint32_t Layout_Item::*Field>
    static void ItemName(R& r, E e) {
        // Field is a pointer to one of the item's hash members, so this one handler serves font,
        // model, blend, both anchors and both text alignments.
        if (r.m_item && !e.value.IsEmpty()) r.m_item->*Field = e.ValueHash();
    }
    template <int Flag>
    static void ItemFlag(R& r, E) {
        // Flags are only ever added here; nothing in the reader clears one.
        if (r.m_item) r.m_item->flags |= Flag;
    }
    static void Text(R& r, E e) {
        if (r.m_item) r.m_item->text.Set(e.value);
    }
    static void TextOffset(R& r, E e) {
        if (r.m_item) Layout_ParseFloats(e.value.CStr(), r.m_item->textOffset, 3);
    }
    static void CharWidth(R& r, E e) {
        if (r.m_item) r.m_item->charWidth = e.Float();
    }
    static void Open(R& r, E e) {
        if (r.m_item) r.m_item->open.Set(e.value);
    }
    static void Call(R& r, E e) {
        // A call goes to the innermost of key, animation item and item.
        if (r.m_key)
            r.m_key->callback.Set(e.value);
        else if (r.m_animItem)
            r.m_animItem->callback.Set(e.value);
        else if (r.m_item)
            r.m_item->callback.Set(e.value);
    }
    static void Center(R& r, E e) {
        ItemFlag<Layout_Item::PivotCentre>(r, e);
        if (!r.m_target) return;
        // Pivot becomes half of the size written so far, so a size element must come before center
        // for it to count: size 64,32 gives pivot 32,16.
        for (int i = 0; i < 3; ++i) r.m_target->SetF(Ch_Pivot, i, r.m_target->F(Ch_Size, i) * 0.5f);
        r.m_target->Mark(Ch_Pivot);
    }
    static void Vertex(R& r, E e) {
        // Each item holds at most 4096 vertices; further vertex elements are dropped.
        if (!r.m_item || r.m_item->vertices.Count() >= 4096) return;
        Layout_Vertex v;
        // Coordinates the value does not give stay 0.
        for (int i = 0; i < 3; ++i) v.position[i] = Layout_Value{0.0f, 0};
        Layout_ParseValues(e.value.CStr(), v.position, 3);
        if (r.m_vertexOffset[0] != 0 || r.m_vertexOffset[1] != 0 || r.m_vertexOffset[2] != 0)
            for (int i = 0; i < 3; ++i) v.position[i].v += r.m_vertexOffset[i];
        // Each vertex takes the uv and colour last set by vertexuv, vertexcolor or color, rather
        // than values of its own.
        memcpy(v.uv, r.m_vertexUV, sizeof v.uv);
        memcpy(v.colour, r.m_vertexColour, sizeof v.colour);
        r.m_item->vertices.Add(v);
    }
    static void VertexUV(R& r, E e) { Layout_ParseValues(e.value.CStr(), r.m_vertexUV, 2); }
    static void VertexColor(R& r, E e) { Layout_ParseColour(e.value.CStr(), r.m_vertexColour); }
    static void VertexOffset(R& r, E e) {
        // Unlike area, components the value leaves out reset to 0 instead of keeping the old
        // offset.
        r.m_vertexOffset[0] = r.m_vertexOffset[1] = r.m_vertexOffset[2] = 0.0f;
        Layout_ParseFloats(e.value.CStr(), r.m_vertexOffset, 3);
    }
    static void DefOffset(R& r, E e) {
        // With a value, the offset is only remembered; an empty defoffset writes the remembered
        // offset into the target's offset channel.
        if (!e.value.IsEmpty()) {
            Layout_ParseFloats(e.value.CStr(), r.m_rememberedOffset, 3);
        } else if (r.m_target) {
            for (int i = 0; i < 3; ++i) r.m_target->SetF(Ch_Offset, i, r.m_rememberedOffset[i]);
            r.m_target->Mark(Ch_Offset);
        }
    }

    // ---- Channels with their own rules ----
    static void Corner(R& r, E e) {
        Layout_Values* t = r.m_target;
        if (!t) return;
        Layout_ParseValues(e.value.CStr(), t->Ch(Ch_Position), 3);
        // The corner value is moved by the pivot written so far, so the pivot must come first.
        // Pivot 16,16 with corner 0,0 gives position 16,16, which draws the item's top-left corner
        // at 0,0.
        for (int i = 0; i < 3; ++i) t->Ch(Ch_Position)[i].v += t->F(Ch_Pivot, i);
        t->Mark(Ch_Position);
    }
    static void Move(R& r, E e) {
        Layout_Values* t = r.m_target;
        if (!t) return;
        // In a key that has no position yet, the move starts from the item's base position rather
        // than from 0.
        if (r.m_key && r.m_animItem && r.m_animItem->item && !t->Has(Ch_Position))
            memcpy(t->Ch(Ch_Position), r.m_animItem->item->base.Ch(Ch_Position), 3 * sizeof(Layout_Value));
        AddToChannel(t, Ch_Position, e);
    }
    static void Grow(R& r, E e) {
        if (r.m_target) AddToChannel(r.m_target, Ch_Size, e);
    }
    static void AddToChannel(Layout_Values* t, int channel, E e) {
        float d[3] = {0, 0, 0};
        // Components the value leaves out add nothing.
        Layout_ParseFloats(e.value.CStr(), d, 3);
        for (int i = 0; i < 3; ++i) t->Ch(channel)[i].v += d[i];
        t->Mark(channel);
    }

    // ---- Animation settings ----
    static void Delay(R& r, E e) {
        if (r.m_animation) r.m_animation->delay = e.Float();
    }
    static void Resume(R& r, E e) {
        if (r.m_animation) r.m_animation->resume = e.Float();
    }

    // ---- Animation item settings ----
    static void Clickable(R& r, E) {
        if (r.m_animItem) r.m_animItem->clickable = true;
    }
    static void NoHit(R& r, E) {
        if (r.m_animItem) r.m_animItem->hittable = false;
    }
    static void Anywhere(R& r, E) {
        if (r.m_animItem) r.m_animItem->hitByArea = false;
    }
    static void Focusable(R& r, E e) {
        if (r.m_animItem) r.m_animItem->focusable = e.value.ToBool();
    }
    static void MaxLength(R& r, E e) {
        if (!r.m_animItem) return;
        const int n = e.value.ToInt();
        // The length is clamped to 0..4096.
        r.m_animItem->maxLength = n < 0 ? 0 : (n > 4096 ? 4096 : n);
    }
    static void Shortcut(R& r, E e) {
        if (r.m_animItem && !e.value.IsEmpty()) r.m_animItem->shortcut = e.ValueHash();
    }
    static void Cursor(R& r, E e) {
        if (r.m_animItem && !e.value.IsEmpty()) r.m_animItem->cursor = e.ValueHash();
    }
    static void Attach(R& r, E e) {
        if (!r.m_animItem || !r.m_animation || e.value.IsEmpty()) return;
        const uint32_t h = e.ValueHash();
        r.m_animItem->followName = h;
        const auto& items = r.m_animation->items;
        // Only items already read can be found here; a name that appears later is resolved by
        // Finish through followName. An item never follows itself.
        for (uint32_t i = 0; i < items.Count(); ++i)
            if (items[i]->Name() == h && items[i] != r.m_animItem) {
                r.m_animItem->follow = items[i];
                break;
            }
    }
    template <int Kind>
    static void EventSound(R& r, E e) {
        r.SetEventSound(Kind, e.value);
    }
    template <int Kind>
    static void PointerEvent(R& r, E e) {
        // The event's target comes from the name attribute; without that attribute or an id, the
        // event is dropped.
        const StringDyn& target = e.attributes.Find("name", 4);
        if (!target.IsEmpty() && !e.id.IsEmpty()) r.AddEvent(Kind, e.id, e.value, NameHash(target.CStr()));
    }

    // ---- Section settings ----
    static void Restart(R& r, E) {
        // These settings apply to the open section, and make an implicit one when none is open.
        if (Layout_If* s = r.Section()) s->restart = true;
    }
    static void Continue(R& r, E) {
        if (Layout_If* s = r.Section()) s->keepRunning = true;
    }
    static void FadeIn(R& r, E e) {
        if (Layout_If* s = r.Section()) s->blendTime = e.Float();
    }

    // ---- Key settings ----
    static void Set(R& r, E e) {
        if (!r.m_key || e.id.IsEmpty() || !r.CanMake()) return;
        Layout_Variable* v = new Layout_Variable;
        v->hash = NameHash(e.id.CStr());
        // Stored as written, so its first character picks the assignment's operation when the key
        // runs.
        v->value.Set(e.value);
        if (!r.m_key->assignments.Add(v)) delete v;
    }
    static void Loop(R& r, E e) {
        // Repeated loop elements add up, and the sum stays finite.
        if (r.m_key) r.m_key->loop = Finite(r.m_key->loop + float(e.value.ToFloat()));
    }
    static void KeyBlend(R& r, E e) {
        if (r.m_key) r.m_key->blend = e.Float();
    }
    static void Goto(R& r, E e) {
        if (r.m_key) r.m_key->gotoName.Set(e.value);
    }
    static void Sound(R& r, E e) {
        if (r.m_key && !e.value.IsEmpty()) r.m_key->sound = e.ValueHash();
    }
    static void Music(R& r, E e) {
        if (r.m_key && !e.value.IsEmpty()) r.m_key->music.Set(e.value);
    }
    static void StopMusic(R& r, E) {
        if (r.m_key) r.m_key->stopMusic = true;
    }

    typedef void (*Handler)(R&, E);
    struct Entry {
        uint32_t name;
        Handler handle;
    };
    static const Entry kTable[];
    static const size_t kCount;

    // The handler of an element, or null for an element the reader does not know. The table is
    // searched in the order of the names' hashes (sorted once).
    static Handler Find(uint32_t element) {
        // Built once, on first use, as a copy of the table sorted by hash; each lookup is then a
        // binary search.
        static const std::vector<Entry> sorted = [] {
            std::vector<Entry> v(kTable, kTable + kCount);
            std::sort(v.begin(), v.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
            return v;
        }();
        const auto it = std::lower_bound(sorted.begin(), sorted.end(), element,
                                         [](const Entry& e, uint32_t name) { return e.name < name; });
        // lower_bound returns the first entry not below the hash, so it is a match only when its
        // name is equal.
        return it != sorted.end() && it->name == element ? it->handle : nullptr;
    }
};

const LayoutFromXML::Handlers::Entry LayoutFromXML::Handlers::kTable[] = {
    {NameHash("item"), Item},
    {NameHash("group"), Group},
    {NameHash("animation"), Animation},
    {NameHash("key"), Key},

    {NameHash("area"), Area},
    {NameHash("origin"), Origin},
    {NameHash("zoom"), Zoom},
    {NameHash("fit"), Fit},
    {NameHash("fitwidth"), FitWidth},
    {NameHash("spincentre"), SpinCentre},
    {NameHash("spin"), Spin},
    {NameHash("color"), Color},
    {NameHash("timescale"), TimeScale},
    {NameHash("nowait"), NoWait},
    {NameHash("passkeys"), PassKeys},
    {NameHash("menufocus"), MenuFocus},
    {NameHash("focussound"), FocusSound},
    {NameHash("keepspaces"), KeepSpaces},
    {NameHash("autostart"), AutoStart},
    {NameHash("preload"), Preload},
    {NameHash("ease"), Ease},
    {NameHash("var"), Var},

    {NameHash("image"), Image},
    {NameHash("font"), ItemName<&Layout_Item::fontName>},
    {NameHash("model"), ItemName<&Layout_Item::modelName>},
    {NameHash("blend"), ItemName<&Layout_Item::blend>},
    {NameHash("halign"), ItemName<&Layout_Item::hAnchor>},
    {NameHash("valign"), ItemName<&Layout_Item::vAnchor>},
    {NameHash("textalign"), ItemName<&Layout_Item::textAlign>},
    {NameHash("textvalign"), ItemName<&Layout_Item::textVAlign>},
    {NameHash("text"), Text},
    {NameHash("textoffset"), TextOffset},
    {NameHash("charwidth"), CharWidth},
    {NameHash("open"), Open},
    {NameHash("call"), Call},
    {NameHash("opaque"), ItemFlag<Layout_Item::Opaque>},
    {NameHash("center"), Center},
    {NameHash("textbox"), ItemFlag<Layout_Item::TextBox>},
    {NameHash("clippivot"), ItemFlag<Layout_Item::ClipPivot>},
    {NameHash("clipposition"), ItemFlag<Layout_Item::ClipPosition>},
    {NameHash("vertex"), Vertex},
    {NameHash("vertexuv"), VertexUV},
    {NameHash("vertexcolor"), VertexColor},
    {NameHash("vertexoffset"), VertexOffset},
    {NameHash("defoffset"), DefOffset},

    {NameHash("corner"), Corner},
    {NameHash("move"), Move},
    {NameHash("grow"), Grow},

    {NameHash("delay"), Delay},
    {NameHash("resume"), Resume},

    {NameHash("clickable"), Clickable},
    {NameHash("nohit"), NoHit},
    {NameHash("anywhere"), Anywhere},
    {NameHash("focusable"), Focusable},
    {NameHash("maxlength"), MaxLength},
    {NameHash("shortcut"), Shortcut},
    {NameHash("cursor"), Cursor},
    {NameHash("attach"), Attach},
    {NameHash("presssound"), EventSound<Layout_VariableEvent::Press>},
    {NameHash("releasesound"), EventSound<Layout_VariableEvent::Release>},
    {NameHash("clicksound"), EventSound<Layout_VariableEvent::Click>},
    {NameHash("onover"), PointerEvent<Layout_VariableEvent::Over>},
    {NameHash("onout"), PointerEvent<Layout_VariableEvent::Out>},

    {NameHash("restart"), Restart},
    {NameHash("continue"), Continue},
    {NameHash("fadein"), FadeIn},

    {NameHash("set"), Set},
    {NameHash("loop"), Loop},
    {NameHash("keyblend"), KeyBlend},
    {NameHash("goto"), Goto},
    {NameHash("sound"), Sound},
    {NameHash("music"), Music},
    {NameHash("stopmusic"), StopMusic},
};
const size_t LayoutFromXML::Handlers::kCount = sizeof kTable / sizeof kTable[0];

bool LayoutFromXML::OnElementStart(const StringDyn& name, StringPairs& attributes) {
    const StringDyn& value = attributes.Find("value", 5);
    // EnterCondition sees every start element before IsActive is asked, so elements below an
    // inactive part still reach it while their content is skipped.
    EnterCondition(name, value);
    if (!IsActive()) return true;
    const StringDyn& id = attributes.Find("id", 2);
    const uint32_t element = NameHash(name.CStr());

    // The lookups run in this order: conditions, assigning events, plain value channels, then the
    // handler table.
    const int condition = ConditionKind(element);
    if (condition >= 0) {
        AddSection(condition, id, value);
        return true;
    }
    const int event = EventKind(element);
    if (event >= 0) {
        // An event without an id names no variable and is dropped.
        if (!id.IsEmpty()) AddEvent(event, id, value, 0);
        return true;
    }
    const int channel = ValuesChannel(element);
    if (channel >= 0) {
        if (m_target) {
            // Each channel reads as many values as Layout_Values::kCount gives for it. Outside an
            // item, group or key there is no target, and the element is ignored.
            Layout_ParseValues(value.CStr(), m_target->Ch(channel), Layout_Values::kCount[channel]);
            m_target->Mark(channel);
        }
        return true;
    }
    // Unknown elements are ignored.
    if (Handlers::Handler handle = Handlers::Find(element)) handle(*this, Element{id, value, attributes});
    // Always returns true, so an unknown or refused element never stops reading.
    return true;
}

bool LayoutFromXML::OnElementEnd(const StringDyn& name) {
    LeaveCondition(name);
    if (!IsActive()) return true;
    const uint32_t element = NameHash(name.CStr());
    if (ConditionKind(element) >= 0) {
        // The end of a refused condition pops the skip count instead of closing the enclosing
        // section.
        if (m_skippedSections > 0) {
            --m_skippedSections;
            return true;
        }
        // An implicit section made inside this condition closes with it.
        if (m_implicit) CloseSection();
        CloseSection();
        return true;
    }
    switch (element) {
    case NameHash("key"):
        // Elements between a key's end and the next key have no target and are ignored.
        m_key = nullptr;
        m_target = nullptr;
        break;
    case NameHash("group"):
        // A group element inside an animation opened nothing, so its end closes nothing.
        if (m_animation) break;
        // The values the group was given become its base values.
        if (m_group) m_group->base.CopyFrom(m_group->current);
        m_item = m_group = nullptr;
        m_target = nullptr;
        break;
    case NameHash("item"):
        if (m_animation) {
            // The animation item's values become its base, and all cursor state is cleared for the
            // next item.
            if (m_animItem) m_animItem->base.CopyFrom(m_animItem->current);
            m_animItem = nullptr;
            m_section = nullptr;
            m_sectionList = nullptr;
            m_implicit = false;
            m_key = nullptr;
            m_target = nullptr;
        } else if (m_item) {
            // A child that gives no alpha of its own is shown with the group's.
            if (m_group && m_item != m_group && !m_item->current.Has(Ch_Alpha)) {
                m_item->current.SetF(Ch_Alpha, 0, m_group->current.F(Ch_Alpha));
                m_item->current.Mark(Ch_Alpha);
            }
            // The item's values as read become its base.
            m_item->base.CopyFrom(m_item->current);
            // Goes back to the enclosing group, if any, so the elements that follow address the
            // group again.
            m_item = m_group;
            m_target = m_group ? &m_group->current : nullptr;
        }
        break;
    case NameHash("animation"):
        // Clears the cursor state, while m_ease and the vertex settings carry over to the next
        // animation.
        m_animation = nullptr;
        m_animItem = nullptr;
        m_section = nullptr;
        m_sectionList = nullptr;
        m_key = nullptr;
        m_target = nullptr;
        break;
    default: break;
    }
    return true;
}

// Resolves attach names that were given before their item was read, now that every item of every
// animation exists. Only items of the same animation are searched, and an item never follows
// itself.
void LayoutFromXML::Finish() {
    for (uint32_t a = 0; a < m_layout->m_animations.Count(); ++a) {
        Layout_Animation* animation = static_cast<Layout_Animation*>(m_layout->m_animations[a]);
        for (uint32_t i = 0; i < animation->items.Count(); ++i) {
            Layout_AnimationItem* ai = animation->items[i];
            // Skips links that Attach has already made and items without an attach name.
            if (ai->follow || !ai->followName) continue;
            for (uint32_t j = 0; j < animation->items.Count(); ++j)
                if (animation->items[j]->Name() == ai->followName && animation->items[j] != ai) {
                    ai->follow = animation->items[j];
                    break;
                }
        }
    }
}
