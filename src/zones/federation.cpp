/*
 * Keeps a federation, a union of zones held as a singly linked list of ZoneNodes under a counted
 * header, and implements its set operations. Every operation that changes a federation takes the
 * header by reference and calls makeExclusive first. A shared header is then given up for a
 * private copy of its list, so other holders never see the change. Subtraction splits each zone
 * that meets the subtracted matrix along that matrix's cut constraints (splitNode), giving
 * disjoint pieces. Unions, intersections and subtractions pass their new pieces through
 * mutualReduce before joining lists, which drops zones that another zone includes.
 */
#include "zones/federation.h"

#include <algorithm>
#include <stdexcept>

#include "base/words.h"
#include "zones/mingraph.h"
#include "zones/scratch.h"

using zones_detail::ScratchWords;

// The end marker of a node list: every list walk in this file stops at nullptr.
ZoneNode* const federationEnd = nullptr;

namespace {

// Releases one node: its zone is released and the node goes back to the pool.
void dropNode(ZoneNode* node)
{
    // freeList releases a whole chain from the node it is given, so the link is cut first; without
    // it the rest of the list would be released too.
    node->next = nullptr;
    Federation::freeList(node);
}

// The shorter list followed by the longer; a first when equally long.
ZoneNode* joinLists(ZoneNode* a, uint32_t aCount, ZoneNode* b, uint32_t bCount)
{
    // concat walks its first list to the end, so putting the shorter list first keeps that walk
    // short; for 3 nodes against 100, three steps instead of a hundred.
    return aCount <= bCount ? ZoneNode::concat(a, b) : ZoneNode::concat(b, a);
}

// Drops from the list every node for which drop(zone) holds; returns how many.
template <typename Drop>
uint32_t dropNodesIf(ZoneNode*& list, Drop drop)
{
    uint32_t dropped = 0;
    // link points at the pointer that holds the current node: the list head at first, then a
    // node's next. Unlinking is then the same for the first node and for later ones, and the node
    // is unlinked before it is released.
    ZoneNode** link = &list;
    while (*link != nullptr) {
        ZoneNode* node = *link;
        if (drop(node->zone)) {
            *link = node->next;
            dropNode(node);
            ++dropped;
        } else {
            link = &node->next;
        }
    }
    return dropped;
}

// The cut constraints of q: its minimal graph without the trivial lower
// bounds, as packed pairs (dbmPackPair) in row order. Returns their number.
uint32_t cutConstraints(const raw_t* q, uint32_t dim, ScratchWords& cuts)
{
    // The caller's cuts must have room for every pair; the callers here give it dim * dim words.
    ScratchWords bits(dbmBitMatrixWords(dim));
    uint32_t count = dbmAnalyseMinimalGraph(q, dim, bits);
    count = dbmDropTrivialLowerBounds(q, dim, bits, count);
    return dbmBitMatrixToPairs(bits, count, cuts, dim);
}

// Intersection of a list (held alone) with a zone, in place: zone is the
// handle to share, or null when the matrix must be copied into a new block.
void intersectListInPlace(ZoneNode*& list, uint32_t& count, const raw_t* dbm, uint32_t dim,
                          const ZoneHandle* zone)
{
    // At most one node takes the given zone; a later node that meets the same case is emptied and
    // then dropped with every tag below, so the zone enters the list only once.
    bool taken = false;
    for (ZoneNode* n = list; n != nullptr; n = n->next) {
        // Only a step result of 1 replaces the node's zone; any other result leaves the node as
        // intersectStep left it.
        if (n->zone.intersectStep(dbm, dim) != 1) continue;
        if (taken) {
            n->zone.setEmpty(1);
        } else {
            n->zone = zone != nullptr ? *zone : ZoneHandle::fromMatrix(dbm, dim);
            taken = true;
        }
    }
    // Nodes left as tags are dropped and the count follows, so the list never keeps an empty zone.
    count -= dropNodesIf(list, [](const ZoneHandle& z) { return z.isTag(); });
}

template <typename Op>
void forEachZone(Federation*& f, Op op)
{
    // Called before any zone is touched, so a header shared with other holders is first replaced
    // by a private copy.
    Federation::makeExclusive(f);
    for (ZoneNode* n = f->first; n != nullptr; n = n->next) op(n->zone);
}

template <typename Op>
bool constrainEachZone(Federation*& f, Op op)
{
    Federation::makeExclusive(f);
    // op returns false for a zone it has emptied; such nodes are dropped. The result says whether
    // any zone is left.
    f->zoneCount -= dropNodesIf(f->first, [&](ZoneHandle& z) { return !op(z); });
    return f->zoneCount != 0;
}

uint32_t countBits(const uint32_t* bits, std::size_t words)
{
    uint32_t n = 0;
    for (std::size_t w = 0; w < words; ++w) n += uint32_t(__builtin_popcount(bits[w]));
    return n;
}

}  // namespace

// ---- Lists ----------------------------------------------------------------------

ZoneNode* ZoneNode::concat(ZoneNode* a, ZoneNode* b)
{
    // Either list may be empty; an empty b leaves a as it is, and an empty a hands back b.
    if (b == nullptr) return a;
    if (a == nullptr) return b;
    ZoneNode* last = a;
    while (last->next != nullptr) last = last->next;
    last->next = b;
    return a;
}

void Federation::makeExclusive(Federation*& f)
{
    // A header held only here is changed in place.
    if (f->refCount == 1) return;
    --f->refCount;
    // Otherwise this holder gives up its reference and gets a new header over a copy of the list;
    // the other holders keep the old one.
    f = allocateHeader(f->dim, f->zoneCount, copyList(f->first, nullptr));
}

ZoneNode* Federation::copyList(const ZoneNode* list, ZoneNode* tail)
{
    // Each allocateNode gets the list built so far as its successor, as everywhere in this file,
    // so the copies come out ahead of tail in the reverse of the list's order.
    ZoneNode* result = tail;
    for (const ZoneNode* n = list; n != nullptr; n = n->next) {
        result = allocateNode(result);
        result->zone = n->zone;
    }
    return result;
}

void Federation::pushNode(Federation*& f, ZoneNode* node)
{
    makeExclusive(f);
    // The new node goes in front; f's header is exclusive by now, so no other holder sees it.
    node->next = f->first;
    f->first = node;
    ++f->zoneCount;
}

