// The verdict and trace writer of modelCheck: the answer without a trace,
// a trace replayed into states, and a trace the replay cannot follow.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "checker/model_checker.h"
#include "checker/property_builder.h"
#include "modellib/typecheck/parse_and_check.h"
#include "server/check_answer.h"
#include "server/jobs.h"
#include "states/edge.h"
#include "states/errors.h"

namespace {

// A from which B is reached after x >= 2 (i = 1), and a loop on A that needs
// i == 1, which never holds in A.
const char* const model =
    "int i; clock x;\n"
    "process P() { state A { x <= 5 }, B; init A;\n"
    "  trans A -> B { guard x >= 2; assign i = 1; }, A -> A { guard i == 1; }; }\n"
    "system P;\n";

struct Fixture {
    Fixture()
    {
        EXPECT_TRUE(ZEVO::parseModelTextBuffer(model, &description, true));
        checker = base::Ref<ModelChecker>(new ModelChecker(&description, &options));
        base::Ref<PropertyBuilder> builder = checker->createPropertyBuilder();
        builder->parse("E<> P.B");
        const PropertyBuilder::PropertyRecord& record = builder->getProperties().at(0);
        job = base::Ref<server::Job>(new server::Job(
            checker->getSystem(), record.line, record.number, record.kind, record.expression));
    }
    // The one-edge step of the process's edge with the given number.
    ConstEdgeArray step(int edge)
    {
        steps[0] = checker->getSystem()->getProcess(0)->getEdges().at(edge).get();
        steps[1] = nullptr;
        return ConstEdgeArray::intern(ConstEdgeArray(steps));
    }
    std::string answer()
    {
        std::ostringstream out;
        server::writeVerdict(*checker, *job, out);
        return out.str();
    }

    ZEVO::TimedAutomataSystem description;
    ServerOptions options;
    base::Ref<ModelChecker> checker;
    base::Ref<server::Job> job;
    const Edge* steps[2];
};

TEST(CheckAnswer, LetterAndNoTrace)
{
    Fixture f;
    const struct {
        int status;
        const char* answer;
    } cases[] = {{HOLDS, "T\n-1 0 \n"}, {DOES_NOT_HOLD, "F\n-1 0 \n"}, {UNDECIDED, "M\n-1 0 \n"}};
    for (const auto& c : cases) {
        f.job->status = c.status;
        EXPECT_EQ(f.answer(), c.answer);
    }
    f.job->status = RUNNING;
    EXPECT_THROW(f.answer(), Bug);
}

TEST(CheckAnswer, TraceIsReplayedIntoMinimalStates)
{
    Fixture f;
    f.job->status = HOLDS;
    f.job->setTrace(TraceRef(new OneStepTrace(f.step(0))), TraceRef(new NullTrace));
    // Header, A with 0 <= x <= 5, the edge (process 0, edge 1), B with
    // x >= 2: each constraint i, j, the bound with bit 0 inverted, ".".
    EXPECT_EQ(f.answer(), "T\n1 0\n"
                          "0\n.\n0\n1\n0\n.\n1\n0\n10\n.\n.\n0\n.\n"
                          "1\n0 1\n.\n"
                          "1\n.\n0\n1\n-4\n.\n.\n1\n.\n"
                          ".\n");
}

TEST(CheckAnswer, TraceThatCannotBeFollowedIsAnsweredWithoutTrace)
{
    Fixture f;
    f.job->status = HOLDS;
    f.job->setTrace(TraceRef(new OneStepTrace(f.step(1))), TraceRef(new NullTrace));
    EXPECT_EQ(f.answer(), "T\n-1 0 \n");
}

}  // namespace
