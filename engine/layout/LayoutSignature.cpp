// The draw signature: a digest of everything Layout::Draw reads, so that a screen whose layouts
// show what they showed last time can skip drawing and presenting altogether (on a software
// renderer nearly all of a frame's cost is rasterising; a frame not drawn costs almost nothing).
//
// Missing an input here means a stale screen, so the digest is taken over more than Draw strictly
// needs: every animation item of the current animation (drawn or not), all of its current values
// and the children of groups. Values that are the same object every frame (an item's blend, text
// alignment, own vertices) are fixed when the layout is loaded and need no digest.
#include <string.h>

#include "engine/layout/Layout.h"
#include "engine/resources/Font.h"
#include "engine/resources/Model.h"
#include "engine/resources/Texture.h"

namespace {
// FNV-1a over 64 bits: cheap, and two different screens colliding is as likely as a random hit.
struct Digest {
    uint64_t h = 14695981039346656037ull;
    void Bytes(const void* data, size_t n) {
        const unsigned char* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < n; ++i) {
            h ^= p[i];
            h *= 1099511628211ull;
        }
    }
    void U64(uint64_t v) { Bytes(&v, sizeof v); }
    void Ptr(const void* p) { U64(reinterpret_cast<uintptr_t>(p)); }
    void F(float v) { Bytes(&v, sizeof v); }
    void Text(const StringDyn& s) {
        U64(s.Length());
        Bytes(s.CStr(), s.Length());
    }
};

void AddValues(Digest& d, const Layout_Values& v) {
    d.U64(v.flags);
    for (int i = 0; i < Layout_Values::Components; ++i) d.F(v.c[i].v);
    d.Text(v.image);
    d.Bytes(v.screen, sizeof v.screen);
}

// Each call of a layout whose game content cannot be asked about gets a new number, so its
// signature never repeats.
uint64_t g_unknownContent = 0;
}  // namespace

uint64_t Layout::DrawSignature() {
    Digest d;
    d.Ptr(m_current);
    if (!m_current) return d.h;
    Layout_Animation* a = m_current;
    ComputeView();
    d.Bytes(m_view, sizeof m_view);
    d.F(m_globalAlpha);
    d.F(m_angle);
    d.Bytes(m_spinCentre, sizeof m_spinCentre);
    d.U64(a->lastClock < a->delay);
    d.Ptr(a->focus);
    d.Ptr(a->edit);
    if (a->edit) {
        // The caret blinks three times a second; a typed character is taken in by Draw.
        d.U64(uint64_t(int(m_clock * 3.0f) & 1));
        if (TypedCharacterPending(a)) d.U64(++g_unknownContent);
    }

    auto addCallback = [&](const StringDyn& callback) {
        if (callback.IsEmpty() || !m_callback.IsSet()) return;
        ResolveText(callback, m_scratch);
        d.Text(m_scratch);
        d.U64(m_contentQuery.IsSet() ? m_contentQuery(m_scratch) : ++g_unknownContent);
    };
    // An item as Draw shows it with the given values (an animation item's, which Draw copies into
    // its item, or a group child's own).
    auto addItem = [&](Layout_Item* item, const Layout_Values& values) {
        d.Ptr(item);
        AddValues(d, values);
        if (!values.image.IsEmpty()) {
            ResolveText(values.image, m_scratch);
            d.Text(m_scratch);
        }
        d.Ptr(item->image.Get());
        if (item->image) d.U64(item->image->GLName());
        d.Ptr(item->font.Get());
        d.Ptr(item->model.Get());
        if (item->font || item->fontName) {
            ResolveText(item->text, m_scratch);
            d.Text(m_scratch);
        }
        addCallback(item->callback);
    };

    for (uint32_t i = 0; i < a->items.Count(); ++i) {
        Layout_AnimationItem* ai = a->items[i];
        d.Ptr(ai);
        addCallback(ai->callback);
        Layout_Item* item = ai->item;
        if (!item) {
            AddValues(d, ai->current);
            continue;
        }
        addItem(item, ai->current);
        if (item->children)
            for (uint32_t c = 0; c < item->children->Count(); ++c) {
                Layout_Item* child = item->children->Get(c);
                if (child != item) addItem(child, child->current);
            }
    }
    return d.h;
}

bool Layout::NeedsDraw() {
    return !m_drawnOnce || DrawSignature() != m_drawnSignature;
}
