// The builders driven call by call, as a reader would drive them: the stack
// effects, placeholders and messages of single operations.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "modellib/model/exceptions.h"
#include "modellib/readers/system_builder.h"

using namespace ZEVO;

namespace {
// A system builder over a fresh system with one text begun, so that
// errors have a place.
struct Builder {
    TimedAutomataSystem system;
    // Must stay declared after system, because it is built from system's address and members are
    // initialised in declaration order.
    SystemBuilder builder{&system};

    Builder()
    {
        builder.addPosition(1, 0, 1, "/nta/declaration");
        // No test moves this span again, so every error reported through this builder carries it.
        builder.setPosition(1, 2);
    }

    // Collects only the message text of each error the system recorded, in order, without its
    // place.
    std::vector<std::string> errors()
    {
        std::vector<std::string> messages;
        for (const ZEVO::error_t& error : system.getErrors()) {
            messages.push_back(error.message);
        }
        return messages;
    }

    // Top of the expression stack; callers must know the stack is not empty.
    expression_t top() { return builder.getExpressions().back(); }
    // Stack depth, used to check each call's net push or pop.
    size_t depth() { return builder.getExpressions().size(); }

    // A global declaration of `name` with the int type and an initialiser.
    void declareInt(const char* name, int value)
    {
        // Pushes the type and then the initial value; declVar with true takes the initialiser
        // along with the type and pops both.
        builder.typeInt(PREFIX_NONE);
        builder.exprNar(value);
        builder.declVar(name, true);
    }
};

// Types are compared by their printed form throughout this file.
std::string text(const type_t& type) { return type.toString(); }
}

TEST(ExpressionBuilderCalls, UnaryPlusKeepsTheOperandAndMinusNegatesIt)
{
    Builder b;
    b.builder.exprNar(4);
    expression_t operand = b.top();
    // Unary plus leaves the very same node on top instead of wrapping it.
    b.builder.exprUnary(PLUS);
    EXPECT_EQ(b.top(), operand);
    // Minus pops the operand and pushes a UNARY_MINUS node over it, so the depth stays 1 through
    // both calls.
    b.builder.exprUnary(MINUS);
    EXPECT_EQ(b.top().getKind(), UNARY_MINUS);
    EXPECT_EQ(b.top()[0], operand);
    EXPECT_EQ(b.depth(), 1u);
}

TEST(ExpressionBuilderCalls, IntTypes)
{
    struct Case {
        int prefix;
        const char* printed;
    };
    // Each prefix is passed as a raw int, so a value outside the prefix constants can be tried as
    // well.
    const Case cases[] = {
        {PREFIX_NONE, "(range (int) \"-32767\" \"32767\")"},
        {PREFIX_CONST, "(const (int))"},  // a constant int has no range
        {PREFIX_META, "(type(667) (range (int) \"-32767\" \"32767\"))"},
        {3, "(range (int) \"-32767\" \"32767\")"},  // 3 is no prefix
    };
    for (const Case& c : cases) {
        // A fresh builder for each case lets x be declared again without a duplicate definition.
        Builder b;
        b.builder.typeInt(c.prefix);
        // declVar pops the type pushed by typeInt; false means that no initialiser was pushed.
        b.builder.declVar("x", false);
        symbol_t x;
        // ASSERT ends the case before getType could be called on an empty symbol.
        ASSERT_TRUE(b.builder.resolve("x", x));
        EXPECT_EQ(text(x.getType()), c.printed) << "prefix " << c.prefix;
    }
}

TEST(ExpressionBuilderCalls, UnknownIdentifierLeavesFalseAndRaises)
{
    Builder b;
    try {
        // exprId throws for a name that is not in scope, but only after pushing an expression, as
        // the checks after the catch show.
        b.builder.exprId("nowhere");
        FAIL() << "no exception";
    } catch (const TypeException& e) {
        EXPECT_STREQ(e.what(), "Unknown identifier: nowhere");
    }
    // The expression left is the constant 0 of type BOOL, so an enclosing expression still finds
    // an operand.
    ASSERT_EQ(b.depth(), 1u);
    EXPECT_EQ(b.top().getKind(), CONSTANT);
    EXPECT_EQ(b.top().getValue(), 0);
    EXPECT_EQ(b.top().getType().getKind(), BOOL);
}

