/*
 * Compiles parts of a timed-automata system into words of a Program run by a stack machine, and
 * works out constant parts at compile time: it emits scratch code, runs it against the initial
 * values of the variables registered so far, then cuts the code away again. Compiler::prepare must
 * run first, since it builds the variable table, program, expression analyser and root scope that
 * the other methods share, and setScope keeps the analyser's scope in step with the compiler's.
 * Small guard classes put back the step limit, the scope and the program's end on every exit,
 * exceptions included. Free helpers rewrite expressions, and the compiler enforces process-wide
 * limits on variables, code words, unrolled quantifiers and edges.
 */
#include "compiler/compiler.h"

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <vector>

#include "states/errors.h"
#include "states/public_state.h"
#include "states/variable_info.h"

using ZEVO::expression_t;
using ZEVO::position_t;
using ZEVO::type_t;

namespace {

// Only presence counts: a variable set to any value, even an empty one, turns the flag on.
bool environmentHas(const char* name) { return std::getenv(name) != nullptr; }

// Both flags are read once, at static initialisation; the debug flag stays fixed, while the
// compile-only flag can later be switched by setCompileOnly.
const bool debugVMFlag = environmentHas("KELVOR_DEBUG_VM");
bool compileOnlyFlag = environmentHas("KELVOR_COMPILE_ONLY");

// Reported by analysed in place of an UndefinedRangeException thrown by the analyser.
const char* const rangeUnknown = "Cannot determine the value range of this expression";

// Sets the program's step limit for one scope.
class StepLimit {
public:
    // The limit in force is saved before the new one is set, so the destructor puts back exactly
    // that limit, also when such scopes nest.
    StepLimit(Program& program, uint64_t limit) : program(program), saved(program.getStepLimit())
    {
        program.setStepLimit(limit);
    }
    ~StepLimit() { program.setStepLimit(saved); }
    // Copying is forbidden so that no two objects restore the same saved limit.
    StepLimit(const StepLimit&) = delete;
    StepLimit& operator=(const StepLimit&) = delete;

private:
    Program& program;
    uint64_t saved;
};

// The state that compile-time code runs against: the integer and meta
// variables registered so far, at their initial values (read only where the
// type checker lets an argument read variables: a constant reference
// parameter of a template binds to the value its argument has when the
// system starts). The vectors are filled at the first read. No zone and no
// locations: clock constraints and resets cannot be evaluated.
class InitialValuesState : public PublicState {
public:
    // The returned pointer points into a vector owned by this object, so it stays valid only while
    // the object lives; runAtCompileTime keeps the object on its stack for the whole run.
    int32_t* getIntegers() override { return fill(integers, VariableInfo::integers()); }
    int32_t* getMetas() override { return fill(metas, VariableInfo::metas()); }
    // A clock constraint or reset reached by compile-time code aborts the run with an error that
    // has no place of its own; runAtCompileTime then places it at the evaluated expression.
    bool constrain(const DbmConstraint*, uint32_t) override { throw noZone(); }
    void reset(uint32_t, int32_t) override { throw noZone(); }
    // With no locations, every location lookup yields null and the state word is -1.
    const Location* getLocation(uint32_t) override { return nullptr; }
    SymbolicState* getSymbolicState() override { return nullptr; }
    int32_t getStateWord() override { return -1; }

private:
    // Copies each entry's initial value in table order, so index i of the result belongs to
    // variable i. The trailing 0 keeps the vector non-empty even for an empty table, so the empty
    // test means "not yet filled" and data() always has storage behind it.
    static int32_t* fill(std::vector<int32_t>& values, const VariableInfo& table)
    {
        if (values.empty()) {
            values.reserve(table.size() + 1);
            for (uint32_t i = 0; i < table.size(); ++i) {
                values.push_back(table[i].initial);
            }
            values.push_back(0);  // never empty, so filled once
        }
        return values.data();
    }
    // Without a span: placed at the expression evaluated.
    static CannotEvaluateExpression noZone()
    {
        // The end -1 is the marker that runAtCompileTime tests before it replaces the span with
        // the expression's position.
        return CannotEvaluateExpression("Clocks cannot be evaluated at compile time", 0, -1);
    }

