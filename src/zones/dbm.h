// Difference-bound matrices: one zone (a convex set of clock valuations) as a
// square array of raw bounds.
//
// A zone over dim clocks (dim >= 1; clock 0 is the reference clock, always 0)
// is dim * dim raw bounds in row order: entry [i][j], at index i * dim + j,
// bounds x_i - x_j. [i][0] is the upper bound of clock i, [0][j] the negated
// lower bound of clock j, the diagonal is <= 0. A raw bound packs a constraint
// "< c" as 2c and "<= c" as 2c + 1; infinity (no constraint) is dbmInfinity,
// which reads as < 1073741823. Smaller raw values are tighter. Two bounds add
// with dbmRawAdd (non-strict only when both are); a sum with infinity is
// infinity and is never computed.
//
// A non-empty matrix is closed (canonical) when no path i -> k -> j is
// tighter than [i][j]; then the diagonal is <= 0 and row 0 is at most <= 0.
// Most operations expect a closed matrix and leave one; an operation that
// finds the zone empty returns false and writes -1 into [0][0] (see each
// contract: dbmConstrainToValue also marks [x][x]; dbmConstrainMark and
// dbmCloseMarked report emptiness by their result alone). After false, the
// matrix holds nothing but that mark and must not be used further.
//
// The memory belongs to the caller; no function keeps a pointer to it, none
// allocates, and none checks its arguments: clock indices must be below dim
// (asserted in debug builds). Loops over rows and columns run in increasing
// index order; where an operation reads entries it changed earlier, that
// order is part of its result, and stores compare matrices word for word.
//
// The operations are defined in dbm.cpp, the extrapolations in
// extrapolation.cpp.
#ifndef KELVOR_ZONES_DBM_H
#define KELVOR_ZONES_DBM_H

#include <cstddef>
#include <cstdint>

using raw_t = int32_t;

// ---- Raw bounds -------------------------------------------------------------

constexpr raw_t dbmInfinity = 2147483646;            // no constraint: reads as < 1073741823
constexpr raw_t dbmLeZero = 1;                       // <= 0
constexpr raw_t dbmLtZero = 0;                       // < 0
constexpr raw_t dbmEmptyMark = -1;                   // [0][0] of an emptied matrix
constexpr int32_t dbmInfinityConstant = 1073741823;  // the constant of infinity

// The largest constant of a finite bound (in absolute value) that the
// operations compute with safely. They add at most three finite bounds (the
// pair closure: [s][i] + [i][j] + [j][t]); with constants within this range
// every such sum stays inside 32 bits and below infinity.
constexpr int32_t dbmMaxSafeConstant = (1 << 28) - 1;  // 268435455
constexpr bool dbmRawIsSafe(raw_t b)
{
    return b >> 1 >= -dbmMaxSafeConstant && b >> 1 <= dbmMaxSafeConstant;
}
// The largest magnitude of a constant that a model may bound or set a clock
// with: the safe range, so that no sum the zone operations form on the zones
// of a model wraps or reaches infinity.
constexpr int32_t dbmMaxBoundConstant = dbmMaxSafeConstant;

// Extrapolation bound of a clock that is compared with nothing (inactive).
constexpr int32_t dbmNoClockBound = -1073741823;

// Largest dimension: pairs of clock indices are packed as i | (j << 16), and
// the constraint operations keep their clock bit strings on the stack.
constexpr uint32_t dbmMaxDim = 0xffff;
constexpr uint32_t dbmMaxBitWords = (dbmMaxDim + 31) / 32;

// A pair of clock indices (an entry [i][j]) packed into one word.
constexpr uint32_t dbmPackPair(uint32_t i, uint32_t j) { return i | (j << 16); }
constexpr uint32_t dbmPairRow(uint32_t pair) { return pair & 0xffff; }
constexpr uint32_t dbmPairColumn(uint32_t pair) { return pair >> 16; }

// Words of a clock bit string for dim clocks (clock k is bit k % 32 of word k / 32).
constexpr uint32_t dbmBitWords(uint32_t dim) { return (dim + 31) / 32; }
// Bit k of a bit string (clock bits, or the bit matrices of minimal graphs).
inline bool dbmTestBit(const uint32_t* bits, uint32_t k) { return (bits[k >> 5] >> (k & 31)) & 1; }
inline void dbmSetBit(uint32_t* bits, uint32_t k) { bits[k >> 5] |= 1u << (k & 31); }
inline void dbmClearBit(uint32_t* bits, uint32_t k) { bits[k >> 5] &= ~(1u << (k & 31)); }

