// Hand-built networks with clock guards and invariants for the tests of the
// extrapolation and search stages: formulas of real ClockExpr nodes (so the
// clock-bound collection sees them), edges that reset clocks, and a builder
// of one-process-per-call systems. The fixture registers the clocks and
// empties the process-wide tables around each test.
#ifndef KELVOR_TESTS_EXPLORATION_CLOCK_NETWORK_H
#define KELVOR_TESTS_EXPLORATION_CLOCK_NETWORK_H

#include <gtest/gtest.h>

#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "states/edge.h"
#include "states/formulas.h"
#include "states/location.h"
#include "states/network_fixture.h"
#include "states/process.h"
#include "states/system.h"
#include "zones/dbm.h"

namespace clock_network {

// x_i - x_j < c or <= c with constant clocks (0 is the reference clock, whose
// index set stays empty) and a constant bound.
inline ClockConstraint difference(int32_t i, int32_t j, int32_t c, bool strict)
{
    std::set<int32_t> left, right;
    if (i != 0) left.insert(i);
    if (j != 0) right.insert(j);
    return ClockConstraint(network_test::constant(i), network_test::constant(j),
                           network_test::constant(c), strict, left, right, c, c);
}

// The conjunction of the constraints as one ClockExpr.
inline TCTLExpressionRef formula(std::initializer_list<ClockConstraint> constraints)
{
    auto it = constraints.begin();
    base::Ref<ClockExpr> node(new ClockExpr(*it));
    for (++it; it != constraints.end(); ++it) node->constraints.push_back(*it);
    return TCTLExpressionRef(node.get());
}

inline ClockConstraint upper(int32_t clock, int32_t c) { return difference(clock, 0, c, false); }
inline ClockConstraint lower(int32_t clock, int32_t c) { return difference(0, clock, -c, false); }

struct EdgeSpec {
    int from;
    int to;
    TCTLExpressionRef guard;            // null: no clock guard
    std::vector<int32_t> resets;        // clocks set to 0 by the update
    network_test::Function enabled = nullptr;  // discrete guard, null: always
    network_test::Function update = nullptr;   // run before the resets
};

// Adds a process of the given locations (invariants, null for none) and
// edges to a system; the initial location is 0. Returns the process.
inline Process* addProcess(System& system, const std::string& name,
                           const std::vector<TCTLExpressionRef>& invariants,
                           const std::vector<EdgeSpec>& edges)
{
    const int32_t index = static_cast<int32_t>(system.getProcessCount());
    ProcessRef process(new Process(static_cast<uint32_t>(invariants.size()), name));
    system.addProcess(process);
    for (size_t k = 0; k < invariants.size(); ++k) {
        Location* location = system.addLocation(index, static_cast<int32_t>(k),
                                                name + ".l" + std::to_string(k), false, false);
        if (invariants[k]) location->setInvariant(invariants[k], "inv");
        process->setLocation(static_cast<int32_t>(k), location);
    }
    std::vector<EdgeRef> made;
    for (const EdgeSpec& spec : edges) {
        EdgeRef edge(new Edge());
        edge->number = static_cast<int32_t>(made.size());
        edge->setSource(process->getLocation(spec.from));
        edge->setDestination(process->getLocation(spec.to));
        edge->setGuard(spec.enabled ? network_test::lambda(spec.enabled) : network_test::constant(1),
                       spec.guard, "guard");
        edge->setSync(network_test::constant(0), {}, "");
        if (!spec.resets.empty() || spec.update) {
            std::vector<int32_t> resets = spec.resets;
            network_test::Function update = spec.update;
            edge->setUpdate(network_test::lambda([resets, update](PublicState* state) {
                                if (update) update(state);
                                for (int32_t clock : resets) state->reset(clock, 0);
                                return 1;
                            }),
                            "update");
            edge->setResetClocks({}, std::set<int32_t>(resets.begin(), resets.end()));
        }
        made.push_back(edge);
    }
    process->setEdges(made);
    process->initial = process->getLocation(0);
    return process.get();
}

// Registers the reference clock and n further clocks x1 .. xn.
class ClockNetworkTest : public network_test::NetworkTest {
protected:
    void registerClocks(int n)
    {
        ClockInfo::add("t(0)");
        for (int k = 1; k <= n; ++k) ClockInfo::add("x" + std::to_string(k));
    }
};

// Whether a valuation (doubled, so half units are integers; entry 0 is 0)
// lies in a closed zone.
inline bool contains(const raw_t* zone, uint32_t dim, const std::vector<int32_t>& doubled)
{
    for (uint32_t i = 0; i < dim; ++i) {
        for (uint32_t j = 0; j < dim; ++j) {
            const raw_t bound = zone[i * dim + j];
            if (bound == dbmInfinity) continue;
            const int64_t difference = int64_t(doubled[i]) - doubled[j];
            const int64_t limit = 2 * int64_t(dbmRawConstant(bound));
            if (dbmRawIsStrict(bound) ? difference >= limit : difference > limit) return false;
        }
    }
    return true;
}

} // namespace clock_network

#endif
