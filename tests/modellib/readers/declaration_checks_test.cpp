// The checks of declarations, functions and expressions on their less common
// paths: the full text of each message with its place, the shapes of
// statements, the scopes locals land in, the dependencies that sizes put on a
// template, the nodes that carry no place, and a function that an abandoned
// text leaves open.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "modellib/readers/parser_entry.h"
#include "modellib/readers/system_builder.h"
#include "modellib/readers/xml_reader.h"

using namespace ZEVO;

namespace {
const char* const tinySystem = "\nprocess P() { state s; init s; } system P;";

// Every error of the system in its full text form.
std::vector<std::string> placedErrors(const TimedAutomataSystem& system)
{
    std::vector<std::string> out;
    for (const ZEVO::error_t& error : system.getErrors()) {
        std::ostringstream text;
        text << error;
        out.push_back(text.str());
    }
    return out;
}

// Returns the names in the set's iteration order.
std::vector<std::string> names(const std::set<symbol_t>& symbols)
{
    std::vector<std::string> out;
    for (const symbol_t& symbol : symbols) {
        out.push_back(symbol.getName());
    }
    return out;
}

struct Read {
    TimedAutomataSystem system;

    explicit Read(const std::string& text)
    {
        // The builder lives only while parsing; the parsed system stays in the member.
        SystemBuilder builder(&system);
        parseSystemString(text.c_str(), &builder, true);
    }
};

// A compact picture of a statement tree, written back as text.
std::string shape(Statement* statement)
{
    if (auto* block = dynamic_cast<BlockStatement*>(statement)) {
        std::string out = "{";
        for (auto& inner : block->statements) {
            // A space goes before every entry but the first, because out holds only "{" until
            // then.
            out += (out.size() > 1 ? " " : "") + shape(inner.get());
        }
        return out + "}";
    }
    if (dynamic_cast<EmptyStatement*>(statement) != nullptr) {
        return ";";
    }
    if (auto* expr = dynamic_cast<ExprStatement*>(statement)) {
        return expr->expression.toString() + ";";
    }
    if (auto* loop = dynamic_cast<ForStatement*>(statement)) {
        return "for(" + loop->init.toString() + ";" + loop->condition.toString() + ";" +
               loop->step.toString() + ") " + shape(loop->body.get());
    }
    // A range-based for prints its loop symbol's name and its type, for example for(i:(const
    // (range ...))).
    if (auto* loop = dynamic_cast<IterationStatement*>(statement)) {
        return "for(" + loop->symbol.getName() + ":" + loop->symbol.getType().toString() + ") " +
               shape(loop->body.get());
    }
    if (auto* loop = dynamic_cast<WhileStatement*>(statement)) {
        return "while(" + loop->condition.toString() + ") " + shape(loop->body.get());
    }
    if (auto* loop = dynamic_cast<DoWhileStatement*>(statement)) {
        return "do " + shape(loop->body.get()) + " while(" + loop->condition.toString() + ")";
    }
    if (auto* branch = dynamic_cast<IfStatement*>(statement)) {
        std::string out =
            "if(" + branch->condition.toString() + ") " + shape(branch->thenBranch.get());
        if (branch->elseBranch) {
            out += " else " + shape(branch->elseBranch.get());
        }
        return out;
    }
    if (auto* ret = dynamic_cast<ReturnStatement*>(statement)) {
        return ret->value.empty() ? "return;" : "return " + ret->value.toString() + ";";
    }
    return "?";
}
}

