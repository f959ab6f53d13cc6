// Randomised cross-check of verdicts, end to end through the server's
// commands: small random networks (1-3 processes of 2-4 locations, one or two
// clocks, one bounded integer, an optional binary channel) with closed clock
// constraints only are uploaded as XML documents, and E<> and A[] properties
// over locations and the integer are checked under several option settings.
// The expected verdicts come from an explicit search in integer time: with
// closed constraints over integer constants, the reachable locations and
// integer values are those reached with integer clock values and delays of
// one time unit, and clock values above the largest constant behave alike, so
// the clocks are capped at that constant plus one. Some integer updates go
// through model functions called inside their own arguments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "server/check_answer.h"
#include "server/current_model.h"
#include "server/options.h"
#include "server/upload.h"
#include "server_commands.h"
#include "support/sanitizer.h"

namespace {

using server_test::run;

// A small deterministic generator (the same sequence on every platform).
struct Random {
    explicit Random(uint64_t seed) : state(seed * 6364136223846793005ULL + 1442695040888963407ULL)
    {}
    int below(int n)
    {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<int>((state >> 33) % static_cast<uint64_t>(n));
    }
    bool chance(int percent) { return below(100) < percent; }
    uint64_t state;
};

enum ClockOp { LE, GE, EQ };

struct ClockConstraint {
    int clock;
    ClockOp op;
    int bound;
};

enum IntOp { IEQ, INE, ILE, IGE };

struct IntConstraint {
    IntOp op;
    int value;
};

enum Update { KEEP, SET, INCREMENT, DECREMENT };

struct EdgeSpec {
    int source, target;
    std::vector<ClockConstraint> guard;
    std::vector<IntConstraint> intGuard;
    int sync = 0;  // 0 none, 1 sends, 2 receives
    std::vector<int> resets;
    Update update = KEEP;
    int value = 0;  // for SET
};

struct ProcessSpec {
    int locations;
    int initial;
    std::vector<std::vector<ClockConstraint>> invariants;  // upper bounds only
    std::vector<EdgeSpec> edges;
};

struct Network {
    int clocks;
    int low, high, initialValue;  // the integer v ranges over [low, high]
    bool channel;
    std::vector<ProcessSpec> processes;
};

const char* const opText[] = {"<=", ">=", "=="};
const char* const intOpText[] = {"==", "!=", "<=", ">="};

std::string clockName(int c) { return "x" + std::to_string(c); }

std::string constraintText(const ClockConstraint& c)
{
    return clockName(c.clock) + " " + opText[c.op] + " " + std::to_string(c.bound);
}

std::string intText(const IntConstraint& c)
{
    return std::string("v ") + intOpText[c.op] + " " + std::to_string(c.value);
}

std::string escape(const std::string& text)
{
    std::string out;
    for (char ch : text) {
        if (ch == '<') out += "&lt;";
        else if (ch == '>') out += "&gt;";
        else if (ch == '&') out += "&amp;";
        else out += ch;
    }
    return out;
}

Network generate(Random& r)
{
    Network n;
    n.clocks = 1 + r.below(2);
    n.low = r.below(2);
    n.high = n.low + 2 + r.below(2);
    n.initialValue = n.low + r.below(n.high - n.low + 1);
    n.channel = r.chance(50);
    int processes = 1 + r.below(3);
    for (int p = 0; p < processes; ++p) {
        ProcessSpec spec;
        spec.locations = 2 + r.below(3);
        spec.initial = r.below(spec.locations);
        spec.invariants.resize(spec.locations);
        for (auto& invariant : spec.invariants) {
            for (int c = 0; c < n.clocks; ++c) {
                if (r.chance(30)) invariant.push_back({c, LE, 1 + r.below(4)});
            }
        }
        int edges = 2 + r.below(4);
        for (int e = 0; e < edges; ++e) {
            EdgeSpec edge;
            edge.source = r.below(spec.locations);
            edge.target = r.below(spec.locations);
            int clockGuards = r.below(3);
            for (int g = 0; g < clockGuards; ++g) {
                edge.guard.push_back(
                    {r.below(n.clocks), static_cast<ClockOp>(r.below(3)), r.below(5)});
            }
            if (r.chance(30)) {
                edge.intGuard.push_back(
                    {static_cast<IntOp>(r.below(4)), n.low + r.below(n.high - n.low + 1)});
            }
            if (n.channel && processes > 1 && r.chance(40)) edge.sync = 1 + r.below(2);
            for (int c = 0; c < n.clocks; ++c) {
                if (r.chance(40)) edge.resets.push_back(c);
            }
            switch (r.below(5)) {
            case 0:
                edge.update = SET;
                edge.value = n.low + r.below(n.high - n.low + 1);
                break;
            case 1:
                edge.update = INCREMENT;
                edge.intGuard.push_back({ILE, n.high - 1});
                break;
            case 2:
                edge.update = DECREMENT;
                edge.intGuard.push_back({IGE, n.low + 1});
                break;
            default: break;
            }
            spec.edges.push_back(edge);
        }
        n.processes.push_back(spec);
    }
    return n;
}

std::string locationName(int l) { return "L" + std::to_string(l); }
std::string processName(int p) { return "P" + std::to_string(p); }

std::string guardText(const EdgeSpec& e)
{
    std::string text;
    for (const ClockConstraint& c : e.guard)
        text += (text.empty() ? "" : " && ") + constraintText(c);
    for (const IntConstraint& c : e.intGuard) text += (text.empty() ? "" : " && ") + intText(c);
    return text;
}

std::string updateText(const EdgeSpec& e)
{
    std::string text;
    for (int c : e.resets) text += (text.empty() ? "" : ", ") + clockName(c) + " = 0";
    std::string v;
    if (e.update == SET) {
        // Even values through functions called inside their own arguments:
        // each inner call writes the frame the outer call is setting up.
        const std::string w = std::to_string(e.value);
        v = e.value % 2 == 0 ? "v = sub(add(add(" + w + ", 2), 1), add(1, 2))" : "v = " + w;
    }
    if (e.update == INCREMENT) v = "v = v + 1";
    if (e.update == DECREMENT) v = "v--";
    if (!v.empty()) text += (text.empty() ? "" : ", ") + v;
    return text;
}

std::string xml(const Network& n)
{
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>";
    out << "clock x0";
    if (n.clocks > 1) out << ", x1";
    out << "; int[" << n.low << "," << n.high << "] v = " << n.initialValue << ";";
    if (n.channel) out << " chan a;";
    out << " int add(int a, int b) { return a + b; } int sub(int a, int b) { return a - b; }";
    out << "</declaration>";
    for (size_t p = 0; p < n.processes.size(); ++p) {
        const ProcessSpec& spec = n.processes[p];
        out << "<template><name>" << processName(p) << "</name>";
        for (int l = 0; l < spec.locations; ++l) {
            out << "<location id=\"p" << p << "l" << l << "\"><name>" << locationName(l)
                << "</name>";
            std::string invariant;
            for (const ClockConstraint& c : spec.invariants[l])
                invariant += (invariant.empty() ? "" : " && ") + constraintText(c);
            if (!invariant.empty())
                out << "<label kind=\"invariant\">" << escape(invariant) << "</label>";
            out << "</location>";
        }
        out << "<init ref=\"p" << p << "l" << spec.initial << "\"/>";
        for (const EdgeSpec& e : spec.edges) {
            out << "<transition><source ref=\"p" << p << "l" << e.source << "\"/><target ref=\"p"
                << p << "l" << e.target << "\"/>";
            std::string guard = guardText(e);
            if (!guard.empty()) out << "<label kind=\"guard\">" << escape(guard) << "</label>";
            if (e.sync)
                out << "<label kind=\"synchronisation\">" << (e.sync == 1 ? "a!" : "a?")
                    << "</label>";
            std::string update = updateText(e);
            if (!update.empty())
                out << "<label kind=\"assignment\">" << escape(update) << "</label>";
            out << "</transition>";
        }
        out << "</template>";
    }
    out << "<system>system ";
    for (size_t p = 0; p < n.processes.size(); ++p) out << (p ? ", " : "") << processName(p);
    out << ";</system></nta>";
    return out.str();
}

// ---- The reference: explicit search in integer time. ----

// A concrete state: the location of every process, v, and the clocks.
using Concrete = std::vector<int>;
// A discrete state: the locations and v.
using Discrete = std::vector<int>;

struct Reference {
    explicit Reference(const Network& n) : n(n)
    {
        cap = 0;
        for (const ProcessSpec& p : n.processes) {
            for (const auto& invariant : p.invariants)
                for (const ClockConstraint& c : invariant) cap = std::max(cap, c.bound);
            for (const EdgeSpec& e : p.edges)
                for (const ClockConstraint& c : e.guard) cap = std::max(cap, c.bound);
        }
        ++cap;
    }

