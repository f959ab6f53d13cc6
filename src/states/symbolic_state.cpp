/*
 * Implements the search state: a block holding the process locations, a zone of clock bounds, and
 * the integer and meta values. The owning System makes these blocks (allocateState,
 * constructState) and takes them back through release onto its free list; delete is refused.
 * Compiled expressions change a state through constrain and reset. The search calls delay,
 * checkInvariants, the committed, urgent and urgent-edge tests, and compare. Compare relates two
 * states with equal locations and integers by their zones and, when a cost function is set, by
 * cost. Write and print render a state as text, and isValid checks its layout against the
 * registries.
 */
#include "states/symbolic_state.h"

#include <algorithm>
#include <cassert>
#include <memory>
#include <vector>

#include "states/edge.h"
#include "states/errors.h"
#include "states/formulas.h"
#include "states/location.h"
#include "states/process.h"
#include "states/registries.h"
#include "states/system.h"
#include "zones/encoded.h"

namespace {

// While this is null, compare answers the bare zone relation and getCost answers 0.
CostFunction costFunction = nullptr;

// Room on the stack for the candidates of the urgency test; larger systems
// take a heap vector.
constexpr uint32_t kStackCandidates = 256;
// Urgent edges of one location whose evaluations the urgency test keeps;
// a location with more has its edges evaluated for every partner.
constexpr size_t kStackUrgentEdges = 64;

}  // namespace

void setCostFunction(CostFunction function) { costFunction = function; }

CostFunction getCostFunction() { return costFunction; }

void SymbolicState::operator delete(void*) noexcept(false)
{
    // States live inside blocks owned by the System, so giving one back goes through release,
    // never through delete.
    throw Bug("delete called on SymbolicState");
}

uint32_t SymbolicState::size() const
{
    return sizeInWords(processCount, integers->size(), metas->size(), zone->getDimension());
}

void SymbolicState::release() noexcept
{
    // The free list must already have room reserved, so this push_back never has to grow it inside
    // a noexcept method.
    assert(system->freeStates.size() < system->freeStates.capacity());
    system->freeStates.push_back(this);
}

SymbolicState* SymbolicState::clone() const
{
    SymbolicState* copy = system->allocateState();
    copy->copyFrom(*this);
    return copy;
}

SymbolicState* SymbolicState::cloneDiscrete() const
{
    SymbolicState* copy = system->allocateState();
    std::copy(locations(), locations() + processCount, copy->locations());
    copy->integers->assign(*integers);
    copy->metas->assign(*metas);
    copy->traceIndex = traceIndex;
    copy->storeFlag = storeFlag;
    return copy;
}

SymbolicState* SymbolicState::cloneInto(void* block) const
{
    // Builds the copy in a block the caller supplies, instead of one taken from the System's
    // allocator.
    SymbolicState* copy = system->constructState(block);
    copy->copyFrom(*this);
    return copy;
}

void SymbolicState::copyFrom(const SymbolicState& other)
{
    // Both states must come from the same system, so their location arrays, vectors and zones have
    // matching sizes.
    assert(other.system == system);
    std::copy(other.locations(), other.locations() + processCount, locations());
    zone->copyBounds(other.zone);
    integers->assign(*other.integers);
    metas->assign(*other.metas);
    traceIndex = other.traceIndex;
    storeFlag = other.storeFlag;
}

bool SymbolicState::constrain(const DbmConstraint* constraints, uint32_t n)
{
    // A single constraint goes to dbmConstrain rather than the array form; both answer whether the
    // zone is still non-empty.
    if (n == 1) {
        return dbmConstrain(zone->getMatrix(), zone->getDimension(), constraints[0].i,
                            constraints[0].j, constraints[0].bound);
    }
    return dbmConstrainArray(zone->getMatrix(), zone->getDimension(), constraints, n);
}

void SymbolicState::reset(uint32_t clock, int32_t value)
{
    dbmUpdateValue(zone->getMatrix(), zone->getDimension(), clock, value);
}

void SymbolicState::reset(uint32_t clock, int32_t value, std::pair<SymbolicState*, int32_t>& out)
{
    reset(clock, value);
    // Besides the reset, reports this state with 0 through out.
    out = std::pair<SymbolicState*, int32_t>(this, 0);
}

