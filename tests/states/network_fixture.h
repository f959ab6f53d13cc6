// Hand-built run-time objects for the tests of the compiled network: run-time
// expressions and formulas made from lambdas, and a fixture that empties the
// process-wide tables (clocks, channels, variables, cost function) around
// each test.
#ifndef KELVOR_TESTS_STATES_NETWORK_FIXTURE_H
#define KELVOR_TESTS_STATES_NETWORK_FIXTURE_H

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <vector>

#include "lambda_expression.h"
#include "states/expressions.h"
#include "states/formula.h"
#include "states/public_state.h"
#include "states/registries.h"
#include "states/symbolic_state.h"
#include "states/variable_info.h"

namespace network_test {

using test_expressions::constant;
using test_expressions::Function;
using test_expressions::lambda;
using test_expressions::LambdaExpression;

// A conjunction of clock constraints handed to the state in one call.
class ClockFormula : public TCTLExpression {
public:
    explicit ClockFormula(std::vector<DbmConstraint> constraints)
        : constraints(std::move(constraints))
    {}
    void accept(TCTLVisitor&) override {}
    bool evaluate(PublicState* state) override
    {
        return state->constrain(constraints.data(), static_cast<uint32_t>(constraints.size()));
    }
    base::Ref<TCTLExpression> negate() override { return nullptr; }

private:
    std::vector<DbmConstraint> constraints;
};

// x_i - x_j < bound (strict) or <= bound.
inline DbmConstraint clockBound(uint32_t i, uint32_t j, int32_t bound, bool strict)
{
    return DbmConstraint{i, j, dbmRaw(bound, strict)};
}

inline TCTLExpressionRef clocks(std::initializer_list<DbmConstraint> constraints)
{
    return TCTLExpressionRef(new ClockFormula(constraints));
}

class NetworkTest : public ::testing::Test {
protected:
    void SetUp() override { clearTables(); }
    void TearDown() override { clearTables(); }

    static void clearTables()
    {
        clearModelRegistries();
        setCostFunction(nullptr);
        hiddenClockIndex = -1;
    }
};

}  // namespace network_test

#endif
