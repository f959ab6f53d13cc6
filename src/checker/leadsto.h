// The leads-to check p --> q: whenever a reachable state satisfies p, every
// run from it eventually reaches q.
//
// LeadsToChecker nests two searches. The outer one is the ordinary
// reachability search (given at construction, not owned): it explores the
// reachable states and hands each one that meets p, restricted to p, to the
// inner one, a liveness checker (owned) that looks for a run on which ¬q
// holds for ever. Every report of the liveness checker goes on unchanged to
// this stage's downstream sink; the property holds exactly when none
// arrives. Both searches record into the one trace store, so a report's
// trace runs from the initial state through the outer search to the p-state
// and on through the inner search.
#ifndef KELVOR_CHECKER_LEADSTO_H
#define KELVOR_CHECKER_LEADSTO_H

#include <utility>

#include "checker/liveness.h"
#include "exploration/reachability.h"
#include "pipeline/compoundfilter.h"
#include "pipeline/filterconfiguration.h"

class LeadsToChecker : public pipeline::CompoundFilter<SymbolicState, LivenessReport> {
public:
    // Makes the liveness checker over the registry; the outer search stays
    // the caller's.
    LeadsToChecker(ReachabilityFilter* reachability, const FilterConfiguration& registry);

    // EXPRESSION: the leads-to formula as a disjunction node (p, q): p goes
    // to the outer search, a new ¬q to the liveness checker. Every other key
    // goes to the outer search first, then to the liveness checker.
    void setProperty(const char* key, void* value) override;
    // Outer search -> liveness checker -> downstream sink; then both are
    // initialised. All settings and the downstream sink come before.
    void initialise() override;
    // The outer search from the initial state (which stays the caller's).
    bool receive(SymbolicState* initial) override;
    // The outer search's finish, then the liveness checker's.
    void finish() override;

    LivenessChecker* getLiveness() const { return liveness; }

private:
    ReachabilityFilter* reachability;
    LivenessChecker* liveness;
};

LeadsToChecker* createLeadsToChecker(ReachabilityFilter* reachability,
                                     const FilterConfiguration& registry);

// The sides p and q of the leads-to formula as the model checker builds it
// (a disjunction node); Bug when it is not one or a side is missing.
std::pair<TCTLExpressionRef, TCTLExpressionRef> leadsToSides(TCTLExpression* formula);

#endif
