// Enumeration order of the transition stage over three-process networks:
// internal edges, binary and broadcast synchronisations, committed locations.
#include <stdexcept>
#include <string>
#include <vector>

#include "exploration/transitionfilter.h"
#include "exploration_fixture.h"
#include "states/errors.h"

namespace {

using namespace exploration_test;

// This guard always yields 0, so any edge given it is disabled and never appears in the expected
// output.
const Function never = [](PublicState*) { return 0; };

class TransitionOrder : public ExplorationTest {
protected:
    // Builds the system, runs one state through a fresh transition stage and
    // answers the transitions it handed on.
    std::vector<std::string> run(std::initializer_list<int> locations)
    {
        // A test may build the system itself before calling run; otherwise the system is built
        // once, here, from the builder.
        if (!system) {
            system = builder.build();
        }
        TransitionFilter filter;
        Recorder recorder(builder);
        wire(filter, recorder);
        // The recorder lists each handed-on transition as its comma-joined edge names, and ends
        // the list with "end".
        filter.receive(state(locations));
        return recorder.transitions;
    }

    // Readies a transition stage over the built system, handing on to
    // recorder, which keeps the source states.
    void wire(TransitionFilter& filter, Recorder& recorder)
    {
        filter.setProperty(SYSTEM, system.get());
        // Every test calls initialise only after setProperty(SYSTEM), the order used throughout
        // this file.
        filter.initialise();
        recorder.keepSource = true;
        filter.connect(&recorder);
    }

