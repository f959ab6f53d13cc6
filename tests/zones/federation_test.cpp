// Federations: exact piece orders of subtraction, copy on write of headers,
// and every set operation, reduction and predecessor checked by brute force
// over a grid of rational clock valuations.
#include "zones/federation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>

#include "zone_test_support.h"

namespace federation_test {

using zone_test::Matrix;

namespace {

// A one-clock zone lower ≺ x ≺ upper (upper < 0: no upper bound).
Matrix interval(int lower, bool lowerStrict, int upper, bool upperStrict)
{
    // Row-major 2×2 matrix: entry [0][1] bounds 0 − x by −lower, which is the lower bound on x;
    // entry [1][0] bounds x − 0 by upper. For example, interval(5, true, 10, false) is 5 < x ≤ 10.
    return {dbmLeZero, dbmRaw(-lower, lowerStrict),
            upper < 0 ? dbmInfinity : dbmRaw(upper, upperStrict), dbmLeZero};
}
// Both ends are weak, so closed(3, 5) is 3 ≤ x ≤ 5.
Matrix closed(int lower, int upper) { return interval(lower, false, upper, false); }

// A federation listing the zones in the given order.
FederationRef federationOf(uint32_t dim, const std::vector<Matrix>& zones)
{
    ZoneNode* list = nullptr;
    // Walking the vector backwards and prepending each new node keeps list order equal to vector
    // order. For {A, B}, B's node is made first, then A's node points to it.
    for (auto it = zones.rbegin(); it != zones.rend(); ++it) {
        list = Federation::allocateNode(list);
        // Each node gets its own handle built from a copy of the matrix data, so the caller's
        // vector can go away afterwards.
        list->zone = ZoneHandle::fromMatrix(it->data(), dim);
    }
    // The node count is passed as zoneCount. A copy of the returned reference shows refCount 2, so
    // adopt takes over the header without adding a reference.
    return FederationRef::adopt(Federation::allocateHeader(dim, uint32_t(zones.size()), list));
}

// Returns the federation's zones as matrices in list order, so tests can compare exact piece
// orders with ==.
std::vector<Matrix> zonesOf(const Federation* f)
{
    std::vector<Matrix> zones;
    uint32_t count = 0;
    // The walk ends at federationEnd. It counts the nodes so that a header whose zoneCount
    // disagrees with its list fails the test.
    for (const ZoneNode* n = f->first; n != federationEnd; n = n->next, ++count) {
        // A node must hold a real zone, not a tag, before its bounds are read.
        EXPECT_FALSE(n->zone.isTag());
        const raw_t* b = n->zone.bounds();
        zones.emplace_back(b, b + std::size_t(f->dim) * f->dim);
    }
    EXPECT_EQ(count, f->zoneCount);
    return zones;
}

// The point p is given as numerators over k, with p[0] the reference clock. It is true as soon as
// one zone holds it.
bool contains(const Federation* f, const std::vector<int64_t>& p, int64_t k)
{
    for (const ZoneNode* n = f->first; n != nullptr; n = n->next) {
        if (zone_test::containsScaled(n->zone.bounds(), f->dim, p, k)) return true;
    }
    return false;
}

// The zone count is rng() % maxZones + 1, so with maxZones 4 there are 1 to 4 zones. Each zone's
// last smallZone argument lies between 2 and 2·dim+1.
FederationRef randomFederation(uint32_t dim, std::mt19937& rng, int limit, int maxZones = 4)
{
    std::vector<Matrix> zones;
    int n = int(rng() % maxZones) + 1;
    for (int t = 0; t < n; ++t)
        zones.push_back(zone_test::smallZone(dim, rng, limit, int(2 + rng() % (2 * dim))));
    return federationOf(dim, zones);
}

// This bounds the constants of the random zones. gridFor and reachesAvoiding size their ranges
// from it.
constexpr int kLimit = 2;

// Grid points with denominator k = dim (fine enough to meet every region of
// zones with integer constants), reaching far enough beyond the constants
// (at most kLimit) that every difference of two clocks shows.
const std::vector<std::vector<int64_t>>& gridFor(uint32_t dim)
{
    // One cached grid per dimension, built on first use and shared by every test. The array has
    // six slots, so dim must stay below 6.
    static std::vector<std::vector<int64_t>> grids[6];
    // With kLimit 2 the range argument is 5, and the denominator equals dim.
    if (grids[dim].empty()) grids[dim] = zone_test::scaledGrid(dim, 2 * kLimit + 1, dim);
    return grids[dim];
}

// Checks that f is exactly the set that member describes, on the grid.
void expectSet(const Federation* f, const std::function<bool(const std::vector<int64_t>&)>& member,
               const char* what)
{
    // The grid's denominator is dim, so dim doubles as the scale passed to contains.
    uint32_t dim = f->dim;
    int mismatches = 0;
    for (const auto& p : gridFor(dim)) {
        // The increment sits behind the && and runs only on a mismatch. Every mismatch is counted,
        // but only the first three are reported.
        if (contains(f, p, dim) != member(p) && ++mismatches <= 3) {
            // Only the first two clock numerators are printed. The divisor shown is the grid's
            // denominator.
            ADD_FAILURE() << what << ": point (" << p[1]
                          << (dim > 2 ? ", " + std::to_string(p[2]) : "") << ") / " << dim
                          << " expected " << member(p);
        }
    }
    // The set can be right while a stored matrix is not valid, so each zone is checked as well.
    for (const Matrix& z : zonesOf(f)) EXPECT_TRUE(dbmIsValid(z.data(), dim)) << what;
}

}  // namespace

// ---- Exact piece orders --------------------------------------------------------

TEST(Federation, SubtractionPieceOrders)
{
    // Each case is one subtraction, with its exact expected result in list order.
    struct Case {
        const char* name;
        uint32_t dim;
        std::vector<Matrix> from;
        std::vector<Matrix> subtracted;
        std::vector<Matrix> expected;  // in list order
    };
    // The clock differences are bounded by 10 too, matching the box's own bounds on x and y.
    Matrix box3 = zone_test::initialZone(3);  // 0 <= x <= 10, 0 <= y <= 10
    box3[1 * 3] = dbmRawLe(10);
    box3[2 * 3] = dbmRawLe(10);
    box3[1 * 3 + 2] = dbmRawLe(10);
    box3[2 * 3 + 1] = dbmRawLe(10);
    // Stripe: x ≥ 3 via entry [0][1], x ≤ 5 via [1][0], and x − y ≤ 5 via [1][2], which follows
    // from x ≤ 5 and y ≥ 0.
    Matrix stripe3 = zone_test::initialZone(3);  // 3 <= x <= 5
    stripe3[1] = dbmRawLe(-3);
    stripe3[3] = dbmRawLe(5);
    stripe3[5] = dbmRawLe(5);
    // The expected pieces are the box cut to x < 3 and to x > 5. The ASSERTs stop the test if
    // either constraint leaves nothing.
    Matrix left3 = box3, right3 = box3;
    ASSERT_TRUE(dbmConstrain(left3.data(), 3, 1, 0, dbmRawLt(3)));
    ASSERT_TRUE(dbmConstrain(right3.data(), 3, 0, 1, dbmRawLt(-5)));
    const Case cases[] = {
        {"[0,10] minus [3,5]: the wider cut first, the node first",
         2,
         {closed(0, 10)},
         {closed(3, 5)},
         {interval(0, false, 3, true), interval(5, true, 10, false)}},
        {"x >= 0 minus [3,5]: an unbounded entry is cut first",
         2,
         {interval(0, false, -1, false)},
         {closed(3, 5)},
         {interval(0, false, 3, true), interval(5, true, -1, false)}},
        {"two clocks: the same stripe", 3, {box3}, {stripe3}, {left3, right3}},
        {"disjoint zone: every zone kept, in reverse order",
         2,
         {closed(0, 1), closed(5, 6)},
         {closed(8, 9)},
         {closed(5, 6), closed(0, 1)}},
        {"a zone that includes everything leaves nothing",
         2,
         {closed(0, 1), closed(5, 6)},
         {closed(0, 7)},
         {}},
        {"the initial zone has no cut: nothing is left",
         3,
         {box3, stripe3},
         {zone_test::initialZone(3)},
         {}},
        {"dimension 1: nothing is left", 1, {Matrix{dbmLeZero}}, {Matrix{dbmLeZero}}, {}},
        {"nothing subtracted", 2, {closed(0, 1), closed(5, 6)}, {}, {closed(0, 1), closed(5, 6)}},
        {"two zones subtracted in turn",
         2,
         {closed(0, 10)},
         {closed(3, 5), closed(7, 8)},
         {interval(0, false, 3, true), interval(5, true, 7, true), interval(8, true, 10, false)}},
    };
    // Both federations are built fresh for each case. The subtraction works in place on p, and the
    // dimension must survive even when no zone is left.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FederationRef p = federationOf(c.dim, c.from);
        FederationRef o = federationOf(c.dim, c.subtracted);
        // get() yields the header pointer by reference, so subtract can replace the header, as the
        // sharing test below shows.
        Federation::subtract(p.get(), o.get());
        EXPECT_EQ(zonesOf(p.get()), c.expected);
        EXPECT_EQ(p->dim, c.dim);
    }
}

