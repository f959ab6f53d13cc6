// Texts in error against the real builders: whatever a syntax error leaves
// half read, the builders' stacks stay balanced, every operation finds the
// operands it takes (or a placeholder), and the model ends up with its errors
// instead of a crash.
#include <gtest/gtest.h>

#include <string>

#include "modellib/readers/expression_builder.h"
#include "modellib/readers/lexer.h"
#include "modellib/readers/parser_entry.h"
#include "modellib/readers/system_builder.h"

namespace error_recovery_test {

using namespace ZEVO;

namespace {
// The leading newline keeps this minimal process and system from running into the declarations it
// is appended to, so each case's faults sit in the declarations while the system part stays valid.
const char* const tinySystem = "\nprocess P() { state s; init s; } system P;";

// Exposes the stacks of a system builder to the tests.
class OpenBuilder : public SystemBuilder {
public:
    using SystemBuilder::SystemBuilder;
    // Reads the builder's protected type stack; a count of 0 after a parse means no half-built
    // type was left pushed.
    size_t typeCount() const { return types.size(); }
};
}

TEST(ErrorRecovery, InitialiserElementsInErrorReadAsErrors)
{
    struct Case {
        const char* declarations;
        const char* why;
    };
    const Case cases[] = {
        {"int x[2] = { 1, b[] };", "an empty subscript in the second element"},
        {"int b[2]; int x[2] = { 1, b[] };", "the same over a declared array"},
        {"int b[2]; int x[3] = { 1, 2, b[1 + ] };", "a partial index in the third element"},
        {"int x[2] = { 1, (2 + ) };", "parentheses in error in an element"},
        {"int f(int a) { return a; } int x[2] = { 1, f(1, ) };", "a call in error in an element"},
        {"struct { int a; int b; } s = { a: 1, b: c[] };", "a named field initialised in error"},
        {"int x[2] = { { 1, b[] }, 2 };", "a nested list in error"},
    };
    // A fresh system and builder per case keep one case's errors and stack contents out of the
    // next.
    for (const Case& c : cases) {
        TimedAutomataSystem system;
        OpenBuilder builder(&system);
        parseSystemString((std::string(c.declarations) + tinySystem).c_str(), &builder, true);
        // The model must hold at least one error, while the expression and type stacks below must
        // both be empty, so nothing from the abandoned element leaks out.
        EXPECT_FALSE(system.getErrors().empty()) << c.why;
        EXPECT_TRUE(builder.getExpressions().empty()) << c.why;
        EXPECT_EQ(builder.typeCount(), 0u) << c.why;
        symbol_t x;
        // The struct case declares s instead of x, so either name being found in the global frame
        // shows the declaration itself was completed despite its faulty initialiser.
        EXPECT_TRUE(system.getGlobals().frame.resolve("x", x) ||
                    system.getGlobals().frame.resolve("s", x))
            << c.why;
    }
}

TEST(ErrorRecovery, ExpressionTextLeavesOneExpression)
{
    struct Case {
        const char* text;
        const char* expected;  // the expression read, printed (false prints as 0)
    };
    // Each `;` sits where an operand is expected; the faulty phrase collapses to one placeholder
    // and the operators around it still apply, e.g. "a[1 + ;] + 2" gives the placeholder for the
    // whole subscript, then "+ 2", printed "0 + 2".
    const Case cases[] = {
        {"(;) + a[;]", "0 + 0"},  {"a[1 + ;]", "0"},        {"a[1 + ;] + 2", "0 + 2"},
        {"f(1, ;) + 1", "0 + 1"}, {"(1 + ;) * 2", "0 * 2"}, {"(a[;] + (;)) * 3", "(0 + 0) * 3"},
    };
    for (const Case& c : cases) {
        TimedAutomataSystem system;
        ExpressionBuilder builder(&system);
        // A return of 0 means the parser recovered; the errors go to the system, not to the
        // result.
        EXPECT_EQ(parseFragment(c.text, &builder, true, PART_EXPRESSION, ""), 0) << c.text;
        // ASSERT rather than EXPECT, so back() below is never called on an empty stack.
        ASSERT_EQ(builder.getExpressions().size(), 1u) << c.text;
        EXPECT_EQ(builder.getExpressions().back().toString(), c.expected) << c.text;
    }
}

TEST(ErrorRecovery, FailedParseLeavesNothingHalfRead)
{
    // A parse that gives up drops the operands of the phrases it abandoned.
    const char* const texts[] = {"1 + (2 * ", "a[1][2 + ", "f(1, 2", "1.5"};
    for (const char* text : texts) {
        TimedAutomataSystem system;
        ExpressionBuilder builder(&system);
        // Unlike the recovered texts above, these end inside an open phrase or are not accepted at
        // all, and the call returns -1.
        EXPECT_EQ(parseFragment(text, &builder, true, PART_EXPRESSION, ""), -1) << text;
        EXPECT_TRUE(builder.getExpressions().empty()) << text;
    }
}

TEST(ErrorRecovery, OperationsOnShortStacksLeaveTheirResult)
{
    // Each operation meets stacks that hold less than it takes; it still
    // leaves its one result and reaches nothing below the bottom.
    struct Case {
        const char* why;
        // A plain function pointer, which the captureless lambdas below convert to.
        void (*run)(SystemBuilder&);
        // The expected expression stack size: 1 for operations that build an expression, 0 for
        // discard and for type and declaration operations.
        size_t expressions;
    };
    // One row per operation.
    // clang-format off
    const Case cases[] = {
        {"initialiser list", [](SystemBuilder &b) { b.declInitialieserList(3); }, 1},
        {"unlabelled list elements", [](SystemBuilder &b) { b.exprNar(1); b.declInitialieserList(1); }, 1},
        {"field initialiser", [](SystemBuilder &b) { b.declFieldInit("a"); }, 1},
        {"binary", [](SystemBuilder &b) { b.exprBinary(PLUS); }, 1},
        {"inline if", [](SystemBuilder &b) { b.exprNar(1); b.exprInlineIf(); }, 1},
        {"subscript", [](SystemBuilder &b) { b.exprArray(); }, 1},
        {"call", [](SystemBuilder &b) { b.exprCallEnd(4); }, 1},
        {"dot", [](SystemBuilder &b) { b.exprDot("f"); }, 1},
        {"increment", [](SystemBuilder &b) { b.exprPreIncrement(); }, 1},
        {"negation", [](SystemBuilder &b) { b.exprUnary(MINUS); }, 1},
        {"quantifier end", [](SystemBuilder &b) { b.exprForAllEnd("i"); }, 1},
        {"discard", [](SystemBuilder &b) { b.exprDiscard(); }, 0},
        {"bounded int", [](SystemBuilder &b) { b.typeBoundedInt(0); }, 0},
        {"array of type", [](SystemBuilder &b) { b.typeArrayOfType(3); }, 0},
        {"array of size", [](SystemBuilder &b) { b.typeArrayOfSize(2); }, 0},
        {"structure", [](SystemBuilder &b) { b.typeStruct(0, 5); }, 0},
        {"type pop", [](SystemBuilder &b) { b.typePop(); b.typeDuplicate(); }, 0},
        {"variable", [](SystemBuilder &b) { b.declVar("v", true); }, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        TimedAutomataSystem system;
        SystemBuilder builder(&system);
        builder.addPosition(0, 0, 1, "");
        // The stacks are otherwise empty, so e.g. exprBinary(PLUS) finds none of the two operands
        // it takes, yet must still leave exactly one expression.
        c.run(builder);
        EXPECT_EQ(builder.getExpressions().size(), c.expressions) << c.why;
    }
}

// Statement calls with no function open: exprStatement takes the one expression pushed just
// before, and the block, for and while ends that follow leave nothing behind.
TEST(ErrorRecovery, StatementsOutsideAnyFunctionGoNowhere)
{
    TimedAutomataSystem system;
    SystemBuilder builder(&system);
    builder.addPosition(0, 0, 1, "");
    builder.exprNar(1);
    builder.exprStatement();
    builder.blockBegin();
    builder.blockEnd();
    builder.forEnd();
    builder.whileEnd();
    EXPECT_TRUE(builder.getExpressions().empty());
}

}  // namespace error_recovery_test
