#include "FrameMemory.h"

#include <cstdint>
#include <cstdlib> // says whether the C library is glibc
#include <iterator>
#include <mutex>
#include <utility>
#include <vector>

#include <sys/mman.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void ReuseFreedFrameMemory() {
#if defined(__GLIBC__)
    // Fixed values also end the allocator's own adjustment, which moved the limits with
    // every large free and so returned and refetched frame memory unpredictably.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
}

namespace {

constexpr size_t HugePageBytes = size_t(2) << 20;

// Blocks are whole huge pages, so that a kept block fits every image of its size class.
size_t Rounded(size_t bytes) {
    return (bytes + HugePageBytes - 1) / HugePageBytes * HugePageBytes;
}

std::mutex KeptMutex;
std::vector<LargeBlock> Kept; // most recently freed last
LargeBlock Prepared;          // from PrepareLargeBlock, until an image takes it
int Lent = 0;                 // blocks taken and not yet given back
bool Preparing = false;

// A mapping whose start lies on a huge page boundary: the kernel backs only aligned 2 MB
// ranges with huge pages.
void* MapAligned(size_t bytes) {
    const size_t mapped = bytes + HugePageBytes;
    void* area = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED)
        return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(area);
    const uintptr_t aligned = (start + HugePageBytes - 1) / HugePageBytes * HugePageBytes;
    if (aligned > start)
        munmap(area, aligned - start);
    const uintptr_t end = start + mapped;
    if (end > aligned + bytes)
        munmap(reinterpret_cast<void*>(aligned + bytes), end - (aligned + bytes));
    void* block = reinterpret_cast<void*>(aligned);
#if defined(MADV_HUGEPAGE)
    madvise(block, bytes, MADV_HUGEPAGE); // a hint: without huge pages the block still works
#endif
    return block;
}

// Has the system supply every page of a block now instead of at its first write.
void Populate(void* block, size_t bytes) {
#if defined(MADV_POPULATE_WRITE)
    if (madvise(block, bytes, MADV_POPULATE_WRITE) == 0)
        return;
#endif
    // Older kernels: a write to every page does the same.
    auto* bytesOf = static_cast<volatile unsigned char*>(block);
    for (size_t at = 0; at < bytes; at += 4096)
        bytesOf[at] = 0;
}

} // namespace

LargeBlock TakeLargeBlock(size_t bytes) {
    if (bytes == 0)
        return {};
    const size_t size = Rounded(bytes);
    {
        std::lock_guard lock(KeptMutex);
        ++Lent;
        // A block of the size or a little larger, the latest freed first.
        for (auto it = Kept.rbegin(); it != Kept.rend(); ++it) {
            if (it->bytes >= size && it->bytes - size <= size / 4) {
                const LargeBlock block = *it;
                Kept.erase(std::next(it).base());
                return block;
            }
        }
        if (Prepared.memory && Prepared.bytes >= size) {
            LargeBlock block = std::exchange(Prepared, LargeBlock{});
            if (block.bytes > size) { // whole huge pages: the rest stays aligned
                munmap(static_cast<char*>(block.memory) + size, block.bytes - size);
                block.bytes = size;
            }
            return block;
        }
    }
    void* memory = MapAligned(size);
    if (!memory) {
        std::lock_guard lock(KeptMutex);
        --Lent;
        return {};
    }
    return {memory, size};
}

void GiveBackLargeBlock(LargeBlock block) {
    if (!block.memory)
        return;
    std::vector<LargeBlock> released;
    {
        std::lock_guard lock(KeptMutex);
        --Lent;
        Kept.push_back(block);
        size_t total = 0;
        for (const LargeBlock& k : Kept)
            total += k.bytes;
        while (!Kept.empty() &&
               (int(Kept.size()) > KeptLargeBlocks || total > KeptLargeBlockBytes)) {
            total -= Kept.front().bytes;
            released.push_back(Kept.front());
            Kept.erase(Kept.begin());
        }
    }
    for (const LargeBlock& k : released)
        munmap(k.memory, k.bytes);
}

void PrepareLargeBlock(size_t bytes) {
    const size_t size = Rounded(bytes);
    {
        std::lock_guard lock(KeptMutex);
        // A picture is open or was: its block serves the next one.
        if (size == 0 || Lent > 0 || !Kept.empty() || Prepared.memory || Preparing)
            return;
        Preparing = true;
    }
    void* memory = MapAligned(size);
    if (memory)
        Populate(memory, size);
    std::lock_guard lock(KeptMutex);
    Preparing = false;
    if (memory)
        Prepared = {memory, size};
}
