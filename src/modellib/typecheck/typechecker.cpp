// The checker's construction, its two collectors and its reporting.
#include "modellib/typecheck/typechecker.h"

namespace ZEVO {

namespace {

// Adds the parameters of `instance` whose type `keep` accepts.
template <typename Keep>
void collectParameters(const instance_t& instance, std::set<symbol_t>& symbols, Keep keep)
{
    const frame_t& parameters = instance.parameters;
    for (uint32_t i = 0; i < parameters.getSize(); ++i) {
        symbol_t parameter = parameters[i];
        if (keep(parameter.getType())) {
            symbols.insert(parameter);
        }
    }
}

}  // namespace

void PersistentVariables::visitVariable(variable_t& variable)
{
    if (!isConstantType(variable.uid.getType())) {
        symbols.insert(variable.uid);
    }
}

void PersistentVariables::visitInstance(instance_t& instance)
{
    // A reference, even a constant one, names a place that can change.
    collectParameters(instance, symbols,
                      [](const type_t& type) { return type.is(REF) || !isConstantType(type); });
}

void CompileTimeComputableValues::visitVariable(variable_t& variable)
{
    if (isConstantType(variable.uid.getType())) {
        symbols.insert(variable.uid);
    }
}

void CompileTimeComputableValues::visitInstance(instance_t& instance)
{
    collectParameters(instance, symbols,
                      [](const type_t& type) { return !type.is(REF) && isConstantType(type); });
}

TypeChecker::TypeChecker(TimedAutomataSystem* system) : system(system), activeFunction(nullptr)
{
    system->accept(persistentVariables);
    system->accept(compileTimeComputableValues);

    // These two get the expression check only; where they are run is the
    // compiler's business.
    typeCheckExpression(system->getBeforeUpdate());
    typeCheckExpression(system->getAfterUpdate());
    activeFunction = nullptr;
}

TypeChecker::~TypeChecker() = default;

void TypeChecker::reportWarning(const expression_t& expr, const std::string& message)
{
    system->addWarning(expr.getPosition(), message);
}

void TypeChecker::reportError(const expression_t& expr, const std::string& message)
{
    system->addError(expr.getPosition(), message);
}

void TypeChecker::reportError(const type_t& type, const std::string& message)
{
    system->addError(type.getPosition(), message);
}

bool TypeChecker::isKnownAtCompileTime(const expression_t& expr) const
{
    std::set<symbol_t> reads;
    expr.collectDependencies(reads);
    for (const symbol_t& symbol : reads) {
        if (symbol.getType().is(FUNCTION)) {
            continue;
        }
        if (!compileTimeComputableValues.contains(symbol)) {
            return false;
        }
    }
    return true;
}

}  // namespace ZEVO
