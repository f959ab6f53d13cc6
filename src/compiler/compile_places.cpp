// The expression compiler: identifiers, elements, fields, assignments,
// increments, the inline if, the comma and function calls.
#include <limits>
#include <vector>

#include "compiler/compiler.h"
#include "states/errors.h"

using ZEVO::expression_t;
using ZEVO::type_t;

namespace {

// The instruction of a compound assignment of kind 43 to 50.
int32_t compoundInstruction(int32_t kind)
{
    switch (kind) {
    case ZEVO::ASSDIV: return Program::DIV;
    case ZEVO::ASSMOD: return Program::MOD;
    case ZEVO::ASSMULT: return Program::MULT;
    case ZEVO::ASSAND: return Program::BAND;
    case ZEVO::ASSOR: return Program::BOR;
    case ZEVO::ASSXOR: return Program::BXOR;
    case ZEVO::ASSLSHIFT: return Program::BLSH;
    // ASSRSHIFT, and any kind not listed above, maps to BRSH.
    default: return Program::BRSH;
    }
}

// Whether the expression calls a function anywhere inside it.
bool containsCall(const expression_t& e)
{
    if (e.empty()) {
        return false;
    }
    if (e.getKind() == ZEVO::FUNCALL) {
        return true;
    }
    for (uint32_t i = 0; i < e.getSize(); ++i) {
        if (containsCall(e[i])) {
            return true;
        }
    }
    return false;
}

}  // namespace

// handled starts true and is cleared only by the default case, so a null result with handled set
// means a value was left, not that e was unknown.
Symbol* Compiler::compilePlace(const expression_t& e, bool& handled)
{
    handled = true;
    int32_t kind = e.getKind();
    switch (kind) {
    case ZEVO::IDENTIFIER: return compileIdentifier(e);
    case ZEVO::ARRAY: {
        Symbol* array = compileReference(e[0]);
        // The element entry is the array entry's first child; without one the place is not an
        // array.
        Symbol* element = array->getFirstChild();
        if (element == nullptr) {
            throw Bug("Expression does not evaluate to a reference");
        }
        compileValue(e[1]);
        // The index is shifted to start at 0 and ARRAY gets the element count and element size;
        // e.g. for bounds 3 and 7, index 5 becomes 2 and the count is 7 - 3 + 1 = 5, with wrapping
        // arithmetic so extreme bounds do not overflow.
        emit(e, Program::PUSH, wrappingNegate(array->lower));
        emit(e, Program::PLUS);
        emit(e, Program::ARRAY,
             wrappingAdd(wrappingAdd(array->upper, wrappingNegate(array->lower)), 1),
             static_cast<int32_t>(element->size));
        return element;
    }
    case ZEVO::DOT: {
        Symbol* record = compileReference(e[0]);
        Symbol* field = record->findByIndex(e.getIndex());
        if (field == nullptr) {
            throw Bug("Cannot build expression");
        }
        emit(e, Program::PUSH, static_cast<int32_t>(field->offset));
        emit(e, Program::PLUS);
        // A reference field holds an address: LOAD replaces the field's address by it, and the
        // referred entry describes the place from then on.
        if (field->reference) {
            emit(e, Program::LOAD);
            field = field->getFirstChild();
        }
        return field;
    }
    case ZEVO::ASSIGN: return compileAssignment(e);
    case ZEVO::ASSPLUS:
    case ZEVO::ASSMINUS: {
        // INCREMENT takes the address and the delta, which -= negates, e.g. x -= 2 adds -2; the
        // target is returned, so the result is a place.
        Symbol* target = compileReference(e[0]);
        compileValue(e[1]);
        if (kind == ZEVO::ASSMINUS) {
            emit(e, Program::UMINUS);
        }
        emit(e, Program::INCREMENT);
        return target;
    }
    case ZEVO::ASSDIV:
    case ZEVO::ASSMOD:
    case ZEVO::ASSMULT:
    case ZEVO::ASSAND:
    case ZEVO::ASSOR:
    case ZEVO::ASSXOR:
    case ZEVO::ASSLSHIFT:
    case ZEVO::ASSRSHIFT: {
        Symbol* target = compileReference(e[0]);
        // The copied address serves the STORE after the old value is loaded and combined; for a
        // bool target the double NOT turns the result into 0 or 1, e.g. b |= 4 with b = 1 gives 5
        // and stores 1.
        emit(e, Program::COPY);
        emit(e, Program::LOAD);
        compileValue(e[1]);
        emit(e, compoundInstruction(kind));
        if (e[0].getType().is(ZEVO::BOOL)) {
            emit(e, Program::NOT);
            emit(e, Program::NOT);
        }
        emit(e, Program::STORE);
        return target;
    }
    case ZEVO::PREINCREMENT:
    case ZEVO::PREDECREMENT: {
        Symbol* target = compileReference(e[0]);
        // The new value is stored and the target returned, so ++x is a place holding the updated
        // value, e.g. 5 after x = 4.
        emit(e, Program::COPY);
        emit(e, Program::LOAD);
        emit(e, Program::PUSH, kind == ZEVO::PREINCREMENT ? 1 : -1);
        emit(e, Program::PLUS);
        emit(e, Program::STORE);
        return target;
    }
    case ZEVO::POSTINCREMENT:
    case ZEVO::POSTDECREMENT:
        // The old value stays under the address; the address is dropped
        // after the store.
        compileReference(e[0]);
        // For x = 4 the stack goes addr, then 4 addr, then 4 addr 5 after the second LOAD and
        // PLUS; STORE writes 5 and the POP leaves 4, a value, hence null.
        emit(e, Program::COPY);
        emit(e, Program::LOAD);
        emit(e, Program::SWAP);
        emit(e, Program::COPY);
        emit(e, Program::LOAD);
        emit(e, Program::PUSH, kind == ZEVO::POSTINCREMENT ? 1 : -1);
        emit(e, Program::PLUS);
        emit(e, Program::STORE);
        emit(e, Program::POP);
        return nullptr;
    case ZEVO::INLINEIF: return compileInlineIf(e);
    case ZEVO::COMMA:
        // The left result, value or address, is dropped; the right one is the result, place or
        // value.
        compileExpression(e[0]);
        emit(e, Program::POP);
        return compileExpression(e[1]);
    case ZEVO::FUNCALL: return compileCall(e);
    default: handled = false; return nullptr;
    }
}

