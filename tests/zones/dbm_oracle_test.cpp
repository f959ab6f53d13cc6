// Oracle tests of the matrix operations on random zones of dimension 1 to 5.
//
// Two independent references: a shortest-path closure that relaxes every
// triple until nothing changes (over constant/strictness pairs, not raw
// arithmetic), and membership of clock valuations on a grid of step 1/dim,
// which reaches every clock region, so strict and non-strict bounds are told
// apart. Valuations are integers scaled by dim, so every test is exact.
// Operations that free a clock or let time pass are checked by eliminating
// the freed variable (or the delay) exactly for each grid point.
#include "zones/dbm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

namespace {

using Matrix = std::vector<raw_t>;

constexpr int kMaxConstant = 3;  // constants of the random zones
constexpr int kGridTop = 5;      // grid values run over 0 .. kGridTop

// ---- Reference closure ------------------------------------------------------

struct Bound {
    // When set, c and strict carry no meaning: toBound fills them with 0 and true, and tighter and
    // toRaw test this flag before anything else.
    bool infinite;
    long long c;
    // True for "<", false for "≤"; with equal constants, the strict bound is the tighter one.
    bool strict;
};

// Splits a raw entry: the constant is the value shifted right by one, and a clear low bit marks a
// strict bound, so raw 5 reads as ≤ 2 and raw 4 as < 2.
Bound toBound(raw_t raw)
{
    if (raw == dbmInfinity) return {true, 0, true};
    return {false, raw >> 1, (raw & 1) == 0};
}

// Inverse of toBound: 2c for a strict bound and 2c + 1 for a non-strict one, so among finite
// entries a smaller raw value is always at least as tight (≤ c encodes as 2c + 1, below < c + 1 at
// 2c + 2).
raw_t toRaw(const Bound& b)
{
    if (b.infinite) return dbmInfinity;
    return static_cast<raw_t>(2 * b.c + (b.strict ? 0 : 1));
}

// A strict order: infinity is never tighter, any finite bound beats infinity, and a tie in
// constants goes to the strict side; equal bounds give false, so the closure loop stops once
// nothing strictly improves.
bool tighter(const Bound& a, const Bound& b)
{
    if (a.infinite) return false;
    if (b.infinite) return true;
    return a.c < b.c || (a.c == b.c && a.strict && !b.strict);
}

// Closes m in place; false when the zone is empty (m is then unspecified).
bool referenceClose(Matrix& m, uint32_t dim)
{
    // Works on decoded bounds so that constants add exactly and strictness combines: a path is
    // strict when either of its steps is.
    std::vector<Bound> b(m.size());
    for (size_t k = 0; k < m.size(); ++k) b[k] = toBound(m[k]);
    // The ≤ 0 bound that no diagonal entry of a non-empty zone may fall below.
    const Bound zero{false, 0, false};
    // Repeats full rounds until no entry tightens; the fixed point is reached unless some cycle
    // has negative weight, which the diagonal check below catches.
    for (bool changed = true; changed;) {
        changed = false;
        for (uint32_t i = 0; i < dim; ++i) {
            for (uint32_t j = 0; j < dim; ++j) {
                for (uint32_t k = 0; k < dim; ++k) {
                    const Bound& ik = b[i * dim + k];
                    const Bound& kj = b[k * dim + j];
                    // An infinite step gives no path, so it is skipped before any constants are
                    // added.
                    if (ik.infinite || kj.infinite) continue;
                    // Example: x − y < 2 and y − 0 ≤ 1 give x − 0 < 3.
                    const Bound path{false, ik.c + kj.c, ik.strict || kj.strict};
                    if (tighter(path, b[i * dim + j])) {
                        b[i * dim + j] = path;
                        changed = true;
                    }
                }
            }
        }
        // A diagonal tighter than ≤ 0, such as < 0 or ≤ −1, means a cycle contradicts itself;
        // checking after every round also ends the loop, which would otherwise keep lowering that
        // cycle forever.
        for (uint32_t i = 0; i < dim; ++i)
            if (tighter(b[i * dim + i], zero)) return false;
    }
    // Only reached with no negative cycle, so the re-encoded matrix is the shortest-path closure.
    for (size_t k = 0; k < m.size(); ++k) m[k] = toRaw(b[k]);
    return true;
}

// ---- Grid valuations --------------------------------------------------------

using Point = std::vector<long long>;  // clock values times dim; point[0] == 0

// Tests every finite entry, diagonals included, against the scaled difference p_i − p_j; each
// constant is multiplied by dim because points are stored dim times larger.
bool inZone(const Matrix& m, uint32_t dim, const Point& p)
{
    for (uint32_t i = 0; i < dim; ++i) {
        for (uint32_t j = 0; j < dim; ++j) {
            const raw_t raw = m[i * dim + j];
            if (raw == dbmInfinity) continue;
            const long long limit = static_cast<long long>(raw >> 1) * dim;
            const long long diff = p[i] - p[j];
            // A set low bit means non-strict, so only a larger difference fails; a strict bound
            // also fails on equality. Example with dim 3 and ≤ 1: limit 3, difference 3 passes and
            // 4 fails; with < 1, 3 fails too.
            if ((raw & 1) ? diff > limit : diff >= limit) return false;
        }
    }
    return true;
}

// Counts clocks 1 to dim − 1 like an odometer, each from 0 to kGridTop·dim, while p[0] stays 0;
// dim 5 visits 26^4 = 456976 points.
void forEachPoint(uint32_t dim, const std::function<void(const Point&)>& visit)
{
    Point p(dim, 0);
    const long long top = static_cast<long long>(kGridTop) * dim;
    while (true) {
        // Visiting before incrementing makes the all-zero point come first; for dim 1 it is the
        // only point, since k starts at 1 and ends the loop at once.
        visit(p);
        uint32_t k = 1;
        while (k < dim && p[k] == top) p[k++] = 0;
        // Every clock has wrapped back to 0, so every point has been visited.
        if (k >= dim) return;
        ++p[k];
    }
}

// An interval of scaled values, for eliminating one variable exactly.
struct Interval {
    // lo starts at 0 and non-strict, so values are non-negative unless a tighter lower bound
    // arrives later; a default Interval is [0, ∞).
    long long lo = 0;
    bool loStrict = false;
    // No upper end until below is first called; hi and hiStrict are ignored while this is set.
    bool hiInfinite = true;
    long long hi = 0;
    bool hiStrict = false;

