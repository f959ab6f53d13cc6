// The formula interface of guards, invariants and properties.
//
// A TCTLExpression is a property formula node: the guard formula of an edge,
// the invariant of a location, or a node of a property. Evaluating it on a
// state hands its clock constraints to the state's constrain operation and
// answers whether the state still satisfies it. The concrete nodes (clock
// constraints, conjunctions, disjunctions, adaptors of run-time expressions,
// deadlock predicates) are in states/formulas.h. Formulas are counted objects
// shared through TCTLExpressionRef handles.
//
// A state list is a doubly linked list of search states that owns them: a
// state removed from it goes back to its system's pool. A disjunct list is
// the disjunction of its disjuncts, each the conjunction of its literals.
#ifndef KELVOR_STATES_FORMULA_H
#define KELVOR_STATES_FORMULA_H

#include <list>
#include <ostream>
#include <vector>

#include "base/object.h"
#include "states/visitors.h"

class PublicState;
class SymbolicState;
class TCTLExpression;

using TCTLExpressionRef = base::Ref<TCTLExpression>;
using StateList = std::list<SymbolicState*>;
using Disjunct = std::vector<TCTLExpressionRef>;
using DisjunctList = std::vector<Disjunct>;

class TCTLExpression : public base::Object {
public:
    // Double dispatch to the TCTLVisitor (post-order for composite nodes).
    virtual void accept(TCTLVisitor& visitor) = 0;
    // True for the leaves that test the discrete part only (consulted by
    // nothing; kept as a shape query).
    virtual bool isPlain() const { return false; }
    // Writes the formula's shape ("(clock and expr)").
    virtual void print(std::ostream& /*out*/) const {}
    // A new formula for the negation; this node is left unchanged.
    virtual base::Ref<TCTLExpression> negate() = 0;
    // Imposes the formula's clock constraints on the state and answers
    // whether it holds there. Lets CannotEvaluateExpression pass.
    virtual bool evaluate(PublicState* state) = 0;
    // Narrows the states of the list to their parts that satisfy the formula.
    // By default each state is evaluated: one that holds stays, narrowed; any
    // other is released and removed.
    virtual void restrict(StateList& states);
    // Appends the disjunctive normal form; by default one disjunct holding
    // this node.
    virtual void toDNF(DisjunctList& out);
    // The truth does not depend on clock values.
    virtual bool isClockFree() const { return false; }
    // For fixed locations and variables the satisfying valuations form one
    // zone.
    virtual bool isConvex() const { return false; }
};

#endif