constexpr raw_t dbmRawLe(int32_t c) { return 2 * c + 1; }  // <= c
constexpr raw_t dbmRawLt(int32_t c) { return 2 * c; }      // < c
constexpr raw_t dbmRaw(int32_t c, bool strict) { return 2 * c + (strict ? 0 : 1); }
constexpr int32_t dbmRawConstant(raw_t b) { return b >> 1; }  // arithmetic shift
constexpr bool dbmRawIsStrict(raw_t b) { return (b & 1) == 0; }
// Sum of two finite bounds; strict unless both are non-strict.
constexpr raw_t dbmRawAdd(raw_t a, raw_t b) { return a + b - ((a | b) & 1); }
// The bound that closes a zero-weight cycle with b: [i][j] = b and [j][i] = e
// contradict exactly when dbmRawNegate(b) >= e.
constexpr raw_t dbmRawNegate(raw_t b) { return 1 - b; }

// ---- Initialisation and delay -----------------------------------------------

// The initial zone: all clocks >= 0 and nothing else (row 0 all <= 0, the
// other entries infinity, the diagonal <= 0).
void dbmInit(raw_t* dbm, uint32_t dim);
// True when dbm is exactly what dbmInit writes.
bool dbmIsInitial(const raw_t* dbm, uint32_t dim);
// Time passes: every upper bound [i][0], i >= 1, becomes infinity. Keeps closure.
void dbmDelay(raw_t* dbm, uint32_t dim);
// Time passes backwards: each clock j >= firstClock whose [0][j] is below <= 0
// gets [0][j] = min(<= 0, min over i >= 1 of [i][j]). Closed in, closed out.
void dbmDelayPast(raw_t* dbm, uint32_t dim, uint32_t firstClock);
// True when no clock has an upper bound (also for dim < 2).
bool dbmIsUnbounded(const raw_t* dbm, uint32_t dim);

// ---- Freeing clocks (closed in, closed out) ---------------------------------

// Removes every constraint on x_k except x_k >= 0 (k >= 1).
void dbmUnconstrainClock(raw_t* dbm, uint32_t dim, uint32_t k);
// Removes the upper bounds of x_k: [k][j] = infinity for j != k.
void dbmFreeUp(raw_t* dbm, uint32_t dim, uint32_t k);
// Removes the upper bounds of all clocks; row 0 is kept.
void dbmFreeAllUp(raw_t* dbm, uint32_t dim);
// True when [0][0] is <= 0 and rows 1.. are infinity but for their diagonal.
bool dbmIsFreedAllUp(const raw_t* dbm, uint32_t dim);
// Removes the lower bounds of x_k: [i][k] = [i][0] for i != k.
void dbmFreeDown(raw_t* dbm, uint32_t dim, uint32_t k);
// Removes the lower bounds of all clocks: [i][j] = [i][0] for j >= 1, j != i.
void dbmFreeAllDown(raw_t* dbm, uint32_t dim);
// 0 when every [i][j], j >= 1, j != i equals [i][0]; else the first entry in
// row order that does not, as i | (j << 16).
uint32_t dbmTestFreedAllDown(const raw_t* dbm, uint32_t dim);

// ---- Clock updates (closed in, closed out) ----------------------------------

// x := value (value >= 0).
void dbmUpdateValue(raw_t* dbm, uint32_t dim, uint32_t x, int32_t value);
// x := y; nothing when x == y.
void dbmCopyClock(raw_t* dbm, uint32_t dim, uint32_t x, uint32_t y);
// x := x + value; infinite entries stay infinite.
void dbmIncrementClock(raw_t* dbm, uint32_t dim, uint32_t x, int32_t value);
// x := y + value.
void dbmUpdateClock(raw_t* dbm, uint32_t dim, uint32_t x, uint32_t y, int32_t value);

// ---- Closure ----------------------------------------------------------------

