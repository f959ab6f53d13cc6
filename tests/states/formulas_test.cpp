// Formula nodes: conjoin, negation, shape queries, evaluation, restriction,
// normal forms and printing, over states of a one-process system with the
// clocks x and y.
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "network_fixture.h"
#include "states/errors.h"
#include "states/formulas.h"
#include "states/location.h"
#include "states/process.h"
#include "states/symbolic_state.h"
#include "states/system.h"
#include "support/failing_allocation.h"
#include "zones/dbm.h"

namespace {

using namespace network_test;

// x(i) - x(j) <= bound (or < bound), the bound ranging over [low, high].
TCTLExpressionRef clockNode(int32_t i, int32_t j, int32_t bound, bool strict = false,
                            int32_t low = 0, int32_t high = 0)
{
    // The clocks and the bound go in as constant expressions, so reading them back with a null
    // state, as the negation test does, yields the plain numbers; the clock sets are the
    // singletons {i} and {j}.
    return TCTLExpressionRef(new ClockExpr(
        ClockConstraint(constant(i), constant(j), constant(bound), strict, {i}, {j}, low, high)));
}

TCTLExpressionRef adaptor(Function function)
{
    // Wraps a function of the public state as a plain, clock-free operand; it prints as "expr" and
    // counts as true when the function returns non-zero.
    return TCTLExpressionRef(new TCTLExpressionAdaptor(lambda(std::move(function))));
}

std::string text(const TCTLExpressionRef& formula)
{
    // Renders a formula through its own print method, so expectations can be written as strings
    // such as "(clock and (expr or expr))".
    std::ostringstream out;
    formula->print(out);
    return out.str();
}

class Formulas : public NetworkTest {
protected:
    void SetUp() override
    {
        NetworkTest::SetUp();
        // The reference clock t(0) is registered first, so x and y get indices 1 and 2 and every
        // zone here is a 3 by 3 matrix, the dimension that state() and at() assume.
        for (const char* name : {"t(0)", "x", "y"}) {
            ClockInfo::add(name);
        }
        // One process P with a single location A, which is also its initial location;
        // prepareProcesses runs only after the process and its location are in place.
        system = base::Ref<System>(new System(1));
        ProcessRef process(new Process(1, "P"));
        system->addProcess(process);
        process->setLocation(0, system->addLocation(0, 0, "A", false, false));
        process->initial = process->getLocation(0);
        system->prepareProcesses();
    }

    void TearDown() override
    {
        // The system is dropped before the base fixture's teardown, undoing SetUp in reverse
        // order.
        system.reset();
        NetworkTest::TearDown();
    }

    // The initial zone narrowed by the bounds (x - 0 <= upper etc.).
    SymbolicState* state(std::initializer_list<DbmConstraint> bounds, int32_t trace = -1)
    {
        // The state comes from the system's pool, so the caller must release it; each bound is
        // applied in turn, and a bound that empties the zone fails the test through EXPECT_TRUE.
        SymbolicState* s = system->allocateState();
        s->setLocation(0, system->getProcess(0)->getLocation(0));
        dbmInit(s->getZone()->getMatrix(), 3);
        for (const DbmConstraint& b : bounds) {
            EXPECT_TRUE(s->constrain(&b, 1));
        }
        s->setTraceIndex(trace);
        return s;
    }

    static raw_t at(const SymbolicState* s, uint32_t i, uint32_t j)
    {
        // Row-major entry [i][j] of the 3 by 3 matrix: at(s, 1, 0) is x's upper bound and at(s, 0,
        // 1) its negated lower bound, so x >= 3 shows as dbmRawLe(-3) in [0][1].
        return s->getZone()->getMatrix()[i * 3 + j];
    }

