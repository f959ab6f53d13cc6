// Type classes, relations between types and the invariant splitter.
#include "modellib/typecheck/type_relations.h"
#include "modellib/typecheck/typechecker.h"

#include <map>
#include <tuple>
#include <utility>

namespace ZEVO {

// ---- Classes of the type an expression carries ------------------------------------

bool isIntegralExpression(const expression_t& expr) { return expr.getType().isIntegral(); }
bool isIntExpression(const expression_t& expr) { return expr.getType().is(INT); }
bool isClockExpression(const expression_t& expr) { return expr.getType().is(CLOCK); }
bool isDiffExpression(const expression_t& expr) { return expr.getType().is(DIFF); }
bool isCostExpression(const expression_t& expr) { return expr.getType().is(COST); }
bool isVoidExpression(const expression_t& expr) { return expr.getType().is(VOID_TYPE); }
bool isInvariantExpression(const expression_t& expr) { return expr.getType().isInvariant(); }
bool isGuardExpression(const expression_t& expr) { return expr.getType().isGuard(); }
bool isConstraintExpression(const expression_t& expr) { return expr.getType().isConstraint(); }

bool isRateInvariantExpression(const expression_t& expr)
{
    type_t type = expr.getType();
    return type.isInvariant() || type.is(INVARIANT_WR);
}

// ---- Classes of a type ---------------------------------------------------------------

namespace {

uint32_t sizeOf(const type_t& type) { return type.unknown() ? 0 : type.getSize(); }

// Answers for the record nodes already judged. Records nest through shared
// type names, so a type of a few lines of text can stand for billions of
// fields: each record node is judged once, and a judgement is linear in the
// number of type nodes.
using RecordAnswers = std::map<type_t, bool>;

// Whether `holds` is true of every sub-type of a record node, from the
// answers when the node was judged before.
template <typename Predicate>
bool allFields(const type_t& record, RecordAnswers& answers, Predicate holds)
{
    auto known = answers.find(record);
    if (known != answers.end()) {
        return known->second;
    }
    bool all = true;
    for (uint32_t i = 0; i < record.getSize() && all; ++i) {
        all = holds(record[i]);
    }
    answers.emplace(record, all);
    return all;
}

// Two array types have deeply equal index bounds.
bool sameIndexBounds(const type_t& a, const type_t& b)
{
    return sameRangeBounds(a.getArraySize(), b.getArraySize());
}

// Two nodes have as many sub-types, labelled alike position by position,
// and `related` holds for the sub-types at each position. The answer for a
// pair of nodes is kept under the relation's number, so that each pair of
// shared record levels is compared once.
template <typename Relation>
bool sameEntries(TypeChecker::RelatedTypes& answers, int relation, const type_t& a, const type_t& b,
                 Relation related)
{
    auto key = std::make_tuple(relation, a, b);
    auto known = answers.find(key);
    if (known != answers.end()) {
        return known->second;
    }
    bool same = a.getSize() == b.getSize();
    for (uint32_t i = 0; i < a.getSize() && same; ++i) {
        same = a.getLabel(i) == b.getLabel(i) && related(a[i], b[i]);
    }
    answers.emplace(std::move(key), same);
    return same;
}

// The relations' numbers in those answers.
enum Relation { EQUIVALENT, ASSIGNABLE, INLINE_IF_COMPATIBLE, IDENTICAL };

bool isLevelOfScalar(kind_t kind) { return kind == REF || kind == CONSTANT || kind == META; }

}  // namespace

namespace {

bool isConstantIn(const type_t& type, RecordAnswers& answers)
{
    switch (type.getKind()) {
    case CONSTANT: return true;
    case RECORD:
        return allFields(type, answers,
                         [&answers](const type_t& field) { return isConstantIn(field, answers); });
    default: return sizeOf(type) > 0 && isConstantIn(type[0], answers);
    }
}

bool isMutableIn(const type_t& type, RecordAnswers& answers)
{
    switch (type.getKind()) {
    case CONSTANT: return false;
    case RECORD:
        return allFields(type, answers,
                         [&answers](const type_t& field) { return isMutableIn(field, answers); });
    default: return sizeOf(type) == 0 || isMutableIn(type[0], answers);
    }
}

bool isValueIn(const type_t& type, RecordAnswers& answers)
{
    switch (type.getKind()) {
    case CLOCK:
    case INT:
    case BOOL:
    case SCALAR:
    case COST: return true;
    case RECORD:
        return allFields(type, answers,
                         [&answers](const type_t& field) { return isValueIn(field, answers); });
    default:
        // Arrays answer for their element, every other level for what it wraps.
        return sizeOf(type) > 0 && isValueIn(type[0], answers);
    }
}

bool isReturnableIn(const type_t& type, RecordAnswers& answers)
{
    switch (type.getKind()) {
    case INT:
    case BOOL:
    case SCALAR: return true;
    case RANGE:
    case LABEL: return sizeOf(type) > 0 && isReturnableIn(type[0], answers);
    case RECORD:
        return allFields(type, answers, [&answers](const type_t& field) {
            return isReturnableIn(field, answers);
        });
    default: return false;
    }
}

}  // namespace

bool isConstantType(const type_t& type)
{
    RecordAnswers answers;
    return isConstantIn(type, answers);
}

bool isMutableType(const type_t& type)
{
    RecordAnswers answers;
    return isMutableIn(type, answers);
}

bool isValueType(const type_t& type)
{
    RecordAnswers answers;
    return isValueIn(type, answers);
}

bool isReturnableType(const type_t& type)
{
    RecordAnswers answers;
    return isReturnableIn(type, answers);
}

int channelKindRank(const type_t& type)
{
    if (type.is(URGENT)) {
        return 0;
    }
    return type.is(BROADCAST) ? 1 : 2;
}

bool sameRangeBounds(const type_t& a, const type_t& b)
{
    std::pair<expression_t, expression_t> ra = a.getRange();
    std::pair<expression_t, expression_t> rb = b.getRange();
    return ra.first.equal(rb.first) && ra.second.equal(rb.second);
}

bool scalarTypesMatch(const type_t& a, const type_t& b)
{
    kind_t ka = a.getKind();
    kind_t kb = b.getKind();
    if (isLevelOfScalar(ka) && sizeOf(a) > 0) {
        return scalarTypesMatch(a[0], b);
    }
    if (isLevelOfScalar(kb) && sizeOf(b) > 0) {
        return scalarTypesMatch(a, b[0]);
    }
    if (ka == LABEL && kb == LABEL) {
        return a.getLabel(0) == b.getLabel(0) && scalarTypesMatch(a[0], b[0]);
    }
    if (ka == SCALAR) {
        return kb == SCALAR;
    }
    if (ka == RANGE && kb == RANGE) {
        return scalarTypesMatch(a[0], b[0]) && sameRangeBounds(a, b);
    }
    return false;
}

// ---- Relations of the checker --------------------------------------------------------

bool TypeChecker::areEquivalentTypes(const type_t& a, const type_t& b) const
{
    if (a.isIntegral() && b.isIntegral()) {
        return true;
    }
    if (a.is(RECORD) && b.is(RECORD)) {
        // Levels are compared as they stand, so a named record equals only
        // a record of the same name, and a const one only a const one.
        return sameEntries(
            relatedTypes, EQUIVALENT, a, b,
            [this](const type_t& x, const type_t& y) { return areEquivalentTypes(x, y); });
    }
    if (a.is(ARRAY) && b.is(ARRAY)) {
        return sameIndexBounds(a, b) && areEquivalentTypes(a.getFirstSub(), b.getFirstSub());
    }
    if (a.is(SCALAR) && b.is(SCALAR)) {
        return scalarTypesMatch(a, b);
    }
    return false;
}

bool TypeChecker::isAssignableFrom(const type_t& target, const type_t& value) const
{
    if (target.is(CLOCK) && value.isIntegral()) {
        return true;
    }
    if (target.isIntegral() && value.isIntegral()) {
        return true;
    }
    if (target.is(RECORD) && value.is(RECORD)) {
        return sameEntries(
            relatedTypes, ASSIGNABLE, target.strip(), value.strip(),
            [this](const type_t& x, const type_t& y) { return isAssignableFrom(x, y); });
    }
    if (target.is(ARRAY) && value.is(ARRAY)) {
        // Elements must be equivalent: an array of clocks takes no array of
        // integers as a whole.
        return sameIndexBounds(target, value) &&
               areEquivalentTypes(target.getFirstSub(), value.getFirstSub());
    }
    if (target.is(SCALAR) && value.is(SCALAR)) {
        return scalarTypesMatch(target, value);
    }
    return false;
}

bool TypeChecker::areInlineIfCompatible(const type_t& a, const type_t& b) const
{
    if (a.isIntegral() && b.isIntegral()) {
        return true;
    }
    if (a.is(CLOCK) && b.is(CLOCK)) {
        return true;
    }
    if (a.is(CHANNEL) && b.is(CHANNEL)) {
        return a.is(URGENT) == b.is(URGENT) && a.is(BROADCAST) == b.is(BROADCAST);
    }
    if (a.is(ARRAY) && b.is(ARRAY)) {
        return sameIndexBounds(a, b) && areEquivalentTypes(a.getFirstSub(), b.getFirstSub());
    }
    if (a.is(RECORD) && b.is(RECORD)) {
        return sameEntries(
            relatedTypes, INLINE_IF_COMPATIBLE, a, b,
            [this](const type_t& x, const type_t& y) { return areInlineIfCompatible(x, y); });
    }
    if (a.is(SCALAR) && b.is(SCALAR)) {
        return scalarTypesMatch(a, b);
    }
    return false;
}

bool TypeChecker::areIdenticalTypes(const type_t& a, const type_t& b) const
{
    if (a.is(INT) && b.is(INT)) {
        // Two integers without a range may hold different values.
        return a.is(RANGE) && b.is(RANGE) && sameRangeBounds(a, b);
    }
    if ((a.is(BOOL) && b.is(BOOL)) || (a.is(CLOCK) && b.is(CLOCK))) {
        return true;
    }
    if (a.is(ARRAY) && b.is(ARRAY)) {
        return sameIndexBounds(a, b) && areIdenticalTypes(a.getFirstSub(), b.getFirstSub());
    }
    if (a.is(RECORD) && b.is(RECORD)) {
        return sameEntries(relatedTypes, IDENTICAL, a, b, [this](const type_t& x, const type_t& y) {
            return areIdenticalTypes(x, y);
        });
    }
    if (a.is(SCALAR) && b.is(SCALAR)) {
        return scalarTypesMatch(a, b);
    }
    return false;
}

// ---- Left values and side effects ----------------------------------------------------

namespace {

bool isAssignment(kind_t kind) { return kind >= ASSIGN && kind <= ASSRSHIFT; }

}  // namespace

bool TypeChecker::isLeftValue(const expression_t& expr) const
{
    kind_t kind = expr.getKind();
    if (kind == IDENTIFIER) {
        return isMutableType(expr.getType());
    }
    if (kind == ARRAY || kind == PREINCREMENT || kind == PREDECREMENT || kind == DOT ||
        isAssignment(kind)) {
        return isLeftValue(expr[0]);
    }
    if (kind == COMMA) {
        return isLeftValue(expr[1]);
    }
    if (kind == INLINEIF) {
        return isLeftValue(expr[1]) && isLeftValue(expr[2]) &&
               areIdenticalTypes(expr[1].getType(), expr[2].getType());
    }
    return false;
}

bool TypeChecker::isFixedReference(const expression_t& expr) const
{
    kind_t kind = expr.getKind();
    if (kind == IDENTIFIER) {
        return isMutableType(expr.getType());
    }
    if (kind == ARRAY) {
        return isFixedReference(expr[0]) && !expr[1].dependsOnAny(persistentVariables.symbols);
    }
    if (kind == PREINCREMENT || kind == PREDECREMENT || kind == DOT || isAssignment(kind)) {
        return isFixedReference(expr[0]);
    }
    if (kind == COMMA) {
        return isFixedReference(expr[1]);
    }
    return false;
}

bool TypeChecker::isFreeOfSideEffects(const expression_t& expr) const
{
    return !expr.changesAny(persistentVariables.symbols);
}

// ---- Location invariants -------------------------------------------------------------

void InvariantSplit::add(const expression_t& expr)
{
    if (isInvariantExpression(expr)) {
        if (invariant.empty()) {
            invariant = expr;
        } else {
            invariant = expression_t::createBinary(AND, invariant, expr, position_t(), type_t());
        }
        return;
    }
    if (expr.getKind() == AND) {
        add(expr[0]);
        add(expr[1]);
        return;
    }
    // A rate equation r' == v or v == r'. Other shapes that carry the rate
    // invariant type (a comma ending in an equation) are not read past
    // their operands.
    if (expr.getSize() < 2) {
        return;
    }
    if (expr[0].getType().getKind() == RATE) {
        if (expr[0].getSize() > 0) {
            rates.emplace_back(expr[0][0], expr[1]);
        }
    } else if (expr[1].getSize() > 0) {
        rates.emplace_back(expr[1][0], expr[0]);
    }
}

}  // namespace ZEVO
