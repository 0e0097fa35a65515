/*
 * Implements the string template: a length-counted, zero-terminated character buffer whose storage
 * comes from the allocation policy A. Every growth goes through MakeRoom, which rounds capacity up
 * in steps of A::kStep and refuses lengths that would wrap 32 bits. A string with no storage of
 * its own points at the shared empty text with capacity 0, so writes into the buffer are guarded
 * by capacity checks or preceded by MakeRoom. Set, Append and Insert accept pointers into the
 * string itself and keep them valid across reallocation. File loading and saving sit on top of the
 * same rules.
 */
#include "engine/core/StringDyn.h"

#include "engine/core/Files.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace {

// Folds only ASCII a-z to upper case; every other byte, including bytes above 127, is compared
// unchanged.
inline char FoldAscii(char c) {
    return (c >= 'a' && c <= 'z') ? char(c - 32) : c;
}

// Largest length the capacity rule can serve without the byte count wrapping.
const uint32_t kMaxLength = 0xFFFFFFFFu - 64;

}  // namespace

template <class C, class A>
TString<C, A>::TString() {
    this->m_data = EmptyText();
}

template <class C, class A>
TString<C, A>::TString(const C* text) {
    this->m_data = EmptyText();
    Set(text);
}

// The base policy is default-constructed and the text copied in with Set, so the new string gets
// its own buffer rather than sharing the other's.
template <class C, class A>
TString<C, A>::TString(const TString& other) : A() {
    this->m_data = EmptyText();
    Set(other);
}

template <class C, class A>
TString<C, A>::~TString() {
    // The base destructor frees owned storage; the shared text has capacity 0.
}

// Capacity rule: a length L needs L + 1 bytes; when they do not fit, the capacity
// becomes L rounded down to a multiple of 32, plus 32 (31 characters fit in 32
// bytes, 32 characters take 64).
template <class C, class A>
bool TString<C, A>::MakeRoom(uint32_t length) {
    // A length above kMaxLength fails here, which keeps length + 1 and the rounding below from
    // wrapping 32 bits.
    if (length > kMaxLength) return false;
    const uint32_t need = length + 1;
    if (this->m_capacity >= need) return true;
    // Example with kStep 32: length 100 needs 101 bytes, giving 96 + 32 = 128.
    const uint32_t capacity = (length / A::kStep) * A::kStep + A::kStep;
    // Capacity 0 means the string still points at the shared empty text. The new buffer is
    // therefore started as an empty string so that the caller's copy or append begins at length 0.
    const bool fresh = this->m_capacity == 0;
    if (!this->ReallocStorage(capacity)) return false;
    if (fresh) {
        this->m_data[0] = 0;
        m_length = 0;
    }
    return true;
}

// Takes a length in characters; MakeRoom adds the byte for the terminator.
template <class C, class A>
bool TString<C, A>::Reserve(uint32_t length) {
    return MakeRoom(length);
}

template <class C, class A>
void TString<C, A>::Set(const C* text) {
    // Null and empty input both clear. Clear keeps any storage already allocated.
    if (!text || !text[0]) {
        Clear();
        return;
    }
    const size_t n = std::strlen(text);
    // Text longer than kMaxLength leaves the string unchanged rather than truncating it.
    if (n > kMaxLength) return;
    Set(text, uint32_t(n));
}

template <class C, class A>
void TString<C, A>::Set(const C* text, uint32_t count) {
    if (!text || count == 0) {
        Clear();
        return;
    }
    // Setting a string to exactly its own full text is a no-op.
    if (text == this->m_data && count == m_length) return;
    // Source and destination overlap here, hence memmove. The offset is taken before MakeRoom in
    // case the buffer moves.
    if (OwnsPointer(text)) {
        // A piece of our own text: it lies inside the buffer, so no growth is
        // needed unless the caller reads past the end; keep the offset across a
        // reallocation just in case.
        const size_t offset = size_t(text - this->m_data);
        if (!MakeRoom(count)) return;
        std::memmove(this->m_data, this->m_data + offset, count);
    } else {
        // When MakeRoom fails, the old content and length stay as they were.
        if (!MakeRoom(count)) return;
        std::memcpy(this->m_data, text, count);
    }
    m_length = count;
    this->m_data[m_length] = 0;
}

template <class C, class A>
void TString<C, A>::Set(const TString& other) {
    if (&other == this) return;
    Set(other.CStr(), other.Length());
}