TEST(Federation, SubtractionKeepsNodesAndReleasesWithTheNeutralTag)
{
    FederationRef p = federationOf(2, {closed(0, 1), closed(5, 6)});
    // Node addresses are taken before the subtraction, to show that a disjoint subtraction reuses
    // the same nodes.
    const ZoneNode* first = p->first;
    const ZoneNode* second = first->next;
    FederationRef o = federationOf(2, {closed(8, 9)});
    Federation::subtract(p.get(), o.get());
    // The two original nodes come back in reversed order, with no new allocation.
    EXPECT_EQ(p->first, second);
    EXPECT_EQ(p->first->next, first);

    // Released nodes hold the tag 3 when they come back from the pool.
    FederationRef all = federationOf(2, {closed(0, 9)});
    // closed(0, 9) covers both zones, so both nodes are released.
    Federation::subtract(p.get(), all.get());
    EXPECT_EQ(p->zoneCount, 0u);
    // A node taken right after the release is expected to hold kEmptyZoneOfDimensionOne. freeList
    // hands it back so the pool is left as found.
    ZoneNode* recycled = Federation::allocateNode(nullptr);
    EXPECT_EQ(recycled->zone.word(), kEmptyZoneOfDimensionOne);
    Federation::freeList(recycled);
}

TEST(Federation, SharedHeadersAreCopiedOnlyBeforeAChange)
{
    FederationRef p = federationOf(2, {closed(0, 1), closed(5, 6)});
    // A second reference shares the header, which raises refCount to 2.
    FederationRef holder = p;
    EXPECT_EQ(p->refCount, 2u);
    // A reference built from a dimension alone is an empty federation of that dimension.
    FederationRef empty(2);
    Federation::subtract(p.get(), empty.get());  // nothing to do: no copy
    EXPECT_EQ(p.get(), holder.get());
    // Subtracting anything from an empty shared federation must also leave its header alone.
    FederationRef emptyFrom(2);
    FederationRef emptyHolder = emptyFrom;
    Federation::subtract(emptyFrom.get(), p.get());
    EXPECT_EQ(emptyFrom.get(), emptyHolder.get());

    // A disjoint subtraction from a shared header: the copy is reversed and
    // the subtraction reverses it back.
    FederationRef o = federationOf(2, {closed(8, 9)});
    // p's header is shared with holder, so the call must copy it first. That is why the pointers
    // differ and holder's count drops back to 1.
    Federation::subtract(p.get(), o.get());
    EXPECT_NE(p.get(), holder.get());
    EXPECT_EQ(zonesOf(p.get()), (std::vector<Matrix>{closed(0, 1), closed(5, 6)}));
    EXPECT_EQ(holder->refCount, 1u);
    // The zones themselves are still shared.
    EXPECT_EQ(p->first->zone.word(), holder->first->zone.word());

    // p now owns its header, so this cut changes only p. holder still lists both original zones.
    FederationRef cut = federationOf(2, {closed(0, 5)});
    Federation::subtract(p.get(), cut.get());
    EXPECT_EQ(zonesOf(p.get()), (std::vector<Matrix>{interval(5, true, 6, false)}));
    EXPECT_EQ(zonesOf(holder.get()), (std::vector<Matrix>{closed(0, 1), closed(5, 6)}));
}

