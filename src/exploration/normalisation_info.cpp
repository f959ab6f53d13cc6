#include "exploration/normalisation_info.h"

#include <algorithm>

#include "states/edge.h"
#include "states/expressions.h"
#include "states/formulas.h"
#include "states/location.h"
#include "states/registries.h"
#include "states/zone_block.h"

namespace {

// Constants outside the range a raw bound can hold are clamped: above it a
// clock is never relaxed, below it a lower bound says nothing.
constexpr int64_t largestConstant = NormalisationInfo::neverRelaxConstant;
constexpr int64_t smallestConstant = NormalisationInfo::noClockConstant;
// The largest |k| of a recorded triple whose raw bound 2k + 1 fits.
constexpr int64_t largestTripleConstant = 1073741822;

}  // namespace

NormalisationInfo::NormalisationInfo()
{
    const size_t n = std::max<size_t>(ClockInfo::clocks.size(), 1);
    maxLowerBounds.assign(n, noClockConstant);
    maxUpperBounds.assign(n, noClockConstant);
    maxLowerBounds[0] = 0;
    maxUpperBounds[0] = 0;
}

bool NormalisationInfo::operator==(const NormalisationInfo& other) const
{
    return maxLowerBounds == other.maxLowerBounds && maxUpperBounds == other.maxUpperBounds &&
           differenceConstraints == other.differenceConstraints &&
           omittedDifferences == other.omittedDifferences;
}

void NormalisationInfo::merge(const NormalisationInfo& other)
{
    const size_t n = std::min(maxLowerBounds.size(), other.maxLowerBounds.size());
    for (size_t c = 1; c < n; ++c) {
        maxLowerBounds[c] = std::max(maxLowerBounds[c], other.maxLowerBounds[c]);
        if (c < maxUpperBounds.size() && c < other.maxUpperBounds.size()) {
            maxUpperBounds[c] = std::max(maxUpperBounds[c], other.maxUpperBounds[c]);
        }
    }
    differenceConstraints.insert(other.differenceConstraints.begin(),
                                 other.differenceConstraints.end());
    omittedDifferences = omittedDifferences || other.omittedDifferences;
}

std::vector<int32_t> NormalisationInfo::maxBounds() const
{
    std::vector<int32_t> bounds(maxLowerBounds.size());
    for (size_t c = 0; c < bounds.size(); ++c) {
        bounds[c] = std::max(maxLowerBounds[c], maxUpperBounds[c]);
    }
    return bounds;
}

void NormalisationInfo::visitLocation(Location& location)
{
    if (TCTLExpression* invariant = location.getInvariant()) {
        invariant->accept(static_cast<TCTLVisitor&>(*this));
    }
}

void NormalisationInfo::visitEdge(Edge& edge)
{
    if (edge.guardFormula) {
        edge.guardFormula->accept(static_cast<TCTLVisitor&>(*this));
    }
    if (Expression* update = edge.getUpdate()) {
        update->accept(static_cast<ExpressionVisitor&>(*this));
    }
}

void NormalisationInfo::visitClockExpr(ClockExpr& expression)
{
    for (const ClockConstraint& constraint : expression.getConstraints()) {
        addConstraint(constraint);
    }
}

void NormalisationInfo::raise(std::vector<int32_t>& bounds, int32_t clock, int64_t constant)
{
    // A clock registered after this info was made has no entry.
    if (clock < 0 || static_cast<size_t>(clock) >= bounds.size()) {
        return;
    }
    constant = std::clamp(constant, smallestConstant, largestConstant);
    bounds[clock] = std::max<int32_t>(bounds[clock], static_cast<int32_t>(constant));
}

