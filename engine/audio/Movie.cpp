/*
 * Movie keeps a path only after fopen has opened it for reading and closed it again. Open first
 * forgets any earlier file, and Close resets the state.
 */
#include "engine/audio/Movie.h"

#include <cstdio>

Movie::Movie(int key) : key_(key) {}

Movie::~Movie() {
    Close();
}

bool Movie::Open(const char* path) {
    Close();
    if (path == nullptr || path[0] == 0) return false;
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return false;
    std::fclose(f);
    path_.Set(path);
    open_ = true;
    return true;
}

void Movie::Close() {
    open_ = false;
    path_.Clear();
}
