// The layout from frame to frame: which animation runs, which conditional section of each
// animation item is active, which key frames are current, how they ease, loop and blend, what a
// key does when it is entered, and how events fire.
#include <math.h>
#include <string.h>

#include "engine/audio/MusicManager.h"
#include "engine/audio/SoundManager.h"
#include "engine/core/NameHash.h"
#include "engine/input/Input.h"
#include "engine/layout/Layout.h"

namespace {
// Loop keys that jump into other loop keys are followed this far in one frame; a file whose loop
// values chain on endlessly cannot hang the frame.
const int kMaxLoopHops = 8;
}  // namespace

// Hashes the name and defers to the hash overload, so the same rules about the missing-name
// fallback apply.
bool Layout::GotoAnimation(const char* name) {
    return GotoAnimation(NameHash(name));
}

// Falls back to the first animation in file order when the hash is not found, but still returns
// false then; returns false with nothing pending only when the layout has no animations. Asking
// for the animation already shown clears the request, so it keeps running undisturbed. Any other
// target is reset now and becomes current at the next Update.
bool Layout::GotoAnimation(uint32_t nameHash) {
    Layout_Animation* a = FindAnimation(nameHash);
    const bool found = a != nullptr;
    if (!a) a = static_cast<Layout_Animation*>(m_animations.GetChecked(0));
    m_pending = a;
    if (!a) return false;
    if (a == m_current) {
        m_pending = nullptr;
        return found;
    }
    ResetAnimation(a);
    return found;
}

// GotoAnimation leaves m_pending null only for the shown animation or an empty layout; in the
// former case the shown one is reset and queued again. This also happens when the name is missing
// and the fallback first animation is the shown one.
bool Layout::Restart(const char* name) {
    Layout_Animation* shown = m_current;
    const bool found = GotoAnimation(name);
    if (!m_pending && shown && shown == m_current) {
        // GotoAnimation leaves the shown animation alone; a restart plays it again from its start.
        ResetAnimation(shown);
        m_pending = shown;
    }
    SetVariable("finished", "0");
    return found;
}

// Clears pointer slots and ends any field edit before resetting each item, so no drag or edit
// survives into the restarted scene.
void Layout::ResetAnimation(Layout_Animation* a) {
    for (int i = 0; i < Layout_Animation::PointerSlots; ++i) a->slots[i] = Layout_PointerSlot();
    StopEditing(a);
    for (uint32_t i = 0; i < a->items.Count(); ++i) ResetAnimationItem(a->items[i]);
}

// Starts from the item definition's base values, then takes from the animation item's own base
// whatever the item's base leaves out. Dragging, movement and grab offsets start at zero.
void Layout::ResetAnimationItem(Layout_AnimationItem* ai) {
    // The item's definition (its size now known from its image) is where every scene starts.
    if (ai->item) {
        ai->current.CopyFrom(ai->item->base);
        ai->current.InheritFrom(ai->base);
    }
    ai->localTime = 0.0f;
    ai->dragging = false;
    ai->movement[0] = ai->movement[1] = 0.0f;
    ai->grab[0] = ai->grab[1] = 0.0f;
    ResetSections(ai->sections);
}

namespace {
// Start times, last keys, blends and choices of a list and every list nested in it.
void ClearSectionState(Layout_If_Sections& list) {
    // Recurses into nested lists, so a whole tree of sections forgets which branch was active and
    // any blend in progress.
    list.active = nullptr;
    for (uint32_t i = 0; i < list.list.Count(); ++i) {
        Layout_If* s = list.list[i];
        s->start = 0.0f;
        s->lastKey = nullptr;
        s->blendRemaining = 0.0f;
        s->blendValues.flags = 0;
        ClearSectionState(s->nested);
    }
}
}  // namespace

// All state is cleared before any section is reinitialised; ReinitSection itself descends into
// nested sections.
void Layout::ResetSections(Layout_If_Sections& list) {
    ClearSectionState(list);
    for (uint32_t i = 0; i < list.list.Count(); ++i) ReinitSection(list.list[i]);
}

