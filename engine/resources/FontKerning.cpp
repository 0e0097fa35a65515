#include "engine/resources/FontKerning.h"

#include <cstdlib>

namespace {

// No real font kerns more pairs than this; a table claiming more is damaged.
const size_t kMaxPairs = 1u << 20;

unsigned U16(const unsigned char* p) {
    return (unsigned)p[0] << 8 | p[1];
}
uint32_t U32(const unsigned char* p) {
    return (uint32_t)U16(p) << 16 | U16(p + 2);
}

int ComparePairs(const void* a, const void* b) {
    uint32_t x = *static_cast<const uint32_t*>(a), y = *static_cast<const uint32_t*>(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

}  // namespace

void FontKerning::Clear() {
    free(m_pairs);
    m_pairs = nullptr;
    m_count = m_capacity = 0;
}

bool FontKerning::AddPair(uint32_t key, int value) {
    if (value == 0) return true;
    if (m_count == m_capacity) {
        if (m_capacity >= kMaxPairs) return false;
        size_t grown = m_capacity ? m_capacity * 2 : 256;
        Pair* p = static_cast<Pair*>(realloc(m_pairs, grown * sizeof(Pair)));
        if (!p) return false;
        m_pairs = p;
        m_capacity = grown;
    }
    m_pairs[m_count].key = key;
    m_pairs[m_count].value = (int16_t)value;
    ++m_count;
    return true;
}

// Format 0: a count, three search fields, then (left, right, value) records of 6 bytes.
void FontKerning::LoadFormat0(const unsigned char* data, size_t size) {
    if (size < 8) return;
    size_t n = U16(data);
    if (n > (size - 8) / 6) n = (size - 8) / 6;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char* r = data + 8 + i * 6;
        if (!AddPair(U32(r), (int16_t)U16(r + 4))) return;
    }
}

// Format 2 (Apple): row width, offsets of the left and right class tables and of the value
// array, all from the start of the subtable. A class table is (first glyph, count, offsets);
// a pair's value sits at subtable + leftOffset + rightOffset (the left offsets already include
// the array's position and the row width).
void FontKerning::LoadFormat2(const unsigned char* sub, size_t size, size_t headerSize) {
    if (size < headerSize + 8) return;
    const unsigned char* h = sub + headerSize;
    const size_t leftTable = U16(h + 2), rightTable = U16(h + 4);
    if (leftTable + 4 > size || rightTable + 4 > size) return;
    const unsigned leftFirst = U16(sub + leftTable), leftCount = U16(sub + leftTable + 2);
    const unsigned rightFirst = U16(sub + rightTable), rightCount = U16(sub + rightTable + 2);
    if (leftTable + 4 + 2 * (size_t)leftCount > size || rightTable + 4 + 2 * (size_t)rightCount > size) return;
    for (unsigned l = 0; l < leftCount; ++l) {
        const size_t lo = U16(sub + leftTable + 4 + 2 * l);
        for (unsigned r = 0; r < rightCount; ++r) {
            const size_t at = lo + U16(sub + rightTable + 4 + 2 * r);
            if (at + 2 > size) continue;
            const uint32_t key = (uint32_t)((leftFirst + l) & 0xFFFF) << 16 | ((rightFirst + r) & 0xFFFF);
            if (!AddPair(key, (int16_t)U16(sub + at))) return;
        }
    }
}

bool FontKerning::Load(const unsigned char* table, size_t size) {
    Clear();
    if (!table || size < 4) return false;
    const bool apple = U16(table) == 1;  // 0x00010000 as a 32-bit version
    size_t pos;
    uint32_t tables;
    if (apple) {
        if (size < 8) return false;
        tables = U32(table + 4);
        pos = 8;
    } else if (U16(table) == 0) {
        tables = U16(table + 2);
        pos = 4;
    } else
        return false;

    for (uint32_t t = 0; t < tables && pos < size; ++t) {
        const unsigned char* sub = table + pos;
        const size_t left = size - pos;
        size_t length, headerSize;
        unsigned format;
        bool usable;
        if (apple) {
            if (left < 8) break;
            length = U32(sub);
            const unsigned coverage = U16(sub + 4);
            format = coverage & 0xFF;
            usable = (coverage & 0xE000) == 0;  // horizontal, not cross-stream, no variation
            headerSize = 8;
        } else {
            if (left < 6) break;
            length = U16(sub + 2);
            const unsigned coverage = U16(sub + 4);
            format = coverage >> 8;
            usable = (coverage & 0x7) == 0x1;  // horizontal values, not minimums or cross-stream
            headerSize = 6;
        }
        // Some Windows tables write a wrong 16-bit length for one large subtable; the last
        // subtable may always run to the end of the table.
        if (length < headerSize || length > left || t + 1 == tables) length = left;
        if (usable && format == 0)
            LoadFormat0(sub + headerSize, length - headerSize);
        else if (usable && format == 2 && apple)
            LoadFormat2(sub, length, headerSize);
        pos += length;
    }
    if (m_count == 0) return false;
    // Sort, then merge a pair that several subtables name: their values add up.
    qsort(m_pairs, m_count, sizeof(Pair), ComparePairs);
    size_t kept = 0;
    for (size_t i = 0; i < m_count; ++i) {
        if (kept > 0 && m_pairs[kept - 1].key == m_pairs[i].key) {
            int sum = m_pairs[kept - 1].value + m_pairs[i].value;
            m_pairs[kept - 1].value = (int16_t)(sum < -32768 ? -32768 : sum > 32767 ? 32767 : sum);
        } else
            m_pairs[kept++] = m_pairs[i];
    }
    m_count = kept;
    return true;
}

int FontKerning::Get(unsigned int left, unsigned int right) const {
    if (!m_count || left > 0xFFFF || right > 0xFFFF) return 0;
    const uint32_t key = left << 16 | right;
    size_t lo = 0, hi = m_count;
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (m_pairs[mid].key < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < m_count && m_pairs[lo].key == key ? m_pairs[lo].value : 0;
}
