/*
 * Holds the out-of-line members of the statement tree, its visitors and function declarations.
 * Each statement's accept calls the matching visit method, and AbstractStatementVisitor walks loop
 * bodies, blocks and branches by default. ExpressionVisitor follows the same walk and hands each
 * expression it meets to visitExpression. The collecting visitors gather symbols from those
 * expressions, and addCalledSymbols then adds what the recorded callees change or read. Owned
 * statements are freed by their block.
 */
#include "modellib/model/statement.h"

#include <cassert>

namespace ZEVO {
function_t::function_t() = default;
function_t::~function_t() = default;

// The name is checked before the symbol is added, so the result tells whether it was new. A
// duplicate name is still added with its own function record, and the caller gets that record
// either way. The symbol's data points at the function, and the symbol is kept as its uid.
bool declarations_t::addFunction(type_t type, const std::string& name, function_t*& function)
{
    bool isNew = frame.getIndexOf(name) == -1;
    functions.emplace_back();
    function = &functions.back();
    function->uid = frame.addSymbol(name, std::move(type), function);
    return isNew;
}

ForStatement::ForStatement(expression_t init, expression_t condition, expression_t step,
                           Statement* body)
    : init(std::move(init)), condition(std::move(condition)), step(std::move(step)), body(body)
{
    // These asserts only fire in debug builds; the visitors call body->accept without checking for
    // null.
    assert(body);
}

IterationStatement::IterationStatement(symbol_t symbol, frame_t frame, Statement* body)
    : frame(std::move(frame)), symbol(std::move(symbol)), body(body)
{
    assert(body);
}

WhileStatement::WhileStatement(expression_t condition, Statement* body)
    : condition(std::move(condition)), body(body)
{
    assert(body);
}

DoWhileStatement::DoWhileStatement(Statement* body, expression_t condition)
    : body(body), condition(std::move(condition))
{
    assert(body);
}

IfStatement::IfStatement(expression_t condition, Statement* thenBranch, Statement* elseBranch)
    : condition(std::move(condition)), thenBranch(thenBranch), elseBranch(elseBranch)
{
    assert(thenBranch);
}

// Without an else branch the statement never counts as returning, because the condition may be
// false. Example: "if (c) return 1;" gives false, while "if (c) return 1; else return 2;" gives
// true.
bool IfStatement::returns() { return elseBranch && thenBranch->returns() && elseBranch->returns(); }

BlockStatement::~BlockStatement()
{
    // Entries go from the last to the first.
    while (!statements.empty()) {
        // Each pop_back destroys the owned statement at the end, so later statements go before
        // earlier ones.
        statements.pop_back();
    }
}

// An empty block does not return; otherwise only the last statement decides.
bool BlockStatement::returns() { return !statements.empty() && statements.back()->returns(); }

// The block takes ownership of the pointer.
void BlockStatement::push(Statement* statement) { statements.emplace_back(statement); }

Statement* BlockStatement::back()
{
    assert(!statements.empty());
    return statements.back().get();
}

Statement* BlockStatement::pop()
{
    assert(!statements.empty());
    // Ownership passes to the caller, who must delete the statement.
    Statement* statement = statements.back().release();
    statements.pop_back();
    return statement;
}

int32_t EmptyStatement::accept(StatementVisitor& visitor)
{
    // Each accept dispatches on the statement's own class, so a visitor needs no type tests.
    return visitor.visitEmptyStatement(*this);
}
int32_t ExprStatement::accept(StatementVisitor& visitor)
{
    return visitor.visitExprStatement(*this);
}
int32_t ForStatement::accept(StatementVisitor& visitor) { return visitor.visitForStatement(*this); }
int32_t IterationStatement::accept(StatementVisitor& visitor)
{
    return visitor.visitIterationStatement(*this);
}
int32_t WhileStatement::accept(StatementVisitor& visitor)
{
    return visitor.visitWhileStatement(*this);
}
int32_t DoWhileStatement::accept(StatementVisitor& visitor)
{
    return visitor.visitDoWhileStatement(*this);
}
int32_t BlockStatement::accept(StatementVisitor& visitor)
{
    return visitor.visitBlockStatement(*this);
}
int32_t SwitchStatement::accept(StatementVisitor& visitor)
{
    return visitor.visitSwitchStatement(*this);
}
int32_t CaseStatement::accept(StatementVisitor& visitor)
{
    return visitor.visitCaseStatement(*this);
}
int32_t DefaultStatement::accept(StatementVisitor& visitor)
{
    return visitor.visitDefaultStatement(*this);
}
int32_t IfStatement::accept(StatementVisitor& visitor) { return visitor.visitIfStatement(*this); }
int32_t BreakStatement::accept(StatementVisitor& visitor)
{
    return visitor.visitBreakStatement(*this);
}
int32_t ContinueStatement::accept(StatementVisitor& visitor)
{
    return visitor.visitContinueStatement(*this);
}
int32_t ReturnStatement::accept(StatementVisitor& visitor)
{
    return visitor.visitReturnStatement(*this);
}

// The default for any leaf statement is 0.
int32_t AbstractStatementVisitor::visitStatement(Statement&) { return 0; }

int32_t AbstractStatementVisitor::visitEmptyStatement(EmptyStatement& stat)
{
    return visitStatement(stat);
}
int32_t AbstractStatementVisitor::visitExprStatement(ExprStatement& stat)
{
    return visitStatement(stat);
}
int32_t AbstractStatementVisitor::visitBreakStatement(BreakStatement& stat)
{
    return visitStatement(stat);
}
int32_t AbstractStatementVisitor::visitContinueStatement(ContinueStatement& stat)
{
    return visitStatement(stat);
}
int32_t AbstractStatementVisitor::visitReturnStatement(ReturnStatement& stat)
{
    return visitStatement(stat);
}

int32_t AbstractStatementVisitor::visitForStatement(ForStatement& stat)
{
    // The loop's result is its body's result; its init, condition and step are not looked at here.
    return stat.body->accept(*this);
}
int32_t AbstractStatementVisitor::visitIterationStatement(IterationStatement& stat)
{
    return stat.body->accept(*this);
}
int32_t AbstractStatementVisitor::visitWhileStatement(WhileStatement& stat)
{
    return stat.body->accept(*this);
}
int32_t AbstractStatementVisitor::visitDoWhileStatement(DoWhileStatement& stat)
{
    return stat.body->accept(*this);
}

int32_t AbstractStatementVisitor::visitBlockStatement(BlockStatement& stat)
{
    // An empty block yields 0; otherwise the last statement's result is returned, and earlier
    // results are dropped.
    int32_t result = 0;
    for (auto& entry : stat.statements) {
        result = entry->accept(*this);
    }
    return result;
}

// Switch, case and default are blocks: they go through the visitor's own,
// possibly overridden, visitBlockStatement.
int32_t AbstractStatementVisitor::visitSwitchStatement(SwitchStatement& stat)
{
    return visitBlockStatement(stat);
}
int32_t AbstractStatementVisitor::visitCaseStatement(CaseStatement& stat)
{
    return visitBlockStatement(stat);
}
int32_t AbstractStatementVisitor::visitDefaultStatement(DefaultStatement& stat)
{
    return visitBlockStatement(stat);
}

int32_t AbstractStatementVisitor::visitIfStatement(IfStatement& stat)
{
    // With an else branch the else result is returned, otherwise the then result.
    int32_t result = stat.thenBranch->accept(*this);
    if (stat.elseBranch) {
        result = stat.elseBranch->accept(*this);
    }
    return result;
}

int32_t ExpressionVisitor::visitExprStatement(ExprStatement& stat)
{
    visitExpression(stat.expression);
    return 0;
}

int32_t ExpressionVisitor::visitForStatement(ForStatement& stat)
{
    // Expressions are visited in the order init, condition, step, then the body. Some of these may
    // be the empty expression.
    visitExpression(stat.init);
    visitExpression(stat.condition);
    visitExpression(stat.step);
    return stat.body->accept(*this);
}

int32_t ExpressionVisitor::visitWhileStatement(WhileStatement& stat)
{
    visitExpression(stat.condition);
    return stat.body->accept(*this);
}

int32_t ExpressionVisitor::visitDoWhileStatement(DoWhileStatement& stat)
{
    // The condition is visited before the body here too, although a do-while runs its body first.
    visitExpression(stat.condition);
    return stat.body->accept(*this);
}

int32_t ExpressionVisitor::visitBlockStatement(BlockStatement& stat)
{
    // Initialisers of the block's variables come before its statements;
    // symbols without a record (parameters) have none.
    if (stat.frame != frame_t()) {
        uint32_t size = stat.frame.getSize();
        for (uint32_t i = 0; i < size; i++) {
            symbol_t symbol = stat.frame[i];
            // A symbol with no data is skipped, and any other data is taken to be a variable_t.
            if (auto* variable = static_cast<variable_t*>(symbol.getData())) {
                visitExpression(variable->expr);
            }
        }
    }
    for (auto& entry : stat.statements) {
        entry->accept(*this);
    }
    return 0;
}

int32_t ExpressionVisitor::visitSwitchStatement(SwitchStatement& stat)
{
    visitExpression(stat.condition);
    return visitBlockStatement(stat);
}

int32_t ExpressionVisitor::visitCaseStatement(CaseStatement& stat)
{
    visitExpression(stat.condition);
    return visitBlockStatement(stat);
}

int32_t ExpressionVisitor::visitIfStatement(IfStatement& stat)
{
    visitExpression(stat.condition);
    stat.thenBranch->accept(*this);
    if (stat.elseBranch) {
        stat.elseBranch->accept(*this);
    }
    return 0;
}

int32_t ExpressionVisitor::visitReturnStatement(ReturnStatement& stat)
{
    visitExpression(stat.value);
    return 0;
}

void CollectChangesVisitor::visitExpression(expression_t expr)
{
    // The results go into the set the visitor points at. When calls is non-null, called functions
    // are listed there instead of being followed.
    expr.collectChanges(*changes, calls);
}

void CollectDependenciesVisitor::visitExpression(expression_t expr)
{
    expr.collectDependencies(*dependencies, calls);
}

void addCalledSymbols(const std::vector<const function_t*>& functions, bool changes,
                      std::set<symbol_t>& symbols)
{
    // Depth first without recursion: a chain of calls may be long.
    std::set<const function_t*> seen(functions.begin(), functions.end());
    std::vector<const function_t*> pending(seen.begin(), seen.end());
    while (!pending.empty()) {
        const function_t* next = pending.back();
        pending.pop_back();
        // Only the one set asked for is added: changes when changes is true, otherwise depends.
        const std::set<symbol_t>& own = changes ? next->changes : next->depends;
        symbols.insert(own.begin(), own.end());
        for (const function_t* callee : next->calls) {
            // A callee is queued only the first time it is met, so each function's set is added at
            // most once.
            if (seen.insert(callee).second) {
                pending.push_back(callee);
            }
        }
    }
}
}
