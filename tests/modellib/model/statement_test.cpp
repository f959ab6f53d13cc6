/*
 * Tests for statement trees: which statements count as always returning, the order in which
 * expression visitors meet expressions, how the default statement visitor routes nested blocks and
 * what it returns, and ownership of children. Helpers allocate raw statements that the block,
 * branch or unique_ptr they go into then owns. The last test checks how
 * declarations_t::addFunction reports a duplicate name.
 */
#include "modellib/model/statement.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace ZEVO;

namespace {
// Constant expression; its printed form is the plain number, as the logs below rely on.
expression_t k(int v) { return expression_t::createConstant(v); }

Statement* ret(int v) { return new ReturnStatement(k(v)); }
Statement* expr(int v) { return new ExprStatement(k(v)); }

// Pushes each raw statement into a new block, which then owns it.
BlockStatement* block(std::vector<Statement*> entries)
{
    auto* b = new BlockStatement(frame_t::createFrame());
    for (Statement* s : entries) {
        b->push(s);
    }
    return b;
}

// Counts destructions so that ownership can be checked.
struct Counted : EmptyStatement {
    // Number of live instances; every construction adds one and every destruction removes one, so
    // reaching 0 shows that each owner freed its children.
    static int alive;
    Counted() { alive++; }
    ~Counted() override { alive--; }
};
int Counted::alive = 0;

// Records the order in which statements and expressions are met.
struct Recorder : ExpressionVisitor {
    std::vector<std::string> log;
    void visitExpression(expression_t e) override
    {
        // Empty expressions, such as the missing parts of a for or a bare return, are logged as
        // "null" so their slots stay visible in the order.
        log.push_back(e.empty() ? "null" : e.toString());
    }
};

// Overrides only visitBlockStatement.
struct BlockCounter : AbstractStatementVisitor {
    int blocks = 0;
    int leaves = 0;
    int32_t visitBlockStatement(BlockStatement& stat) override
    {
        blocks++;
        // The base implementation visits the entries, so nested blocks are counted too; each leaf
        // returns the running leaf count, making results traceable.
        return AbstractStatementVisitor::visitBlockStatement(stat);
    }
    int32_t visitStatement(Statement&) override { return ++leaves; }
};
}

TEST(Statement, Returns)
{
    struct Case {
        std::unique_ptr<Statement> statement;
        bool returns;
        const char* why;
    };
    Case cases[] = {
        {std::unique_ptr<Statement>(block({})), false, "empty block"},
        {std::unique_ptr<Statement>(new IfStatement(k(1), ret(1))), false, "if without else"},
        {std::unique_ptr<Statement>(new IfStatement(k(1), ret(1), ret(0))), true,
         "if with both returning"},
        {std::unique_ptr<Statement>(new IfStatement(k(1), ret(1), expr(0))), false,
         "else does not return"},
        {std::unique_ptr<Statement>(new DoWhileStatement(ret(1), k(1))), true,
         "do-while of a return"},
        {std::unique_ptr<Statement>(new WhileStatement(k(1), ret(1))), false, "while may not run"},
        {std::unique_ptr<Statement>(new ForStatement({}, {}, {}, ret(1))), false,
         "for may not run"},
        {std::unique_ptr<Statement>(block({expr(1), expr(2), ret(3)})), true,
         "block ending in return"},
        {std::unique_ptr<Statement>(block({ret(3), expr(1)})), false,
         "return followed by a statement"},
        {std::unique_ptr<Statement>(new ReturnStatement()), true, "return without value"},
        {std::unique_ptr<Statement>(new SwitchStatement(frame_t::createFrame(), k(1))), false,
         "switch"},
        {std::unique_ptr<Statement>(new EmptyStatement()), false, "empty statement"},
    };
    for (Case& c : cases) {
        // Only a return, a block ending in a return, an if whose branches both return and a
        // do-while of a return are expected to count; loops that may run zero times do not.
        EXPECT_EQ(c.statement->returns(), c.returns) << c.why;
    }
    BlockStatement empty(frame_t::createFrame());
    AbstractStatementVisitor defaults;
    // An empty block run through the default visitor yields 0.
    EXPECT_EQ(empty.accept(defaults), 0);
}

