// Extrapolation of successor zones by maximal constants, with the difference
// constraints of the model and the property kept exact.
//
// NormalisationFilter is a compound stage. At initialise it collects the
// constants of the property (EXPRESSION_INFO) and of every invariant and
// guard of the system, and builds its inner chain:
//
//   ActiveClockReductionFilter -> DifferenceSplitFilter -> BasicNormFilter
//     -> output
//
// The splitting stage cuts a zone that lies on both sides of a recorded
// difference constraint into the part inside it and the part inside its
// complement, so every zone that reaches BasicNormFilter lies on one side of
// every recorded constraint over clocks active in its locations.
// BasicNormFilter extrapolates with one maximal constant per clock and then
// imposes again, for those constraints, the side the zone lay on; the result
// still contains the zone it was given. A clock freed by the active-clock
// reduction is neither cut nor bounded again: its value cannot matter, and
// cutting its free range would make a state of every constant.
//
// A bound expression of wide range records a constraint for every value it
// may take, so both stages look constraints up per clock pair by bound
// (binary search), never walking all of them for one zone.
//
// All work is in place on the zone of the pair's state; a split copies the
// state once per cut. No stage drops a state.
#ifndef KELVOR_EXPLORATION_NORMALISATION_H
#define KELVOR_EXPLORATION_NORMALISATION_H

#include <utility>
#include <vector>

#include "base/object.h"
#include "exploration/active_clocks.h"
#include "exploration/normalisation_info.h"
#include "pipeline/compoundfilter.h"
#include "states/system.h"

// The recorded difference constraints of an info, grouped by clock pair
// (i, j), each group in increasing bound order (the order of the info's set).
class DifferenceTable {
public:
    struct Group {
        uint32_t i, j;
        size_t begin, end;  // in constraints()
    };

    explicit DifferenceTable(const NormalisationInfo& info);

    const std::vector<DifferenceConstraint>& constraints() const { return all; }
    const std::vector<Group>& groups() const { return pairs; }
    // The first constraint of the group the zone meets (x_i - x_j within the
    // bound somewhere); every later one it meets too.
    size_t firstMet(const Group& group, const raw_t* matrix, uint32_t dim) const;
    // The first constraint of the group that holds in all of the zone; every
    // later one holds too. Those from firstMet up to it cut the zone.
    size_t firstHolding(const Group& group, const raw_t* matrix, uint32_t dim) const;

private:
    std::vector<DifferenceConstraint> all;
    std::vector<Group> pairs;
};

class BasicNormFilter : public SuccessorPairFilter {
public:
    BasicNormFilter(const NormalisationInfo& info, pipeline::Sink<SuccessorPair>* next);

    // Extrapolates the zone, keeping the side of every difference constraint
    // it lies on (the tightest of each side per clock pair); hands the pair
    // on and answers the downstream answer.
    bool receive(SuccessorPair* pair) override;
    // The same, for the constraints between clocks marked in activeClocks
    // (one entry per clock of the zone) only.
    bool receive(SuccessorPair* pair, const bool* activeClocks);

    const std::vector<int32_t>& getMaxBounds() const { return maxBounds; }

private:
    DifferenceTable table;
    std::vector<int32_t> maxBounds;
    std::vector<DifferenceConstraint> kept;  // scratch of receive
};

// Cuts a zone along every recorded constraint it lies on both sides of,
// between clocks active in the state's locations, handing every part on to
// the extrapolation: for each clock pair, from the last pair to the first,
// the parts in increasing order of the difference. `active`, when given,
// must be the stage right before this one (its clocks kept count); without
// it every clock counts. True when a downstream answer was true.
class DifferenceSplitFilter : public SuccessorPairFilter {
public:
    DifferenceSplitFilter(const NormalisationInfo& info, const ActiveClockReductionFilter* active,
                          BasicNormFilter* next);

    bool receive(SuccessorPair* pair) override;

private:
    // Cuts along the groups before `below` and hands on the parts.
    bool split(SuccessorPair* pair, size_t below, const bool* activeClocks);

    DifferenceTable table;
    const ActiveClockReductionFilter* active;
    BasicNormFilter* extrapolation;
};

class NormalisationFilter : public pipeline::CompoundFilter<SuccessorPair, SuccessorPair> {
public:
    NormalisationFilter() = default;

    // EXPRESSION_INFO copies the property's constants, SYSTEM holds the
    // system; then every key goes on to the inner stages.
    void setProperty(const char* key, void* value) override;
    // Must come before initialise; a later one does not reach the chain.
    using pipeline::Generator<SuccessorPair>::connect;
    void connect(pipeline::Sink<SuccessorPair>* downstream) override;
    // Builds (or rebuilds) the inner chain and initialises it; SYSTEM must be
    // set.
    void initialise() override;
    // Hands the pair to the inner chain; Bug before initialise.
    bool receive(SuccessorPair* pair) override;

    // The first stage of the inner chain (null before initialise).
    pipeline::Sink<SuccessorPair>* getEntry() const { return entry; }

private:
    NormalisationInfo expressionInfo;
    base::Ref<System> system;
    pipeline::Sink<SuccessorPair>* output = nullptr;
    pipeline::Sink<SuccessorPair>* entry = nullptr;
};

NormalisationFilter* createNormalisationFilter();

#endif
