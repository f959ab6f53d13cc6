// Property runs: the verdict letter of every property kind, found and not
// found, under the four representations; the diagnostic traces of a
// reachability check and the lassos of E[] and A<>; and the runs that end
// without a verdict.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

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
