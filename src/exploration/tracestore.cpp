// The memory trace store, its traces and the stage that fills it.
#include "exploration/tracestore.h"

#include "states/errors.h"
#include "states/symbolic_state.h"

ConcatTrace::ConcatTrace(TraceRef first, TraceRef second)
    : first(std::move(first)), second(std::move(second)), part(this->first.get())
{}

// Rewinding resets both parts, so a rewound trace replays first and then second from their starts.
void ConcatTrace::rewind()
{
    first->rewind();
    second->rewind();
    part = first.get();
}

void ConcatTrace::advance()
{
    if (part == nullptr) {
        return;
    }
    part->advance();
    if (part->atEnd()) {
        // When first ends, the cursor moves to second. When second ends, part becomes null, so
        // atEnd holds and any further advance does nothing.
        part = part == first.get() ? second.get() : nullptr;
    }
}

int32_t ConcatTrace::size() { return first->size() + second->size(); }

ConstEdgeArray ConcatTrace::current() { return part->current(); }

TraceRef concatTraces(TraceRef a, TraceRef b)
{
    // Empty traces are dropped, so a ConcatTrace never holds an empty part. For example, sizes 0
    // and 3 give b itself, and when both are empty b is returned.
    if (a->size() > 0 && b->size() > 0) {
        return TraceRef(new ConcatTrace(a, b));
    }
    return a->size() > 0 ? a : b;
}

int32_t MemoryTraceStore::push(ConstEdgeArray edges, int32_t parent)
{
    entries.push_back(Entry{edges, parent});
    // An index is the entry's position in the deque; pop removes the highest one.
    return static_cast<int32_t>(entries.size() - 1);
}

void MemoryTraceStore::pop()
{
    if (!entries.empty()) {
        entries.pop_back();
    }
}

TraceRef MemoryTraceStore::createTrace(int32_t index)
{
    if (!inStore(index)) {
        return TraceRef(new NullTrace());
    }
    auto* trace = new MTSTrace();
    TraceRef result(trace);
    // The walk stops at the root, whose null edges are never added. For entries 0 (root), 1
    // (parent 0) and 2 (parent 1), index 2 yields the steps of 1 then 2.
    for (int32_t k = index; entries[k].parent != -1; k = entries[k].parent) {
        trace->addFront(entries[k].edges);
    }
    trace->rewind();
    return result;
}

TraceRef MemoryTraceStore::createTrace(int32_t from, int32_t to)
{
    // A negative from is walked like any other: the walk meets the root.
    if (to == from || to == -1 || !inStore(to) ||
        (from >= 0 && static_cast<size_t>(from) >= entries.size())) {
        return TraceRef(new NullTrace());
    }
    auto* trace = new MTSTrace();
    TraceRef result(trace);
    int32_t k = to;
    // The edges of from itself are never added. Reaching an entry whose parent is -1 before
    // reaching from means from is not an ancestor of to.
    do {
        if (entries[k].parent == -1) {
            throw Bug("Invalid arguments in call to MemoryTraceStore::createTrace");
        }
        trace->addFront(entries[k].edges);
        k = entries[k].parent;
    } while (k != from);
    trace->rewind();
    return result;
}

void TraceStoreFilter::setProperty(const char* key, void* value)
{
    if (key == TRACESTORE) {
        // reset releases the previous store.
        store.reset(static_cast<TraceStore*>(value));
    }
}

bool TraceStoreFilter::receive(SuccessorPair* pair)
{
    OwnedState state(pair->first);
    // The new entry's parent is the index the state inherited from its source.
    state->setTraceIndex(store->push(pair->second, state->getTraceIndex()));
    state.handOn();  // the sink owns it now
    bool accepted = sink->receive(pair);
    if (!accepted) {
        // The entry removed is whichever was pushed last.
        store->pop();
    }
    return accepted;
}

TraceStoreFilter* createTraceStoreFilter() { return new TraceStoreFilter(); }
