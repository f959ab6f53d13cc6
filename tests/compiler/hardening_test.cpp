// Models that would grow the server's memory or time without bound while
// they compile are refused with a CompileError at the offending text, and
// the limits leave room for what real models need.
#include <gtest/gtest.h>

#include <string>

#include "states/fake_public_state.h"
#include "system_fixture.h"

using system_test::CompiledModel;
using system_test::spanText;

namespace {

class HardeningTest : public EngineTablesTest {
protected:
    void TearDown() override
    {
        system_test::resetProcessWideTables();
        EngineTablesTest::TearDown();
    }
};

// One process with one edge of the given guard, after the declarations.
std::string withGuard(const std::string& declarations, const std::string& guard)
{
    return declarations + "\nprocess P() { state s; init s; trans s -> s { guard " + guard +
           "; }; }\nsystem P;\n";
}

std::string withDeclarations(const std::string& declarations)
{
    return declarations + "\nprocess P() { state s; init s; }\nsystem P;\n";
}

// Compiling the model fails with the message at the span ("" for any).
void expectCompileError(const std::string& model, const char* message, const char* span)
{
    SCOPED_TRACE(model);
    CompiledModel m(model);
    try {
        m.compile();
        ADD_FAILURE() << "no error";
    } catch (const CompileError& error) {
        EXPECT_STREQ(error.what(), message);
        if (*span != '\0') {
            EXPECT_EQ(spanText(model, error), span);
        }
    }
}

}  // namespace

TEST_F(HardeningTest, LimitsAreCompileErrorsAtTheOffendingText)
{
    struct Case {
        std::string model;
        const char* message;
        const char* span;
    };
    const Case cases[] = {
        // A quantifier unrolls once per value of its range.
        {withGuard("int a[3];", "forall (i : int[0,100000000]) a[i % 3] > 0"),
         "Quantifier range too large", "forall (i : int[0,100000000]) a[i % 3] > 0"},
        {withGuard("int a[3];", "exists (i : int[0,65536]) a[i % 3] > 0"),
         "Quantifier range too large", "exists (i : int[0,65536]) a[i % 3] > 0"},
        // Nested quantifiers multiply their terms; the inner one crosses the
        // limit.
        {withGuard("int a[3];",
                   "forall (i : int[0,60000]) forall (j : int[0,60000]) a[(i + j) % 3] > 0"),
         "Quantifier range too large", "forall (j : int[0,60000]) a[(i + j) % 3] > 0"},
        // Quantifiers over clocks in an invariant (formula trees).
        {"clock x[2];\nprocess P() { state s { forall (i : int[0,1000]) forall (j : int[0,2000]) "
         "x[(i + j) % 2] <= 5 "
         "}; init s; }\nsystem P;\n",
         "Quantifier range too large", "forall (j : int[0,2000]) x[(i + j) % 2] <= 5"},
        // Quantifiers in constants are unrolled as well.
        {withDeclarations(
             "bool g() { return forall (i : int[0,70000]) i >= 0; }\nconst bool B = g();"),
         "Quantifier range too large", "forall (i : int[0,70000]) i >= 0"},
        // Arrays and records beyond the variables a server can hold.
        {withDeclarations("int a[100000000];"), "Array too large", "[100000000]"},
        {withDeclarations("int a[40000][40000];"), "Array too large", "[40000]"},
        {withDeclarations("bool b[3000][3000];"), "Array too large", "[3000]"},
        {withDeclarations("struct { int a[4000000]; int b[4000000]; } r;"), "Record too large", ""},
        {"void f() { int a[100000000]; }\nprocess P() { state s; init s; }\nsystem P;\n",
         "Array too large", "[100000000]"},
        // A select beyond its limit (kept from before).
        {"process P() { state s; init s; trans s -> s { select i : int[0,2000000000]; }; }\nsystem "
         "P;\n",
         "Too many select combinations", "0,2000000000"},
        // A process set over a huge range has too many locations.
        {"process P(const int[0,2000000000] i) { state s; init s; }\nsystem P;\n",
         "Cannot handle systems with more than 65535 locations", "const int[0,2000000000]"},
    };
    for (const Case& c : cases) {
        expectCompileError(c.model, c.message, c.span);
    }
}

