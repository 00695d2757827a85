#include "platform/FrameMemory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/resource.h>

namespace {

long PageFaults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// The optimiser drops stores to a block that is freed right after; the test needs them
// to reach the pages, so the block's address escapes into an empty asm.
void KeepStores(void* block) {
    asm volatile("" : : "r"(block) : "memory");
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool SanitizerAllocator = true; // it holds freed blocks back on purpose
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool SanitizerAllocator = true;
#else
constexpr bool SanitizerAllocator = false;
#endif
#else
constexpr bool SanitizerAllocator = false;
#endif

#if defined(__GLIBC__)
TEST(FrameMemory, AFreedFrameIsReusedWithoutFreshPages) {
    if (SanitizerAllocator)
        GTEST_SKIP() << "the address sanitizer's allocator is not the heap the program runs on";
    ReuseFreedFrameMemory();
    constexpr size_t FrameBytes = size_t(1920) * 1080 * 3; // 1,519 pages when fresh
    for (int round = 0; round < 3; ++round) {
        void* first = std::malloc(FrameBytes);
        ASSERT_NE(first, nullptr);
        std::memset(first, round, FrameBytes);
        KeepStores(first);
        std::free(first);
        const long before = PageFaults();
        auto* next = static_cast<unsigned char*>(std::malloc(FrameBytes));
        ASSERT_NE(next, nullptr);
        std::memset(next, round + 1, FrameBytes);
        KeepStores(next);
        const long faults = PageFaults() - before;
        EXPECT_EQ(next[FrameBytes - 1], round + 1);
        std::free(next);
        EXPECT_LT(faults, 50) << "round " << round;
    }
}
#endif

// All the process has mapped but its heap, which the test's own small allocations may grow.
size_t MappedBytes() {
    std::ifstream maps("/proc/self/maps");
    size_t total = 0;
    std::string line;
    while (std::getline(maps, line)) {
        unsigned long start = 0, end = 0;
        if (line.find("[heap]") == std::string::npos &&
            std::sscanf(line.c_str(), "%lx-%lx", &start, &end) == 2)
            total += end - start;
    }
    return total;
}

// A block too large to keep evicts every kept block, and then itself.
void EvictKeptBlocks() {
    GiveBackLargeBlock(TakeLargeBlock(KeptLargeBlockBytes + 1));
}

TEST(FrameMemory, KeptBlocksGoBackToTheSystemWhole) {
    constexpr size_t MB = size_t(1) << 20;
    struct Case {
        size_t first, second; // taken and given back one after the other
    };
    const Case cases[] = {
        {size_t(6000) * 4000 * 3, size_t(5600) * 3800 * 3}, // the second reuses the first
        {40 * MB, 33 * MB},                                 // a quarter smaller
        {40 * MB, 30 * MB},                                 // too small to reuse it
        {33 * MB, 40 * MB},                                 // larger
        {50 * MB - 1, 49 * MB + 1},                         // the same huge pages
    };
    EvictKeptBlocks();
    (void)MappedBytes(); // the first read may grow the process itself
    for (const Case& c : cases) {
        const size_t before = MappedBytes();
        for (int round = 0; round < 3; ++round) {
            for (size_t bytes : {c.first, c.second}) {
                const LargeBlock block = TakeLargeBlock(bytes);
                ASSERT_NE(block.memory, nullptr);
                EXPECT_GE(block.bytes, bytes);
                static_cast<unsigned char*>(block.memory)[bytes - 1] = 1;
                KeepStores(block.memory);
                GiveBackLargeBlock(block);
            }
        }
        EvictKeptBlocks();
        EXPECT_EQ(MappedBytes(), before) << c.first << " then " << c.second << " bytes";
    }
}

// The first large picture after start, as the program prepares for it in idle time: up to
// the prepared size it writes into no fresh page, and the tail it does not need goes back.
TEST(FrameMemory, APreparedBlockServesTheFirstPictureWithPagesAlreadyThere) {
    constexpr size_t Prepared = size_t(6000) * 4000 * 3;
    for (const size_t bytes : {Prepared, size_t(4000) * 3000 * 3, size_t(40) << 20}) {
        EvictKeptBlocks();
        (void)MappedBytes();
        const size_t before = MappedBytes();
        PrepareLargeBlock(Prepared);
        const long faultsBefore = PageFaults();
        const LargeBlock block = TakeLargeBlock(bytes);
        ASSERT_NE(block.memory, nullptr);
        std::memset(block.memory, 7, bytes);
        KeepStores(block.memory);
        // The address sanitizer's shadow of the written bytes takes fresh pages of its own.
        if (!SanitizerAllocator) {
            EXPECT_EQ(PageFaults() - faultsBefore, 0) << bytes;
        }
        EXPECT_LT(block.bytes - bytes, size_t(2) << 20);
        EXPECT_EQ(MappedBytes(), before + block.bytes) << bytes;
        // While a picture is open, or its block kept, nothing more is prepared.
        PrepareLargeBlock(Prepared);
        EXPECT_EQ(MappedBytes(), before + block.bytes) << bytes;
        GiveBackLargeBlock(block);
        PrepareLargeBlock(Prepared);
        EXPECT_EQ(MappedBytes(), before + block.bytes) << bytes;
        EvictKeptBlocks();
        EXPECT_EQ(MappedBytes(), before) << bytes;
    }
}

} // namespace
