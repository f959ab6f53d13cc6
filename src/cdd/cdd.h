// Clock difference diagrams: unions of zones, possibly not convex, as shared
// decision diagrams.
//
// A diagram is named by a node word (CDDRef): the address of a node with bit 0
// as a complement flag, the word with bit 0 set denoting the negation of the
// node's function. One static terminal node stands for both leaves: its plain
// word is cddFalse, with bit 0 set cddTrue. An inner node sits on a level; a
// smaller level is nearer the root. A clock level (i, j), i > j, tests the
// difference x_i - x_j: its node holds n >= 2 intervals {child, upper raw
// bound} with strictly increasing bounds, the last infinity; interval k covers
// the values above interval k-1's bound (minus infinity for the first) up to
// and including its own bound, in raw-bound order. A boolean level tests one
// variable: its node holds a low (false) and a high (true) child.
//
// Normal forms keep diagrams canonical, so equal functions over the same
// paths have equal words: the first child (boolean: the low child) is never
// complemented (a complement moves onto the word naming the node), no node
// has only equal children, and adjacent intervals never share a child. Nodes
// are unique per level: a unique table per level and node size finds an
// existing node before one is made. Diagrams need not be reduced: a path may
// carry clock constraints no valuation meets (cddReduce drops them).
//
// Nodes are reference counted (10 bits, saturating at 1023: a saturated node
// lives until cddShutdown). Counts belong to the callers: an operation that
// returns a node word holds no reference for the caller, who takes one (a
// CDDHandle) before the next operation of the package. An operation holds
// its operands while it runs, so a fresh result may be passed straight on
// (cddReduce(cddApply(a, cddNot(cddFromZone(z, d)), 0))); an operand that
// nothing else holds dies when the operation ends. Releasing the last
// reference makes a node dead; it stays findable, and is revived with the
// same word when looked up or referenced again, until a collection reclaims
// it. Collections run only when a store needs a node, has no free node and
// more than 20% of its nodes are dead (or through cddCollectAll); they
// reclaim every node that no reference reaches.
//
// The package is one global state for one thread: cddInit, then
// cddAddClockLevels, then diagrams; cddShutdown frees everything. Errors are
// written to standard error as "CDD Error: %d\n" with a negative code, all
// but a lack of memory: that one writes nothing and reaches the caller as
// std::bad_alloc (cddInit: as its result -1), for the caller to answer. A
// walk as deep as its diagram checks at each level that the machine stack
// has room (base/stack_room.h) and raises std::bad_alloc where it has none.
#ifndef KELVOR_CDD_CDD_H
#define KELVOR_CDD_CDD_H

#include <cstddef>
#include <cstdint>

#include "zones/dbm.h"

// A node word: node address | complement bit.
using CDDRef = std::uintptr_t;

// One interval of a clock node: the child for the values up to bound.
struct CDDPair {
    CDDRef child;
    int32_t bound;
};

// One entry of the level table: type 0 clock difference x_i - x_j (j < i),
// type 1 boolean variable; pair is the index of (i, j) in the pair table.
struct CDDLevelInfo {
    uint32_t type;
    uint32_t clockI;
    uint32_t clockJ;
    uint32_t pair;
};

// The record handed to the collection report hook.
struct CDDGcReport {
    uint32_t nodes;      // total nodes of the collected store
    uint32_t freeNodes;  // free nodes after the collection
    uint32_t time;       // this collection, microseconds of processor time
    uint32_t number;     // collections so far, over all stores
    uint32_t totalTime;  // all collections, microseconds
};

// The record handed to the rehash report hook.
struct CDDRehashReport {
    uint32_t level;
    uint32_t buckets;    // new bucket count
    uint32_t nodes;      // nodes in the table
    uint32_t limit;      // new node limit
    uint32_t number;     // rehashes so far
    uint32_t time;       // this rehash, microseconds
    uint32_t totalTime;  // all rehashes, microseconds
};

// Counts over all stores, for tests and statistics.
struct CDDStatistics {
    uint32_t nodes;  // nodes on pages
    uint32_t freeNodes;
    uint32_t deadNodes;  // count 0, released, not yet collected
    uint32_t collections;
    uint32_t rehashes;
};

using CDDGcHook = void (*)(const CDDGcReport*);
using CDDRehashHook = void (*)(const CDDRehashReport*);
using CDDPreGcHook = void (*)();

// Interval bounds are raw bounds of the matrix library.
constexpr int32_t cddInfinity = dbmInfinity;        // the last interval's bound
constexpr int32_t cddMinusInfinity = -dbmInfinity;  // 0x80000002: lower end of the first interval
constexpr uint32_t cddTerminalLevel = 0xfffff;      // below every real level
constexpr uint32_t cddMaxReferences = 1023;         // saturated count

