// Processes, locations and edges: instance names and order of process sets,
// select expansion order, synchronisations and their channel sets,
// invariants (and which are fixed once), reset clocks and written variables,
// parameters and priorities.
#include "formula_text.h"
#include "states/edge.h"
#include "states/errors.h"
#include "states/location.h"
#include "states/process.h"
#include "system_fixture.h"

using namespace system_test;
using formula_test::shape;

namespace {

// Joins the names of the system's processes in index order, one blank between names and none
// before the first, so three instances of a set give "P(0) P(1) P(2)".
std::string processNames(const System& system)
{
    std::string out;
    for (uint32_t i = 0; i < system.getProcessCount(); ++i) {
        out += (i > 0 ? " " : "") + system.getProcess(i)->getName();
    }
    return out;
}

// Integer values of its own, and the constraints a formula hands it.
class RecordingState : public formula_test::ZeroState {
public:
    // Hands out the vector's own storage, so values written into integers before an evaluation are
    // the ones the formula reads. Indexes 0 to 2 stand for v, i and w in the clock-constraint
    // test.
    int32_t* getIntegers() override { return integers.data(); }
    // Keeps a copy of the n constraints of the latest call and drops those of any earlier call,
    // then answers true so that evaluation goes on.
    bool constrain(const DbmConstraint* given, uint32_t n) override
    {
        constraints.assign(given, given + n);
        return true;
    }

    // Eight slots, all starting at zero, so any integer a model does not set reads as 0.
    std::vector<int32_t> integers = std::vector<int32_t>(8, 0);
    std::vector<DbmConstraint> constraints;
};

// Joins the names in VariableInfo's integer table, in table order. The callers read it right after
// a compile, so the expected names are those of the model just compiled.
std::string integerNames()
{
    std::string out;
    for (uint32_t i = 0; i < VariableInfo::integers().size(); ++i) {
        out += (i > 0 ? " " : "") + VariableInfo::integers()[i].name;
    }
    return out;
}

}  // namespace

// A template with unbound parameters becomes one instance per combination of their values, with
// the last parameter varying fastest. Instances follow the order of the system line. Each instance
// lists its parameters before its locals, and a const parameter takes no integer slot.
TEST(Processes, ProcessSetInstancesInOrder)
{
    struct Case {
        const char* model;
        const char* processes;
        const char* integers;
    };
    // In the second case a takes 2 values and b takes 3, so 2 * 3 = 6 instances and 12 integers.
    // In the fourth case only x appears, because const k has no slot.
    const Case cases[] = {
        {"process P(int[0,2] k) { int[0,5] x; state A, B; init A; }\nsystem P;\n", "P(0) P(1) P(2)",
         "P(0).k P(0).x P(1).k P(1).x P(2).k P(2).x"},
        {"process P(int[0,1] a, int[0,2] b) { state A; init A; }\nsystem P;\n",
         "P(0,0) P(0,1) P(0,2) P(1,0) P(1,1) P(1,2)",
         "P(0,0).a P(0,0).b P(0,1).a P(0,1).b P(0,2).a P(0,2).b P(1,0).a P(1,0).b P(1,1).a "
         "P(1,1).b P(1,2).a "
         "P(1,2).b"},
        {"process P(int[0,1] k) { int x; state A; init A; }\nprocess Q() { int y; state A; init A; "
         "}\n"
         "system Q, P;\n",
         "Q P(0) P(1)", "Q.y P(0).k P(0).x P(1).k P(1).x"},
        {"process P(const int[1,3] k) { int[0,9] x = k; state A; init A; }\nsystem P;\n",
         "P(1) P(2) P(3)", "P(1).x P(2).x P(3).x"},
    };
    // Every case compiles a model of its own and reads the integer table straight after that
    // compile.
    for (const Case& c : cases) {
        CompiledModel m(c.model);
        base::Ref<System> system = m.compile();
        EXPECT_EQ(processNames(*system), c.processes) << c.model;
        EXPECT_EQ(integerNames(), c.integers) << c.model;
    }
}

