// Checks of an expression by the place it is used in: an argument for a
// formal parameter (function calls, return values, template arguments), a
// condition of a statement, and an expression statement.
#include "modellib/typecheck/typechecker.h"

namespace ZEVO {

bool TypeChecker::checkArgument(type_t parameter, expression_t argument)
{
    const bool byReference = parameter.is(REF);
    const bool constantParameter = isConstantType(parameter);
    const bool leftValue = isLeftValue(argument);
    type_t given = argument.getType();

    if (!byReference) {
        // A value parameter reads a boolean as an integer of range 0 to 1,
        // and an integer as a boolean.
        if (parameter.is(INT) && given.is(BOOL)) {
            given =
                type_t::createRange(type_t::createPrimitive(INT, position_t()),
                                    expression_t::createConstant(0, position_t()),
                                    expression_t::createConstant(1, position_t()), position_t());
        }
        if (parameter.is(BOOL) && given.is(INT)) {
            given = type_t::createPrimitive(BOOL, position_t());
        }
    }

    if (byReference && !constantParameter && !leftValue) {
        reportError(argument, "Reference parameter requires left value argument");
        return false;
    }

    // Arrays fit dimension by dimension: equal integer bounds or matching
    // scalar sets as index types.
    while (parameter.is(ARRAY) && given.is(ARRAY)) {
        type_t formalIndex = parameter.getArraySize();
        type_t givenIndex = given.getArraySize();
        bool indicesFit;
        if (givenIndex.is(INT) && formalIndex.is(INT)) {
            indicesFit = sameRangeBounds(givenIndex, formalIndex);
        } else if (givenIndex.is(SCALAR) && formalIndex.is(SCALAR)) {
            indicesFit = scalarTypesMatch(givenIndex, formalIndex);
        } else {
            indicesFit = false;
        }
        if (!indicesFit) {
            reportError(argument, "Incompatible type");
            return false;
        }
        parameter = parameter.getFirstSub();
        given = given.getFirstSub();
    }

    if ((parameter.is(CLOCK) && given.is(CLOCK)) || (parameter.is(BOOL) && given.is(BOOL))) {
        return true;
    }
    if (parameter.is(INT) && given.is(INT)) {
        // Only a place passed by reference must have the parameter's range:
        // a value, or a non-place for a constant reference, takes any integer.
        if (byReference && leftValue && parameter.is(RANGE) && given.is(RANGE) &&
            !sameRangeBounds(parameter, given)) {
            reportError(argument, "Range of argument does not match range of formal parameter");
            return false;
        }
        return true;
    }
    if (parameter.is(RECORD) && given.is(RECORD) && parameter.strip() == given.strip()) {
        // One declaration of the record for both.
        return true;
    }
    if (parameter.is(CHANNEL) && given.is(CHANNEL)) {
        // An urgent parameter takes every channel, a broadcast one broadcast
        // and plain channels, a plain one only plain channels.
        if (channelKindRank(given) < channelKindRank(parameter)) {
            reportError(argument, "Incompatible channel type");
        }
        return true;
    }
    if (parameter.is(SCALAR) && given.is(SCALAR) && scalarTypesMatch(parameter, given)) {
        return true;
    }
    reportError(argument, "Incompatible argument");
    return false;
}

void TypeChecker::checkCondition(const expression_t& expr)
{
    if (!isIntegralExpression(expr)) {
        reportError(expr, "Boolean expected");
    }
}

void TypeChecker::checkStatementExpression(const expression_t& expr)
{
    type_t type = expr.getType();
    if (!type.isIntegral() && !type.is(CLOCK) && !type.is(RECORD) && !type.is(VOID_TYPE) &&
        !type.is(SCALAR)) {
        reportError(expr, "Invalid expression in function");
    }
}

}  // namespace ZEVO
