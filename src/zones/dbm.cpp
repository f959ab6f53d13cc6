// Difference-bound matrix operations; see dbm.h for the representation.
#include "zones/dbm.h"

#include <cassert>
#include <vector>

#include "base/words.h"
#include "zones/dbm_closure.h"
#include "zones/scratch.h"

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
    assert(i < dim && j < dim);
    if (bound >= dbm[i * dim + j]) return true;
    dbm[i * dim + j] = bound;
    if (dbmRawNegate(bound) >= dbm[j * dim + i]) {
        dbm[0] = dbmEmptyMark;
        return false;
    }
    dbmSetBit(marked, i);
    dbmSetBit(marked, j);
    ++changed;
    lastI = i;
    lastJ = j;
    return true;
}

// Lower bound of clock i tighter than "x_i >= bound"? (constant of [0][i] < -bound)
inline bool lowerBoundExceeds(const raw_t* dbm, uint32_t i, int32_t bound)
{
    return dbmRawConstant(dbm[i]) < -bound;
}

// The row-0 entry that replaces a lower bound beyond bound: < -bound, or <= 0
// when the bound is negative.
inline raw_t loweredLowerBound(int32_t bound) { return bound >= 0 ? dbmRawLt(-bound) : dbmLeZero; }

}  // namespace

// ---- Initialisation and delay -----------------------------------------------

void dbmInit(raw_t* dbm, uint32_t dim)
{
    raw_t* rest = base::fillWords(dbm, dim, dbmLeZero);
    base::fillWords(rest, static_cast<std::size_t>(dim) * dim - dim, dbmInfinity);
    for (uint32_t i = 1; i < dim; ++i) dbm[i * dim + i] = dbmLeZero;
}

bool dbmIsInitial(const raw_t* dbm, uint32_t dim)
{
    if (base::differsFrom(dbm, dim, dbmLeZero) != 0) return false;
    if (dim < 2) return true;
    if (dbm[dim] != dbmInfinity) return false;
    for (uint32_t i = 1; i < dim; ++i) {
        const raw_t* diagonal = dbm + i * (dim + 1);
        if (*diagonal != dbmLeZero) return false;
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
        if (dbm[j] >= dbmLeZero) continue;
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
        dbm[k * dim + i] = dbmInfinity;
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
        if (i != k) dbm[i * dim + k] = dbm[i * dim];
    }
}

void dbmFreeAllDown(raw_t* dbm, uint32_t dim)
{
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
    const raw_t up = dbmRawLe(value);
    const raw_t down = dbmRawLe(-value);
    rowX[0] = up;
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
            return sum ^ ((sum ^ infinity) & (t == infinity));
        });
        i = dim;
    }
    for (; i < dim; ++i) rowX[i] = isFinite(dbm[i]) ? dbmRawAdd(up, dbm[i]) : dbmInfinity;
    for (i = 1; i < dim; ++i) {
        const raw_t upper = dbm[i * dim];
        dbm[i * dim + x] = isFinite(upper) ? dbmRawAdd(upper, down) : dbmInfinity;
    }
}

void dbmCopyClock(raw_t* dbm, uint32_t dim, uint32_t x, uint32_t y)
{
    assert(x < dim && y < dim);
    if (x == y) return;
    for (uint32_t i = 0; i < dim; ++i) {
        if (i == x) continue;
        dbm[x * dim + i] = dbm[y * dim + i];
        dbm[i * dim + x] = dbm[i * dim + y];
    }
}

void dbmIncrementClock(raw_t* dbm, uint32_t dim, uint32_t x, int32_t value)
{
    assert(x < dim);
    if (value == 0) return;
    const raw_t shift = 2 * value;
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
    const raw_t shift = 2 * value;
    for (uint32_t i = 0; i < dim; ++i) {
        const raw_t fromY = dbm[y * dim + i];
        dbm[x * dim + i] = isFinite(fromY) ? fromY + shift : dbmInfinity;
        const raw_t toY = dbm[i * dim + y];
        dbm[i * dim + x] = isFinite(toY) ? toY - shift : dbmInfinity;
    }
    dbm[x * dim + x] = dbmLeZero;
}

// ---- Closure ----------------------------------------------------------------

bool dbmClose(raw_t* dbm, uint32_t dim) { return zones_detail::closure::close(dbm, dim); }

