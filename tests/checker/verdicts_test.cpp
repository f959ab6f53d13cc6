// Property runs: the verdict letter of every property kind, found and not
// found, under the four representations; the diagnostic traces of a
// reachability check and the lassos of E[] and A<>; and the runs that end
// without a verdict.
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "checker/model_checker.h"
#include "checker/property_builder.h"
#include "modellib/typecheck/parse_and_check.h"
#include "states/errors.h"

namespace {

// A process that must leave A (invariant x <= 5) for B (guard x >= 2), where
// it stays; i becomes 1 on the way.
const char* const oneWay =
    "int i; clock x;\n"
    "process P() { state A { x <= 5 }, B; init A; trans A -> B { guard x >= 2; assign i = 1; }; }\n"
    "system P;\n";

// A process that goes round A -> B -> A for ever, one time unit or two in
// each location; C is never reached.
const char* const roundabout =
    "clock x;\n"
    "process Q() { state A { x <= 2 }, B { x <= 2 }, C; init A;\n"
    "  trans A -> B { guard x >= 1; assign x = 0; }, B -> A { guard x >= 1; assign x = 0; }; }\n"
    "system Q;\n";

class TestJob : public AbstractJob {
public:
    TestJob(int kind, ZEVO::expression_t property) : kind(kind), property(property) {}
    void setTrace(TraceRef prefix, TraceRef loop) override
    {
        prefixTrace = prefix;
        loopTrace = loop;
    }
    void setStatus(int status) override { this->status = status; }
    int getType() override { return kind; }
    ZEVO::expression_t getProperty() override { return property; }
    StatisticsCollector* getStatistics() override { return nullptr; }
    void progress() override {}
    void error(const std::string& message) override { throw std::runtime_error(message); }

    int kind;
    ZEVO::expression_t property;
    TraceRef prefixTrace;
    TraceRef loopTrace;
    int status = NOT_STARTED;
};

struct Check {
    Check(const char* modelText, const char* propertyText, const ServerOptions& options)
    {
        EXPECT_TRUE(ZEVO::parseModelTextBuffer(modelText, &model, true)) << modelText;
        checker = base::Ref<ModelChecker>(new ModelChecker(&model, &options));
        base::Ref<PropertyBuilder> builder = checker->createPropertyBuilder();
        builder->parse(propertyText);
        EXPECT_FALSE(model.hasErrors()) << propertyText;
        EXPECT_EQ(builder->getProperties().size(), 1u) << propertyText;
        const PropertyBuilder::PropertyRecord& record = builder->getProperties().front();
        job = base::Ref<TestJob>(new TestJob(record.kind, record.expression));
        checker->check(*job);
    }
    char letter() const
    {
        switch (job->status) {
        case HOLDS: return 'T';
        case DOES_NOT_HOLD: return 'F';
        case UNDECIDED: return 'M';
        default: return '?';
        }
    }

