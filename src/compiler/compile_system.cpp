// The whole-system compile.
//
// compileSystem turns the checked model into the verification model in one
// pass: globals (layout, initial value and declaration one member at a
// time, so later bounds and initialisers may use earlier constants), the
// System sized for every location of every instance, the processes, the
// progress measures, the expressions run before and after every update, and
// the channel priorities.
//
// Every failure caused by the model leaves as a CompileError at the model's
// positions, so that the upload answers with it and the server goes on:
// compile-time evaluation errors keep their message and span, and anything
// else a type-correct model can provoke (too many locations or clocks,
// duplicate variable names, unsupported constructs) is reported at the
// declaration, process or edge being compiled when it happened.
#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <list>
#include <iostream>
#include <new>

#include "compiler/compiler.h"
#include "states/errors.h"
#include "states/location.h"
#include "states/registries.h"

using ZEVO::position_t;

namespace {

// The number of instances a process entry stands for: the product of the
// ranges of its unbound parameters, one level of the entry chain each.
uint64_t instanceCount(const Symbol* entry, int32_t unbound)
{
    uint64_t count = 1;
    for (int32_t i = 0; i < unbound && entry != nullptr; ++i, entry = entry->getFirstChild()) {
        int64_t width = int64_t(entry->upper) - entry->lower + 1;
        count *= width > 0 ? static_cast<uint64_t>(width) : 0;
        if (count > UINT32_MAX) {
            return UINT32_MAX;
        }
    }
    return count;
}

// The value of a bound written with numbers alone (5, 10 - 1, -3), which
// needs no evaluation; false for anything else.
bool literalValue(const ZEVO::expression_t& bound, int64_t& value)
{
    if (bound.empty()) {
        return false;
    }
    int64_t left = 0;
    int64_t right = 0;
    switch (bound.getKind()) {
    case ZEVO::CONSTANT:
        if (!bound.getType().is(ZEVO::INT)) {
            return false;
        }
        value = bound.getValue();
        return true;
    case ZEVO::UNARY_MINUS:
        if (!literalValue(bound[0], left)) return false;
        value = -left;
        return true;
    case ZEVO::PLUS:
    case ZEVO::MINUS:
        if (!literalValue(bound[0], left) || !literalValue(bound[1], right)) return false;
        value = bound.getKind() == ZEVO::PLUS ? left + right : left - right;
        return true;
    default: return false;
    }
}

}  // namespace

base::Ref<System> Compiler::compileSystem()
{
    buildSystem();
    if (debugVM()) {
        writeDebugListing();
    } else if (compileOnly()) {
        writeDump(std::cout);
        std::cout.flush();
        std::exit(0);
    }
    return compiled;
}

base::Ref<System> Compiler::buildSystem()
{
    context = position_t(0, -1);
    try {
        compileModel();
    } catch (const CompileError&) {
        throw;
    } catch (const CannotEvaluateExpression& error) {
        SourceSpan span = error.getSpan();
        throw CompileError(error.what(), span.first, span.second);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& error) {
        throw CompileError(error.what(), context.start, context.end);
    }
    return compiled;
}

uint64_t Compiler::leastVariables(const Symbol* entry)
{
    const ZEVO::type_t& type = entry->type;
    if (entry->reference || type.is(ZEVO::CLOCK) || type.is(ZEVO::CHANNEL) ||
        type.is(ZEVO::INT) || type.is(ZEVO::SCALAR) || type.is(ZEVO::BOOL) ||
        type.is(ZEVO::LOCATION)) {
        return 1;
    }
    uint64_t count = 0;
    if (type.is(ZEVO::RECORD)) {
        for (const Symbol* field = entry->getFirstChild(); field != nullptr;
             field = field->getNextSibling()) {
            count += leastVariables(field);
        }
    } else if (type.is(ZEVO::ARRAY) && entry->getFirstChild() != nullptr) {
        // An array whose size is written with numbers is counted; one sized
        // by constants is known only when they are declared.
        auto bounds = type.getArraySize().getRange();
        int64_t lower = 0;
        int64_t upper = 0;
        if (literalValue(bounds.first, lower) && literalValue(bounds.second, upper) &&
            upper >= lower) {
            count = std::min<uint64_t>(uint64_t(upper - lower) + 1, maxVariables + 1) *
                    leastVariables(entry->getFirstChild());
        }
    }
    // One object beyond the limit is refused anyway: the bound keeps the
    // sums and products of counts far from wrapping.
    return std::min<uint64_t>(count, maxVariables + 1);
}

uint64_t Compiler::leastInstanceVariables(const Symbol* process)
{
    const auto* instance = static_cast<const ZEVO::instance_t*>(process->declaration);
    for (int32_t i = 0; instance != nullptr && i < instance->unbound && process != nullptr; ++i) {
        process = process->getFirstChild();
    }
    uint64_t count = 0;
    for (const Symbol* member = process != nullptr ? process->getFirstChild() : nullptr;
         member != nullptr; member = member->getNextSibling()) {
        count += leastVariables(member);
    }
    return count;
}

const Symbol* Compiler::crossingEntry(const Symbol* from, uint64_t used)
{
    auto walk = [&used](const Symbol* first) -> const Symbol* {
        for (const Symbol* entry = first; entry != nullptr; entry = entry->getNextSibling()) {
            used += leastVariables(entry);
            if (used > maxVariables) {
                return entry;
            }
        }
        return nullptr;
    };
    if (used > maxVariables) {
        return from;
    }
    if (const Symbol* found = walk(from->getNextSibling())) {
        return found;
    }
    if (from->getParent() == root.get()) {
        for (ZEVO::instance_t& process : system.getProcesses()) {
            Symbol* entry = process.unbound == 0 ? root->lookup(process.uid) : nullptr;
            if (entry == nullptr) {
                continue;
            }
            if (const Symbol* found = walk(entry->getFirstChild())) {
                return found;
            }
        }
    }
    return from;
}

