// Federations: list operations, assignment, per-zone operations and the
// small tests, each checked on explicit one- and two-clock zones.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "zone_test_support.h"
#include "zones/encoded.h"
#include "zones/federation.h"

using zone_test::Matrix;

namespace {

// Builds the 2x2 bounds of a one-clock zone with the reference clock first. Entry 1 holds the
// negated lower bound and entry 2 the upper bound. A negative upper means no upper bound, so
// closed(2, 3) is 2 <= x <= 3 and closed(5, -1) is x >= 5. Both diagonal entries are dbmLeZero.
Matrix closed(int lower, int upper)
{
    return {dbmLeZero, dbmRawLe(-lower), upper < 0 ? dbmInfinity : dbmRawLe(upper), dbmLeZero};
}

// Builds a federation whose list follows the vector's order, with one node per matrix and
// zoneCount equal to zones.size(). The header goes straight to FederationRef::adopt.
FederationRef federationOf(uint32_t dim, const std::vector<Matrix>& zones)
{
    ZoneNode* list = nullptr;
    // allocateNode(list) puts the new node in front of list. Walking the vector from the back
    // therefore leaves the first matrix at the head, and the tests' expected lists rely on that
    // order.
    for (auto it = zones.rbegin(); it != zones.rend(); ++it) {
        list = Federation::allocateNode(list);
        list->zone = ZoneHandle::fromMatrix(it->data(), dim);
    }
    return FederationRef::adopt(Federation::allocateHeader(dim, uint32_t(zones.size()), list));
}

// Copies each zone's dim*dim bounds in list order, so a test can compare a whole federation by
// value and order against a Zones literal.
std::vector<Matrix> zonesOf(const Federation* f)
{
    std::vector<Matrix> zones;
    for (const ZoneNode* n = f->first; n != nullptr; n = n->next) {
        const raw_t* b = n->zone.bounds();
        zones.emplace_back(b, b + std::size_t(f->dim) * f->dim);
    }
    // Catches a header whose count has drifted from the length of its list.
    EXPECT_EQ(zones.size(), f->zoneCount);
    return zones;
}

using Zones = std::vector<Matrix>;

}  // namespace

// copyList walks the source and puts each copy in front of the given tail. The copies come out
// reversed, with the tail's own zone kept last.
TEST(FederationLists, CopyListReversesAndReferencesEveryZone)
{
    FederationRef f = federationOf(2, {closed(0, 1), closed(2, 3), closed(4, 5)});
    ZoneNode* tail = Federation::allocateNode(nullptr);
    tail->zone = ZoneHandle::fromMatrix(closed(9, 9).data(), 2);
    ZoneNode* copy = Federation::copyList(f->first, tail);
    std::vector<Matrix> got;
    for (ZoneNode* n = copy; n != nullptr; n = n->next) {
        // Four entries, since every zone here has dimension 2.
        got.emplace_back(n->zone.bounds(), n->zone.bounds() + 4);
    }
    EXPECT_EQ(got, (Zones{closed(4, 5), closed(2, 3), closed(0, 1), closed(9, 9)}));
    // The copied node shares the source zone instead of duplicating it, so the head zone's use
    // count rises to 2. It falls back to 1 once freeList releases the copy.
    EXPECT_EQ(f->first->zone.useCount(), 2u);
    Federation::freeList(copy);
    EXPECT_EQ(f->first->zone.useCount(), 1u);
}

// concat returns whichever list is non-null. When both are present it links b after the last node
// of a and returns a.
TEST(FederationLists, ConcatWalksTheFirstList)
{
    ZoneNode* a = Federation::allocateNode(Federation::allocateNode(nullptr));
    ZoneNode* b = Federation::allocateNode(nullptr);
    EXPECT_EQ(ZoneNode::concat(a, nullptr), a);
    EXPECT_EQ(ZoneNode::concat(nullptr, b), b);
    EXPECT_EQ(ZoneNode::concat(a, b), a);
    // a has two nodes, so b must now hang off the second one.
    EXPECT_EQ(a->next->next, b);
    // b is linked into a by now, so this one call frees all three nodes.
    Federation::freeList(a);
}

