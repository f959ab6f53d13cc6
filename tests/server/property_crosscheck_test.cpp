// Randomised cross-check of every property kind, end to end through the
// server's commands, against a reference explorer of the exact zone graph.
//
// Random networks (1-3 processes of 2-4 normal, urgent or committed
// locations, 1-3 clocks, a bounded integer v, a constant K, a template
// parameter per process, binary and broadcast channels, small functions
// called in updates and guards, select bindings, strict, diagonal and
// non-zero clock constraints and assignments; in about half of them channel
// priorities over single channels, a channel array, its elements and the
// default, and process priorities on the system line) are uploaded as XML
// documents and checked with E<>, A[], E[], A<> and --> properties and the
// deadlock predicate, under random settings of every option: search order,
// representation, reduction, trace kind, reuse, zone format and the
// extrapolation the checker uses.
//
// The reference is written from the semantics alone, with its own
// difference-bound matrices (zone_reference.h): it builds the zone graph
// without any extrapolation, keeping only networks whose graph stays small
// (most invariants bound the clocks), so that every answer is exact. A
// maximal run is infinite (time may converge), or ends in a state from
// which neither time nor any transition can go on, or lets time pass for
// ever. With priorities a transition may be taken at a valuation only when
// no transition of strictly higher priority has its guard met there: the
// reference takes each transition over its guard minus the guards of the
// transitions that outrank it, a union of zones, and gives each piece a
// successor of its own. A preferred transition whose target invariant fails
// still pre-empts the others. E[] phi holds when a maximal run from the
// initial state keeps phi in every state it passes, delays included; A<> psi
// is the negation of E[] !psi; p --> q fails when from some reachable state
// in p a maximal run keeps !q throughout. A state is deadlocked when no
// transition can be taken from it, now or after any delay; with priorities,
// also where a transition that pre-empts every other one cannot be taken
// because its target invariant fails.
//
// Every trace the server gives is replayed against the network by the
// reference: every step must be a transition of the network enabled in the
// previous state, every state must lie within the reference's successor of
// the previous one, and the last state (or the loop) must meet what the
// property asks. A run that ends without a loop must end in every valuation
// of its last state: time passes there for ever, or it is a dead end, of
// which getTransitions offers no transition.
//
// Environment:
//   KELVOR_CROSSCHECK_NETWORKS   number of random networks (fast slice: see
//                                `fastSlice`; run it with some thousands by
//                                hand); when set, every check also runs
//                                under a third setting
//   KELVOR_CROSSCHECK_FIRST      first seed (default 1)
//   KELVOR_CROSSCHECK_FEATURES   "all" (the default), "none", or some of
//                                nested, parameters, limits, wide, select,
//                                liveness, fastest, priorities: draw only
//                                the features named (listed at `Features`),
//                                so that a disagreement can be traced to one
//   KELVOR_CROSSCHECK_REPORT     set: do not fail, print every
//                                disagreement with its reproducer
//   KELVOR_CROSSCHECK_REPRESENTATION  0 to 3: every drawn setting uses
//                                this representation
//   KELVOR_CROSSCHECK_VERBOSE    set: print every network, and every check
//                                with its answer and time
// Liveness checks and fastest traces run in a child process with a time
// limit, so that a crash or a search without end is reported as such instead
// of ending or hanging the test.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "server/check_answer.h"
#include "server/current_model.h"
#include "server/options.h"
#include "server/simulation.h"
#include "server/upload.h"
#include "server_commands.h"
#include "support/sanitizer.h"
#include "zone_reference.h"

namespace {

using server_test::run;
using namespace zone_reference;

bool environmentSet(const char* name) { return std::getenv(name) != nullptr; }
long environmentNumber(const char* name, long fallback)
{
    const char* text = std::getenv(name);
    return text != nullptr ? std::strtol(text, nullptr, 10) : fallback;
}

// Features of the networks and checks that each once hid faults of their
// own; all are drawn unless KELVOR_CROSSCHECK_FEATURES names some.
struct Features {
    // A function called inside the arguments of a call of itself, f(f(1)).
    bool nestedCalls = true;
    // Template parameters assigned on edges and compared with clocks, with
    // values beyond every argument.
    bool assignedParameters = true;
    // Constant bounds near and beyond the limits of what a zone holds.
    bool limitConstants = true;
    // Difference constraints whose bound is a variable of wide range.
    bool wideDifferences = true;
    // A clock assigned a select value.
    bool selectClockValues = true;
    // Edges without clock constraints, urgent edges and formulas that split
    // a state in liveness checks.
    bool livenessEdges = true;
    // The fastest trace on liveness kinds and deadlock properties, and with
    // the forced extrapolations.
    bool fastestLiveness = true;
    // Channel and process priorities, with clock guards on the preferred
    // edges so that a priority covers part of a zone.
    bool priorities = true;
};

Features drawnFeatures()
{
    Features f;
    const char* list = std::getenv("KELVOR_CROSSCHECK_FEATURES");
    if (list == nullptr) return f;
    std::string names = list;
    auto on = [&](const char* name) {
        return names == "all" || names.find(name) != std::string::npos;
    };
    f.nestedCalls = on("nested");
    f.assignedParameters = on("parameters");
    f.limitConstants = on("limits");
    f.wideDifferences = on("wide");
    f.selectClockValues = on("select");
    f.livenessEdges = on("liveness");
    f.fastestLiveness = on("fastest");
    f.priorities = on("priorities");
    return f;
}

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
    int between(int low, int high) { return low + below(high - low + 1); }
    uint64_t state;
};

// ---- The networks. ----

enum Op { LT, LE, EQ, GE, GT, NE };
const char* const opText[] = {"<", "<=", "==", ">=", ">", "!="};

bool compare(int64_t a, Op op, int64_t b)
{
    switch (op) {
    case LT: return a < b;
    case LE: return a <= b;
    case EQ: return a == b;
    case GE: return a >= b;
    case GT: return a > b;
    default: return a != b;
    }
}

// An integer expression over v, K, the process's parameter c, a select
// value s and the model's functions.
struct Expr {
    enum Kind { CONSTANT, V, K, PARAMETER, SELECT, INC, SUB, MAX, LIMIT } kind = CONSTANT;
    int64_t value = 0;
    std::vector<Expr> args;
};

// Where an integer expression is evaluated.
struct Valuation {
    int64_t v, k, c, s;
    int low, high;
};

int64_t evaluate(const Expr& e, const Valuation& at)
{
    switch (e.kind) {
    case Expr::CONSTANT: return e.value;
    case Expr::V: return at.v;
    case Expr::K: return at.k;
    case Expr::PARAMETER: return at.c;
    case Expr::SELECT: return at.s;
    case Expr::INC: return evaluate(e.args[0], at) + 1;
    case Expr::SUB: return evaluate(e.args[0], at) - evaluate(e.args[1], at);
    case Expr::MAX: return std::max(evaluate(e.args[0], at), evaluate(e.args[1], at));
    default: {
        int64_t x = evaluate(e.args[0], at);
        return x < at.low ? at.low : x > at.high ? at.high : x;
    }
    }
}

std::string text(const Expr& e)
{
    switch (e.kind) {
    case Expr::CONSTANT: return std::to_string(e.value);
    case Expr::V: return "v";
    case Expr::K: return "K";
    case Expr::PARAMETER: return "c";
    case Expr::SELECT: return "s";
    case Expr::INC: return "inc(" + text(e.args[0]) + ")";
    case Expr::SUB: return "sub(" + text(e.args[0]) + ", " + text(e.args[1]) + ")";
    case Expr::MAX: return "mx(" + text(e.args[0]) + ", " + text(e.args[1]) + ")";
    default: return "lim(" + text(e.args[0]) + ")";
    }
}

bool calls(const Expr& e, Expr::Kind kind)
{
    for (const Expr& a : e.args)
        if (a.kind == kind || calls(a, kind)) return true;
    return false;
}

// A clock constraint x_i - x_j op bound (j = 0: a plain bound on x_i); the
// bound is a constant, K or the parameter c.
struct ClockAtom {
    int i, j;
    Op op;
    Expr bound;
};

struct IntAtom {
    Expr left;
    Op op;
    Expr right;
};

struct Assignment {
    int clock;  // 1-based
    Expr value;
};

enum Sync { NONE, SEND, RECEIVE };

// The channels: a, the broadcast channel b, the urgent channel u and the
// elements of the channel array d[3].
enum Channel { CHANNEL_A, CHANNEL_B, CHANNEL_U, CHANNEL_D0, CHANNELS = CHANNEL_D0 + 3 };
const char* const channelText[] = {"a", "b", "u", "d[0]", "d[1]", "d[2]"};

struct EdgeSpec {
    int source = 0, target = 0;
    bool select = false;  // select s : int[0,2]
    std::vector<ClockAtom> guard;
    std::vector<IntAtom> intGuard;
    Sync sync = NONE;
    bool broadcast = false;
    bool urgent = false;  // on the urgent binary channel u
    Channel channel = CHANNEL_A;
    bool channelBySelect = false;  // on d[s]
    std::vector<Assignment> clocks;
    std::optional<Expr> update;         // v = ...
    std::optional<int> parameterValue;  // c = ...
};

enum LocationKind { NORMAL, URGENT, COMMITTED };

struct ProcessSpec {
    int locations = 0;
    int initial = 0;
    int argument = 0;
    std::vector<LocationKind> kinds;
    std::vector<std::vector<ClockAtom>> invariants;
    std::vector<EdgeSpec> edges;
};

struct Network {
    int clocks = 1;  // model clocks, x0 .. x(clocks-1); zone index = clock + 1
    int low = 0, high = 3, initialValue = 0;
    int k = 1, kLow = 1, kHigh = 5;
    bool parametersChange = false;  // c declared `int[0,12] c` and assigned
    bool wideParameters = false;    // ... or `int c`, with tens of thousands of cuts
    bool beyondZoneRange = false;   // a constant bound no zone can hold
    std::vector<ProcessSpec> processes;
    // Priorities: the declaration's text ("" without one), the level of
    // every channel and of internal transitions, and the level of every
    // process (the system line lists the processes in index order, with
    // "<" before process p when `raises[p]`).
    bool channelArray = false;  // chan d[3]
    std::string channelPriorities;
    int channelLevel[CHANNELS] = {};
    int defaultLevel = 0;
    std::vector<int> processLevel;
    std::vector<bool> raises;
    bool hasUrgentEdges() const
    {
        for (const ProcessSpec& p : processes)
            for (const EdgeSpec& e : p.edges)
                if (e.urgent) return true;
        return false;
    }
    // A difference constraint whose bound ranges over more values than the
    // checker records cuts for (2^20): it keeps the constraint only through
    // the clocks' bounds, and a finding is answered "maybe".
    bool omitsDifferences() const
    {
        for (const ProcessSpec& p : processes)
            for (const EdgeSpec& e : p.edges)
                for (const ClockAtom& a : e.guard)
                    if (a.j != 0 && a.bound.kind == Expr::K && kHigh - kLow + 1 > (1 << 20))
                        return true;
        return false;
    }
    bool hasPriorities() const
    {
        bool any = defaultLevel != 0;
        for (int level : channelLevel) any = any || level != 0;
        for (int level : processLevel) any = any || level != 0;
        return any;
    }
    bool hasDiagonal() const
    {
        for (const ProcessSpec& p : processes)
            for (const EdgeSpec& e : p.edges)
                for (const ClockAtom& a : e.guard)
                    if (a.j != 0) return true;
        return false;
    }
};