    // Keeps the larger lower bound; at an equal value a strict bound replaces a non-strict one,
    // and a non-strict one never loosens a strict one.
    void above(long long v, bool strict)
    {
        if (v > lo || (v == lo && strict)) {
            lo = v;
            loStrict = strict;
        }
    }
    // Mirror of above for the upper end; the first call always takes effect because the interval
    // starts unbounded above.
    void below(long long v, bool strict)
    {
        if (hiInfinite || v < hi || (v == hi && strict)) {
            hiInfinite = false;
            hi = v;
            hiStrict = strict;
        }
    }
    // Treats the interval as a set of reals: [2, 2] is non-empty, (2, 2] and [3, 2] are empty, and
    // an interval with no upper end never is.
    bool empty() const
    {
        if (hiInfinite) return false;
        return lo > hi || (lo == hi && (loStrict || hiStrict));
    }
};

// Is there a value u (within the interval given) such that p with clock x
// set to u lies in the zone?
bool existsClockValue(const Matrix& m, uint32_t dim, const Point& p, uint32_t x, Interval u)
{
    // An entry in x's row or column narrows u; any other entry is untouched by x's new value, so p
    // must meet it as it stands. The old p[x] is never read.
    for (uint32_t i = 0; i < dim; ++i) {
        for (uint32_t j = 0; j < dim; ++j) {
            const raw_t raw = m[i * dim + j];
            // A diagonal entry compares a value with itself and never involves u.
            if (raw == dbmInfinity || i == j) continue;
            const long long limit = static_cast<long long>(raw >> 1) * dim;
            const bool strict = (raw & 1) == 0;
            if (i == x) {
                u.below(limit + p[j], strict);  // u - p_j < limit
            } else if (j == x) {
                u.above(p[i] - limit, strict);  // p_i - u < limit
            } else {
                const long long diff = p[i] - p[j];
                // The same test as inZone, written with the decoded strictness flag instead of the
                // low bit.
                if (strict ? diff >= limit : diff > limit) return false;
            }
        }
    }
    // Example with dim 2 and x = 1: entries x − 0 ≤ 2 and 0 − x < −1 leave u in (2, 4] in scaled
    // units, which is non-empty.
    return !u.empty();
}

// Is there a delay d >= 0 such that p - d (forward) or p + d (past) is in the zone?
bool existsDelay(const Matrix& m, uint32_t dim, const Point& p, bool forward)
{
    // The default lower end of 0 keeps the delay non-negative.
    Interval d;
    // Forward asks whether p was reached by letting time pass, so the zone is tested at p − d;
    // past asks whether p can reach the zone, so it is tested at p + d.
    const long long sign = forward ? -1 : 1;  // clock values p_i + sign * d
    for (uint32_t i = 0; i < dim; ++i) {
        for (uint32_t j = 0; j < dim; ++j) {
            const raw_t raw = m[i * dim + j];
            if (raw == dbmInfinity || i == j) continue;
            const long long limit = static_cast<long long>(raw >> 1) * dim;
            const bool strict = (raw & 1) == 0;
            // A delay shifts clocks 1 to dim − 1 by the same amount, so their differences stay
            // fixed and are tested as they stand.
            if (i != 0 && j != 0) {
                const long long diff = p[i] - p[j];
                if (strict ? diff >= limit : diff > limit) return false;
            } else if (j == 0) {  // p_i + sign d < limit
                // Solving p_i + d ≺ limit for d gives an upper end; p_i − d ≺ limit gives the
                // lower end d ≻ p_i − limit.
                if (sign > 0) d.below(limit - p[i], strict);
                else d.above(p[i] - limit, strict);
            } else {  // -(p_j + sign d) < limit
                // For entry 0 − x_j, −p_j − d ≺ limit gives d ≻ −limit − p_j, and −p_j + d ≺ limit
                // gives d ≺ limit + p_j.
                if (sign > 0) d.above(-limit - p[j], strict);
                else d.below(limit + p[j], strict);
            }
        }
    }
    // For past, p + d only moves away from p, whose clocks are already non-negative, so no further
    // bound is needed.
    if (!forward) return !d.empty();
    // Going back by d must not take any clock below 0, so d ≤ p_j for every clock j.
    for (uint32_t j = 1; j < dim; ++j) d.below(p[j], false);  // clocks stay non-negative
    return !d.empty();
}

// Expects the result's grid points to be exactly those of the predicate.
bool expectSameGridPoints(const Matrix& result, uint32_t dim,
                          const std::function<bool(const Point&)>& expected,
                          const std::string& what)
{
    // Every grid point is compared, but at most four mismatches are reported, so a badly wrong
    // result does not flood the log.
    int mismatches = 0;
    forEachPoint(dim, [&](const Point& p) {
        if (mismatches > 3) return;
        const bool got = inZone(result, dim, p);
        if (got != expected(p)) {
            ++mismatches;
            std::string text;
            // Each coordinate is printed as a fraction of dim, which is the real clock value.
            for (long long v : p) text += std::to_string(v) + "/" + std::to_string(dim) + " ";
            ADD_FAILURE() << what << ": point " << text << (got ? "wrongly inside" : "missing");
        }
    });
    // The return value lets callers add context to a failure.
    return mismatches == 0;
}

// ---- Random zones -------------------------------------------------------------

std::mt19937& random()
{
    // A fixed seed, so each run draws the same zones; the generator is shared by every test, so
    // what one test draws depends on how many draws came before it.
    static std::mt19937 generator(20261214);
    return generator;
}

// Both ends are inclusive, so uniform(0, 1) is a fair coin and uniform(0, 2) == 0 has a chance of
// one in three.
int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random()); }

