// The statement compiler: function bodies into program code.
//
// Every statement leaves the value stack as it found it. Jump targets and
// back-patched jumps are taken with Program::label, so the peephole optimiser
// never folds code across them; a forward jump is appended with operand 0 and
// patched when its target is known.
//
// A function's code is emitted where its declaration is compiled, between
// other code; it is entered only through call and left through return. A
// function that returns a value but whose body can end without a return
// statement ends with a trap that raises "Function ended without return
// value" at the function, so control never runs on into the code that
// happens to follow.
#include <limits>

#include "compiler/compiler.h"
#include "states/errors.h"

using ZEVO::expression_t;
using ZEVO::position_t;
using ZEVO::type_t;

namespace {

const char* const missingReturn = "Function ended without return value";

// The variable read by the trap at the end of a value-returning function:
// reading it raises the error at the function's span. It is never constant,
// so the optimiser leaves the read in place, and it holds nothing.
class MissingReturnTrap : public StaticVariable {
public:
    MissingReturnTrap(const std::string& function, position_t at)
        : StaticVariable(function + ".#no return", 0, 0), at(at)
    {}
    int32_t evaluate(PublicState*) override
    {
        throw CannotEvaluateExpression(missingReturn, at.start, at.end);
    }

private:
    position_t at;
};

const position_t generated(0, -1);

}  // namespace

int32_t Compiler::visitExprStatement(ZEVO::ExprStatement& statement)
{
    const expression_t& e = statement.expression;
    if (!e.empty()) {
        compileExpression(e);
        emit(e, Program::POP);
    }
    return 0;
}

int32_t Compiler::visitForStatement(ZEVO::ForStatement& statement)
{
    if (!statement.init.empty()) {
        compileExpression(statement.init);
        emit(statement.init, Program::POP);
    }
    int32_t loop = program->label();
    int32_t exit = -1;
    // Without a condition the loop runs until a return leaves it.
    if (!statement.condition.empty()) {
        compileValue(statement.condition);
        exit = program->label();
        emit(statement.condition, Program::JMPZ, 0);
    }
    statement.body->accept(*this);
    const expression_t& step = statement.step;
    if (!step.empty()) {
        compileExpression(step);
        emit(step, Program::POP);
        emit(step, Program::JMP, loop);
    } else {
        program->append(generated.start, generated.end, Program::JMP, loop);
    }
    if (exit >= 0) {
        patch(exit);
    }
    return 0;
}

int32_t Compiler::visitIterationStatement(ZEVO::IterationStatement& statement)
{
    const ZEVO::symbol_t& symbol = statement.symbol;
    type_t type = symbol.getType();
    auto [lower, upper] = evaluateRange(type);
    if (upper < lower) {
        return 0;
    }
    uint32_t address = variables->size();
    variables->addStatic(symbol.getName(), lower, upper);
    Symbol* entry = scope->build(symbol.getName(), type, nullptr);
    if (entry == nullptr) {
        throw Bug("Cannot build iteration variable");
    }
    entry->setAddress(address);
    entry->size = 1;
    entry->setSymbol(symbol);

    const int32_t at = static_cast<int32_t>(address);
    auto append = [this](int32_t opcode, int32_t operand = 0) {
        program->append(generated.start, generated.end, opcode, operand);
    };
    append(Program::PUSH, at);
    append(Program::PUSH, lower);
    append(Program::STORE);
    int32_t loop = program->label();
    statement.body->accept(*this);
    // The address left by store (or increment) is still the top word: the
    // loop ends when the variable has reached the upper bound.
    append(Program::LOAD);
    append(Program::PUSH, -upper);
    append(Program::PLUS);
    int32_t exit = program->label();
    append(Program::JMPZ, 0);
    append(Program::PUSH, at);
    append(Program::PUSH, 1);
    append(Program::INCREMENT);
    append(Program::JMP, loop);
    patch(exit);
    return 0;
}

int32_t Compiler::visitWhileStatement(ZEVO::WhileStatement& statement)
{
    const expression_t& condition = statement.condition;
    int32_t loop = program->label();
    compileValue(condition);
    int32_t exit = program->label();
    emit(condition, Program::JMPZ, 0);
    statement.body->accept(*this);
    emit(condition, Program::JMP, loop);
    patch(exit);
    return 0;
}

