// The package core: start and stop, levels, node stores, unique tables,
// reference counts, collection and rehashing.
#include "cdd/kernel.h"


#include "base/stack_room.h"
#include "base/words.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

namespace cdd_detail {

Package pkg;
Node terminal = {nullptr, cddTerminalLevel | countMask, 0};

namespace {

uint32_t microseconds() { return uint32_t(uint64_t(std::clock()) * 1000000u / CLOCKS_PER_SEC); }

uint32_t hashBool(CDDRef low, CDDRef high)
{
    return (foldWord(low) * 0xc00005u + foldWord(high)) * 4256249u;
}

uint32_t hashKey(const void* key, uint32_t n)
{
    return base::hashWords(static_cast<const uint32_t*>(key), 3 * std::size_t(n), n);
}

uint32_t hashNode(NodeStore* s, Node* n)
{
    if (s->intervals == 0) return hashBool(boolChildren(n)[0], boolChildren(n)[1]);
    return hashKey(clockChildren(n), n->intervals);
}

UniqueTable* tableOf(NodeStore* s, uint32_t level)
{
    if (s->tables.size() <= level)
        s->tables.resize(std::max<std::size_t>(level + 1, pkg.levels.size()));
    auto& t = s->tables[level];
    if (!t) {
        // Made whole before it is installed: a failed allocation leaves none.
        std::unique_ptr<UniqueTable> made(new UniqueTable);
        made->level = level;
        made->buckets.assign(256, nullptr);
        t = std::move(made);
    }
    return t.get();
}

NodeStore* makeStore(uint32_t intervals, uint32_t nodeSize)
{
    auto s = new NodeStore;
    s->intervals = intervals;
    s->nodeSize = nodeSize;
    if (nodeSize > pageBytes - pageHeaderBytes) {
        // One node per page; the node stays within the page's first 64 KiB.
        s->pageSize = (pageHeaderBytes + nodeSize + pageBytes - 1) & ~(pageBytes - 1);
    }
    return s;
}

NodeStore* clockStore(uint32_t n)
{
    if (pkg.clockStores.size() <= n) pkg.clockStores.resize(n + 1);
    auto& s = pkg.clockStores[n];
    if (!s) s.reset(makeStore(n, uint32_t(clockNodeBytes(n))));
    return s.get();
}

// A cache of n empty entries, or null when memory is short.
template <typename Entry>
ZeroedCache<Entry> zeroedCache(uint32_t n)
{
    return base::zeroedPages<Entry>(n);
}

// Maps the caches when the package makes its first node: every cached
// operation has a node among its operands, and a package that never makes
// one (most models never use the diagrams) costs no mapping at all.
void mapCaches()
{
    pkg.applyCache = zeroedCache<CacheEntry>(pkg.cacheSize);
    pkg.replaceCache = zeroedCache<CacheEntry>(pkg.cacheSize);
    pkg.quantCache = zeroedCache<CacheEntry>(pkg.cacheSize);
    pkg.elimCache = zeroedCache<ElimEntry>(pkg.cacheSize);
    if (!pkg.applyCache || !pkg.replaceCache || !pkg.quantCache || !pkg.elimCache) {
        pkg.applyCache.reset();
        pkg.replaceCache.reset();
        pkg.quantCache.reset();
        pkg.elimCache.reset();
        throw std::bad_alloc();
    }
}

void addPage(NodeStore* s)
{
    if (!pkg.applyCache) mapCaches();
    void* page = nullptr;
    if (posix_memalign(&page, pageBytes, s->pageSize) != 0) throw std::bad_alloc();
    auto header = static_cast<void**>(page);
    header[0] = s->pageList;
    header[1] = s;
    s->pageList = page;
    s->pages++;
    uint32_t count = uint32_t((s->pageSize - pageHeaderBytes) / s->nodeSize);
    char* first = static_cast<char*>(page) + pageHeaderBytes;
    // Linked in address order: the lowest node is handed out first.
    for (uint32_t k = count; k-- > 0;) {
        auto n = reinterpret_cast<Node*>(first + std::size_t(k) * s->nodeSize);
        n->next = s->freeList;
        n->info = freeInfo;
        n->intervals = s->intervals;
        s->freeList = n;
    }
    s->total += count;
    s->freeCount += count;
}

void markDead(Node* n)
{
    n->info |= deadFlag;
    NodeStore* s = storeOf(n);
    s->dead++;
    tableOf(s, levelOf(n))->dead++;
}

void markLive(Node* n)
{
    n->info &= ~deadFlag;
    NodeStore* s = storeOf(n);
    s->dead--;
    tableOf(s, levelOf(n))->dead--;
}

// The child walk of kill uses the package's scratch stack while it can
// grow. Releasing runs where no memory may be asked for (destructors, and
// the unwinding after a failed allocation), so when the stack cannot grow
// the walk goes on below that node by recursion instead: the depth is at
// most the levels on one path, since every child sits on a lower level.
// Where the machine stack has no room left either, the walk stops: the
// nodes below keep the references the node holds on them, so that they live
// (unreachable, never wrongly freed) until the package stops.
template <typename Step>
void walkFrom(Node* n, Step step);

// Walks below n, which has room on the stack.
template <typename Step>
void walkBelow(Node* n, Step step)
{
    auto& stack = pkg.walkStack;
    std::size_t bottom = stack.size();
    stack.push_back(n);  // never grows: the caller made room for one
    while (stack.size() > bottom) {
        Node* x = stack.back();
        stack.pop_back();
        forEachChild(x, [&](CDDRef c) {
            Node* cn = nodeOf(c);
            if (!step(cn)) return;
            try {
                stack.push_back(cn);
            } catch (const std::bad_alloc&) {
                walkFrom(cn, step);
            }
        });
    }
}

// Room on the scratch stack for a walk's first node; when there is none the
// walk goes down by recursion with nothing pushed.
bool roomForOne()
{
    auto& stack = pkg.walkStack;
    if (stack.size() < stack.capacity()) return true;
    try {
        stack.reserve(std::max<std::size_t>(64, 2 * stack.capacity()));
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

template <typename Step>
void walkFrom(Node* n, Step step)
{
    if (roomForOne()) {
        walkBelow(n, step);
    } else if (base::hasStackRoom()) {
        forEachChild(n, [&](CDDRef c) {
            Node* cn = nodeOf(c);
            if (step(cn)) walkFrom(cn, step);
        });
    }
}

// n is live with count 0: it becomes dead and drops its children, iteratively.
// A node changes state when it is walked, so a child shared by several
// intervals is walked once. Needs no memory.
void kill(Node* n)
{
    markDead(n);
    walkFrom(n, [](Node* cn) {
        uint32_t count = countOf(cn);
        if (count == cddMaxReferences) return false;
        assert(count > 0 && !isDead(cn));
        cn->info -= countOne;
        if (count != 1) return false;
        markDead(cn);
        return true;
    });
}

// n is dead: it and every dead node that dead nodes reach from it become
// live and take their references on their children again. The nodes are
// found first, each losing its dead flag as it is found so that a shared
// one is found once; when the scratch stack cannot hold them all, the flags
// come back and std::bad_alloc leaves everything as it was. Only then do
// the counts change, which needs no memory and no recursion.
void revive(Node* n)
{
    auto& found = pkg.walkStack;
    const std::size_t bottom = found.size();
    auto take = [&found](Node* x) {
        found.push_back(x);
        x->info &= ~deadFlag;
    };
    try {
        take(n);
        for (std::size_t k = bottom; k < found.size(); ++k) {
            forEachChild(found[k], [&](CDDRef c) {
                if (isDead(nodeOf(c))) take(nodeOf(c));
            });
        }
    } catch (const std::bad_alloc&) {
        for (std::size_t k = bottom; k < found.size(); ++k) found[k]->info |= deadFlag;
        found.resize(bottom);
        throw;
    }
    for (std::size_t k = bottom; k < found.size(); ++k) {
        Node* x = found[k];
        x->info |= deadFlag;
        markLive(x);
        forEachChild(x, [](CDDRef c) {
            Node* cn = nodeOf(c);
            if (countOf(cn) != cddMaxReferences) cn->info += countOne;
        });
    }
    found.resize(bottom);
}

std::vector<NodeStore*> allStores()
{
    std::vector<NodeStore*> stores;
    if (pkg.boolStore) stores.push_back(pkg.boolStore.get());
    for (auto& s : pkg.clockStores)
        if (s) stores.push_back(s.get());
    return stores;
}

// Calls f with every node on the pages of a store, free ones included.
template <typename F>
void forEachSlot(NodeStore* s, F f)
{
    const uint32_t count = uint32_t((s->pageSize - pageHeaderBytes) / s->nodeSize);
    for (void* page = s->pageList; page; page = static_cast<void**>(page)[0]) {
        char* first = static_cast<char*>(page) + pageHeaderBytes;
        for (uint32_t k = 0; k < count; ++k)
            f(reinterpret_cast<Node*>(first + std::size_t(k) * s->nodeSize));
    }
}

// Takes a dead node out of its unique-table chain.
void unlink(NodeStore* s, Node* n)
{
    UniqueTable* t = s->tables[levelOf(n)].get();
    Node** p = &t->buckets[hashNode(s, n) >> t->shift];
    while (*p != n) p = &(*p)->next;
    *p = n->next;
    t->nodes--;
    t->dead--;
}

// A dead node may still be the child of a dead node in another store, which a
// later lookup could revive; so every collection frees the dead nodes of all
// stores together, after killing the unreferenced live ones. Killing walks
// the pages, not the unique tables: a diagram over many clocks has a table
// for each of its many levels, mostly with few nodes, and a collection costs
// what the nodes cost. Freeing sweeps only the tables with dead nodes.
void collect()
{
    if (pkg.preGcHook) pkg.preGcHook();
    uint32_t start = microseconds();
    std::vector<NodeStore*> stores = allStores();
    for (NodeStore* s : stores)
        forEachSlot(s, [](Node* n) {
            if (n->info != freeInfo && countOf(n) == 0 && !isDead(n)) kill(n);
        });
    clearDeadCacheEntries();
    uint32_t cacheTime = microseconds() - start;
    pkg.collectionTime += cacheTime;
    for (NodeStore* s : stores) {
        if (s->dead == 0) continue;
        uint32_t storeStart = microseconds();
        auto release = [s](Node* n) {
            assert(isDead(n) && countOf(n) == 0);
            n->info = freeInfo;
            n->next = s->freeList;
            s->freeList = n;
        };
        // A table whose dead nodes are many for its buckets is swept along
        // its chains (no hashing); the dead nodes of the others are found on
        // the pages and unlinked one by one, each hashed to find its chain.
        uint32_t scattered = 0;
        for (auto& t : s->tables) {
            if (!t || t->dead == 0) continue;
            if (t->buckets.size() > std::size_t(t->dead) * 8) {
                scattered += t->dead;
                continue;
            }
            for (Node*& chain : t->buckets)
                for (Node** p = &chain; *p;) {
                    Node* n = *p;
                    if (!isDead(n)) {
                        p = &n->next;
                        continue;
                    }
                    *p = n->next;
                    release(n);
                }
            t->nodes -= t->dead;
            t->dead = 0;
        }
        if (scattered != 0)
            forEachSlot(s, [s, &release](Node* n) {
                if (n->info == freeInfo || !isDead(n)) return;
                unlink(s, n);
                release(n);
            });
        uint32_t time = microseconds() - storeStart;
        s->collections++;
        s->collectionTime += time;
        pkg.collectionTime += time;
        pkg.collections++;
        s->freeCount += s->dead;
        s->dead = 0;
        if (pkg.gcHook) {
            CDDGcReport r{s->total, s->freeCount, time, pkg.collections, pkg.collectionTime};
            pkg.gcHook(&r);
        }
    }
}

// Takes a free node; true in collected when a collection ran first.
Node* allocate(NodeStore* s, bool& collected)
{
    collected = false;
    if (!s->freeList) {
        // A store of one node per page would otherwise collect on nearly
        // every allocation.
        bool fewPages = s->pageSize > pageBytes && s->total < 16;
        if (!fewPages && uint64_t(s->dead) * 100 > uint64_t(s->total) * 20) {
            collect();
            collected = true;
        }
        if (!s->freeList) addPage(s);
    }
    Node* n = s->freeList;
    s->freeList = n->next;
    s->freeCount--;
    return n;
}

void rehash(NodeStore* s, UniqueTable* t)
{
    uint32_t start = microseconds();
    assert(t->shift > 0);
    std::vector<Node*> buckets(t->buckets.size() * 2, nullptr);  // before any change
    t->limit *= 2;
    t->shift -= 1;
    for (std::size_t i = 0; i < t->buckets.size(); ++i) {
        Node** tail[2] = {&buckets[2 * i], &buckets[2 * i + 1]};
        for (Node* n = t->buckets[i]; n;) {
            Node* next = n->next;
            uint32_t bucket = hashNode(s, n) >> t->shift;
            assert(bucket / 2 == i);
            Node**& end = tail[bucket & 1];
            *end = n;
            end = &n->next;
            n = next;
        }
        *tail[0] = nullptr;
        *tail[1] = nullptr;
    }
    t->buckets.swap(buckets);
    uint32_t time = microseconds() - start;
    pkg.rehashTime += time;
    pkg.rehashes++;
    if (pkg.rehashHook) {
        CDDRehashReport r{
            t->level,      uint32_t(t->buckets.size()), t->nodes, t->limit, pkg.rehashes, time,
            pkg.rehashTime};
        pkg.rehashHook(&r);
    }
}

bool countIsZero(CDDRef w) { return !isTerminal(w) && countOf(nodeOf(w)) == 0; }

void clearEntries(CacheEntry* cache)
{
    if (!cache) return;
    for (uint32_t k = 0; k < pkg.cacheSize; ++k) {
        CacheEntry& e = cache[k];
        if (e.a && (countIsZero(e.a) || countIsZero(e.result) || (e.b && countIsZero(e.b))))
            e.a = 0;
    }
}

}  // namespace

NodeStore::~NodeStore()
{
    for (void* page = pageList; page;) {
        void* next = static_cast<void**>(page)[0];
        std::free(page);
        page = next;
    }
}

void clearDeadCacheEntries()
{
    clearEntries(pkg.applyCache.get());
    // Only renaming fills a cache besides apply: quantification works per
    // path, so its two caches stay empty and need no clearing.
    if (pkg.replaceWritten) clearEntries(pkg.replaceCache.get());
}

void collectAllNow() { collect(); }

void addRef(CDDRef a)
{
    Node* n = nodeOf(a);
    if (isDead(n)) revive(n);
    if (countOf(n) != cddMaxReferences) n->info += countOne;
}

void dropRef(CDDRef a)
{
    Node* n = nodeOf(a);
    uint32_t count = countOf(n);
    if (count == cddMaxReferences) return;
    assert(count > 0);
    n->info -= countOne;
}

void releaseRef(CDDRef a)
{
    Node* n = nodeOf(a);
    uint32_t count = countOf(n);
    if (count == cddMaxReferences) return;
    assert(count > 0);
    n->info -= countOne;
    if (count == 1) kill(n);
}

void pushPair(CDDRef child, int32_t bound)
{
    if (pkg.workTop == pkg.workStack.size())
        pkg.workStack.resize(std::max<std::size_t>(16, 2 * pkg.workStack.size()));
    pkg.workStack[pkg.workTop++] = CDDPair{child, bound};
}

CDDRef finishClockNode(uint32_t level, std::size_t base)
{
    uint32_t n = uint32_t(pkg.workTop - base);
    CDDPair* p = workPairs(base);
    CDDRef c = complementOf(p[0].child);
    if (c)
        for (uint32_t k = 0; k < n; ++k) p[k].child ^= 1;
    CDDRef r = cddMakeClockNode(level, p, n) ^ c;
    p = workPairs(base);
    for (uint32_t k = 0; k < n; ++k) dropRef(p[k].child);
    popTo(base);
    return r;
}

}  // namespace cdd_detail

using namespace cdd_detail;

CDDRef cddFalse = reinterpret_cast<CDDRef>(&cdd_detail::terminal);
CDDRef cddTrue = reinterpret_cast<CDDRef>(&cdd_detail::terminal) | 1;

int cddError(int code)
{
    std::fprintf(stderr, "CDD Error: %d\n", code);
    return code;
}

void cddDefaultGcHook(const CDDGcReport* r)
{
    std::fprintf(stderr, "Garbage collection #%d: %d nodes / %d free", int(r->number),
                 int(r->nodes), int(r->freeNodes));
    std::fprintf(stderr, " / %.1fs / %.1fs total\n", r->time / 1e6, r->totalTime / 1e6);
}

void cddDefaultRehashHook(const CDDRehashReport* r)
{
    std::fprintf(stderr,
                 "Rehash #%d: level %d / %d buckets / %d keys / %d max / %.1fs / %.1fs total\n",
                 int(r->number), int(r->level), int(r->buckets), int(r->nodes), int(r->limit),
                 r->time / 1e6, r->totalTime / 1e6);
}

int cddInit(uint32_t maxIntervals, uint32_t cacheEntries, uint32_t stackEntries)
{
    if (pkg.running) return cddError(cddErrorRunning);
    pkg = Package();
    terminal.next = nullptr;
    terminal.info = cddTerminalLevel | countMask;
    terminal.intervals = 0;
    cddFalse = wordOf(&terminal);
    cddTrue = cddFalse | 1;
    pkg.gcHook = cddDefaultGcHook;
    pkg.rehashHook = cddDefaultRehashHook;
    pkg.maxIntervals = maxIntervals;
    // The caches are mapped with the first page of nodes (mapCaches).
    pkg.cacheSize = std::max<uint32_t>(cacheEntries, 1);
    try {
        pkg.workStack.resize(std::max<uint32_t>(stackEntries, 16));
        pkg.clockStores.resize(std::size_t(maxIntervals) + 1);
        pkg.boolStore.reset(makeStore(0, sizeof(Node) + 2 * sizeof(CDDRef)));
    } catch (const std::bad_alloc&) {
        return cddErrorMemory;
    }
    pkg.running = true;
    return 0;
}

int cddShutdown()
{
    if (!pkg.running) return 0;
    pkg = Package();
    return 0;
}

bool cddIsRunning() { return pkg.running; }

void cddAddClockLevels(uint32_t n)
{
    assert(pkg.running);
    for (uint32_t i = pkg.width; i < pkg.width + n; ++i)
        for (uint32_t j = 0; j < i; ++j) {
            uint32_t pair = i * (i - 1) / 2 + j;
            if (pkg.pairLevels.size() <= pair) pkg.pairLevels.resize(pair + 1);
            pkg.pairLevels[pair] = uint32_t(pkg.levels.size());
            pkg.levels.push_back(CDDLevelInfo{0, i, j, pair});
        }
    pkg.width += n;
}

int cddAddBoolLevels(uint32_t n)
{
    assert(pkg.running);
    int first = int(pkg.levels.size());
    try {
        for (uint32_t k = 0; k < n; ++k) pkg.levels.push_back(CDDLevelInfo{1, 0, 0, 0});
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return first;
}

const CDDLevelInfo* cddLevelInfo(uint32_t level)
{
    assert(level < pkg.levels.size());
    return &pkg.levels[level];
}

uint32_t cddLevelCount() { return uint32_t(pkg.levels.size()); }
uint32_t cddWidth() { return pkg.width; }

uint32_t cddPairLevel(uint32_t i, uint32_t j)
{
    assert(j < i && i < pkg.width);
    return pkg.pairLevels[i * (i - 1) / 2 + j];
}

void cddSetGcHook(CDDGcHook hook) { pkg.gcHook = hook; }
void cddSetRehashHook(CDDRehashHook hook) { pkg.rehashHook = hook; }
void cddSetPreGcHook(CDDPreGcHook hook) { pkg.preGcHook = hook; }
void cddSetUserData(void* data) { pkg.userData = data; }
void* cddUserData() { return pkg.userData; }

const char* cddVersion()
{
    static char text[64];
    std::snprintf(text, sizeof text, "QX CDD package release %d.%d", 0, 2);
    return text;
}

int cddVersionNumber() { return 2; }

CDDStatistics cddStatistics()
{
    CDDStatistics st{0, 0, 0, pkg.collections, pkg.rehashes};
    for (NodeStore* s : allStores()) {
        st.nodes += s->total;
        st.freeNodes += s->freeCount;
        st.deadNodes += s->dead;
    }
    return st;
}

uint32_t cddReferenceCount(CDDRef a) { return countOf(nodeOf(a)); }
uint32_t cddLevel(CDDRef a) { return levelOf(a); }

void cddReference(CDDRef a)
{
    assert(a);
    addRef(a);
}

void cddRelease(CDDRef a)
{
    if (!pkg.running) return;  // handles may outlive the package
    if (countOf(nodeOf(a)) == 0) {
        cddError(cddErrorDeadRelease);
        return;
    }
    releaseRef(a);
}

void cddRevive(CDDRef a)
{
    Node* n = nodeOf(a);
    if (isDead(n)) revive(n);
}

CDDRef cddMakeBoolNode(uint32_t level, CDDRef a, CDDRef b)
{
    if (a == b) return a;
    assert(level < pkg.levels.size() && levelOf(a) > level && levelOf(b) > level);
    CDDRef c = complementOf(a);
    CDDRef low = a ^ c, high = b ^ c;
    NodeStore* s = pkg.boolStore.get();
    UniqueTable* t = tableOf(s, level);
    uint32_t h = hashBool(low, high);
    // Chains run in descending (low, high) order.
    auto find = [&]() {
        Node** p = &t->buckets[h >> t->shift];
        while (*p) {
            CDDRef* k = boolChildren(*p);
            if (k[0] < low || (k[0] == low && k[1] <= high)) break;
            p = &(*p)->next;
        }
        return p;
    };
    Node** p = find();
    if (*p && boolChildren(*p)[0] == low && boolChildren(*p)[1] == high) {
        if (isDead(*p)) revive(*p);
        return wordOf(*p) | c;
    }
    // The children are held while a collection may run; a failed page
    // gives their references back as they were.
    addRef(low);
    addRef(high);
    bool collected;
    Node* n;
    try {
        n = allocate(s, collected);
    } catch (const std::bad_alloc&) {
        dropRef(low);
        dropRef(high);
        throw;
    }
    if (collected) p = find();
    n->info = level;
    n->intervals = 0;
    boolChildren(n)[0] = low;
    boolChildren(n)[1] = high;
    n->next = *p;
    *p = n;
    if (++t->nodes > t->limit) rehash(s, t);
    return wordOf(n) | c;
}

CDDRef cddMakeClockNode(uint32_t level, const CDDPair* pairs, uint32_t n)
{
    assert(n >= 1);
    if (n == 1) return pairs[0].child;
    assert(level < pkg.levels.size() && pkg.levels[level].type == 0);
    assert(complementOf(pairs[0].child) == 0);
    assert(pairs[n - 1].bound == cddInfinity);
#ifndef NDEBUG
    for (uint32_t k = 0; k < n; ++k) {
        assert(levelOf(pairs[k].child) > level);
        assert(k == 0 ||
               (pairs[k - 1].bound < pairs[k].bound && pairs[k - 1].child != pairs[k].child));
    }
#endif
    // The key is packed first: reviving and collecting below may move the
    // work stack the pairs came from.
    auto& key = pkg.key;
    key.resize(3 * std::size_t(n));
    auto keyBytes = reinterpret_cast<char*>(key.data());
    for (uint32_t k = 0; k < n; ++k) {
        std::memcpy(keyBytes + sizeof(CDDRef) * k, &pairs[k].child, sizeof(CDDRef));
        std::memcpy(keyBytes + sizeof(CDDRef) * n + 4 * k, &pairs[k].bound, 4);
    }
    std::size_t bytes = clockKeyBytes(n);
    NodeStore* s = clockStore(n);
    UniqueTable* t = tableOf(s, level);
    uint32_t h = hashKey(key.data(), n);
    int found = 1;
    auto find = [&]() {
        Node** p = &t->buckets[h >> t->shift];
        found = 1;
        while (*p && (found = std::memcmp(clockChildren(*p), keyBytes, bytes)) > 0) p = &(*p)->next;
        return p;
    };
    Node** p = find();
    if (*p && found == 0) {
        if (isDead(*p)) revive(*p);
        return wordOf(*p);
    }
    auto children = reinterpret_cast<const CDDRef*>(keyBytes);
    for (uint32_t k = 0; k < n; ++k) addRef(children[k]);
    bool collected;
    Node* node;
    try {
        node = allocate(s, collected);
    } catch (const std::bad_alloc&) {
        for (uint32_t k = 0; k < n; ++k) dropRef(children[k]);
        throw;
    }
    if (collected) p = find();
    node->info = level;
    node->intervals = n;
    std::memcpy(clockChildren(node), keyBytes, bytes);
    node->next = *p;
    *p = node;
    if (++t->nodes > t->limit) rehash(s, t);
    return wordOf(node);
}

void cddCollectAll()
{
    assert(pkg.running);
    uint32_t start = microseconds();
    clearDeadCacheEntries();
    pkg.collectionTime += microseconds() - start;
    for (NodeStore* s : allStores()) {
        if (uint64_t(s->freeCount) * 100 <= uint64_t(s->total) * 5 &&
            uint64_t(s->dead) * 100 > uint64_t(s->total) * 20) {
            collect();
            return;
        }
    }
}
