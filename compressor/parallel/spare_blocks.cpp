/*
 * Passes blocks between threads through a row of atomic slots. Taking and keeping both scan from
 * slot 0 and fall back to the lent memory when no slot serves; creation must precede them, and
 * freeing must follow the last of them.
 */
#include "compressor/parallel/spare_blocks.h"

#include <new>

namespace tavo {

bool CreateSpareBlocks(const ParallelMemory &memory, SpareBlocks *spares, uint32_t count, size_t blockSize) {
    spares->blockSize = blockSize;
    spares->count = 0;
    spares->slots = static_cast<std::atomic<void *> *>(Allocate(memory, count * sizeof(std::atomic<void *>)));
    if (!spares->slots) return false;
    for (uint32_t i = 0; i < count; i++) new (&spares->slots[i]) std::atomic<void *>(nullptr);
    // Raised only once the slots exist: after a failed creation it stays 0 and no loop touches a
    // slot.
    spares->count = count;
    return true;
}

void FreeSpareBlocks(const ParallelMemory &memory, SpareBlocks *spares) {
    for (uint32_t i = 0; i < spares->count; i++) {
        Release(memory, spares->slots[i].load());
        spares->slots[i].~atomic();
    }
    Release(memory, spares->slots);
    *spares = SpareBlocks{};
}

void *TakeSpareBlock(const ParallelMemory &memory, SpareBlocks *spares) {
    for (uint32_t i = 0; i < spares->count; i++) {
        // Most slots are empty when few blocks wait: a load spares the
        // exchange's write to a line the other threads read.
        if (!spares->slots[i].load(std::memory_order_relaxed)) continue;
        // Another thread may empty the slot after the load; the null then sends the scan on.
        if (void *block = spares->slots[i].exchange(nullptr, std::memory_order_acquire)) return block;
    }
    return Allocate(memory, spares->blockSize);
}

void KeepSpareBlock(const ParallelMemory &memory, SpareBlocks *spares, void *block) {
    if (!block) return;
    for (uint32_t i = 0; i < spares->count; i++) {
        // Reset for each slot, since a failed exchange overwrites it with the block found there.
        void *empty = nullptr;
        if (spares->slots[i].compare_exchange_strong(empty, block, std::memory_order_release,
                                                     std::memory_order_relaxed))
            return;
    }
    Release(memory, block);
}

}  // namespace tavo
