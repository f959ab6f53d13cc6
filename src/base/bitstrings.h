// Generators and checks of bit strings, for tests of bit-string code.
//
// A bit string is an array of n 32-bit words; bit k of the string is bit
// k mod 32 of word k / 32. Random words come from the C library's random(),
// so a run is repeated by seeding it with srandom.
#ifndef KELVOR_BASE_BITSTRINGS_H
#define KELVOR_BASE_BITSTRINGS_H

#include <cstddef>
#include <cstdint>

namespace base {

// Fills the n words with random().
void randomWords(uint32_t* words, std::size_t n);

// Fills the n words with random bits ORed with `mask` and then adjusts them
// to exactly min(m, 32n) set bits: surplus bits are cleared from bit 31 down
// (after which later words are cleared), missing ones set at the lowest
// clear positions from the first word on. m = 0 clears the words.
void randomBits(uint32_t* words, std::size_t n, std::size_t m, uint32_t mask);

// When position p lies in the string: clears every set bit at p or above and
// sets as many clear bits below p, from p - 1 downwards, while any remain.
void moveBitsDown(uint32_t* words, std::size_t n, std::size_t p);

// True when the string has exactly m set bits and the table entries of the
// set bits, by increasing position, read 0, 1, 2, ... (as indexSetBits
// writes them).
bool checkIndexTable(const uint32_t* bits, std::size_t n, const uint32_t* table, std::size_t m);

}  // namespace base

#endif