// A random closed zone containing a random grid point: each difference is
// either unbounded or bounded at or a little above the point's difference.
Matrix randomClosedZone(uint32_t dim)
{
    // In real terms the point's clocks lie in 0 to kMaxConstant; p[0] stays 0.
    Point p(dim, 0);
    for (uint32_t k = 1; k < dim; ++k) p[k] = uniform(0, kMaxConstant * static_cast<int>(dim));
    Matrix m(dim * dim);
    for (uint32_t i = 0; i < dim; ++i) {
        for (uint32_t j = 0; j < dim; ++j) {
            const long long diff = p[i] - p[j];
            // Smallest integer constant c with diff <= c * dim.
            long long c = diff >= 0 ? (diff + dim - 1) / dim : -((-diff) / dim);
            // Adds 0 or 1, so the bound sometimes touches p and sometimes leaves room. Example
            // with dim 3 and diff −4: c starts at −1 (−4/3 rounded up) and becomes −1 or 0.
            c += uniform(0, 1);
            // Row 0 differences are −p_j ≤ 0, so capping the constant at 0 still keeps p inside.
            if (i == 0 && c > 0) c = 0;  // clocks are never negative
            // Exactly on the bound the strictness argument is forced false; only off the bound is
            // it drawn, so p stays inside the zone.
            const bool onBound = c * static_cast<long long>(dim) == diff;
            if (i == j) m[i * dim + j] = dbmLeZero;
            else if (i != 0 && uniform(0, 2) == 0) m[i * dim + j] = dbmInfinity;
            else if (c > kMaxConstant) m[i * dim + j] = dbmInfinity;
            else m[i * dim + j] = dbmRaw(static_cast<int32_t>(c), !onBound && uniform(0, 1) == 1);
        }
    }
    // p meets every entry, so the closure finds a non-empty zone and returns its canonical form.
    const bool nonEmpty = referenceClose(m, dim);
    EXPECT_TRUE(nonEmpty);
    return m;
}

// A random matrix, possibly unclosed or empty, with diagonal <= 0.
Matrix randomMatrix(uint32_t dim)
{
    // Nothing ties the entries to a common point, so the matrix may be unclosed or empty; row 0
    // takes constants −kMaxConstant to 0 and is never infinite.
    Matrix m(dim * dim);
    for (uint32_t i = 0; i < dim; ++i) {
        for (uint32_t j = 0; j < dim; ++j) {
            // Other rows are infinite one time in four; their constants start at −1 for dim ≤ 3,
            // at 0 otherwise, and run up to kMaxConstant.
            if (i == j) m[i * dim + j] = dbmLeZero;
            else if (i != 0 && uniform(0, 3) == 0) m[i * dim + j] = dbmInfinity;
            else if (i == 0) m[i * dim + j] = dbmRaw(-uniform(0, kMaxConstant), uniform(0, 1));
            else m[i * dim + j] = dbmRaw(uniform(dim <= 3 ? -1 : 0, kMaxConstant), uniform(0, 1));
        }
    }
    return m;
}

// Infinite one time in seven; otherwise a constant from −kMaxConstant to kMaxConstant with the
// second argument of dbmRaw drawn at random.
raw_t randomBound()
{
    return uniform(0, 6) == 0 ? dbmInfinity
                              : dbmRaw(uniform(-kMaxConstant, kMaxConstant), uniform(0, 1));
}

// Zones per dimension: the grid of dimension 5 is large, so fewer there.
int zonesFor(uint32_t dim) { return dim == 5 ? 6 : 40; }

// Calls body on 40 fresh closed zones for each dimension 1 to 4 and on 6 for dimension 5, 166 in
// all, with each failure labelled by dimension and index.
template <class Body>
void forRandomZones(Body body)
{
    for (uint32_t dim = 1; dim <= 5; ++dim) {
        for (int n = 0; n < zonesFor(dim); ++n) {
            SCOPED_TRACE("dim " + std::to_string(dim) + " zone " + std::to_string(n));
            body(dim, randomClosedZone(dim));
        }
    }
}

// After an operation that reports emptiness: the flag matches the reference
// and, when not empty, the matrix is the reference's canonical form.
void expectClosedResult(bool got, const Matrix& result, bool expectedNonEmpty,
                        const Matrix& expected, bool emptyMark = true)
{
    // An ASSERT here returns from this helper only, so the caller goes on with its next case.
    ASSERT_EQ(got, expectedNonEmpty);
    if (got) {
        // Equality with the reference demands the exact canonical matrix, not just the same set of
        // valuations.
        EXPECT_EQ(result, expected);
    } else if (emptyMark) {
        // Only the first entry is checked for the mark; with emptyMark false, an empty result's
        // content is not checked at all.
        EXPECT_EQ(result[0], dbmEmptyMark);
    }
}

// ---- Closure ----------------------------------------------------------------

