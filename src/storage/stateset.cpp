/*
 * Stores the states of a search and decides, for each offered state, whether a stored entry covers
 * it. EntryPool cuts entry slots from chunks and keeps a free list, and EntryTable chains entries
 * by handle in buckets picked by the top bits of a hash, doubling the buckets when loaded.
 * AbstractStateSet hashes the state's discrete part, scans that chain through the subclass's
 * compare, or presort and decide, takes out the entries the state covers, and packs a new entry
 * when none covers it. Locked keys outlive removal, and with REUSE_KEYS a removed locked entry
 * forwards its key to the next entry stored.
 */
#include "storage/stateset.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <new>

#include "base/pages.h"
#include "base/words.h"
#include "states/errors.h"
#include "states/location.h"
#include "states/registries.h"
#include "states/symbolic_state.h"
#include "states/system.h"
#include "states/variable_info.h"
#include "storage/propertykeys.h"
#include "zones/encoded.h"

using storage::Handle;

// ---- Entry pool ---------------------------------------------------------------

// Slots are whole 8-byte units, so that every slot of a chunk is aligned for
// the pointers and states that entries hold.
static std::size_t slotWordsFor(std::size_t entryBytes) { return (entryBytes + 7) / 8 * 2; }
// A freed slot keeps the free-list link in its first bytes, so an entry must be at least as large
// as a pointer.
static_assert(sizeof(StateSetEntry) >= sizeof(StateSetEntry*), "a free slot holds its link");

// The slot is the entry size rounded up to whole 8-byte units, counted in 4-byte words: an entry
// of 20 bytes takes 3 units, so 6 words (24 bytes).
EntryPool::EntryPool(std::size_t entryBytes) { setSlotWords(slotWordsFor(entryBytes)); }

// A chunk holds kChunkEntries slots unless that would pass kChunkBytes; then it holds as many as
// fit, but never fewer than one. Setting usedInChunk equal to entriesInChunk marks the current
// chunk full, so the next allocate adds a chunk before it hands out a slot.
void EntryPool::setSlotWords(std::size_t words)
{
    slotWords = words;
    chunkEntries = std::max<std::size_t>(
        1, std::min(kChunkEntries, kChunkBytes / (sizeof(uint32_t) * slotWords)));
    usedInChunk = entriesInChunk = chunkEntries;
}

void EntryPool::addChunk()
{
    // Only small entries: a 2 MiB chunk of large ones could leave most of
    // it unused.
    const bool huge = 4 * chunkWords >= base::kHugePageBytes && chunkEntries == kChunkEntries;
    // Once the chunks so far hold at least a huge page's bytes, and entries are small enough for
    // full-size chunks, each new chunk is one huge page with as many whole slots as fit; only
    // those slots count in chunkWords.
    const std::size_t entries =
        huge ? base::kHugePageBytes / (sizeof(uint32_t) * slotWords) : chunkEntries;
    const std::size_t words =
        huge ? base::kHugePageBytes / sizeof(uint32_t) : entries * slotWords;
    // Everything that may fail comes before the fields change: room for the
    // chunk's pointer, the chunk, and the handles of its regions (so that
    // handleOf never fails on an entry handed out).
    if (chunks.size() == chunks.capacity()) chunks.reserve(std::max<std::size_t>(8, 2 * chunks.size()));
    // Capacity was reserved above, so the push_back below needs no reallocation. Once the chunk
    // exists, only the handle registration can still fail, and it runs before any field changes.
    base::ZeroedBlock<uint32_t> chunk = base::zeroedBlock<uint32_t>(words);
    const uint32_t* first = chunk.get();
    // One handle per region the chunk spans, stepping a region's size in 4-byte words. The last
    // word is registered apart, so a final region shorter than a full step is covered too.
    for (std::size_t at = 0; at < words; at += storage::HandleSpace::kRegionBytes / 4)
        handles.toHandle(first + at);
    handles.toHandle(first + (words - 1));
    chunks.push_back(std::move(chunk));
    // Only now does the pool's state change: any throw above leaves it as it was, and the next
    // allocate tries again.
    entriesInChunk = entries;
    chunkWords += entries * slotWords;
    usedInChunk = 0;
}

StateSetEntry* EntryPool::allocate()
{
    // Freed slots are reused first, newest first. The slot's first bytes hold the next free slot,
    // read with memcpy because the slot is typed as an entry.
    if (freeEntries != nullptr) {
        StateSetEntry* entry = freeEntries;
        std::memcpy(&freeEntries, entry, sizeof freeEntries);
        ++liveCount;
        return entry;
    }
    // Otherwise slots are cut in order from the newest chunk; a full chunk, or none yet, brings a
    // new chunk first.
    if (usedInChunk == entriesInChunk) addChunk();
    ++liveCount;
    // Slot i of the chunk starts slotWords * i words in: with 6-word slots, slot 3 starts at word
    // 18, byte 72.
    return reinterpret_cast<StateSetEntry*>(chunks.back().get() + slotWords * usedInChunk++);
}

// The slot goes onto the free list; no chunk is given back here, as only setEntryBytes drops
// chunks.
void EntryPool::deallocate(StateSetEntry* entry)
{
    --liveCount;
    // Slots are at least 16 bytes and 8-byte aligned: the link fits.
    std::memcpy(entry, &freeEntries, sizeof freeEntries);
    freeEntries = entry;
}

// A new size applies only to an empty pool. With live entries it throws Bug; otherwise every chunk
// and the free list, whose links sit inside those chunks, are dropped and the layout is
// recomputed. Sizes that round to the same slot change nothing: 17 and 24 bytes both take 6 words.
void EntryPool::setEntryBytes(std::size_t entryBytes)
{
    const std::size_t words = slotWordsFor(entryBytes);
    if (words == slotWords) return;
    if (liveCount != 0) throw Bug("State set: the entry size changed while entries are stored");
    chunks.clear();
    chunkWords = 0;
    freeEntries = nullptr;
    setSlotWords(words);
}

// ---- The table of entries -------------------------------------------------------

EntryTable::EntryTable(EntryPool& pool)
    : pool(pool), buckets(base::zeroedBlock<Handle>(bucketCount())), limit(2 * bucketCount())
{}

// Pushes the entry at the head of its bucket, picked by hash >> shift, so each chain lists its
// entries newest first. Passing limit, which starts at twice the bucket count, doubles the table.
void EntryTable::insert(StateSetEntry* entry, Handle handle) noexcept
{
    // The caller passes the handle it already holds, so insert looks nothing up and cannot fail.
    assert(handle == pool.handleOf(entry));
    Handle& head = buckets[entry->hash >> shift];
    entry->next = head;
    head = handle;
    if (++count > limit) {
        // Without memory for the doubling the table keeps its buckets: the
        // chains grow longer, and the next insertion tries again.
        try {
            grow();
        } catch (const std::bad_alloc&) {
        }
    }
}

