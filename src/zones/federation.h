// Federations: finite unions of zones of one dimension.
//
// A Federation is a reference-counted header {zone count, first node,
// reference count, dimension} over a singly linked list of ZoneNodes, each
// holding one ZoneHandle (one reference to a block of the federation's
// dimension). Lists end in a null next field. Headers and nodes are pool
// records (chunks of 200 and 600, kept for the life of the process); a
// released node holds the tag 3 so that releasing it again releases nothing.
//
// A holder owns one reference to a header and passes it by reference
// (Federation*&): a modifying operation first makes the header exclusive
// (copy on write: a shared header is replaced by a new one over a copied
// list, which lists the zones in reverse order, each zone taking a new
// reference). Zones themselves are copied only when changed while shared.
// The zones of a federation are blocks: operations that empty a zone drop its
// node. The order of the zones in a list is part of each operation's result.
//
// Relation codes are those of dbmRelation; federation relations combine bit 0
// (the first operand includes the second) and bit 1 (it is included in it).
#ifndef KELVOR_ZONES_FEDERATION_H
#define KELVOR_ZONES_FEDERATION_H

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "zones/dbm.h"
#include "zones/zone_memory.h"

struct ZoneNode {
    ZoneNode* next;
    ZoneHandle zone;

    // a when b is null, b when a is null; else b is appended after a's last node.
    static ZoneNode* concat(ZoneNode* a, ZoneNode* b);
};

struct Federation {
    uint32_t zoneCount;
    ZoneNode* first;
    uint32_t refCount;
    uint32_t dim;

    // ---- Records (pools) ----
    // A node from the pool with its next field set; the caller writes its zone.
    static ZoneNode* allocateNode(ZoneNode* next);
    // A header with reference count 1 that takes over the given nodes.
    static Federation* allocateHeader(uint32_t dim, uint32_t zoneCount, ZoneNode* first);
    // Releases the header's nodes and returns it to its pool (count reached 0).
    static void freeHeader(Federation* federation);

    // ---- Operands ----
    // Operands of a binary operation must share one dimension (checked by
    // assertion); an operand without zones (an empty federation, a tag) has
    // nothing to compare and passes.
    static bool sameDimension(const Federation* f, const Federation* other)
    {
        return f->zoneCount == 0 || other->zoneCount == 0 || f->dim == other->dim;
    }
    static bool sameDimension(const Federation* f, const ZoneHandle& zone)
    {
        return f->zoneCount == 0 || zone.isTag() || f->dim == zone.dim();
    }
    static bool sameDimension(const Federation* f, uint32_t matrixDim)
    {
        return f->zoneCount == 0 || f->dim == matrixDim;
    }

    // ---- Holding ----
    static Federation* retain(Federation* federation)
    {
        ++federation->refCount;
        return federation;
    }
    // Drops the holder's reference; the header is freed at count 0.
    static void release(Federation* federation)
    {
        if (--federation->refCount == 0) freeHeader(federation);
    }
    // An empty federation of dimension dim (reference count 1).
    static Federation* create(uint32_t dim) { return allocateHeader(dim, 0, nullptr); }
    // Copy on write of the header.
    static void makeExclusive(Federation*& federation);

    // ---- List operations ----
    // New nodes over the zones of list (each zone referenced again), in
    // reverse order, followed by tail.
    static ZoneNode* copyList(const ZoneNode* list, ZoneNode* tail);
    // Releases each node's zone and returns the nodes to the pool.
    static void freeList(ZoneNode* list);
    static void pushNode(Federation*& federation, ZoneNode* node);
    // Moves the nodes (in list order) into the caller's array; returns their number.
    static uint32_t detachNodes(Federation*& federation, ZoneNode** nodes);
    static void attachNodes(Federation*& federation, ZoneNode** nodes, uint32_t n);
    // Removes the first node holding the very handle word; false when none.
    static bool removeZone(Federation*& federation, uintptr_t handleWord);
    // Drops every node that holds a tag.
    static void removeEmpty(Federation*& federation);