// Full closure (pivot as the outer loop). False, with [0][0] = -1, when empty.
bool dbmClose(raw_t* dbm, uint32_t dim);
// Full closure of a matrix whose finite bounds are all safe (dbmRawIsSafe),
// made from bounds of any origin: exact whatever the dimension, where the
// paths of a closure add up beyond the safe range. It closes in 64 bits in
// the caller's scratch of dim * dim words, in the loops of dbmClose, so a
// closed result is word for word that of dbmClose. Empty: [0][0] = -1, as
// dbmClose; outOfRange: a bound of the closed zone is not safe, and the
// matrix is left as it was.
enum class DbmSafeClosure { closed, empty, outOfRange };
DbmSafeClosure dbmCloseSafe(raw_t* dbm, uint32_t dim, int64_t* wide);
// One closure pass through pivot k. False, with [0][0] = -1, when empty.
bool dbmCloseClock(raw_t* dbm, uint32_t dim, uint32_t k);
// One pass through each clock marked in the bit string, lowest first; false
// on emptiness, without the mark. True at once for dim < 2.
bool dbmCloseMarked(raw_t* dbm, uint32_t dim, const uint32_t* marked);
// dbmCloseMarked for a matrix whose rows other than the listed ones are
// infinite but for a diagonal of at least <= 0, and whose listed rows have no
// diagonal below <= 0: rows lists them in increasing order, rowBits is their
// clock bit string. The passes leave the other rows out, which they would
// not change: the result is word for word that of dbmCloseMarked.
bool dbmCloseMarkedRows(raw_t* dbm, uint32_t dim, const uint32_t* marked, const uint32_t* rows,
                        uint32_t rowCount, const uint32_t* rowBits);
// Re-closes a closed matrix after entry [i][j] alone was tightened (quadratic).
// No emptiness test: the caller has checked [i][j] against [j][i].
void dbmClosePair(raw_t* dbm, uint32_t dim, uint32_t i, uint32_t j);
// Closure without emptiness test, skipping pivots k with
// A[k] == B[k] == dbmInfinityConstant. Used after extrapolation.
void dbmCloseLU(raw_t* dbm, uint32_t dim, const int32_t* A, const int32_t* B);

// ---- Constraints and intersection (closed in, closed out unless false) ------

// One constraint x_i - x_j < or <= c: record {i, j, raw bound}.
struct DbmConstraint {
    uint32_t i;
    uint32_t j;
    raw_t bound;
};

// Adds x_i - x_j bounded by raw. Not tighter: unchanged, true. Contradiction
// with [j][i]: [0][0] = -1, false. Else pair closure, true.
bool dbmConstrain(raw_t* dbm, uint32_t dim, uint32_t i, uint32_t j, raw_t bound);
// The same tightening without closure: on success marks clocks i and j in the
// caller's bit string (close later with dbmCloseMarked); on contradiction
// returns false, leaves the new entry written and writes no mark.
bool dbmConstrainMark(raw_t* dbm, uint32_t dim, uint32_t i, uint32_t j, raw_t bound,
                      uint32_t* marked);
// Adds x = value. False on emptiness, with -1 in [0][0] when the contradiction
// shows on the bounds of x (then also in [x][x]) or inside closure.
bool dbmConstrainToValue(raw_t* dbm, uint32_t dim, uint32_t x, int32_t value);
// Adds n constraints in order; false with [0][0] = -1 at the first
// contradiction; then closes through the touched clocks (one pair closure
// when a single entry changed). A false from that closure leaves no mark.
bool dbmConstrainArray(raw_t* dbm, uint32_t dim, const DbmConstraint* constraints, std::size_t n);
// As dbmConstrainArray, with each record's i and j looked up in clockIndex.
bool dbmConstrainIndexed(raw_t* dbm, uint32_t dim, const uint32_t* clockIndex,
                         const DbmConstraint* constraints, std::size_t n);
// dbm = dbm intersected with other (both closed, same dim), as dbmConstrainArray.
bool dbmIntersect(raw_t* dbm, const raw_t* other, uint32_t dim);
// result = the intersection of the non-strict versions of a and b, closed;
// false (result[0][0] = -1 when found before closure) when empty.
bool dbmRelaxedIntersection(raw_t* result, const raw_t* a, const raw_t* b, uint32_t dim);
// Pairwise test (no closure): false when a finite bound of one matrix
// contradicts the opposite entry of the other.
bool dbmHaveIntersection(const raw_t* a, const raw_t* b, uint32_t dim);

// ---- Relations and tests ----------------------------------------------------

enum DbmRelation : uint32_t {
    dbmDifferent = 0,  // incomparable
    dbmSuperset = 1,   // the first zone includes the second
    dbmSubset = 2,     // the first zone is included in the second
    dbmEqual = 3,
};

