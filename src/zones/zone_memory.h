// Zone memory: shared zone blocks, zone handles and the unique-zone table.
//
// A SharedZone is one heap block: a chain link and back link (for the
// unique-zone table, or the free list while the block is free), an info word
// (bits 0-14 the dimension, bit 31 set while interned, bits 15-30 the hash
// bits of an interned block), a reference count and the dim x dim raw bounds
// of a closed, non-empty matrix. Freed blocks go to free lists by dimension
// and are reused; they never return to the heap while the process runs.
//
// A ZoneHandle is one pointer-width word: with the low bit set it is a tag,
// the empty zone of dimension word >> 1, that owns nothing; otherwise it
// points to a block and holds one reference to it. Copying a handle takes a
// reference, destroying or overwriting one releases it, and a block whose
// count drops to 0 goes back to its free list. Handles change their block
// with copy on write: a modifier copies a shared block before it writes, and
// leaves a shared block untouched when the change would change nothing. An
// interned block is never written: a holder that writes it alone takes it
// out of the table first. Modifiers that find their zone empty turn the handle
// into the tag of its dimension and answer false.
//
// Everything here is process-wide and built before main: the unique-zone
// table (32768 buckets, doubling at one block per bucket up to 2^26), the
// free lists (16 dimensions at first) and the shared one-dimensional zone.
// Nothing is locked: single-threaded.
#ifndef KELVOR_ZONES_ZONE_MEMORY_H
#define KELVOR_ZONES_ZONE_MEMORY_H

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/words.h"
#include "zones/dbm.h"

// Info word bits of a SharedZone.
constexpr uint32_t kZoneDimensionMask = 0x7fff;
constexpr uint32_t kZoneInterned = 0x80000000u;
constexpr uint32_t kZoneHashBits = 0x7fff8000u;

// The handle word of the empty zone of dimension 1 (what a default handle
// holds).
constexpr uintptr_t kEmptyZoneOfDimensionOne = 3;

struct SharedZone : base::DoublyLinkedNode {
    // next: the chain of the block's bucket, or the next free block;
    // backLink: the word that points to this block in its chain (interned only);
    // hash: the info word.
    uint32_t count;  // number of holders

    uint32_t dim() const { return hash & kZoneDimensionMask; }
    bool isInterned() const { return (hash & kZoneInterned) != 0; }
    raw_t* bounds() { return reinterpret_cast<raw_t*>(this + 1); }
    const raw_t* bounds() const { return reinterpret_cast<const raw_t*>(this + 1); }

    // A block of dimension dim from its free list or the heap. Info and count
    // are undefined: the caller writes info = dim and count = 1 first.
    static SharedZone* allocate(uint32_t dim);
    // Unlinks an interned block from the table and puts it on its free list.
    static void free(SharedZone* zone);
    // Deletes every block of every free list.
    static void purgeFreeLists();

    // Observers of the process-wide tables.
    static uint32_t internedCount();
    static uint32_t tableMask();
    static uint32_t freeListCapacity();
    static uint32_t freeListLength(uint32_t dim);
};

static_assert(sizeof(SharedZone) % sizeof(raw_t) == 0, "bounds follow the header");

class ZoneHandle {
public:
    // The tag of the empty zone of dimension 1.
    ZoneHandle() : word_(kEmptyZoneOfDimensionOne) {}
    ZoneHandle(const ZoneHandle& other) : word_(other.word_) { retain(); }
    ZoneHandle(ZoneHandle&& other) noexcept : word_(other.word_)
    {
        other.word_ = kEmptyZoneOfDimensionOne;
    }
    ZoneHandle& operator=(const ZoneHandle& other)
    {
        other.retain();
        release();
        word_ = other.word_;
        return *this;
    }
    ZoneHandle& operator=(ZoneHandle&& other) noexcept
    {
        if (this != &other) {
            release();
            word_ = other.word_;
            other.word_ = kEmptyZoneOfDimensionOne;
        }
        return *this;
    }
    ~ZoneHandle() { release(); }

    // The tag of the empty zone of dimension dim.
    static ZoneHandle emptyZone(uint32_t dim) { return ZoneHandle(uintptr_t(dim) * 2 + 1); }
    // Takes over the caller's reference to zone (count already set).
    static ZoneHandle adopt(SharedZone* zone)
    {
        return ZoneHandle(reinterpret_cast<uintptr_t>(zone));
    }
    // A new block of dimension dim (count 1) holding a copy of the matrix.
    static ZoneHandle fromMatrix(const raw_t* dbm, uint32_t dim);
    // A new reference to the shared one-dimensional zone ([0][0] = <= 0).
    static ZoneHandle oneDimensional();

    uintptr_t word() const { return word_; }
    bool isTag() const { return (word_ & 1) != 0; }
    SharedZone* zone() const
    {
        assert(!isTag());
        return reinterpret_cast<SharedZone*>(word_);
    }
    uint32_t dim() const { return isTag() ? uint32_t(word_ >> 1) : zone()->dim(); }
    const raw_t* bounds() const { return zone()->bounds(); }
    // The reference count of the block (0 for a tag).
    uint32_t useCount() const { return isTag() ? 0 : zone()->count; }