std::string clockName(int zoneIndex) { return "x" + std::to_string(zoneIndex - 1); }
std::string locationName(int l) { return "L" + std::to_string(l); }
std::string processName(int p) { return "P" + std::to_string(p); }

std::string text(const ClockAtom& a)
{
    std::string left = clockName(a.i);
    if (a.j != 0) left += " - " + clockName(a.j);
    return left + " " + opText[a.op] + " " + text(a.bound);
}

std::string text(const IntAtom& a)
{
    return text(a.left) + " " + opText[a.op] + " " + text(a.right);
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

Expr constant(int64_t value)
{
    Expr e;
    e.value = value;
    return e;
}
Expr leaf(Expr::Kind kind)
{
    Expr e;
    e.kind = kind;
    return e;
}
Expr call(Expr::Kind kind, std::vector<Expr> args)
{
    Expr e;
    e.kind = kind;
    e.args = std::move(args);
    return e;
}

// ---- The generator. ----

struct Generator {
    Random& r;
    const Features& features;
    Network& n;

    // An integer operand; `depth` bounds the calls; `outer` lists the
    // functions whose arguments this is (not called again inside them unless
    // nested calls are drawn).
    Expr operand(int depth, bool select, std::vector<Expr::Kind> outer = {})
    {
        int choice = r.below(depth > 0 ? 8 : 4);
        auto allowed = [&](Expr::Kind kind) {
            return features.nestedCalls ||
                   std::find(outer.begin(), outer.end(), kind) == outer.end();
        };
        switch (choice) {
        case 0: return constant(r.below(4));
        case 1: return leaf(Expr::V);
        case 2: return leaf(Expr::PARAMETER);
        case 3: return select ? leaf(Expr::SELECT) : leaf(Expr::K);
        default: {
            Expr::Kind kind = choice == 4 ? Expr::INC : choice == 5 ? Expr::SUB : Expr::MAX;
            if (!allowed(kind)) return leaf(Expr::V);
            std::vector<Expr::Kind> inner = outer;
            inner.push_back(kind);
            std::vector<Expr> args{operand(depth - 1, select, inner)};
            if (kind != Expr::INC) args.push_back(operand(depth - 1, select, inner));
            return call(kind, args);
        }
        }
    }

    // A bound for a clock constraint.
    Expr clockBound(int low, int high, bool diagonal)
    {
        if (diagonal && r.chance(30)) return leaf(Expr::K);
        if (r.chance(15) && (!n.parametersChange || features.assignedParameters))
            return leaf(Expr::PARAMETER);
        return constant(r.between(low, high));
    }

    ClockAtom guardAtom()
    {
        ClockAtom a;
        a.i = 1 + r.below(n.clocks);
        a.j = 0;
        if (n.clocks > 1 && r.chance(25)) {
            a.j = 1 + r.below(n.clocks - 1);
            if (a.j >= a.i) ++a.j;
        }
        a.op = static_cast<Op>(r.below(5));
        a.bound = clockBound(a.j != 0 ? -2 : 0, 4, a.j != 0);
        if (features.limitConstants && r.chance(8)) {
            // Near the largest bound a model may give a clock (2^28 - 1):
            // always or never met by the bounded clocks of these networks.
            static const int64_t limits[] = {268435455, 268435454, -268435455, 200000000};
            a.bound = constant(limits[r.below(4)]);
            // Beyond it: the upload must refuse the constraint.
            if (r.chance(10)) {
                static const int64_t beyond[] = {268435456, 1500000000, 2147483647,
                                                 -1073741825};
                a.bound = constant(beyond[r.below(4)]);
                n.beyondZoneRange = true;
            }
        }
        return a;
    }

    void generate()
    {
        n.clocks = 1 + r.below(3);
        n.low = r.below(2);
        n.high = n.low + 2 + r.below(3);
        n.initialValue = r.between(n.low, n.high);
        n.k = 1 + r.below(4);
        if (features.wideDifferences && r.chance(50)) n.kHigh = 2000000;
        n.parametersChange = features.assignedParameters && r.chance(50);
        // A parameter of the whole range of `int` in a difference constraint
        // makes a cut of every value, whose lists dominate the time of a
        // check: seldom drawn.
        n.wideParameters = n.parametersChange && r.chance(10);
        int processes = 1 + r.below(3);
        priorities(processes);
        for (int p = 0; p < processes; ++p) {
            ProcessSpec spec;
            spec.locations = 2 + r.below(3);
            spec.initial = r.below(spec.locations);
            spec.argument = r.below(4);
            spec.kinds.resize(spec.locations, NORMAL);
            spec.invariants.resize(spec.locations);
            for (int l = 0; l < spec.locations; ++l) {
                int kind = r.below(100);
                if (kind < 12) spec.kinds[l] = URGENT;
                else if (kind < 24) spec.kinds[l] = COMMITTED;
                for (int c = 1; c <= n.clocks; ++c) {
                    if (r.chance(55)) {
                        Op op = r.chance(25) ? LT : LE;
                        spec.invariants[l].push_back({c, 0, op, constant(r.between(1, 4))});
                    }
                }
            }
            int edges = 2 + r.below(4);
            for (int e = 0; e < edges; ++e) spec.edges.push_back(edge(spec, p, processes));
            n.processes.push_back(spec);
        }
    }

    // In about half of the networks: channel priorities over some of a, b,
    // u, the array d or some of its elements and the default, in levels
    // parted by "<" (entries of one level by ","), and process priorities on
    // the system line.
    void priorities(int processes)
    {
        n.processLevel.assign(static_cast<size_t>(processes), 0);
        n.raises.assign(static_cast<size_t>(processes), false);
        if (!features.priorities || !r.chance(50)) return;
        n.channelArray = r.chance(60);
        if (r.chance(75)) {
            std::vector<std::string> entries{"a", "b", "u", "default"};
            if (n.channelArray && r.chance(40)) entries.push_back("d");
            else if (n.channelArray)
                for (int i = 0; i < 3; ++i)
                    if (r.chance(60)) entries.push_back(channelText[CHANNEL_D0 + i]);
            for (size_t i = entries.size(); i > 1; --i)
                std::swap(entries[i - 1],
                          entries[static_cast<size_t>(r.below(static_cast<int>(i)))]);
            std::vector<std::pair<std::string, int>> chosen;
            std::string list;
            int level = 0;
            for (const std::string& entry : entries) {
                if (!r.chance(70)) continue;
                if (!chosen.empty()) {
                    bool up = r.chance(60);
                    level += up;
                    list += up ? " < " : ", ";
                }
                list += entry;
                chosen.push_back({entry, level});
            }
            if (!chosen.empty()) n.channelPriorities = "chan priority " + list + ";";
            for (const auto& [entry, l] : chosen)
                if (entry == "default") n.defaultLevel = l;
            for (int c = 0; c < CHANNELS; ++c) n.channelLevel[c] = n.defaultLevel;
            for (const auto& [entry, l] : chosen)
                for (int c = 0; c < CHANNELS; ++c)
                    if (entry == channelText[c] || (entry == "d" && c >= CHANNEL_D0))
                        n.channelLevel[c] = l;
        }
        int level = 0;
        for (int p = 1; p < processes; ++p) {
            // When nothing else is prioritised, the last process is.
            n.raises[static_cast<size_t>(p)] =
                r.chance(50) || (p == processes - 1 && level == 0 && !n.hasPriorities());
            level += n.raises[static_cast<size_t>(p)];
            n.processLevel[static_cast<size_t>(p)] = level;
        }
    }

    // Whether some transition of the edge may outrank another one.
    bool preferred(const EdgeSpec& edge, int p) const
    {
        int lowest = n.defaultLevel;
        for (int level : n.channelLevel) lowest = std::min(lowest, level);
        int level = edge.sync == NONE ? n.defaultLevel : n.channelLevel[edge.channel];
        return level > lowest || n.processLevel[static_cast<size_t>(p)] > 0;
    }

    EdgeSpec edge(const ProcessSpec& spec, int p, int processes)
    {
        EdgeSpec edge;
        edge.source = r.below(spec.locations);
        edge.target = r.below(spec.locations);
        edge.select = r.chance(15);
        if (processes > 1 && r.chance(40)) {
            edge.sync = r.chance(50) ? SEND : RECEIVE;
            edge.broadcast = r.chance(40);
            edge.urgent = !edge.broadcast && r.chance(30);
            edge.channel = edge.broadcast ? CHANNEL_B : edge.urgent ? CHANNEL_U : CHANNEL_A;
            if (n.channelArray && edge.channel == CHANNEL_A && r.chance(60)) {
                edge.channel = static_cast<Channel>(CHANNEL_D0 + r.below(3));
                if (edge.select && r.chance(50)) {
                    edge.channel = CHANNEL_D0;
                    edge.channelBySelect = true;
                }
            }
        }
        // Neither broadcast receivers nor urgent edges may compare clocks.
        bool receiver = edge.sync == RECEIVE && edge.broadcast;
        if (!receiver && !edge.urgent) {
            int guards = r.below(3);
            for (int g = 0; g < guards; ++g) edge.guard.push_back(guardAtom());
            // Without the liveness feature every edge keeps a clock
            // constraint.
            if (!features.livenessEdges && edge.guard.empty())
                edge.guard.push_back({1, 0, GE, constant(0)});
            // A clock guard on most preferred edges, so that their priority
            // covers a part of a zone only; often an upper bound near the
            // source's invariant, which the preferred edge then covers whole,
            // as long as extrapolation keeps the invariant's bound.
            if (edge.guard.empty() && preferred(edge, p) && r.chance(80)) {
                const std::vector<ClockAtom>& invariant = spec.invariants[edge.source];
                if (!invariant.empty() && r.chance(50)) {
                    ClockAtom a = invariant[r.below(static_cast<int>(invariant.size()))];
                    a.op = r.chance(50) ? LT : LE;
                    a.bound = constant(evaluate(a.bound, {}) + r.between(-1, 0));
                    edge.guard.push_back(a);
                } else {
                    edge.guard.push_back(guardAtom());
                }
            }
        }
        if (r.chance(30)) {
            IntAtom a{leaf(Expr::V), static_cast<Op>(r.below(6)),
                      constant(r.between(n.low, n.high))};
            if (r.chance(30)) a.right = operand(1, edge.select);
            edge.intGuard.push_back(a);
        }
        for (int c = 1; c <= n.clocks; ++c) {
            if (r.chance(40)) {
                Expr value = constant(r.chance(80) ? 0 : 1 + r.below(2));
                if (edge.select && features.selectClockValues && r.chance(50))
                    value = leaf(Expr::SELECT);
                edge.clocks.push_back({c, value});
            }
        }
        if (r.chance(45)) edge.update = call(Expr::LIMIT, {operand(2, edge.select, {Expr::LIMIT})});
        // Values beyond every argument, so that clock bounds taken from the
        // arguments fall short.
        if (n.parametersChange && r.chance(30))
            edge.parameterValue = r.chance(50) ? r.between(5, 12) : r.below(5);
        return edge;
    }
};

std::string guardText(const EdgeSpec& e)
{
    std::string out;
    for (const ClockAtom& a : e.guard) out += (out.empty() ? "" : " && ") + text(a);
    for (const IntAtom& a : e.intGuard) out += (out.empty() ? "" : " && ") + text(a);
    return out;
}

std::string updateText(const EdgeSpec& e)
{
    std::string out;
    for (const Assignment& a : e.clocks)
        out += (out.empty() ? "" : ", ") + clockName(a.clock) + " = " + text(a.value);
    if (e.update) out += (out.empty() ? "" : ", ") + std::string("v = ") + text(*e.update);
    if (e.parameterValue)
        out += (out.empty() ? "" : ", ") + std::string("c = ") + std::to_string(*e.parameterValue);
    return out;
}

std::string xml(const Network& n)
{
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>";
    out << "clock ";
    for (int c = 1; c <= n.clocks; ++c) out << (c > 1 ? ", " : "") << clockName(c);
    out << "; int[" << n.low << "," << n.high << "] v = " << n.initialValue << "; int[" << n.kLow
        << "," << n.kHigh << "] K = " << n.k << "; chan a; broadcast chan b; urgent chan u;\n"
        << (n.channelArray ? "chan d[3];\n" : "") << escape(n.channelPriorities)
        << (n.channelPriorities.empty() ? "" : "\n")
        << "int inc(int p) { return p + 1; }\n"
        << "int sub(int p, int q) { return p - q; }\n"
        << "int mx(int p, int q) { if (p &gt; q) return p; return q; }\n"
        << "int lim(int p) { return p &lt; " << n.low << " ? " << n.low << " : (p &gt; " << n.high
        << " ? " << n.high << " : p); }\n"
        << "</declaration>";
    for (size_t p = 0; p < n.processes.size(); ++p) {
        const ProcessSpec& spec = n.processes[p];
        out << "<template><name>T" << p << "</name><parameter>"
            << (n.wideParameters     ? "int c"
                : n.parametersChange ? "int[0,12] c"
                                     : "const int c")
            << "</parameter>";
        for (int l = 0; l < spec.locations; ++l) {
            out << "<location id=\"p" << p << "l" << l << "\"><name>" << locationName(l)
                << "</name>";
            std::string invariant;
            for (const ClockAtom& c : spec.invariants[l])
                invariant += (invariant.empty() ? "" : " && ") + text(c);
            if (!invariant.empty())
                out << "<label kind=\"invariant\">" << escape(invariant) << "</label>";
            if (spec.kinds[l] == URGENT) out << "<urgent/>";
            if (spec.kinds[l] == COMMITTED) out << "<committed/>";
            out << "</location>";
        }
        out << "<init ref=\"p" << p << "l" << spec.initial << "\"/>";
        for (const EdgeSpec& e : spec.edges) {
            out << "<transition><source ref=\"p" << p << "l" << e.source << "\"/><target ref=\"p"
                << p << "l" << e.target << "\"/>";
            if (e.select) out << "<label kind=\"select\">s : int[0,2]</label>";
            std::string guard = guardText(e);
            if (!guard.empty()) out << "<label kind=\"guard\">" << escape(guard) << "</label>";
            if (e.sync != NONE)
                out << "<label kind=\"synchronisation\">"
                    << (e.channelBySelect ? "d[s]" : channelText[e.channel])
                    << (e.sync == SEND ? "!" : "?") << "</label>";
            std::string update = updateText(e);
            if (!update.empty())
                out << "<label kind=\"assignment\">" << escape(update) << "</label>";
            out << "</transition>";
        }
        out << "</template>";
    }
    out << "<system>";
    for (size_t p = 0; p < n.processes.size(); ++p)
        out << processName(p) << " = T" << p << "(" << n.processes[p].argument << ");\n";
    out << "system ";
    for (size_t p = 0; p < n.processes.size(); ++p)
        out << (p == 0 ? "" : n.raises[p] ? " &lt; " : ", ") << processName(p);
    out << ";</system></nta>";
    return out.str();
}

// ---- Formulas. ----

struct Formula {
    enum Kind { TRUE, LOCATION, INTEGER, CLOCK, DEADLOCK, AND, OR, NOT, SPLIT } kind = TRUE;
    int process = 0, location = 0;
    int variable = -1;  // INTEGER: -1 v, else the parameter of that process
    Op op = EQ;
    int value = 0;
    ClockAtom clock{1, 0, LE, {}};
    std::vector<Formula> operands;
};

std::string text(const Formula& f)
{
    switch (f.kind) {
    case Formula::TRUE: return "true";
    case Formula::LOCATION: return processName(f.process) + "." + locationName(f.location);
    case Formula::INTEGER:
        return (f.variable < 0 ? std::string("v") : processName(f.variable) + ".c") + " " +
               opText[f.op] + " " + std::to_string(f.value);
    case Formula::CLOCK: return text(f.clock);
    case Formula::DEADLOCK: return "deadlock";
    case Formula::AND:
    case Formula::OR: {
        std::string out;
        for (const Formula& o : f.operands)
            out += (out.empty() ? "" : f.kind == Formula::AND ? " && " : " || ") + text(o);
        return "(" + out + ")";
    }
    case Formula::NOT:
        return f.operands[0].kind == Formula::DEADLOCK ? "(not deadlock)"
                                                       : "!(" + text(f.operands[0]) + ")";
    default:
        return "(" + clockName(f.clock.i) + " <= " + std::to_string(f.value) + " || " +
               clockName(f.clock.i) + " >= " + std::to_string(f.value) + ")";
    }
}

Formula atom(Formula::Kind kind)
{
    Formula f;
    f.kind = kind;
    return f;
}
Formula node(Formula::Kind kind, std::vector<Formula> operands)
{
    Formula f;
    f.kind = kind;
    f.operands = std::move(operands);
    return f;
}
Formula negation(const Formula& f) { return node(Formula::NOT, {f}); }

// The negation pushed to the atoms, so that the server sees its own
// disjunctions and negated clock constraints.
Formula negationNormal(const Formula& f, bool negated)
{
    switch (f.kind) {
    case Formula::AND:
    case Formula::OR: {
        Formula out = f;
        if (negated) out.kind = f.kind == Formula::AND ? Formula::OR : Formula::AND;
        for (Formula& o : out.operands) o = negationNormal(o, negated);
        return out;
    }
    case Formula::NOT: return negationNormal(f.operands[0], !negated);
    case Formula::CLOCK:
        if (negated && f.clock.op != EQ && f.clock.op != NE) {
            static const Op flipped[] = {GE, GT, NE, LT, LE, EQ};
            Formula out = f;
            out.clock.op = flipped[f.clock.op];
            return out;
        }
        return negated ? negation(f) : f;
    default: return negated ? negation(f) : f;
    }
}

// A discrete state: the location of every process, then v, then the
// parameter of every process.
using Discrete = std::vector<int>;

// ---- The reference explorer. ----

struct Step {
    int process, edge, select;
};
using Transition = std::vector<Step>;  // the sender (or the only edge) first

struct Reference {
    Reference(const Network& n) : n(n), dim(n.clocks + 1), prioritised(n.hasPriorities()) {}

    size_t count() const { return n.processes.size(); }
    int& value(Discrete& d) const { return d[count()]; }
    int value(const Discrete& d) const { return d[count()]; }
    int parameter(const Discrete& d, size_t p) const { return d[count() + 1 + p]; }
    const EdgeSpec& edge(const Step& s) const { return n.processes[s.process].edges[s.edge]; }

    Valuation valuation(const Discrete& d, size_t p, int select) const
    {
        return {value(d), n.k, parameter(d, p), select, n.low, n.high};
    }

    Discrete initial() const
    {
        Discrete d;
        for (const ProcessSpec& p : n.processes) d.push_back(p.initial);
        d.push_back(n.initialValue);
        for (const ProcessSpec& p : n.processes) d.push_back(p.argument);
        return d;
    }

    // No process is in an urgent or committed location, and no
    // synchronisation on the urgent channel is enabled (whether or not a
    // transition of higher priority pre-empts it).
    bool timePasses(const Discrete& d) const
    {
        for (size_t p = 0; p < count(); ++p)
            if (n.processes[p].kinds[d[p]] != NORMAL) return false;
        for (const Transition& t : transitions(d))
            if (edge(t.front()).urgent) return false;
        return true;
    }
    bool committed(const Discrete& d) const
    {
        for (size_t p = 0; p < count(); ++p)
            if (n.processes[p].kinds[d[p]] == COMMITTED) return true;
        return false;
    }

    std::vector<Constraint> constraints(const ClockAtom& a, const Valuation& at) const
    {
        int64_t b = evaluate(a.bound, at);
        switch (a.op) {
        case LT: return {{a.i, a.j, strict(b)}};
        case LE: return {{a.i, a.j, weak(b)}};
        case GE: return {{a.j, a.i, weak(-b)}};
        case GT: return {{a.j, a.i, strict(-b)}};
        default: return {{a.i, a.j, weak(b)}, {a.j, a.i, weak(-b)}};
        }
    }

    Zone invariant(const Discrete& d) const
    {
        Zone z(dim);
        z.up();
        for (int i = 0; i < dim; ++i)
            for (int j = 0; j < dim; ++j)
                if (i != j) z.at(i, j) = i == 0 ? zeroWeak : unbounded;
        for (size_t p = 0; p < count(); ++p)
            for (const ClockAtom& a : n.processes[p].invariants[d[p]])
                z.constrain(constraints(a, valuation(d, p, 0)));
        return z;
    }

    bool intGuardHolds(const Discrete& d, const Step& s) const
    {
        for (const IntAtom& a : edge(s).intGuard) {
            Valuation at = valuation(d, s.process, s.select);
            if (!compare(evaluate(a.left, at), a.op, evaluate(a.right, at))) return false;
        }
        return true;
    }

    int channel(const Step& s) const
    {
        const EdgeSpec& e = edge(s);
        return e.channelBySelect ? CHANNEL_D0 + s.select : e.channel;
    }

    // Priorities: the channel level decides (internal transitions have the
    // default level, a synchronisation that of its sender's channel); at
    // equal channel levels, the process levels of the transitions' edges,
    // each list sorted from the highest down, compared position by position
    // over the shorter list's length.
    int channelLevel(const Transition& t) const
    {
        if (edge(t.front()).sync == NONE) return n.defaultLevel;
        return n.channelLevel[channel(t.front())];
    }
    std::vector<int> processLevels(const Transition& t) const
    {
        std::vector<int> levels;
        for (const Step& s : t) levels.push_back(n.processLevel[static_cast<size_t>(s.process)]);
        std::sort(levels.rbegin(), levels.rend());
        return levels;
    }
    bool outranks(const Transition& t, const Transition& u) const
    {
        int ct = channelLevel(t), cu = channelLevel(u);
        if (ct != cu) return ct > cu;
        std::vector<int> lt = processLevels(t), lu = processLevels(u);
        for (size_t k = 0; k < lt.size() && k < lu.size(); ++k)
            if (lt[k] != lu[k]) return lt[k] > lu[k];
        return false;
    }

    Zone unconstrained() const
    {
        Zone z(dim);
        for (int i = 0; i < dim; ++i)
            for (int j = 0; j < dim; ++j)
                if (i != j) z.at(i, j) = i == 0 ? zeroWeak : unbounded;
        return z;
    }

    // The valuations at which t may be taken as far as its guard and the
    // priorities go: its clock guard minus the clock guards of the
    // transitions (of `all`, those of d) that outrank it.
    Federation allowed(const Discrete& d, const Transition& t,
                       const std::vector<Transition>& all) const
    {
        Zone own = unconstrained();
        own.constrain(guard(d, t));
        if (own.empty()) return {};
        Federation out{own};
        for (const Transition& u : all)
            if (outranks(u, t)) {
                Zone higher = unconstrained();
                higher.constrain(guard(d, u));
                out = subtract(out, higher);
                if (out.empty()) break;
            }
        return out;
    }

    // The pieces of zone z (of state d) from which t may be taken as far as
    // its guard and the priorities go; `all` holds the transitions of d.
    Federation enabled(const Discrete& d, const Zone& z, const Transition& t,
                       const std::vector<Transition>& all) const
    {
        if (!prioritised) {
            Zone within = z;
            within.constrain(guard(d, t));
            if (within.empty()) return {};
            return {within};
        }
        return intersect(Federation{z}, allowed(d, t, all));
    }

    // Whether "outranks" is a strict weak order on the transitions of d:
    // when it is not (process lists of different lengths that agree on the
    // shorter one), the groups of equal priority are not defined.
    bool ordered(const std::vector<Transition>& all) const
    {
        for (const Transition& a : all)
            for (const Transition& b : all) {
                if (outranks(a, b) || outranks(b, a)) continue;
                for (const Transition& c : all)
                    if (!outranks(b, c) && !outranks(c, b) && (outranks(a, c) || outranks(c, a)))
                        return false;
            }
        return true;
    }

    // Every transition whose integer guards hold in d.
    std::vector<Transition> transitions(const Discrete& d) const
    {
        std::vector<Transition> list;
        auto enabledSteps = [&](size_t p, Sync sync, bool broadcast) {
            std::vector<Step> steps;
            const ProcessSpec& spec = n.processes[p];
            for (size_t e = 0; e < spec.edges.size(); ++e) {
                const EdgeSpec& edge = spec.edges[e];
                if (edge.source != d[p] || edge.sync != sync) continue;
                if (sync != NONE && edge.broadcast != broadcast) continue;
                for (int s = 0; s <= (edge.select ? 2 : 0); ++s) {
                    Step step{static_cast<int>(p), static_cast<int>(e), s};
                    if (intGuardHolds(d, step)) steps.push_back(step);
                }
            }
            return steps;
        };
        for (size_t p = 0; p < count(); ++p) {
            for (const Step& s : enabledSteps(p, NONE, false)) list.push_back({s});
            for (const Step& s : enabledSteps(p, SEND, false))
                for (size_t q = 0; q < count(); ++q)
                    if (q != p)
                        for (const Step& t : enabledSteps(q, RECEIVE, false))
                            if (channel(s) == channel(t)) list.push_back({s, t});
            for (const Step& s : enabledSteps(p, SEND, true)) {
                std::vector<Transition> partial{{s}};
                for (size_t q = 0; q < count(); ++q) {
                    if (q == p) continue;
                    std::vector<Step> receivers = enabledSteps(q, RECEIVE, true);
                    if (receivers.empty()) continue;
                    std::vector<Transition> grown;
                    for (const Transition& t : partial)
                        for (const Step& receiver : receivers) {
                            grown.push_back(t);
                            grown.back().push_back(receiver);
                        }
                    partial = grown;
                }
                for (const Transition& t : partial) list.push_back(t);
            }
        }
        if (committed(d)) {
            std::vector<Transition> kept;
            for (const Transition& t : list) {
                bool involved = false;
                for (const Step& s : t)
                    involved = involved || n.processes[s.process].kinds[d[s.process]] == COMMITTED;
                if (involved) kept.push_back(t);
            }
            list = kept;
        }
        return list;
    }

    // The clock guard of the transition in d.
    std::vector<Constraint> guard(const Discrete& d, const Transition& t) const
    {
        std::vector<Constraint> list;
        for (const Step& s : t)
            for (const ClockAtom& a : edge(s).guard)
                for (const Constraint& c : constraints(a, valuation(d, s.process, s.select)))
                    list.push_back(c);
        return list;
    }

    struct Effect {
        Discrete target;
        std::vector<std::pair<int, int64_t>> clocks;  // in the order applied
        bool outOfRange = false;
    };

    Effect effect(const Discrete& d, const Transition& t) const
    {
        Effect out{d, {}, false};
        for (const Step& s : t) {
            const EdgeSpec& e = edge(s);
            out.target[s.process] = e.target;
            for (const Assignment& a : e.clocks) {
                int64_t v = evaluate(a.value, valuation(out.target, s.process, s.select));
                out.clocks.push_back({a.clock, v});
            }
            if (e.update) {
                int64_t v = evaluate(*e.update, valuation(out.target, s.process, s.select));
                if (v < n.low || v > n.high) out.outOfRange = true;
                value(out.target) = static_cast<int>(v);
            }
            if (e.parameterValue) out.target[count() + 1 + s.process] = *e.parameterValue;
        }
        return out;
    }

    // The successor of zone z (of state d) through t, restricted to `keep`
    // in the target before and after the delay; empty when t cannot be
    // taken.
    Zone successor(const Discrete& d, const Zone& z, const Transition& t, const Effect& eff,
                   const std::vector<Constraint>& keep) const
    {
        Zone next = z;
        next.constrain(guard(d, t));
        for (const auto& [clock, v] : eff.clocks) next.assign(clock, v);
        Zone inv = invariant(eff.target);
        next = next.intersection(inv);
        next.constrain(keep);
        if (timePasses(eff.target)) {
            next.up();
            next = next.intersection(inv);
            next.constrain(keep);
        }
        return next;
    }

    // The valuations of zone w (all within the invariants of d) from which
    // t can be taken at once.
    Zone takes(const Discrete& d, const Zone& w, const Transition& t, const Effect& eff) const
    {
        Zone back = invariant(eff.target);
        for (auto a = eff.clocks.rbegin(); a != eff.clocks.rend(); ++a) {
            back.constrain({a->first, 0, weak(a->second)});
            back.constrain({0, a->first, weak(-a->second)});
            back.release(a->first);
        }
        Zone now = w;
        now.constrain(guard(d, t));
        return now.intersection(back);
    }

    // The valuations of z from which no transition can ever be taken;
    // `keep` (a conjunction) must hold along every delay from them.
    Federation deadEnds(const Discrete& d, const Zone& z,
                        const std::vector<Constraint>& keep = {}) const
    {
        bool delay = timePasses(d);
        Zone w = z;
        if (delay) {
            w.up();
            w = w.intersection(invariant(d));
        }
        Federation dead{z};
        std::vector<Transition> all = transitions(d);
        for (const Transition& t : all) {
            Effect eff = effect(d, t);
            for (const Zone& piece : enabled(d, w, t, all)) {
                Zone from = takes(d, piece, t, eff);
                if (from.empty()) continue;
                if (delay) from.down();
                dead = subtract(dead, from.intersection(z));
                if (dead.empty()) return dead;
            }
        }
        for (const Constraint& c : keep) {
            Zone leaves = w;
            leaves.constrain({c.j, c.i, complement(c.bound)});
            if (leaves.empty()) continue;
            if (delay) leaves.down();
            dead = subtract(dead, leaves);
        }
        return dead;
    }

    // The zone graph restricted to `keep` (per discrete state: a
    // conjunction of clock constraints, or nullopt where the state is
    // left out).
    using Keep = std::function<std::optional<std::vector<Constraint>>(const Discrete&)>;

    struct Graph {
        std::vector<std::pair<Discrete, Zone>> nodes;
        std::vector<std::vector<int>> next;
        std::map<std::pair<Discrete, Zone>, int> index;
        bool tooLarge = false;
        bool outOfRange = false;
        bool unordered = false;      // priorities without groups somewhere
        std::set<Discrete> ordered;  // the discrete states whose order was checked
    };

    // Adds the delay closure of z (within keep) from d as a start node.
    int start(Graph& g, const Keep& keep, const Discrete& d, Zone z) const
    {
        std::optional<std::vector<Constraint>> k = keep(d);
        if (!k) return -1;
        Zone inv = invariant(d);
        z = z.intersection(inv);
        z.constrain(*k);
        if (timePasses(d)) {
            z.up();
            z = z.intersection(inv);
            z.constrain(*k);
        }
        if (z.empty()) return -1;
        return add(g, d, z);
    }

    int add(Graph& g, const Discrete& d, const Zone& z) const
    {
        auto [it, fresh] = g.index.insert({{d, z}, static_cast<int>(g.nodes.size())});
        if (fresh) {
            g.nodes.push_back({d, z});
            g.next.emplace_back();
        }
        return it->second;
    }

    // Explores everything reachable from the nodes already in g.
    void explore(Graph& g, const Keep& keep, size_t limit) const
    {
        for (size_t i = 0; i < g.nodes.size(); ++i) {
            if (g.nodes.size() > limit) {
                g.tooLarge = true;
                return;
            }
            Discrete d = g.nodes[i].first;
            Zone z = g.nodes[i].second;
            std::vector<Transition> all = transitions(d);
            if (prioritised && g.ordered.insert(d).second && !ordered(all)) g.unordered = true;
            for (const Transition& t : all) {
                Federation pieces = enabled(d, z, t, all);
                if (pieces.empty()) continue;
                Effect eff = effect(d, t);
                if (eff.outOfRange) g.outOfRange = true;
                std::optional<std::vector<Constraint>> k = keep(eff.target);
                if (!k) continue;
                for (const Zone& piece : pieces) {
                    Zone next = successor(d, piece, t, eff, *k);
                    if (next.empty()) continue;
                    int j = add(g, eff.target, next);
                    g.next[i].push_back(j);
                }
            }
        }
    }

    // The nodes from which a maximal run stays in the graph: on a cycle, at
    // a dead end whose delays stay within keep, or letting time pass for
    // ever.
    std::vector<bool> lasting(const Graph& g, const Keep& keep) const
    {
        size_t count = g.nodes.size();
        std::vector<bool> good(count, false);
        for (size_t i = 0; i < count; ++i) {
            const auto& [d, z] = g.nodes[i];
            if (timePasses(d) && z.timeDiverges()) good[i] = true;
            else if (!deadEnds(d, z, *keep(d)).empty()) good[i] = true;
        }
        // Nodes on a cycle: those that reach themselves.
        for (size_t i = 0; i < count; ++i) {
            if (good[i]) continue;
            std::vector<bool> seen(count, false);
            std::vector<int> todo(g.next[i].begin(), g.next[i].end());
            while (!todo.empty() && !good[i]) {
                int j = todo.back();
                todo.pop_back();
                if (static_cast<size_t>(j) == i) good[i] = true;
                if (seen[j]) continue;
                seen[j] = true;
                for (int k : g.next[j]) todo.push_back(k);
            }
        }
        // And every node that reaches one of them.
        for (bool changed = true; changed;) {
            changed = false;
            for (size_t i = 0; i < count; ++i) {
                if (good[i]) continue;
                for (int j : g.next[i])
                    if (good[j]) {
                        good[i] = changed = true;
                        break;
                    }
            }
        }
        return good;
    }

    const Network& n;
    int dim;
    bool prioritised;
};

// ---- Formula semantics over one node. ----

std::optional<bool> discreteValue(const Formula& f, const Discrete& d, const Network& n)
{
    size_t count = n.processes.size();
    switch (f.kind) {
    case Formula::TRUE: return true;
    case Formula::LOCATION: return d[f.process] == f.location;
    case Formula::INTEGER:
        return compare(f.variable < 0 ? d[count] : d[count + 1 + f.variable], f.op, f.value);
    case Formula::NOT: {
        std::optional<bool> inner = discreteValue(f.operands[0], d, n);
        if (!inner) return std::nullopt;
        return !*inner;
    }
    case Formula::AND:
    case Formula::OR: {
        bool conjunction = f.kind == Formula::AND;
        bool all = true;
        for (const Formula& o : f.operands) {
            std::optional<bool> inner = discreteValue(o, d, n);
            if (!inner) all = false;
            else if (*inner != conjunction) return !conjunction;
        }
        if (!all) return std::nullopt;
        return conjunction;
    }
    case Formula::SPLIT: return true;
    default: return std::nullopt;
    }
}

// The valuations of z (of state d) where f holds.
Federation satisfying(const Formula& f, const Discrete& d, const Zone& z, const Reference& ref)
{
    if (std::optional<bool> value = discreteValue(f, d, ref.n)) {
        if (*value) return {z};
        return {};
    }
    switch (f.kind) {
    case Formula::CLOCK: {
        Valuation at{0, ref.n.k, 0, 0, ref.n.low, ref.n.high};
        if (f.clock.op == NE) {
            ClockAtom below = f.clock, above = f.clock;
            below.op = LT;
            above.op = GT;
            Zone a = z, b = z;
            a.constrain(ref.constraints(below, at));
            b.constrain(ref.constraints(above, at));
            return unite(a.empty() ? Federation{} : Federation{a},
                         b.empty() ? Federation{} : Federation{b});
        }
        Zone a = z;
        a.constrain(ref.constraints(f.clock, at));
        if (a.empty()) return {};
        return {a};
    }
    case Formula::DEADLOCK: return ref.deadEnds(d, z);
    case Formula::NOT: return subtract(Federation{z}, satisfying(f.operands[0], d, z, ref));
    case Formula::AND: {
        Federation out{z};
        for (const Formula& o : f.operands) out = intersect(out, satisfying(o, d, z, ref));
        return out;
    }
    case Formula::OR: {
        Federation out;
        for (const Formula& o : f.operands) out = unite(out, satisfying(o, d, z, ref));
        return out;
    }
    default: return {z};
    }
}

// The clock part of f in state d when it is a conjunction (true: an empty
// list; false: nullopt); `convex` is cleared when it is not.
std::optional<std::vector<Constraint>> conjunction(const Formula& f, const Discrete& d,
                                                   const Reference& ref, bool negated, bool& convex)
{
    if (std::optional<bool> value = discreteValue(f, d, ref.n)) {
        if (*value != negated) return std::vector<Constraint>{};
        return std::nullopt;
    }
    switch (f.kind) {
    case Formula::NOT: return conjunction(f.operands[0], d, ref, !negated, convex);
    case Formula::CLOCK: {
        ClockAtom a = f.clock;
        if (negated) {
            static const Op flipped[] = {GE, GT, NE, LT, LE, EQ};
            a.op = flipped[a.op];
        }
        if (a.op == NE) {
            convex = false;
            return std::vector<Constraint>{};
        }
        return ref.constraints(a, Valuation{0, ref.n.k, 0, 0, ref.n.low, ref.n.high});
    }
    case Formula::AND:
    case Formula::OR: {
        bool all = (f.kind == Formula::AND) != negated;
        std::vector<std::vector<Constraint>> parts;
        bool anyTrue = false;
        for (const Formula& o : f.operands) {
            std::optional<std::vector<Constraint>> part = conjunction(o, d, ref, negated, convex);
            if (!part) {
                if (all) return std::nullopt;
                continue;
            }
            if (part->empty()) anyTrue = true;
            parts.push_back(*part);
        }
        if (all) {
            std::vector<Constraint> out;
            for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
            return out;
        }
        if (parts.empty()) return std::nullopt;
        if (anyTrue) return std::vector<Constraint>{};
        if (parts.size() > 1) convex = false;
        return parts.front();
    }
    default: convex = false; return std::vector<Constraint>{};
    }
}

// ---- Properties and their reference verdicts. ----

enum Kind { REACH, ALWAYS, POSSIBLY_ALWAYS, EVENTUALLY, LEADS_TO };

struct Property {
    Kind kind;
    Formula formula;     // E<> f, A[] f; E[] phi; A<> psi with phi = !psi; p --> q: p
    Formula target;      // --> : q
    Formula phi;         // liveness: the formula kept along the run
    bool found = false;  // the search finds what it looks for
    int shortest = -1;   // E<>, A[]: the fewest transitions to a finding
    bool holds = false;
    std::string text() const
    {
        switch (kind) {
        case REACH: return "E<> " + ::text(formula);
        case ALWAYS: return "A[] " + ::text(formula);
        case POSSIBLY_ALWAYS: return "E[] " + ::text(formula);
        case EVENTUALLY: return "A<> " + ::text(formula);
        default: return ::text(formula) + " --> " + ::text(target);
        }
    }
    bool liveness() const { return kind >= POSSIBLY_ALWAYS; }
    bool mentionsDeadlock() const { return text().find("deadlock") != std::string::npos; }
};

struct Model {
    Network n;
    Reference ref;
    Reference::Graph reachable;
    std::vector<int> depth;  // of every node: the fewest transitions to it
    explicit Model(const Network& network) : n(network), ref(n) {}
    Model(const Model&) = delete;
};

const size_t graphLimit = 2500;

// Builds the reachable zone graph; false when the network does not suit the
// cross-check (graph too large, an update out of range, an initial state
// outside its invariant).
bool build(Model& m)
{
    Reference::Keep all = [](const Discrete&) {
        return std::optional<std::vector<Constraint>>(std::vector<Constraint>{});
    };
    Discrete d = m.ref.initial();
    Zone zero(m.ref.dim);
    if (zero.intersection(m.ref.invariant(d)).empty()) return false;
    if (m.ref.start(m.reachable, all, d, zero) < 0) return false;
    m.ref.explore(m.reachable, all, graphLimit);
    if (m.reachable.tooLarge || m.reachable.outOfRange || m.reachable.unordered) return false;
    // Every node holds the valuations reached by its paths, so the fewest
    // transitions to a valuation are the depth of its node.
    m.depth.assign(m.reachable.nodes.size(), -1);
    m.depth[0] = 0;
    std::vector<int> queue{0};
    for (size_t k = 0; k < queue.size(); ++k)
        for (int j : m.reachable.next[queue[k]])
            if (m.depth[j] < 0) {
                m.depth[j] = m.depth[queue[k]] + 1;
                queue.push_back(j);
            }
    return true;
}

// Liveness: whether a maximal run keeping phi starts somewhere in `starts`
// (discrete state, zone), or nullopt when phi is not convex somewhere.
std::optional<bool> lasts(const Model& m, const Formula& phi,
                          const std::vector<std::pair<Discrete, Zone>>& starts)
{
    bool convex = true;
    Reference::Keep keep = [&](const Discrete& d) {
        return conjunction(phi, d, m.ref, false, convex);
    };
    Reference::Graph g;
    std::vector<int> roots;
    for (const auto& [d, z] : starts) {
        int i = m.ref.start(g, keep, d, z);
        if (i >= 0) roots.push_back(i);
    }
    m.ref.explore(g, keep, 4 * graphLimit);
    if (!convex || g.tooLarge) return std::nullopt;
    std::vector<bool> good = m.ref.lasting(g, keep);
    if (!convex) return std::nullopt;
    for (int i : roots)
        if (good[i]) return true;
    return false;
}

// Fills in the verdict; false when the reference cannot decide it.
bool decide(const Model& m, Property& p)
{
    const auto& nodes = m.reachable.nodes;
    switch (p.kind) {
    case REACH:
    case ALWAYS: {
        Formula sought = p.kind == REACH ? p.formula : negation(p.formula);
        p.found = false;
        for (size_t i = 0; i < nodes.size(); ++i) {
            if (empty(satisfying(sought, nodes[i].first, nodes[i].second, m.ref))) continue;
            p.found = true;
            if (p.shortest < 0 || m.depth[i] < p.shortest) p.shortest = m.depth[i];
        }
        p.holds = p.kind == REACH ? p.found : !p.found;
        return true;
    }
    case POSSIBLY_ALWAYS:
    case EVENTUALLY: {
        Discrete d = m.ref.initial();
        std::optional<bool> result = lasts(m, p.phi, {{d, Zone(m.ref.dim)}});
        if (!result) return false;
        p.found = *result;
        p.holds = p.kind == POSSIBLY_ALWAYS ? p.found : !p.found;
        return true;
    }
    default: {
        std::vector<std::pair<Discrete, Zone>> starts;
        for (const auto& [d, z] : nodes)
            for (const Zone& piece : satisfying(p.formula, d, z, m.ref))
                starts.push_back({d, piece});
        std::optional<bool> result = lasts(m, p.phi, starts);
        if (!result) return false;
        p.found = *result;
        p.holds = !p.found;
        return true;
    }
    }
}

// ---- Drawing formulas. ----

struct FormulaDrawer {
    Random& r;
    const Model& m;
    const Features& features;

    const Network& n() const { return m.n; }

    Formula location()
    {
        Formula f = atom(Formula::LOCATION);
        f.process = r.below(static_cast<int>(n().processes.size()));
        f.location = r.below(n().processes[f.process].locations);
        return f;
    }
    Formula integer()
    {
        Formula f = atom(Formula::INTEGER);
        if (n().parametersChange && r.chance(30)) {
            f.variable = r.below(static_cast<int>(n().processes.size()));
            f.value = r.below(5);
        } else {
            f.value = r.between(n().low, n().high);
        }
        f.op = static_cast<Op>(r.below(6));
        return f;
    }
    Formula clock(bool convexOnly)
    {
        Formula f = atom(Formula::CLOCK);
        f.clock.i = 1 + r.below(n().clocks);
        f.clock.j = 0;
        if (n().clocks > 1 && r.chance(25)) {
            f.clock.j = 1 + r.below(n().clocks - 1);
            if (f.clock.j >= f.clock.i) ++f.clock.j;
        }
        f.clock.op = static_cast<Op>(r.below(convexOnly ? 5 : 6));
        if (convexOnly && f.clock.op == EQ) f.clock.op = LE;
        f.clock.bound = constant(r.between(f.clock.j ? -2 : 0, 4));
        return f;
    }
    // The location of a reachable state, a part of it.
    Formula reachablePart()
    {
        const auto& nodes = m.reachable.nodes;
        const Discrete& d = nodes[r.below(static_cast<int>(nodes.size()))].first;
        std::vector<Formula> parts;
        for (size_t p = 0; p < n().processes.size(); ++p)
            if (r.chance(60)) {
                Formula f = atom(Formula::LOCATION);
                f.process = static_cast<int>(p);
                f.location = d[p];
                parts.push_back(f);
            }
        if (parts.empty() || r.chance(40)) {
            Formula f = atom(Formula::INTEGER);
            f.value = d[n().processes.size()];
            f.op = EQ;
            parts.push_back(f);
        }
        return parts.size() == 1 ? parts[0] : node(Formula::AND, parts);
    }
    Formula discrete()
    {
        switch (r.below(4)) {
        case 0: return location();
        case 1: return integer();
        case 2: return reachablePart();
        default: return node(r.chance(50) ? Formula::AND : Formula::OR, {location(), integer()});
        }
    }
    // Any state formula, with clocks and (when allowed) the deadlock
    // predicate.
    Formula any(bool deadlock, int depth = 2)
    {
        int choice = r.below(depth > 0 ? 8 : 5);
        switch (choice) {
        case 0:
        case 1: return discrete();
        case 2: return clock(false);
        case 3: return deadlock ? atom(Formula::DEADLOCK) : location();
        case 4: return reachablePart();
        case 5: return negation(any(deadlock, depth - 1));
        default:
            return node(r.chance(60) ? Formula::AND : Formula::OR,
                        {any(deadlock, depth - 1), any(deadlock, depth - 1)});
        }
    }
    // A formula whose clock part is a conjunction in every state.
    Formula convex()
    {
        switch (r.below(6)) {
        case 0: return negation(location());
        case 1: return node(Formula::AND, {discrete(), clock(true)});
        case 2: {
            Formula l = location();
            return node(Formula::OR, {node(Formula::AND, {l, clock(true)}),
                                      node(Formula::AND, {negation(l), discrete()})});
        }
        case 3:
            if (features.livenessEdges && r.chance(50)) {
                Formula split = atom(Formula::SPLIT);
                split.clock.i = 1 + r.below(n().clocks);
                split.value = r.below(4);
                return node(Formula::AND, {discrete(), split});
            }
            return negation(reachablePart());
        case 4: return node(Formula::OR, {location(), location()});
        default: return discrete();
        }
    }
};

std::vector<Property> properties(const Model& m, Random& r, const Features& features)
{
    FormulaDrawer draw{r, m, features};
    std::vector<Property> list;
    auto offer = [&](Property p) {
        if (decide(m, p)) list.push_back(p);
    };
    for (int i = 0; i < 2; ++i) {
        offer({REACH, draw.any(true), {}, {}});
        offer({ALWAYS, draw.any(true), {}, {}});
    }
    offer({REACH, atom(Formula::DEADLOCK), {}, {}});
    offer({ALWAYS, negation(atom(Formula::DEADLOCK)), {}, {}});
    // Without the liveness feature, no liveness checks on networks with
    // urgent edges (which compare no clocks).
    bool liveness = features.livenessEdges || !m.n.hasUrgentEdges();
    for (int i = 0; i < 2 && liveness; ++i) {
        Formula phi = draw.convex();
        offer({POSSIBLY_ALWAYS, phi, {}, phi});
        Formula keep = draw.convex();
        offer({EVENTUALLY, negationNormal(keep, true), {}, keep});
        Formula notQ = draw.convex();
        offer({LEADS_TO, draw.any(false, 1), negationNormal(notQ, true), notQ});
    }
    return list;
}

// ---- The server side. ----

struct Options {
    int order = 0, representation = 1, reduction = 1, trace = 0;
    bool reuse = false;
    int zoneFormat = 1;
    bool normalise = false, storeFlag = false;  // kept, read by nothing
    int extrapolation = 0;                      // the checker's normalisation mode, 0 automatic
    std::string lines() const
    {
        return "order " + std::to_string(order) + "\nrepresentation " +
               std::to_string(representation) + "\nreduction " + std::to_string(reduction) +
               "\ntrace " + std::to_string(trace) + "\nreuse " + (reuse ? "T" : "F") +
               "\nzoneFormat " + std::to_string(zoneFormat) + "\nnormalise " +
               (normalise ? "T" : "F") + "\nstoreFlag " + (storeFlag ? "T" : "F") + "\n.\n";
    }
    std::string text() const
    {
        return "order " + std::to_string(order) + " representation " +
               std::to_string(representation) + " reduction " + std::to_string(reduction) +
               " trace " + std::to_string(trace) + " reuse " + (reuse ? "T" : "F") +
               " zoneFormat " + std::to_string(zoneFormat) + " extrapolation " +
               std::to_string(extrapolation);
    }
};

Options drawOptions(Random& r, const Network& n)
{
    Options o;
    o.order = r.below(3);
    o.representation = r.below(4);
    o.reduction = r.below(3);
    o.trace = r.below(4);
    o.reuse = r.chance(50);
    o.zoneFormat = r.below(2);
    o.normalise = r.chance(50);
    o.storeFlag = r.chance(50);
    // Forced extrapolations: the difference normalisation and none at all
    // suit every network (these graphs are finite without one); the
    // per-clock bound extrapolations suit networks without difference
    // constraints.
    o.extrapolation = r.below(5);
    if ((o.extrapolation == 2 || o.extrapolation == 3) && n.hasDiagonal()) o.extrapolation = 1;
    o.representation = int(environmentNumber("KELVOR_CROSSCHECK_REPRESENTATION", o.representation));
    return o;
}

void setOptions(const Options& options)
{
    std::string answer = run(server::setOptions, options.lines()).output;
    ASSERT_EQ(answer, "ok\n.\n") << options.text();
    if (server::serverOptions().normalisationMode != options.extrapolation) {
        server::releaseModelChecker();
        server::serverOptions().normalisationMode = options.extrapolation;
    }
}

struct Outcome {
    std::string answer;
    std::string letter;  // empty: no verdict
    bool crashed = false, timedOut = false;
    std::string trace;  // the lines after the letter
};

Outcome parse(const std::string& answer)
{
    Outcome o;
    o.answer = answer;
    std::istringstream lines(answer);
    std::string ok, letter;
    std::getline(lines, ok);
    std::getline(lines, letter);
    if (ok != "ok") return o;
    o.letter = letter;
    std::getline(lines, o.trace, '\0');
    return o;
}

using server_test::checkAnswer;

// One check of the cross-check: a property under options.
struct CheckJob {
    const struct Property* property;
    Options options;
    Outcome outcome;
};

void writeAll(int fd, const std::string& text)
{
    const char* data = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t written = write(fd, data, left);
        if (written <= 0) return;
        data += written;
        left -= static_cast<size_t>(written);
    }
}

