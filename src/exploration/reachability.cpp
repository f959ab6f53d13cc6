/*
 * ReachabilityFilter runs a search over a passed/waiting list built from the stages a
 * FilterConfiguration supplies. The constructor creates the stages and registers each present one
 * in a shared collection. setProperty handles its own keys and then forwards every key to that
 * collection. initialise wires the state chain, the successor chain into the list and the replay
 * chain, and must run before receive, as must a PWLISTFACTORY property. receive replays the states
 * the list already holds, feeds a clone of the initial state in at the delay stage, then takes
 * states from the list until it is empty or STOP arrives.
 */
#include "exploration/reachability.h"

#include <memory>

#include "exploration/filter_registry.h"
#include "exploration/search_keys.h"
#include "exploration/stages.h"
#include "states/errors.h"
#include "states/symbolic_state.h"
#include "storage/propertykeys.h"

ReachabilityFilter::ReachabilityFilter(const FilterConfiguration& configuration)
{
    // Registers each non-null stage so that properties and initialisation reach it, and returns it
    // unchanged (null when the configuration has none).
    auto keep = [this](auto* stage) {
        if (stage != nullptr) collection.add(stage);
        return stage;
    };
    normalisation = keep(configuration.createAs<PairFilter>(NORMALISATION_FILTER));
    expansion = keep(configuration.createAs<StateFilter>(EXPANSION_FILTER));
    delay = keep(configuration.createAs<PairFilter>(DELAY_FILTER));
    query = keep(configuration.createAs<StateFilter>(QUERY_FILTER));
    relation.reset(new SuccessorRelation(collection, &configuration));
    transition = relation->getTransitions();
    progress = keep(configuration.createAs<StateFilter>(PROGRESS_FILTER));
    traceStore = keep(configuration.createAs<PairFilter>(TRACESTORE_FILTER));
    pairToState = keep(createSuccessorToSymbolicStateFilter());
    sorting = keep(configuration.createAs<SortingFilter>(SORTING_FILTER));
    symmetry = keep(configuration.createAs<PairFilter>(SYMMETRY_FILTER));
    observer = keep(new pipeline::ObservableFilter<SymbolicState>(sorting));
}

ReachabilityFilter::~ReachabilityFilter() = default;

void ReachabilityFilter::setProperty(const char* key, void* value)
{
    // Only a flag: replay and the main loop of receive test it between states.
    if (key == STOP) {
        stop = true;
    } else if (key == SILENT) {
        // SILENT must carry a pointer to a bool; the value is dereferenced.
        silent = *static_cast<const bool*>(value);
    } else if (key == SYSTEM) {
        system.reset(static_cast<System*>(value));
    } else if (key == PWLISTFACTORY) {
        // Only the first factory that yields a list counts. The list is announced as PWLIST
        // through this same method, which also forwards that key to the collection.
        if (list == nullptr) {
            auto factory = reinterpret_cast<PassedWaitingListFactory>(value);
            list = factory != nullptr ? factory() : nullptr;
            if (list != nullptr) {
                collection.add(list);
                setProperty(PWLIST, list);
            }
        }
    } else if (key == TRACESTORE) {
        traceStoreFlag = value != nullptr;
    }
    // Every key, including those handled above, reaches the collection.
    collection.setProperty(key, value);
}

