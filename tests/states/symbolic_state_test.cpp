// Symbolic states and the system on a hand-built two-process network.
#include <new>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "network_fixture.h"
#include "states/edge.h"
#include "states/errors.h"
#include "states/location.h"
#include "states/process.h"
#include "states/symbolic_state.h"
#include "states/system.h"

namespace {

using namespace network_test;

// A zone rebuilt from written constraints.
struct Block {
    // Creates a square zone of dimension d; the fixture always passes 3, for the reference clock
    // t(0) and the clocks x and y.
    explicit Block(uint32_t d) : zone(ZoneBlock::create(d, true)) {}
    // The Block owns its zone and hands it back when the Block leaves scope, so the zone must not
    // be used after that.
    ~Block() { ZoneBlock::destroy(zone); }
    // Writes the bound raw on the difference clock i minus clock j. Entries with i == j are
    // skipped, which lets a full written form, diagonal included, be fed back in unchanged. An
    // emptied zone is not reported here; callers that must detect emptiness call dbmConstrain
    // themselves.
    void add(uint32_t i, uint32_t j, raw_t raw)
    {
        if (i != j) {
            dbmConstrain(zone->getMatrix(), zone->getDimension(), i, j, raw);
        }
    }
    ZoneBlock* zone;
};

// Two processes over the clocks x (1) and y (2), the integers i and j and the
// meta variables m and #depth:
//
//   P: A --(x >= 4, i < 10; a!; i := i + 1, x := 0)--> B --> C (committed)
//   Q: D (invariant x <= 5) --(a?; y := 0)--> E (urgent)
//
// Channel a (number 1) is urgent.
class TwoProcesses : public NetworkTest {
protected:
    void SetUp() override
    {
        NetworkTest::SetUp();
        // Clock 0 is the reference clock t(0), so x gets index 1 and y index 2, matching the 3 by
        // 3 zones used throughout.
        for (const char* name : {"t(0)", "x", "y"}) {
            ClockInfo::add(name);
        }
        // The last argument is the initial value: the initial state is checked to hold j = 2 and m
        // = 7.
        VariableInfo::integers().add("i", 0, 10, 0);
        VariableInfo::integers().add("j", -5, 5, 2);
        VariableInfo::metas().add("m", 0, 100, 7);
        ChannelInfo::add(true, false, "a", 0);

        system = base::Ref<System>(new System(5));
        // The first arguments, 3 and 2, match the number of locations each process is given below.
        p = ProcessRef(new Process(3, "P"));
        q = ProcessRef(new Process(2, "Q"));
        system->addProcess(p);
        system->addProcess(q);
        // The two flags are committed and urgent, in that order: C sets the first and E the
        // second, as the urgency test checks.
        a = system->addLocation(0, 0, "A", false, false);
        b = system->addLocation(0, 1, "B", false, false);
        c = system->addLocation(0, 2, "C", true, false);
        d = system->addLocation(1, 0, "D", false, false);
        e = system->addLocation(1, 1, "E", false, true);
        // clockBound(1, 0, 5, false) bounds x - t(0) by a non-strict 5, so it reads x <= 5.
        d->setInvariant(clocks({clockBound(1, 0, 5, false)}), "x <= 5");
        p->setLocation(0, a);
        p->setLocation(1, b);
        p->setLocation(2, c);
        q->setLocation(0, d);
        q->setLocation(1, e);

        send = EdgeRef(new Edge());
        send->setSource(a);
        send->setDestination(b);
        // clockBound(0, 1, -4, false) is t(0) - x <= -4, that is x >= 4. The integer part i < 10
        // is a separate expression from the clock part.
        send->setGuard(lambda([](PublicState* s) { return s->getIntegers()[0] < 10; }),
                       clocks({clockBound(0, 1, -4, false)}), "x >= 4 && i < 10");
        send->setUpdate(lambda([](PublicState* s) {
                            s->getIntegers()[0] += 1;
                            // reset(1, 0) sets clock x to 0; the return value 0 of the update is
                            // not used by the tests.
                            s->reset(1, 0);
                            return 0;
                        }),
                        "i := i + 1, x := 0");
        // The sender uses channel 1 and the receiver below uses -1; both name the same channel a.
        send->setSync(constant(1), {1}, "a!");
        EdgeRef toC(new Edge());
        toC->setSource(b);
        toC->setDestination(c);
        toC->setGuard(constant(1), nullptr, "");
        toC->setSync(constant(0), {}, "tau");
        // Gives toC the position it holds in P's edge list {send, toC}.
        toC->number = 1;
        p->setEdges({send, toC});
        p->initial = a;

        receive = EdgeRef(new Edge());
        receive->setSource(d);
        receive->setDestination(e);
        receive->setGuard(constant(1), nullptr, "");
        receive->setUpdate(lambda([](PublicState* s) {
                               s->reset(2, 0);
                               return 0;
                           }),
                           "y := 0");
        receive->setSync(constant(-1), {-1}, "a?");
        q->setEdges({receive});
        q->initial = d;
        // Runs after every process has its locations, edges and initial location.
        system->prepareProcesses();
    }

    void TearDown() override
    {
        system.reset();
        NetworkTest::TearDown();
    }

    // The state with P in pLocation, Q in qLocation, the zone of the bounds
    // and i = value.
    SymbolicState* state(Location* pLocation, Location* qLocation,
                         std::initializer_list<DbmConstraint> bounds, int32_t value = 0)
    {
        SymbolicState* s = system->allocateState();
        s->setLocation(0, pLocation);
        s->setLocation(1, qLocation);
        // Starts from the unconstrained zone over the three clocks, so only the listed bounds
        // narrow it.
        dbmInit(s->getZone()->getMatrix(), 3);
        for (const DbmConstraint& bound : bounds) {
            // Each bound must leave the zone non-empty, otherwise the test records a failure at
            // this point.
            EXPECT_TRUE(s->constrain(&bound, 1));
        }
        // Fills every variable with its declared initial value (j = 2, m = 7). Only i is then
        // overridden.
        VariableInfo::integers().writeInitialValues(*s->getIntegerVector());
        VariableInfo::metas().writeInitialValues(*s->getMetaVector());
        s->getIntegers()[0] = value;
        return s;
    }

