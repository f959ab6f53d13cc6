// The two endings of a run that is not a cycle, for the liveness search.
//
// A run on which the formula φ holds for ever may end in a state from which
// no transition can ever be taken while time passes inside φ (or cannot pass
// at all), or stay in one state while time passes without bound. Both
// detectors are branches of the liveness search behind the passed list; each
// reports (i, i), i the state's trace index, to its downstream sink, and
// always answers true so that the search goes on to expand the state.
//
// DeadlockDetector computes the dead valuations of a state with clock
// difference diagrams: the zone less the valuations that can take a
// transition now or after a delay, less those from which a delay leaves φ.
// Every enabled transition goes through the successor computation, whatever
// its guards: a target invariant, a clock update or a partner can block a
// transition whose guards test no clock, and the dead-end test must agree
// with the successors the search itself computes. It runs the model's
// successor relation (priorities included) in inner stages of its own, and
// keeps of each transition only the valuations the priorities let it take.
// The CDD package must be running with a level for every clock; no diagram
// is built while one transition, or one way out of φ, leaves from every
// valuation of the state.
//
// UnboundednessDetector reports a state that bounds no clock from above, in
// which time may pass.
#ifndef KELVOR_CHECKER_DETECTORS_H
#define KELVOR_CHECKER_DETECTORS_H

#include <vector>

#include "base/object.h"
#include "cdd/cdd.h"
#include "checker/dfs_stack.h"
#include "exploration/successor.h"
#include "exploration/successor_relation.h"
#include "pipeline/compoundfilter.h"
#include "states/formula.h"
#include "states/symbolic_state.h"
#include "states/system.h"

class DeadlockDetector : public pipeline::CompoundFilter<SuccessorPair, LivenessReport> {
public:
    // Makes the inner stages: the successor relation with a record of each
    // transition's source zone between selection and successors.
    DeadlockDetector();
    ~DeadlockDetector() override;

    // Every key to the inner stages; then SYSTEM (held) and EXPRESSION (its
    // negation is held).
    void setProperty(const char* key, void* value) override;
    // Wires the inner stages (the selection by the system held) and
    // initialises them.
    void initialise() override;
    // Reports the state when it has dead valuations inside φ; always true.
    // The state stays the caller's.
    bool receive(SuccessorPair* pair) override;

    // Whether the state has valuations from which no transition is ever
    // possible and no delay leaves φ. Bounded as the deadlocked part of a
    // state is: a zone of more than kMaxDeadlockConstraints non-redundant
    // constraints, or a test of more than kMaxDeadlockSteps reduction steps,
    // is refused with PieceLimitExceeded (states/formulas.h).
    bool isDeadlocked(SymbolicState* state);
    // Those valuations, as a diagram inside the state's zone: where a run on
    // which φ holds for ever ends in the state. False when there are none;
    // the state is unchanged. Wired and configured as for receive.
    CDDHandle deadValuations(SymbolicState* state);

    // Inner sink: each successor of the state under test.
    bool subtractSuccessor(SuccessorPair* pair);

private:
    // isDeadlocked within the step limit.
    bool testDeadEnd(SymbolicState* state);
    // Removes from the dead valuations those of the zone (of the state's
    // valuations that can leave); a zone that holds the whole state leaves
    // none, and the diagram is made only for the first zone that does not.
    void subtract(const ZoneBlock* zone);

    base::Ref<System> system;
    TCTLExpressionRef negated;
    CDDHandle deadZone;
    bool deadZoneMade = false;  // else every valuation of current is dead
    bool allLeave = false;      // no valuation of current is dead
    SymbolicState* current = nullptr;
    SuccessorRelation relation;
    SourceZoneFilter* sources;
    pipeline::Sink<SuccessorPair>* subtracting;
    StateList pieces;  // scratch of the ¬φ restriction
};

class UnboundednessDetector : public pipeline::AbstractFilter<SuccessorPair, LivenessReport> {
public:
    // Reports a state that may delay and bounds no clock; always true.
    bool receive(SuccessorPair* pair) override;
};

DeadlockDetector* createDeadlockDetector();
UnboundednessDetector* createUnboundednessDetector();

#endif
