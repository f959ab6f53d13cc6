// Minimal graphs of closed difference-bound matrices.
//
// A minimal graph is a d x d bit matrix (bit i*d + j marks entry [i][j], bit
// k being bit k % 32 of word k / 32, ceil(d^2 / 32) words) with its count of
// set bits: a set of entries of a closed, non-empty matrix from which closure
// restores the whole matrix, and no smaller such set. Clocks whose difference
// is fixed form a class; the graph keeps the non-redundant bounds between the
// classes' representatives (the lowest clock of each class) and one cycle
// through the members of each class.
//
// The encodings store only the graph's entries, the federations cut a zone
// along the graph's constraints, and the diagrams build a zone's diagram from
// them. The graph's lower bounds x_i >= 0 ([0][i] exactly <= 0) are called
// trivial: every zone has them, so the stored forms drop them and put back
// the ones that closure needs.
#ifndef KELVOR_ZONES_MINGRAPH_H
#define KELVOR_ZONES_MINGRAPH_H

#include <cstdint>

#include "zones/dbm.h"

// Number of words of a d x d bit matrix.
inline uint32_t dbmBitMatrixWords(uint32_t dim) { return (dim * dim + 31) / 32; }

// Clears bits and fills it with the minimal graph of the closed, non-empty
// matrix, whose finite bounds are safe (dbmRawIsSafe); returns its number of
// set bits. d < 2: bits[0] = 0, count 0.
uint32_t dbmAnalyseMinimalGraph(const raw_t* dbm, uint32_t dim, uint32_t* bits);

// Clears the bits [0][i] of the trivial lower bounds ([0][i] exactly <= 0)
// and returns the reduced count.
uint32_t dbmDropTrivialLowerBounds(const raw_t* dbm, uint32_t dim, uint32_t* bits, uint32_t count);

// Puts back into a minimal graph (whose trivial lower bounds were dropped)
// the trivial lower bounds that the analysis of the closed matrix keeps.
uint32_t dbmRestoreLowerBounds(const raw_t* dbm, uint32_t dim, uint32_t* bits, uint32_t count);

#endif