TEST(Federation, UnionsAndRelationsOfSmallCases)
{
    // [1,2] lies inside [0,5], so the union adds nothing and keeps the single zone.
    FederationRef a = federationOf(2, {closed(0, 5)});
    FederationRef b = federationOf(2, {closed(1, 2)});
    Federation::unionWith(a.get(), b.get());
    EXPECT_EQ(zonesOf(a.get()), (std::vector<Matrix>{closed(0, 5)}));
    // With the larger zone second, the result is still the single zone [0,5]; the smaller one is
    // dropped.
    FederationRef c = federationOf(2, {closed(1, 2)});
    FederationRef d = federationOf(2, {closed(0, 5)});
    Federation::unionWith(c.get(), d.get());
    EXPECT_EQ(zonesOf(c.get()), (std::vector<Matrix>{closed(0, 5)}));

    // The halves meet at x = 1 and together equal [0,2].
    FederationRef halves = federationOf(2, {closed(0, 1), closed(1, 2)});
    FederationRef whole = federationOf(2, {closed(0, 2)});
    // Bit 2 means the first argument is included in the second, and bit 1 the reverse; 3 means
    // equal sets.
    EXPECT_EQ(Federation::approxRelation(halves.get(), whole.get()), 2u);
    EXPECT_EQ(Federation::relation(whole.get(), halves.get()), 3u);
    // The approximate test reports only halves ⊆ whole here, although relation finds the sets
    // equal.
    EXPECT_EQ(Federation::approxRelation(whole.get(), halves.get()), 1u);
    EXPECT_EQ(Federation::relation(halves.get(), halves.get()), 3u);
    FederationRef empty(2);
    // The empty federation lies in every federation of its dimension.
    EXPECT_EQ(Federation::approxRelation(empty.get(), whole.get()), 2u);
    EXPECT_EQ(Federation::approxRelation(whole.get(), empty.get()), 1u);
    FederationRef other(3);
    // Federations of different dimensions are never related.
    EXPECT_EQ(Federation::relation(whole.get(), other.get()), 0u);

    FederationRef swapped = federationOf(2, {closed(1, 2), closed(0, 1)});
    // The hash ignores list order but not the zones themselves; the empty federation hashes to 0.
    EXPECT_EQ(Federation::hash(halves.get()), Federation::hash(swapped.get()));
    EXPECT_NE(Federation::hash(halves.get()), Federation::hash(whole.get()));
    EXPECT_EQ(Federation::hash(empty.get()), 0u);
}

