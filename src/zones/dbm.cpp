// Difference-bound matrix operations; see dbm.h for the representation. The
// extrapolations are in extrapolation.cpp.
#include "zones/dbm.h"

#include <cassert>
#include <vector>

#include "base/words.h"
#include "zones/dbm_closure.h"

namespace {

inline bool isFinite(raw_t b) { return b != dbmInfinity; }

// Groups of four bounds for the row loops (the closure kernel's groups).
using Group = zones_detail::closure::Group;
using GroupRaw = Group::Raw;

// After several entries were tightened: nothing to do, one pair closure, or
// a pass through each touched clock.
bool closeAfterConstraints(raw_t* dbm, uint32_t dim, uint32_t changed, uint32_t lastI,
                           uint32_t lastJ, const uint32_t* marked)
{
    if (changed == 0) return true;
    if (changed == 1) {
        dbmClosePair(dbm, dim, lastI, lastJ);
        return true;
    }
    return dbmCloseMarked(dbm, dim, marked);
}

// Tightens [i][j] to bound when that is tighter. Returns false on an
// immediate contradiction with [j][i] (after marking [0][0]); counts and marks.
inline bool tightenEntry(raw_t* dbm, uint32_t dim, uint32_t i, uint32_t j, raw_t bound,
                         uint32_t* marked, uint32_t& changed, uint32_t& lastI, uint32_t& lastJ)
{
    // The entry stays written even when the check below finds a contradiction; callers return at
    // once on false.
    assert(i < dim && j < dim);
    // A bound that is not tighter changes nothing and is not counted, so tightening with an equal
    // bound leaves the matrix still closed.
    if (bound >= dbm[i * dim + j]) return true;
    dbm[i * dim + j] = bound;
    // Example: bound <= 3 (raw 7) against [j][i] = < -3 (raw -6): dbmRawNegate(7) = -6 >= -6, so
    // x_i - x_j <= 3 and x_i - x_j > 3 contradict.
    if (dbmRawNegate(bound) >= dbm[j * dim + i]) {
        dbm[0] = dbmEmptyMark;
        return false;
    }
    // Both clocks are marked for the later closure passes. lastI and lastJ keep the latest
    // tightened entry, which matters only when changed ends at 1.
    dbmSetBit(marked, i);
    dbmSetBit(marked, j);
    ++changed;
    lastI = i;
    lastJ = j;
    return true;
}

}  // namespace

// ---- Initialisation and delay -----------------------------------------------

void dbmInit(raw_t* dbm, uint32_t dim)
{
    // Row 0, [0][0] included, gets <= 0, and rest is used as the word after row 0. Every later
    // word is then set to infinity, which also overwrites the diagonal.
    raw_t* rest = base::fillWords(dbm, dim, dbmLeZero);
    base::fillWords(rest, static_cast<std::size_t>(dim) * dim - dim, dbmInfinity);
    // Puts back the diagonal that the infinity fill overwrote.
    for (uint32_t i = 1; i < dim; ++i) dbm[i * dim + i] = dbmLeZero;
}

bool dbmIsInitial(const raw_t* dbm, uint32_t dim)
{
    if (base::differsFrom(dbm, dim, dbmLeZero) != 0) return false;
    if (dim < 2) return true;
    // dbm[dim] is [1][0]. The loop below checks the other off-diagonal entries in spans between
    // diagonals.
    if (dbm[dim] != dbmInfinity) return false;
    for (uint32_t i = 1; i < dim; ++i) {
        const raw_t* diagonal = dbm + i * (dim + 1);
        if (*diagonal != dbmLeZero) return false;
        // The dim words after diagonal [i][i] run through [i+1][i]. For dim = 3: [1][0] is checked
        // above, i = 1 covers indices 5..7 ([1][2], [2][0], [2][1]), and i = 2 has only its
        // diagonal.
        if (i + 1 < dim && base::differsFrom(diagonal + 1, dim, dbmInfinity) != 0) return false;
    }
    return true;
}

void dbmDelay(raw_t* dbm, uint32_t dim)
{
    for (uint32_t i = 1; i < dim; ++i) dbm[i * dim] = dbmInfinity;
}

void dbmDelayPast(raw_t* dbm, uint32_t dim, uint32_t firstClock)
{
    for (uint32_t j = firstClock; j < dim; ++j) {
        // A closed row 0 is at most <= 0, so this skips clocks whose lower bound is already 0.
        if (dbm[j] >= dbmLeZero) continue;
        // The lower bound drops to 0, then to each [i][j]. Row 0 is never among the rows read, so
        // clocks handled earlier do not affect later ones. i == j reads the diagonal, which is
        // harmless.
        dbm[j] = dbmLeZero;
        for (uint32_t i = 1; i < dim; ++i) {
            if (dbm[i * dim + j] < dbm[j]) dbm[j] = dbm[i * dim + j];
        }
    }
}

