#include "states/region_recorder.h"

#include "states/edge.h"
#include "states/location.h"
#include "states/symbolic_state.h"
#include "states/system.h"

RegionRecorder::RegionRecorder(SymbolicState* state)
    : integers(state->getIntegers(), state->getIntegers() + state->getIntegerVector()->size()),
      metas(state->getMetas(), state->getMetas() + state->getMetaVector()->size()), state(state)
{}

bool RegionRecorder::constrain(const DbmConstraint* given, uint32_t n)
{
    constraints.insert(constraints.end(), given, given + n);
    return true;
}

void RegionRecorder::reset(uint32_t clock, int32_t value) { resets.push_back(Reset{clock, value}); }

const Location* RegionRecorder::getLocation(uint32_t process)
{
    return state->getLocation(process);
}

int32_t RegionRecorder::getStateWord() { return state->getStateWord(); }

namespace {

// Marks a zone that an operation found empty the way intersections do: raw 0
// (x_0 - x_0 < 0) in entry [0][0].
bool markEmpty(ZoneBlock* zone)
{
    zone->getMatrix()[0] = dbmLtZero;
    return false;
}

}  // namespace

bool System::constrainToTransition(SymbolicState* state, ConstEdgeArray edges, ZoneBlock* zone)
{
    RegionRecorder recorder(state);
    for (uint32_t p = 0; p < getProcessCount(); ++p) {
        TCTLExpression* invariant = state->location(p)->getInvariant();
        if (invariant != nullptr) {
            invariant->evaluate(&recorder);
        }
    }
    for (size_t k = 0; edges[k] != nullptr; ++k) {
        edges[k]->applyGuard(&recorder);
    }
    for (size_t k = 0; edges[k] != nullptr; ++k) {
        edges[k]->applyUpdate(&recorder);
    }

    // Undo the resets, last first: the clock held its reset value after the
    // transition and any value before it. A contradiction empties the
    // pre-image; nothing after it may make the zone look non-empty again.
    raw_t* matrix = zone->getMatrix();
    const uint32_t d = zone->getDimension();
    const std::vector<RegionRecorder::Reset>& resets = recorder.getResets();
    for (auto reset = resets.rbegin(); reset != resets.rend(); ++reset) {
        if (!dbmConstrainToValue(matrix, d, reset->clock, reset->value)) {
            return markEmpty(zone);
        }
        dbmUnconstrainClock(matrix, d, reset->clock);
    }
    const std::vector<DbmConstraint>& constraints = recorder.getConstraints();
    const bool nonEmpty =
        constraints.size() == 1
            ? dbmConstrain(matrix, d, constraints[0].i, constraints[0].j, constraints[0].bound)
            : dbmConstrainArray(matrix, d, constraints.data(), constraints.size());
    return nonEmpty || markEmpty(zone);
}
