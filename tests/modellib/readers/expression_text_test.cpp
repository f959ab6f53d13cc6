// Single expressions read on their own with a plain expression builder over
// a system, as the type checker reads them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modellib/readers/parser_entry.h"
#include "modellib/readers/system_builder.h"

using namespace ZEVO;

TEST(ExpressionText, OneExpressionPerText)
{
    // One system serves every case; the braces end the SystemBuilder before any fragment is read,
    // and each later builder resolves a, x, f and P against these declarations.
    TimedAutomataSystem system;
    {
        SystemBuilder builder(&system);
        parseSystemString("int a[3]; int x; int f(int p) { return p; }\n"
                          "process P() { state s; init s; } system P;",
                          &builder, true);
    }
    ASSERT_TRUE(system.getErrors().empty());

    struct Case {
        const char* text;
        const char* printed;
        kind_t kind;
        // Counted as a difference, since the shared system keeps errors from earlier cases.
        size_t errors;  // new errors
    };
    // "f(1, 2)" stays a call but adds an error because f takes one parameter; "x(1)" calls a
    // non-function and is replaced by the placeholder constant; unary plus leaves just its
    // operand.
    const Case cases[] = {
        {"+x", "x", IDENTIFIER, 0},
        {"-x", "-x", UNARY_MINUS, 0},
        {"a[1] + 2 * 3", "a[1] + 2 * 3", PLUS, 0},
        {"(x - 1) - (x - 2)", "x - 1 - (x - 2)", MINUS, 0},
        {"x == 1 ? a[0] : f(2)", "x == 1 ? a[0] : f(2)", INLINEIF, 0},
        {"f(1, 2)", "f(1, 2)", FUNCALL, 1},
        {"y + 1", "0 + 1", PLUS, 1},  // the placeholder false prints as 0
        {"x(1)", "0", CONSTANT, 1},
        {"P.s", "P.s", DOT, 0},
        {"forall (i : int[0,2]) exists (i : int[0,3]) i > 1",
         "forall (i:(const (range (int) \"0\" \"2\"))) exists (i:(const (range (int) \"0\" "
         "\"3\"))) i > 1",
         FORALL, 0},
    };
    for (const Case& c : cases) {
        size_t before = system.getErrors().size();
        ExpressionBuilder builder(&system);
        parseFragment(c.text, &builder, true, 11, "");
        ASSERT_EQ(builder.getExpressions().size(), 1u) << c.text;
        expression_t expression = builder.getExpressions().back();
        EXPECT_EQ(expression.toString(), c.printed) << c.text;
        EXPECT_EQ(expression.getKind(), c.kind) << c.text;
        EXPECT_EQ(system.getErrors().size() - before, c.errors) << c.text;
    }
}

// Both quantifiers bind i; the inner one must get a symbol of its own, and each i in a body must
// resolve to the nearest enclosing binding.
TEST(ExpressionText, NestedQuantifiersSeeTheirOwnVariable)
{
    TimedAutomataSystem system;
    ExpressionBuilder builder(&system);
    parseFragment("forall (i : int[0,2]) (i > 0 && exists (i : int[0,3]) i > 1)", &builder, true,
                  11, "");
    ASSERT_EQ(builder.getExpressions().size(), 1u);
    expression_t outer = builder.getExpressions().back();
    // outer[1] is the body `i > 0 && exists ...`, so its [1] is the exists and [1][0][0] below is
    // the i in `i > 0`.
    expression_t inner = outer[1][1];
    ASSERT_EQ(inner.getKind(), EXISTS);
    EXPECT_EQ(outer[1][0][0].getSymbol(), outer[0].getSymbol());
    EXPECT_EQ(inner[1][0].getSymbol(), inner[0].getSymbol());
    EXPECT_NE(inner[0].getSymbol(), outer[0].getSymbol());
    EXPECT_TRUE(system.getErrors().empty());
}
