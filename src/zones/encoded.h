// Encoded zones: the compact stored form of a closed difference-bound matrix.
//
// An encoding is an array of 32-bit words that starts with a header word:
//
//   bits 0-15   dimension d (clocks including the reference clock)
//   bit  16     bounds are 16-bit (two to a word, the first in the low half)
//   bit  17     positions are packed index pairs (only together with bit 18)
//   bit  18     minimal-graph form
//   bits 19-20  index width code w of packed pairs: fields of 4 << w bits
//   bit  21     the constraint count n is in the word after the header
//   bits 22-31  the constraint count n when bit 21 is clear (n < 1024)
//
// Bits 16-18 form the variant 0-7. Full forms (variants 0 and 1) store the
// d(d - 1) entries off the diagonal in row order; 16-bit entries write
// infinity as 32766. Minimal forms (variants 4-7) store only the constraints
// of the matrix's minimal graph without its trivial lower bounds (x >= 0):
// first the n bounds in row order of their positions (an odd count of 16-bit
// bounds padded by a zero half word), then the positions, either as a d x d
// bit matrix or as packed (row, column) pairs from bit 0 upward. Variants 2
// and 3 are corrupt: whoever meets one stops the process with status 2. The
// header values 0 and 1 stand for the zones of dimension 0 and 1 and have no
// further words; the minimal header d | 0x60000 with count 0 is the initial
// zone (every clock non-negative, nothing else).
//
// Encoders allocate one block through an allocator descriptor's functions,
// leave its first k words to the caller and write the encoding from word k.
// The block belongs to the caller, who frees k + dbmEncodedSize words.
// An encoding is immutable once written.
//
// The minimal graphs the minimal forms store are those of mingraph.h.
#ifndef KELVOR_ZONES_ENCODED_H
#define KELVOR_ZONES_ENCODED_H

#include <cstdint>

#include "base/allocator.h"
#include "zones/mingraph.h"

// The allocate and free functions of an allocator descriptor: a block of
// words is asked for and given back with the descriptor's data word.
using EncodeAllocate = decltype(AllocatorDescriptor::allocate);
using EncodeFree = decltype(AllocatorDescriptor::free);

// One word of an encoding; an encoded zone is a pointer to its header word.
using EncodedZone = uint32_t;

// Header bits.
constexpr uint32_t kEncodedDimensionMask = 0xffff;
constexpr uint32_t kEncoded16Bit = 1u << 16;
constexpr uint32_t kEncodedPairs = 1u << 17;
constexpr uint32_t kEncodedMinimal = 1u << 18;
constexpr uint32_t kEncodedWidthShift = 19;
constexpr uint32_t kEncodedCountInWord = 1u << 21;
constexpr uint32_t kEncodedCountShift = 22;
// The header of a minimal encoding without constraints (the initial zone).
constexpr uint32_t kEncodedInitial = kEncodedMinimal | kEncodedPairs;
// 16-bit full forms write infinity as this value.
constexpr int32_t kEncoded16BitInfinity = 32766;

// Encodes a closed, non-empty matrix into a new block of reserved + size words:
// the minimal-graph form when minimal is set, else the full form; 16-bit
// bounds when allowed and every finite magnitude fits. Zones of dimension
// below 3 always get the small-zone encoding.
uint32_t* dbmEncode(const int32_t* dbm, uint32_t dim, bool minimal, bool allow16,
                    void* allocatorData, EncodeAllocate allocate, EncodeFree free,
                    uint32_t reserved);

// The minimal form for a caller that holds the minimal graph (bits and count
// as dbmAnalyseMinimalGraph gave them). Drops the trivial lower bounds from
// the caller's bit matrix.
uint32_t* dbmEncodeMinimal(const int32_t* dbm, uint32_t dim, uint32_t* bits, uint32_t count,
                           bool allow16, void* allocatorData, EncodeAllocate allocate,
                           EncodeFree free, uint32_t reserved);

// Size of an encoding in words (the reserved words not included).
uint32_t dbmEncodedSize(const EncodedZone* encoding);

// The dimension: the low 16 bits of the header.
inline uint32_t dbmEncodedDimension(const EncodedZone* encoding)
{
    return encoding[0] & kEncodedDimensionMask;
}

