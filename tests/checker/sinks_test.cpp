// The sinks at the end of a search and the progress stage, on states of a
// small hand-built network: what each keeps, what it publishes to its target
// and when, and that every copy goes back to the pool.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "checker/pipeline.h"
#include "checker/property_keys.h"
#include "checker/sinks.h"
#include "checker/system_exception.h"
#include "exploration/exploration_fixture.h"
#include "exploration/search_keys.h"
#include "exploration/successor.h"
#include "states/errors.h"

namespace {

using namespace exploration_test;

// Records the STOP and MINCOST settings it is given (MINCOST by value, while
// the address is valid).
struct Target : pipeline::Connectable {
    // Keys are compared as pointers, so only the STOP and MINCOST key objects themselves match; an
    // equal string at another address, or any other key, leaves both vectors unchanged.
    void setProperty(const char* key, void* value) override
    {
        if (key == STOP) stops.push_back(*static_cast<bool*>(value));
        if (key == MINCOST) minima.push_back(*static_cast<int32_t*>(value));
    }
    // Each setting appends, so the tests compare both the order and the number of publications,
    // such as {true, true} for two stops.
    std::vector<bool> stops;
    std::vector<int32_t> minima;
};

// Cost of a state: its integer variable "cost"; "tag" tells states apart.
int32_t costOf(const SymbolicState& state) { return (*state.getIntegerVector())[0]; }

// Every state comes from the initial state of a one-process network with the integers cost at
// index 0 and tag at index 1, which is the order costOf and tagOf read.
class Sinks : public network_test::NetworkTest {
protected:
    void SetUp() override
    {
        NetworkTest::SetUp();
        ClockInfo::add("t(0)");
        // The range reaches below zero so that costs such as -7 and -5 can be stored.
        VariableInfo::integers().add("cost", -100, 100, 0);
        VariableInfo::integers().add("tag", 0, 100, 0);
        NetworkBuilder builder;
        builder.process("P", {{"A"}, {"B"}});
        // The build follows the registrations so that the system's states carry the clock and both
        // integers.
        system = builder.build();
    }
    void TearDown() override
    {
        // The states are released before the system is reset; copies held by the sinks are not in
        // this list.
        for (SymbolicState* state : states) state->release();
        system.reset();
        NetworkTest::TearDown();
    }
    // A state with the given cost and tag, released by the fixture.
    SymbolicState* state(int32_t cost, int32_t tag)
    {
        // Each call takes a fresh initial state and then overwrites both integers, so equal costs
        // can still be told apart by their tags.
        SymbolicState* s = system->getInitialState();
        s->getIntegers()[0] = cost;
        s->getIntegers()[1] = tag;
        states.push_back(s);
        return s;
    }
    static int32_t tagOf(const SymbolicState* s) { return (*s->getIntegerVector())[1]; }

