#pragma once
// An insertion-ordered list of name/value strings (XML attributes and the like).

#include "engine/core/Array.h"
#include "engine/core/StringDyn.h"

struct StringPairs_Entry {
    StringDyn name;
    StringDyn value;
};

class StringPairs : public Array<StringPairs_Entry*, DeletePolicy_Delete, UniquePolicy_UniqueDontCare,
                                 AllocPolicy_Malloc<StringPairs_Entry*, 32>> {
public:
    // Appends copies of both strings. Returns the new count, 0 when out of memory.
    uint32_t Add(const char* name, const char* value);
    uint32_t Add(const StringDyn& name, const StringDyn& value);

    const StringDyn& Name(uint32_t index) const { return Get(index)->name; }
    const StringDyn& Value(uint32_t index) const { return Get(index)->value; }

    // The value of the first entry whose name equals `name` ignoring ASCII case
    // (lengths must match). An absent name gives one shared, permanently empty
    // string, never null; a lookup never changes the list.
    const StringDyn& Find(const char* name) const;
    const StringDyn& Find(const char* name, uint32_t length) const;
    const StringDyn& Find(const StringDyn& name) const { return Find(name.CStr(), name.Length()); }

    // The shared empty result of Find.
    static const StringDyn& Empty();

private:
    uint32_t AddEntry(StringPairs_Entry* entry);
};
