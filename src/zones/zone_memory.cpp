/*
 * Keeps zone matrices in reference-counted blocks (SharedZone). Blocks are recycled through free
 * lists kept per dimension, and a hash table interns equal matrices so that they share one block.
 * A ZoneHandle holds either a block pointer or an odd tag word that marks an empty zone and
 * records its dimension. Each modifier on a shared block first checks whether the operation would
 * change anything, and calls prepareWrite only when it would; prepareWrite copies a shared block,
 * or unlinks a sole-owned block from the table, before anything is written. A startup object
 * builds the table, the free lists and the one-dimensional zone, and its atexit handlers release
 * them.
 */
#include "zones/zone_memory.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#include "zones/scratch.h"

namespace {

// ---- Unique-zone table and free lists ---------------------------------------

constexpr uint32_t kInitialMask = 0x7fff;
// Once the mask reaches this value the table stops growing, and further zones only lengthen the
// chains.
constexpr uint32_t kLargestMask = 0x3ffffff;
// Free lists exist at first for dimensions 0 to 15; SharedZone::free enlarges the array when a
// block of a larger dimension comes back.
constexpr uint32_t kInitialFreeLists = 16;

// Chain heads, mask+1 of them. Each interned zone's backLink points at the slot or at the previous
// node's next, so it can be unlinked without a search.
base::DoublyLinkedNode** tableBuckets = nullptr;
uint32_t tableMaskValue = 0;
// Number of zones now linked into the table; when it exceeds the mask, intern rehashes.
uint32_t tableCount = 0;
// Cleared once the mask has reached kLargestMask, so later inserts never rehash.
bool tableGrowth = false;

// Indexed by dimension; each list is chained through next. allocate pops from it and free pushes
// onto it, so a block only ever holds matrices of one size.
SharedZone** freeLists = nullptr;
uint32_t freeListSize = 0;

// The single one-dimensional zone, interned at startup; oneDimensional returns copies of this
// handle, so all such zones share its block.
ZoneHandle* sharedOneDimensional = nullptr;

// ---- Start-up and exit ---------------------------------------------------------

void releaseTable()
{
    std::free(tableBuckets);
    tableBuckets = nullptr;
}

// atexit runs handlers in reverse order of registration, so this runs before releaseTable, while
// the bucket array that unlinkFromTable writes through backLink still exists.
void releaseSharedZoneAndFreeLists()
{
    delete sharedOneDimensional;
    sharedOneDimensional = nullptr;
    // The free blocks go back to the heap too, so that leak checkers see a
    // clean exit.
    SharedZone::purgeFreeLists();
    delete[] freeLists;
    freeLists = nullptr;
    freeListSize = 0;
}

struct ZoneMemoryStartup {
    ZoneMemoryStartup()
    {
        tableCount = 0;
        tableMaskValue = kInitialMask;
        tableGrowth = true;
        // From calloc, like the doubled tables: untouched zero pages until
        // zones are interned, rather than a cleared block at every start.
        tableBuckets = static_cast<base::DoublyLinkedNode**>(
            std::calloc(std::size_t(kInitialMask) + 1, sizeof(base::DoublyLinkedNode*)));
        if (tableBuckets == nullptr) throw std::bad_alloc();
        std::atexit(releaseTable);

        // The () value-initializes the array, so every list starts out null.
        freeLists = new SharedZone*[kInitialFreeLists]();
        freeListSize = kInitialFreeLists;
        sharedOneDimensional = new ZoneHandle();
        // A dimension-1 matrix is one entry, the reference clock against itself, set to <=0; the
        // hash field holds just the dimension and no interned flag until intern runs.
        SharedZone* zone = SharedZone::allocate(1);
        zone->hash = 1;
        zone->count = 1;
        zone->bounds()[0] = dbmLeZero;
        *sharedOneDimensional = ZoneHandle::adopt(zone);
        sharedOneDimensional->intern();
        std::atexit(releaseSharedZoneAndFreeLists);
    }
};

// Built before any other static object of the program may use zones.
__attribute__((init_priority(200))) ZoneMemoryStartup zoneMemoryStartup;

// Stores next into whatever pointed at this zone (a bucket or a predecessor) and repoints the
// successor's backLink. The interned flag is left set; prepareWrite clears it itself.
void unlinkFromTable(SharedZone* zone)
{
    *zone->backLink = zone->next;
    if (zone->next != nullptr) zone->next->backLink = zone->backLink;
    --tableCount;
}

inline bool isInfinity(raw_t b) { return b == dbmInfinity; }

}  // namespace

// Short copies use the word loop and longer ones memcpy, with the threshold set by
// kCopyWordsMemcpyThreshold.
void zoneCopyWords(raw_t* dst, const raw_t* src, std::size_t n)
{
    if (n < base::kCopyWordsMemcpyThreshold) base::copyWords(dst, src, n);
    else std::memcpy(dst, src, n * sizeof(raw_t));
}

// ---- SharedZone -------------------------------------------------------------------