    base::Ref<System> system;
    std::vector<SymbolicState*> states;
    Target target;
};

TEST_F(Sinks, AStopSinkKeepsACopyOfTheLastStateAndStops)
{
    {
        StopSink sink(&target, nullptr);
        EXPECT_EQ(sink.getState(), nullptr) << "nothing found";
        SymbolicState* first = state(3, 1);
        SymbolicState* second = state(4, 2);
        // The count is read after both states are taken, so the only later change is the copy that
        // the second receive replaces.
        const size_t pooled = system->pooledStates();
        EXPECT_TRUE(sink.receive(first));
        ASSERT_NE(sink.getState(), nullptr);
        EXPECT_NE(sink.getState(), first) << "a copy";
        EXPECT_EQ(tagOf(sink.getState()), 1);
        EXPECT_TRUE(sink.receive(second));
        EXPECT_EQ(tagOf(sink.getState()), 2);
        EXPECT_EQ(system->pooledStates(), pooled + 1) << "the first copy went back to the pool";
        EXPECT_EQ(sink.getCost(), 0) << "no cost function";
        EXPECT_EQ(target.stops, (std::vector<bool>{true, true}));
    }
    // The first sink is gone here, but this sink publishes to the same target.
    StopSink priced(&target, costOf);
    EXPECT_TRUE(priced.receive(state(-7, 3)));
    EXPECT_EQ(priced.getCost(), -7);
}

TEST_F(Sinks, AMinCostSinkKeepsTheFirstCheapestStateAndPublishesEachMinimum)
{
    // The count is read before any state or copy of this test is taken.
    const size_t pooled = system->pooledStates();
    {
        MinCostSink sink(&target, costOf);
        EXPECT_EQ(target.minima, (std::vector<int32_t>{noMinimumCost}));
        const std::vector<std::pair<int32_t, int32_t>> arrivals = {{7, 1}, {3, 2}, {3, 3}, {5, 4}};
        for (const auto& [cost, tag] : arrivals) EXPECT_TRUE(sink.receive(state(cost, tag)));
        // Only strict improvements are published: 7 against no minimum, then 3 < 7; the second 3
        // and the 5 add nothing.
        EXPECT_EQ(target.minima, (std::vector<int32_t>{noMinimumCost, 7, 3}));
        EXPECT_EQ(sink.getCost(), 3);
        ASSERT_NE(sink.getState(), nullptr);
        EXPECT_EQ(tagOf(sink.getState()), 2) << "equal costs keep the first";
        EXPECT_TRUE(target.stops.empty()) << "the search runs to its end";
    }
    EXPECT_EQ(system->pooledStates(), pooled + 1) << "the held copy went back at destruction";
}

TEST_F(Sinks, ABoundedMinCostSinkKeepsOnlyStatesBelowItsBound)
{
    // The bound is published at construction in place of noMinimumCost, and a state is kept only
    // if its cost is strictly below the current bound.
    MinCostSink sink(&target, costOf, 4);
    EXPECT_EQ(target.minima, (std::vector<int32_t>{4})) << "the search prunes from the start";
    EXPECT_TRUE(sink.receive(state(4, 1)));
    EXPECT_EQ(sink.getState(), nullptr) << "the bound itself is not below the bound";
    EXPECT_TRUE(sink.receive(state(3, 2)));
    ASSERT_NE(sink.getState(), nullptr);
    EXPECT_EQ(tagOf(sink.getState()), 2);
    EXPECT_EQ(target.minima, (std::vector<int32_t>{4, 3}));
}

TEST_F(Sinks, AMaxCostSinkKeepsTheFirstDearestStateSilently)
{
    MaxCostSink sink(&target, costOf);
    const std::vector<std::pair<int32_t, int32_t>> arrivals = {{-5, 1}, {2, 2}, {2, 3}, {1, 4}};
    // The arrivals trace to -5, then 2, which is kept; the later 2 is not greater, and 1 is
    // smaller.
    for (const auto& [cost, tag] : arrivals) EXPECT_TRUE(sink.receive(state(cost, tag)));
    EXPECT_EQ(sink.getCost(), 2);
    EXPECT_EQ(tagOf(sink.getState()), 2);
    EXPECT_TRUE(target.minima.empty());
    EXPECT_TRUE(target.stops.empty());
}

TEST_F(Sinks, ATraceStopSinkReportsItsPairAndStops)
{
    // Before any report, found is false and both members are -1.
    TraceStopSink sink(&target);
    EXPECT_FALSE(sink.found);
    EXPECT_EQ(sink.first, -1);
    EXPECT_EQ(sink.second, -1);
    std::pair<int, int> report(4, -1);
    EXPECT_TRUE(sink.receive(&report));
    EXPECT_TRUE(sink.found);
    EXPECT_EQ(sink.first, 4);
    EXPECT_EQ(sink.second, -1);
    EXPECT_EQ(target.stops, (std::vector<bool>{true}));
}

TEST_F(Sinks, ACollectingSinkAppendsStatesWithInternedEdges)
{
    std::vector<SuccessorPair> collected;
    CollectSuccessorSink sink(&collected);
    NetworkBuilder other;
    other.process("R", {{"A"}});
    // The edge belongs to another network and only serves as a non-null entry in the
    // null-terminated array.
    Edge* edge = other.edge(0, 0, 0, "e");
    const Edge* local[] = {edge, nullptr};
    SymbolicState* s = state(0, 1);
    // The pair holds the caller's stack array; the sink must intern it, because the array goes
    // away when the test ends.
    SuccessorPair pair(s, ConstEdgeArray(local));
    EXPECT_TRUE(sink.receive(&pair));
    // An empty edge array must stay empty in the collected pair.
    SuccessorPair end(s, emptyEdgeArray);
    EXPECT_TRUE(sink.receive(&end));
    ASSERT_EQ(collected.size(), 2u);
    EXPECT_EQ(collected[0].first, s) << "not copied";
    EXPECT_NE(collected[0].second.get(), local) << "interned";
    EXPECT_EQ(collected[0].second.get(), ConstEdgeArray::intern(ConstEdgeArray(local)).get());
    EXPECT_TRUE(collected[1].second.empty());
}

// A job that counts what the model checker tells it.
class CountingJob : public AbstractJob {
public:
    void setTrace(base::Ref<Trace>, base::Ref<Trace>) override {}
    void setStatus(int value) override { status = value; }
    int getType() override { return REACHABLE; }
    ZEVO::expression_t getProperty() override { return ZEVO::expression_t(); }
    StatisticsCollector* getStatistics() override { return nullptr; }
    void progress() override { ++steps; }
    void error(const std::string& message) override { errors.push_back(message); }

