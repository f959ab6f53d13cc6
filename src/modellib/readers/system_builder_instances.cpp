// The system builder's instantiations, system line, priorities and update
// expressions.
#include "modellib/readers/system_builder.h"

#include <algorithm>
#include <cassert>

#include <boost/format.hpp>

#include "modellib/model/exceptions.h"

namespace ZEVO {
namespace {
// Templates and instances are declared with an INSTANCE type whose
// sub-types are their free parameters.
bool isInstantiable(const symbol_t& symbol) { return symbol.getType().getKind() == INSTANCE; }
}

// Opens an instantiation such as `name = templateName(args)`. A name already in the innermost
// frame, or a template name that does not resolve to an INSTANCE type, is reported through
// handleError. The frame pushed here holds the instance's own parameters while its arguments are
// read, and instantiationEnd pops it.
void SystemBuilder::instantiationBegin(const char* name, int, const char* templateName)
{
    dropAbandonedScopes();
    if (frames.back().getIndexOf(name) != -1) {
        handleError("Identifier defined multiple times");
    }
    symbol_t source;
    if (!resolve(templateName, source) || !isInstantiable(source)) {
        handleError("Not a template");
    }
    // The arguments are read in a scope that holds the instance's own
    // parameters.
    frame_t frame = frame_t::createSubFrame(frames.back());
    // The parameters gathered in `params` before this call become visible to the argument
    // expressions.
    frame.addFrame(params);
    pushFrame(frame);
    // Resets `params` so the next template or instance gathers its own parameters from empty.
    params = frame_t::createFrame();
}

void SystemBuilder::instantiationEnd(const char* name, int, const char* templateName, int count)
{
    // The frame is copied before it is popped, because it still has to be handed to addInstance.
    frame_t parameters = frames.back();
    popFrame();
    // A negative count is taken as zero. The arguments are popped before the template is checked,
    // so the expression stack stays balanced even when the instantiation is dropped.
    const uint32_t arguments = static_cast<uint32_t>(std::max(count, 0));
    std::vector<expression_t> values = popExpressions(arguments);

    symbol_t sourceSymbol;
    if (!resolve(templateName, sourceSymbol) || !isInstantiable(sourceSymbol)) {
        // instantiationBegin has already reported this failure, so it is not reported again.
        return;
    }
    instance_t* source = static_cast<instance_t*>(sourceSymbol.getData());
    // The size of an INSTANCE type is its number of free parameters. For example, with 2 free
    // parameters and 3 arguments the error is "Too many arguments".
    uint32_t free = sourceSymbol.getType().getSize();
    if (arguments != free) {
        handleError(arguments < free ? "Too few arguments" : "Too many arguments");
        return;
    }

    // `composedDepths` gives the expression depth an instance has built up through earlier
    // instantiations. A plain template is not in it and counts as 0.
    uint32_t composed = 0;
    auto found = composedDepths.find(source);
    if (found != composedDepths.end()) {
        composed = found->second;
    }
    uint32_t deepest = 0;
    for (const expression_t& value : values) {
        deepest = std::max(deepest, value.getDepth());
    }
    // The min keeps the unsigned subtraction from wrapping. With maxDepth 100, composed 80 and
    // deepest 25, the test is 25 > 20, which is an error. With composed 120 the room is 0, so any
    // argument deeper than 0 fails.
    if (deepest > maxDepth - std::min(composed, maxDepth)) {
        handleError("Expression nested too deeply");
        return;
    }
    if (!chargeCopies(parameters.getSize() + source->parameters.getSize() +
                      source->mapping.size())) {
        return;
    }
    instance_t* instance = system->addInstance(name, source, parameters, values);
    // Depths add up along a chain of instances of instances.
    composedDepths[instance] = composed + deepest;

    // What fixes an array or scalar-set size of the source passes that
    // role on to whatever this instance gives for it.
    for (uint32_t i = 0; i < free; ++i) {
        // `values[i]` is the argument for `source->parameters[i]`; the count check above makes
        // this indexing line up.
        if (source->restricted.count(source->parameters[i]) != 0) {
            addDependencies(instance->restricted, values[i]);
        }
    }
}

// Tests against the remaining room, so `copiedBindings + count` is never formed and cannot
// overflow. For example, with a maximum of 1000, 990 used and a count of 11, the call fails and
// the counter is left unchanged.
bool SystemBuilder::chargeCopies(size_t count)
{
    if (count > maxCopiedBindings - copiedBindings) {
        handleError("Too many parameters bound in instances");
        return false;
    }
    copiedBindings += count;
    return true;
}

// Unlike an instantiation, an unknown or non-template name here throws a TypeException. The
// process takes the current process priority level.
void SystemBuilder::process(const char* name)
{
    dropAbandonedScopes();
    symbol_t symbol;
    if (!resolve(name, symbol)) {
        throw TypeException(boost::format("No such process: %1%") % name);
    }
    if (!isInstantiable(symbol)) {
        throw TypeException(boost::format("Not a template: %1%") % symbol.getName());
    }
    system->addProcess(*static_cast<instance_t*>(symbol.getData()));
    procPriority(name);
}

void SystemBuilder::done() {}

// Pops the update expression that was parsed just before this call.
void SystemBuilder::beforeUpdate() { system->setBeforeUpdate(popExpression()); }

void SystemBuilder::afterUpdate() { system->setAfterUpdate(popExpression()); }

// Processes and channels named after an increment get the next level.
void SystemBuilder::incProcPriority() { ++currentProcPriority; }

void SystemBuilder::incChanPriority() { ++currentChanPriority; }

// Pops the channel expression and gives it the level in force at this point.
void SystemBuilder::chanPriority()
{
    system->addChanPriority(popExpression(), currentChanPriority);
}

// An unresolved name is reported and skipped; the system records the priority by name.
void SystemBuilder::procPriority(const char* name)
{
    symbol_t symbol;
    if (!resolve(name, symbol)) {
        handleError(boost::str(boost::format("No such process: %1%") % name));
        return;
    }
    system->setProcPriority(name, currentProcPriority);
}

// The default takes whatever level is current, so its place among the chanPriority calls decides
// its rank.
void SystemBuilder::defaultChanPriority() { system->setDefaultChanPriority(currentChanPriority); }
}
