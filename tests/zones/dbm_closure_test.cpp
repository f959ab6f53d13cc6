// The closure operations word for word against a straightforward reference:
// the pivot pass as a plain triple loop with a test per entry, sums in 64 bits.
//
// Random matrices of dimension 1 to 40 (every remainder of the row length
// against the vector width, pivots kept in registers or on the stack) and a
// few near 256 (where the stack copy ends), closed or not, with infinite entries, bounds of
// the largest magnitude whose sums cannot leave 32 bits, and diagonals that
// are sometimes negative. The whole matrix is compared, also after an
// emptiness was found part way through a pass, and so is the result.
#include "zones/dbm.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "zone_test_support.h"

namespace {

using Matrix = std::vector<raw_t>;

// ---- Reference --------------------------------------------------------------

bool isFinite(raw_t b) { return b != dbmInfinity; }

// Set when a sum of the reference leaves the finite 32-bit bounds: such a
// matrix lies outside what the operations accept, and the round is skipped
// before the operation under test sees it.
bool overflowed = false;

// The sum of two finite bounds, in 64 bits.
raw_t referenceAdd(raw_t a, raw_t b)
{
    const int64_t sum = int64_t(a) + b - ((a | b) & 1);
    if (sum <= INT32_MIN || sum >= dbmInfinity) overflowed = true;
    return raw_t(sum);
}

void referenceRelax(raw_t* row, const raw_t* through, raw_t via, uint32_t dim)
{
    for (uint32_t j = 0; j < dim; ++j) {
        if (!isFinite(through[j])) continue;
        const raw_t sum = referenceAdd(via, through[j]);
        if (sum < row[j]) row[j] = sum;
    }
}

// One pass through pivot k, testing each row's diagonal after the row.
bool referencePass(raw_t* m, uint32_t dim, uint32_t k, bool check)
{
    for (uint32_t i = 0; i < dim; ++i) {
        if (i == k) continue;
        const raw_t via = m[i * dim + k];
        if (isFinite(via)) referenceRelax(m + i * dim, m + k * dim, via, dim);
        if (check && m[i * dim + i] < dbmLeZero) return false;
    }
    return true;
}

bool referenceClose(raw_t* m, uint32_t dim)
{
    for (uint32_t k = 0; k < dim; ++k) {
        if (!referencePass(m, dim, k, true)) {
            m[0] = dbmEmptyMark;
            return false;
        }
    }
    return true;
}

void referenceClosePair(raw_t* m, uint32_t dim, uint32_t i, uint32_t j)
{
    if (dim < 3) return;
    const raw_t d = m[i * dim + j];
    referenceRelax(m + i * dim, m + j * dim, d, dim);
    for (uint32_t s = 0; s < dim; ++s) {
        raw_t* rowS = m + s * dim;
        if (!isFinite(rowS[i])) continue;
        const raw_t via = referenceAdd(rowS[i], d);
        if (via >= rowS[j]) continue;
        rowS[j] = via;
        referenceRelax(rowS, m + j * dim, via, dim);
    }
}

// ---- Random matrices ----------------------------------------------------------

// A magnitude of bounds near the end of what sums along the paths of a
// matrix of dimension dim can take without leaving 32 bits.
int32_t extremeMagnitude(uint32_t dim) { return int32_t(INT32_MAX / (2 * int64_t(dim + 1))); }

// Whether every entry is small enough that dbmIsClosed can add any two.
bool summable(const Matrix& m)
{
    for (raw_t b : m)
        if (isFinite(b) && (b > (1 << 29) || b < -(1 << 29))) return false;
    return true;
}

raw_t randomBound(std::mt19937& rng, uint32_t dim)
{
    const int32_t extreme = extremeMagnitude(dim);
    switch (rng() % 8) {
    case 0:
    case 1: return dbmInfinity;
    case 2: return raw_t(extreme - int32_t(rng() % 4));
    case 3: return raw_t(-extreme + int32_t(rng() % 4));
    case 4: return raw_t(int32_t(rng() % 2001) - 1000);
    default: return raw_t(int32_t(rng() % 41) - 10);
    }
}

// Mostly consistent matrices (x_i - x_j bounded by p_i - p_j plus some slack
// for potentials p, so no cycle is negative and sums along paths stay near
// the potentials), with infinite entries, a scale from tiny to extreme, and
// now and then a diagonal below <= 0 or one arbitrary entry that may close a
// negative cycle.
Matrix randomMatrix(std::mt19937& rng, uint32_t dim)
{
    const int32_t extreme = extremeMagnitude(dim);
    const uint32_t scaleRoll = rng() % 4;
    const int32_t scale = scaleRoll == 0 ? extreme / 8 : scaleRoll == 1 ? 1000 : 6;
    std::vector<int32_t> potential(dim, 0);
    for (uint32_t i = 1; i < dim; ++i)
        potential[i] = int32_t(rng() % (2 * uint32_t(scale) + 1)) - scale;
    Matrix m(std::size_t(dim) * dim);
    for (uint32_t i = 0; i < dim; ++i) {
        for (uint32_t j = 0; j < dim; ++j) {
            raw_t& b = m[i * dim + j];
            if (i == j) {
                b = dbmLeZero;
            } else if (rng() % 10 < 3) {
                b = dbmInfinity;
            } else {
                const int32_t slack =
                    rng() % 3 == 0 ? 0 : int32_t(rng() % (uint32_t(scale) / 2 + 2));
                // Strict bounds without slack would close cycles below zero.
                b = dbmRaw(potential[i] - potential[j] + slack, slack > 0 && rng() % 2 == 0);
            }
        }
    }
    if (dim >= 2 && rng() % 4 == 0) {
        m[(rng() % dim) * dim + rng() % dim] = randomBound(rng, dim);
    }
    // A diagonal entry < 0 or below, which closure reports as empty.
    if (rng() % 8 == 0) {
        const uint32_t i = rng() % dim;
        m[i * dim + i] = raw_t(-int32_t(rng() % 3));
    }
    return m;
}

// Makes rows idle (infinite but for the diagonal), as most rows of a
// search's zones are: in about half of the matrices, each row but row 0 with
// a chance of three in four.
void idleRows(Matrix& m, std::mt19937& rng, uint32_t dim)
{
    if (rng() % 2 == 0) return;
    for (uint32_t i = 1; i < dim; ++i) {
        if (rng() % 4 == 0) continue;
        for (uint32_t j = 0; j < dim; ++j)
            if (j != i) m[i * dim + j] = dbmInfinity;
    }
}

std::string describe(const Matrix& m, uint32_t dim)
{
    std::string text = "dim " + std::to_string(dim) + ":";
    for (raw_t b : m) text += " " + (isFinite(b) ? std::to_string(b) : std::string("inf"));
    return text;
}

}  // namespace