    int status = NOT_STARTED;
    int steps = 0;
    std::vector<std::string> errors;
};

// Answers a fixed value and counts what it receives.
struct CountingSink : pipeline::Sink<SymbolicState> {
    // The answer is returned unchanged, so a test can flip it and see the filter return it.
    bool receive(SymbolicState*) override
    {
        ++count;
        return answer;
    }
    int count = 0;
    bool answer = true;
};

TEST_F(Sinks, TheProgressStageTellsItsJobOfEveryState)
{
    // The filter is owned here and deleted at the end of the test.
    JobProgressFilter* filter = createJobProgressFilter();
    CountingSink downstream;
    filter->connect(&downstream);
    // This state reaches downstream but is not counted as progress, which makes the final counts 2
    // steps against 3 receives.
    EXPECT_TRUE(filter->receive(state(0, 1))) << "without a job the state just passes";
    CountingJob job;
    // A value given under a key other than JOB is ignored.
    filter->setProperty(STOP, &job);  // not its key
    EXPECT_EQ(filter->getJob(), nullptr);
    filter->setProperty(JOB, &job);
    EXPECT_TRUE(filter->receive(state(0, 2)));
    downstream.answer = false;
    EXPECT_FALSE(filter->receive(state(0, 3))) << "the downstream answer comes back";
    EXPECT_EQ(job.steps, 2);
    EXPECT_EQ(downstream.count, 3);
    delete filter;
}

TEST_F(Sinks, ARefusedBuildIsAnErrorOfThatCheck)
{
    // The job starts as RUNNING so that UNDECIDED can only come from answerRefusals.
    CountingJob job;
    job.status = RUNNING;
    // The start value differs from UNDECIDED, so the later check proves that the recovery callable
    // ran.
    int statusAtRecovery = NOT_STARTED;
    // The refusal is handled in this order: the status becomes UNDECIDED, then the recovery runs,
    // then the message is passed to error().
    answerRefusals(
        job,
        [] {
            throw SystemException(
                "Cannot find slowest or fastest trace for models with difference constraints.");
        },
        [&] {
            statusAtRecovery = job.status;
            EXPECT_TRUE(job.errors.empty()) << "recovered before the job is refused";
        });
    EXPECT_EQ(statusAtRecovery, UNDECIDED);
    EXPECT_EQ(job.status, UNDECIDED);
    EXPECT_EQ(job.errors,
              (std::vector<std::string>{
                  "Cannot find slowest or fastest trace for models with difference constraints."}));

    CountingJob quiet;
    // Without a throw, the status set by the callable stands and no error is recorded.
    answerRefusals(quiet, [&] { quiet.status = HOLDS; });
    EXPECT_EQ(quiet.status, HOLDS);
    EXPECT_TRUE(quiet.errors.empty());
    // Only SystemException is turned into an error of the job; a Bug leaves answerRefusals as
    // thrown.
    EXPECT_THROW(answerRefusals(quiet, [] { throw Bug("other"); }), Bug)
        << "other failures pass on";
}

}  // namespace