    // ---- Construction and assignment ----
    // No zones, dimension dim (a shared header is left to its other holders).
    static void setEmpty(Federation*& federation, uint32_t dim);
    // No zones, same dimension; nothing for an empty federation.
    static void clear(Federation*& federation);
    // The one zone (a tag: empty of the tag's dimension).
    static void assignZone(Federation*& federation, const ZoneHandle& zone);
    // One new block copying a matrix of the federation's dimension.
    static void assignMatrix(Federation*& federation, const raw_t* dbm);
    // The initial zone alone / the zone where every clock is 0 alone.
    static void setInit(Federation*& federation);
    static void setZero(Federation*& federation);
    // Interns every zone (the list is not copied: interning changes no zone).
    static void internAll(Federation* federation);

    // ---- Tests and relations ----
    // Nothing changes. The approx tests compare single zones and can miss an
    // inclusion in a union; the exact ones (isSubsetEq, relation,
    // relationZone, relationMatrix, containsMatrixExact) decide on the unions
    // by subtraction. Relations answer bit 0 (f includes the other) and bit 1
    // (f is included in it); another dimension answers 0 where compared.
    static bool containsMatrix(const Federation* f, const raw_t* dbm, uint32_t dim);
    static bool containsHandle(const Federation* f, const ZoneHandle& zone);
    static bool containsZone(const Federation* f, const ZoneHandle& zone);
    static bool hasEmptyZone(const Federation* f);
    static void collectMatrices(const Federation* f, const raw_t** matrices);
    static bool containsIntPoint(const Federation* f, const int32_t* point, uint32_t dim);
    static bool containsRealPoint(const Federation* f, const double* point, uint32_t dim);
    static bool isUnbounded(const Federation* f);
    static bool canSatisfy(const Federation* f, uint32_t i, uint32_t j, raw_t bound);
    static bool intersectsMatrix(const Federation* f, const raw_t* dbm, uint32_t dim);
    static bool intersects(const Federation* f, const ZoneHandle& zone);
    static bool intersectsFederation(const Federation* f, const Federation* other);
    static bool approxContainsMatrix(const Federation* f, const raw_t* dbm, uint32_t dim);
    static bool approxContainsZone(const Federation* f, const ZoneHandle& zone);
    static bool isSubsetEqMatrix(const Federation* f, const raw_t* dbm, uint32_t dim);
    static bool isIncludedInMatrix(const Federation* f, const raw_t* dbm, uint32_t dim);
    static bool isSubsetEqZone(const Federation* f, const ZoneHandle& zone);
    static uint32_t approxRelationMatrix(const Federation* f, const raw_t* dbm, uint32_t dim);
    static uint32_t approxRelationMatrixDim(const Federation* f, const raw_t* dbm, uint32_t dim);
    static uint32_t approxRelationZone(const Federation* f, const ZoneHandle& zone);
    static uint32_t approxRelation(const Federation* f, const Federation* other);
    static uint32_t relationZone(const Federation* f, const ZoneHandle& zone);
    static bool containsMatrixExact(const Federation* f, const raw_t* dbm, uint32_t dim);
    static uint32_t relationMatrix(const Federation* f, const raw_t* dbm, uint32_t dim);
    static bool isSubsetEq(const Federation* f, const Federation* other);
    static uint32_t relation(const Federation* f, const Federation* other);
    static uint32_t hash(const Federation* f);
    static void getClockValuation(const Federation* f, double* point, uint8_t* flags);

