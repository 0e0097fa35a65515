/*
 * Resizes 32-bit RGBA buffers. Scale checks the sizes, stores them and their ratios in members,
 * points m_src and m_dst at the buffers and calls the subclass's Resample, which works only from
 * those members. ImageScaler_Simple picks nearest pixels, with a fast path for exact doubling;
 * ImageScaler_BoxAvg averages a box of source pixels for each destination pixel through BoxRow.
 * Pixels are copied as whole 32-bit words, and only BoxRow looks at their separate bytes.
 */
#include "engine/resources/ImageScaler.h"
#include "engine/resources/ImageDecode.h"

#include <stdlib.h>
#include <string.h>

bool ImageScaler::Scale(unsigned char*& dst, int dstW, int dstH, const unsigned char* src, int srcW, int srcH) {
    if (!src || srcW <= 0 || srcH <= 0 || dstW <= 0 || dstH <= 0) return false;
    // Each side may be up to twice ImageDecode_MaxSide, so an image decoded at the largest size
    // can still be doubled.
    if (srcW > ImageDecode_MaxSide * 2 || srcH > ImageDecode_MaxSide * 2 || dstW > ImageDecode_MaxSide * 2 ||
        dstH > ImageDecode_MaxSide * 2)
        return false;
    m_srcW = srcW;
    m_srcH = srcH;
    m_dstW = dstW;
    m_dstH = dstH;
    m_srcPixels = (unsigned int)srcW * (unsigned int)srcH;
    m_dstPixels = (unsigned int)dstW * (unsigned int)dstH;
    m_srcBytes = m_srcPixels * 4;
    m_dstBytes = m_dstPixels * 4;
    m_dstPerSrcX = (float)dstW / (float)srcW;
    m_dstPerSrcY = (float)dstH / (float)srcH;
    m_srcPerDstX = (float)srcW / (float)dstW;
    m_srcPerDstY = (float)srcH / (float)dstH;

    bool allocated = false;
    if (!dst) {
        dst = static_cast<unsigned char*>(malloc(m_dstBytes));
        if (!dst) return false;
        allocated = true;
    }
    // m_src and m_dst are set only for the length of Resample and cleared afterwards; a dst passed
    // in by the caller must already hold dstW × dstH pixels.
    m_src = reinterpret_cast<const unsigned int*>(src);
    m_dst = reinterpret_cast<unsigned int*>(dst);
    const bool ok = Resample();
    if (!ok && allocated) {
        free(dst);
        dst = 0;
    }
    m_src = 0;
    m_dst = 0;
    return ok;
}

bool ImageScaler_Simple::Resample() {
    // The general path below gives a different result for a doubling: rounding x × 0.5 maps
    // destination columns 0, 1, 2, 3 to source columns 0, 1, 1, 2, while this path gives 0, 0, 1,
    // 1.
    if (m_dstW == m_srcW * 2 && m_dstH == m_srcH * 2) {
        for (int y = 0; y < m_srcH; ++y) {
            const unsigned int* s = m_src + (size_t)y * m_srcW;
            unsigned int* d0 = m_dst + (size_t)y * 2 * m_dstW;
            unsigned int* d1 = d0 + m_dstW;
            for (int x = 0; x < m_srcW; ++x) {
                const unsigned int p = s[x];
                d0[2 * x] = d0[2 * x + 1] = p;
                d1[2 * x] = d1[2 * x + 1] = p;
            }
        }
        return true;
    }

    // Source column of every destination column, computed once per image.
    int* column = static_cast<int*>(malloc(sizeof(int) * m_dstW));
    if (!column) return false;
    for (int x = 0; x < m_dstW; ++x) {
        // Rounds to the nearest source column; an enlargement by two or more can round the last
        // one past the edge, e.g. 1 to 3 columns gives 2 × 0.333 + 0.5 = 1.17, column 1, clamped
        // back to 0.
        int sx = (int)(x * m_srcPerDstX + 0.5f);
        column[x] = sx < m_srcW ? sx : m_srcW - 1;
    }
    for (int y = 0; y < m_dstH; ++y) {
        int sy = (int)(y * m_srcPerDstY + 0.5f);
        if (sy >= m_srcH) sy = m_srcH - 1;
        const unsigned int* s = m_src + (size_t)sy * m_srcW;
        unsigned int* d = m_dst + (size_t)y * m_dstW;
        for (int x = 0; x < m_dstW; ++x) d[x] = s[column[x]];
    }
    free(column);
    return true;
}

