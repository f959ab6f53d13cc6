/*
 * Implements ZoneBlock's operations on the raw difference-bound matrix that follows the dimension
 * word. They cover allocation and in-place construction, copying, comparison, intersection and
 * constraining through the zone library, clock swapping, choosing concrete clock values, and three
 * text forms. create allocates the word array and init constructs the block on it, so every other
 * operation assumes init has run and the dimension word is set. Entry [i][j] bounds x_i - x_j, so
 * row 0 holds negated lower bounds and column 0 holds upper bounds. chooseClockValues and the
 * print functions read the matrix through that convention, taking clock names from the clock
 * registry.
 */
#include "states/zone_block.h"

#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "base/words.h"
#include "states/errors.h"
#include "states/registries.h"

namespace {

// Copies n bounds: an unrolled word copy for small zones, a bulk copy from
// the size on where it pays.
inline void copyRaw(raw_t* to, const raw_t* from, std::size_t n)
{
    if (n < base::kCopyWordsMemcpyThreshold) {
        base::copyWords(to, from, n);
    } else {
        std::memcpy(to, from, n * sizeof(raw_t));
    }
}

inline uint32_t checkedRelation(uint32_t code)
{
    // The zone library's relation codes are 0..3 as listed in the header; any other code raises
    // Bug instead of reaching the caller.
    if (code > 3) {
        throw Bug("This should be unreachable");
    }
    return code;
}

const std::string& clockName(uint32_t clock)
{
    // Checked only in debug builds; a clock number at or past the registry size is not caught here
    // otherwise.
    assert(clock < ClockInfo::clocks.size());
    return ClockInfo::clocks[clock].name;
}

const char* upperSign(raw_t raw) { return dbmRawIsStrict(raw) ? "<" : "<="; }
const char* lowerSign(raw_t raw) { return dbmRawIsStrict(raw) ? ">" : ">="; }

// A bound of printBounds: "-" before the magnitude of a negative bound, and
// "inf" for the magnitude of infinity.
void printBound(std::ostream& out, int64_t bound)
{
    // The sign is removed first, so an infinite bound of either sign prints as inf or -inf. The
    // int64 argument lets callers negate a 32-bit constant without overflow.
    if (bound < 0) {
        out << '-';
        bound = -bound;
    }
    if (bound == dbmInfinityConstant) {
        out << "inf";
    } else {
        out << bound;
    }
}

}  // namespace

void ZoneBlock::checkDimension(std::size_t d)
{
    if (d > maxDimension) {
        // With maxDimension 255 the message reports 254 clocks, leaving out the reference clock.
        throw RuntimeError("Cannot handle systems with more than " +
                           std::to_string(maxDimension - 1) +
                           " clocks besides the reference clock");
    }
}

ZoneBlock* ZoneBlock::create(uint32_t d, bool initialise)
{
    checkDimension(d);
    // checkDimension runs before the allocation, so an oversized d throws without allocating. d =
    // 3 takes sizeInWords(3) = 10 words: one for the dimension and nine bounds.
    return init(d, initialise, new uint32_t[sizeInWords(d)]);
}

ZoneBlock* ZoneBlock::init(uint32_t d, bool initialise, void* place)
{
    if (place == nullptr) {
        return nullptr;
    }
    checkDimension(d);
    // The dimension field is the block's only member, so constructing the block on the first word
    // leaves the next d*d words as the matrix.
    ZoneBlock* block = new (place) ZoneBlock;
    block->dimension = d;
    if (initialise) {
        dbmInit(block->getMatrix(), d);
    }
    return block;
}

// Deletes as the uint32_t array that create allocated; a block built by init inside a caller's
// storage must not be passed here.
void ZoneBlock::destroy(ZoneBlock* block) { delete[] reinterpret_cast<uint32_t*>(block); }

void ZoneBlock::copyBounds(const ZoneBlock* from)
{
    assert(from->dimension == dimension);
    copyRaw(getMatrix(), from->getMatrix(), static_cast<std::size_t>(dimension) * dimension);
}

ZoneBlock* ZoneBlock::clone() const
{
    ZoneBlock* copy = create(dimension, false);
    copy->copyBounds(this);
    return copy;
}

ZoneBlock* ZoneBlock::cloneRelaxedUpper() const
{
    ZoneBlock* copy = clone();
    dbmRelaxDownClock(copy->getMatrix(), dimension, 0);
    return copy;
}

void ZoneBlock::setAllZero()
{
    // The diagonal is included, so every entry, [i][i] too, becomes non-strict 0.
    base::fillWords(getMatrix(), static_cast<std::size_t>(dimension) * dimension, dbmLeZero);
}

bool ZoneBlock::equals(const ZoneBlock* other) const
{
    // Compares the d*d raw bounds bit for bit. The && skips memcmp when the dimensions differ, so
    // blocks of different sizes are never read past their end.
    return dimension == other->dimension &&
           std::memcmp(getMatrix(), other->getMatrix(),
                       static_cast<std::size_t>(dimension) * dimension * sizeof(raw_t)) == 0;
}

