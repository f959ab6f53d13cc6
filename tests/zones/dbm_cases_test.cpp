// Edge cases of the matrix operations, as tables of small hand-made zones.
#include "zones/dbm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Matrix = std::vector<raw_t>;
// Raw infinity: it counts as a strict bound, and its constant part is dbmInfinityConstant.
constexpr raw_t INF = dbmInfinity;

// Filling with 12345 before dbmInit means any entry dbmInit leaves unwritten shows up as a stray
// value when InitialZone compares entries.
Matrix initial(uint32_t dim)
{
    Matrix m(dim * dim, 12345);
    dbmInit(m.data(), dim);
    return m;
}

// Closed zone over two clocks: 1 <= x1 <= 4, 2 < x2 <= 6, x1 - x2 <= 1, x2 - x1 < 3.
Matrix sampleZone()
{
    // Entry i*dim+j bounds x_i - x_j, and clock 0 is the zero reference, so [0][2] = < -2 reads 0
    // - x2 < -2, that is x2 > 2. dbmClose must find the zone non-empty, and
    // ExtrapolationsWordForWord asserts it leaves the entries as written.
    Matrix m = {
        dbmLeZero,   dbmRawLe(-1), dbmRawLt(-2), dbmRawLe(4), dbmLeZero,
        dbmRawLe(1), dbmRawLe(6),  dbmRawLt(3),  dbmLeZero,
    };
    EXPECT_TRUE(dbmClose(m.data(), 3));
    return m;
}

TEST(DbmCases, RawBounds)
{
    struct Case {
        raw_t a, b, sum;
        const char* why;
    };
    // A sum adds the constants and stays non-strict only when both operands are, so <= 2 plus < 3
    // gives < 5.
    const Case cases[] = {
        {dbmRawLe(2), dbmRawLe(3), dbmRawLe(5), "non-strict + non-strict"},
        {dbmRawLe(2), dbmRawLt(3), dbmRawLt(5), "strict wins"},
        {dbmRawLt(-2), dbmRawLt(3), dbmRawLt(1), "both strict"},
        {dbmLeZero, dbmRawLe(-4), dbmRawLe(-4), "<= 0 is the unit"},
    };
    for (const Case& c : cases) EXPECT_EQ(dbmRawAdd(c.a, c.b), c.sum) << c.why;
    // From these two checks, a raw entry is twice the constant plus one for a non-strict bound: <=
    // 0 is 1 and < 0 is 0, so <= 4 is 9 and < -2 is -4.
    EXPECT_EQ(dbmRawLe(0), 1);
    EXPECT_EQ(dbmRawLt(0), 0);
    // The constant drops the strictness bit, so <= -3 (raw -5) and < -3 (raw -6) both give -3.
    EXPECT_EQ(dbmRawConstant(dbmRawLe(-3)), -3);
    EXPECT_EQ(dbmRawConstant(dbmRawLt(-3)), -3);
    EXPECT_EQ(dbmRawConstant(INF), dbmInfinityConstant);
    EXPECT_TRUE(dbmRawIsStrict(INF));
    EXPECT_TRUE(dbmRawIsStrict(dbmRawLt(7)));
    EXPECT_FALSE(dbmRawIsStrict(dbmRawLe(-7)));
    EXPECT_EQ(INF, 2147483646);
    // x <= 3 against x >= 3 (i.e. -x <= -3) meets; against x > 3 it does not.
    EXPECT_LT(dbmRawNegate(dbmRawLe(3)), dbmRawLe(-3));
    // The two checks pin the negation of <= 3 (raw 7) between raw -6 inclusive and raw -5
    // exclusive, so it is exactly < -3.
    EXPECT_GE(dbmRawNegate(dbmRawLe(3)), dbmRawLt(-3));
}

// A one-by-one matrix holds only the reference clock's diagonal entry, <= 0 (raw 1), and every
// operation below must leave it so.
TEST(DbmCases, DimensionOne)
{
    Matrix m = initial(1), other = initial(1);
    EXPECT_EQ(m, Matrix{1});
    EXPECT_TRUE(dbmIsInitial(m.data(), 1));
    const int32_t bounds[] = {0};
    dbmDelay(m.data(), 1);
    dbmConvexUnion(m.data(), other.data(), 1);
    // With no clock besides the reference, none of the four extrapolations has a bound to loosen,
    // so each reports no change.
    EXPECT_FALSE(dbmExtrapolateMax(m.data(), 1, bounds));
    EXPECT_FALSE(dbmExtrapolateMaxFree(m.data(), 1, bounds));
    EXPECT_FALSE(dbmExtrapolateLU(m.data(), 1, bounds, bounds));
    EXPECT_FALSE(dbmExtrapolateLUSimple(m.data(), 1, bounds, bounds));
    EXPECT_TRUE(dbmIntersect(m.data(), other.data(), 1));
    EXPECT_EQ(m, Matrix{1});
    EXPECT_EQ(dbmRelation(m.data(), other.data(), 1), dbmEqual);
    EXPECT_TRUE(dbmIsSubsetEq(m.data(), other.data(), 1));
    EXPECT_TRUE(dbmClose(m.data(), 1));
    EXPECT_TRUE(dbmIsUnbounded(m.data(), 1));
    EXPECT_TRUE(dbmIsFreedAllUp(m.data(), 1));
    EXPECT_TRUE(dbmIsValid(m.data(), 1));
}

