// The interpreter: Program::execute.
//
// One switch over the opcode per instruction, the top of the stack in a local
// (written to the buffer only where an instruction needs it there, and at the
// halt), no allocation. Failures leave through cold functions so that the
// loop itself stays small.
//
// Register layout: sp points at the buffer position of the top; the buffer
// holds every value below the top. A call turns the function's variable
// address into the return address and pushes the frame register, which then
// holds the position of that saved word; a return cuts the stack back to the
// word below the function address. The frame register is -1 outside calls.
#include "states/program.h"

#include <string>

#include "states/errors.h"
#include "states/public_state.h"
#include "states/symbolic_state_access.h"

namespace {

[[noreturn]] __attribute__((noinline, cold)) void fail(const char* message,
                                                       std::pair<int32_t, int32_t> at)
{
    throw CannotEvaluateExpression(message, at.first, at.second);
}

[[noreturn]] __attribute__((noinline, cold)) void unsupported()
{
    throw Bug("Unsupported operation");
}

// x / y truncated toward zero; the one quotient that does not fit,
// -2147483648 / -1, wraps to -2147483648 (the divide instruction would trap).
inline int32_t divide(int32_t x, int32_t y) { return y == -1 ? wrappingNegate(x) : x / y; }

// x % y with the sign of x; x % -1 is 0 for every x (and would trap for
// -2147483648).
inline int32_t remainder(int32_t x, int32_t y) { return y == -1 ? 0 : x % y; }

// x >> s filling with the sign, for 0 <= s < 32, without relying on how the
// compiler shifts negative values.
inline int32_t shiftRightArithmetic(int32_t x, uint32_t s)
{
    return x < 0 ? static_cast<int32_t>(~(~static_cast<uint32_t>(x) >> s))
                 : static_cast<int32_t>(static_cast<uint32_t>(x) >> s);
}

inline int32_t shiftLeft(int32_t x, uint32_t s)
{
    return static_cast<int32_t>(static_cast<uint32_t>(x) << s);
}

const char* const stackOverflow = "Stack overflow: a function calls itself too deeply";
const char* const tooManySteps = "Evaluation takes too many steps";

}  // namespace

bool someValuationSatisfies(const ZoneBlock& zone, int32_t i, int32_t j, int32_t bound, bool strict)
{
    // Raw bounds in 64 bits: 2c + 1 must not wrap for any c.
    int64_t raw = 2 * static_cast<int64_t>(bound) + (strict ? 0 : 1);
    auto entry = [&zone](int32_t row, int32_t column) {
        return static_cast<int64_t>(
            zone.get(static_cast<uint32_t>(row), static_cast<uint32_t>(column)));
    };
    // Every valuation satisfies it, or its negation (raw 1 - b on x_j - x_i)
    // does not cover the zone.
    return raw >= entry(i, j) || 1 - raw < entry(j, i);
}