// Runs the checks in child processes, which may crash or run out of time
// without harm to this one: one child runs them in order and sends each
// answer as its length and text; when it dies or takes longer than
// `seconds` over one check, that check is marked so and a new child goes
// on with the next.
void checkInChildren(std::vector<CheckJob*>& jobs, int seconds, std::string (*runOne)(CheckJob&))
{
    size_t next = 0;
    while (next < jobs.size()) {
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0) return;
        std::cout.flush();
        std::cerr.flush();
        pid_t child = fork();
        if (child == 0) {
            close(pipeEnds[0]);
            for (size_t i = next; i < jobs.size(); ++i) {
                std::string answer = runOne(*jobs[i]);
                writeAll(pipeEnds[1], std::to_string(answer.size()) + "\n" + answer);
            }
            _exit(0);
        }
        close(pipeEnds[1]);
        std::string buffer;
        bool timedOut = false;
        bool ended = false;
        while (next < jobs.size() && !ended) {
            // A whole frame in the buffer: take it.
            size_t line = buffer.find('\n');
            if (line != std::string::npos) {
                size_t length = std::stoul(buffer.substr(0, line));
                if (buffer.size() >= line + 1 + length) {
                    jobs[next++]->outcome = parse(buffer.substr(line + 1, length));
                    buffer.erase(0, line + 1 + length);
                    continue;
                }
            }
            pollfd fd{pipeEnds[0], POLLIN, 0};
            if (poll(&fd, 1, seconds * 1000) <= 0) {
                timedOut = true;
                break;
            }
            char chunk[4096];
            ssize_t got = read(pipeEnds[0], chunk, sizeof chunk);
            if (got <= 0) ended = true;
            else buffer.append(chunk, static_cast<size_t>(got));
        }
        close(pipeEnds[0]);
        if (timedOut) kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        if (next < jobs.size()) {
            Outcome& o = jobs[next++]->outcome;
            o.timedOut = timedOut;
            o.crashed = !timedOut;
        }
    }
}

