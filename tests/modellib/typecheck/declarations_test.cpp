// Declared types, variables and initialisers: every message with its place,
// the normalised form of initialisers the compiler reads, and the text of an
// initialiser not known at compile time on standard error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "checked_model.h"
#include "modellib/typecheck/typechecker.h"

using namespace ZEVO;
using checked_model::Text;

namespace {

const std::string tinySystem = "\nprocess P() { state s; init s; } system P;";

struct Case {
    const char* name;
    std::string declarations;
    std::vector<std::string> errors;
};

// Standard error is captured and dropped because an initialiser not known at compile time is
// printed there. ok is expected to be true exactly when no error is expected.
void expectErrors(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        Text model(c.declarations + tinySystem);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(model.errors(), c.errors) << c.name;
        EXPECT_EQ(model.ok, c.errors.empty()) << c.name;
    }
}

}  // namespace

TEST(Declarations, RangeBoundsAndInitialisers)
{
    // A struct initialiser can fail twice: the stray or repeated entry is reported first, at its
    // own place, then the whole list as incomplete because a field got no value. A short array
    // list is accepted. "bound both wrong" reports two errors at the same place.
    expectErrors({
        {"bound names a variable",
         "int v; int[0,v] w;",
         {"Must be computable at compile time at line 1 column 13 to line 1 column 14"}},
        {"bound is a boolean",
         "int[true,3] w;",
         {"Integer expected at line 1 column 4 to line 1 column 8"}},
        {"bound both wrong",
         "bool b; int[0,b] w;",
         {"Integer expected at line 1 column 14 to line 1 column 15",
          "Must be computable at compile time at line 1 column 14 to line 1 column 15"}},
        {"constant bounds", "const int N = 4; int[-N, N*2] w; int a[N];", {}},
        {"named field after the last",
         "struct { int a; int b; } s = { b: 1, 2 };",
         {"Excess elements in intialiser at line 1 column 37 to line 1 column 38",
          "Incomplete initialiser at line 1 column 29 to line 1 column 40"}},
        {"field twice",
         "struct { int a; int b; } s = { a: 1, a: 2 };",
         {"Multiple initialisers for field at line 1 column 40 to line 1 column 41",
          "Incomplete initialiser at line 1 column 29 to line 1 column 43"}},
        {"unknown field",
         "struct { int a; int b; } s = { c: 1, 2 };",
         {"Unknown field at line 1 column 34 to line 1 column 35",
          "Incomplete initialiser at line 1 column 29 to line 1 column 40"}},
        {"short array", "int a[3] = { 1, 2 };", {}},
        {"field name in array",
         "int a[2] = { x: 1, 2 };",
         {"Field name not allowed in array initialiser at line 1 column 16 to line 1 column 17"}},
        {"list for an int",
         "int x = { 1 };",
         {"Invalid initialiser at line 1 column 8 to line 1 column 13"}},
        {"list for a bounded int",
         "int[0,5] x = { 1, 2, 3 };",
         {"Invalid initialiser at line 1 column 13 to line 1 column 24"}},
        {"int for a record",
         "struct { int a; } s = 1;",
         {"Invalid initialiser at line 1 column 22 to line 1 column 23"}},
        {"record of records",
         "struct { int a; struct { bool c; int d; } b; } s = { 1, { d: 2, c: true } };",
         {}},
        // A function that writes a global also reads it (a target counts as
        // read), so its call is not known at compile time.
        {"call writing a global",
         "int g; int f() { g = 1; return 1; } int w = f();",
         {"Must be computable at compile time at line 1 column 44 to line 1 column 47"}},
    });
}

TEST(Declarations, InitialiserNotKnownAtCompileTimeIsWrittenToStandardError)
{
    testing::internal::CaptureStderr();
    Text model("int v; int w = v + 1;" + tinySystem);
    // Only the text of the rejected initialiser and a newline are printed.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "v + 1\n");
    EXPECT_EQ(model.errors(),
              (std::vector<std::string>{
                  "Must be computable at compile time at line 1 column 15 to line 1 column 20"}));
}

TEST(Declarations, RecordInitialiserIsStoredInFieldOrder)
{
    // r names its fields out of order while q lists them by position; both should be stored in the
    // same shape.
    Text model("typedef struct { int a; bool b; int c[2]; } r_t;\n"
               "r_t r = { b: true, c: { 5, 6 }, a: 4 };\n"
               "r_t q = { 1, false, { 2, 3 } };" +
               tinySystem);
    ASSERT_TRUE(model.errors().empty()) << model.errors().front();
    for (const char* name : {"r", "q"}) {
        expression_t init = model.variable(name).expr;
        ASSERT_EQ(init.getKind(), LIST) << name;
        ASSERT_EQ(init.getSize(), 3u) << name;
        // The array field keeps a nested list.
        EXPECT_EQ(init[2].getKind(), LIST) << name;
        // The stored list carries the variable's declared record type.
        EXPECT_EQ(init.getType(), model.variable(name).uid.getType()) << name;
    }
    // Values come in field order a, b, c whatever order the initialiser used, with true stored as
    // 1.
    EXPECT_EQ(model.variable("r").expr.toString(), "{ 4, 1, { 5, 6 } }");
    EXPECT_EQ(model.variable("q").expr.toString(), "{ 1, 0, { 2, 3 } }");
}

