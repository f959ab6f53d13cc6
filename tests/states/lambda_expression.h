// Run-time expressions made from lambdas, for hand-built networks in the
// tests and benchmarks (free of the test framework).
#ifndef KELVOR_TESTS_STATES_LAMBDA_EXPRESSION_H
#define KELVOR_TESTS_STATES_LAMBDA_EXPRESSION_H

#include <functional>
#include <utility>

#include "states/expressions.h"
#include "states/public_state.h"

namespace test_expressions {

using Function = std::function<int32_t(PublicState*)>;

// A run-time expression computed by a lambda.
class LambdaExpression : public Expression {
public:
    explicit LambdaExpression(Function function) : function(std::move(function)) {}
    void accept(ExpressionVisitor&) override {}
    int32_t evaluate(PublicState* state) override { return function(state); }

private:
    Function function;
};

inline ExpressionRef lambda(Function function)
{
    return ExpressionRef(new LambdaExpression(std::move(function)));
}

inline ExpressionRef constant(int32_t value) { return ExpressionRef(new Constant(value)); }

}  // namespace test_expressions

#endif
