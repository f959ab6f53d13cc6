// The model compiler.
//
// A Compiler turns one type-checked ZEVO::TimedAutomataSystem into the
// verification model (System, Process, Location, Edge) and into one
// stack-machine Program holding every guard, invariant, update,
// synchronisation, function body and constant of the model. The model checker
// makes one Compiler per loaded model, calls compileSystem once, then
// compilePredicate for each property.
//
// Storage is described by the scope tree (compiler/symbol.h): every declared
// object has an entry giving its variable address and size in the
// VariableTable. `scope` is the current entry; names in compiled expressions
// are looked up from it towards the root, and every scope change goes through
// setScope so that the ExpressionAnalyser sees the same entry.
//
// Expression code (compileExpression): the code of a value leaves the value's
// words on the stack (one per integer, boolean, clock index, channel number
// or scalar; one per element of a list, flattened), and compileExpression
// returns null; the code of a place leaves one word, the place's variable
// address, and compileExpression returns the place's scope entry. compileValue
// turns a place into its words. Every instruction carries the source span of
// its expression; generated structure carries (0, -1). Jump targets are taken
// with Program::label, so the peephole optimiser never folds across them.
//
// Process-wide state of the compiler (made before main, never reset): the
// flags of KELVOR_DEBUG_VM and KELVOR_COMPILE_ONLY (set when the variable is
// in the environment, whatever its value), the three text buffers and the
// initial-location list of the compile-only dump, and the cache of constant
// expressions shared by all compilers.
//
// Failures: Bug for an inconsistency or an unsupported construct,
// CompileError for a model error found while compiling (with the span of the
// expression), CannotEvaluateExpression from compile-time evaluation.
#ifndef KELVOR_COMPILER_COMPILER_H
#define KELVOR_COMPILER_COMPILER_H

#include <cstddef>
#include <cstdint>
#include <list>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/object.h"
#include "compiler/analysis.h"
#include "compiler/scalar_info.h"
#include "compiler/symbol.h"
#include "compiler/variable_budget.h"
#include "modellib/model/expression.h"
#include "modellib/model/statement.h"
#include "modellib/model/system.h"
#include "states/errors.h"
#include "states/expressions.h"
#include "states/formula.h"
#include "states/program.h"
#include "states/system.h"
#include "states/variables.h"

class Edge;
class Process;

// One clock comparison read as positive - negative (compared with) bound. An
// empty clock is the reference clock 0, an empty bound is 0.
struct DifferenceRecord {
    ZEVO::expression_t positive;
    ZEVO::expression_t negative;
    ZEVO::expression_t bound;
};

// The expression with every identifier of the symbol replaced by a constant
// of the value at that identifier's position. Copies only the nodes above a
// replacement level by level; the expression passed in is never changed.
ZEVO::expression_t substituteConstant(const ZEVO::expression_t& expression,
                                      const ZEVO::symbol_t& symbol, int32_t value);

// The clock constraints of a guard: the conjunction of its conjuncts typed as
// clock guards, or the empty expression when there is none.
ZEVO::expression_t clockGuardPart(const ZEVO::expression_t& guard);

// Adds one side of a clock comparison to the record: the left side with
// positive set, the right side with positive clear. Integer terms move into
// the bound on the other side; a clock term becomes the positive or the
// negative clock (a later one on the same side replaces an earlier one).
void splitDifference(DifferenceRecord& record, const ZEVO::expression_t& expression, bool positive);

// The full name of element `index` of the object named `name`: name "[" index
// "]", of any length.
std::string elementName(const std::string& name, int32_t index);

