// The expression check: operand classes, result types and messages.
//
// The check walks an expression bottom-up. Every operator whose operands fit
// one of its cases gets a fresh result type; the first case that fits wins,
// which is where the clock classes get their strength: an upper bound on a
// clock (x < 5) is an invariant, a lower bound (5 < x) only a guard. A node
// whose operands fit no case is a "Type error". A failed sub-expression
// fails its parents silently, but its siblings are still checked so that
// one pass reports every independent error.
#include "modellib/typecheck/typechecker.h"

namespace ZEVO {

namespace {

using Predicate = bool (*)(const expression_t&);

// The predicates hold for sub-expressions 0 and 1 in this order.
bool fits(const expression_t& expr, Predicate first, Predicate second)
{
    return first(expr[0]) && second(expr[1]);
}

// The pair holds in either order.
bool eitherOrder(const expression_t& expr, Predicate first, Predicate second)
{
    return fits(expr, first, second) || fits(expr, second, first);
}

bool isRateExpression(const expression_t& expr) { return expr.getType().is(RATE); }

type_t primitive(kind_t kind) { return type_t::createPrimitive(kind, position_t()); }

// The result of +, -, the bitwise and arithmetic operators, ! and unary minus.
type_t arithmeticResult(const expression_t& expr)
{
    switch (expr.getKind()) {
    case PLUS:
        if (fits(expr, isIntegralExpression, isIntegralExpression)) {
            return primitive(INT);
        }
        if (eitherOrder(expr, isIntExpression, isClockExpression)) {
            return primitive(CLOCK);
        }
        if (eitherOrder(expr, isDiffExpression, isIntExpression)) {
            return primitive(DIFF);
        }
        return type_t();
    case MINUS:
        if (fits(expr, isIntegralExpression, isIntegralExpression)) {
            return primitive(INT);
        }
        if (fits(expr, isClockExpression, isIntExpression)) {
            return primitive(CLOCK);
        }
        if (eitherOrder(expr, isDiffExpression, isIntExpression) ||
            fits(expr, isClockExpression, isClockExpression)) {
            return primitive(DIFF);
        }
        return type_t();
    case UNARY_MINUS: return isIntegralExpression(expr[0]) ? primitive(INT) : type_t();
    case NOT:
        if (isIntegralExpression(expr[0])) {
            return primitive(BOOL);
        }
        return isConstraintExpression(expr[0]) ? primitive(CONSTRAINT) : type_t();
    case RATE: return isCostExpression(expr[0]) ? primitive(RATE) : type_t();
    default:
        // * / % & | ^ << >> and the minimum and maximum operators.
        return fits(expr, isIntegralExpression, isIntegralExpression) ? primitive(INT) : type_t();
    }
}

type_t conjunctionResult(const expression_t& expr)
{
    if (fits(expr, isIntegralExpression, isIntegralExpression)) {
        return primitive(BOOL);
    }
    if (fits(expr, isInvariantExpression, isInvariantExpression)) {
        return primitive(INVARIANT);
    }
    if (fits(expr, isRateInvariantExpression, isRateInvariantExpression)) {
        return primitive(INVARIANT_WR);
    }
    if (fits(expr, isGuardExpression, isGuardExpression)) {
        return primitive(GUARD);
    }
    if (fits(expr, isConstraintExpression, isConstraintExpression)) {
        return primitive(CONSTRAINT);
    }
    return type_t();
}

// A disjunction keeps the strength of its clock part only when the clock
// part is on the right of an integral left operand.
type_t disjunctionResult(const expression_t& expr)
{
    if (fits(expr, isIntegralExpression, isIntegralExpression)) {
        return primitive(BOOL);
    }
    if (fits(expr, isIntegralExpression, isInvariantExpression)) {
        return primitive(INVARIANT);
    }
    if (fits(expr, isIntegralExpression, isGuardExpression)) {
        return primitive(GUARD);
    }
    if (fits(expr, isConstraintExpression, isConstraintExpression)) {
        return primitive(CONSTRAINT);
    }
    return type_t();
}

// Clock comparisons that bound a clock or a difference from above.
bool isUpperBound(const expression_t& expr, bool clockOnLeft)
{
    return fits(expr, isClockExpression, isClockExpression) ||
           (clockOnLeft ? fits(expr, isClockExpression, isIntExpression)
                        : fits(expr, isIntExpression, isClockExpression)) ||
           eitherOrder(expr, isDiffExpression, isIntExpression);
}

// Any comparison of clocks or differences with each other or integers.
bool isClockComparison(const expression_t& expr)
{
    return fits(expr, isClockExpression, isClockExpression) ||
           eitherOrder(expr, isClockExpression, isIntExpression) ||
           eitherOrder(expr, isDiffExpression, isIntExpression);
}

}  // namespace

bool TypeChecker::typeCheckExpression(expression_t expr)
{
    if (expr.empty()) {
        return true;
    }

    bool subsPassed = true;
    for (uint32_t i = 0; i < expr.getSize(); ++i) {
        if (!typeCheckExpression(expr[i])) {
            subsPassed = false;
        }
    }
    return subsPassed && checkOperator(expr);
}

bool TypeChecker::checkOperator(const expression_t& expr)
{
    type_t result;
    const kind_t kind = expr.getKind();
    switch (kind) {
    case PLUS:
    case MINUS:
    case MULT:
    case DIV:
    case MOD:
    case BIT_AND:
    case BIT_OR:
    case BIT_XOR:
    case BIT_LSHIFT:
    case BIT_RSHIFT:
    case MIN:
    case MAX:
    case UNARY_MINUS:
    case NOT:
    case RATE: result = arithmeticResult(expr); break;

    case AND: result = conjunctionResult(expr); break;

    case OR: result = disjunctionResult(expr); break;

    case LT:
    case LEQ:
    case GEQ:
    case GT:
        if (fits(expr, isIntegralExpression, isIntegralExpression)) {
            result = primitive(BOOL);
        } else if (isUpperBound(expr, kind == LT || kind == LEQ)) {
            result = primitive(INVARIANT);
        } else if (kind == LT || kind == LEQ ? fits(expr, isIntExpression, isClockExpression)
                                             : fits(expr, isClockExpression, isIntExpression)) {
            result = primitive(GUARD);
        }
        break;

    case EQ:
    case NEQ:
        if (areEquivalentTypes(expr[0].getType(), expr[1].getType())) {
            result = primitive(BOOL);
        } else if (isClockComparison(expr)) {
            result = primitive(kind == EQ ? GUARD : CONSTRAINT);
        } else if (kind == EQ && eitherOrder(expr, isRateExpression, isIntExpression)) {
            result = primitive(INVARIANT_WR);
        }
        break;

    case FORALL:
    case EXISTS: {
        checkDeclaredType(expr[0].getSymbol().getType(), false);
        const expression_t& body = expr[1];
        if (isIntegralExpression(body)) {
            result = primitive(BOOL);
        } else if (kind == FORALL && isInvariantExpression(body)) {
            result = primitive(INVARIANT);
        } else if (kind == FORALL && isGuardExpression(body)) {
            result = primitive(GUARD);
        } else if (isConstraintExpression(body)) {
            result = primitive(CONSTRAINT);
        } else {
            reportError(body, "Boolean expected");
        }
        if (!isFreeOfSideEffects(body)) {
            reportError(body, "Expression must be side effect free");
        }
        break;
    }

    case ASSIGN:
        if (!isAssignableFrom(expr[0].getType(), expr[1].getType())) {
            reportError(expr, "Incompatible types");
            return false;
        }
        if (!isLeftValue(expr[0])) {
            reportError(expr[0], "Left hand side value expected");
            return false;
        }
        result = expr[0].getType();
        break;

    case ASSPLUS:
        // Both errors still type the node: the target keeps its type.
        if (!(isIntExpression(expr[0]) || isCostExpression(expr[0])) ||
            !isIntegralExpression(expr[1])) {
            reportError(expr,
                        "Increment operator can only be used for integer and cost variables.");
        } else if (!isLeftValue(expr[0])) {
            reportError(expr[0], "Left hand side value expected");
        }
        result = expr[0].getType();
        break;

    case ASSMINUS:
    case ASSDIV:
    case ASSMOD:
    case ASSMULT:
    case ASSAND:
    case ASSOR:
    case ASSXOR:
    case ASSLSHIFT:
    case ASSRSHIFT:
        if (!fits(expr, isIntegralExpression, isIntegralExpression)) {
            reportError(expr, "Non-integer types must use regular assignment operator");
            return false;
        }
        if (!isLeftValue(expr[0])) {
            reportError(expr[0], "Left hand side value expected");
            return false;
        }
        result = expr[0].getType();
        break;

    case POSTINCREMENT:
    case PREINCREMENT:
    case POSTDECREMENT:
    case PREDECREMENT:
        if (!isLeftValue(expr[0])) {
            reportError(expr[0], "Left hand side value expected");
            return false;
        }
        if (!isIntExpression(expr[0])) {
            reportError(expr, "Integer expected");
            return false;
        }
        result = primitive(INT);
        break;

    case ARRAY: {
        type_t array = expr[0].getType();
        if (!array.is(ARRAY)) {
            reportError(expr[0], "Array expected");
            return false;
        }
        result = array.getFirstSub();
        type_t index = array.getArraySize();
        type_t given = expr[1].getType();
        if (index.is(INT) && given.isIntegral()) {
            // accepted
        } else if (index.is(SCALAR) && given.is(SCALAR)) {
            if (!scalarTypesMatch(index, given)) {
                reportError(expr[1], "Incompatible type");
                return false;
            }
        } else {
            // Reported, but the element is still typed.
            reportError(expr[1], "Incompatible type");
        }
        break;
    }

    case INLINEIF:
        if (!isIntegralExpression(expr[0])) {
            reportError(expr, "First argument of inline if must be an integer");
            return false;
        }
        if (!areInlineIfCompatible(expr[1].getType(), expr[2].getType())) {
            reportError(expr, "Incompatible arguments to inline if");
            return false;
        }
        result = expr[1].getType();
        break;

    case COMMA:
        for (uint32_t i = 0; i < 2; ++i) {
            if (!isValueType(expr[i].getType()) && !isVoidExpression(expr[i])) {
                reportError(expr[i], "Incompatible type for comma expression");
                return false;
            }
        }
        result = expr[1].getType();
        break;

    case FUNCALL: {
        // The call keeps the result type the reader gave it. A call with
        // the wrong number of arguments was reported by the reader; only
        // the pairs that exist are checked.
        type_t function = expr[0].getType();
        if (function.getKind() != FUNCTION) {
            return true;
        }
        bool argumentsPassed = true;
        for (uint32_t i = 1; i < function.getSize() && i < expr.getSize(); ++i) {
            if (!checkArgument(function[i], expr[i])) {
                argumentsPassed = false;
            }
        }
        return argumentsPassed;
    }

    default:
        // Identifiers, constants, lists, field selections, synchronisations,
        // deadlock and the temporal operators keep the reader's type.
        return true;
    }

    if (result.unknown()) {
        reportError(expr, "Type error");
        return false;
    }
    expr.setType(result);
    return true;
}

}  // namespace ZEVO
