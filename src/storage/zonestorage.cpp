/*
 * Implements the zone stores on one doubly linked hash table whose nodes carry three header words
 * (next, back link, info) in front of the stored zone. Interning walks a bucket chain, compares
 * only nodes whose kept top 16 hash bits match, and either shares the equal node by raising its
 * count or links a newly built block with count 1. DBMStorage stores an encoding without the
 * diagonal and keeps closed matrices of zones that need closing in a small cache. MinDBMStorage
 * encodes the minimal graph and adds a table of recently interned whole zones in front of the
 * graph analysis. SimpleDBMStorage stores the whole matrix with the dimension over bound [0][0].
 * Every release drops the node first, then empties the cache slots, and frees the block last,
 * because forgetting reads the node's info word and freeing reads its size.
 */
#include "storage/zonestorage.h"

#include <algorithm>
#include <cassert>

#include "base/words.h"
#include "zones/dbm.h"
#include "zones/encoded.h"

namespace storage {

// Keys are matched by address at setProperty, so only this array selects the flag; another string
// with the same text is ignored.
const char EXACT_RELATION[] = "base:EXACT_RELATION";

namespace {

// The info word keeps these hash bits, so chains can be filtered and buckets split without hashing
// a zone again.
constexpr uint32_t kHashTopBits = BucketTable::kHashTopBits;

// Node words before the stored zone.
enum : int { kNext = -3, kBack = -2, kInfo = -1 };

// The low bit 1 marks a bucket slot, since real handles always have it 0: bucket 5 gives 11, and
// unlink recovers 5 from 11 >> 1.
inline Handle bucketLink(uint32_t bucket) { return (bucket << 1) | 1; }

}  // namespace

// ---- The table ------------------------------------------------------------------

AbstractZoneStorage::AbstractZoneStorage(DataAllocator* allocator, bool halfLoad)
    : allocator(allocator), table(halfLoad)
{}

void AbstractZoneStorage::setProperty(const char* key, void* value)
{
    // A null value leaves the flag unchanged.
    if (key == EXACT_RELATION && value != nullptr) exact = *static_cast<bool*>(value);
}

// Only the bucket table is emptied; the node blocks are not given back to the allocator here.
void AbstractZoneStorage::clear() { table.clear(); }

Handle AbstractZoneStorage::firstCandidate(uint32_t hash) const
{
    Handle first = table.head(table.bucketOf(hash));
    // A head whose kept bits differ is skipped: hash 0xABCD1234 against info 0xABCD0002 XORs to
    // 0x00001236, which is zero under the mask, so that head is a candidate.
    if (first == 0 || ((node(first)[kInfo] ^ hash) & kHashTopBits) == 0) return first;
    return nextCandidate(first, hash);
}

void AbstractZoneStorage::prefetchFirst(uint32_t hash) const
{
    const Handle first = table.head(table.bucketOf(hash));
    if (first != 0) __builtin_prefetch(node(first) + kNext);
}

Handle AbstractZoneStorage::nextCandidate(Handle handle, uint32_t hash) const
{
    // Matching kept bits is only a filter, so callers still compare whole zones, because two zones
    // may share the top 16 bits.
    for (Handle next = node(handle)[kNext]; next != 0; next = node(next)[kNext]) {
        if (((node(next)[kInfo] ^ hash) & kHashTopBits) == 0) return next;
    }
    return 0;
}

Handle AbstractZoneStorage::share(Handle handle)
{
    uint32_t& info = node(handle)[kInfo];
    // The count lives in the low 16 bits, and a permanent zone is never raised; a count that
    // reaches 65535 by sharing makes the zone permanent from then on.
    if ((info & kPermanent) != kPermanent) ++info;
    return handle;
}

void AbstractZoneStorage::linkFirst(Handle handle, Handle* heads, uint32_t bucket)
{
    uint32_t* zone = node(handle);
    const Handle head = heads[bucket];
    // The old head moves behind the new node, and its back link then names the new node instead of
    // the bucket.
    zone[kNext] = head;
    zone[kBack] = bucketLink(bucket);
    if (head != 0) node(head)[kBack] = handle;
    heads[bucket] = handle;
}

Handle AbstractZoneStorage::link(uint32_t* block, uint32_t size, uint32_t hash)
{
    uint32_t* zone = block + kHeaderWords;
    Handle handle;
    try {
        // When toHandle throws, the block is freed and rethrown before anything is linked, so the
        // table and nodeWords stay as they were.
        handle = handles.toHandle(zone);
    } catch (...) {
        allocator->deallocate(block, kHeaderWords + size);
        throw;
    }
    // The info word starts as the kept hash bits plus count 1.
    zone[kInfo] = (hash & kHashTopBits) | 1;
    linkFirst(handle, table.heads(), table.bucketOf(hash));
    nodeWords += kHeaderWords + size;
    // When the table grows, it splits chains through these callbacks: it reads next and the kept
    // bits, then relinks each node with linkFirst, and no zone is rehashed.
    table.added([this](Handle h) { return node(h)[kNext]; },
                [this](Handle h) { return node(h)[kInfo]; },
                [this](Handle h, Handle* heads, uint32_t bucket) { linkFirst(h, heads, bucket); });
    return handle;
}

void AbstractZoneStorage::unlink(uint32_t* zone)
{
    const Handle next = zone[kNext];
    const Handle back = zone[kBack];
    // An odd back link names a bucket slot whose head must now skip this node; an even one names
    // the previous node.
    if (back & 1) table.head(back >> 1) = next;
    else node(back)[kNext] = next;
    if (next != 0) node(next)[kBack] = back;
}

bool AbstractZoneStorage::drop(Handle handle)
{
    if (handle == 0) return false;
    uint32_t* zone = node(handle);
    uint32_t& info = zone[kInfo];
    if ((info & kPermanent) == kPermanent) return false;
    // The decrement leaves the top bits alone: 0xABCD0001 becomes 0xABCD0000, and the masked count
    // 0 means the last reference has gone.
    if ((--info & kPermanent) != 0) return false;
    unlink(zone);
    table.removed();
    return true;
}

void AbstractZoneStorage::freeNode(Handle handle, uint32_t size)
{
    // The block starts kHeaderWords before the handle's word, matching link's layout.
    allocator->deallocate(node(handle) - kHeaderWords, kHeaderWords + size);
    nodeWords -= kHeaderWords + size;
}

// ---- Encoded zones ----------------------------------------------------------------

DBMStorage::DBMStorage(DataAllocator* allocator, bool halfLoad, bool int16)
    : AbstractZoneStorage(allocator, halfLoad), int16(int16),
      scratch(new int32_t[kInitialScratch * kInitialScratch])
{}

int32_t* DBMStorage::scratchFor(uint32_t dim)
{
    if (dim > scratchCapacity) {
        // Two spare rows stop a slowly growing dimension from reallocating each time: dim 14
        // against 13 gives 16 x 16. If new throws, the old matrix and capacity stay.
        const uint32_t capacity = dim + 2;
        scratch.reset(new int32_t[std::size_t(capacity) * capacity]);
        scratchCapacity = capacity;
    }
    return scratch.get();
}

const int32_t* DBMStorage::decodedZone(Handle handle, const uint32_t* zone, uint32_t dim)
{
    // Zones that need no closure are not cached, and the caller decodes them directly.
    if (!dbmEncodedNeedsClosure(zone)) return nullptr;
    const DecodedZones::Slot slot = decoded.find(handle, dim);
    if (slot.zone == nullptr) return nullptr;
    if (!slot.hit) {
        // The slot is decoded before it is claimed, so its key never names a matrix that is not
        // yet written.
        dbmDecode(slot.zone, zone);
        decoded.claim(slot, handle);
    }
    assert(decoded.isValid());
    return slot.zone;
}

Handle DBMStorage::keepDecoded(Handle handle, const int32_t* bounds, uint32_t dim)
{
    // A freshly stored zone's bounds are already its closed matrix, so they go into the cache and
    // later reads skip decoding and closure.
    if (!dbmEncodedNeedsClosure(node(handle))) return handle;
    const DecodedZones::Slot slot = decoded.find(handle, dim);
    if (slot.zone != nullptr) {
#ifndef NDEBUG
        // The closed matrix stored is what decoding gives back.
        dbmDecode(slot.zone, node(handle));
        assert(base::equalWords(slot.zone, bounds, dim * dim));
#endif
        base::copyWords(slot.zone, bounds, dim * dim);
        decoded.claim(slot, handle);
    }
    assert(decoded.isValid());
    return handle;
}

void DBMStorage::clear()
{
    AbstractZoneStorage::clear();
    decoded.clear();
}

Handle DBMStorage::store(uint32_t* block, uint32_t hash)
{
    return link(block, dbmEncodedSize(block + kHeaderWords), hash);
}

Handle DBMStorage::intern(const int32_t* bounds, uint32_t dim, uint32_t hash)
{
    // A zone of dimension 1 is never stored and is named by handle 0.
    if (dim <= 1) return 0;
    for (Handle h = firstCandidate(hash); h != 0; h = nextCandidate(h, hash)) {
        if (dbmEqualsEncoded(bounds, dim, node(h))) return share(h);
    }
    // The encoder allocates the block itself, through the allocator's functions, with kHeaderWords
    // left free in front for link.
    AllocatorDescriptor descriptor = dataAllocatorDescriptor(allocator);
    uint32_t* block = dbmEncode(bounds, dim, false, int16, descriptor.data, descriptor.allocate,
                                descriptor.free, kHeaderWords);
    return store(block, hash);
}

void DBMStorage::release(Handle handle)
{
    // The cache slot is emptied before the block is freed, since the handle may return for another
    // zone.
    if (!drop(handle)) return;
    forgetDecoded(handle);
    freeNode(handle, dbmEncodedSize(node(handle)));
}

void DBMStorage::retrieve(int32_t* out, Handle handle)
{
    if (handle == 0) {
        out[0] = dbmLeZero;
        return;
    }
    const uint32_t* zone = node(handle);
    const uint32_t dim = dbmEncodedDimension(zone);
    if (const int32_t* decoded = decodedZone(handle, zone, dim)) {
        base::copyWords(out, decoded, dim * dim);
        return;
    }
    dbmDecode(out, zone);
}

uint32_t DBMStorage::relation(const int32_t* bounds, uint32_t dim, Handle handle)
{
    // Handle 0 is the one-clock zone, which equals any given zone of dimension 1.
    if (handle == 0) return exact ? dbmEqual : dbmSubset;
    // Only the exact relation needs scratch; inclusion is decided without it.
    return dbmRelationEncoded(bounds, dim, node(handle), exact ? scratchFor(dim) : nullptr);
}

bool DBMStorage::includedIn(const int32_t* bounds, uint32_t dim, Handle handle)
{
    return handle == 0 || dbmRelationEncoded(bounds, dim, node(handle), nullptr) == dbmSubset;
}

uint32_t DBMStorage::relationOpen(const int32_t* bounds, uint32_t dim, Handle handle)
{
    if (handle == 0) return dbmEqual;
    return dbmRelationEncodedOpen(bounds, dim, node(handle));
}

uint32_t DBMStorage::settleRelation(const int32_t* bounds, uint32_t dim, Handle handle,
                                    uint32_t open)
{
    // Codes below kEncodedOpenSubset come back unchanged; only open codes are settled, from the
    // cached closed matrix when the cache has one.
    if (handle == 0 || open < kEncodedOpenSubset) return open;
    const uint32_t* zone = node(handle);
    if (const int32_t* decoded = decodedZone(handle, zone, dim))
        return dbmRelationDecodedSettle(bounds, dim, decoded, open);
    return dbmRelationEncodedSettle(bounds, dim, zone, open, scratchFor(dim));
}

void DBMStorage::uniteInto(int32_t* bounds, uint32_t dim, Handle handle)
{
    if (handle == 0) return;
    dbmConvexUnionEncoded(bounds, dim, node(handle), scratchFor(dim));
}

uint32_t DBMStorage::dimension(Handle handle) const
{
    return handle == 0 ? 1 : dbmEncodedDimension(node(handle));
}

void MinDBMStorage::prefetch(uint32_t hash) const
{
    DBMStorage::prefetch(hash);
    recent.prefetch(hash);
}

Handle MinDBMStorage::intern(const int32_t* bounds, uint32_t dim, uint32_t hash)
{
    if (dim <= 1) return 0;
    // A hit in the recent table shares the stored zone without analysing the graph.
    if (const Handle kept = recent.find(bounds, dim, hash)) return share(kept);
    bool found = false;
    const Handle handle = internAnalysed(bounds, dim, hash, &found);
    // The table is made when a zone is met again: a search that stores new
    // zones alone pays nothing for it.
    if (found || recent.made()) recent.keep(handle, bounds, dim, hash);
    assert(recent.isValid());
    return handle;
}

void MinDBMStorage::release(Handle handle)
{
    // The recent slot is found through the node's info word, so it must be emptied before
    // freeNode.
    if (!drop(handle)) return;
    forgetDecoded(handle);
    // The node keeps the hash's top bits, which index the slot.
    recent.forget(handle, node(handle)[kInfo]);
    freeNode(handle, dbmEncodedSize(node(handle)));
}

void MinDBMStorage::clear()
{
    DBMStorage::clear();
    recent.clear();
}

Handle MinDBMStorage::internAnalysed(const int32_t* bounds, uint32_t dim, uint32_t hash,
                                     bool* found)
{
    // The first node of the chain loads while the graph is analysed.
    prefetchFirst(hash);
    // One graph buffer is reused across interns and sized for each dimension.
    graph.resize(dbmBitMatrixWords(dim));
    uint32_t constraints = dbmAnalyseMinimalGraph(bounds, dim, graph.data());
    for (Handle h = firstCandidate(hash); h != 0; h = nextCandidate(h, hash)) {
        if (dbmEqualsEncodedMinimal(bounds, dim, graph.data(), &constraints, node(h))) {
            *found = true;
            return share(h);
        }
    }
    AllocatorDescriptor descriptor = dataAllocatorDescriptor(allocator);
    uint32_t* block =
        dbmEncodeMinimal(bounds, dim, graph.data(), constraints, int16, descriptor.data,
                         descriptor.allocate, descriptor.free, kHeaderWords);
    // The new zone is linked first; its closed bounds then fill a decoded slot when its encoding
    // needs closing.
    return keepDecoded(store(block, hash), bounds, dim);
}

// ---- Whole matrices -----------------------------------------------------------------

Handle SimpleDBMStorage::intern(const int32_t* bounds, uint32_t dim, uint32_t hash)
{
    if (dim <= 1) return 0;
    const uint32_t size = dim * dim;
    const uint32_t* words = reinterpret_cast<const uint32_t*>(bounds);
    for (Handle h = firstCandidate(hash); h != 0; h = nextCandidate(h, hash)) {
        const uint32_t* stored = node(h);
        // Word 0 of a stored node holds the dimension, so it is checked on its own and the
        // comparison starts at word 1: dim 3 compares words 1 to 8.
        if (stored[0] == dim && base::equalWords(stored + 1, words + 1, size - 1)) {
            return share(h);
        }
    }
    // If allocation throws, nothing has been linked yet.
    uint32_t* block = allocator->allocate(kHeaderWords + size);
    uint32_t* zone = block + kHeaderWords;
    base::copyWords(zone, words, size);
    zone[0] = dim;
    return link(block, size, hash);
}

void SimpleDBMStorage::release(Handle handle)
{
    if (drop(handle)) {
        // The dimension is read from the node before its block is freed.
        const uint32_t dim = node(handle)[0];
        freeNode(handle, dim * dim);
    }
}

void SimpleDBMStorage::retrieve(int32_t* out, Handle handle)
{
    if (handle != 0) {
        const uint32_t* stored = node(handle);
        // The copy brings the dimension word along, and the line after overwrites it with the
        // diagonal bound; for handle 0 only out[0] is written.
        base::copyWords(reinterpret_cast<uint32_t*>(out), stored, stored[0] * stored[0]);
    }
    out[0] = dbmLeZero;
}

uint32_t SimpleDBMStorage::relation(const int32_t* bounds, uint32_t dim, Handle handle)
{
    if (handle == 0) return exact ? dbmEqual : dbmSubset;
    int32_t* stored = reinterpret_cast<int32_t*>(node(handle));
    if (exact) {
        // The stored first entry holds the dimension; the relation needs the
        // diagonal bound there for as long as it reads the matrix.
        stored[0] = dbmLeZero;
        // Callers see the dimension back in place once the relation is known, since the stored
        // node is restored right after.
        uint32_t result = dbmRelation(bounds, stored, dim);
        stored[0] = int32_t(dim);
        return result;
    }
    // With exact relations off, inclusion alone decides: a subset answers 2, and anything else
    // answers 0.
    return includedIn(bounds, dim, handle) ? dbmSubset : dbmDifferent;
}

bool SimpleDBMStorage::includedIn(const int32_t* bounds, uint32_t dim, Handle handle)
{
    if (handle == 0) return true;
    const int32_t* stored = reinterpret_cast<const int32_t*>(node(handle));
    // The first and the last entry are diagonal bounds, equal in every
    // non-empty zone (the first holds the dimension).
    for (uint32_t i = 1; i + 1 < dim * dim; ++i) {
        // Dimension 3 compares entries 1 to 7, leaving out the two diagonal corners.
        if (bounds[i] > stored[i]) return false;
    }
    return true;
}

uint32_t SimpleDBMStorage::relationOpen(const int32_t* bounds, uint32_t dim, Handle handle)
{
    // The whole matrix settles every relation; exact whatever the setting.
    const bool saved = exact;
    // The flag is forced on only for this call and then restored, so other callers keep their
    // setting.
    exact = true;
    const uint32_t result = relation(bounds, dim, handle);
    exact = saved;
    return result;
}

void SimpleDBMStorage::uniteInto(int32_t* bounds, uint32_t dim, Handle handle)
{
    if (handle == 0) return;
    int32_t* stored = reinterpret_cast<int32_t*>(node(handle));
    // The diagonal bound stands in for the dimension only while the union reads the matrix.
    stored[0] = dbmLeZero;
    dbmConvexUnion(bounds, stored, dim);
    stored[0] = int32_t(dim);
}

uint32_t SimpleDBMStorage::dimension(Handle handle) const
{
    return handle == 0 ? 1 : node(handle)[0];
}

// ---- Factory ------------------------------------------------------------------

ZoneStorage* createZoneStorage(DataAllocator* allocator, bool halfLoad, int kind)
{
    // Kind 1 and every unknown kind fall to the default, which is DBMStorage on 32-bit bounds.
    switch (kind) {
    case 0: return new SimpleDBMStorage(allocator, halfLoad);
    case 2: return new DBMStorage(allocator, halfLoad, true);
    case 3: return new MinDBMStorage(allocator, halfLoad, false);
    case 4: return new MinDBMStorage(allocator, halfLoad, true);
    default: return new DBMStorage(allocator, halfLoad, false);
    }
}

const char* zoneStorageName(int kind)
{
    // These names follow the same kind numbers as createZoneStorage.
    switch (kind) {
    case 0: return "Simple DBM copy";
    case 2: return "DBM copy on int16 without diagonal";
    case 3: return "DBM minimal graph reduction";
    case 4: return "DBM minimal graph reduction on int16";
    default: return "DBM copy without diagonal";
    }
}

}  // namespace storage
