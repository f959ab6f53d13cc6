// Replaying a symbolic trace into the states along it.
//
// A Trace holds only the edge arrays of its transitions; to show the states,
// the steps are replayed from the initial state through the same successor
// relation and delay stage the search used. The result is a chain of Path steps,
// each holding one state and the edges that led into it: the first step
// holds the delayed initial state and the empty edge array, every later step
// is linked to the step before it by a counted handle (previous), so a chain
// lives as long as a handle to its last step. linkBackward adds the forward
// links (next, not counted) for a walk from the first step.
//
// Where a transition is enabled in several replayed states of one level (a
// transition of a process that did not move, say), every branch is followed;
// a branch whose transition is not enabled ends, and a replay whose last
// level is empty has failed.
//
// The search extrapolates its zones, a replay does not: its zones are the
// exact ones, except that a bound beyond the clock range (dbmMaxSafeConstant)
// is loosened to the range's edge after every step (an upper bound dropped,
// a lower bound made strict at the edge). So every replayed zone holds the
// run's valuations and no sum of the zone operations wraps.
//
// Two further operations on chains are kept for tools: a backward
// refinement of the zones along a chain, and the choice of concrete clock
// values and delays per step; ProxyState and ResetRecorder are the state
// wrappers they use.
#ifndef KELVOR_CHECKER_TRACE_REPLAY_H
#define KELVOR_CHECKER_TRACE_REPLAY_H

#include <cstdint>
#include <list>
#include <vector>

#include "base/object.h"
#include "exploration/successor.h"
#include "exploration/tracestore.h"
#include "pipeline/filterconfiguration.h"
#include "states/formula.h"
#include "states/public_state.h"
#include "states/symbolic_state.h"
#include "states/zone_block.h"

// A valuation of all clocks (entry 0 the reference clock) as floats.
class ClockValuation {
public:
    explicit ClockValuation(uint32_t clocks) : values(clocks, 0.0f) {}

    // Adds d to every clock but the reference clock; nothing for d = 0.
    void delay(float d);

    uint32_t size() const { return static_cast<uint32_t>(values.size()); }
    float& operator[](uint32_t i) { return values[i]; }
    float operator[](uint32_t i) const { return values[i]; }
    float* data() { return values.data(); }

private:
    std::vector<float> values;
};

class Path : public base::Object {
public:
    // Takes a handle to previous (null for the first step) and owns the
    // state, which goes back to its pool when the step is destroyed.
    Path(base::Ref<Path> previous, ConstEdgeArray edges, SymbolicState* state);
    // Gives the state back, then lets go of the steps before; a long chain
    // is taken apart step by step, never by recursion.
    ~Path() override;
    Path(const Path&) = delete;
    Path& operator=(const Path&) = delete;

    // Sets next of every earlier step to the step after it and returns the
    // first step (the one without previous).
    static Path* linkBackward(Path* last);
    // Narrows each earlier zone to the valuations from which the chain's
    // transitions (after a delay where the state allows one) lead into the
    // next zone.
    static void refineBackward(Path* last);
    // With a valuation inside the last zone: the time spent in each step
    // before its outgoing transition (the last: before the valuation), and
    // the valuation moved back to the start of the first step.
    static void computeDelays(Path* last, ClockValuation& valuation);

    base::Ref<Path> previous;
    Path* next = nullptr;
    ConstEdgeArray edges;
    SymbolicState* state;
    double delay = 0.0;
};

using PathRef = base::Ref<Path>;

// A state whose zone is its own copy: guards evaluated on it narrow that
// zone and leave the wrapped state alone. Owns neither.
class ProxyState : public PublicState {
public:
    ProxyState(PublicState* state, ZoneBlock* zone) : state(state), zone(zone) {}

    int32_t* getIntegers() override { return state->getIntegers(); }
    int32_t* getMetas() override { return state->getMetas(); }
    bool constrain(const DbmConstraint* constraints, uint32_t n) override;
    void reset(uint32_t clock, int32_t value) override;
    const Location* getLocation(uint32_t process) override { return state->getLocation(process); }
    SymbolicState* getSymbolicState() override { return nullptr; }
    int32_t getStateWord() override { return state->getStateWord(); }

private:
    PublicState* state;
    ZoneBlock* zone;
};

// A state on which updates run against private copies of the variables and
// only mark the clocks they reset: flags[c] becomes 1 and the counter counts
// each clock once. Constraints are accepted and ignored.
class ResetRecorder : public PublicState {
public:
    // flags has one byte per clock; both are the caller's.
    ResetRecorder(PublicState* state, std::vector<uint8_t>& flags, int32_t& count);

    int32_t* getIntegers() override { return integers.data(); }
    int32_t* getMetas() override { return metas.data(); }
    bool constrain(const DbmConstraint*, uint32_t) override { return true; }
    void reset(uint32_t clock, int32_t value) override;
    const Location* getLocation(uint32_t process) override { return state->getLocation(process); }
    SymbolicState* getSymbolicState() override { return nullptr; }
    int32_t getStateWord() override { return state->getStateWord(); }

private:
    std::vector<int32_t> integers;
    std::vector<int32_t> metas;
    std::vector<uint8_t>& flags;
    int32_t& count;
    PublicState* state;
};

// Replays the trace from a copy of start through the successor relation
// made with the registry (each step's transition as the relation offers it,
// priorities included) and the registry's "delay-filter" stage (Bug when a
// stage of the relation or the delay stage is missing); a null trace
// replays as the empty one. out
// ends with the last steps of every branch that reached the end of the
// trace, in the order they were made.
void replayTraceSteps(const FilterConfiguration& filters, SymbolicState* start, TraceRef trace,
                      std::list<PathRef>& out);

// The last step of the replay: without a formula the first branch that
// reached the end; with one, the first whose state meets the formula
// somewhere (the step's own state is not narrowed). Null when no branch
// reached the end or none meets the formula.
PathRef concretiseTrace(const FilterConfiguration& filters, SymbolicState* start, TraceRef trace,
                        TCTLExpressionRef formula);

// The last step of the replay of a run that ends without a loop, staying for
// ever in its last state while phi holds: its state is narrowed to where the
// run ends there, as the liveness search's dead-end and endless-delay tests
// find it. Of the first branch that has such an end: the successors of the
// step before (the initial state for a trace without steps) let time pass
// only while phi holds; of the first of those pieces, one zone of the
// valuations from which no transition is ever possible and no delay leaves
// phi, or else the piece itself when time passes in it without bound. So
// getTransitions of a dead end offers no transition. entry, when given (the
// left side p of a leads-to property), is where a run of phi starts in the
// last state itself: the state restricted to it is let time pass within
// phi first, before the successors of the step before. When no branch has
// an end, as concretiseTrace with phi (with entry: without a formula).
PathRef concretiseRunEnd(const FilterConfiguration& filters, SymbolicState* start, TraceRef trace,
                         TCTLExpressionRef phi, TCTLExpressionRef entry);

#endif
