/*
 * Implements the word-array helpers. Fill, copy and compare are unrolled by eight, there is an
 * in-place quicksort and a set-bit ranking, and three hashes (over words, halfwords and bytes)
 * share one three-word mix. A four-lane 64-bit hash serves long arrays. Chained hash tables are
 * doubled in place of the caller's bucket array. The functions share no state: each works only on
 * the pointers and counts it is given, so any call order is fine.
 */
#include "base/words.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace base {

// The fill, copy and compare loops run over every zone and state vector of a
// search: the n mod 8 leading words go one by one, the rest eight at a time.

uint32_t* fillWords(uint32_t* words, std::size_t n, uint32_t value)
{
    // The n & 7 odd words go first so the grouped loop handles an exact multiple of eight; for n =
    // 19, three words are written singly, then two groups of eight.
    for (std::size_t lead = n & 7; lead > 0; --lead) *words++ = value;
    for (std::size_t groups = n >> 3; groups > 0; --groups, words += 8) {
        words[0] = value;
        words[1] = value;
        words[2] = value;
        words[3] = value;
        words[4] = value;
        words[5] = value;
        words[6] = value;
        words[7] = value;
    }
    // words has advanced by (n & 7) + 8 * (n >> 3), which is n, so this points just past the
    // array.
    return words;
}

void copyWords(uint32_t* destination, const uint32_t* source, std::size_t n)
{
    for (std::size_t lead = n & 7; lead > 0; --lead) *destination++ = *source++;
    for (std::size_t groups = n >> 3; groups > 0; --groups, destination += 8, source += 8) {
        destination[0] = source[0];
        destination[1] = source[1];
        destination[2] = source[2];
        destination[3] = source[3];
        destination[4] = source[4];
        destination[5] = source[5];
        destination[6] = source[6];
        destination[7] = source[7];
    }
}

uint32_t differsFrom(const uint32_t* words, std::size_t n, uint32_t value)
{
    uint32_t diff = 0;
    for (std::size_t lead = n & 7; lead > 0; --lead) diff |= *words++ ^ value;
    // Returning here hands back only the bits seen in the leading words, so callers may rely on
    // non-zero meaning a difference, not on which bits are set.
    if (diff != 0) return diff;
    for (std::size_t groups = n >> 3; groups > 0; --groups, words += 8) {
        diff = (words[0] ^ value) | (words[1] ^ value) | (words[2] ^ value) | (words[3] ^ value) |
               (words[4] ^ value) | (words[5] ^ value) | (words[6] ^ value) | (words[7] ^ value);
        if (diff != 0) return diff;
    }
    return 0;
}

bool equalWords(const uint32_t* a, const uint32_t* b, std::size_t n)
{
    // Tested before the null check, so two null pointers compare equal without any read.
    if (a == b) return true;
    if (a == nullptr || b == nullptr) return false;
    // Whole zones (the stores compare matrices that are mostly equal): the C
    // library's comparison reads them in vector registers.
    if (n >= kEqualWordsMemcmpThreshold) return std::memcmp(a, b, n * sizeof(uint32_t)) == 0;
    // Below the threshold (at most 31 words), the same leading-then-grouped walk as differsFrom,
    // stopping at the first group that differs.
    uint32_t diff = 0;
    for (std::size_t lead = n & 7; lead > 0; --lead) diff |= *a++ ^ *b++;
    if (diff != 0) return false;
    for (std::size_t groups = n >> 3; groups > 0; --groups, a += 8, b += 8) {
        diff = (a[0] ^ b[0]) | (a[1] ^ b[1]) | (a[2] ^ b[2]) | (a[3] ^ b[3]) | (a[4] ^ b[4]) |
               (a[5] ^ b[5]) | (a[6] ^ b[6]) | (a[7] ^ b[7]);
        if (diff != 0) return false;
    }
    return true;
}

uint32_t indexSetBits(const uint32_t* bits, std::size_t n, uint32_t* table)
{
    uint32_t count = 0;
    // table needs room for 32 * n entries, since a set bit at position p writes table[p]. For bits
    // {0b1010} it writes table[1] = 0 and table[3] = 1 and returns 2.
    for (std::size_t w = 0; w < n; ++w) {
        uint32_t word = bits[w];
        // Shifting word right ends the inner loop as soon as no set bit is left, so high clear
        // bits cost no steps.
        for (std::size_t b = 0; word != 0; ++b, word >>= 1) {
            if (word & 1) table[32 * w + b] = count++;
        }
    }
    return count;
}

