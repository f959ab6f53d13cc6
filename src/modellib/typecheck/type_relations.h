// Type classes and the splitting of location invariants.
//
// The type checker decides almost everything by asking which class a type
// belongs to. The classes are kinds of `type_t` (modellib/model/kinds.h),
// tested with `type_t::is`, which looks through prefix, RANGE, REF and LABEL
// levels but never into arrays, records or functions. The clock-constraint
// classes nest: integral (INT or BOOL) within invariant (INVARIANT or
// integral) within guard (GUARD or invariant) within constraint (CONSTRAINT
// or guard). INVARIANT_WR, an invariant that also holds rate equations,
// stands outside that chain.
//
// Everything here is a pure function of its handles: nothing reports,
// nothing changes a node; only `InvariantSplit::add` fills its own record.
// The relations between two types that depend on nothing but the types are
// members of TypeChecker (typechecker.h), beside the left-value tests that
// read the checker's symbol sets.
#ifndef MODELLIB_TYPECHECK_TYPE_RELATIONS_H
#define MODELLIB_TYPECHECK_TYPE_RELATIONS_H

#include "modellib/model/expression.h"
#include "modellib/model/type.h"

#include <utility>
#include <vector>

namespace ZEVO {

// ---- Classes of the type an expression carries --------------------------------
// Each expects a non-empty expression and tests its type field.

bool isIntegralExpression(const expression_t& expr);    // INT or BOOL
bool isIntExpression(const expression_t& expr);         // INT only; a bool is not
bool isClockExpression(const expression_t& expr);       // CLOCK
bool isDiffExpression(const expression_t& expr);        // DIFF (x - y of clocks)
bool isCostExpression(const expression_t& expr);        // COST
bool isVoidExpression(const expression_t& expr);        // VOID_TYPE
bool isInvariantExpression(const expression_t& expr);   // INVARIANT or integral
bool isGuardExpression(const expression_t& expr);       // GUARD or invariant
bool isConstraintExpression(const expression_t& expr);  // CONSTRAINT or guard
// An invariant, or INVARIANT_WR (an invariant holding rate equations).
bool isRateInvariantExpression(const expression_t& expr);

// ---- Classes of a type ---------------------------------------------------------
// These test the kind of each node itself on their way down sub-type 0,
// without looking through levels first. The null handle is a node without
// sub-types.

// A const prefix lies on the way from the node to its base; a record is
// constant when all its fields are (so an empty record is).
bool isConstantType(const type_t& type);
// No const prefix lies on that way; a record is mutable when all its fields are.
bool isMutableType(const type_t& type);
// A value an operand of a comma expression may have: clocks, integers,
// booleans, scalars, costs, and arrays and records of them.
bool isValueType(const type_t& type);
// A function may return it: int, bool and scalar, also ranged or named, and
// records of such types (void is tested apart by the caller).
bool isReturnableType(const type_t& type);
// 0 for an urgent channel (also an urgent broadcast one), 1 for a broadcast
// channel, 2 otherwise. A parameter accepts channels of its rank or higher.
int channelKindRank(const type_t& type);

// The first ranges met below `a` and below `b` (down sub-type 0) have deeply
// equal lower and deeply equal upper bound expressions; two types without a
// range count as equal.
bool sameRangeBounds(const type_t& a, const type_t& b);

// Two scalar-set or range types are the same: REF, const and meta levels are
// looked through on either side, named types must carry the same name, any
// two unnamed scalar nodes match, and ranges need equal bases and deeply
// equal bound expressions.
bool scalarTypesMatch(const type_t& a, const type_t& b);

// ---- Location invariants -------------------------------------------------------

// The parts of a location invariant: the conjunction of its ordinary
// invariants and its rate equations as (variable, rate) pairs, in the order
// they are found.
struct InvariantSplit {
    std::vector<std::pair<expression_t, expression_t>> rates;
    expression_t invariant;  // empty until the first ordinary invariant

    // Adds one conjunct: an invariant is conjoined to `invariant` (a new AND
    // node at (0, -1) without type), an AND is split into its two operands,
    // anything else is an equation between a rate and a value. Expects an
    // expression that passed isRateInvariantExpression.
    void add(const expression_t& expr);
};

}  // namespace ZEVO

#endif
