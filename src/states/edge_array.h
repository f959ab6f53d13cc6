// Transitions as interned edge arrays, and the intrusive hash set behind them.
//
// A transition (one edge, a sender and a receiver, or a broadcast sender with
// its receivers) is a ConstEdgeArray: a handle holding the address of a
// null-terminated array of Edge pointers in the order the transition was
// built; the terminator counts for length, hashing and comparison. Interned
// arrays are stored once in a process-wide set and live until the process
// ends, so equal interned arrays are one array and compare by address. An
// interned array holds plain pointers and no references: it is not used after
// the system that owns its edges is gone.
//
// A NodeHashSet is a chained hash set of caller-owned nodes whose bucket is
// the top bits of a 32-bit hash. A node begins with its chain pointer and its
// hash; the rest belongs to the owner. The set never allocates or frees
// nodes; it owns only its bucket array, which doubles (each chain split by one
// more hash bit) when the count exceeds twice the bucket count. A doubling
// that finds no memory changes nothing: the set keeps its buckets, and
// inserting never fails.
#ifndef KELVOR_STATES_EDGE_ARRAY_H
#define KELVOR_STATES_EDGE_ARRAY_H

#include <cstddef>
#include <cstdint>
#include <ostream>

class Edge;

class NodeHashSet {
public:
    struct Node {
        Node* next;
        uint32_t hash;
    };

    explicit NodeHashSet(uint32_t bits = 12);
    ~NodeHashSet();
    NodeHashSet(const NodeHashSet&) = delete;
    NodeHashSet& operator=(const NodeHashSet&) = delete;

    // 2^bits empty buckets (bits from 1 to 31); the nodes are forgotten.
    // Throws std::bad_alloc, the set unchanged, when the array finds no room.
    void init(uint32_t bits);

    // The index of the bucket of a hash: its top bits.
    uint32_t bucketOf(uint32_t hash) const { return hash >> shift; }
    // The chain head of the bucket of a hash; callers walk the chain.
    Node* bucket(uint32_t hash) const { return buckets[bucketOf(hash)]; }
    Node* bucketAt(uint32_t index) const { return buckets[index]; }

    // Pushes the node (its hash set) at the front of its chain; doubles the
    // buckets when the count exceeds the growth limit and memory allows.
    void insert(Node* node) noexcept;
    // Doubles the buckets now; throws std::bad_alloc, the set unchanged,
    // when the new array finds no room.
    void rehash();
    // Unlinks a node that is in the set and clears its chain pointer.
    void remove(Node* node);
    // Detaches the chain of a bucket and answers its head (null when empty).
    Node* takeBucket(uint32_t index);
    // Empties every bucket; the nodes are not touched.
    void clear();

    uint32_t size() const { return count; }
    uint32_t bucketCount() const { return buckets_; }
    uint32_t growthLimit() const { return limit; }
    uint32_t getShift() const { return shift; }

private:
    Node** buckets = nullptr;
    uint32_t buckets_ = 0;
    uint32_t limit = 0;
    uint32_t shift = 32;
    uint32_t count = 0;
};

class ConstEdgeArray {
public:
    ConstEdgeArray(const Edge* const* edges = nullptr) : edges(edges) {}

    const Edge* const* get() const { return edges; }
    const Edge* operator[](size_t i) const { return edges[i]; }
    explicit operator bool() const { return edges != nullptr; }
    // True when the array has no edge (a null handle has none either).
    bool empty() const { return edges == nullptr || edges[0] == nullptr; }

    // Entries of the array, the terminator included.
    static uint32_t length(ConstEdgeArray array);
    // Same address, or the same pointers in the same order.
    static bool equals(ConstEdgeArray a, ConstEdgeArray b);
    // Copies the entries of from, the terminator included, to to.
    static void copy(const Edge** to, ConstEdgeArray from);
    // The stored array equal to this one, stored now when there is none. The
    // caller's array is not kept.
    static ConstEdgeArray intern(ConstEdgeArray array);
    // Number of interned arrays.
    static uint32_t count();
    // printTransition of each edge, each followed by "\n".
    static void print(std::ostream& out, ConstEdgeArray array);

private:
    // intern without the cache of recent arrays.
    static ConstEdgeArray internInSet(ConstEdgeArray array);

    const Edge* const* edges;
};

#endif
