// The software matrix stacks. Matrices are column-major (element [col * 4 + row]) as OpenGL
// expects them. A mode's matrix is uploaded only when it changed, and an identity is sent with
// glLoadIdentity; products with a fresh identity are written directly instead of multiplied.
#include "platform/RAL_local.h"

#include <math.h>
#include <string.h>

namespace RAL {
namespace detail {
void ResetMatrices() {
    g_state.matrixMode = Matrix_ModelView;
    for (int m = 0; m < Matrix_Count; m++) {
        MatrixState& ms = g_state.matrices[m];
        memset(ms.current, 0, sizeof(ms.current));
        ms.current[0] = ms.current[5] = ms.current[10] = ms.current[15] = 1.0f;
        ms.identity = true;
        ms.upload = true;
        ms.depth = 0;
    }
}
}  // namespace detail

using namespace detail;

namespace {
MatrixState& Current() {
    return g_state.matrices[g_state.matrixMode];
}

void MakeIdentity(float* m) {
    memset(m, 0, 16 * sizeof(float));
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

// M := M x T. With M known to be the identity the product is T itself, so only the entries
// of T that differ from the identity are written.
void Multiply(const float* t) {
    MatrixState& ms = Current();
    float* m = ms.current;
    if (ms.identity) {
        for (int i = 0; i < 16; i++) {
            float id = (i % 5 == 0) ? 1.0f : 0.0f;
            if (t[i] != id) m[i] = t[i];
        }
    } else {
        float r[16];
        for (int col = 0; col < 4; col++)
            for (int row = 0; row < 4; row++) {
                float sum = 0.0f;
                for (int k = 0; k < 4; k++) sum += m[k * 4 + row] * t[col * 4 + k];
                r[col * 4 + row] = sum;
            }
        memcpy(m, r, sizeof(r));
    }
    ms.identity = false;
    ms.upload = true;
}
}  // namespace

void FlushMatrix() {
    MatrixState& ms = Current();
    if (!ms.upload) return;
    ms.upload = false;
    if (ms.identity)
        g_gl->loadIdentity();
    else
        g_gl->loadMatrixf(ms.current);
}

void SetMatrixMode(MatrixMode mode) {
    if (mode < 0 || mode >= Matrix_Count || mode == g_state.matrixMode) return;
    FlushMatrix();
    g_state.matrixMode = mode;
    g_gl->matrixMode(GLMatrixMode(mode));
}

MatrixMode GetMatrixMode() {
    return static_cast<MatrixMode>(g_state.matrixMode);
}

void LoadIdentity() {
    MatrixState& ms = Current();
    if (ms.identity) return;
    MakeIdentity(ms.current);
    ms.identity = true;
    ms.upload = true;
}

void PushMatrix() {
    MatrixState& ms = Current();
    if (ms.depth >= MatrixStackDepth) return;
    memcpy(ms.stack[ms.depth], ms.current, sizeof(ms.current));
    ms.depth++;
    // The identity flag is not kept on the stack, so the matrix is treated as unknown from here.
    ms.identity = false;
    ms.upload = true;
}

void PopMatrix() {
    MatrixState& ms = Current();
    if (ms.depth == 0) return;
    ms.depth--;
    memcpy(ms.current, ms.stack[ms.depth], sizeof(ms.current));
    ms.identity = false;
    ms.upload = true;
}

void Ortho(float left, float right, float bottom, float top, float nearZ, float farZ) {
    float t[16];
    MakeIdentity(t);
    t[0] = 2.0f / (right - left);
    t[5] = 2.0f / (top - bottom);
    t[10] = -2.0f / (farZ - nearZ);
    t[12] = -(right + left) / (right - left);
    t[13] = -(top + bottom) / (top - bottom);
    t[14] = -(farZ + nearZ) / (farZ - nearZ);
    Multiply(t);
}

void Translate(float x, float y, float z) {
    float t[16];
    MakeIdentity(t);
    t[12] = x;
    t[13] = y;
    t[14] = z;
    Multiply(t);
}

void Scale(float x, float y, float z) {
    float t[16];
    MakeIdentity(t);
    t[0] = x;
    t[5] = y;
    t[10] = z;
    Multiply(t);
}

void Rotate(float degrees, float x, float y, float z, bool normalizeAxis) {
    const float radians = degrees * (3.14159265358979323846f / 180.0f);
    if (normalizeAxis) {
        float len = sqrtf(x * x + y * y + z * z);
        if (len > 0.0f) {
            x /= len;
            y /= len;
            z /= len;
        }
    }
    const float c = cosf(radians);
    const float s = sinf(radians);
    const float k = 1.0f - c;
    float t[16];
    MakeIdentity(t);
    t[0] = c + k * x * x;
    t[1] = k * x * y + z * s;
    t[2] = k * x * z - y * s;
    t[4] = k * x * y - z * s;
    t[5] = c + k * y * y;
    t[6] = k * y * z + x * s;
    t[8] = k * x * z + y * s;
    t[9] = k * y * z - x * s;
    t[10] = c + k * z * z;
    Multiply(t);
}

const float* GetMatrix(MatrixMode mode) {
    if (mode < 0 || mode >= Matrix_Count) mode = Matrix_ModelView;
    return g_state.matrices[mode].current;
}

bool IsIdentity(MatrixMode mode) {
    if (mode < 0 || mode >= Matrix_Count) return false;
    return g_state.matrices[mode].identity;
}
}  // namespace RAL
