// Statements, declaration scopes and statement visitors.
//
// A function body is a tree of statements; every statement is owned by
// exactly one holder (the function record owns its body block, a block its
// entries, a compound statement its body or branches), held as unique_ptr,
// and destroyed with it. Statements are walked by double dispatch: accept
// calls the visitor operation of the statement's own class.
// AbstractStatementVisitor gives every operation a default that walks into the
// sub-statements; ExpressionVisitor extends that walk to every expression a
// statement holds (null ones included); the two collecting visitors gather
// the symbols that a body writes and reads.
//
// `returns` tells whether a statement ends in a return on every path: only a
// return, a do-while whose body returns, a block whose last entry returns, and
// an if with both branches returning do.
//
// A declaration scope `declarations_t` (the global scope, a template, a
// block) keeps its records in std::list nodes so that their addresses stay
// valid; each record is the user data of its own symbol, and its `uid` is
// that symbol, so a symbol leads to its record and back.
#ifndef MODELLIB_MODEL_STATEMENT_H
#define MODELLIB_MODEL_STATEMENT_H

#include "modellib/model/expression.h"
#include "modellib/model/symbols.h"
#include "modellib/model/type.h"

#include <cstdint>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace ZEVO {
class StatementVisitor;
class BlockStatement;

// A declared variable, constant or clock.
struct variable_t {
    symbol_t uid;
    expression_t expr;  // the initialiser; empty when there is none
};

// A declared function: the user data of its symbol. The type checker fills
// the two sets with what the body itself writes and reads, and `calls` with
// the functions the body calls; what a call may write or read is the union
// over the functions it reaches (addCalledSymbols). Sharing the callees'
// sets instead of copying them keeps the model linear in its text: a chain
// of functions, each calling the previous one, would otherwise hold a
// quadratic number of set entries.
struct function_t {
    symbol_t uid;                          // type of kind FUNCTION
    std::set<symbol_t> changes;            // written by the body (type checker)
    std::set<symbol_t> depends;            // read by the body (type checker)
    std::vector<const function_t*> calls;  // called by the body, each once (type checker)
    std::list<variable_t> variables;       // local variables of the body's blocks
    std::unique_ptr<BlockStatement> body;  // null until the builder sets it

    function_t();
    ~function_t();
    function_t(const function_t&) = delete;
    function_t& operator=(const function_t&) = delete;
};

// Adds to `symbols` the changed (or read) sets of the functions and of every
// function they reach through calls, each function once.
void addCalledSymbols(const std::vector<const function_t*>& functions, bool changes,
                      std::set<symbol_t>& symbols);

// One progress measure.
struct progress_t {
    expression_t guard;  // empty when there is no guard
    expression_t measure;
};

// A declaration scope. Constructed with a null frame and empty lists.
struct declarations_t {
    frame_t frame;
    std::list<variable_t> variables;
    std::list<function_t> functions;
    std::list<progress_t> progress;

    // Appends a function record with empty sets and no body, hands out its
    // address and declares its symbol (name, type, the record as user
    // data) in `frame`. The function is added in any case; the result is
    // false when the name was already in `frame` itself.
    bool addFunction(type_t type, const std::string& name, function_t*& function);
};

class Statement {
public:
    virtual ~Statement() = default;
    virtual int32_t accept(StatementVisitor& visitor) = 0;
    virtual bool returns() = 0;
};

class EmptyStatement : public Statement {
public:
    int32_t accept(StatementVisitor& visitor) override;
    bool returns() override { return false; }
};

class ExprStatement : public Statement {
public:
    expression_t expression;

    explicit ExprStatement(expression_t expression) : expression(std::move(expression)) {}
    int32_t accept(StatementVisitor& visitor) override;
    bool returns() override { return false; }
};

// for (init; condition; step) body; the three parts may be empty.
class ForStatement : public Statement {
public:
    expression_t init, condition, step;
    std::unique_ptr<Statement> body;

    // Takes ownership of `body`, which must not be null.
    ForStatement(expression_t init, expression_t condition, expression_t step, Statement* body);
    int32_t accept(StatementVisitor& visitor) override;
    bool returns() override { return false; }
};