SharedZone* SharedZone::allocate(uint32_t dim)
{
    // A recycled block keeps stale hash, count and links, so every caller sets hash and count
    // itself.
    assert(dim >= 1 && dim <= kZoneDimensionMask);
    if (dim < freeListSize && freeLists[dim] != nullptr) {
        SharedZone* zone = freeLists[dim];
        freeLists[dim] = static_cast<SharedZone*>(zone->next);
        return zone;
    }
    // The matrix sits right after the header: dimension 3 gives 9 entries of raw_t. Because each
    // list holds a single dimension, a recycled block always has room for exactly dim*dim entries.
    void* memory = ::operator new(sizeof(SharedZone) + std::size_t(dim) * dim * sizeof(raw_t));
    return new (memory) SharedZone{};
}

void SharedZone::free(SharedZone* zone)
{
    if (zone->isInterned()) unlinkFromTable(zone);
    uint32_t dim = zone->dim();
    // The array grows to dim+8 entries: a dimension-20 block returned when there are 16 lists
    // makes 28, and the old heads are copied over.
    if (dim >= freeListSize) {
        uint32_t size = dim + 8;
        SharedZone** grown = new SharedZone*[size]();
        for (uint32_t d = 0; d < freeListSize; ++d) grown[d] = freeLists[d];
        delete[] freeLists;
        freeLists = grown;
        freeListSize = size;
    }
    zone->next = freeLists[dim];
    freeLists[dim] = zone;
}

// Hands each pooled block back with ::operator delete, which matches the ::operator new used in
// allocate.
void SharedZone::purgeFreeLists()
{
    for (uint32_t d = 0; d < freeListSize; ++d) {
        while (freeLists[d] != nullptr) {
            SharedZone* zone = freeLists[d];
            freeLists[d] = static_cast<SharedZone*>(zone->next);
            ::operator delete(zone);
        }
    }
}

uint32_t SharedZone::internedCount() { return tableCount; }
uint32_t SharedZone::tableMask() { return tableMaskValue; }
uint32_t SharedZone::freeListCapacity() { return freeListSize; }
// Walks the chain; a dimension beyond the array gives 0.
uint32_t SharedZone::freeListLength(uint32_t dim)
{
    uint32_t length = 0;
    if (dim < freeListSize) {
        for (base::DoublyLinkedNode* z = freeLists[dim]; z != nullptr; z = z->next) ++length;
    }
    return length;
}

// ---- ZoneHandle: construction ------------------------------------------------------

ZoneHandle ZoneHandle::fromMatrix(const raw_t* dbm, uint32_t dim)
{
    // The new block is not interned, and its hash field holds only the dimension until intern
    // runs.
    SharedZone* zone = SharedZone::allocate(dim);
    zone->hash = dim;
    zone->count = 1;
    zoneCopyWords(zone->bounds(), dbm, std::size_t(dim) * dim);
    return adopt(zone);
}

ZoneHandle ZoneHandle::oneDimensional() { return *sharedOneDimensional; }

void ZoneHandle::setEmpty() { setEmpty(dim()); }

void ZoneHandle::setEmpty(uint32_t dim)
{
    release();
    // The odd word dim*2+1 (dimension 3 gives 7) marks an empty zone and keeps its dimension;
    // block pointers from operator new are aligned, so their low bit is clear.
    word_ = uintptr_t(dim) * 2 + 1;
}

// Allocates before releasing the old block. The caller must fill all dim*dim entries of the
// returned area.
raw_t* ZoneHandle::replaceByNew(uint32_t dim)
{
    SharedZone* zone = SharedZone::allocate(dim);
    zone->hash = dim;
    zone->count = 1;
    release();
    word_ = reinterpret_cast<uintptr_t>(zone);
    return zone->bounds();
}

raw_t* ZoneHandle::prepareWrite()
{
    SharedZone* zone = this->zone();
    // A sole owner writes in place. An interned block leaves the table first, because writing
    // would make its stored hash and bucket wrong.
    if (zone->count <= 1) {
        if (zone->isInterned()) {
            unlinkFromTable(zone);
            zone->hash &= ~kZoneInterned;
        }
        return zone->bounds();
    }
    // Other holders keep the old block, so only this handle's reference is dropped before the
    // copy; the copy starts out uninterned.
    --zone->count;
    uint32_t dim = zone->dim();
    SharedZone* copy = SharedZone::allocate(dim);
    copy->hash = dim;
    copy->count = 1;
    zoneCopyWords(copy->bounds(), zone->bounds(), std::size_t(dim) * dim);
    word_ = reinterpret_cast<uintptr_t>(copy);
    return copy->bounds();
}

