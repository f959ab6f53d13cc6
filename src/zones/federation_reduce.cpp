// Federation reductions (keeping the union with fewer zones) and timed
// predecessors. The reductions work in place on headers their callers hold
// alone; their temporaries are private federations released on return.
#include <algorithm>
#include <cassert>
#include <limits>

#include "zones/federation.h"
#include "zones/scratch.h"

namespace {

// Clearing next first makes freeList release this one node only, not the rest of the chain it was
// linked into.
void dropNode(ZoneNode* node)
{
    node->next = nullptr;
    Federation::freeList(node);
}

// Takes node out of f's list (the node is kept by the caller).
void unlinkNode(Federation* f, ZoneNode* node)
{
    // Walks by pointer to link, so the head and inner nodes are unlinked the same way; the count
    // is decremented to stay equal to the list length.
    for (ZoneNode** link = &f->first; *link != nullptr; link = &(*link)->next) {
        if (*link == node) {
            *link = node->next;
            node->next = nullptr;
            --f->zoneCount;
            return;
        }
    }
    // Reached only when the node is not in f's list; the list and count are then left unchanged.
    assert(false && "node not in list");
}

// The node's zone is released and the node goes back to the pool, so callers read node->next
// beforehand (see following and bNext in mergeReduce).
void removeNode(Federation* f, ZoneNode* node)
{
    unlinkNode(f, node);
    dropNode(node);
}

// Moves every zone of from to the end of to's list.
void appendAtEnd(Federation* to, Federation* from)
{
    // An empty source is left as it is; concat already handles an empty destination. The nodes
    // change owner, so from is left with no zones.
    if (from->zoneCount == 0) return;
    to->first = ZoneNode::concat(to->first, from->first);
    to->zoneCount += from->zoneCount;
    from->first = nullptr;
    from->zoneCount = 0;
}

void pushFront(Federation* f, ZoneNode* node)
{
    // Overwrites node->next, so the node must already be out of any other list.
    node->next = f->first;
    f->first = node;
    ++f->zoneCount;
}

// Whether the closures of two zones meet, with bounds summed so that the sum
// is non-strict when one of them is.
bool touchForMerge(const raw_t* a, const raw_t* b, uint32_t dim)
{
    // Opposite bounds x_i - x_j of one zone and x_j - x_i of the other separate them when their
    // raw sum is at most 0; an infinite bound never separates.
    auto apart = [](raw_t x, raw_t y) {
        if (x == dbmInfinity || y == dbmInfinity) return false;
        return x + y - (x & y & 1) <= 0;
    };
    // Only pairs with i > j are visited, but the two tests together cover both orientations of
    // every pair of clocks, clock 0 included.
    for (uint32_t i = 1; i < dim; ++i) {
        for (uint32_t j = 0; j < i; ++j) {
            if (apart(a[i * dim + j], b[j * dim + i])) return false;
            if (apart(b[i * dim + j], a[j * dim + i])) return false;
        }
    }
    return true;
}

// The same question with both bounds made non-strict.
bool touchForGroup(const raw_t* a, const raw_t* b, uint32_t dim)
{
    // Bit 0 is set on both bounds before comparing, so strictness on either side never decides
    // whether the zones are apart.
    auto apart = [](raw_t x, raw_t y) {
        if (x == dbmInfinity || y == dbmInfinity) return false;
        return dbmRawNegate(x | 1) >= (y | 1);
    };
    for (uint32_t i = 1; i < dim; ++i) {
        for (uint32_t j = 0; j < i; ++j) {
            if (apart(a[i * dim + j], b[j * dim + i])) return false;
            if (apart(b[i * dim + j], a[j * dim + i])) return false;
        }
    }
    return true;
}

// The inclusion flags start true and any entry of one matrix above the other clears them; the
// equality flags record whether some pair of clocks has one or both mirrored entries equal.
struct PairComparison {
    bool aInB = true;
    bool bInA = true;
    bool someEntryEqual = false;
    bool somePairEqual = false;
};

PairComparison comparePairs(const raw_t* a, const raw_t* b, uint32_t dim)
{
    PairComparison c;
    // With at most two clocks there is at most one pair, so the equality flags are forced true and
    // every merge or grouping test downstream is tried.
    if (dim <= 2) {
        c.someEntryEqual = true;
        c.somePairEqual = true;
    }
    for (uint32_t i = 1; i < dim; ++i) {
        for (uint32_t j = 0; j < i; ++j) {
            raw_t aij = a[i * dim + j], aji = a[j * dim + i];
            raw_t bij = b[i * dim + j], bji = b[j * dim + i];
            // Compares raw entries of the off-diagonal pairs only; the diagonal is never read.
            if (aij > bij || aji > bji) c.aInB = false;
            if (bij > aij || bji > aji) c.bInA = false;
            bool first = aij == bij, second = aji == bji;
            if (first || second) c.someEntryEqual = true;
            if (first && second) c.somePairEqual = true;
        }
    }
    return c;
}

// Whether the convex union m of a and b holds nothing but a and b.
bool unionIsExact(const ZoneHandle& m, const ZoneHandle& a, const ZoneHandle& b)
{
    // m minus a minus b is empty exactly when a and b cover m, i.e. the convex union adds no
    // point.
    FederationRef rest(m.dim());
    Federation::assignZone(rest.get(), m);
    Federation::subtractZone(rest.get(), a);
    Federation::subtractZone(rest.get(), b);
    return rest->zoneCount == 0;
}

// The convex union of all zones of f in list order (f not empty).
ZoneHandle hullOf(const Federation* f)
{
    // Copies the first handle; convexUnion then changes only the copy, because shared zones are
    // copied on write, so f's zones stay as they are.
    ZoneHandle hull = f->first->zone;
    for (const ZoneNode* n = f->first->next; n != nullptr; n = n->next) hull.convexUnion(n->zone);
    return hull;
}

// {zone} as a new federation held by the caller.
FederationRef single(const ZoneHandle& zone)
{
    FederationRef f(zone.dim());
    Federation::assignZone(f.get(), zone);
    return f;
}

// The timed predecessor of good (whose delay into the past is goodPast)
// avoiding the convex bad zone: (goodPast minus bad') united with
// ((good meet bad') minus bad) delayed into the past, bad' = bad delayed.
FederationRef predecessorAvoiding(const Federation* good, const Federation* goodPast,
                                  const ZoneHandle& bad)
{
    ZoneHandle badPast = bad;
    badPast.delayPast();
    // meet and result start as extra references to good and goodPast; the operations below make
    // them exclusive first, so the callers' federations are untouched.
    FederationRef meet = FederationRef::adopt(Federation::retain(const_cast<Federation*>(good)));
    Federation::intersectZone(meet.get(), badPast);
    FederationRef result =
        FederationRef::adopt(Federation::retain(const_cast<Federation*>(goodPast)));
    Federation::subtractZone(result.get(), badPast);
    // When good does not meet bad', the second term is empty and is skipped.
    if (meet->zoneCount != 0) {
        Federation::subtractZone(meet.get(), bad);
        Federation::delayPast(meet.get());
        // unionReduce moves meet's zones into result and leaves meet empty.
        Federation::unionReduce(result.get(), meet.get());
    }
    return result;
}

// The piece of a zone on the line of points v - s (every clock moved back by
// s; clock 0 stays 0): the delays s from lo to hi, each end included when
// its bounds are non-strict. Upper bounds of the zone give lo, lower bounds
// give hi; a difference of two clocks does not change along the line, so a
// difference bound that v breaks leaves the piece empty. `delay` is how far
// the zone lets v move back: the least of v_i minus its lower bound, where a
// strict lower bound keeps half a unit.
struct LineSegment {
    // Least delay s that the zone's upper bounds allow.
    long double lo;
    // Greatest delay s that the zone's lower bounds allow.
    long double hi;
    // Delay credited to the zone by the maxDelayPast walk.
    long double delay;
    bool loClosed;
    bool hiClosed;
    // Set when a clock-difference bound is broken or the interval lo..hi holds no point.
    bool empty;
    // Set by maxDelayPast once the walk has taken this zone.
    bool reached;
};

LineSegment lineSegment(const raw_t* m, uint32_t dim, const double* v)
{
    // The tolerance of dbmContainsRealPoint for the bounds between clocks.
    constexpr long double tolerance = 1e-10L;
    // Starts as the whole line with every flag false; each clock narrows lo and hi.
    LineSegment g{-std::numeric_limits<long double>::infinity(),
                  std::numeric_limits<long double>::infinity(),
                  0,
                  false,
                  false,
                  false,
                  false};
    for (uint32_t i = 1; i < dim; ++i) {
        for (uint32_t j = 1; j < dim; ++j) {
            const raw_t b = m[i * dim + j];
            // The diagonal and unbounded entries constrain nothing.
            if (i == j || b == dbmInfinity) continue;
            const long double d = static_cast<long double>(v[i]) - v[j] - dbmRawConstant(b);
            // Example: bound x1 - x2 < 3 with v1 = 5, v2 = 2 gives d = 0, which is above
            // -tolerance, so the piece is empty.
            if (dbmRawIsStrict(b) ? d > -tolerance : d > tolerance) g.empty = true;
        }
        const raw_t upper = m[i * dim];
        if (upper != dbmInfinity) {
            // An upper bound c on clock i needs v_i - s <= c, so s >= v_i - c; with v_i = 5 and c
            // = 3, lo = 2.
            const long double lo = static_cast<long double>(v[i]) - dbmRawConstant(upper);
            // On a tie the strict bound replaces the non-strict one, since it is tighter.
            if (lo > g.lo || (lo == g.lo && dbmRawIsStrict(upper))) {
                g.lo = lo;
                g.loClosed = !dbmRawIsStrict(upper);
            }
        }
        const raw_t lower = m[i];
        // The lower bound entry m[0][i] with constant c needs v_i - s >= -c, so s <= v_i + c; with
        // v_i = 5 and x_i >= 1 (c = -1), hi = 4.
        const long double hi = static_cast<long double>(v[i]) + dbmRawConstant(lower);
        if (hi < g.hi || (hi == g.hi && dbmRawIsStrict(lower))) {
            g.hi = hi;
            g.hiClosed = !dbmRawIsStrict(lower);
        }
        // A strict lower bound keeps half a unit: hi = 4 strict gives delay 3.5.
        const long double delay = hi - (dbmRawIsStrict(lower) ? 0.5L : 0.0L);
        // g.delay starts at 0, so the first clock sets it unconditionally and later clocks only
        // lower it.
        if (i == 1 || delay < g.delay) g.delay = delay;
    }
    // The interval is empty when lo lies above hi, or when they are equal and either end is open.
    if (g.lo > g.hi || (g.lo == g.hi && !(g.loClosed && g.hiClosed))) g.empty = true;
    return g;
}

FederationRef delayedPast(const Federation* f)
{
    // The extra reference lets delayPast copy the header on write, so f itself keeps its zones.
    FederationRef past = FederationRef::adopt(Federation::retain(const_cast<Federation*>(f)));
    Federation::delayPast(past.get());
    return past;
}

}  // namespace

