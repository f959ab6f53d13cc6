// Inside the diagram package: node layout, stores, unique tables, caches and
// the package state shared by its source files. Not for users of the package.
//
// Every node starts with a 16-byte header {next in its unique-table chain,
// info word, interval count}. The info word holds the level in bits 0-19, the
// reference count in bits 20-29 and two flags: bit 30 marks nodes visited by
// the counting walks, bit 31 marks dead nodes; a free node is marked dead on
// the terminal level (freeInfo). A live node holds one reference
// on each of its children, whatever its own count; a dead node (released to
// count 0) holds none. A live node with count 0 is unreferenced: it was just
// made, or a temporary reference on it was dropped; a collection kills such
// nodes before it frees the dead ones, so only nodes reachable from a counted
// reference survive it. Boolean nodes continue with {low, high}; clock nodes
// with n child words followed by n 32-bit upper bounds, so that the key of a
// clock node is one contiguous block of 3n 32-bit words.
//
// Nodes live on pages of 64 KiB aligned to 64 KiB, whose first two words are
// the next page of the store and the store itself: the store of a node is
// found by clearing the low 16 bits of its address. A store whose nodes do not
// fit on one such page uses larger pages, still aligned, of one node each, so
// that the node's address still lies in the first 64 KiB of its page.
#ifndef KELVOR_CDD_KERNEL_H
#define KELVOR_CDD_KERNEL_H

#include "base/pages.h"
#include "cdd/cdd.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

namespace cdd_detail {

struct Node {
    Node* next;
    uint32_t info;
    uint32_t intervals;  // 0 for a boolean node or the terminal
};

constexpr uint32_t levelMask = 0xfffff;
constexpr uint32_t countShift = 20;
constexpr uint32_t countMask = 0x3ffu << countShift;
constexpr uint32_t countOne = 1u << countShift;
constexpr uint32_t markFlag = 1u << 30;
constexpr uint32_t deadFlag = 1u << 31;
// The info word of a free node: dead, on no level (no node in use has it).
constexpr uint32_t freeInfo = deadFlag | levelMask;
constexpr std::size_t pageBytes = 65536;
constexpr std::size_t pageHeaderBytes = 16;

// A node word folded to 32 bits for the hash functions.
inline uint32_t foldWord(CDDRef w) { return uint32_t(w) ^ uint32_t(uint64_t(w) >> 32); }
inline Node* nodeOf(CDDRef a) { return reinterpret_cast<Node*>(a & ~CDDRef(1)); }
inline CDDRef wordOf(const Node* n) { return reinterpret_cast<CDDRef>(n); }
inline CDDRef complementOf(CDDRef a) { return a & 1; }
inline uint32_t levelOf(const Node* n) { return n->info & levelMask; }
inline uint32_t levelOf(CDDRef a) { return levelOf(nodeOf(a)); }
inline uint32_t countOf(const Node* n) { return (n->info & countMask) >> countShift; }
inline bool isDead(const Node* n) { return (n->info & deadFlag) != 0; }

inline CDDRef* boolChildren(Node* n) { return reinterpret_cast<CDDRef*>(n + 1); }
inline CDDRef* clockChildren(Node* n) { return reinterpret_cast<CDDRef*>(n + 1); }
inline int32_t* clockBounds(Node* n)
{
    return reinterpret_cast<int32_t*>(clockChildren(n) + n->intervals);
}
inline std::size_t clockKeyBytes(uint32_t n) { return 12 * std::size_t(n); }
inline std::size_t clockNodeBytes(uint32_t n)
{
    return (sizeof(Node) + clockKeyBytes(n) + 7) & ~std::size_t(7);
}

struct UniqueTable {
    uint32_t level = 0;
    uint32_t dead = 0;
    uint32_t nodes = 0;
    uint32_t limit = 1024;
    uint32_t shift = 24;
    std::vector<Node*> buckets;  // chains in descending key order, null-ended
};

struct NodeStore {
    uint32_t nodeSize = 0;
    uint32_t intervals = 0;  // 0: the boolean store
    uint32_t freeCount = 0;
    uint32_t pages = 0;
    uint32_t total = 0;
    uint32_t dead = 0;
    uint32_t collections = 0;
    uint32_t collectionTime = 0;
    std::size_t pageSize = pageBytes;
    Node* freeList = nullptr;
    void* pageList = nullptr;
    std::vector<std::unique_ptr<UniqueTable>> tables;  // by level, made on use