TEST(Federation, ConstrainingEveryZoneAwayLeavesAnEmptyFederation)
{
    FederationRef f = federationOf(2, {closed(3, 5), closed(7, 9)});
    // holder keeps the original header, so the constraint works on a copy.
    FederationRef holder = f;
    // x ≤ 2 removes both zones, so the call returns false. The header keeps its dimension with no
    // nodes left.
    EXPECT_FALSE(Federation::constrain(f.get(), 1, 0, dbmRawLe(2)));
    EXPECT_EQ(f->zoneCount, 0u);
    EXPECT_EQ(f->first, nullptr);
    EXPECT_EQ(f->dim, 2u);
    EXPECT_EQ(holder->zoneCount, 2u);
    FederationRef g = federationOf(2, {closed(3, 5), closed(7, 9)});
    // x ≤ 6 drops [7,9] entirely and leaves [3,5] unchanged, so the call returns true.
    EXPECT_TRUE(Federation::constrain(g.get(), 1, 0, dbmRawLe(6)));
    EXPECT_EQ(zonesOf(g.get()), (std::vector<Matrix>{closed(3, 5)}));
}

TEST(Federation, ClockValuationOfTheFirstZone)
{
    // The point must come from the first listed zone (1,3]; here x = 2, not a point of [7,9].
    FederationRef f = federationOf(2, {interval(1, true, 3, false), closed(7, 9)});
    double point[2];
    Federation::getClockValuation(f.get(), point, nullptr);
    EXPECT_EQ(point[1], 2.0);
    FederationRef empty(2);
    // With no zone to take a point from, the call throws std::out_of_range.
    EXPECT_THROW(Federation::getClockValuation(empty.get(), point, nullptr), std::out_of_range);
}

// ---- Brute force over the grid --------------------------------------------------

