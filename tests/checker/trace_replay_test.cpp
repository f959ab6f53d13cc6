// Replay of symbolic traces through the registry's successor and delay
// stages on a small hand-built network: the steps and states along a
// three-step trace, the empty trace, a step that is not enabled, the formula
// test of the last step, and the helpers kept for tools.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "checker/trace_replay.h"
#include "exploration/exploration_fixture.h"
#include "exploration/filter_registry.h"
#include "exploration/tracestore.h"
#include "states/errors.h"
#include "states/formulas.h"

namespace {

using namespace exploration_test;

// P walks A -> B -> C -> D; at B the clock x1 must have reached 2 (edge
// edge "a" resets it), and the clock guard x1 <= -1 of edge "never"
// (B -> D) never holds.
class Replay : public network_test::NetworkTest {
protected:
    void SetUp() override
    {
        NetworkTest::SetUp();
        ClockInfo::add("t(0)");
        ClockInfo::add("x1");
        VariableInfo::integers().add("n", 0, 10, 0);
        builder.process("P", {{"A"}, {"B"}, {"C"}, {"D"}});
        auto count = [](PublicState* s) { return ++s->getIntegers()[0]; };
        a = builder.edge(0, 0, 1, "a", 0, nullptr, nullptr, [count](PublicState* s) {
            s->reset(1, 0);
            return count(s);
        });
        b = builder.edge(0, 1, 2, "b", 0, nullptr, clockExpr(0, 1, -2), count);
        c = builder.edge(0, 2, 3, "c", 0, nullptr, nullptr, count);
        never = builder.edge(0, 1, 3, "never", 0, nullptr, clockExpr(1, 0, -1));
        system = builder.build();
        registry = base::Ref<FilterConfiguration>(createFilterConfiguration());
        start = system->getInitialState();
    }
    void TearDown() override
    {
        start->release();
        registry.reset();
        system.reset();
        NetworkTest::TearDown();
    }

    // A trace of the given edges, one transition each, from the trace store.
    TraceRef trace(const std::vector<Edge*>& edges)
    {
        base::Ref<MemoryTraceStore> store(new MemoryTraceStore());
        int32_t entry = store->push(ConstEdgeArray(), -1);
        for (Edge* edge : edges) {
            const Edge* array[] = {edge, nullptr};
            entry = store->push(ConstEdgeArray::intern(ConstEdgeArray(array)), entry);
        }
        return store->createTrace(entry);
    }

    std::string location(const Path* step) { return step->state->location(0)->getName(); }

