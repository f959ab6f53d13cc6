// The successor of a transition.
//
// SuccessorFilter works in place on the state of a successor pair, which the
// stage in front of it (the lazy copy or the priority filter) made its own:
// it imposes the clock guards of all edges (all of them on the source
// valuations, before any update), moves the processes to the edges' target
// locations, runs the system's before-update expression, the edges' updates
// in array order (the sender's before the receivers', these in ascending
// process order) and the after-update expression, drops the successor when
// its cost reaches the cost bound, and sets its store flag:
//   SPACEOPT 0: every successor is stored;
//   SPACEOPT 1: not a successor in a committed location whose moved
//               processes are all outside loop-entry locations;
//   SPACEOPT 2 (any other value): not a successor whose moved processes are
//               all outside loop-entry locations.
// A dropped successor goes back to its pool and the answer is false. When an
// evaluation throws, the state goes back to its pool before the exception
// passes on; an exception from downstream passes without that.
#ifndef KELVOR_EXPLORATION_SUCCESSORFILTER_H
#define KELVOR_EXPLORATION_SUCCESSORFILTER_H

#include <cstdint>

#include "base/object.h"
#include "exploration/successor.h"
#include "states/expressions.h"
#include "states/symbolic_state.h"
#include "states/system.h"

class SuccessorFilter : public SuccessorPairFilter {
public:
    // MINCOST, SYSTEM, PRUNING, SPACEOPT; other keys are ignored.
    void setProperty(const char* key, void* value) override;
    bool receive(SuccessorPair* pair) override;

    int32_t getCostBound() const { return costBound; }
    int32_t getSpaceOptimisation() const { return spaceOptimisation; }

private:
    // Guards, locations and updates; false when a guard leaves no valuation.
    bool apply(SymbolicState* state, ConstEdgeArray edges);

    base::Ref<System> system;
    ::CostFunction costFunction = nullptr;  // PRUNING: null, no cost test
    int32_t costBound = 2147483647;
    int32_t spaceOptimisation = 1;
    ExpressionRef beforeUpdate;
    ExpressionRef afterUpdate;
};

SuccessorFilter* createSuccessorFilter();

#endif
