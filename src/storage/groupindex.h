// The entries of a state set grouped by discrete part, with their zones'
// signatures, so that an insertion looks only at the entries of its own
// part whose zones may relate to its zone.
//
// A group is named by the discrete part's hash and the store handles of its
// location and integer vectors (equal vectors have equal handles), and holds
// one record per entry: the entry's handle in the set's entry pool and the
// signature of its zone under the group's own key (zones/signature.h: tests
// fitted to the part's zones, about 520 bytes a group). The set keeps every group it
// made complete: each entry of the part that is in its table has a record
// (entries taken out of the table but not yet freed may still have one, and
// the scan skips them); a record goes when its entry is freed.
//
// Only parts with many entries pay for a group. The index grows with the set:
// every record stands for an entry, so its memory follows the states stored
// (12 bytes a record; a group's arrays hold at most half again as many
// records as it has, or 16 more, and grow by half, so appending is amortised
// constant; a group that shrinks to a quarter of its room gives half back).
// A bound on the records of all groups together may be set (tests use a
// small one): a group that would pass it is dropped (its part is then
// scanned along the table's chain again), and no group is made while it is
// reached. No bound is set by default: one would send every part made after
// it back to its chain, where each insertion compares every stored zone of
// its part.
#ifndef KELVOR_STORAGE_GROUPINDEX_H
#define KELVOR_STORAGE_GROUPINDEX_H

#include <cstddef>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <vector>

#include "storage/handles.h"
#include "zones/signature.h"

namespace storage {

class DiscreteGroupIndex {
public:
    // Record k is signatures[k] and entries[k]: a scan reads the
    // signatures alone and an entry's handle only where they may relate.
    struct Group {
        uint32_t hash;
        Handle locations;
        Handle integers;
        std::vector<uint64_t> signatures;
        std::vector<Handle> entries;
        // The tests of the signatures, fitted to the group's zones when it
        // held keyedAt records.
        DbmSignatureKey key;
        std::size_t keyedAt = 0;
        std::size_t size() const { return entries.size(); }
    };

    // The parts of fewer entries are scanned along the chain.
    static constexpr std::size_t kMinimumEntries = 32;
    // No bound on the records of all groups.
    static constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();

    explicit DiscreteGroupIndex(std::size_t capacity = kUnbounded) : capacity(capacity) {}

    // A new bound on the records of all groups, counted by the room their
    // arrays hold; the groups are dropped.
    void setCapacity(std::size_t records)
    {
        clear();
        capacity = records;
    }

    // The group of the hash for which matches(group) holds, or null.
    template <typename Matches>
    Group* find(uint32_t hash, Matches matches)
    {
        auto found = groups.find(hash);
        if (found == groups.end()) return nullptr;
        for (Group& group : found->second) {
            if (matches(group)) return &group;
        }
        return nullptr;
    }
    Group* find(uint32_t hash, Handle locations, Handle integers);

    // Whether a group of this many records fits now.
    bool hasRoom(std::size_t records) const { return used + records <= capacity; }
    // The records a new group may still hold.
    std::size_t room() const { return capacity - used; }
    // A new empty group for the part (none may exist yet) with room for
    // the records; null when they do not fit.
    Group* create(uint32_t hash, Handle locations, Handle integers, std::size_t records);
    // Appends a record; drops the group when its arrays would outgrow the
    // bound (answers false then: the group is gone).
    bool add(Group* group, Handle entry, uint64_t signature);
    // Takes the entry's record out of the part's group, if there is one (the
    // other records keep their order, that in which they were added). A
    // group left empty is dropped: its
    // handles go with the part's last entry and may then name another part.
    // A caller that knows the record's position names it (at); any other
    // value has the records searched.
    void erase(uint32_t hash, Handle locations, Handle integers, Handle entry,
               std::size_t at = SIZE_MAX);
    // Drops every group.
    void clear();

    // Bytes of the record arrays.
    std::size_t bytes() const { return used * (sizeof(uint64_t) + sizeof(Handle)); }
    std::size_t groupCount() const;
    bool empty() const { return groups.empty(); }

private:
    void drop(Group* group);
    // Takes out the record at position k, keeping the order of the others;
    // a group left with a quarter of its room gives half of it back.
    void removeAt(Group* group, std::size_t k);
    // Moves the group's records into arrays of room for the given number.
    void resize(Group* group, std::size_t room);

    std::size_t capacity;
    std::size_t used = 0;  // the capacities of the record arrays
    // Groups by hash; parts of one hash share the vector (rarely more than one).
    std::unordered_map<uint32_t, std::vector<Group>> groups;
};

}  // namespace storage

#endif
