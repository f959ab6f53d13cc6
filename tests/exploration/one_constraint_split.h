// The plain form of cutting zones along difference constraints, the oracle
// of the tests of the splitting stage: a stage that cuts a zone along one
// constraint, the part inside first. A chain of these, the last constraint
// first, cuts every zone along every constraint it lies on both sides of,
// over all clocks.
#ifndef KELVOR_TESTS_EXPLORATION_ONE_CONSTRAINT_SPLIT_H
#define KELVOR_TESTS_EXPLORATION_ONE_CONSTRAINT_SPLIT_H

#include "exploration/normalisation_info.h"
#include "exploration/successor.h"
#include "states/symbolic_state.h"
#include "states/zone_block.h"
#include "zones/dbm.h"

namespace clock_network {

class OneConstraintSplit : public SuccessorPairFilter {
public:
    OneConstraintSplit(const DifferenceConstraint& c, pipeline::Sink<SuccessorPair>* next) : c(c)
    {
        sink = next;
    }
    bool receive(SuccessorPair* pair) override
    {
        const uint32_t dim = pair->first->getZone()->getDimension();
        const raw_t* m = pair->first->getZone()->getMatrix();
        if (m[c.j * dim + c.i] <= dbmRawNegate(c.bound) || m[c.i * dim + c.j] <= c.bound) {
            return sink->receive(pair);
        }
        SymbolicState* copy = pair->first->clone();
        dbmConstrain(pair->first->getZone()->getMatrix(), dim, c.i, c.j, c.bound);
        const bool inside = sink->receive(pair);
        pair->first = copy;
        dbmConstrain(copy->getZone()->getMatrix(), dim, c.j, c.i, dbmRawNegate(c.bound));
        return sink->receive(pair) || inside;
    }

private:
    DifferenceConstraint c;
};

}  // namespace clock_network

#endif