    // minimalGraph chooses between the full matrix form and the minimal form of the zone.
    static std::string text(const SymbolicState* s, bool minimalGraph)
    {
        std::ostringstream out;
        s->write(out, minimalGraph);
        return out.str();
    }

    base::Ref<System> system;
    ProcessRef p, q;
    Location *a, *b, *c, *d, *e;
    EdgeRef send, receive;
};

TEST_F(TwoProcesses, InitialStateAndItsText)
{
    SymbolicState* initial = system->getInitialState();
    EXPECT_TRUE(initial->isValid());
    EXPECT_EQ(initial->location(0), a);
    EXPECT_EQ(initial->location(1), d);
    EXPECT_EQ(initial->getStoreFlag(), 0u);
    EXPECT_EQ(initial->getTraceIndex(), -1);
    EXPECT_EQ(initial->getIntegers()[1], 2);
    EXPECT_EQ(initial->getMetas()[0], 7);
    // The initial zone is the single point where every clock is 0, so all 9 entries are <= 0.
    for (uint32_t k = 0; k < 9; ++k) {
        EXPECT_EQ(initial->getZone()->getMatrix()[k], dbmLeZero) << k;
    }
    // Every entry of the all-zero zone is <= 0, written as raw XOR 1 = 0.
    std::string expected = "0\n0\n.\n";
    // The full form writes every pair i, j, the diagonal included, as i, j, the written value and
    // a closing dot.
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            expected += std::to_string(i) + "\n" + std::to_string(j) + "\n0\n.\n";
        }
    }
    // A dot ends the zone. Then come i = 0, j = 2 and m = 7, closed by a final dot.
    expected += ".\n0\n2\n7\n.\n";
    EXPECT_EQ(text(initial, false), expected);
    initial->release();
}

TEST_F(TwoProcesses, TextOfBoundsStrictnessAndHiddenParts)
{
    // x <= 5 is written 10, y < 3 is written 7 (2*3 + 1), x >= 1 (raw -1) as -2.
    SymbolicState* s = state(
        b, e, {clockBound(1, 0, 5, false), clockBound(2, 0, 3, true), clockBound(0, 1, -1, false)},
        4);
    // Adding #depth changes the state layout, so s, allocated before, lacks the slot. A fresh
    // state is allocated and given s's zone.
    VariableInfo::metas().add("#depth", 0, 2147483647, 0);
    SymbolicState* withDepth = system->allocateState();  // the new layout
    withDepth->setLocation(0, b);
    withDepth->setLocation(1, e);
    withDepth->getZone()->copyBounds(s->getZone());
    withDepth->getIntegers()[0] = 4;
    withDepth->getIntegers()[1] = -3;
    withDepth->getMetas()[0] = 9;
    withDepth->getMetas()[1] = 12;
    const std::string all = text(withDepth, false);
    EXPECT_NE(all.find("1\n0\n10\n.\n"), std::string::npos) << all;
    EXPECT_NE(all.find("2\n0\n7\n.\n"), std::string::npos) << all;
    EXPECT_NE(all.find("0\n1\n-2\n.\n"), std::string::npos) << all;
    // Locations B (1) and E (1); values 4 and -3; meta m but not #depth.
    EXPECT_EQ(all.substr(0, 6), "1\n1\n.\n");
    // The last 11 characters cover ".\n", "4\n", "-3\n", "9\n" and ".\n": 2+2+3+2+2. The value 12
    // of #depth does not appear.
    EXPECT_EQ(all.substr(all.size() - 11), ".\n4\n-3\n9\n.\n");

    // The hidden clock y is left out of both forms.
    hiddenClockIndex = 2;
    // The check runs over the full and the minimal form, and in each the bound on x is still
    // written.
    for (bool minimal : {false, true}) {
        const std::string hidden = text(withDepth, minimal);
        EXPECT_EQ(hidden.find("\n2\n"), std::string::npos) << hidden;
        EXPECT_NE(hidden.find("1\n0\n10\n.\n"), std::string::npos) << hidden;
    }
    s->release();
    withDepth->release();
}

TEST_F(TwoProcesses, WrittenFormOfOneClock)
{
    // One process in its location number 4, no variables, the clock x = 0.
    NetworkTest::clearTables();
    ClockInfo::add("t(0)");
    ClockInfo::add("x");
    base::Ref<System> single(new System(5));
    ProcessRef process(new Process(5, "P"));
    single->addProcess(process);
    Location* fifth = nullptr;
    for (int k = 0; k < 5; ++k) {
        fifth = single->addLocation(0, k, "l", false, false);
        process->setLocation(k, fifth);
    }
    process->initial = fifth;
    SymbolicState* s = single->getInitialState();
    // Location 4, a dot, then all four entries (0,0), (0,1), (1,0), (1,1) written as 0. A dot ends
    // the zone and another ends the empty variables.
    EXPECT_EQ(text(s, false), "4\n.\n0\n0\n0\n.\n0\n1\n0\n.\n1\n0\n0\n.\n1\n1\n0\n.\n.\n.\n");
    // The minimal form drops the diagonal but keeps both x <= 0 and x >= 0, since together they
    // pin x to 0.
    EXPECT_EQ(text(s, true), "4\n.\n0\n1\n0\n.\n1\n0\n0\n.\n.\n.\n");
    s->release();
}