// Types the grammar cannot spell (or the builders refuse first), judged one by
// one: each node at its own place, (10 * n, 10 * n + 1) for node n.
TEST(Declarations, DeclaredTypesTheReadersLetThrough)
{
    auto at = [](int n) { return position_t(10 * n, 10 * n + 1); };
    auto primitive = [&](kind_t kind, int n) { return type_t::createPrimitive(kind, at(n)); };
    auto prefix = [&](kind_t kind, type_t type, int n) {
        return type_t::createPrefix(kind, type, at(n));
    };
    auto range = [&](type_t base, int n) {
        return type_t::createRange(base, expression_t::createConstant(0, at(8)),
                                   expression_t::createConstant(2, at(9)), at(n));
    };
    // A default position: no place at all.
    const position_t nowhere;

    struct TypeCase {
        const char* name;
        type_t type;
        std::vector<std::string> errors;
    };
    // The expected columns show where each error lands: most prefix errors land on the prefix node
    // (20), the const clock on the clock itself (10), the record on its channel field (20), the
    // array on its size type (30), and the array of constant clocks on the clock inside (10).
    const std::vector<TypeCase> cases = {
        {"int", primitive(INT, 1), {}},
        {"bounded int", range(primitive(INT, 1), 2), {}},
        {"scalar set", range(primitive(SCALAR, 1), 2), {}},
        {"range over bool",
         range(primitive(BOOL, 1), 2),
         {"Range over this type not allowed at line 1 column 20 to line 1 column 21"}},
        {"urgent int",
         prefix(URGENT, primitive(INT, 1), 2),
         {"Prefix only allowed for locations and channels at line 1 column 20 to line 1 column "
          "21"}},
        {"urgent broadcast channel",
         prefix(URGENT, prefix(BROADCAST, primitive(CHANNEL, 1), 2), 3),
         {}},
        {"committed int",
         prefix(COMMITTED, primitive(INT, 1), 2),
         {"Prefix only allowed for locations at line 1 column 20 to line 1 column 21"}},
        {"losing location", prefix(LOSING, primitive(LOCATION, 1), 2), {}},
        {"broadcast int",
         prefix(BROADCAST, primitive(INT, 1), 2),
         {"Prefix only allowed for channels at line 1 column 20 to line 1 column 21"}},
        {"const clock",
         prefix(CONSTANT, primitive(CLOCK, 1), 2),
         {"This type cannot be declared const or meta at line 1 column 10 to line 1 column 11"}},
        {"meta int", prefix(META, primitive(INT, 1), 2), {}},
        {"record with a channel",
         type_t::createRecord({primitive(INT, 1), primitive(CHANNEL, 2)}, {"a", "c"}, at(3)),
         {"This type cannot be declared const or meta at line 1 column 20 to line 1 column 21"}},
        {"reference to clock", prefix(REF, primitive(CLOCK, 1), 2), {}},
        {"reference to location",
         prefix(REF, primitive(LOCATION, 1), 2),
         {"Reference to this type not allowed at line 1 column 20 to line 1 column 21"}},
        // A reference prefix the builders add has no place: the error goes to
        // the type it wraps, not across the whole model.
        {"placeless reference",
         type_t::createPrefix(REF, primitive(LOCATION, 1), nowhere),
         {"Reference to this type not allowed at line 1 column 10 to line 1 column 11"}},
        {"array over int",
         type_t::createArray(primitive(INT, 1), primitive(INT, 2), at(3)),
         {"Invalid array size at line 1 column 30 to line 1 column 31"}},
        {"array of const clocks",
         type_t::createArray(prefix(CONSTANT, primitive(CLOCK, 1), 2), range(primitive(INT, 3), 4),
                             at(5)),
         {"This type cannot be declared const or meta at line 1 column 10 to line 1 column 11"}},
    };
    // A fresh system for each case, with a single position registered, so each case's errors are
    // only its own.
    for (const TypeCase& c : cases) {
        TimedAutomataSystem system;
        system.addPosition(0, 0, 1, "");
        TypeChecker checker(&system);
        checker.checkDeclaredType(c.type, false);
        EXPECT_EQ(checked_model::printed(system.getErrors()), c.errors) << c.name;
    }
}
