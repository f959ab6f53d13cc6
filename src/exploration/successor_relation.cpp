/*
 * Builds the transition chain that every successor computation shares, plus a step that remembers
 * source zones. The constructor makes four stages into the caller's collection, and enumerate and
 * wire pick the selection from the system and connect the stages. SourceZoneFilter keeps a copy of
 * each source zone so that narrow can cut a result back to it.
 */
#include "exploration/successor_relation.h"

#include <cassert>

#include "exploration/filter_registry.h"
#include "exploration/priorityfilter.h"
#include "exploration/stages.h"
#include "exploration/successorfilter.h"
#include "exploration/transitionfilter.h"
#include "zones/dbm.h"

SuccessorRelation::SuccessorRelation(pipeline::ConnectableCollection& members,
                                     const FilterConfiguration* registry)
{
    // Each stage joins the members as soon as it is made, so that a failure
    // to make the next one leaves none unowned.
    auto keep = [&members](auto* stage) {
        // A null result is skipped, so a stage that could not be made leaves its member null.
        if (stage != nullptr) members.add(stage);
    };
    if (registry != nullptr) {
        keep(registry->createAs(&transitions, TRANSITION_FILTER));
        keep(registry->createAs(&copies, COPY_FILTER));
        keep(registry->createAs(&priorities, PRIORITY_FILTER));
        keep(registry->createAs(&successors, SUCCESSOR_FILTER));
    } else {
        keep(transitions = createTransitionFilter());
        keep(copies = createLazyCopyFilter());
        keep(priorities = createPriorityFilter());
        keep(successors = createSuccessorFilter());
    }
}

pipeline::Generator<SuccessorPair>* SuccessorRelation::enumerate(const System* system)
{
    // The selection is chosen before the transition check, so getSelection and restricts follow
    // the system even when no chain is built.
    selection = system != nullptr && system->hasPriorities ? priorities : copies;
    if (transitions == nullptr) return nullptr;
    return pipeline::connectGenerator<SuccessorPair>(transitions, selection);
}

pipeline::Generator<SuccessorPair>* SuccessorRelation::wire(const System* system,
                                                            PairFilter* between)
{
    pipeline::Generator<SuccessorPair>* chain = enumerate(system);
    if (chain == nullptr) return nullptr;
    // A null between leaves the chain as it was, so the selection connects straight to the
    // successor stage.
    chain = pipeline::connectGenerator(chain, between);
    return pipeline::connectGenerator(chain, successors);
}

bool SourceZoneFilter::receive(SuccessorPair* pair)
{
    // While the caller's skip flag is set, each state is released and nothing goes downstream.
    if (skip != nullptr && *skip) {
        pair->first->release();
        return false;
    }
    if (!active) return sink->receive(pair);
    const ZoneBlock* source = pair->first->getZone();
    const uint32_t dim = source->getDimension();
    // The zone is copied before the pair is handed on, because the successor stage changes the
    // state's zone; with dimension 3 that is 9 bounds.
    zone.assign(source->getMatrix(), source->getMatrix() + static_cast<size_t>(dim) * dim);
    // Cleared on every way out, so that a pair passed on later is caught.
    struct Passing {
        bool& flag;
        explicit Passing(bool& flag) : flag(flag) { flag = true; }
        ~Passing() { flag = false; }
    } passing(this->passing);
    return sink->receive(pair);
}

bool SourceZoneFilter::narrow(raw_t* matrix, uint32_t dim) const
{
    // This holds only during the hand-on inside receive, when the kept zone has the caller's
    // dimension.
    assert(!active || (passing && zone.size() == static_cast<size_t>(dim) * dim));
    return !active || dbmIntersect(matrix, zone.data(), dim);
}
