// Minimal-graph analysis of closed matrices; see mingraph.h.
#include "zones/mingraph.h"

#include "base/words.h"
#include "zones/scratch.h"

using zones_detail::ScratchMatrix;
using zones_detail::ScratchWords;

namespace {

inline bool isInfinite(raw_t b) { return b == dbmInfinity; }

// Class chains of a closed matrix: clocks whose differences are fixed. next[i]
// links the members of one class in increasing order (-1 ends a chain);
// representatives are written to reps in increasing order. Returns their number.
uint32_t findClasses(const raw_t* dbm, uint32_t dim, int32_t* next, uint32_t* reps)
{
    constexpr int32_t kUnassigned = -2;
    for (uint32_t i = 0; i < dim; ++i) next[i] = kUnassigned;
    uint32_t count = 0;
    for (uint32_t i = 0; i < dim; ++i) {
        if (next[i] != kUnassigned) continue;
        reps[count++] = i;
        next[i] = -1;
        uint32_t last = i;
        for (uint32_t j = i + 1; j < dim; ++j) {
            if (next[j] != kUnassigned) continue;
            if (dbmRawConstant(dbm[i * dim + j]) + dbmRawConstant(dbm[j * dim + i]) == 0) {
                next[last] = int32_t(j);
                next[j] = -1;
                last = j;
            }
        }
    }
    return count;
}

// Groups of four bounds, in the compiler's generic vectors (SSE2 on x86-64).
typedef int32_t Group __attribute__((vector_size(16)));
typedef uint32_t GroupWords __attribute__((vector_size(16)));
constexpr uint32_t kGroup = sizeof(Group) / sizeof(int32_t);

// Whether bound >= row[k] + column[k] for some k with both finite, the sum
// taken as dbmRawAdd (strict unless both are non-strict): the bound is then
// implied by a path through clock k. Sums are formed in unsigned words (one
// with infinity may wrap) and the infinite lanes are masked off; finite
// bounds of a zone never overflow. Stops at the first group that implies it.
bool impliedThrough(const int32_t* row, const int32_t* column, uint32_t width, int32_t bound)
{
    const Group infinity = Group{} + dbmInfinity;
    const Group limit = Group{} + bound;
    const GroupWords one = GroupWords{} + 1u;
    for (uint32_t k = 0; k < width; k += kGroup) {
        Group x;
        Group y;
        __builtin_memcpy(&x, row + k, sizeof x);
        __builtin_memcpy(&y, column + k, sizeof y);
        const GroupWords ux = reinterpret_cast<GroupWords&>(x);
        const GroupWords uy = reinterpret_cast<GroupWords&>(y);
        const GroupWords sum = ux + uy - ((ux | uy) & one);
        const Group implied =
            (x != infinity) & (y != infinity) & (limit >= reinterpret_cast<const Group&>(sum));
        uint64_t halves[2];
        __builtin_memcpy(halves, &implied, sizeof halves);
        if ((halves[0] | halves[1]) != 0) return true;
    }
    return false;
}

// The kept bounds between representatives, each tested through every other
// representative in turn; returns their count.
uint32_t keptScalar(const raw_t* dbm, uint32_t dim, const uint32_t* reps, uint32_t repCount,
                    uint32_t* bits)
{
    uint32_t count = 0;
    for (uint32_t a = 0; a < repCount; ++a) {
        const uint32_t i = reps[a];
        const int32_t* row = dbm + i * dim;
        for (uint32_t b = 0; b < repCount; ++b) {
            if (a == b) continue;
            const uint32_t j = reps[b];
            const int32_t bound = row[j];
            if (isInfinite(bound)) continue;
            bool redundant = false;
            for (uint32_t c = 0; c < repCount && !redundant; ++c) {
                const uint32_t k = reps[c];
                if (k == i || k == j) continue;
                const int32_t ik = row[k];
                const int32_t kj = dbm[k * dim + j];
                if (isInfinite(ik) || isInfinite(kj)) continue;
                redundant = bound >= dbmRawAdd(ik, kj);
            }
            if (!redundant) {
                dbmSetBit(bits, i * dim + j);
                ++count;
            }
        }
    }
    return count;
}

// The same in groups, which pays from eight representatives on (below,
// copying the bounds costs more than the groups save).
constexpr uint32_t kGroupedFrom = 8;

uint32_t keptGrouped(const raw_t* dbm, uint32_t dim, const uint32_t* reps, uint32_t repCount,
                     uint32_t* bits)
{
    // The bounds between representatives, compacted into rows of a width
    // padded to whole groups, and their transpose: the test of [i][j] reads
    // row i and column j as two contiguous runs. The diagonals and the
    // padding read as infinity, which leaves k = i and k = j out of the test.
    const uint32_t width = (repCount + kGroup - 1) / kGroup * kGroup;
    ScratchMatrix rows(std::size_t(repCount) * width);
    ScratchMatrix columns(std::size_t(repCount) * width);
    for (uint32_t a = 0; a < repCount; ++a) {
        int32_t* to = rows + a * width;
        const raw_t* from = dbm + reps[a] * dim;
        if (repCount == dim) {
            base::copyWords(to, from, dim);
        } else {
            for (uint32_t b = 0; b < repCount; ++b) to[b] = from[reps[b]];
        }
        for (uint32_t b = repCount; b < width; ++b) to[b] = dbmInfinity;
        to[a] = dbmInfinity;
    }
    for (uint32_t a = 0; a < repCount; ++a) {
        int32_t* to = columns + a * width;
        for (uint32_t b = 0; b < repCount; ++b) to[b] = rows[b * width + a];
        for (uint32_t b = repCount; b < width; ++b) to[b] = dbmInfinity;
    }
    uint32_t count = 0;
    for (uint32_t a = 0; a < repCount; ++a) {
        const uint32_t i = reps[a];
        const int32_t* row = rows + a * width;
        for (uint32_t b = 0; b < repCount; ++b) {
            if (a == b) continue;
            const uint32_t j = reps[b];
            const int32_t bound = dbm[i * dim + j];
            if (isInfinite(bound)) continue;
            if (!impliedThrough(row, columns + b * width, width, bound)) {
                dbmSetBit(bits, i * dim + j);
                ++count;
            }
        }
    }
    return count;
}

}  // namespace

