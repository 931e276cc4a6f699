// Blocks of one size that a segment lets go of, kept for the next segment
// that needs one: the work areas and token logs, one of each per segment.
// Private to compressor/parallel/.
//
// Why.  Every segment takes a work area of some 120 KiB and a log of 64
// KiB and gives them back a few milliseconds later.  Handed to the system
// allocator each time, they came back as pages it had returned to the
// kernel: on eight threads the page faults, the zeroing and the kernel's
// flushes of the other threads' address translations took some 5% of a
// profile's samples.  Kept here, they stay in the caches too.
//
// How.  A fixed row of slots, each empty or holding one block; a block is
// put into the first empty slot with a compare-exchange and taken out of a
// full one with an exchange, so no two threads ever get the same block
// and no block is lost, without a lock.  A block that finds every slot
// full goes back to the lent memory.  Bounded: the row holds at most
// `count` blocks beside those in use.
#ifndef TAVO_SPARE_BLOCKS_H
#define TAVO_SPARE_BLOCKS_H

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "compressor/parallel/parallel_memory.h"

namespace tavo {

struct SpareBlocks {
    std::atomic<void *> *slots;
    uint32_t count;
    size_t blockSize;
};

// False when the row's own memory is refused (the row is then empty and
// every block goes straight back).
bool CreateSpareBlocks(const ParallelMemory &memory, SpareBlocks *spares, uint32_t count, size_t blockSize);
// Only once no thread takes or keeps any more; releases what it holds.
void FreeSpareBlocks(const ParallelMemory &memory, SpareBlocks *spares);

// A block of blockSize bytes, kept or newly allocated, its bytes whatever
// they were; null when the memory is refused.  From any thread.
void *TakeSpareBlock(const ParallelMemory &memory, SpareBlocks *spares);
// Keeps a block of blockSize bytes (null: nothing), or releases it when
// every slot is full.  From any thread.
void KeepSpareBlock(const ParallelMemory &memory, SpareBlocks *spares, void *block);

}  // namespace tavo

#endif
