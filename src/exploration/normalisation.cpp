#include "exploration/normalisation.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <limits>
#include <memory>
#include <string>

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

namespace {

using PendingPart = std::pair<SymbolicState*, size_t>;

// Puts the state on the stack, which owns it then; a state that cannot be
// put there is released.
void pushOwned(std::vector<PendingPart>& stack, const PendingPart& part)
{
    OwnedState owner(part.first);
    stack.push_back(part);
    owner.handOn();  // the stack owns it now
}

// Narrows two copies of a zone to the two sides of the constraint.
void cutAt(const DifferenceConstraint& c, raw_t* inside, raw_t* above, uint32_t dim)
{
    dbmConstrain(inside, dim, c.i, c.j, c.bound);
    dbmConstrain(above, dim, c.j, c.i, dbmRawNegate(c.bound));
}

// The parts of one receive on the filter's stack, above the depth it found;
// those not handed on are released when it goes (after a throw).
class PendingParts {
public:
    explicit PendingParts(std::vector<PendingPart>& stack) : stack(stack), base(stack.size()) {}
    PendingParts(const PendingParts&) = delete;
    PendingParts& operator=(const PendingParts&) = delete;
    ~PendingParts()
    {
        while (stack.size() > base) {
            stack.back().first->release();
            stack.pop_back();
        }
    }

    bool empty() const { return stack.size() == base; }
    // Takes the state over; it is released when it cannot be kept.
    void push(SymbolicState* state, size_t below) { pushOwned(stack, {state, below}); }
    // Hands the top state to the caller.
    SymbolicState* pop()
    {
        SymbolicState* top = stack.back().first;
        stack.pop_back();
        return top;
    }

private:
    std::vector<PendingPart>& stack;
    const size_t base;
};

}  // namespace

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
    prepareThresholds(dim);
    const size_t none = table.groups().size();
    Cut cut = nextCut(pair->first->getZone()->getMatrix(), dim, activeClocks, none);
    if (cut.group == none) return extrapolation->receive(pair, activeClocks);

    // Depth first: the parts of a cut go on the stack, the part of the
    // smallest differences on top, and the top is cut again or handed on.
    PendingParts parts(pending);
    parts.push(pair->first, none);
    const raw_t* matrix = pair->first->getZone()->getMatrix();
    if (partsAtMost(matrix, dim, activeClocks) > maxDifferenceSplitParts &&
        countParts(matrix, dim, activeClocks, cut) > maxDifferenceSplitParts) {
        throw PieceLimitExceeded("Clock difference split cuts a state into more than " +
                                 std::to_string(maxDifferenceSplitParts) + " zones");
    }
    bool answer = false;
    for (;;) {
        cutTop(cut, dim);
        do {
            const PendingPart& top = pending.back();
            cut = nextCut(top.first->getZone()->getMatrix(), dim, activeClocks, top.second);
            if (cut.group != none) break;
            pair->first = parts.pop();
            answer = extrapolation->receive(pair, activeClocks) || answer;
        } while (!parts.empty());
        if (parts.empty()) return answer;
    }
}

size_t DifferenceSplitFilter::partsAtMost(const raw_t* matrix, uint32_t dim,
                                          const bool* activeClocks) const
{
    // Each part lies between two neighbouring bounds of every group the
    // zone lies on both sides of, and no two parts between the same ones.
    size_t product = 1;
    for (const DifferenceTable::Group& group : table.groups()) {
        if (!activeClocks[group.i] || !activeClocks[group.j]) continue;
        const size_t first = table.firstMet(group, matrix, dim);
        const size_t last = table.firstHolding(group, matrix, dim);
        if (first >= last) continue;
        product *= last - first + 1;
        if (product > maxDifferenceSplitParts) return maxDifferenceSplitParts + 1;
    }
    return product;
}

size_t DifferenceSplitFilter::countParts(const raw_t* matrix, uint32_t dim,
                                         const bool* activeClocks, Cut cut)
{
    // The cuts of receive on bare matrices. Every zone on the stack becomes
    // at least one part, so the count stops as soon as the parts made and
    // the zones waiting pass the limit.
    const size_t size = size_t(dim) * dim;
    countStack.assign(matrix, matrix + size);
    countBelow.assign(1, table.groups().size());
    size_t parts = 0;
    for (;;) {
        const size_t waiting = countBelow.size();
        const size_t top = countStack.size() - size;
        if (cut.group == table.groups().size()) {
            ++parts;
            countStack.resize(top);
            countBelow.pop_back();
            if (waiting == 1) return parts;
        } else {
            if (parts + waiting + 1 > maxDifferenceSplitParts) return maxDifferenceSplitParts + 1;
            // The part above the constraint waits below the part within it.
            countStack.resize(top + 2 * size);
            countBelow.back() = cut.below;
            countBelow.push_back(cut.below);
            raw_t* above = countStack.data() + top;
            raw_t* inside = above + size;
            std::copy(above, above + size, inside);
            cutAt(table.constraints()[cut.first], inside, above, dim);
        }
        cut = nextCut(countStack.data() + countStack.size() - size, dim, activeClocks,
                      countBelow.back());
    }
}

