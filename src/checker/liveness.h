// The nested depth-first search of the possibly-always, eventually and
// leads-to checks.
//
// LivenessChecker searches, from each start state it receives, for a run on
// which its formula φ holds for ever, and reports the first it finds as a
// pair of trace indices (LivenessReport) to its downstream sink: a cycle
// (the path state where the loop begins, the state that closes it), a dead
// end (its state twice) or a state where time passes for ever (twice).
// Every state that enters the search has first let time pass only as far as
// φ holds, so each state on the search path satisfies φ in all its zone.
//
// It is a compound stage of member stages wired at initialise:
//
//   successors -> [trace store] -> delay -> [normalisation] -> branches
//   branches: passed list -> stack (cycle test, push)
//             deadlock detector, unboundedness detector
//             to-state -> transitions -> selection -> waiting stack
//
// Transitions, selection and successors are the model's successor relation
// (exploration/successor_relation.h): every waiting transition holds a state
// of its own, restricted by the priorities in a model that has them.
//
// The branches are asked in that order until one answers false; the passed
// list answers false for a successor that a fully explored state covers
// (releasing it), so such a successor is neither tested nor expanded.
//
// The downstream sink must set STOP on the checker when it receives a
// report; the search ends at once and drops its stacks. The passed list
// survives from one receive to the next (the leads-to check relies on it)
// and is emptied only by finish.
#ifndef KELVOR_CHECKER_LIVENESS_H
#define KELVOR_CHECKER_LIVENESS_H

#include <memory>

#include "checker/delay_filters.h"
#include "checker/detectors.h"
#include "checker/dfs_stack.h"
#include "exploration/successor.h"
#include "exploration/successor_relation.h"
#include "pipeline/compoundfilter.h"
#include "pipeline/filterconfiguration.h"
#include "pipeline/while.h"
#include "states/symbolic_state.h"
#include "storage/passedlist.h"

class LivenessChecker : public pipeline::CompoundFilter<SymbolicState, LivenessReport> {
public:
    using PairFilter = pipeline::Filter<SuccessorPair, SuccessorPair>;

    // Makes the member stages; the successor relation, "tracestore-filter"
    // and "normalisation-filter" come from the registry (null when it has no
    // stage of the right kind).
    explicit LivenessChecker(const FilterConfiguration& registry);

    // Every key to every member first; then STOP, EXPRESSION (chooses the
    // delay stage), PASSEDLISTFACTORY (makes the passed list and publishes
    // it as PASSEDLIST), TRACESTORE and SYSTEM (chooses the selection).
    void setProperty(const char* key, void* value) override;
    // Wires the stages (again, when called again) and initialises them.
    // Bug when the passed list, the delay stage, or the transition,
    // selection or successor stage is missing.
    void initialise() override;
    // A complete search from a copy of the start state, which stays the
    // caller's. Always true.
    bool receive(SymbolicState* start) override;
    // Empties both stacks and the passed list.
    void finish() override;

    bool isStopped() const { return stopped; }
    DFSStack* getStack() const { return stack; }
    WaitingStack* getWaiting() const { return waiting; }
    PassedList* getPassed() const { return passed; }
    PairFilter* getDelay() const { return delay; }
    ConvexDelayFilter* getConvexDelay() const { return convexDelay; }
    RestrictedDelayFilter* getRestrictedDelay() const { return restrictedDelay; }

private:
    // Between to-state and transitions: the transitions of a copy of the
    // state go into the waiting stack, with the state as their source.
    bool expand(SymbolicState* state);
    bool search(SymbolicState* start);

    bool stopped = false;
    base::Ref<System> system;
    // Transitions, selection (copy or priorities) and successors.
    std::unique_ptr<SuccessorRelation> relation;
    bool useTraceStore = false;
    WaitingStack* waiting;
    DFSStack* stack;
    PassedList* passed = nullptr;
    pipeline::Filter<SymbolicState, SuccessorPair>* transitions = nullptr;
    pipeline::Filter<SuccessorPair, SymbolicState>* toState;
    pipeline::Sink<SymbolicState>* expansion;
    PairFilter* successors = nullptr;
    PairFilter* traceStore = nullptr;
    PairFilter* normalisation = nullptr;
    DeadlockDetector* deadlocks;
    UnboundednessDetector* unbounded;
    pipeline::While<SuccessorPair>* branches;
    PairFilter* delay = nullptr;
    RestrictedDelayFilter* restrictedDelay;
    ConvexDelayFilter* convexDelay;
};

LivenessChecker* createLivenessChecker(const FilterConfiguration& registry);

#endif