void ReachabilityFilter::initialise()
{
    if (transition == nullptr) {
        throw Bug("The search has no transition stage");
    }
    if (delay == nullptr) {
        throw Bug("The search has no delay stage");
    }
    if (list == nullptr) {
        throw Bug("The search has no passed/waiting list");
    }

    // 1. Where the states taken from the list go.
    if (sorting != nullptr) {
        entry = observer;
    } else if (silent) {
        entry = transition;
    } else {
        entry = progress;
    }
    if (entry == nullptr) {
        throw Bug("The search has no progress stage");
    }

    // 2. Observer, progress (unless silent), transition.
    pipeline::Generator<SymbolicState>* states = observer;
    if (!silent) states = pipeline::connectGenerator(states, progress);
    states->connect(static_cast<pipeline::Sink<SymbolicState>*>(transition));

    // 3. The successor chain into the list.
    pipeline::Generator<SuccessorPair>* pairs = relation->wire(system.get());
    pairs = pipeline::connectGenerator<SuccessorPair>(pairs, sorting);
    // Successors pass sorting, the trace store (only when TRACESTORE carried a non-null value),
    // delay, symmetry and normalisation, then go into the list.
    if (traceStoreFlag) pairs = pipeline::connectGenerator<SuccessorPair>(pairs, traceStore);
    pairs = pipeline::connectGenerator<SuccessorPair>(pairs, delay);
    pairs = pipeline::connectGenerator<SuccessorPair>(pairs, symmetry);
    pairs = pipeline::connectGenerator<SuccessorPair>(pairs, normalisation);
    pairs->connect(static_cast<pipeline::Sink<SuccessorPair>*>(list));

    // 4. New states through pair-to-state and the query downstream.
    list->connect(static_cast<pipeline::Sink<SuccessorPair>*>(pairToState));
    tail = pipeline::connectGenerator<SymbolicState>(pairToState, query);
    tail->connect(this->sink);

    // 5. Replayed states: expansion, then the query (or, without one, the
    // downstream sink, as for new states).
    replayEntry = expansion;
    if (expansion != nullptr) {
        if (query != nullptr) {
            expansion->connect(static_cast<pipeline::Sink<SymbolicState>*>(query));
        } else {
            expansion->connect(this->sink);
        }
    } else {
        replayEntry =
            query != nullptr ? static_cast<pipeline::Sink<SymbolicState>*>(query) : this->sink;
    }

    collection.initialise();
}

SymbolicState* ReachabilityFilter::newState() { return system->allocateState(); }

SymbolicState* ReachabilityFilter::take(SymbolicStateReference* reference, bool removeUnstored)
{
    SymbolicState* state = newState();
    try {
        reference->retrieve(state);
    } catch (...) {
        // No memory to read the stored state back: the state goes back to
        // the pool and the entry stays stored, unlocked as it was.
        state->release();
        reference->unlock(false);
        throw;
    }
    // The entry is removed only when asked and the state carries store flag 0; replay passes
    // false, so every replayed entry stays.
    reference->unlock(removeUnstored && state->getStoreFlag() == 0);
    return state;
}

void ReachabilityFilter::replay(pipeline::Source<SymbolicStateReference*>* enumerator)
{
    SymbolicStateReference* reference = nullptr;
    while (!stop && enumerator->get(&reference)) {
        SymbolicState* state = take(reference, false);
        // Replayed states go to replayEntry and not to entry, so they do not pass the transition
        // stage.
        replayEntry->receive(state);
    }
}

bool ReachabilityFilter::receive(SymbolicState* initial)
{
    if (entry == nullptr || tail == nullptr) {
        throw Bug("The search was not initialised");
    }
    if (tail->getSink() == nullptr || replayEntry == nullptr) {
        throw Bug("The search has no downstream sink");
    }
    if (!system) {
        system.reset(initial->getSystem());
    }
    // Cleared so that a STOP from an earlier run does not cut this one; a STOP during replay skips
    // both the initial state and the main loop.
    stop = false;

    std::unique_ptr<pipeline::Source<SymbolicStateReference*>> enumerator(list->enumerate());
    if (enumerator) replay(enumerator.get());

    if (!stop) {
        // The initial state enters at the delay stage with an empty edge array and store flag 1,
        // so it skips sorting and the trace store.
        SuccessorPair pair(initial->clone(), emptyEdgeArray);
        pair.first->setStoreFlag(1);
        delay->receive(&pair);
    }

    SymbolicStateReference* reference = nullptr;
    while (!stop && list->get(&reference)) {
        entry->receive(take(reference, true));
    }
    return true;
}

ReachabilityFilter* createReachabilityFilter(const FilterConfiguration& configuration)
{
    return new ReachabilityFilter(configuration);
}
