// The kind codes of the model library.
//
// Every expression node and every type node carries one code of `kind_t`.
// Expressions and types share one number space, and three codes serve both
// sides: RATE (14) is the rate expression and the rate type, CONSTANT (513) is
// the integer constant and the const prefix, ARRAY (514) is the subscript and
// the array type. The numbers are fixed: readers, type checker and compiler
// compare against them. Codes not listed here are no kinds.
#ifndef MODELLIB_MODEL_KINDS_H
#define MODELLIB_MODEL_KINDS_H

#include <cstdint>

namespace ZEVO {
enum kind_t : int32_t {
    // Binary arithmetic, bitwise and logical operators.
    PLUS = 0,
    MINUS = 1,
    MULT = 2,
    DIV = 3,
    MOD = 4,
    BIT_AND = 5,
    BIT_OR = 6,
    BIT_XOR = 7,
    BIT_LSHIFT = 8,
    BIT_RSHIFT = 9,
    AND = 10,
    OR = 11,
    MIN = 12,
    MAX = 13,
    RATE = 14,  // expression x' and the rate type

    // Relations.
    LT = 20,
    LEQ = 21,
    EQ = 22,
    NEQ = 23,
    GEQ = 24,
    GT = 25,

    NOT = 30,
    FORALL = 31,  // sub 0 the bound identifier, sub 1 the body
    EXISTS = 32,

    // Assignments.
    ASSIGN = 40,
    ASSPLUS = 41,
    ASSMINUS = 42,
    ASSDIV = 43,
    ASSMOD = 44,
    ASSMULT = 45,
    ASSAND = 46,
    ASSOR = 47,
    ASSXOR = 48,
    ASSLSHIFT = 49,
    ASSRSHIFT = 50,

    // Property operators.
    EF = 60,
    EG = 61,
    AF = 62,
    AG = 63,
    LEADSTO = 64,

    // Other expressions.
    IDENTIFIER = 512,
    CONSTANT = 513,  // integer constant and the const prefix
    ARRAY = 514,     // subscript and the array type
    POSTINCREMENT = 515,
    PREINCREMENT = 516,
    POSTDECREMENT = 517,
    PREDECREMENT = 518,
    UNARY_MINUS = 519,
    LIST = 520,  // value: number of elements
    DOT = 521,   // value: field index
    INLINEIF = 522,
    COMMA = 523,
    SYNC = 525,  // value: 0 receive, 1 send
    DEADLOCK = 526,
    FUNCALL = 527,  // sub 0 the callee; value: number of subs

    // Types.
    UNKNOWN = 600,  // no type; also a range bound holder
    VOID_TYPE = 601,
    CLOCK = 602,
    INT = 603,
    BOOL = 604,
    SCALAR = 605,
    LOCATION = 606,
    CHANNEL = 607,
    COST = 608,
    INVARIANT = 609,
    INVARIANT_WR = 610,
    GUARD = 611,
    DIFF = 612,
    CONSTRAINT = 613,
    RANGE = 650,  // sub 0 base, subs 1 and 2 hold the bounds
    LABEL = 651,  // a named type
    RECORD = 652,
    REF = 654,
    URGENT = 655,
    COMMITTED = 656,
    WINNING = 657,
    LOSING = 658,
    BROADCAST = 659,
    TYPEDEF = 661,
    PROCESS = 662,
    PROCESSSET = 663,
    INSTANCE = 665,
    META = 667,
    FUNCTION = 668
};
}

#endif