    // ---- Operations on every zone ----
    // Make the header exclusive, then the ZoneHandle operation of the same
    // role on every zone in list order (zones copied on write as needed).
    static void delay(Federation*& f);
    static void delayPast(Federation*& f);
    static void unconstrainClock(Federation*& f, uint32_t k);
    static void freeUp(Federation*& f, uint32_t k);
    static void freeDown(Federation*& f, uint32_t k);
    static void freeAllUp(Federation*& f);
    static void freeAllDown(Federation*& f);
    static void updateValue(Federation*& f, uint32_t x, int32_t value);
    static void copyClock(Federation*& f, uint32_t x, uint32_t y);
    static void incrementClock(Federation*& f, uint32_t x, int32_t value);
    static void updateClock(Federation*& f, uint32_t x, uint32_t y, int32_t value);
    static void relaxAll(Federation*& f);
    static void relaxUpClock(Federation*& f, uint32_t k);
    static void relaxDownClock(Federation*& f, uint32_t k);
    static void extrapolateMax(Federation*& f, const int32_t* max);
    static void extrapolateMaxFree(Federation*& f, const int32_t* max);
    static void extrapolateLU(Federation*& f, const int32_t* lower, const int32_t* upper);
    static void extrapolateLUSimple(Federation*& f, const int32_t* lower, const int32_t* upper);
    static void resize(Federation*& f, const int32_t* map, uint32_t newDim);
    static void changeClocks(Federation*& f, const uint32_t* sourceBits, const uint32_t* resultBits,
                             std::size_t words, uint32_t* table);
    // Constraining drops the zones it empties; answers whether a zone is left.
    static bool constrain(Federation*& f, uint32_t i, uint32_t j, raw_t bound);
    static bool constrainToValue(Federation*& f, uint32_t x, int32_t value);
    static bool constrainArray(Federation*& f, const DbmConstraint* constraints, std::size_t n);
    static bool constrainIndexed(Federation*& f, const uint32_t* clockIndex,
                                 const DbmConstraint* constraints, std::size_t n);
    static bool constrainIndexed(Federation*& f, const uint32_t* clockIndex,
                                 const std::vector<DbmConstraint>& constraints);
    static bool constrainIndexed(Federation*& f, const uint32_t* clockIndex,
                                 const std::pair<const DbmConstraint*, std::size_t>& constraints);

    // ---- Set operations ----
    // f := f minus the union of other; nothing when either is empty. The
    // pieces are listed in the order the cut algorithm makes them.
    static void subtract(Federation*& f, const Federation* other);
    static void subtractZone(Federation*& f, const ZoneHandle& zone);
    static void subtractMatrix(Federation*& f, const raw_t* dbm);
    // f (held alone) minus one matrix of dimension dim.
    static void subtractMatrixStep(Federation* f, const raw_t* dbm, uint32_t dim);
    // Splits node's zone by Q along its cut constraints: the pieces of the zone
    // outside Q, disjoint, listed node first (when it survives), then the new
    // pieces newest first. count receives the number of pieces.
    static ZoneNode* splitNode(ZoneNode* node, const raw_t* q, uint32_t dim, const uint32_t* cuts,
                               uint32_t cutCount, uint32_t* count);
    // a minus b as disjoint pieces: a new federation (reference count 1).
    static Federation* fromDifference(const raw_t* a, const raw_t* b, uint32_t dim);
    // f := f union other; zones of f included in an added zone are dropped,
    // added zones go to the head.
    static void unionWith(Federation*& f, const Federation* other);
    static void addZone(Federation*& f, const ZoneHandle& zone);
    static void addMatrix(Federation*& f, const raw_t* dbm);
    // Moves other's zones into f (after a mutual inclusion reduction for
    // unionReduce); other is left empty.
    static void unionReduce(Federation*& f, Federation*& other);
    static void append(Federation*& f, Federation*& other);
    // Drops the zones included in the matrix; answers whether no zone
    // strictly includes it.
    static bool removeIncludedInMatrix(Federation*& f, const raw_t* dbm, uint32_t dim);
    // Drops the zones included in a single zone of other.
    static void removeIncludedIn(Federation*& f, const Federation* other);
    // One zone: the convex union of all zones.
    static void convexHull(Federation*& f);
    // The first zone becomes its convex union with the other operand.
    static void convexUnion(Federation*& f, const Federation* other);
    static void convexUnionZone(Federation*& f, const ZoneHandle& zone);
    static void convexUnionMatrix(Federation*& f, const raw_t* dbm);
    // f := f intersected with the operand; emptied zones are dropped.
    static void intersectZone(Federation*& f, const ZoneHandle& zone);
    static void intersectMatrix(Federation*& f, const raw_t* dbm);
    static void intersect(Federation*& f, const Federation* other);
    // In place on a header held alone.
    static void intersectZoneInPlace(Federation* f, const ZoneHandle& zone);
    static void intersectMatrixInPlace(Federation* f, const raw_t* dbm);
    // Drops zones of X included in a zone of Y and zones of Y strictly
    // included in a zone of X (lists and counts owned by the caller).
    static void mutualReduce(ZoneNode*& x, uint32_t& xCount, ZoneNode*& y, uint32_t& yCount);
    // Pairwise inclusion reduction of a header held alone.
    static void reduce(Federation*& f);

