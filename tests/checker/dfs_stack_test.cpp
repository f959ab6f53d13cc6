// The search path and its cycle test, the waiting stack, the branching
// stage, and the passed list of the liveness search across its searches.
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "checker/dfs_stack.h"
#include "checker/liveness.h"
#include "checker/property_keys.h"
#include "exploration/filter_registry.h"
#include "exploration/normalisation_info.h"
#include "liveness_fixture.h"
#include "pipeline/while.h"
#include "states/edge.h"
#include "storage/passedlist.h"
#include "support/failing_allocation.h"
#include "zones/dbm.h"

namespace {

using namespace liveness_test;

// ---- the branching stage ----------------------------------------------------

class Answer : public pipeline::Sink<int> {
public:
    explicit Answer(bool answer) : answer(answer) {}
    bool receive(int*) override
    {
        ++asked;
        return answer;
    }
    bool answer;
    int asked = 0;
};

TEST(While, AsksBranchesInOrderUntilOneRefuses)
{
    struct Case {
        std::vector<bool> answers;
        bool result;
        std::vector<int> asked;
    };
    const Case cases[] = {
        {{}, true, {}},
        {{true, true}, true, {1, 1}},
        {{true, false, true}, false, {1, 1, 0}},
        {{false, true}, false, {1, 0}},
    };
    for (const Case& c : cases) {
        std::vector<std::unique_ptr<Answer>> branches;
        pipeline::While<int> stage;
        for (bool answer : c.answers) {
            branches.push_back(std::make_unique<Answer>(answer));
            stage.connect(branches.back().get());
        }
        int item = 0;
        EXPECT_EQ(stage.receive(&item), c.result);
        for (size_t k = 0; k < branches.size(); ++k) {
            EXPECT_EQ(branches[k]->asked, c.asked[k]) << k;
        }
    }
}

// ---- path and waiting stack on a compiled model ------------------------------

class PathTest : public CompiledModelTest {
protected:
    void SetUp() override
    {
        CompiledModelTest::SetUp();
        start(
            "clock x;\n"
            "process P() { state A { x <= 2 }; init A; trans A -> A { guard x >= 1; assign x = 0; "
            "}; }\n"
            "system P;\n");
    }

    // Loads the model; edge is the first edge of its first location, and the
    // stack reports into sink.
    void start(const char* text)
    {
        load(text);
        edge = system->getProcess(0)->outgoing[0][0].get();
        passed.reset(createStoragePassedList());
        passed->setProperty(SYSTEM, system.get());
        passed->initialise();
        newStack();
    }

    // A new, empty stack in place of the old one, without spare zones.
    void newStack()
    {
        stack = std::make_unique<DFSStack>();
        stack->setProperty(SYSTEM, system.get());
        stack->setProperty(PASSEDLIST, passed.get());
        stack->connect(&sink);
    }

    void TearDown() override
    {
        stack.reset();
        passed.reset();
        CompiledModelTest::TearDown();
    }

    // The initial state let time pass within the invariant: 0 <= x <= 2.
    SymbolicState* delayed()
    {
        SymbolicState* s = initialState();
        s->delay();
        s->checkInvariants();
        return s;
    }