bool dbmIsUnbounded(const raw_t* dbm, uint32_t dim)
{
    for (uint32_t i = 1; i < dim; ++i) {
        if (dbm[i * dim] != dbmInfinity) return false;
    }
    return true;
}

// ---- Freeing clocks ---------------------------------------------------------

void dbmUnconstrainClock(raw_t* dbm, uint32_t dim, uint32_t k)
{
    assert(k >= 1 && k < dim);
    for (uint32_t i = 0; i < dim; ++i) {
        if (i == k) continue;
        // [k][0] goes to infinity as well, which removes the upper bound of x_k.
        dbm[k * dim + i] = dbmInfinity;
        // Column k copies column 0: x_i - x_k is bounded only by x_i's upper bound. For i = 0 this
        // gives [0][k] = [0][0] = <= 0, which keeps x_k >= 0.
        dbm[i * dim + k] = dbm[i * dim];
    }
}

void dbmFreeUp(raw_t* dbm, uint32_t dim, uint32_t k)
{
    assert(k < dim);
    for (uint32_t j = 0; j < dim; ++j) {
        if (j != k) dbm[k * dim + j] = dbmInfinity;
    }
}

void dbmFreeAllUp(raw_t* dbm, uint32_t dim)
{
    if (dim < 2) return;
    // Everything after row 0 becomes infinity. The diagonal is then restored below.
    base::fillWords(dbm + dim, static_cast<std::size_t>(dim) * dim - dim, dbmInfinity);
    for (uint32_t i = 1; i < dim; ++i) dbm[i * dim + i] = dbmLeZero;
}

bool dbmIsFreedAllUp(const raw_t* dbm, uint32_t dim)
{
    if (dim == 0) return true;
    if (dbm[0] != dbmLeZero) return false;
    for (uint32_t i = 1; i < dim; ++i) {
        for (uint32_t j = 0; j < dim; ++j) {
            if (dbm[i * dim + j] != (i == j ? dbmLeZero : dbmInfinity)) return false;
        }
    }
    return true;
}

void dbmFreeDown(raw_t* dbm, uint32_t dim, uint32_t k)
{
    assert(k < dim);
    for (uint32_t i = 0; i < dim; ++i) {
        // For i = 0 this copies [0][0] into [0][k], leaving x_k >= 0 as its only lower bound.
        if (i != k) dbm[i * dim + k] = dbm[i * dim];
    }
}

void dbmFreeAllDown(raw_t* dbm, uint32_t dim)
{
    // Row 0 is included: each [0][j] becomes [0][0].
    for (uint32_t i = 0; i < dim; ++i) {
        raw_t* row = dbm + i * dim;
        for (uint32_t j = 1; j < dim; ++j) {
            if (j != i) row[j] = row[0];
        }
    }
}

uint32_t dbmTestFreedAllDown(const raw_t* dbm, uint32_t dim)
{
    for (uint32_t i = 0; i < dim; ++i) {
        const raw_t* row = dbm + i * dim;
        for (uint32_t j = 1; j < dim; ++j) {
            // j >= 1 here, so a packed mismatch always has a non-zero column part and can never be
            // confused with the result 0.
            if (j != i && row[j] != row[0]) return dbmPackPair(i, j);
        }
    }
    return 0;
}

// ---- Clock updates ----------------------------------------------------------

void dbmUpdateValue(raw_t* dbm, uint32_t dim, uint32_t x, int32_t value)
{
    assert(x >= 1 && x < dim);
    raw_t* rowX = dbm + x * dim;
    // Example, value 5: up = 11 (<= 5) and down = -9 (<= -5).
    const raw_t up = dbmRawLe(value);
    const raw_t down = dbmRawLe(-value);
    rowX[0] = up;
    // [0][x] must be written before the row loop reads row 0, so that [x][x] comes out as
    // dbmRawAdd(up, down) = <= 0. Both loops start at index 1, so they never overwrite [x][0] or
    // [0][x].
    dbm[x] = down;
    // Row x is value plus row 0, column x column 0 minus value; [x][x] gets
    // <= 0 from both. Infinite entries stay infinite.
    uint32_t i = 1;
    if (dim >= 1 + Group::kSize) {
        // Entries 1 .. dim - 1 in groups.
        const Group::Via via(up);
        const GroupRaw infinity = Group::broadcast(dbmInfinity);
        zones_detail::closure::rewriteGroups(rowX, 1, dim, [&](uint32_t at) {
            const GroupRaw t = Group::load(dbm + at);
            const GroupRaw sum = via.sum(t);
            // Where a lane of the comparison is set (the row-0 entry is infinite), the xor yields
            // infinity; elsewhere the sum is kept.
            return sum ^ ((sum ^ infinity) & (t == infinity));
        });
        i = dim;
    }
    // Example: [0][j] = <= -2 (raw -3, so x_j >= 2) gives [x][j] = 11 - 3 - 1 = 7 (<= 3), because
    // 5 - 2 = 3.
    for (; i < dim; ++i) rowX[i] = isFinite(dbm[i]) ? dbmRawAdd(up, dbm[i]) : dbmInfinity;
    for (i = 1; i < dim; ++i) {
        const raw_t upper = dbm[i * dim];
        // Column 0 of row x already holds up, so [x][x] is rewritten here with the same <= 0.
        dbm[i * dim + x] = isFinite(upper) ? dbmRawAdd(upper, down) : dbmInfinity;
    }
}

