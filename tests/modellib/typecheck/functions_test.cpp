// Functions and statements: the messages of return types, loops, conditions,
// local initialisers and parameters with their places, and the sets of
// changed and read symbols each function is left with.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "checked_model.h"
#include "modellib/typecheck/typechecker.h"

namespace functions_test {

using namespace ZEVO;
using checked_model::Text;

namespace {

const std::string tinySystem = "\nprocess P() { state s; init s; } system P;";

std::vector<std::string> names(const std::set<symbol_t>& symbols)
{
    std::vector<std::string> out;
    for (const symbol_t& symbol : symbols) {
        out.push_back(symbol.getName());
    }
    return out;
}

}  // namespace

TEST(Functions, MessagesWithTheirPlaces)
{
    struct Case {
        const char* name;
        std::string declarations;
        std::vector<std::string> errors;
    };
    const std::vector<Case> cases = {
        {"void without return", "void f() { }", {}},
        {"returns a clock",
         "clock x; clock f() { return x; }",
         {"Invalid return type at line 1 column 9 to line 1 column 14"}},
        {"returns a value of the wrong type",
         "clock x; int f() { return x; }",
         {"Incompatible argument at line 1 column 26 to line 1 column 27"}},
        {"returns an ill-typed value",
         "clock x; int f() { return x + x; }",
         {"Type error at line 1 column 26 to line 1 column 31",
          "Incompatible argument at line 1 column 26 to line 1 column 31"}},
        // The loop variable's const prefix has no place of its own: the
        // errors stand at the type the loop wrote.
        {"iteration over a clock",
         "void f() { for (i : clock) { } }",
         {"This type cannot be declared const or meta at line 1 column 20 to line 1 column 25",
          "Scalar set or integer expected at line 1 column 20 to line 1 column 25"}},
        {"iteration over a range", "int a[3]; void f() { for (i : int[0,2]) { a[i] = i; } }", {}},
        // A loop over no values is valid: it runs no time.
        {"iteration over an empty range",
         "const int N = 2; void f() { for (i : int[N + 1, N]) { } }",
         {}},
        {"iteration over a one-value range",
         "const int N = 2; void f() { for (i : int[N, N]) { } }",
         {}},
        {"clock condition",
         "clock x; void f() { if (x < 5) { } while (x > 1) { } }",
         {"Boolean expected at line 1 column 24 to line 1 column 29",
          "Boolean expected at line 1 column 42 to line 1 column 47"}},
        {"for loop parts",
         "chan c; void f() { int i; for (i = 0; i < 3; c) { } }",
         {"Invalid expression in function at line 1 column 45 to line 1 column 46"}},
        {"channel as a statement",
         "chan c; void f() { c; }",
         {"Invalid expression in function at line 1 column 19 to line 1 column 20"}},
        {"local initialiser with a side effect",
         "int g; void f() { int l = g++; }",
         {"Initialiser must not have side effects at line 1 column 26 to line 1 column 29"}},
        {"local initialisers from a parameter and a local",
         "void f(int p) { int l = p; int m[2] = { l, p }; }",
         {}},
        {"clock parameter by value",
         "void f(clock z) { }",
         {"Clock and channel parameters must be passed by reference at line 1 column 7 to line 1 "
          "column 12"}},
        {"channel array by value",
         "void f(chan c[2]) { }",
         {"Clock and channel parameters must be passed by reference at line 1 column 13 to line 1 "
          "column 16"}},
        {"urgent integer parameter",
         "void f(urgent int c) { }",
         {"Prefix only allowed for locations and channels at line 1 column 7 to line 1 column 17"}},
        {"clock and channel by reference",
         "void f(clock &z, chan &c, urgent chan &u[2]) { z = 0; }",
         {}},
    };
    for (const Case& c : cases) {
        Text model(c.declarations + tinySystem);
        EXPECT_EQ(model.errors(), c.errors) << c.name;
    }
}

TEST(Functions, ChangedAndReadSetsHoldOnlyOuterSymbols)
{
    Text model("int g; int h; const int k = 2;\n"
               "int f(int &r, int p) { int l = p + k; g = l; r = h; return r; }\n"
               "void u(int &r) { r++; }\n"
               "void w() { int i; for (i = 0; i < 2; i++) { u(g); } }" +
               tinySystem);
    ASSERT_TRUE(model.errors().empty()) << model.errors().front();
    function_t& f = model.function("f");
    EXPECT_EQ(names(f.changes), (std::vector<std::string>{"g"}));
    EXPECT_EQ(names(f.depends), (std::vector<std::string>{"g", "h", "k"}));
    // A write through a reference parameter is the caller's.
    EXPECT_TRUE(model.function("u").changes.empty());
    EXPECT_EQ(names(model.function("w").changes), (std::vector<std::string>{"g"}));
}

TEST(Functions, CallsReachWhatCalledFunctionsWriteAndRead)
{
    // A chain h -> g -> f, and f called again by h: each function holds
    // only its own body's symbols and its callees once; a call reaches the
    // symbols of every function below it.
    Text model("int a; int b; int c; int d;\n"
               "int f() { a = b; return a; }\n"
               "int g() { return f() + c; }\n"
               "void h() { d = g() + f(); }\n"
               "int p() { return b; }" +
               tinySystem);
    ASSERT_TRUE(model.errors().empty()) << model.errors().front();
    function_t& h = model.function("h");
    EXPECT_EQ(names(h.changes), (std::vector<std::string>{"d"}));
    ASSERT_EQ(h.calls.size(), 2u);
    EXPECT_EQ(h.calls[0], &model.function("g"));
    EXPECT_EQ(h.calls[1], &model.function("f"));
    std::set<symbol_t> changes, reads;
    addCalledSymbols({&h}, true, changes);
    addCalledSymbols({&h}, false, reads);
    EXPECT_EQ(names(changes), (std::vector<std::string>{"a", "d"}));
    EXPECT_EQ(names(reads), (std::vector<std::string>{"a", "b", "c", "d", "f", "g"}));
    // The call g() in h's body: what g and f write, what they read.
    auto* statement = dynamic_cast<ExprStatement*>(h.body->statements.at(0).get());
    ASSERT_NE(statement, nullptr);
    const expression_t call = statement->expression[1][0];
    changes.clear();
    reads.clear();
    call.collectChanges(changes);
    call.collectDependencies(reads);
    EXPECT_EQ(names(changes), (std::vector<std::string>{"a"}));
    EXPECT_EQ(names(reads), (std::vector<std::string>{"a", "b", "c", "f", "g"}));
}

TEST(Functions, EveryExpressionOfTheBodyIsTyped)
{
    Text model(
        "clock x; int g;\n"
        "void f() { int i = 1; if (i > 0) { x = 0; } do { g += i; } while (g < 3); return; }" +
        tinySystem);
    ASSERT_TRUE(model.errors().empty()) << model.errors().front();
    BlockStatement& body = *model.function("f").body;
    auto* branch = dynamic_cast<IfStatement*>(body.statements[0].get());
    ASSERT_NE(branch, nullptr);
    EXPECT_EQ(branch->condition.getType().getKind(), BOOL);
    auto* loop = dynamic_cast<DoWhileStatement*>(body.statements[1].get());
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(loop->condition.getType().getKind(), BOOL);
}

// The readers give every int in a declaration its default range, so a loop
// over a plain int is built here: its const prefix has no place, and the
// error stands at the int the loop wrote.
TEST(Functions, IterationOverAnUnboundedInt)
{
    TimedAutomataSystem system;
    system.addPosition(0, 0, 1, "");
    frame_t frame = frame_t::createFrame();
    type_t type = type_t::createPrefix(CONSTANT, type_t::createPrimitive(INT, position_t(20, 23)));
    symbol_t symbol = frame.addSymbol("i", type, nullptr);
    IterationStatement loop(symbol, frame, new EmptyStatement());
    TypeChecker checker(&system);
    checker.visitIterationStatement(loop);
    EXPECT_EQ(checked_model::printed(system.getErrors()),
              (std::vector<std::string>{"Range expected at line 1 column 20 to line 1 column 23"}));
}

}  // namespace functions_test