void ZoneHandle::intern()
{
    if (isTag()) return;
    SharedZone* q = zone();
    if (q->isInterned()) return;
    // The flag is set before the hash bits are merged in, so the stored word combines flag,
    // dimension and hash.
    q->hash |= kZoneInterned;
    uint32_t dim = q->dim();
    uint32_t words = dim * dim;
    uint32_t hash = base::hashWords(q->bounds(), words, dim);
    q->hash = (q->hash & (kZoneInterned | kZoneDimensionMask)) | (hash & kZoneHashBits);
    base::DoublyLinkedNode** slot = &tableBuckets[hash & tableMaskValue];
    for (base::DoublyLinkedNode* n = *slot; n != nullptr; n = n->next) {
        SharedZone* s = static_cast<SharedZone*>(n);
        // Comparing the whole hash word also checks that the interned flag and the dimension
        // match, before equalWords reads dim*dim entries.
        if (s->hash == q->hash && base::equalWords(s->bounds(), q->bounds(), words)) {
            ++s->count;
            // q was never linked, so its flag is cleared; otherwise free would try to unlink it
            // from a chain it is not in.
            q->hash &= ~kZoneInterned;
            word_ = reinterpret_cast<uintptr_t>(s);
            if (--q->count == 0) SharedZone::free(q);
            return;
        }
    }
    // Pushes q at the head of the bucket and repoints the old head's backLink at q->next.
    q->next = *slot;
    q->backLink = slot;
    if (q->next != nullptr) q->next->backLink = &q->next;
    *slot = q;
    ++tableCount;
    // Rehashes once the count exceeds the mask: with the initial mask 0x7fff, the 32768th interned
    // zone triggers it.
    if (tableCount > tableMaskValue && tableGrowth) {
        base::rehashDoublyLinked(&tableBuckets, &tableMaskValue);
        tableGrowth = tableMaskValue < kLargestMask;
    }
}

void ZoneHandle::copyTo(raw_t* dst, uint32_t dim) const
{
    // An empty zone writes only the empty mark in dst[0]; other entries are left as they are.
    if (isTag()) {
        dst[0] = dbmEmptyMark;
        return;
    }
    zoneCopyWords(dst, bounds(), std::size_t(dim) * dim);
}

// ---- ZoneHandle: tests ----------------------------------------------------------------

bool ZoneHandle::intersectsMatrix(const raw_t* dbm, uint32_t dim) const
{
    // An empty zone intersects nothing and contains no point; the tests below keep that rule.
    return !isTag() && dbmHaveIntersection(bounds(), dbm, dim);
}

bool ZoneHandle::intersects(const ZoneHandle& other) const
{
    if (isTag() || other.isTag()) return false;
    return dbmHaveIntersection(bounds(), other.bounds(), dim());
}

bool ZoneHandle::containsIntPoint(const int32_t* point, uint32_t dim) const
{
    return !isTag() && dbmContainsIntPoint(point, bounds(), dim);
}

bool ZoneHandle::containsIntPointVector(const std::vector<int32_t>& point) const
{
    return !isTag() && dbmContainsIntPoint(point.data(), bounds(), dim());
}

bool ZoneHandle::containsRealPoint(const double* point, uint32_t dim) const
{
    return !isTag() && dbmContainsRealPoint(point, bounds(), dim);
}

bool ZoneHandle::containsRealPointVector(const std::vector<double>& point) const
{
    return !isTag() && dbmContainsRealPoint(point.data(), bounds(), dim());
}

bool ZoneHandle::equalsMatrix(const raw_t* dbm) const
{
    if (isTag()) return false;
    uint32_t d = dim();
    return base::equalWords(bounds(), dbm, std::size_t(d) * d);
}

bool ZoneHandle::equals(const ZoneHandle& other) const
{
    // An equal word means the same block, or the same tag and so the same dimension.
    if (word_ == other.word_) return true;
    if (isTag() || other.isTag()) return false;
    uint32_t d = dim();
    return d == other.dim() && base::equalWords(bounds(), other.bounds(), std::size_t(d) * d);
}

bool ZoneHandle::isSubsetEq(const ZoneHandle& other) const
{
    if (word_ == other.word_) return true;
    if (dim() != other.dim()) return false;
    // An empty zone is a subset of any zone of its own dimension; the dimension test comes first.
    if (isTag()) return true;
    if (other.isTag()) return false;
    return dbmIsSubsetEq(bounds(), other.bounds(), dim());
}

bool ZoneHandle::isStrictSubsetOfMatrix(const raw_t* dbm) const
{
    // An empty zone counts as a strict subset of any matrix.
    return isTag() || dbmRelation(bounds(), dbm, dim()) == dbmSubset;
}

bool ZoneHandle::isStrictSupersetOfMatrix(const raw_t* dbm) const
{
    return !isTag() && dbmRelation(bounds(), dbm, dim()) == dbmSuperset;
}

uint32_t ZoneHandle::relation(const ZoneHandle& other) const
{
    if (word_ == other.word_) return dbmEqual;
    if (dim() != other.dim()) return dbmDifferent;
    if (isTag()) return dbmSubset;
    if (other.isTag()) return dbmSuperset;
    return dbmRelation(bounds(), other.bounds(), dim());
}

uint32_t ZoneHandle::relationWithMatrix(const raw_t* dbm, uint32_t dim) const
{
    // An empty zone is reported as a subset when the dimensions match and as different otherwise.
    if (isTag()) return dim == this->dim() ? dbmSubset : dbmDifferent;
    if (dim != this->dim()) return dbmDifferent;
    return dbmRelation(bounds(), dbm, dim);
}

// ---- ZoneHandle: modifiers ---------------------------------------------------------------

void ZoneHandle::delay()
{
    uint32_t d = dim();
    // With only the reference clock, nothing can be delayed. A shared block that is already
    // unbounded is left shared, without a copy.
    if (d < 2) return;
    if (isShared() && dbmIsUnbounded(bounds(), d)) return;
    dbmDelay(prepareWrite(), d);
}

