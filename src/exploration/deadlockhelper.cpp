// Deadlocked parts of zones through a successor pipeline and CDD subtraction.
#include "exploration/deadlockhelper.h"

#include "exploration/stages.h"
#include "exploration/successorfilter.h"
#include "exploration/transitionfilter.h"
#include "pipeline/adapter.h"
#include "states/symbolic_state.h"
#include "zones/dbm.h"

TransitionDeadlockHelper::TransitionDeadlockHelper() : deadlocked(cddFalse)
{
    TransitionFilter* transitions = createTransitionFilter();
    LazyCopyFilter* copies = createLazyCopyFilter();
    SuccessorFilter* successors = createSuccessorFilter();
    auto* subtract = pipeline::makeFunctionSink<SuccessorPair>(
        pipeline::boundMember(this, &TransitionDeadlockHelper::subtractEnabled));
    stages.add(transitions);
    stages.add(copies);
    stages.add(successors);
    stages.add(subtract);
    transitions->connect(copies);
    copies->connect(successors);
    successors->connect(subtract);
    head = transitions;
}

TransitionDeadlockHelper::~TransitionDeadlockHelper() { stages.finish(); }

void TransitionDeadlockHelper::setProperty(const char* key, void* value)
{
    stages.setProperty(key, value);
    if (key == SYSTEM) {
        system.reset(static_cast<System*>(value));
    }
}

void TransitionDeadlockHelper::initialise() { stages.initialise(); }

CDDHandle TransitionDeadlockHelper::deadlockedPart(SymbolicState* state)
{
    sourceState = state;
    deadlocked = state->getZone()->toCDD();
    head->receive(state->clone());
    return deadlocked;
}

bool TransitionDeadlockHelper::subtractEnabled(SuccessorPair* pair)
{
    SymbolicState* target = pair->first;
    try {
        if (target->checkInvariants()) {
            ZoneBlock* zone = target->getZone();
            if (system->constrainToTransition(sourceState, pair->second, zone)) {
                if (!sourceState->inUrgentOrCommittedLocation() &&
                    !sourceState->hasEnabledUrgentEdge()) {
                    dbmDelayPast(zone->getMatrix(), zone->getDimension(), 1);
                }
                CDDHandle enabled(cddFromZone(zone->getMatrix(), zone->getDimension()));
                deadlocked = CDDHandle(cddReduce(cddMinus(deadlocked, enabled)));
            }
        }
    } catch (...) {
        target->release();
        throw;
    }
    target->release();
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
