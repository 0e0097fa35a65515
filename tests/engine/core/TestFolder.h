#pragma once
// A private temporary folder for one test, removed afterwards.

#include "tests/TempFolder.h"
#include <cstdlib>
#include <string>

class TestFolder {
public:
    TestFolder() { path_ = testtmp::MakeFolder("test"); }
    ~TestFolder() {
        if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
    }
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};
