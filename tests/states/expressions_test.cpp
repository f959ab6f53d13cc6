/*
 * Tests expression trees evaluated against FakePublicState: compiled program fragments, constants,
 * not, comma and product, the range of a product, post-order visits, IncrementMeta with no
 * symbolic state, and the reference counts of operands and programs. The fixture registers one
 * integer variable x, which LID 0 reads from state.integers[0]. compile appends each fragment to
 * the fixture's shared program.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "fake_public_state.h"
#include "states/errors.h"
#include "states/expressions.h"
#include "states/program.h"
#include "states/symbolic_state_access.h"
#include "states/variables.h"
#include "states/zone_block.h"
#include "zones/dbm.h"

namespace {

using P = Program;

class Expressions : public EngineTablesTest {
protected:
    void SetUp() override
    {
        EngineTablesTest::SetUp();
        VariableInfo::integers().add("x", 0, 100, 0);
        table->addRegular(0);
    }

    // A compiled fragment: the instructions, then a halt.
    ExpressionRef compile(std::initializer_list<std::vector<int32_t>> code)
    {
        // The label is taken before appending, so each expression starts at its own fragment even
        // when earlier fragments are already in the program. Missing operands are padded with 0.
        int32_t start = program->label();
        for (const std::vector<int32_t>& instruction : code) {
            program->append(1, 2, instruction[0], instruction.size() > 1 ? instruction[1] : 0,
                            instruction.size() > 2 ? instruction[2] : 0);
        }
        program->append(0, -1, P::HALT);
        return ExpressionRef(new ProgramExpression(program, start));
    }

    static ExpressionRef constant(int32_t value) { return ExpressionRef(new Constant(value)); }

    base::Ref<VariableTable> table{new VariableTable};
    base::Ref<Program> program{new Program(table)};
    FakePublicState state;
};

TEST_F(Expressions, ProgramExpressionsAnswerTheTopOfTheStack)
{
    // An empty fragment answers 0 and two pushes answer the one pushed last. With x at 8, the
    // fragment 8 < 3 answers 0.
    EXPECT_EQ(compile({})->evaluate(&state), 0);
    EXPECT_EQ(compile({{P::PUSH, 5}})->evaluate(&state), 5);
    EXPECT_EQ(compile({{P::PUSH, 5}, {P::PUSH, 6}})->evaluate(&state), 6);
    state.integers[0] = 8;
    EXPECT_EQ(compile({{P::LID, 0}, {P::PUSH, 3}, {P::LT}})->evaluate(&state), 0);
    // Failures pass to the caller.
    EXPECT_THROW(compile({{P::LID, 0}, {P::PUSH, 0}, {P::DIV}})->evaluate(&state),
                 CannotEvaluateExpression);
}

TEST_F(Expressions, ProgramExpressionsHoldTheirProgram)
{
    ExpressionRef expression = compile({{P::PUSH, 5}});
    Program* raw = program.get();
    // The count of 2 is the fixture's reference plus the expression's. After the fixture lets go,
    // the expression still keeps the program alive, and evaluating with a null state works because
    // the fragment reads no state.
    EXPECT_EQ(raw->getCount(), 2);
    program.reset();
    EXPECT_EQ(raw->getCount(), 1);
    EXPECT_EQ(expression->evaluate(nullptr), 5);
}

TEST_F(Expressions, SmallExpressions)
{
    ExpressionRef assignment = compile({{P::PUSH, 0}, {P::PUSH, 4}, {P::STORE}});
    struct Case {
        const char* name;
        ExpressionRef expression;
        int32_t expected;
    };
    // Products wrap in 32 bits: -1 times INT_MIN comes back as INT_MIN, and 65536 times 65536 is
    // 2^32, which wraps to 0.
    const Case cases[] = {
        {"constant", constant(-3), -3},
        {"not of -3", ExpressionRef(new NotExpression(constant(-3))), 0},
        {"not of 0", ExpressionRef(new NotExpression(constant(0))), 1},
        {"comma answers the second", ExpressionRef(new CommaExpression(assignment, constant(7))),
         7},
        {"product", ExpressionRef(new Product(constant(-1), constant(INT_MAX))), -INT_MAX},
        {"product wraps", ExpressionRef(new Product(constant(-1), constant(INT_MIN))), INT_MIN},
        {"product wraps to 0", ExpressionRef(new Product(constant(65536), constant(65536))), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expression->evaluate(&state), c.expected) << c.name;
    }
    EXPECT_EQ(state.integers[0], 4);  // the comma ran its first expression
}

// Trace, with x starting at 0: the right side runs first, so x = 0*10+2 = 2, then the left side
// gives 2*10+1 = 21. Running left first would give 12.
TEST_F(Expressions, BinaryExpressionsEvaluateRightFirst)
{
    // Each side appends its digit to x: right first gives 10 * 2 + 1.
    ExpressionRef left = compile(
        {{P::PUSH, 0}, {P::LID, 0}, {P::PUSH, 10}, {P::MULT}, {P::PUSH, 1}, {P::PLUS}, {P::STORE}});
    ExpressionRef right = compile(
        {{P::PUSH, 0}, {P::LID, 0}, {P::PUSH, 10}, {P::MULT}, {P::PUSH, 2}, {P::PLUS}, {P::STORE}});
    ExpressionRef product(new Product(left, right));
    product->evaluate(&state);
    EXPECT_EQ(state.integers[0], 21);
}

// getRange works only from the four bounds it is given; this product's constant operands play no
// part. For -2..3 times -4..5 the corner products are 8, -10, -12 and 15, which gives {-12, 15}. A
// left range of 0..0 gives {0, 0} even when the right range runs from INT_MIN to INT_MAX.
TEST_F(Expressions, ProductRange)
{
    Product product(constant(1), constant(1));
    struct Case {
        int32_t ll, lu, rl, ru;
        std::pair<int32_t, int32_t> expected;
    };
    const Case cases[] = {
        {-1, -1, 0, 10, {-10, 0}},        {2, 3, 4, 5, {8, 15}},
        {-2, 3, -4, 5, {-12, 15}},        {-3, -2, -5, -4, {8, 15}},
        {0, 0, INT_MIN, INT_MAX, {0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(product.getRange(c.ll, c.lu, c.rl, c.ru), c.expected)
            << c.ll << " " << c.lu << " " << c.rl << " " << c.ru;
    }
}

// Writes down the visits in order.
class Recorder : public ExpressionVisitor {
public:
    void visitProduct(Product&) override { seen.push_back("product"); }
    void visitCommaExpression(CommaExpression&) override { seen.push_back("comma"); }
    void visitConstant(Constant& c) override { seen.push_back(std::to_string(c.getValue())); }
    void visitNotExpression(NotExpression&) override { seen.push_back("not"); }
    std::vector<std::string> seen;
};

TEST_F(Expressions, VisitsArePostOrder)
{
    // The tree is comma(product(1, not 2), comma(compiled, 3)). Children are visited before their
    // parent, and the compiled fragment adds no entry.
    ExpressionRef tree(new CommaExpression(
        ExpressionRef(new Product(constant(1), ExpressionRef(new NotExpression(constant(2))))),
        ExpressionRef(new CommaExpression(compile({{P::PUSH, 1}}), constant(3)))));
    Recorder recorder;
    tree->accept(recorder);
    EXPECT_EQ(recorder.seen,
              (std::vector<std::string>{"1", "2", "not", "product", "3", "comma", "comma"}));

    // Compiled expressions, variables and the depth counter visit nothing.
    Recorder quiet;
    (*table)[0].accept(quiet);
    IncrementMeta(0).accept(quiet);
    compile({})->accept(quiet);
    EXPECT_TRUE(quiet.seen.empty());
}

TEST_F(Expressions, IncrementMetaLeavesStatesWithoutASymbolicStateAlone)
{
    // FakePublicState has no symbolic state, so the increment answers 0 and leaves metas[0]
    // unchanged; a null state is handled the same way.
    IncrementMeta increment(0);
    EXPECT_EQ(increment.evaluate(&state), 0);
    EXPECT_EQ(increment.evaluate(nullptr), 0);
    EXPECT_EQ(state.metas[0], 0);
}

TEST_F(Expressions, OperandsAreReleasedWithTheExpression)
{
    ExpressionRef operand = constant(1);
    {
        // Each ExpressionRef to the operand adds one count: two in the comma, one in the negation
        // and the local one, making 4. Leaving the block brings it back to 1.
        ExpressionRef comma(new CommaExpression(operand, operand));
        ExpressionRef negation(new NotExpression(operand));
        EXPECT_EQ(operand->getCount(), 4);
    }
    EXPECT_EQ(operand->getCount(), 1);
}

}  // namespace
