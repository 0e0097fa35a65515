// Fuzzes the Wavefront reader: the input is OBJ text, optionally followed by a hierarchy text
// after a line "#hir"; material libraries in the text name files that do not exist.

#include "engine/resources/Model.h"
#include "engine/resources/WavefrontParser.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string hir;
    const size_t split = text.find("#hir\n");
    if (split != std::string::npos) {
        hir = text.substr(split + 5);
        text.resize(split);
    }
    Model* model = new Model(1);
    {
        WavefrontParser parser(model);
        parser.Parse(text.data(), text.size(), "/nonexistent/fuzz.obj");
        if (!hir.empty()) parser.ApplyHierarchyText(hir.data(), hir.size(), "/nonexistent/fuzz.hir");
    }
    model->ScaleAll(2.0f);
    // Every index must address a vertex of its mesh.
    for (uint32_t i = 0; i < model->meshes.Count(); ++i) {
        Mesh* m = model->meshes[i];
        for (int k = 0; k < m->indices.Count(); ++k)
            if (!m->vertices || m->indices[k] >= m->vertices->Count()) __builtin_trap();
    }
    model->Release();
    return 0;
}