uint32_t Federation::detachNodes(Federation*& f, ZoneNode** nodes)
{
    // An empty federation returns 0 and is not copied.
    if (f->zoneCount == 0) return 0;
    makeExclusive(f);
    uint32_t n = 0;
    // nodes must have room for every zone of f; the nodes then belong to the caller, and f is left
    // empty without releasing them.
    for (ZoneNode* node = f->first; node != nullptr; node = node->next) nodes[n++] = node;
    f->zoneCount = 0;
    f->first = nullptr;
    return n;
}

void Federation::attachNodes(Federation*& f, ZoneNode** nodes, uint32_t n)
{
    assert(n >= 1);
    // clear and makeExclusive leave f with an empty list of its own, so the nodes linked below
    // replace nothing.
    clear(f);
    makeExclusive(f);
    // The nodes are linked in array order, so nodes[0] becomes the first zone.
    for (uint32_t t = 0; t + 1 < n; ++t) nodes[t]->next = nodes[t + 1];
    nodes[n - 1]->next = nullptr;
    f->first = nodes[0];
    f->zoneCount = n;
}

bool Federation::removeZone(Federation*& f, uintptr_t handleWord)
{
    makeExclusive(f);
    for (ZoneNode** link = &f->first; *link != nullptr; link = &(*link)->next) {
        ZoneNode* node = *link;
        // Handles are matched by their word, not by equal bounds, and only the first match is
        // removed.
        if (node->zone.word() == handleWord) {
            *link = node->next;
            dropNode(node);
            --f->zoneCount;
            return true;
        }
    }
    return false;
}

void Federation::removeEmpty(Federation*& f)
{
    makeExclusive(f);
    f->zoneCount -= dropNodesIf(f->first, [](const ZoneHandle& z) { return z.isTag(); });
}

// ---- Construction and assignment ------------------------------------------------------

void Federation::setEmpty(Federation*& f, uint32_t dim)
{
    // A private header is emptied in place and may take a new dimension; a shared one is given up
    // for a fresh empty federation.
    if (f->refCount == 1) {
        freeList(f->first);
        f->first = nullptr;
        f->zoneCount = 0;
        f->dim = dim;
        return;
    }
    --f->refCount;
    f = create(dim);
}

void Federation::clear(Federation*& f)
{
    if (f->zoneCount == 0) return;
    setEmpty(f, f->dim);
}

void Federation::assignZone(Federation*& f, const ZoneHandle& zone)
{
    // A tag handle assigns the empty federation of its dimension.
    if (zone.isTag()) {
        setEmpty(f, zone.dim());
        return;
    }
    ZoneNode* node = allocateNode(nullptr);
    node->zone = zone;
    // The new node is made before the old list is released, so a zone that is one of f's own stays
    // held through the handle copy.
    if (f->refCount == 1) {
        freeList(f->first);
        f->first = node;
        f->zoneCount = 1;
        f->dim = zone.dim();
        return;
    }
    --f->refCount;
    f = allocateHeader(zone.dim(), 1, node);
}

void Federation::assignMatrix(Federation*& f, const raw_t* dbm)
{
    // The matrix is read at f's current dimension; the dimension never changes here.
    uint32_t dim = f->dim;
    if (f->refCount != 1) {
        --f->refCount;
        ZoneNode* node = allocateNode(nullptr);
        node->zone = ZoneHandle::fromMatrix(dbm, dim);
        f = allocateHeader(dim, 1, node);
        return;
    }
    if (f->zoneCount == 1) {
        f->first->zone = ZoneHandle::fromMatrix(dbm, dim);
        return;
    }
    freeList(f->first);
    f->first = allocateNode(nullptr);
    f->first->zone = ZoneHandle::fromMatrix(dbm, dim);
    f->zoneCount = 1;
}

void Federation::setInit(Federation*& f)
{
    // Nothing is done when f is already the single initial zone, so an unchanged federation is not
    // copied.
    if (f->zoneCount == 1 && dbmIsInitial(f->first->zone.bounds(), f->dim)) return;
    ZoneHandle zone = ZoneHandle::emptyZone(f->dim);
    zone.setInit();
    assignZone(f, zone);
}

void Federation::setZero(Federation*& f)
{
    uint32_t dim = f->dim;
    // Same shortcut for the zero zone: a single zone whose d x d entries are all <= 0.
    if (f->zoneCount == 1 &&
        base::differsFrom(f->first->zone.bounds(), std::size_t(dim) * dim, dbmLeZero) == 0) {
        return;
    }
    ZoneHandle zone = ZoneHandle::emptyZone(dim);
    zone.setZero();
    assignZone(f, zone);
}

void Federation::internAll(Federation* f)
{
    for (ZoneNode* n = f->first; n != nullptr; n = n->next) n->zone.intern();
}

// ---- Tests and relations -------------------------------------------------------------

bool Federation::containsMatrix(const Federation* f, const raw_t* dbm, uint32_t dim)
{
    // Compares entries for equality, not inclusion; a matrix of another dimension is never
    // contained.
    if (dim != f->dim) return false;
    for (const ZoneNode* n = f->first; n != nullptr; n = n->next) {
        if (n->zone.equalsMatrix(dbm)) return true;
    }
    return false;
}

bool Federation::containsHandle(const Federation* f, const ZoneHandle& zone)
{
    for (const ZoneNode* n = f->first; n != nullptr; n = n->next) {
        // Identity of handle words, not equal bounds.
        if (n->zone.word() == zone.word()) return true;
    }
    return false;
}

bool Federation::containsZone(const Federation* f, const ZoneHandle& zone)
{
    if (zone.dim() != f->dim) return false;
    // A tag handle counts as contained in any federation of its dimension.
    if (zone.isTag()) return true;
    for (const ZoneNode* n = f->first; n != nullptr; n = n->next) {
        if (n->zone.equals(zone)) return true;
    }
    return false;
}

bool Federation::hasEmptyZone(const Federation* f)
{
    for (const ZoneNode* n = f->first; n != nullptr; n = n->next) {
        if (n->zone.isTag()) return true;
    }
    return false;
}

void Federation::collectMatrices(const Federation* f, const raw_t** matrices)
{
    for (const ZoneNode* n = f->first; n != nullptr; n = n->next) *matrices++ = n->zone.bounds();
}

bool Federation::containsIntPoint(const Federation* f, const int32_t* point, uint32_t dim)
{
    for (const ZoneNode* n = f->first; n != nullptr; n = n->next) {
        if (dbmContainsIntPoint(point, n->zone.bounds(), dim)) return true;
    }
    return false;
}

