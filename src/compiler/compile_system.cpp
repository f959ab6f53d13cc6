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
#include <cstdlib>
#include <iostream>
#include <new>

#include "compiler/compiler.h"
#include "states/errors.h"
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

void Compiler::compileModel()
{
    edgeCount = 0;
    Symbol* root = prepare();
    for (Symbol* member = root->getFirstChild(); member != nullptr;
         member = member->getNextSibling()) {
        computeLayout(member);
        computeInitialValue(member);
        declare("", member);
    }

    uint64_t locations = 0;
    for (ZEVO::instance_t& process : system.getProcesses()) {
        Symbol* entry = scope->lookup(process.uid);
        if (entry == nullptr || process.templ == nullptr) {
            throw Bug("Process without scope entry");
        }
        // Too many locations are blamed on the range of a process set.
        if (process.unbound > 0) {
            position_t range = process.parameters[0].getType().getPosition();
            if (range.end >= 0) {
                context = range;
            }
        }
        locations += instanceCount(entry, process.unbound) * process.templ->states.size();
        if (locations > UINT32_MAX) {
            locations = UINT32_MAX;
        }
    }
    compiled.reset(new System(static_cast<uint32_t>(locations)));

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
