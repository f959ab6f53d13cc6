// The deadlocked part of a state's zone, for the deadlock predicates.
//
// TransitionDeadlockHelper runs the model's successor relation (transitions,
// the priority filter or the lazy copy, successors) in stages of its own on
// a copy of the state and subtracts, for every transition whose successor
// meets the target invariants, the source valuations that can take it (at
// once, or after waiting when the state may delay; only where the
// priorities let it go) from the diagram of the state's zone. What is left
// is the deadlocked part: in general not convex, so it is a clock difference
// diagram. The CDD package must be running, with levels for every clock.
//
// installDeadlockHelper makes the deadlock predicates of states/formulas.h
// build their helpers with this class (the compiler makes them for the
// deadlock keyword); call it once before a model is compiled.
#ifndef KELVOR_EXPLORATION_DEADLOCKHELPER_H
#define KELVOR_EXPLORATION_DEADLOCKHELPER_H

#include "cdd/cdd.h"
#include "exploration/successor.h"
#include "exploration/successor_relation.h"
#include "pipeline/collection.h"
#include "states/formulas.h"
#include "states/system.h"

class TransitionDeadlockHelper : public DeadlockHelper {
public:
    // Builds the pipeline; no system yet, the deadlocked part false.
    TransitionDeadlockHelper();
    // finish on every stage, then the diagram, the system and the stages go.
    ~TransitionDeadlockHelper() override;

    // Forwards to every stage; SYSTEM is also kept.
    void setProperty(const char* key, void* value);
    // Joins the stages (the selection by the system held) and initialises
    // them.
    void initialise();

    // The deadlocked valuations of the state's zone; the state is unchanged.
    CDDHandle deadlockedPart(SymbolicState* state) override;
    // The pipeline's last stage: subtracts what the transition enables.
    bool subtractEnabled(SuccessorPair* pair);

private:
    pipeline::ConnectableCollection stages;
    SuccessorRelation relation;
    SourceZoneFilter* sources;
    pipeline::Sink<SuccessorPair>* subtract;
    base::Ref<System> system;
    SymbolicState* sourceState = nullptr;  // the state or its time closure
    SymbolicState* zoneState = nullptr;    // the state whose part is computed
    pipeline::Sink<SymbolicState>* head = nullptr;
    CDDHandle deadlocked;
};

// Installs the factory of TransitionDeadlockHelper for the deadlock predicates.
void installDeadlockHelper();

#endif
