// Dead ends and endless delays of the liveness search.
#include "checker/detectors.h"

#include "exploration/successorfilter.h"
#include "exploration/transitionfilter.h"
#include "pipeline/adapter.h"
#include "states/edge.h"
#include "storage/propertykeys.h"
#include "zones/dbm.h"

namespace {

// deadZone without the valuations of the zone.
void subtractZone(CDDHandle& deadZone, const ZoneBlock* zone)
{
    CDDHandle part(cddFromZone(zone->getMatrix(), zone->getDimension()));
    deadZone = CDDHandle(cddReduce(cddMinus(deadZone, part)));
}

}  // namespace

DeadlockDetector::DeadlockDetector() : deadZone(cddFalse)
{
    SuccessorFilter* successorStage = createSuccessorFilter();
    auto* subtract = pipeline::makeFunctionSink<SuccessorPair>(
        pipeline::boundMember(this, &DeadlockDetector::subtractSuccessor));
    TransitionFilter* transitionStage = createTransitionFilter();
    auto* collect = pipeline::makeFunctionSink<SuccessorPair>(
        pipeline::boundMember(this, &DeadlockDetector::collectTransition));
    collection.add(successorStage);
    collection.add(subtract);
    collection.add(transitionStage);
    collection.add(collect);
    successorStage->connect(subtract);
    transitionStage->connect(collect);
    successors = successorStage;
    transitions = transitionStage;
}

DeadlockDetector::~DeadlockDetector()
{
    for (SymbolicState* piece : pieces) piece->release();
    pieces.clear();
}

void DeadlockDetector::setProperty(const char* key, void* value)
{
    collection.setProperty(key, value);
    if (key == SYSTEM) {
        system.reset(static_cast<System*>(value));
    } else if (key == EXPRESSION) {
        auto* formula = static_cast<TCTLExpression*>(value);
        negated = formula != nullptr ? formula->negate() : TCTLExpressionRef();
    }
}

bool DeadlockDetector::receive(SuccessorPair* pair)
{
    current = pair->first;
    if (isDeadlocked(pair->first) && sink != nullptr) {
        int index = pair->first->getStateWord();
        LivenessReport report(index, index);
        sink->receive(&report);
    }
    return true;
}

bool DeadlockDetector::collectTransition(SuccessorPair* pair)
{
    if (pair->second.empty()) return freeTransition;
    for (size_t k = 0; pair->second[k] != nullptr; ++k) {
        const TCTLExpressionRef& guard = pair->second[k]->guardFormula;
        if (guard && !guard->isClockFree()) {
            guarded.push_back(ConstEdgeArray::intern(pair->second));
            return false;
        }
    }
    freeTransition = true;
    return true;
}

bool DeadlockDetector::subtractSuccessor(SuccessorPair* pair)
{
    SymbolicState* target = pair->first;
    try {
        if (deadZone.get() != cddFalse && target->checkInvariants()) {
            ZoneBlock* zone = target->getZone();
            if (system->constrainToTransition(current, pair->second, zone)) {
                if (timeMayPass(current)) dbmDelayPast(zone->getMatrix(), zone->getDimension(), 1);
                subtractZone(deadZone, zone);
            }
        }
    } catch (...) {
        target->release();
        throw;
    }
    target->release();
    return true;
}

bool DeadlockDetector::isDeadlocked(SymbolicState* state)
{
    current = state;
    // Pieces an exception left behind.
    for (SymbolicState* piece : pieces) piece->release();
    pieces.clear();
    guarded.clear();
    freeTransition = false;
    // The transitions are enumerated on the copy r: when a guard fails to
    // evaluate, the transition stage gives its state back to the pool, and
    // the state under test belongs to the search path.
    SymbolicState* r = state->clone();
    // A transition whose guards hold whatever the clocks are: never dead.
    if (transitions->receive(r)) {
        r->release();
        return false;
    }
    try {
        // r becomes the time successor of the state within the invariants.
        if (timeMayPass(r)) {
            r->delay();
            r->checkInvariants();
        }
        deadZone = state->getZone()->toCDD();
        for (ConstEdgeArray edges : guarded) {
            SuccessorPair pair(r->clone(), edges);
            successors->receive(&pair);
        }
    } catch (...) {
        r->release();
        throw;
    }
    if (deadZone.get() == cddFalse) {
        r->release();
        return false;
    }
    // Remove what can delay into ¬φ: those valuations leave φ.
    pieces.push_back(r);
    if (negated) negated->restrict(pieces);
    while (!pieces.empty()) {
        SymbolicState* piece = pieces.front();
        pieces.pop_front();
        if (deadZone.get() != cddFalse) {
            ZoneBlock* zone = piece->getZone();
            dbmDelayPast(zone->getMatrix(), zone->getDimension(), 1);
            subtractZone(deadZone, zone);
        }
        piece->release();
    }
    return deadZone.get() != cddFalse;
}

bool UnboundednessDetector::receive(SuccessorPair* pair)
{
    SymbolicState* s = pair->first;
    if (timeMayPass(s) && s->isUnbounded() && sink != nullptr) {
        int index = s->getStateWord();
        LivenessReport report(index, index);
        sink->receive(&report);
    }
    return true;
}

DeadlockDetector* createDeadlockDetector() { return new DeadlockDetector(); }

UnboundednessDetector* createUnboundednessDetector() { return new UnboundednessDetector(); }