// Error codes, reported as "CDD Error: %d\n" (-1 only returned).
constexpr int cddErrorMemory = -1;
constexpr int cddErrorDeadRelease = -4;
constexpr int cddErrorRunning = -5;
constexpr int cddErrorNullNode = -18;
constexpr int cddErrorTooManyIntervals = -21;  // not raised: wider stores are made on demand

extern CDDRef cddFalse;
extern CDDRef cddTrue;

inline CDDRef cddNot(CDDRef a) { return a ^ 1; }

// --- package, levels, hooks --------------------------------------------------

// Starts the package: stores for up to maxIntervals intervals per node (larger
// stores are made on demand), four caches of cacheEntries entries (mapped
// with the first node: a failed mapping raises std::bad_alloc there, and the
// next node tries again), a work stack of stackEntries pairs (it grows when
// needed). Installs the default report hooks. -5 when running; -1 (package
// left stopped, nothing written) when out of memory.
int cddInit(uint32_t maxIntervals, uint32_t cacheEntries, uint32_t stackEntries);
// Frees every node, table and cache; nothing when not running.
int cddShutdown();
bool cddIsRunning();
// Appends one clock level per pair (i, j), j < i, for each new clock i, in the
// order (1,0), (2,0), (2,1), (3,0), ... continuing from the current width.
void cddAddClockLevels(uint32_t n);
// Appends n boolean levels; the first new level, or -1 when out of memory.
int cddAddBoolLevels(uint32_t n);
const CDDLevelInfo* cddLevelInfo(uint32_t level);
uint32_t cddLevelCount();
// Number of clocks (the reference clock included) the levels cover.
uint32_t cddWidth();
// The clock level testing x_i - x_j (i > j, both below the width).
uint32_t cddPairLevel(uint32_t i, uint32_t j);

void cddSetGcHook(CDDGcHook hook);
void cddSetRehashHook(CDDRehashHook hook);
void cddSetPreGcHook(CDDPreGcHook hook);
void cddSetUserData(void* data);
void* cddUserData();
// The package's own report printers (installed by cddInit).
void cddDefaultGcHook(const CDDGcReport* report);
void cddDefaultRehashHook(const CDDRehashReport* report);
const char* cddVersion();
int cddVersionNumber();
// Writes "CDD Error: %d\n" to standard error; returns the code.
int cddError(int code);

CDDStatistics cddStatistics();
// The reference count of a node (saturated 1023 for the terminal).
uint32_t cddReferenceCount(CDDRef a);
// The level of a node word (cddTerminalLevel for the leaves).
uint32_t cddLevel(CDDRef a);

// --- nodes and references ----------------------------------------------------

// Takes one reference (a dead node is revived first). std::bad_alloc, with
// nothing changed, when there is no memory to find what the revival takes
// back into use.
void cddReference(CDDRef a);
// Drops one reference; the last one makes the node dead, dropping its
// references to its children. Error -4 on a node whose count is already 0.
// Does nothing once the package is stopped.
void cddRelease(CDDRef a);
// Takes a dead node back into use (its children gain references again);
// std::bad_alloc, with nothing changed, when memory is short.
void cddRevive(CDDRef a);

// The unique boolean node (level, low, high); low == high gives low.
CDDRef cddMakeBoolNode(uint32_t level, CDDRef low, CDDRef high);
// The unique clock node of n intervals; n == 1 gives the only child. The
// pairs must be in normal form (first child not complemented, bounds strictly
// increasing, last bound infinity, adjacent children different).
CDDRef cddMakeClockNode(uint32_t level, const CDDPair* pairs, uint32_t n);
// Collects every store with at most 5% free and more than 20% dead nodes.
void cddCollectAll();

// a op b: op 0 conjunction, 1 exclusive or. a minus b is cddApply(a, ¬b, 0).
CDDRef cddApply(CDDRef a, CDDRef b, int op);
constexpr int cddOpAnd = 0;
constexpr int cddOpXor = 1;
inline CDDRef cddAnd(CDDRef a, CDDRef b) { return cddApply(a, b, cddOpAnd); }
inline CDDRef cddOr(CDDRef a, CDDRef b) { return cddNot(cddApply(cddNot(a), cddNot(b), cddOpAnd)); }
inline CDDRef cddXor(CDDRef a, CDDRef b) { return cddApply(a, b, cddOpXor); }
inline CDDRef cddMinus(CDDRef a, CDDRef b) { return cddApply(a, cddNot(b), cddOpAnd); }

// --- zones, reduction and further operations ---------------------------------

