// The nested depth-first search.
#include "checker/liveness.h"

#include "checker/property_keys.h"
#include "exploration/filter_registry.h"
#include "exploration/search_keys.h"
#include "exploration/stages.h"
#include "storage/propertykeys.h"
#include "states/errors.h"

namespace {

void addMember(pipeline::ConnectableCollection& collection, pipeline::Connectable* member)
{
    if (member != nullptr) collection.add(member);
}

}  // namespace

LivenessChecker::LivenessChecker(const FilterConfiguration& registry)
{
    waiting = new WaitingStack();
    addMember(collection, waiting);
    relation.reset(new SuccessorRelation(collection, &registry));
    transitions = relation->getTransitions();
    successors = relation->getSuccessors();
    restrictedDelay = createRestrictedDelayFilter();
    addMember(collection, restrictedDelay);
    convexDelay = createConvexDelayFilter();
    addMember(collection, convexDelay);
    stack = new DFSStack();
    addMember(collection, stack);
    deadlocks = createDeadlockDetector();
    addMember(collection, deadlocks);
    unbounded = createUnboundednessDetector();
    addMember(collection, unbounded);
    addMember(collection, registry.createAs(&traceStore, TRACESTORE_FILTER));
    branches = new pipeline::While<SuccessorPair>();
    addMember(collection, branches);
    toState = createSuccessorToSymbolicStateFilter();
    addMember(collection, toState);
    expansion = pipeline::makeFunctionSink<SymbolicState>(
        pipeline::boundMember(this, &LivenessChecker::expand));
    addMember(collection, expansion);
    addMember(collection, registry.createAs(&normalisation, NORMALISATION_FILTER));
}

void LivenessChecker::setProperty(const char* key, void* value)
{
    collection.setProperty(key, value);
    if (key == STOP) {
        stopped = true;
    } else if (key == EXPRESSION) {
        auto* formula = static_cast<TCTLExpression*>(value);
        if (formula == nullptr) delay = nullptr;
        else if (formula->isConvex()) delay = convexDelay;
        else delay = restrictedDelay;
    } else if (key == PASSEDLISTFACTORY) {
        auto factory = reinterpret_cast<PassedListFactory>(value);
        passed = factory != nullptr ? factory() : nullptr;
        if (passed != nullptr) {
            collection.add(passed);
            setProperty(PASSEDLIST, passed);
        }
    } else if (key == TRACESTORE) {
        useTraceStore = value != nullptr;
    } else if (key == SYSTEM) {
        system.reset(static_cast<System*>(value));
    }
}

void LivenessChecker::initialise()
{
    // Each waiting transition gets a state of its own from the selection:
    // the priority filter keeps only the valuations the priorities allow.
    pipeline::Generator<SuccessorPair>* enabled = relation->enumerate(system.get());
    if (passed == nullptr || delay == nullptr || enabled == nullptr ||
        relation->getSelection() == nullptr || successors == nullptr)
        throw Bug("The liveness checker is not configured");
    branches->clearBranches();
    pipeline::Generator<SuccessorPair>* chain = successors;
    if (useTraceStore) chain = pipeline::connectGenerator(chain, traceStore);
    chain = pipeline::connectGenerator(chain, delay);
    chain = pipeline::connectGenerator(chain, normalisation);
    chain->connect(static_cast<pipeline::Sink<SuccessorPair>*>(branches));

    branches->connect(static_cast<pipeline::Sink<SuccessorPair>*>(passed));
    branches->connect(static_cast<pipeline::Sink<SuccessorPair>*>(deadlocks));
    branches->connect(static_cast<pipeline::Sink<SuccessorPair>*>(unbounded));
    branches->connect(static_cast<pipeline::Sink<SuccessorPair>*>(toState));

    passed->connect(static_cast<pipeline::Sink<SuccessorPair>*>(stack));
    stack->connect(sink);
    toState->connect(expansion);
    enabled->connect(static_cast<pipeline::Sink<SuccessorPair>*>(waiting));
    unbounded->connect(sink);
    deadlocks->connect(sink);
    collection.initialise();
}

bool LivenessChecker::expand(SymbolicState* state)
{
    // The state stays the path's (or, when it closed a cycle, the stack's);
    // the transitions take a copy, which the selection gives one state per
    // transition.
    waiting->setSource(state);
    return transitions->receive(state->clone());
}

bool LivenessChecker::receive(SymbolicState* start) { return search(start); }

bool LivenessChecker::search(SymbolicState* start)
{
    stopped = false;
    // The start state enters at the delay stage: it is neither recomputed
    // nor recorded again, and keeps the trace index it was given.
    SuccessorPair first(start->clone(), emptyEdgeArray);
    stack->expandTop();  // the path is empty: a start state
    delay->receive(&first);
    while (!stopped) {
        SuccessorPair next;
        if (!waiting->get(&next)) {
            // Exhausted: every path state is fully explored.
            while (!stack->isEmpty()) stack->pop();
            stack->releaseClosingStates();
            return true;
        }
        // The states above the transition's source have taken all their
        // transitions, since the waiting stack is last in, first out.
        SymbolicState* source = waiting->lastSource();
        while (!stack->isEmpty() && stack->topState() != source) stack->pop();
        if (stack->isEmpty()) {
            next.first->release();
            throw Bug("A waiting transition leaves a state off the search path");
        }
        SuccessorPair successor(next.first, next.second);
        // Every piece of this successor is a child of the source, however
        // many of them the delay stage pushes one above the other.
        stack->expandTop();
        successors->receive(&successor);
    }
    stack->clear();
    waiting->releaseAll();
    return true;
}

void LivenessChecker::finish()
{
    stack->clear();
    waiting->releaseAll();
    if (passed != nullptr) passed->clear();
}

LivenessChecker* createLivenessChecker(const FilterConfiguration& registry)
{
    return new LivenessChecker(registry);
}
