// The statement compiler through the interpreter: function bodies with
// loops, branches, returns and locals, called at compile time; the code shape
// of the iteration loop and of returns; the trap at the end of a
// value-returning body that can end without a return; and compile-time
// evaluation leaving no scratch code or variables behind, also on failure.
#include "compiler_fixture.h"
#include "system_fixture.h"

using namespace system_test;

namespace {

const char* const functions =
    "typedef struct { int a; int b; int c; } R;\n"
    "int forSum(int n) { int s = 0; int i; for (i = 0; i < n; i++) s += i; return s; }\n"
    "int collatz(int n) { int c = 0; while (n > 1) { if (n % 2 == 0) n = n / 2; else n = 3 * n + "
    "1; c++; }"
    " return c; }\n"
    "int doCount(int n) { int c = 0; do { c++; n--; } while (n > 0); return c; }\n"
    "int sign(int n) { if (n < 0) return -1; else if (n == 0) return 0; return 1; }\n"
    "int fresh() { int k = 2; k++; return k; }\n"
    "bool truth(int n) { return n; }\n"
    "int boolLocal() { bool b = 5; int x = 5; return b * 10 + x; }\n"
    "R make(int x) { R r = {x, x + 1, x + 2}; return r; }\n"
    "int iterate() { int s = 0; for (i : int[2,4]) { s = s * 10 + i; } return s; }\n"
    "int nested(int n) { int s = 0; for (i : int[1,3]) { int k = i; while (k > 0) { s++; k--; } } "
    "return s + n; }\n"
    "int early(int n) { for (i : int[0,9]) { if (i == n) return i * 100; } return -1; }\n"
    "int partial(int n) { if (n > 0) return 1; return 2; }\n"
    "int twice(int n) { return forSum(n) + forSum(n); }\n"
    "process P() { state A; init A; }\n"
    "system P;\n";

struct Call {
    const char* call;
    int32_t expected;
};

}  // namespace

TEST(Statements, BodiesRunThroughTheInterpreter)
{
    const Call calls[] = {
        {"forSum(5)", 10},    {"forSum(0)", 0},         {"collatz(6)", 8}, {"collatz(1)", 0},
        {"doCount(0)", 1},    {"doCount(3)", 3},        {"sign(-7)", -1},  {"sign(0)", 0},
        {"sign(9)", 1},       {"fresh() + fresh()", 6}, {"truth(7)", 1},   {"truth(0)", 0},
        {"boolLocal()", 15},  {"make(4).b", 5},         {"make(4).c", 6},  {"iterate()", 234},
        {"nested(100)", 106}, {"early(3)", 300},        {"early(12)", -1}, {"partial(2)", 1},
        {"partial(0)", 2},    {"twice(4)", 12},
    };
    for (bool optimise : {true, false}) {
        Modes modes(false, optimise);
        CompiledModel m(functions);
        m.compile();
        for (const Call& c : calls) {
            EXPECT_EQ(m.compiler->evaluateAtCompileTime(m.parse(c.call)), c.expected)
                << c.call << (optimise ? " (optimised)" : "");
        }
    }
}

// A call inside an argument runs the callee's body while the outer call is
// being set up; when it is the same function, or one that calls it, it
// writes the same static parameters and return variable. Every value is
// worked out by hand; the same expressions with the inner calls replaced by
// their values give the same results.
TEST(Statements, CallsInsideArgumentsKeepTheOuterCallsFrame)
{
    const char* const nesting =
        "typedef struct { int a; int b; int c; } R;\n"
        "int sq(int a) { return a * a; }\n"
        "int add(int a, int b) { return a + b; }\n"
        "int sub(int a, int b) { return a - b; }\n"
        "int viaSq(int a) { return sq(a) + 1; }\n"
        "int pick(bool c, int a, int b) { if (c) return a; return b; }\n"
        "R make(int x) { R r = {x, x + 1, x + 2}; return r; }\n"
        "R shift(R r, int d) { R s = {r.a + d, r.b + d, r.c + d}; return s; }\n"
        "int sum(R r) { return r.a + r.b + r.c; }\n"
        "int refSub(const int &a, const int &b) { return a - b; }\n"
        "int g = 4;\n"
        "int bump(int &x, int d) { x += d; return x; }\n"
        "process P() { state A; init A; }\nsystem P;\n";
    const Call calls[] = {
        {"sq(sq(2))", 16},
        {"add(add(1, 2), add(3, 4))", 10},
        {"sub(sub(10, 3), sub(4, 1))", 4},
        {"sub(10, sub(4, sub(3, 1)))", 8},
        {"sub(viaSq(3), viaSq(2))", 5},  // the inner calls reach sq through viaSq
        {"sq(add(sq(2), sub(sq(3), 8)))", 25},
        {"pick(sub(1, 1), sq(3), sq(4))", 16},
        {"pick(sub(2, 1), sq(3), sq(4))", 9},
        {"sum(shift(shift(make(1), 1), sub(5, 2)))", 18},
        {"shift(make(1), sq(2)).c", 7},
        {"sub(sum(make(sq(2))), sum(make(sq(1))))", 9},
        {"refSub(sub(9, 2), sub(3, 1))", 5},
        {"sub(bump(g, 1), bump(g, sub(3, 1)))", -2},  // 5 - 7, arguments in order
        {"sub(sq(3), 1) + add(add(1, 1), 1) * sq(sq(1))", 11},
    };
    for (bool optimise : {true, false}) {
        Modes modes(false, optimise);
        CompiledModel m(nesting);
        m.compile();
        for (const Call& c : calls) {
            EXPECT_EQ(m.compiler->evaluateAtCompileTime(m.parse(c.call)), c.expected)
                << c.call << (optimise ? " (optimised)" : "");
        }
    }
}