TEST_F(TwoProcesses, InvariantsOfTheInitialState)
{
    // D's invariant x <= 5 holds at 0; made strict x > 0 it fails, and the
    // state goes back to the pool.
    SymbolicState* initial = system->getInitialState();
    // Entry (1, 0) is the upper bound of x, here <= 0 at the start.
    EXPECT_EQ(initial->getZone()->get(1, 0), dbmLeZero);
    initial->release();
    // The pool size before each failing attempt. An unchanged count shows the state taken for the
    // attempt went back.
    const size_t pooled = system->pooledStates();
    // t(0) - x < 0 means x > 0, which the initial point x = 0 cannot meet.
    d->setInvariant(clocks({clockBound(0, 1, 0, true)}), "x > 0");
    EXPECT_THROW(system->getInitialState(), InitialStateUndefinedException);
    EXPECT_EQ(system->pooledStates(), pooled);

    // An invariant that cannot be evaluated passes its error on, and the state
    // is back in the pool too.
    class Failing : public ClockFormula {
    public:
        // A clock formula with no bounds whose evaluation always throws, to test the error path of
        // the invariant check.
        Failing() : ClockFormula({}) {}
        bool evaluate(PublicState*) override
        {
            throw CannotEvaluateExpression("Division by zero", 3, 4);
        }
    };
    d->setInvariant(TCTLExpressionRef(new Failing()), "1 / 0");
    EXPECT_THROW(system->getInitialState(), CannotEvaluateExpression);
    EXPECT_EQ(system->pooledStates(), pooled);
}

TEST_F(TwoProcesses, PoolHandsBackTheLastReleased)
{
    SymbolicState* first = state(b, e, {clockBound(1, 0, 3, false)}, 5);
    first->setStoreFlag(1);
    first->setTraceIndex(17);
    // clone copies the store flag and the trace index as well as the zone and the variables.
    SymbolicState* copy = first->clone();
    EXPECT_TRUE(copy->equals(*first));
    EXPECT_EQ(copy->getStoreFlag(), 1u);
    EXPECT_EQ(copy->getTraceIndex(), 17);
    EXPECT_NE(copy, first);

    // copy is released after first, so the pool hands copy out next and first after it: last in,
    // first out.
    first->release();
    copy->release();
    SymbolicState* again = system->allocateState();
    EXPECT_EQ(again, copy);
    // Its old contents come with it.
    EXPECT_EQ(again->location(0), b);
    EXPECT_EQ(again->getIntegers()[0], 5);
    EXPECT_EQ(again->getZone()->get(1, 0), dbmRawLe(3));
    EXPECT_EQ(system->allocateState(), first);
    again->release();
    first->release();

    // cloneDiscrete leaves the zone alone; cloneInto builds in a given block.
    SymbolicState* source = state(c, d, {clockBound(2, 0, 1, true)}, 2);
    source->setTraceIndex(4);
    // cloneDiscrete also carries the trace index, as checked next.
    SymbolicState* discrete = source->cloneDiscrete();
    EXPECT_TRUE(discrete->equalDiscrete(*source));
    EXPECT_EQ(discrete->getTraceIndex(), 4);
    // Rounds up to whole 8-byte words. For example, 100 bytes needs 13 words, which is 104 bytes,
    // in storage aligned for uint64_t.
    std::vector<uint64_t> block((source->sizeInBytes() + 7) / 8);
    // cloneInto builds the copy at the start of the given storage rather than taking a state from
    // the pool.
    SymbolicState* inBlock = source->cloneInto(block.data());
    EXPECT_EQ(static_cast<void*>(inBlock), static_cast<void*>(block.data()));
    EXPECT_TRUE(inBlock->equals(*source));
    EXPECT_TRUE(inBlock->isValid());
    EXPECT_EQ(source->size(), system->stateSize());
    source->release();
    discrete->release();
}

