// Diagrams of zones, extraction, reduction and zone inclusion, checked against
// the zones themselves at every valuation of a half-integer grid.
#include "cdd_support.h"

#include "cdd/path_extraction.h"
#include "cdd/reduction_limit.h"

#include <memory>
#include <string>

using namespace cddtest;

namespace {

class CddZones : public Package {};

TEST_F(CddZones, DiagramOfAZoneHoldsExactlyItsValuations)
{
    std::mt19937 rng(7);
    for (uint32_t d : {2u, 3u, 4u}) {
        auto points = grid(d, 4);
        for (int round = 0; round < 60; ++round) {
            Zone z = randomZone(rng, d, 4, 1 + round % 5);
            CDDHandle h(cddFromZone(z.data(), d));
            for (const Point& v : points)
                ASSERT_EQ(inZone(z, d, v), evaluate(h, v))
                    << "d " << d << " round " << round << " at " << show(v);
        }
    }
}

TEST_F(CddZones, InitialZoneTestsOnlyLowerBounds)
{
    Zone one{dbmLeZero};
    EXPECT_EQ(cddTrue, cddFromZone(one.data(), 1));

    Zone z(16);
    dbmInit(z.data(), 4);
    CDDHandle h(cddFromZone(z.data(), 4));
    // One node per clock, on the levels (1,0), (2,0), (3,0), each "x >= 0".
    EXPECT_EQ(3, cddNodeCount(h) - 1);
    for (CDDRef x = h; x != cddTrue;) {
        const CDDLevelInfo* info = cddLevelInfo(cddLevel(x));
        EXPECT_EQ(0u, info->clockJ);
        auto iv = cdd_detail::intervalsOf(x);
        ASSERT_EQ(2u, iv.n);
        EXPECT_EQ(cddFalse, iv.child(0));
        EXPECT_EQ(dbmLtZero, iv.bounds[0]);
        x = iv.child(1);
    }
}

TEST(CddZonesAlone, FixedClockGivesThreeIntervals)
{
    ASSERT_EQ(0, cddInit(96, 1000, 100));
    cddAddClockLevels(2);
    Zone z(4);
    dbmInit(z.data(), 2);
    ASSERT_TRUE(dbmConstrainToValue(z.data(), 2, 1, 3));
    CDDRef a = cddFromZone(z.data(), 2);
    ASSERT_EQ(0u, cddLevel(a));
    auto iv = cdd_detail::intervalsOf(a);
    ASSERT_EQ(3u, iv.n);
    EXPECT_EQ(cddFalse, iv.child(0));
    EXPECT_EQ(dbmRawLt(3), iv.bounds[0]);
    EXPECT_EQ(cddTrue, iv.child(1));
    EXPECT_EQ(dbmRawLe(3), iv.bounds[1]);
    EXPECT_EQ(cddFalse, iv.child(2));
    EXPECT_EQ(cddInfinity, iv.bounds[2]);
    cddShutdown();
}

TEST_F(CddZones, EmptyMatrixGivesFalse)
{
    Zone z(16);
    dbmInit(z.data(), 4);
    z[0] = dbmEmptyMark;
    EXPECT_EQ(cddFalse, cddFromZone(z.data(), 4));
}

TEST_F(CddZones, ExtractingTheOnlyZoneGivesItBackAndLeavesFalse)
{
    std::mt19937 rng(11);
    for (int round = 0; round < 40; ++round) {
        Zone z = randomZone(rng, 4, 4, 1 + round % 6);
        CDDHandle h(cddReduce(cddFromZone(z.data(), 4)));
        Zone out(16);
        CDDHandle rest(cddExtractZone(h, out.data(), 4));
        EXPECT_EQ(cddFalse, cddReduce(rest)) << "round " << round;
        EXPECT_EQ(z, out) << "round " << round;
    }
}

// The union of random zones, with some subtracted: extracting zone after zone
// gives pairwise disjoint zones whose union is the diagram.
TEST_F(CddZones, ExtractedZonesAreDisjointAndCoverTheDiagram)
{
    std::mt19937 rng(3);
    const uint32_t d = 3;
    auto points = grid(d, 5);
    for (int round = 0; round < 40; ++round) {
        CDDHandle a(cddFalse);
        for (int k = 0; k < 2 + round % 3; ++k) {
            Zone z = randomZone(rng, d, 4, 2);
            a = cddOr(a, cddFromZone(z.data(), d));
        }
        Zone cut = randomZone(rng, d, 4, 3);
        a = cddMinus(a, cddFromZone(cut.data(), d));
        CDDHandle original(a);
        a = cddReduce(a);
        std::vector<Zone> zones;
        while (a != cddFalse) {
            Zone out(d * d);
            a = cddExtractZone(a, out.data(), d);
            a = cddReduce(a);
            zones.push_back(out);
            ASSERT_LT(zones.size(), 200u) << "extraction does not end";
        }
        for (const Point& v : points) {
            int covering = 0;
            for (const Zone& z : zones) covering += inZone(z, d, v);
            ASSERT_LE(covering, 1) << "round " << round << " at " << show(v);
            ASSERT_EQ(evaluate(original, v), covering == 1)
                << "round " << round << " at " << show(v);
        }
    }
}

TEST_F(CddZones, ExtractingANegativeOnlyPathGivesAnEmptyZone)
{
    CDDHandle negative(cddReduce(cddUpperBound(cddPairLevel(1, 0), dbmRawLt(0))));  // x1 < 0
    ASSERT_NE(cddFalse, negative.get());
    Zone out(16);
    EXPECT_EQ(negative.get(), cddExtractZone(negative, out.data(), 4));
    EXPECT_EQ(dbmEmptyMark, out[0]);
}

TEST_F(CddZones, ReducePreservesTheFunctionAndDropsInfeasiblePaths)
{
    std::mt19937 rng(5);
    const uint32_t d = 4;
    auto points = grid(d, 4);
    for (int round = 0; round < 40; ++round) {
        CDDHandle a(cddFalse);
        for (int k = 0; k < 3; ++k) {
            Zone z = randomZone(rng, d, 3, 3);
            Zone y = randomZone(rng, d, 3, 3);
            a = cddXor(a, cddMinus(cddFromZone(z.data(), d), cddFromZone(y.data(), d)));
        }
        CDDHandle r(cddReduce(a));
        for (const Point& v : points)
            ASSERT_EQ(evaluate(a, v), evaluate(r, v)) << "round " << round << " at " << show(v);
        EXPECT_EQ(r.get(), cddReduce(r)) << "reduction is idempotent";
        // A reduced diagram is false exactly when it holds no valuation; a
        // reduced non-false one holds some zone that the grid may miss, so
        // only the first direction is checked here.
        if (r == cddFalse) {
            for (const Point& v : points) ASSERT_FALSE(evaluate(a, v));
        }
    }
}

TEST_F(CddZones, ReduceOfAnInfeasibleDiagramIsFalse)
{
    // x1 <= 1, x2 - x1 <= 1 and x2 > 2: a cycle through three levels.
    CDDHandle a(
        cddAnd(cddAnd(cddUpperConstraint(1, 0, dbmRawLe(1)), cddUpperConstraint(2, 1, dbmRawLe(1))),
               cddUpperConstraint(0, 2, dbmRawLt(-2))));
    ASSERT_NE(cddFalse, a.get());
    EXPECT_EQ(cddFalse, cddReduce(a));
    // x1 <= 2, x2 >= 3 and x2 - x1 <= 0: a cycle through three levels.
    CDDHandle b(cddAnd(
        cddAnd(cddUpperConstraint(1, 0, dbmRawLe(2)), cddUpperConstraint(0, 2, dbmRawLe(-3))),
        cddUpperConstraint(2, 1, dbmRawLe(0))));
    EXPECT_EQ(cddFalse, cddReduce(b));
    // A cycle of weight zero is infeasible only when one bound is strict.
    CDDHandle c(
        cddAnd(cddUpperConstraint(1, 2, dbmRawLe(1)), cddUpperConstraint(2, 1, dbmRawLe(-1))));
    EXPECT_NE(cddFalse, cddReduce(c));
    CDDHandle e(
        cddAnd(cddUpperConstraint(1, 2, dbmRawLe(1)), cddUpperConstraint(2, 1, dbmRawLt(-1))));
    EXPECT_EQ(cddFalse, cddReduce(e));
}

TEST_F(CddZones, ReduceOfOneZoneIsTheSameWord)
{
    std::mt19937 rng(9);
    for (int round = 0; round < 30; ++round) {
        Zone z = randomZone(rng, 4, 4, 1 + round % 6);
        CDDHandle a(cddFromZone(z.data(), 4));
        EXPECT_EQ(a.get(), cddReduce(a)) << "round " << round;
    }
}

TEST_F(CddZones, AdjacentIntervalsWithEqualReducedChildrenMerge)
{
    // (0 <= x1 <= 1 and x2 <= 1 and x2 - x1 <= 5) or (1 < x1 <= 5 and x2 <= 1):
    // on the first interval's path x2 - x1 <= 5 always holds, so both
    // intervals reduce to x2 <= 1 and become one.
    uint32_t l10 = cddPairLevel(1, 0);
    CDDHandle x2Le1(cddUpperConstraint(2, 0, dbmRawLe(1)));
    CDDHandle low(cddInterval(l10, dbmRawLt(0), dbmRawLe(1)));
    CDDHandle high(cddInterval(l10, dbmRawLe(1), dbmRawLe(5)));
    CDDHandle a(cddOr(cddAnd(low, cddAnd(x2Le1, cddUpperConstraint(2, 1, dbmRawLe(5)))),
                      cddAnd(high, x2Le1)));
    CDDHandle expected(cddAnd(cddInterval(l10, dbmRawLt(0), dbmRawLe(5)), x2Le1));
    EXPECT_EQ(expected.get(), cddReduce(a));
    // With x2 - x1 <= 0 instead the first child is not implied: nothing changes.
    CDDHandle b(cddOr(cddAnd(low, cddAnd(x2Le1, cddUpperConstraint(2, 1, dbmRawLe(0)))),
                      cddAnd(high, x2Le1)));
    EXPECT_EQ(b.get(), cddReduce(b));
}

TEST_F(CddZones, ContainsZoneAgreesWithTheGrid)
{
    std::mt19937 rng(13);
    const uint32_t d = 3;
    auto points = grid(d, 5);
    int contained = 0;
    for (int round = 0; round < 80; ++round) {
        CDDHandle a(cddFalse);
        for (int k = 0; k < 3; ++k) {
            Zone z = randomZone(rng, d, 4, 2);
            a = cddOr(a, cddFromZone(z.data(), d));
        }
        Zone q = randomZone(rng, d, 4, 3 + round % 3);
        bool expected = true;
        for (const Point& v : points)
            if (inZone(q, d, v) && !evaluate(a, v)) expected = false;
        bool got = cddContainsZone(a, q.data(), d);
        // The grid may miss a gap between its points: only a gap it sees
        // must be reported, and every zone drawn from the diagram is inside.
        if (!expected) {
            EXPECT_FALSE(got) << "round " << round;
        }
        contained += got;
        EXPECT_TRUE(cddContainsZone(a, q.data(), d) || !got);
        CDDHandle part(cddAnd(a, cddFromZone(q.data(), d)));
        if (part != cddFalse && cddReduce(part) != cddFalse) {
            Zone out(d * d);
            cddExtractZone(cddReduce(part), out.data(), d);
            EXPECT_TRUE(cddContainsZone(a, out.data(), d)) << "round " << round;
        }
    }
    EXPECT_GT(contained, 0);
}

TEST_F(CddZones, ApplyReduceIsReduceOfApply)
{
    std::mt19937 rng(17);
    const uint32_t d = 4;
    for (int round = 0; round < 30; ++round) {
        Zone z = randomZone(rng, d, 3, 3), y = randomZone(rng, d, 3, 3),
             w = randomZone(rng, d, 3, 2);
        CDDHandle a(cddOr(cddFromZone(z.data(), d), cddFromZone(w.data(), d)));
        CDDHandle b(cddNot(cddFromZone(y.data(), d)));
        for (int op : {cddOpAnd, cddOpXor}) {
            cddApply(cddFalse, cddFalse, op);  // selects the operation, caches nothing
            CDDHandle walked(cddApplyReduce(a, b));
            CDDHandle expected(cddReduce(cddApply(a, b, op)));
            // Now the apply cache holds a op b: its reduction is the answer.
            EXPECT_EQ(expected.get(), cddApplyReduce(a, b)) << "round " << round << " op " << op;
            EXPECT_TRUE(cddEquivalent(expected, walked)) << "round " << round << " op " << op;
        }
    }
}

}  // namespace