namespace {
// Sums each channel over the box rows, plus the starting pixel once more, and divides by
// the number of pixels gathered. Sum is 32 bits unless a box is large enough to overflow.
template <typename Sum>
void BoxRow(const unsigned int* src, int srcW, int rows, const int* x0s, const int* x1s, int dstW, unsigned int* d) {
    for (int x = 0; x < dstW; ++x) {
        const int x0 = x0s[x], x1 = x1s[x];
        const unsigned char* first = reinterpret_cast<const unsigned char*>(src + x0);
        Sum r = first[0], g = first[1], b = first[2], a = first[3];
        for (int row = 0; row < rows; ++row) {
            const unsigned char* p = reinterpret_cast<const unsigned char*>(src + (size_t)row * srcW + x0);
            const unsigned char* end = p + (x1 - x0) * 4;
            for (; p < end; p += 4) {
                r += p[0];
                g += p[1];
                b += p[2];
                a += p[3];
            }
        }
        // A full 4 × 4 box sums 16 pixels plus the starting one again and divides by 17; boxes
        // clipped at an edge divide by the pixels they actually gathered.
        const Sum n = (Sum)rows * (Sum)(x1 - x0) + 1;
        unsigned char* out = reinterpret_cast<unsigned char*>(d + x);
        out[0] = (unsigned char)(r / n);
        out[1] = (unsigned char)(g / n);
        out[2] = (unsigned char)(b / n);
        out[3] = (unsigned char)(a / n);
    }
}
}  // namespace

bool ImageScaler_BoxAvg::Resample() {
    // Box size is the rounded source-per-destination ratio, e.g. 100 to 25 columns gives 4; it is
    // at least 2 even when enlarging, so every box reaches past its own pixel when the edge
    // allows.
    int bw = (int)(m_srcPerDstX + 0.5f), bh = (int)(m_srcPerDstY + 0.5f);
    if (bw < 2) bw = 2;
    if (bh < 2) bh = 2;

    // Box start and end columns of every destination column. The start is held inside the
    // source (an enlargement by more than two would otherwise round the last column past it).
    int* x0s = static_cast<int*>(malloc(sizeof(int) * 2 * m_dstW));
    if (!x0s) return false;
    int* x1s = x0s + m_dstW;
    for (int x = 0; x < m_dstW; ++x) {
        int x0 = (int)(x * m_srcPerDstX + 0.5f);
        if (x0 >= m_srcW) x0 = m_srcW - 1;
        x0s[x] = x0;
        // The end is clipped to the source, so boxes at the right edge are narrower, down to one
        // column when the start was clamped to the last one.
        x1s[x] = x0 + bw < m_srcW ? x0 + bw : m_srcW;
    }
    // Each channel sum can reach 255 times the pixel count, which must fit in 32 bits: boxes over
    // 0xFFFFFFFF ÷ 255 (about 16.8 million) pixels sum in 64 bits. The full box size is tested,
    // which covers the clipped edge boxes as well.
    const bool wide = (unsigned long long)bw * bh + 1 > (0xFFFFFFFFull / 255);
    for (int y = 0; y < m_dstH; ++y) {
        int y0 = (int)(y * m_srcPerDstY + 0.5f);
        if (y0 >= m_srcH) y0 = m_srcH - 1;
        // At least one row, because y0 is held below srcH.
        const int rows = (y0 + bh < m_srcH ? y0 + bh : m_srcH) - y0;
        const unsigned int* s = m_src + (size_t)y0 * m_srcW;
        unsigned int* d = m_dst + (size_t)y * m_dstW;
        if (wide)
            BoxRow<unsigned long long>(s, m_srcW, rows, x0s, x1s, m_dstW, d);
        else
            BoxRow<unsigned int>(s, m_srcW, rows, x0s, x1s, m_dstW, d);
    }
    free(x0s);
    return true;
}
