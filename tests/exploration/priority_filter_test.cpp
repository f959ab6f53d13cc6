// Channel and process priorities behind the transition stage.
#include <string>
#include <vector>

#include "exploration/priorityfilter.h"
#include "exploration/transitionfilter.h"
#include "exploration_fixture.h"

namespace {

using namespace exploration_test;

using Strings = std::vector<std::string>;

// Each test builds its network with the fixture's builder, then calls run, which chains the
// transition stage into the priority filter and that into the recorder.
class Priorities : public ExplorationTest {
protected:
    // Runs a state through the transition stage and the priority filter.
    Recorder& run(std::initializer_list<int> locations,
                  std::initializer_list<DbmConstraint> bounds = {})
    {
        // Only builds when the test has not built the system itself, so a test can set system
        // flags between build and run, as the one setting hasPriorities does.
        if (!system) {
            system = builder.build();
        }
        // Each stage gets the system before the transition stage is initialised and before any
        // state is sent.
        transitions.setProperty(SYSTEM, system.get());
        transitions.initialise();
        priorities.setProperty(SYSTEM, system.get());
        transitions.connect(&priorities);
        priorities.connect(&recorder);
        source = state(locations, bounds);
        // Read after the source exists, so a later count of pooled + 1 means exactly one state,
        // the source, went back to the pool.
        pooled = system->pooledStates();
        // The whole chain runs inside this call, so the recorder holds every result once it
        // returns.
        transitions.receive(source);
        return recorder;
    }

