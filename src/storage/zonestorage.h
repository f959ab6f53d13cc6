// Zone stores: zones interned once each, reference counted, named by a
// one-word storage::Handle (storage/handles.h).
//
// A zone is given as its closed, non-empty bound matrix: dim x dim raw
// bounds in row order, dim counting the reference clock (zones/dbm.h). The
// zone of dimension 1 is never stored: its handle is 0. Every other stored
// zone is one node from the caller's DataAllocator:
//
//   word 0  next node of the bucket chain (a handle, 0 at the end)
//   word 1  back link: the handle of the node whose next word names this
//           one, or (bucket << 1) | 1 for the first node of a bucket
//   word 2  info: bits 16-31 the top 16 bits of the zone's hash, bits 0-15
//           the reference count (65535: permanent, never freed)
//   word 3  the stored zone; the handle names this word
//
// SimpleDBMStorage keeps the whole matrix there, with the dimension written
// over bound [0][0] (which is <= 0 in every non-empty zone); DBMStorage the
// encoded form without the diagonal (zones/encoded.h), MinDBMStorage the
// encoded minimal graph (recently used ones also decoded, in a cache of
// bounded size); both may use 16-bit bounds. Handles have one tag bit,
// always 0, so that a back link can name a bucket slot instead.
//
// The table works as the discrete-part stores' table (65536 buckets at
// first, bucket hash & mask, doubling when the count passes the bucket count
// or half of it with halfLoad, up to 2^26 buckets, split by the kept hash
// bits without hashing again); it is doubly linked so that the last release
// unlinks a node without searching its chain. The caller hashes each zone
// (the state set uses base::hashLongWords over
// the dim x dim bounds, seed 0); the stores only need equal zones to hash
// alike.
//
// Relations answer the relation of a given zone to a stored one: 0
// different, 1 the given zone contains the stored one, 2 it is contained in
// it, 3 equal. With exact relations off (setProperty "base:EXACT_RELATION")
// a store only decides inclusion: 2 when the given zone is included, else 0.
#ifndef KELVOR_STORAGE_ZONESTORAGE_H
#define KELVOR_STORAGE_ZONESTORAGE_H

#include <cstdint>
#include <memory>
#include <vector>

#include "base/allocator.h"
#include "storage/buckettable.h"
#include "storage/handles.h"
#include "storage/zonecaches.h"

namespace storage {

class ZoneStorage {
public:
    ZoneStorage() = default;
    ZoneStorage(const ZoneStorage&) = delete;
    ZoneStorage& operator=(const ZoneStorage&) = delete;
    virtual ~ZoneStorage() = default;

    // "base:EXACT_RELATION" with a bool value sets the exact relation flag;
    // every other key is ignored.
    virtual void setProperty(const char* key, void* value) = 0;
    // Writes the stored zone's dim x dim bounds into out; handle 0 writes the
    // one-clock zone (out[0] = <= 0).
    virtual void retrieve(int32_t* out, Handle handle) = 0;
    // The handle of the stored zone equal to bounds (its count raised), or of
    // the zone stored now with count 1; 0 for dimension 1.
    virtual Handle intern(const int32_t* bounds, uint32_t dim, uint32_t hash) = 0;
    // A hint that intern(hash) follows soon: the store may start loading
    // the hash's chain so that the work in between hides the memory wait.
    virtual void prefetch(uint32_t hash) const = 0;
    // Lowers the count and frees the zone at 0; nothing for handle 0 or a
    // permanent zone. The handle must not be used after its last release.
    virtual void release(Handle handle) = 0;
    // Forgets every stored zone (their blocks stay in the allocator).
    virtual void clear() = 0;
    // Relation of the closed zone bounds (dimension dim) to the stored one.
    virtual uint32_t relation(const int32_t* bounds, uint32_t dim, Handle handle) = 0;
    // The closed zone bounds are included in the stored one (equal or
    // smaller), whatever the exact relation flag; the other inclusion, which
    // a minimal graph answers only from its closed form, is not asked.
    virtual bool includedIn(const int32_t* bounds, uint32_t dim, Handle handle) = 0;
    // The exact relation as far as the stored form settles it cheaply: a
    // relation code, or kEncodedOpenSubset (2 or 3) or kEncodedOpenSuperset
    // (1 or 0) of zones/encoded.h where settling it needs the closed form.
    virtual uint32_t relationOpen(const int32_t* bounds, uint32_t dim, Handle handle) = 0;
    // The exact relation from an answer of relationOpen for the same zones.
    virtual uint32_t settleRelation(const int32_t* bounds, uint32_t dim, Handle handle,
                                    uint32_t open) = 0;
    virtual bool isExactRelation() const = 0;
    // bounds := the convex union of bounds and the stored zone.
    virtual void uniteInto(int32_t* bounds, uint32_t dim, Handle handle) = 0;
    // The stored zone's dimension; 1 for handle 0.
    virtual uint32_t dimension(Handle handle) const = 0;
};

class AbstractZoneStorage : public ZoneStorage {
public:
    static constexpr uint32_t kPermanent = 0xffff;
    static constexpr uint32_t kHeaderWords = 3;