TEST(Statement, ExpressionVisitorWalkOrder)
{
    // { int y = z;  for (;;) x = 1;  do a; while (c);  if (i) t; else e;  return; }
    frame_t frame = frame_t::createFrame();
    type_t intType = type_t::createPrimitive(INT);
    symbol_t x = frame.addSymbol("x", intType);
    symbol_t z = frame.addSymbol("z", intType);
    frame_t local = frame_t::createSubFrame(frame);
    variable_t y;
    // Passing &y as the symbol's data lets the block reach y's initialiser z, which is why "z"
    // leads the log; param has no record and adds nothing.
    y.uid = local.addSymbol("y", intType, &y);
    y.expr = expression_t::createIdentifier(z);
    local.addSymbol("param", intType);  // no record: no initialiser

    auto id = [](const char* name) {
        frame_t f = frame_t::createFrame();
        // Each name gets a fresh frame and an empty type, so only the name matters for the log.
        return expression_t::createIdentifier(f.addSymbol(name, type_t()));
    };
    BlockStatement body(local);
    body.push(new ForStatement({}, {}, {},
                               new ExprStatement(expression_t::createBinary(
                                   ASSIGN, expression_t::createIdentifier(x), k(1)))));
    body.push(new DoWhileStatement(new ExprStatement(id("a")), id("c")));
    body.push(new IfStatement(id("i"), new ExprStatement(id("t")), new ExprStatement(id("e"))));
    body.push(new WhileStatement(id("w"), new BreakStatement()));
    body.push(new ReturnStatement());

    Recorder recorder;
    EXPECT_EQ(body.accept(recorder), 0);
    // The for gives three nulls for its empty parts, then its body. The do-while gives its
    // condition c before its body a. The while gives w, the break nothing, and the bare return one
    // null.
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"z", "null", "null", "null", "x = 1", "c",
                                                      "a", "i", "t", "e", "w", "null"}));

    std::set<symbol_t> changes, dependencies;
    CollectChangesVisitor collectChanges(changes);
    CollectDependenciesVisitor collectDependencies(dependencies);
    body.accept(collectChanges);
    body.accept(collectDependencies);
    EXPECT_EQ(changes, (std::set<symbol_t>{x}));
    EXPECT_EQ(dependencies.count(z), 1u);
    // Only x is assigned, so changes holds just x; the dependency set is expected to hold both z
    // from the initialiser and x.
    EXPECT_EQ(dependencies.count(x), 1u);
}

TEST(Statement, SwitchCaseAndDefaultReachTheVisitorsOwnBlockVisit)
{
    auto* sw = new SwitchStatement(frame_t::createFrame(), k(0));
    auto* cs = new CaseStatement(frame_t::createFrame(), k(1));
    cs->push(new BreakStatement());
    auto* df = new DefaultStatement(frame_t::createFrame());
    df->push(new ContinueStatement());
    sw->push(cs);
    sw->push(df);
    std::unique_ptr<Statement> root(block({sw, new EmptyStatement()}));

    BlockCounter counter;
    // Outer block's result is that of its last entry: the third leaf.
    EXPECT_EQ(root->accept(counter), 3);
    // Four blocks: the outer block, the switch, the case and the default, so switch, case and
    // default all pass through visitBlockStatement. The three leaves are break, continue and the
    // empty statement.
    EXPECT_EQ(counter.blocks, 4);
    EXPECT_EQ(counter.leaves, 3);

    Recorder recorder;
    root->accept(recorder);
    // Only the switch value 0 and the case value 1 are met; break, continue and empty carry no
    // expression.
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"0", "1"}));
}

TEST(Statement, DefaultResultsOfIfAndLoops)
{
    BlockCounter counter;
    IfStatement withElse(k(1), new EmptyStatement(), new EmptyStatement());
    // The condition is not a leaf, so the leaves are then (1) and else (2), and the if returns the
    // else result.
    EXPECT_EQ(withElse.accept(counter), 2);  // the else branch's result
    IfStatement withoutElse(k(1), new EmptyStatement());
    // Without an else, the result is that of the then branch, the third leaf overall.
    EXPECT_EQ(withoutElse.accept(counter), 3);
    frame_t frame = frame_t::createFrame();
    IterationStatement iteration(frame.addSymbol("i", type_t()), frame, new EmptyStatement());
    EXPECT_EQ(iteration.accept(counter), 4);
}

TEST(Statement, OwnershipOfNestedStatements)
{
    {
        BlockStatement outer(frame_t::createFrame());
        outer.push(new Counted());
        outer.push(new IfStatement(k(1), new Counted(), new Counted()));
        outer.push(new ForStatement({}, {}, {}, new WhileStatement(k(1), new Counted())));
        outer.push(new Counted());
        // Five Counted live: one direct, two under the if, one under for/while and one last.
        EXPECT_EQ(Counted::alive, 5);

        // pop hands the last entry and its ownership back.
        std::unique_ptr<Statement> popped(outer.pop());
        // pop destroys nothing; the unique_ptr now owns the last Counted, and the ForStatement
        // becomes the back entry.
        EXPECT_EQ(Counted::alive, 5);
        EXPECT_TRUE(dynamic_cast<ForStatement*>(outer.back()) != nullptr);
    }
    // Leaving the scope frees the popped entry through the unique_ptr and the rest through outer,
    // so none survive.
    EXPECT_EQ(Counted::alive, 0);
}

TEST(Statement, AddFunctionReportsDuplicatesOnlyThroughItsResult)
{
    declarations_t scope;
    scope.frame = frame_t::createFrame();
    type_t type = type_t::createFunction(type_t::createPrimitive(VOID_TYPE), {}, {});
    function_t* first = nullptr;
    function_t* second = nullptr;
    EXPECT_TRUE(scope.addFunction(type, "f", first));
    // false marks the duplicate, yet the function is still added and gets its own symbol.
    EXPECT_FALSE(scope.addFunction(type, "f", second));
    EXPECT_EQ(scope.functions.size(), 2u);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->uid.getData(), first);
    // The uid's data points back at its function_t, frame index 1 holds the duplicate, and a new
    // function has no body.
    EXPECT_TRUE(scope.frame[1] == second->uid);
    EXPECT_EQ(first->body, nullptr);
}
