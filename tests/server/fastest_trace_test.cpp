// The fastest trace (option trace 3), end to end through the server's
// commands. A check ends under it wherever it ends without a trace, with the
// same verdict, also on networks where time passes in a loop (the elapsed
// time grows without end there) and for properties with the deadlock
// predicate; the liveness kinds answer as under the trace option 1, since a
// fastest lasso is not defined; a found state that is not undecided comes
// with its trace. The trace of a reachability check is a fastest run: on
// random networks with closed constraints its least duration, worked out by
// following its transitions in integer time, is the least time in which the
// target can be reached at all, found by a search of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "server/check_answer.h"
#include "server/current_model.h"
#include "server/options.h"
#include "server/upload.h"
#include "server_commands.h"
#include "support/sanitizer.h"

namespace fastest_trace_test {

namespace {

using server_test::run;

// ---- Networks written as XML documents ---------------------------------------

struct Edge {
    int from;
    int to;
    std::string guard;
    std::string update;
};

struct Template {
    std::string name;
    std::vector<std::string> locations;
    std::vector<std::string> invariants;  // per location, "" for none
    std::vector<Edge> edges;
};

std::string escape(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string label(const char* kind, const std::string& text)
{
    if (text.empty()) return "";
    return "<label kind=\"" + std::string(kind) + "\">" + escape(text) + "</label>";
}

// One template per process, its first location initial; the system lists
// the templates in order.
std::string xml(const std::string& declarations, const std::vector<Template>& templates)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>" +
                      escape(declarations) + "</declaration>";
    std::string system = "system ";
    for (const Template& t : templates) {
        out += "<template><name>" + t.name + "</name>";
        for (size_t l = 0; l < t.locations.size(); ++l) {
            out += "<location id=\"" + t.name + std::to_string(l) + "\"><name>" + t.locations[l] +
                   "</name>" + label("invariant", t.invariants[l]) + "</location>";
        }
        out += "<init ref=\"" + t.name + "0\"/>";
        for (const Edge& e : t.edges) {
            out += "<transition><source ref=\"" + t.name + std::to_string(e.from) +
                   "\"/><target ref=\"" + t.name + std::to_string(e.to) + "\"/>" +
                   label("guard", e.guard) + label("assignment", e.update) + "</transition>";
        }
        out += "</template>";
        system += (&t == &templates.front() ? "" : ", ") + t.name;
    }
    return out + "<system>" + system + ";</system></nta>";
}

// ---- The server's answers ------------------------------------------------------

void upload(const std::string& document) { server_test::uploadModel(document, document); }

void setTrace(int trace) { server_test::setOptionBlock("trace " + std::to_string(trace) + "\n.\n"); }

// A check's answer: the letter and, with a trace, its transitions (each a
// list of (process, edge number) pairs).
struct Verdict {
    std::string text;
    std::string letter;
    bool trace = false;
    int loop = 0;
    std::vector<std::vector<std::pair<int, int>>> steps;
};

// Skips one state of a trace: locations, clock constraints (four lines
// each), variables, each part ended by ".".
void skipState(const std::vector<std::string>& lines, size_t& at)
{
    while (at < lines.size() && lines[at] != ".") ++at;
    ++at;
    while (at < lines.size() && lines[at] != ".") at += 4;
    ++at;
    while (at < lines.size() && lines[at] != ".") ++at;
    ++at;
}

Verdict check(const std::string& property)
{
    Verdict verdict;
    verdict.text = server_test::checkAnswer(property);
    std::vector<std::string> lines;
    std::istringstream in(verdict.text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    if (lines.size() < 3 || lines[0] != "ok") return verdict;
    verdict.letter = lines[1];
    if (lines[2] == "-1 0 ") return verdict;
    verdict.trace = true;
    int total = 0;
    std::istringstream(lines[2]) >> total >> verdict.loop;
    size_t at = 3;
    skipState(lines, at);
    for (int k = 0; k < total && at < lines.size(); ++k) {
        int count = std::atoi(lines[at++].c_str());
        std::vector<std::pair<int, int>> step;
        for (int e = 0; e < count && at < lines.size(); ++e) {
            int process = 0, number = 0;
            std::istringstream(lines[at++]) >> process >> number;
            step.emplace_back(process, number - 1);
        }
        ++at;  // "."
        skipState(lines, at);
        verdict.steps.push_back(step);
    }
    return verdict;
}

class FastestTrace : public ::testing::Test {
protected:
    void SetUp() override { server::serverOptions() = ServerOptions(); }
    void TearDown() override
    {
        setTrace(0);
        server::serverOptions() = ServerOptions();
    }
};

// ---- Hand-worked networks ------------------------------------------------------

// Q goes round A -> B -> A for ever, one or two time units in each; C is
// never reached, and nothing deadlocks.
std::string roundabout()
{
    return xml("clock x;", {{"Q",
                             {"A", "B", "C"},
                             {"x <= 2", "x <= 2", ""},
                             {{0, 1, "x >= 1", "x = 0"}, {1, 0, "x >= 1", "x = 0"}}}});
}

// As the roundabout, with a way out of B (x >= 2) into D, where time stops
// at x == 3 with nothing to take: a deadlock, three time units away at the
// earliest.
std::string roundaboutWithDeadEnd()
{
    return xml("clock x;",
               {{"Q",
                 {"A", "B", "D"},
                 {"x <= 2", "x <= 2", "x <= 3"},
                 {{0, 1, "x >= 1", "x = 0"}, {1, 0, "x >= 1", "x = 0"}, {1, 2, "x >= 2", ""}}}});
}

// P1 resets y once; P2 leaves L0 (y <= 4) resetting x and may loop on L1
// (x <= 1) while y == 0. Once both have moved with y > 0, time stops at
// x == 1 with nothing enabled: a deadlock two transitions away. With P1 in
// L0 there is none (P1 can always move).
std::string twoResets()
{
    return xml(
        "clock x, y;",
        {{"P1", {"L0", "L1"}, {"", ""}, {{0, 1, "", "y = 0"}}},
         {"P2", {"L0", "L1"}, {"y <= 4", "x <= 1"}, {{0, 1, "", "x = 0"}, {1, 1, "y == 0", ""}}}});
}

struct KindCase {
    std::string (*model)();
    const char* property;
    const char* letter;
    bool liveness;
};

const KindCase kindCases[] = {
    {roundabout, "E<> Q.C", "F", false},
    {roundabout, "A[] not Q.C", "T", false},
    {roundabout, "E<> Q.B && x >= 1", "T", false},
    {roundabout, "A[] not (Q.B && x >= 1)", "F", false},
    {roundabout, "E<> deadlock", "F", false},
    {roundabout, "A[] not deadlock", "T", false},
    {roundabout, "E<> Q.A && deadlock", "F", false},
    {roundabout, "E[] Q.A || Q.B", "T", true},
    {roundabout, "E[] Q.A", "F", true},
    {roundabout, "A<> Q.C", "F", true},
    {roundabout, "A<> Q.B", "T", true},
    {roundabout, "Q.A --> Q.B", "T", true},
    {roundabout, "Q.A --> Q.C", "F", true},
    {roundaboutWithDeadEnd, "E<> deadlock", "T", false},
    {roundaboutWithDeadEnd, "A[] not deadlock", "F", false},
    {roundaboutWithDeadEnd, "E<> Q.D && x < 3", "T", false},
    {roundaboutWithDeadEnd, "E<> Q.D && x > 3", "F", false},
    {roundaboutWithDeadEnd, "A<> Q.D", "F", true},
    {roundaboutWithDeadEnd, "E[] not Q.D", "T", true},
    {twoResets, "E<> deadlock", "T", false},
    {twoResets, "A[] not deadlock", "F", false},
    {twoResets, "E<> P1.L0 && deadlock", "F", false},
    {twoResets, "E<> P2.L1 && y > 5", "F", false},
    {twoResets, "A<> P2.L1", "T", true},
    {twoResets, "E[] P2.L0", "F", true},
};

// The letter a finding gives: E<> and E[] hold, the others fail.
bool isFinding(const std::string& property, const std::string& letter)
{
    bool existential = property.compare(0, 2, "E<") == 0 || property.compare(0, 2, "E[") == 0;
    return letter == (existential ? "T" : "F");
}

TEST_F(FastestTrace, EveryKindEndsWithTheVerdictOfTheCheckWithoutTrace)
{
    for (const KindCase& c : kindCases) {
        SCOPED_TRACE(c.property);
        upload(c.model());
        std::map<int, Verdict> answers;
        for (int trace : {0, 1, 3}) {
            setTrace(trace);
            answers[trace] = check(c.property);
            const Verdict& answer = answers[trace];
            EXPECT_EQ(answer.letter, c.letter) << "trace " << trace << "\n" << answer.text;
            EXPECT_EQ(answer.trace, trace != 0 && isFinding(c.property, c.letter))
                << "trace " << trace << "\n"
                << answer.text;
        }
        if (c.liveness) {
            EXPECT_EQ(answers[3].text, answers[1].text) << "the liveness kinds give trace 1's";
        }
    }
}

TEST_F(FastestTrace, AFoundDeadlockComesWithItsTrace)
{
    upload(twoResets());
    for (int trace : {1, 2, 3}) {
        setTrace(trace);
        for (const char* property : {"E<> deadlock", "A[] not deadlock"}) {
            SCOPED_TRACE(std::string(property) + " trace " + std::to_string(trace));
            Verdict answer = check(property);
            ASSERT_TRUE(answer.trace) << answer.text;
            // Both processes move, P1 first or P2 first.
            ASSERT_EQ(answer.steps.size(), 2u) << answer.text;
            EXPECT_EQ(answer.loop, 0);
            EXPECT_NE(answer.steps[0][0].first, answer.steps[1][0].first) << answer.text;
        }
    }
}

TEST_F(FastestTrace, TheFastestDeadlockIsTakenAfterTheLoopsThatMakeTimePass)
{
    // D deadlocks at x == 3 whatever the road; the fastest road is A -> B
    // (x >= 1), B -> D (x >= 2), where going round first only loses time.
    upload(roundaboutWithDeadEnd());
    setTrace(3);
    Verdict answer = check("E<> deadlock");
    ASSERT_TRUE(answer.trace) << answer.text;
    const std::vector<std::vector<std::pair<int, int>>> road = {{{0, 0}}, {{0, 2}}};
    EXPECT_EQ(answer.steps, road) << answer.text;
}

// ---- Random networks against a search of the least time ------------------------

// The engine's own output is specified by the standard, so the networks are
// the same on every platform (the library's distributions are not).
struct Random {
    explicit Random(uint64_t seed) : engine(seed) {}
    int below(int n) { return static_cast<int>(engine() % static_cast<uint64_t>(n)); }
    bool chance(int percent) { return below(100) < percent; }
    std::mt19937_64 engine;
};

constexpr int largestConstant = 4;
constexpr int capped = largestConstant + 1;

enum Op { LE, GE, EQ };

struct Constraint {
    int clock;
    Op op;
    int bound;
    bool holds(const std::vector<int>& clocks) const
    {
        int v = clocks[static_cast<size_t>(clock)];
        // A capped value stands for every value above the largest constant.
        switch (op) {
        case LE: return v <= bound;
        case GE: return v >= bound;
        default: return v == bound;
        }
    }
    std::string text() const
    {
        static const char* const ops[] = {" <= ", " >= ", " == "};
        return "x" + std::to_string(clock) + ops[op] + std::to_string(bound);
    }
};

struct RandomEdge {
    int from;
    int to;
    std::vector<Constraint> guard;
    std::vector<int> resets;
};

struct RandomProcess {
    int locations;
    std::vector<std::vector<Constraint>> invariants;
    std::vector<RandomEdge> edges;
};

struct Network {
    int clocks;
    std::vector<RandomProcess> processes;
    // The target: a location of one process, and a clock constraint or none.
    int process;
    int location;
    std::vector<Constraint> clockTarget;

    std::string document() const
    {
        std::string declarations = "clock";
        for (int c = 0; c < clocks; ++c) {
            declarations += (c == 0 ? " x" : ", x") + std::to_string(c);
        }
        std::vector<Template> templates;
        for (size_t p = 0; p < processes.size(); ++p) {
            const RandomProcess& rp = processes[p];
            Template t{"P" + std::to_string(p), {}, {}, {}};
            for (int l = 0; l < rp.locations; ++l) {
                t.locations.push_back("L" + std::to_string(l));
                t.invariants.push_back(conjunction(rp.invariants[static_cast<size_t>(l)]));
            }
            for (const RandomEdge& e : rp.edges) {
                std::string update;
                for (int c : e.resets) {
                    update += (update.empty() ? "x" : ", x") + std::to_string(c) + " = 0";
                }
                t.edges.push_back({e.from, e.to, conjunction(e.guard), update});
            }
            templates.push_back(t);
        }
        return xml(declarations + ";", templates);
    }
    std::string target() const
    {
        std::string text = "P" + std::to_string(process) + ".L" + std::to_string(location);
        for (const Constraint& c : clockTarget) text += " && " + c.text();
        return text;
    }
    static std::string conjunction(const std::vector<Constraint>& constraints)
    {
        std::string text;
        for (const Constraint& c : constraints) text += (text.empty() ? "" : " && ") + c.text();
        return text;
    }
};

Constraint randomConstraint(Random& r, int clocks)
{
    return {r.below(clocks), static_cast<Op>(r.below(3)), r.below(largestConstant + 1)};
}

Network generate(Random& r)
{
    Network n;
    n.clocks = 1 + r.below(2);
    n.processes.resize(static_cast<size_t>(1 + r.below(2)));
    for (RandomProcess& p : n.processes) {
        p.locations = 2 + r.below(3);
        p.invariants.resize(static_cast<size_t>(p.locations));
        for (int l = 0; l < p.locations; ++l) {
            // Invariants are upper bounds of at least 1, so time can pass
            // in the initial state and the network is rarely stuck.
            if (r.chance(40)) {
                p.invariants[static_cast<size_t>(l)].push_back(
                    {r.below(n.clocks), LE, 1 + r.below(largestConstant)});
            }
        }
        const int edges = 2 + r.below(4);
        for (int k = 0; k < edges; ++k) {
            RandomEdge e{r.below(p.locations), r.below(p.locations), {}, {}};
            for (int g = r.below(3); g > 0; --g) e.guard.push_back(randomConstraint(r, n.clocks));
            for (int c = 0; c < n.clocks; ++c) {
                if (r.chance(40)) e.resets.push_back(c);
            }
            p.edges.push_back(e);
        }
    }
    n.process = r.below(static_cast<int>(n.processes.size()));
    n.location = 1 + r.below(n.processes[static_cast<size_t>(n.process)].locations - 1);
    if (r.chance(40)) n.clockTarget.push_back(randomConstraint(r, n.clocks));
    return n;
}

// A state in integer time: locations, then clock values capped at the
// largest constant plus one (above it they all behave alike).
using State = std::vector<int>;

struct IntegerTime {
    explicit IntegerTime(const Network& n) : n(n) {}

    State initial() const
    {
        State s(n.processes.size(), 0);
        s.resize(n.processes.size() + static_cast<size_t>(n.clocks), 0);
        return s;
    }
    std::vector<int> clocks(const State& s) const
    {
        return std::vector<int>(s.begin() + static_cast<std::ptrdiff_t>(n.processes.size()),
                                s.end());
    }
    bool holds(const std::vector<Constraint>& constraints, const State& s) const
    {
        std::vector<int> values = clocks(s);
        for (const Constraint& c : constraints) {
            if (!c.holds(values)) return false;
        }
        return true;
    }
    bool invariantsHold(const State& s) const
    {
        for (size_t p = 0; p < n.processes.size(); ++p) {
            if (!holds(n.processes[p].invariants[static_cast<size_t>(s[p])], s)) return false;
        }
        return true;
    }
    bool isTarget(const State& s) const
    {
        return s[static_cast<size_t>(n.process)] == n.location && holds(n.clockTarget, s);
    }
    // One time unit later, when the invariants allow it.
    bool delay(State& s) const
    {
        for (size_t c = n.processes.size(); c < s.size(); ++c) s[c] = std::min(s[c] + 1, capped);
        return invariantsHold(s);
    }
    // Edge k of process p from s, when enabled and the target invariants hold.
    bool take(const State& s, size_t p, size_t k, State& next) const
    {
        const RandomEdge& e = n.processes[p].edges[k];
        if (s[p] != e.from || !holds(e.guard, s)) return false;
        next = s;
        next[p] = e.to;
        for (int c : e.resets) next[n.processes.size() + static_cast<size_t>(c)] = 0;
        return invariantsHold(next);
    }

    // The least time to a target, by a breadth-first search in which delays
    // cost one and transitions nothing; with a road, only the road's
    // transitions in their order, and the target only at its end. -1 when
    // there is none.
    int leastTime(const std::vector<std::vector<std::pair<int, int>>>* road) const
    {
        using Node = std::pair<size_t, State>;  // transitions taken, state
        std::map<Node, int> best;
        std::deque<Node> queue;
        const Node start{0, initial()};
        if (!invariantsHold(start.second)) return -1;
        best[start] = 0;
        queue.push_back(start);
        int found = -1;
        while (!queue.empty()) {
            Node node = queue.front();
            queue.pop_front();
            const int time = best[node];
            const bool atEnd = road == nullptr || node.first == road->size();
            if (atEnd && isTarget(node.second)) {
                found = found < 0 ? time : std::min(found, time);
                continue;
            }
            auto reach = [&](const Node& next, int cost) {
                auto known = best.find(next);
                if (known != best.end() && known->second <= time + cost) return;
                best[next] = time + cost;
                if (cost == 0) {
                    queue.push_front(next);
                } else {
                    queue.push_back(next);
                }
            };
            State later = node.second;
            if (delay(later)) reach({node.first, later}, 1);
            for (size_t p = 0; p < n.processes.size(); ++p) {
                for (size_t k = 0; k < n.processes[p].edges.size(); ++k) {
                    if (road != nullptr) {
                        if (node.first == road->size()) continue;
                        const std::vector<std::pair<int, int>>& step = (*road)[node.first];
                        if (step.size() != 1 || step[0].first != static_cast<int>(p) ||
                            step[0].second != static_cast<int>(k)) {
                            continue;
                        }
                    }
                    State next;
                    if (take(node.second, p, k, next)) {
                        reach({road != nullptr ? node.first + 1 : 0, next}, 0);
                    }
                }
            }
        }
        return found;
    }

    const Network& n;
};

// Every check of the fastest trace builds anew, and every build clears
// tables of some megabytes, which the address sanitizer makes slow.
constexpr uint64_t fastSlice = testsupport::addressSanitizer ? 20 : 400;

uint64_t randomNetworks()
{
    // A fast slice by default; KELVOR_FASTEST_NETWORKS=3000 runs the long
    // version.
    const char* count = std::getenv("KELVOR_FASTEST_NETWORKS");
    return count != nullptr ? std::strtoull(count, nullptr, 10) : fastSlice;
}

TEST_F(FastestTrace, TheTraceIsAsFastAsTheFastestRunInIntegerTime)
{
    setTrace(3);
    int reachable = 0;
    const uint64_t networks = randomNetworks();
    for (uint64_t seed = 1; seed <= networks && !HasFailure(); ++seed) {
        Random r(seed);
        Network n = generate(r);
        IntegerTime reference(n);
        const int least = reference.leastTime(nullptr);
        reachable += least >= 0;
        upload(n.document());
        for (const std::string& property : {"E<> " + n.target(), "A[] not (" + n.target() + ")"}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ": " + property + "\n" + n.document());
            Verdict answer = check(property);
            const bool existential = property[0] == 'E';
            ASSERT_EQ(answer.letter, (least >= 0) == existential ? "T" : "F") << answer.text;
            ASSERT_EQ(answer.trace, least >= 0) << answer.text;
            if (least >= 0) {
                // The trace is a run to the target, and none is faster.
                EXPECT_EQ(reference.leastTime(&answer.steps), least) << answer.text;
            }
        }
    }
    // Both answers in fair numbers.
    EXPECT_GT(reachable, static_cast<int>(networks / 4));
    EXPECT_LT(reachable, static_cast<int>(networks * 3 / 4));
}

}  // namespace

}  // namespace fastest_trace_test
