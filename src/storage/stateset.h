// State sets: explored symbolic states with inclusion checking.
//
// A state set keeps copies of states as entries and answers whether a new
// state is covered by a stored one. The address of an entry is its key (a
// void const*), which the passed lists and passed/waiting lists put into
// their search orders and hand back later. Every entry begins with
//
//   next   the chain link of the table; in a forwarded entry, the entry
//          that replaced it
//   hash   the hash of the discrete part
//   flags  kLocked: a key to the entry is held outside the set, so the
//          entry is not freed; kForwarded: the entry left the table and its
//          key now stands for the entry in next; kInSet: the entry is in the
//          table; kMarked: purge keeps the entry
//
// and the concrete set's payload follows. The head takes 12 bytes: links
// are 32-bit handles of the set's entry pool (storage/handles.h), so an
// entry of the storage set, with its four store handles, trace index, cost
// and store flag, takes 40 bytes. The discrete part of a state is
// its location vector and its integer vector; locations are taken as one
// 32-bit identity per process, the location's number in the system's
// location table (never a pointer), alike for hashing, storing, comparing
// and retrieving. Meta variables are stored and restored but neither hashed
// nor compared. The hash of a state is hashWords over the integer values
// seeded with hashWords over the location identities.
//
// insert answers a set of two flags: 1 the state was stored or absorbed, 2
// out holds a key this call locked, which the caller must unlock; so 0 means
// covered (nothing stored), 1 stored, 3 stored and locked. A stored entry
// covers a state when its discrete part is equal, its zone includes the
// state's and its cost is not higher; a new state that covers stored
// entries removes them. With REUSE_KEYS a locked entry removed that way
// hands its key over to the next entry stored: the key is forwarded, and
// unlock on it frees the old entry and unlocks the new one.
//
// Calling order: construct, setProperty (SYSTEM before the first insert;
// REDUCE, when given, before initialise), initialise, then any mix of the
// operations. A key is valid until its holder unlocks it (locked entries)
// or, for an unlocked entry, until the next insert, remove or purge.
#ifndef KELVOR_STORAGE_STATESET_H
#define KELVOR_STORAGE_STATESET_H

#include <cstdint>
#include <memory>
#include <vector>

#include "base/allocator.h"
#include "base/object.h"
#include "base/pages.h"
#include "pipeline/connectable.h"
#include "states/edge_array.h"
#include "storage/discretestorage.h"
#include "storage/groupindex.h"
#include "storage/handles.h"
#include "storage/zonestorage.h"
#include "zones/dbm.h"

class Location;
class LocationTable;
class SymbolicState;

// A walk over keys; next answers false when none is left.
template <typename Key>
class Enumerator : public base::Object {
public:
    virtual bool next(Key* out) = 0;
};

template <typename Key>
class StateSet : public pipeline::Connectable {
public:
    // Stores the state unless a stored entry covers it; 0, 1 or 3 (above).
    // With lock, a stored entry is locked and its key written to *out.
    // With mark, the covering or stored entry is marked.
    virtual int insert(SymbolicState* state, bool lock, Key* out, bool mark) = 0;
    // Some stored entry covers the state.
    virtual bool find(SymbolicState* state) = 0;
    // Takes the key's entry out of the table; frees it unless it is locked.
    virtual void remove(Key key) = 0;
    // Writes the stored state into state (locations, integer and meta
    // values, zone, trace index, store flag).
    virtual void retrieve(Key key, SymbolicState* state) = 0;
    // Clears the lock; frees the entry when it is no longer in the table.
    virtual void unlock(Key key) = 0;
    // The key's entry is in the table.
    virtual bool contains(Key key) = 0;
    virtual bool isMarked(Key key) = 0;
    // Frees every entry of the table that is neither locked nor marked.
    virtual void purge() = 0;
    // A new enumerator over the keys of the table (counted); the set must
    // not change while it is used.
    virtual Enumerator<Key>* enumerate() = 0;
    // A new empty set of the same class and configuration.
    virtual StateSet<Key>* createEmpty() = 0;
    // The number of entries in the table.
    virtual int size() { return 0; }
};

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
// Hints from the search stages, given once a successor's discrete part is
// final and again when its zone work is done but for the extrapolation:
// the state set that inserted last on this thread starts loading the chain
// head of the state's hash, and then the chain's first entry, so that the
// zone work in between hides the memory waits of the insertion that
// follows, and that insertion takes over the hash the first hint made when
// the state still holds the part hashed. A hint changes no result, whichever
// set takes it, and throws nothing.
enum class InsertionHint { kChainHead, kFirstEntry };
void hintInsertion(const SymbolicState* state, InsertionHint hint);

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
    void grow();

    static constexpr uint32_t kInitialBits = 12;

    EntryPool& pool;
    uint32_t shift = 32 - kInitialBits;  // before buckets: their count derives from it
    base::ZeroedBlock<storage::Handle> buckets;
    uint32_t limit;
    uint32_t count = 0;
};

