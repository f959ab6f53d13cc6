/*
 * Tests expression_t from a shared World of symbols. They cover printing, with parentheses chosen
 * by operator precedence; precedence lookup on unknown kinds; sizes, types and positions; which
 * symbol an expression designates; structural equality; substitution and cloning; assignment from
 * an expression's own children; read, write and target sets; and depth. Called extends World with
 * declared functions whose changes and depends sets are filled in by hand, so the call cases can
 * check those sets flowing into the read and write sets.
 */
#include "modellib/model/expression.h"
#include "modellib/model/statement.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

using namespace ZEVO;

namespace {
// A small world of symbols to build expressions from.
struct World {
    // Symbols are added in this order, and the set-order test expects std::set<symbol_t> to
    // iterate in it.
    frame_t frame = frame_t::createFrame();
    type_t intType = type_t::createPrimitive(INT);
    symbol_t a = frame.addSymbol("a", intType);
    symbol_t b = frame.addSymbol("b", intType);
    symbol_t c = frame.addSymbol("c", intType);
    symbol_t d = frame.addSymbol("d", intType);
    symbol_t x = frame.addSymbol("x", intType);
    symbol_t y = frame.addSymbol("y", intType);
    symbol_t chan = frame.addSymbol("ch", type_t::createPrimitive(CHANNEL));
    // r is a record labelled R with fields f and g, so field index 1 prints as "r.g".
    symbol_t rec = frame.addSymbol(
        "r", type_t::createLabel(type_t::createRecord({intType, intType}, {"f", "g"}), "R"));

    expression_t id(const symbol_t& s) const { return expression_t::createIdentifier(s); }
    static expression_t k(int v) { return expression_t::createConstant(v); }
    static expression_t bin(kind_t kind, expression_t l, expression_t r)
    {
        return expression_t::createBinary(kind, l, r);
    }
    static expression_t un(kind_t kind, expression_t e)
    {
        return expression_t::createUnary(kind, e);
    }
};
}

