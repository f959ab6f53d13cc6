/*
 * Implements the run-time variable kinds and the table that owns them. Each kind's evaluate and
 * setValue read or write the place its value lives: the state's integer or meta vector, the
 * state's zone, or the object itself. print and getName render a variable from the clock registry
 * or the VariableInfo tables. The base Variable raises Bug from evaluate and setValue, so only
 * kinds that override them can be read or written, and increment combines the two by reading
 * before writing. VariableTable hands out addresses in append order through add, which every typed
 * add method goes through, and holds each variable through a VariableRef until truncate or clear
 * drops it.
 */
#include "states/variables.h"

#include <ostream>
#include <typeinfo>

#include "states/errors.h"
#include "states/location.h"
#include "states/public_state.h"
#include "states/registries.h"
#include "states/variable_info.h"
#include "zones/dbm.h"

namespace {

// A clock's name in the clock registry.
std::string clockName(int32_t clock)
{
    // The clock number is also its position in the registry, so it must be non-negative and below
    // the registry's size.
    return ClockInfo::clocks[static_cast<std::size_t>(clock)].name;
}

}  // namespace

int32_t Variable::evaluate(PublicState*)
{
    throw Bug("Variable::evaluate() should never be called.");
}

bool Variable::setValue(PublicState*, int32_t)
{
    throw Bug("Variable::setValue() should never be called.");
}

bool Variable::increment(PublicState* state, int32_t delta)
{
    // Reads before writing, so a kind whose evaluate raises Bug raises it before setValue is
    // reached. The sum still passes setValue's check: value 4 and delta 3 on a variable bounded
    // 0..5 gives 7, which returns false and leaves 4.
    return setValue(state, wrappingAdd(evaluate(state), delta));
}

std::string Variable::getName() const { return std::string(); }

void Variable::print(std::ostream& out) const { out << id << ":unknown" << std::endl; }

void ConstantVariable::print(std::ostream& out) const { out << getId() << ":const:" << value; }

bool ClockVariable::setValue(PublicState* state, int32_t value)
{
    // A clock holds no value that a zone bound could not hold.
    if (value < 0 || value > dbmMaxBoundConstant) {
        // The state is not touched on refusal, so the clock keeps its old value.
        return false;
    }
    state->reset(static_cast<uint32_t>(clock), value);
    return true;
}

std::string ClockVariable::getName() const { return clockName(clock); }

void ClockVariable::print(std::ostream& out) const
{
    out << getId() << ":clock:" << clock << ':' << getName();
}

namespace {

// Integer and meta variables differ only in their vector and their table.
bool writeChecked(const VariableInfo& info, int32_t* values, int32_t index, int32_t value)
{
    // The table entry and the value vector share the index, so it must be a valid position in
    // both.
    const VariableInfo::Entry& entry = info[static_cast<uint32_t>(index)];
    // Both bounds are inclusive: with lower 0 and upper 5, 5 is written, while 6 returns false and
    // leaves values[index] unchanged.
    if (value < entry.lower || value > entry.upper) {
        return false;
    }
    values[index] = value;
    return true;
}

// id, kind, then lower:upper:initial:index:name of the table entry.
void printEntry(std::ostream& out, uint32_t id, const char* kind, const VariableInfo::Entry& entry)
{
    out << id << kind << entry.lower << ':' << entry.upper << ':' << entry.initial << ':'
        << entry.index << ':' << entry.name;
}

}  // namespace

int32_t RegularVariable::evaluate(PublicState* state) { return state->getIntegers()[index]; }

bool RegularVariable::setValue(PublicState* state, int32_t value)
{
    return writeChecked(VariableInfo::integers(), state->getIntegers(), index, value);
}

std::string RegularVariable::getName() const
{
    return VariableInfo::integers()[static_cast<uint32_t>(index)].name;
}

void RegularVariable::print(std::ostream& out) const
{
    printEntry(out, getId(), ":var:", VariableInfo::integers()[static_cast<uint32_t>(index)]);
}

int32_t MetaVariable::evaluate(PublicState* state) { return state->getMetas()[index]; }

bool MetaVariable::setValue(PublicState* state, int32_t value)
{
    return writeChecked(VariableInfo::metas(), state->getMetas(), index, value);
}