class AbstractStateSet : public StateSet<void const*> {
public:
    // Purge, clear and enumeration read and write the table directly.
    class SetEnumerator : public Enumerator<void const*> {
    public:
        explicit SetEnumerator(const EntryTable& table)
            : table(table), bucketCount(table.bucketCount())
        {}
        bool next(void const** out) override;

    private:
        const EntryTable& table;
        uint32_t nextBucket = 0;
        uint32_t bucketCount;
        storage::Handle current = 0;
    };

    // Entries of entryBytes bytes (a StateSetEntry and the payload).
    explicit AbstractStateSet(std::size_t entryBytes);
    // Every entry goes with the entry pool, and what the entries hold with
    // the concrete set's stores, at once: no entry is freed one by one.
    // Entries still locked outside the table are reported on standard error
    // ("Warning: %1% locked keys have been leaked.").
    ~AbstractStateSet() override;
    AbstractStateSet(const AbstractStateSet&) = delete;
    AbstractStateSet& operator=(const AbstractStateSet&) = delete;

    // REUSE_KEYS (a bool).
    void setProperty(const char* key, void* value) override;
    int insert(SymbolicState* state, bool lock, void const** out, bool mark) override;
    // See hintInsertion.
    void hint(const SymbolicState* state, InsertionHint hint);
    bool find(SymbolicState* state) override;
    void remove(void const* key) override;
    void unlock(void const* key) override;
    bool contains(void const* key) override;
    bool isMarked(void const* key) override;
    void purge() override;
    Enumerator<void const*>* enumerate() override;
    int size() override { return count; }
    // The set agrees with itself: its count is the table's, every entry
    // counted is live, a key waiting to be handed over is locked and out of
    // the table; with walk (linear time) also every chain holds entries in
    // the table, each in the bucket of its hash. Asserted after each entry
    // stored in debug builds (without the walk).
    bool isValid(bool walk = false) const;
    // Bytes of the table's bucket array and of the live entries.
    std::size_t tableBytes() const
    {
        return table.bucketCount() * sizeof(storage::Handle) +
               entries.live() * entries.entryBytes();
    }

    // A new entry holding the state (next 0, flags 0), from newEntry.
    virtual StateSetEntry* pack(SymbolicState* state) = 0;
    // Frees the entry and what it holds (the entry itself with freeEntryBlock).
    virtual void freeEntry(StateSetEntry* entry) = 0;
    // Frees every entry of the table; count 0. Entries outside the table
    // (removed but locked, forwarded) are left to their key holders.
    virtual void clear();
    // 0 the entry absorbed the state, 1 it covers the state, 2 it does not
    // (the entry may have been removed as covered by the state).
    virtual int compare(StateSetEntry* entry, SymbolicState* state) = 0;
    virtual bool isCovered(StateSetEntry* entry, SymbolicState* state) = 0;

