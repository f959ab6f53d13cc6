// Property checks: the path quantifiers over constraints pass; a property
// that changes a variable or whose formula is no constraint is reported at
// the property or at the formula concerned.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "checked_model.h"
#include "modellib/typecheck/typechecker.h"

using namespace ZEVO;
using checked_model::Text;

namespace {

// One model declares a clock, an integer, a boolean and a channel for the formulas to use; each
// case reads it afresh, so no errors carry over from one case to the next.
const std::string model = "clock x; int v; bool f; chan c;\n"
                          "process P() { state s; init s; } system P;";

}  // namespace

TEST(Properties, QuantifiersOverStateFormulas)
{
    struct Case {
        const char* name;
        kind_t quantifier;
        const char* first;
        const char* second;  // leads-to only
        std::vector<std::string> errors;
    };
    const std::vector<Case> cases = {
        {"E<> deadlock", EF, nullptr, nullptr, {}},
        {"A[] clock bound and boolean", AG, "x < 5 && f", nullptr, {}},
        {"E[] guard", EG, "x >= 2", nullptr, {}},
        {"A<> constraint", AF, "x != 2 || v == 1", nullptr, {}},
        {"E<> assigns an integer",
         EF,
         "v = 1",
         nullptr,
         {"Property must be side effect free at line 1 column 0 to line 1 column 5"}},
        {"E<> assigns a clock",
         EF,
         "x = 0",
         nullptr,
         {"Property must be side effect free at line 1 column 0 to line 1 column 5",
          "Property must be a constraint at line 1 column 0 to line 1 column 5"}},
        {"A[] channel",
         AG,
         "c",
         nullptr,
         {"Property must be a constraint at line 1 column 0 to line 1 column 1"}},
        {"leads-to over a clock and a channel",
         LEADSTO,
         "x",
         "c",
         {"Property must be a constraint at line 1 column 0 to line 1 column 1",
          "Property must be a constraint at line 1 column 0 to line 1 column 1"}},
        {"leads-to with the second no constraint",
         LEADSTO,
         "v > 1",
         "x",
         {"Property must be a constraint at line 1 column 0 to line 1 column 1"}},
        {"ill-typed formula",
         AG,
         "1 - x > 0",
         nullptr,
         {"Type error at line 1 column 0 to line 1 column 5"}},
    };
    for (const Case& c : cases) {
        Text read(model);
        ASSERT_TRUE(read.ok) << c.name;
        TimedAutomataSystem& system = read.system;
        // The state formulas are read as expressions; the expression check
        // they get there is repeated by the property check.
        expression_t first =
            c.first ? parseExpression(c.first, &system, true) : expression_t::createDeadlock();
        // Clearing the reader's messages leaves the property check's own re-check as the only
        // source of "Type error" in the ill-typed case.
        system.getErrors().clear();
        expression_t property;
        if (c.quantifier == LEADSTO) {
            expression_t second = parseExpression(c.second, &system, true);
            system.getErrors().clear();
            // The property takes the first formula's position, which is why messages about the
            // property and about that formula show the same place.
            property = expression_t::createBinary(LEADSTO, first, second, first.getPosition());
        } else {
            property = expression_t::createUnary(c.quantifier, first, first.getPosition());
        }
        // The checker is built over the same system after both formulas are read, so its messages
        // land in read.errors().
        TypeChecker checker(&system);
        checker.checkProperty(property);
        EXPECT_EQ(read.errors(), c.errors) << c.name;
    }
}
