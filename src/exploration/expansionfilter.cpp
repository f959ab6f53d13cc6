// The expansion stage over an inner successor chain and list.
#include "exploration/expansionfilter.h"

#include "exploration/search_keys.h"
#include "states/edge.h"
#include "states/errors.h"
#include "states/process.h"
#include "states/symbolic_state.h"
#include "storage/propertykeys.h"

// The inner chain is taken from relation: transitions is where a state enters, and successors is
// the stage that expand hands the surviving pairs to.
ExpansionFilter2::ExpansionFilter2() : relation(collection)
{
    transitions = relation.getTransitions();
    successors = relation.getSuccessors();
    // Each stage joins the members as soon as it is made: a failure to make
    // the next one leaves none unowned.
    collection.add(delay = createDelayFilter());
    collection.add(toState = createSuccessorToSymbolicStateFilter());
    collection.add(traceStore = createTraceStoreFilter());
}

void ExpansionFilter2::setProperty(const char* key, void* value)
{
    // STATISTICS stops here and reaches neither the members nor this stage.
    if (key == STATISTICS) {
        return;
    }
    collection.setProperty(key, value);
    if (key == SYSTEM) {
        system.reset(static_cast<System*>(value));
    } else if (key == TRACESTORE) {
        traceStoreFlag = value != nullptr;
    } else if (key == PWLISTFACTORY) {
        // Only the first non-null factory makes the list, and a later PWLISTFACTORY is ignored;
        // the value is a function pointer passed as void*.
        if (list == nullptr && value != nullptr) {
            list = reinterpret_cast<PassedWaitingListFactory>(value)();
            if (list != nullptr) {
                collection.add(list);
            }
        }
    } else if (key == SPACEOPT) {
        mode = *static_cast<const int32_t*>(value);
    }
}

void ExpansionFilter2::initialise()
{
    collection.initialise();
    // expand sits between the relation's enumeration and successors, so it sees every pair before
    // the successor stage.
    relation.enumerate(system.get())->connect([this](SuccessorPair* pair) { return expand(pair); });
    pipeline::Generator<SuccessorPair>* current = successors;
    if (traceStoreFlag) {
        current = pipeline::connectGenerator<SuccessorPair>(current, traceStore);
    }
    current = pipeline::connectGenerator<SuccessorPair>(current, delay);
    // Without a list, nothing follows delay; receive throws Bug before using the chain in any mode
    // other than 0.
    if (list != nullptr) {
        current->connect(static_cast<pipeline::Sink<SuccessorPair>*>(list));
        list->connect(static_cast<pipeline::Sink<SuccessorPair>*>(toState));
    }
    toState->connect(sink);
}

bool ExpansionFilter2::expand(SuccessorPair* pair)
{
    SymbolicState* state = pair->first;
    const Edge* const* edges = pair->second.get();
    // The edge array ends with null; each moved process is set to its destination before deciding.
    for (size_t k = 0; edges[k] != nullptr; ++k) {
        state->setLocation(static_cast<uint32_t>(edges[k]->getProcess()->getIndex()),
                           edges[k]->getDestination());
    }
    // In mode 2 any successor may go on, in mode 1 only one in a committed location, and in both
    // only if it avoids loop entries; a dropped successor's state is released.
    if ((mode != 2 && !state->inCommittedLocation()) || !state->avoidsLoopEntries(pair->second)) {
        state->release();
        return false;
    }
    return successors->receive(pair);
}

bool ExpansionFilter2::receive(SymbolicState* state)
{
    if (mode == 0) {
        return sink->receive(state);
    }
    // owner holds the state until it is handed on at the end.
    OwnedState owner(state);
    if (list == nullptr) {
        throw Bug("The expansion stage has no passed/waiting list");
    }
    // A clone enters the chain, so the original stays unchanged; the successors the list accepts
    // go through toState to the sink as they are accepted.
    transitions->receive(state->clone());
    SymbolicStateReference* reference = nullptr;
    // The waiting part is drained: each reference is retrieved into a fresh state, unlocked and
    // explored in turn, so states derived from derived states also reach the list.
    while (list->get(&reference)) {
        OwnedState next(state->getSystem()->allocateState());
        reference->retrieve(next.get());
        reference->unlock(true);
        transitions->receive(next.handOn());
    }
    // The original state goes downstream last, after every state derived from it.
    return sink->receive(owner.handOn());
}

ExpansionFilter2* createExpansionFilter() { return new ExpansionFilter2(); }
