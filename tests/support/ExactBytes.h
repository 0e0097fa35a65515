#pragma once
// Bytes for decoders in a heap block of exactly their length. A std::string or a vector keeps
// spare capacity (and a string its terminator) after the data, so a read one past the end lands
// in memory the test owns and goes unseen; here it lands outside the block, where the sanitizer
// build reports it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace testbytes {

class ExactBytes {
public:
    ExactBytes(const void* data, size_t size) : size_(size), bytes_(new uint8_t[size]) {
        if (size) std::memcpy(bytes_.get(), data, size);
    }
    explicit ExactBytes(const std::string& s) : ExactBytes(s.data(), s.size()) {}
    const uint8_t* data() const { return bytes_.get(); }
    uint8_t* data() { return bytes_.get(); }
    size_t size() const { return size_; }

private:
    size_t size_;
    std::unique_ptr<uint8_t[]> bytes_;
};

// A block of `size` bytes, all `fill`: an exact destination.
inline ExactBytes Blank(size_t size, uint8_t fill = 0xEE) {
    return ExactBytes(std::string(size, char(fill)));
}

// A text of `size` characters and its terminator, nothing after it: for readers of C strings.
inline ExactBytes ExactText(const std::string& text, size_t size) {
    std::string t = text.substr(0, size);
    return ExactBytes(t.c_str(), t.size() + 1);
}

// Calls decode(ExactBytes) for every cut of `whole`, from no byte to all of them.
template <class Decode>
void ForEveryCut(const std::string& whole, Decode decode) {
    for (size_t n = 0; n <= whole.size(); n++) decode(ExactBytes(whole.data(), n));
}

}  // namespace testbytes