template <class C, class A>
void TString<C, A>::Clear() {
    m_length = 0;
    // The terminator is written only into owned storage, because the shared empty text must never
    // be written.
    if (this->m_capacity != 0) this->m_data[0] = 0;
}

template <class C, class A>
void TString<C, A>::Free() {
    // Unlike Clear, this releases the buffer and returns to the shared empty text.
    this->FreeStorage(EmptyText());
    m_length = 0;
}

template <class C, class A>
void TString<C, A>::SetLength(uint32_t n) {
    // A length at or beyond capacity is ignored. Within capacity it may also lengthen the string
    // over bytes already in the buffer.
    if (n < this->m_capacity) {
        m_length = n;
        this->m_data[n] = 0;
    }
}

template <class C, class A>
void TString<C, A>::Append(const C* text) {
    if (!text || !text[0]) return;
    const size_t n = std::strlen(text);
    if (n > kMaxLength) return;
    Append(text, uint32_t(n));
}

template <class C, class A>
void TString<C, A>::Append(const C* text, uint32_t count) {
    if (!text || count == 0) return;
    // Rejects the whole append when the combined length would pass kMaxLength; nothing is
    // partially added.
    if (count > kMaxLength - m_length) return;
    const bool own = OwnsPointer(text);
    const size_t offset = own ? size_t(text - this->m_data) : 0;
    if (!MakeRoom(m_length + count)) return;
    // A pointer into this string is rebuilt from its offset, since MakeRoom may have moved the
    // buffer.
    if (own) text = this->m_data + offset;
    std::memmove(this->m_data + m_length, text, count);
    m_length += count;
    this->m_data[m_length] = 0;
}

template <class C, class A>
void TString<C, A>::Append(const TString& other) {
    Append(other.CStr(), other.Length());
}

template <class C, class A>
void TString<C, A>::Append(C c) {
    if (!MakeRoom(m_length + 1)) return;
    this->m_data[m_length++] = c;
    this->m_data[m_length] = 0;
}

template <class C, class A>
void TString<C, A>::AppendUnlessLast(C c, const C* set) {
    if (m_length > 0) {
        const C last = this->m_data[m_length - 1];
        if (last == c) return;
        if (set && last != 0 && std::strchr(set, last)) return;
    }
    Append(c);
}

template <class C, class A>
void TString<C, A>::Insert(uint32_t position, const C* text) {
    if (!text || !text[0]) return;
    // A position at or past the end becomes a plain append.
    if (position >= m_length) {
        Append(text);
        return;
    }
    const size_t n = std::strlen(text);
    if (n > kMaxLength - m_length) return;
    const uint32_t count = uint32_t(n);
    C* copy = nullptr;
    if (OwnsPointer(text)) {
        // The text would move under us while the tail shifts: work from a copy.
        copy = static_cast<C*>(std::malloc(count));
        if (!copy) return;
        std::memcpy(copy, text, count);
        text = copy;
    }
    if (MakeRoom(m_length + count)) {
        // Shifts the tail, terminator included, up by count to open the gap. Example: "abcd",
        // inserting "XY" at 1, moves "bcd" to index 3, giving "aXYbcd".
        std::memmove(this->m_data + position + count, this->m_data + position, m_length - position + 1);
        std::memcpy(this->m_data + position, text, count);
        m_length += count;
    }
    std::free(copy);
}

// Formatting goes through a stack buffer (or, for long texts, a temporary heap
// block) first. This keeps arguments that point into this very string valid
// while formatting, and the result then takes the ordinary capacity rule.
template <class C, class A>
void TString<C, A>::AppendFormatted(bool replace, const char* format, va_list args) {
    if (!format) {
        if (replace) Clear();
        return;
    }
    char local[512];
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(local, sizeof(local), format, copy);
    va_end(copy);
    // vsnprintf returns the full length, so n below 512 means the terminator fit too and nothing
    // was cut.
    if (n >= 0 && size_t(n) < sizeof(local)) {
        if (replace) Clear();
        Append(local, uint32_t(n));
        return;
    }
    // Either the text needs more room (n is its length) or the formatter failed
    // (older libraries report -1 for "did not fit"): grow and retry, within a bound
    // so that a format that can never succeed does not loop forever.
    size_t size = n >= 0 ? size_t(n) + 1 : sizeof(local) * 2;
    // Gives up after 16 attempts or once the buffer would exceed 1 GiB.
    for (int attempt = 0; attempt < 16 && size <= (size_t(1) << 30); ++attempt) {
        char* heap = static_cast<char*>(std::malloc(size));
        if (!heap) return;
        va_copy(copy, args);
        n = std::vsnprintf(heap, size, format, copy);
        va_end(copy);
        if (n >= 0 && size_t(n) < size) {
            if (replace) Clear();
            Append(heap, uint32_t(n));
            std::free(heap);
            return;
        }
        std::free(heap);
        // A reported length gives an exact size next time. A -1 doubles instead: 1024, 2048, 4096
        // and so on.
        size = n >= 0 ? size_t(n) + 1 : size * 2;
    }
    // The formatter never produced a text: a replacement leaves the string empty.
    if (replace) Clear();
}