// ---- Reductions -------------------------------------------------------------------

void Federation::reduceExact(Federation*& f)
{
    // With fewer than two zones no zone can be covered by the others.
    if (f->zoneCount < 2) return;
    makeExclusive(f);
    ZoneNode** link = &f->first;
    while (*link != nullptr) {
        ZoneNode* r = *link;
        *link = r->next;
        --f->zoneCount;
        // When the other zones all lie inside r, r alone has the same union, so every other node
        // is freed and r becomes the whole list.
        if (isSubsetEqZone(f, r->zone)) {
            freeList(f->first);
            r->next = nullptr;
            f->first = r;
            f->zoneCount = 1;
            return;
        }
        // r is covered by the union of the rest, so it is dropped without changing the union.
        if (zoneIsSubsetOfFederation(r->zone, f)) {
            dropNode(r);
            // A single remaining zone is not covered by an empty rest, so the loop can stop.
            if (f->zoneCount < 2) return;
            continue;
        }
        // r is put back at its place and the link moves past it, keeping list order.
        r->next = *link;
        *link = r;
        ++f->zoneCount;
        link = &r->next;
    }
}

Federation*& Federation::mergeReduce(Federation*& f)
{
    if (f->zoneCount < 2) return f;
    makeExclusive(f);
    uint32_t dim = f->dim;
    bool merged = false;
    ZoneNode* a = f->first;
    while (a != nullptr) {
        ZoneNode* b = a->next;
        bool aRemoved = false;
        while (b != nullptr) {
            // Only possible after the scan restarts at the head, where a itself is met again.
            if (b == a) {
                b = b->next;
                continue;
            }
            ZoneNode* bNext = b->next;
            const raw_t* za = a->zone.bounds();
            const raw_t* zb = b->zone.bounds();
            if (!touchForMerge(za, zb, dim)) {
                b = bNext;
                continue;
            }
            PairComparison c = comparePairs(za, zb, dim);
            // With dimension 1 there is only clock 0, so touching zones are equal; a is dropped,
            // and the scan goes on with the node that followed it.
            if (dim == 1 || c.aInB) {
                ZoneNode* following = a->next;
                removeNode(f, a);
                a = following;
                aRemoved = true;
                break;
            }
            if (c.bInA) {
                removeNode(f, b);
                b = bNext;
                continue;
            }
            // The cheap equal-pair filter comes before the costly exactness test by subtraction.
            if (c.somePairEqual) {
                ZoneHandle hull = a->zone;
                hull.convexUnion(b->zone);
                if (unionIsExact(hull, a->zone, b->zone)) {
                    a->zone = std::move(hull);
                    removeNode(f, b);
                    merged = true;
                    // a grew, so the scan restarts from the head, since earlier zones may now be
                    // included or mergeable.
                    b = f->first;
                    continue;
                }
            }
            b = bNext;
        }
        if (!aRemoved) a = a->next;
    }
    // A merged zone may now include other zones, so a pairwise inclusion reduction follows.
    if (merged) reduce(f);
    return f;
}