TEST(ExpressionBuilderCalls, NonTypeNameLeavesVoidAndRaises)
{
    Builder b;
    b.declareInt("v", 1);
    // A variable's name does not count as a type name.
    EXPECT_FALSE(b.builder.isType("v"));
    EXPECT_THROW(b.builder.typeName(PREFIX_NONE, "v"), TypeException);
    // A void type stands in, so the declaration around it completes.
    b.builder.declVar("w", false);
    symbol_t w;
    ASSERT_TRUE(b.builder.resolve("w", w));
    // w is declared with the VOID_TYPE that typeName pushed in place of the rejected name.
    EXPECT_EQ(w.getType().getKind(), VOID_TYPE);
}

TEST(ExpressionBuilderCalls, ScalarSetsAreNumberedPerBuilder)
{
    Builder b;
    for (const char* name : {"s", "t"}) {
        // Each round pushes the size 3, turns it into a scalar type and names that with a typedef,
        // which pops it.
        b.builder.exprNar(3);
        b.builder.typeScalar(PREFIX_NONE);
        b.builder.declTypeDef(name);
    }
    symbol_t s, t;
    ASSERT_TRUE(b.builder.resolve("s", s));
    ASSERT_TRUE(b.builder.resolve("t", t));
    // Each scalar set gets a label numbered in creation order within this builder, #scalarset0 and
    // then #scalarset1; the upper bound stays the unevaluated text "3 - 1".
    EXPECT_EQ(text(s.getType()), "(def s:(label #scalarset0:(range (scalar) \"0\" \"3 - 1\")))");
    EXPECT_EQ(text(t.getType()), "(def t:(label #scalarset1:(range (scalar) \"0\" \"3 - 1\")))");
    EXPECT_TRUE(b.builder.isType("s"));
    // Every pushed size and type was consumed, so the expression stack is empty again.
    EXPECT_EQ(b.depth(), 0u);
}

TEST(ExpressionBuilderCalls, CallsOfFunctionsAndNonFunctions)
{
    Builder b;
    // int f(int a) { return a; }
    b.builder.typeInt(PREFIX_NONE);
    b.builder.typeInt(PREFIX_NONE);
    b.builder.declParameter("a", false);
    b.builder.declFuncBegin("f");
    // The body pushes a, and returnStatement(true) pops it as the returned value.
    b.builder.exprId("a");
    b.builder.returnStatement(true);
    b.builder.declFuncEnd();
    // v is a plain int, used below as a callee that is not a function.
    b.declareInt("v", 0);

    struct Case {
        const char* callee;
        int arguments;
        kind_t kind;
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {"f", 1, FUNCALL, {}},
        {"f", 2, FUNCALL, {"Wrong number of arguments"}},
        {"f", 0, FUNCALL, {"Wrong number of arguments"}},
        {"v", 1, CONSTANT, {"Function expected"}},
    };
    for (const Case& c : cases) {
        // All cases share one builder, so f and v stay declared; errors are counted from before so
        // that only this case's errors are compared.
        Builder& t = b;
        size_t before = t.system.getErrors().size();
        size_t depth = t.depth();
        t.builder.exprId(c.callee);
        t.builder.exprCallBegin();
        for (int i = 0; i < c.arguments; ++i) {
            t.builder.exprNar(i);
        }
        t.builder.exprCallEnd(c.arguments);
        // Whatever the callee and argument count, the call leaves exactly one expression in place
        // of the callee and its arguments.
        EXPECT_EQ(t.depth(), depth + 1) << c.callee << " with " << c.arguments;
        // For the non-function v, the result is a CONSTANT node and not a call.
        EXPECT_EQ(t.top().getKind(), c.kind);
        std::vector<std::string> errors = t.errors();
        EXPECT_EQ(std::vector<std::string>(errors.begin() + before, errors.end()), c.errors);
        if (c.kind == FUNCALL) {
            // A FUNCALL holds the callee plus each argument, even when the count is wrong: f with
            // 2 arguments has size 3, and f with 0 arguments has size 1.
            EXPECT_EQ(t.top().getSize(), static_cast<uint32_t>(c.arguments + 1));
        }
        // Pops the result so that the next case starts at the same depth.
        t.builder.getExpressions().pop(1);
    }
}

