// Expressions of whole compiled models evaluated on a state: quantifiers in
// clock bounds and clock assignments, and int places for bool parameters.
#include <gtest/gtest.h>

#include <string>

#include "states/fake_public_state.h"
#include "system_fixture.h"

using system_test::CompiledModel;

namespace {

// The process-wide tables are emptied around each test.
class WholeModelTest : public EngineTablesTest {
protected:
    void TearDown() override
    {
        system_test::resetProcessWideTables();
        EngineTablesTest::TearDown();
    }
};

}  // namespace

// A quantifier is a truth value, so it has an interval wherever a clock
// bound or a clock assignment needs one.
TEST_F(WholeModelTest, QuantifiersInClockBoundsAndClockAssignments)
{
    CompiledModel model("clock x;\n"
                        "int[0,3] a[2];\n"
                        "process P() {\n"
                        "  state s0 { x <= (exists (q : int[0,1]) a[q] > 0) + 2 }, s1;\n"
                        "  init s0;\n"
                        "  trans s0 -> s1 { guard x >= (forall (q : int[0,1]) a[q] == 0) + 1; "
                        "assign x = exists (q : int[0,1]) a[q] > 1; };\n"
                        "}\n"
                        "system P;\n");
    ASSERT_NO_THROW(model.compile());
    EXPECT_TRUE(model.compiler->assignsNonZeroToClocks());
}

// An int place passed to a bool value parameter arrives as 0 or 1.
TEST_F(WholeModelTest, IntPlacesForBoolParametersAreTruthValues)
{
    CompiledModel model("int[0,5] i = 3;\n"
                        "bool seen;\n"
                        "void mark(bool z) { seen = z; }\n"
                        "process P() { state s0; init s0; trans s0 -> s0 { assign mark(i); }; }\n"
                        "system P;\n");
    ASSERT_NO_THROW(model.compile());
    base::Ref<ProgramExpression> update =
        model.compiler->compileRuntimeUpdate(model.parse("mark(i)"));
    FakePublicState state;
    state.integers[0] = 3;
    update->evaluate(&state);
    EXPECT_EQ(state.integers[1], 1);
    state.integers[0] = 0;
    update->evaluate(&state);
    EXPECT_EQ(state.integers[1], 0);
}
