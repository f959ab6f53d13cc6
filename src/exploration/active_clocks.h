// Active-clock reduction: clocks whose values cannot matter are freed.
//
// A clock is active in a location when the location's invariant or the
// guard of an outgoing edge compares it, when the property compares it, or
// when it is active in the target of an outgoing edge that does not reset it.
// ActiveClockReductionFilter computes these sets once per search (initialise)
// and frees, in the zone of every successor it receives, each clock active in
// none of the state's current locations, so that states differing only in
// such clocks share one zone. The hidden clock "#tau" (hiddenClockIndex) is
// always kept. Freeing only enlarges a zone.
//
// Sets are kept per entry of the system's location table, as sorted vectors
// of clock indices.
#ifndef KELVOR_EXPLORATION_ACTIVE_CLOCKS_H
#define KELVOR_EXPLORATION_ACTIVE_CLOCKS_H

#include <cstdint>
#include <iostream>
#include <vector>

#include "base/object.h"
#include "exploration/normalisation_info.h"
#include "exploration/successor.h"
#include "states/system.h"
#include "states/zone_block.h"

class ActiveClockReductionFilter : public SuccessorPairFilter {
public:
    // SYSTEM holds the system; EXPRESSION_INFO copies the property's
    // constants. Other keys are ignored.
    void setProperty(const char* key, void* value) override;
    // Computes the active clocks of every location; SYSTEM must be set.
    void initialise() override;
    // Frees the inactive clocks of the pair's state, hands the pair on and
    // answers the downstream answer.
    bool receive(SuccessorPair* pair) override;
    // The clocks kept by the last receive (see markActive), valid while the
    // stage right after this one receives that state.
    const bool* lastKept() const { return kept; }

    // Sets active[0 .. dim) to whether each clock of the state's zone is
    // kept by receive: active in one of its locations, the reference clock,
    // the hidden clock, or registered after initialise.
    void markActive(const SymbolicState& state, bool* active, uint32_t dim) const;

    // The sorted active clocks of the location with that table index.
    const std::vector<uint32_t>& getActiveClocks(uint32_t location) const
    {
        return activeClocks[location];
    }
    // Diagnostics: per location its name, ":" and a tab before each active
    // clock's name, one line each.
    void printActiveClocks(std::ostream& out = std::cerr) const;

private:
    base::Ref<System> system;
    uint32_t clockCount = 1;
    std::vector<std::vector<uint32_t>> activeClocks;
    NormalisationInfo expressionInfo;
    bool kept[ZoneBlock::maxDimension + 1] = {};
};

ActiveClockReductionFilter* createActiveClockReductionFilter();

// Adds to a sorted clock set every clock the info compares with something
// and both clocks of every difference constraint.
void addClocksOf(const NormalisationInfo& info, std::vector<uint32_t>& clocks);

#endif
