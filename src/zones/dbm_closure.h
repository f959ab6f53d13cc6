// The closure kernel of the matrix operations (internal to the zone library).
//
// Every closure, pass and pair closure comes down to relaxing rows through
// one pivot row: row[j] = min(row[j], via + pivot[j]) for each finite
// pivot[j], with via finite. The vector form relaxes a group of four entries
// at once without a branch, in the compiler's generic vectors (SSE2, the
// x86-64 baseline, or the native registers elsewhere). Only the zone
// library's own sources include this header.
//
// The sum's strictness rule is folded in per row: via + t is (via - 1) + t
// for a non-strict (odd) via and via + (t with its low bit cleared) for a
// strict one, one AND and one addition per lane. Sums are formed in unsigned
// arithmetic for every lane: a sum with infinity may wrap, and the lanes
// where the pivot is infinite are masked off. Finite bounds of a zone never
// overflow, so every sum a lane takes is the sum dbmRawAdd gives.
//
// A row is handled in groups, the last one overlapping the previous one when
// the dimension is not a multiple of the group (see rewriteGroups); the
// entries in both groups get the same result twice (the candidate depends
// on the pivot and via alone).
//
// The results are word for word those of the plain loops: rows in
// increasing order, the diagonal of each row tested right after the row.
#ifndef KELVOR_ZONES_DBM_CLOSURE_H
#define KELVOR_ZONES_DBM_CLOSURE_H

#include <cassert>
#include <cstdint>
#include <type_traits>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "zones/dbm.h"
#include "zones/scratch.h"

namespace zones_detail {
namespace closure {

struct Group {
    typedef int32_t Raw __attribute__((vector_size(16)));
    typedef uint32_t Word __attribute__((vector_size(16)));
    static constexpr uint32_t kSize = sizeof(Raw) / sizeof(raw_t);

    static Raw load(const raw_t* p)
    {
        Raw v;
        __builtin_memcpy(&v, p, sizeof v);
        return v;
    }
    static void store(raw_t* p, Raw v) { __builtin_memcpy(p, &v, sizeof v); }
    static Raw broadcast(raw_t value) { return Raw{} + value; }
    static Raw finiteMask(Raw t) { return t != broadcast(dbmInfinity); }
    // Bit l set when lane l of the mask is set (a mask lane is 0 or -1).
    static uint32_t bitsOf(Raw mask)
    {
#ifdef __SSE2__
        return uint32_t(_mm_movemask_ps(reinterpret_cast<__m128>(mask)));
#else
        uint32_t bits = 0;
        for (uint32_t l = 0; l < kSize; ++l) bits |= uint32_t(mask[l] != 0) << l;
        return bits;
#endif
    }

    // The per-row part of a sum: candidate = base + (pivot & keep).
    struct Via {
        Word base;
        Raw keep;

        explicit Via(raw_t via)
            : base(Word{} + (uint32_t(via) & ~1u)), keep(broadcast((via & 1) != 0 ? -1 : ~1))
        {}

        // via + t for each finite lane of t (the others are of no use).
        Raw sum(Raw t) const
        {
            return reinterpret_cast<Raw>(base + reinterpret_cast<Word>(t & keep));
        }

