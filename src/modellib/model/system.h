// The parsed model: ZEVO::TimedAutomataSystem.
//
// The system holds the global declarations, the process templates with their
// locations and edges, the instantiations, the processes of the system line,
// the channel and process priorities, the expressions run before and after
// every update, the source-position table, and the error and warning lists.
// It owns everything it holds and is never copied. Every record behind a
// symbol (variable, function, location, template, instance, process) is that
// symbol's user data and names the symbol in its `uid`; records live in
// std::list nodes, so their addresses stay valid while more are added.
//
// The global frame is a root frame whose first symbol is always the clock
// "t(0)", a name no identifier of the model text can spell. Template frames
// are sub-frames of it holding the parameters first, then the template's own
// declarations.
//
// Errors and warnings of a model are values, not exceptions: they are
// appended to the lists with the table entries that hold their span, and a
// caller asks hasErrors(). Only the duplicate-name checks of addState and
// addVariableToList throw TypeException, after the declaration was added.
#ifndef MODELLIB_MODEL_SYSTEM_H
#define MODELLIB_MODEL_SYSTEM_H

#include "modellib/model/exceptions.h"
#include "modellib/model/expression.h"
#include "modellib/model/position.h"
#include "modellib/model/statement.h"
#include "modellib/model/symbols.h"
#include "modellib/model/type.h"

#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace ZEVO {
class TimedAutomataSystem;
struct template_t;

// A location of a template.
struct state_t {
    symbol_t uid;            // type LOCATION, possibly under a prefix
    expression_t invariant;  // empty when the location has none
    expression_t rate;       // set by the type checker
    int32_t nr;              // index in the template's location list
    position_t position;     // the location's place in the document; (0, -1) when unknown
};

// An edge of a template.
struct edge_t {
    int32_t nr;  // 0, 1, 2, ... in order of addition
    bool control;
    state_t* src;
    state_t* dst;
    frame_t select;  // select bindings; null when none
    expression_t guard;
    expression_t assign;
    expression_t sync;
};

// A template, a partial or full instantiation, or a process.
struct instance_t {
    symbol_t uid;
    // Free parameters of this record, followed (for an instantiation) by
    // those of the record it instantiates.
    frame_t parameters;
    std::map<symbol_t, expression_t> mapping;  // bound parameter -> argument
    int32_t arguments = 0;                     // number of arguments given; 0 for a template
    int32_t unbound = 0;                       // number of parameters left free
    template_t* templ = nullptr;               // the template at the root of the chain
    // Symbols on which the sizes of arrays and scalar sets declared in
    // the template depend (filled by the builders).
    std::set<symbol_t> restricted;
};

// A process template: an instance record and a declaration scope.
struct template_t : public instance_t, public declarations_t {
    symbol_t init;        // the initial location; null until set
    frame_t secondFrame;  // unused, null
    std::list<state_t> states;
    std::list<edge_t> edges;

    // Declares a location (type LOCATION, the record as user data) in the
    // template's frame and numbers it. Throws TypeException "Duplicate
    // definition of NAME" when the frame already had the name; the
    // location stays added.
    state_t* addState(const std::string& name, expression_t invariant);
    // Appends an edge between the locations whose records are the user
    // data of `src` and `dst`; select, guard, sync and assign empty.
    edge_t* addEdge(const symbol_t& src, const symbol_t& dst, bool control);
};

struct chan_priority_t {
    expression_t chan;
    int32_t priority;
};

class SystemVisitor {
public:
    virtual ~SystemVisitor() = default;
    virtual void visitSystemBefore(TimedAutomataSystem*) {}
    virtual void visitSystemAfter(TimedAutomataSystem*) {}
    virtual void visitVariable(variable_t&) {}
    // False skips the template's contents and visitTemplateAfter.
    virtual bool visitTemplateBefore(template_t&) { return true; }
    virtual void visitTemplateAfter(template_t&) {}
    virtual void visitState(state_t&) {}
    virtual void visitEdge(edge_t&) {}
    virtual void visitInstance(instance_t&) {}
    virtual void visitProcess(instance_t&) {}
    virtual void visitFunction(function_t&) {}
    virtual void visitTypeDef(symbol_t) {}
    // Not called by TimedAutomataSystem::accept.
    virtual void visitProgress(progress_t&) {}
};

class TimedAutomataSystem {
public:
    // Declares the clock "t(0)" in a new root global frame.
    TimedAutomataSystem();
    virtual ~TimedAutomataSystem();
    TimedAutomataSystem(const TimedAutomataSystem&) = delete;
    TimedAutomataSystem& operator=(const TimedAutomataSystem&) = delete;