TEST(Processes, ParametersBindToTheInstanceValues)
{
    // With x = k * 2, Q = P(2) starts x at 4 and R = P(3) starts it at 6. The const k takes no
    // slot, so only two integers exist.
    CompiledModel m("process P(const int[1,3] k) { int[0,9] x = k * 2; state A; init A; }\nQ = "
                    "P(2);\nR = P(3);\n"
                    "system Q, R;\n");
    base::Ref<System> system = m.compile();
    ASSERT_EQ(VariableInfo::integers().size(), 2u);
    EXPECT_EQ(VariableInfo::integers()[0].name, "Q.x");
    EXPECT_EQ(VariableInfo::integers()[0].initial, 4);
    EXPECT_EQ(VariableInfo::integers()[1].initial, 6);
    ASSERT_EQ(system->getProcess(0)->parameters.size(), 1u);
    EXPECT_EQ(system->getProcess(0)->parameters[0].first, "k");
    // The bound value of a parameter is kept as text, here "2".
    EXPECT_EQ(system->getProcess(0)->parameters[0].second, "2");
    EXPECT_EQ(system->getProcess(0)->templateName, "P");

    // Over k in [1,2] the set makes P(1) and then P(2). The second instance's x is integer 1 and
    // starts at 2 * 2 = 4.
    CompiledModel set(
        "process P(const int[1,2] k) { int[0,9] x = k * 2; state A; init A; }\nsystem P;\n");
    system = set.compile();
    EXPECT_EQ(VariableInfo::integers()[1].name, "P(2).x");
    EXPECT_EQ(VariableInfo::integers()[1].initial, 4);
    ASSERT_EQ(system->getProcess(1)->parameters.size(), 1u);
    EXPECT_EQ(system->getProcess(1)->parameters[0].second, "2");
}

TEST(Processes, SelectExpansionOrder)
{
    // Select i in [0,1] and j in [0,2] expand into 2 * 3 = 6 edges with i varying fastest, each
    // with the chosen values written into its update. The edge without a select follows as the
    // seventh.
    CompiledModel m("int[0,99] v;\nprocess P() { state A; init A;\n"
                    "trans A -> A { select i : int[0,1], j : int[0,2]; assign v = i + 10 * j; },\n"
                    "A -> A { assign v = 50; }; }\nsystem P;\n");
    base::Ref<System> system = m.compile();
    const std::vector<EdgeRef>& edges = system->getProcess(0)->getEdges();
    const char* const updates[] = {"v := 0 + 10 * 0", "v := 1 + 10 * 0", "v := 0 + 10 * 1",
                                   "v := 1 + 10 * 1", "v := 0 + 10 * 2", "v := 1 + 10 * 2",
                                   "v := 50"};
    ASSERT_EQ(edges.size(), 7u);
    for (size_t k = 0; k < 7; ++k) {
        EXPECT_EQ(edges[k]->getUpdateText(), updates[k]) << k;
        // number is the index of the template edge, so all six expansions share 0 and the plain
        // edge has 1.
        EXPECT_EQ(edges[k]->number, k < 6 ? 0 : 1) << k;
    }
}

TEST(Processes, Synchronisations)
{
    // Channels: a 1, b 2, c[0] 3, c[1] 4.
    CompiledModel m(
        "chan a, b, c[2];\nint[0,1] i;\nprocess P() { state A; init A;\n"
        "trans A -> A { }, A -> A { sync b!; }, A -> A { sync a?; }, A -> A { sync c[i]?; },\n"
        "A -> A { sync c[1]!; }; }\nsystem P;\n");
    base::Ref<System> system = m.compile();
    const std::vector<EdgeRef>& edges = system->getProcess(0)->getEdges();
    ASSERT_EQ(edges.size(), 5u);
    struct Expected {
        const char* text;
        std::set<int32_t> channels;
        int32_t value;  // of the synchronisation with i = 0
    };
    // An output gives the positive channel number, an input the negative one, and tau gives 0 with
    // no channels. c[i]? may reach c[0] or c[1], so its set is {-3, -4}; with i = 0 it evaluates
    // to -3.
    const Expected expected[] = {
        {"tau", {}, 0},          {"b!", {2}, 2},    {"a?", {-1}, -1},
        {"c[i]?", {-3, -4}, -3}, {"c[1]!", {4}, 4},
    };
    formula_test::ZeroState state;
    for (size_t k = 0; k < 5; ++k) {
        EXPECT_EQ(edges[k]->getSyncText(), expected[k].text) << k;
        EXPECT_EQ(edges[k]->channels, expected[k].channels) << k;
        EXPECT_EQ(edges[k]->getSync()->evaluate(&state), expected[k].value) << k;
    }
    // A plain synchronisation is a constant; an indexed one runs code.
    EXPECT_NE(dynamic_cast<Constant*>(edges[1]->getSync()), nullptr);
    EXPECT_NE(dynamic_cast<ProgramExpression*>(edges[3]->getSync()), nullptr);
}

