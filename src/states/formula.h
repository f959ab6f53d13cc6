// The formula interface of guards, invariants and properties.
//
// A TCTLExpression is a property formula node: the guard formula of an edge,
// the invariant of a location, or a node of a property. Evaluating it on a
// state hands its clock constraints to the state's constrain operation and
// answers whether the state still satisfies it. The concrete nodes (clock
// constraints, conjunctions, disjunctions, adaptors of run-time expressions,
// deadlock predicates) belong to the property checkers; the engine holds and
// evaluates formulas only through this interface. Formulas are counted
// objects shared through TCTLExpressionRef handles.
#ifndef KELVOR_STATES_FORMULA_H
#define KELVOR_STATES_FORMULA_H

#include "base/object.h"
#include "states/visitors.h"

class PublicState;

class TCTLExpression : public base::Object {
public:
    // Double dispatch to the TCTLVisitor (post-order for composite nodes).
    virtual void accept(TCTLVisitor& visitor) = 0;
    // Imposes the formula's clock constraints on the state and answers
    // whether it holds there. Lets CannotEvaluateExpression pass.
    virtual bool evaluate(PublicState* state) = 0;
    // A new formula for the negation; this node is left unchanged.
    virtual base::Ref<TCTLExpression> negate() = 0;
};

using TCTLExpressionRef = base::Ref<TCTLExpression>;

#endif