TEST(DeclarationChecks, MessagesCarryTheirPlace)
{
    struct Case {
        const char* text;
        std::vector<std::string> errors;
    };
    // Columns count from 0 and the end column is one past the span: in "clock c = 1;" the span c =
    // 1 runs from column 6 to 11.
    const Case cases[] = {
        {"clock c = 1;", {"Cannot have initialiser at line 1 column 6 to line 1 column 11"}},
        {"const int c[2];",
         {"Constants must have an initialiser at line 1 column 10 to line 1 column 14"}},
        {"int a[const int];",
         {"Array must be defined over an integer range or a scalar set at line 1 column 5 to line "
          "1 column 16"}},
        {"struct {\n  clock c;\n} s;",
         {"Invalid type in structure at line 2 column 8 to line 2 column 9"}},
        // Both checks of one local report at the declaration, in this order.
        {"typedef scalar[2] S; void f() { int a[S] = {1, 2}; }",
         {"Cannot have initialiser at line 1 column 36 to line 1 column 49",
          "Type is not allowed in functions at line 1 column 36 to line 1 column 49"}},
        {"int f() {\n}", {"Return statement expected at line 2 column 0 to line 2 column 1"}},
        {"int f() {\n  return;\n}",
         {"`return' with no value, in function returning non-void at line 2 column 2 to line 2 "
          "column 9"}},
        {"void f() { return 1; }",
         {"'return' with a value, in function returning void at line 1 column 11 to line 1 column "
          "20"}},
        {"int f() { return 1 + f(); }",
         {"recursion is not allowed at line 1 column 21 to line 1 column 23"}},
        {"int f() { return 0; } int f() { return 1; }",
         {"Duplicate definition at line 1 column 22 to line 1 column 27"}},
        // A local named like a parameter shares the function's frame; one in
        // an inner block hides the outer local.
        {"void f(int x) { int x; }",
         {"Duplicate definition of identifier x at line 1 column 20 to line 1 column 21"}},
        {"void f() { int x; { int x; } }", {}},
        {"int f(int a) { return a; } int x = f(1, 2);",
         {"Wrong number of arguments at line 1 column 35 to line 1 column 42"}},
        {"int v; int x = v(1);", {"Function expected at line 1 column 15 to line 1 column 19"}},
        {"int x = y + 1;", {"Unknown identifier: y at line 1 column 8 to line 1 column 9"}},
        {"struct { int a; } s; int x = s.b;",
         {"s has no member named b at line 1 column 29 to line 1 column 32"}},
        {"int v; int x = v.b;", {"v is not a structure at line 1 column 15 to line 1 column 18"}},
        {"bool b = exists (i : bool) i;",
         {"Quantifier must range over integer or scalar set at line 1 column 9 to line 1 column "
          "26"}},
    };
    for (const Case& c : cases) {
        // Each case parses into a new system, so no declaration carries over between cases.
        Read read(std::string(c.text) + tinySystem);
        EXPECT_EQ(placedErrors(read.system), c.errors) << c.text;
    }
}

TEST(DeclarationChecks, StatementShapes)
{
    struct Case {
        const char* body;
        const char* shape;
    };
    // The expected shapes show that an else binds to the nearest if, and that each expression
    // statement prints with its semicolon.
    const Case cases[] = {
        {"for (x = 0; x < 3; x++) y += x;", "{for(x = 0;x < 3;x++) y += x;}"},
        {"for (i : int[0,2]) { y += i; }", "{for(i:(const (range (int) \"0\" \"2\"))) {y += i;}}"},
        {"while (x < 3) x++; do { x--; } while (x > 0);",
         "{while(x < 3) x++; do {x--;} while(x > 0)}"},
        {"if (x) y = 1;", "{if(x) y = 1;}"},
        {"if (x) y = 1; else if (y) ; else { return; }",
         "{if(x) y = 1; else if(y) ; else {return;}}"},
        {"if (x) if (y) x = 2; else y = 2;", "{if(x) if(y) x = 2; else y = 2;}"},
        {"{ } ; return;", "{{} ; return;}"},
    };
    for (const Case& c : cases) {
        // Declares x and y globally so the bodies can use them, and wraps each body in void f().
        Read read(std::string("int x, y;\nvoid f() { ") + c.body + " }" + tinySystem);
        EXPECT_TRUE(read.system.getErrors().empty()) << c.body;
        ASSERT_EQ(read.system.getGlobals().functions.size(), 1u);
        // The shape starts at the function's body block, which gives the outer braces in each
        // expected text.
        EXPECT_EQ(shape(read.system.getGlobals().functions.front().body.get()), c.shape) << c.body;
    }
}