    const Edge* edge = nullptr;
    std::unique_ptr<PassedList> passed;
    std::unique_ptr<DFSStack> stack;
    ReportSink sink;
};

// A new state whose zone includes a path state's, with its discrete part:
// reported at once, not pushed; the stack keeps it aside and gives it back
// to the pool with the path.
TEST_F(PathTest, StateClosingACycleGoesBackToThePool)
{
    const Edge* edges[] = {edge, nullptr};
    SymbolicState* start = delayed();
    start->setTraceIndex(4);
    SuccessorPair first(start, emptyEdgeArray);
    stack->receive(&first);
    stack->expandTop();
    SymbolicState* again = start->clone();
    again->setTraceIndex(7);
    SuccessorPair second(again, ConstEdgeArray(edges));
    size_t pooled = system->pooledStates();
    EXPECT_TRUE(stack->receive(&second));
    EXPECT_EQ(sink.reports, (std::vector<LivenessReport>{{4, 7}}));
    EXPECT_EQ(stack->lastIterations(), 0u);
    EXPECT_EQ(stack->depth(), 1u);
    EXPECT_EQ(stack->topState(), start);
    EXPECT_EQ(stack->closingStates(), 1u);
    stack->clear();
    EXPECT_TRUE(stack->isEmpty());
    EXPECT_EQ(stack->closingStates(), 0u);
    EXPECT_EQ(system->pooledStates(), pooled + 2);
}

// Same discrete part, disjoint zones: no cycle test, pushed as a second node.
TEST_F(PathTest, DisjointZonesArePushed)
{
    const Edge* edges[] = {edge, nullptr};
    SymbolicState* low = delayed();
    ASSERT_TRUE(low->getZone()->constrain(1, 0, 1, false));
    SymbolicState* high = delayed();
    ASSERT_TRUE(high->getZone()->constrain(0, 1, -2, false));
    SuccessorPair first(low, emptyEdgeArray);
    SuccessorPair second(high, ConstEdgeArray(edges));
    stack->receive(&first);
    stack->expandTop();
    stack->receive(&second);
    EXPECT_TRUE(sink.reports.empty());
    EXPECT_EQ(stack->depth(), 2u);
    EXPECT_EQ(stack->topState(), high);
}

// The loop from x in [1, 2] back to x in [0, 2]: [0, 2] does not lie in
// [1, 2], but one round of the fixpoint shows that every x of [1, 2] can
// take the loop again and again.
TEST_F(PathTest, LoopFoundByTheFixpoint)
{
    const Edge* edges[] = {edge, nullptr};
    SymbolicState* start = delayed();
    SymbolicState* narrow = delayed();
    ASSERT_TRUE(narrow->getZone()->constrain(0, 1, -2, false));
    SuccessorPair first(start, emptyEdgeArray);
    SuccessorPair second(narrow, ConstEdgeArray(edges));
    stack->receive(&first);
    stack->expandTop();
    stack->receive(&second);
    EXPECT_EQ(sink.reports.size(), 1u);
    EXPECT_GE(stack->lastIterations(), 1u);
    EXPECT_EQ(stack->depth(), 1u);
}

// A loop that can be taken only a bounded number of times: the self-loop
// x >= 1, x := 0 in a location whose invariant y <= 5 bounds a clock that is
// never reset. The zones overlap, but every round of the fixpoint lowers the
// largest y from which the loop can go on, until none is left: no report,
// and the new state is pushed as a second node of that discrete part.
class BoundedLoopTest : public PathTest {
protected:
    void SetUp() override
    {
        CompiledModelTest::SetUp();
        start(
            "clock x, y;\n"
            "process P() { state A { y <= 5 }; init A; trans A -> A { guard x >= 1; assign x = 0; "
            "}; }\n"
            "system P;\n");
    }

    // y <= 5 and x - y <= gap (gap 0: x <= y; gap -1: x <= y - 1).
    SymbolicState* zone(int32_t gap)
    {
        SymbolicState* s = initialState();
        dbmInit(s->getZone()->getMatrix(), s->getZone()->getDimension());
        EXPECT_TRUE(s->getZone()->constrain(2, 0, 5, false));
        EXPECT_TRUE(s->getZone()->constrain(1, 2, gap, false));
        return s;
    }
};

TEST_F(BoundedLoopTest, ShrinksToNothingAndPushes)
{
    const Edge* edges[] = {edge, nullptr};
    SymbolicState* before = zone(0);
    SymbolicState* after = zone(-1);
    SuccessorPair first(before, emptyEdgeArray);
    SuccessorPair second(after, ConstEdgeArray(edges));
    stack->receive(&first);
    stack->expandTop();
    stack->receive(&second);
    EXPECT_TRUE(sink.reports.empty());
    // The largest y drops by one per round: 5, 4, 3, 2, 1, then nothing.
    EXPECT_EQ(stack->lastIterations(), 5u);
    EXPECT_EQ(stack->depth(), 2u);
    EXPECT_EQ(stack->topState(), after);
}

// Two locations, each left for the other at x >= 1 with x := 0, each
// holding x <= 2. Indices: the trace index given to each state.
class TwoLocationPathTest : public PathTest {
protected:
    void SetUp() override
    {
        CompiledModelTest::SetUp();
        start(
            "clock x;\n"
            "process P() { state A { x <= 2 }, B { x <= 2 }; init A;\n"
            "  trans A -> B { guard x >= 1; assign x = 0; }, B -> A { guard x >= 1; assign x = 0; "
            "}; }\n"
            "system P;\n");
        toB = edge;
        toA = system->getProcess(0)->outgoing[1][0].get();
    }

