// Extrapolation of successor zones by constants per location.
//
// A location needs the constants of the property, of its own invariant and
// outgoing guards, and of every location an edge leads to without resetting
// the clock (so constants travel backwards along edges until nothing changes,
// which equalises them around cycles). A state extrapolates each clock with
// the largest constant over the locations its processes are in.
//
//   LocalNormalisationFilter    one constant per clock and location,
//                               dbmExtrapolateMaxFree
//   LULocalNormalisationFilter  separate lower-bound and upper-bound
//                               constants, dbmExtrapolateLU; with
//                               EXTRAPOLATE_LU false both are their maximum
//
// Difference constraints count only through the bounds they give their
// clocks. The tables are built once per search (initialise); receive works
// in place on the zone with scratch arrays on the stack, and never drops a
// state.
#ifndef KELVOR_EXPLORATION_LOCATION_NORMALISATION_H
#define KELVOR_EXPLORATION_LOCATION_NORMALISATION_H

#include <cstdint>
#include <vector>

#include "base/object.h"
#include "exploration/active_clocks.h"
#include "exploration/normalisation_info.h"
#include "states/system.h"

class LocalNormalisationFilter : public SuccessorPairFilter {
public:
    // SYSTEM and EXPRESSION_INFO; other keys are ignored and not forwarded.
    void setProperty(const char* key, void* value) override;
    // Builds the constants of every location from scratch; SYSTEM must be set.
    void initialise() override;
    // Extrapolates the zone, hands the pair on, answers the downstream answer.
    bool receive(SuccessorPair* pair) override;

    // The clockCount constants of a location of the system.
    const int32_t* getBounds(const Location* location) const
    {
        return &locationBounds[static_cast<size_t>(location->index) * clockCount];
    }
    uint32_t getClockCount() const { return clockCount; }

private:
    void raiseToInfo(int32_t* bounds, const NormalisationInfo& info) const;

    base::Ref<System> system;
    // clockCount constants per entry of the location table.
    std::vector<int32_t> locationBounds;
    NormalisationInfo expressionInfo;
    uint32_t clockCount = 1;
};

class LULocalNormalisationFilter : public SuccessorPairFilter {
public:
    struct ClockBound {
        int32_t clock;
        int32_t lower;
        int32_t upper;
    };
    using BoundList = std::vector<ClockBound>;

    // SYSTEM, EXPRESSION_INFO and EXTRAPOLATE_LU; others are ignored.
    void setProperty(const char* key, void* value) override;
    void initialise() override;
    bool receive(SuccessorPair* pair) override;

    // The records of a location, by its index in the location table.
    const BoundList& getBounds(const Location* location) const
    {
        return locationBounds[location->index];
    }

    // Raises the clock's first record to (lower, upper) when either is
    // larger, or appends a record; true when the list changed.
    static bool raiseBound(BoundList& list, int32_t clock, int32_t lower, int32_t upper);

private:
    void addInfo(BoundList& list, const NormalisationInfo& info) const;

    base::Ref<System> system;
    std::vector<BoundList> locationBounds;
    NormalisationInfo expressionInfo;
    uint32_t clockCount = 1;
    uint32_t processCount = 0;
    bool extrapolateLU = true;
};

LocalNormalisationFilter* createLocalNormalisationFilter();
LULocalNormalisationFilter* createLULocalNormalisationFilter();

#endif