// The diagram of a closed zone of dimension d (levels of its minimal graph;
// a matrix marked empty gives cddFalse). d must not exceed the width.
CDDRef cddFromZone(const int32_t* dbm, uint32_t d);
// Writes one zone of a (reduced, not false, over clock levels) into dbm: the
// initial zone constrained along a's first path to true; returns a without
// it. When the path holds no valuation with all clocks non-negative (never so
// for diagrams built from zones), dbm is marked empty and a is returned.
CDDRef cddExtractZone(CDDRef a, int32_t* dbm, uint32_t d);
// Writes the zone of cddExtractZone into dbm and leaves a as it is.
void cddFirstPathZone(CDDRef a, int32_t* dbm, uint32_t d);
// a without the intervals that no valuation reaches along their path.
CDDRef cddReduce(CDDRef a);
// cddReduce(cddApply(a, b, op)) in one walk, op the last one given to cddApply.
CDDRef cddApplyReduce(CDDRef a, CDDRef b);
// True when every valuation of the closed zone lies in a.
bool cddContainsZone(CDDRef a, const int32_t* dbm, uint32_t d);
// True when a and b denote the same set up to infeasible paths.
bool cddEquivalent(CDDRef a, CDDRef b);

CDDRef cddVariable(uint32_t level);
// l < x_i - x_j <= u on a clock level, in raw-bound order.
CDDRef cddInterval(uint32_t level, int32_t lower, int32_t upper);
CDDRef cddUpperBound(uint32_t level, int32_t upper);
// lower < x_a - x_b <= upper for any two distinct clocks.
CDDRef cddConstraint(uint32_t a, uint32_t b, int32_t lower, int32_t upper);
CDDRef cddUpperConstraint(uint32_t a, uint32_t b, int32_t upper);
CDDRef cddRestrictInterval(CDDRef a, uint32_t level, int32_t lower, int32_t upper);
// (a and b) or (not a and c).
CDDRef cddIte(CDDRef a, CDDRef b, CDDRef c);
// Renames boolean levels by levelMap (indexed by level) and clocks by clockMap.
CDDRef cddReplace(CDDRef a, const uint32_t* levelMap, const uint32_t* clockMap);
// Existential quantification over the boolean levels whose flag is set in
// levelMask (indexed by level) and the clocks whose flag is set in clockMask.
CDDRef cddExists(CDDRef a, const uint32_t* levelMask, const uint32_t* clockMask);
CDDRef cddMergeIntervals(CDDRef a);

// Distinct nodes and edges below a; -18 for the null word.
int cddNodeCount(CDDRef a);
int cddEdgeCount(CDDRef a);
// The paths from a to the true terminal, counted up to cap (below 2^63): a
// diagram with more gives cap. About linear in the nodes below a, however
// many paths they make.
uint64_t cddPathCount(CDDRef a, uint64_t cap);
// Writes "Invalid CDD\n" to standard error on a child with count 0.
void cddCheck(CDDRef a);
// Sets flags[level] for every level of a pair of clock a with another clock.
void cddMarkClockLevels(uint32_t* flags, uint32_t a);
// Sets the mark bit on every node below a.
void cddMarkAll(CDDRef a);

// --- handles -----------------------------------------------------------------

// A counted reference to a diagram: one word, a node word or 0.
class CDDHandle {
public:
    CDDHandle() = default;
    CDDHandle(CDDRef a) : word_(a)
    {
        if (word_) cddReference(word_);
    }
    CDDHandle(const CDDHandle& other) : word_(other.word_)
    {
        if (word_) cddReference(word_);
    }
    CDDHandle(CDDHandle&& other) noexcept : word_(other.word_) { other.word_ = 0; }
    ~CDDHandle()
    {
        if (word_) cddRelease(word_);
    }

    CDDHandle& operator=(const CDDHandle& other) { return assign(other.word_); }
    CDDHandle& operator=(CDDRef a) { return assign(a); }
    CDDHandle& operator=(CDDHandle&& other) noexcept
    {
        if (this != &other) {
            if (word_) cddRelease(word_);  // other still holds its own reference
            word_ = other.word_;
            other.word_ = 0;
        }
        return *this;
    }

    CDDRef get() const { return word_; }
    operator CDDRef() const { return word_; }
    CDDHandle operator!() const { return CDDHandle(word_ ^ 1); }

private:
    CDDHandle& assign(CDDRef a)
    {
        if (a != word_) {
            if (a) cddReference(a);  // first, so that a shared child stays alive
            if (word_) cddRelease(word_);
            word_ = a;
        }
        return *this;
    }

    CDDRef word_ = 0;
};

#endif
