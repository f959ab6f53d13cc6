// Constraint diagrams, if-then-else, restriction, renaming, quantification,
// interval merging, counting, checking and marking.
#include "cdd_support.h"

using namespace cddtest;

namespace {

// Adds nothing to Package, so every test below uses that fixture under this suite name.
class CddOperations : public Package {};

// lower < D <= upper in raw-bound order, D doubled.
bool inInterval(int64_t D, int32_t lower, int32_t upper)
{
    // A strict lower bound excludes its own constant because D counts as above lower exactly when
    // lower, read as an upper bound, fails to admit it.
    return !within(D, lower) && within(D, upper);
}

TEST_F(CddOperations, ConstraintsHoldExactlyTheirValuations)
{
    // Raw order ascending, so the loops below take all 81 pairs, including those with lower at or
    // above upper, whose interval must hold nowhere.
    const int32_t bounds[] = {cddMinusInfinity, dbmRawLt(-1), dbmRawLe(-1),
                              dbmRawLt(0),      dbmRawLe(0),  dbmRawLt(2),
                              dbmRawLe(2),      dbmRawLe(3),  cddInfinity};
    auto points = grid(4, 4);
    for (uint32_t a = 0; a < 4; ++a)
        for (uint32_t b = 0; b < 4; ++b) {
            // A clock paired with itself has no level, so diagonal pairs are never built.
            if (a == b) continue;
            for (int32_t lower : bounds)
                for (int32_t upper : bounds) {
                    CDDHandle c(cddConstraint(a, b, lower, upper));
                    CDDHandle u(cddUpperConstraint(a, b, upper));
                    for (const Point& v : points) {
                        // Widened first, so the difference of two coordinates cannot overflow.
                        int64_t D = int64_t(v[a]) - v[b];
                        // The two-sided constraint is checked alongside the one-sided constraint
                        // on the same upper bound, at every grid point.
                        ASSERT_EQ(inInterval(D, lower, upper), evaluate(c, v))
                            << "x" << a << " - x" << b << " in (" << lower << ", " << upper
                            << "] at " << show(v);
                        ASSERT_EQ(within(D, upper), evaluate(u, v))
                            << "x" << a << " - x" << b << " <= " << upper << " at " << show(v);
                    }
                }
        }
}

TEST_F(CddOperations, IteAndRestrictArePointwise)
{
    // A fixed seed makes every failing round reproducible.
    std::mt19937 rng(31);
    const uint32_t d = 3;
    auto points = grid(d, 5);
    uint32_t l21 = cddPairLevel(2, 1);
    for (int round = 0; round < 20; ++round) {
        Zone za = randomZone(rng, d, 4, 3), zb = randomZone(rng, d, 4, 3),
             zc = randomZone(rng, d, 4, 3);
        CDDHandle a(cddFromZone(za.data(), d)), b(cddFromZone(zb.data(), d)),
            c(cddFromZone(zc.data(), d));
        CDDHandle ite(cddIte(a, b, c));
        // Restriction must act as a conjunction with the interval on x2 - x1, so it is checked
        // against b taken pointwise.
        CDDHandle restricted(cddRestrictInterval(b, l21, dbmRawLt(-1), dbmRawLe(2)));
        for (const Point& v : points) {
            ASSERT_EQ(evaluate(a, v) ? evaluate(b, v) : evaluate(c, v), evaluate(ite, v))
                << show(v);
            ASSERT_EQ(evaluate(b, v) && inInterval(int64_t(v[2]) - v[1], dbmRawLt(-1), dbmRawLe(2)),
                      evaluate(restricted, v))
                << show(v);
        }
        // A restriction to the whole line must return b's own node, not merely an equivalent one.
        EXPECT_EQ(b.get(), cddRestrictInterval(b, l21, cddMinusInfinity, cddInfinity));
    }
}

TEST_F(CddOperations, CountsAndNullWord)
{
    Zone z(16);
    dbmInit(z.data(), 4);
    ASSERT_TRUE(dbmConstrain(z.data(), 4, 1, 0, dbmRawLe(3)));
    ASSERT_TRUE(dbmConstrain(z.data(), 4, 0, 1, dbmRawLe(-3)));
    // x1 is pinned to 3, so the (1,0) node splits into below, at and above 3; four decision nodes
    // plus the terminal give the count of 5.
    CDDHandle a(cddAnd(cddFromZone(z.data(), 4), cddUpperConstraint(2, 1, dbmRawLe(1))));
    // (1,0): three intervals; (2,0) and (3,0): x >= 0, two each; (2,1): two.
    EXPECT_EQ(5, cddNodeCount(a));
    // Edges are summed over the decision nodes: 3 + 2 + 2 + 2 = 9.
    EXPECT_EQ(9, cddEdgeCount(a));
    // Counting marks the nodes it visits, so a second count would come out lower if those marks
    // survived.
    EXPECT_EQ(5, cddNodeCount(a)) << "the marks were cleared";
    // The terminal alone is one node with no edges; false likewise has none.
    EXPECT_EQ(1, cddNodeCount(cddTrue));
    EXPECT_EQ(0, cddEdgeCount(cddFalse));
    ::testing::internal::CaptureStderr();
    // A null word is answered with error code -18, and each call writes its own line to stderr.
    EXPECT_EQ(-18, cddNodeCount(0));
    EXPECT_EQ(-18, cddEdgeCount(0));
    EXPECT_EQ("CDD Error: -18\nCDD Error: -18\n", ::testing::internal::GetCapturedStderr());
}

TEST_F(CddOperations, CheckReportsChildrenWithoutReferences)
{
    CDDRef word;
    {
        CDDHandle h(
            cddAnd(cddUpperBound(0, dbmRawLe(3)), cddUpperBound(cddPairLevel(2, 0), dbmRawLt(4))));
        // A bare copy of the word, which holds no reference once h's scope ends.
        word = h;
        ::testing::internal::CaptureStderr();
        // While h is alive, every node below the root still carries its reference, so the check
        // prints nothing.
        cddCheck(h);
        EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
    }
    ::testing::internal::CaptureStderr();
    cddCheck(word);  // dead: its child lost the reference the root held
    EXPECT_EQ("Invalid CDD\n", ::testing::internal::GetCapturedStderr());
}

TEST_F(CddOperations, MarkClockLevelsAndMarkAll)
{
    std::vector<uint32_t> flags(cddLevelCount(), 0);
    // Clock 2 occurs in (2,0), (2,1) and (3,2), the second, third and sixth levels.
    cddMarkClockLevels(flags.data(), 2);
    // Levels: (1,0) (2,0) (2,1) (3,0) (3,1) (3,2).
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 1, 0, 0, 1}), flags);

    CDDHandle a(
        cddAnd(cddUpperBound(0, dbmRawLe(3)), cddUpperBound(cddPairLevel(2, 0), dbmRawLt(4))));
    // Marks are set from the root down through every child, terminal included.
    cddMarkAll(a);
    EXPECT_NE(0u, cdd_detail::nodeOf(a)->info & cdd_detail::markFlag);
    auto iv = cdd_detail::intervalsOf(a);
    EXPECT_NE(0u, cdd_detail::nodeOf(iv.children[0])->info & cdd_detail::markFlag);
    // Each mark the test set is cleared by hand (root, first child and the shared terminal), so no
    // later operation finds a node already marked.
    cdd_detail::nodeOf(a)->info &= ~cdd_detail::markFlag;
    cdd_detail::nodeOf(iv.children[0])->info &= ~cdd_detail::markFlag;
    cdd_detail::terminal.info &= ~cdd_detail::markFlag;
}

