// The semantic checker of the model library.
//
// A TypeChecker judges a TimedAutomataSystem that the readers filled without
// errors. It is a SystemVisitor, so the system walk (TimedAutomataSystem::
// accept) calls it for every declaration, location, edge, instance and
// process, and a statement visitor over function bodies; the property
// builder also hands it single property expressions (checkProperty).
//
// It never throws on a bad model: every finding is an entry of the system's
// error list (or, for the one warning, its warning list) at the span of the
// offending expression or type. A check answers false when an expression or
// one of its parts failed, and the parents of a failed node add no message
// of their own. Besides reporting, the checker writes the result type of
// every operator node it accepts, replaces variable initialisers by their
// checked form, splits location invariants into invariant and rate, and fills
// each function's sets of changed and read symbols.
//
// At construction two collectors walk the system once: the persistent
// variables (whose value can change at run time) and the compile-time
// computable values (known when the model is compiled). A global or template
// variable is in exactly one of them; a constant value parameter is compile-
// time computable; a reference parameter, constant or not, is persistent;
// function-local variables are in neither. The sets are not updated later.
//
// The checker points to the system and, while a function body is checked, to
// that function's record (activeFunction); both belong to the system, which
// must outlive the checker.
#ifndef MODELLIB_TYPECHECK_TYPECHECKER_H
#define MODELLIB_TYPECHECK_TYPECHECKER_H

#include "modellib/model/expression.h"
#include "modellib/model/statement.h"
#include "modellib/model/symbols.h"
#include "modellib/model/system.h"
#include "modellib/model/type.h"
#include "modellib/typecheck/type_relations.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <tuple>

namespace ZEVO {

// The symbols of global and template variables whose type is not constant,
// and the parameters of templates and instances that are references or not
// constant.
class PersistentVariables : public SystemVisitor {
public:
    std::set<symbol_t> symbols;

    void visitVariable(variable_t& variable) override;
    void visitInstance(instance_t& instance) override;
};

// The symbols of global and template variables whose type is constant, and
// the parameters of templates and instances that are constant values.
class CompileTimeComputableValues : public SystemVisitor {
public:
    std::set<symbol_t> symbols;

    void visitVariable(variable_t& variable) override;
    void visitInstance(instance_t& instance) override;
    bool contains(const symbol_t& symbol) const { return symbols.count(symbol) != 0; }
};

class TypeChecker : public SystemVisitor, public AbstractStatementVisitor {
public:
    // Collects the persistent and the compile-time computable symbols, then
    // checks the system's before-update and after-update expressions. The
    // system must be fully built and have at least one position entry.
    explicit TypeChecker(TimedAutomataSystem* system);
    ~TypeChecker() override;
    TypeChecker(const TypeChecker&) = delete;
    TypeChecker& operator=(const TypeChecker&) = delete;

    // ---- Reporting -------------------------------------------------------------

    // An error or warning of the system at the span of `expr` (or of `type`).
    void reportWarning(const expression_t& expr, const std::string& message);
    void reportError(const expression_t& expr, const std::string& message);
    void reportError(const type_t& type, const std::string& message);

    // Every symbol `expr` reads (a call reads the callee's read set) is
    // compile-time computable; function symbols are passed over. True for an
    // expression that reads nothing.
    bool isKnownAtCompileTime(const expression_t& expr) const;

    const PersistentVariables& getPersistentVariables() const { return persistentVariables; }
    const CompileTimeComputableValues& getCompileTimeComputableValues() const
    {
        return compileTimeComputableValues;
    }

    // ---- Left values, side effects and relations between types ----------------

    // `expr` denotes a storage place that an assignment, an increment or a
    // reference parameter may use.
    bool isLeftValue(const expression_t& expr) const;
    // `expr` denotes one storage place fixed when a template is instantiated
    // (indices depend on no persistent variable; no inline if).
    bool isFixedReference(const expression_t& expr) const;
    // `expr` writes no persistent variable, also not through a call.
    bool isFreeOfSideEffects(const expression_t& expr) const;
    // Structural equivalence (== and !=): any two integral types, records
    // with equal labels and equivalent fields, arrays with deeply equal index
    // bounds and equivalent elements, matching scalar sets.
    bool areEquivalentTypes(const type_t& a, const type_t& b) const;
    // A value of type `value` may be assigned to a place of type `target`.
    bool isAssignableFrom(const type_t& target, const type_t& value) const;
    // The two branches of an inline if fit together.
    bool areInlineIfCompatible(const type_t& a, const type_t& b) const;
    // Exact identity, which an inline if needs to be a left value: two
    // unranged integers are not identical.
    bool areIdenticalTypes(const type_t& a, const type_t& b) const;
    // The answers of the four relations above for pairs of nodes whose
    // entries were compared, by the relation's number: types are immutable,
    // and each pair of shared record levels is compared once.
    using RelatedTypes = std::map<std::tuple<int, type_t, type_t>, bool>;

