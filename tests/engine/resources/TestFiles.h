#pragma once
// Small helpers shared by the resource tests: whole-file reads and an independent reference
// decode through ImageMagick's convert (installed with the project's packages).

#include <cstdio>
#include <string>
#include <vector>

namespace testfiles {
inline std::vector<unsigned char> Read(const std::string& path) {
    std::vector<unsigned char> bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return bytes;
    unsigned char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
    return bytes;
}

inline bool Write(const std::string& path, const std::vector<unsigned char>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// RGBA bytes of an image as ImageMagick decodes it, with 8 bits per sample.
inline std::vector<unsigned char> ReferenceRGBA(const std::string& path, int& width, int& height) {
    std::vector<unsigned char> out;
    width = height = 0;
    std::string size = "identify -format '%w %h' '" + path + "[0]' 2>/dev/null";
    if (FILE* p = popen(size.c_str(), "r")) {
        if (std::fscanf(p, "%d %d", &width, &height) != 2) width = height = 0;
        pclose(p);
    }
    std::string cmd = "convert '" + path + "[0]' -depth 8 rgba:- 2>/dev/null";
    if (FILE* p = popen(cmd.c_str(), "r")) {
        unsigned char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.insert(out.end(), buf, buf + n);
        pclose(p);
    }
    return out;
}

inline std::string Data(const std::string& name) {
    return std::string(KORVANE_TEST_DATA) + "/resources/" + name;
}
}  // namespace testfiles
