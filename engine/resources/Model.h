#pragma once
// Models read from Wavefront OBJ files: a tree of models holding meshes with materials. Mesh
// vertices live in vertex lists, material maps are textures from the resource registry. This
// system loads models with the layouts that name them; drawing them is left to a renderer that
// consumes this data.

#include "engine/core/Array.h"
#include "engine/core/RefCounting.h"
#include "engine/resources/ResourceParameter.h"
#include "engine/resources/Texture.h"
#include "engine/resources/VertexList.h"

#include <stddef.h>
#include <stdint.h>

class FileData;

// An owned array of vertex indices.
template <typename T>
class IndexList {
public:
    IndexList() {}
    ~IndexList() { delete[] m_data; }
    IndexList(const IndexList&) = delete;
    IndexList& operator=(const IndexList&) = delete;

    bool Allocate(int count) {
        delete[] m_data;
        m_data = count > 0 ? new T[count] : nullptr;
        m_count = count > 0 ? count : 0;
        return true;
    }
    int Count() const { return m_count; }
    T* Data() { return m_data; }
    const T* Data() const { return m_data; }
    T& operator[](int i) { return m_data[i]; }
    const T& operator[](int i) const { return m_data[i]; }

private:
    T* m_data = nullptr;
    int m_count = 0;
};

class Material : public RefCounting {
public:
    explicit Material(uint32_t key) : key(key) {}
    uint32_t key;
    float diffuse[4] = {1, 1, 1, 1};
    float specular[4] = {1, 1, 1, 1};
    float shininess = 128.0f;
    SmartPointer<Texture> diffuseMap;
    SmartPointer<Texture> bumpMap;
    float opacity = 1.0f;
};

class Mesh : public RefCounting {
public:
    explicit Mesh(uint32_t key) : key(key) {}
    ~Mesh() override { delete vertices; }
    uint32_t key;
    VertexListBase* vertices = nullptr;  // owned; one of the four 3D layouts
    IndexList<unsigned short> indices;   // three per triangle
    SmartPointer<Material> material;
    bool hasTexCoords = false, hasNormals = false;
};

class Model : public RefCounting {
public:
    explicit Model(uint32_t key);
    virtual void SetParameters(const ResourceParameter* params, int count);

    // Parses the file as OBJ (its full path locates the MTL library and the hierarchy file),
    // then scales every position of the tree when the scale parameter is not 0.
    bool LoadFromData(FileData* data);
    bool LoadFromText(const char* text, size_t length, const char* fullPath);

    // Multiplies the positions of every mesh here and in all sub-models (each mesh once).
    void ScaleAll(float factor);

    uint32_t key;
    Array<Mesh*, DeletePolicy_Release> meshes;
    Array<Model*, DeletePolicy_Release> subModels;
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float scale = 0.0f;

private:
    void ScaleTree(float factor, Array<Mesh*, DeletePolicy_NoDelete>& done);
};
