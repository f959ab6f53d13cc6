// Channel and process priorities in every kind of check, in the deadlock
// predicate and in the transition listing, end to end through the server's
// commands. The verdicts of each small model are worked out by hand from the
// semantics: a transition may go only in the valuations where no transition
// of a higher priority is enabled. Every model is checked under every
// combination of the search options, and every trace the server writes is
// followed step by step through the transitions getTransitions offers from
// each of its states: the next state must be the successor it lists for the
// step's edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "../../bench/models/generators.h"
#include "server/current_model.h"
#include "server/options.h"
#include "server/simulation.h"
#include "server_commands.h"

namespace priority_answers_test {

namespace {

using benchmodels::Template;

// ---- the models -------------------------------------------------------------

// Only b may leave A (a < b), and the invariant forces A to be left. The
// lower channel is a, or element 1 of an array a that takes its priority as
// a whole.
std::string preferredChannel(const std::string& invariantOfC = "", bool lowerInArray = false)
{
    const std::string a = lowerInArray ? "a[1]" : "a";
    Template p("P");
    p.location("A", "x <= 1").location("B").location("C", invariantOfC);
    p.edge("A", "B", "", a + "!");
    p.edge("A", "C", "", "b!");
    Template q("Q");
    q.location("Q0");
    q.edge("Q0", "Q0", "", a + "?");
    q.edge("Q0", "Q0", "", "b?");
    const std::string channels = lowerInArray ? "chan a[2], b;" : "chan a, b;";
    return benchmodels::document("clock x; " + channels + " chan priority a < b;", {p, q}, "",
                                 "system P, Q;");
}

// Q's loop pre-empts P wherever x < 2, and A's invariant keeps x below 2.
std::string preferredProcess()
{
    Template p("P");
    p.location("A", "x < 2").location("B");
    p.edge("A", "B", "");
    Template q("Q");
    q.location("A");
    q.edge("A", "A", "x < 2");
    return benchmodels::document("clock x;", {p, q}, "", "system P < Q;");
}

// P1 pre-empts P2 while in L0; time stops at x = 2, so P1 must move.
std::string preferredMover()
{
    Template p2("P2");
    p2.location("L0", "x <= 2").location("L1");
    p2.edge("L0", "L1", "");
    Template p1("P1");
    p1.location("L0").location("L1");
    p1.edge("L0", "L1", "");
    return benchmodels::document("clock x;", {p2, p1}, "", "system P2 < P1;");
}

// The preferred b is enabled from x = 1 on, but its target admits x = 1
// only; a (which resets x) is pre-empted wherever b is enabled. So A is a
// dead end for 1 < x <= 2, although a, ignoring the priority, could be
// taken from every valuation of A.
std::string preemptedReset()
{
    Template p("P");
    p.location("A", "x <= 2").location("B", "x <= 1").location("C");
    p.edge("A", "B", "x >= 1", "b!");
    p.edge("A", "C", "", "a!", "x = 0");
    Template q("Q");
    q.location("Q0");
    q.edge("Q0", "Q0", "", "a?");
    q.edge("Q0", "Q0", "", "b?");
    return benchmodels::document("clock x; chan a, b; chan priority a < b;", {p, q}, "",
                                 "system P, Q;");
}

// Four levels over an array of channels and the default priority of
// internal transitions: d (x == 1) over c[1] (x <= 2) over the internal edge
// (x >= 4) over c[0] (unguarded). The targets are urgent, so x keeps the
// value at which A was left.
std::string channelLevels()
{
    Template p("P");
    p.location("A", "x <= 5")
        .location("B0", "", "urgent")
        .location("B1", "", "urgent")
        .location("B2", "", "urgent")
        .location("B3", "", "urgent");
    p.edge("A", "B0", "", "c[0]!");
    p.edge("A", "B1", "x >= 4");
    p.edge("A", "B2", "x <= 2", "c[1]!");
    p.edge("A", "B3", "x == 1", "d!");
    Template q("Q");
    q.location("Q0");
    q.edge("Q0", "Q0", "", "c[0]?");
    q.edge("Q0", "Q0", "", "c[1]?");
    q.edge("Q0", "Q0", "", "d?");
    return benchmodels::document(
        "clock x; chan c[2], d; chan priority c[0] < default < c[1] < d;", {p, q}, "",
        "system P, Q;");
}

// Channel and process priorities together: the synchronisation on a (x >= 2)
// pre-empts every internal edge; among internal edges Q and R (one level)
// pre-empt P. So P leaves A on its own only for 1 < x < 2 while Q is in A.
std::string bothKinds()
{
    Template p("P");
    p.location("A", "x <= 3").location("B", "", "urgent");
    p.edge("A", "B", "");
    p.edge("A", "A", "", "a?");
    Template q("Q");
    q.location("A").location("B");
    q.edge("A", "B", "x <= 1");
    Template r("R");
    r.location("A").location("B");
    r.edge("A", "B", "x >= 2", "a!");
    return benchmodels::document("clock x; chan a; chan priority default < a;", {p, q, r}, "",
                                 "system P < Q, R;");
}

struct Property {
    const char* text;
    char letter;  // the exact verdict
};

struct Model {
    const char* name;
    std::string xml;
    std::vector<Property> properties;
    // Whether the initial state has a deadlocked part.
    bool initialDeadlock;
};

std::vector<Model> models()
{
    return {
        {"preferred channel",
         preferredChannel(),
         {{"E<> P.B", 'F'},
          {"A[] not P.B", 'T'},
          {"A<> P.C", 'T'},
          {"E[] !P.C", 'F'},
          {"P.A --> P.C", 'T'},
          {"E<> deadlock && P.A", 'F'}},
         false},
        {"preferred channel array",
         preferredChannel("", true),
         {{"E<> P.B", 'F'}, {"A<> P.C", 'T'}, {"E[] !P.C", 'F'}, {"P.A --> P.C", 'T'}},
         false},
        {"preferred channel with a blocked target",
         preferredChannel("x <= 0"),
         {{"E<> deadlock && P.A", 'T'},
          {"A[] not (deadlock && P.A)", 'F'},
          {"E[] P.A", 'T'},
          {"A<> (P.B || P.C)", 'F'},
          {"P.A --> (P.B || P.C)", 'F'},
          {"E<> P.B", 'F'}},
         true},
        {"preferred process",
         preferredProcess(),
         {{"E<> P.B", 'F'},
          {"A[] not P.B", 'T'},
          {"E<> P.B && (deadlock || not deadlock)", 'F'},
          {"E[] P.A", 'T'},
          {"A<> P.B", 'F'}},
         false},
        {"preferred mover",
         preferredMover(),
         {{"A<> P1.L1", 'T'},
          {"E[] P1.L0", 'F'},
          {"E<> P2.L1 && P1.L0", 'F'},
          {"E<> P2.L1", 'T'},
          {"P2.L0 --> P1.L1", 'T'},
          {"A[] not (P2.L1 && P1.L0)", 'T'}},
         false},
        {"pre-empted reset",
         preemptedReset(),
         {{"E<> deadlock && P.A", 'T'},
          {"E<> deadlock && P.A && x <= 1", 'F'},
          {"A[] not (deadlock && P.A && x > 1)", 'F'},
          {"E<> P.C && Q.Q0 && x > 1 && deadlock", 'T'},
          {"E[] P.A", 'T'},
          {"A<> !P.A", 'F'}},
         true},
        {"channel levels",
         channelLevels(),
         {{"E<> P.B3", 'T'},
          {"E<> P.B2 && x == 1", 'F'},
          {"E<> P.B2 && x > 1", 'T'},
          {"E<> P.B2 && x > 2", 'F'},
          {"E<> P.B1 && x < 4", 'F'},
          {"E<> P.B1", 'T'},
          {"E<> P.B0 && (x <= 2 || x >= 4)", 'F'},
          {"A[] not (P.B0 && x <= 2)", 'T'},
          {"E<> P.B0", 'T'},
          {"A<> !P.A", 'T'},
          {"E[] P.A", 'F'}},
         false},
        {"both kinds",
         bothKinds(),
         {{"E<> P.B && Q.A && x <= 1", 'F'},
          {"E<> P.B && Q.A", 'T'},
          {"E<> P.B && R.A && x >= 2", 'F'},
          {"A[] not (R.B && x < 2)", 'T'},
          {"A<> P.B", 'T'},
          {"E[] P.A", 'F'},
          {"Q.A --> P.B", 'T'}},
         false},
    };
}

// ---- reading the answers back -----------------------------------------------

// Reads lines up to "." into text (the dots included); false at the end.
bool readBlock(std::istream& in, std::string& text, std::vector<std::string>* lines = nullptr)
{
    std::string line;
    while (std::getline(in, line)) {
        text += line + "\n";
        if (line == ".") return true;
        if (lines != nullptr) lines->push_back(line);
    }
    return false;
}

// One state in the client text: locations, constraints, values.
bool readState(std::istream& in, std::string& state)
{
    if (!readBlock(in, state)) return false;
    for (;;) {
        std::vector<std::string> constraint;
        if (!readBlock(in, state, &constraint)) return false;
        if (constraint.empty()) break;
    }
    return readBlock(in, state);
}

// The edges of a transition: a count line, the "process edge" lines, ".".
bool readEdges(std::istream& in, const std::string& count, std::vector<std::string>& edges)
{
    std::string text;
    if (!readBlock(in, text, &edges)) return false;
    return edges.size() == static_cast<size_t>(std::stoi(count));
}

struct Trace {
    bool present = false;
    int loop = 0;  // the transitions of its loop
    std::vector<std::string> states;
    std::vector<std::vector<std::string>> edges;
};

// The letter and the trace of a check answer; false when it cannot be read.
bool readAnswer(const std::string& answer, char& letter, Trace& trace)
{
    std::istringstream in(answer);
    std::string ok, verdict, header;
    if (!std::getline(in, ok) || ok != "ok" || !std::getline(in, verdict) || verdict.size() != 1)
        return false;
    letter = verdict[0];
    if (!std::getline(in, header)) return false;
    if (header == "-1 0 ") return true;
    int steps = -1;
    std::istringstream(header) >> steps >> trace.loop;
    std::string state;
    if (!readState(in, state)) return false;
    trace.states.push_back(state);
    for (;;) {
        std::string count;
        if (!std::getline(in, count)) return false;
        if (count == ".") break;
        std::vector<std::string> edges;
        std::string next;
        if (!readEdges(in, count, edges) || !readState(in, next)) return false;
        trace.edges.push_back(edges);
        trace.states.push_back(next);
    }
    trace.present = true;
    return static_cast<int>(trace.edges.size()) == steps;
}

struct Listing {
    struct Step {
        std::vector<std::string> edges;
        std::string successor;
    };
    std::vector<Step> steps;              // the records "0"
    std::vector<std::string> deadlocked;  // the states of the records "1"
    bool complete = false;
};

Listing listTransitions(const std::string& state)
{
    Listing listing;
    std::istringstream in(server_test::run(server::getTransitions, state).output);
    std::string line;
    if (!std::getline(in, line) || line != "ok") return listing;
    while (std::getline(in, line)) {
        if (line == ".") {
            listing.complete = true;
            break;
        }
        std::string source;
        if (!readState(in, source)) return listing;
        if (line == "1") {
            listing.deadlocked.push_back(source);
            continue;
        }
        std::string count;
        std::getline(in, count);
        Listing::Step step;
        if (!readEdges(in, count, step.edges)) return listing;
        if (line == "0" && !readState(in, step.successor)) return listing;
        if (line == "0") listing.steps.push_back(step);
    }
    return listing;
}

// The lines of a state's text.
std::vector<std::string> stateLines(const std::string& state)
{
    std::vector<std::string> lines;
    std::istringstream in(state);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The locations and the values of a state's text: all but its zone.
std::string discretePart(const std::string& state)
{
    std::vector<std::string> lines = stateLines(state);
    std::string part;
    size_t k = 0;
    for (; k < lines.size() && lines[k] != "."; ++k) part += lines[k] + "\n";
    part += "|";
    // The values lie between the last two dots.
    size_t end = lines.size() - 1;
    size_t begin = end;
    while (begin > 0 && lines[begin - 1] != ".") --begin;
    for (k = begin; k < end; ++k) part += lines[k] + "\n";
    return part;
}

// Whether no clock has an upper bound in the state's text: no constraint
// i 0 b with i above 0.
bool noClockBounded(const std::string& state)
{
    std::vector<std::string> lines = stateLines(state);
    size_t k = 0;
    while (k < lines.size() && lines[k] != ".") ++k;
    for (++k; k + 3 < lines.size() && lines[k] != "."; k += 4) {
        if (lines[k] != "0" && lines[k + 1] == "0") return false;
    }
    return true;
}

// Whether the check of the kind found a witness or counterexample (as the
// exact verdict says).
bool finds(const std::string& property, char letter)
{
    const bool existential = property.rfind("E", 0) == 0;
    return existential ? letter == 'T' : letter == 'F';
}

struct Options {
    int order, representation, trace, reduction, reuse;

    std::string block() const
    {
        return "order " + std::to_string(order) + "\nrepresentation " +
               std::to_string(representation) + "\ntrace " + std::to_string(trace) +
               "\nreduction " + std::to_string(reduction) + "\nreuse " + std::to_string(reuse) +
               "\n.\n";
    }
    std::string name() const
    {
        return "order " + std::to_string(order) + ", representation " +
               std::to_string(representation) + ", trace " + std::to_string(trace) +
               ", reduction " + std::to_string(reduction) + ", reuse " + std::to_string(reuse);
    }
};

class PriorityAnswers : public ::testing::Test {
protected:
    void SetUp() override { server::serverOptions() = ServerOptions(); }
    void TearDown() override
    {
        server_test::setOptionBlock(Options{0, 1, 0, 1, 0}.block());
        server::serverOptions() = ServerOptions();
    }

    // The trace must be a run that getTransitions offers step by step. A
    // run that stays in its last state for ever (endsThere) shows only the
    // part of it where it ends: the last step leads to a state with its
    // locations and values, and getTransitions offers nothing from that part
    // (it is all deadlocked) unless time passes there without bound.
    void expectRun(const Trace& trace, const std::string& where, bool endsThere)
    {
        for (size_t k = 0; k < trace.edges.size(); ++k) {
            Listing listing = listTransitions(trace.states[k]);
            ASSERT_TRUE(listing.complete) << where << ", step " << k;
            const bool part = endsThere && k + 1 == trace.edges.size();
            bool offered = false;
            for (const Listing::Step& step : listing.steps) {
                offered |= step.edges == trace.edges[k] &&
                           (part ? discretePart(step.successor) ==
                                       discretePart(trace.states[k + 1])
                                 : step.successor == trace.states[k + 1]);
            }
            EXPECT_TRUE(offered) << where << ": step " << k << " is not offered from\n"
                                 << trace.states[k] << "to\n"
                                 << trace.states[k + 1];
        }
        if (!endsThere) return;
        const std::string& last = trace.states.back();
        Listing listing = listTransitions(last);
        ASSERT_TRUE(listing.complete) << where << ", the last state";
        if (listing.steps.empty()) {
            EXPECT_EQ(listing.deadlocked, std::vector<std::string>{last}) << where;
        } else {
            EXPECT_TRUE(noClockBounded(last))
                << where << ": the run's last state offers a transition\n"
                << last;
        }
    }

    void checkModel(const Model& model, const Options& options)
    {
        const std::string where = std::string(model.name) + " (" + options.name() + ")";
        server_test::setOptionBlock(options.block());
        server_test::uploadModel(model.xml, where);
        for (const Property& property : model.properties) {
            const std::string at = where + ": " + property.text;
            char letter = '?';
            Trace trace;
            const std::string answer = server_test::checkAnswer(property.text);
            ASSERT_TRUE(readAnswer(answer, letter, trace)) << at << "\n" << answer;
            const bool found = finds(property.text, property.letter);
            // The bit-state hashing cannot show that nothing is found, the
            // convex hull that something found is real; the hull of pieces
            // that the priorities cut apart may also join them again, so
            // it may find what is not there.
            const bool undecided = (options.representation == 2 && !found) ||
                                   (options.representation == 3 && found);
            if (undecided || options.representation != 3) {
                EXPECT_EQ(letter, undecided ? 'M' : property.letter) << at;
            } else {
                EXPECT_TRUE(letter == property.letter || letter == 'M') << at << ": " << letter;
            }
            const bool traced = found && !undecided && options.trace != 0;
            EXPECT_EQ(trace.present, traced) << at << "\n" << answer;
            const std::string kind = std::string(property.text).substr(0, 3);
            const bool maximal = kind == "E[]" || kind == "A<>" ||
                                 std::string(property.text).find("-->") != std::string::npos;
            if (trace.present) expectRun(trace, at, maximal && trace.loop == 0);
        }
    }
};

// Search order, representation, trace, reduction and reuse of the explored
// states between the checks of one model: every representation with every
// trace option, the other options varied along so that each of their values
// meets every representation and every trace option; every combination when
// KELVOR_PRIORITY_ALL_OPTIONS is set.
TEST_F(PriorityAnswers, VerdictsAndTracesUnderEveryOption)
{
    const bool all = std::getenv("KELVOR_PRIORITY_ALL_OPTIONS") != nullptr;
    const std::vector<Model> networks = models();
    for (int order = 0; order <= 2; ++order)
        for (int representation = 0; representation <= 3; ++representation)
            for (int trace = 0; trace <= 3; ++trace)
                for (int reduction = 0; reduction <= 2; ++reduction)
                    for (int reuse = 0; reuse <= 1; ++reuse) {
                        if (!all && (order != (representation + trace) % 3 ||
                                     reduction != (representation + 2 * trace) % 3 ||
                                     reuse != (representation + trace) % 2))
                            continue;
                        for (const Model& model : networks) {
                            checkModel(model,
                                       Options{order, representation, trace, reduction, reuse});
                            if (HasFatalFailure()) return;
                        }
                    }
}

// The transition listing of the initial state: only what the priorities let
// go, and the deadlocked parts by the same rule.
TEST_F(PriorityAnswers, TheInitialStateListsWhatThePrioritiesAllow)
{
    for (const Model& model : models()) {
        server_test::uploadModel(model.xml, model.name);
        std::istringstream in(server_test::run(server::getInitialState, "").output);
        std::string ok, state;
        ASSERT_TRUE(std::getline(in, ok) && ok == "ok" && readState(in, state)) << model.name;
        Listing listing = listTransitions(state);
        ASSERT_TRUE(listing.complete) << model.name;
        EXPECT_EQ(!listing.deadlocked.empty(), model.initialDeadlock) << model.name;
    }

    // Preferred channel: only the b pair (P's edge 2, Q's edge 2) is
    // offered, once: b is enabled in the whole zone.
    server_test::uploadModel(preferredChannel(), "preferred channel");
    std::istringstream in(server_test::run(server::getInitialState, "").output);
    std::string ok, state;
    ASSERT_TRUE(std::getline(in, ok) && readState(in, state));
    Listing listing = listTransitions(state);
    ASSERT_EQ(listing.steps.size(), 1u);
    EXPECT_EQ(listing.steps[0].edges, (std::vector<std::string>{"0 2", "1 2"}));

    // Pre-empted reset: A is dead for 1 < x <= 2 (constraints in wire form:
    // x0 - x1 < -1, x1 - x0 <= 2), although a alone could leave it anywhere.
    server_test::uploadModel(preemptedReset(), "pre-empted reset");
    std::istringstream reset(server_test::run(server::getInitialState, "").output);
    state.clear();
    ASSERT_TRUE(std::getline(reset, ok) && readState(reset, state));
    listing = listTransitions(state);
    ASSERT_EQ(listing.deadlocked.size(), 1u);
    EXPECT_NE(listing.deadlocked[0].find("0\n1\n-1\n.\n"), std::string::npos)
        << listing.deadlocked[0];
    EXPECT_NE(listing.deadlocked[0].find("1\n0\n4\n.\n"), std::string::npos)
        << listing.deadlocked[0];

    // Channel levels: d at x == 1, c[1] on both sides of it, the internal
    // edge from 4 on and c[0] between 2 and 4: five pieces.
    server_test::uploadModel(channelLevels(), "channel levels");
    std::istringstream levels(server_test::run(server::getInitialState, "").output);
    state.clear();
    ASSERT_TRUE(std::getline(levels, ok) && readState(levels, state));
    listing = listTransitions(state);
    std::vector<std::string> edges;
    for (const Listing::Step& step : listing.steps) edges.push_back(step.edges[0]);
    std::sort(edges.begin(), edges.end());
    EXPECT_EQ(edges, (std::vector<std::string>{"0 1", "0 2", "0 3", "0 3", "0 4"}));
}

}  // namespace

}  // namespace priority_answers_test
