#pragma once
// Reads OBJ, MTL and hierarchy text into a model tree.
//
// Lines are told apart by the byte sum of their first token (o 111, v 118, vt 234, vn 228, f 102,
// usemtl 666, mtllib 644, newmtl 663, Kd 175, Ns 193, map_Kd 588, bump 436, and for the hierarchy
// file - 45, parent 650, root 452, del 309). Data of one kind is written from the start of the
// object's arrays each time a block of such lines begins, so each kind comes in one block per
// object. Nothing read from the file can index past what the object's own line counts allow.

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

private:
    struct Corner {
        unsigned short position, normal, texCoord;
    };

    void EndRun(int keyword);
    void StartObject(const char* name, const char* lineEnd, const char* textEnd);
    void ReadFace(const char* p, const char* end);
    void BuildMesh();
    void ReadMaterialLibrary(const char* name, const char* end, const char* path);
    Mesh* FindInPool(uint32_t key) const;
    Material* FindMaterial(uint32_t key) const;
    void FreeObjectArrays();

    Model* m_root;
    Model* m_model;
    Mesh* m_mesh = nullptr;          // the object being read; owned until it joins the root
    Material* m_material = nullptr;  // borrowed from the list
    Array<Material*, DeletePolicy_Release> m_materials;
    Array<Mesh*, DeletePolicy_Release> m_pool;

    bool m_hasPositions = false, m_hasNormals = false, m_hasTexCoords = false;
    int m_count[3] = {0, 0, 0};  // positions, normals, texture coordinates of the object
    int m_base[3] = {1, 1, 1};   // first OBJ index of the object, per kind
    float* m_positions = nullptr;
    float* m_normals = nullptr;
    float* m_texCoords = nullptr;
    Corner* m_corners = nullptr;
    int m_faceCapacity = 0;  // f lines of the object
    int m_faces = 0;         // triangles read in the current run
    int m_keyword = 0;       // byte sum of the previous line's keyword
    int m_write = 0;         // write position within the current run
    bool m_inFaceRun = false;
    int m_depth = 0;  // nesting of material libraries read by this parser
};
