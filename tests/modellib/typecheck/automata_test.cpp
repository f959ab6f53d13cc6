// Locations, edges, instances, processes, progress measures and channel
// priorities: each message at its element path, line and column, the one
// warning, and the rewriting of invariants.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "checked_model.h"
#include "modellib/typecheck/typechecker.h"

using namespace ZEVO;
using checked_model::Document;
using checked_model::Text;

namespace {

// Global declarations shared by every XML case: one channel of each kind the edge rules tell apart
// (plain, urgent, broadcast, urgent broadcast), a channel array for indexed synchronisation, a
// clock for clock guards, and an int and an int array for side effects and assignments.
const std::string globals = "clock x; int v; int a[2]; chan c; urgent chan u; broadcast chan b; "
                            "urgent broadcast chan ub; chan ca[2];";

// Replaces <, > and & with their XML entities so expression text can sit inside a label element,
// and copies every other character as it is; e.g. "x <= 5 && v" becomes "x &lt;= 5 &amp;&amp; v".
std::string escaped(const std::string& text)
{
    std::string out;
    for (char ch : text) {
        out += ch == '<'   ? std::string("&lt;")
               : ch == '>' ? std::string("&gt;")
               : ch == '&' ? "&amp;"
                           : std::string(1, ch);
    }
    return out;
}

// Location a, initial, with the invariant given (none when empty), and one
// edge a -> a with the labels given as (kind, text) pairs.
std::string oneEdge(const std::string& invariant,
                    const std::vector<std::pair<std::string, std::string>>& labels)
{
    // The invariant, when given, is the location's only label, which is why invariant messages
    // point at /nta/template[1]/location[1]/label[1].
    std::string location = "<location id=\"a\"><name>l0</name>";
    if (!invariant.empty()) {
        location += "<label kind=\"invariant\">" + escaped(invariant) + "</label>";
    }
    location += "</location><init ref=\"a\"/>";
    // Labels are written in the order given, so the n-th pair becomes label[n] in the element
    // paths the messages carry (label1, label2 below).
    std::string edge = "<transition><source ref=\"a\"/><target ref=\"a\"/>";
    for (const auto& label : labels) {
        edge += "<label kind=\"" + label.first + "\">" + escaped(label.second) + "</label>";
    }
    edge += "</transition>";
    // The location and edge become the body of template P, and the default "system P;" line is
    // used.
    return checked_model::document(globals, location + edge);
}

// Path suffixes printed after a message about the first or the second label of the single edge of
// the single template.
const std::string label1 = " in /nta/template[1]/transition[1]/label[1]";
const std::string label2 = " in /nta/template[1]/transition[1]/label[2]";

}  // namespace

