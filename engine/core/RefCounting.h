#pragma once
// Reference-counted base for shared resources, and the smart pointer over it.
// Counts are plain integers: the engine is single-threaded.

#include <cstdint>

class RefCounting {
public:
    // The creator owns the first reference.
    RefCounting() = default;
    virtual ~RefCounting() = default;
    RefCounting(const RefCounting&) = delete;
    RefCounting& operator=(const RefCounting&) = delete;

    void AddRef() { ++m_refCount; }
    // Drops one reference; the object destroys itself when none is left.
    void Release() {
        if (--m_refCount < 1) delete this;
    }
    int32_t RefCount() const { return m_refCount; }

private:
    int32_t m_refCount = 1;
};

// Holds one counted reference to a RefCounting object; never deletes directly.
template <class T>
class SmartPointer {
public:
    SmartPointer() = default;
    // Takes an additional reference to p (the caller keeps its own).
    explicit SmartPointer(T* p) { Set(p); }
    SmartPointer(const SmartPointer& other) { Set(other.m_ptr); }
    SmartPointer& operator=(const SmartPointer& other) {
        Set(other.m_ptr);
        return *this;
    }
    ~SmartPointer() { Reset(); }

    void Set(T* p) {
        if (p == m_ptr) return;
        // Take the new reference before dropping the old one, in case the old
        // object is what keeps the new one alive.
        if (p) p->AddRef();
        T* old = m_ptr;
        m_ptr = p;
        if (old) old->Release();
    }
    void Reset() {
        T* old = m_ptr;
        m_ptr = nullptr;
        if (old) old->Release();
    }
    T* Get() const { return m_ptr; }
    T* operator->() const { return m_ptr; }
    T& operator*() const { return *m_ptr; }
    bool IsSet() const { return m_ptr != nullptr; }
    explicit operator bool() const { return m_ptr != nullptr; }

private:
    T* m_ptr = nullptr;
};