// The initial zone keeps row 0 and the diagonal at <= 0, so every clock is at least 0, and leaves
// all other entries at infinity.
TEST(DbmCases, InitialZone)
{
    for (uint32_t dim = 1; dim <= 6; ++dim) {
        Matrix m = initial(dim);
        for (uint32_t i = 0; i < dim; ++i)
            for (uint32_t j = 0; j < dim; ++j)
                EXPECT_EQ(m[i * dim + j], (i == 0 || i == j) ? dbmLeZero : INF)
                    << dim << ":" << i << "," << j;
        EXPECT_TRUE(dbmIsInitial(m.data(), dim));
        EXPECT_TRUE(dbmIsValid(m.data(), dim));
        // Any single changed entry makes it not initial.
        for (size_t k = 0; k < m.size(); ++k) {
            Matrix changed = m;
            // Infinity becomes <= 5 and a finite entry becomes < 0, so dbmIsInitial must inspect
            // every entry, including row 0 and the diagonal; at dim 1 the single entry goes from
            // raw 1 to 0.
            changed[k] = changed[k] == INF ? dbmRawLe(5) : dbmRawLt(0);
            EXPECT_FALSE(dbmIsInitial(changed.data(), dim)) << dim << " entry " << k;
        }
    }
}

TEST(DbmCases, RelationShortcutsAndNames)
{
    // Same pointer: answered without reading, so a one-entry array is enough.
    raw_t single = 77;
    EXPECT_EQ(dbmRelation(&single, &single, 40), dbmEqual);
    EXPECT_TRUE(dbmIsSubsetEq(&single, &single, 40));
    // The first and last entries are not compared.
    Matrix a = sampleZone(), b = a;
    // At dim 3, indices 0 and 8 are [0][0] and [2][2]; the out-of-range values 99 and -99 must not
    // change the Equal answer or the subset answer.
    b[0] = 99;
    b[8] = -99;
    EXPECT_EQ(dbmRelation(a.data(), b.data(), 3), dbmEqual);
    EXPECT_TRUE(dbmIsSubsetEq(a.data(), b.data(), 3));

    // Codes 0 to 3 have their own names, and any other code, including 4 and the largest uint32,
    // reads "Error".
    const std::pair<uint32_t, const char*> names[] = {
        {0, "Different"}, {1, "Superset"}, {2, "Subset"},
        {3, "Equal"},     {4, "Error"},    {0xffffffffu, "Error"},
    };
    for (auto [code, name] : names) EXPECT_STREQ(dbmRelationName(code), name) << code;
}

TEST(DbmCases, Constrain)
{
    const Matrix zone = sampleZone();
    struct Case {
        uint32_t i, j;
        raw_t bound;
        bool result;
        const char* why;
    };
    const Case cases[] = {
        {1, 0, dbmRawLe(4), true, "bound equal to the entry: no change"},
        {1, 0, dbmRawLe(9), true, "looser bound: no change"},
        {1, 0, INF, true, "infinity: no change"},
        {1, 0, dbmRawLt(1), false, "x1 < 1 against x1 >= 1"},
        {1, 0, dbmRawLe(1), true, "x1 <= 1 touches x1 >= 1"},
        {0, 2, dbmRawLe(-7), false, "x2 >= 7 against x2 <= 6"},
        {2, 1, dbmRawLt(0), true, "x2 < x1 is still feasible"},
        {2, 1, dbmRawLt(-1), false, "x2 < x1 - 1 against x1 - x2 <= 1"},
    };
    // There are three outcomes. An empty result marks [0][0]. A bound not below the entry in raw
    // order leaves the matrix untouched. A tighter bound replaces the entry, and the matrix stays
    // valid. For example, < 1 (raw 2) on [1][0] plus [0][1] = <= -1 gives < 0, below the
    // diagonal's <= 0.
    for (const Case& c : cases) {
        Matrix m = zone;
        EXPECT_EQ(dbmConstrain(m.data(), 3, c.i, c.j, c.bound), c.result) << c.why;
        if (!c.result) {
            EXPECT_EQ(m[0], dbmEmptyMark) << c.why;
        } else if (c.bound >= zone[c.i * 3 + c.j]) {
            EXPECT_EQ(m, zone) << c.why;
        } else {
            EXPECT_EQ(m[c.i * 3 + c.j], c.bound) << c.why;
            EXPECT_TRUE(dbmIsValid(m.data(), 3)) << c.why;
        }
    }
    // x1 - x0 <= 2 where x1 >= 3.
    Matrix m = initial(2);
    ASSERT_TRUE(dbmConstrain(m.data(), 2, 0, 1, dbmRawLe(-3)));
    EXPECT_FALSE(dbmConstrain(m.data(), 2, 1, 0, dbmRawLe(2)));
    // Here the mark is checked as raw -1, which is <= -1 on [0][0], and x0 - x0 <= -1 cannot hold.
    EXPECT_EQ(m[0], -1);
}

