#pragma once
// A private temporary folder for one test, removed afterwards.

#include <cstdlib>
#include <string>

class TestFolder {
public:
    TestFolder() {
        char tmpl[] = "/tmp/korvane-test-XXXXXX";
        if (mkdtemp(tmpl)) path_ = tmpl;
    }
    ~TestFolder() {
        if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
    }
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};