// The type checker demands that a value-returning body ends in a return; a
// body that can still end without one (here cut after the check) must not run
// on into the code that follows it.
TEST(Statements, BodyWithoutReturnRaisesAtTheFunction)
{
    const std::string text = std::string(functions);
    CompiledModel m(text);
    for (ZEVO::function_t& function : m.system.getGlobals().functions) {
        if (function.uid.getName() == "partial") {
            delete function.body->pop();
        }
    }
    m.compile();
    Program& program = *m.compiler->getProgram();
    VariableTable& variables = *m.compiler->getVariables();
    const int32_t code = program.size();
    const uint32_t size = variables.size();
    try {
        m.compiler->evaluateAtCompileTime(m.parse("partial(0)"));
        FAIL() << "no error";
    } catch (const CannotEvaluateExpression& error) {
        EXPECT_STREQ(error.what(), "Function ended without return value");
        SourceSpan span = error.getSpan();
        size_t at = text.find("int partial");
        ASSERT_NE(at, std::string::npos);
        EXPECT_GE(static_cast<size_t>(span.first), at) << span.first;
        EXPECT_LE(static_cast<size_t>(span.first), text.find("return 1;", at)) << span.first;
    }
    // The failed evaluation left neither code nor variables behind.
    EXPECT_EQ(program.size(), code);
    EXPECT_EQ(variables.size(), size);
    // The other paths still run afterwards.
    EXPECT_EQ(m.compiler->evaluateAtCompileTime(m.parse("partial(5)")), 1);
    EXPECT_EQ(m.compiler->evaluateAtCompileTime(m.parse("twice(4)")), 12);
}

TEST(Statements, CompileTimeEvaluationCutsItsScratchCode)
{
    CompiledModel m("const int Z = 0;\nint f(int n) { return 10 / n; }\n"
                    "process P() { state A; init A; }\nsystem P;\n");
    m.compile();
    Program& program = *m.compiler->getProgram();
    VariableTable& variables = *m.compiler->getVariables();
    const int32_t code = program.size();
    const uint32_t size = variables.size();
    for (const char* text : {"10 / Z", "f(0)", "f(Z) + 1"}) {
        EXPECT_THROW(m.compiler->evaluateAtCompileTime(m.parse(text)), CannotEvaluateExpression)
            << text;
        EXPECT_EQ(program.size(), code) << text;
        EXPECT_EQ(variables.size(), size) << text;
    }
    EXPECT_EQ(m.compiler->evaluateAtCompileTime(m.parse("f(5)")), 2);
    EXPECT_EQ(program.size(), code);
    EXPECT_EQ(variables.size(), size);
}

TEST(Statements, DivisionByZeroAtItsPosition)
{
    const std::string text = "const int Z = 0;\nprocess P() { state A; init A; }\nsystem P;\n";
    CompiledModel m(text);
    m.compile();
    try {
        m.compiler->evaluateAtCompileTime(m.parse("7 + 10 / Z"));
        FAIL() << "no error";
    } catch (const CannotEvaluateExpression& error) {
        EXPECT_STREQ(error.what(), "Division by zero");
    }
}

// The code of small bodies, with the optimiser off so that every instruction
// shows. The model has no other code: its one location has no invariant.
TEST(Statements, CodeShapes)
{
    struct Case {
        const char* function;
        const char* code;  // addresses as {name} of the function's storage
    };
    // Storage of the one function f: t(0) at 0, f's entry constant at 1, its
    // return variable at 2, then its parameters and locals.
    const Case cases[] = {
        {"void f() { return; }", "return; return"},
        {"void f() { }", "return"},
        {"int f(int n) { return n; }", "lid 2; push 3; assignN 1; return"},
        {"typedef struct { int a; int b; int c; } R; R f(R r) { return r; }",
         "lid 2; push 3; assignN 3; return"},
        {"bool f(int n) { return n; }", "lid 2; push 3; loadN 1; not; not; store; return"},
        {"void f() { for (i : int[2,4]) { } }", "push 3; push 2; store; load; push -4; plus; jmpz "
                                                "+18; push 3; push 1; increment; jmp +5; return"},
        {"void f(int n) { while (n > 0) n--; }", "push 3; loadN 1; push 0; le; not; jmpz +25; push "
                                                 "3; copy; load; swap; copy; load; push -1; plus; "
                                                 "store; pop; pop; jmp +0; return"},
        {"void f(int n) { if (n) n = 1; else n = 2; }",
         "push 3; loadN 1; jmpz +14; push 3; push 1; store; pop; jmp +20; push 3; push 2; store; "
         "pop; return"},
        {"void f() { bool b = 5; }", "push 3; push 5; not; not; storeN 1; pop; return"},
        {"void f() { int x = 5; }", "push 3; push 5; storeN 1; pop; return"},
    };
    for (const Case& c : cases) {
        Modes modes(false, false);
        CompiledModel m(std::string(c.function) +
                        "\nprocess P() { state A; init A; }\nsystem P;\n");
        m.compile();
        EXPECT_EQ(compiler_test::listing(*m.compiler->getProgram(), 0), c.code) << c.function;
    }
}