void dbmCopyClock(raw_t* dbm, uint32_t dim, uint32_t x, uint32_t y)
{
    assert(x < dim && y < dim);
    if (x == y) return;
    for (uint32_t i = 0; i < dim; ++i) {
        // When i == y, the copy sets [x][y] and [y][x] to [y][y], which is <= 0 in a closed
        // matrix: x equals y.
        if (i == x) continue;
        dbm[x * dim + i] = dbm[y * dim + i];
        dbm[i * dim + x] = dbm[i * dim + y];
    }
}

void dbmIncrementClock(raw_t* dbm, uint32_t dim, uint32_t x, int32_t value)
{
    assert(x < dim);
    if (value == 0) return;
    // Doubling moves the constant by value and leaves the strictness bit as it is.
    const raw_t shift = 2 * value;
    // At i == x the diagonal gets the shift added and then subtracted, so a finite [x][x] ends
    // unchanged.
    for (uint32_t i = 0; i < dim; ++i) {
        raw_t& upper = dbm[x * dim + i];
        if (isFinite(upper)) upper += shift;
        raw_t& lower = dbm[i * dim + x];
        if (isFinite(lower)) lower -= shift;
    }
}

void dbmUpdateClock(raw_t* dbm, uint32_t dim, uint32_t x, uint32_t y, int32_t value)
{
    assert(x < dim && y < dim);
    if (x == y) {
        dbmIncrementClock(dbm, dim, x, value);
        return;
    }
    if (value == 0) {
        dbmCopyClock(dbm, dim, x, y);
        return;
    }
    // Example: value 3 gives shift 6; [y][0] = <= 4 (raw 9) becomes [x][0] = raw 15 (<= 7).
    const raw_t shift = 2 * value;
    for (uint32_t i = 0; i < dim; ++i) {
        const raw_t fromY = dbm[y * dim + i];
        dbm[x * dim + i] = isFinite(fromY) ? fromY + shift : dbmInfinity;
        const raw_t toY = dbm[i * dim + y];
        dbm[i * dim + x] = isFinite(toY) ? toY - shift : dbmInfinity;
    }
    // The loop's value for [x][x] comes from entries of row y and column x, some of which this
    // loop may already have rewritten. It is reset to <= 0 here.
    dbm[x * dim + x] = dbmLeZero;
}

// ---- Closure ----------------------------------------------------------------

bool dbmClose(raw_t* dbm, uint32_t dim) { return zones_detail::closure::close(dbm, dim); }

DbmSafeClosure dbmCloseSafe(raw_t* dbm, uint32_t dim, int64_t* wide)
{
    // In 64 bits no sum overflows: until a row shows an empty zone, every
    // entry is the length of a path without cycles, at most dim safe bounds.
    const int64_t infinity = dbmInfinity;
    // The copy into the caller's scratch widens every entry. dbm itself is untouched until the
    // result is known.
    for (uint32_t e = 0; e < dim * dim; ++e) wide[e] = dbm[e];
    for (uint32_t k = 0; k < dim; ++k) {
        // The pivot row is never rewritten in pass k, because i == k is skipped.
        const int64_t* pivot = wide + std::size_t(k) * dim;
        for (uint32_t i = 0; i < dim; ++i) {
            int64_t* row = wide + std::size_t(i) * dim;
            const int64_t via = row[k];
            if (i == k) continue;
            // An infinite [i][k] makes every path through k infinite, so the row is skipped.
            for (uint32_t j = 0; j < dim && via != infinity; ++j) {
                if (pivot[j] == infinity) continue;
                // Same sum rule as dbmRawAdd: non-strict only when both bounds are.
                const int64_t sum = via + pivot[j] - ((via | pivot[j]) & 1);
                if (sum < row[j]) row[j] = sum;
            }
            // A diagonal below <= 0 is a negative cycle. Only [0][0] of dbm gets the mark; the
            // rest of dbm keeps its input.
            if (row[i] < dbmLeZero) {
                dbm[0] = dbmEmptyMark;
                return DbmSafeClosure::empty;
            }
        }
    }
    // Runs before anything is copied back, so outOfRange leaves dbm exactly as it came in.
    for (uint32_t e = 0; e < dim * dim; ++e) {
        if (wide[e] != infinity &&
            (wide[e] >> 1 < -dbmMaxSafeConstant || wide[e] >> 1 > dbmMaxSafeConstant)) {
            return DbmSafeClosure::outOfRange;
        }
    }
    // Every finite value is within the safe range and infinity is an int32, so the narrowing loses
    // nothing.
    for (uint32_t e = 0; e < dim * dim; ++e) dbm[e] = raw_t(wide[e]);
    return DbmSafeClosure::closed;
}