bool SymbolicState::equalDiscrete(const SymbolicState& other) const
{
    const Location* const* mine = locations();
    const Location* const* theirs = other.locations();
    for (uint32_t p = 0; p < processCount; ++p) {
        if (mine[p] != theirs[p]) {
            return false;
        }
    }
    // Metas take no part in the comparison: two states that differ only in meta values are
    // discretely equal.
    return integers->equals(*other.integers);
}

bool SymbolicState::equals(const SymbolicState& other) const
{
    return equalDiscrete(other) && zone->equals(other.zone);
}

uint32_t SymbolicState::compare(const SymbolicState& other) const
{
    if (!equalDiscrete(other)) {
        return 0;
    }
    // Unequal discrete parts already answered 0 above; from here the zone relation decides, and
    // cost can only keep it or narrow it.
    const uint32_t relation = zone->relation(other.zone);
    if (costFunction == nullptr) {
        return relation;
    }
    const int32_t mine = costFunction(*this);
    const int32_t theirs = costFunction(other);
    switch (relation) {
    case 0: return 0;
    case 1: return theirs >= mine ? 1 : 0;
    case 2: return mine >= theirs ? 2 : 0;
    // Worked example for relation 3: my cost 5 against their 7 answers 1, 7 against 5 answers 2,
    // and equal costs keep 3.
    case 3: return mine > theirs ? 2 : (mine < theirs ? 1 : 3);
    default: throw Bug("Strange result from region::relation");
    }
}

void SymbolicState::delay() { dbmDelay(zone->getMatrix(), zone->getDimension()); }

bool SymbolicState::isUnbounded() const
{
    return zone != nullptr && dbmIsUnbounded(zone->getMatrix(), zone->getDimension());
}

bool SymbolicState::checkInvariants()
{
    const Location* const* current = locations();
    for (uint32_t p = 0; p < processCount; ++p) {
        const Location* location = current[p];
        // Trivial invariants are skipped. Clock invariants with fixed constraints are applied
        // directly without evaluating the expression. Every other case falls through to the
        // general evaluation below. The zone is narrowed as a side effect, and the loop stops at
        // the first invariant that fails, leaving earlier narrowing in place.
        switch (location->getInvariantForm()) {
        case Location::InvariantForm::Trivial: continue;
        case Location::InvariantForm::Clocks: {
            const auto* clocks = static_cast<const ClockExpr*>(location->getInvariant());
            if (clocks->hasFixedConstraints()) {
                const std::vector<DbmConstraint>& fixed = clocks->fixedConstraints();
                if (!constrain(fixed.data(), static_cast<uint32_t>(fixed.size()))) {
                    return false;
                }
                continue;
            }
            break;
        }
        case Location::InvariantForm::General: break;
        }
        if (!location->getInvariant()->evaluate(this)) {
            return false;
        }
    }
    return true;
}

bool SymbolicState::inCommittedLocation() const
{
    // The location table's summary flag lets the common case skip the per-process scan.
    if (!system->getLocationTable().anyCommitted()) {
        return false;
    }
    const Location* const* current = locations();
    for (uint32_t p = 0; p < processCount; ++p) {
        if (current[p]->isCommitted()) {
            return true;
        }
    }
    return false;
}

bool SymbolicState::inUrgentOrCommittedLocation() const
{
    if (!system->getLocationTable().anyUrgentOrCommitted()) {
        return false;
    }
    const Location* const* current = locations();
    for (uint32_t p = 0; p < processCount; ++p) {
        if (current[p]->isUrgent() || current[p]->isCommitted()) {
            return true;
        }
    }
    return false;
}

bool SymbolicState::hasEnabledUrgentEdge()
{
    // With no urgent channel registered, no search for an urgent edge is made.
    return ChannelInfo::urgentCount != 0 && searchUrgentEdge();
}