TEST_F(CddOperations, ReplaceRenamesClocks)
{
    std::mt19937 rng(41);
    const uint32_t d = 4;
    auto points = grid(d, 3);
    // Index is the old clock and value the new one; the reference clock 0 stays in place.
    const uint32_t clockMap[] = {0, 2, 1, 3};  // swap x1 and x2
    for (int round = 0; round < 15; ++round) {
        CDDHandle a(cddFalse);
        for (int k = 0; k < 2; ++k) {
            Zone z = randomZone(rng, d, 3, 3);
            a = cddOr(a, cddFromZone(z.data(), d));
        }
        // No level map is passed; only the clock map is used.
        CDDHandle r(cddReplace(a, nullptr, clockMap));
        for (const Point& v : points) {
            // w is v with x1 and x2 exchanged, so r at w must equal a at v.
            Point w{v[0], v[2], v[1], v[3]};
            ASSERT_EQ(evaluate(a, v), evaluate(r, w)) << "round " << round << " at " << show(v);
        }
    }
}

TEST_F(CddOperations, ReplaceRenamesBooleanLevels)
{
    // The two new boolean levels are consecutive, starting at the returned level.
    uint32_t p = uint32_t(cddAddBoolLevels(2)), q = p + 1;
    std::vector<uint32_t> levelMap(cddLevelCount());
    // The identity on every level except p and q, which are swapped.
    for (uint32_t k = 0; k < levelMap.size(); ++k) levelMap[k] = k;
    levelMap[p] = q;
    levelMap[q] = p;
    const uint32_t clockMap[] = {0, 1, 2, 3};
    CDDHandle a(cddAnd(cddVariable(p), cddNot(cddVariable(q))));
    // Diagrams are shared, so the renamed result must be the very node built directly.
    EXPECT_EQ(cddAnd(cddVariable(q), cddNot(cddVariable(p))),
              cddReplace(a, levelMap.data(), clockMap));
}