TEST(DbmOracle, CloseMatchesShortestPathsAndGrid)
{
    for (uint32_t dim = 1; dim <= 5; ++dim) {
        for (int n = 0; n < 200; ++n) {
            SCOPED_TRACE("dim " + std::to_string(dim) + " matrix " + std::to_string(n));
            Matrix m = randomMatrix(dim), expected = m, input = m;
            const bool nonEmpty = referenceClose(expected, dim);
            expectClosedResult(dbmClose(m.data(), dim), m, nonEmpty, expected);
            // The dimension 5 grid is large, so there the reference is checked on the first 10
            // matrices only.
            if (dim <= 4 || n < 10) {
                // The reference itself: same valuations, and empty exactly
                // when no grid point lies in the zone.
                bool anyPoint = false;
                forEachPoint(dim,
                             [&](const Point& p) { anyPoint = anyPoint || inZone(input, dim, p); });
                // An empty reference must have no grid point in the raw input, and a non-empty one
                // must have at least one.
                EXPECT_EQ(anyPoint, nonEmpty) << ::testing::PrintToString(input) << " closed "
                                              << ::testing::PrintToString(expected);
                // Closing must not change the set of valuations: the closed and raw matrices must
                // hold the same grid points.
                if (nonEmpty)
                    expectSameGridPoints(
                        expected, dim, [&](const Point& p) { return inZone(input, dim, p); },
                        "reference closure");
            }
            if (nonEmpty) {
                // The operation's result must pass dbmIsClosed, and the raw input passes it
                // exactly when it already equals its canonical form.
                EXPECT_TRUE(dbmIsClosed(m.data(), dim));
                EXPECT_EQ(dbmIsClosed(input.data(), dim), input == expected);
            }
        }
    }
}

TEST(DbmOracle, CloseClockThroughEveryPivotIsClose)
{
    for (uint32_t dim = 1; dim <= 5; ++dim) {
        for (int n = 0; n < 100; ++n) {
            Matrix m = randomMatrix(dim), expected = m;
            const bool nonEmpty = referenceClose(expected, dim);
            bool ok = true;
            // Closing through pivots 0 to dim − 1 in turn is the outer loop of Floyd–Warshall, so
            // the end result must equal the full closure; the loop stops at the first pivot that
            // reports emptiness.
            for (uint32_t k = 0; k < dim && ok; ++k) ok = dbmCloseClock(m.data(), dim, k);
            expectClosedResult(ok, m, nonEmpty, expected);
        }
    }
}

// ---- Constraints ------------------------------------------------------------

TEST(DbmOracle, ConstrainIsIntersectionWithTheHalfSpace)
{
    forRandomZones([](uint32_t dim, const Matrix& zone) {
        for (int t = 0; t < 4; ++t) {
            // i and j may coincide; a diagonal bound tighter than ≤ 0 then empties the zone.
            const uint32_t i = uniform(0, dim - 1), j = uniform(0, dim - 1);
            const raw_t bound = randomBound();
            Matrix m = zone, expected = zone;
            // For finite bounds the smaller raw value is the tighter one (see toRaw), so the
            // minimum keeps the stronger bound.
            expected[i * dim + j] = std::min(expected[i * dim + j], bound);
            const bool nonEmpty = referenceClose(expected, dim);
            expectClosedResult(dbmConstrain(m.data(), dim, i, j, bound), m, nonEmpty, expected);
            // The grid check runs only on the first draw for each zone.
            if (nonEmpty && t == 0) {
                // A matrix that bounds only entry (i, j); inZone skips its infinite entries, so it
                // holds exactly that half-space.
                Matrix single(dim * dim, dbmInfinity);
                single[i * dim + j] = bound;
                expectSameGridPoints(
                    m, dim,
                    [&](const Point& p) { return inZone(zone, dim, p) && inZone(single, dim, p); },
                    "constrain");
            }
        }
    });
}

TEST(DbmOracle, ConstrainSeveralWaysAgree)
{
    forRandomZones([](uint32_t dim, const Matrix& zone) {
        for (int t = 0; t < 4; ++t) {
            // Zero to three constraints; with none, every way must return the zone unchanged.
            const size_t n = uniform(0, 3);
            std::vector<DbmConstraint> constraints;
            Matrix expected = zone;
            for (size_t c = 0; c < n; ++c) {
                DbmConstraint k{static_cast<uint32_t>(uniform(0, dim - 1)),
                                static_cast<uint32_t>(uniform(0, dim - 1)), randomBound()};
                constraints.push_back(k);
                raw_t& entry = expected[k.i * dim + k.j];
                entry = std::min(entry, k.bound);
            }
            const bool nonEmpty = referenceClose(expected, dim);

            Matrix byArray = zone;
            const bool arrayOk = dbmConstrainArray(byArray.data(), dim, constraints.data(), n);
            ASSERT_EQ(arrayOk, nonEmpty);
            if (nonEmpty) {
                EXPECT_EQ(byArray, expected);
            }

            // The same records through a clock-index table that reverses the clocks.
            std::vector<uint32_t> table(dim);
            std::vector<DbmConstraint> indexed = constraints;
            // table[dim − 1 − k] = k, so looking up a reversed index gives back the original
            // clock.
            for (uint32_t k = 0; k < dim; ++k) table[k] = dim - 1 - k;
            for (auto& k : indexed) {
                k.i = dim - 1 - k.i;
                k.j = dim - 1 - k.j;
            }
            Matrix byIndex = zone;
            ASSERT_EQ(dbmConstrainIndexed(byIndex.data(), dim, table.data(), indexed.data(), n),
                      nonEmpty);
            if (nonEmpty) {
                EXPECT_EQ(byIndex, expected);
            }

            Matrix byMarks = zone;
            // A zeroed mark set of dbmBitWords(dim) words, shared by every dbmConstrainMark call
            // and then read by dbmCloseMarked.
            std::vector<uint32_t> marked(dbmBitWords(dim), 0);
            bool ok = true;
            // Once a call reports emptiness, && skips the remaining calls and the final closure.
            for (const auto& k : constraints)
                ok = ok && dbmConstrainMark(byMarks.data(), dim, k.i, k.j, k.bound, marked.data());
            ok = ok && dbmCloseMarked(byMarks.data(), dim, marked.data());
            ASSERT_EQ(ok, nonEmpty);
            if (nonEmpty) {
                EXPECT_EQ(byMarks, expected);
            }
        }
    });
}

