/*
 * Computes, for each entry of the system's location table, the sorted set of clocks whose values
 * can still matter, and frees every other clock in the zone of each successor before handing it
 * downstream. initialise seeds each location's set with the clocks of the property, the location's
 * invariant and its outgoing guards through addClocksOf. It then copies sets backwards along each
 * process's edges, skipping clocks the edge resets, until nothing changes. receive uses markActive
 * to fill the member array kept, then unconstrains each unmarked clock except the reference clock.
 * SYSTEM must be set before initialise, and initialise must run before receive, because markActive
 * indexes the sets by location index.
 */
#include "exploration/active_clocks.h"

#include <algorithm>
#include <cassert>
#include <iostream>

#include "exploration/search_keys.h"
#include "states/edge.h"
#include "states/location.h"
#include "states/process.h"
#include "states/registries.h"
#include "states/symbolic_state.h"
#include "states/zone_block.h"
#include "storage/propertykeys.h"
#include "zones/dbm.h"

namespace {

void insertClock(std::vector<uint32_t>& clocks, uint32_t clock)
{
    // The binary search finds the first element not below clock, and insertion happens only if
    // that element is not clock itself, so the vector stays sorted and free of duplicates: {1,4}
    // with 3 gives {1,3,4}, and 4 again leaves it unchanged.
    auto place = std::lower_bound(clocks.begin(), clocks.end(), clock);
    if (place == clocks.end() || *place != clock) clocks.insert(place, clock);
}

// Inserts the clocks of `from` that `except` and `present` do not hold into
// `into`; answers whether anything was added.
bool addMissing(std::vector<uint32_t>& into, const std::vector<uint32_t>& from,
                const std::set<int32_t>& except)
{
    // Set on any insertion, so that the fixpoint loop in initialise knows another pass is needed.
    bool added = false;
    for (uint32_t clock : from) {
        // except holds signed indices (an edge's reset clocks), hence the cast; a clock reset on
        // the edge does not pass from target to source.
        if (except.count(static_cast<int32_t>(clock)) != 0) continue;
        auto place = std::lower_bound(into.begin(), into.end(), clock);
        if (place != into.end() && *place == clock) continue;
        into.insert(place, clock);
        added = true;
    }
    return added;
}

}  // namespace

void addClocksOf(const NormalisationInfo& info, std::vector<uint32_t>& clocks)
{
    // Only indices present in both bound vectors are read.
    const size_t n = std::min(info.maxLowerBounds.size(), info.maxUpperBounds.size());
    for (size_t c = 0; c < n; ++c) {
        // A clock counts when its larger constant differs from noClockConstant, that is, when
        // something compares it.
        if (std::max(info.maxLowerBounds[c], info.maxUpperBounds[c]) !=
            NormalisationInfo::noClockConstant) {
            insertClock(clocks, static_cast<uint32_t>(c));
        }
    }
    // A difference constraint compares two clocks, so both become active even if neither has a
    // plain bound.
    for (const DifferenceConstraint& constraint : info.differenceConstraints) {
        insertClock(clocks, constraint.i);
        insertClock(clocks, constraint.j);
    }
}

void ActiveClockReductionFilter::setProperty(const char* key, void* value)
{
    // Keys are compared as pointers, not as text, so only the shared key constants match.
    if (key == SYSTEM) {
        system.reset(static_cast<System*>(value));
    } else if (key == EXPRESSION_INFO) {
        copyInfo(expressionInfo, value);
    }
}

void ActiveClockReductionFilter::initialise()
{
    assert(system);
    // At least 1, so the reference clock always counts as known; markActive keeps clocks with
    // index clockCount or above, which were registered later.
    clockCount = std::max<uint32_t>(static_cast<uint32_t>(ClockInfo::clocks.size()), 1);
    LocationTable& table = system->getLocationTable();
    // One empty set per table entry; assign drops the sets of an earlier initialise.
    activeClocks.assign(table.size(), {});

    for (const ProcessRef& process : system->getProcesses()) {
        for (uint32_t k = 0; k < process->getLocationCount(); ++k) {
            Location* location = process->getLocation(static_cast<int32_t>(k));
            if (location == nullptr) continue;
            std::vector<uint32_t>& set = activeClocks[location->index];
            // The property's clocks are active in every location.
            addClocksOf(expressionInfo, set);
            NormalisationInfo invariant;
            location->accept(invariant);
            addClocksOf(invariant, set);
            if (k < process->outgoing.size()) {
                for (const EdgeRef& edge : process->outgoing[k]) {
                    NormalisationInfo guard;
                    edge->accept(guard);
                    addClocksOf(guard, set);
                }
            }
        }
        // A clock active in an edge's target and not reset on the way is
        // active in its source; repeat until nothing changes.
        bool changed = true;
        // Sets only grow and the clocks are finite, so the loop ends; for an edge l1 to l2 that
        // resets x, with x and y active in l2, a pass adds y to l1 but not x.
        while (changed) {
            changed = false;
            for (const EdgeRef& edge : process->getEdges()) {
                std::vector<uint32_t>& source = activeClocks[edge->getSource()->index];
                const std::vector<uint32_t>& target = activeClocks[edge->getDestination()->index];
                // On a self-loop both names refer to one vector, which addMissing would insert
                // into while reading it; skipping it loses nothing, since the set already holds
                // its own clocks.
                if (&source == &target) continue;
                changed = addMissing(source, target, edge->resetClocks) || changed;
            }
        }
    }
}

void ActiveClockReductionFilter::markActive(const SymbolicState& state, bool* active,
                                            uint32_t dim) const
{
    std::fill(active, active + dim, false);
    if (dim > 0) active[0] = true;
    for (uint32_t clock = clockCount; clock < dim; ++clock) active[clock] = true;
    if (hiddenClockIndex >= 0 && static_cast<uint32_t>(hiddenClockIndex) < dim) {
        active[hiddenClockIndex] = true;
    }
    const uint32_t processes = state.getProcessCount();
    for (uint32_t p = 0; p < processes; ++p) {
        // The union over every process's current location; clocks at or beyond dim are ignored.
        for (uint32_t clock : activeClocks[state.location(p)->index]) {
            if (clock < dim) active[clock] = true;
        }
    }
}

bool ActiveClockReductionFilter::receive(SuccessorPair* pair)
{
    SymbolicState* state = pair->first;
    ZoneBlock* zone = state->getZone();
    const uint32_t dim = zone->getDimension();
    assert(dim <= ZoneBlock::maxDimension);

    markActive(*state, kept, dim);
    raw_t* matrix = zone->getMatrix();
    // Starts at 1, so the reference clock is never freed; with dim 4 and kept {0,2}, clocks 1 and
    // 3 are unconstrained in place while clock 2 keeps its bounds.
    for (uint32_t clock = 1; clock < dim; ++clock) {
        if (!kept[clock]) dbmUnconstrainClock(matrix, dim, clock);
    }
    return sink->receive(pair);
}

void ActiveClockReductionFilter::printActiveClocks(std::ostream& out) const
{
    LocationTable& table = system->getLocationTable();
    for (uint32_t l = 0; l < table.size() && l < activeClocks.size(); ++l) {
        out << table[l].getName() << ":";
        for (uint32_t clock : activeClocks[l]) {
            // A clock index outside the registered clocks prints as "?".
            out << "\t" << (clock < ClockInfo::clocks.size() ? ClockInfo::clocks[clock].name : "?");
        }
        out << std::endl;
    }
}

ActiveClockReductionFilter* createActiveClockReductionFilter()
{
    // The new filter is not held here; the caller takes it over.
    return new ActiveClockReductionFilter();
}