// Exists over x2: at every valuation of x1 and x3, the result holds exactly
// when some x2 (searched on a quarter grid, fine enough for half-integer
// points and integer constants) satisfies the diagram.
TEST_F(CddOperations, ExistsEliminatesAClock)
{
    std::mt19937 rng(43);
    const uint32_t d = 4;
    // Only clock 2 is quantified; levelMask leaves every level in place.
    const uint32_t clockMask[] = {0, 0, 1, 0};
    std::vector<uint32_t> levelMask(cddLevelCount(), 0);
    for (int round = 0; round < 15; ++round) {
        CDDHandle a(cddFalse);
        for (int k = 0; k < 2; ++k) {
            Zone z = randomZone(rng, d, 3, 4);
            a = cddOr(a, cddFromZone(z.data(), d));
        }
        CDDHandle r(cddExists(a, levelMask.data(), clockMask));
        // Coordinates are in quarters (divisor 4), so x1 and x3 run over 0 to 3 in halves.
        for (int32_t x1 = 0; x1 <= 12; x1 += 2)
            for (int32_t x3 = 0; x3 <= 12; x3 += 2) {
                bool some = false;
                // x2 is searched from -2 to 7 in quarter steps.
                for (int32_t x2 = -8; x2 <= 28 && !some; ++x2)
                    some = evaluate(a, Point{0, x1, x2, x3}, 4);
                // The result must not depend on x2, so any three of its values must agree with the
                // search.
                for (int32_t x2 : {0, 3, 17})
                    ASSERT_EQ(some, evaluate(r, Point{0, x1, x2, x3}, 4))
                        << "round " << round << " x1 " << x1 / 4.0 << " x3 " << x3 / 4.0;
            }
        // Marks the levels that involve clock 2; the depth-first walk then requires that r tests
        // none of them.
        std::vector<uint32_t> flags(cddLevelCount(), 0);
        cddMarkClockLevels(flags.data(), 2);
        for (CDDRef x : {r.get()}) {
            std::vector<CDDRef> stack{x};
            while (!stack.empty()) {
                CDDRef y = stack.back();
                stack.pop_back();
                if (cdd_detail::isTerminal(y)) continue;
                EXPECT_EQ(0u, flags[cddLevel(y)]) << "x2 is still tested";
                auto iv = cdd_detail::intervalsOf(y);
                for (uint32_t k = 0; k < iv.n; ++k) stack.push_back(iv.child(k));
            }
        }
    }
}

TEST_F(CddOperations, MergeIntervalsJoinsIntervalsThatDifferOnlyOnInfeasiblePaths)
{
    // The root's level: x1 - x0, which is x1 itself.
    uint32_t l10 = cddPairLevel(1, 0);
    CDDHandle x2Le1(cddUpperConstraint(2, 0, dbmRawLe(1)));
    // On 1 < x1 <= 2 with x2 >= 0, x2 - x1 <= -5 cannot hold.
    CDDHandle unreachable(
        cddAnd(cddUpperConstraint(0, 2, dbmRawLe(0)), cddUpperConstraint(2, 1, dbmRawLe(-5))));
    CDDHandle a(
        cddOr(cddAnd(cddInterval(l10, dbmRawLt(0), dbmRawLe(1)), x2Le1),
              cddAnd(cddInterval(l10, dbmRawLe(1), dbmRawLe(2)), cddOr(x2Le1, unreachable))));
    // The root has four intervals: below 0, (0,1], (1,2] and above 2; the middle two differ only
    // through the unreachable branch.
    ASSERT_EQ(4u, cdd_detail::intervalsOf(a).n);
    CDDHandle m(cddMergeIntervals(a));
    EXPECT_TRUE(cddEquivalent(a, m));
    // Merging joins (0,1] and (1,2], leaving three intervals.
    EXPECT_EQ(3u, cdd_detail::intervalsOf(m).n);

    std::mt19937 rng(47);
    for (int round = 0; round < 10; ++round) {
        CDDHandle b(cddFalse);
        for (int k = 0; k < 3; ++k) {
            Zone z = randomZone(rng, 4, 3, 3);
            b = cddOr(b, cddFromZone(z.data(), 4));
        }
        // Merging must keep the set of valuations on random unions as well.
        EXPECT_TRUE(cddEquivalent(b, cddMergeIntervals(b))) << "round " << round;
    }
}

