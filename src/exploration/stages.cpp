// Delay, lazy copy, pair-to-state and query stages.
#include "exploration/stages.h"

#include <algorithm>

#include "cdd/cdd.h"
#include "states/formulas.h"
#include "states/zone_block.h"
#include "storage/stateset.h"

namespace {

// Time may pass: no urgent or committed location, no enabled urgent
// synchronisation.
bool mayDelay(SymbolicState* state)
{
    return !state->inUrgentOrCommittedLocation() && !state->hasEnabledUrgentEdge();
}

// Invariants narrow the zone; a state that violates them is dropped (its
// owner releases it). A state that holds them goes on to the sink.
bool passWithInvariants(OwnedState& state, SuccessorPair* pair,
                        pipeline::Sink<SuccessorPair>* sink)
{
    if (!state->checkInvariants()) return false;
    hintInsertion(state.get(), InsertionHint::kFirstEntry);
    state.handOn();  // the sink owns it now
    return sink->receive(pair);
}

}  // namespace

bool DelayFilter::receive(SuccessorPair* pair)
{
    OwnedState state(pair->first);
    if (mayDelay(state.get())) {
        state->delay();
    }
    return passWithInvariants(state, pair, sink);
}

bool PricedDelayFilter::receive(SuccessorPair* pair)
{
    OwnedState state(pair->first);
    if (mayDelay(state.get())) {
        // The priced delay splits the state into pieces of their own; it
        // fails for now, so the state never goes on from here.
        state->delayPriced(state->getCostRate(), nullptr);
    }
    return passWithInvariants(state, pair, sink);
}

bool LazyCopyFilter::receive(SuccessorPair* pair)
{
    SymbolicState* state = pair->first;
    if (!pair->second.empty()) {
        // The state stays the enumerating stage's until its end mark: on an
        // exception that stage releases it, and only the pending array, which
        // belongs to the abandoned state, is dropped here.
        try {
            ConstEdgeArray next = ConstEdgeArray::intern(pair->second);
            if (!pending.empty()) {
                SuccessorPair copy(state->clone(), pending);
                pending = next;
                sink->receive(&copy);
            } else {
                pending = next;
            }
        } catch (...) {
            pending = emptyEdgeArray;
            throw;
        }
        return true;
    }
    if (!pending.empty()) {
        SuccessorPair last(state, pending);
        pending = emptyEdgeArray;
        sink->receive(&last);
    } else {
        state->release();
    }
    return true;
}

bool SuccessorToSymbolicStateFilter::receive(SuccessorPair* pair)
{
    return sink->receive(pair->first);
}

void QueryFilter::setProperty(const char* key, void* value)
{
    if (key == EXPRESSION) {
        conjunctions.clear();
        deadlockLiterals.clear();
        plainLiterals.clear();
        if (value != nullptr) {
            static_cast<TCTLExpression*>(value)->toDNF(conjunctions);
        }
        for (Disjunct& conjunction : conjunctions) {
            std::vector<DeadlockPredicate*> deadlocks;
            std::vector<TCTLExpression*> others;
            for (const TCTLExpressionRef& literal : conjunction) {
                if (auto* deadlock = dynamic_cast<DeadlockPredicate*>(literal.get())) {
                    deadlocks.push_back(deadlock);
                } else {
                    others.push_back(literal.get());
                }
            }
            deadlockLiterals.push_back(std::move(deadlocks));
            plainLiterals.push_back(std::move(others));
        }
    }
}

bool QueryFilter::holds(size_t k, SymbolicState* state) const
{
    for (TCTLExpression* literal : plainLiterals[k]) {
        if (!literal->evaluate(state)) {
            return false;
        }
    }
    return true;
}

void QueryFilter::pass(size_t k, SymbolicState* state)
{
    const std::vector<DeadlockPredicate*>& deadlocks = deadlockLiterals[k];
    if (deadlocks.empty()) {
        if (holds(k, state)) {
            sink->receive(state);
        }
        return;
    }
    if (!holds(k, state)) {
        return;
    }
    // The other literals first: they narrow the zone, and the predicates'
    // parts of a narrowed zone are those of the whole zone cut back to it.
    CDDHandle part = deadlocks.front()->part(state);
    for (size_t i = 1; i < deadlocks.size() && part.get() != cddFalse; ++i) {
        part = CDDHandle(cddReduce(cddAnd(part, deadlocks[i]->part(state))));
    }
    if (part.get() == cddFalse) {
        return;
    }
    StateList pieces;
    try {
        insertPieces(state, part, pieces, pieces.end());
        for (SymbolicState* piece : pieces) {
            sink->receive(piece);
        }
    } catch (...) {
        for (SymbolicState* piece : pieces) {
            piece->release();
        }
        throw;
    }
    for (SymbolicState* piece : pieces) {
        piece->release();
    }
}

bool QueryFilter::receive(SymbolicState* state)
{
    // The query is the last stage to hold the state: the sink only looks.
    const OwnedState owner(state);
    size_t n = conjunctions.size();
    ZoneBlock* zone = state->getZone();
    raw_t* bounds = zone->getMatrix();
    size_t words = static_cast<size_t>(zone->getDimension()) * zone->getDimension();
    for (size_t k = 0; k + 1 < n; ++k) {
        savedBounds.assign(bounds, bounds + words);
        pass(k, state);
        std::copy(savedBounds.begin(), savedBounds.end(), bounds);
    }
    if (n != 0) {
        pass(n - 1, state);
    }
    return true;
}

DelayFilter* createDelayFilter() { return new DelayFilter(); }

PricedDelayFilter* createPricedDelayFilter() { return new PricedDelayFilter(); }

LazyCopyFilter* createLazyCopyFilter() { return new LazyCopyFilter(); }

SuccessorToSymbolicStateFilter* createSuccessorToSymbolicStateFilter()
{
    return new SuccessorToSymbolicStateFilter();
}

QueryFilter* createQueryFilter() { return new QueryFilter(); }
