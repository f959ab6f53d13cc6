// Word arrays: fill, copy, compare, sort, set-bit indexing and hashing.
//
// A word array is a pointer to unsigned 32-bit words and a count. Bit strings
// are word arrays in which bit b of word w stands for element 32*w + b. The
// zone library fills, copies and compares its matrices with these functions
// (signed raw bounds alias unsigned words, which the overloads for int32_t
// make explicit), and every interning table of the system hashes with
// hashWords. Nothing here keeps state, and nothing allocates except the two
// rehash functions, which replace a caller's bucket array by one twice as big.
#ifndef KELVOR_BASE_WORDS_H
#define KELVOR_BASE_WORDS_H

#include <cstddef>
#include <cstdint>

namespace base {

// From this many words on, callers copy with memcpy instead of copyWords.
constexpr std::size_t kCopyWordsMemcpyThreshold = 180;

// Writes value into the n words; returns the pointer just past them.
uint32_t* fillWords(uint32_t* words, std::size_t n, uint32_t value);

// Copies n words from source to destination; the areas must not overlap.
void copyWords(uint32_t* destination, const uint32_t* source, std::size_t n);

// 0 when each of the n words equals value, else a non-zero word (the OR of
// the exclusive-ors seen so far).
uint32_t differsFrom(const uint32_t* words, std::size_t n, uint32_t value);

// From this many words on, equalWords compares with memcmp.
constexpr std::size_t kEqualWordsMemcmpThreshold = 32;

// True when a and b are the same pointer (nothing is read); false when either
// is null; else true exactly when the n words are equal.
bool equalWords(const uint32_t* a, const uint32_t* b, std::size_t n);

// For each set bit of the n-word bit string, in increasing position, writes
// the number of set bits before it into table[position]; entries of clear
// bits are left alone. Returns the number of set bits.
uint32_t indexSetBits(const uint32_t* bits, std::size_t n, uint32_t* table);

// Sorts the n words in ascending unsigned order (in place, quicksort).
void sortUnsigned(uint32_t* words, std::size_t n);

// Jenkins' lookup2 hash of n words, starting from a = b - n = 0x9e3779b9 and
// c = seed; returns c, so an empty array hashes to its seed.
uint32_t hashWords(const uint32_t* words, std::size_t n, uint32_t seed);

// A faster hash of long word arrays (zone matrices): the words are read in
// pairs into four independent 64-bit lanes, each a multiply-rotate-multiply
// round, then folded and mixed. Its values differ from hashWords's; tables
// that use it must hash every key with it.
uint32_t hashLongWords(const uint32_t* words, std::size_t n, uint32_t seed);

// The same hash over n 16-bit units and over n bytes (read little-endian).
uint32_t hashHalfwords(const uint16_t* units, std::size_t n, uint32_t seed);
uint32_t hashBytes(const uint8_t* bytes, std::size_t n, uint32_t seed);

// Set bits of a word, without the library call that a build without a
// population count instruction makes of the builtin.
inline uint32_t bitCount(uint32_t x)
{
    x = x - ((x >> 1) & 0x55555555u);
    x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
    return (((x + (x >> 4)) & 0x0f0f0f0fu) * 0x01010101u) >> 24;
}

inline uint32_t bitCount(uint64_t x)
{
    x = x - ((x >> 1) & 0x5555555555555555ull);
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0full;
    return uint32_t((x * 0x0101010101010101ull) >> 56);
}

// Overloads for arrays of signed words (zone matrices hold signed raw bounds).
inline int32_t* fillWords(int32_t* words, std::size_t n, int32_t value)
{
    return reinterpret_cast<int32_t*>(
        fillWords(reinterpret_cast<uint32_t*>(words), n, static_cast<uint32_t>(value)));
}
inline void copyWords(int32_t* destination, const int32_t* source, std::size_t n)
{
    copyWords(reinterpret_cast<uint32_t*>(destination), reinterpret_cast<const uint32_t*>(source),
              n);
}
inline uint32_t differsFrom(const int32_t* words, std::size_t n, int32_t value)
{
    return differsFrom(reinterpret_cast<const uint32_t*>(words), n, static_cast<uint32_t>(value));
}
inline bool equalWords(const int32_t* a, const int32_t* b, std::size_t n)
{
    return equalWords(reinterpret_cast<const uint32_t*>(a), reinterpret_cast<const uint32_t*>(b),
                      n);
}
inline uint32_t hashWords(const int32_t* words, std::size_t n, uint32_t seed)
{
    return hashWords(reinterpret_cast<const uint32_t*>(words), n, seed);
}
inline uint32_t hashLongWords(const int32_t* words, std::size_t n, uint32_t seed)
{
    return hashLongWords(reinterpret_cast<const uint32_t*>(words), n, seed);
}

// Chained hash tables of the callers: mask + 1 buckets (mask = 2^k - 1), the
// bucket of a node being hash & mask. A caller's node type begins with one of
// these link headers (standard layout), so the table can be grown here.
//
// Doubly linked: backLink is the address of the pointer that points to the
// node, i.e. the bucket slot or the previous node's next field.
struct DoublyLinkedNode {
    DoublyLinkedNode* next;
    DoublyLinkedNode** backLink;
    uint32_t hash;
};

struct SinglyLinkedNode {
    SinglyLinkedNode* next;
    uint32_t hash;
};

// Doubles the table: *mask becomes 2 * *mask + 1 and *buckets a new, cleared
// array (std::calloc) into which every node is moved to the head of the
// chain of hash & new mask (so chains come out reversed). The old array, from
// std::calloc or null, is released with std::free. Back links are rewritten.
// Throws std::bad_alloc when the new array cannot be had (nothing changed).
void rehashDoublyLinked(DoublyLinkedNode*** buckets, uint32_t* mask);
void rehashSinglyLinked(SinglyLinkedNode*** buckets, uint32_t* mask);

}  // namespace base

#endif
