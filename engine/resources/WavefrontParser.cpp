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
    for (float* data : m_data) free(data);
    free(m_corners);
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

namespace {
const int kWidth[3] = {3, 3, 2};  // floats per position, normal, texture coordinate
}

void WavefrontParser::CountData(const char* p, const char* end) {
    // Every v, vn and vt line of the text, so each kind has one array for the whole file. Lines
    // are at least two bytes, so the arrays stay within a small multiple of the text's size.
    int count[3] = {0, 0, 0};
    while (p < end) {
        const char* e = LineEnd(p, end);
        const char* q = p;
        const int keyword = Keyword(q, e);
        if (keyword == kPosition)
            ++count[0];
        else if (keyword == kNormal)
            ++count[1];
        else if (keyword == kTexCoord)
            ++count[2];
        p = e < end ? e + 1 : end;
    }
    for (int k = 0; k < 3; ++k) {
        free(m_data[k]);
        m_data[k] = nullptr;
        m_have[k] = 0;
        // Zeroed, so a line too short for all its numbers gives zeros rather than garbage.
        if (count[k]) m_data[k] = static_cast<float*>(calloc((size_t)count[k] * kWidth[k], sizeof(float)));
        m_capacity[k] = m_data[k] ? count[k] : 0;
    }
}

void WavefrontParser::Parse(const char* text, size_t length, const char* path) {
    if (!text || !m_root) return;
    const size_t realLength = strnlen(text, length);
    const char* p = text;
    const char* const end = text + realLength;
    CountData(p, end);
    while (p < end) {
        const char* lineEnd = LineEnd(p, end);
        const char* rest = p;
        const int keyword = Keyword(rest, lineEnd);
        switch (keyword) {
        case kObject:
            if (m_mesh) BuildMesh();
            m_mesh = new Mesh(NameAt(rest, lineEnd));
            break;
        case kPosition:
        case kNormal:
        case kTexCoord: {
            const int k = keyword == kPosition ? 0 : keyword == kNormal ? 1 : 2;
            if (m_have[k] < m_capacity[k]) ReadFloats(rest, lineEnd, m_data[k] + kWidth[k] * m_have[k]++, kWidth[k]);
            break;
        }
        case kFace:
            if (!m_mesh) m_mesh = new Mesh(NameHash(DefaultObject));
            ReadFace(rest, lineEnd);
            break;
        case kUseMaterial: {
            Material* material = FindMaterial(NameAt(rest, lineEnd));
            if (!m_mesh) m_mesh = new Mesh(NameHash(DefaultObject));
            // One material per mesh: faces after a change of material go into a new mesh of the
            // same name, so the faces before it keep theirs.
            if (m_cornerCount > 0 && m_mesh->material.Get() != material) {
                const uint32_t key = m_mesh->key;
                BuildMesh();
                m_mesh = new Mesh(key);
            }
            m_mesh->material.Set(material);
            break;
        }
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
        default: break;  // comments, blank lines, s, g, l and the rest
        }
        p = lineEnd < end ? lineEnd + 1 : end;
    }
    if (m_mesh) BuildMesh();
}

namespace {
// One number of a face corner, with its sign; p moves past it. False when there is none.
bool ReadIndex(const char*& p, const char* end, long& value) {
    bool negative = false;
    if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
    if (p >= end || *p < '0' || *p > '9') return false;
    long v = 0;
    while (p < end && *p >= '0' && *p <= '9') {
        if (v < 100000000) v = v * 10 + (*p - '0');
        ++p;
    }
    value = negative ? -v : v;
    return true;
}
}  // namespace

int WavefrontParser::Resolve(long index, int kind) const {
    // Positive indices count from the file's first line of the kind, negative ones back from the
    // latest line read; 0 and indices outside the file mean no such data.
    long i = index > 0 ? index - 1 : index < 0 ? m_have[kind] + index : -1;
    return i >= 0 && i < m_capacity[kind] ? (int)i : -1;
}

void WavefrontParser::ReadFace(const char* p, const char* end) {
    // Corners are v, v/vt, v//vn or v/vt/vn, separated by blanks; at most four are read.
    Corner c[4];
    int corners = 0;
    while (corners < 4) {
        while (p < end && IsBlank(*p)) ++p;
        if (p >= end || IsLineEnd(*p)) break;
        long v = 0, vt = 0, vn = 0;
        const bool hasPosition = ReadIndex(p, end, v);
        bool hasTex = false, hasNormal = false;
        if (p < end && *p == '/') {
            ++p;
            hasTex = ReadIndex(p, end, vt);
            if (p < end && *p == '/') {
                ++p;
                hasNormal = ReadIndex(p, end, vn);
            }
        }
        if (p < end && !IsBlank(*p) && !IsLineEnd(*p)) return;  // not a corner: drop the face
        Corner& k = c[corners++];
        k.position = hasPosition ? Resolve(v, 0) : -1;
        k.normal = hasNormal ? Resolve(vn, 1) : -1;
        k.texCoord = hasTex ? Resolve(vt, 2) : -1;
        if (k.position < 0 || (hasNormal && k.normal < 0) || (hasTex && k.texCoord < 0)) return;
    }
    if (corners < 3) return;
    const int add = corners == 3 ? 3 : 6;
    if (m_cornerCount + add > m_cornerCapacity) {
        const int grown = m_cornerCapacity ? m_cornerCapacity * 2 : 96;
        Corner* more = static_cast<Corner*>(realloc(m_corners, sizeof(Corner) * (size_t)grown));
        if (!more) return;
        m_corners = more;
        m_cornerCapacity = grown;
    }
    Corner* out = m_corners + m_cornerCount;
    if (corners == 3) {
        out[0] = c[0];
        out[1] = c[1];
        out[2] = c[2];
    } else {
        out[0] = c[1];
        out[1] = c[2];
        out[2] = c[0];
        out[3] = c[0];
        out[4] = c[2];
        out[5] = c[3];
    }
    m_cornerCount += add;
}

