#pragma once
// Reads OBJ, MTL and hierarchy text into a model tree.
//
// Lines are told apart by the byte sum of their first token (o 111, v 118, vt 234, vn 228, f 102,
// usemtl 666, mtllib 644, newmtl 663, Kd 175, Ns 193, map_Kd 588, bump 436, and for the hierarchy
// file - 45, parent 650, root 452, del 309); other lines (comments, s, g, blank lines) are skipped.
// Files as exporters write them are read: positions, normals and texture coordinates count
// through the whole file (negative indices count back from the latest line), faces before any o
// line form the mesh "default", and a change of material inside an object starts a new mesh of
// the same name. A face naming data the file does not have is dropped.

#include "engine/core/Array.h"
#include "engine/resources/Model.h"

#include <stddef.h>
#include <stdint.h>

class WavefrontParser {
public:
    explicit WavefrontParser(Model* root);
    ~WavefrontParser();
    WavefrontParser(const WavefrontParser&) = delete;
    WavefrontParser& operator=(const WavefrontParser&) = delete;

    // Parses one text; path is the file's full path (for mtllib and the hierarchy file). Never
    // fails once there is text: lines of an unexpected shape are read as far as they go.
    void Parse(const char* text, size_t length, const char* path);
    // After an OBJ: tries the hierarchy file (the path with "hir" after its last '.').
    void ApplyHierarchy(const char* path);
    // The same with the hierarchy text in hand: the root's meshes become the pool that the
    // text's lines place into the tree; meshes no line places are released.
    void ApplyHierarchyText(const char* text, size_t length, const char* path);

    // The largest mesh: its indices are 16-bit.
    enum { MaxVertices = 65536 };

    // Faces before the first o line belong to a mesh of this name.
    static constexpr const char* DefaultObject = "default";

private:
    struct Corner {
        int position, normal, texCoord;  // 0-based within the file's data of each kind; -1 = none
    };

    void CountData(const char* p, const char* end);
    int Resolve(long index, int kind) const;
    void ReadFace(const char* p, const char* end);
    void BuildMesh();
    void ReadMaterialLibrary(const char* name, const char* end, const char* path);
    Mesh* FindInPool(uint32_t key) const;
    Material* FindMaterial(uint32_t key) const;

    Model* m_root;
    Model* m_model;
    Mesh* m_mesh = nullptr;          // the object being read; owned until it joins the root
    Material* m_material = nullptr;  // borrowed from the list
    Array<Material*, DeletePolicy_Release> m_materials;
    Array<Mesh*, DeletePolicy_Release> m_pool;

    // The file's positions, normals and texture coordinates: OBJ indices count through the whole
    // file, whatever object a line belongs to.
    float* m_data[3] = {nullptr, nullptr, nullptr};
    int m_capacity[3] = {0, 0, 0};  // lines of each kind in the text
    int m_have[3] = {0, 0, 0};      // lines of each kind read so far
    Corner* m_corners = nullptr;    // three per triangle of the mesh being read
    int m_cornerCount = 0, m_cornerCapacity = 0;
    int m_depth = 0;  // nesting of material libraries read by this parser
};