TEST(Federation, SetOperationsMatchTheGrid)
{
    std::mt19937 rng(1234);
    for (uint32_t dim = 2; dim <= 4; ++dim) {
        // Dimension 4 has the largest grid, so it gets fewer samples.
        int samples = dim == 4 ? 12 : 40;
        for (int sample = 0; sample < samples; ++sample) {
            SCOPED_TRACE(testing::Message() << "dim " << dim << " sample " << sample);
            FederationRef p = randomFederation(dim, rng, kLimit);
            FederationRef o = randomFederation(dim, rng, kLimit);
            // Membership uses the grid's denominator dim, the same one expectSet uses.
            auto inP = [&](const std::vector<int64_t>& x) { return contains(p.get(), x, dim); };
            auto inO = [&](const std::vector<int64_t>& x) { return contains(o.get(), x, dim); };

            // Each result starts as a second reference to p. p must stay as it was, because inP
            // and the later checks read it.
            FederationRef difference = p;
            Federation::subtract(difference.get(), o.get());
            expectSet(
                difference.get(), [&](const auto& x) { return inP(x) && !inO(x); }, "subtract");

            FederationRef united = p;
            Federation::unionWith(united.get(), o.get());
            expectSet(
                united.get(), [&](const auto& x) { return inP(x) || inO(x); }, "unionWith");

            FederationRef meet = p;
            Federation::intersect(meet.get(), o.get());
            expectSet(
                meet.get(), [&](const auto& x) { return inP(x) && inO(x); }, "intersect");

            FederationRef reduced = p;
            // The second argument is a temporary reference sharing o's header, alive until the end
            // of this statement.
            Federation::unionReduce(reduced.get(), FederationRef(o).get());
            expectSet(
                reduced.get(), [&](const auto& x) { return inP(x) || inO(x); }, "unionReduce");

            // Exact relations against the grid's inclusions.
            bool pInO = true, oInP = true;
            for (const auto& x : gridFor(dim)) {
                if (inP(x) && !inO(x)) pInO = false;
                if (inO(x) && !inP(x)) oInP = false;
            }
            EXPECT_EQ(Federation::isSubsetEq(p.get(), o.get()), pInO);
            // relation must match the grid exactly: 2 when p ⊆ o, plus 1 when o ⊆ p.
            EXPECT_EQ(Federation::relation(p.get(), o.get()), (pInO ? 2u : 0u) | (oInP ? 1u : 0u));
            // approxRelation may leave a bit clear, but each bit it sets must hold on the grid.
            uint32_t approx = Federation::approxRelation(p.get(), o.get());
            if (approx & 2) {
                EXPECT_TRUE(pInO);
            }
            if (approx & 1) {
                EXPECT_TRUE(oInP);
            }

            // One zone minus a matrix: disjoint pieces whose union is the difference.
            const raw_t* z = p->first->zone.bounds();
            const raw_t* q = o->first->zone.bounds();
            // The header comes back with no reference held, so adopt takes ownership.
            FederationRef pieces = FederationRef::adopt(Federation::fromDifference(z, q, dim));
            expectSet(
                pieces.get(),
                [&](const auto& x) {
                    return zone_test::containsScaled(z, dim, x, dim) &&
                           !zone_test::containsScaled(q, dim, x, dim);
                },
                "fromDifference");
            // Besides covering the right set, the pieces must be pairwise disjoint.
            std::vector<Matrix> list = zonesOf(pieces.get());
            for (std::size_t a = 0; a < list.size(); ++a) {
                for (std::size_t b = a + 1; b < list.size(); ++b) {
                    EXPECT_FALSE(dbmHaveIntersection(list[a].data(), list[b].data(), dim))
                        << "pieces overlap";
                }
            }
            // q is included in p's union exactly when no grid point of q lies outside p.
            bool inUnion = true;
            for (const auto& x : gridFor(dim)) {
                if (zone_test::containsScaled(q, dim, x, dim) && !inP(x)) inUnion = false;
            }
            EXPECT_EQ(Federation::containsMatrixExact(p.get(), q, dim), inUnion);
            // The handle form of the inclusion test must agree with the matrix form.
            EXPECT_EQ(zoneIsSubsetOfFederation(o->first->zone, p.get()), inUnion);
        }
    }
}

TEST(Federation, ReductionsKeepTheUnion)
{
    struct Reduction {
        const char* name;
        // Each reduction gets the header pointer by reference, so it may replace the header.
        std::function<void(Federation*&)> run;
    };
    const Reduction reductions[] = {
        {"reduce", [](Federation*& f) { Federation::reduce(f); }},
        {"reduceExact", [](Federation*& f) { Federation::reduceExact(f); }},
        {"mergeReduce", [](Federation*& f) { Federation::mergeReduce(f); }},
        {"complementReduce", [](Federation*& f) { Federation::complementReduce(f); }},
        {"groupReduce", [](Federation*& f) { Federation::groupReduce(f); }},
        {"partitionReduce", [](Federation*& f) { Federation::partitionReduce(f); }},
    };
    std::mt19937 rng(55);
    for (uint32_t dim = 2; dim <= 4; ++dim) {
        int samples = dim == 4 ? 10 : 40;
        for (int sample = 0; sample < samples; ++sample) {
            // Up to six zones, so the reductions have something to remove.
            FederationRef f = randomFederation(dim, rng, kLimit, 6);
            auto inF = [&](const std::vector<int64_t>& x) { return contains(f.get(), x, dim); };
            for (const Reduction& r : reductions) {
                SCOPED_TRACE(testing::Message()
                             << r.name << " dim " << dim << " sample " << sample);
                // Each reduction works on a fresh, unshared copy of f's zones, leaving f intact
                // for inF and the count check.
                FederationRef g = federationOf(dim, zonesOf(f.get()));
                r.run(g.get());
                expectSet(g.get(), inF, r.name);
                // A reduction keeps the union and never adds zones.
                EXPECT_LE(g->zoneCount, f->zoneCount);
            }
        }
    }
}

