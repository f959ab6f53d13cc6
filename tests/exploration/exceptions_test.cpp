// Failures inside the successor chain: every state goes back to its pool
// exactly once, and the next state is enumerated as if nothing happened.
#include <stdexcept>
#include <string>
#include <vector>

#include "exploration/priorityfilter.h"
#include "exploration/stages.h"
#include "exploration/successorfilter.h"
#include "exploration/transitionfilter.h"
#include "exploration_fixture.h"

namespace {

using namespace exploration_test;

// Releases what it receives; throws when the n-th pair arrives (counted
// from 1; 0 never).
class ThrowingSink : public pipeline::Sink<SuccessorPair> {
public:
    explicit ThrowingSink(const NetworkBuilder& builder) : builder(builder) {}
    bool receive(SuccessorPair* pair) override
    {
        seen.push_back(builder.render(pair->second));
        pair->first->release();
        if (++count == throwAt) {
            throw std::runtime_error("downstream failed");
        }
        return true;
    }
    const NetworkBuilder& builder;
    int count = 0;
    int throwAt = 0;
    std::vector<std::string> seen;
};

class Failures : public ExplorationTest {
protected:
    static constexpr size_t kPool = 20;

    // Fills the pool, so that every state of a test comes from it and a
    // full pool afterwards means nothing was lost or given back twice.
    void fillPool()
    {
        std::vector<SymbolicState*> states;
        for (size_t k = 0; k < kPool; ++k) {
            states.push_back(system->allocateState());
        }
        for (SymbolicState* s : states) {
            s->release();
        }
        ASSERT_EQ(system->pooledStates(), kPool);
    }
};

TEST_F(Failures, ADownstreamFailureLeavesNoPendingTransitionBehind)
{
    addClocks({"x"});
    builder.process("P0", {{"A"}});
    builder.edge(0, 0, 0, "t1");
    builder.edge(0, 0, 0, "t2");
    builder.edge(0, 0, 0, "t3");
    system = builder.build();
    fillPool();

    TransitionFilter transitions;
    LazyCopyFilter copies;
    ThrowingSink sink(builder);
    transitions.setProperty(SYSTEM, system.get());
    transitions.initialise();
    transitions.connect(&copies);
    copies.connect(&sink);

    sink.throwAt = 1;  // on the copy made for t1
    EXPECT_THROW(transitions.receive(state({0})), std::runtime_error);
    EXPECT_EQ(system->pooledStates(), kPool);

    sink.throwAt = 0;
    sink.seen.clear();
    transitions.receive(state({0}));
    EXPECT_EQ(sink.seen, (std::vector<std::string>{"t1", "t2", "t3"}));
    EXPECT_EQ(system->pooledStates(), kPool);

    // A failure on the last pair (the source itself): it belongs downstream.
    sink.count = 0;
    sink.throwAt = 3;
    EXPECT_THROW(transitions.receive(state({0})), std::runtime_error);
    EXPECT_EQ(system->pooledStates(), kPool);
}

TEST_F(Failures, AFailingUpdateGivesTheSuccessorBack)
{
    addClocks({"x"});
    builder.process("P0", {{"A"}});
    builder.edge(0, 0, 0, "bad", 0, nullptr, nullptr,
                 [](PublicState*) -> int32_t { throw std::runtime_error("update failed"); });
    builder.edge(0, 0, 0, "good");
    system = builder.build();
    fillPool();

    TransitionFilter transitions;
    LazyCopyFilter copies;
    SuccessorFilter successors;
    ThrowingSink sink(builder);
    transitions.setProperty(SYSTEM, system.get());
    successors.setProperty(SYSTEM, system.get());
    transitions.initialise();
    transitions.connect(&copies);
    copies.connect(&successors);
    successors.connect(&sink);
    EXPECT_THROW(transitions.receive(state({0})), std::runtime_error);
    EXPECT_EQ(system->pooledStates(), kPool);
}

TEST_F(Failures, AFailingGuardInThePriorityFilterReleasesCopyAndSource)
{
    addClocks({"x"});
    ChannelInfo::add(false, false, "a", 1);
    builder.process("P0", {{"A"}});
    builder.edge(0, 0, 0, "s", 1, nullptr, clockExpr(1, 0, 3));  // leaves x > 3 to "i"
    builder.edge(0, 0, 0, "i", 0, nullptr,
                 test([](PublicState*) -> int32_t { throw std::runtime_error("guard failed"); }));
    builder.process("P1", {{"B"}});
    builder.edge(1, 0, 0, "r", -1);
    system = builder.build();
    fillPool();

    TransitionFilter transitions;
    PriorityFilter priorities;
    ThrowingSink sink(builder);
    transitions.setProperty(SYSTEM, system.get());
    priorities.setProperty(SYSTEM, system.get());
    transitions.initialise();
    transitions.connect(&priorities);
    priorities.connect(&sink);
    EXPECT_THROW(transitions.receive(state({0, 0}, {DbmConstraint{1, 0, dbmRawLe(10)}})),
                 std::runtime_error);
    EXPECT_EQ(sink.seen, (std::vector<std::string>{"s,r"}));
    EXPECT_EQ(system->pooledStates(), kPool);

    // A failure downstream: the copy handed on is the sink's, the source
    // is given back by the filter.
    ThrowingSink failing(builder);
    failing.throwAt = 1;
    priorities.connect(&failing);
    EXPECT_THROW(transitions.receive(state({0, 0})), std::runtime_error);
    EXPECT_EQ(system->pooledStates(), kPool);
}

}  // namespace