TEST(Expression, PrintedForms)
{
    World w;
    auto A = w.id(w.a), B = w.id(w.b), C = w.id(w.c), D = w.id(w.d), X = w.id(w.x), Y = w.id(w.y);
    auto bin = World::bin;
    auto un = World::un;
    auto k = World::k;

    frame_t bound = frame_t::createFrame();
    // i gets a range type over 0..3 and serves as the bound variable of the quantifier cases. arr
    // has an empty type_t.
    symbol_t i = bound.addSymbol("i", type_t::createRange(w.intType, k(0), k(3)));
    symbol_t arr = w.frame.addSymbol("arr", type_t());

    struct Case {
        expression_t expr;
        const char* printed;
        // Among the cases, a nested assignment on the right is parenthesised, and so is an
        // inline-if used as a condition. A sync prints "!" for 1, "?" for 0, and no mark for any
        // other value. A dot on a non-record prints nothing, and so does the null expression.
        const char* why;
    } cases[] = {
        {k(-5), "-5", "negative constant"},
        {bin(ASSIGN, X, bin(PLUS, Y, k(1))), "x = y + 1", "assignment, flag false"},
        {bin(MULT, bin(PLUS, A, B), C), "(a + b) * c", "lower precedence on the left"},
        {bin(PLUS, A, bin(MULT, B, C)), "a + b * c", "higher precedence on the right"},
        {bin(EQ, bin(LT, A, B), bin(LT, C, D)), "a < b == c < d",
         "relations bind tighter than equality"},
        {bin(MINUS, A, bin(MINUS, B, C)), "a - (b - c)", "equal precedence on the right"},
        {bin(MINUS, bin(MINUS, A, B), C), "a - b - c", "equal precedence on the left"},
        {bin(MULT, A, bin(PLUS, B, C)), "a * (b + c)", "sum under product"},
        {un(NOT, bin(AND, A, B)), "!(a && b)", "negation of a conjunction"},
        {bin(ASSIGN, A, bin(ASSIGN, B, C)), "a = (b = c)", "assignments print left-associative"},
        {bin(ASSPLUS, A, B), "a += b", "compound assignment"},
        {bin(ASSRSHIFT, A, B), "a >>= b", "last compound assignment"},
        {bin(MIN, A, bin(MAX, B, C)), "a <? (b >? c)", "min and max"},
        {bin(BIT_OR, bin(BIT_XOR, A, B), bin(BIT_AND, C, D)), "a ^ b | c & d",
         "bitwise precedences"},
        {bin(OR, A, bin(BIT_LSHIFT, B, C)), "a || b << c", "shift under or"},
        {un(UNARY_MINUS, bin(MINUS, A, B)), "-(a - b)", "unary minus"},
        {un(UNARY_MINUS, A), "-a", "unary minus of a name"},
        {un(RATE, A), "a'", "rate"},
        {expression_t::createSync(w.id(w.chan), 1), "ch!", "send"},
        {expression_t::createSync(w.id(w.chan), 0), "ch?", "receive"},
        {expression_t::createSync(w.id(w.chan), 7), "ch", "other direction"},
        {bin(ARRAY, bin(PLUS, A, B), bin(PLUS, C, D)), "(a + b)[c + d]", "subscript"},
        {un(POSTINCREMENT, A), "a++", "post-increment"},
        {un(PREDECREMENT, bin(ARRAY, A, k(1))), "--a[1]", "pre-decrement of an element"},
        {un(POSTDECREMENT, bin(PLUS, A, B)), "(a + b)--", "post-decrement of a sum"},
        {expression_t::createNary(LIST, {k(1), k(2), k(3)}), "{ 1, 2, 3 }", "initialiser list"},
        {expression_t::createDot(w.id(w.rec), 1, position_t(), w.intType), "r.g",
         "field of a named record"},
        {expression_t::createDot(A, 0, position_t(), w.intType), "",
         "field of no record prints nothing"},
        {expression_t::createTernary(INLINEIF, A, B, C), "a ? b : c", "inline if"},
        {expression_t::createTernary(INLINEIF, expression_t::createTernary(INLINEIF, A, B, C), D,
                                     X),
         "(a ? b : c) ? d : x", "nested inline if on the right rule"},
        {bin(COMMA, bin(ASSIGN, A, B), C), "a = b, c", "comma"},
        {expression_t::createDeadlock(), "deadlock", "deadlock"},
        {expression_t::createNary(FUNCALL, {w.id(w.x), A, bin(PLUS, B, C)}), "x(a, b + c)", "call"},
        {expression_t::createNary(FUNCALL, {w.id(w.x)}), "x()", "call without arguments"},
        {bin(FORALL, w.id(i), bin(ARRAY, w.id(arr), w.id(i))),
         "forall (i:(range (int) \"0\" \"3\")) arr[i]", "quantifier"},
        {bin(EXISTS, w.id(i), bin(OR, A, B)), "exists (i:(range (int) \"0\" \"3\")) a || b",
         "exists"},
        {un(EF, bin(AND, A, B)), "E<> a && b", "reachability"},
        {un(EG, A), "E[] a", "possibly always"},
        {un(AF, A), "A<> a", "eventually"},
        {un(AG, un(NOT, expression_t::createDeadlock())), "A[] !deadlock", "invariance"},
        {bin(LEADSTO, A, B), "a --> b", "leads to"},
        {expression_t(), "", "empty expression"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expr.toString(), c.printed) << c.why;
    }
    // The flag set to true prints assignment as ":=" instead of "=".
    EXPECT_EQ(bin(ASSIGN, X, bin(PLUS, Y, k(1))).toString(true), "x := y + 1");
}

TEST(Expression, StrangeKindThrows)
{
    World w;
    for (int kind : {15, 26, 33, 51, 65, 524, 528, 600, 603, 650}) {
        // The message stays empty if no exception is thrown, so the EXPECT_EQ below catches a kind
        // that fails to throw.
        std::string message;
        try {
            expression_t::precedence(static_cast<kind_t>(kind));
        } catch (const std::runtime_error& e) {
            message = e.what();
        }
        EXPECT_EQ(message, "Strange expression") << kind;
    }
    // The printer meets it too, before writing anything.
    expression_t strange =
        expression_t::createUnary(NOT, expression_t::createNary(static_cast<kind_t>(600), {}));
    EXPECT_THROW(strange.toString(), std::runtime_error);
}