uint32_t ZoneBlock::relation(const ZoneBlock* other) const
{
    return checkedRelation(dbmRelation(getMatrix(), other->getMatrix(), dimension));
}

uint32_t ZoneBlock::relationEncoded(const EncodedZone* encoded, raw_t* scratch) const
{
    return checkedRelation(dbmRelationEncoded(getMatrix(), dimension, encoded, scratch));
}

bool ZoneBlock::intersect(const ZoneBlock* other)
{
    if (dbmIntersect(getMatrix(), other->getMatrix(), dimension)) {
        return true;
    }
    // Entry [0][0] is overwritten so that emptiness can be read from the block later; the other
    // entries stay as the library left them.
    getMatrix()[0] = dbmLtZero;
    return false;
}

bool ZoneBlock::constrain(uint32_t i, uint32_t j, int32_t bound, bool strict)
{
    // dbmRaw packs the bound and its strictness into one raw value, the form the matrix stores.
    return dbmConstrain(getMatrix(), dimension, i, j, dbmRaw(bound, strict));
}

CDDHandle ZoneBlock::toCDD() const { return CDDHandle(cddFromZone(getMatrix(), dimension)); }

uint32_t* ZoneBlock::writeEncoded(bool minimalGraph, bool allow16Bit,
                                  const AllocatorDescriptor& allocator, uint32_t headerWords) const
{
    return dbmEncode(getMatrix(), dimension, minimalGraph, allow16Bit, allocator.data,
                     allocator.allocate, allocator.free, headerWords);
}

void ZoneBlock::readEncoded(const EncodedZone* encoded)
{
    assert(dbmEncodedDimension(encoded) == dimension);
    dbmDecode(getMatrix(), encoded);
}

void ZoneBlock::swapClocks(uint32_t k, uint32_t l)
{
    assert(k < dimension && l < dimension);
    if (k == l) {
        return;
    }
    raw_t* m = getMatrix();
    const uint32_t d = dimension;
    for (uint32_t i = 0; i < d; ++i) {
        // Exchanging columns k and l, then rows k and l, keeps every entry with its clocks. With k
        // = 1 and l = 2, [1][1] moves to [1][2] in the column pass and on to [2][2] in the row
        // pass, so the diagonal stays on the diagonal.
        std::swap(m[i * d + k], m[i * d + l]);
    }
    for (uint32_t j = 0; j < d; ++j) {
        std::swap(m[k * d + j], m[l * d + j]);
    }
}

void ZoneBlock::chooseClockValues(float* valuation, uint8_t* mask) const
{
    const raw_t* b = getMatrix();
    const uint32_t d = dimension;
    for (uint32_t i = 1; i < d; ++i) {
        if (mask[i] == 0) {
            continue;
        }
        // Entry [0][i] bounds x_0 - x_i, so its constant negated is the clock's lower bound; entry
        // [i][0] gives the upper bound.
        double lo = -static_cast<double>(dbmRawConstant(b[i]));
        bool loStrict = dbmRawIsStrict(b[i]);
        double hi = dbmRawConstant(b[i * d]);
        bool hiStrict = dbmRawIsStrict(b[i * d]);
        for (uint32_t j = 1; j < d; ++j) {
            if (mask[j] != 0) {
                continue;
            }
            // A bound equal to the one found so far still counts when it is
            // strict: the value must then avoid it too.
            const double v = valuation[j];
            // For each clock j that already has a value v, [i][j] caps x_i at v + c and [j][i]
            // raises it to at least v - c. Clocks still to be chosen add nothing.
            const double upper = v + dbmRawConstant(b[i * d + j]);
            if (hi > upper) {
                hi = upper;
                hiStrict = dbmRawIsStrict(b[i * d + j]);
            } else if (hi == upper) {
                hiStrict = hiStrict || dbmRawIsStrict(b[i * d + j]);
            }
            const double lower = v - dbmRawConstant(b[j * d + i]);
            if (lower > lo) {
                lo = lower;
                loStrict = dbmRawIsStrict(b[j * d + i]);
            } else if (lower == lo) {
                loStrict = loStrict || dbmRawIsStrict(b[j * d + i]);
            }
        }
        double value;
        // The choices, in order, are: lo itself when it is whole and allowed; else the next whole
        // number above lo when hi admits it; else the midpoint when hi is strict; else hi. For
        // example, non-strict lo 2 gives 2, and strict lo 2 with hi 5 gives 3. Strict lo 2.5 with
        // strict hi 2.8 gives 2.65, and with non-strict hi 2.8 it gives 2.8.
        const double next = std::floor(lo + 1);
        if (!loStrict && std::floor(lo) == lo) {
            value = lo;
        } else if (hi > next || (hi == next && !hiStrict)) {
            value = next;
        } else if (hiStrict) {
            value = (lo + hi) * 0.5;
        } else {
            value = hi;
        }
        valuation[i] = static_cast<float>(value);
        // Clearing the mask byte makes this clock a known value for the clocks chosen after it.
        mask[i] = 0;
    }
}