    uint32_t live() const { return total - freeCount - dead; }
    ~NodeStore();
};

// The store owning a node (never the terminal).
inline NodeStore* storeOf(const Node* n)
{
    auto page = reinterpret_cast<void* const*>(reinterpret_cast<CDDRef>(n) & ~CDDRef(0xffff));
    return static_cast<NodeStore*>(page[1]);
}

// Entry of the three 16-byte caches (apply, replace, quantification): a is 0
// in an empty entry; b is 0 or a node word.
struct CacheEntry {
    CDDRef result;
    CDDRef a;
    CDDRef b;
    uint32_t op;
};

// Entry of the clock elimination cache.
struct ElimEntry {
    CDDRef result;
    CDDRef a;
    uint32_t tag;
    uint32_t clock;
    int32_t lower;
    int32_t upper;
};

// The caches are zeroed pages mapped with the first page of nodes (an empty
// entry is all zero bits), so a cache costs nothing until an operation writes
// to it. Most models never use the diagrams, and the model checker starts the
// package again for every build; a block from the heap would be cleared (and
// its pages faulted in) at every start.
template <typename Entry>
using ZeroedCache = base::ZeroedPages<Entry>;

struct Package {
    bool running = false;
    uint32_t maxIntervals = 0;
    uint32_t width = 0;
    std::vector<CDDLevelInfo> levels;
    std::vector<uint32_t> pairLevels;  // index i(i-1)/2 + j
    std::unique_ptr<NodeStore> boolStore;
    std::vector<std::unique_ptr<NodeStore>> clockStores;  // by interval count
    ZeroedCache<CacheEntry> applyCache;
    ZeroedCache<CacheEntry> replaceCache;
    ZeroedCache<CacheEntry> quantCache;
    ZeroedCache<ElimEntry> elimCache;
    uint32_t cacheSize = 0;
    std::vector<CDDPair> workStack;  // grows; regions are addressed by index
    std::size_t workTop = 0;
    std::vector<Node*> walkStack;  // scratch of the release and revive walks
    std::vector<uint32_t> key;     // scratch key of cddMakeClockNode
    int lastOp = 0;
    uint32_t opCount = 0;  // tags replace and quantification entries
    bool replaceWritten = false;
    CDDGcHook gcHook = nullptr;
    CDDRehashHook rehashHook = nullptr;
    CDDPreGcHook preGcHook = nullptr;
    void* userData = nullptr;
    uint32_t collections = 0;
    uint32_t collectionTime = 0;
    uint32_t rehashes = 0;
    uint32_t rehashTime = 0;
    // Work of the reductions so far: nodes reduced on a path plus bounds the
    // path's closure changed (for tests that bound it).
    uint64_t reductionSteps = 0;
    // The step count past which reductions are refused (CDDReductionLimit).
    uint64_t reductionStop = ~uint64_t(0);
    // Reductions keep results that do not depend on the path from this many
    // clocks on (below, looking them up costs more than walking again).
    uint32_t freshReductionWidth = 32;
};

extern Package pkg;
extern Node terminal;

inline bool isTerminal(CDDRef a) { return nodeOf(a) == &terminal; }

// References. addRef revives a dead node first. dropRef drops a temporary
// reference on a node that is part of a result being built: it never kills,
// so an unreferenced node stays usable until the next collection. releaseRef
// drops a reference like cddRelease: the last one kills the node.
void addRef(CDDRef a);
void dropRef(CDDRef a);
void releaseRef(CDDRef a);

// Work stack regions: push above the current top; a caller that pushed pairs
// from base pops them with popTo(base) after use.
inline std::size_t workTop() { return pkg.workTop; }
void pushPair(CDDRef child, int32_t bound);
inline CDDPair* workPairs(std::size_t base) { return pkg.workStack.data() + base; }
inline void popTo(std::size_t base) { pkg.workTop = base; }

// Makes the clock node of the pairs from base to the top of the work stack,
// moving the first child's complement onto the result, then drops the
// temporary references held on the collected children and pops the region.
CDDRef finishClockNode(uint32_t level, std::size_t base);

CDDRef applyRec(CDDRef a, CDDRef b, int op);

// The apply cache entry for a op b, a >= b as words.
inline CacheEntry& applyCacheEntry(CDDRef a, CDDRef b, int op)
{
    uint32_t index =
        ((uint32_t(op) + foldWord(b)) * 0xc00005u + foldWord(a)) * 4256249u % pkg.cacheSize;
    return pkg.applyCache[index];
}
// The cached result of a op b (a >= b as words), or 0 when not cached.
inline CDDRef cachedApply(CDDRef a, CDDRef b, int op)
{
    const CacheEntry& e = applyCacheEntry(a, b, op);
    return e.a == a && e.b == b && e.op == uint32_t(op) ? e.result : 0;
}

// The intervals of a node word on its own clock level, complement applied.
struct IntervalView {
    const CDDRef* children;
    const int32_t* bounds;
    uint32_t n;
    CDDRef complement;
    CDDRef child(uint32_t k) const { return children[k] ^ complement; }
};
inline IntervalView intervalsOf(CDDRef a)
{
    Node* n = nodeOf(a);
    return IntervalView{clockChildren(n), clockBounds(n), n->intervals, complementOf(a)};
}

// Calls f with every child word of a node (the terminal has none).
template <typename F>
void forEachChild(Node* n, F f)
{
    if (n == &terminal) return;
    if (n->intervals == 0) {
        f(boolChildren(n)[0]);
        f(boolChildren(n)[1]);
    } else {
        CDDRef* c = clockChildren(n);
        for (uint32_t k = 0; k < n->intervals; ++k) f(c[k]);
    }
}

// The low and high cofactors of x at a boolean level: its children when x
// sits on that level, else x itself.
inline void cofactors(CDDRef x, uint32_t level, CDDRef& low, CDDRef& high)
{
    if (levelOf(x) == level) {
        low = boolChildren(nodeOf(x))[0] ^ complementOf(x);
        high = boolChildren(nodeOf(x))[1] ^ complementOf(x);
    } else {
        low = high = x;
    }
}

// A counted reference inside the package. Its release kills an intermediate
// diagram that nothing else holds, so that collections see it as dead.
class Held {
public:
    explicit Held(CDDRef a) : word_(a) { addRef(a); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() { releaseRef(word_); }
    Held& operator=(CDDRef a)
    {
        addRef(a);
        releaseRef(word_);
        word_ = a;
        return *this;
    }
    operator CDDRef() const { return word_; }
    // Gives up the word together with its reference.
    CDDRef keep()
    {
        CDDRef a = word_;
        word_ = cddFalse;
        return a;
    }

private:
    CDDRef word_;
};

// The end of a top-level operation: releases the references it took on its
// operands while its result r (on which it holds one reference) stays
// protected, then drops that reference without killing r. The caller gets r
// live and unreferenced; an operand that nothing else holds dies.
inline CDDRef handBack(CDDRef r, std::initializer_list<CDDRef> operands)
{
    for (CDDRef a : operands) releaseRef(a);
    dropRef(r);
    return r;
}

// Clears the entries of the caches that name a node with count 0.
void clearDeadCacheEntries();
// Runs a collection now, whatever the stores' fill (for tests).
void collectAllNow();

}  // namespace cdd_detail

#endif
