#include "base/pages.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace base {

bool (*zeroedAllocationFails)() = nullptr;

void* mapZeroed(std::size_t bytes)
{
    if (zeroedAllocationFails != nullptr && zeroedAllocationFails()) return nullptr;
    void* block = mmap(nullptr, bytes == 0 ? 1 : bytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
}

void* mapHugeZeroed(std::size_t bytes, std::size_t small)
{
    const std::size_t size = hugeMappingBytes(bytes == 0 ? 1 : bytes);
    if (size < bytes || size + kHugePageBytes < size) return nullptr;
    // One page more than the block, then the parts before and after the
    // aligned block are given back.
    char* mapped = static_cast<char*>(mapZeroed(size + kHugePageBytes));
    if (mapped == nullptr) return nullptr;
    const std::size_t lead =
        (kHugePageBytes - reinterpret_cast<uintptr_t>(mapped) % kHugePageBytes) % kHugePageBytes;
    // lead is below one page, so a tail of at least one byte always follows.
    if (lead != 0) munmap(mapped, lead);
    munmap(mapped + lead + size, kHugePageBytes - lead);
    char* block = mapped + lead;
#ifdef MADV_HUGEPAGE
    const std::size_t plain = std::min(size, hugeMappingBytes(small));
    // Only a hint: without huge pages the block works the same.
    if (plain < size) madvise(block + plain, size - plain, MADV_HUGEPAGE);
#endif
    return block;
}

void* allocateZeroedBlock(std::size_t bytes, std::size_t& mapped)
{
    mapped = 0;
    if (bytes < kHugePageBytes) {
        if (zeroedAllocationFails != nullptr && zeroedAllocationFails()) throw std::bad_alloc();
        void* block = std::calloc(bytes == 0 ? 1 : bytes, 1);
        if (block == nullptr) throw std::bad_alloc();
        return block;
    }
    void* block = mapHugeZeroed(bytes);
    if (block == nullptr) throw std::bad_alloc();
    mapped = hugeMappingBytes(bytes);
    return block;
}

void BlockRelease::operator()(void* block) const
{
    if (mapped != 0) PageMapping{mapped}(block);
    else std::free(block);
}

void PageMapping::operator()(void* block) const
{
    if (block != nullptr) munmap(block, bytes == 0 ? 1 : bytes);
}

}  // namespace base
