/*
 * Allocates owned storage for vertex lists and draws vertex normals as debug lines. AllocateOwned
 * backs each layout's Reserve; VertexList_DrawNormalLines builds a temporary line buffer from the
 * interleaved data and draws it through RAL.
 */
#include "engine/resources/VertexList.h"

#include <stdlib.h>
#include <string.h>

// Without external storage the list starts with no room and owns whatever it later reserves; a
// negative capacity counts as unknown.
VertexListBase::VertexListBase(void* external, int capacity) {
    if (external) {
        m_data = static_cast<unsigned char*>(external);
        m_external = true;
        m_capacity = capacity > 0 ? capacity : 0;
    }
}

VertexListBase::~VertexListBase() {
    if (!m_external) free(m_data);
}

bool VertexListBase::AllocateOwned(int n, int bytesPerVertex) {
    if (m_external) return false;
    // Old vertices are discarded, not copied, so the new room is uninitialised.
    free(m_data);
    m_data = 0;
    m_capacity = 0;
    if (n <= 0) {
        Clear();
        return true;
    }
    m_data = static_cast<unsigned char*>(malloc((size_t)n * bytesPerVertex));
    if (!m_data) return false;
    m_capacity = n;
    // Room that shrank below what the list holds keeps only what fits.
    if (m_count > n) {
        // For example, 10 vertices of 20 bytes reserved down to 4 keep count 4 and offset 80.
        m_count = n;
        m_offset = n * bytesPerVertex;
    }
    return true;
}

void VertexList_DrawNormalLines(const unsigned char* data, int count, int stride, int posOffset, int normOffset,
                                float length) {
    if (!data || count <= 0) return;
    float* lines = static_cast<float*>(malloc(sizeof(float) * 6 * (size_t)count));
    if (!lines) return;
    for (int i = 0; i < count; ++i) {
        float p[3], n[3];
        memcpy(p, data + (size_t)i * stride + posOffset, sizeof p);
        memcpy(n, data + (size_t)i * stride + normOffset, sizeof n);
        float* l = lines + 6 * i;
        for (int k = 0; k < 3; ++k) {
            l[k] = p[k];
            l[3 + k] = p[k] + n[k] * length;
        }
    }
    RAL::VertexPointer(3, RAL::Type_Float, 0, lines);
    // Only positions are fed, so the other arrays are switched off and their stale pointers are
    // not read during the draw.
    RAL::DisableClientState(RAL::Array_TexCoord);
    RAL::DisableClientState(RAL::Array_Color);
    RAL::DisableClientState(RAL::Array_Normal);
    RAL::Color4ub(0, 255, 0, 255);
    RAL::DrawArrays(RAL::Prim_Lines, 0, 2 * count);
    free(lines);
}