    NetworkBuilder builder;
    Edge* a = nullptr;
    Edge* b = nullptr;
    Edge* c = nullptr;
    Edge* never = nullptr;
    base::Ref<System> system;
    base::Ref<FilterConfiguration> registry;
    SymbolicState* start = nullptr;
};

TEST_F(Replay, AThreeStepTraceGivesFourStatesInTraceOrder)
{
    PathRef last = concretiseTrace(*registry, start, trace({a, b, c}), nullptr);
    ASSERT_TRUE(last);
    Path* first = Path::linkBackward(last.get());
    std::vector<std::string> locations;
    std::vector<std::string> edges;
    std::vector<int32_t> counts;
    for (Path* step = first; step != nullptr; step = step->next) {
        locations.push_back(location(step));
        edges.push_back(builder.render(step->edges));
        counts.push_back(step->state->getIntegers()[0]);
    }
    EXPECT_EQ(locations, (std::vector<std::string>{"A", "B", "C", "D"}));
    EXPECT_EQ(edges, (std::vector<std::string>{"end", "a", "b", "c"}));
    EXPECT_EQ(counts, (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(first->previous.get(), nullptr);
    EXPECT_EQ(last->next, nullptr);
    // Each state is delayed: the clock has no upper bound; after b it is at
    // least 2.
    EXPECT_EQ(first->state->getZone()->get(1, 0), dbmInfinity);
    EXPECT_EQ(first->next->next->state->getZone()->get(0, 1), dbmRaw(-2, false));
    // The initial state was copied, not used.
    EXPECT_EQ(start->location(0)->getName(), "A");
    EXPECT_EQ(start->getIntegers()[0], 0);
}

TEST_F(Replay, AnEmptyTraceGivesTheDelayedInitialStateAlone)
{
    for (TraceRef empty : {TraceRef(new NullTrace()), trace({}), TraceRef()}) {
        PathRef last = concretiseTrace(*registry, start, empty, nullptr);
        ASSERT_TRUE(last);
        EXPECT_EQ(Path::linkBackward(last.get()), last.get());
        EXPECT_TRUE(last->edges.empty());
        EXPECT_EQ(location(last.get()), "A");
        EXPECT_EQ(last->state->getZone()->get(1, 0), dbmInfinity);
    }
}

TEST_F(Replay, AStepThatIsNotEnabledEndsTheReplay)
{
    std::list<PathRef> out;
    replayTraceSteps(*registry, start, trace({a, never, c}), out);
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(concretiseTrace(*registry, start, trace({a, never}), nullptr));
}

TEST_F(Replay, TheFormulaMustHoldSomewhereInTheLastState)
{
    TCTLExpressionRef atD =
        test([](PublicState* s) { return int32_t(s->getLocation(0)->getName() == "D"); });
    TCTLExpressionRef atC =
        test([](PublicState* s) { return int32_t(s->getLocation(0)->getName() == "C"); });
    EXPECT_TRUE(concretiseTrace(*registry, start, trace({a, b, c}), atD));
    EXPECT_FALSE(concretiseTrace(*registry, start, trace({a, b, c}), atC))
        << "the replay reached the end, but no final state meets the formula";
    // A clock constraint met by part of the zone only: the step is chosen
    // and its own state is not narrowed.
    PathRef last = concretiseTrace(*registry, start, trace({a}), clockExpr(1, 0, 1));
    ASSERT_TRUE(last);
    EXPECT_EQ(last->state->getZone()->get(1, 0), dbmInfinity);
}

TEST_F(Replay, ARegistryWithoutTheStagesIsABug)
{
    base::Ref<FilterConfiguration> bare(new FilterConfiguration());
    bare->setFactory(DELAY_FILTER, nullptr);
    std::list<PathRef> out;
    EXPECT_THROW(replayTraceSteps(*bare, start, trace({a}), out), Bug);
}

TEST_F(Replay, ALongChainIsTakenApartWithoutRecursion)
{
    PathRef chain;
    for (int k = 0; k < 200000; ++k) {
        chain = PathRef(new Path(chain, emptyEdgeArray, start->clone()));
    }
    const size_t pooled = system->pooledStates();
    chain.reset();
    EXPECT_EQ(system->pooledStates(), pooled + 200000) << "every state back in the pool";
}

TEST_F(Replay, DelaysAndClockValuesAlongAChain)
{
    ClockValuation v(3);
    v[0] = 0.0f;
    v[1] = 1.5f;
    v[2] = 2.0f;
    v.delay(0.0f);
    EXPECT_EQ(v[1], 1.5f);
    v.delay(1.0f);
    EXPECT_EQ(v[0], 0.0f) << "the reference clock never changes";
    EXPECT_EQ(v[1], 2.5f);
    EXPECT_EQ(v[2], 3.0f);

    // The replayed chain A -a-> B -b-> C: valuation x1 = 4 in C.
    PathRef last = concretiseTrace(*registry, start, trace({a, b}), nullptr);
    ASSERT_TRUE(last);
    ClockValuation at(2);
    at[1] = 4.0f;
    Path::computeDelays(last.get(), at);
    // In C (x1 >= 2 after b): moved back to x1 = 2, delay 2. In B, a reset
    // x1: it is chosen inside B's zone under b's guard (x1 >= 2, whole
    // numbers preferred), then moved back to 0, delay 2. In A no clock
    // constrains: x1 goes back to its lower bound 0.
    EXPECT_DOUBLE_EQ(last->delay, 2.0);
    EXPECT_DOUBLE_EQ(last->previous->delay, 2.0);
    EXPECT_GE(at[1], 0.0f);
}

TEST_F(Replay, AResetRecorderCountsEachClockOnceAndLeavesTheStateAlone)
{
    std::vector<uint8_t> flags(2, 0);
    int32_t count = 0;
    {
        ResetRecorder recorder(start, flags, count);
        recorder.reset(1, 7);
        recorder.reset(1, 0);
        recorder.reset(5, 0);  // beyond the flags: ignored
        recorder.getIntegers()[0] = 9;
        EXPECT_TRUE(recorder.constrain(nullptr, 0));
        EXPECT_EQ(recorder.getSymbolicState(), nullptr);
    }
    EXPECT_EQ(count, 1);
    EXPECT_EQ(flags, (std::vector<uint8_t>{0, 1}));
    EXPECT_EQ(start->getIntegers()[0], 0) << "updates change the copies only";

    ZoneBlock* zone = start->getZone()->clone();
    ProxyState proxy(start, zone);
    const DbmConstraint upper{1, 0, dbmRaw(3, false)};
    EXPECT_TRUE(proxy.constrain(&upper, 1));
    EXPECT_EQ(proxy.getSymbolicState(), nullptr);
    EXPECT_EQ(proxy.getStateWord(), start->getStateWord());
    ZoneBlock::destroy(zone);
}

}  // namespace
