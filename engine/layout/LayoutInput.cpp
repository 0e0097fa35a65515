// A layout operated by pointer, keyboard and pad: hit testing, the ten pointer slots of an
// animation (press, release, click, hold, drag), navigation commands and shortcuts, focus moves
// and cycling, and editing a text field from typed characters. Buttons, check boxes, sliders and
// edit fields are animation items whose events write variables.
#include <math.h>
#include <string.h>

#include "engine/core/NameHash.h"
#include "engine/input/Input.h"
#include "engine/layout/Layout.h"
#include "platform/OpenExternal.h"

namespace {
// Character input is global: one edited field in the whole program.
Layout* g_editLayout = nullptr;
// Holds at most one typed code, which EditStep reads and clears; a second code that arrives before
// the next step replaces the first.
unsigned int g_pending = 0;
// Holds the edited field's text as typed so far; EditStep copies it into the field's target on
// every step.
StringDyn g_buffer;

const float kRadToDeg = 180.0f / 3.1415927f;

// The angular difference of two directions in degrees, folded into 0..180.
float AngleDifference(float a, float b) {
    // Example: a = -90 and b = 180 give |-270| = 270; fmod leaves 270, which folds to 90.
    float d = fmodf(fabsf(a - b), 360.0f);
    return d > 180.0f ? 360.0f - d : d;
}
}  // namespace

void Layout_TypeCharacter(unsigned int code) {
    g_pending = code;
}

