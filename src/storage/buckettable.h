// The chain heads of the stores' hash tables.
//
// mask + 1 heads (2^16 at first), each the handle of the first record of a
// chain or 0; a record's chain is hash & mask. After each added record the
// table doubles when the count passes the bucket count (with halfLoad: half
// of it), up to 2^26 buckets. Because the table starts with 2^16 buckets,
// every bucket bit a doubling adds is a bit of the hash above bit 15, which
// every record keeps in its header word: chains split by that word alone,
// and no vector or zone is hashed again.
#ifndef KELVOR_STORAGE_BUCKETTABLE_H
#define KELVOR_STORAGE_BUCKETTABLE_H

#include <cassert>
#include <cstdint>
#include <cstring>
#include <new>

#include "base/pages.h"
#include "storage/handles.h"

namespace storage {

class BucketTable {
    // Heads from calloc: a large zeroed block comes as untouched zero pages,
    // so a table costs no time until records fill it (a search makes several
    // stores, most of them small). Tables of 2 MiB and more are mapped for
    // huge pages (base/pages.h): each look-up reads a head at random.
    using Heads = base::ZeroedBlock<Handle>;
    static Heads zeroedHeads(std::size_t n) { return base::zeroedBlock<Handle>(n); }

public:
    static constexpr uint32_t kInitialMask = 0xffff;
    static constexpr uint32_t kLastGrowingMask = 0x3ffffff;
    static constexpr uint32_t kHashTopBits = 0xffff0000;

    explicit BucketTable(bool halfLoad)
        : halfLoad(halfLoad ? 1 : 0), buckets(zeroedHeads(kInitialMask + 1))
    {}

    Handle* heads() { return buckets.get(); }
    Handle& head(uint32_t bucket) { return buckets[bucket]; }
    Handle head(uint32_t bucket) const { return buckets[bucket]; }
    // Starts loading the head of a hash's chain into the cache.
    void prefetchHead(uint32_t hash) const { __builtin_prefetch(&buckets[hash & mask]); }
    uint32_t bucketOf(uint32_t hash) const { return hash & mask; }

    // Counts a new record, linked already, and doubles the table (grow)
    // when due. A doubling that finds no memory changes nothing: the chains
    // grow longer and the next record tries again, so adding never fails.
    template <typename Next, typename KeptBits, typename Link>
    void added(Next next, KeptBits keptBits, Link link) noexcept
    {
        ++count;
        if (count <= (mask >> halfLoad) || !growing) return;
        try {
            grow(next, keptBits, link);
        } catch (const std::bad_alloc&) {
        }
    }
    void removed() { --count; }

    // Empties every chain and sets the count to 0.
    void clear()
    {
        std::memset(buckets.get(), 0, (std::size_t(mask) + 1) * sizeof(Handle));
        count = 0;
    }

    // Doubles the buckets; throws std::bad_alloc, the table unchanged, when
    // the new heads find no room. For each record of old bucket i, next(record)
    // answers its successor (read before the record moves), keptBits(record)
    // its word holding the hash's top 16 bits, and link(record, heads,
    // bucket) puts it at the front of bucket i or i + old bucket count of
    // the new heads.
    template <typename Next, typename KeptBits, typename Link>
    void grow(Next next, KeptBits keptBits, Link link)
    {
        const uint32_t highBit = mask + 1;
        assert(highBit > ~kHashTopBits);
        Heads table = zeroedHeads(2 * std::size_t(highBit));
        for (uint32_t i = 0; i <= mask; ++i) {
            Handle record = buckets[i];
            while (record != 0) {
                const Handle following = next(record);
                link(record, table.get(), (keptBits(record) & highBit) ? i + highBit : i);
                record = following;
            }
        }
        buckets = std::move(table);
        mask = 2 * mask + 1;
        growing = mask < kLastGrowingMask;
    }

    uint32_t getCount() const { return count; }
    uint32_t getBucketCount() const { return mask + 1; }

private:
    uint32_t count = 0;
    uint32_t mask = kInitialMask;
    uint32_t halfLoad;
    bool growing = true;
    Heads buckets;
};

}  // namespace storage

#endif