namespace {
// template P(int[0,1] a, int[0,2] b) with one location; system P;
void declareProcessSet(Builder& b)
{
    // Each parameter type is built from two pushed bounds, 0 and then the upper bound, 1 for a and
    // 2 for b.
    for (int upper : {1, 2}) {
        b.builder.exprNar(0);
        b.builder.exprNar(upper);
        b.builder.typeBoundedInt(PREFIX_NONE);
        b.builder.declParameter(upper == 1 ? "a" : "b", false);
    }
    // procState and procStateInit then give P one location l, which is also its initial one.
    b.builder.procBegin("P");
    b.builder.procState("l", false);
    b.builder.procStateInit("l");
    b.builder.procEnd();
    // Instantiates P in the system; the tests below call it as a process set over its two
    // parameters.
    b.builder.process("P");
}
}

TEST(ExpressionBuilderCalls, ProcessSetCallIsASubscript)
{
    Builder b;
    declareProcessSet(b);
    b.builder.exprId("P");
    b.builder.exprCallBegin();
    b.builder.exprNar(1);
    b.builder.exprNar(2);
    // With one argument per parameter, the call becomes nested subscripts, P[1][2], of PROCESS
    // type, and no error is reported.
    b.builder.exprCallEnd(2);
    ASSERT_EQ(b.depth(), 1u);
    expression_t call = b.top();
    EXPECT_EQ(call.toString(), "P[1][2]");
    EXPECT_EQ(call.getType().getKind(), PROCESS);
    // The callee is now typed as an array over a's range of arrays over b's.
    type_t calleeType = call[0][0].getType();
    EXPECT_EQ(calleeType.getKind(), ARRAY);
    // Entry 1 of the outer array is its index, a's range with upper bound 1; entry 0 is the
    // element array, whose index is b's range with upper bound 2.
    EXPECT_EQ(calleeType[1].getRange().second.toString(), "1");
    EXPECT_EQ(calleeType[0][1].getRange().second.toString(), "2");
    EXPECT_TRUE(b.errors().empty());
}

TEST(ExpressionBuilderCalls, ProcessSetCallWithSurplusArgumentsStopsAtTheLastLevel)
{
    struct Case {
        int arguments;
        const char* printed;
        kind_t type;
    };
    const Case cases[] = {
        {1, "P[0]", ARRAY},
        {3, "P[0][1]", PROCESS},  // the third argument has no level left
        {5, "P[0][1]", PROCESS},
    };
    for (const Case& c : cases) {
        Builder b;
        declareProcessSet(b);
        b.builder.exprId("P");
        b.builder.exprCallBegin();
        // The arguments take the values 0, 1, 2 and so on, so only the first two can ever show in
        // the subscripts.
        for (int i = 0; i < c.arguments; ++i) {
            b.builder.exprNar(i);
        }
        b.builder.exprCallEnd(c.arguments);
        ASSERT_EQ(b.depth(), 1u) << c.arguments;
        EXPECT_EQ(b.top().toString(), c.printed);
        EXPECT_EQ(b.top().getType().getKind(), c.type);
        // A short count (1 leaves an ARRAY with one level unused) and a surplus count each report
        // exactly one error.
        EXPECT_EQ(b.errors(), std::vector<std::string>{"Wrong number of arguments"});
    }
}

TEST(ExpressionBuilderCalls, FieldSelectionErrorsLeaveTheOperand)
{
    Builder b;
    // struct { int a; bool ab; } s;  int v;
    b.builder.typeInt(PREFIX_NONE);
    b.builder.structField("a");
    b.builder.typeBool(PREFIX_NONE);
    b.builder.structField("ab");
    b.builder.typeStruct(PREFIX_NONE, 2);
    b.builder.declVar("s", false);
    b.builder.typeInt(PREFIX_NONE);
    b.builder.declVar("v", false);

    struct Case {
        const char* operand;
        const char* field;
        const char* printed;
        const char* error;
    };
    const Case cases[] = {
        {"s", "ab", "s.ab", nullptr},
        {"s", "a", "s.a", nullptr},
        {"s", "f", "s", "s has no member named f"},
        {"v", "f", "v", "v is not a structure"},
    };
    for (const Case& c : cases) {
        // One builder serves all cases, so errors are counted from this point for each case.
        size_t before = b.system.getErrors().size();
        b.builder.exprId(c.operand);
        // With a known field, exprDot replaces the operand with a DOT node; otherwise it reports
        // the error and leaves the operand itself on the stack.
        b.builder.exprDot(c.field);
        ASSERT_EQ(b.depth(), 1u);
        EXPECT_EQ(b.top().toString(), c.printed);
        if (c.error != nullptr) {
            ASSERT_EQ(b.system.getErrors().size(), before + 1);
            EXPECT_EQ(b.system.getErrors().back().message, c.error);
        } else {
            EXPECT_EQ(b.system.getErrors().size(), before);
            EXPECT_EQ(b.top().getKind(), DOT);
        }
        // Pops the result so that each case starts from an empty stack.
        b.builder.getExpressions().pop(1);
    }
}

