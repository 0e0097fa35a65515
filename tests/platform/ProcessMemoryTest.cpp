#include "platform/ProcessMemory.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <stdlib.h>
#include <string.h>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizedHeap = true;
#else
constexpr bool kSanitizedHeap = false;
#endif

size_t MappedBytes() {
    return mallinfo2().hblkhd;
}

}  // namespace

// glibc's default raises its threshold when a large block is freed, so a second block of the
// same size would come from the heap and stay resident there after its free.
TEST(ProcessMemory, LargeBlocksKeepTheirOwnPagesAfterOneIsFreed) {
    if (kSanitizedHeap) GTEST_SKIP() << "the sanitizer's allocator keeps its own books";
    ASSERT_TRUE(ProcessMemory_ReturnLargeBlocks());
    for (size_t size : {size_t(ProcessMemory_LargeBlock), size_t(1) << 20, size_t(3) << 20}) {
        SCOPED_TRACE(size);
        for (int round = 0; round < 3; ++round) {
            const size_t before = MappedBytes();
            char* block = static_cast<char*>(malloc(size));
            ASSERT_NE(block, nullptr);
            memset(block, round, size);
            EXPECT_GE(MappedBytes(), before + size) << "round " << round;
            free(block);
            EXPECT_EQ(MappedBytes(), before) << "round " << round;
        }
    }
    // Small blocks still come from the heap.
    const size_t before = MappedBytes();
    void* small = malloc(ProcessMemory_LargeBlock / 4);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(MappedBytes(), before);
    free(small);
}