    // ---- Reductions and timed predecessors ----
    // The reductions keep the union and work in place on headers held alone.
    // Drops every zone included in the union of the others.
    static void reduceExact(Federation*& f);
    // Drops zones included in a touching zone; merges two touching zones
    // whose convex union is exact.
    static Federation*& mergeReduce(Federation*& f);
    // The zones become hull minus (hull minus f) when that has fewer.
    static void complementReduce(Federation*& f);
    // Replaces groups of touching zones around each zone by fewer zones.
    static Federation*& groupReduce(Federation*& f);
    // groupReduce and complementReduce on each cluster of touching zones.
    static void partitionReduce(Federation*& f);
    // good := the valuations that reach good by delay while avoiding bad
    // (for a federation: the intersection over its zones).
    static void predtZone(Federation*& good, const ZoneHandle& bad);
    static void predtMatrix(Federation*& good, const raw_t* bad, uint32_t dim);
    static void predt(Federation*& good, const Federation* bad);
    // Whether p lies in predt(good, bad); false may also mean that a cheap
    // pairwise test failed.
    static bool isIncludedInPredt(const Federation* p, const Federation* good,
                                  const Federation* bad);
    // How far the point (point[0] = 0) can be moved back in time through the
    // federation; 0 when it lies in no zone.
    static long double maxDelayPast(const Federation* f, const double* point, uint32_t dim);
};

// The link that ends every zone list (null).
extern ZoneNode* const federationEnd;

// ---- Zone handles against federations ----
// The shared zones know nothing of federations; what a single zone does with
// a federation lives here. A tag is the empty zone.

// False for a tag; else whether dbmHaveIntersection holds with some zone of
// the federation.
bool zoneIntersectsFederation(const ZoneHandle& zone, const Federation* federation);
// Exact inclusion of the zone in the union of the federation.
bool zoneIsSubsetOfFederation(const ZoneHandle& zone, const Federation* federation);
// zone := the convex union of zone and every zone of the federation, in list
// order (a tag takes the first zone's handle).
void zoneConvexUnionFederation(ZoneHandle& zone, const Federation* federation);
// A new federation (reference count 1, the caller's) holding the zone minus
// the matrix of dimension dim, as disjoint pieces.
Federation* zoneMinusMatrix(const ZoneHandle& zone, const raw_t* dbm, uint32_t dim);

// One holder's reference to a federation, released when the holder goes.
class FederationRef {
public:
    explicit FederationRef(uint32_t dim) : f_(Federation::create(dim)) {}
    // Takes over a reference the caller owns.
    static FederationRef adopt(Federation* f) { return FederationRef(f); }
    FederationRef(const FederationRef& other) : f_(Federation::retain(other.f_)) {}
    FederationRef(FederationRef&& other) noexcept : f_(other.f_) { other.f_ = nullptr; }
    FederationRef& operator=(const FederationRef& other)
    {
        Federation* keep = Federation::retain(other.f_);
        reset();
        f_ = keep;
        return *this;
    }
    FederationRef& operator=(FederationRef&& other) noexcept
    {
        if (this != &other) {
            reset();
            f_ = other.f_;
            other.f_ = nullptr;
        }
        return *this;
    }
    ~FederationRef() { reset(); }

    Federation*& get() { return f_; }
    const Federation* get() const { return f_; }
    Federation* operator->() { return f_; }
    const Federation* operator->() const { return f_; }

private:
    explicit FederationRef(Federation* f) : f_(f) {}
    void reset()
    {
        if (f_ != nullptr) Federation::release(f_);
        f_ = nullptr;
    }
    Federation* f_;
};

#endif