// Keys inherit in a chain: key 0 takes missing channels from the item's current values, each later
// key from the key before it. A channel set once therefore carries forward. work is restored to
// the file time because loops and the key search read it. Event sounds are loaded ahead so their
// first play is not a load.
void Layout::ReinitSection(Layout_If* s) {
    Layout_AnimationItem* ai = s->owner;
    if (ai->item) {
        // Keys inherit from what the item shows now, so a key that leaves a channel out keeps it.
        Layout_Values& from = ai->item->current.flags ? ai->item->current : ai->item->base;
        ai->current.CopyFrom(from);
        ai->current.InheritFrom(ai->item->base);
    }
    for (uint32_t k = 0; k < s->keys.Count(); ++k) {
        Layout_Key* key = s->keys[k];
        key->values.InheritFrom(k == 0 ? ai->current : s->keys[k - 1]->values);
        key->work = key->time;
    }
    if (m_sound)
        for (int i = 0; i < Layout_VariableEvent::KindCount; ++i)
            if (s->eventSounds[i]) m_sound->LoadSound(int(s->eventSounds[i]));
    for (uint32_t i = 0; i < s->nested.list.Count(); ++i) ReinitSection(s->nested.list[i]);
}

// A zero or negative blend time means the new section shows its own values at once.
void Layout::StartBlend(Layout_If* s, const Layout_Values& from) {
    if (s->blendTime > 0.0f) {
        s->blendValues.CopyFrom(from);
        s->blendRemaining = s->blendTotal = s->blendTime;
    } else {
        s->blendRemaining = 0.0f;
    }
}

// Eq and Ne compare text; Lt and Gt compare as floats. Registration uses this layout's status, or
// the shared one when none is set. Unknown kinds never match.
bool Layout::TestSection(const Layout_If* s) {
    switch (s->kind) {
    case Layout_If::Eq: return VariableByHash(s->variable).Equals(s->compare);
    case Layout_If::Ne: return !VariableByHash(s->variable).Equals(s->compare);
    case Layout_If::Lt: return VariableByHash(s->variable).ToFloat() < s->compare.ToFloat();
    case Layout_If::Gt: return VariableByHash(s->variable).ToFloat() > s->compare.ToFloat();
    case Layout_If::Online: return IsOnline();
    case Layout_If::Offline: return !IsOnline();
    case Layout_If::Registered:
    case Layout_If::Unregistered: {
        Layout_OnlineStatus* status = m_online ? m_online : Layout_GetOnlineStatus();
        const bool registered = status->IsRegistered();
        return s->kind == Layout_If::Registered ? registered : !registered;
    }
    default: return false;
    }
}

// The first section in list order whose test passes wins. A comparison section with no variable
// matches only as a fallback: the last such one seen is used when nothing passes. A change of
// choice blends from the item's current values, unless nothing was active before. A restarting
// section begins its time at zero (start = a). Otherwise its old start is kept, and the section
// resumes where its clock stands.
void Layout::ChooseSection(Layout_If_Sections& list, float a, float step, int depth) {
    Layout_If* chosen = nullptr;
    Layout_If* candidate = nullptr;
    for (uint32_t i = 0; i < list.list.Count(); ++i) {
        Layout_If* s = list.list[i];
        if (s->kind <= Layout_If::Gt && s->variable == 0) {
            candidate = s;
        } else if (TestSection(s)) {
            chosen = s;
            break;
        }
    }
    if (!chosen) chosen = candidate;
    if (chosen != list.active) {
        Layout_AnimationItem* ai = list.owner;
        if (list.active && chosen) StartBlend(chosen, ai->current);
        list.active = chosen;
        if (chosen) {
            if (chosen->restart) {
                ReinitSection(chosen);
                chosen->start = a;
                chosen->lastKey = nullptr;
            } else if (chosen->keepRunning) {
                chosen->start = -ai->localTime;
            }
        }
    }
    if (list.active) UpdateSection(list.active, a, step, depth);
}

// Runs every frame a key is current, and also while it is the next key, not only on entering it.
void Layout::RunAssignments(Layout_Key* key) {
    for (uint32_t i = 0; i < key->assignments.Count(); ++i) {
        Layout_Variable* v = key->assignments[i];
        SetVariable(v->hash, v->value.CStr(), false);
    }
}