void ZoneHandle::delayPast()
{
    uint32_t d = dim();
    if (d < 2) return;
    if (!isShared()) {
        dbmDelayPast(prepareWrite(), d, 1);
        return;
    }
    // Finds the first column whose lower-bound entry in row 0 the past operation would lower to
    // the least entry of that column, starting from dbmLeZero. Columns that would keep their value
    // are skipped without copying.
    const raw_t* m = bounds();
    for (uint32_t j = 1; j < d; ++j) {
        if (m[j] > 0) continue;
        raw_t lowest = dbmLeZero;
        for (uint32_t i = 1; i < d; ++i) {
            if (m[i * d + j] < lowest) lowest = m[i * d + j];
        }
        if (lowest == m[j]) continue;
        raw_t* w = prepareWrite();
        w[j] = lowest;
        // Once one column changes, the block is written and dbmDelayPast finishes from the next
        // column, just as the unshared path starts it at column 1.
        if (j + 1 < d) dbmDelayPast(w, d, j + 1);
        return;
    }
}

void ZoneHandle::unconstrainClock(uint32_t k)
{
    uint32_t d = dim();
    assert(k >= 1 && k < d);
    if (isShared()) {
        const raw_t* m = bounds();
        bool same = true;
        for (uint32_t i = 0; i < d && same; ++i) {
            if (i == k) continue;
            // Clock k is already unconstrained when its row is all infinity and each entry of its
            // column equals the same row's entry in column 0.
            same = isInfinity(m[k * d + i]) && m[i * d + k] == m[i * d];
        }
        if (same) return;
    }
    dbmUnconstrainClock(prepareWrite(), d, k);
}

void ZoneHandle::freeUp(uint32_t k)
{
    uint32_t d = dim();
    assert(k < d);
    if (isShared()) {
        const raw_t* m = bounds();
        bool same = true;
        for (uint32_t j = 0; j < d && same; ++j) {
            // Already freed upward when every entry of row k off the diagonal is infinity.
            if (j != k) same = isInfinity(m[k * d + j]);
        }
        if (same) return;
    }
    dbmFreeUp(prepareWrite(), d, k);
}

void ZoneHandle::freeDown(uint32_t k)
{
    uint32_t d = dim();
    assert(k < d);
    if (isShared()) {
        const raw_t* m = bounds();
        bool same = true;
        for (uint32_t i = 0; i < d && same; ++i) {
            // Already freed downward when column k equals column 0 in every other row.
            if (i != k) same = m[i * d + k] == m[i * d];
        }
        if (same) return;
    }
    dbmFreeDown(prepareWrite(), d, k);
}

void ZoneHandle::freeAllUp()
{
    uint32_t d = dim();
    if (isShared() && dbmIsFreedAllUp(bounds(), d)) return;
    dbmFreeAllUp(prepareWrite(), d);
}

void ZoneHandle::freeAllDown()
{
    uint32_t d = dim();
    // A zero result from dbmTestFreedAllDown is taken to mean nothing would change.
    if (isShared() && dbmTestFreedAllDown(bounds(), d) == 0) return;
    dbmFreeAllDown(prepareWrite(), d);
}

void ZoneHandle::updateValue(uint32_t x, int32_t value)
{
    uint32_t d = dim();
    assert(x < d);
    // Predicts the matrix after x := value: x <= value, -x <= -value, and for each other clock i,
    // x - x_i <= value + (0 - x_i), with infinity kept. For example, value 3 and x_i >= 2 give x -
    // x_i <= 1.
    if (isShared()) {
        const raw_t* m = bounds();
        raw_t upper = dbmRawLe(value);
        raw_t lower = dbmRawLe(-value);
        bool same = m[x * d] == upper && m[x] == lower;
        for (uint32_t i = 1; i < d && same; ++i) {
            if (i == x) {
                same = m[x * d + x] == dbmLeZero;
                continue;
            }
            raw_t row = isInfinity(m[i]) ? dbmInfinity : dbmRawAdd(upper, m[i]);
            raw_t column = isInfinity(m[i * d]) ? dbmInfinity : dbmRawAdd(m[i * d], lower);
            same = m[x * d + i] == row && m[i * d + x] == column;
        }
        if (same) return;
    }
    dbmUpdateValue(prepareWrite(), d, x, value);
}

void ZoneHandle::copyClock(uint32_t x, uint32_t y)
{
    uint32_t d = dim();
    assert(x != y && x < d && y < d);
    if (isShared()) {
        const raw_t* m = bounds();
        bool same = true;
        for (uint32_t i = 0; i < d && same; ++i) {
            // After x := y, row x and column x must match row y and column y everywhere except at
            // index x itself.
            if (i != x) same = m[x * d + i] == m[y * d + i] && m[i * d + x] == m[i * d + y];
        }
        if (same) return;
    }
    dbmCopyClock(prepareWrite(), d, x, y);
}

void ZoneHandle::updateClockFrom(uint32_t x, uint32_t y, int32_t value)
{
    uint32_t d = dim();
    assert(x != y && value != 0 && x < d && y < d);
    if (isShared()) {
        const raw_t* m = bounds();
        bool same = true;
        for (uint32_t i = 0; i < d && same; ++i) {
            if (i == x) continue;
            raw_t yi = m[y * d + i];
            raw_t iy = m[i * d + y];
            // For x := y + value, x - x_i is bounded by the y - x_i bound shifted by 2*value in
            // raw form, that is, by value in its constant; the column is shifted the other way.
            raw_t row = isInfinity(yi) ? dbmInfinity : yi + 2 * value;
            raw_t column = isInfinity(iy) ? dbmInfinity : iy - 2 * value;
            same = m[x * d + i] == row && m[i * d + x] == column;
        }
        if (same) return;
    }
    dbmUpdateClock(prepareWrite(), d, x, y, value);
}

