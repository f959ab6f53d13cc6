// Guards, location changes, updates, cost pruning and the store flag.
#include "exploration/successorfilter.h"

#include "states/edge.h"
#include "states/location.h"
#include "states/process.h"
#include "storage/stateset.h"

void SuccessorFilter::setProperty(const char* key, void* value)
{
    if (key == MINCOST) {
        costBound = *static_cast<const int32_t*>(value);
    } else if (key == SYSTEM) {
        system.reset(static_cast<System*>(value));
        beforeUpdate = system ? system->getBeforeUpdate() : ExpressionRef();
        afterUpdate = system ? system->getAfterUpdate() : ExpressionRef();
    } else if (key == PRUNING) {
        costFunction = reinterpret_cast<::CostFunction>(value);
    } else if (key == SPACEOPT) {
        spaceOptimisation = *static_cast<const int32_t*>(value);
    }
}

bool SuccessorFilter::apply(SymbolicState* state, ConstEdgeArray edges)
{
    const Edge* const* e = edges.get();
    for (size_t k = 0; e[k] != nullptr; ++k) {
        if (!e[k]->applyGuard(state)) {
            return false;
        }
    }
    for (size_t k = 0; e[k] != nullptr; ++k) {
        state->setLocation(static_cast<uint32_t>(e[k]->getProcess()->getIndex()),
                           e[k]->getDestination());
    }
    if (beforeUpdate) {
        beforeUpdate->evaluate(state);
    }
    for (size_t k = 0; e[k] != nullptr; ++k) {
        e[k]->applyUpdate(state);
    }
    if (afterUpdate) {
        afterUpdate->evaluate(state);
    }
    return true;
}

bool SuccessorFilter::receive(SuccessorPair* pair)
{
    OwnedState owner(pair->first);
    SymbolicState* state = owner.get();
    if (!apply(state, pair->second) ||
        (costFunction != nullptr && costFunction(*state) >= costBound)) {
        return false;
    }

    bool store = true;
    if (spaceOptimisation == 1) {
        store = !(state->inCommittedLocation() && state->avoidsLoopEntries(pair->second));
    } else if (spaceOptimisation != 0) {
        store = !state->avoidsLoopEntries(pair->second);
    }
    state->setStoreFlag(store ? 1 : 0);
    hintInsertion(state, InsertionHint::kChainHead);
    owner.handOn();  // the sink owns it now
    return sink->receive(pair);
}

SuccessorFilter* createSuccessorFilter() { return new SuccessorFilter(); }
