// The system builder's state, types, declarations and function bodies.
#include "modellib/readers/system_builder.h"

#include <algorithm>
#include <cassert>
#include <deque>
#include <map>

namespace ZEVO {
namespace {
// Whether the scope that `function` opened at `depth` of the frame
// stack is still there. Only the end of the function removes it, or
// the clean-up after a text that gave up inside the function; in the
// second case the function is still current but no longer open.
bool scopeStillOpen(const std::deque<frame_t>& frames, size_t depth, const function_t& function)
{
    return depth < frames.size() && frames[depth] == function.body->frame;
}
}

SystemBuilder::SystemBuilder(TimedAutomataSystem* system)
    : ExpressionBuilder(system), currentChanPriority(0), currentProcPriority(0),
      params(frame_t::createFrame()), currentFun(nullptr), currentEdge(nullptr),
      functionFrameDepth(0), edgeFailed(false)
{
    currentTemplate = nullptr;
}

SystemBuilder::~SystemBuilder()
{
    // Blocks still open below a function's body belong to no one yet;
    // the body itself belongs to its function record.
    for (size_t i = 1; i < blocks.size(); ++i) {
        delete blocks[i];
    }
}

// Predicates and collectors

declarations_t& SystemBuilder::getCurrentDeclarations()
{
    if (currentTemplate != nullptr) {
        return *currentTemplate;
    }
    return system->getGlobals();
}

namespace {

// The answers for record nodes already judged. Records nest through shared
// type names, so that a type of a few levels of text can be a tree of
// billions of fields; each record node is judged once, which keeps the walks
// linear in the number of type nodes.
using RecordAnswers = std::map<type_t, bool>;

bool hasConstantPartOf(const type_t& type, RecordAnswers& records)
{
    switch (type.getKind()) {
    case CONSTANT: return true;
    case RECORD: {
        auto known = records.find(type);
        if (known != records.end()) {
            return known->second;
        }
        bool found = false;
        for (uint32_t i = 0; i < type.getSize() && !found; ++i) {
            found = hasConstantPartOf(type[i], records);
        }
        records.emplace(type, found);
        return found;
    }
    default: return !type.unknown() && type.getSize() > 0 && hasConstantPartOf(type[0], records);
    }
}

bool isPlainValueTypeOf(type_t type, RecordAnswers& records)
{
    type = type.strip();
    switch (type.getKind()) {
    case ARRAY:
        // A scalar-set index makes the array a symmetric structure, not a
        // plain value.
        return !type.getArraySize().is(SCALAR) && isPlainValueTypeOf(type.getFirstSub(), records);
    case RECORD: {
        auto known = records.find(type);
        if (known != records.end()) {
            return known->second;
        }
        bool plain = true;
        for (uint32_t i = 0; i < type.getSize() && plain; ++i) {
            plain = isPlainValueTypeOf(type[i], records);
        }
        records.emplace(type, plain);
        return plain;
    }
    default: return type.isIntegral();
    }
}

}  // namespace

bool SystemBuilder::hasConstantPart(type_t type)
{
    RecordAnswers records;
    return hasConstantPartOf(type, records);
}

bool SystemBuilder::isPlainValueType(type_t type)
{
    RecordAnswers records;
    return isPlainValueTypeOf(type, records);
}

void SystemBuilder::addDependencies(std::set<symbol_t>& symbols, expression_t expression)
{
    addDependencyClosure(symbols, expression);
}

void SystemBuilder::addRangeDependencies(std::set<symbol_t>& symbols, type_t type)
{
    // A node shared by several paths adds the same symbols on each: walk it
    // once.
    std::set<type_t> seen;
    std::vector<type_t> pending{type};
    while (!pending.empty()) {
        type_t next = pending.back();
        pending.pop_back();
        if (next.unknown() || !seen.insert(next).second) {
            continue;
        }
        if (next.getKind() == RANGE) {
            std::pair<expression_t, expression_t> bounds = next.getRange();
            addDependencies(symbols, bounds.first);
            addDependencies(symbols, bounds.second);
            pending.push_back(next[0]);
            continue;
        }
        // Last sub-type on top: the sub-types are taken in their order.
        for (uint32_t i = next.getSize(); i-- > 0;) {
            pending.push_back(next[i]);
        }
    }
}

// Types

void SystemBuilder::typeArrayOfSize(int n)
{
    // The index type is the integers 0 .. size - 1.
    expression_t size = popExpression();
    exprNar(0);
    expressions.push_back(size);
    exprNar(1);
    exprBinary(MINUS);
    typeBoundedInt(0);
    typeArrayOfType(n + 1);
}

void SystemBuilder::typeArrayOfType(int n)
{
    type_t index = popType();
    if (types.empty()) {
        types.push_back(popType());
    }
    // The text parser miscounts the index types of a declarator when one
    // of them is a structure with array fields (never a valid index, and
    // reported below); such a count must not reach outside the stack.
    const size_t depth = std::min(std::max(n, 1), static_cast<int>(types.size()));
    type_t& element = types[types.size() - depth];
    element = boundedType(type_t::createArray(element, index, here()));
    if (currentTemplate != nullptr) {
        addRangeDependencies(currentTemplate->restricted, index);
    }
    if (!((index.is(INT) || index.is(SCALAR)) && index.is(RANGE))) {
        handleError("Array must be defined over an integer range or a scalar set");
    }
}

void SystemBuilder::structField(const char* name)
{
    type_t type = popType();
    if (type.is(CONSTANT)) {
        handleError("Constant fields not allowed in struct");
    }
    fieldTypes.push_back(type);
    fieldNames.push_back(name);
    type_t base = type.stripArray();
    // A type too deep is reported already; its placeholder is no new fault.
    if (base.getKind() != RECORD && base.getKind() != SCALAR && !base.isIntegral() &&
        !isTooDeep(base)) {
        handleError("Invalid type in structure");
    }
}

void SystemBuilder::typeStruct(int prefix, int n)
{
    n = std::min(std::max(n, 0), static_cast<int>(fieldTypes.size()));
    std::vector<type_t> types_(fieldTypes.end() - n, fieldTypes.end());
    std::vector<std::string> names(fieldNames.end() - n, fieldNames.end());
    fieldTypes.resize(fieldTypes.size() - n);
    fieldNames.resize(fieldNames.size() - n);
    types.push_back(boundedType(applyPrefix(prefix, type_t::createRecord(types_, names, here()))));
}

// Declarations

void SystemBuilder::declTypeDef(const char* name)
{
    type_t type = type_t::createTypeDef(name, popType(), here());
    frames.back().addSymbol(name, type, nullptr);
}

void SystemBuilder::declVar(const char* name, bool hasInit)
{
    expression_t init;
    if (hasInit) {
        init = popExpression();
    }
    type_t type = popType();

    if (hasInit && !isPlainValueType(type)) {
        handleError("Cannot have initialiser");
    }
    if (!hasInit && hasConstantPart(type)) {
        handleError("Constants must have an initialiser");
    }
    // A later text's declarations are not locals of a function that an
    // earlier text left open.
    if (currentFun != nullptr && !scopeStillOpen(frames, functionFrameDepth, *currentFun)) {
        closeAbandonedFunction();
    }
    if (currentFun != nullptr) {
        if (!isPlainValueType(type)) {
            handleError("Type is not allowed in functions");
        }
        system->addVariableToFunction(currentFun, frames.back(), type, name, init);
    } else {
        system->addVariable(getCurrentDeclarations(), type, name, init);
    }
}

void SystemBuilder::declFieldInit(const char* name)
{
    const expression_t& top = topExpression();
    top.setType(type_t::createLabel(top.getType(), name, here()));
}

void SystemBuilder::declInitialieserList(int n)
{
    std::vector<expression_t> elements = popExpressions(static_cast<uint32_t>(std::max(n, 0)));

    // Every element arrives labelled by declFieldInit with its field name;
    // the labels become the list's record type and leave the elements.
    // An element that a text in error left unlabelled is positional.
    std::vector<type_t> fields;
    std::vector<std::string> names;
    for (expression_t& element : elements) {
        type_t labelled = element.getType();
        if (labelled.getKind() != LABEL) {
            fields.push_back(labelled);
            names.emplace_back();
            continue;
        }
        fields.push_back(labelled[0]);
        names.push_back(labelled.getLabel(0));
        element.setType(labelled[0]);
    }
    type_t listType = type_t::createRecord(fields, names, here());
    expressions.push_back(bounded(expression_t::createNary(LIST, elements, here(), listType)));
}

void SystemBuilder::declProgress(bool hasGuard)
{
    expression_t measure = popExpression();
    expression_t guard;
    if (hasGuard) {
        guard = popExpression();
    }
    system->addProgressMeasure(getCurrentDeclarations(), guard, measure);
}

void SystemBuilder::declParameter(const char* name, bool reference)
{
    type_t type = popType();
    if (reference) {
        type = type_t::createPrefix(type, REF, position_t());
    }
    params.addSymbol(name, type, nullptr);
}

void SystemBuilder::declFuncBegin(const char* name)
{
    closeAbandonedFunction();
    type_t result = popType();
    std::vector<type_t> parameterTypes;
    std::vector<std::string> parameterNames;
    for (uint32_t i = 0; i < params.getSize(); ++i) {
        symbol_t parameter = params[i];
        parameterTypes.push_back(parameter.getType());
        parameterNames.push_back(parameter.getName());
    }
    type_t type = type_t::createFunction(result, parameterTypes, parameterNames, here());

    function_t* function = nullptr;
    if (!getCurrentDeclarations().addFunction(type, name, function)) {
        handleError("Duplicate definition");
    }
    currentFun = function;

    functionFrameDepth = frames.size();
    frame_t frame = frame_t::createSubFrame(frames.back());
    frame.addFrame(params);
    pushFrame(frame);
    params = frame_t::createFrame();

    currentFun->body.reset(new BlockStatement(frame));
    blocks.push_back(currentFun->body.get());
}

void SystemBuilder::closeAbandonedFunction()
{
    if (currentFun == nullptr) {
        return;
    }
    // The function keeps what was read of it; its inner blocks belong to
    // no one and go.
    for (size_t i = 1; i < blocks.size(); ++i) {
        delete blocks[i];
    }
    blocks.clear();
    currentFun = nullptr;
}

void SystemBuilder::declFuncEnd()
{
    assert(currentFun != nullptr && !blocks.empty());
    // Blocks that an error left open are dropped with their statements.
    while (blocks.size() >= 2) {
        delete blocks.back();
        blocks.pop_back();
    }
    type_t result = currentFun->uid.getType()[0];
    if (!result.is(VOID_TYPE) && !currentFun->body->returns()) {
        handleError("Return statement expected");
    }
    blocks.pop_back();
    // Also the frames of the dropped blocks go: later declarations must
    // land in the scope that was current before the function.
    while (frames.size() > functionFrameDepth) {
        popFrame();
    }
    currentFun = nullptr;
}

// Function bodies

void SystemBuilder::append(Statement* statement)
{
    // Outside any function (a text in error may close one early) the
    // statement belongs nowhere.
    if (blocks.empty()) {
        delete statement;
        return;
    }
    blocks.back()->push(statement);
}

Statement* SystemBuilder::takeLast()
{
    // Recovering from a syntax error, the parser may drop a block it had
    // opened and then close the enclosing one: the blocks here are then
    // one level off, and the statement asked for may be missing. The
    // model has its syntax error; an empty statement stands in.
    if (blocks.empty() || blocks.back()->statements.empty()) {
        return new EmptyStatement();
    }
    return blocks.back()->pop();
}

void SystemBuilder::blockBegin()
{
    frame_t frame = frame_t::createSubFrame(frames.back());
    pushFrame(frame);
    // Outside any function body the block would belong to no one: only
    // its scope is kept, for blockEnd to close.
    if (!blocks.empty()) {
        blocks.push_back(new BlockStatement(frame));
    }
}

void SystemBuilder::blockEnd()
{
    popFrame();
    if (blocks.size() < 2) {
        return;
    }
    BlockStatement* block = blocks.back();
    blocks.pop_back();
    blocks.back()->push(block);
}

void SystemBuilder::emptyStatement() { append(new EmptyStatement()); }

void SystemBuilder::forBegin() {}

void SystemBuilder::forEnd()
{
    Statement* body = takeLast();
    std::vector<expression_t> parts = popExpressions(3);
    append(new ForStatement(parts[0], parts[1], parts[2], body));
}

void SystemBuilder::iterationBegin(const char* name)
{
    type_t type = popType();
    if (!type.is(CONSTANT)) {
        type = type_t::createPrefix(type, CONSTANT, position_t());
    }
    frame_t frame = frame_t::createSubFrame(frames.back());
    pushFrame(frame);
    variable_t* variable =
        system->addVariableToFunction(currentFun, frame, type, name, expression_t());
    // The body is not read yet: an empty statement holds its place until
    // iterationEnd, so that an iteration an error left open has a body.
    append(new IterationStatement(variable->uid, frame, new EmptyStatement()));
}

void SystemBuilder::iterationEnd(const char*)
{
    Statement* body = takeLast();
    BlockStatement* block = blocks.back();
    IterationStatement* iteration =
        block->statements.empty() ? nullptr : dynamic_cast<IterationStatement*>(block->back());
    if (iteration != nullptr) {
        iteration->body.reset(body);
    } else {
        // Blocks one level off after a syntax error (see takeLast): the
        // body stays where it was.
        block->push(body);
    }
    popFrame();
}

void SystemBuilder::whileBegin() {}

void SystemBuilder::whileEnd()
{
    Statement* body = takeLast();
    append(new WhileStatement(popExpression(), body));
}

void SystemBuilder::doWhileBegin() {}

void SystemBuilder::doWhileEnd()
{
    Statement* body = takeLast();
    append(new DoWhileStatement(body, popExpression()));
}

void SystemBuilder::ifBegin() {}

void SystemBuilder::ifElse() {}

void SystemBuilder::ifEnd(bool hasElse)
{
    Statement* elseBranch = hasElse ? takeLast() : nullptr;
    Statement* thenBranch = takeLast();
    append(new IfStatement(popExpression(), thenBranch, elseBranch));
}

void SystemBuilder::exprStatement() { append(new ExprStatement(popExpression())); }

void SystemBuilder::returnStatement(bool hasValue)
{
    if (currentFun == nullptr) {
        handleError("Cannot return outside of function declaration");
        if (hasValue) {
            popExpression();
        }
        return;
    }
    bool returnsVoid = currentFun->uid.getType()[0].is(VOID_TYPE);
    if (hasValue) {
        if (returnsVoid) {
            handleError("'return' with a value, in function returning void");
        }
        append(new ReturnStatement(popExpression()));
    } else {
        if (!returnsVoid) {
            handleError("`return' with no value, in function returning non-void");
        }
        append(new ReturnStatement());
    }
}

void SystemBuilder::exprCallBegin()
{
    ExpressionBuilder::exprCallBegin();
    // A call in a later text is no recursion of a function that an
    // earlier text left open.
    if (currentFun != nullptr && !scopeStillOpen(frames, functionFrameDepth, *currentFun)) {
        closeAbandonedFunction();
    }
    if (currentFun != nullptr && !expressions.empty() &&
        expressions.back().getSymbol() == currentFun->uid) {
        handleError("recursion is not allowed");
    }
}
}
