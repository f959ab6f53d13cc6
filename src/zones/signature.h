// Zone signatures: 64 bits of a closed zone from which inclusion between two
// zones can be refuted without reading either zone again.
//
// The entries of a closed, non-empty matrix of dimension d are numbered: first
// [i][j] for every clock i >= 1 and every j != i in row order, each against
// the threshold <= 0 (x_i <= x_j, or x_i <= 0 when j is the reference clock);
// then, while the numbers stay below 64, every entry off the diagonal in row
// order against < 0. Bit k % 64 of the signature is set when some entry
// numbered k is at most its threshold (nine clocks and the reference clock
// fill the 64 bits with their first pass).
//
// A zone A included in a zone B has [i][j] of A at most [i][j] of B for
// every entry, so every threshold that B's entry meets A's meets too, and
// folding the numbers onto 64 bits by OR keeps that: the signature of A
// holds every bit of B's. Two signatures of which neither holds the other
// therefore prove that neither zone includes the other, and equal zones have
// equal signatures. Most pairs of unrelated zones of one discrete state
// differ in the order of some two clocks and show it in their signatures.
#ifndef KELVOR_ZONES_SIGNATURE_H
#define KELVOR_ZONES_SIGNATURE_H

#include <cstddef>
#include <cstdint>

#include "zones/dbm.h"

using DbmSignature = uint64_t;

// The signature of the closed, non-empty matrix (dimension dim >= 1).
DbmSignature dbmSignature(const raw_t* dbm, uint32_t dim);

// A signature fitted to one family of zones (the zones of one discrete
// state, say): up to 64 tests "entry p <= t", bit k set when the zone's
// entry index[k] (row-major, off the diagonal) is at most threshold[k]. As
// with dbmSignature, a zone included in another holds every bit of the
// other's signature whatever the tests are, so the same refutation holds
// between two signatures made with one key. The tests are chosen from sample
// zones of the family so that unrelated samples differ both ways.
struct DbmSignatureKey {
    static constexpr uint32_t kTests = 64;
    uint32_t count = 0;
    uint32_t index[kTests];
    raw_t threshold[kTests];
};

// The signature of the closed matrix under the key.
inline DbmSignature dbmKeyedSignature(const raw_t* dbm, const DbmSignatureKey& key)
{
    DbmSignature signature = 0;
    for (uint32_t k = 0; k < key.count; ++k) {
        signature |= DbmSignature(dbm[key.index[k]] <= key.threshold[k]) << k;
    }
    return signature;
}

// Fits a key to n sample zones (closed matrices of dimension dim): tests
// are taken one by one, each separating the most ordered pairs of samples
// (a test set for the first and clear for the second) that no test taken
// before separates. Only the first 64 samples are read; a key without
// tests (all samples equal) gives every zone the signature 0.
void dbmFitSignatureKey(const raw_t* const* zones, uint32_t n, uint32_t dim,
                        DbmSignatureKey* key);

// False when the signatures show that neither zone includes the other.
inline bool dbmSignaturesMayRelate(DbmSignature a, DbmSignature b)
{
    return (a & ~b) == 0 || (b & ~a) == 0;
}

// The last position below end whose signature may relate to s (as
// dbmSignaturesMayRelate), or end when none does: a scan from the back of
// an array of signatures, several at a time where the processor allows.
std::size_t dbmFindMayRelate(const DbmSignature* signatures, std::size_t end, DbmSignature s);

#endif