void Layout_TypeUTF8(const char* text) {
    // A null text is handled like an empty one.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : "");
    while (*p) {
        unsigned int cp;
        int extra;
        // Each lead byte supplies its payload bits and the number of continuation bytes that
        // follow; an ASCII byte needs none.
        if (*p < 0x80) {
            cp = *p;
            extra = 0;
        } else if ((*p & 0xE0) == 0xC0) {
            cp = *p & 0x1F;
            extra = 1;
        } else if ((*p & 0xF0) == 0xE0) {
            cp = *p & 0x0F;
            extra = 2;
        } else if ((*p & 0xF8) == 0xF0) {
            cp = *p & 0x07;
            extra = 3;
        } else {
            ++p;  // a stray continuation byte
            continue;
        }
        ++p;
        bool ok = true;
        // A missing continuation byte stops the loop on that byte without passing it, so the next
        // pass reads it as a new lead byte; a terminator met here ends the outer loop as well.
        for (int i = 0; i < extra; ++i, ++p) {
            if ((*p & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (*p & 0x3F);
        }
        // Only code points 32 to 255 are passed on, so control characters and anything above 255
        // are dropped; each call overwrites the single pending code.
        if (ok && cp >= 32 && cp <= 255) Layout_TypeCharacter(cp);
    }
}

bool Layout_TextInputWanted() {
    // Text input is wanted while any layout owns the edited field.
    return g_editLayout != nullptr;
}

Layout_AnimationItem* Layout::EditedItem() const {
    return m_current ? m_current->edit : nullptr;
}

Layout_AnimationItem* Layout::FocusedItem() const {
    return m_current ? m_current->focus : nullptr;
}

bool Layout::EditFirstField() {
    if (!m_current) return false;
    // The first item with a positive maxLength counts as an edit field. Focus is given first,
    // which stops any edit on another item, and then editing starts on this one.
    for (uint32_t i = 0; i < m_current->items.Count(); i++) {
        Layout_AnimationItem* ai = m_current->items[i];
        if (ai->maxLength <= 0) continue;
        GiveFocus(m_current, ai);
        StartEditing(m_current, ai);
        return true;
    }
    return false;
}

bool Layout::Visible(const Layout_AnimationItem* ai) const {
    return ai->current.F(Ch_Alpha) > 0.0f;
}

int Layout::HitTest(const Layout_AnimationItem* ai, float x, float y, float* rect) const {
    // Returns 0 for a miss, or for an item that is not hittable or has no positive alpha (a NaN
    // alpha counts as none). Returns 1 for a hit on a clickable item and -1 for a hit on one that
    // is not, which callers use to block the items below.
    if (!ai->hittable || !(ai->current.F(Ch_Alpha) > 0.0f)) return 0;
    const Layout_Values& v = ai->current;
    const float k = v.F(Ch_Scale);
    // The box starts at the screen position less the scaled pivot; e.g. screen x 100, pivot 10 and
    // scale 2 give x0 = 80, and a width of 50 gives x1 = 180.
    float x0 = v.screen[0] - k * v.F(Ch_Pivot, 0), y0 = v.screen[1] - k * v.F(Ch_Pivot, 1);
    float x1, y1;
    // A negative first crop value means there is no crop, and the full size is used.
    if (v.F(Ch_Crop, 0) >= 0.0f) {
        // Scaled like the drawing, which keeps the cropped part where it lies in the whole image.
        x0 += k * v.F(Ch_Crop, 0);
        y0 += k * v.F(Ch_Crop, 1);
        x1 = x0 + k * (v.F(Ch_Crop, 2) - v.F(Ch_Crop, 0));
        y1 = y0 + k * (v.F(Ch_Crop, 3) - v.F(Ch_Crop, 1));
    } else {
        x1 = x0 + k * v.F(Ch_Size, 0);
        y1 = y0 + k * v.F(Ch_Size, 1);
    }
    // The box is written out whether or not the point falls inside it.
    if (rect) {
        rect[0] = x0;
        rect[1] = y0;
        rect[2] = x1;
        rect[3] = y1;
    }
    // Points on the edges count as inside.
    if (x < x0 || x > x1 || y < y0 || y > y1) return 0;
    return ai->clickable ? 1 : -1;
}

StringDyn* Layout::EditTarget(Layout_AnimationItem* ai) {
    if (!ai || !ai->item) return nullptr;
    const StringDyn& text = ai->item->text;
    // A text of the form "$name" names a variable, found by the hash of the part after the dollar
    // sign; a lone "$" or any other text is edited in place.
    if (text.Length() > 1 && text[0] == '$') return &VariableByHash(NameHash(text.CStr() + 1));
    return &ai->item->text;
}

void Layout::StartEditing(Layout_Animation* a, Layout_AnimationItem* ai) {
    if (!a || !ai) return;
    a->edit = ai;
    g_editLayout = this;
    // Drops a code typed before editing began, so it does not reach the new field.
    g_pending = 0;
    // The buffer starts from the target's current text, or empty when there is no target.
    if (StringDyn* target = EditTarget(ai))
        g_buffer.Set(*target);
    else
        g_buffer.Clear();
}

void Layout::StopEditing(Layout_Animation* a) {
    if (a) a->edit = nullptr;
    // The global edit state is cleared only when this layout owns it, so stopping here leaves
    // another layout's edited field alone.
    if (g_editLayout == this) {
        g_editLayout = nullptr;
        g_pending = 0;
    }
}

void Layout::EditStep(Layout_Animation* a) {
    // Runs only for the layout that owns character input.
    if (!a->edit || g_editLayout != this) return;
    Layout_AnimationItem* ai = a->edit;
    StringDyn* target = EditTarget(ai);
    if (!target) return;
    // The target is set from the buffer first, so it matches the typed text even when no code is
    // pending this step.
    target->Set(g_buffer);
    // One code is consumed per call: 8 removes the last character, 13 or 10 ends editing with the
    // text as it stood, and 32 to 255 are appended.
    const unsigned int c = g_pending;
    g_pending = 0;
    if (c == 8) {
        if (g_buffer.Length()) g_buffer.DropLast(1);
    } else if (c == 13 || c == 10) {
        StopEditing(a);
        return;
    } else if (c >= 32 && c <= 255) {
        g_buffer.Append(char(c));
    }
    // The length limit cuts the buffer itself: cutting only the target and copying it back (the
    // older order) undid a backspace typed into a full field.
    if (ai->maxLength > 0 && g_buffer.Length() > uint32_t(ai->maxLength)) g_buffer.SetLength(uint32_t(ai->maxLength));
    // With maxLength 5 and a buffer of "abcde", typing f gives "abcdef", which is cut back to
    // "abcde" before this write.
    target->Set(g_buffer);
}

bool Layout::TypedCharacterPending(const Layout_Animation* a) const {
    // True only while this layout owns character input and a code waits that EditStep has not
    // consumed.
    return a && a->edit && g_editLayout == this && g_pending != 0;
}

void Layout::GiveFocus(Layout_Animation* a, Layout_AnimationItem* ai) {
    // Giving focus to the item that already has it leaves m_focusChanged untouched, so HandleInput
    // does not count it as a move.
    if (a->focus == ai) return;
    a->focus = ai;
    m_focusChanged = true;
    // Moving focus off the edited field ends the edit.
    if (a->edit && a->edit != ai) StopEditing(a);
}

void Layout::Activate(Layout_Animation* a, Layout_AnimationItem* ai) {
    // The click event is raised before any external open, and before editing starts or stops.
    Raise(ai, Layout_VariableEvent::Click);
    if (ai->item && !ai->item->open.IsEmpty()) OpenExternal(ai->item->open.CStr());
    // Activating an edit field starts editing it; activating anything else ends any current edit.
    if (ai->maxLength > 0)
        StartEditing(a, ai);
    else
        StopEditing(a);
}

bool Layout::Shortcut(Layout_Animation* a, uint32_t name) {
    // The search runs from the last item down, so among several matching items the later one in
    // the list wins.
    for (uint32_t i = a->items.Count(); i-- > 0;) {
        Layout_AnimationItem* ai = a->items[i];
        if (ai->shortcut != name || !ai->clickable || !Visible(ai)) continue;
        Activate(a, ai);
        return true;
    }
    return false;
}

void Layout::CycleFocus(Layout_Animation* a, int step, bool fromStart) {
    const int n = int(a->items.Count());
    if (n == 0) return;
    // If the focused item appears more than once, the last index found is used.
    int from = -1;
    if (!fromStart && a->focus)
        for (int i = 0; i < n; ++i)
            if (a->items[uint32_t(i)] == a->focus) from = i;
    // Without a starting point the search begins just outside the list, so the first step lands on
    // index 0 going forward or n - 1 going back.
    if (from < 0) from = step > 0 ? -1 : n;
    for (int pass = 0; pass < 2; ++pass) {
        int idx = from;
        for (int i = 0; i < n; ++i) {
            // The index wraps in both directions; e.g. n = 4, idx = 0 and step = -1 give ((-1 % 4)
            // + 4) % 4 = 3.
            idx = ((idx + step) % n + n) % n;
            Layout_AnimationItem* ai = a->items[uint32_t(idx)];
            if (!ai->focusable) continue;
            // The first pass prefers items whose cursor is set and differs from their own name,
            // without testing clickability or visibility. The second pass accepts any clickable,
            // visible item.
            const bool take =
                pass == 0 ? (ai->cursor != 0 && ai->cursor != ai->Name()) : (ai->clickable && Visible(ai));
            if (take) {
                GiveFocus(a, ai);
                return;
            }
        }
    }
}

bool Layout::IsMenuControl(const Layout_AnimationItem* ai) const {
    // The frames (cursor items name themselves) and the parts a control is drawn from (arrows,
    // labels: not focusable) are not stops of their own.
    return ai->focusable && ai->clickable && Visible(ai) && ai->cursor != 0 && ai->cursor != ai->Name();
}

namespace {
// Two items are in one row when their centres lie less than half the lower one's height apart.
bool SameRow(const Layout_AnimationItem* a, const Layout_AnimationItem* b) {
    const float ha = a->current.F(Ch_Size, 1), hb = b->current.F(Ch_Size, 1);
    // The row band is half the smaller height and never under 1 (a NaN height also gives 1); e.g.
    // heights 40 and 20 give 10, so centres 8 apart share a row.
    float row = 0.5f * (ha < hb ? ha : hb);
    if (!(row >= 1.0f)) row = 1.0f;
    return fabsf(b->current.screen[1] - a->current.screen[1]) < row;
}

// Whether `a` comes before `b` in reading order: by rows, then from left to right.
bool ReadsBefore(const Layout_AnimationItem* a, const Layout_AnimationItem* b) {
    // Within a row, x decides; otherwise the smaller y reads first.
    if (SameRow(a, b)) return a->current.screen[0] < b->current.screen[0];
    return a->current.screen[1] < b->current.screen[1];
}
}  // namespace

Layout_AnimationItem* Layout::NextInReadingOrder(Layout_Animation* a, Layout_AnimationItem* from, int step) const {
    // The nearest control after `from` in the direction of `step`; past the last, the first.
    Layout_AnimationItem* next = nullptr;
    Layout_AnimationItem* wrap = nullptr;
    for (uint32_t i = 0; i < a->items.Count(); ++i) {
        Layout_AnimationItem* c = a->items[i];
        if (c == from || !IsMenuControl(c)) continue;
        // Without a starting item every control counts as beyond; controls on the other side of
        // `from` become wrap candidates instead.
        const bool beyond = !from || (step > 0 ? ReadsBefore(from, c) : ReadsBefore(c, from));
        Layout_AnimationItem*& best = beyond ? next : wrap;
        // A forward step keeps the earliest candidate in reading order and a backward step the
        // latest, so wrapping goes to the first control or to the last.
        if (!best || (step > 0 ? ReadsBefore(c, best) : ReadsBefore(best, c))) best = c;
    }
    return next ? next : wrap;
}

void Layout::FocusFirstControl(Layout_Animation* a) {
    // The control asked for (the one a page was left from, say), if it is there.
    const uint32_t asked = m_openingFocus;
    // The asked-for name is used once and is cleared even when no control matches it.
    m_openingFocus = 0;
    for (uint32_t i = 0; asked && i < a->items.Count(); ++i) {
        Layout_AnimationItem* ai = a->items[i];
        if (ai->Name() == asked && IsMenuControl(ai)) {
            GiveFocus(a, ai);
            return;
        }
    }
    // The page's default action (its `ok` shortcut) when it is a control, else the first control.
    for (uint32_t i = a->items.Count(); i-- > 0;) {
        Layout_AnimationItem* ai = a->items[i];
        // The search runs from the last item, like Shortcut, so the later of several ok controls
        // is chosen.
        if (ai->shortcut == NameHash("ok") && IsMenuControl(ai)) {
            GiveFocus(a, ai);
            return;
        }
    }
    // Without `from`, NextInReadingOrder gives the earliest control in reading order, or nothing
    // when there is none.
    if (Layout_AnimationItem* first = NextInReadingOrder(a, nullptr, 1)) GiveFocus(a, first);
}

void Layout::MoveFocus(Layout_Animation* a, float d) {
    Layout_AnimationItem* f = a->focus;
    // Directions are in degrees: 0 is up, 180 down, -90 left and 90 right, as HandleInput passes
    // them. In menu mode, up and down step backward and forward in reading order, wrapping at the
    // ends.
    if (m_menuFocus && (d == 0.0f || d == 180.0f)) {
        if (Layout_AnimationItem* next = NextInReadingOrder(a, f, d == 0.0f ? -1 : 1)) GiveFocus(a, next);
        return;
    }
    if (m_menuFocus && f) {
        // Left and right: the nearest control beside the focused one in its row, if any.
        Layout_AnimationItem* best = nullptr;
        float bestDistance = 0.0f;
        for (uint32_t i = 0; i < a->items.Count(); ++i) {
            Layout_AnimationItem* c = a->items[i];
            if (c == f || !IsMenuControl(c) || !SameRow(f, c)) continue;
            // dx is measured in the asked direction, so only controls on that side count; the row
            // does not wrap, and nothing moves when no control lies that way.
            const float dx = (c->current.screen[0] - f->current.screen[0]) * (d > 0.0f ? 1.0f : -1.0f);
            if (dx > 0.0f && (!best || dx < bestDistance)) {
                best = c;
                bestDistance = dx;
            }
        }
        if (best) GiveFocus(a, best);
        return;
    }
    // Without focus, the focus goes to the first eligible item from the start of the list.
    if (!f) {
        CycleFocus(a, 1, true);
        return;
    }
    Layout_AnimationItem* best = nullptr;
    float bestDistance = 1000000.0f, limit = 85.0f;
    const float fx = f->current.screen[0], fy = f->current.screen[1];
    for (uint32_t i = 0; i < a->items.Count(); ++i) {
        Layout_AnimationItem* c = a->items[i];
        // Here any focusable, clickable, visible item is a candidate, not only menu controls.
        if (c == f || !c->focusable || !c->clickable || !Visible(c)) continue;
        const float px = c->current.screen[0], py = c->current.screen[1];
        const float hx = c->current.F(Ch_Size, 0) * 0.5f, hy = c->current.F(Ch_Size, 1) * 0.5f;
        // The distance is measured from the focused item's centre to the nearest of the
        // candidate's centre and its four corners.
        const float xs[5] = {px, px - hx, px + hx, px + hx, px - hx};
        const float ys[5] = {py, py - hy, py - hy, py + hy, py + hy};
        float dist = 1e30f, dx = 0.0f, dy = 0.0f;
        for (int j = 0; j < 5; ++j) {
            const float vx = xs[j] - fx, vy = ys[j] - fy;
            const float len = sqrtf(vx * vx + vy * vy);
            if (len < dist) {
                dist = len;
                dx = vx;
                dy = vy;
            }
        }
        // The angle is 0 toward smaller y and 90 toward larger x, matching the direction values.
        const float angle = atan2f(dx, -dy) * kRadToDeg;
        const float diff = AngleDifference(angle, d);
        // A candidate must be nearer than the best so far, within 75 degrees of the direction and
        // within the limit. Each pick narrows the limit to its own angle plus 25, so after a pick
        // at 10 degrees, a nearer item at 50 degrees is rejected.
        if (dist < bestDistance && diff < 75.0f && diff <= limit) {
            best = c;
            bestDistance = dist;
            limit = diff + 25.0f;
        }
    }
    if (best)
        GiveFocus(a, best);
    else
        CycleFocus(a, d <= 45.0f ? -1 : 1, false);
}

void Layout::FocusUnderMouse(Layout_Animation* a, Input* input) {
    // Runs only in menu mode, and only when the hover move count has changed since the last check,
    // so a still mouse does not take focus back from keyboard moves.
    if (!m_menuFocus || input->HoverMoves() == m_hoverSeen) return;
    m_hoverSeen = input->HoverMoves();
    // Hover coordinates are fractions of the view; e.g. a view from 0 to 1280 and a hover of 0.5
    // give x = 640.
    const float x = m_view[0] + input->HoverX() * (m_view[2] - m_view[0]);
    const float y = m_view[1] + input->HoverY() * (m_view[3] - m_view[1]);
    // The topmost control there; the arrows and labels drawn over a row belong to that row.
    for (uint32_t i = a->items.Count(); i-- > 0;) {
        Layout_AnimationItem* ai = a->items[i];
        if (IsMenuControl(ai) && HitTest(ai, x, y) != 0) {
            GiveFocus(a, ai);
            return;
        }
    }
}

void Layout::HandleInput(Layout_Animation* a, Input* input) {
    // Cleared first so that the arrow cases below can tell whether MoveFocus moved the focus.
    m_focusChanged = false;
    FocusUnderMouse(a, input);
    const float vw = m_view[2] - m_view[0], vh = m_view[3] - m_view[1];
    for (int s = 0; s < Layout_Animation::PointerSlots; ++s) {
        Layout_PointerSlot& slot = a->slots[s];
        Layout_AnimationItem* ai = slot.item;
        if (!ai) continue;
        PointerSlot* p = input->FindPointer(slot.pointer);
        float x, y;
        bool inside, held;
        // A pointer that is still known gives its position in view units; a vanished one reuses
        // the item's last pointer position and counts as inside and released.
        if (p) {
            x = m_view[0] + p->x * vw;
            y = m_view[1] + p->y * vh;
            // With hitByArea, the pointer must stay inside the box recorded at press time;
            // otherwise it counts as inside wherever it is.
            inside = ai->hitByArea ? (x >= slot.rect[0] && x <= slot.rect[2] && y >= slot.rect[1] && y <= slot.rect[3])
                                   : true;
            // A lastKind above 2 counts as still held, the same test used below to start a press.
            held = p->lastKind > 2;
        } else {
            x = ai->lastPointer[0];
            y = ai->lastPointer[1];
            inside = true;
            held = false;
        }
        // Leaving the box ends the drag. While dragging, movement is the change since the last
        // step. Otherwise a drag starts with zero movement and a fresh grab offset.
        if (!inside) {
            ai->dragging = false;
            ai->movement[0] = ai->movement[1] = 0.0f;
        } else if (ai->dragging) {
            ai->movement[0] = x - ai->lastPointer[0];
            ai->movement[1] = y - ai->lastPointer[1];
        } else {
            ai->dragging = true;
            ai->movement[0] = ai->movement[1] = 0.0f;
            ai->grab[0] = ai->current.screen[0] - x;
            ai->grab[1] = ai->current.screen[1] - y;
        }
        ai->lastPointer[0] = x;
        ai->lastPointer[1] = y;
        // Sliding out raises Release without a click and ends editing; letting go inside raises
        // Release and then activates the item.
        if (!inside) {
            Raise(ai, Layout_VariableEvent::Release);
            StopEditing(a);
            slot.item = nullptr;
        } else if (held) {
            Raise(ai, Layout_VariableEvent::Hold);
        } else {
            ai->dragging = false;
            Raise(ai, Layout_VariableEvent::Release);
            Activate(a, ai);
            slot.item = nullptr;
        }
        if (!p)
            for (int i = 0; i < Layout_Animation::PointerSlots; ++i) a->slots[i].item = nullptr;
    }
    // Slots in use come first.
    int used = 0;
    // Compaction keeps the order of the slots in use and resets the rest, so `used` also indexes
    // the next free slot.
    for (int s = 0; s < Layout_Animation::PointerSlots; ++s)
        if (a->slots[s].item) a->slots[used++] = a->slots[s];
    for (int s = used; s < Layout_Animation::PointerSlots; ++s) a->slots[s] = Layout_PointerSlot();

    for (int i = 0; i < input->PointerSlotCount() && used < Layout_Animation::PointerSlots; ++i) {
        PointerSlot* p = input->Slot(i);
        // Only active pointers that count as held start a press, and a pointer already tracked by
        // a slot is skipped.
        if (!p || !p->active || p->lastKind <= 2) continue;
        bool taken = false;
        for (int s = 0; s < used; ++s) taken = taken || a->slots[s].pointer == p->pointer;
        if (taken) continue;
        const float x = m_view[0] + p->x * vw, y = m_view[1] + p->y * vh;
        // Items are tested from last to first and the first hit decides; a hit on a non-clickable
        // item stops the search, so items below it are not pressed.
        for (uint32_t j = a->items.Count(); j-- > 0;) {
            Layout_AnimationItem* ai = a->items[j];
            float rect[4];
            const int hit = HitTest(ai, x, y, rect);
            if (hit == 0) continue;
            if (hit < 0) break;
            bool held = false;
            for (int s = 0; s < used; ++s) held = held || a->slots[s].item == ai;
            // An item already held by another pointer is not pressed a second time.
            if (held) break;
            Layout_PointerSlot& slot = a->slots[used++];
            slot.pointer = p->pointer;
            slot.item = ai;
            memcpy(slot.rect, rect, sizeof rect);
            if (ai->focusable) GiveFocus(a, ai);
            Raise(ai, Layout_VariableEvent::Press);
            ai->dragging = true;
            ai->movement[0] = ai->movement[1] = 0.0f;
            // The grab offset keeps the distance from the pointer to the item's screen position
            // for dragging.
            ai->grab[0] = ai->current.screen[0] - x;
            ai->grab[1] = ai->current.screen[1] - y;
            ai->lastPointer[0] = x;
            ai->lastPointer[1] = y;
            break;
        }
    }

    // The commands handled below are 1 pause, 2 back, 3 confirm, and 4 to 7 up, down, left and
    // right; 0 means none.
    const int command = input->NavigationPressed();
    if (command == 0) return;
    // While a field is edited, Backspace, Space and Enter are text: the back and confirm codes
    // those keys also raise must not close the page or click the field again.
    if (a->edit && g_editLayout == this && (command == 2 || command == 3)) {
        input->ConsumeNavigation();
        return;
    }
    bool used_ = false;
    switch (command) {
    case 1: used_ = Shortcut(a, NameHash("pause")); break;
    case 2: used_ = Shortcut(a, NameHash("back")); break;
    case 3:
        // The focused item is activated when it is clickable and visible, or when it is an edit
        // field in any state; otherwise the page's ok shortcut is tried.
        if (a->focus && ((a->focus->clickable && Visible(a->focus)) || a->focus->maxLength > 0)) {
            Activate(a, a->focus);
            used_ = true;
        } else {
            used_ = Shortcut(a, NameHash("ok"));
        }
        break;
    case 4:
    case 5:
    case 6:
    case 7: {
        static const int kEvents[4] = {Layout_VariableEvent::Up, Layout_VariableEvent::Down, Layout_VariableEvent::Left,
                                       Layout_VariableEvent::Right};
        static const float kDirections[4] = {0.0f, 180.0f, -90.0f, 90.0f};
        // The focused item's own direction event comes first. Only when Raise reports that event
        // unhandled does the focus move, and then the command counts as used only if the focus
        // changed.
        if (a->focus && Raise(a->focus, kEvents[command - 4])) {
            used_ = true;
        } else {
            MoveFocus(a, kDirections[command - 4]);
            used_ = m_focusChanged;
        }
        // A move (or a value changed by the arrows) is heard as well as seen.
        if (used_) PlaySound(m_focusSound);
        break;
    }
    default: break;
    }
    // A used command is consumed unless m_passKeys is set; an unused one is left for others.
    if (used_ && !m_passKeys) input->ConsumeNavigation();
}
