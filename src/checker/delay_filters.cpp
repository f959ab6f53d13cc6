// Delays restricted to a formula.
#include "checker/delay_filters.h"

#include "checker/dfs_stack.h"
#include "states/formulas.h"
#include "states/symbolic_state.h"

void ConvexDelayFilter::setProperty(const char* key, void* value)
{
    if (key == EXPRESSION) expression.reset(static_cast<TCTLExpression*>(value));
}

bool ConvexDelayFilter::receive(SuccessorPair* pair)
{
    SymbolicState* s = pair->first;
    bool kept;
    try {
        kept = expression->evaluate(s);
        if (kept && timeMayPass(s)) {
            s->delay();
            // A convex formula cannot empty the zone here.
            expression->evaluate(s);
        }
        kept = kept && s->checkInvariants();
    } catch (...) {
        s->release();
        throw;
    }
    if (!kept) {
        s->release();
        return false;
    }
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
    ZoneBlock* boundary = q->getZone()->cloneRelaxedUpper();
    SymbolicState* r = nullptr;
    try {
        if (!meetsClocks(q, boundary, disjuncts[b])) {
            ZoneBlock::destroy(boundary);
            return nullptr;
        }
        r = q->cloneDiscrete();
        r->getZone()->copyBounds(boundary);
        if (!restrictToClocks(r, disjuncts[a])) {
            r->getZone()->copyBounds(boundary);
            if (!restrictToClocks(r, disjuncts[b])) {
                r->release();
                ZoneBlock::destroy(boundary);
                return nullptr;
            }
        }
        // Chains start only from states in which time may pass.
        r->delay();
        if (!r->checkInvariants() || !restrictToClocks(r, disjuncts[b])) {
            r->release();
            ZoneBlock::destroy(boundary);
            return nullptr;
        }
    } catch (...) {
        if (r != nullptr) r->release();
        ZoneBlock::destroy(boundary);
        throw;
    }
    ZoneBlock::destroy(boundary);
    return r;
}

void RestrictedDelayFilter::extendChain(ConstEdgeArray edges, SymbolicState* q, size_t j)
{
    for (size_t i = 0; i < disjuncts.size(); ++i) {
        if (excluded[i]) continue;
        SymbolicState* r = enterDisjunct(q, j, i);
        if (r == nullptr) continue;
        excluded[i] = true;
        try {
            extendChain(edges, r, i);
        } catch (...) {
            excluded[i] = false;
            r->release();
            throw;
        }
        excluded[i] = false;
        SuccessorPair piece(r, edges);
        this->sink->receive(&piece);
    }
}

bool RestrictedDelayFilter::receive(SuccessorPair* pair)
{
    SymbolicState* s = pair->first;
    ConstEdgeArray edges = pair->second;
    size_t n = disjuncts.size();
    SymbolicState* q = nullptr;
    try {
        excluded.assign(n, false);
        // Every piece shares s's discrete part: a disjunct whose clock-free
        // part fails here can never hold for it.
        for (size_t i = 0; i < n; ++i) excluded[i] = !holdsDiscretely(s, disjuncts[i]);
        for (size_t j = 0; j < n; ++j) {
            if (excluded[j]) continue;
            q = s->clone();
            if (!restrictToClocks(q, disjuncts[j])) {
                q->release();
                q = nullptr;
                continue;
            }
            if (!timeMayPass(q)) {
                if (q->checkInvariants()) {
                    SuccessorPair piece(q, edges);
                    q = nullptr;
                    this->sink->receive(&piece);
                } else {
                    q->release();
                    q = nullptr;
                }
                continue;
            }
            q->delay();
            if (!q->checkInvariants() || !restrictToClocks(q, disjuncts[j])) {
                q->release();
                q = nullptr;
                continue;
            }
            excluded[j] = true;
            extendChain(edges, q, j);
            excluded[j] = false;
            SuccessorPair piece(q, edges);
            q = nullptr;
            this->sink->receive(&piece);
        }
    } catch (...) {
        if (q != nullptr) q->release();
        s->release();
        throw;
    }
    s->release();
    return true;
}

ConvexDelayFilter* createConvexDelayFilter() { return new ConvexDelayFilter(); }

RestrictedDelayFilter* createRestrictedDelayFilter() { return new RestrictedDelayFilter(); }