DbmSafeClosure dbmCloseSafe(raw_t* dbm, uint32_t dim, int64_t* wide)
{
    // In 64 bits no sum overflows: until a row shows an empty zone, every
    // entry is the length of a path without cycles, at most dim safe bounds.
    const int64_t infinity = dbmInfinity;
    for (uint32_t e = 0; e < dim * dim; ++e) wide[e] = dbm[e];
    for (uint32_t k = 0; k < dim; ++k) {
        const int64_t* pivot = wide + std::size_t(k) * dim;
        for (uint32_t i = 0; i < dim; ++i) {
            int64_t* row = wide + std::size_t(i) * dim;
            const int64_t via = row[k];
            if (i == k) continue;
            for (uint32_t j = 0; j < dim && via != infinity; ++j) {
                if (pivot[j] == infinity) continue;
                const int64_t sum = via + pivot[j] - ((via | pivot[j]) & 1);
                if (sum < row[j]) row[j] = sum;
            }
            if (row[i] < dbmLeZero) {
                dbm[0] = dbmEmptyMark;
                return DbmSafeClosure::empty;
            }
        }
    }
    for (uint32_t e = 0; e < dim * dim; ++e) {
        if (wide[e] != infinity &&
            (wide[e] >> 1 < -dbmMaxSafeConstant || wide[e] >> 1 > dbmMaxSafeConstant)) {
            return DbmSafeClosure::outOfRange;
        }
    }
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
    if (bound >= dbm[i * dim + j]) return true;
    dbm[i * dim + j] = bound;
    if (dbmRawNegate(bound) >= dbm[j * dim + i]) {
        dbm[0] = dbmEmptyMark;
        return false;
    }
    dbmClosePair(dbm, dim, i, j);
    return true;
}

bool dbmConstrainMark(raw_t* dbm, uint32_t dim, uint32_t i, uint32_t j, raw_t bound,
                      uint32_t* marked)
{
    assert(i < dim && j < dim);
    if (bound >= dbm[i * dim + j]) return true;
    dbm[i * dim + j] = bound;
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
        if (dbmRawNegate(atLeast) >= upper) {
            dbm[0] = dbmEmptyMark;
            dbm[x * dim + x] = dbmEmptyMark;
            return false;
        }
    }
    if (!changed) return true;
    return dbmCloseClock(dbm, dim, 0) && dbmCloseClock(dbm, dim, x);
}

bool dbmConstrainArray(raw_t* dbm, uint32_t dim, const DbmConstraint* constraints, std::size_t n)
{
    if (n == 0) return true;
    assert(dim <= dbmMaxDim);
    uint32_t marked[dbmMaxBitWords];
    base::fillWords(marked, dbmBitWords(dim), 0u);
    uint32_t changed = 0, lastI = 0, lastJ = 0;
    for (std::size_t c = 0; c < n; ++c) {
        const DbmConstraint& k = constraints[c];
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
        if (!tightenEntry(dbm, dim, clockIndex[k.i], clockIndex[k.j], k.bound, marked, changed,
                          lastI, lastJ))
            return false;
    }
    return closeAfterConstraints(dbm, dim, changed, lastI, lastJ, marked);
}

bool dbmIntersect(raw_t* dbm, const raw_t* other, uint32_t dim)
{
    if (dim < 2) return true;
    assert(dim <= dbmMaxDim);
    uint32_t marked[dbmMaxBitWords];
    base::fillWords(marked, dbmBitWords(dim), 0u);
    uint32_t changed = 0, lastI = 0, lastJ = 0;
    for (uint32_t i = 0; i < dim; ++i) {
        for (uint32_t j = 0; j < dim; ++j) {
            if (!tightenEntry(dbm, dim, i, j, other[i * dim + j], marked, changed, lastI, lastJ))
                return false;
        }
    }
    return closeAfterConstraints(dbm, dim, changed, lastI, lastJ, marked);
}

