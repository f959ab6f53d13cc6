/*
 * Sizes, allocates and indexes the state bit table; bitOf reuses the locationWords scratch, so
 * hashing the locations allocates nothing once it has grown to the process count.
 */
#include "storage/bittable.h"

#include <new>

#include "base/words.h"
#include "states/location.h"
#include "states/symbolic_state.h"

void StateBitTable::resize(int32_t bits)
{
    if (bits <= 0 || uint32_t(bits) == size) return;
    // The words are dropped rather than resized; the next make, test or set allocates them at the
    // new size.
    words.reset();
    size = uint32_t(bits);
}

void StateBitTable::allocate()
{
    // One word per 32 bits, rounded up.
    words = base::zeroedPages<uint32_t>((std::size_t(size) + 31) / 32);
    if (!words) throw std::bad_alloc();
}

uint32_t StateBitTable::bitOf(const SymbolicState* state)
{
    const uint32_t processes = state->getProcessCount();
    locationWords.resize(processes);
    for (uint32_t p = 0; p < processes; ++p) locationWords[p] = uint32_t(state->location(p)->index);
    uint32_t h = base::hashWords(locationWords.data(), processes, 0);
    const IntegerVector* integers = state->getIntegerVector();
    h = base::hashWords(integers->values(), integers->size(), h);
    const ZoneBlock* zone = state->getZone();
    const uint32_t dim = zone->getDimension();
    h = base::hashWords(zone->getMatrix(), std::size_t(dim) * dim, h);
    return h % size;
}