    std::vector<int32_t> integers;
    std::vector<int32_t> metas;
};

// Restores the compiler's scope when it goes out of reach, also on failure.
class ScopeRestorer {
public:
    ScopeRestorer(Compiler& compiler, Symbol* restore) : compiler(compiler), restore(restore) {}
    // Restoring goes through setScope, so the analyser's scope is put back as well.
    ~ScopeRestorer() { compiler.setScope(restore); }
    ScopeRestorer(const ScopeRestorer&) = delete;
    ScopeRestorer& operator=(const ScopeRestorer&) = delete;

private:
    Compiler& compiler;
    Symbol* restore;
};

// Cuts the program and (unless kept) the variable table back to their ends
// at construction when it goes out of reach: scratch code of compile-time
// evaluation never stays behind, also when the evaluation fails.
class ScratchArea {
public:
    // Records the label where scratch code will start and the table size before any scratch
    // variable is added.
    ScratchArea(Program& program, VariableTable& variables)
        : program(program), variables(variables), code(program.label()), size(variables.size())
    {}
    ~ScratchArea()
    {
        program.truncate(code);
        if (!keepVariables) {
            variables.truncate(size);
        }
    }
    ScratchArea(const ScratchArea&) = delete;
    ScratchArea& operator=(const ScratchArea&) = delete;

    // The label passed to runAtCompileTime as the entry point of the scratch code.
    int32_t start() const { return code; }
    // Set when the result refers into variables created during the scratch evaluation; then only
    // the code is cut back.
    bool keepVariables = false;

private:
    Program& program;
    VariableTable& variables;
    int32_t code;
    uint32_t size;
};

// One map shared by every Compiler in the process, created at first use: makeConstant hands out
// one Constant per distinct value from it. Nothing here removes entries.
std::map<int32_t, ExpressionRef>& constantCache()
{
    static std::map<int32_t, ExpressionRef> cache;
    return cache;
}

// The position (0, -1) marks a generated expression: emit treats an end below 0 as having no place
// of its own.
type_t generatedType(ZEVO::kind_t kind) { return type_t::createPrimitive(kind, position_t(0, -1)); }

}  // namespace

// ---- Free services -------------------------------------------------------------

expression_t substituteConstant(const expression_t& e, const ZEVO::symbol_t& symbol, int32_t value)
{
    // Replaces every identifier bound to symbol with the constant at that identifier's position;
    // children are replaced in a clone, so e itself stays as it was. For example, x + 2 with x set
    // to 3 gives 3 + 2.
    if (e.empty()) {
        return e;
    }
    if (e.getKind() == ZEVO::IDENTIFIER && e.getSymbol() == symbol) {
        return expression_t::createConstant(value, e.getPosition());
    }
    // A node without children that is not the symbol is returned unchanged.
    uint32_t size = e.getSize();
    if (size == 0) {
        return e;
    }
    expression_t copy = e.clone();
    for (uint32_t i = 0; i < size; ++i) {
        copy[i] = substituteConstant(copy[i], symbol, value);
    }
    return copy;
}

// Keeps the clock conjuncts of a guard and drops the integral ones. If x is a clock and i an
// integer, x < 5 && i == 2 yields x < 5. The result is empty when no part is left.
expression_t clockGuardPart(const expression_t& guard)
{
    if (guard.empty()) {
        return guard;
    }
    if (guard.getKind() == ZEVO::AND) {
        expression_t l = clockGuardPart(guard[0]);
        expression_t r = clockGuardPart(guard[1]);
        if (l.empty()) {
            return r;
        }
        if (r.empty()) {
            return l;
        }
        type_t lt = l.getType(), rt = r.getType();
        // The rebuilt conjunction takes the strongest kind among its operands: constraint before
        // guard, and guard before invariant.
        ZEVO::kind_t kind = lt.isConstraint() || rt.isConstraint() ? ZEVO::CONSTRAINT
                            : lt.isGuard() || rt.isGuard()         ? ZEVO::GUARD
                                                                   : ZEVO::INVARIANT;
        return expression_t::createBinary(ZEVO::AND, l, r, position_t(0, -1), generatedType(kind));
    }
    type_t type = guard.getType();
    // A non-conjunction is kept whole only when its type is a guard that is not integral; anything
    // else counts as no clock part.
    if (type.isGuard() && !type.isIntegral()) {
        return guard;
    }
    return expression_t();
}