// Runs once per entry into a key, in a fixed order: stop music, switch animation, sound, game
// callback, then song. The goto and song names are resolved as text first. A song is played only
// when LoadSong returns a nonzero key.
void Layout::EnterKey(Layout_AnimationItem* ai, Layout_Key* r) {
    if (r->stopMusic && m_music) m_music->StopSong(0, false);
    if (!r->gotoName.IsEmpty()) {
        ResolveText(r->gotoName, m_scratch2);
        GotoAnimation(m_scratch2.CStr());
    }
    if (r->sound) PlaySound(r->sound);
    if (!r->callback.IsEmpty()) CallGame(ai, r->callback);
    if (!r->music.IsEmpty() && m_music) {
        ResolveText(r->music, m_scratch2);
        if (int key = m_music->LoadSong(int(NameHash(m_scratch2.CStr())))) m_music->PlaySong(key);
    }
}

// An active nested section takes over this one entirely, and these keys are skipped.
void Layout::UpdateSection(Layout_If* s, float a, float step, int depth) {
    Layout_AnimationItem* ai = s->owner;
    if (s->nested.list.Count()) {
        ChooseSection(s->nested, a, step, depth);
        if (s->nested.active) return;
    }
    ai->localTime = a;
    const float t = a - s->start;
    // Keys carry no screen position: the one computed last frame stays for the events below.
    const float screen[3] = {ai->current.screen[0], ai->current.screen[1], ai->current.screen[2]};
    const uint32_t n = s->keys.Count();
    Layout_Key* r = nullptr;
    if (n > 0) {
        uint32_t i = 1;
        while (i < n && !(s->keys[i]->work > t)) ++i;
        r = s->keys[i - 1];
        Layout_Key* q = i < n ? s->keys[i] : nullptr;

        // An eased value of the start, overwritten below when a next key exists.
        m_eased = Layout_Ease(r->easing == Ease_Spline ? Ease_Linear : r->easing, 0.0f);
        RunAssignments(r);

        // A positive loop jumps t forward by that many seconds. A negative loop of L replays the L
        // seconds before the loop key: with the key at 5 and L = 2, t = 6.5 maps to u = 3 +
        // fmod(5.5, 2) = 4.5. Past kMaxLoopHops, the key acts as a plain key.
        if (r->loop != 0.0f && depth < kMaxLoopHops) {
            if (r->loop > 0.0f) {
                UpdateSection(s, s->start + t + r->loop, step, depth + 1);
            } else {
                const float L = -r->loop, m = r->work;
                if (m < L) {
                    s->start = a;
                    UpdateSection(s, a, step, depth + 1);
                } else {
                    float u = m - L + fmodf(t - fmodf(m, L), L);
                    if (!isfinite(u)) u = 0.0f;
                    UpdateSection(s, s->start + u, step, depth + 1);
                }
            }
            return;
        }

        // A key with a blend time is copied before it is resolved. From the second such frame on,
        // a blend of r->blend seconds starts from that copy when the resolved position differs
        // from it.
        if (s->blendRemaining <= 0.0f && r->blend > 0.0f) {
            const bool capturedBefore = (s->blendValues.flags & Layout_Values::CapturedFlag) != 0;
            s->blendValues.CopyFrom(r->values);
            s->blendValues.flags |= Layout_Values::CapturedFlag;
            r->values.Resolve(*this);
            const Layout_Value* c = s->blendValues.Ch(Ch_Position);
            const Layout_Value* p = r->values.Ch(Ch_Position);
            if (capturedBefore && (c[0].v != p[0].v || c[1].v != p[1].v || c[2].v != p[2].v))
                s->blendRemaining = s->blendTotal = r->blend;
        } else if (s->blendRemaining <= 0.0f) {
            r->values.Resolve(*this);
        }

        // While blending, progress is 1 - remaining/total, capped at 1: a total of 0.5 with 0.4
        // left gives 0.2. No key is entered and no Over/Out events fire until the blend ends.
        if (s->blendRemaining > 0.0f) {
            s->blendRemaining -= step;
            const uint32_t keep = s->blendValues.flags;
            ai->current.CopyFrom(s->blendValues);
            float progress = s->blendTotal > 0.0f ? 1.0f - s->blendRemaining / s->blendTotal : 1.0f;
            if (progress > 1.0f) progress = 1.0f;
            r->values.Resolve(*this);
            ai->current.Interpolate(r->values, progress, r->easing == Ease_Spline ? Ease_Linear : r->easing, nullptr,
                                    nullptr);
            ai->current.flags = (keep | r->values.flags) & ~uint32_t(Layout_Values::CapturedFlag);
            ai->current.Resolve(*this);
            memcpy(ai->current.screen, screen, sizeof screen);
            return;
        }

        if (r != s->lastKey) {
            s->lastKey = r;
            EnterKey(ai, r);
            // The key may have switched the animation; this item's values still follow the key.
        }
        // p is clamped below only; q is the first key later than t, so p stays under 1. A span of
        // a microsecond or less shows r unchanged. A spline uses raw p with the two keys after q
        // as extra control points.
        ai->current.CopyFrom(r->values);

        if (q) {
            const float span = q->work - r->work;
            float p = 0.0f;
            if (span > 0.000001f) {
                p = (t - r->work) / span;
                if (p < 0.0f) p = 0.0f;
            }
            m_eased = r->easing == Ease_Spline ? p : Layout_Ease(r->easing, p);
            RunAssignments(q);
            q->values.Resolve(*this);
            if (span > 0.000001f) {
                const Layout_Values* c3 = i + 1 < n ? &s->keys[i + 1]->values : nullptr;
                const Layout_Values* d4 = i + 2 < n ? &s->keys[i + 2]->values : nullptr;
                ai->current.Interpolate(q->values, p, r->easing, c3, d4);
            }
        }
        ai->current.Resolve(*this);
    }
    // Recorded even with no keys (null). The layout-alpha channel drives the global alpha. Over
    // and Out events are raised every frame, not on change.
    s->lastKey = r;
    memcpy(ai->current.screen, screen, sizeof screen);
    if (ai->current.Has(Ch_LayoutAlpha)) m_globalAlpha = ai->current.F(Ch_LayoutAlpha);
    Raise(ai, Layout_VariableEvent::Over);
    Raise(ai, Layout_VariableEvent::Out);
}

