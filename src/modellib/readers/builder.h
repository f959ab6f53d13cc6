// The builder interface between the model readers and what they build.
//
// The readers (the text parser and the XML model reader) build nothing
// themselves: for every construct they recognise they call one operation of a
// `ParserBuilder`, at the moment the construct is complete, in postfix order:
// the parts of a construct are reported before the construct. A builder that
// makes trees keeps what was reported on two stacks, one of expressions and one
// of types, the top being the part reported last. Each operation below says
// what it takes from the top of these stacks (deepest first) and what it
// leaves; the readers rely on exactly these effects and never look at the
// stacks themselves. Some operations open or close a scope in the builder;
// names reported while a scope is open are declared in it.
//
// Argument conventions: a name is a NUL-terminated string owned by the caller
// and valid during the call only; a prefix code is one of the PREFIX_*
// constants; a kind is a `kind_t` passed as an int; a running position is an
// unsigned count of characters over all texts read for one model, and a span
// is a pair of them (start, end just past the last character).
//
// `AbstractBuilder` gives every operation a default, so that a builder
// implements only what it supports: an operation it does not support throws
// `NotSupportedException` naming the operation.
#ifndef MODELLIB_READERS_BUILDER_H
#define MODELLIB_READERS_BUILDER_H

#include <cstdint>
#include <exception>
#include <string>

#include "modellib/model/position.h"

namespace ZEVO {
// Prefix codes of a type; 3, 5, 7 and codes above 8 mean no prefix.
enum prefix_t : int {
    PREFIX_NONE = 0,
    PREFIX_CONST = 1,
    PREFIX_URGENT = 2,
    PREFIX_BROADCAST = 4,
    PREFIX_URGENT_BROADCAST = 6,
    PREFIX_META = 8
};

// Raised by the defaults of `AbstractBuilder` for an operation that the
// builder does not offer. The readers do not catch it as a model error.
class NotSupportedException : public std::exception {
public:
    explicit NotSupportedException(const char* message) : message(message) {}
    const char* what() const noexcept override { return message.c_str(); }

    std::string message;
};

class ParserBuilder {
public:
    virtual ~ParserBuilder() = default;

    // ---- Positions, diagnostics and queries ----

    // A new piece of source begins: from running position `position` on,
    // the text is the character at `offset` of the text `path`, on line
    // `line` (first line 1). Called at each text start and line end.
    virtual void addPosition(uint32_t position, int offset, int line, std::string path) = 0;
    // The span of the construct that the next operations report.
    virtual void setPosition(uint32_t start, uint32_t end) = 0;
    // The running count of the model being built: the running position
    // just past the last character read for it, 0 before its first text.
    // The readers continue it with every text (the scanner and the XML
    // reader through PositionCounter), so that a model's positions only
    // grow and no other model's reading moves them.
    virtual uint32_t& runningPosition() = 0;
    // An error, or a warning, at the current span.
    virtual void handleError(std::string message) = 0;
    virtual void handleWarning(std::string message) = 0;
    // Whether `name` is a type name in the scopes in force.
    virtual bool isType(const char* name) = 0;

    // ---- Types: each pushes one type unless it says otherwise ----

    virtual void typeDuplicate() = 0;  // pushes a copy of the top type
    virtual void typePop() = 0;        // pops the top type
    virtual void typeBool(int prefix) = 0;
    virtual void typeInt(int prefix) = 0;
    virtual void typeBoundedInt(int prefix) = 0;  // takes lower, upper bound expressions
    virtual void typeChannel(int prefix) = 0;
    virtual void typeClock() = 0;
    virtual void typeVoid() = 0;
    // Takes the size expression; the element type lies under n index
    // types pushed since it and becomes an array of that size.
    virtual void typeArrayOfSize(int n) = 0;
    // Takes the top type as index type; the type then n-th from the top
    // (1 the top) becomes an array indexed by it.
    virtual void typeArrayOfType(int n) = 0;
    virtual void typeScalar(int prefix) = 0;  // takes the size expression
    virtual void typeName(int prefix, const char* name) = 0;
    // A structure of the last n fields reported with structField.
    virtual void typeStruct(int prefix, int n) = 0;
    virtual void structField(const char* name) = 0;  // takes the top type

    // ---- Declarations ----

