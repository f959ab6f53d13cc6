// Clock comparisons into difference constraints.
//
// The engine imposes clock conditions on zones only as i - j < c or
// i - j <= c between two clocks (clock 0 is the reference clock). A
// comparison whose operands involve clocks is split into positive clock,
// negative clock and bound (splitDifference), and each relation becomes one
// or two such constraints: > and >= swap the clocks and negate the bound, ==
// is the conjunction of both directions, != their disjunction. The clocks
// and the bound stay run-time expressions (a clock array element or a bound
// over variables is evaluated per state); the sets of clocks they may denote
// and the interval of the bound describe the constraint without a state for
// the collection of clock bounds.
#include <algorithm>
#include <string>

#include "compiler/compiler.h"
#include "states/errors.h"
#include "states/formulas.h"
#include "zones/dbm.h"

using ZEVO::expression_t;

namespace {

// 32-bit two's-complement negation: the least value stays itself.
int32_t negated(int32_t value) { return static_cast<int32_t>(0u - static_cast<uint32_t>(value)); }

const std::string boundOutOfRange = "Clock bound %1% is out of range: clocks are compared with "
                                    "values from -" +
                                    std::to_string(dbmMaxBoundConstant) + " to " +
                                    std::to_string(dbmMaxBoundConstant);

}  // namespace

void Compiler::compileConstraintClock(const expression_t& clock, ExpressionRef& expression,
                                      std::set<int32_t>& clocks)
{
    if (clock.empty()) {
        expression = makeConstant(0);
        return;
    }
    CellSet cells;
    collectPossibleIndex(clock, cells);
    collectValues(cells, clocks);
    expression = compileRuntimeExpression(clock);
}

TCTLExpressionRef Compiler::normaliseConstraint(const expression_t& e)
{
    DifferenceRecord d;
    splitDifference(d, e[0], true);
    splitDifference(d, e[1], false);

    ExpressionRef first, second;
    std::set<int32_t> firstClocks, secondClocks;
    compileConstraintClock(d.positive, first, firstClocks);
    compileConstraintClock(d.negative, second, secondClocks);

    ExpressionRef bound;
    ZEVO::range_t interval(0, 0);
    if (d.bound.empty()) {
        bound = makeConstant(0);
    } else {
        bound = compileRuntimeExpression(d.bound);
        interval = getRange(d.bound);
    }
    // A zone holds bounds of a limited magnitude only: a constant beyond it
    // is refused here, a bound that may leave it is checked each time it is
    // evaluated, so that it can never wrap. The interval then stays inside.
    const ZEVO::position_t& at = e.getPosition();
    if (interval.lower == interval.upper &&
        (interval.lower < -dbmMaxBoundConstant || interval.lower > dbmMaxBoundConstant)) {
        throw CompileError(CheckedExpression::describe(boundOutOfRange, interval.lower), at.start,
                           at.end);
    }
    if (interval.lower < -dbmMaxBoundConstant || interval.upper > dbmMaxBoundConstant) {
        bound = ExpressionRef(new CheckedExpression(
            bound, -dbmMaxBoundConstant, dbmMaxBoundConstant, boundOutOfRange, at.start, at.end));
        interval.lower = std::clamp(interval.lower, -dbmMaxBoundConstant, dbmMaxBoundConstant);
        interval.upper = std::clamp(interval.upper, -dbmMaxBoundConstant, dbmMaxBoundConstant);
    }
    const int32_t lo = interval.lower, hi = interval.upper;

    int32_t kind = e.getKind();
    if (kind < ZEVO::LT || kind > ZEVO::GT) {
        throw Bug("Cannot normalise constraint of this kind");
    }

    // i - j (op) c, and the reversed j - i (op) -c; -c is made anew for every
    // constraint that needs it.
    auto forward = [&](bool strict) {
        return TCTLExpressionRef(new ClockExpr(
            ClockConstraint(first, second, bound, strict, firstClocks, secondClocks, lo, hi)));
    };
    auto reversed = [&](bool strict) {
        ExpressionRef minusBound(new Product(ExpressionRef(new Constant(-1)), bound));
        return TCTLExpressionRef(
            new ClockExpr(ClockConstraint(second, first, minusBound, strict, secondClocks,
                                          firstClocks, negated(hi), negated(lo))));
    };

    switch (kind) {
    case ZEVO::LT: return forward(true);
    case ZEVO::LEQ: return forward(false);
    case ZEVO::GEQ: return reversed(false);
    case ZEVO::GT: return reversed(true);
    case ZEVO::EQ: return conjoin(forward(false), reversed(false));
    default:  // ZEVO::NEQ
        return TCTLExpressionRef(new OrExpr(forward(true), reversed(true)));
    }
}