    // The hash of the state's discrete part; leaves the state's location
    // identities in locationWords, and their own hash (seed 0) in
    // scanLocationHash, for the compare, isCovered and pack calls of the same
    // operation.
    uint32_t hashState(const SymbolicState* state);

    // Answers of scanIndexed.
    static constexpr int kUnindexed = 0;
    static constexpr int kIndexedCovered = 1;
    static constexpr int kIndexedNew = 2;
    // A set that indexes its entries by discrete part may look at only those
    // of the state's part that can relate to it: kIndexedCovered when one
    // covers the state, kIndexedNew when none does (those it replaces are
    // then taken out with removeCovered), or kUnindexed, having changed
    // nothing, to have the chain walked. insert asks only when it marks
    // nothing. With keysReused the key of the first locked entry replaced
    // goes to the new entry, which the chain's order decides when more than
    // one is locked.
    virtual int scanIndexed(SymbolicState* /*state*/, uint32_t /*hash*/, bool /*keysReused*/)
    {
        return kUnindexed;
    }

protected:
    StateSetEntry* newEntry() { return entries.allocate(); }
    // The entries of the table by handle, and the chains (for indexes).
    StateSetEntry* entryAt(storage::Handle handle) const { return entries.entryAt(handle); }
    storage::Handle handleOf(const StateSetEntry* entry) { return entries.handleOf(entry); }
    storage::Handle chainHead(uint32_t hash) const { return table.head(hash); }
    // Blocks a set makes itself are named by the same handles and counted.
    void countEntry(int change) { entries.countExternal(change); }
    void setEntryBytes(std::size_t entryBytes) { entries.setEntryBytes(entryBytes); }
    void freeEntryBlock(StateSetEntry* entry) { entries.deallocate(entry); }
    // The entry a key stands for, past forwarded entries.
    StateSetEntry* resolve(void const* key) const;
    // The same, freeing the forwarded entries passed.
    StateSetEntry* resolveAndFree(void const* key);
    // Starts loading the first entry of the entry's chain (for a removal
    // to come).
    void prefetchChain(const StateSetEntry* entry) const;
    // Takes an entry that the state covers out of the table (compare).
    void removeCovered(StateSetEntry* entry);
    // The entry likely to precede the next one removeCovered takes out in
    // its chain (EntryTable::remove), or 0; used once.
    storage::Handle removalHint = 0;
    // compare and isCovered of the sets with costs, once the discrete parts
    // are equal, from the zone relation rel of the state to the entry: a
    // smaller or equal zone is covered unless the state is cheaper (an equal
    // cheaper one replaces the entry); a larger zone replaces the entry
    // unless the entry is cheaper.
    int compareByCost(StateSetEntry* entry, int32_t storedCost, uint32_t rel,
                      const SymbolicState* state);
    static bool coveredByCost(int32_t storedCost, uint32_t rel, const SymbolicState* state);
    // The state replaces the entry (compareByCost removes it).
    static bool replacesByCost(int32_t storedCost, uint32_t rel, const SymbolicState* state);

