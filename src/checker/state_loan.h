// A state taken from its System's pool for the length of a scope: it goes
// back to the pool when the scope ends, however it ends.
#ifndef KELVOR_CHECKER_STATE_LOAN_H
#define KELVOR_CHECKER_STATE_LOAN_H

#include "states/symbolic_state.h"

class StateLoan {
public:
    explicit StateLoan(SymbolicState* state) : state(state) {}
    ~StateLoan() { state->release(); }
    StateLoan(const StateLoan&) = delete;
    StateLoan& operator=(const StateLoan&) = delete;

private:
    SymbolicState* state;
};

#endif