// Sorts the terms of a difference into the record. Integer terms are folded into bound with their
// sign reversed, and any other term goes to positive or negative by its sign. For (x - y) + 3 with
// positive true: x goes to positive, y goes to negative (MINUS flips its sign), and bound becomes
// -3.
void splitDifference(DifferenceRecord& d, const expression_t& e, bool positive)
{
    if (e.getType().is(ZEVO::INT)) {
        position_t generated(0, -1);
        if (d.bound.empty()) {
            d.bound = positive ? expression_t::createUnary(ZEVO::UNARY_MINUS, e, generated,
                                                           generatedType(ZEVO::INT))
                               : e;
        } else {
            // Further integer terms extend bound: a positive term is subtracted and a negative one
            // added, so a bound of -3 followed by a positive 4 becomes -3 - 4.
            d.bound = expression_t::createBinary(positive ? ZEVO::MINUS : ZEVO::PLUS, d.bound, e,
                                                 generated, generatedType(ZEVO::INT));
        }
        return;
    }
    switch (e.getKind()) {
    case ZEVO::PLUS:
        splitDifference(d, e[0], positive);
        splitDifference(d, e[1], positive);
        break;
    case ZEVO::MINUS:
        splitDifference(d, e[0], positive);
        splitDifference(d, e[1], !positive);
        break;
    // Any other kind, such as a clock name, is stored as the term itself.
    default: (positive ? d.positive : d.negative) = e; break;
    }
}

// For example, elementName("a", 2) gives "a[2]".
std::string elementName(const std::string& name, int32_t index)
{
    return name + "[" + std::to_string(index) + "]";
}

// ---- Limits ------------------------------------------------------------------------

Compiler::UnrollScope::UnrollScope(Compiler& compiler, const expression_t& quantifier,
                                   int64_t terms)
    : compiler(compiler), saved(compiler.unrollFactor)
{
    // saved is the product of the term counts of the enclosing quantifiers, so an outer range of
    // 10 and an inner one of 20 give 200, which is checked against maxNestedUnrolled. The check
    // comes before the assignment, so a throw leaves unrollFactor untouched.
    if (terms > maxUnrolled || terms * saved > maxNestedUnrolled) {
        const position_t& at = quantifier.getPosition();
        throw CompileError("Quantifier range too large", at.start, at.end);
    }
    compiler.unrollFactor = terms * saved;
}

namespace {

// A single process-wide limit that starts at maxEdges and is shared by every Compiler.
uint64_t edgeLimitValue = Compiler::maxEdges;

}  // namespace

uint64_t Compiler::edgeLimit() { return edgeLimitValue; }

void Compiler::setEdgeLimit(uint64_t limit) { edgeLimitValue = limit; }

CompileError Compiler::tooManyVariables(const position_t& at)
{
    return CompileError(
        "Cannot handle systems with more than " + std::to_string(maxVariables) + " variables",
        at.start, at.end);
}

void Compiler::checkVariableCount(const position_t& at, uint64_t more)
{
    // The sum is done in 64 bits, so a large count such as an array's element count cannot wrap
    // before the comparison.
    if (uint64_t(variables->size()) + more > maxVariables) {
        throw tooManyVariables(at);
    }
}

// Runs code from start with the step limit lowered to maxCompileTimeSteps, against the initial
// variable values, and returns the stack index of the result given by execute. An evaluation error
// without a place (span end below 0) is thrown again at the position of e; an error that has a
// place passes through unchanged.
int32_t Compiler::runAtCompileTime(const expression_t& e, int32_t start)
{
    StepLimit limit(*program, maxCompileTimeSteps);
    InitialValuesState initial;
    try {
        return program->execute(&initial, start);
    } catch (const CannotEvaluateExpression& error) {
        if (error.getSpan().second >= 0) {
            throw;
        }
        const position_t& at = e.getPosition();
        throw CannotEvaluateExpression(error.what(), at.start, at.end);
    }
}

// ---- The object ------------------------------------------------------------------

Compiler::Compiler(ZEVO::TimedAutomataSystem& system) : scalarInfo(*this), system(system) {}

// Frees the members in a fixed order: the analyser and the program go before the variable table
// the program was built over, and the root scope goes last.
Compiler::~Compiler()
{
    initialValues.clear();
    analyser.reset();
    program.reset();
    variables.reset();
    compiled.reset();
    root.reset();
}

