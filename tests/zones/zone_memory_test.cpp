// Zone memory: shared blocks, handles with copy on write, the unique-zone
// table and free lists. Every handle operation is cross-checked against the
// matrix operation it lifts, with the block held alone and shared.
#include "zones/zone_memory.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "zone_test_support.h"

using zone_test::Matrix;

namespace {

// Builds a handle from a copy-in of the matrix. Two calls on the same matrix give handles with
// different words until they are interned, as InterningSharesEqualBlocks checks.
ZoneHandle handleOf(const Matrix& m, uint32_t dim) { return ZoneHandle::fromMatrix(m.data(), dim); }

// Copies a handle's dim*dim bounds into a Matrix so that whole zones can be compared with ==.
// Callers use it only on handles that hold a block, not on tags.
Matrix boundsOf(const ZoneHandle& h)
{
    uint32_t d = h.dim();
    // The cast makes the multiplication happen in std::size_t, not uint32_t.
    return Matrix(h.bounds(), h.bounds() + std::size_t(d) * d);
}

// Builds a row-major 2x2 matrix: [0][1] bounds 0 - x, so it holds the negated lower bound, and
// [1][0] bounds x - 0. For example, "1 < x <= 3" passes dbmRawLt(-1) and dbmRawLe(3).
Matrix oneClock(raw_t lower, raw_t upper) { return {dbmLeZero, lower, upper, dbmLeZero}; }

}  // namespace

// This test depends on every other test releasing what it interned, so test order does not matter.
// The one-dimensional handle is an interned block whose single bound is dbmLeZero, and each call
// returns the same word.
TEST(ZoneMemory, StartUpLeavesOnlyTheSharedOneDimensionalZoneInterned)
{
    // Every test releases what it interned, so the count is back at one.
    EXPECT_EQ(SharedZone::internedCount(), 1u);
    EXPECT_GE(SharedZone::tableMask(), 0x7fffu);
    EXPECT_GE(SharedZone::freeListCapacity(), 16u);
    ZoneHandle one = ZoneHandle::oneDimensional();
    EXPECT_FALSE(one.isTag());
    EXPECT_EQ(one.dim(), 1u);
    EXPECT_TRUE(one.zone()->isInterned());
    EXPECT_EQ(one.bounds()[0], dbmLeZero);
    EXPECT_EQ(ZoneHandle::oneDimensional().word(), one.word());
}