    // Location l (0: A, 1: B) with lowest <= x <= 2.
    SymbolicState* at(int l, int32_t lowest, int index)
    {
        SymbolicState* s = delayed();
        s->setLocation(0, system->getProcess(0)->getLocation(l));
        EXPECT_TRUE(s->getZone()->constrain(0, 1, -lowest, false));
        s->setTraceIndex(index);
        return s;
    }

    void push(SymbolicState* s, const Edge* edge)
    {
        const Edge* edges[] = {edge, nullptr};
        SuccessorPair pair(s, edge != nullptr ? ConstEdgeArray::intern(ConstEdgeArray(edges))
                                              : emptyEdgeArray);
        stack->receive(&pair);
    }

    const Edge* toB = nullptr;
    const Edge* toA = nullptr;
};

// A -> B -> A: the new A (1 <= x <= 2) does not include the start's zone;
// the loop list holds the new state and its parent B, and the fixpoint
// shows that the round can be repeated for ever.
TEST_F(TwoLocationPathTest, LoopOfTwoTransitionsFollowsTheParents)
{
    push(at(0, 0, 0), nullptr);
    stack->expandTop();
    push(at(1, 0, 1), toB);
    stack->expandTop();
    push(at(0, 1, 2), toA);
    EXPECT_EQ(sink.reports, (std::vector<LivenessReport>{{0, 2}}));
    EXPECT_GE(stack->lastIterations(), 1u);
    EXPECT_EQ(stack->depth(), 2u);
}

// Pieces of one successor (here B with 1 <= x <= 2, then B with 0 <= x <=
// 2) lie one above the other on the path, but no transition leads from one
// to the other: the second, though its zone includes the first's, closes no
// loop with it. A successor of the upper piece closes the loop through its
// own parent, the upper piece, and the start.
TEST_F(TwoLocationPathTest, PiecesOfOneSuccessorCloseNoLoopWithEachOther)
{
    push(at(0, 0, 0), nullptr);
    stack->expandTop();
    push(at(1, 1, 1), toB);
    push(at(1, 0, 2), toB);
    EXPECT_TRUE(sink.reports.empty());
    EXPECT_EQ(stack->depth(), 3u);
    stack->expandTop();
    push(at(0, 1, 3), toA);
    EXPECT_EQ(sink.reports, (std::vector<LivenessReport>{{0, 3}}));
    EXPECT_EQ(stack->depth(), 3u);
}

// Pieces of the start state are no loop either: a loop needs a transition.
TEST_F(TwoLocationPathTest, PiecesOfTheStartCloseNoLoop)
{
    stack->expandTop();
    push(at(0, 1, 0), nullptr);
    push(at(0, 0, 1), nullptr);
    EXPECT_TRUE(sink.reports.empty());
    EXPECT_EQ(stack->depth(), 2u);
}

// A successor of the start received with the n-th allocation failing, for
// n = 1, 2, ... until a run meets no failure, on each way the stack can take
// it: it closes a cycle at once, by the fixpoint, or it is pushed. The
// receive either ends or raises std::bad_alloc, and every state goes back to
// its pool with the path; a zone taken for the overlap or the loop is kept
// or freed (the address sanitizer's leak check sees one that is lost), and
// one the spares have no room for does not end the process.
TEST_F(PathTest, FailedReceiveLosesNothing)
{
    struct Case {
        const char* name;
        int32_t startAtMost;      // upper bound on x in the start, 2: none
        int32_t successorAtLeast;  // lower bound on x in the successor
        size_t reports;
        size_t depth;
    };
    const Case cases[] = {
        {"covers the start", 2, 0, 1, 1},
        {"loop by the fixpoint", 2, 2, 1, 1},
        {"disjoint zones, pushed", 1, 2, 0, 2},
    };
    const Edge* edges[] = {edge, nullptr};
    for (const Case& c : cases) {
        for (std::size_t n = 1;; ++n) {
            newStack();
            sink.reports.clear();
            SymbolicState* start = delayed();
            ASSERT_TRUE(start->getZone()->constrain(1, 0, c.startAtMost, false));
            SymbolicState* successor = delayed();
            ASSERT_TRUE(successor->getZone()->constrain(0, 1, -c.successorAtLeast, false));
            const size_t pooled = system->pooledStates();
            SuccessorPair first(start, emptyEdgeArray);
            stack->receive(&first);
            stack->expandTop();
            SuccessorPair second(successor, ConstEdgeArray(edges));
            bool reached = false;
            {
                testsupport::FailingAllocation failing(n);
                try {
                    stack->receive(&second);
                } catch (const std::bad_alloc&) {
                }
                reached = failing.reached();
            }
            if (!reached) {
                EXPECT_EQ(sink.reports.size(), c.reports) << c.name;
                EXPECT_EQ(stack->depth(), c.depth) << c.name;
            }
            stack->clear();
            EXPECT_EQ(system->pooledStates(), pooled + 2) << c.name << ", n = " << n;
            if (!reached || HasFailure()) break;
            ASSERT_LT(n, 100u) << c.name;
        }
    }
    stack.reset();
}

// pop puts the state into the passed list, clear does not.
TEST_F(PathTest, PopStoresClearDoesNot)
{
    SymbolicState* s = delayed();
    SuccessorPair pair(s, emptyEdgeArray);
    stack->receive(&pair);
    stack->pop();
    EXPECT_TRUE(stack->isEmpty());
    SuccessorPair offered(delayed(), emptyEdgeArray);
    EXPECT_FALSE(passed->receive(&offered));  // covered: released by the list

    passed->clear();
    SymbolicState* t = delayed();
    SuccessorPair other(t, emptyEdgeArray);
    stack->receive(&other);
    stack->clear();
    passed->connect(static_cast<pipeline::Sink<SuccessorPair>*>(stack.get()));
    SymbolicState* u = delayed();
    SuccessorPair again(u, emptyEdgeArray);
    EXPECT_TRUE(passed->receive(&again));  // not covered: handed on, pushed
    EXPECT_EQ(stack->topState(), u);
}

TEST_F(PathTest, WaitingStackIsLastInFirstOut)
{
    const Edge* one[] = {edge, nullptr};
    const Edge* two[] = {edge, edge, nullptr};
    const Edge* end[] = {nullptr};
    SymbolicState* s = delayed();
    WaitingStack waiting;
    SuccessorPair a(s, ConstEdgeArray(one));
    SuccessorPair marker(s, ConstEdgeArray(end));
    SuccessorPair b(s, ConstEdgeArray(two));
    EXPECT_TRUE(waiting.receive(&a));
    EXPECT_TRUE(waiting.receive(&marker));
    EXPECT_TRUE(waiting.receive(&b));
    EXPECT_EQ(waiting.size(), 2u);
    SuccessorPair out;
    ASSERT_TRUE(waiting.get(&out));
    EXPECT_TRUE(ConstEdgeArray::equals(out.second, ConstEdgeArray(two)));
    EXPECT_NE(out.second.get(), static_cast<const Edge* const*>(two));  // interned
    ASSERT_TRUE(waiting.get(&out));
    EXPECT_TRUE(ConstEdgeArray::equals(out.second, ConstEdgeArray(one)));
    EXPECT_EQ(out.first, s);
    EXPECT_FALSE(waiting.get(&out));
    s->release();
}

// ---- the passed list of the liveness search across searches -----------------

class Searches : public CompiledModelTest {
protected:
    void TearDown() override
    {
        checker.reset();
        registry.reset();
        CompiledModelTest::TearDown();
    }