    ZEVO::TimedAutomataSystem model;
    base::Ref<ModelChecker> checker;
    base::Ref<TestJob> job;
};

ServerOptions withRepresentation(int representation, int trace = 0)
{
    ServerOptions options;
    options.representation = representation;
    options.trace = trace;
    return options;
}

struct VerdictCase {
    const char* model;
    const char* property;
    bool found;  // the search finds a state satisfying its formula
    char exact;  // the letter of an exact search
};

// Found: E<> and E[] hold; A[], A<> and --> have a counterexample.
const VerdictCase verdictCases[] = {
    {oneWay, "E<> P.B", true, 'T'},
    {oneWay, "E<> P.A", true, 'T'},  // holds in the initial state
    {oneWay, "E<> i == 2", false, 'F'},
    {oneWay, "A[] i == 0", true, 'F'},
    {oneWay, "A[] i <= 1", false, 'T'},
    {roundabout, "E[] Q.A || Q.B", true, 'T'},
    {oneWay, "E[] P.A", false, 'F'},
    {roundabout, "A<> Q.C", true, 'F'},
    {oneWay, "A<> P.B", false, 'T'},
    {oneWay, "P.B --> i == 0", true, 'F'},
    {oneWay, "P.A --> P.B", false, 'T'},
};

TEST(Verdicts, KindFindingAndRepresentationGiveTheLetter)
{
    for (const VerdictCase& c : verdictCases) {
        for (int representation = 0; representation <= 3; ++representation) {
            // Bit-state hashing cannot tell that nothing was found; the over-
            // approximation cannot tell that a finding is real.
            char expected = c.exact;
            if (representation == 2 && !c.found) expected = 'M';
            if (representation == 3 && c.found) expected = 'M';
            Check check(c.model, c.property, withRepresentation(representation));
            EXPECT_EQ(check.letter(), expected)
                << c.property << " representation " << representation;
            EXPECT_FALSE(check.job->prefixTrace) << c.property;
        }
    }
}

TEST(Verdicts, ReachabilityTraceLeadsToTheFoundState)
{
    for (int trace = 1; trace <= 3; ++trace) {
        Check check(oneWay, "A[] i == 0", withRepresentation(1, trace));
        EXPECT_EQ(check.letter(), 'F');
        ASSERT_TRUE(check.job->prefixTrace);
        EXPECT_EQ(check.job->prefixTrace->size(), 1) << trace;
        EXPECT_EQ(check.job->loopTrace->size(), 0) << trace;
    }
}

TEST(Verdicts, ShortestAndFastestTracesTakeTheirOwnRoads)
{
    // G is one slow step away (x >= 10) or two quick ones (x >= 1 each).
    const char* model =
        "clock x;\n"
        "process P() { state A, M, G; init A;\n"
        "  trans A -> G { guard x >= 10; }, A -> M { guard x >= 1; assign x = 0; },\n"
        "        M -> G { guard x >= 1; }; }\n"
        "system P;\n";
    Check shortest(model, "E<> P.G", withRepresentation(1, 2));
    ASSERT_TRUE(shortest.job->prefixTrace);
    EXPECT_EQ(shortest.job->prefixTrace->size(), 1);
    Check fastest(model, "E<> P.G", withRepresentation(1, 3));
    ASSERT_TRUE(fastest.job->prefixTrace);
    EXPECT_EQ(fastest.job->prefixTrace->size(), 2);
}

TEST(Verdicts, TheFastestTraceTakesTheQuickRoadWhereverTimePassesInLoops)
{
    // G is one slow step away or two quick ones, as above; the search for
    // the slow road's target meets it first. Loops where time passes make
    // the elapsed time grow without end, so only a bounded search ends.
    const char* const looping =
        "clock x;\n"
        "process P() { state A, M, G; init A;\n"
        "  trans A -> A { guard x >= 1; assign x = 0; }, A -> G { guard x >= 10; },\n"
        "        A -> M { guard x >= 1; assign x = 0; }, M -> M { guard x >= 1; assign x = 0; },\n"
        "        M -> G { guard x >= 1; }, G -> G { guard x >= 1; assign x = 0; }; }\n"
        "system P;\n";
    // The quick road is reached only after its strict bounds: at an infimum.
    const char* const strict =
        "clock x;\n"
        "process P() { state A, M, G; init A;\n"
        "  trans A -> G { guard x > 10; }, A -> A { guard x > 1; assign x = 0; },\n"
        "        A -> M { guard x > 1; assign x = 0; }, M -> G { guard x > 1; }; }\n"
        "system P;\n";
    // G has no way out: the one deadlock, reached by either road.
    const char* const deadEnd =
        "clock x;\n"
        "process P() { state A, M, G; init A;\n"
        "  trans A -> G { guard x >= 10; }, A -> M { guard x >= 1; assign x = 0; },\n"
        "        M -> G { guard x >= 1; }, M -> M { guard x >= 2; assign x = 0; }; }\n"
        "system P;\n";
    // Only one road, reached only after time 3: the first run found is the
    // fastest, at the infimum of its time.
    const char* const only =
        "clock x;\n"
        "process P() { state A, G; init A;\n"
        "  trans A -> A { guard x >= 1; assign x = 0; }, A -> G { guard x > 3; }; }\n"
        "system P;\n";
    const struct {
        const char* model;
        const char* property;
        char letter;
        int steps;
    } cases[] = {
        {looping, "E<> P.G", 'T', 2},
        {looping, "A[] not P.G", 'F', 2},
        {looping, "E<> P.G && x >= 5", 'T', 2},
        {looping, "E<> deadlock", 'F', -1},
        {looping, "A[] not deadlock", 'T', -1},
        {strict, "E<> P.G", 'T', 2},
        {strict, "A[] not P.G", 'F', 2},
        {deadEnd, "E<> deadlock", 'T', 2},
        {deadEnd, "A[] not deadlock", 'F', 2},
        {deadEnd, "E<> P.M && deadlock", 'F', -1},
        {only, "E<> P.G", 'T', 1},
        {only, "A[] P.A", 'F', 1},
    };
    for (const auto& c : cases) {
        Check check(c.model, c.property, withRepresentation(1, 3));
        EXPECT_EQ(check.letter(), c.letter) << c.property;
        if (c.steps < 0) {
            EXPECT_FALSE(check.job->prefixTrace) << c.property;
            continue;
        }
        ASSERT_TRUE(check.job->prefixTrace) << c.property;
        EXPECT_EQ(check.job->prefixTrace->size(), c.steps) << c.property;
    }
}

TEST(Verdicts, TraceOptionOutsideItsRangeIsABug)
{
    try {
        Check check(oneWay, "E<> P.B", withRepresentation(1, 4));
        FAIL() << "no Bug";
    } catch (const Bug& e) {
        EXPECT_STREQ(e.what(), "Cannot handle the requested trace type.");
    }
}

TEST(Verdicts, NoTraceWhenTheVerdictIsNotAFinding)
{
    Check holds(oneWay, "A[] i <= 1", withRepresentation(1, 1));
    EXPECT_EQ(holds.letter(), 'T');
    EXPECT_FALSE(holds.job->prefixTrace);
    Check maybe(oneWay, "A[] i == 0", withRepresentation(3, 1));
    EXPECT_EQ(maybe.letter(), 'M');
    EXPECT_FALSE(maybe.job->prefixTrace);
}

TEST(Verdicts, PossiblyAlwaysAndEventuallyGiveALasso)
{
    for (const char* property : {"E[] Q.A || Q.B", "A<> Q.C"}) {
        Check check(roundabout, property, withRepresentation(1, 1));
        ASSERT_TRUE(check.job->prefixTrace) << property;
        ASSERT_TRUE(check.job->loopTrace) << property;
        // The cycle A -> B -> A: two steps, reached from the initial state.
        EXPECT_EQ(check.job->loopTrace->size(), 2) << property;
        EXPECT_EQ(check.job->prefixTrace->size(), 0) << property;
    }
}

TEST(Verdicts, LeadsToWithoutTraceOptionGivesNoTrace)
{
    Check check(oneWay, "P.B --> i == 0", withRepresentation(1, 0));
    EXPECT_EQ(check.letter(), 'F');
    EXPECT_FALSE(check.job->prefixTrace);
}

TEST(Verdicts, UndefinedInitialStateEndsTheRunUndecided)
{
    const char* model = "int i = 1; clock x;\n"
                        "process P() { state A { i == 0 }; init A; }\n"
                        "system P;\n";
    EXPECT_THROW(Check(model, "E<> P.A", withRepresentation(1)), InitialStateUndefinedException);
}

TEST(Verdicts, EvaluationErrorDuringTheSearchIsAnErrorOfTheModel)
{
    const char* model = "int i; int a[2];\n"
                        "process P() { state A; init A; trans A -> A { guard i < 4; assign i = i + "
                        "1, a[i] = 1; }; }\n"
                        "system P;\n";
    Check check(model, "A[] i < 4", withRepresentation(1));
    EXPECT_EQ(check.letter(), 'M');
    ASSERT_EQ(check.model.getErrors().size(), 1u);
}

}  // namespace