void Federation::complementReduce(Federation*& f)
{
    if (f->zoneCount < 2) return;
    ZoneHandle hull = hullOf(f);
    FederationRef complement = single(hull);
    // complement holds hull minus f; subtracting it from the hull again yields f's union, often in
    // fewer, merged zones.
    subtract(complement.get(), f);
    mergeReduce(complement.get());
    FederationRef rebuilt = single(hull);
    subtract(rebuilt.get(), complement.get());
    mergeReduce(rebuilt.get());
    // The rebuilt zones replace f only when strictly fewer; the swap hands f's old nodes to
    // rebuilt, which frees them on return.
    if (rebuilt->zoneCount < f->zoneCount) {
        makeExclusive(f);
        std::swap(f->first, rebuilt->first);
        std::swap(f->zoneCount, rebuilt->zoneCount);
    }
}

Federation*& Federation::groupReduce(Federation*& f)
{
    if (f->zoneCount < 2) return f;
    makeExclusive(f);
    uint32_t dim = f->dim;
    ZoneNode* previous = nullptr;  // the node before a, null at the head
    ZoneNode* a = f->first;
    // After a is removed, the node now following previous (or the head) is the next to examine.
    auto inPlaceOfA = [&]() { return previous != nullptr ? previous->next : f->first; };
    while (a != nullptr) {
        // group collects zones near a that may be replaced together with a; its zones go back to f
        // when a is replaced or dropped.
        FederationRef group(dim);
        ZoneHandle hull = a->zone;
        bool restart = false;  // a was replaced or must be examined again
        for (ZoneNode* b = a->next; b != nullptr;) {
            ZoneNode* bNext = b->next;
            const raw_t* za = a->zone.bounds();
            const raw_t* zb = b->zone.bounds();
            if (!touchForGroup(za, zb, dim)) {
                b = bNext;
                continue;
            }
            PairComparison c = comparePairs(za, zb, dim);
            // a lies inside b: a is dropped, the zones grouped so far return to f's end, and the
            // scan restarts at a's old place.
            if (dim == 1 || c.aInB) {
                removeNode(f, a);
                appendAtEnd(f, group.get());
                a = inPlaceOfA();
                restart = true;
                break;
            }
            if (c.bInA) {
                removeNode(f, b);
                b = bNext;
                continue;
            }
            if (c.somePairEqual) {
                ZoneHandle merged = a->zone;
                merged.convexUnion(b->zone);
                if (unionIsExact(merged, a->zone, b->zone)) {
                    a->zone = std::move(merged);
                    removeNode(f, b);
                    // a became the exact union of a and b; restart keeps a as it is, so the grown
                    // a is examined again.
                    appendAtEnd(f, group.get());
                    restart = true;
                    break;
                }
            }
            // A zone sharing a bound with a joins the group, moving from f's list to the group's
            // head, and the hull grows to cover it.
            if (c.someEntryEqual || c.somePairEqual) {
                hull.convexUnion(b->zone);
                unlinkNode(f, b);
                pushFront(group.get(), b);
                b = bNext;
                continue;
            }
            b = bNext;
        }
        if (restart) continue;
        // Nothing grouped around a: a is kept and the scan advances.
        if (group->zoneCount == 0) {
            previous = a;
            a = a->next;
            continue;
        }
        // Any later zone already inside the hull also joins the group.
        for (ZoneNode* z = a->next; z != nullptr;) {
            ZoneNode* next = z->next;
            if (dbmIsSubsetEq(z->zone.bounds(), hull.bounds(), dim)) {
                unlinkNode(f, z);
                pushFront(group.get(), z);
            }
            z = next;
        }
        // rest is hull minus a and the group; when empty, the hull alone replaces them.
        FederationRef rest = single(hull);
        subtractZone(rest.get(), a->zone);
        subtract(rest.get(), mergeReduce(group.get()));
        if (rest->zoneCount == 0) {
            // The hull is exactly a and its group.
            a->zone = hull;
            clear(group.get());
            if (f->zoneCount == 1) return f;
            // a now holds the hull and is examined again, since it may absorb further zones.
            continue;
        }
        FederationRef rebuilt = single(hull);
        subtract(rebuilt.get(), mergeReduce(rest.get()));
        mergeReduce(rebuilt.get());
        // The hull rebuilt from its complement replaces a and the group when it needs no more
        // zones than the group; the group's zones are freed with the group.
        if (rebuilt->zoneCount <= group->zoneCount) {
            removeNode(f, a);
            appendAtEnd(f, rebuilt.get());
            a = inPlaceOfA();
            continue;
        }
        // A copy of a's handle joins the group so that reduceExact decides whether a is covered by
        // the grouped zones.
        ZoneNode* own = allocateNode(nullptr);
        own->zone = a->zone;
        pushFront(group.get(), own);
        reduceExact(group.get());
        // The first zone still having a's handle word means a was not covered: the copy is dropped
        // and the rest of the group returns to f; otherwise a is removed.
        if (group->first != nullptr && group->first->zone.word() == a->zone.word()) {
            ZoneNode* first = group->first;
            unlinkNode(group.get(), first);
            dropNode(first);
            appendAtEnd(f, group.get());
            previous = a;
            a = a->next;
        } else {
            removeNode(f, a);
            appendAtEnd(f, group.get());
            a = inPlaceOfA();
        }
    }
    return f;
}