bool dbmCloseClock(raw_t* dbm, uint32_t dim, uint32_t k)
{
    assert(k < dim);
    return zones_detail::closure::pass(dbm, dim, k);
}

bool dbmCloseMarked(raw_t* dbm, uint32_t dim, const uint32_t* marked)
{
    if (dim < 2) return true;
    return zones_detail::closure::closeMarked(dbm, dim, marked);
}

bool dbmCloseMarkedRows(raw_t* dbm, uint32_t dim, const uint32_t* marked, const uint32_t* rows,
                        uint32_t rowCount, const uint32_t* rowBits)
{
    if (dim < 2) return true;
    const zones_detail::closure::RowList list{rows, rowCount, rowBits};
    return zones_detail::closure::closeMarkedOverRows(dbm, dim, marked, list);
}

void dbmClosePair(raw_t* dbm, uint32_t dim, uint32_t i, uint32_t j)
{
    assert(i < dim && j < dim);
    // With at most two clocks, any path through the tightened entry that could improve another
    // entry is a cycle through [i][j] and [j][i]. The caller has already checked that cycle.
    if (dim < 3) return;
    zones_detail::closure::closePair(dbm, dim, i, j);
}

void dbmCloseLU(raw_t* dbm, uint32_t dim, const int32_t* A, const int32_t* B)
{
    zones_detail::closure::closeLU(dbm, dim, A, B);
}

// ---- Constraints and intersection -------------------------------------------

bool dbmConstrain(raw_t* dbm, uint32_t dim, uint32_t i, uint32_t j, raw_t bound)
{
    assert(i < dim && j < dim);
    // Not tighter: the matrix is unchanged and stays closed.
    if (bound >= dbm[i * dim + j]) return true;
    dbm[i * dim + j] = bound;
    if (dbmRawNegate(bound) >= dbm[j * dim + i]) {
        dbm[0] = dbmEmptyMark;
        return false;
    }
    // Runs only after the contradiction test, because dbmClosePair makes no emptiness test of its
    // own.
    dbmClosePair(dbm, dim, i, j);
    return true;
}

bool dbmConstrainMark(raw_t* dbm, uint32_t dim, uint32_t i, uint32_t j, raw_t bound,
                      uint32_t* marked)
{
    assert(i < dim && j < dim);
    if (bound >= dbm[i * dim + j]) return true;
    dbm[i * dim + j] = bound;
    // Unlike dbmConstrain, nothing is written into [0][0] here.
    if (dbmRawNegate(bound) >= dbm[j * dim + i]) return false;
    dbmSetBit(marked, i);
    dbmSetBit(marked, j);
    return true;
}

bool dbmConstrainToValue(raw_t* dbm, uint32_t dim, uint32_t x, int32_t value)
{
    assert(x < dim);
    raw_t& upper = dbm[x * dim];
    raw_t& lower = dbm[x];
    bool changed = false;
    // Example, value 4: atMost = 9, and dbmRawNegate(9) = -8. A lower bound [0][x] = < -4 (raw -8,
    // so x > 4) then meets -8 >= -8, and the zone is empty.
    const raw_t atMost = dbmRawLe(value);
    if (atMost < upper) {
        upper = atMost;
        changed = true;
        if (dbmRawNegate(atMost) >= lower) {
            dbm[0] = dbmEmptyMark;
            dbm[x * dim + x] = dbmEmptyMark;
            return false;
        }
    }
    const raw_t atLeast = dbmRawLe(-value);
    if (atLeast < lower) {
        lower = atLeast;
        changed = true;
        // This compares with upper, which may have just been tightened above.
        if (dbmRawNegate(atLeast) >= upper) {
            dbm[0] = dbmEmptyMark;
            dbm[x * dim + x] = dbmEmptyMark;
            return false;
        }
    }
    // Neither bound was tighter, so the matrix is still closed.
    if (!changed) return true;
    // Only [x][0] and [0][x] changed, so passes run through pivots 0 and x alone. If the first
    // pass finds the zone empty, the second one does not run.
    return dbmCloseClock(dbm, dim, 0) && dbmCloseClock(dbm, dim, x);
}

