#include "states/edge_array.h"

#include <cassert>
#include <cstdint>
#include <cstring>
#include <new>

#include "base/words.h"
#include "states/edge.h"

NodeHashSet::NodeHashSet(uint32_t bits) { init(bits); }

NodeHashSet::~NodeHashSet() { delete[] buckets; }

void NodeHashSet::init(uint32_t bits)
{
    assert(bits >= 1 && bits <= 31);
    Node** table = new Node*[std::size_t(1) << bits]();
    delete[] buckets;
    buckets = table;
    shift = 32 - bits;
    buckets_ = 1u << bits;
    limit = 2 * buckets_;
    count = 0;
}

void NodeHashSet::insert(Node* node) noexcept
{
    Node** head = &buckets[bucketOf(node->hash)];
    node->next = *head;
    *head = node;
    if (++count > limit) {
        // Without memory for the doubling the set keeps its buckets: the
        // chains grow longer, and the next insertion tries again.
        try {
            rehash();
        } catch (const std::bad_alloc&) {
        }
    }
}

void NodeHashSet::rehash()
{
    // Everything is computed into locals and the new array allocated before
    // any field changes: a failed allocation leaves the set as it was.
    const uint32_t oldCount = buckets_;
    const uint32_t newShift = shift - 1;
    Node** table = new Node*[2 * std::size_t(oldCount)];
    for (uint32_t k = 0; k < oldCount; ++k) {
        table[2 * k] = nullptr;
        table[2 * k + 1] = nullptr;
        for (Node* node = buckets[k]; node != nullptr;) {
            Node* next = node->next;
            Node** head = &table[2 * k + ((node->hash >> newShift) & 1)];
            node->next = *head;
            *head = node;
            node = next;
        }
    }
    delete[] buckets;
    buckets = table;
    shift = newShift;
    buckets_ = 2 * oldCount;
    limit *= 2;
}

void NodeHashSet::remove(Node* node)
{
    Node** link = &buckets[bucketOf(node->hash)];
    while (*link != node) {
        link = &(*link)->next;
    }
    *link = node->next;
    node->next = nullptr;
    --count;
}

NodeHashSet::Node* NodeHashSet::takeBucket(uint32_t index)
{
    Node* head = buckets[index];
    buckets[index] = nullptr;
    for (Node* node = head; node != nullptr; node = node->next) {
        --count;
    }
    return head;
}

void NodeHashSet::clear()
{
    std::memset(buckets, 0, buckets_ * sizeof(Node*));
    count = 0;
}

namespace {

// An interned array: the set's node header, then the entries.
struct EdgeArrayNode {
    NodeHashSet::Node header;
    const Edge* edges[1];  // length entries, allocated with the node
};

// The set lives (with its nodes, reachable from it) until the process ends.
NodeHashSet& internedArrays()
{
    static NodeHashSet* set = new NodeHashSet(12);
    return *set;
}

// The hash of an array over all bytes of its entries, pointers being as wide
// as they are.
uint32_t hashOf(ConstEdgeArray array, uint32_t n)
{
    static_assert(sizeof(const Edge*) % 4 == 0, "pointers are whole words");
    return base::hashWords(reinterpret_cast<const uint32_t*>(array.get()),
                           n * (sizeof(const Edge*) / 4), 0);
}

}  // namespace

uint32_t ConstEdgeArray::length(ConstEdgeArray array)
{
    uint32_t n = 0;
    while (array.edges[n] != nullptr) {
        ++n;
    }
    return n + 1;
}

bool ConstEdgeArray::equals(ConstEdgeArray a, ConstEdgeArray b)
{
    if (a.edges == b.edges) {
        return true;
    }
    for (size_t k = 0;; ++k) {
        if (a.edges[k] != b.edges[k]) {
            return false;
        }
        if (a.edges[k] == nullptr) {
            return true;
        }
    }
}

void ConstEdgeArray::copy(const Edge** to, ConstEdgeArray from)
{
    std::memcpy(to, from.edges, length(from) * sizeof(const Edge*));
}

namespace {

// A two-way cache in front of the set, by the first two entries: a
// search interns the same few transitions over and over, and an array found
// here needs neither its length nor its hash. It is process-wide and
// unsynchronised, and holds plain addresses of interned arrays: this is
// right only because interned arrays are never freed (an address held here
// never dangles nor comes back as another array) and the server interns on
// one thread. Freeing interned arrays, or interning from more threads,
// needs the cache cleared with them, or made per thread, first.
constexpr uint32_t kCacheBits = 10;
const Edge* const* recentArrays[1u << kCacheBits];

uint32_t cacheSlot(ConstEdgeArray array)
{
    const uintptr_t first = reinterpret_cast<uintptr_t>(array[0]);
    const uintptr_t second = first == 0 ? 0 : reinterpret_cast<uintptr_t>(array[1]);
    const uint64_t mixed =
        (uint64_t(first) ^ (uint64_t(second) * 0x9E3779B97F4A7C15ull)) * 0xD6E8FEB86659FD93ull;
    return static_cast<uint32_t>(mixed >> (64 - kCacheBits));
}

}  // namespace

ConstEdgeArray ConstEdgeArray::intern(ConstEdgeArray array)
{
    // Two ways per pair of slots: the newest array in the even slot, the one
    // it displaced in the odd one, so that two hot transitions whose entries
    // map to one slot do not keep evicting each other.
    const Edge* const** ways = recentArrays + (cacheSlot(array) & ~1u);
    if (ways[0] != nullptr && equals(ConstEdgeArray(ways[0]), array)) {
        return ConstEdgeArray(ways[0]);
    }
    if (ways[1] != nullptr && equals(ConstEdgeArray(ways[1]), array)) {
        return ConstEdgeArray(ways[1]);
    }
    ConstEdgeArray stored = internInSet(array);
    ways[1] = ways[0];
    ways[0] = stored.get();
    return stored;
}

ConstEdgeArray ConstEdgeArray::internInSet(ConstEdgeArray array)
{
    NodeHashSet& set = internedArrays();
    const uint32_t n = length(array);
    const uint32_t hash = hashOf(array, n);
    for (NodeHashSet::Node* node = set.bucket(hash); node != nullptr; node = node->next) {
        if (node->hash == hash) {
            const EdgeArrayNode* stored = reinterpret_cast<const EdgeArrayNode*>(node);
            if (equals(ConstEdgeArray(stored->edges), array)) {
                return ConstEdgeArray(stored->edges);
            }
        }
    }
    // Nodes live until the process ends; inserting throws nothing.
    void* memory = ::operator new(offsetof(EdgeArrayNode, edges) + n * sizeof(const Edge*));
    EdgeArrayNode* node = static_cast<EdgeArrayNode*>(memory);
    node->header.hash = hash;
    set.insert(&node->header);
    copy(node->edges, array);
    return ConstEdgeArray(node->edges);
}

uint32_t ConstEdgeArray::count() { return internedArrays().size(); }

void ConstEdgeArray::print(std::ostream& out, ConstEdgeArray array)
{
    for (size_t k = 0; array.edges[k] != nullptr; ++k) {
        array.edges[k]->printTransition(out, 0);
        out << "\n";
    }
}
