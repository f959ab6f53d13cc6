// The sinks that end the searches, and the stage that reports progress.
//
// A search never returns its finding as a value: the last stage hands each
// finding to a sink, and a sink that has seen enough sets the property STOP
// (the address of a true flag) on its target, the stage that reads it; the
// search then ends after the state that produced the finding, so a sink may
// still receive a few more findings. Every sink answers true: a sink never
// refuses an item.
//
//   StopSink              keeps a copy of the last state received and stops
//                         the search (with the state's cost when it has a
//                         cost function).
//   MinCostSink           keeps the first state of the least cost; publishes
//                         that cost as MINCOST on its target at construction
//                         and at each improvement, so the successor stage
//                         prunes what cannot beat it; never stops.
//   MaxCostSink           keeps the first state of the greatest cost.
//   TraceStopSink         keeps a pair of trace-store indices (where a
//                         counterexample's loop begins and the state closing
//                         it) and stops.
//   CollectSuccessorSink  appends successor pairs (edges interned) to a
//                         caller-owned vector.
//   JobProgressFilter     tells the job of every state that passes.
//
// The held states are copies from the pool; a sink gives its copy back when
// it takes a new one and when it is destroyed. Sinks are made for one run
// and deleted by their owner after it; they are not counted.
#ifndef KELVOR_CHECKER_SINKS_H
#define KELVOR_CHECKER_SINKS_H

#include <cstdint>
#include <utility>
#include <vector>

#include "checker/job.h"
#include "exploration/successor.h"
#include "pipeline/filter.h"
#include "states/symbolic_state.h"

// The largest and smallest bound constants: the starting costs of the
// minimum and maximum sinks.
constexpr int32_t noMinimumCost = 1073741823;
constexpr int32_t noMaximumCost = -1073741823;

class StopSink : public pipeline::Sink<SymbolicState> {
public:
    // target: the stage told to STOP (not owned); costFunction may be null.
    StopSink(pipeline::Connectable* target, CostFunction costFunction);
    ~StopSink() override;
    StopSink(const StopSink&) = delete;
    StopSink& operator=(const StopSink&) = delete;

    // Keeps a copy of the state (the earlier copy goes back to the pool),
    // its cost, and sets STOP on the target.
    bool receive(SymbolicState* state) override;

    // The copy held, null before the first state.
    SymbolicState* getState() const { return state; }
    int32_t getCost() const { return cost; }

protected:
    // Replaces the held copy by a copy of the given state.
    void keep(const SymbolicState& given);

    SymbolicState* state = nullptr;
    int32_t cost = 0;
    pipeline::Connectable* target;
    CostFunction costFunction;
};

class MinCostSink : public StopSink {
public:
    // The cost function must not be null. Publishes MINCOST at once. A
    // bound below noMinimumCost starts the sink at that cost: only states
    // cheaper than the bound are kept, and the search prunes from the start.
    MinCostSink(pipeline::Connectable* target, CostFunction costFunction,
                int32_t bound = noMinimumCost);
    // Keeps the state when its cost is below the best so far (equal costs
    // keep the first) and publishes the new minimum; never stops.
    bool receive(SymbolicState* state) override;
};

class MaxCostSink : public StopSink {
public:
    // The cost function must not be null.
    MaxCostSink(pipeline::Connectable* target, CostFunction costFunction);
    // Keeps the state when its cost is above the best so far; publishes
    // nothing and never stops.
    bool receive(SymbolicState* state) override;
};

class TraceStopSink : public pipeline::Sink<std::pair<int, int>> {
public:
    explicit TraceStopSink(pipeline::Connectable* target) : target(target) {}

    // Keeps both indices, marks found and sets STOP on the target.
    bool receive(std::pair<int, int>* indices) override;

    int32_t first = -1;
    int32_t second = -1;
    bool found = false;

private:
    pipeline::Connectable* target;
};

class CollectSuccessorSink : public pipeline::Sink<SuccessorPair> {
public:
    // The vector is the caller's and must outlive the sink.
    explicit CollectSuccessorSink(std::vector<SuccessorPair>* successors) : successors(successors)
    {}

    // Appends the pair's state (not copied) and its interned edge array.
    bool receive(SuccessorPair* pair) override;

private:
    std::vector<SuccessorPair>* successors;
};

class JobProgressFilter : public pipeline::AbstractFilter<SymbolicState, SymbolicState> {
public:
    // JOB sets the job told of each state; every other key is ignored.
    void setProperty(const char* key, void* value) override;
    // Tells the job (when one was set) and hands the state on.
    bool receive(SymbolicState* state) override;

    AbstractJob* getJob() const { return job; }

private:
    AbstractJob* job = nullptr;
};

// A new progress stage; registered as "progress-filter".
JobProgressFilter* createJobProgressFilter();

#endif