// Uses the active section, or the first one when none is active yet. A target is looked up by name
// until it is found once. Targeted events fire only for Over (item's screen point inside the
// target) or Out (outside). The kind's sound plays even when no event of that kind exists.
bool Layout::Raise(Layout_AnimationItem* ai, int kind) {
    if (!ai) return false;
    Layout_If* s = ai->sections.active ? ai->sections.active : ai->sections.list.GetChecked(0);
    // Events of an item without sections are its own (a button with no keys still clicks).
    Layout_EventsContainer& events = s ? s->events : ai->events;
    const uint32_t* sounds = s ? s->eventSounds : ai->eventSounds;
    bool any = false;
    for (int i = 0; i < events.Count(); ++i) {
        Layout_VariableEvent& e = events.At(i);
        if (e.kind != kind) continue;
        any = true;
        m_sender = ai;
        if (e.target) {
            if (!e.lookedUp) {
                e.resolved = FindAnimationItem(e.target);
                e.lookedUp = e.resolved != nullptr;
            }
            if (kind != Layout_VariableEvent::Over && kind != Layout_VariableEvent::Out) continue;
            if (!e.resolved) continue;
            const bool inside = HitTest(e.resolved, ai->current.screen[0], ai->current.screen[1]) != 0;
            if ((kind == Layout_VariableEvent::Over) != inside) continue;
        }
        SetVariable(e.assign.hash, e.assign.value.CStr(), false);
    }
    if (sounds[kind]) PlaySound(sounds[kind]);
    return any;
}