    AbstractZoneStorage(DataAllocator* allocator, bool halfLoad);

    void setProperty(const char* key, void* value) override;
    void clear() override;
    bool isExactRelation() const override { return exact; }
    void prefetch(uint32_t hash) const override { table.prefetchHead(hash); }

    uint32_t getCount() const { return table.getCount(); }
    uint32_t getBucketCount() const { return table.getBucketCount(); }
    // The reference count of a stored zone (handle not 0).
    uint32_t referenceCount(Handle handle) const { return node(handle)[-1] & kPermanent; }
    // Words of node memory in use (blocks of released zones not counted).
    uint64_t getNodeWords() const { return nodeWords; }

protected:
    // The stored zone of a handle (not 0).
    uint32_t* node(Handle handle) const { return handles.toPointer(handle); }
    // The first node of the hash's chain whose kept hash bits match.
    Handle firstCandidate(uint32_t hash) const;
    Handle nextCandidate(Handle handle, uint32_t hash) const;
    // Starts loading the first node of the hash's chain.
    void prefetchFirst(uint32_t hash) const;
    // Raises the count of a found zone unless it is permanent.
    Handle share(Handle handle);
    // Links the block (kHeaderWords + size words) of a new zone with count 1.
    Handle link(uint32_t* block, uint32_t size, uint32_t hash);
    // Lowers the count unless the zone is permanent; at 0 unlinks the node
    // and answers true: the caller then frees its block.
    bool drop(Handle handle);
    // Gives a dropped node's block of kHeaderWords + size words back.
    void freeNode(Handle handle, uint32_t size);

    DataAllocator* allocator;  // not owned
    bool exact = true;

private:
    // Puts the zone at the front of the chain of heads[bucket].
    void linkFirst(Handle handle, Handle* heads, uint32_t bucket);
    void unlink(uint32_t* zone);

    HandleSpace handles{1};
    BucketTable table;
    uint64_t nodeWords = 0;
};

// The encoded full matrix without its diagonal, on 16-bit bounds when
// int16 allows and every bound fits.
class DBMStorage : public AbstractZoneStorage {
public:
    static constexpr uint32_t kInitialScratch = 13;

    DBMStorage(DataAllocator* allocator, bool halfLoad, bool int16);

    void retrieve(int32_t* out, Handle handle) override;
    Handle intern(const int32_t* bounds, uint32_t dim, uint32_t hash) override;
    void release(Handle handle) override;
    uint32_t relation(const int32_t* bounds, uint32_t dim, Handle handle) override;
    bool includedIn(const int32_t* bounds, uint32_t dim, Handle handle) override;
    uint32_t relationOpen(const int32_t* bounds, uint32_t dim, Handle handle) override;
    uint32_t settleRelation(const int32_t* bounds, uint32_t dim, Handle handle,
                            uint32_t open) override;
    void uniteInto(int32_t* bounds, uint32_t dim, Handle handle) override;
    uint32_t dimension(Handle handle) const override;

    void clear() override;

    // The side of the square scratch matrix of relations and unions.
    uint32_t getScratchCapacity() const { return scratchCapacity; }

    // The decoded zones kept (storage/zonecaches.h): at most kDecodedSlots
    // matrices of one dimension and kDecodedWords words (512 KiB) in all,
    // with a key word per slot and a byte per two slots; none for
    // dimensions above 256. The matrices are allocated at the first minimal
    // form that needs closing.
    static constexpr uint32_t kDecodedSlots = DecodedZones::kSlots;
    static constexpr uint32_t kDecodedWords = DecodedZones::kWords;

    // The caches agree with themselves (for asserts).
    virtual bool cachesValid() const { return decoded.isValid(); }

protected:
    // Stores the block made by an encoder (kHeaderWords reserved in front).
    Handle store(uint32_t* block, uint32_t hash);

