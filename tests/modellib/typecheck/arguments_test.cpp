// Arguments for formal parameters (reference parameters, ranges, channel
// kinds, arrays, records, scalar sets), conditions and expression
// statements, over the functions of the fixture model.
#include "typecheck_fixture.h"

using namespace typecheck_test;

namespace {

struct ArgumentCase {
    const char* call;
    bool passes;
    const char* findings;
};

const ArgumentCase argumentCases[] = {
    // Integers and booleans by value convert both ways; by reference not.
    {"g(b)", true, ""},
    {"valBool(i)", true, ""},
    {"g(x < 5 || b)", false, "Incompatible argument at x < 5 || b"},
    {"refInt(b)", false, "Incompatible argument at b"},
    {"constRef(b)", false, "Incompatible argument at b"},
    // A non-constant reference needs a place; a constant one takes any value.
    {"refInt(i)", true, ""},
    {"refInt(a[2])", true, ""},
    {"refInt(i + 1)", false, "Reference parameter requires left value argument at i + 1"},
    {"refInt(k)", false, "Reference parameter requires left value argument at k"},
    {"refInt(i++)", false, "Reference parameter requires left value argument at i++"},
    {"refInt(++i)", true, ""},
    {"constRef(i + 1)", true, ""},
    {"constRef(k)", true, ""},
    // Ranges matter only for a place passed by reference.
    {"refRange(rr)", true, ""},
    {"refRange(r)", false, "Range of argument does not match range of formal parameter at r"},
    {"refRange(i)", false, "Range of argument does not match range of formal parameter at i"},
    {"g(r)", true, ""},
    {"constRef(r)", true, ""},
    // Arrays dimension by dimension, then their elements.
    {"arr4(a)", true, ""},
    {"arr4(a4b)", true, ""},
    {"arr4(a3)", false, "Incompatible type at a3"},
    {"arr4(i)", false, "Incompatible argument at i"},
    {"arrT(at)", true, ""},
    {"arrT(a3)", false, "Incompatible type at a3"},
    // Records must come from one declaration.
    {"structArg(s1)", true, ""},
    {"structArg(s2)", true, ""},
    {"structArg(s3)", false, "Incompatible argument at s3"},
    // Channels: urgent takes all, broadcast takes broadcast and plain, plain
    // only plain; a wrong kind is reported but accepted.
    {"chanArg(ch)", true, ""},
    {"chanArg(uch)", true, "Incompatible channel type at uch"},
    {"chanArg(bch)", true, "Incompatible channel type at bch"},
    {"bchanArg(ch)", true, ""},
    {"bchanArg(bch)", true, ""},
    {"bchanArg(uch)", true, "Incompatible channel type at uch"},
    {"bchanArg(ubch)", true, "Incompatible channel type at ubch"},
    {"uchanArg(ch)", true, ""},
    {"uchanArg(ubch)", true, ""},
    {"chanArg(i)", false, "Incompatible argument at i"},
    // Clocks and scalar sets.
    {"clockArg(x)", true, ""},
    {"clockArg(cl[1])", true, ""},
    {"clockArg(i)", false, "Incompatible argument at i"},
    {"scalarArg(t2)", true, ""},
    {"scalarArg(u)", false, "Incompatible argument at u"},
    {"scalarArg(i)", false, "Incompatible argument at i"},
    // Every argument is checked.
    {"twoRefs(i + 1, j - 1)", false,
     "Reference parameter requires left value argument at i + 1; "
     "Reference parameter requires left value argument at j - 1"},
    {"twoRefs(i, b)", false, "Incompatible argument at b"},
};

TEST(ArgumentCheck, CallsOfTheFixtureFunctions)
{
    CheckedModel model;
    for (const ArgumentCase& c : argumentCases) {
        SCOPED_TRACE(c.call);
        expression_t call = model.parse(c.call);
        size_t before = model.system.getErrors().size();
        EXPECT_EQ(model.checker->typeCheckExpression(call), c.passes);
        EXPECT_EQ(model.findings(call, before), c.findings);
        model.system.getErrors().resize(before);
    }
}

// The reader reports a wrong number of arguments and still builds the call;
// the check pairs only the arguments that exist. Too few arguments must not
// be read past (the sanitizer build sees any such read), too many are not
// compared with parameters that do not exist.
TEST(ArgumentCheck, WrongNumberOfArgumentsReadsOnlyWhatExists)
{
    CheckedModel model;
    const char* const calls[] = {"g()", "twoRefs(i)", "twoRefs()", "g(1, i + 1)", "vf(i, j)"};
    for (const char* text : calls) {
        SCOPED_TRACE(text);
        expression_t call = model.parse(text, 1);
        size_t before = model.system.getErrors().size();
        EXPECT_TRUE(model.checker->typeCheckExpression(call));
        EXPECT_EQ(model.findings(call, before), "");
    }
    // The arguments that exist are still checked.
    expression_t call = model.parse("twoRefs(i + 1)", 1);
    EXPECT_FALSE(model.checker->typeCheckExpression(call));
    EXPECT_EQ(model.findings(call), "Reference parameter requires left value argument at i + 1");
}

// A returned value is compared with the result type the same way: the
// parameter type need not come from a call.
TEST(ArgumentCheck, DirectCheckAgainstAType)
{
    CheckedModel model;
    type_t boolType = type_t::createPrimitive(BOOL);
    type_t refClock = type_t::createPrefix(REF, type_t::createPrimitive(CLOCK));
    struct Case {
        type_t parameter;
        const char* argument;
        bool passes;
        const char* findings;
    } cases[] = {
        {boolType, "i + 1", true, ""},
        {boolType, "x", false, "Incompatible argument at x"},
        {refClock, "x", true, ""},
        {refClock, "x + 1", false, "Reference parameter requires left value argument at x + 1"},
        {model.global("s1").getType(), "s2", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        expression_t argument = model.parse(c.argument);
        ASSERT_TRUE(model.checker->typeCheckExpression(argument));
        size_t before = model.system.getErrors().size();
        EXPECT_EQ(model.checker->checkArgument(c.parameter, argument), c.passes);
        EXPECT_EQ(model.findings(argument, before), c.findings);
        model.system.getErrors().resize(before);
    }
}

// Conditions must be integral; expression statements must have a value a
// function can compute with (or none).
TEST(ArgumentCheck, ConditionsAndStatementExpressions)
{
    CheckedModel model;
    struct Case {
        const char* text;
        const char* asCondition;
        const char* asStatement;
    } cases[] = {
        {"i < 5", "", ""},
        {"b", "", ""},
        {"i = 3", "", ""},
        {"x < 5", "Boolean expected at x < 5", "Invalid expression in function at x < 5"},
        {"x == y", "Boolean expected at x == y", "Invalid expression in function at x == y"},
        {"x = 0", "Boolean expected at x = 0", ""},
        {"vf()", "Boolean expected at vf()", ""},
        {"s1 = s2", "Boolean expected at s1 = s2", ""},
        {"t1", "Boolean expected at t1", ""},
        {"ch", "Boolean expected at ch", "Invalid expression in function at ch"},
        {"a", "Boolean expected at a", "Invalid expression in function at a"},
        {"x - y", "Boolean expected at x - y", "Invalid expression in function at x - y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        expression_t expr = model.parse(c.text);
        ASSERT_TRUE(model.checker->typeCheckExpression(expr));
        size_t before = model.system.getErrors().size();
        model.checker->checkCondition(expr);
        EXPECT_EQ(model.findings(expr, before), c.asCondition);
        model.system.getErrors().resize(before);
        model.checker->checkStatementExpression(expr);
        EXPECT_EQ(model.findings(expr, before), c.asStatement);
        model.system.getErrors().resize(before);
    }
}

}  // namespace