// Relation of two closed matrices of one dimension.
DbmRelation dbmRelation(const raw_t* a, const raw_t* b, uint32_t dim);
// "Different", "Superset", "Subset", "Equal"; "Error" for any other code.
const char* dbmRelationName(uint32_t code);
// True when a is included in b (both closed).
bool dbmIsSubsetEq(const raw_t* a, const raw_t* b, uint32_t dim);
// True when some diagonal entry is below <= 0; [0][0] first, so an emptied
// matrix answers true.
bool dbmHasNegativeDiagonal(const raw_t* dbm, uint32_t dim);
// True when no diagonal entry is above <= 0.
bool dbmIsDiagonalOK(const raw_t* dbm, uint32_t dim);
// True when no finite [i][k] + [k][j] is tighter than [i][j].
bool dbmIsClosed(const raw_t* dbm, uint32_t dim);
// Closed, no negative diagonal, and row 0 at most <= 0.
bool dbmIsValid(const raw_t* dbm, uint32_t dim);
// True when the integer point (one value per clock, point[0] == 0) is in the zone.
bool dbmContainsIntPoint(const int32_t* point, const raw_t* dbm, uint32_t dim);
// True when the real point is in the zone, up to a tolerance of 1e-10.
bool dbmContainsRealPoint(const double* point, const raw_t* dbm, uint32_t dim);

// ---- Relaxation: strict bounds made non-strict ------------------------------

// Every finite strict entry but [0][0] becomes non-strict.
void dbmRelaxAll(raw_t* dbm, uint32_t dim);
// The strict bounds of row k become non-strict, each then re-tightened through
// the other clocks. Closed in, closed out.
void dbmRelaxUpClock(raw_t* dbm, uint32_t dim, uint32_t k);
// The same for column k; with k = 0 it relaxes the strict upper bounds.
void dbmRelaxDownClock(raw_t* dbm, uint32_t dim, uint32_t k);

// ---- Extrapolation ----------------------------------------------------------
// Bound arrays hold one constant per clock (entry 0 is 0): the largest
// constant the clock is compared with, or dbmNoClockBound for an inactive
// clock. Each operation takes a closed matrix, loosens entries beyond the
// bounds and re-closes with dbmCloseLU only when a change can break closure.
// The result tells whether that re-closure ran.

// Extrapolation with one array of maximal bounds.
bool dbmExtrapolateMax(raw_t* dbm, uint32_t dim, const int32_t* max);
// The same, but a clock whose lower bound exceeds its bound keeps only that
// lower bound (it is freed from all other clocks).
bool dbmExtrapolateMaxFree(raw_t* dbm, uint32_t dim, const int32_t* max);
// Extrapolation with lower bounds L and upper bounds U. The matrix must be
// closed (and not empty), more than the others need: the re-closure relaxes
// only the rows the extrapolation loosened, since the other rows hold the
// shortest paths of the closed input already (debug builds assert it). The
// result is that of dbmCloseLU over the whole loosened matrix.
bool dbmExtrapolateLU(raw_t* dbm, uint32_t dim, const int32_t* lower, const int32_t* upper);
// dbmExtrapolateMax with U for the column clocks and L for the row clocks.
bool dbmExtrapolateLUSimple(raw_t* dbm, uint32_t dim, const int32_t* lower, const int32_t* upper);

// ---- Convex union, resizing and encoding helpers ----------------------------

// dbm = entry-wise maximum of dbm and other: the smallest zone holding both.
void dbmConvexUnion(raw_t* dbm, const raw_t* other, uint32_t dim);

// Moves a zone to another clock set. sourceBits and resultBits are clock bit
// strings of n words over one numbering, both with bit 0 set. Writes into
// table[c] the result index of every clock c in resultBits, writes the result
// matrix (clocks new to the result are only >= 0, clocks absent from it are
// projected away) and returns the result dimension. source and result must
// not overlap.
uint32_t dbmShrinkExpand(const raw_t* source, raw_t* result, uint32_t sourceDim,
                         const uint32_t* sourceBits, const uint32_t* resultBits, std::size_t n,
                         uint32_t* table);
// First step: fills table as above and map[r] with the source index of result
// clock r, or -1 for a new clock (map has 32 * n entries). Returns the result
// dimension.
uint32_t dbmShrinkExpandTable(const uint32_t* sourceBits, const uint32_t* resultBits, std::size_t n,
                              uint32_t* table, int32_t* map);
// Second step: writes the result matrix from the source through map.
void dbmShrinkExpandCopy(raw_t* result, const raw_t* source, uint32_t resultDim, uint32_t sourceDim,
                         const int32_t* map);

// Bitwise OR of the magnitudes (v, or ~v when negative) of the finite entries
// among the first 2 * floor(dim * dim / 2); tells whether 16 bits suffice.
uint32_t dbmBoundMagnitudes(const raw_t* dbm, uint32_t dim);
// For the first n set bits of a dim x dim bit matrix (row order, packed in
// words), writes i | (j << 16) into out. Returns n.
uint32_t dbmBitMatrixToPairs(const uint32_t* bits, uint32_t n, uint32_t* out, uint32_t dim);

#endif
