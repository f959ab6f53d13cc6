// The formula nodes: the run-time form of state predicates.
//
// A formula is a tree of counted nodes over four kinds of leaves: a compiled
// test of locations and integer variables (TCTLExpressionAdaptor), a
// conjunction of clock difference constraints (ClockExpr) and the two
// deadlock predicates (CDDDeadlockExpr, NotDeadlockExpr). Inner nodes are
// AndExpr and OrExpr. There is no negation node: every node builds its own
// negation, pushed down to the leaves.
//
// The compiler builds guards, invariants and property predicates from these
// nodes: one ClockConstraint per clock comparison in a fresh ClockExpr,
// conjunctions joined with conjoin (which merges two ClockExpr nodes into
// one), OrExpr for disjunctions, TCTLExpressionAdaptor around integer and
// location tests, and CDDDeadlockExpr for the deadlock keyword.
//
// Evaluating a node with clock constraints narrows the state's zone as a side
// effect; the answer says whether anything is left. Nodes do not change after
// construction, except that conjoin grows the first ClockExpr in place (every
// holder of that node sees the longer conjunction).
#ifndef KELVOR_STATES_FORMULAS_H
#define KELVOR_STATES_FORMULAS_H

#include <cstdint>
#include <ostream>
#include <set>
#include <vector>

#include "base/object.h"
#include "cdd/cdd.h"
#include "cdd/reduction_limit.h"
#include "states/errors.h"
#include "states/expressions.h"
#include "states/formula.h"

class System;
class SymbolicState;

// The nodes' common base: restrict and toDNF keep the defaults of
// TCTLExpression (evaluate each state; one disjunct holding the node).
class AbstractTCTLExpression : public TCTLExpression {};

class AndExpr : public AbstractTCTLExpression {
public:
    AndExpr(TCTLExpressionRef first, TCTLExpressionRef second)
        : first(std::move(first)), second(std::move(second))
    {}

    void accept(TCTLVisitor& visitor) override;
    bool isPlain() const override { return false; }
    // "(" first " and " second ")"
    void print(std::ostream& out) const override;
    // An OrExpr of the operands' negations.
    TCTLExpressionRef negate() override;
    // first, and second only when first holds.
    bool evaluate(PublicState* state) override;
    // first restricts the list, then second.
    void restrict(StateList& states) override;
    // The cross product of the operands' disjuncts, first's outer.
    void toDNF(DisjunctList& out) override;
    bool isClockFree() const override;
    bool isConvex() const override;

    TCTLExpressionRef first;
    TCTLExpressionRef second;
};

class OrExpr : public AbstractTCTLExpression {
public:
    OrExpr(TCTLExpressionRef first, TCTLExpressionRef second)
        : first(std::move(first)), second(std::move(second))
    {}

    void accept(TCTLVisitor& visitor) override;
    bool isPlain() const override { return false; }
    // "(" first " or " second ")", a null operand written "(NULL)".
    void print(std::ostream& out) const override;
    // conjoin of the operands' negations.
    TCTLExpressionRef negate() override;
    // first, and second only when first fails.
    bool evaluate(PublicState* state) override;
    // Each branch restricts its own copy of the states; a part included in
    // a part of the other branch from the same input state is dropped.
    void restrict(StateList& states) override;
    // first's disjuncts, then second's.
    void toDNF(DisjunctList& out) override;
    bool isClockFree() const override;
    // First clock-free and second convex (not symmetric).
    bool isConvex() const override;

    TCTLExpressionRef first;  // read directly by the leads-to checker
    TCTLExpressionRef second;
};

// A test of locations and integer variables: holds when the compiled
// expression's value is not 0.
class TCTLExpressionAdaptor : public AbstractTCTLExpression {
public:
    explicit TCTLExpressionAdaptor(ExpressionRef expression) : expression(std::move(expression)) {}

    void accept(TCTLVisitor& visitor) override;
    bool isPlain() const override { return true; }
    // "expr"
    void print(std::ostream& out) const override;
    // An adaptor of a NotExpression of the expression.
    TCTLExpressionRef negate() override;
    bool evaluate(PublicState* state) override;
    bool isClockFree() const override { return true; }
    bool isConvex() const override { return true; }

    Expression* getExpression() const { return expression.get(); }

private:
    ExpressionRef expression;
};

// One clock difference constraint x(clockI) - x(clockJ) < bound (strict) or
// <= bound. The three expressions are evaluated on the state; the index sets
// and the bound range come from the compiler's range analysis (the clocks an
// array element can denote, the values the bound can take) and serve the
// collection of clock bounds.
struct ClockConstraint {
    ClockConstraint(ExpressionRef clockI, ExpressionRef clockJ, ExpressionRef bound, bool strict,
                    const std::set<int32_t>& clocksI, const std::set<int32_t>& clocksJ,
                    int32_t boundLow, int32_t boundHigh)
        : clockI(std::move(clockI)), clockJ(std::move(clockJ)), bound(std::move(bound)),
          strict(strict), clocksI(clocksI), clocksJ(clocksJ), boundLow(boundLow),
          boundHigh(boundHigh)
    {}

