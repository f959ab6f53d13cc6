/*
 * Two caches of zone bounds keyed by handle, where handle 0 marks an empty slot. DecodedZones is a
 * two-way set-associative cache of decoded matrices of a single dimension, and it is reset
 * whenever find sees another dimension. RecentZones is a direct-mapped table whose slots hold
 * hash, handle and dimension ahead of the bounds.
 */
#include "storage/zonecaches.h"

#include <algorithm>
#include <new>

#include "base/words.h"

namespace storage {

// ---- Decoded zones ----------------------------------------------------------------

bool DecodedZones::reset(uint32_t newDim) noexcept
{
    const uint32_t words = newDim * newDim;
    // At least two slots must fit in kWords. Slots then halve from kSlots until all fit or two
    // remain: with dim 10 (100 words a slot), 16 slots and room for 1000 words, they go 16, 8.
    if (newDim > 256 || 2 * words > kWords) return false;
    uint32_t slots = kSlots;
    while (slots > 2 && slots * words > kWords) slots >>= 1;
    // Everything new is made before anything changes.
    try {
        std::unique_ptr<int32_t[]> newZones;
        // The zone buffer is reallocated only when it is too small; a smaller dimension reuses it.
        if (slots * words > capacity) newZones.reset(new int32_t[std::size_t(slots) * words]);
        std::vector<Handle> newKeys(slots, 0);
        std::vector<uint8_t> newWays(slots / 2, 0);
        if (newZones) {
            zones = std::move(newZones);
            capacity = slots * words;
        }
        // Fresh zero keys empty every slot, so no zone of the old dimension can hit.
        keys.swap(newKeys);
        recentWay.swap(newWays);
    } catch (const std::bad_alloc&) {
        return false;
    }
    setMask = slots / 2 - 1;
    dim = newDim;
    return true;
}

DecodedZones::Slot DecodedZones::find(Handle handle, uint32_t zoneDim) noexcept
{
    // A failed reset reports a null slot and leaves the cache as it was.
    if (zoneDim != dim && !reset(zoneDim)) return {nullptr, 0, false};
    const uint32_t first = setOf(handle);
    uint8_t& recent = recentWay[first / 2];
    uint32_t index;
    bool hit = true;
    if (keys[first] == handle) {
        index = first;
    } else if (keys[first + 1] == handle) {
        index = first + 1;
    } else {
        // On a miss the way not used last is returned: with recent 0 that is first + 1, and recent
        // becomes 1, so the next miss takes first. find does not write the key.
        index = first + 1 - recent;
        hit = false;
    }
    recent = uint8_t(index - first);
    return {zones.get() + std::size_t(index) * dim * dim, index, hit};
}

void DecodedZones::forget(Handle handle)
{
    if (keys.empty()) return;
    const uint32_t first = setOf(handle);
    if (keys[first] == handle) keys[first] = 0;
    if (keys[first + 1] == handle) keys[first + 1] = 0;
}

void DecodedZones::clear()
{
    std::fill(keys.begin(), keys.end(), 0);
    std::fill(recentWay.begin(), recentWay.end(), 0);
}

bool DecodedZones::isValid() const
{
    if (dim == 0) return keys.empty() && recentWay.empty();
    const std::size_t slots = keys.size();
    return slots >= 2 && (slots & (slots - 1)) == 0 && recentWay.size() == slots / 2 &&
           setMask == slots / 2 - 1 && slots * dim * dim <= capacity && zones != nullptr &&
           std::all_of(recentWay.begin(), recentWay.end(), [](uint8_t way) { return way < 2; });
}

// ---- Recent zones -------------------------------------------------------------------

bool RecentZones::equalBounds(const uint32_t* kept, const int32_t* bounds, uint32_t dim)
{
    return base::equalWords(kept, reinterpret_cast<const uint32_t*>(bounds), dim * dim);
}

bool RecentZones::reset(uint32_t dim) noexcept
{
    const uint32_t newStride = kBounds + dim * dim;
    uint32_t slots = kSlots;
    while (slots > 0 && uint64_t(slots) * newStride > kWords) slots /= 2;
    try {
        std::vector<uint32_t> newTable(std::size_t(slots) * newStride, 0u);
        table.swap(newTable);
    } catch (const std::bad_alloc&) {
        return false;
    }
    tableDim = dim;
    stride = newStride;
    mask = slots == 0 ? 0 : slots - 1;
    return true;
}

void RecentZones::keep(Handle handle, const int32_t* bounds, uint32_t dim, uint32_t hash) noexcept
{
    // The table only grows: a smaller zone fits the wider stride, while a larger one resets the
    // table and drops everything kept.
    if (dim > tableDim && !reset(dim)) return;
    if (table.empty()) return;
    // Direct-mapped: the hash picks one slot, and its previous content is overwritten.
    uint32_t* slot = table.data() + slotOf(hash);
    slot[kHash] = hash;
    slot[kHandle] = handle;
    slot[kDim] = dim;
    base::copyWords(slot + kBounds, reinterpret_cast<const uint32_t*>(bounds), dim * dim);
}

void RecentZones::clear()
{
    std::vector<uint32_t>().swap(table);
    tableDim = 0;
    mask = 0;
    stride = 0;
}

bool RecentZones::isValid() const
{
    if (tableDim == 0) return table.empty();
    if (stride != kBounds + tableDim * tableDim) return false;
    if (table.empty()) return mask == 0;
    const std::size_t slots = std::size_t(mask) + 1;
    if ((slots & mask) != 0 || table.size() != slots * stride || slots > kSlots) return false;
    for (std::size_t s = 0; s < slots; ++s) {
        const uint32_t* slot = table.data() + s * stride;
        // A zero handle marks an empty slot; any other must have a dimension from 2 to tableDim.
        if (slot[kHandle] != 0 && (slot[kDim] < 2 || slot[kDim] > tableDim)) return false;
    }
    return true;
}

}  // namespace storage
