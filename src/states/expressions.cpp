/*
 * Evaluates the engine's run-time expressions to 32-bit integers. ProgramExpression hands its work
 * to the compiled Program: it looks for a short form once, caches it, and falls back to the
 * interpreter when no short form applies. The composite nodes evaluate and visit their operands
 * recursively, with arithmetic that wraps. CheckedExpression enforces an inclusive range, and
 * IncrementMeta bumps a counter in the symbolic state.
 */
#include "states/expressions.h"

#include <algorithm>

#include "states/errors.h"
#include "states/program.h"
#include "states/symbolic_state_access.h"

ProgramExpression::ProgramExpression(base::Ref<Program> program, int32_t start)
    : program(std::move(program)), start(start)
{}

ProgramExpression::~ProgramExpression() = default;

int32_t ProgramExpression::evaluate(PublicState* state)
{
    // The code is complete once it runs: the compiler evaluates only what it
    // has finished.
    if (!recognised) {
        // The search for a short form runs once per expression; later calls reuse the cached
        // result.
        shortForm = program->recogniseShortForm(start);
        recognised = true;
    }
    int32_t value;
    // When runShortForm declines, value is not read and the interpreter runs instead.
    if (shortForm.kind != ShortForm::None && program->runShortForm(shortForm, state, value)) {
        return value;
    }
    int32_t top = program->execute(state, start);
    // A top of 0 means the code left no word on the stack, so the answer is 0.
    return top == 0 ? 0 : program->stackBuffer()[top];
}

void NotExpression::accept(ExpressionVisitor& visitor)
{
    operand->accept(visitor);
    visitor.visitNotExpression(*this);
}

void CommaExpression::accept(ExpressionVisitor& visitor)
{
    first->accept(visitor);
    second->accept(visitor);
    visitor.visitCommaExpression(*this);
}

int32_t CommaExpression::evaluate(PublicState* state)
{
    first->evaluate(state);
    return second->evaluate(state);
}

int32_t BinaryExpression::evaluate(PublicState* state)
{
    // Right runs before left, so any side effects of the right operand, such as an IncrementMeta,
    // happen first.
    int32_t rightValue = right->evaluate(state);
    int32_t leftValue = left->evaluate(state);
    return apply(leftValue, rightValue);
}

int32_t CheckedExpression::evaluate(PublicState* state)
{
    int32_t value = operand->evaluate(state);
    // Both bounds are inclusive: with [0, 9], a value of 12 throws, and the message's "%1%"
    // becomes "12".
    if (value < lower || value > upper) {
        throw CannotEvaluateExpression(describe(message, value), start, end);
    }
    return value;
}

std::string CheckedExpression::describe(const std::string& message, int32_t value)
{
    std::string text = message;
    std::string::size_type at = text.find("%1%");
    if (at != std::string::npos) {
        // Only the first "%1%" is replaced.
        text.replace(at, 3, std::to_string(value));
    }
    return text;
}

void Product::accept(ExpressionVisitor& visitor)
{
    left->accept(visitor);
    right->accept(visitor);
    visitor.visitProduct(*this);
}

int32_t Product::apply(int32_t leftValue, int32_t rightValue) const
{
    return wrappingMultiply(leftValue, rightValue);
}

std::pair<int32_t, int32_t> Product::getRange(int32_t leftLower, int32_t leftUpper,
                                              int32_t rightLower, int32_t rightUpper) const
{
    int32_t products[4] = {
        wrappingMultiply(leftLower, rightLower),
        wrappingMultiply(leftLower, rightUpper),
        wrappingMultiply(leftUpper, rightLower),
        wrappingMultiply(leftUpper, rightUpper),
    };
    // For example, left [-2, 3] and right [4, 5] give the products -8, -10, 12 and 15, so the
    // range is (-10, 15).
    auto range = std::minmax_element(products, products + 4);
    return {*range.first, *range.second};
}

int32_t IncrementMeta::evaluate(PublicState* state)
{
    if (int32_t* metas = symbolicMetas(state)) {
        metas[metaIndex] = wrappingAdd(metas[metaIndex], 1);
    }
    return 0;
}
