#pragma once
// Mipmap levels made on the CPU for images whose sides are powers of two.
//
// OpenGL can make them itself (GL_GENERATE_MIPMAP), but a software renderer such as Mesa's
// llvmpipe does so by compiling a blit shader the first time, which cost a quarter of the
// game's launch. The levels made here are the ones Mesa makes: each texel of the next level
// averages the 2 x 2 block above it (2 x 1 or 1 x 2 once a side is 1), each pair of
// neighbours across first, then the two results down, every mean rounded half up.

#include "platform/RAL.h"

// The size of the level below a side of `n` texels (never below 1).
inline int Mipmap_Half(int n) {
    return n > 1 ? n / 2 : 1;
}

// Writes the level below `src` (w x h texels of `bytesPerTexel` bytes, rows packed) into `dst`,
// which holds Mipmap_Half(w) x Mipmap_Half(h) texels. w and h are powers of two.
void Mipmap_Halve(const unsigned char* src, int w, int h, int bytesPerTexel, unsigned char* dst);

// The texture format of texels of 1 (alpha) or 4 bytes (RGBA).
RAL::PixelFormat Mipmap_FormatFor(int bytesPerTexel);

// Uploads `pixels` (w x h, powers of two, texels of 1 or 4 bytes as Mipmap_FormatFor says) to
// the bound texture as level 0 and every level below it down to 1 x 1, with automatic
// generation off. False when a side is not a power of two, the texel size is none of those or
// memory runs out; `pixels` is not changed.
bool Mipmap_UploadLevels(int bytesPerTexel, int w, int h, const unsigned char* pixels);
