// Successors, delay, lazy copy and query stages on small hand-built networks.
#include <climits>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "exploration/stages.h"
#include "exploration/successorfilter.h"
#include "exploration/transitionfilter.h"
#include "exploration_fixture.h"
#include "states/errors.h"

namespace {

using namespace exploration_test;

const int32_t infinity = 2147483646;

// Fixture for the successor tests. buildPair must run before chain, because chain hands the built
// system to the transition and successor stages. Each test that uses the chain feeds states in
// through transitions.receive.
class Successors : public ExplorationTest {
protected:
    // P0 sends on a binary channel, P1 receives; clock x, integers i and j.
    //   P0: A --(guard sendGuard; a!; i := 1)--> B
    //   P1: C --(guard formula receiveGuard; a?; j := i)--> D
    void buildPair(TCTLExpressionRef sendGuard, TCTLExpressionRef receiveGuard)
    {
        // Integer i has index 0 and starts at 0. Integer j has index 1 and starts at 5. Both range
        // over 0 to 10, so j is 5 in any state that has not taken the receiver's update.
        addClocks({"x"});
        VariableInfo::integers().add("i", 0, 10, 0);
        VariableInfo::integers().add("j", 0, 10, 5);
        // One channel that is neither urgent nor broadcast. Sync code 1 on the sender's edge and
        // -1 on the receiver's edge make the pair; the urgency test below treats codes that sum to
        // 0 as partners.
        ChannelInfo::add(false, false, "a", 0);
        builder.process("P0", {{"A"}, {"B"}});
        builder.edge(0, 0, 1, "s", 1, nullptr, sendGuard, [](PublicState* s) {
            s->getIntegers()[0] = 1;
            return 0;
        });
        builder.process("P1", {{"C"}, {"D"}});
        // j is copied from integer 0 at the time this update runs. The first test shows it reads
        // 1, so the sender's update has already been applied.
        builder.edge(1, 0, 1, "r", -1, nullptr, receiveGuard, [](PublicState* s) {
            s->getIntegers()[1] = s->getIntegers()[0];
            return 0;
        });
        system = builder.build();
    }

    // The transition stage, the lazy copy and the successor stage in a chain.
    void chain(pipeline::Sink<SuccessorPair>* end)
    {
        // The transition stage gets its system before initialise. The successor stage gets its own
        // SYSTEM property, since it builds the target states.
        transitions.setProperty(SYSTEM, system.get());
        transitions.initialise();
        successors.setProperty(SYSTEM, system.get());
        // The data path is transition stage, then lazy copy, then successor stage, then the given
        // end sink.
        transitions.connect(&copies);
        copies.connect(&successors);
        successors.connect(end);
    }

