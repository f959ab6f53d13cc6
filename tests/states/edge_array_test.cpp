#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "states/edge_array.h"
#include "support/failing_allocation.h"

namespace {

// Edge pointers that are never followed: interning only compares them.
const Edge* fake(uintptr_t value) { return reinterpret_cast<const Edge*>(value); }

TEST(ConstEdgeArrays, InterningKeepsOneCopyOfEqualArrays)
{
    const uint32_t before = ConstEdgeArray::count();
    const Edge* first[] = {fake(0x1000), fake(0x2000), fake(0x3000), nullptr};
    const Edge* same[] = {fake(0x1000), fake(0x2000), fake(0x3000), nullptr};
    const Edge* swapped[] = {fake(0x2000), fake(0x1000), fake(0x3000), nullptr};
    const Edge* empty[] = {nullptr};

    ConstEdgeArray a = ConstEdgeArray::intern(first);
    ConstEdgeArray b = ConstEdgeArray::intern(same);
    EXPECT_EQ(a.get(), b.get());
    EXPECT_NE(a.get(), static_cast<const Edge* const*>(first));  // the caller's array is not kept
    EXPECT_EQ(ConstEdgeArray::count(), before + 1);
    EXPECT_EQ(ConstEdgeArray::length(a), 4u);
    EXPECT_TRUE(ConstEdgeArray::equals(a, first));

    ConstEdgeArray c = ConstEdgeArray::intern(swapped);
    EXPECT_NE(c.get(), a.get());
    EXPECT_FALSE(ConstEdgeArray::equals(a, c));
    EXPECT_EQ(ConstEdgeArray::count(), before + 2);

    ConstEdgeArray none = ConstEdgeArray::intern(empty);
    EXPECT_EQ(ConstEdgeArray::length(none), 1u);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(ConstEdgeArray::intern(empty).get(), none.get());

    // A prefix is a different array: the terminator takes part.
    const Edge* prefix[] = {fake(0x1000), fake(0x2000), nullptr};
    EXPECT_FALSE(ConstEdgeArray::equals(prefix, first));
    EXPECT_NE(ConstEdgeArray::intern(prefix).get(), a.get());

    // Reusing the caller's array changes nothing stored.
    first[0] = fake(0x9000);
    EXPECT_EQ(a[0], fake(0x1000));
}

// Pointers that differ only in their upper half are different edges.
TEST(ConstEdgeArrays, WholePointersTakePart)
{
    if (sizeof(void*) < 8) {
        GTEST_SKIP();
    }
    const uintptr_t high = static_cast<uintptr_t>(1) << 40;
    const Edge* low[] = {fake(0x5000), nullptr};
    const Edge* upper[] = {fake(0x5000 + high), nullptr};
    ConstEdgeArray x = ConstEdgeArray::intern(low);
    ConstEdgeArray y = ConstEdgeArray::intern(upper);
    EXPECT_NE(x.get(), y.get());
    EXPECT_EQ(y[0], fake(0x5000 + high));
}

// Arrays interned again and again, many sharing their first entries (so that
// they meet in the cache of recent arrays and push each other out of it),
// are each stored once and found again with their own contents.
TEST(ConstEdgeArrays, RecentArraysAreFoundAgainAmongMany)
{
    const uint32_t before = ConstEdgeArray::count();
    std::vector<std::vector<const Edge*>> arrays;
    for (uintptr_t k = 0; k < 3000; ++k) {
        const uintptr_t base = 0x70000000 + 0x10 * (k % 7);
        arrays.push_back(
            {fake(base), fake(base + 0x100 * (k % 3 + 1)), fake(0x80000000 + 16 * k), nullptr});
        if (k % 5 == 0) arrays.back()[2] = nullptr;  // a prefix of others
    }
    std::vector<const Edge* const*> stored(arrays.size(), nullptr);
    for (int pass = 0; pass < 3; ++pass) {
        for (size_t k = 0; k < arrays.size(); ++k) {
            const size_t at = pass == 1 ? arrays.size() - 1 - k : k;
            ConstEdgeArray interned = ConstEdgeArray::intern(arrays[at].data());
            ASSERT_TRUE(ConstEdgeArray::equals(interned, arrays[at].data())) << at;
            if (stored[at] == nullptr) stored[at] = interned.get();
            ASSERT_EQ(interned.get(), stored[at]) << at;
        }
    }
    // Arrays equal up to their terminator are one array.
    std::set<std::vector<const Edge*>> distinct;
    for (const auto& array : arrays) {
        distinct.insert(std::vector<const Edge*>(
            array.begin(), array.begin() + ConstEdgeArray::length(array.data())));
    }
    EXPECT_EQ(ConstEdgeArray::count(), before + distinct.size());
}

// A node of a test set: the set's header and a tag.
struct TaggedNode {
    NodeHashSet::Node header;
    int tag;
};

std::vector<TaggedNode> makeNodes(size_t n, uint32_t (*hashOf)(size_t))
{
    std::vector<TaggedNode> nodes(n);
    for (size_t k = 0; k < n; ++k) {
        nodes[k].header.next = nullptr;
        nodes[k].header.hash = hashOf(k);
        nodes[k].tag = static_cast<int>(k);
    }
    return nodes;
}

bool inChain(const NodeHashSet::Node* head, const NodeHashSet::Node* node)
{
    for (; head != nullptr; head = head->next) {
        if (head == node) {
            return true;
        }
    }
    return false;
}

TEST(NodeHashSets, RehashesPastTwiceTheBuckets)
{
    NodeHashSet set;
    EXPECT_EQ(set.bucketCount(), 4096u);
    EXPECT_EQ(set.growthLimit(), 8192u);
    EXPECT_EQ(set.getShift(), 20u);
    std::vector<TaggedNode> nodes =
        makeNodes(8193, [](size_t k) { return static_cast<uint32_t>(k * 2654435761u); });
    for (size_t k = 0; k < 8192; ++k) {
        set.insert(&nodes[k].header);
    }
    EXPECT_EQ(set.bucketCount(), 4096u);
    set.insert(&nodes[8192].header);
    EXPECT_EQ(set.bucketCount(), 8192u);
    EXPECT_EQ(set.growthLimit(), 16384u);
    EXPECT_EQ(set.size(), 8193u);
    for (const TaggedNode& node : nodes) {
        ASSERT_TRUE(inChain(set.bucketAt(node.header.hash >> 19), &node.header)) << node.tag;
    }
}

TEST(NodeHashSets, RehashSplitsChainsInReverse)
{
    NodeHashSet set(1);
    // Three nodes in bucket 0 (top bit clear), two of them in new bucket 0
    // (second bit clear) and one in new bucket 1.
    std::vector<TaggedNode> nodes = makeNodes(3, [](size_t k) {
        const uint32_t hashes[] = {0x00000000u, 0x40000000u, 0x10000000u};
        return hashes[k];
    });
    for (TaggedNode& node : nodes) {
        set.insert(&node.header);
    }
    // Chain of bucket 0 is 2, 1, 0 (pushed at the front).
    set.rehash();
    EXPECT_EQ(set.bucketCount(), 4u);
    EXPECT_EQ(set.getShift(), 30u);
    const NodeHashSet::Node* head = set.bucketAt(0);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head, &nodes[0].header);  // reverse of 2, 0
    EXPECT_EQ(head->next, &nodes[2].header);
    EXPECT_EQ(head->next->next, nullptr);
    EXPECT_EQ(set.bucketAt(1), &nodes[1].header);
}