// ---- Replaying traces. ----

struct TraceState {
    std::vector<int> locations;
    std::vector<Constraint> zone;
    std::vector<int64_t> values;
    std::string text;  // as written, to be sent back
};

struct ParsedTrace {
    int steps = 0, loop = 0;
    std::vector<TraceState> states;
    std::vector<std::vector<std::pair<int, int>>> edges;  // per step: (process, edge number)
    std::string error;
};

ParsedTrace parseTrace(const std::string& text, size_t processes)
{
    ParsedTrace t;
    std::istringstream in(text);
    std::string line;
    std::string* copy = nullptr;  // the text of the state being read
    auto next = [&]() -> bool {
        if (!std::getline(in, line)) return false;
        if (copy != nullptr) *copy += line + "\n";
        return true;
    };
    auto readState = [&](TraceState& s) -> bool {
        copy = &s.text;
        for (size_t p = 0; p < processes; ++p) {
            if (!next()) return false;
            s.locations.push_back(std::stoi(line));
        }
        if (!next() || line != ".") return false;
        for (;;) {
            if (!next()) return false;
            if (line == ".") break;
            int i = std::stoi(line);
            if (!next()) return false;
            int j = std::stoi(line);
            if (!next()) return false;
            int64_t written = std::stoll(line);
            if (!next() || line != ".") return false;
            // Written: 2 * bound, plus 1 when strict.
            Bound b = (written & 1) != 0 ? written - 1 : written + 1;
            s.zone.push_back({i, j, b});
        }
        for (;;) {
            if (!next()) return false;
            if (line == ".") break;
            s.values.push_back(std::stoll(line));
        }
        copy = nullptr;
        return true;
    };
    if (!next()) {
        t.error = "no header";
        return t;
    }
    std::istringstream header(line);
    header >> t.steps >> t.loop;
    t.states.emplace_back();
    if (!readState(t.states.back())) {
        t.error = "bad first state";
        return t;
    }
    for (int s = 0; s < t.steps; ++s) {
        if (!next()) {
            t.error = "missing step";
            return t;
        }
        int count = std::stoi(line);
        std::vector<std::pair<int, int>> edges;
        for (int e = 0; e < count; ++e) {
            if (!next()) break;
            std::istringstream pair(line);
            int p = 0, number = 0;
            pair >> p >> number;
            edges.push_back({p, number - 1});
        }
        if (!next() || line != ".") {
            t.error = "bad edge list";
            return t;
        }
        t.edges.push_back(edges);
        t.states.emplace_back();
        if (!readState(t.states.back())) {
            t.error = "bad state";
            return t;
        }
    }
    if (!next() || line != ".") t.error = "no end";
    return t;
}