// The expected words 3 and 5 for dimensions 1 and 2 fit 2*dim+1. The dimension can be read back
// from the word without a block.
TEST(ZoneMemory, TagsAreEmptyZonesOfTheirDimension)
{
    ZoneHandle tag3 = ZoneHandle::emptyZone(1);
    ZoneHandle tag5 = ZoneHandle::emptyZone(2);
    EXPECT_EQ(tag3.word(), 3u);
    EXPECT_EQ(tag5.word(), 5u);
    EXPECT_EQ(tag5.dim(), 2u);
    Matrix dst = {7, 8, 9, 10};
    // Copying a tag out writes -1 into element 0 only and leaves the rest of the destination
    // untouched: {7, 8, 9, 10} becomes {-1, 8, 9, 10}.
    tag5.copyTo(dst.data(), 2);
    EXPECT_EQ(dst, (Matrix{-1, 8, 9, 10}));

    ZoneHandle block = handleOf(zone_test::initialZone(2), 2);
    struct Case {
        const char* name;
        uint32_t got;
        uint32_t expected;
    };
    // The relation codes agree with the subset checks below. 2 means the first operand is
    // contained in the second, 1 the reverse, 3 both, and 0 neither. Here 0 comes from tag3 and
    // block having different dimensions.
    const Case cases[] = {
        {"two tags of one dimension", ZoneHandle::emptyZone(2).relation(tag5), 3},
        {"tag first", tag5.relation(block), 2},
        {"block first", block.relation(tag5), 1},
        {"other dimensions", tag3.relation(block), 0},
        {"tag against matrix of its dimension", tag5.relationWithMatrix(block.bounds(), 2), 2},
        {"tag against matrix of another dimension", tag5.relationWithMatrix(block.bounds(), 3), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.name;
    EXPECT_TRUE(tag5.isSubsetEq(block));
    EXPECT_FALSE(block.isSubsetEq(tag5));
    EXPECT_FALSE(tag5.equals(block));
    EXPECT_FALSE(tag5.intersects(block));
    // An empty tag is a strict subset of the non-empty block and never a strict superset of it.
    EXPECT_TRUE(tag5.isStrictSubsetOfMatrix(block.bounds()));
    EXPECT_FALSE(tag5.isStrictSupersetOfMatrix(block.bounds()));
    double point[2];
    EXPECT_THROW(tag5.getClockValuation(point, nullptr), std::out_of_range);
    // The throw is repeated inside try so that the exception's message text can be checked as well
    // as its type.
    try {
        tag5.getClockValuation(point, nullptr);
    } catch (const std::out_of_range& e) {
        EXPECT_EQ(std::string(e.what()), "Clock valuation");
    }
}

// Two separately built equal blocks collapse into one on interning. The second intern makes b
// share a's block, the use count becomes 2, the table gains only one entry, and b's own block goes
// onto the free list for dimension 3.
TEST(ZoneMemory, InterningSharesEqualBlocks)
{
    Matrix m = zone_test::initialZone(3);
    ASSERT_TRUE(dbmConstrain(m.data(), 3, 1, 2, dbmRawLe(4)));
    uint32_t before = SharedZone::internedCount();
    ZoneHandle a = handleOf(m, 3);
    ZoneHandle b = handleOf(m, 3);
    ASSERT_NE(a.word(), b.word());
    uint32_t freeBefore = SharedZone::freeListLength(3);
    a.intern();
    EXPECT_EQ(SharedZone::internedCount(), before + 1);
    b.intern();
    EXPECT_EQ(a.word(), b.word());
    EXPECT_EQ(a.useCount(), 2u);
    EXPECT_EQ(SharedZone::internedCount(), before + 1);
    EXPECT_EQ(SharedZone::freeListLength(3), freeBefore + 1);  // b's own block went back

    // Changing the interned block held alone takes it out of the table.
    b = ZoneHandle::emptyZone(3);
    EXPECT_EQ(a.useCount(), 1u);
    a.constrain(2, 0, dbmRawLe(1));
    EXPECT_FALSE(a.zone()->isInterned());
    EXPECT_EQ(SharedZone::internedCount(), before);
}

// Each of the 300 interned 4-clock zones is rebuilt from a fresh copy of its bounds and interned
// again. The rebuilt handle must land on the same word. Once the scope ends, releasing every
// handle must empty the table back to its starting count.
TEST(ZoneMemory, InternedBlocksLeaveTheTableWhenReleased)
{
    uint32_t before = SharedZone::internedCount();
    {
        std::vector<ZoneHandle> handles;
        std::mt19937 rng(4);
        for (int t = 0; t < 300; ++t) {
            handles.push_back(handleOf(zone_test::randomZone(4, rng, 1000), 4));
            handles.back().intern();
        }
        EXPECT_GT(SharedZone::internedCount(), before);
        for (std::size_t t = 0; t < handles.size(); ++t) {
            // 16 raw bounds make up one 4x4 matrix.
            ZoneHandle again = handleOf(Matrix(handles[t].bounds(), handles[t].bounds() + 16), 4);
            again.intern();
            EXPECT_EQ(again.word(), handles[t].word());
        }
    }
    EXPECT_EQ(SharedZone::internedCount(), before);
}

// A dimension four past the current capacity forces the free-list array to grow on release. It
// grows to dim + 8 entries: for a capacity of 16, dim is 20 and the new capacity is 28.
TEST(ZoneMemory, FreeListArrayGrowsToTheDimensionPlusEight)
{
    uint32_t dim = SharedZone::freeListCapacity() + 4;
    {
        ZoneHandle h = handleOf(zone_test::initialZone(dim), dim);
    }
    EXPECT_EQ(SharedZone::freeListCapacity(), dim + 8);
    EXPECT_EQ(SharedZone::freeListLength(dim), 1u);
    // The block is reused by the next allocation of that dimension.
    SharedZone* reused = SharedZone::allocate(dim);
    EXPECT_EQ(SharedZone::freeListLength(dim), 0u);
    reused->hash = dim;
    reused->count = 1;
    SharedZone::free(reused);
}

// Copy on write. delay leaves a zone with no upper bounds unchanged, so the block stays shared. A
// tightening constrain gives a its own copy, and b keeps the original with a use count of 1.
TEST(ZoneMemory, ChangesCopyOnlyWhenTheyChangeSomething)
{
    Matrix m = zone_test::initialZone(3);
    // Row 0, column 1 bounds 0 - x1 <= -2, that is x1 >= 2. This makes the later x1 < 2
    // contradictory.
    ASSERT_TRUE(dbmConstrain(m.data(), 3, 0, 1, dbmRawLe(-2)));
    ZoneHandle a = handleOf(m, 3);
    ZoneHandle b = a;
    EXPECT_EQ(a.useCount(), 2u);
    a.delay();  // no clock has an upper bound: nothing changes
    EXPECT_EQ(a.word(), b.word());
    EXPECT_TRUE(a.constrain(1, 0, dbmRawLe(9)));
    EXPECT_NE(a.word(), b.word());
    EXPECT_EQ(boundsOf(b), m);
    EXPECT_EQ(b.useCount(), 1u);
    EXPECT_EQ(a.useCount(), 1u);
    // Not tighter: untouched, true.
    uintptr_t word = a.word();
    EXPECT_TRUE(a.constrain(1, 0, dbmRawLe(12)));
    EXPECT_EQ(a.word(), word);
    // Contradiction: the tag of the dimension, false.
    EXPECT_FALSE(a.constrain(1, 0, dbmRawLt(2)));
    EXPECT_TRUE(a.isTag());
    EXPECT_EQ(a.dim(), 3u);
}

// setInit on a dimension-1 tag yields the interned one-dimensional block. On a dimension-2 tag it
// yields a fresh initial block. On a shared block that is already initial it keeps the sharing.
// setZero on a shared handle gets a new block, whose four raw bounds the test expects to be 1.
TEST(ZoneMemory, SetInitAndSetZeroOfTags)
{
    ZoneHandle h = ZoneHandle::emptyZone(1);
    h.setInit();
    EXPECT_EQ(h.word(), ZoneHandle::oneDimensional().word());
    ZoneHandle h2 = ZoneHandle::emptyZone(2);
    h2.setInit();
    EXPECT_FALSE(h2.isTag());
    EXPECT_EQ(boundsOf(h2), zone_test::initialZone(2));
    ZoneHandle shared = h2;
    shared.setInit();  // already initial: stays shared
    EXPECT_EQ(shared.word(), h2.word());
    shared.setZero();
    EXPECT_NE(shared.word(), h2.word());
    EXPECT_EQ(boundsOf(shared), (Matrix{1, 1, 1, 1}));
    ZoneHandle zero = ZoneHandle::emptyZone(1);
    zero.setZero();
    EXPECT_EQ(zero.word(), ZoneHandle::oneDimensional().word());
}

// The bit arrays mark which clocks exist: 0x7 keeps clocks 0, 1 and 2, and the third argument is
// their length in words. Equal before and after sets must leave the handle and the table untouched
// (all 99).
TEST(ZoneMemory, ChangeClocksWithEqualBitsDoesNothing)
{
    ZoneHandle h = handleOf(zone_test::initialZone(3), 3);
    uintptr_t word = h.word();
    uint32_t bits[1] = {0x7};
    uint32_t table[32];
    for (uint32_t& t : table) t = 99;
    h.changeClocks(bits, bits, 1, table);
    EXPECT_EQ(h.word(), word);
    for (uint32_t t : table) EXPECT_EQ(t, 99u);
    // Dropping clock 1: a new block of dimension 2.
    uint32_t result[1] = {0x5};
    // 0x5 keeps clocks 0 and 2. The table maps old clock 0 to 0 and old clock 2 to 1, and clock
    // 1's entry is not checked.
    h.changeClocks(bits, result, 1, table);
    EXPECT_EQ(h.dim(), 2u);
    EXPECT_EQ(table[0], 0u);
    EXPECT_EQ(table[2], 1u);
    uint32_t only0[1] = {0x1};
    // Keeping only the reference clock leaves a one-dimensional zone, which must be the interned
    // shared block.
    h.changeClocks(result, only0, 1, table);
    EXPECT_EQ(h.word(), ZoneHandle::oneDimensional().word());
}

// The cases fit one rule. A non-strict lower bound is chosen as is (0 <= x gives 0, 1 <= x <= 1
// gives 1). A strict lower bound moves up by one when the upper bound allows it (1 < x <= 2 gives
// 2). When both bounds are strict and one apart, the midpoint is chosen (1 < x < 2 gives 1.5). The
// reference clock is always set to 0.
TEST(ZoneMemory, ChooseClockValues)
{
    struct Case {
        const char* zone;
        raw_t lower;  // [0][1]
        raw_t upper;  // [1][0]
        double chosen;
    };
    const Case cases[] = {
        {"1 < x <= 3", dbmRawLt(-1), dbmRawLe(3), 2.0},
        {"1 < x < 2", dbmRawLt(-1), dbmRawLt(2), 1.5},
        {"1 <= x <= 1", dbmRawLe(-1), dbmRawLe(1), 1.0},
        {"1 < x <= 2", dbmRawLt(-1), dbmRawLe(2), 2.0},
        {"0 <= x", dbmLeZero, dbmInfinity, 0.0},
        {"0.5 fits nowhere but the middle: 3 < x < 4", dbmRawLt(-3), dbmRawLt(4), 3.5},
    };
    for (const Case& c : cases) {
        ZoneHandle h = handleOf(oneClock(c.lower, c.upper), 2);
        double point[2] = {9, 9};
        EXPECT_TRUE(h.chooseClockValues(point, nullptr)) << c.zone;
        EXPECT_EQ(point[0], 0.0) << c.zone;
        EXPECT_EQ(point[1], c.chosen) << c.zone;
    }
    // With flags, fixed clocks bound the chosen ones: x fixed at 5, y - x < 1 and y > x.
    Matrix m = zone_test::initialZone(3);
    ASSERT_TRUE(dbmConstrain(m.data(), 3, 2, 1, dbmRawLt(1)));
    ASSERT_TRUE(dbmConstrain(m.data(), 3, 1, 2, dbmRawLt(0)));
    ZoneHandle h = handleOf(m, 3);
    double point[3] = {0, 5, 0};
    uint8_t flags[3] = {0, 0, 1};
    EXPECT_TRUE(h.chooseClockValues(point, flags));
    EXPECT_EQ(point[2], 5.5);
    EXPECT_EQ(flags[2], 0);
}

// ---- Every modifier against the matrix operation -------------------------------------

namespace {

// Pairs a handle operation with the matrix operation it must match. The test runs both with
// equally seeded generators, so each pair must draw its arguments in the same order.
// sharesWhenUnchanged is false for updateClock and the extrapolations, where the sharing check is
// skipped.
struct Modifier {
    const char* name;
    // Applies the operation to the handle; answers its result (true when none).
    std::function<bool(ZoneHandle&, uint32_t dim, std::mt19937&)> handle;
    // The same on a matrix; false when the zone became empty.
    std::function<bool(raw_t*, uint32_t dim, std::mt19937&)> matrix;
    // The shared block must stay shared exactly when the result is unchanged.
    bool sharesWhenUnchanged;
};

// Element 0 is always 0. Each other clock gets dbmNoClockBound with chance 1/8, else a bound in
// [0, 29].
std::vector<int32_t> randomBounds(uint32_t dim, std::mt19937& rng)
{
    std::vector<int32_t> b(dim);
    b[0] = 0;
    for (uint32_t i = 1; i < dim; ++i) {
        int r = int(rng() % 8);
        b[i] = r == 0 ? dbmNoClockBound : int32_t(rng() % 30);
    }
    return b;
}

// Makes up to three draws, and pairs with i == j are skipped, so the list may be empty. Constants
// lie in [-20, 19]. A constant on row 0 bounds 0 - x_j, so a positive one is negated, keeping it a
// lower bound.
std::vector<DbmConstraint> randomConstraints(uint32_t dim, std::mt19937& rng)
{
    std::vector<DbmConstraint> cs;
    int n = int(rng() % 4);
    for (int t = 0; t < n; ++t) {
        uint32_t i = rng() % dim, j = rng() % dim;
        if (i == j) continue;
        int32_t c = int32_t(rng() % 40) - 20;
        if (i == 0 && c > 0) c = -c;
        cs.push_back({i, j, dbmRaw(c, rng() % 2 == 0)});
    }
    return cs;
}

// Each operation draws its arguments from a generator seeded the same way for
// the handle and the matrix.
std::vector<Modifier> modifiers()
{
    // Draws a clock in [1, dim-1], never the reference clock. This needs dim >= 2, which the test
    // loop guarantees; with dim 2 it is always 1.
    auto clock = [](uint32_t dim, std::mt19937& rng) { return 1 + rng() % (dim - 1); };
    return {
        {"delay",
         [](ZoneHandle& h, uint32_t, std::mt19937&) {
             h.delay();
             return true;
         },
         [](raw_t* m, uint32_t d, std::mt19937&) {
             dbmDelay(m, d);
             return true;
         },
         true},
        {"delayPast",
         [](ZoneHandle& h, uint32_t, std::mt19937&) {
             h.delayPast();
             return true;
         },
         [](raw_t* m, uint32_t d, std::mt19937&) {
             dbmDelayPast(m, d, 1);
             return true;
         },
         true},
        {"unconstrainClock",
         [=](ZoneHandle& h, uint32_t d, std::mt19937& r) {
             h.unconstrainClock(clock(d, r));
             return true;
         },
         [=](raw_t* m, uint32_t d, std::mt19937& r) {
             dbmUnconstrainClock(m, d, clock(d, r));
             return true;
         },
         true},
        {"freeUp",
         [=](ZoneHandle& h, uint32_t d, std::mt19937& r) {
             h.freeUp(clock(d, r));
             return true;
         },
         [=](raw_t* m, uint32_t d, std::mt19937& r) {
             dbmFreeUp(m, d, clock(d, r));
             return true;
         },
         true},
        {"freeDown",
         [=](ZoneHandle& h, uint32_t d, std::mt19937& r) {
             h.freeDown(clock(d, r));
             return true;
         },
         [=](raw_t* m, uint32_t d, std::mt19937& r) {
             dbmFreeDown(m, d, clock(d, r));
             return true;
         },
         true},
        {"freeAllUp",
         [](ZoneHandle& h, uint32_t, std::mt19937&) {
             h.freeAllUp();
             return true;
         },
         [](raw_t* m, uint32_t d, std::mt19937&) {
             dbmFreeAllUp(m, d);
             return true;
         },
         true},
        {"freeAllDown",
         [](ZoneHandle& h, uint32_t, std::mt19937&) {
             h.freeAllDown();
             return true;
         },
         [](raw_t* m, uint32_t d, std::mt19937&) {
             dbmFreeAllDown(m, d);
             return true;
         },
         true},
        {"updateValue",
         [=](ZoneHandle& h, uint32_t d, std::mt19937& r) {
             uint32_t x = clock(d, r);
             h.updateValue(x, int32_t(r() % 3));
             return true;
         },
         [=](raw_t* m, uint32_t d, std::mt19937& r) {
             uint32_t x = clock(d, r);
             dbmUpdateValue(m, d, x, int32_t(r() % 3));
             return true;
         },
         true},
        {"updateClock",
         [=](ZoneHandle& h, uint32_t d, std::mt19937& r) {
             // y may equal x or the reference clock 0. The matrix side below splits these cases
             // into increment, copy and general update, so the single handle call must cover all
             // three.
             uint32_t x = clock(d, r), y = r() % d;
             int32_t v = int32_t(r() % 3);
             h.updateClock(x, y, v);
             return true;
         },
         [=](raw_t* m, uint32_t d, std::mt19937& r) {
             uint32_t x = clock(d, r), y = r() % d;
             int32_t v = int32_t(r() % 3);
             if (x == y) dbmIncrementClock(m, d, x, v);
             else if (v == 0) dbmCopyClock(m, d, x, y);
             else dbmUpdateClock(m, d, x, y, v);
             return true;
         },
         false},
        {"relaxAll",
         [](ZoneHandle& h, uint32_t, std::mt19937&) {
             h.relaxAll();
             return true;
         },
         [](raw_t* m, uint32_t d, std::mt19937&) {
             dbmRelaxAll(m, d);
             return true;
         },
         true},
        {"relaxUpClock",
         [](ZoneHandle& h, uint32_t d, std::mt19937& r) {
             // Unlike clock, this draw can pick the reference clock 0.
             h.relaxUpClock(r() % d);
             return true;
         },
         [](raw_t* m, uint32_t d, std::mt19937& r) {
             dbmRelaxUpClock(m, d, r() % d);
             return true;
         },
         true},
        {"relaxDownClock",
         [](ZoneHandle& h, uint32_t d, std::mt19937& r) {
             h.relaxDownClock(r() % d);
             return true;
         },
         [](raw_t* m, uint32_t d, std::mt19937& r) {
             dbmRelaxDownClock(m, d, r() % d);
             return true;
         },
         true},
        {"extrapolateMax",
         [](ZoneHandle& h, uint32_t d, std::mt19937& r) {
             auto b = randomBounds(d, r);
             h.extrapolateMax(b.data());
             return true;
         },
         [](raw_t* m, uint32_t d, std::mt19937& r) {
             auto b = randomBounds(d, r);
             dbmExtrapolateMax(m, d, b.data());
             return true;
         },
         false},
        {"extrapolateMaxFree",
         [](ZoneHandle& h, uint32_t d, std::mt19937& r) {
             auto b = randomBounds(d, r);
             h.extrapolateMaxFree(b.data());
             return true;
         },
         [](raw_t* m, uint32_t d, std::mt19937& r) {
             auto b = randomBounds(d, r);
             dbmExtrapolateMaxFree(m, d, b.data());
             return true;
         },
         false},
        {"extrapolateLU",
         [](ZoneHandle& h, uint32_t d, std::mt19937& r) {
             auto l = randomBounds(d, r);
             auto u = randomBounds(d, r);
             h.extrapolateLU(l.data(), u.data());
             return true;
         },
         [](raw_t* m, uint32_t d, std::mt19937& r) {
             auto l = randomBounds(d, r);
             auto u = randomBounds(d, r);
             dbmExtrapolateLU(m, d, l.data(), u.data());
             return true;
         },
         false},
        {"extrapolateLUSimple",
         [](ZoneHandle& h, uint32_t d, std::mt19937& r) {
             auto l = randomBounds(d, r);
             auto u = randomBounds(d, r);
             h.extrapolateLUSimple(l.data(), u.data());
             return true;
         },
         [](raw_t* m, uint32_t d, std::mt19937& r) {
             auto l = randomBounds(d, r);
             auto u = randomBounds(d, r);
             dbmExtrapolateLUSimple(m, d, l.data(), u.data());
             return true;
         },
         false},
        {"constrain",
         [](ZoneHandle& h, uint32_t d, std::mt19937& r) {
             auto c = randomConstraints(d, r);
             // An empty list counts as success, and the short-circuit then skips the call. Only
             // the first constraint is applied, on both sides.
             return c.empty() || h.constrain(c[0].i, c[0].j, c[0].bound);
         },
         [](raw_t* m, uint32_t d, std::mt19937& r) {
             auto c = randomConstraints(d, r);
             return c.empty() || dbmConstrain(m, d, c[0].i, c[0].j, c[0].bound);
         },
         true},
        {"constrainToValue",
         [=](ZoneHandle& h, uint32_t d, std::mt19937& r) {
             uint32_t x = clock(d, r);
             return h.constrainToValue(x, int32_t(r() % 20));
         },
         [=](raw_t* m, uint32_t d, std::mt19937& r) {
             uint32_t x = clock(d, r);
             return dbmConstrainToValue(m, d, x, int32_t(r() % 20));
         },
         true},
        {"constrainArray",
         [](ZoneHandle& h, uint32_t d, std::mt19937& r) {
             auto c = randomConstraints(d, r);
             // The whole list is passed, including an empty one of size 0. The result must then
             // match dbmConstrainArray's result for no constraints.
             return h.constrainArray(c.data(), c.size());
         },
         [](raw_t* m, uint32_t d, std::mt19937& r) {
             auto c = randomConstraints(d, r);
             return dbmConstrainArray(m, d, c.data(), c.size());
         },
         true},
        {"constrainIndexed",
         [](ZoneHandle& h, uint32_t d, std::mt19937& r) {
             auto c = randomConstraints(d, r);
             // The identity table makes constrainIndexed equal to dbmConstrainArray on the same
             // list.
             std::vector<uint32_t> table(d);
             for (uint32_t t = 0; t < d; ++t) table[t] = t;
             return h.constrainIndexed(table.data(), c.data(), c.size());
         },
         [](raw_t* m, uint32_t d, std::mt19937& r) {
             auto c = randomConstraints(d, r);
             return dbmConstrainArray(m, d, c.data(), c.size());
         },
         true},
    };
}

}  // namespace

// For each modifier, dimension 2 to 6 and 60 samples, the matrix result is computed once. It is
// then compared with the handle run twice: alone, where the other handle is a tag, and shared,
// where the other handle holds the same block.
TEST(ZoneMemory, ModifiersMatchTheMatrixOperationsAloneAndShared)
{
    std::mt19937 rng(77);
    for (const Modifier& op : modifiers()) {
        for (uint32_t dim = 2; dim <= 6; ++dim) {
            for (int sample = 0; sample < 60; ++sample) {
                SCOPED_TRACE(testing::Message()
                             << op.name << " dim " << dim << " sample " << sample);
                Matrix m = zone_test::randomZone(dim, rng, 25);
                // The seed is drawn after the zone, so the matrix and handle generators below both
                // start from the same state.
                uint32_t seed = rng();
                Matrix expected = m;
                std::mt19937 argsMatrix(seed);
                bool nonEmpty = op.matrix(expected.data(), dim, argsMatrix);
                for (bool shared : {false, true}) {
                    ZoneHandle h = handleOf(m, dim);
                    // When alone, other does not reference h's block, so h owns it with a count of
                    // 1 and may change it in place.
                    ZoneHandle other = shared ? h : ZoneHandle::emptyZone(dim);
                    std::mt19937 argsHandle(seed);
                    bool result = op.handle(h, dim, argsHandle);
                    EXPECT_EQ(result, nonEmpty);
                    if (!nonEmpty) {
                        EXPECT_TRUE(h.isTag());
                        EXPECT_EQ(h.dim(), dim);
                    } else {
                        ASSERT_FALSE(h.isTag());
                        EXPECT_EQ(boundsOf(h), expected);
                    }
                    if (shared) {
                        EXPECT_EQ(boundsOf(other), m);  // the other holder sees no change
                        if (op.sharesWhenUnchanged && nonEmpty) {
                            // For modifiers that keep sharing, the handle must keep the old block
                            // exactly when the matrix came out unchanged.
                            EXPECT_EQ(h.word() == other.word(), expected == m);
                        }
                    }
                }
            }
        }
    }
}

// Every fifth sample sets b to a, which covers intersecting and joining equal zones. The keep
// handles check that a shared operand is copied, not written through.
TEST(ZoneMemory, IntersectionAndUnionMatchTheMatrixOperations)
{
    std::mt19937 rng(12);
    for (uint32_t dim = 2; dim <= 5; ++dim) {
        for (int sample = 0; sample < 200; ++sample) {
            Matrix a = zone_test::randomZone(dim, rng, 15);
            Matrix b = zone_test::randomZone(dim, rng, 15);
            if (sample % 5 == 0) b = a;
            Matrix meet = a;
            // The convex union of two non-empty zones is never empty, so only the intersection has
            // an empty-tag branch.
            bool nonEmpty = dbmIntersect(meet.data(), b.data(), dim);
            Matrix join = a;
            dbmConvexUnion(join.data(), b.data(), dim);
            for (bool shared : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << "dim " << dim << " sample " << sample << " shared " << shared);
                ZoneHandle h = handleOf(a, dim);
                ZoneHandle keep = shared ? h : ZoneHandle::emptyZone(dim);
                h.intersectMatrix(b.data());
                if (nonEmpty) EXPECT_EQ(boundsOf(h), meet);
                else EXPECT_TRUE(h.isTag());
                ZoneHandle g = handleOf(a, dim);
                ZoneHandle keep2 = shared ? g : ZoneHandle::emptyZone(dim);
                ZoneHandle other = handleOf(b, dim);
                g.intersect(other);
                if (nonEmpty) EXPECT_EQ(boundsOf(g), meet);
                else EXPECT_TRUE(g.isTag());
                ZoneHandle u = handleOf(a, dim);
                ZoneHandle keep3 = shared ? u : ZoneHandle::emptyZone(dim);
                u.convexUnion(other);
                EXPECT_EQ(boundsOf(u), join);
                if (shared) {
                    EXPECT_EQ(boundsOf(keep), a);
                    EXPECT_EQ(boundsOf(keep2), a);
                    EXPECT_EQ(boundsOf(keep3), a);
                }
                EXPECT_EQ(handleOf(a, dim).intersects(other),
                          dbmHaveIntersection(a.data(), b.data(), dim));
                EXPECT_EQ(handleOf(a, dim).relation(other),
                          uint32_t(dbmRelation(a.data(), b.data(), dim)));
            }
        }
    }
}

// assignMatrix with equal content keeps the shared block, while different content gets a new one.
// A tag of another dimension takes the matrix's dimension 3.
TEST(ZoneMemory, AssignMatrixKeepsAnEqualBlock)
{
    Matrix m = zone_test::initialZone(3);
    ZoneHandle h = handleOf(m, 3);
    ZoneHandle shared = h;
    h.assignMatrix(m.data(), 3);
    EXPECT_EQ(h.word(), shared.word());
    ASSERT_TRUE(dbmConstrain(m.data(), 3, 1, 0, dbmRawLe(3)));
    h.assignMatrix(m.data(), 3);
    EXPECT_NE(h.word(), shared.word());
    EXPECT_EQ(boundsOf(h), m);
    ZoneHandle tag = ZoneHandle::emptyZone(2);
    tag.assignMatrix(m.data(), 3);
    EXPECT_EQ(tag.dim(), 3u);
    EXPECT_EQ(boundsOf(tag), m);
}