    TransitionFilter transitions;
    LazyCopyFilter copies;
    SuccessorFilter successors;
};

// Records the successor's locations and integers before releasing it.
class SuccessorProbe : public pipeline::Sink<SuccessorPair> {
public:
    // Each state is released after being recorded, so the pool counts the tests check stay
    // balanced. The return value is what the successor stage sees from downstream.
    bool receive(SuccessorPair* pair) override
    {
        SymbolicState* s = pair->first;
        std::string names;
        for (uint32_t p = 0; p < s->getProcessCount(); ++p) {
            names += s->location(p)->getName();
        }
        locations.push_back(names);
        const int32_t* values = s->getIntegers();
        integers.emplace_back(values, values + s->getIntegerVector()->size());
        storeFlags.push_back(s->getStoreFlag());
        s->release();
        return answer;
    }
    bool answer = true;
    std::vector<std::string> locations;
    std::vector<std::vector<int32_t>> integers;
    std::vector<uint32_t> storeFlags;
};

// The receiver's guard requires i == 0, and the sender sets i := 1. The successor BD with {1, 1}
// shows the guards are checked on the source values and the updates run in order, sender then
// receiver.
TEST_F(Successors, TheReceiverGuardSeesTheOldValueAndItsUpdateTheNewOne)
{
    buildPair(nullptr, test([](PublicState* s) { return s->getIntegers()[0] == 0; }));
    SuccessorProbe probe;
    chain(&probe);
    transitions.receive(state({0, 0}));
    ASSERT_EQ(probe.locations, (std::vector<std::string>{"BD"}));
    EXPECT_EQ(probe.integers[0], (std::vector<int32_t>{1, 1}));
}

TEST_F(Successors, ASecondGuardThatTheFirstLeftUnsatisfiableDropsTheTransition)
{
    // Between the two guards the zone becomes 5 <= x <= 10. The receiver's x <= 3 then leaves it
    // empty.
    buildPair(clockExpr(0, 1, -5), clockExpr(1, 0, 3));  // x >= 5, then x <= 3
    SuccessorProbe probe;
    chain(&probe);
    SymbolicState* source = state({0, 0});
    // With dimension 2, index 1 * 2 + 0 is the entry x - 0 of the matrix.
    source->getZone()->getMatrix()[1 * 2 + 0] = dbmRawLe(10);  // 0 <= x <= 10
    size_t pooled = system->pooledStates();

    SuccessorPair pair(source, emptyEdgeArray);
    // The edge array ends with nullptr and lists the sender's edge before the receiver's edge.
    // This order is the one in which the guards apply.
    const Edge* edges[3] = {system->getProcess(0)->getEdges()[0].get(),
                            system->getProcess(1)->getEdges()[0].get(), nullptr};
    pair.second = ConstEdgeArray(edges);
    // The stage answers false for a dropped transition. The pool count grows by one because the
    // dropped state is given back rather than passed on.
    EXPECT_FALSE(successors.receive(&pair));
    EXPECT_TRUE(probe.locations.empty());
    EXPECT_EQ(system->pooledStates(), pooled + 1);
}

// Cost function for pruning: the value of integer 0 (i). The const_cast is there because
// getIntegers is called on a non-const state.
int32_t costOfI(const SymbolicState& state)
{
    return const_cast<SymbolicState&>(state).getIntegers()[0];
}

TEST_F(Successors, CostAtOrAboveTheBoundIsDropped)
{
    buildPair(nullptr, nullptr);
    SuccessorProbe probe;
    chain(&probe);
    const Edge* edges[3] = {system->getProcess(0)->getEdges()[0].get(),
                            system->getProcess(1)->getEdges()[0].get(), nullptr};
    // The pruning property takes the function's address as a plain pointer.
    successors.setProperty(PRUNING, reinterpret_cast<void*>(&costOfI));

    struct Case {
        const char* name;
        int32_t bound;  // INT_MIN: the default bound
        bool kept;
    };
    // The successor's cost is i = 1 after the sender's update.
    const Case cases[] = {
        {"default bound", INT_MIN, true},
        {"bound 2: cost 1 below it", 2, true},
        {"bound 1: cost equal to it", 1, false},
        {"bound 0", 0, false},
    };
    // The cases run in order on one stage, so each bound set stays until the next case replaces
    // it. A successor is kept only when its cost is strictly below the bound. Cost 1 passes bound
    // 2 but not bound 1 or bound 0.
    for (const Case& c : cases) {
        if (c.bound != INT_MIN) {
            int32_t value = c.bound;
            successors.setProperty(MINCOST, &value);
        } else {
            // Before any MINCOST is set, the bound is INT_MAX, so cost 1 is kept.
            EXPECT_EQ(successors.getCostBound(), 2147483647);
        }
        size_t before = probe.locations.size();
        // A fresh source is needed for every case, because the probe releases each successor it
        // receives.
        SuccessorPair pair(state({0, 0}), ConstEdgeArray(edges));
        EXPECT_EQ(successors.receive(&pair), c.kept) << c.name;
        EXPECT_EQ(probe.locations.size() - before, c.kept ? 1u : 0u) << c.name;
    }
}

TEST_F(Successors, StoreFlagFollowsTheSpaceOptimisation)
{
    addClocks({});
    // The second field marks a location committed, so B and L are committed and A and D are not.
    // Edge indices follow the order of the edge calls: 0 goes to B, 1 goes to D and 2 goes to L.
    builder.process("P0", {{"A"}, {"B", true}, {"L", true}, {"D"}});
    builder.edge(0, 0, 1, "toCommitted");
    builder.edge(0, 0, 3, "toNormal");
    builder.edge(0, 0, 2, "toLoopEntry");
    system = builder.build();
    // L is marked as a loop entry after build, on the built system.
    system->getProcess(0)->getLocation(2)->loopEntry = true;
    SuccessorProbe probe;
    // No transition stage is used here. Each pair is given its single edge directly.
    successors.setProperty(SYSTEM, system.get());
    successors.connect(&probe);

    struct Case {
        int32_t mode;
        int edge;
        uint32_t flag;
    };
    // Mode 0 stores every successor. Mode 1 leaves unstored only the committed target that is not
    // a loop entry (edge 0). Mode 2 stores only the loop-entry target (edge 2).
    const Case cases[] = {
        {0, 0, 1}, {0, 1, 1}, {0, 2, 1}, {1, 0, 0}, {1, 1, 1},
        {1, 2, 1}, {2, 0, 0}, {2, 1, 0}, {2, 2, 1},
    };
    for (const Case& c : cases) {
        int32_t mode = c.mode;
        successors.setProperty(SPACEOPT, &mode);
        const Edge* edges[2] = {system->getProcess(0)->getEdges()[c.edge].get(), nullptr};
        SuccessorPair pair(state({0}), ConstEdgeArray(edges));
        ASSERT_TRUE(successors.receive(&pair));
        EXPECT_EQ(probe.storeFlags.back(), c.flag) << "mode " << c.mode << " edge " << c.edge;
    }
}

// Three self-loops give three transitions from one source. The copy stage passes each transition
// on only when the next one arrives. The first two are passed with copies, and the last is passed
// with the source itself, so nothing remains pending.
TEST_F(Successors, LazyCopyHandsOnEachTransitionOneLateWithTheSourceLast)
{
    addClocks({});
    builder.process("P0", {{"A"}});
    builder.edge(0, 0, 0, "t1");
    builder.edge(0, 0, 0, "t2");
    builder.edge(0, 0, 0, "t3");
    system = builder.build();
    transitions.setProperty(SYSTEM, system.get());
    transitions.initialise();
    Recorder recorder(builder);
    transitions.connect(&copies);
    copies.connect(&recorder);

    SymbolicState* source = state({0});
    EXPECT_TRUE(transitions.receive(source));
    EXPECT_EQ(recorder.transitions, (std::vector<std::string>{"t1", "t2", "t3"}));
    ASSERT_EQ(recorder.states.size(), 3u);
    EXPECT_NE(recorder.states[0], source);
    EXPECT_NE(recorder.states[1], source);
    EXPECT_EQ(recorder.states[2], source);
    EXPECT_TRUE(copies.getPending().empty());

    // Only the end mark: the state goes back to the pool, nothing is passed.
    size_t pooled = system->pooledStates();
    // A pair with an empty edge array is the end mark.
    SuccessorPair end(state({0}), emptyEdgeArray);
    // The end mark is answered true but not passed on, so the recorder still holds only the three
    // transitions.
    EXPECT_TRUE(copies.receive(&end));
    EXPECT_EQ(recorder.transitions.size(), 3u);
    EXPECT_EQ(system->pooledStates(), pooled);  // taken from the pool and given back
}

class Delay : public ExplorationTest {
protected:
    void SetUp() override
    {
        ExplorationTest::SetUp();
        addClocks({"x"});
        // The third field marks U urgent, and the second marks C committed. Every location gets
        // the invariant x <= 5 in the loop below.
        builder.process("P0", {{"A"}, {"U", false, true}, {"C", true}});
        system = builder.build();
        for (int l = 0; l < 3; ++l) {
            system->getProcess(0)->getLocation(l)->setInvariant(clockExpr(1, 0, 5), "x <= 5");
        }
    }
};

TEST_F(Delay, DelaysOnlyWhereTimeMayPassAndAlwaysEnforcesInvariants)
{
    struct Case {
        const char* name;
        int location;
        int32_t upper;  // upper bound of x before
        int32_t lower;  // lower bound of x before
        bool passed;
        raw_t expectedUpper;
    };
    const Case cases[] = {
        {"normal location: delayed, then cut by the invariant", 0, 2, 0, true, dbmRawLe(5)},
        {"urgent location: not delayed", 1, 2, 0, true, dbmRawLe(2)},
        {"committed location: not delayed", 2, 2, 0, true, dbmRawLe(2)},
        {"invariant violated after the delay", 0, 9, 7, false, 0},
        {"invariant violated without delay", 1, 9, 7, false, 0},
    };
    for (const Case& c : cases) {
        DelayFilter delay;
        Recorder recorder(builder);
        delay.connect(&recorder);
        // The two constraints are x <= upper and -x <= -lower, that is, lower <= x <= upper.
        SymbolicState* s = state({c.location}, {DbmConstraint{1, 0, dbmRawLe(c.upper)},
                                                DbmConstraint{0, 1, dbmRawLe(-c.lower)}});
        size_t pooled = system->pooledStates();
        SuccessorPair pair(s, emptyEdgeArray);
        // Delay lifts the upper bound of x only at the normal location; the invariant then cuts
        // it, from 2 to 5. On x in [7, 9] the invariant empties the zone at every location. The
        // stage then answers false and gives the state back to the pool.
        EXPECT_EQ(delay.receive(&pair), c.passed) << c.name;
        if (c.passed) {
            ASSERT_EQ(recorder.zones.size(), 1u) << c.name;
            EXPECT_EQ(bound(recorder.zones[0], 2, 1, 0), c.expectedUpper) << c.name;
        } else {
            EXPECT_TRUE(recorder.zones.empty()) << c.name;
            EXPECT_EQ(system->pooledStates(), pooled + 1) << c.name;
        }
    }
}

// A priced delay of a state at the normal location A throws Bug. The pool count shows the state
// was given back before the throw.
TEST_F(Delay, PricedDelayOfADelayableStateFailsAndGivesTheStateBack)
{
    PricedDelayFilter delay;
    Recorder recorder(builder);
    delay.connect(&recorder);
    size_t pooled = system->pooledStates();
    SuccessorPair pair(state({0}), emptyEdgeArray);
    EXPECT_THROW(delay.receive(&pair), Bug);
    EXPECT_EQ(system->pooledStates(), pooled + 1);

    // At the urgent location U no delay is possible, so the priced delay stage passes the state
    // on.
    SuccessorPair urgent(state({1}), emptyEdgeArray);
    EXPECT_TRUE(delay.receive(&urgent));
    EXPECT_EQ(recorder.transitions.size(), 1u);
}

TEST_F(Delay, QueryPassesTheStateOncePerHoldingDisjunctWithItsOwnZone)
{
    QueryFilter query;
    StateRecorder recorder;
    query.connect(&recorder);
    // x <= 5 or x >= 3, on 0 <= x <= 10
    TCTLExpressionRef formula(new OrExpr(clockExpr(1, 0, 5), clockExpr(0, 1, -3)));
    query.setProperty(EXPRESSION, formula.get());
    // The disjunction compiles into two conjunctions, one per disjunct.
    ASSERT_EQ(query.getConjunctions().size(), 2u);

    SymbolicState* s = state({0}, {DbmConstraint{1, 0, dbmRawLe(10)}});
    size_t pooled = system->pooledStates();
    // The state is tested against each conjunction in turn, and each holding disjunct gets its own
    // cut zone. On 0 <= x <= 10 this gives [0, 5] and [3, 10]. Afterwards the state itself goes
    // back to the pool.
    EXPECT_TRUE(query.receive(s));
    ASSERT_EQ(recorder.zones.size(), 2u);
    EXPECT_EQ(bound(recorder.zones[0], 2, 1, 0), dbmRawLe(5));
    EXPECT_EQ(bound(recorder.zones[0], 2, 0, 1), dbmRawLe(0));
    EXPECT_EQ(bound(recorder.zones[1], 2, 1, 0), dbmRawLe(10));  // restored, then cut
    EXPECT_EQ(bound(recorder.zones[1], 2, 0, 1), dbmRawLe(-3));
    EXPECT_EQ(system->pooledStates(), pooled + 1);

    // Only the second disjunct holds on 7 <= x <= 10.
    recorder.zones.clear();
    // On [7, 10], x <= 5 leaves the zone empty, so only x >= 3 passes a zone.
    EXPECT_TRUE(query.receive(
        state({0}, {DbmConstraint{1, 0, dbmRawLe(10)}, DbmConstraint{0, 1, dbmRawLe(-7)}})));
    ASSERT_EQ(recorder.zones.size(), 1u);
    EXPECT_EQ(bound(recorder.zones[0], 2, 0, 1), dbmRawLe(-7));
}

TEST_F(Delay, QueryWithoutFormulaPassesNothing)
{
    QueryFilter query;
    StateRecorder recorder;
    query.connect(&recorder);
    SymbolicState* s = state({0});
    size_t pooled = system->pooledStates();
    // Without an expression the stage still answers true, but passes nothing and gives the state
    // back.
    EXPECT_TRUE(query.receive(s));
    EXPECT_TRUE(recorder.states.empty());
    EXPECT_EQ(system->pooledStates(), pooled + 1);
}

TEST_F(Delay, PairToStateHandsOnTheState)
{
    SuccessorToSymbolicStateFilter toState;
    StateRecorder recorder;
    toState.connect(&recorder);
    SymbolicState* s = state({0});
    SuccessorPair pair(s, emptyEdgeArray);
    EXPECT_TRUE(toState.receive(&pair));
    ASSERT_EQ(recorder.states.size(), 1u);
    EXPECT_EQ(recorder.states[0], s);
    // The recorder keeps the same pointer it was handed, so the test releases the state itself.
    s->release();
}

// The urgency test that decides whether time may pass, against a brute-force
// reading of its definition: some urgent broadcast sender enabled, or two
// different processes with enabled edges whose codes on an urgent binary
// channel add up to 0. Channels 1 and 65 (and 2 and 66) share a bit of the
// folded channel sets, and several partners meet one first location.
class Urgency : public ExplorationTest {
protected:
    void SetUp() override
    {
        ExplorationTest::SetUp();
        addClocks({});
    }
};

TEST_F(Urgency, UrgentSynchronisationAgainstBruteForce)
{
    // Channel codes 3 and 66 are not urgent, while 7, 14 and 70 are urgent broadcasts. For
    // example, an enabled sender on 70 alone makes the state urgent. An edge on 3 never counts,
    // whatever its partners.
    const int32_t used[] = {1, 2, 3, 7, 14, 64, 65, 66, 70};
    auto urgent = [](int32_t c) { return c != 3 && c != 66; };
    auto broadcast = [](int32_t c) { return c == 7 || c == 14 || c == 70; };
    for (int32_t c = 1; c <= 70; ++c) {
        ChannelInfo::add(urgent(c), broadcast(c), "c" + std::to_string(c), 0);
    }
    // The fixed seed makes the networks and the 400 trials the same on every run.
    std::mt19937 random(40);
    struct Spec {
        int process;
        int from;
        int32_t sync;
    };
    std::vector<Spec> specs;
    std::vector<char> enabled;
    const int processes = 5;
    const int locations = 3;
    for (int p = 0; p < processes; ++p) {
        builder.process("P" + std::to_string(p), {{"A"}, {"B"}, {"C"}});
        for (int l = 0; l < locations; ++l) {
            const int edges = static_cast<int>(random() % 5);
            for (int k = 0; k < edges; ++k) {
                // The sign picks sender (positive) or receiver (negative). About one edge in six
                // instead gets code 0, which means no synchronisation.
                int32_t sync = used[random() % 9] * (random() % 2 == 0 ? 1 : -1);
                if (random() % 6 == 0) {
                    sync = 0;
                }
                const size_t index = specs.size();
                specs.push_back(Spec{p, l, sync});
                builder.edge(p, l, l, "e" + std::to_string(index), sync,
                             [&enabled, index](PublicState*) { return enabled[index] ? 1 : 0; });
            }
        }
    }
    // The vector is sized only after all edges exist, before any guard is evaluated.
    enabled.assign(specs.size(), 1);
    system = builder.build();

    for (int trial = 0; trial < 400; ++trial) {
        int at[processes];
        for (int& l : at) {
            l = static_cast<int>(random() % locations);
        }
        for (char& e : enabled) {
            // About two edges in three are enabled in each trial.
            e = random() % 3 != 0;
        }
        bool expected = false;
        // The brute-force check only looks at enabled edges with an urgent code at their process's
        // current location. A broadcast counts only as a sender. A binary code needs an enabled
        // partner with the opposite code in a different process, so 1 and -1 in one process do not
        // count.
        for (size_t a = 0; a < specs.size(); ++a) {
            const Spec& e = specs[a];
            if (at[e.process] != e.from || !enabled[a] || e.sync == 0 ||
                !urgent(std::abs(e.sync))) {
                continue;
            }
            if (broadcast(e.sync)) {
                expected = expected || e.sync > 0;
                continue;
            }
            for (size_t b = 0; b < specs.size(); ++b) {
                const Spec& f = specs[b];
                expected = expected || (f.process != e.process && at[f.process] == f.from &&
                                        enabled[b] && f.sync == -e.sync);
            }
        }
        SymbolicState* s = state({at[0], at[1], at[2], at[3], at[4]});
        EXPECT_EQ(s->hasEnabledUrgentEdge(), expected) << "trial " << trial;
        s->release();
    }
}

}  // namespace

