#pragma once
// Interleaved vertex buffers in ordinary memory, one class per vertex layout. A list hands its
// arrays to RAL by pointer and draws itself with one call; there are no buffer objects.
//
// The owner reserves room once and refills the list through Clear(); adds do not grow the
// storage. A list built on external storage writes into the owner's buffer and never frees it.

#include "platform/RAL.h"

#include <stdint.h>

struct VLVec2 {
    float u, v;
};

struct VLVec3 {
    float x, y, z;
};

class VertexListBase {
public:
    // external: storage owned by the caller (never freed here); capacity in vertices, 0 when the
    // caller does not say (adds are then not checked against it).
    explicit VertexListBase(void* external = 0, int capacity = 0);
    virtual ~VertexListBase();
    VertexListBase(const VertexListBase&) = delete;
    VertexListBase& operator=(const VertexListBase&) = delete;

    // Room for n vertices, uninitialised; count and offset stay. False when memory runs out (the
    // list then has no room) or the storage is external.
    virtual bool Reserve(int n) = 0;
    virtual void SetPointers() = 0;
    virtual void AddPosition(float x, float y, float z) = 0;
    virtual void AddVertex(float x, float y, float z, float u, float v, float nx, float ny, float nz) = 0;
    virtual void ScalePositions(const VLVec3& scale) = 0;
    virtual void ScaleNormals(const VLVec3& scale) = 0;
    virtual void FlipNormals() = 0;
    virtual void DrawNormals(float length) = 0;
    virtual VLVec3 GetPosition(int index) const = 0;
    virtual VLVec2 GetTexCoord(int index) const = 0;
    virtual VLVec3 GetNormal(int index) const = 0;

    void Clear() {
        m_count = 0;
        m_offset = 0;
    }
    void Draw() const { RAL::DrawArrays(m_primitive, 0, m_count); }

    int Count() const { return m_count; }
    int Capacity() const { return m_capacity; }
    const void* Data() const { return m_data; }
    RAL::Primitive primitive() const { return m_primitive; }
    void SetPrimitive(RAL::Primitive p) { m_primitive = p; }

protected:
    // Room check of every add: with a known capacity, a vertex beyond it is dropped.
    bool HasRoom() const { return m_capacity == 0 ? m_data != 0 : m_count < m_capacity; }
    bool AllocateOwned(int n, int bytesPerVertex);

    unsigned char* m_data = 0;
    int m_count = 0;
    int m_offset = 0;  // write offset in bytes
    RAL::Primitive m_primitive = RAL::Prim_Triangles;
    bool m_external = false;
    int m_capacity = 0;  // vertices; 0 unknown (external storage without a size)
};

// Position (PosN floats), texture coordinates (TexN = 0 or 2), colour (ColN = 0 or 4 floats) and
// normal (NormN = 0 or 3), interleaved without gaps in that order.
template <typename PosType, int PosN, typename TexType, int TexN, typename ColType, int ColN, typename NormType,
          int NormN>
class VertexList : public VertexListBase {
public:
    static constexpr int kPosOffset = 0;
    static constexpr int kTexOffset = PosN * (int)sizeof(PosType);
    static constexpr int kColOffset = kTexOffset + TexN * (int)sizeof(TexType);
    static constexpr int kNormOffset = kColOffset + ColN * (int)sizeof(ColType);
    static constexpr int kStride = kNormOffset + NormN * (int)sizeof(NormType);

    static_assert(PosN == 2 || PosN == 3, "positions have 2 or 3 components");
    static_assert(TexN == 0 || TexN == 2, "texture coordinates have 0 or 2 components");
    static_assert(ColN == 0 || ColN == 4, "colours have 0 or 4 components");
    static_assert(NormN == 0 || NormN == 3, "normals have 0 or 3 components");

    explicit VertexList(void* external = 0, int capacity = 0) : VertexListBase(external, capacity) {}

    bool Reserve(int n) override { return AllocateOwned(n, kStride); }

    void SetPointers() override {
        RAL::VertexPointer(PosN, RAL::Type_Float, kStride, m_data + kPosOffset);
        if (TexN) {
            RAL::TexCoordPointer(2, RAL::Type_Float, kStride, m_data + kTexOffset);
            RAL::EnableClientState(RAL::Array_TexCoord);
        } else
            RAL::DisableClientState(RAL::Array_TexCoord);
        if (ColN) {
            RAL::ColorPointer(4, RAL::Type_Float, kStride, m_data + kColOffset);
            RAL::EnableClientState(RAL::Array_Color);
        } else
            RAL::DisableClientState(RAL::Array_Color);
        if (NormN) {
            RAL::NormalPointer(RAL::Type_Float, kStride, m_data + kNormOffset);
            RAL::EnableClientState(RAL::Array_Normal);
        } else
            RAL::DisableClientState(RAL::Array_Normal);
    }

    void AddPosition(float x, float y, float z) override {
        if (!HasRoom()) return;
        WritePosition(Vertex(m_count), x, y, z);
        Advance();
    }

