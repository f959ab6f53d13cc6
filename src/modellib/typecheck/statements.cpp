// Functions and statements.
//
// A function is checked once: its return type, then its body as a statement
// visitor (local declarations like global ones, conditions boolean, returned
// values against the return type), and last its sets of changed and read
// symbols are filled, which every later side-effect and dependency test reads
// at the calls of the function. The sets hold only symbols declared outside
// the function: a write through a reference parameter is accounted at each
// call instead.
#include "modellib/typecheck/typechecker.h"

#include <set>

namespace ZEVO {

namespace {

// Number of parameters of a function: the sub-types of its type after the
// result.
uint32_t parameterCount(const function_t& function)
{
    uint32_t size = function.uid.getType().getSize();
    return size > 0 ? size - 1 : 0;
}

// The variables bound by the quantifiers of a body: declared inside the
// function like its locals, so they leave its sets like its locals.
class QuantifiedVariables : public ExpressionVisitor {
public:
    explicit QuantifiedVariables(std::set<symbol_t>& bound) : bound(bound) {}

    void visitExpression(expression_t expr) override { collect(expr); }

private:
    void collect(const expression_t& expr)
    {
        if (expr.empty()) {
            return;
        }
        if (expr.getKind() == FORALL || expr.getKind() == EXISTS) {
            bound.insert(expr[0].getSymbol());
        }
        for (uint32_t i = 0; i < expr.getSize(); i++) {
            collect(expr[i]);
        }
    }

    std::set<symbol_t>& bound;
};

}  // namespace

void TypeChecker::visitFunction(function_t& function)
{
    type_t result = function.uid.getType()[0];
    checkDeclaredType(result, false);
    if (!result.is(VOID_TYPE) && !isReturnableType(result)) {
        reportTypeError(result, "Invalid return type");
    }
    if (!function.body) {
        return;
    }

    activeFunction = &function;
    function.body->accept(*this);
    activeFunction = nullptr;

    // The sets hold what the body itself writes and reads; called functions
    // are referred to, not copied (see function_t).
    std::vector<const function_t*> called;
    CollectChangesVisitor changes(function.changes, &called);
    function.body->accept(changes);
    CollectDependenciesVisitor dependencies(function.depends, &called);
    function.body->accept(dependencies);
    std::set<const function_t*> listed(function.calls.begin(), function.calls.end());
    for (const function_t* callee : called) {
        if (listed.insert(callee).second) {
            function.calls.push_back(callee);
        }
    }

    std::set<symbol_t> inner;
    for (const variable_t& local : function.variables) {
        inner.insert(local.uid);
    }
    QuantifiedVariables quantified(inner);
    function.body->accept(quantified);
    for (const symbol_t& symbol : inner) {
        function.changes.erase(symbol);
        function.depends.erase(symbol);
    }
    const frame_t& frame = function.body->frame;
    const uint32_t parameters = parameterCount(function);
    for (uint32_t i = 0; i < parameters && i < frame.getSize(); i++) {
        symbol_t parameter = frame[i];
        function.changes.erase(parameter);
        function.depends.erase(parameter);
    }
}

void TypeChecker::checkParameterPassing(const type_t& type)
{
    if (type.is(REF)) {
        return;
    }
    type_t base = type.stripArray();
    if (base.is(CLOCK) || base.is(CHANNEL)) {
        reportTypeError(type, "Clock and channel parameters must be passed by reference");
    }
}

int32_t TypeChecker::visitEmptyStatement(EmptyStatement&) { return 0; }

int32_t TypeChecker::visitExprStatement(ExprStatement& stat)
{
    if (!stat.expression.empty() && typeCheckExpression(stat.expression)) {
        checkStatementExpression(stat.expression);
    }
    return 0;
}

int32_t TypeChecker::visitForStatement(ForStatement& stat)
{
    if (!stat.init.empty() && typeCheckExpression(stat.init)) {
        checkStatementExpression(stat.init);
    }
    if (!stat.condition.empty() && typeCheckExpression(stat.condition)) {
        checkCondition(stat.condition);
    }
    if (!stat.step.empty() && typeCheckExpression(stat.step)) {
        checkStatementExpression(stat.step);
    }
    return stat.body->accept(*this);
}

int32_t TypeChecker::visitIterationStatement(IterationStatement& stat)
{
    type_t type = stat.symbol.getType();
    checkDeclaredType(type, false);
    if (!type.is(SCALAR) && !type.is(INT)) {
        reportTypeError(type, "Scalar set or integer expected");
    } else if (!type.is(RANGE)) {
        reportTypeError(type, "Range expected");
    }
    return stat.body->accept(*this);
}

int32_t TypeChecker::visitWhileStatement(WhileStatement& stat)
{
    if (!stat.condition.empty() && typeCheckExpression(stat.condition)) {
        checkCondition(stat.condition);
    }
    return stat.body->accept(*this);
}

int32_t TypeChecker::visitDoWhileStatement(DoWhileStatement& stat)
{
    if (!stat.condition.empty() && typeCheckExpression(stat.condition)) {
        checkCondition(stat.condition);
    }
    return stat.body->accept(*this);
}

int32_t TypeChecker::visitIfStatement(IfStatement& stat)
{
    if (!stat.condition.empty() && typeCheckExpression(stat.condition)) {
        checkCondition(stat.condition);
    }
    int32_t result = stat.thenBranch->accept(*this);
    if (stat.elseBranch) {
        result = stat.elseBranch->accept(*this);
    }
    return result;
}

int32_t TypeChecker::visitReturnStatement(ReturnStatement& stat)
{
    if (stat.value.empty()) {
        return 0;
    }
    typeCheckExpression(stat.value);
    if (activeFunction != nullptr) {
        checkArgument(activeFunction->uid.getType()[0], stat.value);
    }
    return 0;
}

int32_t TypeChecker::visitBlockStatement(BlockStatement& stat)
{
    // The first symbols of a function body's frame are its parameters.
    const bool isBody = activeFunction != nullptr && activeFunction->body.get() == &stat;
    const uint32_t parameters = isBody ? parameterCount(*activeFunction) : 0;
    const frame_t& frame = stat.frame;
    const uint32_t size = frame == frame_t() ? 0 : frame.getSize();
    for (uint32_t i = 0; i < size; i++) {
        symbol_t symbol = frame[i];
        type_t type = symbol.getType();
        checkDeclaredType(type, false);
        if (i < parameters) {
            checkParameterPassing(type);
        }
        // Parameters and type names carry no record; locals a variable_t.
        if (i < parameters || symbol.getData() == nullptr || type.getKind() == TYPEDEF) {
            continue;
        }
        variable_t* variable = static_cast<variable_t*>(symbol.getData());
        expression_t initialiser = variable->expr;
        if (initialiser.empty() || !typeCheckExpression(initialiser)) {
            continue;
        }
        if (!isFreeOfSideEffects(initialiser)) {
            reportError(initialiser, "Initialiser must not have side effects");
            continue;
        }
        variable->expr = normaliseInitialiser(type, initialiser);
    }
    int32_t result = 0;
    for (std::unique_ptr<Statement>& statement : stat) {
        result = statement->accept(*this);
    }
    return result;
}

}  // namespace ZEVO