void Federation::partitionReduce(Federation*& f)
{
    // Two zones are handled by groupReduce alone, without the complement step.
    if (f->zoneCount == 2) {
        groupReduce(f);
        return;
    }
    if (f->zoneCount < 2) return;
    makeExclusive(f);
    uint32_t dim = f->dim;
    zones_detail::ScratchMatrix scratch(std::size_t(dim) * dim);
    FederationRef output(dim);
    while (f->zoneCount != 0) {
        FederationRef cluster(dim);
        ZoneNode* seed = f->first;
        unlinkNode(f, seed);
        pushFront(cluster.get(), seed);
        // The cluster grows while it is scanned: each zone meeting k under the relaxed
        // intersection is inserted after k, so it is scanned later, giving a closure under that
        // test.
        for (ZoneNode* k = cluster->first; k != nullptr; k = k->next) {
            ZoneNode* insertAfter = k;
            for (ZoneNode* z = f->first; z != nullptr;) {
                ZoneNode* next = z->next;
                if (dbmRelaxedIntersection(scratch, k->zone.bounds(), z->zone.bounds(), dim)) {
                    unlinkNode(f, z);
                    z->next = insertAfter->next;
                    insertAfter->next = z;
                    ++cluster->zoneCount;
                    insertAfter = z;
                }
                z = next;
            }
        }
        groupReduce(cluster.get());
        complementReduce(cluster.get());
        append(output.get(), cluster.get());
    }
    // The reduced clusters become f's list; f's old list, now empty, leaves with output.
    std::swap(f->first, output->first);
    std::swap(f->zoneCount, output->zoneCount);
}