TEST(DbmCases, ConstrainMarkAndCloseMarkedReportWithoutTheMark)
{
    Matrix m = sampleZone();
    // One word of bits is enough for three clocks.
    std::vector<uint32_t> marked(1, 0);
    EXPECT_TRUE(dbmConstrainMark(m.data(), 3, 1, 0, dbmRawLe(9), marked.data()));
    EXPECT_EQ(marked[0], 0u) << "no tightening, no mark";
    // A direct contradiction returns false but leaves marked at zero and [0][0] at <= 0; the bound
    // is still written to [1][0].
    EXPECT_FALSE(dbmConstrainMark(m.data(), 3, 1, 0, dbmRawLt(1), marked.data()));
    EXPECT_EQ(m[3], dbmRawLt(1)) << "the contradicting entry stays written";
    EXPECT_EQ(m[0], dbmLeZero) << "no empty mark";
    EXPECT_EQ(marked[0], 0u);

    // Two marks whose contradiction only the closure finds: x1 <= 2 and x2 - x1 <= -1
    // with x2 > 2 ... found inside dbmCloseMarked, which leaves [0][0] alone.
    m = sampleZone();
    ASSERT_TRUE(dbmConstrainMark(m.data(), 3, 1, 0, dbmRawLe(2), marked.data()));
    ASSERT_TRUE(dbmConstrainMark(m.data(), 3, 2, 1, dbmRawLe(0), marked.data()));
    // Bits 0 to 2 are set, matching clocks 1, 0 and 2, 1 of the two tightened entries.
    EXPECT_EQ(marked[0], 0b111u);
    // x1 <= 2 (raw 5) plus x2 - x1 <= 0 (raw 1) gives x2 <= 2, and adding [0][2] = < -2 gives < 0
    // on the diagonal. The closure finds this and returns false without writing the empty mark.
    EXPECT_FALSE(dbmCloseMarked(m.data(), 3, marked.data()));
    EXPECT_NE(m[0], dbmEmptyMark);
}

TEST(DbmCases, ConstrainArrayEmptinessInsideClosureLeavesNoMark)
{
    Matrix m = sampleZone();
    const DbmConstraint constraints[] = {{1, 0, dbmRawLe(2)}, {2, 1, dbmRawLe(0)}};
    // The same pair of constraints goes through dbmConstrainArray: emptiness found during its
    // closure also leaves [0][0] unmarked.
    EXPECT_FALSE(dbmConstrainArray(m.data(), 3, constraints, 2));
    EXPECT_NE(m[0], dbmEmptyMark);
    m = sampleZone();
    // < -2 on [0][1] says x1 > 2, and it meets the just-written [1][0] = <= 2 directly, giving <
    // 0, so this path writes the mark.
    const DbmConstraint direct[] = {{1, 0, dbmRawLe(2)}, {0, 1, dbmRawLt(-2)}};
    EXPECT_FALSE(dbmConstrainArray(m.data(), 3, direct, 2));
    EXPECT_EQ(m[0], dbmEmptyMark) << "contradiction with the opposite entry";
    m = sampleZone();
    // A count of zero applies nothing and reports the zone non-empty.
    EXPECT_TRUE(dbmConstrainArray(m.data(), 3, direct, 0));
    EXPECT_EQ(m, sampleZone());
}

TEST(DbmCases, ConstrainToValue)
{
    Matrix m = initial(3);
    ASSERT_TRUE(dbmConstrainToValue(m.data(), 3, 1, 5));
    // The bounds fixed at 5 are [0][1] = <= -5 (raw -9) and [1][0] = <= 5 (raw 11). Since x2 >= 0,
    // x1 - x2 <= 5 gives [1][2] = 11. Row 2 stays infinite because x2 is unbounded above.
    EXPECT_EQ(m, (Matrix{1, -9, 1, 11, 1, 11, INF, INF, 1}));
    // x1 = 5 where x1 <= 4: both marks.
    m = sampleZone();
    EXPECT_FALSE(dbmConstrainToValue(m.data(), 3, 1, 5));
    EXPECT_EQ(m[0], dbmEmptyMark);
    // The mark goes on [0][0] and on the fixed clock's own diagonal entry, index 4 here for clock
    // 1 and index 8 below for clock 2.
    EXPECT_EQ(m[4], dbmEmptyMark);
    // x2 = 2 where x2 > 2: the lower bound contradicts.
    m = sampleZone();
    EXPECT_FALSE(dbmConstrainToValue(m.data(), 3, 2, 2));
    EXPECT_EQ(m[0], dbmEmptyMark);
    EXPECT_EQ(m[8], dbmEmptyMark);
    // Already fixed: nothing changes.
    m = initial(2);
    ASSERT_TRUE(dbmConstrainToValue(m.data(), 2, 1, 0));
    const Matrix fixed = m;
    EXPECT_TRUE(dbmConstrainToValue(m.data(), 2, 1, 0));
    EXPECT_EQ(m, fixed);
}

