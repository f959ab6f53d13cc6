/*
 * Builds and walks the system model: states, edges, variables, templates, instances, processes,
 * priorities and diagnostics. Every declaration is appended to a std::list so its address stays
 * fixed, and that address is then stored as the user data of a new symbol in the matching frame.
 * This is how visitFrame and accept later find a record from a symbol. Templates get a sub-frame
 * of the global frame. Instances and processes are declared in the global frame, and accept visits
 * them in declaration order after all templates.
 */
#include "modellib/model/system.h"

#include <boost/format.hpp>

#include <algorithm>
#include <cassert>

namespace ZEVO {
state_t* template_t::addState(const std::string& name, expression_t invariant)
{
    // The check must come before addSymbol, since afterwards the name is always found. The new
    // state stays in the template even when the throw follows.
    bool duplicate = frame.getIndexOf(name) != -1;
    states.emplace_back();
    state_t* state = &states.back();
    state->uid = frame.addSymbol(name, type_t::createPrimitive(LOCATION), state);
    // The state number is its position in `states`, counting from 0.
    state->nr = static_cast<int32_t>(states.size()) - 1;
    state->invariant = std::move(invariant);
    if (duplicate) {
        throw TypeException(boost::format("Duplicate definition of %1%") % name);
    }
    return state;
}

edge_t* template_t::addEdge(const symbol_t& src, const symbol_t& dst, bool control)
{
    // Edges are numbered one above the last edge, starting at 0 for the first.
    int32_t nr = edges.empty() ? 0 : edges.back().nr + 1;
    edges.emplace_back();
    edge_t* edge = &edges.back();
    edge->nr = nr;
    edge->control = control;
    // The endpoints must be symbols whose user data is a state_t, as addState sets it.
    edge->src = static_cast<state_t*>(src.getData());
    edge->dst = static_cast<state_t*>(dst.getData());
    return edge;
}

TimedAutomataSystem::TimedAutomataSystem() : hasPriorities(false), defaultChanPriority(0)
{
    globals.frame = frame_t::createFrame();
    // The global clock comes first, under a name no identifier can spell.
    addVariable(globals, type_t::createPrimitive(CLOCK), "t(0)", expression_t());
}

TimedAutomataSystem::~TimedAutomataSystem() = default;

void TimedAutomataSystem::addChanPriority(expression_t chan, int32_t priority)
{
    chanPriorities.push_back(chan_priority_t{std::move(chan), priority});
    // Once any nonzero priority has been set, the flag stays true: a later priority of 0 does not
    // clear it.
    hasPriorities |= priority != 0;
}

void TimedAutomataSystem::setDefaultChanPriority(int32_t priority)
{
    defaultChanPriority = priority;
    hasPriorities |= priority != 0;
}

void TimedAutomataSystem::setProcPriority(const std::string& name, int32_t priority)
{
    procPriority[name] = priority;
    hasPriorities |= priority != 0;
}

int32_t TimedAutomataSystem::getProcPriority(const std::string& name) const
{
    auto it = procPriority.find(name);
    // A process that was never given a priority reports 0.
    return it == procPriority.end() ? 0 : it->second;
}

variable_t* TimedAutomataSystem::addVariable(declarations_t& scope, type_t type,
                                             const std::string& name, expression_t initial)
{
    variable_t* variable = addVariableToList(scope.variables, scope.frame, std::move(type), name);
    variable->expr = std::move(initial);
    return variable;
}

variable_t* TimedAutomataSystem::addVariableToFunction(function_t* function, frame_t frame,
                                                       type_t type, const std::string& name,
                                                       expression_t initial)
{
    assert(function);
    variable_t* variable =
        addVariableToList(function->variables, std::move(frame), std::move(type), name);
    variable->expr = std::move(initial);
    return variable;
}

variable_t* TimedAutomataSystem::addVariableToList(std::list<variable_t>& variables, frame_t frame,
                                                   type_t type, const std::string& name)
{
    // The check precedes addSymbol for the same reason as in addState. The record and symbol
    // remain in place when the exception is thrown.
    bool duplicate = frame.getIndexOf(name) != -1;
    variables.emplace_back();
    variable_t* variable = &variables.back();
    variable->uid = frame.addSymbol(name, std::move(type), variable);
    if (duplicate) {
        throw TypeException(boost::format("Duplicate definition of identifier %1%") % name);
    }
    return variable;
}

void TimedAutomataSystem::addProgressMeasure(declarations_t& scope, expression_t guard,
                                             expression_t measure)
{
    scope.progress.push_back(progress_t{std::move(guard), std::move(measure)});
}

template_t* TimedAutomataSystem::addTemplate(const std::string& name, frame_t parameters)
{
    templates.emplace_back();
    template_t* templ = &templates.back();
    templ->parameters = parameters;
    // Template-local names resolve through the global frame, and the parameters are copied into
    // the template's frame first, at positions 0 to n-1.
    templ->frame = frame_t::createSubFrame(globals.frame);
    templ->frame.addFrame(parameters);
    // A template is its own source, with no arguments yet, and every parameter is unbound.
    templ->templ = templ;
    templ->arguments = 0;
    templ->unbound = static_cast<int32_t>(parameters.getSize());
    // The cast stores the instance_t part of the template as user data, which is how accept reads
    // INSTANCE symbols back.
    templ->uid = globals.frame.addSymbol(name, type_t::createInstance(parameters),
                                         static_cast<instance_t*>(templ));
    return templ;
}

instance_t* TimedAutomataSystem::addInstance(const std::string& name, instance_t* source,
                                             frame_t parameters,
                                             const std::vector<expression_t>& arguments)
{
    assert(source);
    // The type lists only the instance's own free parameters, so it is
    // made before the source's parameters are appended to the frame.
    type_t type = type_t::createInstance(parameters);

    instances.emplace_back();
    instance_t* instance = &instances.back();
    instance->uid = globals.frame.addSymbol(name, type, instance);
    instance->unbound = static_cast<int32_t>(parameters.getSize());
    instance->parameters = parameters;
    // The parameters are the instance's own followed by the source's. The source's mapping is
    // copied before new bindings are added to it.
    instance->parameters.addFrame(source->parameters);
    instance->mapping = source->mapping;
    instance->arguments = static_cast<int32_t>(arguments.size());
    instance->templ = source->templ;

    // Only as many arguments as the source has parameters can be bound;
    // the builder reports a count that does not match.
    uint32_t bound =
        std::min<uint32_t>(static_cast<uint32_t>(arguments.size()), source->parameters.getSize());
    // Arguments bind the source's parameters in order. For parameters (a, b) and arguments {1},
    // bound is 1 and only a→1 is added.
    for (uint32_t i = 0; i < bound; i++) {
        instance->mapping[source->parameters[i]] = arguments[i];
    }
    return instance;
}

void TimedAutomataSystem::addProcess(instance_t& instance)
{
    // The process is a copy of the instance. The symbol below points at that copy, not at the
    // instance.
    processes.push_back(instance);
    instance_t& process = processes.back();
    // With no unbound parameters this is a single process over the template's frame. Otherwise it
    // is a process set typed by the instance's own type.
    type_t type = process.unbound == 0 ? type_t::createProcess(process.templ->frame)
                                       : type_t::createProcessSet(instance.uid.getType());
    // The process reuses the instance's name, so the global index entry for that name moves from
    // the instance to the process.
    process.uid = globals.frame.addSymbol(instance.uid.getName(), type, &process);
}

void TimedAutomataSystem::visitFrame(const frame_t& frame, SystemVisitor& visitor)
{
    uint32_t size = frame.getSize();
    for (uint32_t i = 0; i < size; i++) {
        symbol_t symbol = frame[i];
        type_t type = symbol.getType();
        if (type.getKind() == TYPEDEF) {
            visitor.visitTypeDef(symbol);
            continue;
        }
        // Arrays are classified by their element type, so an array of ints is visited as a
        // variable.
        type_t base = type.stripArray();
        void* record = symbol.getData();
        // The record test is part of this condition so that a variable-typed symbol without a
        // record reaches the parameter case below rather than a wrong cast.
        if ((base.is(INT) || base.is(BOOL) || base.is(CLOCK) || base.is(CHANNEL) ||
             base.is(SCALAR) || base.getKind() == RECORD) &&
            record) {
            visitor.visitVariable(*static_cast<variable_t*>(record));
        } else if (record == nullptr) {
            // Parameters carry no record and are passed over.
        } else if (base.is(LOCATION)) {
            visitor.visitState(*static_cast<state_t*>(record));
        } else if (base.is(FUNCTION)) {
            visitor.visitFunction(*static_cast<function_t*>(record));
        }
    }
}

void TimedAutomataSystem::accept(SystemVisitor& visitor)
{
    // Visiting order is: the system start, then globals, then each template (its frame, then its
    // edges), then processes and instances in global declaration order, then the system end.
    visitor.visitSystemBefore(this);
    visitFrame(globals.frame, visitor);
    for (template_t& templ : templates) {
        // A visitor that returns false skips the template's frame and edges, and
        // visitTemplateAfter is not called for it.
        if (visitor.visitTemplateBefore(templ)) {
            visitFrame(templ.frame, visitor);
            for (edge_t& edge : templ.edges) {
                visitor.visitEdge(edge);
            }
            visitor.visitTemplateAfter(templ);
        }
    }
    uint32_t size = globals.frame.getSize();
    for (uint32_t i = 0; i < size; i++) {
        symbol_t symbol = globals.frame[i];
        type_t base = symbol.getType().stripArray();
        // Global symbols without a record, such as parameters and the unnamed-by-identifier
        // clock's peers with no data, are passed over before their type is checked.
        if (symbol.getData() == nullptr) {
            continue;
        }
        if (base.is(PROCESS) || base.is(PROCESSSET)) {
            visitor.visitProcess(*static_cast<instance_t*>(symbol.getData()));
        } else if (base.is(INSTANCE)) {
            visitor.visitInstance(*static_cast<instance_t*>(symbol.getData()));
        }
    }
    visitor.visitSystemAfter(this);
}

error_t TimedAutomataSystem::makeError(int32_t start, int32_t end, const std::string& message) const
{
    // Both look-ups happen before anything is appended.
    const Positions::line_t& first = positions.find(static_cast<uint32_t>(start));
    // Start and end are stored as given in position_t, while the line look-ups use them as
    // unsigned positions.
    const Positions::line_t& last = positions.find(static_cast<uint32_t>(end));
    return error_t{first, last, position_t(start, end), message};
}

void TimedAutomataSystem::addError(int32_t start, int32_t end, const std::string& message)
{
    errors.push_back(makeError(start, end, message));
}

void TimedAutomataSystem::addWarning(int32_t start, int32_t end, const std::string& message)
{
    warnings.push_back(makeError(start, end, message));
}

void TimedAutomataSystem::addPosition(uint32_t position, int32_t offset, int32_t line,
                                      const std::string& path)
{
    positions.add(position, offset, line, path);
}

const Positions::line_t& TimedAutomataSystem::findPosition(uint32_t position) const
{
    return positions.find(position);
}
}
