/*
 * Two stages extrapolate each successor's zone with constants chosen per location instead of per
 * model. LocalNormalisationFilter keeps one maximal constant per clock and location in a flat
 * array. LULocalNormalisationFilter keeps separate lower and upper constants as a short list of
 * records per location. Both fill their tables in initialise: collectLocationConstants gives each
 * location the constants of the property, its invariant and its outgoing guards, then
 * propagateBackwards copies a target's constants to an edge's source for clocks the edge does not
 * reset, until stable. receive takes each clock's largest constant over the state's current
 * locations and extrapolates the zone in place. SYSTEM must be set before initialise, or Bug is
 * thrown.
 */
#include "exploration/location_normalisation.h"

#include <algorithm>
#include <cassert>

#include "exploration/search_keys.h"
#include "states/edge.h"
#include "states/errors.h"
#include "states/location.h"
#include "states/process.h"
#include "states/registries.h"
#include "states/symbolic_state.h"
#include "states/zone_block.h"
#include "storage/propertykeys.h"
#include "zones/dbm.h"

namespace {

uint32_t registeredClocks()
{
    // At least 1, so the reference clock always has a slot.
    return std::max<uint32_t>(static_cast<uint32_t>(ClockInfo::clocks.size()), 1);
}

// Hands add(location, info) the property's constants, then those of the
// location's invariant, then those of each outgoing edge's guard, for every
// location of every process.
template <typename Add>
void collectLocationConstants(System& system, const NormalisationInfo& property, Add add)
{
    for (const ProcessRef& process : system.getProcesses()) {
        for (uint32_t k = 0; k < process->getLocationCount(); ++k) {
            Location* location = process->getLocation(static_cast<int32_t>(k));
            if (location == nullptr) continue;
            // The property's constants go to every location, so the clocks it compares are bounded
            // everywhere.
            add(*location, property);
            NormalisationInfo invariant;
            location->accept(invariant);
            add(*location, invariant);
            // outgoing may be shorter than the location count; locations without an entry get no
            // guard constants.
            if (k < process->outgoing.size()) {
                for (const EdgeRef& edge : process->outgoing[k]) {
                    NormalisationInfo guard;
                    edge->accept(guard);
                    add(*location, guard);
                }
            }
        }
    }
}

// Repeats passes over each process's edges until a pass changes nothing;
// pass(edge) answers whether it changed anything. Constants only grow and
// come from a finite set, so this ends.
template <typename Pass>
void propagateBackwards(System& system, Pass pass)
{
    for (const ProcessRef& process : system.getProcesses()) {
        bool changed = true;
        while (changed) {
            changed = false;
            for (const EdgeRef& edge : process->getEdges()) {
                // pass runs before the ||, so it is never skipped once changed is true.
                changed = pass(*edge) || changed;
            }
        }
    }
}

void requireSystem(const base::Ref<System>& system)
{
    if (!system) {
        throw Bug("The normalisation stage has no system");
    }
}

}  // namespace

// ---- LocalNormalisationFilter ----------------------------------------------------

void LocalNormalisationFilter::setProperty(const char* key, void* value)
{
    if (key == SYSTEM) {
        system.reset(static_cast<System*>(value));
    } else if (key == EXPRESSION_INFO) {
        copyInfo(expressionInfo, value);
    }
}

void LocalNormalisationFilter::raiseToInfo(int32_t* bounds, const NormalisationInfo& info) const
{
    // Only clocks below clockCount that have both bounds in info are read.
    const size_t n =
        std::min<size_t>({clockCount, info.maxLowerBounds.size(), info.maxUpperBounds.size()});
    for (size_t c = 0; c < n; ++c) {
        // Each bound rises to the largest of the three; for example, 3 with lower 5 and upper 2
        // becomes 5.
        bounds[c] = std::max({bounds[c], info.maxLowerBounds[c], info.maxUpperBounds[c]});
    }
}

