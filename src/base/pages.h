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
#include <type_traits>

namespace base {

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