    // The complement: x(clockJ) - x(clockI) < -bound (<= when this one is
    // strict), the index sets swapped and the bound range negated.
    ClockConstraint negation() const;

    ExpressionRef clockI;
    ExpressionRef clockJ;
    ExpressionRef bound;
    bool strict;
    std::set<int32_t> clocksI;
    std::set<int32_t> clocksJ;
    int32_t boundLow;
    int32_t boundHigh;
};

// A conjunction of clock constraints, never empty.
//
// When no clock index and no bound of any constraint depends on the state
// (constants, constant variables, clocks named directly and products of
// them), the constraints are evaluated once, when the node is made or grows,
// and kept as raw triples: guards and invariants of the usual form then cost
// one zone operation and no expression evaluation. A clock array element or
// a bound over variables (which may also have to be range-checked) keeps the
// evaluation on the state for the whole node.
class ClockExpr : public AbstractTCTLExpression {
public:
    explicit ClockExpr(const ClockConstraint& constraint) : constraints{constraint}
    {
        fixConstraints();
    }

    void accept(TCTLVisitor& visitor) override;
    bool isPlain() const override { return false; }
    // "clock"
    void print(std::ostream& out) const override;
    // The left-nested disjunction of the ClockExpr nodes of the negated
    // constraints (one node for one constraint).
    TCTLExpressionRef negate() override;
    // All constraints handed to the state's constrain in one call.
    bool evaluate(PublicState* state) override;
    bool isClockFree() const override { return false; }
    bool isConvex() const override { return true; }

    // Applies the constraints, evaluated on the state, to a raw zone of
    // dimension dim; a strict constraint whose first clock is the reference
    // clock counts as non-strict. False when the zone became empty.
    bool constrainZone(PublicState* state, int32_t* zone, uint32_t dim) const;

    const std::vector<ClockConstraint>& getConstraints() const { return constraints; }
    // Appends the constraints to the conjunction (they may be its own).
    void addConstraints(const std::vector<ClockConstraint>& more);

    // Whether the constraints were evaluated once for every state, and the
    // triples then (as evaluate hands them to the state).
    bool hasFixedConstraints() const { return !fixed.empty(); }
    const std::vector<DbmConstraint>& fixedConstraints() const { return fixed; }

private:
    // Evaluates the constraints once when none depends on the state, and
    // drops the fixed triples otherwise.
    void fixConstraints();

    std::vector<ClockConstraint> constraints;
    std::vector<DbmConstraint> fixed;
};

// True for a formula that holds in every state and changes none: null, or a
// test of a non-zero constant (what the compiler makes of a missing guard or
// invariant).
bool holdsTrivially(const TCTLExpression* formula);

// The conjunction of two formulas, both non-null: when both are exactly
// ClockExpr nodes, b's constraints are appended to a and a is answered;
// otherwise a new AndExpr (a, b).
TCTLExpressionRef conjoin(TCTLExpressionRef a, TCTLExpressionRef b);

// What the deadlock predicates need: the deadlocked part of a search state's
// zone as a clock difference diagram (the valuations from which no
// transition can ever be taken). The concrete helper runs a successor
// pipeline and lives with the exploration stages; it installs a factory
// here so that the compiler can make deadlock predicates for a system.
class DeadlockHelper : public base::Object {
public:
    using Factory = base::Ref<DeadlockHelper> (*)(System* system);

    // The deadlocked valuations of the state's zone; the state is unchanged.
    virtual CDDHandle deadlockedPart(SymbolicState* state) = 0;

    static void setFactory(Factory factory);
    // A new helper for the system; Bug "No deadlock helper is installed"
    // when no factory was set.
    static base::Ref<DeadlockHelper> create(System* system);
};

using DeadlockHelperRef = base::Ref<DeadlockHelper>;

// What the two deadlock predicates share: the helper (a node and its
// negation share one), and their shape: neither clock-free nor convex.
class DeadlockPredicate : public AbstractTCTLExpression {
public:
    bool isClockFree() const override { return false; }
    bool isConvex() const override { return false; }
    // A new handle to this node.
    TCTLExpressionRef handle() { return TCTLExpressionRef(this); }

    DeadlockHelper* getHelper() const { return deadlockHelper.get(); }
    // The valuations of the state's zone where the predicate holds; the
    // state is unchanged. Unlike evaluate, which can only answer for the
    // whole zone, this is the part that a conjunction narrows the state to.
    virtual CDDHandle part(SymbolicState* state) = 0;

protected:
    explicit DeadlockPredicate(DeadlockHelperRef helper) : deadlockHelper(std::move(helper)) {}

