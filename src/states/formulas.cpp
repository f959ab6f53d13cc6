// The formula nodes: evaluation, negation, restriction and normal forms.
#include "states/formulas.h"

#include <climits>
#include <cstdint>
#include <iterator>
#include <string>
#include <typeinfo>
#include <vector>

#include "cdd/path_extraction.h"
#include "states/errors.h"
#include "states/symbolic_state.h"
#include "states/variables.h"
#include "states/zone_block.h"
#include "zones/dbm.h"
#include "zones/mingraph.h"

namespace {

// Constraints of a ClockExpr are handed to the zone in one call; a few fit
// in this buffer without touching the heap.
constexpr size_t inlineConstraints = 16;

// 2b + 1 for <= b, 2b for < b, wrapping like the bound arithmetic.
raw_t rawBound(int32_t bound, bool strict)
{
    return static_cast<raw_t>(2u * static_cast<uint32_t>(bound) + (strict ? 0u : 1u));
}

// -value without overflow: the least value maps to the greatest.
int32_t negateRange(int32_t value) { return value == INT32_MIN ? INT32_MAX : -value; }

// Releases the state and removes it from the list; answers the next place.
StateList::iterator dropState(StateList& states, StateList::iterator it)
{
    (*it)->release();
    return states.erase(it);
}

}  // namespace

// ---- TCTLExpression defaults ------------------------------------------------

void TCTLExpression::restrict(StateList& states)
{
    auto it = states.begin();
    while (it != states.end()) {
        if (evaluate(*it)) {
            ++it;
        } else {
            it = dropState(states, it);
        }
    }
}

void TCTLExpression::toDNF(DisjunctList& out)
{
    out.emplace_back();
    out.back().push_back(TCTLExpressionRef(this));
}

// ---- AndExpr ----------------------------------------------------------------

void AndExpr::accept(TCTLVisitor& visitor)
{
    first->accept(visitor);
    second->accept(visitor);
    visitor.visitAndExpr(*this);
}

void AndExpr::print(std::ostream& out) const
{
    out << "(";
    first->print(out);
    out << " and ";
    second->print(out);
    out << ")";
}

TCTLExpressionRef AndExpr::negate()
{
    return TCTLExpressionRef(new OrExpr(first->negate(), second->negate()));
}

bool AndExpr::evaluate(PublicState* state)
{
    return first->evaluate(state) && second->evaluate(state);
}

void AndExpr::restrict(StateList& states)
{
    first->restrict(states);
    second->restrict(states);
}

void AndExpr::toDNF(DisjunctList& out)
{
    DisjunctList left;
    DisjunctList right;
    first->toDNF(left);
    second->toDNF(right);
    for (const Disjunct& a : left) {
        for (const Disjunct& b : right) {
            out.emplace_back();
            Disjunct& conjunction = out.back();
            conjunction.reserve(a.size() + b.size());
            conjunction.insert(conjunction.end(), a.begin(), a.end());
            conjunction.insert(conjunction.end(), b.begin(), b.end());
        }
    }
}

bool AndExpr::isClockFree() const { return first->isClockFree() && second->isClockFree(); }

bool AndExpr::isConvex() const { return first->isConvex() && second->isConvex(); }

// ---- OrExpr -----------------------------------------------------------------

void OrExpr::accept(TCTLVisitor& visitor)
{
    first->accept(visitor);
    second->accept(visitor);
    visitor.visitOrExpr(*this);
}

void OrExpr::print(std::ostream& out) const
{
    out << "(";
    if (first) {
        first->print(out);
    } else {
        out << "(NULL)";
    }
    out << " or ";
    if (second) {
        second->print(out);
    } else {
        out << "(NULL)";
    }
    out << ")";
}

TCTLExpressionRef OrExpr::negate() { return conjoin(first->negate(), second->negate()); }

bool OrExpr::evaluate(PublicState* state)
{
    return first->evaluate(state) || second->evaluate(state);
}