TEST(Federation, ReductionEdgeCases)
{
    struct Case {
        const char* name;
        std::function<void(Federation*&)> run;
        std::vector<Matrix> from;
        std::vector<Matrix> expected;
    };
    // The cases below check exact results, including which zone survives and where it sits in the
    // list.
    auto exact = [](Federation*& f) { Federation::reduceExact(f); };
    auto merge = [](Federation*& f) { Federation::mergeReduce(f); };
    const Case cases[] = {
        {"reduceExact keeps the including zone (first)",
         exact,
         {closed(0, 2), closed(0, 1), closed(1, 2)},
         {closed(0, 2)}},
        {"reduceExact keeps the including zone (last)",
         exact,
         {closed(0, 1), closed(1, 2), closed(0, 2)},
         {closed(0, 2)}},
        {"mergeReduce joins touching closed intervals",
         merge,
         {closed(0, 1), closed(1, 2)},
         {closed(0, 2)}},
        {"mergeReduce keeps intervals missing their common point",
         merge,
         {interval(0, false, 1, true), interval(1, true, 2, false)},
         {interval(0, false, 1, true), interval(1, true, 2, false)}},
    };
    // Each case starts from a fresh federation of dimension 2.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FederationRef f = federationOf(2, c.from);
        c.run(f.get());
        EXPECT_EQ(zonesOf(f.get()), c.expected);
    }
}

// ---- Timed predecessors -----------------------------------------------------------

namespace {

// Whether the point reaches good by delaying while it avoids bad: some delay t
// with point + t in good and point + t' outside bad for every t' in [0, t].
// Delays are sampled at half the grid step, which meets every interval of a
// delay line with integer constants.
bool reachesAvoiding(const std::vector<int64_t>& point, int64_t k, const Federation* good,
                     const raw_t* bad, uint32_t dim)
{
    // Coordinates are numerators over 2k: half the grid step, so each delay step is 1/(2k).
    std::vector<int64_t> moved(point.size());
    // The delay runs up to 2·kLimit + 3 time units. For k = 2 that is 28 steps of 1/4, which is 7
    // units.
    int64_t steps = 2 * k * (2 * kLimit + 3);
    for (int64_t t = 0; t <= steps; ++t) {
        // The reference clock stays at 0, and every other clock moves by the same delay.
        moved[0] = 0;
        // The factor 2 rescales the point from denominator k to 2k before t half-steps are added.
        for (uint32_t c = 1; c < dim; ++c) moved[c] = 2 * point[c] + t;
        // bad is tested before good at each step. A moved point in both, including the start at t
        // = 0, makes the answer false.
        if (bad != nullptr && zone_test::containsScaled(bad, dim, moved, 2 * k)) return false;
        if (contains(good, moved, 2 * k)) return true;
    }
    return false;
}

}  // namespace

TEST(Federation, PredecessorsMatchTheirDefinition)
{
    std::mt19937 rng(808);
    for (uint32_t dim = 2; dim <= 3; ++dim) {
        for (int sample = 0; sample < 40; ++sample) {
            SCOPED_TRACE(testing::Message() << "dim " << dim << " sample " << sample);
            FederationRef good = randomFederation(dim, rng, kLimit, 3);
            FederationRef bad = randomFederation(dim, rng, kLimit, 3);
            // The points use the grid's denominator, which is dim.
            int64_t k = dim;
            std::vector<Matrix> bads = zonesOf(bad.get());
            // A point counts only if it reaches good while avoiding each bad zone taken
            // separately.
            auto inPredecessor = [&](const std::vector<int64_t>& x) {
                for (const Matrix& b : bads) {
                    if (!reachesAvoiding(x, k, good.get(), b.data(), dim)) return false;
                }
                return true;
            };
            // g shares good's header, so predt must copy before changing it.
            FederationRef g = good;
            Federation::predt(g.get(), bad.get());
            expectSet(g.get(), inPredecessor, "predt");
            EXPECT_EQ(zonesOf(good.get()).size(), good->zoneCount);  // the holder's copy is intact

            FederationRef one = good;
            // Only bad's first zone is avoided, so the expected set uses bads[0] alone.
            Federation::predtZone(one.get(), bad->first->zone);
            expectSet(
                one.get(),
                [&](const auto& x) {
                    return reachesAvoiding(x, k, good.get(), bads[0].data(), dim);
                },
                "predtZone");
            // The matrix form of the same zone must give exactly the same set.
            FederationRef viaMatrix = good;
            Federation::predtMatrix(viaMatrix.get(), bads[0].data(), dim);
            EXPECT_EQ(Federation::relation(viaMatrix.get(), one.get()), 3u);

            FederationRef p = randomFederation(dim, rng, kLimit, 2);
            // The exact answer on the grid is taken against g, the predecessor computed above.
            bool included = true;
            for (const auto& x : gridFor(dim)) {
                if (contains(p.get(), x, k) && !contains(g.get(), x, k)) included = false;
            }
            // A conservative test: true only when p lies in the predecessor.
            if (Federation::isIncludedInPredt(p.get(), good.get(), bad.get())) {
                EXPECT_TRUE(included);
            }
            // With a single bad zone, p in the predecessor and p approximately within good's past,
            // the conservative test must answer true.
            if (bad->zoneCount == 1 && included) {
                FederationRef past = good;
                Federation::delayPast(past.get());
                if (Federation::approxRelation(p.get(), past.get()) & 2) {
                    EXPECT_TRUE(Federation::isIncludedInPredt(p.get(), good.get(), bad.get()));
                }
            }
        }
    }
}

