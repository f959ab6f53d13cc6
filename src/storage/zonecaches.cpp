#include "storage/zonecaches.h"

#include "base/words.h"

namespace storage {

// ---- Decoded zones ----------------------------------------------------------------

bool DecodedZones::reset(uint32_t newDim) noexcept
{
    const uint32_t words = newDim * newDim;
    if (newDim > 256 || 2 * words > kWords) return false;
    uint32_t slots = kSlots;
    while (slots > 2 && slots * words > kWords) slots >>= 1;
    if (!table.reset(slots / 2, words)) return false;
    dim = newDim;
    return true;
}

DecodedZones::Slot DecodedZones::find(Handle handle, uint32_t zoneDim) noexcept
{
    if (zoneDim != dim && !reset(zoneDim)) return {nullptr, 0, false};
    const uint32_t set = setOf(handle);
    uint32_t slot = table.find(set, [handle](Handle key, const int32_t*) { return key == handle; });
    const bool hit = slot != Table::kNone;
    if (!hit) slot = table.replace(set);
    return {table.payload(slot), slot, hit};
}

bool DecodedZones::isValid() const
{
    if (!table.isValid()) return false;
    if (dim == 0) return !table.made();
    return table.made() && table.slotWords() == dim * dim && 2 * table.setCount() <= kSlots;
}

// ---- Recent zones -------------------------------------------------------------------

bool RecentZones::equalBounds(const uint32_t* kept, const int32_t* bounds, uint32_t dim)
{
    return base::equalWords(kept, reinterpret_cast<const uint32_t*>(bounds), dim * dim);
}

bool RecentZones::reset(uint32_t dim) noexcept
{
    const uint32_t stride = kBounds + dim * dim;
    uint32_t slots = kSlots;
    while (slots > 0 && uint64_t(slots) * stride > kWords) slots /= 2;
    if (slots == 0) {
        table.drop();
    } else if (!table.reset(slots, stride)) {
        return false;
    }
    tableDim = dim;
    return true;
}

void RecentZones::keep(Handle handle, const int32_t* bounds, uint32_t dim, uint32_t hash) noexcept
{
    if (dim > tableDim && !reset(dim)) return;
    if (!table.made()) return;
    const uint32_t slot = table.replace(setOf(hash));
    uint32_t* kept = table.payload(slot);
    kept[kHash] = hash;
    kept[kDim] = dim;
    base::copyWords(kept + kBounds, reinterpret_cast<const uint32_t*>(bounds), dim * dim);
    table.name(slot, handle);
}

void RecentZones::clear()
{
    table.drop();
    tableDim = 0;
}

bool RecentZones::isValid() const
{
    if (!table.isValid()) return false;
    if (tableDim == 0) return !table.made();
    if (!table.made()) return true;
    if (table.slotWords() != kBounds + tableDim * tableDim || table.setCount() > kSlots)
        return false;
    for (uint32_t slot = 0; slot < table.setCount(); ++slot) {
        const uint32_t* kept = table.payload(slot);
        if (table.keyAt(slot) != 0 && (kept[kDim] < 2 || kept[kDim] > tableDim)) return false;
    }
    return true;
}

}  // namespace storage