TEST(Expression, Sizes)
{
    World w;
    EXPECT_EQ(expression_t().getSize(), 0u);
    EXPECT_EQ(w.id(w.a).getSize(), 0u);
    EXPECT_EQ(World::k(3).getSize(), 0u);
    // A call's size counts the callee as well as its two arguments.
    EXPECT_EQ(expression_t::createNary(FUNCALL, {w.id(w.x), w.id(w.a), w.id(w.b)}).getSize(), 3u);
    EXPECT_EQ(expression_t::createTernary(INLINEIF, w.id(w.a), w.id(w.b), w.id(w.c)).getSize(), 3u);
    EXPECT_EQ(World::k(3).getType().getKind(), INT);
    EXPECT_EQ(expression_t::createDeadlock().getType().getKind(), CONSTRAINT);
    EXPECT_TRUE(w.id(w.a).getType() == w.a.getType());
    expression_t list = expression_t::createNary(LIST, {World::k(1), World::k(2)}, 4, 9, w.intType);
    EXPECT_EQ(list.getSize(), 2u);
    // For this list, getValue returns 2, the same as its size; 4 and 9 become its start and end.
    EXPECT_EQ(list.getValue(), 2);
    EXPECT_EQ(list.getPosition().start, 4);
    EXPECT_EQ(list.getPosition().end, 9);
}