// for (symbol : type) body, over the values of a range or scalar set.
class IterationStatement : public Statement {
public:
    frame_t frame;  // holds the iteration variable
    symbol_t symbol;
    std::unique_ptr<Statement> body;

    IterationStatement(symbol_t symbol, frame_t frame, Statement* body);
    int32_t accept(StatementVisitor& visitor) override;
    bool returns() override { return false; }
};

class WhileStatement : public Statement {
public:
    expression_t condition;
    std::unique_ptr<Statement> body;

    WhileStatement(expression_t condition, Statement* body);
    int32_t accept(StatementVisitor& visitor) override;
    bool returns() override { return false; }
};

class DoWhileStatement : public Statement {
public:
    std::unique_ptr<Statement> body;
    expression_t condition;

    DoWhileStatement(Statement* body, expression_t condition);
    int32_t accept(StatementVisitor& visitor) override;
    bool returns() override { return body->returns(); }
};

// A block: its local names live in its own `frame` (which hides the
// frame of its declarations_t part, left empty).
class BlockStatement : public Statement, public declarations_t {
public:
    using iterator = std::vector<std::unique_ptr<Statement>>::iterator;
    using const_iterator = std::vector<std::unique_ptr<Statement>>::const_iterator;

    std::vector<std::unique_ptr<Statement>> statements;
    frame_t frame;

    explicit BlockStatement(frame_t frame) : frame(std::move(frame)) {}
    ~BlockStatement() override;

    int32_t accept(StatementVisitor& visitor) override;
    bool returns() override;

    // Appends an entry and takes ownership of it.
    void push(Statement* statement);
    // The last entry; the block must not be empty.
    Statement* back();
    // Removes the last entry and hands it and its ownership to the caller;
    // the block must not be empty.
    Statement* pop();
    iterator begin() { return statements.begin(); }
    iterator end() { return statements.end(); }
    const_iterator begin() const { return statements.begin(); }
    const_iterator end() const { return statements.end(); }
};

class SwitchStatement : public BlockStatement {
public:
    expression_t condition;  // the switched value

    SwitchStatement(frame_t frame, expression_t condition)
        : BlockStatement(std::move(frame)), condition(std::move(condition))
    {}
    int32_t accept(StatementVisitor& visitor) override;
    bool returns() override { return false; }
};

class CaseStatement : public BlockStatement {
public:
    expression_t condition;  // the case value

    CaseStatement(frame_t frame, expression_t condition)
        : BlockStatement(std::move(frame)), condition(std::move(condition))
    {}
    int32_t accept(StatementVisitor& visitor) override;
    bool returns() override { return false; }
};

class DefaultStatement : public BlockStatement {
public:
    explicit DefaultStatement(frame_t frame) : BlockStatement(std::move(frame)) {}
    int32_t accept(StatementVisitor& visitor) override;
    bool returns() override { return false; }
};

class IfStatement : public Statement {
public:
    expression_t condition;
    std::unique_ptr<Statement> thenBranch;
    std::unique_ptr<Statement> elseBranch;  // null without an else part

    // Takes ownership of both branches; `elseBranch` may be null.
    IfStatement(expression_t condition, Statement* thenBranch, Statement* elseBranch = nullptr);
    int32_t accept(StatementVisitor& visitor) override;
    bool returns() override;
};

class BreakStatement : public Statement {
public:
    int32_t accept(StatementVisitor& visitor) override;
    bool returns() override { return false; }
};

class ContinueStatement : public Statement {
public:
    int32_t accept(StatementVisitor& visitor) override;
    bool returns() override { return false; }
};

class ReturnStatement : public Statement {
public:
    expression_t value;  // empty for a return without a value

    ReturnStatement() = default;
    explicit ReturnStatement(expression_t value) : value(std::move(value)) {}
    int32_t accept(StatementVisitor& visitor) override;
    bool returns() override { return true; }
};

