#include "states/symbolic_state_access.h"

#include "states/public_state.h"

const ZoneBlock* symbolicZone(PublicState* state)
{
    if (state == nullptr || state->getSymbolicState() == nullptr) {
        return nullptr;
    }
    return nullptr;  // PENDING SymbolicState
}

int32_t* symbolicMetas(PublicState* state)
{
    if (state == nullptr || state->getSymbolicState() == nullptr) {
        return nullptr;
    }
    // PENDING SymbolicState: a state's symbolic state is the state itself.
    return state->getMetas();
}
