#pragma once
// Growable array whose ownership of its elements is part of its type.
//
// Elements are either plain values (trivially copyable: the storage moves through
// realloc) or pointers. The delete policy says what happens to an element that
// leaves through RemoveAt, Reset, Clear or destruction; elements leave last first.
// Storage grows by exactly one step (32 elements) when an element must be added to
// a full array; a failed growth leaves the array exactly as it was and returns 0.

#include "engine/core/StringDyn.h"

#include <cstring>
#include <type_traits>

// The array owns its objects and destroys them through their virtual destructor.
struct DeletePolicy_Delete {
    template <class T>
    static void Leave(T& element) {
        static_assert(std::is_pointer<T>::value, "DeletePolicy_Delete holds pointers");
        delete element;
    }
};

// The array holds one counted reference per element (RefCounting objects).
struct DeletePolicy_Release {
    template <class T>
    static void Leave(T& element) {
        static_assert(std::is_pointer<T>::value, "DeletePolicy_Release holds pointers");
        if (element) element->Release();
    }
};

// The array only refers to its elements (values or borrowed pointers).
struct DeletePolicy_NoDelete {
    template <class T>
    static void Leave(T&) {}
};

// Duplicates are admitted: Add and Insert never search.
struct UniquePolicy_UniqueDontCare {};

template <class T, class DeletePolicy = DeletePolicy_NoDelete, class UniquePolicy = UniquePolicy_UniqueDontCare,
          class Alloc = AllocPolicy_Malloc<T, 32>>
class Array {
    static_assert(std::is_trivially_copyable<T>::value,
                  "Array elements move with realloc: use values without owned resources, or pointers");

public:
    Array() = default;
    virtual ~Array() { Clear(); }
    Array(const Array&) = delete;
    Array& operator=(const Array&) = delete;

    uint32_t Count() const { return m_count; }
    uint32_t Capacity() const { return m_store.Capacity(); }
    T& Get(uint32_t index) { return m_store.Data()[index]; }
    const T& Get(uint32_t index) const { return m_store.Data()[index]; }
    T& operator[](uint32_t index) { return m_store.Data()[index]; }
    const T& operator[](uint32_t index) const { return m_store.Data()[index]; }
    T GetChecked(uint32_t index) const { return index < m_count ? m_store.Data()[index] : T(); }
    T* Data() { return m_store.Data(); }
    const T* Data() const { return m_store.Data(); }

    // Appends; returns the new count, or 0 (array unchanged) when it cannot grow.
    uint32_t Add(const T& element) {
        if (m_count == m_store.Capacity() && !m_store.Grow()) return 0;
        m_store.Data()[m_count++] = element;
        return m_count;
    }

    // Inserts before index; an index at or past the count appends.
    uint32_t Insert(uint32_t index, const T& element) {
        if (index >= m_count) return Add(element);
        if (m_count == m_store.Capacity() && !m_store.Grow()) return 0;
        T* data = m_store.Data();
        std::memmove(static_cast<void*>(data + index + 1), static_cast<const void*>(data + index),
                     size_t(m_count - index) * sizeof(T));
        data[index] = element;
        return ++m_count;
    }

    // Takes the element out first and then applies the policy, so a destructor that
    // looks at this array sees it consistent.
    void RemoveAt(uint32_t index) {
        if (index >= m_count) return;
        T element = m_store.Data()[index];
        DetachAt(index);
        DeletePolicy::Leave(element);
    }

    void DetachAt(uint32_t index) {
        if (index >= m_count) return;
        T* data = m_store.Data();
        std::memmove(static_cast<void*>(data + index), static_cast<const void*>(data + index + 1),
                     size_t(m_count - index - 1) * sizeof(T));
        --m_count;
    }

    T Pop() {
        if (m_count == 0) return T();
        return m_store.Data()[--m_count];
    }

    // Applies the policy to every element, last first; storage kept.
    void Reset() {
        while (m_count > 0) {
            T element = m_store.Data()[--m_count];
            DeletePolicy::Leave(element);
        }
    }

    // As Reset, then frees the storage.
    void Clear() {
        Reset();
        m_store.Release();
    }

private:
    class Store : public Alloc {
    public:
        T* Data() const { return this->m_data; }
        bool Grow() {
            const uint32_t cap = this->m_capacity;
            if (cap > 0xFFFFFFFFu - Alloc::kStep) return false;
            return this->ReallocStorage(cap + Alloc::kStep);
        }
        void Release() { this->FreeStorage(nullptr); }
    };

    Store m_store;
    uint32_t m_count = 0;
};
