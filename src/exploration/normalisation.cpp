#include "exploration/normalisation.h"

#include <algorithm>
#include <cassert>

#include "exploration/search_keys.h"
#include "states/errors.h"
#include "states/symbolic_state.h"
#include "states/zone_block.h"
#include "storage/propertykeys.h"
#include "zones/dbm.h"

// ---- SplitFilter --------------------------------------------------------------

SplitFilter::SplitFilter(uint32_t i, uint32_t j, raw_t bound, pipeline::Sink<SuccessorPair>* next)
    : constraint{i, j, bound}, complement(constraint.complement())
{
    sink = next;
}

bool SplitFilter::receive(SuccessorPair* pair)
{
    SymbolicState* state = pair->first;
    ZoneBlock* zone = state->getZone();
    const uint32_t dim = zone->getDimension();
    const raw_t* matrix = zone->getMatrix();
    const uint32_t i = constraint.i, j = constraint.j;
    assert(i < dim && j < dim);
    const bool meetsConstraint = matrix[j * dim + i] > complement.bound;
    const bool meetsComplement = matrix[i * dim + j] > constraint.bound;
    if (!meetsConstraint || !meetsComplement) {
        return sink->receive(pair);
    }

    SymbolicState* copy = state->clone();
    dbmConstrain(zone->getMatrix(), dim, i, j, constraint.bound);
    bool inside;
    try {
        inside = sink->receive(pair);
    } catch (...) {
        copy->release();
        throw;
    }
    pair->first = copy;
    dbmConstrain(copy->getZone()->getMatrix(), dim, j, i, complement.bound);
    const bool outside = sink->receive(pair);
    return inside || outside;
}

// ---- BasicNormFilter ------------------------------------------------------------

BasicNormFilter::BasicNormFilter(const NormalisationInfo& info, pipeline::Sink<SuccessorPair>* next)
    : constraints(info.differenceConstraints.begin(), info.differenceConstraints.end()),
      maxBounds(info.maxBounds())
{
    kept.reserve(constraints.size());
    sink = next;
}

bool BasicNormFilter::receive(SuccessorPair* pair)
{
    ZoneBlock* zone = pair->first->getZone();
    const uint32_t dim = zone->getDimension();
    raw_t* matrix = zone->getMatrix();
    if (maxBounds.size() < dim) {
        // Clocks registered after the constants were collected are never
        // relaxed: their constants are unknown.
        maxBounds.resize(dim, NormalisationInfo::neverRelaxConstant);
    }

    kept.clear();
    for (const DifferenceConstraint& c : constraints) {
        const bool inside = matrix[c.i * dim + c.j] <= c.bound;
        const bool meets = matrix[c.j * dim + c.i] > dbmRawNegate(c.bound);
        kept.push_back(inside || meets ? c : c.complement());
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

    auto* basic = new BasicNormFilter(info, output);
    collection.add(basic);
    entry = basic;
    for (const DifferenceConstraint& c : info.differenceConstraints) {
        auto* split = new SplitFilter(c.i, c.j, c.bound, entry);
        collection.add(split);
        entry = split;
    }
    ActiveClockReductionFilter* active = createActiveClockReductionFilter();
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
