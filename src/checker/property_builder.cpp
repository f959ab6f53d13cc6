/*
 * Turns each quantified property the parser reports into a record: the quantifier code is mapped
 * to a record kind, the formula or formulas on the builder's stack are wrapped in a quantifier
 * node, deadlock is refused where it cannot be handled, the node is type-checked, and the record
 * is kept only while the model has no errors. parse and parseStream empty the records first, so
 * the records hold only the last text's properties.
 */
#include "checker/property_builder.h"

#include "modellib/model/exceptions.h"
#include "modellib/model/kinds.h"
#include "modellib/readers/parser_entry.h"
#include "states/errors.h"

namespace {

// Kinds of the records: 0 A[], 1 E<>, 2 E[], 3 A<>, 4 -->.
constexpr int32_t kindOfCode[] = {1, 2, 3, 0, 4};

}  // namespace

// The code minus EF indexes the table: code 63 (A[]) gives index 3 and kind 0, code 60 (E<>) index
// 0 and kind 1.
int32_t propertyKind(int code)
{
    if (code < ZEVO::EF || code > ZEVO::LEADSTO) {
        return -1;
    }
    return kindOfCode[code - ZEVO::EF];
}

bool containsDeadlock(const ZEVO::expression_t& expression)
{
    if (expression.empty()) {
        return false;
    }
    if (expression.getKind() == ZEVO::DEADLOCK) {
        return true;
    }
    for (uint32_t i = 0; i < expression.getSize(); ++i) {
        if (containsDeadlock(expression[i])) {
            return true;
        }
    }
    return false;
}

PropertyBuilder::PropertyBuilder(ZEVO::TimedAutomataSystem* system)
    : ZEVO::ExpressionBuilder(system), typeChecker(system)
{}

PropertyBuilder::~PropertyBuilder() = default;

int PropertyBuilder::parse(const char* text)
{
    properties.clear();
    return ZEVO::parsePropertyString(text, this);
}

int PropertyBuilder::parseStream(FILE* stream)
{
    properties.clear();
    return ZEVO::parsePropertyStream(stream, this);
}

void PropertyBuilder::property(int code)
{
    const int32_t kind = propertyKind(code);
    if (kind < 0) {
        throw Bug("Invalid property type");
    }
    const ZEVO::kind_t quantifier = static_cast<ZEVO::kind_t>(code);
    ZEVO::expression_t expression;
    if (quantifier == ZEVO::LEADSTO) {
        // Deepest first: the left side of --> is below the right side.
        std::vector<ZEVO::expression_t> sides = popExpressions(2);
        expression = ZEVO::expression_t::createBinary(quantifier, sides[0], sides[1], here());
    } else {
        expression = ZEVO::expression_t::createUnary(quantifier, popExpression(), here());
    }

    if ((quantifier == ZEVO::EG || quantifier == ZEVO::AF || quantifier == ZEVO::LEADSTO) &&
        containsDeadlock(expression)) {
        throw ZEVO::TypeException("Cannot handle deadlock predicate in E[], A<> and --> formula");
    }

    typeChecker.checkProperty(expression);

    // This also counts errors the type checker or an earlier property reported, so one error stops
    // all later records.
    if (!system->hasErrors()) {
        PropertyRecord record;
        record.line = system->findPosition(static_cast<uint32_t>(here().start)).line;
        record.kind = kind;
        record.expression = expression;
        properties.push_back(record);
        // Records are appended only here, so each number equals the record's index.
        properties.back().number = static_cast<int32_t>(properties.size()) - 1;
    }
}
