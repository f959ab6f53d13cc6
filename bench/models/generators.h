// Generators of the classic scalable timed-automata benchmarks as XML model
// documents, each with the properties the benchmarks check:
//
//   fischer(n)    Fischer's mutual exclusion protocol: n processes share the
//                 variable id; a process writes its number within k time
//                 units of seeing id free and enters when id still holds it
//                 after more than k.
//   csmacd(n)     CSMA/CD: n stations on one bus; a station that starts
//                 within sigma of another collides, the bus broadcasts the
//                 collision and the stations retry within 2 sigma.
//   fddi(n)       an FDDI-like token ring: the ring hands the token to the
//                 stations in turn; a station transmits synchronously for SA
//                 time units, asynchronously while its token rotation timer
//                 is below TTRT, and passes the token on.
//   fddiClassic(n) the classic FDDI token ring: n stations with a token
//                 rotation timer each and two message kinds A and B taken in
//                 turn; a station holds the token for SA in synchronous mode,
//                 then in asynchronous mode while its rotation time allows,
//                 and a ring process passes the token on after TD.
//   trainGate(n)  the train-gate controller: n trains approach a bridge; a
//                 controller keeps a queue of the trains it stopped and lets
//                 them go one at a time.
//   dining(n)     timed dining philosophers: n philosophers and n forks; a
//                 philosopher takes its left fork, gives it back when it
//                 cannot take the right one within TIMEOUT, else eats for EAT
//                 and gives both back.
//   critical(n)   a critical-region protocol: a counter hands the turn to
//                 the n processes in a cycle; a requesting process enters
//                 the region on its turn while the region is free, which
//                 stops the counter until it leaves, and gives up a request
//                 that waited too long.
//   diffChain(n)  a chain of clock differences: one process resets the
//                 clocks c[0] .. c[n-1] one by one on its way through the
//                 locations L0 .. L(n-1) and into Wt (no guards), whose
//                 invariant bounds every difference c[i] - c[j] (i < j) by
//                 50 + j - i: n (n - 1) / 2 recorded differences.
//   diffChainOpen(n) the same, but c[0] is never reset and c[k] is reset
//                 on the way into Lk, so that in L(n-1) every clock is
//                 active and the zone lies on both sides of every recorded
//                 difference; c[n-1] is compared with no constant of its
//                 own (it stands only on the right of the differences).
//
// Header only and free of the engine, so that the benchmark program, the
// example and the scripts all take their models from one place.
#ifndef KELVOR_BENCH_MODELS_GENERATORS_H
#define KELVOR_BENCH_MODELS_GENERATORS_H

#include <string>
#include <vector>

namespace benchmodels {

struct Query {
    std::string text;
    char verdict;  // the expected letter of an exact check
};

struct Model {
    std::string xml;
    std::vector<Query> queries;
};

// Text for an XML element: "<", ">" and "&" escaped.
inline std::string escape(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '&') out += "&amp;";
        else out += c;
    }
    return out;
}

// Builds one template: locations (name, invariant, urgency) and transitions.
class Template {
public:
    Template(std::string name, std::string parameter = "", std::string declaration = "")
        : name(std::move(name)), parameter(std::move(parameter)),
          declaration(std::move(declaration))
    {}
    // kind: "" plain, "urgent" or "committed".
    Template& location(const std::string& id, const std::string& invariant = "",
                       const std::string& kind = "")
    {
        body += "<location id=\"" + id + "\"><name>" + id + "</name>";
        if (!invariant.empty())
            body += "<label kind=\"invariant\">" + escape(invariant) + "</label>";
        if (!kind.empty()) body += "<" + kind + "/>";
        body += "</location>";
        if (init.empty()) init = id;
        return *this;
    }
    Template& edge(const std::string& from, const std::string& to, const std::string& guard,
                   const std::string& sync = "", const std::string& assign = "",
                   const std::string& select = "")
    {
        transitions += "<transition><source ref=\"" + from + "\"/><target ref=\"" + to + "\"/>";
        if (!select.empty()) transitions += "<label kind=\"select\">" + escape(select) + "</label>";
        if (!guard.empty()) transitions += "<label kind=\"guard\">" + escape(guard) + "</label>";
        if (!sync.empty())
            transitions += "<label kind=\"synchronisation\">" + escape(sync) + "</label>";
        if (!assign.empty())
            transitions += "<label kind=\"assignment\">" + escape(assign) + "</label>";
        transitions += "</transition>";
        return *this;
    }
    std::string xml() const
    {
        std::string out = "<template><name>" + name + "</name>";
        if (!parameter.empty()) out += "<parameter>" + escape(parameter) + "</parameter>";
        if (!declaration.empty()) out += "<declaration>" + escape(declaration) + "</declaration>";
        return out + body + "<init ref=\"" + init + "\"/>" + transitions + "</template>";
    }

private:
    std::string name, parameter, declaration, body, init, transitions;
};

