// Leads-to checks on small compiled models: q reached on every path from p,
// and a run through a cycle that never meets q.
#include <memory>
#include <string>

#include "checker/leadsto.h"
#include "checker/property_keys.h"
#include "exploration/filter_registry.h"
#include "exploration/normalisation_info.h"
#include "exploration/reachability.h"
#include "liveness_fixture.h"
#include "states/formulas.h"
#include "storage/passedlist.h"
#include "storage/passedwaitinglist.h"

namespace {

using namespace liveness_test;

PassedWaitingList* makeList() { return createSimplePassedWaitingList(0, 0); }

class LeadsTo : public CompiledModelTest {
protected:
    void TearDown() override
    {
        if (checker) {
            checker->finish();
        }
        checker.reset();
        outer.reset();
        registry.reset();
        CompiledModelTest::TearDown();
    }

    // The reports of the check p --> q over the loaded model.
    std::vector<LivenessReport> check(const std::string& p, const std::string& q)
    {
        TCTLExpressionRef left = formula(p);
        TCTLExpressionRef right = formula(q);
        TCTLExpressionRef property(new OrExpr(left, right));
        info = NormalisationInfo();  // over the clocks of the loaded model
        left->accept(info);
        right->accept(info);
        registry = base::Ref<FilterConfiguration>(createFilterConfiguration());
        outer.reset(createReachabilityFilter(*registry));
        checker.reset(createLeadsToChecker(outer.get(), *registry));
        sink.target = checker.get();
        checker->connect(&sink);
        int32_t spaceOptimisation = 0;
        bool silent = true;
        checker->setProperty(PWLISTFACTORY, reinterpret_cast<void*>(&makeList));
        checker->setProperty(PASSEDLISTFACTORY, reinterpret_cast<void*>(&createStoragePassedList));
        checker->setProperty(SPACEOPT, &spaceOptimisation);
        checker->setProperty(SILENT, &silent);
        checker->setProperty(EXPRESSION_INFO, &info);
        checker->setProperty(TRACESTORE, store.get());
        checker->setProperty(SYSTEM, system.get());
        checker->setProperty(EXPRESSION, property.get());
        checker->initialise();
        SymbolicState* initial = initialState();
        EXPECT_TRUE(checker->receive(initial));
        initial->release();
        return sink.reports;
    }

    NormalisationInfo info;
    base::Ref<FilterConfiguration> registry;
    std::unique_ptr<ReachabilityFilter> outer;
    std::unique_ptr<LeadsToChecker> checker;
    ReportSink sink;
};

// v counts the steps of the round A -> B -> C -> A; every location must be
// left by time 2.
const char* const round = "clock x;\nint[0,2] v;\n"
                          "process P() { state A { x <= 2 }, B { x <= 2 }, C { x <= 2 }; init A;\n"
                          "  trans A -> B { guard x >= 1; assign x = 0, v = 1; },\n"
                          "        B -> C { guard x >= 1; assign x = 0, v = 2; },\n"
                          "        C -> A { guard x >= 1; assign x = 0, v = 0; }; }\n"
                          "system P;\n";

// The same round with a way back from B to A that avoids C.
const char* const shortcut =
    "clock x;\nint[0,2] v;\n"
    "process P() { state A { x <= 2 }, B { x <= 2 }, C { x <= 2 }; init A;\n"
    "  trans A -> B { guard x >= 1; assign x = 0, v = 1; },\n"
    "        B -> C { guard x >= 1; assign x = 0, v = 2; },\n"
    "        B -> A { guard x >= 1; assign x = 0, v = 0; },\n"
    "        C -> A { guard x >= 1; assign x = 0, v = 0; }; }\n"
    "system P;\n";

// C is reached from A on every path: the property holds.
TEST_F(LeadsTo, QOnEveryPathHolds)
{
    load(round);
    EXPECT_TRUE(check("v == 0", "v == 2").empty());
}

// A -> B -> A repeats for ever without meeting v == 2: a cycle is reported,
// from the p-state's trace index on, and the outer search stops.
TEST_F(LeadsTo, CycleAvoidingQIsReported)
{
    load(shortcut);
    std::vector<LivenessReport> reports = check("v == 0", "v == 2");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].first, reports[0].second);
    EXPECT_GE(reports[0].first, 0);
    // The inner records hang below the p-state: a trace runs from the
    // initial state to the state that closes the loop.
    EXPECT_GT(store->createTrace(reports[0].second)->size(), 0);
    // The report's STOP reached both searches.
    EXPECT_TRUE(outer->isStopped());
    EXPECT_TRUE(checker->getLiveness()->isStopped());
    // The liveness checker searches with not q, a node of its own: a
    // clock-free formula takes the convex delay.
    TCTLExpression* inner = checker->getLiveness()->getConvexDelay()->getExpression();
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(checker->getLiveness()->getDelay(), checker->getLiveness()->getConvexDelay());
}

// No reachable state meets p: nothing reaches the liveness checker.
TEST_F(LeadsTo, NoPStateHolds)
{
    load(shortcut);
    EXPECT_TRUE(check("v == 3 - 3 && x > 5", "v == 2").empty());
}

// A p-state in which time passes for ever without q.
TEST_F(LeadsTo, EndlessDelayOutsideQIsReported)
{
    load("clock x;\nint[0,1] v;\n"
         "process P() { state A; init A; }\nsystem P;\n");
    std::vector<LivenessReport> reports = check("v == 0", "v == 1");
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().first, reports.back().second);
}

}  // namespace
