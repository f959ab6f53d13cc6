// The search path of the liveness check and its cycle test.
#include "checker/dfs_stack.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <new>

#include "base/words.h"
#include "checker/property_keys.h"
#include "exploration/normalisation_info.h"
#include "exploration/search_keys.h"
#include "states/location.h"
#include "zones/dbm.h"

namespace {

// Relation codes of ZoneBlock::relation: the first zone lies in the second.
bool liesIn(const ZoneBlock* a, const ZoneBlock* b)
{
    uint32_t code = a->relation(b);
    return code == 2 || code == 3;
}

// The largest constant an info records: clock bounds (the two special
// values aside) and difference constraints.
int32_t largestInfoConstant(const NormalisationInfo& info)
{
    int32_t largest = 0;
    for (int32_t c : info.maxBounds()) {
        if (c > largest && c < NormalisationInfo::neverRelaxConstant) largest = c;
    }
    for (const DifferenceConstraint& constraint : info.differenceConstraints) {
        int32_t c = std::abs(dbmRawConstant(constraint.bound));
        if (c > largest && c < dbmInfinityConstant) largest = c;
    }
    return largest;
}

}  // namespace

DFSStack::~DFSStack()
{
    clear();
    for (PathNode* node : spareNodes) delete node;
    for (ZoneBlock* zone : spareZones) ZoneBlock::destroy(zone);
}

void DFSStack::setProperty(const char* key, void* value)
{
    if (key == SYSTEM) {
        system.reset(static_cast<System*>(value));
        modelConstant = 0;
        if (system) {
            NormalisationInfo info;
            system->accept(info);
            modelConstant = largestInfoConstant(info);
        }
    } else if (key == EXPRESSION_INFO) {
        NormalisationInfo info;
        if (value != nullptr) copyInfo(info, value);
        propertyConstant = largestInfoConstant(info);
    } else if (key == PASSEDLIST) passed = static_cast<PassedList*>(value);
}

uint32_t DFSStack::discreteHash(const SymbolicState* state)
{
    // Location numbers stand for the location pointers: one word each, and
    // equal exactly when the pointers are.
    uint32_t hash = 0;
    for (uint32_t p = 0; p < state->getProcessCount(); ++p) {
        uint32_t word = static_cast<uint32_t>(state->location(p)->index);
        hash = base::hashWords(&word, 1, hash);
    }
    const IntegerVector* integers = state->getIntegerVector();
    return base::hashWords(integers->values(), integers->size(), hash);
}

bool DFSStack::receive(SuccessorPair* pair)
{
    // The stack owns what it receives: a state that neither closes a cycle
    // nor gets a node (out of memory) goes back to its pool.
    OwnedState owner(pair->first);
    SymbolicState* s = owner.get();
    uint32_t hash = discreteHash(s);
    for (NodeHashSet::Node* link = members.bucket(hash); link != nullptr; link = link->next) {
        if (link->hash != hash) continue;
        const PathNode* node = static_cast<const PathNode*>(link);
        if (!s->equalDiscrete(*node->state)) continue;
        // Only a state on the run to s begins a loop through s; a piece of
        // the same successor (or of an earlier one) does not.
        if (!isAncestor(node)) continue;
        // Only a loop whose zones overlap can repeat.
        ZoneBlock* overlap = takeZone(s->getZone());
        bool meets = overlap->intersect(node->state->getZone());
        keepZone(overlap);
        if (!meets) continue;
        if (closesCycle(node, s, pair->second)) {
            closing.push_back(s);
            owner.handOn();  // the closing states own it now
            if (sink != nullptr) {
                LivenessReport report(node->state->getStateWord(), s->getStateWord());
                sink->receive(&report);
            }
            return true;
        }
    }
    PathNode* node = newNode();
    node->hash = hash;
    node->state = owner.handOn();
    node->edges = pair->second;
    node->below = top;
    node->parent = source;
    node->level = source != nullptr ? source->level + 1 : 0;
    top = node;
    members.insert(node);
    return true;
}

DFSStack::PathNode* DFSStack::newNode()
{
    if (spareNodes.empty()) return new PathNode();
    PathNode* node = spareNodes.back();
    spareNodes.pop_back();
    return node;
}