    size_t count() const { return n.processes.size(); }
    int clock(const Concrete& s, int c) const { return s[count() + 1 + c]; }
    int& clock(Concrete& s, int c) const { return s[count() + 1 + c]; }

    static bool holds(const ClockConstraint& c, int value)
    {
        switch (c.op) {
        case LE: return value <= c.bound;
        case GE: return value >= c.bound;
        default: return value == c.bound;
        }
    }
    static bool holds(const IntConstraint& c, int value)
    {
        switch (c.op) {
        case IEQ: return value == c.value;
        case INE: return value != c.value;
        case ILE: return value <= c.value;
        default: return value >= c.value;
        }
    }
    bool invariantsHold(const Concrete& s) const
    {
        for (size_t p = 0; p < count(); ++p)
            for (const ClockConstraint& c : n.processes[p].invariants[s[p]])
                if (!holds(c, clock(s, c.clock))) return false;
        return true;
    }
    bool enabled(const Concrete& s, const EdgeSpec& e) const
    {
        for (const ClockConstraint& c : e.guard)
            if (!holds(c, clock(s, c.clock))) return false;
        for (const IntConstraint& c : e.intGuard)
            if (!holds(c, s[count()])) return false;
        return true;
    }
    void fire(Concrete& s, size_t p, const EdgeSpec& e)
    {
        s[p] = e.target;
        for (int c : e.resets) clock(s, c) = 0;
        int& v = s[count()];
        if (e.update == SET) v = e.value;
        if (e.update == INCREMENT) ++v;
        if (e.update == DECREMENT) --v;
        if (v < n.low || v > n.high) outOfRange = true;
    }