// before is a hint: the handle of the entry expected just ahead in the chain. It is used only
// while that entry is still in the set and links to this one, which makes the unlink O(1). In any
// other case, 0 included, the bucket's chain is walked from its head to the link that names the
// entry.
void EntryTable::remove(StateSetEntry* entry, Handle before)
{
    const Handle handle = pool.handleOf(entry);
    if (before != 0) {
        StateSetEntry* previous = pool.entryAt(before);
        if ((previous->flags & StateSetEntry::kInSet) && previous->next == handle) {
            previous->next = entry->next;
            entry->next = 0;
            --count;
            return;
        }
    }
    Handle* link = &buckets[entry->hash >> shift];
    while (*link != handle) {
        assert(*link != 0 && "the entry is in the table");
        link = &pool.entryAt(*link)->next;
    }
    *link = entry->next;
    entry->next = 0;
    --count;
}

// Detaches a whole chain and lowers count by its length. The entries keep their links, so the
// caller can walk the chain and insert again the entries it keeps.
Handle EntryTable::takeBucket(uint32_t bucket)
{
    const Handle first = buckets[bucket];
    buckets[bucket] = 0;
    for (Handle h = first; h != 0; h = pool.entryAt(h)->next) --count;
    return first;
}

// Only the buckets and the count are reset; no entry is freed here, so AbstractStateSet::clear
// frees them first.
void EntryTable::clear()
{
    std::fill(buckets.get(), buckets.get() + bucketCount(), 0);
    count = 0;
}

// Doubles the buckets, so one more top bit of the hash picks the bucket. With 16 buckets (shift
// 28), a hash of 0xA8000000 sits in bucket 10; at shift 27 it moves to 21, which is 2 × 10 + 1.
// The new block is allocated before anything changes, so a failed allocation leaves the table
// whole.
void EntryTable::grow()
{
    const uint32_t oldCount = bucketCount();
    const uint32_t newShift = shift - 1;
    base::ZeroedBlock<Handle> table = base::zeroedBlock<Handle>(2 * std::size_t(oldCount));
    // Chain i splits into the chains 2i and 2i + 1, each keeping the order
    // of its entries (newest first). The chains a few buckets ahead start
    // loading meanwhile: their first entries, and the second entries of
    // those whose first ones were started earlier.
    constexpr uint32_t kAhead = 8;
    for (uint32_t i = 0; i < oldCount; ++i) {
        // The first entry of the chain 16 buckets ahead starts loading.
        if (i + 2 * kAhead < oldCount && buckets[i + 2 * kAhead] != 0) {
            __builtin_prefetch(pool.entryAt(buckets[i + 2 * kAhead]));
        }
        // For the chain 8 buckets ahead, whose first entry started loading 8 steps ago, the second
        // entry starts loading now.
        if (i + kAhead < oldCount && buckets[i + kAhead] != 0) {
            const Handle second = pool.entryAt(buckets[i + kAhead])->next;
            if (second != 0) __builtin_prefetch(pool.entryAt(second));
        }
        // Each tail points at the link that ends one new chain; appending through it keeps the
        // chain's order.
        Handle* tails[2] = {&table[2 * std::size_t(i)], &table[2 * std::size_t(i) + 1]};
        for (Handle h = buckets[i]; h != 0;) {
            StateSetEntry* entry = pool.entryAt(h);
            const Handle following = entry->next;
            // The bit just below the old bucket bits chooses chain 2i or 2i + 1.
            Handle*& tail = tails[(entry->hash >> newShift) & 1];
            *tail = h;
            tail = &entry->next;
            h = following;
        }
        *tails[0] = 0;
        *tails[1] = 0;
    }
    // The last entry of each new chain may still link into the other half, which is why both tails
    // were set to 0. The limit doubles with the buckets, so it stays at twice their count.
    buckets = std::move(table);
    shift = newShift;
    limit *= 2;
}

// ---- The sets' common part -------------------------------------------------------

bool AbstractStateSet::SetEnumerator::next(void const** out)
{
    // Yields the table's entries bucket by bucket, each chain from head to tail, with the entry's
    // address as the key. current is 0 between chains, and next answers false once bucketCount
    // buckets are done.
    while (current == 0) {
        if (nextBucket >= bucketCount) return false;
        current = table.bucketAt(nextBucket++);
    }
    const StateSetEntry* entry = table.entries().entryAt(current);
    *out = entry;
    current = entry->next;
    return true;
}

// The table takes the pool by reference to turn handles into entries.
AbstractStateSet::AbstractStateSet(std::size_t entryBytes) : entries(entryBytes), table(entries) {}

namespace {

// The set that takes the hints of the search stages.
thread_local AbstractStateSet* hintTaker = nullptr;

// The hash of a state's discrete part: its location identities, written to
// words (one per process), hashed with seed 0 into *locationHash, then its
// integer values with that seed.
uint32_t discreteHash(const SymbolicState* state, uint32_t* words, uint32_t* locationHash)
{
    // The location words go to the caller's buffer because hashState keeps them in locationWords
    // for pack and sameDiscrete. The integer hash is seeded with the location hash, so the chain's
    // hash depends on both parts.
    const uint32_t processes = state->getProcessCount();
    for (uint32_t p = 0; p < processes; ++p) words[p] = uint32_t(state->location(p)->index);
    *locationHash = base::hashWords(words, processes, 0);
    const IntegerVector* integers = state->getIntegerVector();
    return base::hashWords(integers->values(), integers->size(), *locationHash);
}

}  // namespace

// Forwards a stage's hint to the set that last ran an insertion on this thread. Before any
// insertion, or after that set ends, it does nothing.
void hintInsertion(const SymbolicState* state, InsertionHint hint)
{
    if (hintTaker != nullptr) hintTaker->hint(state, hint);
}

// A kChainHead hint copies the state's locations and integers and computes their hash now, so the
// insertion of that unchanged state can skip hashing. A later hint for the same state pointer,
// arriving once the chain head is loaded, starts loading the chain's first entry.
void AbstractStateSet::hint(const SymbolicState* state, InsertionHint hint)
{
    if (hint == InsertionHint::kChainHead) {
        // hashState's hash, in words of its own: an insertion may be under
        // way in another set. The part hashed is kept for hashState.
        // A hint throws nothing: without memory for its copies it is dropped.
        hinted = nullptr;
        const uint32_t processes = state->getProcessCount();
        const IntegerVector* integers = state->getIntegerVector();
        // hinted is cleared before the copies, so a dropped hint cannot leave an earlier state's
        // hash to be taken for this one.
        try {
            hintedWords.resize(processes);
            hintedLocations.assign(state->getLocations(), state->getLocations() + processes);
            hintedIntegers.assign(integers->values(), integers->values() + integers->size());
        } catch (const std::bad_alloc&) {
            return;
        }
        hintedHash = discreteHash(state, hintedWords.data(), &hintedLocationHash);
        hinted = state;
        table.prefetchHead(hintedHash);
    } else if (state == hinted) {
        const Handle first = table.head(hintedHash);
        if (first != 0) __builtin_prefetch(entries.entryAt(first));
    }
}

// Each live entry that is not in the table counts once, whether it was taken out while locked or
// forwards its key: 3 live entries with a count of 1 report 2.
AbstractStateSet::~AbstractStateSet()
{
    if (hintTaker == this) hintTaker = nullptr;
    // The pool frees every entry at once; a key never unlocked would still
    // point into it. The entries outside the table are those.
    const std::size_t leaked = entries.live() - std::size_t(count);
    if (leaked != 0) std::fprintf(stderr, "Warning: %zu locked keys have been leaked.\n", leaked);
}