bool Compiler::debugVM() { return debugVMFlag; }

bool Compiler::compileOnly() { return compileOnlyFlag; }

void Compiler::setCompileOnly(bool enabled) { compileOnlyFlag = enabled; }

// This stream and the next two are function-local statics, each shared by every Compiler in the
// process and created at first use.
std::ostringstream& Compiler::locationRows()
{
    static std::ostringstream rows;
    return rows;
}

std::ostringstream& Compiler::edgeRows()
{
    static std::ostringstream rows;
    return rows;
}

std::ostringstream& Compiler::expressionRows()
{
    static std::ostringstream rows;
    return rows;
}

// One list shared process-wide, like the row streams above.
std::vector<int32_t>& Compiler::initialLocations()
{
    static std::vector<int32_t> addresses;
    return addresses;
}

namespace {

// The template parameters that some edge of their template may change:
// everything its updates write (called functions and reference arguments
// included), kept where it is a parameter of the template.
std::set<ZEVO::symbol_t> changedParameters(ZEVO::TimedAutomataSystem& system)
{
    std::set<ZEVO::symbol_t> changed;
    for (ZEVO::template_t& templ : system.getTemplates()) {
        std::set<ZEVO::symbol_t> written;
        std::vector<const ZEVO::function_t*> calls;
        for (const ZEVO::edge_t& edge : templ.edges) {
            // The writes of all edges are gathered into one set per template, and the called
            // functions are noted for the next step.
            edge.assign.collectChanges(written, &calls);
        }
        // Each function the updates reach counts once.
        ZEVO::addCalledSymbols(calls, true, written);
        // Only the template's own parameters are kept; other written names, such as globals, are
        // dropped.
        const ZEVO::frame_t& parameters = templ.parameters;
        for (uint32_t i = 0; i < parameters.getSize(); ++i) {
            if (written.count(parameters[i]) != 0) {
                changed.insert(parameters[i]);
            }
        }
    }
    return changed;
}

}  // namespace

// Must run before anything is compiled. It replaces the variable table, program, analyser and root
// scope, so anything an earlier call built is discarded. The program is created after the table it
// is built over, and the returned root is also the current scope.
Symbol* Compiler::prepare()
{
    variables.reset(new VariableTable());
    program.reset(new Program(variables));
    analyser.reset(new ExpressionAnalyser(this));
    analyser->setChangedParameters(changedParameters(system));
    root.reset(new Symbol());
    root->buildFrame(system.getGlobals().frame);
    setScope(root.get());
    return root.get();
}

// Every scope change goes through here, so the analyser resolves names in the same scope as the
// compiler; before prepare there is no analyser to update.
void Compiler::setScope(Symbol* entry)
{
    scope = entry;
    if (analyser) {
        analyser->setScope(entry);
    }
}

// In compile-only mode each call emits its own PUSH value, HALT code and wraps its start.
// Otherwise the shared cache is used, so two calls with 7 return the same Constant object.
ExpressionRef Compiler::makeConstant(int32_t value)
{
    if (compileOnlyFlag) {
        int32_t start = program->label();
        program->append(0, -1, Program::PUSH, value);
        program->append(0, -1, Program::HALT);
        return ExpressionRef(new ProgramExpression(program, start));
    }
    ExpressionRef& cached = constantCache()[value];
    if (!cached) {
        cached.reset(new Constant(value));
    }
    return cached;
}

// Evaluates the variable that each cell's second member indexes, with no state, and adds the
// result to values; duplicates merge in the set.
void Compiler::collectValues(const CellSet& cells, std::set<int32_t>& values)
{
    for (const Cell& cell : cells) {
        values.insert((*variables)[cell.second].evaluate(nullptr));
    }
}

// Runs one analyser step and turns an UndefinedRangeException into a CompileError at the
// expression's position, or at (0, -1) when the expression is empty. The step's result passes
// through unchanged.
template <typename Step>
auto Compiler::analysed(const expression_t& expression, Step step) -> decltype(step())
{
    try {
        return step();
    } catch (const UndefinedRangeException&) {
        position_t at = expression.empty() ? position_t(0, -1) : expression.getPosition();
        throw CompileError(rangeUnknown, at.start, at.end);
    }
}

ZEVO::range_t Compiler::getRange(const expression_t& expression)
{
    return analysed(expression, [&] { return analyser->getRange(expression); });
}

