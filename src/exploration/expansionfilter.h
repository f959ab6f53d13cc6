// Re-deriving the states that the space optimisation did not store.
//
// With SPACEOPT 1 or 2 the successor stage marks some successors as not to
// be stored (those in committed locations, or all, whose moved processes are
// outside loop-entry locations), and the passed/waiting list forgets them
// once explored. When a search replays a list kept from an earlier check,
// ExpansionFilter2 re-derives those states from each replayed state: it
// explores the unstored successors of the state with an inner chain (the
// model's successor relation: transitions, the lazy copy or the priority
// filter, the expansion step, successors; then trace store when a trace is
// kept, delay) into an inner passed/waiting list, and hands on
// every state that list accepts and then the state itself. The expansion
// step lets through only the transitions whose successors were not stored.
// With SPACEOPT 0 the stage passes states straight on.
#ifndef KELVOR_EXPLORATION_EXPANSIONFILTER_H
#define KELVOR_EXPLORATION_EXPANSIONFILTER_H

#include <cstdint>

#include "base/object.h"
#include "exploration/stages.h"
#include "exploration/successor_relation.h"
#include "exploration/successorfilter.h"
#include "exploration/tracestore.h"
#include "exploration/transitionfilter.h"
#include "pipeline/compoundfilter.h"
#include "states/system.h"
#include "storage/passedwaitinglist.h"

class ExpansionFilter2 : public pipeline::CompoundFilter<SymbolicState, SymbolicState> {
public:
    // Makes the inner stages and adds them to the members.
    ExpansionFilter2();

    // STATISTICS is swallowed; every other key goes to all members first,
    // then SYSTEM, TRACESTORE, PWLISTFACTORY (the inner list, made once) and
    // SPACEOPT (the expansion mode) are taken.
    void setProperty(const char* key, void* value) override;
    // Initialises the members and wires the inner chain; may run again.
    void initialise() override;
    // Mode 0: hands the state on. Otherwise hands on the states re-derived
    // from it, then the state; the downstream answer for the state.
    bool receive(SymbolicState* state) override;

    int32_t getMode() const { return mode; }
    PassedWaitingList* getList() const { return list; }

private:
    // A transition of the selection: only those whose successor the
    // successor stage did not mark for storing go on.
    bool expand(SuccessorPair* pair);

    PassedWaitingList* list = nullptr;  // a member, null until PWLISTFACTORY
    base::Ref<System> system;
    // The successor stage's default, so that both agree until SPACEOPT.
    int32_t mode = 1;
    bool traceStoreFlag = false;
    SuccessorRelation relation;
    SuccessorRelation::TransitionStage* transitions;
    SuccessorRelation::PairFilter* successors;
    DelayFilter* delay = nullptr;
    SuccessorToSymbolicStateFilter* toState = nullptr;
    TraceStoreFilter* traceStore = nullptr;
};

ExpansionFilter2* createExpansionFilter();

#endif
