#pragma once
// Private folders for tests: made under $TMPDIR (else /tmp) with a name no other process can
// have, so test programs running side by side never share or remove each other's files.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace testtmp {

// A new, empty folder "<TMPDIR>/korvane-<tag>-XXXXXX". A test cannot go on without its folder (an
// empty path would send its files, or its clean-up, to the root), so failing to make one ends the
// program with the reason.
inline std::string MakeFolder(const char* tag) {
    const char* base = std::getenv("TMPDIR");
    const std::string pattern =
        std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/korvane-" + tag + "-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    if (mkdtemp(name.data()) == nullptr) {
        std::fprintf(stderr, "cannot make a test folder %s: %s\n", pattern.c_str(), std::strerror(errno));
        std::abort();
    }
    return std::string(name.data());
}

}  // namespace testtmp