void Compiler::collectPossibleIndex(const expression_t& expression, CellSet& cells)
{
    analysed(expression, [&] { analyser->collectPossibleIndex(expression, cells); });
}

void Compiler::collectReads(const expression_t& expression, std::set<int32_t>& addresses)
{
    analysed(expression, [&] { analyser->collectReads(expression, addresses); });
}

void Compiler::collectWrites(const expression_t& expression, std::set<int32_t>& addresses)
{
    analysed(expression, [&] { analyser->collectWrites(expression, addresses); });
}

namespace {

// The function a call designates, or null.
ZEVO::function_t* calledFunction(const expression_t& call)
{
    // Null unless e is a call whose first child names a symbol of function type; the function
    // object is that symbol's data.
    if (call.getKind() != ZEVO::FUNCALL || call.getSize() == 0) {
        return nullptr;
    }
    ZEVO::symbol_t callee = call[0].findSymbol();
    if (callee == ZEVO::symbol_t() || !callee.getType().is(ZEVO::FUNCTION)) {
        return nullptr;
    }
    return static_cast<ZEVO::function_t*>(callee.getData());
}

// Offers every expression of a function body to the clock-assignment test.
class BodyAssignments : public ZEVO::ExpressionVisitor {
public:
    explicit BodyAssignments(std::function<bool(const expression_t&)> test) : test(std::move(test))
    {}
    // Once found is true, the || short-circuits and the test is not called again.
    void visitExpression(expression_t expression) override { found = found || test(expression); }
    bool found = false;

private:
    std::function<bool(const expression_t&)> test;
};

}  // namespace

bool Compiler::assignsNonZero(const expression_t& e)
{
    std::set<const ZEVO::function_t*> visited;
    return assignsNonZero(e, visited);
}

bool Compiler::assignsNonZero(const expression_t& e, std::set<const ZEVO::function_t*>& visited)
{
    // Called bodies wait in a list instead of being walked at the call: a
    // chain of functions each calling the one before is as long as the
    // model's text, and the walk must not nest once per link.
    std::vector<const ZEVO::function_t*> reached;
    if (assignsNonZeroInTree(e, visited, reached)) {
        return true;
    }
    // Bodies are taken last in, first out. Walking one may push further functions, but visited
    // lets each function in only once, so the loop ends.
    while (!reached.empty()) {
        const ZEVO::function_t* function = reached.back();
        reached.pop_back();
        BodyAssignments body(
            [&](const expression_t& x) { return assignsNonZeroInTree(x, visited, reached); });
        function->body->accept(body);
        if (body.found) {
            return true;
        }
    }
    return false;
}

// Looks in one tree for an assignment to a clock whose right side may be 1 or more. x = 0 has
// range [0, 0] and does not count; x = c with c in [0, 5] counts.
bool Compiler::assignsNonZeroInTree(const expression_t& e,
                                    std::set<const ZEVO::function_t*>& visited,
                                    std::vector<const ZEVO::function_t*>& reached)
{
    if (e.empty()) {
        return false;
    }
    if (e.getKind() == ZEVO::ASSIGN && e[0].getType().is(ZEVO::CLOCK)) {
        // A right side without a known interval (it reads a name of a
        // function body, whose values the analysis does not follow) may be
        // anything.
        try {
            if (analyser->getRange(e[1]).upper >= 1) {
                return true;
            }
        } catch (const UndefinedRangeException&) {
            return true;
        }
    }
    // Children are searched before this node's own call is considered.
    uint32_t size = e.getSize();
    for (uint32_t i = 0; i < size; ++i) {
        if (assignsNonZeroInTree(e[i], visited, reached)) {
            return true;
        }
    }
    // A called body counts as if written here, each function once. Its
    // parameters and locals have no entry in the caller's scope, so a clock
    // given one of them counts as given a non-zero value.
    ZEVO::function_t* function = calledFunction(e);
    if (function != nullptr && function->body && visited.insert(function).second) {
        reached.push_back(function);
    }
    return false;
}