class Compiler : public base::Object, private ZEVO::StatementVisitor {
public:
    // Limits that keep a client's model from growing the server's memory or
    // time without bound while it compiles, each far beyond real models.
    // Quantifiers are unrolled into one term per value: at most maxUnrolled
    // values each, and at most maxNestedUnrolled terms for quantifiers nested
    // in one another ("Quantifier range too large").
    static constexpr int64_t maxUnrolled = 65536;
    static constexpr int64_t maxNestedUnrolled = int64_t(1) << 20;
    // The words of the program ("Cannot handle systems with more than
    // 16777216 words of code").
    static constexpr int32_t maxCodeWords = int32_t(1) << 24;
    // The variables of the table, and of one declared object ("Cannot
    // handle systems with more than 4194304 variables", "Array too large",
    // "Record too large").
    static constexpr uint32_t maxVariables = uint32_t(1) << 22;
    // The error of a model beyond maxVariables, at the span.
    static CompileError tooManyVariables(const ZEVO::position_t& at);
    // The edges of the system, select expansions and process sets included
    // ("Cannot handle systems with more than 1048576 edges"). Reaching it
    // takes a million edges, so tests lower it for one scope.
    static constexpr uint64_t maxEdges = uint64_t(1) << 20;
    static uint64_t edgeLimit();
    static void setEdgeLimit(uint64_t limit);
    // The steps of one compile-time evaluation (jumps, calls and the words
    // of instructions over many words; "Evaluation takes too many steps").
    static constexpr uint64_t maxCompileTimeSteps = uint64_t(1) << 22;

    // A compiler over the checked system (not owned: the caller keeps it
    // alive). Compiles nothing.
    explicit Compiler(ZEVO::TimedAutomataSystem& system);
    ~Compiler() override;

    Compiler(const Compiler&) = delete;
    Compiler& operator=(const Compiler&) = delete;

    ZEVO::TimedAutomataSystem& getSystem() const { return system; }
    ScalarInfo* getScalarInfo() { return &scalarInfo; }
    bool hasScalarSets() const { return !scalarInfo.empty(); }
    // True when the update of some edge may assign a non-zero value to a
    // clock. Walks every process with its scope current.
    bool assignsNonZeroToClocks();

    // ---- Process-wide state -------------------------------------------------

    static bool debugVM();
    static bool compileOnly();
    // For tests and tools that need the other mode; the server never calls it.
    static void setCompileOnly(bool enabled);
    // The rows of the compile-only dump: locations, edges and expressions.
    static std::ostringstream& locationRows();
    static std::ostringstream& edgeRows();
    static std::ostringstream& expressionRows();
    // The variable addresses of the initial locations, in process order.
    static std::vector<int32_t>& initialLocations();

    // ---- Shared services ----------------------------------------------------

    // Makes the entry current for the compiler and the analyser.
    void setScope(Symbol* entry);
    Symbol* getScope() const { return scope; }
    // The next initial-value word; the caller stays within the words.
    int32_t nextInitialValue() { return initialValues[cursor++]; }
    // The run-time expression of the value: a shared Constant (one per value
    // for the whole process), or in compile-only mode a new ProgramExpression
    // of push v, halt.
    ExpressionRef makeConstant(int32_t value);
    // Inserts the values, evaluated with no state, of the variables at the
    // cells' addresses (clock indices for clocks, values for constants).
    void collectValues(const CellSet& cells, std::set<int32_t>& values);
    // True when the expression contains a plain assignment to a clock whose
    // right side may be 1 or more.
    // Called functions count as if their bodies were written in place.
    bool assignsNonZero(const ZEVO::expression_t& expression);
    // Appends the static variables of the entry and its children under the
    // name prefix, sets the entry's address and size. CompileError "Upper
    // bound must be larger than lower bound" for an empty integer range; Bug
    // "Cannot add variable" for an entry of another type.
    void allocateStatic(const std::string& prefix, Symbol* entry);

    // The value interval of the expression in the current scope; where the
    // analysis has no interval (UndefinedRangeException) a CompileError at
    // the expression's span. Every compile step that asks for an interval or
    // for the cells of an expression goes through these two.
    ZEVO::range_t getRange(const ZEVO::expression_t& expression);
    void collectPossibleIndex(const ZEVO::expression_t& expression, CellSet& cells);
    void collectReads(const ZEVO::expression_t& expression, std::set<int32_t>& addresses);
    void collectWrites(const ZEVO::expression_t& expression, std::set<int32_t>& addresses);

    // ---- Expressions ----------------------------------------------------------