namespace {

// Quicksort over the inclusive range first .. last, Hoare partition around
// the middle word; recursion on the left part, iteration on the right part.
void sortRange(uint32_t* words, std::ptrdiff_t first, std::ptrdiff_t last)
{
    // The loop runs while the range has three or more elements; two are settled by the swap after
    // the loop, and one or none need nothing.
    while (last - first >= 2) {
        // The pivot lies inside the range, so the first scans of left and right have an element
        // where they stop.
        const uint32_t pivot = words[first + (last - first) / 2];
        std::ptrdiff_t left = first;
        std::ptrdiff_t right = last;
        do {
            while (words[left] < pivot) ++left;
            while (words[right] > pivot) --right;
            if (left <= right) {
                std::swap(words[left], words[right]);
                ++left;
                --right;
            }
        } while (left <= right);
        // Only the left part recurses; the right part becomes the next round of this loop through
        // first = left.
        if (right - first >= 1) sortRange(words, first, right);
        first = left;
    }
    // Orders a final pair, left over either from the loop or from a two-element range.
    if (last - first == 1 && words[first] > words[last]) std::swap(words[first], words[last]);
}

// Stirs the three state words into one another by subtraction and shifted exclusive-or; hashWords,
// hashHalfwords and hashBytes each call it after adding input words to a, b and c.
inline void mix(uint32_t& a, uint32_t& b, uint32_t& c)
{
    a -= b;
    a -= c;
    a ^= c >> 13;
    b -= c;
    b -= a;
    b ^= a << 8;
    c -= a;
    c -= b;
    c ^= b >> 13;
    a -= b;
    a -= c;
    a ^= c >> 12;
    b -= c;
    b -= a;
    b ^= a << 16;
    c -= a;
    c -= b;
    c ^= b >> 5;
    a -= b;
    a -= c;
    a ^= c >> 3;
    b -= c;
    b -= a;
    b ^= a << 10;
    c -= a;
    c -= b;
    c ^= b >> 15;
}

constexpr uint32_t kGoldenRatio = 0x9e3779b9u;

inline uint32_t halfwordPair(const uint16_t* u)
{
    // Little-endian packing independent of the host: {0x1234, 0xabcd} gives 0xabcd1234.
    return static_cast<uint32_t>(u[0]) | (static_cast<uint32_t>(u[1]) << 16);
}

inline uint32_t byteHalfword(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8);
}

// Bytes {1, 2, 3, 4} give 0x04030201 on any host.
inline uint32_t byteWord(const uint8_t* p) { return byteHalfword(p) | (byteHalfword(p + 2) << 16); }

}  // namespace

void sortUnsigned(uint32_t* words, std::size_t n)
{
    // Also keeps n - 1 from wrapping when n is 0.
    if (n < 2) return;
    sortRange(words, 0, static_cast<std::ptrdiff_t>(n) - 1);
}

uint32_t hashWords(const uint32_t* words, std::size_t n, uint32_t seed)
{
    uint32_t a = kGoldenRatio;
    // b starts from the length, so arrays that differ only in how many zero words they end with
    // still start from different states.
    uint32_t b = static_cast<uint32_t>(n) + kGoldenRatio;
    uint32_t c = seed;
    // Nine words a pass while more than eight remain, which leaves 0 to 8 words: n = 20 takes two
    // passes and leaves 2, while n = 9 takes one and leaves none, so no tail mix follows.
    while (n > 8) {
        a += words[0];
        b += words[1];
        c += words[2];
        mix(a, b, c);
        a += words[3];
        b += words[4];
        c += words[5];
        mix(a, b, c);
        a += words[6];
        b += words[7];
        c += words[8];
        mix(a, b, c);
        words += 9;
        n -= 9;
    }
    // The remaining groups of three (the last possibly short) are mixed in
    // from the last group back to the first.
    for (std::size_t start = n == 0 ? 0 : (n - 1) / 3 * 3 + 3; start > 0;) {
        start -= 3;
        // For 5 remaining words start begins at 6: the first round uses start 3 with two words
        // present, the second start 0 with three.
        const std::size_t present = n - start < 3 ? n - start : 3;
        a += words[start];
        if (present > 1) b += words[start + 1];
        if (present > 2) c += words[start + 2];
        mix(a, b, c);
    }
    return c;
}