    base::Ref<System> system;
};

TEST_F(Formulas, ConjoinMergesClockNodesInPlace)
{
    TCTLExpressionRef a = clockNode(1, 0, 5);
    TCTLExpressionRef b = clockNode(2, 0, 3);
    // Two clock nodes are merged into the first one: the result is the same object as a, whose
    // list grows from 1 to 2 constraints.
    TCTLExpressionRef joined = conjoin(a, b);
    EXPECT_EQ(joined.get(), a.get());
    EXPECT_EQ(static_cast<ClockExpr*>(a.get())->getConstraints().size(), 2u);

    // With a non-clock operand an AndExpr is built instead, and a keeps its two constraints
    // untouched.
    TCTLExpressionRef mixed = conjoin(a, adaptor([](PublicState*) { return 1; }));
    EXPECT_NE(dynamic_cast<AndExpr*>(mixed.get()), nullptr);
    EXPECT_EQ(static_cast<ClockExpr*>(a.get())->getConstraints().size(), 2u);

    // Conjoining b with itself appends its single constraint once, giving 2 rather than doubling
    // further.
    TCTLExpressionRef self = conjoin(b, b);
    EXPECT_EQ(static_cast<ClockExpr*>(self.get())->getConstraints().size(), 2u);
}

TEST_F(Formulas, NegationOfClockNodesNestsToTheLeft)
{
    TCTLExpressionRef node = clockNode(1, 2, 5, false, 2, 7);  // x - y <= 5, bound in [2, 7]
    // node now holds three constraints: x - y <= 5 (bound in [2, 7]), x <= 4 and 0 - y < -1, that
    // is y > 1.
    conjoin(node, clockNode(1, 0, 4));
    conjoin(node, clockNode(0, 2, -1, true));
    // Negating n conjoined constraints yields n negated single-constraint nodes joined by ors
    // nested to the left: ((not c1 or not c2) or not c3).
    TCTLExpressionRef negated = node->negate();
    auto* outer = dynamic_cast<OrExpr*>(negated.get());
    ASSERT_NE(outer, nullptr);
    auto* inner = dynamic_cast<OrExpr*>(outer->first.get());
    ASSERT_NE(inner, nullptr);
    auto* first = dynamic_cast<ClockExpr*>(inner->first.get());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(dynamic_cast<ClockExpr*>(inner->second.get()), nullptr);
    ASSERT_NE(dynamic_cast<ClockExpr*>(outer->second.get()), nullptr);

    // not (x - y <= 5) is y - x < -5, with the range negated.
    const ClockConstraint& c = first->getConstraints().at(0);
    // Negation swaps the clocks (x - y becomes y - x), negates the bound (5 to -5), flips
    // strictness (<= to <) and maps the range [2, 7] to [-7, -2].
    EXPECT_EQ(c.clockI->evaluate(nullptr), 2);
    EXPECT_EQ(c.clockJ->evaluate(nullptr), 1);
    EXPECT_EQ(c.bound->evaluate(nullptr), -5);
    EXPECT_TRUE(c.strict);
    EXPECT_EQ(c.clocksI, std::set<int32_t>{2});
    EXPECT_EQ(c.clocksJ, std::set<int32_t>{1});
    EXPECT_EQ(c.boundLow, -7);
    EXPECT_EQ(c.boundHigh, -2);

    // The negation of a disjunction of two single constraints is one node.
    TCTLExpressionRef disjunction(new OrExpr(clockNode(1, 0, 5), clockNode(2, 0, 5)));
    // By De Morgan this becomes not (x <= 5) and not (y <= 5), and the two clock nodes merge into
    // one node with two constraints.
    TCTLExpressionRef back = disjunction->negate();
    auto* merged = dynamic_cast<ClockExpr*>(back.get());
    ASSERT_NE(merged, nullptr);
    EXPECT_EQ(merged->getConstraints().size(), 2u);

    // A whole range survives negation without overflow.
    TCTLExpressionRef wide = clockNode(1, 0, 0, false, INT32_MIN, INT32_MAX);
    // The range [INT32_MIN, INT32_MAX] negates to [-INT32_MAX, INT32_MAX]: negating INT32_MAX
    // gives the low end directly, and the low end INT32_MIN comes back as INT32_MAX instead of
    // overflowing.
    TCTLExpressionRef wideNegation = wide->negate();
    const ClockConstraint& w = static_cast<ClockExpr*>(wideNegation.get())->getConstraints().at(0);
    EXPECT_EQ(w.boundLow, -INT32_MAX);
    EXPECT_EQ(w.boundHigh, INT32_MAX);
}

TEST_F(Formulas, ShapeQueries)
{
    TCTLExpressionRef clock = clockNode(1, 0, 5);
    TCTLExpressionRef plain = adaptor([](PublicState*) { return 1; });
    struct Case {
        const char* name;
        TCTLExpressionRef formula;
        bool clockFree;
        bool convex;
        bool isPlain;
    };
    // The raw pointers convert to references; the same clock and plain nodes are shared by several
    // cases. By these rows an or is convex only when its first operand is clock-free, an and is
    // convex when both operands are, and only a bare adaptor is plain.
    const Case cases[] = {
        {"adaptor", plain, true, true, true},
        {"clock", clock, false, true, false},
        {"expr or clock", new OrExpr(plain, clock), false, true, false},
        {"clock or expr", new OrExpr(clock, plain), false, false, false},
        {"clock or clock", new OrExpr(clock, clock), false, false, false},
        {"expr or expr", new OrExpr(plain, plain), true, true, false},
        {"clock and expr", new AndExpr(clock, plain), false, true, false},
        {"(clock or clock) and expr", new AndExpr(new OrExpr(clock, clock), plain), false, false,
         false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.formula->isClockFree(), c.clockFree) << c.name;
        EXPECT_EQ(c.formula->isConvex(), c.convex) << c.name;
        EXPECT_EQ(c.formula->isPlain(), c.isPlain) << c.name;
    }
}

TEST_F(Formulas, EvaluationNarrowsAndShortCircuits)
{
    int seconds = 0;
    TCTLExpressionRef second = adaptor([&seconds](PublicState*) { return ++seconds, 1; });
    TCTLExpressionRef either(new OrExpr(clockNode(1, 0, 5), second));
    // s starts as 0 <= x <= 10.
    SymbolicState* s = state({DbmConstraint{1, 0, dbmRawLe(10)}});
    // The first branch x <= 5 holds, so the or answers true, narrows s to x <= 5 and never calls
    // the second operand, as seconds staying 0 shows.
    EXPECT_TRUE(either->evaluate(s));
    EXPECT_EQ(at(s, 1, 0), dbmRawLe(5));
    EXPECT_EQ(seconds, 0);

    // x > 3 narrows to x > 3 when evaluated, to x >= 3 as a zone constraint.
    TCTLExpressionRef above = clockNode(0, 1, -3, true);
    // Evaluating keeps the strict lower bound (dbmRawLt(-3) in [0][1]), while constrainZone on a
    // fresh zone writes the non-strict dbmRawLe(-3) to zone[1], which is entry [0][1].
    EXPECT_TRUE(above->evaluate(s));
    EXPECT_EQ(at(s, 0, 1), dbmRawLt(-3));
    raw_t zone[9];
    dbmInit(zone, 3);
    EXPECT_TRUE(static_cast<ClockExpr*>(above.get())->constrainZone(s, zone, 3));
    EXPECT_EQ(zone[1], dbmRawLe(-3));

    // An unsatisfiable conjunction answers false; the second operand of an
    // and is not evaluated after a false first.
    TCTLExpressionRef both(new AndExpr(clockNode(1, 0, 2), second));
    // s is now 3 < x <= 5, so x <= 2 empties it; the and answers false without calling second.
    EXPECT_FALSE(both->evaluate(s));
    EXPECT_EQ(seconds, 0);

    // The adaptor's 7 is non-zero and so true; its negation therefore evaluates to false.
    TCTLExpressionRef notPlain = adaptor([](PublicState*) { return 7; })->negate();
    EXPECT_FALSE(notPlain->evaluate(s));
    s->release();
}

TEST_F(Formulas, DisjunctionRestrictDropsPartsIncludedInTheOtherBranch)
{
    struct Case {
        const char* name;
        TCTLExpressionRef formula;
        std::vector<std::pair<raw_t, raw_t>> expected;  // (lower [0][1], upper [1][0])
    };
    const Case cases[] = {
        {"x <= 5 or x <= 8: the first part is covered",
         new OrExpr(clockNode(1, 0, 5), clockNode(1, 0, 8)),
         {{dbmRawLe(0), dbmRawLe(8)}}},
        {"x <= 8 or x <= 5: the second part is covered",
         new OrExpr(clockNode(1, 0, 8), clockNode(1, 0, 5)),
         {{dbmRawLe(0), dbmRawLe(8)}}},
        {"x <= 5 or x >= 3: both parts stay, first branch first",
         new OrExpr(clockNode(1, 0, 5), clockNode(0, 1, -3)),
         {{dbmRawLe(0), dbmRawLe(5)}, {dbmRawLe(-3), dbmRawLe(10)}}},
        {"x <= 5 or x >= 20: the second branch is empty",
         new OrExpr(clockNode(1, 0, 5), clockNode(0, 1, -20)),
         {{dbmRawLe(0), dbmRawLe(5)}}},
        {"x <= 5 and x >= 3",
         new AndExpr(clockNode(1, 0, 5), clockNode(0, 1, -3)),
         {{dbmRawLe(-3), dbmRawLe(5)}}},
    };
    for (const Case& c : cases) {
        // Each case starts again from a fresh state 0 <= x <= 10, and the resulting parts are
        // released after being recorded.
        StateList states{state({DbmConstraint{1, 0, dbmRawLe(10)}})};
        // An or cuts the input into one part per branch, drops empty parts and parts contained in
        // the other branch's part, and keeps the branches in order; an and narrows the one state
        // by both constraints.
        c.formula->restrict(states);
        std::vector<std::pair<raw_t, raw_t>> seen;
        for (SymbolicState* s : states) {
            seen.emplace_back(at(s, 0, 1), at(s, 1, 0));
            s->release();
        }
        EXPECT_EQ(seen, c.expected) << c.name;
    }
}

TEST_F(Formulas, DisjunctionRestrictComparesOnlyPartsOfOneInputState)
{
    // Two input states with different trace indices: the part of the first
    // is not dropped for a larger part of the second.
    TCTLExpressionRef either(new OrExpr(clockNode(1, 0, 5), clockNode(1, 0, 8)));
    // The first state (trace 1) is x <= 4 and the second (trace 2) is x <= 10.
    StateList states{state({DbmConstraint{1, 0, dbmRawLe(4)}}, 1),
                     state({DbmConstraint{1, 0, dbmRawLe(10)}}, 2)};
    // State 1 cuts into x <= 4 twice, two equal parts of which one is dropped; state 2 cuts into x
    // <= 5 and x <= 8, and x <= 5 is dropped. The x <= 4 part stays even though state 2's x <= 8
    // contains it.
    either->restrict(states);
    std::vector<std::pair<int32_t, raw_t>> seen;
    for (SymbolicState* s : states) {
        seen.emplace_back(s->getTraceIndex(), at(s, 1, 0));
        s->release();
    }
    const std::vector<std::pair<int32_t, raw_t>> expected = {{1, dbmRawLe(4)}, {2, dbmRawLe(8)}};
    EXPECT_EQ(seen, expected);
}

// A disjunction restricted with its n-th allocation failing, for n = 1, 2,
// ... until a run meets no failure: every state it copied or cut goes back
// to the pool or stays in the list, none is lost. The pool is filled first,
// so that the copies take no new states and a lost one shows as a pool
// short of its size.
TEST_F(Formulas, FailedDisjunctionRestrictLosesNoState)
{
    std::vector<SymbolicState*> filler;
    // Sixteen states are taken and released so that the pool is already large enough for every
    // clone the runs below need.
    for (int k = 0; k < 16; ++k) filler.push_back(system->allocateState());
    for (SymbolicState* s : filler) s->release();
    // The pool count with every state at home: a run that loses a state ends with fewer.
    const size_t everyState = system->pooledStates();
    TCTLExpressionRef either(new OrExpr(clockNode(1, 0, 5), clockNode(0, 1, -3)));
    for (std::size_t n = 1;; ++n) {
        // With these two inputs a full run keeps all four parts: [0, 5] and [3, 10] from x <= 10,
        // [0, 5] and [3, 7] from x <= 7, none contained in its sibling.
        StateList states{state({DbmConstraint{1, 0, dbmRawLe(10)}}, 1),
                         state({DbmConstraint{1, 0, dbmRawLe(7)}}, 2)};
        bool reached = false;
        {
            // The allocation guard lives only inside this block, so the releases below run with
            // allocation working again.
            testsupport::FailingAllocation failing(n);
            try {
                either->restrict(states);
            } catch (const std::bad_alloc&) {
            }
            // reached tells whether the n-th allocation was actually attempted; if not, the run
            // finished normally and the loop has passed every failure point.
            reached = failing.reached();
        }
        if (!reached) {
            EXPECT_EQ(states.size(), 4u) << "both parts of both states";
        }
        for (SymbolicState* s : states) s->release();
        EXPECT_EQ(system->pooledStates(), everyState) << "n = " << n;
        // The loop stops after the first complete run or after any failed expectation, and the
        // assertion below caps n in case the failure point never runs out.
        if (!reached || HasFailure()) break;
        ASSERT_LT(n, 100u);
    }
}

TEST_F(Formulas, NormalFormIsTheProductOfTheOperands)
{
    TCTLExpressionRef a = clockNode(1, 0, 1), b = clockNode(1, 0, 2);
    TCTLExpressionRef c = clockNode(1, 0, 3), d = clockNode(1, 0, 4);
    TCTLExpressionRef formula(new AndExpr(new OrExpr(a, b), new OrExpr(c, d)));
    DisjunctList out;
    // Each operand of the and is first turned into its disjuncts; the product then pairs them with
    // the first operand's disjuncts outermost, giving the order ac, ad, bc, bd.
    formula->toDNF(out);
    const std::vector<std::vector<TCTLExpression*>> expected = {
        {a.get(), c.get()}, {a.get(), d.get()}, {b.get(), c.get()}, {b.get(), d.get()}};
    std::vector<std::vector<TCTLExpression*>> seen;
    for (const Disjunct& disjunct : out) {
        seen.emplace_back();
        for (const TCTLExpressionRef& literal : disjunct) {
            // Literals are compared by pointer: the normal form reuses the original nodes instead
            // of copying them.
            seen.back().push_back(literal.get());
        }
    }
    EXPECT_EQ(seen, expected);
}

// Records the visits by kind, to check the post-order of composite nodes.
class KindRecorder : public TCTLVisitor {
public:
    void visitClockExpr(ClockExpr&) override { seen += "c"; }
    void visitAndExpr(AndExpr&) override { seen += "&"; }
    void visitOrExpr(OrExpr&) override { seen += "|"; }
    void visitTCTLExpressionAdaptor(TCTLExpressionAdaptor&) override { seen += "e"; }
    std::string seen;
};

TEST_F(Formulas, PrintingAndVisitingOrder)
{
    TCTLExpressionRef plain = adaptor([](PublicState*) { return 1; });
    TCTLExpressionRef formula(new AndExpr(clockNode(1, 0, 5), new OrExpr(plain, plain)));
    // A clock node prints as "clock", an adaptor as "expr", and every binary node is wrapped in
    // parentheses; a null operand prints as "(NULL)".
    EXPECT_EQ(text(formula), "(clock and (expr or expr))");
    EXPECT_EQ(text(new OrExpr(clockNode(1, 0, 5), nullptr)), "(clock or (NULL))");
    KindRecorder recorder;
    formula->accept(recorder);
    // Children are visited before their parent, left first, so the shared plain node shows up
    // twice: c, e, e, then |, then &.
    EXPECT_EQ(recorder.seen, "cee|&");
}

// A helper whose deadlocked part is a fixed zone (x <= 3), or nothing.
class FixedDeadlock : public DeadlockHelper {
public:
    explicit FixedDeadlock(bool any) : any(any) {}
    CDDHandle deadlockedPart(SymbolicState* state) override
    {
        // calls counts every query, whatever the answer.
        ++calls;
        if (!any) {
            return CDDHandle(cddFalse);
        }
        raw_t zone[9];
        // The 9 entries of the state's 3 by 3 zone are copied so that narrowing to x <= 3 leaves
        // the state's own zone unchanged.
        for (int k = 0; k < 9; ++k) {
            zone[k] = state->getZone()->getMatrix()[k];
        }
        dbmConstrain(zone, 3, 1, 0, dbmRawLe(3));
        return CDDHandle(cddFromZone(zone, 3));
    }
    bool any;
    int calls = 0;
};

TEST_F(Formulas, DeadlockPredicatesOverAHelper)
{
    // The CDD library must be set up before any CDD is built; the inner block makes sure every
    // formula and handle is gone before cddShutdown.
    ASSERT_EQ(0, cddInit(96, 1000, 100));
    // One clock level per DBM dimension, matching the three clocks t(0), x and y.
    cddAddClockLevels(3);
    {
        auto* helper = new FixedDeadlock(true);
        TCTLExpressionRef deadlock(new CDDDeadlockExpr(DeadlockHelperRef(helper)));
        // The negation is a NotDeadlockExpr sharing the very same helper object rather than a
        // copy.
        TCTLExpressionRef alive = deadlock->negate();
        ASSERT_NE(dynamic_cast<NotDeadlockExpr*>(alive.get()), nullptr);
        EXPECT_EQ(static_cast<NotDeadlockExpr*>(alive.get())->getHelper(), helper);
        // The deadlock predicate prints as an empty string while its negation prints as "not
        // deadlock"; it is plain, but neither convex nor clock-free.
        EXPECT_EQ(text(deadlock), "");
        EXPECT_EQ(text(alive), "not deadlock");
        EXPECT_FALSE(deadlock->isConvex() || deadlock->isClockFree());
        EXPECT_TRUE(deadlock->isPlain());
        EXPECT_FALSE(alive->isPlain());

        SymbolicState* s = state({DbmConstraint{1, 0, dbmRawLe(10)}});
        // Evaluation only asks whether the deadlocked part is non-empty (here 0 <= x <= 3) and
        // leaves the state's zone as it was.
        EXPECT_TRUE(deadlock->evaluate(s));
        EXPECT_FALSE(alive->evaluate(s));
        EXPECT_EQ(at(s, 1, 0), dbmRawLe(10));  // not changed

        // restrict replaces the state by the zones of its deadlocked part.
        StateList dead{s->clone()};
        deadlock->restrict(dead);
        ASSERT_EQ(dead.size(), 1u);
        EXPECT_EQ(at(dead.front(), 1, 0), dbmRawLe(3));
        dead.front()->release();

        // and by the zones of the rest: 3 < x <= 10 here.
        StateList rest{s->clone()};
        alive->restrict(rest);
        ASSERT_FALSE(rest.empty());
        for (SymbolicState* piece : rest) {
            EXPECT_EQ(at(piece, 0, 1), dbmRawLt(-3));
            EXPECT_EQ(at(piece, 1, 0), dbmRawLe(10));
            piece->release();
        }

        // The helper is changed through its raw pointer while the reference inside the formulas
        // still owns it; from now on the deadlocked part is empty.
        helper->any = false;
        StateList none{s->clone()};
        deadlock->restrict(none);
        // An empty deadlocked part leaves no zone, so the list ends up empty and the negation
        // evaluates to true.
        EXPECT_TRUE(none.empty());
        EXPECT_TRUE(alive->evaluate(s));
        s->release();
    }
    cddShutdown();
}

TEST_F(Formulas, DeadlockPredicateWithoutAnInstalledHelperIsABug)
{
    // With no factory installed, building the predicate from a system alone has no helper to use
    // and throws Bug.
    DeadlockHelper::setFactory(nullptr);
    EXPECT_THROW(CDDDeadlockExpr expr(system.get()), Bug);
}

}  // namespace
