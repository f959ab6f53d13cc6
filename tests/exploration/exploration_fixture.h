// Hand-built networks for the tests of the successor chain: a builder of
// processes, locations and edges (with lambdas for guards and updates), a
// sink that records the transitions it receives by edge names, and a fixture
// that empties the process-wide tables around each test.
#ifndef KELVOR_TESTS_EXPLORATION_FIXTURE_H
#define KELVOR_TESTS_EXPLORATION_FIXTURE_H

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "../states/network_fixture.h"
#include "exploration/successor.h"
#include "states/edge.h"
#include "states/formulas.h"
#include "states/location.h"
#include "states/process.h"
#include "states/registries.h"
#include "states/symbolic_state.h"
#include "states/system.h"
#include "zones/dbm.h"

namespace exploration_test {

using namespace network_test;

struct LocationSpec {
    std::string name;
    bool committed = false;
    bool urgent = false;
};

class NetworkBuilder {
public:
    // A process with the given locations (the first is initial); answers its index.
    int process(const std::string& name, const std::vector<LocationSpec>& locations,
                int32_t priority = 0)
    {
        processes.push_back(Proc{name, locations, {}, priority});
        return static_cast<int>(processes.size()) - 1;
    }

    // An edge of process p from location number `from` to `to`, with a
    // synchronisation value (0, +c, -c), an optional discrete guard, clock
    // guard formula and update. Its name identifies it in recorded
    // transitions.
    Edge* edge(int p, int from, int to, const std::string& name, int32_t sync = 0,
               Function guard = nullptr, TCTLExpressionRef formula = nullptr,
               Function update = nullptr)
    {
        EdgeRef edge(new Edge());
        edge->setGuard(guard ? lambda(guard) : constant(1), formula, "");
        if (update) {
            edge->setUpdate(lambda(update), "");
        }
        std::set<int32_t> codes;
        if (sync != 0) {
            codes.insert(sync);
        }
        edge->setSync(constant(sync), codes, "");
        processes[p].edges.push_back(EdgeSpec{edge, from, to});
        names[edge.get()] = name;
        return edge.get();
    }

    base::Ref<System> build()
    {
        uint32_t total = 0;
        for (const Proc& proc : processes) {
            total += static_cast<uint32_t>(proc.locations.size());
        }
        base::Ref<System> system(new System(total));
        for (size_t p = 0; p < processes.size(); ++p) {
            Proc& proc = processes[p];
            ProcessRef process(
                new Process(static_cast<uint32_t>(proc.locations.size()), proc.name));
            process->priority = proc.priority;
            system->addProcess(process);
            for (size_t l = 0; l < proc.locations.size(); ++l) {
                const LocationSpec& spec = proc.locations[l];
                process->setLocation(static_cast<int32_t>(l),
                                     system->addLocation(static_cast<int32_t>(p),
                                                         static_cast<int32_t>(l), spec.name,
                                                         spec.committed, spec.urgent));
            }
            std::vector<EdgeRef> edges;
            for (size_t k = 0; k < proc.edges.size(); ++k) {
                EdgeSpec& spec = proc.edges[k];
                spec.edge->setSource(process->getLocation(spec.from));
                spec.edge->setDestination(process->getLocation(spec.to));
                spec.edge->number = static_cast<int32_t>(k);
                edges.push_back(spec.edge);
            }
            process->setEdges(edges);
            process->initial = process->getLocation(0);
        }
        system->prepareProcesses();
        return system;
    }

    const std::string& nameOf(const Edge* edge) const { return names.at(edge); }

    // "a" or "s,r1,r2" for an edge array; "end" for the empty one.
    std::string render(ConstEdgeArray edges) const
    {
        if (edges.empty()) {
            return "end";
        }
        std::string text;
        for (size_t k = 0; edges[k] != nullptr; ++k) {
            text += (k == 0 ? "" : ",") + nameOf(edges[k]);
        }
        return text;
    }

private:
    struct EdgeSpec {
        EdgeRef edge;
        int from;
        int to;
    };
    struct Proc {
        std::string name;
        std::vector<LocationSpec> locations;
        std::vector<EdgeSpec> edges;
        int32_t priority;
    };
    std::vector<Proc> processes;
    std::map<const Edge*, std::string> names;
};

// Records successor pairs by edge names (and the zone of each state); the
// states are released, as the last stage of a chain does.
class Recorder : public pipeline::Sink<SuccessorPair> {
public:
    explicit Recorder(const NetworkBuilder& builder, bool answer = true)
        : builder(builder), answer(answer)
    {}

