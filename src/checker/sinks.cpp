/*
 * Each receive records a finding: a state copy with its cost, or a pair of trace indices. StopSink
 * and TraceStopSink then set STOP on their target, while the cost sinks only keep the best state
 * so far. The progress filter tells its job and passes each state on.
 */
#include "checker/sinks.h"

#include <cassert>

#include "checker/property_keys.h"
#include "exploration/search_keys.h"

namespace {

// STOP is set with the address of a flag valid during the call.
void stop(pipeline::Connectable* target)
{
    bool yes = true;
    target->setProperty(STOP, &yes);
}

}  // namespace

StopSink::StopSink(pipeline::Connectable* target, CostFunction costFunction)
    : target(target), costFunction(costFunction)
{}

StopSink::~StopSink()
{
    if (state != nullptr) {
        state->release();
    }
}

void StopSink::keep(const SymbolicState& given)
{
    // Cloning before releasing matters: if given were the held copy, releasing first would leave
    // nothing to clone.
    SymbolicState* copy = given.clone();
    if (state != nullptr) {
        state->release();
    }
    state = copy;
}

bool StopSink::receive(SymbolicState* given)
{
    keep(*given);
    if (costFunction != nullptr) {
        cost = costFunction(*given);
    }
    stop(target);
    return true;
}

MinCostSink::MinCostSink(pipeline::Connectable* target, CostFunction costFunction, int32_t bound)
    : StopSink(target, costFunction)
{
    assert(costFunction != nullptr);
    cost = bound;
    target->setProperty(MINCOST, &cost);
}

bool MinCostSink::receive(SymbolicState* given)
{
    const int32_t c = costFunction(*given);
    // The comparison is strict: for costs 5, 3, 3 the first 3 is kept.
    if (c < cost) {
        cost = c;
        target->setProperty(MINCOST, &cost);
        keep(*given);
    }
    return true;
}

MaxCostSink::MaxCostSink(pipeline::Connectable* target, CostFunction costFunction)
    : StopSink(target, costFunction)
{
    assert(costFunction != nullptr);
    cost = noMaximumCost;
}

bool MaxCostSink::receive(SymbolicState* given)
{
    const int32_t c = costFunction(*given);
    // Starting from noMaximumCost, the first state with any greater cost is kept.
    if (c > cost) {
        cost = c;
        keep(*given);
    }
    return true;
}

bool TraceStopSink::receive(std::pair<int, int>* indices)
{
    first = indices->first;
    second = indices->second;
    found = true;
    stop(target);
    return true;
}

bool CollectSuccessorSink::receive(SuccessorPair* pair)
{
    // The state pointer is stored as is; the edge array is replaced by its interned form.
    successors->emplace_back(pair->first, ConstEdgeArray::intern(pair->second));
    return true;
}

void JobProgressFilter::setProperty(const char* key, void* value)
{
    // The key pointers are compared, not their text, so only the JOB constant itself matches.
    if (key == JOB) {
        job = static_cast<AbstractJob*>(value);
    }
}

bool JobProgressFilter::receive(SymbolicState* state)
{
    if (job != nullptr) {
        job->progress();
    }
    return sink->receive(state);
}

JobProgressFilter* createJobProgressFilter() { return new JobProgressFilter(); }
