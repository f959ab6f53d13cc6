// Traces and the trace store.
//
// The trace store records the search as a tree: every state that enters the
// passed/waiting list leaves one entry, the edge array of the transition that
// produced it and the index of its parent's entry (a root has no edges and
// parent -1). The trace index of a search state names its entry (-1: none);
// a copy of a state inherits it, so a successor carries its source's index
// until the trace-store stage gives it its own.
//
// A trace is a walk over steps (edge arrays): rewind, then current and
// advance until atEnd. Traces are counted objects and independent of the
// store once made (the edge arrays are interned for the life of the
// process).
#ifndef KELVOR_EXPLORATION_TRACESTORE_H
#define KELVOR_EXPLORATION_TRACESTORE_H

#include <cstdint>
#include <deque>

#include "base/object.h"
#include "exploration/successor.h"

class Trace : public base::Object {
public:
    virtual void rewind() = 0;
    virtual void advance() = 0;
    virtual int32_t size() = 0;
    virtual ConstEdgeArray current() = 0;
    virtual bool atEnd() = 0;
};

using TraceRef = base::Ref<Trace>;

// The empty trace; current() is the empty edge array.
class NullTrace : public Trace {
public:
    void rewind() override {}
    void advance() override {}
    int32_t size() override { return 0; }
    ConstEdgeArray current() override { return emptyEdgeArray; }
    bool atEnd() override { return true; }
};

// A trace of one step.
class OneStepTrace : public Trace {
public:
    explicit OneStepTrace(ConstEdgeArray step) : step(step) {}

    void rewind() override { done = false; }
    void advance() override { done = true; }
    int32_t size() override { return 1; }
    ConstEdgeArray current() override { return step; }
    bool atEnd() override { return done; }

private:
    ConstEdgeArray step;
    bool done = false;
};

// The trace a memory trace store cuts from its tree; filled at the front.
class MTSTrace : public Trace {
public:
    void rewind() override { cursor = 0; }
    void advance() override
    {
        if (cursor < steps.size()) {
            ++cursor;
        }
    }
    int32_t size() override { return static_cast<int32_t>(steps.size()); }
    // Expects the cursor before the end.
    ConstEdgeArray current() override { return steps[cursor]; }
    bool atEnd() override { return cursor >= steps.size(); }

    void addFront(ConstEdgeArray step) { steps.push_front(step); }

private:
    std::deque<ConstEdgeArray> steps;
    size_t cursor = 0;
};

// The steps of first followed by those of second; both have steps.
class ConcatTrace : public Trace {
public:
    ConcatTrace(TraceRef first, TraceRef second);

    void rewind() override;
    void advance() override;
    int32_t size() override;
    ConstEdgeArray current() override;
    bool atEnd() override { return part == nullptr; }

private:
    TraceRef first;
    TraceRef second;
    Trace* part;  // the part the cursor is in; null past the end
};

// a followed by b, both non-null: a new ConcatTrace when both have steps,
// a itself when only a has, b otherwise.
TraceRef concatTraces(TraceRef a, TraceRef b);

class TraceStore : public base::Object {
public:
    // Records an entry; answers its index.
    virtual int32_t push(ConstEdgeArray edges, int32_t parent) = 0;
    // Removes the entry recorded last.
    virtual void pop() = 0;
    // The steps from the root of the tree to the entry (a NullTrace for -1
    // or an index beyond the store).
    virtual TraceRef createTrace(int32_t index) = 0;
    // The steps from the entry from down to its descendant to (a NullTrace
    // when to equals from, to is -1 or either is beyond the store); Bug
    // "Invalid arguments in call to MemoryTraceStore::createTrace" when from
    // is not an ancestor of to.
    virtual TraceRef createTrace(int32_t from, int32_t to) = 0;
};

using TraceStoreRef = base::Ref<TraceStore>;

class MemoryTraceStore : public TraceStore {
public:
    struct Entry {
        ConstEdgeArray edges;  // null for a root
        int32_t parent;        // -1 for a root
    };

    int32_t push(ConstEdgeArray edges, int32_t parent) override;
    void pop() override;
    TraceRef createTrace(int32_t index) override;
    TraceRef createTrace(int32_t from, int32_t to) override;

    size_t size() const { return entries.size(); }
    const Entry& at(size_t index) const { return entries[index]; }

private:
    bool inStore(int32_t index) const
    {
        return index >= 0 && static_cast<size_t>(index) < entries.size();
    }

    std::deque<Entry> entries;
};

// Records every pair that the next stage accepts: the pair's state gets the
// index of a new entry (its edges, its old index as parent); when the next
// stage refuses, the entry is removed again and the state keeps the index.
class TraceStoreFilter : public SuccessorPairFilter {
public:
    // TRACESTORE: the store (the previous one released); other keys ignored.
    void setProperty(const char* key, void* value) override;
    bool receive(SuccessorPair* pair) override;

private:
    TraceStoreRef store;
};

TraceStoreFilter* createTraceStoreFilter();

#endif
