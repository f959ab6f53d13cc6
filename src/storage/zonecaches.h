// The two caches of the minimal-graph zone stores (storage/zonestorage.h).
//
// Both hold copies of stored zones by their handles, and both keep one
// rule: a slot never outlives the zone it names. The store empties a
// zone's slots when its last reference goes (forget) and all slots when it
// forgets every zone (clear), so that a handle that comes back for another
// zone finds nothing of the old one.
//
// Both are only caches: a table that finds no memory stays as it was (or
// empty) and answers "not kept", and the store does the work the cache
// would have spared. Nothing here throws.
//
// DecodedZones: the closed matrices of recently used zones, in sets of two
// slots chosen by handle, the more recently used slot of each set marked.
// All slots hold zones of one dimension (at most kSlots matrices and
// kWords words in all, none above dimension 256); a zone of another
// dimension makes the table again, empty.
//
// RecentZones: recently interned zones whole, direct-mapped by the top 16
// bits of their hash: slot {hash, handle, dim, dim x dim bounds} for zones
// up to the table's dimension (handle 0: empty). A power of two of slots,
// at most kSlots and kWords words in all (none when one slot would not
// fit); a larger dimension makes the table again, empty.
#ifndef KELVOR_STORAGE_ZONECACHES_H
#define KELVOR_STORAGE_ZONECACHES_H

#include <cstdint>
#include <memory>
#include <vector>

#include "storage/handles.h"

namespace storage {

class DecodedZones {
public:
    static constexpr uint32_t kSlots = 1024;
    static constexpr uint32_t kWords = 1u << 17;  // 512 KiB

    // The slot of a handle's zone of dimension dim: its matrix when the
    // slot holds it (hit set), else the slot of its set used less recently,
    // whose dim x dim words the caller may decode the zone into and then
    // claim. A null zone when dim has no slots or the table found no room.
    struct Slot {
        int32_t* zone;
        uint32_t index;
        bool hit;
    };
    Slot find(Handle handle, uint32_t dim) noexcept;
    // The slot now holds the handle's zone (written by the caller).
    void claim(const Slot& slot, Handle handle) { keys[slot.index] = handle; }
    // Empties the slot of a zone whose last reference went.
    void forget(Handle handle);
    // Empties every slot.
    void clear();
    // The fields agree: one key and matrix per slot, a mark per set.
    bool isValid() const;

private:
    // Makes the table for zones of dimension dim, empty; false (nothing
    // changed) when dim has no slots or the memory is not there.
    bool reset(uint32_t dim) noexcept;
    // The first of the two slots of the handle's set.
    uint32_t setOf(Handle handle) const { return (((handle * 0x9e3779b1u) >> 16) & setMask) * 2; }

    std::vector<Handle> keys;      // per slot; 0 an empty slot
    std::vector<uint8_t> recentWay;  // per set
    std::unique_ptr<int32_t[]> zones;
    uint32_t capacity = 0;  // words of zones
    uint32_t dim = 0;       // of every slot's zone; 0 while there is no table
    uint32_t setMask = 0;
};

class RecentZones {
public:
    static constexpr uint32_t kSlots = 1024;
    static constexpr uint32_t kWords = 1u << 17;  // 512 KiB

    // The handle of the kept zone equal to the dim x dim bounds of the hash,
    // or 0.
    Handle find(const int32_t* bounds, uint32_t dim, uint32_t hash) const
    {
        if (dim > tableDim || table.empty()) return 0;
        const uint32_t* slot = table.data() + slotOf(hash);
        if (slot[kHandle] != 0 && slot[kHash] == hash && slot[kDim] == dim &&
            equalBounds(slot + kBounds, bounds, dim))
            return slot[kHandle];
        return 0;
    }
    // Keeps the zone stored under handle in the hash's slot, making the
    // table (again) first when it is smaller than dim.
    void keep(Handle handle, const int32_t* bounds, uint32_t dim, uint32_t hash) noexcept;
    // Empties the slot naming a zone whose last reference went; keptBits
    // is the node's word that keeps the hash's top 16 bits.
    void forget(Handle handle, uint32_t keptBits)
    {
        if (table.empty()) return;
        uint32_t* slot = table.data() + slotOf(keptBits);
        if (slot[kHandle] == handle) slot[kHandle] = 0;
    }
    void prefetch(uint32_t hash) const
    {
        if (!table.empty()) __builtin_prefetch(table.data() + slotOf(hash));
    }
    // Drops the table.
    void clear();
    // A table was made (a store makes it once a zone is met again).
    bool made() const { return tableDim != 0; }
    // The fields agree, and every kept zone fits its slot.
    bool isValid() const;

private:
    enum : uint32_t { kHash = 0, kHandle = 1, kDim = 2, kBounds = 3 };
    static bool equalBounds(const uint32_t* kept, const int32_t* bounds, uint32_t dim);
    // The first word of the hash's slot (the table not empty).
    std::size_t slotOf(uint32_t hash) const { return std::size_t((hash >> 16) & mask) * stride; }
    // Makes an empty table for zones of dimension dim or less; false
    // (nothing changed) when the memory is not there.
    bool reset(uint32_t dim) noexcept;

    std::vector<uint32_t> table;
    uint32_t tableDim = 0;  // largest dimension of the table's zones (0: none made)
    uint32_t mask = 0;      // slots - 1
    uint32_t stride = 0;    // words per slot
};

}  // namespace storage

#endif