TEST(ExpressionBuilderCalls, QuantifierOverBoolIsReportedAndStillBuilt)
{
    Builder b;
    // This bool type becomes the type of the bound variable when exprForAllBegin takes it.
    b.builder.typeBool(PREFIX_NONE);
    b.builder.exprForAllBegin("i");
    b.builder.exprId("i");
    b.builder.exprForAllEnd("i");
    ASSERT_EQ(b.depth(), 1u);
    EXPECT_EQ(b.top().getKind(), FORALL);
    // The builder adds a CONSTANT prefix to the bound variable's type.
    EXPECT_TRUE(b.top()[0].getType().is(CONSTANT));
    // Entry 0 is the bound variable and entry 1 the body, here the identifier i, so both refer to
    // one symbol.
    EXPECT_EQ(b.top()[0].getSymbol(), b.top()[1].getSymbol());
    EXPECT_EQ(b.errors(),
              std::vector<std::string>{"Quantifier must range over integer or scalar set"});
    // The quantifier's scope is gone again.
    symbol_t i;
    EXPECT_FALSE(b.builder.resolve("i", i));
}

TEST(SystemBuilderCalls, FailedEdgeAbsorbsItsLabels)
{
    Builder b;
    b.builder.procBegin("P");
    b.builder.procState("l", false);
    b.builder.procStateInit("l");
    // The first edge, l to l, succeeds with default labels; it must stay unchanged by the failed
    // edge that follows.
    b.builder.procEdgeBegin("l", "l", true);
    b.builder.procEdgeEnd("l", "l");
    // An edge from a missing location: its labels change no earlier edge.
    b.builder.procEdgeBegin("l", "nowhere", true);
    b.builder.exprNar(0);
    b.builder.exprNar(3);
    b.builder.typeBoundedInt(PREFIX_NONE);
    // procSelect takes the pushed range as i's type and puts i in scope for the edge's labels.
    b.builder.procSelect("i");
    b.builder.exprId("i");  // the select name still resolves
    // The failed edge's guard and update are popped but attached to no edge.
    b.builder.procGuard();
    b.builder.exprNar(7);
    b.builder.procUpdate();
    b.builder.procEdgeEnd("l", "nowhere");
    b.builder.procEnd();

    // Only the destination is reported; the source l exists.
    EXPECT_EQ(b.errors(), std::vector<std::string>{"No such location (destination)"});
    template_t& p = b.system.getTemplates().front();
    ASSERT_EQ(p.edges.size(), 1u);
    // The surviving edge keeps its default guard and update, both printing as 1, so neither i nor
    // 7 reached it.
    EXPECT_EQ(p.edges.front().guard.toString(), "1");
    EXPECT_EQ(p.edges.front().assign.toString(), "1");
    // Every pushed expression was consumed despite the failed edge.
    EXPECT_EQ(b.depth(), 0u);
    // Back at the global scope: a template-local name does not resolve.
    symbol_t l;
    EXPECT_FALSE(b.builder.resolve("l", l));
}

TEST(SystemBuilderCalls, FunctionEndDropsOpenBlocksWithTheirScopes)
{
    Builder b;
    // void f() { { int x;   -- the inner block is never closed
    b.builder.typeVoid();
    b.builder.declFuncBegin("f");
    b.builder.blockBegin();
    b.builder.typeInt(PREFIX_NONE);
    b.builder.declVar("x", false);
    // declFuncEnd closes the unclosed block together with the function's scope, so x goes out of
    // scope.
    b.builder.declFuncEnd();
    // A typedef after the function lands in the global scope.
    b.builder.typeBool(PREFIX_NONE);
    b.builder.declTypeDef("B");
    symbol_t x, typeB;
    EXPECT_FALSE(b.builder.resolve("x", x));
    // B is found in the global frame and its symbol belongs to that frame, so no leftover block
    // scope took it.
    ASSERT_TRUE(b.system.getGlobals().frame.resolve("B", typeB));
    EXPECT_EQ(typeB.getFrame(), b.system.getGlobals().frame);
    // Leaving a block unclosed produces no error.
    EXPECT_TRUE(b.errors().empty());
}