void ZoneBlock::chooseAllClockValues(float* valuation) const
{
    // The dimension never exceeds maxDimension, so the stack mask fits. Setting the first d bytes
    // to 1 selects every clock; byte 0 is set too but never read.
    uint8_t mask[maxDimension];
    std::memset(mask, 1, dimension);
    chooseClockValues(valuation, mask);
}

int32_t ZoneBlock::upperMinusDifference(uint32_t k) const
{
    const raw_t* m = getMatrix();
    const uint32_t d = dimension;
    bool found = false;
    int32_t largest = 0;
    for (uint32_t i = 1; i < d; ++i) {
        const raw_t upper = m[i * d];
        // Raw values at or above dbmInfinity mean no upper bound, so those clocks are skipped.
        if (upper >= dbmInfinity) {
            continue;
        }
        const int32_t value = dbmRawConstant(upper) - dbmRawConstant(m[i * d + k]);
        // found lets a first value below 0 replace the initial 0. With an [i][0] constant of 10
        // and an [i][k] constant of 4, the candidate is 6.
        if (!found || value > largest) {
            largest = value;
            found = true;
        }
    }
    return found ? largest : dbmInfinityConstant;
}

void ZoneBlock::printConstraint(std::ostream& out, uint32_t i, uint32_t j, raw_t raw)
{
    out << clockName(i) << "-" << clockName(j) << upperSign(raw) << dbmRawConstant(raw);
}

void ZoneBlock::printConstraints(std::ostream& out) const
{
    const raw_t* m = getMatrix();
    const uint32_t d = dimension;
    const char* separator = "";
    for (uint32_t i = 0; i < d; ++i) {
        for (uint32_t j = 0; j < d; ++j) {
            const raw_t raw = m[i * d + j];
            if (i == j || raw >= dbmInfinity) {
                continue;
            }
            if (i == 0) {
                // Row 0 holds lower bounds. Non-strict 0 only says the clock is at least 0, so it
                // is left out. A raw [0][j] with constant -3 prints name(j), then >= or >, then 3.
                if (raw == dbmLeZero) {
                    continue;
                }
                out << separator << clockName(j) << lowerSign(raw) << -dbmRawConstant(raw);
            } else {
                out << separator << clockName(i);
                if (j != 0) {
                    out << "-" << clockName(j);
                }
                out << upperSign(raw) << dbmRawConstant(raw);
            }
            separator = ", ";
        }
    }
}

void ZoneBlock::printConjunction(std::ostream& out) const
{
    const raw_t* m = getMatrix();
    const uint32_t d = dimension;
    for (uint32_t i = 0; i < d; ++i) {
        for (uint32_t j = 0; j < d; ++j) {
            const raw_t raw = m[i * d + j];
            if (i == j || raw >= dbmInfinity) {
                continue;
            }
            const int32_t bound = dbmRawConstant(raw);
            if (i == 0) {
                if (bound != 0) {
                    out << " and " << clockName(j) << lowerSign(raw) << -bound;
                }
            } else if (j == 0) {
                out << " and " << clockName(i) << upperSign(raw) << bound;
            } else {
                out << " and " << clockName(i) << upperSign(raw) << clockName(j);
                if (bound > 0) {
                    out << "+" << bound;
                } else if (bound < 0) {
                    out << bound;
                }
            }
        }
    }
}

void ZoneBlock::printBounds(std::ostream& out) const
{
    const raw_t* m = getMatrix();
    const uint32_t d = dimension;
    const char* separator = "";
    // One item: name, the sign of the bound's strictness, the bound.
    auto item = [&](uint32_t first, uint32_t second, const char* sign, int64_t bound) {
        out << separator << clockName(first);
        if (second != 0) {
            out << "-" << clockName(second);
        }
        out << sign;
        printBound(out, bound);
        separator = ",";
    };
    for (uint32_t i = 1; i < d; ++i) {
        // Each clock's lower bound from [0][i] is negated to a positive magnitude before printing;
        // its upper bound comes from [i][0] and prints as inf when infinite.
        item(i, 0, lowerSign(m[i]), -static_cast<int64_t>(dbmRawConstant(m[i])));
        item(i, 0, upperSign(m[i * d]), dbmRawConstant(m[i * d]));
    }
    for (uint32_t i = 1; i < d; ++i) {
        for (uint32_t j = i + 1; j < d; ++j) {
            // Each pair i < j is printed once, as x_i - x_j. Its lower bound is the negated
            // constant of [j][i], which bounds x_j - x_i, and its upper bound comes from [i][j].
            item(i, j, lowerSign(m[j * d + i]),
                 -static_cast<int64_t>(dbmRawConstant(m[j * d + i])));
            item(i, j, upperSign(m[i * d + j]), dbmRawConstant(m[i * d + j]));
        }
    }
}