TEST(DbmClosure, CloseMatchesTheReferenceWordForWord)
{
    std::mt19937 rng(2024);
    int skipped = 0, empty = 0;
    for (int round = 0; round < 2000; ++round) {
        const uint32_t dim = 1 + uint32_t(rng() % (round % 2 == 0 ? 40 : 16));
        Matrix input = randomMatrix(rng, dim);
        idleRows(input, rng, dim);
        Matrix expected = input, got = input;
        overflowed = false;
        const bool expectedResult = referenceClose(expected.data(), dim);
        if (overflowed) {
            ++skipped;
            continue;
        }
        const bool result = dbmClose(got.data(), dim);
        ASSERT_EQ(result, expectedResult) << describe(input, dim);
        ASSERT_EQ(got, expected) << describe(input, dim);
        if (!result) ++empty;
        if (result) {
            if (summable(got) && !dbmHasNegativeDiagonal(got.data(), dim)) {
                EXPECT_TRUE(dbmIsClosed(got.data(), dim)) << describe(input, dim);
            }
            // Closing a closed matrix changes nothing.
            ASSERT_TRUE(dbmClose(got.data(), dim));
            ASSERT_EQ(got, expected);
        }
    }
    EXPECT_LT(skipped, 200);
    // Both outcomes occur often, the empty one part way through a pass.
    EXPECT_GT(empty, 200);
    EXPECT_LT(empty, 1400);
}

