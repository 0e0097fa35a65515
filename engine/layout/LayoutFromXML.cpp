#include "engine/layout/LayoutFromXML.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "engine/core/NameHash.h"
#include "engine/layout/Layout.h"
#include "engine/resources/Resources.h"
#include "engine/resources/Texture.h"

namespace {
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

float Finite(float v) {
    return isfinite(v) ? v : 0.0f;
}
}  // namespace

LayoutFromXML::LayoutFromXML(Layout* layout) : m_layout(layout), m_ease(NameHash("linear")) {
    m_vertexUV[0] = m_vertexUV[1] = Layout_Value{0.0f, 0};
    for (int i = 0; i < 4; ++i) m_vertexColour[i] = Layout_Value{1.0f, 0};
}

bool LayoutFromXML::CanMake() {
    if (m_layout->m_objects >= Layout::MaxObjects) {
        m_overLimit = true;
        return false;
    }
    ++m_layout->m_objects;
    return true;
}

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

void LayoutFromXML::CloseSection() {
    if (!m_section) return;
    m_section = m_section->parent;
    m_sectionList = m_section ? &m_section->nested : (m_animItem ? &m_animItem->sections : nullptr);
    m_implicit = false;
}

void LayoutFromXML::AddSection(int kind, const StringDyn& id, const StringDyn& value) {
    if (m_implicit) CloseSection();
    const int depth = m_section ? m_section->depth + 1 : 0;
    if (!m_animItem || !m_sectionList || depth >= MaxSectionDepth || !CanMake()) {
        ++m_skippedSections;
        return;
    }
    Layout_If* s = new Layout_If;
    s->kind = kind;
    s->variable = kind <= Layout_If::Gt ? (id.IsEmpty() ? 0 : NameHash(id.CStr())) : NameHash(id.CStr());
    s->compare.Set(value);
    s->owner = m_animItem;
    s->nested.owner = m_animItem;
    s->parent = m_section;
    s->depth = depth;
    s->events.CopyFrom(m_animItem->events);
    memcpy(s->eventSounds, m_animItem->eventSounds, sizeof s->eventSounds);
    if (!m_sectionList->list.Add(s)) {
        delete s;
        ++m_skippedSections;
        return;
    }
    m_section = s;
    m_sectionList = &s->nested;
    m_implicit = false;
}

void LayoutFromXML::AddEvent(int kind, const StringDyn& id, const StringDyn& value, uint32_t target) {
    if (!m_animItem) return;
    Layout_EventsContainer& events = m_section ? m_section->events : m_animItem->events;
    // A seventeenth event is dropped; the layout still loads.
    events.Add(kind, NameHash(id.CStr()), value.CStr(), target);
    m_animItem->clickable = true;
}

void LayoutFromXML::SetEventSound(int kind, const StringDyn& value) {
    if (!m_animItem || value.IsEmpty()) return;
    uint32_t* sounds = m_section ? m_section->eventSounds : m_animItem->eventSounds;
    sounds[kind] = NameHash(value.CStr());
    m_animItem->clickable = true;
}