TEST(DbmCases, ResetToZeroCopiesTheReferenceClock)
{
    const uint32_t dim = 3;
    for (uint32_t x = 1; x < dim; ++x) {
        Matrix m = sampleZone();
        // Resetting x to 0 makes row x equal row 0 and column x equal column 0 everywhere off the
        // diagonal; [x][0], [0][x] and [x][x] all end at <= 0.
        dbmUpdateValue(m.data(), dim, x, 0);
        for (uint32_t k = 0; k < dim; ++k) {
            if (k == x) continue;
            EXPECT_EQ(m[x * dim + k], m[k]) << "row " << x;
            EXPECT_EQ(m[k * dim + x], m[k * dim]) << "column " << x;
        }
        EXPECT_EQ(m[x * dim + x], dbmLeZero);
        EXPECT_EQ(m[x * dim], dbmLeZero);
        EXPECT_EQ(m[x], dbmLeZero);
    }
}

TEST(DbmCases, UpdatesThatDoNothing)
{
    Matrix m = sampleZone();
    // Incrementing by 0, copying a clock onto itself and setting x1 := x1 + 0 must each leave
    // every entry as it was.
    dbmIncrementClock(m.data(), 3, 1, 0);
    dbmCopyClock(m.data(), 3, 2, 2);
    dbmUpdateClock(m.data(), 3, 1, 1, 0);
    EXPECT_EQ(m, sampleZone());
    // x1 := x2 + 0 is a copy.
    Matrix copy = sampleZone(), update = sampleZone();
    dbmCopyClock(copy.data(), 3, 1, 2);
    dbmUpdateClock(update.data(), 3, 1, 2, 0);
    EXPECT_EQ(copy, update);
    // [1][2] and [2][1] both <= 0 say x1 - x2 <= 0 and x2 - x1 <= 0, that is x1 = x2 after the
    // copy.
    EXPECT_EQ(copy[5], dbmLeZero);
    EXPECT_EQ(copy[7], dbmLeZero);
}

TEST(DbmCases, DelayPastLeavesClocksThatMayBeZero)
{
    // Not closed on purpose: [2][1] is smaller than [0][1] = <= 0, which stays.
    Matrix m = {dbmLeZero,    dbmLeZero,   dbmRawLt(-2), dbmRawLe(3), dbmLeZero,
                dbmRawLe(-4), dbmRawLe(9), dbmRawLe(-5), dbmLeZero};
    dbmDelayPast(m.data(), 3, 1);
    EXPECT_EQ(m[1], dbmLeZero);
    // Column 2 holds raw -4, -7 and 1, so its smallest entry is [1][2], which is <= -4 (raw -7).
    EXPECT_EQ(m[2], dbmRawLe(-4)) << "x2 >= 2 lowered to the smallest of column 2";
}

TEST(DbmCases, FreeingAll)
{
    Matrix m = sampleZone();
    const Matrix zone = m;
    dbmFreeAllUp(m.data(), 3);
    EXPECT_TRUE(dbmIsFreedAllUp(m.data(), 3));
    EXPECT_EQ(Matrix(m.begin(), m.begin() + 3), Matrix(zone.begin(), zone.begin() + 3))
        << "row 0 kept";
    EXPECT_FALSE(dbmIsFreedAllUp(zone.data(), 3));
    EXPECT_TRUE(dbmIsUnbounded(m.data(), 3));

    m = zone;
    // The result packs the row of the first differing entry into the low 16 bits and its column
    // into the high half; 0 means freed all down.
    EXPECT_EQ(dbmTestFreedAllDown(m.data(), 3), 0u | (1u << 16)) << "[0][1] differs from [0][0]";
    dbmFreeAllDown(m.data(), 3);
    EXPECT_EQ(dbmTestFreedAllDown(m.data(), 3), 0u);
    m[2 * 3 + 1] = dbmRawLe(1);
    EXPECT_EQ(dbmTestFreedAllDown(m.data(), 3), 2u | (1u << 16));

    m = zone;
    // Freeing x1 sets row 1 to infinity apart from its diagonal, sets [0][1] to <= 0, and makes
    // [2][1] take [2][0] (zone[6]): x2 - x1 is bounded only by x2's upper bound once x1 >= 0 is
    // all that is known.
    dbmUnconstrainClock(m.data(), 3, 1);
    EXPECT_EQ(
        m, (Matrix{zone[0], dbmLeZero, zone[2], INF, dbmLeZero, INF, zone[6], zone[6], dbmLeZero}));
}