bool Federation::containsRealPoint(const Federation* f, const double* point, uint32_t dim)
{
    for (const ZoneNode* n = f->first; n != nullptr; n = n->next) {
        if (dbmContainsRealPoint(point, n->zone.bounds(), dim)) return true;
    }
    return false;
}

bool Federation::isUnbounded(const Federation* f)
{
    for (const ZoneNode* n = f->first; n != nullptr; n = n->next) {
        if (dbmIsUnbounded(n->zone.bounds(), f->dim)) return true;
    }
    return false;
}

bool Federation::canSatisfy(const Federation* f, uint32_t i, uint32_t j, raw_t bound)
{
    uint32_t dim = f->dim;
    for (const ZoneNode* n = f->first; n != nullptr; n = n->next) {
        if (n->zone.isTag()) continue;
        const raw_t* m = n->zone.bounds();
        // The first test: the whole zone already satisfies the bound. The second: the complement
        // of the bound is looser than [j][i], so part of the zone keeps to the bound.
        if (bound >= m[i * dim + j] || dbmRawNegate(bound) < m[j * dim + i]) return true;
    }
    return false;
}

bool Federation::intersectsMatrix(const Federation* f, const raw_t* dbm, uint32_t dim)
{
    assert(sameDimension(f, dim));
    for (const ZoneNode* n = f->first; n != nullptr; n = n->next) {
        if (dbmHaveIntersection(n->zone.bounds(), dbm, dim)) return true;
    }
    return false;
}

bool Federation::intersects(const Federation* f, const ZoneHandle& zone)
{
    assert(sameDimension(f, zone));
    return !zone.isTag() && intersectsMatrix(f, zone.bounds(), f->dim);
}

bool Federation::intersectsFederation(const Federation* f, const Federation* other)
{
    assert(sameDimension(f, other));
    for (const ZoneNode* o = other->first; o != nullptr; o = o->next) {
        if (intersectsMatrix(f, o->zone.bounds(), f->dim)) return true;
    }
    return false;
}

bool Federation::approxContainsMatrix(const Federation* f, const raw_t* dbm, uint32_t dim)
{
    assert(sameDimension(f, dim));
    for (const ZoneNode* n = f->first; n != nullptr; n = n->next) {
        if (dbmIsSubsetEq(dbm, n->zone.bounds(), dim)) return true;
    }
    return false;
}

bool Federation::approxContainsZone(const Federation* f, const ZoneHandle& zone)
{
    if (zone.isTag()) return true;
    return approxContainsMatrix(f, zone.bounds(), f->dim);
}

bool Federation::isSubsetEqMatrix(const Federation* f, const raw_t* dbm, uint32_t dim)
{
    assert(sameDimension(f, dim));
    for (const ZoneNode* n = f->first; n != nullptr; n = n->next) {
        if (!dbmIsSubsetEq(n->zone.bounds(), dbm, dim)) return false;
    }
    return true;
}

bool Federation::isIncludedInMatrix(const Federation* f, const raw_t* dbm, uint32_t dim)
{
    return isSubsetEqMatrix(f, dbm, dim);
}

bool Federation::isSubsetEqZone(const Federation* f, const ZoneHandle& zone)
{
    if (f->zoneCount == 0) return true;
    if (zone.isTag()) return false;
    return isSubsetEqMatrix(f, zone.bounds(), f->dim);
}

uint32_t Federation::approxRelationMatrix(const Federation* f, const raw_t* dbm, uint32_t dim)
{
    assert(sameDimension(f, dim));
    // With one zone the relation is exact.
    if (f->zoneCount == 1) return dbmRelation(f->first->zone.bounds(), dbm, dim);
    uint32_t some = 0;
    uint32_t every = dbmSubset;
    for (const ZoneNode* n = f->first; n != nullptr; n = n->next) {
        uint32_t r = dbmRelation(n->zone.bounds(), dbm, dim);
        // The superset bit is set when one zone alone includes dbm; the subset bit survives only
        // when every zone is included in dbm. For zones 0<=x<=2 and 2<=x<=4 against 1<=x<=3 every
        // relation is 0, so the answer is 0 though the union covers the matrix: only the superset
        // bit is approximate.
        some |= r & dbmSuperset;
        every &= r;
    }
    return some | (every & dbmSubset);
}

uint32_t Federation::approxRelationMatrixDim(const Federation* f, const raw_t* dbm, uint32_t dim)
{
    if (dim != f->dim) return dbmDifferent;
    if (f->zoneCount == 0) return dbmSubset;
    return approxRelationMatrix(f, dbm, dim);
}

uint32_t Federation::approxRelationZone(const Federation* f, const ZoneHandle& zone)
{
    if (zone.dim() != f->dim) return dbmDifferent;
    if (f->zoneCount == 0) return zone.isTag() ? dbmEqual : dbmSubset;
    if (zone.isTag()) return dbmSuperset;
    return approxRelationMatrix(f, zone.bounds(), f->dim);
}

uint32_t Federation::approxRelation(const Federation* p, const Federation* o)
{
    if (p == o) return dbmEqual;
    if (p->dim != o->dim) return dbmDifferent;
    if (p->zoneCount == 0) return o->zoneCount == 0 ? dbmEqual : dbmSubset;
    if (o->zoneCount == 0) return dbmSuperset;
    if (o->zoneCount == 1) return approxRelationMatrix(p, o->first->zone.bounds(), p->dim);
    // One word per position serves both lists: bit 2 of word i says p's zone i lies in some zone
    // of o, and bit 1 of word j says o's zone j lies in some zone of p; the bits differ, so the
    // two uses never clash.
    uint32_t words = std::max(p->zoneCount, o->zoneCount);
    ScratchWords seen(words);
    base::fillWords(seen.get(), words, 0u);
    uint32_t i = 0;
    for (const ZoneNode* pn = p->first; pn != nullptr; pn = pn->next, ++i) {
        uint32_t j = 0;
        for (const ZoneNode* on = o->first; on != nullptr; on = on->next, ++j) {
            // A pair whose two answers are both known already is skipped.
            if ((seen[i] & 2) && (seen[j] & 1)) continue;
            uint32_t r = dbmRelation(pn->zone.bounds(), on->zone.bounds(), p->dim);
            // r & 2: p's zone is included in o's; r & 1: it includes o's zone, which marks o's
            // zone j.
            seen[i] |= r & 2;
            seen[j] |= r & 1;
        }
    }
    uint32_t result = dbmEqual;
    for (uint32_t t = 0; t < p->zoneCount; ++t) {
        if (!(seen[t] & 2)) result &= ~2u;
    }
    for (uint32_t t = 0; t < o->zoneCount; ++t) {
        if (!(seen[t] & 1)) result &= ~1u;
    }
    return result;
}