    using Strings = std::vector<std::string>;
};

TEST_F(TransitionOrder, InternalEdgesAndCommittedLocations)
{
    // A location given true is committed, as the case names below show. An edge takes its process,
    // source and target location indices, its name, then an optional sync value and guard.
    builder.process("P0", {{"A"}, {"B", true}});
    builder.edge(0, 0, 1, "a1");
    builder.edge(0, 0, 1, "a2", 0, never);
    builder.edge(0, 0, 0, "a3");
    builder.edge(0, 1, 0, "b1");
    builder.process("P1", {{"C"}, {"D", true}});
    builder.edge(1, 0, 1, "c1");
    builder.edge(1, 1, 0, "d1");
    builder.process("P2", {{"E"}, {"F"}});
    builder.edge(2, 0, 1, "e1");
    builder.edge(2, 0, 1, "e2");

    struct Case {
        const char* name;
        std::initializer_list<int> locations;
        Strings expected;
    };
    // a2 never shows up because its guard is never. With any committed location, only edges
    // leaving committed locations are handed on. In the last case P2 sits in F, which has no
    // edges.
    const Case cases[] = {
        {"no committed location: all enabled, by process, edge order",
         {0, 0, 0},
         {"a1", "a3", "c1", "e1", "e2", "end"}},
        {"P0 committed: only its edges", {1, 0, 0}, {"b1", "end"}},
        {"P0 and P1 committed", {1, 1, 0}, {"b1", "d1", "end"}},
        {"P1 committed", {0, 1, 0}, {"d1", "end"}},
        {"no outgoing edges anywhere but P0", {0, 0, 1}, {"a1", "a3", "c1", "end"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.locations), c.expected) << c.name;
    }
}

TEST_F(TransitionOrder, StateWithoutEdgesYieldsTheEndMarkOnly)
{
    builder.process("P0", {{"A"}});
    builder.process("P1", {{"B"}});
    // Even with no transitions, the end mark is still handed on.
    EXPECT_EQ(run({0, 0}), Strings{"end"});
}

TEST_F(TransitionOrder, BinaryPairsAreSenderMajorAndNeverWithinOneProcess)
{
    // The trailing number is the channel a call registers. A positive sync sends on that channel
    // and a negative one receives on it.
    ChannelInfo::add(false, false, "a", 0);  // 1
    ChannelInfo::add(false, false, "b", 0);  // 2
    builder.process("P0", {{"A"}, {"A1"}});
    builder.edge(0, 0, 0, "s1", 1);
    builder.edge(0, 0, 0, "r0", -1);
    builder.edge(0, 0, 0, "t", 2);
    builder.edge(0, 1, 0, "w", 1);
    builder.process("P1", {{"B"}, {"B1", true}});
    builder.edge(1, 0, 0, "r1", -1);
    builder.edge(1, 0, 0, "s2", 1);
    builder.edge(1, 0, 0, "x1", -2);
    builder.edge(1, 0, 0, "x2", -2, never);
    builder.edge(1, 1, 0, "r1c", -1);
    builder.process("P2", {{"C"}, {"C1", true}});
    builder.edge(2, 0, 0, "r2", -1);
    builder.edge(2, 0, 0, "x3", -2);
    builder.edge(2, 0, 0, "x4", -2);
    builder.edge(2, 1, 0, "r2c", -1);

    struct Case {
        const char* name;
        std::initializer_list<int> locations;
        Strings expected;
    };
    // Trace of the first case. On channel 1, s1 (P0) pairs with r1 and r2 but not with r0 in its
    // own process, and s2 (P1) pairs with r0 and r2. On channel 2, t meets x1, x2, x3 and x4; the
    // disabled x2's place goes to x4, giving x1, x4, x3.
    const Case cases[] = {
        // Channel b: receivers x1, x2, x3, x4 collected; x2 is disabled and
        // its hole is filled by the last one, x4.
        {"channel by channel, sender-major, holes filled by the last edge",
         {0, 0, 0},
         {"s1,r1", "s1,r2", "s2,r0", "s2,r2", "t,x1", "t,x4", "t,x3", "end"}},
        {"P2 committed: only pairs with P2", {0, 0, 1}, {"s1,r2c", "s2,r2c", "end"}},
        {"P1 committed: pairs with P1 only", {0, 1, 0}, {"s1,r1c", "end"}},
        {"no receiver in another process", {1, 1, 1}, {"w,r1c", "w,r2c", "end"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.locations), c.expected) << c.name;
    }
}

// The sender is s in P1. Receivers come from every other process; P1's own receiving edge "own"
// never takes part.
TEST_F(TransitionOrder, BroadcastCombinationsLowestProcessFastest)
{
    ChannelInfo::add(false, true, "go", 0);  // 1
    builder.process("P0", {{"A"}, {"A1", true}, {"A2"}});
    builder.edge(0, 0, 0, "a1", -1);
    builder.edge(0, 0, 0, "a2", -1);
    builder.edge(0, 1, 0, "ac", -1);
    builder.process("P1", {{"S"}, {"S1", true}, {"S2"}});
    builder.edge(1, 0, 0, "s", 1);
    builder.edge(1, 0, 0, "own", -1);
    builder.edge(1, 1, 0, "sc", 1);
    builder.edge(1, 2, 0, "lone", 1);
    builder.process("P2", {{"C"}, {"C1"}, {"C2", true}});
    builder.edge(2, 0, 0, "c1", -1);
    builder.edge(2, 0, 0, "c2", -1);
    builder.edge(2, 0, 0, "c3", -1);
    builder.edge(2, 1, 0, "off", -1, never);

    struct Case {
        const char* name;
        std::initializer_list<int> locations;
        Strings expected;
    };
    // In the first case there are 2 receivers in P0 and 3 in P2, giving 2 × 3 = 6 combinations,
    // with P0's choice varying fastest. In the last case P0's committed ac is the only receiver in
    // P0, so it is fixed in all three combinations.
    const Case cases[] = {
        {"two receivers in P0 times three in P2",
         {0, 0, 0},
         {"s,a1,c1", "s,a2,c1", "s,a1,c2", "s,a2,c2", "s,a1,c3", "s,a2,c3", "end"}},
        {"a disabled receiver does not take part", {0, 0, 1}, {"s,a1", "s,a2", "end"}},
        {"no receiver at all: the sender alone", {2, 0, 1}, {"s", "end"}},
        {"committed state, neither sender nor receivers committed", {2, 0, 2}, {"end"}},
        {"committed sender", {2, 1, 1}, {"sc", "end"}},
        {"committed receiving process",
         {1, 2, 0},
         {"lone,ac,c1", "lone,ac,c2", "lone,ac,c3", "end"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.locations), c.expected) << c.name;
    }
}

TEST_F(TransitionOrder, ABroadcastBeyondTheCombinationLimitRefusesTheState)
{
    // A sender, 17 receivers with two receiving edges in A and one in B, and
    // a bystander that can be committed.
    constexpr int receivers = 17;
    ChannelInfo::add(false, true, "go", 0);  // 1
    builder.process("S", {{"S"}});
    // The send edge gets a source span so the refusal can be checked to name it.
    builder.edge(0, 0, 0, "send", 1)->syncSpan = {40, 42};
    for (int r = 1; r <= receivers; ++r) {
        builder.process("R" + std::to_string(r), {{"A"}, {"B"}});
        builder.edge(r, 0, 0, "x", -1);
        builder.edge(r, 0, 0, "y", -1);
        builder.edge(r, 1, 1, "z", -1);
    }
    const int bystander = builder.process("Q", {{"Q"}, {"QC", true}});
    system = builder.build();
    TransitionFilter filter;
    filter.setProperty(SYSTEM, system.get());
    filter.initialise();

    struct Case {
        const char* name;
        int receiversInA;
        int bystanderLocation;
        long long transitions;  // -1: refused
    };
    // Each receiver in A has two receiving edges (x, y) and each in B has one (z), so there are
    // 2^receiversInA combinations. 16 in A gives 65536, which is allowed. 17 gives 131072 and
    // throws. In the third case the committed bystander has no edges and neither side is
    // committed, so only "end" comes out.
    const Case cases[] = {
        {"2^16 combinations: the limit itself", receivers - 1, 0, 65536},
        {"2^17 combinations", receivers, 0, -1},
        {"2^17, but a committed bystander disables the broadcast", receivers, 1, 0},
    };
    static_assert(TransitionFilter::kMaxBroadcastCombinations == 65536, "the cases' limit");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SymbolicState* s = state({0});
        for (int r = 1; r <= receivers; ++r) {
            // Receivers numbered up to receiversInA are put in A (index 0), the rest in B (index
            // 1).
            s->setLocation(r, system->getProcess(r)->getLocation(r <= c.receiversInA ? 0 : 1));
        }
        s->setLocation(bystander, system->getProcess(bystander)->getLocation(c.bystanderLocation));
        Recorder recorder(builder);
        recorder.keepSource = true;
        // The same filter serves every case, so the third case also runs after a refused state.
        filter.connect(&recorder);
        if (c.transitions < 0) {
            try {
                filter.receive(s);
                ADD_FAILURE() << "no refusal";
            } catch (const LimitExceeded& e) {
                EXPECT_EQ(e.getSpan(), SourceSpan(40, 42)) << "the sender's synchronisation";
                EXPECT_NE(std::string(e.what()).find("more than 65536 combinations"),
                          std::string::npos)
                    << e.what();
            }
            // A refused state hands on nothing, not even the end mark.
            EXPECT_TRUE(recorder.transitions.empty()) << "nothing handed on";
        } else {
            filter.receive(s);
            ASSERT_FALSE(recorder.transitions.empty());
            EXPECT_EQ(recorder.transitions.back(), "end");
            EXPECT_EQ(static_cast<long long>(recorder.transitions.size()) - 1, c.transitions);
        }
    }
}

