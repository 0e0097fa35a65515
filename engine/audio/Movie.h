#pragma once
// A video named in res.xml (group "movies"). The game never plays one; a movie only remembers
// its file once the file is known to be readable, so a layout can refer to it by name.
#include "engine/core/RefCounting.h"
#include "engine/core/StringDyn.h"
#include "engine/resources/ResourceParameter.h"

class Movie : public RefCounting {
public:
    explicit Movie(int key);
    ~Movie() override;
    // Movies take no parameters.
    void SetParameters(const ResourceParameter*, int) {}
    // Prepares the movie for its file; false for an empty or unreadable path.
    bool Open(const char* path);
    void Close();
    bool IsOpen() const { return open_; }
    int Key() const { return key_; }
    const StringDyn& Path() const { return path_; }

private:
    int key_;
    StringDyn path_;
    bool open_ = false;
};