Symbol* Compiler::compileIdentifier(const expression_t& e)
{
    Symbol* entry = scope ? scope->lookup(e.findSymbol()) : nullptr;
    if (entry == nullptr) {
        throw Bug("Cannot build expression");
    }
    // The entry's address is pushed; for a reference the loaded address replaces it and the
    // referred entry stands for the place, so callers see the target's layout.
    emit(e, Program::PUSH, static_cast<int32_t>(entry->getAddress()));
    if (entry->reference) {
        // The variable holds the address of the referred place.
        emit(e, Program::LOAD);
        entry = entry->getFirstChild();
    }
    return entry;
}

Symbol* Compiler::compileAssignment(const expression_t& e)
{
    Symbol* target = compileReference(e[0]);
    type_t type = e[0].getType();
    if (type.is(ZEVO::INT) || type.is(ZEVO::SCALAR) || type.is(ZEVO::CLOCK)) {
        compileValue(e[1]);
        emit(e, Program::STORE);
    } else if (type.is(ZEVO::BOOL)) {
        compileValue(e[1]);
        if (e.getType().is(ZEVO::BOOL)) {
            emit(e, Program::NOT);
            emit(e, Program::NOT);
        }
        emit(e, Program::STORE);
    } else if (type.is(ZEVO::RECORD) || type.is(ZEVO::ARRAY)) {
        // A source place is copied with ASSIGNN over the target's size; a source value, such as an
        // initialiser list pushed word by word, is stored with STOREN.
        Symbol* source = compileExpression(e[1]);
        emit(e, source != nullptr ? Program::ASSIGNN : Program::STOREN,
             static_cast<int32_t>(target->size));
    } else {
        throw Bug("Not supported");
    }
    // Returning the target makes an assignment a place, so its result can be assigned through or
    // passed by reference.
    return target;
}