uint32_t dbmAnalyseMinimalGraph(const raw_t* dbm, uint32_t dim, uint32_t* bits)
{
    if (dim < 2) {
        bits[0] = 0;
        return 0;
    }
    base::fillWords(bits, dbmBitMatrixWords(dim), 0u);
    if (dim == 2) {
        dbmSetBit(bits, 1);
        if (isInfinite(dbm[2])) return 1;
        dbmSetBit(bits, 2);
        return 2;
    }
    ScratchWords scratch(2 * dim);
    int32_t* next = reinterpret_cast<int32_t*>(scratch.get());
    uint32_t* reps = scratch.get() + dim;
    uint32_t repCount = findClasses(dbm, dim, next, reps);

    uint32_t count = repCount < kGroupedFrom ? keptScalar(dbm, dim, reps, repCount, bits)
                                             : keptGrouped(dbm, dim, reps, repCount, bits);
    for (uint32_t a = 0; a < repCount; ++a) {
        uint32_t r = reps[a];
        if (next[r] < 0) continue;
        uint32_t from = r;
        for (int32_t m = next[r]; m >= 0; m = next[m]) {
            uint32_t index = from * dim + uint32_t(m);
            if (!dbmTestBit(bits, index)) {
                dbmSetBit(bits, index);
                ++count;
            }
            from = uint32_t(m);
        }
        uint32_t index = from * dim + r;
        if (!dbmTestBit(bits, index)) {
            dbmSetBit(bits, index);
            ++count;
        }
    }
    return count;
}

uint32_t dbmDropTrivialLowerBounds(const raw_t* dbm, uint32_t dim, uint32_t* bits, uint32_t count)
{
    for (uint32_t i = 1; i < dim; ++i) {
        if (dbm[i] > 0 && dbmTestBit(bits, i)) {
            dbmClearBit(bits, i);
            --count;
        }
    }
    return count;
}

uint32_t dbmRestoreLowerBounds(const raw_t* dbm, uint32_t dim, uint32_t* bits, uint32_t count)
{
    if (dim < 2) return count;
    ScratchWords scratch(2 * dim);
    int32_t* next = reinterpret_cast<int32_t*>(scratch.get());
    uint32_t* reps = scratch.get() + dim;
    uint32_t repCount = findClasses(dbm, dim, next, reps);
    for (uint32_t a = 0; a < repCount; ++a) {
        uint32_t i = reps[a];
        if (i == 0 || dbm[i] != dbmLeZero || dbmTestBit(bits, i)) continue;
        bool implied = false;
        for (uint32_t c = 0; c < repCount && !implied; ++c) {
            uint32_t k = reps[c];
            if (k == 0 || k == i) continue;
            int32_t lower = dbm[k];
            int32_t ki = dbm[k * dim + i];
            if (isInfinite(lower) || isInfinite(ki)) continue;
            implied = dbmRawAdd(lower, ki) <= dbmLeZero;
        }
        if (!implied) {
            dbmSetBit(bits, i);
            ++count;
        }
    }
    if (next[0] >= 0) {
        uint32_t m = uint32_t(next[0]);
        if (!dbmTestBit(bits, m)) {
            dbmSetBit(bits, m);
            ++count;
        }
    }
    return count;
}
