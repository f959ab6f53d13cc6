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
// BasicNormFilter extrapolates with one maximal constant per clock and then
// imposes again every recorded difference constraint (or its complement)
// that held throughout the zone it was given; the result still contains
// that zone. Extrapolating a zone that lies on both sides of a recorded
// constraint can add valuations whose sides of the constraints no valuation
// of the zone has, so the splitting stage first cuts such a zone into parts
// along the constraints. A cut is made only where it changes what the
// extrapolation gives (DifferenceSplitFilter says when), so the parts handed
// on cover exactly the valuations that cutting along every such constraint
// would give, in fewer zones. A clock freed by the active-clock reduction is
// neither cut nor bounded again: its value cannot matter, and cutting its
// free range would make a state of every constant.
//
// A bound expression of wide range records a constraint for every value it
// may take, so both stages look constraints up per clock pair by bound
// (binary search), never walking all of them for one zone.
//
// All work is in place on the zone of the pair's state; a cut copies the
// state once per extra part. No stage drops a state; one state cut into more
// than maxDifferenceSplitParts parts ends the search with PieceLimitExceeded.
#ifndef KELVOR_EXPLORATION_NORMALISATION_H
#define KELVOR_EXPLORATION_NORMALISATION_H

#include <cstddef>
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

// The most parts DifferenceSplitFilter cuts one state into: beyond, the
// search ends with PieceLimitExceeded and the message
// "Clock difference split cuts a state into more than 131072 zones".
constexpr size_t maxDifferenceSplitParts = 131072;

class BasicNormFilter : public SuccessorPairFilter {
public:
    BasicNormFilter(const NormalisationInfo& info, pipeline::Sink<SuccessorPair>* next);

    // Extrapolates the zone, keeping every difference constraint and every
    // complement that holds throughout it (the tightest of each side per
    // clock pair); hands the pair on and answers the downstream answer.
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

// Cuts a zone along the recorded constraints it lies on both sides of,
// between clocks active in the state's locations, where the cut changes what
// the extrapolation gives, and hands every part on to the extrapolation:
// each cut takes the last clock pair (in the table's order) that qualifies
// and cuts at the smallest of its bounds that cut the zone; the part within
// is cut further and handed on before the part above, so that the parts of
// one pair go on in increasing order of the difference. `active`, when
// given, must be the stage right before this one (its clocks kept count);
// without it every clock counts. True when a downstream answer was true.
//
// Which cuts are made. Let F be the clocks whose maximal bound is
// noClockConstant: the extrapolation frees them entirely (x >= 0 is all
// that stays of their bounds), whatever the zone. Call a zone settled when
// the extrapolation changes no entry between two clocks outside F (the
// reference clock counts as outside). A settled zone is cut only along the
// constraints it lies on both sides of that involve a clock of F; a zone
// that is not settled, along any such constraint, the last pair first, as
// when every constraint was cut. A part is handed on once no cut is left.
//
// Why that gives what cutting along every straddled constraint gives. Write
// R(Q) for what BasicNormFilter makes of a zone Q (its extrapolation E(Q),
// narrowed by the recorded sides that hold throughout Q) and U(Q) for the
// union of R over the cells of Q, the parts that cutting Q along all its
// straddled constraints makes. E is monotone and R(Q) contains Q, so U(Q) is
// within R(Q). A part Q handed on either straddles nothing (it is its own
// cell) or is settled and straddles only constraints outside F. In the
// latter case E(Q) is Q with the clocks of F set free above 0, so a
// valuation v of R(Q) agrees, outside F, with some valuation of Q; the sides
// v takes of the straddled constraints depend only on its clocks outside F,
// so the cell of Q on those sides holds that valuation, and its own
// extrapolation frees F too: v lies in R of that cell, whose recorded sides
// are those of Q and those v takes. So R(Q) = U(Q), and the cells of the
// parts are the cells of the zone: the parts cover exactly U of the zone,
// the valuations every cell would cover, as sound as they are.
class DifferenceSplitFilter : public SuccessorPairFilter {
public:
    DifferenceSplitFilter(const NormalisationInfo& info, const ActiveClockReductionFilter* active,
                          BasicNormFilter* next);

    // PieceLimitExceeded when the zone would be cut into more than
    // maxDifferenceSplitParts parts, decided before any part is made: the
    // state is released and nothing is handed on.
    bool receive(SuccessorPair* pair) override;

private:
    // A group the zone lies on both sides of, and the first of its
    // constraints that cuts it: the zone is cut there. The zone lies on both
    // sides of no group from `below` on, nor do its parts.
    struct Cut {
        size_t group, first, below;
    };

    // The next cut of a closed zone that lies on both sides of no group from
    // `below` on (see the class); group == table.groups().size() when there
    // is none.
    Cut nextCut(const raw_t* matrix, uint32_t dim, const bool* activeClocks, size_t below) const;
    // Whether the extrapolation changes no entry between clocks outside F.
    bool settled(const raw_t* matrix, uint32_t dim) const;
    // Whether the extrapolation changes entry [i][j] (i != j, neither clock
    // free); the thresholds must be prepared for the dimension.
    bool changedByExtrapolation(const raw_t* matrix, uint32_t dim, uint32_t i, uint32_t j) const;
    // The maximal bound the extrapolation gives the clock.
    int32_t boundOf(uint32_t clock) const;
    bool isFree(uint32_t clock) const;
    // Makes `thresholds` fit the dimension and the extrapolation's bounds.
    void prepareThresholds(uint32_t dim);
    // Replaces the state on top of `pending` by its part above the cut's
    // first constraint and, on top of it, its part within.
    void cutTop(const Cut& cut, uint32_t dim);
    // A bound on the parts of the closed zone that needs no cut (the
    // product over the groups it lies on both sides of); at most
    // maxDifferenceSplitParts + 1.
    size_t partsAtMost(const raw_t* matrix, uint32_t dim, const bool* activeClocks) const;
    // The number of parts the closed zone is cut into, its first cut given;
    // maxDifferenceSplitParts + 1 for any number beyond.
    size_t countParts(const raw_t* matrix, uint32_t dim, const bool* activeClocks, Cut cut);

    DifferenceTable table;
    const ActiveClockReductionFilter* active;
    BasicNormFilter* extrapolation;
    // The parts not yet handed on, each with the `below` of its cut; a
    // receive nested in a downstream stage works above the depth it found
    // and leaves it so.
    std::vector<std::pair<SymbolicState*, size_t>> pending;
    // Per clock, the raw bounds beyond which the extrapolation changes an
    // entry: upper in the clock's row, lower in its column; free clocks
    // have none.
    struct Thresholds {
        raw_t upper, lower;
        bool free;
    };
    std::vector<Thresholds> thresholds;
    size_t thresholdsOf = 0;  // the size of the bounds they were made from
    // The entry settled last found changed (a hint only).
    mutable std::pair<uint32_t, uint32_t> lastChanged{0, 0};
    // The zones countParts has still to cut, one matrix after the other; it
    // hands nothing on, so no receive nests in it.
    std::vector<raw_t> countStack;
    std::vector<size_t> countBelow;  // the `below` of each zone of countStack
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
