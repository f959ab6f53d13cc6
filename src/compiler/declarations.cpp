// Declarations: storage, initial values and registrations of declared
// objects.
//
// One declared symbol (a global, a local of a process) is handled in three
// steps, in this order: computeLayout gives sizes, offsets and index ranges;
// computeInitialValue evaluates its initialiser (or the default value) at
// compile time into initial-value words, one per integer or boolean leaf of
// the flattened record and array structure; declare appends its variables at
// consecutive addresses, registers clocks, channels and integer and meta
// variables under the object's full name (record members as "r.x", array
// elements as "a[2]", locals of a process under the process name), and takes
// one initial-value word per leaf.
#include <limits>

#include "compiler/compiler.h"
#include "states/errors.h"
#include "states/registries.h"
#include "states/variable_info.h"

using ZEVO::expression_t;
using ZEVO::position_t;
using ZEVO::type_t;

namespace {

const position_t generated(0, -1);

[[noreturn]] void failAt(const type_t& type, const char* message)
{
    position_t at = type.getPosition();
    throw CompileError(message, at.start, at.end);
}

}  // namespace

expression_t Compiler::defaultInitialiser(Symbol* entry)
{
    const type_t& type = entry->type;
    if (type.is(ZEVO::INT) || type.is(ZEVO::SCALAR)) {
        int32_t value = 0;
        if (type.is(ZEVO::RANGE)) {
            auto [lower, upper] = evaluateRange(type);
            value = lower <= 0 && 0 <= upper ? 0 : lower;
        }
        return expression_t::createConstant(value, generated);
    }
    if (type.is(ZEVO::RECORD)) {
        std::vector<expression_t> fields;
        for (Symbol* field = entry->getFirstChild(); field != nullptr;
             field = field->getNextSibling()) {
            fields.push_back(defaultInitialiser(field));
        }
        return expression_t::createNary(ZEVO::LIST, fields, generated, type);
    }
    if (type.is(ZEVO::ARRAY)) {
        std::vector<expression_t> elements;
        Symbol* element = entry->getFirstChild();
        if (element != nullptr && entry->lower <= entry->upper) {
            expression_t value = defaultInitialiser(element);
            elements.assign(static_cast<size_t>(int64_t(entry->upper) - entry->lower + 1), value);
        }
        return expression_t::createNary(ZEVO::LIST, elements, generated, type);
    }
    return expression_t::createConstant(0, generated);
}

void Compiler::computeInitialValue(Symbol* entry)
{
    // The laid-out size is known: an object beyond the variables left, the
    // least that the objects after it take counted out, is refused before
    // its default value is made word by word.
    pendingVariables.take(leastVariables(entry));
    const uint64_t used = uint64_t(variables->size()) + entry->size;
    if (!pendingVariables.leavesRoom(used, maxVariables)) {
        // A later object that is too large by itself is refused as such
        // when it is laid out.
        const Symbol* crossing = crossingEntry(entry, used);
        if (crossing == entry || leastVariables(crossing) <= maxVariables) {
            throw tooManyVariables(placeOf(crossing));
        }
    }
    initialValues.clear();
    expression_t initialiser = entry->initialiser;
    if (initialiser.empty()) {
        initialiser = defaultInitialiser(entry);
    } else if (!entry->reference) {
        checkConstantArithmetic(initialiser);
    }
    bool place = evaluateInto(initialiser, initialValues, entry->reference);
    if (entry->reference && !place) {
        // A reference bound to a value refers to its own read-only copy.
        uint32_t first = variables->size();
        for (int32_t word : initialValues) {
            variables->addConstant(word);
        }
        initialValues.assign(1, static_cast<int32_t>(first));
    }
    cursor = 0;
}

int32_t Compiler::takeInitialValue(const Symbol* entry)
{
    // A type-correct initialiser has one word per leaf; anything else is
    // refused rather than read past the words.
    if (cursor >= initialValues.size()) {
        failAt(entry->type, "Initial value does not match the declared type");
    }
    return nextInitialValue();
}

void Compiler::declareInteger(const std::string& name, Symbol* entry, int32_t value, int32_t lower,
                              int32_t upper)
{
    const type_t& type = entry->type;
    if (type.is(ZEVO::CONSTANT)) {
        variables->addConstant(value);
    } else if (type.is(ZEVO::META)) {
        int32_t index = VariableInfo::metas().add(name, lower, upper, value);
        variables->addMeta(index);
        scalarInfo.addMeta(type);
    } else {
        int32_t index = VariableInfo::integers().add(name, lower, upper, value);
        variables->addRegular(index);
        scalarInfo.addVariable(type, index);
    }
}

void Compiler::declare(const std::string& prefix, Symbol* entry)
{
    const std::string name = prefix + entry->name;
    const type_t& type = entry->type;
    entry->setAddress(variables->size());
    if (type.getPosition().end >= 0) {
        context = type.getPosition();
    }
    checkVariableCount(context, entry->size);

    if (entry->reference) {
        variables->addConstant(takeInitialValue(entry));
    } else if (type.is(ZEVO::CLOCK)) {
        int32_t clock = ClockInfo::add(name);
        variables->addClock(clock);
        scalarInfo.addClock(clock);
    } else if (type.is(ZEVO::CHANNEL)) {
        int32_t channel = ChannelInfo::add(type.is(ZEVO::URGENT), type.is(ZEVO::BROADCAST), name,
                                           system.getDefaultChanPriority());
        variables->addConstant(channel);
    } else if (type.is(ZEVO::INT) || type.is(ZEVO::SCALAR)) {
        int32_t value = takeInitialValue(entry);
        int32_t lower = std::numeric_limits<int32_t>::min();
        int32_t upper = std::numeric_limits<int32_t>::max();
        if (type.is(ZEVO::RANGE)) {
            std::tie(lower, upper) = evaluateRange(type);
            if (upper < lower) {
                failAt(type, "Upper bound must be larger than lower bound");
            }
            if (value < lower || value > upper) {
                failAt(type, "Initial value out of range");
            }
        }
        declareInteger(name, entry, value, lower, upper);
    } else if (type.is(ZEVO::BOOL)) {
        declareInteger(name, entry, takeInitialValue(entry) != 0 ? 1 : 0, 0, 1);
    } else if (type.is(ZEVO::RECORD)) {
        for (Symbol* field = entry->getFirstChild(); field != nullptr;
             field = field->getNextSibling()) {
            declare(name + ".", field);
        }
    } else if (type.is(ZEVO::ARRAY)) {
        Symbol* element = entry->getFirstChild();
        type_t index = type.getArraySize();
        const bool scalarIndex = index.is(ZEVO::SCALAR);
        for (int64_t i = entry->lower; element != nullptr && i <= entry->upper; ++i) {
            if (scalarIndex) {
                scalarInfo.pushElement(index, static_cast<int32_t>(i));
            }
            declare(elementName(name, static_cast<int32_t>(i)), element);
            if (scalarIndex) {
                scalarInfo.popElement();
            }
        }
    } else if (type.is(ZEVO::LOCATION)) {
        declareLocation(entry);
    } else if (type.is(ZEVO::FUNCTION)) {
        compileFunction(entry);
    }
    entry->size = variables->size() - entry->getAddress();
}

void Compiler::compileProgressMeasures(const std::list<ZEVO::progress_t>& measures)
{
    for (const ZEVO::progress_t& progress : measures) {
        ExpressionRef guard;
        if (!progress.guard.empty()) {
            guard = compileRuntimeExpression(progress.guard);
        }
        ExpressionRef measure = compileRuntimeExpression(progress.measure);
        compiled->addProgressMeasure(guard, measure);
    }
}
