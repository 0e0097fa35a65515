/*
 * Builds each entry on the heap without throwing, copies both strings into it and hands the
 * pointer to the array. Lookups scan the entries in insertion order and fall back to one shared
 * empty string.
 */
#include "engine/core/StringPairs.h"

#include <cstring>
#include <new>

uint32_t StringPairs::AddEntry(StringPairs_Entry* entry) {
    // Array::Add reports 0 when it could not store the pointer; the entry is deleted here, since
    // the array did not take it.
    const uint32_t n = Array::Add(entry);
    if (n == 0) delete entry;
    return n;
}

uint32_t StringPairs::Add(const char* name, const char* value) {
    StringPairs_Entry* e = new (std::nothrow) StringPairs_Entry;
    if (!e) return 0;
    e->name.Set(name);
    e->value.Set(value);
    return AddEntry(e);
}

uint32_t StringPairs::Add(const StringDyn& name, const StringDyn& value) {
    StringPairs_Entry* e = new (std::nothrow) StringPairs_Entry;
    if (!e) return 0;
    e->name.Set(name);
    e->value.Set(value);
    return AddEntry(e);
}

const StringDyn& StringPairs::Find(const char* name) const {
    if (!name) return Empty();
    return Find(name, uint32_t(std::strlen(name)));
}

const StringDyn& StringPairs::Find(const char* name, uint32_t length) const {
    for (uint32_t i = 0; i < Count(); ++i) {
        const StringPairs_Entry* e = Get(i);
        if (e && e->name.EqualsNoCase(name, length)) return e->value;
    }
    return Empty();
}

const StringDyn& StringPairs::Empty() {
    static const StringDyn empty;
    return empty;
}