// True if some edge update of some process that has an entry in the current scope may give a clock
// a value above zero.
bool Compiler::assignsNonZeroToClocks()
{
    for (ZEVO::instance_t& process : system.getProcesses()) {
        // A process with no entry in the current scope, or with no template, is skipped.
        Symbol* entry = scope ? scope->lookup(process.uid) : nullptr;
        if (entry == nullptr || process.templ == nullptr) {
            continue;
        }
        // The parameters and locals of a process set sit below one nested
        // entry per unbound parameter. Its free parameters hold the value of
        // the last instance compiled; here they range over their types, as
        // the instances' values do together.
        Symbol* inner = entry;
        // Walks down one first child per unbound parameter, stopping early if a level has no
        // child.
        for (int32_t i = 0; i < process.unbound && inner->getFirstChild() != nullptr; ++i) {
            inner = inner->getFirstChild();
        }
        // Clearing a parameter's initialiser stops it from standing for the last instance's value;
        // freed keeps the old values so both exits below can put them back.
        std::vector<std::pair<Symbol*, expression_t>> freed;
        for (int32_t i = 0; i < process.unbound; ++i) {
            Symbol* parameter = inner->lookup(process.parameters[static_cast<uint32_t>(i)]);
            if (parameter != nullptr && parameter->parameter) {
                freed.emplace_back(parameter, parameter->initialiser);
                parameter->initialiser = expression_t();
            }
        }
        // Puts back the scope above the process's entry when the loop ends or throws; each select
        // scope set below lasts for one edge only.
        ScopeRestorer restore(*this, entry->getParent());
        // Each called function is walked once per process.
        std::set<const ZEVO::function_t*> visited;
        bool found = false;
        try {
            for (ZEVO::edge_t& edge : process.templ->edges) {
                // The names a select binds range over their types.
                SymbolRef selected = Symbol::makeInnerScope(inner);
                // An edge whose select is the empty frame binds no names.
                const uint32_t count = edge.select == ZEVO::frame_t() ? 0 : edge.select.getSize();
                for (uint32_t i = 0; i < count; ++i) {
                    ZEVO::symbol_t name = edge.select[i];
                    Symbol* bound = selected->addChild(name.getName(), name.getType());
                    bound->setSymbol(name);
                    bound->parameter = true;
                }
                setScope(selected.get());
                // visited is shared by all edges of the process, so a function already walked for
                // one edge is not walked again for another.
                if (assignsNonZero(edge.assign, visited)) {
                    found = true;
                    break;
                }
            }
        } catch (...) {
            // The initialisers are put back before the exception moves on.
            for (auto& [parameter, value] : freed) parameter->initialiser = value;
            throw;
        }
        for (auto& [parameter, value] : freed) parameter->initialiser = value;
        if (found) {
            return true;
        }
    }
    return false;
}

// Lays out the slots for one symbol starting at the next free address and names each slot by
// prefix and symbol name. A reference takes one slot ranging from 0 to the int32 maximum and lays
// out its child. An array lays out its first child once per index under the name of that index. A
// record lays out each field under "name.". Integers, scalars and booleans take one slot each.
void Compiler::allocateStatic(const std::string& prefix, Symbol* entry)
{
    std::string name = prefix + entry->name;
    entry->setAddress(variables->size());
    const type_t& type = entry->type;
    if (entry->reference) {
        variables->addStatic(name, 0, std::numeric_limits<int32_t>::max());
        computeLayout(entry->getFirstChild());
    } else if (type.is(ZEVO::ARRAY)) {
        auto [lower, upper] = evaluateArrayRange(type);
        // The width check is done in 64 bits. With lower 0, upper maxVariables - 1 passes and
        // upper maxVariables fails.
        if (int64_t(upper) - lower >= int64_t(maxVariables)) {
            position_t at = type.getPosition();
            throw CompileError("Array too large", at.start, at.end);
        }
        entry->lower = lower;
        entry->upper = upper;
        Symbol* element = entry->getFirstChild();
        for (int64_t i = lower; i <= upper && element != nullptr; ++i) {
            allocateStatic(elementName(name, static_cast<int32_t>(i)), element);
        }
    } else if (type.is(ZEVO::RECORD)) {
        for (Symbol* field = entry->getFirstChild(); field != nullptr;
             field = field->getNextSibling()) {
            allocateStatic(name + ".", field);
        }
    } else if (type.is(ZEVO::INT) || type.is(ZEVO::SCALAR)) {
        // An integer without a range type spans the whole int32 range.
        int32_t lower = std::numeric_limits<int32_t>::min();
        int32_t upper = std::numeric_limits<int32_t>::max();
        if (type.is(ZEVO::RANGE)) {
            std::tie(lower, upper) = evaluateRange(type);
            // Equal bounds are allowed: the range [3, 3] has a single value.
            if (upper < lower) {
                position_t at = type.getPosition();
                throw CompileError("Upper bound must be larger than lower bound", at.start, at.end);
            }
        }
        checkVariableCount(type.getPosition(), 1);
        variables->addStatic(name, lower, upper);
    } else if (type.is(ZEVO::BOOL)) {
        checkVariableCount(type.getPosition(), 1);
        variables->addStatic(name, 0, 1);
    } else {
        throw Bug("Cannot add variable");
    }
    // size counts every slot added for the entry, nested elements and fields included, so an array
    // of three ints gets 3.
    entry->size = variables->size() - entry->getAddress();
}

