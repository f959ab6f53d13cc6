// Properties: a path quantifier (E<>, E[], A<>, A[]) over one state formula,
// or a leads-to over two. Each formula must be a constraint (clock
// constraints, guards, invariants, integral expressions and the deadlock
// predicate), and the property may change no persistent variable.
#include "modellib/typecheck/typechecker.h"

namespace ZEVO {

void TypeChecker::checkProperty(expression_t property)
{
    if (property.empty() || !typeCheckExpression(property)) {
        return;
    }
    if (!isFreeOfSideEffects(property)) {
        reportError(property, "Property must be side effect free");
    }
    const uint32_t formulas = property.getKind() == LEADSTO ? 2 : 1;
    for (uint32_t i = 0; i < formulas && i < property.getSize(); i++) {
        if (!isConstraintExpression(property[i])) {
            reportError(property[i], "Property must be a constraint");
        }
    }
}

}  // namespace ZEVO