TEST(DbmClosure, PassesMatchTheReferenceWordForWord)
{
    std::mt19937 rng(77);
    int skipped = 0;
    for (int round = 0; round < 2000; ++round) {
        const uint32_t dim =
            round % 400 == 0 ? 254 + uint32_t(rng() % 6) : 1 + uint32_t(rng() % 40);
        const Matrix input = randomMatrix(rng, dim);
        const uint32_t k = uint32_t(rng() % dim);
        std::vector<uint32_t> marked(dbmBitWords(dim), 0);
        for (uint32_t c = 0; c < dim; ++c)
            if (rng() % (dim > 64 ? 64 : 3) == 0) dbmSetBit(marked.data(), c);
        std::vector<int32_t> bounds(dim);
        for (int32_t& b : bounds)
            b = rng() % 3 == 0 || dim > 64 ? dbmInfinityConstant : int32_t(rng() % 10);
        if (dim > 64) bounds[rng() % dim] = 0;

        overflowed = false;
        // One pass through a pivot, with the mark on emptiness.
        Matrix expectedPass = input;
        const bool expectedPassResult = referencePass(expectedPass.data(), dim, k, true);
        if (!expectedPassResult) expectedPass[0] = dbmEmptyMark;
        // Passes through the marked clocks, lowest first, without the mark.
        Matrix expectedMarked = input;
        bool expectedMarkedResult = true;
        for (uint32_t c = 0; dim >= 2 && c < dim && expectedMarkedResult; ++c) {
            if (dbmTestBit(marked.data(), c))
                expectedMarkedResult = referencePass(expectedMarked.data(), dim, c, true);
        }
        // Re-closure after extrapolation: no diagonal test, pivots without
        // bounds skipped.
        Matrix expectedLU = input;
        for (uint32_t c = 0; c < dim; ++c) {
            if (bounds[c] != dbmInfinityConstant) referencePass(expectedLU.data(), dim, c, false);
        }
        if (overflowed) {
            ++skipped;
            continue;
        }

        Matrix got = input;
        ASSERT_EQ(dbmCloseClock(got.data(), dim, k), expectedPassResult) << describe(input, dim);
        ASSERT_EQ(got, expectedPass) << "pivot " << k << ", " << describe(input, dim);
        got = input;
        ASSERT_EQ(dbmCloseMarked(got.data(), dim, marked.data()), expectedMarkedResult)
            << describe(input, dim);
        ASSERT_EQ(got, expectedMarked) << "marked, " << describe(input, dim);
        got = input;
        dbmCloseLU(got.data(), dim, bounds.data(), bounds.data());
        ASSERT_EQ(got, expectedLU) << "LU, " << describe(input, dim);
    }
    EXPECT_LT(skipped, 200);
}

