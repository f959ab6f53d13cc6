// Reads back a diagnostic trace as the server writes it after a check:
// the states' locations and the transitions between them.
#ifndef KELVOR_TESTS_SERVER_WRITTEN_TRACE_H
#define KELVOR_TESTS_SERVER_WRITTEN_TRACE_H

#include <istream>
#include <sstream>
#include <string>
#include <vector>

namespace server_test {

// One symbolic state of a written trace: the location of each process.
struct TraceState {
    std::vector<int> locations;
};

// A written trace: the states, the transitions between them (each a list of
// "process edge" words) and the number of steps of the loop at its end.
struct WrittenTrace {
    int steps = -1;
    int loop = -1;
    std::vector<TraceState> states;
    std::vector<std::vector<std::string>> transitions;
};

// Reads lines up to "."; false at the end of the text.
inline bool readUntilDot(std::istream& in, std::vector<std::string>& lines)
{
    std::string line;
    while (std::getline(in, line)) {
        if (line == ".") return true;
        lines.push_back(line);
    }
    return false;
}

// Reads one state: locations, constraints of four lines each, values.
inline bool readState(std::istream& in, TraceState& state)
{
    std::vector<std::string> words;
    if (!readUntilDot(in, words)) return false;
    for (const std::string& w : words) state.locations.push_back(std::stoi(w));
    for (;;) {
        std::vector<std::string> constraint;
        if (!readUntilDot(in, constraint)) return false;
        if (constraint.empty()) break;
        if (constraint.size() != 3) return false;
    }
    std::vector<std::string> values;
    return readUntilDot(in, values);
}

// The trace of an answer "ok", letter, trace; steps -1 when the answer has
// none ("-1 0 ") or cannot be read.
inline WrittenTrace readTrace(const std::string& answer)
{
    WrittenTrace trace;
    std::istringstream in(answer);
    std::string ok, letter, header;
    std::getline(in, ok);
    std::getline(in, letter);
    std::getline(in, header);
    if (header == "-1 0 ") return trace;
    std::istringstream counts(header);
    int steps = -1, loop = -1;
    counts >> steps >> loop;
    TraceState first;
    if (!readState(in, first)) return trace;
    trace.states.push_back(first);
    for (;;) {
        std::string count;
        if (!std::getline(in, count)) return trace;
        if (count == ".") break;
        std::vector<std::string> edges;
        if (!readUntilDot(in, edges) || edges.size() != static_cast<size_t>(std::stoi(count)))
            return trace;
        TraceState next;
        if (!readState(in, next)) return trace;
        trace.transitions.push_back(edges);
        trace.states.push_back(next);
    }
    if (static_cast<int>(trace.transitions.size()) != steps) return trace;
    trace.steps = steps;
    trace.loop = loop;
    return trace;
}

}  // namespace server_test

#endif
