// The bit table of bit-state hashing.
//
// A state is known when its bit is set: the state bit hash of its locations
// (their 32-bit table numbers), then its integer values, then its zone's
// bounds (each base::hashWords seeded with the step before; meta values take
// no part), modulo the table size. Distinct states may share a bit. The table
// has 65536 bits until resize gives another positive size; its words are
// made by make (or at the first use) and dropped by a size change.
#ifndef KELVOR_STORAGE_BITTABLE_H
#define KELVOR_STORAGE_BITTABLE_H

#include <cstdint>
#include <vector>

#include "base/pages.h"

class SymbolicState;

class StateBitTable {
public:
    static constexpr uint32_t kDefaultSize = 65536;

    // A new size in bits (PASSEDSIZE); a different positive size drops the
    // table. A size of 0 or less leaves no bit to hash to and is not taken.
    void resize(int32_t bits);
    // Makes the table, every bit clear, when there is none. The words are
    // fresh zeroed pages that cost nothing until a bit on them is set (a
    // search sets few of the 2^27 bits the server asks for by default).
    void make()
    {
        if (!words) allocate();
    }
    // Clears every bit: the table is dropped and made again at its next use.
    void clear() { words.reset(); }

    uint32_t bitOf(const SymbolicState* state);
    bool test(uint32_t bit)
    {
        make();
        return words[bit / 32] >> (bit % 32) & 1;
    }
    void set(uint32_t bit)
    {
        make();
        words[bit / 32] |= 1u << (bit % 32);
    }

    uint32_t getSize() const { return size; }
    bool isMade() const { return words != nullptr; }

private:
    void allocate();

    uint32_t size = kDefaultSize;
    base::ZeroedPages<uint32_t> words;
    std::vector<uint32_t> locationWords;  // scratch of bitOf
};

#endif