TEST(DbmClosure, PairClosureMatchesTheReferenceWordForWord)
{
    std::mt19937 rng(99);
    int closedInputs = 0, skipped = 0;
    for (int round = 0; round < 3000; ++round) {
        const uint32_t dim =
            round % 500 == 0 ? 254 + uint32_t(rng() % 6) : 1 + uint32_t(rng() % 40);
        overflowed = false;
        // Mostly closed matrices with one entry tightened, as callers have
        // them; sometimes any matrix (the operation is the same arithmetic).
        Matrix input = randomMatrix(rng, dim);
        if (dim < 64 && rng() % 4 != 0 && referenceClose(input.data(), dim)) ++closedInputs;
        else input = randomMatrix(rng, dim);
        const uint32_t i = uint32_t(rng() % dim), j = uint32_t(rng() % dim);
        raw_t& entry = input[i * dim + j];
        if (isFinite(entry) && entry > -extremeMagnitude(dim) + 8) entry -= raw_t(rng() % 8);
        else entry = randomBound(rng, dim);
        if (!isFinite(entry)) entry = 0;

        Matrix expectedPair = input;
        referenceClosePair(expectedPair.data(), dim, i, j);
        // The constraint path built on it: x_j - x_i bounded.
        const raw_t bound = raw_t(int32_t(rng() % 21) - 10);
        Matrix expectedConstrain = input;
        bool expectedConstrainResult = true;
        if (bound < expectedConstrain[j * dim + i]) {
            expectedConstrain[j * dim + i] = bound;
            expectedConstrainResult = dbmRawNegate(bound) < expectedConstrain[i * dim + j];
            if (expectedConstrainResult) referenceClosePair(expectedConstrain.data(), dim, j, i);
            else expectedConstrain[0] = dbmEmptyMark;
        }
        if (overflowed) {
            ++skipped;
            continue;
        }

        Matrix got = input;
        dbmClosePair(got.data(), dim, i, j);
        ASSERT_EQ(got, expectedPair) << "pair " << i << "," << j << ", " << describe(input, dim);
        got = input;
        ASSERT_EQ(dbmConstrain(got.data(), dim, j, i, bound), expectedConstrainResult);
        ASSERT_EQ(got, expectedConstrain)
            << "constrain " << j << "," << i << ", " << describe(input, dim);
    }
    EXPECT_GT(closedInputs, 1000);
    EXPECT_LT(skipped, 300);
}

namespace {

// The closure in 64 bits, in the loops of the reference: true when closed.
bool wideClose(std::vector<int64_t>& m, uint32_t dim)
{
    for (uint32_t k = 0; k < dim; ++k) {
        for (uint32_t i = 0; i < dim; ++i) {
            if (i == k) continue;
            const int64_t via = m[i * dim + k];
            for (uint32_t j = 0; j < dim && via != dbmInfinity; ++j) {
                const int64_t t = m[k * dim + j];
                if (t == dbmInfinity) continue;
                const int64_t sum = via + t - ((via | t) & 1);
                if (sum < m[i * dim + j]) m[i * dim + j] = sum;
            }
            if (m[i * dim + i] < dbmLeZero) return false;
        }
    }
    return true;
}

// Safe bounds along potentials at the given scale (so that most matrices
// are consistent), infinite entries, now and then an arbitrary safe bound or
// a negative diagonal.
Matrix safeMatrix(std::mt19937& rng, uint32_t dim, int32_t scale)
{
    std::vector<int64_t> potential(dim, 0);
    for (uint32_t i = 1; i < dim; ++i)
        potential[i] = int64_t(rng() % (2 * uint32_t(scale) + 1)) - scale;
    Matrix m(std::size_t(dim) * dim);
    for (uint32_t i = 0; i < dim; ++i) {
        for (uint32_t j = 0; j < dim; ++j) {
            raw_t& b = m[i * dim + j];
            const int64_t c =
                potential[i] - potential[j] + int64_t(rng() % (uint32_t(scale) / 4 + 1));
            if (i == j) b = dbmLeZero;
            else if (rng() % 10 < 3 || c > dbmMaxSafeConstant || c < -dbmMaxSafeConstant)
                b = dbmInfinity;
            else b = dbmRaw(int32_t(c), rng() % 2 == 0);
        }
    }
    if (dim >= 2 && rng() % 4 == 0) {
        const int32_t c =
            int32_t(rng() % (2 * uint32_t(dbmMaxSafeConstant) + 1)) - dbmMaxSafeConstant;
        m[(rng() % dim) * dim + rng() % dim] = dbmRaw(c, rng() % 2 == 0);
    }
    if (rng() % 8 == 0) {
        const uint32_t i = rng() % dim;
        m[i * dim + i] = raw_t(-int32_t(rng() % 3));
    }
    return m;
}

}  // namespace

