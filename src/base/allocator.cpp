/*
 * Implements the word-block allocator. A request is served from the free list of its size, else
 * from the bump pointer of the newest pool, else from a new pool, or from a heap block of its own
 * when it exceeds a pool. Free lists are linked through the freed blocks themselves, so pushFree
 * allocates only when the table of list heads must grow. A block that cannot be listed is dropped
 * until its pool goes. Deallocation undoes the last cut by moving the bump pointer back, and
 * otherwise lists the block under the size the caller gives.
 */
#include "base/allocator.h"

#include "base/filestreambuffer.h"
#include "base/pages.h"
#include "base/printing.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <functional>
#include <new>

namespace {

// The link of a free block: the address of the next block of its list, in
// the block's first two words (blocks are only 4-byte aligned).
uint32_t* nextFree(const uint32_t* block)
{
    uint32_t* next;
    std::memcpy(&next, block, sizeof next);
    return next;
}

void setNextFree(uint32_t* block, uint32_t* next) { std::memcpy(block, &next, sizeof next); }

static_assert(sizeof(uint32_t*) <= 2 * sizeof(uint32_t), "a block of two words holds a link");

// Pointer comparisons across separate heap blocks go through std::less,
// which orders all pointers.
bool within(const uint32_t* p, const uint32_t* first, const uint32_t* last)
{
    return !std::less<const uint32_t*>()(p, first) && std::less<const uint32_t*>()(p, last);
}

}  // namespace

DataAllocator::DataAllocator() : freeLists(kInitialFreeLists) {}

DataAllocator::~DataAllocator()
{
    for (uint32_t* pool : pools) freePool(pool);
    freeLargeBlocks();
}

void DataAllocator::freePool(uint32_t* pool) noexcept { base::PageMapping{kPoolBytes}(pool); }

void DataAllocator::startPool()
{
    pools.reserve(pools.size() + 1);  // so that a failure below leaks nothing
    static_assert(kPoolBytes % base::kHugePageBytes == 0, "pools are whole huge pages");
    auto* pool = static_cast<uint32_t*>(base::mapHugeZeroed(kPoolBytes, base::kHugePageBytes));
    if (pool == nullptr) throw std::bad_alloc();
    pools.push_back(pool);
    // The caller must take the old pool's rest before this call, because bump and end now point
    // into the new pool.
    bump = pool;
    end = pool + kPoolWords;
}

void DataAllocator::pushFree(uint32_t* block, std::size_t n) noexcept
{
    if (n < 2) return;
    if (n >= freeLists.size()) {
        try {
            // For a 200-word block with 145 lists, the table grows to 208 heads. If that fails,
            // the block is dropped, since this function must not throw.
            freeLists.resize(n + kFreeListGrowth, nullptr);
        } catch (const std::bad_alloc&) {
            return;
        }
    }
    // The freed block becomes the head and links to the previous head, so the block freed last is
    // reused first.
    setNextFree(block, freeLists[n]);
    freeLists[n] = block;
}

void DataAllocator::freeLargeBlocks()
{
    for (const LargeBlock& large : largeBlocks) delete[] large.block;
    largeBlocks.clear();
}

uint32_t* DataAllocator::allocate(std::size_t n)
{
    if (n == 0) return nullptr;
    // A size past the table's end has no list, so it goes on to the pool or heap paths.
    if (n < freeLists.size() && freeLists[n] != nullptr) {
        uint32_t* block = freeLists[n];
        freeLists[n] = nextFree(block);
        return block;
    }
    if (n > kPoolWords) {
        // No pool can hold it: a heap block of its own.
        largeBlocks.reserve(largeBlocks.size() + 1);
        // The slot is reserved before new, so push_back cannot throw and leave the block
        // unrecorded.
        uint32_t* block = new uint32_t[n];
        largeBlocks.push_back({block, n});
        return block;
    }
    if (n > static_cast<std::size_t>(end - bump)) {
        // Too big for the rest of this pool (or no pool yet): keep the rest
        // for its own size.
        const std::size_t rest = static_cast<std::size_t>(end - bump);
        uint32_t* restBlock = bump;
        // With no pool yet, bump and end are both null, so any request lands here with a rest of
        // 0. With 10 words left and a request of 20, the 10 go onto list 10 only after the new
        // pool is mapped. If mapping throws, nothing has changed.
        startPool();
        if (rest > 0) pushFree(restBlock, rest);
    }
    uint32_t* block = bump;
    bump += n;
    return block;
}

void DataAllocator::deallocate(uint32_t* block, std::size_t n) noexcept
{
    if (n == 0) return;
    assert(block != nullptr);
    if (n > kPoolWords) {
        // The few heap blocks are searched linearly by address. The size given is only checked by
        // the assert.
        auto large = std::find_if(largeBlocks.begin(), largeBlocks.end(),
                                  [block](const LargeBlock& l) { return l.block == block; });
        assert(large != largeBlocks.end() && large->words == n);
        if (large != largeBlocks.end()) {
            delete[] large->block;
            largeBlocks.erase(large);
        }
        return;
    }
    // The block cut last ends at the bump pointer; the check on the pool's
    // start keeps a block of an older pool that happens to end where the
    // newest pool begins out of it.
    if (block + n == bump && within(block, pools.back(), end)) bump = block;
    else pushFree(block, n);
}