TEST(DbmCases, ExtrapolateMaxWithAnInactiveClock)
{
    Matrix m = sampleZone();
    // dbmNoClockBound marks x2 as inactive: its row loses its finite bounds and its column copies
    // column 0.
    const int32_t bounds[] = {0, 10, dbmNoClockBound};
    dbmExtrapolateMax(m.data(), 3, bounds);
    // Row 2 has lost its finite entries, column 2 copies column 0.
    EXPECT_EQ(m[2 * 3 + 0], INF);
    EXPECT_EQ(m[2 * 3 + 1], INF);
    EXPECT_EQ(m[1 * 3 + 2], m[1 * 3 + 0]);
    EXPECT_EQ(m[0 * 3 + 2], dbmLeZero);
    EXPECT_EQ(m[1], dbmRawLe(-1)) << "x1 >= 1 is kept";
    EXPECT_TRUE(dbmIsValid(m.data(), 3));
}

TEST(DbmCases, ExtrapolateMaxLoosensBeyondTheBounds)
{
    Matrix m = sampleZone();  // x1 in [1,4], x2 in (2,6]
    const int32_t bounds[] = {0, 3, 1};
    EXPECT_TRUE(dbmExtrapolateMax(m.data(), 3, bounds));
    EXPECT_EQ(m[1 * 3 + 0], INF) << "x1 <= 4 beyond 3";
    // < -2 (raw -4) is above bound 1, so it becomes < -1 (raw -2).
    EXPECT_EQ(m[0 * 3 + 2], dbmRawLt(-1)) << "x2 > 2 becomes x2 > 1";
    EXPECT_EQ(m[0 * 3 + 1], dbmRawLe(-1)) << "x1 >= 1 within the bound";
    EXPECT_TRUE(dbmIsValid(m.data(), 3));
}

TEST(DbmCases, ExtrapolateMaxFreeKeepsOnlyTheLowerBound)
{
    Matrix m = sampleZone();
    const int32_t bounds[] = {0, 10, 1};  // x2 > 2 exceeds 1
    EXPECT_TRUE(dbmExtrapolateMaxFree(m.data(), 3, bounds));
    EXPECT_EQ(m[0 * 3 + 2], dbmRawLt(-1));
    EXPECT_EQ(m[2 * 3 + 0], INF);
    EXPECT_EQ(m[2 * 3 + 1], INF);
    // With x1 <= 4 kept under its bound 10, raw 9 plus [0][2] = < -1 (raw -2) gives < 3 (raw 6),
    // which is looser than the original x1 - x2 <= 1 (raw 3).
    EXPECT_EQ(m[1 * 3 + 2], dbmRawAdd(m[1 * 3 + 0], m[0 * 3 + 2])) << "only via x2 > 1";
    EXPECT_TRUE(dbmIsValid(m.data(), 3));
}

TEST(DbmCases, ExtrapolationChangeCounting)
{
    // An inactive clock that has no finite entries to lose: nothing counted.
    Matrix m = initial(3);
    // In the initial zone, row 2 is already infinite off the diagonal and column 2 already equals
    // column 0, so the inactive clock changes nothing.
    const int32_t bounds[] = {0, 5, dbmNoClockBound};
    EXPECT_FALSE(dbmExtrapolateMax(m.data(), 3, bounds));
    EXPECT_EQ(m, initial(3));
    // A lower bound past L clears its row without counting.
    m = sampleZone();
    const int32_t lower[] = {0, 0, 10}, upper[] = {0, 10, 10};
    // x1 >= 1 exceeds L[1] = 0. The function still returns false after clearing row 1.
    EXPECT_FALSE(dbmExtrapolateLU(m.data(), 3, lower, upper));
    EXPECT_EQ(m[1 * 3 + 0], INF);
    EXPECT_EQ(m[1 * 3 + 2], INF);
    EXPECT_EQ(m[0 * 3 + 1], sampleZone()[1]) << "below U: lower bound kept";
}