position_t Compiler::placeOf(const Symbol* entry) const
{
    if (entry->type.is(ZEVO::LOCATION) && entry->declaration != nullptr) {
        const position_t& at = static_cast<const ZEVO::state_t*>(entry->declaration)->position;
        if (at.end >= 0) {
            return at;
        }
    }
    const position_t& at = entry->type.getPosition();
    return at.end >= 0 ? at : context;
}

position_t Compiler::placeOf(const ZEVO::edge_t& edge) const
{
    for (const ZEVO::expression_t* label : {&edge.guard, &edge.sync, &edge.assign}) {
        if (!label->empty() && label->getPosition().end >= 0) {
            return label->getPosition();
        }
    }
    if (edge.src != nullptr && edge.src->position.end >= 0) {
        return edge.src->position;
    }
    return context;
}

uint32_t Compiler::countLocations()
{
    uint64_t locations = 0;
    for (ZEVO::instance_t& process : system.getProcesses()) {
        Symbol* entry = scope->lookup(process.uid);
        if (entry == nullptr || process.templ == nullptr) {
            throw Bug("Process without scope entry");
        }
        const uint64_t instances = instanceCount(entry, process.unbound);
        const std::list<ZEVO::state_t>& states = process.templ->states;
        const uint64_t room = LocationTable::maxLocations - locations;
        if (!states.empty() && instances * states.size() > room) {
            // Too many instances are blamed on the range of the process set;
            // else the location that would be one too many is.
            position_t at(0, -1);
            if (process.unbound > 0) {
                at = process.parameters[0].getType().getPosition();
            }
            if (at.end < 0) {
                auto crossing = states.begin();
                std::advance(crossing, static_cast<std::ptrdiff_t>(room % states.size()));
                at = crossing->position.end >= 0 ? crossing->position : context;
            }
            throw CompileError("Cannot handle systems with more than " +
                                   std::to_string(LocationTable::maxLocations) + " locations",
                               at.start, at.end);
        }
        locations += instances * states.size();
        if (process.unbound > 0) {
            // A process without unbound parameters was reserved with the
            // globals; the instances of a set are known only now.
            pendingVariables.reserve(instances * leastInstanceVariables(entry));
        }
    }
    return static_cast<uint32_t>(locations);
}

void Compiler::compileModel()
{
    edgeCount = 0;
    Symbol* root = prepare();
    // Whatever the types show that the model takes is reserved before the
    // first declaration, so that one that leaves no room for the rest (a
    // large array before the locations) is refused before it is made.
    pendingVariables.clear();
    for (Symbol* member = root->getFirstChild(); member != nullptr;
         member = member->getNextSibling()) {
        pendingVariables.reserve(leastVariables(member));
    }
    for (ZEVO::instance_t& process : system.getProcesses()) {
        Symbol* entry = scope->lookup(process.uid);
        if (entry != nullptr && process.unbound == 0) {
            pendingVariables.reserve(leastInstanceVariables(entry));
        }
    }
    for (Symbol* member = root->getFirstChild(); member != nullptr;
         member = member->getNextSibling()) {
        computeLayout(member);
        computeInitialValue(member);
        declare("", member);
    }

    compiled.reset(new System(countLocations()));

    for (ZEVO::instance_t& process : system.getProcesses()) {
        Symbol* entry = scope->lookup(process.uid);
        if (entry == nullptr) {
            throw Bug("Process without scope entry");
        }
        compileProcess(entry->name, entry, {});
    }

    compileProgressMeasures(system.getGlobals().progress);

    ZEVO::expression_t before = system.getBeforeUpdate();
    if (!before.empty()) {
        compiled->addBeforeUpdate(ExpressionRef(compileRuntimeUpdate(before).get()));
    }
    ZEVO::expression_t after = system.getAfterUpdate();
    if (!after.empty()) {
        compiled->addAfterUpdate(ExpressionRef(compileRuntimeUpdate(after).get()));
    }

    if (system.hasPriorityDeclaration()) {
        compiled->hasPriorities = true;
        compiled->defaultChannelPriority = system.getDefaultChanPriority();
        for (const ZEVO::chan_priority_t& entry : system.getChanPriorities()) {
            if (entry.chan.getPosition().end >= 0) {
                context = entry.chan.getPosition();
            }
            std::vector<int32_t> numbers;
            evaluateInto(entry.chan, numbers, false);
            if (!numbers.empty()) {
                setChannelPriority(numbers.front(), entry.chan.getType(), entry.priority);
            }
        }
    }
}

int32_t Compiler::setChannelPriority(int32_t channel, const ZEVO::type_t& type, int32_t priority)
{
    if (type.is(ZEVO::ARRAY)) {
        auto [lower, upper] = evaluateRange(type.getArraySize());
        ZEVO::type_t element = type.getFirstSub();
        for (int64_t i = lower; i <= upper; ++i) {
            channel = setChannelPriority(channel, element, priority);
        }
        return channel;
    }
    if (channel < 1 || static_cast<size_t>(channel) > ChannelInfo::channels.size()) {
        throw Bug("Channel priority of an unknown channel");
    }
    ChannelInfo::channels[static_cast<size_t>(channel) - 1].priority = priority;
    return channel + 1;
}