// The names of the integer variables of a state, in the order the server
// writes them, from its answer to the upload.
std::vector<std::string> integerNames(const std::string& upload)
{
    std::istringstream in(upload);
    std::string line;
    std::getline(in, line);  // ok
    std::getline(in, line);  // .
    std::getline(in, line);  // 1
    std::getline(in, line);  // names
    std::istringstream names(line);
    std::vector<std::string> list;
    std::string name;
    while (names >> name && name != ".") list.push_back(name);
    return list;
}

// The transitions getTransitions offers from a state the server wrote (its
// records "0"; a record "2", a transition whose target invariant cannot
// hold, is none), its answer kept; -1 when the answer cannot be read.
int transitionsOffered(const std::string& state, std::string& answer)
{
    answer = run(server::getTransitions, state).output;
    std::istringstream in(answer);
    std::string line;
    auto block = [&]() {
        while (std::getline(in, line))
            if (line == ".") return true;
        return false;
    };
    // Locations, constraints (a block each, an empty one last), values.
    auto skipState = [&]() {
        if (!block()) return false;
        for (;;) {
            if (!std::getline(in, line)) return false;
            if (line == ".") break;
            if (!block()) return false;
        }
        return block();
    };
    if (!std::getline(in, line) || line != "ok") return -1;
    int offered = 0;
    for (;;) {
        std::string kind;
        if (!std::getline(in, kind)) return -1;
        if (kind == ".") return offered;
        if (!skipState()) return -1;
        if (kind == "1") continue;
        if ((kind != "0" && kind != "2") || !std::getline(in, line) || !block()) return -1;
        if (kind == "2") continue;
        if (!skipState()) return -1;
        ++offered;
    }
}

