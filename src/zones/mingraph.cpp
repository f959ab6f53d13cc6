// Minimal-graph analysis of closed matrices; see mingraph.h.
#include "zones/mingraph.h"

#include <cassert>

#include "base/words.h"
#include "zones/dbm_closure.h"
#include "zones/scratch.h"

using zones_detail::Scratch;
using zones_detail::ScratchMatrix;
using zones_detail::ScratchWords;

namespace {

inline bool isInfinite(raw_t b) { return b == dbmInfinity; }

// The classes of a closed matrix: clocks whose differences are fixed. The
// representatives (the lowest member of each class) are listed in
// increasing order; leaders lists those whose class has other members, and
// next links the members of such a class in increasing order from its
// leader (-1 after the last; next of other clocks is not set).
//
// A clock whose row bounds nothing is idle (zones_detail::closure::
// rowBoundsNothing): no bound of the graph leaves it and no path runs through it,
// and it is a class of its own (a fixed difference needs finite bounds both
// ways; finite bounds are safe, so no sum with infinity reads as zero). Most
// clocks of a search's zones are idle (unconstrained from above), so the
// analysis looks at the active representatives alone wherever it can.
//
// Up to 32 clocks the rows' finite entries are read once as bits: the
// classes are sought among the finite entries of the active rows, and
// paths[i] keeps, for each active representative i, the other active
// representatives k with [i][k] finite (the clocks a path from i can run
// through).
class Classes {
public:
    Classes(const raw_t* dbm, uint32_t dim) : words_(5 * std::size_t(dim) + dbmBitWords(dim))
    {
        next_ = reinterpret_cast<int32_t*>(words_.get());
        reps_ = words_ + dim;
        active_ = words_ + 2 * dim;
        leaders_ = words_ + 3 * dim;
        if (dim <= 32) {
            byBits(dbm, dim);
        } else {
            byLists(dbm, dim);
        }
        next = next_;
        reps = reps_;
        active = active_;
        leaders = leaders_;
    }
    Classes(const Classes&) = delete;
    Classes& operator=(const Classes&) = delete;

    const int32_t* next;
    const uint32_t* reps;
    uint32_t repCount = 0;
    const uint32_t* active;  // the representatives that are not idle
    uint32_t activeCount = 0;
    const uint32_t* leaders;
    uint32_t leaderCount = 0;
    uint32_t repBits = 0;  // the representatives below 32 as bits
    uint32_t paths[32];    // dim <= 32: set for the active representatives

private:
    // The finite entries of row i but the diagonal, as bits (dim <= 32).
    static uint32_t finiteBits(const raw_t* row, uint32_t dim, uint32_t i)
    {
        const uint32_t all = dim == 32 ? ~0u : (1u << dim) - 1;
        uint32_t infinite = 0;
        if (dim >= zones_detail::closure::Group::kSize) {
            infinite = zones_detail::closure::infiniteEntries(row, dim);
        } else {
            for (uint32_t j = 0; j < dim; ++j) infinite |= uint32_t(isInfinite(row[j])) << j;
        }
        return all & ~infinite & ~(1u << i);
    }

    // Ends the chain of leader i at last (nothing when i has no members).
    void endChain(uint32_t i, uint32_t last)
    {
        if (last == i) return;
        next_[last] = -1;
        leaders_[leaderCount++] = i;
    }