void OrExpr::restrict(StateList& states)
{
    // The second branch works on copies; a copy keeps the trace index of
    // its original, which is how parts of one input state are matched.
    StateList copies;
    try {
        for (SymbolicState* state : states) {
            OwnedState copy(state->clone());
            copies.push_back(copy.get());
            copy.handOn();  // the list of copies owns it now
        }
        first->restrict(states);
        second->restrict(copies);
    } catch (...) {
        for (SymbolicState* copy : copies) {
            copy->release();
        }
        throw;
    }

    if (!states.empty() && !copies.empty()) {
        auto m = copies.begin();
        while (m != copies.end()) {
            bool covered = false;
            auto l = states.begin();
            while (l != states.end()) {
                if ((*l)->getTraceIndex() != (*m)->getTraceIndex()) {
                    ++l;
                    continue;
                }
                uint32_t relation = (*l)->compare(**m);
                if (relation == 1) {
                    covered = true;
                    break;
                }
                if (relation == 2 || relation == 3) {
                    l = dropState(states, l);
                } else {
                    ++l;
                }
            }
            m = covered ? dropState(copies, m) : std::next(m);
        }
    }
    states.splice(states.end(), copies);
}

void OrExpr::toDNF(DisjunctList& out)
{
    first->toDNF(out);
    second->toDNF(out);
}

bool OrExpr::isClockFree() const { return first->isClockFree() && second->isClockFree(); }

bool OrExpr::isConvex() const { return first->isClockFree() && second->isConvex(); }

// ---- TCTLExpressionAdaptor --------------------------------------------------

void TCTLExpressionAdaptor::accept(TCTLVisitor& visitor)
{
    visitor.visitTCTLExpressionAdaptor(*this);
}

void TCTLExpressionAdaptor::print(std::ostream& out) const { out << "expr"; }

TCTLExpressionRef TCTLExpressionAdaptor::negate()
{
    return TCTLExpressionRef(
        new TCTLExpressionAdaptor(ExpressionRef(new NotExpression(expression))));
}

bool TCTLExpressionAdaptor::evaluate(PublicState* state)
{
    return expression->evaluate(state) != 0;
}

// ---- ClockExpr --------------------------------------------------------------

ClockConstraint ClockConstraint::negation() const
{
    ExpressionRef negated(new Product(ExpressionRef(new Constant(-1)), bound));
    return ClockConstraint(clockJ, clockI, negated, !strict, clocksJ, clocksI,
                           negateRange(boundHigh), negateRange(boundLow));
}

void ClockExpr::accept(TCTLVisitor& visitor) { visitor.visitClockExpr(*this); }

void ClockExpr::print(std::ostream& out) const { out << "clock"; }

TCTLExpressionRef ClockExpr::negate()
{
    TCTLExpressionRef result(new ClockExpr(constraints[0].negation()));
    for (size_t k = 1; k < constraints.size(); ++k) {
        TCTLExpressionRef next(new ClockExpr(constraints[k].negation()));
        result = TCTLExpressionRef(new OrExpr(result, next));
    }
    return result;
}

namespace {

// The constraints evaluated on the state, in a buffer of the caller; the
// reference-clock rule is applied when lowerBoundsNonStrict is set.
void buildTriples(const std::vector<ClockConstraint>& constraints, PublicState* state,
                  DbmConstraint* triples, bool lowerBoundsNonStrict)
{
    for (size_t k = 0; k < constraints.size(); ++k) {
        const ClockConstraint& c = constraints[k];
        uint32_t i = static_cast<uint32_t>(c.clockI->evaluate(state));
        uint32_t j = static_cast<uint32_t>(c.clockJ->evaluate(state));
        int32_t b = c.bound->evaluate(state);
        bool strict = c.strict && !(lowerBoundsNonStrict && i == 0);
        triples[k] = DbmConstraint{i, j, rawBound(b, strict)};
    }
}

// The fixed triples with the reference-clock rule applied: a strict bound
// whose first clock is the reference clock becomes non-strict (raw | 1).
void relaxLowerBounds(const std::vector<DbmConstraint>& fixed, DbmConstraint* triples)
{
    for (size_t k = 0; k < fixed.size(); ++k) {
        triples[k] = fixed[k];
        if (triples[k].i == 0) {
            triples[k].bound |= 1;
        }
    }
}

// Runs f on the triples, kept on the stack when they are few: the fixed ones
// (copied only to apply the reference-clock rule) or the constraints
// evaluated on the state.
template <typename F>
bool withTriples(const ClockExpr& expression, PublicState* state, bool lowerBoundsNonStrict, F f)
{
    const std::vector<ClockConstraint>& constraints = expression.getConstraints();
    const std::vector<DbmConstraint>& fixed = expression.fixedConstraints();
    size_t n = constraints.size();
    if (!fixed.empty() && !lowerBoundsNonStrict) {
        return f(fixed.data(), n);
    }
    auto fill = [&](DbmConstraint* triples) {
        if (fixed.empty()) {
            buildTriples(constraints, state, triples, lowerBoundsNonStrict);
        } else {
            relaxLowerBounds(fixed, triples);
        }
    };
    if (n <= inlineConstraints) {
        DbmConstraint triples[inlineConstraints];
        fill(triples);
        return f(triples, n);
    }
    std::vector<DbmConstraint> triples(n);
    fill(triples.data());
    return f(triples.data(), n);
}

// True for an expression whose value no state can change: constants,
// constant variables and clocks (a clock evaluates to its index), and
// products of such. Anything else, a range check included, is evaluated on
// each state.
bool isStateIndependent(Expression& expression)
{
    if (typeid(expression) == typeid(Constant)) {
        return true;
    }
    if (typeid(expression) == typeid(Product)) {
        auto& product = static_cast<Product&>(expression);
        return isStateIndependent(product.getLeft()) && isStateIndependent(product.getRight());
    }
    auto* variable = dynamic_cast<Variable*>(&expression);
    return variable != nullptr && variable->isConstant();
}

}  // namespace