void ZoneHandle::updateClock(uint32_t x, uint32_t y, int32_t value)
{
    if (isTag()) return;
    if (x != y) {
        if (value != 0) updateClockFrom(x, y, value);
        else copyClock(x, y);
        return;
    }
    // Assigning a clock to itself with no offset changes nothing. updateClockFrom asserts a
    // nonzero value, so a zero offset goes to copyClock instead.
    if (value == 0) return;
    dbmIncrementClock(prepareWrite(), dim(), x, value);
}

void ZoneHandle::relaxAll()
{
    uint32_t d = dim();
    if (isShared()) {
        const raw_t* m = bounds();
        bool strict = false;
        // Entry 0 is the reference diagonal, and the other diagonal entries are <=0. Any finite
        // strict entry means relaxing would write.
        for (uint32_t t = 1; t < d * d && !strict; ++t) {
            strict = !isInfinity(m[t]) && dbmRawIsStrict(m[t]);
        }
        if (!strict) return;
    }
    dbmRelaxAll(prepareWrite(), d);
}

namespace {

// Runs op on a scratch copy of a shared block: true when the result differs.
template <typename Op>
bool wouldChange(const raw_t* m, uint32_t d, Op op)
{
    // Used where no cheap prediction exists: runs the operation on a d*d scratch copy and compares
    // the result with the shared block.
    zones_detail::ScratchMatrix trial(std::size_t(d) * d);
    zoneCopyWords(trial, m, std::size_t(d) * d);
    op(trial.get());
    return !base::equalWords(trial.get(), m, std::size_t(d) * d);
}

bool lowerBoundExceeds(const raw_t* m, uint32_t i, int32_t bound)
{
    // m[i] bounds 0 - x_i. For bound 5, a constant of -7 (x_i >= 7) is below -5, so the lower
    // bound of x_i is over the bound.
    return dbmRawConstant(m[i]) < -bound;
}

// Whether dbmExtrapolateMax (rows compared with rowBound, columns with
// columnBound; both M for the plain form) writes any entry.
bool extrapolationWrites(const raw_t* m, uint32_t d, const int32_t* rowBound,
                         const int32_t* columnBound)
{
    // Returns true on any of these: a lower bound over its column bound, a column with no clock
    // bound, a finite entry over its row bound, or an entry below minus its column bound.
    if (d < 2) return false;
    for (uint32_t i = 1; i < d; ++i) {
        if (lowerBoundExceeds(m, i, columnBound[i])) return true;
    }
    for (uint32_t i = 1; i < d; ++i) {
        for (uint32_t j = 0; j < d; ++j) {
            if (j == i) continue;
            raw_t b = m[i * d + j];
            if (columnBound[j] == dbmNoClockBound) return true;
            if (!isInfinity(b) && dbmRawConstant(b) > rowBound[i]) return true;
            if (dbmRawConstant(b) < -columnBound[j]) return true;
        }
    }
    return false;
}

bool extrapolationFreeWrites(const raw_t* m, uint32_t d, const int32_t* max)
{
    // Tests only lower bounds and finite row entries against max of the row's clock.
    if (d < 2) return false;
    for (uint32_t i = 1; i < d; ++i) {
        if (lowerBoundExceeds(m, i, max[i])) return true;
        for (uint32_t j = 0; j < d; ++j) {
            raw_t b = m[i * d + j];
            if (j != i && !isInfinity(b) && dbmRawConstant(b) > max[i]) return true;
        }
    }
    return false;
}

bool extrapolationLUWrites(const raw_t* m, uint32_t d, const int32_t* lower, const int32_t* upper)
{
    if (d < 2) return false;
    for (uint32_t i = 1; i < d; ++i) {
        // With at least two clocks, a lower bound of x_i over lower[i] returns true at the first
        // off-diagonal entry of that row.
        bool freed = lowerBoundExceeds(m, i, lower[i]);
        for (uint32_t j = 0; j < d; ++j) {
            if (j == i) continue;
            if (freed) return true;
            if (dbmRawConstant(m[i * d + j]) > lower[i]) return true;
            if (lowerBoundExceeds(m, j, upper[j])) return true;
        }
    }
    for (uint32_t i = 1; i < d; ++i) {
        if (lowerBoundExceeds(m, i, upper[i])) return true;
    }
    return false;
}

}  // namespace

void ZoneHandle::relaxUpClock(uint32_t k)
{
    uint32_t d = dim();
    if (isShared() && !wouldChange(bounds(), d, [&](raw_t* t) { dbmRelaxUpClock(t, d, k); })) {
        return;
    }
    dbmRelaxUpClock(prepareWrite(), d, k);
}

void ZoneHandle::relaxDownClock(uint32_t k)
{
    uint32_t d = dim();
    if (isShared() && !wouldChange(bounds(), d, [&](raw_t* t) { dbmRelaxDownClock(t, d, k); })) {
        return;
    }
    dbmRelaxDownClock(prepareWrite(), d, k);
}