    bool receive(SuccessorPair* pair) override
    {
        transitions.push_back(builder.render(pair->second));
        states.push_back(pair->first);
        const ZoneBlock* zone = pair->first->getZone();
        zones.emplace_back(zone->getMatrix(),
                           zone->getMatrix() + zone->getDimension() * zone->getDimension());
        storeFlags.push_back(pair->first->getStoreFlag());
        traceIndices.push_back(pair->first->getTraceIndex());
        if (releaseStates && (pair->second.empty() || !keepSource)) {
            pair->first->release();
        }
        return answer;
    }

    const NetworkBuilder& builder;
    bool answer;
    bool releaseStates = true;
    // Transition pairs share the source state with the end mark, which
    // releases it: set for the direct output of the transition stage.
    bool keepSource = false;
    std::vector<std::string> transitions;
    std::vector<SymbolicState*> states;
    std::vector<std::vector<raw_t>> zones;
    std::vector<uint32_t> storeFlags;
    std::vector<int32_t> traceIndices;
};

// x(i) - x(j) <= bound (or < bound) as a formula node with constant operands.
inline TCTLExpressionRef clockExpr(int32_t i, int32_t j, int32_t bound, bool strict = false)
{
    return TCTLExpressionRef(new ClockExpr(ClockConstraint(
        constant(i), constant(j), constant(bound), strict, {i}, {j}, bound, bound)));
}

// A test of the discrete part as a formula node.
inline TCTLExpressionRef test(Function function)
{
    return TCTLExpressionRef(new TCTLExpressionAdaptor(lambda(std::move(function))));
}

// Records the states it receives (their zones), without taking them over.
class StateRecorder : public pipeline::Sink<SymbolicState> {
public:
    bool receive(SymbolicState* state) override
    {
        const ZoneBlock* zone = state->getZone();
        zones.emplace_back(zone->getMatrix(),
                           zone->getMatrix() + zone->getDimension() * zone->getDimension());
        states.push_back(state);
        return true;
    }

    std::vector<SymbolicState*> states;
    std::vector<std::vector<raw_t>> zones;
};

// The bound of x(i) - x(j) in a recorded zone of dimension dim.
inline raw_t bound(const std::vector<raw_t>& zone, uint32_t dim, uint32_t i, uint32_t j)
{
    return zone[i * dim + j];
}

class ExplorationTest : public NetworkTest {
protected:
    void TearDown() override
    {
        system.reset();
        NetworkTest::TearDown();
    }

    // Registers the reference clock and the given clocks.
    static void addClocks(std::initializer_list<const char*> names)
    {
        ClockInfo::add("t(0)");
        for (const char* name : names) {
            ClockInfo::add(name);
        }
    }

    // A state with every process in the given location numbers, the initial
    // zone narrowed by the bounds, and the initial variable values.
    SymbolicState* state(std::initializer_list<int> locations,
                         std::initializer_list<DbmConstraint> bounds = {})
    {
        SymbolicState* s = system->allocateState();
        uint32_t p = 0;
        for (int l : locations) {
            s->setLocation(p, system->getProcess(p)->getLocation(l));
            ++p;
        }
        ZoneBlock* zone = s->getZone();
        dbmInit(zone->getMatrix(), zone->getDimension());
        for (const DbmConstraint& bound : bounds) {
            EXPECT_TRUE(s->constrain(&bound, 1));
        }
        VariableInfo::integers().writeInitialValues(*s->getIntegerVector());
        VariableInfo::metas().writeInitialValues(*s->getMetaVector());
        s->setTraceIndex(-1);
        s->setStoreFlag(0);
        return s;
    }

    NetworkBuilder builder;
    base::Ref<System> system;
};

}  // namespace exploration_test

#endif