// Only a non-null value is read, as a bool. The subclasses pass every key on to here.
void AbstractStateSet::setProperty(const char* key, void* value)
{
    if (key == REUSE_KEYS && value != nullptr) reuseKeys = *static_cast<bool*>(value);
}

// The pointer alone is not enough, because the same state object may have had its locations or
// integers changed since the hint; both are compared in full with the copies.
bool AbstractStateSet::holdsHintedPart(const SymbolicState* state) const
{
    if (state != hinted) return false;
    const uint32_t processes = state->getProcessCount();
    const IntegerVector* integers = state->getIntegerVector();
    return processes == hintedLocations.size() && integers->size() == hintedIntegers.size() &&
           std::equal(hintedLocations.begin(), hintedLocations.end(), state->getLocations()) &&
           std::equal(hintedIntegers.begin(), hintedIntegers.end(), integers->values());
}

// Each call starts a new scan number, which voids what a StorageStateSet remembered of the
// previous scan's discrete match. Both paths leave the location words and their seed-0 hash in
// locationWords and scanLocationHash, where pack and sameDiscrete read them, so those calls must
// follow hashState for the same state.
uint32_t AbstractStateSet::hashState(const SymbolicState* state)
{
    ++scanNumber;
    if (holdsHintedPart(state)) {
        // The stages may still change a part after the hint (symmetry
        // reduction does): only an unchanged one is taken over.
        locationWords.assign(hintedWords.begin(), hintedWords.end());
        scanLocationHash = hintedLocationHash;
        scanHash = hintedHash;
        return scanHash;
    }
    locationWords.resize(state->getProcessCount());
    scanHash = discreteHash(state, locationWords.data(), &scanLocationHash);
    return scanHash;
}

// A key is an entry's address. An entry whose key went to a newer entry carries kForwarded, and
// that entry's handle is in next. resolve follows such links to the end: key A forwarded to B, and
// B forwarded to C, gives C.
StateSetEntry* AbstractStateSet::resolve(void const* key) const
{
    auto* entry = static_cast<StateSetEntry*>(const_cast<void*>(key));
    while (entry->flags & StateSetEntry::kForwarded) entry = entries.entryAt(entry->next);
    return entry;
}

// Works as resolve, but frees every forwarded entry it passes. It is used when the key's holder
// gives the key up, since nothing else reaches those entries.
StateSetEntry* AbstractStateSet::resolveAndFree(void const* key)
{
    auto* entry = static_cast<StateSetEntry*>(const_cast<void*>(key));
    while (entry->flags & StateSetEntry::kForwarded) {
        StateSetEntry* replacement = entries.entryAt(entry->next);
        freeEntry(entry);
        entry = replacement;
    }
    return entry;
}

// Returns 0 when a stored entry covers the state and nothing is stored. Bit 1 is set when the
// state was stored or merged into an entry. Bit 2 (giving 3) is set when the key in *out was also
// locked for the caller, who must unlock it once. An exception passes through, with the scan's
// pending key dropped.
int AbstractStateSet::insert(SymbolicState* state, bool lock, void const** out, bool markIt)
{
    try {
        return scanAndStore(state, lock, out, markIt);
    } catch (...) {
        // A locked entry the scan took out keeps its key, which its holder
        // unlocks as if keys were not reused: the next entry stored is
        // another state's.
        pending = nullptr;
        throw;
    }
}

int AbstractStateSet::scanAndStore(SymbolicState* state, bool lock, void const** out, bool markIt)
{
    // mark can also turn true during the scan, when a marked entry is taken out; the state that
    // covers it is then stored marked.
    mark = markIt;
    // From here on, the stages' hints go to this set.
    hintTaker = this;
    const uint32_t hash = hashState(state);
    // Which entry covers the state and which ones it covers do not depend on
    // the order of the scan: only the entry marked, and the locked entry
    // whose key is reused, do.
    const int indexed = mark ? kUnindexed : scanIndexed(state, hash, reuseKeys);
    if (indexed == kIndexedCovered) return 0;
    if (indexed == kIndexedNew) return store(state, hash, lock, out);
    if (presorting) {
        // A covered state changes no entry: no entry that the state covers
        // can come before one that covers it (the stored zones of a discrete
        // part include no other of lower or equal cost). So the scan settles
        // what the stored forms settle cheaply and stops at a covering entry;
        // only a state that none covers has the remaining entries compared,
        // in scan order, so that they are taken out as the full scan would.
        undecided.clear();
        for (Handle h = table.head(hash); h != 0;) {
            StateSetEntry* entry = entries.entryAt(h);
            h = entry->next;
            if (entry->hash != hash) continue;
            uint32_t found = 0;
            // presort answers 1 for a covering entry, 2 for an entry that neither covers nor is
            // covered, and 3 when the stored forms do not settle it; found keeps what presort
            // learnt, for decide.
            const int sorted = presort(entry, state, &found);
            if (sorted == 1) {
                if (mark) entry->flags |= StateSetEntry::kMarked;
                return 0;
            }
            if (sorted == 3) undecided.emplace_back(entry, found);
        }
        for (const auto& [entry, found] : undecided) {
            // Only a set without exact relations leaves a cover to decide.
            if (decide(entry, state, found) == 1) {
                if (mark) entry->flags |= StateSetEntry::kMarked;
                return 0;
            }
        }
        // No entry covers the state. It is stored after decide has taken out any entries it
        // covers.
        return store(state, hash, lock, out);
    }
    // compare may take the entry out of the table: its successor is read first.
    Handle h = table.head(hash);
    while (h != 0) {
        StateSetEntry* entry = entries.entryAt(h);
        h = entry->next;
        if (entry->hash != hash) continue;
        // compare answers 1 when the entry covers the state, 0 when it changed the entry to hold
        // the state (as a convex hull does), and 2 otherwise, after taking the entry out if the
        // state covers it.
        const int result = compare(entry, state);
        if (result == 1) {
            if (mark) entry->flags |= StateSetEntry::kMarked;
            return 0;
        }
        if (result == 0) {
            if (mark) entry->flags |= StateSetEntry::kMarked;
            *out = entry;
            // A merged entry is locked only once. An entry that is already locked has its key in a
            // waiting order, so the answer is 1 and no second key is handed out.
            if (lock && !(entry->flags & StateSetEntry::kLocked)) {
                entry->flags |= StateSetEntry::kLocked;
                return 3;
            }
            return 1;
        }
    }
    return store(state, hash, lock, out);
}