    TransitionFilter transitions;
    PriorityFilter priorities;
    Recorder recorder{builder};
    SymbolicState* source = nullptr;
    size_t pooled = 0;
};

TEST_F(Priorities, WithoutClocksOnlyTheTopGroupGoesOnEachWithItsOwnCopy)
{
    // With no clocks there are no zones to split, so priority decides per group. The c pair
    // (priority 1) is dropped, while both a and b pairs (priority 2) go on.
    addClocks({});
    ChannelInfo::add(false, false, "a", 2);
    ChannelInfo::add(false, false, "b", 2);
    ChannelInfo::add(false, false, "c", 1);
    builder.process("P0", {{"A"}});
    builder.edge(0, 0, 0, "sc", 3);
    builder.edge(0, 0, 0, "sa", 1);
    builder.edge(0, 0, 0, "sb", 2);
    builder.process("P1", {{"B"}});
    builder.edge(1, 0, 0, "rc", -3);
    builder.edge(1, 0, 0, "ra", -1);
    builder.edge(1, 0, 0, "rb", -2);
    // The recorder keeps the states so their addresses can be compared. The loop at the end
    // releases them.
    recorder.releaseStates = false;
    run({0, 0});
    EXPECT_EQ(recorder.transitions, (Strings{"sa,ra", "sb,rb"}));
    ASSERT_EQ(recorder.states.size(), 2u);
    EXPECT_NE(recorder.states[0], source);
    EXPECT_NE(recorder.states[1], source);
    EXPECT_NE(recorder.states[0], recorder.states[1]);
    // Each successor is a distinct copy, and the source itself returned to the pool.
    EXPECT_EQ(system->pooledStates(), pooled + 1);  // the source is back
    for (SymbolicState* s : recorder.states) {
        s->release();
    }
}

TEST_F(Priorities, AStateWithoutTransitionsGoesBackToThePool)
{
    addClocks({"x"});
    builder.process("P0", {{"A"}});
    // With no edges nothing reaches the recorder, and the source still goes back to the pool.
    run({0});
    EXPECT_TRUE(recorder.transitions.empty());
    EXPECT_EQ(system->pooledStates(), pooled + 1);
}

TEST_F(Priorities, WithClocksALowerGroupGetsOnlyWhereNoHigherOneIsEnabled)
{
    // The synchronisation (priority 1) with guard x >= 5 against the
    // internal edge (default priority 0) with guard x <= 10, on 0 <= x <= 20.
    addClocks({"x"});
    ChannelInfo::add(false, false, "a", 1);
    builder.process("P0", {{"A"}});
    builder.edge(0, 0, 0, "low", 0, nullptr, clockExpr(1, 0, 10));
    builder.edge(0, 0, 0, "s", 1, nullptr, clockExpr(0, 1, -5));
    builder.process("P1", {{"B"}});
    builder.edge(1, 0, 0, "r", -1);
    // Starting zone 0 <= x <= 20.
    run({0, 0}, {DbmConstraint{1, 0, dbmRawLe(20)}});
    ASSERT_EQ(recorder.transitions, (Strings{"s,r", "low"}));
    // s keeps x in [5, 20]. low keeps its guard x <= 10 minus the part where s is enabled: 0 <= x
    // < 5, hence the strict bound.
    EXPECT_EQ(bound(recorder.zones[0], 2, 0, 1), dbmRawLe(-5));
    EXPECT_EQ(bound(recorder.zones[0], 2, 1, 0), dbmRawLe(20));
    EXPECT_EQ(bound(recorder.zones[1], 2, 0, 1), dbmRawLe(0));
    EXPECT_EQ(bound(recorder.zones[1], 2, 1, 0), dbmRawLt(5));
}

TEST_F(Priorities, TransitionsOfOneGroupDoNotRestrictEachOther)
{
    addClocks({"x"});
    builder.process("P0", {{"A"}});
    builder.edge(0, 0, 0, "e1", 0, nullptr, clockExpr(1, 0, 10));
    builder.edge(0, 0, 0, "e2", 0, nullptr, clockExpr(0, 1, -5));
    // Both edges share the default priority, so e1 keeps [0, 10] and e2 keeps [5, 20]. Their
    // overlap [5, 10] stays in both.
    run({0}, {DbmConstraint{1, 0, dbmRawLe(20)}});
    ASSERT_EQ(recorder.transitions, (Strings{"e1", "e2"}));
    EXPECT_EQ(bound(recorder.zones[0], 2, 1, 0), dbmRawLe(10));
    EXPECT_EQ(bound(recorder.zones[0], 2, 0, 1), dbmRawLe(0));
    EXPECT_EQ(bound(recorder.zones[1], 2, 1, 0), dbmRawLe(20));
    EXPECT_EQ(bound(recorder.zones[1], 2, 0, 1), dbmRawLe(-5));
}

TEST_F(Priorities, InternalTransitionsHaveTheDefaultChannelPriority)
{
    // Default priority 0 and a channel of priority 1: where both are
    // enabled only the synchronisation survives.
    addClocks({"x"});
    ChannelInfo::add(false, false, "a", 1);
    builder.process("P0", {{"A"}});
    builder.edge(0, 0, 0, "i");
    builder.edge(0, 0, 0, "s", 1, nullptr, clockExpr(1, 0, 3));
    builder.process("P1", {{"B"}});
    builder.edge(1, 0, 0, "r", -1);
    // Built here so hasPriorities is set before run, which then skips its own build.
    system = builder.build();
    system->hasPriorities = true;
    run({0, 0}, {DbmConstraint{1, 0, dbmRawLe(8)}});
    // On 0 <= x <= 8, s,r is cut to x <= 3 and the unguarded i keeps only 3 < x <= 8.
    ASSERT_EQ(recorder.transitions, (Strings{"s,r", "i"}));
    EXPECT_EQ(bound(recorder.zones[0], 2, 1, 0), dbmRawLe(3));
    EXPECT_EQ(bound(recorder.zones[1], 2, 0, 1), dbmRawLt(-3));  // x > 3
}

TEST_F(Priorities, ProcessLevelsCompareFromTheHighestDown)
{
    struct Case {
        const char* name;
        int internalProcess;  // whose internal edge competes with the pair
        Strings expected;
    };
    // The pair is P2 (level 2) sending to P0 (level 0): levels 2,0.
    const Case cases[] = {
        {"internal at level 1 loses against 2,0", 1, {"s,r"}},
        {"internal at level 2 ties with 2,0", 2, {"i2", "s,r"}},
    };
    for (const Case& c : cases) {
        // The clock and channel registries are global, so each case clears them and starts a new
        // builder.
        ClockInfo::clear();
        ChannelInfo::clear();
        addClocks({});
        ChannelInfo::add(false, false, "a", 0);
        builder = NetworkBuilder();
        // The third argument is the process level that the pairs and internal edges are compared
        // by.
        builder.process("P0", {{"A"}}, 0);
        builder.edge(0, 0, 0, "r", -1);
        builder.process("P1", {{"B"}}, 1);
        if (c.internalProcess == 1) {
            builder.edge(1, 0, 0, "i1");
        }
        builder.process("P2", {{"C"}}, 2);
        if (c.internalProcess == 2) {
            builder.edge(2, 0, 0, "i2");
        }
        builder.edge(2, 0, 0, "s", 1);
        system = builder.build();
        // Fresh stages for each case, wired in the same order as run.
        TransitionFilter enumerate;
        PriorityFilter filter;
        Recorder out(builder);
        enumerate.setProperty(SYSTEM, system.get());
        enumerate.initialise();
        filter.setProperty(SYSTEM, system.get());
        enumerate.connect(&filter);
        filter.connect(&out);
        enumerate.receive(state({0, 0, 0}));
        EXPECT_EQ(out.transitions, c.expected) << c.name;
    }
}

TEST_F(Priorities, ManyTransitionsUnderARelationThatIsNoStrictWeakOrder)
{
    // Internal edges of P2 (levels 2) tie with both pairs (2,1) and (2,0),
    // but (2,1) precedes (2,0): ties are not transitive. Twenty transitions
    // go through the sort; the group of the first one holds them all, and a
    // pair on a channel of lower priority is left out.
    addClocks({"x"});
    ChannelInfo::add(false, false, "a", 0);
    ChannelInfo::add(false, false, "low", -1);
    builder.process("P0", {{"A"}}, 0);
    builder.edge(0, 0, 0, "r0", -1);
    builder.edge(0, 0, 0, "l0", -2);
    builder.process("P1", {{"B"}}, 1);
    builder.edge(1, 0, 0, "r1", -1);
    builder.process("P2", {{"C"}}, 2);
    Strings expected;
    // Eighteen internal edges of P2, expected in the order they are added.
    for (int k = 0; k < 18; ++k) {
        std::string name = "i" + std::to_string(k);
        builder.edge(2, 0, 0, name);
        expected.push_back(name);
    }
    builder.edge(2, 0, 0, "s", 1);
    builder.edge(2, 0, 0, "sl", 2);
    // The pair with P1 comes out before the pair with P0.
    expected.push_back("s,r1");
    expected.push_back("s,r0");
    // sl,l0 has no guard and lies wholly under the higher group on x <= 4, so nothing of its zone
    // is left and it is dropped.
    run({0, 0, 0}, {DbmConstraint{1, 0, dbmRawLe(4)}});
    EXPECT_EQ(recorder.transitions, expected);
}

}  // namespace