inline std::string document(const std::string& declaration, const std::vector<Template>& templates,
                            const std::string& instantiation, const std::string& system)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>" +
                      escape(declaration) + "</declaration>";
    for (const Template& t : templates) out += t.xml();
    return out + "<instantiation>" + escape(instantiation) + "</instantiation><system>" +
           escape(system) + "</system></nta>\n";
}

// "P1, P2, ..., Pn" and "P1 = T(1); ..." for the instances 1..n of a template.
inline std::string instanceList(const std::string& prefix, int n)
{
    std::string out;
    for (int i = 1; i <= n; ++i) out += (i > 1 ? ", " : "") + prefix + std::to_string(i);
    return out;
}

inline std::string instances(const std::string& prefix, const std::string& templ, int n,
                             int first = 1)
{
    std::string out;
    for (int i = 1; i <= n; ++i) {
        out += prefix + std::to_string(i) + " = " + templ + "(" + std::to_string(i - 1 + first) +
               ");\n";
    }
    return out;
}

inline Model fischer(int n)
{
    Template p("P", "const int pid", "clock x;");
    p.location("A").location("req", "x <= k").location("wait").location("cs");
    p.edge("A", "req", "id == 0", "", "x = 0");
    p.edge("req", "wait", "x <= k", "", "x = 0, id = pid");
    p.edge("wait", "req", "id == 0", "", "x = 0");
    p.edge("wait", "cs", "x > k && id == pid");
    p.edge("cs", "A", "", "", "id = 0");
    Model model;
    model.xml = document("const int k = 2; int id;", {p}, instances("P", "P", n),
                         "system " + instanceList("P", n) + ";");
    model.queries = {{"A[] not (P1.cs && P2.cs)", 'T'},
                     {"E<> P1.cs", 'T'},
                     {"E<> P1.cs && P2.cs", 'F'},
                     {"P1.req --> P1.cs", 'F'}};
    return model;
}

inline Model csmacd(int n)
{
    Template bus("Bus", "", "clock y;");
    bus.location("Idle").location("Active").location("Collision", "y < sigma");
    bus.edge("Idle", "Active", "", "begin?", "y = 0");
    bus.edge("Active", "Idle", "", "end?", "y = 0");
    bus.edge("Active", "Active", "y >= sigma", "busy!");
    bus.edge("Active", "Collision", "y < sigma", "begin?", "y = 0");
    bus.edge("Collision", "Idle", "y < sigma", "cd!", "y = 0");
    Template station("Station", "", "clock x;");
    station.location("Wait").location("Start", "x <= lambda").location("Retry", "x < 2 * sigma");
    station.edge("Wait", "Start", "", "begin!", "x = 0");
    station.edge("Wait", "Retry", "", "cd?", "x = 0");
    station.edge("Wait", "Retry", "", "busy?", "x = 0");
    station.edge("Start", "Wait", "x == lambda", "end!", "x = 0");
    station.edge("Start", "Retry", "", "cd?", "x = 0");
    station.edge("Retry", "Start", "x < 2 * sigma", "begin!", "x = 0");
    station.edge("Retry", "Retry", "", "cd?", "x = 0");
    station.edge("Retry", "Retry", "", "busy?", "x = 0");
    Model model;
    std::string system = "system Bus";
    for (int i = 1; i <= n; ++i) system += ", S" + std::to_string(i);
    std::string inst;
    for (int i = 1; i <= n; ++i) inst += "S" + std::to_string(i) + " = Station();\n";
    model.xml = document("const int lambda = 808; const int sigma = 26;\n"
                         "chan begin, end, busy; broadcast chan cd;",
                         {bus, station}, inst, system + ";");
    model.queries = {{"A[] not (S1.Start && S2.Start && S1.x >= sigma && S2.x >= sigma)", 'T'},
                     {"E<> Bus.Collision", 'T'},
                     {"E<> S1.Start && S2.Start && S1.x >= 2 * sigma", 'F'},
                     {"A[] not deadlock", 'T'}};
    return model;
}