void LocalNormalisationFilter::initialise()
{
    requireSystem(system);
    clockCount = registeredClocks();
    // One row of clockCount entries per location index, so clock c of location l sits at l *
    // clockCount + c; every entry starts at noClockConstant.
    locationBounds.assign(size_t(system->getLocationTable().size()) * clockCount,
                          NormalisationInfo::noClockConstant);

    collectLocationConstants(
        *system, expressionInfo, [this](Location& location, const NormalisationInfo& info) {
            raiseToInfo(&locationBounds[size_t(location.index) * clockCount], info);
        });
    propagateBackwards(*system, [this](const Edge& edge) {
        int32_t* source = &locationBounds[size_t(edge.getSource()->index) * clockCount];
        const int32_t* target = &locationBounds[size_t(edge.getDestination()->index) * clockCount];
        bool changed = false;
        for (uint32_t c = 0; c < clockCount; ++c) {
            // A clock reset on the edge gets a fresh value there, so the target's constant says
            // nothing about it in the source.
            if (target[c] > source[c] && edge.resetClocks.count(static_cast<int32_t>(c)) == 0) {
                source[c] = target[c];
                changed = true;
            }
        }
        return changed;
    });
}

bool LocalNormalisationFilter::receive(SuccessorPair* pair)
{
    SymbolicState* state = pair->first;
    ZoneBlock* zone = state->getZone();
    const uint32_t dim = zone->getDimension();
    assert(dim <= ZoneBlock::maxDimension);
    // Only clocks both in the zone and known at initialise have table constants.
    const uint32_t known = std::min(dim, clockCount);

    int32_t max[ZoneBlock::maxDimension + 1];
    max[0] = 0;
    // Known clocks start at noClockConstant and are raised by each current location's row.
    std::fill(max + 1, max + known, NormalisationInfo::noClockConstant);
    // A clock registered after initialise has no known constant: keep it.
    std::fill(max + known, max + dim, NormalisationInfo::neverRelaxConstant);
    const uint32_t processes = state->getProcessCount();
    for (uint32_t p = 0; p < processes; ++p) {
        const int32_t* bounds = getBounds(state->location(p));
        for (uint32_t c = 1; c < known; ++c) {
            max[c] = std::max(max[c], bounds[c]);
        }
    }
    if (dim > 0) max[0] = 0;
    // The zone's matrix is changed in place before the pair goes on.
    dbmExtrapolateMaxFree(zone->getMatrix(), dim, max);
    return sink->receive(pair);
}

// ---- LULocalNormalisationFilter ----------------------------------------------------

void LULocalNormalisationFilter::setProperty(const char* key, void* value)
{
    if (key == SYSTEM) {
        system.reset(static_cast<System*>(value));
    } else if (key == EXPRESSION_INFO) {
        copyInfo(expressionInfo, value);
    } else if (key == EXTRAPOLATE_LU) {
        extrapolateLU = *static_cast<const bool*>(value);
    }
}

bool LULocalNormalisationFilter::raiseBound(BoundList& list, int32_t clock, int32_t lower,
                                            int32_t upper)
{
    // Each clock has at most one record, found by a linear search; it is raised bound by bound,
    // and the answer is true only if something rose: with (x,2,5), raising by (x,4,1) gives
    // (x,4,5) and true, while (x,1,1) gives false.
    for (ClockBound& record : list) {
        if (record.clock != clock) continue;
        if (record.lower < lower || record.upper < upper) {
            record.lower = std::max(record.lower, lower);
            record.upper = std::max(record.upper, upper);
            return true;
        }
        return false;
    }
    // A clock not yet listed gets a new record, which always counts as a change.
    list.push_back({clock, lower, upper});
    return true;
}

void LULocalNormalisationFilter::addInfo(BoundList& list, const NormalisationInfo& info) const
{
    const size_t n =
        std::min<size_t>({clockCount, info.maxLowerBounds.size(), info.maxUpperBounds.size()});
    if (n == 0) return;
    // The reference clock is recorded only for a positive constant, other clocks only for one
    // above noClockConstant.
    if (info.maxLowerBounds[0] > 0 || info.maxUpperBounds[0] > 0) {
        raiseBound(list, 0, info.maxLowerBounds[0], info.maxUpperBounds[0]);
    }
    for (size_t c = 1; c < n; ++c) {
        if (info.maxLowerBounds[c] > NormalisationInfo::noClockConstant ||
            info.maxUpperBounds[c] > NormalisationInfo::noClockConstant) {
            raiseBound(list, static_cast<int32_t>(c), info.maxLowerBounds[c],
                       info.maxUpperBounds[c]);
        }
    }
}

