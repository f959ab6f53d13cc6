// Deadlocked parts of zones through a successor pipeline and CDD subtraction.
#include "exploration/deadlockhelper.h"

#include <algorithm>

#include "pipeline/adapter.h"
#include "states/symbolic_state.h"
#include "zones/dbm.h"

namespace {

// The closure a widens the zone b: it holds b and is not b itself (both
// closed, so bound by bound).
bool widens(ZoneBlock* a, ZoneBlock* b)
{
    const size_t words = static_cast<size_t>(a->getDimension()) * a->getDimension();
    const raw_t* x = a->getMatrix();
    const raw_t* y = b->getMatrix();
    return std::equal(x, x + words, y, [](raw_t p, raw_t q) { return p >= q; }) &&
           !std::equal(x, x + words, y);
}

}  // namespace

TransitionDeadlockHelper::TransitionDeadlockHelper() : relation(stages), deadlocked(cddFalse)
{
    sources = new SourceZoneFilter();
    stages.add(sources);
    subtract = pipeline::makeFunctionSink<SuccessorPair>(
        pipeline::boundMember(this, &TransitionDeadlockHelper::subtractEnabled));
    stages.add(subtract);
    head = relation.getTransitions();
}

TransitionDeadlockHelper::~TransitionDeadlockHelper() { stages.finish(); }

void TransitionDeadlockHelper::setProperty(const char* key, void* value)
{
    stages.setProperty(key, value);
    if (key == SYSTEM) {
        system.reset(static_cast<System*>(value));
    }
}

void TransitionDeadlockHelper::initialise()
{
    relation.wire(system.get(), sources)->connect(subtract);
    sources->setActive(relation.restricts());
    stages.initialise();
}

CDDHandle TransitionDeadlockHelper::deadlockedPart(SymbolicState* state)
{
    // Transitions are taken from the zone itself, so every valuation that
    // waiting leads to must be in it. A zone that a formula has narrowed
    // (x < 1 where waiting reaches a guard x >= 2) has lost those
    // valuations: the transitions are then taken from the zone's time
    // closure within the invariants, so that a narrowing before or after the
    // predicate gives the same part. What they enable is subtracted from the
    // zone itself, never from the closure: the closure of a zone that lets
    // every clock difference range freely (a state a client wrote) has a
    // bound for every pair of clocks, where the zone has two per clock, and
    // every path of the part would carry them all. A zone that itself has
    // too many constraints is refused before anything is computed.
    limitDeadlockConstraints(state->getZone()->getMatrix(), state->getZone()->getDimension());
    OwnedState closure;
    if (!state->inUrgentOrCommittedLocation() && !state->hasEnabledUrgentEdge()) {
        closure.reset(state->clone());
        closure->delay();
        // A zone that reaches beyond its invariants (a state a client
        // wrote) is taken as it is.
        if (!closure->checkInvariants() || !widens(closure->getZone(), state->getZone())) {
            closure.reset();
        }
    }
    SymbolicState* source = closure ? closure.get() : state;
    sourceState = source;
    zoneState = state;
    try {
        deadlocked = state->getZone()->toCDD();
        head->receive(source->clone());
    } catch (...) {
        sourceState = state;
        throw;
    }
    sourceState = state;
    return deadlocked;
}

bool TransitionDeadlockHelper::subtractEnabled(SuccessorPair* pair)
{
    // The subtraction is the last stage to hold the target.
    const OwnedState target(pair->first);
    if (target->checkInvariants()) {
        ZoneBlock* zone = target->getZone();
        if (system->constrainToTransition(sourceState, pair->second, zone) &&
            sources->narrow(zone->getMatrix(), zone->getDimension())) {
            if (!sourceState->inUrgentOrCommittedLocation() &&
                !sourceState->hasEnabledUrgentEdge()) {
                dbmDelayPast(zone->getMatrix(), zone->getDimension(), 1);
            }
            // Taken from the closure, the valuations are cut back to the
            // zone the part lies in, as zones, before they become a
            // diagram: the closure's bounds on every pair of clocks then
            // mostly fall away as implied.
            if (zoneState != sourceState &&
                !dbmIntersect(zone->getMatrix(), zoneState->getZone()->getMatrix(),
                              zone->getDimension())) {
                return true;
            }
            CDDHandle enabled(cddFromZone(zone->getMatrix(), zone->getDimension()));
            deadlocked = CDDHandle(cddReduce(cddMinus(deadlocked, enabled)));
            // The next subtraction walks every path of what is left.
            limitPieces(deadlocked);
        }
    }
    return true;
}

namespace {

DeadlockHelperRef makeHelper(System* system)
{
    auto* helper = new TransitionDeadlockHelper();
    DeadlockHelperRef held(helper);
    helper->setProperty(SYSTEM, system);
    helper->initialise();
    return held;
}

}  // namespace

void installDeadlockHelper() { DeadlockHelper::setFactory(&makeHelper); }
