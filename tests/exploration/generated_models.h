// Networks built by hand, without the compiler, for the tests and the
// benchmark of the search: clock constraints as real ClockExpr formulas (so
// the clock-bound collection sees them), discrete guards and updates as
// small run-time expressions over lambdas, edges that reset clocks, and two
// generated models (Fischer's protocol and a CSMA/CD-like bus). Free of the
// test framework, so that the benchmark can use it too.
#ifndef KELVOR_TESTS_EXPLORATION_GENERATED_MODELS_H
#define KELVOR_TESTS_EXPLORATION_GENERATED_MODELS_H

#include <functional>
#include <initializer_list>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../states/lambda_expression.h"
#include "states/edge.h"
#include "states/expressions.h"
#include "states/formulas.h"
#include "states/location.h"
#include "states/process.h"
#include "states/registries.h"
#include "states/system.h"
#include "states/variable_info.h"

namespace clock_network {

using test_expressions::constant;
using test_expressions::Function;
using test_expressions::lambda;
using test_expressions::LambdaExpression;

// x_i - x_j < c or <= c with constant clocks (0 is the reference clock, whose
// index set stays empty) and a constant bound.
inline ClockConstraint difference(int32_t i, int32_t j, int32_t c, bool strict)
{
    std::set<int32_t> left, right;
    if (i != 0) left.insert(i);
    if (j != 0) right.insert(j);
    return ClockConstraint(constant(i), constant(j), constant(c), strict, left, right, c, c);
}

inline ClockConstraint upper(int32_t clock, int32_t c) { return difference(clock, 0, c, false); }
inline ClockConstraint lower(int32_t clock, int32_t c) { return difference(0, clock, -c, false); }
inline ClockConstraint above(int32_t clock, int32_t c) { return difference(0, clock, -c, true); }

// The conjunction of the constraints as one ClockExpr.
inline TCTLExpressionRef formula(std::initializer_list<ClockConstraint> constraints)
{
    auto it = constraints.begin();
    base::Ref<ClockExpr> node(new ClockExpr(*it));
    node->addConstraints(std::vector<ClockConstraint>(++it, constraints.end()));
    return TCTLExpressionRef(node.get());
}

struct EdgeSpec {
    int from;
    int to;
    TCTLExpressionRef guard;      // null: no clock guard
    std::vector<int32_t> resets;  // clocks set to 0 by the update
    Function enabled = nullptr;   // discrete guard, null: always
    Function update = nullptr;    // run before the resets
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
        edge->setGuard(spec.enabled ? lambda(spec.enabled) : constant(1), spec.guard, "guard");
        edge->setSync(constant(0), {}, "");
        if (!spec.resets.empty() || spec.update) {
            std::vector<int32_t> resets = spec.resets;
            Function update = spec.update;
            edge->setUpdate(lambda([resets, update](PublicState* state) {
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

// Fischer's mutual exclusion with n processes and k = 2, clock x_i of
// process i (index i), shared id (integer 0). Locations: 0 idle, 1 request
// (x_i <= 2), 2 wait, 3 critical. Registers its clocks and variable.
inline base::Ref<System> fischer(int n)
{
    ClockInfo::add("t(0)");
    for (int i = 1; i <= n; ++i) ClockInfo::add("x" + std::to_string(i));
    VariableInfo::integers().add("id", 0, n, 0);
    base::Ref<System> system(new System(static_cast<uint32_t>(4 * n)));
    auto id = [](PublicState* s) -> int32_t& { return s->getIntegers()[0]; };
    for (int i = 1; i <= n; ++i) {
        addProcess(*system, "P" + std::to_string(i),
                   {nullptr, formula({upper(i, 2)}), nullptr, nullptr},
                   {{0, 1, nullptr, {i}, [id](PublicState* s) { return int32_t(id(s) == 0); }},
                    {1,
                     2,
                     formula({upper(i, 2)}),
                     {i},
                     nullptr,
                     [id, i](PublicState* s) { return id(s) = i; }},
                    {2, 1, nullptr, {i}, [id](PublicState* s) { return int32_t(id(s) == 0); }},
                    {2,
                     3,
                     formula({above(i, 2)}),
                     {},
                     [id, i](PublicState* s) { return int32_t(id(s) == i); }},
                    {3, 0, nullptr, {}, nullptr, [id](PublicState* s) { return id(s) = 0; }}});
    }
    system->prepareProcesses();
    return system;
}

// A CSMA/CD-like bus with n stations: a station starts sending on a free bus
// (bus clock y, index 1, and its own x_i, index i + 1, reset) and finishes
// after exactly 808; a start on a bus busy for less than 26 is a collision,
// which every sender hears and which sends all of them to back off for at
// most 52. Locations: 0 wait, 1 transmit (x_i <= 808), 2 retry (x_i <= 52).
// Shared integers: bus (0 free, 1 active, 2 collision) and senders.
inline base::Ref<System> csma(int n)
{
    ClockInfo::add("t(0)");
    ClockInfo::add("y");
    for (int i = 1; i <= n; ++i) ClockInfo::add("x" + std::to_string(i));
    VariableInfo::integers().add("bus", 0, 2, 0);
    VariableInfo::integers().add("senders", 0, n, 0);
    base::Ref<System> system(new System(static_cast<uint32_t>(3 * n)));
    auto bus = [](PublicState* s) -> int32_t& { return s->getIntegers()[0]; };
    auto senders = [](PublicState* s) -> int32_t& { return s->getIntegers()[1]; };
    for (int i = 1; i <= n; ++i) {
        const int32_t x = i + 1;
        addProcess(*system, "S" + std::to_string(i),
                   {nullptr, formula({upper(x, 808)}), formula({upper(x, 52)})},
                   {{0,
                     1,
                     nullptr,
                     {x, 1},
                     [bus](PublicState* s) { return int32_t(bus(s) == 0); },
                     [bus, senders](PublicState* s) {
                         bus(s) = 1;
                         return ++senders(s);
                     }},
                    {0,
                     2,
                     formula({difference(1, 0, 26, true)}),
                     {x},
                     [bus](PublicState* s) { return int32_t(bus(s) == 1); },
                     [bus](PublicState* s) { return bus(s) = 2; }},
                    {1,
                     0,
                     formula({lower(x, 808)}),
                     {x},
                     [bus](PublicState* s) { return int32_t(bus(s) == 1); },
                     [bus, senders](PublicState* s) {
                         --senders(s);
                         return bus(s) = 0;
                     }},
                    {1,
                     2,
                     nullptr,
                     {x},
                     [bus](PublicState* s) { return int32_t(bus(s) == 2); },
                     [senders](PublicState* s) { return --senders(s); }},
                    {2, 0, nullptr, {}, nullptr, [bus, senders](PublicState* s) {
                         return bus(s) = senders(s) == 0 ? 0 : bus(s);
                     }}});
    }
    system->prepareProcesses();
    return system;
}

}  // namespace clock_network

#endif