        // The relaxed entries of row group r through pivot group t (finite:
        // its mask).
        Raw relax(Raw r, Raw t, Raw finite) const
        {
            const Raw candidate = sum(t);
            const Raw take = finite & (candidate < r);
            return r ^ ((r ^ candidate) & take);
        }
    };
};

inline bool isFinite(raw_t b) { return b != dbmInfinity; }

// Tells the compiler that first .. end - 1 holds a group (it may not see it).
inline void assumeGroup(uint32_t first, uint32_t end)
{
    assert(end >= first + Group::kSize);
    if (end < first + Group::kSize) __builtin_unreachable();
}

// The groups of entries first .. end - 1 of a row (at least one group):
// whole groups from first on and, when the count is not a multiple of the
// group, the last entries as one more group overlapping the previous one.
//
// rewriteGroups stores make(at) over the group at each start: the last group
// is made first, before any entry is written, and stored last, so that every
// group is made from the entries as they were and no read waits for a store
// it only partly overlaps. An entry in two groups must get the same result
// from both (make may read the entries of its own group alone).
template <typename Make>
inline void rewriteGroups(raw_t* row, uint32_t first, uint32_t end, Make make)
{
    assumeGroup(first, end);
    const uint32_t last = end - Group::kSize;
    const Group::Raw lastGroup = make(last);
    for (uint32_t at = first; at < last; at += Group::kSize) Group::store(row + at, make(at));
    Group::store(row + last, lastGroup);
}

// Calls visit(at) for the start of each group, the last group first, and
// answers false at the first visit that does (true after the last).
template <typename Visit>
inline bool everyGroup(uint32_t first, uint32_t end, Visit visit)
{
    assumeGroup(first, end);
    const uint32_t last = end - Group::kSize;
    if (!visit(last)) return false;
    for (uint32_t at = first; at < last; at += Group::kSize)
        if (!visit(at)) return false;
    return true;
}

// The start of group g of a row of dim entries kept as Groups groups (dim
// from Groups - 1 whole groups and one entry to Groups whole groups).
template <uint32_t Groups>
inline uint32_t groupStart(uint32_t g, uint32_t dim)
{
    return g + 1 < Groups ? g * Group::kSize : dim - Group::kSize;
}

// The most groups a row is kept in registers as: 32 entries, whose bit masks
// (one bit per entry) fill one word.
constexpr uint32_t kRegisterGroups = 8;

// A count of groups as a type, for the code compiled for each count.
template <uint32_t Groups>
using GroupCount = std::integral_constant<uint32_t, Groups>;

// Calls inRegisters(GroupCount<G>{}) with G the groups of a row of dim
// entries when that is 1 to kRegisterGroups (dim from one group to 32), else
// wider(), and answers what it answers. Each count has its code compiled
// apart, its loops over the groups unrolled and the rows held in registers.
// The callers mark both callables always_inline, as this helper is: the
// dispatch then compiles to the switch a caller would write by hand, each
// case's code in place, and no closure goes through memory (calls that the
// compiler left out of line cost the hot callers 12 to 23 instructions each).
template <typename InRegisters, typename Wider>
__attribute__((always_inline)) inline decltype(auto) withGroupCount(uint32_t dim,
                                                                    InRegisters inRegisters,
                                                                    Wider wider)
{
    assert(dim >= Group::kSize);
    static_assert(kRegisterGroups == 8, "one case per count");
    switch ((dim + Group::kSize - 1) / Group::kSize) {
    case 1: return inRegisters(GroupCount<1>{});
    case 2: return inRegisters(GroupCount<2>{});
    case 3: return inRegisters(GroupCount<3>{});
    case 4: return inRegisters(GroupCount<4>{});
    case 5: return inRegisters(GroupCount<5>{});
    case 6: return inRegisters(GroupCount<6>{});
    case 7: return inRegisters(GroupCount<7>{});
    case 8: return inRegisters(GroupCount<8>{});
    default: return wider();
    }
}

// The sum of two bounds as dbmRawAdd forms it, wrapping instead of
// overflowing.
inline raw_t wrappingAdd(raw_t a, raw_t b)
{
    return raw_t(uint32_t(a) + uint32_t(b) - (uint32_t(a | b) & 1u));
}

// Entry by entry: a row relaxed through itself (entries are then read after
// their own update, in index order), and rows shorter than a group.
inline void relaxRowScalar(raw_t* row, const raw_t* pivot, raw_t via, uint32_t dim)
{
    for (uint32_t j = 0; j < dim; ++j) {
        const raw_t b = pivot[j];
        if (b == dbmInfinity) continue;
        const raw_t sum = wrappingAdd(via, b);
        if (sum < row[j]) row[j] = sum;
    }
}

// The pivots: each is made from the pivot row (which stays unchanged while
// the pivot is used) and relaxes other rows of the matrix through it.

class ScalarPivot {
public:
    ScalarPivot(const raw_t* pivot, uint32_t dim) : pivot_(pivot), dim_(dim) {}
    void relax(raw_t* row, raw_t via) const { relaxRowScalar(row, pivot_, via, dim_); }

private:
    const raw_t* pivot_;
    uint32_t dim_;
};

// Up to Groups groups (dimensions from one group to Groups groups), kept in
// registers.
template <uint32_t Groups>
class RegisterPivot {
    using G = Group;

public:
    RegisterPivot(const raw_t* pivot, uint32_t dim) : dim_(dim)
    {
        for (uint32_t g = 0; g < Groups; ++g) {
            bounds_[g] = G::load(pivot + offset(g));
            finite_[g] = G::finiteMask(bounds_[g]);
        }
    }

