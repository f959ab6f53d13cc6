/*
 * Reads the zone and meta values behind a PublicState for run-time code; a null state, or one with
 * no symbolic state, yields null.
 */
#include "states/symbolic_state_access.h"

#include "states/public_state.h"
#include "states/symbolic_state.h"

namespace {

SymbolicState* symbolicStateOf(PublicState* state)
{
    // A null state returns before the virtual call.
    return state == nullptr ? nullptr : state->getSymbolicState();
}

}  // namespace

const ZoneBlock* symbolicZone(PublicState* state)
{
    SymbolicState* symbolic = symbolicStateOf(state);
    return symbolic == nullptr ? nullptr : symbolic->getZone();
}

int32_t* symbolicMetas(PublicState* state)
{
    SymbolicState* symbolic = symbolicStateOf(state);
    return symbolic == nullptr ? nullptr : symbolic->getMetaVector()->values();
}