bool dbmConstrainArray(raw_t* dbm, uint32_t dim, const DbmConstraint* constraints, std::size_t n)
{
    // Returns before any stack work; the matrix is untouched.
    if (n == 0) return true;
    assert(dim <= dbmMaxDim);
    uint32_t marked[dbmMaxBitWords];
    // Only the words that dim uses are cleared, and only those are read later.
    base::fillWords(marked, dbmBitWords(dim), 0u);
    uint32_t changed = 0, lastI = 0, lastJ = 0;
    for (std::size_t c = 0; c < n; ++c) {
        const DbmConstraint& k = constraints[c];
        // Constraints before a contradiction stay written, as does the contradicting one.
        if (!tightenEntry(dbm, dim, k.i, k.j, k.bound, marked, changed, lastI, lastJ)) return false;
    }
    return closeAfterConstraints(dbm, dim, changed, lastI, lastJ, marked);
}

bool dbmConstrainIndexed(raw_t* dbm, uint32_t dim, const uint32_t* clockIndex,
                         const DbmConstraint* constraints, std::size_t n)
{
    if (n == 0) return true;
    assert(dim <= dbmMaxDim);
    uint32_t marked[dbmMaxBitWords];
    base::fillWords(marked, dbmBitWords(dim), 0u);
    uint32_t changed = 0, lastI = 0, lastJ = 0;
    for (std::size_t c = 0; c < n; ++c) {
        const DbmConstraint& k = constraints[c];
        // clockIndex translates each record's indices before use; the translated indices must be
        // below dim.
        if (!tightenEntry(dbm, dim, clockIndex[k.i], clockIndex[k.j], k.bound, marked, changed,
                          lastI, lastJ))
            return false;
    }
    return closeAfterConstraints(dbm, dim, changed, lastI, lastJ, marked);
}

bool dbmIntersect(raw_t* dbm, const raw_t* other, uint32_t dim)
{
    // With one clock there is only [0][0], so there is nothing to intersect.
    if (dim < 2) return true;
    assert(dim <= dbmMaxDim);
    uint32_t marked[dbmMaxBitWords];
    base::fillWords(marked, dbmBitWords(dim), 0u);
    uint32_t changed = 0, lastI = 0, lastJ = 0;
    for (uint32_t i = 0; i < dim; ++i) {
        for (uint32_t j = 0; j < dim; ++j) {
            // Every entry of other is tried in row order. The diagonal of a closed other (<= 0) is
            // never tighter.
            if (!tightenEntry(dbm, dim, i, j, other[i * dim + j], marked, changed, lastI, lastJ))
                return false;
        }
    }
    return closeAfterConstraints(dbm, dim, changed, lastI, lastJ, marked);
}

namespace {
// Setting bit 0 turns < c into <= c: for example, raw 6 (< 3) becomes 7 (<= 3). A bound that is
// already non-strict is unchanged.
inline raw_t nonStrict(raw_t b) { return isFinite(b) ? (b | 1) : dbmInfinity; }
}  // namespace

bool dbmRelaxedIntersection(raw_t* result, const raw_t* a, const raw_t* b, uint32_t dim)
{
    if (dim == 0) return true;
    assert(dim <= dbmMaxDim);
    uint32_t marked[dbmMaxBitWords];
    base::fillWords(marked, dbmBitWords(dim), 0u);
    uint32_t changed = 0, lastI = 0, lastJ = 0;
    for (uint32_t i = 0; i < dim; ++i) {
        for (uint32_t j = 0; j < dim; ++j) {
            const raw_t fromA = nonStrict(a[i * dim + j]);
            const raw_t fromB = nonStrict(b[i * dim + j]);
            // Each entry starts from relaxed a and is lowered to relaxed b when b is tighter.
            result[i * dim + j] = fromA;
            if (fromB < fromA) {
                result[i * dim + j] = fromB;
                // The opposite entry is read from relaxed a, because result[j][i] is not yet
                // written when j > i in row order.
                if (dbmRawNegate(fromB) >= nonStrict(a[j * dim + i])) {
                    result[0] = dbmEmptyMark;
                    return false;
                }
                dbmSetBit(marked, i);
                dbmSetBit(marked, j);
                ++changed;
                lastI = i;
                lastJ = j;
            }
        }
    }
    return closeAfterConstraints(result, dim, changed, lastI, lastJ, marked);
}

