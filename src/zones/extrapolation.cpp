// Extrapolation of difference-bound matrices (declared in dbm.h): entries
// beyond the constants the clocks are compared with are loosened, so that a
// search meets finitely many zones.
#include <cassert>

#include "zones/dbm.h"
#include "zones/dbm_closure.h"
#include "zones/scratch.h"

namespace {

inline bool isFinite(raw_t b) { return b != dbmInfinity; }

using Group = zones_detail::closure::Group;
using GroupRaw = Group::Raw;

// Lower bound of clock i tighter than "x_i >= bound"? (constant of [0][i] < -bound)
inline bool lowerBoundExceeds(const raw_t* dbm, uint32_t i, int32_t bound)
{
    return dbmRawConstant(dbm[i]) < -bound;
}

// The row-0 entry that replaces a lower bound beyond bound: < -bound, or <= 0
// when the bound is negative.
inline raw_t loweredLowerBound(int32_t bound) { return bound >= 0 ? dbmRawLt(-bound) : dbmLeZero; }

// ---- Maximal bounds ---------------------------------------------------------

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

// ---- Lower and upper bounds -------------------------------------------------
//
// What dbmExtrapolateLU does to a closed matrix, whatever the dimension. Row
// 0 tells which rows are freed (x_i's lower bound beyond lower[i]: every
// entry but the diagonal becomes infinite) and which columns (x_j's lower
// bound beyond upper[j]: every entry below row 0 becomes infinite, and [0][j]
// is lowered to < -upper[j], or <= 0 for a negative constant; row 0 is read
// before it is rewritten). Each other row i >= 1 loses the entries whose
// constant exceeds lower[i] and those of free columns; the diagonal stays.
// When a finite entry became infinite, the matrix is closed again as
// dbmCloseLU closes it.
//
// Three bodies compute this, word for word alike (the tests compare each
// with a plain reference at every dimension from 2 to 34), each kept for
// the dimensions where it is the cheapest:
// - extrapolateLUPlain, rows shorter than a group (one or two clocks): the
//   plain loops and dbmCloseLU. The listed body below, made to take short
//   rows, cost 7 to 14 % more instructions per call there.
// - extrapolateLUInRegisters, rows of one to eight groups (up to 32 clocks,
//   the dimensions of nearly every search, where this is the hot path): rows
//   in registers, rows and columns as bit masks.
// - extrapolateLUListed, longer rows: the rows in groups, the rows to
//   close again listed.
// The last two close again only the rows that lost a finite entry (the
// loosened rows), through the pivots that bound something (the active rows):
// the other rows hold the shortest paths of the closed input still. A freed
// row has no finite entry left to start a path, and so stays as it is. Row
// 0, whose lower bounds only move down, is never loosened into anything a
// pass could tighten: an entry [0][j] lowered for x_j beyond its upper bound
// has no finite entry left in its column below row 0 to form a path, and the
// paths to the other entries of row 0 only got longer. Row 0 is active (its
// entries are lower bounds, all finite).

namespace {

// Rows shorter than a group: entry by entry, then closed as dbmCloseLU.
bool extrapolateLUPlain(raw_t* dbm, uint32_t dim, const int32_t* lower, const int32_t* upper)
{
    assert(dim < Group::kSize);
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

// Row i >= 1, not freed, of a group or more: an entry whose constant exceeds
// limit, or that lies in a column marked in freeColumn (-1), becomes
// infinite; the diagonal stays. Returns whether a finite entry became
// infinite; cleared tells whether every entry off the diagonal is infinite
// now.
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

// Every entry of row i but the diagonal becomes infinite (a group or more).
void freeRow(raw_t* row, uint32_t dim, uint32_t i)
{
    const raw_t diagonal = row[i];
    const GroupRaw infinity = Group::broadcast(dbmInfinity);
    zones_detail::closure::rewriteGroups(row, 0, dim, [&](uint32_t) { return infinity; });
    row[i] = diagonal;
}

// Rows longer than eight groups (beyond 32 clocks), one after the other, the
// loosened and active rows listed for closeAfterExtrapolation.
bool extrapolateLUListed(raw_t* dbm, uint32_t dim, const int32_t* lower, const int32_t* upper)
{
    assert(dim >= Group::kSize);
    zones_detail::Scratch<raw_t, 256> freeColumn(dim);
    for (uint32_t j = 0; j < dim; ++j) freeColumn[j] = lowerBoundExceeds(dbm, j, upper[j]) ? -1 : 0;
    zones_detail::Scratch<uint32_t, 512> lists(2 * std::size_t(dim));
    uint32_t* active = lists;
    uint32_t* loosened = lists + dim;
    uint32_t activeCount = 0, loosenedCount = 0;
    active[activeCount++] = 0;
    for (uint32_t i = 1; i < dim; ++i) {
        raw_t* row = dbm + i * dim;
        bool cleared = true;
        if (lowerBoundExceeds(dbm, i, lower[i])) {
            freeRow(row, dim, i);
        } else if (extrapolateRowLU(row, dim, i, lower[i], freeColumn, cleared)) {
            loosened[loosenedCount++] = i;
        }
        if (!zones_detail::closure::boundsNothing(row[i], cleared)) active[activeCount++] = i;
    }
    for (uint32_t i = 1; i < dim; ++i)
        if (freeColumn[i] != 0) dbm[i] = loweredLowerBound(upper[i]);
    if (loosenedCount == 0) return false;
    zones_detail::closure::closeAfterExtrapolation(dbm, dim, active, activeCount, loosened,
                                                   loosenedCount, lower, upper);
    return true;
}

// The body for one to eight groups (up to 32 clocks), every row kept in
// registers and the rows, columns and entries that change tracked as bits;
// the passes of closeAfterExtrapolation over the loosened rows, word for
// word, but for those that cannot change anything (see below).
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
    if (dim < Group::kSize) return extrapolateLUPlain(dbm, dim, lower, upper);
    return zones_detail::closure::withGroupCount(
        dim,
        [&](auto groups) __attribute__((always_inline)) {
            return extrapolateLUInRegisters<decltype(groups)::value>(dbm, dim, lower, upper);
        },
        [&]() __attribute__((always_inline)) { return extrapolateLUListed(dbm, dim, lower, upper); });
}