// Every instance of a process set repeats the select expansions of its
// template; their total is bounded (here lowered to 100 edges).
TEST_F(HardeningTest, EdgesOfAllInstancesAreBounded)
{
    EXPECT_EQ(Compiler::edgeLimit(), Compiler::maxEdges);
    struct Case {
        std::string model;
        const char* span;  // "" when within the limit
    };
    const Case cases[] = {
        {"process P(const int[0,30000] i) { state s; init s; trans s -> s { select j : "
         "int[0,65535]; }; }\nsystem P;\n",
         "0,65535"},
        {"process P(const int[0,9] i) { state s; init s; trans s -> s { select j : int[0,9]; }; "
         "}\nsystem P;\n",
         ""},
        {"process P(const int[0,10] i) { state s; init s; trans s -> s { select j : int[0,9]; }; "
         "}\nsystem P;\n",
         "0,9"},
        {"int g;\nprocess P(const int[0,100] i) { state s; init s; trans s -> s { guard g > i; }; "
         "}\nsystem P;\n",
         "g > i"},
    };
    Compiler::setEdgeLimit(100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        CompiledModel m(c.model);
        try {
            m.compile();
            EXPECT_STREQ(c.span, "") << "no error";
        } catch (const CompileError& error) {
            EXPECT_STREQ(error.what(), "Cannot handle systems with more than 100 edges");
            EXPECT_EQ(spanText(c.model, error), c.span);
        }
    }
    Compiler::setEdgeLimit(Compiler::maxEdges);
}

// Compile-time evaluation that never ends stops after a bounded number of
// steps (the type checker refuses recursion).
TEST_F(HardeningTest, EndlessCompileTimeEvaluationStops)
{
    struct Case {
        std::string model;
        const char* span;
    };
    const Case cases[] = {
        {"int f() { while (true) { } return 0; }\nconst int N = f();\nprocess P() { state s; init "
         "s; }\nsystem P;\n",
         "true"},
        {"int f() { int k; for (k = 0; k < 1; k = 0) { } return 0; }\nint v = f();\n"
         "process P() { state s; init s; }\nsystem P;\n",
         "k = 0"},
        {"int f() { int k = 0; do { k = (k + 1) % 7; } while (k >= 0); return k; }\nint[0,f()] v;\n"
         "process P() { state s; init s; }\nsystem P;\n",
         "k >= 0"},
    };
    for (const Case& c : cases) {
        expectCompileError(c.model, "Evaluation takes too many steps", c.span);
    }
}

// The step limit leaves room for real compile-time evaluation (here half a
// million loop rounds) and is lifted again afterwards.
TEST_F(HardeningTest, CompileTimeEvaluationOfRealModelsEnds)
{
    const std::string text = "int f(int n) { int k = 0; int i; int j; for (i = 0; i < n; i++) for "
                             "(j = 0; j < n; j++) k = (k + 1) % 30000; "
                             "return k; }\n"
                             "const int N = f(700);\n"
                             "int[0,N] v = N;\n"
                             "process P() { state s; init s; }\n"
                             "system P;\n";
    CompiledModel m(text);
    ASSERT_NO_THROW(m.compile());
    EXPECT_EQ(m.compiler->getProgram()->getStepLimit(), Program::defaultStepLimit);
    const VariableInfo& integers = VariableInfo::integers();
    int32_t v = integers.indexOf("v");
    ASSERT_GE(v, 0);
    EXPECT_EQ(integers[static_cast<uint32_t>(v)].initial, 490000 % 30000);
    EXPECT_EQ(integers[static_cast<uint32_t>(v)].upper, 490000 % 30000);
}