    void explore()
    {
        Concrete initial(count() + 1 + n.clocks, 0);
        for (size_t p = 0; p < count(); ++p) initial[p] = n.processes[p].initial;
        initial[count()] = n.initialValue;
        std::set<Concrete> seen{initial};
        std::vector<Concrete> waiting{initial};
        auto offer = [&](const Concrete& s) {
            if (invariantsHold(s) && seen.insert(s).second) waiting.push_back(s);
        };
        while (!waiting.empty()) {
            Concrete s = waiting.back();
            waiting.pop_back();
            reachable.insert(Discrete(s.begin(), s.begin() + count() + 1));
            Concrete later = s;
            for (int c = 0; c < n.clocks; ++c) clock(later, c) = std::min(clock(later, c) + 1, cap);
            offer(later);
            for (size_t p = 0; p < count(); ++p) {
                for (const EdgeSpec& e : n.processes[p].edges) {
                    if (e.source != s[p] || !enabled(s, e)) continue;
                    if (e.sync == 0) {
                        Concrete next = s;
                        fire(next, p, e);
                        offer(next);
                    } else if (e.sync == 1) {
                        for (size_t q = 0; q < count(); ++q) {
                            if (q == p) continue;
                            for (const EdgeSpec& f : n.processes[q].edges) {
                                if (f.sync != 2 || f.source != s[q] || !enabled(s, f)) continue;
                                Concrete next = s;
                                fire(next, p, e);
                                fire(next, q, f);
                                offer(next);
                            }
                        }
                    }
                }
            }
        }
    }

    const Network& n;
    int cap;
    std::set<Discrete> reachable;
    // A transition drives v out of its range (both sides of a synchronisation
    // add one): the checker stops with an error there, so such networks are
    // not used.
    bool outOfRange = false;
};

// ---- Properties: conjunctions of atoms over locations and v. ----

struct Atom {
    int process;  // -1: a constraint on v
    int location;
    IntConstraint value;
};

struct Predicate {
    std::vector<Atom> atoms;  // their conjunction
    bool negated = false;