void ClockExpr::fixConstraints()
{
    fixed.clear();
    for (const ClockConstraint& c : constraints) {
        if (!isStateIndependent(*c.clockI) || !isStateIndependent(*c.clockJ) ||
            !isStateIndependent(*c.bound)) {
            return;
        }
    }
    std::vector<DbmConstraint> triples(constraints.size());
    buildTriples(constraints, nullptr, triples.data(), false);
    fixed = std::move(triples);
}

void ClockExpr::addConstraints(const std::vector<ClockConstraint>& more)
{
    if (&more == &constraints) {
        // Appending the node to itself: copy first, the vector grows.
        std::vector<ClockConstraint> copy = more;
        constraints.insert(constraints.end(), copy.begin(), copy.end());
    } else {
        constraints.insert(constraints.end(), more.begin(), more.end());
    }
    fixConstraints();
}

bool ClockExpr::evaluate(PublicState* state)
{
    return withTriples(*this, state, false, [state](const DbmConstraint* triples, size_t n) {
        return state->constrain(triples, static_cast<uint32_t>(n));
    });
}

bool ClockExpr::constrainZone(PublicState* state, int32_t* zone, uint32_t dim) const
{
    return withTriples(*this, state, true, [zone, dim](const DbmConstraint* triples, size_t n) {
        if (n == 1) {
            return dbmConstrain(zone, dim, triples[0].i, triples[0].j, triples[0].bound);
        }
        return dbmConstrainArray(zone, dim, triples, n);
    });
}

bool holdsTrivially(const TCTLExpression* formula)
{
    if (formula == nullptr) {
        return true;
    }
    if (typeid(*formula) != typeid(TCTLExpressionAdaptor)) {
        return false;
    }
    const Expression* value = static_cast<const TCTLExpressionAdaptor*>(formula)->getExpression();
    return typeid(*value) == typeid(Constant) &&
           static_cast<const Constant*>(value)->getValue() != 0;
}

TCTLExpressionRef conjoin(TCTLExpressionRef a, TCTLExpressionRef b)
{
    if (typeid(*a) == typeid(ClockExpr) && typeid(*b) == typeid(ClockExpr)) {
        static_cast<ClockExpr*>(a.get())->addConstraints(
            static_cast<const ClockExpr*>(b.get())->getConstraints());
        return a;
    }
    return TCTLExpressionRef(new AndExpr(a, b));
}

// ---- deadlock predicates ----------------------------------------------------

namespace {

DeadlockHelper::Factory deadlockHelperFactory = nullptr;

SymbolicState* searchState(PublicState* state)
{
    SymbolicState* symbolic = state->getSymbolicState();
    if (symbolic == nullptr) {
        throw Bug("The deadlock predicate needs a search state");
    }
    return symbolic;
}

// Replaces each state of the list, at its place, by the zones of the part
// that part(state) gives.
template <typename Part>
void replaceByPieces(StateList& states, Part part)
{
    auto it = states.begin();
    while (it != states.end()) {
        limitDeadlockSteps([&] { insertPieces(*it, part(*it), states, it); });
        it = dropState(states, it);
    }
}

// The deadlocked part of a state, within one deadlock test's steps.
CDDHandle deadlockedPart(DeadlockHelper& helper, SymbolicState* state)
{
    return limitDeadlockSteps([&] { return helper.deadlockedPart(state); });
}

}  // namespace