// Packs a new entry for a state that no entry covers and links it in. A locked entry taken out in
// this scan under REUSE_KEYS is pending: the new entry takes over its lock and the old entry
// forwards to it. The key already in the waiting order then reaches the new entry, and the answer
// is 1 with *out null, with nothing new to push. Otherwise a lock request answers 3 with the new
// key.
int AbstractStateSet::store(SymbolicState* state, uint32_t hash, bool lock, void const** out)
{
    StateSetEntry* entry = pack(state);
    // The entry's handle is the last step that may fail (a set that makes
    // its own blocks may meet a new region); from here on nothing does, so
    // a failure leaves the table and the count as they were.
    Handle handle;
    try {
        handle = entries.handleOf(entry);
    } catch (...) {
        freeEntry(entry);
        throw;
    }
    entry->flags |= StateSetEntry::kInSet;
    entry->hash = hash;
    table.insert(entry, handle);
    ++count;
    assert(isValid());
    if (mark) entry->flags |= StateSetEntry::kMarked;
    // Suppose waiting key K holds zone Z1 and a state with zone Z2, which includes Z1, takes K's
    // entry out and stores E. K now forwards to E, so when K comes up, contains(K) finds E in the
    // set and E is explored under K.
    if (pending != nullptr) {
        entry->flags |= StateSetEntry::kLocked;
        pending->next = entries.handleOf(entry);
        pending->flags = (pending->flags & ~StateSetEntry::kLocked) | StateSetEntry::kForwarded;
        pending = nullptr;
        *out = nullptr;
        return 1;
    }
    if (lock) {
        entry->flags |= StateSetEntry::kLocked;
        *out = entry;
        return 3;
    }
    return 1;
}

// Checks count against the table's size and the pool's live entries, and that a pending entry is
// locked and out of the table. With walk, it also checks that every chained entry is in the set,
// is not forwarded and sits in the bucket its hash picks. The chains must hold exactly size
// entries, and the running tally also stops on a cyclic chain.
bool AbstractStateSet::isValid(bool walk) const
{
    if (count < 0 || uint32_t(count) != table.size() || entries.live() < std::size_t(count))
        return false;
    if (pending != nullptr &&
        (pending->flags & (StateSetEntry::kLocked | StateSetEntry::kInSet)) != StateSetEntry::kLocked)
        return false;
    if (!walk) return true;
    std::size_t linked = 0;
    // With one bucket the shift is 32, which is too wide to shift a 32-bit value, so the bucket
    // check is skipped then.
    const uint32_t shift = 32 - __builtin_ctz(table.bucketCount());
    for (uint32_t bucket = 0; bucket < table.bucketCount(); ++bucket) {
        for (Handle h = table.bucketAt(bucket); h != 0; h = entries.entryAt(h)->next) {
            const StateSetEntry* entry = entries.entryAt(h);
            if (!(entry->flags & StateSetEntry::kInSet) || (entry->flags & StateSetEntry::kForwarded))
                return false;
            if (shift < 32 && (entry->hash >> shift) != bucket) return false;
            if (++linked > table.size()) return false;
        }
    }
    return linked == table.size();
}

// Answers whether some entry covers the state. Unlike insert, it takes no entry out, stores
// nothing, and marks or locks nothing; it still runs hashState, so it uses up a scan number.
bool AbstractStateSet::find(SymbolicState* state)
{
    const uint32_t hash = hashState(state);
    for (Handle h = table.head(hash); h != 0;) {
        StateSetEntry* entry = entries.entryAt(h);
        if (entry->hash == hash && isCovered(entry, state)) return true;
        h = entry->next;
    }
    return false;
}

// Returns 1 when the entry covers the state by zone and cost. Otherwise it takes the entry out if
// the state replaces it and returns 2, so the scan goes on, since one state may cover several
// entries.
int AbstractStateSet::compareByCost(StateSetEntry* entry, int32_t storedCost, uint32_t rel,
                                    const SymbolicState* state)
{
    if (coveredByCost(storedCost, rel, state)) return 1;
    if (replacesByCost(storedCost, rel, state)) removeCovered(entry);
    return 2;
}

// Covering needs the state's zone within the stored one and a cost at least the stored cost. A
// stored cost of 5 covers a smaller zone at cost 7, but not at cost 3.
bool AbstractStateSet::coveredByCost(int32_t storedCost, uint32_t rel, const SymbolicState* state)
{
    return (rel == dbmSubset || rel == dbmEqual) && state->getCost() >= storedCost;
}

// Equal zones replace only at a strictly lower cost, because equal cost already counts as covered.
// A larger zone replaces at equal or lower cost: a stored cost of 5 gives way to a superset at 5
// or 3, but not at 6.
bool AbstractStateSet::replacesByCost(int32_t storedCost, uint32_t rel, const SymbolicState* state)
{
    return (rel == dbmEqual && state->getCost() < storedCost) ||
           (rel == dbmSuperset && storedCost >= state->getCost());
}

// Takes a covered entry out of the table, using removalHint once as the link ahead of it. A locked
// entry stays allocated: the first one under REUSE_KEYS becomes pending, and the others wait for
// their holder's unlock, which then frees them.
void AbstractStateSet::removeCovered(StateSetEntry* entry)
{
    entry->flags &= ~StateSetEntry::kInSet;
    table.remove(entry, removalHint);
    removalHint = 0;
    --count;
    // A covered marked entry passes its mark to the state that covers it, and store marks that
    // state.
    mark = mark || (entry->flags & StateSetEntry::kMarked);
    if (entry->flags & StateSetEntry::kLocked) {
        // Left for its key holder, or handed to the next new entry.
        if (pending == nullptr && reuseKeys) pending = entry;
        return;
    }
    freeEntry(entry);
}

// Takes the key's entry out for good. It is unlinked if still in the table, then freed along with
// any forwarded entries, unless it is locked; in that case unlock frees it.
void AbstractStateSet::remove(void const* key)
{
    StateSetEntry* entry = resolve(key);
    // An entry a covering state already took out is not unlinked twice.
    if (entry->flags & StateSetEntry::kInSet) {
        entry->flags &= ~StateSetEntry::kInSet;
        table.remove(entry);
        --count;
    }
    if (entry->flags & StateSetEntry::kLocked) return;
    freeEntry(resolveAndFree(key));
}

// Gives up a key. The forwarded entries on its way are freed, and the entry it reaches loses its
// lock; that entry is freed too when it is no longer in the table. Each key is unlocked once.
void AbstractStateSet::unlock(void const* key)
{
    StateSetEntry* entry = resolveAndFree(key);
    entry->flags &= ~StateSetEntry::kLocked;
    if (!(entry->flags & StateSetEntry::kInSet)) freeEntry(entry);
}

// Answers false for a stale key: one whose entry a covering state took out and that no later entry
// took over.
bool AbstractStateSet::contains(void const* key)
{
    const StateSetEntry* entry = resolve(key);
    if (!(entry->flags & StateSetEntry::kInSet)) return false;
    // A waiting list asks before it hands the entry out, and the taker may
    // remove it once retrieved: its chain head starts loading meanwhile.
    table.prefetchHead(entry->hash);
    return true;
}

// Starts loading the first entry of this entry's chain, ahead of a remove that walks it.
void AbstractStateSet::prefetchChain(const StateSetEntry* entry) const
{
    const Handle first = table.head(entry->hash);
    if (first != 0) __builtin_prefetch(entries.entryAt(first));
}

// Asked through forwarding, so a key that was handed on reports the mark of the entry that now
// holds it.
bool AbstractStateSet::isMarked(void const* key)
{
    return resolve(key)->flags & StateSetEntry::kMarked;
}

