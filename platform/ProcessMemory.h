#pragma once
// How the process's allocator hands memory back to the system.

// Large blocks (128 KiB and up) get pages of their own, which go back to the system when the
// block is freed. glibc's own rule raises that threshold every time such a block is freed, so
// after the first font atlas or decoded image has come and gone, the next ones of the same
// size are carved from the heap instead: its top can then only shrink once everything above is
// free, and the resident set keeps the high-water mark of every loading screen. Call once,
// first thing in main, before other threads allocate. Returns false where the C library has no
// such setting (nothing changes then).
bool ProcessMemory_ReturnLargeBlocks();

enum {
    // The block size from which allocations get their own pages after the call above.
    ProcessMemory_LargeBlock = 128 * 1024,
    // Free space at the heap's top that is kept rather than given back.
    ProcessMemory_KeptAtTop = 1024 * 1024,
};