void limitPieces(CDDRef part)
{
    if (cddPathCount(part, kMaxStatePieces + 1) > kMaxStatePieces) {
        throw PieceLimitExceeded("Deadlock test splits a state into more than " +
                                 std::to_string(kMaxStatePieces) + " zones");
    }
}

PieceLimitExceeded deadlockStepsExceeded()
{
    return PieceLimitExceeded("Deadlock test takes more than " + std::to_string(kMaxDeadlockSteps) +
                              " reduction steps");
}

void limitDeadlockConstraints(const int32_t* dbm, uint32_t dim)
{
    if (uint64_t(dim) * (dim - 1) <= kMaxDeadlockConstraints) return;
    std::vector<uint32_t> bits(dbmBitMatrixWords(dim));
    if (dbmAnalyseMinimalGraph(dbm, dim, bits.data()) > kMaxDeadlockConstraints) {
        throw PieceLimitExceeded("Deadlock test of a zone with more than " +
                                 std::to_string(kMaxDeadlockConstraints) +
                                 " non-redundant clock constraints");
    }
}

void insertPieces(SymbolicState* state, CDDHandle part, StateList& states, StateList::iterator at)
{
    part = limitDeadlockSteps([&] { return CDDHandle(cddReduce(part)); });
    limitPieces(part);
    // Each step removes the intervals of one path (not its closed zone,
    // whose derived constants would cut the rest into ever new slices), so
    // the loop ends. What a step leaves of a reduced diagram is reduced (see
    // cddExtractPath): the loop reduces once, not once per zone.
    while (part.get() != cddFalse) {
        OwnedState piece(state->cloneDiscrete());
        ZoneBlock* zone = piece->getZone();
        part = CDDHandle(cddExtractPath(part, zone->getMatrix(), zone->getDimension()));
        // A path without valuations where all clocks are non-negative
        // yields no zone.
        if (zone->getMatrix()[0] < 0) continue;
        states.insert(at, piece.get());
        piece.handOn();  // the list owns it now
    }
}

void DeadlockHelper::setFactory(Factory factory) { deadlockHelperFactory = factory; }

DeadlockHelperRef DeadlockHelper::create(System* system)
{
    if (deadlockHelperFactory == nullptr) {
        throw Bug("No deadlock helper is installed");
    }
    return deadlockHelperFactory(system);
}

CDDDeadlockExpr::CDDDeadlockExpr(System* system) : DeadlockPredicate(DeadlockHelper::create(system))
{}

void CDDDeadlockExpr::accept(TCTLVisitor& visitor) { visitor.visitCDDDeadlockExpr(*this); }

void CDDDeadlockExpr::print(std::ostream&) const {}

TCTLExpressionRef CDDDeadlockExpr::negate()
{
    return TCTLExpressionRef(new NotDeadlockExpr(deadlockHelper));
}

bool CDDDeadlockExpr::evaluate(PublicState* state)
{
    return deadlockedPart(*deadlockHelper, searchState(state)).get() != cddFalse;
}

CDDHandle CDDDeadlockExpr::part(SymbolicState* state)
{
    return deadlockedPart(*deadlockHelper, state);
}

void CDDDeadlockExpr::restrict(StateList& states)
{
    replaceByPieces(states, [this](SymbolicState* state) { return part(state); });
}

void NotDeadlockExpr::accept(TCTLVisitor& visitor) { visitor.visitNotDeadlockExpr(*this); }

void NotDeadlockExpr::print(std::ostream& out) const { out << "not deadlock"; }

TCTLExpressionRef NotDeadlockExpr::negate()
{
    return TCTLExpressionRef(new CDDDeadlockExpr(deadlockHelper));
}

bool NotDeadlockExpr::evaluate(PublicState* state)
{
    return deadlockedPart(*deadlockHelper, searchState(state)).get() == cddFalse;
}

CDDHandle NotDeadlockExpr::part(SymbolicState* state)
{
    return limitDeadlockSteps([&] {
        CDDHandle dead = deadlockedPart(*deadlockHelper, state);
        if (dead.get() == cddFalse) {
            return state->getZone()->toCDD();
        }
        CDDHandle whole = state->getZone()->toCDD();
        return CDDHandle(cddReduce(CDDHandle(cddMinus(whole, dead))));
    });
}

void NotDeadlockExpr::restrict(StateList& states)
{
    replaceByPieces(states, [this](SymbolicState* state) { return part(state); });
}