void DataAllocator::reset()
{
    // The table keeps its grown size; only the heads are cleared. The kept pool is cut again from
    // its start without being zeroed again.
    std::fill(freeLists.begin(), freeLists.end(), nullptr);
    freeLargeBlocks();
    if (pools.empty()) return;
    uint32_t* newest = pools.back();
    pools.pop_back();
    for (uint32_t* pool : pools) freePool(pool);
    pools.assign(1, newest);
    bump = newest;
    end = newest + kPoolWords;
}

bool DataAllocator::isAllocated(const uint32_t* block, std::size_t n) const
{
    if (n > kPoolWords) {
        return std::any_of(largeBlocks.begin(), largeBlocks.end(),
                           [block](const LargeBlock& l) { return l.block == block; });
    }
    if (pools.empty()) return false;
    // In the newest pool only [pool, bump) has been handed out, while older pools count whole. A
    // block given back by moving bump therefore reads as not allocated.
    bool inPool = within(block, pools.back(), bump);
    for (std::size_t i = 0; !inPool && i + 1 < pools.size(); ++i)
        inPool = within(block, pools[i], pools[i] + kPoolWords);
    if (!inPool) return false;
    if (n < freeLists.size()) {
        // The list of size n is walked in full, so the cost grows with that list's length.
        for (const uint32_t* free = freeLists[n]; free != nullptr; free = nextFree(free))
            if (free == block) return false;
    }
    return true;
}

std::size_t DataAllocator::getFreeBlockCount(std::size_t n) const
{
    std::size_t count = 0;
    if (n < freeLists.size()) {
        for (const uint32_t* free = freeLists[n]; free != nullptr; free = nextFree(free)) ++count;
    }
    return count;
}

namespace {

// One line of the report: the label, the bytes, and the size with units
// when above 1024 bytes.
void writeAmount(std::ostream& out, const char* label, uint64_t bytes)
{
    out << label << ": " << bytes << "B";
    if (bytes > 1024) {
        out << "\t= ";
        base::printSize(out, bytes);
    }
    out << "\n";
}

}  // namespace

void DataAllocator::printStatistics(std::ostream& out) const
{
    uint64_t freeWords = 0;
    for (std::size_t size = 0; size < freeLists.size(); ++size)
        freeWords += uint64_t(size) * getFreeBlockCount(size);
    uint64_t largeBytes = 0;
    for (const LargeBlock& large : largeBlocks)
        largeBytes += uint64_t(large.words) * sizeof(uint32_t);

    const uint64_t total = uint64_t(pools.size()) * kPoolBytes + largeBytes;
    const uint64_t leftInPool = uint64_t(end - bump) * sizeof(uint32_t);
    const uint64_t freeBytes = freeWords * sizeof(uint32_t);

    out << "DataAllocator stats: " << pools.size() << " pools allocated\n";
    writeAmount(out, "Total memory             ", total);
    // Everything outside the newest pool's rest and the free lists counts as allocated, including
    // large blocks and dropped freed blocks such as those of one word.
    writeAmount(out, "Memory allocated         ", total - leftInPool - freeBytes);
    writeAmount(out, "Available in current pool", leftInPool);
    writeAmount(out, "Deallocated available    ", freeBytes);
    out << "Details of deallocated memory:";
    for (std::size_t size = 0; size < freeLists.size(); ++size) {
        if (freeLists[size] == nullptr) continue;
        out << " [" << size << "]=";
        base::printSize(out, uint64_t(size) * getFreeBlockCount(size) * sizeof(uint32_t));
    }
    out << "\n";
}

void DataAllocator::printStatisticsToFile(std::FILE* file) const
{
    {
        io::FileStreamBuffer buffer(file);
        std::ostream out(&buffer);
        printStatistics(out);
    }
    std::fflush(file);
}

namespace {

// Neither heap function uses data. The word count is not needed by array delete.
uint32_t* heapAllocate(uint32_t words, void*) { return new uint32_t[words]; }

void heapFree(uint32_t* block, uint32_t, void*) { delete[] block; }

uint32_t* poolAllocate(uint32_t words, void* data)
{
    // data is the DataAllocator given to dataAllocatorDescriptor. The 32-bit word count widens to
    // std::size_t.
    return static_cast<DataAllocator*>(data)->allocate(words);
}

void poolFree(uint32_t* block, uint32_t words, void* data)
{
    static_cast<DataAllocator*>(data)->deallocate(block, words);
}

}  // namespace

const AllocatorDescriptor heapAllocatorDescriptor = {nullptr, heapAllocate, heapFree};

AllocatorDescriptor dataAllocatorDescriptor(DataAllocator* allocator)
{
    assert(allocator != nullptr);
    return {allocator, poolAllocate, poolFree};
}