inline Model fddi(int n)
{
    Template station("Station", "const int id", "clock x, trt;");
    station.location("Idle")
        .location("Sync", "x <= SA")
        .location("Async", "trt <= TTRT")
        .location("Pass", "", "committed");
    station.edge("Idle", "Sync", "", "take[id]?", "x = 0");
    station.edge("Sync", "Async", "x == SA && trt < TTRT");
    station.edge("Sync", "Pass", "x == SA && trt >= TTRT");
    station.edge("Async", "Pass", "");
    station.edge("Pass", "Idle", "", "pass[id]!", "trt = 0");
    Template ring("Ring", "", "clock y;");
    for (int i = 0; i < n; ++i) ring.location("R" + std::to_string(i), "y <= td");
    for (int i = 0; i < n; ++i) ring.location("W" + std::to_string(i));
    for (int i = 0; i < n; ++i) {
        std::string s = std::to_string(i);
        ring.edge("R" + s, "W" + s, "", "take[" + s + "]!");
        ring.edge("W" + s, "R" + std::to_string((i + 1) % n), "", "pass[" + s + "]?", "y = 0");
    }
    Model model;
    model.xml = document("const int N = " + std::to_string(n) +
                             "; const int SA = 20; const int TTRT = " + std::to_string(50 * n) +
                             "; const int td = 1;\nchan take[N], pass[N];",
                         {station, ring}, instances("S", "Station", n, 0),
                         "system Ring, " + instanceList("S", n) + ";");
    model.queries = {{"A[] not (S1.Async && S2.Async)", 'T'},
                     {"E<> S1.Async", 'T'},
                     {"E<> S1.Sync && S2.Sync", 'F'},
                     {"A<> S2.Sync", 'T'}};
    return model;
}

// The classic FDDI token ring. A station keeps one rotation clock per
// message kind (xA, xB): the clock of the kind it is about to serve was
// reset when the token last arrived for the other kind, so at an arrival it
// reads the token's rotation time while the other clock starts timing the
// next rotation. A token that arrives early (rotation time below TTRT) is
// used synchronously for SA (trt reset at the arrival) and then
// asynchronously while the rotation clock stays within TTRT + SA (the
// station may release it earlier); a late token is used synchronously only. Either way the station releases it and
// the next arrival serves the other kind. Per kind: idle, synchronous with
// asynchronous to follow, synchronous only, asynchronous (q0-q3 for A,
// q4-q7 for B). The ring hands the token to the next station TD after the
// release.
inline Model fddiClassic(int n)
{
    Template station("Station", "const int id", "clock trt, xA, xB;");
    station.location("q0")
        .location("q1", "trt <= SA")
        .location("q2", "trt <= SA")
        .location("q3", "xA <= TTRT + SA")
        .location("q4")
        .location("q5", "trt <= SA")
        .location("q6", "trt <= SA")
        .location("q7", "xB <= TTRT + SA");
    const char* kinds[2][5] = {{"q0", "q1", "q2", "q3", "xA"}, {"q4", "q5", "q6", "q7", "xB"}};
    for (int k = 0; k < 2; ++k) {
        const char* const* q = kinds[k];
        const std::string clock = q[4], other = kinds[1 - k][4], next = kinds[1 - k][0];
        station.edge(q[0], q[1], clock + " < TTRT", "TT[id]?", "trt = 0, " + other + " = 0");
        station.edge(q[0], q[2], clock + " >= TTRT", "TT[id]?", "trt = 0, " + other + " = 0");
        station.edge(q[1], q[3], "trt == SA");
        station.edge(q[2], next, "trt == SA", "RT[id]!");
        station.edge(q[3], next, "", "RT[id]!");
    }
    Template ring("Ring", "", "clock y;");
    for (int i = 0; i < n; ++i) ring.location("R" + std::to_string(i), "y <= TD");
    for (int i = 0; i < n; ++i) ring.location("W" + std::to_string(i));
    for (int i = 0; i < n; ++i) {
        std::string s = std::to_string(i);
        ring.edge("R" + s, "W" + s, "y >= TD", "TT[" + s + "]!");
        ring.edge("W" + s, "R" + std::to_string((i + 1) % n), "", "RT[" + s + "]?", "y = 0");
    }
    // A station holds the token unless it is idle (q0 or q4).
    auto holding = [](int i) {
        const std::string s = "S" + std::to_string(i);
        return "!" + s + ".q0 && !" + s + ".q4";
    };
    Model model;
    model.xml = document("const int N = " + std::to_string(n) +
                             "; const int SA = 20; const int TTRT = " + std::to_string(50 * n) +
                             "; const int TD = 0;\nchan TT[N], RT[N];",
                         {station, ring}, instances("S", "Station", n, 0),
                         "system Ring, " + instanceList("S", n) + ";");
    model.queries = {{"A[] not (" + holding(1) + " && " + holding(2) + ")", 'T'},
                     {"E<> S1.q3", 'T'},
                     {"E<> S1.q7 && S2.q7", 'F'},
                     {"A[] not deadlock", 'T'}};
    return model;
}