uint32_t Federation::relationZone(const Federation* f, const ZoneHandle& zone)
{
    if (zone.dim() != f->dim) return dbmDifferent;
    // Both directions exact: the union is included in a zone exactly when every member is, and the
    // other direction goes through subtraction.
    return (isSubsetEqZone(f, zone) ? 2u : 0u) | (zoneIsSubsetOfFederation(zone, f) ? 1u : 0u);
}

bool Federation::containsMatrixExact(const Federation* f, const raw_t* dbm, uint32_t dim)
{
    assert(sameDimension(f, dim));
    if (f->zoneCount == 0) return false;
    // Cheap cases first: one zone including dbm settles it, and any non-empty federation below
    // dimension 2 contains the matrix.
    if (dim < 2 || dbmIsSubsetEq(dbm, f->first->zone.bounds(), dim)) return true;
    if (f->zoneCount == 1) return false;
    // Otherwise dbm minus every zone of f is computed; nothing left means the union covers dbm.
    FederationRef rest(dim);
    assignZone(rest.get(), ZoneHandle::fromMatrix(dbm, dim));
    subtract(rest.get(), f);
    return rest->zoneCount == 0;
}

uint32_t Federation::relationMatrix(const Federation* f, const raw_t* dbm, uint32_t dim)
{
    if (dim != f->dim) return dbmDifferent;
    return (isSubsetEqMatrix(f, dbm, dim) ? 2u : 0u) | (containsMatrixExact(f, dbm, dim) ? 1u : 0u);
}

bool Federation::isSubsetEq(const Federation* p, const Federation* o)
{
    assert(sameDimension(p, o));
    if (p->zoneCount == 0) return true;
    if (o->zoneCount == 0) return false;
    if (p->zoneCount == 1) return zoneIsSubsetOfFederation(p->first->zone, o);
    // If every zone of p lies in o's first zone, p is included without subtracting.
    if (approxRelationMatrix(p, o->first->zone.bounds(), p->dim) & 2) return true;
    if (o->zoneCount == 1) return false;
    // A second reference makes the subtraction copy the list.
    FederationRef rest = FederationRef::adopt(retain(const_cast<Federation*>(p)));
    subtract(rest.get(), o);
    return rest->zoneCount == 0;
}

uint32_t Federation::relation(const Federation* p, const Federation* o)
{
    if (p == o) return dbmEqual;
    if (p->dim != o->dim) return dbmDifferent;
    return (isSubsetEq(p, o) ? 2u : 0u) | (isSubsetEq(o, p) ? 1u : 0u);
}

uint32_t Federation::hash(const Federation* f)
{
    uint32_t words = f->dim * f->dim;
    // At least one word, so an empty federation still gets a scratch block.
    ScratchWords values(f->zoneCount == 0 ? 1 : f->zoneCount);
    uint32_t n = 0;
    for (const ZoneNode* node = f->first; node != nullptr; node = node->next) {
        values[n++] = base::hashWords(node->zone.bounds(), words, words);
    }
    // Sorting the zone hashes makes the result independent of list order, so two federations
    // holding the same matrices in any order hash alike.
    base::sortUnsigned(values, n);
    return base::hashWords(values.get(), n, n);
}

void Federation::getClockValuation(const Federation* f, double* point, uint8_t* flags)
{
    // Only the first zone is asked for a point; an empty federation or a refusal throws
    // out_of_range.
    if (f->zoneCount == 0 || !f->first->zone.chooseClockValues(point, flags)) {
        throw std::out_of_range("Clock valuation");
    }
}

// ---- Operations on every zone ----------------------------------------------------------

void Federation::delay(Federation*& f)
{
    forEachZone(f, [](ZoneHandle& z) { z.delay(); });
}
void Federation::delayPast(Federation*& f)
{
    forEachZone(f, [](ZoneHandle& z) { z.delayPast(); });
}
void Federation::unconstrainClock(Federation*& f, uint32_t k)
{
    forEachZone(f, [k](ZoneHandle& z) { z.unconstrainClock(k); });
}
void Federation::freeUp(Federation*& f, uint32_t k)
{
    forEachZone(f, [k](ZoneHandle& z) { z.freeUp(k); });
}
void Federation::freeDown(Federation*& f, uint32_t k)
{
    forEachZone(f, [k](ZoneHandle& z) { z.freeDown(k); });
}
void Federation::freeAllUp(Federation*& f)
{
    forEachZone(f, [](ZoneHandle& z) { z.freeAllUp(); });
}
void Federation::freeAllDown(Federation*& f)
{
    forEachZone(f, [](ZoneHandle& z) { z.freeAllDown(); });
}
void Federation::updateValue(Federation*& f, uint32_t x, int32_t value)
{
    forEachZone(f, [=](ZoneHandle& z) { z.updateValue(x, value); });
}
void Federation::copyClock(Federation*& f, uint32_t x, uint32_t y)
{
    // Copying a clock onto itself changes nothing, and skipping it avoids copying a shared list.
    if (x == y) return;
    forEachZone(f, [=](ZoneHandle& z) { z.copyClock(x, y); });
}
void Federation::incrementClock(Federation*& f, uint32_t x, int32_t value)
{
    // Adding 0 changes nothing, so a shared list is not copied.
    if (value == 0) return;
    uint32_t dim = f->dim;
    // Each zone's matrix is made writable through prepareWrite before the increment.
    forEachZone(f, [=](ZoneHandle& z) { dbmIncrementClock(z.prepareWrite(), dim, x, value); });
}
void Federation::updateClock(Federation*& f, uint32_t x, uint32_t y, int32_t value)
{
    // A value of 0 makes x a copy of y, and y equal to x makes it an increment of x; only the
    // general case goes through updateClockFrom.
    if (value == 0) {
        copyClock(f, x, y);
    } else if (x == y) {
        incrementClock(f, x, value);
    } else {
        forEachZone(f, [=](ZoneHandle& z) { z.updateClockFrom(x, y, value); });
    }
}
void Federation::relaxAll(Federation*& f)
{
    forEachZone(f, [](ZoneHandle& z) { z.relaxAll(); });
}
void Federation::relaxUpClock(Federation*& f, uint32_t k)
{
    forEachZone(f, [k](ZoneHandle& z) { z.relaxUpClock(k); });
}
void Federation::relaxDownClock(Federation*& f, uint32_t k)
{
    forEachZone(f, [k](ZoneHandle& z) { z.relaxDownClock(k); });
}
void Federation::extrapolateMax(Federation*& f, const int32_t* max)
{
    forEachZone(f, [max](ZoneHandle& z) { z.extrapolateMax(max); });
}
void Federation::extrapolateMaxFree(Federation*& f, const int32_t* max)
{
    forEachZone(f, [max](ZoneHandle& z) { z.extrapolateMaxFree(max); });
}
void Federation::extrapolateLU(Federation*& f, const int32_t* lower, const int32_t* upper)
{
    forEachZone(f, [=](ZoneHandle& z) { z.extrapolateLU(lower, upper); });
}
void Federation::extrapolateLUSimple(Federation*& f, const int32_t* lower, const int32_t* upper)
{
    forEachZone(f, [=](ZoneHandle& z) { z.extrapolateLUSimple(lower, upper); });
}