TEST(Automata, LocationAndEdgeMessages)
{
    // One edge case: the invariant text, the edge labels as (kind, text) pairs, and the exact
    // printed errors and warnings, each list in report order.
    struct Case {
        const char* name;
        std::string invariant;
        std::vector<std::pair<std::string, std::string>> labels;
        std::vector<std::string> errors;
        std::vector<std::string> warnings;
    };
    const std::string invariantPath = " in /nta/template[1]/location[1]/label[1]";
    // Clock guards are refused with an urgent channel, even on a receiver, and on a broadcast
    // receiver. They are accepted on a broadcast sender. An integer guard on an urgent edge
    // passes. The clock-guard messages land on label2, the synchronisation label, with its
    // columns, not on the guard. An assignment that is only a channel gets an error and also the
    // no-effect warning, while a comparison gets only the warning.
    const std::vector<Case> cases = {
        {"no labels", "", {}, {}, {}},
        {"guard as invariant",
         "x > 2",
         {},
         {"Expression of type (guard) cannot be used as an invariant" + invariantPath +
          " at line 1 column 0 to line 1 column 5"},
         {}},
        {"invariant with a side effect",
         "v++ < 3",
         {},
         {"Invariant must be side effect free" + invariantPath +
          " at line 1 column 0 to line 1 column 7"},
         {}},
        {"constraint as guard",
         "",
         {{"guard", "x != 5"}},
         {"Expression of type (constraint) cannot be used as a guard" + label1 +
          " at line 1 column 0 to line 1 column 6"},
         {}},
        {"guard with a side effect",
         "",
         {{"guard", "v++ > 0"}},
         {"Guard must be side effect free" + label1 + " at line 1 column 0 to line 1 column 7"},
         {}},
        {"sync on an integer",
         "",
         {{"synchronisation", "v!"}},
         {"Channel expected" + label1 + " at line 1 column 0 to line 1 column 1"},
         {}},
        {"sync with a side effect",
         "",
         {{"synchronisation", "ca[v++]?"}},
         {"Synchronisation must be side effect free" + label1 +
          " at line 1 column 0 to line 1 column 8"},
         {}},
        {"clock guard on urgent",
         "",
         {{"guard", "x > 2"}, {"synchronisation", "u!"}},
         {"Clock guards are not allowed on urgent edges" + label2 +
          " at line 1 column 0 to line 1 column 2"},
         {}},
        {"clock guard on urgent broadcast receiver",
         "",
         {{"guard", "x > 2"}, {"synchronisation", "ub?"}},
         {"Clock guards are not allowed on urgent edges" + label2 +
          " at line 1 column 0 to line 1 column 3"},
         {}},
        {"clock guard on broadcast receiver",
         "",
         {{"guard", "x > 2"}, {"synchronisation", "b?"}},
         {"Clock guards are not allowed on broadcast receivers" + label2 +
          " at line 1 column 0 to line 1 column 2"},
         {}},
        {"clock guard on broadcast sender",
         "",
         {{"guard", "x > 2"}, {"synchronisation", "b!"}},
         {},
         {}},
        {"integer guard on urgent", "", {{"guard", "v > 2"}, {"synchronisation", "u?"}}, {}, {}},
        {"channel as assignment",
         "",
         {{"assignment", "c"}},
         {"Invalid assignment expression" + label1 + " at line 1 column 0 to line 1 column 1"},
         {"Expression does not have any effect" + label1 +
          " at line 1 column 0 to line 1 column 1"}},
        {"comparison as assignment",
         "",
         {{"assignment", "v == 1"}},
         {},
         {"Expression does not have any effect" + label1 +
          " at line 1 column 0 to line 1 column 6"}},
        {"assignments with effect", "", {{"assignment", "x = 0, v = v + 1, a[v] = 2"}}, {}, {}},
        {"every label fails on its own",
         "",
         {{"guard", "x != 5"}, {"assignment", "c"}},
         {"Expression of type (constraint) cannot be used as a guard" + label1 +
              " at line 1 column 0 to line 1 column 6",
          "Invalid assignment expression" + label2 + " at line 1 column 0 to line 1 column 1"},
         {"Expression does not have any effect" + label2 +
          " at line 1 column 0 to line 1 column 1"}},
        {"select over a range", "", {{"select", "i : int[0,1]"}, {"guard", "a[i] > 0"}}, {}, {}},
        // A select over no values is valid: the edge has no instance.
        {"select over an empty range", "", {{"select", "i : int[2,1]"}}, {}, {}},
    };
    // Each case is read from its own document, so no finding carries over. The result is expected
    // to be 0 even in the cases with errors, so the findings are checked only through the lists.
    for (const Case& c : cases) {
        Document model(oneEdge(c.invariant, c.labels));
        EXPECT_EQ(model.result, 0) << c.name;
        // Comparing whole vectors checks the number and the order of the messages as well as their
        // text; the case name tags any failure.
        EXPECT_EQ(model.errors(), c.errors) << c.name;
        EXPECT_EQ(model.warnings(), c.warnings) << c.name;
    }
}

