// The score service's requests as the game sends them, for the server benchmarks.
#pragma once

#include "engine/core/StringDyn.h"
#include "engine/scores/Leaderboards.h"
#include "engine/scores/ScoreCatalog.h"

#include <string>

// The package value of a request text, packed with the default key.
inline std::string Package(const std::string& text) {
    StringDyn url;
    Leaderboards::BuildRequestUrl("", ScoreCatalog::kDefaultRequestKey, StringDyn(text.c_str()), url);
    const std::string u = url.CStr();
    return u.substr(u.find('=') + 1);
}

// libcurl's write callback into a std::string.
inline size_t Collect(char* d, size_t s, size_t n, void* out) {
    static_cast<std::string*>(out)->append(d, s * n);
    return s * n;
}