inline Model trainGate(int n)
{
    Template train("Train", "const id_t id", "clock x;");
    train.location("Safe")
        .location("Appr", "x <= 20")
        .location("Stop")
        .location("Start", "x <= 15")
        .location("Cross", "x <= 5");
    train.edge("Safe", "Appr", "", "appr[id]!", "x = 0");
    train.edge("Appr", "Cross", "x >= 10", "", "x = 0");
    train.edge("Appr", "Stop", "x <= 10", "stop[id]?");
    train.edge("Stop", "Start", "", "go[id]?", "x = 0");
    train.edge("Start", "Cross", "x >= 7", "", "x = 0");
    train.edge("Cross", "Safe", "x >= 3", "leave[id]!");
    Template gate(
        "Gate", "",
        "id_t list[N + 1]; int[0, N] len;\n"
        "void enqueue(id_t element) { list[len] = element; len = len + 1; }\n"
        "void dequeue() { int i = 0; len = len - 1; while (i < len) { list[i] = list[i + 1]; "
        "i = i + 1; } list[i] = 0; }\n"
        "id_t front() { return list[0]; }\n"
        "id_t tail() { return list[len - 1]; }\n");
    gate.location("Free").location("Occ").location("Stopping", "", "committed");
    gate.edge("Free", "Occ", "len > 0", "go[front()]!");
    gate.edge("Free", "Occ", "len == 0", "appr[e]?", "enqueue(e)", "e : id_t");
    gate.edge("Occ", "Stopping", "", "appr[e]?", "enqueue(e)", "e : id_t");
    gate.edge("Stopping", "Occ", "", "stop[tail()]!");
    gate.edge("Occ", "Free", "e == front()", "leave[e]?", "dequeue()", "e : id_t");
    Model model;
    model.xml = document("const int N = " + std::to_string(n) +
                             ";\ntypedef int[0, N - 1] id_t;\n"
                             "chan appr[N], stop[N], leave[N]; urgent chan go[N];",
                         {train, gate}, instances("T", "Train", n, 0),
                         "system Gate, " + instanceList("T", n) + ";");
    model.queries = {{"A[] not (T1.Cross && T2.Cross)", 'T'},
                     {"E<> T1.Cross", 'T'},
                     {"A[] Gate.len <= N", 'T'},
                     {"T1.Appr --> T1.Cross", 'T'}};
    return model;
}

