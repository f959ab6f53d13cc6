// The whole-system compile: the location count, channel priorities, progress
// measures, before- and after-update expressions, the debug listing, and
// model errors found while compiling, which leave as CompileError at the
// model's positions instead of ending the server.
#include "states/edge.h"
#include "states/process.h"
#include "states/symbolic_state.h"
#include "states/zone_block.h"
#include "system_fixture.h"

using namespace system_test;

TEST(CompileSystem, LocationTableSizedForEveryInstance)
{
    CompiledModel m("process P(int[0,1] k) { state A, B, C; init A; }\n"
                    "process Q() { state A, B, C, D; init A; }\nsystem P, Q;\n");
    base::Ref<System> system = m.compile();
    EXPECT_EQ(system->getLocationTable().capacity(), 10u);
    EXPECT_EQ(system->getLocationTable().size(), 10u);
}

TEST(CompileSystem, ModelWithoutProcessesOfItsOwn)
{
    CompiledModel m("int[0,3] v;\nprocess P() { state A; init A; }\nsystem P;\n");
    base::Ref<System> system = m.compile();
    EXPECT_EQ(system->getProcessCount(), 1u);
    EXPECT_FALSE(system->getBeforeUpdate());
    EXPECT_FALSE(system->getAfterUpdate());
    EXPECT_TRUE(system->getProgressMeasures().empty());
    EXPECT_FALSE(system->hasPriorities);
}

TEST(CompileSystem, ChannelPriorities)
{
    CompiledModel m(
        "chan a, b, c[3], d;\nchan priority a < c;\nprocess P() { state A; init A; }\nsystem P;\n");
    base::Ref<System> system = m.compile();
    ASSERT_EQ(ChannelInfo::channels.size(), 6u);
    const int32_t fallback = m.system.getDefaultChanPriority();
    EXPECT_TRUE(system->hasPriorities);
    EXPECT_EQ(system->defaultChannelPriority, fallback);
    const int32_t a = ChannelInfo::channels[0].priority;
    const int32_t c = ChannelInfo::channels[2].priority;
    EXPECT_LT(a, c);
    EXPECT_EQ(ChannelInfo::channels[3].priority, c);
    EXPECT_EQ(ChannelInfo::channels[4].priority, c);
    EXPECT_EQ(ChannelInfo::channels[1].priority, fallback);  // b
    EXPECT_EQ(ChannelInfo::channels[5].priority, fallback);  // d
}

TEST(CompileSystem, ProgressMeasuresAndUpdateHooks)
{
    CompiledModel m(
        "int[0,9] v, w;\nbefore_update { v = 1 }\nafter_update { w = 2 }\n"
        "process P() { state A; init A; }\nsystem P;\nprogress { v; w > 0 : v + w; }\n");
    base::Ref<System> system = m.compile();
    ASSERT_EQ(system->getProgressMeasures().size(), 2u);
    EXPECT_FALSE(system->getProgressMeasures()[0].first);
    EXPECT_TRUE(system->getProgressMeasures()[0].second);
    EXPECT_TRUE(system->getProgressMeasures()[1].first);
    EXPECT_TRUE(system->getBeforeUpdate());
    EXPECT_TRUE(system->getAfterUpdate());
}

TEST(CompileSystem, ModelErrorsBecomeCompileErrors)
{
    struct Case {
        const char* model;
        const char* message;
        const char* span;  // the model text the error points at; "" for any
    };
    const Case cases[] = {
        {"const int Z = 0;\nint x = 7 % Z;\nprocess P() { state A; init A; }\nsystem P;\n",
         "Division by zero", "7 % Z"},
        {"process P(int[0,69999] k) { state A; init A; }\nsystem P;\n",
         "Cannot handle systems with more than 65535 locations", "int[0,69999]"},
        {"int[0,1] v;\nclock x[300];\nprocess P() { state A; init A; }\nsystem P;\n", "", "clock"},
        {"typedef scalar[2] S;\nprocess P(S s) { meta int m; state A; init A; }\nsystem P;\n",
         "ScalarInfo::addMeta() not implemented", "meta int"},
    };
    for (const Case& c : cases) {
        CompiledModel m(c.model);
        try {
            m.compile();
            ADD_FAILURE() << "no error: " << c.model;
        } catch (const CompileError& error) {
            if (*c.message != '\0') {
                EXPECT_STREQ(error.what(), c.message) << c.model;
            }
            if (*c.span != '\0') {
                EXPECT_EQ(spanText(c.model, error), c.span) << c.model;
            }
        }
    }
}