    virtual void declTypeDef(const char* name) = 0;  // takes the top type
    // Takes the initialiser when `hasInit`, then the top type.
    virtual void declVar(const char* name, bool hasInit) = 0;
    // Takes the last n field initialisers; pushes one list expression.
    virtual void declInitialieserList(int n) = 0;
    // Marks the top expression as initialiser of the field (empty name:
    // positional).
    virtual void declFieldInit(const char* name) = 0;
    // Takes guard and measure when `hasGuard`, else the measure alone.
    virtual void declProgress(bool hasGuard) = 0;
    // Takes the top type; a parameter of what is reported next.
    virtual void declParameter(const char* name, bool reference) = 0;
    // Takes the top type as result type; opens the function's scope.
    virtual void declFuncBegin(const char* name) = 0;
    virtual void declFuncEnd() = 0;

    // ---- Templates, locations and edges ----

    virtual void procBegin(const char* name) = 0;  // opens the template's scope
    virtual void procEnd() = 0;
    virtual void procState(const char* name, bool hasInvariant) = 0;  // takes the invariant
    virtual void procStateCommit(const char* name) = 0;
    virtual void procStateUrgent(const char* name) = 0;
    virtual void procStateWinning(const char* name) = 0;
    virtual void procStateLosing(const char* name) = 0;
    virtual void procStateInit(const char* name) = 0;
    // Opens the scope of the edge's select names; `controllable` is set
    // for "->" and cleared for the uncontrollable arrow.
    virtual void procEdgeBegin(const char* from, const char* to, bool controllable) = 0;
    virtual void procEdgeEnd(const char* from, const char* to) = 0;
    virtual void procSelect(const char* name) = 0;  // takes the top type
    virtual void procGuard() = 0;                   // takes the guard
    virtual void procSync(int direction) = 0;       // takes the channel; 1 send, 0 receive
    virtual void procUpdate() = 0;                  // takes the update expression

    // ---- Statements: a complete statement joins the innermost block ----

    virtual void blockBegin() = 0;
    virtual void blockEnd() = 0;
    virtual void emptyStatement() = 0;
    virtual void forBegin() = 0;
    virtual void forEnd() = 0;                          // takes body, init, condition, step
    virtual void iterationBegin(const char* name) = 0;  // takes the top type
    virtual void iterationEnd(const char* name) = 0;
    virtual void whileBegin() = 0;
    virtual void whileEnd() = 0;  // takes condition and body
    virtual void doWhileBegin() = 0;
    virtual void doWhileEnd() = 0;  // takes body and condition
    virtual void ifBegin() = 0;
    virtual void ifElse() = 0;
    virtual void ifEnd(bool hasElse) = 0;
    virtual void breakStatement() = 0;
    virtual void continueStatement() = 0;
    virtual void switchStatement() = 0;
    virtual void switchEnd() = 0;
    virtual void caseBegin() = 0;
    virtual void caseEnd() = 0;
    virtual void defaultBegin() = 0;
    virtual void defaultEnd() = 0;
    virtual void exprStatement() = 0;  // takes the top expression
    virtual void returnStatement(bool hasValue) = 0;

    // ---- Expressions: each leaves one expression in place of its operands ----

    virtual void exprFalse() = 0;
    virtual void exprTrue() = 0;
    virtual void exprId(const char* name) = 0;
    virtual void exprNar(int value) = 0;
    virtual void exprCallBegin() = 0;
    virtual void exprCallEnd(int n) = 0;  // takes the callee and n arguments
    virtual void exprArray() = 0;         // takes array and index
    virtual void exprPostIncrement() = 0;
    virtual void exprPreIncrement() = 0;
    virtual void exprPostDecrement() = 0;
    virtual void exprPreDecrement() = 0;
    virtual void exprAssignment(int kind) = 0;
    virtual void exprUnary(int kind) = 0;
    virtual void exprBinary(int kind) = 0;
    virtual void exprInlineIf() = 0;
    virtual void exprComma() = 0;
    virtual void exprDot(const char* name) = 0;
    virtual void exprDeadlock() = 0;
    virtual void exprForAllBegin(const char* name) = 0;  // takes the top type
    virtual void exprForAllEnd(const char* name) = 0;
    virtual void exprExistsBegin(const char* name) = 0;
    virtual void exprExistsEnd(const char* name) = 0;
    // The parser gave up a phrase it had reported part of (a syntax
    // error, or the end of a parse that failed): takes the top
    // expression, which the abandoned phrase would have taken.
    virtual void exprDiscard() = 0;

    // ---- Instances and the system line ----

    virtual void instantiationBegin(const char* name, int parameters, const char* templ) = 0;
    // Takes the n argument expressions.
    virtual void instantiationEnd(const char* name, int parameters, const char* templ, int n) = 0;
    virtual void process(const char* name) = 0;
    virtual void done() = 0;

    // ---- Properties, update expressions and priorities ----

