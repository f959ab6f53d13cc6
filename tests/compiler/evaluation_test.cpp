// Compiled expressions run through the interpreter (with no state: the
// globals of these models are static variables).
#include <gtest/gtest.h>

#include <string>

#include "compiler_fixture.h"
#include "states/errors.h"

namespace evaluation_test {

using compiler_test::Model;
using ZEVO::expression_t;

namespace {

// Source of the model under test. w is indexed by R, so its valid indices are 1 to 3 (w[1] = 10,
// w[3] = 30). zero exists to be a divisor, and a holds {0, 7, 0} for the quantifier cases. f, g, h
// and hc give a value parameter, a bool parameter, a reference and a const reference for the call
// tests.
const char* const declarations = "int[0,5] i = 2;\n"
                                 "int zero = 0;\n"
                                 "bool b;\n"
                                 "int a[3] = {0, 7, 0};\n"
                                 "typedef int[1,3] R;\n"
                                 "int w[R] = {10, 20, 30};\n"
                                 "struct { int[0,9] p; bool q; } r, r2;\n"
                                 "const int K = 4;\n"
                                 "chan c, d;\n"
                                 "int f(int p) { return p; }\n"
                                 "void g(bool z) { }\n"
                                 "int k;\n"
                                 "void h(int &z) { }\n"
                                 "void hc(const int &z) { }\n"
                                 "process P() { state s0; init s0; }\n"
                                 "system P;\n";

class EvaluationTest : public ::testing::Test {
protected:
    // gtest builds a new fixture for each TEST_F, so each test starts from these initial values
    // even though tests such as the increments change i, b and r.
    Model model{declarations};