void DifferenceSplitFilter::cutTop(const Cut& cut, uint32_t dim)
{
    SymbolicState* inside = pending.back().first;
    SymbolicState* above = inside->clone();
    pushOwned(pending, {above, cut.below});
    pending[pending.size() - 2].second = cut.below;
    std::swap(pending[pending.size() - 2], pending.back());
    cutAt(table.constraints()[cut.first], inside->getZone()->getMatrix(),
          above->getZone()->getMatrix(), dim);
}

DifferenceSplitFilter::Cut DifferenceSplitFilter::nextCut(const raw_t* matrix, uint32_t dim,
                                                          const bool* activeClocks,
                                                          size_t below) const
{
    enum { unknown, yes, no } isSettled = unknown;
    size_t straddledBelow = 0;
    for (size_t g = below; g-- > 0;) {
        const DifferenceTable::Group& group = table.groups()[g];
        assert(group.i < dim && group.j < dim);
        if (!activeClocks[group.i] || !activeClocks[group.j]) continue;
        const size_t first = table.firstMet(group, matrix, dim);
        if (first == group.end) continue;
        const size_t last = table.firstHolding(group, matrix, dim);
        if (first >= last) continue;
        if (straddledBelow == 0) straddledBelow = g + 1;
        if (!thresholds[group.i].free && !thresholds[group.j].free) {
            if (isSettled == unknown) isSettled = settled(matrix, dim) ? yes : no;
            if (isSettled == yes) continue;
        }
        return {g, first, straddledBelow};
    }
    return {table.groups().size(), 0, 0};
}

int32_t DifferenceSplitFilter::boundOf(uint32_t clock) const
{
    // A clock registered after the constants were collected is never
    // relaxed.
    const std::vector<int32_t>& bounds = extrapolation->getMaxBounds();
    return clock < bounds.size() ? bounds[clock] : NormalisationInfo::neverRelaxConstant;
}

bool DifferenceSplitFilter::isFree(uint32_t clock) const
{
    return boundOf(clock) == NormalisationInfo::noClockConstant;
}

void DifferenceSplitFilter::prepareThresholds(uint32_t dim)
{
    if (thresholds.size() == dim && thresholdsOf == extrapolation->getMaxBounds().size()) return;
    // The tests of dbmExtrapolateMax on raw bounds: an upper bound of
    // x_i - x_j beyond x_i's constant c (above <= c), a lower bound beyond
    // x_j's (below < -c).
    std::vector<Thresholds> made(dim);
    for (uint32_t c = 0; c < dim; ++c) {
        const int32_t bound = boundOf(c);
        made[c].free = bound == NormalisationInfo::noClockConstant;
        made[c].upper = made[c].free ? dbmInfinity : dbmRawLe(bound);
        made[c].lower = made[c].free ? std::numeric_limits<raw_t>::min() : dbmRawLt(-bound);
    }
    thresholds.swap(made);
    thresholdsOf = extrapolation->getMaxBounds().size();
}

bool DifferenceSplitFilter::changedByExtrapolation(const raw_t* matrix, uint32_t dim, uint32_t i,
                                                   uint32_t j) const
{
    const raw_t entry = matrix[i * dim + j];
    return (i != 0 && entry != dbmInfinity && entry > thresholds[i].upper) ||
           entry < thresholds[j].lower;
}

bool DifferenceSplitFilter::settled(const raw_t* matrix, uint32_t dim) const
{
    // The entry that showed the last zone unsettled often shows its parts
    // so too: it is tried first.
    if (lastChanged.first < dim && lastChanged.second < dim &&
        changedByExtrapolation(matrix, dim, lastChanged.first, lastChanged.second)) {
        return false;
    }
    for (uint32_t i = 0; i < dim; ++i) {
        if (thresholds[i].free) continue;
        const raw_t upper = i == 0 ? dbmInfinity : thresholds[i].upper;
        const raw_t* row = matrix + i * dim;
        for (uint32_t j = 0; j < dim; ++j) {
            // The diagonal (<= 0) is within every clock's own thresholds.
            const raw_t entry = row[j];
            if ((entry != dbmInfinity && entry > upper) || entry < thresholds[j].lower) {
                if (j == i || thresholds[j].free) continue;
                lastChanged = {i, j};
                return false;
            }
        }
    }
    return true;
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

    // Per clock pair, the zone holds every constraint from the first that
    // holds throughout on (the first is the tightest) and the complement of
    // every one before the first it meets (the last is the tightest). A zone
    // on one side of every constraint meets first the first that holds.
    kept.clear();
    const std::vector<DifferenceConstraint>& constraints = table.constraints();
    for (const DifferenceTable::Group& group : table.groups()) {
        if (!activeClocks[group.i] || !activeClocks[group.j]) continue;
        const size_t holding = table.firstHolding(group, matrix, dim);
        if (holding < group.end) kept.push_back(constraints[holding]);
        const size_t met = table.firstMet(group, matrix, dim);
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

    // The active-clock stage comes first in the chain but is made before
    // the stages it feeds, which refer to it: it is owned here until the
    // collection takes it, so that a failure on the way frees it.
    std::unique_ptr<ActiveClockReductionFilter> made(createActiveClockReductionFilter());
    auto* basic = new BasicNormFilter(info, output);
    collection.add(basic);
    entry = basic;
    if (!info.differenceConstraints.empty()) {
        auto* split = new DifferenceSplitFilter(info, made.get(), basic);
        collection.add(split);
        entry = split;
    }
    ActiveClockReductionFilter* active = made.get();
    collection.add(made.release());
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