namespace {

// Record types T0 .. Tn, each T(k) of two fields of type T(k-1), so that Tn
// holds 2^n integers.
std::string recordChain(int n)
{
    std::string text = "typedef int[0,3] T0;\n";
    for (int k = 1; k <= n; ++k) {
        std::string below = "T" + std::to_string(k - 1);
        text +=
            "typedef struct { " + below + " a; " + below + " b; } T" + std::to_string(k) + ";\n";
    }
    return text;
}

}  // namespace

// A record of more fields than a model may have variables, nested through
// type names, is refused at the type before a scope entry is made for each
// field; a large one within the limit is laid out field by field.
TEST_F(HardeningTest, RecordsNestedThroughTypeNames)
{
    const std::string chain = recordChain(40);
    struct Case {
        std::string model;
        const char* span;
    };
    const Case cases[] = {
        {withDeclarations(chain + "T40 v;"), "T40"},
        {withDeclarations(chain + "meta T40 v;"), "meta T40"},
        {withDeclarations(chain + "T40 v[2];"), "T40"},
        {withDeclarations(chain + "void f(T40 &r) { }"), "T40"},
        {withDeclarations(chain + "void f() { T40 v; }"), "T40"},
        {chain + "process P(T40 &r) { state s; init s; }\nT40 g;\nQ = P(g);\nsystem Q;\n", "T40"},
    };
    for (const Case& c : cases) {
        expectCompileError(c.model, "Record too large", c.span);
    }

    CompiledModel m(withDeclarations(recordChain(16) + "T16 v; int after = 3;"));
    ASSERT_NO_THROW(m.compile());
    const VariableInfo& integers = VariableInfo::integers();
    ASSERT_EQ(integers.size(), (1u << 16) + 1);
    // Fields in order: the address spells the path of a and b, leaf last.
    struct Probe {
        uint32_t address;
        const char* name;
    };
    const Probe probes[] = {
        {0, "v.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a"},
        {1, "v.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.b"},
        {0xa5a5, "v.b.a.b.a.a.b.a.b.b.a.b.a.a.b.a.b"},
        {0xffff, "v.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b.b"},
        {0x10000, "after"},
    };
    for (const Probe& p : probes) {
        EXPECT_EQ(integers[p.address].name, p.name);
        EXPECT_EQ(integers.indexOf(p.name), int32_t(p.address));
    }
    EXPECT_EQ(integers[0x10000].initial, 3);
    EXPECT_EQ(integers[0xffff].upper, 3);
}

namespace {

// Record types U1 .. Un over one-element arrays, each U(k) of two fields
// of type U(k-1), so that Un holds 2^n integers and takes three scope
// entries per integer.
std::string arrayLeafChain(int n)
{
    std::string text = "typedef int U0[1];\n";
    for (int k = 1; k <= n; ++k) {
        std::string below = "U" + std::to_string(k - 1);
        text +=
            "typedef struct { " + below + " a; " + below + " b; } U" + std::to_string(k) + ";\n";
    }
    return text;
}

}  // namespace

// Declarations that together take more variables than a model may have are
// refused at the type of the one that crosses the limit, counted from the
// types before anything is built for them: records nested through type
// names by their fields, arrays by their laid-out size. Each case would
// otherwise build millions of scope entries or variables first.
TEST_F(HardeningTest, DeclarationsBeyondTheVariablesAreRefusedFromTheirTypes)
{
    const std::string chain = recordChain(20);  // T20: 2^20 integers
    struct Case {
        std::string model;
        const char* span;
    };
    const Case cases[] = {
        // Four times 2^20 and the reference clock.
        {withDeclarations(chain + "T20 v0, v1, v2, v3;"), "T20"},
        {withDeclarations(chain + "T20 v0, v1, v2;\nT19 w;\nT19 u;"), "T19"},
        // Locals of a function and of a template.
        {withDeclarations(chain + "void f() { T20 p, q, r, s; }"), "T20"},
        {chain + "process P() { T20 p, q, r, s; state s0; init s0; }\nsystem P;\n", "T20"},
        // Scope entries (8388608 at most): 3 * 3 * 2^20 of them here.
        {withDeclarations(arrayLeafChain(20) + "U20 v0, v1, v2;"), "U20"},
    };
    for (const Case& c : cases) {
        expectCompileError(c.model, "Cannot handle systems with more than 4194304 variables",
                           c.span);
    }
    // An array by its laid-out size, before its elements are made.
    expectCompileError(withDeclarations(chain + "int a[5];\nT20 b[4];"),
                       "Cannot handle systems with more than 4194304 variables", "[4]");
}

