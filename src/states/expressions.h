// Run-time expressions: compiled objects that yield a 32-bit integer for a
// search state.
//
// Every guard, invariant, update, cost rate, progress measure, update hook and
// state predicate the engine evaluates is an Expression. Nearly all are
// ProgramExpressions: a start address in the one compiled Program, whose value
// is the word the code leaves on top of its stack. The small classes here
// cover what needs no code: Constant, NotExpression, CommaExpression (two
// expressions run in sequence; the system chains its update hooks with it),
// the abstract BinaryExpression with its one kind Product (negation by
// multiplying with -1), and IncrementMeta, the hidden search-depth counter.
// The run-time variables (states/variables.h) are Expressions too.
//
// Expressions are counted objects (base::Object), immutable once made and
// shared through ExpressionRef handles; each holds counted handles on its
// operands. An evaluation is given a PublicState, or null where code runs
// without a state (compile-time evaluation); only expressions that do not
// read a state may be evaluated so. Integer arithmetic wraps in 32-bit two's
// complement. Visits are post-order: operands before the node, left before
// right, first before second.
#ifndef KELVOR_STATES_EXPRESSIONS_H
#define KELVOR_STATES_EXPRESSIONS_H

#include <cstdint>
#include <string>
#include <utility>

#include "base/object.h"
#include "states/short_form.h"
#include "states/visitors.h"

class PublicState;
class Program;

class Expression : public base::Object {
public:
    // Double dispatch to the engine's ExpressionVisitor.
    virtual void accept(ExpressionVisitor& visitor) = 0;
    // The value in the state (null: no state). Lets CannotEvaluateExpression
    // and Bug of compiled code pass to the caller.
    virtual int32_t evaluate(PublicState* state) = 0;
};

using ExpressionRef = base::Ref<Expression>;

// A start address in a compiled Program: the value is the top of the stack
// the code leaves at its halt, or 0 when it leaves nothing. The first
// evaluation looks for a short form of the code (states/short_form.h), which
// later evaluations then run without the interpreter.
class ProgramExpression : public Expression {
public:
    ProgramExpression(base::Ref<Program> program, int32_t start);
    ~ProgramExpression() override;

    void accept(ExpressionVisitor&) override {}
    int32_t evaluate(PublicState* state) override;

    Program& getProgram() const { return *program; }
    int32_t getStart() const { return start; }
    // The short form found by the first evaluation (None before it).
    const ShortForm& getShortForm() const { return shortForm; }

private:
    base::Ref<Program> program;
    int32_t start;
    bool recognised = false;
    ShortForm shortForm;
};

class Constant : public Expression {
public:
    explicit Constant(int32_t value) : value(value) {}

    void accept(ExpressionVisitor& visitor) override { visitor.visitConstant(*this); }
    int32_t evaluate(PublicState*) override { return value; }

    int32_t getValue() const { return value; }

private:
    int32_t value;
};

// 1 when the operand is 0, else 0.
class NotExpression : public Expression {
public:
    explicit NotExpression(ExpressionRef operand) : operand(std::move(operand)) {}

    void accept(ExpressionVisitor& visitor) override;
    int32_t evaluate(PublicState* state) override { return operand->evaluate(state) == 0 ? 1 : 0; }

    Expression& getOperand() const { return *operand; }

private:
    ExpressionRef operand;
};

// Evaluates first, drops its value, and answers the value of second.
class CommaExpression : public Expression {
public:
    CommaExpression(ExpressionRef first, ExpressionRef second)
        : first(std::move(first)), second(std::move(second))
    {}

    void accept(ExpressionVisitor& visitor) override;
    int32_t evaluate(PublicState* state) override;

    Expression& getFirst() const { return *first; }
    Expression& getSecond() const { return *second; }

private:
    ExpressionRef first;
    ExpressionRef second;
};

// An operator on two operands; evaluates right first, then left.
class BinaryExpression : public Expression {
public:
    int32_t evaluate(PublicState* state) override;

    // The operator on two values.
    virtual int32_t apply(int32_t left, int32_t right) const = 0;
    // The (least, greatest) result over operands in [leftLower, leftUpper]
    // and [rightLower, rightUpper].
    virtual std::pair<int32_t, int32_t> getRange(int32_t leftLower, int32_t leftUpper,
                                                 int32_t rightLower, int32_t rightUpper) const = 0;

    Expression& getLeft() const { return *left; }
    Expression& getRight() const { return *right; }

protected:
    BinaryExpression(ExpressionRef left, ExpressionRef right)
        : left(std::move(left)), right(std::move(right))
    {}

    ExpressionRef left;
    ExpressionRef right;
};

// left * right, wrapping.
class Product : public BinaryExpression {
public:
    Product(ExpressionRef left, ExpressionRef right)
        : BinaryExpression(std::move(left), std::move(right))
    {}

    void accept(ExpressionVisitor& visitor) override;
    int32_t apply(int32_t left, int32_t right) const override;
    // The least and the greatest of the four products of a left bound with a
    // right bound (each product wrapping).
    std::pair<int32_t, int32_t> getRange(int32_t leftLower, int32_t leftUpper, int32_t rightLower,
                                         int32_t rightUpper) const override;
};

// The operand's value where it lies in [lower, upper]. Outside it,
// CannotEvaluateExpression at the span with the message, in which "%1%"
// stands for the value. Visits reach the operand.
class CheckedExpression : public Expression {
public:
    CheckedExpression(ExpressionRef operand, int32_t lower, int32_t upper, std::string message,
                      int32_t start, int32_t end)
        : operand(std::move(operand)), lower(lower), upper(upper), message(std::move(message)),
          start(start), end(end)
    {}

    void accept(ExpressionVisitor& visitor) override { operand->accept(visitor); }
    int32_t evaluate(PublicState* state) override;

    Expression& getOperand() const { return *operand; }
    // The message with the value in place of "%1%".
    static std::string describe(const std::string& message, int32_t value);

private:
    ExpressionRef operand;
    int32_t lower;
    int32_t upper;
    std::string message;
    int32_t start;
    int32_t end;
};

// Adds 1 to one meta variable of the state's symbolic state, without a range
// check, and answers 0. A state without a symbolic state is left alone.
class IncrementMeta : public Expression {
public:
    explicit IncrementMeta(int32_t metaIndex) : metaIndex(metaIndex) {}

    void accept(ExpressionVisitor&) override {}
    int32_t evaluate(PublicState* state) override;

    int32_t getMetaIndex() const { return metaIndex; }

private:
    int32_t metaIndex;
};

// 32-bit two's-complement arithmetic that wraps: computed on unsigned words,
// where overflow is defined.
inline int32_t wrappingAdd(int32_t x, int32_t y)
{
    return static_cast<int32_t>(static_cast<uint32_t>(x) + static_cast<uint32_t>(y));
}
inline int32_t wrappingMultiply(int32_t x, int32_t y)
{
    return static_cast<int32_t>(static_cast<uint32_t>(x) * static_cast<uint32_t>(y));
}
inline int32_t wrappingNegate(int32_t x)
{
    return static_cast<int32_t>(0u - static_cast<uint32_t>(x));
}

#endif
