// The entries of a state set, and the table that chains them.
//
// Every entry of a set (storage/stateset.h) begins with a StateSetEntry
// head and comes from the set's EntryPool, which names it by a 32-bit
// handle; the EntryTable chains the entries in the table by those handles.
// Both keep one rule: a failed allocation changes nothing (the pool's
// fields change only after a chunk and its handles are there; the table
// keeps its buckets when it cannot double them).
#ifndef KELVOR_STORAGE_ENTRYTABLE_H
#define KELVOR_STORAGE_ENTRYTABLE_H

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/pages.h"
#include "storage/handles.h"

// The head of every entry: 12 bytes, links as 32-bit handles of the set's
// entry pool.
struct StateSetEntry {
    static constexpr uint32_t kLocked = 1;
    static constexpr uint32_t kForwarded = 2;
    static constexpr uint32_t kInSet = 4;
    static constexpr uint32_t kMarked = 8;

    storage::Handle next;  // chain link; in a forwarded entry, the replacement
    uint32_t hash;
    uint32_t flags;
};

// Fixed-size entries of one set, taken from chunks that the pool frees at
// its destruction (entries never unlocked included), and named by 32-bit
// handles. A chunk holds 4096 entries, or as many as 1 MiB holds when the
// entries are larger (at least one): an entry may hold a whole state vector,
// whose size the model decides, so the memory taken follows the entries
// stored. Once the chunks hold 2 MiB, each further chunk of entries of up
// to 256 bytes is a 2 MiB block offered for huge pages (base/pages.h),
// which spares the page-table walks of the chains' random reads. A freed
// entry is linked into the free list through its own slot, so that giving
// entries back never allocates (a set is released also when memory has run
// out).
class EntryPool {
public:
    explicit EntryPool(std::size_t entryBytes);
    EntryPool(const EntryPool&) = delete;
    EntryPool& operator=(const EntryPool&) = delete;

    StateSetEntry* allocate();
    void deallocate(StateSetEntry* entry);
    // Entries of a set that makes its blocks itself are counted here.
    void countExternal(int change) { liveCount += change; }
    // Changes the entry size while no entry is live (the chunks are dropped);
    // a change with live entries is a Bug.
    void setEntryBytes(std::size_t entryBytes);
    storage::Handle handleOf(const StateSetEntry* entry)
    {
        return handles.toHandle(reinterpret_cast<const uint32_t*>(entry));
    }
    StateSetEntry* entryAt(storage::Handle handle) const
    {
        return reinterpret_cast<StateSetEntry*>(handles.toPointer(handle));
    }
    // Entries allocated and not given back.
    std::size_t live() const { return liveCount; }
    std::size_t entryBytes() const { return 4 * slotWords; }
    // Bytes the chunks hold, entries in use or free.
    std::size_t chunkBytes() const { return 4 * chunkWords; }

private:
    static constexpr std::size_t kChunkEntries = 4096;
    static constexpr std::size_t kChunkBytes = std::size_t(1) << 20;

    // Sets the slot size and the chunk size that follows from it.
    void setSlotWords(std::size_t words);
    // Starts a chunk (the newest, which entries are cut from).
    void addChunk();

    std::size_t slotWords = 0;
    std::size_t chunkEntries = 0;  // of the chunks from the heap
    storage::HandleSpace handles{0};
    std::vector<base::ZeroedBlock<uint32_t>> chunks;
    std::size_t chunkWords = 0;      // of every chunk
    std::size_t usedInChunk = 0;     // entriesInChunk while no chunk has room
    std::size_t entriesInChunk = 0;  // of the newest chunk
    // The entry freed last; each free slot begins with the next one's address.
    StateSetEntry* freeEntries = nullptr;
    std::size_t liveCount = 0;
};

// The chained hash table of entries: 2^bits chain heads (4096 at first), an
// entry in the chain of its hash's top bits, new entries at the front; when
// the count passes twice the bucket count the buckets double, each chain
// splitting by the next hash bit; an array of 2 MiB or more is mapped for
// huge pages, since every insertion reads a bucket at random. A chain
// keeps its entries newest first (until a purge puts the kept ones back).
class EntryTable {
public:
    explicit EntryTable(EntryPool& pool);

    // Links an entry (its handle given) at the front of its chain, and
    // doubles the buckets when due and memory allows; throws nothing.
    void insert(StateSetEntry* entry, storage::Handle handle) noexcept;
    // The same for an entry of the pool (whose handle never fails).
    void insert(StateSetEntry* entry) { insert(entry, pool.handleOf(entry)); }
    // Unlinks an entry of the table and clears its link. A caller that
    // knows the entry likely to precede it in its chain names it (before):
    // when that entry is in the table and links to this one, the chain is
    // not walked.
    void remove(StateSetEntry* entry, storage::Handle before = 0);
    // Detaches a bucket's chain and answers its head (0 when empty).
    storage::Handle takeBucket(uint32_t bucket);
    // Empties every bucket; the entries are not touched.
    void clear();

    storage::Handle head(uint32_t hash) const { return buckets[hash >> shift]; }
    void prefetchHead(uint32_t hash) const { __builtin_prefetch(&buckets[hash >> shift]); }
    storage::Handle bucketAt(uint32_t bucket) const { return buckets[bucket]; }
    uint32_t bucketCount() const { return uint32_t(1) << (32 - shift); }
    uint32_t size() const { return count; }
    EntryPool& entries() const { return pool; }

private:
    // Doubles the buckets; throws std::bad_alloc, nothing changed.
    void grow();
    // grow, unless the memory is not there.
    void growIfRoom() noexcept;

    static constexpr uint32_t kInitialBits = 12;

    EntryPool& pool;
    uint32_t shift = 32 - kInitialBits;  // before buckets: their count derives from it
    base::ZeroedBlock<storage::Handle> buckets;
    uint32_t limit;
    uint32_t count = 0;
};

// The pool's and table's steps of every insertion, inline.

inline StateSetEntry* EntryPool::allocate()
{
    if (freeEntries != nullptr) {
        StateSetEntry* entry = freeEntries;
        std::memcpy(&freeEntries, entry, sizeof freeEntries);
        ++liveCount;
        return entry;
    }
    if (usedInChunk == entriesInChunk) addChunk();
    ++liveCount;
    return reinterpret_cast<StateSetEntry*>(chunks.back().get() + slotWords * usedInChunk++);
}

inline void EntryPool::deallocate(StateSetEntry* entry)
{
    --liveCount;
    // Slots are at least 16 bytes and 8-byte aligned: the link fits.
    std::memcpy(entry, &freeEntries, sizeof freeEntries);
    freeEntries = entry;
}

inline void EntryTable::insert(StateSetEntry* entry, storage::Handle handle) noexcept
{
    assert(handle == pool.handleOf(entry));
    storage::Handle& head = buckets[entry->hash >> shift];
    entry->next = head;
    head = handle;
    if (++count > limit) growIfRoom();
}

#endif