bool LayoutFromXML::OnElementStart(const StringDyn& name, StringPairs& attributes) {
    const StringDyn& value = attributes.Find("value", 5);
    EnterCondition(name, value);
    if (!IsActive()) return true;
    const StringDyn& id = attributes.Find("id", 2);
    const uint32_t element = NameHash(name.CStr());
    Layout* L = m_layout;

    const int condition = ConditionKind(element);
    if (condition >= 0) {
        AddSection(condition, id, value);
        return true;
    }
    const int event = EventKind(element);
    if (event >= 0) {
        if (!id.IsEmpty()) AddEvent(event, id, value, 0);
        return true;
    }
    const int channel = ValuesChannel(element);
    if (channel >= 0) {
        if (m_target) {
            Layout_ParseValues(value.CStr(), m_target->Ch(channel), Layout_Values::kCount[channel]);
            m_target->Mark(channel);
        }
        return true;
    }

    switch (element) {
    // ---- Structure ----
    case NameHash("item"):
        if (m_animation) {
            if (value.IsEmpty() || !CanMake()) return true;
            const uint32_t h = NameHash(value.CStr());
            Layout_AnimationItem* ai = new Layout_AnimationItem(h, L, L->FindItem(h));
            if (!m_animation->items.Add(ai)) {
                delete ai;
                return true;
            }
            m_animItem = ai;
            m_sectionList = &ai->sections;
            m_section = nullptr;
            m_implicit = false;
        } else {
            if (id.IsEmpty() || !CanMake()) return true;
            Layout_Item* item = new Layout_Item(NameHash(id.CStr()), L);
            if (!L->m_items.Add(item)) {
                delete item;
                return true;
            }
            if (m_group && m_group->children) m_group->children->Add(item);
            m_item = item;
            m_target = &item->current;
        }
        return true;
    case NameHash("group"): {
        if (m_animation || !CanMake()) return true;
        Layout_Item* group = new Layout_Item(NameHash(id.CStr()), L);
        if (!L->m_items.Add(group)) {
            delete group;
            return true;
        }
        group->children = new Array<Layout_Item*>;
        L->m_childLists.Add(group->children);
        group->current.SetF(Ch_Alpha, 0, 1.0f);
        group->current.Mark(Ch_Alpha);
        m_item = m_group = group;
        m_target = &group->current;
        return true;
    }
    case NameHash("animation"): {
        if (!CanMake()) return true;
        Layout_Animation* a = new Layout_Animation(NameHash(id.IsEmpty() ? "main" : id.CStr()), L);
        if (!L->m_animations.Add(a)) {
            delete a;
            return true;
        }
        m_animation = a;
        m_item = m_group = nullptr;
        m_target = nullptr;
        return true;
    }
    case NameHash("key"): {
        if (!m_animItem) return true;
        Layout_If* s = Section();
        if (!s || !CanMake()) return true;
        Layout_Key* k = new Layout_Key;
        k->time = k->work = Finite(float(value.ToFloat()));
        k->ease = m_ease;
        k->easing = Layout_EasingOf(m_ease);
        if (!s->keys.Add(k)) {
            delete k;
            return true;
        }
        m_key = k;
        m_target = &k->values;
        return true;
    }

    // ---- Layout-wide settings ----
    case NameHash("area"): {
        float a[4] = {L->m_area[0], L->m_area[1], L->m_area[2], L->m_area[3]};
        Layout_ParseFloats(value.CStr(), a, 4);
        for (int i = 0; i < 4; ++i) L->m_area[i] = Finite(a[i]);
        return true;
    }
    case NameHash("origin"): {
        float o[2] = {0, 0};
        Layout_ParseFloats(value.CStr(), o, 2);
        L->m_area[0] -= Finite(o[0]);
        L->m_area[2] -= Finite(o[0]);
        L->m_area[1] -= Finite(o[1]);
        L->m_area[3] -= Finite(o[1]);
        return true;
    }
    case NameHash("zoom"): {
        const float v = Finite(float(value.ToFloat()));
        const float w = L->m_area[2] - L->m_area[0], h = L->m_area[3] - L->m_area[1];
        const float k = (1.0f - v) * 0.5f;
        L->m_area[0] -= k * w;
        L->m_area[1] -= k * h;
        L->m_area[2] += k * w;
        L->m_area[3] += k * h;
        return true;
    }
    case NameHash("fit"): L->m_fit = true; return true;
    case NameHash("fitwidth"): {
        const float v = Finite(float(value.ToFloat()));
        L->m_fitWidth = v > 0.0f ? v : 0.0f;
        return true;
    }
    case NameHash("spincentre"): Layout_ParseFloats(value.CStr(), L->m_spinCentre, 2); return true;
    case NameHash("spin"):
        if (m_target) {
            Layout_ParseValues(value.CStr(), m_target->Ch(Ch_Spin), 1);
            m_target->Mark(Ch_Spin);
        } else {
            L->m_angle = Finite(float(value.ToFloat()));
        }
        return true;
    case NameHash("color"):
        if (m_target) {
            Layout_ParseColour(value.CStr(), m_target->Ch(Ch_Colour));
            m_target->Mark(Ch_Colour);
            memcpy(m_vertexColour, m_target->Ch(Ch_Colour), sizeof m_vertexColour);
        } else {
            Layout_Value c[4];
            for (int i = 0; i < 4; ++i) c[i] = Layout_Value{L->m_background[i], 0};
            Layout_ParseColour(value.CStr(), c);
            for (int i = 0; i < 4; ++i) L->m_background[i] = c[i].v;
            memcpy(m_vertexColour, c, sizeof m_vertexColour);
        }
        return true;
    case NameHash("timescale"): L->m_timeScale = Finite(float(value.ToFloat())); return true;
    case NameHash("nowait"): L->m_waitForRelease = false; return true;
    case NameHash("passkeys"): L->m_passKeys = true; return true;
    case NameHash("menufocus"): L->m_menuFocus = true; return true;
    case NameHash("focussound"): L->m_focusSound = value.IsEmpty() ? 0 : NameHash(value.CStr()); return true;
    case NameHash("keepspaces"): SetKeepWhitespace(value.ToBool()); return true;
    case NameHash("autostart"): m_startAfterLoad = value.ToBool(); return true;
    case NameHash("preload"):
        if (!value.IsEmpty() && L->m_preloaded.Count() < 256) {
            if (Texture2D* t = Resources::Get().GetTexture(NameHash(value.CStr()))) {
                t->AddRef();
                if (!L->m_preloaded.Add(t)) t->Release();
            }
        }
        return true;
    case NameHash("ease"):
        if (!value.IsEmpty()) m_ease = NameHash(value.CStr());
        return true;
    case NameHash("var"):
        if (id.IsEmpty()) return true;
        if (m_key) {
            if (!CanMake()) return true;
            Layout_Variable* v = new Layout_Variable;
            v->hash = NameHash(id.CStr());
            v->value.Set("=");
            v->value.Append(value);
            if (!m_key->assignments.Add(v)) delete v;
        } else {
            L->SetVariable(NameHash(id.CStr()), value.CStr(), true);
        }
        return true;

    // ---- Item properties ----
    case NameHash("image"):
        if (m_key || value[0] == '$' || value[0] == '*') {
            if (m_target) m_target->image.Set(value[0] == '*' ? value.CStr() + 1 : value.CStr());
        } else if (m_item && !value.IsEmpty()) {
            m_item->imageName = NameHash(value.CStr());
        }
        return true;
    case NameHash("font"):
        if (m_item && !value.IsEmpty()) m_item->fontName = NameHash(value.CStr());
        return true;
    case NameHash("model"):
        if (m_item && !value.IsEmpty()) m_item->modelName = NameHash(value.CStr());
        return true;
    case NameHash("blend"):
        if (m_item && !value.IsEmpty()) m_item->blend = NameHash(value.CStr());
        return true;
    case NameHash("text"):
        if (m_item) m_item->text.Set(value);
        return true;
    case NameHash("textoffset"):
        if (m_item) Layout_ParseFloats(value.CStr(), m_item->textOffset, 3);
        return true;
    case NameHash("charwidth"):
        if (m_item) m_item->charWidth = Finite(float(value.ToFloat()));
        return true;
    case NameHash("open"):
        if (m_item) m_item->open.Set(value);
        return true;
    case NameHash("call"):
        if (m_key)
            m_key->callback.Set(value);
        else if (m_animItem)
            m_animItem->callback.Set(value);
        else if (m_item)
            m_item->callback.Set(value);
        return true;
    case NameHash("halign"):
        if (m_item && !value.IsEmpty()) m_item->hAnchor = NameHash(value.CStr());
        return true;
    case NameHash("valign"):
        if (m_item && !value.IsEmpty()) m_item->vAnchor = NameHash(value.CStr());
        return true;
    case NameHash("textalign"):
        if (m_item && !value.IsEmpty()) m_item->textAlign = NameHash(value.CStr());
        return true;
    case NameHash("textvalign"):
        if (m_item && !value.IsEmpty()) m_item->textVAlign = NameHash(value.CStr());
        return true;
    case NameHash("opaque"):
        if (m_item) m_item->flags |= Layout_Item::Opaque;
        return true;
    case NameHash("center"):
        if (m_item) m_item->flags |= Layout_Item::PivotCentre;
        if (m_target) {
            m_target->SetF(Ch_Pivot, 0, m_target->F(Ch_Size, 0) * 0.5f);
            m_target->SetF(Ch_Pivot, 1, m_target->F(Ch_Size, 1) * 0.5f);
            m_target->SetF(Ch_Pivot, 2, m_target->F(Ch_Size, 2) * 0.5f);
            m_target->Mark(Ch_Pivot);
        }
        return true;
    case NameHash("textbox"):
        if (m_item) m_item->flags |= Layout_Item::TextBox;
        return true;
    case NameHash("clippivot"):
        if (m_item) m_item->flags |= Layout_Item::ClipPivot;
        return true;
    case NameHash("clipposition"):
        if (m_item) m_item->flags |= Layout_Item::ClipPosition;
        return true;
    case NameHash("vertex"): {
        if (!m_item || m_item->vertices.Count() >= 4096) return true;
        Layout_Vertex v;
        for (int i = 0; i < 3; ++i) v.position[i] = Layout_Value{0.0f, 0};
        Layout_ParseValues(value.CStr(), v.position, 3);
        if (m_vertexOffset[0] != 0 || m_vertexOffset[1] != 0 || m_vertexOffset[2] != 0)
            for (int i = 0; i < 3; ++i) v.position[i].v += m_vertexOffset[i];
        memcpy(v.uv, m_vertexUV, sizeof v.uv);
        memcpy(v.colour, m_vertexColour, sizeof v.colour);
        m_item->vertices.Add(v);
        return true;
    }
    case NameHash("vertexuv"): Layout_ParseValues(value.CStr(), m_vertexUV, 2); return true;
    case NameHash("vertexcolor"): Layout_ParseColour(value.CStr(), m_vertexColour); return true;
    case NameHash("vertexoffset"):
        m_vertexOffset[0] = m_vertexOffset[1] = m_vertexOffset[2] = 0.0f;
        Layout_ParseFloats(value.CStr(), m_vertexOffset, 3);
        return true;
    case NameHash("defoffset"):
        if (!value.IsEmpty()) {
            Layout_ParseFloats(value.CStr(), m_rememberedOffset, 3);
        } else if (m_target) {
            for (int i = 0; i < 3; ++i) m_target->SetF(Ch_Offset, i, m_rememberedOffset[i]);
            m_target->Mark(Ch_Offset);
        }
        return true;

    // ---- Channels with their own rules ----
    case NameHash("corner"):
        if (m_target) {
            Layout_ParseValues(value.CStr(), m_target->Ch(Ch_Position), 3);
            for (int i = 0; i < 3; ++i) m_target->Ch(Ch_Position)[i].v += m_target->F(Ch_Pivot, i);
            m_target->Mark(Ch_Position);
        }
        return true;
    case NameHash("move"):
        if (m_target) {
            if (m_key && m_animItem && m_animItem->item && !m_target->Has(Ch_Position))
                memcpy(m_target->Ch(Ch_Position), m_animItem->item->base.Ch(Ch_Position), 3 * sizeof(Layout_Value));
            float d[3] = {0, 0, 0};
            Layout_ParseFloats(value.CStr(), d, 3);
            for (int i = 0; i < 3; ++i) m_target->Ch(Ch_Position)[i].v += d[i];
            m_target->Mark(Ch_Position);
        }
        return true;
    case NameHash("grow"):
        if (m_target) {
            float d[3] = {0, 0, 0};
            Layout_ParseFloats(value.CStr(), d, 3);
            for (int i = 0; i < 3; ++i) m_target->Ch(Ch_Size)[i].v += d[i];
            m_target->Mark(Ch_Size);
        }
        return true;

    // ---- Animation settings ----
    case NameHash("delay"):
        if (m_animation) m_animation->delay = Finite(float(value.ToFloat()));
        return true;
    case NameHash("resume"):
        if (m_animation) m_animation->resume = Finite(float(value.ToFloat()));
        return true;

    // ---- Animation item settings ----
    case NameHash("clickable"):
        if (m_animItem) m_animItem->clickable = true;
        return true;
    case NameHash("nohit"):
        if (m_animItem) m_animItem->hittable = false;
        return true;
    case NameHash("anywhere"):
        if (m_animItem) m_animItem->hitByArea = false;
        return true;
    case NameHash("focusable"):
        if (m_animItem) m_animItem->focusable = value.ToBool();
        return true;
    case NameHash("maxlength"):
        if (m_animItem) {
            const int n = value.ToInt();
            m_animItem->maxLength = n < 0 ? 0 : (n > 4096 ? 4096 : n);
        }
        return true;
    case NameHash("shortcut"):
        if (m_animItem && !value.IsEmpty()) m_animItem->shortcut = NameHash(value.CStr());
        return true;
    case NameHash("cursor"):
        if (m_animItem && !value.IsEmpty()) m_animItem->cursor = NameHash(value.CStr());
        return true;
    case NameHash("attach"):
        if (m_animItem && m_animation && !value.IsEmpty()) {
            const uint32_t h = NameHash(value.CStr());
            m_animItem->followName = h;
            for (uint32_t i = 0; i < m_animation->items.Count(); ++i)
                if (m_animation->items[i]->Name() == h && m_animation->items[i] != m_animItem) {
                    m_animItem->follow = m_animation->items[i];
                    break;
                }
        }
        return true;
    case NameHash("presssound"): SetEventSound(Layout_VariableEvent::Press, value); return true;
    case NameHash("releasesound"): SetEventSound(Layout_VariableEvent::Release, value); return true;
    case NameHash("clicksound"): SetEventSound(Layout_VariableEvent::Click, value); return true;
    case NameHash("onover"):
    case NameHash("onout"): {
        const StringDyn& target = attributes.Find("name", 4);
        if (!target.IsEmpty() && !id.IsEmpty())
            AddEvent(element == NameHash("onover") ? Layout_VariableEvent::Over : Layout_VariableEvent::Out, id, value,
                     NameHash(target.CStr()));
        return true;
    }

    // ---- Section settings ----
    case NameHash("restart"):
        if (Layout_If* s = Section()) s->restart = true;
        return true;
    case NameHash("continue"):
        if (Layout_If* s = Section()) s->keepRunning = true;
        return true;
    case NameHash("fadein"):
        if (Layout_If* s = Section()) s->blendTime = Finite(float(value.ToFloat()));
        return true;

    // ---- Key settings ----
    case NameHash("set"):
        if (m_key && !id.IsEmpty() && CanMake()) {
            Layout_Variable* v = new Layout_Variable;
            v->hash = NameHash(id.CStr());
            v->value.Set(value);
            if (!m_key->assignments.Add(v)) delete v;
        }
        return true;
    case NameHash("loop"):
        if (m_key) m_key->loop = Finite(m_key->loop + float(value.ToFloat()));
        return true;
    case NameHash("keyblend"):
        if (m_key) m_key->blend = Finite(float(value.ToFloat()));
        return true;
    case NameHash("goto"):
        if (m_key) m_key->gotoName.Set(value);
        return true;
    case NameHash("sound"):
        if (m_key && !value.IsEmpty()) m_key->sound = NameHash(value.CStr());
        return true;
    case NameHash("music"):
        if (m_key && !value.IsEmpty()) m_key->music.Set(value);
        return true;
    case NameHash("stopmusic"):
        if (m_key) m_key->stopMusic = true;
        return true;
    default: return true;
    }
}