    void relax(raw_t* row, raw_t via) const
    {
        const typename G::Via v(via);
        typename G::Raw r[Groups];
        for (uint32_t g = 0; g < Groups; ++g) r[g] = G::load(row + offset(g));
        for (uint32_t g = 0; g < Groups; ++g) r[g] = v.relax(r[g], bounds_[g], finite_[g]);
        for (uint32_t g = 0; g < Groups; ++g) G::store(row + offset(g), r[g]);
    }

private:
    uint32_t offset(uint32_t g) const { return groupStart<Groups>(g, dim_); }

    uint32_t dim_;
    typename G::Raw bounds_[Groups];
    typename G::Raw finite_[Groups];
};

// Any dimension from one group to kMaxDim, the pivot copied to the stack.
class StackPivot {
    using G = Group;

public:
    static constexpr uint32_t kMaxDim = 256;

    StackPivot(const raw_t* pivot, uint32_t dim) : dim_(dim)
    {
        everyGroup(0, dim, [&](uint32_t at) {
            const typename G::Raw t = G::load(pivot + at);
            G::store(bounds_ + at, t);
            G::store(finite_ + at, G::finiteMask(t));
            return true;
        });
    }
    StackPivot(const StackPivot&) = delete;
    StackPivot& operator=(const StackPivot&) = delete;

