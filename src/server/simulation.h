// Simulation: the `getInitialState` and `getTransitions` commands and the
// client state text.
//
// The client state text holds, one number per line: the location of every
// process (its index in the process's location list), "."; constraints as
// four lines each (clock i, clock j, the bound of x_i - x_j in wire form,
// "."), then "."; the integer variables and the meta variables whose names do
// not begin with "#", then ".". The wire form of a bound is the raw bound
// with its lowest bit inverted (2c for "<= c", 2c + 1 for "< c"). A line is
// read whole or the state is refused: a line longer than a short line, or a
// number followed by other text, is never read as another number.
//
// getTransitions restricts the state read to the invariants of its locations
// (a state the server wrote holds them already), then runs a successor
// pipeline of its own between a source stage that remembers each
// transition's restricted source and a sink that prints each transition;
// then it writes the deadlocked parts of the state.
#pragma once

#include <iosfwd>

#include "exploration/successor.h"
#include "pipeline/filter.h"
#include "states/symbolic_state.h"
#include "states/system.h"

namespace server {

/// Reads one state in the client state text from `in`: a state of the
/// system's pool, owned by the caller, with its zone closed and every clock
/// at least 0 (a lower bound below zero is cut). Refuses with ProtocolError
/// after the rest of the state text was read.
SymbolicState* readState(System& system, std::istream& in);

/// Writes the state in the client state text: all finite bounds when the
/// zone format is 0, the minimal constraint set otherwise.
void writeState(const SymbolicState& state, std::ostream& out);

/// Handler of `getInitialState`.
void getInitialState();

/// Handler of `getTransitions`.
void getTransitions();

/// Remembers the source of each transition, restricted to its guards, and
/// writes the record "2" when the downstream refuses the transition.
class SourceFilter : public pipeline::AbstractFilter<SuccessorPair, SuccessorPair> {
public:
    explicit SourceFilter(std::ostream& out) : out(out) {}
    bool receive(SuccessorPair* pair) override;
    const SymbolicState* getSource() const { return source; }

private:
    std::ostream& out;
    SymbolicState* source = nullptr;  // borrowed while a state's records are made
};

/// Writes the record "0" for every transition that reaches it.
class PrintTransitionSink : public pipeline::Sink<SuccessorPair> {
public:
    PrintTransitionSink(const SourceFilter& source, std::ostream& out) : source(source), out(out) {}
    bool receive(SuccessorPair* pair) override;

private:
    const SourceFilter& source;
    std::ostream& out;
};

/// The edge count, one line per edge and ".", as a transition record has them.
void writeEdges(ConstEdgeArray edges, std::ostream& out);

}  // namespace server