// Frees each entry that is neither locked nor marked and keeps the rest. Every chain is detached
// and its kept entries are pushed back onto the same bucket, so a kept chain comes out reversed.
// count falls only by the freed entries.
void AbstractStateSet::purge()
{
    for (uint32_t bucket = 0; bucket < table.bucketCount(); ++bucket) {
        Handle h = table.takeBucket(bucket);
        while (h != 0) {
            StateSetEntry* entry = entries.entryAt(h);
            h = entry->next;
            if (entry->flags & (StateSetEntry::kLocked | StateSetEntry::kMarked)) {
                table.insert(entry, entries.handleOf(entry));
            } else {
                freeEntry(entry);
                --count;
            }
        }
    }
}

// Frees every entry in the table, locked ones included, and empties the table. Entries already out
// of the table, whether locked after removal or forwarding, are left as they are.
void AbstractStateSet::clear()
{
    for (uint32_t bucket = 0; bucket < table.bucketCount(); ++bucket) {
        Handle h = table.bucketAt(bucket);
        while (h != 0) {
            StateSetEntry* entry = entries.entryAt(h);
            h = entry->next;
            freeEntry(entry);
        }
    }
    table.clear();
    count = 0;
}

Enumerator<void const*>* AbstractStateSet::enumerate() { return new SetEnumerator(table); }

// ---- Entries of store handles -----------------------------------------------------

StorageStateSet::StorageStateSet()
    : AbstractStateSet(sizeof(Entry)), integerCount(VariableInfo::integers().size()),
      metaCount(VariableInfo::metas().size()), clockCount(uint32_t(ClockInfo::clocks.size())),
      allocator(new DataAllocator), decoded(std::size_t(clockCount) * clockCount)
{
    // presorting selects the two-pass scan in scanAndStore; presort itself answers 3 when the zone
    // store's relations are not exact.
    presorting = true;
}

// REDUCE drops both stores, so the next initialise makes them again with the chosen compaction.
// SYSTEM records the process count. Every key then reaches the common part, for REUSE_KEYS.
void StorageStateSet::setProperty(const char* key, void* value)
{
    if (key == SYSTEM && value != nullptr) {
        processCount = static_cast<System*>(value)->getProcessCount();
    } else if (key == REDUCE && value != nullptr) {
        reduce = *static_cast<bool*>(value);
        discreteStore.reset();
        zoneStore.reset();
    }
    AbstractStateSet::setProperty(key, value);
}

// Makes only the stores that are missing, so after a REDUCE change it rebuilds just those; pack
// needs both stores.
void StorageStateSet::initialise()
{
    if (!discreteStore) {
        discreteStore.reset(storage::createDiscreteStorage(allocator.get(), false, reduce ? 1 : 0));
    }
    if (!zoneStore) {
        zoneStore.reset(storage::createZoneStorage(allocator.get(), false, reduce ? 4 : 2));
    }
}

// Turns the state into handles from the two stores. It needs initialise, and hashState on this
// same state, whose location words and hash it reuses. When the scan matched the discrete part,
// the matched entry's location and integer handles are taken over instead of being interned again.
StateSetEntry* StorageStateSet::pack(SymbolicState* state)
{
    assert(discreteStore && zoneStore && "initialise makes the stores");
    assert(state->getProcessCount() == locationWords.size());
    const IntegerVector* integers = state->getIntegerVector();
    const IntegerVector* metas = state->getMetaVector();
    const raw_t* bounds = state->getZone()->getMatrix();
    const uint32_t boundCount = clockCount * clockCount;
    assert(state->getZone()->getDimension() == clockCount);
    // A scan that met the state's discrete part in the set left its
    // handles, which interning would answer again: only the zone and the
    // metas are interned then.
    const bool matched = matchedScan == scanNumber;
    // Every hash first, each chain head starting to load as soon as its hash
    // is known, and the first records once the heads are in: the hashing
    // hides the memory waits of the look-ups. The location words were
    // hashed with seed 0 by hashState.
    const uint32_t locationHash = scanLocationHash;
    uint32_t integerHash = 0;
    if (!matched) {
        discreteStore->prefetch(locationHash);
        integerHash = base::hashWords(integers->values(), integerCount, 0);
        discreteStore->prefetch(integerHash);
    }
    const uint32_t zoneHash = base::hashLongWords(bounds, boundCount, 0);
    zoneStore->prefetch(zoneHash);
    if (!matched) {
        discreteStore->prefetchFirst(locationHash);
        discreteStore->prefetchFirst(integerHash);
    }
    const uint32_t metaHash = base::hashWords(metas->values(), metaCount, 0);
    auto* entry = static_cast<Entry*>(newEntry());
    entry->next = 0;
    entry->flags = 0;
    try {
        entry->integers =
            matched ? matchedIntegers
                    : discreteStore->internSigned(integers->values(), integerCount, integerHash);
        entry->metas = discreteStore->internSigned(metas->values(), metaCount, metaHash);
        entry->locations =
            matched ? matchedLocations
                    : discreteStore->internUnsigned(locationWords.data(),
                                                    uint32_t(locationWords.size()), locationHash);
        // The zone comes last: the discrete handles need no release.
        entry->zone = zoneStore->intern(bounds, clockCount, zoneHash);
    } catch (...) {
        // Out of memory in a store: the entry was never stored.
        freeEntryBlock(entry);
        throw;
    }
    // The cost lives in the entry, not in the stores, so compare and presort read it without a
    // lookup.
    entry->traceIndex = state->getTraceIndex();
    entry->cost = state->getCost();
    entry->storeFlag = state->getStoreFlag();
    indexEntry(entry, state);
    return entry;
}

// Undoes pack. The group record, keyed by hash and the two discrete handles, goes first, using
// recordHint once; then each of the four handles is released and the slot goes back to the pool.
void StorageStateSet::freeEntry(StateSetEntry* base)
{
    auto* entry = static_cast<Entry*>(base);
    // The record goes first: the part's handles name its group.
    groups.erase(entry->hash, entry->locations, entry->integers, handleOf(entry), recordHint);
    recordHint = SIZE_MAX;
    discreteStore->release(entry->integers);
    discreteStore->release(entry->metas);
    discreteStore->release(entry->locations);
    zoneStore->release(entry->zone);
    freeEntryBlock(entry);
}

// Rebuilds the state from the resolved entry. The stored location record's length gives the
// process count, and each location index is looked up in the state's system table; then integers,
// metas and the zone are copied out.
void StorageStateSet::retrieve(void const* key, SymbolicState* state)
{
    const auto* entry = static_cast<const Entry*>(resolve(key));
    const uint32_t processes = discreteStore->length(entry->locations);
    locationWords.resize(processes);
    discreteStore->retrieveUnsigned(locationWords.data(), entry->locations);
    LocationTable& table = state->getSystem()->getLocationTable();
    for (uint32_t p = 0; p < processes; ++p) state->setLocation(p, &table[locationWords[p]]);
    discreteStore->retrieveSigned(state->getIntegers(), entry->integers);
    discreteStore->retrieveSigned(state->getMetas(), entry->metas);
    zoneStore->retrieve(state->getZone()->getMatrix(), entry->zone);
    state->setTraceIndex(entry->traceIndex);
    state->setStoreFlag(entry->storeFlag);
    // A search removes a state it need not store once it took it out; the
    // chain head, which contains started loading, is in by now.
    if (entry->storeFlag == 0) prefetchChain(entry);
}