void NormalisationInfo::addConstraint(const ClockConstraint& constraint)
{
    const std::set<int32_t>& left = constraint.clocksI;
    const std::set<int32_t>& right = constraint.clocksJ;
    const int64_t lo = constraint.boundLow;
    const int64_t hi = constraint.boundHigh;
    const int64_t m = std::min(lo, hi);
    const int64_t M = std::max(lo, hi);

    if (left.empty()) {
        // 0 - x_j < c: a lower bound -c on every clock j may denote.
        for (int32_t j : right) raise(maxLowerBounds, j, -m);
        return;
    }
    if (right.empty()) {
        for (int32_t i : left) raise(maxUpperBounds, i, M);
        return;
    }

    // A difference constraint: as written for the non-negative constants,
    // negated for the non-positive ones (so every recorded constant of a
    // clock on the left of a triple is non-negative).
    const int64_t first = std::max(lo, -largestTripleConstant);
    const int64_t last = std::min(hi, largestTripleConstant);
    const uint64_t values = last >= first ? static_cast<uint64_t>(last - first + 1) : 0;
    // Triples name clocks of this info only: each becomes a splitting stage
    // that indexes zones by them.
    const auto known = [this](const std::set<int32_t>& clocks) {
        return *clocks.begin() >= 0 &&
               static_cast<size_t>(*clocks.rbegin()) < maxLowerBounds.size();
    };
    const uint64_t triples = values * left.size() * right.size() * (m <= 0 && M >= 0 ? 2 : 1);
    const bool clamped = first != lo || last != hi;
    const bool recordTriples = values != 0 && known(left) && known(right) && !clamped &&
                               triples <= maxTriplesPerConstraint &&
                               differenceConstraints.size() + triples <= maxTriples;
    if (!recordTriples && lo <= hi) {
        // The constraint counts without its triples: both its clocks keep
        // their difference up to the largest magnitude of its constant.
        omittedDifferences = true;
        const int64_t magnitude = std::max(M, -m);
        for (const std::set<int32_t>* clocks : {&left, &right}) {
            for (int32_t c : *clocks) {
                raise(maxLowerBounds, c, magnitude);
                raise(maxUpperBounds, c, magnitude);
            }
        }
    }
    if (M >= 0) {
        for (int32_t i : left) {
            raise(maxLowerBounds, i, M);
            raise(maxUpperBounds, i, M);
        }
        if (recordTriples) {
            for (int32_t i : left) {
                for (int32_t j : right) {
                    // In increasing order: each goes right after the last.
                    auto at = differenceConstraints.end();
                    for (int64_t k = first; k <= last; ++k) {
                        at = differenceConstraints.insert(
                            at, {uint32_t(i), uint32_t(j), dbmRaw(int32_t(k), constraint.strict)});
                        ++at;
                    }
                }
            }
        }
    }
    if (m <= 0) {
        for (int32_t j : right) {
            raise(maxLowerBounds, j, -m);
            raise(maxUpperBounds, j, -m);
        }
        if (recordTriples) {
            for (int32_t i : left) {
                for (int32_t j : right) {
                    // In decreasing order: each goes right before the last.
                    auto at = differenceConstraints.end();
                    for (int64_t k = first; k <= last; ++k) {
                        const raw_t b = dbmRaw(int32_t(k), constraint.strict);
                        at = differenceConstraints.insert(
                            at, {uint32_t(j), uint32_t(i), dbmRawNegate(b)});
                    }
                }
            }
        }
    }
}

void copyInfo(NormalisationInfo& to, const void* published)
{
    const auto* info = static_cast<const NormalisationInfo*>(published);
    to.maxLowerBounds = info->maxLowerBounds;
    to.maxUpperBounds = info->maxUpperBounds;
    to.differenceConstraints = info->differenceConstraints;
    to.omittedDifferences = info->omittedDifferences;
}

NormalisationInfo resizedInfo(const NormalisationInfo& constants)
{
    NormalisationInfo info;
    info.merge(constants);
    return info;
}

std::ostream& operator<<(std::ostream& out, const NormalisationInfo& info)
{
    out << "Maximum lower bounds: ";
    for (int32_t bound : info.maxLowerBounds) out << bound << " ";
    out << std::endl << "Maximum upper bounds: ";
    for (int32_t bound : info.maxUpperBounds) out << bound << " ";
    out << std::endl << "Difference constraints: ";
    for (const DifferenceConstraint& c : info.differenceConstraints) {
        ZoneBlock::printConstraint(out, c.i, c.j, c.bound);
        out << " ";
    }
    if (info.omittedDifferences) {
        out << "(more omitted) ";
    }
    out << std::endl;
    return out;
}
