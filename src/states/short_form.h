// Short forms of compiled code: the shapes of straight-line code that
// guards, synchronisations, updates and state predicates take most often,
// recognised once so that they run without the interpreter loop
// (Program::recogniseShortForm and Program::runShortForm):
//   Constant     push k; halt
//   Comparison   two operands, each lid a or push k; eq, lt or le; halt
//   Stores       push a; push k; store, repeated after a pop; halt
//   ClockTest    push i; push j; push c; cexpr s; halt
//   Conjunction  lid a, then copy; jmpz; lid b; and (at least once, each
//                jump to just after its and); a not or none; halt
#ifndef KELVOR_STATES_SHORT_FORM_H
#define KELVOR_STATES_SHORT_FORM_H

#include <cstdint>
#include <vector>

struct ShortForm {
    enum Kind : uint8_t { None, Constant, Comparison, Stores, ClockTest, Conjunction };
    Kind kind = None;
    // Comparison: the opcode; ClockTest: the strict flag; Conjunction: 1
    // when negated.
    int32_t flag = 0;
    // Constant: k. Comparison: (is a variable, address or k) for each
    // operand. Stores: (address, k, address of the store) per store.
    // ClockTest: i, j, c. Conjunction: the addresses read.
    std::vector<int32_t> operands;
};

#endif