// ---- Timed predecessors ------------------------------------------------------------------

void Federation::predtZone(Federation*& good, const ZoneHandle& bad)
{
    assert(sameDimension(good, bad));
    // An empty bad zone blocks nothing, so the predecessor is the plain delay into the past.
    if (bad.isTag()) {
        delayPast(good);
        return;
    }
    if (good->zoneCount == 0) return;
    ZoneHandle keep = bad;
    ZoneHandle badPast = bad;
    badPast.delayPast();
    FederationRef meet = FederationRef::adopt(retain(good));
    intersectZone(meet.get(), badPast);
    // good becomes its delay into the past minus bad', the first term of predecessorAvoiding,
    // built in good itself.
    delayPast(good);
    subtractZone(good, badPast);
    if (meet->zoneCount != 0) {
        subtractZone(meet.get(), keep);
        delayPast(meet.get());
        unionReduce(good, meet.get());
    }
}

void Federation::predtMatrix(Federation*& good, const raw_t* bad, uint32_t dim)
{
    assert(sameDimension(good, dim));
    if (good->zoneCount == 0) return;
    ZoneHandle badPast = ZoneHandle::fromMatrix(bad, dim);
    badPast.delayPast();
    FederationRef meet = FederationRef::adopt(retain(good));
    intersectZone(meet.get(), badPast);
    delayPast(good);
    subtractZone(good, badPast);
    if (meet->zoneCount != 0) {
        // Same steps as predtZone, but the last subtraction uses the raw matrix of bad.
        subtractMatrix(meet.get(), bad);
        delayPast(meet.get());
        unionReduce(good, meet.get());
    }
}

