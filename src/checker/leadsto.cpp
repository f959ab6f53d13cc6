// The leads-to check.
#include "checker/leadsto.h"

#include "states/errors.h"
#include "states/formulas.h"

LeadsToChecker::LeadsToChecker(ReachabilityFilter* reachability,
                               const FilterConfiguration& registry)
    : reachability(reachability), liveness(createLivenessChecker(registry))
{
    // The liveness checker joins the collection so that the collection's setProperty, initialise
    // and finish reach it; the outer search is not a member and gets each of these calls directly.
    collection.add(liveness);
}

void LeadsToChecker::setProperty(const char* key, void* value)
{
    // Keys are compared by address, not by text, so callers must pass the shared key constant.
    if (key == EXPRESSION) {
        std::pair<TCTLExpressionRef, TCTLExpressionRef> sides =
            leadsToSides(static_cast<TCTLExpression*>(value));
        reachability->setProperty(EXPRESSION, sides.first.get());
        // The liveness checker looks for a run on which ¬q holds for ever; such a run from a
        // p-state refutes p --> q.
        TCTLExpressionRef notQ = sides.second->negate();
        liveness->setProperty(EXPRESSION, notQ.get());
        return;
    }
    reachability->setProperty(key, value);
    collection.setProperty(key, value);
}

void LeadsToChecker::initialise()
{
    // The outer search must feed the liveness checker before either is initialised.
    reachability->connect(static_cast<pipeline::Sink<SymbolicState>*>(liveness));
    liveness->connect(sink);
    reachability->initialise();
    collection.initialise();
}

bool LeadsToChecker::receive(SymbolicState* initial) { return reachability->receive(initial); }

void LeadsToChecker::finish()
{
    reachability->finish();
    collection.finish();
}

LeadsToChecker* createLeadsToChecker(ReachabilityFilter* reachability,
                                     const FilterConfiguration& registry)
{
    return new LeadsToChecker(reachability, registry);
}

std::pair<TCTLExpressionRef, TCTLExpressionRef> leadsToSides(TCTLExpression* formula)
{
    auto* pair = dynamic_cast<OrExpr*>(formula);
    if (pair == nullptr || !pair->first || !pair->second)
        throw Bug("A leads-to property needs both of its sides");
    return {pair->first, pair->second};
}