bool dbmHaveIntersection(const raw_t* a, const raw_t* b, uint32_t dim)
{
    // Each unordered pair is visited once (j < i), and both directions are tested inside. The
    // diagonal is never read.
    for (uint32_t i = 1; i < dim; ++i) {
        for (uint32_t j = 0; j < i; ++j) {
            const raw_t aij = a[i * dim + j], bij = b[i * dim + j];
            // Example: a has [i][j] = <= 2 (raw 5), and b has [j][i] = < -2 (raw -4).
            // dbmRawNegate(5) = -4 >= -4, so no point lies in both.
            if (isFinite(aij) && dbmRawNegate(aij) >= b[j * dim + i]) return false;
            if (isFinite(bij) && dbmRawNegate(bij) >= a[j * dim + i]) return false;
        }
    }
    return true;
}

// ---- Relations and tests ----------------------------------------------------

DbmRelation dbmRelation(const raw_t* a, const raw_t* b, uint32_t dim)
{
    // With identical storage, or only [0][0], the matrices are equal.
    if (dim < 2 || a == b) return dbmEqual;
    // The first and last entries are diagonal entries and always <= 0.
    const std::size_t last = static_cast<std::size_t>(dim) * dim - 1;
    std::size_t k = 1;
    while (k < last && a[k] == b[k]) ++k;
    if (k == last) return dbmEqual;
    // The first differing entry sets the direction. A looser entry in a makes a the possible
    // superset. Any later entry that points the other way makes the matrices incomparable.
    if (a[k] > b[k]) {
        for (++k; k < last; ++k)
            if (a[k] < b[k]) return dbmDifferent;
        return dbmSuperset;
    }
    for (++k; k < last; ++k)
        if (a[k] > b[k]) return dbmDifferent;
    return dbmSubset;
}

const char* dbmRelationName(uint32_t code)
{
    switch (code) {
    case dbmDifferent: return "Different";
    case dbmSuperset: return "Superset";
    case dbmSubset: return "Subset";
    case dbmEqual: return "Equal";
    default: return "Error";
    }
}

bool dbmIsSubsetEq(const raw_t* a, const raw_t* b, uint32_t dim)
{
    if (dim < 2 || a == b) return true;
    const std::size_t last = static_cast<std::size_t>(dim) * dim - 1;
    // When fewer entries remain to compare than one group holds, a plain loop is used.
    if (last - 1 < Group::kSize) {
        for (std::size_t k = 1; k < last; ++k)
            if (a[k] > b[k]) return false;
        return true;
    }
    // Entries 1 .. last - 1 in groups.
    return zones_detail::closure::everyGroup(1, uint32_t(last), [&](uint32_t k) {
        // No lane where a's entry exceeds b's: this group of a lies within b.
        return Group::bitsOf(Group::load(a + k) > Group::load(b + k)) == 0;
    });
}

bool dbmHasNegativeDiagonal(const raw_t* dbm, uint32_t dim)
{
    for (uint32_t i = 0; i < dim; ++i)
        if (dbm[i * dim + i] < dbmLeZero) return true;
    return false;
}

bool dbmIsDiagonalOK(const raw_t* dbm, uint32_t dim)
{
    for (uint32_t i = 0; i < dim; ++i)
        if (dbm[i * dim + i] > dbmLeZero) return false;
    return true;
}

bool dbmIsClosed(const raw_t* dbm, uint32_t dim)
{
    // A direct triple loop: O(dim^3) checks, and it stops at the first tighter path.
    for (uint32_t k = 0; k < dim; ++k) {
        for (uint32_t i = 0; i < dim; ++i) {
            const raw_t dik = dbm[i * dim + k];
            // Infinite entries are skipped before adding, since sums with infinity are never
            // computed.
            if (!isFinite(dik)) continue;
            for (uint32_t j = 0; j < dim; ++j) {
                const raw_t dkj = dbm[k * dim + j];
                if (isFinite(dkj) && dbmRawAdd(dik, dkj) < dbm[i * dim + j]) return false;
            }
        }
    }
    return true;
}

bool dbmIsValid(const raw_t* dbm, uint32_t dim)
{
    if (!dbmIsClosed(dbm, dim) || dbmHasNegativeDiagonal(dbm, dim)) return false;
    // [0][j] above <= 0 would allow x_j to be negative.
    for (uint32_t j = 0; j < dim; ++j)
        if (dbm[j] > dbmLeZero) return false;
    return true;
}