void Federation::predt(Federation*& good, const Federation* bad)
{
    assert(sameDimension(good, bad));
    if (bad->zoneCount == 1) {
        ZoneHandle only = bad->first->zone;
        predtZone(good, only);
        return;
    }
    if (bad->zoneCount == 0) {
        delayPast(good);
        return;
    }
    if (good->zoneCount == 0) return;
    // original keeps the unchanged good; the result is the intersection over bad's zones of the
    // predecessor avoiding each zone.
    FederationRef original = FederationRef::adopt(retain(good));
    FederationRef past = delayedPast(good);
    FederationRef result = predecessorAvoiding(original.get(), past.get(), bad->first->zone);
    // Once the result is empty, further intersections cannot refill it.
    for (const ZoneNode* b = bad->first->next; b != nullptr && result->zoneCount != 0;
         b = b->next) {
        FederationRef next = predecessorAvoiding(original.get(), past.get(), b->zone);
        intersect(result.get(), next.get());
    }
    // The result is retained before good is released, so the holder's reference moves to it;
    // original still holds the old good until return.
    Federation* keep = retain(result.get());
    release(good);
    good = keep;
}

bool Federation::isIncludedInPredt(const Federation* p, const Federation* good,
                                   const Federation* bad)
{
    assert(sameDimension(p, good) && sameDimension(good, bad) && sameDimension(p, bad));
    if (p->zoneCount == 0) return true;
    if (good->zoneCount == 0) return false;
    FederationRef past = delayedPast(good);
    // p must lie in good's delay into the past; the approximate test may answer false on a union
    // inclusion.
    if (!(approxRelation(p, past.get()) & dbmSubset)) return false;
    if (bad->zoneCount == 0) return true;
    FederationRef e = predecessorAvoiding(good, past.get(), bad->first->zone);
    // With one bad zone the exact inclusion test decides.
    if (bad->first->next == nullptr) return isSubsetEq(p, e.get());
    // Each approximate test prunes before the costly intersection; only the last test is exact.
    if (!(approxRelation(p, e.get()) & dbmSubset)) return false;
    for (const ZoneNode* b = bad->first->next; b != nullptr; b = b->next) {
        if (e->zoneCount == 0) return false;
        FederationRef e2 = predecessorAvoiding(good, past.get(), b->zone);
        if (!(approxRelation(p, e2.get()) & dbmSubset)) return false;
        intersect(e.get(), e2.get());
    }
    return isSubsetEq(p, e.get());
}

