// The forward search of every reachability-style check.
//
// ReachabilityFilter is a compound stage. It makes its inner stages by name
// through a FilterConfiguration (a name that yields nothing, or a stage of
// the wrong kind, leaves its place empty), wires them into a successor chain
// around a passed/waiting list, and explores from the initial state it
// receives until the list has no waiting state or a sink sets STOP:
//
//   list -> [observer] -> [progress] -> transition -> [copy or priorities]
//        -> [successor] -> [sorting] -> [trace store] -> delay -> [symmetry]
//        -> [normalisation] -> list
//   list (new states) -> pair-to-state -> [query] -> downstream sink
//   replayed states -> [expansion] -> [query]
//
// The observer feeds the sorting stage's observer side (it is the entry when
// there is a sorting stage); the progress stage is in the chain only when the
// search is not silent. Before the search, the states the list kept from an
// earlier check are replayed through the expansion stage; then a copy of the
// initial state (store flag 1) enters through delay, symmetry and
// normalisation. STOP is tested between states only.
//
// The list comes from PWLISTFACTORY (made once) and is published to every
// member as PWLIST. The members, the list included, are owned by the
// collection. A configuration without the stages the loop needs (transition,
// delay, a list, an entry stage, a downstream sink) is refused with Bug.
#ifndef KELVOR_EXPLORATION_REACHABILITY_H
#define KELVOR_EXPLORATION_REACHABILITY_H

#include <memory>

#include "base/object.h"
#include "exploration/successor_relation.h"
#include "exploration/sorting.h"
#include "exploration/successor.h"
#include "pipeline/compoundfilter.h"
#include "pipeline/filterconfiguration.h"
#include "pipeline/observablefilter.h"
#include "states/system.h"
#include "storage/passedwaitinglist.h"

class ReachabilityFilter : public pipeline::CompoundFilter<SymbolicState, SymbolicState> {
public:
    using StateFilter = pipeline::Filter<SymbolicState, SymbolicState>;
    using PairFilter = pipeline::Filter<SuccessorPair, SuccessorPair>;

    // Makes the stages from the registry, in a fixed order.
    explicit ReachabilityFilter(const FilterConfiguration& configuration);
    ~ReachabilityFilter() override;

    // STOP, SILENT, SYSTEM, PWLISTFACTORY (the list, made once, then PWLIST
    // published) and TRACESTORE; then every key goes to all members.
    void setProperty(const char* key, void* value) override;
    // Wires the chain and initialises the members; Bug when a stage the
    // loop needs is missing.
    void initialise() override;
    // Runs the search from a copy of the initial state; always true.
    bool receive(SymbolicState* initial) override;

    PassedWaitingList* getList() const { return list; }
    pipeline::Sink<SymbolicState>* getEntry() const { return entry; }
    bool isStopped() const { return stop; }

private:
    void replay(pipeline::Source<SymbolicStateReference*>* enumerator);
    SymbolicState* take(SymbolicStateReference* reference, bool remove);
    SymbolicState* newState();

    PassedWaitingList* list = nullptr;
    base::Ref<System> system;
    bool silent = true;
    bool stop = false;
    bool traceStoreFlag = false;
    pipeline::Sink<SymbolicState>* entry = nullptr;
    pipeline::Sink<SymbolicState>* replayEntry = nullptr;
    pipeline::Generator<SymbolicState>* tail = nullptr;

    PairFilter* normalisation = nullptr;
    StateFilter* expansion = nullptr;
    PairFilter* delay = nullptr;
    StateFilter* query = nullptr;
    // Transition, selection (copy or priorities) and successor stages.
    std::unique_ptr<SuccessorRelation> relation;
    pipeline::Filter<SymbolicState, SuccessorPair>* transition = nullptr;
    StateFilter* progress = nullptr;
    PairFilter* traceStore = nullptr;
    pipeline::Filter<SuccessorPair, SymbolicState>* pairToState = nullptr;
    SortingFilter* sorting = nullptr;
    PairFilter* symmetry = nullptr;
    pipeline::ObservableFilter<SymbolicState>* observer = nullptr;
};

// A new search stage (count 0) made through the registry.
ReachabilityFilter* createReachabilityFilter(const FilterConfiguration& configuration);

#endif