    // Appends the code of the expression; returns the scope entry of the place
    // the code leaves (its address on the stack), or null for values.
    Symbol* compileExpression(const ZEVO::expression_t& expression);
    // The value's words on the stack: a place is loaded with loadN.
    void compileValue(const ZEVO::expression_t& expression);
    // The place's address on the stack and its entry; Bug "Expression does
    // not evaluate to a reference" for a value.
    Symbol* compileReference(const ZEVO::expression_t& expression);
    // Compiles the value into scratch code, runs it without a search state
    // (variables read give their initial values; clocks cannot be read) and
    // cuts the code and the variables made off again.
    int32_t evaluateAtCompileTime(const ZEVO::expression_t& expression);
    // Puts the words of the value (or, with asReference and a place, its
    // address) at the front of out; true when the expression is a place.
    bool evaluateInto(const ZEVO::expression_t& expression, std::vector<int32_t>& out,
                      bool asReference);
    // Pushes clock i, clock j (0 when empty) and the bound (negated on
    // request, 0 when empty) and appends cexpr with the strict flag.
    void emitClockConstraint(const ZEVO::expression_t& i, const ZEVO::expression_t& j, bool negate,
                             const ZEVO::expression_t& bound, bool strict);

    base::Ref<Program> getProgram() const { return program; }
    base::Ref<VariableTable> getVariables() const { return variables; }
    base::Ref<ExpressionAnalyser> getAnalyser() const { return analyser; }
    base::Ref<System> getCompiled() const { return compiled; }

    // Sets up an empty variable table, program and analyser, and makes the
    // root entry over the global frame (not laid out) current; compileSystem
    // starts this way, and tests of single expressions use it directly.
    Symbol* prepare();
    // assignsNonZero, walking the body of each function not yet in visited.
    // Runs in bounded stack however long a chain of calls is.
    bool assignsNonZero(const ZEVO::expression_t& expression,
                        std::set<const ZEVO::function_t*>& visited);
    Symbol* getRoot() const { return root.get(); }

private:
    // The test of one expression tree: the functions it calls that are not
    // yet in visited are added there and to reached, not walked.
    bool assignsNonZeroInTree(const ZEVO::expression_t& expression,
                              std::set<const ZEVO::function_t*>& visited,
                              std::vector<const ZEVO::function_t*>& reached);
    // The rules of compileExpression by group.
    void compileLogic(const ZEVO::expression_t& expression);
    void compileQuantifier(const ZEVO::expression_t& expression);
    void compileClockComparison(const ZEVO::expression_t& expression);
    bool compileOperator(const ZEVO::expression_t& expression);
    Symbol* compilePlace(const ZEVO::expression_t& expression, bool& handled);
    Symbol* compileIdentifier(const ZEVO::expression_t& expression);
    Symbol* compileAssignment(const ZEVO::expression_t& expression);
    Symbol* compileInlineIf(const ZEVO::expression_t& expression);
    Symbol* compileCall(const ZEVO::expression_t& expression);
    // The argument written straight into the parameter, whose address the
    // code takes from the function's address on the stack.
    void passArgument(const ZEVO::expression_t& call, const ZEVO::expression_t& argument,
                      Symbol* parameter);
    // The argument evaluated onto the stack as what writeArgument stores:
    // the value of a one-word value parameter, else an address (the place of
    // a reference, or anonymous variables holding the value).
    void pushArgument(const ZEVO::expression_t& call, const ZEVO::expression_t& argument,
                      Symbol* parameter);
    // Stores the word on top of the stack, left by pushArgument, into the
    // parameter and drops it.
    void writeArgument(const ZEVO::expression_t& call, Symbol* parameter);
    // A new static variable without a name or a range; its address.
    uint32_t anonymousVariable();
    void compileInitialiserList(const ZEVO::expression_t& expression);
    // The compile-time values of the bounds of a range type.
    std::pair<int32_t, int32_t> evaluateRange(const ZEVO::type_t& rangeType);
    // A declaration's constant expression may not overflow: every +, -, *,
    // /, %, << and unary minus at the top of the expression or of the
    // elements of its initialiser lists, and those among their operands, is
    // worked out exactly, and one whose result leaves the 32-bit integers is
    // a CompileError "Overflow in constant expression" at that operation.
    // Operands of other kinds (calls, names, conditions) are evaluated as
    // the program does.
    void checkConstantArithmetic(const ZEVO::expression_t& expression);
    // The exact value of such an operation, or the program's value of
    // anything else.
    int64_t exactConstantValue(const ZEVO::expression_t& expression);
    // The bounds of an array type's index range; CompileError "Array size is
    // negative" at the size when the range ends more than one below its start.
    std::pair<int32_t, int32_t> evaluateArrayRange(const ZEVO::type_t& arrayType);
    // Appends one instruction at the expression's span.
    void emit(const ZEVO::expression_t& at, int32_t opcode, int32_t operand1 = 0,
              int32_t operand2 = 0);
    // Writes the current label into the operand of the jump at address.
    void patch(int32_t jump);
    // Runs the scratch code from start with no state under the step limit;
    // a failure without a position of its own is placed at the expression.
    int32_t runAtCompileTime(const ZEVO::expression_t& expression, int32_t start);
    // CompileError at the span when the table holds more than maxVariables
    // variables, or would with `more` further ones.
    void checkVariableCount(const ZEVO::position_t& at, uint64_t more = 0);
    // Runs the analysis step; UndefinedRangeException becomes a CompileError
    // at the expression's span.
    template <typename Step>
    auto analysed(const ZEVO::expression_t& expression, Step step) -> decltype(step());

