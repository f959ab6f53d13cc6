// What run-time code reads of a symbolic state: its zone (the clock
// constraint test of the interpreter) and its meta values (the depth counter).
// Both look through PublicState::getSymbolicState, so wrappers that have no
// symbolic state (null) see none.
#ifndef KELVOR_STATES_SYMBOLIC_STATE_ACCESS_H
#define KELVOR_STATES_SYMBOLIC_STATE_ACCESS_H

#include <cstdint>

#include "states/zone_block.h"

class PublicState;

// The zone of the state's symbolic state; null when the state is null or has
// no symbolic state.
const ZoneBlock* symbolicZone(PublicState* state);

// The meta values of the state's symbolic state; null likewise.
int32_t* symbolicMetas(PublicState* state);

// The clock constraint test on a non-empty closed zone: true when every
// valuation satisfies x_i - x_j < bound (strict) or <= bound, or when some
// valuation does (the negated constraint does not cover the zone).
bool someValuationSatisfies(const ZoneBlock& zone, int32_t i, int32_t j, int32_t bound,
                            bool strict);

#endif