    std::vector<uint32_t> locationWords;
    // Counts the hashState calls: each starts one operation's scan.
    uint64_t scanNumber = 0;
    // Sets whose compare never answers 0 may sort entries first (see insert):
    // 1 the entry covers the state, 2 compare would answer 2 without a
    // change, 3 decide is to answer as compare, given what presort wrote to
    // *found; the sorting changes nothing. The defaults leave every entry to
    // compare.
    virtual int presort(StateSetEntry*, SymbolicState*, uint32_t*) { return 3; }
    virtual int decide(StateSetEntry* entry, SymbolicState* state, uint32_t)
    {
        return compare(entry, state);
    }
    bool presorting = false;
    // The hash of that scan's state.
    uint32_t scanHash = 0;
    uint32_t scanLocationHash = 0;
    // The state of the last hint and its hash, with the part hashed: the
    // location identities and their hash, the locations and integer values
    // as they were. hashState takes the hashes over while the state still
    // holds that part, so that a hinted part is hashed once.
    const SymbolicState* hinted = nullptr;
    uint32_t hintedHash = 0;
    uint32_t hintedLocationHash = 0;
    std::vector<uint32_t> hintedWords;
    std::vector<const Location*> hintedLocations;
    std::vector<int32_t> hintedIntegers;
    bool holdsHintedPart(const SymbolicState* state) const;

private:
    EntryPool entries;
    EntryTable table;
    // insert, which clears the pending key when it fails.
    int scanAndStore(SymbolicState* state, bool lock, void const** out, bool markIt);
    // Stores the state after a scan found no covering entry (insert's answer).
    int store(SymbolicState* state, uint32_t hash, bool lock, void const** out);
    // The entries of one insertion that decide is to answer, in scan order,
    // with what presort found.
    std::vector<std::pair<StateSetEntry*, uint32_t>> undecided;
    bool reuseKeys = false;
    StateSetEntry* pending = nullptr;
    bool mark = false;
    int count = 0;
};

class StorageStateSet : public AbstractStateSet {
public:
    struct Entry : StateSetEntry {
        storage::Handle locations;
        storage::Handle integers;
        storage::Handle metas;
        storage::Handle zone;
        int32_t traceIndex;
        int32_t cost;
        uint32_t storeFlag;
    };

    // Reads the sizes of the variable tables and the clock count: a set is
    // made after the model was compiled.
    StorageStateSet();

    // SYSTEM (the System: the process count) and REDUCE (a bool: the compact
    // stores, on by default; the stores are made again at initialise), then
    // the keys of every set.
    void setProperty(const char* key, void* value) override;
    // Makes the stores that are missing: CompressIntStorage and
    // MinDBMStorage on 16-bit bounds when reduce is on, else CopyIntStorage
    // and DBMStorage on 16-bit bounds.
    void initialise() override;
    void retrieve(void const* key, SymbolicState* state) override;
    StateSet<void const*>* createEmpty() override;

    StateSetEntry* pack(SymbolicState* state) override;
    void freeEntry(StateSetEntry* entry) override;
    int compare(StateSetEntry* entry, SymbolicState* state) override;
    bool isCovered(StateSetEntry* entry, SymbolicState* state) override;
    int presort(StateSetEntry* entry, SymbolicState* state, uint32_t* found) override;
    int decide(StateSetEntry* entry, SymbolicState* state, uint32_t found) override;
    void purge() override;
    void clear() override;
    // Insertions scan the larger discrete parts through an index of their
    // entries with zone signatures (storage/groupindex.h).
    int scanIndexed(SymbolicState* state, uint32_t hash, bool keysReused) override;

    // The index on (default) or off: the answers are the same either way.
    void setGroupIndexing(bool on);
    // Another bound on the index's records (the groups are made again).
    void setGroupIndexCapacity(std::size_t records) { groups.setCapacity(records); }
    const storage::DiscreteGroupIndex& getGroupIndex() const { return groups; }

    // Bytes of the live entries, the table, the stores' records and nodes
    // and their bucket heads (what the stored states take, not the pools'
    // unused rest).
    std::size_t memoryInUse() const;
    storage::DiscreteStorage* getDiscreteStore() const { return discreteStore.get(); }
    storage::ZoneStorage* getZoneStore() const { return zoneStore.get(); }

private:
    // Equal vectors have equal handles in the stores: once an entry of the
    // scan matched the state's discrete part, the others are compared by
    // their handles alone.
    bool sameDiscrete(const Entry* entry, const SymbolicState* state);
    // The relation of the state's zone to the entry's (zone store codes).
    uint32_t relation(const Entry* entry, const SymbolicState* state) const;
    // The state's discrete part is the group's.
    bool matchesGroup(const storage::DiscreteGroupIndex::Group& group, const SymbolicState* state);
    // Gives the entry packed from the state its record: in its part's group,
    // or in a group made now when the part has grown large enough.
    void indexEntry(Entry* entry, const SymbolicState* state);