    // The unsupported and trivial statements; the others are defined with
    // the statement compiler.
    int32_t visitEmptyStatement(ZEVO::EmptyStatement& statement) override;
    int32_t visitSwitchStatement(ZEVO::SwitchStatement& statement) override;
    int32_t visitCaseStatement(ZEVO::CaseStatement& statement) override;
    int32_t visitDefaultStatement(ZEVO::DefaultStatement& statement) override;
    int32_t visitBreakStatement(ZEVO::BreakStatement& statement) override;
    int32_t visitContinueStatement(ZEVO::ContinueStatement& statement) override;

    ScalarInfo scalarInfo;
    ZEVO::TimedAutomataSystem& system;
    base::Ref<System> compiled;
    base::Ref<VariableTable> variables;
    base::Ref<Program> program;
    base::Ref<ExpressionAnalyser> analyser;
    Symbol* scope = nullptr;
    std::vector<int32_t> initialValues;
    std::size_t cursor = 0;
    SymbolRef root;
    // The product of the ranges of the quantifiers being unrolled.
    int64_t unrollFactor = 1;
    // The edges compiled so far by compileSystem.
    uint64_t edgeCount = 0;
    // The variables that the objects still to be declared take at least
    // (leastVariables of each, every instance of a process counted).
    VariableBudget pendingVariables;
    // The variables that declare adds for the entry at least, read from the
    // scope tree before any range is evaluated: one for an integer, boolean,
    // scalar, clock, channel, location or reference, the sum over a record's
    // fields; none for an array (its size is not known yet) and for anything
    // else.
    static uint64_t leastVariables(const Symbol* entry);
    // The same for one instance of the process entry: the sum over the
    // members of its innermost level.
    static uint64_t leastInstanceVariables(const Symbol* process);
    // The entry whose object takes the count of variables past maxVariables
    // when `used` variables come before the objects after `from`: the first
    // of from's later siblings, and after the globals the first member of a
    // process without unbound parameters, whose least variables cross the
    // limit; `from` itself when it crosses it or none of those does.
    const Symbol* crossingEntry(const Symbol* from, uint64_t used);
    // While a quantifier of `terms` values is unrolled: checks it against
    // the limits (CompileError at the quantifier) and multiplies it into
    // unrollFactor, restored also on failure.
    class UnrollScope {
    public:
        UnrollScope(Compiler& compiler, const ZEVO::expression_t& quantifier, int64_t terms);
        ~UnrollScope() { compiler.unrollFactor = saved; }
        UnrollScope(const UnrollScope&) = delete;
        UnrollScope& operator=(const UnrollScope&) = delete;

    private:
        Compiler& compiler;
        int64_t saved;
    };

