// The timed-automaton parts of a model: location invariants, the labels of
// edges, the parameters and arguments of templates and instances, the free
// parameters of processes, progress measures and channel priorities.
//
// Within one edge a failing label does not stop the checks of the later
// labels; within one label the first failing test ends it. visitState
// rewrites the location: its invariant keeps only the ordinary conjuncts and
// the rate of its first rate equation becomes the location's rate.
#include "modellib/typecheck/typechecker.h"

#include <limits>

namespace ZEVO {

// Clearing the names here makes each walk of a system start its duplicate check from nothing, so
// visitProcess only compares processes of the same system.
void TypeChecker::visitSystemBefore(TimedAutomataSystem*) { processNames.clear(); }

void TypeChecker::visitState(state_t& state)
{
    expression_t invariant = state.invariant;
    // An empty invariant, or one whose typing fails (already reported by typeCheckExpression),
    // returns before any rewrite, so the location keeps the invariant it was read with.
    if (invariant.empty() || !typeCheckExpression(invariant)) {
        return;
    }
    if (!isRateInvariantExpression(invariant)) {
        reportError(invariant, "Expression of type " + invariant.getType().toString() +
                                   " cannot be used as an invariant");
        return;
    }
    if (!isFreeOfSideEffects(invariant)) {
        reportError(invariant, "Invariant must be side effect free");
        return;
    }
    // The split replaces the location's invariant; when it finds no rate equation, the location's
    // rate is left as it was.
    InvariantSplit split;
    split.add(invariant);
    state.invariant = split.invariant;
    if (!split.rates.empty()) {
        state.rate = split.rates.front().second;
    }
}

void TypeChecker::visitEdge(edge_t& edge)
{
    // The select types are checked with restricted set to false, so a kind outside the checker's
    // switch draws no "const or meta" error here.
    if (edge.select != frame_t()) {
        for (uint32_t i = 0; i < edge.select.getSize(); i++) {
            type_t type = edge.select[i].getType();
            checkDeclaredType(type, false);
        }
    }

    const expression_t& guard = edge.guard;
    // Each label is tested only when its typing succeeded; a typing failure was reported inside
    // typeCheckExpression, and the later labels are still checked.
    if (!guard.empty() && typeCheckExpression(guard)) {
        if (!isGuardExpression(guard)) {
            reportError(guard, "Expression of type " + guard.getType().toString() +
                                   " cannot be used as a guard");
        } else if (!isFreeOfSideEffects(guard)) {
            reportError(guard, "Guard must be side effect free");
        }
    }

    const expression_t& sync = edge.sync;
    if (!sync.empty() && typeCheckExpression(sync)) {
        // Sub-expression 0 of a synchronisation is the channel expression; its type carries the
        // urgent and broadcast prefixes tested below.
        const expression_t& channel = sync[0];
        type_t type = channel.getType();
        if (!type.is(CHANNEL)) {
            reportError(channel, "Channel expected");
        } else if (!isFreeOfSideEffects(sync)) {
            reportError(sync, "Synchronisation must be side effect free");
        } else {
            // Any guard that is not integral counts as a clock guard. For example, the guard x > 5
            // with an urgent channel c! is refused, while the guard i > 5 on an int i is allowed.
            const bool clockGuard = !guard.empty() && !isIntegralExpression(guard);
            const bool urgent = type.is(URGENT);
            const bool broadcastReceiver = type.is(BROADCAST) && sync.getSync() == 0;
            if (urgent && clockGuard) {
                reportError(sync, "Clock guards are not allowed on urgent edges");
            } else if (broadcastReceiver && clockGuard) {
                reportError(sync, "Clock guards are not allowed on broadcast receivers");
            }
        }
    }

    const expression_t& assign = edge.assign;
    if (!assign.empty() && typeCheckExpression(assign)) {
        type_t type = assign.getType();
        if (!isValueType(type) && !type.is(VOID_TYPE)) {
            reportError(assign, "Invalid assignment expression");
        }
        // The constant 1 stands for a missing assignment label.
        const bool absent = assign.getKind() == CONSTANT && assign.getValue() == 1;
        // A label with no side effect, such as x + 1, only draws a warning, and its typing is
        // kept.
        if (!absent && isFreeOfSideEffects(assign)) {
            reportWarning(assign, "Expression does not have any effect");
        }
    }
}

void TypeChecker::visitInstance(instance_t& instance)
{
    type_t type = instance.uid.getType();
    // The free parameters take the first places of the instance's parameters, so the bound
    // arguments are read from index free onwards.
    const uint32_t free = type.getSize();
    for (uint32_t i = 0; i < free; i++) {
        checkDeclaredType(type[i], false);
    }

    const uint32_t arguments =
        instance.arguments > 0 ? static_cast<uint32_t>(instance.arguments) : 0;
    const uint32_t parameters =
        instance.parameters == frame_t() ? 0 : instance.parameters.getSize();
    // The loop stops at whichever count runs out first, so surplus arguments are never looked up,
    // and a negative argument count checks none.
    for (uint32_t i = free; i < free + arguments && i < parameters; i++) {
        symbol_t parameter = instance.parameters[i];
        auto bound = instance.mapping.find(parameter);
        if (bound == instance.mapping.end() || bound->second.empty()) {
            continue;
        }
        expression_t argument = bound->second;
        if (!typeCheckExpression(argument)) {
            continue;
        }
        if (!isFreeOfSideEffects(argument)) {
            reportError(argument, "Argument must be side effect free");
            continue;
        }
        type_t parameterType = parameter.getType();
        const bool reference = parameterType.is(REF);
        // A value parameter needs a compile-time value. A reference parameter also accepts a fixed
        // reference, and any argument when the parameter is constant. checkArgument then compares
        // the types and reports its own errors, so its result is not needed here.
        if (!reference && !isKnownAtCompileTime(argument)) {
            reportError(argument, "Must be computable at compile time");
            continue;
        }
        if (reference && !isFixedReference(argument) && !isKnownAtCompileTime(argument) &&
            !isConstantType(parameterType)) {
            reportError(argument, "Incompatible argument");
            continue;
        }
        checkArgument(parameterType, argument);
    }
}

void TypeChecker::visitProcess(instance_t& process)
{
    // Two processes of one name would be two sets of the same variables.
    const std::string name = process.uid.getName();
    // Insert fails for a name already seen in this walk, so only the second and later processes of
    // a name are reported.
    if (!processNames.insert(name).second) {
        reportDuplicateProcess(name);
    }

    const uint32_t unbound = process.unbound > 0 ? static_cast<uint32_t>(process.unbound) : 0;
    const uint32_t parameters = process.parameters == frame_t() ? 0 : process.parameters.getSize();
    for (uint32_t i = 0; i < unbound && i < parameters; i++) {
        symbol_t parameter = process.parameters[i];
        type_t type = parameter.getType();
        // The type must be a range and also an int or a scalar. For example, int[0,3] passes,
        // while a plain int or a bool draws the error.
        if ((!type.is(SCALAR) && !type.is(INT)) || !type.is(RANGE)) {
            reportTypeError(type, "Free process parameters must be a bounded integer or scalar.");
        }
        // A parameter found in the restricted set draws this error even when its type passed the
        // test above.
        if (process.restricted.count(parameter) != 0) {
            reportTypeError(
                type, "Free process parameters must not be used directly or indirectly in an array "
                      "declaration.");
        }
    }
}

void TypeChecker::reportDuplicateProcess(const std::string& name)
{
    // The error is placed at a zero-width span at the position findPosition returns for the
    // largest uint32_t, not at the process's own declaration.
    const uint32_t last = std::numeric_limits<uint32_t>::max();
    const int32_t start = static_cast<int32_t>(system->findPosition(last).position);
    system->addError(start, start, "Duplicate process name " + name);
}

void TypeChecker::visitProgress(progress_t& progress)
{
    // Both expressions are typed before either is judged, so one progress entry can draw both
    // errors.
    typeCheckExpression(progress.guard);
    typeCheckExpression(progress.measure);
    if (!progress.guard.empty() && !isIntegralExpression(progress.guard)) {
        reportError(progress.guard, "Progress measure must evaluate to a boolean");
    }
    if (!progress.measure.empty() && !isIntegralExpression(progress.measure)) {
        reportError(progress.measure, "Progress measure must evaluate to a value");
    }
}

void TypeChecker::visitSystemAfter(TimedAutomataSystem* model)
{
    for (chan_priority_t& entry : model->getChanPriorities()) {
        const expression_t& channel = entry.chan;
        if (channel.empty() || !typeCheckExpression(channel)) {
            continue;
        }
        type_t type = channel.getType();
        // Array layers are stripped so that an array of channels passes as a channel.
        while (type.is(ARRAY)) {
            type = type.getFirstSub();
        }
        if (!type.is(CHANNEL)) {
            reportError(channel, "Channel expected");
        }
        // The walk goes from the outermost index inwards. For c[i][j], level[1] is first j, then
        // i, and it stops at c, whose kind is not ARRAY.
        for (expression_t level = channel; level.getKind() == ARRAY; level = level[0]) {
            const expression_t& index = level[1];
            if (!isKnownAtCompileTime(index)) {
                reportError(index, "Must be computable at compile time");
            } else if (!isFreeOfSideEffects(channel)) {
                reportError(index, "Index must not have side effects");
            }
        }
    }
    // Progress measures are compiled, so they are checked like every other
    // expression; the model declares them after the system line, so they
    // come last.
    for (progress_t& measure : model->getGlobals().progress) {
        visitProgress(measure);
    }
}

}  // namespace ZEVO