// Within one scan, the first entry whose discrete part equals the state's leaves its location and
// integer handles behind. Later entries are matched by comparing handles alone, and pack reuses
// those handles. A new scan number voids this memory.
bool StorageStateSet::sameDiscrete(const Entry* entry, const SymbolicState* state)
{
    if (matchedScan == scanNumber) {
        return entry->locations == matchedLocations && entry->integers == matchedIntegers;
    }
    if (!discreteStore->equalsUnsigned(locationWords.data(), uint32_t(locationWords.size()),
                                       entry->locations) ||
        !discreteStore->equalsSigned(state->getIntegerVector()->values(), integerCount,
                                     entry->integers)) {
        return false;
    }
    matchedScan = scanNumber;
    matchedLocations = entry->locations;
    matchedIntegers = entry->integers;
    return true;
}

uint32_t StorageStateSet::relation(const Entry* entry, const SymbolicState* state) const
{
    return zoneStore->relation(state->getZone()->getMatrix(), clockCount, entry->zone);
}

// Answers 2 for a different discrete part; otherwise it applies the cost rule of compareByCost to
// the zones' relation.
int StorageStateSet::compare(StateSetEntry* base, SymbolicState* state)
{
    auto* entry = static_cast<Entry*>(base);
    countCompared();
    if (!sameDiscrete(entry, state)) return 2;
    return compareByCost(entry, entry->cost, relation(entry, state), state);
}

// Settles an entry from the stored zone when the store's relations are exact. It answers 1
// (covered) for a subset, equal or open-subset zone at a cost not below the stored one. It answers
// 2 for different discrete parts, incomparable zones, or a cheaper subset, which neither covers
// nor replaces. Otherwise it answers 3, with found keeping the open relation. For a stored cost of
// 4, a subset zone at cost 6 gives 1 and at cost 2 gives 2.
int StorageStateSet::presort(StateSetEntry* base, SymbolicState* state, uint32_t* found)
{
    auto* entry = static_cast<Entry*>(base);
    if (!zoneStore->isExactRelation()) return 3;
    countCompared();
    if (!sameDiscrete(entry, state)) return 2;
    const bool cheaper = state->getCost() < entry->cost;
    *found = zoneStore->relationOpen(state->getZone()->getMatrix(), clockCount, entry->zone);
    switch (*found) {
    case dbmDifferent: return 2;
    case dbmSubset: return cheaper ? 2 : 1;
    case dbmEqual:
    case kEncodedOpenSubset: return cheaper ? 3 : 1;
    default: return 3;  // the state's zone may include the entry's
    }
}

// Finishes what presort left open: the open relation becomes a settled one, then the usual cost
// rule applies, which may take the entry out.
int StorageStateSet::decide(StateSetEntry* base, SymbolicState* state, uint32_t found)
{
    // Without exact relations presort left the entry to compare; else it
    // found the discrete parts equal and the zones' open relation.
    if (!zoneStore->isExactRelation()) return compare(base, state);
    auto* entry = static_cast<Entry*>(base);
    const uint32_t rel =
        zoneStore->settleRelation(state->getZone()->getMatrix(), clockCount, entry->zone, found);
    return compareByCost(entry, entry->cost, rel, state);
}

// Cover test that changes nothing: equal discrete part, a cost at least the stored one, and an
// included zone.
bool StorageStateSet::isCovered(StateSetEntry* base, SymbolicState* state)
{
    auto* entry = static_cast<Entry*>(base);
    return sameDiscrete(entry, state) && state->getCost() >= entry->cost &&
           zoneStore->includedIn(state->getZone()->getMatrix(), clockCount, entry->zone);
}

// Makes a new empty set with this one's settings (processes, REDUCE, group indexing); its own
// initialise makes its stores.
StateSet<void const*>* StorageStateSet::createEmpty()
{
    auto* set = new StorageStateSet();
    set->processCount = processCount;
    set->reduce = reduce;
    set->setGroupIndexing(indexing);
    return set;
}

// Table bytes, plus 4 bytes for each record or node word and each bucket of the two stores.
std::size_t StorageStateSet::memoryInUse() const
{
    std::size_t bytes = tableBytes();
    if (discreteStore) {
        const auto& store = static_cast<const storage::CopyIntStorage&>(*discreteStore);
        bytes += 4 * (store.getRecordWords() + store.getBucketCount());
    }
    if (zoneStore) {
        const auto& store = static_cast<const storage::AbstractZoneStorage&>(*zoneStore);
        bytes += 4 * (store.getNodeWords() + store.getBucketCount());
    }
    return bytes;
}

StateSet<void const*>* createStorageStateSet() { return new StorageStateSet(); }

// ---- Convex hulls ---------------------------------------------------------------

void ConvexHullStateSet::setProperty(const char* key, void* value)
{
    // The entry holds a whole state, so its size follows the system's state size: kStateOffset
    // bytes plus 4 per state word. setEntryBytes throws Bug if that size changes while entries are
    // stored.
    if (key == SYSTEM && value != nullptr) {
        stateWords = static_cast<System*>(value)->stateSize();
        setEntryBytes(kStateOffset + 4 * std::size_t(stateWords));
    }
    AbstractStateSet::setProperty(key, value);
}

// SYSTEM must come first, so the slot is large enough for the clone.
StateSetEntry* ConvexHullStateSet::pack(SymbolicState* state)
{
    assert(stateWords == state->size() && "SYSTEM sets the entry size");
    StateSetEntry* entry = newEntry();
    entry->next = 0;
    entry->flags = 0;
    state->cloneInto(stored(entry));
    return entry;
}

void ConvexHullStateSet::retrieve(void const* key, SymbolicState* state)
{
    state->copyFrom(*stored(resolve(key)));
}

// Different discrete parts give 2. A zone within the stored one is covered (1), whatever the cost.
// A larger zone overwrites the stored zone, and an incomparable one sets both the stored zone and
// the state's zone to their convex union. Either way the entry now holds the state, and 0 ends the
// scan, with the state carrying the stored zone.
int ConvexHullStateSet::compare(StateSetEntry* entry, SymbolicState* state)
{
    SymbolicState* kept = stored(entry);
    if (!kept->equalDiscrete(*state)) return 2;
    ZoneBlock* zone = state->getZone();
    ZoneBlock* keptZone = kept->getZone();
    const uint32_t dim = zone->getDimension();
    switch (zone->relation(keptZone)) {
    case dbmSubset:
    case dbmEqual: return 1;
    case dbmSuperset:
        base::copyWords(keptZone->getMatrix(), zone->getMatrix(), dim * dim);
        return 0;
    default:
        dbmConvexUnion(keptZone->getMatrix(), zone->getMatrix(), dim);
        base::copyWords(zone->getMatrix(), keptZone->getMatrix(), dim * dim);
        return 0;
    }
}

