// Handles of stored records: one 32-bit word per stored vector or zone.
//
// Every store of this folder hands out storage::Handle, a 32-bit word, and
// links its hash chains with the same words, so that a stored state costs
// 4 bytes per handle and per chain link on a 64-bit build as well. A handle
// that names a record is not its address (an address needs 64 bits) but its
// word position in the store's HandleSpace:
//
//   handle = ((region << kRegionWordBits) | wordOffset) << tagBits
//
// A region is an aligned block of 2^18 words (1 MiB) of the address space;
// the space numbers the regions in which its owner placed records, from 1
// upward (region 0 is never used, so no record handle is 0 and 0 stays free
// for the empty vector and the one-clock zone). The low tagBits bits of a
// record handle are 0; the owner keeps them for its own tags (the
// discrete-part stores tell inline handles apart by two tag bits, the zone
// stores mark bucket slots in back links by one). Decoding is one table load
// and an add; encoding looks the region up (the last region is cached, since
// records are cut one after another from the allocator's newest pool).
//
// The price of 32-bit handles is a bound on the records one store can name:
// 2^(32 - tagBits) words of address range (4 GiB with two tag bits, 8 GiB
// with one), less the unused parts of the regions the allocator's pools
// touch. A store that would need more regions fails like an exhausted heap,
// with std::bad_alloc; it never hands out a truncated handle.
#ifndef KELVOR_STORAGE_HANDLES_H
#define KELVOR_STORAGE_HANDLES_H

#include <cassert>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace storage {

// The one handle type of every store (and of the entries that keep them).
using Handle = uint32_t;

class HandleSpace {
public:
    static constexpr unsigned kRegionWordBits = 18;
    static constexpr uintptr_t kRegionBytes = uintptr_t(4) << kRegionWordBits;

    // tagBits (0 to 2): low bits of every record handle left 0 for the owner.
    explicit HandleSpace(unsigned tagBits);
    HandleSpace(const HandleSpace&) = delete;
    HandleSpace& operator=(const HandleSpace&) = delete;

    // The handle of a word-aligned word; registers its region when new.
    // Throws std::bad_alloc when no region number is left or the tables find
    // no room; the space is then as it was.
    Handle toHandle(const uint32_t* word)
    {
        uintptr_t address = reinterpret_cast<uintptr_t>(word);
        assert(address % sizeof(uint32_t) == 0);
        uintptr_t key = address / kRegionBytes;
        uint32_t region = key == lastKey ? lastRegion : lookUp(key);
        uint32_t offset = uint32_t((address % kRegionBytes) / sizeof(uint32_t));
        return ((region << kRegionWordBits) | offset) << tagBits;
    }

    // The word a record handle (not 0, from this space) stands for.
    uint32_t* toPointer(Handle handle) const
    {
        assert(handle != 0 && (handle >> regionShift) < bases.size());
        return bases[handle >> regionShift] + ((handle >> tagBits) & ((1u << kRegionWordBits) - 1));
    }

    // Regions in use.
    uint32_t regionCount() const { return uint32_t(bases.size() - 1); }
    // The largest number of regions this space can name.
    uint32_t regionLimit() const { return (1u << (32 - regionShift)) - 1; }

private:
    uint32_t lookUp(uintptr_t key);

    unsigned tagBits;
    unsigned regionShift;
    // bases[r]: first word of region r; bases[0] is a placeholder.
    std::vector<uint32_t*> bases;
    std::unordered_map<uintptr_t, uint32_t> regions;
    uintptr_t lastKey = ~uintptr_t(0);
    uint32_t lastRegion = 0;
};

}  // namespace storage

#endif