inline Model dining(int n)
{
    Template fork("Fork", "const id_t id");
    fork.location("Free").location("Taken");
    fork.edge("Free", "Taken", "", "take[id]?");
    fork.edge("Taken", "Free", "", "release[id]?");
    Template philosopher("Philosopher", "const id_t id", "clock x;");
    philosopher.location("Think")
        .location("HasLeft", "x <= TIMEOUT")
        .location("Eat", "x <= EAT")
        .location("Leave", "", "committed");
    philosopher.edge("Think", "HasLeft", "", "take[id]!", "x = 0");
    philosopher.edge("HasLeft", "Think", "x == TIMEOUT", "release[id]!");
    philosopher.edge("HasLeft", "Eat", "", "take[(id + 1) % N]!", "x = 0");
    philosopher.edge("Eat", "Leave", "x == EAT", "release[id]!");
    philosopher.edge("Leave", "Think", "", "release[(id + 1) % N]!");
    Model model;
    model.xml = document("const int N = " + std::to_string(n) +
                             ";\nconst int TIMEOUT = 3; const int EAT = 10;\n"
                             "typedef int[0, N - 1] id_t;\nchan take[N], release[N];",
                         {fork, philosopher},
                         instances("P", "Philosopher", n, 0) + instances("F", "Fork", n, 0),
                         "system " + instanceList("P", n) + ", " + instanceList("F", n) + ";");
    model.queries = {{"A[] not (P1.Eat && P2.Eat)", 'T'},
                     {"E<> P1.Eat", 'T'},
                     {"E<> P1.Eat && P2.Eat", 'F'},
                     {"A[] not deadlock", 'T'}};
    return model;
}

inline Model critical(int n)
{
    Template counter("Counter", "", "clock z;");
    counter.location("Turn", "z <= 2").location("Held");
    counter.edge("Turn", "Turn", "z >= 1", "", "turn = turn % N + 1, z = 0");
    counter.edge("Turn", "Held", "", "enter?");
    counter.edge("Held", "Turn", "", "exit?", "z = 0");
    Template process("Process", "const int pid", "clock x;");
    process.location("Idle").location("Req", "x <= 4").location("CS", "x <= 3");
    process.edge("Idle", "Req", "", "", "x = 0");
    process.edge("Req", "CS", "turn == pid && x >= 1", "enter!", "x = 0");
    process.edge("Req", "Idle", "x >= 3");
    process.edge("CS", "Idle", "x >= 1", "exit!");
    Model model;
    model.xml = document("const int N = " + std::to_string(n) +
                             ";\nint[1, N] turn = 1;\nchan enter, exit;",
                         {counter, process}, instances("P", "Process", n),
                         "system Counter, " + instanceList("P", n) + ";");
    model.queries = {{"A[] not (P1.CS && P2.CS)", 'T'},
                     {"E<> P1.CS", 'T'},
                     {"E<> P1.CS && P2.CS", 'F'},
                     {"A[] not deadlock", 'T'}};
    return model;
}

inline Model diffChain(int n, bool open = false)
{
    Template p("P");
    std::string invariant;
    for (int i = 0; i < n; ++i) {
        for (int j = i + 1; j < n; ++j) {
            invariant += std::string(invariant.empty() ? "" : " && ") + "c[" + std::to_string(i) +
                         "] - c[" + std::to_string(j) + "] <= " + std::to_string(50 + j - i);
        }
    }
    for (int k = 0; k < n; ++k) p.location("L" + std::to_string(k));
    p.location("Wt", invariant);
    // Edge k leaves L(k-1); the last one enters Wt.
    for (int k = 1; k <= n; ++k) {
        const std::string target = k < n ? "L" + std::to_string(k) : "Wt";
        const int reset = open ? k : k - 1;
        p.edge("L" + std::to_string(k - 1), target, "", "",
               reset < n ? "c[" + std::to_string(reset) + "] = 0" : "");
    }
    Model model;
    model.xml = document("clock c[" + std::to_string(n) + "];", {p}, "", "system P;");
    const std::string last = "P.L" + std::to_string(n - 1);
    model.queries = {{"E<> " + last, 'T'}, {"E<> P.Wt", 'T'}, {"A[] not P.Wt", 'F'}};
    return model;
}

// The model of a family by name ("fischer", "csmacd", "fddi", "classicfddi", "traingate",
// "dining", "critical", "diffchain", "diffchainopen") and size; an empty document for an
// unknown name.
inline Model generate(const std::string& family, int n)
{
    if (family == "fischer") return fischer(n);
    if (family == "csmacd") return csmacd(n);
    if (family == "fddi") return fddi(n);
    if (family == "classicfddi") return fddiClassic(n);
    if (family == "traingate") return trainGate(n);
    if (family == "dining") return dining(n);
    if (family == "critical") return critical(n);
    if (family == "diffchain") return diffChain(n);
    if (family == "diffchainopen") return diffChain(n, true);
    return Model();
}

}  // namespace benchmodels

#endif
