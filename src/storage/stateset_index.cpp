// The storage state set's part that keeps its index of large discrete
// parts (storage/groupindex.h): the groups follow the entries packed and
// freed, and insertions scan a group instead of the table's chain.
#include <algorithm>
#include <new>

#include "states/symbolic_state.h"
#include "storage/stateset.h"
#include "zones/signature.h"

using storage::Handle;

void StorageStateSet::purge()
{
    // The groups would lose records one by one: they are made again.
    groups.clear();
    AbstractStateSet::purge();
}

void StorageStateSet::clear()
{
    groups.clear();
    AbstractStateSet::clear();
}

void StorageStateSet::setGroupIndexing(bool on)
{
    indexing = on;
    if (!on) groups.clear();
}

bool StorageStateSet::matchesGroup(const storage::DiscreteGroupIndex::Group& group,
                                   const SymbolicState* state)
{
    if (!discreteStore->equalsUnsigned(scan.locationWords.data(),
                                       uint32_t(scan.locationWords.size()), group.locations) ||
        !discreteStore->equalsSigned(state->getIntegerVector()->values(), integerCount,
                                     group.integers)) {
        return false;
    }
    scan.match(group.locations, group.integers);
    return true;
}

void StorageStateSet::indexEntry(Entry* entry, const SymbolicState* state)
{
    using Index = storage::DiscreteGroupIndex;
    if (!indexing) return;
    const uint32_t hash = scan.hash;
    const Handle handle = handleOf(entry);
    try {
        Index::Group* group =
            groups.empty() ? nullptr : groups.find(hash, entry->locations, entry->integers);
        if (group != nullptr) {
            if (!groups.add(group, handle,
                            dbmKeyedSignature(state->getZone()->getMatrix(), group->key)))
                return;
            if (group->size() >= kRefitGrowth * group->keyedAt && group->keyedAt < kLastRefit) {
                fitGroup(group);
            }
            return;
        }
        // The scan just made compared every entry of the hash: a part with
        // fewer is not counted along the chain.
        const uint32_t seen = scan.comparedInScan();
        if (seen + 1 < Index::kMinimumEntries || !groups.hasRoom(Index::kMinimumEntries)) return;
        // The new entry is not in the table yet: the chain holds the others.
        auto samePart = [&](Handle h) {
            const auto* other = static_cast<const Entry*>(entryAt(h));
            return other->hash == hash && other->locations == entry->locations &&
                   other->integers == entry->integers;
        };
        // Counted only as far as a group of them (and half as many more) fits.
        const std::size_t most = groups.room() / 3 * 2;
        std::size_t count = 1;
        for (Handle h = chainHead(hash); h != 0 && count <= most; h = entryAt(h)->next) {
            count += samePart(h);
        }
        if (count < Index::kMinimumEntries || count > most) return;
        group = groups.create(hash, entry->locations, entry->integers, count + count / 2);
        if (group == nullptr) return;
        // Records from the oldest entry on (the chain holds the newest first).
        std::vector<Handle>& part = partEntries;
        part.clear();
        for (Handle h = chainHead(hash); h != 0; h = entryAt(h)->next) {
            if (samePart(h)) part.push_back(h);
        }
        for (std::size_t k = part.size(); k-- > 0;) groups.add(group, part[k], 0);
        groups.add(group, handle, 0);
        fitGroup(group);
    } catch (const std::bad_alloc&) {
        // A group without every entry of its part would miss covering ones.
        groups.clear();
    }
}

void StorageStateSet::fitGroup(storage::DiscreteGroupIndex::Group* group)
{
    // Samples spread over the records (which follow the entries' age).
    const std::size_t size = group->size();
    const uint32_t samples = uint32_t(std::min<std::size_t>(size, DbmSignatureKey::kTests));
    const std::size_t words = std::size_t(clockCount) * clockCount;
    sampleZones.resize(samples * words);
    std::vector<const raw_t*> zones(samples);
    for (uint32_t s = 0; s < samples; ++s) {
        const Handle h = group->entries[s * size / samples];
        zones[s] = sampleZones.data() + s * words;
        zoneStore->retrieve(sampleZones.data() + s * words,
                            static_cast<const Entry*>(entryAt(h))->zone);
    }
    dbmFitSignatureKey(zones.data(), samples, clockCount, &group->key);
    // A group of at most kTests records was decoded whole for the samples.
    for (std::size_t k = 0; k < size; ++k) {
        const raw_t* zone = samples == size ? zones[k] : decoded.data();
        if (samples != size) {
            zoneStore->retrieve(decoded.data(),
                                static_cast<const Entry*>(entryAt(group->entries[k]))->zone);
        }
        group->signatures[k] = dbmKeyedSignature(zone, group->key);
    }
    group->keyedAt = size;
}

int StorageStateSet::scanIndexed(SymbolicState* state, uint32_t hash, bool keysReused)
{
    using Index = storage::DiscreteGroupIndex;
    if (!indexing || groups.empty()) return kUnindexed;
    Index::Group* group =
        groups.find(hash, [&](const Index::Group& g) { return matchesGroup(g, state); });
    if (group == nullptr) return kUnindexed;
    const DbmSignature signature = dbmKeyedSignature(state->getZone()->getMatrix(), group->key);
    // Nothing changes before the scan ends: the entries that every zone
    // relation finds replaced are taken out afterwards.
    replaced.clear();
    std::size_t locked = 0;
    const uint64_t* signatures = group->signatures.data();
    for (std::size_t k = group->size();;) {
        const std::size_t end = k;
        k = dbmFindMayRelate(signatures, end, signature);
        if (k == end) break;
        auto* entry = static_cast<Entry*>(entryAt(group->entries[k]));
        if (!(entry->flags & StateSetEntry::kInSet)) continue;
        const uint32_t rel = relation(entry, state);
        // No entry covers another, so one that covers the state leaves none
        // for it to replace.
        if (coveredByCost(entry->cost, rel, state)) return kIndexedCovered;
        if (replacesByCost(entry->cost, rel, state)) {
            replaced.emplace_back(entry, k);
            locked += (entry->flags & StateSetEntry::kLocked) != 0;
        }
    }
    if (keysReused && locked > 1) return kUnindexed;
    // Freeing an entry erases its record (and the group when it empties);
    // the records keep their order, that of the entries' insertion, so the
    // record after an entry's names the entry of its part inserted next,
    // which precedes it in the chain unless another part's entry lies in
    // between. The entries go from the last record down, which leaves the
    // positions of the others as they were.
    for (std::size_t r = 0; r < replaced.size(); ++r) {
        const std::size_t k = replaced[r].second;
        removalHint = k + 1 < group->size() ? group->entries[k + 1] : 0;
        recordHint = k;
        removeCovered(replaced[r].first);
        recordHint = SIZE_MAX;
    }
    return kIndexedNew;
}
