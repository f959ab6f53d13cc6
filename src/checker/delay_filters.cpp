// Delays restricted to a formula.
#include "checker/delay_filters.h"

#include <memory>

#include "checker/dfs_stack.h"
#include "states/formulas.h"
#include "states/symbolic_state.h"

void ConvexDelayFilter::setProperty(const char* key, void* value)
{
    if (key == EXPRESSION) expression.reset(static_cast<TCTLExpression*>(value));
}

bool ConvexDelayFilter::receive(SuccessorPair* pair)
{
    OwnedState s(pair->first);
    const bool kept = expression->evaluate(s.get());
    if (kept && timeMayPass(s.get())) {
        s->delay();
        // A convex formula cannot empty the zone here.
        expression->evaluate(s.get());
    }
    if (!kept || !s->checkInvariants()) return false;
    s.handOn();  // the sink owns it now
    return this->sink->receive(pair);
}

void RestrictedDelayFilter::setProperty(const char* key, void* value)
{
    if (key != EXPRESSION) return;
    disjuncts.clear();
    if (value != nullptr) static_cast<TCTLExpression*>(value)->toDNF(disjuncts);
    excluded.assign(disjuncts.size(), false);
}

bool RestrictedDelayFilter::holdsDiscretely(SymbolicState* state, const Disjunct& disjunct)
{
    for (const TCTLExpressionRef& literal : disjunct) {
        if (literal->isClockFree() && !literal->evaluate(state)) return false;
    }
    return true;
}

bool RestrictedDelayFilter::restrictToClocks(SymbolicState* state, const Disjunct& disjunct)
{
    for (const TCTLExpressionRef& literal : disjunct) {
        if (!literal->isClockFree() && !literal->evaluate(state)) return false;
    }
    return true;
}

bool RestrictedDelayFilter::meetsClocks(SymbolicState* state, ZoneBlock* zone,
                                        const Disjunct& disjunct)
{
    for (const TCTLExpressionRef& literal : disjunct) {
        // Only clock-constraint nodes can narrow a free zone; any other
        // literal with clocks is left to restrictToClocks on the piece.
        auto* clocks = dynamic_cast<ClockExpr*>(literal.get());
        if (clocks != nullptr &&
            !clocks->constrainZone(state, zone->getMatrix(), zone->getDimension()))
            return false;
    }
    return true;
}

SymbolicState* RestrictedDelayFilter::enterDisjunct(SymbolicState* q, size_t a, size_t b)
{
    // The boundary at which q's piece ends belongs to it, so that a piece
    // ending at x < 3 meets a disjunct beginning at x >= 3.
    const std::unique_ptr<ZoneBlock, void (*)(ZoneBlock*)> boundary(
        q->getZone()->cloneRelaxedUpper(), &ZoneBlock::destroy);
    if (!meetsClocks(q, boundary.get(), disjuncts[b])) return nullptr;
    OwnedState r(q->cloneDiscrete());
    r->getZone()->copyBounds(boundary.get());
    if (!restrictToClocks(r.get(), disjuncts[a])) {
        r->getZone()->copyBounds(boundary.get());
        if (!restrictToClocks(r.get(), disjuncts[b])) return nullptr;
    }
    // Chains start only from states in which time may pass.
    r->delay();
    if (!r->checkInvariants() || !restrictToClocks(r.get(), disjuncts[b])) return nullptr;
    return r.handOn();
}

void RestrictedDelayFilter::extendChain(ConstEdgeArray edges, SymbolicState* q, size_t j)
{
    for (size_t i = 0; i < disjuncts.size(); ++i) {
        if (excluded[i]) continue;
        OwnedState r(enterDisjunct(q, j, i));
        if (!r) continue;
        excluded[i] = true;
        try {
            extendChain(edges, r.get(), i);
        } catch (...) {
            excluded[i] = false;
            throw;
        }
        excluded[i] = false;
        SuccessorPair piece(r.handOn(), edges);
        this->sink->receive(&piece);
    }
}

bool RestrictedDelayFilter::receive(SuccessorPair* pair)
{
    // Every piece goes on as a copy: the state itself ends here.
    const OwnedState owner(pair->first);
    SymbolicState* s = owner.get();
    ConstEdgeArray edges = pair->second;
    size_t n = disjuncts.size();
    excluded.assign(n, false);
    // Every piece shares s's discrete part: a disjunct whose clock-free
    // part fails here can never hold for it.
    for (size_t i = 0; i < n; ++i) excluded[i] = !holdsDiscretely(s, disjuncts[i]);
    for (size_t j = 0; j < n; ++j) {
        if (excluded[j]) continue;
        OwnedState q(s->clone());
        if (!restrictToClocks(q.get(), disjuncts[j])) continue;
        if (!timeMayPass(q.get())) {
            if (q->checkInvariants()) {
                SuccessorPair piece(q.handOn(), edges);
                this->sink->receive(&piece);
            }
            continue;
        }
        q->delay();
        if (!q->checkInvariants() || !restrictToClocks(q.get(), disjuncts[j])) continue;
        excluded[j] = true;
        extendChain(edges, q.get(), j);
        excluded[j] = false;
        SuccessorPair piece(q.handOn(), edges);
        this->sink->receive(&piece);
    }
    return true;
}

ConvexDelayFilter* createConvexDelayFilter() { return new ConvexDelayFilter(); }

RestrictedDelayFilter* createRestrictedDelayFilter() { return new RestrictedDelayFilter(); }