bool SymbolicState::searchUrgentEdge()
{
    uint32_t onStack[kStackCandidates];
    std::vector<uint32_t> onHeap;
    uint32_t* candidates = onStack;
    // Systems with more than 256 processes take the heap buffer sized to processCount.
    if (processCount > kStackCandidates) {
        onHeap.resize(processCount);
        candidates = onHeap.data();
    }
    // The folds of the channels some candidate receives on and of those
    // some candidate sends on: a pair of candidates can synchronise only on
    // a channel in both, so without a common bit no edge is evaluated. (A
    // location with fold bits and no channel left is a candidate that
    // synchronises with none.)
    uint64_t received = 0;
    uint64_t sent = 0;
    uint32_t count = 0;
    const Location* const* current = locations();
    for (uint32_t p = 0; p < processCount; ++p) {
        const Location* location = current[p];
        // An enabled urgent broadcast edge answers true at once, without looking for a partner.
        for (const EdgeRef& edge : location->urgentBroadcastEdges) {
            if (edge->isEnabled(this)) {
                return true;
            }
        }
        const ChannelSet& channels = location->urgentChannels;
        if ((channels.receiveFold | channels.sendFold) != 0) {
            candidates[count++] = p;
            received |= channels.receiveFold;
            sent |= channels.sendFold;
        }
    }
    // Worked example: receive folds 0b01 and send folds 0b10 share no bit, so the answer is false
    // without evaluating any edge.
    if ((received & sent) == 0) {
        return false;
    }
    // Guards and synchronisations have no side effects: the edges of the
    // first location of a pair are evaluated once for all its partners
    // (where it has few enough), in the order of their first evaluation.
    int32_t codes[kStackUrgentEdges];
    uint8_t known[kStackUrgentEdges];  // 0 not yet evaluated, 1 disabled, 2 enabled
    for (uint32_t a = 0; a < count; ++a) {
        const Location* first = current[candidates[a]];
        const size_t firstEdges = first->urgentEdges.size();
        // Only locations with at most 64 urgent edges keep results; larger ones re-evaluate their
        // edges for each partner.
        const bool memo = firstEdges <= kStackUrgentEdges;
        if (memo) {
            std::fill(known, known + firstEdges, 0);
        }
        for (uint32_t b = a + 1; b < count; ++b) {
            const Location* second = current[candidates[b]];
            if (first->urgentChannels.foldsExclude(second->urgentChannels) ||
                !first->urgentChannels.canSynchronise(second->urgentChannels)) {
                continue;
            }
            for (size_t k = 0; k < firstEdges; ++k) {
                const Edge* e = first->urgentEdges[k].get();
                int32_t code;
                if (memo && known[k] != 0) {
                    if (known[k] == 1) {
                        continue;
                    }
                    code = codes[k];
                } else {
                    code = e->getSync()->evaluate(this);
                    const bool enabled = e->isEnabled(this);
                    if (memo) {
                        codes[k] = code;
                        known[k] = enabled ? 2 : 1;
                    }
                    if (!enabled) {
                        continue;
                    }
                }
                for (const EdgeRef& f : second->urgentEdges) {
                    // A send code +n and a receive code -n add up to 0, so for example 3 and -3
                    // pair on channel 3.
                    if (wrappingAdd(code, f->getSync()->evaluate(this)) == 0 &&
                        f->isEnabled(this)) {
                        return true;
                    }
                }
            }
        }
    }
    return false;
}

bool SymbolicState::avoidsLoopEntries(ConstEdgeArray edges) const
{
    // An empty edge array answers false; otherwise any edge whose process sits at a loop entry
    // answers false.
    if (edges.empty()) {
        return false;
    }
    const Location* const* current = locations();
    for (size_t k = 0; edges[k] != nullptr; ++k) {
        if (current[edges[k]->getProcess()->getIndex()]->loopEntry) {
            return false;
        }
    }
    return true;
}

int32_t SymbolicState::getCostRate()
{
    int32_t sum = 0;
    const Location* const* current = locations();
    for (uint32_t p = 0; p < processCount; ++p) {
        Expression* rate = current[p]->costRate.get();
        if (rate != nullptr) {
            // Cost rates of the current locations are summed with wrapping addition; a location
            // without a rate adds nothing.
            sum = wrappingAdd(sum, rate->evaluate(this));
        }
    }
    return sum;
}

int32_t SymbolicState::getCost() const { return costFunction == nullptr ? 0 : costFunction(*this); }

// Always throws Bug.
void SymbolicState::delayPriced(int32_t, ZoneBlock*) { throw Bug("Not implemented"); }