TEST(Processes, GuardsInvariantsAndUpdates)
{
    // Clocks: t(0) 0, x 1, y 2. Integers: w 0, z 1.
    CompiledModel m("clock x, y;\nint[0,9] w, z;\nprocess P() { state A { x <= 4 }, B; init A;\n"
                    "trans A -> B { guard w == 1 && x > 2; assign x = 0, z = 1; }; }\nsystem P;\n");
    base::Ref<System> system = m.compile();
    Process* p = system->getProcess(0);
    // The invariant x <= 4 of A becomes clock 1 against the reference clock 0 with bound 4. B has
    // no invariant and gets another shape.
    EXPECT_EQ(shape(p->getLocation(0)->getInvariant()), "clock[1-0<=4]");
    EXPECT_EQ(shape(p->getLocation(1)->getInvariant()), "adaptor(1)");
    EXPECT_EQ(p->initial, p->getLocation(0));
    const Edge& edge = *p->getEdges()[0];
    EXPECT_EQ(edge.getSource(), p->getLocation(0));
    EXPECT_EQ(edge.getDestination(), p->getLocation(1));
    EXPECT_EQ(edge.getGuardText(), "w == 1 && x > 2");
    // x > 2 appears as reference minus x below -2, i.e. 0 - x < -2. Only this clock constraint
    // shows in the shape.
    EXPECT_EQ(shape(edge.guardFormula.get()), "clock[0-1<-2]");
    EXPECT_EQ(edge.getUpdateText(), "x := 0, z := 1");
    // Resetting x records clock 1. Assigning z records integer 1, the index of z.
    EXPECT_EQ(edge.resetClocks, std::set<int32_t>({1}));
    EXPECT_EQ(edge.writtenVariables, std::set<int32_t>({1}));
}

TEST(Processes, LocationsOfEveryInstance)
{
    // P over k in [0,1] gives two instances, and Q becomes the third process at index 2.
    CompiledModel m("process P(int[0,1] k) { state A, B; commit B; init B; }\nprocess Q() { state "
                    "U; urgent U; init U; }\n"
                    "system P, Q;\n");
    base::Ref<System> system = m.compile();
    ASSERT_EQ(system->getProcessCount(), 3u);
    for (uint32_t i = 0; i < 2; ++i) {
        Process* p = system->getProcess(i);
        EXPECT_EQ(p->getLocation(0)->getName(), "A");
        EXPECT_TRUE(p->getLocation(1)->isCommitted());
        EXPECT_EQ(p->initial, p->getLocation(1));
        // Each location records the index of the process that owns it.
        EXPECT_EQ(p->getLocation(1)->process, static_cast<int32_t>(i));
    }
    // Instances of one template do not share their location objects.
    EXPECT_NE(system->getProcess(0)->getLocation(0), system->getProcess(1)->getLocation(0));
    EXPECT_TRUE(system->getProcess(2)->getLocation(0)->isUrgent());
}

TEST(Processes, Priorities)
{
    // In "Q < R" the process on the right gets the higher number: Q has 0 and R has 1.
    CompiledModel m("process P() { state A; init A; }\nQ = P();\nR = P();\nsystem Q < R;\n");
    base::Ref<System> system = m.compile();
    EXPECT_TRUE(system->hasPriorities);
    EXPECT_EQ(system->getProcess(0)->priority, 0);
    EXPECT_EQ(system->getProcess(1)->priority, 1);
}

// A select expansion beyond 65536 edges per template edge is refused at the
// bounds of the select range that exceeds it, instead of exhausting the
// server.
TEST(Processes, HugeSelectExpansionIsRefused)
{
    // There are 1000 * 999 = 999000 combinations, far above 65536. Range i alone gives only 1000,
    // so the error points at j's bounds "0,998".
    const std::string text =
        "int[0,9] v;\nprocess P() { state A; init A;\n"
        "trans A -> A { select i : int[0,999], j : int[0,998]; assign v = 1; }; }\n"
        "system P;\n";
    CompiledModel m(text);
    try {
        m.compile();
        FAIL() << "no error";
    } catch (const CompileError& error) {
        EXPECT_STREQ(error.what(), "Too many select combinations");
        EXPECT_EQ(spanText(text, error), "0,998");
    }
}

