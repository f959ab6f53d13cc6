// The two stacks of the liveness search, and its cycle test.
//
// DFSStack is the current search path, from the start state (bottom) to the
// state being expanded (top). Each path node owns its state and remembers
// the transition that produced it and its parent: the node of the state that
// transition left. The delay restriction may split one successor into
// several pieces, which are pushed one above the other but are siblings, not
// each other's successors; so the run to a node is followed through the
// parents, never through the nodes below it. The nodes are also kept in a
// hash set by the discrete hash of their states (locations and integer
// values, not the zone or the meta values), so that a new state is compared
// only with the path states that may share its discrete part. A new state
// that closes, with its parent or one of that parent's ancestors, a cycle
// that can be repeated for ever is reported as (trace index of the path
// state where the loop begins, trace index of the new state) and is not
// pushed; any other new state is pushed. A loop thus holds at least one
// transition. Popping is the owner's business: a state leaves the path into
// the passed list (pop) or back to the pool (clear).
//
// WaitingStack holds the transitions still to be taken, most recent first,
// each a state and an edge array together with the path state it leaves
// from (not owned); the edge arrays are interned, because the transition
// stage rewrites its buffer.
#ifndef KELVOR_CHECKER_DFS_STACK_H
#define KELVOR_CHECKER_DFS_STACK_H

#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

#include "base/object.h"
#include "exploration/successor.h"
#include "pipeline/buffer.h"
#include "pipeline/filter.h"
#include "states/edge_array.h"
#include "states/symbolic_state.h"
#include "states/system.h"
#include "storage/passedlist.h"

// (first, second) trace indices of a counter-example: where the loop begins
// and the state that closes it, or twice the index of a dead end or of a
// state that delays for ever.
using LivenessReport = std::pair<int, int>;

// Time may pass in a state unless a process is in an urgent or committed
// location or an urgent synchronisation is enabled.
bool timeMayPass(SymbolicState* state);

class DFSStack : public pipeline::AbstractFilter<SuccessorPair, LivenessReport> {
public:
    DFSStack() = default;
    // Clears the path (states back to the pool) and frees the nodes.
    ~DFSStack() override;
    DFSStack(const DFSStack&) = delete;
    DFSStack& operator=(const DFSStack&) = delete;

    // SYSTEM: holds the system and takes the largest constant of its
    // invariants and guards. EXPRESSION_INFO: the largest constant of the
    // property. PASSEDLIST: the passed list (not owned).
    void setProperty(const char* key, void* value) override;
    // The states received from now on, until the next call, are successors
    // of the top state, or start states when the path is empty.
    void expandTop() { source = top; }
    // Cycle test against the new state's ancestors of the same discrete
    // part, else push. Always true. A pushed state belongs to the path. A state that
    // closes a cycle is not pushed; the stages behind the stack may still
    // look at it (its transitions may enter the waiting stack), and no stage
    // owns it afterwards, so the stack keeps it aside and gives it back to
    // the pool at the next clear.
    bool receive(SuccessorPair* pair) override;

    // Removes the top node; its state goes into the passed list, then back
    // to the pool. The path must not be empty and the passed list set.
    void pop();
    // Removes every node; the states go back to the pool, not into the
    // passed list; so do the states that closed a cycle.
    void clear();
    // Forgets a path state or a state that closed a cycle without giving it
    // back to the pool: a stage gave it back already (the transition stage
    // does when it fails). Nothing for a state the stack does not hold.
    void forget(SymbolicState* state);
    // Gives the states that closed a cycle back to the pool; nothing may
    // refer to them any more (the waiting stack is empty).
    void releaseClosingStates();
    size_t closingStates() const { return closing.size(); }
    bool isEmpty() const { return top == nullptr; }
    SymbolicState* topState() const;
    uint32_t depth() const { return members.size(); }

    // Whether the loop from the path node's state, an ancestor of the new
    // state s (reached by e from the source, with the node's discrete part),
    // to s can be repeated for ever. The iteration is bounded: see
    // shrinkLimit.
    bool closesCycle(const NodeHashSet::Node* node, SymbolicState* s, ConstEdgeArray e);

    // The discrete hash of a state: locations, then integer values.
    static uint32_t discreteHash(const SymbolicState* state);

    // The number of fixpoint iterations of the last cycle test, for tests.
    uint32_t lastIterations() const { return iterations; }

private:
    struct PathNode : NodeHashSet::Node {
        SymbolicState* state;
        ConstEdgeArray edges;
        PathNode* below;
        PathNode* parent;  // the node whose state edges left; null for a start
        uint32_t level;    // the number of parents above it
    };

    // One element of the loop list: a transition, the state it leaves from
    // or leads to, and a zone of that state's discrete part.
    struct LoopElement {
        ConstEdgeArray edges;
        SymbolicState* state;
        ZoneBlock* zone;
    };

    PathNode* newNode();
    // Keeps a node that left the path for reuse, or frees it when the
    // spares cannot grow.
    void keepSpare(PathNode* node) noexcept;
    ZoneBlock* takeZone(const ZoneBlock* from);
    // Keeps a zone no longer used for reuse, or frees it when the spares
    // cannot grow.
    void keepZone(ZoneBlock* zone) noexcept;
    void removeTop(bool intoPassed);
    bool isAncestor(const PathNode* node) const;
    bool buildLoop(const PathNode* node, SymbolicState* s, ConstEdgeArray e);
    bool iterateLoop();
    void freeLoop() noexcept;
    static int32_t largestConstant(const ZoneBlock* zone);

    NodeHashSet members;
    PathNode* top = nullptr;
    PathNode* source = nullptr;  // the parent of the states now received
    base::Ref<System> system;
    PassedList* passed = nullptr;
    std::vector<SymbolicState*> closing;  // states that closed a cycle
    std::vector<PathNode*> spareNodes;    // freed nodes, reused by the next push
    std::vector<LoopElement> loop;        // the loop list of the running test
    std::vector<ZoneBlock*> spareZones;   // heap zones reused between tests
    int32_t shrinkLimit = 0;
    int32_t modelConstant = 0;     // of the system's invariants and guards
    int32_t propertyConstant = 0;  // of the property
    uint32_t iterations = 0;
};

class WaitingStack : public pipeline::Buffer<SuccessorPair, SuccessorPair> {
public:
    // Stores (state, interned edges) on top, with the current source; the
    // end mark stores nothing. Always true.
    bool receive(SuccessorPair* pair) override;
    // The most recent entry, removed; false when there is none.
    bool get(SuccessorPair* pair) override;
    int count() override { return static_cast<int>(entries.size()); }
    size_t size() const { return entries.size(); }
    // The path state the transitions received from now on leave from.
    void setSource(SymbolicState* state) { source = state; }
    // The source of the entry get took last.
    SymbolicState* lastSource() const { return taken; }
    // Drops every entry; states and edge arrays are untouched.
    void clear() { entries.clear(); }
    // Drops every entry and gives its state back to the pool: for entries
    // whose states the stack owns (a state of its own per transition).
    void releaseAll();

private:
    struct Entry {
        SuccessorPair pair;
        SymbolicState* source;
    };
    std::deque<Entry> entries;
    SymbolicState* source = nullptr;
    SymbolicState* taken = nullptr;
};

#endif