    void byBits(const raw_t* dbm, uint32_t dim)
    {
        uint32_t finite[32];
        uint32_t activeBits = 0;
        for (uint32_t i = 0; i < dim; ++i) {
            const raw_t* row = dbm + i * dim;
            finite[i] = finiteBits(row, dim, i);
            // As rowBoundsNothing: idle when the diagonal is at least <= 0
            // and every other entry is infinite.
            activeBits |= uint32_t(finite[i] != 0 || row[i] < dbmLeZero) << i;
        }
        uint32_t members = 0;
        for (uint32_t left = activeBits; left != 0; left &= left - 1) {
            const uint32_t i = uint32_t(__builtin_ctz(left));
            if ((members >> i) & 1) continue;
            uint32_t last = i;
            // 2u << 31 is 0: no clock above 31.
            const uint32_t above = ~((2u << i) - 1);
            for (uint32_t c = finite[i] & activeBits & ~members & above; c != 0; c &= c - 1) {
                const uint32_t j = uint32_t(__builtin_ctz(c));
                if (dbmRawConstant(dbm[i * dim + j]) + dbmRawConstant(dbm[j * dim + i]) == 0) {
                    next_[last] = int32_t(j);
                    members |= 1u << j;
                    last = j;
                }
            }
            endChain(i, last);
        }
        const uint32_t all = dim == 32 ? ~0u : (1u << dim) - 1;
        repBits = all & ~members;
        for (uint32_t r = repBits; r != 0; r &= r - 1)
            reps_[repCount++] = uint32_t(__builtin_ctz(r));
        const uint32_t activeReps = activeBits & ~members;
        for (uint32_t r = activeReps; r != 0; r &= r - 1) {
            const uint32_t i = uint32_t(__builtin_ctz(r));
            active_[activeCount++] = i;
            paths[i] = finite[i] & activeReps;
        }
    }

    void byLists(const raw_t* dbm, uint32_t dim)
    {
        uint32_t* activeRows = words_ + 4 * dim;
        uint32_t* members = words_ + 5 * dim;
        base::fillWords(members, dbmBitWords(dim), 0u);
        const uint32_t rows = zones_detail::closure::listRowsThatBound(dbm, dim, activeRows);
        for (uint32_t p = 0; p < rows; ++p) {
            const uint32_t i = activeRows[p];
            if (dbmTestBit(members, i)) continue;
            uint32_t last = i;
            for (uint32_t q = p + 1; q < rows; ++q) {
                const uint32_t j = activeRows[q];
                if (dbmTestBit(members, j)) continue;
                if (dbmRawConstant(dbm[i * dim + j]) + dbmRawConstant(dbm[j * dim + i]) == 0) {
                    next_[last] = int32_t(j);
                    dbmSetBit(members, j);
                    last = j;
                }
            }
            endChain(i, last);
        }
        for (uint32_t i = 0; i < dim; ++i) {
            if (dbmTestBit(members, i)) continue;
            reps_[repCount++] = i;
            if (i < 32) repBits |= 1u << i;
        }
        for (uint32_t p = 0; p < rows; ++p)
            if (!dbmTestBit(members, activeRows[p])) active_[activeCount++] = activeRows[p];
    }

