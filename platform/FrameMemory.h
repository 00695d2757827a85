#pragma once
// How the heap treats frame-sized blocks, for the whole process.

#include <cstddef>

// Blocks up to 32 MB (a 1920x1080 frame is 6 MB, a 5-megapixel one 15 MB) come from the
// heap, and up to 64 MB of freed heap stays with the process instead of going back to the
// system at every free. Fresh memory costs a page fault per 4 KB page, on a virtual
// machine about 16 ms for one 1920x1080 frame: more than copying it. Call once at start,
// before other threads run.
void ReuseFreedFrameMemory();

// Memory for one image beyond the heap's blocks (a 24-megapixel bitmap is 72 MB). The most
// recently freed blocks are kept for the next images instead of going back to the system:
// an image opened after another then writes into pages already there. A fresh block is
// mapped in huge pages where the system offers them (a fault per 2 MB instead of per
// 4 KB). Thread-safe.
struct LargeBlock {
    void* memory = nullptr; // null when the memory cannot be had
    size_t bytes = 0;       // as mapped: at least as asked, a kept block up to a quarter more
};
LargeBlock TakeLargeBlock(size_t bytes);
// Gives back a block from TakeLargeBlock as it was handed out.
void GiveBackLargeBlock(LargeBlock block);
// Maps a block of `bytes` and has the system supply its pages now, so that the first large
// image of up to that size, when no kept block fits it, takes the block (its tail beyond the
// image goes back) and writes into pages already there: supplying them costs the first open
// of a large picture about as much as decoding it. Meant for idle time after start; does
// nothing while a large block is taken, kept or prepared. Thread-safe.
void PrepareLargeBlock(size_t bytes);
// What is kept of freed blocks: at most this many, of at most this many bytes together.
inline constexpr int KeptLargeBlocks = 2;
inline constexpr size_t KeptLargeBlockBytes = size_t(256) << 20;