TEST(DbmOracle, ConstrainToValue)
{
    forRandomZones([](uint32_t dim, const Matrix& zone) {
        // x must be a clock other than 0.
        if (dim < 2) return;
        const uint32_t x = uniform(1, dim - 1);
        const int32_t v = uniform(0, kMaxConstant + 1);
        Matrix m = zone, expected = zone;
        // x = v as two bounds: entry (x, 0) gets x − 0 ≤ v and entry (0, x) gets 0 − x ≤ −v.
        expected[x * dim] = std::min(expected[x * dim], dbmRawLe(v));
        expected[x] = std::min(expected[x], dbmRawLe(-v));
        const bool nonEmpty = referenceClose(expected, dim);
        expectClosedResult(dbmConstrainToValue(m.data(), dim, x, v), m, nonEmpty, expected);
    });
}

TEST(DbmOracle, IntersectAndHaveIntersection)
{
    forRandomZones([](uint32_t dim, const Matrix& zone) {
        const Matrix other = randomClosedZone(dim);
        Matrix expected(dim * dim);
        // Both matrices bound the same differences entry by entry, so the entrywise minimum is the
        // intersection.
        for (size_t k = 0; k < expected.size(); ++k) expected[k] = std::min(zone[k], other[k]);
        const bool nonEmpty = referenceClose(expected, dim);
        Matrix m = zone;
        expectClosedResult(dbmIntersect(m.data(), other.data(), dim), m, nonEmpty, expected,
                           /*emptyMark=*/false);
        // Both argument orders must agree with the reference's emptiness.
        EXPECT_EQ(dbmHaveIntersection(zone.data(), other.data(), dim), nonEmpty);
        EXPECT_EQ(dbmHaveIntersection(other.data(), zone.data(), dim), nonEmpty);
    });
}

TEST(DbmOracle, RelaxedIntersection)
{
    // Setting the low bit makes a finite bound non-strict and keeps its constant, so < 2 becomes ≤
    // 2; infinity is left alone.
    auto relaxed = [](raw_t b) { return b == dbmInfinity ? b : (b | 1); };
    forRandomZones([&](uint32_t dim, const Matrix& zone) {
        const Matrix other = randomClosedZone(dim);
        Matrix expected(dim * dim);
        for (size_t k = 0; k < expected.size(); ++k)
            expected[k] = std::min(relaxed(zone[k]), relaxed(other[k]));
        const bool nonEmpty = referenceClose(expected, dim);
        // Filled with 12345 beforehand, so every entry compared must have been written by the
        // call.
        Matrix result(dim * dim, 12345);
        expectClosedResult(dbmRelaxedIntersection(result.data(), zone.data(), other.data(), dim),
                           result, nonEmpty, expected, /*emptyMark=*/false);
    });
}

// ---- Delay, freeing and updates -------------------------------------------------

// Runs an operation on a copy of each zone; the result must be closed and
// hold exactly the grid points the predicate names.
void checkTransform(const std::string& what, int perZone,
                    const std::function<void(uint32_t, Matrix&, std::function<bool(const Point&)>&,
                                             const Matrix&)>& setUp)
{
    forRandomZones([&](uint32_t dim, const Matrix& zone) {
        for (int t = 0; t < perZone; ++t) {
            Matrix m = zone;
            std::function<bool(const Point&)> expected;
            setUp(dim, m, expected, zone);
            // setUp leaves expected unset when the dimension is too small for its operation, and
            // that round is skipped.
            if (!expected) continue;
            Matrix closed = m;
            // The result must be non-empty under the reference and equal its own closure; a failed
            // ASSERT ends the remaining rounds for this zone.
            ASSERT_TRUE(referenceClose(closed, dim)) << what;
            EXPECT_EQ(m, closed) << what << " leaves a closed matrix";
            // The zone and the result are printed once, after the per-point failures.
            if (!expectSameGridPoints(m, dim, expected, what)) {
                FAIL() << "zone " << ::testing::PrintToString(zone) << " result "
                       << ::testing::PrintToString(m);
            }
        }
    });
}

TEST(DbmOracle, DelayForwardAndPast)
{
    checkTransform("delay", 1, [](uint32_t dim, Matrix& m, auto& expected, const Matrix& zone) {
        dbmDelay(m.data(), dim);
        // A point is in the delayed zone exactly when some d ≥ 0 puts p − d in the original zone.
        expected = [&zone, dim](const Point& p) { return existsDelay(zone, dim, p, true); };
    });
    checkTransform(
        "delay past", 1, [](uint32_t dim, Matrix& m, auto& expected, const Matrix& zone) {
            dbmDelayPast(m.data(), dim, 1);
            // For the past, some d ≥ 0 must put p + d in the original zone.
            expected = [&zone, dim](const Point& p) { return existsDelay(zone, dim, p, false); };
        });
}

TEST(DbmOracle, FreeingClocks)
{
    checkTransform("unconstrain", 2,
                   [](uint32_t dim, Matrix& m, auto& expected, const Matrix& zone) {
                       if (dim < 2) return;
                       const uint32_t x = uniform(1, dim - 1);
                       dbmUnconstrainClock(m.data(), dim, x);
                       expected = [&zone, dim, x](const Point& p) {
                           // Any non-negative old value of x will do, since the clock is freed
                           // completely.
                           return existsClockValue(zone, dim, p, x, Interval{});
                       };
                   });
    checkTransform("free up", 2, [](uint32_t dim, Matrix& m, auto& expected, const Matrix& zone) {
        if (dim < 2) return;
        const uint32_t x = uniform(1, dim - 1);
        dbmFreeUp(m.data(), dim, x);
        expected = [&zone, dim, x](const Point& p) {
            Interval below;
            below.below(p[x], false);  // x may have grown from any smaller value
            return existsClockValue(zone, dim, p, x, below);
        };
    });
    checkTransform("free down", 2, [](uint32_t dim, Matrix& m, auto& expected, const Matrix& zone) {
        if (dim < 2) return;
        const uint32_t x = uniform(1, dim - 1);
        dbmFreeDown(m.data(), dim, x);
        expected = [&zone, dim, x](const Point& p) {
            Interval above;
            above.above(p[x], false);  // x may have shrunk from any larger value
            return existsClockValue(zone, dim, p, x, above);
        };
    });
}