    void relax(raw_t* row, raw_t via) const
    {
        const typename G::Via v(via);
        rewriteGroups(row, 0, dim_, [&](uint32_t at) {
            return v.relax(G::load(row + at), G::load(bounds_ + at), G::load(finite_ + at));
        });
    }

private:
    uint32_t dim_;
    alignas(16) raw_t bounds_[kMaxDim];
    alignas(16) raw_t finite_[kMaxDim];
};

// Calls op with a value whose type names the pivot that suits the dimension
// (op is a generic lambda taking PivotKind<P>): entry by entry below one
// group, the pivot in registers up to kRegisterGroups groups, else on the
// stack (entry by entry again beyond StackPivot::kMaxDim).
template <typename P>
struct PivotKind {
    using Pivot = P;
};

template <typename Op>
inline decltype(auto) withPivotFor(uint32_t dim, Op op)
{
    if (dim < Group::kSize) return op(PivotKind<ScalarPivot>{});
    return withGroupCount(
        dim,
        [&](auto groups) __attribute__((always_inline)) {
            return op(PivotKind<RegisterPivot<decltype(groups)::value>>{});
        },
        [&]() __attribute__((always_inline)) {
            if (dim <= StackPivot::kMaxDim) return op(PivotKind<StackPivot>{});
            return op(PivotKind<ScalarPivot>{});
        });
}

// The infinite entries of a row of dim entries, one group to 32, as bits.
inline uint32_t infiniteEntries(const raw_t* row, uint32_t dim)
{
    using G = Group;
    assert(dim >= G::kSize && dim <= 32);
    const G::Raw infinity = G::broadcast(dbmInfinity);
    uint32_t bits = 0;
    everyGroup(0, dim, [&](uint32_t at) {
        bits |= G::bitsOf(G::load(row + at) == infinity) << at;
        return true;
    });
    return bits;
}

// Whether every entry of row i but the diagonal is infinite.
inline bool offDiagonalInfinite(const raw_t* row, uint32_t dim, uint32_t i)
{
    using G = Group;
    if (dim < G::kSize) {
        for (uint32_t j = 0; j < dim; ++j)
            if (j != i && isFinite(row[j])) return false;
        return true;
    }
    if (dim <= 32) {
        const uint32_t all = dim == 32 ? ~0u : (1u << dim) - 1;
        return (infiniteEntries(row, dim) | (1u << i)) == all;
    }
    if (isFinite(row[i == 0 ? 1 : 0])) return false;
    const G::Raw infinity = G::broadcast(dbmInfinity);
    const G::Raw diagonal = G::broadcast(raw_t(i));
    return everyGroup(0, dim, [&](uint32_t at) {
        const G::Raw lanes = G::Raw{0, 1, 2, 3} + raw_t(at);
        return G::bitsOf((G::load(row + at) == infinity) | (lanes == diagonal)) == 0xf;
    });
}

// Whether row i bounds nothing (the row is idle): every entry but the
// diagonal is infinite and the diagonal is at least <= 0 (boundsNothing
// takes the diagonal and the finding on the other entries). A pass through an
// idle pivot changes nothing (via + [k][k] is never tighter than [i][k] =
// via), and no pass relaxes an idle row (that takes a finite entry in the
// pivot's column), so it stays idle. In a closed non-empty matrix every
// diagonal is <= 0, so there a row is idle when its entries off the diagonal
// are infinite.
inline bool boundsNothing(raw_t diagonal, bool offDiagonalInfinite)
{
    return diagonal >= dbmLeZero && offDiagonalInfinite;
}
inline bool rowBoundsNothing(const raw_t* row, uint32_t dim, uint32_t i)
{
    return boundsNothing(row[i], offDiagonalInfinite(row, dim, i));
}

// Lists the rows of the matrix that bound something, in increasing order;
// answers their count. The common dimensions test each row's infinite
// entries as bits, without a branch per row.
inline uint32_t listRowsThatBound(const raw_t* dbm, uint32_t dim, uint32_t* list)
{
    uint32_t count = 0;
    if (dim >= Group::kSize && dim <= 32) {
        const uint32_t all = dim == 32 ? ~0u : (1u << dim) - 1;
        for (uint32_t i = 0; i < dim; ++i) {
            const raw_t* row = dbm + i * dim;
            list[count] = i;
            count += !boundsNothing(row[i], (infiniteEntries(row, dim) | 1u << i) == all);
        }
        return count;
    }
    for (uint32_t i = 0; i < dim; ++i)
        if (!rowBoundsNothing(dbm + i * dim, dim, i)) list[count++] = i;
    return count;
}

// One closure pass through pivot k. With check, row i's diagonal is tested
// right after the row, so an emptiness shows as soon as a negative cycle
// closes and the rows after it stay as they were.
template <typename Pivot>
bool passThrough(raw_t* dbm, uint32_t dim, uint32_t k, bool check)
{
    const raw_t* rowK = dbm + k * dim;
    if (rowBoundsNothing(rowK, dim, k)) {
        for (uint32_t i = 0; check && i < dim; ++i)
            if (i != k && dbm[i * dim + i] < dbmLeZero) return false;
        return true;
    }
    const Pivot pivot(rowK, dim);
    for (uint32_t i = 0; i < dim; ++i) {
        if (i == k) continue;
        raw_t* rowI = dbm + i * dim;
        const raw_t dik = rowI[k];
        if (isFinite(dik)) pivot.relax(rowI, dik);
        if (check && rowI[i] < dbmLeZero) return false;
    }
    return true;
}

template <typename Pivot>
void closePairWith(raw_t* dbm, uint32_t dim, uint32_t i, uint32_t j)
{
    const raw_t d = dbm[i * dim + j];
    raw_t* rowJ = dbm + j * dim;
    const Pivot pivot(rowJ, dim);
    // Row j is the pivot; it changes only when a negative cycle runs through
    // [i][j] (a contradiction the callers have excluded). From then on the
    // rows are relaxed entry by entry through the changed row, as it reads.
    bool pivotCurrent = i != j;
    auto relaxThroughJ = [&](raw_t* row, raw_t via) {
        if (pivotCurrent) pivot.relax(row, via);
        else relaxRowScalar(row, rowJ, via, dim);
    };
    relaxThroughJ(dbm + i * dim, d);
    for (uint32_t s = 0; s < dim; ++s) {
        raw_t* rowS = dbm + s * dim;
        if (!isFinite(rowS[i])) continue;
        const raw_t viaIJ = wrappingAdd(rowS[i], d);
        if (viaIJ >= rowS[j]) continue;
        if (s == j) pivotCurrent = false;
        // With [j][j] exactly <= 0 the relaxation itself writes viaIJ into
        // [s][j] (viaIJ + [j][j] = viaIJ); writing it first as well would
        // make the row's reads wait for that single store.
        if (!pivotCurrent || rowJ[j] != dbmLeZero) rowS[j] = viaIJ;
        relaxThroughJ(rowS, viaIJ);
    }
}

// Rows that the passes of a closure work on, in increasing order and as a
// clock bit string. The rows left out must be idle (see rowBoundsNothing).
struct RowList {
    const uint32_t* list;
    uint32_t count;
    const uint32_t* bits;

