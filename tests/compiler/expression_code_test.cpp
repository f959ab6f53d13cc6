// The code compileExpression appends, with the optimiser off: one table of
// expressions against instruction listings, and the failures.
#include <gtest/gtest.h>

#include <string>

#include "compiler_fixture.h"
#include "states/errors.h"

namespace expression_code_test {

using compiler_test::Model;
using ZEVO::expression_t;

namespace {

// Source of the model whose code is listed. x and y are clocks for the clock-constraint listings,
// and j has a signed range. big has four elements for the list-count failure, w is indexed from 1,
// and m has two dimensions.
const char* const declarations = "clock x, y;\n"
                                 "int[0,5] i;\n"
                                 "int[-3,3] j;\n"
                                 "bool b;\n"
                                 "int a[3];\n"
                                 "int big[4];\n"
                                 "typedef int[1,3] R;\n"
                                 "int w[R];\n"
                                 "int m[2][3];\n"
                                 "struct { int[0,9] p; bool q; } r, r2;\n"
                                 "chan c;\n"
                                 "int f(int p) { return p; }\n"
                                 "void g(bool z) { }\n"
                                 "int k;\n"
                                 "void h(int &z) { }\n"
                                 "void hc(const int &z) { }\n"
                                 "process P() { state s0; init s0; }\n"
                                 "system P;\n";

// Turns the optimiser off for the life of a test and back on after it.
struct OptimiserOff {
    // The initialiser runs before the constructor body, so was holds the setting in force before
    // the test switches the optimiser off, and the destructor puts it back.
    bool was = Program::optimiserEnabled();
    OptimiserOff() { Program::setOptimiserEnabled(false); }
    ~OptimiserOff() { Program::setOptimiserEnabled(was); }
};

class ExpressionCodeTest : public ::testing::Test {
protected:
    // Declared before model, so the optimiser is already off when Model compiles the declarations.
    // Members are destroyed in reverse, so the setting comes back only after model is gone.
    OptimiserOff optimiserOff;
    Model model{declarations};
};

}  // namespace

TEST_F(ExpressionCodeTest, ListingsOfExpressions)
{
    struct Case {
        const char* expression;
        const char* code;  // "{name}": the address of a global
        bool place;
    };
    // A value is read with loadN 1 after its address is pushed, while a place leaves the address
    // alone. In the quantifier listings each value of q is unrolled separately. For clocks, x < 5
    // becomes x - 0 < 5 and 3 < x becomes 0 - x < -3; both strict cases end in cexpr 1, and <= or
    // >= end in cexpr 0. x == 3 ands two non-strict bounds. w[i] adds -1 because w starts at 1.
    // The numbers after array follow the dimension's size and its words per element: m gives 2 3,
    // then 3 1.
    const Case cases[] = {
        // Operators; there is no subtraction, > , >= or != instruction.
        {"i + 2", "push {i}; loadN 1; push 2; plus", false},
        {"i - 2", "push {i}; loadN 1; push 2; uminus; plus", false},
        {"i * j / 2 % 3", "push {i}; loadN 1; push {j}; loadN 1; mult; push 2; div; push 3; mod",
         false},
        {"(i & j | i) ^ 1",
         "push {i}; loadN 1; push {j}; loadN 1; band; push {i}; loadN 1; bor; push 1; bxor", false},
        {"i << 1 >> j", "push {i}; loadN 1; push 1; blsh; push {j}; loadN 1; brsh", false},
        {"i <? j >? 1", "push {i}; loadN 1; push {j}; loadN 1; min; push 1; max", false},
        {"i < j", "push {i}; loadN 1; push {j}; loadN 1; lt", false},
        {"i <= j", "push {i}; loadN 1; push {j}; loadN 1; le", false},
        {"i >= j", "push {i}; loadN 1; push {j}; loadN 1; lt; not", false},
        {"i > j", "push {i}; loadN 1; push {j}; loadN 1; le; not", false},
        {"i == j", "push {i}; loadN 1; push {j}; loadN 1; eq", false},
        {"i != j", "push {i}; loadN 1; push {j}; loadN 1; eq; not", false},
        {"!b", "push {b}; loadN 1; not", false},
        {"-i", "push {i}; loadN 1; uminus", false},
        {"7", "push 7", false},
        // Short-circuit logic.
        {"b && b", "push {b}; loadN 1; copy; jmpz +12; push {b}; loadN 1; and", false},
        {"b || b", "push {b}; loadN 1; not; copy; jmpz +14; push {b}; loadN 1; not; and; not",
         false},
        // Quantifiers: empty ranges, and one value with the jump to the
        // deciding constant.
        {"forall (q : int[3,1]) b", "push 1", false},
        {"exists (q : int[3,1]) b", "push 0", false},
        {"forall (q : int[2,2]) a[q] > 0",
         "push {a}; push 2; push 0; plus; array 3 1; loadN 1; push 0; le; not; jmpz +22; push 1; "
         "jmp +24; push 0",
         false},
        {"exists (q : int[0,1]) a[q]",
         "push {a}; push 0; push 0; plus; array 3 1; loadN 1; not; jmpz +34; "
         "push {a}; push 1; push 0; plus; array 3 1; loadN 1; not; jmpz +34; push 0; jmp +36; push "
         "1",
         false},
        // Clock comparisons.
        {"x < 5", "push {x}; loadN 1; push 0; push 5; cexpr 1", false},
        {"3 < x", "push 0; push {x}; loadN 1; push 3; uminus; cexpr 1", false},
        {"x > 3", "push 0; push {x}; loadN 1; push 3; uminus; cexpr 1", false},
        {"x >= i", "push 0; push {x}; loadN 1; push {i}; loadN 1; uminus; cexpr 0", false},
        {"x == 3",
         "push {x}; loadN 1; push 0; push 3; cexpr 0; push 0; push {x}; loadN 1; push 3; uminus; "
         "cexpr 0; and",
         false},
        {"x - y <= 3", "push {x}; loadN 1; push {y}; loadN 1; push 3; cexpr 0", false},
        {"x + 2 < 5", "push {x}; loadN 1; push 0; push 2; uminus; push 5; plus; cexpr 1", false},
        {"!(x < 5)", "push {x}; loadN 1; push 0; push 5; cexpr 1; not", false},
        // Records compared word by word.
        {"r == r2", "push {r}; push {r2}; compareN 2", false},
        {"r != r2", "push {r}; push {r2}; compareN 2; not", false},
        // Places.
        {"i", "push {i}", true},
        {"a[i]", "push {a}; push {i}; loadN 1; push 0; plus; array 3 1", true},
        {"w[i]", "push {w}; push {i}; loadN 1; push -1; plus; array 3 1", true},
        {"m[1][2]", "push {m}; push 1; push 0; plus; array 2 3; push 2; push 0; plus; array 3 1",
         true},
        {"r.q", "push {r}; push 1; plus", true},
        {"r2.p", "push {r2}; push 0; plus", true},
        // Assignments.
        {"i = 3", "push {i}; push 3; store", true},
        {"b = 5", "push {b}; push 5; not; not; store", true},
        {"x = 0", "push {x}; push 0; store", true},
        {"r = r2", "push {r}; push {r2}; assignN 2", true},
        {"i += 2", "push {i}; push 2; increment", true},
        {"i -= 2", "push {i}; push 2; uminus; increment", true},
        {"i *= 2", "push {i}; copy; load; push 2; mult; store", true},
        {"i <<= 1", "push {i}; copy; load; push 1; blsh; store", true},
        {"b |= b", "push {b}; copy; load; push {b}; loadN 1; bor; not; not; store", true},
        {"++i", "push {i}; copy; load; push 1; plus; store", true},
        {"--i", "push {i}; copy; load; push -1; plus; store", true},
        {"i++", "push {i}; copy; load; swap; copy; load; push 1; plus; store; pop", false},
        {"i--", "push {i}; copy; load; swap; copy; load; push -1; plus; store; pop", false},
        // Inline if: a place and a value give a value, two places a place.
        {"b ? i : 5", "push {b}; loadN 1; jmpz +11; push {i}; load; jmp +13; push 5", false},
        {"b ? 5 : i", "push {b}; loadN 1; jmpz +11; push 5; jmp +14; nop; push {i}; load", false},
        {"b ? i : j", "push {b}; loadN 1; jmpz +11; push {i}; jmp +13; nop; push {j}", true},
        // Calls of void functions (the result place of f is checked below).
        {"g(i)", "push {g}; copy; push 2; plus; push {i}; load; not; not; store; pop; call; push 0",
         false},
        {"g(i > 0)",
         "push {g}; copy; push 2; plus; push {i}; loadN 1; push 0; le; not; store; pop; call; push "
         "0",
         false},
        {"h(k)", "push {h}; copy; push 2; plus; push {k}; store; pop; call; push 0", false},
    };
    // A throwing case is reported and skipped. Otherwise the listing is compared after its {name}
    // parts are resolved, and place must be set exactly for the cases marked as places.
    for (const Case& c : cases) {
        Symbol* place = nullptr;
        std::string code;
        try {
            code = model.code(c.expression, &place);
        } catch (const std::exception& error) {
            ADD_FAILURE() << c.expression << " throws " << error.what();
            continue;
        }
        EXPECT_EQ(code, model.resolve(c.code)) << c.expression;
        EXPECT_EQ(place != nullptr, c.place) << c.expression;
    }
}

TEST_F(ExpressionCodeTest, CallsOfValueFunctionsGetFreshResultVariablesPerCallSite)
{
    VariableTable& variables = *model.compiler->getVariables();
    // Each call of f gets a new variable at the current end of the table. Its address is stored
    // into f's return variable before the arguments are set, and pushed after the call as the
    // result. The loop runs twice to show that a second call site adds a second variable, not the
    // first one reused, while the result place stays f's first child.
    int32_t function = model.address("f");
    int32_t returnVariable = model.entry("f")->returnVariable;
    for (int call = 0; call < 2; ++call) {
        int32_t result = static_cast<int32_t>(variables.size());
        Symbol* place = nullptr;
        std::string code = model.code("f(i)", &place);
        std::string expected =
            "push " + std::to_string(function) + "; push " + std::to_string(returnVariable) +
            "; push " + std::to_string(result) + "; store; pop; copy; push 2; plus; " +
            model.resolve("push {i}; assignN 1; pop; call; push ") + std::to_string(result);
        EXPECT_EQ(code, expected) << "call " << call;
        EXPECT_EQ(place, model.entry("f")->getFirstChild());
        EXPECT_EQ(variables.size(), uint32_t(result + 1));
        EXPECT_EQ(variables[static_cast<uint32_t>(result)].getName(), "return return value");
    }
}

TEST_F(ExpressionCodeTest, ValuesForReferenceParametersLiveInAnonymousVariables)
{
    VariableTable& variables = *model.compiler->getVariables();
    // temporary is the index the next variable will get. The listing stores 3 into it and its
    // address into hc's parameter, and the table grows by exactly that one variable.
    uint32_t temporary = variables.size();
    EXPECT_EQ(model.code("hc(3)"), model.resolve("push {hc}; copy; push 2; plus; push 3; push ") +
                                       std::to_string(temporary) +
                                       "; swap; store; store; pop; call; push 0");
    EXPECT_EQ(variables.size(), temporary + 1);
    EXPECT_EQ(variables[temporary].getName(), "");
}

TEST_F(ExpressionCodeTest, SynchronisationsListsAndPositions)
{
    // A synchronisation pushes the channel's value, and direction 0 adds the negation.
    expression_t channel = model.parse("c");
    EXPECT_EQ(model.code(expression_t::createSync(channel, 1)), model.resolve("push {c}; loadN 1"));
    EXPECT_EQ(model.code(expression_t::createSync(channel, 0)),
              model.resolve("push {c}; loadN 1; uminus"));

    // A list compiles to its elements pushed in order. Assigned to a, they are written with one
    // storeN over three words.
    expression_t list =
        expression_t::createNary(ZEVO::LIST, {model.parse("1"), model.parse("i"), model.parse("3")},
                                 10, 20, model.entry("a")->type);
    EXPECT_EQ(model.code(list), model.resolve("push 1; push {i}; loadN 1; push 3"));
    expression_t assignment = expression_t::createBinary(
        ZEVO::ASSIGN, model.parse("a"), list, ZEVO::position_t(), model.entry("a")->type);
    EXPECT_EQ(model.code(assignment),
              model.resolve("push {a}; push 1; push {i}; loadN 1; push 3; storeN 3"));

    // Instructions carry the span of their expression (operands theirs);
    // the pushes and the test of a clock constraint are generated structure.
    Program& program = *model.compiler->getProgram();
    // from marks where the sum's code starts. The instruction at from carries the span of operand
    // i, the one at from + 4 that of operand 2, and the last one the span of the whole sum.
    expression_t sum = model.parse("i + 2");
    int32_t from = program.label();
    model.compiler->compileExpression(sum);
    auto span = [](const expression_t& e) {
        return std::make_pair(e.getPosition().start, e.getPosition().end);
    };
    EXPECT_EQ(program.position(from), span(sum[0]));
    EXPECT_EQ(program.position(from + 4), span(sum[1]));
    EXPECT_EQ(program.position(program.size() - 1), span(sum));
    model.compiler->compileExpression(model.parse("x < 5"));
    // Two instructions in the clock constraint's code carry the empty span (0, -1) of generated
    // structure.
    EXPECT_EQ(program.position(program.size() - 2), std::make_pair(0, -1));
    EXPECT_EQ(program.position(program.size() - 6), std::make_pair(0, -1));
}

TEST_F(ExpressionCodeTest, Failures)
{
    // A list of three elements for an array of four.
    expression_t three =
        expression_t::createNary(ZEVO::LIST, {model.parse("1"), model.parse("2"), model.parse("3")},
                                 10, 20, model.entry("big")->type);
    try {
        model.code(three);
        ADD_FAILURE() << "no CompileError";
    } catch (const CompileError& error) {
        EXPECT_STREQ(error.what(), "Wrong number of elements in array initialiser");
        EXPECT_EQ(error.getSpan(), SourceSpan(10, 20));
    }
    // A list for a record is not counted.
    expression_t record =
        expression_t::createNary(ZEVO::LIST, {model.parse("1")}, 0, 5, model.entry("r")->type);
    EXPECT_EQ(model.code(record), "push 1");

    struct Bad {
        const char* name;
        expression_t expression;
        const char* message;
    };
    ZEVO::type_t guard = ZEVO::type_t::createPrimitive(ZEVO::GUARD);
    // Each of these malformed expressions must raise Bug with exactly the given message. An
    // expression that compiles without one is reported by name, and the loop goes on to the rest.
    const Bad bad[] = {
        {"deadlock", expression_t::createDeadlock(), "Cannot build expression"},
        {"clock inequality typed as a guard",
         expression_t::createBinary(ZEVO::NEQ, model.parse("x"), model.parse("3"),
                                    ZEVO::position_t(), guard),
         "Cannot normalise x != 3"},
        {"record compared with a value",
         expression_t::createBinary(ZEVO::EQ, model.parse("r"), model.parse("5")),
         "Expression does not evaluate to a reference"},
        {"assignment to a channel",
         expression_t::createBinary(ZEVO::ASSIGN, model.parse("c"), model.parse("1")),
         "Not supported"},
        {"element of a value",
         expression_t::createBinary(ZEVO::ARRAY, model.parse("5"), model.parse("1")),
         "Expression does not evaluate to a reference"},
        {"empty expression", expression_t(), "Cannot build expression"},
    };
    for (const Bad& c : bad) {
        try {
            model.compiler->compileExpression(c.expression);
            ADD_FAILURE() << c.name << ": no Bug";
        } catch (const Bug& error) {
            EXPECT_STREQ(error.what(), c.message) << c.name;
        }
    }
}

}  // namespace expression_code_test