int32_t Program::execute(PublicState* state, int32_t start)
{
    const int32_t* const base = code.data();
    const VariableRef* const variables = table->data();
    int32_t* const buffer = stack.get();
    int32_t* const last = buffer + capacity - 1;  // the highest usable position

    auto at = [this, base](const int32_t* instruction) {
        return position(static_cast<int32_t>(instruction - base));
    };
    auto variable = [variables](int32_t address) { return variables[address].get(); };

    const int32_t* ip = base + start;
    int32_t* sp = buffer;
    int32_t top = 0;
    int32_t frame = -1;
    // Steps left before the step limit; 0 when there is none. A jump or a
    // call is one step, and an instruction over n words (loadN, storeN,
    // assignN, compareN) n steps, so that the bound bounds the work of a run
    // and not only its loops.
    uint64_t steps = stepLimit;
    auto chargeWords = [&steps, &at](int32_t n, const int32_t* instruction) {
        if (steps != 0 && n > 0) {
            if (steps <= static_cast<uint64_t>(n)) fail(tooManySteps, at(instruction));
            steps -= static_cast<uint64_t>(n);
        }
    };

    // A push that would leave the buffer: only a model function that recursed
    // too deep gets there, so the error points at the innermost call (the
    // word before its return address), or at the push outside any call. The
    // registers go by value so that they stay registers in the loop.
    auto overflow = [this, base, buffer](const int32_t* instruction, int32_t callFrame) {
        const int32_t* culprit = callFrame > 0 ? base + buffer[callFrame - 1] - 1 : instruction;
        fail(stackOverflow, position(static_cast<int32_t>(culprit - base)));
    };

    for (;;) {
        const int32_t* const instruction = ip;
        switch (*ip++) {
        case PUSH:
            if (sp >= last) overflow(instruction, frame);
            *sp++ = top;
            top = *ip++;
            break;
        case LOAD: top = variable(top)->evaluate(state); break;
        case LOADN: {
            int32_t address = top;
            int32_t n = *ip++;
            if (n <= 0) {
                top = *--sp;
                break;
            }
            if (n - 1 > last - sp) overflow(instruction, frame);
            chargeWords(n, instruction);
            for (int32_t k = 0; k < n; ++k) {
                sp[k] = variable(address + k)->evaluate(state);
            }
            sp += n - 1;
            top = *sp;
            break;
        }
        case LID:
            if (sp >= last) overflow(instruction, frame);
            *sp++ = top;
            top = variable(*ip++)->evaluate(state);
            break;
        case PLUS: top = wrappingAdd(*--sp, top); break;
        case MULT: top = wrappingMultiply(*--sp, top); break;
        case DIV:
            if (top == 0) fail("Division by zero", at(instruction));
            top = divide(*--sp, top);
            break;
        case MOD:
            if (top == 0) fail("Division by zero", at(instruction));
            top = remainder(*--sp, top);
            break;
        case BAND: top = *--sp & top; break;
        case BOR: top = *--sp | top; break;
        case BXOR: top = *--sp ^ top; break;
        case BLSH:
            if (top < 0) fail("Left shift count is negative", at(instruction));
            top = shiftLeft(*--sp, static_cast<uint32_t>(top) & 31);
            break;
        case BRSH:
            if (top < 0) fail("Right shift count is negative", at(instruction));
            top = shiftRightArithmetic(*--sp, static_cast<uint32_t>(top) & 31);
            break;
        case AND: {
            int32_t x = *--sp;
            top = x != 0 && top != 0 ? 1 : 0;
            break;
        }
        case LT: top = *--sp < top ? 1 : 0; break;
        case LE: top = *--sp <= top ? 1 : 0; break;
        case EQ: top = *--sp == top ? 1 : 0; break;
        case MIN: {
            int32_t x = *--sp;
            top = x < top ? x : top;
            break;
        }
        case MAX: {
            int32_t x = *--sp;
            top = x > top ? x : top;
            break;
        }
        case STORE: {
            int32_t address = *--sp;
            if (!variable(address)->setValue(state, top)) {
                fail("Assignment is out of range", at(instruction));
            }
            top = address;
            break;
        }
        case STOREN: {
            int32_t n = *ip++;
            if (n <= 0) break;  // the address is the top and stays
            chargeWords(n, instruction);
            *sp = top;
            sp -= n;
            int32_t address = *sp;
            for (int32_t k = 0; k < n; ++k) {
                if (!variable(address + k)->setValue(state, sp[k + 1])) {
                    fail("Assignment is out of range", at(instruction));
                }
            }
            top = address;
            break;
        }
        case ASSIGNN: {
            int32_t source = top;
            int32_t destination = *--sp;
            int32_t n = *ip++;
            chargeWords(n, instruction);
            for (int32_t k = 0; k < n; ++k) {
                int32_t value = variable(source + k)->evaluate(state);
                if (!variable(destination + k)->setValue(state, value)) {
                    fail("Assignment is out of range", at(instruction));
                }
            }
            top = destination;
            break;
        }
        case INCREMENT: {
            int32_t address = *--sp;
            if (!variable(address)->increment(state, top)) {
                fail("Assignment is out of range", at(instruction));
            }
            top = address;
            break;
        }
        case COMPAREN: {
            int32_t second = top;
            int32_t first = *--sp;
            int32_t n = *ip++;
            chargeWords(n, instruction);
            top = 1;
            for (int32_t k = 0; k < n; ++k) {
                if (variable(first + k)->evaluate(state) != variable(second + k)->evaluate(state)) {
                    top = 0;
                    break;
                }
            }
            break;
        }
        case UMINUS: top = wrappingNegate(top); break;
        case NOT: top = top == 0 ? 1 : 0; break;
        case COPY:
            if (sp >= last) overflow(instruction, frame);
            *sp++ = top;
            break;
        case POP: top = *--sp; break;
        case SWAP: {
            int32_t below = sp[-1];
            sp[-1] = top;
            top = below;
            break;
        }
        case CEXPR: {
            bool strict = *ip++ != 0;
            int32_t bound = top;
            int32_t j = *--sp;
            int32_t i = *--sp;
            const ZoneBlock* zone = symbolicZone(state);
            top = zone == nullptr || someValuationSatisfies(*zone, i, j, bound, strict) ? 1 : 0;
            break;
        }
        case ARRAY: {
            int32_t arraySize = ip[0];
            int32_t elementSize = ip[1];
            ip += 2;
            if (top < 0 || top >= arraySize) fail("Index out of range", at(instruction));
            top = wrappingAdd(*--sp, wrappingMultiply(top, elementSize));
            break;
        }
        case JMP:
            if (steps != 0 && --steps == 0) fail(tooManySteps, at(instruction));
            ip = base + *ip;
            break;
        case JMPZ: {
            int32_t condition = top;
            top = *--sp;
            if (condition == 0 && steps != 0 && --steps == 0) fail(tooManySteps, at(instruction));
            ip = condition == 0 ? base + *ip : ip + 1;
            break;
        }
        case HALT: *sp = top; return static_cast<int32_t>(sp - buffer);
        case CALL: {
            if (steps != 0 && --steps == 0) fail(tooManySteps, at(instruction));
            int32_t entry = variable(top)->evaluate(state);
            if (sp >= last) fail(stackOverflow, at(instruction));
            *sp++ = static_cast<int32_t>(ip - base);  // the return address replaces f
            top = frame;                              // the saved frame register
            frame = static_cast<int32_t>(sp - buffer);
            ip = base + entry;
            break;
        }
        case RETURN: {
            assert(frame >= 2 && "return outside a call");
            *sp = top;
            int32_t returnAddress = buffer[frame - 1];
            int32_t saved = buffer[frame];
            sp = buffer + frame - 2;
            top = *sp;
            frame = saved;
            ip = base + returnAddress;
            break;
        }
        case NOP: break;
        default: unsupported();
        }
    }
}
