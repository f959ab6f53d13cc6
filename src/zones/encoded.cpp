#include "zones/encoded.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "base/fatal.h"
#include "base/words.h"
#include "zones/dbm.h"
#include "zones/scratch.h"

using zones_detail::ScratchMatrix;
using zones_detail::ScratchWords;

namespace {

inline bool isInfinity(raw_t raw) { return raw == dbmInfinity; }

inline uint32_t magnitude(int32_t v) { return v >= 0 ? uint32_t(v) : ~uint32_t(v); }

inline uint32_t variantOf(uint32_t header) { return (header >> 16) & 7; }

// The fatal stop on a corrupt header: one message on standard error, exit
// status 2.
[[noreturn]] void failCorrupt(const char* text) { base::fatalError(text, 2); }

constexpr const char kToRead[] = "invalid encoded DBM to read";
constexpr const char kToCompare[] = "invalid encoded DBM to compare with";
constexpr const char kToRelate[] = "invalid encoded DBM to compute relation with";

// 16-bit values: value t of an array sits in the low half of word t / 2 when
// t is even, in the high half when it is odd.
inline int32_t readHalf(const uint32_t* words, uint32_t t)
{
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // The low half of a word comes first in memory: one 16-bit load.
    int16_t value;
    std::memcpy(&value, reinterpret_cast<const char*>(words) + 2 * std::size_t(t), sizeof value);
    return value;
#else
    return int16_t(uint16_t(words[t >> 1] >> ((t & 1) << 4)));
#endif
}
inline void writeHalf(uint32_t* words, uint32_t t, int32_t value)
{
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    uint16_t half = uint16_t(value);
    std::memcpy(reinterpret_cast<char*>(words) + 2 * std::size_t(t), &half, sizeof half);
#else
    uint32_t shift = (t & 1) << 4;
    words[t >> 1] = (words[t >> 1] & ~(0xffffu << shift)) | (uint32_t(uint16_t(value)) << shift);
#endif
}

// A full-form 16-bit entry read back as a raw bound.
inline int32_t readFull16(const uint32_t* words, uint32_t t)
{
    int32_t v = readHalf(words, t);
    return v == kEncoded16BitInfinity ? dbmInfinity : v;
}

// The stored entries of a full form are the matrix from [0][1] to
// [d-1][d-2] without its diagonal: d - 1 runs of d entries, run r starting
// at matrix index r(d + 1) + 1 and stored from entry r * d. Walking runs keeps
// the loops free of diagonal tests.
inline uint32_t runStart(uint32_t dim, uint32_t run) { return run * (dim + 1) + 1; }

// Calls f(stored index, matrix index) for every stored entry in order; stops
// and returns false as soon as f does.
template <typename F>
inline bool forEachFullEntry(uint32_t dim, F f)
{
    for (uint32_t run = 0; run + 1 < dim; ++run) {
        uint32_t t = run * dim;
        uint32_t index = runStart(dim, run);
        for (uint32_t o = 0; o < dim; ++o) {
            if (!f(t + o, index + o)) return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// The parsed view of a minimal encoding.

struct MinimalView {
    uint32_t dim;
    uint32_t count;
    bool bits16;
    bool pairs;
    uint32_t fieldBits;  // width of one index field of a pair
    const uint32_t* bounds;
    const uint32_t* positions;

    explicit MinimalView(const EncodedZone* encoding)
    {
        uint32_t header = encoding[0];
        dim = header & kEncodedDimensionMask;
        bits16 = header & kEncoded16Bit;
        pairs = header & kEncodedPairs;
        fieldBits = 4u << ((header >> kEncodedWidthShift) & 3);
        const uint32_t* p = encoding + 1;
        if (header & kEncodedCountInWord) {
            count = *p++;
        } else {
            count = header >> kEncodedCountShift;
        }
        bounds = p;
        positions = p + (bits16 ? (count + 1) / 2 : count);
    }

    int32_t bound(uint32_t t) const { return bits16 ? readHalf(bounds, t) : int32_t(bounds[t]); }

    // Calls f(t, i, j) for every stored constraint t at [i][j], in order; stops
    // and returns false as soon as f does.
    template <typename F>
    bool forEach(F f) const
    {
        if (pairs) {
            uint32_t perWord = 32 / (2 * fieldBits);
            uint32_t mask = fieldBits == 16 ? 0xffffu : (1u << fieldBits) - 1;
            for (uint32_t t = 0; t < count; ++t) {
                uint32_t word = positions[t / perWord];
                uint32_t shift = (t % perWord) * 2 * fieldBits;
                uint32_t i = (word >> shift) & mask;
                uint32_t j = (word >> (shift + fieldBits)) & mask;
                if (!f(t, i, j)) return false;
            }
        } else {
            uint32_t words = dbmBitMatrixWords(dim);
            uint32_t t = 0;
            // Positions rise: the row follows by steps, without a division.
            uint32_t i = 0;
            uint32_t rowStart = 0;
            for (uint32_t w = 0; w < words; ++w) {
                for (uint32_t b = positions[w]; b != 0; b &= b - 1) {
                    uint32_t index = (w << 5) + uint32_t(__builtin_ctz(b));
                    while (index >= rowStart + dim) {
                        ++i;
                        rowStart += dim;
                    }
                    if (!f(t, i, index - rowStart)) return false;
                    ++t;
                }
            }
        }
        return true;
    }

    // As forEach, with the matrix index i * dim + j in place of (i, j): the
    // bit matrix gives it without a division.
    template <typename F>
    bool forEachIndex(F f) const
    {
        if (pairs) {
            return forEach([&](uint32_t t, uint32_t i, uint32_t j) { return f(t, i * dim + j); });
        }
        uint32_t words = dbmBitMatrixWords(dim);
        uint32_t t = 0;
        for (uint32_t w = 0; w < words; ++w) {
            for (uint32_t b = positions[w]; b != 0; b &= b - 1) {
                if (!f(t, (w << 5) + uint32_t(__builtin_ctz(b)))) return false;
                ++t;
            }
        }
        return true;
    }
};

// ---------------------------------------------------------------------------
// Writing

uint32_t* allocateBlock(uint32_t words, void* data, EncodeAllocate allocate, uint32_t reserved)
{
    return allocate(reserved + words, data);
}

// Dimension below 3, whatever the caller's flags.
uint32_t* encodeSmall(const int32_t* dbm, uint32_t dim, void* data, EncodeAllocate allocate,
                      uint32_t reserved)
{
    if (dim < 2) {
        uint32_t* block = allocateBlock(1, data, allocate, reserved);
        block[reserved] = dim;
        return block;
    }
    int32_t lower = dbm[1];  // [0][1]
    int32_t upper = dbm[2];  // [1][0]
    if (lower == dbmLeZero && isInfinity(upper)) {
        uint32_t* block = allocateBlock(1, data, allocate, reserved);
        block[reserved] = kEncodedInitial | 2;
        return block;
    }
    uint32_t m = isInfinity(lower) ? 0 : magnitude(lower);
    if (!isInfinity(upper)) m |= magnitude(upper);
    if (m >= uint32_t(kEncoded16BitInfinity)) {
        uint32_t* block = allocateBlock(3, data, allocate, reserved);
        uint32_t* e = block + reserved;
        e[0] = 2;
        e[1] = uint32_t(lower);
        e[2] = uint32_t(upper);
        return block;
    }
    uint32_t* block = allocateBlock(2, data, allocate, reserved);
    uint32_t* e = block + reserved;
    e[0] = kEncoded16Bit | 2;
    e[1] = 0;
    writeHalf(e + 1, 0, isInfinity(lower) ? kEncoded16BitInfinity : lower);
    writeHalf(e + 1, 1, isInfinity(upper) ? kEncoded16BitInfinity : upper);
    return block;
}

uint32_t* writeFull(const int32_t* dbm, uint32_t dim, bool bits16, void* data,
                    EncodeAllocate allocate, uint32_t reserved)
{
    uint32_t entries = dim * (dim - 1);
    uint32_t words = 1 + (bits16 ? (entries + 1) / 2 : entries);
    uint32_t* block = allocateBlock(words, data, allocate, reserved);
    uint32_t* e = block + reserved;
    e[0] = dim | (bits16 ? kEncoded16Bit : 0);
    uint32_t* out = e + 1;
    if (!bits16) {
        for (uint32_t run = 0; run + 1 < dim; ++run) {
            base::copyWords(out + run * dim,
                            reinterpret_cast<const uint32_t*>(dbm + runStart(dim, run)), dim);
        }
        return block;
    }
    out[words - 2] = 0;  // the pad half of an odd count stays zero
    forEachFullEntry(dim, [&](uint32_t t, uint32_t index) {
        int32_t v = dbm[index];
        writeHalf(out, t, isInfinity(v) ? kEncoded16BitInfinity : v);
        return true;
    });
    return block;
}

// Writes the minimal form of a graph whose trivial lower bounds are dropped,
// choosing the smallest layout; dim >= 3 and count >= 1.
uint32_t* writeMinimal(const int32_t* dbm, uint32_t dim, const uint32_t* bits, uint32_t count,
                       bool allow16, void* data, EncodeAllocate allocate, uint32_t reserved)
{
    bool bits16 = allow16 && dbmBoundMagnitudes(dbm, dim) < uint32_t(kEncoded16BitInfinity);
    uint32_t s = bits16 ? 1 : 0;
    uint32_t headerWords = count >= 1024 ? 2 : 1;
    uint32_t boundWords = (count + s) >> s;
    uint32_t fullWords = 1 + ((s + dim * (dim - 1)) >> s);
    uint32_t matrixWords = dbmBitMatrixWords(dim);
    uint32_t bitMatrixSize = headerWords + boundWords + matrixWords;
    uint32_t w;
    uint32_t pairWords;
    if (dim < 17) {
        w = 0;
        pairWords = (count * 8 + 31) / 32;
    } else if (dim < 257) {
        w = 1;
        pairWords = (count * 16 + 31) / 32;
    } else {
        w = 2;
        pairWords = count;
    }
    uint32_t pairSize = headerWords + boundWords + pairWords;

    bool usePairs;
    if (bitMatrixSize < fullWords) {
        usePairs = pairSize < bitMatrixSize;
    } else {
        if (!(pairSize < fullWords)) return writeFull(dbm, dim, bits16, data, allocate, reserved);
        usePairs = true;
    }

    uint32_t size = usePairs ? pairSize : bitMatrixSize;
    uint32_t* block = allocateBlock(size, data, allocate, reserved);
    uint32_t* e = block + reserved;
    uint32_t header = dim | kEncodedMinimal | (bits16 ? kEncoded16Bit : 0);
    if (usePairs) header |= kEncodedPairs | (w << kEncodedWidthShift);
    uint32_t* out = e + 1;
    if (count >= 1024) {
        header |= kEncodedCountInWord;
        *out++ = count;
    } else {
        header |= count << kEncodedCountShift;
    }
    e[0] = header;

    uint32_t* boundsOut = out;
    uint32_t* positionsOut = out + boundWords;
    if (bits16) boundsOut[boundWords - 1] = 0;  // pad of an odd count
    if (usePairs) base::fillWords(positionsOut, pairWords, 0u);
    else base::copyWords(positionsOut, bits, matrixWords);

    uint32_t fieldBits = 4u << w;
    uint32_t perWord = 32 / (2 * fieldBits);
    uint32_t t = 0;
    for (uint32_t word = 0; word < matrixWords; ++word) {
        for (uint32_t b = bits[word]; b != 0; b &= b - 1) {
            uint32_t index = (word << 5) + uint32_t(__builtin_ctz(b));
            int32_t v = dbm[index];
            if (bits16) writeHalf(boundsOut, t, v);
            else boundsOut[t] = uint32_t(v);
            if (usePairs) {
                uint32_t i = index / dim;
                uint32_t j = index % dim;
                uint32_t shift = (t % perWord) * 2 * fieldBits;
                positionsOut[t / perWord] |= (i << shift) | (j << (shift + fieldBits));
            }
            ++t;
        }
    }
    return block;
}

uint32_t* writeInitialHeader(uint32_t dim, void* data, EncodeAllocate allocate, uint32_t reserved)
{
    uint32_t* block = allocateBlock(1, data, allocate, reserved);
    block[reserved] = dim | kEncodedInitial;
    return block;
}

// ---------------------------------------------------------------------------
// Reading

void decodeFull(int32_t* dbm, uint32_t dim, const EncodedZone* encoding, bool bits16)
{
    const uint32_t* in = encoding + 1;
    dbm[0] = dbmLeZero;
    for (uint32_t run = 0; run + 1 < dim; ++run) {
        int32_t* out = dbm + runStart(dim, run);
        if (bits16) {
            for (uint32_t o = 0; o < dim; ++o) out[o] = readFull16(in, run * dim + o);
        } else {
            base::copyWords(out, reinterpret_cast<const int32_t*>(in + run * dim), dim);
        }
        out[dim] = dbmLeZero;  // the next diagonal entry
    }
}

void decodeMinimal(int32_t* dbm, const MinimalView& view)
{
    uint32_t dim = view.dim;
    dbmInit(dbm, dim);
    if (view.count == 0) return;
    // The clocks to pass through, and the rows the graph bounds: the others
    // are still as dbmInit left them, idle for the closure.
    const uint32_t words = dbmBitWords(dim);
    ScratchWords bits(2 * words);
    uint32_t* marks = bits;
    uint32_t* bounded = bits + words;
    base::fillWords(bits.get(), 2 * words, 0u);
    bool any = false;
    bool diagonal = false;
    view.forEach([&](uint32_t t, uint32_t i, uint32_t j) {
        dbm[i * dim + j] = view.bound(t);
        if (i != 0) {
            dbmSetBit(marks, i);
            dbmSetBit(marks, j);
            dbmSetBit(bounded, i);
            any = true;
        }
        diagonal |= i == j;
        return true;
    });
    if (!any) return;
    if (diagonal) {
        dbmCloseMarked(dbm, dim, marks);
        return;
    }
    dbmSetBit(bounded, 0);
    ScratchWords rows(dim);
    uint32_t count = 0;
    for (uint32_t w = 0; w < words; ++w) {
        for (uint32_t b = bounded[w]; b != 0; b &= b - 1)
            rows[count++] = 32 * w + uint32_t(__builtin_ctz(b));
    }
    dbmCloseMarkedRows(dbm, dim, marks, rows, count, bounded);
}

// Handlers answer a relation and whether it is final.
struct RelationAnswer {
    uint32_t relation;
    bool final;
};

// Relation of the matrix to a full encoding, entry by entry in row order.
template <typename Read>
RelationAnswer relateFull(const int32_t* dbm, uint32_t dim, Read read, bool exact)
{
    if (!exact) {
        bool included = forEachFullEntry(
            dim, [&](uint32_t t, uint32_t index) { return !(read(t) < dbm[index]); });
        return {included ? 2u : 0u, true};
    }
    // Walk the entries, remembering which of the two inclusions still hold.
    bool matrixIncluded = true;  // every stored entry >= the matrix's
    bool zoneIncluded = true;    // every stored entry <= the matrix's
    forEachFullEntry(dim, [&](uint32_t t, uint32_t index) {
        int32_t z = read(t);
        int32_t m = dbm[index];
        if (z < m) matrixIncluded = false;
        else if (z > m) zoneIncluded = false;
        return matrixIncluded || zoneIncluded;
    });
    return {uint32_t((matrixIncluded ? 2 : 0) | (zoneIncluded ? 1 : 0)), true};
}

// The stored constraints are entries of the closed zone, so a stored bound
// below the matrix's refutes inclusion of the matrix and one above it refutes
// inclusion of the zone. The exact walk goes on until both are refuted; what
// the stored constraints leave open (the matrix included and equal on all of
// them, or not included and no stored bound above) is not final. Each
// constraint walked is handed to record(t, matrix index, bound).
template <typename Read, typename Record>
RelationAnswer relateMinimalWith(const int32_t* dbm, const MinimalView& view, Read read, bool exact,
                                 Record record)
{
    bool larger = false;
    bool smaller = false;
    view.forEachIndex([&](uint32_t t, uint32_t index) {
        int32_t z = read(t);
        record(t, index, z);
        int32_t m = dbm[index];
        if (z < m) smaller = true;
        else if (z > m) larger = true;
        return !smaller || (exact && !larger);
    });
    return {smaller ? 0u : 2u, larger};
}

template <typename Record>
RelationAnswer relateMinimal(const int32_t* dbm, const MinimalView& view, bool exact, Record record)
{
    const uint32_t* bounds = view.bounds;
    if (view.bits16) {
        return relateMinimalWith(
            dbm, view, [bounds](uint32_t t) { return readHalf(bounds, t); }, exact, record);
    }
    return relateMinimalWith(
        dbm, view, [bounds](uint32_t t) { return int32_t(bounds[t]); }, exact, record);
}

RelationAnswer relateMinimal(const int32_t* dbm, const MinimalView& view, bool exact)
{
    return relateMinimal(dbm, view, exact, [](uint32_t, uint32_t, int32_t) {});
}

RelationAnswer relateHandler(const int32_t* dbm, uint32_t dim, const EncodedZone* encoding,
                             bool exact)
{
    switch (variantOf(encoding[0])) {
    case 0:
        return relateFull(
            dbm, dim, [encoding](uint32_t t) { return int32_t(encoding[1 + t]); }, exact);
    case 1:
        return relateFull(
            dbm, dim, [encoding](uint32_t t) { return readFull16(encoding + 1, t); }, exact);
    case 2:
    case 3: failCorrupt(kToRelate);
    default: return relateMinimal(dbm, MinimalView(encoding), exact);
    }
}

// Relation answers of the header 1 (dimension 1).
uint32_t relateDimensionOne(const int32_t* dbm, uint32_t dim, bool exact)
{
    if (dim == 1 && dbm[0] == dbmLeZero) return exact ? 3 : 2;
    return 0;
}

bool equalsFull(const int32_t* dbm, uint32_t dim, const EncodedZone* encoding, bool bits16)
{
    const uint32_t* in = encoding + 1;
    if (!bits16) {
        for (uint32_t run = 0; run + 1 < dim; ++run) {
            if (!base::equalWords(dbm + runStart(dim, run),
                                  reinterpret_cast<const int32_t*>(in + run * dim), dim)) {
                return false;
            }
        }
        return true;
    }
    return forEachFullEntry(
        dim, [&](uint32_t t, uint32_t index) { return readFull16(in, t) == dbm[index]; });
}

// Equality of a matrix, given its minimal graph, with a minimal encoding.
bool equalsMinimal(const int32_t* dbm, uint32_t dim, uint32_t* bits, uint32_t* count,
                   const EncodedZone* encoding)
{
    *count = dbmDropTrivialLowerBounds(dbm, dim, bits, *count);
    MinimalView view(encoding);
    if (*count != view.count) return false;
    if (view.pairs) {
        if (view.count == 0 && !view.bits16) {
            // The initial header. A graph of no constraints but trivial
            // lower bounds leaves every row but row 0 unbounded: the matrix
            // is the initial zone when row 0 holds no infinity.
            return base::differsFrom(dbm, dim, dbmLeZero) == 0;
        }
        return view.forEach([&](uint32_t t, uint32_t i, uint32_t j) {
            return view.bound(t) == dbm[i * dim + j] && dbmTestBit(bits, i * dim + j);
        });
    }
    if (!base::equalWords(bits, view.positions, dbmBitMatrixWords(dim))) return false;
    return view.forEach(
        [&](uint32_t t, uint32_t i, uint32_t j) { return view.bound(t) == dbm[i * dim + j]; });
}

}  // namespace

// ---------------------------------------------------------------------------

uint32_t* dbmEncode(const int32_t* dbm, uint32_t dim, bool minimal, bool allow16,
                    void* allocatorData, EncodeAllocate allocate, EncodeFree /*free*/,
                    uint32_t reserved)
{
    assert(dim <= kEncodedDimensionMask);
    if (dim < 3) return encodeSmall(dbm, dim, allocatorData, allocate, reserved);
    if (!minimal) {
        bool bits16 = allow16 && dbmBoundMagnitudes(dbm, dim) < uint32_t(kEncoded16BitInfinity);
        return writeFull(dbm, dim, bits16, allocatorData, allocate, reserved);
    }
    ScratchWords bits(dbmBitMatrixWords(dim));
    uint32_t count = dbmAnalyseMinimalGraph(dbm, dim, bits);
    count = dbmDropTrivialLowerBounds(dbm, dim, bits, count);
    if (count == 0) return writeInitialHeader(dim, allocatorData, allocate, reserved);
    return writeMinimal(dbm, dim, bits, count, allow16, allocatorData, allocate, reserved);
}

uint32_t* dbmEncodeMinimal(const int32_t* dbm, uint32_t dim, uint32_t* bits, uint32_t count,
                           bool allow16, void* allocatorData, EncodeAllocate allocate,
                           EncodeFree /*free*/, uint32_t reserved)
{
    assert(dim <= kEncodedDimensionMask);
    if (dim >= 2) count = dbmDropTrivialLowerBounds(dbm, dim, bits, count);
    if (count == 0) return writeInitialHeader(dim, allocatorData, allocate, reserved);
    if (dim < 3) return encodeSmall(dbm, dim, allocatorData, allocate, reserved);
    return writeMinimal(dbm, dim, bits, count, allow16, allocatorData, allocate, reserved);
}

uint32_t dbmEncodedSize(const EncodedZone* encoding)
{
    uint32_t header = encoding[0];
    uint32_t dim = header & kEncodedDimensionMask;
    if (!(header & kEncodedMinimal)) {
        uint32_t entries = dim * (dim - 1);
        if (dim == 0) entries = 0;
        return header & kEncoded16Bit ? 1 + (entries + 1) / 2 : 1 + entries;
    }
    MinimalView view(encoding);
    uint32_t size = 1 + ((header & kEncodedCountInWord) ? 1 : 0);
    size += view.bits16 ? (view.count + 1) / 2 : view.count;
    if (view.pairs) size += (view.count * 2 * view.fieldBits + 31) / 32;
    else size += dbmBitMatrixWords(dim);
    return size;
}

uint32_t dbmEncodedFormat(const EncodedZone* encoding)
{
    static const uint32_t formats[8] = {1, 4, 7, 7, 2, 5, 3, 6};
    if (encoding[0] == 1) return 0;
    return formats[variantOf(encoding[0])];
}

uint32_t dbmDecode(int32_t* dbm, const EncodedZone* encoding)
{
    uint32_t header = encoding[0];
    if (header <= 1) {
        dbm[0] = dbmLeZero;
        return header;
    }
    uint32_t dim = header & kEncodedDimensionMask;
    switch (variantOf(header)) {
    case 0: decodeFull(dbm, dim, encoding, false); break;
    case 1: decodeFull(dbm, dim, encoding, true); break;
    case 2:
    case 3: failCorrupt(kToRead);
    default: decodeMinimal(dbm, MinimalView(encoding)); break;
    }
    return dim;
}

namespace {

// The stored constraints of a minimal encoding as the edges of the paths:
// the walk that relates records each constraint's matrix index and bound,
// and link sorts them into rows only when the paths are taken: the edges
// leaving clock u are then to[first[u]] .. to[first[u + 1] - 1].
struct PathGraph {
    explicit PathGraph(const MinimalView& view)
        : dim(view.dim), count(view.count), to(view.count), weight(view.count), first(view.dim + 1)
    {}
    void add(uint32_t t, uint32_t index, int32_t bound)
    {
        to[t] = index;
        weight[t] = bound;
    }
    // Turns the recorded matrix indices (rising) into rows and columns.
    void link()
    {
        uint32_t row = 0;
        uint32_t rowStart = 0;
        first[0] = 0;
        for (uint32_t t = 0; t < count; ++t) {
            while (to[t] >= rowStart + dim) {
                first[++row] = t;
                rowStart += dim;
            }
            to[t] -= rowStart;
        }
        while (row < dim) first[++row] = count;
    }

    uint32_t dim;
    uint32_t count;
    zones_detail::Scratch<uint32_t> to;
    zones_detail::Scratch<int64_t> weight;
    zones_detail::Scratch<uint32_t> first;
};

// The exact relation of the matrix to a minimal encoding that also records
// the stored constraints as the edges of the paths; the walk stops once both
// inclusions are refuted, so the graph is whole only when the answer is not
// final.
RelationAnswer relateMinimalRecording(const int32_t* dbm, const MinimalView& view, PathGraph& graph)
{
    return relateMinimal(dbm, view, true, [&graph](uint32_t t, uint32_t index, int32_t bound) {
        graph.add(t, index, bound);
    });
}

// The graph of every stored constraint, for a caller that related first.
void recordEdges(const MinimalView& view, PathGraph& graph)
{
    view.forEachIndex([&](uint32_t t, uint32_t index) {
        graph.add(t, index, view.bound(t));
        return true;
    });
}

// Whether the zone of a minimal encoding is not included in the closed
// matrix, decided without closing the zone. Entry [s][j] of the closed zone
// is the shortest path from s to j over the stored constraints and the
// trivial lower bounds (an edge i -> j of weight [i][j]), so the zone is not
// included when the paths from some source s are longer than the matrix's
// row s somewhere. The paths of one source take a label-correcting pass over
// the few stored edges (a queue of the clocks whose distance fell), far less
// than the cubic closure of a decoded copy; most zones that are not included
// show it at the first source tried, the one that showed the last
// exclusion. Only an included zone needs every source.
bool minimalExcludedFrom(PathGraph& graph, const int32_t* dbm)
{
    graph.link();
    const uint32_t dim = graph.dim;
    const uint32_t* to = graph.to.get();
    const int64_t* weight = graph.weight.get();
    const uint32_t* first = graph.first.get();

    constexpr int64_t kNoPath = INT64_MAX;
    zones_detail::Scratch<int64_t> dist(dim);
    zones_detail::Scratch<uint32_t> queue(dim);
    zones_detail::Scratch<uint8_t> queued(dim);
    static thread_local uint32_t lastWitness = 0;
    const uint32_t start = lastWitness < dim ? lastWitness : 0;
    for (uint32_t n = 0; n < dim; ++n) {
        const uint32_t source = start + n < dim ? start + n : start + n - dim;
        for (uint32_t k = 0; k < dim; ++k) {
            dist[k] = kNoPath;
            queued[k] = 0;
        }
        dist[source] = dbmLeZero;
        // A ring of at most dim clocks, each queued at most once at a time.
        uint32_t head = 0;
        uint32_t size = 1;
        queue[0] = source;
        queued[source] = 1;
        auto lower = [&](uint32_t v, int64_t value) {
            if (value >= dist[v]) return;
            dist[v] = value;
            if (queued[v]) return;
            queued[v] = 1;
            uint32_t tail = head + size < dim ? head + size : head + size - dim;
            queue[tail] = v;
            ++size;
        };
        while (size != 0) {
            const uint32_t u = queue[head];
            head = head + 1 < dim ? head + 1 : 0;
            --size;
            queued[u] = 0;
            const int64_t a = dist[u];
            for (uint32_t k = first[u]; k < first[u + 1]; ++k) {
                const int64_t b = weight[k];
                lower(to[k], a + b - ((a | b) & 1));
            }
            // The trivial lower bounds x_k >= 0: adding <= 0 keeps a.
            if (u == 0) {
                for (uint32_t k = 1; k < dim; ++k) lower(k, a);
            }
        }
        const int32_t* bounds = dbm + source * dim;
        for (uint32_t j = 0; j < dim; ++j) {
            if (bounds[j] != dbmInfinity && dist[j] > bounds[j]) {
                lastWitness = source;
                return true;
            }
        }
    }
    return false;
}

// The choice between the paths and the decoded zone for an open superset,
// made here alone. The paths pay when most open supersets are zones that are
// not included (unrelated zones of one discrete part); where most are
// included (a search whose new zones cover older ones) the paths of every
// source cost about a decoding and more. A score follows which of the two a
// search meets: a found exclusion saves a decoding, an inclusion costs more
// than one. From zero up the paths answer, and a full relation test records
// the edges for them in its relating walk (preferred); below zero the
// decoded zone answers, and the paths are tried only on every eighth open
// superset (tryNow), which keeps the score up to date.
class PathChoice {
public:
    static bool preferred() { return score >= 0; }
    static bool tryNow() { return score >= 0 || (++skips & 7) == 0; }
    // Counts what the paths found; answers it.
    static bool answered(bool excluded)
    {
        score = excluded ? std::min(score + 3, 64) : std::max(score - 2, -64);
        return excluded;
    }

private:
    static thread_local int32_t score;
    static thread_local uint32_t skips;
};

thread_local int32_t PathChoice::score = 0;
thread_local uint32_t PathChoice::skips = 0;

// The equality tests share everything but the minimal-graph case, which each
// answers its own way (`equalsMinimalForm`, called only for that layout).
template <typename EqualsMinimal>
bool equalsEncodedWith(const int32_t* dbm, uint32_t dim, const EncodedZone* encoding,
                       EqualsMinimal equalsMinimalForm)
{
    uint32_t header = encoding[0];
    if (header == 1) return dim == 1 && dbm[0] == dbmLeZero;
    if (dim != (header & kEncodedDimensionMask)) return false;
    switch (variantOf(header)) {
    case 0: return equalsFull(dbm, dim, encoding, false);
    case 1: return equalsFull(dbm, dim, encoding, true);
    case 2:
    case 3: failCorrupt(kToCompare);
    default: return equalsMinimalForm();
    }
}

// The matrix equals the encoded zone, decoded into scratch.
bool equalsDecoded(const int32_t* dbm, uint32_t dim, const EncodedZone* encoding, int32_t* scratch)
{
    dbmDecode(scratch, encoding);
    return base::equalWords(reinterpret_cast<const uint32_t*>(scratch),
                            reinterpret_cast<const uint32_t*>(dbm), dim * dim);
}

// Open: one inclusion is settled by the stored constraints, the decoded
// zone settles the other. An open superset is mostly a zone that is not
// included, which its stored constraints show more cheaply.
uint32_t settleOpen(const int32_t* dbm, uint32_t dim, const EncodedZone* encoding, bool subset,
                    int32_t* scratch)
{
    if (subset) return equalsDecoded(dbm, dim, encoding, scratch) ? 3 : 2;
    if (PathChoice::tryNow()) {
        MinimalView view(encoding);
        PathGraph graph(view);
        recordEdges(view, graph);
        return PathChoice::answered(minimalExcludedFrom(graph, dbm)) ? 0 : 1;
    }
    dbmDecode(scratch, encoding);
    return dbmIsSubsetEq(scratch, dbm, dim) ? 1 : 0;
}

// The relation tests: the encoded form answers first; the decoded matrix
// settles what it leaves open. The lazy form also accepts "different" (2) as
// final.
uint32_t relationEncodedWith(const int32_t* dbm, uint32_t dim, const EncodedZone* encoding,
                             int32_t* scratch, bool lazy)
{
    uint32_t header = encoding[0];
    if (header == 1) return relateDimensionOne(dbm, dim, scratch != nullptr);
    if (dim != (header & kEncodedDimensionMask)) return 0;
    if (variantOf(header) >= 4 && scratch != nullptr && !lazy && PathChoice::preferred()) {
        // The paths will answer an open superset: the relating walk records
        // the edges they take.
        MinimalView view(encoding);
        PathGraph graph(view);
        RelationAnswer answer = relateMinimalRecording(dbm, view, graph);
        if (answer.final) return answer.relation;
        if (answer.relation == 2) return equalsDecoded(dbm, dim, encoding, scratch) ? 3 : 2;
        return PathChoice::answered(minimalExcludedFrom(graph, dbm)) ? 0 : 1;
    }
    RelationAnswer answer = relateHandler(dbm, dim, encoding, scratch != nullptr);
    if (scratch == nullptr || answer.final || (lazy && answer.relation == 2))
        return answer.relation;
    return settleOpen(dbm, dim, encoding, answer.relation == 2, scratch);
}

}  // namespace

uint32_t dbmRelationEncodedOpen(const int32_t* dbm, uint32_t dim, const EncodedZone* encoding)
{
    uint32_t header = encoding[0];
    if (header == 1) return relateDimensionOne(dbm, dim, true);
    if (dim != (header & kEncodedDimensionMask)) return 0;
    RelationAnswer answer = relateHandler(dbm, dim, encoding, true);
    if (answer.final) return answer.relation;
    return answer.relation == 2 ? kEncodedOpenSubset : kEncodedOpenSuperset;
}

uint32_t dbmRelationEncodedSettle(const int32_t* dbm, uint32_t dim, const EncodedZone* encoding,
                                  uint32_t open, int32_t* scratch)
{
    if (open != kEncodedOpenSubset && open != kEncodedOpenSuperset) return open;
    return settleOpen(dbm, dim, encoding, open == kEncodedOpenSubset, scratch);
}

uint32_t dbmRelationDecodedSettle(const int32_t* dbm, uint32_t dim, const int32_t* zone,
                                  uint32_t open)
{
    if (open == kEncodedOpenSubset) return base::equalWords(zone, dbm, dim * dim) ? 3 : 2;
    if (open == kEncodedOpenSuperset) return dbmIsSubsetEq(zone, dbm, dim) ? 1 : 0;
    return open;
}

bool dbmEqualsEncoded(const int32_t* dbm, uint32_t dim, const EncodedZone* encoding)
{
    return equalsEncodedWith(dbm, dim, encoding, [&] {
        ScratchWords bits(dbmBitMatrixWords(dim));
        uint32_t count = dbmAnalyseMinimalGraph(dbm, dim, bits);
        return equalsMinimal(dbm, dim, bits, &count, encoding);
    });
}

bool dbmEqualsEncodedMinimal(const int32_t* dbm, uint32_t dim, uint32_t* bits, uint32_t* count,
                             const EncodedZone* encoding)
{
    return equalsEncodedWith(dbm, dim, encoding,
                             [&] { return equalsMinimal(dbm, dim, bits, count, encoding); });
}

bool dbmEqualsEncodedDecoded(const int32_t* dbm, uint32_t dim, const EncodedZone* encoding,
                             int32_t* scratch)
{
    return equalsEncodedWith(dbm, dim, encoding, [&] {
        decodeMinimal(scratch, MinimalView(encoding));
        return base::equalWords(dbm, scratch, dim * dim);
    });
}

uint32_t dbmRelationEncoded(const int32_t* dbm, uint32_t dim, const EncodedZone* encoding,
                            int32_t* scratch)
{
    return relationEncodedWith(dbm, dim, encoding, scratch, false);
}

uint32_t dbmRelationEncodedLazy(const int32_t* dbm, uint32_t dim, const EncodedZone* encoding,
                                int32_t* scratch)
{
    return relationEncodedWith(dbm, dim, encoding, scratch, true);
}

void dbmConvexUnionEncoded(int32_t* dbm, uint32_t dim, const EncodedZone* encoding,
                           int32_t* scratch)
{
    if (dim < 2) return;
    uint32_t header = encoding[0];
    switch (variantOf(header)) {
    case 0:
    case 1: {
        bool bits16 = variantOf(header) == 1;
        const uint32_t* in = encoding + 1;
        forEachFullEntry(dim, [&](uint32_t t, uint32_t index) {
            int32_t z = bits16 ? readFull16(in, t) : int32_t(in[t]);
            if (z > dbm[index]) dbm[index] = z;
            return true;
        });
        return;
    }
    case 2:
    case 3: failCorrupt(kToRead);
    default: {
        MinimalView view(encoding);
        if (view.count == 0) {
            dbmInit(dbm, dim);
            return;
        }
        decodeMinimal(scratch, view);
        dbmConvexUnion(dbm, scratch, dim);
        return;
    }
    }
}

uint32_t dbmEncodedMinimalGraph(uint32_t* bits, const EncodedZone* encoding, bool decoded,
                                int32_t* scratch)
{
    uint32_t header = encoding[0];
    if (header <= 1) {
        bits[0] = 0;
        return 0;
    }
    uint32_t dim = header & kEncodedDimensionMask;
    switch (variantOf(header)) {
    case 0:
    case 1:
        if (!decoded) dbmDecode(scratch, encoding);
        return dbmAnalyseMinimalGraph(scratch, dim, bits);
    case 2:
    case 3: failCorrupt(kToRead);
    default: {
        MinimalView view(encoding);
        uint32_t words = dbmBitMatrixWords(dim);
        if (view.pairs) {
            base::fillWords(bits, words, 0u);
            view.forEach([&](uint32_t, uint32_t i, uint32_t j) {
                dbmSetBit(bits, i * dim + j);
                return true;
            });
        } else {
            base::copyWords(bits, view.positions, words);
        }
        if (!decoded) decodeMinimal(scratch, view);
        return dbmRestoreLowerBounds(scratch, dim, bits, view.count);
    }
    }
}