TEST(DbmOracle, ClockUpdates)
{
    checkTransform("x := v", 2, [](uint32_t dim, Matrix& m, auto& expected, const Matrix& zone) {
        if (dim < 2) return;
        const uint32_t x = uniform(1, dim - 1);
        const int32_t v = uniform(0, kMaxConstant);
        dbmUpdateValue(m.data(), dim, x, v);
        // x must hold exactly v, and the other clocks must come from some zone point, whatever its
        // old x.
        expected = [&zone, dim, x, v](const Point& p) {
            return p[x] == static_cast<long long>(v) * dim &&
                   existsClockValue(zone, dim, p, x, Interval{});
        };
    });
    checkTransform("x := y", 2, [](uint32_t dim, Matrix& m, auto& expected, const Matrix& zone) {
        if (dim < 2) return;
        // y may be 0, giving x := 0, or x itself, which leaves the zone as it is.
        const uint32_t x = uniform(1, dim - 1), y = uniform(0, dim - 1);
        dbmCopyClock(m.data(), dim, x, y);
        expected = [&zone, dim, x, y](const Point& p) {
            // For x == y nothing changes, so the zone itself is the reference.
            return p[x] == p[y] &&
                   (x == y ? inZone(zone, dim, p) : existsClockValue(zone, dim, p, x, Interval{}));
        };
    });
    checkTransform("x := y + v", 2,
                   [](uint32_t dim, Matrix& m, auto& expected, const Matrix& zone) {
                       if (dim < 3) return;
                       const uint32_t x = uniform(1, dim - 1);
                       // Drawing from 1 to dim − 2 and stepping over x picks any clock other than
                       // 0 and x with equal chance, which is why dim ≥ 3 is needed.
                       uint32_t y = uniform(1, dim - 2);
                       if (y >= x) ++y;
                       const int32_t v = uniform(1, 2);
                       dbmUpdateClock(m.data(), dim, x, y, v);
                       expected = [&zone, dim, x, y, v](const Point& p) {
                           return p[x] == p[y] + static_cast<long long>(v) * dim &&
                                  existsClockValue(zone, dim, p, x, Interval{});
                       };
                   });
    checkTransform("x := x + v", 2,
                   [](uint32_t dim, Matrix& m, auto& expected, const Matrix& zone) {
                       if (dim < 2) return;
                       const uint32_t x = uniform(1, dim - 1);
                       const int32_t v = uniform(1, 2);
                       // Both calls must give the same zone, so each round picks one at random.
                       if (uniform(0, 1)) dbmIncrementClock(m.data(), dim, x, v);
                       else dbmUpdateClock(m.data(), dim, x, x, v);
                       expected = [&zone, dim, x, v](const Point& p) {
                           // Undoes the increment: p came from the valuation with x smaller by v,
                           // which must itself be non-negative and lie in the zone.
                           Point before = p;
                           before[x] -= static_cast<long long>(v) * dim;
                           return before[x] >= 0 && inZone(zone, dim, before);
                       };
                   });
}

// ---- Relations, tests and points -------------------------------------------------

TEST(DbmOracle, RelationMatchesGridInclusion)
{
    forRandomZones([](uint32_t dim, const Matrix& zone) {
        // Half of the partners are derived from the zone, so that inclusions occur.
        Matrix other = randomClosedZone(dim);
        // Half the partners are derived from the zone by one constraint or one freed clock.
        if (uniform(0, 1)) {
            other = zone;
            const uint32_t i = uniform(0, dim - 1), j = uniform(0, dim - 1);
            if (uniform(0, 1)) dbmConstrain(other.data(), dim, i, j, randomBound());
            else if (dim > 1) dbmFreeUp(other.data(), dim, uniform(1, dim - 1));
            // The constraint may empty the partner; that zone is then skipped.
            if (other[0] == dbmEmptyMark) return;
        }
        // Inclusion is decided on the grid: one grid point of A outside B clears aInB, and the
        // other way round.
        bool aInB = true, bInA = true;
        forEachPoint(dim, [&](const Point& p) {
            const bool inA = inZone(zone, dim, p), inB = inZone(other, dim, p);
            if (inA && !inB) aInB = false;
            if (inB && !inA) bInA = false;
        });
        const uint32_t expected =
            (aInB ? uint32_t{dbmSubset} : 0u) | (bInA ? uint32_t{dbmSuperset} : 0u);
        EXPECT_EQ(dbmRelation(zone.data(), other.data(), dim), expected);
        EXPECT_EQ(dbmIsSubsetEq(zone.data(), other.data(), dim), aInB);
        EXPECT_EQ(dbmIsSubsetEq(other.data(), zone.data(), dim), bInA);
    });
}

TEST(DbmOracle, ContainsPoints)
{
    forRandomZones([](uint32_t dim, const Matrix& zone) {
        int checked = 0;
        forEachPoint(dim, [&](const Point& p) {
            // At most 3001 points are compared per zone.
            if (checked++ > 3000) return;
            std::vector<double> real(dim);
            // The real coordinates are p_k / dim.
            for (uint32_t k = 0; k < dim; ++k) real[k] = static_cast<double>(p[k]) / dim;
            EXPECT_EQ(dbmContainsRealPoint(real.data(), zone.data(), dim), inZone(zone, dim, p));
            bool integral = true;
            std::vector<int32_t> whole(dim);
            for (uint32_t k = 0; k < dim; ++k) {
                // Integral only when every clock value is a multiple of dim in scaled units; p[0]
                // is always 0.
                integral = integral && p[k] % dim == 0;
                whole[k] = static_cast<int32_t>(p[k] / dim);
            }
            if (integral) {
                EXPECT_EQ(dbmContainsIntPoint(whole.data(), zone.data(), dim),
                          inZone(zone, dim, p));
            }
        });
    });
}