bool dbmContainsIntPoint(const int32_t* point, const raw_t* dbm, uint32_t dim)
{
    for (uint32_t i = 0; i < dim; ++i) {
        for (uint32_t j = 0; j < dim; ++j) {
            // 64-bit: a difference of two clock values may not fit 2c + 1 in 32 bits.
            const int64_t needed = 2 * (static_cast<int64_t>(point[i]) - point[j]) + 1;
            // needed is the raw form of <= (p_i - p_j). Example: a difference of 3 needs raw 7, so
            // an entry < 3 (raw 6) excludes the point and <= 3 admits it.
            if (dbm[i * dim + j] < needed) return false;
        }
    }
    return true;
}

bool dbmContainsRealPoint(const double* point, const raw_t* dbm, uint32_t dim)
{
    constexpr long double tolerance = 1e-10L;
    for (uint32_t i = 0; i < dim; ++i) {
        for (uint32_t j = 0; j < dim; ++j) {
            const raw_t b = dbm[i * dim + j];
            // Infinity's constant, 1073741823, makes d very negative, so infinite entries always
            // pass.
            const long double d = static_cast<long double>(point[i]) - point[j] -
                                  static_cast<long double>(dbmRawConstant(b));
            // A strict bound needs d at or below -tolerance; a non-strict bound allows d up to
            // +tolerance.
            if (dbmRawIsStrict(b) ? d > -tolerance : d > tolerance) return false;
        }
    }
    return true;
}

// ---- Relaxation -------------------------------------------------------------

void dbmRelaxAll(raw_t* dbm, uint32_t dim)
{
    const std::size_t size = static_cast<std::size_t>(dim) * dim;
    // Starts at 1, so [0][0] keeps its value, the emptiness mark included.
    for (std::size_t k = 1; k < size; ++k) {
        // dbmInfinity is even and would read as strict, so the finiteness test keeps it unchanged.
        if (isFinite(dbm[k]) && dbmRawIsStrict(dbm[k])) dbm[k] |= 1;
    }
}

void dbmRelaxUpClock(raw_t* dbm, uint32_t dim, uint32_t k)
{
    assert(k < dim);
    raw_t* rowK = dbm + k * dim;
    for (uint32_t j = 0; j < dim; ++j) {
        const raw_t c = rowK[j];
        if (!isFinite(c) || !dbmRawIsStrict(c)) continue;
        const raw_t relaxed = c | 1;
        rowK[j] = relaxed;
        // A path through another clock may bound the relaxed entry more tightly.
        for (uint32_t m = 0; m < dim; ++m) {
            const raw_t km = rowK[m], mj = dbm[m * dim + j];
            if (!isFinite(km) || !isFinite(mj)) continue;
            // Equal to dbmRawAdd of [k][m] made non-strict and [m][j], since (km | 1) is odd. The
            // first m in increasing order that gives a tighter bound sets the entry and ends the
            // search.
            const raw_t sum = mj + (km | 1) - 1;
            if (sum < relaxed) {
                rowK[j] = sum;
                break;
            }
        }
    }
}

void dbmRelaxDownClock(raw_t* dbm, uint32_t dim, uint32_t k)
{
    assert(k < dim);
    for (uint32_t i = 0; i < dim; ++i) {
        raw_t* rowI = dbm + i * dim;
        const raw_t e = rowI[k];
        if (!isFinite(e) || !dbmRawIsStrict(e)) continue;
        const raw_t relaxed = e | 1;
        rowI[k] = relaxed;
        for (uint32_t m = 0; m < dim; ++m) {
            const raw_t im = rowI[m], mk = dbm[m * dim + k];
            if (!isFinite(im) || !isFinite(mk)) continue;
            // dbmRawAdd of [i][m] and [m][k] made non-strict; as in dbmRelaxUpClock, the first
            // tighter m wins.
            const raw_t sum = im + (mk | 1) - 1;
            if (sum < relaxed) {
                rowI[k] = sum;
                break;
            }
        }
    }
}

// ---- Convex union, resizing and encoding helpers ----------------------------

void dbmConvexUnion(raw_t* dbm, const raw_t* other, uint32_t dim)
{
    if (dim < 2) return;
    const std::size_t last = static_cast<std::size_t>(dim) * dim - 1;
    // [0][0] and the last diagonal entry are not compared; the larger (looser) bound wins at every
    // other entry.
    for (std::size_t k = 1; k < last; ++k)
        if (other[k] > dbm[k]) dbm[k] = other[k];
}

