#include "engine/resources/WavefrontParser.h"

#include "engine/core/FileData.h"
#include "engine/core/NameHash.h"
#include "engine/core/StringDyn.h"
#include "engine/resources/Resources.h"

#include <stdlib.h>
#include <string.h>

namespace {
// Keywords by the byte sum of their token.
enum {
    kObject = 111,
    kPosition = 118,
    kTexCoord = 234,
    kNormal = 228,
    kFace = 102,
    kUseMaterial = 666,
    kMaterialLibrary = 644,
    kNewMaterial = 663,
    kDiffuse = 175,
    kShininess = 193,
    kDiffuseMap = 588,
    kBumpMap = 436,
    kHierMesh = 45,
    kHierParent = 650,
    kHierRoot = 452,
    kHierDelete = 309,
};

const int kMaxLibraryDepth = 4;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}
bool IsLineEnd(char c) {
    return c == '\n' || c == '\r';
}

const char* LineEnd(const char* p, const char* end) {
    while (p < end && *p != '\n') ++p;
    return p;
}

// Byte sum of the first token of a line; p moves past it and the blanks after it.
int Keyword(const char*& p, const char* end) {
    int sum = 0;
    while (p < end && !IsBlank(*p) && !IsLineEnd(*p)) sum += (unsigned char)*p++;
    while (p < end && IsBlank(*p)) ++p;
    return sum;
}

// Up to n floats separated by blanks, read as far as the line allows; missing ones stay.
void ReadFloats(const char* p, const char* end, float* out, int n) {
    char buf[64];
    for (int i = 0; i < n; ++i) {
        while (p < end && IsBlank(*p)) ++p;
        size_t len = 0;
        while (p < end && !IsBlank(*p) && !IsLineEnd(*p) && len < sizeof buf - 1) buf[len++] = *p++;
        if (len == 0) return;
        buf[len] = 0;
        char* stop = nullptr;
        const float v = strtof(buf, &stop);
        if (stop == buf) return;
        out[i] = v;
    }
}

// The name after a keyword, copied out of the line first so the hash never reads past it.
// It ends at a blank or control byte, or with a delimiter at that byte.
uint32_t NameAt(const char* p, const char* end, char delimiter = 0) {
    char buf[256];
    size_t n = 0;
    while (p + n < end && n < sizeof buf - 1) {
        buf[n] = p[n];
        ++n;
    }
    buf[n] = 0;
    return delimiter ? NameHashToDelimiter(buf, delimiter, 0) : NameHashToBlank(buf, 0);
}
}  // namespace

WavefrontParser::WavefrontParser(Model* root) : m_root(root), m_model(root) {}

WavefrontParser::~WavefrontParser() {
    if (m_mesh) m_mesh->Release();
    FreeObjectArrays();
}

void WavefrontParser::FreeObjectArrays() {
    free(m_positions);
    free(m_normals);
    free(m_texCoords);
    free(m_corners);
    m_positions = m_normals = m_texCoords = nullptr;
    m_corners = nullptr;
    m_faceCapacity = 0;
    m_faces = 0;
}

Mesh* WavefrontParser::FindInPool(uint32_t key) const {
    for (uint32_t i = 0; i < m_pool.Count(); ++i)
        if (m_pool[i]->key == key) return m_pool[i];
    return nullptr;
}

Material* WavefrontParser::FindMaterial(uint32_t key) const {
    for (uint32_t i = 0; i < m_materials.Count(); ++i)
        if (m_materials[i]->key == key) return m_materials[i];
    return nullptr;
}

