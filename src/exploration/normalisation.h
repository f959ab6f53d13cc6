// Extrapolation of successor zones by maximal constants, with the difference
// constraints of the model and the property kept exact.
//
// NormalisationFilter is a compound stage. At initialise it collects the
// constants of the property (EXPRESSION_INFO) and of every invariant and
// guard of the system, and builds its inner chain:
//
//   ActiveClockReductionFilter -> SplitFilter (last triple) -> ...
//     -> SplitFilter (first triple) -> BasicNormFilter -> output
//
// A SplitFilter cuts a zone that lies on both sides of its difference
// constraint into the part inside it and the part inside its complement, so
// every zone that reaches BasicNormFilter lies on one side of every recorded
// constraint. BasicNormFilter extrapolates with one maximal constant per clock
// and then imposes again, for every constraint, the side the zone lay on; the
// result still contains the zone it was given.
//
// All work is in place on the zone of the pair's state; a split copies the
// state once. No stage drops a state.
#ifndef KELVOR_EXPLORATION_NORMALISATION_H
#define KELVOR_EXPLORATION_NORMALISATION_H

#include <utility>
#include <vector>

#include "base/object.h"
#include "exploration/active_clocks.h"
#include "exploration/normalisation_info.h"
#include "pipeline/compoundfilter.h"
#include "states/system.h"

class SplitFilter : public SuccessorPairFilter {
public:
    // x_i - x_j bounded by the raw bound, handing on to next.
    SplitFilter(uint32_t i, uint32_t j, raw_t bound, pipeline::Sink<SuccessorPair>* next);

    // A zone on one side is handed on unchanged; a zone on both sides goes on
    // as two states, the part inside the constraint first (the pair then
    // refers to the copy). True when a downstream answer was true.
    bool receive(SuccessorPair* pair) override;

    const DifferenceConstraint& getConstraint() const { return constraint; }

private:
    DifferenceConstraint constraint;
    DifferenceConstraint complement;
};

class BasicNormFilter : public SuccessorPairFilter {
public:
    BasicNormFilter(const NormalisationInfo& info, pipeline::Sink<SuccessorPair>* next);

    // Extrapolates the zone, keeping the side of every difference constraint
    // it lies on; hands the pair on and answers the downstream answer.
    bool receive(SuccessorPair* pair) override;

    const std::vector<int32_t>& getMaxBounds() const { return maxBounds; }

private:
    std::vector<DifferenceConstraint> constraints;  // the info's, in set order
    std::vector<int32_t> maxBounds;
    std::vector<DifferenceConstraint> kept;  // scratch of receive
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