namespace {

// The deadlock computation's pattern: a zone minus the past of guard zones,
// each subtraction reduced at once, with unreferenced intermediate words, then
// cut into zones. Run long enough for collections to strike mid-operation.
TEST_F(CddZones, SubtractReduceExtractAcrossCollections)
{
    std::mt19937 rng(23);
    const uint32_t d = 4;
    auto points = grid(d, 3);
    uint32_t checked = 0;
    for (int round = 0; round < 3000; ++round) {
        Zone state = randomZone(rng, d, 3, 2);
        CDDHandle deadlocked(cddFromZone(state.data(), d));
        std::vector<Zone> guards;
        for (int k = 0; k < 3; ++k) {
            guards.push_back(randomZone(rng, d, 3, 3));
            deadlocked = cddReduce(
                cddApply(deadlocked, cddNot(cddFromZone(guards.back().data(), d)), cddOpAnd));
        }
        std::vector<Zone> pieces;
        for (CDDHandle rest(deadlocked); rest != cddFalse;) {
            Zone out(d * d);
            rest = cddExtractZone(rest, out.data(), d);
            rest = cddReduce(rest);
            pieces.push_back(out);
        }
        if (round % 50 != 0) continue;
        ++checked;
        for (const Point& v : points) {
            bool expected = inZone(state, d, v);
            for (const Zone& g : guards) expected = expected && !inZone(g, d, v);
            int covering = 0;
            for (const Zone& p : pieces) covering += inZone(p, d, v);
            ASSERT_EQ(expected, evaluate(deadlocked, v)) << "round " << round << " at " << show(v);
            ASSERT_EQ(expected ? 1 : 0, covering) << "round " << round << " at " << show(v);
        }
    }
    EXPECT_EQ(60u, checked);
    EXPECT_GT(cddStatistics().collections, 0u);
}

}  // namespace