Symbol* Compiler::compileInlineIf(const expression_t& e)
{
    compileValue(e[0]);
    int32_t toElse = program->label();
    emit(e, Program::JMPZ, 0);
    Symbol* first = compileExpression(e[1]);
    const ZEVO::position_t& at = e.getPosition();
    // Three words are reserved at the end of the then branch and filled only after the else
    // branch, since only then is it known whether a place must become a value.
    int32_t reserved = program->reserve(at.start, at.end, 3);
    // The condition's false jump lands after the reserved words, at the else branch.
    patch(toElse);
    Symbol* second = compileExpression(e[2]);
    if (first == nullptr && second != nullptr) {
        // A value and a place: the place's first variable is the value.
        emit(e, Program::LOAD);
    }
    int32_t end = program->label();
    // A place then a value: the reserved words become LOAD, JMP end, so both branches leave a
    // value; e.g. c ? x : 5 returns null.
    if (first != nullptr && second == nullptr) {
        program->setWord(reserved, Program::LOAD);
        program->setWord(reserved + 1, Program::JMP);
        program->setWord(reserved + 2, end);
        return nullptr;
    }
    // Otherwise the reserved words are JMP end and a NOP; with a value then a place the else side
    // was loaded above and first is null, so the result is a value too.
    program->setWord(reserved, Program::JMP);
    program->setWord(reserved + 1, end);
    program->setWord(reserved + 2, Program::NOP);
    return first;
}

Symbol* Compiler::compileCall(const expression_t& e)
{
    // The function's address (the variable holding its entry address) stays
    // on the stack until the call; the arguments are written into the
    // function's static parameters below it.
    Symbol* function = compileReference(e[0]);
    // The function entry's first child is the result; the following siblings are the parameters,
    // in order.
    Symbol* result = function->getFirstChild();
    if (result == nullptr) {
        throw Bug("Cannot build expression");
    }
    bool returnsValue = !result->type.is(ZEVO::VOID_TYPE);
    int32_t resultAddress = 0;
    if (returnsValue) {
        // Fresh result variables for this call site.
        resultAddress = static_cast<int32_t>(variables->size());
        allocateStatic("return ", result);
    }
    // Hands the result area's address to the function's return variable.
    auto writeReturnSlot = [&]() {
        if (returnsValue) {
            // The result area's address goes into the function's return variable; the POP drops
            // the address the STORE leaves.
            emit(e, Program::PUSH, function->returnVariable);
            emit(e, Program::PUSH, resultAddress);
            emit(e, Program::STORE);
            emit(e, Program::POP);
        }
    };
    uint32_t arguments = e.getSize();
    std::vector<Symbol*> parameters;
    Symbol* parameter = result->getNextSibling();
    bool nestedCall = false;
    for (uint32_t i = 1; i < arguments; ++i, parameter = parameter->getNextSibling()) {
        // More arguments than parameters reach Bug.
        if (parameter == nullptr) {
            throw Bug("Cannot build expression");
        }
        parameters.push_back(parameter);
        nestedCall = nestedCall || containsCall(e[i]);
    }
    if (nestedCall) {
        // An argument runs a function, which may be this one: the frame is
        // written only after every argument is evaluated.
        for (uint32_t i = 1; i < arguments; ++i) {
            pushArgument(e, e[i], parameters[i - 1]);
        }
        // Values are written in reverse because the last argument is on top; e.g. with two
        // arguments the stack holds v1 v2, so v2 goes to the second parameter first.
        for (uint32_t i = arguments - 1; i >= 1; --i) {
            writeArgument(e, parameters[i - 1]);
        }
        // The return slot is also written last, after any nested call has run.
        writeReturnSlot();
    } else {
        writeReturnSlot();
        for (uint32_t i = 1; i < arguments; ++i) {
            passArgument(e, e[i], parameters[i - 1]);
        }
    }
    emit(e, Program::CALL);
    if (!returnsValue) {
        // A void call pushes 0, so every call leaves one word, which the comma can pop.
        emit(e, Program::PUSH, 0);
        return nullptr;
    }
    emit(e, Program::PUSH, resultAddress);
    return result;
}