TEST(DeclarationChecks, LocalsLandInTheirOwnScopes)
{
    Read read(
        std::string(
            "void f(int p) { int a; typedef int T; { T b; for (i : int[0,1]) { int c; } } }") +
        tinySystem);
    ASSERT_TRUE(read.system.getErrors().empty());
    function_t& f = read.system.getGlobals().functions.front();
    std::vector<std::string> locals;
    // The function's locals are listed in declaration order across all nested scopes, including
    // the loop variable i, but without the parameter p or the type name T.
    for (variable_t& local : f.variables) {
        locals.push_back(local.uid.getName());
    }
    EXPECT_EQ(locals, (std::vector<std::string>{"a", "b", "i", "c"}));

    // The function's frame holds its parameter, its outer local and the type
    // name; each nested scope holds only its own name, below its parent.
    frame_t outer = f.body->frame;
    // Three names: p, a and T.
    EXPECT_EQ(outer.getSize(), 3u);
    EXPECT_NE(outer.getIndexOf("p"), -1);
    EXPECT_NE(outer.getIndexOf("T"), -1);
    EXPECT_EQ(outer.getParent(), read.system.getGlobals().frame);
    // The first statement of the body is the inner block, which holds b.
    auto* block = dynamic_cast<BlockStatement*>(f.body->statements.at(0).get());
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->frame.getSize(), 1u);
    EXPECT_EQ(block->frame.getParent(), outer);
    auto* loop = dynamic_cast<IterationStatement*>(block->statements.at(0).get());
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(loop->frame.getSize(), 1u);
    // The loop's frame holds exactly the loop symbol.
    EXPECT_EQ(loop->frame[0], loop->symbol);
    EXPECT_EQ(loop->frame.getParent(), block->frame);
    auto* inner = dynamic_cast<BlockStatement*>(loop->body.get());
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->frame.getIndexOf("c"), 0);
    EXPECT_EQ(inner->frame.getParent(), loop->frame);

    symbol_t symbol;
    // Neither the local type name T nor the local a can be resolved from the globals.
    EXPECT_FALSE(read.system.getGlobals().frame.resolve("T", symbol));
    EXPECT_FALSE(read.system.getGlobals().frame.resolve("a", symbol));
}

TEST(DeclarationChecks, SizesRestrictTheirTemplate)
{
    // Array sizes and scalar-set sizes in a template, also inside its
    // functions, restrict the symbols they read, closed over the
    // initialisers of variables; functions and templates named in a size are
    // recorded and not followed. Plain ranges restrict nothing.
    struct Case {
        const char* declarations;
        std::vector<std::string> restricted;
    };
    // In the second case, M's initialiser N + 1 is followed, so both M and N are restricted; in
    // the seventh case g is recorded, but the N in its body is not.
    const Case cases[] = {
        {"int a[N];", {"N"}},
        {"const int M = N + 1; typedef scalar[M] S;", {"N", "M"}},
        {"const struct { int a; } r = { N }; int a[r.a];", {"N", "r"}},
        {"typedef int[0, N] R; int a[R];", {"N"}},
        {"void f() { const int M = N; int b[M]; }", {"N", "M"}},
        {"void f(int b[N]) { }", {"N"}},
        {"int g() { return N; } int a[g()]; typedef scalar[g()] S;", {"g"}},
        {"int a[Other];", {"Other"}},
        {"int[0, N] x; void f() { for (i : int[0, N]) { } } bool b = forall (j : int[0, N]) j > 0;",
         {}},
    };
    for (const Case& c : cases) {
        // N is a constant parameter of P, so a size can read it; Other is a second template, so a
        // template name can appear in a size.
        Read read(std::string("process Other() { state s; init s; }\n"
                              "process P(const int N) { ") +
                  c.declarations + " state s; init s; }\nsystem P;");
        EXPECT_TRUE(read.system.getErrors().empty()) << c.declarations;
        EXPECT_EQ(names(read.system.getTemplates().back().restricted), c.restricted)
            << c.declarations;
    }
}