namespace {

struct ModelCase {
    const char* model;
    const char* property;
    char letter;
};

// Nested calls: the inner call of the same function runs while the outer one
// is being set up.
const char* const nestedCalls =
    "int r; int s;\n"
    "int sq(int a) { return a * a; }\n"
    "int add(int a, int b) { return a + b; }\n"
    "process P() { state A, B; init A;\n"
    "  trans A -> B { assign r = sq(sq(2)), s = add(add(1, 2), add(3, 4)); }; }\n"
    "system P;\n";

// Two clocks bounded by the largest constant a zone holds, their difference
// as wide: x reaches 268435455 while y is 0 only when A is left at that time.
// Closing such a zone adds bounds of that size.
const char* const widestBounds =
    "clock x, y;\n"
    "process P() { state A, B { x <= 268435455 && y <= 268435455 }; init A;\n"
    "  trans A -> B { assign y = 0; }; }\n"
    "system P;\n";

// A constant reference parameter bound to a value takes the value the
// argument has when the system starts; bound to a place it reads that place.
// Q changes everything once (phase 1); P's edges test p before and after.
std::string constantReference(const std::string& argument, int before, int after)
{
    return "int phase; int g = 1; int h = 2; bool b; int arr[3] = {5, 6, 7};\n"
           "process Q() { state S, T; init S;\n"
           "  trans S -> T { assign phase = 1, g = 2, h = 0, b = true, arr[1] = 9, arr[2] = 8; "
           "}; }\n"
           "process P(const int &p) { state A, B, C; init A;\n"
           "  trans A -> B { guard phase == 0 && p == " +
           std::to_string(before) +
           "; }, A -> C { guard phase == 1 && p == " + std::to_string(after) +
           "; }; }\n"
           "P1 = P(" +
           argument + ");\nsystem P1, Q;\n";
}

// Ranges without values: the select gives the edge no instance, the loop
// runs no time.
const char* const emptyRanges =
    "int n; int k;\n"
    "void f() { for (i : int[0,-1]) { n++; } }\n"
    "process P() { state A, B, C; init A;\n"
    "  trans A -> B { select i : int[0,-1]; assign k = 1; }, A -> C { assign f(), k = 2; }; }\n"
    "system P;\n";

}  // namespace