int32_t Compiler::visitDoWhileStatement(ZEVO::DoWhileStatement& statement)
{
    const expression_t& condition = statement.condition;
    int32_t loop = program->label();
    statement.body->accept(*this);
    compileValue(condition);
    emit(condition, Program::NOT);
    emit(condition, Program::JMPZ, loop);
    return 0;
}

int32_t Compiler::visitBlockStatement(ZEVO::BlockStatement& block)
{
    const ZEVO::frame_t& frame = block.frame;
    uint32_t count = frame == ZEVO::frame_t() ? 0 : frame.getSize();
    for (uint32_t i = 0; i < count; ++i) {
        ZEVO::symbol_t symbol = frame[i];
        Symbol* local = scope->lookup(symbol);
        if (local == nullptr || !local->runtimeInitialisation) {
            continue;
        }
        expression_t initialiser =
            local->initialiser.empty() ? defaultInitialiser(local) : local->initialiser;
        emit(initialiser, Program::PUSH, static_cast<int32_t>(local->getAddress()));
        compileValue(initialiser);
        if (local->type.is(ZEVO::BOOL) && !initialiser.getType().is(ZEVO::BOOL)) {
            emit(initialiser, Program::NOT);
            emit(initialiser, Program::NOT);
        }
        emit(initialiser, Program::STOREN, static_cast<int32_t>(local->size));
        emit(initialiser, Program::POP);
    }
    for (auto& statement : block) {
        statement->accept(*this);
    }
    return 0;
}

int32_t Compiler::visitIfStatement(ZEVO::IfStatement& statement)
{
    const expression_t& condition = statement.condition;
    compileValue(condition);
    int32_t toElse = program->label();
    emit(condition, Program::JMPZ, 0);
    statement.thenBranch->accept(*this);
    if (!statement.elseBranch) {
        patch(toElse);
        return 0;
    }
    int32_t toEnd = program->label();
    emit(condition, Program::JMP, 0);
    patch(toElse);
    statement.elseBranch->accept(*this);
    patch(toEnd);
    return 0;
}

int32_t Compiler::visitReturnStatement(ZEVO::ReturnStatement& statement)
{
    const expression_t& value = statement.value;
    if (!value.empty()) {
        emit(value, Program::LID, scope->returnVariable);
        Symbol* result = scope->getFirstChild();
        if (result != nullptr && result->type.is(ZEVO::BOOL) && !value.getType().is(ZEVO::BOOL)) {
            // A boolean result is 0 or 1 whatever integer is returned.
            compileValue(value);
            emit(value, Program::NOT);
            emit(value, Program::NOT);
            emit(value, Program::STORE);
        } else if (Symbol* place = compileExpression(value)) {
            emit(value, Program::ASSIGNN, static_cast<int32_t>(place->size));
        } else {
            emit(value, Program::STORE);
        }
    }
    program->append(generated.start, generated.end, Program::RETURN);
    return 0;
}

void Compiler::compileFunction(Symbol* function)
{
    // The entry address is the function's first word of storage.
    variables->addConstant(program->label());
    function->returnVariable = static_cast<int32_t>(variables->size());
    variables->addStatic("return", std::numeric_limits<int32_t>::min(),
                         std::numeric_limits<int32_t>::max());
    Symbol* result = function->getFirstChild();
    if (result == nullptr) {
        throw Bug("Function without result entry");
    }
    for (Symbol* member = result->getNextSibling(); member != nullptr;
         member = member->getNextSibling()) {
        if (member->declaration == nullptr) {
            member->parameter = true;
        }
        allocateStatic("", member);
    }

    auto* record = static_cast<ZEVO::function_t*>(function->declaration);
    Symbol* enclosing = scope;
    setScope(function);
    try {
        if (record != nullptr && record->body) {
            record->body->accept(*this);
        }
    } catch (...) {
        setScope(enclosing);
        throw;
    }
    setScope(enclosing);

    if (result->type.is(ZEVO::VOID_TYPE)) {
        program->append(generated.start, generated.end, Program::RETURN);
    } else if (record == nullptr || !record->body || !record->body->returns()) {
        position_t at = function->type.getPosition();
        auto* trap = new MissingReturnTrap(function->name, at);
        variables->add(trap);
        program->append(at.start, at.end, Program::LID, static_cast<int32_t>(trap->getId()));
        program->append(at.start, at.end, Program::RETURN);
    }
}