TEST(DbmClosure, SafeClosureIsExactOrRefusesTheRange)
{
    // The constant of the largest safe bound, and the first one beyond it.
    EXPECT_TRUE(dbmRawIsSafe(dbmRaw(dbmMaxSafeConstant, false)));
    EXPECT_TRUE(dbmRawIsSafe(dbmRaw(-dbmMaxSafeConstant, true)));
    EXPECT_FALSE(dbmRawIsSafe(dbmRaw(dbmMaxSafeConstant + 1, false)));
    EXPECT_FALSE(dbmRawIsSafe(dbmRaw(-dbmMaxSafeConstant - 1, false)));
    EXPECT_FALSE(dbmRawIsSafe(dbmRaw(1 << 29, false)));

    std::mt19937 rng(31);
    int closed = 0, empty = 0, refused = 0;
    for (int round = 0; round < 3000; ++round) {
        const uint32_t dim = 1 + uint32_t(rng() % 12);
        const int32_t scales[] = {6, 1000, dbmMaxSafeConstant / 4, dbmMaxSafeConstant};
        const Matrix input = safeMatrix(rng, dim, scales[rng() % 4]);
        std::vector<int64_t> wide(input.begin(), input.end());
        const bool wideClosed = wideClose(wide, dim);
        bool wideSafe = true;
        for (int64_t b : wide)
            wideSafe = wideSafe && (b == dbmInfinity || (b >> 1 >= -dbmMaxSafeConstant &&
                                                         b >> 1 <= dbmMaxSafeConstant));

        Matrix got = input;
        std::vector<int64_t> scratch(std::size_t(dim) * dim);
        const DbmSafeClosure result = dbmCloseSafe(got.data(), dim, scratch.data());
        SCOPED_TRACE(describe(input, dim));
        if (wideClosed && wideSafe) {
            ASSERT_EQ(result, DbmSafeClosure::closed);
            ASSERT_EQ(std::vector<int64_t>(got.begin(), got.end()), wide) << "exact";
            Matrix plain = input;
            ASSERT_TRUE(dbmClose(plain.data(), dim));
            ASSERT_EQ(got, plain) << "word for word dbmClose";
            ++closed;
        } else if (wideClosed) {
            ASSERT_EQ(result, DbmSafeClosure::outOfRange) << "a closed bound is unsafe";
            ASSERT_EQ(got, input) << "left as it was";
            ++refused;
        } else {
            ASSERT_EQ(result, DbmSafeClosure::empty);
            EXPECT_EQ(got[0], dbmEmptyMark);
            ++empty;
        }
    }
    EXPECT_GT(closed, 500);
    EXPECT_GT(empty, 100);
    EXPECT_GT(refused, 100);
}

namespace {

// LU extrapolation entry by entry, re-closed by the reference passes through
// every pivot but those without bounds.
bool referenceExtrapolateLU(raw_t* m, uint32_t dim, const int32_t* lower, const int32_t* upper)
{
    if (dim < 2) return false;
    auto exceeds = [&](uint32_t i, int32_t bound) { return dbmRawConstant(m[i]) < -bound; };
    bool changed = false;
    for (uint32_t i = 1; i < dim; ++i) {
        const bool beyondLower = exceeds(i, lower[i]);
        for (uint32_t j = 0; j < dim; ++j) {
            raw_t& b = m[i * dim + j];
            if (j == i) continue;
            if (beyondLower) {
                b = dbmInfinity;
            } else if (dbmRawConstant(b) > lower[i] || exceeds(j, upper[j])) {
                changed |= isFinite(b);
                b = dbmInfinity;
            }
        }
    }
    for (uint32_t i = 1; i < dim; ++i)
        if (exceeds(i, upper[i])) m[i] = upper[i] >= 0 ? dbmRawLt(-upper[i]) : dbmLeZero;
    if (!changed) return false;
    for (uint32_t k = 0; k < dim; ++k) {
        if (lower[k] != dbmInfinityConstant || upper[k] != dbmInfinityConstant)
            referencePass(m, dim, k, false);
    }
    return true;
}

// A bound for a clock: inactive, never relaxed, negative, or near the
// constants of the zone.
int32_t randomClockBound(std::mt19937& rng, int32_t maxConstant)
{
    switch (rng() % 8) {
    case 0: return dbmNoClockBound;
    case 1: return dbmInfinityConstant;
    case 2: return -1;
    default: return int32_t(rng() % uint32_t(maxConstant + 4));
    }
}

// Extrapolates a copy of input both ways and expects equal matrices and
// equal answers; answers whether the reference changed the zone.
bool extrapolatesAsTheReference(const Matrix& input, uint32_t dim,
                                const std::vector<int32_t>& lower,
                                const std::vector<int32_t>& upper)
{
    Matrix expected = input;
    const bool expectedResult =
        referenceExtrapolateLU(expected.data(), dim, lower.data(), upper.data());
    Matrix got = input;
    EXPECT_EQ(dbmExtrapolateLU(got.data(), dim, lower.data(), upper.data()), expectedResult)
        << describe(input, dim);
    EXPECT_EQ(got, expected) << describe(input, dim);
    return expectedResult;
}

}  // namespace