// ---- Union, relaxation, extrapolation, resizing ---------------------------------

TEST(DbmOracle, ConvexUnionIsTheClosedHull)
{
    forRandomZones([](uint32_t dim, const Matrix& zone) {
        const Matrix other = randomClosedZone(dim);
        Matrix m = zone;
        dbmConvexUnion(m.data(), other.data(), dim);
        Matrix closed = m;
        ASSERT_TRUE(referenceClose(closed, dim));
        EXPECT_EQ(m, closed);
        EXPECT_TRUE(dbmIsSubsetEq(zone.data(), m.data(), dim));
        EXPECT_TRUE(dbmIsSubsetEq(other.data(), m.data(), dim));
        // Smallest: every entry is one of the two inputs' entries.
        for (size_t k = 1; k + 1 < m.size(); ++k) EXPECT_TRUE(m[k] == zone[k] || m[k] == other[k]);
    });
}

TEST(DbmOracle, RelaxationOnlyGrowsAndStaysClosed)
{
    forRandomZones([](uint32_t dim, const Matrix& zone) {
        // A single clock k, possibly 0, serves both single-clock relaxations.
        const uint32_t k = uniform(0, dim - 1);
        for (int which = 0; which < 3; ++which) {
            Matrix m = zone;
            if (which == 0) dbmRelaxAll(m.data(), dim);
            if (which == 1) dbmRelaxUpClock(m.data(), dim, k);
            if (which == 2) dbmRelaxDownClock(m.data(), dim, k);
            EXPECT_TRUE(dbmIsSubsetEq(zone.data(), m.data(), dim)) << which;
            Matrix closed = m;
            ASSERT_TRUE(referenceClose(closed, dim));
            EXPECT_EQ(m, closed) << which;
            // Each entry either stays or gains the low bit, so only strictness may loosen and
            // constants never change.
            for (size_t e = 0; e < m.size(); ++e)
                EXPECT_TRUE(m[e] == zone[e] || m[e] == (zone[e] | 1)) << which << " entry " << e;
        }
        // Relaxing everything is the topological closure: non-strict everywhere.
        Matrix all = zone;
        dbmRelaxAll(all.data(), dim);
        for (size_t e = 0; e < all.size(); ++e)
            EXPECT_TRUE(all[e] == dbmInfinity || (all[e] & 1) == 1);
    });
}

TEST(DbmOracle, ExtrapolationsOnlyGrowAndStayClosed)
{
    forRandomZones([](uint32_t dim, const Matrix& zone) {
        std::vector<int32_t> lower(dim, 0), upper(dim, 0);
        for (uint32_t k = 1; k < dim; ++k) {
            // Each bound is dbmNoClockBound one time in five, otherwise −1 to kMaxConstant; clock
            // 0 keeps 0.
            lower[k] = uniform(0, 4) == 0 ? dbmNoClockBound : uniform(-1, kMaxConstant);
            upper[k] = uniform(0, 4) == 0 ? dbmNoClockBound : uniform(-1, kMaxConstant);
        }
        for (int which = 0; which < 4; ++which) {
            Matrix m = zone;
            if (which == 0) dbmExtrapolateMax(m.data(), dim, upper.data());
            if (which == 1) dbmExtrapolateMaxFree(m.data(), dim, upper.data());
            if (which == 2) dbmExtrapolateLU(m.data(), dim, lower.data(), upper.data());
            if (which == 3) dbmExtrapolateLUSimple(m.data(), dim, lower.data(), upper.data());
            // Every extrapolation may only add valuations, and it must leave a closed matrix.
            EXPECT_TRUE(dbmIsSubsetEq(zone.data(), m.data(), dim)) << which;
            Matrix closed = m;
            ASSERT_TRUE(referenceClose(closed, dim));
            EXPECT_EQ(m, closed) << which;
        }
        // Bounds at or above every constant: nothing changes.
        int32_t largest = 0;
        // The largest absolute constant among the zone's finite entries.
        for (raw_t b : zone)
            if (b != dbmInfinity) largest = std::max(largest, std::abs(dbmRawConstant(b)));
        // With every clock bound at least that large, each extrapolation must report no change and
        // leave the zone untouched.
        std::vector<int32_t> large(dim, largest);
        large[0] = 0;
        for (int which = 0; which < 4; ++which) {
            Matrix m = zone;
            bool changed = false;
            if (which == 0) changed = dbmExtrapolateMax(m.data(), dim, large.data());
            if (which == 1) changed = dbmExtrapolateMaxFree(m.data(), dim, large.data());
            if (which == 2) changed = dbmExtrapolateLU(m.data(), dim, large.data(), large.data());
            if (which == 3)
                changed = dbmExtrapolateLUSimple(m.data(), dim, large.data(), large.data());
            EXPECT_FALSE(changed) << which;
            EXPECT_EQ(m, zone) << which;
        }
    });
}

// The region of a valuation under per-clock maximal constants: clocks above
// their bound (or without one) only count as "above"; the others by integer
// part, whether the fraction is zero, and the order of the fractions.
std::vector<long long> regionKey(const Point& p, uint32_t dim, const std::vector<int32_t>& max)
{
    std::vector<long long> key;
    std::vector<long long> fractions;
    for (uint32_t x = 1; x < dim; ++x) {
        // A negative bound counts as no bound, and such a clock is keyed like one past its bound.
        if (max[x] < 0 || p[x] > static_cast<long long>(max[x]) * dim) {
            key.push_back(-1);
            continue;
        }
        // Example with dim 3, bounds 3 and p = (0, 4, 2): clock 1 gives integer part 1 and
        // fraction 1, clock 2 gives 0 and fraction 2, and ranks 0 and 1 follow, so the key is
        // 1,0,0,0,0,1.
        key.push_back(p[x] / dim);
        key.push_back(p[x] % dim == 0);
        fractions.push_back(p[x] % dim);
    }
    std::vector<long long> sorted = fractions;
    std::sort(sorted.begin(), sorted.end());
    // Equal fractions share a rank, so only their order matters, not their size.
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    for (long long f : fractions)
        key.push_back(std::lower_bound(sorted.begin(), sorted.end(), f) - sorted.begin());
    return key;
}

