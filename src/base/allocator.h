// Pooled allocation of 32-bit word blocks.
//
// A DataAllocator cuts blocks of words from pools of 4,194,304 words
// (16 MiB) mapped from the system, so that the millions of small, equally sized
// records of a search (stored state vectors, encoded zones) cost no heap call
// each and carry no header: the caller gives the size again when it frees a
// block. Allocation bumps a pointer through the newest pool; a freed block
// goes onto the free list of its size (in words), which later requests of
// that size take from, newest first. Freeing the block cut last only moves
// the bump pointer back, which makes the common "stored tentatively, turned
// out a duplicate" pattern free. When a pool cannot hold a request, its rest
// goes onto the free list of its size and a new pool is started. A request
// larger than a pool gets a heap block of its own, given back to the heap
// when it is freed. Memory otherwise returns to the heap only when the
// allocator is destroyed (or reset), which ends every block it handed out.
// A pool is 2 MiB-aligned and, past its first 2 MiB, offered for huge pages
// (base/pages.h): records are read at random, and a small allocator still
// takes only the 4 KiB pages it touches.
//
// The free lists are indexed by size: 145 lists at first, growing to n + 8
// entries when a block of n words needs a list beyond the table. A list is
// linked through its blocks (a free block begins with the address of the
// next one), so that freeing allocates nothing: stores are released also
// when memory has run out. Two cases keep a freed block off the lists until
// its pool goes: a block of one word, which cannot hold the link, and a
// block whose list the table could not grow to hold.
//
// An AllocatorDescriptor is the three-word interface {data, allocate, free}
// through which the zone encoders and the stores take blocks of n words
// without knowing where from: heapAllocatorDescriptor serves them from the
// plain heap, dataAllocatorDescriptor(a) from the DataAllocator a.
#ifndef KELVOR_BASE_ALLOCATOR_H
#define KELVOR_BASE_ALLOCATOR_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <vector>

class DataAllocator {
public:
    static constexpr std::size_t kPoolWords = 0x400000;
    static constexpr std::size_t kPoolBytes = kPoolWords * sizeof(uint32_t);
    static constexpr std::size_t kInitialFreeLists = 145;
    // Extra lists added beyond the size that made the table grow.
    static constexpr std::size_t kFreeListGrowth = 8;

    // No pool yet: the first block cut takes it, so that an allocator that
    // is made and never used (a store a search does not need) costs no
    // 16 MiB block. Every free list is empty.
    DataAllocator();
    DataAllocator(const DataAllocator&) = delete;
    DataAllocator& operator=(const DataAllocator&) = delete;
    // Frees every pool and every large block.
    ~DataAllocator();

    // A block of n words (uninitialised); null for n = 0. Throws
    // std::bad_alloc when the heap is exhausted.
    uint32_t* allocate(std::size_t n);

    // Gives back a block of n words allocated here and not yet freed; nothing
    // for n = 0. Throws nothing.
    void deallocate(uint32_t* block, std::size_t n) noexcept;

    // Ends every block: keeps the newest pool (if any) alone, empty, and
    // empties the free lists.
    void reset();

    // False when the block of n words lies in no used part of a pool or is on
    // the free list of size n; true otherwise.
    bool isAllocated(const uint32_t* block, std::size_t n) const;

    // The usage report: pools, memory in use and available, free blocks by
    // size.
    void printStatistics(std::ostream& out) const;
    // The same onto a C library file handle, which is flushed.
    void printStatisticsToFile(std::FILE* file) const;

    std::size_t getPoolCount() const { return pools.size(); }
    std::size_t getFreeListCount() const { return freeLists.size(); }
    // Words between the bump pointer and the end of the newest pool.
    std::size_t getWordsLeftInPool() const { return static_cast<std::size_t>(end - bump); }
    // Free blocks of n words.
    std::size_t getFreeBlockCount(std::size_t n) const;

private:
    struct LargeBlock {
        uint32_t* block;
        std::size_t words;
    };

    void startPool();
    static void freePool(uint32_t* pool) noexcept;
    void pushFree(uint32_t* block, std::size_t n) noexcept;
    void freeLargeBlocks();

    // The head of the free list of each size in words (null when empty).
    std::vector<uint32_t*> freeLists;
    // Oldest first; the newest pool is the one being cut.
    std::vector<uint32_t*> pools;
    uint32_t* bump = nullptr;  // first word of the newest pool not handed out
    uint32_t* end = nullptr;   // just past the newest pool
    std::vector<LargeBlock> largeBlocks;
};

struct AllocatorDescriptor {
    void* data;  // passed back to both functions
    uint32_t* (*allocate)(uint32_t words, void* data);
    void (*free)(uint32_t* block, uint32_t words, void* data);
};

// Serves blocks from the plain heap (array new and delete); data is null.
extern const AllocatorDescriptor heapAllocatorDescriptor;

// Serves blocks from the given allocator, which must outlive the blocks.
AllocatorDescriptor dataAllocatorDescriptor(DataAllocator* allocator);

#endif