    virtual void property(int kind) = 0;  // takes one expression, two for LEADSTO
    virtual void beforeUpdate() = 0;
    virtual void afterUpdate() = 0;
    virtual void incProcPriority() = 0;
    virtual void incChanPriority() = 0;
    virtual void chanPriority() = 0;  // takes a channel expression
    virtual void procPriority(const char* name) = 0;
    virtual void defaultChanPriority() = 0;

    // printf-style reports through handleError / handleWarning; messages
    // are cut to 255 characters. Pass caught messages as "%s" arguments.
    void reportError(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void reportWarning(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

// Defaults for every operation; keeps the current span in `position` and,
// unless a builder keeps it with its model, the running count in `running`.
class AbstractBuilder : public ParserBuilder {
public:
    position_t position;  // (0, -1) until setPosition
    uint32_t running = 0;

    void setPosition(uint32_t start, uint32_t end) override;
    uint32_t& runningPosition() override { return running; }
    bool isType(const char* name) override;
    // Whether `name` is a location in the scopes in force; no one asks.
    virtual bool isLocation(const char* name);
    void done() override;

    void typeDuplicate() override;
    void typePop() override;
    void typeBool(int prefix) override;
    void typeInt(int prefix) override;
    void typeBoundedInt(int prefix) override;
    void typeChannel(int prefix) override;
    void typeClock() override;
    void typeVoid() override;
    void typeArrayOfSize(int n) override;
    void typeArrayOfType(int n) override;
    void typeScalar(int prefix) override;
    void typeName(int prefix, const char* name) override;
    void typeStruct(int prefix, int n) override;
    void structField(const char* name) override;
    void declTypeDef(const char* name) override;
    void declVar(const char* name, bool hasInit) override;
    void declInitialieserList(int n) override;
    void declFieldInit(const char* name) override;
    void declProgress(bool hasGuard) override;
    void declParameter(const char* name, bool reference) override;
    void declFuncBegin(const char* name) override;
    void declFuncEnd() override;
    void procBegin(const char* name) override;
    void procEnd() override;
    void procState(const char* name, bool hasInvariant) override;
    void procStateCommit(const char* name) override;
    void procStateUrgent(const char* name) override;
    void procStateWinning(const char* name) override;
    void procStateLosing(const char* name) override;
    void procStateInit(const char* name) override;
    void procEdgeBegin(const char* from, const char* to, bool controllable) override;
    void procEdgeEnd(const char* from, const char* to) override;
    void procSelect(const char* name) override;
    void procGuard() override;
    void procSync(int direction) override;
    void procUpdate() override;
    void blockBegin() override;
    void blockEnd() override;
    void emptyStatement() override;
    void forBegin() override;
    void forEnd() override;
    void iterationBegin(const char* name) override;
    void iterationEnd(const char* name) override;
    void whileBegin() override;
    void whileEnd() override;
    void doWhileBegin() override;
    void doWhileEnd() override;
    void ifBegin() override;
    void ifElse() override;
    void ifEnd(bool hasElse) override;
    void breakStatement() override;
    void continueStatement() override;
    void switchStatement() override;
    void switchEnd() override;
    void caseBegin() override;
    void caseEnd() override;
    void defaultBegin() override;
    void defaultEnd() override;
    void exprStatement() override;
    void returnStatement(bool hasValue) override;
    void exprFalse() override;
    void exprTrue() override;
    void exprId(const char* name) override;
    void exprNar(int value) override;
    void exprCallBegin() override;
    void exprCallEnd(int n) override;
    void exprArray() override;
    void exprPostIncrement() override;
    void exprPreIncrement() override;
    void exprPostDecrement() override;
    void exprPreDecrement() override;
    void exprAssignment(int kind) override;
    void exprUnary(int kind) override;
    void exprBinary(int kind) override;
    void exprInlineIf() override;
    void exprComma() override;
    void exprDot(const char* name) override;
    void exprDeadlock() override;
    void exprForAllBegin(const char* name) override;
    void exprForAllEnd(const char* name) override;
    void exprExistsBegin(const char* name) override;
    void exprExistsEnd(const char* name) override;
    // Does nothing: a builder that keeps no expressions has none to drop.
    void exprDiscard() override;
    void instantiationBegin(const char* name, int parameters, const char* templ) override;
    void instantiationEnd(const char* name, int parameters, const char* templ, int n) override;
    void process(const char* name) override;
    void property(int kind) override;
    void beforeUpdate() override;
    void afterUpdate() override;
    void incProcPriority() override;
    void incChanPriority() override;
    void chanPriority() override;
    void procPriority(const char* name) override;
    void defaultChanPriority() override;
};
}

#endif