void WavefrontParser::Parse(const char* text, size_t length, const char* path) {
    if (!text || !m_root) return;
    const size_t realLength = strnlen(text, length);
    const char* p = text;
    const char* const end = text + realLength;
    while (p < end) {
        const char* lineEnd = LineEnd(p, end);
        const char* rest = p;
        const int keyword = Keyword(rest, lineEnd);
        if (keyword != m_keyword) {
            EndRun(m_keyword);
            m_write = 0;
            m_keyword = keyword;
        }
        switch (keyword) {
        case kObject: StartObject(rest, lineEnd, end); break;
        case kPosition:
            if (m_positions && m_write < m_count[0]) ReadFloats(rest, lineEnd, m_positions + 3 * m_write++, 3);
            break;
        case kTexCoord:
            if (m_texCoords && m_write < m_count[2]) ReadFloats(rest, lineEnd, m_texCoords + 2 * m_write++, 2);
            break;
        case kNormal:
            if (m_normals && m_write < m_count[1]) ReadFloats(rest, lineEnd, m_normals + 3 * m_write++, 3);
            break;
        case kFace:
            if (!m_inFaceRun) {
                m_faces = 0;
                m_inFaceRun = true;
            }
            ReadFace(rest, lineEnd);
            break;
        case kUseMaterial:
            if (m_mesh) m_mesh->material.Set(FindMaterial(NameAt(rest, lineEnd)));
            break;
        case kMaterialLibrary: ReadMaterialLibrary(rest, lineEnd, path); break;
        case kNewMaterial: {
            Material* m = new Material(NameAt(rest, lineEnd));
            if (m_materials.Add(m))
                m_material = m;
            else
                m->Release();
            break;
        }
        case kDiffuse:
            if (m_material) ReadFloats(rest, lineEnd, m_material->diffuse, 3);
            break;
        case kShininess:
            if (m_material) {
                float ns = 0.0f;
                ReadFloats(rest, lineEnd, &ns, 1);
                ns = ns < 0.0f ? 0.0f : ns > 1000.0f ? 1000.0f : ns;
                m_material->shininess = ns * 0.01f * 128.0f;
            }
            break;
        case kDiffuseMap:
        case kBumpMap:
            if (m_material) {
                // The file name without its extension names a texture of the registry.
                const uint32_t name = NameAt(rest, lineEnd, '.');
                Texture* t = Resources::Get().GetTexture(name);
                (keyword == kDiffuseMap ? m_material->diffuseMap : m_material->bumpMap).Set(t);
            }
            break;
        case kHierMesh:
            if (m_model)
                if (Mesh* mesh = FindInPool(NameAt(rest, lineEnd))) {
                    mesh->AddRef();
                    if (!m_model->meshes.Add(mesh)) mesh->Release();
                }
            break;
        case kHierParent:
            if (m_model)
                if (Mesh* mesh = FindInPool(NameAt(rest, lineEnd))) {
                    Model* sub = nullptr;
                    for (uint32_t i = 0; i < m_model->subModels.Count() && !sub; ++i)
                        if (m_model->subModels[i]->key == mesh->key) sub = m_model->subModels[i];
                    if (!sub) {
                        sub = new Model(mesh->key);
                        mesh->AddRef();
                        if (!sub->meshes.Add(mesh)) mesh->Release();
                        if (!m_model->subModels.Add(sub)) {
                            sub->Release();
                            break;
                        }
                        for (uint32_t i = 0; i < m_model->meshes.Count(); ++i)
                            if (m_model->meshes[i] == mesh) {
                                m_model->meshes.RemoveAt(i);
                                break;
                            }
                    }
                    m_model = sub;
                }
            break;
        case kHierRoot: m_model = m_root; break;
        case kHierDelete: {
            const uint32_t name = NameAt(rest, lineEnd);
            for (uint32_t i = 0; i < m_pool.Count(); ++i)
                if (m_pool[i]->key == name) {
                    m_pool.RemoveAt(i);
                    break;
                }
            break;
        }
        default: break;
        }
        p = lineEnd < end ? lineEnd + 1 : end;
    }
    EndRun(m_keyword);
    m_keyword = 0;
    if (m_mesh) BuildMesh();
}

void WavefrontParser::EndRun(int keyword) {
    if (keyword == kFace && m_inFaceRun) {
        m_inFaceRun = false;
        BuildMesh();
    }
    m_inFaceRun = false;
}

void WavefrontParser::StartObject(const char* name, const char* lineEnd, const char* textEnd) {
    if (m_mesh) BuildMesh();
    for (int k = 0; k < 3; ++k) {
        m_base[k] += m_count[k];
        m_count[k] = 0;
    }
    FreeObjectArrays();
    m_mesh = new Mesh(NameAt(name, lineEnd));

    // Count this object's lines up to the next object.
    int faces = 0;
    for (const char* p = lineEnd < textEnd ? lineEnd + 1 : textEnd; p < textEnd;) {
        const char* e = LineEnd(p, textEnd);
        const char* q = p;
        const int keyword = Keyword(q, e);
        if (keyword == kObject) break;
        if (keyword == kFace)
            ++faces;
        else if (keyword == kPosition)
            ++m_count[0];
        else if (keyword == kNormal)
            ++m_count[1];
        else if (keyword == kTexCoord)
            ++m_count[2];
        p = e < textEnd ? e + 1 : textEnd;
    }
    m_hasPositions = m_count[0] != 0;
    m_hasNormals = m_count[1] != 0;
    m_hasTexCoords = m_count[2] != 0;
    // Zeroed, so a line that was counted but never read gives a zero value rather than garbage.
    m_positions = m_count[0] ? static_cast<float*>(calloc((size_t)m_count[0] * 3, sizeof(float))) : nullptr;
    m_normals = m_count[1] ? static_cast<float*>(calloc((size_t)m_count[1] * 3, sizeof(float))) : nullptr;
    m_texCoords = m_count[2] ? static_cast<float*>(calloc((size_t)m_count[2] * 2, sizeof(float))) : nullptr;
    m_corners = faces ? static_cast<Corner*>(calloc((size_t)faces * 6, sizeof(Corner))) : nullptr;
    m_faceCapacity = m_corners ? faces : 0;
    m_faces = 0;
}