// The step is checked again after scaling, since the product can overflow.
void Layout::Update(float step, Input* input) {
    if (!isfinite(step) || step < 0.0f) step = 0.0f;
    step *= m_timeScale;
    if (!isfinite(step)) step = 0.0f;
    m_lastStep = step;

    // Until input has once been idle with no navigation held, input is withheld, so a press still
    // down from the previous screen does not act here.
    if (input && m_waitForRelease && !m_releaseSeen) {
        if (input->IsIdle() && input->NavigationHeld() == 0) m_releaseSeen = true;
        input = nullptr;
    }
    if (m_pending) {
        if (m_current && m_current != m_pending) StopEditing(m_current);
        m_current = m_pending;
        m_pending = nullptr;
        // Switching animation pulls the clock back to at most the new animation's resume time.
        if (m_clock > m_current->resume) m_clock = m_current->resume;
    }
    if (!m_current) return;
    // Only at clock zero or below: a page whose focus item accepts text starts editing on its
    // first frame.
    if (m_clock <= 0.0f && m_current->focus && m_current->focus->maxLength > 0)
        StartEditing(m_current, m_current->focus);
    // The view must be current before sections run, because anchored positions read it.
    ComputeView();
    UpdateAnimation(m_current, m_clock, step, input);
    m_clock += step;
}

// Before the animation's delay nothing moves, but lastClock still records the clock. Sections see
// time measured from the end of the delay.
void Layout::UpdateAnimation(Layout_Animation* a, float clock, float step, Input* input) {
    a->lastClock = clock;
    if (clock < a->delay) return;
    for (uint32_t i = 0; i < a->items.Count(); ++i) {
        Layout_AnimationItem* ai = a->items[i];
        m_sender = ai;
        ChooseSection(ai->sections, clock - a->delay, step, 0);
        ComputeScreenPosition(ai);
    }
    PlaceFollowers(a);
    // Placed first: the page's opening focus is chosen by where its controls are.
    if (m_menuFocus && (!a->focus || m_openingFocus)) {
        FocusFirstControl(a);
        // The opening focus stands until the mouse moves again.
        if (input) m_hoverSeen = input->HoverMoves();
    }
    if (input) HandleInput(a, input);
    m_sender = nullptr;
}

// An anchor of 0 means none. "right" and "bottom" add the view's far edge, "center" its middle,
// and any other nonzero name its near edge. Example: a view from 0 to 480 with hAnchor right and x
// = -20 gives 460.
void Layout::ComputeScreenPosition(Layout_AnimationItem* ai) {
    Layout_Values& v = ai->current;
    float x = v.F(Ch_Position, 0) + v.F(Ch_Offset, 0);
    float y = v.F(Ch_Position, 1) + v.F(Ch_Offset, 1);
    const float z = v.F(Ch_Position, 2) + v.F(Ch_Offset, 2);
    if (Layout_Item* item = ai->item) {
        switch (item->hAnchor) {
        case 0: break;
        case NameHash("right"): x += m_view[2]; break;
        case NameHash("center"): x += (m_view[0] + m_view[2]) * 0.5f; break;
        default: x += m_view[0]; break;
        }
        switch (item->vAnchor) {
        case 0: break;
        case NameHash("bottom"): y += m_view[3]; break;
        case NameHash("center"): y += (m_view[1] + m_view[3]) * 0.5f; break;
        default: y += m_view[1]; break;
        }
    }
    v.screen[0] = x;
    v.screen[1] = y;
    v.screen[2] = z;
}

namespace {
// Moves a point given in a leader's frame into layout coordinates.
void IntoFrame(const Layout_Values& leader, float* p) {
    // Rotates by the leader's rotation in degrees, scales, then translates to the leader's screen
    // point less its scaled pivot. Example: k 2, angle 0, pivot (10, 0), leader at (100, 50):
    // point (5, 5) becomes (90, 60).
    const float k = leader.F(Ch_Scale);
    const float angle = leader.F(Ch_Rotation) * 3.1415927f / 180.0f;
    const float c = cosf(angle), s = sinf(angle);
    const float x = p[0], y = p[1];
    const float rx = x * c - y * s, ry = x * s + y * c;
    p[0] = rx * k + leader.screen[0] - leader.F(Ch_Pivot, 0) * k;
    p[1] = ry * k + leader.screen[1] - leader.F(Ch_Pivot, 1) * k;
}
}  // namespace

// Runs in item order after every screen position is set. A follower whose leader is itself a
// follower later in the list uses that leader's position before the leader has been moved.
void Layout::PlaceFollowers(Layout_Animation* a) {
    for (uint32_t i = 0; i < a->items.Count(); ++i) {
        Layout_AnimationItem* ai = a->items[i];
        if (ai->follow && ai->follow != ai) IntoFrame(ai->follow->current, ai->current.screen);
    }
}