namespace {

constexpr uint64_t kLaneFactor1 = 0x9e3779b185ebca87ull;
constexpr uint64_t kLaneFactor2 = 0xc2b2ae3d27d4eb4full;

inline uint64_t rotateLeft(uint64_t x, unsigned r) { return (x << r) | (x >> (64 - r)); }

inline uint64_t wordPair(const uint32_t* w)
{
    return static_cast<uint64_t>(w[0]) | (static_cast<uint64_t>(w[1]) << 32);
}

inline uint64_t laneRound(uint64_t lane, uint64_t input)
{
    return rotateLeft(lane + input * kLaneFactor2, 31) * kLaneFactor1;
}

}  // namespace

uint32_t hashLongWords(const uint32_t* words, std::size_t n, uint32_t seed)
{
    // Each lane starts from a different value; lane1 takes in the length, so arrays of different
    // lengths start apart.
    uint64_t lane0 = seed + kLaneFactor1 + kLaneFactor2;
    uint64_t lane1 = kLaneFactor2 + n;
    uint64_t lane2 = seed;
    uint64_t lane3 = seed - kLaneFactor1;
    // Eight words a step, two per lane: the four rounds do not wait for each
    // other.
    for (; n >= 8; words += 8, n -= 8) {
        lane0 = laneRound(lane0, wordPair(words));
        lane1 = laneRound(lane1, wordPair(words + 2));
        lane2 = laneRound(lane2, wordPair(words + 4));
        lane3 = laneRound(lane3, wordPair(words + 6));
    }
    // The lanes are folded with four different rotations into one 64-bit value.
    uint64_t h = rotateLeft(lane0, 1) + rotateLeft(lane1, 7) + rotateLeft(lane2, 12) +
                 rotateLeft(lane3, 18);
    // Fewer than eight words remain: up to three pairs go serially through the same round on h.
    for (; n >= 2; words += 2, n -= 2) h = laneRound(h, wordPair(words));
    // A lone last word enters with 1 in its high half, so it is not fed as the pair (word, 0).
    if (n == 1) h = laneRound(h, words[0] | (uint64_t(1) << 32));
    // Shift-xor and multiply steps spread the high bits into the low 32, which are returned.
    h ^= h >> 33;
    h *= kLaneFactor2;
    h ^= h >> 29;
    h *= kLaneFactor1;
    h ^= h >> 32;
    return static_cast<uint32_t>(h);
}

uint32_t hashHalfwords(const uint16_t* units, std::size_t n, uint32_t seed)
{
    uint32_t a = kGoldenRatio;
    uint32_t b = static_cast<uint32_t>(n) + kGoldenRatio;
    uint32_t c = seed;
    // Six units a pass, as three packed pairs; 0 to 5 remain.
    while (n > 5) {
        a += halfwordPair(units);
        b += halfwordPair(units + 2);
        c += halfwordPair(units + 4);
        mix(a, b, c);
        units += 6;
        n -= 6;
    }
    switch (n) {
    // No final mix: an empty input returns the seed, and an exact multiple of six returns c from
    // the last pass.
    case 0: return c;
    case 1: a += units[0]; break;
    case 2: a += halfwordPair(units); break;
    case 3:
        b += units[2];
        a += halfwordPair(units);
        break;
    case 4:
        b += halfwordPair(units + 2);
        a += halfwordPair(units);
        break;
    // Five units: pairs into a and b, the fifth unit alone into c.
    default:
        c += units[4];
        b += halfwordPair(units + 2);
        a += halfwordPair(units);
        break;
    }
    mix(a, b, c);
    return c;
}