void Federation::resize(Federation*& f, const int32_t* map, uint32_t newDim)
{
    if (f->zoneCount == 0) {
        setEmpty(f, newDim);
        return;
    }
    // Below dimension 2 the non-empty federation becomes the single one-dimensional zone.
    if (newDim < 2) {
        assignZone(f, ZoneHandle::oneDimensional());
        return;
    }
    forEachZone(f, [=](ZoneHandle& z) { z.resize(map, newDim); });
    // The dimension is set only after every zone has been resized.
    f->dim = newDim;
}

void Federation::changeClocks(Federation*& f, const uint32_t* sourceBits,
                              const uint32_t* resultBits, std::size_t words, uint32_t* table)
{
    if (base::equalWords(sourceBits, resultBits, words)) return;
    // n is the number of result clocks, one for each set bit of resultBits.
    uint32_t n = countBits(resultBits, words);
    if (f->zoneCount == 0) {
        base::indexSetBits(resultBits, words, table);
        setEmpty(f, n);
        return;
    }
    if (n < 2) {
        assignZone(f, ZoneHandle::oneDimensional());
        // Only entry 0 of the table is written here, for the single clock left.
        table[0] = 0;
        return;
    }
    // One map entry for each bit of the words.
    zones_detail::Scratch<int32_t> map(32 * words);
    dbmShrinkExpandTable(sourceBits, resultBits, words, table, map);
    forEachZone(f, [&](ZoneHandle& z) { z.resize(map, n); });
    f->dim = n;
}

bool Federation::constrain(Federation*& f, uint32_t i, uint32_t j, raw_t bound)
{
    // constrain and the variants below drop each zone the constraints empty and return whether any
    // zone is left.
    return constrainEachZone(f, [=](ZoneHandle& z) { return z.constrain(i, j, bound); });
}

bool Federation::constrainToValue(Federation*& f, uint32_t x, int32_t value)
{
    return constrainEachZone(f, [=](ZoneHandle& z) { return z.constrainToValue(x, value); });
}

bool Federation::constrainArray(Federation*& f, const DbmConstraint* constraints, std::size_t n)
{
    return constrainEachZone(f, [=](ZoneHandle& z) { return z.constrainArray(constraints, n); });
}

bool Federation::constrainIndexed(Federation*& f, const uint32_t* clockIndex,
                                  const DbmConstraint* constraints, std::size_t n)
{
    return constrainEachZone(
        f, [=](ZoneHandle& z) { return z.constrainIndexed(clockIndex, constraints, n); });
}

bool Federation::constrainIndexed(Federation*& f, const uint32_t* clockIndex,
                                  const std::vector<DbmConstraint>& constraints)
{
    return constrainIndexed(f, clockIndex, constraints.data(), constraints.size());
}

bool Federation::constrainIndexed(Federation*& f, const uint32_t* clockIndex,
                                  const std::pair<const DbmConstraint*, std::size_t>& constraints)
{
    return constrainIndexed(f, clockIndex, constraints.first, constraints.second);
}

// ---- Subtraction ------------------------------------------------------------------------