struct Replay {
    const Model& m;
    const std::vector<std::string>& names;

    // The discrete state the trace state names, or an error.
    std::optional<Discrete> discrete(const TraceState& s, std::string& error) const
    {
        size_t count = m.n.processes.size();
        Discrete d(count * 2 + 1, 0);
        for (size_t p = 0; p < count; ++p) {
            if (s.locations[p] < 0 || s.locations[p] >= m.n.processes[p].locations) {
                error = "location out of range";
                return std::nullopt;
            }
            d[p] = s.locations[p];
        }
        d[count] = -1000;
        for (size_t p = 0; p < count; ++p) d[count + 1 + p] = m.n.processes[p].argument;
        for (size_t k = 0; k < names.size() && k < s.values.size(); ++k) {
            if (names[k] == "v") d[count] = static_cast<int>(s.values[k]);
            for (size_t p = 0; p < count; ++p)
                if (names[k] == processName(p) + ".c")
                    d[count + 1 + p] = static_cast<int>(s.values[k]);
        }
        return d;
    }

    Zone zone(const TraceState& s) const
    {
        Zone z(m.ref.dim);
        for (int i = 0; i < m.ref.dim; ++i)
            for (int j = 0; j < m.ref.dim; ++j)
                if (i != j) z.at(i, j) = i == 0 ? zeroWeak : unbounded;
        for (const Constraint& c : s.zone)
            if (c.i < m.ref.dim && c.j < m.ref.dim) z.constrain(c);
        return z;
    }