TEST(FederationLists, DetachAttachPushAndRemove)
{
    FederationRef f = federationOf(2, {closed(0, 1), closed(2, 3)});
    // The second reference makes the header shared, so the detach below has to work on a copy that
    // holder does not see.
    FederationRef holder = f;
    ZoneNode* nodes[4];
    // The array only needs room for zoneCount nodes; four leaves slack. The call hands over both
    // nodes and leaves f with none.
    EXPECT_EQ(Federation::detachNodes(f.get(), nodes), 2u);
    EXPECT_EQ(f->zoneCount, 0u);
    EXPECT_EQ(zonesOf(holder.get()).size(), 2u);  // the other holder keeps its list
    // The copy made for the change lists the zones reversed.
    EXPECT_EQ(Matrix(nodes[0]->zone.bounds(), nodes[0]->zone.bounds() + 4), closed(2, 3));
    // Swapping undoes the reversal from the copy. attachNodes links the nodes in array order, so
    // the result matches the original list.
    std::swap(nodes[0], nodes[1]);
    Federation::attachNodes(f.get(), nodes, 2);
    EXPECT_EQ(zonesOf(f.get()), (Zones{closed(0, 1), closed(2, 3)}));

    ZoneNode* pushed = Federation::allocateNode(nullptr);
    // An empty zone is pushed deliberately so that hasEmptyZone has something to find and
    // removeEmpty something to drop.
    pushed->zone = ZoneHandle::emptyZone(2);
    Federation::pushNode(f.get(), pushed);
    EXPECT_TRUE(Federation::hasEmptyZone(f.get()));
    Federation::removeEmpty(f.get());
    EXPECT_FALSE(Federation::hasEmptyZone(f.get()));
    EXPECT_EQ(f->zoneCount, 2u);
    // A zone's word identifies it. The first removal finds the second node and returns true. The
    // repeat finds nothing and returns false.
    uintptr_t word = f->first->next->zone.word();
    EXPECT_TRUE(Federation::removeZone(f.get(), word));
    EXPECT_FALSE(Federation::removeZone(f.get(), word));
    EXPECT_EQ(zonesOf(f.get()), (Zones{closed(0, 1)}));
    // An empty dimension-2 federation detaches no nodes.
    FederationRef empty(2);
    EXPECT_EQ(Federation::detachNodes(empty.get(), nodes), 0u);
}

TEST(FederationLists, AssignmentAndClearing)
{
    FederationRef f = federationOf(2, {closed(0, 1), closed(2, 3)});
    FederationRef holder = f;
    // Clearing empties the list but keeps the dimension, and the other holder still sees both
    // zones.
    Federation::clear(f.get());
    EXPECT_EQ(f->zoneCount, 0u);
    EXPECT_EQ(f->dim, 2u);
    EXPECT_EQ(holder->zoneCount, 2u);

    Federation::assignZone(f.get(), ZoneHandle::fromMatrix(closed(1, 4).data(), 2));
    EXPECT_EQ(zonesOf(f.get()), (Zones{closed(1, 4)}));
    // Assigning an empty zone leaves no zones, yet the federation takes the zone's dimension 3.
    Federation::assignZone(f.get(), ZoneHandle::emptyZone(3));
    EXPECT_EQ(f->zoneCount, 0u);
    EXPECT_EQ(f->dim, 3u);
    // The dimension is set back to 2 first, because assignMatrix reads a matrix of the
    // federation's own dimension and the one passed is 2x2.
    Federation::setEmpty(f.get(), 2);
    Federation::assignMatrix(f.get(), closed(5, 6).data());
    EXPECT_EQ(zonesOf(f.get()), (Zones{closed(5, 6)}));
    // The other holder can be reassigned on its own; it ends with just closed(7, 8).
    Federation::assignMatrix(holder.get(), closed(7, 8).data());
    EXPECT_EQ(zonesOf(holder.get()), (Zones{closed(7, 8)}));

    Federation::setInit(f.get());
    EXPECT_EQ(zonesOf(f.get()), (Zones{zone_test::initialZone(2)}));
    uintptr_t initial = f->first->zone.word();
    // When the single zone already is the initial zone, setInit keeps that very zone rather than
    // building a new one.
    Federation::setInit(f.get());  // already initial: the same zone
    EXPECT_EQ(f->first->zone.word(), initial);
    Federation::setZero(f.get());
    // The zero zone is compared as its raw entries.
    EXPECT_EQ(zonesOf(f.get()), (Zones{Matrix{1, 1, 1, 1}}));
    FederationRef one(1);
    Federation::setInit(one.get());
    // With one clock the initial zone is the shared oneDimensional zone, checked by word.
    EXPECT_EQ(one->first->zone.word(), ZoneHandle::oneDimensional().word());
}