std::string MetaVariable::getName() const
{
    return VariableInfo::metas()[static_cast<uint32_t>(index)].name;
}

void MetaVariable::print(std::ostream& out) const
{
    printEntry(out, getId(), ":meta:", VariableInfo::metas()[static_cast<uint32_t>(index)]);
}

int32_t LocationVariable::evaluate(PublicState* state)
{
    // Compares the Location pointer with the process's current location, not its name, so only the
    // model's own Location object matches.
    return state->getLocation(static_cast<uint32_t>(process)) == location ? 1 : 0;
}

std::string LocationVariable::getName() const { return location->getName(); }

void LocationVariable::print(std::ostream& out) const
{
    out << getId() << ":location:";
    if (location->isUrgent()) {
        out << "urgent";
    } else if (location->isCommitted()) {
        out << "committed";
    }
    out << ':' << getName();
}

bool StaticVariable::setValue(PublicState*, int32_t newValue)
{
    // Inclusive bounds, as in writeChecked; the state argument is ignored, so a null state is
    // allowed.
    if (newValue < lower || newValue > upper) {
        return false;
    }
    value = newValue;
    return true;
}

void StaticVariable::print(std::ostream& out) const
{
    out << getId() << ":static:" << lower << ':' << upper << ':' << name;
}

Variable* VariableTable::add(Variable* variable)
{
    VariableRef held(variable);  // freed here when the table cannot grow
    // The id is taken before the append, so it equals the position the variable lands at: in a
    // table of 3, the new variable gets id 3 and is reachable as (*this)[3].
    variable->id = size();
    variables.push_back(std::move(held));
    return variable;
}

ConstantVariable* VariableTable::addConstant(int32_t value)
{
    auto* variable = new ConstantVariable(value);
    // add returns only the base pointer, so the concrete pointer is kept to give callers the typed
    // kind.
    add(variable);
    return variable;
}

ClockVariable* VariableTable::addClock(int32_t clock)
{
    auto* variable = new ClockVariable(clock);
    add(variable);
    return variable;
}

RegularVariable* VariableTable::addRegular(int32_t index)
{
    auto* variable = new RegularVariable(index);
    add(variable);
    return variable;
}

MetaVariable* VariableTable::addMeta(int32_t index)
{
    auto* variable = new MetaVariable(index);
    add(variable);
    return variable;
}

LocationVariable* VariableTable::addLocation(int32_t process, const Location* location)
{
    auto* variable = new LocationVariable(process, location);
    add(variable);
    return variable;
}

StaticVariable* VariableTable::addStatic(const std::string& name, int32_t lower, int32_t upper)
{
    auto* variable = new StaticVariable(name, lower, upper);
    add(variable);
    return variable;
}

void VariableTable::truncate(uint32_t newSize)
{
    // Only shrinks: a newSize at or above the current size leaves the table as it is.
    if (newSize < variables.size()) {
        variables.resize(newSize);
    }
}

std::set<int32_t> VariableTable::getIntegerIndices(const std::set<int32_t>& addresses) const
{
    std::set<int32_t> indices;
    for (int32_t address : addresses) {
        Variable& variable = (*this)[static_cast<uint32_t>(address)];
        // Compares dynamic types exactly, which makes the static_cast below match; a class derived
        // from RegularVariable would not be counted.
        if (typeid(variable) == typeid(RegularVariable)) {
            indices.insert(static_cast<RegularVariable&>(variable).getIndex());
        }
    }
    return indices;
}

std::set<int32_t> VariableTable::getClockIndices(const std::set<int32_t>& addresses) const
{
    std::set<int32_t> indices;
    for (int32_t address : addresses) {
        Variable& variable = (*this)[static_cast<uint32_t>(address)];
        if (typeid(variable) == typeid(ClockVariable)) {
            indices.insert(static_cast<ClockVariable&>(variable).getClock());
        }
    }
    return indices;
}

std::ostream& operator<<(std::ostream& out, const VariableTable& table)
{
    for (const VariableRef& variable : table.variables) {
        variable->print(out);
        out << '\n';
    }
    return out;
}

std::ostream& operator<<(std::ostream& out, const VariableSet& variables)
{
    // The set's comparator orders by id, so names come out in address order, each followed by a
    // blank, the last one included.
    for (const Variable* variable : variables) {
        out << variable->getName() << ' ';
    }
    return out;
}
