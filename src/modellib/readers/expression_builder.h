// The expression builder: types and expressions from the parser's calls.
//
// The parser reports every finished phrase in postfix order, so the builder
// keeps partial results on three stacks, each with its top at the back:
// `expressions` (finished expressions waiting for the phrase that uses them),
// `types` (finished types waiting for a declaration, parameter, quantifier or
// compound type) and `frames` (the scopes in force, innermost at the top; the
// bottom is always the system's global frame). Every operation consumes
// exactly the operands the grammar reported for it and leaves exactly one
// result, also when it reports an error: a failed name leaves a placeholder
// (the constant false, or the void type) so that one error never unbalances
// the stacks and cascades into unrelated ones. Every node made carries the
// current span (the last `setPosition`) unless the operation says (0, -1).
//
// Errors go to the system's error list at the current span, either directly
// through `handleError` or by raising `TypeException` after pushing the
// placeholder; the readers catch that exception around every builder call.
//
// Names are resolved through the top frame and its parents only; frames lower
// on the stack that are not ancestors of the top frame are not searched.
#ifndef MODELLIB_READERS_EXPRESSION_BUILDER_H
#define MODELLIB_READERS_EXPRESSION_BUILDER_H

#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "modellib/model/system.h"
#include "modellib/readers/builder.h"

namespace ZEVO {
class ExpressionBuilder : public AbstractBuilder {
public:
    // The deepest expression tree, and the deepest type, the builder
    // makes. Left-leaning phrases ("1 + 1 + ... + 1", "a[0][0]...")
    // escape the parser's stack limit and would otherwise nest as deep
    // as the text is long; so would type names each defined by the one
    // before. Every later walk over a tree (printing, substitution, type
    // checking, compiling) recurses once per level and must fit in a
    // default 8 MiB thread stack, sanitizers included. Printing alone
    // takes about 1.5 KiB a level under AddressSanitizer, so a walk may
    // spend up to 8 KiB a level at this depth.
    static constexpr uint32_t maxDepth = 1000;

    // The expression stack: the back is the top.
    class ExpressionStack : public std::vector<expression_t> {
    public:
        // Removes the top n expressions (all of them when there are
        // fewer), releasing each.
        void pop(uint32_t n);
    };

    // The bottom scope is the frame of the system's global declarations.
    // The system must outlive the builder.
    explicit ExpressionBuilder(TimedAutomataSystem* system);
    ~ExpressionBuilder() override;

    ExpressionStack& getExpressions() { return expressions; }

    // Makes `frame` the innermost scope.
    void pushFrame(frame_t frame);
    // Removes the innermost scope; never the global frame at the bottom
    // (a text in error may ask for that).
    void popFrame();
    // Looks `name` up in the top frame and its parents; stores the symbol
    // found and answers true, or answers false leaving `symbol` alone.
    bool resolve(const std::string& name, symbol_t& symbol);
    // An int constant at the current span.
    expression_t makeConstant(int32_t value);
    // Wraps `type` in the prefix nodes that the prefix code (`prefix_t`)
    // stands for: const, urgent, broadcast, broadcast around urgent, or
    // meta; any other code adds nothing. The nodes carry the current
    // span.
    type_t applyPrefix(int32_t prefix, type_t type);

    // Positions, the running count and diagnostics belong to the system.
    void addPosition(uint32_t position, int offset, int line, std::string path) override;
    uint32_t& runningPosition() override;
    void handleError(std::string message) override;
    void handleWarning(std::string message) override;
    bool isType(const char* name) override;
    bool isLocation(const char* name) override;

    void typeDuplicate() override;
    void typePop() override;
    void typeBool(int prefix) override;
    void typeInt(int prefix) override;
    void typeBoundedInt(int prefix) override;
    void typeChannel(int prefix) override;
    void typeClock() override;
    void typeVoid() override;
    void typeScalar(int prefix) override;
    void typeName(int prefix, const char* name) override;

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
    void exprDiscard() override;

    // Whether this builder reads properties: false here, true in the
    // property builder.
    virtual bool isPropertyBuilder() { return false; }

protected:
    // The current span, which every node made carries.
    position_t here() const { return position; }
    // The operations below never reach below the bottom of a stack. The
    // grammar reports every operand an operation takes, but a text in
    // error may still leave a stack short (the error itself is reported
    // by the reader); a placeholder then stands in for each missing
    // operand: the constant false, or the void type.

    // Pops the top expression and hands it back.
    expression_t popExpression();
    // Pops the top n expressions and hands them back, deepest first.
    std::vector<expression_t> popExpressions(uint32_t n);
    // The top expression, left in place.
    expression_t& topExpression();
    // Pops the top type and hands it back.
    type_t popType();
    // The placeholder of a missing or failed expression: false, typed
    // bool, at the current span.
    expression_t placeholder() const;
    // `made` itself while its tree is at most maxDepth deep. A deeper
    // one is an error at the current span; the placeholder `tooDeep`
    // takes its place, and every phrase over that placeholder stays the
    // placeholder without another report, so that one overlong phrase
    // costs one error and no deeper tree.
    expression_t bounded(expression_t made);
    bool isTooDeep(const expression_t& expression) const;
    bool isTooDeep(const type_t& type) const;
    // `made` itself while it is at most maxDepth deep; a deeper type is
    // an error at the current span and the void type `tooDeepType`
    // takes its place. A type made over that placeholder stays the
    // placeholder without another report, so a chain of type names
    // costs one error.
    type_t boundedType(type_t made);

    // The closure of the symbols that `expression` reads, through the
    // initialisers of variable records, added to `target`. Symbols already
    // in `target` are not followed again, so the closure ends.
    static void addDependencyClosure(std::set<symbol_t>& target, expression_t expression);

    ExpressionStack expressions;
    std::vector<type_t> types;
    std::deque<frame_t> frames;
    TimedAutomataSystem* system;
    template_t* currentTemplate;  // the template being read, or null
    int32_t scalarCount;          // scalar sets made so far
    expression_t tooDeep;         // the placeholder of the last overlong phrase
    type_t tooDeepType;           // the placeholder of the last overlong type

private:
    // Replaces the top expression by a node of `kind` over it.
    void wrapTop(kind_t kind, type_t type);
    void quantifierBegin(const char* name);
    void quantifierEnd(kind_t kind);
    // The process selection P(a, b) as the subscripts P[a][b].
    expression_t selectProcess(std::vector<expression_t>& arguments);
};
}

#endif