ZoneNode* Federation::splitNode(ZoneNode* node, const raw_t* q, uint32_t dim, const uint32_t* cuts,
                                uint32_t cutCount, uint32_t* count)
{
    // C: the cut constraints that the zone does not satisfy yet.
    ScratchWords open(cutCount == 0 ? 1 : cutCount);
    // size counts the cut constraints q has that the zone does not satisfy yet; the loop below
    // keeps them in open[0..size).
    uint32_t size = 0;
    {
        const raw_t* z = node->zone.bounds();
        for (uint32_t t = 0; t < cutCount; ++t) {
            uint32_t i = dbmPairRow(cuts[t]);
            uint32_t j = dbmPairColumn(cuts[t]);
            // The zone already satisfies a cut whose bound in q is not tighter than its own.
            if (q[i * dim + j] < z[i * dim + j]) open[size++] = cuts[t];
        }
    }
    ZoneNode* pieces = nullptr;
    uint32_t pieceCount = 0;
    // No open cut: the zone satisfies every constraint of q's minimal graph beyond the trivial
    // lower bounds, so it lies inside q and is dropped whole.
    if (size == 0) {
        dropNode(node);
        *count = 0;
        return nullptr;
    }
    for (;;) {
        const raw_t* z = node->zone.bounds();
        uint32_t best = 0;
        // Every finite gap qij - zij of an open cut is negative, so the first finite gap always
        // beats this start; int64_t keeps the difference of raw bounds from overflowing.
        int64_t bestGap = dbmInfinity;
        bool bestInfinite = false;
        bool chosen = false;
        uint32_t t = 0;
        while (t < size) {
            uint32_t i = dbmPairRow(open[t]);
            uint32_t j = dbmPairColumn(open[t]);
            raw_t qij = q[i * dim + j];
            raw_t zij = z[i * dim + j];
            // The zone satisfies the complement of this cut on its own, so it does not meet q; the
            // whole remaining zone survives, together with the pieces cut so far.
            if (dbmRawNegate(qij) >= z[j * dim + i]) {
                // The zone now lies outside q: it survives whole.
                node->next = pieces;
                *count = pieceCount + 1;
                return node;
            }
            // Cuts that tightening made satisfied are removed by moving the last open cut into
            // their place; t stays put so the moved cut is checked too.
            if (!(qij < zij)) {
                open[t] = open[--size];
                if (size == 0) {
                    dropNode(node);
                    *count = pieceCount;
                    return pieces;
                }
                continue;
            }
            // An infinite zone entry is taken first, and once one is found nothing later replaces
            // it. Else the cut whose bound lies furthest below the zone's is taken: for z with
            // 0<=x<=10 and q with 2<=x<=4, the gaps are -6 for x<=4 and -2 for x>=2 (in
            // constants), so x<=4 is cut first.
            if (!bestInfinite) {
                if (zij == dbmInfinity) {
                    best = t;
                    bestInfinite = true;
                    chosen = true;
                } else if (int64_t(qij) - zij < bestGap) {
                    best = t;
                    bestGap = int64_t(qij) - zij;
                    chosen = true;
                }
            }
            ++t;
        }
        assert(chosen);
        (void)chosen;
        uint32_t i = dbmPairRow(open[best]);
        uint32_t j = dbmPairColumn(open[best]);
        // The chosen cut leaves open the same way, by the swap with the last one.
        open[best] = open[--size];
        raw_t qij = q[i * dim + j];
        raw_t complement = dbmRawNegate(qij);
        // With the last open cut, the rest of the zone already satisfies every other cut, so only
        // the complement of this one lies outside q, and the node itself becomes that final piece.
        // In the example the second pass leaves 0<=x<2 beside the piece 4<x<=10.
        if (size == 0) {
            raw_t* w = node->zone.prepareWrite();
            w[j * dim + i] = complement;
            dbmClosePair(w, dim, j, i);
            node->next = pieces;
            *count = pieceCount + 1;
            return node;
        }
        // A piece is a copy of the zone bounded by the complement of the cut, which is the part
        // outside q on this constraint; the zone then keeps the cut itself. The two are disjoint,
        // so every piece returned is disjoint from the others.
        ZoneNode* piece = allocateNode(pieces);
        piece->zone = ZoneHandle::fromMatrix(z, dim);
        raw_t* p = piece->zone.prepareWrite();
        p[j * dim + i] = complement;
        dbmClosePair(p, dim, j, i);
        pieces = piece;
        ++pieceCount;
        raw_t* w = node->zone.prepareWrite();
        w[i * dim + j] = qij;
        dbmClosePair(w, dim, i, j);
    }
}

void Federation::subtractMatrixStep(Federation* f, const raw_t* q, uint32_t dim)
{
    assert(sameDimension(f, dim));
    assert(f->refCount == 1);
    ScratchWords cuts(std::size_t(dim) * dim);
    // With dimension 1 or a q of trivial bounds only, no cut is found; q then covers every zone,
    // and the list is released.
    uint32_t cutCount = dim > 1 ? cutConstraints(q, dim, cuts) : 0;
    if (cutCount == 0) {
        freeList(f->first);
        f->first = nullptr;
        f->zoneCount = 0;
        return;
    }
    ZoneNode* accumulated = nullptr;
    uint32_t count = 0;
    ZoneNode* next;
    for (ZoneNode* node = f->first; node != nullptr; node = next) {
        next = node->next;
        // Zones that do not meet q move to the accumulated list as they are.
        if (!dbmHaveIntersection(node->zone.bounds(), q, dim)) {
            node->next = accumulated;
            accumulated = node;
            ++count;
            continue;
        }
        uint32_t pieceCount;
        ZoneNode* pieces = splitNode(node, q, dim, cuts, cutCount, &pieceCount);
        // New pieces are reduced against the zones kept so far before the lists are joined, so a
        // piece another zone includes is dropped, and the other way round.
        mutualReduce(accumulated, count, pieces, pieceCount);
        accumulated = joinLists(accumulated, count, pieces, pieceCount);
        count += pieceCount;
    }
    f->first = accumulated;
    f->zoneCount = count;
}

void Federation::subtract(Federation*& f, const Federation* other)
{
    assert(sameDimension(f, other));
    if (f->zoneCount == 0 || other->zoneCount == 0) return;
    if (f == other) {
        // Subtracting a federation from itself leaves nothing; walking a list
        // while it is being split would not be safe.
        clear(f);
        return;
    }
    makeExclusive(f);
    // The walk ends as soon as f is empty, as nothing is left to subtract from.
    for (const ZoneNode* o = other->first; o != nullptr && f->zoneCount != 0; o = o->next) {
        subtractMatrixStep(f, o->zone.bounds(), f->dim);
    }
}

void Federation::subtractZone(Federation*& f, const ZoneHandle& zone)
{
    assert(sameDimension(f, zone));
    if (f->zoneCount == 0 || zone.isTag()) return;
    // A non-tag zone of dimension 1 covers every zone of that dimension.
    if (f->dim == 1) {
        clear(f);
        return;
    }
    makeExclusive(f);
    ZoneHandle keep = zone;  // the zone may be one of f's own
    subtractMatrixStep(f, keep.bounds(), f->dim);
}

void Federation::subtractMatrix(Federation*& f, const raw_t* dbm)
{
    if (f->zoneCount == 0) return;
    if (f->dim == 1) {
        clear(f);
        return;
    }
    makeExclusive(f);
    subtractMatrixStep(f, dbm, f->dim);
}

Federation* Federation::fromDifference(const raw_t* a, const raw_t* b, uint32_t dim)
{
    if (dim < 2) return create(dim);
    return zoneMinusMatrix(ZoneHandle::fromMatrix(a, dim), b, dim);
}

// ---- Unions -------------------------------------------------------------------------------

void Federation::mutualReduce(ZoneNode*& x, uint32_t& xCount, ZoneNode*& y, uint32_t& yCount)
{
    ZoneNode** xLink = &x;
    // Each node of x is compared with the nodes of y until y is empty. For x = [A] and y = [B, C],
    // with B in A and A in C: B is dropped, then A is dropped against C, leaving only C.
    while (*xLink != nullptr && y != nullptr) {
        ZoneNode* xn = *xLink;
        bool xDropped = false;
        ZoneNode** yLink = &y;
        while (*yLink != nullptr) {
            ZoneNode* yn = *yLink;
            uint32_t r = xn->zone.relation(yn->zone);
            // The x zone includes the y zone, so the y node goes and the walk over y goes on.
            if (r == dbmSuperset) {
                *yLink = yn->next;
                dropNode(yn);
                --yCount;
            } else if (r == dbmDifferent) {
                yLink = &yn->next;
            } else {
                *xLink = xn->next;
                // For subset or equal, the x node goes and the walk moves on to the next x node;
                // on equality the y copy is the one that stays.
                dropNode(xn);
                --xCount;
                xDropped = true;
                break;
            }
        }
        if (!xDropped) xLink = &xn->next;
    }
}

