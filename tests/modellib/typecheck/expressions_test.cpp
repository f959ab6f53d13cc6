// The expression check over the fixture model: the result type of every
// operator by its first matching case (with the asymmetries of the clock
// classes), every message with the node it is placed at, and the rule that
// all sub-expressions are checked while a failed one silences its parents.
#include "typecheck_fixture.h"

using namespace typecheck_test;

namespace {

struct ExpressionCase {
    const char* text;
    bool passes;           // what typeCheckExpression answers
    const char* type;      // the root's type after the check (stripped kind); "-"
                           // when it fails, which leaves the reader's type
    const char* findings;  // "message at node; ..."
};

const ExpressionCase expressionCases[] = {
    // Arithmetic over integers, clocks and differences.
    {"1 + true", true, "int", ""},
    {"i * b % 3", true, "int", ""},
    {"x + 1", true, "clock", ""},
    {"1 + x", true, "clock", ""},
    {"x + b", false, "-", "Type error at x + b"},
    {"x - 1", true, "clock", ""},
    {"x - y", true, "diff", ""},
    {"x - y + 1", true, "diff", ""},
    {"1 + (x - y)", true, "diff", ""},
    {"1 - x", false, "-", "Type error at 1 - x"},
    {"x + y", false, "-", "Type error at x + y"},
    {"-b", true, "int", ""},
    {"-x", false, "-", "Type error at -x"},
    {"x * 2", false, "-", "Type error at x * 2"},
    // Comparisons: an upper bound is an invariant, a lower bound a guard.
    {"i < b", true, "bool", ""},
    {"x < 5", true, "invariant", ""},
    {"x <= 5", true, "invariant", ""},
    {"5 < x", true, "guard", ""},
    {"5 <= x", true, "guard", ""},
    {"x > 5", true, "guard", ""},
    {"x >= 5", true, "guard", ""},
    {"5 > x", true, "invariant", ""},
    {"5 >= x - y", true, "invariant", ""},
    {"x < y", true, "invariant", ""},
    {"x > y", true, "invariant", ""},
    {"x - y < 3", true, "invariant", ""},
    {"3 < x - y", true, "invariant", ""},
    {"x < b", false, "-", "Type error at x < b"},
    {"x == 5", true, "guard", ""},
    {"5 == x", true, "guard", ""},
    {"x == y", true, "guard", ""},
    {"x - y == 2", true, "guard", ""},
    {"x != 5", true, "constraint", ""},
    {"x != y", true, "constraint", ""},
    {"i == b", true, "bool", ""},
    {"s1 == s2", true, "bool", ""},
    {"s1 == s3", false, "-", "Type error at s1 == s3"},
    {"a == a4b", true, "bool", ""},
    {"a == a3", false, "-", "Type error at a == a3"},
    {"t1 != t2", true, "bool", ""},
    {"t1 == u", false, "-", "Type error at t1 == u"},
    {"ch == ch", false, "-", "Type error at ch == ch"},
    // Conjunctions and disjunctions: the order of the operands matters.
    {"b && i", true, "bool", ""},
    {"x < 5 && y < 3", true, "invariant", ""},
    {"x < 5 && b", true, "invariant", ""},
    {"x < 5 && x > 2", true, "guard", ""},
    {"x != 5 && b", true, "constraint", ""},
    {"x < 5 && c' == 1", true, "invariant-with-rate", ""},
    {"c' == 1 && c' == 2", true, "invariant-with-rate", ""},
    {"x > 2 && c' == 1", false, "-", "Type error at x > 2 && c' == 1"},
    {"b || x < 5", true, "invariant", ""},
    {"b || x > 5", true, "guard", ""},
    {"x < 5 || b", true, "constraint", ""},
    {"x < 5 || y < 5", true, "constraint", ""},
    {"b || c' == 1", false, "-", "Type error at b || c' == 1"},
    {"!(x < 5)", true, "constraint", ""},
    {"!b", true, "bool", ""},
    {"!ch", false, "-", "Type error at !ch"},
    // Rates of costs.
    {"c'", true, "rate", ""},
    {"x'", false, "-", "Type error at x'"},
    {"c' == 3", true, "invariant-with-rate", ""},
    {"3 == c'", true, "invariant-with-rate", ""},
    {"c' == true", false, "-", "Type error at c' == true"},
    {"c' != 3", false, "-", "Type error at c' != 3"},
    // Quantifiers: the body's class, and side effects in it.
    {"forall (q : int[0,3]) a[q] > 0", true, "bool", ""},
    {"forall (q : int[0,3]) x < 2", true, "invariant", ""},
    {"forall (q : int[0,3]) x > 2", true, "guard", ""},
    {"forall (q : int[0,3]) x != 2", true, "constraint", ""},
    {"exists (q : int[0,3]) x < 2", true, "constraint", ""},
    {"exists (q : int[0,3]) x > 2", true, "constraint", ""},
    {"exists (q : int[0,3]) b", true, "bool", ""},
    {"forall (q : int[0,3]) ch", false, "-",
     "Boolean expected at ch; Type error at forall (q : int[0,3]) ch"},
    {"forall (q : int[0,3]) (i = q) > 0", true, "bool",
     "Expression must be side effect free at (i = q) > 0"},
    // Assignments.
    {"x = 5", true, "clock", ""},
    {"i = b", true, "int", ""},
    {"s1 = s3", true, "record", ""},
    {"x = y", false, "-", "Incompatible types at x = y"},
    {"5 = x", false, "-", "Incompatible types at 5 = x"},
    {"k = 5", false, "-", "Left hand side value expected at k"},
    {"i += 2", true, "int", ""},
    {"c += 1", true, "cost", ""},
    {"b += 1", true, "bool",
     "Increment operator can only be used for integer and cost variables. at b += 1"},
    {"x += 1", true, "clock",
     "Increment operator can only be used for integer and cost variables. at x += 1"},
    {"k += 1", true, "int", "Left hand side value expected at k"},
    {"i -= b", true, "int", ""},
    {"c -= 1", false, "-", "Non-integer types must use regular assignment operator at c -= 1"},
    {"k <<= 1", false, "-", "Left hand side value expected at k"},
    // Increments and decrements.
    {"i++", true, "int", ""},
    {"--r", true, "int", ""},
    {"b++", false, "-", "Integer expected at b++"},
    {"c--", false, "-", "Integer expected at c--"},
    {"3++", false, "-", "Left hand side value expected at 3"},
    {"++k", false, "-", "Left hand side value expected at k"},
    // Subscripts.
    {"a[i] + a[b]", true, "int", ""},
    {"at[t1]", true, "int", ""},
    {"at[u]", false, "-", "Incompatible type at u"},
    {"a[x]", true, "int", "Incompatible type at x"},
    {"at[i]", true, "int", "Incompatible type at i"},
    {"i[0]", false, "-", "Array expected at i"},
    // Inline ifs.
    {"b ? i : r", true, "int", ""},
    {"i ? x : y", true, "clock", ""},
    {"b ? ch : ch", true, "channel", ""},
    {"b ? ch : uch", false, "-", "Incompatible arguments to inline if at b ? ch : uch"},
    {"b ? bch : bch2", true, "channel", ""},
    {"x ? i : j", false, "-", "First argument of inline if must be an integer at x ? i : j"},
    {"b ? i : x", false, "-", "Incompatible arguments to inline if at b ? i : x"},
    // Calls keep the reader's result type.
    {"vf()", true, "void", ""},
    {"g(i) + 1", true, "int", ""},
    // Every sub-expression is checked; a failed one silences its parents.
    {"(1 - x) + x'", false, "-", "Type error at 1 - x; Type error at x'"},
    {"b ? 1 - x : b++", false, "-", "Type error at 1 - x; Integer expected at b++"},
    {"g(1 - x)", false, "-", "Type error at 1 - x"},
    {"refInt(k) + (5 = x)", false, "-",
     "Reference parameter requires left value argument at k; Incompatible types at 5 = x"},
};

TEST(ExpressionCheck, ResultTypesAndMessages)
{
    CheckedModel model;
    for (const ExpressionCase& c : expressionCases) {
        SCOPED_TRACE(c.text);
        expression_t expr = model.parse(c.text);
        size_t before = model.system.getErrors().size();
        type_t typeBefore = expr.getType();
        bool passes = model.checker->typeCheckExpression(expr);
        EXPECT_EQ(passes, c.passes);
        EXPECT_EQ(model.findings(expr, before), c.findings);
        if (c.passes) {
            EXPECT_EQ(kindName(expr.getType().strip().getKind()), c.type);
        } else {
            EXPECT_TRUE(expr.getType() == typeBefore) << "a failed node keeps its type";
        }
        model.system.getErrors().resize(before);
    }
}

}  // namespace

