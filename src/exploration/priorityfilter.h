// Channel and process priorities.
//
// PriorityFilter sits behind the transition stage in models with priorities
// (in the place of the lazy copy). It collects the transitions of a state
// until the end mark, orders them from the highest priority down, and hands
// on, each with a copy of the state of its own:
//   - in a state without clocks, the transitions of the top group only;
//   - in a state with clocks, every transition restricted to the part of
//     the zone where no transition of a higher group is enabled (the zone
//     minus the union of the guarded zones of the higher groups, cut into
//     zones; a transition goes on once per such zone where its guards hold).
// It never hands on the end mark, and gives the state back at the end.
//
// Order: a transition precedes another when its channel priority (that of
// the channel its first edge synchronises on, the default channel priority
// for an internal one) is larger; with equal channel priorities, when the
// priority levels of the processes of its edges, listed from the highest
// down, are larger at the first position where the two lists differ within
// the length of the shorter one. This relation need not be a strict weak
// ordering (transitions that tie may still be ordered differently against a
// third), so the queue is sorted by insertion, which is defined for any
// relation; a priority group is a maximal run of the sorted queue whose
// members its first transition does not precede.
#ifndef KELVOR_EXPLORATION_PRIORITYFILTER_H
#define KELVOR_EXPLORATION_PRIORITYFILTER_H

#include <cstdint>
#include <vector>

#include "base/object.h"
#include "exploration/successor.h"
#include "states/system.h"

class PriorityFilter : public SuccessorPairFilter {
public:
    // SYSTEM: the process count and the default channel priority.
    void setProperty(const char* key, void* value) override;
    // Always true.
    bool receive(SuccessorPair* pair) override;

    // The transitions collected for the current state, in arrival order.
    const std::vector<ConstEdgeArray>& getPending() const { return pending; }

private:
    // The sort key of one transition: its channel priority and the levels of
    // the processes of its edges, highest first (levels[first, first+count)).
    struct Key {
        int32_t channelPriority;
        uint32_t first;
        uint32_t count;
    };

    void computeKeys(SymbolicState* state);
    // transitionPrecedes on the keys of pending[a] and pending[b].
    bool precedes(uint32_t a, uint32_t b) const;
    void sortPending();
    void handOnTopGroup(SymbolicState* state);
    void handOnRestricted(SymbolicState* state);

    base::Ref<System> system;
    uint32_t processCount = 0;
    int32_t internalPriority = 0;
    std::vector<ConstEdgeArray> pending;
    // Reused from state to state: keys, the level lists and the sorted order.
    std::vector<Key> keys;
    std::vector<int32_t> levels;
    std::vector<uint32_t> order;
};

PriorityFilter* createPriorityFilter();

#endif