long double Federation::maxDelayPast(const Federation* f, const double* point, uint32_t dim)
{
    // With dimension at most 1 only clock 0 exists and nothing can move.
    if (dim <= 1) return 0;
    assert(sameDimension(f, dim));
    const ZoneNode* z = f->first;
    while (z != nullptr && !z->zone.containsRealPoint(point, dim)) z = z->next;
    if (z == nullptr) return 0;
    // Walk the covered part of the line v - s (s >= 0) from the zone holding
    // v: a zone is reached when its piece of the line meets the part covered
    // so far, and only a reached zone adds its delay. The covered part ends at
    // `end` (included when endClosed); every zone is taken at most once, and
    // the walk stops when no zone extends or joins the covered part.
    zones_detail::Scratch<LineSegment, 64> segments(f->zoneCount);
    uint32_t count = 0;
    uint32_t start = 0;
    for (const ZoneNode* n = f->first; n != nullptr; n = n->next, ++count) {
        if (n == z) start = count;
        // A tag is an empty zone: its segment is marked empty and never joins.
        if (n->zone.isTag()) segments[count].empty = true;
        else segments[count] = lineSegment(n->zone.bounds(), dim, point);
        segments[count].reached = false;
    }
    segments[start].reached = true;
    // The delay is never below 0.
    long double delay = std::max(0.0L, segments[start].delay);
    long double end = segments[start].hi;
    bool endClosed = segments[start].hiClosed;
    // Passes repeat until one joins no zone; each zone is taken at most once, so at most count + 1
    // passes run.
    for (bool joined = true; joined;) {
        joined = false;
        for (uint32_t t = 0; t < count; ++t) {
            LineSegment& r = segments[t];
            // A piece with hi < 0 lies entirely at negative delays, i.e. forward in time.
            if (r.reached || r.empty || r.hi < 0) continue;
            // Joins when its piece starts before the covered end, or at it with either side
            // closed. Example: covered up to 2 closed and a piece from 2 open to 5 join, and the
            // end becomes 5.
            if (!(r.lo < end || (r.lo == end && (r.loClosed || endClosed)))) continue;
            r.reached = true;
            joined = true;
            delay = std::max(delay, r.delay);
            // At an equal end a closed end replaces an open one.
            if (r.hi > end || (r.hi == end && r.hiClosed && !endClosed)) {
                end = r.hi;
                endClosed = r.hiClosed;
            }
        }
    }
    return delay;
}