namespace {

// The comma operator has no place in the expression grammar of labels; the
// readers build it for assignment lists and function bodies. Its operands
// must be values (or void); the result is the right operand's type.
TEST(ExpressionCheck, CommaOperands)
{
    CheckedModel model;
    struct Case {
        const char* left;
        const char* right;
        bool passes;
        const char* type;
        const char* findings;
    } cases[] = {
        {"vf()", "i", true, "int", ""},
        {"i = 1", "x = 0", true, "clock", ""},
        {"a", "s1", true, "record", ""},
        {"i", "vf()", true, "void", ""},
        {"ch", "i", false, "-", "Incompatible type for comma expression at ch"},
        {"i", "uch", false, "-", "Incompatible type for comma expression at uch"},
        {"x < 5", "i", false, "-", "Incompatible type for comma expression at x < 5"},
        {"1 - x", "ch", false, "-", "Type error at 1 - x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.left) + ", " + c.right);
        expression_t left = model.parse(c.left);
        expression_t right = model.parse(c.right);
        expression_t comma =
            expression_t::createBinary(COMMA, left, right, position_t(), right.getType());
        size_t before = model.system.getErrors().size();
        EXPECT_EQ(model.checker->typeCheckExpression(comma), c.passes);
        EXPECT_EQ(model.findings(comma, before), c.findings);
        if (c.passes) {
            EXPECT_EQ(kindName(comma.getType().strip().getKind()), c.type);
        }
        model.system.getErrors().resize(before);
    }
}

}  // namespace

namespace {

// An empty expression passes silently; a second check of the same tree
// gives the same types and repeats its messages.
TEST(ExpressionCheck, EmptyAndRepeatedChecks)
{
    CheckedModel model;
    EXPECT_TRUE(model.checker->typeCheckExpression(expression_t()));
    EXPECT_TRUE(model.system.getErrors().empty());

    expression_t expr = model.parse("(x < 5 || b) + (1 - x) + (b ? i : r)");
    EXPECT_FALSE(model.checker->typeCheckExpression(expr));
    const std::string first = model.findings(expr);
    EXPECT_EQ(first, "Type error at 1 - x");
    const kind_t disjunction = expr[0][0].getType().getKind();
    EXPECT_EQ(disjunction, CONSTRAINT);

    size_t before = model.system.getErrors().size();
    EXPECT_FALSE(model.checker->typeCheckExpression(expr));
    EXPECT_EQ(model.findings(expr, before), first);
    EXPECT_EQ(expr[0][0].getType().getKind(), disjunction);
}

}  // namespace