    uint64_t matchedScan = 0;  // the scan whose state matched the handles below
    storage::Handle matchedLocations = 0;
    storage::Handle matchedIntegers = 0;

    uint32_t processCount = 0;
    uint32_t integerCount;
    uint32_t metaCount;
    uint32_t clockCount;
    bool reduce = true;
    std::unique_ptr<DataAllocator> allocator;
    std::unique_ptr<storage::DiscreteStorage> discreteStore;
    std::unique_ptr<storage::ZoneStorage> zoneStore;
    bool indexing = true;
    uint64_t comparedScan = 0;  // the scan whose compare calls are counted
    uint32_t compared = 0;
    // Counts one entry of the hash compared (by compare or presort) in this
    // scan: the index groups a discrete part that many scans meet.
    void countCompared()
    {
        if (comparedScan != scanNumber) {
            comparedScan = scanNumber;
            compared = 0;
        }
        ++compared;
    }
    // Fits the group's signature key to its zones and signs every record
    // again with it.
    void fitGroup(storage::DiscreteGroupIndex::Group* group);
    // A group is fitted again each time it has grown fourfold (a key fitted
    // to a small group goes stale as the part's zones change; fitting decodes
    // every zone of the group), up to this size.
    static constexpr std::size_t kRefitGrowth = 4;
    static constexpr std::size_t kLastRefit = std::size_t(1) << 14;
    storage::DiscreteGroupIndex groups;
    std::vector<raw_t> decoded;            // a stored zone whose signature is taken
    std::vector<raw_t> sampleZones;        // the zones a key is fitted to
    std::vector<storage::Handle> partEntries;  // the entries of a group being made
    // The record position of the entry freeEntry frees next, when an indexed
    // scan knows it; used once.
    std::size_t recordHint = SIZE_MAX;
    // The entries an indexed scan replaces, with their records' positions.
    std::vector<std::pair<StateSetEntry*, std::size_t>> replaced;
};

// One entry per discrete part, holding a whole state whose zone is the
// convex hull of every zone stored or looked up for that part: inserting a
// state of a stored discrete part widens the stored zone (and the state's
// own) instead of adding an entry. No costs.
class ConvexHullStateSet : public AbstractStateSet {
public:
    ConvexHullStateSet() : AbstractStateSet(kStateOffset) {}

    // SYSTEM: entries of a header and one state block of that system.
    void setProperty(const char* key, void* value) override;
    void retrieve(void const* key, SymbolicState* state) override;
    StateSet<void const*>* createEmpty() override;

    StateSetEntry* pack(SymbolicState* state) override;
    void freeEntry(StateSetEntry* entry) override { freeEntryBlock(entry); }
    int compare(StateSetEntry* entry, SymbolicState* state) override;
    bool isCovered(StateSetEntry* entry, SymbolicState* state) override;

private:
    // The state block follows the header, aligned for the state object.
    static constexpr std::size_t kStateOffset = 16;
    static SymbolicState* stored(StateSetEntry* entry)
    {
        return reinterpret_cast<SymbolicState*>(reinterpret_cast<char*>(entry) + kStateOffset);
    }

    uint32_t stateWords = 0;
};

// Words interned once each in heap nodes {chain, hash, count << 8, words};
// a pointer into the table is the address of a node's words, valid until
// the table is destroyed.
class InternTable {
public:
    InternTable() = default;
    InternTable(const InternTable&) = delete;
    InternTable& operator=(const InternTable&) = delete;
    ~InternTable();