void Compiler::passArgument(const expression_t& call, const expression_t& argument,
                            Symbol* parameter)
{
    // The copied function address plus the parameter's offset is the parameter's address; the
    // final POP drops it, leaving the function address for the next argument.
    emit(call, Program::COPY);
    emit(call, Program::PUSH, static_cast<int32_t>(parameter->offset));
    emit(call, Program::PLUS);
    Symbol* place = compileExpression(argument);
    if (!parameter->reference && parameter->type.is(ZEVO::BOOL) &&
        !argument.getType().is(ZEVO::BOOL)) {
        // A bool value parameter takes 0 or 1, also from an int place.
        if (place != nullptr) {
            // An int place is loaded first, so the NOTs apply to its value; e.g. 3 becomes 1.
            emit(argument, Program::LOAD);
            place = nullptr;
        }
        emit(call, Program::NOT);
        emit(call, Program::NOT);
    }
    if (!parameter->reference) {
        // A value parameter copies parameter->size words from a place or stores one word; a
        // reference parameter with a place stores the place's address.
        if (place != nullptr) {
            emit(call, Program::ASSIGNN, static_cast<int32_t>(parameter->size));
        } else {
            emit(call, Program::STORE);
        }
    } else if (place != nullptr) {
        emit(call, Program::STORE);
    } else {
        // A value for a reference parameter lives in an anonymous variable
        // whose address the parameter takes.
        emit(call, Program::PUSH, static_cast<int32_t>(anonymousVariable()));
        emit(call, Program::SWAP);
        emit(call, Program::STORE);
        emit(call, Program::STORE);
    }
    emit(call, Program::POP);
}

void Compiler::pushArgument(const expression_t& call, const expression_t& argument,
                            Symbol* parameter)
{
    if (parameter->reference) {
        // The place's address, or the address of an anonymous variable
        // holding the value.
        if (compileExpression(argument) == nullptr) {
            emit(call, Program::PUSH, static_cast<int32_t>(anonymousVariable()));
            emit(call, Program::SWAP);
            emit(call, Program::STORE);
        }
        return;
    }
    // A one-word value parameter is pushed as its value, forced to 0 or 1 for a bool parameter.
    if (parameter->size == 1) {
        compileValue(argument);
        if (parameter->type.is(ZEVO::BOOL) && !argument.getType().is(ZEVO::BOOL)) {
            emit(call, Program::NOT);
            emit(call, Program::NOT);
        }
        return;
    }
    // A record or an array is copied into anonymous variables of this call
    // site at once, so that later arguments cannot change what is passed;
    // their address stands for the value.
    checkVariableCount(call.getPosition(), parameter->size);
    // The first anonymous variable's id is the block's address; the loop adds the remaining size -
    // 1 variables after it.
    int32_t copy = static_cast<int32_t>(anonymousVariable());
    for (uint32_t k = 1; k < parameter->size; ++k) {
        anonymousVariable();
    }
    emit(call, Program::PUSH, copy);
    Symbol* place = compileExpression(argument);
    emit(call, place != nullptr ? Program::ASSIGNN : Program::STOREN,
         static_cast<int32_t>(parameter->size));
}

void Compiler::writeArgument(const expression_t& call, Symbol* parameter)
{
    // This uses the parameter's own address, since the function address lies below all pushed
    // values; SWAP puts the value above it for STORE or ASSIGNN, and POP drops the address.
    emit(call, Program::PUSH, static_cast<int32_t>(parameter->getAddress()));
    emit(call, Program::SWAP);
    // A record or array value was pushed as the address of its copy, so ASSIGNN copies the words
    // from there.
    if (!parameter->reference && parameter->size != 1) {
        emit(call, Program::ASSIGNN, static_cast<int32_t>(parameter->size));
    } else {
        emit(call, Program::STORE);
    }
    emit(call, Program::POP);
}

uint32_t Compiler::anonymousVariable()
{
    // Adds an unnamed static variable spanning the whole int32 range and returns its id, which the
    // callers use as its address.
    return variables
        ->addStatic("", std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max())
        ->getId();
}