void SymbolicState::write(std::ostream& out, bool minimalGraph) const
{
    const Location* const* current = locations();
    for (uint32_t p = 0; p < processCount; ++p) {
        // Output is location numbers one per line, then ".", then constraint groups "i, j, bound
        // with its lowest bit flipped, .", then ".", then the integers and the metas, then ".".
        out << static_cast<uint32_t>(current[p]->number) << "\n";
    }
    out << ".\n";

    const uint32_t d = zone->getDimension();
    // When there is no hidden clock, -1 converts to the largest uint32_t, which no index below d
    // equals, so every clock is written.
    const uint32_t hidden = static_cast<uint32_t>(hiddenClockIndex);  // -1: none
    const raw_t* bounds = zone->getMatrix();
    auto writeConstraint = [&](uint32_t i, uint32_t j) {
        out << i << "\n" << j << "\n" << (bounds[i * d + j] ^ 1) << "\n.\n";
    };
    if (minimalGraph) {
        // The graph is that of the zone without the hidden clock: a copy
        // frees it of its bounds. The analysis allocates, so the copy is
        // owned until it is done.
        std::unique_ptr<ZoneBlock, void (*)(ZoneBlock*)> copy(nullptr, &ZoneBlock::destroy);
        const raw_t* analysed = bounds;
        if (hiddenClockIndex >= 0 && hidden < d) {
            // The copy has the hidden clock unconstrained so that the minimal graph ignores its
            // bounds; the unique_ptr with ZoneBlock::destroy frees the copy even if the analysis
            // throws.
            copy.reset(zone->clone());
            dbmUnconstrainClock(copy->getMatrix(), d, hidden);
            analysed = copy->getMatrix();
        }
        // The bit set is sized for the largest possible dimension, one bit per matrix entry.
        uint32_t bits[(ZoneBlock::maxDimension * ZoneBlock::maxDimension + 31) / 32];
        dbmAnalyseMinimalGraph(analysed, d, bits);
        copy.reset();
        for (uint32_t i = 0; i < d; ++i) {
            for (uint32_t j = 0; j < d; ++j) {
                const uint32_t bit = i * d + j;
                if (i != hidden && j != hidden && (bits[bit / 32] >> (bit % 32) & 1) != 0) {
                    writeConstraint(i, j);
                }
            }
        }
    } else {
        for (uint32_t i = 0; i < d; ++i) {
            for (uint32_t j = 0; j < d; ++j) {
                // Without minimisation, every finite bound is written except those in the hidden
                // clock's row and column.
                if (i != hidden && j != hidden && bounds[i * d + j] < dbmInfinity) {
                    writeConstraint(i, j);
                }
            }
        }
    }
    out << ".\n";

    for (uint32_t k = 0; k < integers->size(); ++k) {
        out << (*integers)[k] << "\n";
    }
    const VariableInfo& metaInfo = VariableInfo::metas();
    for (uint32_t k = 0; k < metas->size(); ++k) {
        // A meta whose registered name starts with '#' is left out; a meta beyond the registered
        // names is still written.
        if (k < metaInfo.size() && !metaInfo[k].name.empty() && metaInfo[k].name[0] == '#') {
            continue;
        }
        out << (*metas)[k] << "\n";
    }
    out << ".\n";
}

void SymbolicState::printLocations(std::ostream& out) const
{
    out << "( ";
    const Location* const* current = locations();
    for (uint32_t p = 0; p < processCount; ++p) {
        out << system->getProcess(p)->getName() << "." << current[p]->getName() << " ";
    }
    out << ")\n";
}

void SymbolicState::print(std::ostream& out) const
{
    out << std::endl;
    printLocations(out);
    zone->printConstraints(out);
    out << " ";
    VariableInfo::integers().printValues(*integers, out);
    out << " ";
    VariableInfo::metas().printValues(*metas, out);
    out << "\n";
}

bool SymbolicState::isValid() const
{
    const char* begin = reinterpret_cast<const char*>(this);
    const char* end = begin + sizeInBytes();
    // Each part pointer must lie strictly inside this state's block.
    auto inside = [&](const void* part) {
        const char* p = static_cast<const char*>(part);
        return p > begin && p < end;
    };
    if (!inside(zone) || !inside(integers) || !inside(metas)) {
        return false;
    }
    // The zone dimension, the vector sizes and the process count must match the current registries
    // and the system.
    if (zone->getDimension() != ClockInfo::clocks.size() ||
        integers->size() != VariableInfo::integers().size() ||
        metas->size() != VariableInfo::metas().size() ||
        processCount != system->getProcessCount()) {
        return false;
    }
    for (uint32_t p = 0; p < processCount; ++p) {
        if (locations()[p] == nullptr) {
            return false;
        }
    }
    return true;
}