TEST(Federation, PredecessorEdgeCases)
{
    FederationRef good = federationOf(2, {closed(3, 5)});
    FederationRef delayed = good;
    // delayPast keeps the upper bound 5 and opens the lower bound down to 0.
    Federation::delayPast(delayed.get());
    EXPECT_EQ(zonesOf(delayed.get()), (std::vector<Matrix>{closed(0, 5)}));

    FederationRef g1 = good;
    // An empty bad zone blocks nothing, so the result equals the plain past.
    Federation::predtZone(g1.get(), ZoneHandle::emptyZone(2));
    EXPECT_EQ(zonesOf(g1.get()), zonesOf(delayed.get()));
    FederationRef g2 = good;
    FederationRef noBad(2);
    // An empty bad federation likewise gives the plain past.
    Federation::predt(g2.get(), noBad.get());
    EXPECT_EQ(zonesOf(g2.get()), zonesOf(delayed.get()));
    FederationRef emptyP(2);
    FederationRef bad = federationOf(2, {closed(0, 9)});
    // An empty p lies in every predecessor, even when bad covers everything.
    EXPECT_TRUE(Federation::isIncludedInPredt(emptyP.get(), good.get(), bad.get()));

    // Bad [1,2] before good [3,5]: from [0,2] the way passes bad.
    FederationRef g3 = good;
    FederationRef badLow = federationOf(2, {closed(1, 2)});
    Federation::predt(g3.get(), badLow.get());
    // From any x ≤ 2 the clock is in [1,2] at some delay, so only 2 < x ≤ 5 remains.
    EXPECT_EQ(Federation::relation(g3.get(), federationOf(2, {interval(2, true, 5, false)}).get()),
              3u);
}

TEST(Federation, MaxDelayPast)
{
    FederationRef f = federationOf(2, {closed(2, 5)});
    double inside[2] = {0, 4};
    // From x = 4 the point can move back to the lower bound 2, so the delay is 4 − 2 = 2.
    EXPECT_EQ(Federation::maxDelayPast(f.get(), inside, 2), 2.0L);
    double outside[2] = {0, 7};
    // A point outside every zone allows no delay.
    EXPECT_EQ(Federation::maxDelayPast(f.get(), outside, 2), 0.0L);
    FederationRef strict = federationOf(2, {interval(2, true, 5, false)});
    // At the strict lower bound 2 the result is half a unit less: 4 − 2 − 0.5 = 1.5.
    EXPECT_EQ(Federation::maxDelayPast(strict.get(), inside, 2), 1.5L);
    // Passing dimension 1 gives 0.
    EXPECT_EQ(Federation::maxDelayPast(f.get(), inside, 1), 0.0L);
}

TEST(Federation, MaxDelayPastAddsTheDelaysOfTheZonesPassed)
{
    struct Case {
        const char* name;
        std::vector<Matrix> zones;
        double x;
        long double expected;
    };
    const Case cases[] = {
        {"[0,2] after [2,5]: 2 in each zone", {closed(2, 5), closed(0, 2)}, 4, 4.0L},
        {"listed the other way round", {closed(0, 2), closed(2, 5)}, 4, 4.0L},
        {"a strict lower bound keeps half a unit",
         {closed(2, 5), interval(1, true, 2, false)},
         4,
         2.5L},
        {"a zone further back that the point never reaches",
         {closed(2, 5), closed(10, 20)},
         4,
         2.0L},
        // Every zone the moved-back point reaches adds its delay, however the
        // zones are listed: from [2,4] the walk goes on into [0,2], not back
        // into [4,6].
        {"the reached zone is taken, not the first other one",
         {closed(4, 6), closed(2, 4), closed(0, 2)},
         5,
         5.0L},
        // A zone behind a gap is never reached: the point stops at 4.
        {"a gap stops the walk", {closed(4, 6), closed(0, 1)}, 5.5, 1.5L},
        {"a gap stops the walk, listed the other way round",
         {closed(0, 1), closed(4, 6)},
         5.5,
         1.5L},
        {"a strict bound leaves no gap", {interval(2, true, 5, false), closed(0, 2)}, 4, 4.0L},
        {"nor does a strict bound on the other side",
         {closed(2, 5), interval(0, false, 2, true)},
         4,
         4.0L},
        {"both ends open at one point are a gap",
         {interval(2, true, 5, false), interval(0, false, 2, true)},
         4,
         1.5L},
        {"a strict bound within half a unit of the point keeps nothing of that zone but the walk "
         "goes on",
         {interval(2, true, 5, false), closed(0, 2)},
         2.25,
         2.25L},
    };
    // point[0] is the reference clock and stays 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FederationRef f = federationOf(2, c.zones);
        double point[2] = {0, c.x};
        EXPECT_EQ(Federation::maxDelayPast(f.get(), point, 2), c.expected);
    }
}

