#include "storage/groupindex.h"

#include <algorithm>
#include <cassert>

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
    parts.push_back(Group{hash, locations, integers, {}});
    Group& group = parts.back();
    group.records.reserve(records);
    used += group.records.capacity();
    return &group;
}

bool DiscreteGroupIndex::add(Group* group, Handle entry, uint32_t signature)
{
    std::vector<Record>& records = group->records;
    if (records.size() == records.capacity()) {
        const std::size_t more = std::max<std::size_t>(records.capacity(), 16);
        if (!hasRoom(more)) {
            drop(group);
            return false;
        }
        const std::size_t before = records.capacity();
        records.reserve(before + more);
        used += records.capacity() - before;
    }
    records.push_back(Record{entry, signature});
    return true;
}

void DiscreteGroupIndex::erase(uint32_t hash, Handle locations, Handle integers, Handle entry)
{
    Group* group = find(hash, locations, integers);
    if (group == nullptr) return;
    std::vector<Record>& records = group->records;
    // The entries freed are mostly the newer ones, at the back.
    for (std::size_t k = records.size(); k-- > 0;) {
        if (records[k].entry == entry) {
            records[k] = records.back();
            records.pop_back();
            if (records.empty()) drop(group);
            return;
        }
    }
}

void DiscreteGroupIndex::drop(Group* group)
{
    auto found = groups.find(group->hash);
    assert(found != groups.end());
    std::vector<Group>& parts = found->second;
    used -= group->records.capacity();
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
