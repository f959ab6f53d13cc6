// Successors per second through the successor chain (transition
// enumeration, lazy copy, guards and updates, delay and invariants) on a
// generated network: P processes, each a ring of 4 locations over its own
// clock, with an internal edge guarded by the clock and resetting it, a
// binary synchronisation with its right neighbour and a broadcast that
// every other process may receive.
#include <benchmark/benchmark.h>

#include <string>

#include "exploration/stages.h"
#include "exploration/successorfilter.h"
#include "exploration/transitionfilter.h"
#include "states/edge.h"
#include "states/expressions.h"
#include "states/formulas.h"
#include "states/location.h"
#include "states/process.h"
#include "states/registries.h"
#include "states/symbolic_state.h"
#include "states/system.h"
#include "states/variable_info.h"

namespace {

// Each process is a ring of this many locations, so the system holds processes * kLocations
// locations (16 for 4 processes, 40 for 10), and the guard bounds of the internal edges run from 1
// to kLocations.
constexpr int32_t kLocations = 4;

// Resets one clock to 0.
class ResetClock : public Expression {
public:
    explicit ResetClock(uint32_t clock) : clock(clock) {}
    void accept(ExpressionVisitor&) override {}
    // As an update, it sets the stored clock of the given state to 0 and returns 0; accept is
    // empty, so a visitor walking this expression finds nothing in it.
    int32_t evaluate(PublicState* state) override
    {
        state->reset(clock, 0);
        return 0;
    }

private:
    uint32_t clock;
};

ExpressionRef constant(int32_t value) { return ExpressionRef(new Constant(value)); }

// x(clock) >= bound
TCTLExpressionRef atLeast(int32_t clock, int32_t bound)
{
    // For clock 2 and bound 3 this yields index lists {0} and {2} with -3 in each bound slot, the
    // difference form 0 - x2 <= -3 of x2 >= 3.
    return TCTLExpressionRef(new ClockExpr(ClockConstraint(
        constant(0), constant(clock), constant(-bound), false, {0}, {clock}, -bound, -bound)));
}

// The guard's data part is always the constant 1, and an update is set only when one is given. A
// sync of 0 leaves the code set empty; any other value, positive or negative, is both the sync
// expression and the set's single member.
EdgeRef makeEdge(Location* from, Location* to, int32_t sync, TCTLExpressionRef guard,
                 ExpressionRef update)
{
    EdgeRef edge(new Edge());
    edge->setSource(from);
    edge->setDestination(to);
    edge->setGuard(constant(1), guard, "");
    if (update) {
        edge->setUpdate(update, "");
    }
    std::set<int32_t> codes;
    if (sync != 0) {
        codes.insert(sync);
    }
    edge->setSync(constant(sync), codes, "");
    return edge;
}

base::Ref<System> makeSystem(uint32_t processes)
{
    // Each call starts from empty registries, so the Arg(10) run does not add its clocks and
    // channels to those left by Arg(4).
    clearModelRegistries();
    // Added before the process clocks, so process p's clock x<p> comes after it, which is why the
    // clock index below is p + 1.
    ClockInfo::add("t(0)");
    for (uint32_t p = 0; p < processes; ++p) {
        ClockInfo::add("x" + std::to_string(p));
        ChannelInfo::add(false, false, "c" + std::to_string(p), 0);
    }
    // The broadcast channel is added after all binary channels, and its returned value is used
    // directly as the sync code of the broadcast edges.
    const int32_t broadcast = ChannelInfo::add(false, true, "all", 0);

    base::Ref<System> system(new System(processes * kLocations));
    for (uint32_t p = 0; p < processes; ++p) {
        ProcessRef process(new Process(kLocations, "P" + std::to_string(p)));
        system->addProcess(process);
        for (int32_t l = 0; l < kLocations; ++l) {
            process->setLocation(l, system->addLocation(static_cast<int32_t>(p), l,
                                                        "l" + std::to_string(l), false, false));
        }
        // With 4 processes, process 0 has own = 1 and left = (0 + 3) % 4 + 1 = 4, which is process
        // 3's own. Each process therefore receives on what its left neighbour sends, and its own
        // sends reach its right neighbour.
        const int32_t clock = static_cast<int32_t>(p) + 1;
        const int32_t own = static_cast<int32_t>(p) + 1;
        const int32_t left = static_cast<int32_t>((p + processes - 1) % processes) + 1;
        std::vector<EdgeRef> edges;
        // Per location: a guarded internal edge to the next location that needs the clock at l + 1
        // or more and resets it, a send to the next location, a receive self-loop on the left
        // code, and a broadcast receive self-loop. Location 0 also gets the broadcast send, so
        // each process has 4 * 4 + 1 = 17 edges.
        for (int32_t l = 0; l < kLocations; ++l) {
            Location* from = process->getLocation(l);
            Location* next = process->getLocation((l + 1) % kLocations);
            edges.push_back(makeEdge(from, next, 0, atLeast(clock, l + 1),
                                     ExpressionRef(new ResetClock(clock))));
            edges.push_back(makeEdge(from, next, own, nullptr, nullptr));
            edges.push_back(makeEdge(from, from, -left, nullptr, nullptr));
            if (l == 0) {
                edges.push_back(makeEdge(from, next, broadcast, nullptr, nullptr));
            }
            edges.push_back(makeEdge(from, from, -broadcast, nullptr, nullptr));
        }
        // Edges are numbered 0..16 by their place in the vector, the order in which they were
        // pushed.
        for (size_t k = 0; k < edges.size(); ++k) {
            edges[k]->number = static_cast<int32_t>(k);
        }
        process->setEdges(edges);
        process->initial = process->getLocation(0);
    }
    // Called once, after every process has its locations, edges and initial location.
    system->prepareProcesses();
    return system;
}

// Counts the successors and gives them back to the pool.
class Count : public pipeline::Sink<SuccessorPair> {
public:
    // Each successor is counted, and the first part of its pair is released to the pool.
    bool receive(SuccessorPair* pair) override
    {
        ++count;
        pair->first->release();
        return true;
    }
    int64_t count = 0;
};

void successors(benchmark::State& run)
{
    const uint32_t processes = static_cast<uint32_t>(run.range(0));
    base::Ref<System> system = makeSystem(processes);
    TransitionFilter transitions;
    LazyCopyFilter copies;
    SuccessorFilter successor;
    DelayFilter delay;
    Count count;
    // Only the transition and successor filters get the system, and the transition filter is
    // initialised after receiving it. The chain runs transitions, lazy copy, successor, delay,
    // count.
    transitions.setProperty(SYSTEM, system.get());
    successor.setProperty(SYSTEM, system.get());
    transitions.initialise();
    transitions.connect(&copies);
    copies.connect(&successor);
    successor.connect(&delay);
    delay.connect(&count);

    // The initial state is delayed once, before timing. Every iteration then feeds a fresh clone
    // of the same delayed state.
    SymbolicState* source = system->getInitialState();
    source->delay();
    for (auto _ : run) {
        transitions.receive(source->clone());
    }
    // kIsRate divides the total count by the elapsed time, so the counter reads successors per
    // second.
    run.counters["successors"] =
        benchmark::Counter(static_cast<double>(count.count), benchmark::Counter::kIsRate);
    // The source is released and the system dropped before the registries are cleared.
    source->release();
    system.reset();
    ClockInfo::clear();
    ChannelInfo::clear();
}

// 4 and 10 processes, that is 68 and 170 edges.
BENCHMARK(successors)->Arg(4)->Arg(10);

}  // namespace
