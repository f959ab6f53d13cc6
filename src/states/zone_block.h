// The clock zone of one symbolic state.
//
// A ZoneBlock is a plain run of 32-bit words, never a polymorphic object:
// word 0 holds the dimension d (the number of clocks, the reference clock 0
// included) and words 1 .. d*d the raw bounds of a difference-bound matrix in
// row order, entry [i][j] bounding x_i - x_j (see zones/dbm.h for raw bounds).
// A block of dimension d takes sizeInWords(d) = d*d + 1 words. Heap blocks are
// word arrays made by create; symbolic states construct theirs in place, inside
// their own pool block, with init.
//
// Every operation hands the matrix and the dimension to one function of the
// zone library and adapts its result. Operations on two blocks expect equal
// dimensions (only equals checks them); indices must be below the dimension
// and zones non-empty where the zone library wants them so (asserted in debug
// builds, not checked otherwise). intersect marks an empty result with raw 0
// (x_0 - x_0 < 0) in entry [0][0].
//
// A zone holds at most maxDimension clocks, the reference clock included; the
// clock registry refuses the clock that would exceed it, and a block of a
// larger dimension is never made.
#ifndef KELVOR_STATES_ZONE_BLOCK_H
#define KELVOR_STATES_ZONE_BLOCK_H

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <ostream>

#include "base/allocator.h"
#include "cdd/cdd.h"
#include "zones/dbm.h"
#include "zones/encoded.h"

class ZoneBlock {
public:
    static constexpr uint32_t maxDimension = 255;

    // Throws RuntimeError when a zone cannot hold d clocks.
    static void checkDimension(std::size_t d);

    static constexpr uint32_t sizeInWords(uint32_t d) { return d * d + 1; }

    // A new heap block of dimension d; the initial zone (dbmInit) when
    // initialise is set, else the bounds are undefined.
    static ZoneBlock* create(uint32_t d, bool initialise);
    // The same on sizeInWords(d) words at place; nothing when place is null.
    // Returns place.
    static ZoneBlock* init(uint32_t d, bool initialise, void* place);
    // Frees a block made by create; null is allowed.
    static void destroy(ZoneBlock* block);

    uint32_t getDimension() const { return dimension; }
    raw_t* getMatrix() { return reinterpret_cast<raw_t*>(words() + 1); }
    const raw_t* getMatrix() const { return reinterpret_cast<const raw_t*>(words() + 1); }
    raw_t get(uint32_t i, uint32_t j) const
    {
        assert(i < dimension && j < dimension);
        return getMatrix()[i * dimension + j];
    }
    void set(uint32_t i, uint32_t j, raw_t bound)
    {
        assert(i < dimension && j < dimension);
        getMatrix()[i * dimension + j] = bound;
    }

    // Copies the d*d bounds of from (same dimension); the dimension word of
    // this block is not written. A plain word copy, never an allocation.
    void copyBounds(const ZoneBlock* from);
    // A heap copy; destroy it with destroy.
    ZoneBlock* clone() const;
    // A heap copy whose strict upper bounds are made non-strict.
    ZoneBlock* cloneRelaxedUpper() const;
    // Every entry non-strict 0: the zone in which every clock is 0.
    void setAllZero();

    // Equal dimensions and equal entries; different dimensions answer false
    // without reading the bounds.
    bool equals(const ZoneBlock* other) const;
    // 0 incomparable, 1 this includes other, 2 this is included in other,
    // 3 equal. Both closed and non-empty.
    uint32_t relation(const ZoneBlock* other) const;
    // The same against an encoded zone, with a scratch matrix of d*d words;
    // without scratch (null) only 2 (included) or 0.
    uint32_t relationEncoded(const EncodedZone* encoded, raw_t* scratch) const;
    // This zone intersected with other; false (and raw 0 in [0][0]) when empty.
    bool intersect(const ZoneBlock* other);
    // Adds x_i - x_j < bound (strict) or <= bound; false when empty.
    bool constrain(uint32_t i, uint32_t j, int32_t bound, bool strict);
    // The clock difference diagram of the zone.
    CDDHandle toCDD() const;
    // The encoded zone in a block from the allocator, after headerWords words
    // left to the caller.
    uint32_t* writeEncoded(bool minimalGraph, bool allow16Bit, const AllocatorDescriptor& allocator,
                           uint32_t headerWords) const;
    // Overwrites the matrix with the decoded zone (of this block's dimension).
    void readEncoded(const EncodedZone* encoded);
    // Exchanges clocks k and l.
    void swapClocks(uint32_t k, uint32_t l);
    // Chooses a value inside the zone for every clock whose mask byte is not
    // 0, in increasing clock order, given the values of the clocks whose mask
    // byte is 0 (entry 0 of both arrays is not used). Whole numbers are
    // preferred. Each chosen clock gets mask byte 0.
    void chooseClockValues(float* valuation, uint8_t* mask) const;
    void chooseAllClockValues(float* valuation) const;
    // Largest ([i][0] >> 1) - ([i][k] >> 1) over the clocks i with a finite
    // upper bound; dbmInfinityConstant when none has one.
    int32_t upperMinusDifference(uint32_t k) const;

    // Text forms; clock names are those of the clock registry.
    // name(i) "-" name(j) "<=" or "<" and the bound of raw.
    static void printConstraint(std::ostream& out, uint32_t i, uint32_t j, raw_t raw);
    // The finite entries off the diagonal, separated by ", ".
    void printConstraints(std::ostream& out) const;
    // The finite entries off the diagonal, each preceded by " and ".
    void printConjunction(std::ostream& out) const;
    // Lower and upper bound of every clock, then of every clock difference.
    void printBounds(std::ostream& out) const;

private:
    ZoneBlock() = default;

    const uint32_t* words() const { return &dimension; }
    uint32_t* words() { return &dimension; }

    uint32_t dimension;
};

#endif