void WavefrontParser::ReadFace(const char* p, const char* end) {
    if (!m_corners) return;
    const int perCorner = m_hasTexCoords && m_hasNormals ? 3 : (m_hasTexCoords || m_hasNormals) ? 2 : 1;
    long numbers[12];
    int n = 0;
    while (n < 4 * perCorner) {
        while (p < end && (unsigned char)*p < '0') ++p;
        if (p >= end || *p > '9') break;
        long v = 0;
        while (p < end && *p >= '0' && *p <= '9') {
            if (v < 100000000) v = v * 10 + (*p - '0');
            ++p;
        }
        numbers[n++] = v;
    }
    const int corners = n / perCorner;
    if (corners < 3 || m_faces + 2 > 2 * m_faceCapacity) return;
    Corner c[4];
    for (int i = 0; i < corners; ++i) {
        const long* q = numbers + i * perCorner;
        c[i].position = (unsigned short)(q[0] - m_base[0]);
        c[i].texCoord = m_hasTexCoords ? (unsigned short)(q[1] - m_base[2]) : 0;
        c[i].normal = m_hasNormals ? (unsigned short)(q[perCorner - 1] - m_base[1]) : 0;
    }
    Corner* out = m_corners + 3 * m_faces;
    if (corners == 3) {
        out[0] = c[0];
        out[1] = c[1];
        out[2] = c[2];
        m_faces += 1;
    } else {
        out[0] = c[1];
        out[1] = c[2];
        out[2] = c[0];
        out[3] = c[0];
        out[4] = c[2];
        out[5] = c[3];
        m_faces += 2;
    }
}

namespace {
// Finds the vertex number of an equal corner seen before (an open-addressing table), which
// gives the same numbering as comparing every corner with all earlier ones, in linear time.
struct CornerTable {
    uint64_t* keys = nullptr;  // corner packed into 48 bits, plus 1 so that 0 means empty
    int* values = nullptr;
    size_t mask = 0;

    bool Init(size_t corners) {
        size_t size = 16;
        while (size < corners * 2) size <<= 1;
        keys = static_cast<uint64_t*>(calloc(size, sizeof(uint64_t)));
        values = static_cast<int*>(malloc(size * sizeof(int)));
        mask = size - 1;
        return keys && values;
    }
    ~CornerTable() {
        free(keys);
        free(values);
    }
    // The existing vertex number, or -1 after storing candidate for this corner.
    int FindOrAdd(uint64_t key, int candidate) {
        key += 1;
        size_t h = (size_t)((key * 0x9E3779B97F4A7C15ull) >> 20) & mask;
        while (keys[h]) {
            if (keys[h] == key) return values[h];
            h = (h + 1) & mask;
        }
        keys[h] = key;
        values[h] = candidate;
        return -1;
    }
};
}  // namespace

