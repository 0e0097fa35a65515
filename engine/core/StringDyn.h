#pragma once
// Growable 8-bit strings over a C-heap storage base.
//
// Storage grows in steps of 32 bytes through realloc; growth failure leaves the
// string unchanged (operations never throw). An empty string that owns no storage
// points at one shared, static zero byte, so CStr() never returns null.

#include <cstdarg>
#include <cstdint>
#include <cstdlib>

// Storage base shared by TString and Array: an element pointer and a capacity in
// elements. Capacity 0 means "no storage of our own" (the pointer may then be null
// or, for strings, the shared empty text); only owned storage is freed.
template <class T, unsigned Step>
class AllocPolicy_Malloc {
public:
    static const uint32_t kStep = Step;

    AllocPolicy_Malloc() = default;
    virtual ~AllocPolicy_Malloc() {
        if (m_capacity != 0) std::free(m_data);
    }
    AllocPolicy_Malloc(const AllocPolicy_Malloc&) = delete;
    AllocPolicy_Malloc& operator=(const AllocPolicy_Malloc&) = delete;

    uint32_t Capacity() const { return m_capacity; }

protected:
    // Resizes the owned storage to exactly `capacity` elements, keeping the content.
    // On failure nothing changes and false is returned. Storage that is not owned
    // (capacity 0) is never passed to realloc.
    bool ReallocStorage(uint32_t capacity) {
        if (capacity == 0) return false;
        const size_t bytes = size_t(capacity) * sizeof(T);
        if (bytes / sizeof(T) != capacity) return false;
        void* p = std::realloc(m_capacity != 0 ? static_cast<void*>(m_data) : nullptr, bytes);
        if (!p) return false;
        m_data = static_cast<T*>(p);
        m_capacity = capacity;
        return true;
    }
    // Frees owned storage and leaves `empty` (null or a shared sentinel) in its place.
    void FreeStorage(T* empty) {
        if (m_capacity != 0) std::free(m_data);
        m_data = empty;
        m_capacity = 0;
    }

    T* m_data = nullptr;
    uint32_t m_capacity = 0;
};

template <class C, class Alloc>
class TString : public Alloc {
public:
    TString();
    TString(const C* text);
    TString(const TString& other);
    TString& operator=(const TString& other) {
        Set(other);
        return *this;
    }
    TString& operator=(const C* text) {
        Set(text);
        return *this;
    }
    ~TString() override;

    // Assignment. A null or empty text empties the string; a text that points into
    // this string's own buffer is copied safely.
    void Set(const C* text);
    void Set(const C* text, uint32_t count);
    void Set(const TString& other);

    void Clear();  // length 0, storage kept
    void Free();   // storage freed, back to the shared empty text

    uint32_t Length() const { return m_length; }
    bool IsEmpty() const { return m_length == 0; }
    const C* CStr() const { return this->m_data; }
    C At(uint32_t index) const { return this->m_data[index]; }
    C& operator[](uint32_t index) { return this->m_data[index]; }
    C operator[](uint32_t index) const { return this->m_data[index]; }

    // Makes room for a text of `length` characters by the capacity rule; the
    // content is kept. Returns false when the storage cannot grow.
    bool Reserve(uint32_t length);
    // Writable buffer of Capacity() bytes for callers that fill a reserved string
    // and then call SetLength. Never null.
    C* Buffer() { return this->m_data; }
    // Below the capacity: sets the length and writes the terminator; otherwise nothing.
    void SetLength(uint32_t n);

    void Append(const C* text);
    void Append(const C* text, uint32_t count);
    void Append(const TString& other);
    void Append(C c);
    // Appends c unless the last character is c (or any character of `set`, when
    // given); an empty string always gets c.
    void AppendUnlessLast(C c, const C* set = nullptr);
    // Inserts text before `position`; a position at or past the end appends.
    void Insert(uint32_t position, const C* text);

    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void FormatV(const char* format, va_list args);
    void AppendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void AppendFormatV(const char* format, va_list args);

    void DropLast(uint32_t n);
    bool CutAtFirst(C c);
    bool CutAtLast(C c);
    bool CutAfterLast(C c);
    bool Contains(C c) const;
    void ReplaceChar(C a, C b);
    void ReplaceControlChars(C c);
    void ToUpper();
    void ToLower();

    bool Equals(const TString& other) const;
    bool EqualsNoCase(const TString& other) const;
    bool EqualsNoCase(const C* text, uint32_t length) const;
    int Compare(const C* text) const;
    int CompareNoCase(const C* text) const;
    bool EndsWith(const C* text) const;

    int32_t ToInt() const;
    double ToFloat() const;
    bool ToBool() const;

    // Replaces the content with a text file; UTF-16 files with a byte-order mark are
    // narrowed to their low bytes. False (and an empty string) on any failure.
    bool LoadFile(const char* path);
    // Writes the content's bytes to the file. The file is replaced atomically: a
    // failed write leaves any previous file as it was.
    bool SaveFile(const char* path) const;

private:
    static C* EmptyText() { return &s_emptyText; }
    bool MakeRoom(uint32_t length);
    bool OwnsPointer(const C* p) const {
        return this->m_capacity != 0 && p >= this->m_data && p < this->m_data + this->m_capacity;
    }
    void AppendFormatted(bool replace, const char* format, va_list args);

    uint32_t m_length = 0;
    // The shared empty text: only a zero is ever written here.
    static inline C s_emptyText = 0;
};

typedef TString<char, AllocPolicy_Malloc<char, 32>> StringDyn;

extern template class TString<char, AllocPolicy_Malloc<char, 32>>;