    bool holds(const Discrete& d) const
    {
        bool all = true;
        for (const Atom& a : atoms) {
            if (a.process >= 0) all = all && d[a.process] == a.location;
            else all = all && Reference::holds(a.value, d.back());
        }
        return all != negated;
    }
    std::string text() const
    {
        std::string conjunction;
        for (const Atom& a : atoms) {
            std::string atom = a.process >= 0
                                   ? processName(a.process) + "." + locationName(a.location)
                                   : intText(a.value);
            conjunction += (conjunction.empty() ? "" : " && ") + atom;
        }
        return negated ? "!(" + conjunction + ")" : conjunction;
    }
};

struct Property {
    bool always;  // A[] p, else E<> p
    Predicate predicate;
    bool found;  // the search finds a state satisfying the formula it runs
    std::string text() const { return (always ? "A[] " : "E<> ") + predicate.text(); }
    char exact() const { return always ? (found ? 'F' : 'T') : (found ? 'T' : 'F'); }
};

Predicate wholeState(const Network& n, const Discrete& d, Random& r)
{
    Predicate p;
    for (size_t i = 0; i < n.processes.size(); ++i)
        p.atoms.push_back({static_cast<int>(i), d[i], {IEQ, 0}});
    if (r.chance(70)) p.atoms.push_back({-1, 0, {IEQ, d.back()}});
    return p;
}

std::vector<Property> properties(const Network& n, const Reference& ref, Random& r)
{
    std::vector<Discrete> all;  // every combination of locations and values
    Discrete d(n.processes.size() + 1, 0);
    for (;;) {
        for (d.back() = n.low; d.back() <= n.high; ++d.back()) all.push_back(d);
        d.back() = 0;
        size_t i = 0;
        while (i < n.processes.size() && ++d[i] == n.processes[i].locations) d[i++] = 0;
        if (i == n.processes.size()) break;
    }
    std::vector<Discrete> reachable(ref.reachable.begin(), ref.reachable.end());
    std::vector<Discrete> unreachable;
    for (const Discrete& x : all)
        if (!ref.reachable.count(x)) unreachable.push_back(x);

    std::vector<Predicate> targets;
    // A part of a reachable state.
    {
        Predicate p = wholeState(n, reachable[r.below(reachable.size())], r);
        while (p.atoms.size() > 1 && r.chance(50))
            p.atoms.erase(p.atoms.begin() + r.below(p.atoms.size()));
        targets.push_back(p);
    }
    // An unreachable state, with or without its value of v.
    if (!unreachable.empty())
        targets.push_back(wholeState(n, unreachable[r.below(unreachable.size())], r));
    // Any state.
    targets.push_back(wholeState(n, all[r.below(all.size())], r));
    // One location, or one constraint on v.
    {
        Predicate p;
        if (r.chance(50)) {
            int process = r.below(n.processes.size());
            p.atoms.push_back({process, r.below(n.processes[process].locations), {IEQ, 0}});
        } else {
            p.atoms.push_back(
                {-1, 0, {static_cast<IntOp>(r.below(4)), n.low + r.below(n.high - n.low + 1)}});
        }
        targets.push_back(p);
    }

    std::vector<Property> list;
    for (const Predicate& target : targets) {
        Property reach{false, target, false};
        Property safe{true, target, false};
        safe.predicate.negated = true;
        for (const Discrete& x : ref.reachable) reach.found = reach.found || target.holds(x);
        safe.found = reach.found;
        list.push_back(reach);
        list.push_back(safe);
    }
    // Two locations of different processes never together.
    if (n.processes.size() > 1) {
        int p = r.below(n.processes.size());
        int q = (p + 1 + r.below(n.processes.size() - 1)) % n.processes.size();
        Predicate both;
        both.atoms.push_back({p, r.below(n.processes[p].locations), {IEQ, 0}});
        both.atoms.push_back({q, r.below(n.processes[q].locations), {IEQ, 0}});
        both.negated = true;
        Property safe{true, both, false};
        for (const Discrete& x : ref.reachable) safe.found = safe.found || !both.holds(x);
        list.push_back(safe);
    }
    return list;
}

// ---- The server side. ----

struct Options {
    int order, representation, reduction, trace;
    bool reuse;
    std::string lines() const
    {
        return "order " + std::to_string(order) + "\nrepresentation " +
               std::to_string(representation) + "\nreduction " + std::to_string(reduction) +
               "\ntrace " + std::to_string(trace) + "\nreuse " + (reuse ? "T" : "F") + "\n.\n";
    }
    std::string text() const
    {
        return "order " + std::to_string(order) + " representation " +
               std::to_string(representation) + " reduction " + std::to_string(reduction) +
               " trace " + std::to_string(trace) + " reuse " + (reuse ? "T" : "F");
    }
};

const Options defaults{0, 1, 1, 0, false};

// Variants that keep the build between checks of one network (every
// representation but bit-state hashing, which never keeps it) ...
const Options reusingVariants[] = {
    {1, 0, 0, 0, true}, {2, 1, 2, 0, true}, {0, 0, 2, 1, true}, {1, 1, 0, 2, true},
    {0, 3, 1, 0, true}, {0, 1, 1, 1, true}, {1, 3, 2, 1, true}, {0, 1, 0, 3, true},
    {2, 0, 1, 1, true}, {0, 0, 1, 2, true}, {2, 3, 0, 0, true}, {1, 1, 1, 3, true},
    {0, 1, 2, 2, true}, {2, 1, 0, 1, true}, {1, 0, 2, 3, true},
};

// ... and variants that build afresh for every check.
const Options freshVariants[] = {
    defaults,
    {0, 2, 1, 0, false},
    {1, 2, 2, 1, false},
    {2, 2, 0, 2, false},
    {1, 0, 0, 0, false},
    {2, 3, 2, 1, false},
    {0, 0, 1, 3, false},
    {1, 1, 2, 2, false},
};

// The letters a check under these options may answer, given the exact one:
// the under-approximation cannot tell that nothing was found, the
// over-approximation that a finding is real (and it may find what the exact
// search does not).
std::string allowed(const Property& property, const Options& options)
{
    std::string letter(1, property.exact());
    if (options.representation == 2 && !property.found) return "M";
    if (options.representation == 3) return property.found ? "M" : letter + "M";
    return letter;
}

struct Outcome {
    std::string letter;
    bool trace = false;
    std::string answer;
};

Outcome check(const std::string& property)
{
    Outcome outcome;
    outcome.answer = run(server::modelCheck, property + "\n.\n").output;
    std::istringstream lines(outcome.answer);
    std::string ok, letter, third;
    std::getline(lines, ok);
    std::getline(lines, letter);
    std::getline(lines, third);
    if (ok != "ok") return outcome;
    outcome.letter = letter;
    outcome.trace = third != "-1 0 ";
    return outcome;
}

void setOptions(const Options& options)
{
    std::string answer = run(server::setOptions, options.lines()).output;
    ASSERT_EQ(answer, "ok\n.\n") << options.text();
}

// Checks every property of the network under the options; counts what went
// wrong into the failure report.
void checkNetwork(const Network& n, const std::vector<Property>& list, const Options& options,
                  const std::string& where, int& checks)
{
    setOptions(options);
    for (const Property& property : list) {
        Outcome outcome = check(property.text());
        ++checks;
        std::string expected = allowed(property, options);
        EXPECT_TRUE(!outcome.letter.empty() && expected.find(outcome.letter) != std::string::npos)
            << where << "\n"
            << options.text() << "\n"
            << property.text() << "\nexpected one of " << expected << ", answer:\n"
            << outcome.answer << "model:\n"
            << xml(n);
        // A conclusive finding with a trace option carries a trace that the
        // server could replay from the initial state.
        bool conclusiveFinding = property.found && options.representation != 3;
        if (!outcome.letter.empty() && conclusiveFinding && options.trace != 0) {
            EXPECT_TRUE(outcome.trace) << where << "\n"
                                       << options.text() << "\n"
                                       << property.text() << "\nno trace:\n"
                                       << outcome.answer << "model:\n"
                                       << xml(n);
        }
        if (!conclusiveFinding || options.trace == 0) {
            EXPECT_FALSE(outcome.trace) << where << "\n"
                                        << options.text() << "\n"
                                        << property.text();
        }
    }
}

// A network whose reference search stays in the range of v.
Network usableNetwork(Random& r)
{
    for (;;) {
        Network n = generate(r);
        Reference ref(n);
        ref.explore();
        if (!ref.outOfRange) return n;
    }
}

// Every build and every check clears tables of some megabytes, which the
// address sanitizer makes slow: under it fewer networks are checked.
constexpr uint64_t reusedNetworks = testsupport::addressSanitizer ? 15 : 150,
                   freshNetworks = testsupport::addressSanitizer ? 6 : 20;

// Uploads the network and checks its properties under each of the options.
void crosscheck(uint64_t seed, const std::vector<Options>& settings, int& checks, int& found,
                int& total)
{
    Random r(seed);
    Network n = usableNetwork(r);
    Reference ref(n);
    ref.explore();
    std::vector<Property> list = properties(n, ref, r);
    for (const Property& p : list) found += p.found;
    total += static_cast<int>(list.size());
    setOptions(settings.front());
    std::string upload = run(server::newXMLSystem2, xml(n) + "\n.\n").output;
    ASSERT_EQ(upload.substr(0, 7), "ok\n.\n1\n") << "seed " << seed << "\n" << upload << xml(n);
    for (const Options& options : settings)
        checkNetwork(n, list, options, "seed " + std::to_string(seed), checks);
}

class Crosscheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        server::serverOptions() = ServerOptions();
        // Bit-state hashing with a table of 2^20 bits: no collision is to be
        // expected among a few thousand states, and the table is cheap to
        // clear.
        server::serverOptions().passedListSize = 1 << 20;
    }
    void TearDown() override
    {
        setOptions(defaults);
        server::serverOptions() = ServerOptions();
    }
    // The generator gives both kinds of answer in fair numbers.
    void expectFairMix()
    {
        EXPECT_GT(found, total / 3);
        EXPECT_LT(found, total * 2 / 3);
    }
    int checks = 0, found = 0, total = 0;
};

