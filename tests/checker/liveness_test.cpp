// Whole liveness searches on small compiled models, each with its verdict
// worked out by hand: a cycle, a dead end, an endless delay and loops that
// can be taken only a bounded number of times.
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "checker/liveness.h"
#include "checker/property_keys.h"
#include "exploration/filter_registry.h"
#include "exploration/normalisation_info.h"
#include "liveness_fixture.h"
#include "states/errors.h"
#include "storage/passedlist.h"

namespace {

using namespace liveness_test;

class LivenessSearch : public CompiledModelTest {
protected:
    void TearDown() override
    {
        if (checker) {
            checker->finish();
        }
        checker.reset();
        registry.reset();
        CompiledModelTest::TearDown();
    }

    // A checker for the formula over the loaded model, recording into the
    // trace store.
    void prepare(const std::string& phi)
    {
        property = formula(phi);
        info = NormalisationInfo();  // over the clocks of the loaded model
        property->accept(info);
        registry = base::Ref<FilterConfiguration>(createFilterConfiguration());
        checker.reset(createLivenessChecker(*registry));
        sink.target = checker.get();
        checker->connect(&sink);
        int32_t spaceOptimisation = 0;
        checker->setProperty(PASSEDLISTFACTORY, reinterpret_cast<void*>(&createStoragePassedList));
        checker->setProperty(SPACEOPT, &spaceOptimisation);
        checker->setProperty(EXPRESSION_INFO, &info);
        checker->setProperty(TRACESTORE, store.get());
        checker->setProperty(SYSTEM, system.get());
        checker->setProperty(EXPRESSION, property.get());
        checker->initialise();
    }

    // One search from the initial state; the reports it made.
    std::vector<LivenessReport> search()
    {
        sink.reports.clear();
        SymbolicState* initial = initialState();
        EXPECT_TRUE(checker->receive(initial));
        initial->release();
        EXPECT_TRUE(checker->getStack()->isEmpty());
        EXPECT_EQ(checker->getWaiting()->size(), 0u);
        return sink.reports;
    }