void ZoneHandle::extrapolateMax(const int32_t* max)
{
    uint32_t d = dim();
    // The plain form checks rows and columns against the same max array.
    if (isShared() && !extrapolationWrites(bounds(), d, max, max)) return;
    dbmExtrapolateMax(prepareWrite(), d, max);
}

void ZoneHandle::extrapolateMaxFree(const int32_t* max)
{
    uint32_t d = dim();
    if (isShared() && !extrapolationFreeWrites(bounds(), d, max)) return;
    dbmExtrapolateMaxFree(prepareWrite(), d, max);
}

void ZoneHandle::extrapolateLU(const int32_t* lower, const int32_t* upper)
{
    uint32_t d = dim();
    if (isShared() && !extrapolationLUWrites(bounds(), d, lower, upper)) return;
    dbmExtrapolateLU(prepareWrite(), d, lower, upper);
}

void ZoneHandle::extrapolateLUSimple(const int32_t* lower, const int32_t* upper)
{
    uint32_t d = dim();
    // The simple LU form checks with lower as row bounds and upper as column bounds.
    if (isShared() && !extrapolationWrites(bounds(), d, lower, upper)) return;
    dbmExtrapolateLUSimple(prepareWrite(), d, lower, upper);
}

bool ZoneHandle::constrain(uint32_t i, uint32_t j, raw_t bound)
{
    uint32_t d = dim();
    assert(i < d && j < d);
    const raw_t* m = bounds();
    // A bound no tighter than the current entry changes nothing, so a shared block stays shared.
    if (bound >= m[i * d + j]) return true;
    // Tests the new bound against the opposite entry: x_i - x_j <= -3 together with x_j - x_i <= 2
    // is empty, because <3, the negation of <=-3, is at least <=2.
    if (dbmRawNegate(bound) >= m[j * d + i]) {
        setEmpty(d);
        return false;
    }
    raw_t* w = prepareWrite();
    w[i * d + j] = bound;
    // Only one entry was tightened, so closing through the pair i, j restores the closed form.
    dbmClosePair(w, d, i, j);
    return true;
}

bool ZoneHandle::constrainToValue(uint32_t x, int32_t value)
{
    uint32_t d = dim();
    assert(x < d);
    raw_t upper = dbmRawLe(value);
    raw_t lower = dbmRawLe(-value);
    const raw_t* m = bounds();
    // x == value tightens the upper entry m[x][0] and the lower entry m[0][x]; if neither is
    // tighter, the zone is left as it is.
    if (!(upper < m[x * d]) && !(lower < m[x])) return true;
    raw_t* w = prepareWrite();
    if (upper < w[x * d]) w[x * d] = upper;
    if (lower < w[x]) w[x] = lower;
    // The upper and lower bounds of x must leave a non-empty interval, and closing through the
    // reference clock and through x must succeed; otherwise the zone becomes empty.
    if (dbmRawNegate(w[x * d]) < w[x] && dbmCloseClock(w, d, 0) && dbmCloseClock(w, d, x)) {
        return true;
    }
    setEmpty(d);
    return false;
}

namespace {

template <typename Index>
bool constrainHandle(ZoneHandle& handle, const DbmConstraint* constraints, std::size_t n,
                     Index index)
{
    uint32_t d = handle.dim();
    // A sole owner constrains in place, and on failure the handle becomes the empty tag.
    if (handle.useCount() <= 1) {
        raw_t* w = handle.prepareWrite();
        // dbmConstrainIndexed and dbmConstrainArray differ only in the lookup.
        bool ok = index(w, d);
        if (!ok) handle.setEmpty(d);
        return ok;
    }
    const raw_t* m = handle.bounds();
    // Holds the indices of the constraints that would tighten the shared block; the size is never
    // 0, even when n is 0.
    zones_detail::ScratchWords remembered(n == 0 ? 1 : n);
    std::size_t count = 0;
    for (std::size_t r = 0; r < n; ++r) {
        uint32_t i = index.row(constraints[r]);
        uint32_t j = index.column(constraints[r]);
        raw_t bound = constraints[r].bound;
        // Each constraint is tested against the unchanged shared matrix, so a contradiction with a
        // single entry empties the zone before any copy is made.
        if (bound < m[i * d + j]) {
            if (dbmRawNegate(bound) >= m[j * d + i]) {
                handle.setEmpty(d);
                return false;
            }
            remembered[count++] = uint32_t(r);
        }
    }
    // No constraint is tighter, so the block stays shared.
    if (count == 0) return true;
    raw_t* w = handle.prepareWrite();
    // One tightened entry is closed with dbmClosePair, as in constrain.
    if (count == 1) {
        const DbmConstraint& c = constraints[remembered[0]];
        uint32_t i = index.row(c);
        uint32_t j = index.column(c);
        w[i * d + j] = c.bound;
        dbmClosePair(w, d, i, j);
        return true;
    }
    zones_detail::ScratchWords marks(dbmBitWords(d));
    base::fillWords(marks.get(), dbmBitWords(d), 0u);
    for (std::size_t t = 0; t < count; ++t) {
        const DbmConstraint& c = constraints[remembered[t]];
        uint32_t i = index.row(c);
        uint32_t j = index.column(c);
        // Tested again on the copy, so that of two constraints on one entry the tighter one is
        // kept. Both clocks are marked for dbmCloseMarked.
        if (c.bound < w[i * d + j]) {
            w[i * d + j] = c.bound;
            marks[i >> 5] |= 1u << (i & 31);
            marks[j >> 5] |= 1u << (j & 31);
        }
    }
    if (!dbmCloseMarked(w, d, marks)) {
        handle.setEmpty(d);
        return false;
    }
    return true;
}

struct DirectIndex {
    const DbmConstraint* constraints;
    std::size_t n;
    // Constraint clocks are used directly as matrix indices.
    uint32_t row(const DbmConstraint& c) const { return c.i; }
    uint32_t column(const DbmConstraint& c) const { return c.j; }
    bool operator()(raw_t* w, uint32_t d) const { return dbmConstrainArray(w, d, constraints, n); }
};

struct TableIndex {
    const uint32_t* table;
    const DbmConstraint* constraints;
    std::size_t n;
    // Constraint clocks are mapped through table to matrix indices, as dbmConstrainIndexed is
    // given the same table.
    uint32_t row(const DbmConstraint& c) const { return table[c.i]; }
    uint32_t column(const DbmConstraint& c) const { return table[c.j]; }
    bool operator()(raw_t* w, uint32_t d) const
    {
        return dbmConstrainIndexed(w, d, table, constraints, n);
    }
};

}  // namespace