// 0 for the header 1; else 1 full 32-bit, 4 full 16-bit, 2 minimal 32-bit bit
// matrix, 5 minimal 16-bit bit matrix, 3 minimal 32-bit pairs, 6 minimal
// 16-bit pairs, 7 corrupt.
uint32_t dbmEncodedFormat(const EncodedZone* encoding);

// Writes the closed matrix of the encoding into dbm (room for d x d words)
// and returns d. Header 0 or 1: [0][0] = <= 0 and the header value.
uint32_t dbmDecode(int32_t* dbm, const EncodedZone* encoding);

// Equality of a closed matrix with an encoded zone.
bool dbmEqualsEncoded(const int32_t* dbm, uint32_t dim, const EncodedZone* encoding);

// The same for a caller that holds the matrix's minimal graph; *count is
// replaced by the count after dbmDropTrivialLowerBounds, whose change to the
// bit matrix stays (repeated calls with the same graph agree).
bool dbmEqualsEncodedMinimal(const int32_t* dbm, uint32_t dim, uint32_t* bits, uint32_t* count,
                             const EncodedZone* encoding);

// Equality by decoding minimal forms into scratch (d x d words).
bool dbmEqualsEncodedDecoded(const int32_t* dbm, uint32_t dim, const EncodedZone* encoding,
                             int32_t* scratch);

// Relation of the matrix to the encoded zone (codes of dbmRelation: 1 the
// matrix includes the zone, 2 it is included in it). With scratch (d x d
// words) the exact relation; without (null) only inclusion is decided:
// 2 when the matrix is included, else 0.
uint32_t dbmRelationEncoded(const int32_t* dbm, uint32_t dim, const EncodedZone* encoding,
                            int32_t* scratch);

// As dbmRelationEncoded, but an unsettled answer 2 (subset or equal) is
// returned without decoding.
uint32_t dbmRelationEncodedLazy(const int32_t* dbm, uint32_t dim, const EncodedZone* encoding,
                                int32_t* scratch);

// The relation as far as the stored constraints settle it without decoding:
// a code of dbmRelation, or one of the two open answers below. Full forms
// and small zones are always settled; a minimal form leaves open
//   kEncodedOpenSubset    the matrix is included and equal to the zone on
//                         every stored constraint: 2 or 3;
//   kEncodedOpenSuperset  the matrix is not included and no stored bound is
//                         above the matrix's: 1 or 0.
constexpr uint32_t kEncodedOpenSubset = 4;
constexpr uint32_t kEncodedOpenSuperset = 5;
uint32_t dbmRelationEncodedOpen(const int32_t* dbm, uint32_t dim, const EncodedZone* encoding);

// The exact relation from an answer of dbmRelationEncodedOpen for the same
// matrix and encoding: an open answer is settled as dbmRelationEncoded
// settles it (scratch d x d words), any other is returned as it is.
uint32_t dbmRelationEncodedSettle(const int32_t* dbm, uint32_t dim, const EncodedZone* encoding,
                                  uint32_t open, int32_t* scratch);

// The same from the encoded zone's closed matrix as dbmDecode writes it, for
// a caller that holds it already: no decoding, two matrices compared.
uint32_t dbmRelationDecodedSettle(const int32_t* dbm, uint32_t dim, const int32_t* zone,
                                  uint32_t open);

// Whether dbmDecode closes a matrix for the encoding (a minimal form with
// constraints); for the others it only copies or fills.
inline bool dbmEncodedNeedsClosure(const EncodedZone* encoding)
{
    constexpr uint32_t kCountBits = kEncodedCountInWord | (~0u << kEncodedCountShift);
    return (encoding[0] & kEncodedMinimal) && (encoding[0] & kCountBits) != 0;
}

// dbm := the convex union of dbm and the encoded zone; scratch d x d words.
void dbmConvexUnionEncoded(int32_t* dbm, uint32_t dim, const EncodedZone* encoding,
                           int32_t* scratch);

// The minimal graph of an encoded zone as dbmAnalyseMinimalGraph gives it for
// the decoded zone; scratch (d x d words) receives the decoded zone unless
// decoded says that it already holds it. Returns the count.
uint32_t dbmEncodedMinimalGraph(uint32_t* bits, const EncodedZone* encoding, bool decoded,
                                int32_t* scratch);

#endif
