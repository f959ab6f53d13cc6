/*
 * Builds and checks bit strings for tests. randomBits draws random words, then trims or tops them
 * up to a set-bit count. moveBitsDown shifts the set bits at or above p into clear positions below
 * p. checkIndexTable walks the set bits in order against a table. All of them reach bit k as bit k
 * % 32 of word k / 32.
 */
#include "base/bitstrings.h"

#include "base/words.h"

#include <bitset>
#include <cstdlib>

namespace base {

namespace {

constexpr std::size_t kWordBits = 32;

std::size_t countBits(uint32_t word) { return std::bitset<kWordBits>(word).count(); }

// Clears the `surplus` highest set bits of the word.
uint32_t clearHighestBits(uint32_t word, std::size_t surplus)
{
    // bit is signed so the loop can run past 0 and stop there. Example: word 0b1011 with surplus 2
    // clears bits 3 and 1, giving 0b0001.
    for (int bit = kWordBits - 1; bit >= 0 && surplus > 0; --bit) {
        const uint32_t mask = uint32_t(1) << bit;
        if (word & mask) {
            word &= ~mask;
            --surplus;
        }
    }
    return word;
}

bool testBit(const uint32_t* words, std::size_t k)
{
    return (words[k / kWordBits] >> (k % kWordBits)) & 1u;
}

void setBit(uint32_t* words, std::size_t k)
{
    words[k / kWordBits] |= uint32_t(1) << (k % kWordBits);
}

void clearBit(uint32_t* words, std::size_t k)
{
    words[k / kWordBits] &= ~(uint32_t(1) << (k % kWordBits));
}

}  // namespace

void randomWords(uint32_t* words, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) words[i] = static_cast<uint32_t>(random());
}

void randomBits(uint32_t* words, std::size_t n, std::size_t m, uint32_t mask)
{
    if (m == 0) {
        fillWords(words, n, 0);
        return;
    }
    std::size_t wanted = m;
    for (std::size_t i = 0; i < n; ++i) {
        uint32_t word = mask | static_cast<uint32_t>(random());
        const std::size_t count = countBits(word);
        // Once wanted reaches 0, every later word with any set bit has count > 0 and is cleared
        // whole.
        if (count > wanted) {
            word = clearHighestBits(word, count - wanted);
            wanted = 0;
        } else {
            wanted -= count;
        }
        words[i] = word;
    }
    // A shortfall is filled from bit 0 upward; when m exceeds 32n the loop stops at the end of the
    // string with wanted still above 0.
    for (std::size_t k = 0; k < n * kWordBits && wanted > 0; ++k) {
        if (!testBit(words, k)) {
            setBit(words, k);
            --wanted;
        }
    }
}

void moveBitsDown(uint32_t* words, std::size_t n, std::size_t p)
{
    const std::size_t length = n * kWordBits;
    if (p >= length) return;
    std::size_t moved = 0;
    for (std::size_t k = p; k < length; ++k) {
        if (testBit(words, k)) {
            clearBit(words, k);
            ++moved;
        }
    }
    // Example: p = 4 with bits {1, 5, 6} clears 5 and 6, then sets 3 and 2, giving {1, 2, 3}. Bits
    // that find no clear place below p are lost.
    for (std::size_t k = p; k > 0 && moved > 0;) {
        --k;
        if (!testBit(words, k)) {
            setBit(words, k);
            --moved;
        }
    }
}

bool checkIndexTable(const uint32_t* bits, std::size_t n, const uint32_t* table, std::size_t m)
{
    std::size_t next = 0;
    // table is indexed by bit position, so it needs an entry up to the highest set position.
    for (std::size_t k = 0; k < n * kWordBits; ++k) {
        if (testBit(bits, k)) {
            if (table[k] != next) return false;
            ++next;
        }
    }
    return next == m;
}

}  // namespace base