    void AddVertex(float x, float y, float z, float u, float v, float nx, float ny, float nz) override {
        if (!HasRoom()) return;
        unsigned char* p = Vertex(m_count);
        WritePosition(p, x, y, z);
        if (TexN) {
            float* t = reinterpret_cast<float*>(p + kTexOffset);
            t[0] = u;
            t[1] = v;
        }
        if (NormN) {
            float* n = reinterpret_cast<float*>(p + kNormOffset);
            n[0] = nx;
            n[1] = ny;
            n[2] = nz;
        }
        Advance();
    }

    // The font list's add: exactly (x, y, u, v).
    void AddVertex2D(float x, float y, float u, float v) {
        static_assert(PosN == 2 && TexN == 2 && ColN == 0 && NormN == 0, "only the 2D textured list");
        if (!HasRoom()) return;
        float* p = reinterpret_cast<float*>(Vertex(m_count));
        p[0] = x;
        p[1] = y;
        p[2] = u;
        p[3] = v;
        Advance();
    }

    // The layout list's add: exactly (x, y, u, v, red, green, blue, alpha).
    void AddVertex2DColor(float x, float y, float u, float v, float r, float g, float b, float a) {
        static_assert(PosN == 2 && TexN == 2 && ColN == 4 && NormN == 0, "only the 2D coloured list");
        if (!HasRoom()) return;
        float* p = reinterpret_cast<float*>(Vertex(m_count));
        p[0] = x;
        p[1] = y;
        p[2] = u;
        p[3] = v;
        p[4] = r;
        p[5] = g;
        p[6] = b;
        p[7] = a;
        Advance();
    }

    void ScalePositions(const VLVec3& s) override {
        const float f[3] = {s.x, s.y, s.z};
        for (int i = 0; i < m_count; ++i) {
            float* p = reinterpret_cast<float*>(Vertex(i) + kPosOffset);
            for (int k = 0; k < PosN; ++k) p[k] *= f[k];
        }
    }

    void ScaleNormals(const VLVec3& s) override {
        if (!NormN) return;
        for (int i = 0; i < m_count; ++i) {
            float* n = reinterpret_cast<float*>(Vertex(i) + kNormOffset);
            n[0] *= s.x;
            n[1] *= s.y;
            n[2] *= s.z;
        }
    }

    void FlipNormals() override {
        if (!NormN) return;
        for (int i = 0; i < m_count; ++i) {
            float* n = reinterpret_cast<float*>(Vertex(i) + kNormOffset);
            n[0] = -n[0];
            n[1] = -n[1];
            n[2] = -n[2];
        }
    }

    void DrawNormals(float length) override;

    VLVec3 GetPosition(int index) const override {
        const float* p = reinterpret_cast<const float*>(m_data + (size_t)index * kStride + kPosOffset);
        return VLVec3{p[0], p[1], PosN == 3 ? p[PosN - 1] : 0.0f};
    }
    VLVec2 GetTexCoord(int index) const override {
        if (!TexN) return VLVec2{0, 0};
        const float* t = reinterpret_cast<const float*>(m_data + (size_t)index * kStride + kTexOffset);
        return VLVec2{t[0], t[1]};
    }
    VLVec3 GetNormal(int index) const override {
        if (!NormN) return VLVec3{0, 0, 0};
        const float* n = reinterpret_cast<const float*>(m_data + (size_t)index * kStride + kNormOffset);
        return VLVec3{n[0], n[1], n[2]};
    }

private:
    unsigned char* Vertex(int index) const { return m_data + (size_t)index * kStride; }
    void WritePosition(unsigned char* v, float x, float y, float z) {
        float* p = reinterpret_cast<float*>(v + kPosOffset);
        p[0] = x;
        p[1] = y;
        if (PosN == 3) p[PosN - 1] = z;
    }
    void Advance() {
        ++m_count;
        m_offset += kStride;
    }
};

// Draws each vertex's normal as a green line of the given length (a debugging aid).
void VertexList_DrawNormalLines(const unsigned char* data, int count, int stride, int posOffset, int normOffset,
                                float length);

template <typename PosType, int PosN, typename TexType, int TexN, typename ColType, int ColN, typename NormType,
          int NormN>
void VertexList<PosType, PosN, TexType, TexN, ColType, ColN, NormType, NormN>::DrawNormals(float length) {
    if (!NormN || PosN != 3) return;
    VertexList_DrawNormalLines(m_data, m_count, kStride, kPosOffset, kNormOffset, length);
}

// The six layouts in use.
typedef VertexList<float, 2, float, 2, unsigned char, 0, float, 0> VertexList_2D_Tex;  // fonts
typedef VertexList<float, 2, float, 2, float, 4, float, 0> VertexList_2D_TexColor;     // layout drawing
typedef VertexList<float, 3, float, 0, unsigned char, 0, float, 0> VertexList_3D;      // model meshes
typedef VertexList<float, 3, float, 0, unsigned char, 0, float, 3> VertexList_3D_Normal;
typedef VertexList<float, 3, float, 2, unsigned char, 0, float, 0> VertexList_3D_Tex;
typedef VertexList<float, 3, float, 2, unsigned char, 0, float, 3> VertexList_3D_TexNormal;