// Covered only for a zone within the stored one. For incomparable zones, the state's own zone is
// widened to the union with the stored zone while the answer stays false, so find can change the
// state it is given.
bool ConvexHullStateSet::isCovered(StateSetEntry* entry, SymbolicState* state)
{
    SymbolicState* kept = stored(entry);
    if (!kept->equalDiscrete(*state)) return false;
    ZoneBlock* zone = state->getZone();
    switch (zone->relation(kept->getZone())) {
    case dbmSubset:
    case dbmEqual: return true;
    case dbmSuperset: return false;
    default:
        dbmConvexUnion(zone->getMatrix(), kept->getZone()->getMatrix(), zone->getDimension());
        return false;
    }
}

// Keeps the state size, so the new set's entries have the right size without SYSTEM.
StateSet<void const*>* ConvexHullStateSet::createEmpty()
{
    auto* set = new ConvexHullStateSet();
    set->stateWords = stateWords;
    set->setEntryBytes(kStateOffset + 4 * std::size_t(stateWords));
    return set;
}

StateSet<void const*>* createConvexHullStateSet() { return new ConvexHullStateSet(); }

// ---- Intern tables --------------------------------------------------------------

InternTable::~InternTable() { clear(); }

// Returns the one stored copy of the n words. A node with the same hash, the same length (kept as
// n << 8) and equal words is reused; otherwise a node is made. A node is the set link, then the
// length word, then the words, allocated in 8-byte units, so 20 bytes take 3 units. Copies live
// until clear, so the pointers handed out stay valid that long.
const uint32_t* InternTable::intern(const uint32_t* words, uint32_t n, uint32_t hash)
{
    for (NodeHashSet::Node* node = table.bucket(hash); node != nullptr; node = node->next) {
        const char* bytes = reinterpret_cast<const char*>(node);
        const uint32_t info = *reinterpret_cast<const uint32_t*>(bytes + kInfoOffset);
        const uint32_t* stored = reinterpret_cast<const uint32_t*>(bytes + kWordsOffset);
        if (node->hash == hash && info == n << 8 && base::equalWords(stored, words, n)) {
            return stored;
        }
    }
    const std::size_t bytes = kWordsOffset + 4 * std::size_t(n);
    char* memory = reinterpret_cast<char*>(new uint64_t[(bytes + 7) / 8]);
    auto* node = reinterpret_cast<NodeHashSet::Node*>(memory);
    node->next = nullptr;
    node->hash = hash;
    *reinterpret_cast<uint32_t*>(memory + kInfoOffset) = n << 8;
    auto* stored = reinterpret_cast<uint32_t*>(memory + kWordsOffset);
    if (n != 0) base::copyWords(stored, words, n);
    table.insert(node);
    return stored;
}

// Frees every node, so each pointer intern returned is void afterwards.
void InternTable::clear()
{
    for (uint32_t bucket = 0; bucket < table.bucketCount(); ++bucket) {
        NodeHashSet::Node* node = table.takeBucket(bucket);
        while (node != nullptr) {
            NodeHashSet::Node* next = node->next;
            delete[] reinterpret_cast<uint64_t*>(node);
            node = next;
        }
    }
}

// ---- Shared parts -----------------------------------------------------------------

SharedStateSet::SharedStateSet()
    : AbstractStateSet(sizeof(Entry)), integerCount(VariableInfo::integers().size()),
      metaCount(VariableInfo::metas().size()), clockCount(uint32_t(ClockInfo::clocks.size())),
      scratch(std::size_t(clockCount) * clockCount)
{}

// REDUCE changes only how zones are encoded from then on.
void SharedStateSet::setProperty(const char* key, void* value)
{
    if (key == SYSTEM && value != nullptr) {
        processCount = static_cast<System*>(value)->getProcessCount();
    } else if (key == REDUCE && value != nullptr) {
        reduce = *static_cast<bool*>(value);
    }
    AbstractStateSet::setProperty(key, value);
}

// Allocation callback for zone encoding. It grows the set's single buffer to at least words and
// returns it, so an encoded zone lasts until the next encoding in this set.
uint32_t* SharedStateSet::encodeInto(uint32_t words, void* set)
{
    std::vector<uint32_t>& encoding = static_cast<SharedStateSet*>(set)->encoding;
    if (encoding.size() < words) encoding.resize(words);
    return encoding.data();
}

// Encodes the zone into the set's buffer, then interns zone, integers, metas and locations, each
// hashed with seed 0. The locations reuse the hash hashState made, so hashState must come first
// for this state.
StateSetEntry* SharedStateSet::pack(SymbolicState* state)
{
    const IntegerVector* integers = state->getIntegerVector();
    const IntegerVector* metas = state->getMetaVector();
    // The encoder writes into the set's own buffer: nothing to free.
    const AllocatorDescriptor toBuffer{this, &encodeInto, [](uint32_t*, uint32_t, void*) {}};
    const uint32_t* encoded = state->getZone()->writeEncoded(reduce, true, toBuffer, 0);
    const uint32_t encodedWords = dbmEncodedSize(encoded);
    auto* entry = static_cast<Entry*>(newEntry());
    entry->next = 0;
    entry->flags = 0;
    auto words = [](const IntegerVector* v) {
        return reinterpret_cast<const uint32_t*>(v->values());
    };
    try {
        entry->zone =
            zoneTable.intern(encoded, encodedWords, base::hashWords(encoded, encodedWords, 0));
        entry->integers = integerTable.intern(words(integers), integerCount,
                                              base::hashWords(words(integers), integerCount, 0));
        entry->metas =
            metaTable.intern(words(metas), metaCount, base::hashWords(words(metas), metaCount, 0));
        // hashState hashed the location words with seed 0 already.
        entry->locations = locationTable.intern(locationWords.data(),
                                                uint32_t(locationWords.size()), scanLocationHash);
    } catch (...) {
        // Out of memory in a table: the entry was never stored (what was
        // interned stays with the set).
        freeEntryBlock(entry);
        throw;
    }
    entry->traceIndex = state->getTraceIndex();
    entry->cost = state->getCost();
    entry->storeFlag = state->getStoreFlag();
    return entry;
}

// Relies on SYSTEM for the process count; each stored location index is looked up in the state's
// system table.
void SharedStateSet::retrieve(void const* key, SymbolicState* state)
{
    const auto* entry = static_cast<const Entry*>(resolve(key));
    LocationTable& table = state->getSystem()->getLocationTable();
    for (uint32_t p = 0; p < processCount; ++p) state->setLocation(p, &table[entry->locations[p]]);
    base::copyWords(reinterpret_cast<uint32_t*>(state->getIntegers()), entry->integers,
                    integerCount);
    base::copyWords(reinterpret_cast<uint32_t*>(state->getMetas()), entry->metas, metaCount);
    state->getZone()->readEncoded(entry->zone);
    state->setTraceIndex(entry->traceIndex);
    state->setStoreFlag(entry->storeFlag);
}

// Compares the locations against locationWords, which hashState filled for this state, then the
// integers word by word.
bool SharedStateSet::sameDiscrete(const Entry* entry, const SymbolicState* state) const
{
    return base::equalWords(entry->locations, locationWords.data(),
                            uint32_t(locationWords.size())) &&
           base::equalWords(entry->integers,
                            reinterpret_cast<const uint32_t*>(state->getIntegerVector()->values()),
                            integerCount);
}

