#include "exploration/normalisation.h"

#include <algorithm>
#include <cassert>

#include "exploration/search_keys.h"
#include "states/errors.h"
#include "states/symbolic_state.h"
#include "states/zone_block.h"
#include "storage/propertykeys.h"
#include "zones/dbm.h"

// ---- DifferenceTable ------------------------------------------------------------

DifferenceTable::DifferenceTable(const NormalisationInfo& info)
    : all(info.differenceConstraints.begin(), info.differenceConstraints.end())
{
    for (size_t k = 0; k < all.size(); ++k) {
        if (pairs.empty() || pairs.back().i != all[k].i || pairs.back().j != all[k].j) {
            pairs.push_back({all[k].i, all[k].j, k, k});
        }
        pairs.back().end = k + 1;
    }
}

size_t DifferenceTable::firstMet(const Group& group, const raw_t* matrix, uint32_t dim) const
{
    // The zone meets x_i - x_j within b unless -b contradicts its x_j - x_i.
    const raw_t reverse = matrix[group.j * dim + group.i];
    auto first = std::partition_point(
        all.begin() + static_cast<std::ptrdiff_t>(group.begin),
        all.begin() + static_cast<std::ptrdiff_t>(group.end),
        [reverse](const DifferenceConstraint& c) { return dbmRawNegate(c.bound) >= reverse; });
    return static_cast<size_t>(first - all.begin());
}

size_t DifferenceTable::firstHolding(const Group& group, const raw_t* matrix, uint32_t dim) const
{
    const raw_t forward = matrix[group.i * dim + group.j];
    auto first = std::partition_point(
        all.begin() + static_cast<std::ptrdiff_t>(group.begin),
        all.begin() + static_cast<std::ptrdiff_t>(group.end),
        [forward](const DifferenceConstraint& c) { return c.bound < forward; });
    return static_cast<size_t>(first - all.begin());
}

// ---- DifferenceSplitFilter ----------------------------------------------------------

DifferenceSplitFilter::DifferenceSplitFilter(const NormalisationInfo& info,
                                             const ActiveClockReductionFilter* active,
                                             BasicNormFilter* next)
    : table(info), active(active), extrapolation(next)
{
    sink = next;
}

bool DifferenceSplitFilter::receive(SuccessorPair* pair)
{
    // A copy: the stages after this one may run searches of their own.
    const uint32_t dim = pair->first->getZone()->getDimension();
    assert(dim <= ZoneBlock::maxDimension);
    bool activeClocks[ZoneBlock::maxDimension + 1];
    if (active != nullptr) {
        std::copy(active->lastKept(), active->lastKept() + dim, activeClocks);
    } else {
        std::fill(activeClocks, activeClocks + dim, true);
    }
    return split(pair, table.groups().size(), activeClocks);
}

bool DifferenceSplitFilter::split(SuccessorPair* pair, size_t below, const bool* activeClocks)
{
    const uint32_t dim = pair->first->getZone()->getDimension();
    const std::vector<DifferenceConstraint>& constraints = table.constraints();
    for (size_t g = below; g-- > 0;) {
        const DifferenceTable::Group& group = table.groups()[g];
        assert(group.i < dim && group.j < dim);
        if (!activeClocks[group.i] || !activeClocks[group.j]) continue;
        const raw_t* matrix = pair->first->getZone()->getMatrix();
        const size_t first = table.firstMet(group, matrix, dim);
        if (first == group.end) continue;
        const size_t last = table.firstHolding(group, matrix, dim);
        if (first >= last) continue;
        // Cut at each bound in turn, the smallest first: the part within it
        // goes on, the rest is cut again.
        bool answer = false;
        for (size_t k = first; k < last; ++k) {
            const DifferenceConstraint& c = constraints[k];
            SymbolicState* rest = pair->first->clone();
            dbmConstrain(pair->first->getZone()->getMatrix(), dim, c.i, c.j, c.bound);
            try {
                answer = split(pair, g, activeClocks) || answer;
            } catch (...) {
                rest->release();
                throw;
            }
            pair->first = rest;
            dbmConstrain(rest->getZone()->getMatrix(), dim, c.j, c.i, dbmRawNegate(c.bound));
        }
        return split(pair, g, activeClocks) || answer;
    }
    return extrapolation->receive(pair, activeClocks);
}