namespace {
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
            result[i * dim + j] = fromA;
            if (fromB < fromA) {
                result[i * dim + j] = fromB;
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
    for (uint32_t i = 1; i < dim; ++i) {
        for (uint32_t j = 0; j < i; ++j) {
            const raw_t aij = a[i * dim + j], bij = b[i * dim + j];
            if (isFinite(aij) && dbmRawNegate(aij) >= b[j * dim + i]) return false;
            if (isFinite(bij) && dbmRawNegate(bij) >= a[j * dim + i]) return false;
        }
    }
    return true;
}

// ---- Relations and tests ----------------------------------------------------

DbmRelation dbmRelation(const raw_t* a, const raw_t* b, uint32_t dim)
{
    if (dim < 2 || a == b) return dbmEqual;
    // The first and last entries are diagonal entries and always <= 0.
    const std::size_t last = static_cast<std::size_t>(dim) * dim - 1;
    std::size_t k = 1;
    while (k < last && a[k] == b[k]) ++k;
    if (k == last) return dbmEqual;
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
    if (last - 1 < Group::kSize) {
        for (std::size_t k = 1; k < last; ++k)
            if (a[k] > b[k]) return false;
        return true;
    }
    // Entries 1 .. last - 1 in groups.
    return zones_detail::closure::everyGroup(1, uint32_t(last), [&](uint32_t k) {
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
    for (uint32_t k = 0; k < dim; ++k) {
        for (uint32_t i = 0; i < dim; ++i) {
            const raw_t dik = dbm[i * dim + k];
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
            const long double d = static_cast<long double>(point[i]) - point[j] -
                                  static_cast<long double>(dbmRawConstant(b));
            if (dbmRawIsStrict(b) ? d > -tolerance : d > tolerance) return false;
        }
    }
    return true;
}

// ---- Relaxation -------------------------------------------------------------

void dbmRelaxAll(raw_t* dbm, uint32_t dim)
{
    const std::size_t size = static_cast<std::size_t>(dim) * dim;
    for (std::size_t k = 1; k < size; ++k) {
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
            const raw_t sum = im + (mk | 1) - 1;
            if (sum < relaxed) {
                rowI[k] = sum;
                break;
            }
        }
    }
}

// ---- Extrapolation ----------------------------------------------------------

namespace {

// The shared body of the max-bound extrapolations: rowBound[i] is compared
// with the constants of row i, columnBound[j] with the lower bounds of clock j.
bool extrapolateMaxBounds(raw_t* dbm, uint32_t dim, const int32_t* rowBound,
                          const int32_t* columnBound)
{
    if (dim < 2) return false;
    bool changed = false;
    for (uint32_t i = 1; i < dim; ++i) {
        if (lowerBoundExceeds(dbm, i, columnBound[i])) {
            dbm[i] = loweredLowerBound(columnBound[i]);
            if (columnBound[i] > dbmNoClockBound) changed = true;
        }
    }
    for (uint32_t i = 1; i < dim; ++i) {
        raw_t* row = dbm + i * dim;
        for (uint32_t j = 0; j < dim; ++j) {
            if (j == i) continue;
            if (columnBound[j] == dbmNoClockBound) {
                // Column 0 of this row has been treated already.
                row[j] = row[0];
            } else if (isFinite(row[j]) && dbmRawConstant(row[j]) > rowBound[i]) {
                row[j] = dbmInfinity;
                if (rowBound[i] > dbmNoClockBound) changed = true;
            } else if (dbmRawConstant(row[j]) < -columnBound[j]) {
                row[j] = dbmRawLt(-columnBound[j]);
                changed = true;
            }
        }
    }
    return changed;
}

}  // namespace

bool dbmExtrapolateMax(raw_t* dbm, uint32_t dim, const int32_t* max)
{
    if (!extrapolateMaxBounds(dbm, dim, max, max)) return false;
    dbmCloseLU(dbm, dim, max, max);
    return true;
}

bool dbmExtrapolateLUSimple(raw_t* dbm, uint32_t dim, const int32_t* lower, const int32_t* upper)
{
    if (!extrapolateMaxBounds(dbm, dim, lower, upper)) return false;
    dbmCloseLU(dbm, dim, lower, upper);
    return true;
}

bool dbmExtrapolateMaxFree(raw_t* dbm, uint32_t dim, const int32_t* max)
{
    if (dim < 2) return false;
    bool changed = false;
    for (uint32_t i = 1; i < dim; ++i) {
        raw_t* row = dbm + i * dim;
        if (lowerBoundExceeds(dbm, i, max[i])) {
            // Keep only the lower bound. Clearing row i alone keeps closure;
            // clearing column entries may not.
            row[0] = dbmInfinity;
            dbm[i] = loweredLowerBound(max[i]);
            for (uint32_t j = 1; j < dim; ++j) {
                if (j == i) continue;
                row[j] = dbmInfinity;
                if (isFinite(dbm[j * dim + i])) changed = true;
                dbm[j * dim + i] = dbmInfinity;
            }
        } else {
            for (uint32_t j = 0; j < dim; ++j) {
                if (j != i && isFinite(row[j]) && dbmRawConstant(row[j]) > max[i]) {
                    row[j] = dbmInfinity;
                    changed = true;
                }
            }
        }
    }
    if (!changed) return false;
    dbmCloseLU(dbm, dim, max, max);
    return true;
}

namespace {

// The rows of a matrix that dbmExtrapolateLU re-closes: active rows (those
// that bound something, see rowBoundsNothing), and loosened rows (those
// below row 0 with an entry the extrapolation raised), each in increasing
// order.
struct ExtrapolatedRows {
    uint32_t* active;
    uint32_t activeCount = 0;
    uint32_t* loosened;
    uint32_t loosenedCount = 0;
};

// Row i >= 1 of dbmExtrapolateLU, not beyond its lower bound, in groups of
// four entries: an entry whose constant exceeds limit, or that lies in a
// column marked in freeColumn (-1), becomes infinite; the diagonal stays.
// Returns whether a finite entry became infinite; cleared tells whether
// every entry off the diagonal is infinite now.
bool extrapolateRowLU(raw_t* row, uint32_t dim, uint32_t i, int32_t limit, const raw_t* freeColumn,
                      bool& cleared)
{
    const GroupRaw infinity = Group::broadcast(dbmInfinity);
    const GroupRaw above = Group::broadcast(limit);
    const GroupRaw diagonal = Group::broadcast(int32_t(i));
    GroupRaw lost = GroupRaw{};
    GroupRaw idle = Group::broadcast(-1);  // infinite entries and the diagonal
    zones_detail::closure::rewriteGroups(row, 0, dim, [&](uint32_t at) {
        const GroupRaw r = Group::load(row + at);
        const GroupRaw onDiagonal = (GroupRaw{0, 1, 2, 3} + int32_t(at)) == diagonal;
        const GroupRaw drop = (((r >> 1) > above) | Group::load(freeColumn + at)) & ~onDiagonal;
        const GroupRaw infinite = r == infinity;
        lost |= drop & ~infinite;
        idle &= drop | infinite | onDiagonal;
        return r ^ ((r ^ infinity) & drop);
    });
    cleared = Group::bitsOf(idle) == 0xf;
    return Group::bitsOf(lost) != 0;
}

// Every entry of the row but the diagonal becomes infinite.
void freeRow(raw_t* row, uint32_t dim, uint32_t i)
{
    const raw_t diagonal = row[i];
    const GroupRaw infinity = Group::broadcast(dbmInfinity);
    zones_detail::closure::rewriteGroups(row, 0, dim, [&](uint32_t) { return infinity; });
    row[i] = diagonal;
}

// The entry loops of dbmExtrapolateLU for dimensions beyond 32 clocks.
// Lists the rows to re-close and returns whether a finite entry below row 0
// became infinite (which alone calls for the re-closure). Row 0, whose lower
// bounds only move down, is never loosened into anything a pass could
// tighten: an entry [0][j] lowered for x_j beyond its upper bound has no
// finite entry left in its column below row 0 to form a path, and the paths
// to the other entries of row 0 only got longer. Row 0 is active (a lower
// bound is finite).
bool extrapolateLUInGroups(raw_t* dbm, uint32_t dim, const int32_t* lower, const int32_t* upper,
                           ExtrapolatedRows& rows)
{
    assert(dim >= Group::kSize);
    // The columns of clocks whose lower bound exceeds their upper bound lose
    // every entry below row 0 (-1 in freeColumn[j]); row 0 is read here
    // before it is rewritten below.
    zones_detail::Scratch<raw_t, 256> freeColumn(dim);
    for (uint32_t j = 0; j < dim; ++j) freeColumn[j] = lowerBoundExceeds(dbm, j, upper[j]) ? -1 : 0;
    bool changed = false;
    rows.active[rows.activeCount++] = 0;
    for (uint32_t i = 1; i < dim; ++i) {
        raw_t* row = dbm + i * dim;
        bool cleared = true;
        if (lowerBoundExceeds(dbm, i, lower[i])) {
            freeRow(row, dim, i);
        } else if (extrapolateRowLU(row, dim, i, lower[i], freeColumn, cleared)) {
            changed = true;
            rows.loosened[rows.loosenedCount++] = i;
        }
        if (!zones_detail::closure::boundsNothing(row[i], cleared))
            rows.active[rows.activeCount++] = i;
    }
    for (uint32_t i = 1; i < dim; ++i)
        if (freeColumn[i] != 0) dbm[i] = loweredLowerBound(upper[i]);
    return changed;
}

// dbmExtrapolateLU for dimensions of one to eight groups (up to 32 clocks),
// every row kept in registers and the rows, columns and entries that change
// tracked as bits. Row 0 tells which rows are freed (lower bound beyond the
// row's lower-bound constant: every entry but the diagonal becomes infinite)
// and which columns (lower bound beyond the column's upper-bound constant:
// every entry below row 0 becomes infinite, [0][j] is lowered). Each other
// row loses the entries above its constant and those of free columns; the
// diagonal stays. Only rows that lost a finite entry are re-closed (see
// extrapolateLUInGroups for why row 0 and the freed rows need nothing), by
// the passes of closeAfterExtrapolation, word for word.
template <uint32_t Groups>
__attribute__((always_inline)) inline bool
extrapolateLUInRegisters(raw_t* dbm, uint32_t dim, const int32_t* lower, const int32_t* upper)
{
    using zones_detail::closure::groupStart;
    static_assert(Groups >= 1 && Groups * Group::kSize <= 32, "bits of one word");
    assert(dim >= Group::kSize && dim > (Groups - 1) * Group::kSize);
    assert(dim <= Groups * Group::kSize);
    const GroupRaw infinity = Group::broadcast(dbmInfinity);
    const uint32_t all = dim == 32 ? ~0u : (1u << dim) - 1;

    auto storeRow = [&](raw_t* row, const GroupRaw* groups) {
        for (uint32_t g = 0; g < Groups; ++g)
            Group::store(row + groupStart<Groups>(g, dim), groups[g]);
    };
    GroupRaw infiniteRow[Groups];
    for (uint32_t g = 0; g < Groups; ++g) infiniteRow[g] = infinity;

    GroupRaw zeroRow[Groups], freeColumn[Groups];
    uint32_t freedRows = 0, freeColumns = 0;
    for (uint32_t g = 0; g < Groups; ++g) {
        const uint32_t at = groupStart<Groups>(g, dim);
        zeroRow[g] = Group::load(dbm + at);
        const GroupRaw constants = zeroRow[g] >> 1;
        freeColumn[g] = constants < GroupRaw{} - Group::load(upper + at);
        freeColumns |= Group::bitsOf(freeColumn[g]) << at;
        freedRows |= Group::bitsOf(constants < GroupRaw{} - Group::load(lower + at)) << at;
    }

    // The rows that bound something (the pivots of the re-closure, row 0
    // among them) and the rows that lost a finite entry, as bits.
    uint32_t activeRows = 1, loosenedRows = 0;
    for (uint32_t rest = freedRows & all & ~1u; rest != 0; rest &= rest - 1) {
        const uint32_t i = uint32_t(__builtin_ctz(rest));
        raw_t* row = dbm + i * dim;
        const raw_t diagonal = row[i];
        storeRow(row, infiniteRow);
        row[i] = diagonal;
        activeRows |= uint32_t(!zones_detail::closure::boundsNothing(diagonal, true)) << i;
    }
    for (uint32_t rest = ~freedRows & all & ~1u; rest != 0; rest &= rest - 1) {
        const uint32_t i = uint32_t(__builtin_ctz(rest));
        raw_t* row = dbm + i * dim;
        const raw_t diagonal = row[i];
        const uint32_t self = 1u << i;
        const GroupRaw above = Group::broadcast(lower[i]);
        GroupRaw result[Groups];
        uint32_t dropped = 0, infinite = 0;
        for (uint32_t g = 0; g < Groups; ++g) {
            const uint32_t at = groupStart<Groups>(g, dim);
            const GroupRaw r = Group::load(row + at);
            const GroupRaw drop = ((r >> 1) > above) | freeColumn[g];
            dropped |= Group::bitsOf(drop) << at;
            infinite |= Group::bitsOf(r == infinity) << at;
            result[g] = r ^ ((r ^ infinity) & drop);
        }
        storeRow(row, result);
        row[i] = diagonal;
        dropped &= ~self;
        loosenedRows |= uint32_t((dropped & ~infinite) != 0) << i;
        activeRows |= uint32_t(!zones_detail::closure::boundsNothing(
                          diagonal, (dropped | infinite | self) == all))
                      << i;
    }

    // [0][j] of each free column j >= 1 is lowered to < -upper[j] (<= 0 for
    // a negative constant).
    const GroupRaw firstLane = GroupRaw{-1, 0, 0, 0};
    for (uint32_t g = 0; g < Groups; ++g) {
        const uint32_t at = groupStart<Groups>(g, dim);
        const GroupRaw bound = Group::load(upper + at);
        const GroupRaw negative = bound < GroupRaw{};
        const GroupRaw strict = (GroupRaw{} - bound) + (GroupRaw{} - bound);
        const GroupRaw lowered = strict ^ ((strict ^ Group::broadcast(dbmLeZero)) & negative);
        const GroupRaw take = at == 0 ? freeColumn[g] & ~firstLane : freeColumn[g];
        zeroRow[g] ^= (zeroRow[g] ^ lowered) & take;
    }
    if (freeColumns & ~1u) storeRow(dbm, zeroRow);

    if (loosenedRows == 0) return false;
    // The passes of closeAfterExtrapolation over the loosened rows, in the
    // same order, leaving out relaxations that cannot change anything: those
    // of a loosened row i whose upper bound [i][0] stayed finite, through
    // any pivot but 0, when no entry of row 0 is above <= 0. Every entry
    // stays at least its value in the closed matrix given (each is the
    // length of a path there), so only raised entries can change. Such a row
    // has no entry raised for its constant: [i][j] <= [i][0] + [0][j] <=
    // [i][0], whose constant is within lower[i]. Its raised entries lie in
    // free columns, whose only finite entry is [0][j]: every path into x_j
    // ends with [0][j] and is no shorter than [i][0] + [0][j] ([i][0] was a
    // shortest path, and paths only got longer). The pass through pivot 0
    // gives that value; without that pass nothing reaches the entry.
    uint32_t throughAll = loosenedRows;
    if ((activeRows & ~1u) != 0) {
        uint32_t positiveLower = 0;
        for (uint32_t g = 0; g < Groups; ++g)
            positiveLower |= Group::bitsOf(zeroRow[g] > Group::broadcast(dbmLeZero));
        for (uint32_t rest = positiveLower == 0 ? loosenedRows : 0; rest != 0; rest &= rest - 1) {
            const uint32_t i = uint32_t(__builtin_ctz(rest));
            if (isFinite(dbm[i * dim])) throughAll &= ~(1u << i);
        }
    }
    for (uint32_t pivots = activeRows; pivots != 0; pivots &= pivots - 1) {
        const uint32_t k = uint32_t(__builtin_ctz(pivots));
        if (lower[k] == dbmInfinityConstant && upper[k] == dbmInfinityConstant) continue;
        uint32_t rows = (k == 0 ? loosenedRows : throughAll) & ~(1u << k);
        if (rows == 0) continue;
        const zones_detail::closure::RegisterPivot<Groups> pivot(dbm + k * dim, dim);
        for (; rows != 0; rows &= rows - 1) {
            const uint32_t i = uint32_t(__builtin_ctz(rows));
            const raw_t via = dbm[i * dim + k];
            if (isFinite(via)) pivot.relax(dbm + i * dim, via);
        }
    }
    return true;
}

}  // namespace

bool dbmExtrapolateLU(raw_t* dbm, uint32_t dim, const int32_t* lower, const int32_t* upper)
{
    assert(dbmIsClosed(dbm, dim) && "the zone is closed: only the rows loosened are closed again");
    if (dim < 2) return false;
    if (dim >= Group::kSize && dim <= 32) {
        switch ((dim + Group::kSize - 1) / Group::kSize) {
        case 1: return extrapolateLUInRegisters<1>(dbm, dim, lower, upper);
        case 2: return extrapolateLUInRegisters<2>(dbm, dim, lower, upper);
        case 3: return extrapolateLUInRegisters<3>(dbm, dim, lower, upper);
        case 4: return extrapolateLUInRegisters<4>(dbm, dim, lower, upper);
        case 5: return extrapolateLUInRegisters<5>(dbm, dim, lower, upper);
        case 6: return extrapolateLUInRegisters<6>(dbm, dim, lower, upper);
        case 7: return extrapolateLUInRegisters<7>(dbm, dim, lower, upper);
        default: return extrapolateLUInRegisters<8>(dbm, dim, lower, upper);
        }
    }
    if (dim >= Group::kSize) {
        zones_detail::Scratch<uint32_t, 512> lists(2 * dim);
        ExtrapolatedRows rows;
        rows.active = lists;
        rows.loosened = lists + dim;
        if (!extrapolateLUInGroups(dbm, dim, lower, upper, rows)) return false;
        zones_detail::closure::closeAfterExtrapolation(dbm, dim, rows.active, rows.activeCount,
                                                       rows.loosened, rows.loosenedCount, lower,
                                                       upper);
        return true;
    }
    bool changed = false;
    // Row 0 is read here before it is rewritten below.
    for (uint32_t i = 1; i < dim; ++i) {
        raw_t* row = dbm + i * dim;
        const bool beyondLower = lowerBoundExceeds(dbm, i, lower[i]);
        for (uint32_t j = 0; j < dim; ++j) {
            if (j == i) continue;
            if (beyondLower) {
                row[j] = dbmInfinity;
            } else if (dbmRawConstant(row[j]) > lower[i] || lowerBoundExceeds(dbm, j, upper[j])) {
                if (isFinite(row[j])) changed = true;
                row[j] = dbmInfinity;
            }
        }
    }
    for (uint32_t i = 1; i < dim; ++i) {
        if (lowerBoundExceeds(dbm, i, upper[i])) dbm[i] = loweredLowerBound(upper[i]);
    }
    if (!changed) return false;
    dbmCloseLU(dbm, dim, lower, upper);
    return true;
}

// ---- Convex union, resizing and encoding helpers ----------------------------

void dbmConvexUnion(raw_t* dbm, const raw_t* other, uint32_t dim)
{
    if (dim < 2) return;
    const std::size_t last = static_cast<std::size_t>(dim) * dim - 1;
    for (std::size_t k = 1; k < last; ++k)
        if (other[k] > dbm[k]) dbm[k] = other[k];
}

uint32_t dbmShrinkExpandTable(const uint32_t* sourceBits, const uint32_t* resultBits, std::size_t n,
                              uint32_t* table, int32_t* map)
{
    int32_t sourceIndex = 0;
    uint32_t resultIndex = 0;
    for (std::size_t w = 0; w < n; ++w) {
        for (uint32_t b = 0; b < 32; ++b) {
            const uint32_t bit = 1u << b;
            const bool inSource = (sourceBits[w] & bit) != 0;
            if (resultBits[w] & bit) {
                table[32 * w + b] = resultIndex;
                map[resultIndex] = inSource ? sourceIndex : -1;
                ++resultIndex;
            }
            if (inSource) ++sourceIndex;
        }
    }
    return resultIndex;
}

void dbmShrinkExpandCopy(raw_t* result, const raw_t* source, uint32_t resultDim, uint32_t sourceDim,
                         const int32_t* map)
{
    result[0] = dbmLeZero;
    for (uint32_t r = 1; r < resultDim; ++r) result[r] = map[r] >= 0 ? source[map[r]] : dbmLeZero;
    for (uint32_t r = 1; r < resultDim; ++r) {
        raw_t* row = result + r * resultDim;
        if (map[r] < 0) {
            base::fillWords(row, resultDim, dbmInfinity);
        } else {
            const raw_t* sourceRow = source + static_cast<std::size_t>(map[r]) * sourceDim;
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
    const std::size_t count = static_cast<std::size_t>(dim) * dim / 2 * 2;
    uint32_t magnitudes = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const raw_t v = dbm[k];
        if (isFinite(v)) magnitudes |= static_cast<uint32_t>(v >= 0 ? v : ~v);
    }
    return magnitudes;
}

uint32_t dbmBitMatrixToPairs(const uint32_t* bits, uint32_t n, uint32_t* out, uint32_t dim)
{
    uint32_t found = 0;
    for (std::size_t w = 0; found < n; ++w) {
        assert(32 * w < static_cast<std::size_t>(dim) * dim && "fewer than n bits set");
        for (uint32_t word = bits[w]; word != 0 && found < n; word &= word - 1) {
            const std::size_t position = 32 * w + static_cast<uint32_t>(__builtin_ctz(word));
            const uint32_t i = static_cast<uint32_t>(position / dim);
            const uint32_t j = static_cast<uint32_t>(position % dim);
            out[found++] = dbmPackPair(i, j);
        }
    }
    return n;
}
