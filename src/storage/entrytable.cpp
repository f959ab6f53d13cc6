#include "storage/entrytable.h"

#include <algorithm>
#include <cassert>
#include <new>

#include "states/errors.h"

using storage::Handle;

// ---- Entry pool ---------------------------------------------------------------

// Slots are whole 8-byte units, so that every slot of a chunk is aligned for
// the pointers and states that entries hold.
static std::size_t slotWordsFor(std::size_t entryBytes) { return (entryBytes + 7) / 8 * 2; }
static_assert(sizeof(StateSetEntry) >= sizeof(StateSetEntry*), "a free slot holds its link");

EntryPool::EntryPool(std::size_t entryBytes) { setSlotWords(slotWordsFor(entryBytes)); }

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
    const std::size_t entries =
        huge ? base::kHugePageBytes / (sizeof(uint32_t) * slotWords) : chunkEntries;
    const std::size_t words =
        huge ? base::kHugePageBytes / sizeof(uint32_t) : entries * slotWords;
    // Everything that may fail comes before the fields change: room for the
    // chunk's pointer, the chunk, and the handles of its regions (so that
    // handleOf never fails on an entry handed out).
    if (chunks.size() == chunks.capacity()) chunks.reserve(std::max<std::size_t>(8, 2 * chunks.size()));
    base::ZeroedBlock<uint32_t> chunk = base::zeroedBlock<uint32_t>(words);
    const uint32_t* first = chunk.get();
    for (std::size_t at = 0; at < words; at += storage::HandleSpace::kRegionBytes / 4)
        handles.toHandle(first + at);
    handles.toHandle(first + (words - 1));
    chunks.push_back(std::move(chunk));
    entriesInChunk = entries;
    chunkWords += entries * slotWords;
    usedInChunk = 0;
}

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

void EntryTable::growIfRoom() noexcept
{
    // Without memory for the doubling the table keeps its buckets: the
    // chains grow longer, and the next insertion tries again.
    try {
        grow();
    } catch (const std::bad_alloc&) {
    }
}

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

Handle EntryTable::takeBucket(uint32_t bucket)
{
    const Handle first = buckets[bucket];
    buckets[bucket] = 0;
    for (Handle h = first; h != 0; h = pool.entryAt(h)->next) --count;
    return first;
}

void EntryTable::clear()
{
    std::fill(buckets.get(), buckets.get() + bucketCount(), 0);
    count = 0;
}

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
        if (i + 2 * kAhead < oldCount && buckets[i + 2 * kAhead] != 0) {
            __builtin_prefetch(pool.entryAt(buckets[i + 2 * kAhead]));
        }
        if (i + kAhead < oldCount && buckets[i + kAhead] != 0) {
            const Handle second = pool.entryAt(buckets[i + kAhead])->next;
            if (second != 0) __builtin_prefetch(pool.entryAt(second));
        }
        Handle* tails[2] = {&table[2 * std::size_t(i)], &table[2 * std::size_t(i) + 1]};
        for (Handle h = buckets[i]; h != 0;) {
            StateSetEntry* entry = pool.entryAt(h);
            const Handle following = entry->next;
            Handle*& tail = tails[(entry->hash >> newShift) & 1];
            *tail = h;
            tail = &entry->next;
            h = following;
        }
        *tails[0] = 0;
        *tails[1] = 0;
    }
    buckets = std::move(table);
    shift = newShift;
    limit *= 2;
}
