// Short forms of compiled code: the shapes of straight-line code that
// guards, synchronisations, updates and state predicates take most often,
// recognised once so that they run without the interpreter loop
// (Program::recogniseShortForm and Program::runShortForm):
//   Constant  push k; halt
//   Stores    push a; push k; store, repeated after a pop; halt
//   Terms     a term, then copy; jmpz; term; and any number of times (each
//             jump to just after its and), a not or none, halt; where a
//             term is lid a (a read), two operands (each lid a or push k)
//             and eq, lt or le (a comparison), or push i; push j; push c;
//             cexpr s (a clock test)
#ifndef KELVOR_STATES_SHORT_FORM_H
#define KELVOR_STATES_SHORT_FORM_H

#include <cstdint>
#include <vector>

struct ShortForm {
    enum Kind : uint8_t { None, Constant, Stores, Terms };
    // The words of one term: the opcode that decides it (lid, eq, lt, le or
    // cexpr) and four operands: a read and each operand of a comparison
    // have a kind (one of Source) and its address, integer index or
    // constant; a clock test has i, j, c and the strict flag.
    static constexpr size_t termWords = 5;
    // Where a value of a term comes from: a constant, a variable's
    // evaluation, or the state's integer vector (an integer variable, read
    // without a call).
    enum Source : int32_t { Immediate, Evaluated, Integer };

    Kind kind = None;
    // Terms: 1 when the result is negated.
    int32_t flag = 0;
    // Constant: k. Stores: (address, k, address of the store) per store.
    // Terms: termWords words per term.
    std::vector<int32_t> operands;
};

#endif
