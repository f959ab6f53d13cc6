// The checker's construction: the persistent and compile-time computable
// symbols it collects, the compile-time test built on them, and the check
// of the expressions run before and after every update.
#include "typecheck_fixture.h"

using namespace typecheck_test;

namespace {

// One global of each kind the collector sorts: a constant, a variable, a clock, a function `h`
// whose body reads only `K`, and a void function `f` whose single local variable is what the case
// table reads through `f.variables`.
const char* const collectorModel = "const int K = 2;\n"
                                   "int v;\n"
                                   "clock z;\n"
                                   "int h() { return K; }\n"
                                   "void f() { int local = 1; local++; }\n";

// Q's parameters cover each parameter kind (constant value, constant reference, reference, value,
// clock reference), and `L` and `m` are its template-local constant and variable; only P is put in
// the system, but Q's frame can still be resolved.
const char* const collectorTemplates =
    "process Q(const int n, const int &cr, int &rr, int w, clock &cz) {\n"
    "  const int L = 1; int m;\n"
    "  state s0; init s0; }\n"
    "process P() { state s0; init s0; } system P;";

// Linear search by the template's declared name; on a miss a failure is recorded and the first
// template is returned, so the caller still gets a reference and the test goes on.
template_t& templateNamed(TimedAutomataSystem& system, const std::string& name)
{
    for (template_t& templ : system.getTemplates()) {
        if (templ.uid.getName() == name) {
            return templ;
        }
    }
    ADD_FAILURE() << "no template " << name;
    return system.getTemplates().front();
}

TEST(TypeCheckerSetUp, EachVariableIsPersistentOrComputableAtCompileTime)
{
    // Both strings replace the fixture's declarations and process, so names such as `i` or `s1` do
    // not exist in this model.
    CheckedModel model(collectorModel, collectorTemplates);
    template_t& q = templateNamed(model.system, "Q");
    // Names are resolved in Q's frame, which holds its parameters and locals; an unresolved name
    // records a failure and yields a default symbol.
    auto symbolOf = [&](const std::string& name) {
        symbol_t symbol;
        if (!q.frame.resolve(name, symbol)) {
            ADD_FAILURE() << name;
        }
        return symbol;
    };
    // A function symbol's data is its function_t; the size check guards the `front()` used for
    // `local` in the table below.
    function_t& f = *static_cast<function_t*>(model.global("f").getData());
    ASSERT_EQ(f.variables.size(), 1u);

    struct Case {
        const char* name;
        symbol_t symbol;
        bool persistent;
        bool computable;
    } cases[] = {
        {"global constant", model.global("K"), false, true},
        {"global variable", model.global("v"), true, false},
        {"global clock", model.global("z"), true, false},
        // The walk visits no cost variable (the readers declare none).
        {"cost", model.global("c"), false, false},
        {"template constant", symbolOf("L"), false, true},
        {"template variable", symbolOf("m"), true, false},
        {"constant value parameter", symbolOf("n"), false, true},
        {"constant reference parameter", symbolOf("cr"), true, false},
        {"reference parameter", symbolOf("rr"), true, false},
        {"value parameter", symbolOf("w"), true, false},
        {"clock reference parameter", symbolOf("cz"), true, false},
        {"function-local variable", f.variables.front().uid, false, false},
        {"function", model.global("h"), false, false},
    };
    const TypeChecker& checker = *model.checker;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Persistence is tested by set membership, computability by `contains`; in the table, only
        // constants and constant value parameters are computable, while constant reference
        // parameters count as persistent.
        EXPECT_EQ(checker.getPersistentVariables().symbols.count(c.symbol), c.persistent ? 1u : 0u);
        EXPECT_EQ(checker.getCompileTimeComputableValues().contains(c.symbol), c.computable);
    }
    EXPECT_TRUE(model.system.getErrors().empty());
}

TEST(TypeCheckerSetUp, KnownAtCompileTime)
{
    CheckedModel model(collectorModel, collectorTemplates);
    function_t& h = *static_cast<function_t*>(model.global("h").getData());
    // The read set of a function is filled by the function check; here by hand.
    h.depends.insert(model.global("K"));

    struct Case {
        const char* text;
        bool known;
    } cases[] = {
        {"1 + 2", true}, {"K * 2", true}, {"K + v", false},
        {"z", false},    {"h()", true},   {"h() + v", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(model.checker->isKnownAtCompileTime(model.parse(c.text)), c.known);
    }

    // Once `h` also depends on the variable `v`, its call is no longer known at compile time, so
    // the answer follows the read set and not the call syntax.
    h.depends.insert(model.global("v"));
    EXPECT_FALSE(model.checker->isKnownAtCompileTime(model.parse("h()")));
}

// The expressions run before and after every update get the expression
// check when a checker is made; absent ones pass without a report.
TEST(TypeCheckerSetUp, UpdateHooksAreCheckedOnConstruction)
{
    CheckedModel model;
    EXPECT_TRUE(model.system.getErrors().empty());

    // `parse` drops only reader errors and does no type check, so both ill-typed hooks reach the
    // new checker, whose construction reports them in order: before, then after.
    expression_t before = model.parse("1 - x");
    expression_t after = model.parse("i = b ? 1 : x");
    model.system.setBeforeUpdate(before);
    model.system.setAfterUpdate(after);
    TypeChecker second(&model.system);
    ASSERT_EQ(model.system.getErrors().size(), 2u);
    EXPECT_EQ(model.system.getErrors()[0].message, "Type error");
    EXPECT_EQ(model.system.getErrors()[0].span.start, before.getPosition().start);
    EXPECT_EQ(model.system.getErrors()[0].span.end, before.getPosition().end);
    EXPECT_EQ(model.system.getErrors()[1].message, "Incompatible arguments to inline if");
    // The second error is placed at the inline if, the right operand of the assignment, not at the
    // whole assignment.
    EXPECT_EQ(model.system.getErrors()[1].span.start, after[1].getPosition().start);
    EXPECT_EQ(model.system.getErrors()[1].span.end, after[1].getPosition().end);
}

// Findings about a declared type are placed at the type, warnings go to the
// warning list.
TEST(TypeCheckerSetUp, ReportsAtTheirSpans)
{
    CheckedModel model;
    // The declared type of `r` carries the position of `int[0,5]`, which the reported span must
    // match.
    type_t type = model.global("r").getType();
    model.checker->reportError(type, "about the type");
    expression_t expr = model.parse("i + 1");
    model.checker->reportWarning(expr, "about the expression");
    ASSERT_EQ(model.system.getErrors().size(), 1u);
    EXPECT_EQ(model.system.getErrors()[0].message, "about the type");
    EXPECT_EQ(model.system.getErrors()[0].span.start, type.getPosition().start);
    EXPECT_EQ(model.system.getErrors()[0].span.end, type.getPosition().end);
    ASSERT_EQ(model.system.getWarnings().size(), 1u);
    EXPECT_EQ(model.system.getWarnings()[0].message, "about the expression");
    EXPECT_EQ(model.system.getWarnings()[0].span.start, expr.getPosition().start);
    // The warning list is emptied again after the checks.
    model.system.clearWarnings();
}

}  // namespace
