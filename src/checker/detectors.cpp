// Dead ends and endless delays of the liveness search.
#include "checker/detectors.h"

#include "pipeline/adapter.h"
#include "states/errors.h"
#include "states/formulas.h"
#include "storage/propertykeys.h"
#include "zones/dbm.h"

DeadlockDetector::DeadlockDetector() : deadZone(cddFalse), relation(collection)
{
    sources = new SourceZoneFilter(&allLeave);
    collection.add(sources);
    subtracting = pipeline::makeFunctionSink<SuccessorPair>(
        pipeline::boundMember(this, &DeadlockDetector::subtractSuccessor));
    collection.add(subtracting);
}

void DeadlockDetector::initialise()
{
    pipeline::Generator<SuccessorPair>* chain = relation.wire(system.get(), sources);
    if (chain == nullptr) throw Bug("The dead-end test has no transition stage");
    sources->setActive(relation.restricts());
    chain->connect(subtracting);
    collection.initialise();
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

void DeadlockDetector::subtract(const ZoneBlock* zone)
{
    if (allLeave) return;
    uint32_t code = zone->relation(current->getZone());
    if (code == 1 || code == 3) {
        allLeave = true;
        return;
    }
    if (!deadZoneMade) {
        const ZoneBlock* own = current->getZone();
        limitDeadlockConstraints(own->getMatrix(), own->getDimension());
        deadZone = current->getZone()->toCDD();
        deadZoneMade = true;
    }
    CDDHandle part(cddFromZone(zone->getMatrix(), zone->getDimension()));
    deadZone = CDDHandle(cddReduce(cddMinus(deadZone, part)));
    // The next subtraction walks every path of what is left.
    limitPieces(deadZone);
    allLeave = deadZone.get() == cddFalse;
}

bool DeadlockDetector::subtractSuccessor(SuccessorPair* pair)
{
    // The detector is the last stage to hold the target.
    const OwnedState target(pair->first);
    if (!allLeave && target->checkInvariants()) {
        ZoneBlock* zone = target->getZone();
        if (system->constrainToTransition(current, pair->second, zone) &&
            sources->narrow(zone->getMatrix(), zone->getDimension())) {
            if (timeMayPass(current)) dbmDelayPast(zone->getMatrix(), zone->getDimension(), 1);
            subtract(zone);
        }
    }
    return true;
}

bool DeadlockDetector::isDeadlocked(SymbolicState* state)
{
    return limitDeadlockSteps([&] { return testDeadEnd(state); });
}

bool DeadlockDetector::testDeadEnd(SymbolicState* state)
{
    current = state;
    // Pieces an exception left behind.
    for (SymbolicState* piece : pieces) piece->release();
    pieces.clear();
    deadZoneMade = false;
    allLeave = false;
    deadZone = CDDHandle(cddFalse);
    // r becomes the time successor of the state within the invariants.
    OwnedState r(state->clone());
    if (timeMayPass(r.get())) {
        r->delay();
        r->checkInvariants();
    }
    // The transitions are enumerated on r, not on the state: a guard's clock
    // comparisons are tested against the zone, and a transition that only a
    // delay enables is a way out too (the state may be a piece of a formula
    // that time leaves while the formula still holds). The successor
    // relation gives each transition its own copy of r, restricted by the
    // priorities; the successor stage applies guards and updates, and
    // subtractSuccessor the invariants of the target, as the search's own
    // delay does. When a guard fails to evaluate, the stages give their
    // copies back to the pool.
    relation.getTransitions()->receive(r->clone());
    if (allLeave) return false;
    // Remove what can delay into ¬φ: those valuations leave φ.
    pieces.push_back(r.get());
    r.handOn();  // the pieces own it now
    try {
        if (negated) negated->restrict(pieces);
    } catch (...) {
        for (SymbolicState* piece : pieces) piece->release();
        pieces.clear();
        throw;
    }
    while (!pieces.empty()) {
        // Out of the list, the piece is owned here: a subtraction that fails
        // gives it back to the pool too.
        const OwnedState piece(pieces.front());
        pieces.pop_front();
        if (!allLeave) {
            ZoneBlock* zone = piece->getZone();
            dbmDelayPast(zone->getMatrix(), zone->getDimension(), 1);
            subtract(zone);
        }
    }
    return !allLeave;
}

CDDHandle DeadlockDetector::deadValuations(SymbolicState* state)
{
    if (!isDeadlocked(state)) return CDDHandle(cddFalse);
    // No diagram was made while every valuation stayed dead.
    return deadZoneMade ? deadZone : state->getZone()->toCDD();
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