TEST(DbmClosure, ExtrapolateLUMatchesTheReferenceWordForWord)
{
    // Closed zones, most of them shaped like a search's (rows free from
    // above, whose re-closure is skipped), with bounds that loosen some
    // entries, free whole rows and columns, or spare pivots. Dimensions 1 to
    // 20, now and then up to 40 (beyond 32 clocks the passes keep their pivot
    // rows on the stack).
    std::mt19937 rng(5);
    int changed = 0, skippedPivots = 0;
    for (int round = 0; round < 4000; ++round) {
        const uint32_t dim = 1 + uint32_t(rng() % (round % 8 == 0 ? 40 : 20));
        const int32_t maxConstant = rng() % 2 == 0 ? 8 : 60;
        const Matrix input = rng() % 3 == 0 ? zone_test::randomZone(dim, rng, maxConstant)
                                            : zone_test::searchZone(dim, rng, maxConstant);
        std::vector<int32_t> lower(dim, 0), upper(dim, 0);
        // Now and then clocks are never relaxed: a path through them may be
        // all that restores a loosened entry, which the re-closure leaves out.
        const bool spare = rng() % 3 == 0;
        for (uint32_t k = 1; k < dim; ++k) {
            lower[k] = randomClockBound(rng, maxConstant);
            upper[k] = rng() % 3 == 0 ? lower[k] : randomClockBound(rng, maxConstant);
            if (spare && rng() % 3 == 0) lower[k] = upper[k] = dbmInfinityConstant;
            if (!spare && lower[k] == dbmInfinityConstant && upper[k] == dbmInfinityConstant)
                lower[k] = maxConstant;
            if (lower[k] == dbmInfinityConstant && upper[k] == dbmInfinityConstant) ++skippedPivots;
        }
        changed += extrapolatesAsTheReference(input, dim, lower, upper);
        if (HasFailure()) return;
    }
    EXPECT_GT(changed, 1000);
    EXPECT_GT(skippedPivots, 200);
}

TEST(DbmClosure, ExtrapolateLUMatchesTheReferenceAtEveryDimension)
{
    // Every dimension from 2 to 34: each count of groups kept in registers
    // (up to 32 clocks, rows and columns as bits), a last group overlapping
    // the one before, and the first dimensions beyond the bit words. Now and
    // then clock 0 gets a bound of its own, which frees column 0 when
    // negative (row 0 keeps its entries then).
    std::mt19937 rng(41);
    int changed = 0, freedZeroColumn = 0;
    for (uint32_t dim = 2; dim <= 34; ++dim) {
        for (int round = 0; round < 150; ++round) {
            const int32_t maxConstant = round % 2 == 0 ? 8 : 60;
            const Matrix input = round % 3 == 0 ? zone_test::randomZone(dim, rng, maxConstant)
                                                : zone_test::searchZone(dim, rng, maxConstant);
            std::vector<int32_t> lower(dim, 0), upper(dim, 0);
            if (round % 8 == 0) {
                lower[0] = randomClockBound(rng, maxConstant);
                upper[0] = randomClockBound(rng, maxConstant);
                freedZeroColumn += upper[0] < 0;
            }
            for (uint32_t k = 1; k < dim; ++k) {
                lower[k] = randomClockBound(rng, maxConstant);
                upper[k] = rng() % 3 == 0 ? lower[k] : randomClockBound(rng, maxConstant);
            }
            changed += extrapolatesAsTheReference(input, dim, lower, upper);
            if (HasFailure()) return;
        }
    }
    EXPECT_GT(changed, 2000);
    EXPECT_GT(freedZeroColumn, 50);
}