// Brute force: the point moves back in steps of 1/8 while it stays in the
// union; every zone that holds one of those points is reached, and the answer
// is the largest delay a reached zone allows (its least distance to a lower
// bound, half a unit less at a strict one). Points lie on the quarter grid,
// so every piece of a zone on the line of the point has ends on that grid and
// holds a step point whenever it meets the walked part.
TEST(Federation, MaxDelayPastMatchesAWalkBackInSmallSteps)
{
    constexpr int64_t kSteps = 8;  // steps per unit; points have quarters
    // This is the bound for the random zones' constants, and it also sizes the range of the sample
    // points.
    constexpr int kConstants = 3;
    std::mt19937 rng(4711);
    int reachedBehindAGap = 0;
    for (int round = 0; round < 400; ++round) {
        // The dimension is drawn per round, from 2 to 4.
        const uint32_t dim = 2 + uint32_t(rng() % 3);
        FederationRef f = randomFederation(dim, rng, kConstants, 5);
        const std::vector<Matrix> zones = zonesOf(f.get());
        for (int trial = 0; trial < 8; ++trial) {
            std::vector<double> v(dim, 0.0);
            std::vector<int64_t> scaled(dim, 0);
            for (uint32_t i = 1; i < dim; ++i) {
                // Each clock is a multiple of 1/4 below kConstants + 2. For quarters = 5, v = 1.25
                // and scaled = 10 over 8.
                const int64_t quarters = int64_t(rng() % (4 * (kConstants + 2)));
                v[i] = double(quarters) / 4;
                scaled[i] = quarters * (kSteps / 4);
            }
            auto inUnion = [&](const std::vector<int64_t>& p) {
                for (const Matrix& z : zones)
                    if (zone_test::containsScaled(z.data(), dim, p, kSteps)) return true;
                return false;
            };
            // The expected delay stays 0 when the point lies outside the union.
            long double expected = 0;
            if (inUnion(scaled)) {
                // Each pass marks the zones holding the current point, then moves every clock back
                // by 1/8. It stops at the first point outside the union.
                std::vector<uint8_t> reached(zones.size(), 0);
                std::vector<int64_t> p = scaled;
                for (;;) {
                    for (std::size_t z = 0; z < zones.size(); ++z)
                        if (zone_test::containsScaled(zones[z].data(), dim, p, kSteps))
                            reached[z] = 1;
                    for (uint32_t i = 1; i < dim; ++i) --p[i];
                    if (!inUnion(p)) break;
                }
                // A zone's delay is the least distance over its clocks to that clock's lower
                // bound. Entry [0][i] bounds 0 − x_i, so the distance is v[i] plus its constant: v
                // = 4 with a weak −2 gives 2.
                for (std::size_t z = 0; z < zones.size(); ++z) {
                    if (!reached[z]) continue;
                    long double delay = 0;
                    for (uint32_t i = 1; i < dim; ++i) {
                        const raw_t lower = zones[z][i];
                        long double d =
                            v[i] + dbmRawConstant(lower) - (dbmRawIsStrict(lower) ? 0.5L : 0.0L);
                        // The first clock sets the running minimum; later clocks can only lower
                        // it.
                        if (i == 1 || d < delay) delay = d;
                    }
                    expected = std::max(expected, delay);
                }
                // The walk ends within half a unit of where the union ends.
                const long double walked = (long double)(scaled[1] - p[1] - 1) / kSteps;
                EXPECT_LE(expected, walked + 1.0L / kSteps);
                EXPECT_GE(expected, walked - 0.5L);
                // This counts the cases in which some zone of the federation was never reached.
                if (std::count(reached.begin(), reached.end(), 1) < long(zones.size()))
                    ++reachedBehindAGap;
            }
            const long double got = Federation::maxDelayPast(f.get(), v.data(), dim);
            // The first mismatch ends the test, so one failing case doesn't flood the output.
            if (got != expected) {
                std::string where;
                for (uint32_t i = 1; i < dim; ++i) where += " " + std::to_string(v[i]);
                ADD_FAILURE() << "round " << round << ", point" << where << ": got " << double(got)
                              << ", expected " << double(expected);
                return;
            }
        }
    }
    // The cases include federations with zones the point never reaches.
    EXPECT_GT(reachedBehindAGap, 100);
}

}  // namespace federation_test