template <class C, class A>
void TString<C, A>::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    AppendFormatted(true, format, args);
    va_end(args);
}

template <class C, class A>
void TString<C, A>::FormatV(const char* format, va_list args) {
    AppendFormatted(true, format, args);
}

template <class C, class A>
void TString<C, A>::AppendFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    AppendFormatted(false, format, args);
    va_end(args);
}

template <class C, class A>
void TString<C, A>::AppendFormatV(const char* format, va_list args) {
    AppendFormatted(false, format, args);
}

template <class C, class A>
void TString<C, A>::DropLast(uint32_t n) {
    // Dropping as many characters as the string holds, or more, empties it.
    if (n >= m_length) {
        Clear();
        return;
    }
    m_length -= n;
    this->m_data[m_length] = 0;
}

template <class C, class A>
bool TString<C, A>::CutAtFirst(C c) {
    // Keeps the text before the first c and drops c. For "a.b.c" with '.' this gives "a";
    // CutAtLast gives "a.b" and CutAfterLast gives "a.b.".
    for (uint32_t i = 0; i < m_length; ++i) {
        if (this->m_data[i] == c) {
            m_length = i;
            this->m_data[i] = 0;
            return true;
        }
    }
    return false;
}

template <class C, class A>
bool TString<C, A>::CutAtLast(C c) {
    // The post-decrement in the condition runs i from m_length - 1 down to 0 without unsigned
    // wrap-around.
    for (uint32_t i = m_length; i-- > 0;) {
        if (this->m_data[i] == c) {
            m_length = i;
            this->m_data[i] = 0;
            return true;
        }
    }
    return false;
}

template <class C, class A>
bool TString<C, A>::CutAfterLast(C c) {
    for (uint32_t i = m_length; i-- > 0;) {
        if (this->m_data[i] == c) {
            m_length = i + 1;
            this->m_data[m_length] = 0;
            return true;
        }
    }
    return false;
}

template <class C, class A>
bool TString<C, A>::Contains(C c) const {
    for (uint32_t i = 0; i < m_length; ++i)
        if (this->m_data[i] == c) return true;
    return false;
}

template <class C, class A>
void TString<C, A>::ReplaceChar(C a, C b) {
    for (uint32_t i = 0; i < m_length; ++i)
        if (this->m_data[i] == a) this->m_data[i] = b;
}

template <class C, class A>
void TString<C, A>::ReplaceControlChars(C c) {
    for (uint32_t i = 0; i < m_length; ++i) {
        const unsigned char u = static_cast<unsigned char>(this->m_data[i]);
        if (u >= 1 && u <= 31) this->m_data[i] = c;
    }
}

template <class C, class A>
void TString<C, A>::ToUpper() {
    for (uint32_t i = 0; i < m_length; ++i) {
        C& ch = this->m_data[i];
        // ASCII letters only; other bytes are left alone.
        if (ch >= 'a' && ch <= 'z') ch = C(ch - 32);
    }
}

template <class C, class A>
void TString<C, A>::ToLower() {
    for (uint32_t i = 0; i < m_length; ++i) {
        C& ch = this->m_data[i];
        if (ch >= 'A' && ch <= 'Z') ch = C(ch + 32);
    }
}

template <class C, class A>
bool TString<C, A>::Equals(const TString& other) const {
    // Case-sensitive byte comparison. The lengths are compared first, so embedded zeros count.
    return m_length == other.m_length && std::memcmp(this->m_data, other.m_data, m_length) == 0;
}

template <class C, class A>
bool TString<C, A>::EqualsNoCase(const TString& other) const {
    return EqualsNoCase(other.CStr(), other.Length());
}