bool ZoneHandle::constrainArray(const DbmConstraint* constraints, std::size_t n)
{
    return constrainHandle(*this, constraints, n, DirectIndex{constraints, n});
}

bool ZoneHandle::constrainIndexed(const uint32_t* clockIndex, const DbmConstraint* constraints,
                                  std::size_t n)
{
    return constrainHandle(*this, constraints, n, TableIndex{clockIndex, constraints, n});
}

void ZoneHandle::uniteWithMatrix(const raw_t* dbm, uint32_t dim)
{
    if (dim < 2) return;
    if (isShared()) {
        const raw_t* m = bounds();
        uint32_t last = dim * dim - 1;
        uint32_t t = 1;
        while (t < last && dbm[t] <= m[t]) ++t;
        if (t == last) return;
    }
    dbmConvexUnion(prepareWrite(), dbm, dim);
}

void ZoneHandle::convexUnionMatrix(const raw_t* dbm)
{
    // Union with an empty zone: the result is dbm itself.
    if (isTag()) {
        assignMatrix(dbm, dim());
        return;
    }
    uniteWithMatrix(dbm, dim());
}

void ZoneHandle::convexUnion(const ZoneHandle& other)
{
    // An empty other adds nothing. An empty this takes other's handle and shares its block.
    if (other.isTag()) return;
    if (isTag()) {
        *this = other;
        return;
    }
    uniteWithMatrix(other.bounds(), dim());
}

uint32_t ZoneHandle::intersectStep(const raw_t* dbm, uint32_t dim)
{
    if (isShared()) {
        uint32_t r = dbmRelation(bounds(), dbm, dim);
        // Returns 1 when this strictly includes dbm, so the caller replaces the zone by dbm. A
        // result of 0 means the zone is already final.
        if (r == dbmSuperset) return 1;
        // Equal or subset: the intersection is this zone unchanged.
        if (r != dbmDifferent) return 0;
        // Unrelated zones are tested for a common point first, so an empty result never copies the
        // block.
        if (!dbmHaveIntersection(bounds(), dbm, dim)) {
            setEmpty(dim);
            return 0;
        }
    }
    if (!dbmIntersect(prepareWrite(), dbm, dim)) setEmpty(dim);
    return 0;
}

void ZoneHandle::intersectMatrix(const raw_t* dbm)
{
    if (isTag()) return;
    uint32_t d = dim();
    // Builds a fresh, uninterned block holding dbm.
    if (intersectStep(dbm, d) == 1) *this = fromMatrix(dbm, d);
}

void ZoneHandle::intersect(const ZoneHandle& other)
{
    if (isTag()) return;
    if (other.isTag()) {
        setEmpty();
        return;
    }
    // Shares other's block instead of copying it.
    if (intersectStep(other.bounds(), dim()) == 1) *this = other;
}

void ZoneHandle::assignMatrix(const raw_t* dbm, uint32_t dim)
{
    // Same dimension: an equal matrix is a no-op; otherwise the matrix is written through
    // copy-on-write.
    if (!isTag() && this->dim() == dim) {
        std::size_t words = std::size_t(dim) * dim;
        if (base::equalWords(bounds(), dbm, words)) return;
        zoneCopyWords(prepareWrite(), dbm, words);
        return;
    }
    // Empty or of another dimension: a new block of dimension dim replaces the old one.
    zoneCopyWords(replaceByNew(dim), dbm, std::size_t(dim) * dim);
}