    // Checks the trace; answers an empty text when it is a run of the
    // network that meets the property, else what is wrong.
    std::string check(const ParsedTrace& t, const Property& p) const
    {
        if (!t.error.empty()) return "unreadable trace: " + t.error;
        if (t.loop > t.steps || t.steps < 0 || t.loop < 0) return "bad header";
        std::string error;
        std::vector<Discrete> ds;
        std::vector<Zone> zs;
        for (const TraceState& s : t.states) {
            std::optional<Discrete> d = discrete(s, error);
            if (!d) return error;
            ds.push_back(*d);
            zs.push_back(zone(s));
            if (zs.back().empty()) return "empty zone in state " + std::to_string(ds.size() - 1);
        }
        Reference::Keep all = [](const Discrete&) {
            return std::optional<std::vector<Constraint>>(std::vector<Constraint>{});
        };
        // The zones the states must lie in: the reference's successors (the
        // initial delay closure for the first state).
        Federation entered;
        // The first state lies in the initial delay closure.
        {
            Reference::Graph g;
            int i = m.ref.start(g, all, m.ref.initial(), Zone(m.ref.dim));
            if (i < 0 || g.nodes[i].first != ds[0]) return "first state is not initial";
            if (!zs[0].subsetOf(g.nodes[i].second)) return "first zone not initial";
            entered = {g.nodes[i].second};
        }
        for (int s = 0; s < t.steps; ++s) {
            bool matched = false;
            std::vector<Transition> all = m.ref.transitions(ds[s]);
            for (const Transition& tr : all) {
                if (tr.size() != t.edges[s].size()) continue;
                bool same = true;
                for (const Step& st : tr) {
                    bool in = false;
                    for (const auto& [process, number] : t.edges[s])
                        in = in || (process == st.process && number == st.edge);
                    same = same && in;
                }
                if (!same) continue;
                Reference::Effect eff = m.ref.effect(ds[s], tr);
                if (eff.target != ds[s + 1]) continue;
                // Under priorities the transition may be taken from several
                // pieces of the zone.
                Federation next;
                for (const Zone& piece : m.ref.enabled(ds[s], zs[s], tr, all)) {
                    Zone part = m.ref.successor(ds[s], piece, tr, eff, {});
                    if (!part.empty()) next.push_back(part);
                }
                if (!next.empty() && empty(subtract(Federation{zs[s + 1]}, next))) {
                    matched = true;
                    entered = next;
                    break;
                }
            }
            if (!matched)
                return "step " + std::to_string(s + 1) + " is no transition of the network";
        }
        size_t last = ds.size() - 1;
        auto meets = [&](const Formula& f, size_t i) {
            return !empty(satisfying(f, ds[i], zs[i], m.ref));
        };
        // The last state of a run that stays there for ever shows only where
        // the run ends: the valuations time passes through to get there lie
        // before it, in what the transition into it reached.
        auto metBefore = [&](const Formula& f) {
            Zone past = zs[last];
            past.down();
            for (const Zone& part : intersect(entered, Federation{past}))
                if (!empty(satisfying(f, ds[last], part, m.ref))) return true;
            return false;
        };
        switch (p.kind) {
        case REACH:
            if (!meets(p.formula, last)) return "last state does not meet the formula";
            return "";
        case ALWAYS:
            if (!meets(negation(p.formula), last)) return "last state meets the invariant";
            return "";
        default: {
            size_t first = 0;
            if (p.kind == LEADS_TO) {
                // The run of !q starts at a state in p.
                bool any = false;
                for (size_t i = 0; i <= last && !any; ++i) {
                    Formula start = node(Formula::AND, {p.formula, p.phi});
                    if (meets(start, i) || (i == last && t.loop == 0 && metBefore(start))) {
                        bool rest = true;
                        for (size_t k = i; k <= last; ++k) rest = rest && meets(p.phi, k);
                        if (rest) {
                            any = true;
                            first = i;
                        }
                    }
                }
                if (!any) return "no state in p from which the trace keeps !q";
            }
            for (size_t i = first; i <= last; ++i)
                if (!meets(p.phi, i)) return "state " + std::to_string(i) + " leaves the formula";
            if (t.loop > 0) {
                if (ds[last] != ds[last - t.loop]) return "the loop does not close";
                return "";
            }
            bool convex = true;
            std::optional<std::vector<Constraint>> keep =
                conjunction(p.phi, ds[last], m.ref, false, convex);
            if (!keep) return "last state outside the formula";
            // The last state is where the run ends, every valuation of it:
            // a dead end (no transition ever, no delay out of the formula)
            // or a state in which time passes for ever.
            Zone z = zs[last];
            bool diverges = m.ref.timePasses(ds[last]) && z.timeDiverges();
            if (diverges) return "";
            if (!empty(subtract(Federation{z}, m.ref.deadEnds(ds[last], z, *keep)))) {
                if (!m.ref.deadEnds(ds[last], z, *keep).empty())
                    return "the last state holds valuations that are no dead end";
                return "the run neither loops nor ends in a dead end or endless delay";
            }
            // The server's own listing agrees: nothing leaves a dead end.
            std::string listing;
            int offered = transitionsOffered(t.states[last].text, listing);
            if (offered != 0)
                return "getTransitions of the dead end answers " + std::to_string(offered) +
                       " transitions:\n" + listing;
            return "";
        }
        }
    }
};

// ---- The cross-check. ----

struct Disagreement {
    std::string what;
};

struct Tally {
    int networks = 0, prioritised = 0, checks = 0, found = 0, traces = 0;
    int kindChecks[5] = {}, kindFound[5] = {};
    std::vector<std::string> disagreements;
};