// The whole matrix after each extrapolation of the sample zone (raw
// {1, -1, -4, 9, 1, 3, 13, 6, 1}: 1 <= x1 <= 4, 2 < x2 <= 6, x1 - x2 <= 1,
// x2 - x1 < 3). Stores compare matrices word for word, so every entry counts,
// and the simple L/U form must read L for row clocks and U for column clocks.
TEST(DbmCases, ExtrapolationsWordForWord)
{
    enum Kind { Max, MaxFree, LU, LUSimple };
    const int32_t none = dbmNoClockBound;
    struct Case {
        Kind kind;
        std::vector<int32_t> lower, upper;  // Max and MaxFree use upper only
        bool changed;
        Matrix expected;
        const char* why;
    };
    // In the first LUSimple case, the re-closed [1][0] is [1][2] + [2][0]: raw 3 (<= 1) plus raw
    // 13 (<= 6) gives <= 7, raw 15. In the inactive-x1 Max case, [0][1] and [2][1] copy [0][0] and
    // [2][0], raw 1 and 13.
    const Case cases[] = {
        {Max,
         {},
         {0, 3, 1},
         true,
         {1, -1, -2, INF, 1, 3, INF, INF, 1},
         "x1 <= 4 and row 2 beyond their bounds; x2 > 2 becomes x2 > 1"},
        {Max,
         {},
         {0, none, 10},
         false,
         {1, 1, -4, INF, 1, INF, 13, 13, 1},
         "inactive x1: its row is dropped and column 1 copies column 0, counted as no change"},
        {MaxFree,
         {},
         {0, 3, 1},
         true,
         {1, -1, -2, INF, 1, INF, INF, INF, 1},
         "x2 beyond its bound keeps only x2 > 1; x1 <= 4 dropped"},
        {LU,
         {0, 3, 10},
         {0, 10, 1},
         true,
         {1, -1, -2, INF, 1, INF, 13, 6, 1},
         "x1 - x2 <= 1 dropped because x2's lower bound exceeds U[2]"},
        {LUSimple,
         {0, 3, 10},
         {0, 10, 1},
         true,
         {1, -1, -2, 15, 1, 3, 13, 6, 1},
         "L[1] drops x1 <= 4, U[2] lowers x2 > 2; re-closure brings back x1 <= 7"},
        {LUSimple,
         {0, 10, 1},
         {0, 3, 10},
         true,
         {1, -1, -4, 9, 1, 3, INF, INF, 1},
         "bounds exchanged: L[2] = 1 drops row 2, nothing else moves"},
    };
    for (const Case& c : cases) {
        Matrix m = sampleZone();
        // Every case starts from this same closed matrix, so each expected table can be read
        // against these nine words.
        ASSERT_EQ(m, (Matrix{1, -1, -4, 9, 1, 3, 13, 6, 1}));
        bool changed = false;
        // Max and MaxFree take only the upper table, and their cases leave lower empty.
        switch (c.kind) {
        case Max: changed = dbmExtrapolateMax(m.data(), 3, c.upper.data()); break;
        case MaxFree: changed = dbmExtrapolateMaxFree(m.data(), 3, c.upper.data()); break;
        case LU: changed = dbmExtrapolateLU(m.data(), 3, c.lower.data(), c.upper.data()); break;
        case LUSimple:
            changed = dbmExtrapolateLUSimple(m.data(), 3, c.lower.data(), c.upper.data());
            break;
        }
        EXPECT_EQ(changed, c.changed) << c.why;
        EXPECT_EQ(m, c.expected) << c.why;
    }
}

// A contradiction met while copying entries in marks the matrix at once;
// the relaxed intersection meets only where the non-strict versions do.
TEST(DbmCases, IntersectionsMarkAContradictionFoundBeforeClosure)
{
    struct Case {
        raw_t lower;
        bool meets, relaxedMeets;
        const char* why;
    };
    const Case cases[] = {
        {dbmRawLe(-5), false, false, "x1 >= 5 against x1 <= 4"},
        {dbmRawLt(-4), false, true, "x1 > 4: empty, but x1 >= 4 meets x1 <= 4"},
        {dbmRawLe(-4), true, true, "x1 >= 4 touches x1 <= 4"},
    };
    for (const Case& c : cases) {
        // other carries only x1's lower bound, in [0][1], so each case meets the sample's x1 <= 4
        // (raw 9) in [1][0].
        Matrix other = initial(3);
        ASSERT_TRUE(dbmConstrain(other.data(), 3, 0, 1, c.lower)) << c.why;
        const Matrix zone = sampleZone();
        EXPECT_EQ(dbmHaveIntersection(zone.data(), other.data(), 3), c.meets) << c.why;
        Matrix m = zone;
        EXPECT_EQ(dbmIntersect(m.data(), other.data(), 3), c.meets) << c.why;
        if (!c.meets) {
            EXPECT_EQ(m[0], dbmEmptyMark) << c.why;
        }
        // The relaxed intersection writes into a separate destination, prefilled with 12345 so
        // that entries it leaves unwritten would show. It treats < -4 as <= -4, which touches x1
        // <= 4.
        Matrix relaxed(9, 12345);
        EXPECT_EQ(dbmRelaxedIntersection(relaxed.data(), zone.data(), other.data(), 3),
                  c.relaxedMeets)
            << c.why;
        if (!c.relaxedMeets) {
            EXPECT_EQ(relaxed[0], dbmEmptyMark) << c.why;
        }
        // Through the table, the record's positions 1 and 2 name clocks 0 and 1, so it applies the
        // same bound as other's [0][1].
        const uint32_t table[] = {2, 0, 1};  // position 1 is clock 0, position 2 clock 1
        const DbmConstraint record[] = {{1, 2, c.lower}};
        Matrix indexed = zone;
        EXPECT_EQ(dbmConstrainIndexed(indexed.data(), 3, table, record, 1), c.meets) << c.why;
        if (!c.meets) {
            EXPECT_EQ(indexed[0], dbmEmptyMark) << c.why;
        }
    }
}