uint32_t dbmShrinkExpandTable(const uint32_t* sourceBits, const uint32_t* resultBits, std::size_t n,
                              uint32_t* table, int32_t* map)
{
    int32_t sourceIndex = 0;
    uint32_t resultIndex = 0;
    // Clocks are walked in numbering order. sourceIndex counts the source clocks seen so far,
    // which is each clock's index in the source matrix.
    for (std::size_t w = 0; w < n; ++w) {
        for (uint32_t b = 0; b < 32; ++b) {
            const uint32_t bit = 1u << b;
            const bool inSource = (sourceBits[w] & bit) != 0;
            if (resultBits[w] & bit) {
                table[32 * w + b] = resultIndex;
                map[resultIndex] = inSource ? sourceIndex : -1;
                ++resultIndex;
            }
            // Example: source bits 0b1011 and result bits 0b0111 give map = {0, 1, -1}. Clock 3
            // only advances sourceIndex to 3, and the result dimension is 3.
            if (inSource) ++sourceIndex;
        }
    }
    return resultIndex;
}

void dbmShrinkExpandCopy(raw_t* result, const raw_t* source, uint32_t resultDim, uint32_t sourceDim,
                         const int32_t* map)
{
    result[0] = dbmLeZero;
    // A clock new to the result gets [0][r] = <= 0, so its only constraint is x_r >= 0.
    for (uint32_t r = 1; r < resultDim; ++r) result[r] = map[r] >= 0 ? source[map[r]] : dbmLeZero;
    for (uint32_t r = 1; r < resultDim; ++r) {
        raw_t* row = result + r * resultDim;
        if (map[r] < 0) {
            // A new clock gets no upper bound relative to any clock; its diagonal is restored
            // below.
            base::fillWords(row, resultDim, dbmInfinity);
        } else {
            const raw_t* sourceRow = source + static_cast<std::size_t>(map[r]) * sourceDim;
            // Reads source column 0 directly, since bit 0 is set in both strings and maps clock 0
            // to clock 0.
            row[0] = sourceRow[0];
            for (uint32_t c = 1; c < resultDim; ++c)
                row[c] = map[c] >= 0 ? sourceRow[map[c]] : sourceRow[0];
        }
        row[r] = dbmLeZero;
    }
}

uint32_t dbmShrinkExpand(const raw_t* source, raw_t* result, uint32_t sourceDim,
                         const uint32_t* sourceBits, const uint32_t* resultBits, std::size_t n,
                         uint32_t* table)
{
    // The map stays on the stack for clock sets of up to 256 clocks; larger
    // sets (never met in practice) take it from the heap.
    constexpr std::size_t stackWords = 8;
    int32_t stackMap[32 * stackWords];
    std::vector<int32_t> heapMap;
    int32_t* map = stackMap;
    // map needs 32 * n entries; more than 8 words of clocks would overflow the 256-entry stack
    // array.
    if (n > stackWords) {
        heapMap.resize(32 * n);
        map = heapMap.data();
    }
    const uint32_t resultDim = dbmShrinkExpandTable(sourceBits, resultBits, n, table, map);
    dbmShrinkExpandCopy(result, source, resultDim, sourceDim, map);
    return resultDim;
}

uint32_t dbmBoundMagnitudes(const raw_t* dbm, uint32_t dim)
{
    // dim * dim is rounded down to an even count. For dim = 3 this gives 8, which leaves out the
    // last diagonal entry.
    const std::size_t count = static_cast<std::size_t>(dim) * dim / 2 * 2;
    uint32_t magnitudes = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const raw_t v = dbm[k];
        // ~v maps a negative v to -v - 1 ≥ 0; for example, -3 gives 2. The OR then holds the
        // highest bit of any finite entry.
        if (isFinite(v)) magnitudes |= static_cast<uint32_t>(v >= 0 ? v : ~v);
    }
    return magnitudes;
}

uint32_t dbmBitMatrixToPairs(const uint32_t* bits, uint32_t n, uint32_t* out, uint32_t dim)
{
    uint32_t found = 0;
    for (std::size_t w = 0; found < n; ++w) {
        // Trips when the scan runs past the dim * dim bits before finding n set bits.
        assert(32 * w < static_cast<std::size_t>(dim) * dim && "fewer than n bits set");
        // word &= word - 1 clears the lowest set bit, which __builtin_ctz has just located.
        for (uint32_t word = bits[w]; word != 0 && found < n; word &= word - 1) {
            const std::size_t position = 32 * w + static_cast<uint32_t>(__builtin_ctz(word));
            const uint32_t i = static_cast<uint32_t>(position / dim);
            // Row order: for dim = 5, bit position 13 is [2][3].
            const uint32_t j = static_cast<uint32_t>(position % dim);
            out[found++] = dbmPackPair(i, j);
        }
    }
    return n;
}