TEST(Automata, InstanceProcessProgressAndPriorityMessages)
{
    const std::string templ = "process P(const int n) { state s; init s; }\n";
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> errors;
    };
    // A non-constant reference needs an element at a compile-time index (a[v] refused, a[1]
    // accepted), while a constant reference takes a[v]. A plain channel reference refuses an
    // urgent channel, yet an urgent channel reference takes a plain one. Parameters left free by
    // "system R;" must be a bounded integer or a scalar and must not size an array; those two
    // messages end with a full stop before " at". In the progress case the clock guard x, the sum
    // x + x, which gets two errors, and nothing for the plain v are expected.
    const std::vector<Case> cases = {
        {"value parameter bound to a variable",
         "int v;\n" + templ + "Q = P(v); system Q;",
         {"Must be computable at compile time at line 3 column 6 to line 3 column 7"}},
        {"value parameter bound to a constant",
         "const int k = 1;\n" + templ + "Q = P(k + 1); system Q;",
         {}},
        {"argument with a side effect",
         "int v;\n" + templ + "Q = P(v++); system Q;",
         {"Argument must be side effect free at line 3 column 6 to line 3 column 9"}},
        {"reference bound to an element of variable index",
         "int a[2]; int v;\nprocess R(int &r) { state s; init s; }\nQ = R(a[v]); system Q;",
         {"Incompatible argument at line 3 column 6 to line 3 column 10"}},
        {"constant reference bound to an element of variable index",
         "int a[2]; int v;\nprocess R(const int &r) { state s; init s; }\nQ = R(a[v]); system Q;",
         {}},
        {"reference bound to an element of constant index",
         "int a[2];\nprocess R(int &r) { state s; init s; }\nQ = R(a[1]); system Q;",
         {}},
        {"urgent channel for a plain channel reference",
         "urgent chan u;\nprocess R(chan &c) { state s; init s; }\nQ = R(u); system Q;",
         {"Incompatible channel type at line 3 column 6 to line 3 column 7"}},
        {"plain channel for an urgent channel reference",
         "chan d;\nprocess R(urgent chan &c) { state s; init s; }\nQ = R(d); system Q;",
         {}},
        {"free boolean parameter",
         "process R(bool f) { state s; init s; }\nsystem R;",
         {"Free process parameters must be a bounded integer or scalar. at line 1 column 10 to "
          "line 1 column 14"}},
        {"free parameter sizing an array",
         "process R(const int[1,3] n) { int a[n]; state s; init s; }\nsystem R;",
         {"Free process parameters must not be used directly or indirectly in an array "
          "declaration. "
          "at line 1 column 10 to line 1 column 24"}},
        {"free scalar parameter",
         "typedef scalar[3] S;\nprocess R(S s) { state l; init l; }\nsystem R;",
         {}},
        {"priority on an integer",
         "int v; chan c;\nchan priority c < v;\n" + templ + "Q = P(1); system Q;",
         {"Channel expected at line 2 column 18 to line 2 column 19"}},
        {"priority with a variable index",
         "int v; chan c[2];\nchan priority c[1] < c[v];\n" + templ + "Q = P(1); system Q;",
         {"Must be computable at compile time at line 2 column 23 to line 2 column 24"}},
        {"priority on a channel array",
         "chan c[2];\nchan priority c < default;\n" + templ + "Q = P(1); system Q;",
         {}},
        {"progress over clocks",
         "clock x; int v;\n" + templ + "Q = P(1); system Q;\nprogress { x : v; v; x + x; }",
         {"Progress measure must evaluate to a boolean at line 4 column 11 to line 4 column 12",
          "Type error at line 4 column 21 to line 4 column 26",
          "Progress measure must evaluate to a value at line 4 column 21 to line 4 column 26"}},
    };
    // Text reads with checking on; only errors are compared here.
    for (const Case& c : cases) {
        Text model(c.text);
        EXPECT_EQ(model.errors(), c.errors) << c.name;
    }
}

// The readers refuse a second process of one name ("Not a template"); a
// system built otherwise still gets an error instead of two sets of the same
// variables, placed at the start of the last text read, the system line.
TEST(Automata, ProcessOfOneNameTwice)
{
    Text read("process R() { state s; init s; }\nsystem R, R;");
    EXPECT_FALSE(read.ok);
    // A single error, and only the first R became a process, so the checker never sees two sets of
    // the same variables.
    EXPECT_EQ(read.system.getErrors().size(), 1u);
    EXPECT_EQ(read.system.getProcesses().size(), 1u);

    // Built through the model calls instead of a reader, so the same template really is
    // instantiated twice and the check itself must find the clash.
    TimedAutomataSystem system;
    system.addPosition(0, 0, 1, "/nta/system");
    template_t* templ = system.addTemplate("R", frame_t::createFrame());
    system.addProcess(*templ);
    system.addProcess(*templ);
    // The checker visits the whole system and records its findings in the system, read back with
    // getErrors.
    TypeChecker checker(&system);
    system.accept(checker);
    EXPECT_EQ(
        checked_model::printed(system.getErrors()),
        (std::vector<std::string>{
            "Duplicate process name R in /nta/system at line 1 column 0 to line 1 column 0"}));
}