TEST(DbmCases, ContainsRealPointTolerance)
{
    Matrix m = initial(2);
    ASSERT_TRUE(dbmConstrain(m.data(), 2, 1, 0, dbmRawLe(3)));
    // Against <= 3, a point 1e-11 past the bound is accepted and one 1e-9 past is rejected.
    // Against < 3, the point 3 itself is outside while 3 - 1e-9 is inside, and the same split
    // holds for the integer point 3.
    const double nonStrictEdge[] = {0, 3 + 1e-11};
    EXPECT_TRUE(dbmContainsRealPoint(nonStrictEdge, m.data(), 2));
    const double beyond[] = {0, 3 + 1e-9};
    EXPECT_FALSE(dbmContainsRealPoint(beyond, m.data(), 2));
    Matrix s = initial(2);
    ASSERT_TRUE(dbmConstrain(s.data(), 2, 1, 0, dbmRawLt(3)));
    const double onStrict[] = {0, 3};
    EXPECT_FALSE(dbmContainsRealPoint(onStrict, s.data(), 2));
    const double inside[] = {0, 3 - 1e-9};
    EXPECT_TRUE(dbmContainsRealPoint(inside, s.data(), 2));
    const int32_t three[] = {0, 3};
    EXPECT_TRUE(dbmContainsIntPoint(three, m.data(), 2));
    EXPECT_FALSE(dbmContainsIntPoint(three, s.data(), 2));
}

TEST(DbmCases, DiagonalTests)
{
    Matrix m = sampleZone();
    EXPECT_FALSE(dbmHasNegativeDiagonal(m.data(), 3));
    EXPECT_TRUE(dbmIsDiagonalOK(m.data(), 3));
    m[0] = dbmEmptyMark;
    EXPECT_TRUE(dbmHasNegativeDiagonal(m.data(), 3));
    EXPECT_FALSE(dbmIsValid(m.data(), 3));
    m = sampleZone();
    // Raw 3 on [1][1] is x1 - x1 <= 1, so the diagonal is not the expected <= 0. At dim 0 there is
    // no entry to check.
    m[4] = dbmRawLe(1);
    EXPECT_FALSE(dbmIsDiagonalOK(m.data(), 3));
    EXPECT_TRUE(dbmIsDiagonalOK(m.data(), 0));
    m = sampleZone();
    m[1] = dbmRawLe(1);  // x1 >= -1: row 0 above <= 0
    EXPECT_FALSE(dbmIsValid(m.data(), 3));
}

TEST(DbmCases, RelaxUpAndDown)
{
    // x1 < 2, x2 - x1 <= 0 (so x2 < 2 through x1); relaxing x2's upper bounds
    // keeps x2 < 2, which the path through x1 still implies.
    Matrix m = initial(3);
    ASSERT_TRUE(dbmConstrain(m.data(), 3, 1, 0, dbmRawLt(2)));
    ASSERT_TRUE(dbmConstrain(m.data(), 3, 2, 1, dbmLeZero));
    ASSERT_EQ(m[2 * 3 + 0], dbmRawLt(2));
    Matrix up = m;
    // x2's upper bound < 2 comes from [2][1] + [1][0] (raw 1 + 4 = 4), so relaxing clock 2 leaves
    // every entry as it was.
    dbmRelaxUpClock(up.data(), 3, 2);
    EXPECT_EQ(up, m);
    Matrix down = m;
    // Raw 4 (< 2) becomes 5 (<= 2) in column 0 of both rows 1 and 2.
    dbmRelaxDownClock(down.data(), 3, 0);  // all strict upper bounds
    EXPECT_EQ(down[1 * 3 + 0], dbmRawLe(2));
    EXPECT_EQ(down[2 * 3 + 0], dbmRawLe(2));
    Matrix up1 = m;
    dbmRelaxUpClock(up1.data(), 3, 1);
    EXPECT_EQ(up1[1 * 3 + 0], dbmRawLe(2));
    EXPECT_EQ(up1[2 * 3 + 0], dbmRawLt(2)) << "other rows untouched";
}