uint32_t hashBytes(const uint8_t* bytes, std::size_t n, uint32_t seed)
{
    uint32_t a = kGoldenRatio;
    uint32_t b = static_cast<uint32_t>(n) + kGoldenRatio;
    uint32_t c = seed;
    // Twelve bytes a pass; 0 to 11 remain.
    while (n > 11) {
        a += byteWord(bytes);
        b += byteWord(bytes + 4);
        c += byteWord(bytes + 8);
        mix(a, b, c);
        bytes += 12;
        n -= 12;
    }
    if (n == 0) return c;
    // Eleven bytes take an extra round: byte 10 goes into a and is mixed, then the other ten are
    // added through the ten-byte case.
    if (n == 11) {
        a += bytes[10];
        mix(a, b, c);
        n = 10;
    }
    switch (n) {
    case 1: a += bytes[0]; break;
    case 2: a += byteHalfword(bytes); break;
    case 3:
        b += bytes[2];
        a += byteHalfword(bytes);
        break;
    case 4: a += byteWord(bytes); break;
    case 5:
        b += bytes[4];
        a += byteWord(bytes);
        break;
    case 6:
        b += byteHalfword(bytes + 4);
        a += byteWord(bytes);
        break;
    case 7:
        c += bytes[6];
        b += byteHalfword(bytes + 4);
        a += byteWord(bytes);
        break;
    case 8:
        b += byteWord(bytes + 4);
        a += byteWord(bytes);
        break;
    case 9:
        c += bytes[8];
        b += byteWord(bytes + 4);
        a += byteWord(bytes);
        break;
    // Ten bytes, either left by the passes or by the eleven-byte step above: words into a and b, a
    // halfword into c.
    default:
        c += byteHalfword(bytes + 8);
        b += byteWord(bytes + 4);
        a += byteWord(bytes);
        break;
    }
    mix(a, b, c);
    return c;
}

namespace {

// A cleared bucket array from calloc: a large one comes as untouched zero
// pages, so a table costs no time until its buckets are used.
template <typename Node>
Node** clearedTable(std::size_t n)
{
    auto* table = static_cast<Node**>(std::calloc(n, sizeof(Node*)));
    if (table == nullptr) throw std::bad_alloc();
    return table;
}

}  // namespace

void rehashDoublyLinked(DoublyLinkedNode*** buckets, uint32_t* mask)
{
    const uint32_t oldMask = *mask;
    const uint32_t highBit = oldMask + 1;
    DoublyLinkedNode** oldTable = *buckets;
    DoublyLinkedNode** table =
        clearedTable<DoublyLinkedNode>(2 * static_cast<std::size_t>(highBit));
    if (oldTable != nullptr) {
        // With mask 3 (highBit 4), a node of hash 13 in bucket 1 goes to bucket 5, which is 13 &
        // 7. The bit just above the old mask chooses between i and i + highBit.
        for (std::size_t i = 0; i <= oldMask; ++i) {
            DoublyLinkedNode* node = oldTable[i];
            while (node != nullptr) {
                DoublyLinkedNode* next = node->next;
                DoublyLinkedNode** slot = &table[(node->hash & highBit) ? i + highBit : i];
                node->next = *slot;
                // The node becomes the head, so its back link is the bucket slot; the former head
                // is now reached through node->next, which becomes that node's back link.
                node->backLink = slot;
                if (*slot != nullptr) (*slot)->backLink = &node->next;
                *slot = node;
                node = next;
            }
        }
        // Freed only once every node has moved. A null old table just yields the new array: with
        // mask 0, a cleared table of two buckets and mask 1.
        std::free(oldTable);
    }
    *buckets = table;
    *mask = 2 * oldMask + 1;
}

void rehashSinglyLinked(SinglyLinkedNode*** buckets, uint32_t* mask)
{
    const uint32_t oldMask = *mask;
    const uint32_t highBit = oldMask + 1;
    SinglyLinkedNode** oldTable = *buckets;
    SinglyLinkedNode** table =
        clearedTable<SinglyLinkedNode>(2 * static_cast<std::size_t>(highBit));
    if (oldTable != nullptr) {
        for (std::size_t i = 0; i <= oldMask; ++i) {
            SinglyLinkedNode* node = oldTable[i];
            while (node != nullptr) {
                SinglyLinkedNode* next = node->next;
                // The same split as the doubly linked version, with no back links to rewrite.
                SinglyLinkedNode** slot = &table[(node->hash & highBit) ? i + highBit : i];
                node->next = *slot;
                *slot = node;
                node = next;
            }
        }
        std::free(oldTable);
    }
    *buckets = table;
    *mask = 2 * oldMask + 1;
}

}  // namespace base