TEST(DeclarationChecks, NodesWithoutAPlace)
{
    // Nodes the builders make of their own accord carry no place; those of
    // the text carry its span.
    TimedAutomataSystem system;
    SystemBuilder builder(&system);
    const std::string text = std::string("void f(int &r, int v[2]) { for (i : int[0,1]) ; }\n"
                                         "bool b = forall (j : int[0,1]) j > 0;") +
                             tinySystem;
    parseSystemString(text.c_str(), &builder, true);
    ASSERT_TRUE(system.getErrors().empty());
    // An unplaced position is the default 0 to -1; anything else counts as placed.
    auto placed = [](const position_t& position) {
        return position.start != 0 || position.end != -1;
    };

    symbol_t f, b;
    frame_t globals = system.getGlobals().frame;
    ASSERT_TRUE(globals.resolve("f", f) && globals.resolve("b", b));
    type_t function = f.getType();
    EXPECT_TRUE(placed(function.getPosition()));
    // Parameter 1 is int &r, and the builder makes its REF prefix without a place; the array
    // parameter v keeps its span from the text.
    EXPECT_EQ(function[1].getKind(), REF);
    EXPECT_FALSE(placed(function[1].getPosition()));
    EXPECT_EQ(function[2].getKind(), ARRAY);
    EXPECT_TRUE(placed(function[2].getPosition()));

    auto* loop = dynamic_cast<IterationStatement*>(
        system.getGlobals().functions.front().body->statements.at(0).get());
    ASSERT_NE(loop, nullptr);
    // The builder adds the loop variable's CONSTANT prefix, so that prefix has no place.
    EXPECT_EQ(loop->symbol.getType().getKind(), CONSTANT);
    EXPECT_FALSE(placed(loop->symbol.getType().getPosition()));

    // b's symbol data points to its variable_t, whose expr holds the initialiser, here the forall.
    expression_t quantifier = static_cast<variable_t*>(b.getData())->expr;
    ASSERT_EQ(quantifier.getKind(), FORALL);
    EXPECT_EQ(quantifier[0].getType().getKind(), CONSTANT);
    EXPECT_FALSE(placed(quantifier[0].getType().getPosition()));
    EXPECT_TRUE(placed(quantifier.getPosition()));

    // Called directly after parsing; the CONSTRAINT type of the deadlock expression carries no
    // place.
    builder.exprDeadlock();
    expression_t deadlock = builder.getExpressions().back();
    EXPECT_EQ(deadlock.getType().getKind(), CONSTRAINT);
    EXPECT_FALSE(placed(deadlock.getType().getPosition()));
}

TEST(DeclarationChecks, ReturnOutsideAFunctionMakesNoStatement)
{
    for (bool hasValue : {false, true}) {
        TimedAutomataSystem system;
        SystemBuilder builder(&system);
        // Registers the text path, so the message names /nta/declaration.
        builder.addPosition(1, 0, 1, "/nta/declaration");
        builder.setPosition(3, 9);
        if (hasValue) {
            // With a value, the pushed 1 is popped as well, so the stack ends empty in both cases.
            builder.exprNar(1);
        }
        builder.returnStatement(hasValue);
        EXPECT_TRUE(builder.getExpressions().empty()) << hasValue;
        // setPosition(3, 9) prints as columns 2 to 8, one less at each end, with the text
        // registered at 1.
        EXPECT_EQ(placedErrors(system),
                  std::vector<std::string>{"Cannot return outside of function declaration "
                                           "in /nta/declaration at line 1 column 2 to line 1 "
                                           "column 8"});
    }
}