void Federation::reduce(Federation*& f)
{
    if (f->zoneCount < 2) return;
    makeExclusive(f);
    uint32_t n = f->zoneCount;
    // Matrix pointers are taken in list order and stay valid, since no node is released until the
    // final drop.
    zones_detail::Scratch<const raw_t*, 256> matrices(n);
    zones_detail::Scratch<uint8_t, 256> present(n);
    collectMatrices(f, matrices);
    for (uint32_t t = 0; t < n; ++t) present[t] = 1;
    // An included or equal zone i is marked absent and leaves the inner loop; a zone j that zone i
    // includes is marked absent and skipped later.
    for (uint32_t i = 0; i + 1 < n; ++i) {
        if (!present[i]) continue;
        for (uint32_t j = i + 1; j < n; ++j) {
            if (!present[j]) continue;
            uint32_t r = dbmRelation(matrices[i], matrices[j], f->dim);
            if (r == dbmSuperset) {
                present[j] = 0;
            } else if (r != dbmDifferent) {
                present[i] = 0;
                break;
            }
        }
    }
    uint32_t t = 0;
    // dropNodesIf calls the predicate once for each node in list order, so t follows the positions
    // the flags were set at.
    f->zoneCount -= dropNodesIf(f->first, [&](const ZoneHandle&) { return !present[t++]; });
}

void Federation::unionWith(Federation*& f, const Federation* other)
{
    assert(sameDimension(f, other));
    if (f == other) return;
    // An empty f takes a new reference to other's header instead of copying its zones; other is
    // retained before f is released.
    if (f->zoneCount == 0) {
        Federation* keep = retain(const_cast<Federation*>(other));
        release(f);
        f = keep;
        return;
    }
    if (other->zoneCount == 0) return;
    makeExclusive(f);
    for (const ZoneNode* o = other->first; o != nullptr; o = o->next) {
        // Zones of f included in the other zone are dropped first; the zone is added only when no
        // zone of f strictly includes it.
        if (removeIncludedInMatrix(f, o->zone.bounds(), f->dim)) {
            ZoneNode* node = allocateNode(f->first);
            node->zone = o->zone;
            f->first = node;
            ++f->zoneCount;
        }
    }
}

void Federation::addZone(Federation*& f, const ZoneHandle& zone)
{
    assert(sameDimension(f, zone));
    if (f->zoneCount == 0) {
        assignZone(f, zone);
        return;
    }
    if (zone.isTag()) return;
    makeExclusive(f);
    ZoneHandle keep = zone;  // the zone may be one of f's own
    // On an equal zone in f, that zone is dropped and the new handle added, so the zone is held
    // once.
    if (removeIncludedInMatrix(f, keep.bounds(), f->dim)) {
        ZoneNode* node = allocateNode(f->first);
        node->zone = std::move(keep);
        f->first = node;
        ++f->zoneCount;
    }
}

void Federation::addMatrix(Federation*& f, const raw_t* dbm)
{
    if (f->zoneCount == 0) {
        assignMatrix(f, dbm);
        return;
    }
    makeExclusive(f);
    if (removeIncludedInMatrix(f, dbm, f->dim)) {
        ZoneNode* node = allocateNode(f->first);
        node->zone = ZoneHandle::fromMatrix(dbm, f->dim);
        f->first = node;
        ++f->zoneCount;
    }
}

void Federation::unionReduce(Federation*& f, Federation*& other)
{
    assert(other->zoneCount == 0 || f->dim == other->dim);
    if (other->zoneCount == 0 || f == other) return;
    makeExclusive(f);
    makeExclusive(other);
    // Each list is reduced against the other first, so that the joined list has no zone another
    // includes from the other side; other is left empty.
    mutualReduce(f->first, f->zoneCount, other->first, other->zoneCount);
    f->first = joinLists(f->first, f->zoneCount, other->first, other->zoneCount);
    f->zoneCount += other->zoneCount;
    other->zoneCount = 0;
    other->first = nullptr;
}

void Federation::append(Federation*& f, Federation*& other)
{
    assert(other->zoneCount == 0 || f->dim == other->dim);
    if (other->zoneCount == 0 || f == other) return;
    makeExclusive(f);
    makeExclusive(other);
    f->first = joinLists(f->first, f->zoneCount, other->first, other->zoneCount);
    f->zoneCount += other->zoneCount;
    other->zoneCount = 0;
    other->first = nullptr;
}

bool Federation::removeIncludedInMatrix(Federation*& f, const raw_t* dbm, uint32_t dim)
{
    assert(sameDimension(f, dim));
    makeExclusive(f);
    // A false answer means a zone of f strictly includes dbm, so adding dbm would add nothing.
    // Zones included in dbm, or equal to it, are dropped and leave the answer true: for f =
    // {0<=x<=3} and dbm 0<=x<=5 the zone goes and the answer is true.
    bool answer = true;
    f->zoneCount -= dropNodesIf(f->first, [&](const ZoneHandle& z) {
        uint32_t r = dbmRelation(z.bounds(), dbm, dim);
        if (r == dbmSuperset) answer = false;
        return r == dbmSubset || r == dbmEqual;
    });
    return answer;
}

void Federation::removeIncludedIn(Federation*& f, const Federation* other)
{
    if (other->zoneCount == 0) return;
    makeExclusive(f);
    // Drops each zone of f that some single zone of other includes; a zone that other covers only
    // as a union stays.
    f->zoneCount -= dropNodesIf(
        f->first, [&](const ZoneHandle& z) { return (approxRelationZone(other, z) & 1) != 0; });
}

void Federation::convexHull(Federation*& f)
{
    if (f->zoneCount < 2) return;
    makeExclusive(f);
    ZoneNode* head = f->first;
    // Every later zone is folded into the first one, which alone is kept.
    for (ZoneNode* n = head->next; n != nullptr; n = n->next) head->zone.convexUnion(n->zone);
    freeList(head->next);
    head->next = nullptr;
    f->zoneCount = 1;
}