void DFSStack::keepSpare(PathNode* node) noexcept
{
    try {
        spareNodes.push_back(node);
    } catch (const std::bad_alloc&) {
        delete node;  // a spare is only saved work
    }
}

void DFSStack::keepZone(ZoneBlock* zone) noexcept
{
    try {
        spareZones.push_back(zone);
    } catch (const std::bad_alloc&) {
        ZoneBlock::destroy(zone);  // a spare is only saved work
    }
}

SymbolicState* DFSStack::topState() const
{
    assert(top != nullptr);
    return top->state;
}

void DFSStack::removeTop(bool intoPassed)
{
    PathNode* node = top;
    top = node->below;
    if (node == source) source = nullptr;
    members.remove(node);
    SymbolicState* state = node->state;
    node->state = nullptr;
    keepSpare(node);
    // The state goes however its insertion into the passed states ends.
    struct Release {
        SymbolicState* state;
        ~Release() { state->release(); }
    } release{state};
    if (intoPassed) passed->insert(state);
}

void DFSStack::pop()
{
    assert(top != nullptr && passed != nullptr);
    removeTop(true);
}

void DFSStack::clear()
{
    source = nullptr;
    while (top != nullptr) removeTop(false);
    releaseClosingStates();
}

void DFSStack::forget(SymbolicState* state)
{
    for (size_t k = 0; k < closing.size(); ++k) {
        if (closing[k] == state) {
            closing.erase(closing.begin() + static_cast<std::ptrdiff_t>(k));
            return;
        }
    }
    // The node is relinked around; nodes below keep their order.
    PathNode* above = nullptr;
    for (PathNode* node = top; node != nullptr; above = node, node = node->below) {
        if (node->state != state) continue;
        if (above == nullptr) top = node->below;
        else above->below = node->below;
        if (node == source) source = nullptr;
        members.remove(node);
        node->state = nullptr;
        keepSpare(node);
        return;
    }
}

void DFSStack::releaseClosingStates()
{
    for (SymbolicState* state : closing) state->release();
    closing.clear();
}

bool timeMayPass(SymbolicState* state)
{
    return !state->inUrgentOrCommittedLocation() && !state->hasEnabledUrgentEdge();
}

int32_t DFSStack::largestConstant(const ZoneBlock* zone)
{
    int32_t largest = 0;
    uint32_t d = zone->getDimension();
    for (uint32_t i = 0; i < d; ++i) {
        for (uint32_t j = 0; j < d; ++j) {
            raw_t bound = zone->get(i, j);
            if (i != j && bound != dbmInfinity) {
                int32_t c = std::abs(dbmRawConstant(bound));
                if (c > largest) largest = c;
            }
        }
    }
    return largest;
}

bool DFSStack::closesCycle(const NodeHashSet::Node* link, SymbolicState* s, ConstEdgeArray e)
{
    const PathNode* node = static_cast<const PathNode*>(link);
    iterations = 0;
    // Whatever the earlier state could do, the new one can do again.
    if (liesIn(node->state->getZone(), s->getZone())) return true;
    struct Release {
        DFSStack* stack;
        ~Release() { stack->freeLoop(); }
    } release{this};
    return buildLoop(node, s, e) && iterateLoop();
}

// A heap zone holding the bounds of from: a spare one when there is one.
ZoneBlock* DFSStack::takeZone(const ZoneBlock* from)
{
    if (!spareZones.empty()) {
        ZoneBlock* zone = spareZones.back();
        spareZones.pop_back();
        if (zone->getDimension() == from->getDimension()) {
            zone->copyBounds(from);
            return zone;
        }
        ZoneBlock::destroy(zone);
    }
    return from->clone();
}

bool DFSStack::isAncestor(const PathNode* node) const
{
    const PathNode* m = source;
    while (m != nullptr && m->level > node->level) m = m->parent;
    return m == node;
}

