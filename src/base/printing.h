// Printers for debugging and statistics output.
//
// Integer arrays, bit strings, bit matrices and byte sizes, written to a
// std::ostream (which each printer returns) or to a C library file handle.
// Bit strings are arrays of 32-bit words in which bit b of word w stands for
// element 32*w + b. Where a printer shows differences or nibble groups it
// writes ANSI colour sequences, whatever the terminal. Integers are written
// with the stream's own formatting, as unsigned when the stream is in
// hexadecimal or octal mode (so -1 prints as ffffffff) and as signed
// otherwise. The file-handle forms write through an io::FileStreamBuffer and
// flush the handle when done.
#ifndef KELVOR_BASE_PRINTING_H
#define KELVOR_BASE_PRINTING_H

#include "base/colours.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ostream>

namespace base {

// The 32 bits of the word from bit 0 up as '0' and '1'; low nibbles plain,
// high nibbles blue; ends with the reset sequence.
std::ostream& printBits(std::ostream& out, uint32_t word);

// printBits of each of the n words, separated by one space.
std::ostream& printBitArray(std::ostream& out, const uint32_t* words, std::size_t n);

// printBits of a, with every bit in which a and b differ in red.
std::ostream& printBitDiff(std::ostream& out, uint32_t a, uint32_t b);

// Two lines: a against b, then b against a (printBitDiff per word); nothing
// for n = 0.
std::ostream& printBitArrayDiff(std::ostream& out, const uint32_t* a, const uint32_t* b,
                                std::size_t n);

// The n x n bit matrix (bit i*n + j is entry [i][j]), one row per line, each
// bit as 0 or 1 followed by a space; each line ends with std::endl.
std::ostream& printBitMatrix(std::ostream& out, const uint32_t* bits, std::size_t n);

// "(n)[ v0 v1 ... ]".
std::ostream& printArray(std::ostream& out, const int32_t* values, std::size_t n);

// "(n)[ d0 d1 ... ]", each double as the stream writes it.
std::ostream& printDoubles(std::ostream& out, const double* values, std::size_t n);

// "(n){ i j ... }": the indices of the set bits of the n-word bit string.
std::ostream& printBitSet(std::ostream& out, const uint32_t* words, std::size_t n);

// "[ a0 a1 ... ]\n[ b0 b1 ... ]\n", entries that differ in bold red.
std::ostream& printArrayDiff(std::ostream& out, const int32_t* a, const int32_t* b, std::size_t n);

// A byte count with 1024-based units: up to 999 as "<count>B"; above, the
// count in the largest unit (kB, MB, GB, TB) that keeps the whole part at
// most 999, with one decimal, rounded: 1000 -> "1.0kB", 1536 -> "1.5kB";
// a count that would round to 1000.0 of a unit shows as 1.0 of the next.
std::ostream& printSize(std::ostream& out, uint64_t bytes);

// The same printers onto a C library file handle, which is flushed after.
void printBits(std::FILE* file, uint32_t word);
void printBitArray(std::FILE* file, const uint32_t* words, std::size_t n);
void printBitDiff(std::FILE* file, uint32_t a, uint32_t b);
void printBitArrayDiff(std::FILE* file, const uint32_t* a, const uint32_t* b, std::size_t n);
void printBitMatrix(std::FILE* file, const uint32_t* bits, std::size_t n);
void printArray(std::FILE* file, const int32_t* values, std::size_t n);
void printDoubles(std::FILE* file, const double* values, std::size_t n);
void printBitSet(std::FILE* file, const uint32_t* words, std::size_t n);
void printArrayDiff(std::FILE* file, const int32_t* a, const int32_t* b, std::size_t n);
void printSize(std::FILE* file, uint64_t bytes);

}  // namespace base

#endif