bool LayoutFromXML::OnElementEnd(const StringDyn& name) {
    LeaveCondition(name);
    if (!IsActive()) return true;
    const uint32_t element = NameHash(name.CStr());
    if (ConditionKind(element) >= 0) {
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
        m_key = nullptr;
        m_target = nullptr;
        break;
    case NameHash("group"):
        if (m_animation) break;
        if (m_group) m_group->base.CopyFrom(m_group->current);
        m_item = m_group = nullptr;
        m_target = nullptr;
        break;
    case NameHash("item"):
        if (m_animation) {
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
            m_item->base.CopyFrom(m_item->current);
            m_item = m_group;
            m_target = m_group ? &m_group->current : nullptr;
        }
        break;
    case NameHash("animation"):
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

void LayoutFromXML::Finish() {
    for (uint32_t a = 0; a < m_layout->m_animations.Count(); ++a) {
        Layout_Animation* animation = static_cast<Layout_Animation*>(m_layout->m_animations[a]);
        for (uint32_t i = 0; i < animation->items.Count(); ++i) {
            Layout_AnimationItem* ai = animation->items[i];
            if (ai->follow || !ai->followName) continue;
            for (uint32_t j = 0; j < animation->items.Count(); ++j)
                if (animation->items[j]->Name() == ai->followName && animation->items[j] != ai) {
                    ai->follow = animation->items[j];
                    break;
                }
        }
    }
}