TEST(NodeHashSets, RemoveTakeBucketAndClear)
{
    NodeHashSet set(4);
    std::vector<TaggedNode> nodes = makeNodes(3, [](size_t) { return 0x12345678u; });
    for (TaggedNode& node : nodes) {
        set.insert(&node.header);
    }
    const uint32_t bucket = set.bucketOf(0x12345678u);
    set.remove(&nodes[1].header);
    EXPECT_EQ(nodes[1].header.next, nullptr);
    EXPECT_EQ(set.size(), 2u);
    EXPECT_EQ(set.bucketAt(bucket), &nodes[2].header);
    EXPECT_EQ(nodes[2].header.next, &nodes[0].header);

    EXPECT_EQ(set.takeBucket(bucket ^ 1), nullptr);
    EXPECT_EQ(set.size(), 2u);
    EXPECT_EQ(set.takeBucket(bucket), &nodes[2].header);
    EXPECT_EQ(set.size(), 0u);
    EXPECT_EQ(set.bucketAt(bucket), nullptr);

    set.insert(&nodes[0].header);
    set.clear();
    EXPECT_EQ(set.size(), 0u);
    EXPECT_EQ(set.bucket(0x12345678u), nullptr);
}

// A set whose doubling finds no memory keeps its buckets and every node,
// and inserting still succeeds; the next insertion past the limit doubles
// it. rehash and init without memory throw and change nothing.
TEST(NodeHashSets, FailedGrowthChangesNothing)
{
    NodeHashSet set(2);  // 4 buckets, doubling past 8 nodes
    std::vector<TaggedNode> nodes =
        makeNodes(10, [](size_t k) { return static_cast<uint32_t>(k * 2654435761u); });
    for (size_t k = 0; k < 8; ++k) set.insert(&nodes[k].header);
    auto allFound = [&](size_t n) {
        for (size_t k = 0; k < n; ++k) {
            if (!inChain(set.bucket(nodes[k].header.hash), &nodes[k].header)) return false;
        }
        return true;
    };
    {
        testsupport::FailingAllocation failing(1);
        set.insert(&nodes[8].header);
        EXPECT_TRUE(failing.reached());
    }
    EXPECT_EQ(set.bucketCount(), 4u);
    EXPECT_EQ(set.growthLimit(), 8u);
    EXPECT_EQ(set.size(), 9u);
    EXPECT_TRUE(allFound(9));
    for (auto fails : {+[](NodeHashSet& s) { s.rehash(); }, +[](NodeHashSet& s) { s.init(5); }}) {
        testsupport::FailingAllocation failing(1);
        EXPECT_THROW(fails(set), std::bad_alloc);
        EXPECT_EQ(set.bucketCount(), 4u);
        EXPECT_EQ(set.getShift(), 30u);
        EXPECT_EQ(set.size(), 9u);
        EXPECT_TRUE(allFound(9));
    }
    set.insert(&nodes[9].header);
    EXPECT_EQ(set.bucketCount(), 8u);
    EXPECT_EQ(set.growthLimit(), 16u);
    EXPECT_TRUE(allFound(10));
}