// Both bounds are checked for 32-bit overflow first, then evaluated by running compiled code.
std::pair<int32_t, int32_t> Compiler::evaluateRange(const type_t& rangeType)
{
    auto bounds = rangeType.getRange();
    checkConstantArithmetic(bounds.first);
    checkConstantArithmetic(bounds.second);
    int32_t lower = evaluateAtCompileTime(bounds.first);
    int32_t upper = evaluateAtCompileTime(bounds.second);
    return {lower, upper};
}

namespace {

bool isArithmetic(ZEVO::kind_t kind)
{
    switch (kind) {
    case ZEVO::PLUS:
    case ZEVO::MINUS:
    case ZEVO::MULT:
    case ZEVO::DIV:
    case ZEVO::MOD:
    case ZEVO::BIT_LSHIFT:
    case ZEVO::UNARY_MINUS: return true;
    default: return false;
    }
}

}  // namespace

// Recurses into lists and checks arithmetic nodes; other kinds, such as a plain name, are not
// looked into here.
void Compiler::checkConstantArithmetic(const expression_t& e)
{
    if (e.empty()) {
        return;
    }
    if (e.getKind() == ZEVO::LIST) {
        for (uint32_t i = 0; i < e.getSize(); ++i) {
            checkConstantArithmetic(e[i]);
        }
    } else if (isArithmetic(e.getKind())) {
        exactConstantValue(e);
    }
}

int64_t Compiler::exactConstantValue(const expression_t& e)
{
    // The operations are worked out here in 64 bits from their operands'
    // values; anything else, and an operation the evaluation itself refuses
    // (division by zero, a negative shift), is left to the program, which
    // computes in wrapping 32-bit words.
    auto operand = [this, &e](uint32_t i) { return exactConstantValue(e[i]); };
    // A result outside the int32 range is an error. For example, 2147483647 + 1 is 2147483648 in
    // 64 bits and is rejected.
    auto exact = [&e](int64_t value) {
        if (value < INT32_MIN || value > INT32_MAX) {
            const position_t& at = e.getPosition();
            throw CompileError("Overflow in constant expression", at.start, at.end);
        }
        return value;
    };
    switch (e.getKind()) {
    case ZEVO::CONSTANT: return e.getValue();
    case ZEVO::PLUS: return exact(operand(0) + operand(1));
    case ZEVO::MINUS: return exact(operand(0) - operand(1));
    case ZEVO::MULT: return exact(operand(0) * operand(1));
    case ZEVO::UNARY_MINUS: return exact(-operand(0));
    case ZEVO::DIV:
    case ZEVO::MOD: {
        int64_t x = operand(0);
        int64_t y = operand(1);
        if (y == 0) {
            break;
        }
        return exact(e.getKind() == ZEVO::DIV ? x / y : x % y);
    }
    case ZEVO::BIT_LSHIFT: {
        int64_t x = operand(0);
        int64_t count = operand(1);
        if (count < 0) {
            break;
        }
        // A shift of 32 or more of a nonzero value becomes INT64_MAX so that exact rejects it, and
        // 0 stays 0 whatever the count. For example, 1 << 31 gives 2147483648, which overflows.
        return exact(x == 0 ? 0 : count >= 32 ? INT64_MAX : x * (int64_t(1) << count));
    }
    default: break;
    }
    // Other kinds, and a division or shift refused above, are worked out by running compiled code.
    return evaluateAtCompileTime(e);
}

// ---- Value, reference and compile-time evaluation --------------------------------

