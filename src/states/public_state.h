// The state interface of compiled expressions.
//
// Compiled guards, invariants and updates read and change a search state only
// through PublicState: the integer and meta variable values (32-bit signed, in
// variable-index order), clock constraints on the zone, clock resets and the
// current locations. SymbolicState implements it directly; wrappers (such as
// the recorder of resets and constraints behind transition pre-images)
// implement it over a state and answer null from getSymbolicState.
#ifndef KELVOR_STATES_PUBLIC_STATE_H
#define KELVOR_STATES_PUBLIC_STATE_H

#include <cstdint>

#include "zones/dbm.h"

class SymbolicState;
class Location;

class PublicState {
public:
    virtual ~PublicState() = default;

    // The first integer-variable value.
    virtual int32_t* getIntegers() = 0;
    // The first meta-variable value.
    virtual int32_t* getMetas() = 0;
    // Applies n clock constraints {i, j, raw bound} (x_i - x_j bounded by the
    // raw bound) to the zone; true when the zone is still non-empty.
    virtual bool constrain(const DbmConstraint* constraints, uint32_t n) = 0;
    // Sets the clock to a whole value (value >= 0).
    virtual void reset(uint32_t clock, int32_t value) = 0;
    // The current location of the process with that index (not checked).
    virtual const Location* getLocation(uint32_t process) = 0;
    // The underlying symbolic state, or null for a wrapper that has none.
    virtual SymbolicState* getSymbolicState() = 0;
    // The trace index of the underlying state (-1 when it has none).
    virtual int32_t getStateWord() = 0;
};

#endif
