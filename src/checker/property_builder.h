// The builder that reads property texts against the current model.
//
// PropertyBuilder is an expression builder, so the state formula of a
// property is built, resolved and typed like any expression of the model; it
// adds the one operation the model builders lack, `property`, which wraps the
// formula (two for -->) in its quantifier node, refuses the deadlock
// predicate where the checkers cannot handle it, type-checks the property and
// records it. The operations that build declarations, templates and
// statements keep the defaults that refuse them ("<name> is not supported").
//
// Errors are not raised: they go to the model's error list, with positions,
// like errors of the model. Because that list is never emptied, a property is
// recorded only while the model has no error at all; one error stops the
// recording of every later property.
//
// A record holds the line of the property's position, its number (0-based,
// in parsing order), its kind (0 A[], 1 E<>, 2 E[], 3 A<>, 4 -->) and the
// whole property: the quantifier node with the formula as operand 0 (and the
// right side of --> as operand 1).
#ifndef KELVOR_CHECKER_PROPERTY_BUILDER_H
#define KELVOR_CHECKER_PROPERTY_BUILDER_H

#include <cstdint>
#include <cstdio>
#include <vector>

#include "base/object.h"
#include "modellib/model/expression.h"
#include "modellib/model/system.h"
#include "modellib/readers/expression_builder.h"
#include "modellib/typecheck/typechecker.h"

class PropertyBuilder : public ZEVO::ExpressionBuilder, public base::Object {
public:
    struct PropertyRecord {
        int32_t line;
        int32_t number;
        int32_t kind;
        ZEVO::expression_t expression;
    };

    // A builder with no records and a type checker over the model (not
    // owned: the model outlives the builder).
    explicit PropertyBuilder(ZEVO::TimedAutomataSystem* system);
    ~PropertyBuilder() override;

    // Empties the records and parses the text with the property grammar;
    // the parser's result (0, or -1 on failure). Errors go to the model.
    int parse(const char* text);
    // The same, reading the text from a stream.
    int parseStream(FILE* stream);

    const std::vector<PropertyRecord>& getProperties() const { return properties; }
    void clear() { properties.clear(); }

    // The parser has read a quantified property: codes 60 E<>, 61 E[],
    // 62 A<>, 63 A[] (one formula on the stack), 64 --> (two). Bug "Invalid
    // property type" for any other code; TypeException "Cannot handle
    // deadlock predicate in E[], A<> and --> formula" for the deadlock
    // predicate under E[], A<> or -->.
    void property(int code) override;
    bool isPropertyBuilder() override { return true; }

private:
    std::vector<PropertyRecord> properties;
    ZEVO::TypeChecker typeChecker;
};

// The record kind of a quantifier code (60..64); -1 for any other code.
int32_t propertyKind(int code);

// True when the expression or an operand at any depth is the deadlock
// predicate.
bool containsDeadlock(const ZEVO::expression_t& expression);

#endif