namespace {
// Finds the vertex number of an equal corner seen before (an open-addressing table over corner
// positions), which gives the same numbering as comparing every corner with all earlier ones,
// in linear time.
template <typename CornerT>
struct CornerTable {
    const CornerT* corners = nullptr;
    int* slots = nullptr;  // index of the first corner with that value + 1; 0 means empty
    int* values = nullptr;
    size_t mask = 0;

    bool Init(const CornerT* all, size_t count) {
        corners = all;
        size_t size = 16;
        while (size < count * 2) size <<= 1;
        slots = static_cast<int*>(calloc(size, sizeof(int)));
        values = static_cast<int*>(malloc(size * sizeof(int)));
        mask = size - 1;
        return slots && values;
    }
    ~CornerTable() {
        free(slots);
        free(values);
    }
    // The existing vertex number, or -1 after storing candidate for corner i.
    int FindOrAdd(int i, int candidate) {
        const CornerT& c = corners[i];
        uint64_t key = (uint64_t)(uint32_t)c.position * 0x9E3779B97F4A7C15ull;
        key ^= ((uint64_t)(uint32_t)c.normal + 0x51ED27ull) * 0xC2B2AE3D27D4EB4Full;
        key ^= ((uint64_t)(uint32_t)c.texCoord + 0x1F3Bull) * 0x165667B19E3779F9ull;
        size_t h = (size_t)(key >> 20) & mask;
        while (slots[h]) {
            const CornerT& o = corners[slots[h] - 1];
            if (o.position == c.position && o.normal == c.normal && o.texCoord == c.texCoord) return values[h];
            h = (h + 1) & mask;
        }
        slots[h] = i + 1;
        values[h] = candidate;
        return -1;
    }
};
}  // namespace

void WavefrontParser::BuildMesh() {
    Mesh* mesh = m_mesh;
    m_mesh = nullptr;
    const int n = m_cornerCount;
    m_cornerCount = 0;
    if (!mesh) return;
    // Standard files that use materials without objects leave an empty default mesh behind.
    if (n == 0 && mesh->key == NameHash(DefaultObject)) {
        mesh->Release();
        return;
    }
    bool hasNormals = false, hasTexCoords = false;
    int lo = n ? m_corners[0].position : 0, hi = lo;
    for (int i = 0; i < n; ++i) {
        hasNormals |= m_corners[i].normal >= 0;
        hasTexCoords |= m_corners[i].texCoord >= 0;
        lo = m_corners[i].position < lo ? m_corners[i].position : lo;
        hi = m_corners[i].position > hi ? m_corners[i].position : hi;
    }
    mesh->hasNormals = hasNormals;
    mesh->hasTexCoords = hasTexCoords;

    if (!hasNormals && !hasTexCoords && hi - lo < MaxVertices) {
        // Positions only: the positions the mesh spans, in file order, indexed directly.
        VertexList_3D* list = new VertexList_3D;
        mesh->vertices = list;
        const int positions = n ? hi - lo + 1 : 0;
        list->Reserve(positions);
        for (int i = 0; i < positions; ++i) {
            const float* v = m_data[0] + 3 * (lo + i);
            list->AddPosition(v[0], v[1], v[2]);
        }
        mesh->indices.Allocate(n);
        for (int i = 0; i < n; ++i) mesh->indices[i] = (unsigned short)(m_corners[i].position - lo);
    } else {
        VertexListBase* list;
        if (hasNormals && hasTexCoords)
            list = new VertexList_3D_TexNormal;
        else if (hasNormals)
            list = new VertexList_3D_Normal;
        else if (hasTexCoords)
            list = new VertexList_3D_Tex;
        else
            list = new VertexList_3D;
        mesh->vertices = list;
        int* numbers = n ? static_cast<int*>(malloc(sizeof(int) * (size_t)n)) : nullptr;
        CornerTable<Corner> table;
        int unique = 0;
        int kept = n;
        if (n && numbers && table.Init(m_corners, (size_t)n)) {
            for (int i = 0; i < n; ++i) {
                int number = table.FindOrAdd(i, unique);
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
            float uv[2] = {0, 0}, nrm[3] = {0, 0, 0};
            const float* pos = m_data[0] + 3 * c.position;
            if (c.texCoord >= 0) memcpy(uv, m_data[2] + 2 * c.texCoord, sizeof uv);
            if (c.normal >= 0) memcpy(nrm, m_data[1] + 3 * c.normal, sizeof nrm);
            list->AddVertex(pos[0], pos[1], pos[2], uv[0], uv[1], nrm[0], nrm[1], nrm[2]);
            ++emitted;
        }
        mesh->indices.Allocate(kept);
        for (int i = 0; i < kept; ++i) mesh->indices[i] = (unsigned short)numbers[i];
        free(numbers);
    }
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