TEST_F(TransitionOrder, BucketCapacitiesCountTheBusiestLocationOfEachProcess)
{
    ChannelInfo::add(false, false, "a", 0);
    ChannelInfo::add(false, true, "b", 0);
    builder.process("P0", {{"A"}, {"B"}});
    builder.edge(0, 0, 1, "s1", 1);
    builder.edge(0, 0, 1, "s2", 1);
    builder.edge(0, 1, 0, "s3", 1);
    builder.edge(0, 1, 0, "r1", -2);
    builder.process("P1", {{"C"}});
    builder.edge(1, 0, 0, "s4", 1);
    builder.edge(1, 0, 0, "r2", -2);
    builder.edge(1, 0, 0, "r3", -2);
    builder.edge(1, 0, 0, "r4", -2);
    system = builder.build();

    TransitionFilter filter;
    filter.setProperty(SYSTEM, system.get());
    filter.initialise();
    // For channel 1, the test expects sender capacity to sum, over processes, the sending edges of
    // each process's busiest location: P0's A has s1 and s2 (2), B has s3 (1), so 2 from P0, plus
    // 1 from P1's s4, gives 3. Receivers on channel 2: P0's B has 1 and P1's C has 3, giving 4.
    EXPECT_EQ(filter.senderCapacity(1), 3u);  // 2 from P0's A, 1 from P1
    EXPECT_EQ(filter.senderCapacity(2), 0u);
    EXPECT_EQ(filter.receiverCapacity(1), 0u);
    EXPECT_EQ(filter.receiverCapacity(2), 4u);  // 1 from P0's B, 3 from P1
    // 3 equals the receiving edges of P1's C, the most of any single location here.
    EXPECT_EQ(filter.getMaxReceivers(), 3u);
    EXPECT_EQ(filter.edgeBufferSize(), 3u);
}

