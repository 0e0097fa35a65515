/*
 * Loads a model tree from OBJ text through WavefrontParser, which fills this model's meshes and
 * sub-models and then applies a hierarchy file found from the full path. After parsing, a non-zero
 * scale parameter multiplies every vertex position in the tree, visiting each mesh at most once
 * even when several models share it.
 */
#include "engine/resources/Model.h"

#include "engine/core/FileData.h"
#include "engine/resources/WavefrontParser.h"

Model::Model(uint32_t key) : key(key) {}

void Model::SetParameters(const ResourceParameter* params, int count) {
    for (int i = 0; params && i < count; ++i)
        if (params[i].key == NameHash("scale")) scale = (float)params[i].value.ToFloat();
}

bool Model::LoadFromData(FileData* data) {
    if (!data || !data->Data() || data->Size() == 0) return false;
    return LoadFromText(reinterpret_cast<const char*>(data->Data()), data->Size(), data->FullPath().CStr());
}

bool Model::LoadFromText(const char* text, size_t length, const char* fullPath) {
    if (!text) return false;
    {
        WavefrontParser parser(this);
        parser.Parse(text, length, fullPath);
        parser.ApplyHierarchy(fullPath);
    }
    // A scale of 0 is the default and means no scaling, so positions stay exactly as read.
    if (scale != 0.0f) ScaleAll(scale);
    return true;
}

void Model::ScaleAll(float factor) {
    // A mesh that a hierarchy file placed in more than one model is scaled once.
    Array<Mesh*, DeletePolicy_NoDelete> done;
    ScaleTree(factor, done);
}

void Model::ScaleTree(float factor, Array<Mesh*, DeletePolicy_NoDelete>& done) {
    const VLVec3 v = {factor, factor, factor};
    for (uint32_t i = 0; i < meshes.Count(); ++i) {
        Mesh* mesh = meshes[i];
        bool seen = false;
        // Linear search of the visited list: a mesh shared by two models is scaled on its first
        // visit only, so a factor of 2 never becomes 4.
        for (uint32_t k = 0; k < done.Count() && !seen; ++k) seen = done[k] == mesh;
        if (seen || !mesh->vertices) continue;
        mesh->vertices->ScalePositions(v);
        done.Add(mesh);
    }
    for (uint32_t i = 0; i < subModels.Count(); ++i) subModels[i]->ScaleTree(factor, done);
}
