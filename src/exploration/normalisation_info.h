// The clock constants on which the extrapolation of zones is based.
//
// A NormalisationInfo holds, for every clock registered in ClockInfo when it
// was made (index as in ClockInfo, entry 0 the reference clock and always 0):
//   maxLowerBounds[c]  the largest k of a lower bound x_c > k or x_c >= k,
//   maxUpperBounds[c]  the largest k of an upper bound x_c < k or x_c <= k,
// both also raised by the difference constraints the clock takes part in, and
// the set of difference constraints x_i - x_j < c / <= c as triples
// (i, j, raw bound), one per constant the constraint can take, ordered by i,
// j (unsigned) and bound (signed).
//
// Two values are special: noClockConstant (-1073741823) means the clock is
// compared with nothing on that side (every entry but 0 starts so), and
// neverRelaxConstant (1073741823) marks a clock whose constraints must never
// be relaxed; both pass through merge and the extrapolations unchanged, since
// only maxima are taken.
//
// The info is filled by walking formulas (TCTLVisitor: every ClockExpr below
// AndExpr and OrExpr) and the compiled network (ModelVisitor: invariants of
// locations, guard formulas of edges). The result does not depend on the
// order of the walks. It is a plain value: copied, merged, compared.
#ifndef KELVOR_EXPLORATION_NORMALISATION_INFO_H
#define KELVOR_EXPLORATION_NORMALISATION_INFO_H

#include <cstdint>
#include <ostream>
#include <set>
#include <vector>

#include "states/visitors.h"
#include "zones/dbm.h"

struct ClockConstraint;

// One difference constraint x_i - x_j (< or <=) c, the bound a raw bound.
struct DifferenceConstraint {
    uint32_t i;
    uint32_t j;
    raw_t bound;

    // The other side of the constraint: x_j - x_i (<= or <) -c.
    DifferenceConstraint complement() const { return {j, i, dbmRawNegate(bound)}; }

    bool operator<(const DifferenceConstraint& other) const
    {
        if (i != other.i) return i < other.i;
        if (j != other.j) return j < other.j;
        return bound < other.bound;
    }
    bool operator==(const DifferenceConstraint& other) const
    {
        return i == other.i && j == other.j && bound == other.bound;
    }
};

class NormalisationInfo : public ModelVisitor, public ExpressionVisitor, public TCTLVisitor {
public:
    static constexpr int32_t noClockConstant = -1073741823;
    static constexpr int32_t neverRelaxConstant = 1073741823;
    // A constraint whose constant ranges over more values than this for all
    // its clock pairs together, or whose triples would take the recorded
    // ones beyond maxTriples, records no difference triples: each triple
    // becomes a splitting stage, and a bound expression of a huge range must
    // not exhaust memory. Such a constraint still counts: omittedDifferences
    // is set, and both its clocks get the largest magnitude of its constant
    // as lower and upper bound, so that they stay active and extrapolation
    // keeps their difference up to it. Without the splitting the search is
    // an over-approximation: it loses no state, but a finding may be spurious.
    static constexpr uint64_t maxTriplesPerConstraint = uint64_t(1) << 20;
    static constexpr uint64_t maxTriples = maxTriplesPerConstraint;

    // Vectors of one entry per registered clock (one when there is none),
    // entry 0 = 0, the others noClockConstant; no difference constraint.
    NormalisationInfo();

    // Same vectors (lengths and entries), the same triples and the same mark
    // of omitted ones.
    bool operator==(const NormalisationInfo& other) const;
    bool operator!=(const NormalisationInfo& other) const { return !(*this == other); }

    // Raises entries 1 .. n - 1 of both vectors (n the smaller length) to the
    // other's, and adds all the other's triples (and its mark of omitted
    // ones). Entry 0 is never touched.
    void merge(const NormalisationInfo& other);

    // The larger of the lower and the upper constant of every clock.
    std::vector<int32_t> maxBounds() const;
    // Whether some difference constraint was seen, recorded or not.
    bool hasDifferences() const { return omittedDifferences || !differenceConstraints.empty(); }

    // Network walk: invariants and guard formulas; updates add nothing.
    void visitSystem(System&) override {}
    void visitLocation(Location& location) override;
    void visitEdge(Edge& edge) override;
    // Formula walk: the rules for each clock constraint.
    void visitClockExpr(ClockExpr& expression) override;

    std::vector<int32_t> maxLowerBounds;
    std::vector<int32_t> maxUpperBounds;
    std::set<DifferenceConstraint> differenceConstraints;
    // Some difference constraint recorded no triples (see maxTriples).
    bool omittedDifferences = false;

private:
    void addConstraint(const ClockConstraint& constraint);
    static void raise(std::vector<int32_t>& bounds, int32_t clock, int64_t constant);
};

// Copies the two vectors and the set of a published info (the value of
// EXPRESSION_INFO); the pointer is not kept.
void copyInfo(NormalisationInfo& to, const void* published);

// A fresh info of the clocks registered now, holding the given constants
// (merged in, so an info made before every clock was registered still
// counts for the clocks it knows).
NormalisationInfo resizedInfo(const NormalisationInfo& constants);

// "Maximum lower bounds: ", "Maximum upper bounds: " and "Difference
// constraints: " lines, for diagnostics.
std::ostream& operator<<(std::ostream& out, const NormalisationInfo& info);

#endif