TEST(DbmCases, ShrinkExpand)
{
    const Matrix zone = sampleZone();
    std::vector<uint32_t> table(32, 99);
    // Same clock set {0, 4, 9}: the same matrix.
    const uint32_t bits[] = {(1u << 0) | (1u << 4) | (1u << 9)};
    Matrix same(9, 12345);
    // The result is the clock count of the new set. The table gains the position of each clock in
    // the new set, and the slots of other clocks keep 99.
    EXPECT_EQ(dbmShrinkExpand(zone.data(), same.data(), 3, bits, bits, 1, table.data()), 3u);
    EXPECT_EQ(same, zone);
    EXPECT_EQ(table[0], 0u);
    EXPECT_EQ(table[4], 1u);
    EXPECT_EQ(table[9], 2u);
    EXPECT_EQ(table[1], 99u);
    // Drop clock 4, add clock 6: result {0, 6, 9}.
    const uint32_t result[] = {(1u << 0) | (1u << 6) | (1u << 9)};
    Matrix moved(9, 12345);
    EXPECT_EQ(dbmShrinkExpand(zone.data(), moved.data(), 3, bits, result, 1, table.data()), 3u);
    // Clock 6 is new at position 1, so it arrives unconstrained: its row is infinite off the
    // diagonal, [0][1] is <= 0, and [2][1] copies [2][0].
    EXPECT_EQ(moved, (Matrix{dbmLeZero, dbmLeZero, zone[2], INF, dbmLeZero, INF, zone[6], zone[6],
                             dbmLeZero}));
    int32_t map[32];
    // Position 1 maps to -1 because it has no source clock; positions 0 and 2 keep their old
    // positions.
    EXPECT_EQ(dbmShrinkExpandTable(bits, result, 1, table.data(), map), 3u);
    EXPECT_EQ(map[0], 0);
    EXPECT_EQ(map[1], -1);
    EXPECT_EQ(map[2], 2);
}

TEST(DbmCases, CloseLUSkipsPivotsWithoutBounds)
{
    // Not closed: x1 <= 2 and x2 - x1 <= 1 leave x2 unbounded until closed through x1.
    const Matrix open = {dbmLeZero, dbmLeZero, dbmLeZero,   dbmRawLe(2), dbmLeZero,
                         INF,       INF,       dbmRawLe(1), dbmLeZero};
    // A clock whose two bounds are both dbmInfinityConstant is not used as a pivot, as in the
    // first case.
    const int32_t none = dbmInfinityConstant;
    struct Case {
        int32_t a1, b1;
        raw_t x2Upper;
        const char* why;
    };
    const Case cases[] = {
        {none, none, INF, "pivot 1 skipped: x2 stays unbounded"},
        {none, 5, dbmRawLe(3), "one bound is enough to close through the clock"},
        {dbmNoClockBound, dbmNoClockBound, dbmRawLe(3), "inactive clocks are still pivots"},
    };
    for (const Case& c : cases) {
        Matrix m = open;
        const int32_t a[] = {0, c.a1, none}, b[] = {0, c.b1, none};
        dbmCloseLU(m.data(), 3, a, b);
        // Through x1, x2 - x1 <= 1 (raw 3) plus x1 <= 2 (raw 5) gives x2 <= 3, raw 7.
        EXPECT_EQ(m[2 * 3 + 0], c.x2Upper) << c.why;
    }
    Matrix all = open, full = open;
    const int32_t bounds[] = {0, 0, 0};
    dbmCloseLU(all.data(), 3, bounds, bounds);
    ASSERT_TRUE(dbmClose(full.data(), 3));
    // With every bound set to 0 no pivot is skipped, so the result must match full closure word
    // for word.
    EXPECT_EQ(all, full);
    EXPECT_FALSE(dbmIsUnbounded(full.data(), 3));
}

TEST(DbmCases, EncodingHelpers)
{
    // Finite entries only; odd dim * dim leaves the last diagonal entry out.
    const Matrix m = {1, -9, INF, 0x4001, 1, -3, 1, 0x100, 0x7000};
    // A negative entry contributes its bitwise complement: -9 gives 8 and -3 gives 2. INF
    // contributes nothing.
    EXPECT_EQ(dbmBoundMagnitudes(m.data(), 3), 1u | 8u | 0x4001u | 2u | 0x100u);
    const uint32_t bits[] = {(1u << 1) | (1u << 5) | (1u << 31), 1u << 2};
    uint32_t out[3] = {0, 0, 0};
    // Each pair holds the row in the low 16 bits and the column in the high half. The result is
    // the count of pairs written, and dim 0 writes none.
    EXPECT_EQ(dbmBitMatrixToPairs(bits, 3, out, 6), 3u);
    EXPECT_EQ(out[0], 0u | (1u << 16));
    EXPECT_EQ(out[1], 0u | (5u << 16));
    EXPECT_EQ(out[2], 5u | (1u << 16));
    EXPECT_EQ(dbmBitMatrixToPairs(bits, 0, out, 6), 0u);
}

}  // namespace
