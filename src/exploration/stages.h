// The small stages of the successor chain.
//
//   DelayFilter       lets time pass in a successor (unless a process is in
//                     an urgent or committed location or an urgent
//                     synchronisation is enabled) and enforces the
//                     invariants of its locations, always.
//   PricedDelayFilter the place of the priced delay (which the states do not
//                     implement yet).
//   LazyCopyFilter    gives every transition of a state its own state: the
//                     first n - 1 transitions get copies, the last one the
//                     state itself, each handed on one transition late.
//   SuccessorToSymbolicStateFilter  successor pairs back to states.
//   QueryFilter       passes a state on once per disjunct of the property
//                     that holds in it, the zone narrowed to that disjunct
//                     and restored between them.
//
// A stage that does not pass a state on gives it back to its pool; a state
// passed on belongs to the stages downstream.
#ifndef KELVOR_EXPLORATION_STAGES_H
#define KELVOR_EXPLORATION_STAGES_H

#include <vector>

#include "exploration/successor.h"
#include "states/formula.h"
#include "states/formulas.h"
#include "states/symbolic_state.h"

class DelayFilter : public SuccessorPairFilter {
public:
    // False, the state released, when its invariants fail.
    bool receive(SuccessorPair* pair) override;
};

class PricedDelayFilter : public SuccessorPairFilter {
public:
    // A state that may not delay is handled as by DelayFilter; a state that
    // may delay is split by the priced delay, and each piece whose
    // invariants hold goes on; true when any downstream answer was true.
    bool receive(SuccessorPair* pair) override;
};

class LazyCopyFilter : public SuccessorPairFilter {
public:
    // Always true. All pairs of one state carry the same state pointer up
    // to its end mark.
    bool receive(SuccessorPair* pair) override;

    ConstEdgeArray getPending() const { return pending; }

private:
    ConstEdgeArray pending = emptyEdgeArray;  // interned, or the empty array
};

class SuccessorToSymbolicStateFilter
    : public pipeline::AbstractFilter<SuccessorPair, SymbolicState> {
public:
    bool receive(SuccessorPair* pair) override;
};

class QueryFilter : public pipeline::AbstractFilter<SymbolicState, SymbolicState> {
public:
    // EXPRESSION: the disjunctive normal form of the given formula (none for
    // null) replaces the conjunctions.
    void setProperty(const char* key, void* value) override;
    // Always true; the state is released at the end (downstream sees it for
    // the call only).
    bool receive(SymbolicState* state) override;

    const DisjunctList& getConjunctions() const { return conjunctions; }

private:
    // All literals of conjunction k but the deadlock predicates hold
    // (evaluated in order, narrowing).
    bool holds(size_t k, SymbolicState* state) const;
    // Passes on the state narrowed to the conjunction k: with deadlock
    // predicates, the zones of the part of the narrowed zone where they all
    // hold, one state each.
    void pass(size_t k, SymbolicState* state);

    DisjunctList conjunctions;
    // Per conjunction, its deadlock predicates: they hold in a part of a
    // zone that is not a zone in general, so they are not evaluated (which
    // answers for the whole zone) but cut the zone into pieces.
    std::vector<std::vector<DeadlockPredicate*>> deadlockLiterals;
    // Per conjunction, the other literals in their order.
    std::vector<std::vector<TCTLExpression*>> plainLiterals;
    // The zone before a disjunct narrowed it; reused from state to state.
    std::vector<raw_t> savedBounds;
};

DelayFilter* createDelayFilter();
PricedDelayFilter* createPricedDelayFilter();
LazyCopyFilter* createLazyCopyFilter();
SuccessorToSymbolicStateFilter* createSuccessorToSymbolicStateFilter();
QueryFilter* createQueryFilter();

#endif
