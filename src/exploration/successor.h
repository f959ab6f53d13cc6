// The item of the successor chain and the property keys of its stages.
//
// A successor pair is a search state together with the edges of one
// transition out of it (a null-terminated array of edges: one edge for an
// internal transition, the sender first for a synchronisation). The pair
// with the empty edge array ends the transitions of a state: the stages that
// give each transition its own copy of the state consume it.
//
// Property keys are process-wide constant strings "old-moklinor:" and an
// upper-case name, compared by address; a publisher passes the constants
// defined here (and SYSTEM from the storage keys), never an equal text.
//   MINCOST     pointer to an int32_t: the cost bound of the successors
//   PRUNING     a cost function (SymbolicState -> int32_t) in the value word
//   SPACEOPT    pointer to an int32_t: 0, 1 or 2, which successors are stored
//   EXPRESSION  a TCTLExpression: the property formula of the query
//   TRACESTORE  a TraceStore, or null when no trace is kept
#ifndef KELVOR_EXPLORATION_SUCCESSOR_H
#define KELVOR_EXPLORATION_SUCCESSOR_H

#include <utility>

#include "pipeline/filter.h"
#include "states/edge_array.h"
#include "storage/propertykeys.h"

class SymbolicState;

using SuccessorPair = std::pair<SymbolicState*, ConstEdgeArray>;
using SuccessorPairFilter = pipeline::AbstractFilter<SuccessorPair, SuccessorPair>;

// The array with no edge: the end mark of a state's transitions, and the
// transition of the initial state.
extern const ConstEdgeArray emptyEdgeArray;

extern const char MINCOST[];
extern const char PRUNING[];
extern const char SPACEOPT[];
extern const char EXPRESSION[];
extern const char TRACESTORE[];

#endif
