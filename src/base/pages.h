// Zeroed memory straight from the operating system.
//
// Large tables that start all zero (bit tables, caches) are mapped as fresh
// anonymous pages: they cost nothing until a word on a page is written, and
// giving them back returns the pages at once. calloc gives no such promise:
// once a large block was freed the C library may hand out heap memory for the
// next one and write zeros over all of it.
#ifndef KELVOR_BASE_PAGES_H
#define KELVOR_BASE_PAGES_H

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>

namespace base {

// Test support: when set, asked before each mapping and each block taken
// from calloc here; true makes that one fail as a system without room
// would. Null (no test hook) in every program but the tests.
extern bool (*zeroedAllocationFails)();

// Unmaps a block of bytes made by mapZeroed.
struct PageMapping {
    std::size_t bytes = 0;
    void operator()(void* block) const;
};

template <typename T>
using ZeroedPages = std::unique_ptr<T[], PageMapping>;

// bytes of zeroed memory (at least one byte is mapped), or null when the
// system has no room for them.
void* mapZeroed(std::size_t bytes);

// Large blocks read at random (hash tables, pools of stored states) cost a
// page-table walk on most reads when they lie on 4 KiB pages; on 2 MiB pages
// far fewer. The system backs a block with such pages (transparent huge
// pages) where it is asked to.
constexpr std::size_t kHugePageBytes = std::size_t(1) << 21;

// The bytes mapHugeZeroed maps for a block of bytes: whole 2 MiB pages.
constexpr std::size_t hugeMappingBytes(std::size_t bytes)
{
    return (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
}

// hugeMappingBytes(bytes) of zeroed memory aligned to 2 MiB, all but the first
// small bytes (rounded up to whole 2 MiB pages) offered for huge pages: a
// block of which only the start gets written costs no whole huge page.
// Unmapped with PageMapping{hugeMappingBytes(bytes)}; null when the system
// has no room.
void* mapHugeZeroed(std::size_t bytes, std::size_t small = 0);

// Frees a block made by zeroedBlock: a mapping of that many bytes, or (0)
// memory from the C library.
struct BlockRelease {
    std::size_t mapped = 0;
    void operator()(void* block) const;
};

template <typename T>
using ZeroedBlock = std::unique_ptr<T[], BlockRelease>;

// bytes of zeroed memory: from calloc below one huge page (a fresh large
// calloc block comes as untouched zero pages too), from 2 MiB on mapped by
// mapHugeZeroed, for arrays read at random. Sets mapped to the bytes mapped
// (0 for calloc's); throws std::bad_alloc when the system has no room.
void* allocateZeroedBlock(std::size_t bytes, std::size_t& mapped);

// n zeroed objects of a type whose all-zero bits are a valid value, as
// allocateZeroedBlock gives them.
template <typename T>
ZeroedBlock<T> zeroedBlock(std::size_t n)
{
    static_assert(std::is_trivial<T>::value, "all zero bits are a value of the type");
    if (n > std::size_t(-1) / sizeof(T)) throw std::bad_alloc();
    std::size_t mapped = 0;
    void* block = allocateZeroedBlock(n * sizeof(T), mapped);
    return ZeroedBlock<T>(static_cast<T*>(block), BlockRelease{mapped});
}

// n zeroed objects of a type whose all-zero bits are a valid value; null when
// the system has no room for them.
template <typename T>
ZeroedPages<T> zeroedPages(std::size_t n)
{
    static_assert(std::is_trivial<T>::value, "all zero bits are a value of the type");
    const std::size_t bytes = n * sizeof(T);
    return ZeroedPages<T>(static_cast<T*>(mapZeroed(bytes)), PageMapping{bytes});
}

}  // namespace base

#endif