TEST(DbmClosure, ExtrapolateLUOfAZoneWithANegativeClockMatchesTheReference)
{
    // x2 may be negative ([0][2] = <= 2): the raised [1][2] (x1 - x2 <= 3,
    // above lower[1] = 2) comes back as <= 3 through x3 (x1 - x3 <= 1, x3 -
    // x2 <= 2), not as <= 4 through the kept upper bound x1 <= 2 alone.
    const uint32_t dim = 4;
    Matrix input(dim * dim);
    dbmInit(input.data(), dim);
    input[0 * dim + 2] = dbmRawLe(2);
    input[1 * dim + 0] = dbmRawLe(2);
    input[1 * dim + 2] = dbmRawLe(3);
    input[1 * dim + 3] = dbmRawLe(1);
    input[3 * dim + 2] = dbmRawLe(2);
    ASSERT_TRUE(dbmClose(input.data(), dim));
    const std::vector<int32_t> lower{0, 2, 5, 5}, upper{0, 5, 5, 5};
    Matrix expected = input;
    ASSERT_TRUE(referenceExtrapolateLU(expected.data(), dim, lower.data(), upper.data()));
    EXPECT_EQ(expected[1 * dim + 2], dbmRawLe(3));
    Matrix got = input;
    EXPECT_TRUE(dbmExtrapolateLU(got.data(), dim, lower.data(), upper.data()));
    EXPECT_EQ(got, expected) << describe(input, dim);
}

TEST(DbmClosure, MarkedClosureOverListedRowsMatchesTheReferenceWordForWord)
{
    // Matrices as the decoding of a stored zone has them: dbmInit, then some
    // bounds written into row 0 and into a few other rows, the clocks of the
    // latter marked. The listed rows are row 0 and the rows written to.
    std::mt19937 rng(17);
    int empty = 0;
    for (int round = 0; round < 3000; ++round) {
        const uint32_t dim = 2 + uint32_t(rng() % 30);
        Matrix input(std::size_t(dim) * dim);
        dbmInit(input.data(), dim);
        std::vector<uint32_t> marked(dbmBitWords(dim), 0), rowBits(dbmBitWords(dim), 0);
        dbmSetBit(rowBits.data(), 0);
        const uint32_t entries = uint32_t(rng() % (2 * dim));
        for (uint32_t e = 0; e < entries; ++e) {
            const uint32_t i = rng() % 3 == 0 ? 0 : uint32_t(rng() % dim);
            const uint32_t j = uint32_t(rng() % dim);
            if (i == j) continue;
            input[i * dim + j] = raw_t(int32_t(rng() % 41) - (i == 0 ? 40 : 20));
            if (i == 0) continue;
            dbmSetBit(marked.data(), i);
            dbmSetBit(marked.data(), j);
            dbmSetBit(rowBits.data(), i);
        }
        std::vector<uint32_t> rows;
        for (uint32_t i = 0; i < dim; ++i)
            if (dbmTestBit(rowBits.data(), i)) rows.push_back(i);

        Matrix expected = input;
        bool expectedResult = true;
        for (uint32_t c = 0; c < dim && expectedResult; ++c) {
            if (dbmTestBit(marked.data(), c))
                expectedResult = referencePass(expected.data(), dim, c, true);
        }
        Matrix got = input;
        ASSERT_EQ(dbmCloseMarkedRows(got.data(), dim, marked.data(), rows.data(),
                                     uint32_t(rows.size()), rowBits.data()),
                  expectedResult)
            << describe(input, dim);
        ASSERT_EQ(got, expected) << describe(input, dim);
        empty += !expectedResult;
    }
    EXPECT_GT(empty, 100);
}