// A constant expression of a declaration that leaves the 32-bit integers is
// an error at the operation that overflows, in range bounds, array sizes,
// constants, initialisers and selects; results at the very ends of the
// integers are kept exactly.
TEST_F(HardeningTest, OverflowInDeclarationsIsAnErrorAtTheOperation)
{
    struct Case {
        std::string declarations;
        const char* span;  // "" when the model compiles
    };
    const Case cases[] = {
        {"int[0,65536*65536] x;", "65536*65536"},
        {"int a[65536*65536];", "65536*65536"},
        {"int a[2][65536*65536];", "65536*65536"},
        {"const int N = 46341 * 46341;", "46341 * 46341"},
        {"const int M = 2147483647; int[0, M + 1] x;", "M + 1"},
        {"const int M = 2147483647; int[-M - 2, 0] x;", "-M - 2"},
        {"int x = -(-2147483647 - 1);", "-(-2147483647 - 1)"},
        {"int x = (-2147483647 - 1) / -1;", "(-2147483647 - 1) / -1"},
        {"int x = 1 << 31;", "1 << 31"},
        {"int x = 3 << 40;", "3 << 40"},
        {"int a[3] = {1, 2, 65536 * 65536 - 1};", "65536 * 65536"},
        {"struct { int p; int q[2]; } r = {1, {2, 3 * 1073741824}};", "3 * 1073741824"},
        {"int x = (1 << 30) * 2 - 1;", "(1 << 30) * 2"},
        // At the ends of the integers, and operations the program refuses
        // itself.
        {"const int N = 46340 * 46340; int[0,N] x = N;", ""},
        {"int[-2147483647 - 1, 2147483647] x = 2147483647;", ""},
        {"typedef int[-2147483647 - 1, 2147483647] W; W x = 1 << 30; W y = -1 << 31; "
         "W z = (-2147483647 - 1) % -1;",
         ""},
        {"int x = 0 << 40; int y = 7 / 2 - 7 % -2;", ""},
    };
    for (const Case& c : cases) {
        std::string model = withDeclarations(c.declarations);
        if (*c.span == '\0') {
            SCOPED_TRACE(model);
            CompiledModel m(model);
            EXPECT_NO_THROW(m.compile());
        } else {
            expectCompileError(model, "Overflow in constant expression", c.span);
        }
    }
    expectCompileError(
        "process P() { state s; init s; trans s -> s { select i : int[0, 65536 * 65536]; }; }\n"
        "system P;\n",
        "Overflow in constant expression", "65536 * 65536");

    CompiledModel m(
        withDeclarations("const int N = 46340 * 46340; int[-2147483647 - 1, N] x = N;"));
    ASSERT_NO_THROW(m.compile());
    const VariableInfo& integers = VariableInfo::integers();
    int32_t x = integers.indexOf("x");
    ASSERT_GE(x, 0);
    EXPECT_EQ(integers[uint32_t(x)].lower, INT32_MIN);
    EXPECT_EQ(integers[uint32_t(x)].upper, 2147395600);
    EXPECT_EQ(integers[uint32_t(x)].initial, 2147395600);
}