    DeadlockHelperRef deadlockHelper;
};

// The deadlock predicate: true in a state whose zone has a deadlocked part.
class CDDDeadlockExpr : public DeadlockPredicate {
public:
    // A new helper for the system (DeadlockHelper::create).
    explicit CDDDeadlockExpr(System* system);
    explicit CDDDeadlockExpr(DeadlockHelperRef helper) : DeadlockPredicate(std::move(helper)) {}

    void accept(TCTLVisitor& visitor) override;
    bool isPlain() const override { return true; }
    // Writes nothing.
    void print(std::ostream& out) const override;
    // A NotDeadlockExpr sharing the helper.
    TCTLExpressionRef negate() override;
    // The state is not changed; needs a real search state.
    bool evaluate(PublicState* state) override;
    // The deadlocked part of the zone.
    CDDHandle part(SymbolicState* state) override;
    // Replaces each state, at its place, by the zones of its deadlocked part.
    void restrict(StateList& states) override;
};

// The negated deadlock predicate.
class NotDeadlockExpr : public DeadlockPredicate {
public:
    explicit NotDeadlockExpr(DeadlockHelperRef helper) : DeadlockPredicate(std::move(helper)) {}

    void accept(TCTLVisitor& visitor) override;
    bool isPlain() const override { return false; }
    // "not deadlock"
    void print(std::ostream& out) const override;
    // A CDDDeadlockExpr sharing the helper.
    TCTLExpressionRef negate() override;
    bool evaluate(PublicState* state) override;
    // The zone without its deadlocked part.
    CDDHandle part(SymbolicState* state) override;
    // Replaces each state, at its place, by the zones of the rest of its
    // zone (the part that is not deadlocked).
    void restrict(StateList& states) override;
};

// The most zones the deadlock tests make of one state (the deadlock
// predicates, and the dead ends of a liveness search). Every transition
// subtracted while a deadlocked part is computed reduces what is left, a
// walk over all its paths: the work grows with the paths of the diagram.
// Taking the zones out costs what their paths cost (the part is reduced
// once, see insertPieces).
constexpr uint64_t kMaxStatePieces = 1024;

// Refuses a diagram of more than kMaxStatePieces paths to true (each path
// gives at most one zone) with PieceLimitExceeded; linear in its nodes.
void limitPieces(CDDRef part);

// The most non-redundant clock constraints (the edges of the zone's minimal
// graph) of a zone whose deadlocked part is computed. Every diagram of the
// computation carries the zone's constraints as levels and every reduction
// walks them along each path, so the work grows faster than their square: a
// zone that bounds every pair of 100 clocks (about 10,000 constraints) takes
// 7 s, of 150 clocks 52 s. A zone over at most 64 clocks never has more.
constexpr uint32_t kMaxDeadlockConstraints = 4096;

// Refuses a zone of more than kMaxDeadlockConstraints non-redundant
// constraints with PieceLimitExceeded, before any diagram is made; cheap
// (nothing computed) for zones over at most 64 clocks.
void limitDeadlockConstraints(const int32_t* dbm, uint32_t dim);

// The most reduction steps (cdd/reduction_limit.h: a diagram node reduced
// on a path, a bound that a path's constraints tighten) of one state's
// deadlock test: its deadlocked part, and the part, or the rest of the zone,
// cut into zones. The steps grow with the paths of the diagrams and with the
// constraints each path carries: ten processes waiting for a window each, in
// a written state over 31 clocks that bounds every pair of clocks (1,024
// zones of 930 constraints), take 552 million steps (about 10 s); the
// deadlock checks of CSMA/CD or the dining philosophers take fewer than a
// thousand per state.
constexpr uint64_t kMaxDeadlockSteps = 1000000000;

// The refusal of a deadlock test beyond kMaxDeadlockSteps.
PieceLimitExceeded deadlockStepsExceeded();

// Runs one state's deadlock test with the reductions limited to
// kMaxDeadlockSteps (inside an enclosing test, to what is left of its
// limit). The reduction that passes the limit ends the test with
// PieceLimitExceeded, leaving the diagrams it was given as they were.
template <typename Test>
auto limitDeadlockSteps(Test test) -> decltype(test())
{
    try {
        CDDReductionLimit limit(kMaxDeadlockSteps);
        return test();
    } catch (const CDDReductionLimitExceeded&) {
        throw deadlockStepsExceeded();
    }
}

// Inserts before `at` the zones of a diagram that lies inside the state's
// zone, one copy of the state's discrete part (trace index and flags
// included) per zone; nothing for the false diagram. The diagram is reduced
// once, within one deadlock test's steps (limitDeadlockSteps); one beyond
// limitPieces is refused before any zone is made.
void insertPieces(SymbolicState* state, CDDHandle part, StateList& states, StateList::iterator at);

#endif