// Clock constraints whose clocks and bounds no state can change (constants,
// constant parameters, clocks named directly, constant array elements) are
// evaluated once; a bound over a variable or a reference parameter, a clock
// array element at a variable index and a bound that needs its range check
// stay evaluated per state. Either way the state receives the triples that
// the constraints evaluate to on it.
TEST(Processes, ClockConstraintsOfConstantsAreFixedOnce)
{
    // Clocks: t(0) 0, c[0] 1, c[1] 2, Q.x 3. Integers: v 0, i 1, w 2.
    CompiledModel m(
        "clock c[2];\nint[0,10] v;\nint[0,1] i;\nint[-2000000000,2000000000] w;\n"
        "const int K = 3;\n"
        "process P(const int[0,5] k, int[0,10] &r) { clock x;\n"
        "state A { x <= k }, B { x <= K + 1 && x - c[0] < 2 }, C { c[i] <= 3 }, D { x <= v },\n"
        "E { c[1] - x < k }, F { x <= r }, G { x <= w }, H { 2 * k >= x }, U;\n"
        "init A;\n"
        "trans A -> B { guard x > k && v == 1; }, B -> C { guard v == 2; }; }\n"
        "Q = P(2, v);\nsystem Q;\n");
    base::Ref<System> system = m.compile();
    Process* p = system->getProcess(0);
    struct Case {
        const char* location;
        bool fixed;
    };
    // A, B, E and H depend only on constants, the const parameter k and clocks named directly. C
    // indexes c with variable i. D bounds by v. F bounds by the reference parameter r, bound to v.
    // G bounds by w, whose range goes beyond what a clock may be compared with.
    const Case cases[] = {{"A", true}, {"B", true},  {"C", false}, {"D", false},
                          {"E", true}, {"F", false}, {"G", false}, {"H", true}};
    RecordingState state;
    // Sets v = 7, i = 1 and w = -9, so the per-state bounds differ from any zero default.
    state.integers[0] = 7;
    state.integers[1] = 1;
    state.integers[2] = -9;
    for (size_t l = 0; l < sizeof cases / sizeof cases[0]; ++l) {
        const Location& location = *p->getLocation(static_cast<int32_t>(l));
        ASSERT_EQ(location.getName(), cases[l].location);
        ASSERT_EQ(location.getInvariantForm(), Location::InvariantForm::Clocks) << l;
        auto* clocks = static_cast<ClockExpr*>(location.getInvariant());
        EXPECT_EQ(clocks->hasFixedConstraints(), cases[l].fixed) << cases[l].location;
        // The triples are recomputed from each constraint's parts on the same state. A bound b is
        // encoded as 2 * b, plus 1 when non-strict: A's x <= k with k = 2 gives clocks 3 and 0
        // with bound 5.
        std::vector<DbmConstraint> expected;
        for (const ClockConstraint& c : clocks->getConstraints()) {
            const int32_t bound = c.bound->evaluate(&state);
            expected.push_back({static_cast<uint32_t>(c.clockI->evaluate(&state)),
                                static_cast<uint32_t>(c.clockJ->evaluate(&state)),
                                2 * bound + (c.strict ? 0 : 1)});
        }
        // Evaluating passes the constraints to RecordingState::constrain, which keeps only this
        // call's list for the comparison below.
        ASSERT_TRUE(clocks->evaluate(&state));
        ASSERT_EQ(state.constraints.size(), expected.size()) << cases[l].location;
        for (size_t k = 0; k < expected.size(); ++k) {
            EXPECT_EQ(state.constraints[k].i, expected[k].i) << cases[l].location;
            EXPECT_EQ(state.constraints[k].j, expected[k].j) << cases[l].location;
            EXPECT_EQ(state.constraints[k].bound, expected[k].bound) << cases[l].location;
        }
    }
    // The bounds over variables follow the state: v and i changed.
    state.integers[0] = 4;
    state.integers[1] = 0;
    ASSERT_TRUE(p->getLocation(3)->getInvariant()->evaluate(&state));
    EXPECT_EQ(state.constraints[0].bound, 2 * 4 + 1);
    ASSERT_TRUE(p->getLocation(2)->getInvariant()->evaluate(&state));
    EXPECT_EQ(state.constraints[0].i, 1u);
    // A bound beyond what a zone holds is still refused when evaluated.
    state.integers[2] = 2000000000;
    try {
        p->getLocation(6)->getInvariant()->evaluate(&state);
        FAIL() << "no error";
    } catch (const CannotEvaluateExpression& error) {
        EXPECT_STREQ(error.what(), "Clock bound 2000000000 is out of range: clocks are compared "
                                   "with values from -268435455 to 268435455");
    }
    // No invariant costs nothing; a clock guard of constants is fixed, a
    // guard without clocks holds trivially.
    EXPECT_EQ(p->getLocation(8)->getInvariantForm(), Location::InvariantForm::Trivial);
    const std::vector<EdgeRef>& edges = p->getEdges();
    EXPECT_TRUE(static_cast<ClockExpr*>(edges[0]->guardFormula.get())->hasFixedConstraints());
    EXPECT_TRUE(holdsTrivially(edges[1]->guardFormula.get()));
    EXPECT_FALSE(holdsTrivially(edges[0]->guardFormula.get()));
}
