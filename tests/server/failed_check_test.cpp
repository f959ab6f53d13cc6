// A check that fails keeps nothing of its search for the next check under
// the reuse option, and a trace whose replay meets an error of the model is
// refused as the search refuses it; checks that succeed still share one
// search. (The protocol test reuse_after_failure.sh plays the same through
// the server under every setting.)
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "checker/model_checker.h"
#include "checker/property_builder.h"
#include "modellib/typecheck/parse_and_check.h"
#include "server/check_answer.h"
#include "server/jobs.h"
#include "server/protocol.h"
#include "states/edge.h"
#include "states/errors.h"

namespace failed_check_test {

// P counts i up to 6 in A; at i == 4 it may go to B, writing a[i] of
// int a[3] (an index out of range), or to D.
const char* const model = "int a[3]; int i; clock x;\n"
                          "process P() { state A { x <= 2 }, B, D; init A;\n"
                          "  trans A -> A { guard x >= 1 && i < 6; assign i = i + 1, x = 0; },\n"
                          "        A -> B { guard i == 4; assign a[i] = 1; },\n"
                          "        A -> D { guard i == 4; }; }\n"
                          "system P;\n";

struct Checker {
    Checker()
    {
        options.reuse = 1;
        EXPECT_TRUE(ZEVO::parseModelTextBuffer(model, &description, true));
        checker = base::Ref<ModelChecker>(new ModelChecker(&description, &options));
    }
    base::Ref<server::Job> job(const char* property)
    {
        base::Ref<PropertyBuilder> builder = checker->createPropertyBuilder();
        builder->parse(property);
        const PropertyBuilder::PropertyRecord& record = builder->getProperties().at(0);
        return base::Ref<server::Job>(new server::Job(
            checker->getSystem(), record.line, record.number, record.kind, record.expression));
    }
    // The verdict letter of a check that must end with one.
    char verdict(const char* property)
    {
        base::Ref<server::Job> checked = job(property);
        checker->check(*checked);
        EXPECT_TRUE(description.getErrors().empty()) << property;
        return checked->status == HOLDS ? 'T' : checked->status == DOES_NOT_HOLD ? 'F' : 'M';
    }

    ZEVO::TimedAutomataSystem description;
    ServerOptions options;
    base::Ref<ModelChecker> checker;
};

// Successful checks share the search; one that meets the index out of
// range drops it, and the next check searches afresh: D is reached at
// i == 4, which the failed search had taken from its waiting list without
// making all its successors.
TEST(FailedCheck, LeavesNoSearchToTheNextCheck)
{
    Checker c;
    EXPECT_EQ(c.verdict("E<> i == 2"), 'T');
    ReachabilityFilter* shared = c.checker->getReachability();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(c.verdict("E<> i == 3"), 'T');
    EXPECT_EQ(c.checker->getReachability(), shared) << "a successful check's search is reused";

    base::Ref<server::Job> failing = c.job("E<> i == 6");
    c.checker->check(*failing);
    EXPECT_EQ(failing->status, UNDECIDED);
    ASSERT_EQ(c.description.getErrors().size(), 1u);
    EXPECT_EQ(c.description.getErrors().front().message, "Index out of range");
    EXPECT_EQ(c.checker->getReachability(), nullptr);
    ASSERT_NE(c.checker->getSystem(), nullptr) << "the compiled model stays";
    c.description.getErrors().clear();

    // The next check meets the error again, as on a fresh model checker.
    base::Ref<server::Job> again = c.job("E<> P.D");
    c.checker->check(*again);
    EXPECT_EQ(again->status, UNDECIDED);
    EXPECT_EQ(c.description.getErrors().size(), 1u);
}

// The replay of a trace through the write of a[4] meets the error the search
// meets: the answer is that error at its place, and the search goes.
TEST(FailedCheck, ReplayRefusalIsAnsweredAsTheSearchAnswersIt)
{
    Checker c;
    EXPECT_EQ(c.verdict("E<> i == 2"), 'T');
    ASSERT_NE(c.checker->getReachability(), nullptr);

    // A trace of four loops, then the edge to B.
    System& system = *c.checker->getSystem();
    const Edge* loop[] = {system.getProcess(0)->getEdges().at(0).get(), nullptr};
    const Edge* toB[] = {system.getProcess(0)->getEdges().at(1).get(), nullptr};
    TraceRef trace(new NullTrace);
    for (int k = 0; k < 4; ++k) {
        trace = concatTraces(
            trace, TraceRef(new OneStepTrace(ConstEdgeArray::intern(ConstEdgeArray(loop)))));
    }
    trace = concatTraces(trace,
                         TraceRef(new OneStepTrace(ConstEdgeArray::intern(ConstEdgeArray(toB)))));
    base::Ref<server::Job> found = c.job("E<> P.B");
    found->status = HOLDS;
    found->setTrace(trace, TraceRef(new NullTrace));

    std::string expected;
    try {
        std::ostringstream out;
        server::writeVerdict(*c.checker, *found, out);
        FAIL() << "the replay went through the write of a[4]";
    } catch (const CannotEvaluateExpression& e) {
        expected = server::placedMessage(c.description, e);
    }
    EXPECT_EQ(expected.rfind("Index out of range at line 4 column ", 0), 0u) << expected;

    std::ostringstream out;
    try {
        server::writeCheckedVerdict(*c.checker, *found, out);
        FAIL() << "the replay went through the write of a[4]";
    } catch (const server::ProtocolError& e) {
        EXPECT_EQ(std::string(e.text()), expected);
    }
    EXPECT_EQ(c.checker->getReachability(), nullptr);
    EXPECT_EQ(c.verdict("E<> i == 3"), 'T') << "the next check builds again";
    EXPECT_NE(c.checker->getReachability(), nullptr);
}

}  // namespace failed_check_test