TEST(Verdicts, ModelValuesWorkedOutByHand)
{
    const std::string references[][2] = {
        {constantReference("g + 1", 2, 2), "value"},
        {constantReference("g", 1, 2), "place"},
        {constantReference("arr[g]", 6, 9), "element chosen at the start"},
        {constantReference("b ? g : h", 2, 0), "place chosen at the start"},
        {constantReference("b ? g : 7", 7, 7), "value of a mixed choice"},
    };
    std::vector<ModelCase> cases = {
        {nestedCalls, "E<> P.B && r == 16 && s == 10", 'T'},
        {nestedCalls, "E<> P.B && (r != 16 || s != 10)", 'F'},
        {widestBounds, "E<> P.B && x == 268435455 && y == 0", 'T'},
        {widestBounds, "E<> P.B && x == 268435455 && y == 268435455", 'T'},
        {widestBounds, "E<> P.B && x - y > 268435455", 'F'},
        {widestBounds, "E<> P.B && x > 268435454 && y < 1", 'T'},
        {emptyRanges, "E<> P.B", 'F'},
        {emptyRanges, "E<> P.C && n == 0 && k == 2", 'T'},
        {emptyRanges, "E<> n > 0", 'F'},
    };
    for (const auto& reference : references) {
        cases.push_back({reference[0].c_str(), "E<> P1.B", 'T'});
        cases.push_back({reference[0].c_str(), "E<> P1.C", 'T'});
    }
    for (const ModelCase& c : cases) {
        Check check(c.model, c.property, withRepresentation(0));
        EXPECT_EQ(check.letter(), c.letter) << c.model << c.property;
        EXPECT_TRUE(check.model.getErrors().empty()) << c.model << c.property;
    }
}