// The loop list, L[0] the new state, then its ancestors from its parent up
// to the child of the node; each zone holds the valuations of its state from
// which the loop can be followed to L[0]'s zone. False when a zone is empty
// already: the loop cannot be followed once.
bool DFSStack::buildLoop(const PathNode* node, SymbolicState* s, ConstEdgeArray e)
{
    // Each element is in the list before its zone is taken, so that
    // freeLoop finds every zone whatever throws.
    loop.push_back(LoopElement{e, s, nullptr});
    ZoneBlock* first = takeZone(s->getZone());
    loop.back().zone = first;
    if (!first->intersect(node->state->getZone())) return false;
    int32_t largest =
        std::max({largestConstant(node->state->getZone()), modelConstant, propertyConstant});
    for (const PathNode* m = source; m != node; m = m->parent) {
        assert(m != nullptr);
        // A copy: growing the list may move its elements.
        const LoopElement after = loop.back();
        loop.push_back(LoopElement{m->edges, m->state, nullptr});
        ZoneBlock* z = takeZone(after.zone);
        loop.back().zone = z;
        if (timeMayPass(after.state)) dbmDelayPast(z->getMatrix(), z->getDimension(), 1);
        if (!system->constrainToTransition(m->state, after.edges, z) ||
            !z->intersect(m->state->getZone()))
            return false;
    }
    for (const LoopElement& element : loop) {
        int32_t c = largestConstant(element.zone);
        if (c > largest) largest = c;
    }
    // A chain of shrinking zones that has a valuation in common stops
    // shrinking, since every bound is an integer bounded by that valuation;
    // only a chain whose bounds run off to minus infinity shrinks for ever,
    // and it has no valuation in common: the loop cannot be repeated for
    // ever. The bounds of a chain that stops are sums of the constants of the
    // model, the property and the loop's zones along the loop, at most one
    // per clock and transition; a bound beyond that marks a chain that runs
    // off.
    int64_t limit =
        int64_t(largest + 1) * int64_t(loop.size() + 1) * int64_t(s->getZone()->getDimension());
    shrinkLimit =
        limit > dbmInfinityConstant / 2 ? dbmInfinityConstant / 2 : static_cast<int32_t>(limit);
    return true;
}

bool DFSStack::iterateLoop()
{
    ZoneBlock* first = loop.front().zone;
    // Z lives in the spare zones, so an exception leaves nothing behind;
    // their room is made before Z is taken.
    spareZones.reserve(spareZones.size() + 1);
    ZoneBlock* z = takeZone(first);
    spareZones.push_back(z);
    uint32_t d = z->getDimension();
    bool result = false;
    for (;;) {
        ++iterations;
        // Closing step: back from the last element into S0's discrete part.
        const LoopElement& last = loop.back();
        z->copyBounds(last.zone);
        if (timeMayPass(last.state)) dbmDelayPast(z->getMatrix(), d, 1);
        if (!system->constrainToTransition(loop.front().state, last.edges, z)) break;
        if (liesIn(first, z)) {
            result = true;
            break;
        }
        if (!first->intersect(z)) break;
        bool runsOff = false;
        for (uint32_t k = 0; k < d * d && !runsOff; ++k) {
            raw_t bound = first->getMatrix()[k];
            runsOff = bound != dbmInfinity && dbmRawConstant(bound) < -shrinkLimit;
        }
        if (runsOff) break;
        bool empty = false;
        for (size_t k = 1; k < loop.size(); ++k) {
            const LoopElement& before = loop[k - 1];
            LoopElement& h = loop[k];
            z->copyBounds(before.zone);
            if (timeMayPass(before.state)) dbmDelayPast(z->getMatrix(), d, 1);
            // Everything after an empty zone is empty: L[0] would be empty
            // in the next round.
            if (!system->constrainToTransition(h.state, before.edges, z)) {
                empty = true;
                break;
            }
            if (liesIn(h.zone, z)) {
                result = true;
                break;
            }
            if (!h.zone->intersect(z)) {
                empty = true;
                break;
            }
        }
        if (result || empty) break;
    }
    return result;
}

void DFSStack::freeLoop() noexcept
{
    for (LoopElement& element : loop) {
        if (element.zone != nullptr) keepZone(element.zone);
    }
    loop.clear();
}

bool WaitingStack::receive(SuccessorPair* pair)
{
    if (!pair->second.empty())
        entries.push_back(
            Entry{SuccessorPair(pair->first, ConstEdgeArray::intern(pair->second)), source});
    return true;
}

bool WaitingStack::get(SuccessorPair* pair)
{
    if (entries.empty()) return false;
    *pair = entries.back().pair;
    taken = entries.back().source;
    entries.pop_back();
    return true;
}

void WaitingStack::releaseAll()
{
    for (Entry& entry : entries) entry.pair.first->release();
    entries.clear();
}
