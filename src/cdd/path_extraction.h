// Cutting a diagram into zones one path at a time, so that the cutting ends.
//
// cddExtractPath takes the first path of a diagram to the true terminal (at
// every node the first child that is not false), writes the zone of that path
// into a matrix, and returns the diagram without the path's own intervals.
// Unlike subtracting the path's closed zone, which brings the constants the
// closure derives into the rest (and can cut it into ever new slices), this
// removes exactly the valuations that follow the path and adds no constant:
// every diagram the loop sees is built from the bounds of the first one, and
// each step removes a non-empty set, so the loop
//
//     d = cddReduce(d);
//     while (d != false) { d = cddExtractPath(d, zone, dim); ... }
//
// ends. What a step leaves of a reduced diagram is reduced: the diagram
// changes only along the path taken, whose nodes keep their intervals (each
// one the path reached) or join neighbours that lead to the same child, so
// every path left is one of the diagram's, through intervals it reached. The
// loop therefore reduces once, not once per zone. The zones written, those
// not marked empty, are disjoint, and their union is exactly the part of the
// first diagram where all clocks are non-negative. The path's diagram is
// made bottom up, so that a step costs what the path's nodes cost.
#ifndef KELVOR_CDD_PATH_EXTRACTION_H
#define KELVOR_CDD_PATH_EXTRACTION_H

#include <cstdint>

#include "cdd/cdd.h"

// Writes the zone of a's first path into dbm (the initial zone of dimension
// d constrained along the path, closed; marked empty, [0][0] < 0, when no
// valuation with all clocks non-negative follows the path) and returns a
// minus the path. Expects a reduced diagram other than false, over clock
// levels below d and boolean levels.
CDDRef cddExtractPath(CDDRef a, int32_t* dbm, uint32_t d);

#endif