void Federation::convexUnion(Federation*& f, const Federation* other)
{
    assert(sameDimension(f, other));
    if (other->zoneCount == 0) return;
    // The hull of other is built on a handle copy, so other's header is never changed.
    ZoneHandle hull = other->first->zone;
    for (const ZoneNode* n = other->first->next; n != nullptr; n = n->next) {
        hull.convexUnion(n->zone);
    }
    if (f->zoneCount != 0) {
        makeExclusive(f);
        // Only f's first zone takes in the hull; f's other zones stay as they are.
        f->first->zone.convexUnion(hull);
    } else {
        assignZone(f, hull);
    }
}

void Federation::convexUnionZone(Federation*& f, const ZoneHandle& zone)
{
    assert(sameDimension(f, zone));
    if (zone.isTag()) return;
    if (f->zoneCount != 0) {
        makeExclusive(f);
        f->first->zone.convexUnion(zone);
    } else {
        assignZone(f, zone);
    }
}

void Federation::convexUnionMatrix(Federation*& f, const raw_t* dbm)
{
    if (f->zoneCount != 0) {
        makeExclusive(f);
        f->first->zone.convexUnionMatrix(dbm);
    } else {
        assignMatrix(f, dbm);
    }
}

// ---- Intersections ----------------------------------------------------------------------------

void Federation::intersectZoneInPlace(Federation* f, const ZoneHandle& zone)
{
    assert(sameDimension(f, zone));
    ZoneHandle keep = zone;  // the zone may be one of f's own
    intersectListInPlace(f->first, f->zoneCount, keep.bounds(), f->dim, &keep);
}

void Federation::intersectMatrixInPlace(Federation* f, const raw_t* dbm)
{
    intersectListInPlace(f->first, f->zoneCount, dbm, f->dim, nullptr);
}

void Federation::intersectZone(Federation*& f, const ZoneHandle& zone)
{
    assert(sameDimension(f, zone));
    if (zone.isTag()) {
        clear(f);
        return;
    }
    if (f->zoneCount == 0) return;
    makeExclusive(f);
    intersectZoneInPlace(f, zone);
}

void Federation::intersectMatrix(Federation*& f, const raw_t* dbm)
{
    if (f->zoneCount == 0) return;
    makeExclusive(f);
    intersectMatrixInPlace(f, dbm);
}

void Federation::intersect(Federation*& f, const Federation* other)
{
    assert(sameDimension(f, other));
    if (other->zoneCount == 0) {
        clear(f);
        return;
    }
    if (f->zoneCount == 0 || f == other) return;
    makeExclusive(f);
    ZoneNode* accumulated = nullptr;
    uint32_t count = 0;
    // Every zone of other but the first gets its own copy of f's list, made before f's list is
    // changed; each intersection is reduced into the running result.
    for (const ZoneNode* o = other->first->next; o != nullptr; o = o->next) {
        ZoneNode* part = copyList(f->first, nullptr);
        uint32_t partCount = f->zoneCount;
        intersectListInPlace(part, partCount, o->zone.bounds(), f->dim, &o->zone);
        mutualReduce(accumulated, count, part, partCount);
        accumulated = joinLists(accumulated, count, part, partCount);
        count += partCount;
    }
    // f's own nodes are intersected with other's first zone last, since that intersection changes
    // them in place.
    intersectZoneInPlace(f, other->first->zone);
    // The two results are reduced against each other and joined, giving the union of f's zones
    // intersected with every zone of other.
    mutualReduce(f->first, f->zoneCount, accumulated, count);
    f->first = joinLists(f->first, f->zoneCount, accumulated, count);
    f->zoneCount += count;
}

// ---- Zone handles against federations ------------------------------------------------------

bool zoneIntersectsFederation(const ZoneHandle& zone, const Federation* federation)
{
    assert(Federation::sameDimension(federation, zone));
    if (zone.isTag()) return false;
    for (const ZoneNode* n = federation->first; n != nullptr; n = n->next) {
        if (dbmHaveIntersection(zone.bounds(), n->zone.bounds(), zone.dim())) return true;
    }
    return false;
}

bool zoneIsSubsetOfFederation(const ZoneHandle& zone, const Federation* federation)
{
    assert(Federation::sameDimension(federation, zone));
    if (zone.isTag()) return true;
    if (federation->zoneCount == 0) return false;
    if (dbmIsSubsetEq(zone.bounds(), federation->first->zone.bounds(), zone.dim())) return true;
    if (federation->zoneCount == 1) return false;
    FederationRef rest(zone.dim());
    Federation::assignZone(rest.get(), zone);
    Federation::subtract(rest.get(), federation);
    return rest->zoneCount == 0;
}

void zoneConvexUnionFederation(ZoneHandle& zone, const Federation* federation)
{
    assert(Federation::sameDimension(federation, zone.dim()));
    uint32_t d = zone.dim();
    const ZoneNode* n = federation->first;
    // Tag handles are replaced by the federation's zones until a non-tag one is taken; the rest
    // are united into it.
    for (; n != nullptr && zone.isTag(); n = n->next) zone = n->zone;
    for (; n != nullptr; n = n->next) zone.uniteWithMatrix(n->zone.bounds(), d);
}

Federation* zoneMinusMatrix(const ZoneHandle& zone, const raw_t* dbm, uint32_t dim)
{
    assert(zone.isTag() || zone.dim() == dim);
    // A tag zone, or dimension 0 or 1, leaves nothing.
    if (zone.isTag() || dim <= 1) return Federation::create(dim);
    // A zone that does not meet the matrix comes back whole, in a new one-zone federation.
    if (!dbmHaveIntersection(zone.bounds(), dbm, dim)) {
        ZoneNode* node = Federation::allocateNode(nullptr);
        node->zone = zone;
        return Federation::allocateHeader(dim, 1, node);
    }
    ScratchWords cuts(std::size_t(dim) * dim);
    uint32_t cutCount = cutConstraints(dbm, dim, cuts);
    // A matrix with no cut covers the zone.
    if (cutCount == 0) return Federation::create(dim);
    ZoneNode* node = Federation::allocateNode(nullptr);
    node->zone = zone;
    uint32_t count;
    // splitNode returns the pieces outside the matrix and their count, which become the new
    // federation's list.
    ZoneNode* pieces = Federation::splitNode(node, dbm, dim, cuts, cutCount, &count);
    return Federation::allocateHeader(dim, count, pieces);
}