// Interning with each of its allocations failing in turn: an array either
// is interned or not at all, and every array interned before stays.
TEST(ConstEdgeArrays, FailedInterningChangesNothing)
{
    std::vector<std::vector<const Edge*>> arrays;
    for (uintptr_t k = 0; k < 40; ++k) arrays.push_back({fake(0x5100000 + 16 * k), fake(0x20), nullptr});
    std::vector<const Edge* const*> stored;
    for (const auto& array : arrays) stored.push_back(ConstEdgeArray::intern(array.data()).get());
    for (int n = 1; n <= 3; ++n) {
        const uint32_t before = ConstEdgeArray::count();
        const Edge* fresh[] = {fake(0x6100000 + 16 * uintptr_t(n)), nullptr};
        bool threw = false;
        {
            testsupport::FailingAllocation failing(n);
            try {
                ConstEdgeArray::intern(fresh);
            } catch (const std::bad_alloc&) {
                threw = true;
            }
        }
        EXPECT_EQ(ConstEdgeArray::count(), before + (threw ? 0 : 1)) << n;
        for (size_t k = 0; k < arrays.size(); ++k)
            ASSERT_EQ(ConstEdgeArray::intern(arrays[k].data()).get(), stored[k]) << k;
        const ConstEdgeArray again = ConstEdgeArray::intern(fresh);
        EXPECT_TRUE(ConstEdgeArray::equals(again, fresh));
        EXPECT_EQ(ConstEdgeArray::count(), before + 1) << n;
    }
}

}  // namespace