    // Statements, functions, constraints, predicates, declarations, processes and the whole system
    // (the section below belongs to the statement and model compiler).
public:
    base::Ref<System> compileSystem();
    TCTLExpressionRef compilePredicate(const ZEVO::expression_t& expression);
    TCTLExpressionRef normaliseConstraint(const ZEVO::expression_t& expression);
    ExpressionRef compileRuntimeExpression(const ZEVO::expression_t& expression);
    base::Ref<ProgramExpression> compileRuntimeUpdate(const ZEVO::expression_t& expression);
    void compileFunction(Symbol* function);
    void computeLayout(Symbol* entry);
    ZEVO::expression_t defaultInitialiser(Symbol* entry);
    void computeInitialValue(Symbol* entry);
    void declare(const std::string& prefix, Symbol* entry);
    void compileProgressMeasures(const std::list<ZEVO::progress_t>& measures);
    void compileProcess(const std::string& name, Symbol* process, std::vector<int32_t> values);
    void declareLocation(Symbol* state);
    base::Ref<Edge> compileEdge(Process& process, ZEVO::edge_t& edge);
    int32_t setChannelPriority(int32_t channel, const ZEVO::type_t& type, int32_t priority);
    // compileSystem without the debug listing and the compile-only dump (and
    // so without ending the process in compile-only mode).
    base::Ref<System> buildSystem();
    // The compile-only dump of the compiled model (the rows collected in
    // compile-only mode); compileSystem writes it to standard output and ends
    // the process, tests write it anywhere.
    void writeDump(std::ostream& out);
    // The scope tree, the variable table and the program, on standard output.
    void writeDebugListing();

private:
    // compileSystem's steps without the translation of failures.
    void compileModel();
    // The edges of one template edge: one per combination of select values.
    void compileSelectedEdges(Process& process, ZEVO::edge_t& edge, int32_t number,
                              std::vector<base::Ref<Edge>>& edges);
    // The variable an identifier denotes (through a reference's constant), or
    // null when it has no entry.
    Variable* identifierVariable(const ZEVO::expression_t& identifier);
    // Appends the dump's row of a run-time expression starting at start.
    void writeExpressionRow(int32_t start, const ZEVO::expression_t& expression, bool withCells);
    // The run-time expression and the possible clock indices of one clock of
    // a constraint (the reference clock when empty).
    void compileConstraintClock(const ZEVO::expression_t& clock, ExpressionRef& expression,
                                std::set<int32_t>& clocks);
    TCTLExpressionRef unrollQuantifier(const ZEVO::expression_t& quantifier);
    // The next initial-value word; CompileError at the entry's type when the
    // initialiser supplied fewer words than the declaration needs.
    int32_t takeInitialValue(const Symbol* entry);
    // Registers an integer or boolean leaf: a constant, a meta or an integer
    // variable of the range, with its initial value.
    void declareInteger(const std::string& name, Symbol* entry, int32_t value, int32_t lower,
                        int32_t upper);

    // The model position that a failure without a position of its own is
    // reported at: the declaration, process, edge or priority being compiled.
    ZEVO::position_t context;
    // The place of the entry's object for an error there: a location's place
    // in the document, else its type's span, else the context.
    ZEVO::position_t placeOf(const Symbol* entry) const;
    // The places of a template edge: its guard, else its synchronisation,
    // else its update, else its source location, else the context.
    ZEVO::position_t placeOf(const ZEVO::edge_t& edge) const;
    // Counts the locations of every process instance (CompileError "Cannot
    // handle systems with more than 65535 locations" at the location that
    // crosses the limit, or at the parameter range of the process set whose
    // instances cross it) and reserves the variables of the process sets'
    // instances in pendingVariables. Answers the number of locations.
    uint32_t countLocations();

    int32_t visitExprStatement(ZEVO::ExprStatement& statement) override;
    int32_t visitForStatement(ZEVO::ForStatement& statement) override;
    int32_t visitIterationStatement(ZEVO::IterationStatement& statement) override;
    int32_t visitWhileStatement(ZEVO::WhileStatement& statement) override;
    int32_t visitDoWhileStatement(ZEVO::DoWhileStatement& statement) override;
    int32_t visitBlockStatement(ZEVO::BlockStatement& statement) override;
    int32_t visitIfStatement(ZEVO::IfStatement& statement) override;
    int32_t visitReturnStatement(ZEVO::ReturnStatement& statement) override;
};

using CompilerRef = base::Ref<Compiler>;

#endif
