// Run-time variables and the variable table.
//
// Compiled code has no memory of its own: everything it reads or writes is a
// Variable in the VariableTable its Program is bound to, addressed by its
// index there (its address; the variable's id equals it). The compiler lays
// out every declared object as a run of consecutive addresses, arrays and
// records element by element, so an address plus an offset reaches an
// element. Each kind knows where its value lives:
//
//   ConstantVariable  in itself; never written
//   ClockVariable     evaluates to its clock index (the operand of the clock
//                     constraint test); writing it resets the clock in the
//                     state's zone, any value from 0 up
//   RegularVariable   the state's integer vector, range-checked against the
//                     integer VariableInfo table
//   MetaVariable      the state's meta vector, range-checked against the meta
//                     VariableInfo table
//   LocationVariable  1 when the process is in the location, else 0; read only
//   StaticVariable    in itself, range-checked against its own bounds: the one
//                     copy of a function local, parameter or temporary, shared
//                     by every run and not part of any state
//
// setValue answers false for a refused value and leaves the old one; the
// interpreter turns that into "Assignment is out of range". Constants, clocks
// and static variables never touch the state, so they may be evaluated with
// no state (null), which the optimiser and compile-time evaluation rely on.
#ifndef KELVOR_STATES_VARIABLES_H
#define KELVOR_STATES_VARIABLES_H

#include <cassert>
#include <cstdint>
#include <iosfwd>
#include <set>
#include <string>
#include <vector>

#include "base/object.h"
#include "states/expressions.h"

class Location;

class Variable : public Expression {
public:
    void accept(ExpressionVisitor&) override {}
    // Raises Bug "Variable::evaluate() should never be called." (kinds with a
    // value override it).
    int32_t evaluate(PublicState* state) override;

    // Writes the value; false when it is out of the variable's range (the old
    // value stays). Raises Bug "Variable::setValue() should never be called."
    // for the kinds that cannot be written.
    virtual bool setValue(PublicState* state, int32_t value);
    // setValue of the current value plus delta (wrapping), under the same checks.
    virtual bool increment(PublicState* state, int32_t delta);
    // The variable's full name; empty for the kinds without one.
    virtual std::string getName() const;
    // The variable's line of the table listing, without a line end (the base
    // writes "<id>:unknown" and a line end).
    virtual void print(std::ostream& out) const;
    // True when the value does not depend on the state.
    virtual bool isConstant() const { return false; }

    uint32_t getId() const { return id; }

private:
    friend class VariableTable;
    uint32_t id = 0;
};

class ConstantVariable : public Variable {
public:
    explicit ConstantVariable(int32_t value) : value(value) {}
    int32_t evaluate(PublicState*) override { return value; }
    void print(std::ostream& out) const override;
    bool isConstant() const override { return true; }
    int32_t getValue() const { return value; }

private:
    int32_t value;
};

class ClockVariable : public Variable {
public:
    explicit ClockVariable(int32_t clock) : clock(clock) {}
    // The clock index itself, not a clock value.
    int32_t evaluate(PublicState*) override { return clock; }
    // value < 0 or above the largest bound a zone holds
    // (dbmMaxBoundConstant): false; else resets the clock in the state to value.
    bool setValue(PublicState* state, int32_t value) override;
    // The clock's name in the clock registry.
    std::string getName() const override;
    void print(std::ostream& out) const override;
    bool isConstant() const override { return true; }
    int32_t getClock() const { return clock; }

private:
    int32_t clock;
};

class RegularVariable : public Variable {
public:
    explicit RegularVariable(int32_t index) : index(index) {}
    int32_t evaluate(PublicState* state) override;
    bool setValue(PublicState* state, int32_t value) override;
    std::string getName() const override;
    void print(std::ostream& out) const override;
    int32_t getIndex() const { return index; }

private:
    int32_t index;
};

class MetaVariable : public Variable {
public:
    explicit MetaVariable(int32_t index) : index(index) {}
    int32_t evaluate(PublicState* state) override;
    bool setValue(PublicState* state, int32_t value) override;
    std::string getName() const override;
    void print(std::ostream& out) const override;
    int32_t getIndex() const { return index; }

private:
    int32_t index;
};

class LocationVariable : public Variable {
public:
    // The location belongs to the compiled model and is not owned.
    LocationVariable(int32_t process, const Location* location)
        : process(process), location(location)
    {}
    int32_t evaluate(PublicState* state) override;
    std::string getName() const override;
    void print(std::ostream& out) const override;
    int32_t getProcess() const { return process; }
    const Location* getLocation() const { return location; }

private:
    int32_t process;
    const Location* location;
};

class StaticVariable : public Variable {
public:
    // The value starts at 0.
    StaticVariable(std::string name, int32_t lower, int32_t upper)
        : name(std::move(name)), lower(lower), upper(upper)
    {}
    int32_t evaluate(PublicState*) override { return value; }
    bool setValue(PublicState* state, int32_t value) override;
    std::string getName() const override { return name; }
    void print(std::ostream& out) const override;

private:
    std::string name;
    int32_t lower;
    int32_t upper;
    int32_t value = 0;
};

using VariableRef = base::Ref<Variable>;

// The variables of one program, by address.
class VariableTable : public base::Object {
public:
    // Sets the variable's id to the current size, appends it (holding it) and
    // returns it.
    Variable* add(Variable* variable);

    ConstantVariable* addConstant(int32_t value);
    ClockVariable* addClock(int32_t clock);
    RegularVariable* addRegular(int32_t index);
    MetaVariable* addMeta(int32_t index);
    LocationVariable* addLocation(int32_t process, const Location* location);
    StaticVariable* addStatic(const std::string& name, int32_t lower, int32_t upper);

    // The number of variables: the address the next one will get.
    uint32_t size() const { return static_cast<uint32_t>(variables.size()); }

    Variable& operator[](uint32_t address) const
    {
        assert(address < variables.size());
        return *variables[address];
    }
    // The handles, for the interpreter's inner loop.
    const VariableRef* data() const { return variables.data(); }

    // Removes (releases) the variables from that address on.
    void truncate(uint32_t newSize);
    void clear() { variables.clear(); }

    // The integer index of every address in the set that holds exactly a
    // RegularVariable; the clock index of every ClockVariable. Every address
    // must hold a variable.
    std::set<int32_t> getIntegerIndices(const std::set<int32_t>& addresses) const;
    std::set<int32_t> getClockIndices(const std::set<int32_t>& addresses) const;

    // Every variable's print line, each followed by a line end.
    friend std::ostream& operator<<(std::ostream& out, const VariableTable& table);

private:
    std::vector<VariableRef> variables;
};

// A set of variables, in address order.
struct VariableById {
    bool operator()(const Variable* a, const Variable* b) const { return a->getId() < b->getId(); }
};
using VariableSet = std::set<const Variable*, VariableById>;

// Writes each variable's name followed by a blank.
std::ostream& operator<<(std::ostream& out, const VariableSet& variables);

#endif
