/*
 * Keeps each group's two record arrays and the bound's count together. `create` files a new group
 * under its hash, `add` appends records, and `erase` takes them out through `removeAt`. Growing,
 * shrinking and dropping all go through `resize` and `drop`, which keep `used` equal to the summed
 * capacities of every group's `entries`; `clear` resets it to 0.
 */
#include "storage/groupindex.h"

#include <algorithm>
#include <cassert>
#include <new>

namespace storage {

DiscreteGroupIndex::Group* DiscreteGroupIndex::find(uint32_t hash, Handle locations,
                                                    Handle integers)
{
    return find(hash, [&](const Group& group) {
        return group.locations == locations && group.integers == integers;
    });
}

DiscreteGroupIndex::Group* DiscreteGroupIndex::create(uint32_t hash, Handle locations,
                                                      Handle integers, std::size_t records)
{
    assert(find(hash, locations, integers) == nullptr);
    if (!hasRoom(records)) return nullptr;
    std::vector<Group>& parts = groups[hash];
    parts.push_back(Group{hash, locations, integers, {}, {}, {}, 0});
    Group& group = parts.back();
    group.signatures.reserve(records);
    group.entries.reserve(records);
    // The capacity actually reserved is counted, which may exceed the records asked for.
    used += group.entries.capacity();
    return &group;
}

void DiscreteGroupIndex::resize(Group* group, std::size_t room)
{
    // Exact sizes (reserve may round up): the bytes counted are those held.
    std::vector<uint64_t> signatures;
    std::vector<Handle> entries;
    signatures.reserve(room);
    entries.reserve(room);
    // Both arrays are filled before any field changes, so a `bad_alloc` from `reserve` leaves the
    // group and `used` as they were.
    signatures.assign(group->signatures.begin(), group->signatures.end());
    entries.assign(group->entries.begin(), group->entries.end());
    used = used - group->entries.capacity() + entries.capacity();
    group->signatures.swap(signatures);
    group->entries.swap(entries);
}

bool DiscreteGroupIndex::add(Group* group, Handle entry, uint64_t signature)
{
    const std::size_t room = group->entries.capacity();
    if (group->size() == room) {
        // Growth is by half, at least 16: room 40 becomes 60, room 10 becomes 26, room 0 becomes
        // 16.
        const std::size_t more = std::max<std::size_t>(room / 2, 16);
        if (!hasRoom(more)) {
            drop(group);
            return false;
        }
        resize(group, room + more);
    }
    group->signatures.push_back(signature);
    group->entries.push_back(entry);
    return true;
}

void DiscreteGroupIndex::erase(uint32_t hash, Handle locations, Handle integers, Handle entry,
                               std::size_t at)
{
    Group* group = find(hash, locations, integers);
    if (group == nullptr) return;
    const std::vector<Handle>& entries = group->entries;
    // A correct position skips the search; a stale or default one falls through to it.
    if (at < entries.size() && entries[at] == entry) {
        removeAt(group, at);
        return;
    }
    // The entries freed are mostly the newer ones, at the back.
    for (std::size_t k = entries.size(); k-- > 0;) {
        if (entries[k] == entry) {
            removeAt(group, k);
            return;
        }
    }
}

void DiscreteGroupIndex::removeAt(Group* group, std::size_t k)
{
    // The others keep their order: a scan relies on it to name the entry
    // before a replaced one in its chain.
    std::vector<Handle>& entries = group->entries;
    entries.erase(entries.begin() + std::ptrdiff_t(k));
    group->signatures.erase(group->signatures.begin() + std::ptrdiff_t(k));
    if (entries.empty()) {
        // Example: capacity 128 with 31 records left is cut to 64, while a capacity of 64 is never
        // shrunk.
        drop(group);
    } else if (entries.size() < entries.capacity() / 4 && entries.capacity() > 64) {
        // Freeing throws nothing: without memory the room is kept.
        try {
            resize(group, entries.capacity() / 2);
        } catch (const std::bad_alloc&) {
        }
    }
}

void DiscreteGroupIndex::drop(Group* group)
{
    auto found = groups.find(group->hash);
    assert(found != groups.end());
    std::vector<Group>& parts = found->second;
    used -= group->entries.capacity();
    // The position comes from the pointer's distance into its hash's vector, so `group` must point
    // into that vector.
    parts.erase(parts.begin() + (group - parts.data()));
    if (parts.empty()) groups.erase(found);
}

void DiscreteGroupIndex::clear()
{
    groups.clear();
    used = 0;
}

std::size_t DiscreteGroupIndex::groupCount() const
{
    std::size_t count = 0;
    for (const auto& parts : groups) count += parts.second.size();
    return count;
}

}  // namespace storage
