// The XML reader against expat on the same layout-like text (a few MB of nested
// elements with many attributes, entity references, text and comments), both with
// callbacks that do nothing. Prints the speed ratio expat time / our time: 1.0 or
// more means our reader is at least as fast.

#include <benchmark/benchmark.h>
#include <expat.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>

#include "engine/core/SimpleXML.h"

namespace {

void Attr(std::string& out, const char* name, const std::string& value) {
    out += ' ';
    out += name;
    out += "=\"";
    out += value;
    out += '"';
}

std::string Number(std::mt19937& rng) {
    char b[32];
    std::snprintf(b, sizeof(b), "%.4f", double(rng() % 100000) / 100000.0);
    return b;
}

void Item(std::string& out, std::mt19937& rng, int depth, int& count) {
    static const char* const kTypes[] = {"button", "image", "text", "slider", "group"};
    static const char* const kWords[] = {
        "Play", "Options", "Scores &amp; Medals", "Quit", "&lt;Back&gt;", "Sound &#38; Music", "Story", "How to play"};
    const int id = count++;
    out.append(size_t(depth) * 2, ' ');
    out += "<item";
    Attr(out, "name", "item_" + std::to_string(id));
    Attr(out, "type", kTypes[rng() % 5]);
    Attr(out, "x", Number(rng));
    Attr(out, "y", Number(rng));
    Attr(out, "w", Number(rng));
    Attr(out, "h", Number(rng));
    Attr(out, "color", "#" + std::to_string(100000 + rng() % 899999));
    Attr(out, "font", "menu_font");
    Attr(out, "text", kWords[rng() % 8]);
    Attr(out, "anim", "pulse_in_out");
    Attr(out, "onclick", "pushed=" + std::to_string(id % 7));
    if (depth < 5 && rng() % 3 == 0) {
        out += ">\n";
        const int children = 1 + int(rng() % 4);
        for (int i = 0; i < children; ++i) Item(out, rng, depth + 1, count);
        out.append(size_t(depth) * 2, ' ');
        out += "</item>\n";
    } else {
        out += "/>\n";
    }
}

std::string MakeLayout(size_t targetBytes) {
    std::mt19937 rng(7);
    std::string out = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<layout name=\"menu\" fit=\"1\">\n";
    int count = 0;
    while (out.size() < targetBytes) {
        out += "  <!-- page section " + std::to_string(count) + " -->\n";
        out += "  <os value=\"wide\">\n";
        for (int i = 0; i < 8; ++i) Item(out, rng, 2, count);
        out += "  </os>\n  <notos value=\"small\">\n";
        for (int i = 0; i < 4; ++i) Item(out, rng, 2, count);
        out += "  </notos>\n  <caption>Press fire &amp; enjoy the game</caption>\n";
    }
    out += "</layout>\n";
    return out;
}

const std::string& Text() {
    static const std::string text = MakeLayout(4u << 20);
    return text;
}

std::map<std::string, double> g_secondsPerIteration;

void CountBytes(benchmark::State& state) {
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Text().size()));
}

void BM_SimpleXML(benchmark::State& state) {
    const std::string& text = Text();
    SimpleXML reader;
    for (auto _ : state) benchmark::DoNotOptimize(reader.Parse(text.c_str()));
    CountBytes(state);
}

void XMLCALL ExpatStart(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL ExpatEnd(void*, const XML_Char*) {}
void XMLCALL ExpatText(void*, const XML_Char*, int) {}

void BM_Expat(benchmark::State& state) {
    const std::string& text = Text();
    for (auto _ : state) {
        XML_Parser p = XML_ParserCreate(nullptr);
        XML_SetElementHandler(p, ExpatStart, ExpatEnd);
        XML_SetCharacterDataHandler(p, ExpatText);
        const XML_Status ok = XML_Parse(p, text.data(), int(text.size()), 1);
        if (ok != XML_STATUS_OK) state.SkipWithError(XML_ErrorString(XML_GetErrorCode(p)));
        XML_ParserFree(p);
    }
    CountBytes(state);
}

// Both readers must see the same elements and attributes in the text, or the
// comparison would be meaningless.
struct CountingReader : SimpleXML {
    long elements = 0, attributes = 0;
    bool OnElementStart(const StringDyn&, StringPairs& a) override {
        ++elements;
        attributes += long(a.Count());
        return true;
    }
};

void XMLCALL CountStart(void* user, const XML_Char*, const XML_Char** atts) {
    long* counts = static_cast<long*>(user);
    ++counts[0];
    for (; *atts; atts += 2) ++counts[1];
}

bool SameView() {
    CountingReader ours;
    ours.Parse(Text().c_str());
    long counts[2] = {0, 0};
    XML_Parser p = XML_ParserCreate(nullptr);
    XML_SetUserData(p, counts);
    XML_SetElementHandler(p, CountStart, ExpatEnd);
    const bool ok = XML_Parse(p, Text().data(), int(Text().size()), 1) == XML_STATUS_OK;
    XML_ParserFree(p);
    std::printf("elements/attributes: SimpleXML %ld/%ld, expat %ld/%ld\n", ours.elements, ours.attributes, counts[0],
                counts[1]);
    return ok && ours.elements == counts[0] && ours.attributes == counts[1];
}

BENCHMARK(BM_SimpleXML)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Expat)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Console output as usual, plus the time per run of each benchmark for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.iterations > 0 && !r.error_occurred)
                // Processor time: the machine may be shared with other work.
                g_secondsPerIteration[r.run_name.function_name] = r.cpu_accumulated_time / double(r.iterations);
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::printf("layout text: %zu bytes\n", Text().size());
    if (!SameView()) {
        std::printf("the readers disagree about the text\n");
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = g_secondsPerIteration["BM_SimpleXML"];
    const double expat = g_secondsPerIteration["BM_Expat"];
    if (ours > 0 && expat > 0) {
        std::printf("processor time: SimpleXML %.1f MB/s, expat %.1f MB/s\n", double(Text().size()) / ours / 1e6,
                    double(Text().size()) / expat / 1e6);
        std::printf("ratio expat/SimpleXML = %.2f (goal >= 1.0)\n", expat / ours);
    }
    benchmark::Shutdown();
    return 0;
}