TEST_F(TransitionOrder, SingleProcessStillHasRoomForAPair)
{
    ChannelInfo::add(false, false, "a", 0);
    builder.process("P0", {{"A"}});
    builder.edge(0, 0, 0, "i");
    builder.edge(0, 0, 0, "s", 1);
    builder.edge(0, 0, 0, "r", -1);
    system = builder.build();
    TransitionFilter filter;
    filter.setProperty(SYSTEM, system.get());
    filter.initialise();
    EXPECT_EQ(filter.edgeBufferSize(), 3u);
    // s and r lie in the same process and cannot pair, so only the internal edge i is handed on.
    EXPECT_EQ(run({0}), (Strings{"i", "end"}));
}

TEST_F(TransitionOrder, SyncGuardsAreTestedOnlyWhereAPairCanForm)
{
    // Binary channel a has a sender but no receiver, so its guard is never
    // evaluated; broadcast channel b needs no receiver, so its guard is.
    ChannelInfo::add(false, false, "a", 0);
    ChannelInfo::add(false, true, "b", 0);
    int evaluations[2] = {0, 0};
    builder.process("P0", {{"A"}});
    // The comma expression counts each evaluation, then returns 1 so the edge stays enabled.
    builder.edge(0, 0, 0, "sa", 1, [&evaluations](PublicState*) { return ++evaluations[0], 1; });
    builder.edge(0, 0, 0, "sb", 2, [&evaluations](PublicState*) { return ++evaluations[1], 1; });
    builder.process("P1", {{"B"}});
    // P1 has no edges, so channel a has no receiver and sa's guard is skipped. The broadcast sb
    // goes out alone after one evaluation of its guard.
    EXPECT_EQ(run({0, 0}), (Strings{"sb", "end"}));
    EXPECT_EQ(evaluations[0], 0);
    EXPECT_EQ(evaluations[1], 1);
}

TEST_F(TransitionOrder, ADisabledSenderIsReplacedByTheLastSender)
{
    // Senders a, b, c, d collected in process order; b is disabled: a, d, c.
    ChannelInfo::add(false, false, "ch", 0);
    builder.process("P0", {{"A"}});
    builder.edge(0, 0, 0, "a", 1);
    builder.edge(0, 0, 0, "b", 1, never);
    builder.process("P1", {{"B"}});
    builder.edge(1, 0, 0, "c", 1);
    builder.edge(1, 0, 0, "d", 1);
    builder.process("P2", {{"C"}});
    builder.edge(2, 0, 0, "r", -1);
    // Senders a and b (P0), then c and d (P1). The disabled b's slot takes d, the last, so the
    // order is a, d, c.
    EXPECT_EQ(run({0, 0, 0}), (Strings{"a,r", "d,r", "c,r", "end"}));
}

// Leaves out the edges of one synchronisation value.
class WithoutValue : public TransitionFilter {
public:
    explicit WithoutValue(int32_t value) : value(value) {}
    // Only edges whose sync value differs from the one given are kept.
    bool acceptSync(int32_t sync) override { return sync != value; }

private:
    int32_t value;
};

TEST_F(TransitionOrder, AcceptSyncRemovesExactlyTheEdgesOfOneValue)
{
    ChannelInfo::add(false, false, "a", 0);
    builder.process("P0", {{"A"}});
    builder.edge(0, 0, 0, "i0");
    builder.edge(0, 0, 0, "s", 1);
    builder.process("P1", {{"B"}});
    builder.edge(1, 0, 0, "i1");
    builder.edge(1, 0, 0, "r", -1);
    system = builder.build();

    // Value 0 removes the internal edges built without a sync argument. Value 1 removes the sender
    // and -1 the receiver; either one leaves the pair s,r without a partner. Value 7 matches no
    // edge.
    const std::pair<int32_t, Strings> cases[] = {
        {0, {"s,r", "end"}},
        {1, {"i0", "i1", "end"}},
        {-1, {"i0", "i1", "end"}},
        {7, {"i0", "i1", "s,r", "end"}},
    };
    for (const auto& [value, expected] : cases) {
        WithoutValue filter(value);
        filter.setProperty(SYSTEM, system.get());
        filter.initialise();
        Recorder recorder(builder);
        recorder.keepSource = true;
        filter.connect(&recorder);
        filter.receive(state({0, 0}));
        EXPECT_EQ(recorder.transitions, expected) << "without value " << value;
    }
}