TEST(FederationLists, AddZoneDropsIncludedZones)
{
    struct Case {
        const char* name;
        Zones from;
        Matrix added;
        Zones expected;
    };
    // Each case runs through both addZone and addMatrix, which must agree. An added zone included
    // in an existing one is not added. Zones it includes are dropped, while the others stay after
    // it. A zone disjoint from all goes to the head.
    const Case cases[] = {
        {"into an empty federation", {}, closed(1, 2), {closed(1, 2)}},
        {"included in a zone: not added", {closed(0, 5)}, closed(1, 2), {closed(0, 5)}},
        {"equal to a zone: replaces it",
         {closed(0, 5), closed(7, 8)},
         closed(0, 5),
         {closed(0, 5), closed(7, 8)}},
        {"including zones: they go",
         {closed(1, 2), closed(7, 8), closed(3, 4)},
         closed(0, 5),
         {closed(0, 5), closed(7, 8)}},
        {"disjoint: put at the head", {closed(1, 2)}, closed(3, 4), {closed(3, 4), closed(1, 2)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FederationRef byZone = federationOf(2, c.from);
        Federation::addZone(byZone.get(), ZoneHandle::fromMatrix(c.added.data(), 2));
        EXPECT_EQ(zonesOf(byZone.get()), c.expected);
        FederationRef byMatrix = federationOf(2, c.from);
        Federation::addMatrix(byMatrix.get(), c.added.data());
        EXPECT_EQ(zonesOf(byMatrix.get()), c.expected);
    }
    FederationRef f = federationOf(2, {closed(0, 5), closed(7, 8)});
    // Neither zone lies inside closed(1, 2), so nothing is removed and the result is false.
    // closed(7, 8) lies inside closed(6, 9) and is removed.
    EXPECT_FALSE(Federation::removeIncludedInMatrix(f.get(), closed(1, 2).data(), 2));
    EXPECT_TRUE(Federation::removeIncludedInMatrix(f.get(), closed(6, 9).data(), 2));
    EXPECT_EQ(zonesOf(f.get()), (Zones{closed(0, 5)}));
}

TEST(FederationLists, ConvexUnionsAndHull)
{
    FederationRef f = federationOf(2, {closed(1, 2), closed(5, 6), closed(3, 4)});
    FederationRef holder = f;
    // The hull spans from the smallest lower bound to the largest upper bound, here 1 to 6. Only
    // f's copy changes.
    Federation::convexHull(f.get());
    EXPECT_EQ(zonesOf(f.get()), (Zones{closed(1, 6)}));
    EXPECT_EQ(holder->zoneCount, 3u);
    FederationRef g = federationOf(2, {closed(2, 3), closed(8, 9)});
    FederationRef h = federationOf(2, {closed(4, 5), closed(0, 1)});
    // The expected result equals adding h's hull closed(0, 5) to g. That hull swallows closed(2,
    // 3) and leaves the disjoint closed(8, 9).
    Federation::convexUnion(g.get(), h.get());
    EXPECT_EQ(zonesOf(g.get()), (Zones{closed(0, 5), closed(8, 9)}));
    FederationRef empty(2);
    // On an empty federation the result is just h's hull.
    Federation::convexUnion(empty.get(), h.get());
    EXPECT_EQ(zonesOf(empty.get()), (Zones{closed(0, 5)}));
    // The matrix is merged into closed(0, 5), giving closed(0, 7), while closed(8, 9) stays apart.
    Federation::convexUnionMatrix(g.get(), closed(6, 7).data());
    EXPECT_EQ(zonesOf(g.get()), (Zones{closed(0, 7), closed(8, 9)}));
    // An empty zone changes nothing.
    Federation::convexUnionZone(g.get(), ZoneHandle::emptyZone(2));
    EXPECT_EQ(zonesOf(g.get()).size(), 2u);

    ZoneHandle hull = ZoneHandle::emptyZone(2);
    // Folding holder's three zones into an empty zone yields their hull, the same closed(1, 6) as
    // convexHull.
    zoneConvexUnionFederation(hull, holder.get());
    EXPECT_EQ(Matrix(hull.bounds(), hull.bounds() + 4), closed(1, 6));

    // A zone meets the federation when it meets one of its zones; the gaps
    // between them meet nothing, and neither does the empty zone.
    EXPECT_TRUE(
        zoneIntersectsFederation(ZoneHandle::fromMatrix(closed(2, 3).data(), 2), holder.get()));
    // The hull covers the gaps but also meets each zone.
    EXPECT_TRUE(zoneIntersectsFederation(hull, holder.get()));
    FederationRef gaps = federationOf(2, {closed(0, 1), closed(4, 5)});
    EXPECT_FALSE(
        zoneIntersectsFederation(ZoneHandle::fromMatrix(closed(2, 3).data(), 2), gaps.get()));
    EXPECT_FALSE(zoneIntersectsFederation(ZoneHandle::emptyZone(2), holder.get()));
}

TEST(FederationLists, IntersectionWithAZoneTakesItOnce)
{
    // Two shared zones that both include the intersected zone: the first
    // takes the zone itself, the second disappears.
    FederationRef f = federationOf(2, {closed(0, 9), closed(1, 8), closed(7, 9)});
    // Holding extra handles to every zone makes each of them shared, so intersectZone cannot
    // change them in place.
    std::vector<ZoneHandle> keep;
    for (ZoneNode* n = f->first; n != nullptr; n = n->next) keep.push_back(n->zone);
    ZoneHandle h = ZoneHandle::fromMatrix(closed(2, 3).data(), 2);
    // closed(7, 9) misses 2..3 and goes. The two zones that include closed(2, 3) leave a single
    // zone, and that zone is h itself.
    Federation::intersectZone(f.get(), h);
    EXPECT_EQ(zonesOf(f.get()), (Zones{closed(2, 3)}));
    EXPECT_EQ(f->first->zone.word(), h.word());
    // Zones held alone are intersected in place, each on its own.
    FederationRef alone = federationOf(2, {closed(0, 9), closed(1, 8), closed(7, 9)});
    Federation::intersectZone(alone.get(), h);
    EXPECT_EQ(zonesOf(alone.get()), (Zones{closed(2, 3), closed(2, 3)}));
    EXPECT_NE(alone->first->zone.word(), h.word());
    FederationRef g = federationOf(2, {closed(0, 4), closed(6, 9)});
    // Each zone is clipped on its own: 0..4 gives 3..4 and 6..9 gives 6..7.
    Federation::intersectMatrix(g.get(), closed(3, 7).data());
    EXPECT_EQ(zonesOf(g.get()), (Zones{closed(3, 4), closed(6, 7)}));
    // Intersecting with an empty zone leaves no zones.
    Federation::intersectZone(g.get(), ZoneHandle::emptyZone(2));
    EXPECT_EQ(g->zoneCount, 0u);
}

TEST(FederationLists, SmallTests)
{
    // The federation holds 1 <= x <= 2 and x >= 5, leaving a gap over the open interval (2, 5).
    FederationRef f = federationOf(2, {closed(1, 2), closed(5, -1)});
    ZoneHandle inside = ZoneHandle::fromMatrix(closed(1, 2).data(), 2);
    // Entry 0 of each point is the reference clock and entry 1 the clock's value.
    int32_t point3[2] = {0, 3};
    int32_t point6[2] = {0, 6};
    double real[2] = {0, 1.5};
    struct Case {
        const char* name;
        bool got;
        bool expected;
    };
    // containsMatrix and containsZone compare contents, and a matrix of another dimension is
    // refused. containsHandle matches only the node's own handle, so an equal block is not found.
    // canSatisfy fails for x <= 0 and x < 1 because every zone needs x >= 1, and x <= 1 holds at x
    // = 1. closed(6, 7) lies in x >= 5. Everything lies in x >= 0 but not in 0..9, because x >= 5
    // is unbounded.
    const Case cases[] = {
        {"containsMatrix", Federation::containsMatrix(f.get(), closed(1, 2).data(), 2), true},
        {"containsMatrix of another dimension",
         Federation::containsMatrix(f.get(), closed(1, 2).data(), 3), false},
        {"containsHandle of an equal block", Federation::containsHandle(f.get(), inside), false},
        {"containsHandle of the node's own", Federation::containsHandle(f.get(), f->first->zone),
         true},
        {"containsZone", Federation::containsZone(f.get(), inside), true},
        {"containsZone of a tag", Federation::containsZone(f.get(), ZoneHandle::emptyZone(2)),
         true},
        {"int point between zones", Federation::containsIntPoint(f.get(), point3, 2), false},
        {"int point in the unbounded zone", Federation::containsIntPoint(f.get(), point6, 2), true},
        {"real point", Federation::containsRealPoint(f.get(), real, 2), true},
        {"isUnbounded", Federation::isUnbounded(f.get()), true},
        {"canSatisfy x <= 0", Federation::canSatisfy(f.get(), 1, 0, dbmRawLe(0)), false},
        {"canSatisfy x <= 1", Federation::canSatisfy(f.get(), 1, 0, dbmRawLe(1)), true},
        {"canSatisfy x < 1", Federation::canSatisfy(f.get(), 1, 0, dbmRawLt(1)), false},
        {"intersects",
         Federation::intersects(f.get(), ZoneHandle::fromMatrix(closed(2, 3).data(), 2)), true},
        {"intersects a gap",
         Federation::intersects(f.get(), ZoneHandle::fromMatrix(closed(3, 4).data(), 2)), false},
        {"approxContainsMatrix", Federation::approxContainsMatrix(f.get(), closed(6, 7).data(), 2),
         true},
        {"approxContainsZone of a tag",
         Federation::approxContainsZone(f.get(), ZoneHandle::emptyZone(2)), true},
        {"isSubsetEqMatrix", Federation::isSubsetEqMatrix(f.get(), closed(0, -1).data(), 2), true},
        {"isIncludedInMatrix", Federation::isIncludedInMatrix(f.get(), closed(0, 9).data(), 2),
         false},
        {"isSubsetEqZone of a tag", Federation::isSubsetEqZone(f.get(), ZoneHandle::emptyZone(2)),
         false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.name;

    // The relation results are checked as raw codes. A zone of another dimension gives 0 from both
    // approximate forms.
    EXPECT_EQ(Federation::approxRelationZone(f.get(), inside), 1u);
    EXPECT_EQ(Federation::approxRelationZone(f.get(), ZoneHandle::emptyZone(3)), 0u);
    FederationRef empty(2);
    EXPECT_EQ(Federation::approxRelationZone(empty.get(), ZoneHandle::emptyZone(2)), 3u);
    EXPECT_EQ(Federation::approxRelationZone(empty.get(), inside), 2u);
    EXPECT_EQ(Federation::approxRelationMatrixDim(f.get(), closed(0, 9).data(), 3), 0u);
    EXPECT_EQ(Federation::relationZone(f.get(), inside), 1u);
    EXPECT_EQ(Federation::relationMatrix(f.get(), closed(0, -1).data(), 2), 2u);
    // Neither half covers 0..2 alone, yet together they do. The exact relationMatrix has to see
    // this through the union.
    FederationRef halves = federationOf(2, {closed(0, 1), closed(1, 2)});
    EXPECT_EQ(Federation::relationMatrix(halves.get(), closed(0, 2).data(), 2), 3u);

    const raw_t* matrices[2];
    // Writes one pointer per zone in list order, with no copying. The array must hold zoneCount
    // entries.
    Federation::collectMatrices(f.get(), matrices);
    EXPECT_EQ(matrices[0], f->first->zone.bounds());
    EXPECT_EQ(matrices[1], f->first->next->zone.bounds());
}

TEST(FederationLists, PerZoneOperationsKeepTheOtherHolder)
{
    FederationRef f = federationOf(2, {closed(1, 2), closed(5, 6)});
    FederationRef holder = f;
    // delay drops every upper bound. The copy made for the shared header lists the zones reversed.
    Federation::delay(f.get());
    // The change copies the shared header, which lists the zones reversed.
    EXPECT_EQ(zonesOf(f.get()), (Zones{closed(5, -1), closed(1, -1)}));
    EXPECT_EQ(zonesOf(holder.get()), (Zones{closed(1, 2), closed(5, 6)}));
    // Sets clock 1 to 3 in every zone.
    Federation::updateValue(f.get(), 1, 3);
    EXPECT_EQ(zonesOf(f.get()), (Zones{closed(3, 3), closed(3, 3)}));
    // Adds 2 to clock 1, giving 5 in both zones.
    Federation::incrementClock(f.get(), 1, 2);
    EXPECT_EQ(zonesOf(f.get()), (Zones{closed(5, 5), closed(5, 5)}));
    // Clock 1 becomes itself plus -1, so 5 goes to 4.
    Federation::updateClock(f.get(), 1, 1, -1);
    EXPECT_EQ(zonesOf(f.get()), (Zones{closed(4, 4), closed(4, 4)}));
    FederationRef g = holder;
    // delayPast lowers every lower bound to 0 on g's copy, which is again reversed.
    Federation::delayPast(g.get());
    EXPECT_EQ(zonesOf(g.get()), (Zones{closed(0, 6), closed(0, 2)}));
    // Only the zone 0..6 contains 4, so the result keeps that zone narrowed to 4..4.
    EXPECT_TRUE(Federation::constrainToValue(g.get(), 1, 4));
    EXPECT_EQ(zonesOf(g.get()), (Zones{closed(4, 4)}));

    // Moving the federation to two clocks and back.
    int32_t map[3] = {0, 1, -1};
    FederationRef wide = holder;
    Federation::resize(wide.get(), map, 3);
    EXPECT_EQ(wide->dim, 3u);
    EXPECT_EQ(wide->zoneCount, 2u);
    // Masks of three set bits against two drop back to two clocks. The table is the scratch area
    // the call is given.
    uint32_t from[1] = {0x7}, to[1] = {0x3}, table[32] = {};
    Federation::changeClocks(wide.get(), from, to, 1, table);
    EXPECT_EQ(wide->dim, 2u);
    // The zones come back with their original bounds, in the order reversed by the copy.
    EXPECT_EQ(zonesOf(wide.get()), (Zones{closed(5, 6), closed(1, 2)}));
    uint32_t only0[1] = {0x1};
    // Keeping only clock 0 leaves dimension 1, whose single zone is the shared oneDimensional
    // zone.
    Federation::changeClocks(wide.get(), to, only0, 1, table);
    EXPECT_EQ(wide->dim, 1u);
    EXPECT_EQ(wide->first->zone.word(), ZoneHandle::oneDimensional().word());
}

TEST(FederationLists, EncodedEqualityWithAKnownGraphIsRepeatable)
{
    // The caller's graph loses its trivial lower bounds on the first call;
    // the second call with the same graph and count agrees.
    Matrix m = zone_test::initialZone(4);
    // Two constraints in a four-clock initial zone give the minimal graph two non-trivial edges to
    // encode.
    ASSERT_TRUE(dbmConstrain(m.data(), 4, 1, 2, dbmRawLe(3)));
    ASSERT_TRUE(dbmConstrain(m.data(), 4, 3, 0, dbmRawLt(7)));
    // bits holds the minimal-graph bit matrix that dbmAnalyseMinimalGraph fills; count is its
    // number of edges.
    std::vector<uint32_t> bits(dbmBitMatrixWords(4));
    uint32_t count = dbmAnalyseMinimalGraph(m.data(), 4, bits.data());
    zone_test::RecordingAllocator a;
    // The block comes from the recording allocator so that it can be freed below with the word
    // count recorded at allocation.
    uint32_t* block =
        dbmEncode(m.data(), 4, true, true, &a, zone_test::RecordingAllocator::allocate,
                  zone_test::RecordingAllocator::free, 0);
    // The first call may remove edges from bits and lower count, here to 2. The second call must
    // agree given the reduced graph.
    EXPECT_TRUE(dbmEqualsEncodedMinimal(m.data(), 4, bits.data(), &count, block));
    EXPECT_EQ(count, 2u);
    EXPECT_TRUE(dbmEqualsEncodedMinimal(m.data(), 4, bits.data(), &count, block));
    EXPECT_EQ(count, 2u);
    zone_test::RecordingAllocator::free(block, a.lastWords, &a);
}

TEST(FederationLists, OneFederationAsBothOperands)
{
    // A holder may pass its own federation as the other operand; the list is
    // never walked while it is being changed.
    const Zones zones = {closed(0, 1), closed(3, 4)};
    FederationRef f = federationOf(2, zones);
    // Union, intersection, union-reduce and append with oneself each leave the same two zones in
    // the same order.
    Federation::unionWith(f.get(), f.get());
    EXPECT_EQ(zonesOf(f.get()), zones);
    Federation::intersect(f.get(), f.get());
    EXPECT_EQ(zonesOf(f.get()), zones);
    Federation::unionReduce(f.get(), f.get());
    EXPECT_EQ(zonesOf(f.get()), zones);
    Federation::append(f.get(), f.get());
    EXPECT_EQ(zonesOf(f.get()), zones);
    // Subtracting a federation from itself leaves no zones but keeps dimension 2.
    Federation::subtract(f.get(), f.get());
    EXPECT_EQ(f->zoneCount, 0u);
    EXPECT_EQ(f->dim, 2u);

    // A zone of the federation itself as the operand.
    FederationRef g = federationOf(2, zones);
    // The operand is the node's own handle. Subtracting it removes closed(0, 1), and adding or
    // intersecting with the remaining own zone leaves it unchanged.
    Federation::subtractZone(g.get(), g->first->zone);
    EXPECT_EQ(zonesOf(g.get()), (Zones{closed(3, 4)}));
    Federation::addZone(g.get(), g->first->zone);
    EXPECT_EQ(zonesOf(g.get()), (Zones{closed(3, 4)}));
    Federation::intersectZone(g.get(), g->first->zone);
    EXPECT_EQ(zonesOf(g.get()), (Zones{closed(3, 4)}));
}

#ifndef NDEBUG
// The test exists only when NDEBUG is not defined, since the dimension checks it expects to fire
// are debug checks.
TEST(FederationListsDeathTest, OperandsOfTwoDimensionsAreRefused)
{
    // Two zones of dimension 2 against zones of dimension 3: every binary
    // operation would read the other's matrices with the wrong row length.
    // Empty operands have no dimension to compare and pass.
    const Matrix three = zone_test::initialZone(3);
    struct Case {
        const char* name;
        // std::function lets lambdas of different types share one array.
        std::function<void(FederationRef&, FederationRef&)> call;
    };
    const Case cases[] = {
        {"subtract",
         [](FederationRef& a, FederationRef& b) { Federation::subtract(a.get(), b.get()); }},
        {"intersect",
         [](FederationRef& a, FederationRef& b) { Federation::intersect(a.get(), b.get()); }},
        {"union",
         [](FederationRef& a, FederationRef& b) { Federation::unionWith(a.get(), b.get()); }},
        {"unionReduce",
         [](FederationRef& a, FederationRef& b) { Federation::unionReduce(a.get(), b.get()); }},
        {"isSubsetEq",
         [](FederationRef& a, FederationRef& b) { Federation::isSubsetEq(a.get(), b.get()); }},
        {"zone in federation",
         [](FederationRef& a, FederationRef& b) {
             // Uses a's head zone as the single-zone operand against b.
             zoneIsSubsetOfFederation(a->first->zone, b.get());
         }},
        {"predt", [](FederationRef& a, FederationRef& b) { Federation::predt(a.get(), b.get()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FederationRef two = federationOf(2, {closed(0, 1), closed(3, 4)});
        FederationRef other = federationOf(3, {three});
        // The death message must match either check's text.
        EXPECT_DEATH(c.call(two, other), "sameDimension|dim");
        FederationRef empty(3);
        // An operand with no zones passes against a dimension-2 federation and must not die.
        c.call(two, empty);
    }
}
#endif