void Compiler::compileValue(const expression_t& e)
{
    // compileExpression returns a place when the expression designates variables; that place is
    // then loaded with LOADN, using its size as the operand. A null place means the value was
    // compiled directly.
    Symbol* place = compileExpression(e);
    if (place != nullptr) {
        emit(e, Program::LOADN, static_cast<int32_t>(place->size));
    }
}

// Callers that need a place rely on compileExpression producing one; a null place is reported as a
// Bug.
Symbol* Compiler::compileReference(const expression_t& e)
{
    Symbol* place = compileExpression(e);
    if (place == nullptr) {
        throw Bug("Expression does not evaluate to a reference");
    }
    return place;
}

int32_t Compiler::evaluateAtCompileTime(const expression_t& e)
{
    // The scratch code is cut away when this returns or throws. The result is read from the stack
    // index the run returns before the destructor runs.
    ScratchArea scratch(*program, *variables);
    compileValue(e);
    emit(e, Program::HALT);
    int32_t top = runAtCompileTime(e, scratch.start());
    return program->stackBuffer()[top];
}

// Runs e at compile time and inserts stack words 1 through top at the front of out, so a top of 3
// copies three words. Returns whether e was compiled as a place.
bool Compiler::evaluateInto(const expression_t& e, std::vector<int32_t>& out, bool asReference)
{
    ScratchArea scratch(*program, *variables);
    bool place = false;
    if (asReference) {
        place = compileExpression(e) != nullptr;
    } else {
        compileValue(e);
    }
    emit(e, Program::HALT);
    int32_t top = runAtCompileTime(e, scratch.start());
    // A place's address may point into variables made while compiling it.
    scratch.keepVariables = place;
    const int32_t* stack = program->stackBuffer();
    out.insert(out.begin(), stack + 1, stack + 1 + top);
    return place;
}

void Compiler::emitClockConstraint(const expression_t& i, const expression_t& j, bool negate,
                                   const expression_t& bound, bool strict)
{
    // Pushes i, then j, then the bound, with an empty clock or bound standing for 0. negate
    // applies UMINUS to a given bound, and CEXPR gets 1 for a strict bound and 0 otherwise.
    for (const expression_t* clock : {&i, &j}) {
        if (clock->empty()) {
            program->append(0, -1, Program::PUSH, 0);
        } else {
            compileValue(*clock);
        }
    }
    if (bound.empty()) {
        program->append(0, -1, Program::PUSH, 0);
    } else {
        compileValue(bound);
        if (negate) {
            program->append(0, -1, Program::UMINUS);
        }
    }
    program->append(0, -1, Program::CEXPR, strict ? 1 : 0);
}

// The limit is checked before appending, so the program never grows beyond maxCodeWords words.
void Compiler::emit(const expression_t& at, int32_t opcode, int32_t operand1, int32_t operand2)
{
    const position_t& position = at.getPosition();
    if (program->size() >= maxCodeWords) {
        // Generated expressions (a select value, a default invariant) have
        // no place: the declaration or edge being compiled stands for them.
        const position_t& place = position.end >= 0 ? position : context;
        throw CompileError("Cannot handle systems with more than " + std::to_string(maxCodeWords) +
                               " words of code",
                           place.start, place.end);
    }
    program->append(position.start, position.end, opcode, operand1, operand2);
}

// Writes the current end of the program into the word after the jump's opcode, so an earlier
// forward jump lands on whatever code is emitted next.
void Compiler::patch(int32_t jump) { program->setWord(jump + 1, program->label()); }

// ---- Statements without code of their own ---------------------------------------------

int32_t Compiler::visitEmptyStatement(ZEVO::EmptyStatement&) { return 0; }

// Switch, case, default, break and continue statements stop compilation with a Bug.
int32_t Compiler::visitSwitchStatement(ZEVO::SwitchStatement&) { throw Bug("Not implemented"); }

int32_t Compiler::visitCaseStatement(ZEVO::CaseStatement&) { throw Bug("Not implemented"); }

int32_t Compiler::visitDefaultStatement(ZEVO::DefaultStatement&) { throw Bug("Not implemented"); }

int32_t Compiler::visitBreakStatement(ZEVO::BreakStatement&) { throw Bug("Not implemented"); }

int32_t Compiler::visitContinueStatement(ZEVO::ContinueStatement&) { throw Bug("Not implemented"); }