// A duplicate full name in the integer table (here made by entering the name
// before the compile) is reported at the declaration.
TEST(CompileSystem, DuplicateVariableNameAtTheDeclaration)
{
    const std::string text = "int[0,3] v;\nprocess P() { state A; init A; }\nsystem P;\n";
    CompiledModel m(text);
    resetProcessWideTables();
    VariableInfo::integers().add("v", 0, 1, 0);
    try {
        m.compiler->buildSystem();
        ADD_FAILURE() << "no error";
    } catch (const CompileError& error) {
        EXPECT_STREQ(error.what(), "Duplicate variables added to VariableInfo.");
        EXPECT_EQ(spanText(text, error), "int[0,3]");
    }
}

TEST(CompileSystem, DebugListing)
{
    CompiledModel m("int[0,3] v = 2;\nprocess P() { state A; init A; }\nsystem P;\n");
    m.compile();
    testing::internal::CaptureStdout();
    m.compiler->writeDebugListing();
    std::string listing = testing::internal::GetCapturedStdout();
    std::ostringstream expected;
    expected << *m.compiler->getVariables() << '\n' << *m.compiler->getProgram() << '\n';
    ASSERT_GE(listing.size(), expected.str().size());
    EXPECT_EQ(listing.substr(listing.size() - expected.str().size()), expected.str());
    EXPECT_NE(listing.find("name: 'v'"), std::string::npos) << listing;
    EXPECT_NE(listing.find("1:var:0:3:2:0:v\n"), std::string::npos) << listing;
}

// The compiled system runs: its initial state has the initial locations and
// values, the invariant bounds the delayed zone, and an edge's guard and
// update evaluate on it (a function call included).
TEST(CompileSystem, CompiledModelRuns)
{
    CompiledModel m(
        "clock x;\nint[0,5] v = 3;\nint[0,9] w;\nint twice(int a) { return 2 * a; }\n"
        "process P() { state A { x <= 4 }, B; init A;\n"
        "trans A -> B { guard v == 3 && x >= 1; assign w = twice(v), v = 0, x = 0; }; }\n"
        "system P;\n");
    base::Ref<System> system = m.compile();
    system->prepareProcesses();
    SymbolicState* state = system->getInitialState();
    Process* p = system->getProcess(0);
    EXPECT_EQ(state->location(0), p->getLocation(0));
    EXPECT_EQ(state->getIntegers()[0], 3);
    EXPECT_EQ(state->getIntegers()[1], 0);
    // Delayed, the invariant x <= 4 bounds the zone: raw bound 2 * 4 + 1 in
    // [x][0].
    EXPECT_EQ(state->getZone()->get(1, 0), 1);
    state->delay();
    EXPECT_TRUE(state->checkInvariants());
    EXPECT_EQ(state->getZone()->get(1, 0), 9);
    const Edge& edge = *p->getEdges()[0];
    EXPECT_TRUE(edge.isEnabled(state));
    EXPECT_TRUE(edge.applyGuard(state));
    // The guard x >= 1 is now imposed: raw bound -1 * 2 + 1 in [0][x].
    EXPECT_EQ(state->getZone()->get(0, 1), -1);
    edge.applyUpdate(state);
    EXPECT_EQ(state->getIntegers()[0], 0);
    EXPECT_EQ(state->getIntegers()[1], 6);
    EXPECT_FALSE(edge.isEnabled(state));
    state->release();
}