template <class C, class A>
bool TString<C, A>::EqualsNoCase(const C* text, uint32_t length) const {
    if (length != m_length) return false;
    // Two empty texts are equal even when text is null.
    if (length == 0) return true;
    if (!text) return false;
    for (uint32_t i = 0; i < length; ++i)
        if (FoldAscii(this->m_data[i]) != FoldAscii(text[i])) return false;
    return true;
}

template <class C, class A>
int TString<C, A>::Compare(const C* text) const {
    if (!text) return 1;
    // strcmp stops at the first zero byte, unlike Equals.
    return std::strcmp(this->m_data, text);
}

template <class C, class A>
int TString<C, A>::CompareNoCase(const C* text) const {
    if (!text) return 1;
    const unsigned char* a = reinterpret_cast<const unsigned char*>(this->m_data);
    const unsigned char* b = reinterpret_cast<const unsigned char*>(text);
    for (;; ++a, ++b) {
        // Both sides are folded to upper case and compared as unsigned bytes, so the sign of the
        // result follows strcmp's convention.
        const int ca = static_cast<unsigned char>(FoldAscii(char(*a)));
        const int cb = static_cast<unsigned char>(FoldAscii(char(*b)));
        if (ca != cb) return ca - cb;
        if (ca == 0) return 0;
    }
}

template <class C, class A>
bool TString<C, A>::EndsWith(const C* text) const {
    if (!text) return false;
    const size_t n = std::strlen(text);
    if (n > m_length) return false;
    return std::memcmp(this->m_data + m_length - n, text, n) == 0;
}

template <class C, class A>
int32_t TString<C, A>::ToInt() const {
    return int32_t(std::atoi(this->m_data));
}

template <class C, class A>
double TString<C, A>::ToFloat() const {
    return std::strtod(this->m_data, nullptr);
}

template <class C, class A>
bool TString<C, A>::ToBool() const {
    if (m_length == 0) return false;
    // The first character decides for 0, 1, J, Y, j and y: "yes" is true and "0x1" false. Anything
    // else must be "true" in any case, so "2" and "false" are false.
    switch (this->m_data[0]) {
    case '0': return false;
    case '1':
    case 'J':
    case 'Y':
    case 'j':
    case 'y': return true;
    default: return EqualsNoCase("true", 4);
    }
}

template <class C, class A>
bool TString<C, A>::LoadFile(const char* path) {
    Clear();
    if (!path) return false;
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    struct stat st;
    // Only regular, non-empty files no longer than kMaxLength are read; an empty file fails.
    bool ok = fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && uint64_t(st.st_size) <= kMaxLength;
    uint32_t size = ok ? uint32_t(st.st_size) : 0;
    int mark = 0;  // 0 none, 1 little-endian, 2 big-endian
    if (ok && size >= 2) {
        unsigned char bom[2];
        if (std::fread(bom, 1, 2, f) != 2) {
            ok = false;
        } else if (bom[0] == 0xFF && bom[1] == 0xFE) {
            mark = 1;
        } else if (bom[0] == 0xFE && bom[1] == 0xFF) {
            mark = 2;
        } else {
            // No byte-order mark: rewinding keeps the first two bytes as text.
            std::rewind(f);
        }
    }
    if (ok) {
        const uint32_t bytes = mark ? size - 2 : size;
        ok = MakeRoom(bytes) && std::fread(this->m_data, 1, bytes, f) == bytes;
        if (ok) {
            m_length = bytes;
            if (mark) {
                // Keep the low byte of each 16-bit unit; an odd trailing byte is dropped.
                const uint32_t units = bytes / 2;
                // Keeps one byte per 16-bit unit. Little-endian "A\0B\0" takes the even offsets
                // and gives "AB"; big-endian "\0A\0B" takes the odd ones. Units above 255 keep
                // only their low byte.
                const uint32_t low = mark == 1 ? 0 : 1;
                for (uint32_t i = 0; i < units; ++i) this->m_data[i] = this->m_data[2 * i + low];
                m_length = units;
            }
            if (this->m_capacity != 0) this->m_data[m_length] = 0;
        }
    }
    std::fclose(f);
    // Any failure leaves the string empty, never holding part of the file.
    if (!ok) Clear();
    return ok;
}

template <class C, class A>
bool TString<C, A>::SaveFile(const char* path) const {
    if (!path) return false;
    // Writes exactly m_length bytes, without the terminator.
    return WriteFileAtomic(path, this->m_data, m_length);
}

// Only the char string with 32-byte steps is compiled from these definitions.
template class TString<char, AllocPolicy_Malloc<char, 32>>;
