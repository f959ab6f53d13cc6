// State predicates: guards, invariants and the state formulas of properties
// as formula trees.
//
// An integral expression (int or bool, whatever its kind) is a test of
// locations and variables and becomes one adaptor of its run-time
// expression. Only the rest reaches the structural rules: clock comparisons
// become difference constraints, conjunctions are joined with conjoin (two
// clock nodes merge into one), disjunctions become OrExpr, negations are the
// operand's own negation, quantifiers over a bounded range are unrolled, and
// the deadlock keyword is the deadlock predicate of the compiled system.
#include <boost/format.hpp>

#include "compiler/compiler.h"
#include "states/errors.h"
#include "states/formulas.h"

using ZEVO::expression_t;

TCTLExpressionRef Compiler::compilePredicate(const expression_t& e)
{
    if (e.getType().isIntegral()) {
        return TCTLExpressionRef(new TCTLExpressionAdaptor(compileRuntimeExpression(e)));
    }
    int32_t kind = e.getKind();
    switch (kind) {
    case ZEVO::LT:
    case ZEVO::LEQ:
    case ZEVO::EQ:
    case ZEVO::NEQ:
    case ZEVO::GEQ:
    case ZEVO::GT: return normaliseConstraint(e);
    case ZEVO::AND: {
        TCTLExpressionRef second = compilePredicate(e[1]);
        TCTLExpressionRef first = compilePredicate(e[0]);
        return conjoin(first, second);
    }
    case ZEVO::OR: {
        TCTLExpressionRef first = compilePredicate(e[0]);
        TCTLExpressionRef second = compilePredicate(e[1]);
        return TCTLExpressionRef(new OrExpr(first, second));
    }
    case ZEVO::NOT: return compilePredicate(e[0])->negate();
    case ZEVO::FORALL:
    case ZEVO::EXISTS: return unrollQuantifier(e);
    case ZEVO::DEADLOCK: return TCTLExpressionRef(new CDDDeadlockExpr(compiled.get()));
    default: throw Bug(boost::format("Operation %1% not supported.") % kind);
    }
}

TCTLExpressionRef Compiler::unrollQuantifier(const expression_t& e)
{
    const bool forall = e.getKind() == ZEVO::FORALL;
    ZEVO::symbol_t bound = e[0].getSymbol();
    auto [lower, upper] = evaluateRange(bound.getType());
    if (upper < lower) {
        return TCTLExpressionRef(new TCTLExpressionAdaptor(makeConstant(forall ? 1 : 0)));
    }
    // Beyond the limits a predicate would exhaust memory and time while
    // compiling.
    UnrollScope unrolling(*this, e, int64_t(upper) - lower + 1);
    const expression_t& body = e[1];
    TCTLExpressionRef result = compilePredicate(substituteConstant(body, bound, lower));
    for (int64_t v = int64_t(lower) + 1; v <= upper; ++v) {
        TCTLExpressionRef next =
            compilePredicate(substituteConstant(body, bound, static_cast<int32_t>(v)));
        result = forall ? conjoin(result, next) : TCTLExpressionRef(new OrExpr(result, next));
    }
    return result;
}