    ScratchWords words_;
    int32_t* next_;
    uint32_t* reps_;
    uint32_t* active_;
    uint32_t* leaders_;
};

// Groups of four bounds (the closure kernel's groups).
using Group = zones_detail::closure::Group;
constexpr uint32_t kGroup = Group::kSize;

// Whether bound >= row[k] + column[k] for some k with both finite, the sum
// taken as dbmRawAdd (strict unless both are non-strict): the bound is then
// implied by a path through clock k. Sums are formed in unsigned words (one
// with infinity may wrap) and the infinite lanes are masked off; finite
// bounds of a zone never overflow. Stops at the first group that implies it.
bool impliedThrough(const int32_t* row, const int32_t* column, uint32_t width, int32_t bound)
{
    const Group::Raw infinity = Group::broadcast(dbmInfinity);
    const Group::Raw limit = Group::broadcast(bound);
    const Group::Word one = Group::Word{} + 1u;
    for (uint32_t k = 0; k < width; k += kGroup) {
        const Group::Raw x = Group::load(row + k);
        const Group::Raw y = Group::load(column + k);
        const Group::Word ux = reinterpret_cast<Group::Word>(x);
        const Group::Word uy = reinterpret_cast<Group::Word>(y);
        const Group::Raw sum = reinterpret_cast<Group::Raw>(ux + uy - ((ux | uy) & one));
        const Group::Raw implied = (x != infinity) & (y != infinity) & (limit >= sum);
        if (Group::bitsOf(implied) != 0) return true;
    }
    return false;
}

// The grouped test pays from eight active representatives on (below,
// copying the bounds costs more than the groups save).
constexpr uint32_t kGroupedFrom = 8;

// The kept bounds between representatives, each tested through the other
// active representatives that row i bounds (a path through k needs a finite
// [i][k]); returns their count.
uint32_t keptScalar(const raw_t* dbm, uint32_t dim, const Classes& classes, uint32_t* bits)
{
    uint32_t through[kGroupedFrom];
    uint32_t count = 0;
    for (uint32_t a = 0; a < classes.activeCount; ++a) {
        const uint32_t i = classes.active[a];
        const int32_t* row = dbm + i * dim;
        uint32_t paths = 0;
        for (uint32_t c = 0; c < classes.activeCount; ++c) {
            const uint32_t k = classes.active[c];
            if (k != i && !isInfinite(row[k])) through[paths++] = k;
        }
        for (uint32_t b = 0; b < classes.repCount; ++b) {
            const uint32_t j = classes.reps[b];
            const int32_t bound = row[j];
            if (j == i || isInfinite(bound)) continue;
            bool redundant = false;
            for (uint32_t t = 0; t < paths && !redundant; ++t) {
                const uint32_t k = through[t];
                const int32_t kj = dbm[k * dim + j];
                if (k == j || isInfinite(kj)) continue;
                redundant = bound >= dbmRawAdd(row[k], kj);
            }
            if (!redundant) {
                dbmSetBit(bits, i * dim + j);
                ++count;
            }
        }
    }
    return count;
}

// The same a row at a time, for dimensions of one to Groups groups of four
// entries: the bound [i][j] is implied through k when [i][j] >= [i][k] +
// [k][j], so every path through k tests the whole row i against row k at
// once, the rows kept in registers (the last group overlapping the previous
// one, see zones_detail::closure::groupStart); an entry met twice is tested
// alike.
template <uint32_t Groups>
uint32_t keptByRows(const raw_t* dbm, uint32_t dim, const Classes& classes, uint32_t* bits)
{
    using G = zones_detail::closure::Group;
    assert(dim >= G::kSize && dim <= Groups * G::kSize);
    auto offset = [dim](uint32_t g) { return zones_detail::closure::groupStart<Groups>(g, dim); };
    const G::Raw infinity = G::broadcast(dbmInfinity);
    G::Raw lanes[Groups];
    for (uint32_t g = 0; g < Groups; ++g) lanes[g] = G::Raw{0, 1, 2, 3} + raw_t(offset(g));
    uint32_t count = 0;
    for (uint32_t a = 0; a < classes.activeCount; ++a) {
        const uint32_t i = classes.active[a];
        const raw_t* row = dbm + i * dim;
        G::Raw r[Groups];
        G::Raw kept[Groups];  // entries no path has implied so far
        for (uint32_t g = 0; g < Groups; ++g) {
            r[g] = G::load(row + offset(g));
            kept[g] = G::broadcast(-1);
        }
        for (uint32_t through = classes.paths[i]; through != 0; through &= through - 1) {
            const uint32_t k = uint32_t(__builtin_ctz(through));
            const G::Via v(row[k]);
            const G::Raw pivot = G::broadcast(raw_t(k));
            const raw_t* rowK = dbm + k * dim;
            for (uint32_t g = 0; g < Groups; ++g) {
                const G::Raw t = G::load(rowK + offset(g));
                // [k][k] would read as a path from i to k through k itself.
                kept[g] &= (t == infinity) | (v.sum(t) > r[g]) | (lanes[g] == pivot);
            }
        }
        uint32_t keep = 0;
        for (uint32_t g = 0; g < Groups; ++g)
            keep |= G::bitsOf(kept[g] & (r[g] != infinity)) << offset(g);
        keep &= classes.repBits & ~(1u << i);
        // Row i of the bit matrix starts at bit i * dim.
        const uint32_t start = i * dim;
        const uint64_t placed = uint64_t(keep) << (start % 32);
        bits[start / 32] |= uint32_t(placed);
        if ((placed >> 32) != 0) bits[start / 32 + 1] |= uint32_t(placed >> 32);
        count += base::bitCount(keep);
    }
    return count;
}

// keptByRows for the dimension (at least one group), or keptScalar beyond
// the groups kept in registers.
uint32_t keptForFewPaths(const raw_t* dbm, uint32_t dim, const Classes& classes, uint32_t* bits)
{
    return zones_detail::closure::withGroupCount(
        dim,
        [&](auto groups) __attribute__((always_inline)) {
            return keptByRows<decltype(groups)::value>(dbm, dim, classes, bits);
        },
        [&]() __attribute__((always_inline)) { return keptScalar(dbm, dim, classes, bits); });
}

// The same in groups over the active representatives, which pays from
// kGroupedFrom of them on.
uint32_t keptGrouped(const raw_t* dbm, uint32_t dim, const Classes& classes, uint32_t* bits)
{
    // The bounds from the active representatives to the active ones,
    // compacted into rows of a width padded to whole groups, and the bounds
    // from the active representatives to every representative as columns:
    // the test of [i][j] reads row i and column j as two contiguous runs. The
    // diagonals and the padding read as infinity, which leaves k = i and
    // k = j out of the test.
    const uint32_t activeCount = classes.activeCount;
    const uint32_t repCount = classes.repCount;
    const uint32_t* active = classes.active;
    const uint32_t* reps = classes.reps;
    const uint32_t width = (activeCount + kGroup - 1) / kGroup * kGroup;
    ScratchMatrix rows(std::size_t(activeCount) * width);
    ScratchMatrix columns(std::size_t(repCount) * width);
    for (uint32_t a = 0; a < activeCount; ++a) {
        int32_t* to = rows + a * width;
        const raw_t* from = dbm + active[a] * dim;
        if (activeCount == dim) {
            base::copyWords(to, from, dim);
        } else {
            for (uint32_t c = 0; c < activeCount; ++c) to[c] = from[active[c]];
        }
        for (uint32_t c = activeCount; c < width; ++c) to[c] = dbmInfinity;
        to[a] = dbmInfinity;
    }
    for (uint32_t b = 0; b < repCount; ++b) {
        int32_t* to = columns + b * width;
        const uint32_t j = reps[b];
        for (uint32_t c = 0; c < activeCount; ++c)
            to[c] = active[c] == j ? dbmInfinity : dbm[active[c] * dim + j];
        for (uint32_t c = activeCount; c < width; ++c) to[c] = dbmInfinity;
    }
    uint32_t count = 0;
    for (uint32_t a = 0; a < activeCount; ++a) {
        const uint32_t i = active[a];
        const int32_t* row = rows + a * width;
        for (uint32_t b = 0; b < repCount; ++b) {
            const uint32_t j = reps[b];
            if (j == i) continue;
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
    const Classes classes(dbm, dim);
    const int32_t* next = classes.next;
    uint32_t count = classes.activeCount >= kGroupedFrom ? keptGrouped(dbm, dim, classes, bits)
                     : dim >= kGroup                     ? keptForFewPaths(dbm, dim, classes, bits)
                                                         : keptScalar(dbm, dim, classes, bits);
    for (uint32_t a = 0; a < classes.leaderCount; ++a) {
        const uint32_t r = classes.leaders[a];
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
    const Classes classes(dbm, dim);
    const uint32_t* reps = classes.reps;
    const uint32_t repCount = classes.repCount;
    const int32_t* next = classes.next;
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
    if (classes.leaderCount != 0 && classes.leaders[0] == 0) {
        uint32_t m = uint32_t(next[0]);
        if (!dbmTestBit(bits, m)) {
            dbmSetBit(bits, m);
            ++count;
        }
    }
    return count;
}