// Max-bound extrapolation adds only valuations that are region-equivalent
// (under the bounds) to valuations of the zone.
TEST(DbmOracle, MaxExtrapolationStaysWithinTheRegionClosure)
{
    forRandomZones([](uint32_t dim, const Matrix& zone) {
        // Only dimensions up to 4 are checked.
        if (dim > 4) return;
        std::vector<int32_t> max(dim, 0);
        for (uint32_t k = 1; k < dim; ++k)
            max[k] = uniform(0, 4) == 0 ? dbmNoClockBound : uniform(0, kMaxConstant);
        // Regions met by the zone, over a grid wide enough for its derived bounds.
        std::vector<std::vector<long long>> regions;
        Point p(dim, 0);
        // Zone points are gathered up to 9 in real terms, past the tested grid's kGridTop, so a
        // tested point's region can be matched by a zone point farther out.
        const long long top = 9LL * dim;
        while (true) {
            if (inZone(zone, dim, p)) regions.push_back(regionKey(p, dim, max));
            uint32_t k = 1;
            while (k < dim && p[k] == top) p[k++] = 0;
            if (k >= dim) break;
            ++p[k];
        }
        // Sorted so that each region lookup below is a binary search.
        std::sort(regions.begin(), regions.end());
        for (int which = 0; which < 2; ++which) {
            Matrix m = zone;
            if (which == 0) dbmExtrapolateMax(m.data(), dim, max.data());
            else dbmExtrapolateMaxFree(m.data(), dim, max.data());
            int failures = 0;
            forEachPoint(dim, [&](const Point& q) {
                // Only points of the extrapolated zone are tested, with at most three failures
                // reported for each function.
                if (failures > 2 || !inZone(m, dim, q)) return;
                if (!std::binary_search(regions.begin(), regions.end(), regionKey(q, dim, max))) {
                    ++failures;
                    ADD_FAILURE() << (which ? "max free" : "max") << ": "
                                  << ::testing::PrintToString(q)
                                  << " in a region the zone does not meet; zone "
                                  << ::testing::PrintToString(zone) << " result "
                                  << ::testing::PrintToString(m);
                }
            });
        }
    });
}

TEST(DbmOracle, ShrinkExpandProjectsAndAddsFreeClocks)
{
    forRandomZones([](uint32_t dim, const Matrix& zone) {
        // Source clocks: the zone's dim clocks spread over numbers 0 .. 39.
        std::vector<uint32_t> numbers{0};
        while (numbers.size() < dim) {
            const uint32_t c = uniform(1, 39);
            if (std::find(numbers.begin(), numbers.end(), c) == numbers.end()) numbers.push_back(c);
        }
        std::sort(numbers.begin(), numbers.end());
        // Two 32-bit words cover numbers 0 to 63; resultBits starts with bit 0 set, so the result
        // always keeps clock 0.
        uint32_t sourceBits[2] = {0, 0}, resultBits[2] = {1, 0};
        for (uint32_t c : numbers) sourceBits[c / 32] |= 1u << (c % 32);
        for (uint32_t c = 1; c < 40; ++c)
            if (uniform(0, 2) == 0) resultBits[c / 32] |= 1u << (c % 32);
        // 999 marks table slots the call must leave alone; the 64 slots cover both words.
        std::vector<uint32_t> table(64, 999);
        // Room for 40 result clocks, the most that numbers 0 to 39 allow; it is cut to the
        // reported size afterwards.
        Matrix result(40 * 40, 12345);
        const uint32_t resultDim = dbmShrinkExpand(zone.data(), result.data(), dim, sourceBits,
                                                   resultBits, 2, table.data());
        result.resize(resultDim * resultDim);
        // Result clock r stands for number c; source index of c or none.
        std::vector<int> sourceOf(resultDim, -1);
        // Result clocks take consecutive indices in increasing number order; sourceOf maps each
        // one back to its zone index when the number was a source clock.
        uint32_t expectedDim = 0;
        for (uint32_t c = 0; c < 64; ++c) {
            if (!(resultBits[c / 32] >> (c % 32) & 1)) {
                EXPECT_EQ(table[c], 999u) << "clock " << c << " not in the result";
                continue;
            }
            EXPECT_EQ(table[c], expectedDim);
            auto it = std::find(numbers.begin(), numbers.end(), c);
            if (it != numbers.end()) sourceOf[expectedDim] = static_cast<int>(it - numbers.begin());
            ++expectedDim;
        }
        ASSERT_EQ(resultDim, expectedDim);
        for (uint32_t r = 0; r < resultDim; ++r) {
            for (uint32_t s = 0; s < resultDim; ++s) {
                raw_t want;
                if (r == s) want = dbmLeZero;
                else if (sourceOf[r] < 0) want = dbmInfinity;
                else want = zone[sourceOf[r] * dim + std::max(sourceOf[s], 0)];
                // Row 0 against a new clock is ≤ 0, since all that is known of a new clock is that
                // it is non-negative.
                if (r == 0 && sourceOf[s] < 0) want = dbmLeZero;
                EXPECT_EQ(result[r * resultDim + s], want) << r << "," << s;
            }
        }
        Matrix closed = result;
        ASSERT_TRUE(referenceClose(closed, resultDim));
        // The projected and expanded matrix must already be closed.
        EXPECT_EQ(result, closed);
    });
}

}  // namespace
