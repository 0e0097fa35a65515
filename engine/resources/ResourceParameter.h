#pragma once
// One named parameter of a registry entry, as res.xml gives it. Names and keyword values are
// kept as name hashes so that objects compare them without text; the text stays for numbers.

#include "engine/core/NameHash.h"
#include "engine/core/StringDyn.h"

#include <stdint.h>

struct ResourceParameter {
    uint32_t key = 0;        // name hash of the parameter's name; 0 marks an unused slot
    uint32_t valueHash = 0;  // name hash of the value text
    StringDyn value;

    void Set(uint32_t k, const char* text) {
        key = k;
        value.Set(text);
        valueHash = NameHash(value.CStr());
    }
    void Empty() {
        key = 0;
        valueHash = 0;
        value.Clear();
    }
};

enum {
    Resource_ParameterSlots = 8,
};