// A bound computed in the search that a zone cannot hold is an error of the
// check at the constraint, never a wrapped bound; a clock cannot be set
// beyond it either.
TEST(Verdicts, ClockBoundsBeyondWhatAZoneHoldsAreEvaluationErrors)
{
    const struct {
        const char* model;
        const char* message;
        const char* at;  // the text the error spans, on the model's third line
    } cases[] = {
        {"clock x; int[0,2000000000] v = 5;\n"
         "process P() { state A, B, C; init A;\n"
         "  trans A -> B { guard x <= v; assign v = 2000000000; }, B -> C { guard x <= v; }; }\n"
         "system P;\n",
         "Clock bound 2000000000 is out of range: clocks are compared with values from "
         "-268435455 to 268435455",
         "x <= v; }; }"},
        {"clock x; int[-2000000000,0] v;\n"
         "process P() { state A, B, C; init A;\n"
         "  trans A -> B { assign v = -1000000000; }, B -> C { guard x >= v - 1; }; }\n"
         "system P;\n",
         "Clock bound -1000000001 is out of range: clocks are compared with values from "
         "-268435455 to 268435455",
         "x >= v - 1; }; }"},
        {"clock x; int[0,2000000000] v;\n"
         "process P() { state A, B, C; init A;\n"
         "  trans A -> B { assign v = 600000000, x = v; }, B -> C { }; }\n"
         "system P;\n",
         "Assignment is out of range", "x = v; }"},
    };
    for (const auto& c : cases) {
        Check check(c.model, "E<> P.C", withRepresentation(0));
        EXPECT_EQ(check.letter(), 'M') << c.model;
        ASSERT_EQ(check.model.getErrors().size(), 1u) << c.model;
        const ZEVO::error_t& error = check.model.getErrors().front();
        EXPECT_EQ(error.message, c.message) << c.model;
        // The error spans the constraint or the assignment: up to the first
        // ';' of the quoted text.
        const std::string text(c.model);
        const std::string line = text.substr(text.find("  trans"));
        const std::string at(c.at);
        const size_t column = line.find(at);
        const size_t end = column + at.find(';');
        std::ostringstream printed;
        printed << error;
        EXPECT_EQ(printed.str(), std::string(c.message) + " at line 3 column " +
                                     std::to_string(column) + " to line 3 column " +
                                     std::to_string(end))
            << c.model;
    }
}


