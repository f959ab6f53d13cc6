/*
 * Assigns region numbers for `HandleSpace::toHandle` when its cached region misses, storing each
 * region's base address for `toPointer`.
 */
#include "storage/handles.h"

#include <new>

namespace storage {

HandleSpace::HandleSpace(unsigned tagBits)
    : tagBits(tagBits), regionShift(tagBits + kRegionWordBits), bases(1, nullptr)
{
    assert(tagBits <= 2);
}

uint32_t HandleSpace::lookUp(uintptr_t key)
{
    auto found = regions.find(key);
    uint32_t region;
    if (found != regions.end()) {
        region = found->second;
    } else {
        if (regionCount() >= regionLimit()) throw std::bad_alloc();
        region = uint32_t(bases.size());
        // Room first, so that a failure leaves both tables as they were.
        if (bases.size() == bases.capacity()) bases.reserve(2 * bases.size());
        regions.emplace(key, region);
        // `key` times `kRegionBytes` is the region's first byte.
        bases.push_back(reinterpret_cast<uint32_t*>(key * kRegionBytes));
    }
    // The cache is updated on both paths.
    lastKey = key;
    lastRegion = region;
    return region;
}

}  // namespace storage
