// The system builder: a whole model from the readers' calls.
//
// A `SystemBuilder` fills one `TimedAutomataSystem` while the model text
// parser or the XML reader reports what it reads. It builds types and
// expressions on the stacks of its base, the expression builder, and turns
// what lies on top of them into records of the system: variables, type
// names, functions with statement bodies, progress measures, templates with
// locations and edges, instances, processes of the system line, priorities
// and the update expressions. Everything recorded belongs to the system at
// once; the builder owns only its stacks, `params`, the pending structure
// fields and the statement blocks still open.
//
// Scopes on the frame stack, bottom to top: the global frame; the template's
// frame while a template is read; above it the frame of a function (its
// parameters and outermost locals), one per nested block and iteration, the
// select frame of an edge, or the parameter frame of an instantiation. Each
// is pushed by the operation that opens the phrase and popped by the one that
// closes it. Parameters gather in `params`, a frame without parent, until a
// function, template or instantiation takes them.
//
// Model errors are reported at the current span and building goes on; each
// operation still consumes exactly its operands. The system's duplicate
// checks raise TypeException after the declaration was added; the readers
// catch it around every builder call.
#ifndef MODELLIB_READERS_SYSTEM_BUILDER_H
#define MODELLIB_READERS_SYSTEM_BUILDER_H

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "modellib/model/statement.h"
#include "modellib/readers/expression_builder.h"

namespace ZEVO {
class SystemBuilder : public ExpressionBuilder {
public:
    // The system must outlive the builder.
    explicit SystemBuilder(TimedAutomataSystem* system);
    ~SystemBuilder() override;

    // Types.
    void typeArrayOfSize(int n) override;
    void typeArrayOfType(int n) override;
    void typeStruct(int prefix, int n) override;
    void structField(const char* name) override;

    // Declarations and functions.
    void declTypeDef(const char* name) override;
    void declVar(const char* name, bool hasInit) override;
    void declInitialieserList(int n) override;
    void declFieldInit(const char* name) override;
    void declProgress(bool hasGuard) override;
    void declParameter(const char* name, bool reference) override;
    void declFuncBegin(const char* name) override;
    void declFuncEnd() override;

    // Function bodies.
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
    void exprStatement() override;
    void returnStatement(bool hasValue) override;
    void exprCallBegin() override;

    // Templates, locations and edges.
    void procBegin(const char* name) override;
    void procEnd() override;
    void procState(const char* name, bool hasInvariant) override;
    void procStateCommit(const char* name) override;
    void procStateUrgent(const char* name) override;
    void procStateWinning(const char* name) override;
    void procStateLosing(const char* name) override;
    void procStateInit(const char* name) override;
    void procEdgeBegin(const char* source, const char* target, bool control) override;
    void procEdgeEnd(const char* source, const char* target) override;
    void procSelect(const char* name) override;
    void procGuard() override;
    void procSync(int direction) override;
    void procUpdate() override;

    // Instantiation, the system line, priorities and update expressions.
    void instantiationBegin(const char* name, int parameters, const char* templateName) override;
    void instantiationEnd(const char* name, int parameters, const char* templateName,
                          int arguments) override;
    void process(const char* name) override;
    void done() override;
    void beforeUpdate() override;
    void afterUpdate() override;
    void incProcPriority() override;
    void incChanPriority() override;
    void chanPriority() override;
    void procPriority(const char* name) override;
    void defaultChanPriority() override;

protected:
    // The template's declarations inside a template, else the globals.
    declarations_t& getCurrentDeclarations();
    // Whether some level of `type` (sub-type 0 downwards, every field of
    // a record) is a const prefix.
    static bool hasConstantPart(type_t type);
    // Whether `type` holds plain values that may be initialised and
    // declared in functions: ints, bools, and arrays (not indexed by a
    // scalar set) and records of them.
    static bool isPlainValueType(type_t type);
    // The symbols `expression` reads, closed through the initialisers of
    // variable records, added to `symbols`.
    static void addDependencies(std::set<symbol_t>& symbols, expression_t expression);
    // addDependencies for the bounds of every range inside `type`.
    static void addRangeDependencies(std::set<symbol_t>& symbols, type_t type);

private:
    // Marks a location with `prefix` unless it bears `refused`.
    void markLocation(const char* name, kind_t prefix, kind_t refused, const char* message);
    // Appends a finished statement to the innermost open block.
    void append(Statement* statement);
    // Takes the last statement of the innermost open block.
    Statement* takeLast();
    // A text whose parse gave up inside a function body leaves that
    // function open (the model has its syntax error already). Closes it,
    // so that later declarations and functions are not taken into it.
    // Its scopes are left to dropAbandonedScopes, which removes them at
    // the next template, location, edge, instantiation or process.
    void closeAbandonedFunction();

    int32_t currentChanPriority;
    int32_t currentProcPriority;
    frame_t params;                       // parameters not yet taken
    function_t* currentFun;               // function being built, or null
    edge_t* currentEdge;                  // edge of the last successful procEdgeBegin
    std::vector<BlockStatement*> blocks;  // open blocks; [0] is the body
    std::vector<type_t> fieldTypes;       // structure fields not yet taken
    std::vector<std::string> fieldNames;

    // Frame stack depth below the current function's frame, so that
    // blocks an error left open take their frames with them.
    size_t functionFrameDepth;
    // Whether the last procEdgeBegin failed: its labels then go nowhere.
    bool edgeFailed;

    // A text whose parse gave up inside a quantifier, a function body or
    // an edge leaves the scopes it opened on the frame stack. Templates,
    // locations, edges, instances and processes are declared at a known
    // level (the template's frame inside a template, else the global
    // frame); these operations drop what lies above it first, so that
    // the leftovers of one text are not seen by the next.
    void dropAbandonedScopes();

    // Templates begun and not yet ended, outermost first: the template
    // that was current before each and the frame stack depth below its
    // frame. A template's declarations in a document are read like the
    // global ones, so they may declare a template of their own; the
    // enclosing template is current again after its end.
    struct OpenTemplate {
        template_t* enclosing;
        size_t depth;
    };
    std::vector<OpenTemplate> openTemplates;
    // Frame stack depth below the select frame of the current edge.
    size_t edgeFrameDepth = 0;

    // An instance record copies the parameters and bindings of the record
    // it instantiates, so a line of text ("R = Q();") can copy a list as
    // long as the whole model. The copies a model makes are counted and
    // bounded, so that memory stays in proportion to the text. (A process
    // copies its instance's bindings once: after that its name is the
    // process's.)
    static constexpr size_t maxCopiedBindings = size_t(1) << 18;
    size_t copiedBindings = 0;
    // Counts `count` more copied entries; false (with an error at the
    // current span) when the bound would be passed.
    bool chargeCopies(size_t count);

    // An instance's bindings compose with those of the records it
    // instantiates: a parameter of the template stands for an argument that
    // names a parameter of the next instance, and so on. Substituting them
    // all in turn nests the arguments as deep as the sum of their depths
    // along the chain; that sum, per instance (a template counts 0), is kept
    // within maxDepth.
    std::map<const instance_t*, uint32_t> composedDepths;
};
}

#endif