TEST_F(TransitionOrder, AFailingGuardGivesTheStateBackAndTheNextStateStartsClean)
{
    ChannelInfo::add(false, true, "go", 0);
    bool fail = true;
    builder.process("P0", {{"A"}});
    builder.edge(0, 0, 0, "s", 1);
    builder.process("P1", {{"B"}});
    builder.edge(1, 0, 0, "r", -1);
    builder.process("P2", {{"C"}});
    // r2 is a broadcast receiver whose guard throws while that flag is set, cutting off the
    // enumeration partway.
    builder.edge(2, 0, 0, "r2", -1, [&fail](PublicState*) {
        if (fail) {
            throw std::runtime_error("guard failed");
        }
        return 1;
    });
    system = builder.build();
    TransitionFilter filter;
    Recorder recorder(builder);
    wire(filter, recorder);

    size_t pooled = system->pooledStates();
    EXPECT_THROW(filter.receive(state({0, 0, 0})), std::runtime_error);
    // After the throw the pool holds one more state, so the source state was given back before the
    // exception left receive.
    EXPECT_EQ(system->pooledStates(), pooled + 1);
    fail = false;
    filter.receive(state({0, 0, 0}));
    // With the guard passing, the next state gets the full combination s, r, r2 followed by "end",
    // and nothing left over from the failed run.
    EXPECT_EQ(recorder.transitions, (Strings{"s,r,r2", "end"}));
}

TEST_F(TransitionOrder, ManyChannelsGoInAscendingOrderAcrossMaskWords)
{
    // Beyond 16 channels only the channels with a sender are visited, found
    // through a mask of 64 channels a word: channel 64 ends the first word,
    // 65 starts the second.
    for (int c = 1; c <= 70; ++c) {
        ChannelInfo::add(false, false, "c" + std::to_string(c), 0);
    }
    bool fail = false;
    builder.process("P0", {{"A"}, {"B"}});
    // Collected in an order unlike that of the channels.
    builder.edge(0, 0, 0, "s70", 70);
    builder.edge(0, 0, 0, "s65", 65);
    builder.edge(0, 0, 0, "s2", 2);
    // s9 has no receiver, so it gives no pair.
    builder.edge(0, 0, 0, "s9", 9);  // no receiver
    builder.edge(0, 0, 0, "s64", 64);
    builder.edge(0, 1, 0, "t2", 2);
    builder.process("P1", {{"C"}});
    builder.edge(1, 0, 0, "r64", -64);
    builder.edge(1, 0, 0, "r70", -70);
    builder.edge(1, 0, 0, "r2", -2, [&fail](PublicState*) {
        if (fail) {
            throw std::runtime_error("guard failed");
        }
        return 1;
    });
    builder.edge(1, 0, 0, "r65", -65);
    system = builder.build();
    TransitionFilter filter;
    Recorder recorder(builder);
    wire(filter, recorder);

    filter.receive(state({0, 0}));
    // Pairs come out by ascending channel number, not in the order the edges were collected.
    EXPECT_EQ(recorder.transitions, (Strings{"s2,r2", "s64,r64", "s65,r65", "s70,r70", "end"}));
    // A guard that fails in the first word leaves channels of the second
    // marked; the next state, with a sender on channel 2 alone, gets that
    // channel's pair only.
    fail = true;
    EXPECT_THROW(filter.receive(state({0, 0})), std::runtime_error);
    fail = false;
    recorder.transitions.clear();
    // P0 in B offers only t2 on channel 2. Channels 64, 65 and 70, left marked by the failed
    // state, produce nothing.
    filter.receive(state({1, 0}));
    EXPECT_EQ(recorder.transitions, (Strings{"t2,r2", "end"}));
}

}  // namespace
