// The successor relation of a model, made in one place for every search.
//
// The search, the liveness and leads-to checks, their dead-end test, the
// deadlock predicate, the transition listing of the simulation and the
// trace replay all compute the successors of a state the same way:
//
//   transitions -> selection -> [a step of the user's own] -> successors
//
// The transition stage enumerates the discretely enabled transitions; the
// selection gives each transition a state of its own: in a model with
// priorities the priority filter, which keeps of each transition only the
// valuations where no preferred transition is enabled, else the lazy copy;
// the successor stage applies guards and updates. A user that must see the
// state a transition leaves from (restricted by the priorities) puts a step
// of its own between selection and successors.
//
// SuccessorRelation makes the four stages (the copy and the priority filter
// both, so that the choice can wait for the system) and adds them to the
// user's collection, which owns them and passes them every setting. With a
// registry the stages come from the names "transition-filter",
// "copy-filter", "priority-filter" and "successor-filter" (a name that makes
// nothing, or a stage of another kind, leaves its place empty and the chain
// skips it); without one, from the stage classes themselves. wire chooses
// the selection by the system and joins the chain; it may run again.
#ifndef KELVOR_EXPLORATION_SUCCESSOR_RELATION_H
#define KELVOR_EXPLORATION_SUCCESSOR_RELATION_H

#include <cstdint>
#include <vector>

#include "exploration/successor.h"
#include "pipeline/collection.h"
#include "pipeline/filterconfiguration.h"
#include "states/symbolic_state.h"
#include "states/system.h"

class SuccessorRelation {
public:
    using PairFilter = pipeline::Filter<SuccessorPair, SuccessorPair>;
    using TransitionStage = pipeline::Filter<SymbolicState, SuccessorPair>;

    // The stages from the registry (null: the stage classes), members of
    // the collection.
    SuccessorRelation(pipeline::ConnectableCollection& members,
                      const FilterConfiguration* registry = nullptr);

    // Joins transitions -> selection -> between -> successors, the selection
    // being the priority filter when the system has priorities and the copy
    // stage otherwise (also without a system). A null between, or a missing
    // stage, is skipped. Answers the end of the chain (the successor stage
    // when there is one), null without a transition stage.
    pipeline::Generator<SuccessorPair>* wire(const System* system, PairFilter* between = nullptr);

    // The first half alone, for a user that takes the transitions later:
    // joins transitions -> selection (chosen as by wire) and answers the
    // selection (the transition stage when it is missing) for the user to
    // connect; null without a transition stage.
    pipeline::Generator<SuccessorPair>* enumerate(const System* system);

    // The entry: a state received here (owned by the relation's stages from
    // then on) yields its transitions, each with a state of its own.
    TransitionStage* getTransitions() const { return transitions; }
    PairFilter* getSuccessors() const { return successors; }
    PairFilter* getSelection() const { return selection; }
    // Whether the selection wired last restricts the states it hands on
    // (the priority filter); the copy stage hands on the whole state.
    bool restricts() const { return selection != nullptr && selection == priorities; }

private:
    TransitionStage* transitions = nullptr;
    PairFilter* copies = nullptr;
    PairFilter* priorities = nullptr;
    PairFilter* successors = nullptr;
    PairFilter* selection = nullptr;
};

// A step between selection and successors for the tests of dead
// valuations: it keeps a copy of the zone of the state each transition
// leaves from, as the selection restricted it, so that the valuations found
// to take the transition can be cut back to those the priorities allow.
// While the skip flag (when given) is set it drops the transitions: the
// caller needs no more of them. Behind a selection that hands on whole
// states (SuccessorRelation::restricts false) it keeps nothing: the
// valuations that take a transition lie in its source zone anyway.
class SourceZoneFilter : public SuccessorPairFilter {
public:
    explicit SourceZoneFilter(const bool* skip = nullptr) : skip(skip) {}
    bool receive(SuccessorPair* pair) override;
    // The zone (closed, of the source's dimension) narrowed to the last
    // source zone; false when nothing is left. Unchanged (true) while the
    // filter keeps nothing. The filter keeps one zone, the source of the
    // pair it is passing on: narrow is right only for that pair, so it may
    // be called only downstream while receive is handing the pair on (no
    // stage between this filter and the caller may keep a pair and pass it
    // later). Checked by assertion.
    bool narrow(raw_t* matrix, uint32_t dim) const;
    // Whether source zones are kept (initially true).
    void setActive(bool keep) { active = keep; }

private:
    const bool* skip;
    bool active = true;
    // Set while receive hands a pair on: the only time `zone` is its source.
    bool passing = false;
    std::vector<raw_t> zone;
};

#endif