// An owned state goes back to the pool exactly once on every way out that
// does not hand it on, and stays out of it when handed on: each case uses
// one fresh state and tells whether the pool has it back afterwards.
TEST_F(TwoProcesses, OwnedStateReleasesUnlessHandedOn)
{
    struct Case {
        const char* what;
        // use receives a fresh state and sets handedOn when the case passes ownership out of its
        // owner.
        void (*use)(SymbolicState* state, SymbolicState*& handedOn);
        bool released;
    };
    const Case cases[] = {
        {"the owner goes", [](SymbolicState* state, SymbolicState*&) { OwnedState owner(state); },
         true},
        {"handed on", [](SymbolicState* state, SymbolicState*& handedOn) {
             OwnedState owner(state);
             handedOn = owner.handOn();
             EXPECT_FALSE(owner);
         },
         false},
        {"an exception passes the owner", [](SymbolicState* state, SymbolicState*&) {
             try {
                 OwnedState owner(state);
                 throw std::bad_alloc();
             } catch (const std::bad_alloc&) {
             }
         },
         true},
        {"moved to an owner that goes", [](SymbolicState* state, SymbolicState*&) {
             OwnedState first(state);
             OwnedState second(std::move(first));
             EXPECT_FALSE(first);
             EXPECT_EQ(second.get(), state);
         },
         true},
        {"moved into an empty owner, then handed on",
         [](SymbolicState* state, SymbolicState*& handedOn) {
             OwnedState first(state), second;
             second = std::move(first);
             handedOn = second.handOn();
         },
         false},
        {"reset to none", [](SymbolicState* state, SymbolicState*&) {
             OwnedState owner(state);
             owner.reset();
             EXPECT_FALSE(owner);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SymbolicState* state = system->allocateState();
        // Read after the allocation, so a released state shows as exactly one more pooled state.
        const size_t pooled = system->pooledStates();
        SymbolicState* handedOn = nullptr;
        c.use(state, handedOn);
        EXPECT_EQ(system->pooledStates(), pooled + (c.released ? 1 : 0));
        if (c.released) {
            // Last released, first allocated: getting the same pointer back proves it was this
            // state that returned.
            EXPECT_EQ(system->allocateState(), state) << "the pool hands back the last released";
            state->release();
        } else {
            EXPECT_EQ(handedOn, state);
            // A handed-on state is the caller's to release, which keeps the pool count balanced
            // for the next case.
            handedOn->release();
        }
    }

    // An owner given a new state releases the one it held, and a move onto
    // a holding owner releases what that one held.
    SymbolicState* one = system->allocateState();
    SymbolicState* two = system->allocateState();
    SymbolicState* three = system->allocateState();
    const size_t pooled = system->pooledStates();
    {
        OwnedState owner(one);
        // reset(two) releases one, giving the first +1.
        owner.reset(two);
        EXPECT_EQ(system->pooledStates(), pooled + 1);
        OwnedState other(three);
        // The move releases two, which owner held; three moves over and other is left empty.
        owner = std::move(other);
        EXPECT_EQ(system->pooledStates(), pooled + 2);
        EXPECT_EQ(owner.get(), three);
        EXPECT_EQ(owner->getSystem(), system.get());
    }
    // Leaving the block releases three through owner, so one, two and three are all pooled: +3.
    EXPECT_EQ(system->pooledStates(), pooled + 3);
}

// Deleting a state instead of releasing it is an internal error; it cannot
// pass out of a destructor, so it ends the process with its message.
TEST_F(TwoProcesses, DeletingAStateIsABug)
{
    SymbolicState* s = system->allocateState();
    // Deletes through the PublicState interface to show the base pointer reaches the same check.
    PublicState* asInterface = s;
    // The death check runs the delete in a child process, so s is still live here and is released
    // normally.
    EXPECT_DEATH(delete asInterface, "delete called on SymbolicState");
    s->release();
}

TEST_F(TwoProcesses, EqualityIgnoresMetaValues)
{
    SymbolicState* s = state(a, d, {});
    SymbolicState* t = s->clone();
    // Meta values take part in neither equalDiscrete nor equals.
    t->getMetas()[0] = 99;
    EXPECT_TRUE(s->equalDiscrete(*t));
    EXPECT_TRUE(s->equals(*t));
    t->getIntegers()[1] = 1;
    EXPECT_FALSE(s->equalDiscrete(*t));
    t->getIntegers()[1] = s->getIntegers()[1];
    t->setLocation(1, e);
    EXPECT_FALSE(s->equalDiscrete(*t));
    // States in different locations compare as 0, the same result as incomparable zones.
    EXPECT_EQ(s->compare(*t), 0u);
    s->release();
    t->release();
}

TEST_F(TwoProcesses, CompareWithAndWithoutCost)
{
    // The cost is the meta value m: meta values do not make two states
    // discretely different.
    setCostFunction(
        [](const SymbolicState& s) { return const_cast<SymbolicState&>(s).getMetas()[0]; });
    struct Case {
        const char* name;
        int32_t boundA, boundB;  // x <= bound
        int32_t costA, costB;
        uint32_t expected;
    };
    // From the table: 1 when A's zone includes B's and A costs no more, 2 the reverse, 3 when both
    // hold and 0 otherwise. For example, "A includes B, A dearer" gives 0 because A is larger but
    // costs more.
    const Case cases[] = {
        {"equal zones, A cheaper", 5, 5, 3, 5, 1},     {"equal zones, A dearer", 5, 5, 5, 3, 2},
        {"equal zones, equal cost", 5, 5, 4, 4, 3},    {"A includes B, A dearer", 6, 5, 5, 3, 0},
        {"A includes B, A cheaper", 6, 5, 3, 5, 1},    {"A included in B, A dearer", 5, 6, 5, 3, 2},
        {"A included in B, A cheaper", 5, 6, 3, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SymbolicState* sa = state(a, d, {clockBound(1, 0, c.boundA, false)});
        SymbolicState* sb = state(a, d, {clockBound(1, 0, c.boundB, false)});
        sa->getMetas()[0] = c.costA;
        sb->getMetas()[0] = c.costB;
        EXPECT_EQ(sa->compare(*sb), c.expected);
        EXPECT_EQ(sa->getCost(), c.costA);
        sa->release();
        sb->release();
    }
    // Without a cost function the cost is 0 and only zone inclusion decides: x <= 4 includes x <=
    // 3, so large gets 1 and small gets 2.
    setCostFunction(nullptr);
    SymbolicState* small = state(a, d, {clockBound(1, 0, 3, false)});
    SymbolicState* large = state(a, d, {clockBound(1, 0, 4, false)});
    EXPECT_EQ(small->compare(*large), 2u);
    EXPECT_EQ(large->compare(*small), 1u);
    EXPECT_EQ(small->getCost(), 0);
    small->release();
    large->release();
}

TEST_F(TwoProcesses, DelayAndInvariants)
{
    // x <= 2 is an upper bound, so the zone is bounded until delay lifts the upper bounds.
    SymbolicState* s = state(a, d, {clockBound(1, 0, 2, false)});
    EXPECT_FALSE(s->isUnbounded());
    s->delay();
    EXPECT_TRUE(s->isUnbounded());
    // Intersecting with D's x <= 5 puts an upper bound back.
    EXPECT_TRUE(s->checkInvariants());  // D: x <= 5 narrows the zone
    EXPECT_EQ(s->getZone()->get(1, 0), dbmRawLe(5));
    EXPECT_FALSE(s->isUnbounded());
    // x >= 6 cannot meet x <= 5, so the invariant check reports an empty zone.
    SymbolicState* late = state(a, d, {clockBound(0, 1, -6, false)});
    EXPECT_FALSE(late->checkInvariants());
    s->release();
    late->release();
}

TEST_F(TwoProcesses, UrgencyAndCommittedness)
{
    struct Case {
        const char* name;
        Location* pLocation;
        Location* qLocation;
        bool committed, urgentOrCommitted;
    };
    // Only P in C makes a state committed. Q in the urgent E makes it urgent-or-committed too.
    const Case cases[] = {
        {"A D", a, d, false, false},
        {"C D", c, d, true, true},
        {"A E", a, e, false, true},
        {"C E", c, e, true, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SymbolicState* s = state(k.pLocation, k.qLocation, {});
        EXPECT_EQ(s->inCommittedLocation(), k.committed);
        EXPECT_EQ(s->inUrgentOrCommittedLocation(), k.urgentOrCommitted);
        s->release();
    }
}

// A system without processes has states without locations: the location
// queries answer false instead of reading a location that is not there.
TEST_F(TwoProcesses, NoProcessesNoUrgency)
{
    // System(0) has no processes, but the fixture's clocks and variables still exist.
    base::Ref<System> empty(new System(0));
    SymbolicState* s = empty->getInitialState();
    EXPECT_EQ(s->getProcessCount(), 0u);
    EXPECT_FALSE(s->inCommittedLocation());
    EXPECT_FALSE(s->inUrgentOrCommittedLocation());
    EXPECT_FALSE(s->hasEnabledUrgentEdge());
    // With no locations there are no cost rates to add up.
    EXPECT_EQ(s->getCostRate(), 0);
    s->release();
}

TEST_F(TwoProcesses, EnabledUrgentSynchronisation)
{
    // A sends on urgent a when i < 10, D receives: enabled; with i = 10 the
    // sender is disabled; with Q in E there is no receiver.
    SymbolicState* ready = state(a, d, {}, 0);
    EXPECT_TRUE(ready->hasEnabledUrgentEdge());
    // i = 10 fails the integer guard i < 10 of send.
    SymbolicState* blocked = state(a, d, {}, 10);
    EXPECT_FALSE(blocked->hasEnabledUrgentEdge());
    // Q in E has no edge that receives on a, so send has no partner.
    SymbolicState* alone = state(a, e, {}, 0);
    EXPECT_FALSE(alone->hasEnabledUrgentEdge());
    // Clock guards are not considered: x >= 4 does not hold at x = 0.
    SymbolicState* atZero = state(a, d, {clockBound(1, 0, 0, false)}, 0);
    // Only the integer guard is checked: isEnabled passes while applyGuard, the clock part, fails
    // at x = 0.
    EXPECT_TRUE(atZero->hasEnabledUrgentEdge());
    EXPECT_TRUE(send->isEnabled(atZero));
    EXPECT_FALSE(send->applyGuard(atZero));
    atZero->release();
    // Without urgent channels nothing is looked at.
    ChannelInfo::urgentCount = 0;
    EXPECT_FALSE(ready->hasEnabledUrgentEdge());
    ready->release();
    blocked->release();
    alone->release();
}

TEST_F(TwoProcesses, LoopEntriesOfATransition)
{
    // P: A -> B -> C has no cycle; mark B as a loop entry by hand.
    SymbolicState* s = state(b, d, {});
    const Edge* none[] = {nullptr};
    const Edge* sendOnly[] = {send.get(), nullptr};
    const Edge* both[] = {send.get(), receive.get(), nullptr};
    // A default-built edge array and one holding only the terminator both count as not avoiding
    // loop entries.
    EXPECT_FALSE(s->avoidsLoopEntries(ConstEdgeArray()));
    EXPECT_FALSE(s->avoidsLoopEntries(ConstEdgeArray(none)));
    EXPECT_TRUE(s->avoidsLoopEntries(ConstEdgeArray(both)));
    b->loopEntry = true;
    // send ends in B, now a loop entry, so this transition no longer avoids one.
    EXPECT_FALSE(s->avoidsLoopEntries(ConstEdgeArray(sendOnly)));
    b->loopEntry = false;
    s->release();
}

TEST_F(TwoProcesses, CostRateAndPricedDelay)
{
    // A's rate is 3 and D's rate is j, initially 2, so the state in A and D has rate 3 + 2 = 5.
    a->setCostRate(constant(3));
    d->setCostRate(lambda([](PublicState* s) { return s->getIntegers()[1]; }));
    SymbolicState* s = state(a, d, {});
    EXPECT_EQ(s->getCostRate(), 3 + 2);
    SymbolicState* noRate = state(b, d, {});  // B has none: counts 0
    EXPECT_EQ(noRate->getCostRate(), 2);
    try {
        s->delayPriced(1, nullptr);
        FAIL();
    } catch (const Bug& bug) {
        EXPECT_STREQ(bug.what(), "Not implemented");
    }
    s->release();
    noRate->release();
}

TEST_F(TwoProcesses, EdgeEvaluationAndResets)
{
    // x >= 4 and i = 3, so both the integer guard and the clock guard of send hold.
    SymbolicState* s = state(a, d, {clockBound(0, 1, -4, false)}, 3);
    EXPECT_TRUE(send->isEnabled(s));
    EXPECT_TRUE(send->applyGuard(s));

    // One slot per clock, with -1 meaning not reset. computeResets fills in 0 for x at index 1 and
    // leaves the rest.
    std::vector<int32_t> resets(3, -1);
    std::vector<float> resetsF(3, -1.0f);
    send->computeResets(s, resets);
    send->computeResets(s, resetsF);
    EXPECT_EQ(resets, (std::vector<int32_t>{-1, 0, -1}));
    EXPECT_EQ(resetsF, (std::vector<float>{-1.0f, 0.0f, -1.0f}));
    EXPECT_EQ(s->getIntegers()[0], 3);  // the state's values are not touched
    EXPECT_EQ(s->getZone()->get(0, 1), dbmRawLe(-4));

    // Unlike computeResets, applyUpdate changes the state: i goes from 3 to 4 and x is set to 0.
    send->applyUpdate(s);
    EXPECT_EQ(s->getIntegers()[0], 4);
    EXPECT_EQ(s->getZone()->get(1, 0), dbmLeZero);  // x reset to 0

    // Without an update nothing happens.
    EdgeRef plain(new Edge());
    // An edge with no update changes neither the state nor the reset vector, which keeps its
    // earlier contents.
    plain->applyUpdate(s);
    plain->computeResets(s, resets);
    EXPECT_EQ(resets, (std::vector<int32_t>{-1, 0, -1}));
    s->release();
}

TEST_F(TwoProcesses, BeforeAndAfterUpdatesChain)
{
    std::vector<int> order;
    // Each recorded expression appends its tag when evaluated and returns it, which shows both the
    // order and the value of a chain.
    auto record = [&order](int tag) {
        return lambda([&order, tag](PublicState*) {
            order.push_back(tag);
            return tag;
        });
    };
    EXPECT_EQ(system->getBeforeUpdate().get(), nullptr);
    ExpressionRef b1 = record(1);
    system->addBeforeUpdate(b1);
    EXPECT_EQ(system->getBeforeUpdate(), b1);
    system->addBeforeUpdate(record(2));
    // The second before-update is chained after the first: evaluating runs 1 then 2 and yields the
    // last value, 2.
    EXPECT_EQ(system->getBeforeUpdate()->evaluate(nullptr), 2);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));

    ExpressionRef after = record(3);
    system->addAfterUpdate(after);
    // Adds the meta #depth as index 1 with an upper bound of 2147483647, and makes the
    // after-update a comma of the old one and an increment of #depth.
    system->addDepthCounter();
    const int32_t depth = VariableInfo::metas().indexOf("#depth");
    ASSERT_EQ(depth, 1);
    EXPECT_EQ(VariableInfo::metas()[1].upper, 2147483647);
    auto* comma = dynamic_cast<CommaExpression*>(system->getAfterUpdate().get());
    ASSERT_NE(comma, nullptr);
    EXPECT_EQ(&comma->getFirst(), after.get());
    EXPECT_NE(dynamic_cast<IncrementMeta*>(&comma->getSecond()), nullptr);
    // The second call finds #depth already present and leaves both the meta table and the
    // expression as they are.
    system->addDepthCounter();  // a second time adds nothing
    EXPECT_EQ(system->getAfterUpdate().get(), comma);
    EXPECT_EQ(VariableInfo::metas().size(), 2u);

    // The depth counter counts in the state and is not written.
    SymbolicState* s = system->getInitialState();
    // Evaluating the after-update increments #depth from 0 to 1 in this state, and also appends
    // tag 3.
    system->getAfterUpdate()->evaluate(s);
    EXPECT_EQ(s->getMetas()[depth], 1);
    const std::string written = [&] {
        std::ostringstream out;
        s->write(out, false);
        return out.str();
    }();
    // The written form ends with i = 0, j = 2 and m = 7 only, so #depth is left out whatever its
    // value.
    EXPECT_EQ(written.substr(written.size() - 10), ".\n0\n2\n7\n.\n");
    s->release();
}

TEST_F(TwoProcesses, InitialHookRunsOnEveryInitialState)
{
    int runs = 0;
    // The hook runs after the variables get their initial values, since the 6 it writes into i
    // survives.
    system->setInitialHook(lambda([&runs](PublicState* s) {
        ++runs;
        s->getIntegers()[0] = 6;
        return 0;
    }));
    SymbolicState* s = system->getInitialState();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(s->getIntegers()[0], 6);
    s->release();
}

TEST_F(TwoProcesses, PrintForms)
{
    SymbolicState* s = state(b, e, {clockBound(1, 0, 5, false)}, 4);
    std::ostringstream locations, full;
    s->printLocations(locations);
    EXPECT_EQ(locations.str(), "( P.B Q.E )\n");
    s->print(full);
    // The zone is printed after closure, which adds x - y <= 5 from x <= 5 and y >= 0.
    EXPECT_EQ(full.str(), "\n( P.B Q.E )\nx<=5, x-y<=5 i=4 j=2  m=7 \n");
    s->release();
}

// Oracle: both written forms of a zone, read back as constraints on the
// initial zone, give the zone again.
TEST_F(TwoProcesses, WrittenZonesReadBack)
{
    // Each row is a zone of three bounds. The last row is the single point where all clocks are 0;
    // its third bound is diagonal.
    const DbmConstraint zones[][3] = {
        {clockBound(1, 0, 5, false), clockBound(2, 1, 2, true), clockBound(0, 2, -1, false)},
        {clockBound(1, 2, 0, false), clockBound(2, 1, 0, false), clockBound(1, 0, 3, true)},
        {clockBound(0, 1, -2, true), clockBound(0, 2, -2, true), clockBound(2, 0, 9, false)},
        {clockBound(1, 0, 0, false), clockBound(2, 0, 0, false), clockBound(0, 0, 0, false)},
    };
    for (const auto& bounds : zones) {
        SymbolicState* s = state(a, d, {bounds[0], bounds[1], bounds[2]});
        for (bool minimal : {false, true}) {
            SCOPED_TRACE(minimal);
            std::istringstream in(text(s, minimal));
            std::string line;
            // Skips the two location lines of P and Q and checks the dot that ends them.
            std::getline(in, line);
            std::getline(in, line);
            std::getline(in, line);
            ASSERT_EQ(line, ".");
            Block rebuilt(3);
            // Reads entries of i, j, written value and dot until the dot that ends the zone.
            while (std::getline(in, line) && line != ".") {
                std::string j, raw, end;
                std::getline(in, j);
                std::getline(in, raw);
                std::getline(in, end);
                ASSERT_EQ(end, ".");
                // XOR 1 undoes the written form. For example, written 10 gives raw 11, the bound x
                // <= 5 in the fixture's own numbers.
                rebuilt.add(std::stoul(line), std::stoul(j), std::stoi(raw) ^ 1);
            }
            // Block adds each bound through dbmConstrain, so the rebuilt zone compares equal to
            // the state's zone in either form.
            EXPECT_TRUE(rebuilt.zone->equals(s->getZone()));
        }
        s->release();
    }
}

// An edge of P from B to C with the given guard formula and clock resets.
EdgeRef resetting(Location* from, Location* to, TCTLExpressionRef guard,
                  std::vector<std::pair<uint32_t, int32_t>> resets)
{
    EdgeRef edge(new Edge());
    edge->setSource(from);
    edge->setDestination(to);
    // The integer guard is always 1, so only the clock formula can fail.
    edge->setGuard(constant(1), std::move(guard), "");
    // An edge with no resets gets no update at all, which exercises the path where there is
    // nothing to replay.
    if (!resets.empty()) {
        // The resets are captured by value and applied in order, so a later reset of the same
        // clock wins.
        edge->setUpdate(lambda([resets](PublicState* s) {
                            for (const auto& reset : resets) {
                                s->reset(reset.first, reset.second);
                            }
                            return 0;
                        }),
                        "");
    }
    return edge;
}

TEST_F(TwoProcesses, TransitionPreImages)
{
    struct Case {
        const char* name;
        Location* qLocation;  // D has the invariant x <= 5
        std::vector<EdgeRef> edges;
        std::vector<DbmConstraint> target;  // the zone after the transition
        bool nonEmpty;
        std::vector<DbmConstraint> expected;  // the pre-image, when not empty
    };
    // Reading the cases: a reset of x to 0 frees x in the pre-image, keeping only what bounds y.
    // The target x = 2 after resets to 0 and then to 2 is reachable, while x = 0 after them is
    // not. With Q in D, the guard x >= 4 and D's x <= 5 bound x.
    const Case cases[] = {
        {"nothing to replay leaves the zone",
         e,
         {resetting(b, c, nullptr, {})},
         {clockBound(1, 0, 5, false), clockBound(0, 2, -1, true)},
         true,
         {clockBound(1, 0, 5, false), clockBound(0, 2, -1, true)}},
        {"a reset of x frees x",
         e,
         {resetting(b, c, nullptr, {{1, 0}})},
         {clockBound(1, 0, 5, false), clockBound(2, 0, 7, false)},
         true,
         {clockBound(2, 0, 7, false)}},
        {"x = 3 after a reset to 0 is empty",
         e,
         {resetting(b, c, nullptr, {{1, 0}})},
         {clockBound(1, 0, 3, false), clockBound(0, 1, -3, false)},
         false,
         {}},
        {"the last reset is undone first (x = 2 after)",
         e,
         {resetting(b, c, nullptr, {{1, 0}}), resetting(b, c, nullptr, {{1, 2}})},
         {clockBound(1, 0, 2, false), clockBound(0, 1, -2, false)},
         true,
         {}},
        {"the last reset is undone first (x = 0 after)",
         e,
         {resetting(b, c, nullptr, {{1, 0}}), resetting(b, c, nullptr, {{1, 2}})},
         {clockBound(1, 0, 0, false)},
         false,
         {}},
        {"guard and source invariant",
         d,
         {resetting(b, c, clocks({clockBound(0, 1, -4, false)}), {{1, 0}})},
         {clockBound(1, 0, 0, false), clockBound(2, 0, 20, false)},
         true,
         {clockBound(0, 1, -4, false), clockBound(1, 0, 5, false), clockBound(2, 0, 20, false)}},
        // x <= y and y <= 2 after; the guard x >= 4 contradicts them only
        // through closure, where the zone library leaves no mark of its own.
        {"empty only after closure",
         e,
         {resetting(b, c, clocks({clockBound(0, 1, -4, false), clockBound(2, 0, 2, false)}), {})},
         {clockBound(1, 2, 0, false)},
         false,
         {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // P is in B, the source of every edge here, and i = 3 lets the checks below see that i is
        // unchanged.
        SymbolicState* source = state(b, k.qLocation, {}, 3);
        Block zone(3);
        for (const DbmConstraint& bound : k.target) {
            zone.add(bound.i, bound.j, bound.bound);
        }
        std::vector<const Edge*> edges;
        for (const EdgeRef& edge : k.edges) {
            edges.push_back(edge.get());
        }
        // The null entry ends the edge array.
        edges.push_back(nullptr);
        // Narrows the target zone in place to the clock values from which the transition reaches
        // it, and returns whether any remain.
        const bool result =
            system->constrainToTransition(source, ConstEdgeArray(edges.data()), zone.zone);
        EXPECT_EQ(result, k.nonEmpty);
        if (!k.nonEmpty) {
            // Marked as intersections mark it: raw 0 in [0][0].
            EXPECT_EQ(zone.zone->get(0, 0), dbmLtZero);
        } else if (!k.expected.empty()) {
            Block expected(3);
            for (const DbmConstraint& bound : k.expected) {
                expected.add(bound.i, bound.j, bound.bound);
            }
            EXPECT_TRUE(zone.zone->equals(expected.zone));
        }
        // Replaying updates must not change the source state's integers.
        EXPECT_EQ(source->getIntegers()[0], 3);
        source->release();
    }
}

TEST_F(TwoProcesses, PreImageReplaysUpdatesOnCopies)
{
    // send: guard x >= 4 && i < 10, update i := i + 1, x := 0. The state's
    // i stays, and a failing guard leaves the zone as it was.
    SymbolicState* source = state(a, e, {}, 9);
    Block zone(3);
    zone.add(1, 0, dbmRawLe(0));
    const Edge* edges[] = {send.get(), nullptr};
    // The target x = 0 is reached after the reset of x, so x is freed and only the guard remains.
    // Entry (0, 1) becomes <= -4, that is x >= 4.
    EXPECT_TRUE(system->constrainToTransition(source, edges, zone.zone));
    // i is still 9, so the update's i := i + 1 did not reach the source state.
    EXPECT_EQ(source->getIntegers()[0], 9);
    EXPECT_EQ(zone.zone->get(0, 1), dbmRawLe(-4));

    EdgeRef failing(new Edge());
    failing->setGuard(constant(1), clocks({clockBound(0, 1, -1, false)}), "");
    failing->setUpdate(lambda([](PublicState*) -> int32_t {
                           throw CannotEvaluateExpression("Division by zero", 1, 2);
                       }),
                       "");
    const Edge* failingEdges[] = {failing.get(), nullptr};
    Block unchanged(3);
    unchanged.add(1, 0, dbmRawLe(7));
    // A separate copy of the zone lets the check show that a failing update leaves the target zone
    // as it was.
    Block before(3);
    before.zone->copyBounds(unchanged.zone);
    EXPECT_THROW(system->constrainToTransition(source, failingEdges, unchanged.zone),
                 CannotEvaluateExpression);
    EXPECT_TRUE(unchanged.zone->equals(before.zone));
    source->release();
}

TEST_F(TwoProcesses, TransitionText)
{
    const Edge* edges[] = {send.get(), receive.get(), nullptr};
    // Builds a shared edge array from the null-ended list of send and receive.
    ConstEdgeArray transition = ConstEdgeArray::intern(edges);
    std::ostringstream out;
    ConstEdgeArray::print(out, transition);
    // Each edge prints as source->destination, then its guard, sync and update text in braces.
    // receive has an empty guard text, hence the leading comma.
    EXPECT_EQ(out.str(), "P.A->P.B { x >= 4 && i < 10, a!, i := i + 1, x := 0 }\n"
                         "Q.D->Q.E { , a?, y := 0 }\n");
    std::ostringstream lines;
    for (size_t k = 0; transition[k] != nullptr; ++k) {
        transition[k]->writeProtocol(lines);
    }
    EXPECT_EQ(lines.str(), "0 1\n1 1\n");
}

// Oracle: on random transitions (guards, resets, the source invariant of D)
// and random target zones over x and y, an integer point is in the pre-image
// exactly when it satisfies the invariant and the guard and the point the
// resets make of it is in the target zone.
TEST_F(TwoProcesses, PreImagesAgreeWithPointwiseReplay)
{
    // A fixed seed makes the 300 rounds the same on every run.
    std::mt19937 random(77);
    auto randomBound = [&random]() {
        uint32_t i = random() % 3, j = random() % 3;
        while (j == i) {
            j = random() % 3;
        }
        // The constants run from -3 to 6 and are strict half the time, and i differs from j so no
        // bound is diagonal.
        return clockBound(i, j, static_cast<int32_t>(random() % 10) - 3, random() % 2 == 0);
    };
    auto satisfies = [](const std::vector<DbmConstraint>& bounds, const int32_t* point) {
        for (const DbmConstraint& c : bounds) {
            const int32_t difference = point[c.i] - point[c.j];
            const int32_t bound = dbmRawConstant(c.bound);
            // A strict bound needs the difference below the constant and a non-strict one at most
            // the constant. For example, x - y < 2 fails at x = 5, y = 3.
            if (dbmRawIsStrict(c.bound) ? difference >= bound : difference > bound) {
                return false;
            }
        }
        return true;
    };
    int nonEmpty = 0;
    for (int round = 0; round < 300; ++round) {
        std::vector<DbmConstraint> target, guard;
        for (int k = random() % 4; k > 0; --k) {
            target.push_back(randomBound());
        }
        for (int k = random() % 3; k > 0; --k) {
            guard.push_back(randomBound());
        }
        std::vector<std::pair<uint32_t, int32_t>> resets;
        for (int k = random() % 3; k > 0; --k) {
            // Resets go to x or y with values 0 to 3, applied in order exactly as the resetting
            // edge applies them.
            resets.emplace_back(1 + random() % 2, static_cast<int32_t>(random() % 4));
        }
        Location* q = random() % 2 == 0 ? d : e;  // D: x <= 5
        std::vector<DbmConstraint> invariant;
        if (q == d) {
            invariant.push_back(clockBound(1, 0, 5, false));
        }
        TCTLExpressionRef guardFormula(new ClockFormula(guard));
        EdgeRef edge = resetting(b, c, guardFormula, resets);
        SymbolicState* source = state(b, q, {});
        Block zone(3);
        bool targetEmpty = false;
        for (const DbmConstraint& bound : target) {
            // Block::add does not report emptiness, so dbmConstrain is called directly. Rounds
            // with an empty target are skipped because every point would trivially fall outside.
            targetEmpty = targetEmpty ||
                          !dbmConstrain(zone.zone->getMatrix(), 3, bound.i, bound.j, bound.bound);
        }
        if (targetEmpty) {
            source->release();
            continue;
        }
        const Edge* edges[] = {edge.get(), nullptr};
        const bool result = system->constrainToTransition(source, edges, zone.zone);
        bool anyInside = false;
        // Checks every integer point with x and y in 0 to 9. A false result means no point may be
        // inside.
        for (int32_t x = 0; x <= 9; ++x) {
            for (int32_t y = 0; y <= 9; ++y) {
                int32_t point[3] = {0, x, y};
                int32_t after[3] = {0, x, y};
                for (const auto& reset : resets) {
                    after[reset.first] = reset.second;
                }
                const bool expected = satisfies(invariant, point) && satisfies(guard, point) &&
                                      satisfies(target, after);
                const bool inside = result && dbmContainsIntPoint(point, zone.zone->getMatrix(), 3);
                ASSERT_EQ(inside, expected) << "round " << round << " at x=" << x << " y=" << y;
                anyInside = anyInside || inside;
            }
        }
        nonEmpty += anyInside ? 1 : 0;
        source->release();
    }
    // More than 50 non-empty pre-images out of 300 keep the oracle from passing on empty results
    // alone.
    EXPECT_GT(nonEmpty, 50);
}

}  // namespace
