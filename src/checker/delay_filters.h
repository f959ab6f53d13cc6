// Delays that stay inside a formula, for the liveness search.
//
// In the liveness search time may pass in a state only while the search's
// formula φ holds: a run that lets time pass out of φ does not count. Both
// stages take the place of the ordinary delay stage there; the liveness
// checker wires the one that fits φ.
//
// ConvexDelayFilter serves a φ whose clock part is one zone in every discrete
// state: restrict to φ, let time pass, restrict again, impose the invariants.
// A state that meets φ nowhere, or breaks its invariants, goes back to the
// pool and the answer is false.
//
// RestrictedDelayFilter serves every other φ. It splits the state by the
// disjuncts D_0 .. D_(n-1) of φ's disjunctive normal form, lets time pass
// inside each disjunct, and follows time from one disjunct into the next:
// each chain of disjuncts (visiting a disjunct at most once) hands on one new
// piece per disjunct, deepest first. The received state goes back to the
// pool at the end, and the answer is always true.
//
// Time may pass in a state unless a process is in an urgent or committed
// location or an urgent synchronisation is enabled.
#ifndef KELVOR_CHECKER_DELAY_FILTERS_H
#define KELVOR_CHECKER_DELAY_FILTERS_H

#include <cstdint>
#include <vector>

#include "exploration/successor.h"
#include "states/formula.h"
#include "states/symbolic_state.h"

class ConvexDelayFilter : public SuccessorPairFilter {
public:
    // EXPRESSION: holds the formula (the one held before is released).
    void setProperty(const char* key, void* value) override;
    // Restrict, delay, restrict, invariants; then the downstream answer.
    bool receive(SuccessorPair* pair) override;

    TCTLExpression* getExpression() const { return expression.get(); }

private:
    TCTLExpressionRef expression;
};

class RestrictedDelayFilter : public SuccessorPairFilter {
public:
    // EXPRESSION: the disjuncts of the formula replace those held.
    void setProperty(const char* key, void* value) override;
    // One piece per disjunct and chain of disjuncts; always true.
    bool receive(SuccessorPair* pair) override;

    const DisjunctList& getDisjuncts() const { return disjuncts; }

private:
    // Every clock-free literal of the disjunct holds in the state.
    static bool holdsDiscretely(SymbolicState* state, const Disjunct& disjunct);
    // Every literal with clock constraints, in order, narrows the state's
    // zone; false as soon as one fails.
    static bool restrictToClocks(SymbolicState* state, const Disjunct& disjunct);
    // The same on a zone other than the state's (bounds evaluated on the
    // state, strict lower bounds taken non-strict).
    static bool meetsClocks(SymbolicState* state, ZoneBlock* zone, const Disjunct& disjunct);
    // The piece of disjunct b that time reaches from q's piece of disjunct
    // a; null when there is none.
    SymbolicState* enterDisjunct(SymbolicState* q, size_t a, size_t b);
    void extendChain(ConstEdgeArray edges, SymbolicState* q, size_t j);

    DisjunctList disjuncts;
    // Disjuncts that take no part in the chain being built.
    std::vector<bool> excluded;
};

ConvexDelayFilter* createConvexDelayFilter();
RestrictedDelayFilter* createRestrictedDelayFilter();

#endif
