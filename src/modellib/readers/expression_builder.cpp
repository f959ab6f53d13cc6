/*
 * Implements the builder callbacks that the parser calls in postfix order. Each type or expression
 * operation pops its operands off `types` or `expressions` and pushes one node built at the
 * current span. `popExpression`, `popExpressions`, `topExpression` and `popType` substitute
 * placeholders when a stack runs short. Names are looked up through `frames`, whose bottom is the
 * global frame pushed by the constructor; quantifiers push and pop a sub-frame of their own.
 * Composite expression nodes pass through `bounded`, and type names through `boundedType`; both
 * share `boundTree`, which caps tree depth at maxDepth and keeps one placeholder per overlong
 * phrase.
 */
#include "modellib/readers/expression_builder.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include <boost/format.hpp>

#include "modellib/model/exceptions.h"

namespace ZEVO {
namespace {
// The range an int gets when the text writes no bounds.
constexpr int32_t defaultIntLower = -32767;
constexpr int32_t defaultIntUpper = 32767;

// Whether the user data of `symbol` is a variable record. Symbols
// carry records of several kinds; which one is told by the type:
// functions, locations, templates, instances and processes carry
// their own records, type names and parameters carry none.
bool carriesVariableRecord(const symbol_t& symbol)
{
    // A symbol without data has no record, whatever its type.
    if (symbol.getData() == nullptr) {
        return false;
    }
    // Arrays are judged by their element kind, so an array of processes is treated like a process.
    // Any other kind that has data is cast to variable_t by addDependencyClosure.
    switch (symbol.getType().stripArray().getKind()) {
    case FUNCTION:
    case LOCATION:
    case INSTANCE:
    case PROCESS:
    case PROCESSSET:
    case TYPEDEF: return false;
    default: return true;
    }
}
}

namespace {
// `made` while it is at most maxDepth deep. A tree over the last
// placeholder is that placeholder again, unreported; a deeper tree
// gets a new one from `refuse`, which reports it.
template <typename Tree, typename Refuse>
Tree boundTree(const Tree& made, Tree& placeholder, Refuse refuse)
{
    // Only the direct children of `made` are checked. If one of them is the current placeholder,
    // the whole tree collapses to that placeholder without a new report; "x + tooDeep" yields
    // tooDeep itself. Before any overflow the placeholder is still the default tree, and the first
    // test keeps that from matching.
    for (uint32_t i = 0; i < made.getSize(); ++i) {
        if (placeholder != Tree() && made[i] == placeholder) {
            return placeholder;
        }
    }
    // A tree within the limit is handed back unchanged.
    if (made.getDepth() <= ExpressionBuilder::maxDepth) {
        return made;
    }
    // The lambda reports the error and makes the new placeholder. Storing it here is what lets
    // later trees built over it collapse silently.
    placeholder = refuse();
    return placeholder;
}
}

void ExpressionBuilder::ExpressionStack::pop(uint32_t n)
{
    // Stops at an empty stack, so asking for more than are present removes them all without
    // failing.
    while (n-- > 0 && !empty()) {
        pop_back();
    }
}

ExpressionBuilder::ExpressionBuilder(TimedAutomataSystem* system)
    : system(system), currentTemplate(nullptr), scalarCount(0)
{
    // The global frame stays at the bottom; popFrame never removes it.
    frames.push_back(system->getGlobals().frame);
}

ExpressionBuilder::~ExpressionBuilder() = default;

void ExpressionBuilder::pushFrame(frame_t frame) { frames.push_back(frame); }

void ExpressionBuilder::popFrame()
{
    // A text in error can ask for more pops than pushes, and the bottom frame is kept.
    if (frames.size() > 1) {
        frames.pop_back();
    }
}

bool ExpressionBuilder::resolve(const std::string& name, symbol_t& symbol)
{
    // Only the innermost frame and its parents are searched.
    return frames.back().resolve(name, symbol);
}

expression_t ExpressionBuilder::makeConstant(int32_t value)
{
    return expression_t::createConstant(value, here());
}

type_t ExpressionBuilder::applyPrefix(int32_t prefix, type_t type)
{
    switch (prefix) {
    case PREFIX_CONST: return type_t::createPrefix(type, CONSTANT, here());
    case PREFIX_URGENT: return type_t::createPrefix(type, URGENT, here());
    case PREFIX_BROADCAST: return type_t::createPrefix(type, BROADCAST, here());
    // Urgent is applied first and broadcast wraps it, so the broadcast node is outermost.
    case PREFIX_URGENT_BROADCAST:
        return type_t::createPrefix(type_t::createPrefix(type, URGENT, here()), BROADCAST, here());
    case PREFIX_META: return type_t::createPrefix(type, META, here());
    default: return type;
    }
}

expression_t ExpressionBuilder::placeholder() const
{
    // Same value and type as exprFalse, so a missing operand reads as false.
    expression_t constant = expression_t::createConstant(0, here());
    constant.setType(type_t::createPrimitive(BOOL, position_t()));
    return constant;
}

expression_t ExpressionBuilder::bounded(expression_t made)
{
    // The lambda runs only when the depth is exceeded, so a tree within the limit costs no error.
    return boundTree(made, tooDeep, [&] {
        handleError("Expression nested too deeply");
        return placeholder();
    });
}

type_t ExpressionBuilder::boundedType(type_t made)
{
    return boundTree(made, tooDeepType, [&] {
        handleError("Type nested too deeply");
        return type_t::createPrimitive(VOID_TYPE, position_t());
    });
}

bool ExpressionBuilder::isTooDeep(const type_t& type) const
{
    // A default type that is still unknown means no type has overflowed yet, so nothing matches
    // it.
    return !tooDeepType.unknown() && type == tooDeepType;
}

bool ExpressionBuilder::isTooDeep(const expression_t& expression) const
{
    // An empty tooDeep means no expression has overflowed yet.
    return !tooDeep.empty() && expression == tooDeep;
}

expression_t ExpressionBuilder::popExpression()
{
    // A short stack gives a placeholder and reports nothing; the reader reports the syntax error.
    if (expressions.empty()) {
        return placeholder();
    }
    expression_t top = std::move(expressions.back());
    expressions.pop_back();
    return top;
}

std::vector<expression_t> ExpressionBuilder::popExpressions(uint32_t n)
{
    // The result always holds n entries, deepest first, with placeholders standing for the missing
    // deepest ones. Example: n = 3 with one expression present gives present = 1, so two
    // placeholders come first and the stacked expression goes last.
    const size_t present = std::min(static_cast<size_t>(n), expressions.size());
    std::vector<expression_t> taken;
    taken.reserve(n);
    while (taken.size() < n - present) {
        taken.push_back(placeholder());
    }
    // Copies the `present` top entries in stack order before they are popped.
    taken.insert(taken.end(), expressions.end() - present, expressions.end());
    expressions.pop(static_cast<uint32_t>(present));
    return taken;
}

expression_t& ExpressionBuilder::topExpression()
{
    // Pushes a placeholder so the returned reference is valid; the stack grows by one in that
    // case.
    if (expressions.empty()) {
        expressions.push_back(placeholder());
    }
    return expressions.back();
}

type_t ExpressionBuilder::popType()
{
    // An empty type stack yields the void type at the default position.
    if (types.empty()) {
        return type_t::createPrimitive(VOID_TYPE, position_t());
    }
    type_t top = std::move(types.back());
    types.pop_back();
    return top;
}

void ExpressionBuilder::wrapTop(kind_t kind, type_t type)
{
    expression_t& top = topExpression();
    // The top is replaced in place; bounded may turn it into the tooDeep placeholder.
    top = bounded(expression_t::createUnary(kind, top, here(), type));
}

void ExpressionBuilder::addDependencyClosure(std::set<symbol_t>& target, expression_t expression)
{
    std::set<symbol_t> work;
    // The work set starts with the symbols the expression reads directly.
    expression.collectDependencies(work);
    while (!work.empty()) {
        symbol_t symbol = *work.begin();
        work.erase(work.begin());
        // insert(...).second is true only the first time a symbol reaches `target`, so each
        // initialiser is followed at most once and cyclic initialisers still end the walk.
        if (target.insert(symbol).second && carriesVariableRecord(symbol)) {
            static_cast<variable_t*>(symbol.getData())->expr.collectDependencies(work);
        }
    }
}

// Positions and diagnostics

void ExpressionBuilder::addPosition(uint32_t position, int offset, int line, std::string path)
{
    system->addPosition(position, offset, line, path);
}

uint32_t& ExpressionBuilder::runningPosition() { return system->runningPosition(); }

void ExpressionBuilder::handleError(std::string message)
{
    // Every diagnostic lands at the span of the current position.
    system->addError(position.start, position.end, message);
}

void ExpressionBuilder::handleWarning(std::string message)
{
    system->addWarning(position.start, position.end, message);
}

bool ExpressionBuilder::isType(const char* name)
{
    symbol_t symbol;
    return resolve(name, symbol) && symbol.getType().getKind() == TYPEDEF;
}

bool ExpressionBuilder::isLocation(const char* name)
{
    symbol_t symbol;
    return resolve(name, symbol) && symbol.getType().is(LOCATION);
}

// Types

void ExpressionBuilder::typeDuplicate()
{
    // On an empty stack both copies are the void placeholder.
    type_t top = popType();
    types.push_back(top);
    types.push_back(top);
}

void ExpressionBuilder::typePop() { popType(); }

void ExpressionBuilder::typeBool(int prefix)
{
    types.push_back(applyPrefix(prefix, type_t::createPrimitive(BOOL, here())));
}

void ExpressionBuilder::typeInt(int prefix)
{
    type_t type = type_t::createPrimitive(INT, here());
    // A constant int stays a plain int: its value is its range.
    if (prefix != PREFIX_CONST) {
        // A non-constant int is bounded from -32767 to 32767.
        type = type_t::createRange(type, makeConstant(defaultIntLower),
                                   makeConstant(defaultIntUpper), here());
    }
    types.push_back(applyPrefix(prefix, type));
}

void ExpressionBuilder::typeBoundedInt(int prefix)
{
    // The upper bound was pushed last, so it is on top and the lower bound lies beneath it.
    expression_t upper = popExpression();
    expression_t lower = popExpression();
    type_t type = type_t::createRange(type_t::createPrimitive(INT, here()), lower, upper, here());
    types.push_back(applyPrefix(prefix, type));
}

void ExpressionBuilder::typeChannel(int prefix)
{
    types.push_back(applyPrefix(prefix, type_t::createPrimitive(CHANNEL, here())));
}

void ExpressionBuilder::typeClock() { types.push_back(type_t::createPrimitive(CLOCK, here())); }

void ExpressionBuilder::typeVoid() { types.push_back(type_t::createPrimitive(VOID_TYPE, here())); }

void ExpressionBuilder::typeScalar(int prefix)
{
    // The set of size n is the range 0 .. n - 1, the bound kept unfolded.
    exprNar(1);
    exprBinary(MINUS);
    expression_t upper = popExpression();
    expression_t lower = makeConstant(0);

    type_t type =
        type_t::createRange(type_t::createPrimitive(SCALAR, here()), lower, upper, here());
    type = applyPrefix(prefix, type);
    // The labels make every scalar set a type of its own.
    type = type_t::createLabel(type, boost::str(boost::format("#scalarset%1%") % scalarCount++),
                               here());
    if (currentTemplate != nullptr) {
        // The "template::" label is the prefix that exprDot renames to "process::" when a process
        // member is read.
        type = type_t::createLabel(type, currentTemplate->uid.getName() + "::", here());
        // Records in the template's restricted set every symbol the size depends on, through
        // variable initialisers.
        addDependencyClosure(currentTemplate->restricted, upper);
    }
    types.push_back(type);
}

void ExpressionBuilder::typeName(int prefix, const char* name)
{
    symbol_t symbol;
    if (!resolve(name, symbol) || symbol.getType().getKind() != TYPEDEF) {
        // The void type is pushed before throwing so the type stack stays balanced.
        types.push_back(type_t::createPrimitive(VOID_TYPE, position_t()));
        throw TypeException("Identifier is undeclared or not a type name");
    }
    // Sub-type 0 of a type name's symbol is the type it defines; the label keeps its name, and
    // boundedType catches long chains of names.
    type_t defined = symbol.getType()[0];
    types.push_back(
        boundedType(applyPrefix(prefix, type_t::createLabel(defined, symbol.getName(), here()))));
}

// Expressions

void ExpressionBuilder::exprFalse()
{
    expression_t constant = makeConstant(0);
    constant.setType(type_t::createPrimitive(BOOL, position_t()));
    expressions.push_back(constant);
}

void ExpressionBuilder::exprTrue()
{
    expression_t constant = makeConstant(1);
    constant.setType(type_t::createPrimitive(BOOL, position_t()));
    expressions.push_back(constant);
}

void ExpressionBuilder::exprId(const char* name)
{
    symbol_t symbol;
    if (!resolve(name, symbol)) {
        // The placeholder keeps the stack balanced for the phrase around.
        exprFalse();
        // Under the older and current syntaxes deadlock is no keyword, and the scanner hands it
        // over with a leading underscore.
        if (std::strcmp(name, "_deadlock") == 0) {
            // The scanner's name for the word deadlock outside properties.
            throw TypeException("The deadlock predicate can only be used in properties");
        }
        throw TypeException(boost::format("Unknown identifier: %1%") % name);
    }
    expressions.push_back(expression_t::createIdentifier(symbol, here()));
}

void ExpressionBuilder::exprNar(int value) { expressions.push_back(makeConstant(value)); }

// Nothing is done here; the callee and its arguments simply accumulate on the stack until
// exprCallEnd.
void ExpressionBuilder::exprCallBegin() {}

expression_t ExpressionBuilder::selectProcess(std::vector<expression_t>& arguments)
{
    expression_t callee = arguments[0];
    type_t calleeType = callee.getType();
    size_t count = arguments.size() - 1;
    // A wrong count is reported, but selection still goes on with as many arguments as fit.
    if (count != calleeType.getSize()) {
        handleError("Wrong number of arguments");
    }

    // The set is an array of processes over its free parameters, the
    // outermost array indexed by the first of them.
    instance_t* instance = static_cast<instance_t*>(callee.getSymbol().getData());
    assert(instance != nullptr);
    const int32_t unbound = instance->unbound;
    type_t type = type_t::createProcess(instance->templ->frame, position_t());
    // Wraps from the innermost level outward. With unbound = 2 the process type is first wrapped
    // over parameter 1 and then over parameter 0, so parameter 0 indexes the outermost level.
    for (int32_t i = 0; i < unbound; ++i) {
        type = type_t::createArray(type, instance->parameters[unbound - 1 - i].getType(),
                                   position_t());
    }
    callee.setType(type);

    // One subscript level per free parameter at most: surplus arguments
    // have no array level left to index.
    size_t levels = std::min(count, static_cast<size_t>(std::max(unbound, 0)));
    expression_t result = callee;
    for (size_t i = 0; i < levels; ++i) {
        // Each step peels one array level, so every ARRAY node carries the type still left to
        // index.
        type = type.getFirstSub();
        result = expression_t::createBinary(ARRAY, result, arguments[i + 1], here(), type);
    }
    return result;
}

void ExpressionBuilder::exprCallEnd(int count)
{
    // A negative count is treated as zero arguments.
    const uint32_t n = static_cast<uint32_t>(std::max(count, 0));
    // Pops the callee with its arguments; popExpressions always returns n + 1 entries, so
    // arguments[0] exists.
    std::vector<expression_t> arguments = popExpressions(n + 1);
    // An overlong callee stays the placeholder alone, and its arguments are dropped without
    // another error.
    if (isTooDeep(arguments[0])) {
        expressions.push_back(tooDeep);
        return;
    }

    type_t calleeType = arguments[0].getType();
    expression_t result;
    switch (calleeType.getKind()) {
    case PROCESSSET: result = selectProcess(arguments); break;
    case FUNCTION:
        // Its sub-types are the result type and one per parameter.
        if (n + 1 != calleeType.getSize()) {
            handleError("Wrong number of arguments");
        }
        // The node holds the callee followed by the arguments and has the function's result type.
        result = expression_t::createNary(FUNCALL, arguments, here(), calleeType[0]);
        break;
    default:
        handleError("Function expected");
        // A callee that is not callable is replaced by the int constant 0.
        result = makeConstant(0);
        break;
    }
    expressions.push_back(bounded(result));
}

void ExpressionBuilder::exprArray()
{
    expression_t index = popExpression();
    expression_t array = popExpression();
    type_t arrayType = array.getType();
    // A non-array operand gets the default element type, and no error is raised here.
    type_t element = arrayType.is(ARRAY) ? arrayType.getFirstSub() : type_t();
    expressions.push_back(
        bounded(expression_t::createBinary(ARRAY, array, index, here(), element)));
}

// Post-increment and post-decrement nodes are left untyped; the pre forms take the operand's type.
void ExpressionBuilder::exprPostIncrement() { wrapTop(POSTINCREMENT, type_t()); }

void ExpressionBuilder::exprPreIncrement() { wrapTop(PREINCREMENT, topExpression().getType()); }

void ExpressionBuilder::exprPostDecrement() { wrapTop(POSTDECREMENT, type_t()); }

void ExpressionBuilder::exprPreDecrement() { wrapTop(PREDECREMENT, topExpression().getType()); }

void ExpressionBuilder::exprAssignment(int kind)
{
    expression_t right = popExpression();
    expression_t left = popExpression();
    // The node takes the left operand's type; `kind` is the operator code cast to kind_t.
    expressions.push_back(bounded(expression_t::createBinary(static_cast<kind_t>(kind), left, right,
                                                             here(), left.getType())));
}

void ExpressionBuilder::exprUnary(int kind)
{
    switch (kind) {
    // Unary plus leaves the operand unchanged. MINUS arrives with the binary code and is mapped to
    // UNARY_MINUS.
    case PLUS: break;
    case MINUS: wrapTop(UNARY_MINUS, type_t()); break;
    default: wrapTop(static_cast<kind_t>(kind), type_t()); break;
    }
}

void ExpressionBuilder::exprBinary(int kind)
{
    expression_t right = popExpression();
    expression_t left = popExpression();
    // Binary nodes are built without a type.
    expressions.push_back(bounded(
        expression_t::createBinary(static_cast<kind_t>(kind), left, right, here(), type_t())));
}

void ExpressionBuilder::exprInlineIf()
{
    expression_t otherwise = popExpression();
    expression_t then = popExpression();
    expression_t condition = popExpression();
    // Operands come off in reverse order, and the node takes the type of the then-branch.
    expressions.push_back(bounded(
        expression_t::createTernary(INLINEIF, condition, then, otherwise, here(), then.getType())));
}

void ExpressionBuilder::exprComma()
{
    expression_t right = popExpression();
    expression_t left = popExpression();
    // A comma node has the type of its right operand.
    expressions.push_back(
        bounded(expression_t::createBinary(COMMA, left, right, here(), right.getType())));
}

void ExpressionBuilder::exprDot(const char* name)
{
    // This is a copy. On an error the original stays on top, and the stack keeps one entry.
    expression_t operand = topExpression();
    // An overlong operand stays the placeholder without a member lookup or a report.
    if (isTooDeep(operand)) {
        return;
    }
    type_t type = operand.getType();

    if (type.is(RECORD)) {
        int32_t index = type.getRecordIndex(name);
        // -1 means no such member; the operand is left on top unchanged.
        if (index == -1) {
            reportError("%s has no member named %s", operand.toString(true).c_str(), name);
            return;
        }
        // The top is replaced in place by the member selection.
        expressions.back() =
            bounded(expression_t::createDot(operand, index, here(), type.getSub(index)));
    } else if (type.is(PROCESS)) {
        int32_t index = type.getRecordIndex(name);
        if (index == -1) {
            reportError("%s has no member named %s", operand.toString(true).c_str(), name);
            return;
        }
        type_t member = type.getSub(index);
        if (member.is(LOCATION)) {
            // Selecting a location tests whether the process is in it.
            expressions.back() = bounded(expression_t::createDot(
                operand, index, here(), type_t::createPrimitive(BOOL, position_t())));
            return;
        }
        // The member's type as seen from this process: its own scalar
        // sets instead of the template's, its arguments for the
        // template's parameters.
        symbol_t process = operand.getSymbol();
        const instance_t* record = static_cast<const instance_t*>(process.getData());
        assert(record != nullptr);
        // Swaps the template's scalar-set label prefix, set in typeScalar, for the process's, then
        // substitutes each mapping pair in turn.
        member = member.rename(record->templ->uid.getName() + "::", process.getName() + "::");
        for (const auto& binding : record->mapping) {
            member = member.subst(binding.first, binding.second);
        }
        expressions.back() = bounded(expression_t::createDot(operand, index, here(), member));
    } else {
        // The operand stays on top, so the stack remains balanced after the error.
        reportError("%s is not a structure", operand.toString(true).c_str());
    }
}

void ExpressionBuilder::exprDeadlock()
{
    expressions.push_back(expression_t::createDeadlock(here()));
}

void ExpressionBuilder::quantifierBegin(const char* name)
{
    // The range type comes off the type stack, or is void when that stack is empty.
    type_t type = popType();
    // The bound variable is a constant.
    if (!type.is(CONSTANT)) {
        type = type_t::createPrefix(type, CONSTANT, position_t());
    }
    // The sub-frame holds only the bound variable and is pushed even when the type check below
    // fails, so quantifierEnd finds it.
    frame_t frame = frame_t::createSubFrame(frames.back());
    frame.addSymbol(name, type, nullptr);
    frames.push_back(frame);
    if (!type.is(INT) && !type.is(SCALAR)) {
        handleError("Quantifier must range over integer or scalar set");
    }
}

void ExpressionBuilder::quantifierEnd(kind_t kind)
{
    // The quantifier's frame is on top unless its beginning failed; the
    // global frame at the bottom is never taken for it.
    const bool own = frames.size() > 1 && frames.back().getSize() > 0;
    expression_t variable =
        expression_t::createIdentifier(own ? frames.back()[0] : symbol_t(), here());
    expression_t& body = topExpression();
    // The body is replaced in place by kind(variable, body).
    body = bounded(expression_t::createBinary(kind, variable, body, here(), type_t()));
    popFrame();
}

void ExpressionBuilder::exprForAllBegin(const char* name) { quantifierBegin(name); }

// The name is unused; the variable is taken from the quantifier's frame.
void ExpressionBuilder::exprForAllEnd(const char*) { quantifierEnd(FORALL); }

void ExpressionBuilder::exprExistsBegin(const char* name) { quantifierBegin(name); }

void ExpressionBuilder::exprExistsEnd(const char*) { quantifierEnd(EXISTS); }

// Drops the top expression; an empty stack is left as it is.
void ExpressionBuilder::exprDiscard() { expressions.pop(1); }
}
