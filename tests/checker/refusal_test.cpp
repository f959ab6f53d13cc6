// A check whose build the options refuse (the fastest trace of a model with
// clock differences) is an error of that check: the job is refused with the
// message and left undecided, and the model checker keeps a compiled model
// for simulation and later checks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "checker/model_checker.h"
#include "checker/property_builder.h"
#include "modellib/typecheck/parse_and_check.h"

namespace {

const char* const fastestRefusal =
    "Cannot find slowest or fastest trace for models with difference constraints.";

// A job that records refusals instead of throwing them.
class RecordingJob : public AbstractJob {
public:
    RecordingJob(int kind, ZEVO::expression_t property) : kind(kind), property(std::move(property))
    {}
    void setTrace(base::Ref<Trace>, base::Ref<Trace>) override {}
    void setStatus(int value) override { status = value; }
    int getType() override { return kind; }
    ZEVO::expression_t getProperty() override { return property; }
    StatisticsCollector* getStatistics() override { return nullptr; }
    void progress() override {}
    void error(const std::string& message) override { errors.push_back(message); }

    int status = NOT_STARTED;
    std::vector<std::string> errors;

private:
    int kind;
    ZEVO::expression_t property;
};

struct Checked {
    Checked(const char* model, int32_t trace)
    {
        EXPECT_TRUE(ZEVO::parseModelTextBuffer(model, &system, true));
        options.trace = trace;
        checker = base::Ref<ModelChecker>(new ModelChecker(&system, &options));
    }
    // Checks the one property of the text with a recording job.
    RecordingJob check(const char* property)
    {
        base::Ref<PropertyBuilder> builder = checker->createPropertyBuilder();
        builder->parse(property);
        EXPECT_EQ(builder->getProperties().size(), 1u) << property;
        const PropertyBuilder::PropertyRecord& record = builder->getProperties().at(0);
        RecordingJob job(record.kind, record.expression);
        checker->check(job);
        return job;
    }
    ZEVO::TimedAutomataSystem system;
    ServerOptions options;
    base::Ref<ModelChecker> checker;
};

TEST(Refusal, TheFastestTraceOfAModelWithDifferencesIsAnErrorOfTheCheck)
{
    Checked differences("clock x, y;\n"
                        "process P() { state A, B; init A; trans A -> B { guard x - y < 3; }; }\n"
                        "system P;\n",
                        3);
    ASSERT_TRUE(differences.checker->getSystem()) << "the first build serves simulation";
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        RecordingJob job = differences.check("E<> P.B");
        EXPECT_EQ(job.errors, (std::vector<std::string>{fastestRefusal}));
        EXPECT_EQ(job.status, UNDECIDED);
        EXPECT_TRUE(differences.checker->getSystem()) << "a compiled model again after the refusal";
    }
    // A property that brings the difference itself is refused the same way
    // on a model without one.
    Checked plain("clock x, y;\n"
                  "process P() { state A, B; init A; trans A -> B { guard x >= 1; }; }\n"
                  "system P;\n",
                  3);
    RecordingJob job = plain.check("E<> P.B and x - y > 2");
    EXPECT_EQ(job.errors, (std::vector<std::string>{fastestRefusal}));
    EXPECT_EQ(job.status, UNDECIDED);
    RecordingJob fine = plain.check("E<> P.B");
    EXPECT_TRUE(fine.errors.empty());
    EXPECT_EQ(fine.status, HOLDS);
}

}  // namespace