void LULocalNormalisationFilter::initialise()
{
    requireSystem(system);
    locationBounds.clear();
    clockCount = registeredClocks();
    processCount = system->getProcessCount();
    locationBounds.resize(system->getLocationTable().size());

    collectLocationConstants(*system, expressionInfo,
                             [this](Location& location, const NormalisationInfo& info) {
                                 addInfo(locationBounds[location.index], info);
                             });
    propagateBackwards(*system, [this](const Edge& edge) {
        BoundList& source = locationBounds[edge.getSource()->index];
        const BoundList& target = locationBounds[edge.getDestination()->index];
        bool changed = false;
        // Records appended to source while walking target (the same list
        // for a self-loop) are not looked at again in this pass.
        const size_t records = target.size();
        for (size_t r = 0; r < records; ++r) {
            const ClockBound record = target[r];
            // Records for clocks outside 0 to clockCount are not propagated.
            if (record.clock < 0 || uint32_t(record.clock) >= clockCount) continue;
            // A clock reset on the edge does not carry its target bounds back.
            if (edge.resetClocks.count(record.clock) != 0) continue;
            changed = raiseBound(source, record.clock, record.lower, record.upper) || changed;
        }
        return changed;
    });
    // Without EXTRAPOLATE_LU each record's two bounds become their larger one, for example (x,2,5)
    // becomes (x,5,5), so one constant serves both sides.
    if (!extrapolateLU) {
        for (BoundList& list : locationBounds) {
            for (ClockBound& record : list) {
                // The elapsed-time clock of fastest traces is compared with
                // nothing: only its lower bounds (the least time spent)
                // count, so its upper bounds stay free to relax. Kept, they
                // would make every zone of a loop where time passes new.
                if (record.clock == hiddenClockIndex) continue;
                record.lower = record.upper = std::max(record.lower, record.upper);
            }
        }
    }
}

bool LULocalNormalisationFilter::receive(SuccessorPair* pair)
{
    SymbolicState* state = pair->first;
    ZoneBlock* zone = state->getZone();
    const uint32_t dim = zone->getDimension();
    assert(dim <= ZoneBlock::maxDimension);
    const uint32_t known = std::min(dim, clockCount);

    int32_t lower[ZoneBlock::maxDimension + 1];
    int32_t upper[ZoneBlock::maxDimension + 1];
    for (uint32_t c = 0; c < dim; ++c) {
        // Clocks registered after initialise get neverRelaxConstant, so their bounds are never
        // relaxed.
        lower[c] = upper[c] =
            c < known ? NormalisationInfo::noClockConstant : NormalisationInfo::neverRelaxConstant;
    }
    if (dim > 0) lower[0] = upper[0] = 0;
    // processCount is the count taken at initialise.
    for (uint32_t p = 0; p < processCount; ++p) {
        for (const ClockBound& record : getBounds(state->location(p))) {
            // Records for clocks beyond the zone or not known at initialise are skipped.
            if (uint32_t(record.clock) >= known) continue;
            lower[record.clock] = std::max(lower[record.clock], record.lower);
            upper[record.clock] = std::max(upper[record.clock], record.upper);
        }
    }
    // Extrapolated with separate lower and upper constants, in place, before the pair goes on.
    dbmExtrapolateLU(zone->getMatrix(), dim, lower, upper);
    return sink->receive(pair);
}

LocalNormalisationFilter* createLocalNormalisationFilter()
{
    // The new stage is not held here; the caller takes it over.
    return new LocalNormalisationFilter();
}

LULocalNormalisationFilter* createLULocalNormalisationFilter()
{
    return new LULocalNormalisationFilter();
}