namespace {

// Records the zone of each successor and releases it.
class ZoneProbe : public pipeline::Sink<SuccessorPair> {
public:
    // The zone is copied as its full dimension-by-dimension matrix, and the state is then
    // released.
    bool receive(SuccessorPair* pair) override
    {
        const ZoneBlock* zone = pair->first->getZone();
        zones.emplace_back(zone->getMatrix(),
                           zone->getMatrix() + zone->getDimension() * zone->getDimension());
        pair->first->release();
        return true;
    }
    std::vector<std::vector<raw_t>> zones;
};

TEST_F(Successors, GuardResetDelayAndInvariantWorkedByHand)
{
    // P0: A (x <= 5) --(x >= 2; x := 0)--> B (x <= 3), clocks x and y, from
    // the delayed initial zone 0 <= x = y <= 5. The successor: x in [0, 3],
    // y in [2, 8], y - x in [2, 5].
    addClocks({"x", "y"});
    builder.process("P0", {{"A"}, {"B"}});
    // The guard clockExpr(0, 1, -2) means 0 - x <= -2, that is, x >= 2. The update reset(1, 0)
    // sets clock 1 (x) to 0.
    builder.edge(0, 0, 1, "go", 0, nullptr, clockExpr(0, 1, -2), [](PublicState* s) {
        s->reset(1, 0);
        return 0;
    });
    system = builder.build();
    system->getProcess(0)->getLocation(0)->setInvariant(clockExpr(1, 0, 5), "x <= 5");
    system->getProcess(0)->getLocation(1)->setInvariant(clockExpr(1, 0, 3), "x <= 3");
    DelayFilter delay;
    ZoneProbe probe;
    // The delay stage is the chain's end sink, so every successor is delayed and cut by B's
    // invariant before it reaches the probe.
    chain(&delay);
    delay.connect(&probe);

    SymbolicState* source = system->getInitialState();
    // The initial state is delayed and then cut by A's invariant, giving 0 <= x = y <= 5 before it
    // enters the chain.
    source->delay();
    ASSERT_TRUE(source->checkInvariants());
    transitions.receive(source);
    ASSERT_EQ(probe.zones.size(), 1u);
    const std::vector<raw_t>& z = probe.zones[0];
    struct Entry {
        uint32_t i, j;
        raw_t expected;
    };
    // Trace of the result: the guard gives 2 <= x = y <= 5; the reset gives x = 0 with y in [2,
    // 5]; the delay keeps y - x in [2, 5]; the invariant x <= 3 bounds y by 3 + 5 = 8.
    const Entry entries[] = {
        {1, 0, dbmRawLe(3)},  {0, 1, dbmRawLe(0)}, {2, 0, dbmRawLe(8)},
        {0, 2, dbmRawLe(-2)}, {2, 1, dbmRawLe(5)}, {1, 2, dbmRawLe(-2)},
    };
    for (const Entry& e : entries) {
        EXPECT_EQ(bound(z, 3, e.i, e.j), e.expected) << "x" << e.i << " - x" << e.j;
    }
}

}  // namespace