    // ---- Expressions -----------------------------------------------------------

    // Checks every sub-expression (all of them, also after one failed), then
    // the node's own rule, and gives each accepted operator node its result
    // type. True for an empty or well-typed expression; false when an error
    // was reported in it, except for the findings after which the node is
    // still typed (a += that does not fit, an index of the wrong kind that
    // is no scalar set, side effects in a quantifier's body).
    bool typeCheckExpression(expression_t expr);
    // Whether `argument` (already checked) may be passed for a formal
    // parameter of type `parameter`; reports and answers false otherwise. A
    // channel of the wrong kind is reported and still accepted.
    bool checkArgument(type_t parameter, expression_t argument);
    // Reports "Boolean expected" at a condition that is not integral.
    void checkCondition(const expression_t& expr);
    // Reports "Invalid expression in function" at an expression statement
    // whose value is not integral, a clock, a record, void or a scalar.
    void checkStatementExpression(const expression_t& expr);

private:
    // The rule of one node whose sub-expressions passed: its result type or
    // its message. Kept out of the recursion so that each level of a deep
    // expression costs the walk little stack.
    [[gnu::noinline]] bool checkOperator(const expression_t& expr);

    TimedAutomataSystem* system;
    PersistentVariables persistentVariables;
    CompileTimeComputableValues compileTimeComputableValues;
    function_t* activeFunction;  // the function whose body is being checked

public:
    // ---- Declaration, function, automaton and property checks ------------------
    // The system-walk slots, the statement operations and what they share.
    // This section is extended by the checks of declarations, functions,
    // automata and properties; it runs to the end of the class.

    void visitSystemAfter(TimedAutomataSystem* model) override;
    void visitVariable(variable_t& variable) override;
    void visitState(state_t& state) override;
    void visitEdge(edge_t& edge) override;
    void visitInstance(instance_t& instance) override;
    void visitProcess(instance_t& process) override;
    void visitFunction(function_t& function) override;
    void visitProgress(progress_t& progress) override;
    virtual void checkProperty(expression_t property);

    int32_t visitEmptyStatement(EmptyStatement& stat) override;
    int32_t visitExprStatement(ExprStatement& stat) override;
    int32_t visitForStatement(ForStatement& stat) override;
    int32_t visitIterationStatement(IterationStatement& stat) override;
    int32_t visitWhileStatement(WhileStatement& stat) override;
    int32_t visitDoWhileStatement(DoWhileStatement& stat) override;
    int32_t visitBlockStatement(BlockStatement& stat) override;
    int32_t visitIfStatement(IfStatement& stat) override;
    int32_t visitReturnStatement(ReturnStatement& stat) override;

    // Reports what is wrong with a declared type; `restricted` is set below
    // a const or meta prefix and for the fields of a record.
    void checkDeclaredType(type_t type, bool restricted);
    // The initialiser to store for a variable of type `type`: `initialiser`
    // itself, or a new list whose elements stand in field order.
    expression_t normaliseInitialiser(type_t type, expression_t initialiser);

    // Starts a walk: no process seen yet.
    void visitSystemBefore(TimedAutomataSystem* model) override;

private:
    // A bound of a range type: an int known at compile time.
    void checkRangeBound(const expression_t& bound);
    // A list initialiser for a record type, slots in field order.
    expression_t normaliseRecordInitialiser(const type_t& type, const expression_t& list);
    // A function parameter of clock or channel type (also arrays of them)
    // must be a reference.
    void checkParameterPassing(const type_t& type);
    // An error about a declared type. The builders add some type nodes
    // without a source place (reference and const prefixes); such an error is
    // placed at the nearest node below that has one, i.e. at the type as the
    // declaration, parameter, select or loop wrote it.
    void reportTypeError(const type_t& type, const std::string& message);
    // A process named twice in the system line. Process records keep no
    // source place; the error is placed at the start of the last text read,
    // which is the system line.
    void reportDuplicateProcess(const std::string& name);

    std::set<std::string> processNames;  // processes of the system line seen
    // Record types checkDeclaredType has walked: records nest through shared
    // type names, so a type of a few lines can stand for billions of fields,
    // and each record node is judged once, with its errors reported once.
    std::set<type_t> checkedRecords;
    mutable RelatedTypes relatedTypes;
};

}  // namespace ZEVO

#endif