    declarations_t& getGlobals() { return globals; }
    const declarations_t& getGlobals() const { return globals; }
    std::list<template_t>& getTemplates() { return templates; }
    const std::list<template_t>& getTemplates() const { return templates; }
    std::list<instance_t>& getInstances() { return instances; }
    const std::list<instance_t>& getInstances() const { return instances; }
    std::list<instance_t>& getProcesses() { return processes; }
    const std::list<instance_t>& getProcesses() const { return processes; }
    std::list<chan_priority_t>& getChanPriorities() { return chanPriorities; }
    const std::list<chan_priority_t>& getChanPriorities() const { return chanPriorities; }
    std::vector<error_t>& getErrors() { return errors; }
    const std::vector<error_t>& getErrors() const { return errors; }
    std::vector<error_t>& getWarnings() { return warnings; }
    const std::vector<error_t>& getWarnings() const { return warnings; }
    expression_t getBeforeUpdate() const { return beforeUpdate; }
    expression_t getAfterUpdate() const { return afterUpdate; }
    int32_t getDefaultChanPriority() const { return defaultChanPriority; }
    bool hasPriorityDeclaration() const { return hasPriorities; }
    bool hasErrors() const { return !errors.empty(); }
    bool hasWarnings() const { return !warnings.empty(); }

    void setBeforeUpdate(expression_t expr) { beforeUpdate = std::move(expr); }
    void setAfterUpdate(expression_t expr) { afterUpdate = std::move(expr); }
    // Each of the three priority setters marks the system as having
    // priorities when the level is not 0; the mark never goes away.
    void addChanPriority(expression_t chan, int32_t priority);
    void setDefaultChanPriority(int32_t priority);
    void setProcPriority(const std::string& name, int32_t priority);
    // 0 for a name without an entry.
    int32_t getProcPriority(const std::string& name) const;

    // Declares a variable in the scope's frame and appends its record;
    // the initialiser is set only when the name was new (otherwise the
    // TypeException of addVariableToList leaves).
    variable_t* addVariable(declarations_t& scope, type_t type, const std::string& name,
                            expression_t initial);
    // The same for a local variable: the symbol goes into `frame`, the
    // record into the function's variables.
    variable_t* addVariableToFunction(function_t* function, frame_t frame, type_t type,
                                      const std::string& name, expression_t initial);
    // The common core: appends a record, declares its symbol in `frame`;
    // then throws TypeException "Duplicate definition of identifier NAME"
    // when `frame` itself already had the name (record and symbol stay).
    variable_t* addVariableToList(std::list<variable_t>& variables, frame_t frame, type_t type,
                                  const std::string& name);
    void addProgressMeasure(declarations_t& scope, expression_t guard, expression_t measure);

    // A template over the parameter frame, its symbol (type INSTANCE)
    // declared in the global frame. No duplicate test.
    template_t* addTemplate(const std::string& name, frame_t parameters);
    // An instantiation of `source` (template or instance) binding its
    // first parameters to `arguments`; `parameters` (the new record's own
    // free parameters) grows by the source's parameters.
    instance_t* addInstance(const std::string& name, instance_t* source, frame_t parameters,
                            const std::vector<expression_t>& arguments);
    // A process record copied from `instance`, its symbol (PROCESS, or
    // PROCESSSET when parameters are left free) declared in the global
    // frame under the instance's name.
    void addProcess(instance_t& instance);

    // Walks the system (see the implementation for the order).
    void accept(SystemVisitor& visitor);

    // Record an error or warning for the span [start, end). Throw
    // std::logic_error "No positions have been added" on an empty table.
    void addError(int32_t start, int32_t end, const std::string& message);
    void addWarning(int32_t start, int32_t end, const std::string& message);
    void addError(position_t span, const std::string& message)
    {
        addError(span.start, span.end, message);
    }
    void addWarning(position_t span, const std::string& message)
    {
        addWarning(span.start, span.end, message);
    }
    void clearWarnings() { warnings.clear(); }

    void addPosition(uint32_t position, int32_t offset, int32_t line, const std::string& path);
    const Positions::line_t& findPosition(uint32_t position) const;
    // The running count of the model's texts (Positions::runningPosition).
    uint32_t& runningPosition() { return positions.runningPosition(); }

private:
    bool hasPriorities;
    int32_t defaultChanPriority;
    std::list<chan_priority_t> chanPriorities;
    std::map<std::string, int32_t> procPriority;
    std::list<template_t> templates;
    std::list<instance_t> instances;
    std::list<instance_t> processes;
    declarations_t globals;
    expression_t beforeUpdate;
    expression_t afterUpdate;
    std::vector<error_t> errors;
    std::vector<error_t> warnings;
    Positions positions;

    void visitFrame(const frame_t& frame, SystemVisitor& visitor);
    error_t makeError(int32_t start, int32_t end, const std::string& message) const;
};
}

#endif