    TCTLExpressionRef property;
    NormalisationInfo info;
    base::Ref<FilterConfiguration> registry;
    std::unique_ptr<LivenessChecker> checker;
    ReportSink sink;
};

const char* const selfLoop =
    "clock x;\n"
    "process P() { state A { x <= 2 }; init A; trans A -> A { guard x >= 1; assign x = 0; }; }\n"
    "system P;\n";

// A timelock after one step: A must be left by time 1, B holds time at 3.
const char* const deadEnd =
    "clock x;\n"
    "process P() { state A { x <= 1 }, B { x <= 3 }; init A; trans A -> B {}; }\n"
    "system P;\n";

const char* const idle = "clock x;\n"
                         "process P() { state A; init A; }\n"
                         "system P;\n";

// The loop can be taken three times: y is never reset and the guard bounds
// it, so y - x grows by at least 1 on each round.
const char* const boundedLoop =
    "clock x, y;\n"
    "process P() { state A; init A; trans A -> A { guard x >= 1 && y <= 3; assign x = 0; }; }\n"
    "system P;\n";

// Two locations: the loop through B can be repeated for ever.
const char* const twoLocationCycle =
    "clock x;\n"
    "process P() { state A { x <= 1 }, B { x <= 1 }; init A;\n"
    "  trans A -> B { guard x == 1; assign x = 0; }, B -> A { guard x == 1; assign x = 0; }; }\n"
    "system P;\n";

// A must be left for B at x = 1.
const char* const touchingPieces =
    "clock x;\n"
    "process P() { state A { x <= 1 }, B; init A; trans A -> B { guard x >= 1; }; }\n"
    "system P;\n";

// A must be left for B at x = 6.
const char* const leftAfterADelay =
    "clock x;\n"
    "process P() { state A { x <= 6 }, B; init A; trans A -> B { guard x == 6; }; }\n"
    "system P;\n";

// The edge to L1 tests no clock, but L1's invariant blocks it once x > 1:
// waiting longer in L0 ends in a time-lock at x = 2.
const char* const blockedEdge =
    "clock x;\n"
    "process P() { state L0 { x <= 2 }, L1 { x <= 1 }; init L0; trans L0 -> L1 {}; }\n"
    "system P;\n";

struct Case {
    const char* name;
    const char* model;
    const char* phi;
    std::vector<LivenessReport> reports;  // trace indices; the initial state is 0
};

const Case cases[] = {
    // The successor's zone equals the start's: a cycle at once.
    {"self-loop cycle", selfLoop, "1", {{0, 1}}},
    // phi cuts the loop: x >= 1 is needed to take it.
    {"self-loop outside phi", selfLoop, "x < 1", {}},
    // B stops time at 3 with no way out, inside phi.
    {"dead end", deadEnd, "x <= 3", {{1, 1}}},
    // B's valuations can all wait into x > 2, leaving phi.
    {"dead end outside phi", deadEnd, "x <= 2", {}},
    // No transition at all: a dead end, and then time passes for ever;
    // both report in that order.
    {"endless delay", idle, "1", {{0, 0}, {0, 0}}},
    // Time must leave x <= 5: no dead end, no endless delay.
    {"delay bounded by phi", idle, "x <= 5", {}},
    // The rounds shift y - x; consecutive zones only touch, and their loop
    // cannot be repeated: nothing is reported.
    {"bounded loop", boundedLoop, "x <= 2", {}},
    {"two-location cycle", twoLocationCycle, "1", {{0, 2}}},
    // phi is not convex: the restricted delay serves it.
    {"two-location cycle, split phi", twoLocationCycle, "x <= 1 || x >= 5", {{0, 2}}},
    // Time cannot pass from x = 0 into x >= 1 inside phi, so the guard
    // x == 1 is never met inside it.
    {"split phi that time cannot cross", twoLocationCycle, "x <= 0 || x >= 1", {}},
    // Two pieces of the start state that touch at x = 1: no transition
    // between them, so no loop; at x = 1 the edge to B leaves phi.
    {"pieces of one state", touchingPieces, "P.A && (x <= 1 || x >= 1)", {}},
    // The dead end of the time-lock, in the start state.
    {"clock-free edge blocked by its target", blockedEdge, "P.L0", {{0, 0}}},
    {"waiting up to the block", blockedEdge, "P.L0 && x <= 1", {}},
    // The piece x < 2 of A takes no edge, but it is no dead end: time
    // leads it, inside phi, to x = 6 and the edge.
    {"way out after a delay inside phi", leftAfterADelay, "P.A || x < 2 || x > 8", {}},
};

TEST_F(LivenessSearch, VerdictsOfSmallModels)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load(c.model);
        prepare(c.phi);
        EXPECT_EQ(search(), c.reports);
        checker->finish();
        checker.reset();
        registry.reset();
        property.reset();
        info = NormalisationInfo();
        system.reset();
        model.reset();
        system_test::resetProcessWideTables();
        cddShutdown();
        store = base::Ref<MemoryTraceStore>(new MemoryTraceStore());
    }
}

}  // namespace

namespace {

using namespace liveness_test;

// A guard that fails to evaluate in the second state: the search leaves with
// the error, and finish gives every state back to the pool exactly once.
TEST_F(LivenessSearch, FailingGuardLeavesThePoolIntact)
{
    load("clock x;\nint[0,3] i;\nint[0,1] a[2];\n"
         "process P() { state A { x <= 1 }, B { x <= 1 }; init A;\n"
         "  trans A -> B { assign i = 2; }, B -> A { guard a[i] == 0; }; }\n"
         "system P;\n");
    prepare("1");
    SymbolicState* initial = initialState();
    EXPECT_THROW(checker->receive(initial), CannotEvaluateExpression);
    initial->release();
    checker->finish();
    // Every pooled block once: taking them all gives distinct states.
    std::set<SymbolicState*> taken;
    size_t pooled = system->pooledStates();
    for (size_t k = 0; k < pooled; ++k) {
        taken.insert(system->allocateState());
    }
    EXPECT_EQ(taken.size(), pooled);
    for (SymbolicState* s : taken) {
        s->release();
    }
}

}  // namespace