    // Keeps the closed matrix of a zone just stored as its decoded form
    // (when its encoding needs closing); answers the handle.
    Handle keepDecoded(Handle handle, const int32_t* bounds, uint32_t dim);
    // Empties the slot of a zone whose last reference went: its handle may
    // come back for another zone.
    void forgetDecoded(Handle handle) { decoded.forget(handle); }

    bool int16;

private:
    // The square scratch matrix of relations and unions, of side at least
    // dim; throws std::bad_alloc (nothing changed) when it must grow and
    // finds no room.
    int32_t* scratchFor(uint32_t dim);
    // The closed matrix of a stored zone (its node zone, of dimension dim)
    // from its slot, decoded into the slot first when another zone held it;
    // null when its encoding needs no closing (decoding it directly is as
    // cheap) or dim has no slots.
    const int32_t* decodedZone(Handle handle, const uint32_t* zone, uint32_t dim);

    uint32_t scratchCapacity = kInitialScratch;
    std::unique_ptr<int32_t[]> scratch;

    // Comparing a new zone with the stored ones of its discrete part, and
    // taking out a waiting state, come back to the same few zones: the
    // closure of their decoding is then done once, and a zone just stored
    // is not decoded at all while it stays.
    DecodedZones decoded;
};

// The encoded minimal graph; the graph of a zone to intern is computed once
// and serves its comparisons and its encoding.
//
// A search interns the same few zones again and again, and the analysis of
// the graph costs far more than a look at the whole matrix. So the store
// keeps the recently interned zones whole, in a direct-mapped table indexed
// by the top bits of their hash (the bits a node keeps): slot {hash, handle,
// dim, dim x dim bounds}. A zone equal to its slot's (same hash, dimension
// and bounds) is the slot's stored zone, shared without analysis; any other
// intern overwrites the slot, and the last release of a zone empties its
// slot. The table has a power of two of slots, at most kRecentSlots and at
// most kRecentWords words in all (512 KB; none when one slot would not
// fit); it is made when an intern first finds its zone stored already (a
// search that meets no zone twice pays nothing for it), and made again
// (empty) when a larger dimension comes.
class MinDBMStorage : public DBMStorage {
public:
    static constexpr uint32_t kRecentSlots = RecentZones::kSlots;
    static constexpr uint32_t kRecentWords = RecentZones::kWords;

    MinDBMStorage(DataAllocator* allocator, bool halfLoad, bool int16)
        : DBMStorage(allocator, halfLoad, int16)
    {}

    Handle intern(const int32_t* bounds, uint32_t dim, uint32_t hash) override;
    void release(Handle handle) override;
    void clear() override;
    void prefetch(uint32_t hash) const override;
    bool cachesValid() const override { return DBMStorage::cachesValid() && recent.isValid(); }

private:
    // Interns by the minimal graph; *found tells whether the zone was stored.
    Handle internAnalysed(const int32_t* bounds, uint32_t dim, uint32_t hash, bool* found);

    std::vector<uint32_t> graph;  // bit matrix of the zone being interned
    RecentZones recent;
};

// The whole matrix, with the dimension in place of bound [0][0].
class SimpleDBMStorage : public AbstractZoneStorage {
public:
    SimpleDBMStorage(DataAllocator* allocator, bool halfLoad)
        : AbstractZoneStorage(allocator, halfLoad)
    {}

    void retrieve(int32_t* out, Handle handle) override;
    Handle intern(const int32_t* bounds, uint32_t dim, uint32_t hash) override;
    void release(Handle handle) override;
    uint32_t relation(const int32_t* bounds, uint32_t dim, Handle handle) override;
    bool includedIn(const int32_t* bounds, uint32_t dim, Handle handle) override;
    uint32_t relationOpen(const int32_t* bounds, uint32_t dim, Handle handle) override;
    // The whole matrix leaves nothing open.
    uint32_t settleRelation(const int32_t*, uint32_t, Handle, uint32_t open) override
    {
        return open;
    }
    void uniteInto(int32_t* bounds, uint32_t dim, Handle handle) override;
    uint32_t dimension(Handle handle) const override;
};

// The key of the exact relation flag, compared by address.
extern const char EXACT_RELATION[];

// kind 0 SimpleDBMStorage, 1 DBMStorage on 32-bit bounds, 2 DBMStorage on
// 16-bit bounds, 3 MinDBMStorage on 32-bit bounds, 4 MinDBMStorage on 16-bit
// bounds; any other kind as 1.
ZoneStorage* createZoneStorage(DataAllocator* allocator, bool halfLoad, int kind);
// The name of the kind's store; any other kind is named as kind 1.
const char* zoneStorageName(int kind);

}  // namespace storage

#endif
