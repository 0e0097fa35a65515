#pragma once
// Private folders for tests: made under $TMPDIR (else /tmp) with a name no other process can
// have, so test programs running side by side never share or remove each other's files.
#include <cstdlib>
#include <string>
#include <vector>

namespace testtmp {

// A new, empty folder "<TMPDIR>/korvane-<tag>-XXXXXX"; an empty text when none can be made.
inline std::string MakeFolder(const char* tag) {
    const char* base = std::getenv("TMPDIR");
    const std::string pattern =
        std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/korvane-" + tag + "-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    return mkdtemp(name.data()) != nullptr ? std::string(name.data()) : std::string();
}

}  // namespace testtmp