    bool contains(uint32_t k) const { return dbmTestBit(bits, k); }
};

// The rows of a matrix that are not idle. Also tells whether some diagonal
// is below <= 0; without that, a diagonal goes below <= 0 only in the row a
// pass has just relaxed, and the passes test that row alone.
class ActiveRows {
public:
    ActiveRows(const raw_t* dbm, uint32_t dim) : list_(dim), bits_(dbmBitWords(dim))
    {
        for (uint32_t w = 0; w < dbmBitWords(dim); ++w) bits_[w] = 0;
        count_ = listRowsThatBound(dbm, dim, list_.get());
        // A row whose diagonal is below <= 0 bounds something: it is listed.
        for (uint32_t q = 0; q < count_; ++q) {
            const uint32_t i = list_[q];
            negativeDiagonal_ |= dbm[i * dim + i] < dbmLeZero;
            dbmSetBit(bits_, i);
        }
    }
    ActiveRows(const ActiveRows&) = delete;
    ActiveRows& operator=(const ActiveRows&) = delete;

    bool negativeDiagonal() const { return negativeDiagonal_; }
    RowList rows() const { return RowList{list_.get(), count_, bits_.get()}; }

private:
    Scratch<uint32_t, 256> list_;
    Scratch<uint32_t, 8> bits_;
    uint32_t count_ = 0;
    bool negativeDiagonal_ = false;
};

// One pass with emptiness test through the listed pivot k over the listed
// rows, word for word passThrough when no diagonal is below <= 0.
template <typename Pivot>
bool passOverRows(raw_t* dbm, uint32_t dim, const RowList& rows, uint32_t k)
{
    const Pivot pivot(dbm + k * dim, dim);
    for (uint32_t q = 0; q < rows.count; ++q) {
        const uint32_t i = rows.list[q];
        if (i == k) continue;
        raw_t* rowI = dbm + i * dim;
        const raw_t dik = rowI[k];
        if (!isFinite(dik)) continue;
        pivot.relax(rowI, dik);
        if (rowI[i] < dbmLeZero) return false;
    }
    return true;
}

// Passes without emptiness test through the pivots k of the list pivots for
// which usePivot(k) holds, each relaxing only the rows of the list rows (both
// lists in increasing order). With every row that is not idle in both lists
// (see RowList), the result is word for word that of passThrough over every
// pivot that usePivot admits.
template <typename Pivot, typename UsePivot>
void relaxRowsThrough(raw_t* dbm, uint32_t dim, const uint32_t* pivots, uint32_t pivotCount,
                      const uint32_t* rows, uint32_t rowCount, UsePivot usePivot)
{
    for (uint32_t p = 0; p < pivotCount; ++p) {
        const uint32_t k = pivots[p];
        if (!usePivot(k)) continue;
        const Pivot pivot(dbm + k * dim, dim);
        for (uint32_t q = 0; q < rowCount; ++q) {
            const uint32_t i = rows[q];
            if (i == k) continue;
            raw_t* rowI = dbm + i * dim;
            const raw_t dik = rowI[k];
            if (isFinite(dik)) pivot.relax(rowI, dik);
        }
    }
}

// ---- The operations ------------------------------------------------------------

// Passes through every pivot; the idle ones are skipped (see ActiveRows).
inline bool close(raw_t* dbm, uint32_t dim)
{
    const ActiveRows active(dbm, dim);
    const RowList rows = active.rows();
    return withPivotFor(dim, [&](auto kind) {
        using Pivot = typename decltype(kind)::Pivot;
        for (uint32_t k = 0; k < dim; ++k) {
            const bool closed = active.negativeDiagonal() ? passThrough<Pivot>(dbm, dim, k, true)
                                : rows.contains(k)        ? passOverRows<Pivot>(dbm, dim, rows, k)
                                                          : true;
            if (!closed) {
                dbm[0] = dbmEmptyMark;
                return false;
            }
        }
        return true;
    });
}

// One pass through pivot k; on emptiness [0][0] = -1.
inline bool pass(raw_t* dbm, uint32_t dim, uint32_t k)
{
    return withPivotFor(dim, [&](auto kind) {
        if (passThrough<typename decltype(kind)::Pivot>(dbm, dim, k, true)) return true;
        dbm[0] = dbmEmptyMark;
        return false;
    });
}

inline bool closeMarked(raw_t* dbm, uint32_t dim, const uint32_t* marked)
{
    return withPivotFor(dim, [&](auto kind) {
        for (uint32_t w = 0; 32 * w < dim; ++w) {
            for (uint32_t bits = marked[w]; bits != 0; bits &= bits - 1) {
                const uint32_t k = 32 * w + static_cast<uint32_t>(__builtin_ctz(bits));
                assert(k < dim);
                if (!passThrough<typename decltype(kind)::Pivot>(dbm, dim, k, true)) return false;
            }
        }
        return true;
    });
}

// closeMarked over the listed rows alone, which takes every row that is not
// idle and no diagonal below <= 0 (see RowList).
inline bool closeMarkedOverRows(raw_t* dbm, uint32_t dim, const uint32_t* marked,
                                const RowList& rows)
{
    return withPivotFor(dim, [&](auto kind) {
        for (uint32_t w = 0; 32 * w < dim; ++w) {
            for (uint32_t bits = marked[w]; bits != 0; bits &= bits - 1) {
                const uint32_t k = 32 * w + static_cast<uint32_t>(__builtin_ctz(bits));
                assert(k < dim);
                if (rows.contains(k) &&
                    !passOverRows<typename decltype(kind)::Pivot>(dbm, dim, rows, k))
                    return false;
            }
        }
        return true;
    });
}

inline void closePair(raw_t* dbm, uint32_t dim, uint32_t i, uint32_t j)
{
    withPivotFor(dim,
                 [&](auto kind) { closePairWith<typename decltype(kind)::Pivot>(dbm, dim, i, j); });
}

// closeLU after an extrapolation of a closed matrix that raised entries of
// the loosened rows alone; active lists every row that is not idle (both in
// increasing order). Only the loosened rows are relaxed: the entries of any
// other row are still the shortest paths of the tighter closed matrix, and
// since no path got shorter, no pass can tighten them. The passes read the
// same rows in the same order as closeLU, so the result is word for word
// that of closeLU.
inline void closeAfterExtrapolation(raw_t* dbm, uint32_t dim, const uint32_t* active,
                                    uint32_t activeCount, const uint32_t* loosened,
                                    uint32_t loosenedCount, const int32_t* A, const int32_t* B)
{
    withPivotFor(dim, [&](auto kind) {
        relaxRowsThrough<typename decltype(kind)::Pivot>(
            dbm, dim, active, activeCount, loosened, loosenedCount,
            [&](uint32_t k) { return A[k] != dbmInfinityConstant || B[k] != dbmInfinityConstant; });
    });
}

inline void closeLU(raw_t* dbm, uint32_t dim, const int32_t* A, const int32_t* B)
{
    withPivotFor(dim, [&](auto kind) {
        for (uint32_t k = 0; k < dim; ++k) {
            if (A[k] == dbmInfinityConstant && B[k] == dbmInfinityConstant) continue;
            passThrough<typename decltype(kind)::Pivot>(dbm, dim, k, false);
        }
    });
}

}  // namespace closure
}  // namespace zones_detail

#endif