TEST(DeclarationChecks, FunctionLeftOpenByAnEarlierTextTakesNothingLater)
{
    // The template's declarations end inside f. The guard's x is the
    // template's, its call of f is no recursion, and the system text's
    // channel and integer are global, not locals of f.
    const std::string document =
        "<nta><template><name>P</name><declaration>int x; int f() { int x; bool y = </declaration>"
        "<location id=\"a\"/><init ref=\"a\"/>"
        "<transition><source ref=\"a\"/><target ref=\"a\"/>"
        "<label kind=\"guard\">x &gt; f()</label></transition></template>"
        "<system>chan c; int z = 1; system P;</system></nta>";
    TimedAutomataSystem system;
    {
        SystemBuilder builder(&system);
        // The builder is scoped so that it is destroyed before the checks, while the system
        // outlives it.
        readXMLBuffer(document.c_str(), &builder, true);
    }
    // Only the template's declaration reports, with the unexpected end of its text; the system
    // text adds no error.
    EXPECT_EQ(
        placedErrors(system),
        std::vector<std::string>{"syntax error, unexpected $end in /nta/template[1]/declaration "
                                 "at line 1 column 32 to line 1 column 33"});
    template_t& p = system.getTemplates().front();
    ASSERT_EQ(p.functions.size(), 1u);
    std::vector<std::string> locals;
    for (variable_t& local : p.functions.front().variables) {
        locals.push_back(local.uid.getName());
    }
    EXPECT_EQ(locals, std::vector<std::string>{"x"});
    std::vector<std::string> globals;
    for (variable_t& global : system.getGlobals().variables) {
        globals.push_back(global.uid.getName());
    }
    // The system text's c and z appear among the globals, after an entry named t(0).
    EXPECT_EQ(globals, (std::vector<std::string>{"t(0)", "c", "z"}));
    ASSERT_EQ(p.edges.size(), 1u);
    // The guard x > f() has x as operand 0, and it is the template's first variable, not f's local
    // x.
    EXPECT_EQ(p.edges.front().guard[0].getSymbol(), p.variables.front().uid);
}

TEST(DeclarationChecks, StructureAsIndexTypeIsAnErrorNotACrash)
{
    // A structure with array fields as an index type upsets the count of
    // index types the parser passes on; the declaration still ends with its
    // errors and the stacks in order.
    struct Case {
        const char* text;
        size_t errors;
    };
    const Case cases[] = {
        {"int a[int][struct { int b[3]; }];", 2},
        {"int a[struct { int b[3]; }][int][2];", 1},
        {"int a[int][int][struct { int b[2][3]; }]; int c[2];", 3},
    };
    // Whatever the number of errors, each one is the array-index error, and a still ends up with
    // an array type.
    for (const Case& c : cases) {
        Read read(std::string(c.text) + tinySystem);
        std::vector<std::string> errors = placedErrors(read.system);
        EXPECT_EQ(errors.size(), c.errors) << c.text;
        for (const std::string& error : errors) {
            // rfind at position 0 checks that the message starts with this text.
            EXPECT_EQ(error.rfind("Array must be defined over an integer range or a scalar set", 0),
                      0u)
                << error;
        }
        symbol_t a;
        ASSERT_TRUE(read.system.getGlobals().frame.resolve("a", a)) << c.text;
        EXPECT_EQ(a.getType().getKind(), ARRAY) << c.text;
    }
}