// scratch, a clock-by-clock matrix, is the work space for the relation against the encoded zone.
uint32_t SharedStateSet::relation(const Entry* entry, const SymbolicState* state)
{
    return state->getZone()->relationEncoded(entry->zone, scratch.data());
}

int SharedStateSet::compare(StateSetEntry* base, SymbolicState* state)
{
    auto* entry = static_cast<Entry*>(base);
    if (!sameDiscrete(entry, state)) return 2;
    return compareByCost(entry, entry->cost, relation(entry, state), state);
}

// Uses the same zone and cost rule as compare, but takes nothing out.
bool SharedStateSet::isCovered(StateSetEntry* base, SymbolicState* state)
{
    auto* entry = static_cast<Entry*>(base);
    return sameDiscrete(entry, state) && coveredByCost(entry->cost, relation(entry, state), state);
}

StateSet<void const*>* SharedStateSet::createEmpty()
{
    auto* set = new SharedStateSet();
    set->processCount = processCount;
    set->reduce = reduce;
    return set;
}

StateSet<void const*>* createSharedStateSet() { return new SharedStateSet(); }

// ---- Packed blocks --------------------------------------------------------------

DBMStateSet::DBMStateSet()
    : AbstractStateSet(sizeof(StateSetEntry)), integerCount(VariableInfo::integers().size()),
      metaCount(VariableInfo::metas().size()), clockCount(uint32_t(ClockInfo::clocks.size())),
      scratch(std::size_t(clockCount) * clockCount), blocks(new DataAllocator)
{
    // The offsets are computed from the default process count here, and again when SYSTEM gives
    // the real one.
    computeOffsets();
}

// Payload layout in words: locations at two 16-bit indices per word, then integers, then metas,
// then the encoded zone. (2p + 3) / 4 rounds p / 2 up, so 3 processes take 2 words and 5 take 3.
void DBMStateSet::computeOffsets()
{
    locationWordCount = (2 * processCount + 3) / 4;
    metaOffset = locationWordCount + integerCount;
    zoneOffset = metaOffset + metaCount;
}

// SYSTEM also supplies the location table that retrieve needs.
void DBMStateSet::setProperty(const char* key, void* value)
{
    if (key == SYSTEM && value != nullptr) {
        System* system = static_cast<System*>(value);
        locationTable = &system->getLocationTable();
        processCount = system->getProcessCount();
        computeOffsets();
    } else if (key == REDUCE && value != nullptr) {
        reduce = *static_cast<bool*>(value);
    }
    AbstractStateSet::setProperty(key, value);
}

// One block holds the whole entry: writeEncoded allocates it from blocks with kHeaderWords +
// zoneOffset words ahead of the encoded zone. Header words 3, 4 and 5 hold the trace index, the
// cost and the store flag. Process p's location index, cut to 16 bits, goes to payload word p / 2
// at bit 16 × (p % 2), so process 3 lands in the upper half of word 1.
StateSetEntry* DBMStateSet::pack(SymbolicState* state)
{
    assert(state->getProcessCount() == processCount && "SYSTEM gives the process count");
    uint32_t* block = state->getZone()->writeEncoded(
        reduce, true, dataAllocatorDescriptor(blocks.get()), kHeaderWords + zoneOffset);
    countEntry(1);
    auto* entry = reinterpret_cast<StateSetEntry*>(block);
    entry->next = 0;
    entry->flags = 0;
    block[3] = uint32_t(state->getTraceIndex());
    block[4] = uint32_t(state->getCost());
    block[5] = state->getStoreFlag();
    uint32_t* payload = block + kHeaderWords;
    base::fillWords(payload, locationWordCount, 0u);
    for (uint32_t p = 0; p < processCount; ++p) {
        payload[p / 2] |= (uint32_t(state->location(p)->index) & 0xffff) << (16 * (p % 2));
    }
    base::copyWords(payload + locationWordCount,
                    reinterpret_cast<const uint32_t*>(state->getIntegerVector()->values()),
                    integerCount);
    base::copyWords(payload + metaOffset,
                    reinterpret_cast<const uint32_t*>(state->getMetaVector()->values()), metaCount);
    return entry;
}

// The block's size is recomputed from the encoded zone's own size, so the deallocation matches
// what writeEncoded allocated.
void DBMStateSet::freeEntry(StateSetEntry* entry)
{
    uint32_t* block = words(entry);
    const uint32_t size =
        kHeaderWords + zoneOffset + dbmEncodedSize(block + kHeaderWords + zoneOffset);
    blocks->deallocate(block, size);
    countEntry(-1);
}

// Undoes pack's packing: each 16-bit location index is taken from its half word and looked up in
// the table SYSTEM gave.
void DBMStateSet::retrieve(void const* key, SymbolicState* state)
{
    const uint32_t* block = words(resolve(key));
    const uint32_t* payload = block + kHeaderWords;
    for (uint32_t p = 0; p < processCount; ++p) {
        state->setLocation(p, &(*locationTable)[(payload[p / 2] >> (16 * (p % 2))) & 0xffff]);
    }
    base::copyWords(reinterpret_cast<uint32_t*>(state->getIntegers()), payload + locationWordCount,
                    integerCount);
    base::copyWords(reinterpret_cast<uint32_t*>(state->getMetas()), payload + metaOffset,
                    metaCount);
    state->getZone()->readEncoded(payload + zoneOffset);
    state->setTraceIndex(int32_t(block[3]));
    state->setStoreFlag(block[5]);
}

// Integers are compared first, then locations through their low 16 bits, as pack stored them.
bool DBMStateSet::sameDiscrete(StateSetEntry* entry, const SymbolicState* state) const
{
    const uint32_t* payload = words(entry) + kHeaderWords;
    if (!base::equalWords(payload + locationWordCount,
                          reinterpret_cast<const uint32_t*>(state->getIntegerVector()->values()),
                          integerCount)) {
        return false;
    }
    for (uint32_t p = 0; p < processCount; ++p) {
        const uint32_t stored = (payload[p / 2] >> (16 * (p % 2))) & 0xffff;
        if (stored != (uint32_t(state->location(p)->index) & 0xffff)) return false;
    }
    return true;
}

uint32_t DBMStateSet::relation(StateSetEntry* entry, const SymbolicState* state)
{
    return state->getZone()->relationEncoded(words(entry) + kHeaderWords + zoneOffset,
                                             scratch.data());
}

// The cost is header word 4, read back as a signed value.
int DBMStateSet::compare(StateSetEntry* entry, SymbolicState* state)
{
    if (!sameDiscrete(entry, state)) return 2;
    return compareByCost(entry, int32_t(words(entry)[4]), relation(entry, state), state);
}

bool DBMStateSet::isCovered(StateSetEntry* entry, SymbolicState* state)
{
    return sameDiscrete(entry, state) &&
           coveredByCost(int32_t(words(entry)[4]), relation(entry, state), state);
}

// Copies the settings and recomputes the offsets, so the new set can pack without a SYSTEM
// setting.
StateSet<void const*>* DBMStateSet::createEmpty()
{
    auto* set = new DBMStateSet();
    set->reduce = reduce;
    set->processCount = processCount;
    set->locationTable = locationTable;
    set->computeOffsets();
    return set;
}
