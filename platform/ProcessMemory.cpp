#include "platform/ProcessMemory.h"

#include <stdlib.h>  // defines __GLIBC__ where it applies

#if defined(__GLIBC__)
#include <malloc.h>
#endif

bool ProcessMemory_ReturnLargeBlocks() {
#if defined(__GLIBC__)
    // Setting the threshold explicitly also turns off its adjustment on free.
    if (mallopt(M_MMAP_THRESHOLD, ProcessMemory_LargeBlock) != 1) return false;
    // That also fixes the heap's trim threshold at its default of 128 KiB, and the software
    // renderer frees and takes again a few 64 KiB blocks at the heap's top every frame: the
    // heap would shrink and grow by them (a system call and fresh pages each time) on every
    // frame. Free space up to this much stays at the top instead.
    return mallopt(M_TRIM_THRESHOLD, ProcessMemory_KeptAtTop) == 1;
#else
    return false;
#endif
}