TEST(Automata, InvariantIsSplitFromItsRate)
{
    TimedAutomataSystem system;
    // The position carries an empty path, so no element path would appear in a message; none is
    // expected here anyway.
    system.addPosition(0, 0, 1, "");
    symbol_t x = system.getGlobals().frame[0];  // the global clock
    // A global of cost type, whose rate the RATE expressions below name.
    variable_t* cost =
        system.addVariable(system.getGlobals(), type_t::createPrimitive(COST), "k", expression_t());
    template_t* templ = system.addTemplate("R", frame_t::createFrame());
    // The positions given to these nodes are arbitrary: the test checks only how each invariant is
    // split, not where messages land.
    auto id = [](const symbol_t& symbol) {
        return expression_t::createIdentifier(symbol, position_t(1, 2));
    };
    auto constant = [](int value) { return expression_t::createConstant(value, position_t(3, 4)); };
    expression_t bound = expression_t::createBinary(LEQ, id(x), constant(5), position_t(1, 4));
    expression_t rate = expression_t::createBinary(
        EQ, expression_t::createUnary(RATE, id(cost->uid), position_t(5, 7)), constant(2),
        position_t(5, 9));
    // The same rate with the constant on the left, so the split must find the rate on either side
    // of the equality.
    expression_t reversed = expression_t::createBinary(
        EQ, constant(3), expression_t::createUnary(RATE, id(cost->uid), position_t(5, 7)),
        position_t(5, 9));
    // A clock bound joined by AND to a rate: the bound should stay as the invariant and the 2
    // should move to the rate.
    state_t* both =
        templ->addState("both", expression_t::createBinary(AND, bound, rate, position_t(1, 9)));
    state_t* onlyRate = templ->addState("only", reversed);
    state_t* plain = templ->addState("plain", bound);
    TypeChecker checker(&system);
    system.accept(checker);
    EXPECT_TRUE(system.getErrors().empty());
    // After the split the invariant is the bound expression itself: the AND node and the rate
    // conjunct are gone.
    EXPECT_EQ(both->invariant, bound);
    EXPECT_EQ(both->rate.toString(), "2");
    // An invariant made only of a rate is left empty, with 3 as the rate.
    EXPECT_TRUE(onlyRate->invariant.empty());
    EXPECT_EQ(onlyRate->rate.toString(), "3");
    // Without a rate the invariant is kept as it is and no rate is set.
    EXPECT_EQ(plain->invariant, bound);
    EXPECT_TRUE(plain->rate.empty());
}

// One finding at each stage of the walk: global variables and functions,
// then the template's variables, locations and edges, then instances, then
// the channel priorities and last the progress measures.
TEST(Automata, FindingsInWalkOrder)
{
    // Each line holds one fault: a priority ordering c below the int v, a range bound naming v, a
    // clock comparison as an if condition, a template variable bounded by v, a clock lower bound
    // as invariant, a clock inequality as guard, v bound to a constant parameter, and a clock as
    // progress measure.
    Text model("int v; clock x; chan c;\n"
               "chan priority c < v;\n"
               "int[0,v] w;\n"
               "void g() { if (x < 1) { } }\n"
               "process P(const int n) { int[0,v] t; state s { x > 1 }; init s; trans s -> s { "
               "guard x != 1; }; }\n"
               "Q = P(v);\n"
               "system Q;\n"
               "progress { x; }");
    EXPECT_EQ(
        model.errors(),
        (std::vector<std::string>{
            "Must be computable at compile time at line 3 column 6 to line 3 column 7",
            "Boolean expected at line 4 column 15 to line 4 column 20",
            "Must be computable at compile time at line 5 column 31 to line 5 column 32",
            "Expression of type (guard) cannot be used as an invariant at line 5 column 47 to line "
            "5 column 52",
            "Expression of type (constraint) cannot be used as a guard at line 5 column 85 to line "
            "5 column 91",
            "Must be computable at compile time at line 6 column 6 to line 6 column 7",
            "Channel expected at line 2 column 18 to line 2 column 19",
            "Progress measure must evaluate to a value at line 8 column 11 to line 8 column 12",
        }));
}