void WavefrontParser::BuildMesh() {
    Mesh* mesh = m_mesh;
    m_mesh = nullptr;
    if (!mesh) return;
    const int n = 3 * m_faces;
    mesh->hasNormals = m_hasNormals;
    mesh->hasTexCoords = m_hasTexCoords;

    if (m_hasNormals || m_hasTexCoords) {
        VertexListBase* list;
        if (m_hasNormals && m_hasTexCoords)
            list = new VertexList_3D_TexNormal;
        else if (m_hasNormals)
            list = new VertexList_3D_Normal;
        else
            list = new VertexList_3D_Tex;
        mesh->vertices = list;
        int* numbers = n ? static_cast<int*>(malloc(sizeof(int) * (size_t)n)) : nullptr;
        CornerTable table;
        int unique = 0;
        int kept = n;
        if (n && numbers && table.Init((size_t)n)) {
            for (int i = 0; i < n; ++i) {
                const Corner& c = m_corners[i];
                const uint64_t key = (uint64_t)c.position | ((uint64_t)c.normal << 16) | ((uint64_t)c.texCoord << 32);
                int number = table.FindOrAdd(key, unique);
                if (number < 0) {
                    // 16-bit indices: a mesh stops at the triangle that would need one vertex more.
                    if (unique == MaxVertices) {
                        kept = i - i % 3;
                        break;
                    }
                    number = unique++;
                }
                numbers[i] = number;
            }
        } else
            kept = 0;
        list->Reserve(unique);
        // Vertices in order of first appearance: walk the corners, emit each new number once.
        int emitted = 0;
        for (int i = 0; i < kept && emitted < unique; ++i) {
            if (numbers[i] != emitted) continue;
            const Corner& c = m_corners[i];
            float pos[3] = {0, 0, 0}, uv[2] = {0, 0}, nrm[3] = {0, 0, 0};
            if (c.position < m_count[0]) memcpy(pos, m_positions + 3 * c.position, sizeof pos);
            if (m_hasTexCoords && c.texCoord < m_count[2]) memcpy(uv, m_texCoords + 2 * c.texCoord, sizeof uv);
            if (m_hasNormals && c.normal < m_count[1]) memcpy(nrm, m_normals + 3 * c.normal, sizeof nrm);
            list->AddVertex(pos[0], pos[1], pos[2], uv[0], uv[1], nrm[0], nrm[1], nrm[2]);
            ++emitted;
        }
        mesh->indices.Allocate(kept);
        for (int i = 0; i < kept; ++i) mesh->indices[i] = (unsigned short)numbers[i];
        free(numbers);
    } else {
        // Positions only: the object's positions in file order, indexed directly. A triangle
        // naming a position the object does not have is dropped.
        VertexList_3D* list = new VertexList_3D;
        mesh->vertices = list;
        const int positions = m_count[0] < MaxVertices ? m_count[0] : MaxVertices;
        list->Reserve(positions);
        for (int i = 0; i < positions; ++i)
            list->AddPosition(m_positions[3 * i], m_positions[3 * i + 1], m_positions[3 * i + 2]);
        int kept = 0;
        for (int t = 0; t < m_faces; ++t) {
            const Corner* c = m_corners + 3 * t;
            if (c[0].position < positions && c[1].position < positions && c[2].position < positions) ++kept;
        }
        mesh->indices.Allocate(3 * kept);
        int w = 0;
        for (int t = 0; t < m_faces; ++t) {
            const Corner* c = m_corners + 3 * t;
            if (c[0].position < positions && c[1].position < positions && c[2].position < positions)
                for (int k = 0; k < 3; ++k) mesh->indices[w++] = c[k].position;
        }
    }
    m_faces = 0;
    if (!m_root->meshes.Add(mesh)) mesh->Release();
}

void WavefrontParser::ReadMaterialLibrary(const char* name, const char* end, const char* path) {
    if (m_depth >= kMaxLibraryDepth || !path) return;
    size_t len = 0;
    while (name + len < end && !IsLineEnd(name[len])) ++len;
    while (len > 0 && IsBlank(name[len - 1])) --len;
    if (len == 0) return;
    StringDyn library;
    library.Set(name, (uint32_t)len);
    // The library sits beside the OBJ; a name that climbs out of that folder is not followed.
    if (strstr(library.CStr(), "..") || library.At(0) == '/') return;
    StringDyn full(path);
    if (!full.CutAfterLast('/') && !full.CutAfterLast('\\')) full.Clear();
    full.Append(library);

    FileData* file = new FileData(full.CStr(), 8);
    if (file->Data() && file->Size() > 0) {
        WavefrontParser sub(m_root);
        sub.m_depth = m_depth + 1;
        sub.Parse(reinterpret_cast<const char*>(file->Data()), file->Size(), full.CStr());
        while (sub.m_materials.Count() > 0) {
            Material* m = sub.m_materials[0];
            sub.m_materials.DetachAt(0);
            if (!m_materials.Add(m)) m->Release();
        }
    }
    file->Release();
}

void WavefrontParser::ApplyHierarchy(const char* path) {
    if (!path || !m_root) return;
    StringDyn hir(path);
    if (!hir.CutAfterLast('.')) return;
    hir.Append("hir");
    if (hir.Compare(path) == 0) return;
    FileData* file = new FileData(hir.CStr(), 8);
    if (file->Data() && file->Size() > 0)
        ApplyHierarchyText(reinterpret_cast<const char*>(file->Data()), file->Size(), hir.CStr());
    file->Release();
}

void WavefrontParser::ApplyHierarchyText(const char* text, size_t length, const char* path) {
    if (!text || !m_root) return;
    WavefrontParser tree(m_root);
    while (m_root->meshes.Count() > 0) {
        Mesh* mesh = m_root->meshes[0];
        m_root->meshes.DetachAt(0);
        if (!tree.m_pool.Add(mesh)) mesh->Release();
    }
    tree.Parse(text, length, path);
    // The pool's references go with the parser: meshes no line placed are destroyed.
}