void ZoneHandle::setZero()
{
    uint32_t d = dim();
    std::size_t words = std::size_t(d) * d;
    if (isTag()) {
        // Dimension 1 reuses the shared one-dimensional zone.
        if (d == 1) *this = oneDimensional();
        else base::fillWords(replaceByNew(d), words, dbmLeZero);
        return;
    }
    if (isShared()) {
        // A differsFrom result of 0 is taken as every entry already being <=0. Otherwise
        // replaceByNew is used rather than prepareWrite, since the old entries would be
        // overwritten anyway.
        if (base::differsFrom(bounds(), words, dbmLeZero) == 0) return;
        base::fillWords(replaceByNew(d), words, dbmLeZero);
        return;
    }
    base::fillWords(prepareWrite(), words, dbmLeZero);
}

void ZoneHandle::setInit()
{
    uint32_t d = dim();
    if (isTag()) {
        if (d == 1) *this = oneDimensional();
        else dbmInit(replaceByNew(d), d);
        return;
    }
    if (isShared()) {
        // An already initial shared zone is kept; otherwise a new block is built without copying
        // the old one.
        if (dbmIsInitial(bounds(), d)) return;
        dbmInit(replaceByNew(d), d);
        return;
    }
    dbmInit(prepareWrite(), d);
}

void ZoneHandle::resize(const int32_t* map, uint32_t newDim)
{
    if (isTag()) {
        setEmpty(newDim);
        return;
    }
    if (newDim < 2) {
        *this = oneDimensional();
        return;
    }
    // The old handle stays alive in old while the new block is filled from it, and is released
    // when it goes out of scope.
    ZoneHandle old = std::move(*this);
    SharedZone* zone = SharedZone::allocate(newDim);
    zone->hash = newDim;
    zone->count = 1;
    dbmShrinkExpandCopy(zone->bounds(), old.bounds(), newDim, old.dim(), map);
    *this = adopt(zone);
}

void ZoneHandle::changeClocks(const uint32_t* sourceBits, const uint32_t* resultBits,
                              std::size_t words, uint32_t* table)
{
    // Equal clock sets change nothing, and table is left unwritten.
    if (base::equalWords(sourceBits, resultBits, words)) return;
    uint32_t n = 0;
    for (std::size_t w = 0; w < words; ++w) n += uint32_t(__builtin_popcount(resultBits[w]));
    if (isTag()) {
        base::indexSetBits(resultBits, words, table);
        setEmpty(n);
        return;
    }
    if (n < 2) {
        *this = oneDimensional();
        // Only the reference clock remains, at index 0.
        table[0] = 0;
        return;
    }
    ZoneHandle old = std::move(*this);
    SharedZone* zone = SharedZone::allocate(n);
    zone->hash = n;
    zone->count = 1;
    dbmShrinkExpand(old.bounds(), zone->bounds(), old.dim(), sourceBits, resultBits, words, table);
    *this = adopt(zone);
}

bool ZoneHandle::chooseClockValues(double* point, uint8_t* flags) const
{
    assert(!isTag());
    uint32_t d = dim();
    const raw_t* m = bounds();
    point[0] = 0;
    for (uint32_t i = 1; i < d; ++i) {
        // With flags, only clocks whose flag is nonzero are chosen. A zero flag marks a clock
        // whose point value is already fixed, and that value narrows the others.
        if (flags != nullptr && flags[i] == 0) continue;
        long double upper = dbmRawConstant(m[i * d]);
        bool upperStrict = dbmRawIsStrict(m[i * d]);
        long double lower = -static_cast<long double>(dbmRawConstant(m[i]));
        bool lowerStrict = dbmRawIsStrict(m[i]);
        if (flags != nullptr) {
            for (uint32_t j = 1; j < d; ++j) {
                if (flags[j] != 0) continue;
                // A fixed clock j gives x_i <= point[j] + m[i][j] and x_i >= point[j] - m[j][i].
                // long double keeps these sums exact over the int range.
                long double u = point[j] + static_cast<long double>(dbmRawConstant(m[i * d + j]));
                if (u < upper) {
                    upper = u;
                    upperStrict = dbmRawIsStrict(m[i * d + j]);
                }
                long double l = point[j] - static_cast<long double>(dbmRawConstant(m[j * d + i]));
                if (l > lower) {
                    lower = l;
                    lowerStrict = dbmRawIsStrict(m[j * d + i]);
                }
            }
        }
        long double value;
        // Takes a closed integer lower bound as it is. Otherwise takes the next integer above
        // lower if it fits under upper; failing that, the midpoint when upper is strict, else
        // upper. For example, 2 < x < 3 gives c = 3, which a strict upper of 3 rejects, so the
        // choice is 2.5.
        if (!lowerStrict && std::floor(lower) == lower) {
            value = lower;
        } else {
            long double c = std::floor(lower + 1);
            if (c < upper || (c == upper && !upperStrict)) value = c;
            else if (upperStrict) value = (upper + lower) * 0.5L;
            else value = upper;
        }
        point[i] = static_cast<double>(value);
        // The chosen clock becomes fixed, so later clocks are narrowed by it.
        if (flags != nullptr) flags[i] = 0;
    }
    // Without flags each clock is chosen from its own bounds alone, so the final test can fail.
    return dbmContainsRealPoint(point, m, d);
}

void ZoneHandle::getClockValuation(double* point, uint8_t* flags) const
{
    // Throws out_of_range for an empty zone, or when the chosen point lies outside the zone.
    if (isTag() || !chooseClockValues(point, flags)) throw std::out_of_range("Clock valuation");
}
