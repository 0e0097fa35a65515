#include "engine/resources/FontKerning.h"

#include <hb-ot.h>
#include <hb.h>

#include <stdlib.h>

namespace {
// Glyph indices travel through the shaper as code points of the supplementary private use area:
// code points there have no decomposition, are never default-ignorable and are not marks, so
// the shaper leaves them alone.
const hb_codepoint_t kGlyphBase = 0xF0000;
const unsigned int kMaxGlyphs = 0xFFFE;

hb_bool_t GlyphOfCodepoint(hb_font_t*, void* user, hb_codepoint_t unicode, hb_codepoint_t* glyph, void*) {
    const unsigned int count = *static_cast<const unsigned int*>(user);
    if (unicode < kGlyphBase || unicode - kGlyphBase >= count) return false;
    *glyph = unicode - kGlyphBase;
    return true;
}

hb_blob_t* TableWithoutSubstitutions(hb_face_t*, hb_tag_t tag, void* user) {
    if (tag == HB_TAG('G', 'S', 'U', 'B') || tag == HB_TAG('m', 'o', 'r', 'x') || tag == HB_TAG('m', 'o', 'r', 't'))
        return hb_blob_get_empty();
    return hb_face_reference_table(static_cast<hb_face_t*>(user), tag);
}

bool HasTable(hb_face_t* face, hb_tag_t tag) {
    hb_blob_t* blob = hb_face_reference_table(face, tag);
    const bool present = hb_blob_get_length(blob) > 0;
    hb_blob_destroy(blob);
    return present;
}

hb_font_funcs_t* GlyphFuncs() {
    static hb_font_funcs_t* funcs = [] {
        hb_font_funcs_t* f = hb_font_funcs_create();
        hb_font_funcs_set_nominal_glyph_func(f, GlyphOfCodepoint, nullptr, nullptr);
        hb_font_funcs_make_immutable(f);
        return f;
    }();
    return funcs;
}
}  // namespace

void FontKerning::Clear() {
    if (m_buffer) hb_buffer_destroy(m_buffer);
    if (m_font) hb_font_destroy(m_font);
    if (m_parent) hb_font_destroy(m_parent);
    if (m_face) hb_face_destroy(m_face);
    if (m_real) hb_face_destroy(m_real);
    m_buffer = nullptr;
    m_font = m_parent = nullptr;
    m_face = m_real = nullptr;
    free(m_cache);
    m_cache = nullptr;
    m_cached = 0;
    m_glyphCount = 0;
}

bool FontKerning::Load(const unsigned char* file, size_t size) {
    Clear();
    if (!file || size == 0 || size > 0x7FFFFFFF) return false;
    hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(file), (unsigned int)size, HB_MEMORY_MODE_READONLY,
                                     nullptr, nullptr);
    m_real = hb_face_create(blob, 0);
    hb_blob_destroy(blob);
    m_glyphCount = hb_face_get_glyph_count(m_real);
    // Nothing to ask for when the font carries no kerning in any table HarfBuzz reads.
    const bool kerned = hb_ot_layout_has_positioning(m_real) || HasTable(m_real, HB_TAG('k', 'e', 'r', 'n')) ||
                        HasTable(m_real, HB_TAG('k', 'e', 'r', 'x'));
    if (!kerned || m_glyphCount == 0 || m_glyphCount > kMaxGlyphs) {
        Clear();
        return false;
    }
    m_face = hb_face_create_for_tables(TableWithoutSubstitutions, m_real, nullptr);
    hb_face_set_upem(m_face, hb_face_get_upem(m_real));
    hb_face_set_glyph_count(m_face, m_glyphCount);
    m_parent = hb_font_create(m_face);
    // One unit per font unit: positions come back in font units.
    const int upem = (int)hb_face_get_upem(m_face);
    hb_font_set_scale(m_parent, upem, upem);
    m_font = hb_font_create_sub_font(m_parent);
    hb_font_set_funcs(m_font, GlyphFuncs(), &m_glyphCount, nullptr);
    m_buffer = hb_buffer_create();
    if (!hb_buffer_allocation_successful(m_buffer)) {
        Clear();
        return false;
    }
    return true;
}

int FontKerning::Shape(unsigned int left, unsigned int right) const {
    // Kerning on; mark attachment and cursive joining move glyphs for other reasons.
    static const hb_feature_t features[] = {
        {HB_TAG('k', 'e', 'r', 'n'), 1, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
        {HB_TAG('m', 'a', 'r', 'k'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
        {HB_TAG('m', 'k', 'm', 'k'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
        {HB_TAG('c', 'u', 'r', 's'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
    };
    // The pen position of the right glyph, less where it would be without the pair: the left
    // glyph's advance as the shaper gives it when the glyph stands alone (so a mark whose
    // advance the shaper zeroes is not taken for a kerned pair).
    int pen[2] = {0, 0};
    for (int n = 1; n <= 2; ++n) {
        hb_buffer_clear_contents(m_buffer);
        hb_buffer_set_unicode_funcs(m_buffer, hb_unicode_funcs_get_empty());
        hb_buffer_set_direction(m_buffer, HB_DIRECTION_LTR);
        hb_buffer_set_script(m_buffer, HB_SCRIPT_LATIN);
        const hb_codepoint_t text[2] = {kGlyphBase + left, kGlyphBase + right};
        hb_buffer_add_codepoints(m_buffer, text, n, 0, n);
        // Only the OpenType shaper: a font with Graphite tables would otherwise go to the Graphite
        // shaper, which reads no kerning we ask for and leaks memory on damaged tables.
        static const char* const shapers[] = {"ot", "fallback", nullptr};
        hb_shape_full(m_font, m_buffer, features, sizeof features / sizeof features[0], shapers);
        unsigned int count = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(m_buffer, &count);
        const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(m_buffer, &count);
        if (count != (unsigned int)n || info[0].codepoint != left || (n == 2 && info[1].codepoint != right)) return 0;
        pen[n - 1] = pos[0].x_advance - pos[0].x_offset + (n == 2 ? pos[1].x_offset : 0);
    }
    return pen[1] - pen[0];
}

int FontKerning::Get(unsigned int left, unsigned int right) const {
    if (!m_font || left >= m_glyphCount || right >= m_glyphCount) return 0;
    if (!m_cache) {
        m_cache = static_cast<Slot*>(calloc(CacheSlots, sizeof(Slot)));
        if (!m_cache) return Shape(left, right);
    }
    const uint32_t key = (left << 16 | right) + 1;
    uint32_t h = (key * 2654435761u) >> 20;  // 12 bits
    for (;; h = (h + 1) & (CacheSlots - 1)) {
        if (m_cache[h].key == key) return m_cache[h].value;
        if (m_cache[h].key == 0) break;
    }
    const int value = Shape(left, right);
    // A full cache starts over: text reuses a few hundred pairs at most.
    if (m_cached >= CacheSlots * 3 / 4) {
        for (unsigned int i = 0; i < CacheSlots; ++i) m_cache[i].key = 0;
        m_cached = 0;
        h = (key * 2654435761u) >> 20;
        while (m_cache[h].key != 0) h = (h + 1) & (CacheSlots - 1);
    }
    m_cache[h].key = key;
    m_cache[h].value = value;
    ++m_cached;
    return value;
}