    // The message of the run-time error the expression raises, or "".
    std::string failure(const std::string& expression)
    {
        // Only CannotEvaluateExpression is turned into a message. Any other exception escapes and
        // fails the test, and an evaluation that succeeds returns "", which is how w[3] shows it
        // is in range.
        try {
            model.value(expression);
        } catch (const CannotEvaluateExpression& error) {
            return error.what();
        }
        return "";
    }
};

}  // namespace

TEST_F(EvaluationTest, ValuesOfExpressions)
{
    struct Case {
        const char* expression;
        int32_t value;
    };
    // Traced with i = 2 and K = 4: i + K * 3 = 2 + 12 = 14; w[2] / i = 20 / 2 = 10; (i << 3) >> 1
    // = 16 >> 1 = 8; -7 % 3 truncates toward zero to -1; K <? i takes the minimum, 2. For exists
    // over a[q] - 7, q = 0 gives -7, which is nonzero, so the result is 1 and not -7.
    const Case cases[] = {
        {"i + K * 3", 14},
        {"i - 7", -5},
        {"w[2] / i", 10},
        {"-7 % 3", -1},
        {"(i << 3) >> 1", 8},
        {"i >= 2", 1},
        {"i > 2", 0},
        {"i != 2", 0},
        {"K <? i", 2},
        {"K >? i", 4},
        // The result of a logic operator is 0 or 1, and the right operand
        // does not run when the left decides.
        {"K > 0 && i", 1},
        {"K < 0 && 10 / zero > 0", 0},
        {"K > 0 || 10 / zero > 0", 1},
        {"K < 0 || i", 1},
        // Quantifiers give 0 or 1, never the value of a body.
        {"exists (q : int[0,2]) a[q]", 1},
        {"exists (q : int[0,2]) a[q] - 7", 1},
        {"exists (q : int[0,2]) a[q] - 8 == 0", 0},
        {"forall (q : int[0,2]) a[q] + 5", 1},
        {"forall (q : int[0,2]) a[q]", 0},
        {"forall (q : int[1,1]) a[q]", 1},
        {"forall (q : int[1,3]) w[q] > 5", 1},
        {"b ? 1 : i", 2},
        {"w[1] == 10 ? w[3] : w[2]", 30},
    };
    // Each case runs in its own try, so one throwing expression is reported by name and the
    // remaining cases still run.
    for (const Case& c : cases) {
        try {
            EXPECT_EQ(model.value(c.expression), c.value) << c.expression;
        } catch (const std::exception& error) {
            ADD_FAILURE() << c.expression << " throws " << error.what();
        }
    }
}

TEST_F(EvaluationTest, RunTimeErrorsAtTheFailingInstruction)
{
    // K > 0 is true, so the right operand does run here, unlike the identical case in the value
    // table whose left operand decided.
    EXPECT_EQ(failure("K > 0 && 10 / zero > 0"), "Division by zero");
    // w's index range is R = [1,3], so 0 and 4 fall outside it on either side, while 3 is the last
    // valid index.
    EXPECT_EQ(failure("w[0]"), "Index out of range");
    EXPECT_EQ(failure("w[4]"), "Index out of range");
    EXPECT_EQ(failure("w[3]"), "");
    // The sum is not normalised for a boolean.
    expression_t add = expression_t::createBinary(ZEVO::ASSPLUS, model.parse("b"), model.parse("5"),
                                                  ZEVO::position_t(), model.entry("b")->type);
    // b += 5 is built by hand with b's bool type, so nothing reduces 5 to 0 or 1 and the store
    // must be rejected.
    try {
        model.compiler->evaluateAtCompileTime(add);
        ADD_FAILURE() << "b += 5 stored";
    } catch (const CannotEvaluateExpression& error) {
        EXPECT_STREQ(error.what(), "Assignment is out of range");
    }
    // b still reads 0, so the rejected value was never written.
    EXPECT_EQ(model.read("b"), 0);

    // With i = 2 the index is 4, past w's last index. The error must carry the span of the whole
    // element expression.
    expression_t element = model.parse("w[i + 2]");
    try {
        model.compiler->evaluateAtCompileTime(element);
        ADD_FAILURE() << "w[4] was read";
    } catch (const CannotEvaluateExpression& error) {
        EXPECT_EQ(error.getSpan(),
                  SourceSpan(element.getPosition().start, element.getPosition().end));
    }
}

TEST_F(EvaluationTest, EffectsOfAssignmentsAndIncrements)
{
    // Post-increment yields the old value, 2, and leaves i at 3. Then ++i gives 4, --i gives 3,
    // and i-- yields 3 and leaves 2.
    EXPECT_EQ(model.value("i++"), 2);
    EXPECT_EQ(model.read("i"), 3);
    EXPECT_EQ(model.value("++i"), 4);
    EXPECT_EQ(model.value("--i"), 3);
    EXPECT_EQ(model.value("i--"), 3);
    EXPECT_EQ(model.read("i"), 2);
    // Assigning 5 to a bool stores and yields 1. b |= 7 likewise gives 1, not 7.
    EXPECT_EQ(model.value("b = 5"), 1);
    EXPECT_EQ(model.read("b"), 1);
    EXPECT_EQ(model.value("b &= 0"), 0);
    EXPECT_EQ(model.value("b |= 7"), 1);
    // i is 2 here, so i *= 2 gives 4 and i -= 3 then gives 1.
    EXPECT_EQ(model.value("i *= 2"), 4);
    EXPECT_EQ(model.value("i -= 3"), 1);
    EXPECT_EQ(model.value("r.p = 8"), 8);
    // Assigning the record copies all its words, so r2 picks up the p just written into r.
    model.value("r2 = r");
    EXPECT_EQ(model.value("r2.p"), 8);
}

TEST_F(EvaluationTest, RecordsCompareWordByWord)
{
    // Both records start equal. Setting r.q changes only the second word, so equality then fails.
    EXPECT_EQ(model.value("r == r2"), 1);
    model.value("r.q = true");
    EXPECT_EQ(model.value("r == r2"), 0);
    EXPECT_EQ(model.value("r != r2"), 1);
}

TEST_F(EvaluationTest, ArraysAssignedFromPlacesAndLists)
{
    // Assigning an array place to itself must go through without error.
    model.value("a = a");
    // The list is assigned into a with i = 2, giving {1, 2, 3}. The COMMA with 0 makes the
    // evaluated expression end in the plain value 0.
    expression_t list =
        expression_t::createNary(ZEVO::LIST, {model.parse("1"), model.parse("i"), model.parse("3")},
                                 0, 5, model.entry("a")->type);
    expression_t assignment = expression_t::createBinary(
        ZEVO::ASSIGN, model.parse("a"), list, ZEVO::position_t(), model.entry("a")->type);
    model.compiler->evaluateAtCompileTime(
        expression_t::createBinary(ZEVO::COMMA, assignment, model.parse("0")));
    EXPECT_EQ(model.read("a", 0), 1);
    EXPECT_EQ(model.read("a", 1), 2);
    EXPECT_EQ(model.read("a", 2), 3);
}

TEST_F(EvaluationTest, CallsPassArgumentsAndResults)
{
    // f returns its argument: f(2) + f(3) = 5.
    EXPECT_EQ(model.value("f(i) + f(3)"), 5);
    // An int place for a bool value parameter arrives as 0 or 1.
    EXPECT_EQ(model.value("g(i)"), 0);
    // z is the symbol after the first child of g. evaluate(nullptr) reads the value stored in its
    // variable, which here is 1 for i = 2, 0 for zero and 1 for 7.
    Symbol* z = model.entry("g")->getFirstChild()->getNextSibling();
    VariableTable& variables = *model.compiler->getVariables();
    EXPECT_EQ(variables[z->getAddress()].evaluate(nullptr), 1);
    model.value("g(zero)");
    EXPECT_EQ(variables[z->getAddress()].evaluate(nullptr), 0);
    model.value("g(7)");
    EXPECT_EQ(variables[z->getAddress()].evaluate(nullptr), 1);
    // A reference parameter holds an address: of the place, or of a fresh
    // variable holding the value.
    Symbol* reference = model.entry("h")->getFirstChild()->getNextSibling();
    // For a place argument, h's parameter holds k's address.
    model.value("h(k)");
    EXPECT_EQ(variables[reference->getAddress()].evaluate(nullptr), model.address("k"));
    // A value passed to a reference parameter lives in a fresh variable.
    Symbol* constant = model.entry("hc")->getFirstChild()->getNextSibling();
    // Compiling hc(3) alone adds exactly one variable, the fresh one for the literal 3. After the
    // call, the parameter refers to something other than k.
    uint32_t fresh = variables.size();
    model.compiler->compileExpression(model.parse("hc(3)"));
    EXPECT_EQ(variables.size(), fresh + 1);
    model.value("hc(3)");
    EXPECT_NE(variables[constant->getAddress()].evaluate(nullptr), model.address("k"));
}

TEST_F(EvaluationTest, SynchronisationsAreChannelNumbersWithTheDirectionAsSign)
{
    expression_t second = model.parse("d");
    // d is the second channel declared, so its number is 2. Direction 1 keeps the sign and 0
    // negates it.
    EXPECT_EQ(model.compiler->evaluateAtCompileTime(expression_t::createSync(second, 1)), 2);
    EXPECT_EQ(model.compiler->evaluateAtCompileTime(expression_t::createSync(second, 0)), -2);
}

// Compile-time evaluation leaves the program and the variable table as it
// found them, also when the evaluation fails.
TEST_F(EvaluationTest, CompileTimeEvaluationLeavesNoScratch)
{
    // Sizes are taken before evaluating, then compared after a successful call (f(2) + f(2) = 4)
    // and after one that fails at the division.
    Program& program = *model.compiler->getProgram();
    VariableTable& variables = *model.compiler->getVariables();
    int32_t code = program.size();
    uint32_t size = variables.size();
    EXPECT_EQ(model.value("f(i) + f(i)"), 4);
    EXPECT_EQ(program.size(), code);
    EXPECT_EQ(variables.size(), size);
    EXPECT_EQ(failure("f(i) / zero"), "Division by zero");
    EXPECT_EQ(program.size(), code);
    EXPECT_EQ(variables.size(), size);

    // The values go in front of the existing 99. With the flag false, evaluateInto yields the
    // three values of w and returns false.
    std::vector<int32_t> words = {99};
    EXPECT_FALSE(model.compiler->evaluateInto(model.parse("w"), words, false));
    EXPECT_EQ(words, (std::vector<int32_t>{10, 20, 30, 99}));
    words.clear();
    // With the flag true, the result is the address of w[2]. That is w's base plus 1, because R
    // starts at 1; the call returns true.
    EXPECT_TRUE(model.compiler->evaluateInto(model.parse("w[2]"), words, true));
    EXPECT_EQ(words, (std::vector<int32_t>{model.address("w") + 1}));
}

}  // namespace evaluation_test
