// Declared types, variables and initialisers.
//
// The readers build type trees without judging them; checkDeclaredType walks
// such a tree from its outermost node (no prefix skipped) and reports what
// the language does not allow. normaliseInitialiser brings an initialiser
// into the form the compiler reads: a record initialiser becomes a list with
// one element per field in field order.
#include "modellib/typecheck/typechecker.h"

#include <cstdint>
#include <iostream>
#include <limits>
#include <string>
#include <unordered_map>

namespace ZEVO {

namespace {

// The builders give (0, -1) to nodes that stand for no place in the source.
bool hasPlace(const position_t& span) { return span.start <= span.end; }

// The field name written before element i of a list initialiser; the list's
// type carries the names as the labels of its sub-types ("" when none).
std::string fieldNameOf(const expression_t& list, uint32_t i)
{
    type_t type = list.getType();
    if (type.getKind() != RECORD || i >= type.getSize()) {
        return std::string();
    }
    return type.getLabel(i);
}

}  // namespace

void TypeChecker::reportTypeError(const type_t& type, const std::string& message)
{
    type_t placed = type;
    while (!placed.unknown() && !hasPlace(placed.getPosition()) && placed.getSize() > 0) {
        placed = placed[0];
    }
    if (placed.unknown() || !hasPlace(placed.getPosition())) {
        placed = type;
    }
    reportError(placed, message);
}

void TypeChecker::checkDeclaredType(type_t type, bool restricted)
{
    switch (type.getKind()) {
    case INT:
    case BOOL: return;
    case CONSTANT:
    case META: checkDeclaredType(type[0], true); return;
    case LABEL: checkDeclaredType(type[0], restricted); return;
    case RECORD:
        if (!checkedRecords.insert(type).second) {
            return;
        }
        for (uint32_t i = 0; i < type.getSize(); i++) {
            checkDeclaredType(type.getSub(i), true);
        }
        return;
    case ARRAY: {
        type_t index = type.getArraySize();
        if (!index.is(RANGE)) {
            reportTypeError(type, "Invalid array size");
        } else {
            checkDeclaredType(index, false);
        }
        checkDeclaredType(type[0], restricted);
        return;
    }
    case RANGE: {
        if (!type.is(INT) && !type.is(SCALAR)) {
            reportTypeError(type, "Range over this type not allowed");
        }
        std::pair<expression_t, expression_t> bounds = type.getRange();
        checkRangeBound(bounds.first);
        checkRangeBound(bounds.second);
        return;
    }
    case REF:
        if (!type.isIntegral() && !type.is(ARRAY) && !type.is(RECORD) && !type.is(CHANNEL) &&
            !type.is(CLOCK) && !type.is(SCALAR)) {
            reportTypeError(type, "Reference to this type not allowed");
        }
        checkDeclaredType(type[0], restricted);
        return;
    case URGENT:
        if (!type.is(LOCATION) && !type.is(CHANNEL)) {
            reportTypeError(type, "Prefix only allowed for locations and channels");
        }
        checkDeclaredType(type[0], restricted);
        return;
    case COMMITTED:
    case WINNING:
    case LOSING:
        if (!type.is(LOCATION)) {
            reportTypeError(type, "Prefix only allowed for locations");
        }
        checkDeclaredType(type[0], restricted);
        return;
    case BROADCAST:
        if (!type.is(CHANNEL)) {
            reportTypeError(type, "Prefix only allowed for channels");
        }
        checkDeclaredType(type[0], restricted);
        return;
    default:
        if (restricted) {
            reportTypeError(type, "This type cannot be declared const or meta");
        }
        return;
    }
}

void TypeChecker::checkRangeBound(const expression_t& bound)
{
    if (bound.empty() || !typeCheckExpression(bound)) {
        return;
    }
    if (!isIntExpression(bound)) {
        reportError(bound, "Integer expected");
    }
    if (!isKnownAtCompileTime(bound)) {
        reportError(bound, "Must be computable at compile time");
    }
}

expression_t TypeChecker::normaliseInitialiser(type_t type, expression_t initialiser)
{
    if (isAssignableFrom(type, initialiser.getType())) {
        return initialiser;
    }
    if (type.is(ARRAY) && initialiser.getKind() == LIST) {
        type_t element = type.getFirstSub();
        std::vector<expression_t> elements;
        elements.reserve(initialiser.getSize());
        for (uint32_t i = 0; i < initialiser.getSize(); i++) {
            if (!fieldNameOf(initialiser, i).empty()) {
                reportError(initialiser[i], "Field name not allowed in array initialiser");
            }
            elements.push_back(normaliseInitialiser(element, initialiser[i]));
        }
        return expression_t::createNary(LIST, elements, initialiser.getPosition(), type);
    }
    // A list for any other type (an int, a bounded int whose range node has
    // three sub-types, a clock) has no fields to fill: it is refused, as is a
    // value of an incompatible record type.
    if (type.is(RECORD) && initialiser.getKind() == LIST) {
        return normaliseRecordInitialiser(type, initialiser);
    }
    reportError(initialiser, "Invalid initialiser");
    return initialiser;
}

expression_t TypeChecker::normaliseRecordInitialiser(const type_t& type, const expression_t& list)
{
    const uint32_t fields = type.getRecordSize();
    std::vector<expression_t> slots(fields);
    // The field numbers by name, made at the first named element: a search
    // of the fields for each name would cost quadratic time in a record of
    // many fields. The first field of a name counts, as for getRecordIndex.
    std::unordered_map<std::string, int32_t> numbers;
    uint32_t cursor = 0;
    for (uint32_t i = 0; i < list.getSize(); i++) {
        const expression_t& element = list[i];
        std::string name = fieldNameOf(list, i);
        if (!name.empty()) {
            if (numbers.empty()) {
                const type_t record = type.strip();
                for (uint32_t f = 0; f < record.getSize(); f++) {
                    numbers.emplace(record.getLabel(f), static_cast<int32_t>(f));
                }
            }
            auto found = numbers.find(name);
            int32_t index = found == numbers.end() ? -1 : found->second;
            if (index < 0) {
                reportError(element, "Unknown field");
                break;
            }
            cursor = static_cast<uint32_t>(index);
        }
        if (cursor >= fields) {
            reportError(element, "Excess elements in intialiser");
            break;
        }
        if (slots[cursor].empty()) {
            slots[cursor] = normaliseInitialiser(type.getSub(cursor), element);
        } else {
            reportError(element, "Multiple initialisers for field");
        }
        cursor++;
    }
    for (const expression_t& slot : slots) {
        if (slot.empty()) {
            reportError(list, "Incomplete initialiser");
            break;
        }
    }
    return expression_t::createNary(LIST, slots, list.getPosition(), type);
}

void TypeChecker::visitVariable(variable_t& variable)
{
    type_t type = variable.uid.getType();
    checkDeclaredType(type, false);
    expression_t initialiser = variable.expr;
    if (initialiser.empty() || !typeCheckExpression(initialiser)) {
        return;
    }
    if (!isKnownAtCompileTime(initialiser)) {
        std::cerr << initialiser << std::endl;
        reportError(initialiser, "Must be computable at compile time");
        return;
    }
    if (!isFreeOfSideEffects(initialiser)) {
        reportError(initialiser, "Initialiser must not have side effects");
        return;
    }
    variable.expr = normaliseInitialiser(type, initialiser);
}

}  // namespace ZEVO