TEST_F(CddOperations, EquivalenceIgnoresInfeasiblePathsOnly)
{
    // x2 > 2, x2 <= x1 + 1 and x1 <= 1 give x2 <= 2, so every path to true is infeasible.
    CDDHandle infeasible(
        cddAnd(cddAnd(cddUpperConstraint(1, 0, dbmRawLe(1)), cddUpperConstraint(2, 1, dbmRawLe(1))),
               cddUpperConstraint(0, 2, dbmRawLt(-2))));
    EXPECT_TRUE(cddEquivalent(infeasible, cddFalse));
    // The two constraints differ only at x1 = 1.
    EXPECT_FALSE(cddEquivalent(cddUpperConstraint(1, 0, dbmRawLe(1)),
                               cddUpperConstraint(1, 0, dbmRawLt(1))));
}

// Paths to true counted one by one, without sharing: the reference of the
// memoised count.
uint64_t pathsByWalk(CDDRef a)
{
    using namespace cdd_detail;
    if (isTerminal(a)) return a == cddTrue ? 1 : 0;
    uint64_t paths = 0;
    // Levels of type 1 are split by their two cofactors rather than by intervals.
    if (cddLevelInfo(levelOf(a))->type == 1) {
        CDDRef low, high;
        cofactors(a, levelOf(a), low, high);
        return pathsByWalk(low) + pathsByWalk(high);
    }
    IntervalView v = intervalsOf(a);
    for (uint32_t k = 0; k < v.n; ++k) paths += pathsByWalk(v.child(k));
    return paths;
}

// Random unions of up to 25 zones with boolean literals, their negations and
// reductions (from one path to some 24,000, so that both ways of counting
// are taken): the count agrees with the walk, and a cap below it is
// answered as the cap.
TEST_F(CddOperations, PathCountAgreesWithAWalkOverEveryPath)
{
    // Restarts the package with 6 clocks, the count that clocks then holds below.
    cddShutdown();
    start(6);
    const uint32_t variable = uint32_t(cddAddBoolLevels(1));
    std::mt19937 rng(11);
    // A cap of 0 answers 0 even for true.
    EXPECT_EQ(1u, cddPathCount(cddTrue, 5));
    EXPECT_EQ(0u, cddPathCount(cddTrue, 0));
    EXPECT_EQ(0u, cddPathCount(cddFalse, 5));
    for (int round = 0; round < 40; ++round) {
        CDDHandle u(cddFalse);
        // Unions of 1, 7, 13, 19 or 25 zones, cycling over the rounds.
        for (int k = 0; k < 1 + round % 5 * 6; ++k) {
            Zone z = randomZone(rng, clocks, 4, 1 + int(rng() % 4));
            CDDHandle zone(cddFromZone(z.data(), clocks));
            if (rng() % 3 == 0) {
                zone = cddAnd(zone, rng() % 2 ? cddVariable(variable)
                                              : cddNot(cddVariable(variable)));
            }
            u = cddOr(u, zone);
        }
        for (CDDHandle a : {u, !u, CDDHandle(cddReduce(!u))}) {
            const uint64_t paths = pathsByWalk(a);
            // A cap above the count returns the exact count; a cap below it returns the cap.
            ASSERT_EQ(paths, cddPathCount(a, paths + 1)) << "round " << round;
            if (paths > 0) {
                ASSERT_EQ(paths - 1, cddPathCount(a, paths - 1)) << "round " << round;
            }
        }
    }
}

// Each of 40 clock pairs either below 1 or above 3: 2^40 paths over 41
// nodes, counted without walking them.
TEST_F(CddOperations, PathCountIsLinearInTheNodes)
{
    cddShutdown();
    start(41);
    CDDHandle a(cddTrue);
    for (uint32_t c = 1; c < 41; ++c) {
        // Each clock's node has a below-1 interval and an above-3 interval to the next level, and
        // its middle interval goes to false, so the paths double with every clock.
        CDDHandle outside(cddOr(cddUpperConstraint(c, 0, dbmRawLt(1)),
                                cddNot(cddUpperConstraint(c, 0, dbmRawLe(3)))));
        a = cddAnd(a, outside);
    }
    // 2^40 lies below the cap, so the exact count is returned.
    EXPECT_EQ(uint64_t(1) << 40, cddPathCount(a, UINT64_MAX / 2));
    // A cap below 2^40 is returned as given.
    EXPECT_EQ(1025u, cddPathCount(a, 1025));
}

}  // namespace