// ---- BasicNormFilter ------------------------------------------------------------

BasicNormFilter::BasicNormFilter(const NormalisationInfo& info, pipeline::Sink<SuccessorPair>* next)
    : table(info), maxBounds(info.maxBounds())
{
    kept.reserve(2 * table.groups().size());
    sink = next;
}

bool BasicNormFilter::receive(SuccessorPair* pair)
{
    bool activeClocks[ZoneBlock::maxDimension + 1];
    const uint32_t dim = pair->first->getZone()->getDimension();
    assert(dim <= ZoneBlock::maxDimension);
    std::fill(activeClocks, activeClocks + dim, true);
    return receive(pair, activeClocks);
}

bool BasicNormFilter::receive(SuccessorPair* pair, const bool* activeClocks)
{
    ZoneBlock* zone = pair->first->getZone();
    const uint32_t dim = zone->getDimension();
    raw_t* matrix = zone->getMatrix();
    if (maxBounds.size() < dim) {
        // Clocks registered after the constants were collected are never
        // relaxed: their constants are unknown.
        maxBounds.resize(dim, NormalisationInfo::neverRelaxConstant);
    }

    // Per clock pair, the zone holds every constraint from the first it
    // meets on (the first is the tightest) and the complement of every one
    // before (the last is the tightest).
    kept.clear();
    const std::vector<DifferenceConstraint>& constraints = table.constraints();
    for (const DifferenceTable::Group& group : table.groups()) {
        if (!activeClocks[group.i] || !activeClocks[group.j]) continue;
        const size_t met = table.firstMet(group, matrix, dim);
        if (met < group.end) kept.push_back(constraints[met]);
        if (met > group.begin) kept.push_back(constraints[met - 1].complement());
    }
    dbmExtrapolateMax(matrix, dim, maxBounds.data());
    for (const DifferenceConstraint& c : kept) {
        dbmConstrain(matrix, dim, c.i, c.j, c.bound);
    }
    return sink->receive(pair);
}

// ---- NormalisationFilter ----------------------------------------------------------

void NormalisationFilter::setProperty(const char* key, void* value)
{
    if (key == EXPRESSION_INFO) {
        copyInfo(expressionInfo, value);
    } else if (key == SYSTEM) {
        system.reset(static_cast<System*>(value));
    }
    collection.setProperty(key, value);
}

void NormalisationFilter::connect(pipeline::Sink<SuccessorPair>* downstream)
{
    output = downstream;
    sink = downstream;
}

void NormalisationFilter::initialise()
{
    if (!system) {
        throw Bug("The normalisation stage has no system");
    }
    collection.clear();
    entry = nullptr;

    NormalisationInfo info = resizedInfo(expressionInfo);
    system->accept(info);

    ActiveClockReductionFilter* active = createActiveClockReductionFilter();
    auto* basic = new BasicNormFilter(info, output);
    collection.add(basic);
    entry = basic;
    if (!info.differenceConstraints.empty()) {
        auto* split = new DifferenceSplitFilter(info, active, basic);
        collection.add(split);
        entry = split;
    }
    collection.add(active);
    active->setProperty(SYSTEM, system.get());
    active->setProperty(EXPRESSION_INFO, &expressionInfo);
    active->connect(entry);
    entry = active;

    collection.initialise();
}

bool NormalisationFilter::receive(SuccessorPair* pair)
{
    if (entry == nullptr) {
        throw Bug("The normalisation stage was not initialised");
    }
    return entry->receive(pair);
}

NormalisationFilter* createNormalisationFilter() { return new NormalisationFilter(); }
