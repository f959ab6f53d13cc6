// The variables reserved for the objects a compile has still to declare.
//
// Before the first declaration the compiler reserves, for every object of
// the model, the least number of variables its type shows (the globals and
// every process instance); each object takes its own reservation back when
// its declaration starts. What is still reserved then is what the objects
// after it need at least, so a declaration that leaves them no room is
// refused before anything is made for it.
//
// The rule: an object takes back exactly what was reserved for it, once,
// so the reservation never goes below what the objects still to come
// reserved (checked by assertion in take). The count of one object is
// capped at Compiler::maxVariables + 1 and the instances of a process set
// are bounded by the locations, so the sums stay far from wrapping.
#ifndef KELVOR_COMPILER_VARIABLE_BUDGET_H
#define KELVOR_COMPILER_VARIABLE_BUDGET_H

#include <algorithm>
#include <cassert>
#include <cstdint>

class VariableBudget {
public:
    // Nothing reserved.
    void clear() { pending = 0; }
    // Reserves `least` variables for objects still to be declared.
    void reserve(uint64_t least) { pending += least; }
    // Takes back what was reserved for the object whose declaration starts;
    // it must have been reserved (checked by assertion; a release build
    // stops at nothing reserved).
    void take(uint64_t least)
    {
        assert(least <= pending);
        pending -= std::min(least, pending);
    }
    // Whether `used` variables, and those still reserved after them, stay
    // within `limit`.
    bool leavesRoom(uint64_t used, uint64_t limit) const { return used + pending <= limit; }

private:
    uint64_t pending = 0;
};

#endif