class StatementVisitor {
public:
    virtual ~StatementVisitor() = default;
    virtual int32_t visitEmptyStatement(EmptyStatement& stat) = 0;
    virtual int32_t visitExprStatement(ExprStatement& stat) = 0;
    virtual int32_t visitForStatement(ForStatement& stat) = 0;
    virtual int32_t visitIterationStatement(IterationStatement& stat) = 0;
    virtual int32_t visitWhileStatement(WhileStatement& stat) = 0;
    virtual int32_t visitDoWhileStatement(DoWhileStatement& stat) = 0;
    virtual int32_t visitBlockStatement(BlockStatement& stat) = 0;
    virtual int32_t visitSwitchStatement(SwitchStatement& stat) = 0;
    virtual int32_t visitCaseStatement(CaseStatement& stat) = 0;
    virtual int32_t visitDefaultStatement(DefaultStatement& stat) = 0;
    virtual int32_t visitIfStatement(IfStatement& stat) = 0;
    virtual int32_t visitBreakStatement(BreakStatement& stat) = 0;
    virtual int32_t visitContinueStatement(ContinueStatement& stat) = 0;
    virtual int32_t visitReturnStatement(ReturnStatement& stat) = 0;
};

// Defaults that walk into sub-statements. Leaves (empty, expression,
// break, continue, return) go to visitStatement, which gives 0. A block
// gives the result of its last entry (0 when empty); switch, case and
// default go through this visitor's own visitBlockStatement; an if gives
// the result of the last branch accepted; loops that of their body.
class AbstractStatementVisitor : public StatementVisitor {
public:
    int32_t visitEmptyStatement(EmptyStatement& stat) override;
    int32_t visitExprStatement(ExprStatement& stat) override;
    int32_t visitForStatement(ForStatement& stat) override;
    int32_t visitIterationStatement(IterationStatement& stat) override;
    int32_t visitWhileStatement(WhileStatement& stat) override;
    int32_t visitDoWhileStatement(DoWhileStatement& stat) override;
    int32_t visitBlockStatement(BlockStatement& stat) override;
    int32_t visitSwitchStatement(SwitchStatement& stat) override;
    int32_t visitCaseStatement(CaseStatement& stat) override;
    int32_t visitDefaultStatement(DefaultStatement& stat) override;
    int32_t visitIfStatement(IfStatement& stat) override;
    int32_t visitBreakStatement(BreakStatement& stat) override;
    int32_t visitContinueStatement(ContinueStatement& stat) override;
    int32_t visitReturnStatement(ReturnStatement& stat) override;
    virtual int32_t visitStatement(Statement& stat);
};

// The walk above extended to every expression a statement holds, each
// passed once to visitExpression (empty ones included). A block first
// passes the initialisers of its frame's variables (symbols with user
// data, a variable_t), then walks its entries; a do-while passes its
// condition before its body. Iteration statements walk only their body.
class ExpressionVisitor : public AbstractStatementVisitor {
public:
    int32_t visitExprStatement(ExprStatement& stat) override;
    int32_t visitForStatement(ForStatement& stat) override;
    int32_t visitWhileStatement(WhileStatement& stat) override;
    int32_t visitDoWhileStatement(DoWhileStatement& stat) override;
    int32_t visitBlockStatement(BlockStatement& stat) override;
    int32_t visitSwitchStatement(SwitchStatement& stat) override;
    int32_t visitCaseStatement(CaseStatement& stat) override;
    int32_t visitIfStatement(IfStatement& stat) override;
    int32_t visitReturnStatement(ReturnStatement& stat) override;
    virtual void visitExpression(expression_t expr) = 0;
};

// Adds to the caller's set (which must outlive the visitor) every symbol
// the visited statements may write.
// Given `calls`, called functions are appended there instead of followed.
class CollectChangesVisitor : public ExpressionVisitor {
public:
    explicit CollectChangesVisitor(std::set<symbol_t>& changes,
                                   std::vector<const function_t*>* calls = nullptr)
        : changes(&changes), calls(calls)
    {}
    void visitExpression(expression_t expr) override;

private:
    std::set<symbol_t>* changes;
    std::vector<const function_t*>* calls;
};

// Adds to the caller's set (which must outlive the visitor) every symbol
// the visited statements read.
class CollectDependenciesVisitor : public ExpressionVisitor {
public:
    explicit CollectDependenciesVisitor(std::set<symbol_t>& dependencies,
                                        std::vector<const function_t*>* calls = nullptr)
        : dependencies(&dependencies), calls(calls)
    {}
    void visitExpression(expression_t expr) override;

private:
    std::set<symbol_t>* dependencies;
    std::vector<const function_t*>* calls;
};
}

#endif
