/*
 * Defines the empty edge array, which holds only the null terminator, and the successor-chain
 * property keys, which are compared by address.
 */
#include "exploration/successor.h"

namespace {
const Edge* const noEdges[1] = {nullptr};
}

const ConstEdgeArray emptyEdgeArray(noEdges);

const char MINCOST[] = "old-moklinor:MINCOST";
const char PRUNING[] = "old-moklinor:PRUNING";
const char SPACEOPT[] = "old-moklinor:SPACEOPT";
const char EXPRESSION[] = "old-moklinor:EXPRESSION";
const char TRACESTORE[] = "old-moklinor:TRACESTORE";
