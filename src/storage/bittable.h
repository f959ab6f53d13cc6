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

class SymbolicState;

class StateBitTable {
public:
    static constexpr uint32_t kDefaultSize = 65536;

    // A new size in bits (PASSEDSIZE); a different positive size drops the
    // table. A size of 0 or less leaves no bit to hash to and is not taken.
    void resize(int32_t bits);
    // Makes the table, every bit clear, when there is none.
    void make()
    {
        if (words.empty()) words.assign((std::size_t(size) + 31) / 32, 0);
    }
    // Clears every bit of a made table.
    void clear();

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
    bool isMade() const { return !words.empty(); }

private:
    uint32_t size = kDefaultSize;
    std::vector<uint32_t> words;
    std::vector<uint32_t> locationWords;  // scratch of bitOf
};

#endif