    // The stored copy of the n words (hash: the caller's, of those words).
    const uint32_t* intern(const uint32_t* words, uint32_t n, uint32_t hash);
    // Frees every node.
    void clear();
    uint32_t size() const { return table.size(); }

private:
    static constexpr std::size_t kInfoOffset = sizeof(NodeHashSet::Node);
    static constexpr std::size_t kWordsOffset = kInfoOffset + 4;

    NodeHashSet table{12};
};

// Entries point to interned location words, integer values, meta values
// and encoded zones (minimal-graph reduced with REDUCE), each kept once
// however many entries use it; interned parts stay until the set is
// destroyed.
class SharedStateSet : public AbstractStateSet {
public:
    struct Entry : StateSetEntry {
        const uint32_t* locations;
        const uint32_t* integers;
        const uint32_t* metas;
        const uint32_t* zone;
        int32_t traceIndex;
        int32_t cost;
        uint32_t storeFlag;
    };

    SharedStateSet();

    // SYSTEM (the process count), REDUCE (a bool), then the keys of every set.
    void setProperty(const char* key, void* value) override;
    void retrieve(void const* key, SymbolicState* state) override;
    StateSet<void const*>* createEmpty() override;

    StateSetEntry* pack(SymbolicState* state) override;
    void freeEntry(StateSetEntry* entry) override { freeEntryBlock(entry); }
    int compare(StateSetEntry* entry, SymbolicState* state) override;
    bool isCovered(StateSetEntry* entry, SymbolicState* state) override;

    const InternTable& getLocationTable() const { return locationTable; }
    const InternTable& getIntegerTable() const { return integerTable; }

private:
    bool sameDiscrete(const Entry* entry, const SymbolicState* state) const;
    uint32_t relation(const Entry* entry, const SymbolicState* state);
    static uint32_t* encodeInto(uint32_t words, void* set);

    uint32_t processCount = 0;
    uint32_t integerCount;
    uint32_t metaCount;
    uint32_t clockCount;
    std::vector<raw_t> scratch;
    bool reduce = true;
    InternTable locationTable;
    InternTable zoneTable;
    InternTable metaTable;
    InternTable integerTable;
    std::vector<uint32_t> encoding;  // the zone being packed
};

// Each state packed into one block of a DataAllocator: the entry head, the
// trace index, cost and store flag, then the payload: one 16-bit location
// number per process (halfwords from the low half of each word), the integer
// values, the meta values and the encoded zone (minimal-graph reduced with
// REDUCE, 16-bit bounds where they fit).
class DBMStateSet : public AbstractStateSet {
public:
    static constexpr uint32_t kHeaderWords = 6;

    DBMStateSet();

    // SYSTEM (the location table and the process count), REDUCE (a bool),
    // then the keys of every set.
    void setProperty(const char* key, void* value) override;
    void retrieve(void const* key, SymbolicState* state) override;
    StateSet<void const*>* createEmpty() override;

    StateSetEntry* pack(SymbolicState* state) override;
    void freeEntry(StateSetEntry* entry) override;
    int compare(StateSetEntry* entry, SymbolicState* state) override;
    bool isCovered(StateSetEntry* entry, SymbolicState* state) override;

private:
    static uint32_t* words(StateSetEntry* entry) { return reinterpret_cast<uint32_t*>(entry); }
    bool sameDiscrete(StateSetEntry* entry, const SymbolicState* state) const;
    uint32_t relation(StateSetEntry* entry, const SymbolicState* state);
    void computeOffsets();

    uint32_t locationWordCount = 0;
    uint32_t metaOffset = 0;
    uint32_t zoneOffset = 0;
    uint32_t processCount = 0;
    uint32_t integerCount;
    uint32_t metaCount;
    uint32_t clockCount;
    std::vector<raw_t> scratch;
    bool reduce = true;
    LocationTable* locationTable = nullptr;
    std::unique_ptr<DataAllocator> blocks;
};

StateSet<void const*>* createStorageStateSet();
StateSet<void const*>* createConvexHullStateSet();
StateSet<void const*>* createSharedStateSet();

#endif
