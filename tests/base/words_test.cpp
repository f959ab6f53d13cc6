// Word-array helpers: fills, copies and compares of every length class around
// the unrolling by eight, the hashes against values computed by an
// independent implementation of the same mixing, the sort against std::sort,
// and the rehash of both chained-table layouts.
#include "base/words.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <type_traits>
#include <set>
#include <vector>

namespace {

// Lengths around the unrolling: leading words only, whole groups, both.
const std::size_t kLengths[] = {0, 1, 2, 7, 8, 9, 15, 16, 17, 23, 64, 181};

// The words hashed below: a fixed arithmetic sequence.
std::vector<uint32_t> sequence(std::size_t n, uint32_t start)
{
    std::vector<uint32_t> words(n);
    for (std::size_t k = 0; k < n; ++k)
        words[k] = static_cast<uint32_t>(((k * 2654435761u + start) * 40503u + 7u) & 0xffffffffu);
    return words;
}

TEST(Words, FillWritesExactlyNWordsAndReturnsTheEnd)
{
    for (std::size_t n : kLengths) {
        // One guard word before and one after catch any write outside the n words.
        std::vector<uint32_t> words(n + 2, 0xdeadbeefu);
        uint32_t* end = base::fillWords(words.data() + 1, n, 0x12345678u);
        // The return must point one past the last word written, e.g. n = 9 starting at index 1
        // gives words.data() + 10.
        EXPECT_EQ(end, words.data() + 1 + n) << "n=" << n;
        EXPECT_EQ(words.front(), 0xdeadbeefu) << "n=" << n;
        EXPECT_EQ(words.back(), 0xdeadbeefu) << "n=" << n;
        for (std::size_t k = 1; k <= n; ++k) EXPECT_EQ(words[k], 0x12345678u) << n << "/" << k;
    }
}

TEST(Words, CopyCopiesExactlyNWords)
{
    for (std::size_t n : kLengths) {
        std::vector<uint32_t> source = sequence(n, 3);
        std::vector<uint32_t> destination(n + 1, 0xdeadbeefu);
        base::copyWords(destination.data(), source.data(), n);
        EXPECT_TRUE(std::equal(source.begin(), source.end(), destination.begin())) << "n=" << n;
        // The word just past the copy must keep its fill value.
        EXPECT_EQ(destination[n], 0xdeadbeefu) << "n=" << n;
    }
}

TEST(Words, DiffersFromFindsAnyDifferingWord)
{
    for (std::size_t n : kLengths) {
        std::vector<uint32_t> words(n, 5u);
        EXPECT_EQ(base::differsFrom(words.data(), n, 5u), 0u) << "n=" << n;
        for (std::size_t k = 0; k < n; ++k) {
            words[k] = 7u;
            // Only a non-zero answer is required, and one changed word must be seen at every
            // position, in the leading words and in the groups of eight alike.
            EXPECT_NE(base::differsFrom(words.data(), n, 5u), 0u) << n << "/" << k;
            words[k] = 5u;
        }
    }
}

TEST(Words, EqualWordsComparesEveryPosition)
{
    for (std::size_t n : kLengths) {
        std::vector<uint32_t> a = sequence(n, 9), b = a;
        EXPECT_TRUE(base::equalWords(a.data(), b.data(), n)) << "n=" << n;
        for (std::size_t k = 0; k < n; ++k) {
            // Changing only the top bit checks that whole 32-bit words are compared.
            b[k] ^= 0x80000000u;
            EXPECT_FALSE(base::equalWords(a.data(), b.data(), n)) << n << "/" << k;
            b[k] = a[k];
        }
    }
}

TEST(Words, EqualWordsPointerCases)
{
    const uint32_t words[] = {1, 2, 3};
    // Same pointer: true without reading, so even a bogus length is fine.
    EXPECT_TRUE(base::equalWords(words, words, 1u << 30));
    // Two null pointers count as the same pointer and compare equal.
    EXPECT_TRUE(base::equalWords(static_cast<const uint32_t*>(nullptr), nullptr, 3));
    // A null against a real array is unequal, and the last case expects this even for length 0,
    // where no word would be compared.
    EXPECT_FALSE(base::equalWords(words, nullptr, 3));
    EXPECT_FALSE(base::equalWords(nullptr, words, 3));
    EXPECT_FALSE(base::equalWords(static_cast<const uint32_t*>(nullptr), words, 0));
}

TEST(Words, SignedOverloadsAliasTheUnsignedOnes)
{
    int32_t m[9];
    // The int32_t overloads must act like the uint32_t ones: a fill with -1 is found equal to -1,
    // and the signed array hashes the same as its bits read as unsigned.
    EXPECT_EQ(base::fillWords(m, 9, -1), m + 9);
    EXPECT_EQ(base::differsFrom(m, 9, -1), 0u);
    int32_t c[9];
    base::copyWords(c, m, 9);
    EXPECT_TRUE(base::equalWords(c, m, 9));
    EXPECT_EQ(base::hashWords(c, 9, 1), base::hashWords(reinterpret_cast<uint32_t*>(m), 9, 1));
}

TEST(Words, IndexSetBits)
{
    struct Case {
        std::vector<uint32_t> bits;
        std::vector<std::pair<std::size_t, uint32_t>> written;  // position, running index
        const char* why;
    };
    // Each set bit's entry receives its running index among set bits, counted from bit 0 of word
    // 0, and the count returned is the number of set bits; e.g. {0x80000001, 0x5} has bits 0, 31,
    // 32 and 34, which get 0, 1, 2 and 3.
    const Case cases[] = {
        {{0u, 0u}, {}, "no set bit writes nothing"},
        {{0x1u}, {{0, 0}}, "bit 0"},
        {{0x80000001u, 0x5u}, {{0, 0}, {31, 1}, {32, 2}, {34, 3}}, "across words, top bit"},
        {{0u, 0x80000000u}, {{63, 0}}, "only the last bit"},
    };
    for (const Case& c : cases) {
        // One entry per bit, all set to a value indexSetBits does not write, so untouched entries
        // can be checked.
        std::vector<uint32_t> table(32 * c.bits.size(), 0xffffu);
        uint32_t count = base::indexSetBits(c.bits.data(), c.bits.size(), table.data());
        EXPECT_EQ(count, c.written.size()) << c.why;
        std::vector<uint32_t> expected(table.size(), 0xffffu);
        for (auto [position, index] : c.written) expected[position] = index;
        EXPECT_EQ(table, expected) << c.why;
    }
}

TEST(Words, SortUnsignedMatchesStdSort)
{
    std::mt19937 random(12345);
    for (std::size_t n : {0, 1, 2, 3, 4, 5, 10, 31, 100, 1000}) {
        for (int round = 0; round < 20; ++round) {
            std::vector<uint32_t> words(n);
            // Few distinct values in some rounds so that equal keys meet the pivot.
            const uint32_t range = round % 2 ? 4u : 0xffffffffu;
            // A draw from mt19937 is already 32 bits, so with the full range it is used as it is.
            for (auto& w : words) w = range == 0xffffffffu ? random() : random() % range;
            std::vector<uint32_t> expected = words;
            std::sort(expected.begin(), expected.end());
            base::sortUnsigned(words.data(), n);
            ASSERT_EQ(words, expected) << "n=" << n << " round=" << round;
        }
    }
}

TEST(Words, SortUnsignedComparesUnsigned)
{
    // Values with the top bit set would sort first under a signed comparison; unsigned order puts
    // them last.
    uint32_t words[] = {0xffffffffu, 1u, 0x80000000u, 0u};
    base::sortUnsigned(words, 4);
    EXPECT_EQ(std::vector<uint32_t>(words, words + 4),
              (std::vector<uint32_t>{0u, 1u, 0x80000000u, 0xffffffffu}));
    // Two elements, the smallest input that needs a swap.
    uint32_t two[] = {0xffffffffu, 1u};
    base::sortUnsigned(two, 2);
    EXPECT_EQ(two[0], 1u);
    EXPECT_EQ(two[1], 0xffffffffu);
}

// Expected values from an independent implementation of the mixing (words
// from sequence(n, 1)); n = 9 and beyond use the nine-word loop, the rest
// show every remainder grouping.
TEST(Words, HashWordsKnownValues)
{
    struct Case {
        std::size_t n;
        uint32_t seed;
        uint32_t hash;
    };
    const Case cases[] = {
        {0, 0x00000000u, 0x00000000u},  {1, 0x01234567u, 0x4f7f0950u},
        {2, 0x00000000u, 0x617db4a1u},  {3, 0x01234567u, 0x911caa8eu},
        {4, 0x00000000u, 0x54b6f9a7u},  {5, 0x01234567u, 0xa7533b24u},
        {8, 0x00000000u, 0xf1a804ddu},  {9, 0x01234567u, 0x82b5a6e9u},
        {10, 0x00000000u, 0xf0d89e14u}, {17, 0x01234567u, 0x3602ba2bu},
        {18, 0x00000000u, 0x10f5de59u}, {25, 0x01234567u, 0x6d6afc1cu},
    };
    for (const Case& c : cases) {
        // Words from sequence(n, 1); any change there changes every expected hash.
        std::vector<uint32_t> words = sequence(c.n, 1);
        EXPECT_EQ(base::hashWords(words.data(), c.n, c.seed), c.hash) << "n=" << c.n;
    }
}

TEST(Words, HashOfNothingIsTheSeed)
{
    for (uint32_t seed : {0u, 1u, 0xdeadbeefu}) {
        // With no input each hash returns its seed unchanged, even from a null pointer.
        EXPECT_EQ(base::hashWords(static_cast<const uint32_t*>(nullptr), 0, seed), seed);
        EXPECT_EQ(base::hashHalfwords(nullptr, 0, seed), seed);
        EXPECT_EQ(base::hashBytes(nullptr, 0, seed), seed);
    }
}

TEST(Words, HashWordsDependsOnEveryWordAndTheCount)
{
    std::vector<uint32_t> words = sequence(20, 4);
    const uint32_t h = base::hashWords(words.data(), 20, 0);
    for (std::size_t k = 0; k < 20; ++k) {
        // Flipping the lowest bit of any one word must change the hash.
        words[k] ^= 1;
        EXPECT_NE(base::hashWords(words.data(), 20, 0), h) << "word " << k;
        words[k] ^= 1;
    }
    std::vector<uint32_t> zeros(4, 0);
    // Three and four zero words must differ, so the count enters the hash and not only the words.
    EXPECT_NE(base::hashWords(zeros.data(), 3, 0), base::hashWords(zeros.data(), 4, 0));
}

TEST(Words, HashLongWordsDependsOnEveryWordTheCountAndTheSeed)
{
    // Every length around the lane steps (8 words) and the pairs of the tail.
    for (std::size_t n : {0, 1, 2, 7, 8, 9, 15, 16, 17, 64, 121, 122}) {
        // One spare zero word lets the n + 1 check add a word whose value is 0, so the count alone
        // must change the hash.
        std::vector<uint32_t> words(n + 1, 0);
        for (std::size_t k = 0; k < n; ++k) words[k] = uint32_t(2 * k + 1);
        const uint32_t h = base::hashLongWords(words.data(), n, 0);
        // A copy at another address gives the same hash: only the values count.
        EXPECT_EQ(base::hashLongWords(std::vector<uint32_t>(words).data(), n, 0), h);
        EXPECT_NE(base::hashLongWords(words.data(), n, 1), h) << "n=" << n;
        EXPECT_NE(base::hashLongWords(words.data(), n + 1, 0), h) << "n=" << n;
        for (std::size_t k = 0; k < n; ++k) {
            // Both the lowest and the highest bit of every word must reach the hash.
            for (uint32_t flip : {1u, 0x80000000u}) {
                words[k] ^= flip;
                EXPECT_NE(base::hashLongWords(words.data(), n, 0), h) << "n=" << n << " word " << k;
                words[k] ^= flip;
            }
        }
    }
    // Zone-like matrices that differ in one bound spread over the low bits
    // (the bucket) as well as the top ones (kept beside each stored zone).
    std::vector<uint32_t> m(121, 1);
    std::set<uint32_t> low, top;
    for (uint32_t v = 0; v < 256; ++v) {
        m[60] = v;
        const uint32_t h = base::hashLongWords(m.data(), m.size(), 0);
        low.insert(h & 0xffff);
        top.insert(h >> 16);
    }
    // 256 values of one entry must give more than 250 distinct results in each 16-bit half, so few
    // of them share a bucket or a top half.
    EXPECT_GT(low.size(), 250u);
    EXPECT_GT(top.size(), 250u);
}

TEST(Words, HashBytesKnownValues)
{
    // Bytes (k * 37 + 11) & 255 hashed with seed 42; the empty input gives 0x2a, which is 42, the
    // seed itself.
    const std::pair<std::size_t, uint32_t> cases[] = {
        {0, 0x0000002au},  {1, 0xaaa7bb87u},  {2, 0x7e5b7cd6u},  {3, 0x424994fau},
        {4, 0x018ed922u},  {5, 0xfb57b4dau},  {6, 0x66434d49u},  {7, 0x736f0af9u},
        {8, 0x822dcd32u},  {9, 0x092b4b22u},  {10, 0x552abf06u}, {11, 0xb778eeadu},
        {12, 0xf17da69cu}, {23, 0x746fe27eu}, {24, 0xbaa800cdu},
    };
    for (auto [n, hash] : cases) {
        std::vector<uint8_t> bytes(n);
        for (std::size_t k = 0; k < n; ++k) bytes[k] = static_cast<uint8_t>((k * 37 + 11) & 255);
        EXPECT_EQ(base::hashBytes(bytes.data(), n, 42), hash) << "n=" << n;
    }
}

TEST(Words, HashHalfwordsKnownValues)
{
    // Halfwords (k * 40503 + 11) & 0xffff with seed 42; one halfword of value 11 gives 0xaaa7bb87,
    // the same as one byte of value 11 in hashBytes.
    const std::pair<std::size_t, uint32_t> cases[] = {
        {0, 0x0000002au},  {1, 0xaaa7bb87u},  {2, 0x06bb162au},  {3, 0x24477fc7u},
        {4, 0xd095793au},  {5, 0x2a2f28cau},  {6, 0xaa661f93u},  {7, 0x7296d812u},
        {11, 0x5de9b0c1u}, {12, 0xf77e02d1u}, {13, 0x87f8f2e6u},
    };
    for (auto [n, hash] : cases) {
        std::vector<uint16_t> units(n);
        for (std::size_t k = 0; k < n; ++k)
            units[k] = static_cast<uint16_t>((k * 40503 + 11) & 0xffff);
        EXPECT_EQ(base::hashHalfwords(units.data(), n, 42), hash) << "n=" << n;
    }
}

// Rehash: every node lands in hash & new mask, chains come out reversed, and
// (doubly linked) every back link addresses the pointer that holds the node.
template <class Node>
std::vector<std::vector<Node*>> chains(Node** table, uint32_t mask)
{
    std::vector<std::vector<Node*>> result(mask + 1);
    for (uint32_t i = 0; i <= mask; ++i)
        for (Node* node = table[i]; node != nullptr; node = node->next) result[i].push_back(node);
    return result;
}

template <class Node>
Node** buildTable(std::vector<Node>& nodes, uint32_t mask)
{
    // calloc zeroes the table, so every bucket starts empty.
    auto** table = static_cast<Node**>(std::calloc(mask + 1, sizeof(Node*)));
    for (Node& node : nodes) {
        Node** slot = &table[node.hash & mask];
        // Each node goes in at the head of its bucket, so chains end up in reverse insertion
        // order; for doubly linked nodes backLink points at the pointer that now holds the node,
        // and the former head's backLink moves to the new node's next.
        node.next = *slot;
        if constexpr (std::is_same_v<Node, base::DoublyLinkedNode>) {
            node.backLink = slot;
            if (*slot != nullptr) (*slot)->backLink = &node.next;
        }
        *slot = &node;
    }
    return table;
}

template <class Node>
void checkRehash(void (*rehash)(Node***, uint32_t*))
{
    std::mt19937 random(7);
    std::vector<Node> nodes(200);
    for (Node& node : nodes) node.hash = random();
    // 8 buckets to start; three rehashes take the mask from 7 to 15, 31 and 63.
    uint32_t mask = 7;
    Node** table = buildTable(nodes, mask);
    for (int round = 0; round < 3; ++round) {
        auto before = chains(table, mask);
        rehash(&table, &mask);
        // Recovers the mask from before the rehash, e.g. 15 gives 7; the assertion checks that the
        // new mask is twice the old one plus one.
        const uint32_t oldMask = (mask - 1) / 2;
        ASSERT_EQ(mask, 2 * oldMask + 1);
        auto after = chains(table, mask);
        std::size_t count = 0;
        for (uint32_t i = 0; i <= mask; ++i) {
            // The nodes of new bucket i come from old bucket i & oldMask, in reverse order.
            std::vector<Node*> expected;
            // New bucket i holds the nodes of old bucket i & oldMask whose hash falls in i, and
            // inserting each at the front gives the reversed order the rehash must produce.
            for (Node* node : before[i & oldMask])
                if ((node->hash & mask) == i) expected.insert(expected.begin(), node);
            EXPECT_EQ(after[i], expected) << "bucket " << i;
            count += after[i].size();
            if constexpr (std::is_same_v<Node, base::DoublyLinkedNode>) {
                // The first node's backLink must be the bucket slot itself, and each later one's
                // the next field of the node before it.
                Node** holder = &table[i];
                for (Node* node : after[i]) {
                    EXPECT_EQ(node->backLink, holder);
                    holder = &node->next;
                }
            }
        }
        // Each round all 200 nodes are still in the table.
        EXPECT_EQ(count, nodes.size());
    }
    // Only the table is freed; the nodes belong to the vector.
    std::free(table);
}

// Both node layouts go through the same checks; only the doubly linked layout has its back links
// checked.
TEST(Words, RehashDoublyLinked) { checkRehash<base::DoublyLinkedNode>(base::rehashDoublyLinked); }
TEST(Words, RehashSinglyLinked) { checkRehash<base::SinglyLinkedNode>(base::rehashSinglyLinked); }

TEST(Words, RehashOfNullTableGivesClearedTable)
{
    base::SinglyLinkedNode** table = nullptr;
    uint32_t mask = 3;
    // A null table with mask 3 comes back with mask 7, allocated, and every bucket empty.
    base::rehashSinglyLinked(&table, &mask);
    EXPECT_EQ(mask, 7u);
    ASSERT_NE(table, nullptr);
    for (uint32_t i = 0; i <= mask; ++i) EXPECT_EQ(table[i], nullptr);
    std::free(table);
}

}  // namespace