// Reuse keeps the build between the checks of one network (the properties
// add no clock bound), so many networks are cheap to check.
TEST_F(Crosscheck, RandomNetworksAgreeWithTheIntegerTimeReference)
{
    const Options reusing{0, 1, 1, 0, true};
    const size_t count = sizeof(reusingVariants) / sizeof(reusingVariants[0]);
    for (uint64_t seed = 1; seed <= reusedNetworks && !HasFailure(); ++seed)
        crosscheck(seed, {reusing, reusingVariants[seed % count]}, checks, found, total);
    EXPECT_EQ(checks, 2 * total);
    expectFairMix();
}

// Fresh builds for every check, under the default options and the rest;
// bit-state hashing answers "M" when it finds nothing.
TEST_F(Crosscheck, FreshBuildsAgreeWithTheIntegerTimeReference)
{
    const size_t count = sizeof(freshVariants) / sizeof(freshVariants[0]);
    for (uint64_t seed = 1001; seed < 1001 + freshNetworks && !HasFailure(); ++seed)
        crosscheck(seed, {freshVariants[seed % count]}, checks, found, total);
    EXPECT_EQ(checks, total);
    expectFairMix();
}

// The sender's update runs before the receiver's: a sender setting v = 1 and
// a receiver adding one leave v == 2, never v == 1. Random networks rarely
// tell the two orders apart, so the reference is held to it here.
TEST_F(Crosscheck, SenderUpdatesBeforeReceiver)
{
    Network n{1, 0, 3, 0, true, {}};
    ProcessSpec sender{2, 0, {{}, {}}, {}};
    EdgeSpec send;
    send.source = 0;
    send.target = 1;
    send.sync = 1;
    send.update = SET;
    send.value = 1;
    sender.edges.push_back(send);
    ProcessSpec receiver{2, 0, {{{0, LE, 2}}, {}}, {}};
    EdgeSpec receive;
    receive.source = 0;
    receive.target = 1;
    receive.guard.push_back({0, GE, 1});
    receive.intGuard.push_back({ILE, 2});
    receive.sync = 2;
    receive.update = INCREMENT;
    receiver.edges.push_back(receive);
    n.processes = {sender, receiver};
    Reference ref(n);
    ref.explore();
    ASSERT_FALSE(ref.outOfRange);
    std::vector<Property> list;
    for (int value : {1, 2}) {
        Predicate p;
        p.atoms.push_back({-1, 0, {IEQ, value}});
        Property reach{false, p, false};
        for (const Discrete& x : ref.reachable) reach.found = reach.found || p.holds(x);
        list.push_back(reach);
    }
    ASSERT_FALSE(list[0].found);
    ASSERT_TRUE(list[1].found);
    setOptions(defaults);
    ASSERT_EQ(run(server::newXMLSystem2, xml(n) + "\n.\n").output.substr(0, 7), "ok\n.\n1\n");
    checkNetwork(n, list, defaults, "sender before receiver", checks);
}

}  // namespace