    // Releases the zone and becomes the tag of its dimension.
    void setEmpty();
    // Releases the zone and becomes the tag of dimension dim.
    void setEmpty(uint32_t dim);

    // Copy on write: the bounds of a block this handle holds alone (an
    // interned block leaves the table first). The handle must hold a block.
    raw_t* prepareWrite();

    // Puts the block into the unique-zone table, or replaces it by an equal
    // interned block. Nothing for a tag or an interned block.
    void intern();
    // Copies dim x dim bounds into dst; a tag writes only dst[0] = -1.
    void copyTo(raw_t* dst, uint32_t dim) const;

    // ---- Tests (nothing changes; a tag is the empty zone) ----
    bool intersectsMatrix(const raw_t* dbm, uint32_t dim) const;
    bool intersects(const ZoneHandle& other) const;
    bool containsIntPoint(const int32_t* point, uint32_t dim) const;
    bool containsIntPointVector(const std::vector<int32_t>& point) const;
    bool containsRealPoint(const double* point, uint32_t dim) const;
    bool containsRealPointVector(const std::vector<double>& point) const;
    bool equalsMatrix(const raw_t* dbm) const;
    bool equals(const ZoneHandle& other) const;
    bool isSubsetEq(const ZoneHandle& other) const;
    bool isStrictSubsetOfMatrix(const raw_t* dbm) const;
    bool isStrictSupersetOfMatrix(const raw_t* dbm) const;
    uint32_t relation(const ZoneHandle& other) const;
    uint32_t relationWithMatrix(const raw_t* dbm, uint32_t dim) const;

    // ---- Modifiers (copy on write; a block is required unless stated) ----
    void delay();
    void delayPast();
    void unconstrainClock(uint32_t k);
    void freeUp(uint32_t k);
    void freeDown(uint32_t k);
    void freeAllUp();
    void freeAllDown();
    void updateValue(uint32_t x, int32_t value);
    void copyClock(uint32_t x, uint32_t y);                       // x != y
    void updateClockFrom(uint32_t x, uint32_t y, int32_t value);  // x != y, value != 0
    void updateClock(uint32_t x, uint32_t y, int32_t value);      // a tag is left alone
    void relaxAll();
    void relaxUpClock(uint32_t k);
    void relaxDownClock(uint32_t k);
    void extrapolateMax(const int32_t* max);
    void extrapolateMaxFree(const int32_t* max);
    void extrapolateLU(const int32_t* lower, const int32_t* upper);
    void extrapolateLUSimple(const int32_t* lower, const int32_t* upper);
    bool constrain(uint32_t i, uint32_t j, raw_t bound);
    bool constrainToValue(uint32_t x, int32_t value);
    bool constrainArray(const DbmConstraint* constraints, std::size_t n);
    bool constrainIndexed(const uint32_t* clockIndex, const DbmConstraint* constraints,
                          std::size_t n);
    void uniteWithMatrix(const raw_t* dbm, uint32_t dim);
    void convexUnionMatrix(const raw_t* dbm);   // a tag becomes a copy
    void convexUnion(const ZoneHandle& other);  // tags allowed on both sides
    // Intersection with a matrix of dimension dim: 1 when the shared block
    // strictly includes the matrix (nothing changed: the caller takes the
    // matrix itself), else 0 after intersecting (the tag when empty).
    uint32_t intersectStep(const raw_t* dbm, uint32_t dim);
    void intersectMatrix(const raw_t* dbm);
    void intersect(const ZoneHandle& other);
    void assignMatrix(const raw_t* dbm, uint32_t dim);  // tags allowed
    void setZero();                                     // tags allowed
    void setInit();                                     // tags allowed
    void resize(const int32_t* map, uint32_t newDim);   // tags allowed
    void changeClocks(const uint32_t* sourceBits, const uint32_t* resultBits, std::size_t words,
                      uint32_t* table);  // tags allowed

    // Chooses a valuation in the zone: point gets one value per clock (point[0]
    // = 0); with flags (one byte per clock) only clocks whose flag is non-zero
    // are chosen, bounded by the fixed ones, and their flags are cleared.
    // Answers whether the point lies in the zone.
    bool chooseClockValues(double* point, uint8_t* flags) const;
    // The same; throws std::out_of_range("Clock valuation") on a tag or false.
    void getClockValuation(double* point, uint8_t* flags) const;

private:
    explicit ZoneHandle(uintptr_t word) : word_(word) {}
    void retain() const
    {
        if (!isTag()) ++zone()->count;
    }
    void release()
    {
        if (isTag()) return;
        SharedZone* z = zone();
        if (--z->count == 0) SharedZone::free(z);
    }
    bool isShared() const { return zone()->count > 1; }
    // Replaces the handle by a fresh block of dimension dim (count 1), whose
    // bounds the caller writes; the old zone is released.
    raw_t* replaceByNew(uint32_t dim);

    uintptr_t word_;
};

static_assert(sizeof(ZoneHandle) == sizeof(void*), "a handle is one word");

// Copies n words of a matrix: the unrolled copy below 180 words, else memcpy.
void zoneCopyWords(raw_t* dst, const raw_t* src, std::size_t n);

#endif
