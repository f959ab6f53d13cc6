// Compiled code against real symbolic states: the clock constraint test reads
// the state's zone, the depth counter its meta values.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "fake_public_state.h"
#include "states/expressions.h"
#include "states/program.h"
#include "states/symbolic_state.h"
#include "states/system.h"
#include "states/variables.h"
#include "states/zone_block.h"

namespace {

using P = Program;

// Gives one symbolic state whose zone over clocks t0 and x is bounded as below and whose meta m is
// 1.
class StateAccess : public EngineTablesTest {
protected:
    void SetUp() override
    {
        EngineTablesTest::SetUp();
        ClockInfo::add("t0");
        ClockInfo::add("x");
        VariableInfo::metas().add("m", 0, 1, 0);
        system.reset(new System(0));
        state = system->allocateState();
        ZoneBlock* zone = state->getZone();
        dbmInit(zone->getMatrix(), zone->getDimension());
        ASSERT_TRUE(zone->constrain(1, 0, 5, false));  // 0 <= x <= 5
        state->getMetas()[0] = 1;
    }
    void TearDown() override
    {
        // The state is released while the system that allocated it still exists.
        state->release();
        system.reset();
        EngineTablesTest::TearDown();
    }

    // cexpr strict on x_i - x_j against c, as a compiled expression.
    ExpressionRef clockTest(int32_t i, int32_t j, int32_t c, bool strict)
    {
        // Each test is appended at a fresh label, so several expressions share one program and
        // each starts at its own address.
        int32_t start = program->label();
        program->append(1, 1, P::PUSH, i);
        program->append(1, 1, P::PUSH, j);
        program->append(1, 1, P::PUSH, c);
        program->append(1, 1, P::CEXPR, strict ? 1 : 0);
        program->append(0, -1, P::HALT);
        return ExpressionRef(new ProgramExpression(program, start));
    }

    base::Ref<System> system;
    SymbolicState* state = nullptr;
    base::Ref<VariableTable> table{new VariableTable};
    base::Ref<Program> program{new Program(table)};
};

TEST_F(StateAccess, ClockConstraintTestReadsTheZoneOfTheSymbolicState)
{
    struct Case {
        const char* name;
        int32_t i, j, c;
        bool strict;
        int32_t expected;
    };
    // x < 5, x >= 5, x <= 0 and x <= 100 each hold for some x in 0..5, while x > 5 and x < 0 hold
    // for none. x > 5 is written as 0 - x < -5.
    const Case cases[] = {
        {"x < 5", 1, 0, 5, true, 1},    {"x > 5", 0, 1, -5, true, 0},
        {"x >= 5", 0, 1, -5, false, 1}, {"x < 0", 1, 0, 0, true, 0},
        {"x <= 0", 1, 0, 0, false, 1},  {"x <= 100", 1, 0, 100, false, 1},
    };
    ZoneBlock* before = state->getZone()->clone();
    FakePublicState stateless;
    for (const Case& c : cases) {
        ExpressionRef test = clockTest(c.i, c.j, c.c, c.strict);
        EXPECT_EQ(test->evaluate(state), c.expected) << c.name;
        // The test only reads the zone, so the clone taken before must still equal it.
        EXPECT_TRUE(state->getZone()->equals(before)) << c.name;
        // Without a symbolic state, and without a state, every test holds.
        EXPECT_EQ(test->evaluate(&stateless), 1) << c.name;
        EXPECT_EQ(test->evaluate(nullptr), 1) << c.name;
    }
    ZoneBlock::destroy(before);
}

TEST_F(StateAccess, IncrementMetaCountsPastTheDeclaredBounds)
{
    // Each evaluation answers 0 and adds one to meta 0, taking it from 1 to 3, beyond the range
    // declared in SetUp.
    IncrementMeta increment(0);
    EXPECT_EQ(increment.evaluate(state), 0);
    EXPECT_EQ(increment.evaluate(state), 0);
    EXPECT_EQ(state->getMetas()[0], 3);
}

}  // namespace