    void prepare(const std::string& phi = "x <= 2")
    {
        property = formula(phi);
        info = NormalisationInfo();  // over the clocks of the loaded model
        property->accept(info);
        registry = base::Ref<FilterConfiguration>(createFilterConfiguration());
        checker.reset(createLivenessChecker(*registry));
        sink.target = checker.get();
        checker->connect(&sink);
        checker->setProperty(PASSEDLISTFACTORY, reinterpret_cast<void*>(&createStoragePassedList));
        int32_t spaceOptimisation = 0;
        checker->setProperty(SPACEOPT, &spaceOptimisation);
        checker->setProperty(EXPRESSION_INFO, &info);
        checker->setProperty(TRACESTORE, store.get());
        checker->setProperty(SYSTEM, system.get());
        checker->setProperty(EXPRESSION, property.get());
        checker->initialise();
    }

    // The trace-store entries one search added.
    size_t searchOnce()
    {
        size_t before = store->size();
        SymbolicState* initial = initialState();
        checker->receive(initial);
        initial->release();
        return store->size() - before - 1;
    }

    TCTLExpressionRef property;
    NormalisationInfo info;
    base::Ref<FilterConfiguration> registry;
    std::unique_ptr<LivenessChecker> checker;
    ReportSink sink;
};

// The bounded loop (three rounds) explored once; a second search from the
// same start stops at the passed list, until finish empties it. A second
// initialise wires the same four branches again.
TEST_F(Searches, PassedListOutlivesASearchUntilFinish)
{
    load(
        "clock x, y;\n"
        "process P() { state A; init A; trans A -> A { guard x >= 1 && y <= 3; assign x = 0; }; }\n"
        "system P;\n");
    prepare();
    EXPECT_EQ(searchOnce(), 3u);
    EXPECT_EQ(searchOnce(), 0u);
    checker->finish();
    checker->initialise();
    EXPECT_EQ(searchOnce(), 3u);
    EXPECT_TRUE(sink.reports.empty());
    checker->finish();
}

// A start state that the passed list covers is dropped there: the dead-end
// and endless-delay tests behind it never see it, though it is both.
TEST_F(Searches, CoveredStateIsNeitherTestedNorExpanded)
{
    load("clock x;\nprocess P() { state A; init A; }\nsystem P;\n");
    prepare("1");
    SymbolicState* known = system->getInitialState();
    known->delay();
    checker->getPassed()->insert(known);
    known->release();
    EXPECT_EQ(searchOnce(), 0u);
    EXPECT_TRUE(sink.reports.empty());
    checker->finish();
    searchOnce();
    EXPECT_EQ(sink.reports, (std::vector<LivenessReport>{{1, 1}, {1, 1}}));
    checker->finish();
}

// Stop in the middle: the path goes back to the pool, the waiting
// transitions are dropped, and a later search starts afresh.
TEST_F(Searches, StopEmptiesTheStacks)
{
    load("clock x;\n"
         "process P() { state A { x <= 2 }; init A; trans A -> A { guard x >= 1; assign x = 0; }; "
         "}\n"
         "system P;\n");
    prepare();
    searchOnce();
    EXPECT_EQ(sink.reports.size(), 1u);
    EXPECT_TRUE(checker->isStopped());
    EXPECT_TRUE(checker->getStack()->isEmpty());
    EXPECT_EQ(checker->getStack()->closingStates(), 0u);
    EXPECT_EQ(checker->getWaiting()->size(), 0u);
    searchOnce();
    EXPECT_EQ(sink.reports.size(), 2u);
    checker->finish();
}

}  // namespace
