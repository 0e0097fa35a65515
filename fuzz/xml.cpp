// Reads arbitrary bytes with the XML reader, through a reader that follows the
// conditional-section protocol and looks attributes up, as the engine's readers do,
// and checks that the reader's events equal those of the slow per-character
// reference used by the tests. The first byte picks the keep-whitespace mode and
// the display the conditions see.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/core/DisplayMetrics.h"
#include "engine/core/SimpleXML.h"
#include "tests/engine/core/XmlRecorder.h"
#include "tests/engine/core/XmlReference.h"

namespace {

class Reader : public SimpleXML {
public:
    explicit Reader(bool keep) { SetKeepWhitespace(keep); }
    uint32_t elements = 0;
    uint32_t bytes = 0;
    int depth = 0;

    bool OnElementStart(const StringDyn& name, StringPairs& attributes) override {
        EnterCondition(name, attributes.Find("value"));
        if (!IsActive()) return true;
        ++elements;
        ++depth;
        for (uint32_t i = 0; i < attributes.Count(); ++i) bytes += attributes.Value(i).Length();
        return true;
    }
    bool OnElementEnd(const StringDyn& name) override {
        LeaveCondition(name);
        if (IsActive()) --depth;
        return true;
    }
    bool OnText(const StringDyn& text) override {
        bytes += text.Length();
        return true;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const int kDisplays[][2] = {{1024, 768}, {1920, 1080}, {480, 320}, {960, 640}};
    const int* d = kDisplays[data[0] & 3];
    DisplayMetrics::Publish(d[0], d[1], 1.0f);

    std::vector<char> text(data + 1, data + size);
    text.push_back('\0');
    Reader reader((data[0] & 4) != 0);
    if (!reader.Parse(text.data())) abort();  // only a null text may fail
    // The reader must be usable again after any text.
    reader.Parse(text.data());
    reader.ReleaseBuffers();
    reader.Parse("<a b='c'/>");

    XmlRecorder recorder;
    recorder.SetKeepWhitespace((data[0] & 4) != 0);
    XmlReference reference;
    reference.keepWhitespace = (data[0] & 4) != 0;
    if (recorder.Read(text.data()) != reference.Read(std::string(text.data()))) abort();
    return 0;
}