namespace {

// A diagram over many clocks: reductions keep the results that no path
// constraint can change (below the highest clock a path names). Random
// zones over a few clocks each, spread over 40, are subtracted and cut; the
// reductions give the same words as with no results kept, and the cut
// covers exactly the subtracted set at random points.
TEST_F(CddZones, ReductionsOverManyClocksMatchTheWalkOfEveryPath)
{
    const uint32_t d = 40;
    cddShutdown();
    start(d);
    std::mt19937 rng(41);
    // A zone over clocks {0} and three random others: random bounds, closed.
    auto sparseZone = [&](int bound) {
        Zone z(d * d, dbmInfinity);
        for (uint32_t k = 0; k < d; ++k) {
            z[k * d + k] = dbmLeZero;
            z[k] = dbmLeZero;
        }
        std::uniform_int_distribution<uint32_t> clock(1, d - 1);
        std::uniform_int_distribution<int> value(0, bound);
        uint32_t c[3] = {clock(rng), clock(rng), clock(rng)};
        for (uint32_t a : c) {
            z[a * d] = dbmRawLe(value(rng) + 1);
            for (uint32_t b : c)
                if (a != b) z[a * d + b] = dbmRawLe(value(rng) - bound / 2);
        }
        if (!dbmClose(z.data(), d)) return Zone();
        return z;
    };
    std::uniform_int_distribution<int> doubled(0, 2 * 8);
    for (int round = 0; round < 40; ++round) {
        Zone state = sparseZone(8);
        if (state.empty()) continue;
        CDDHandle kept(cddFromZone(state.data(), d)), walked(kept);
        std::vector<Zone> guards;
        for (int k = 0; k < 4; ++k) {
            Zone g = sparseZone(6);
            if (g.empty()) continue;
            guards.push_back(g);
            CDDHandle e(cddFromZone(g.data(), d));
            kept = cddReduce(cddMinus(kept, e));
            cdd_detail::pkg.freshReductionWidth = ~0u;
            walked = cddReduce(cddMinus(walked, e));
            cdd_detail::pkg.freshReductionWidth = 32;
            ASSERT_EQ(walked.get(), kept.get()) << "round " << round << " guard " << k;
        }
        std::vector<Zone> pieces;
        for (CDDHandle rest(kept); rest != cddFalse;) {
            Zone out(d * d);
            rest = cddReduce(cddExtractZone(rest, out.data(), d));
            pieces.push_back(out);
        }
        for (int sample = 0; sample < 200; ++sample) {
            Point v(d, 0);
            for (uint32_t c = 1; c < d; ++c) v[c] = doubled(rng);
            bool expected = inZone(state, d, v);
            for (const Zone& g : guards) expected = expected && !inZone(g, d, v);
            int covering = 0;
            for (const Zone& p : pieces) covering += inZone(p, d, v);
            ASSERT_EQ(expected ? 1 : 0, covering) << "round " << round << " at " << show(v);
        }
    }
}

// The deadlocked part of a forged state: every clock in [0,10] on its own,
// minus windows 1 <= x - y <= 3 on pairs of clocks of their own, is 2^K
// zones, one per choice of side of every window. The reductions that
// subtract the windows and cut the part into zones cost what the zones and
// their bounds cost: the bounds of the clocks below the last window are
// reduced once per reduction, not once per path, and a path's closure
// changes only the bounds of the clocks it names, not a matrix over all
// clocks per level.
TEST_F(CddZones, CuttingABoxOfManyClocksCostsWhatItsZonesCost)
{
    const uint32_t d = 97, windows = 4;
    cddShutdown();
    start(d);
    Zone box(d * d, dbmRawLe(10));
    for (uint32_t k = 0; k < d; ++k) {
        box[k * d + k] = dbmLeZero;
        box[k] = dbmLeZero;
    }
    const uint64_t before = cdd_detail::pkg.reductionSteps;
    CDDHandle part(cddFromZone(box.data(), d));
    for (uint32_t w = 0; w < windows; ++w) {
        const uint32_t x = 2 * w + 1, y = 2 * w + 2;
        Zone window(d * d, dbmInfinity);
        for (uint32_t k = 0; k < d; ++k) window[k * d + k] = dbmLeZero;
        window[x * d + y] = dbmRawLe(3);
        window[y * d + x] = dbmRawLe(-1);
        ASSERT_TRUE(dbmClose(window.data(), d));
        part = cddReduce(cddMinus(part, CDDHandle(cddFromZone(window.data(), d))));
    }
    std::vector<bool> sides(1u << windows, false);
    uint32_t zones = 0;
    for (CDDHandle rest(part); rest != cddFalse; ++zones) {
        Zone z(d * d);
        rest = cddReduce(cddExtractZone(rest, z.data(), d));
        ASSERT_GE(z[0], dbmLeZero) << "zone " << zones << " is empty";
        uint32_t side = 0;
        for (uint32_t w = 0; w < windows; ++w) {
            const uint32_t x = 2 * w + 1, y = 2 * w + 2;
            const bool under = z[x * d + y] <= dbmRawLt(1), over = z[y * d + x] <= dbmRawLt(-3);
            ASSERT_NE(under, over) << "zone " << zones << " window " << w;
            side |= uint32_t(over) << w;
        }
        for (uint32_t c = 1; c < d; ++c) ASSERT_LE(z[c * d], dbmRawLe(10)) << "clock " << c;
        EXPECT_FALSE(sides[side]) << "two zones on the same sides";
        sides[side] = true;
    }
    EXPECT_EQ(1u << windows, zones);
    const uint64_t steps = cdd_detail::pkg.reductionSteps - before;
    // Each reduction costs about one closed matrix over the clocks (the
    // bounds below the last window, once) and the few paths above it;
    // reducing every path again costs 8 times that here.
    EXPECT_LT(steps, 3 * (zones + windows) * d * d) << steps << " steps";
}

// A random diagram that a reduction has work on: a union of zones minus
// zones, not reduced.
CDDHandle unreducedDifference(std::mt19937& rng, uint32_t d)
{
    CDDHandle part(cddFalse);
    for (int k = 0; k < 3; ++k) {
        Zone z = randomZone(rng, d, 4, 1 + int(rng() % 5));
        part = cddOr(part, CDDHandle(cddFromZone(z.data(), d)));
    }
    for (int k = 0; k < 3; ++k) {
        Zone z = randomZone(rng, d, 4, 1 + int(rng() % 5));
        part = cddMinus(part, CDDHandle(cddFromZone(z.data(), d)));
    }
    return part;
}

// The deadlock test cuts a part into zones reducing it once, not after every
// zone: what cddExtractPath leaves of a reduced diagram is reduced already
// (every path it keeps is one of the diagram's, through intervals that path
// reached), so a reduction gives it back unchanged.
TEST_F(CddZones, ExtractingAPathLeavesAReducedDiagramReduced)
{
    std::mt19937 rng(57);
    for (uint32_t d : {3u, 4u, 5u}) {
        cddShutdown();
        start(d);
        for (int round = 0; round < 30; ++round) {
            CDDHandle part(cddReduce(unreducedDifference(rng, d)));
            for (int cut = 0; part != cddFalse; ++cut) {
                Zone out(d * d);
                part = cddExtractPath(part, out.data(), d);
                ASSERT_EQ(part.get(), cddReduce(part))
                    << "d " << d << " round " << round << " cut " << cut;
            }
        }
    }
}

// A reduction that passes the limit of its steps throws at its end and
// changes nothing: its operand is as it was, the nodes it made are garbage
// (once the diagrams are released, a collection leaves no node), and the
// same reduction without the limit gives what it gave before. A limit inside
// another ends with whichever ends first; without a limit the reductions
// are unbounded again.
TEST_F(CddZones, ReductionPastItsLimitIsRefusedAndChangesNothing)
{
    const uint32_t d = 5;
    cddShutdown();
    start(d);
    auto fixture = [] {
        std::mt19937 rng(61);
        return unreducedDifference(rng, d);
    };
    uint64_t steps;
    {
        CDDHandle part(fixture());
        const uint64_t before = cddReductionSteps();
        CDDHandle reduced(cddReduce(part));
        steps = cddReductionSteps() - before;
        ASSERT_NE(part.get(), reduced.get()) << "a fixture that a reduction changes";
    }
    ASSERT_GT(steps, 10u);
    const auto points = grid(d, 3);
    struct Case {
        uint64_t outer, inner;  // outer 0: none
        bool refused;
    } cases[] = {
        {0, 1, true},          {0, steps / 2, true},          {0, steps - 1, true},
        {0, steps, false},     {steps - 1, 10 * steps, true}, {10 * steps, steps - 1, true},
        {10 * steps, steps, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("limits " + std::to_string(c.outer) + ", " + std::to_string(c.inner));
        {
            CDDHandle part(fixture());
            CDDHandle reduced(cddReduce(part));
            bool refused = false;
            CDDRef r = cddFalse;
            {
                std::unique_ptr<CDDReductionLimit> outer;
                if (c.outer != 0) outer.reset(new CDDReductionLimit(c.outer));
                CDDReductionLimit inner(c.inner);
                try {
                    r = cddReduce(part);
                } catch (const CDDReductionLimitExceeded&) {
                    refused = true;
                }
            }
            EXPECT_EQ(c.refused, refused);
            if (!refused) {
                EXPECT_EQ(reduced.get(), r);
            }
            for (const Point& v : points)
                ASSERT_EQ(evaluate(reduced, v), evaluate(part, v)) << show(v);
            EXPECT_EQ(reduced.get(), cddReduce(part)) << "unbounded again";
        }
        cdd_detail::collectAllNow();
        const CDDStatistics s = cddStatistics();
        EXPECT_EQ(s.nodes, s.freeNodes) << "nodes left behind";
    }
}

}  // namespace