namespace {

struct AbstractionCase {
    const char* name;
    std::string model;
    const char* property;
    char letter;
};

// An edge sets v to 100 and resets x, so C is entered with x > 100 and D
// (x <= v) is unreachable, whatever v's argument; `set` is the update that
// sets v.
std::string changedParameter(const char* declarations, const char* set, const char* instance)
{
    return std::string("clock x;\nprocess P(int v) { ") + declarations +
           " state A, B, C, D; init A;\n"
           "  trans A -> B { assign " +
           set + ", x = 0; }, B -> C { guard x > v; }, C -> D { guard x <= v; }; }\n" + instance +
           " system Q;\n";
}

// L1 is entered with x - y >= entry, so x - y <= K (K = 3) holds there only
// when entry is at most 3, however wide K's declared range.
std::string hiddenDifference(const char* range, const char* entry = "5")
{
    return std::string("clock x, y; ") + range +
           " K = 3;\n"
           "process T() { state L0, L1, L2; init L0;\n"
           "  trans L0 -> L1 { guard x >= " +
           entry + "; assign y = 0; }, L1 -> L2 { guard x - y <= K; }; }\nsystem T;\n";
}

// A clock given a value on the way to a difference constraint: the
// declarations, the select and the update of the edge that gives it, and
// the constraint.
std::string clockValue(const char* declarations, const char* select, const char* update,
                       const char* difference)
{
    return std::string("clock x, y; ") + declarations +
           "\nprocess P() { state A, B, C; init A;\n"
           "  trans A -> B { " +
           select + " guard y >= 1; assign " + update + "; }, B -> C { guard " + difference +
           "; }; }\nsystem P;\n";
}

// Models whose clock constants or active clocks come from the range
// analysis, each with the verdict found by hand (M where the abstraction is
// not exact and the search finds the state). A clock given a non-zero
// value together with a difference constraint makes a finding undecided,
// written in the update or in a called function.
const AbstractionCase abstractionCases[] = {
    {"parameter changed on an edge", changedParameter("", "v = 100", "Q = P(1);"), "E<> Q.D", 'F'},
    {"parameter changed on an edge, argument already the new value",
     changedParameter("", "v = 100", "Q = P(100);"), "E<> Q.D", 'F'},
    {"parameter changed in a called function",
     changedParameter("void set() { v = 100; }", "set()", "Q = P(1);"), "E<> Q.D", 'F'},
    {"parameter of a process set changed on an edge",
     "process P(int[0,1] v) { clock y; state A, B, C, D; init A;\n"
     "  trans A -> B { assign v = 1, y = 0; }, B -> C { guard y > 10 * v; },\n"
     "  C -> D { guard y <= 10 * v; }; }\n"
     "system P;\n",
     "E<> P(0).D || P(1).D", 'F'},
    {"difference constraint over a wide range", hiddenDifference("int[1,2000000]"), "E<> T.L2",
     'F'},
    {"difference constraint over a wide range, invariance", hiddenDifference("int[1,2000000]"),
     "A[] not T.L2", 'T'},
    {"difference constraint over a narrow range", hiddenDifference("int[1,20]"), "E<> T.L2", 'F'},
    {"difference constraint over a narrow range, reachable", hiddenDifference("int[1,20]", "2"),
     "E<> T.L2", 'T'},
    // Too many constants to split on each: the search over-approximates.
    {"difference constraint over a wide range, reachable", hiddenDifference("int[1,2000000]", "2"),
     "E<> T.L2", 'M'},
    {"non-zero clock value in the update", clockValue("", "", "x = 2", "x - y >= 1"), "E<> P.C",
     'M'},
    {"non-zero clock value in a called function",
     clockValue("void f() { x = 2; }", "", "f()", "x - y >= 1"), "E<> P.C", 'M'},
    {"non-zero clock value in a called function, invariance",
     clockValue("void f() { x = 2; }", "", "f()", "x - y >= 1"), "A[] not P.C", 'M'},
    {"non-zero clock value from a select",
     clockValue("", "select i : int[0,3];", "x = i", "x - y >= 1"), "E<> P.C", 'M'},
    {"zero clock value from a select",
     clockValue("", "select i : int[0,0];", "x = i", "y - x >= 1"), "E<> P.C", 'T'},
};

TEST(Verdicts, AbstractionFollowsTheModel)
{
    for (const AbstractionCase& c : abstractionCases) {
        for (int trace : {0, 1}) {
            try {
                Check check(c.model.c_str(), c.property, withRepresentation(1, trace));
                EXPECT_EQ(check.letter(), c.letter) << c.name << ", trace " << trace;
                // An exact finding comes with its trace when one is asked for.
                const bool finding = c.letter == (c.property[0] == 'E' ? 'T' : 'F');
                EXPECT_EQ(static_cast<bool>(check.job->prefixTrace), finding && trace == 1)
                    << c.name << ", trace " << trace;
            } catch (const std::exception& error) {
                ADD_FAILURE() << c.name << " throws " << error.what();
            }
        }
    }
}

}  // namespace
