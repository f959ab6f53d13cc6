// Locations, edges and processes of a hand-built network.
#include <sstream>
#include <string>
#include <vector>

#include "network_fixture.h"
#include "states/edge.h"
#include "states/errors.h"
#include "states/location.h"
#include "states/process.h"
#include "states/system.h"

namespace network_test {

namespace {

using namespace network_test;

// Each test runs with the process-wide tables emptied before and after it, so channels added by
// one test do not change the channel count or bit layout seen by the next.
class Network : public NetworkTest {};

// The guard is the constant 1 and the sync expression is the smallest code in the set, or 0 when
// the set is empty; for example, codes {-3} give a sync constant of -3, while the whole set still
// goes to setSync under the label "tau".
EdgeRef makeEdge(Location* source, Location* destination, std::set<int32_t> codes = {})
{
    EdgeRef edge(new Edge());
    edge->setSource(source);
    edge->setDestination(destination);
    edge->setGuard(constant(1), nullptr, "");
    edge->setSync(constant(codes.empty() ? 0 : *codes.begin()), codes, "tau");
    return edge;
}

TEST_F(Network, LocationTableCapacity)
{
    // 65535 is the largest table size accepted; one more must throw instead of building.
    EXPECT_NO_THROW(LocationTable(65535));
    try {
        LocationTable table(65536);
        FAIL() << "a table of 65536 locations was made";
    } catch (const RuntimeError& error) {
        EXPECT_STREQ(error.what(), "Cannot handle systems with more than 65535 locations");
    }
    LocationTable empty(0);
    // A table of capacity 0 does not throw on add; it returns null.
    EXPECT_EQ(empty.add(0, 0, "a", false, false), nullptr);

    LocationTable table(3);
    Location* first = table.add(0, 0, "a", false, false);
    Location* second = table.add(0, 1, "b", true, false);
    Location* third = table.add(1, 0, "c", false, true);
    // Once the three slots are used, a fourth add returns null and the size stays at 3.
    EXPECT_EQ(table.add(1, 1, "d", false, false), nullptr);
    EXPECT_EQ(table.size(), 3u);
    // Addresses handed out stay those of the table's locations.
    EXPECT_EQ(first, &table[0]);
    EXPECT_EQ(second, &table[1]);
    EXPECT_EQ(third, &table[2]);
    // The index is the slot in the table, 2, not the second argument of add, which was 0; the
    // process is the first argument, 1.
    EXPECT_EQ(third->index, 2);
    EXPECT_EQ(third->process, 1);
    EXPECT_EQ(second->getName(), "b");
    EXPECT_TRUE(second->isCommitted());
    EXPECT_TRUE(third->isUrgent());
    // loopEntry starts false, since nothing has searched for loops yet.
    EXPECT_FALSE(first->loopEntry);
}

TEST_F(Network, LocationInvariantAndCopies)
{
    Location location(0, 0, 0, "a", false, false);
    EXPECT_EQ(location.getInvariant(), nullptr);
    std::ostringstream out;
    location.print(out);
    // With no invariant text, print still writes the braces and a newline.
    EXPECT_EQ(out.str(), "{ }\n");

    TCTLExpressionRef invariant = clocks({clockBound(1, 0, 5, false)});
    location.setInvariant(invariant, "x <= 5");
    // There are two references: the local one and the one the location keeps.
    EXPECT_EQ(invariant->getCount(), 2);
    {
        // A copied location shares the same invariant object and adds a reference, 3, which goes
        // back to 2 when the copy leaves scope.
        Location copy(location);
        EXPECT_EQ(copy.getInvariant(), invariant.get());
        EXPECT_EQ(invariant->getCount(), 3);
    }
    EXPECT_EQ(invariant->getCount(), 2);
    std::ostringstream text;
    location.print(text);
    EXPECT_EQ(text.str(), "{ x <= 5}\n");
}

TEST_F(Network, ChannelSets)
{
    for (int k = 1; k <= 33; ++k) {
        ChannelInfo::add(false, false, "c" + std::to_string(k), 0);
    }
    Location location(0, 0, 0, "a", false, false);
    location.resetChannelSets();
    // 33 channels need two 32-bit words in each of the receive and send vectors, for both the
    // plain and the urgent sets.
    EXPECT_EQ(location.channels.receives.size(), 2u);
    EXPECT_EQ(location.urgentChannels.sends.size(), 2u);
    EXPECT_FALSE(location.channels.any());

    struct Case {
        const char* name;
        std::vector<int> receivesA, sendsA, receivesB, sendsB;
        bool expected;
    };
    // Two sets can synchronise only when one receives a channel that the other sends. Both
    // directions are checked, and bit 32 tests the second word.
    const Case cases[] = {
        {"a receives, b sends", {2}, {}, {}, {2}, true},
        {"a sends, b receives", {}, {2}, {2}, {}, true},
        {"both only send", {}, {2}, {}, {2}, false},
        {"both only receive", {2}, {}, {2}, {}, false},
        {"different channels", {2}, {}, {}, {3}, false},
        {"second word", {32}, {}, {}, {32}, true},
        {"empty", {}, {}, {}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChannelSet a(33), b(33);
        for (int bit : c.receivesA) a.setReceive(bit);
        for (int bit : c.sendsA) a.setSend(bit);
        for (int bit : c.receivesB) b.setReceive(bit);
        for (int bit : c.sendsB) b.setSend(bit);
        // The result must be the same whichever set is asked.
        EXPECT_EQ(a.canSynchronise(b), c.expected);
        EXPECT_EQ(b.canSynchronise(a), c.expected);
        EXPECT_EQ(a.any(), !c.receivesA.empty() || !c.sendsA.empty());
    }
    ChannelSet set(33);
    // Setting and then clearing must leave no bit behind, both at bit 32 in the second word and at
    // bit 0 in the first.
    set.setSend(32);
    set.clearSend(32);
    set.setReceive(0);
    set.clearReceive(0);
    EXPECT_FALSE(set.any());
}

// Records the order in which a walk visits the network.
class Recorder : public ModelVisitor {
public:
    void visitSystem(System&) override { seen.push_back("system"); }
    void visitProcess(Process& process) override { seen.push_back(process.getName()); }
    void visitLocation(Location& location) override { seen.push_back(location.getName()); }
    // Edges are recorded by number, so e0 and e1 stay distinct even though both carry the label
    // "tau".
    void visitEdge(Edge& edge) override { seen.push_back("e" + std::to_string(edge.number)); }
    std::vector<std::string> seen;
};

// The walk visits children before their parents: the locations first, then the edges, then the
// process, and last the system.
TEST_F(Network, VisitsArePostOrder)
{
    base::Ref<System> system(new System(2));
    ProcessRef process(new Process(2, "P"));
    system->addProcess(process);
    Location* a = system->addLocation(0, 0, "l0", false, false);
    Location* b = system->addLocation(0, 1, "l1", false, false);
    process->setLocation(0, a);
    process->setLocation(1, b);
    EdgeRef e0 = makeEdge(a, b);
    EdgeRef e1 = makeEdge(b, a);
    // e0 keeps the number it was made with, which the expected list shows as 0.
    e1->number = 1;
    process->setEdges({e0, e1});
    process->initial = a;

    // A plain ModelVisitor must be able to walk the whole system without overriding anything.
    ModelVisitor nothing;
    system->accept(nothing);
    Recorder recorder;
    system->accept(recorder);
    EXPECT_EQ(recorder.seen, (std::vector<std::string>{"l0", "l1", "e0", "e1", "P", "system"}));
}

// Builds a process of n locations and the given edges (source, destination,
// channel codes) in a system of its own; the initial location is 0.
struct Built {
    base::Ref<System> system;
    ProcessRef process;
    std::vector<EdgeRef> edges;
    // Looks up the process's location in slot number, which build fills with l0 to l(n-1).
    Location* location(int number) const { return process->getLocation(number); }
};

// prepareProcesses runs last, after the edges and the initial location are in place. The tests
// then read loop entries, channel sets and edge lists from the result.
Built build(int n, const std::vector<std::tuple<int, int, std::set<int32_t>>>& edges)
{
    Built built{base::Ref<System>(new System(n)), ProcessRef(new Process(n, "P")), {}};
    built.system->addProcess(built.process);
    for (int k = 0; k < n; ++k) {
        built.process->setLocation(
            k, built.system->addLocation(0, k, "l" + std::to_string(k), false, false));
    }
    for (const auto& [from, to, codes] : edges) {
        built.edges.push_back(makeEdge(built.location(from), built.location(to), codes));
        // Each edge's number is its position in the vector; for example, the third edge pushed
        // gets 2.
        built.edges.back()->number = static_cast<int32_t>(built.edges.size()) - 1;
    }
    built.process->setEdges(built.edges);
    built.process->initial = built.location(0);
    built.system->prepareProcesses();
    return built;
}

TEST_F(Network, LoopEntries)
{
    struct Case {
        const char* name;
        int locations;
        std::vector<std::tuple<int, int, std::set<int32_t>>> edges;
        std::vector<bool> expected;
    };
    // A location is marked when a cycle reachable from location 0 is entered there. In "inner
    // cycle" the path 0→1→2→3→1 marks only 1, and in "unreachable cycle" locations 1 and 2 are
    // never reached, so only the self-loop at 0 is marked.
    const Case cases[] = {
        {"0 -> 1 -> 0", 2, {{0, 1, {}}, {1, 0, {}}}, {true, false}},
        {"two parallel edges, no cycle", 2, {{0, 1, {}}, {0, 1, {}}}, {false, false}},
        {"self-loop", 2, {{0, 1, {}}, {1, 1, {}}}, {false, true}},
        {"unreachable cycle", 3, {{0, 0, {}}, {1, 2, {}}, {2, 1, {}}}, {true, false, false}},
        {"diamond joins without a cycle",
         4,
         {{0, 1, {}}, {0, 2, {}}, {1, 3, {}}, {2, 3, {}}},
         {false, false, false, false}},
        {"inner cycle",
         4,
         {{0, 1, {}}, {1, 2, {}}, {2, 3, {}}, {3, 1, {}}},
         {false, true, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Built built = build(c.locations, c.edges);
        for (int k = 0; k < c.locations; ++k) {
            EXPECT_EQ(built.location(k)->loopEntry, c.expected[k]) << "location " << k;
        }
    }
}

// The loop search keeps its path off the call stack: a chain of 60000
// locations closed into one cycle is searched without exhausting it.
TEST_F(Network, LoopEntriesOfALongChain)
{
    const int n = 60000;
    std::vector<std::tuple<int, int, std::set<int32_t>>> edges;
    for (int k = 0; k < n; ++k) {
        // Edge k goes to k+1, and the last one wraps back to 0, so the single cycle is entered at
        // the initial location 0 and no other location is marked.
        edges.emplace_back(k, (k + 1) % n, std::set<int32_t>{});
    }
    Built built = build(n, edges);
    EXPECT_TRUE(built.location(0)->loopEntry);
    EXPECT_FALSE(built.location(1)->loopEntry);
    EXPECT_FALSE(built.location(n - 1)->loopEntry);
}

TEST_F(Network, PrepareSummarisesSynchronisations)
{
    // Channels are numbered from 1 in the order they are added. A positive code sends on that
    // channel and a negative code receives on it.
    ChannelInfo::add(false, false, "plain", 0);     // 1
    ChannelInfo::add(false, true, "broadcast", 0);  // 2
    ChannelInfo::add(true, false, "urgent", 0);     // 3
    ChannelInfo::add(true, true, "urgentCast", 0);  // 4
    Built built = build(4, {{0, 1, {3}},            // sends on urgent 3
                            {1, 0, {-3}},           // receives on urgent 3
                            {2, 3, {4}},            // sends on urgent broadcast 4
                            {3, 2, {-4}},           // receives on urgent broadcast 4
                            {0, 0, {1}},            // sends on plain 1
                            {2, 2, {-2}},           // receives on broadcast 2
                            {3, 3, {}}});           // no synchronisation
    const Location* l0 = built.location(0);
    const Location* l1 = built.location(1);
    const Location* l2 = built.location(2);
    const Location* l3 = built.location(3);
    // Channel c sets bit c-1, so sending on 3 and on 1 gives bits 2 and 0, that is 0b101.
    EXPECT_EQ(l0->channels.sends, (std::vector<uint32_t>{0b101}));  // 3 and 1
    // Only the urgent, non-broadcast channel 3 reaches the urgent set; plain channel 1 stays out
    // of it.
    EXPECT_EQ(l0->urgentChannels.sends, (std::vector<uint32_t>{0b100}));
    EXPECT_EQ(l0->channels.receives, (std::vector<uint32_t>{0}));
    EXPECT_EQ(l1->channels.receives, (std::vector<uint32_t>{0b100}));
    EXPECT_EQ(l1->urgentChannels.receives, (std::vector<uint32_t>{0b100}));
    // Broadcast channels 2 and 4 set no bits, so l2 and l3 have empty channel sets even though
    // their edges synchronise.
    EXPECT_FALSE(l2->channels.any());  // broadcast channels set no bit
    EXPECT_FALSE(l3->channels.any());

    // Edges are filed under their source location. Both the sender and the receiver on urgent
    // channel 3 are kept, but for urgent broadcast channel 4 only the sending edge is kept, so l3
    // gets nothing.
    ASSERT_EQ(l0->urgentEdges.size(), 1u);
    EXPECT_EQ(l0->urgentEdges[0], built.edges[0]);
    ASSERT_EQ(l1->urgentEdges.size(), 1u);
    EXPECT_EQ(l1->urgentEdges[0], built.edges[1]);
    ASSERT_EQ(l2->urgentBroadcastEdges.size(), 1u);  // the sender only
    EXPECT_EQ(l2->urgentBroadcastEdges[0], built.edges[2]);
    EXPECT_TRUE(l3->urgentBroadcastEdges.empty());
    EXPECT_TRUE(l3->urgentEdges.empty());

    // Outgoing and incoming in edge-vector order; a self-loop is in both.
    const auto& out0 = built.process->outgoing[0];
    // The self-loop edge 4 at l0 appears in both the outgoing and the incoming list of location 0.
    ASSERT_EQ(out0.size(), 2u);
    EXPECT_EQ(out0[0], built.edges[0]);
    EXPECT_EQ(out0[1], built.edges[4]);
    const auto& in0 = built.process->incoming[0];
    ASSERT_EQ(in0.size(), 2u);
    EXPECT_EQ(in0[0], built.edges[1]);
    EXPECT_EQ(in0[1], built.edges[4]);
    for (const EdgeRef& edge : built.edges) {
        // Preparation links every edge back to its owning process.
        EXPECT_EQ(edge->getProcess(), built.process.get());
    }
}

TEST_F(Network, ProcessIndicesAndPrint)
{
    base::Ref<System> system(new System(0));
    ProcessRef p(new Process(0, "P")), q(new Process(0, "Q")), r(new Process(0, "R"));
    // A process that is not in any system has index -1; once added, its index is its position, so
    // R, added third, gets 2.
    EXPECT_EQ(r->getIndex(), -1);
    system->addProcess(p);
    system->addProcess(q);
    system->addProcess(r);
    EXPECT_EQ(r->getIndex(), 2);

    Built built = build(2, {{0, 1, {}}, {1, 0, {}}});
    // The invariant and guard texts are printed even though the formulas are null. The initial
    // location is wrapped in plus signs, and an edge with no text prints empty fields around
    // "tau".
    built.location(1)->setInvariant(nullptr, "x <= 3");
    built.edges[0]->setGuard(constant(1), nullptr, "x > 1");
    built.edges[0]->setUpdate(nullptr, "x := 0");
    std::ostringstream out;
    built.system->print(out);
    EXPECT_EQ(out.str(), "The system has 1 processes.\n\n"
                         "Process: P\n"
                         "  Process with 2 states.\n"
                         "States:\n"
                         "  +l0+ { }\n"
                         "  l1 { x <= 3}\n"
                         "\n"
                         "Edges: \n"
                         "  P.l0->P.l1 { x > 1, tau, x := 0 }\n"
                         "  P.l1->P.l0 { , tau,  }\n"
                         "\n");
}

TEST_F(Network, EdgeWriters)
{
    base::Ref<System> system(new System(2));
    for (const char* name : {"P0", "P1", "P"}) {
        system->addProcess(ProcessRef(new Process(2, name)));
    }
    // The edge belongs to the third process, at index 2, and its locations are the system's first
    // two.
    Process* process = system->getProcess(2);
    Location* a = system->addLocation(2, 0, "a", false, false);
    Location* b = system->addLocation(2, 1, "b", false, false);
    EdgeRef edge = makeEdge(a, b);
    edge->setGuard(constant(1), nullptr, "x > 1");
    edge->setUpdate(nullptr, "x := 0");
    edge->setProcess(process);

    std::ostringstream protocol;
    edge->writeProtocol(protocol);
    EXPECT_EQ(protocol.str(), "2 1\n");

    std::ostringstream plain, indented;
    edge->printTransition(plain, 0);
    edge->printTransition(indented, 2);
    EXPECT_EQ(plain.str(), "P.a->P.b { x > 1, tau, x := 0 }");
    // An indent depth of 2 puts two tabs before the transition and two more before the guard text.
    EXPECT_EQ(indented.str(), "\t\tP.a->P.b { \t\tx > 1, tau, x := 0 }");

    try {
        // Edge::print must throw Bug rather than write anything; only printTransition produces
        // output.
        edge->print();
        FAIL() << "Edge::print wrote something";
    } catch (const Bug& bug) {
        EXPECT_STREQ(bug.what(), "Edge::print() should NOT be used !!");
    }

    // Only the second set is kept: both writtenVariables and modifiedVariables become {2}, and
    // resetClocks likewise becomes {3}.
    edge->setWrittenVariables({1}, {2});
    EXPECT_EQ(edge->writtenVariables, (std::set<int32_t>{2}));
    EXPECT_EQ(edge->modifiedVariables, (std::set<int32_t>{2}));
    edge->setResetClocks({1}, {3});
    EXPECT_EQ(edge->resetClocks, (std::set<int32_t>{3}));
}

}  // namespace

}  // namespace network_test