TEST(DeclarationChecks, ArrayShapes)
{
    // The first dimension written is the outermost array; a size n is the
    // index range 0 .. n - 1, a type is the index type itself.
    const std::string declarations =
        "typedef int[0,1] T; typedef scalar[2] U; typedef bool B[2];\n";
    // The default int range, which every int element prints with.
    const std::string I = "(range (int) \"-32767\" \"32767\")";
    const std::string t = "(label T:(range (int) \"0\" \"1\"))";
    const std::string u = "(label U:(label #scalarset0:(range (scalar) \"0\" \"2 - 1\")))";
    struct Case {
        const char* declaration;
        std::string type;
    };
    // In int a[2][T] the outer index is 2, printed as the range 0 to "2 - 1", and the inner index
    // is T; in the const case, the const stays on the element inside the array.
    const Case cases[] = {
        {"int a[T][U];", "(array (array " + I + " " + u + ") " + t + ")"},
        {"int a[2][T];", "(array (array " + I + " " + t + ") (range (int) \"0\" \"2 - 1\"))"},
        {"int a[U][3];", "(array (array " + I + " (range (int) \"0\" \"3 - 1\")) " + u + ")"},
        {"const int a[T] = {1, 2};", "(array (const (int)) " + t + ")"},
        {"B a[T];", "(array (label B:(array (bool) (range (int) \"0\" \"2 - 1\"))) " + t + ")"},
    };
    for (const Case& c : cases) {
        Read read(declarations + c.declaration + tinySystem);
        EXPECT_TRUE(read.system.getErrors().empty()) << c.declaration;
        symbol_t a;
        ASSERT_TRUE(read.system.getGlobals().frame.resolve("a", a)) << c.declaration;
        EXPECT_EQ(a.getType().toString(), c.type) << c.declaration;
    }
}

TEST(DeclarationChecks, ReturnOnEveryPath)
{
    // A non-void function must end in a return on every path: a block by its
    // last entry, an if by both branches, a do-while by its body; other
    // loops never count.
    struct Case {
        const char* body;
        bool returns;
    };
    const Case cases[] = {
        {"{ return 1; }", true},
        {"{ { } return 1; }", true},
        {"{ return 1; x = 2; }", false},
        {"{ return 1; ; }", false},
        {"{ if (x) { return 1; } else if (y) return 2; else { { return 3; } } }", true},
        {"{ if (x) { return 1; } else if (y) return 2; }", false},
        {"{ for (i : int[0,1]) return i; }", false},
        {"{ for (x = 0; x < 1; x++) return 1; }", false},
        {"{ do { if (x) return 1; else return 2; } while (y); }", true},
        {"{ do { if (x) return 1; } while (y); }", false},
    };
    for (const Case& c : cases) {
        // The body follows int f() directly, so it is the function's top block; a missing return
        // gives exactly one error, and a present one gives none.
        Read read(std::string("int x, y;\nint f() ") + c.body + tinySystem);
        std::vector<std::string> expected;
        if (!c.returns) {
            expected.push_back("Return statement expected");
        }
        std::vector<std::string> messages;
        for (const ZEVO::error_t& error : read.system.getErrors()) {
            messages.push_back(error.message);
        }
        EXPECT_EQ(messages, expected) << c.body;
    }
}

TEST(DeclarationChecks, BlockDroppedByARecoveredSyntaxErrorLeavesNoHole)
{
    // The error inside the innermost block's declarations is recovered in
    // the enclosing block, whose closing brace then ends the dropped block
    // in the builder's view: the statements the enclosing phrase takes are
    // one level off, and may be missing.
    const char* const bodies[] = {
        "if (x) x = 1; else { { chan ( } ; }",
        "for (i : int[0,1]) { { chan ( } ; }",
        "for (i : int[0,1]) { x = 1; { chan ( } ; }",
        "for (x = 0; x < 1; x++) ; for (i : int[0,1]) { { chan ( } ; }",
        "while (x) for (i : int[0,1]) { { chan ( } ; }",
        "for (i : int[0,1]) { x = 1; for (;;) { chan ( = x ) x++; else { x--; } } }",
    };
    // Each body needs only to report a syntax error first and still leave f with a body.
    for (const char* body : bodies) {
        Read read(std::string("int x;\nvoid f() { ") + body + " }" + tinySystem);
        ASSERT_FALSE(read.system.getErrors().empty()) << body;
        EXPECT_EQ(read.system.getErrors().front().message.rfind("syntax error", 0), 0u) << body;
        ASSERT_EQ(read.system.getGlobals().functions.size(), 1u) << body;
        // The body is not null even though the dropped block broke the nesting seen by the
        // builder.
        EXPECT_NE(read.system.getGlobals().functions.front().body, nullptr) << body;
    }
}
