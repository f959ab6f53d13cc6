// The storage state set's part that keeps its index of large discrete
// parts (storage/groupindex.h): the groups follow the entries packed and
// freed, and insertions scan a group instead of the table's chain.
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
    if (!discreteStore->equalsUnsigned(locationWords.data(), uint32_t(locationWords.size()),
                                       group.locations) ||
        !discreteStore->equalsSigned(state->getIntegerVector()->values(), integerCount,
                                     group.integers)) {
        return false;
    }
    matchedScan = scanNumber;
    matchedLocations = group.locations;
    matchedIntegers = group.integers;
    return true;
}

void StorageStateSet::indexEntry(Entry* entry, const SymbolicState* state)
{
    using Index = storage::DiscreteGroupIndex;
    if (!indexing) return;
    const uint32_t hash = scanHash;
    const Handle handle = handleOf(entry);
    try {
        Index::Group* group =
            groups.empty() ? nullptr : groups.find(hash, entry->locations, entry->integers);
        if (group != nullptr) {
            groups.add(group, handle, dbmSignature(state->getZone()->getMatrix(), clockCount));
            return;
        }
        // The scan just made compared every entry of the hash: a part with
        // fewer is not counted along the chain.
        const uint32_t seen = comparedScan == scanNumber ? compared : 0;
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
        for (Handle h = chainHead(hash); h != 0; h = entryAt(h)->next) {
            if (!samePart(h)) continue;
            zoneStore->retrieve(decoded.data(), static_cast<const Entry*>(entryAt(h))->zone);
            groups.add(group, h, dbmSignature(decoded.data(), clockCount));
        }
        groups.add(group, handle, dbmSignature(state->getZone()->getMatrix(), clockCount));
    } catch (const std::bad_alloc&) {
        // A group without every entry of its part would miss covering ones.
        groups.clear();
    }
}

int StorageStateSet::scanIndexed(SymbolicState* state, uint32_t hash, bool keysReused)
{
    using Index = storage::DiscreteGroupIndex;
    if (!indexing || groups.empty()) return kUnindexed;
    Index::Group* group =
        groups.find(hash, [&](const Index::Group& g) { return matchesGroup(g, state); });
    if (group == nullptr) return kUnindexed;
    const DbmSignature signature = dbmSignature(state->getZone()->getMatrix(), clockCount);
    // Nothing changes before the scan ends: the entries that every zone
    // relation finds replaced are taken out afterwards.
    replaced.clear();
    std::size_t locked = 0;
    const uint64_t* signatures = group->signatures.data();
    for (std::size_t k = group->size(); k-- > 0;) {
        if (!dbmSignaturesMayRelate(signatures[k], signature)) continue;
        auto* entry = static_cast<Entry*>(entryAt(group->entries[k]));
        if (!(entry->flags & StateSetEntry::kInSet)) continue;
        const uint32_t rel = relation(entry, state);
        // No entry covers another, so one that covers the state leaves none
        // for it to replace.
        if (coveredByCost(entry->cost, rel, state)) return kIndexedCovered;
        if (replacesByCost(entry->cost, rel, state)) {
            replaced.push_back(entry);
            locked += (entry->flags & StateSetEntry::kLocked) != 0;
        }
    }
    if (keysReused && locked > 1) return kUnindexed;
    // Freeing an entry erases its record (and the group when it empties).
    for (StateSetEntry* entry : replaced) removeCovered(entry);
    return kIndexedNew;
}