TEST(Expression, FindSymbol)
{
    World w;
    auto X = w.id(w.x), Y = w.id(w.y), C = w.id(w.c);
    struct Case {
        expression_t expr;
        symbol_t expected;
        const char* why;
    } cases[] = {
        {expression_t::createTernary(INLINEIF, C, X, Y), w.x, "inline if gives sub 1"},
        {World::un(POSTINCREMENT, X), symbol_t(), "post-increment designates nothing"},
        {World::un(PREINCREMENT, X), w.x, "pre-increment designates its operand"},
        {World::bin(COMMA, Y, X), w.x, "comma gives sub 1"},
        {expression_t::createDot(World::bin(ARRAY, w.id(w.rec), C), 0), w.rec,
         "a[i].f designates a"},
        {expression_t::createNary(FUNCALL, {X, Y}), w.x, "call gives the callee"},
        {World::bin(ASSMOD, Y, X), w.y, "assignment gives its target"},
        {World::bin(PLUS, X, Y), symbol_t(), "sum designates nothing"},
        {World::k(1), symbol_t(), "constant"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(c.expr.findSymbol() == c.expected) << c.why;
    }
}

TEST(Expression, EqualIgnoresPositionsAndTypes)
{
    World w;
    expression_t one = expression_t::createBinary(PLUS, expression_t::createIdentifier(w.x, {1, 2}),
                                                  expression_t::createConstant(1, {3, 4}), {1, 4});
    expression_t two =
        expression_t::createBinary(PLUS, expression_t::createIdentifier(w.x, {9, 10}),
                                   expression_t::createConstant(1, {11, 12}), {9, 12}, w.intType);
    expression_t swapped = World::bin(PLUS, World::k(1), w.id(w.x));
    EXPECT_TRUE(one.equal(two));
    EXPECT_FALSE(one.equal(swapped));
    EXPECT_FALSE(one.equal(World::bin(PLUS, w.id(w.y), World::k(1))));
    EXPECT_FALSE(one.equal(World::bin(MINUS, w.id(w.x), World::k(1))));
    EXPECT_FALSE(World::k(1).equal(World::k(2)));
    EXPECT_TRUE(expression_t().equal(expression_t()));
    EXPECT_FALSE(expression_t().equal(one));
    EXPECT_FALSE(one.equal(expression_t()));
}

TEST(Expression, SubstSharesUntouchedNodes)
{
    World w;
    expression_t y = w.id(w.y);
    expression_t sum = World::bin(PLUS, w.id(w.x), y);
    expression_t three = World::k(3);
    expression_t result = sum.subst(w.x, three);
    // == compares node identity, as the clone below shows: its root is new but its children are
    // the same nodes.
    EXPECT_FALSE(result == sum);
    EXPECT_EQ(result.getKind(), PLUS);
    EXPECT_TRUE(result[0] == three);
    EXPECT_TRUE(result[1] == y);
    EXPECT_EQ(sum.toString(), "x + y");
    // A tree without the symbol is rebuilt along its paths but equal.
    EXPECT_TRUE(sum.subst(w.a, three).equal(sum));
    EXPECT_TRUE(y.subst(w.a, three) == y);

    expression_t clone = sum.clone();
    EXPECT_FALSE(clone == sum);
    EXPECT_TRUE(clone[0] == sum[0] && clone[1] == sum[1]);
}

TEST(Expression, AssignmentFromOwnSubExpressionIsSafe)
{
    World w;
    expression_t e = World::bin(PLUS, World::bin(MULT, w.id(w.a), w.id(w.b)), w.id(w.c));
    // Each assignment takes a child of e's own tree, which must stay alive while e gives up its
    // old root.
    e = e[0];
    EXPECT_EQ(e.toString(), "a * b");
    e = e;
    EXPECT_EQ(e.toString(), "a * b");
    e = std::move(e[1]);
    EXPECT_EQ(e.toString(), "b");
}

namespace {
// f(int x, ref int y) with recorded sets changes {c}, depends {d}.
struct Called {
    World w;
    declarations_t globals;
    function_t* f = nullptr;
    Called()
    {
        globals.frame = w.frame;
        type_t type = type_t::createFunction(
            w.intType, {w.intType, type_t::createPrefix(w.intType, REF)}, {"p", "q"});
        globals.addFunction(type, "f", f);
        f->changes.insert(w.c);
        f->depends.insert(w.d);
    }
    expression_t call(expression_t first, expression_t second) const
    {
        // The callee is the identifier of f's uid symbol.
        return expression_t::createNary(FUNCALL, {w.id(f->uid), first, second});
    }
};

std::set<std::string> names(const std::set<symbol_t>& symbols)
{
    // Names are compared as a sorted set of strings, so each case can list them regardless of
    // symbol order.
    std::set<std::string> result;
    for (const symbol_t& s : symbols) {
        result.insert(s.getName());
    }
    return result;
}
}

TEST(Expression, ReadAndWriteSets)
{
    Called t;
    World& w = t.w;
    auto k = World::k;
    function_t* g = nullptr;
    // g's only parameter is a constant reference, and g records that it changes d.
    t.globals.addFunction(
        type_t::createFunction(
            w.intType, {type_t::createPrefix(type_t::createPrefix(w.intType, REF), CONSTANT)},
            {"p"}),
        "g", g);
    g->changes.insert(w.d);

    struct Case {
        expression_t expr;
        std::set<std::string> changes, dependencies, targets;
        const char* why;
    } cases[] = {
        {World::bin(ASSIGN, World::bin(ARRAY, w.id(w.a), w.id(w.x)), w.id(w.b)),
         {"a"},
         {"a", "b", "x"},
         {"a"},
         "element assignment writes the array only"},
        {t.call(w.id(w.x), w.id(w.y)),
         {"c", "y"},
         {"d", "f", "x", "y"},
         {},
         "call: reference argument and recorded sets"},
        {expression_t::createNary(FUNCALL, {w.id(g->uid), w.id(w.x)}),
         {"d"},
         {"g", "x"},
         {},
         "const reference argument is not written"},
        {World::un(POSTINCREMENT, w.id(w.x)),
         {"x"},
         {"x"},
         {},
         "post-increment writes but targets nothing"},
        {World::bin(COMMA, World::bin(ASSIGN, w.id(w.a), k(1)), w.id(w.b)),
         {"a"},
         {"a", "b"},
         {"b"},
         "comma targets its second part"},
        {World::bin(ASSPLUS, expression_t::createTernary(INLINEIF, w.id(w.c), w.id(w.x), w.id(w.y)),
                    k(1)),
         {"x", "y"},
         {"c", "x", "y"},
         {"x", "y"},
         "both branches of an inline if are targets"},
        {World::bin(PLUS, w.id(w.a), k(1)), {}, {"a"}, {}, "plain read"},
        {expression_t(), {}, {}, {}, "empty expression"},
    };
    for (const Case& c : cases) {
        std::set<symbol_t> changes, dependencies, targets;
        c.expr.collectChanges(changes);
        c.expr.collectDependencies(dependencies);
        c.expr.collectTargets(targets);
        EXPECT_EQ(names(changes), c.changes) << c.why;
        EXPECT_EQ(names(dependencies), c.dependencies) << c.why;
        EXPECT_EQ(names(targets), c.targets) << c.why;
    }

    expression_t call = t.call(w.id(w.x), w.id(w.y));
    EXPECT_TRUE(call.changesAny({w.y}));
    // x is passed to f's value parameter, so the call does not change it.
    EXPECT_FALSE(call.changesAny({w.x}));
    EXPECT_TRUE(call.dependsOnAny({w.d}));
    EXPECT_FALSE(call.dependsOnAny({w.a}));
    EXPECT_TRUE(World::bin(ASSIGN, w.id(w.a), w.id(w.b)).targetsAny({w.a, w.x}));
    EXPECT_FALSE(World::bin(ASSIGN, w.id(w.a), w.id(w.b)).targetsAny({w.b}));
}

TEST(Expression, SymbolSetsIterateInCreationOrder)
{
    World w;
    std::set<symbol_t> symbols = {w.y, w.a, w.x, w.c};
    std::vector<std::string> order;
    for (const symbol_t& s : symbols) {
        order.push_back(s.getName());
    }
    // The order follows creation in World (a, c, x, y), not the order of the initialiser.
    EXPECT_EQ(order, (std::vector<std::string>{"a", "c", "x", "y"}));
}

TEST(Expression, DepthCountsLevelsAsMade)
{
    World w;
    const expression_t sum =
        World::bin(PLUS, World::bin(PLUS, w.id(w.a), World::k(1)), World::k(2));
    struct Case {
        expression_t expression;
        uint32_t depth;
        const char* why;
    };
    // A leaf has depth 1, the null handle 0, and each node adds one to its deepest child.
    // Substituting sum for a, which sits at level 3 of sum, gives 2 + 3 = 5.
    const Case cases[] = {
        {expression_t(), 0, "the null handle"},
        {World::k(1), 1, "a leaf"},
        {sum, 3, "a left-leaning sum: one level per operator"},
        {World::un(NOT, sum), 4, "a unary node over it"},
        {expression_t::createTernary(INLINEIF, w.id(w.x), World::k(1), sum), 4,
         "the highest of three"},
        {expression_t::createNary(LIST, {World::k(1), sum, World::k(2)}), 4, "a list"},
        {sum.clone(), 3, "a clone keeps the depth"},
        {sum.subst(w.a, sum), 5, "a substitution measures again"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expression.getDepth(), c.depth) << c.why;
    }
}

TEST(Expression, ReleasingAVeryDeepTreeTakesNoDeepRecursion)
{
    // A chain far deeper than a thread stack could hold one frame per
    // level of; its last handle lets go of it all.
    constexpr int levels = 100000;
    const expression_t one = World::k(1);
    for (kind_t kind : {PLUS, NOT}) {
        expression_t chain = one;
        // The loop starts at 1 because the leaf counts as the first level.
        for (int i = 1; i < levels; ++i) {
            chain = kind == NOT ? World::un(NOT, chain) : World::bin(PLUS, chain, one);
        }
        EXPECT_EQ(chain.getDepth(), static_cast<uint32_t>(levels));
        expression_t shared = chain[0];
        chain = expression_t();
        // A sub-tree that another handle still holds stays whole.
        EXPECT_EQ(shared.getDepth(), static_cast<uint32_t>(levels - 1));
    }
}