// What a check may answer under the options. The under-approximation
// cannot tell that nothing was found, the over-approximation that a finding
// is real. An inexact abstraction (difference constraints with non-zero
// clock assignments, or a per-clock extrapolation forced where it is not
// sound) turns a finding into "M" without a trace, and is refused with the
// under-approximation. A difference constraint whose bound ranges too wide
// for its cuts to be recorded makes every finding "M" as well, without
// refusal. Difference constraints of the property count with
// those of the network, and stay counted while a build is kept, so some
// answers are allowed either way.
struct Expected {
    std::string letters;
    bool refusal = false, refusalAllowed = false;
    bool trace = false, traceAllowed = false;
};

Expected expected(const Property& p, const Options& o, bool diagonalSure, bool diagonalMaybe,
                  bool nonZero, bool omitted)
{
    bool lu = (p.kind == REACH || p.kind == ALWAYS) && !p.mentionsDeadlock();
    auto inexact = [&](bool diagonal) {
        return (diagonal && nonZero) || (o.extrapolation == 3 && !lu) ||
               ((o.extrapolation == 2 || o.extrapolation == 3) && diagonal);
    };
    bool sure = inexact(diagonalSure), maybe = inexact(diagonalMaybe);
    Expected e;
    std::string letter = p.holds ? "T" : "F";
    e.refusal = o.representation == 2 && sure;
    e.refusalAllowed = o.representation == 2 && maybe;
    if (o.representation == 2 && !p.found) e.letters = "M";
    else if (p.found && (o.representation == 3 || sure || omitted)) e.letters = "M";
    else if (p.found && maybe) e.letters = letter + "M";
    // An inexact abstraction over-approximates too: what it finds may be
    // spurious.
    else if (o.representation == 3 || maybe || omitted) e.letters = letter + "M";
    else e.letters = letter;
    e.trace = o.trace != 0 && p.found && o.representation != 3 && !maybe && !omitted;
    e.traceAllowed = o.trace != 0 && p.found && o.representation != 3 && !sure && !omitted;
    return e;
}

void crosscheckNetwork(uint64_t seed, const Features& features, bool thorough, Tally& tally)
{
    Random r(seed);
    std::unique_ptr<Model> m;
    for (int attempt = 0; attempt < 50; ++attempt) {
        Network n;
        Generator{r, features, n}.generate();
        m = std::make_unique<Model>(n);
        if (build(*m)) break;
        m.reset();
    }
    if (!m) return;
    ++tally.networks;
    tally.prioritised += m->ref.prioritised;
    std::vector<Property> list = properties(*m, r, features);
    std::vector<Options> settings{Options{}};
    settings[0].reuse = true;
    settings.push_back(drawOptions(r, m->n));
    // Every build starts the diagram package afresh, which dominates these
    // small checks: the fast slice uses two settings.
    Options third = drawOptions(r, m->n);
    if (thorough) settings.push_back(third);

    setOptions(settings.front());
    std::string model = xml(m->n);
    std::string upload = run(server::newXMLSystem2, model + "\n.\n").output;
    if (m->n.beyondZoneRange) {
        if (upload.substr(0, 7) == "ok\n.\n1\n")
            tally.disagreements.push_back("seed " + std::to_string(seed) +
                                          ": a bound beyond the zone's range accepted\n" + model);
        return;
    }
    if (upload.substr(0, 7) != "ok\n.\n1\n") {
        tally.disagreements.push_back("seed " + std::to_string(seed) + ": upload refused\n" +
                                      upload + model);
        return;
    }
    std::vector<std::string> names = integerNames(upload);
    Replay replay{*m, names};
    bool diagonal = m->n.hasDiagonal();
    bool nonZero = false;
    for (const ProcessSpec& spec : m->n.processes)
        for (const EdgeSpec& e : spec.edges)
            for (const Assignment& a : e.clocks)
                nonZero = nonZero || a.value.kind != Expr::CONSTANT || a.value.value != 0;

    std::vector<CheckJob> jobs;
    for (size_t setting = 0; setting < settings.size(); ++setting) {
        for (const Property& p : list) {
            Options used = settings[setting];
            // Without the fastest feature, the trace kind 1 stands in for the
            // fastest trace on liveness kinds and deadlock properties.
            bool runaway = used.trace == 3 && (p.liveness() || p.mentionsDeadlock());
            if (runaway && !features.fastestLiveness) used.trace = 1;
            // The elapsed-time clock of the fastest trace grows for ever
            // without any extrapolation, and a full search never ends. The
            // difference normalisation keeps one constant per clock, so that
            // clock, whose lower bound must stay exact, is not extrapolated
            // either (seed 10083 of a run by hand: E<> deadlock never ends);
            // the checker chooses it only where it refuses the fastest trace.
            if (used.trace == 3 && (used.extrapolation == 4 || used.extrapolation == 1))
                used.extrapolation = 0;
            // Without the fastest feature, the per-clock upper bounds are not
            // forced with it either.
            if (used.trace == 3 && used.extrapolation == 2 && !features.fastestLiveness)
                used.extrapolation = 0;
            jobs.push_back({&p, used, {}});
        }
    }
    bool verbose = environmentSet("KELVOR_CROSSCHECK_VERBOSE");
    if (verbose) std::cout << "seed " << seed << "\n" << model << "\n";
    auto runOne = [](CheckJob& job) {
        setOptions(job.options);
        if (!environmentSet("KELVOR_CROSSCHECK_VERBOSE")) return checkAnswer(job.property->text());
        std::cout << job.options.text() << "\n" << job.property->text() << std::endl;
        auto begin = std::chrono::steady_clock::now();
        std::string answer = checkAnswer(job.property->text());
        std::chrono::duration<double> spent = std::chrono::steady_clock::now() - begin;
        std::cout << "  " << spent.count() << " s: " << answer.substr(0, answer.find('\n', 3))
                  << std::endl;
        return answer;
    };
    // The searches that once crashed or never ended (liveness checks and
    // fastest traces) run in child processes, after the others.
    std::vector<CheckJob*> children;
    for (CheckJob& job : jobs) {
        if (job.property->liveness() || job.options.trace == 3) children.push_back(&job);
        else job.outcome = parse(runOne(job));
    }
    checkInChildren(children, 30, runOne);

    bool diagonalSeen = diagonal;
    for (const Property& p : list)
        diagonalSeen = diagonalSeen || p.text().find(" - x") != std::string::npos;
    for (const CheckJob& job : jobs) {
        const Property& p = *job.property;
        const Options& used = job.options;
        const Outcome& o = job.outcome;
        ++tally.checks;
        tally.found += p.found;
        ++tally.kindChecks[p.kind];
        tally.kindFound[p.kind] += p.found;
        std::string where =
            "seed " + std::to_string(seed) + "\n" + used.text() + "\n" + p.text() + "\n";
        auto report = [&](const std::string& what) {
            tally.disagreements.push_back(where + what + "\nanswer:\n" + o.answer + "model:\n" +
                                          model);
        };
        if (o.crashed) {
            report("the check crashed");
            continue;
        }
        if (o.timedOut) {
            report("the check did not end");
            continue;
        }
        bool diagonalHere = diagonal || p.text().find(" - x") != std::string::npos;
        Expected want =
            expected(p, used, diagonalHere, diagonalSeen, nonZero, m->n.omitsDifferences());
        // The fastest trace is refused on networks with difference
        // constraints.
        if (used.trace == 3 && diagonalSeen && o.letter.empty() &&
            o.answer.find("difference constraints") != std::string::npos)
            continue;
        if (want.refusalAllowed && o.letter.empty() &&
            o.answer.find("Cannot use under-approximation") != std::string::npos)
            continue;
        if (want.refusal) {
            report("expected the refusal of the under-approximation");
            continue;
        }
        if (o.letter.empty() || want.letters.find(o.letter) == std::string::npos) {
            report("expected one of " + want.letters);
            continue;
        }
        bool hasTrace = o.trace != "-1 0 \n" && !o.trace.empty();
        if (want.trace && !hasTrace && o.letter != "M") {
            report("a finding without its trace");
            continue;
        }
        if (hasTrace && (!want.traceAllowed || o.letter == "M")) {
            report("a trace where none is due");
            continue;
        }
        if (hasTrace) {
            ++tally.traces;
            ParsedTrace trace = parseTrace(o.trace, m->n.processes.size());
            std::string wrong = replay.check(trace, p);
            if (!wrong.empty()) report("trace: " + wrong);
            else if (used.trace == 2 && p.shortest >= 0 && trace.steps != p.shortest)
                report("the shortest trace has " + std::to_string(trace.steps) +
                       " steps, the fewest are " + std::to_string(p.shortest));
        }
    }
}

class PropertyCrosscheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        server::serverOptions() = ServerOptions();
        // Bit-state hashing with a table of 2^20 bits: no collision is to be
        // expected among a few thousand states.
        server::serverOptions().passedListSize = 1 << 20;
    }
    void TearDown() override
    {
        setOptions(Options{});
        server::serverOptions() = ServerOptions();
    }
};

constexpr long fastSlice = testsupport::addressSanitizer ? 4 : 30;

TEST_F(PropertyCrosscheck, EveryKindAgreesWithTheZoneGraphReference)
{
    Features features = drawnFeatures();
    long networks = environmentNumber("KELVOR_CROSSCHECK_NETWORKS", fastSlice);
    long first = environmentNumber("KELVOR_CROSSCHECK_FIRST", 1);
    bool reportOnly = environmentSet("KELVOR_CROSSCHECK_REPORT");
    // Runs by hand check under three settings.
    bool thorough = reportOnly || environmentSet("KELVOR_CROSSCHECK_NETWORKS");
    Tally tally;
    for (long seed = first; seed < first + networks; ++seed) {
        size_t before = tally.disagreements.size();
        crosscheckNetwork(static_cast<uint64_t>(seed), features, thorough, tally);
        if (reportOnly) {
            for (size_t i = before; i < tally.disagreements.size(); ++i)
                std::cout << "DISAGREEMENT " << tally.disagreements[i] << "\n====\n";
        } else if (tally.disagreements.size() > before) {
            break;
        }
    }
    std::cout << tally.networks << " networks (" << tally.prioritised << " with priorities), "
              << tally.checks << " checks, " << tally.found << " findings, " << tally.traces
              << " traces replayed, " << tally.disagreements.size() << " disagreements\n";
    const char* const kinds[] = {"E<>", "A[]", "E[]", "A<>", "-->"};
    for (int k = 0; k < 5; ++k)
        std::cout << kinds[k] << ": " << tally.kindFound[k] << " findings in "
                  << tally.kindChecks[k] << " checks\n";
    if (!reportOnly) {
        EXPECT_TRUE(tally.disagreements.empty()) << tally.disagreements.front();
        EXPECT_GT(tally.networks, networks * 9 / 10);
        EXPECT_GT(tally.found, tally.checks / 4);
        EXPECT_LT(tally.found, tally.checks * 3 / 4);
    }
}

}  // namespace
