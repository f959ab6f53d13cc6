// Ordering transitions by priority and cutting zones by the higher groups.
#include "exploration/priorityfilter.h"

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "states/edge.h"
#include "states/process.h"
#include "states/registries.h"
#include "states/symbolic_state.h"
#include "zones/federation.h"

namespace {

// A federation reference released when the scope ends.
class HeldFederation {
public:
    // Holds one federation and releases it through Federation::release when the scope ends, also
    // when an exception leaves it, so the covered union and each group's remainder are given back
    // on every path.
    explicit HeldFederation(Federation* federation) : federation(federation) {}
    ~HeldFederation() { Federation::release(federation); }
    // Copying is deleted so that no two holders release the same federation.
    HeldFederation(const HeldFederation&) = delete;
    HeldFederation& operator=(const HeldFederation&) = delete;

    Federation* federation;
};

}  // namespace

void PriorityFilter::setProperty(const char* key, void* value)
{
    // The key is compared by pointer, not by string content, so only the SYSTEM constant itself
    // matches; all other keys are ignored.
    if (key == SYSTEM) {
        system.reset(static_cast<System*>(value));
        // A null system resets the process count and the default channel priority to 0.
        processCount = system ? system->getProcessCount() : 0;
        internalPriority = system ? system->defaultChannelPriority : 0;
    }
}

bool PriorityFilter::receive(SuccessorPair* pair)
{
    SymbolicState* state = pair->first;
    if (!pair->second.empty()) {
        // The state is still the enumerating stage's; it releases it when
        // something fails before the end mark.
        pending.push_back(ConstEdgeArray::intern(pair->second));
        return true;
    }
    // The end mark: the transitions go on with copies, and the state ends
    // here.
    const OwnedState owner(state);
    try {
        computeKeys(state);
        sortPending();
        // A dimension of 1 or less means the zone has only the reference clock, so there is
        // nothing to cut.
        if (state->getZone()->getDimension() <= 1) {
            handOnTopGroup(state);
        } else {
            handOnRestricted(state);
        }
    } catch (...) {
        pending.clear();
        throw;
    }
    pending.clear();
    return true;
}

void PriorityFilter::computeKeys(SymbolicState* state)
{
    keys.clear();
    levels.clear();
    for (ConstEdgeArray transition : pending) {
        const Edge* const* edges = transition.get();
        Expression* sync = edges[0]->getSync();
        // No sync expression, or one that evaluates to 0, means an internal transition; otherwise
        // channel |value| - 1 is read, so a value of -3 reads channels[2].
        int32_t value = sync == nullptr ? 0 : sync->evaluate(state);
        Key key;
        key.channelPriority =
            value == 0 ? internalPriority : ChannelInfo::channels[std::abs(value) - 1].priority;
        key.first = static_cast<uint32_t>(levels.size());
        // The edge array ends with a null pointer. Each transition's levels are appended to the
        // shared vector and only that slice is sorted, so processes of levels 1, 3, 2 give the
        // slice 3, 2, 1.
        for (size_t k = 0; edges[k] != nullptr; ++k) {
            levels.push_back(edges[k]->getProcess()->priority);
        }
        key.count = static_cast<uint32_t>(levels.size()) - key.first;
        std::sort(levels.begin() + key.first, levels.end(), std::greater<int32_t>());
        keys.push_back(key);
    }
}

bool PriorityFilter::precedes(uint32_t a, uint32_t b) const
{
    if (a == b || ConstEdgeArray::equals(pending[a], pending[b])) {
        return false;
    }
    const Key& ka = keys[a];
    const Key& kb = keys[b];
    if (ka.channelPriority != kb.channelPriority) {
        return ka.channelPriority > kb.channelPriority;
    }
    // Length never breaks a tie: with equal channel priorities, slices {3, 1} and {3} agree on
    // their one common position, so neither precedes the other.
    uint32_t n = std::min(ka.count, kb.count);
    for (uint32_t k = 0; k < n; ++k) {
        int32_t la = levels[ka.first + k];
        int32_t lb = levels[kb.first + k];
        if (la != lb) {
            return la > lb;
        }
    }
    return false;
}

void PriorityFilter::sortPending()
{
    order.resize(pending.size());
    // Insertion sort of indices: index i moves left past each earlier entry it precedes and stops
    // at the first it does not, so ties keep arrival order. It needs nothing of precedes beyond
    // being callable, and its cost is quadratic in the number of pending transitions.
    for (uint32_t i = 0; i < order.size(); ++i) {
        uint32_t current = i;
        uint32_t j = i;
        while (j > 0 && precedes(current, order[j - 1])) {
            order[j] = order[j - 1];
            --j;
        }
        order[j] = current;
    }
}

void PriorityFilter::handOnTopGroup(SymbolicState* state)
{
    if (order.empty()) {
        return;
    }
    uint32_t top = order[0];
    // The top group runs from order[0] up to the first transition order[0] precedes; each member
    // gets a clone of its own.
    for (size_t k = 0; k < order.size() && !precedes(top, order[k]); ++k) {
        SuccessorPair copy(state->clone(), pending[order[k]]);
        sink->receive(&copy);
    }
}

void PriorityFilter::handOnRestricted(SymbolicState* state)
{
    ZoneBlock* source = state->getZone();
    const uint32_t dim = source->getDimension();
    ZoneHandle zone = ZoneHandle::fromMatrix(source->getMatrix(), dim);
    // Starts empty and collects the guarded zone of every transition handed on so far.
    HeldFederation covered(Federation::create(dim));

    size_t groupStart = 0;
    while (groupStart < order.size()) {
        uint32_t head = order[groupStart];
        size_t groupEnd = groupStart + 1;
        while (groupEnd < order.size() && !precedes(head, order[groupEnd])) {
            ++groupEnd;
        }

        ZoneNode* node = Federation::allocateNode(nullptr);
        node->zone = zone;
        HeldFederation remaining(Federation::allocateHeader(dim, 1, node));
        // Taken once per group, before any member adds to covered, so members of one group never
        // cut each other's zones.
        Federation::subtract(remaining.federation, covered.federation);

        for (size_t k = groupStart; k < groupEnd; ++k) {
            ConstEdgeArray transition = pending[order[k]];
            for (ZoneNode* r = remaining.federation->first; r != nullptr; r = r->next) {
                // The discrete part is copied, and the clock part is overwritten with piece r.
                OwnedState copy(state->cloneDiscrete());
                ZoneBlock* copyZone = copy->getZone();
                r->zone.copyTo(copyZone->getMatrix(), dim);
                bool enabled = true;
                for (size_t e = 0; enabled && transition[e] != nullptr; ++e) {
                    enabled = transition[e]->applyGuard(copy.get());
                }
                // When a guard fails, the copy is released by OwnedState at the end of the
                // iteration.
                if (!enabled) continue;
                ZoneNode* guarded = Federation::allocateNode(nullptr);
                guarded->zone = ZoneHandle::fromMatrix(copyZone->getMatrix(), dim);
                Federation::pushNode(covered.federation, guarded);
                // From here on the copy belongs downstream, also when it throws.
                SuccessorPair pair(copy.handOn(), transition);
                sink->receive(&pair);
            }
        }
        groupStart = groupEnd;
    }
}

PriorityFilter* createPriorityFilter() { return new PriorityFilter(); }
